#include "collision/physics/ContactGeneration.h"
#include "collision/physics/System.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace nPhysics;

namespace {

ShapeRecord sphere(const Vec4& c, f32 r, u32 id = 0) {
    ShapeRecord s;
    ZtSphere z;
    z.pos = ZtVector3(c.x, c.y, c.z);
    z.r = r;
    s.setSphere(z);
    s.materialId = id;
    return s;
}
ShapeRecord capsule(const Vec4& p0, const Vec4& p1, f32 r) {
    ShapeRecord s;
    ZtCapsule c;
    c.p0 = ZtVector3(p0.x, p0.y, p0.z);
    c.p1 = ZtVector3(p1.x, p1.y, p1.z);
    c.r = r;
    s.setCapsule(c);
    return s;
}
// Box with half extents `e` turned by `q` around its centre.
ShapeRecord box(const Vec4& c, const Vec4& e, const Quat& q = {0, 0, 0, 1}) {
    ZtOBB b;
    b.coord = poseMatrix(c, q);
    b.extent = ZtVector3(e.x, e.y, e.z);
    ShapeRecord s;
    s.setBox(b);
    return s;
}
ShapeRecord triangle(const Vec4& a, const Vec4& b, const Vec4& c, u32 flags) {
    ShapeRecord s;
    s.setTriangle(a, b, c, normalize3(cross3(sub3(b, a), sub3(c, a))), flags);
    return s;
}
Quat axisAngle(Vec4 axis, f32 angle) {
    axis = normalize3(axis);
    const f32 s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}
ZtVector3 z3(const Vec4& v) { return ZtVector3(v.x, v.y, v.z); }

// The generator's own consistency: a unit normal and a separation that is
// the normal's measure of pointA - pointB.
void expectConsistent(const ContactPoint& c) {
    EXPECT_NEAR(dot3(c.normal, c.normal), 1.f, 1e-4f);
    EXPECT_NEAR(dot3(c.normal, sub3(c.pointA, c.pointB)), c.pointA.w, 2e-3f);
}

// Minimum penetration of two boxes over the fifteen separating axes, with
// the axis pointing from b towards a: the exact reference of box pairs.
f32 satDepth(const ShapeRecord& a, const ShapeRecord& b, Vec4* axisOut) {
    Vec4 axes[15];
    u32 n = 0;
    for (u32 i = 1; i < 4; ++i) axes[n++] = a.v[i];
    for (u32 i = 1; i < 4; ++i) axes[n++] = b.v[i];
    for (u32 i = 1; i < 4; ++i) {
        for (u32 j = 1; j < 4; ++j) {
            const Vec4 c = cross3(a.v[i], b.v[j]);
            if (dot3(c, c) > 1e-6f) axes[n++] = normalize3(c);
        }
    }
    const Vec4 d = sub3(a.v[0], b.v[0]);
    f32 best = 1e30f;
    for (u32 k = 0; k < n; ++k) {
        const Vec4 L = {axes[k].x, axes[k].y, axes[k].z, 0.f};
        f32 ra = 0.f, rb = 0.f;
        for (u32 i = 1; i < 4; ++i) {
            ra += a.v[i].w * std::fabs(dot3(L, a.v[i]));
            rb += b.v[i].w * std::fabs(dot3(L, b.v[i]));
        }
        const f32 dist = dot3(d, L);
        const f32 depth = ra + rb - std::fabs(dist);
        if (depth < best) {
            best = depth;
            *axisOut = dist < 0.f ? scale3(L, -1.f) : L;
        }
    }
    return best;
}

} // namespace

TEST(ContactGeneration, RoundPairsMatchGeometryDistances) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> u(-20.f, 20.f), ur(2.f, 12.f);
    u32 touching = 0;
    for (int i = 0; i < 400; ++i) {
        const Vec4 a0{u(rng), u(rng), u(rng), 0}, a1{u(rng), u(rng), u(rng), 0};
        const Vec4 b0{u(rng), u(rng), u(rng), 0}, b1{u(rng), u(rng), u(rng), 0};
        const f32 ra = ur(rng), rb = ur(rng);
        struct Case {
            ShapeRecord a, b;
            f32 distance;
        };
        ZtLineSegment sa, sb;
        sa.p0 = z3(a0);
        sa.p1 = z3(a1);
        sb.p0 = z3(b0);
        sb.p1 = z3(b1);
        const ZtVector3 pa = z3(a0);
        const Case cases[] = {
            {sphere(a0, ra), sphere(b0, rb), std::sqrt(dot3(sub3(a0, b0), sub3(a0, b0)))},
            {sphere(a0, ra), capsule(b0, b1, rb), std::sqrt(ZtCollision::distSqLineSegmentPoint(&sb, &pa))},
            {capsule(b0, b1, rb), sphere(a0, ra), std::sqrt(ZtCollision::distSqLineSegmentPoint(&sb, &pa))},
            {capsule(a0, a1, ra), capsule(b0, b1, rb), std::sqrt(ZtCollision::distSqLineSegmentLineSegment(&sa, &sb))},
        };
        for (const Case& c : cases) {
            ContactPoint out;
            const bool hit = testShapes(c.a, c.b, &out);
            const f32 expected = c.distance - (ra + rb);
            if (expected > 1e-3f) {
                EXPECT_FALSE(hit);
                continue;
            }
            if (expected < -1e-3f) {
                ASSERT_TRUE(hit);
                ++touching;
                EXPECT_NEAR(out.pointA.w, expected, 1e-3f);
                expectConsistent(out);
            }
        }
    }
    EXPECT_GT(touching, 100u);
}

TEST(ContactGeneration, SphereBoxMatchesNearestBoxPoint) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-15.f, 15.f), ang(-3.f, 3.f);
    u32 hits = 0;
    for (int i = 0; i < 500; ++i) {
        const ShapeRecord b = box({1, 2, 3, 0}, {8, 4, 6, 0}, axisAngle({u(rng), u(rng), u(rng), 0}, ang(rng)));
        const Vec4 c{u(rng), u(rng), u(rng), 0};
        const f32 r = 5.f;
        const ZtOBB obb = b.getBox();
        ZtVector3 closest;
        const ZtVector3 cz = z3(c);
        const f32 d = std::sqrt(ZtCollision::closestOBBPoint(&obb, &cz, &closest));
        ContactPoint sb, bs;
        const bool hit = testShapes(sphere(c, r), b, &sb);
        const bool hitMirror = testShapes(b, sphere(c, r), &bs);
        ASSERT_EQ(hit, hitMirror);
        if (d > 0.f && d - r > 1e-3f) {
            EXPECT_FALSE(hit) << d << " " << sb.pointA.w;
            continue;
        }
        ASSERT_TRUE(hit);
        ++hits;
        expectConsistent(sb);
        expectConsistent(bs);
        if (d > 1e-3f) EXPECT_NEAR(sb.pointA.w, d - r, 1e-3f);
        else EXPECT_LT(sb.pointA.w, -r + 1e-3f); // centre inside: deeper than the radius
        EXPECT_FLOAT_EQ(bs.pointA.w, sb.pointA.w);
        EXPECT_NEAR(bs.normal.y, -sb.normal.y, 1e-6f);
    }
    EXPECT_GT(hits, 50u);
}

TEST(ContactGeneration, CoincidentSpheresTakeTheXAxis) {
    ContactPoint c;
    ASSERT_TRUE(testShapes(sphere({3, 4, 5, 0}, 2.f), sphere({3, 4, 5, 0}, 3.f), &c));
    EXPECT_FLOAT_EQ(c.pointA.w, -5.f);
    EXPECT_FLOAT_EQ(std::fabs(c.normal.x), 1.f);
    EXPECT_FLOAT_EQ(c.normal.y, 0.f);
}

TEST(ContactGeneration, BoxPairsMatchSeparatingAxes) {
    struct Case {
        const char* name;
        Vec4 offset;
        Quat turn;
    };
    const Case cases[] = {
        {"stacked", {0.f, 19.5f, 0.f, 0}, {0, 0, 0, 1}},
        {"stacked shifted", {4.f, 19.6f, -3.f, 0}, {0, 0, 0, 1}},
        {"stacked turned about y", {1.f, 19.7f, 2.f, 0}, axisAngle({0, 1, 0, 0}, 0.6f)},
        {"side by side", {19.2f, 1.f, 0.f, 0}, {0, 0, 0, 1}},
        {"below", {-2.f, -19.4f, 1.f, 0}, axisAngle({0, 1, 0, 0}, 1.1f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapeRecord lower = box({0, 0, 0, 0}, {10, 10, 10, 0});
        const ShapeRecord upper = box(c.offset, {10, 10, 10, 0}, c.turn);
        Vec4 axis;
        const f32 depth = satDepth(upper, lower, &axis);
        ContactPoint out;
        ASSERT_TRUE(testShapes(upper, lower, &out));
        EXPECT_NEAR(out.pointA.w, -depth, 0.1f);
        EXPECT_GT(dot3(out.normal, axis), 0.995f);
        expectConsistent(out);
    }
    // Apart by a gap: no contact.
    ContactPoint out;
    EXPECT_FALSE(testShapes(box({0, 20.5f, 0, 0}, {10, 10, 10, 0}), box({0, 0, 0, 0}, {10, 10, 10, 0}), &out));
}

TEST(ContactGeneration, SphereTriangleRegionsAndEdgeBits) {
    const Vec4 a{0, 0, 0, 0}, b{0, 0, 20, 0}, c{20, 0, 0, 0};
    // The face normal of a, b, c points up.
    ContactPoint out;
    ASSERT_TRUE(testShapes(sphere({5, 3, 5, 0}, 4.f), triangle(a, b, c, 0), &out));
    EXPECT_NEAR(out.pointA.w, -1.f, 1e-4f);
    EXPECT_NEAR(out.normal.y, 1.f, 1e-5f);
    expectConsistent(out);
    // Behind the face: pushed out through the front, separation -(r + d).
    ASSERT_TRUE(testShapes(sphere({5, -1, 5, 0}, 4.f), triangle(a, b, c, 0), &out));
    EXPECT_NEAR(out.pointA.w, -5.f, 1e-4f);
    EXPECT_NEAR(out.normal.y, 1.f, 1e-5f);
    // Just out of reach.
    EXPECT_FALSE(testShapes(sphere({5, 4.01f, 5, 0}, 4.f), triangle(a, b, c, 0), &out));

    // Beside the edge a-b (x < 0), leaning in sideways: the region needs its
    // bit; a contact nearly along the face normal does not.
    const Vec4 side{-3, 1, 5, 0};
    const ZtVector3 za = z3(a), zb = z3(b), zc = z3(c), zs = z3(side);
    const u32 region = ZtCollision::classifyPointTriangle(&za, &zb, &zc, &zs);
    ASSERT_GE(region, 1u);
    EXPECT_FALSE(testShapes(sphere(side, 4.f), triangle(a, b, c, 0), &out));
    ASSERT_TRUE(testShapes(sphere(side, 4.f), triangle(a, b, c, 1u << region), &out));
    EXPECT_NEAR(out.pointA.w, std::sqrt(10.f) - 4.f, 1e-3f);
    expectConsistent(out);
    const Vec4 above{-0.1f, 3, 5, 0};
    ASSERT_TRUE(testShapes(sphere(above, 4.f), triangle(a, b, c, 0), &out));
}

TEST(ContactGeneration, SphereOnSharedEdgeOfFlatMeshSeesFacesOnly) {
    // Two coplanar triangles sharing the edge (0,0,0)-(0,0,20); no edge bits.
    const ShapeRecord left = triangle({-20, 0, 0, 0}, {0, 0, 20, 0}, {0, 0, 0, 0}, 0);
    const ShapeRecord right = triangle({0, 0, 0, 0}, {0, 0, 20, 0}, {20, 0, 0, 0}, 0);
    // Beside the edge by more than the sideways reach of a near-vertical
    // contact: the neighbour's edge region would push sideways.
    for (f32 x : {-2.5f, -1.6f, 0.f, 1.6f, 2.5f}) {
        const ShapeRecord s = sphere({x, 3.f, 5.f, 0}, 4.f);
        u32 found = 0;
        for (const ShapeRecord* t : {&left, &right}) {
            ContactPoint out;
            if (!testShapes(s, *t, &out)) continue;
            ++found;
            EXPECT_NEAR(out.normal.y, 1.f, 1e-4f) << x;
            EXPECT_NEAR(out.pointA.w, -1.f, 1e-3f) << x;
        }
        EXPECT_GE(found, 1u) << x;
    }
}

TEST(ContactGeneration, ZeroLengthCapsuleIsASphere) {
    const ShapeRecord t = triangle({0, 0, 0, 0}, {0, 0, 20, 0}, {20, 0, 0, 0}, 0);
    for (f32 y : {1.f, 2.5f, 3.9f, -1.f}) {
        ContactPoint fromSphere, fromCapsule;
        const bool hs = testShapes(sphere({5, y, 5, 0}, 4.f), t, &fromSphere);
        const bool hc = testShapes(capsule({5, y, 5, 0}, {5, y, 5, 0}, 4.f), t, &fromCapsule);
        ASSERT_EQ(hs, hc) << y;
        if (hs) EXPECT_FLOAT_EQ(fromSphere.pointA.w, fromCapsule.pointA.w);
    }
    // A lying capsule sinking into the face.
    ContactPoint out;
    ASSERT_TRUE(testShapes(capsule({3, 2, 5, 0}, {10, 2, 5, 0}, 3.f), t, &out));
    EXPECT_NEAR(out.pointA.w, -1.f, 1e-3f);
    EXPECT_NEAR(out.normal.y, 1.f, 1e-4f);
}

// A lying capsule whose segment has sunk behind the face (a fast fall
// crosses more than the radius in one step) is pushed back out along the
// face normal, exactly as a sphere at its nearest end point is: the
// separation is -(radius + depth of the segment behind the face). Past the
// radius behind the face there is no contact.
TEST(ContactGeneration, CapsuleBehindTheFaceGoesBackOutLikeASphere) {
    const ShapeRecord t = triangle({0, 0, 0, 0}, {0, 0, 40, 0}, {40, 0, 0, 0}, 0);
    struct Case {
        f32 y;
        bool hit;
        f32 separation;
    };
    const Case cases[] = {
        {1.f, true, -2.f},    // in front, sinking
        {-0.5f, true, -3.5f}, // segment just behind
        {-2.f, true, -5.f},
        {-2.99f, true, -5.99f},
        {-3.5f, false, 0.f}, // past the radius behind the face
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        ContactPoint fromCapsule, fromSphere;
        const bool hc = testShapes(capsule({3, c.y, 5, 0}, {10, c.y, 5, 0}, 3.f), t, &fromCapsule);
        const bool hs = testShapes(sphere({3, c.y, 5, 0}, 3.f), t, &fromSphere);
        ASSERT_EQ(hc, c.hit);
        ASSERT_EQ(hs, c.hit);
        if (!c.hit) continue;
        EXPECT_NEAR(fromCapsule.pointA.w, c.separation, 1e-4f);
        EXPECT_NEAR(fromSphere.pointA.w, c.separation, 1e-4f);
        EXPECT_NEAR(fromCapsule.normal.y, 1.f, 1e-5f);
        // The point on the face below the capsule, and the capsule's
        // point a separation along the normal from it.
        EXPECT_NEAR(fromCapsule.pointB.y, 0.f, 1e-5f);
        EXPECT_NEAR(fromCapsule.pointA.y, c.separation, 1e-4f);
    }
}

TEST(ContactGeneration, StageSlotsKeepTheFourDeepest) {
    ContactPoint slots[4];
    for (auto& s : slots) s.pointA.w = kEmptySlot;
    f32 at = 0.f;
    auto contact = [&at](f32 sep, const Vec4& n) {
        ContactPoint c;
        at += 1.f;
        c.pointA = {at, 0, 0, sep};
        c.normal = n;
        return c;
    };
    const f32 seps[] = {-1.f, -3.f, -2.f, -0.5f};
    for (f32 s : seps) insertStageContact(slots, contact(s, {0, 1, 0, 0}), 7, 2);
    EXPECT_EQ(contactIdA(slots[0]), 7u);
    EXPECT_EQ(contactIdB(slots[0]), 2u);
    // Shallower than every slot: dropped. Deeper than the shallowest: takes
    // its place.
    insertStageContact(slots, contact(-0.2f, {0, 1, 0, 0}), 1, 1);
    EXPECT_FLOAT_EQ(slots[3].pointA.w, -0.5f);
    insertStageContact(slots, contact(-0.7f, {0, 1, 0, 0}), 1, 1);
    EXPECT_FLOAT_EQ(slots[3].pointA.w, -0.7f);
    // Direction codes, ties going to y over x and z over y.
    EXPECT_EQ(directionCode({1, 0.5f, 0, 0}), 1u);
    EXPECT_EQ(directionCode({-1, 0.5f, 0, 0}), 2u);
    EXPECT_EQ(directionCode({1, 1, 0, 0}), 3u);
    EXPECT_EQ(directionCode({0, -1, 0.5f, 0}), 4u);
    EXPECT_EQ(directionCode({0, 1, 1, 0}), 5u);
    EXPECT_EQ(directionCode({0.3f, 0, -1, 0}), 6u);
    EXPECT_EQ(insertStageContact(slots, contact(-5.f, {0, 0, -1, 0}), 0, 0), 6u);
    // One point met twice (a corner over a shared edge) is held once, at
    // the deeper separation.
    ContactPoint twice[4];
    for (auto& s : twice) s.pointA.w = kEmptySlot;
    ContactPoint c = contact(-1.f, {0, 1, 0, 0});
    insertStageContact(twice, c, 1, 1);
    insertStageContact(twice, c, 1, 1);
    EXPECT_EQ(twice[1].pointA.w, kEmptySlot);
    c.pointA.w = -2.f;
    insertStageContact(twice, c, 1, 1);
    EXPECT_EQ(twice[0].pointA.w, -2.f);
    EXPECT_EQ(twice[1].pointA.w, kEmptySlot);
}

TEST(ContactGeneration, FaceShapesConvertToShapeRecords) {
    ShapeRecord out;
    ZtGeomAABB aabb;
    EXPECT_FALSE(faceShapeRecord(aabb, nullptr, &out));
    ZtGeomSphere s;
    s.mSphere.pos = ZtVector3(1, 2, 3);
    s.mSphere.r = 4.f;
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(3, {10, 0, 0, 1});
    ASSERT_TRUE(faceShapeRecord(s, &m, &out));
    EXPECT_EQ(out.kind, u32(SHAPE_SPHERE));
    EXPECT_FLOAT_EQ(out.v[0].x, 11.f);
    EXPECT_FLOAT_EQ(out.v[1].x, 4.f);
    // A matrix that gives the centre a fourth component of 0.
    ZtMatrix flat = ZtMatrix::identity();
    flat.setRow(3, {5, 5, 5, 0});
    flat.m[0][3] = flat.m[1][3] = flat.m[2][3] = 0.f;
    ASSERT_TRUE(faceShapeRecord(s, &flat, &out));
    EXPECT_FLOAT_EQ(out.v[0].x, 0.f);
    EXPECT_FLOAT_EQ(out.v[0].y, 0.f);
}

TEST(ContactGeneration, OneSidedFacesDropShapesBehindThem) {
    SystemDesc d;
    d.maxBodies = 8;
    d.maxPairs = 32;
    d.maxJoints = 4;
    d.materialCount = 2;
    d.processorCount = 1;
    System w(d);
    RigidBody* b = w.createBody();
    ShapeSet& ws = *b->mpWorldShapes;
    ws.count = 1;
    ws.shapes[0] = sphere({5, -1, 5, 0}, 4.f, 3);
    StageFace face;
    face.triangle = true;
    face.a = {0, 0, 0, 0};
    face.b = {0, 0, 20, 0};
    face.c = {20, 0, 0, 0};
    face.normal = {0, 1, 0, 0};
    for (u32 i = 0; i < 4; ++i) w.getStageSlots(b->mIndex)[i].pointA.w = kEmptySlot;
    EXPECT_EQ(w.contactFace(face, b->mIndex), 1u);
    EXPECT_EQ(contactIdA(w.getStageSlots(b->mIndex)[0]), 3u);
    for (u32 i = 0; i < 4; ++i) w.getStageSlots(b->mIndex)[i].pointA.w = kEmptySlot;
    face.flags = StageFace::TRIANGLE_ONE_SIDED;
    EXPECT_EQ(w.contactFace(face, b->mIndex), 0u);
    ws.shapes[0] = sphere({5, 1, 5, 0}, 4.f, 3);
    EXPECT_EQ(w.contactFace(face, b->mIndex), 1u);
}

TEST(ContactGeneration, CapsuleBoxMatchesTheGeometryLayer) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<f32> u(-12.f, 12.f), ang(-3.f, 3.f);
    u32 hits = 0;
    for (int i = 0; i < 300; ++i) {
        const Quat q = axisAngle({u(rng), u(rng), u(rng) + 0.1f, 0}, ang(rng));
        const ShapeRecord b = box({2, -1, 3, 0}, {7, 4, 5, 0}, q);
        ZtOBB obb;
        obb.coord = poseMatrix({2, -1, 3, 0}, q);
        obb.extent = ZtVector3(7, 4, 5);
        const Vec4 p0{u(rng), u(rng), u(rng), 0}, p1{u(rng), u(rng), u(rng), 0};
        ZtCapsule cap;
        cap.p0 = z3(p0);
        cap.p1 = z3(p1);
        cap.r = 2.f;
        ZtCollision::Contact onBox, onCap;
        const bool expected = ZtCollision::contactOBBCapsule(&obb, &cap, &onBox, &onCap);
        ContactPoint out;
        ASSERT_EQ(testShapes(capsule(p0, p1, 2.f), b, &out), expected) << i;
        if (!expected) continue;
        ++hits;
        EXPECT_NEAR(out.pointA.w, onBox.distance, 1e-3f);
        expectConsistent(out);
    }
    EXPECT_GT(hits, 50u);
}
