#include "model/rMotionList.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"

#include <cstring>

ZT_DEFINE_CLASS(rMotionList, cResource, 0, 0);

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

ZtAllocator* imageAllocator() { return ZtDTI::getAllocator(&rMotionList::DTI); }

// Key sizes of the sixteen key encodings (0 for those without keys).
constexpr u32 kKeySize[rMotionList::ENCODING_NUM] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};

// Frames a key lasts until the next; 0 marks a track's last key. Encodings
// 8 and 9 hold one key per frame.
u32 keyDuration(u32 encoding, const u8* key) {
    switch (encoding) {
    case 3: return getU32(key + 12);
    case 4: return getU16(key + 6);
    case 5: return key[3];
    case 6: return key[7];
    case 7:
    case 11:
    case 12:
    case 13: return getU32(key) >> 28;
    case 14: return u32(getU16(key + 4) >> 12);
    case 15: return u32(key[4] >> 4);
    default: return 1;
    }
}

} // namespace

rMotionList::rMotionList() { mAttr.store(16, std::memory_order_relaxed); }

rMotionList::~rMotionList() { unload(); }

void rMotionList::unload() {
    if (mpData != nullptr) imageAllocator()->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mbValid = false;
}

u32 rMotionList::getKeyDuration(u32 encoding, const u8* key) { return keyDuration(encoding, key); }

u32 rMotionList::getKeySize(u32 encoding) { return encoding < ENCODING_NUM ? kKeySize[encoding] : 0; }

bool rMotionList::hasExtremes(u32 encoding) { return encoding == 4 || encoding == 5 || encoding == 7 || encoding > 9; }

bool rMotionList::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u32 size = stream->getSize();
    if (size == 0) return false;
    u8* image = static_cast<u8*>(imageAllocator()->alloc(size, 16));
    if (image == nullptr) return false;
    mpData = image;
    mDataSize = size;
    // A stream that delivers less than its size leaves part of the image
    // unwritten: refused.
    if (stream->read(image, size) != size || !checkImage()) {
        unload();
        return false;
    }
    mbValid = true;
    return true;
}

bool rMotionList::checkImage() const {
    if (mDataSize < HEADER_SIZE) return false;
    if (getU32(mpData) != MAGIC || getU16(mpData + 4) != VERSION) return false;
    const u32 n = getU16(mpData + 6);
    if (!inImage(HEADER_SIZE, n, 4)) return false;
    for (u32 i = 0; i < n; ++i) {
        const u32 at = getU32(mpData + HEADER_SIZE + 4 * i);
        if (at == 0) continue;
        if (!inImage(at, 1, MOTION_SIZE) || !checkMotion(mpData + at)) return false;
    }
    return true;
}

bool rMotionList::checkMotion(const u8* motion) const {
    const u32 trackAt = getU32(motion);
    const u32 tracks = getTrackNum(motion);
    if (tracks != 0 && (trackAt == 0 || !inImage(trackAt, tracks, TRACK_SIZE))) return false;
    for (u32 t = 0; t < tracks; ++t) {
        if (!checkKeys(mpData + trackAt + u64(t) * TRACK_SIZE, getFrameNum(motion))) return false;
    }
    if (const u32 seqAt = getU32(motion + 52)) {
        if (!inImage(seqAt, SEQUENCE_NUM, SEQUENCE_SIZE)) return false;
        for (u32 s = 0; s < SEQUENCE_NUM; ++s) {
            const u8* seq = mpData + seqAt + s * SEQUENCE_SIZE;
            const s32 count = s32(getU32(seq + 64));
            if (count > 0) {
                const u32 segAt = getU32(seq + 68);
                if (segAt == 0 || !inImage(segAt, u32(count), SEGMENT_SIZE)) return false;
            }
        }
    }
    if (const u32 curves = getCurveNum(motion)) {
        const u32 curveAt = getU32(motion + 56);
        if (curveAt == 0 || !inImage(curveAt, curves, CURVE_SIZE)) return false;
        for (u32 c = 0; c < curves; ++c) {
            const u8* curve = mpData + curveAt + c * CURVE_SIZE;
            const u32 keys = getU32(curve + 4);
            if (keys != 0 && (getU32(curve + 8) == 0 || !inImage(getU32(curve + 8), keys, CURVE_KEY_SIZE))) return false;
        }
    }
    return true;
}

bool rMotionList::checkKeys(const u8* track, u32 frames) const {
    const u32 encoding = getEncoding(track);
    if (encoding >= ENCODING_NUM) return false; // no such key encoding
    const u32 keyAt = getU32(track + 12);
    const u32 keySize = kKeySize[encoding];
    if (keySize != 0 && keyAt != 0) {
        if (encoding == 8 || encoding == 9) {
            // One key per frame.
            if (!inImage(keyAt, frames != 0 ? frames : 1, keySize)) return false;
        } else {
            // The keys run up to the one whose duration is 0.
            u64 at = keyAt;
            for (;;) {
                if (at + keySize > mDataSize) return false;
                if (keyDuration(encoding, mpData + at) == 0) break;
                at += keySize;
            }
        }
    }
    if (hasExtremes(encoding)) {
        const u32 extremesAt = getU32(track + 32);
        if (extremesAt != 0 && !inImage(extremesAt, 1, EXTREMES_SIZE)) return false;
        // A quantised track with keys cannot be decoded without its scale and bias.
        if (extremesAt == 0 && keySize != 0 && keyAt != 0) return false;
    }
    return true;
}

u32 rMotionList::getMotionNum() const { return mbValid ? getU16(mpData + 6) : 0; }

const u8* rMotionList::getMotion(u32 index) const {
    if (!mbValid || index >= getMotionNum()) return nullptr;
    return resolve(getU32(mpData + HEADER_SIZE + 4 * index));
}

u32 rMotionList::getTrackNum(const u8* motion) { return getU32(motion + 4); }
u32 rMotionList::getFrameNum(const u8* motion) { return getU32(motion + 8); }
s32 rMotionList::getLoopFrame(const u8* motion) { return s32(getU32(motion + 12)); }
u32 rMotionList::getFlags(const u8* motion) { return getU32(motion + 48); }

const u8* rMotionList::getTrack(const u8* motion, u32 track) const {
    if (motion == nullptr || track >= getTrackNum(motion)) return nullptr;
    return resolve(getU32(motion)) + u64(track) * TRACK_SIZE;
}

const u8* rMotionList::getSequence(const u8* motion, u32 sequence) const {
    const u8* block = motion != nullptr && sequence < SEQUENCE_NUM ? resolve(getU32(motion + 52)) : nullptr;
    return block != nullptr ? block + sequence * SEQUENCE_SIZE : nullptr;
}

const u8* rMotionList::getCurve(const u8* motion, u32 curve) const {
    if (motion == nullptr || curve >= getCurveNum(motion)) return nullptr;
    return resolve(getU32(motion + 56)) + curve * CURVE_SIZE;
}

const u8* rMotionList::getKeys(const u8* track) const {
    return track != nullptr && getKeySize(getEncoding(track)) != 0 ? resolve(getU32(track + 12)) : nullptr;
}

const u8* rMotionList::getExtremes(const u8* track) const {
    return track != nullptr && hasExtremes(getEncoding(track)) ? resolve(getU32(track + 32)) : nullptr;
}

const u8* rMotionList::getSegments(const u8* sequence) const {
    return sequence != nullptr && s32(getU32(sequence + 64)) > 0 ? resolve(getU32(sequence + 68)) : nullptr;
}

const u8* rMotionList::getCurveKeys(const u8* curve) const {
    return curve != nullptr && getU32(curve + 4) != 0 ? resolve(getU32(curve + 8)) : nullptr;
}
