#include "collision/physics/units/PhysicsSoundBinding.h"

#include "model/uModel.h"
#include "runtime/cResource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nPhysicsSound;

namespace {

// A joint sound resource's tables: joints 3 and 499 use key 7 (entries 1-3,
// thresholds 10, 5, 2), joint 4 key 8 whose first index is past the
// entries, joint 5 a key outside the table, joint 6 key 9 with no first
// entry, joint 8 key 2 (entry 0, override joint 20). Entry 4 belongs to
// another key and has threshold 0: a walk must stop before it.
struct JointTables {
    std::vector<s32> firstByKey = std::vector<s32>(JointSoundView::TABLE_NUM, -1);
    std::vector<s32> keyByJoint = std::vector<s32>(JointSoundView::TABLE_NUM, -1);
    std::vector<JointEntry> entries = {
        {2, 0.f, 20, 1, 100}, {7, 10.f, 0xFFFFFFFFu, 2, 101}, {7, 5.f, 0xFFFFFFFFu, 3, 102},
        {7, 2.f, 0xFFFFFFFFu, 4, 103}, {3, 0.f, 0xFFFFFFFFu, 5, 104},
    };
    JointTables() {
        keyByJoint[3] = keyByJoint[499] = 7;
        keyByJoint[4] = 8;
        keyByJoint[5] = 600;
        keyByJoint[6] = 9;
        keyByJoint[8] = 2;
        firstByKey[2] = 0;
        firstByKey[7] = 1;
        firstByKey[8] = 5; // == count
        firstByKey[3] = 4;
    }
    JointSoundView view() const {
        JointSoundView v;
        v.firstByKey = firstByKey.data();
        v.keyByJoint = keyByJoint.data();
        v.count = u32(entries.size());
        v.entries = entries.data();
        return v;
    }
};

TEST(JointSound, EntryChosenByJointKeyAndTurningSpeed) {
    const JointTables t;
    const JointSoundView v = t.view();
    struct Case {
        u32 joint;
        f32 speed;
        s32 entry; // -1: none
    };
    const Case cases[] = {
        {3, 12.f, 1},   {3, 10.f, 1},   // an equal threshold selects
        {3, 9.99f, 2},  {3, 5.f, 2},    {3, 2.f, 3},
        {3, 1.99f, -1},                 // below the key's last threshold: silent, never entry 4
        {499, 3.f, 3},  {500, 100.f, -1}, {0xFFFFFFFFu, 100.f, -1}, // joint numbers from 500 have none
        {0, 100.f, -1},                 // joint without a key
        {4, 100.f, -1},                 // first index past the entries
        {5, 100.f, -1},                 // key outside the table
        {6, 100.f, -1},                 // key without entries
        {8, 0.f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.joint << " at " << c.speed);
        const JointEntry* e = selectJointEntry(v, c.joint, c.speed);
        if (c.entry < 0) EXPECT_EQ(e, nullptr);
        else EXPECT_EQ(e, &t.entries[size_t(c.entry)]);
    }
    JointSoundView empty;
    EXPECT_EQ(selectJointEntry(empty, 3, 100.f), nullptr);
    // A key whose entries run to the end of the table stops there.
    JointTables last;
    last.entries.resize(3); // key 7 keeps entries 1 and 2 only
    EXPECT_EQ(selectJointEntry(last.view(), 3, 3.f), nullptr);
    EXPECT_EQ(selectJointEntry(last.view(), 3, 6.f), &last.entries[2]);
}

struct RecordingJointSound : PhysicsSoundService {
    struct Request {
        u32 request, soundNo;
        void* owner;
        uModel* model;
        s32 joint;
        uintptr_t callback, data;
    };
    std::vector<Request> requests;
    const cResource* known = nullptr;
    JointTables tables;

    void playSe(u32, u32, void*, const ZtVector4&, uintptr_t, uintptr_t) override { ADD_FAILURE() << "playSe"; }
    void playSeOnJoint(u32 request, u32 soundNo, void* owner, uModel* model, s32 joint, uintptr_t callback,
                       uintptr_t data) override {
        requests.push_back({request, soundNo, owner, model, joint, callback, data});
    }
    bool viewRigidBodySound(const cResource*, RigidBodySoundView*) override { return false; }
    bool viewJointSound(const cResource* resource, JointSoundView* out) override {
        if (resource != known) return false;
        *out = tables.view();
        return true;
    }
    u32 getListCount(const cResource*) override { return 0; }
    cResource* getListResource(const cResource*, u32) override { return nullptr; }
    s32 getListIndex(const cResource*, s32) override { return -1; }
};

TEST(JointSound, PlayerRequestsOnTheJointOrItsOverride) {
    RecordingJointSound sound;
    cResource res, other;
    sound.known = &res;
    setService(&sound);
    uModel model;
    int owner = 0;
    {
        JointSoundPlayer player;
        player.setResource(&res);
        player.setCallback(0x11, 0x22);
        EXPECT_TRUE(player.playJoint(3, 6.f, &model, &owner));
        EXPECT_TRUE(player.playJoint(8, 1.f, &model, &owner));
        EXPECT_FALSE(player.playJoint(3, 1.f, &model, &owner)); // too slow
        EXPECT_FALSE(player.playJoint(3, 6.f, nullptr, &owner)); // no model
        ASSERT_EQ(sound.requests.size(), 2u);
        const RecordingJointSound::Request& a = sound.requests[0];
        EXPECT_EQ(a.soundNo, 102u);
        EXPECT_EQ(a.request, 3u);
        EXPECT_EQ(a.joint, 3);
        EXPECT_EQ(a.model, &model);
        EXPECT_EQ(a.owner, &owner);
        EXPECT_EQ(a.callback, 0x11u);
        EXPECT_EQ(a.data, 0x22u);
        EXPECT_EQ(sound.requests[1].soundNo, 100u);
        EXPECT_EQ(sound.requests[1].joint, 20); // the entry's override joint
        // A resource that is not a joint sound resource plays nothing.
        player.setResource(&other);
        EXPECT_FALSE(player.playJoint(3, 6.f, &model, &owner));
    }
    setService(nullptr);
    // Without a service nothing is asked.
    JointSoundPlayer player;
    player.setResource(&res);
    EXPECT_FALSE(player.playJoint(3, 6.f, &model, &owner));
}

} // namespace
