#include "framework/geometry/ZtViewVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

constexpr f32 kPi = 3.14159265f;

f32 side(const ZtPlane& p, const ZtVector3& q) { return p.normal.x * q.x + p.normal.y * q.y + p.normal.z * q.z + p.d; }

bool inside(const ZtFrustum& f, const ZtVector3& q) {
    for (const ZtPlane& p : f.plane)
        if (side(p, q) < 0.f) return false;
    return true;
}

ZtOBB box(const ZtVector3& c, const ZtVector3& e) {
    ZtOBB b;
    b.coord = ZtMatrix::identity();
    b.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
    b.extent = e;
    return b;
}

ZtSphere sphere(const ZtVector3& c, f32 r) {
    ZtSphere s;
    s.pos = c;
    s.r = r;
    return s;
}

TEST(ZtFrustumTest, PerspectivePlanesHoldTheExpectedPoints) {
    const ZtFrustum f(kPi / 2.f, 1.f, 1.f, 10.f);
    EXPECT_EQ(f.noFarPlane, 0);
    EXPECT_TRUE(inside(f, ZtVector3(0.f, 0.f, -5.f)));
    EXPECT_FALSE(inside(f, ZtVector3(0.f, 0.f, -11.f)));
    EXPECT_FALSE(inside(f, ZtVector3(0.f, 0.f, 5.f)));
    // 90 degrees: the side planes are the diagonals y = +-z, x = +-z.
    EXPECT_TRUE(inside(f, ZtVector3(4.9f, -4.9f, -5.f)));
    EXPECT_FALSE(inside(f, ZtVector3(5.1f, 0.f, -5.f)));
    EXPECT_FALSE(inside(f, ZtVector3(0.f, 5.1f, -5.f)));
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_NEAR(f.plane[i].getNormal().length(), 1.f, 1e-6f);
        EXPECT_EQ(f.plane[i].d, 0.f);
    }
    EXPECT_EQ(f.plane[4].d, -1.f);
    EXPECT_EQ(f.plane[5].d, 10.f);
    // Aspect widens the left and right planes only.
    const ZtFrustum wide(kPi / 2.f, 2.f, 1.f, 10.f);
    EXPECT_TRUE(inside(wide, ZtVector3(9.f, 0.f, -5.f)));
    EXPECT_FALSE(inside(wide, ZtVector3(0.f, 5.1f, -5.f)));
}

TEST(ZtFrustumTest, TouchingBoxIsVisibleTouchingSphereIsNot) {
    const ZtFrustum f(kPi / 2.f, 1.f, 1.f, 10.f);
    // Behind the near plane at z = -1, touching it from outside.
    const ZtOBB touching = box(ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.5f, 0.5f, 1.f));
    EXPECT_TRUE(f.isVisibleOBB(&touching));
    const ZtOBB apart = box(ZtVector3(0.f, 0.f, 0.5f), ZtVector3(0.5f, 0.5f, 1.f));
    EXPECT_FALSE(f.isVisibleOBB(&apart));
    const ZtSphere s = sphere(ZtVector3(0.f, 0.f, 0.f), 1.f);
    EXPECT_FALSE(f.isVisibleSphere(&s));
    const ZtSphere s2 = sphere(ZtVector3(0.f, 0.f, 0.f), 1.01f);
    EXPECT_TRUE(f.isVisibleSphere(&s2));
}

TEST(ZtFrustumTest, NoFarPlaneVolumeIgnoresTheFarPlaneForBoxesOnly) {
    const ZtFrustum f(kPi / 2.f, 1.f, 2.f);
    EXPECT_EQ(f.noFarPlane, 1);
    EXPECT_EQ(f.plane[4].d, -2.f);
    EXPECT_EQ(f.plane[5].d, 2.f);
    const ZtOBB far = box(ZtVector3(0.f, 0.f, -50.f), ZtVector3(1.f, 1.f, 1.f));
    EXPECT_TRUE(f.isVisibleOBB(&far));
    // The sphere test always uses all six planes.
    const ZtSphere s = sphere(ZtVector3(0.f, 0.f, -50.f), 1.f);
    EXPECT_FALSE(f.isVisibleSphere(&s));
}

// The box test answers exactly "no plane has all eight corners outside".
TEST(ZtFrustumTest, BoxTestMatchesCornerReference) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    ZtFrustum f(1.1f, 1.3f, 0.5f, 20.f);
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(0.3f, -0.7f, 0.2f), ZtVector3(3.f, -1.f, 2.f));
    f.transform(&m);
    int visible = 0, hidden = 0;
    for (int i = 0; i < 2000; ++i) {
        ZtOBB b;
        b.coord.setEulerXYZ(ZtVector3(u(rng) * 3.f, u(rng) * 3.f, u(rng) * 3.f),
                            ZtVector3(u(rng) * 25.f, u(rng) * 25.f, u(rng) * 25.f));
        b.extent = ZtVector3(1.f + u(rng), 1.f + u(rng), 1.f + u(rng));
        bool anyPlaneAllOut = false;
        bool nearBoundary = false;
        for (const ZtPlane& p : f.plane) {
            bool allOut = true;
            for (int c = 0; c < 8; ++c) {
                const ZtVector3 local((c & 1 ? 1.f : -1.f) * b.extent.x, (c & 2 ? 1.f : -1.f) * b.extent.y,
                                      (c & 4 ? 1.f : -1.f) * b.extent.z);
                const ZtVector4 w = b.coord.transform(ZtVector4(local.x, local.y, local.z, 1.f));
                const f32 s = side(p, ZtVector3(w.x, w.y, w.z));
                if (std::fabs(s) < 1e-3f * p.getNormal().length()) nearBoundary = true;
                if (s >= 0.f) allOut = false;
            }
            anyPlaneAllOut |= allOut;
        }
        if (nearBoundary) continue;
        EXPECT_EQ(f.isVisibleOBB(&b), !anyPlaneAllOut) << i;
        (anyPlaneAllOut ? hidden : visible)++;
    }
    EXPECT_GT(visible, 50);
    EXPECT_GT(hidden, 50);
}

TEST(ZtFrustumTest, TransformCarriesInsidenessWithThePoints) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    const ZtFrustum local(1.f, 1.5f, 1.f, 15.f);
    ZtFrustum world = local;
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(1.f, 0.4f, -2.f), ZtVector3(10.f, 5.f, -3.f));
    // A non-uniform scale as well.
    for (int c = 0; c < 3; ++c) m.m[0][c] *= 2.f;
    world.transform(&m);
    int in = 0;
    for (int i = 0; i < 3000; ++i) {
        const ZtVector3 p(u(rng) * 10.f, u(rng) * 10.f, u(rng) * 10.f - 8.f);
        const ZtVector4 q = m.transform(ZtVector4(p.x, p.y, p.z, 1.f));
        bool boundary = false;
        for (const ZtPlane& pl : local.plane) boundary |= std::fabs(side(pl, p)) < 1e-3f;
        if (boundary) continue;
        const bool want = inside(local, p);
        in += want;
        EXPECT_EQ(inside(world, ZtVector3(q.x, q.y, q.z)), want) << i;
    }
    EXPECT_GT(in, 100);
}

TEST(ZtFrustumTest, SingularTransformAndNoFarPlaneTransform) {
    ZtFrustum f(1.f, 1.f, 1.f, 10.f);
    const ZtFrustum before = f;
    const ZtMatrix zero;
    f.transform(&zero);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_EQ(f.plane[i].getNormal(), before.plane[i].getNormal());
        EXPECT_EQ(f.plane[i].d, before.plane[i].d);
    }
    ZtFrustum g(1.f, 1.f, 3.f);
    ZtMatrix shift = ZtMatrix::identity();
    shift.setRow(3, ZtVector4(0.f, 0.f, 5.f, 1.f));
    g.transform(&shift);
    EXPECT_FLOAT_EQ(g.plane[4].d, -3.f + 5.f); // near plane moved to z = 2
    EXPECT_EQ(g.plane[5].d, 3.f);              // the far plane stays
}

TEST(ZtFrustumTest, CopiesPlanesAndTestsSpheresAgainstThem) {
    ZtPlane planes[6];
    // The unit cube |x|, |y|, |z| <= 1 as six inward planes.
    const ZtVector3 n[6] = {ZtVector3(1.f, 0.f, 0.f), ZtVector3(-1.f, 0.f, 0.f), ZtVector3(0.f, 1.f, 0.f),
                            ZtVector3(0.f, -1.f, 0.f), ZtVector3(0.f, 0.f, 1.f), ZtVector3(0.f, 0.f, -1.f)};
    for (int i = 0; i < 6; ++i) {
        planes[i].normal = n[i];
        planes[i].d = 1.f;
    }
    const ZtFrustum f(planes);
    EXPECT_EQ(f.noFarPlane, 0);
    std::mt19937 rng(3);
    std::uniform_real_distribution<f32> u(-3.f, 3.f);
    for (int i = 0; i < 500; ++i) {
        const ZtSphere s = sphere(ZtVector3(u(rng), u(rng), u(rng)), std::fabs(u(rng)) * 0.5f);
        // Outside when the centre lies r or more beyond one face plane.
        const bool want = std::fabs(s.pos.x) - 1.f < s.r && std::fabs(s.pos.y) - 1.f < s.r && std::fabs(s.pos.z) - 1.f < s.r;
        EXPECT_EQ(f.isVisibleSphere(&s), want) << i;
    }
}

} // namespace
