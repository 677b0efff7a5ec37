#include "runtime/sBenchmark.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatAutomation.h"
#include "platform/PlatClock.h"
#include "platform/PlatCommandLine.h"
#include "runtime/cArea.h"
#include "runtime/sAppItem.h"
#include "runtime/sArea.h"
#include "runtime/sMain.h"
#include "tests/runtime/AppTestEnvironment.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace oa = plat::automation;

constexpr u64 kFrame60 = 16666667;  // 1/60 s in nanoseconds
constexpr u64 kFrame120 = 8333333;  // 1/120 s

// The game's side of a benchmark system: the jump and readiness answers are
// scripted, and every jump is logged by benchmark name.
class TestBenchmark : public sBenchmark {
public:
    bool jumpToBenchmark(BenchmarkInfo& info) override {
        mJumps.push_back(info.mName != nullptr ? info.mName : "");
        return mJumpResult;
    }
    bool isBenchmarkReady(BenchmarkInfo&) override { return mReady; }

    std::vector<std::string> mJumps;
    bool mJumpResult = true;
    bool mReady = true;
};

int gExits = 0;
std::vector<bool> gGpuWait;

class sBenchmarkTest : public ::testing::Test {
protected:
    void SetUp() override {
        mPreviousClock = plat::Clock::install(&mClock);
        mPreviousClient = plat::AutomationClient::install(&mHost);
        gExits = 0;
        gGpuWait.clear();
        sMain::sAppLink.exit = [] { ++gExits; };
        sBenchmark::sRenderLink.setGpuWait = [](bool on) { gGpuWait.push_back(on); };
        plat::setCommandLine("game.exe");
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }
    void TearDown() override {
        delete mBench;
        delete mMain;
        sMain::sAppLink = sMain::AppLink{};
        sBenchmark::sRenderLink = sBenchmark::RenderLink{};
        plat::resetCommandLine();
        plat::AutomationClient::install(mPreviousClient);
        plat::Clock::install(mPreviousClock);
    }

    // The system, started with `commandLine`, with two benchmarks.
    void make(const char* commandLine = "game.exe") {
        plat::setCommandLine(commandLine);
        mBench = new TestBenchmark;
        ASSERT_NE(mBench, nullptr);
        mBench->mInfo[0].mName = "Stage1";
        mBench->mInfo[0].mMeasureFrame = 60;
        mBench->mInfo[1].mName = "Stage2";
        mBench->mInfo[1].mMeasureFrame = 120;
        mBench->mBenchmarkNum = 2;
        mBench->setStartEnable(true);
    }
    // One frame: `ns` of real time passed and the game advanced `step`
    // nominal frames.
    void frame(f32 step = 1.f, u64 ns = kFrame60) {
        mClock.advanceNanoseconds(ns);
        mMain->mDeltaTime = step;
        mBench->move();
    }
    // Frames until the state is `state`; the number run (a bound stops it).
    u32 runUntil(u32 state, f32 step = 1.f, u64 ns = kFrame60, u32 bound = 200000) {
        u32 n = 0;
        while (mBench->getState() != state && n < bound) {
            frame(step, ns);
            ++n;
        }
        return n;
    }

    TestProcessor mProcessor;
    plat::FakeClock mClock;
    plat::Clock* mPreviousClock = nullptr;
    plat::ScriptedAutomationHost mHost;
    plat::AutomationClient* mPreviousClient = nullptr;
    sMain* mMain = nullptr;
    TestBenchmark* mBench = nullptr;
};

// ---------------------------------------------------------------------------
// Construction and the automation switch

TEST_F(sBenchmarkTest, ConstructionDefaults) {
    make();
    EXPECT_EQ(sBenchmark::get(), mBench);
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_FALSE(mBench->isAutomation());
    EXPECT_FALSE(mBench->isMeasuring());
    EXPECT_EQ(mBench->mBenchmarkIndex, 0u);
    for (u32 i = 0; i < sBenchmark::BENCHMARK_MAX; ++i) {
        EXPECT_FLOAT_EQ(mBench->mInfo[i].mLastSecondFPS, -1.f);
        EXPECT_EQ(mBench->mInfo[i].getSampleNum(), 0u);
    }
    EXPECT_EQ(mHost.initCalls(), 0u);
    EXPECT_EQ(sMain::sAppLink.canClose, nullptr);
    EXPECT_TRUE(mBench->canClose());
    EXPECT_TRUE(mMain->canClose());
    delete mBench;
    mBench = nullptr;
    EXPECT_EQ(sBenchmark::get(), nullptr);
}

TEST_F(sBenchmarkTest, AutomationSwitchOnTheCommandLine) {
    struct Case {
        const char* line;
        bool automation;
        const char* text;
    };
    const Case cases[] = {
        {"game.exe", false, ""},
        {"game.exe -openautomate reg.txt", true, "reg.txt"},
        {"game.exe -openautomate \"C:\\a b\\reg.txt\" -x", true, "C:\\a b\\reg.txt"},
        {"game.exe -openautomate", true, ""},
        {"game.exe -openautomate  \t\"\"x\"y", true, "x"},
        {"game.exe -OPENAUTOMATE reg", false, ""},
        {"game.exe -openautomate reg text -x", true, "reg text -x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        mHost.clear();
        make(c.line);
        EXPECT_EQ(mBench->isAutomation(), c.automation);
        EXPECT_EQ(mBench->getState(), c.automation ? 0u : 1u);
        EXPECT_EQ(mHost.initCalls(), c.automation ? 1u : 0u);
        if (c.automation) {
            EXPECT_EQ(mHost.initText(), c.text);
        }
        EXPECT_EQ(sMain::sAppLink.canClose != nullptr, c.automation);
        delete mBench;
        mBench = nullptr;
        EXPECT_EQ(sMain::sAppLink.canClose, nullptr) << "the destructor unhooks the close test";
    }
}

TEST_F(sBenchmarkTest, ARefusedAutomationSessionIsFatalAndShowsTheText) {
    mHost.setInitResult(false);
    gZtErrorHandler.setFatalCallback([](const char* message, u32) { std::fprintf(stderr, "fatal [%s]\n", message); },
                                     0);
    // The text is shown as it stands, never used as a format.
    EXPECT_EXIT(make("game.exe -openautomate \"reg%s%n.txt\""), ::testing::ExitedWithCode(1),
                "fatal \\[reg%s%n\\.txt\\]");
    gZtErrorHandler.setFatalCallback(nullptr, 0);
}

// ---------------------------------------------------------------------------
// A run

// 600 nominal frames at 60 are 10 s of game time; 1,200 frames drawn in it
// are 120 frames per second.
TEST_F(sBenchmarkTest, MeasuresTheFrameRateOfGameTime) {
    make();
    mBench->mInfo[0].mMeasureFrame = 600;
    mMain->setFrameWait(true);
    mMain->mMaxFps = 144.f;

    mBench->startBenchmark(0);
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_START));
    EXPECT_FALSE(mBench->mBenchmarkAll);
    // The start cleared the averages; a value the game left meanwhile
    // becomes the previous average at the jump.
    EXPECT_FLOAT_EQ(mBench->mInfo[0].mAvgFPS, 0.f);
    mBench->mInfo[0].mAvgFPS = 33.f;
    frame();
    // Start, jump and the request in one frame.
    EXPECT_EQ(mBench->mJumps, (std::vector<std::string>{"Stage1"}));
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WAIT_AREA));
    EXPECT_EQ(mBench->mMaxFrameTime, 600u);
    EXPECT_FLOAT_EQ(mBench->mInfo[0].mPrevAvgFPS, 33.f);
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WARMUP));

    // The warm-up: the game paused for 21 frames, then the measurement.
    for (u32 i = 0; i < 20; ++i) {
        frame();
        EXPECT_TRUE(mMain->mPause);
        EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WARMUP));
    }
    EXPECT_TRUE(gGpuWait.empty());
    frame();
    EXPECT_FALSE(mMain->mPause);
    EXPECT_TRUE(mBench->isMeasuring());
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_MEASURE));
    EXPECT_EQ(gGpuWait, (std::vector<bool>{false}));

    // Whatever the game does to the clock meanwhile is put back at the end.
    mMain->setFrameWait(false);
    mMain->mMaxFps = 30.f;
    EXPECT_EQ(runUntil(sBenchmark::STATE_FINISH, 0.5f, kFrame120), 1200u);
    const sBenchmark::BenchmarkInfo& info = mBench->mInfo[0];
    EXPECT_NEAR(info.mAvgFPS, 120.f, 0.01f);
    EXPECT_EQ(info.mFrameNum, 1200u);
    EXPECT_EQ(info.getSampleNum(), 1200u);
    EXPECT_NEAR(info.getSamples()[0], 1.f / 120.f, 1e-5f);
    EXPECT_NEAR(info.getSamples()[1199], 10.f, 1e-3f);
    EXPECT_NEAR(info.mPeakFPS, 120.f, 0.01f);
    EXPECT_NEAR(info.mShortFrameTime, 10.f, 1e-3f);
    EXPECT_NEAR(info.mLastSecondFPS, 120.f, 1.5f);
    EXPECT_FLOAT_EQ(info.mPrevAvgFPS, 33.f);

    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_FALSE(mBench->isMeasuring());
    EXPECT_TRUE(mMain->getFrameWait());
    EXPECT_FLOAT_EQ(mMain->mMaxFps, 144.f);
    EXPECT_EQ(gGpuWait, (std::vector<bool>{false, true}));
    // Without automation the client's calls are refused and nothing is reported.
    EXPECT_TRUE(mHost.results().empty());
    EXPECT_GT(mHost.errorCount(), 0u);
    EXPECT_EQ(mBench->mJumps.size(), 1u);
}

TEST_F(sBenchmarkTest, TheWarmUpLasts21PausedFramesWhateverTheBenchmark) {
    make();
    for (u32 length : {1u, 600u}) {
        SCOPED_TRACE(length);
        mBench->mInfo[1].mMeasureFrame = length;
        mBench->startBenchmark(1);
        frame();
        frame();
        ASSERT_EQ(mBench->getState(), u32(sBenchmark::STATE_WARMUP));
        u32 paused = 0;
        while (mBench->getState() == sBenchmark::STATE_WARMUP && paused < 100) {
            mMain->mPause = false;
            frame();
            ++paused;
            if (mBench->getState() == sBenchmark::STATE_WARMUP) {
                EXPECT_TRUE(mMain->mPause);
            }
        }
        EXPECT_EQ(paused, 21u);
        runUntil(sBenchmark::STATE_IDLE);
    }
}

TEST_F(sBenchmarkTest, LongMeasurementsKeepAveragingButStoreNoMoreSamples) {
    make();
    mBench->mInfo[0].mMeasureFrame = 70000;
    mBench->startBenchmark(0);
    runUntil(sBenchmark::STATE_MEASURE);
    EXPECT_EQ(runUntil(sBenchmark::STATE_FINISH), 70000u);
    const sBenchmark::BenchmarkInfo& info = mBench->mInfo[0];
    EXPECT_EQ(info.mFrameNum, 70000u);
    EXPECT_EQ(info.getSampleNum(), sBenchmark::SAMPLE_MAX);
    EXPECT_NEAR(info.mAvgFPS, 60.f, 0.01f);
    EXPECT_NEAR(info.getSamples()[sBenchmark::SAMPLE_MAX - 1], 1000.f, 2.f);
    EXPECT_NEAR(info.mTotalTime, info.getSamples()[sBenchmark::SAMPLE_MAX - 1], 1e-3f);
}

TEST_F(sBenchmarkTest, RunAllGoesThroughEveryBenchmarkInOrder) {
    make();
    mBench->startBenchmark(-1);
    EXPECT_TRUE(mBench->mBenchmarkAll);
    EXPECT_EQ(mBench->mBenchmarkIndex, 0u);
    runUntil(sBenchmark::STATE_IDLE, 2.f);
    EXPECT_EQ(mBench->mJumps, (std::vector<std::string>{"Stage1", "Stage2"}));
    // Two nominal frames per drawn frame at 60 per second: 30.
    EXPECT_NEAR(mBench->mInfo[0].mAvgFPS, 30.f, 0.01f);
    EXPECT_NEAR(mBench->mInfo[1].mAvgFPS, 30.f, 0.01f);
    EXPECT_EQ(mBench->mInfo[0].mFrameNum, 30u);
    EXPECT_EQ(mBench->mInfo[1].mFrameNum, 60u);

    // A new start clears the measurements; the names and lengths stay.
    mBench->startBenchmark(1);
    EXPECT_FLOAT_EQ(mBench->mInfo[0].mAvgFPS, 0.f);
    EXPECT_EQ(mBench->mInfo[1].getSampleNum(), 0u);
    EXPECT_FLOAT_EQ(mBench->mInfo[1].mLastSecondFPS, -1.f);
    EXPECT_STREQ(mBench->mInfo[1].mName, "Stage2");
    EXPECT_EQ(mBench->mInfo[1].mMeasureFrame, 120u);
    runUntil(sBenchmark::STATE_IDLE);
    EXPECT_EQ(mBench->mJumps.back(), "Stage2");
    EXPECT_EQ(mBench->mJumps.size(), 3u) << "a single run does not go on";
}

TEST_F(sBenchmarkTest, AStartWaitsUntilTheGameAllowsIt) {
    make();
    mBench->setStartEnable(false);
    mBench->startBenchmark(0);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_START));
    EXPECT_TRUE(mBench->mJumps.empty());
    mBench->setStartEnable(true);
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WAIT_AREA));
}

TEST_F(sBenchmarkTest, TheRunWaitsForTheArea) {
    make();
    mBench->mReady = false;
    mBench->startBenchmark(0);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WAIT_AREA));
    EXPECT_FALSE(mMain->mPause);
    mBench->mReady = true;
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_WARMUP));
}

TEST_F(sBenchmarkTest, BenchmarksOutsideTheTableFailTheJump) {
    make();
    mBench->startBenchmark(5);
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_TRUE(mBench->mJumps.empty());

    // A count beyond the table is held to the table.
    mBench->mBenchmarkNum = 9;
    EXPECT_EQ(mBench->getBenchmarkNum(), 2u);
    ZtPropertyList tool;
    mBench->registerToolProperties(&tool);
    EXPECT_EQ(tool.getCount(), 3u);
    mBench->startBenchmark(-1);
    runUntil(sBenchmark::STATE_IDLE);
    EXPECT_EQ(mBench->mJumps, (std::vector<std::string>{"Stage1", "Stage2"}));
}

// ---------------------------------------------------------------------------
// The jump and readiness tests of the base system, on the area system

class aBenchStage : public cArea {
    ZT_OBJECT(aBenchStage)

public:
    bool load() override { return true; }
};

// A stage of the same kind, as a class derived from aBenchStage.
class aBenchStageEx : public aBenchStage {
    ZT_OBJECT(aBenchStageEx)
};

} // namespace

ZT_DEFINE_CLASS(aBenchStage, cArea, 0, 0);
ZT_DEFINE_CLASS(aBenchStageEx, aBenchStage, 0, 0);

namespace {

TEST_F(sBenchmarkTest, TheBaseJumpRequestsTheAreaAndWaitsForItsStart) {
    plat::setCommandLine("game.exe");
    sBenchmark* bench = new sBenchmark;
    ASSERT_NE(bench, nullptr);
    sBenchmark::BenchmarkInfo& info = bench->getInfo(0);
    info.mpArea = &aBenchStage::DTI;
    EXPECT_FALSE(bench->jumpToBenchmark(info)) << "no area system";
    EXPECT_FALSE(bench->isBenchmarkReady(info));

    sArea* area = static_cast<sArea*>(sArea::DTI.newInstance());
    ASSERT_NE(area, nullptr);
    info.mpArea = &sBenchmark::DTI;
    EXPECT_FALSE(bench->jumpToBenchmark(info)) << "not an area class";
    info.mpArea = nullptr;
    EXPECT_FALSE(bench->jumpToBenchmark(info));
    EXPECT_EQ(area->getRequest(), nullptr);

    info.mpArea = &aBenchStage::DTI;
    EXPECT_TRUE(bench->jumpToBenchmark(info));
    EXPECT_EQ(area->getRequest(), &aBenchStage::DTI);
    EXPECT_FALSE(bench->isBenchmarkReady(info));
    area->move(); // the area is created
    ASSERT_NE(area->getTopArea(), nullptr);
    EXPECT_FALSE(bench->isBenchmarkReady(info)) << "not started yet";
    area->move(); // loaded and started
    EXPECT_TRUE(bench->isBenchmarkReady(info));

    // An area of a derived class serves the benchmark; the reverse does not.
    area->requestArea(&aBenchStageEx::DTI);
    area->move();
    area->move();
    ASSERT_NE(area->getTopArea(), nullptr);
    EXPECT_EQ(area->getTopArea()->getDTI(), &aBenchStageEx::DTI);
    EXPECT_TRUE(bench->isBenchmarkReady(info));
    area->requestArea(&aBenchStage::DTI);
    area->move();
    area->move();
    info.mpArea = &aBenchStageEx::DTI;
    EXPECT_FALSE(bench->isBenchmarkReady(info));

    delete area;
    delete bench;
}

// ---------------------------------------------------------------------------
// Records

TEST(sBenchmarkInfoTest, FrameTimesFeedSamplesPeakAndTheSecondWindow) {
    auto* info = new sBenchmark::BenchmarkInfo;
    ASSERT_NE(info, nullptr);
    info->clearMeasurement();
    info->addFrameTime(0.f); // no rate for a frame without time
    EXPECT_FLOAT_EQ(info->mPeakFPS, 0.f);
    EXPECT_EQ(info->getSampleNum(), 1u);
    info->addFrameTime(0.25f);
    info->addFrameTime(0.5f);
    EXPECT_FLOAT_EQ(info->mPeakFPS, 4.f);
    EXPECT_FLOAT_EQ(info->mLastSecondFPS, -1.f) << "no second completed yet";
    info->addFrameTime(0.5f); // crosses 1 s: four frames in 1.25 s
    EXPECT_FLOAT_EQ(info->mLastSecondFPS, 4.f / 1.25f);
    EXPECT_EQ(info->mLastSecond, 1u);
    EXPECT_EQ(info->mSecondFrames, 0u);
    EXPECT_FLOAT_EQ(info->mShortFrameTime, 1.25f);
    // A frame of 100 s or more is not a short frame; beyond 60,000 s it is
    // no sample either.
    info->addFrameTime(150.f);
    EXPECT_FLOAT_EQ(info->mShortFrameTime, 1.25f);
    EXPECT_EQ(info->getSampleNum(), 5u);
    info->addFrameTime(70000.f);
    EXPECT_EQ(info->getSampleNum(), 5u);
    EXPECT_FLOAT_EQ(info->getSamples()[4], 151.25f);
    EXPECT_EQ(info->mLastSecond, 70151u);
    info->addFrameTime(-1.f);
    EXPECT_EQ(info->getSampleNum(), 5u);

    info->clearMeasurement();
    EXPECT_EQ(info->getSampleNum(), 0u);
    EXPECT_FLOAT_EQ(info->mPeakFPS, 0.f);
    EXPECT_FLOAT_EQ(info->mSecondTotal, 0.f);
    EXPECT_FLOAT_EQ(info->mLastSecondFPS, -1.f);
    delete info;
}

// ---------------------------------------------------------------------------
// Properties and tool buttons

TEST_F(sBenchmarkTest, PropertiesAndToolButtons) {
    make();
    ZtPropertyList list;
    mBench->registerProperties(&list);
    const char* names[] = {"mBenchmarkNum", "mBenchmarkIndex", "mBenchmarkAll", "mOAEnable",
                           "mBenchmarkState", "mFrameTime", "mMaxFrameTime", "mFrameCount"};
    for (const char* name : names) {
        ZtProperty* p = list.find(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_NE(p->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u) << name;
    }
    ZtProperty* records = list.find("BenchmarkInfo");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(records->getCount(), 2u);
    ZtProperty second = *records;
    second.index = 1;
    EXPECT_EQ(second.getObject(), &mBench->mInfo[1]);
    second.setObject(nullptr); // does nothing
    records->setCount(0);      // does nothing
    EXPECT_EQ(records->getCount(), 2u);
    EXPECT_EQ(second.getObject(), &mBench->mInfo[1]);
    mBench->mBenchmarkNum = 1;
    EXPECT_EQ(records->getCount(), 1u);

    ZtPropertyList infoList;
    mBench->mInfo[0].registerProperties(&infoList);
    ASSERT_NE(infoList.find("mName"), nullptr);
    EXPECT_EQ(infoList.find("mName")->getType(), u32(ZtProperty::TYPE_CSTRING));
    EXPECT_EQ(infoList.find("mMeasureFrame")->getType(), u32(ZtProperty::TYPE_U32));
    EXPECT_EQ(infoList.find("mAvgFPS")->getType(), u32(ZtProperty::TYPE_F32));
    EXPECT_EQ(infoList.find("mPrevAvgFPS")->getType(), u32(ZtProperty::TYPE_F32));

    mBench->mBenchmarkNum = 2;
    ZtPropertyList tool;
    mBench->registerToolProperties(&tool);
    ASSERT_EQ(tool.getCount(), 3u);
    EXPECT_STREQ(tool.getAt(0)->name, "All");
    EXPECT_STREQ(tool.getAt(1)->name, "Stage1");
    EXPECT_STREQ(tool.getAt(2)->name, "Stage2");
    tool.getAt(2)->callEvent();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_START));
    EXPECT_EQ(mBench->mBenchmarkIndex, 1u);
    EXPECT_FALSE(mBench->mBenchmarkAll);
    tool.getAt(0)->callEvent();
    EXPECT_EQ(mBench->mBenchmarkIndex, 0u);
    EXPECT_TRUE(mBench->mBenchmarkAll);

    mBench->mBenchmarkNum = 0;
    ZtPropertyList none;
    mBench->registerToolProperties(&none);
    EXPECT_EQ(none.getCount(), 0u);
}

// ---------------------------------------------------------------------------
// Automation

TEST_F(sBenchmarkTest, TheHostListsAndRunsABenchmarkAndReadsTheResult) {
    mHost.queueCommand(oa::COMMAND_GET_BENCHMARKS);
    mHost.queueCommand(oa::COMMAND_RUN_BENCHMARK, "Stage2");
    mHost.queueCommand(oa::COMMAND_EXIT);
    make("game.exe -openautomate reg");
    frame();
    EXPECT_EQ(mHost.benchmarks(), (std::vector<std::string>{"Stage1", "Stage2"}));
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_START));
    EXPECT_EQ(mBench->mBenchmarkIndex, 1u);
    EXPECT_FALSE(mBench->mBenchmarkAll);
    EXPECT_EQ(mHost.pendingCommands(), 1u) << "running a benchmark ends the frame's loop";

    // A tool start is ignored while the host has handed control away.
    frame();
    mBench->startBenchmark(0);
    EXPECT_EQ(mBench->mBenchmarkIndex, 1u);

    runUntil(sBenchmark::STATE_AUTOMATION);
    const sBenchmark::BenchmarkInfo& info = mBench->mInfo[1];
    EXPECT_EQ(mHost.benchmarkStarts(), 1u);
    EXPECT_EQ(mHost.benchmarkEnds(), 1u);
    ASSERT_EQ(mHost.results().size(), 1u);
    EXPECT_EQ(mHost.results()[0].name, "AvgFPS");
    EXPECT_EQ(mHost.results()[0].dataType, u32(oa::TYPE_FLOAT));
    EXPECT_DOUBLE_EQ(mHost.results()[0].real, f64(info.mAvgFPS));
    EXPECT_NEAR(info.mAvgFPS, 60.f, 0.01f);
    // One frame report per measured frame, with the game time before it.
    ASSERT_EQ(mHost.frames().size(), info.mFrameNum);
    EXPECT_EQ(mHost.frames().size(), 120u);
    EXPECT_DOUBLE_EQ(mHost.frames()[0], 0.0);
    EXPECT_DOUBLE_EQ(mHost.frames()[119], 119.0);
    EXPECT_EQ(mHost.errorCount(), 0u);
    EXPECT_EQ(gExits, 0);

    // Back with the host: the exit command ends the session and the program.
    frame();
    EXPECT_EQ(mHost.shutdownCalls(), 1u);
    EXPECT_FALSE(mBench->isAutomation());
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_EQ(gExits, 1);
    EXPECT_EQ(sMain::sAppLink.canClose, nullptr);
    EXPECT_TRUE(mMain->canClose());
}

TEST_F(sBenchmarkTest, AnUnknownBenchmarkNameRunsAllFromTheFirst) {
    const char* names[] = {"Nope", "stage1", nullptr};
    for (const char* name : names) {
        SCOPED_TRACE(name != nullptr ? name : "(no name)");
        mHost.clear();
        mHost.queueCommand(oa::COMMAND_RUN_BENCHMARK, name);
        make("game.exe -openautomate reg");
        mBench->mBenchmarkIndex = 1;
        frame();
        EXPECT_TRUE(mBench->mBenchmarkAll);
        EXPECT_EQ(mBench->mBenchmarkIndex, 0u);
        EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_START));
        delete mBench;
        mBench = nullptr;
    }
}

TEST_F(sBenchmarkTest, RunNormallyAndUnknownCommands) {
    mHost.queueCommand(42);
    mHost.queueCommand(oa::COMMAND_RUN);
    mHost.queueCommand(oa::COMMAND_EXIT);
    make("game.exe -openautomate reg");
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_EQ(mHost.commandsServed(), 2u);
    EXPECT_TRUE(mBench->isAutomation());
    frame();
    EXPECT_EQ(mHost.commandsServed(), 2u) << "running normally asks the host nothing";
}

TEST_F(sBenchmarkTest, AFailedJumpSignalsTheHost) {
    mHost.queueCommand(oa::COMMAND_RUN_BENCHMARK, "Stage1");
    make("game.exe -openautomate reg");
    mBench->mJumpResult = false;
    frame();
    frame();
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    ASSERT_EQ(mHost.signals().size(), 1u);
    EXPECT_EQ(mHost.signals()[0].signal, u32(oa::SIGNAL_ERROR));
    EXPECT_EQ(mHost.signals()[0].messageKind, 0x21u);
    EXPECT_EQ(mHost.signals()[0].text, "Benchmark jump failed.");
    EXPECT_EQ(mHost.benchmarkStarts(), 0u);
}

// WM_CLOSE while automation runs only hands control back to the host.
TEST_F(sBenchmarkTest, ClosingIsRefusedWhileAutomationRuns) {
    mHost.queueCommand(oa::COMMAND_RUN);
    mHost.queueCommand(oa::COMMAND_RUN_BENCHMARK, "Stage1");
    mHost.queueCommand(oa::COMMAND_EXIT);
    make("game.exe -openautomate reg");
    EXPECT_FALSE(mMain->canClose());
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_AUTOMATION));

    frame(); // run normally
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));
    EXPECT_FALSE(mMain->canClose());
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_AUTOMATION));

    frame(); // run Stage1
    runUntil(sBenchmark::STATE_MEASURE);
    EXPECT_FALSE(mMain->canClose());
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_MEASURE)) << "a run in progress goes on";
    runUntil(sBenchmark::STATE_AUTOMATION);
    EXPECT_EQ(mHost.results().size(), 1u);
    frame(); // exit
    EXPECT_EQ(gExits, 1);
    EXPECT_TRUE(mMain->canClose());
}

// ---------------------------------------------------------------------------
// Options through the host

struct OptionOwner : public ZtObject {
    u32 mQuality = 2;
    f32 mGamma = 1.f;
    s32 mShadow = 3;
    bool mVSync = true;
    s32 mThreads = 4;
    f32 mSpeed = 1.f;
    s32 mHidden = 5;
    u32 mOdd = 99;
};

const sApp::Choice kQuality[] = {{"Low", 1}, {"Middle", 2}, {"High", 3}, {nullptr, 0}};
const sApp::Choice kOdd[] = {{"Only", 1}, {nullptr, 0}};

class sBenchmarkOptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        using P = ZtProperty;
        constexpr u8 kMarked = sApp::Item::FLAG_BENCHMARK;
        ASSERT_TRUE(mApp.addEnumItem(sApp::GROUP_GRAPHICS, P::member("Quality", P::TYPE_U32, &mOwner, &mOwner.mQuality),
                                     kQuality, nullptr, nullptr, kMarked));
        ASSERT_TRUE(mApp.addFloatItem(sApp::GROUP_DISPLAY, P::member("Gamma", P::TYPE_F32, &mOwner, &mOwner.mGamma),
                                      0.5f, 2.5f, nullptr, kMarked));
        ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_GRAPHICS, P::member("Shadow", P::TYPE_S32, &mOwner, &mOwner.mShadow), 0,
                                    4, nullptr, kMarked));
        ASSERT_TRUE(mApp.addBoolItem(sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY,
                                     P::member("VSync", P::TYPE_BOOL, &mOwner, &mOwner.mVSync), nullptr, kMarked));
        ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_CPU, P::member("Threads", P::TYPE_S32, &mOwner, &mOwner.mThreads), 1, 8,
                                    nullptr, kMarked));
        ASSERT_TRUE(mApp.addFloatItem(sApp::GROUP_GAME, P::member("Speed", P::TYPE_F32, &mOwner, &mOwner.mSpeed), 0.f,
                                      4.f, nullptr, kMarked));
        ASSERT_TRUE(mApp.addIntItem(sApp::GROUP_GRAPHICS, P::member("Hidden", P::TYPE_S32, &mOwner, &mOwner.mHidden), 0,
                                    9, nullptr, 0));
        ASSERT_TRUE(mApp.addEnumItem(sApp::GROUP_GRAPHICS, P::member("Odd", P::TYPE_U32, &mOwner, &mOwner.mOdd), kOdd,
                                     nullptr, nullptr, kMarked));
        mPreviousClient = plat::AutomationClient::install(&mHost);
        plat::setCommandLine("game.exe -openautomate reg");
        mBench = new sBenchmark;
        ASSERT_NE(mBench, nullptr);
        ASSERT_TRUE(mBench->isAutomation());
    }
    void TearDown() override {
        delete mBench;
        sMain::sAppLink = sMain::AppLink{};
        plat::AutomationClient::install(mPreviousClient);
    }
    const plat::ScriptedAutomationHost::OptionRecord* value(const char* name) const {
        for (const auto& r : mHost.optionValues()) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }

    AppTestEnvironment mEnv;
    OptionOwner mOwner;
    sApp mApp;
    plat::ScriptedAutomationHost mHost;
    plat::AutomationClient* mPreviousClient = nullptr;
    sBenchmark* mBench = nullptr;
};

TEST_F(sBenchmarkOptionTest, AllOptionsOfferTheMarkedGraphicsAndDisplayItems) {
    mHost.queueCommand(oa::COMMAND_GET_ALL_OPTIONS);
    mHost.queueCommand(oa::COMMAND_RUN);
    mBench->move();
    const auto& o = mHost.options();
    struct Expect {
        const char* name;
        u32 type;
        const char* text;
        s32 steps;
    };
    const Expect expected[] = {
        {"Quality", oa::TYPE_ENUM, "Low", -1}, {"Quality", oa::TYPE_ENUM, "Middle", -1},
        {"Quality", oa::TYPE_ENUM, "High", -1}, {"Gamma", oa::TYPE_FLOAT, "", 0},
        {"Shadow", oa::TYPE_INT, "", 0},        {"VSync", oa::TYPE_BOOL, "", -1},
        {"Odd", oa::TYPE_ENUM, "Only", -1},
    };
    ASSERT_EQ(o.size(), std::size(expected));
    for (size_t i = 0; i < o.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o[i].name, expected[i].name);
        EXPECT_EQ(o[i].dataType, expected[i].type);
        EXPECT_EQ(o[i].text, expected[i].text);
        EXPECT_EQ(o[i].stepCount, expected[i].steps);
        EXPECT_EQ(o[i].tag, 0x20u);
    }
    EXPECT_DOUBLE_EQ(o[3].minimumReal, 0.5);
    EXPECT_DOUBLE_EQ(o[3].maximumReal, 2.5);
    EXPECT_EQ(o[4].minimumInteger, 0);
    EXPECT_EQ(o[4].maximumInteger, 4);
    EXPECT_FALSE(o[5].boolean);
}

// A CPU-only item is among the current options but not among all options.
TEST_F(sBenchmarkOptionTest, CurrentOptionsAlsoCoverTheCpuGroup) {
    mHost.queueCommand(oa::COMMAND_GET_CURRENT_OPTIONS);
    mHost.queueCommand(oa::COMMAND_GET_ALL_OPTIONS);
    mHost.queueCommand(oa::COMMAND_RUN);
    mBench->move();
    ASSERT_EQ(mHost.optionValues().size(), 5u);
    ASSERT_NE(value("Quality"), nullptr);
    EXPECT_EQ(value("Quality")->dataType, u32(oa::TYPE_ENUM));
    EXPECT_EQ(value("Quality")->text, "Middle");
    ASSERT_NE(value("Gamma"), nullptr);
    EXPECT_DOUBLE_EQ(value("Gamma")->real, 1.0);
    ASSERT_NE(value("Shadow"), nullptr);
    EXPECT_EQ(value("Shadow")->integer, 3);
    ASSERT_NE(value("VSync"), nullptr);
    EXPECT_TRUE(value("VSync")->boolean);
    ASSERT_NE(value("Threads"), nullptr);
    EXPECT_EQ(value("Threads")->integer, 4);
    EXPECT_EQ(value("Odd"), nullptr) << "a value matching no choice reports nothing";
    EXPECT_EQ(value("Speed"), nullptr);
    EXPECT_EQ(value("Hidden"), nullptr);
    for (const auto& r : mHost.options()) EXPECT_NE(r.name, "Threads");
}

TEST_F(sBenchmarkOptionTest, SetOptionsChangesMatchingItemsAndWritesTheConfiguration) {
    mHost.queueCommand(oa::COMMAND_SET_OPTIONS);
    mHost.queueCommand(oa::COMMAND_RUN);
    mHost.queueEnumOption("Quality", "High");
    mHost.queueIntOption("Shadow", 9);              // out of range
    mHost.queueIntOption("Threads", int64_t(1) << 40); // beyond any integer item
    mHost.queueFloatOption("Gamma", 2.0);
    mHost.queueFloatOption("Speed", 1e300);          // beyond f32
    mHost.queueBoolOption("VSync", false);
    mHost.queueFloatOption("Shadow", 1.0);           // mismatched type
    mHost.queueIntOption("Nothing", 1);              // no such item
    mHost.queueIntOption("Hidden", 7);               // unmarked items can be set
    mHost.queueEnumOption("quality", "Low");         // names match exactly
    mHost.queueRawOption("Shadow", 9, 1);            // unknown data type
    mBench->move();
    EXPECT_EQ(mOwner.mQuality, 3u);
    EXPECT_EQ(mOwner.mShadow, 3);
    EXPECT_EQ(mOwner.mThreads, 4);
    EXPECT_FLOAT_EQ(mOwner.mGamma, 2.f);
    EXPECT_FLOAT_EQ(mOwner.mSpeed, 1.f);
    EXPECT_FALSE(mOwner.mVSync);
    EXPECT_EQ(mOwner.mHidden, 7);
    EXPECT_EQ(mBench->getState(), u32(sBenchmark::STATE_IDLE));

    EXPECT_EQ(gZtRegistry.readString("GRAPHICS", "Quality"), "High");
    EXPECT_EQ(gZtRegistry.readString("DISPLAY", "Gamma"), "2.000000");
    EXPECT_EQ(gZtRegistry.readString("DISPLAY", "VSync"), "OFF");
    EXPECT_EQ(gZtRegistry.readString("GRAPHICS", "Hidden"), "7");
}

TEST_F(sBenchmarkOptionTest, AnUnknownChoiceLeavesTheItemButStillWritesTheConfiguration) {
    mHost.queueCommand(oa::COMMAND_SET_OPTIONS);
    mHost.queueCommand(oa::COMMAND_RUN);
    mHost.queueEnumOption("Quality", "Ultra");
    ASSERT_TRUE(mEnv.readConfig().find("Quality=") == std::string::npos);
    mBench->move();
    EXPECT_EQ(mOwner.mQuality, 2u);
    EXPECT_NE(mEnv.readConfig().find("Quality=Middle"), std::string::npos);
}

} // namespace
