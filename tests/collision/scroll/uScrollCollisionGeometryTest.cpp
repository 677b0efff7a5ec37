#include "collision/scroll/uScrollCollisionGeometry.h"

#include "collision/broadphase/cSbcObject.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Unit = uScrollCollisionGeometry;

// An owner class with a readable pose, and one of another class.
class TestCoord : public cUnit {
    ZT_OBJECT(TestCoord)
public:
    ZtVector3 pos;
    ZtVector4 rot{0, 0, 0, 1};
};
// Laid out like TestCoord, so that reading it as one would find a pose.
class NotCoord : public cUnit {
    ZT_OBJECT(NotCoord)
public:
    ZtVector3 pos{7, 7, 7};
    ZtVector4 rot{0, 0, 0, 1};
};

} // namespace

ZtDTIT<TestCoord> TestCoord::DTI("TestCoord", &cUnit::DTI, sizeof(TestCoord), 0, 0, 0);
ZtDTIT<NotCoord> NotCoord::DTI("NotCoord", &cUnit::DTI, sizeof(NotCoord), 0, 0, 0);

namespace {

bool readPose(ZtObject* owner, ZtVector3* pos, ZtVector4* rot) {
    auto* c = static_cast<TestCoord*>(owner);
    *pos = c->pos;
    *rot = c->rot;
    return true;
}

struct PoseAccess {
    PoseAccess() { Unit::setOwnerPoseAccess(&TestCoord::DTI, &readPose); }
    ~PoseAccess() { Unit::setOwnerPoseAccess(nullptr, nullptr); }
};

ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(3, ZtVector4(x, y, z, 1));
    return m;
}

TEST(uScrollCollisionGeometry, NewUnitAndElementShapes) {
    Unit unit;
    ASSERT_EQ(unit.getGeometryCount(), 1u);
    EXPECT_TRUE(unit.isGeometryActive(0));
    const auto* sphere = static_cast<const ZtGeomSphere*>(unit.getGeometryConst(0));
    ASSERT_EQ(sphere->mType, u32(ZtGeometry::TYPE_SPHERE));
    EXPECT_EQ(sphere->mSphere.r, 100.f);
    EXPECT_EQ(unit.getGeometryAttributes(0)[0], 0x3FFFFFFFu);
    EXPECT_FALSE(unit.getDraw());

    Unit::cGeometryInfo* e = unit.getGeometryInfo(0);
    e->setGeometryType(ZtGeometry::TYPE_CAPSULE);
    const auto* capsule = static_cast<const ZtGeomCapsule*>(unit.getGeometryConst(0));
    EXPECT_EQ(capsule->mCapsule.p0.y, -50.f);
    EXPECT_EQ(capsule->mCapsule.p1.y, 50.f);
    EXPECT_EQ(capsule->mCapsule.r, 100.f);

    unit.updateBounds();
    const ZtAABB before = unit.getBounds();
    e->setGeometryType(ZtGeometry::TYPE_CYLINDER);
    EXPECT_EQ(unit.getGeometry(0), nullptr);
    unit.updateBounds();
    EXPECT_EQ(unit.getBounds().maxpos.y, before.maxpos.y) << "the old box still counts";

    // Past the count: nothing, never a stray element.
    EXPECT_EQ(unit.getGeometryInfo(1), nullptr);
    EXPECT_EQ(unit.getGeometryInfoConst(5), nullptr);
    EXPECT_EQ(unit.getGeometryBox(1), nullptr);

    unit.setGeometryCount(0);
    EXPECT_EQ(unit.getGeometryCount(), 0u);
    unit.setGeometryCount(3);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(unit.getGeometryInfoConst(i)->mElementIndex, i);
        EXPECT_EQ(unit.getGeometryConst(i)->mType, u32(ZtGeometry::TYPE_SPHERE));
    }
}

TEST(uScrollCollisionGeometry, SetGeometryCopiesShapesAndAttributes) {
    Unit unit;
    ZtGeomAABB box;
    box.mAABB = ZtAABB{ZtVector3(-1, -2, -3), ZtVector3(1, 2, 3)};
    const u32 words[8] = {5, 6, 7, 8, 9, 10, 11, 12};
    unit.setGeometry(box, words, 0);
    unit.setGeometry(box, words, 4); // past the count: appended
    ASSERT_EQ(unit.getGeometryCount(), 2u);
    for (u32 i = 0; i < 2; ++i) {
        const auto* g = static_cast<const ZtGeomAABB*>(unit.getGeometryConst(i));
        ASSERT_EQ(g->mType, u32(ZtGeometry::TYPE_AABB));
        EXPECT_NE(g, &box);
        EXPECT_EQ(g->mAABB.maxpos.z, 3.f);
        EXPECT_EQ(unit.getGeometryAttributes(i)[7], 12u);
    }
}

TEST(uScrollCollisionGeometry, BoundsFollowThePlacementAndNeverGoInfinite) {
    Unit unit;
    unit.setReserveMatrix(translation(10, 0, 0), true);
    EXPECT_EQ(unit.applyReserveMatrix(), u32(nCollision::cScrCollisionMoveMatrix::STATUS_FIRST_STILL));
    unit.updateBounds();
    EXPECT_EQ(unit.getBounds().minpos.x, -90.f);
    EXPECT_EQ(unit.getBounds().maxpos.x, 110.f);

    unit.setGeometryActive(false, 0);
    unit.updateBounds();
    // No active shape: a point at the placement.
    for (f32 v : {unit.getBounds().minpos.x, unit.getBounds().maxpos.x}) EXPECT_EQ(v, 10.f);
    EXPECT_TRUE(std::isfinite(unit.getBounds().minpos.y));

    Unit unplaced;
    unplaced.setGeometryActive(false, 0);
    unplaced.updateBounds();
    EXPECT_EQ(unplaced.getBounds().maxpos.z, 0.f);
}

TEST(uScrollCollisionGeometry, MoveMatrixPropertyReservesOnlyRealPlacements) {
    Unit unit;
    ZtPropertyList list;
    unit.registerProperties(&list);
    ZtProperty* p = list.find("MoveMatrix");
    ASSERT_NE(p, nullptr);
    unit.mFlgStopSet = false;
    unit.setMoveMatrixProperty(ZtMatrix::identity());
    EXPECT_FALSE(unit.mFlgReserveMatrixSet);
    unit.setMoveMatrixProperty(translation(0, 1, 0));
    EXPECT_TRUE(unit.mFlgReserveMatrixSet);
    EXPECT_FALSE(unit.mFlgReserveResetSet);
    EXPECT_TRUE(unit.mFlgUpdateOnce);
}

TEST(uScrollCollisionGeometry, KillWithTheFixBitDoesNothing) {
    nSbcRegistry::SbcObject registry;
    Unit fixed;
    fixed.setRegistry(&registry);
    fixed.setBeFlag(cUnit::STATE_ACTIVE);
    fixed.init();
    registry.update();
    fixed.setFix(true);
    fixed.kill();
    EXPECT_EQ(fixed.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    ASSERT_NE(fixed.getRegisterInfo(), nullptr);
    EXPECT_TRUE(fixed.getRegisterInfo()->isRegist());
    fixed.setFix(false);
    fixed.kill();
    EXPECT_EQ(fixed.getBeFlag(), u32(cUnit::STATE_KILL));
    EXPECT_EQ(fixed.getRegisterInfo(), nullptr);
    registry.update();
    EXPECT_EQ(registry.getRegistNum(), 0u);
}

TEST(uScrollCollisionGeometry, AutoSyncFollowsAnOwnerOfTheCoordinateClassOnly) {
    PoseAccess access;
    struct Case {
        ZtVector3 pos;
        bool rests; // at the origin with no rotation
    };
    for (const Case& c : {Case{ZtVector3(3, 4, 5), false}, Case{ZtVector3(), true}}) {
        TestCoord owner;
        owner.pos = c.pos;
        Unit unit;
        unit.setBeFlag(cUnit::STATE_ACTIVE);
        unit.setOwner(&owner);
        unit.setAutoSync(true);
        unit.mFlgOwnerSyncReady = true;
        // Moving once from the stored zero pose to a resting one.
        owner.pos = c.pos + ZtVector3(1, 0, 0);
        unit.update();
        EXPECT_TRUE(unit.isMatrixSet());
        EXPECT_EQ(unit.getScrMatrix().getCurrent()->m[3][0], c.pos.x + 1);
        owner.pos = c.pos;
        unit.update();
        EXPECT_EQ(unit.getScrMatrix().getCurrent()->m[3][1], c.pos.y);
        unit.update(); // unchanged now
        if (c.rests) {
            EXPECT_FALSE(unit.isMatrixSet()) << "placement removed at rest at the origin";
        } else {
            EXPECT_TRUE(unit.isMatrixSet());
            EXPECT_TRUE(unit.isMatrixStop());
        }
    }

    NotCoord other;
    Unit unit;
    unit.setBeFlag(cUnit::STATE_ACTIVE);
    unit.setOwner(&other);
    unit.setAutoSync(true);
    unit.mFlgOwnerSyncReady = true;
    unit.update();
    EXPECT_FALSE(unit.isMatrixSet()) << "an owner of another class is not read as a coordinate";
}

TEST(uScrollCollisionGeometry, OwnerBoundUnitsDieWithTheirOwner) {
    TestCoord owner;
    owner.setBeFlag(cUnit::STATE_ACTIVE);
    Unit unit;
    unit.setBeFlag(cUnit::STATE_ACTIVE);
    unit.mFlgEnableOwner = true;
    unit.mFlgKillWithOwner = true;
    unit.setOwner(&owner);
    unit.update();
    EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    owner.setBeFlag(cUnit::STATE_KILL);
    unit.update();
    EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_KILL));

    Unit orphan;
    orphan.setBeFlag(cUnit::STATE_ACTIVE);
    orphan.mFlgEnableOwner = true;
    orphan.update();
    EXPECT_EQ(orphan.getBeFlag(), u32(cUnit::STATE_KILL));
}

} // namespace

namespace {

TEST(uScrollCollisionGeometry, SetupFromAGeometryArrayTakesShapesBlocksAndFilter) {
    rGeometry2::cGeometryArray array;
    Unit unit;
    EXPECT_FALSE(unit.setupFromGeometry(&array));
    ZtGeomAABB box;
    box.mAABB = ZtAABB{ZtVector3(0, 0, 0), ZtVector3(1, 2, 3)};
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 1, 1}, 0.5f};
    array.addGeometry(&box, true);
    array.addGeometry(&sphere, true);
    auto* param = new nCollision::cScrGeometryParam();
    param->mAttributes[0] = 0x40;
    param->mAttributes[4] = 0x99;
    static_cast<rGeometry2::cGeometry*>(array.getGeometry(1))->mpAddonObject = param;
    auto* group = new nCollision::cScrGeometryGroupParam();
    group->mFilter.mScrType = 0x6;
    group->mFilter.setScrGroup(0x0C);
    array.mpAddonObject = group;
    unit.getFilter().setScrGroupIndex(9);

    ASSERT_TRUE(unit.setupFromGeometry(&array));
    ASSERT_EQ(unit.getGeometryCount(), 2u);
    EXPECT_EQ(unit.getGeometryConst(0)->mType, u32(ZtGeometry::TYPE_AABB));
    EXPECT_EQ(static_cast<const ZtGeomAABB*>(unit.getGeometryConst(0))->mAABB.maxpos.z, 3.f);
    EXPECT_EQ(unit.getGeometryAttributes(0)[0], 0x3FFFFFFFu);
    EXPECT_EQ(unit.getGeometryAttributes(1)[0], 0x40u);
    EXPECT_EQ(unit.getGeometryAttributes(1)[4], 0x99u);
    EXPECT_EQ(unit.getScrType(), 0x6u);
    EXPECT_EQ(unit.getFilter().mScrGroup, 4u);
    EXPECT_EQ(unit.getFilter().getScrGroupIndex(), 9u) << "the index byte keeps its value";
    EXPECT_TRUE(unit.mFlgUpdateOnce);
}

TEST(uScrollCollisionGeometry, ParameterObjectsPublishTheirStoredKeys) {
    nCollision::cScrGeometryParam param;
    ZtPropertyList list;
    param.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 5u);
    EXPECT_STREQ(list.getAt(0)->name, "??       ");
    EXPECT_EQ(list.getAt(0)->getU32(), 0x3FFFFFFFu);
    EXPECT_STREQ(list.getAt(4)->name, "?????3");
    nCollision::cScrGeometryGroupParam group;
    ZtPropertyList glist;
    group.registerProperties(&glist);
    glist.find("????")->setU32(0x0C);
    EXPECT_EQ(group.mFilter.mScrGroup, 4u);
    EXPECT_EQ(glist.find("??????????")->getU8(), 2u);
    EXPECT_EQ(glist.find("??")->getU32(), 0xFFFFFFFFu);
}

} // namespace
