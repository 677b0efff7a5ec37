#include "runtime/uFreeCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatPad.h"
#include "runtime/cUnitJoint.h"
#include "runtime/sPad.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A unit with one world matrix that the joint lookup hands out.
class uFreeCameraAnchor : public cUnit {
    ZT_OBJECT(uFreeCameraAnchor)

public:
    ZtMatrix mWorld = ZtMatrix::identity();
    s32 mAskedJoint = -100;
};

} // namespace

ZT_DEFINE_CLASS(uFreeCameraAnchor, cUnit, 0, 0);

namespace {

const ZtMatrix* anchorJoint(cUnit* unit, s32 jointNo) {
    auto* anchor = static_cast<uFreeCameraAnchor*>(unit);
    anchor->mAskedJoint = jointNo;
    return &anchor->mWorld;
}

ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

void expectVec3(const ZtVector3& a, const ZtVector3& b, f32 tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_EQ(a.w, 0.f);
}

// Rotation of v about a unit axis by `degrees` (right-handed).
ZtVector3 turn(const ZtVector3& v, const ZtVector3& axis, f32 degrees) {
    const f32 a = degrees * 3.14159265f / 180.f;
    return v * std::cos(a) + axis.cross(v) * std::sin(a) + axis * (axis.dot(v) * (1.f - std::cos(a)));
}

class uFreeCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::padhost::reset();
        mPads = static_cast<sPad*>(sPad::DTI.newInstance());
        ASSERT_NE(mPads, nullptr);
        mCamera = static_cast<uFreeCamera*>(uFreeCamera::DTI.newInstance());
        ASSERT_NE(mCamera, nullptr);
        mCamera->mCameraPos = ZtVector3(0.f, 0.f, 0.f);
        mCamera->mTargetPos = ZtVector3(0.f, 0.f, -100.f);
        mCamera->mCameraUp = ZtVector3(0.f, 1.f, 0.f);
        mCamera->mControlPad = 2;
    }
    void TearDown() override {
        delete mCamera;
        delete mPads;
        cUnitJoint::sGetter = nullptr;
        plat::padhost::reset();
    }
    // Pad 2 with these buttons and axes for the next move.
    void hold(u32 on, s32 lx = 0, s32 ly = 0, s32 rx = 0, s32 ry = 0) {
        sPad::Pad& pad = *mPads->getPad(2);
        pad.On = on;
        pad.Lx = lx;
        pad.Ly = ly;
        pad.Rx = rx;
        pad.Ry = ry;
    }

    sPad* mPads = nullptr;
    uFreeCamera* mCamera = nullptr;
};

} // namespace

TEST_F(uFreeCameraTest, DefaultsAndProperties) {
    uFreeCamera* fresh = static_cast<uFreeCamera*>(uFreeCamera::DTI.newInstance());
    EXPECT_EQ(fresh->mControlPad, -1);
    EXPECT_EQ(fresh->mParentNo, -1);
    EXPECT_EQ(fresh->mTargetNo, -1);
    EXPECT_EQ(fresh->mControlSpeed, ZtVector3(1.f, 1.f, 1.f));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(fresh) % 16, 0u);

    ZtPropertyList list, cameraList;
    fresh->registerProperties(&list);
    fresh->uCamera::registerProperties(&cameraList);
    const char* names[] = {"mpParent", "mParentNo", "mpTarget", "mTargetNo", "mControlPad", "mControlSpeed"};
    const u32 types[] = {ZtProperty::TYPE_CLASSREF, ZtProperty::TYPE_S32, ZtProperty::TYPE_CLASSREF,
                         ZtProperty::TYPE_S32,      ZtProperty::TYPE_S32, ZtProperty::TYPE_VECTOR3};
    const u32 base = cameraList.getCount();
    ASSERT_EQ(list.getCount(), base + 6);
    for (u32 i = 0; i < 6; ++i) {
        EXPECT_STREQ(list.getAt(base + i)->name, names[i]);
        EXPECT_EQ(list.getAt(base + i)->getType(), types[i]);
    }
    list.clear();
    cameraList.clear();
    delete fresh;
}

TEST_F(uFreeCameraTest, StickStepsTruncateTowardZero) {
    const struct {
        s32 axis;
        s32 step;
    } cases[] = {{0, 0},     {8190, 0},  {8191, 1},   {16381, 1},   {16383, 2},  {32767, 4},
                 {-8190, 0}, {-8191, -1}, {-16383, -2}, {-32767, -4}, {-32768, -4}};
    for (const auto& c : cases) EXPECT_EQ(uFreeCamera::getStickStep(c.axis), c.step) << c.axis;
}

TEST_F(uFreeCameraTest, LeftStickMovesInTheCameraPlaneAndShouldersSpeedUp) {
    const struct {
        const char* name;
        u32 on;
        s32 lx, ly;
        ZtVector3 delta;
    } cases[] = {
        {"right", 0, 16383, 0, {4.f, 0.f, 0.f}},
        {"up", 0, 0, 8191, {0.f, 2.f, 0.f}},
        {"down-left", 0, -8191, -32767, {-2.f, -8.f, 0.f}},
        {"below one step", 0, 8190, -8190, {0.f, 0.f, 0.f}},
        {"RB", 0x0200, 8191, 0, {8.f, 0.f, 0.f}},
        {"LB", 0x0100, 8191, 0, {8.f, 0.f, 0.f}},
        {"RB and LB", 0x0300, 8191, 0, {32.f, 0.f, 0.f}},
        // Right stick pushed: the left stick flies along the viewing axis.
        {"forward", 0x0004, 8191, 8191, {0.f, 0.f, -10.f}},
        {"backward, boosted", 0x0304, 0, -16383, {0.f, 0.f, 320.f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mCamera->mCameraPos = ZtVector3(0.f, 0.f, 0.f);
        mCamera->mTargetPos = ZtVector3(0.f, 0.f, -100.f);
        hold(c.on, c.lx, c.ly);
        mCamera->move();
        expectVec3(mCamera->mCameraPos, c.delta);
        expectVec3(mCamera->mTargetPos, c.delta + ZtVector3(0.f, 0.f, -100.f));
        expectVec3(mCamera->mCameraUp, {0.f, 1.f, 0.f});
    }
}

TEST_F(uFreeCameraTest, MotionFollowsTheCameraAxesSpeedAndTimeStep) {
    // Looking down +x with y up: right is +z, back is -x.
    mCamera->mTargetPos = ZtVector3(100.f, 0.f, 0.f);
    mCamera->mControlSpeed = ZtVector3(3.f, 1.f, 0.5f);
    mCamera->mDeltaTime = 0.5f;
    hold(0, 8191, 0);
    mCamera->move();
    expectVec3(mCamera->mCameraPos, {0.f, 0.f, 3.f});
    hold(0x0004, 0, 8191);
    mCamera->move();
    expectVec3(mCamera->mCameraPos, {2.5f, 0.f, 3.f});
}

TEST_F(uFreeCameraTest, RightStickTurnsPitchThenYaw) {
    // Yaw: stick right turns right (towards +x when looking down -z).
    hold(0, 0, 0, 32767, 0);
    mCamera->move();
    const f32 yaw = -4.f / 3.f;
    expectVec3(mCamera->mTargetPos, turn({0.f, 0.f, -100.f}, {0.f, 1.f, 0.f}, yaw));
    EXPECT_GT(mCamera->mTargetPos.x, 0.f);
    expectVec3(mCamera->mCameraPos, {0.f, 0.f, 0.f});

    // Pitch: stick up looks up; the up vector turns with it.
    mCamera->mTargetPos = ZtVector3(0.f, 0.f, -100.f);
    hold(0, 0, 0, 0, 3 * 8191);
    mCamera->move();
    expectVec3(mCamera->mTargetPos, turn({0.f, 0.f, -100.f}, {1.f, 0.f, 0.f}, 1.f));
    EXPECT_GT(mCamera->mTargetPos.y, 0.f);
    expectVec3(mCamera->mCameraUp, turn({0.f, 1.f, 0.f}, {1.f, 0.f, 0.f}, 1.f));

    // Both, with the shoulders held (turning speed unaffected) and a half
    // time step: pitch about the side axis first, then yaw about world y.
    mCamera->mTargetPos = ZtVector3(0.f, 0.f, -100.f);
    mCamera->mCameraUp = ZtVector3(0.f, 1.f, 0.f);
    mCamera->mDeltaTime = 0.5f;
    hold(0x0300, 0, 0, -16383, -32767);
    mCamera->move();
    const ZtVector3 pitched = turn({0.f, 0.f, -100.f}, {1.f, 0.f, 0.f}, -4.f / 3.f * 0.5f);
    expectVec3(mCamera->mTargetPos, turn(pitched, {0.f, 1.f, 0.f}, 2.f / 3.f * 0.5f));
    const ZtVector3 up = turn({0.f, 1.f, 0.f}, {1.f, 0.f, 0.f}, -4.f / 3.f * 0.5f);
    expectVec3(mCamera->mCameraUp, turn(up, {0.f, 1.f, 0.f}, 2.f / 3.f * 0.5f));
}

TEST_F(uFreeCameraTest, NoPadControlFreezesTheCamera) {
    hold(0x0300, 32767, 32767, 32767, 32767);
    for (s32 padNo : {-1, 16, 40}) {
        SCOPED_TRACE(padNo);
        mCamera->mControlPad = padNo;
        mCamera->move();
        expectVec3(mCamera->mCameraPos, {0.f, 0.f, 0.f});
        expectVec3(mCamera->mTargetPos, {0.f, 0.f, -100.f});
    }
    // Without a pad system.
    mCamera->mControlPad = 2;
    delete mPads;
    mPads = nullptr;
    mCamera->move();
    expectVec3(mCamera->mTargetPos, {0.f, 0.f, -100.f});
}

TEST_F(uFreeCameraTest, ParentAndTargetUnitsPlaceEyeAndTarget) {
    cUnitJoint::sGetter = &anchorJoint;
    uFreeCameraAnchor parent, target;
    parent.mWorld = translation(100.f, 0.f, 0.f);
    target.mWorld = translation(0.f, 50.f, 0.f);
    ZtMatrix view, expected;
    ZtVector3 look;

    // Parent only: eye and target both in the parent's joint space.
    mCamera->mpParent = &parent;
    mCamera->mParentNo = 4;
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({100.f, 0.f, 0.f}, {100.f, 0.f, -100.f}, {0.f, 1.f, 0.f});
    EXPECT_EQ(view, expected);
    EXPECT_EQ(parent.mAskedJoint, 4);
    expectVec3(*mCamera->getLookPos(&look), {100.f, 0.f, -100.f});

    // With a target unit the target is in its space instead.
    mCamera->mpTarget = &target;
    mCamera->mTargetNo = 7;
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({100.f, 0.f, 0.f}, {0.f, 50.f, -100.f}, {0.f, 1.f, 0.f});
    EXPECT_EQ(view, expected);
    EXPECT_EQ(target.mAskedJoint, 7);
    expectVec3(*mCamera->getLookPos(&look), {0.f, 50.f, -100.f});

    // Attached ends stay in their joint space when the world is shifted.
    mCamera->shiftWorld(ZtVector3(1.f, 2.f, 3.f), 0);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(0.f, 0.f, 0.f));
    EXPECT_EQ(mCamera->mTargetPos, ZtVector3(0.f, 0.f, -100.f));
    mCamera->mpParent = nullptr;
    mCamera->shiftWorld(ZtVector3(1.f, 2.f, 3.f), 0);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(mCamera->mTargetPos, ZtVector3(0.f, 0.f, -100.f));

    // Links to units that are going away are dropped by the next move.
    mCamera->mpParent = &parent;
    mCamera->mControlPad = -1;
    parent.setBeFlag(cUnit::STATE_ACTIVE);
    target.setBeFlag(cUnit::STATE_DELETING);
    mCamera->move();
    EXPECT_EQ(mCamera->mpParent, &parent);
    EXPECT_EQ(mCamera->mpTarget, nullptr);
    parent.setBeFlag(cUnit::STATE_NONE);
    mCamera->move();
    EXPECT_EQ(mCamera->mpParent, nullptr);
    expectVec3(*mCamera->getLookPos(&look), {0.f, 0.f, -100.f});
}

TEST_F(uFreeCameraTest, ProjectionIsThePlainPerspective) {
    mCamera->mFov = 60.f;
    mCamera->mAspect = 1.5f;
    ZtMatrix proj, expected;
    mCamera->getProjMatrix(&proj);
    expected.perspectiveFovRH(mCamera->mNearPlane, mCamera->mFarPlane, 60.f * uCamera::DEG_TO_RAD, 1.5f);
    EXPECT_EQ(proj, expected);
}
