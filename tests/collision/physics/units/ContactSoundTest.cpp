#include "collision/physics/Constraint.h"
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/PhysicsSoundBinding.h"
#include "collision/physics/units/rRigidBody.h"
#include "collision/physics/units/uRigidBody.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "tests/collision/physics/units/RbdTestWriter.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

using namespace collisiontest;
using namespace nPhysics;
using namespace nPhysicsSound;

namespace {

// The sound system as a recorder. Two sound lists: the unit's (key
// material 2 -> its resource, sounds 1-5) and the world's (stage
// material 0 -> its resource, sounds 101-105).
struct RecordingSound : PhysicsSoundService {
    struct Request {
        u32 soundNo;
        void* owner;
    };
    std::vector<Request> requests;
    struct Resource {
        std::vector<Entry> entries[KIND_NUM];
        std::vector<const Entry*> pointers[KIND_NUM];
        RigidBodySoundView view;
        void build(u32 base, u32 duringContact) {
            for (u32 k = 0; k < KIND_NUM; ++k) {
                // One entry for kinds 0 and 1; two for the others, the last
                // being the silent floor.
                entries[k].push_back({0, 0.f, base + k + 1, 1});
                if (k >= KIND_SLIDE) entries[k].push_back({0, -1.f, base + 50, 1});
                for (const Entry& e : entries[k]) pointers[k].push_back(&e);
                view.tables[k] = {u32(pointers[k].size()), pointers[k].data()};
                view.enableDuringContact[k] = (duringContact >> k) & 1u;
            }
        }
    };
    cResource unitList, worldList, unitSounds, worldSounds;
    Resource unitView, worldView;

    void playSe(u32, u32 soundNo, void* owner, const ZtVector4&, uintptr_t, uintptr_t) override {
        requests.push_back({soundNo, owner});
    }
    void playSeOnJoint(u32, u32 soundNo, void* owner, uModel*, s32, uintptr_t, uintptr_t) override {
        requests.push_back({soundNo, owner});
    }
    bool viewRigidBodySound(const cResource* r, RigidBodySoundView* out) override {
        if (r == &unitSounds) *out = unitView.view;
        else if (r == &worldSounds) *out = worldView.view;
        else return false;
        return true;
    }
    u32 getListCount(const cResource* list) override { return list == &unitList || list == &worldList ? 1 : 0; }
    cResource* getListResource(const cResource* list, u32 i) override {
        if (i != 0) return nullptr;
        return list == &unitList ? &unitSounds : list == &worldList ? &worldSounds : nullptr;
    }
    s32 getListIndex(const cResource* list, s32 key) override {
        if (list == &unitList) return key == 2 ? 0 : -1;
        if (list == &worldList) return key == 0 ? 0 : -1;
        return -1;
    }
    u32 count(u32 soundNo) const {
        u32 n = 0;
        for (const Request& r : requests) n += r.soundNo == soundNo;
        return n;
    }
};

bool refuseAll(u32) { return false; }

// A 20 cm box of material 2 dropped on a registered floor.
class ContactSoundTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        sbctest::Mesh m;
        m.topKind = 1;
        m.groupKind = 1;
        m.attrs.clear();
        addQuad(m, {-1000, 0, -1000}, {-1000, 0, 1000}, {1000, 0, 1000}, {1000, 0, -1000}, 0, 1);
        mFloor = loadMesh(m);
        ASSERT_NE(mCollision->registerSbc(mFloor.get()), sCollision::NONE);
        SystemDesc d;
        d.maxBodies = 8;
        d.maxPairs = 32;
        d.maxJoints = 2;
        d.materialCount = 2;
        d.processorCount = 1;
        mWorld = std::make_unique<System>(d);
        // The unit's list requests impacts during contact; the world's
        // every continuous kind.
        mSound.unitView.build(0, 1u << KIND_PHYSICS);
        mSound.worldView.build(100, 0x1C);
        setService(&mSound);
        const u8 parents[1] = {255};
        mModel.setJoints(1, parents, nullptr);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
        mModel.mPos = {0.f, mStartY, 0.f, 0.f};
        rbdtest::File f;
        rbdtest::Body b;
        b.joint = 0xFFFFFFFFu;
        b.mass = 1.f;
        const f32 i = 200.f / 3.f;
        const f32 inertia[9] = {i, 0, 0, 0, i, 0, 0, 0, i};
        std::copy(inertia, inertia + 9, b.inertia);
        b.shapes.push_back({8, 2, 7, 1.f, rbdtest::box(10, 10, 10)});
        f.bodies = {b};
        mResource = new rRigidBody;
        std::string bytes = f.write();
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(mResource->load(&s));
        mUnit.setTarget(&mModel);
        ASSERT_TRUE(mUnit.setResource(mResource, 1.f));
        mUnit.setSoundList(&mSound.unitList, 0, 0);
        mWorld->setSoundList(&mSound.worldList, 0, 0);
    }
    void TearDown() override {
        mUnit.release();
        mWorld->releaseSoundList();
        mWorld.reset();
        mResource->release();
        setService(nullptr);
        CollisionFixture::TearDown();
    }
    void stepWithSounds() {
        mWorld->step();
        mUnit.contactSoundStep();
    }
    RigidBody* body() { return mUnit.getRigidBody(0); }

    MeshRef mFloor;
    std::unique_ptr<System> mWorld;
    RecordingSound mSound;
    uModel mModel;
    uRigidBody mUnit;
    rRigidBody* mResource = nullptr;
    f32 mStartY = 30.f;
};

TEST_F(ContactSoundTest, LandingRestingAndWaking) {
    EXPECT_EQ(mWorld->getStepCallbackCount(), 1u);
    // Falling: nothing touches, nothing plays.
    for (u32 k = 0; k < 5; ++k) stepWithSounds();
    EXPECT_TRUE(mSound.requests.empty());
    // Landing flat adds four points at once: only the kinds enabled during
    // contact play, from the unit's list (impact) and the world's (all).
    u32 steps = 0;
    while (mSound.requests.empty() && steps++ < 60) stepWithSounds();
    ASSERT_FALSE(mSound.requests.empty());
    for (u32 sound : {5u, 105u, 103u, 104u}) EXPECT_GE(mSound.count(sound), 1u) << sound;
    EXPECT_EQ(mSound.count(3), 0u);
    EXPECT_EQ(mSound.count(4), 0u);
    EXPECT_EQ(mSound.requests[0].owner, body());
    // Falling asleep plays the finish sound once for the floor.
    for (u32 k = 0; k < 400 && !(body()->mpFlags->current & BODY_ASLEEP); ++k) stepWithSounds();
    ASSERT_TRUE(body()->mpFlags->current & BODY_ASLEEP);
    EXPECT_EQ(mSound.count(2), 1u);
    const size_t asleep = mSound.requests.size();
    EXPECT_EQ(mUnit.mpSleepContacts[0].count, 1u);
    EXPECT_EQ(mUnit.mpSleepContacts[0].key[0], 2);
    EXPECT_EQ(mUnit.mpSleepContacts[0].target[0], 0u);
    for (u32 k = 0; k < 5; ++k) stepWithSounds();
    EXPECT_EQ(mSound.requests.size(), asleep); // asleep: nothing plays
    // Waking replays the first sound for what it rested on.
    body()->wake();
    stepWithSounds();
    EXPECT_EQ(mSound.count(1), 1u);
}

TEST_F(ContactSoundTest, RefusedStageContactsStillReachTheWorld) {
    mUnit.mpContactSoundFilter = &refuseAll;
    for (u32 k = 0; k < 60; ++k) stepWithSounds();
    EXPECT_EQ(mSound.count(5), 0u);
    EXPECT_GE(mSound.count(105), 1u);
    // Releasing the list removes the step callback and plays nothing more.
    mUnit.releaseSound();
    EXPECT_EQ(mWorld->getStepCallbackCount(), 0u);
    mSound.requests.clear();
    body()->addForce({0.f, 0.f, 50000.f, 0.f}, 0.1f);
    for (u32 k = 0; k < 10; ++k) stepWithSounds();
    EXPECT_TRUE(mSound.requests.empty());
}

} // namespace

namespace {

// A box pinned by a ball joint where it rests on the floor: its neighbour
// list starts with the joint, whose index must never be read as a contact
// block (joint 0 and the stage contact's block 0 would both be found).
class PinnedContactSoundTest : public ContactSoundTest {
protected:
    void SetUp() override {
        mStartY = 9.8f;
        ContactSoundTest::SetUp();
    }
};

TEST_F(PinnedContactSoundTest, JointEntriesAreNotContacts) {
    auto* joint = static_cast<Constraint::BallJoint*>(mWorld->createConstraint(&Constraint::BallJoint::DTI));
    ASSERT_NE(joint, nullptr);
    BallJointDesc d;
    d.pivot = {0.f, 9.8f, 0.f, 0.f};
    d.bodyA = body();
    joint->setup(d);
    for (u32 k = 0; k < 3; ++k) stepWithSounds();
    const u32 b = body()->mIndex;
    ASSERT_EQ(mWorld->mpNeighbourJoints[b], 1u);
    ASSERT_EQ(mWorld->mpNeighbourCount[b], 2u);
    for (u32 k = 0; k < 5; ++k) {
        const u32 before = mSound.count(5), worldBefore = mSound.count(105);
        stepWithSounds();
        EXPECT_EQ(mSound.count(5), before + 1);
        EXPECT_EQ(mSound.count(105), worldBefore + 1);
    }
    // Killing the unit takes its pass off the world.
    mUnit.setBeFlag(cUnit::STATE_ACTIVE);
    mUnit.kill();
    EXPECT_EQ(mWorld->getStepCallbackCount(), 0u);
}

} // namespace
