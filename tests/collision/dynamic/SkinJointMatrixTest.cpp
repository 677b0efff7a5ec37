// Joint matrices of skinned collision meshes as the decal draw asks for
// them: the mesh is looked up by its place in the skinned-mesh list and the
// joint by its number in the owner model.

#include "collision/dynamic/uDynamicSbc.h"
#include "render/decal/uAdhesion.h"

#include "tests/collision/dynamic/DscTestKit.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace collisiontest;

namespace {

class SkinJointMatrixTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        dsctest::installAccess();
        ZtMatrix joint = ZtMatrix::identity();
        joint.setRow(3, ZtVector4(1.f, 2.f, 3.f, 1.f));
        mModel.addJoint(10, joint);
        joint.setRow(0, ZtVector4(0.f, 1.f, 0.f, 0.f));
        joint.setRow(1, ZtVector4(-1.f, 0.f, 0.f, 0.f));
        mModel.addJoint(11, joint);
        ASSERT_TRUE(dsctest::load(mData, dsctest::makeGrid(2, 2, 1).write()));
        mUnit = std::make_unique<uDynamicSbc>();
        mUnit->setBeFlag(cUnit::STATE_ACTIVE);
        mUnit->setMoveFlag(true);
        mUnit->setOwner(&mModel, &mData);
        mMain->setJobThreadNum(1);
        mCollision->move();
        ASSERT_EQ(mCollision->getSkinMeshList().getRegistNum(), 1u);
    }
    void TearDown() override {
        mUnit.reset();
        CollisionFixture::TearDown();
    }

    dsctest::TestModel mModel;
    rDynamicSbc mData;
    std::unique_ptr<uDynamicSbc> mUnit;
};

bool sameMatrix(const ZtMatrix& a, const ZtMatrix& b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c]) return false;
    return true;
}

TEST_F(SkinJointMatrixTest, JointsOfARegisteredMeshAndEveryRefusal) {
    for (u32 joint : {10u, 11u}) {
        ZtMatrix out;
        ASSERT_TRUE(mCollision->getSkinJointMatrix(0, joint, &out)) << joint;
        EXPECT_TRUE(sameMatrix(out, mModel.joints[mModel.table[joint]])) << joint;
    }
    struct Case {
        const char* name;
        u32 mesh, joint;
        bool out;
    };
    const Case cases[] = {
        {"no out matrix", 0, 10, false},
        {"no mesh", sCollision::NONE, 10, true},
        {"past the list", 1, 10, true},
        {"no such joint", 0, 12, true},
        {"number past the joint table", 0, 256 + 10, true},
    };
    for (const Case& c : cases) {
        ZtMatrix out = ZtMatrix::identity();
        out.m[0][0] = 42.f;
        EXPECT_FALSE(mCollision->getSkinJointMatrix(c.mesh, c.joint, c.out ? &out : nullptr)) << c.name;
        EXPECT_EQ(out.m[0][0], 42.f) << c.name << ": the out matrix is left alone";
    }
    // A model without a model resource.
    mModel.path = nullptr;
    ZtMatrix out;
    EXPECT_FALSE(mCollision->getSkinJointMatrix(0, 10, &out));
    mModel.path = "model\\test";
    EXPECT_TRUE(mCollision->getSkinJointMatrix(0, 10, &out));
    // An empty slot: the unregistered mesh is still listed until the next
    // update, but names no unit.
    mUnit->releaseRuntime();
    ASSERT_EQ(mCollision->getSkinMeshList().getRegistNum(), 1u);
    EXPECT_FALSE(mCollision->getSkinJointMatrix(0, 10, &out));
}

TEST_F(SkinJointMatrixTest, TheDecalJointHookLivesWithTheSystem) {
    ASSERT_NE(uAdhesion::sSkinJointMatrix, nullptr);
    ZtMatrix out;
    ASSERT_TRUE(uAdhesion::sSkinJointMatrix(0, 10, &out));
    EXPECT_EQ(out.m[3][0], 1.f);
    EXPECT_EQ(out.m[3][2], 3.f);
    EXPECT_FALSE(uAdhesion::sSkinJointMatrix(0, 12, &out));
    // Once the mesh has left the list its number names nothing.
    mUnit.reset();
    mCollision->move();
    EXPECT_FALSE(uAdhesion::sSkinJointMatrix(0, 10, &out));
    delete mCollision;
    mCollision = nullptr;
    EXPECT_EQ(uAdhesion::sSkinJointMatrix, nullptr);
    mCollision = new sCollision;
    EXPECT_NE(uAdhesion::sSkinJointMatrix, nullptr);
}

} // namespace
