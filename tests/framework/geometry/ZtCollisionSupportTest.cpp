// Support mappings of a box and a capsule against a triangle: the farthest
// points along hand-picked directions, including the tie rules.

#include "framework/geometry/ZtCollisionGjk.h"

#include <gtest/gtest.h>

namespace {

using ZtCollision::SupportPair;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

void expectVec(const ZtVector3& got, const ZtVector3& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.z, want.z);
    EXPECT_EQ(got.w, 0.f);
}

const ZtTriangle kTri{v3(0, 0, 0), v3(4, 0, 0), v3(0, 0, 3)};

TEST(ZtCollisionSupport, BoxAgainstTriangle) {
    const ZtAABB box{v3(-1, -2, -3), v3(1, 2, 3)};
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &kTri;
    struct Case {
        const char* name;
        ZtVector3 d, a, b;
    };
    const Case cases[] = {
        // Box along d; triangle along -d.
        {"minus x", v3(-1, 0, 0), v3(-1, -2, -3), v3(4, 0, 0)},
        {"plus z", v3(0, 0, 1), v3(-1, -2, 3), v3(4, 0, 0)}, // p0 and p1 tie: p1
        {"zero direction", v3(0, 0, 0), v3(-1, -2, -3), v3(4, 0, 0)},
        {"mixed", v3(0.5f, -0.5f, -0.7f), v3(1, -2, -3), v3(0, 0, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair.updateAABBTriangle(&c.d);
        expectVec(pair.supportA, c.a);
        expectVec(pair.supportB, c.b);
    }
}

TEST(ZtCollisionSupport, TriangleTiesKeepP1OverP0AndTheEarlierChoiceOverP2) {
    const ZtAABB box{v3(0, 0, 0), v3(1, 1, 1)};
    SupportPair pair;
    pair.shapeA = &box;
    pair.shapeB = &kTri;
    // -d = (0, 0, -1): p0 and p1 both at 0, p2 at -3: p1 wins the tie.
    const ZtVector3 up = v3(0, 0, 1);
    pair.updateAABBTriangle(&up);
    expectVec(pair.supportB, kTri.p1);
    // -d = (0, 1, 0): all three tie at 0: p1 is kept.
    const ZtVector3 down = v3(0, -1, 0);
    pair.updateAABBTriangle(&down);
    expectVec(pair.supportB, kTri.p1);
    // -d = (-1, 0, 0): p0 and p2 tie at 0, above p1: p0 replaces p1, p2 not.
    const ZtVector3 px = v3(1, 0, 0);
    pair.updateAABBTriangle(&px);
    expectVec(pair.supportB, kTri.p0);
}

TEST(ZtCollisionSupport, CapsuleAgainstTriangle) {
    ZtCapsule capsule;
    capsule.p0 = v3(0, 0, 0);
    capsule.p1 = v3(0, 2, 0);
    capsule.r = 0.5f;
    SupportPair pair;
    pair.shapeA = &capsule;
    pair.shapeB = &kTri;
    struct Case {
        const char* name;
        ZtVector3 d, a, b;
    };
    const Case cases[] = {
        {"up", v3(0, 1, 0), v3(0, 2.5f, 0), kTri.p1},
        {"down", v3(0, -1, 0), v3(0, -0.5f, 0), kTri.p1},
        // Perpendicular to the axis: both ends tie, p1 is taken.
        {"sideways", v3(1, 0, 0), v3(0.5f, 2, 0), kTri.p0},
        {"toward -z", v3(0, 0, -1), v3(0, 2, -0.5f), kTri.p2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pair.updateCapsuleTriangle(&c.d);
        expectVec(pair.supportA, c.a);
        expectVec(pair.supportB, c.b);
    }
}

} // namespace
