// The model layer's ground query answered by the real collision system.
#include "model/uModel.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cmath>

using namespace collisiontest;

namespace {

class sCollisionGroundQueryTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        ASSERT_NE(mCollision->registerSbc(mWorld.get()), sCollision::NONE);
    }
    // Joint at `at`, set onto the ground from `from`.
    bool place(const ZtVector3& from, const ZtVector3& at) {
        mJoint.mWmat = ZtMatrix::identity();
        mJoint.mWmat.setRow(3, {at.x, at.y, at.z, 1.f});
        return mModel.adjustFootJoint(&mJoint, &from);
    }
    MeshRef mWorld;
    uModel mModel;
    uModel::Joint mJoint;
};

TEST_F(sCollisionGroundQueryTest, JointsLandOnTheRegisteredMesh) {
    ASSERT_NE(uModel::spGroundQuery, nullptr) << "the collision system registers its line query at start-up";
    const f32 r = std::sqrt(0.5f);
    const struct {
        const char* name;
        ZtVector3 from, at;
        f32 heel;
        bool hit;
        ZtVector4 pos, up;
    } cases[] = {
        {"floor, heel 0", {0.f, 3.f, 0.f}, {0.f, -0.5f, 0.f}, 0.f, true, {0.f, 0.f, 0.f, 1.f}, {0.f, 1.f, 0.f, 0.f}},
        {"floor, heel 0.25", {0.f, 3.f, 0.f}, {0.f, 0.1f, 0.f}, 0.25f, true, {0.f, 0.25f, 0.f, 1.f}, {0.f, 1.f, 0.f, 0.f}},
        {"raised step", {1.5f, 3.f, 0.f}, {1.5f, 0.3f, 0.f}, 0.f, true, {1.5f, 0.5f, 0.f, 1.f}, {0.f, 1.f, 0.f, 0.f}},
        {"slope tilts the axes", {-3.f, 5.f, 0.f}, {-3.f, 0.5f, 0.f}, 0.25f, true, {-3.f, 1.25f, 0.f, 1.f}, {-r, r, 0.f, 0.f}},
        {"joint above the ground, out of reach", {0.f, 3.f, 0.f}, {0.f, 1.f, 0.f}, 0.5f, false, {}, {}},
        {"off the world", {30.f, 3.f, 0.f}, {30.f, -1.f, 0.f}, 0.f, false, {}, {}},
    };
    for (const auto& c : cases) {
        mModel.mHeelHeight = c.heel;
        mJoint.mAttr = 0;
        EXPECT_EQ(place(c.from, c.at), c.hit) << c.name;
        if (!c.hit) {
            EXPECT_EQ(mJoint.mAttr, 0) << c.name;
            EXPECT_FLOAT_EQ(mJoint.mWmat.m[3][1], c.at.y) << c.name;
            continue;
        }
        EXPECT_EQ(mJoint.mAttr, 0x06) << c.name;
        for (u32 k = 0; k < 4; ++k) {
            EXPECT_NEAR(mJoint.mWmat.m[3][k], (&c.pos.x)[k], 1e-4f) << c.name << " " << k;
            EXPECT_NEAR(mJoint.mWmat.m[1][k], (&c.up.x)[k], 1e-4f) << c.name << " " << k;
        }
    }
}

} // namespace
