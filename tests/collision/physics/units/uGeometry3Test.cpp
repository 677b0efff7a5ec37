#include "collision/physics/units/uGeometry3.h"

#include "collision/physics/units/rGeometry3.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "model/uModel.h"

#include <gtest/gtest.h>

namespace {

using nCollision::cCollisionNodeObject;
using nCollision::cGeometryJointGroup;

class Model : public uModel {
public:
    Model() { setBeFlag(STATE_ACTIVE); }
};

// Group g: g + 1 spheres of radius g + 1, id 10 + g, a free object; unique
// ids 0, 1, 2 name positions 2, 0, 1.
rGeometry3* makeResource(u32 groups = 3) {
    auto* r = new rGeometry3();
    for (u32 g = 0; g < groups; ++g) {
        auto* group = new cGeometryJointGroup();
        group->ID = 10 + g;
        for (u32 k = 0; k <= g; ++k) {
            ZtGeomSphere s;
            s.mSphere.r = f32(g + 1);
            group->addGeometry(&s, true);
        }
        group->mpFreeObject = new ZtGeomSphere();
        r->addGroup(group);
    }
    r->setUniqueIDNum(3);
    r->setUniqueID(2, 0);
    r->setUniqueID(0, 1);
    r->setUniqueID(1, 2);
    return r;
}

f32 radiusOf(const ZtGeomConvex* shape) { return static_cast<const ZtGeomSphere*>(shape)->mSphere.r; }

TEST(uGeometry3, ChoosesGroupsByUniqueIdOrPosition) {
    rGeometry3* resource = makeResource();
    Model model;
    uGeometry3 unit;
    unit.setAttachModel(&model);
    unit.setResource(resource);
    EXPECT_EQ(resource->getRefCount(), 2);
    // No group under the default choice: the copy stays empty.
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 0u);

    unit.setUseGroupID(1); // position 0: one sphere of radius 1
    EXPECT_EQ(unit.getUseGroupID(), 1u);
    ASSERT_EQ(unit.getGeometryGroup().getGeometryNum(), 1u);
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 1u);
    // The attach model stays across the copy.
    EXPECT_EQ(unit.getAttachModel(), &model);

    // An id the table does not hold is refused.
    unit.setUseGroupID(3);
    EXPECT_EQ(unit.getUseGroupID(), 1u);
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 1u);

    // Choosing by id: a new index is stored but not copied.
    unit.setUseGroupIndex(2);
    EXPECT_EQ(unit.getUseGroupIndex(), 2u);
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 1u);
    // Switching the flag alone copies nothing either; "RestoreGeometry" does.
    unit.mFlgUseGroupID = false;
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 1u);
    unit.restoreGeometry();
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 3u);
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 3u);
    EXPECT_EQ(unit.getAttachModel(), &model);
    // A position past the groups is refused.
    unit.setUseGroupIndex(3);
    EXPECT_EQ(unit.getUseGroupIndex(), 2u);

    // A resource without the current choice leaves the copy as it was.
    rGeometry3* small = makeResource(1);
    unit.setResource(small);
    EXPECT_EQ(resource->getRefCount(), 1);
    EXPECT_EQ(unit.getGeometryGroup().getGeometryNum(), 3u);
    unit.setResource(nullptr);
    EXPECT_EQ(small->getRefCount(), 1);
    resource->release();
    small->release();
}

TEST(uGeometry3, MirrorsTheGroupIntoItsColliderNode) {
    rGeometry3* resource = makeResource();
    Model model;
    uGeometry3 unit;
    unit.setAttachModel(&model);
    unit.mFlgUseGroupID = false;
    unit.setResource(resource);
    unit.setUseGroupIndex(2); // three spheres of radius 3

    auto* node = new cCollisionNodeObject();
    for (u32 i = 0; i < 5; ++i) {
        ZtGeomSphere s;
        s.mSphere.r = 100.f;
        node->addGeometry(&s, true);
    }
    unit.setColliderNode(node);
    unit.move();
    // Five geometries, group of three: the last two go.
    ASSERT_EQ(node->getGeometryNum(), 3u);
    cGeometryJointGroup& group = unit.getGeometryGroup();
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(radiusOf(node->getShape(i)), 3.f) << i;
        // The node keeps its own copy of the placed shape.
        EXPECT_NE(node->getShape(i), group.getAttachGeometry(i));
        EXPECT_EQ(node->getUserPtr(i), group.getGeometry(i)) << i;
    }
    EXPECT_EQ(node->mpUserDataPtr, &group);

    // Mode 2: the free objects; mode 1: nothing is touched.
    unit.mUserPtrUseMode = 2;
    unit.move();
    EXPECT_EQ(node->getUserPtr(0), group.getFreeObject(0));
    EXPECT_EQ(node->mpUserDataPtr, group.mpFreeObject);
    unit.mUserPtrUseMode = 1;
    node->setUserData(nullptr);
    unit.move();
    EXPECT_EQ(node->mpUserDataPtr, nullptr);
    EXPECT_EQ(node->getUserPtr(0), group.getFreeObject(0));
    unit.setResource(nullptr);
    resource->release();
}

} // namespace
