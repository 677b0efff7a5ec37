#include "collision/physics/units/uGeometry2.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

namespace {

// An owner unit that is also the model view its geometry follows.
class ViewUnit : public cUnit {
    ZT_OBJECT(ViewUnit)
public:
    nodetest::FakeModel view;
    ViewUnit() { setBeFlag(STATE_ACTIVE); }
};

} // namespace

ZtDTIT<ViewUnit> ViewUnit::DTI("ViewUnit", &cUnit::DTI, sizeof(ViewUnit), 0, 0, 0);

namespace {

struct ViewAccess {
    ViewAccess() {
        uGeometry2::setAttachViewAccess(&ViewUnit::DTI, [](ZtObject* o) -> nCollision::cAttachModel* {
            return &static_cast<ViewUnit*>(o)->view;
        });
    }
    ~ViewAccess() { uGeometry2::setAttachViewAccess(nullptr, nullptr); }
};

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

TEST(uGeometry2, BindsAResourceToItsOwnerAndFollowsIt) {
    ViewAccess access;
    ViewUnit owner;
    ZtMatrix joint = ZtMatrix::identity();
    joint.setRow(3, ZtVector4(0, 10, 0, 1));
    owner.view.joints[4] = joint;
    rGeometry2* first = makeResource(1);
    rGeometry2* second = makeResource(2);
    {
        uGeometry2 unit;
        unit.setBeFlag(cUnit::STATE_ACTIVE);
        unit.setOwner(&owner);
        EXPECT_TRUE(unit.setResource(first));
        EXPECT_EQ(first->getRefCount(), 2);
        ASSERT_EQ(unit.getGeometryNum(), 1u);
        const auto* world = static_cast<const ZtGeomCapsule*>(unit.getGeometryAttach(0));
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->mCapsule.p0, ZtVector3(1, 10, 0));
        EXPECT_EQ(unit.getGeometryAttach(1), nullptr);
        EXPECT_EQ(unit.getGeometryAddon(1), nullptr);

        // The working copy is the unit's own.
        EXPECT_NE(unit.getGeometryArray().getGeometry(0), first->getGeometryArray()->getGeometry(0));

        owner.view.joints[4].setRow(3, ZtVector4(0, 20, 0, 1));
        unit.move();
        EXPECT_EQ(static_cast<const ZtGeomCapsule*>(unit.getGeometryAttach(0))->mCapsule.p1, ZtVector3(1, 21, 0));

        EXPECT_TRUE(unit.setResource(second));
        EXPECT_EQ(first->getRefCount(), 1);
        EXPECT_EQ(static_cast<const ZtGeomCapsule*>(unit.getGeometryAttach(0))->mCapsule.p0, ZtVector3(2, 20, 0));

        owner.setBeFlag(cUnit::STATE_KILL);
        unit.move();
        EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_KILL));
    }
    EXPECT_EQ(second->getRefCount(), 1);
    first->release();
    second->release();
}

} // namespace
