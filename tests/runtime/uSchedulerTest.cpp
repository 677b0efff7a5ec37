#include "runtime/uScheduler.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"
#include "framework/ZtString.h"
#include "runtime/cResource.h"
#include "runtime/cUnitRef.h"
#include "runtime/rScheduler.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"
#include "tests/runtime/SdlWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A unit whose properties the timelines of these tests key.
class uSchedProbe : public cUnit {
    ZT_OBJECT(uSchedProbe)

public:
    void registerProperties(ZtPropertyList* list) override {
        using P = ZtProperty;
        cUnit::registerProperties(list);
        list->addProperty(P::member("mInt", P::TYPE_S32, this, &mInt));
        list->addProperty(P::member("mFloat", P::TYPE_F32, this, &mFloat));
        list->addProperty(P::member("mVec", P::TYPE_VECTOR4, this, &mVec));
        list->addProperty(P::member("mBool", P::TYPE_BOOL, this, &mBool));
        list->addProperty(P::member("mMat", P::TYPE_MATRIX44, this, &mMat));
        list->addProperty(P::member("mpRef", P::TYPE_CLASSREF, this, &mpRef));
        list->addProperty(P::member("mText", P::TYPE_STRING, this, &mText));
        list->addProperty(P::memberArray("mArr", P::TYPE_F32, this, mArr));
        list->addProperty(P::event32<&uSchedProbe::onHit>("Hit", P::TYPE_EVENT32, this, 0));
    }
    void onHit(u32 argument) {
        ++mHits;
        mLastHit = argument;
    }

    s32 mInt = -1;
    f32 mFloat = -1.f;
    ZtVector4 mVec;
    bool mBool = false;
    ZtMatrix mMat;
    ZtObject* mpRef = nullptr;
    ZtString mText;
    f32 mArr[3] = {};
    u32 mHits = 0;
    u32 mLastHit = 0;
};

// A resource whose references the resource tracks of these tests count.
class rSchedTestResource : public cResource {
    ZT_OBJECT(rSchedTestResource)
};

// A unit with a resource reference, the kind of property resource tracks key.
class uSchedResourceProbe : public cUnit {
    ZT_OBJECT(uSchedResourceProbe)

public:
    ~uSchedResourceProbe() override {
        if (mpTexture != nullptr) mpTexture->release();
    }
    void registerProperties(ZtPropertyList* list) override {
        cUnit::registerProperties(list);
        list->addProperty(ZtProperty(this, "mpTexture", "resource", &mpTexture, 0, 0));
    }
    cResource* mpTexture = nullptr;
};

class uSchedProbeChild : public uSchedProbe {
    ZT_OBJECT(uSchedProbeChild)
};

// A main system that references one object, for system-object tracks.
class sSchedTestMain : public sMain {
    ZT_OBJECT(sSchedTestMain)

public:
    void registerProperties(ZtPropertyList* list) override {
        sMain::registerProperties(list);
        list->addProperty(ZtProperty::member("mpNothing", ZtProperty::TYPE_CLASSREF, this, &mpNothing));
        list->addProperty(ZtProperty::member("mpProbe", ZtProperty::TYPE_CLASSREF, this, &mpProbe));
    }
    ZtObject* mpNothing = nullptr;
    ZtObject* mpProbe = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(uSchedProbe, cUnit, 0, 0);
ZT_DEFINE_CLASS(uSchedProbeChild, uSchedProbe, 0, 0);
ZT_DEFINE_CLASS(rSchedTestResource, cResource, 0, 0);
ZT_DEFINE_CLASS(uSchedResourceProbe, cUnit, 0, 0);
ZT_DEFINE_CLASS(sSchedTestMain, sMain, 0, 0);

namespace {

u32 key(u32 frame, u32 mode = 0) { return frame | (mode << 24); }

using sdltest::append;

template <class T>
std::vector<u8> values(std::initializer_list<T> list) {
    std::vector<u8> out;
    for (const T& v : list) append(out, v);
    return out;
}

using TrackSpec = sdltest::TrackSpec;

// A timeline file of the current version.
std::vector<u8> buildSdl(u32 frames, const std::vector<TrackSpec>& tracks, u32 marker = 0) {
    return sdltest::SdlFile{rScheduler::VERSION, frames, marker, tracks}.build();
}

constexpr u32 kLine = 3;

// A unit track making a probe in line 3.
TrackSpec probeTrack(const char* name = "probe", const ZtDTI& type = uSchedProbe::DTI) {
    return {.type = rScheduler::TRACK_UNIT, .param = kLine, .name = name, .classWord = type.getId()};
}

class uSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mUnits = static_cast<sUnit*>(sUnit::DTI.newInstance());
        ASSERT_NE(mUnits, nullptr);
        mSched = new uScheduler();
    }
    void TearDown() override {
        delete mSched;
        delete mUnits;
        delete mMain;
    }
    void attach(u32 frames, const std::vector<TrackSpec>& tracks, u32 marker = 0) {
        std::vector<u8> bytes = buildSdl(frames, tracks, marker);
        auto* r = new rScheduler();
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(r->load(&s));
        mSched->setScheduler(r);
        r->release(); // the scheduler holds the only reference now
    }
    // One frame: the scheduler's move, then the frame's reference check.
    void step(u32 frames = 1) {
        for (u32 i = 0; i < frames; ++i) {
            mSched->move();
            cUnitRefList::get()->validateAll();
        }
    }
    uSchedProbe* probe(u32 unitTrack = 0) { return static_cast<uSchedProbe*>(mSched->getTrackUnit(unitTrack)); }
    void makeMain() {
        mMain = static_cast<sSchedTestMain*>(sSchedTestMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }

    sUnit* mUnits = nullptr;
    uScheduler* mSched = nullptr;
    sSchedTestMain* mMain = nullptr;
};

TEST_F(uSchedulerTest, DefaultsAndClasses) {
    EXPECT_EQ(mSched->getFrameF(), 0.f);
    EXPECT_EQ(mSched->getPrevFrame(), -1.f);
    EXPECT_EQ(mSched->mSpeed, 1.f);
    EXPECT_TRUE(mSched->mPause);
    EXPECT_TRUE(mSched->mLoop);
    EXPECT_FALSE(mSched->mFloorFrame);
    EXPECT_TRUE(mSched->mMarkerAdjust);
    EXPECT_TRUE(mSched->mbKillTrackUnits);
    EXPECT_EQ(mSched->getScheduler(), nullptr);
    EXPECT_EQ(mSched->getFrameNum(), 0u);
    EXPECT_EQ(mSched->getTrackUnit(0), nullptr);
    mSched->setFrame(5); // needs a timeline
    EXPECT_EQ(mSched->getFrameF(), 0.f);
    mSched->move(); // nothing without a timeline
    EXPECT_EQ(mSched->getFrameF(), 0.f);

    EXPECT_FALSE(uScheduler::DTI.isAbstract());
    EXPECT_EQ(uSchedulerEdit::DTI.getParent(), &uScheduler::DTI);
    EXPECT_EQ(uSchedulerEdit::DTI.getFlag() & (1u << 30), 1u << 30);
    ZtObject* edit = uSchedulerEdit::DTI.newInstance();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(static_cast<uScheduler*>(edit)->mPause);
    delete edit;
}

TEST_F(uSchedulerTest, PropertiesFollowTheUnitOnes) {
    uSchedProbe plain;
    ZtPropertyList unitList;
    plain.cUnit::registerProperties(&unitList);
    const u32 base = unitList.getCount();

    ZtPropertyList list;
    mSched->registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
    };
    const Expected expected[] = {
        {"Frame", 0x800006},        {"FrameF", 0x80000c},     {"mSpeed", 0xc},       {"mPause", 3},
        {"mLoop", 3},               {"mFloorFrame", 0x10003}, {"mMarkerNo", 0x800006}, {"mMarkerFrame", 0x80000c},
        {"mMarkerAdjust", 3},       {"mpUnitList", 0xb10002},
    };
    ASSERT_EQ(list.getCount(), base + 1 + std::size(expected));
    const ZtProperty* scheduler = list.getAt(base);
    EXPECT_STREQ(scheduler->name, "mpScheduler");
    EXPECT_TRUE(scheduler->isAccessor());
    EXPECT_GE(scheduler->getType(), u32(ZtProperty::TYPE_CUSTOM));
    for (u32 i = 0; i < std::size(expected); ++i) {
        const ZtProperty* p = list.getAt(base + 1 + i);
        EXPECT_STREQ(p->name, expected[i].name);
        EXPECT_EQ(p->type, expected[i].type) << expected[i].name;
    }

    attach(50, {probeTrack()});
    step();
    ZtPropertyList after;
    mSched->registerProperties(&after);
    ZtProperty* units = after.find("mpUnitList");
    EXPECT_EQ(units->getCount(), 1u);
    EXPECT_EQ(units->getObject(), probe());
    after.find("Frame")->setU32(12);
    EXPECT_EQ(mSched->getFrameF(), 12.f);
    EXPECT_EQ(after.find("Frame")->getU32(), 12u);
    EXPECT_EQ(after.find("mpScheduler")->getObject(), mSched->getScheduler());
}

// A fresh scheduler applies the keys of frame 0 on its first move (the
// previous frame is -1) but advances only once unpaused.
TEST_F(uSchedulerTest, FirstMoveCreatesUnitsAndAppliesFrameZeroWhilePaused) {
    attach(100, {probeTrack(),
                 {.type = 8, .param = 0, .name = "mFloat", .keys = {key(0), key(10)}, .values = values<f32>({5.f, 7.f})}});
    EXPECT_EQ(mSched->getTrackNum(), 2u);
    EXPECT_EQ(mSched->getUnitTrackNum(), 1u);
    step();
    uSchedProbe* unit = probe();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getMoveLine(), kLine);
    EXPECT_EQ(mUnits->getLine(kLine)->getUnitNum(), 1u);
    EXPECT_EQ(unit->mFloat, 5.f);
    EXPECT_EQ(mSched->getFrameF(), 0.f);
    step(3);
    EXPECT_EQ(mSched->getFrameF(), 0.f);
    EXPECT_EQ(probe(), unit) << "the bound unit is kept";

    mSched->setPause(false);
    step(3);
    EXPECT_EQ(mSched->getFrameF(), 3.f);
    mSched->mDeltaTime = 0.5f;
    mSched->mSpeed = 4.f;
    step();
    EXPECT_EQ(mSched->getFrameF(), 5.f);
}

TEST_F(uSchedulerTest, EndsOfTheTimeline) {
    struct Case {
        const char* name;
        f32 start, speed;
        bool loop;
        f32 frame, prev;
    };
    const Case cases[] = {
        {"loop forwards", 8.f, 4.f, true, 0.f, -1.f},
        {"stop forwards", 8.f, 4.f, false, 10.f, 8.f},
        {"exactly at the end", 6.f, 4.f, false, 10.f, 6.f},
        {"loop backwards", 2.f, -4.f, true, 10.f, 2.f},
        {"stop backwards", 2.f, -4.f, false, 0.f, 2.f},
    };
    for (const Case& c : cases) {
        attach(10, {probeTrack()});
        mSched->mPause = false;
        mSched->mLoop = c.loop;
        mSched->mSpeed = c.speed;
        mSched->setFrameF(c.start);
        step();
        EXPECT_EQ(mSched->getFrameF(), c.frame) << c.name;
        EXPECT_EQ(mSched->getPrevFrame(), c.prev) << c.name;
    }
}

TEST_F(uSchedulerTest, LoopingReappliesTheFrameZeroKeys) {
    attach(4, {probeTrack(), {.type = 6, .param = 0, .name = "mInt", .keys = {key(0), key(2)}, .values = values<s32>({10, 20})}});
    mSched->mPause = false;
    step(3); // frames 0, 1, 2 applied
    EXPECT_EQ(probe()->mInt, 20);
    step(); // frame 3, then wrap to 0
    EXPECT_EQ(mSched->getFrameF(), 0.f);
    probe()->mInt = 99;
    step();
    EXPECT_EQ(probe()->mInt, 10);
}

// Values at frame 5 between a key at 0 and one at 10 (and frame 12, past
// the last key), by mode.
TEST_F(uSchedulerTest, InterpolationModes) {
    struct Case {
        const char* name;
        u8 type;
        u32 mode;
        f32 frame;
        f32 expected;
    };
    const Case cases[] = {
        {"float step", 8, 0, 5.5f, 2.f},
        {"float offset", 8, 1, 5.5f, 7.5f},
        {"float offset (4)", 8, 4, 5.5f, 7.5f},
        {"float linear", 8, 3, 5.f, 4.f},
        {"float linear, last key", 8, 3, 12.f, 6.f},
        {"float spline", 8, 5, 5.f, 4.f},
        {"float spline, last key", 8, 5, 12.f, 6.f},
        {"float other mode", 8, 9, 5.f, 2.f},
        {"int step", 6, 0, 5.5f, 2.f},
        {"int offset", 6, 1, 5.5f, 7.f},
        {"int linear truncates", 6, 3, 5.5f, 4.f},
        {"int spline is linear", 6, 5, 5.5f, 4.f},
        {"int linear, last key", 6, 3, 12.f, 6.f},
        {"int above mode 5 writes nothing", 6, 6, 5.f, -1.f},
    };
    for (const Case& c : cases) {
        std::vector<u8> v = c.type == 8 ? values<f32>({2.f, 6.f}) : values<s32>({2, 6});
        attach(100, {probeTrack(), {.type = c.type, .param = 0, .name = c.type == 8 ? "mFloat" : "mInt",
                                    .keys = {key(0, c.mode), key(10, c.mode)}, .values = v}});
        step(); // creates the unit
        probe()->mInt = -1;
        probe()->mFloat = -1.f;
        mSched->setFrameF(c.frame);
        step();
        const f32 got = c.type == 8 ? probe()->mFloat : f32(probe()->mInt);
        EXPECT_FLOAT_EQ(got, c.expected) << c.name;
    }
}

// Between keys 1 and 2 of four: P0 4, P1 10, P2 0, P3 40, t 0.5; tangents
// m1 = 0.5 (P2 - P0) = -2, m2 = 0.5 (P3 - P1) = 15.
TEST_F(uSchedulerTest, SplineUsesTheNeighbouringKeys) {
    attach(100, {probeTrack(), {.type = 8, .param = 0, .name = "mFloat",
                                .keys = {key(0, 5), key(10, 5), key(20, 5), key(30, 5)},
                                .values = values<f32>({4.f, 10.f, 0.f, 40.f})}});
    step();
    mSched->setFrameF(15.f);
    step();
    EXPECT_FLOAT_EQ(probe()->mFloat, 2.875f);
}

TEST_F(uSchedulerTest, OtherValueTypes) {
    std::vector<u8> matrix;
    for (u32 i = 0; i < 16; ++i) append(matrix, f32(i));
    for (u32 i = 0; i < 16; ++i) append(matrix, f32(i) + 10.f);
    attach(100, {probeTrack("a"),
                 probeTrack("b"),
                 {.type = 9, .param = 0, .name = "mBool", .keys = {key(0)}, .values = {0xFE | 1}},
                 {.type = 7, .param = 0, .name = "mVec", .keys = {key(0, 1)}, .values = values<f32>({1.f, 2.f, 3.f, 4.f})},
                 {.type = 14, .param = 0, .name = "mMat", .keys = {key(0, 3), key(10, 3)}, .values = matrix},
                 {.type = 10, .param = 0, .name = "mpRef", .keys = {key(0), key(8)}, .values = values<u32>({1, 0})},
                 {.type = 12, .param = 0, .name = "mText", .keys = {key(0), key(8)}, .strings = {"go", ""}},
                 {.type = 13, .param = 0, .name = "Hit", .keys = {key(0), key(4)}, .values = values<u32>({7, 9})}});
    step();
    uSchedProbe* a = probe(0);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->mBool);
    EXPECT_EQ(a->mpRef, probe(1));
    EXPECT_STREQ(a->mText.c_str(), "go");
    EXPECT_EQ(a->mHits, 1u);
    EXPECT_EQ(a->mLastHit, 7u);
    EXPECT_EQ(a->mMat.m[2][1], 9.f);

    mSched->setFrameF(5.f);
    step();
    EXPECT_FLOAT_EQ(a->mVec.x, 6.f); // offset: + 5 frames
    EXPECT_FLOAT_EQ(a->mVec.w, 9.f);
    EXPECT_FLOAT_EQ(a->mMat.m[0][0], 5.f);
    EXPECT_FLOAT_EQ(a->mMat.m[3][3], 20.f);
    EXPECT_EQ(a->mHits, 2u);
    EXPECT_EQ(a->mLastHit, 9u);

    mSched->setFrameF(8.f);
    step();
    EXPECT_EQ(a->mpRef, nullptr);
    EXPECT_STREQ(a->mText.c_str(), "");
}

TEST_F(uSchedulerTest, ResourceTrackGivesTheUnitAReferenceOfItsOwn) {
    // Entries: the resource from frame 0, none from frame 8, the resource
    // again from frame 12.
    attach(100, {probeTrack("probe", uSchedResourceProbe::DTI),
                 {.type = rScheduler::TRACK_RESOURCE, .name = "mpTexture", .keys = {key(0), key(8), key(12)},
                  .resources = {{0, ""}, {0, ""}, {0, ""}}}});
    auto* texture = new rSchedTestResource();
    ASSERT_EQ(texture->getRefCount(), 1);
    auto* track = const_cast<rScheduler::Track*>(mSched->getScheduler()->getTrack(1));
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->mType, rScheduler::TRACK_RESOURCE);
    // The timeline holds a reference for each entry, as its load takes one.
    track->mpResource[0] = texture;
    track->mpResource[2] = texture;
    texture->addRef();
    texture->addRef();
    ASSERT_EQ(texture->getRefCount(), 3);

    step();
    auto* unit = static_cast<uSchedResourceProbe*>(mSched->getTrackUnit(0));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mpTexture, texture);
    EXPECT_EQ(texture->getRefCount(), 4) << "the unit holds a reference of its own";
    step(); // the same entry again: no second reference
    EXPECT_EQ(texture->getRefCount(), 4);

    mSched->setFrameF(8.f);
    step();
    EXPECT_EQ(unit->mpTexture, nullptr);
    EXPECT_EQ(texture->getRefCount(), 3) << "the unit's reference goes back";

    mSched->setFrameF(12.f);
    step();
    EXPECT_EQ(unit->mpTexture, texture);
    EXPECT_EQ(texture->getRefCount(), 4);

    // The unit and the timeline give theirs back when the fixture ends.
    texture->release();
}

TEST_F(uSchedulerTest, TriggerKeyFiresOnceWhenPassed) {
    attach(100, {probeTrack(), {.type = 13, .param = 0, .name = "Hit", .keys = {key(3, 2)}, .values = values<u32>({42})}});
    mSched->mPause = false;
    mSched->setFrameF(0.5f);
    step(3); // frames 0.5, 1.5, 2.5: before the key
    EXPECT_EQ(probe()->mHits, 0u);
    step(); // frame 3.5: passed
    EXPECT_EQ(probe()->mHits, 1u);
    EXPECT_EQ(probe()->mLastHit, 42u);
    step(6);
    EXPECT_EQ(probe()->mHits, 1u);
}

TEST_F(uSchedulerTest, SetPauseReappliesOnlyOnAChange) {
    attach(100, {probeTrack(), {.type = 6, .param = 0, .name = "mInt", .keys = {key(0)}, .values = values<s32>({5})}});
    step();
    ASSERT_EQ(probe()->mInt, 5);
    probe()->mInt = 0;
    step();
    EXPECT_EQ(probe()->mInt, 0) << "an unchanged frame writes nothing";
    mSched->setPause(true);
    step();
    EXPECT_EQ(probe()->mInt, 0);
    mSched->setPause(false);
    EXPECT_EQ(mSched->getPrevFrame(), -1.f);
    step();
    EXPECT_EQ(probe()->mInt, 5);
}

TEST_F(uSchedulerTest, VariantFlagsChooseTheTracks) {
    makeMain();
    struct Case {
        bool useZ, useD;
        u8 z, d;
        bool applies;
    };
    const Case cases[] = {
        {true, true, 0, 0, false}, {true, false, 1, 0, true},  {false, true, 1, 0, false},
        {false, true, 0, 1, true}, {true, false, 0, 1, false}, {false, false, 1, 1, false},
    };
    for (const Case& c : cases) {
        mMain->mbUseZ = c.useZ;
        mMain->mbUseD = c.useD;
        attach(100, {probeTrack(),
                     {.type = 6, .param = 0, .name = "mInt", .z = c.z, .d = c.d, .keys = {key(0)}, .values = values<s32>({8})}});
        step();
        EXPECT_EQ(probe() != nullptr && probe()->mInt == 8, c.applies) << c.useZ << c.useD << int(c.z) << int(c.d);
    }
}

TEST_F(uSchedulerTest, FindTrackMatchesClassAndExactName) {
    attach(100, {{.type = 1, .name = "label"}, probeTrack("cam"), probeTrack("boss", uSchedProbeChild::DTI)});
    EXPECT_EQ(mSched->findTrack(&uSchedProbe::DTI, "boss"), 1);
    EXPECT_EQ(mSched->findTrack(&uSchedProbe::DTI, "cam"), 0);
    EXPECT_EQ(mSched->findTrack(&uSchedProbeChild::DTI, "cam"), -1);
    EXPECT_EQ(mSched->findTrack(&uSchedProbe::DTI, "Boss"), -1);
    EXPECT_EQ(mSched->findTrack(&uSchedProbe::DTI, "label"), -1);
}

TEST_F(uSchedulerTest, UnusableTracksDisableTheirBinding) {
    attach(100, {probeTrack(),
                 {.type = 8, .param = 0, .name = "mNoSuch", .keys = {key(0)}, .values = values<f32>({1.f})},
                 {.type = 8, .param = 0, .name = "mArr", .classWord = 3, .keys = {key(0)}, .values = values<f32>({1.f})},
                 {.type = 8, .param = 0, .name = "mArr", .classWord = 2, .keys = {key(0)}, .values = values<f32>({4.f})},
                 {.type = 2, .param = kLine, .name = "nothing", .classWord = 0x7ABCDEF1},
                 {.type = 2, .param = 60, .name = "bad line", .classWord = uSchedProbe::DTI.getId()},
                 {.type = 8, .param = 40, .name = "mFloat", .keys = {key(0)}, .values = values<f32>({1.f})}});
    step();
    ASSERT_NE(probe(), nullptr);
    EXPECT_FALSE(mSched->getBinding(1)->isEnabled()) << "unknown property";
    EXPECT_FALSE(mSched->getBinding(2)->isEnabled()) << "element past the array";
    EXPECT_TRUE(mSched->getBinding(3)->isEnabled());
    EXPECT_EQ(probe()->mArr[2], 4.f);
    EXPECT_EQ(probe()->mArr[0], 0.f);
    EXPECT_EQ(mSched->getTrackUnit(1), nullptr) << "no class: nothing made";
    EXPECT_FALSE(mSched->getBinding(5)->isEnabled()) << "line not in use";
    EXPECT_EQ(mUnits->getLine(kLine)->getUnitNum(), 1u);
    EXPECT_TRUE(mSched->getBinding(6)->isEnabled()) << "a target out of range is skipped";
}

TEST_F(uSchedulerTest, DeadUnitsAreRecreatedAndKillClearsTheBindings) {
    attach(100, {probeTrack(), {.type = 6, .param = 0, .name = "mInt", .keys = {key(0)}, .values = values<s32>({3})}});
    step();
    uSchedProbe* first = probe();
    ASSERT_NE(first, nullptr);
    first->kill();
    step();
    uSchedProbe* second = probe();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getMoveLine(), kLine);
    first->mInt = -1;
    mSched->setPause(false); // apply the keys again
    step();
    EXPECT_EQ(second->mInt, 3) << "the property is resolved again on the new unit";
    EXPECT_EQ(first->mInt, -1);

    mSched->mbKillTrackUnits = false;
    mSched->kill();
    EXPECT_TRUE(second->isAlive());
    EXPECT_EQ(mSched->getTrackNum(), 0u);
}

TEST_F(uSchedulerTest, KillAndTimelineChangeKillTrackUnits) {
    attach(100, {probeTrack()});
    step();
    uSchedProbe* unit = probe();
    ASSERT_NE(unit, nullptr);
    mSched->setFix(true);
    mSched->kill();
    EXPECT_TRUE(unit->isAlive()) << "a protected scheduler keeps its bindings";
    EXPECT_EQ(mSched->getTrackNum(), 1u);
    mSched->setFix(false);
    mSched->kill();
    EXPECT_FALSE(unit->isAlive());
    EXPECT_EQ(mSched->getTrackNum(), 0u);
}

TEST_F(uSchedulerTest, SetTrackUnitBindsAndReplacesUnits) {
    attach(100, {probeTrack()});
    auto* mine = new uSchedProbe();
    ASSERT_TRUE(mUnits->add(1, mine));
    mSched->setTrackUnit(mine, 0);
    mSched->setTrackUnit(mine, 1); // out of range: ignored
    mSched->setDisplay(false);
    step();
    EXPECT_EQ(probe(), mine);
    EXPECT_EQ(mine->getMoveLine(), kLine) << "moved to the track's line";
    EXPECT_FALSE(mine->getDisplay());
    EXPECT_EQ(mUnits->getLine(1)->getUnitNum(), 0u);
}

TEST_F(uSchedulerTest, SystemAndSubObjectTracks) {
    makeMain();
    uSchedProbe held;
    uSchedProbe systemProbe;
    systemProbe.mpRef = &held;
    mMain->mpProbe = &systemProbe;
    attach(100, {{.type = 3, .name = "sys", .classWord = uSchedProbe::DTI.getId()},
                 {.type = 5, .param = 0, .name = "mpRef"},
                 {.type = 8, .param = 1, .name = "mFloat", .keys = {key(0)}, .values = values<f32>({6.f})},
                 {.type = 3, .name = "none", .classWord = uSchedProbeChild::DTI.getId()},
                 {.type = 5, .param = 0, .name = "mFloat"}});
    step();
    EXPECT_EQ(mSched->getBinding(0)->getUnit(), &systemProbe);
    EXPECT_EQ(mSched->getBinding(1)->getUnit(), &held);
    EXPECT_EQ(held.mFloat, 6.f);
    EXPECT_FALSE(mSched->getBinding(3)->isEnabled()) << "no referenced object of that class";
    EXPECT_FALSE(mSched->getBinding(4)->isEnabled()) << "not a reference property";
    mMain->mpProbe = nullptr;
}

TEST_F(uSchedulerTest, Markers) {
    attach(100, {{.type = 1, .name = "first"}, {.type = 1, .name = "markers", .keys = {key(10), key(20), key(50)}}}, 1);
    struct Case {
        f32 frame;
        u32 no;
        f32 offset;
    };
    const Case cases[] = {{0.f, 0, -10.f}, {10.f, 0, 0.f}, {19.9f, 0, 9.9f}, {20.f, 1, 0.f}, {75.f, 2, 25.f}};
    for (const Case& c : cases) {
        mSched->setFrameF(c.frame);
        EXPECT_EQ(mSched->getMarkerNo(), c.no) << c.frame;
        EXPECT_FLOAT_EQ(mSched->getMarkerFrame(), c.offset) << c.frame;
    }
    mSched->setMarkerNo(1);
    EXPECT_EQ(mSched->getFrameF(), 20.f);
    mSched->setMarkerNo(9);
    EXPECT_EQ(mSched->getFrameF(), 50.f);
    mSched->setFrameF(12.f);
    mSched->setMarkerFrame(4.f);
    EXPECT_EQ(mSched->getFrameF(), 14.f);
    mSched->setMarkerFrame(40.f);
    EXPECT_EQ(mSched->getFrameF(), 19.f) << "not past the next marker";
    mSched->setMarkerFrame(-3.f);
    EXPECT_EQ(mSched->getFrameF(), 10.f) << "not before the current one";
    mSched->setFrameF(60.f);
    mSched->setMarkerFrame(100.f);
    EXPECT_EQ(mSched->getFrameF(), 99.f) << "after the last marker: the timeline's end";
}

TEST_F(uSchedulerTest, MarkerAdjustStopsShortOfTheNextMarker) {
    attach(100, {probeTrack(),
                 {.type = 8, .param = 0, .name = "mFloat", .keys = {key(0, 3), key(20, 3)}, .values = values<f32>({0.f, 20.f})},
                 {.type = 1, .name = "markers", .keys = {key(10)}}},
           2);
    step();
    mSched->setFrameF(9.5f);
    step();
    EXPECT_FLOAT_EQ(probe()->mFloat, 9.f);
    mSched->mMarkerAdjust = false;
    mSched->setFrameF(9.25f);
    step();
    EXPECT_FLOAT_EQ(probe()->mFloat, 9.25f);
}

TEST_F(uSchedulerTest, FloorFramePlaysWholeFrames) {
    attach(rScheduler::FLOOR_FRAME_BIT | 100,
           {probeTrack(), {.type = 8, .param = 0, .name = "mFloat", .keys = {key(0, 3), key(10, 3)}, .values = values<f32>({0.f, 10.f})}});
    step();
    EXPECT_TRUE(mSched->mFloorFrame);
    mSched->setFrameF(4.75f);
    step();
    EXPECT_FLOAT_EQ(probe()->mFloat, 4.f);
}

} // namespace
