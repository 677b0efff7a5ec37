#include "collision/physics/MassProperties.h"
#include "collision/physics/StageBoxQuery.h"
#include "collision/physics/System.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <memory>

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
