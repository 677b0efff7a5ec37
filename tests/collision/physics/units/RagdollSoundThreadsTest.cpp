// Joint-sound passes of two ragdolls run as step callbacks on the physics
// threads, at the same time; each reads only its own ragdoll and posts its
// requests through the (thread-safe) sound service.
#include "collision/physics/RigidBody.h"
#include "collision/physics/System.h"
#include "collision/physics/units/PhysicsSoundBinding.h"
#include "collision/physics/units/uRagdoll.h"
#include "framework/ZtStream.h"
#include "model/uModel.h"
#include "runtime/cResource.h"
#include "runtime/sMain.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace nPhysics;
using namespace nPhysicsSound;

namespace {

// Every joint number has key 0 with one entry of threshold 0: every joint
// of every ragdoll plays after every step.
struct LockedJointSound : PhysicsSoundService {
    std::mutex lock;
    std::map<void*, u32> byOwner;
    cResource res;
    std::vector<s32> firstByKey = std::vector<s32>(JointSoundView::TABLE_NUM, -1);
    std::vector<s32> keyByJoint = std::vector<s32>(JointSoundView::TABLE_NUM, 0);
    JointEntry entry{0, 0.f, JointSoundView::NO_JOINT, 1, 9};
    LockedJointSound() { firstByKey[0] = 0; }

    void playSe(u32, u32, void*, const ZtVector4&, uintptr_t, uintptr_t) override {}
    void playSeOnJoint(u32, u32, void* owner, uModel*, s32, uintptr_t, uintptr_t) override {
        std::lock_guard<std::mutex> g(lock);
        ++byOwner[owner];
    }
    bool viewRigidBodySound(const cResource*, RigidBodySoundView*) override { return false; }
    bool viewJointSound(const cResource* r, JointSoundView* out) override {
        if (r != &res) return false;
        out->firstByKey = firstByKey.data();
        out->keyByJoint = keyByJoint.data();
        out->count = 1;
        out->entries = &entry;
        return true;
    }
    u32 getListCount(const cResource*) override { return 0; }
    cResource* getListResource(const cResource*, u32) override { return nullptr; }
    s32 getListIndex(const cResource*, s32) override { return -1; }
};

TEST(RagdollSoundThreads, TwoRagdollsPlayTheirJointSoundsFromThePhysicsThreads) {
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    main->mFps = 60.f;
    main->mDeltaTime = 1.f;
    LockedJointSound sound;
    setService(&sound);
    {
        SystemDesc d;
        d.maxBodies = 16;
        d.maxPairs = 64;
        d.maxJoints = 16;
        d.materialCount = 2;
        d.processorCount = 4;
        System world(d);
        ASSERT_GT(world.mThreadCount, 1u);
        std::string bytes = rddtest::chain(3).write();
        auto* res = new rRagdoll;
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(res->load(&s));
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {0, 1, 2};
        uModel models[2];
        uRagdoll ragdolls[2];
        for (u32 k = 0; k < 2; ++k) {
            models[k].setJoints(3, parents, numbers);
            models[k].setBeFlag(cUnit::STATE_ACTIVE);
            uModel::Joint* j = models[k].getJointArray();
            j[0].mTrans = {40.f * f32(k), 0.f, 0.f, 0.f};
            j[1].mTrans = {0.f, 10.f, 0.f, 0.f};
            j[2].mTrans = {0.f, 10.f, 0.f, 0.f};
            models[k].calcLocalMatrix();
            ragdolls[k].setTarget(&models[k]);
            ASSERT_TRUE(ragdolls[k].setup(res, 1.f));
            ragdolls[k].setJointSound(&sound.res, 0, 0);
        }
        EXPECT_EQ(world.getStepCallbackCount(), 2u);
        // Ten frames of one step each on the physics thread and its workers.
        for (u32 f = 0; f < 10; ++f) {
            world.setFrameSeconds(1.f / 60.f);
            world.applyRequests();
            world.kick();
            world.sync();
        }
        for (uRagdoll& r : ragdolls) {
            std::lock_guard<std::mutex> g(sound.lock);
            // Two joints a step, one step a frame.
            EXPECT_EQ(sound.byOwner[&r], 2u * 10u);
        }
        for (uRagdoll& r : ragdolls) r.release();
        EXPECT_EQ(world.getStepCallbackCount(), 0u);
        res->release();
    }
    setService(nullptr);
    delete main;
}

} // namespace
