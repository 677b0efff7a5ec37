#include "runtime/sMain.h"
#include "runtime/sSyncPoint.h"
#include "runtime/sUnit.h"

#include "framework/ZtVector.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// Call log of the serial tests: (pass letter, unit id).
std::vector<std::pair<char, u32>> gLog;

// A stand-in for the render system's draw list: the filter the draw tests
// read and the units drawn into it.
struct FakeDraw {
    sUnit::DrawFilter filter;
    std::vector<cUnit*> drawn;
};
cDraw* asDraw(FakeDraw* d) { return reinterpret_cast<cDraw*>(d); }
FakeDraw* asFake(cDraw* d) { return reinterpret_cast<FakeDraw*>(d); }

// What the render side saw, in order.
std::vector<std::string> gRenderCalls;
u32 gCameraView = 0;

class uPassProbe : public cUnit {
    ZT_OBJECT(uPassProbe)

public:
    ~uPassProbe() override {
        if (mpDestroyed != nullptr) ++*mpDestroyed;
    }
    void init() override {
        ++mInits;
        if (mLog) gLog.emplace_back('i', mId);
        if (mKillInInit) kill();
    }
    void move() override {
        ++mMoves;
        mMovedDelta = mDeltaTime;
        mThread = sMain::get()->getJobThreadIndex();
        if (mLog) gLog.emplace_back('m', mId);
        if (mNewDrawMode != 0) setDrawMode(mNewDrawMode);
        if (mKillInMove) kill();
    }
    void moveMiddle() override {
        ++mMiddles;
        if (mLog) gLog.emplace_back('c', mId);
    }
    void moveAfter() override {
        ++mAfters;
        if (mLog) gLog.emplace_back('a', mId);
    }
    void draw(cDraw* list) override {
        ++mDraws;
        mpDrawList = list;
        if (list != nullptr) asFake(list)->drawn.push_back(this);
        if (mLog) gLog.emplace_back('d', mId);
    }
    void shiftWorld(const ZtVector3& offset, u32 argument) override {
        mShift.x += offset.x;
        mShiftArgument = argument;
    }
    void keep() { ++mKept; }

    u32 mId = 0;
    bool mLog = false;
    bool mKillInInit = false;
    bool mKillInMove = false;
    u32 mNewDrawMode = 0;
    u32 mInits = 0, mMoves = 0, mMiddles = 0, mAfters = 0, mDraws = 0, mKept = 0;
    f32 mMovedDelta = 0.f;
    s32 mThread = -2;
    cDraw* mpDrawList = nullptr;
    ZtVector3 mShift;
    u32 mShiftArgument = 0;
    u32* mpDestroyed = nullptr;
};

// A model class and a class derived from it, for the cache release.
class uPassModel : public uPassProbe {
    ZT_OBJECT(uPassModel)

};
class uPassModelChild : public uPassModel {
    ZT_OBJECT(uPassModelChild)
};

} // namespace

ZT_DEFINE_CLASS(uPassProbe, cUnit, 0, 0);
ZT_DEFINE_CLASS(uPassModel, uPassProbe, 0, 0);
ZT_DEFINE_CLASS(uPassModelChild, uPassModel, 0, 0);

namespace {

constexpr u64 bit(u32 g) { return u64(1) << g; }

void fakeReadFilter(const cDraw* list, sUnit::DrawFilter* out) { *out = reinterpret_cast<const FakeDraw*>(list)->filter; }
u32 fakeCameraView() { return gCameraView; }
cDraw* fakeNewList() { return asDraw(new FakeDraw); }
void fakeDeleteList(cDraw* list) { delete asFake(list); }
void fakeFork(cDraw*, u32 n, cDraw* const* lists) {
    gRenderCalls.push_back("fork " + std::to_string(n));
    for (u32 i = 0; i < n; ++i) asFake(lists[i])->drawn.clear();
}
void fakeJoin(cDraw* list, cDraw* const* lists, u32 n) {
    gRenderCalls.push_back("join " + std::to_string(n));
    for (u32 i = 0; i < n; ++i) {
        for (cUnit* u : asFake(lists[i])->drawn) asFake(list)->drawn.push_back(u);
    }
}
void fakeBegin(cDraw*, cDraw* const* lists, u32 n, u32 flag) {
    gRenderCalls.push_back("begin " + std::to_string(n) + (lists != nullptr ? " lists " : " none ") +
                           std::to_string(flag));
}
void fakeEnd(cDraw*, cDraw* const* lists, u32 n) {
    gRenderCalls.push_back("end " + std::to_string(n) + (lists != nullptr ? " lists" : " none"));
}

class sUnitPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLog.clear();
        gRenderCalls.clear();
        gCameraView = 0;
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        useThreads(1);
        mUnit = static_cast<sUnit*>(sUnit::DTI.newInstance());
        ASSERT_NE(mUnit, nullptr);
        // Serial lines unless a test asks for parallel ones.
        for (u32 i = 0; i < sUnit::MAX_LINES; ++i) mUnit->getLine(i)->setParallel(false);
    }
    void TearDown() override {
        delete mUnit;
        delete mMain;
        sUnit::sRenderLink = {};
        sUnit::sModelLink = {};
        cSystem::setThreading(false);
    }
    // The requested job thread count takes effect at the main system's next
    // frame start; the frame step is then set back to 1.
    void useThreads(u32 n) {
        mMain->setJobThreadNum(n);
        mMain->move();
        mMain->mDeltaTime = 1.f;
        ASSERT_EQ(mMain->getActiveJobThreadNum(), n);
    }
    void installRender() {
        sUnit::RenderLink link;
        link.readDrawFilter = &fakeReadFilter;
        link.getCurrentViewNo = &fakeCameraView;
        link.newDrawList = &fakeNewList;
        link.deleteDrawList = &fakeDeleteList;
        link.fork = &fakeFork;
        link.join = &fakeJoin;
        link.beginBatch = &fakeBegin;
        link.endBatch = &fakeEnd;
        sUnit::sRenderLink = link;
    }
    uPassProbe* make(u32 id = 0, u32 drawMode = 0) {
        auto* unit = static_cast<uPassProbe*>(uPassProbe::DTI.newInstance());
        unit->mId = id;
        unit->setDrawMode(drawMode);
        unit->mpDestroyed = &mDestroyed;
        return unit;
    }
    uPassProbe* addNew(u32 line, u32 id = 0, u32 drawMode = 0) {
        uPassProbe* unit = make(id, drawMode);
        EXPECT_TRUE(mUnit->add(line, unit));
        return unit;
    }
    void frame() {
        mUnit->move();
        mUnit->moveMiddle();
        mUnit->moveAfter();
    }
    // A draw list that passes every unit drawn in view 0.
    static FakeDraw openList() {
        FakeDraw list;
        list.filter = {0, 0xFFFF, 0, 0};
        return list;
    }

    TestProcessor mProcessor{16};
    sMain* mMain = nullptr;
    sUnit* mUnit = nullptr;
    u32 mDestroyed = 0;
};

// ---- Unit states ----

TEST_F(sUnitPassTest, ANewUnitIsInitialisedAndMovedInTheSamePass) {
    mUnit->getLine(0)->mDeltaTime = 0.5f;
    mMain->mDeltaTime = 3.f;
    uPassProbe* unit = addNew(0);
    mUnit->moveLine(0);
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_ACTIVE);
    EXPECT_EQ(unit->mInits, 1u);
    EXPECT_EQ(unit->mMoves, 1u);
    EXPECT_TRUE(unit->getMove());
    // Line scale x frame step.
    EXPECT_EQ(unit->mDeltaTime, 1.5f);
    EXPECT_EQ(unit->mMovedDelta, 1.5f);
    mUnit->moveLine(0);
    EXPECT_EQ(unit->mInits, 1u);
    EXPECT_EQ(unit->mMoves, 2u);
}

TEST_F(sUnitPassTest, AUnitKilledByItsInitIsNotMoved) {
    uPassProbe* unit = make();
    unit->mKillInInit = true;
    ASSERT_TRUE(mUnit->add(0, unit));
    mUnit->moveLine(0);
    EXPECT_EQ(unit->mInits, 1u);
    EXPECT_EQ(unit->mMoves, 0u);
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_KILL);
    mUnit->moveLine(0);
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_DELETING);
    EXPECT_EQ(mDestroyed, 0u);
    mUnit->moveLine(0);
    EXPECT_EQ(mDestroyed, 1u);
    EXPECT_EQ(mUnit->getLine(0)->getTop(), nullptr);
}

// Killed during frame N: state 4 after frame N+1's move pass, deleted by
// frame N+2's; references stay valid until then.
TEST_F(sUnitPassTest, AKilledUnitIsDeletedTwoPassesAfterItsKill) {
    uPassProbe* before = addNew(0, 1, 0x104);
    uPassProbe* unit = addNew(0, 2, 0x104);
    uPassProbe* after = addNew(0, 3, 0x104);
    frame();
    unit->kill();
    EXPECT_FALSE(unit->isAlive());
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_KILL);
    frame();
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_DELETING);
    EXPECT_EQ(unit->mMoves, 1u);
    EXPECT_EQ(unit->mAfters, 1u);
    EXPECT_EQ(mDestroyed, 0u);
    frame();
    EXPECT_EQ(mDestroyed, 1u);
    // Its neighbours were moved in the pass that deleted it.
    EXPECT_EQ(before->mMoves, 3u);
    EXPECT_EQ(after->mMoves, 3u);
    EXPECT_EQ(mUnit->getUnitNum(0), 2u);
    EXPECT_EQ(mUnit->getLine(0)->getTop(), before);
    EXPECT_EQ(before->getNext(), after);
    EXPECT_EQ(after->getPrev(), before);
    EXPECT_EQ(mUnit->getGroup(5)->getCount(), 2u);
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT - 2);
}

TEST_F(sUnitPassTest, FixProtectsAUnitFromKills) {
    uPassProbe* unit = addNew(0);
    unit->setFix(true);
    frame();
    unit->kill();
    mUnit->killLine(0);
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_ACTIVE);
    EXPECT_EQ(unit->mMoves, 4u);
    EXPECT_EQ(mDestroyed, 0u);
    unit->setFix(false);
    unit->kill();
    frame();
    frame();
    EXPECT_EQ(mDestroyed, 1u);
}

TEST_F(sUnitPassTest, OnlyMovePassesChangeStates) {
    uPassProbe* unit = addNew(0);
    mUnit->moveMiddle();
    mUnit->moveAfter();
    mUnit->forEachUnit(&cUnit::move);
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_CREATED);
    EXPECT_EQ(unit->mMiddles + unit->mAfters + unit->mMoves, 0u);
    mUnit->move();
    unit->kill();
    mUnit->moveMiddle();
    mUnit->moveAfter();
    EXPECT_EQ(unit->getBeFlag(), cUnit::STATE_KILL);
    EXPECT_EQ(unit->mMiddles + unit->mAfters, 0u);
}

TEST_F(sUnitPassTest, UnitsWithoutMoveOrOutsideTheMoveGroupsAreInitialisedButNotMoved) {
    uPassProbe* still = addNew(0);
    still->setMoveFlag(false);
    uPassProbe* masked = make();
    ASSERT_TRUE(mUnit->add(0, masked, 0x8, 0)); // group 3
    mUnit->mMoveGroupMask = ~bit(3);
    frame();
    for (uPassProbe* u : {still, masked}) {
        EXPECT_EQ(u->getBeFlag(), cUnit::STATE_ACTIVE);
        EXPECT_EQ(u->mInits, 1u);
        EXPECT_EQ(u->mMoves + u->mMiddles + u->mAfters, 0u);
    }
    EXPECT_FALSE(still->getMove());
    mUnit->mMoveGroupMask = ~u64(0);
    frame();
    EXPECT_EQ(masked->mMoves, 1u);
    EXPECT_EQ(masked->mAfters, 1u);
}

// ---- Line order and line settings ----

TEST_F(sUnitPassTest, PassesVisitTheLinesInMoveOrder) {
    // Two units in each of lines 0-3.
    for (u32 line = 0; line < 4; ++line) {
        for (u32 k = 0; k < 2; ++k) addNew(line, line * 10 + k)->mLog = true;
    }
    const u32 order[] = {3, 1, 0, 2};
    for (u32 k = 0; k < 4; ++k) mUnit->mMoveOrder[k] = order[k];
    for (u32 k = 4; k < sUnit::MAX_LINES; ++k) mUnit->mMoveOrder[k] = k;
    frame();
    std::vector<std::pair<char, u32>> expected;
    for (char pass : {'m', 'c', 'a'}) {
        for (u32 line : order) {
            for (u32 k = 0; k < 2; ++k) {
                if (pass == 'm') expected.emplace_back('i', line * 10 + k);
                expected.emplace_back(pass, line * 10 + k);
            }
        }
    }
    EXPECT_EQ(gLog, expected);
}

// Order entries outside the lines in use are passed over instead of
// reaching past the line table.
TEST_F(sUnitPassTest, MoveOrderEntriesOutOfRangeArePassedOver) {
    uPassProbe* unit = addNew(5);
    for (u32 k = 0; k < sUnit::MAX_LINES; ++k) mUnit->mMoveOrder[k] = 200 + k;
    mUnit->mMoveOrder[7] = 40; // beyond the 32 lines in use
    mUnit->mMoveOrder[9] = 5;
    frame();
    EXPECT_EQ(unit->mMoves, 1u);
    EXPECT_EQ(unit->mMiddles, 1u);
    EXPECT_EQ(unit->mAfters, 1u);
}

TEST_F(sUnitPassTest, APausedLineKeepsItsUnitsAsTheyAre) {
    installRender();
    uPassProbe* fresh = addNew(1, 1, 0x1);
    uPassProbe* active = addNew(2, 2, 0x1);
    active->setKeepMoving(true);
    mUnit->moveLine(2);
    active->mMoves = 0;
    mUnit->getLine(1)->setPause(true);
    mUnit->getLine(2)->setPause(true);
    for (int i = 0; i < 3; ++i) frame();
    mUnit->forEachUnit(&cUnit::move);
    EXPECT_EQ(fresh->getBeFlag(), cUnit::STATE_CREATED);
    EXPECT_EQ(fresh->mInits, 0u);
    EXPECT_EQ(active->mMoves + active->mMiddles + active->mAfters, 0u);
    // Still drawn: the line's draw flag is on.
    FakeDraw list = openList();
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(list.drawn, std::vector<cUnit*>{active});
    // A killed unit in a paused line waits too.
    active->kill();
    frame();
    EXPECT_EQ(active->getBeFlag(), cUnit::STATE_KILL);
}

TEST_F(sUnitPassTest, LineTimeScale) {
    mMain->mDeltaTime = 2.f;
    const f32 scales[] = {0.5f, 1.f, 0.f, 4.f};
    std::vector<uPassProbe*> units;
    for (u32 i = 0; i < 4; ++i) {
        mUnit->getLine(i)->mDeltaTime = scales[i];
        units.push_back(addNew(i));
    }
    mUnit->move();
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(units[i]->mDeltaTime, scales[i] * 2.f) << i;
}

// ---- Pause and stepping ----

TEST_F(sUnitPassTest, MainPauseStopsThePassesButNotTheGroupServe) {
    uPassProbe* unit = addNew(0, 0, 0x2);
    frame();
    unit->setDrawMode(0x10);
    mMain->mPause = true;
    frame();
    EXPECT_EQ(unit->mMoves, 1u);
    EXPECT_EQ(unit->mMiddles, 1u);
    EXPECT_EQ(unit->mAfters, 1u);
    // move served the queue anyway.
    EXPECT_EQ(unit->mUnitGroup, bit(8));
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    // The per-line passes and forEachUnit stop as well.
    unit->setKeepMoving(true);
    mUnit->moveLine(0);
    mUnit->moveMiddleLine(0);
    mUnit->moveAfterLine(0);
    mUnit->forEachUnit(&cUnit::move);
    EXPECT_EQ(unit->mMoves, 1u);
    // A skipped moveAfter does not serve the queue.
    unit->setDrawMode(0x20);
    mUnit->moveAfter();
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 1u);
}

// "Skip" while paused: exactly one frame of unit work runs.
TEST_F(sUnitPassTest, SkipRunsOneFrameWhilePaused) {
    uPassProbe* unit = addNew(0);
    mMain->mPause = true;
    mMain->skip();
    u32 framesRun = 0;
    for (int i = 0; i < 4; ++i) {
        mMain->move(); // lowers the skip count
        mMain->mDeltaTime = 1.f;
        const u32 before = unit->mMoves;
        frame();
        framesRun += unit->mMoves - before;
    }
    EXPECT_EQ(framesRun, 1u);
    EXPECT_EQ(unit->mAfters, 1u);
    // Unpaused, every frame runs.
    mMain->mPause = false;
    mMain->move();
    frame();
    EXPECT_EQ(unit->mMoves, 2u);
}

// ---- Groups during the passes ----

TEST_F(sUnitPassTest, MoveAfterServesTheQueue) {
    uPassProbe* unit = make(0, 0x2);
    unit->mNewDrawMode = 0x800;
    ASSERT_TRUE(mUnit->add(0, unit));
    mUnit->move();
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 1u);
    EXPECT_EQ(unit->mUnitGroup, bit(9));
    mUnit->moveMiddle();
    mUnit->moveAfter();
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    EXPECT_EQ(unit->mUnitGroup, bit(10));
}

// ---- Parallel lines ----

struct ParallelCase {
    u32 threads;
    u32 lines;
    u32 unitsPerLine;
};

class sUnitParallelTest : public sUnitPassTest, public ::testing::WithParamInterface<ParallelCase> {};

// Every unit of a parallel line is moved (and moved-after) exactly once per
// pass, with one thread and with several.
TEST_P(sUnitParallelTest, EveryUnitMovesExactlyOncePerPass) {
    const ParallelCase c = GetParam();
    useThreads(c.threads);
    mMain->mDeltaTime = 2.f;
    std::vector<uPassProbe*> units;
    for (u32 line = 0; line < c.lines; ++line) {
        mUnit->getLine(line)->setParallel(true);
        mUnit->getLine(line)->mDeltaTime = 0.25f * f32(line + 1);
        for (u32 i = 0; i < c.unitsPerLine; ++i) units.push_back(addNew(line, line * 100000 + i));
    }
    const u32 frames = 3;
    std::set<s32> threads;
    for (u32 f = 1; f <= frames; ++f) {
        frame();
        for (uPassProbe* u : units) {
            ASSERT_EQ(u->mMoves, f) << u->mId;
            ASSERT_EQ(u->mAfters, f) << u->mId;
            ASSERT_EQ(u->mMiddles, f) << u->mId;
            threads.insert(u->mThread);
        }
    }
    for (uPassProbe* u : units) {
        EXPECT_EQ(u->mInits, 1u);
        EXPECT_EQ(u->mMovedDelta, 0.25f * f32(u->mId / 100000 + 1) * 2.f);
    }
    // Moves ran on the main thread or on active job threads only.
    for (s32 t : threads) EXPECT_TRUE(t >= 0 && t < s32(c.threads)) << t;
    EXPECT_EQ(mMain->getJobCount(), 0u);
    EXPECT_FALSE(cSystem::isThreading());
}

INSTANTIATE_TEST_SUITE_P(Threads, sUnitParallelTest,
                         ::testing::Values(ParallelCase{1, 4, 300}, ParallelCase{4, 4, 300},
                                           ParallelCase{16, 8, 200},
                                           // More units than the job list holds.
                                           ParallelCase{4, 1, sMain::MAX_JOBS + 1000}),
                         [](const ::testing::TestParamInfo<ParallelCase>& info) {
                             const ParallelCase& c = info.param;
                             return "threads" + std::to_string(c.threads) + "_lines" + std::to_string(c.lines) +
                                    "_units" + std::to_string(c.unitsPerLine);
                         });

// Jobs may request group updates and kill their own unit while other units
// move on other threads.
TEST_F(sUnitPassTest, ParallelMovesRequestGroupUpdatesAndKill) {
    useThreads(8);
    std::vector<uPassProbe*> units;
    for (u32 line = 0; line < 4; ++line) {
        mUnit->getLine(line)->setParallel(true);
        for (u32 i = 0; i < 250; ++i) {
            const u32 id = line * 250 + i;
            uPassProbe* u = addNew(line, id, 0x2);
            if (id % 3 == 0) u->mNewDrawMode = 0x10;
            if (id % 5 == 0) u->mKillInMove = true;
            units.push_back(u);
        }
    }
    frame();
    u32 killed = 0;
    for (uPassProbe* u : units) {
        const bool changed = u->mId % 3 == 0;
        const bool dies = u->mId % 5 == 0;
        killed += dies ? 1 : 0;
        EXPECT_EQ(u->getBeFlag(), dies ? cUnit::STATE_KILL : cUnit::STATE_ACTIVE) << u->mId;
        // The serve skips killed units.
        const u64 groups = changed && !dies ? bit(8) : bit(9);
        EXPECT_EQ(u->mUnitGroup, groups) << u->mId;
    }
    frame();
    frame();
    EXPECT_EQ(mDestroyed, killed);
    u32 remaining = 0;
    for (u32 line = 0; line < 4; ++line) remaining += mUnit->getUnitNum(line);
    EXPECT_EQ(remaining, units.size() - killed);
}

// ---- Draw pass ----

struct DrawCase {
    const char* what;
    u32 drawMode;
    u32 views;      // unit's view mask
    u32 state;
    bool draw;      // Draw bit
    bool display;
    u64 groups;     // explicit groups
    u64 drawGroupMask;
    bool lineDraw;
    sUnit::DrawFilter filter;
    bool drawn;
};

class sUnitDrawTest : public sUnitPassTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(sUnitDrawTest, TheDrawTestFilters) {
    const DrawCase c = GetParam();
    installRender();
    uPassProbe* unit = make(0, c.drawMode);
    ASSERT_TRUE(mUnit->add(3, unit, u32(c.groups), u32(c.groups >> 32)));
    unit->setDrawView(c.views);
    unit->setBeFlag(c.state);
    unit->setDraw(c.draw);
    unit->setDisplay(c.display);
    mUnit->mDrawGroupMask = c.drawGroupMask;
    mUnit->getLine(3)->setDraw(c.lineDraw);
    FakeDraw list;
    list.filter = c.filter;
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(unit->mDraws, c.drawn ? 1u : 0u) << c.what;
    if (c.drawn) {
        EXPECT_EQ(unit->mpDrawList, asDraw(&list));
    }
    EXPECT_EQ(gRenderCalls, (std::vector<std::string>{"begin 0 none 1", "end 0 none"}));
}

constexpr u64 kAll = ~u64(0);
INSTANTIATE_TEST_SUITE_P(
    Cases, sUnitDrawTest,
    ::testing::Values(
        DrawCase{"drawn", 0x1, 0x1, 2, true, true, 0x1, kAll, true, {0, 0x1, 0, 0}, true},
        DrawCase{"created", 0x1, 0x1, 1, true, true, 0x1, kAll, true, {0, 0x1, 0, 0}, false},
        DrawCase{"killed", 0x1, 0x1, 3, true, true, 0x1, kAll, true, {0, 0x1, 0, 0}, false},
        DrawCase{"Draw off", 0x1, 0x1, 2, false, true, 0x1, kAll, true, {0, 0x1, 0, 0}, false},
        DrawCase{"hidden", 0x1, 0x1, 2, true, false, 0x1, kAll, true, {0, 0x1, 0, 0}, false},
        DrawCase{"mode not in mask", 0x2, 0x1, 2, true, true, 0x1, kAll, true, {0, 0x1, 0, 0}, false},
        DrawCase{"mode shares a bit", 0x6, 0x1, 2, true, true, 0x1, kAll, true, {0, 0x3, 0, 0}, true},
        DrawCase{"filter pair matches", 0x30, 0x1, 2, true, true, 0x1, kAll, true, {0, 0xFFFF, 0x10, 0x10}, true},
        DrawCase{"filter pair differs", 0x20, 0x1, 2, true, true, 0x1, kAll, true, {0, 0xFFFF, 0x10, 0x10}, false},
        DrawCase{"filter on high bits", 0x10020, 0x1, 2, true, true, 0x1, kAll, true, {0, 0xFFFF, 0x20, 0x20}, true},
        DrawCase{"view 2 in mask", 0x1, 0x4, 2, true, true, 0x1, kAll, true, {2, 0x1, 0, 0}, true},
        DrawCase{"view 1 not in mask", 0x1, 0x4, 2, true, true, 0x1, kAll, true, {1, 0x1, 0, 0}, false},
        DrawCase{"view 9", 0x1, 0x200, 2, true, true, 0x1, kAll, true, {9, 0x1, 0, 0}, true},
        // Views without a bit in the mask match nothing (no shift past the word).
        DrawCase{"view 10", 0x1, 0x3FF, 2, true, true, 0x1, kAll, true, {10, 0x1, 0, 0}, false},
        DrawCase{"view 200", 0x1, 0x3FF, 2, true, true, 0x1, kAll, true, {200, 0x1, 0, 0}, false},
        DrawCase{"group outside draw mask", 0x1, 0x1, 2, true, true, bit(3) | bit(4), bit(3), true, {0, 0x1, 0, 0},
                 false},
        DrawCase{"groups inside draw mask", 0x1, 0x1, 2, true, true, bit(3) | bit(4), bit(3) | bit(4), true,
                 {0, 0x1, 0, 0}, true},
        DrawCase{"line not drawn", 0x1, 0x1, 2, true, true, 0x1, kAll, false, {0, 0x1, 0, 0}, false}),
    [](const ::testing::TestParamInfo<DrawCase>& info) {
        std::string name;
        for (const char* p = info.param.what; *p != 0; ++p) {
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        }
        return name;
    });

// With one active thread the lines are drawn in natural order, not in the
// draw order.
TEST_F(sUnitPassTest, SerialDrawUsesTheNaturalLineOrder) {
    installRender();
    std::vector<uPassProbe*> units;
    for (u32 line = 0; line < 4; ++line) units.push_back(addNew(line, line, 0x1));
    frame();
    const u32 order[] = {3, 2, 1, 0};
    for (u32 k = 0; k < 4; ++k) mUnit->mDrawOrder[k] = order[k];
    FakeDraw list = openList();
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(list.drawn, (std::vector<cUnit*>{units[0], units[1], units[2], units[3]}));
}

TEST_F(sUnitPassTest, ParallelDrawGivesEachThreadItsOwnList) {
    installRender();
    useThreads(4);
    gCameraView = 6;
    std::vector<uPassProbe*> units;
    for (u32 line = 0; line < 6; ++line) {
        for (u32 i = 0; i < 200; ++i) units.push_back(addNew(line, line * 1000 + i, i % 2 == 0 ? 0x1 : 0x2));
    }
    mUnit->getLine(5)->setDraw(false);
    frame();
    // Draw order with entries outside the lines in use.
    const u32 order[] = {4, 99, 2, 0, 1, 3, 5};
    for (u32 k = 0; k < sUnit::MAX_LINES; ++k) mUnit->mDrawOrder[k] = k < 7 ? order[k] : 64 + k;
    FakeDraw list;
    list.filter = {0, 0x1, 0, 0};
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(gRenderCalls, (std::vector<std::string>{"fork 4", "begin 4 lists 1", "end 4 lists", "join 4"}));
    std::multiset<cUnit*> drawn(list.drawn.begin(), list.drawn.end());
    for (uPassProbe* u : units) {
        const u32 line = u->mId / 1000;
        const bool qualifies = (u->mId % 2 == 0) && line != 5;
        EXPECT_EQ(drawn.count(u), qualifies ? 1u : 0u) << u->mId;
        EXPECT_EQ(u->mDraws, qualifies ? 1u : 0u);
        if (qualifies) {
            // Drawn into one of the first four per-thread lists.
            bool ownList = false;
            for (u32 i = 0; i < 4; ++i) ownList |= u->mpDrawList == mUnit->getDrawList(i);
            EXPECT_TRUE(ownList) << u->mId;
        }
        // Every unit of a drawn line gets the camera's view number.
        EXPECT_EQ(u->mDrawViewNo, line != 5 ? 6u : 0u) << u->mId;
    }
    for (u32 i = 0; i < sUnit::DRAW_LIST_COUNT; ++i) {
        EXPECT_EQ(mMain->getJobThreadData(i), static_cast<void*>(mUnit->getDrawList(i)));
    }
}

TEST_F(sUnitPassTest, DrawRunsSeriallyWhenItCannotUseTheThreads) {
    installRender();
    useThreads(4);
    uPassProbe* unit = addNew(0, 0, 0x1);
    frame();
    struct Case {
        const char* what;
        bool overrideMove;
        bool threading;
        bool lists;
    };
    const Case cases[] = {{"override move", true, false, true},
                          {"threading on", false, true, true},
                          {"no draw lists", false, false, false}};
    for (const Case& c : cases) {
        sUnit* manager = new sUnit;
        delete mUnit;
        mUnit = manager;
        unit = addNew(0, 0, 0x1);
        mUnit->move();
        mUnit->mbOverrideMove = c.overrideMove;
        sUnit::sRenderLink.newDrawList = c.lists ? &fakeNewList : nullptr;
        cSystem::setThreading(c.threading);
        gRenderCalls.clear();
        FakeDraw list = openList();
        mUnit->draw(asDraw(&list));
        cSystem::setThreading(false);
        EXPECT_EQ(list.drawn, std::vector<cUnit*>{unit}) << c.what;
        EXPECT_EQ(gRenderCalls.front(), "begin 0 none 1") << c.what;
    }
    sUnit::sRenderLink.newDrawList = &fakeNewList;
}

class uPassOverrideManager : public sUnit {
    ZT_OBJECT(uPassOverrideManager)

public:
    void drawOverride(cDraw* list) override {
        ++mOverrides;
        gLog.emplace_back('o', u32(asFake(list)->drawn.size()));
    }
    u32 mOverrides = 0;
};

TEST_F(sUnitPassTest, DrawOverrides) {
    installRender();
    delete mUnit;
    auto* manager = new uPassOverrideManager;
    mUnit = manager;
    uPassProbe* unit = addNew(0, 0, 0x1);
    mUnit->move();
    // mbOverrideDraw: only the override draws.
    mUnit->mbOverrideDraw = true;
    FakeDraw list = openList();
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(unit->mDraws, 0u);
    EXPECT_EQ(manager->mOverrides, 1u);
    // mbOverrideMove (serial): the lines, then the override.
    mUnit->mbOverrideDraw = false;
    mUnit->mbOverrideMove = true;
    gLog.clear();
    mUnit->draw(asDraw(&list));
    EXPECT_EQ(unit->mDraws, 1u);
    EXPECT_EQ(gLog, (std::vector<std::pair<char, u32>>{{'o', 1}}));
}

TEST_F(sUnitPassTest, WithoutARenderLinkNothingIsDrawn) {
    uPassProbe* unit = addNew(0, 0, 0xFFFF);
    frame();
    FakeDraw list = openList();
    mUnit->draw(asDraw(&list));
    mUnit->drawGroup(asDraw(&list), 5);
    EXPECT_EQ(unit->mDraws, 0u);
}

TEST_F(sUnitPassTest, DrawGroupWalksOneGroupNewestFirst) {
    installRender();
    uPassProbe* a = make(1, 0x104);
    uPassProbe* b = make(2, 0x104);
    uPassProbe* c = make(3, 0x104);
    uPassProbe* other = make(4, 0x1);
    ASSERT_TRUE(mUnit->add(0, a));
    ASSERT_TRUE(mUnit->add(1, b));
    ASSERT_TRUE(mUnit->add(2, c));
    ASSERT_TRUE(mUnit->add(0, other));
    frame();
    mUnit->getLine(1)->setDraw(false);
    // The line draw mask does not apply to groups.
    mUnit->mDrawGroupMask = 0;
    FakeDraw list = openList();
    mUnit->drawGroup(asDraw(&list), 5);
    EXPECT_EQ(list.drawn, (std::vector<cUnit*>{c, a}));
    EXPECT_EQ(gRenderCalls, (std::vector<std::string>{"begin 0 none 1", "end 0 none"}));

    // A group index at or above the groups in use draws nothing but still
    // opens and closes the batch.
    const u32 groups[] = {64, 1000};
    for (u32 g : groups) {
        gRenderCalls.clear();
        FakeDraw none = openList();
        mUnit->drawGroup(asDraw(&none), g);
        EXPECT_TRUE(none.drawn.empty());
        EXPECT_EQ(gRenderCalls, (std::vector<std::string>{"begin 0 none 1", "end 0 none"}));
    }
}

// ---- Other walks ----

TEST_F(sUnitPassTest, ForEachUnitCallsKeepMovingUnitsOnly) {
    uPassProbe* keep = addNew(0);
    uPassProbe* plain = addNew(0);
    uPassProbe* masked = make();
    uPassProbe* paused = addNew(2);
    ASSERT_TRUE(mUnit->add(1, masked, 0x4, 0));
    frame();
    for (uPassProbe* u : {keep, masked, paused}) u->setKeepMoving(true);
    mUnit->mMoveGroupMask = ~bit(2);
    mUnit->getLine(2)->setPause(true);
    mUnit->forEachUnit(static_cast<sUnit::UnitFunction>(&uPassProbe::keep));
    EXPECT_EQ(keep->mKept, 1u);
    EXPECT_EQ(plain->mKept, 0u);
    EXPECT_EQ(masked->mKept, 0u);
    EXPECT_EQ(paused->mKept, 0u);
    mUnit->forEachUnit(nullptr);
}

TEST_F(sUnitPassTest, ShiftWorldReachesEveryUnit) {
    uPassProbe* active = addNew(0);
    frame();
    uPassProbe* created = addNew(0);
    uPassProbe* killed = addNew(31);
    killed->kill();
    killed->setMoveFlag(false);
    mUnit->shiftWorld(ZtVector3(2.f, 0.f, 0.f), 7);
    for (uPassProbe* u : {active, created, killed}) {
        EXPECT_EQ(u->mShift.x, 2.f);
        EXPECT_EQ(u->mShiftArgument, 7u);
    }
    mUnit->shiftWorldLine(ZtVector3(1.f, 0.f, 0.f), 99, 0);
    EXPECT_EQ(active->mShift.x, 2.f);
}

TEST_F(sUnitPassTest, ReleaseModelCachesVisitsModelUnits) {
    auto* model = static_cast<uPassModel*>(uPassModel::DTI.newInstance());
    auto* child = static_cast<uPassModelChild*>(uPassModelChild::DTI.newInstance());
    uPassProbe* plain = addNew(0);
    ASSERT_TRUE(mUnit->add(0, model));
    ASSERT_TRUE(mUnit->add(5, child));
    static std::vector<cUnit*> cleared;
    cleared.clear();
    mUnit->releaseModelCaches(); // no link: nothing
    sUnit::sModelLink.clearMaterialCache = [](cUnit* u) { cleared.push_back(u); };
    mUnit->releaseModelCaches(); // no model class: nothing
    EXPECT_TRUE(cleared.empty());
    sUnit::sModelLink.baseModel = &uPassModel::DTI;
    mUnit->releaseModelCaches();
    EXPECT_EQ(cleared, (std::vector<cUnit*>{model, child}));
    EXPECT_NE(plain, nullptr);
}

// The passes mark sync points 1-4 on entry.
TEST_F(sUnitPassTest, PassesMarkTheirSyncPoints) {
    sSyncPoint* sync = sSyncPoint::create(12 * 1024);
    ASSERT_NE(sync, nullptr);
    static std::vector<u32> marks;
    marks.clear();
    for (s32 point = 1; point <= 4; ++point) {
        ASSERT_TRUE(sync->add(point, [](u32 p) { marks.push_back(p); }, u32(point)));
    }
    FakeDraw list = openList();
    mUnit->draw(asDraw(&list));
    frame();
    EXPECT_EQ(marks, (std::vector<u32>{4, 1, 2, 3}));
    // Paused passes still mark their points.
    mMain->mPause = true;
    for (s32 point = 1; point <= 3; ++point) {
        ASSERT_TRUE(sync->add(point, [](u32 p) { marks.push_back(p); }, u32(point)));
    }
    frame();
    EXPECT_EQ(marks, (std::vector<u32>{4, 1, 2, 3, 1, 2, 3}));
    delete sync;
}

} // namespace

ZT_DEFINE_CLASS(uPassOverrideManager, sUnit, 0, 0);
