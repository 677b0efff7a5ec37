#include "runtime/sUnit.h"

#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A unit that counts its destruction and kills, with an optional extra group
// mask.
class uRegProbe : public cUnit {
    ZT_OBJECT(uRegProbe)

public:
    ~uRegProbe() override {
        if (mpDestroyed != nullptr) ++*mpDestroyed;
    }
    u64 getExtraUnitGroup() override { return mExtra; }
    void kill() override {
        ++mKills;
        cUnit::kill();
    }
    u64 mExtra = 0;
    u32 mKills = 0;
    u32* mpDestroyed = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(uRegProbe, cUnit, 0, 0);

namespace {

constexpr u64 bit(u32 g) { return u64(1) << g; }

class sUnitTest : public ::testing::Test {
protected:
    void SetUp() override {
        mUnit = static_cast<sUnit*>(sUnit::DTI.newInstance());
        ASSERT_NE(mUnit, nullptr);
    }
    void TearDown() override { delete mUnit; }

    // A unit made through its type record; the manager owns it once added.
    uRegProbe* make(u32 drawMode = 0) {
        auto* unit = static_cast<uRegProbe*>(uRegProbe::DTI.newInstance());
        unit->setDrawMode(drawMode);
        unit->mpDestroyed = &mDestroyed;
        return unit;
    }
    // The units of a line, head to tail, checking the back links on the way.
    std::vector<cUnit*> lineUnits(u32 line) {
        std::vector<cUnit*> out;
        sUnit::MoveLine* l = mUnit->getLine(line);
        cUnit* previous = nullptr;
        for (cUnit* u = l->getTop(); u != nullptr; u = u->getNext()) {
            EXPECT_EQ(u->getPrev(), previous);
            EXPECT_EQ(u->getMoveLine(), line);
            out.push_back(u);
            previous = u;
        }
        EXPECT_EQ(l->getBottom(), previous);
        return out;
    }
    std::vector<u32> groupsOf(cUnit* unit) {
        std::vector<u32> out;
        for (u32 g = 0; g < sUnit::MAX_GROUPS; ++g) {
            if (mUnit->getGroup(g)->contains(unit)) out.push_back(g);
        }
        return out;
    }

    sUnit* mUnit = nullptr;
    u32 mDestroyed = 0;
};

TEST_F(sUnitTest, ConstructionDefaults) {
    EXPECT_EQ(sUnit::get(), mUnit);
    EXPECT_EQ(mUnit->getLineNum(), 32u);
    EXPECT_EQ(mUnit->getGroupNum(), 64u);
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    EXPECT_EQ(mUnit->mMoveGroupMask, ~u64(0));
    EXPECT_EQ(mUnit->mDrawGroupMask, ~u64(0));
    EXPECT_EQ(mUnit->mCommandCacheMax, 125);
    EXPECT_FALSE(mUnit->getCacheFlush());
    EXPECT_FALSE(mUnit->mbOverrideMove);
    EXPECT_FALSE(mUnit->mbOverrideDraw);
    for (u32 i = 0; i < sUnit::MAX_LINES; ++i) {
        EXPECT_EQ(mUnit->mMoveOrder[i], i);
        EXPECT_EQ(mUnit->mDrawOrder[i], i);
        sUnit::MoveLine* line = mUnit->getLine(i);
        EXPECT_TRUE(line->getParallel());
        EXPECT_FALSE(line->getPause());
        EXPECT_TRUE(line->getDraw());
        EXPECT_EQ(line->getNumber(), 63u);
        EXPECT_EQ(line->mDeltaTime, 1.f);
        EXPECT_EQ(line->mName, nullptr);
        EXPECT_EQ(line->getTop(), nullptr);
    }
    for (u32 g = 0; g < sUnit::MAX_GROUPS; ++g) EXPECT_STREQ(mUnit->getGroup(g)->mName, mUnit->getGroupName(g));
    EXPECT_EQ(mUnit->getLine(64), nullptr);
    EXPECT_EQ(mUnit->getGroup(64), nullptr);
}

TEST_F(sUnitTest, CountsBeyondTheTablesAreCut) {
    delete mUnit;
    mUnit = new sUnit(100, 200);
    EXPECT_EQ(mUnit->getLineNum(), 64u);
    EXPECT_EQ(mUnit->getGroupNum(), 64u);
    uRegProbe* unit = make();
    EXPECT_TRUE(mUnit->add(63, unit, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(groupsOf(unit).size(), 64u);
    std::unique_ptr<uRegProbe> refused(make());
    EXPECT_FALSE(mUnit->add(64, refused.get()));
    EXPECT_EQ(mDestroyed, 0u);
}

TEST_F(sUnitTest, TheInstanceIsClearedByTheDestructor) {
    delete mUnit;
    mUnit = nullptr;
    EXPECT_EQ(sUnit::get(), nullptr);
}

TEST_F(sUnitTest, Names) {
    struct LineCase {
        s32 line;
        const char* name;
    };
    const LineCase lines[] = {{0, "Line0"}, {9, "Line9"}, {10, "Line10"}, {63, "Line63"},
                              {64, "Undefined"}, {1000, "Undefined"}, {-1, "Undefined"}};
    for (const LineCase& c : lines) EXPECT_STREQ(mUnit->getLineName(c.line), c.name) << c.line;
    struct GroupCase {
        u32 group;
        const char* name;
    };
    const GroupCase groups[] = {{0, "SystemFilter"},        {1, "SystemShadow"},     {2, "SystemLight"},
                                {3, "SystemFog"},           {4, "SystemEffect"},     {5, "SystemShadowReceive"},
                                {6, "SystemShadowCast"},    {7, "SystemMotionblur"}, {8, "SystemEnv"},
                                {9, "SystemReflection"},    {10, "SystemRefraction"}, {11, "SystemGroup11"},
                                {15, "SystemGroup15"},      {16, "Group16"},          {63, "Group63"},
                                {64, "undefined"},          {0xFFFFFFFFu, "undefined"}};
    for (const GroupCase& c : groups) EXPECT_STREQ(mUnit->getGroupName(c.group), c.name) << c.group;

    // The tables are the game's to rename; a cleared entry reads "Undefined".
    const char* saved = sUnit::sLineName[3];
    sUnit::sLineName[3] = "Enemies";
    EXPECT_STREQ(mUnit->getLineName(3), "Enemies");
    sUnit::sLineName[3] = nullptr;
    EXPECT_STREQ(mUnit->getLineName(3), "Undefined");
    sUnit::sLineName[3] = saved;
}

TEST_F(sUnitTest, AddAppendsAndAddTopPrepends) {
    uRegProbe* a = make();
    uRegProbe* b = make();
    uRegProbe* c = make();
    EXPECT_TRUE(mUnit->add(4, a));
    // One unit: head and tail.
    EXPECT_EQ(mUnit->getLine(4)->getTop(), a);
    EXPECT_EQ(mUnit->getLine(4)->getBottom(), a);
    EXPECT_TRUE(mUnit->add(4, b));
    EXPECT_TRUE(mUnit->addTop(4, c));
    EXPECT_EQ(lineUnits(4), (std::vector<cUnit*>{c, a, b}));
    // The state is untouched: still created.
    EXPECT_EQ(a->getBeFlag(), cUnit::STATE_CREATED);
    EXPECT_EQ(mUnit->getUnitNum(4), 3u);
    EXPECT_EQ(mUnit->getLine(4)->getUnitNum(), 3u);
    EXPECT_EQ(mUnit->getLine(4)->getUnit(1), a);
    EXPECT_EQ(mUnit->getLine(4)->getUnit(3), nullptr);

    uRegProbe* d = make();
    EXPECT_TRUE(mUnit->addTop(5, d));
    EXPECT_EQ(lineUnits(5), (std::vector<cUnit*>{d}));
}

TEST_F(sUnitTest, RemoveUnlinksFromAnyPosition) {
    struct Case {
        u32 removed; // index of the unit removed
        std::vector<u32> remaining;
    };
    const Case cases[] = {{0, {1, 2}}, {1, {0, 2}}, {2, {0, 1}}};
    for (const Case& c : cases) {
        std::vector<uRegProbe*> units = {make(0x104), make(0x104), make(0x104)};
        for (uRegProbe* u : units) ASSERT_TRUE(mUnit->add(2, u));
        uRegProbe* gone = units[c.removed];
        EXPECT_TRUE(mUnit->remove(gone));
        EXPECT_EQ(gone->getMoveLine(), cUnit::NO_LINE);
        EXPECT_EQ(gone->getNext(), nullptr);
        EXPECT_EQ(gone->getPrev(), nullptr);
        EXPECT_EQ(gone->mUnitGroup, 0u);
        EXPECT_FALSE(mUnit->getGroup(5)->contains(gone));
        // The state stays; the owner deletes the unit.
        EXPECT_EQ(gone->getBeFlag(), cUnit::STATE_CREATED);
        std::vector<cUnit*> expected;
        for (u32 i : c.remaining) expected.push_back(units[i]);
        EXPECT_EQ(lineUnits(2), expected);
        // A second remove fails and changes nothing.
        EXPECT_FALSE(mUnit->remove(gone));
        EXPECT_EQ(lineUnits(2), expected);
        delete gone;
        mUnit->reset();
    }
}

TEST_F(sUnitTest, RemovingTheOnlyUnitEmptiesTheLine) {
    uRegProbe* a = make();
    ASSERT_TRUE(mUnit->add(0, a));
    EXPECT_TRUE(mUnit->remove(a));
    EXPECT_EQ(mUnit->getLine(0)->getTop(), nullptr);
    EXPECT_EQ(mUnit->getLine(0)->getBottom(), nullptr);
    delete a;
}

TEST_F(sUnitTest, NullUnitsAndUnitsInNoLine) {
    EXPECT_FALSE(mUnit->add(0, nullptr));
    EXPECT_FALSE(mUnit->addTop(0, nullptr));
    EXPECT_FALSE(mUnit->remove(nullptr));
    mUnit->setUnitGroup(nullptr, 1);
    mUnit->removeFromGroups(nullptr);
    mUnit->requestGroupUpdate(nullptr);
    EXPECT_FALSE(mUnit->isMoveGroup(nullptr));
    EXPECT_FALSE(mUnit->isDrawGroup(nullptr));
    std::unique_ptr<uRegProbe> loose(make());
    EXPECT_FALSE(mUnit->remove(loose.get()));
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
}

// A line index outside the lines in use is refused instead of writing past
// the line table.
TEST_F(sUnitTest, LinesOutsideTheLinesInUseAreRefused) {
    const u32 lines[] = {32, 63, 64, 127, 1000, 0xFFFFFFFFu};
    for (u32 line : lines) {
        std::unique_ptr<uRegProbe> unit(make(0x2));
        EXPECT_FALSE(mUnit->add(line, unit.get())) << line;
        EXPECT_FALSE(mUnit->addTop(line, unit.get())) << line;
        EXPECT_EQ(unit->getMoveLine(), cUnit::NO_LINE);
        EXPECT_EQ(unit->mUnitGroup, 0u);
        EXPECT_EQ(mUnit->getUnitNum(line), 0u);
        mUnit->killLine(line);
        mUnit->moveLine(line);
        mUnit->moveMiddleLine(line);
        mUnit->moveAfterLine(line);
    }
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
}

// A unit in a line cannot be added a second time: it would stand in two
// lists at once.
TEST_F(sUnitTest, AUnitInALineIsNotAddedAgain) {
    uRegProbe* a = make();
    uRegProbe* b = make();
    ASSERT_TRUE(mUnit->add(1, a));
    ASSERT_TRUE(mUnit->add(1, b));
    EXPECT_FALSE(mUnit->add(1, a));
    EXPECT_FALSE(mUnit->addTop(2, a));
    EXPECT_EQ(lineUnits(1), (std::vector<cUnit*>{a, b}));
    EXPECT_EQ(lineUnits(2), std::vector<cUnit*>{});
    // Removed, it may go into another line.
    ASSERT_TRUE(mUnit->remove(a));
    EXPECT_TRUE(mUnit->add(2, a));
    EXPECT_EQ(lineUnits(2), std::vector<cUnit*>{a});
}

// Line bits rewritten through the property do not let remove corrupt another
// line or write past the table.
TEST_F(sUnitTest, RemoveChecksTheLineBits) {
    uRegProbe* a = make();
    uRegProbe* b = make();
    ASSERT_TRUE(mUnit->add(1, a));
    ASSERT_TRUE(mUnit->add(2, b));
    ZtPropertyList list;
    a->registerProperties(&list);
    const u32 lines[] = {2, 40, 100};
    for (u32 line : lines) {
        list.find("mMoveLine")->setU32(line);
        EXPECT_FALSE(mUnit->remove(a)) << line;
        EXPECT_EQ(mUnit->getLine(1)->getTop(), a);
        EXPECT_EQ(mUnit->getLine(2)->getTop(), b);
        EXPECT_EQ(mUnit->getLine(2)->getBottom(), b);
    }
    list.find("mMoveLine")->setU32(1);
    EXPECT_TRUE(mUnit->remove(a));
    delete a;
}

TEST_F(sUnitTest, GroupsFromMaskDefaultsAndExtra) {
    struct Case {
        u32 drawMode;
        u64 mask;
        u64 extra;
        std::vector<u32> groups;
    };
    const Case cases[] = {
        {0x104, 0, 0, {5}},
        {0x2 | 0x800, 0, 0, {9, 10}},
        {0x104, bit(0) | bit(40), 0, {0, 40}},      // an explicit mask replaces the defaults
        {0x20, 0, bit(63) | bit(1), {1, 7, 63}},    // the extra groups are added
        {0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        uRegProbe* unit = make(c.drawMode);
        unit->mExtra = c.extra;
        ASSERT_TRUE(mUnit->add(0, unit, u32(c.mask), u32(c.mask >> 32)));
        EXPECT_EQ(groupsOf(unit), c.groups) << std::hex << c.drawMode;
        u64 expected = 0;
        for (u32 g : c.groups) expected |= bit(g);
        EXPECT_EQ(unit->mUnitGroup, expected);
        EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT - c.groups.size());
        // Recomputing does not duplicate memberships.
        mUnit->setUnitGroup(unit, u64(c.mask));
        EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT - c.groups.size());
        mUnit->removeFromGroups(unit);
        EXPECT_EQ(unit->mUnitGroup, 0u);
        EXPECT_EQ(groupsOf(unit), std::vector<u32>{});
        EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
        mUnit->reset();
    }
}

TEST_F(sUnitTest, GroupListsPutTheNewestMemberFirst) {
    uRegProbe* a = make(0x10);
    uRegProbe* b = make(0x10);
    ASSERT_TRUE(mUnit->add(0, a));
    ASSERT_TRUE(mUnit->add(0, b));
    sUnit::UnitGroup* env = mUnit->getGroup(8);
    ASSERT_EQ(env->getCount(), 2u);
    EXPECT_EQ(env->getTop()->unit, b);
    EXPECT_EQ(env->getTop()->next->unit, a);
    // Removing a member from the middle of the list keeps the others.
    uRegProbe* c = make(0x10);
    ASSERT_TRUE(mUnit->add(0, c));
    ASSERT_TRUE(mUnit->remove(b));
    EXPECT_EQ(env->getCount(), 2u);
    EXPECT_TRUE(env->contains(a));
    EXPECT_TRUE(env->contains(c));
    delete b;
}

TEST_F(sUnitTest, WithFewerGroupsHigherBitsMakeNoMembership) {
    delete mUnit;
    mUnit = new sUnit(4, 8);
    uRegProbe* unit = make(0x800); // default group 10
    ASSERT_TRUE(mUnit->add(0, unit, 0, 0));
    EXPECT_EQ(unit->mUnitGroup, bit(10));
    EXPECT_EQ(groupsOf(unit), std::vector<u32>{});
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
    EXPECT_STREQ(mUnit->getGroup(7)->mName, "SystemMotionblur");
    EXPECT_EQ(mUnit->getGroup(8)->mName, nullptr);
}

// Once all nodes are in use, further memberships are refused (and counted)
// instead of taking nodes that do not exist.
TEST_F(sUnitTest, AnExhaustedNodePoolRefusesMemberships) {
    for (u32 i = 0; i < sUnit::GROUP_NODE_COUNT / 64; ++i) {
        ASSERT_TRUE(mUnit->add(i % 32, make(), 0xFFFFFFFFu, 0xFFFFFFFFu));
    }
    EXPECT_EQ(mUnit->getFreeNodeCount(), 0u);
    uRegProbe* late = make();
    ASSERT_TRUE(mUnit->add(0, late, 0x3, 0));
    EXPECT_EQ(mUnit->getMissingNodes(), 2u);
    EXPECT_EQ(late->mUnitGroup, 0x3u);
    EXPECT_EQ(groupsOf(late), std::vector<u32>{});
    // Its removal finds no node and gives none back.
    ASSERT_TRUE(mUnit->remove(late));
    EXPECT_EQ(mUnit->getFreeNodeCount(), 0u);
    delete late;
    mUnit->reset();
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
}

TEST_F(sUnitTest, AddSameGroupCopiesTheModelsGroups) {
    uRegProbe* model = make(0x2);
    ASSERT_TRUE(mUnit->add(0, model, 0, 0x10)); // group 36
    uRegProbe* copy = make(0x2);
    EXPECT_TRUE(mUnit->addSameGroup(1, copy, model));
    EXPECT_EQ(copy->mUnitGroup, bit(36));
    uRegProbe* plain = make(0x2);
    EXPECT_TRUE(mUnit->addSameGroup(1, plain, nullptr));
    EXPECT_EQ(plain->mUnitGroup, bit(9));
}

TEST_F(sUnitTest, MoveAndDrawGroupMasks) {
    uRegProbe* unit = make();
    ASSERT_TRUE(mUnit->add(0, unit, 0x30, 0)); // groups 4 and 5
    EXPECT_TRUE(mUnit->isMoveGroup(unit));
    EXPECT_TRUE(mUnit->isDrawGroup(unit));
    mUnit->mMoveGroupMask = ~bit(5);
    EXPECT_FALSE(mUnit->isMoveGroup(unit));
    EXPECT_TRUE(mUnit->isDrawGroup(unit));
    mUnit->mDrawGroupMask = bit(4) | bit(5);
    EXPECT_TRUE(mUnit->isDrawGroup(unit));
    mUnit->mDrawGroupMask = bit(4);
    EXPECT_FALSE(mUnit->isDrawGroup(unit));
}

// ---- Group-update queue ----

TEST_F(sUnitTest, ChangingTheDrawModeQueuesTheUnitOnce) {
    uRegProbe* unit = make(0x104);
    ASSERT_TRUE(mUnit->add(0, unit));
    ZtPropertyList list;
    unit->registerProperties(&list);
    ZtProperty* mode = list.find("mDrawMode");
    mode->setU32(0x104); // unchanged: nothing queued
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    mode->setU32(0x10);
    mode->setU32(0x20);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 1u);
    // Membership stays until the serve.
    EXPECT_EQ(groupsOf(unit), std::vector<u32>{5});
    mUnit->updateGroups();
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    EXPECT_EQ(groupsOf(unit), std::vector<u32>{7});
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT - 1);
}

TEST_F(sUnitTest, TheServeUsesDefaultGroups) {
    uRegProbe* unit = make(0x2);
    ASSERT_TRUE(mUnit->add(0, unit, 0x1, 0)); // explicit group 0
    unit->setDrawMode(0x800);
    mUnit->updateGroups();
    EXPECT_EQ(unit->mUnitGroup, bit(10));
}

TEST_F(sUnitTest, RequestsForUnitsThatCannotChangeAreIgnored) {
    std::unique_ptr<uRegProbe> loose(make());
    mUnit->requestGroupUpdate(loose.get());
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    const u32 states[] = {cUnit::STATE_NONE, cUnit::STATE_KILL, cUnit::STATE_DELETING};
    for (u32 state : states) {
        uRegProbe* unit = make();
        ASSERT_TRUE(mUnit->add(0, unit));
        unit->setBeFlag(state);
        mUnit->requestGroupUpdate(unit);
        EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u) << state;
    }
}

// A unit killed between request and serve keeps its groups.
TEST_F(sUnitTest, TheServeSkipsUnitsKilledSinceTheRequest) {
    uRegProbe* unit = make(0x2);
    ASSERT_TRUE(mUnit->add(0, unit));
    unit->setDrawMode(0x10);
    unit->kill();
    mUnit->updateGroups();
    EXPECT_EQ(unit->mUnitGroup, bit(9));
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
}

// A unit removed while queued leaves the queue: its owner may delete it
// before the serve, which must then not touch it.
TEST_F(sUnitTest, ARemovedUnitLeavesTheQueue) {
    uRegProbe* keep = make(0x2);
    uRegProbe* gone = make(0x2);
    ASSERT_TRUE(mUnit->add(0, keep));
    ASSERT_TRUE(mUnit->add(0, gone));
    keep->setDrawMode(0x10);
    gone->setDrawMode(0x10);
    ASSERT_TRUE(mUnit->remove(gone));
    delete gone;
    // Re-added with an explicit mask before the serve, a unit keeps that
    // mask: the request belonged to its earlier registration.
    uRegProbe* again = make(0x2);
    ASSERT_TRUE(mUnit->add(1, again));
    again->setDrawMode(0x20);
    ASSERT_TRUE(mUnit->remove(again));
    ASSERT_TRUE(mUnit->add(2, again, 0x1, 0));
    mUnit->updateGroups();
    EXPECT_EQ(keep->mUnitGroup, bit(8));
    EXPECT_EQ(again->mUnitGroup, bit(0));
    EXPECT_EQ(mDestroyed, 1u);
}

// At most 2,048 requests fit between two serves; further ones are refused
// and counted instead of written past the queue.
TEST_F(sUnitTest, AFullQueueRefusesRequests) {
    const u32 n = sUnit::GROUP_QUEUE_SIZE + 5;
    std::vector<uRegProbe*> units;
    for (u32 i = 0; i < n; ++i) {
        units.push_back(make(0x2));
        ASSERT_TRUE(mUnit->add(i % 32, units.back(), 0x1, 0));
    }
    for (uRegProbe* u : units) u->setDrawMode(0x10);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), sUnit::GROUP_QUEUE_SIZE);
    EXPECT_EQ(mUnit->getDroppedGroupUpdates(), 5u);
    mUnit->updateGroups();
    u32 updated = 0;
    for (uRegProbe* u : units) updated += u->mUnitGroup == bit(8) ? 1 : 0;
    EXPECT_EQ(updated, sUnit::GROUP_QUEUE_SIZE);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    // The queue takes requests again after the serve.
    units.back()->setDrawMode(0x20);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 1u);
}

// ---- Line operations ----

TEST_F(sUnitTest, KillLineKillsEveryUnitNotAlreadyKilled) {
    uRegProbe* active = make();
    uRegProbe* fixed = make();
    uRegProbe* killed = make();
    uRegProbe* deleting = make();
    for (uRegProbe* u : {active, fixed, killed, deleting}) ASSERT_TRUE(mUnit->add(6, u));
    uRegProbe* other = make();
    ASSERT_TRUE(mUnit->add(7, other));
    fixed->setFix(true);
    killed->setBeFlag(cUnit::STATE_KILL);
    deleting->setBeFlag(cUnit::STATE_DELETING);
    mUnit->killLine(6);
    EXPECT_EQ(active->getBeFlag(), cUnit::STATE_KILL);
    EXPECT_EQ(active->mKills, 1u);
    // Fix protects: kill is called but does nothing.
    EXPECT_EQ(fixed->mKills, 1u);
    EXPECT_EQ(fixed->getBeFlag(), cUnit::STATE_CREATED);
    EXPECT_EQ(killed->mKills, 0u);
    EXPECT_EQ(deleting->mKills, 0u);
    EXPECT_EQ(deleting->getBeFlag(), cUnit::STATE_DELETING);
    EXPECT_EQ(other->mKills, 0u);
}

TEST_F(sUnitTest, MoveLineAddUnitUsesTheLinesOwnNumber) {
    sUnit::MoveLine* line = mUnit->getLine(3);
    // A new line's number is 63, which is not a line in use here.
    std::unique_ptr<uRegProbe> refused(make());
    line->addUnit(refused.get());
    EXPECT_FALSE(refused->isInLine());
    line->addUnit(nullptr);
    line->setNumber(3);
    EXPECT_EQ(line->getNumber(), 3u);
    EXPECT_EQ(line->getFlags() & 7u, 5u); // parallel and draw kept
    uRegProbe* unit = make(0x10);
    line->addUnit(unit);
    EXPECT_EQ(lineUnits(3), std::vector<cUnit*>{unit});
    EXPECT_EQ(unit->mUnitGroup, bit(8));
}

TEST_F(sUnitTest, MoveLineProperties) {
    sUnit::MoveLine* line = mUnit->getLine(2);
    line->setNumber(2);
    uRegProbe* a = make();
    uRegProbe* b = make();
    ASSERT_TRUE(mUnit->add(2, a));
    ASSERT_TRUE(mUnit->add(2, b));
    ZtPropertyList list;
    line->registerProperties(&list);
    const char* names[] = {"mName", "mParallel", "mPause", "mDraw", "mDeltaTime", "UnitNum", "Unit"};
    const u32 types[] = {0x30020, 0x800003, 0x800003, 0x800003, 0xc, 0x830006, 0xa10002};
    ASSERT_EQ(list.getCount(), std::size(names));
    for (u32 i = 0; i < std::size(names); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, names[i]);
        EXPECT_EQ(list.getAt(i)->type, types[i]) << names[i];
    }
    EXPECT_EQ(list.find("UnitNum")->getU32(), 2u);
    list.find("UnitNum")->setU32(9);
    EXPECT_EQ(line->getUnitNum(), 2u);
    list.find("mPause")->setU8(1);
    EXPECT_TRUE(line->getPause());
    list.find("mParallel")->setU8(0);
    EXPECT_FALSE(line->getParallel());

    ZtProperty* units = list.find("Unit");
    EXPECT_EQ(units->getCount(), 2u);
    ZtProperty element = *units;
    element.index = 1;
    EXPECT_EQ(element.getObject(), b);
    // Setting an element adds the unit to the line.
    uRegProbe* c = make();
    element.setObject(c);
    EXPECT_EQ(lineUnits(2), (std::vector<cUnit*>{a, b, c}));
}

TEST_F(sUnitTest, ManagerProperties) {
    ZtPropertyList list;
    mUnit->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    ZtProperty* lines = list.find("mMoveLine");
    EXPECT_EQ(lines->type, 0x200001u);
    EXPECT_EQ(lines->getCount(), 32u);
    ZtProperty element = *lines;
    element.index = 5;
    EXPECT_EQ(element.getObject(), mUnit->getLine(5));
    ZtProperty* flush = list.find("cache flush");
    EXPECT_EQ(flush->type, 0x800003u);
    flush->setU8(1);
    EXPECT_TRUE(mUnit->getCacheFlush());
    ZtProperty* max = list.find("mCommandCacheMax");
    EXPECT_EQ(max->type, 0xau);
    max->setU32(7);
    EXPECT_EQ(mUnit->mCommandCacheMax, 7);
}

// ---- Reset and destruction ----

TEST_F(sUnitTest, ResetDeletesUnitsWithoutKillingThem) {
    std::vector<uRegProbe*> units;
    for (u32 i = 0; i < 10; ++i) {
        units.push_back(make(0x104));
        ASSERT_TRUE(mUnit->add(i % 3, units.back(), 0, 0));
    }
    units[0]->setDrawMode(0x10); // queued
    u32 kills = 0;
    for (uRegProbe* u : units) kills += u->mKills;
    mUnit->reset();
    EXPECT_EQ(kills, 0u);
    EXPECT_EQ(mDestroyed, 10u);
    for (u32 line = 0; line < 3; ++line) {
        EXPECT_EQ(mUnit->getLine(line)->getTop(), nullptr);
        EXPECT_EQ(mUnit->getLine(line)->getBottom(), nullptr);
    }
    for (u32 g = 0; g < sUnit::MAX_GROUPS; ++g) EXPECT_EQ(mUnit->getGroup(g)->getTop(), nullptr);
    EXPECT_EQ(mUnit->getFreeNodeCount(), sUnit::GROUP_NODE_COUNT);
    EXPECT_EQ(mUnit->getGroupUpdateCount(), 0u);
    mUnit->updateGroups();
}

TEST_F(sUnitTest, TheDestructorDeletesTheUnits) {
    for (u32 i = 0; i < 5; ++i) ASSERT_TRUE(mUnit->add(i, make(0x2)));
    delete mUnit;
    mUnit = nullptr;
    EXPECT_EQ(mDestroyed, 5u);
}

// A unit whose destructor removes and deletes another unit of its line (a
// child it owns) does not leave the reset on a freed unit.
class uRegParent : public cUnit {
    ZT_OBJECT(uRegParent)

public:
    ~uRegParent() override {
        if (mpChild != nullptr && sUnit::get()->remove(mpChild)) delete mpChild;
    }
    cUnit* mpChild = nullptr;
};

TEST_F(sUnitTest, ResetSurvivesDestructorsThatRemoveUnits) {
    auto* parent = new uRegParent;
    uRegProbe* child = make();
    uRegProbe* after = make();
    parent->mpChild = child;
    ASSERT_TRUE(mUnit->add(0, parent));
    ASSERT_TRUE(mUnit->add(0, child));
    ASSERT_TRUE(mUnit->add(0, after));
    mUnit->reset();
    EXPECT_EQ(mDestroyed, 2u);
    EXPECT_EQ(mUnit->getLine(0)->getTop(), nullptr);
}

TEST_F(sUnitTest, CommandCacheBudget) {
    mUnit->mCommandCacheMax = 3;
    mUnit->move();
    EXPECT_TRUE(mUnit->takeCommandCache());
    EXPECT_TRUE(mUnit->takeCommandCache());
    EXPECT_TRUE(mUnit->takeCommandCache());
    EXPECT_FALSE(mUnit->takeCommandCache());
    EXPECT_FALSE(mUnit->takeCommandCache());
    // The next frame refills it.
    mUnit->move();
    EXPECT_EQ(mUnit->getCommandCacheBudget(), 3);
    EXPECT_TRUE(mUnit->takeCommandCache());
}

} // namespace

ZT_DEFINE_CLASS(uRegParent, cUnit, 0, 0);

namespace {

// The budget is one atomic decrement: however many threads ask at once,
// exactly "mCommandCacheMax" of them get a command cache.
TEST_F(sUnitTest, CommandCacheBudgetUnderContention) {
    mUnit->mCommandCacheMax = 125;
    mUnit->move();
    std::atomic<u32> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                if (mUnit->takeCommandCache()) granted.fetch_add(1);
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(granted.load(), 125u);
}

} // namespace
