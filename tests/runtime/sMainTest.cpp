#include "runtime/sMain.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatClock.h"
#include "runtime/cUnitRef.h"
#include "runtime/sSyncPoint.h"
#include "tests/runtime/TestProcessor.h"

#include "framework/ZtError.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr u64 kMs = 1000000;        // nanoseconds
constexpr u64 kFrame60 = 16666667;  // 1/60 s
constexpr u64 kFrame30 = 33333333;  // 1/30 s

// A test clock: time moves by a small step at every reading (so that spinning
// on the counter ends) and by the requested time at every sleep, which is
// recorded.
class StepClock final : public plat::Clock {
public:
    uint64_t nowNanoseconds() override {
        const uint64_t t = mNow;
        mNow += mStep;
        return t;
    }
    void sleep(uint32_t ms) override {
        mSleeps.push_back(ms);
        mNow += uint64_t(ms) * kMs;
    }
    void advance(uint64_t ns) { mNow += ns; }
    u64 sleptMs() const {
        u64 total = 0;
        for (u32 s : mSleeps) total += s;
        return total;
    }

    uint64_t mNow = 1000 * kMs; // a counter of 0 would read as "no previous frame"
    uint64_t mStep = 100;       // one counter tick
    std::vector<uint32_t> mSleeps;
};

class sMainClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPrevious = plat::Clock::install(&mClock);
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }
    void TearDown() override {
        delete mMain;
        plat::Clock::install(mPrevious);
    }
    // One frame that took `ns` of real time before the clock was read.
    f32 frame(u64 ns) {
        mClock.advance(ns);
        mMain->move();
        return mMain->mDeltaTime;
    }

    TestProcessor mProcessor;
    StepClock mClock;
    plat::Clock* mPrevious = nullptr;
    sMain* mMain = nullptr;
};

TEST_F(sMainClockTest, ConstructionDefaults) {
    EXPECT_EQ(sMain::get(), mMain);
    EXPECT_FLOAT_EQ(mMain->mFps, 60.f);
    EXPECT_FLOAT_EQ(mMain->mMaxFps, 3000.f);
    EXPECT_FALSE(mMain->mFrameWait);
    EXPECT_FLOAT_EQ(mMain->mDeltaTime, 1.f);
    EXPECT_FLOAT_EQ(mMain->mDeltaTimeLimite, 16.f);
    EXPECT_FLOAT_EQ(mMain->mDeltaTimeBorder, 100.f);
    EXPECT_FLOAT_EQ(mMain->mGlobalSpeed, 1.f);
    EXPECT_FLOAT_EQ(mMain->mDelayFrame, 0.f);
    EXPECT_FALSE(mMain->mPause);
    EXPECT_TRUE(mMain->mbUseZ);
    EXPECT_TRUE(mMain->mbUseD);
    EXPECT_EQ(mMain->mTimer, 0u);
    EXPECT_FALSE(mMain->areJobThreadsStarted());
    EXPECT_EQ(mMain->getJobThreadIndex(), 0);
}

TEST_F(sMainClockTest, DestructionClearsTheInstance) {
    delete mMain;
    mMain = nullptr;
    EXPECT_EQ(sMain::get(), nullptr);
}

TEST_F(sMainClockTest, AFrameOfTwoFrameTimesGivesAStepOfTwo) {
    frame(0);
    EXPECT_NEAR(frame(kFrame30), 2.0f, 1e-3f);
    EXPECT_NEAR(frame(kFrame60), 1.0f, 1e-3f);
    EXPECT_TRUE(mClock.mSleeps.empty());
}

// At a cap of 60 a frame that finished after 5 ms sleeps 10 ms (11.67 ms
// remain: 11, less one) and spins for the rest of the frame time.
TEST_F(sMainClockTest, CappedFrameSleepsThenSpins) {
    mMain->mMaxFps = 60.f;
    frame(0);
    EXPECT_EQ(mClock.mSleeps, (std::vector<uint32_t>{15}));
    mClock.mSleeps.clear();
    const u64 start = mClock.mNow;
    const f32 step = frame(5 * kMs);
    EXPECT_EQ(mClock.mSleeps, (std::vector<uint32_t>{10}));
    EXPECT_NEAR(step, 1.0f, 1e-3f);
    // The frame ended close to its due time.
    EXPECT_NEAR(f64(mClock.mNow - start), f64(kFrame60), 0.01 * kMs);
}

TEST_F(sMainClockTest, NoSleepWhenLessThanTwoMillisecondsRemain) {
    mMain->mMaxFps = 60.f;
    frame(0);
    mClock.mSleeps.clear();
    EXPECT_NEAR(frame(15 * kMs), 1.0f, 1e-3f);
    EXPECT_TRUE(mClock.mSleeps.empty());
}

TEST_F(sMainClockTest, ALongStallResynchronisesWithoutHandingOutTheTime) {
    frame(0);
    frame(kFrame60);
    EXPECT_FLOAT_EQ(frame(3000 * kMs), 1.0f);
    EXPECT_NEAR(mMain->mDelayFrame, 179.f, 0.01f);
    // The clock restarted at the stall frame, whose step of 1.0 counts
    // against the next frame time; from then on frames run at their pace.
    EXPECT_NEAR(frame(kFrame60), 0.02f, 1e-3f);
    EXPECT_NEAR(frame(kFrame60), 1.0f, 1e-3f);
    EXPECT_NEAR(mMain->mDelayFrame, 179.f, 0.01f);
}

// A 0.5 s stall (30 frames) is limited to 16; the 14 cut off are handed out
// with the next frame.
TEST_F(sMainClockTest, TimeCutOffByTheLimitIsHandedOutLater) {
    frame(0);
    EXPECT_FLOAT_EQ(frame(500 * kMs), 16.f);
    EXPECT_FLOAT_EQ(mMain->mDelayFrame, 0.f);
    EXPECT_NEAR(frame(kFrame60), 15.f, 1e-2f);
    EXPECT_NEAR(frame(kFrame60), 1.f, 1e-2f);
}

TEST_F(sMainClockTest, GlobalSpeedScalesTheLimitedStep) {
    mMain->mGlobalSpeed = 0.5f;
    frame(0);
    EXPECT_NEAR(frame(kFrame30), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(frame(500 * kMs), 8.f);
}

// Fixed step: after a frame that took three frame times the next two start
// at once with step 1.0, and the one after waits a whole frame time.
TEST_F(sMainClockTest, FixedStepMakesUpOneFrameOfBacklogAndDropsTheRest) {
    mMain->setFrameWait(true);
    frame(0);
    frame(0); // waits for the first frame's end
    EXPECT_NEAR(f64(mClock.sleptMs()), 17.0, 1.0);
    mClock.mSleeps.clear();

    EXPECT_FLOAT_EQ(frame(3 * kFrame60), 1.f);
    EXPECT_TRUE(mClock.mSleeps.empty());
    EXPECT_FLOAT_EQ(frame(0), 1.f);
    EXPECT_TRUE(mClock.mSleeps.empty());
    EXPECT_FLOAT_EQ(frame(0), 1.f);
    EXPECT_NEAR(f64(mClock.sleptMs()), 17.0, 1.0);
}

TEST_F(sMainClockTest, FixedStepWaitsForEveryFrame) {
    mMain->setFrameWait(true);
    frame(0);
    const u64 start = mClock.mNow;
    for (int i = 0; i < 60; ++i) EXPECT_FLOAT_EQ(frame(0), 1.f);
    // Sixty frames take about one second of the counter.
    EXPECT_NEAR(f64(mClock.mNow - start) / 1e9, 1.0, 0.02);
}

TEST_F(sMainClockTest, SetFrameWaitDropsPendingTime) {
    frame(0);
    frame(500 * kMs); // 14 frame times still pending
    mMain->mDelayFrame = 5.f;
    mMain->setFrameWait(false);
    EXPECT_FLOAT_EQ(mMain->mDelayFrame, 0.f);
    EXPECT_FLOAT_EQ(mMain->mDeltaTime, 1.f);
    // The next frame starts from now: the minimum step, nothing pending.
    EXPECT_NEAR(frame(kFrame60), 0.02f, 1e-3f);
    EXPECT_NEAR(frame(kFrame60), 1.f, 1e-3f);
}

// A counter that goes backwards starts the step from now.
TEST_F(sMainClockTest, CounterGoingBackwardsGivesNoNegativeStep) {
    frame(0);
    frame(kFrame60);
    mClock.mNow -= 500 * kMs;
    const f32 step = frame(0);
    EXPECT_GE(step, 0.f);
    EXPECT_LT(step, 0.1f);
    EXPECT_NEAR(frame(kFrame60), 1.f, 1e-2f);
}

// A rate that is not positive would stop time (or divide by zero); the
// defaults stand in.
TEST_F(sMainClockTest, RatesThatAreNotPositiveFallBackToTheDefaults) {
    struct Case {
        f32 fps;
        f32 maxFps;
    };
    const Case cases[] = {{0.f, 3000.f}, {-30.f, 3000.f}, {60.f, 0.f}, {60.f, -1.f}, {0.f, 0.f}, {NAN, NAN}};
    for (const Case& c : cases) {
        frame(0);
        mMain->mFps = c.fps;
        mMain->mMaxFps = c.maxFps;
        EXPECT_NEAR(frame(kFrame30), 2.f, 1e-2f) << c.fps << " " << c.maxFps;
        EXPECT_FLOAT_EQ(mMain->mFps, 60.f);
        EXPECT_FLOAT_EQ(mMain->mMaxFps, 3000.f);
        mMain->setFrameWait(true);
        mMain->mFps = c.fps;
        EXPECT_FLOAT_EQ(frame(kFrame60), 1.f);
        mMain->setFrameWait(false);
    }
}

TEST_F(sMainClockTest, TimerCountsMillisecondsAndNominalFrames) {
    frame(0);
    mMain->resetTimer();
    EXPECT_EQ(mMain->mTimer, 0u);
    frame(1500 * kMs);
    EXPECT_EQ(mMain->mTimer, 1500u);
    EXPECT_EQ(mMain->mFrameTimer, 90u);
    mMain->mFps = 30.f;
    frame(500 * kMs);
    EXPECT_EQ(mMain->mTimer, 2000u);
    EXPECT_EQ(mMain->mFrameTimer, 60u);
}

TEST_F(sMainClockTest, ActualFpsIsMeasuredOverAboutOneSecond) {
    frame(0);
    for (int i = 0; i < 150; ++i) frame(kFrame60);
    EXPECT_NEAR(mMain->mActualFps, 60.f, 1.f);
    for (int i = 0; i < 100; ++i) frame(kFrame30);
    EXPECT_NEAR(mMain->mActualFps, 30.f, 1.f);
}

// Paused with "Skip" pressed once: exactly one frame of work runs.
TEST_F(sMainClockTest, SkipLetsExactlyOneFrameRun) {
    ZtPropertyList tools;
    mMain->registerToolProperties(&tools);
    ZtProperty* skip = tools.find("Skip");
    ASSERT_NE(skip, nullptr);

    mMain->mPause = true;
    frame(kFrame60);
    EXPECT_TRUE(mMain->isStopped());
    skip->callEvent();
    EXPECT_EQ(mMain->getSkipCount(), 2u);
    int running = 0;
    for (int i = 0; i < 5; ++i) {
        frame(kFrame60);
        if (!mMain->isStopped()) ++running;
    }
    EXPECT_EQ(running, 1);

    // Clearing the pause drops a pending step at the next frame.
    skip->callEvent();
    mMain->mPause = false;
    frame(kFrame60);
    EXPECT_EQ(mMain->getSkipCount(), 0u);
    EXPECT_FALSE(mMain->isStopped());
}

// A unit stand-in for the reference check at the end of the frame.
class FakeUnit : public ZtObject {
public:
    bool isAlive() override { return mAlive; }
    bool mAlive = true;
};

std::vector<s32> gPointSeen;

TEST_F(sMainClockTest, FramePassesSyncPointZeroThenValidatesReferences) {
    sSyncPoint* sync = sSyncPoint::create(0x6000);
    ASSERT_NE(sync, nullptr);
    FakeUnit unit;
    cUnitRef ref(&unit);
    gPointSeen.clear();
    // The point's call still sees the reference: validation comes after it.
    static cUnitRef* sRef;
    sRef = &ref;
    ASSERT_TRUE(sync->add(0, [](u32 argument) { gPointSeen.push_back(sRef->get() != nullptr ? s32(argument) : -1); }, 5));
    unit.mAlive = false;
    frame(kFrame60);
    EXPECT_EQ(gPointSeen, (std::vector<s32>{5}));
    EXPECT_EQ(sync->getCurrentPoint(), 0);
    EXPECT_EQ(ref.get(), nullptr);
    delete sync;
}

TEST_F(sMainClockTest, FrameStartCopiesTheRequestedJobThreadCount) {
    mMain->mCPULogicalProcessorNum = 8;
    const u32 active = mMain->getActiveJobThreadNum();
    mMain->setJobThreadNum(5);
    EXPECT_EQ(mMain->getJobThreadNum(), 5u);
    EXPECT_EQ(mMain->getActiveJobThreadNum(), active);
    frame(kFrame60);
    EXPECT_EQ(mMain->getActiveJobThreadNum(), 5u);
}

TEST(sMainTest, JobThreadCountFromLogicalProcessors) {
    const u32 logical[] = {1, 2, 3, 4, 8, 16, 17, 24};
    const u32 expected[] = {1, 2, 3, 3, 7, 15, 15, 15};
    for (size_t i = 0; i < std::size(logical); ++i)
        EXPECT_EQ(sMain::jobThreadsFor(logical[i]), expected[i]) << logical[i];
}

// ---------------------------------------------------------------------------
// Properties

struct ExpectedProperty {
    const char* name;
    u32 type;
    bool accessor;
    bool display;
    bool notSaved;
    bool config;
};

TEST_F(sMainClockTest, RegisteredPropertiesInOrderWithTheirFlags) {
    using P = ZtProperty;
    const ExpectedProperty expected[] = {
        {"mbUseZ", P::TYPE_BOOL, false, false, false, false},
        {"mbUseD", P::TYPE_BOOL, false, false, false, false},
        {"mFps", P::TYPE_F32, false, false, false, true},
        {"mActualFps", P::TYPE_F32, false, true, false, false},
        {"mMaxFps", P::TYPE_F32, false, false, false, true},
        {"mFrameWait", P::TYPE_BOOL, true, false, false, true},
        {"mTimer", P::TYPE_U64, false, true, true, false},
        {"mFrameTimer", P::TYPE_U32, false, true, true, false},
        {"mDeltaTime", P::TYPE_F32, false, true, true, false},
        {"mDeltaTimeLimite", P::TYPE_F32, false, false, true, false},
        {"mDeltaTimeBorder", P::TYPE_F32, false, false, true, false},
        {"mDelayFrame", P::TYPE_F32, false, true, true, false},
        {"mGlobalSpeed", P::TYPE_F32, false, false, true, false},
        {"mPause", P::TYPE_BOOL, false, false, false, false},
        {"ResetFrame", P::TYPE_EVENT, false, false, true, false},
        {"ResetTimer", P::TYPE_EVENT, false, false, true, false},
        {"mJobThreadNum", P::TYPE_U32, true, false, true, false},
        {"mBuildVersion", P::TYPE_CSTRING, false, true, true, false},
        {"mCPUCaps", P::TYPE_U32, false, true, true, false},
        {"mCPUCoreNum", P::TYPE_U32, false, true, true, false},
        {"mCPULogicalProcessorNum", P::TYPE_U32, false, true, true, false},
    };
    ZtPropertyList list;
    mMain->registerProperties(&list);
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        const ZtProperty* p = list.getAt(i);
        const ExpectedProperty& e = expected[i];
        EXPECT_STREQ(p->name, e.name);
        EXPECT_EQ(p->getType(), e.type) << e.name;
        EXPECT_EQ(p->isAccessor(), e.accessor) << e.name;
        EXPECT_EQ((p->type & P::FLAG_16) != 0, e.display) << e.name;
        EXPECT_EQ((p->type & P::FLAG_NOT_SERIALIZED) != 0, e.notSaved) << e.name;
        EXPECT_EQ((p->type & P::FLAG_CONFIG) != 0, e.config) << e.name;
        EXPECT_EQ(p->owner, mMain) << e.name;
    }
}

TEST_F(sMainClockTest, PropertiesReachTheSystem) {
    ZtPropertyList list;
    mMain->registerProperties(&list);

    frame(0);
    frame(500 * kMs); // time pending beyond the limit
    list.find("mFrameWait")->setFromInt(1);
    EXPECT_TRUE(mMain->mFrameWait);
    EXPECT_FLOAT_EQ(mMain->mDeltaTime, 1.f);
    EXPECT_EQ(list.find("mFrameWait")->getAsInt(), 1);

    list.find("mFps")->setF32(30.f);
    EXPECT_FLOAT_EQ(mMain->mFps, 30.f);

    mMain->mCPULogicalProcessorNum = 8;
    ZtProperty* threads = list.find("mJobThreadNum");
    threads->setU32(0);
    EXPECT_EQ(mMain->getJobThreadNum(), 1u);
    threads->setU32(40);
    EXPECT_EQ(threads->getU32(), 8u);

    frame(1000 * kMs);
    EXPECT_NE(mMain->mTimer, 0u);
    list.find("ResetTimer")->callEvent();
    EXPECT_EQ(mMain->mTimer, 0u);
    EXPECT_EQ(mMain->mFrameTimer, 0u);

    mMain->mDelayFrame = 3.f;
    list.find("ResetFrame")->callEvent();
    EXPECT_FLOAT_EQ(mMain->mDelayFrame, 0.f);

    const std::string version = list.find("mBuildVersion")->getString();
    EXPECT_EQ(version, sMain::getBuildVersion());
    EXPECT_TRUE(version.rfind("Release ", 0) == 0 || version.rfind("Debug ", 0) == 0) << version;
    EXPECT_NE(version.find(__DATE__), std::string::npos);
}

// ---------------------------------------------------------------------------
// The application link

struct AppRecord {
    u32 groups = 0;
    std::string name;
    s32 minimum = 0;
    s32 maximum = 0;
    ZtProperty property;
    int toolCalls = 0;
    int exitCalls = 0;
    bool canClose = true;
};
AppRecord gApp;

class sMainAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        gApp = AppRecord{};
        sMain::sAppLink.addIntItem = [](u32 groups, const ZtProperty& property, s32 minimum, s32 maximum) {
            gApp.groups = groups;
            gApp.name = property.name;
            gApp.minimum = minimum;
            gApp.maximum = maximum;
            gApp.property = property;
            return true;
        };
        sMain::sAppLink.registerToolProperties = [](ZtPropertyList* list) {
            ++gApp.toolCalls;
            list->addProperty(ZtProperty::member("AppTool", ZtProperty::TYPE_U32, nullptr, nullptr));
        };
        sMain::sAppLink.exit = [] { ++gApp.exitCalls; };
        sMain::sAppLink.canClose = [] { return gApp.canClose; };
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }
    void TearDown() override {
        delete mMain;
        sMain::sAppLink = sMain::AppLink{};
    }
    TestProcessor mProcessor{6};
    sMain* mMain = nullptr;
};

TEST_F(sMainAppTest, ConstructorAddsTheJobThreadItem) {
    EXPECT_EQ(gApp.groups, sMain::ITEM_GROUP_CPU);
    EXPECT_EQ(gApp.name, "JobThread");
    EXPECT_EQ(gApp.minimum, 1);
    EXPECT_EQ(gApp.maximum, 6);
    EXPECT_EQ(gApp.property.getType(), ZtProperty::TYPE_U32);
    // The item reaches the requested count through the system's setter.
    mMain->mCPULogicalProcessorNum = 4;
    gApp.property.setU32(3);
    EXPECT_EQ(mMain->getJobThreadNum(), 3u);
    EXPECT_EQ(gApp.property.getU32(), 3u);
}

TEST_F(sMainAppTest, ToolPropertiesIncludeTheApplicationsAndExit) {
    ZtPropertyList list;
    mMain->registerToolProperties(&list);
    ASSERT_EQ(list.getCount(), 4u);
    EXPECT_STREQ(list.getAt(0)->name, "mPause");
    EXPECT_EQ(list.getAt(0)->getType(), ZtProperty::TYPE_BOOL);
    EXPECT_STREQ(list.getAt(1)->name, "Skip");
    EXPECT_STREQ(list.getAt(2)->name, "AppTool");
    EXPECT_STREQ(list.getAt(3)->name, "Exit");
    EXPECT_EQ(gApp.toolCalls, 1);
    list.getAt(3)->callEvent();
    EXPECT_EQ(gApp.exitCalls, 1);
}

TEST_F(sMainAppTest, CanCloseAsksTheApplication) {
    EXPECT_TRUE(mMain->canClose());
    gApp.canClose = false;
    EXPECT_FALSE(mMain->canClose());
}

TEST(sMainNoAppTest, WithoutTheApplicationNothingIsAdded) {
    TestProcessor processor;
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->canClose());
    ZtPropertyList list;
    main->registerToolProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    list.find("Exit")->callEvent(); // nothing to close
    EXPECT_FALSE(main->hook(1));
    delete main;
}

// ---------------------------------------------------------------------------
// Processor detection

sMain* makeMain() { return static_cast<sMain*>(sMain::DTI.newInstance()); }

plat::CpuidRegs regs(u32 eax, u32 ebx, u32 ecx, u32 edx) {
    plat::CpuidRegs r;
    r.eax = eax;
    r.ebx = ebx;
    r.ecx = ecx;
    r.edx = edx;
    return r;
}

constexpr u32 kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kHtt = 1u << 28;

struct CpuCase {
    const char* what;
    const char* vendor;
    u32 highest;
    plat::CpuidRegs leaf1;
    plat::CpuidRegs leaf4;
    u32 highestExtended;
    plat::CpuidRegs ext1;
    plat::CpuidRegs ext8;
    u32 logical;
    u32 caps;
    u32 cores;
    bool hyperThreading;
};

TEST(sMainProcessorTest, FeaturesAndCores) {
    const CpuCase cases[] = {
        {"intel, packages as wide as the machine", "GenuineIntel", 4, regs(0, 8u << 16, 1, kMmx | kSse | kSse2 | kHtt),
         regs(3u << 26, 0, 0, 0), 0, {}, {}, 8, 0x1D, 4, true},
        {"intel without hyper-threading", "GenuineIntel", 1, regs(0, 0, 0, kSse | kSse2), {}, 0, {}, {}, 2, 0x0C, 2,
         false},
        {"intel, two packages", "GenuineIntel", 4, regs(0, 4u << 16, 0, kSse | kSse2 | kHtt), regs(1u << 26, 0, 0, 0), 0,
         {}, {}, 8, 0x0C, 4, true},
        {"logical count not a multiple of the package", "GenuineIntel", 4, regs(0, 2u << 16, 0, kSse | kSse2 | kHtt),
         regs(1u << 26, 0, 0, 0), 0, {}, {}, 3, 0x0C, 1, true},
        {"package of zero logical processors", "GenuineIntel", 1, regs(0, 0, 0, kSse | kSse2 | kHtt), {}, 0, {}, {}, 4,
         0x0C, 1, true},
        {"intel below leaf 4 has one core a package", "GenuineIntel", 3, regs(0, 0, 0, kSse | kSse2), regs(7u << 26, 0, 0, 0),
         0, {}, {}, 1, 0x0C, 1, false},
        {"amd extended features and cores", "AuthenticAMD", 1, regs(0, 0, 1, kMmx | kSse | kSse2), {}, 0x80000008u,
         regs(0, 0, 1, (1u << 22) | (1u << 23) | (1u << 30) | (1u << 31)), regs(0, 0, 5, 0), 12, 0x7F, 12, false},
        {"amd extended 3dnow needs 3dnow", "AuthenticAMD", 1, regs(0, 0, 0, kSse | kSse2), {}, 0x80000001u,
         regs(0, 0, 0, 1u << 30), {}, 2, 0x0C, 2, false},
        {"amd cores without the legacy bit", "AuthenticAMD", 1, regs(0, 0, 0, kSse | kSse2), {}, 0x80000008u, regs(0, 0, 0, 0),
         regs(0, 0, 3, 0), 4, 0x0C, 16, false},
        {"sse3 only with sse2", "GenuineIntel", 1, regs(0, 0, 1, kSse | kSse2), {}, 0, {}, {}, 1, 0x1C, 1, false},
    };
    for (const CpuCase& c : cases) {
        TestProcessor processor;
        plat::FakeCpuInfo& cpu = processor.cpu();
        cpu.setVendor(c.vendor, c.highest);
        cpu.setLeaf(1, c.leaf1);
        cpu.setLeaf(4, c.leaf4);
        cpu.setLeaf(0x80000000u, regs(c.highestExtended, 0, 0, 0));
        cpu.setLeaf(0x80000001u, c.ext1);
        cpu.setLeaf(0x80000008u, c.ext8);
        cpu.setLogicalProcessorCount(c.logical);
        sMain* main = makeMain();
        ASSERT_NE(main, nullptr) << c.what;
        EXPECT_EQ(main->mCPUCaps, c.caps) << c.what;
        EXPECT_EQ(main->mCPUCoreNum, c.cores) << c.what;
        EXPECT_EQ(main->mCPULogicalProcessorNum, c.logical) << c.what;
        EXPECT_EQ(main->isHyperThreading(), c.hyperThreading) << c.what;
        delete main;
    }
}

TEST(sMainProcessorTest, JobThreadCountFollowsTheLogicalProcessors) {
    const u32 logical[] = {1, 2, 4, 8, 24};
    const u32 expected[] = {1, 2, 3, 7, 15};
    for (size_t i = 0; i < std::size(logical); ++i) {
        TestProcessor processor(logical[i]);
        sMain* main = makeMain();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->getJobThreadNum(), expected[i]) << logical[i];
        EXPECT_EQ(main->getActiveJobThreadNum(), expected[i]) << logical[i];
        // The request is bounded by the machine and by 16.
        main->setJobThreadNum(0);
        EXPECT_EQ(main->getJobThreadNum(), 1u);
        main->setJobThreadNum(40);
        EXPECT_EQ(main->getJobThreadNum(), std::min(logical[i], 16u));
        delete main;
    }
}

TEST(sMainProcessorTest, NameLosesLeadingBlanksAndRunsOfBlanks) {
    struct Case {
        const char* raw;
        const char* tidy;
    };
    const Case cases[] = {
        {"   Intel(R)  Core(TM)   i7 CPU   ", "Intel(R) Core(TM) i7 CPU "},
        {"Plain", "Plain"},
        {"     ", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        TestProcessor processor;
        processor.cpu().setName(c.raw);
        sMain* main = makeMain();
        ASSERT_NE(main, nullptr);
        EXPECT_STREQ(main->getProcessorName(), c.tidy) << c.raw;
        delete main;
    }
    TestProcessor unknown;
    unknown.cpu().setName(nullptr);
    sMain* main = makeMain();
    EXPECT_STREQ(main->getProcessorName(), "");
    delete main;
    // A long name keeps 255 characters.
    const std::string longName(400, 'x');
    TestProcessor wordy;
    wordy.cpu().setName(longName.c_str());
    main = makeMain();
    EXPECT_EQ(std::strlen(main->getProcessorName()), 255u);
    delete main;
}

void printFatal(const char* message, u32) { std::fprintf(stderr, "fatal: %s\n", message); }

TEST(sMainProcessorDeathTest, WithoutSse2TheProgramEnds) {
    struct Case {
        const char* what;
        bool hasCpuid;
        u32 edx;
    };
    const Case cases[] = {
        {"no cpuid", false, kSse | kSse2},
        {"no sse2", true, kMmx | kSse},
        {"sse2 bit without sse", true, kSse2},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                gZtErrorHandler.setFatalCallback(&printFatal, 0);
                TestProcessor processor;
                processor.cpu().setHasCpuid(c.hasCpuid);
                processor.cpu().setLeaf(1, regs(0, 0, 0, c.edx));
                makeMain();
            },
            testing::ExitedWithCode(1), "fatal: ERR02 : Could not use SSE2 instructions\\.")
            << c.what;
    }
}

} // namespace
