// The sphere, capsule, line-swept sphere, box, oriented box and segment
// shapes: bounds, support points, transforms, their properties and their
// stream layouts.

#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtVector3 v4(f32 x, f32 y, f32 z, f32 w) {
    ZtVector3 v(x, y, z);
    v.w = w;
    return v;
}

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_NEAR(got.w, want.w, tol);
}

ZtMatrix rows(const ZtVector4& r0, const ZtVector4& r1, const ZtVector4& r2, const ZtVector4& r3) {
    ZtMatrix m;
    m.setRow(0, r0);
    m.setRow(1, r1);
    m.setRow(2, r2);
    m.setRow(3, r3);
    return m;
}

// Local x -> world +y, local y -> world -x, centre (10, 0, 0), half sizes
// (2, 1, 1): the world box x 9..11, y -2..2, z -1..1.
ZtOBB rotatedBox() {
    ZtOBB b;
    b.coord = rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1});
    b.extent = v3(2, 1, 1);
    return b;
}

// World corner (sx, sy, sz in {-1, 1}) of an oriented box, in double.
struct D3 {
    double x, y, z;
};
D3 obbCorner(const ZtOBB& b, int sx, int sy, int sz) {
    const ZtMatrix& c = b.coord;
    const double e[3] = {sx * double(b.extent.x), sy * double(b.extent.y), sz * double(b.extent.z)};
    D3 p{c.m[3][0], c.m[3][1], c.m[3][2]};
    for (int i = 0; i < 3; ++i) {
        p.x += e[i] * c.m[i][0];
        p.y += e[i] * c.m[i][1];
        p.z += e[i] * c.m[i][2];
    }
    return p;
}

// ---- Bounds and centres ----

TEST(ZtGeomShapesTest, BoundsAndCentresOfHandWorkedShapes) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 2};
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{v3(0, 0, 0), v3(2, 4, -4), 1};
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = capsule.mCapsule;
    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-1, -2, -3), v3(3, 2, 1)};
    ZtGeomOBB obb;
    obb.mOBB = rotatedBox();
    ZtGeomLineSegment segment;
    segment.mLineSegment = ZtLineSegment{v3(1, 1, 1), v3(3, -1, 5)};

    struct Case {
        const char* what;
        const ZtGeomConvex* shape;
        ZtVector3 lo, hi;    // getAABB
        ZtVector3 centre;    // getBoundingSphere centre
        f32 radius;          // getBoundingSphere radius
        ZtVector3 getCenter; // all four words
    };
    const Case cases[] = {
        {"sphere", &sphere, v3(-1, 0, 1), v3(3, 4, 5), v3(1, 2, 3), 2, v4(1, 2, 3, 2)},
        {"capsule", &capsule, v3(-1, -1, -5), v3(3, 5, 1), v3(1, 2, -2), 4, v3(1, 2, -2)},
        {"line-swept sphere", &swept, v3(-1, -1, -5), v3(3, 5, 1), v3(1, 2, -2), 4, v3(1, 2, -2)},
        {"box", &box, v3(-1, -2, -3), v3(3, 2, 1), v3(1, 0, -1), std::sqrt(12.f), v3(1, 0, -1)},
        {"oriented box", &obb, v3(9, -2, -1), v3(11, 2, 1), v3(10, 0, 0), std::sqrt(6.f), v4(10, 0, 0, 1)},
        {"segment", &segment, v3(1, -1, 1), v3(3, 1, 5), v3(2, 0, 3), std::sqrt(24.f) / 2, v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtAABB b;
        EXPECT_EQ(c.shape->getAABB(&b), &b);
        expectVec(b.minpos, c.lo);
        expectVec(b.maxpos, c.hi);
        ZtSphere s;
        EXPECT_EQ(c.shape->getBoundingSphere(&s), &s);
        expectVec(s.center(), c.centre);
        EXPECT_NEAR(s.r, c.radius, 1e-5f);
        ZtVector3 centre(9, 9, 9);
        centre.w = 9;
        EXPECT_EQ(c.shape->getCenter(&centre), &centre);
        expectVec(centre, c.getCenter);
    }
}

TEST(ZtGeomShapesTest, OrientedBoxBoundsHoldEveryCorner) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<f32> u(-2.f, 2.f);
    auto unit = [&] {
        for (;;) {
            ZtVector3 d = v3(u(rng), u(rng), u(rng));
            if (d.dot(d) > 0.1f) {
                d.normalize();
                return d;
            }
        }
    };
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        ZtGeomOBB obb;
        if (i % 2 == 0) {
            // Any frame, skewed included: the box bounds stay tight.
            obb.mOBB.coord = rows({u(rng), u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng), u(rng)},
                                  {u(rng), u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng), 1});
        } else {
            // Orthogonal axes of different lengths.
            const ZtVector3 ax = unit();
            ZtVector3 ay = ax.cross(unit());
            ay.normalize();
            const ZtVector3 az = ax.cross(ay);
            const f32 sx = 0.5f + std::fabs(u(rng)), sy = 0.5f + std::fabs(u(rng)), sz = 0.5f + std::fabs(u(rng));
            obb.mOBB.coord = rows({ax.x * sx, ax.y * sx, ax.z * sx, 0}, {ay.x * sy, ay.y * sy, ay.z * sy, 0},
                                  {az.x * sz, az.y * sz, az.z * sz, 0}, {u(rng), u(rng), u(rng), 1});
        }
        obb.mOBB.extent = v3(std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng)));
        ZtAABB b;
        obb.getAABB(&b);
        ZtSphere s;
        obb.getBoundingSphere(&s);
        // Tight box: each face is reached by some corner.
        double lo[3] = {1e30, 1e30, 1e30}, hi[3] = {-1e30, -1e30, -1e30};
        for (int k = 0; k < 8; ++k) {
            const D3 p = obbCorner(obb.mOBB, (k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
            const double q[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::fmin(lo[a], q[a]);
                hi[a] = std::fmax(hi[a], q[a]);
            }
            if (i % 2 == 1) {
                const double dx = p.x - s.pos.x, dy = p.y - s.pos.y, dz = p.z - s.pos.z;
                EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), s.r + 1e-4);
            }
        }
        EXPECT_NEAR(b.minpos.x, lo[0], 1e-4);
        EXPECT_NEAR(b.minpos.y, lo[1], 1e-4);
        EXPECT_NEAR(b.minpos.z, lo[2], 1e-4);
        EXPECT_NEAR(b.maxpos.x, hi[0], 1e-4);
        EXPECT_NEAR(b.maxpos.y, hi[1], 1e-4);
        EXPECT_NEAR(b.maxpos.z, hi[2], 1e-4);
    }
}

TEST(ZtGeomShapesTest, OrientedBoxBoundingRadiusTakesTheLongestAxisOverAllFourWords) {
    ZtGeomOBB obb;
    obb.mOBB.coord = rows({1, 0, 0, 0}, {0, 1, 0, 2}, {0, 0, 1, 0}, {0, 0, 0, 1});
    obb.mOBB.extent = v3(3, 0, 4);
    ZtSphere s;
    obb.getBoundingSphere(&s);
    EXPECT_FLOAT_EQ(s.r, 5.f * std::sqrt(5.f));
}

// ---- Support points ----

TEST(ZtGeomShapesTest, SupportPointsOfHandWorkedShapes) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 2};
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{v3(0, 0, 0), v3(0, 2, 0), 0.5f};
    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-1, -2, -3), v3(1, 2, 3)};
    ZtGeomAABB marked; // distinct fourth words
    marked.mAABB = ZtAABB{v4(-1, -1, -1, 3), v4(1, 1, 1, 4)};
    ZtGeomOBB moved; // identity axes, centre (5, 6, 7)
    moved.mOBB.coord = rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1});
    moved.mOBB.extent = v3(1, 2, 3);
    ZtGeomOBB singular; // rows 0 and 1 equal: no inverse
    singular.mOBB.coord = rows({1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1});
    singular.mOBB.extent = v3(3, 1, 2);
    ZtGeomOBB rotated;
    rotated.mOBB = rotatedBox();
    ZtGeomLineSegment segment;
    segment.mLineSegment = ZtLineSegment{v3(0, 0, 0), v4(0, 2, 0, 5)};

    struct Case {
        const char* what;
        const ZtGeomConvex* shape;
        ZtVector3 dir, support;
    };
    const Case cases[] = {
        {"sphere, unit direction", &sphere, v3(0, 1, 0), v4(1, 4, 3, 2)},
        {"sphere, direction not normalised", &sphere, v3(0, 2, 0), v4(1, 6, 3, 2)},
        {"capsule, tie takes p1", &capsule, v3(1, 0, 0), v3(0.5f, 2, 0)},
        {"capsule, p0 ahead", &capsule, v3(0, -1, 0), v3(0, -0.5f, 0)},
        {"box, zero component takes minpos", &box, v3(1, 0, -1), v3(1, -2, -3)},
        {"box, all positive", &box, v3(1, 1, 1), v3(1, 2, 3)},
        {"box, fourth word from minpos", &marked, v3(1, 1, 1), v4(1, 1, 1, 3)},
        {"oriented box, zero direction", &moved, v3(0, 0, 0), v3(6, 8, 10)},
        {"oriented box, zero components take -extent", &moved, v3(0, 1, 0), v3(4, 8, 4)},
        {"oriented box, rotated frame", &rotated, v3(1, 1, 1), v3(11, 2, 1)},
        {"oriented box, singular frame", &singular, v3(1, -1, 1), v3(2, 0, 2)},
        {"segment, tie takes p1 with its fourth word", &segment, v3(1, 0, 1), v4(0, 2, 0, 5)},
        {"segment, p0 ahead", &segment, v3(0, -1, 0), v3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtVector3 out(9, 9, 9);
        out.w = 9;
        EXPECT_EQ(c.shape->getSupport(&out, &c.dir), &out);
        expectVec(out, c.support);
    }
}

TEST(ZtGeomShapesTest, SupportPointsAreFarthestAmongSampledPoints) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-3.f, 3.f);
    auto unit = [&] {
        for (;;) {
            ZtVector3 d = v3(u(rng), u(rng), u(rng));
            if (d.dot(d) > 0.1f) {
                d.normalize();
                return d;
            }
        }
    };
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const ZtVector3 dir = unit();
        // Capsule: every point of the end spheres lies no farther along dir.
        ZtGeomCapsule capsule;
        capsule.mCapsule = ZtCapsule{v3(u(rng), u(rng), u(rng)), v3(u(rng), u(rng), u(rng)), std::fabs(u(rng))};
        ZtVector3 s;
        capsule.getSupport(&s, &dir);
        for (int k = 0; k < 50; ++k) {
            const ZtVector3 end = (k & 1) ? capsule.mCapsule.p1 : capsule.mCapsule.p0;
            const ZtVector3 p = end + unit() * capsule.mCapsule.r;
            EXPECT_LE(p.dot(dir), s.dot(dir) + 1e-4f);
        }
        // Boxes: the support point is the corner farthest along dir.
        ZtGeomOBB obb;
        const ZtVector3 ax = unit();
        ZtVector3 ay = ax.cross(unit());
        ay.normalize();
        const ZtVector3 az = ax.cross(ay);
        obb.mOBB.coord = rows({ax.x, ax.y, ax.z, 0}, {ay.x, ay.y, ay.z, 0}, {az.x, az.y, az.z, 0},
                              {u(rng), u(rng), u(rng), 1});
        obb.mOBB.extent = v3(std::fabs(u(rng)), std::fabs(u(rng)), std::fabs(u(rng)));
        obb.getSupport(&s, &dir);
        double best = -1e30;
        for (int k = 0; k < 8; ++k) {
            const D3 p = obbCorner(obb.mOBB, (k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
            best = std::fmax(best, p.x * dir.x + p.y * dir.y + p.z * dir.z);
        }
        EXPECT_NEAR(s.dot(dir), best, 1e-4);
        EXPECT_EQ(s.w, 0.f);
    }
}

// ---- Transform, copy, scale and translate ----

TEST(ZtGeomShapesTest, TransformCarriesPointsAndScalesRadii) {
    // Quarter turn about z, scaled by 2, moved by (1, 2, 3).
    const ZtMatrix m = rows({0, 2, 0, 0}, {-2, 0, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1});
    ZtGeomSphere src;
    src.mSphere = ZtSphere{{1, 0, 0}, 1.5f};
    ZtGeomSphere dst;
    EXPECT_EQ(dst.transform(&src, &m), &m);
    expectVec(dst.mSphere.center(), v3(1, 4, 3));
    EXPECT_FLOAT_EQ(dst.mSphere.r, 3.f);

    ZtGeomCapsule cap;
    cap.mCapsule = ZtCapsule{v3(1, 0, 0), v3(0, 1, 1), 0.5f};
    ZtGeomCapsule capOut;
    EXPECT_EQ(capOut.transform(&cap, &m), &m);
    expectVec(capOut.mCapsule.p0, v3(1, 4, 3));
    expectVec(capOut.mCapsule.p1, v3(-1, 2, 5));
    EXPECT_FLOAT_EQ(capOut.mCapsule.r, 1.f);

    ZtGeomLineSegment seg;
    seg.mLineSegment = ZtLineSegment{v3(1, 0, 0), v3(0, 1, 1)};
    ZtGeomLineSegment segOut;
    EXPECT_EQ(segOut.transform(&seg, &m), &m);
    expectVec(segOut.mLineSegment.p0, v3(1, 4, 3));
    expectVec(segOut.mLineSegment.p1, v3(-1, 2, 5));

    // A stretched frame scales the radius by its longest row, measured over
    // all four words of each row.
    const ZtMatrix stretch = rows({1, 0, 0, 0}, {0, 1, 0, 2}, {0, 0, 1, 0}, {0, 0, 0, 1});
    dst.transform(&src, &stretch);
    EXPECT_FLOAT_EQ(dst.mSphere.r, 1.5f * std::sqrt(5.f));
    capOut.transform(&cap, &stretch);
    EXPECT_FLOAT_EQ(capOut.mCapsule.r, 0.5f * std::sqrt(5.f));

    // In place: the source may be the shape itself.
    dst.mSphere = ZtSphere{{1, 0, 0}, 1};
    dst.transform(&dst, &m);
    expectVec(dst.mSphere.center(), v3(1, 4, 3));
    EXPECT_FLOAT_EQ(dst.mSphere.r, 2.f);
}

TEST(ZtGeomShapesTest, OrientedBoxTransformKeepsTheCornersOfTheCarriedBox) {
    // Axes scaled by (2, 3, 4), turned a quarter about z, moved by (5, 5, 5).
    const ZtMatrix m = rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {5, 5, 5, 1});
    ZtGeomOBB src;
    src.mOBB.coord = ZtMatrix::identity();
    src.mOBB.extent = v3(1, 2, 3);
    ZtGeomOBB dst;
    EXPECT_EQ(dst.transform(&src, &m), &m);
    expectVec(dst.mOBB.extent, v3(2, 6, 12));
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        const int sx = (k & 1) ? 1 : -1, sy = (k & 2) ? 1 : -1, sz = (k & 4) ? 1 : -1;
        const D3 p = obbCorner(src.mOBB, sx, sy, sz);
        const ZtVector3 carried = ZtGeomMath::transformPoint(m, v3(f32(p.x), f32(p.y), f32(p.z)));
        const D3 q = obbCorner(dst.mOBB, sx, sy, sz);
        EXPECT_NEAR(q.x, carried.x, 1e-4);
        EXPECT_NEAR(q.y, carried.y, 1e-4);
        EXPECT_NEAR(q.z, carried.z, 1e-4);
    }
}

TEST(ZtGeomShapesTest, OrientedBoxTransformMovesAnOffsetCentreByTheUnitAxes) {
    // The box frame is multiplied by m with its axes made unit length: the
    // extents take m's scale, the offset of the centre does not.
    const ZtMatrix m = rows({0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {5, 5, 5, 1});
    ZtGeomOBB src;
    src.mOBB.coord = rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 1});
    src.mOBB.extent = v3(1, 2, 3);
    ZtGeomOBB dst;
    dst.transform(&src, &m);
    EXPECT_EQ(dst.mOBB.coord, rows({0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 5, 1}));
    expectVec(dst.mOBB.extent, v3(2, 6, 12));
}

TEST(ZtGeomShapesTest, OrientedBoxTransformByACollapsedAxisStaysFinite) {
    const ZtMatrix flat = rows({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1});
    ZtGeomOBB src;
    src.mOBB = rotatedBox();
    ZtGeomOBB dst;
    dst.transform(&src, &flat);
    EXPECT_EQ(dst.mOBB.extent.z, 0.f);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_TRUE(std::isfinite(dst.mOBB.coord.m[r][c])) << r << c;
}

TEST(ZtGeomShapesTest, TransformAndCopyFromAnotherClassChangeNothing) {
    const ZtMatrix m = ZtMatrix::identity();
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 4};
    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-9, -9, -9), v3(9, 9, 9)};
    ZtGeomOBB obb;
    obb.mOBB = rotatedBox();
    ZtGeomCapsule cap;
    cap.mCapsule = ZtCapsule{v3(1, 1, 1), v3(2, 2, 2), 3};
    ZtGeomLineSegment seg;
    seg.mLineSegment = ZtLineSegment{v3(4, 4, 4), v3(5, 5, 5)};

    EXPECT_EQ(obb.transform(&sphere, &m), &m);
    EXPECT_EQ(obb.mOBB.coord, rotatedBox().coord);
    EXPECT_EQ(sphere.transform(&box, &m), &m);
    EXPECT_EQ(sphere.mSphere.r, 4.f);
    EXPECT_EQ(cap.transform(&seg, &m), &m);
    EXPECT_EQ(cap.mCapsule.r, 3.f);
    EXPECT_EQ(seg.transform(&cap, &m), &m);
    EXPECT_EQ(seg.mLineSegment.p0, v3(4, 4, 4));
    EXPECT_EQ(obb.copy(&box), &box);
    EXPECT_EQ(obb.mOBB.extent, rotatedBox().extent);
    EXPECT_EQ(box.copy(&obb), &obb);
    EXPECT_EQ(box.mAABB.minpos, v3(-9, -9, -9));
    EXPECT_EQ(sphere.copy(nullptr), nullptr);
    EXPECT_EQ(sphere.mSphere.r, 4.f);
}

TEST(ZtGeomShapesTest, CopyTakesTheRecordWithZeroFourthWords) {
    ZtGeomSphere sphere, sphereOut;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 4};
    EXPECT_EQ(sphereOut.copy(&sphere), &sphere);
    EXPECT_EQ(sphereOut.mSphere.center(), v3(1, 2, 3));
    EXPECT_EQ(sphereOut.mSphere.r, 4.f);

    ZtGeomCapsule cap, capOut;
    cap.mCapsule = ZtCapsule{v4(1, 2, 3, 7), v4(4, 5, 6, 7), 2};
    capOut.copy(&cap);
    EXPECT_EQ(capOut.mCapsule.p0, v3(1, 2, 3));
    EXPECT_EQ(capOut.mCapsule.p1, v3(4, 5, 6));
    EXPECT_EQ(capOut.mCapsule.r, 2.f);
    // A line-swept sphere is a capsule for copying.
    ZtGeomLineSweptSphere swept;
    swept.copy(&cap);
    EXPECT_EQ(swept.mCapsule.p1, v3(4, 5, 6));

    ZtGeomAABB box, boxOut;
    box.mAABB = ZtAABB{v4(-1, -2, -3, 7), v4(1, 2, 3, 7)};
    boxOut.copy(&box);
    EXPECT_EQ(boxOut.mAABB.minpos, v3(-1, -2, -3));
    EXPECT_EQ(boxOut.mAABB.maxpos, v3(1, 2, 3));

    ZtGeomOBB obb, obbOut;
    obb.mOBB = rotatedBox();
    obb.mOBB.extent.w = 7;
    obbOut.copy(&obb);
    EXPECT_EQ(obbOut.mOBB.coord, obb.mOBB.coord);
    EXPECT_EQ(obbOut.mOBB.extent, v3(2, 1, 1));

    ZtGeomLineSegment seg, segOut;
    seg.mLineSegment = ZtLineSegment{v4(1, 1, 1, 7), v4(2, 2, 2, 7)};
    segOut.copy(&seg);
    EXPECT_EQ(segOut.mLineSegment.p0, v3(1, 1, 1));
    EXPECT_EQ(segOut.mLineSegment.p1, v3(2, 2, 2));
}

TEST(ZtGeomShapesTest, ScaleAndTranslate) {
    const ZtVector3 v(1, -1, 2);

    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 1};
    sphere.scale(2);
    EXPECT_EQ(sphere.mSphere.center(), v3(2, 4, 6)); // the centre moves away from the origin too
    EXPECT_EQ(sphere.mSphere.r, 2.f);
    EXPECT_EQ(sphere.translate(&v), &v);
    EXPECT_EQ(sphere.mSphere.center(), v3(3, 3, 8));
    EXPECT_EQ(sphere.mSphere.r, 2.f);

    ZtGeomCapsule cap;
    cap.mCapsule = ZtCapsule{v3(1, 0, 0), v3(0, 1, 0), 0.5f};
    cap.scale(2);
    EXPECT_EQ(cap.mCapsule.p0, v3(2, 0, 0));
    EXPECT_EQ(cap.mCapsule.p1, v3(0, 2, 0));
    EXPECT_EQ(cap.mCapsule.r, 1.f);
    EXPECT_EQ(cap.translate(&v), &v);
    EXPECT_EQ(cap.mCapsule.p0, v3(3, -1, 2));
    EXPECT_EQ(cap.mCapsule.p1, v3(1, 1, 2));

    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-1, -1, -1), v3(1, 1, 1)};
    box.scale(2); // boxes keep the default: nothing happens
    EXPECT_EQ(box.mAABB.maxpos, v3(1, 1, 1));
    EXPECT_EQ(box.translate(&v), &v);
    EXPECT_EQ(box.mAABB.minpos, v3(0, -2, 1));
    EXPECT_EQ(box.mAABB.maxpos, v3(2, 0, 3));

    ZtGeomOBB obb;
    obb.mOBB = rotatedBox();
    obb.scale(2);
    EXPECT_EQ(obb.mOBB.extent, v3(4, 2, 2));
    EXPECT_EQ(obb.mOBB.coord, rotatedBox().coord); // the centre stays
    EXPECT_EQ(obb.translate(&v), &v);
    EXPECT_EQ(obb.mOBB.coord.getRow(3), ZtVector4(11, -1, 2, 1));

    ZtGeomLineSegment seg;
    seg.mLineSegment = ZtLineSegment{v3(1, 0, 0), v3(0, 1, 0)};
    seg.scale(2); // segments keep the default: nothing happens
    EXPECT_EQ(seg.mLineSegment.p0, v3(1, 0, 0));
    EXPECT_EQ(seg.translate(&v), &v);
    EXPECT_EQ(seg.mLineSegment.p0, v3(2, -1, 2));
    EXPECT_EQ(seg.mLineSegment.p1, v3(1, 0, 2));
}

TEST(ZtGeomShapesTest, DegenerateShapes) {
    auto sphere = [](f32 r) {
        auto s = std::make_unique<ZtGeomSphere>();
        s->mSphere = ZtSphere{{1, 1, 1}, r};
        return s;
    };
    auto segment = [](ZtVector3 p0, ZtVector3 p1) {
        auto s = std::make_unique<ZtGeomLineSegment>();
        s->mLineSegment = ZtLineSegment{p0, p1};
        return s;
    };
    auto collapsedCapsule = std::make_unique<ZtGeomCapsule>();
    collapsedCapsule->mCapsule = ZtCapsule{v3(1, 1, 1), v3(1, 1, 1), 0};
    auto flatBox = std::make_unique<ZtGeomAABB>();
    flatBox->mAABB = ZtAABB{v3(0, 0, 0), v3(1, 0, 1)};
    auto flatObb = std::make_unique<ZtGeomOBB>();
    flatObb->mOBB.extent = v3(0, 0, 0);

    struct Case {
        const char* what;
        std::unique_ptr<ZtGeomConvex> shape;
        bool degenerate;
    };
    Case cases[] = {
        {"sphere of radius 0", sphere(0), true},
        {"sphere just below epsilon", sphere(1e-8f), true},
        {"sphere of radius epsilon", sphere(ZtCollision::EPSILON), false},
        {"sphere of radius 1", sphere(1), false},
        {"capsule collapsed to a point", std::move(collapsedCapsule), false},
        {"segment of length 0", segment(v3(2, 2, 2), v3(2, 2, 2)), true},
        {"segment of length 1e-4", segment(v3(0, 0, 0), v3(1e-4f, 0, 0)), true},
        {"segment of length 1", segment(v3(0, 0, 0), v3(1, 0, 0)), false},
        {"flat box", std::move(flatBox), false},
        {"empty oriented box", std::move(flatObb), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shape->isDegenerate(), c.degenerate) << c.what;
}

// ---- Properties ----

struct Entry {
    std::string name;
    u32 type;
};

std::vector<Entry> entriesOf(ZtPropertyList& list) {
    std::vector<Entry> out;
    for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) out.push_back({e->name, e->type});
    return out;
}

void expectEntries(const std::vector<Entry>& got, const std::vector<Entry>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, want[i].name) << i;
        EXPECT_EQ(got[i].type, want[i].type) << want[i].name;
    }
}

TEST(ZtGeomShapesTest, PropertiesAreRegisteredInOrderWithTheirTypeWords) {
    const Entry type{"mType", 0x20010006}, margin{"mMargin", 0x2000000C};
    const std::vector<Entry> capsuleEntries = {type,
                                               margin,
                                               {"mCapsule.p0", 0x20000014},
                                               {"mCapsule.p1", 0x20000014},
                                               {"mCapsule.r", 0x2000000C},
                                               {"mCapsule", 46}};
    struct Case {
        std::unique_ptr<ZtGeomConvex> shape;
        std::vector<Entry> entries;
    };
    Case cases[] = {
        {std::make_unique<ZtGeomSphere>(),
         {type, margin, {"mSphere.pos", 0x20000023}, {"mSphere.r", 0x2000000C}, {"mSphere", 45}}},
        {std::make_unique<ZtGeomCapsule>(), capsuleEntries},
        {std::make_unique<ZtGeomLineSweptSphere>(), capsuleEntries},
        {std::make_unique<ZtGeomAABB>(),
         {type, margin, {"mAABB.minpos", 0x20000014}, {"mAABB.maxpos", 0x20000014}, {"mAABB", 47}}},
        {std::make_unique<ZtGeomOBB>(),
         {type, margin, {"mOBB.extent", 0x20000014}, {"mOBB.coord", 0x20000013}, {"mOBB", 48}}},
        {std::make_unique<ZtGeomLineSegment>(),
         {type,
          margin,
          {"mLineSegment.p0", 0x20000014},
          {"mLineSegment.p1", 0x20000014},
          {"mLineSegment", 42}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.shape->getDTI()->getName());
        ZtPropertyList list;
        c.shape->registerProperties(&list);
        expectEntries(entriesOf(list), c.entries);
        for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) EXPECT_EQ(e->owner, c.shape.get());
    }
    // The line-swept sphere's second registration gives the same list.
    ZtGeomLineSweptSphere swept;
    ZtPropertyList again;
    swept.registerSweptProperties(&again);
    expectEntries(entriesOf(again), capsuleEntries);
}

TEST(ZtGeomShapesTest, SpherePropertiesReachTheRecord) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 4};
    ZtPropertyList list;
    sphere.registerProperties(&list);
    // The position is three words: setting it leaves the radius alone.
    const f32 pos[3] = {5, 6, 7};
    list.find("mSphere.pos")->setFloat3(pos);
    EXPECT_EQ(sphere.mSphere.center(), v3(5, 6, 7));
    EXPECT_EQ(sphere.mSphere.r, 4.f);
    list.find("mSphere.r")->setF32(9);
    EXPECT_EQ(sphere.mSphere.r, 9.f);
    alignas(16) f32 whole[4] = {};
    list.find("mSphere")->getSphere(whole);
    EXPECT_EQ(whole[0], 5.f);
    EXPECT_EQ(whole[3], 9.f);
    const f32 set[4] = {-1, -2, -3, 0.5f};
    list.find("mSphere")->setSphere(set);
    EXPECT_EQ(sphere.mSphere.center(), v3(-1, -2, -3));
    EXPECT_EQ(sphere.mSphere.r, 0.5f);
}

TEST(ZtGeomShapesTest, CompoundPropertiesReachTheRecords) {
    ZtGeomCapsule cap;
    ZtPropertyList capList;
    cap.registerProperties(&capList);
    const f32 capWords[9] = {1, 2, 3, 99, 4, 5, 6, 99, 0.75f};
    capList.find("mCapsule")->setCapsule(capWords);
    EXPECT_EQ(cap.mCapsule.p0, v3(1, 2, 3)); // fourth words stay 0
    EXPECT_EQ(cap.mCapsule.p1, v3(4, 5, 6));
    EXPECT_EQ(cap.mCapsule.r, 0.75f);
    const f32 p1[4] = {7, 8, 9, 99};
    capList.find("mCapsule.p1")->setVector3(p1);
    EXPECT_EQ(cap.mCapsule.p1, v3(7, 8, 9));
    EXPECT_EQ(capList.find("mCapsule.r")->getF32(), 0.75f);

    ZtGeomAABB box;
    ZtPropertyList boxList;
    box.registerProperties(&boxList);
    const f32 minpos[4] = {-1, -2, -3, 99};
    boxList.find("mAABB.minpos")->setVector3(minpos);
    EXPECT_EQ(box.mAABB.minpos, v3(-1, -2, -3));
    alignas(16) f32 boxWords[8] = {};
    boxList.find("mAABB")->getAabb(boxWords);
    EXPECT_EQ(boxWords[0], -1.f);
    EXPECT_EQ(boxWords[2], -3.f);

    ZtGeomOBB obb;
    ZtPropertyList obbList;
    obb.registerProperties(&obbList);
    const ZtOBB r = rotatedBox();
    obbList.find("mOBB.coord")->setMatrix44(&r.coord);
    EXPECT_EQ(obb.mOBB.coord, r.coord);
    const f32 extent[4] = {3, 4, 5, 99};
    obbList.find("mOBB.extent")->setVector3(extent);
    EXPECT_EQ(obb.mOBB.extent, v3(3, 4, 5));
    alignas(16) f32 obbWords[20] = {};
    obbList.find("mOBB")->getObb(obbWords);
    EXPECT_EQ(obbWords[12], 10.f); // centre x
    EXPECT_EQ(obbWords[16], 3.f);  // extent x
    EXPECT_EQ(obbWords[19], 0.f);

    ZtGeomLineSegment seg;
    ZtPropertyList segList;
    seg.registerProperties(&segList);
    const f32 segWords[8] = {1, 1, 1, 99, 2, 3, 4, 99};
    segList.find("mLineSegment")->setLineSegment(segWords);
    EXPECT_EQ(seg.mLineSegment.p0, v3(1, 1, 1));
    EXPECT_EQ(seg.mLineSegment.p1, v3(2, 3, 4));
    const f32 p0[4] = {9, 9, 9, 0};
    segList.find("mLineSegment.p0")->setVector3(p0);
    EXPECT_EQ(seg.mLineSegment.p0, v3(9, 9, 9));
}

// ---- Streams ----

// The 32-bit words `shape` saves, in order.
std::vector<u32> savedWords(const ZtGeometry& shape) {
    alignas(16) u8 bytes[512] = {};
    ZtMemoryStream stream(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtStreamWriter writer(stream, 64);
        shape.save(&writer);
    }
    const u32 size = stream.getPosition();
    std::vector<u32> words(size / 4);
    for (u32 i = 0; i < words.size(); ++i) {
        words[i] = u32(bytes[4 * i]) | u32(bytes[4 * i + 1]) << 8 | u32(bytes[4 * i + 2]) << 16 |
                   u32(bytes[4 * i + 3]) << 24;
    }
    EXPECT_EQ(size % 4, 0u);
    return words;
}

// Loads `shape` from the little-endian floats given.
void loadFloats(ZtGeometry& shape, const std::vector<f32>& floats) {
    std::vector<u8> bytes(floats.size() * 4 + 1);
    for (size_t i = 0; i < floats.size(); ++i) {
        const u32 w = std::bit_cast<u32>(floats[i]);
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = u8(w >> (8 * b));
    }
    ZtMemoryStream stream(bytes.data(), u32(floats.size() * 4), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(stream, 64);
    shape.load(&reader);
}

std::vector<u32> bitsOf(const std::vector<f32>& floats) {
    std::vector<u32> out;
    for (f32 f : floats) out.push_back(std::bit_cast<u32>(f));
    return out;
}

TEST(ZtGeomShapesTest, StreamOrderOfEachRecord) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 4};
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{v3(1, 2, 3), v3(4, 5, 6), 7};
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = capsule.mCapsule;
    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-1, -2, -3), v3(1, 2, 3)};
    ZtGeomOBB obb;
    obb.mOBB.coord = rows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
    obb.mOBB.extent = v3(-1, -2, -3);
    ZtGeomLineSegment seg;
    seg.mLineSegment = ZtLineSegment{v3(1, 2, 3), v3(4, 5, 6)};

    struct Case {
        const char* what;
        const ZtGeometry* shape;
        std::vector<f32> floats;
    };
    const Case cases[] = {
        {"sphere", &sphere, {1, 2, 3, 4}},
        {"capsule", &capsule, {1, 4, 2, 5, 3, 6, 0, 0, 7}},
        {"line-swept sphere", &swept, {1, 4, 2, 5, 3, 6, 0, 0, 7}},
        {"box", &box, {-1, 1, -2, 2, -3, 3, 0, 0}},
        {"oriented box", &obb, {1, 2, 3, 4, -1, 5, 6, 7, 8, -2, 9, 10, 11, 12, -3, 13, 14, 15, 16, 0}},
        {"segment", &seg, {1, 4, 2, 5, 3, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(savedWords(*c.shape), bitsOf(c.floats));
    }
}

TEST(ZtGeomShapesTest, LoadReadsTheSameOrderBack) {
    ZtGeomSphere sphere;
    loadFloats(sphere, {1, 2, 3, 4});
    EXPECT_EQ(sphere.mSphere.center(), v3(1, 2, 3));
    EXPECT_EQ(sphere.mSphere.r, 4.f);

    ZtGeomCapsule capsule;
    loadFloats(capsule, {1, 4, 2, 5, 3, 6, 0, 0, 7});
    EXPECT_EQ(capsule.mCapsule.p0, v3(1, 2, 3));
    EXPECT_EQ(capsule.mCapsule.p1, v3(4, 5, 6));
    EXPECT_EQ(capsule.mCapsule.r, 7.f);

    ZtGeomAABB box;
    loadFloats(box, {-1, 1, -2, 2, -3, 3, 0, 0});
    EXPECT_EQ(box.mAABB.minpos, v3(-1, -2, -3));
    EXPECT_EQ(box.mAABB.maxpos, v3(1, 2, 3));

    ZtGeomOBB obb;
    loadFloats(obb, {1, 2, 3, 4, -1, 5, 6, 7, 8, -2, 9, 10, 11, 12, -3, 13, 14, 15, 16, 0});
    EXPECT_EQ(obb.mOBB.coord, rows({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}));
    EXPECT_EQ(obb.mOBB.extent, v3(-1, -2, -3));

    ZtGeomLineSegment seg;
    loadFloats(seg, {1, 4, 2, 5, 3, 6, 0, 0});
    EXPECT_EQ(seg.mLineSegment.p0, v3(1, 2, 3));
    EXPECT_EQ(seg.mLineSegment.p1, v3(4, 5, 6));
}

TEST(ZtGeomShapesTest, SaveThenLoadRestoresEveryRecord) {
    std::mt19937 rng(8);
    std::uniform_real_distribution<f32> u(-100.f, 100.f);
    auto p = [&] { return v3(u(rng), u(rng), u(rng)); };
    auto roundTrip = [](const ZtGeometry& from, ZtGeometry& to) {
        std::vector<f32> floats;
        for (u32 w : savedWords(from)) floats.push_back(std::bit_cast<f32>(w));
        loadFloats(to, floats);
    };
    for (int i = 0; i < 20; ++i) {
        ZtGeomCapsule cap, cap2;
        cap.mCapsule = ZtCapsule{p(), p(), u(rng)};
        roundTrip(cap, cap2);
        EXPECT_EQ(cap2.mCapsule.p0, cap.mCapsule.p0);
        EXPECT_EQ(cap2.mCapsule.p1, cap.mCapsule.p1);
        EXPECT_EQ(cap2.mCapsule.r, cap.mCapsule.r);
        ZtGeomOBB obb, obb2;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) obb.mOBB.coord.m[r][c] = u(rng);
        obb.mOBB.extent = p();
        roundTrip(obb, obb2);
        EXPECT_EQ(obb2.mOBB.coord, obb.mOBB.coord);
        EXPECT_EQ(obb2.mOBB.extent, obb.mOBB.extent);
        ZtGeomSphere s, s2;
        s.mSphere = ZtSphere{{u(rng), u(rng), u(rng)}, u(rng)};
        roundTrip(s, s2);
        EXPECT_EQ(std::memcmp(&s.mSphere, &s2.mSphere, sizeof(ZtSphere)), 0);
    }
}

TEST(ZtGeomShapesTest, LoadPastTheEndOfTheStreamReadsZeros) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{9, 9, 9}, 9};
    loadFloats(sphere, {1, 2});
    EXPECT_EQ(sphere.mSphere.center(), v3(1, 2, 0));
    EXPECT_EQ(sphere.mSphere.r, 0.f);
    ZtGeomOBB obb;
    obb.mOBB = rotatedBox();
    loadFloats(obb, {});
    EXPECT_EQ(obb.mOBB.coord, ZtMatrix());
}

} // namespace
