#include "render/occlusion/nOccluderVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace nOccluderVolume;

namespace {

// A box 2 x 2 x 2 around the origin, as five planes (the sixth face, +z,
// left open like an occluder volume's far side).
struct Volume {
    f32 p[20] = {0, 0, -1, 1,  1, 0, 0, 1,  -1, 0, 0, 1,  0, 1, 0, 1,  0, -1, 0, 1};
};

// Brute force: every corner c + sx a + sy b + sz e inside every plane.
bool cornersInside(const f32* c, const f32* a, const f32* b, const f32* e, const f32* v) {
    for (int s = 0; s < 8; ++s) {
        const f32 sx = (s & 1) ? 1.f : -1.f, sy = (s & 2) ? 1.f : -1.f, sz = (s & 4) ? 1.f : -1.f;
        f32 p[3];
        for (int k = 0; k < 3; ++k) p[k] = c[k] + sx * a[k] + sy * b[k] + sz * e[k];
        for (int k = 0; k < 5; ++k) {
            const f32* pl = v + 4 * k;
            if (pl[0] * p[0] + pl[1] * p[1] + pl[2] * p[2] > pl[3]) return false;
        }
    }
    return true;
}

TEST(nOccluderVolumeTest, BoxesMatchTheirCornersAwayFromTheBoundary) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    f32 v[20];
    int inside = 0, outside = 0;
    for (int i = 0; i < 4000; ++i) {
        // Random planes of random length (not normalised).
        for (int k = 0; k < 5; ++k) {
            for (int c = 0; c < 3; ++c) v[4 * k + c] = u(rng) * 2.f;
            v[4 * k + 3] = u(rng) + 1.5f;
        }
        f32 c[3] = {u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f}, a[3], b[3], e[3], h[3];
        for (int k = 0; k < 3; ++k) a[k] = u(rng) * 0.3f, b[k] = u(rng) * 0.3f, e[k] = u(rng) * 0.3f, h[k] = u(rng) * 0.5f;
        const bool want = cornersInside(c, a, b, e, v);
        EXPECT_EQ(isOBBInVolume(c, a, b, e, v), want) << i;
        const f32 ax[3] = {h[0], 0, 0}, ay[3] = {0, h[1], 0}, az[3] = {0, 0, h[2]};
        EXPECT_EQ(isAABBInVolume(c, h, v), cornersInside(c, ax, ay, az, v)) << i;
        (want ? inside : outside)++;
    }
    EXPECT_GT(inside, 400);
    EXPECT_GT(outside, 400);
}

TEST(nOccluderVolumeTest, BoundaryNaNSignsAndScaledPlanes) {
    Volume vol;
    const f32 c[3] = {0.f, 0.f, 0.f}, zero[3] = {0.f, 0.f, 0.f};
    const struct {
        const char* name;
        f32 centre[3], half[3];
        bool inside;
    } cases[] = {
        {"inside", {0.f, 0.f, 0.f}, {0.5f, 0.5f, 0.5f}, true},
        {"farthest point exactly on a plane", {0.5f, 0.f, 0.f}, {0.5f, 0.5f, 0.5f}, true},
        {"just across", {0.5f, 0.f, 0.f}, {0.50001f, 0.5f, 0.5f}, false},
        {"negative extents as positive", {0.f, 0.f, 0.f}, {-0.5f, -0.5f, -0.5f}, true},
        {"zero extents: the centre alone", {0.99f, 0.f, 0.f}, {0.f, 0.f, 0.f}, true},
        {"zero extents outside", {1.01f, 0.f, 0.f}, {0.f, 0.f, 0.f}, false},
        {"crosses only the last plane", {0.f, -0.8f, 0.f}, {0.1f, 0.3f, 0.1f}, false},
        {"NaN counts as inside", {NAN, 0.f, 0.f}, {0.1f, 0.1f, 0.1f}, true},
    };
    for (const auto& t : cases) {
        EXPECT_EQ(isAABBInVolume(t.centre, t.half, vol.p), t.inside) << t.name;
        const f32 a[3] = {t.half[0], 0, 0}, b[3] = {0, -t.half[1], 0}, e[3] = {0, 0, t.half[2]};
        EXPECT_EQ(isOBBInVolume(t.centre, a, b, e, vol.p), t.inside) << t.name;
    }
    // Scaling a plane by a positive factor changes nothing; a negative one
    // turns it inside out.
    const f32 half[3] = {0.2f, 0.2f, 0.2f}, at[3] = {0.5f, 0.f, 0.f};
    Volume scaled;
    for (int k = 0; k < 4; ++k) scaled.p[4 + k] *= 3.f;
    EXPECT_TRUE(isAABBInVolume(at, half, scaled.p));
    for (int k = 0; k < 4; ++k) scaled.p[4 + k] *= -1.f;
    EXPECT_FALSE(isAABBInVolume(at, half, scaled.p));
    EXPECT_TRUE(isOBBInVolume(c, zero, zero, zero, vol.p));
}

TEST(nOccluderVolumeTest, PointMasks) {
    Volume vol;
    const f32 in[4] = {0.f, 0.f, 0.f, 99.f}, out[4] = {2.f, 0.f, 0.f, -99.f};
    const struct {
        bool p[4];
        u32 mask;
    } cases[] = {{{true, true, true, true}, 15}, {{true, true, false, false}, 3}, {{false, false, false, true}, 8},
                 {{false, false, false, false}, 0}};
    for (const auto& c : cases) {
        f32 pts[16];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) pts[4 * i + k] = c.p[i] ? in[k] : out[k];
        EXPECT_EQ(getPointsInVolume(pts, vol.p), c.mask);
        // w is never read.
        for (int i = 0; i < 4; ++i) pts[4 * i + 3] = NAN;
        EXPECT_EQ(getPointsInVolume(pts, vol.p), c.mask);
    }
    // A point exactly on a plane is inside.
    const f32 edge[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 1, 1, -1, 0};
    EXPECT_EQ(getPointsInVolume(edge, vol.p), 15u);
}

} // namespace
