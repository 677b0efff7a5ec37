#include "model/ModelMath.h"
#include "model/rMotionList.h"
#include "model/uModel.h"
#include "tests/model/MotionWriter.h"

#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace lmttest;
using Cursor = uModel::Motion::TrackCursor;

namespace {

struct Loaded {
    explicit Loaded(const std::vector<MotionDef>& motions) : bytes(writeList(motions)) {
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ok = list.load(&s);
    }
    Cursor cursor(u32 motion, u32 track) {
        Cursor c;
        const u8* m = list.getMotion(motion);
        c.set(&list, m, list.getTrack(m, track));
        return c;
    }
    std::vector<u8> bytes;
    rMotionList list;
    bool ok = false;
};

ZtVector4 vec(const f32* v) { return {v[0], v[1], v[2], v[3]}; }

// What a track should give at frame f: keys laid end to end, linear (or
// shortest-arc normalised) between neighbours, the last key after the end.
ZtVector4 reference(const TrackDef& t, f32 f, bool rotation) {
    f32 start = 0.f;
    for (size_t k = 0; k + 1 < t.keys.size(); ++k) {
        const f32 d = f32(t.keys[k].duration);
        if (f < start + d) {
            const f32 u = (f - start) / d;
            ZtVector4 a = vec(t.keys[k].v), b = vec(t.keys[k + 1].v);
            if (!rotation) {
                const ZtVector4 r = a + (b - a) * u;
                return {r.x, r.y, r.z, 0.f};
            }
            if (a.dot(b) < 0.f) b = b * -1.f;
            return zmodel::normalize4(a + (b - a) * u);
        }
        start += f32(t.keys[k].duration);
    }
    const ZtVector4 last = vec(t.keys.back().v);
    return rotation ? zmodel::normalize4(last) : ZtVector4(last.x, last.y, last.z, 0.f);
}

// A rotation-ish unit value for key k.
Key rotKey(f32 angle, u32 duration, u32 axis = 3) {
    Key k;
    const f32 s = std::sin(angle / 2), c = std::cos(angle / 2);
    if (axis < 3) {
        k.v[axis] = s;
    } else {
        k.v[0] = s * 0.48f, k.v[1] = s * 0.6f, k.v[2] = s * 0.64f;
    }
    k.v[3] = c;
    k.duration = duration;
    return k;
}

} // namespace

TEST(uModelTrackTest, EveryKeyEncodingDecodesWhatWasWritten) {
    struct Case {
        u8 encoding;
        bool rotation;
        f32 tolerance; // within the quantisation step
    };
    const Case cases[] = {{3, false, 1e-6f},  {4, false, 1e-4f}, {5, false, 0.02f}, {6, true, 1e-3f},
                          {7, true, 0.05f},   {8, false, 1e-6f}, {9, true, 1e-6f},  {11, true, 5e-4f},
                          {12, true, 5e-4f},  {13, true, 5e-4f}, {14, true, 4e-3f}, {15, true, 0.02f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.encoding));
        TrackDef t;
        t.encoding = c.encoding;
        const bool perFrame = c.encoding == 8 || c.encoding == 9;
        const u32 dur[3] = {perFrame ? 1u : 2u, perFrame ? 1u : 3u, 0u};
        if (c.rotation) {
            const u32 axis = c.encoding >= 11 && c.encoding <= 13 ? c.encoding - 11u : 3u;
            t.keys = {rotKey(0.3f, dur[0], axis), rotKey(1.1f, dur[1], axis), rotKey(-0.7f, 0, axis)};
            for (u32 k = 0; k < 4; ++k) t.scale[k] = 2.f, t.bias[k] = -1.f;
            if (axis < 3)
                for (u32 k = 0; k < 3; ++k)
                    if (k != axis) t.scale[k] = 1.f, t.bias[k] = 0.f;
        } else {
            t.keys = {Key{{1.f, -2.f, 3.f, 0.f}, dur[0]}, Key{{4.f, 0.5f, -1.f, 0.f}, dur[1]},
                      Key{{-3.f, 2.f, 0.f, 0.f}, 0}};
            for (u32 k = 0; k < 4; ++k) t.scale[k] = 10.f, t.bias[k] = -5.f;
        }
        MotionDef m;
        m.frames = perFrame ? 3 : 10;
        m.tracks = {t};
        Loaded l({m});
        ASSERT_TRUE(l.ok);
        Cursor cur = l.cursor(0, 0);
        EXPECT_EQ(cur.mWeight, 1.f);
        const f32 frames[] = {0.f, 0.5f, 1.f, 1.75f, 2.f, 3.5f, 4.9f, 5.f, 9.f, 1.2f, 0.1f};
        for (f32 f : frames) {
            const ZtVector4 got = cur.evaluate(f);
            const ZtVector4 want = reference(t, f, c.rotation);
            EXPECT_NEAR(got.x, want.x, c.tolerance) << f;
            EXPECT_NEAR(got.y, want.y, c.tolerance) << f;
            EXPECT_NEAR(got.z, want.z, c.tolerance) << f;
            EXPECT_NEAR(got.w, want.w, c.tolerance) << f;
        }
    }
}

TEST(uModelTrackTest, TracksWithoutKeys) {
    MotionDef m;
    TrackDef none;
    none.encoding = 0;
    TrackDef constant;
    constant.encoding = 2;
    constant.constant[0] = 5.f, constant.constant[3] = 7.f;
    TrackDef ten;
    ten.encoding = 10;
    m.tracks = {none, constant, ten};
    Loaded l({m});
    ASSERT_TRUE(l.ok);
    Cursor a = l.cursor(0, 0), b = l.cursor(0, 1), c = l.cursor(0, 2), empty;
    EXPECT_EQ(a.evaluate(3.f), ZtVector4(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(b.evaluate(3.f), ZtVector4(5.f, 0.f, 0.f, 7.f));
    EXPECT_EQ(c.evaluate(0.f), ZtVector4(0.f, 0.f, 0.f, 1.f));
    EXPECT_EQ(empty.evaluate(1.f), ZtVector4(0.f, 0.f, 0.f, 1.f));
}

TEST(uModelTrackTest, CursorWalksAndRestarts) {
    TrackDef t;
    t.encoding = 3;
    for (u32 k = 0; k < 6; ++k) t.keys.push_back(Key{{f32(k), 0.f, 0.f, 0.f}, 2});
    MotionDef m;
    m.tracks = {t};
    Loaded l({m});
    ASSERT_TRUE(l.ok);
    Cursor c = l.cursor(0, 0);
    EXPECT_FLOAT_EQ(c.evaluate(7.f).x, 3.5f);
    EXPECT_EQ(c.mFrame, 6.f);
    EXPECT_FLOAT_EQ(c.evaluate(5.5f).x, 2.75f) << "one key back";
    EXPECT_EQ(c.mFrame, 4.f);
    EXPECT_FLOAT_EQ(c.evaluate(1.f).x, 0.5f) << "near 0: restart from the first key";
    EXPECT_EQ(c.mFrame, 0.f);
    EXPECT_FLOAT_EQ(c.evaluate(100.f).x, 5.f) << "the last key holds after the end";
    // Encoding 9 keys of opposite sign take the shorter arc.
    TrackDef r;
    r.encoding = 9;
    r.keys = {Key{{0.f, 0.f, 0.f, 1.f}, 1}, Key{{0.f, -0.38268343f, 0.f, -0.92387953f}, 1}};
    MotionDef q;
    q.frames = 2;
    q.tracks = {r};
    Loaded lq({q});
    ASSERT_TRUE(lq.ok);
    Cursor cq = lq.cursor(0, 0);
    const ZtVector4 mid = cq.evaluate(0.5f);
    EXPECT_GT(mid.w, 0.9f);
    EXPECT_NEAR(mid.y, 0.19509032f, 1e-5f);
    // Per-frame keys stop at the motion's last frame.
    EXPECT_NEAR(cq.evaluate(40.f).w, -0.92387953f, 1e-6f) << "the last key as stored";
    EXPECT_EQ(cq.mpKey, cq.mpLastKey);
}

TEST(uModelTrackTest, Encoding6FieldRange) {
    // Raw fields at their extremes: -2 and just below 2 before normalising.
    LmtWriter w;
    w.header(1);
    MotionDef m;
    TrackDef t;
    t.encoding = 6;
    t.keys = {Key{{0.f, 0.f, 0.f, 1.f}, 0}};
    m.tracks = {t};
    writeMotion(w, 0, m);
    const u32 track = w.u32Of(w.u32Of(8));
    const u32 key = w.u32Of(track + 12);
    const u64 v = (u64(0x2000) << 42) | (u64(0x1FFF) << 28); // x = -2, y = 8191/4096
    for (u32 i = 0; i < 7; ++i) w.u8At(key + i, u8(v >> (8 * i)));
    rMotionList list;
    ZtMemoryStream s(w.bytes.data(), u32(w.bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(list.load(&s));
    Cursor c;
    const u8* mo = list.getMotion(0);
    c.set(&list, mo, list.getTrack(mo, 0));
    const ZtVector4 r = c.evaluate(0.f);
    const f32 len = std::sqrt(4.f + (8191.f / 4096.f) * (8191.f / 4096.f));
    EXPECT_NEAR(r.x, -2.f / len, 1e-6f);
    EXPECT_NEAR(r.y, 8191.f / 4096.f / len, 1e-6f);
}
