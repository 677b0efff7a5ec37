#include "collision/physics/Constraint.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/StageBoxQuery.h"
#include "collision/physics/System.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace collisiontest;
using namespace nPhysics;

namespace {

// A collision world with one registered floor (a 2000 x 2000 quad at y 0)
// and a physics world whose box bodies fall onto it.
class StageTraversalTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs.clear();
        addQuad(m, {-1000, 0, -1000}, {-1000, 0, 1000}, {1000, 0, 1000}, {1000, 0, -1000}, 0, 1);
        mFloor = loadMesh(m);
        mIndex = mCollision->registerSbc(mFloor.get());
        ASSERT_NE(mIndex, sCollision::NONE);
        SystemDesc d;
        d.maxBodies = 8;
        d.maxPairs = 32;
        d.maxJoints = 2;
        d.materialCount = 2;
        d.processorCount = 2;
        mWorld = std::make_unique<System>(d);
    }
    void TearDown() override {
        mWorld.reset();
        CollisionFixture::TearDown();
    }

    // A 20 cm box of mass 1 centred at height y.
    RigidBody* dropBox(f32 y, u32 maskA = 0x7FFFFFFF, f32 x = 0.f) {
        RigidBody* body = mWorld->createBody();
        RigidBodyDesc desc;
        ZtOBB box;
        box.coord = ZtMatrix::identity();
        box.extent = ZtVector3(10, 10, 10);
        desc.addBox(box, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
        desc.position = {x, y, 0, 0};
        desc.maxLinearSpeed = 1000.f;
        desc.maxAngularSpeed = 10.f;
        desc.shapes.collisionMaskA = maskA;
        body->setup(desc);
        return body;
    }
    void run(u32 steps) {
        for (u32 i = 0; i < steps; ++i) mWorld->step();
    }

    MeshRef mFloor;
    u32 mIndex = sCollision::NONE;
    std::unique_ptr<System> mWorld;
};

TEST_F(StageTraversalTest, TheCollisionSystemRegistersItsWorld) {
    EXPECT_EQ(currentStageContext(), mCollision);
    // A second system going away leaves the first one's registration alone.
    sCollision* other = new sCollision;
    EXPECT_EQ(currentStageContext(), other);
    registerCollisionStage(mCollision);
    delete other;
    EXPECT_EQ(currentStageContext(), mCollision);
    unregisterCollisionStage(mCollision);
    EXPECT_EQ(currentStageContext(), nullptr);
    registerCollisionStage(mCollision);
}

TEST_F(StageTraversalTest, ABoxSettlesOnARegisteredMesh) {
    RigidBody* body = dropBox(20.f);
    run(120);
    EXPECT_GE(body->mpState->position.y, 9.5f - 1e-3f);
    EXPECT_LE(body->mpState->position.y, 10.f);
    EXPECT_TRUE(body->mpFlags->current & BODY_STAGE);
}

TEST_F(StageTraversalTest, AMovedMeshIsMetWhereItStands) {
    // Raised by 50 through a still move matrix: the traversal searches it
    // in its own frame and the faces reach the body in world space.
    const ZtMatrix at = translation(0.f, 50.f, 0.f);
    ASSERT_TRUE(mCollision->setSbcMatrixNow(mIndex, &at.m[0][0], 1));
    RigidBody* body = dropBox(70.f);
    run(120);
    EXPECT_GE(body->mpState->position.y, 59.5f - 1e-3f);
    EXPECT_LE(body->mpState->position.y, 60.f);
}

// What keeps the floor out of a body's query: the body's filter words, or
// the mesh switched off. Either way the box falls through.
TEST_F(StageTraversalTest, FilteredOutMeshesAreNotMet) {
    struct Case {
        const char* what;
        u32 maskA;
        bool enabled;
    };
    const Case cases[] = {{"attribute mask shares no type bit", 0, true}, {"mesh switched off", 0x7FFFFFFF, false}};
    f32 x = 0.f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        x += 100.f; // apart from the bodies of the other cases
        mCollision->setSbcEnable(mIndex, c.enabled ? 1 : 0);
        RigidBody* body = dropBox(20.f, c.maskA, x);
        run(60);
        EXPECT_LT(body->mpState->position.y, -100.f);
        mCollision->setSbcEnable(mIndex, 1);
    }
}

// Capsules on a floor of many faces: a grid of quads generated over the
// ground, several lying capsules dropped side by side, on top of each other
// and joined in a chain. A capsule falling from a height crosses more than
// its radius in one step (at 10 to 16 units a step with radius 8), so its
// segment may sink behind the face it lands on; it must still come back out
// and rest on the floor.
class CapsuleFloorTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs.clear();
        // 16 x 16 cells of 50 units over -400..400.
        for (int i = 0; i < 16; ++i) {
            for (int k = 0; k < 16; ++k) {
                const f32 x0 = -400.f + 50.f * f32(i), z0 = -400.f + 50.f * f32(k);
                addQuad(m, {x0, 0, z0}, {x0, 0, z0 + 50}, {x0 + 50, 0, z0 + 50}, {x0 + 50, 0, z0}, 0, 1);
            }
        }
        mFloor = loadMesh(m);
        ASSERT_NE(mCollision->registerSbc(mFloor.get()), sCollision::NONE);
    }
    void TearDown() override {
        mWorld.reset();
        CollisionFixture::TearDown();
    }
    // A fresh world for each case.
    void makeWorld(u32 processors = 4) {
        mWorld.reset();
        SystemDesc d;
        d.maxBodies = 16;
        d.maxPairs = 64;
        d.maxJoints = 8;
        d.materialCount = 2;
        d.processorCount = processors;
        mWorld = std::make_unique<System>(d);
    }

    static constexpr f32 kRadius = 8.f;

    // A capsule of radius 8 with its segment of half length 20 level and
    // turned by `yaw` about y, mass 2, centred at p; its turning is damped
    // so that a rolling capsule slows down.
    RigidBody* dropCapsule(const Vec4& p, f32 yaw) {
        RigidBody* body = mWorld->createBody();
        RigidBodyDesc desc;
        ZtCapsule c;
        c.p0 = ZtVector3(-20.f * std::cos(yaw), 0, 20.f * std::sin(yaw));
        c.p1 = ZtVector3(20.f * std::cos(yaw), 0, -20.f * std::sin(yaw));
        c.r = kRadius;
        desc.addCapsule(c, 2.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
        desc.position = p;
        desc.maxLinearSpeed = 1000.f;
        desc.maxAngularSpeed = 10.f;
        desc.staticFriction = 0.6f;
        desc.kineticFriction = 0.5f;
        desc.angularDamping = 0.9f;
        desc.shapes.collisionMaskA = 0x7FFFFFFF;
        body->setup(desc);
        return body;
    }
    // Consecutive bodies joined by cone-twist joints midway between them.
    void chain(const std::vector<RigidBody*>& bodies) {
        for (size_t i = 0; i + 1 < bodies.size(); ++i) {
            auto* j = static_cast<Constraint::ConeTwist*>(mWorld->createConstraint(&Constraint::ConeTwist::DTI));
            ASSERT_NE(j, nullptr);
            ConeTwistDesc d;
            d.pivot = scale3(add3(bodies[i]->mpState->position, bodies[i + 1]->mpState->position), 0.5f);
            d.bodyA = bodies[i];
            d.bodyB = bodies[i + 1];
            d.coneLimit = 0.8f;
            d.twistLower = -0.3f;
            d.twistUpper = 0.3f;
            j->setup(d);
        }
    }

    MeshRef mFloor;
    std::unique_ptr<System> mWorld;
};

TEST_F(CapsuleFloorTest, CapsulesDroppedTogetherAllRestOnTheFloor) {
    struct Case {
        const char* what;
        Vec4 at[3];
        f32 yaw[3];
        bool joined;
    };
    const Case cases[] = {
        {"side by side from 200", {{0, 200, -20, 0}, {0, 200, 0, 0}, {0, 200, 20, 0}}, {0, 0, 0}, false},
        {"side by side at three heights", {{0, 180, -20, 0}, {0, 280, 0, 0}, {0, 460, 20, 0}}, {0, 0, 0}, false},
        {"stacked crosswise", {{0, 180, 0, 0}, {0, 200, 0, 0}, {0, 220, 0, 0}}, {0, 1.5707964f, 0.4f}, false},
        {"in a row over cell edges", {{-60, 250, 50, 0}, {0, 250, 50, 0}, {60, 250, 50, 0}}, {0, 0, 0}, false},
        {"a joined chain", {{-56, 200, 0, 0}, {0, 200, 0, 0}, {56, 200, 0, 0}}, {0, 0, 0}, true},
        {"a joined chain falling tilted", {{-56, 150, 0, 0}, {0, 200, 0, 0}, {56, 250, 0, 0}}, {0, 0, 0}, true},
        {"a joined chain from 320", {{-56, 320, 0, 0}, {0, 320, 0, 0}, {56, 320, 0, 0}}, {0, 0.2f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeWorld();
        std::vector<RigidBody*> bodies;
        for (u32 i = 0; i < 3; ++i) bodies.push_back(dropCapsule(c.at[i], c.yaw[i]));
        if (c.joined) chain(bodies);
        f32 fastest = 0.f;
        Vec4 before[3];
        for (u32 s = 0; s < 360; ++s) {
            mWorld->step();
            for (RigidBody* b : bodies) fastest = std::max(fastest, -b->mpState->linearVelocity.y);
            if (s == 299) {
                for (u32 i = 0; i < 3; ++i) before[i] = bodies[i]->mpState->position;
            }
        }
        // The drop was fast enough to carry a capsule past its radius in
        // one step.
        EXPECT_GT(fastest, kRadius);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            const RigidBodyState& st = *bodies[i]->mpState;
            // The segment lies level on the floor or on another capsule:
            // the centre stands a radius (less the allowed penetration of
            // 0.5) above the floor, or higher on another capsule.
            EXPECT_GE(st.position.y, kRadius - 0.5f - 0.05f) << "fell through the floor";
            EXPECT_LT(st.position.y, 4.f * kRadius);
            EXPECT_LT(std::fabs(st.position.x), 300.f);
            EXPECT_LT(std::fabs(st.position.z), 300.f);
            // Settled: its height changed by less than a unit over the
            // last second (a capsule may still roll slowly on the floor).
            EXPECT_LT(std::fabs(st.position.y - before[i].y), 1.f);
        }
    }
}

// A capsule rolling on the floor (no slip at its contact) loses speed only
// through its angular damping; friction keeps the contact point still, and
// nothing resists rolling as such. Each step the damping factor
// f = (1 - 0.9)^(1/60) takes (1 - f) of the spin; friction at the contact, at
// the radius r from the axis, then shares the loss between spin and motion
// so that v = w r again: with k = I / (m r^2) about the axis, the speed is
// multiplied by 1 - (1 - f) k / (1 + k) per step. For the capsule (a
// cylinder of length 40 and two half balls of radius 8) I / m r^2 is
// (V_cyl / 2 + 2 V_ball / 5) / (V_cyl + V_ball), which makes 0.479 per
// second. The capsule slows by that factor second after second until it
// enters the low-speed band (0.19 rad/s, 1.5 a second here), and then stops
// and sleeps; it does not keep rolling slowly. The same run on 1, 2 and
// 6 threads ends at the same place to the bit.
TEST_F(CapsuleFloorTest, ARollingCapsuleSlowsAsItsDampingPredictsAndSleeps) {
    const f64 pi = 3.14159265358979;
    const f64 r = kRadius, length = 40.0;
    const f64 vCyl = pi * r * r * length, vBall = 4.0 / 3.0 * pi * r * r * r;
    const f64 k = (0.5 * vCyl + 0.4 * vBall) / (vCyl + vBall);
    const f64 f = std::pow(0.1, 1.0 / 60.0);
    const f64 perSecond = std::pow(1.0 - (1.0 - f) * k / (1.0 + k), 60.0);
    ASSERT_NEAR(perSecond, 0.479, 0.001);

    Vec4 rest[3];
    const u32 threads[3] = {1, 2, 6};
    for (u32 t = 0; t < 3; ++t) {
        SCOPED_TRACE(threads[t]);
        makeWorld(threads[t]);
        // Lying along x on the floor; settled before the push.
        RigidBody* body = dropCapsule({0.f, kRadius, -200.f, 0.f}, 0.f);
        for (u32 s = 0; s < 60; ++s) mWorld->step();
        ASSERT_FALSE(body->mpFlags->current & BODY_ASLEEP);
        // Rolling towards +z at 60 a second: w = v / r about +x.
        const f32 v0 = 60.f;
        body->setState(body->mpState->position, body->mpState->orientation, {0.f, 0.f, v0, 0.f},
                       {v0 / kRadius, 0.f, 0.f, 0.f});
        mWorld->applyRequests();
        f32 speed[7] = {};
        for (u32 s = 1; s <= 6 * 60; ++s) {
            mWorld->step();
            if (s % 60 == 0) {
                const Vec4 v = body->mpState->linearVelocity;
                speed[s / 60] = std::sqrt(v.x * v.x + v.z * v.z) * 60.f;
            }
        }
        // In the first two seconds it rolls over a cell edge, which lifts
        // it out of the landing's penetration; from then on each second
        // keeps the predicted fraction of the speed (5.3 a second at three
        // seconds, below the 6 it once kept rolling at, then 2.5 at four).
        for (u32 sec = 2; sec < 4; ++sec) {
            SCOPED_TRACE(sec);
            ASSERT_GT(speed[sec], 0.f);
            EXPECT_NEAR(speed[sec + 1] / speed[sec], perSecond, 0.01 * perSecond)
                << speed[sec] << " -> " << speed[sec + 1];
        }
        // By six seconds it has all but stopped in the low-speed band.
        EXPECT_LT(speed[6], 0.5f);
        const f32 at6 = body->mpState->position.z;
        // Then it sleeps within four more seconds, its speed below a
        // hundredth of a unit a second.
        u32 s = 0;
        while (!(body->mpFlags->current & BODY_ASLEEP) && s < 240) {
            mWorld->step();
            ++s;
        }
        EXPECT_TRUE(body->mpFlags->current & BODY_ASLEEP);
        const Vec4 v = body->mpState->linearVelocity;
        EXPECT_LT(std::sqrt(dot3(v, v)) * 60.f, 0.01f);
        // It rolled along z; from six seconds on no further than the sum
        // of the speeds per step, the speed then over 1 - the factor per
        // step.
        const Vec4 p = body->mpState->position;
        const f64 perStep = std::pow(perSecond, 1.0 / 60.0);
        EXPECT_LT(p.z - at6, speed[6] / 60.0 / (1.0 - perStep) + 0.5);
        EXPECT_GT(p.z, -200.f + v0);
        EXPECT_LT(std::fabs(p.x), 1.f);
        rest[t] = p;
    }
    for (u32 t = 1; t < 3; ++t) {
        EXPECT_EQ(std::memcmp(&rest[t], &rest[0], sizeof(Vec4)), 0) << threads[t];
    }
}

// Three capsules joined end to end by two cone-twist joints (cone 0.8 rad)
// dropped onto the floor: the joint anchors stay together within 0.5, no
// swing passes the cone by more than 3 degrees (the limit rows' slop), and
// the chain comes to rest and sleeps. A chain landing tilted, one end
// first, is jerked apart at the impact (by up to about 1.6 here) and pulled
// together again within a few steps: its anchors are held to 0.5 from one
// second on, once it has landed.
TEST_F(CapsuleFloorTest, AJoinedChainKeepsItsJointsAndSleeps) {
    constexpr f32 kCone = 0.8f;
    struct Case {
        const char* what;
        f32 height;
        f32 tilt;       // height step from one body to the next
        u32 heldFrom;   // first step whose anchor gap is measured
    };
    const Case cases[] = {{"level from 60", 60.f, 0.f, 0}, {"tilted from 80", 80.f, 15.f, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeWorld();
        std::vector<RigidBody*> bodies;
        for (u32 i = 0; i < 3; ++i)
            bodies.push_back(dropCapsule({-56.f + 56.f * f32(i), c.height + c.tilt * f32(i), 0, 0}, 0.f));
        std::vector<Constraint::ConeTwist*> joints;
        for (u32 i = 0; i < 2; ++i) {
            auto* j = static_cast<Constraint::ConeTwist*>(mWorld->createConstraint(&Constraint::ConeTwist::DTI));
            ASSERT_NE(j, nullptr);
            ConeTwistDesc d;
            d.pivot = scale3(add3(bodies[i]->mpState->position, bodies[i + 1]->mpState->position), 0.5f);
            d.bodyA = bodies[i];
            d.bodyB = bodies[i + 1];
            // The cone around the chain's axis x: frames turning z onto x.
            const Quat zToX{0.f, 0.70710678f, 0.f, 0.70710678f};
            d.frameA = d.frameB = zToX;
            d.coneLimit = kCone;
            d.twistLower = -0.3f;
            d.twistUpper = 0.3f;
            d.errorReduction = 0.1f;
            j->setup(d);
            joints.push_back(j);
        }
        f32 widestGap = 0.f, widestSwing = 0.f;
        for (u32 s = 0; s < 900; ++s) {
            mWorld->step();
            for (Constraint::ConeTwist* j : joints) {
                const RigidBodyState& a = *j->bodyA->mpState;
                const RigidBodyState& b = *j->bodyB->mpState;
                const Vec4 pa = add3(a.position, qrotate(a.orientation, j->record->area[0]));
                const Vec4 pb = add3(b.position, qrotate(b.orientation, j->record->area[1]));
                const Vec4 gap = sub3(pa, pb);
                if (s >= c.heldFrom) widestGap = std::max(widestGap, std::sqrt(dot3(gap, gap)));
                // Swing: the angle between the two frames' z axes.
                const Vec4 za = qrotate(qmul(a.orientation, j->limitRecord->area[0]), {0, 0, 1, 0});
                const Vec4 zb = qrotate(qmul(b.orientation, j->limitRecord->area[1]), {0, 0, 1, 0});
                const f32 cosine = std::max(-1.f, std::min(1.f, dot3(za, zb)));
                widestSwing = std::max(widestSwing, std::acos(cosine));
            }
        }
        EXPECT_LT(widestGap, 0.5f);
        EXPECT_LT(widestSwing, kCone + 3.f * 0.017453292f);
        for (u32 i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_GE(bodies[i]->mpState->position.y, kRadius - 0.55f);
            EXPECT_TRUE(bodies[i]->mpFlags->current & BODY_ASLEEP);
        }
    }
}

struct Bracketed {
    int begun = 0, ended = 0, open = 0, queriedOpen = 0;
    static void begin(void* c) {
        auto* b = static_cast<Bracketed*>(c);
        ++b->begun;
        ++b->open;
    }
    static void end(void* c) {
        auto* b = static_cast<Bracketed*>(c);
        ++b->ended;
        --b->open;
    }
    static u32 traverse(void* c, const ZtAABB&, const StageHandlers&, StageQueryRecord&) {
        auto* b = static_cast<Bracketed*>(c);
        if (b->open == 1) ++b->queriedOpen;
        return 0;
    }
};

TEST_F(StageTraversalTest, ThePassRunsInsideTheTraversalsBracket) {
    Bracketed b;
    setStageTraversal(&Bracketed::traverse, &b, &Bracketed::begin, &Bracketed::end);
    dropBox(200.f);
    run(3);
    EXPECT_EQ(b.begun, 3);
    EXPECT_EQ(b.ended, 3);
    EXPECT_EQ(b.queriedOpen, 3);
    registerCollisionStage(mCollision);
}

} // namespace
