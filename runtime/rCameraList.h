#pragma once
// Camera list resource.
//
// An "lcm" file holds recorded camera motions: a list of cuts, each with
// key-frame tracks for the eye position, the target, the orientation (a
// quaternion x, y, z, w) and the field of view in degrees.
//
// File layout (little-endian; offsets count from the first byte of the
// file, 0 = absent):
//   0   u32  magic 0x004D434C ("LCM" and a zero byte)
//   4   u16  version 4
//   6   u16  cut count n
//   8   n x u32  offset of each cut record (0 = empty slot)
// Cut record:
//   16  u32  frame count; the cut plays frames 0 ... count - 1
//   20  u32  field-of-view type (0 vertical, otherwise horizontal)
//   28  vector track: eye position
//   64  vector track: target (only its distance from the eye is used)
//   100 vector track: orientation quaternion
//   136 float track: field of view in degrees
// Bytes 0-15 and 24-27 of a cut are not read. Track layouts are in
// cKeyTrackVector.h.
//
// Loading checks every cut and track against the file and keeps the checked
// view of each cut (Cut) beside the file block; a file with anything outside
// the block fails to load as a whole.

#include "runtime/cKeyTrackVector.h"
#include "runtime/cResource.h"

class rCameraList : public cResource {
    ZT_OBJECT(rCameraList)

public:
    static constexpr u32 MAGIC = 0x004D434C;
    static constexpr u16 VERSION = 4;
    static constexpr u32 HEADER_SIZE = 8;
    static constexpr u32 DEFAULT_ATTR = 18;

    // Cut record offsets.
    static constexpr u32 CUT_FRAME_COUNT = 16;
    static constexpr u32 CUT_FOV_TYPE = 20;
    static constexpr u32 CUT_EYE = 28;
    static constexpr u32 CUT_TARGET = 64;
    static constexpr u32 CUT_ROTATION = 100;
    static constexpr u32 CUT_FOV = 136;
    static constexpr u32 CUT_SIZE = CUT_FOV + cKeyTrackFloat::TRACK_SIZE;

    // A checked cut.
    struct Cut {
        u32 mFrameCount = 0;
        u32 mFovType = 0;
        cKeyTrackVector::Track mEye;
        cKeyTrackVector::Track mTarget;
        cKeyTrackVector::Track mRotation;
        cKeyTrackFloat::Track mFov;
    };

    rCameraList();
    // Frees the block.
    ~rCameraList() override;

    const char* getExtension() override { return "lcm"; }
    // Reads the whole stream into a block of the class's allocator and
    // checks it. False on a wrong magic or version, or a cut or track that
    // does not lie inside the file (nothing is kept then). A file with no
    // cuts loads.
    bool load(ZtStream* stream) override;
    // Frees the block and the cut table.
    void clear() override;

    // Null without a block, for an index not below the count, or for an
    // empty slot.
    const Cut* getCut(u32 index) const;
    u32 getCutCount() const { return mCutCount; }
    const void* getData() const { return mpData; }
    u32 getDataSize() const { return mDataSize; }

    // The cut's eye, target or orientation track evaluated at `frame` by a
    // reader bound afresh; (0, 0, 0, 1) for a null cut.
    static ZtVector4 sampleCutEye(const Cut* cut, f32 frame);
    static ZtVector4 sampleCutTarget(const Cut* cut, f32 frame);
    static ZtVector4 sampleCutRotation(const Cut* cut, f32 frame);

    // ---- Fields, in order ----

    void* mpData = nullptr; // the loaded file

private:
    u32 mDataSize = 0;
    u32 mCutCount = 0;
    Cut* mpCuts = nullptr;     // mCutCount entries
    bool* mpPresent = nullptr; // slot holds a cut
};
