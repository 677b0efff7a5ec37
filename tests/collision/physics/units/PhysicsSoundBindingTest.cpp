#include "collision/physics/units/PhysicsSoundBinding.h"

#include "model/uModel.h"
#include "runtime/cResource.h"

#include <gtest/gtest.h>

#include <vector>

using namespace nPhysicsSound;

namespace {

// The sound system as a recorder, with one rigid-body sound resource.
struct RecordingSound : PhysicsSoundService {
    struct Request {
        u32 request, soundNo;
        void* owner;
        bool onJoint;
        ZtVector4 position;
        uModel* model;
        s32 joint;
        uintptr_t callback, data;
    };
    std::vector<Request> requests;
    const cResource* known = nullptr;
    RigidBodySoundView view;

    void playSe(u32 request, u32 soundNo, void* owner, const ZtVector4& position, uintptr_t callback,
                uintptr_t data) override {
        requests.push_back({request, soundNo, owner, false, position, nullptr, 0, callback, data});
    }
    void playSeOnJoint(u32 request, u32 soundNo, void* owner, uModel* model, s32 joint, uintptr_t callback,
                       uintptr_t data) override {
        requests.push_back({request, soundNo, owner, true, ZtVector4(), model, joint, callback, data});
    }
    bool viewRigidBodySound(const cResource* resource, RigidBodySoundView* out) override {
        if (resource != known) return false;
        *out = view;
        return true;
    }
    u32 getListCount(const cResource*) override { return 0; }
    cResource* getListResource(const cResource*, u32) override { return nullptr; }
    s32 getListIndex(const cResource*, s32) override { return -1; }
};

class PhysicsSoundBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kind 0 by material: slot 0 starts at entry 1, slot 1 has none,
        // slot 2 names an entry past the table, the default entry 0.
        first = {{0, 0.f, 10, 1}, {0, 0.f, 11, 2}};
        // Kind 2 not by material: thresholds 10, 5, 1 (the silent floor).
        slide = {{0, 10.f, 20, 3}, {0, 5.f, 21, 4}, {0, 1.f, 22, 5}};
        // Kind 4 by material: material 0 from entry 0, the default from 2.
        impact = {{0, 8.f, 40, 6}, {0, 2.f, 41, 7}, {1, 4.f, 42, 8}};
        // Kind 3: one entry without a request.
        roll = {{0, 0.f, 30, 0}};
        for (u32 k = 0; k < 65; ++k) startFirst[k] = startImpact[k] = -1;
        startFirst[0] = 1;
        startFirst[2] = 7;
        startFirst[64] = 0;
        startImpact[0] = 0;
        startImpact[64] = 2;
        for (u8& m : map) m = 0xFF;
        map[3] = 0;
        map[4] = 1;
        map[5] = 2;
        fill(0, first, 1, startFirst);
        fill(2, slide, 0, nullptr);
        fill(3, roll, 0, nullptr);
        fill(4, impact, 1, startImpact);
        sound.view.materialMap = map;
        sound.known = &resource;
        setService(&sound);
        const u8 parents[2] = {255, 0};
        const u8 numbers[2] = {0, 7};
        model.setJoints(2, parents, numbers);
        model.getJointArray()[1].mWmat.setRow(3, {1.f, 2.f, 3.f, 1.f});
        binding.setResource(&resource);
        binding.setCallback(0xC0, 0xDA);
    }
    void TearDown() override { setService(nullptr); }

    void fill(u32 kind, const std::vector<Entry>& entries, u8 byMaterial, const s32* start) {
        auto& ptrs = pointers[kind];
        for (const Entry& e : entries) ptrs.push_back(&e);
        sound.view.tables[kind] = {u32(ptrs.size()), ptrs.data()};
        sound.view.byMaterial[kind] = byMaterial;
        sound.view.startIndex[kind] = start;
    }

    std::vector<Entry> first, slide, impact, roll;
    std::vector<const Entry*> pointers[KIND_NUM];
    s32 startFirst[65], startImpact[65];
    u8 map[64];
    RecordingSound sound;
    cResource resource;
    uModel model;
    PhysicsSoundBinding binding;
};

TEST_F(PhysicsSoundBindingTest, EventsChooseTheirEntries) {
    struct Case {
        u32 kind;
        u8 material;
        f32 strength;
        u32 soundNo; // 0: nothing plays
    };
    const Case cases[] = {
        {0, 3, 0.f, 11},    // slot 0 starts at entry 1
        {0, 255, 0.f, 10},  // the default start index
        {0, 0, 0.f, 10},    // a material without a slot uses the default
        {0, 4, 0.f, 0},     // slot 1 has no entry
        {0, 5, 0.f, 0},     // a start index past the table
        {0, 64, 0.f, 0},    // material 64 never plays
        {2, 0, 12.f, 20},   // the first threshold reached
        {2, 0, 5.f, 21},    // an equal threshold selects
        {2, 0, 3.f, 0},     // only the last threshold: silent
        {2, 0, 0.5f, 0},    // below every threshold
        {4, 3, 3.f, 41},    // walks material 0's entries
        {4, 3, 1.f, 0},     // and stops where material 0 ends
        {4, 255, 5.f, 42},  // the default start
        {3, 0, 9.f, 0},     // an entry without a request plays nothing
        {5, 0, 9.f, 0},     // no such kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " material " << int(c.material) << " strength "
                                          << c.strength);
        sound.requests.clear();
        binding.play(c.kind, c.material, c.strength, &model, 7, this);
        if (c.soundNo == 0) {
            EXPECT_TRUE(sound.requests.empty());
            continue;
        }
        ASSERT_EQ(sound.requests.size(), 1u);
        const RecordingSound::Request& r = sound.requests[0];
        EXPECT_EQ(r.soundNo, c.soundNo);
        EXPECT_EQ(r.owner, this);
        EXPECT_EQ(r.callback, 0xC0u);
        EXPECT_EQ(r.data, 0xDAu);
        // Slides and rolls follow the joint; the others play where it is.
        EXPECT_EQ(r.onJoint, c.kind == 2 || c.kind == 3);
        if (r.onJoint) {
            EXPECT_EQ(r.model, &model);
            EXPECT_EQ(r.joint, 7);
        } else {
            EXPECT_EQ(r.position, ZtVector4(1.f, 2.f, 3.f, 0.f));
        }
    }
}

TEST_F(PhysicsSoundBindingTest, MissingPiecesPlayNothing) {
    binding.play(0, 3, 0.f, nullptr, 7, this); // no model
    PhysicsSoundBinding empty;
    empty.play(0, 3, 0.f, &model, 7, this); // no resource
    setService(nullptr);
    binding.play(0, 3, 0.f, &model, 7, this); // no sound system
    EXPECT_TRUE(sound.requests.empty());
}

TEST_F(PhysicsSoundBindingTest, ResourcesAreHeldOnce) {
    const s32 held = resource.getRefCount();
    binding.setResource(nullptr); // ignored
    EXPECT_EQ(binding.mpResource, &resource);
    cResource other;
    binding.setResource(&other);
    EXPECT_EQ(resource.getRefCount(), held - 1);
    EXPECT_EQ(other.getRefCount(), 2);
    binding.setResource(&other); // the same one again keeps one reference
    EXPECT_EQ(other.getRefCount(), 2);
    binding.setResource(&resource);
    EXPECT_EQ(other.getRefCount(), 1);
}

} // namespace
