#include "framework/geometry/ZtOBBSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace ZtCollision;

namespace {

ZtOBB makeBox(const ZtVector3 axes[3], const ZtVector3& centre, const ZtVector3& extent) {
    ZtOBB box;
    for (int r = 0; r < 3; ++r) {
        box.coord.m[r][0] = axes[r].x;
        box.coord.m[r][1] = axes[r].y;
        box.coord.m[r][2] = axes[r].z;
        box.coord.m[r][3] = 0.f;
    }
    box.coord.m[3][0] = centre.x;
    box.coord.m[3][1] = centre.y;
    box.coord.m[3][2] = centre.z;
    box.coord.m[3][3] = 1.f;
    box.extent = extent;
    return box;
}

ZtOBB unitFrameBox(const ZtVector3& extent) {
    const ZtVector3 axes[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    return makeBox(axes, {}, extent);
}

ZtPlane plane(const ZtVector3& n, f32 d) {
    ZtPlane p;
    p.normal = n;
    p.d = d;
    return p;
}

// Both end points of the segment, in either order.
bool sameSegment(const ZtLineSegment& s, const ZtVector3& a, const ZtVector3& b, f32 tol = 1e-5f) {
    auto near = [&](const ZtVector3& p, const ZtVector3& q) { return (p - q).length() < tol; };
    return (near(s.p0, a) && near(s.p1, b)) || (near(s.p0, b) && near(s.p1, a));
}

} // namespace

TEST(OBBSectionTest, HorizontalCutGivesTheFourSideFacesInOrder) {
    const ZtOBB box = unitFrameBox({1.f, 2.f, 3.f});
    const ZtPlane y0 = plane({0.f, 1.f, 0.f}, 0.f);
    ZtLineSegment out[6];
    ASSERT_EQ(sectionOBBPlane(&box, &y0, out), 4u);
    EXPECT_TRUE(sameSegment(out[0], {-1.f, 0.f, -3.f}, {1.f, 0.f, -3.f})); // -z
    EXPECT_TRUE(sameSegment(out[1], {-1.f, 0.f, 3.f}, {1.f, 0.f, 3.f}));   // +z
    EXPECT_TRUE(sameSegment(out[2], {-1.f, 0.f, -3.f}, {-1.f, 0.f, 3.f})); // -x
    EXPECT_TRUE(sameSegment(out[3], {1.f, 0.f, -3.f}, {1.f, 0.f, 3.f}));   // +x
}

TEST(OBBSectionTest, CutAcrossZGivesYAndXFaces) {
    const ZtOBB box = unitFrameBox({1.f, 2.f, 3.f});
    const ZtPlane z0 = plane({0.f, 0.f, 1.f}, 0.f);
    ZtLineSegment out[6];
    ASSERT_EQ(sectionOBBPlane(&box, &z0, out), 4u);
    EXPECT_TRUE(sameSegment(out[0], {-1.f, -2.f, 0.f}, {1.f, -2.f, 0.f})); // -y
    EXPECT_TRUE(sameSegment(out[1], {-1.f, 2.f, 0.f}, {1.f, 2.f, 0.f}));   // +y
    EXPECT_TRUE(sameSegment(out[2], {-1.f, -2.f, 0.f}, {-1.f, 2.f, 0.f})); // -x
    EXPECT_TRUE(sameSegment(out[3], {1.f, -2.f, 0.f}, {1.f, 2.f, 0.f}));   // +x
}

TEST(OBBSectionTest, PlaneMissingTheBoxGivesNothing) {
    const ZtOBB box = unitFrameBox({1.f, 2.f, 3.f});
    ZtLineSegment out[6];
    const ZtPlane above = plane({0.f, 1.f, 0.f}, -5.f);
    EXPECT_EQ(sectionOBBPlane(&box, &above, out), 0u);
    // A box of zero size has no edge to cross.
    const ZtOBB point = unitFrameBox({0.f, 0.f, 0.f});
    const ZtPlane through = plane({0.f, 1.f, 0.f}, 0.f);
    EXPECT_EQ(sectionOBBPlane(&point, &through, out), 0u);
}

TEST(OBBSectionTest, PlaneThroughACornerGivesZeroLengthSegments) {
    const ZtOBB box = unitFrameBox({1.f, 1.f, 1.f});
    // x + y + z = 3 touches only the corner (1, 1, 1).
    const f32 k = 1.f / std::sqrt(3.f);
    const ZtPlane corner = plane({k, k, k}, -std::sqrt(3.f));
    ZtLineSegment out[6];
    const u32 n = sectionOBBPlane(&box, &corner, out);
    EXPECT_LE(n, 3u);
    for (u32 i = 0; i < n; ++i) {
        EXPECT_NEAR(out[i].p0.x, 1.f, 1e-4f);
        EXPECT_NEAR(out[i].p0.y, 1.f, 1e-4f);
        EXPECT_NEAR((out[i].p1 - out[i].p0).length(), 0.f, 1e-4f);
    }
}

// Random boxes and planes, checked point by point: every end point lies on
// the plane and on its face, faces come in the fixed order, each face that
// the plane strictly separates is present, and its segment is the chord of
// that face.
TEST(OBBSectionTest, RandomCutsMatchFaceByFaceReference) {
    std::mt19937 rng(4120);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    std::normal_distribution<f32> g(0.f, 1.f);
    int crossings = 0;
    for (int trial = 0; trial < 300; ++trial) {
        ZtVector3 x(g(rng), g(rng), g(rng));
        x.normalize();
        ZtVector3 y = ZtVector3(g(rng), g(rng), g(rng)).cross(x);
        y.normalize();
        const ZtVector3 axes[3] = {x, y, x.cross(y)};
        const ZtVector3 extent(0.2f + std::fabs(u(rng)) * 2.f, 0.2f + std::fabs(u(rng)) * 2.f,
                               0.2f + std::fabs(u(rng)) * 2.f);
        const ZtVector3 centre(u(rng), u(rng), u(rng));
        const ZtOBB box = makeBox(axes, centre, extent);
        ZtVector3 n(g(rng), g(rng), g(rng));
        n.normalize();
        const ZtPlane p = plane(n, u(rng) * 2.f);

        ZtLineSegment out[6];
        const u32 count = sectionOBBPlane(&box, &p, out);
        ASSERT_LE(count, 6u);
        // Reference: faces in order -y, +y, -z, +z, -x, +x whose corners lie
        // strictly on both sides.
        const int faceAxis[6] = {1, 1, 2, 2, 0, 0};
        const f32 faceSign[6] = {-1.f, 1.f, -1.f, 1.f, -1.f, 1.f};
        const f32 e[3] = {extent.x, extent.y, extent.z};
        u32 next = 0;
        for (int f = 0; f < 6; ++f) {
            const int k = faceAxis[f];
            const int i = (k + 1) % 3, j = (k + 2) % 3;
            ZtVector3 c[4];
            f32 s[4];
            bool pos = false, neg = false;
            for (int q = 0; q < 4; ++q) {
                f32 l[3];
                l[k] = faceSign[f] * e[k];
                l[i] = (q == 0 || q == 3) ? -e[i] : e[i];
                l[j] = (q < 2) ? -e[j] : e[j];
                c[q] = centre + axes[0] * l[0] + axes[1] * l[1] + axes[2] * l[2];
                s[q] = n.dot(c[q]) + p.d;
                pos |= s[q] > 1e-4f;
                neg |= s[q] < -1e-4f;
            }
            if (!(pos && neg)) continue;
            ++crossings;
            ASSERT_LT(next, count) << trial << " face " << f;
            const ZtLineSegment& seg = out[next++];
            // Chord of the face: crossings of its four edges.
            ZtVector3 pts[2];
            int found = 0;
            for (int q = 0; q < 4 && found < 2; ++q) {
                const int q1 = (q + 1) % 4;
                if ((s[q] > 0.f) != (s[q1] > 0.f)) {
                    const f32 t = s[q] / (s[q] - s[q1]);
                    pts[found++] = c[q] + (c[q1] - c[q]) * t;
                }
            }
            ASSERT_EQ(found, 2);
            EXPECT_TRUE(sameSegment(seg, pts[0], pts[1], 1e-3f)) << trial << " face " << f;
            for (const ZtVector3& q : {seg.p0, seg.p1}) {
                EXPECT_NEAR(n.dot(q) + p.d, 0.f, 1e-4f);
                EXPECT_NEAR((q - centre).dot(axes[k]), faceSign[f] * e[k], 1e-4f);
            }
        }
        EXPECT_EQ(next, count) << trial;
    }
    EXPECT_GT(crossings, 300);
}
