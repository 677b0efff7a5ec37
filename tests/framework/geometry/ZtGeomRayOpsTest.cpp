// The ray, vertical ray and four-segment shapes against hand-worked cases:
// parallel planes, rays starting inside spheres, crossing rays at the
// distance limit, the vertical ray's side rule and the four-segment bounds.

#include "framework/geometry/ZtGeomLineSegment4.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <gtest/gtest.h>

#include <cmath>

using ZtCollision::Contact;

namespace {

ZtPlane plane(ZtVector3 n, f32 d) {
    ZtPlane p;
    p.normal = n;
    p.d = d;
    return p;
}

ZtGeomRay ray(ZtVector3 from, ZtVector3 dir) {
    ZtGeomRay r;
    r.mRay = {from, dir};
    return r;
}

} // namespace

TEST(GeomRayOpsTest, RayAgainstPlanesByTable) {
    struct Case {
        const char* what;
        ZtVector3 from, dir;
        ZtVector3 n;
        f32 d;
        bool isHit, contactHit;
        f32 t;
    };
    const f32 tilt = std::sqrt(1.f - 0.0005f * 0.0005f);
    const Case cases[] = {
        {"lying in the plane", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.f, false, false, 0.f},
        {"parallel above", {0, 2, 0}, {1, 0, 0}, {0, 1, 0}, 0.f, false, false, 0.f},
        {"down onto the floor", {0, 2, 0}, {0, -1, 0}, {0, 1, 0}, 0.f, true, true, 2.f},
        {"pointing away", {0, 2, 0}, {0, 1, 0}, {0, 1, 0}, 0.f, false, false, 0.f},
        {"from below through the back", {0, -3, 0}, {0, 1, 0}, {0, 1, 0}, -1.f, true, true, 4.f},
        // Between the two parallel limits: the test still crosses, the
        // contact query takes the ray as parallel.
        {"nearly parallel", {0, 1, 0}, {tilt, -0.0005f, 0}, {0, 1, 0}, 0.f, true, false, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtGeomRay r = ray(c.from, c.dir);
        const ZtPlane p = plane(c.n, c.d);
        EXPECT_EQ(r.testPlane(&p), c.isHit);
        Contact out;
        out.set(ZtVector3(7, 7, 7), ZtVector3(7, 7, 7), 7.f, 7.f, 7);
        EXPECT_EQ(r.contactPlane(&p, &out), c.contactHit);
        EXPECT_EQ(out.hit, c.contactHit ? 1 : 0);
        EXPECT_NEAR(out.t, c.t, 1e-4f);
        EXPECT_EQ(out.point, ZtVector3());
        EXPECT_EQ(out.distance, 0.f);
        EXPECT_EQ(r.contactPlane(&p, nullptr), c.contactHit);
    }
}

TEST(GeomRayOpsTest, RayFromInsideASpherePointingAwayHits) {
    const ZtGeomRay r = ray({0.5f, 0, 0}, {1, 0, 0});
    ZtSphere s;
    s.pos = ZtVector3(0, 0, 0);
    s.r = 1.f;
    EXPECT_TRUE(r.testSphere(&s));
    Contact out;
    EXPECT_TRUE(r.contactSphere(&s, &out));
    EXPECT_EQ(out.t, 0.f);
    const ZtGeomRay outside = ray({1.5f, 0, 0}, {1, 0, 0});
    EXPECT_FALSE(outside.testSphere(&s));
}

TEST(GeomRayOpsTest, CrossingRaysHitOnlyBelowTheDistanceLimit) {
    const ZtGeomRay a = ray({0, 0, 0}, {1, 0, 0});
    struct Case {
        f32 gap;
        bool hit;
    } const cases[] = {{0.f, true}, {2e-4f, true}, {4e-4f, false}, {1e-2f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap);
        // Gap squared against 2^-23 = 1.19e-7: 4e-8 hits, 1.6e-7 misses.
        const ZtRay b{ZtVector3(3, c.gap, -1), ZtVector3(0, 0, 1)};
        EXPECT_EQ(a.testRay(&b), c.hit);
        Contact out;
        EXPECT_EQ(a.contactRay(&b, &out), c.hit);
        EXPECT_NEAR(out.t, 3.f, 1e-4f);
    }
}

TEST(GeomRayOpsTest, PlaneXZAnswersOnlyTheSweep) {
    const ZtGeomRay r = ray({1, 5, 2}, {0, -1, 0});
    ZtPlaneXZ floor;
    floor.d = -1.f; // y = 1
    EXPECT_FALSE(r.testPlaneXZ(&floor));
    Contact out;
    EXPECT_FALSE(r.contactPlaneXZ(&floor, &out));
    ZtVector3 motion(0, 0, 0);
    ASSERT_TRUE(r.sweepPlaneXZ(&floor, &motion, &out));
    EXPECT_NEAR(out.t, 4.f, 1e-5f);
    EXPECT_NEAR(out.point.y, 1.f, 1e-5f);
    EXPECT_EQ(out.normal.y, -1.f); // against the side the ray starts on
    EXPECT_EQ(out.hit, 1);
    const ZtGeomRay level = ray({1, 5, 2}, {1, 0.0005f, 0});
    EXPECT_FALSE(level.sweepPlaneXZ(&floor, &motion, &out));
}

TEST(GeomRayOpsTest, PointDistanceClampsAtTheOrigin) {
    const ZtGeomRay r = ray({0, 0, 0}, {1, 0, 0});
    const ZtVector3 ahead(4, 0, 0), behind(-1e-3f, 0, 0), atOrigin(-1e-4f, 0, 0);
    Contact out;
    EXPECT_TRUE(r.contactPoint(&ahead, &out));
    EXPECT_NEAR(out.t, 4.f, 1e-5f);
    EXPECT_FALSE(r.testPoint(&behind)); // 1e-6 squared distance to the origin
    EXPECT_TRUE(r.testPoint(&atOrigin));
}

TEST(GeomRayOpsTest, VerticalRayAgainstBoxesAndPlanes) {
    ZtGeomRayY r;
    r.mRayY.from = ZtVector3(0, 1, 0);
    ZtAABB box;
    box.minpos = ZtVector3(-1, -3, -1);
    box.maxpos = ZtVector3(1, 1, 1);
    struct Case {
        f32 w;
        f32 y;
        bool hit;
    } const cases[] = {
        {0.f, 1.f, true},   // w 0 counts as upward: max.y reaches y
        {0.f, 1.5f, false}, // upward from above the box
        {-1.f, 1.5f, true}, // downward from above
        {-1.f, -4.f, false},
        {1.f, -4.f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " " << c.y);
        r.mRayY.dirY = c.w;
        r.mRayY.from.y = c.y;
        EXPECT_EQ(r.testAABB(&box), c.hit);
    }
    r.mRayY.from = ZtVector3(2, 5, 3);
    r.mRayY.dirY = -2.f;
    const ZtPlane p = plane({0, 1, 0}, -1.f);
    EXPECT_TRUE(r.testPlane(&p));
    Contact out;
    ZtVector3 motion(9, 9, 9);
    ASSERT_TRUE(r.sweepPlane(&p, &motion, &out));
    EXPECT_NEAR(out.t, 2.f, 1e-5f); // y = 5 - 2t = 1
    EXPECT_NEAR(out.point.y, 1.f, 1e-5f);
    EXPECT_EQ(out.point.x, 2.f);
    EXPECT_EQ(out.normal.y, -1.f);
    const ZtPlane wall = plane({1, 0, 0}, 0.f);
    EXPECT_FALSE(r.testPlane(&wall));
    EXPECT_FALSE(r.sweepPlane(&wall, &motion, &out));
}

TEST(GeomRayOpsTest, FourSegmentBounds) {
    ZtGeomLineSegment4 s;
    const f32 p0x[4] = {0, -2, 1, 0}, p0y[4] = {0, 1, 5, 0}, p0z[4] = {0, 0, 0, -1};
    const f32 p1x[4] = {3, 0, 0, 0}, p1y[4] = {0, 0, 0, -1}, p1z[4] = {0, 0, 4, 0};
    for (u32 i = 0; i < 4; ++i) {
        s.mLineSegment4.p0x[i] = p0x[i];
        s.mLineSegment4.p0y[i] = p0y[i];
        s.mLineSegment4.p0z[i] = p0z[i];
        s.mLineSegment4.p1x[i] = p1x[i];
        s.mLineSegment4.p1y[i] = p1y[i];
        s.mLineSegment4.p1z[i] = p1z[i];
    }
    ZtAABB box;
    s.getAABB(&box);
    EXPECT_EQ(box.minpos, ZtVector3(-2, -1, -1));
    EXPECT_EQ(box.maxpos, ZtVector3(3, 5, 4));
    ZtSphere sphere;
    s.getBoundingSphere(&sphere);
    EXPECT_EQ(sphere.center(), ZtVector3(0.5f, 2.f, 1.5f));
    EXPECT_NEAR(sphere.r, std::sqrt(2.5f * 2.5f + 3.f * 3.f + 2.5f * 2.5f), 1e-5f);

    ZtGeomLineSegment4 point;
    for (u32 i = 0; i < 4; ++i) {
        point.mLineSegment4.p0x[i] = point.mLineSegment4.p1x[i] = 7.f;
        point.mLineSegment4.p0y[i] = point.mLineSegment4.p1y[i] = -2.f;
        point.mLineSegment4.p0z[i] = point.mLineSegment4.p1z[i] = 1.f;
    }
    point.getBoundingSphere(&sphere);
    EXPECT_EQ(sphere.r, 0.f);
    EXPECT_EQ(sphere.center(), ZtVector3(7, -2, 1));
}
