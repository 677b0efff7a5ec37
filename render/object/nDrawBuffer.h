#pragma once
// Draw objects that own device memory.
//
// A buffer's usage type decides the memory pool of its device objects. Types
// 1 (dynamic), 2 (render target) and 5 (depth-stencil target) live in the
// device's default pool, which a device reset cannot keep: such buffers are
// entered in the render system's registered-buffer list, give up their
// device objects before a reset and make them again after it.
//
// The list has room for REGISTERED_MAX buffers. A default-pool buffer that
// finds it full is not registered and makes no device object, because a
// device object outside the list would block every later reset; the
// subclasses then behave as after a failed creation (no device object, locks
// give null).

#include "render/object/nDrawResource.h"

namespace nDraw {

class Buffer : public Resource {
    ZT_OBJECT(Buffer)

public:
    // Usage types.
    static constexpr u32 USAGE_STATIC = 0;
    static constexpr u32 USAGE_DYNAMIC = 1;
    static constexpr u32 USAGE_RENDER_TARGET = 2;
    static constexpr u32 USAGE_SYSTEM_COPY = 3;
    static constexpr u32 USAGE_STATIC_ALT = 4;
    static constexpr u32 USAGE_DEPTH_STENCIL = 5;

    static constexpr u32 REGISTERED_MAX = 4096;

    // A plain buffer of usage type 0.
    Buffer() : Buffer(USAGE_STATIC) {}
    explicit Buffer(u32 usage);
    ~Buffer() override;

    // The base's properties, then "UsageType" (read-only).
    void registerProperties(ZtPropertyList* list) override;

    // Device loss: give up the device objects (the base has none).
    virtual void releaseDeviceObject();
    // Device reset: make the device objects again (the base marks a
    // registered default-pool buffer for restoring).
    virtual void restoreDeviceObject();

    u32 getUsageType() const { return UsageType; }
    // Usage types whose device objects live in the default pool.
    static bool isDefaultPool(u32 usage) { return usage == USAGE_DYNAMIC || usage == USAGE_RENDER_TARGET || usage == USAGE_DEPTH_STENCIL; }
    // False for a default-pool buffer that found the registered list full:
    // it must not make device objects.
    bool mayCreateDeviceObject() const { return !isDefaultPool(UsageType) || mbRegistered != 0; }

    // ---- The registered-buffer list (guarded by the render system's lock) ----

    // Adds a buffer; false when the list is full.
    static bool registerBuffer(Buffer* buffer);
    // Removes a buffer, keeping the order of the rest; nothing when absent.
    static void unregisterBuffer(Buffer* buffer);
    static u32 getRegisteredCount();
    static Buffer* getRegistered(u32 index);
    // Before a device reset: every registered buffer gives up its device
    // objects and is marked lost.
    static void releaseDeviceObjects();
    // After a device reset: every lost buffer makes its device objects again
    // and its lost mark is cleared; buffers for which `first` answers true
    // are restored before the others.
    static void restoreDeviceObjects(bool (*first)(const Buffer* buffer) = nullptr);

    // ---- Fields, in order ----

    u32 UsageType = USAGE_STATIC;
    // Byte size of a vertex or index buffer; 0 otherwise.
    u32 mSize = 0;
    // The system-memory copy handed out by a read-back lock of a target.
    void* mpLockCopy = nullptr;
    // 1 while the buffer is in the default pool and must be restored after a reset.
    u8 mbRestore = 0;
    // 1 from the release of its device objects on device loss until restored.
    u8 mbLost = 0;
    // 1 while the buffer is in the registered list.
    u8 mbRegistered = 0;
};

} // namespace nDraw
