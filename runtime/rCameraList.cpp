#include "runtime/rCameraList.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"

#include <new>

ZT_DEFINE_CLASS(rCameraList, cResource, 0, 0);

namespace {

u16 rd16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
u32 rd32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

} // namespace

rCameraList::rCameraList() { mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed); }

rCameraList::~rCameraList() { clear(); }

void rCameraList::clear() {
    // The cut table and the flags after it are one block.
    ztClassFree(&DTI, mpCuts);
    mpCuts = nullptr;
    mpPresent = nullptr;
    mCutCount = 0;
    ztClassFree(&DTI, mpData);
    mpData = nullptr;
    mDataSize = 0;
}

bool rCameraList::load(ZtStream* stream) {
    clear();
    if (stream == nullptr) return false;
    const u32 size = stream->getSize();
    if (size < HEADER_SIZE) return false;
    u8* data = static_cast<u8*>(ztClassAlloc(&DTI, size, 16));
    if (data == nullptr) return false;
    if (stream->read(data, size) != size || rd32(data) != MAGIC || rd16(data + 4) != VERSION) {
        ztClassFree(&DTI, data);
        return false;
    }
    const u32 count = rd16(data + 6);
    if (u64(HEADER_SIZE) + u64(count) * 4 > size) {
        ztClassFree(&DTI, data);
        return false;
    }

    Cut* cuts = nullptr;
    bool* present = nullptr;
    if (count > 0) {
        const size_t bytes = sizeof(Cut) * count + count;
        void* block = ztClassAlloc(&DTI, bytes, alignof(Cut));
        if (block == nullptr) {
            ztClassFree(&DTI, data);
            return false;
        }
        cuts = static_cast<Cut*>(block);
        for (u32 i = 0; i < count; ++i) new (&cuts[i]) Cut();
        present = reinterpret_cast<bool*>(cuts + count);
        for (u32 i = 0; i < count; ++i) present[i] = false;
    }

    bool ok = true;
    for (u32 i = 0; i < count && ok; ++i) {
        const u32 offset = rd32(data + HEADER_SIZE + i * 4);
        if (offset == 0) continue;
        if (u64(offset) + CUT_SIZE > size) {
            ok = false;
            break;
        }
        const u8* record = data + offset;
        Cut& cut = cuts[i];
        cut.mFrameCount = rd32(record + CUT_FRAME_COUNT);
        cut.mFovType = rd32(record + CUT_FOV_TYPE);
        ok = cKeyTrackVector::parse(&cut.mEye, data, size, offset + CUT_EYE, cut.mFrameCount) &&
             cKeyTrackVector::parse(&cut.mTarget, data, size, offset + CUT_TARGET, cut.mFrameCount) &&
             cKeyTrackVector::parse(&cut.mRotation, data, size, offset + CUT_ROTATION, cut.mFrameCount) &&
             cKeyTrackFloat::parse(&cut.mFov, data, size, offset + CUT_FOV, cut.mFrameCount);
        present[i] = ok;
    }
    if (!ok) {
        ztClassFree(&DTI, cuts);
        ztClassFree(&DTI, data);
        return false;
    }
    mpData = data;
    mDataSize = size;
    mCutCount = count;
    mpCuts = cuts;
    mpPresent = present;
    return true;
}

const rCameraList::Cut* rCameraList::getCut(u32 index) const {
    if (mpData == nullptr || index >= mCutCount || !mpPresent[index]) return nullptr;
    return &mpCuts[index];
}

ZtVector4 rCameraList::sampleCutEye(const Cut* cut, f32 frame) {
    cKeyTrackVector reader;
    reader.bind(cut != nullptr ? &cut->mEye : nullptr);
    return reader.evaluate(frame);
}

ZtVector4 rCameraList::sampleCutTarget(const Cut* cut, f32 frame) {
    cKeyTrackVector reader;
    reader.bind(cut != nullptr ? &cut->mTarget : nullptr);
    return reader.evaluate(frame);
}

ZtVector4 rCameraList::sampleCutRotation(const Cut* cut, f32 frame) {
    cKeyTrackVector reader;
    reader.bind(cut != nullptr ? &cut->mRotation : nullptr);
    return reader.evaluate(frame);
}
