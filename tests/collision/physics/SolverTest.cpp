#include "collision/physics/Constraint.h"
#include "collision/physics/ContactGeneration.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace nPhysics;

namespace {

SystemDesc worldDesc(u32 processors = 1, u32 maxBodies = 64) {
    SystemDesc d;
    d.maxBodies = maxBodies;
    d.maxPairs = 512;
    d.maxJoints = 16;
    d.materialCount = 4;
    d.processorCount = processors;
    return d;
}

// A flat stage at y = 0: two triangles whose edges all admit contacts.
struct FlatStage {
    StageFace faces[2];
    std::atomic<u32> queries{0};

    FlatStage() {
        const Vec4 a{-1000, 0, -1000, 0}, b{-1000, 0, 1000, 0}, c{1000, 0, 1000, 0}, d{1000, 0, -1000, 0};
        const Vec4 up{0, 1, 0, 0};
        faces[0].triangle = faces[1].triangle = true;
        faces[0].a = a;
        faces[0].b = b;
        faces[0].c = c;
        faces[1].a = a;
        faces[1].b = c;
        faces[1].c = d;
        faces[0].normal = faces[1].normal = up;
        faces[0].flags = faces[1].flags = 0x7E;
    }
    static void query(void* context, System& w, u32 body, const ZtAABB& box, u32, u32) {
        FlatStage& s = *static_cast<FlatStage*>(context);
        s.queries.fetch_add(1, std::memory_order_relaxed);
        if (box.minpos.y > 0.f) return;
        for (const StageFace& f : s.faces) w.contactFace(f, body);
    }
    void install(System& w) {
        StageQuery q;
        q.context = this;
        q.query = &FlatStage::query;
        w.setStageQuery(q);
    }
};

RigidBody* addBox(System& w, const Vec4& pos, const Vec4& half, f32 density = 1.f, u32 flags = 0) {
    RigidBody* b = w.createBody();
    RigidBodyDesc desc;
    ZtOBB box;
    box.coord = ZtMatrix::identity();
    box.extent = ZtVector3(half.x, half.y, half.z);
    desc.addBox(box, density, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    desc.position = pos;
    desc.maxLinearSpeed = 1000.f;
    desc.maxAngularSpeed = 10.f;
    desc.staticFriction = 0.6f;
    desc.kineticFriction = 0.5f;
    desc.flags = flags;
    b->setup(desc);
    return b;
}

RigidBody* addBall(System& w, const Vec4& pos, f32 radius, f32 density, f32 friction = 0.6f) {
    RigidBody* b = w.createBody();
    RigidBodyDesc desc;
    ZtSphere s;
    s.r = radius;
    desc.addSphere(s, density, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    desc.position = pos;
    desc.maxLinearSpeed = 1000.f;
    desc.maxAngularSpeed = 10.f;
    desc.staticFriction = friction;
    desc.kineticFriction = friction;
    b->setup(desc);
    return b;
}

// Frictionless stage materials (the static world bodies' step rows).
void slipperyStage(System& w) {
    for (u32 i = 0; i < w.mMaterialCount; ++i) w.mpMaterials[i].mStaticFriction = w.mpMaterials[i].mKineticFriction = 0.f;
}

f32 stageNormalImpulse(System& w, u32 body) {
    f32 sum = 0.f;
    for (u32 k = 0; k < w.mPairCacheCount; ++k) {
        const PairEntry& p = w.mPairCache[k];
        if (p.bodyA != body || p.bodyB < w.mMaxBodies) continue;
        const ContactManifold& m = w.mpContactBlocks[p.contactHandle];
        for (u32 i = 0; i < m.count(); ++i) sum += m.points[i][0].axis.w;
    }
    return sum;
}

} // namespace

// ---------------------------------------------------------------------------
// Integration
// ---------------------------------------------------------------------------

TEST(PhysicsIntegration, FreeFallFollowsTheStepClosedForm) {
    System w(worldDesc());
    RigidBody* b = addBall(w, {0, 5000, 0, 0}, 5.f, 1.f);
    b->mpDynamics->maxLinearSpeed = 1e6f;
    const f32 y0 = 5000.f, g = w.mGravityStep.y;
    for (u32 n = 1; n <= 120; ++n) {
        w.step();
        const f64 v = f64(n) * g;
        const f64 y = y0 + f64(g) * n * (n + 1) / 2.0;
        ASSERT_NEAR(b->mpState->linearVelocity.y, v, 1e-4 * std::fabs(v)) << n;
        ASSERT_NEAR(b->mpState->position.y, y, 1e-5 * std::fabs(y) + 1e-3) << n;
    }
    EXPECT_FALSE(b->mpFlags->current & BODY_ASLEEP);
}

// A damping value d is the fraction of velocity lost per second: a free body
// (no gravity, no contact) keeps (1 - d)^(n / 60) of its velocities after n
// steps. The damping comes before the move of each step, so the distance
// covered in n steps is v f (1 - f^n) / (1 - f) with f = (1 - d)^(1/60) and
// v the velocity per step. The no-damping flag keeps the velocities.
TEST(PhysicsIntegration, DampingKeepsTheGivenFractionPerSecond) {
    struct Case {
        const char* what;
        f32 linear, angular; // damping values
        u32 flags;
    };
    const Case cases[] = {
        {"0.9 on both", 0.9f, 0.9f, 0},
        {"0.5 and 0.2", 0.5f, 0.2f, 0},
        {"none and 0.95", 0.f, 0.95f, 0},
        {"0.9 on both, damping switched off", 0.9f, 0.9f, BODY_NO_DAMPING},
    };
    const Vec4 v0{120.f, 0.f, -60.f, 0.f}; // per second
    // Fast enough to stay above the low-speed band for the whole second.
    const Vec4 w0{0.f, 12.f, 6.f, 0.f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        System w(worldDesc());
        RigidBody* b = w.createBody();
        RigidBodyDesc desc;
        ZtSphere s;
        s.r = 5.f;
        desc.addSphere(s, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
        desc.position = {0, 500, 0, 0};
        desc.linearVelocity = v0;
        desc.angularVelocity = w0;
        desc.maxLinearSpeed = 1000.f;
        desc.maxAngularSpeed = 10.f;
        desc.linearDamping = c.linear;
        desc.angularDamping = c.angular;
        desc.flags = BODY_NO_GRAVITY | c.flags;
        b->setup(desc);
        const bool damped = (c.flags & BODY_NO_DAMPING) == 0;
        const f64 fl = damped ? std::pow(1.0 - f64(c.linear), 1.0 / 60.0) : 1.0;
        const f64 fa = damped ? std::pow(1.0 - f64(c.angular), 1.0 / 60.0) : 1.0;
        for (u32 n = 1; n <= 60; ++n) {
            w.step();
            if (n % 15) continue;
            const f64 kl = std::pow(fl, f64(n)), ka = std::pow(fa, f64(n));
            const RigidBodyState& st = *b->mpState;
            EXPECT_NEAR(st.linearVelocity.x * 60.0, v0.x * kl, 2e-5 * std::fabs(v0.x)) << n;
            EXPECT_NEAR(st.linearVelocity.z * 60.0, v0.z * kl, 2e-5 * std::fabs(v0.z)) << n;
            EXPECT_NEAR(st.angularVelocity.y * 60.0, w0.y * ka, 2e-5 * std::fabs(w0.y)) << n;
            EXPECT_NEAR(st.angularVelocity.z * 60.0, w0.z * ka, 2e-5 * std::fabs(w0.z)) << n;
            const f64 covered = damped && c.linear > 0.f ? fl * (1.0 - kl) / (1.0 - fl) : f64(n);
            EXPECT_NEAR(st.position.x, v0.x / 60.0 * covered, 1e-3) << n;
            EXPECT_NEAR(st.position.z, v0.z / 60.0 * covered, 1e-3) << n;
        }
        // One second of steps leaves the fraction 1 - d.
        if (damped) {
            EXPECT_NEAR(b->mpState->linearVelocity.x * 60.f / v0.x, 1.f - c.linear, 1e-5f);
            EXPECT_NEAR(b->mpState->angularVelocity.y * 60.f / w0.y, 1.f - c.angular, 1e-5f);
        }
    }
}

TEST(PhysicsIntegration, SkippedFlagsLimitsAndQuietTest) {
    IntegrationParams p;
    RigidBodyDynamics d;
    d.maxLinearSpeed = 2.f;
    d.maxAngularSpeed = 1.f;
    VelocityDelta delta;
    delta.linear = {1, 0, 0, 0};
    // Any of 0x818010: nothing at all changes.
    for (u32 f : {0x10u, 0x8000u, 0x10000u, 0x800000u}) {
        RigidBodyState s;
        s.linearVelocity = {0.5f, 0, 0, 0};
        u32 flags = f;
        integrateBody(s, delta, d, flags, p);
        EXPECT_EQ(s.linearVelocity.x, 0.5f);
        EXPECT_EQ(s.position.x, 0.f);
        EXPECT_EQ(flags, f);
    }
    // A speed exactly at the limit is kept; above it is scaled to it.
    RigidBodyState s;
    u32 flags = 0;
    s.linearVelocity = {1, 0, 0, 0};
    integrateBody(s, delta, d, flags, p);
    EXPECT_EQ(s.linearVelocity.x, 2.f);
    EXPECT_EQ(s.position.x, 2.f);
    s.linearVelocity = {3, 0, 0, 0};
    integrateBody(s, delta, d, flags, p);
    EXPECT_FLOAT_EQ(s.linearVelocity.x, 2.f);
    // Unreached bodies (level 127) never turn quiet; reached ones do, and a
    // drift beyond the allowance restarts the count.
    RigidBodyState q;
    setBodyLevel(q, 127);
    flags = 0;
    integrateBody(q, VelocityDelta{}, d, flags, p);
    EXPECT_FALSE(flags & (BODY_QUIET | BODY_QUIET_TRACKING));
    setBodyLevel(q, -128);
    integrateBody(q, VelocityDelta{}, d, flags, p);
    EXPECT_TRUE(flags & BODY_QUIET);
    for (int i = 0; i < 5; ++i) integrateBody(q, VelocityDelta{}, d, flags, p);
    EXPECT_EQ(d.sleepCounter, 5u);
    q.position = {4, 0, 0, q.position.w};
    flags |= BODY_STAGE;
    integrateBody(q, VelocityDelta{}, d, flags, p);
    EXPECT_EQ(d.sleepCounter, 0u);
    EXPECT_FALSE(flags & (BODY_QUIET | BODY_STAGE));
    // Turning past the allowed dot product restarts it as well.
    integrateBody(q, VelocityDelta{}, d, flags, p);
    ASSERT_TRUE(flags & BODY_QUIET);
    q.orientation = {0.f, std::sin(0.05f), 0.f, std::cos(0.05f)};
    integrateBody(q, VelocityDelta{}, d, flags, p);
    EXPECT_FALSE(flags & BODY_QUIET);
    // The orientation follows the spin and stays unit length.
    RigidBodyState r;
    r.angularVelocity = {0, 0.01f, 0, 0};
    u32 rf = 0;
    d.maxAngularSpeed = 1.f;
    for (int i = 0; i < 100; ++i) integrateBody(r, VelocityDelta{}, d, rf, p);
    EXPECT_NEAR(r.orientation.dot(r.orientation), 1.f, 1e-5f);
    EXPECT_NEAR(2.f * std::atan2(r.orientation.y, r.orientation.w), 1.f, 1e-3f);
}

// ---------------------------------------------------------------------------
// Kernels
// ---------------------------------------------------------------------------

TEST(PhysicsKernels, MasslessRowsGiveZeroNotInfinity) {
    // Two bodies of mass 0 that both take impulses: K = 0 for every row.
    ContactManifold m;
    m.setCount(1);
    m.points[0][0].axis = {0, 1, 0, 0};
    m.points[0][1].axis = {1, 0, 0, 0};
    m.points[0][2].axis = {0, 0, 1, 0};
    lane(m.separation, 0) = -2.f;
    RigidBodyState a, b;
    a.solver = b.solver = {1, 0.5f, 0.5f, 0};
    a.linearVelocity = {0, -1, 0, 0};
    setSolverFlags(a, 0);
    setSolverFlags(b, 0);
    VelocityDelta da, db;
    const SolverParams params = defaultSolverParams(60.f);
    prepareContact(m, a, b, da, db, params);
    solveContact(m, da, db, params);
    for (u32 r = 0; r < 3; ++r) {
        EXPECT_TRUE(std::isfinite(m.points[0][r].angularA.w));
        EXPECT_TRUE(std::isfinite(m.points[0][r].angularB.w));
        EXPECT_EQ(m.points[0][r].axis.w, 0.f);
    }
    EXPECT_TRUE(std::isfinite(da.linear.y));

    ConstraintRecord j;
    j.header.flags = KIND_BALL << 4 | 3;
    for (u32 i = 0; i < 3; ++i) {
        j.rows[i].axis = {i == 0 ? 1.f : 0.f, i == 1 ? 1.f : 0.f, i == 2 ? 1.f : 0.f, 0.f};
        j.rows[i].lowerBound = -1e30f;
        j.rows[i].upperBound = 1e30f;
    }
    prepareJoint(j, a, b, da, db, params, 60.f);
    solveJoint(j, da, db);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(j.rows[i].scale, 0.f);
        EXPECT_EQ(j.rows[i].axis.w, 0.f);
    }
}

TEST(PhysicsKernels, ContactImpulseAndFrictionBounds) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    const SolverParams params = defaultSolverParams(60.f);
    for (int c = 0; c < 200; ++c) {
        ContactManifold m;
        m.setCount(2);
        for (u32 i = 0; i < 2; ++i) {
            m.armA[i] = {u(rng) * 10, -10, u(rng) * 10, 0};
            m.armB[i] = {u(rng) * 10, 10, u(rng) * 10, 0};
            m.points[i][0].axis = {0, 1, 0, 0};
            m.points[i][1].axis = {1, 0, 0, 0};
            m.points[i][2].axis = {0, 0, 1, 0};
            lane(m.separation, i) = u(rng);
        }
        m.slidingMask = c & 1 ? 0xFFFFFFFFu : 0;
        RigidBodyState a, b;
        a.solver = {1, 0.8f, 0.4f, 0.5f};
        b.solver = {1, 0.8f, 0.4f, 0.25f};
        for (u32 r = 0; r < 3; ++r) {
            a.invInertia[r] = b.invInertia[r] = Vec4{};
            lane(a.invInertia[r], r) = 0.01f;
            lane(b.invInertia[r], r) = 0.02f;
        }
        a.linearVelocity = {u(rng) * 3, u(rng) * 3, u(rng) * 3, 0};
        b.angularVelocity = {u(rng), u(rng), u(rng), 0};
        setBodyLevel(a, 127);
        setBodyLevel(b, 127);
        const u32 fa = (c % 3 == 0) ? 4u : 0u;
        setSolverFlags(a, fa);
        setSolverFlags(b, 0);
        VelocityDelta da, db;
        prepareContact(m, a, b, da, db, params);
        // Kinetic friction after a sliding step (box kernels).
        if (fa == 0) EXPECT_FLOAT_EQ(m.frictionLimits.x, m.slidingMask ? 0.4f : 0.8f);
        for (int it = 0; it < 7; ++it) solveContact(m, da, db, params);
        for (u32 i = 0; i < 2; ++i) {
            const f32 ln = m.points[i][0].axis.w, t1 = m.points[i][1].axis.w, t2 = m.points[i][2].axis.w;
            ASSERT_GE(ln, 0.f);
            if (fa == 0) {
                EXPECT_LE(std::fabs(t1), m.frictionLimits.x * ln * 1.0001f + 1e-6f);
                EXPECT_LE(std::fabs(t2), m.frictionLimits.x * ln * 1.0001f + 1e-6f);
            } else {
                EXPECT_LE(std::sqrt(t1 * t1 + t2 * t2), m.frictionLimits.y * ln * 1.001f + 1e-6f);
            }
        }
    }
}

TEST(PhysicsKernels, LevelsMakeTheLowerBodyHeavier) {
    ContactManifold m;
    m.setCount(1);
    m.points[0][0].axis = {0, 1, 0, 0};
    m.points[0][1].axis = {1, 0, 0, 0};
    m.points[0][2].axis = {0, 0, 1, 0};
    RigidBodyState a, b;
    a.solver = b.solver = {1, 0, 0, 1};
    setSolverFlags(a, 0);
    setSolverFlags(b, 0);
    const SolverParams params = defaultSolverParams(60.f);
    VelocityDelta da, db;
    setBodyLevel(a, 3);
    setBodyLevel(b, 3);
    prepareContact(m, a, b, da, db, params);
    EXPECT_EQ(m.inverseMassA, 1.f);
    EXPECT_EQ(m.inverseMassB, 1.f);
    setBodyLevel(b, -128);
    prepareContact(m, a, b, da, db, params);
    EXPECT_EQ(m.inverseMassA, 1.f);
    EXPECT_FLOAT_EQ(m.inverseMassB, 5.f / 7.f);
    // The penetration bias starts beyond half a unit: 0.3 x (d - 0.5).
    lane(m.separation, 0) = -1.5f;
    setBodyLevel(b, 3);
    prepareContact(m, a, b, da, db, params);
    const f32 k = m.points[0][0].angularA.w / 0.3f; // bias x K with u = 0
    EXPECT_NEAR(k * 2.f, 1.f, 2e-3f);                // K = 2: (0.3 x 1.0) x k
    lane(m.separation, 0) = -0.5f;
    prepareContact(m, a, b, da, db, params);
    EXPECT_EQ(m.points[0][0].angularA.w, 0.f);
}

// ---------------------------------------------------------------------------
// The solver in the world
// ---------------------------------------------------------------------------

TEST(PhysicsSolver, HeadOnSpheresKeepMomentum) {
    System w(worldDesc());
    w.mGravityStep = Vec4{};
    for (u32 i = 0; i < w.mMaterialCount; ++i) w.mpMaterials[i].mStaticFriction = 0.f;
    RigidBody* a = addBall(w, {-30, 100, 0, 0}, 10.f, 1.f, 0.f);
    RigidBody* b = addBall(w, {30, 100, 0, 0}, 10.f, 3.f, 0.f);
    a->mpState->linearVelocity = {2.f, 0, 0, 0};
    b->mpState->linearVelocity = {-1.f, 0, 0, 0};
    const f32 ma = a->mMass, mb = b->mMass;
    const f32 p0 = ma * 2.f - mb * 1.f;
    const f32 e0 = 0.5f * ma * 4.f + 0.5f * mb * 1.f;
    bool touched = false;
    for (int i = 0; i < 80; ++i) {
        w.step();
        touched |= w.mPairCacheCount > 0 && w.mpContactBlocks[w.mPairCache[0].contactHandle].count() > 0;
        const f32 va = a->mpState->linearVelocity.x, vb = b->mpState->linearVelocity.x;
        ASSERT_NEAR(ma * va + mb * vb, p0, 1e-3f * std::fabs(p0) + 1e-3f) << i;
        ASSERT_LE(0.5f * ma * va * va + 0.5f * mb * vb * vb, e0 * 1.0001f) << i;
        EXPECT_NEAR(a->mpState->linearVelocity.y, 0.f, 1e-5f);
    }
    EXPECT_TRUE(touched);
    // They met and now part or move together: A no longer outruns B.
    EXPECT_LE(a->mpState->linearVelocity.x, b->mpState->linearVelocity.x + 1e-3f);
}

TEST(PhysicsSolver, BoxRestsOnTheStageAndSleeps) {
    System w(worldDesc());
    FlatStage stage;
    stage.install(w);
    RigidBody* box = addBox(w, {0, 30, 0, 0}, {10, 10, 10, 0});
    const f32 m = box->mMass;
    bool asleepSeen = false;
    u32 sleptAt = 0;
    for (u32 i = 1; i <= 400 && !asleepSeen; ++i) {
        w.step();
        if (i == 150) {
            // Settled: the stage carries the weight step by step.
            EXPECT_GE(box->mpState->position.y, 9.5f - 1e-3f);
            EXPECT_NEAR(stageNormalImpulse(w, box->mIndex), -m * w.mGravityStep.y, 0.02f * m * -w.mGravityStep.y);
            EXPECT_LT(std::fabs(box->mpState->linearVelocity.y), 0.01f);
        }
        if (box->mpFlags->current & BODY_ASLEEP) {
            asleepSeen = true;
            sleptAt = i;
        }
    }
    ASSERT_TRUE(asleepSeen);
    EXPECT_GT(sleptAt, 120u);
    // Resting within the allowed penetration of half a unit.
    EXPECT_GE(box->mpState->position.y, 9.5f - 1e-3f);
    EXPECT_LE(box->mpState->position.y, 10.f);
    EXPECT_EQ(box->mpState->linearVelocity.y, 0.f);
    // Asleep beside the stage: no further stage queries for it.
    const u32 before = stage.queries.load();
    for (int i = 0; i < 10; ++i) w.step();
    EXPECT_EQ(stage.queries.load(), before);
    EXPECT_TRUE(box->mpFlags->current & BODY_ASLEEP);
}

TEST(PhysicsSolver, FiveBoxStackStandsForTenSeconds) {
    System w(worldDesc());
    FlatStage stage;
    stage.install(w);
    std::vector<RigidBody*> boxes;
    for (int i = 0; i < 5; ++i) boxes.push_back(addBox(w, {0, 10.f + 20.f * i, 0, 0}, {10, 10, 10, 0}));
    for (int i = 0; i < 60; ++i) w.step();
    std::vector<Vec4> settled;
    for (int i = 0; i < 5; ++i) {
        settled.push_back(boxes[i]->mpState->position);
        // Each contact below a box sinks by at most the allowed penetration.
        EXPECT_NEAR(settled[i].y, 10.f + 20.f * i, 0.5f * (i + 1)) << i;
    }
    for (int i = 0; i < 600; ++i) {
        w.step();
        for (int b = 0; b < 5; ++b) {
            const Vec4 d = sub3(boxes[b]->mpState->position, settled[b]);
            ASSERT_LT(std::sqrt(dot3(d, d)), 1.f) << "box " << b << " step " << i;
        }
    }
}

TEST(PhysicsSolver, BallJointPendulumKeepsItsLengthAndPeriod) {
    System w(worldDesc());
    const f32 L = 100.f;
    // Swung out by 0.1 rad about z, then hung from the pivot.
    const f32 angle = 0.1f;
    RigidBody* bob = addBall(w, {L * std::sin(angle), 500.f - L * std::cos(angle), 0, 0}, 10.f, 1.f);
    auto* joint = static_cast<Constraint::BallJoint*>(w.createConstraint(&Constraint::BallJoint::DTI));
    ASSERT_NE(joint, nullptr);
    BallJointDesc d;
    d.pivot = {0, 500, 0, 0};
    d.bodyA = bob;
    d.errorReduction = 0.2f;
    joint->setup(d);
    f32 prevX = bob->mpState->position.x;
    std::vector<f32> crossings;
    f32 worst = 0.f;
    for (int i = 1; i <= 60 * 7; ++i) {
        w.step();
        const Vec4 p = bob->mpState->position;
        const f32 len = std::sqrt(p.x * p.x + (p.y - 500.f) * (p.y - 500.f) + p.z * p.z);
        worst = std::max(worst, std::fabs(len - L));
        if ((prevX > 0.f) != (p.x > 0.f)) crossings.push_back(f32(i - 1) + prevX / (prevX - p.x));
        prevX = p.x;
    }
    EXPECT_LT(worst, 0.1f);
    ASSERT_GE(crossings.size(), 5u);
    // Successive crossings are half periods apart.
    const f32 period = 2.f * (crossings.back() - crossings.front()) / f32(crossings.size() - 1) / 60.f;
    const f32 expected = 2.f * 3.14159265f * std::sqrt(L / 980.f);
    EXPECT_NEAR(period, expected, 0.02f * expected);
}

TEST(PhysicsSolver, NoIterationsMeansNoSolve) {
    System w(worldDesc());
    w.mSolverIterations = 0;
    FlatStage stage;
    stage.install(w);
    RigidBody* box = addBox(w, {0, 9, 0, 0}, {10, 10, 10, 0});
    w.step();
    // Only gravity acted: no contact impulse was applied.
    EXPECT_FLOAT_EQ(box->mpState->linearVelocity.y, w.mGravityStep.y);
    EXPECT_GT(w.mPairCacheCount, 0u);
}

TEST(PhysicsSolver, ThreadCountsGiveIdenticalStates) {
    auto run = [](u32 processors) {
        System w(worldDesc(processors, 128));
        FlatStage stage;
        stage.install(w);
        std::mt19937 rng(9);
        std::uniform_real_distribution<f32> u(-40.f, 40.f);
        for (int i = 0; i < 40; ++i) {
            RigidBody* b = (i & 1) ? addBox(w, {u(rng), 15.f + 25.f * (i % 8), u(rng), 0}, {6, 5, 7, 0})
                                   : addBall(w, {u(rng), 15.f + 25.f * (i % 8), u(rng), 0}, 6.f, 1.f);
            (void)b;
        }
        for (int i = 0; i < 90; ++i) w.step();
        std::vector<RigidBodyFrame> out;
        for (u32 i = 0; i < w.getActiveBodyCount(); ++i) out.push_back(w.getBody(i)->mpState->frame());
        return out;
    };
    const auto one = run(1);
    for (u32 processors : {2u, 8u}) {
        const auto many = run(processors);
        ASSERT_EQ(one.size(), many.size());
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(RigidBodyFrame)), 0) << processors;
    }
}
