#include "model/constraint/rFacialAnimation.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"

#include <cstring>

ZT_DEFINE_CLASS(rFacialAnimation, cResource, 0, 0);

static_assert(sizeof(rFacialAnimation::Key) == rFacialAnimation::KEY_SIZE);

rFacialAnimation::rFacialAnimation() {
    mAttr.store(ATTR, std::memory_order_relaxed);
    mHeader[3] = 100;
}

void rFacialAnimation::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    constexpr u32 kU32 = 0x10006, kS32 = 0x1000a;
    list->addProperty(P::member("????", kU32, this, &mHeader[0]));
    for (u32 i = 1; i <= 3; ++i) list->addProperty(P::member("?????", kU32, this, &mHeader[i]));
    for (u32 i = 4; i <= 5; ++i) list->addProperty(P::member("????" "?(?)", kS32, this, &mHeader[i]));
}

const char* rFacialAnimation::getExtension() { return "fca"; }

void rFacialAnimation::reset() {
    std::memset(mHeader, 0, sizeof(mHeader));
    mTracks.clear();
    mTracks.shrink_to_fit();
}

u8 rFacialAnimation::getHeaderFlag() const {
    u8 bytes[HEADER_SIZE];
    std::memcpy(bytes, mHeader, HEADER_SIZE);
    return bytes[24];
}

bool rFacialAnimation::load(ZtStream* stream) {
    if (!stream || !stream->isReadable()) {
        reset();
        return false;
    }
    u32 header[HEADER_SIZE / 4];
    if (stream->read(header, HEADER_SIZE) != HEADER_SIZE || header[0] != MAGIC || header[1] != VERSION) {
        reset();
        return false;
    }
    const u32 size = stream->getSize();
    const u32 position = stream->getPosition();
    u64 left = position <= size ? size - position : 0;
    const u32 trackNum = header[2];
    // Each track takes at least its 8-byte head.
    if (u64(trackNum) * 8 > left) {
        reset();
        return false;
    }
    std::vector<Track> tracks(trackNum);
    for (Track& t : tracks) {
        u32 head[2];
        if (stream->read(head, 8) != 8) {
            reset();
            return false;
        }
        left -= 8;
        if (u64(head[0]) * KEY_SIZE > left) {
            reset();
            return false;
        }
        t.mKeyNum = head[0];
        std::memcpy(&t.mDefaultValue, &head[1], 4);
        t.mKeys.resize(t.mKeyNum);
        const u32 bytes = t.mKeyNum * KEY_SIZE;
        if (bytes && stream->read(t.mKeys.data(), bytes) != bytes) {
            reset();
            return false;
        }
        left -= bytes;
    }
    std::memcpy(mHeader, header, HEADER_SIZE);
    mTracks = std::move(tracks);
    return true;
}

bool rFacialAnimation::save(ZtStream* stream) {
    if (!stream || !stream->isWritable()) return false;
    u32 header[HEADER_SIZE / 4];
    std::memcpy(header, mHeader, HEADER_SIZE);
    header[2] = u32(mTracks.size());
    if (stream->write(header, HEADER_SIZE) != HEADER_SIZE) return false;
    for (const Track& t : mTracks) {
        u32 head[2] = {u32(t.mKeys.size()), 0};
        std::memcpy(&head[1], &t.mDefaultValue, 4);
        if (stream->write(head, 8) != 8) return false;
        const u32 bytes = u32(t.mKeys.size()) * KEY_SIZE;
        if (bytes && stream->write(t.mKeys.data(), bytes) != bytes) return false;
    }
    return true;
}

const rFacialAnimation::Key* rFacialAnimation::getKey(u32 track, s32 index) const {
    const Track* t = getTrack(track);
    if (t == nullptr || index < 0 || u32(index) >= t->mKeys.size()) return nullptr;
    return &t->mKeys[size_t(index)];
}

s32 rFacialAnimation::findKey(u32 track, f32 time, s32 start) const {
    const Track* t = getTrack(track);
    const s32 n = t != nullptr ? s32(t->mKeys.size()) : 0;
    if (start < 0) start = 0;
    if (start >= n) return start - 1 > 0 ? start - 1 : 0;
    for (s32 i = start; i < n; ++i) {
        if (f32(t->mKeys[size_t(i)].frame) > time) return i - 1 > 0 ? i - 1 : 0;
    }
    return n - 1;
}

f32 rFacialAnimation::evaluate(u32 track, f32 time, s32 index) const {
    const Track* t = getTrack(track);
    if (t == nullptr) return 0.f;
    const s32 n = s32(t->mKeys.size());
    if (n == 0) return t->mDefaultValue;
    if (index < 0) index = 0;
    if (index + 1 < n) {
        const Key& k0 = t->mKeys[size_t(index)];
        const Key& k1 = t->mKeys[size_t(index) + 1];
        if (k0.frame == k1.frame) return k0.value;
        return ZtFCurve::evaluateSegment(time, &k0, &k1, t->mDefaultValue);
    }
    return t->mKeys[size_t(n) - 1].value;
}
