#include "collision/physics/Constraint.h"
#include "collision/physics/ContactManifold.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

using namespace nPhysics;

namespace {

SystemDesc jointWorld(u32 maxJoints = 8) {
    SystemDesc d;
    d.maxBodies = 8;
    d.maxPairs = 8;
    d.maxJoints = maxJoints;
    d.materialCount = 2;
    d.processorCount = 1;
    return d;
}

RigidBody* body(System& w, const Vec4& pos, const Quat& q = {0, 0, 0, 1}) {
    RigidBody* b = w.createBody();
    RigidBodyDesc desc;
    desc.position = pos;
    desc.orientation = q;
    b->setup(desc);
    return b;
}

Quat axisAngle(const Vec4& axis, f32 angle) {
    const Vec4 a = normalize3(axis);
    const f32 s = std::sin(angle * 0.5f);
    return {a.x * s, a.y * s, a.z * s, std::cos(angle * 0.5f)};
}

RigidBodyFrame frameOf(const Vec4& p, const Quat& q, const Vec4& v = {}, const Vec4& w = {}) {
    RigidBodyFrame f;
    f.position = p;
    f.orientation = q;
    f.linearVelocity = v;
    f.angularVelocity = w;
    return f;
}

} // namespace

TEST(Joints, PoolHandlesHeadersAndExhaustion) {
    System w(jointWorld(3));
    RigidBody* a = body(w, {0, 0, 0, 0});
    auto* j1 = static_cast<Constraint::BallJoint*>(w.createConstraint(&Constraint::BallJoint::DTI));
    auto* j2 = static_cast<Constraint::ConeTwist*>(w.createConstraint(&Constraint::ConeTwist::DTI));
    ASSERT_NE(j1, nullptr);
    ASSERT_NE(j2, nullptr);
    EXPECT_EQ(j1->kind, u32(KIND_BALL));
    EXPECT_EQ(j2->kind, u32(KIND_CONE_TWIST));
    EXPECT_EQ(w.getConstraintCount(), 3u);
    // The pool is full: a hinge needs two records and gets kind 7.
    auto* j3 = static_cast<Constraint::Hinge*>(w.createConstraint(&Constraint::Hinge::DTI));
    ASSERT_NE(j3, nullptr);
    EXPECT_EQ(j3->kind, u32(KIND_FAILED));
    w.destroyConstraint(j3);
    w.applyRequests();
    EXPECT_EQ(w.getConstraintCount(), 3u);

    BallJointDesc d;
    d.pivot = {1, 2, 3, 0};
    d.bodyA = a;
    j1->setup(d);
    const u32 h1 = j1->record->header.handle;
    EXPECT_EQ(j1->record->header.bodyIndexB, w.mMaxBodies); // world body
    EXPECT_EQ(j1->record->area[1].z, 3.f);                  // world pivot kept
    EXPECT_EQ(j1->getFlags(), 1);
    // Freeing the first record moves the last dense header into its place.
    w.destroyConstraint(j2);
    w.applyRequests();
    EXPECT_EQ(w.getConstraintCount(), 1u);
    EXPECT_EQ(w.getConstraintHeaders()[0].handle, h1);
    j1->setFlags(0x21);
    EXPECT_EQ(w.getConstraintHeaders()[0].jointFlags(), 0x21);
    EXPECT_EQ(j1->getFlags(), 0x21);
    EXPECT_EQ(w.mJointObjectCount, 1u);
}

TEST(Joints, BallPositionErrorAgainstComposedPoses) {
    System w(jointWorld());
    const Quat qa = axisAngle({0, 1, 0, 0}, 0.7f), qb = axisAngle({1, 1, 0, 0}, -0.4f);
    RigidBody* a = body(w, {0, 0, 0, 0}, qa);
    RigidBody* b = body(w, {10, 0, 0, 0}, qb);
    auto* j = static_cast<Constraint::BallJoint*>(w.createConstraint(&Constraint::BallJoint::DTI));
    BallJointDesc d;
    d.pivot = {5, 1, -2, 0};
    d.bodyA = a;
    d.bodyB = b;
    j->setup(d);
    // At the set-up poses the anchors meet.
    RowErrors e = buildBallRows(*j->record, a->mpState->frame(), b->mpState->frame(), 60.f);
    EXPECT_NEAR(e.positionError.x, 0.f, 1e-4f);
    EXPECT_NEAR(e.positionError.z, 0.f, 1e-4f);
    // Move and turn A: the error is where its anchor went minus B's.
    const Quat qa2 = qmul(axisAngle({0, 0, 1, 0}, 0.3f), qa);
    const RigidBodyFrame fa = frameOf({1, 2, 3, 0}, qa2, {1, 0, 0, 0}, {0, 0, 2, 0});
    e = buildBallRows(*j->record, fa, b->mpState->frame(), 60.f);
    const Vec4 anchorA = add3({1, 2, 3, 0}, qrotate(qa2, qunrotate(qa, {5, 1, -2, 0})));
    EXPECT_NEAR(e.positionError.x, anchorA.x - 5.f, 1e-4f);
    EXPECT_NEAR(e.positionError.y, anchorA.y - 1.f, 1e-4f);
    EXPECT_NEAR(e.positionError.z, anchorA.z + 2.f, 1e-4f);
    const Vec4 arm = sub3(anchorA, {1, 2, 3, 0});
    const Vec4 vel = add3({1, 0, 0, 0}, cross3({0, 0, 2, 0}, arm));
    EXPECT_NEAR(e.velocityError.x, vel.x, 1e-4f);
    EXPECT_NEAR(e.velocityError.y, vel.y, 1e-4f);
    EXPECT_EQ(j->record->rows[0].lowerBound, -FLT_MAX);
}

TEST(Joints, ConeTwistSwingAndTwistFromComposedQuaternions) {
    System w(jointWorld());
    RigidBody* a = body(w, {0, 0, 0, 0});
    RigidBody* b = body(w, {0, 0, 10, 0});
    auto* j = static_cast<Constraint::ConeTwist*>(w.createConstraint(&Constraint::ConeTwist::DTI));
    ConeTwistDesc d;
    d.pivot = {0, 0, 5, 0};
    d.bodyA = a;
    d.bodyB = b;
    d.coneLimit = 0.5f;
    d.twistLower = -0.2f;
    d.twistUpper = 0.3f;
    d.friction = 0.1f;
    j->setup(d);
    ConstraintRecord& r = *j->limitRecord;
    EXPECT_EQ(r.area[2].z, 0.2f); // lower limit stored negated
    struct Case {
        f32 swing, swingDir, twist;
    } cases[] = {{0.2f, 0.f, 0.1f}, {0.8f, 1.2f, -0.15f}, {0.4f, 2.5f, 0.5f}, {1.2f, -0.7f, -0.5f}};
    for (const Case& c : cases) {
        // B = swing . twist: a twist about z, then a swing about an axis in xy.
        const Quat q = qmul(axisAngle({std::cos(c.swingDir), std::sin(c.swingDir), 0, 0}, c.swing),
                            axisAngle({0, 0, 1, 0}, c.twist));
        const RowErrors e = buildConeTwistRows(r, a->mpState->frame(), frameOf({0, 0, 10, 0}, q), 60.f);
        // Swing error: beyond the cone by (swing - limit), less the slop.
        const f32 swingErr = c.swing >= 0.5f ? -std::min(0.f, 0.5f - c.swing + kSlop) : 0.f;
        // The polynomial arc cosine is good to about 2.5e-3 rad.
        EXPECT_NEAR(e.positionError.x, swingErr, 4e-3f) << c.swing;
        f32 twistErr = 0.f;
        if (c.twist >= 0.3f) twistErr = std::min(0.f, 0.3f - c.twist);
        else if (c.twist <= -0.2f) twistErr = -std::min(0.f, c.twist + 0.2f + kSlop);
        EXPECT_NEAR(e.positionError.y, twistErr, 4e-3f) << c.twist;
        EXPECT_EQ(r.rows[1].upperBound, c.twist >= 0.3f ? FLT_MAX : 0.1f);
        EXPECT_EQ(r.rows[1].lowerBound, c.twist <= -0.2f ? -FLT_MAX : -0.1f);
        // Row 0 lies in the swing plane: perpendicular to both twist axes.
        EXPECT_NEAR(dot3(r.rows[0].axis, {0, 0, 1, 0}), 0.f, 1e-3f);
    }
}

TEST(Joints, ConeTwistHalfTurnSwingStaysFinite) {
    System w(jointWorld());
    RigidBody* a = body(w, {0, 0, 0, 0});
    auto* j = static_cast<Constraint::ConeTwist*>(w.createConstraint(&Constraint::ConeTwist::DTI));
    ConeTwistDesc d;
    d.bodyA = a;
    d.coneLimit = 0.5f;
    j->setup(d);
    const RowErrors e =
        buildConeTwistRows(*j->limitRecord, a->mpState->frame(), frameOf({}, axisAngle({1, 0, 0, 0}, 3.14159265f)), 60.f);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isfinite(lane(e.positionError, i)));
        EXPECT_TRUE(std::isfinite(lane(j->limitRecord->rows[i].axis, 0)));
        EXPECT_NEAR(dot3(j->limitRecord->rows[i].axis, j->limitRecord->rows[i].axis), 1.f, 1e-3f) << i;
    }
    EXPECT_NEAR(e.positionError.x, 3.14159265f - 0.5f - kSlop, 2e-3f);
}

TEST(Joints, LockedConeTwistAndHingeLimits) {
    System w(jointWorld());
    RigidBody* a = body(w, {0, 0, 0, 0});
    auto* ct = static_cast<Constraint::ConeTwist*>(w.createConstraint(&Constraint::ConeTwist::DTI));
    ConeTwistDesc d;
    d.bodyA = a;
    ct->setup(d);
    const RowErrors e = buildConeTwistRows(*ct->limitRecord, a->mpState->frame(), frameOf({}, {0, 0, 0, 1}), 60.f);
    EXPECT_EQ(ct->limitRecord->rows[0].lowerBound, -FLT_MAX); // both angular rows active
    EXPECT_EQ(ct->limitRecord->rows[1].upperBound, FLT_MAX);
    EXPECT_EQ(ct->limitRecord->rows[1].lowerBound, -FLT_MAX);
    EXPECT_EQ(e.positionError.y, 0.f); // no slop on the upper twist side

    auto* h = static_cast<Constraint::Hinge*>(w.createConstraint(&Constraint::Hinge::DTI));
    HingeDesc hd;
    hd.axis = {0, 0, 1, 0};
    hd.bodyA = a;
    hd.lower = -0.5f;
    hd.upper = 0.5f;
    hd.friction = 0.25f;
    h->setup(hd);
    // B turned by 0.5 about the axis relative to A: exactly at the upper limit.
    const RigidBodyFrame fa = frameOf({}, axisAngle({0, 0, 1, 0}, -0.6f));
    const RowErrors he = buildHingeRows(*h->limitRecord, fa, frameOf({}, {0, 0, 0, 1}), 60.f);
    EXPECT_EQ(h->limitRecord->rows[2].upperBound, FLT_MAX);
    EXPECT_EQ(h->limitRecord->rows[2].lowerBound, -0.25f);
    EXPECT_NEAR(he.positionError.z, std::min(0.f, 0.5f - 0.6f + kSlop), 2e-3f);
    EXPECT_NEAR(he.positionError.x, 0.f, 1e-5f);
}

TEST(Joints, MuscleDeadZone) {
    System w(jointWorld());
    RigidBody* a = body(w, {0, 0, 0, 0});
    auto* m = static_cast<Constraint::Muscle*>(w.createConstraint(&Constraint::Muscle::DTI));
    MuscleDesc d;
    d.bodyA = a;
    d.strength0 = 1.f;
    d.strength2 = 3.f;
    d.strength1 = 2.f;
    m->setup(d);
    EXPECT_EQ(m->record->area[3].z, 3.f); // the second value drives the twist row
    const Quat near = qmul(axisAngle({1, 0, 0, 0}, 0.02f), axisAngle({0, 0, 1, 0}, 0.03f));
    RowErrors e = buildMuscleRows(*m->record, a->mpState->frame(), frameOf({}, near), 60.f);
    EXPECT_EQ(e.positionError.x, 0.f);
    EXPECT_EQ(e.positionError.z, 0.f);
    e = buildMuscleRows(*m->record, a->mpState->frame(), frameOf({}, axisAngle({0, 0, 1, 0}, 0.5f)), 60.f);
    EXPECT_NEAR(std::fabs(e.positionError.z), 0.5f - kSlop, 1e-3f);
    EXPECT_EQ(m->record->rows[2].upperBound, 3.f);
}

// ---------------------------------------------------------------------------
// Contact manifold
// ---------------------------------------------------------------------------

namespace {
ContactPoint cp(const Vec4& pa, f32 sep, const Vec4& n = {0, 1, 0, 0}) {
    ContactPoint c;
    c.pointA = {pa.x, pa.y, pa.z, sep};
    c.pointB = sub3(pa, scale3(n, sep));
    c.normal = n;
    return c;
}
const ManifoldParams kParams{1.f, 4.f, 0.25f};
} // namespace

TEST(Manifold, RefreshDropsBrokenAndDriftedPointsInOrder) {
    ContactManifold m;
    m.state = 0x00000005; // low bits kept
    // A's centre lies below the contact surface, as a resting body's does.
    const RigidBodyFrame a = frameOf({0, -5, 0, 0}, {0, 0, 0, 1}), b = frameOf({0, 0, 0, 0}, {0, 0, 0, 1});
    refreshManifold(m, a, b, kParams);
    EXPECT_EQ(m.state, 0x00000005u); // empty: only the count bits
    addContactPoint(m, a, b, cp({0, 0, 0, 0}, -0.1f), kParams);
    addContactPoint(m, a, b, cp({10, 0, 0, 0}, -0.1f), kParams);
    addContactPoint(m, a, b, cp({0, 0, 10, 0}, -0.1f), kParams);
    ASSERT_EQ(m.count(), 3u);
    m.points[0][1].axis.w = 7.f;
    m.points[2][0].axis.w = 9.f;
    // A moves up by 0.5: every point separates by 0.4, below the limit 1.
    refreshManifold(m, frameOf({0, -4.5f, 0, 0}, {0, 0, 0, 1}), b, kParams);
    EXPECT_EQ(m.count(), 3u);
    EXPECT_NEAR(m.separation.x, 0.4f, 1e-5f);
    // A lifts on its +z side: the point at z = 10 separates beyond 1 and is
    // dropped; the others stay packed in their order.
    const Quat tilt = axisAngle({1, 0, 0, 0}, -0.15f);
    ASSERT_GT(qrotate(tilt, {0, 5, 10, 0}).y - 5.f, 1.2f);
    refreshManifold(m, frameOf({0, -5, 0, 0}, tilt), b, kParams);
    ASSERT_EQ(m.count(), 2u);
    EXPECT_EQ(m.localAnchorA[1].x, 10.f);
    EXPECT_EQ(m.points[0][1].axis.w, 7.f);
    EXPECT_EQ(m.state & 0xFFFFFF, 5u);
    // Sliding A sideways beyond sqrt(maxDriftSq) drops every point.
    refreshManifold(m, frameOf({2.5f, -5, 0, 0}, {0, 0, 0, 1}), b, kParams);
    EXPECT_EQ(m.count(), 0u);
}

TEST(Manifold, MergeCollinearAndEdges) {
    const RigidBodyFrame a = frameOf({0, -5, 0, 0}, {0, 0, 0, 1}), b = frameOf({0, 0, 0, 0}, {0, 0, 0, 1});
    ContactManifold m;
    addContactPoint(m, a, b, cp({0, 0, 0, 0}, -0.1f), kParams);
    addContactPoint(m, a, b, cp({10, 0, 0, 0}, -0.1f), kParams);
    m.points[1][0].axis.w = 4.f;
    // Within the merge distance of point 1: replaces it, impulses kept.
    addContactPoint(m, a, b, cp({10.2f, 0, 0, 0}, -0.2f), kParams);
    EXPECT_EQ(m.count(), 2u);
    EXPECT_EQ(m.points[1][0].axis.w, 4.f);
    EXPECT_NEAR(m.localAnchorA[1].x, 10.2f, 1e-6f);
    // In line with the two: replaces the nearer (point 1), not added.
    addContactPoint(m, a, b, cp({14, 0, 0, 0}, -0.1f), kParams);
    EXPECT_EQ(m.count(), 2u);
    EXPECT_EQ(m.localAnchorA[1].x, 14.f);
    // Fill to four, then a fifth point outside one edge replaces an end of it.
    addContactPoint(m, a, b, cp({14, 0, 10, 0}, -0.1f), kParams);
    addContactPoint(m, a, b, cp({0, 0, 10, 0}, -0.1f), kParams);
    ASSERT_EQ(m.count(), 4u);
    addContactPoint(m, a, b, cp({5, 0, 5, 0}, -0.1f), kParams); // inside: sees no edge
    EXPECT_EQ(m.count(), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_NE(m.localAnchorA[i].x, 5.f);
    EXPECT_EQ(m.points[0][0].axis.w, 0.f);
}

TEST(Manifold, CollinearTestUsesBodyFrameNormal) {
    // A is turned a quarter about z; its contact face is its local +y side.
    // The offsets between anchors are in A's frame, the normal in world
    // space: dotting one with the other unturned would read 0 here and take
    // three spread points for collinear.
    const Quat q = axisAngle({0, 0, 1, 0}, 1.5707964f);
    const RigidBodyFrame a = frameOf({0, 0, 0, 0}, q), b = frameOf({0, 0, 0, 0}, {0, 0, 0, 1});
    const Vec4 n = qrotate(q, {0, 1, 0, 0});
    ContactManifold m;
    addContactPoint(m, a, b, cp(qrotate(q, {0, 5, 0, 0}), -0.1f, n), kParams);
    addContactPoint(m, a, b, cp(qrotate(q, {10, 5, 0, 0}), -0.1f, n), kParams);
    addContactPoint(m, a, b, cp(qrotate(q, {0, 5, 10, 0}), -0.1f, n), kParams);
    EXPECT_EQ(m.count(), 3u);
    // Truly in line in A's frame: replaces the nearer point instead.
    ContactManifold line;
    addContactPoint(line, a, b, cp(qrotate(q, {0, 5, 0, 0}), -0.1f, n), kParams);
    addContactPoint(line, a, b, cp(qrotate(q, {10, 5, 0, 0}), -0.1f, n), kParams);
    addContactPoint(line, a, b, cp(qrotate(q, {14, 5, 0, 0}), -0.1f, n), kParams);
    EXPECT_EQ(line.count(), 2u);
}

TEST(Manifold, TangentsAndEventRecord) {
    const RigidBodyFrame a = frameOf({0, 0, 0, 0}, {0, 0, 0, 1}, {1, 0, 0, 0}), b = frameOf({0, 0, 0, 0}, {0, 0, 0, 1});
    ContactManifold m;
    addContactPoint(m, a, b, cp({0, 0, 0, 0}, -0.1f), kParams);
    EXPECT_NEAR(m.points[0][1].axis.x, 1.f, 1e-5f); // along the sliding velocity
    const RigidBodyFrame still = frameOf({}, {0, 0, 0, 1});
    ContactManifold m2;
    addContactPoint(m2, still, still, cp({0, 0, 0, 0}, -0.1f), kParams);
    Vec4 p, q;
    planeSpace({0, 1, 0, 0}, &p, &q);
    EXPECT_NEAR(m2.points[0][1].axis.x, p.x, 1e-6f);
    EXPECT_NEAR(m2.points[0][2].axis.z, q.z, 1e-6f);

    const ContactEventRecord r(frameOf({1, 2, 3, 4}, {0, 0, 0, 1}), frameOf({5, 6, 7, 8}, {0, 1, 0, 0}));
    EXPECT_EQ(r.rows[0].w, 4.f);
    EXPECT_EQ(r.rows[1].x, 5.f);
    EXPECT_EQ(r.rows[3].y, 1.f);
}
