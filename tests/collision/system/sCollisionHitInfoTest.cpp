#include "collision/scroll/uScrollCollisionGeometry.h"
#include "runtime/cUnit.h"
#include "tests/collision/dynamic/DscTestKit.h"

#include <cmath>
#include <cstring>
#include "tests/collision/system/CollisionTestKit.h"

using namespace collisiontest;

namespace {

class sCollisionHitInfoTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mMesh = makeMesh(2);
        // Group 1's first face has its stored normal along +X so a rotation shows.
        faceOf(mMesh, 1, 0).mNormal[0] = 1.f, faceOf(mMesh, 1, 0).mNormal[1] = 0.f;
        mIndex = mCollision->registerSbc(mMesh.get());
        ASSERT_NE(mIndex, sCollision::NONE);
        const ZtMatrix at = translation(10.f, 0.f, 0.f);
        ASSERT_TRUE(mCollision->setSbcMatrixNow(mIndex, &at.m[0][0], 1));

        // A skinned mesh on one identity bone: triangle 1 has vertices 0, 1,
        // 2 and attribute record 1; triangle 2 the tiny vertices 0, 3, 4.
        dsctest::Mesh m;
        const f32 pos[5][3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1e-5f, 0, 0}, {0, 1e-5f, 0}};
        for (const auto& p : pos) {
            dsctest::Mesh::Vertex v;
            v.pos[0] = p[0], v.pos[1] = p[1], v.pos[2] = p[2];
            m.vertices.push_back(v);
        }
        m.triangles = {{0, 0, 0, 0}, {0, 1, 2, 1}, {0, 3, 4, 0}};
        m.attributes = {{}, {0x44, 0, 0x55, 0, 0, 0, 0, 0}};
        m.bones.push_back(ZtMatrix::identity());
        m.jointToBone[10] = 0;
        m.parts.push_back({0, {0, 1, 2}});
        ASSERT_TRUE(dsctest::load(mData, m.write()));
        dsctest::installAccess();
        mModel.addJoint(10, ZtMatrix::identity());
        mUnit.setOwner(&mModel, &mData);
        mUnit.refresh();
    }

    MeshRef mMesh;
    u32 mIndex = 0;
    rDynamicSbc mData;
    dsctest::TestModel mModel;
    uDynamicSbc mUnit;
};

TEST_F(sCollisionHitInfoTest, FreshAndResetRecordsCarryTheMarkers) {
    const ZtMatrix identity = ZtMatrix::identity();
    sCollision::TriangleInfo info;
    EXPECT_EQ(info.mSbcNo, sCollision::NONE);
    EXPECT_EQ(info.mpScr, nullptr);
    EXPECT_EQ(info.mbOwner, 0u);
    EXPECT_EQ(info.mbTransform, 0u);
    for (const ZtMatrix* m : info.mpMatrix) ASSERT_TRUE(std::memcmp(m, &identity, sizeof(identity)) == 0);
    info.setSbc(mIndex, 1, 2);
    EXPECT_EQ(info.mpMatrix[0], mCollision->getSbc(mIndex)->mMoveMatrix.getMatrix(1));
    EXPECT_EQ(info.mpMatrix[1], mCollision->getSbc(mIndex)->mMoveMatrix.getInverse(1));
    EXPECT_EQ(info.mpMatrix[2], mCollision->getSbc(mIndex)->mMoveMatrix.getMatrix(2));
    EXPECT_EQ(info.mbTransform, 1u);
    info.mFaceNo = 77;
    info.reset();
    EXPECT_EQ(info.mSbcNo, sCollision::NONE);
    EXPECT_EQ(info.mbTransform, 0u);
    EXPECT_EQ(info.mFaceNo, 77u) << "reset leaves the face number";
    for (const char* name : {"sCollision::SbcInfoBase", "sCollision::SbcInfo", "sCollision::TriangleInfo",
                             "sCollision::SbcLockInfo"}) {
        EXPECT_NE(ZtDTI::findByName(name), nullptr) << name;
    }
}

TEST_F(sCollisionHitInfoTest, StaticFaceIsRebuiltInWorldSpace) {
    sCollision::SbcInfo info;
    info.setSbcPart(mIndex, 1, 0, 2);
    ASSERT_NE(info.mpPart, nullptr);
    info.setLeaf(0);
    ASSERT_TRUE(info.setFace(0));
    EXPECT_FALSE(info.setFace(2));
    ZtVector4 t[3];
    info.getTriangle(t);
    EXPECT_EQ(t[0], ZtVector4(10.f, 1.f, 0.f, 0.f));
    EXPECT_EQ(t[2], ZtVector4(11.f, 1.f, 1.f, 0.f));
    ZtVector4 a, b, c;
    info.getLocalTriangle(&a, &b, &c);
    EXPECT_EQ(a, ZtVector4(0.f, 1.f, 0.f, 0.f));
    EXPECT_EQ(info.getHitAttribute(), 2u);
    const u32 explicitWord = 0x400;
    info.mpExplicitAttribute = &explicitWord;
    EXPECT_EQ(info.getHitAttribute(), 2u) << "the pointer alone does not count";
    info.mbExplicitAttribute = 1;
    EXPECT_EQ(info.getHitAttribute(), 0x400u);
    info.mbExplicitAttribute = 0;

    // Turn the instance 90° about +Y: the stored +X normal turns to -Z.
    const f32 pos[3] = {0.f, 0.f, 0.f}, quat[4] = {0.f, 0.70710678f, 0.f, 0.70710678f};
    ASSERT_TRUE(mCollision->reserveSbcMoveQuat(mIndex, pos, quat, 0));
    mCollision->move();
    ZtVector4 n;
    info.getNormal(&n);
    EXPECT_NEAR(n.x, 0.f, 1e-6f);
    EXPECT_NEAR(n.z, -1.f, 1e-6f);
    info.mbTransform = 0;
    info.getNormal(&n);
    EXPECT_EQ(n, ZtVector4(1.f, 0.f, 0.f, 0.f)) << "untransformed: as stored";
}

TEST_F(sCollisionHitInfoTest, ExpandPrefersThePartsOwnTransform) {
    const ZtMatrix partAt = translation(0.f, 5.f, 0.f);
    ASSERT_TRUE(mCollision->moveSbcPartNow(mIndex, 1, &partAt.m[0][0], 0));
    sCollision::SbcInfoBase base;
    base.mSbcNo = base.mSbcNoSub = mIndex;
    base.mPartNo = 1;
    base.mLeafNo = 0;
    base.mFaceNo = 1;
    sCollision::SbcInfo out;
    base.expand(&out);
    const sCollision::Parts* part = mCollision->getSbc(mIndex)->getPart(1);
    EXPECT_EQ(out.mpTriangle, &mMesh->mpTriangles[mMesh->mpGroups[1].mFirstTriangle]);
    EXPECT_EQ(out.mpFace, &faceOf(mMesh, 1, 1));
    EXPECT_EQ(out.mpAttribute, &mMesh->mpAttributes[1]);
    EXPECT_EQ(out.mpMatrix[0], part->mMoveMatrix.getMatrix(0));
    EXPECT_EQ(out.mpMatrix[2], part->mMoveMatrix.getMatrix(2));
    ZtVector4 a, b, c;
    out.getWorldTriangle(&a, &b, &c);
    EXPECT_EQ(c, ZtVector4(1.f, 6.f, 0.f, 0.f)) << "second face a-c-d at the part's placement";
    base.mPartNo = 0;
    base.expand(&out);
    EXPECT_EQ(out.mpMatrix[0], mCollision->getSbc(mIndex)->mMoveMatrix.getMatrix(0)) << "part 0 has no own matrix";

    sCollision::SbcInfoBase none;
    none.mSbcNo = 99;
    none.mpScr = reinterpret_cast<uScrollCollisionGeometry*>(0x10);
    sCollision::SbcInfo untouched;
    untouched.mFaceNo = 3;
    none.expand(&untouched);
    EXPECT_EQ(untouched.mpScr, none.mpScr);
    EXPECT_EQ(untouched.mFaceNo, 3u) << "beyond the table only the scroll object is copied";
}

TEST_F(sCollisionHitInfoTest, SkinnedFaceOrderNormalAndAttributes) {
    sCollision::SbcInfo info;
    info.setNode(&mUnit, 0, 0, 1);
    EXPECT_EQ(info.mbTransform, 1u);
    ZtVector4 t[3];
    info.getTriangle(t);
    // Vertex numbers 0, 1, 2 come out first, third, second, w 0.
    EXPECT_EQ(t[0], ZtVector4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(t[1], ZtVector4(0.f, 0.f, 1.f, 0.f));
    EXPECT_EQ(t[2], ZtVector4(1.f, 0.f, 0.f, 0.f));
    ZtVector4 n;
    info.getNormal(&n);
    EXPECT_EQ(n, ZtVector4(0.f, 1.f, 0.f, 0.f)) << "(b - a) x (c - a) in that order";
    EXPECT_EQ(info.getNodeAttribute(), 0x44u) << "triangle mFaceNo = 1";
    EXPECT_EQ(info.getNodeAttributeWord(1), 0x55u);
    EXPECT_EQ(info.getHitAttribute(), 0x44u);

    // Triangle 40 does not exist: nothing is written.
    sCollision::SbcInfo missing;
    missing.setNode(&mUnit, 0, 0, 40);
    ZtVector4 keep[3] = {{9.f, 9.f, 9.f, 9.f}, {}, {}};
    missing.getTriangle(keep);
    EXPECT_EQ(keep[0], ZtVector4(9.f, 9.f, 9.f, 9.f));

    // A dead unit: nothing written, attribute 0x3FFFFFFF.
    mUnit.setBeFlag(3);
    EXPECT_FALSE(info.isOwnerAlive());
    info.getTriangle(keep);
    EXPECT_EQ(keep[0], ZtVector4(9.f, 9.f, 9.f, 9.f));
    EXPECT_EQ(info.getHitAttribute(), 0x3FFFFFFFu);
    info.getNormal(&n);
    EXPECT_EQ(n, ZtVector4());
}

TEST_F(sCollisionHitInfoTest, DegenerateSkinnedFaceKeepsTheUnnormalisedCross) {
    sCollision::SbcInfo info;
    info.setNode(&mUnit, 0, 0, 2); // vertices 0, 3, 4: two edges of 1e-5
    ZtVector4 n;
    info.getNodeNormal(&n);
    // a = v0, b = v4, c = v3: (b - a) x (c - a) = (0,1e-5,0) x (1e-5,0,0).
    EXPECT_FLOAT_EQ(n.z, -1e-10f);
    EXPECT_FALSE(std::isnan(n.x));
}

TEST_F(sCollisionHitInfoTest, ScrollElementAttributesAndPlacement) {
    uScrollCollisionGeometry unit;
    unit.setGeometryCount(2);
    const u32 words[8] = {0x8, 1, 2, 0x9, 4, 5, 6, 7};
    uScrollCollisionGeometry::setAttributes(unit.getGeometryInfo(1), words);
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(3, ZtVector4(1, 2, 3, 1));
    unit.setReserveMatrix(m, true);
    unit.applyReserveMatrix();
    sCollision::SbcInfo info;
    info.setScr(&unit, 0, 2);
    EXPECT_EQ(info.mbTransform, 1u);
    EXPECT_EQ(*info.mpMatrix[0], m);
    info.setScrFace(1);
    EXPECT_EQ(info.getScrAttribute(), 0x8u);
    EXPECT_EQ(info.getScrAttributeWord(2), 0x9u);
    EXPECT_EQ(info.getScrAttributeWord(6), 0x7u);
    EXPECT_EQ(info.getScrAttributeWord(7), 0u);
    EXPECT_EQ(info.getHitAttribute(), 0x8u);
    info.setScrFace(2);
    EXPECT_EQ(info.getScrAttribute(), 0u);
    sCollision::SbcInfo nothing;
    EXPECT_EQ(nothing.getHitAttribute(), 0x3FFFFFFFu);
}

TEST_F(sCollisionHitInfoTest, RecordsOutsideTheMeshStayEmpty) {
    EXPECT_EQ(mCollision->registerSbc(static_cast<rCollision*>(nullptr)), sCollision::NONE);
    sCollision::SbcInfo info;
    info.setSbcPart(mIndex, 2, 0, 2); // a two-group mesh
    EXPECT_EQ(info.mpPart, nullptr);
    info.setSbcPart(mIndex, 1, 0, 2);
    info.setLeaf(1); // one record per group
    EXPECT_EQ(info.mpTriangle, nullptr);
    EXPECT_FALSE(info.setFace(0));
    info.setSbcPart(9, 0, 0, 2);
    EXPECT_EQ(info.mpMesh, nullptr);
}

// ---- Contact decisions ----

TEST_F(sCollisionHitInfoTest, ContactsPreferFloor) {
    sCollision::Param param;
    sCollision::DynamicSbcContact info;
    info.mpParam = &param;
    info.mTime = 0.5f;
    // The recorded contact: part 1 face 0 (stored normal +X: a wall).
    info.mHit.setSbcPart(mIndex, 1, 0, 2);
    info.mHit.mbTransform = 0;
    info.mHit.setLeaf(0);
    ASSERT_TRUE(info.mHit.setFace(0));
    sCollision::SbcInfo face; // attribute 0x3FFFFFFF
    const f32 floorA[3] = {0.f, -1.f, 0.f}; // ny = -a.y = 1: floor
    const f32 wallA[3] = {-1.f, 0.f, 0.f};
    const f32 n[3] = {1.f, 0.f, 0.f};

    EXPECT_EQ(mCollision->compareFloorContacts(0.5f, floorA, &face, &info, n, 0.f, 0.f), 2u);
    EXPECT_EQ(mCollision->compareFloorContacts(0.5f, wallA, &face, &info, n, 0.f, 0.f), 0u);
    EXPECT_EQ(mCollision->compareFloorContacts(0.5f, floorA, &face, &info, n, 0.f, 0.002f), 0u);
    faceOf(mMesh, 1, 0).mNormal[0] = 0.f, faceOf(mMesh, 1, 0).mNormal[1] = 1.f; // recorded now floor
    EXPECT_EQ(mCollision->compareFloorContacts(0.5f, wallA, &face, &info, n, 0.f, 0.f), 1u);
    mCollision->mForceFloorAttr = 0x2; // forced floor 0x81 is not "1"
    EXPECT_EQ(mCollision->compareFloorContacts(0.5f, wallA, &face, &info, n, 0.f, 0.f), 0u);
    mCollision->mForceFloorAttr = 0;

    EXPECT_FALSE(mCollision->acceptContact(0.f, floorA, &face, &info, n, 1.f)) << "t = 0";
    EXPECT_FALSE(mCollision->acceptContact(0.5f, wallA, &face, &info, n, 1.f)) << "recorded floor wins";
    EXPECT_TRUE(mCollision->acceptContact(0.4f, floorA, &face, &info, n, 1.f));
    EXPECT_FALSE(mCollision->acceptContact(0.50005f, wallA, &face, &info, n, 1.f));
    faceOf(mMesh, 1, 0).mNormal[0] = 1.f, faceOf(mMesh, 1, 0).mNormal[1] = 0.f; // back to wall
    EXPECT_TRUE(mCollision->acceptContact(0.50005f, floorA, &face, &info, n, 1.f)) << "new floor later";
    EXPECT_FALSE(mCollision->acceptContact(0.50005f, wallA, &face, &info, n, 1.f)) << "opposite not allowed";
    info.mbAcceptOpposite = 1;
    EXPECT_TRUE(mCollision->acceptContact(0.50005f, wallA, &face, &info, n, 1.f)) << "a = -n within tolerance";
    EXPECT_FALSE(mCollision->acceptContact(0.50005f, wallA, &face, &info, n, 0.5f)) << "beyond tolerance";
    info.mTime2 = 1.f;
    EXPECT_FALSE(mCollision->acceptContact(0.4f, floorA, &face, &info, n, 1.f)) << "second time set";
}

} // namespace
