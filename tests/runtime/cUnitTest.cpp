#include "runtime/cUnit.h"

#include "framework/ZtPropertyList.h"
#include "runtime/sUnit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class uUnitBaseProbe : public cUnit {
    ZT_OBJECT(uUnitBaseProbe)

public:
    u64 getExtraUnitGroup() override { return mExtra; }
    u64 mExtra = 0;
};

} // namespace

ZT_DEFINE_CLASS(uUnitBaseProbe, cUnit, 0, 0);

namespace {

constexpr u64 bit(u32 g) { return u64(1) << g; }

TEST(cUnitTest, AFreshUnitIsCreatedInNoLine) {
    uUnitBaseProbe unit;
    EXPECT_EQ(unit.getBeFlag(), cUnit::STATE_CREATED);
    EXPECT_EQ(unit.getMoveLine(), cUnit::NO_LINE);
    EXPECT_FALSE(unit.isInLine());
    EXPECT_TRUE(unit.getMoveFlag());
    EXPECT_TRUE(unit.getDraw());
    EXPECT_TRUE(unit.getDisplay());
    EXPECT_FALSE(unit.getFix());
    EXPECT_FALSE(unit.getKeepMoving());
    EXPECT_EQ(unit.getDrawView(), 15u);
    EXPECT_EQ(unit.mDeltaTime, 1.f);
    EXPECT_EQ(unit.mUnitGroup, 0u);
    EXPECT_EQ(unit.mRno, 0u);
    EXPECT_EQ(unit.mUnitParam, 0u);
    EXPECT_EQ(unit.getDrawMode(), 0u);
    EXPECT_FALSE(unit.mbOverWriteDrawMode);
    EXPECT_EQ(unit.getNext(), nullptr);
    EXPECT_EQ(unit.getPrev(), nullptr);
    // "Move" reads false until the first move pass makes the unit active.
    EXPECT_FALSE(unit.getMove());
    EXPECT_TRUE(unit.isAlive());
    // The whole flag word: state 1, line 127, Move, Draw, display, views 0-3.
    EXPECT_EQ(unit.getFlags(), 1u | (127u << 3) | (1u << 10) | (1u << 11) | (1u << 14) | (15u << 16));
}

TEST(cUnitTest, TheRecordIsAbstractAndNamesTheClass) {
    EXPECT_TRUE(cUnit::DTI.isAbstract());
    EXPECT_EQ(cUnit::DTI.newInstance(), nullptr);
    ZtObject* object = uUnitBaseProbe::DTI.newInstance();
    ASSERT_NE(object, nullptr);
    cUnit* unit = ztCast<cUnit>(object);
    ASSERT_NE(unit, nullptr);
    EXPECT_STREQ(unit->getName(), "uUnitBaseProbe");
    delete unit;
}

TEST(cUnitTest, DefaultGroupsFollowTheDrawMode) {
    struct Case {
        u32 drawMode;
        u64 groups;
    };
    const Case cases[] = {
        {0, 0},
        {0x100, bit(5)},
        {0x4, bit(5)},
        {0x104, bit(5)},
        {0x200, bit(6)},
        {0x8, bit(6)},
        {0x20, bit(7)},
        {0x10, bit(8)},
        {0x2, bit(9)},
        {0x800, bit(10)},
        {0x2 | 0x800, bit(9) | bit(10)},
        {0x1 | 0x40 | 0x80 | 0x400 | 0x1000, 0},
        {0xFFFFFFFFu, bit(5) | bit(6) | bit(7) | bit(8) | bit(9) | bit(10)},
    };
    for (const Case& c : cases) {
        uUnitBaseProbe unit;
        unit.setDrawMode(c.drawMode);
        EXPECT_EQ(unit.getUnitGroup(), c.groups) << std::hex << c.drawMode;
        EXPECT_EQ(cUnit::getDefaultUnitGroup(c.drawMode), c.groups);
    }
}

TEST(cUnitTest, KillRequestsDeletionOnlyForLiveUnitsWithoutFix) {
    struct Case {
        u32 state;
        bool fix;
        u32 after;
    };
    const Case cases[] = {
        {cUnit::STATE_CREATED, false, cUnit::STATE_KILL},  {cUnit::STATE_ACTIVE, false, cUnit::STATE_KILL},
        {cUnit::STATE_KILL, false, cUnit::STATE_KILL},     {cUnit::STATE_DELETING, false, cUnit::STATE_DELETING},
        {cUnit::STATE_NONE, false, cUnit::STATE_NONE},     {cUnit::STATE_CREATED, true, cUnit::STATE_CREATED},
        {cUnit::STATE_ACTIVE, true, cUnit::STATE_ACTIVE},  {5, false, 5},
    };
    for (const Case& c : cases) {
        uUnitBaseProbe unit;
        unit.setBeFlag(c.state);
        unit.setFix(c.fix);
        const u32 others = unit.getFlags() & ~cUnit::STATE_MASK;
        unit.kill();
        EXPECT_EQ(unit.getBeFlag(), c.after) << c.state << " fix " << c.fix;
        // Only the state bits change.
        EXPECT_EQ(unit.getFlags() & ~cUnit::STATE_MASK, others);
    }
}

TEST(cUnitTest, AliveAndDrawableByState) {
    struct Case {
        u32 state;
        bool draw;
        bool display;
        bool alive;
        bool drawable;
    };
    const Case cases[] = {
        {0, true, true, false, false}, {1, true, true, true, false},  {2, true, true, true, true},
        {2, false, true, true, false}, {2, true, false, true, false}, {3, true, true, false, false},
        {4, true, true, false, false}, {7, true, true, false, false},
    };
    for (const Case& c : cases) {
        uUnitBaseProbe unit;
        unit.setBeFlag(c.state);
        unit.setDraw(c.draw);
        unit.setDisplay(c.display);
        EXPECT_EQ(unit.isAlive(), c.alive) << c.state;
        EXPECT_EQ(unit.isDrawable(), c.drawable) << c.state << c.draw << c.display;
    }
}

TEST(cUnitTest, FieldSettersTouchOnlyTheirBits) {
    uUnitBaseProbe unit;
    const u32 derived = 0xA4000000u; // bits of derived classes
    unit.setBeFlag(cUnit::STATE_ACTIVE);
    const u32 before = unit.getFlags();
    EXPECT_EQ(unit.setMoveLine(200), 200u); // stores seven bits: 200 & 127 = 72
    EXPECT_EQ(unit.getMoveLine(), 72u);
    unit.setBeFlag(0xFF);
    EXPECT_EQ(unit.getBeFlag(), 7u);
    unit.setDrawView(0xFFFFFFFFu);
    EXPECT_EQ(unit.getDrawView(), 0x3FFu);
    EXPECT_EQ(unit.getFlags() & derived, 0u);
    EXPECT_EQ(unit.getFlags() & (cUnit::FLAG_MOVE | cUnit::FLAG_DRAW | cUnit::FLAG_DISPLAY),
              before & (cUnit::FLAG_MOVE | cUnit::FLAG_DRAW | cUnit::FLAG_DISPLAY));
}

// The reflected members, in registration order, with their type words.
TEST(cUnitTest, PropertiesInOrder) {
    uUnitBaseProbe unit;
    ZtPropertyList list;
    unit.registerProperties(&list);
    struct Entry {
        const char* name;
        u32 type;
    };
    const Entry expected[] = {
        {"Move", 0x800003},      {"Draw", 0x800003},       {"Fix", 0x800003},         {"mDrawMode", 0x800006},
        {"mDrawView", 0x800006}, {"Name", 0x83000e},       {"mMoveLine", 0x810006},   {"mBeFlag", 0x830006},
        {"mRno", 0x10006},       {"mUnitParam", 0x10006},  {"mDeltaTime", 0x1000c},   {"mbOverWriteDrawMode", 3},
        {"mUnitGroup", 0x10007}, {"Trans", 0x830003},      {"mTransMode", 0x830006},  {"mTransView", 0x830006},
    };
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        const ZtProperty* p = list.getAt(i);
        EXPECT_STREQ(p->name, expected[i].name);
        EXPECT_EQ(p->type, expected[i].type) << expected[i].name;
    }
}

TEST(cUnitTest, PropertyAccessors) {
    uUnitBaseProbe unit;
    ZtPropertyList list;
    unit.registerProperties(&list);

    // "Move" reads the state too; its setter writes the Move bit only.
    EXPECT_EQ(list.find("Move")->getU8(), 0);
    unit.setBeFlag(cUnit::STATE_ACTIVE);
    EXPECT_EQ(list.find("Move")->getU8(), 1);
    list.find("Move")->setU8(0);
    EXPECT_FALSE(unit.getMoveFlag());
    EXPECT_EQ(unit.getBeFlag(), cUnit::STATE_ACTIVE);

    list.find("Fix")->setU8(1);
    EXPECT_TRUE(unit.getFix());
    list.find("Trans")->setU8(0);
    EXPECT_FALSE(unit.getDraw());
    EXPECT_EQ(list.find("Draw")->getU8(), 0);

    list.find("mDrawView")->setU32(0x5);
    EXPECT_EQ(unit.getDrawView(), 0x5u);
    EXPECT_EQ(list.find("mTransView")->getU32(), 0x5u);

    list.find("mTransMode")->setU32(0x20);
    EXPECT_EQ(unit.getDrawMode(), 0x20u);

    // The line bits are written as given; the unit is not relinked.
    list.find("mMoveLine")->setU32(9);
    EXPECT_EQ(unit.getMoveLine(), 9u);
    EXPECT_EQ(unit.getNext(), nullptr);

    list.find("mBeFlag")->setU32(4);
    EXPECT_EQ(unit.getBeFlag(), 4u);
    EXPECT_FALSE(unit.isAlive());

    EXPECT_STREQ(list.find("Name")->getString(), "uUnitBaseProbe");
    list.find("mRno")->setU32(77);
    EXPECT_EQ(unit.mRno, 77u);
    list.find("mDeltaTime")->setF32(0.25f);
    EXPECT_EQ(unit.mDeltaTime, 0.25f);
}

} // namespace
