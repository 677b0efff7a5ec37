#include "collision/physics/units/uGeometry2Group.h"
#include "collision/physics/units/uGeometry2Collider.h"

#include "collision/resource/rGeometry2Group.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "model/uModel.h"
#include "runtime/sMain.h"

#include <gtest/gtest.h>

namespace {

// An owner model with joint number 4.
class Owner : public uModel {
public:
    Owner() {
        setBeFlag(STATE_ACTIVE);
        const u8 parents[1] = {255};
        const u8 numbers[1] = {4};
        setJoints(1, parents, numbers);
        moveJoint(0.f);
    }
    void moveJoint(f32 y) { getJointArray()[0].mWmat.setRow(3, ZtVector4(0, y, 0, 1)); }
};

// A geometry resource of one capsule from (x, 0, 0) to (x, 1, 0) on joint 4.
rGeometry2* makeResource(f32 x) {
    auto* r = new rGeometry2();
    auto* array = new rGeometry2::cGeometryArray();
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{ZtVector3(x, 0, 0), ZtVector3(x, 1, 0), 0.5f};
    array->addGeometry(&capsule, true);
    auto* node = static_cast<rGeometry2::cGeometry*>(array->getGeometry(0));
    node->mAttachMode = 1;
    node->mJointNo0 = node->mJointNo1 = 4;
    r->setGeometryArray(array);
    return r;
}

rGeometry2Group* makeGroup(u32 n) {
    auto* g = new rGeometry2Group();
    for (u32 i = 0; i < n; ++i) g->addGeometry2(makeResource(f32(i)));
    return g;
}

f32 placedY(const uGeometry2* member) {
    const auto* c = static_cast<const ZtGeomCapsule*>(member->getGeometryAttach(0));
    return c != nullptr ? c->mCapsule.p0.y : -1.f;
}

class GeometryGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        mMain->mCPULogicalProcessorNum = 4;
        mMain->setJobThreadNum(4);
        mMain->move();
        group.setBeFlag(cUnit::STATE_ACTIVE);
        group.setOwner(&owner);
    }
    void TearDown() override {
        group.setResource(nullptr);
        delete mMain;
        cSystem::setThreading(false);
    }
    sMain* mMain = nullptr;
    Owner owner;
    uGeometry2Group group;
};

TEST_F(GeometryGroupTest, ManyMembersMoveAsJobsAndAreDoneWhenTheMoveReturns) {
    struct Case {
        u32 members;
        bool parallel;
        bool jobs;
    };
    for (const Case& c : {Case{12, true, true}, Case{10, true, false}, Case{12, false, false}}) {
        SCOPED_TRACE(c.members);
        rGeometry2Group* resource = makeGroup(c.members);
        group.parallelMove = c.parallel;
        ASSERT_TRUE(group.setResource(resource));
        ASSERT_EQ(group.getMemberNum(), c.members);
        for (u32 step = 1; step <= 3; ++step) {
            owner.moveJoint(10.f * f32(step));
            group.move();
            for (u32 i = 0; i < c.members; ++i) {
                EXPECT_EQ(placedY(group.getMember(i)), 10.f * f32(step)) << i;
                EXPECT_EQ(group.getJobHandle(i) != 0, c.jobs) << i;
            }
        }
        EXPECT_EQ(mMain->getSubmittedJobCount(), 0u);
        group.setResource(nullptr);
        resource->release();
    }
}

TEST_F(GeometryGroupTest, MembersFollowTheResourceAndItsReferences) {
    rGeometry2Group* five = makeGroup(5);
    rGeometry2Group* three = makeGroup(3);
    ASSERT_TRUE(group.setResource(five));
    EXPECT_EQ(five->getRefCount(), 2);
    ASSERT_EQ(group.getMemberNum(), 5u);
    uGeometry2* first = group.getMember(0);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(group.getMember(i)->getGroupUnit(), &group);
        EXPECT_EQ(group.getMember(i)->getOwner(), &owner);
        EXPECT_EQ(group.getMember(i)->getResource(), five->getGeometry2(i));
        // A resource held by the group resource gains no reference.
        EXPECT_EQ(five->getGeometry2(i)->getRefCount(), 1);
    }
    EXPECT_EQ(group.getMember(5), nullptr);
    // Three after five: the first three stay (with the new resources), the
    // last two go.
    ASSERT_TRUE(group.setResource(three));
    EXPECT_EQ(five->getRefCount(), 1);
    EXPECT_EQ(three->getRefCount(), 2);
    ASSERT_EQ(group.getMemberNum(), 3u);
    EXPECT_EQ(group.getMember(0), first);
    EXPECT_EQ(group.getMember(2)->getResource(), three->getGeometry2(2));
    // None: every member goes.
    ASSERT_TRUE(group.setResource(nullptr));
    EXPECT_EQ(group.getMemberNum(), 0u);
    EXPECT_EQ(three->getRefCount(), 1);
    five->release();
    three->release();
}

TEST_F(GeometryGroupTest, DisplayEventsAndRebuildThroughProperties) {
    rGeometry2Group* resource = makeGroup(2);
    group.setResource(resource);
    ZtPropertyList list;
    group.registerProperties(&list);
    ASSERT_NE(list.find("??ON"), nullptr);
    list.find("??ON")->callEvent();
    for (u32 i = 0; i < 2; ++i) {
        ZtPropertyList member;
        group.getMember(i)->registerProperties(&member);
        EXPECT_EQ(member.find("Disp")->getU8(), 0u);
    }
    // "????" makes the members again from the resource.
    resource->addGeometry2(makeResource(9.f));
    list.find("????")->callEvent();
    EXPECT_EQ(group.getMemberNum(), 3u);
    EXPECT_EQ(list.find("???????ON/OFF")->getU8(), 1u);
    EXPECT_EQ(list.find("???????")->getU32(), 10u);
    group.setResource(nullptr);
    resource->release();
}

TEST_F(GeometryGroupTest, GroupDiesWithItsOwner) {
    rGeometry2Group* resource = makeGroup(2);
    group.setResource(resource);
    owner.setBeFlag(cUnit::STATE_KILL);
    group.move();
    EXPECT_EQ(group.getBeFlag(), u32(cUnit::STATE_KILL));
    group.setResource(nullptr);
    resource->release();
}

} // namespace

namespace {

TEST_F(GeometryGroupTest, GroupCollidersReadTheGroupsMembersByDefault) {
    rGeometry2Group* resource = makeGroup(3);
    ASSERT_TRUE(group.setResource(resource));
    {
        uGeometry2GroupCollider gc;
        gc.setBeFlag(cUnit::STATE_ACTIVE);
        gc.setGeometryGroupUnit(&group);
        ASSERT_EQ(gc.getGeometryGroupUnit(), &group);
        ASSERT_EQ(gc.getColliderNum(), 3u);
        for (u32 i = 0; i < 3; ++i) {
            ASSERT_NE(gc.getCollider(i), nullptr);
            EXPECT_EQ(gc.getCollider(i)->getAttachGeometry(), group.getMember(i)) << i;
        }
        // A member unit is no group.
        gc.setGeometryGroupUnit(group.getMember(0));
        EXPECT_EQ(gc.getGeometryGroupUnit(), nullptr);
        EXPECT_EQ(gc.getColliderNum(), 0u);
    }
    group.setResource(nullptr);
    resource->release();
}

} // namespace
