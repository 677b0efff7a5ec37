// The full IK's bend limit, effector limit and ground check, against
// hand-worked headings, distances and heights.
#include "model/sCollisionParam.h"
#include "model/uCnsIK.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr f32 kPi = 3.14159265f;
constexpr f32 kDeg = kPi / 180.f;

// Sine and cosine with the multiples of 90 degrees exact (sin(pi) in
// floats is not 0), so an axis "along -X" is exactly that.
f32 exact(f32 v) { return std::fabs(v) < 1e-6f ? 0.f : v; }

// A frame whose X axis has heading `deg` in the XY plane of `R`, tilted
// `tiltDeg` towards R's Z axis.
ZtMatrix frameAt(f32 deg, f32 tiltDeg = 0.f, const ZtMatrix& R = ZtMatrix::identity()) {
    const f32 h = deg * kDeg, t = tiltDeg * kDeg;
    const f32 ch = exact(std::cos(h)), sh = exact(std::sin(h)), ct = exact(std::cos(t)), st = exact(std::sin(t));
    const ZtVector4 xl{ch * ct, sh * ct, st, 0.f};
    const ZtVector4 yl{-sh, ch, 0.f, 0.f};
    const ZtVector4 zl{xl.y * yl.z - xl.z * yl.y, xl.z * yl.x - xl.x * yl.z, xl.x * yl.y - xl.y * yl.x, 0.f};
    auto back = [&](const ZtVector4& v) { return R.getRow(0) * v.x + R.getRow(1) * v.y + R.getRow(2) * v.z; };
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, back(xl));
    m.setRow(1, back(yl));
    m.setRow(2, back(zl));
    m.setRow(3, {3.f, -2.f, 7.f, 1.f});
    return m;
}

f32 dot3(const ZtVector4& a, const ZtVector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Heading (degrees) and tilt of M's X axis in R's axes.
f32 headingOf(const ZtMatrix& M, const ZtMatrix& R = ZtMatrix::identity()) {
    const ZtVector4 x = M.getRow(0);
    return std::atan2(dot3(x, R.getRow(1)), dot3(x, R.getRow(0))) / kDeg;
}
f32 tiltOf(const ZtMatrix& M, const ZtMatrix& R = ZtMatrix::identity()) {
    return std::asin(dot3(M.getRow(0), R.getRow(2))) / kDeg;
}

// The difference of two headings folded into (-180, 180].
f32 angleDiff(f32 a, f32 b) {
    f32 d = std::fmod(a - b, 360.f);
    if (d > 180.f) d -= 360.f;
    if (d <= -180.f) d += 360.f;
    return d;
}

// A random rotation frame with a position.
ZtMatrix randomFrame(std::mt19937& rng) {
    std::normal_distribution<f32> n(0.f, 1.f);
    ZtVector4 q{n(rng), n(rng), n(rng), n(rng)};
    q = q * (1.f / q.length());
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0.f});
    m.setRow(1, {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0.f});
    m.setRow(2, {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0.f});
    m.setRow(3, {n(rng) * 10.f, n(rng) * 10.f, n(rng) * 10.f, 1.f});
    return m;
}

// ---------------------------------------------------------------------------
// limitJointRotation

struct RotationCase {
    const char* what;
    f32 min, max, heading;
    bool limited;
    f32 expected; // heading afterwards
};

TEST(uCnsIKLimitJointRotation, HeadingsWithoutState) {
    const RotationCase cases[] = {
        {"inside a half range", -90.f, 90.f, 10.f, false, 10.f},
        {"inside at the edge", -90.f, 90.f, 89.f, false, 89.f},
        {"behind: equal distance goes to max", -90.f, 90.f, 180.f, true, 90.f},
        {"nearer to min", -90.f, 90.f, -100.f, true, -90.f},
        {"nearer to max", -90.f, 90.f, 135.f, true, 90.f},
        {"one-sided range", -30.f, 0.f, 20.f, true, 0.f},
        {"one-sided range, nearer the far end", -30.f, 0.f, -80.f, true, -30.f},
        {"min equal max pulls everything", 30.f, 30.f, 0.f, true, 30.f},
        {"min equal max from behind", 30.f, 30.f, -150.f, true, 30.f},
        {"ends 0.5 degrees apart limit nothing", 30.f, 30.5f, 100.f, false, 100.f},
        {"reversed ends: left half-plane, 0 is outside", 90.f, -90.f, 0.f, true, -90.f},
        {"reversed ends: 180 is inside", 90.f, -90.f, 180.f, false, 180.f},
        {"reversed ends: 100 is inside", 90.f, -90.f, 100.f, false, 100.f},
        {"major arc: 300 degrees wide", -150.f, 150.f, 170.f, true, 150.f},
        {"major arc: inside", -150.f, 150.f, 20.f, false, 20.f},
        {"full turn from -180 to 0: lower half", -180.f, 0.f, 45.f, true, 0.f},
        {"full turn from -180 to 0: inside", -180.f, 0.f, -45.f, false, -45.f},
    };
    uCnsIK ik;
    for (const auto& c : cases) {
        ZtMatrix M = frameAt(c.heading);
        const ZtMatrix before = M;
        EXPECT_EQ(ik.limitJointRotation(&M, ZtMatrix::identity(), c.min, c.max, nullptr), c.limited) << c.what;
        EXPECT_NEAR(angleDiff(headingOf(M), c.expected), 0.f, 1e-3f) << c.what;
        if (!c.limited) EXPECT_EQ(M, before) << c.what;
        EXPECT_EQ(M.getRow(3), before.getRow(3)) << c.what;
    }
}

TEST(uCnsIKLimitJointRotation, StateHoldsTheLimitLeftBy) {
    uCnsIK ik;
    const ZtMatrix R = ZtMatrix::identity();
    struct Step {
        f32 heading, expected;
        bool limited;
    };
    // A heading that swings out past the middle of the forbidden arc stays
    // at the end it left by.
    const struct {
        const char* what;
        Step steps[4];
    } runs[] = {
        {"leaves by max", {{80.f, 80.f, false}, {170.f, 90.f, true}, {-120.f, 90.f, true}, {0.f, 0.f, false}}},
        {"leaves by min", {{-80.f, -80.f, false}, {-170.f, -90.f, true}, {120.f, -90.f, true}, {0.f, 0.f, false}}},
        {"fresh state starts at max", {{180.f, 90.f, true}, {-95.f, 90.f, true}, {-85.f, -85.f, false},
                                       {-95.f, -90.f, true}}},
    };
    for (const auto& run : runs) {
        ZtVector4 state{0.f, 0.f, 0.f, 0.f};
        for (const Step& s : run.steps) {
            ZtMatrix M = frameAt(s.heading);
            EXPECT_EQ(ik.limitJointRotation(&M, R, -90.f, 90.f, &state), s.limited) << run.what << " " << s.heading;
            EXPECT_NEAR(angleDiff(headingOf(M), s.expected), 0.f, 1e-3f) << run.what << " " << s.heading;
            EXPECT_EQ(state.z, 0.f);
        }
    }
    // Inside, the state follows the nearer end.
    ZtVector4 state{0.f, 0.f, 0.f, 0.f};
    ZtMatrix M = frameAt(-60.f);
    EXPECT_FALSE(ik.limitJointRotation(&M, R, -90.f, 40.f, &state));
    EXPECT_NEAR(state.x, 0.f, 1e-6f);
    EXPECT_NEAR(state.y, -1.f, 1e-6f);
    M = frameAt(-10.f);
    EXPECT_FALSE(ik.limitJointRotation(&M, R, -90.f, 40.f, &state));
    EXPECT_NEAR(state.x, std::cos(40.f * kDeg), 1e-6f);
    EXPECT_NEAR(state.y, std::sin(40.f * kDeg), 1e-6f);
    // Ends too close together touch neither the frame nor the state.
    state = {0.f, 0.f, 0.f, 0.f};
    EXPECT_FALSE(ik.limitJointRotation(&M, R, 30.f, 30.5f, &state));
    EXPECT_EQ(state, ZtVector4(0.f, 0.f, 0.f, 0.f));
}

TEST(uCnsIKLimitJointRotation, KeepsTiltAndWorksInAnyReferenceFrame) {
    uCnsIK ik;
    // A 45 degree tilt out of the plane survives the turn.
    ZtMatrix M = frameAt(180.f, 45.f);
    EXPECT_TRUE(ik.limitJointRotation(&M, ZtMatrix::identity(), -90.f, 90.f, nullptr));
    EXPECT_NEAR(headingOf(M), 90.f, 1e-3f);
    EXPECT_NEAR(tiltOf(M), 45.f, 1e-3f);
    EXPECT_NEAR(M.getRow(0).length(), 1.f, 1e-5f);

    // The result in R's axes does not depend on where R stands.
    std::mt19937 rng(7);
    std::uniform_real_distribution<f32> deg(-179.f, 179.f), tilt(-60.f, 60.f), width(5.f, 170.f);
    for (int i = 0; i < randomCases(300); ++i) {
        const ZtMatrix R = randomFrame(rng);
        const f32 lo = deg(rng), hi = lo + width(rng), h = deg(rng), t = tilt(rng);
        ZtMatrix A = frameAt(h, t, R);
        ZtMatrix B = frameAt(h, t);
        const bool ra = ik.limitJointRotation(&A, R, lo, hi, nullptr);
        const bool rb = ik.limitJointRotation(&B, ZtMatrix::identity(), lo, hi, nullptr);
        ASSERT_EQ(ra, rb) << i;
        EXPECT_NEAR(angleDiff(headingOf(A, R), headingOf(B)), 0.f, 2e-2f) << i;
        EXPECT_NEAR(tiltOf(A, R), t, 2e-2f) << i;
        // Inside the range after the call, within rounding.
        const f32 fromLo = angleDiff(headingOf(B), lo);
        const f32 span = hi - lo;
        const f32 pos = fromLo < -0.05f ? fromLo + 360.f : fromLo;
        EXPECT_LE(pos, span + 0.05f) << i << " lo " << lo << " hi " << hi << " h " << h;
        // Brute force: limited exactly when the heading was outside.
        f32 rel = angleDiff(h, lo);
        if (rel < 0.f) rel += 360.f;
        if (std::fabs(rel - span) > 0.05f && rel > 0.05f && std::fabs(rel - 360.f) > 0.05f)
            EXPECT_EQ(rb, rel > span) << i;
    }
}

TEST(uCnsIKLimitJointRotation, AxisAlongReferenceZLeavesTheFrame) {
    uCnsIK ik;
    ZtMatrix M = ZtMatrix::identity();
    M.setRow(0, {0.f, 0.f, 1.f, 0.f});
    M.setRow(1, {0.f, 1.f, 0.f, 0.f});
    M.setRow(2, {-1.f, 0.f, 0.f, 0.f});
    const ZtMatrix before = M;
    ZtVector4 state{0.f, 0.f, 0.f, 0.f};
    EXPECT_FALSE(ik.limitJointRotation(&M, ZtMatrix::identity(), 10.f, 20.f, &state));
    EXPECT_EQ(M, before);
    EXPECT_EQ(state, ZtVector4(0.f, 0.f, 0.f, 0.f));
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(M.m[r][c]));
}

// ---------------------------------------------------------------------------
// limitEffector

// A limit frame turned about Y, placed away from the origin.
ZtMatrix limitFrame() {
    ZtMatrix L = ZtMatrix::identity();
    const f32 a = 30.f * kDeg;
    L.setRow(0, {std::cos(a), 0.f, -std::sin(a), 0.f});
    L.setRow(2, {std::sin(a), 0.f, std::cos(a), 0.f});
    L.setRow(3, {1.f, 2.f, 3.f, 1.f});
    return L;
}

// L's origin plus the direction (heading, pitch towards -Z) times a length.
ZtVector4 targetIn(const ZtMatrix& L, f32 heading, f32 pitch, f32 length) {
    const f32 h = heading * kDeg, p = pitch * kDeg;
    const ZtVector4 local{std::cos(h) * std::cos(p), std::sin(h) * std::cos(p), -std::sin(p), 0.f};
    return L.getRow(0) * (local.x * length) + L.getRow(1) * (local.y * length) + L.getRow(2) * (local.z * length);
}

TEST(uCnsIKLimitEffector, PitchHeadingAndDistance) {
    const ZtMatrix L = limitFrame();
    const ZtVector4 o = L.getRow(3);
    const ZtVector4 up = L.getRow(2);
    struct Case {
        const char* what;
        f32 heading, pitch, length;
        bool limited;
        f32 heading2, pitch2, length2; // the limited direction and distance
    } cases[] = {
        {"inside everything", 20.f, 10.f, 50.f, false, 20.f, 10.f, 50.f},
        {"pitch above the max", 0.f, 60.f, 50.f, false, 0.f, 45.f, 50.f * std::cos(15.f * kDeg)},
        {"pitch below the min", 30.f, -70.f, 50.f, false, 30.f, -45.f, 50.f * std::cos(25.f * kDeg)},
        {"heading past the max", 135.f, 0.f, 60.f, true, 90.f, 0.f, 60.f * std::cos(45.f * kDeg)},
        {"too far: 150 along the direction", 10.f, 0.f, 150.f, false, 10.f, 0.f, 100.f},
        {"too near", -10.f, 0.f, 5.f, false, -10.f, 0.f, 20.f},
    };
    uCnsIK ik;
    for (const Case& c : cases) {
        const ZtVector4 target = targetIn(L, c.heading, c.pitch, c.length);
        ZtVector4 t = o + target;
        t.w = 0.f;
        ZtVector4 e = target;
        ZtMatrix F = ZtMatrix::identity();
        EXPECT_EQ(ik.limitEffector(&F, &e, &t, up, nullptr, L, -45.f, 45.f, -90.f, 90.f, 20.f, 100.f), c.limited)
            << c.what;
        const ZtVector4 want = targetIn(L, c.heading2, c.pitch2, c.length2);
        EXPECT_NEAR(e.x, want.x, 1e-3f) << c.what;
        EXPECT_NEAR(e.y, want.y, 1e-3f) << c.what;
        EXPECT_NEAR(e.z, want.z, 1e-3f) << c.what;
        EXPECT_EQ(e.w, 0.f);
        EXPECT_NEAR(t.x, o.x + want.x, 1e-3f) << c.what;
        EXPECT_NEAR(t.y, o.y + want.y, 1e-3f) << c.what;
        EXPECT_NEAR(t.z, o.z + want.z, 1e-3f) << c.what;
        // F stands at L's origin with X along the limited direction.
        EXPECT_EQ(F.getRow(3), o) << c.what;
        const f32 len = std::sqrt(dot3(want, want));
        EXPECT_NEAR(dot3(F.getRow(0), want) / len, 1.f, 1e-4f) << c.what;
    }
}

TEST(uCnsIKLimitEffector, StraightDownCollapsesAndZeroTargetLeavesAll) {
    uCnsIK ik;
    const ZtMatrix L = limitFrame();
    // e along L's -Z: the pitch is clamped but there is no horizontal part,
    // so the direction collapses and the first frame keeps F's axes (only
    // its position moves to L's origin): F's X axis stays, the distance is
    // measured along it.
    ZtMatrix F = ZtMatrix::identity();
    F.setRow(0, {0.f, 1.f, 0.f, 0.f});
    F.setRow(1, {-1.f, 0.f, 0.f, 0.f});
    ZtVector4 e = L.getRow(2) * -50.f;
    ZtVector4 t = L.getRow(3) + e;
    t.w = 0.f;
    ik.limitEffector(&F, &e, &t, L.getRow(2), nullptr, L, -45.f, 45.f, -90.f, 90.f, 20.f, 100.f);
    EXPECT_EQ(F.getRow(0), ZtVector4(0.f, 1.f, 0.f, 0.f));
    EXPECT_EQ(F.getRow(3), L.getRow(3));
    EXPECT_NEAR(e.y, 20.f, 1e-5f); // nothing along that axis: the least distance
    EXPECT_NEAR(e.x * e.x + e.z * e.z, 0.f, 1e-8f);

    // A target on the root: nothing to aim at. e and t stay, F keeps its
    // axes, and nothing becomes NaN.
    ZtMatrix G = ZtMatrix::identity();
    ZtVector4 zero{0.f, 0.f, 0.f, 0.f};
    ZtVector4 root = L.getRow(3);
    root.w = 0.f;
    const ZtVector4 rootBefore = root;
    EXPECT_FALSE(ik.limitEffector(&G, &zero, &root, L.getRow(2), nullptr, L, -45.f, 45.f, -90.f, 90.f, 20.f, 100.f));
    EXPECT_EQ(zero, ZtVector4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(root, rootBefore);
    for (u32 r = 0; r < 3; ++r) EXPECT_EQ(G.getRow(r), ZtMatrix::identity().getRow(r));
    EXPECT_EQ(G.getRow(3), L.getRow(3));
}

// ---------------------------------------------------------------------------
// checkGround

class StageGround : public uModel::GroundQuery {
public:
    u32 getLineHit(const f32* segment, u8, const nCollisionRecord::Param* param, ZtVector4* pos,
                   ZtVector4* normal) override {
        ++calls;
        for (int i = 0; i < 8; ++i) lastSegment[i] = segment[i];
        lastParam = param;
        if (!hits) return 0;
        *pos = {segment[0], groundY, segment[2], 0.f};
        *normal = groundNormal;
        return 1;
    }
    bool hits = true;
    f32 groundY = 0.f;
    ZtVector4 groundNormal{0.f, 2.f, 0.f, 0.f};
    int calls = 0;
    f32 lastSegment[8] = {};
    const nCollisionRecord::Param* lastParam = nullptr;
};

class uCnsIKGroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = uModel::spGroundQuery;
        uModel::spGroundQuery = &mGround;
        mIK.mHeelOffset = 10.f;
        mIK.mHeelHeight = 10.f;
    }
    void TearDown() override { uModel::spGroundQuery = mSaved; }
    uModel::GroundQuery* mSaved = nullptr;
    StageGround mGround;
    uCnsIK mIK;
};

TEST_F(uCnsIKGroundTest, HeightsBelowTheTarget) {
    const struct {
        f32 scale, below;
        u32 result;
        f32 distance, targetY;
    } cases[] = {
        // scale 1: heel offset and height 10
        {1.f, 3.f, 1u, 0.f, 100.f - 3.f + 10.f},
        {1.f, 10.f, 1u, 0.f, 100.f},
        {1.f, 15.f, 2u, 5.f, 100.f},
        {1.f, 20.f, 2u, 10.f, 100.f},
        {1.f, 25.f, 0u, 15.f, 100.f},
        // scale 2: offset and height 20
        {2.f, 15.f, 1u, 0.f, 100.f - 15.f + 20.f},
        {2.f, 35.f, 2u, 15.f, 100.f},
        {2.f, 45.f, 0u, 25.f, 100.f},
    };
    for (const auto& c : cases) {
        mIK.mJointInfo[0].mAxisScale = c.scale;
        mIK.mGroundNormal = {0.f, 1.f, 0.f, 0.f};
        mGround.groundY = 100.f - c.below;
        mGround.groundNormal = {0.f, 0.f, 3.f, 0.f};
        ZtVector4 t{4.f, 100.f, -6.f, 0.f};
        EXPECT_EQ(mIK.checkGround(&t, &mIK.mGroundHitInfo), c.result) << c.scale << " " << c.below;
        EXPECT_FLOAT_EQ(mIK.mGroundDistance, c.distance) << c.below;
        EXPECT_FLOAT_EQ(t.y, c.targetY) << c.below;
        EXPECT_EQ(t.x, 4.f);
        EXPECT_EQ(t.z, -6.f);
        EXPECT_EQ(mIK.mGroundHit, 1u);
        // The normal is kept (normalised) only for ground within reach.
        const ZtVector4 n = c.result != 0 ? ZtVector4(0.f, 0.f, 1.f, 0.f) : ZtVector4(0.f, 1.f, 0.f, 0.f);
        EXPECT_EQ(mIK.mGroundNormal, n) << c.below;
        // The query runs from 100 above to 50 below, scaled.
        EXPECT_FLOAT_EQ(mGround.lastSegment[1], 100.f + 100.f * c.scale);
        EXPECT_FLOAT_EQ(mGround.lastSegment[5], 100.f - 50.f * c.scale);
        EXPECT_EQ(mGround.lastSegment[0], 4.f);
        EXPECT_EQ(mGround.lastSegment[6], -6.f);
        EXPECT_EQ(mGround.lastParam, &mIK.mCollisionParam);
    }
}

TEST_F(uCnsIKGroundTest, NoHitFallsBackToGroundLevel) {
    mGround.hits = false;
    // The default ground level is never near.
    mIK.mGroundNormal = {0.f, 0.f, 1.f, 0.f};
    ZtVector4 t{1.f, 50.f, 2.f, 0.f};
    EXPECT_EQ(mIK.checkGround(&t, &mIK.mGroundHitInfo), 0u);
    EXPECT_EQ(mIK.mGroundNormal, ZtVector4(0.f, 0.f, 1.f, 0.f));
    EXPECT_EQ(mIK.mGroundHit, 0u);
    EXPECT_EQ(t.y, 50.f);

    // A fallback ground within the heel height counts as hit, with the last
    // real normal.
    const struct {
        f32 level;
        u32 result;
        f32 distance, targetY;
    } cases[] = {{45.f, 1u, 0.f, 55.f}, {35.f, 2u, 5.f, 50.f}, {10.f, 0u, 30.f, 50.f}};
    for (const auto& c : cases) {
        mIK.mGroundLevel = c.level;
        mIK.mGroundHit = 0;
        mIK.mGroundHitInfo = {};
        ZtVector4 u{1.f, 50.f, 2.f, 0.f};
        EXPECT_EQ(mIK.checkGround(&u, &mIK.mGroundHitInfo), c.result) << c.level;
        EXPECT_FLOAT_EQ(mIK.mGroundDistance, c.distance) << c.level;
        EXPECT_FLOAT_EQ(u.y, c.targetY) << c.level;
        if (c.result != 0) {
            EXPECT_EQ(mIK.mGroundHit, 1u);
            EXPECT_EQ(mIK.mGroundHitInfo.mPos.y, c.level);
            EXPECT_EQ(mIK.mGroundHitInfo.mPos.x, 1.f);
            EXPECT_EQ(mIK.mGroundHitInfo.mPlane.z, 1.f);
        }
    }
    // Without a registered query every line misses.
    uModel::spGroundQuery = nullptr;
    mIK.mGroundLevel = 45.f;
    ZtVector4 v{1.f, 50.f, 2.f, 0.f};
    EXPECT_EQ(mIK.checkGround(&v, &mIK.mGroundHitInfo), 1u);
    EXPECT_EQ(v.y, 55.f);
}

TEST_F(uCnsIKGroundTest, DistanceAdaptationKeepsTheHeightAboveTheModel) {
    uModel model;
    model.mPos = {0.f, 20.f, 0.f, 0.f};
    mIK.setModel(&model);
    mIK.mGroundDistAdapt = true;
    // 35 above the model's base, 25 above it after the heel offset: the
    // target keeps that height above the ground found (at -7).
    mGround.groundY = -7.f;
    ZtVector4 t{0.f, 55.f, 0.f, 0.f};
    mIK.mHeelHeight = 30.f;
    EXPECT_EQ(mIK.checkGround(&t, &mIK.mGroundHitInfo), 2u);
    EXPECT_FLOAT_EQ(mIK.mGroundDistance, 25.f);
    EXPECT_FLOAT_EQ(t.y, -7.f + 25.f + 10.f);
    EXPECT_EQ(mIK.mLastGroundLevel, -7.f);
    // A manipulated target is not adapted.
    mIK.mManipulateEffectorPos = true;
    ZtVector4 u{0.f, 55.f, 0.f, 0.f};
    EXPECT_EQ(mIK.checkGround(&u, &mIK.mGroundHitInfo), 0u);
    EXPECT_FLOAT_EQ(mIK.mGroundDistance, 55.f - 10.f + 7.f);
    EXPECT_EQ(u.y, 55.f);
    mIK.mManipulateEffectorPos = false;
    // No hit, far above the fallback ground: the last real ground is the base.
    mGround.hits = false;
    ZtVector4 v{0.f, 55.f, 0.f, 0.f};
    EXPECT_EQ(mIK.checkGround(&v, &mIK.mGroundHitInfo), 0u);
    EXPECT_FLOAT_EQ(v.y, -7.f + 25.f + 10.f);
    // Within the query's reach of the fallback ground, that ground is.
    mIK.mGroundLevel = 5.f;
    ZtVector4 w{0.f, 55.f, 0.f, 0.f};
    EXPECT_EQ(mIK.checkGround(&w, &mIK.mGroundHitInfo), 0u);
    EXPECT_FLOAT_EQ(mIK.mGroundDistance, 40.f);
    EXPECT_FLOAT_EQ(w.y, 5.f + 25.f + 10.f);
    mIK.setModel(nullptr);
}

} // namespace
