#include "tests/collision/system/CollisionTestKit.h"

using namespace collisiontest;

namespace {

class sCollisionClassifyTest : public CollisionFixture {};

TEST_F(sCollisionClassifyTest, ModesByNormalHeight) {
    const struct {
        u32 mode;
        f32 ny;
        u32 code;
    } cases[] = {
        {0, 0.6f, 1},   {0, 0.4f, 2},   {1, 0.6f, 1},   {1, 0.4f, 1},   {2, 0.6f, 2},   {2, 0.4f, 2},
        {3, 0.6f, 4},   {3, 0.4f, 4},   {0, 0.17f, 4},  {0, 0.18f, 2},  {0, -0.17f, 4}, {0, -0.18f, 8},
        {0, 0.f, 4},    {0, 0.5f, 2},   {0, 1.f, 1},    {0, -1.f, 8},   {1, -0.5f, 8},  {2, 0.1f, 4},
        {3, -0.5f, 8},  {4, 1.f, 16},   {4, -1.f, 16},  {5, 0.6f, 1},   {5, 0.4f, 4},   {5, 0.1f, 4},
        {5, -0.5f, 8},  {6, 1.f, 2},    {7, -1.f, 2},   {0x10000, 0.4f, 2}, {0xFFFF0001, 0.4f, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mCollision->classifySurface(c.mode, c.ny), c.code) << "mode " << c.mode << " ny " << c.ny;
    }
}

TEST_F(sCollisionClassifyTest, ForceMasksWinInFloorSlopeWallOrder) {
    mCollision->mForceFloorAttr = 0x1;
    mCollision->mForceWallAttr = 0x3;
    const f32 up[3] = {0.f, 1.f, 0.f};
    const f32 down[3] = {0.f, -1.f, 0.f};
    const struct {
        u32 attribute;
        const f32* normal;
        u32 code;
    } cases[] = {
        {0x80000000, up, 0x102}, {0x80000000, down, 0x102}, {0x1, down, 0x81},
        {0x80000001, down, 0x81}, {0x2, up, 0x204},          {0x4, up, 1},
        {0x4, down, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mCollision->classifySurfaceByAttribute(0, c.normal, c.attribute), c.code) << std::hex << c.attribute;
    }
}

TEST_F(sCollisionClassifyTest, ClassesFollowTheAngles) {
    mCollision->setFloorAngle(30.f); // floor only above cos 30°
    EXPECT_EQ(mCollision->classifySurface(0, 0.8f), 2u);
    EXPECT_EQ(mCollision->classifySurface(0, 0.9f), 1u);
    mCollision->setCeilingAngle(-60.f);
    EXPECT_EQ(mCollision->classifySurface(0, -0.8f), 4u);
    EXPECT_EQ(mCollision->classifySurface(0, -0.9f), 8u);
}

} // namespace
