// Camera set-up and visibility tests of the draw-command list: the camera
// block against hand-worked values, the frustum tests of spheres, boxes and
// oriented boxes against a brute-force clip-space test of points sampled on
// each volume, screen projection, and the camera coming back with a pop.

#include "framework/ZtMatrix.h"
#include "render/draw/cDraw.h"
#include "tests/RandomCases.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using drawtest::FrameMemory;
using drawtest::List;
using drawtest::ShaderTable;

struct Point {
    f32 x, y, z;
};

class cDrawCameraTest : public ::testing::Test {
protected:
    cDrawCameraTest() : mMemory(1 << 20, 1 << 16, 1 << 12), mTable(2048) { mList.begin(); }

    void setCamera(const ZtMatrix& view, const ZtMatrix& proj, s32 w = 1280, s32 h = 720) {
        mView = view;
        mProj = proj;
        const s32 viewport[4] = {0, 0, w, h};
        mList->setCamera(view, proj, viewport, 100.f);
    }

    // Which of the six clip half-spaces (0 x <= w, 1 -w <= x, 2 y <= w,
    // 3 -w <= y, 4 z >= 0, 5 z <= w) hold for a point: each is one world-space
    // plane, so this is independent of how the list builds its planes.
    u32 insideBits(const Point& p) const {
        const ZtMatrix vp = mView * mProj;
        const ZtVector4 c = vp.transform(ZtVector4{p.x, p.y, p.z, 1.f});
        const f32 e = 1e-4f * (std::fabs(c.w) + 1.f);
        u32 bits = 0;
        if (c.x <= c.w - e) bits |= 1;
        if (-c.w + e <= c.x) bits |= 2;
        if (c.y <= c.w - e) bits |= 4;
        if (-c.w + e <= c.y) bits |= 8;
        if (c.z >= e) bits |= 16;
        if (c.z <= c.w - e) bits |= 32;
        return bits;
    }
    u32 outsideBits(const Point& p) const {
        const ZtMatrix vp = mView * mProj;
        const ZtVector4 c = vp.transform(ZtVector4{p.x, p.y, p.z, 1.f});
        const f32 e = 1e-4f * (std::fabs(c.w) + 1.f);
        u32 bits = 0;
        if (c.x > c.w + e) bits |= 1;
        if (-c.w - e > c.x) bits |= 2;
        if (c.y > c.w + e) bits |= 4;
        if (-c.w - e > c.y) bits |= 8;
        if (c.z < -e) bits |= 16;
        if (c.z > c.w + e) bits |= 32;
        return bits;
    }

    // Checks a test result against the samples of the volume: `inner` lie on
    // (or just inside) its surface, `outer` on a slightly grown copy.
    void checkAgainstSamples(s32 result, const std::vector<Point>& inner, const std::vector<Point>& outer,
                             const char* what, u32 index) {
        u32 allInside = 0x3F, allOutside = 0x3F;
        bool visible = false;
        for (const Point& p : outer) {
            allInside &= insideBits(p);
            allOutside &= outsideBits(p);
        }
        u32 someOutside = 0;
        for (const Point& p : inner) {
            if (insideBits(p) == 0x3F) visible = true;
            someOutside |= outsideBits(p);
        }
        if (visible) {
            ASSERT_NE(result, -1) << what << " " << index << " has a point inside the frustum";
        }
        if (allOutside != 0) {
            ASSERT_EQ(result, -1) << what << " " << index << " lies beyond a plane";
        }
        if (result == -1) return;
        ASSERT_EQ(u32(result) & allInside, allInside) << what << " " << index << " inside planes missed";
        ASSERT_EQ(u32(result) & someOutside, 0u) << what << " " << index << " crosses a plane marked inside";
    }

    FrameMemory mMemory;
    ShaderTable mTable;
    List mList;
    ZtMatrix mView, mProj;
};

ZtMatrix lookAt(Point eye, Point target) {
    ZtMatrix m;
    m.lookAtRH(ZtVector3{eye.x, eye.y, eye.z}, ZtVector3{target.x, target.y, target.z}, ZtVector3{0.f, 1.f, 0.f});
    return m;
}

TEST_F(cDrawCameraTest, CameraBlockHoldsTheDerivedValues) {
    ZtMatrix proj;
    proj.perspectiveFovRH(2.f, 4096.f, 1.f, 16.f / 9.f);
    setCamera(lookAt({10, 20, 30}, {10, 20, 0}), proj);
    const f32* c = mList->getCamera();
    EXPECT_NEAR(c[16], 10.f, 1e-3f);
    EXPECT_NEAR(c[17], 20.f, 1e-3f);
    EXPECT_NEAR(c[18], 30.f, 1e-3f);
    EXPECT_NEAR(mList->getCameraNear(), 2.f, 1e-4f);
    // Looking down -z: the direction is row 2 of the camera world, negated.
    EXPECT_NEAR(c[20], 0.f, 1e-5f);
    EXPECT_NEAR(c[22], -1.f, 1e-5f);
    EXPECT_FLOAT_EQ(mList->getCameraExtra(), 100.f);
    EXPECT_NEAR(c[24], 12.f, 1e-2f); // log2(4096)
    EXPECT_NEAR(c[25], 1.f / 12.f, 1e-3f);
    EXPECT_EQ(mList->getCameraPos(), c + 16);
    // The view, world and their product are inverses of each other.
    const f32* view = mList->getViewMatrix();
    const f32* world = mList->getInverseViewMatrix();
    for (u32 r = 0; r < 4; ++r)
        for (u32 k = 0; k < 4; ++k) {
            f32 sum = 0.f;
            for (u32 i = 0; i < 4; ++i) sum += view[r * 4 + i] * world[i * 4 + k];
            EXPECT_NEAR(sum, r == k ? 1.f : 0.f, 1e-4f) << r << k;
        }
    EXPECT_FLOAT_EQ(mList->getState().mCameraPos[2], c[18]);
    EXPECT_NE(mList->getState().mRenderStateWord & 0x100, 0u);
}

TEST_F(cDrawCameraTest, SingularProjectionGivesTheIdentityInverse) {
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 100.f, 1.f, 1.f);
    proj.m[3][3] = 0.f;
    proj.m[2][3] = 0.f; // the w column is all zero
    setCamera(ZtMatrix::identity(), proj);
    const f32* inv = mList->getInvProjMatrix();
    for (u32 i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(inv[i], (i % 5) == 0 ? 1.f : 0.f) << i;
}

TEST_F(cDrawCameraTest, FrustumTestsAgreeWithSampledPoints) {
    std::mt19937 rng(25);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    auto rnd = [&](f32 scale) { return u(rng) * scale; };
    const int cameras = randomCases(12);
    for (int cam = 0; cam < cameras; ++cam) {
        ZtMatrix proj;
        const bool leftHanded = cam % 3 == 2;
        if (leftHanded) proj.perspectiveFovLH(1.f + rnd(0.5f), 200.f, 0.6f + 0.5f * std::fabs(rnd(1.f)), 1.5f);
        else proj.perspectiveFovRH(1.f + rnd(0.5f), 200.f, 0.6f + 0.5f * std::fabs(rnd(1.f)), 1.5f);
        setCamera(lookAt({rnd(50), rnd(50), rnd(50)}, {rnd(50), rnd(50), rnd(50)}), proj);
        EXPECT_EQ((mList->getState().mRenderStateWord & 0x100) != 0, !leftHanded);

        const int volumes = randomCases(300);
        for (int n = 0; n < volumes; ++n) {
            const Point c{rnd(150), rnd(150), rnd(150)};
            const s32 parent = (n % 4 == 0) ? s32(rng() & 0x3F) : 0;
            // Sphere: Fibonacci points on the surface.
            {
                const f32 r = 1.f + std::fabs(rnd(40));
                std::vector<Point> inner, outer;
                for (u32 i = 0; i < 160; ++i) {
                    const f32 y = 1.f - 2.f * (f32(i) + 0.5f) / 160.f, rr = std::sqrt(1.f - y * y);
                    const f32 a = 2.39996323f * f32(i);
                    const Point d{std::cos(a) * rr, y, std::sin(a) * rr};
                    inner.push_back({c.x + d.x * r * 0.99f, c.y + d.y * r * 0.99f, c.z + d.z * r * 0.99f});
                    outer.push_back({c.x + d.x * r * 1.01f, c.y + d.y * r * 1.01f, c.z + d.z * r * 1.01f});
                }
                const f32 sphere[4] = {c.x, c.y, c.z, r};
                const s32 result = mList->isVisibleSphere(sphere);
                checkAgainstSamples(result, inner, outer, "sphere", n);
                const s32 masked = mList->isVisibleSphere(sphere, parent);
                if (result != -1) ASSERT_EQ(masked, parent == 0x3F ? 0x3F : (result | parent)) << n;
            }
            // Oriented box (an axis-aligned one when the rotation is skipped):
            // its 8 corners and a grid on each face.
            for (u32 oriented = 0; oriented < 2; ++oriented) {
                const f32 e[3] = {0.5f + std::fabs(rnd(30)), 0.5f + std::fabs(rnd(30)), 0.5f + std::fabs(rnd(30))};
                ZtMatrix rot = ZtMatrix::identity();
                if (oriented != 0) rot.setEulerXYZ(ZtVector3{rnd(3), rnd(3), rnd(3)}, ZtVector3{0, 0, 0});
                auto at = [&](f32 a, f32 b, f32 g, f32 s) {
                    Point p = c;
                    const f32 k[3] = {a * e[0] * s, b * e[1] * s, g * e[2] * s};
                    for (u32 ax = 0; ax < 3; ++ax) {
                        p.x += rot.m[ax][0] * k[ax];
                        p.y += rot.m[ax][1] * k[ax];
                        p.z += rot.m[ax][2] * k[ax];
                    }
                    return p;
                };
                std::vector<Point> inner, outer;
                for (s32 face = 0; face < 6; ++face)
                    for (u32 i = 0; i <= 4; ++i)
                        for (u32 j = 0; j <= 4; ++j) {
                            const f32 s = f32(i) / 2.f - 1.f, t = f32(j) / 2.f - 1.f, f = face % 2 ? 1.f : -1.f;
                            f32 v[3];
                            v[face / 2] = f;
                            v[(face / 2 + 1) % 3] = s;
                            v[(face / 2 + 2) % 3] = t;
                            inner.push_back(at(v[0], v[1], v[2], 0.99f));
                            outer.push_back(at(v[0], v[1], v[2], 1.01f));
                        }
                s32 result, masked;
                if (oriented != 0) {
                    f32 box[19];
                    for (u32 r = 0; r < 3; ++r)
                        for (u32 k = 0; k < 4; ++k) box[r * 4 + k] = rot.m[r][k];
                    box[12] = c.x;
                    box[13] = c.y;
                    box[14] = c.z;
                    box[15] = 1.f;
                    box[16] = e[0];
                    box[17] = e[1];
                    box[18] = e[2];
                    result = mList->isVisibleOBB(box);
                    masked = mList->isVisibleOBB(box, parent);
                } else {
                    const f32 box[7] = {c.x - e[0], c.y - e[1], c.z - e[2], 0.f, c.x + e[0], c.y + e[1], c.z + e[2]};
                    result = mList->isVisibleAABB(box);
                    masked = mList->isVisibleAABB(box, parent);
                }
                checkAgainstSamples(result, inner, outer, oriented ? "oriented box" : "box", n);
                if (result != -1) ASSERT_EQ(masked, parent == 0x3F ? 0x3F : (result | parent)) << n;
            }
        }
    }
}

TEST_F(cDrawCameraTest, PlaneBoundariesOfASphere) {
    // Orthographic 2 x 2 x 1 box looking down -z from the origin: the right
    // plane is x = 1.
    ZtMatrix proj;
    proj.orthoRH(2.f, 2.f, 0.f, 1.f);
    setCamera(ZtMatrix::identity(), proj);
    const f32* right = mList->getFrustumPlanes();
    EXPECT_NEAR(right[0], -1.f, 1e-6f);
    EXPECT_NEAR(right[3], 1.f, 1e-6f);
    const f32 touching[4] = {0.5f, 0.f, -0.5f, 0.25f};
    // dist 0.5 >= r: inside the right plane.
    EXPECT_NE(mList->isVisibleSphere(touching) & 1, 0);
    const f32 onPlane[4] = {1.f, 0.f, -0.5f, 0.25f};
    EXPECT_EQ(mList->isVisibleSphere(onPlane) & 1, 0); // crosses it
    const f32 justOutside[4] = {1.25f, 0.f, -0.5f, 0.25f};
    EXPECT_NE(mList->isVisibleSphere(justOutside), -1); // dist == -r is not outside
    const f32 beyond[4] = {1.3f, 0.f, -0.5f, 0.25f};
    EXPECT_EQ(mList->isVisibleSphere(beyond), -1);
    EXPECT_EQ(mList->isVisibleSphere(beyond, 0x3F), 0x3F); // nothing tested
    EXPECT_EQ(mList->isVisibleSphere(beyond, 0x01), 0x3F); // the right plane skipped
}

TEST_F(cDrawCameraTest, ProjectToScreen) {
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 100.f, 1.f, 1.f);
    setCamera(lookAt({0, 0, 10}, {0, 0, 0}), proj, 640, 480);
    f32 out[4];
    const f32 centre[3] = {0.f, 0.f, 0.f};
    mList->projectToScreen(out, centre);
    EXPECT_NEAR(out[0], 320.f, 1e-3f);
    EXPECT_NEAR(out[1], 240.f, 1e-3f);
    EXPECT_NEAR(out[3], 10.f, 1e-4f);
    EXPECT_GT(out[2], 0.f);
    EXPECT_LT(out[2], 1.f);
    const f32 behind[3] = {1.f, 0.f, 20.f};
    mList->projectToScreen(out, behind);
    EXPECT_FLOAT_EQ(out[3], 1.1920929e-7f);
}

TEST_F(cDrawCameraTest, PopBringsThePreviousCameraBack) {
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 100.f, 1.f, 1.f);
    setCamera(lookAt({0, 0, 10}, {0, 0, 0}), proj);
    const f32* camera = mList->getCamera();
    const f32* planes = mList->getFrustumPlanes();
    ASSERT_TRUE(mList->pushState(false));
    setCamera(lookAt({50, 0, 10}, {0, 0, 0}), proj);
    EXPECT_NE(mList->getCamera(), camera);
    EXPECT_NE(mList->getFrustumPlanes(), planes);
    ASSERT_TRUE(mList->popState(false));
    EXPECT_EQ(mList->getCamera(), camera);
    EXPECT_EQ(mList->getFrustumPlanes(), planes);
    EXPECT_NEAR(mList->getCameraPos()[2], 10.f, 1e-4f);
}

TEST_F(cDrawCameraTest, OcclusionAndOccluderSetGoThroughTheLink) {
    const f32 sphere[4] = {0, 0, 0, 1};
    EXPECT_FALSE(mList->isOccludedSphere(sphere));
    EXPECT_FALSE(mList->isOccludedAABB(sphere));
    ZtMatrix proj;
    proj.perspectiveFovRH(1.f, 100.f, 1.f, 1.f);
    mList->getState().mDrawOption |= 0x7F;
    setCamera(ZtMatrix::identity(), proj);
    EXPECT_EQ(mList->getState().mDrawOption & 0x7F, 0u);

    cDraw::OcclusionLink saved = cDraw::sOcclusionLink;
    cDraw::sOcclusionLink.getDrawMode = [] { return 1u; };
    cDraw::sOcclusionLink.selectSet = [](cDraw*) { return 5u; };
    cDraw::sOcclusionLink.isOccludedSphere = [](const cDraw*, const f32* s) { return s[3] < 2.f; };
    mList->getState().mDrawMask = 1;
    mList->getState().mSortWord = 11;
    setCamera(lookAt({1, 0, 0}, {0, 0, 0}), proj);
    EXPECT_EQ(mList->getState().mDrawOption & 0x7F, 5u);
    EXPECT_TRUE(mList->isOccludedSphere(sphere));
    // Pass 1 chooses no set.
    mList->getState().mSortWord = 1;
    setCamera(lookAt({2, 0, 0}, {0, 0, 0}), proj);
    EXPECT_EQ(mList->getState().mDrawOption & 0x7F, 0u);
    cDraw::sOcclusionLink = saved;
}

} // namespace
