// Track cursors and the sixteen key encodings of motion tracks.
#include "model/ModelMath.h"
#include "model/rMotionList.h"
#include "model/uModel.h"

#include <cstring>

using namespace zmodel;

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 le16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
f32 lef(const u8* p) {
    const u32 v = le32(p);
    f32 f;
    std::memcpy(&f, &v, 4);
    return f;
}

bool isRotation(u32 e) { return e == 6 || e == 7 || e == 9 || e >= 11; }

// A quantised field of n bits: (v - 8) / (2^n - 16), v - 8 signed.
f32 unq(u32 v, u32 bits) { return f32(s32(v) - 8) / f32((1u << bits) - 16); }

struct ScaleBias {
    f32 s[4] = {1.f, 1.f, 1.f, 1.f};
    f32 b[4] = {0.f, 0.f, 0.f, 0.f};
};

ScaleBias scaleBiasOf(const u8* ex) {
    ScaleBias sb;
    if (ex != nullptr)
        for (u32 c = 0; c < 4; ++c) sb.s[c] = lef(ex + 4 * c), sb.b[c] = lef(ex + 16 + 4 * c);
    return sb;
}

ZtVector4 decodeKey(u32 e, const u8* k, const ScaleBias& sb) {
    auto q = [&](u32 c, f32 u) { return sb.s[c] * u + sb.b[c]; };
    switch (e) {
    case 3: return {lef(k), lef(k + 4), lef(k + 8), 0.f};
    case 4: return {q(0, unq(le16(k), 16)), q(1, unq(le16(k + 2), 16)), q(2, unq(le16(k + 4), 16)), 0.f};
    case 5: return {q(0, unq(k[0], 8)), q(1, unq(k[1], 8)), q(2, unq(k[2], 8)), 0.f};
    case 6: {
        u64 v = 0;
        for (u32 i = 0; i < 7; ++i) v |= u64(k[i]) << (8 * i);
        auto field = [&](u32 shift) {
            s32 f = s32((v >> shift) & 0x3FFF);
            if (f & 0x2000) f -= 0x4000;
            return f32(f) / 4096.f;
        };
        return {field(42), field(28), field(14), field(0)};
    }
    case 7: {
        const u32 v = le32(k);
        return {q(0, unq((v >> 21) & 0x7F, 7)), q(1, unq((v >> 14) & 0x7F, 7)), q(2, unq((v >> 7) & 0x7F, 7)),
                q(3, unq(v & 0x7F, 7))};
    }
    case 8: return {lef(k), lef(k + 4), lef(k + 8), 0.f};
    case 9: return {lef(k), lef(k + 4), lef(k + 8), lef(k + 12)};
    case 11:
    case 12:
    case 13: {
        const u32 v = le32(k);
        f32 r[4] = {sb.b[0], sb.b[1], sb.b[2], q(3, unq((v >> 14) & 0x3FFF, 14))};
        const u32 axis = e - 11;
        r[axis] = q(axis, unq(v & 0x3FFF, 14));
        return {r[0], r[1], r[2], r[3]};
    }
    case 14: {
        const u32 h0 = le16(k), h1 = le16(k + 2), h2 = le16(k + 4);
        const u32 x = h0 & 0x7FF;
        const u32 y = ((h0 >> 11) << 6) | (h1 & 0x3F);
        const u32 z = ((h1 >> 6) << 1) | (h2 & 1);
        const u32 w = (h2 >> 1) & 0x7FF;
        return {q(0, unq(x, 11)), q(1, unq(y, 11)), q(2, unq(z, 11)), q(3, unq(w, 11))};
    }
    case 15: {
        const u32 x = (u32(k[0]) << 1) | (k[1] & 1);
        const u32 y = (u32(k[1] >> 1) << 2) | (k[2] & 3);
        const u32 z = (u32(k[2] >> 2) << 3) | (k[3] & 7);
        const u32 w = (u32(k[3] >> 3) << 4) | (k[4] & 0xF);
        return {q(0, unq(x, 9)), q(1, unq(y, 9)), q(2, unq(z, 9)), q(3, unq(w, 9))};
    }
    default: return {0.f, 0.f, 0.f, 1.f};
    }
}

} // namespace

void uModel::Motion::TrackCursor::set(const rMotionList* list, const u8* motion, const u8* track) {
    clear();
    if (list == nullptr || track == nullptr) return;
    mpTrack = track;
    mWeight = lef(track + 4);
    const u32 e = rMotionList::getEncoding(track);
    const u32 size = rMotionList::getKeySize(e);
    mpFirstKey = list->getKeys(track);
    mpKey = mpFirstKey;
    mpExtremes = list->getExtremes(track);
    if (mpFirstKey == nullptr || size == 0) return;
    const u8* end = list->getImageEnd();
    if (e == 8 || e == 9) {
        // One key per frame: the last key is the motion's last frame.
        const u32 frames = motion != nullptr ? rMotionList::getFrameNum(motion) : 1;
        u64 last = frames > 0 ? u64(frames) - 1 : 0;
        const u64 room = u64(end - mpFirstKey) / size;
        if (room == 0) {
            mpFirstKey = mpKey = nullptr;
            return;
        }
        if (last >= room) last = room - 1;
        mpLastKey = mpFirstKey + last * size;
    } else {
        // The last key is the first with duration 0, never past the image.
        const u8* k = mpFirstKey;
        while (rMotionList::getKeyDuration(e, k) != 0 && u64(end - k) >= 2ull * size) k += size;
        mpLastKey = k;
    }
}

ZtVector4 uModel::Motion::TrackCursor::evaluate(f32 f) {
    if (mpTrack == nullptr) return quatIdentity();
    const u32 e = rMotionList::getEncoding(mpTrack);
    if (e == 1 || e == 2) return {lef(mpTrack + 16), lef(mpTrack + 20), lef(mpTrack + 24), lef(mpTrack + 28)};
    const u32 size = rMotionList::getKeySize(e);
    if (size == 0 || mpKey == nullptr || mpLastKey == nullptr) return quatIdentity();
    const ScaleBias sb = scaleBiasOf(mpExtremes);
    const bool rot = isRotation(e);
    auto one = [&](const u8* k) {
        const ZtVector4 v = decodeKey(e, k, sb);
        return rot ? normalize4(v) : v;
    };
    auto two = [&](const u8* k, f32 t) {
        const ZtVector4 a = decodeKey(e, k, sb);
        const ZtVector4 b = decodeKey(e, k + size, sb);
        return rot ? nlerp(a, b, t) : lerp4(a, b, t);
    };
    auto duration = [&](const u8* k) { return k < mpLastKey ? rMotionList::getKeyDuration(e, k) : 0u; };
    if (f < mFrame && f < mFrame - f) {
        mpKey = mpFirstKey;
        mFrame = 0.f;
    }
    if (f < mFrame) {
        while (mFrame > f && mpKey > mpFirstKey) {
            mpKey -= size;
            mFrame -= f32(duration(mpKey));
        }
        const u32 d = duration(mpKey);
        if (f < mFrame || d == 0) return one(mpKey);
        return two(mpKey, (f - mFrame) / f32(d));
    }
    for (;;) {
        const u32 d = duration(mpKey);
        if (d == 0) return one(mpKey);
        if (f < mFrame + f32(d)) return two(mpKey, (f - mFrame) / f32(d));
        mpKey += size;
        mFrame += f32(d);
    }
}
