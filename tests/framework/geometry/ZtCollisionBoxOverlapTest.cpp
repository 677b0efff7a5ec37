// Overlap tests of boxes: axis-aligned boxes against spheres, planes and
// capsules, and oriented boxes against every other kind through their own
// frame. Random rotated boxes are checked two ways: against the same query
// on the axis-aligned box with the other shape carried into the box frame
// (here by projection on the box axes, in double precision), and against a
// search for the distance between the shapes.

#include "framework/geometry/ZtCollisionBox.h"
#include "ZtBoxDistanceReference.h"
#include "ZtCollisionTestRecords.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

using ztref::toV;
using ztref::toZt;
using ztref::V;
using ztrec::sphere;
using ztrec::capsule;
using ztrec::plane;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
const ZtAABB kUnit = {v3(0, 0, 0), v3(1, 1, 1)};


// An oriented box from its three axes (rows), centre and extent.
ZtOBB obb(const ZtVector3& a0, const ZtVector3& a1, const ZtVector3& a2, const ZtVector3& centre,
          const ZtVector3& extent) {
    ZtOBB b;
    b.coord.setRow(0, ZtVector4(a0.x, a0.y, a0.z, 0));
    b.coord.setRow(1, ZtVector4(a1.x, a1.y, a1.z, 0));
    b.coord.setRow(2, ZtVector4(a2.x, a2.y, a2.z, 0));
    b.coord.setRow(3, ZtVector4(centre.x, centre.y, centre.z, 1));
    b.extent = extent;
    return b;
}

// ---- axis-aligned box against sphere, capsule and plane: hand cases --------

TEST(ZtCollisionBoxOverlapTest, AxisAlignedBoxAgainstSphereIsClosed) {
    const ZtAABB flat = {v3(0, 0, 0), v3(1, 0, 1)};
    const ZtAABB point = {v3(1, 1, 1), v3(1, 1, 1)};
    const struct {
        const char* name;
        const ZtAABB* box;
        ZtSphere s;
        bool hit;
    } cases[] = {
        {"Touching a face", &kUnit, sphere(v3(1.5f, .5f, .5f), .5f), true},
        {"Just off a face", &kUnit, sphere(v3(1.501f, .5f, .5f), .5f), false},
        {"Touching an edge", &kUnit, sphere(v3(1.3f, 1.4f, .5f), .5f), true},
        {"Near a corner but off it", &kUnit, sphere(v3(1.3f, 1.3f, 1.3f), .5f), false},
        {"Centre inside", &kUnit, sphere(v3(.5f, .5f, .5f), .01f), true},
        {"Zero radius on the surface", &kUnit, sphere(v3(1, .5f, .25f), 0), true},
        {"Zero radius outside", &kUnit, sphere(v3(1.0001f, .5f, .25f), 0), false},
        {"Flat box touched from above", &flat, sphere(v3(.5f, .25f, .5f), .25f), true},
        {"Flat box missed from above", &flat, sphere(v3(.5f, .26f, .5f), .25f), false},
        {"Point box touched", &point, sphere(v3(1, 1, 3), 2), true},
        {"Point box missed", &point, sphere(v3(1, 1, 3.01f), 2), false},
        {"Far apart", &kUnit, sphere(v3(1e6f, 0, 0), 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtCollision::testAABBSphere(c.box, &c.s), c.hit) << c.name;
}

TEST(ZtCollisionBoxOverlapTest, CapsuleAgainstAxisAlignedBox) {
    const struct {
        const char* name;
        ZtCapsule c;
        bool hit;
    } cases[] = {
        {"Axis through the box", capsule(v3(-1, .5f, .5f), v3(2, .5f, .5f), .1f), true},
        {"Parallel to a face, touching", capsule(v3(-1, 1.25f, .5f), v3(2, 1.25f, .5f), .25f), true},
        {"Parallel to a face, just off", capsule(v3(-1, 1.26f, .5f), v3(2, 1.26f, .5f), .25f), false},
        {"Passing an edge, reaching it", capsule(v3(0, 3, .5f), v3(3, 0, .5f), .7072f), true},
        {"Passing an edge, off", capsule(v3(0, 3, .5f), v3(3, 0, .5f), .7f), false},
        {"End cap touching a face", capsule(v3(3, .5f, .5f), v3(1.5f, .5f, .5f), .5f), true},
        {"End cap short of a face", capsule(v3(3, .5f, .5f), v3(1.5f, .5f, .5f), .49f), false},
        // Shorter than sqrt(EPSILON): the sphere at p0.
        {"Zero length touching", capsule(v3(1.5f, .5f, .5f), v3(1.5f, .5f, .5f), .5f), true},
        {"Zero length off", capsule(v3(1.5f, .5f, .5f), v3(1.5f, .5f, .5f), .49f), false},
        {"Tiny, p1 would touch but p0 does not", capsule(v3(1.5002f, .5f, .5f), v3(1.4999f, .5f, .5f), .5f), false},
        {"Zero radius through the box", capsule(v3(-1, .5f, .5f), v3(2, .5f, .5f), 0), true},
        {"Zero radius beside the box", capsule(v3(-1, 1.01f, .5f), v3(2, 1.01f, .5f), 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ZtCollision::testCapsuleAABB(&c.c, &kUnit), c.hit) << c.name;
}

TEST(ZtCollisionBoxOverlapTest, BoxesAgainstPlanesUseTheirProjectedHalfSize) {
    const f32 s3 = 0.57735027f;
    const struct {
        const char* name;
        ZtPlane p;
        bool hit;
    } cases[] = {
        {"Through the centre", plane(v3(0, 1, 0), -.5f), true},
        {"Touching the top face", plane(v3(0, 1, 0), -1), true},
        {"Touching the bottom face from below", plane(v3(0, -1, 0), 0), true},
        {"Just above the top", plane(v3(0, 1, 0), -1.001f), false},
        {"Touching a corner", plane(v3(s3, s3, s3), -3 * s3), true},
        {"Just off a corner", plane(v3(s3, s3, s3), -3 * s3 - .001f), false},
        {"Far away", plane(v3(1, 0, 0), 1e6f), false},
    };
    // The same box as an oriented box: unit axes, centre (.5, .5, .5).
    const ZtOBB asObb = obb(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(.5f, .5f, .5f), v3(.5f, .5f, .5f));
    for (const auto& c : cases) {
        EXPECT_EQ(ZtCollision::testAABBPlane(&kUnit, &c.p), c.hit) << c.name;
        EXPECT_EQ(ZtCollision::testOBBPlane(&asObb, &c.p), c.hit) << c.name;
    }
    // A flat box lying in the plane.
    const ZtAABB flat = {v3(0, 2, 0), v3(1, 2, 1)};
    EXPECT_FALSE(ZtCollision::testAABBPlane(&flat, &cases[0].p));
    const ZtPlane y2 = plane(v3(0, 1, 0), -2);
    EXPECT_TRUE(ZtCollision::testAABBPlane(&flat, &y2));
    // The axes of an oriented box are taken as they are: doubled axes
    // double its reach.
    const ZtOBB doubled = obb(v3(2, 0, 0), v3(0, 2, 0), v3(0, 0, 2), v3(0, 0, 0), v3(1, 1, 1));
    const ZtPlane x19 = plane(v3(1, 0, 0), -1.9f), x21 = plane(v3(1, 0, 0), -2.1f);
    EXPECT_TRUE(ZtCollision::testOBBPlane(&doubled, &x19));
    EXPECT_FALSE(ZtCollision::testOBBPlane(&doubled, &x21));
}

TEST(ZtCollisionBoxOverlapTest, PlaneTestsAgreeWithTheCornersOfRandomBoxes) {
    ztref::Rng rng(0x91a4e106u);
    int hit = 0, miss = 0;
    for (int i = 0; i < 1000; ++i) {
        const V n = rng.direction();
        const ZtPlane p = plane(toZt(n), f32(rng.uniform(-3, 3)));
        const V pn = toV(p.getNormal());
        // Axis-aligned box.
        const V c = rng.point(2), h(rng.uniform(0, 1.5), rng.uniform(0, 1.5), rng.uniform(0, 1.5));
        const ZtAABB box = {toZt(c - h), toZt(c + h)};
        // Oriented box.
        const ztref::Frame f = ztref::randomFrame(rng, 2);
        const V e(rng.uniform(0, 1.5), rng.uniform(0, 1.5), rng.uniform(0, 1.5));
        const ZtOBB ob = ztref::toObb(f, e);
        double lo[2] = {1e300, 1e300}, hiD[2] = {-1e300, -1e300};
        for (int k = 0; k < 8; ++k) {
            const V sgn((k & 1) ? 1 : -1, (k & 2) ? 1 : -1, (k & 4) ? 1 : -1);
            const V ac = toV(box.minpos) + V(sgn.x > 0 ? toV(box.maxpos).x - toV(box.minpos).x : 0,
                                              sgn.y > 0 ? toV(box.maxpos).y - toV(box.minpos).y : 0,
                                              sgn.z > 0 ? toV(box.maxpos).z - toV(box.minpos).z : 0);
            const V oc = f.toWorld(V(sgn.x * e.x, sgn.y * e.y, sgn.z * e.z));
            const double da = ztref::dot(pn, ac) + p.d, dob = ztref::dot(pn, oc) + p.d;
            lo[0] = std::min(lo[0], da), hiD[0] = std::max(hiD[0], da);
            lo[1] = std::min(lo[1], dob), hiD[1] = std::max(hiD[1], dob);
        }
        const bool results[2] = {ZtCollision::testAABBPlane(&box, &p), ZtCollision::testOBBPlane(&ob, &p)};
        for (int k = 0; k < 2; ++k) {
            if (std::fabs(lo[k]) < 1e-4 || std::fabs(hiD[k]) < 1e-4) continue; // touching
            const bool expected = lo[k] <= 0 && hiD[k] >= 0;
            EXPECT_EQ(results[k], expected) << (k ? "OBB" : "AABB") << " case " << i;
            (expected ? hit : miss)++;
        }
    }
    EXPECT_GT(hit, 300);
    EXPECT_GT(miss, 300);
}

// ---- oriented boxes through their frame: random cases ------------------------

// One random case of an oriented-box test: the result, the result of the
// same query on the axis-aligned box with the other shape carried into the
// box frame, and the signed clearance between the shapes (distance minus
// radius; <= 0 means overlap) measured in the box frame.
struct ObbSample {
    bool result;
    bool inFrame;
    double clearance;
};

struct ObbPair {
    const char* name;
    std::function<ObbSample(ztref::Rng&, const ztref::Frame&, const ZtOBB&, const ZtAABB&)> sample;
};

void PrintTo(const ObbPair& p, std::ostream* os) { *os << p.name; }

ztref::Box localBox(const ZtAABB& b) { return ztref::toBox(b); }

// How deep a point lies inside the box (positive inside).
double depthInBox(const V& p, const ztref::Box& b) {
    return std::min({p.x - b.lo.x, b.hi.x - p.x, p.y - b.lo.y, b.hi.y - p.y, p.z - b.lo.z, b.hi.z - p.z});
}

// Signed clearance of a path: its distance from the box, or minus the
// deepest it gets inside.
double pathClearance(const ztref::Path& path, const ztref::Box& b) {
    const double d = ztref::distPathBox(path, b);
    if (d > 1e-9) return d; // the search ends a rounding error away from 0
    return ztref::minimizeConvex([&](double t) { return -depthInBox(path.at(t), b); }, path.lo, path.hi);
}

// Signed clearance of a capsule as the capsule test measures it: the axis
// against the box features the segment distance examines (see
// distSegmentBoxFeatures), minus the radius. NaN when an end or the axis
// point nearest the box centre lies too close to a region boundary to call.
double capsuleClearance(const ZtCapsule& c, const ztref::Box& b) {
    const ztref::Path axis = ztref::segmentPath(toV(c.p0), toV(c.p1));
    const double inside = pathClearance(axis, b);
    if (inside <= 0) return inside - c.r;
    double margin = 1e300;
    const double d = ztref::distSegmentBoxFeatures(toV(c.p0), toV(c.p1), b, &margin);
    if (margin < 1e-3) return std::nan("");
    return d - c.r;
}

std::vector<ObbPair> obbPairs() {
    return {
        {"Point",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtVector3 p = toZt(f.centre + rng.point(2));
             const V q = f.toLocal(toV(p));
             const ZtVector3 qz = toZt(q);
             const bool inFrame = local.minpos.x <= qz.x && qz.x <= local.maxpos.x && local.minpos.y <= qz.y &&
                                  qz.y <= local.maxpos.y && local.minpos.z <= qz.z && qz.z <= local.maxpos.z;
             const double depth = depthInBox(q, localBox(local));
             return ObbSample{ZtCollision::testOBBPoint(&box, &p), inFrame,
                              depth > 0 ? -depth : ztref::distPointBox(q, localBox(local))};
         }},
        {"Line",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtLine l{toZt(f.centre + rng.point(4)), toZt(rng.direction())};
             const ZtLine ll{toZt(f.toLocal(toV(l.from))), toZt(f.toLocalDir(toV(l.dir)))};
             return ObbSample{ZtCollision::testOBBLine(&box, &l), ZtCollision::testAABBLine(&local, &ll),
                              pathClearance(ztref::linePath(toV(ll.from), toV(ll.dir)), localBox(local))};
         }},
        {"Ray",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtRay r{toZt(f.centre + rng.point(4)), toZt(rng.direction())};
             const ZtRay rl{toZt(f.toLocal(toV(r.from))), toZt(f.toLocalDir(toV(r.dir)))};
             return ObbSample{ZtCollision::testOBBRay(&box, &r), ZtCollision::testAABBRay(&local, &rl),
                              pathClearance(ztref::rayPath(toV(rl.from), toV(rl.dir)), localBox(local))};
         }},
        {"Segment",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtLineSegment s{toZt(f.centre + rng.point(4)), toZt(f.centre + rng.point(4))};
             const ZtLineSegment sl{toZt(f.toLocal(toV(s.p0))), toZt(f.toLocal(toV(s.p1)))};
             return ObbSample{ZtCollision::testOBBLineSegment(&box, &s), ZtCollision::testAABBLineSegment(&local, &sl),
                              pathClearance(ztref::segmentPath(toV(sl.p0), toV(sl.p1)), localBox(local))};
         }},
        {"SphereOBB",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtSphere s = sphere(toZt(f.centre + rng.point(4)), f32(rng.uniform(0, 2)));
             const ZtSphere sl = sphere(toZt(f.toLocal(toV(s.pos))), s.r);
             const bool r = ZtCollision::testSphereOBB(&s, &box);
             EXPECT_EQ(r, ZtCollision::testOBBSphere(&box, &s));
             return ObbSample{r, ZtCollision::testAABBSphere(&local, &sl),
                              ztref::distPointBox(toV(sl.pos), localBox(local)) - s.r};
         }},
        {"CapsuleOBB",
         [](ztref::Rng& rng, const ztref::Frame& f, const ZtOBB& box, const ZtAABB& local) {
             const ZtCapsule c =
                 capsule(toZt(f.centre + rng.point(4)), toZt(f.centre + rng.point(4)), f32(rng.uniform(0, 1.5)));
             const ZtCapsule cl = capsule(toZt(f.toLocal(toV(c.p0))), toZt(f.toLocal(toV(c.p1))), c.r);
             const bool r = ZtCollision::testCapsuleOBB(&c, &box);
             EXPECT_EQ(r, ZtCollision::testOBBCapsule(&box, &c));
             return ObbSample{r, ZtCollision::testCapsuleAABB(&cl, &local), capsuleClearance(cl, localBox(local))};
         }},
        {"CapsuleAABB",
         [](ztref::Rng& rng, const ztref::Frame&, const ZtOBB&, const ZtAABB& local) {
             // The axis-aligned test itself, against the distance search.
             const ZtCapsule c = capsule(toZt(rng.point(4)), toZt(rng.point(4)), f32(rng.uniform(0, 1.5)));
             const bool r = ZtCollision::testCapsuleAABB(&c, &local);
             return ObbSample{r, r, capsuleClearance(c, localBox(local))};
         }},
    };
}

class ObbOverlapTest : public ::testing::TestWithParam<ObbPair> {};

TEST_P(ObbOverlapTest, MatchesTheAxisAlignedQueryInTheBoxFrame) {
    ztref::Rng rng(0x0bb0106u);
    int overlapping = 0, apart = 0;
    for (int i = 0; i < randomCases(800); ++i) {
        const ztref::Frame f = ztref::randomFrame(rng, 3);
        const V e(rng.uniform(0.1, 1.8), rng.uniform(0.1, 1.8), rng.uniform(0.1, 1.8));
        const ZtOBB box = ztref::toObb(f, e);
        const ZtAABB local = {toZt(-e), toZt(e)};
        const ObbSample s = GetParam().sample(rng, f, box, local);
        // Too close to call in single precision.
        if (std::isnan(s.clearance) || std::fabs(s.clearance) < 1e-3) continue;
        EXPECT_EQ(s.result, s.inFrame) << GetParam().name << " case " << i;
        EXPECT_EQ(s.result, s.clearance <= 0) << GetParam().name << " case " << i << " clearance " << s.clearance;
        (s.clearance <= 0 ? overlapping : apart)++;
    }
    EXPECT_GT(overlapping, randomShare(30));
    EXPECT_GT(apart, randomShare(30));
}

INSTANTIATE_TEST_SUITE_P(Kinds, ObbOverlapTest, ::testing::ValuesIn(obbPairs()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- oriented boxes: hand-worked frames ------------------------------------------

TEST(ZtCollisionBoxOverlapTest, SphereAgainstABoxTurnedFortyFiveDegrees) {
    const f32 c = 0.70710678f;
    // Rotated 45 degrees about y; unit extent, centred at the origin.
    const ZtOBB box = obb(v3(c, 0, -c), v3(0, 1, 0), v3(c, 0, c), v3(0, 0, 0), v3(1, 1, 1));
    const f32 r = 0.5f;
    // The +x face lies 1 along axis 0.
    const auto along0 = [&](f32 d) { return sphere(v3(c * d, 0, -c * d), r); };
    const ZtSphere touching = along0(1.5f - 1e-5f), off = along0(1.501f);
    EXPECT_TRUE(ZtCollision::testSphereOBB(&touching, &box));
    EXPECT_FALSE(ZtCollision::testSphereOBB(&off, &box));
    // The +y face is not turned: touching there is exact.
    const ZtSphere top = sphere(v3(0, 1.5f, 0), r), aboveTop = sphere(v3(0, 1.501f, 0), r);
    EXPECT_TRUE(ZtCollision::testOBBSphere(&box, &top));
    EXPECT_FALSE(ZtCollision::testOBBSphere(&box, &aboveTop));
    // Along world x the box reaches to its edge at sqrt(2).
    const ZtVector3 inside = v3(1.41f, 0, 0), outside = v3(1.42f, 0, 0);
    EXPECT_TRUE(ZtCollision::testOBBPoint(&box, &inside));
    EXPECT_FALSE(ZtCollision::testOBBPoint(&box, &outside));
}

TEST(ZtCollisionBoxOverlapTest, SingularFrameIsReplacedByTheIdentity) {
    // Rows 0-2 all zero: determinant 0. The box is then -extent .. +extent
    // in world coordinates, whatever the centre row says.
    const ZtOBB zero = obb(v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 0), v3(5, 5, 5), v3(1, 2, 3));
    ZtOBB allZero = zero;
    allZero.coord.setRow(3, ZtVector4(0, 0, 0, 0));
    for (const ZtOBB* box : std::initializer_list<const ZtOBB*>{&zero, &allZero}) {
        const ZtVector3 in = v3(1, -2, 3), out = v3(5, 5, 5);
        EXPECT_TRUE(ZtCollision::testOBBPoint(box, &in));
        EXPECT_FALSE(ZtCollision::testOBBPoint(box, &out));
        const ZtSphere s = sphere(v3(2, 0, 0), 1), far = sphere(v3(2.01f, 0, 0), 1);
        EXPECT_TRUE(ZtCollision::testSphereOBB(&s, box));
        EXPECT_FALSE(ZtCollision::testSphereOBB(&far, box));
        const ZtLine l{v3(-5, 2, 3), v3(1, 0, 0)};
        const ZtLine above{v3(-5, 2.01f, 3), v3(1, 0, 0)};
        EXPECT_TRUE(ZtCollision::testOBBLine(box, &l));
        EXPECT_FALSE(ZtCollision::testOBBLine(box, &above));
        const ZtRay r{v3(-5, 0, 0), v3(1, 0, 0)}, away{v3(-5, 0, 0), v3(-1, 0, 0)};
        EXPECT_TRUE(ZtCollision::testOBBRay(box, &r));
        EXPECT_FALSE(ZtCollision::testOBBRay(box, &away));
        const ZtLineSegment seg{v3(-5, 0, 0), v3(-1, 0, 0)}, shortOf{v3(-5, 0, 0), v3(-1.01f, 0, 0)};
        EXPECT_TRUE(ZtCollision::testOBBLineSegment(box, &seg));
        EXPECT_FALSE(ZtCollision::testOBBLineSegment(box, &shortOf));
        const ZtCapsule cap = capsule(v3(2, 0, 0), v3(2, 0, 5), 1), capOff = capsule(v3(2, 0, 4), v3(2, 0, 5), 1);
        EXPECT_TRUE(ZtCollision::testCapsuleOBB(&cap, box));
        EXPECT_FALSE(ZtCollision::testOBBCapsule(box, &capOff));
    }
}

TEST(ZtCollisionBoxOverlapTest, ScaledFrameScalesRadiiAndDirectionsAreNormalised) {
    // Axes of length 2: the world box is -2 .. 2, and a radius shrinks by
    // half in the box frame, so the test equals the world-space test.
    const ZtOBB doubled = obb(v3(2, 0, 0), v3(0, 2, 0), v3(0, 0, 2), v3(0, 0, 0), v3(1, 1, 1));
    const ZtSphere touching = sphere(v3(3, 0, 0), 1), off = sphere(v3(3, 0, 0), 0.999f);
    EXPECT_TRUE(ZtCollision::testSphereOBB(&touching, &doubled));
    EXPECT_FALSE(ZtCollision::testSphereOBB(&off, &doubled));
    const ZtCapsule cap = capsule(v3(3, -5, 0), v3(3, 5, 0), 1), capOff = capsule(v3(3, -5, 0), v3(3, 5, 0), .999f);
    EXPECT_TRUE(ZtCollision::testOBBCapsule(&doubled, &cap));
    EXPECT_FALSE(ZtCollision::testCapsuleOBB(&capOff, &doubled));

    // Random rotated frames scaled by 2 agree with the world-space box of
    // doubled extent.
    ztref::Rng rng(0x5ca1e106u);
    int hit = 0, miss = 0;
    for (int i = 0; i < 500; ++i) {
        const ztref::Frame f = ztref::randomFrame(rng, 2);
        const V e(rng.uniform(0.1, 1), rng.uniform(0.1, 1), rng.uniform(0.1, 1));
        const ZtOBB box = ztref::toObb(f, e, 2.0);
        const ZtSphere s = sphere(toZt(f.centre + rng.point(4)), f32(rng.uniform(0, 2)));
        const double gap =
            ztref::distPointBox(f.toLocal(toV(s.pos)), {V(-2 * e.x, -2 * e.y, -2 * e.z), e * 2.0}) - s.r;
        if (std::fabs(gap) < 1e-3) continue;
        EXPECT_EQ(ZtCollision::testSphereOBB(&s, &box), gap <= 0) << "case " << i;
        (gap <= 0 ? hit : miss)++;
    }
    EXPECT_GT(hit, 50);
    EXPECT_GT(miss, 50);

    // The carried direction is normalised before the slab test: a world
    // component of 0.002 shrinks to 0.0005 in a frame scaled by 4, below the
    // parallel threshold, but counts again once normalised.
    const ZtOBB quadrupled = obb(v3(4, 0, 0), v3(0, 4, 0), v3(0, 0, 4), v3(0, 0, 0), v3(1, 1, 1));
    const ZtLine dipping{v3(-4.5f, 4.0005f, 0), v3(0.999998f, -0.002f, 0)};
    const ZtRay dippingRay{v3(-4.5f, 4.0005f, 0), v3(0.999998f, -0.002f, 0)};
    EXPECT_TRUE(ZtCollision::testOBBLine(&quadrupled, &dipping));
    EXPECT_TRUE(ZtCollision::testOBBRay(&quadrupled, &dippingRay));

    // Axes scaled unevenly (x by 1, y by 4): the radius grows by the largest
    // inverse scale, so the test may report overlap where the world shapes
    // are apart, never the reverse.
    const ZtOBB uneven = obb(v3(1, 0, 0), v3(0, 4, 0), v3(0, 0, 1), v3(0, 0, 0), v3(1, 1, 1));
    // The largest inverse scale is 1 (the x axis): along x the test is
    // exact, along y the radius is four times too large in the box frame.
    const ZtSphere besideX = sphere(v3(1.8f, 0, 0), 0.9f); // world gap -0.1
    const ZtSphere nearX = sphere(v3(2.1f, 0, 0), 0.9f);   // world gap 0.2
    const ZtSphere aboveY = sphere(v3(0, 4.5f, 0), 0.6f);  // world gap -0.1
    const ZtSphere nearY = sphere(v3(0, 4.8f, 0), 0.6f);   // world gap 0.2, still reported
    const ZtSphere farY = sphere(v3(0, 6.5f, 0), 0.6f);    // world gap 1.9, box-frame gap 0.625 - 0.6
    EXPECT_TRUE(ZtCollision::testSphereOBB(&besideX, &uneven));
    EXPECT_FALSE(ZtCollision::testSphereOBB(&nearX, &uneven));
    EXPECT_TRUE(ZtCollision::testSphereOBB(&aboveY, &uneven));
    EXPECT_TRUE(ZtCollision::testSphereOBB(&nearY, &uneven));
    EXPECT_FALSE(ZtCollision::testSphereOBB(&farY, &uneven));
}

TEST(ZtCollisionBoxOverlapTest, DegenerateShapesAgainstOrientedBoxes) {
    const f32 c = 0.70710678f;
    const ZtOBB box = obb(v3(c, c, 0), v3(-c, c, 0), v3(0, 0, 1), v3(1, 1, 1), v3(1, 1, 1));
    // A capsule of zero length is the sphere at p0.
    const ZtCapsule dot = capsule(v3(1, 1, 2.5f), v3(1, 1, 2.5f), .5f);
    const ZtCapsule dotOff = capsule(v3(1, 1, 2.51f), v3(1, 1, 2.51f), .5f);
    EXPECT_TRUE(ZtCollision::testCapsuleOBB(&dot, &box));
    EXPECT_TRUE(ZtCollision::testOBBCapsule(&box, &dot));
    EXPECT_FALSE(ZtCollision::testCapsuleOBB(&dotOff, &box));
    EXPECT_FALSE(ZtCollision::testOBBCapsule(&box, &dotOff));
    // A zero direction carries into a zero direction: the line is its
    // origin, tested for containment without dividing by zero.
    const ZtLine stillIn{v3(1, 1, 1.5f), v3(0, 0, 0)}, stillOut{v3(1, 1, 2.5f), v3(0, 0, 0)};
    EXPECT_TRUE(ZtCollision::testOBBLine(&box, &stillIn));
    EXPECT_FALSE(ZtCollision::testOBBLine(&box, &stillOut));
    const ZtRay rayIn{v3(1, 1, 1.5f), v3(0, 0, 0)};
    EXPECT_TRUE(ZtCollision::testOBBRay(&box, &rayIn));
    // A zero-length segment is its p0.
    const ZtLineSegment pointIn{v3(1, 1, 1.5f), v3(1, 1, 1.5f)}, pointOut{v3(1, 1, 2.5f), v3(1, 1, 2.5f)};
    EXPECT_TRUE(ZtCollision::testOBBLineSegment(&box, &pointIn));
    EXPECT_FALSE(ZtCollision::testOBBLineSegment(&box, &pointOut));
    // A box of zero extent is its centre; closed tests still meet it.
    const ZtOBB point = obb(v3(c, c, 0), v3(-c, c, 0), v3(0, 0, 1), v3(1, 1, 1), v3(0, 0, 0));
    const ZtSphere reaching = sphere(v3(1, 1, 3), 2), short_ = sphere(v3(1, 1, 3.01f), 2);
    EXPECT_TRUE(ZtCollision::testSphereOBB(&reaching, &point));
    EXPECT_FALSE(ZtCollision::testSphereOBB(&short_, &point));
    const ZtOBB unturnedPoint = obb(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1), v3(1, 1, 1), v3(0, 0, 0));
    const ZtVector3 centre = v3(1, 1, 1), beside = v3(1, 1, 1.0001f);
    EXPECT_TRUE(ZtCollision::testOBBPoint(&unturnedPoint, &centre));
    EXPECT_FALSE(ZtCollision::testOBBPoint(&unturnedPoint, &beside));
    // Far apart: no overflow into a false overlap.
    const ZtSphere far = sphere(v3(1e7f, -1e7f, 1e7f), 10);
    EXPECT_FALSE(ZtCollision::testSphereOBB(&far, &box));
    const ZtCapsule farCap = capsule(v3(1e7f, 0, 0), v3(1e7f, 1e7f, 0), 10);
    EXPECT_FALSE(ZtCollision::testCapsuleOBB(&farCap, &box));
}

} // namespace
