#include "collision/scroll/cOwnerSystem.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

#include <gtest/gtest.h>

namespace {

class uOwnerProbe : public cUnit {
    ZT_OBJECT(uOwnerProbe)
};

// A plain (non-unit) owner whose liveness the test sets.
class OwnerObject : public ZtObject {
public:
    bool isAlive() override { return mAlive; }
    bool mAlive = true;
};

} // namespace

ZT_DEFINE_CLASS(uOwnerProbe, cUnit, 0, 0);

namespace {

using nCollisionUtil::cOwnerSystem;

TEST(cOwnerSystem, WithoutAnOwnerTheRecordIsValid) {
    cOwnerSystem owner;
    EXPECT_TRUE(owner.isOwnerValid());
    owner.setOwner(nullptr);
    EXPECT_FALSE(owner.mFlgRegist);
    EXPECT_TRUE(owner.isOwnerValid());
    ZtPropertyList list;
    owner.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 1u);
    EXPECT_STREQ(list.getAt(0)->name, "RegistOwner");
    EXPECT_EQ(list.getAt(0)->type, 0x10003u);
}

TEST(cOwnerSystem, PlainOwnerFollowsItsLiveness) {
    OwnerObject object;
    cOwnerSystem owner;
    owner.setOwner(&object);
    EXPECT_TRUE(owner.mFlgRegist);
    EXPECT_FALSE(owner.mFlgOwnerIsUnit);
    EXPECT_EQ(owner.getOwner(), &object);
    EXPECT_TRUE(owner.isOwnerValid());
    object.mAlive = false;
    EXPECT_FALSE(owner.isOwnerValid());
}

TEST(cOwnerSystem, UnitOwnerByState) {
    struct Case {
        u32 state;
        u32 extraBits;
        bool valid;
    };
    // isAlive holds only in the created and active states; a dying unit
    // with every keep bit is still not alive.
    const Case cases[] = {
        {cUnit::STATE_CREATED, 0, true},
        {cUnit::STATE_ACTIVE, 0, true},
        {cUnit::STATE_KILL, 0, false},
        {cUnit::STATE_KILL, cOwnerSystem::UNIT_KEEP_BITS, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        uOwnerProbe unit;
        cOwnerSystem owner;
        owner.setOwner(&unit);
        EXPECT_TRUE(owner.mFlgOwnerIsUnit);
        EXPECT_EQ(owner.getOwner(), &unit);
        unit.setBeFlag(c.state);
        EXPECT_EQ(owner.isOwnerValid(), c.valid);
    }
}

TEST(cOwnerSystem, DeadUnitOwnerIsDroppedBeforeItsMemoryGoes) {
    cOwnerSystem owner;
    {
        auto* unit = new uOwnerProbe;
        owner.setOwner(unit);
        EXPECT_TRUE(owner.isOwnerValid());
        unit->setBeFlag(cUnit::STATE_KILL);
        EXPECT_FALSE(owner.isOwnerValid());
        // The frame's reference sweep clears references to dead units; only
        // then does the manager give the memory back.
        cUnitRefList::get()->validateAll();
        EXPECT_EQ(owner.getOwner(), nullptr);
        delete unit;
    }
    EXPECT_TRUE(owner.mFlgRegist);
    EXPECT_FALSE(owner.isOwnerValid());
}

} // namespace
