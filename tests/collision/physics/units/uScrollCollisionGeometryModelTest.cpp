#include "collision/physics/units/uScrollCollisionGeometryModel.h"

#include "collision/physics/units/uGeometry2Group.h"
#include "collision/resource/rGeometry2Group.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "model/uModel.h"
#include "runtime/sUnit.h"

#include <gtest/gtest.h>

namespace {

using Info = uScrollCollisionGeometry::cGeometryInfo;

// An owner model in line 2 with joint number 4.
class Owner : public uModel {
public:
    Owner() {
        setBeFlag(STATE_ACTIVE);
        setMoveLine(2);
        const u8 parents[1] = {255};
        const u8 numbers[1] = {4};
        setJoints(1, parents, numbers);
        moveJoint(0.f);
    }
    void moveJoint(f32 y) { getJointArray()[0].mWmat.setRow(3, ZtVector4(0, y, 0, 1)); }
};

// Spheres at (k, 0, 0) on joint 4; the first carries an attribute block,
// the array a scroll filter (type 7, groups 0x0C).
rGeometry2* makeResource(u32 spheres) {
    auto* r = new rGeometry2();
    auto* array = new rGeometry2::cGeometryArray();
    for (u32 k = 0; k < spheres; ++k) {
        ZtGeomSphere s;
        s.mSphere.pos = ZtVector3(f32(k), 0, 0);
        s.mSphere.r = 0.5f;
        array->addGeometry(&s, true);
        auto* node = static_cast<rGeometry2::cGeometry*>(array->getGeometry(k));
        node->mAttachMode = 1;
        node->mJointNo0 = node->mJointNo1 = 4;
    }
    auto* param = new nCollision::cScrGeometryParam();
    for (u32 w = 0; w < 5; ++w) param->mAttributes[w] = 0x10 + w;
    static_cast<rGeometry2::cGeometry*>(array->getGeometry(0))->mpAddonObject = param;
    auto* group = new nCollision::cScrGeometryGroupParam();
    group->mFilter.mScrType = 7;
    group->mFilter.setScrGroup(0x0C);
    array->mpAddonObject = group;
    r->setGeometryArray(array);
    return r;
}

f32 sphereY(const Info* info) { return static_cast<const ZtGeomSphere*>(info->getGeometry())->mSphere.pos.y; }

class ScrollGeometryModelTest : public ::testing::Test {
protected:
    void SetUp() override { units = new sUnit(16, 8); }
    void TearDown() override { delete units; }
    sUnit* units = nullptr;
    Owner owner;
};

TEST_F(ScrollGeometryModelTest, BuildsGeometryAndScrollUnitsAndCopiesThePlacedShapes) {
    rGeometry2* resource = makeResource(2);
    {
        uScrollCollisionGeometryModel model;
        model.setMoveLine(5);
        model.setBeFlag(cUnit::STATE_ACTIVE);
        EXPECT_TRUE(model.setResource(resource));
        EXPECT_EQ(resource->getRefCount(), 2);
        EXPECT_EQ(model.getScrollUnit(), nullptr); // nothing without an owner
        model.setOwner(&owner);
        ASSERT_NE(model.getGeometryUnit(), nullptr);
        uScrollCollisionGeometry* scroll = model.getScrollUnit();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->getMoveLine(), 6u);
        EXPECT_EQ(scroll->getOwner(), &model);
        EXPECT_TRUE(scroll->mFlgEnableOwner);
        // Filter, attribute blocks, identity reserved without reset.
        EXPECT_EQ(scroll->getScrType(), 7u);
        EXPECT_EQ(scroll->getFilter().mScrGroup, 4u);
        ASSERT_EQ(scroll->getGeometryCount(), 2u);
        for (u32 w = 0; w < 5; ++w) EXPECT_EQ(scroll->getGeometryAttributes(0)[w], 0x10 + w);
        EXPECT_EQ(scroll->getGeometryAttributes(1)[0], 0x3FFFFFFFu);
        EXPECT_TRUE(scroll->mFlgReserveMatrixSet);
        EXPECT_FALSE(scroll->mFlgReserveResetSet);
        EXPECT_FALSE(scroll->mFlgStopSetControl);

        owner.moveJoint(10.f);
        model.move();
        EXPECT_TRUE(scroll->getMoveFlag());
        EXPECT_EQ(sphereY(scroll->getGeometryInfo(0)), 10.f);
        EXPECT_EQ(static_cast<const ZtGeomSphere*>(scroll->getGeometry(1))->mSphere.pos.x, 1.f);

        // Inactive geometry: the Move bit is cleared every frame, nothing copied.
        ZtPropertyList list;
        model.registerProperties(&list);
        ZtProperty* active = list.getFirst();
        while (active != nullptr && std::string(active->name) != "?????") active = active->later;
        ASSERT_NE(active, nullptr);
        active->setU8(0);
        owner.moveJoint(20.f);
        model.move();
        EXPECT_FALSE(scroll->getMoveFlag());
        EXPECT_EQ(sphereY(scroll->getGeometryInfo(0)), 10.f);
        active->setU8(1);
        model.move();
        EXPECT_TRUE(scroll->getMoveFlag());
        EXPECT_EQ(sphereY(scroll->getGeometryInfo(0)), 20.f);

        // A dead owner kills a model of its own.
        owner.setBeFlag(cUnit::STATE_KILL);
        model.move();
        EXPECT_EQ(model.getBeFlag(), u32(cUnit::STATE_KILL));
    }
    EXPECT_EQ(resource->getRefCount(), 1);
    resource->release();
}

TEST_F(ScrollGeometryModelTest, OwnerInTheSameOrALaterLineIsIgnored) {
    rGeometry2* resource = makeResource(1);
    uScrollCollisionGeometryModel model;
    model.setMoveLine(2);
    model.setResource(resource);
    model.setOwner(&owner);
    EXPECT_EQ(model.getOwner(), nullptr);
    EXPECT_FALSE(model.isOwnerBound());
    EXPECT_EQ(model.getScrollUnit(), nullptr);
    EXPECT_EQ(model.getGeometryUnit(), nullptr);
    model.setResource(nullptr);
    resource->release();
}

TEST_F(ScrollGeometryModelTest, PropertyListHoldsTwoEntriesOfTheSameName) {
    uScrollCollisionGeometryModel model;
    ZtPropertyList list;
    model.registerProperties(&list);
    std::vector<ZtProperty*> same;
    for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later)
        if (std::string(p->name) == "?????") same.push_back(p);
    ASSERT_EQ(same.size(), 2u);
    EXPECT_EQ(same[0]->type, 0x820003u);
    EXPECT_EQ(same[1]->type, 0x110002u);
}

TEST_F(ScrollGeometryModelTest, GroupModelMakesOneModelPerResource) {
    auto* three = new rGeometry2Group();
    for (u32 i = 0; i < 3; ++i) three->addGeometry2(makeResource(i + 1));
    auto* one = new rGeometry2Group();
    one->addGeometry2(makeResource(2));
    {
        uScrollCollisionGeometryGroupModel group;
        group.setMoveLine(5);
        group.setBeFlag(cUnit::STATE_ACTIVE);
        group.setResource(three);
        group.setOwner(&owner);
        ASSERT_EQ(group.getModelNum(), 3u);
        ASSERT_NE(group.getGroupUnit(), nullptr);
        for (u32 i = 0; i < 3; ++i) {
            uScrollCollisionGeometryModel* m = group.getModel(i);
            ASSERT_NE(m, nullptr);
            EXPECT_TRUE(m->isFromGroup());
            EXPECT_EQ(m->getGeometryUnit(), group.getGroupUnit()->getMember(i));
            ASSERT_NE(m->getScrollUnit(), nullptr);
            EXPECT_EQ(m->getScrollUnit()->getMoveLine(), 6u);
            EXPECT_EQ(m->getScrollUnit()->getGeometryCount(), i + 1);
        }
        owner.moveJoint(5.f);
        group.move();
        EXPECT_EQ(sphereY(group.getModel(2)->getScrollUnit()->getGeometryInfo(2)), 5.f);

        uScrollCollisionGeometryModel* firstModel = group.getModel(0);
        group.setResource(one);
        ASSERT_EQ(group.getModelNum(), 1u);
        EXPECT_EQ(group.getModel(0), firstModel);
        EXPECT_EQ(firstModel->getScrollUnit()->getGeometryCount(), 2u);

        // A killed owner kills the group model; its models only go with it
        // (or when their owner is being deleted).
        owner.setBeFlag(cUnit::STATE_KILL);
        firstModel->move();
        EXPECT_NE(firstModel->getBeFlag(), u32(cUnit::STATE_KILL));
        owner.setBeFlag(cUnit::STATE_DELETING);
        firstModel->move();
        EXPECT_EQ(firstModel->getBeFlag(), u32(cUnit::STATE_KILL));
        group.move();
        EXPECT_EQ(group.getBeFlag(), u32(cUnit::STATE_KILL));
    }
    EXPECT_EQ(three->getRefCount(), 1);
    three->release();
    one->release();
}

} // namespace
