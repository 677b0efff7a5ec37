#pragma once
// Base of every object a draw command may refer to.
//
// A draw resource carries a thread-safe reference count, the frame in which a
// recorded command last used it (mRefFrame, one more than the frame number)
// and a 32-bit identity key (mCRC). Commands are executed a frame after they
// were recorded, so a resource whose last reference goes while a queued frame
// may still use it is handed to the render system's deferred release instead
// of being destroyed at once.

#include "framework/ZtObject.h"

class ZtPropertyList;

namespace nDraw {

class Resource : public ZtObject {
    ZT_OBJECT(Resource)

public:
    Resource() = default;
    ~Resource() override;
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // "RefCount", "mRefFrame", "mCRC" (read-only persistent).
    void registerProperties(ZtPropertyList* list) override;

    // Atomic increment; the new count.
    s32 addRef();
    // Atomic decrement. At 0 the object is destroyed, or handed to the
    // deferred release while a frame that used it may still be queued.
    virtual void release();
    // Atomic decrement without any other action; the new count.
    s32 decRef();
    // What follows the last reference: destroyed at once, or handed to the
    // deferred release while a frame that used it may still be queued.
    void destroyOrDefer();

    // Marks the object used by the frame being recorded. Recording threads
    // all store the same value within a frame.
    void stamp() { __atomic_store_n(&mRefFrame, mCurrentFrame + 1, __ATOMIC_RELAXED); }
    s32 getRefFrame() const { return __atomic_load_n(&mRefFrame, __ATOMIC_RELAXED); }
    s32 getRefCount() const { return __atomic_load_n(&RefCount, __ATOMIC_RELAXED); }
    u32 getCRC() const { return mCRC; }

    // CRC-32 register (reflected standard table, start 0xFFFFFFFF, no final
    // inversion) over a description. A length that is a multiple of 4 is
    // taken as little-endian words, each fed most significant byte first;
    // any other length byte by byte in memory order.
    static u32 calcCRC(const void* data, u32 length);
    // mCRC = calcCRC(data, length).
    void setCRC(const void* data, u32 length) { mCRC = calcCRC(data, length); }

    // Where a released resource goes while a queued frame may still use it.
    // The render system installs its deferred release at start-up; without
    // one no frame is queued and the resource is destroyed at once.
    using DeferReleaseFunction = void (*)(Resource* resource);
    static DeferReleaseFunction sDeferRelease;

    // The number of the frame being recorded; written by the render system
    // when it hands a closed list to the render thread.
    static s32 mCurrentFrame;

    // ---- Fields, in order ----

    s32 mRefFrame = -1;
    s32 RefCount = 1;
    u32 mCRC = 0;
};

// Stamps a resource when there is one.
inline void stamp(Resource* resource) {
    if (resource != nullptr) resource->stamp();
}

} // namespace nDraw
