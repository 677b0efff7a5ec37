#pragma once
// Swing data of a model ("swm" files): one 64-byte record per primitive of
// the model it belongs to, a block of extra per-vertex data bound as further
// vertex streams while a primitive draws, and the switches that choose the
// swing shader variants. Read by the swing binding (cSwingModel).
//
// Load checks everything against the file before it allocates: a short file,
// a record count or vertex-block size beyond the file, and a record whose
// stream (offset plus one stride) leaves the vertex block all fail the load.

#include "framework/ZtVector.h"
#include "runtime/cResource.h"

namespace nDraw {
class VertexBuffer;
}

class rSwingModel : public cResource {
    ZT_OBJECT(rSwingModel)

public:
    static constexpr u32 MAGIC = 0x004D5753; // "SWM\0"
    static constexpr u16 VERSION = 3805;
    static constexpr u32 HEADER_SIZE = 12;
    static constexpr u32 RECORD_SIZE = 64;
    static constexpr u32 TRAILER_SIZE = 12;

    // One primitive's swing record, as the file holds it.
    struct alignas(16) cPrimitive {
        cPrimitive() {
            mAnchor0[3] = 0.f;
            mAnchor1[3] = 0.f;
        }
        f32 mAnchor0[4];
        u32 mStreamOffset;
        u8 mUnused0[12];
        f32 mAnchor1[4];
        u8 mUnused1[2];
        u8 mStride; // 0: the primitive has no swing data
        u8 mFlags;  // bit 0 neutral wind; bits 1-3 per-primitive shader switches
        u8 mUnused2[12];
    };
    static_assert(sizeof(cPrimitive) == RECORD_SIZE);

    rSwingModel();
    ~rSwingModel() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "swm"; }
    bool load(ZtStream* stream) override;
    // The latest of the resource's own time and the times of the model file
    // and its companion beside it ("<name>.mod", "<name>.mdi").
    s64 getFileTime(const char* path) override;

    // The record of primitive n; null when the file has no record for it.
    const cPrimitive* getPrimitive(u32 n) const { return n < mPrimitiveNum ? mpPrimitive + n : nullptr; }
    const cPrimitive* getPrimitives() const { return mpPrimitive; }
    u32 getPrimitiveNum() const { return mPrimitiveNum; }
    nDraw::VertexBuffer* getVertexBuffer() const { return mpVertexBuffer; }
    u32 getVertexBytes() const { return mVertexBytes; }

    // ---- Members, in order ----
    cPrimitive* mpPrimitive = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    bool mHighPrecisionMode = false;
    bool mAdjustPosition = true;
    bool mAdjustNormalTangent = false;
    bool mUseWorldPosition = false;
    u32 mSwingMode = 0;
    f32 mFrequencyFactor = 1.f;
    // The record count (records beyond it do not exist) and the block size.
    u32 mPrimitiveNum = 0;
    u32 mVertexBytes = 0;

private:
    void unload();
};
