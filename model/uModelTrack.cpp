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


// Field width of the quantised encodings (0 for the others).
u32 fieldBits(u32 e) {
    switch (e) {
    case 4: return 16;
    case 5: return 8;
    case 7: return 7;
    case 11:
    case 12:
    case 13: return 14;
    case 14: return 11;
    case 15: return 9;
    default: return 0;
    }
}

// A quantised field v of n bits stands for u = (v - 8) / (2^n - 16), v - 8
// signed; the component is scale · u + bias. `qs` holds scale / (2^n - 16).
struct Quant {
    const f32* qs;
    const f32* qb;
    f32 operator()(u32 c, u32 v) const { return f32(s32(v) - 8) * qs[c] + qb[c]; }
};

template <u32 e>
inline ZtVector4 decodeKey(const u8* k, const Quant& q) {
    switch (e) {
    case 3: return {lef(k), lef(k + 4), lef(k + 8), 0.f};
    case 4: return {q(0, le16(k)), q(1, le16(k + 2)), q(2, le16(k + 4)), 0.f};
    case 5: return {q(0, k[0]), q(1, k[1]), q(2, k[2]), 0.f};
    case 6: {
        u64 v = 0;
        for (u32 i = 0; i < 7; ++i) v |= u64(k[i]) << (8 * i);
        auto field = [&](u32 shift) {
            s32 f = s32((v >> shift) & 0x3FFF);
            if (f & 0x2000) f -= 0x4000;
            return f32(f) * (1.f / 4096.f);
        };
        return {field(42), field(28), field(14), field(0)};
    }
    case 7: {
        const u32 v = le32(k);
        return {q(0, (v >> 21) & 0x7F), q(1, (v >> 14) & 0x7F), q(2, (v >> 7) & 0x7F), q(3, v & 0x7F)};
    }
    case 8: return {lef(k), lef(k + 4), lef(k + 8), 0.f};
    case 9: return {lef(k), lef(k + 4), lef(k + 8), lef(k + 12)};
    case 11:
    case 12:
    case 13: {
        const u32 v = le32(k);
        f32 r[4] = {q.qb[0], q.qb[1], q.qb[2], q(3, (v >> 14) & 0x3FFF)};
        const u32 axis = e - 11;
        r[axis] = q(axis, v & 0x3FFF);
        return {r[0], r[1], r[2], r[3]};
    }
    case 14: {
        const u32 h0 = le16(k), h1 = le16(k + 2), h2 = le16(k + 4);
        const u32 x = h0 & 0x7FF;
        const u32 y = ((h0 >> 11) << 6) | (h1 & 0x3F);
        const u32 z = ((h1 >> 6) << 1) | (h2 & 1);
        const u32 w = (h2 >> 1) & 0x7FF;
        return {q(0, x), q(1, y), q(2, z), q(3, w)};
    }
    case 15: {
        const u32 x = (u32(k[0]) << 1) | (k[1] & 1);
        const u32 y = (u32(k[1] >> 1) << 2) | (k[2] & 3);
        const u32 z = (u32(k[2] >> 2) << 3) | (k[3] & 7);
        const u32 w = (u32(k[3] >> 3) << 4) | (k[4] & 0xF);
        return {q(0, x), q(1, y), q(2, z), q(3, w)};
    }
    default: return {0.f, 0.f, 0.f, 1.f};
    }
}

template <u32 e>
inline u32 keyDuration(const u8* k) {
    switch (e) {
    case 3: return le32(k + 12);
    case 4: return le16(k + 6);
    case 5: return k[3];
    case 6: return k[7];
    case 7:
    case 11:
    case 12:
    case 13: return le32(k) >> 28;
    case 14: return u32(le16(k + 4) >> 12);
    case 15: return u32(k[4] >> 4);
    default: return 1;
    }
}

constexpr u32 kKeySize[16] = {0, 0, 0, 16, 8, 4, 8, 4, 12, 16, 0, 4, 4, 4, 6, 5};

// The walk of a cursor over a track of encoding e.
template <u32 e>
ZtVector4 evaluateAs(uModel::Motion::TrackCursor& c, f32 f) {
    constexpr u32 size = kKeySize[e];
    constexpr bool rot = e == 6 || e == 7 || e == 9 || e >= 11;
    const Quant q{c.mQuantScale, c.mQuantBias};
    auto one = [&](const u8* k) {
        const ZtVector4 v = decodeKey<e>(k, q);
        return rot ? normalize4(v) : v;
    };
    auto two = [&](const u8* k, f32 t) {
        const ZtVector4 a = decodeKey<e>(k, q);
        const ZtVector4 b = decodeKey<e>(k + size, q);
        return rot ? nlerp(a, b, t) : lerp4(a, b, t);
    };
    auto duration = [&](const u8* k) { return k < c.mpLastKey ? keyDuration<e>(k) : 0u; };
    if (f < c.mFrame && f < c.mFrame - f) {
        c.mpKey = c.mpFirstKey;
        c.mFrame = 0.f;
    }
    if (f < c.mFrame) {
        while (c.mFrame > f && c.mpKey > c.mpFirstKey) {
            c.mpKey -= size;
            c.mFrame -= f32(duration(c.mpKey));
        }
        const u32 d = duration(c.mpKey);
        if (f < c.mFrame || d == 0) return one(c.mpKey);
        return two(c.mpKey, (f - c.mFrame) / f32(d));
    }
    for (;;) {
        const u32 d = duration(c.mpKey);
        if (d == 0) return one(c.mpKey);
        if (f < c.mFrame + f32(d)) return two(c.mpKey, (f - c.mFrame) / f32(d));
        c.mpKey += size;
        c.mFrame += f32(d);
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
    if (const u32 bits = fieldBits(e)) {
        // Without a block the fields read as scale 1, bias 0.
        const f32 range = f32((1u << bits) - 16);
        for (u32 c = 0; c < 4; ++c) {
            mQuantScale[c] = (mpExtremes != nullptr ? lef(mpExtremes + 4 * c) : 1.f) / range;
            mQuantBias[c] = mpExtremes != nullptr ? lef(mpExtremes + 16 + 4 * c) : 0.f;
        }
    }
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
    if (mpKey == nullptr || mpLastKey == nullptr) return quatIdentity();
    switch (e) {
    case 3: return evaluateAs<3>(*this, f);
    case 4: return evaluateAs<4>(*this, f);
    case 5: return evaluateAs<5>(*this, f);
    case 6: return evaluateAs<6>(*this, f);
    case 7: return evaluateAs<7>(*this, f);
    case 8: return evaluateAs<8>(*this, f);
    case 9: return evaluateAs<9>(*this, f);
    case 11: return evaluateAs<11>(*this, f);
    case 12: return evaluateAs<12>(*this, f);
    case 13: return evaluateAs<13>(*this, f);
    case 14: return evaluateAs<14>(*this, f);
    case 15: return evaluateAs<15>(*this, f);
    default: return quatIdentity(); // no keys, or an encoding above 15
    }
}
