#include "runtime/uMotionCamera.h"

#include "CameraListTestData.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnitJoint.h"
#include "runtime/rCameraList.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace camtest;

namespace {

// A unit with one world matrix that the joint lookup hands out.
class uJointHolder : public cUnit {
    ZT_OBJECT(uJointHolder)

public:
    ZtMatrix mWorld = ZtMatrix::identity();
};

} // namespace

ZT_DEFINE_CLASS(uJointHolder, cUnit, 0, 0);

namespace {

const ZtMatrix* holderJoint(cUnit* unit, s32) { return &static_cast<uJointHolder*>(unit)->mWorld; }

void expectVec3(const ZtVector3& a, const ZtVector3& b, f32 tol = 1e-3f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

void expectMatrix(const ZtMatrix& a, const ZtMatrix& b, f32 tol = 1e-3f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "row " << r << " column " << c;
}

// A cut of `frames` frames: the eye runs along x by 10 per frame from
// `startX`, the target stays 100 in front (-z), no turn, fov 50.
CutSpec straightCut(u32 frames, f32 startX = 0.f, u32 fovType = 0) {
    CutSpec c;
    c.frameCount = frames;
    c.fovType = fovType;
    const f32 endX = startX + 10.f * f32(frames - 1);
    c.eye = vec3Keys({{startX, 5.f, 0.f, frames - 1}, {endX, 5.f, 0.f, 0}});
    c.target = vec3Keys({{startX, 5.f, -100.f, frames - 1}, {endX, 5.f, -100.f, 0}});
    c.rotation = constant({0.f, 0.f, 0.f, 1.f});
    c.fov = fovConstant(50.f);
    return c;
}

class uMotionCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera = static_cast<uMotionCamera*>(uMotionCamera::DTI.newInstance());
        ASSERT_NE(mCamera, nullptr);
        mCamera->setDisplay(true);
    }
    void TearDown() override {
        delete mCamera;
        cUnitJoint::sGetter = nullptr;
    }
    // Loads `b` and hands it to the camera (which keeps the only reference).
    rCameraList* use(LcmBuilder& b) {
        bool ok = false;
        rCameraList* list = loadList(b.bytes(), &ok);
        EXPECT_TRUE(ok);
        mCamera->setCameraList(list);
        EXPECT_EQ(list->getRefCount(), 2);
        list->release();
        return list;
    }

    uMotionCamera* mCamera = nullptr;
};

} // namespace

TEST_F(uMotionCameraTest, DefaultsAndProperties) {
    EXPECT_EQ(mCamera->mSpeed, 1.f);
    EXPECT_EQ(mCamera->mParentNo, -1);
    EXPECT_EQ(mCamera->mBoundCut, -1);
    EXPECT_EQ(mCamera->mpCameraList, nullptr);
    EXPECT_FALSE(uMotionCamera::DTI.isAbstract());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mCamera) % 16, 0u);

    ZtPropertyList list;
    mCamera->registerProperties(&list);
    ZtPropertyList cameraList;
    mCamera->uCamera::registerProperties(&cameraList);
    const char* names[] = {"mFovType",    "mpParent", "mParentNo", "mOffsetPos", "mTrackPos", "mTrackTarget",
                           "mTrackLink",  "mZoom",    "mRoll",     "mpCameraList", "mCut",    "mFrame",
                           "mSpeed",      "mRepeat",  "mCutRepeat", "mShowPath", "mShowLineOfSight"};
    const u32 base = cameraList.getCount();
    ASSERT_EQ(list.getCount(), base + 17);
    for (u32 i = 0; i < 17; ++i) EXPECT_STREQ(list.getAt(base + i)->name, names[i]);
    EXPECT_EQ(list.find("mpParent")->getType(), u32(ZtProperty::TYPE_CLASSREF));
    EXPECT_EQ(list.find("mFrame")->getType(), u32(ZtProperty::TYPE_F32));
    EXPECT_TRUE(list.find("mpCameraList")->isAccessor());
    list.find("mCut")->setU32(3);
    EXPECT_EQ(mCamera->mCut, 3u);
    list.clear();
    cameraList.clear();
}

TEST_F(uMotionCameraTest, PlaysACutAndHoldsItsLastFrame) {
    LcmBuilder b(1);
    b.addCut(0, straightCut(5, 0.f, 1));
    use(b);

    for (u32 i = 0; i < 4; ++i) {
        mCamera->move();
        expectVec3(mCamera->mCameraPos, {10.f * f32(i), 5.f, 0.f});
        expectVec3(mCamera->mTargetPos, {10.f * f32(i), 5.f, -100.f});
        expectVec3(mCamera->mCameraUp, {0.f, 1.f, 0.f});
        EXPECT_EQ(mCamera->mFov, 50.f);
        EXPECT_EQ(mCamera->mFovType, 1u);
    }
    EXPECT_EQ(mCamera->mFrame, 4.f);
    mCamera->move();
    mCamera->move();
    expectVec3(mCamera->mCameraPos, {40.f, 5.f, 0.f});
    EXPECT_EQ(mCamera->mFrame, 4.f);
    EXPECT_EQ(mCamera->mCut, 0u);

    // Fractional frames and the unit's time step.
    mCamera->mFrame = 1.5f;
    mCamera->mDeltaTime = 0.5f;
    mCamera->mSpeed = 2.f;
    mCamera->move();
    expectVec3(mCamera->mCameraPos, {15.f, 5.f, 0.f});
    EXPECT_EQ(mCamera->mFrame, 2.5f);

    // Speed 0 holds the frame; a negative frame starts at 0.
    mCamera->mSpeed = 0.f;
    mCamera->move();
    EXPECT_EQ(mCamera->mFrame, 2.5f);
    mCamera->mFrame = -3.f;
    mCamera->move();
    EXPECT_EQ(mCamera->mFrame, 0.f);
    expectVec3(mCamera->mCameraPos, {0.f, 5.f, 0.f});
}

TEST_F(uMotionCameraTest, OrientationTurnsTheTargetAndUp) {
    LcmBuilder b(1);
    CutSpec c = straightCut(3);
    // 90 degrees about y: the camera's back axis is +x, it looks down -x.
    const f32 s = std::sin(0.25f * 3.14159265f), co = std::cos(0.25f * 3.14159265f);
    c.rotation = constant({0.f, s, 0.f, co});
    c.target = vec3Keys({{0.f, 5.f, 30.f, 0}}); // 30 from the eye at frame 0
    b.addCut(0, c);
    use(b);
    mCamera->move();
    expectVec3(mCamera->mCameraPos, {0.f, 5.f, 0.f});
    expectVec3(mCamera->mTargetPos, {-30.f, 5.f, 0.f});
    expectVec3(mCamera->mCameraUp, {0.f, 1.f, 0.f});
}

struct RepeatCase {
    const char* name;
    bool repeat;
    bool cutRepeat;
    u32 cuts[7]; // mCut after each move
    f32 frames[7];
};

TEST_F(uMotionCameraTest, RepeatWalksTheCutsOrLoopsOne) {
    const RepeatCase cases[] = {
        {"hold", false, false, {0, 0, 0, 0, 0, 0, 0}, {1, 2, 2, 2, 2, 2, 2}},
        {"next cut, wrap", true, false, {0, 1, 1, 0, 0, 1, 1}, {1, 0, 1, 0, 1, 0, 1}},
        {"same cut", true, true, {0, 0, 0, 0, 0, 0, 0}, {1, 0, 1, 0, 1, 0, 1}},
    };
    for (const RepeatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Cuts 0 and 1 (3 frames each), slot 2 empty: from cut 1 back to 0.
        LcmBuilder b(3);
        b.addCut(0, straightCut(3, 0.f));
        b.addCut(1, straightCut(3, 1000.f));
        mCamera->mCut = 0;
        mCamera->mFrame = 0.f;
        mCamera->mRepeat = c.repeat;
        mCamera->mCutRepeat = c.cutRepeat;
        use(b);
        for (u32 i = 0; i < 7; ++i) {
            mCamera->move();
            EXPECT_EQ(mCamera->mCut, c.cuts[i]) << "move " << i;
            EXPECT_EQ(mCamera->mFrame, c.frames[i]) << "move " << i;
        }
    }
}

TEST_F(uMotionCameraTest, ChangingTheCutOrTheListRebindsTheReaders) {
    LcmBuilder b(2);
    b.addCut(0, straightCut(5, 0.f));
    b.addCut(1, straightCut(5, 1000.f));
    rCameraList* list = use(b);

    mCamera->move();
    mCamera->move();
    EXPECT_EQ(mCamera->mBoundCut, 0);
    EXPECT_EQ(mCamera->mPosReader.mpTrack, &list->getCut(0)->mEye);

    mCamera->mCut = 1;
    mCamera->mFrame = 1.f;
    mCamera->move();
    EXPECT_EQ(mCamera->mBoundCut, 1);
    EXPECT_EQ(mCamera->mPosReader.mpTrack, &list->getCut(1)->mEye);
    EXPECT_EQ(mCamera->mFovReader.mpTrack, &list->getCut(1)->mFov);
    expectVec3(mCamera->mCameraPos, {1010.f, 5.f, 0.f});

    // The same list again: forgotten, bound afresh on the next move.
    list->addRef();
    mCamera->setCameraList(list);
    list->release();
    EXPECT_EQ(mCamera->mBoundCut, -1);
    mCamera->move();
    EXPECT_EQ(mCamera->mBoundCut, 1);
    expectVec3(mCamera->mCameraPos, {1020.f, 5.f, 0.f});

    mCamera->setCameraList(nullptr);
    EXPECT_EQ(mCamera->mpCameraList, nullptr);
}

TEST_F(uMotionCameraTest, UnplayableCutsStopTheUpdate) {
    struct Case {
        const char* name;
        u32 cut;
        u32 frames;
    };
    const Case cases[] = {
        {"cut past the list", 5, 4},
        {"empty slot", 1, 4},
        {"one frame", 0, 1},
        {"no frames", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LcmBuilder b(2);
        CutSpec spec = straightCut(4, 500.f);
        spec.frameCount = c.frames;
        b.addCut(0, spec);
        use(b);
        mCamera->mCut = c.cut;
        mCamera->mFrame = 1.f;
        mCamera->mCameraPos = ZtVector3(1.f, 2.f, 3.f);
        mCamera->mFov = 33.f;
        mCamera->mTrackLink = true;
        mCamera->mTrackPos = ZtVector3(7.f, 0.f, 0.f);
        mCamera->mTrackTarget = ZtVector3();
        mCamera->move();
        expectVec3(mCamera->mCameraPos, {1.f, 2.f, 3.f});
        EXPECT_EQ(mCamera->mFov, 33.f);
        EXPECT_EQ(mCamera->mFrame, 1.f);
        EXPECT_EQ(mCamera->mTrackTarget, ZtVector3()) << "the track link is skipped too";
    }
}

TEST_F(uMotionCameraTest, WithoutListOrDisplayOnlyTheTrackLinkRuns) {
    mCamera->mTrackLink = true;
    mCamera->mTrackPos = ZtVector3(1.f, 2.f, 3.f);
    mCamera->move();
    EXPECT_EQ(mCamera->mTrackTarget, ZtVector3(1.f, 2.f, 3.f));

    LcmBuilder b(1);
    b.addCut(0, straightCut(4, 500.f));
    use(b);
    mCamera->setDisplay(false);
    const ZtVector3 eye = mCamera->mCameraPos;
    mCamera->mTrackPos = ZtVector3(4.f, 5.f, 6.f);
    mCamera->move();
    EXPECT_EQ(mCamera->mCameraPos, eye);
    EXPECT_EQ(mCamera->mFrame, 0.f);
    EXPECT_EQ(mCamera->mTrackTarget, ZtVector3(4.f, 5.f, 6.f));
}

TEST_F(uMotionCameraTest, ParentFollowsItsJointAndIsDroppedWhenGone) {
    cUnitJoint::sGetter = &holderJoint;
    uJointHolder parent;
    parent.mWorld = ZtMatrix::identity();
    // Turned 90 degrees about y (x -> -z) and moved to (100, 0, 0).
    parent.mWorld.m[0][0] = 0.f;
    parent.mWorld.m[0][2] = -1.f;
    parent.mWorld.m[2][0] = 1.f;
    parent.mWorld.m[2][2] = 0.f;
    parent.mWorld.m[3][0] = 100.f;
    mCamera->setParent(&parent, 3);
    EXPECT_EQ(mCamera->mParentNo, 3);
    mCamera->mCameraPos = ZtVector3(0.f, 0.f, 0.f);
    mCamera->mTargetPos = ZtVector3(10.f, 0.f, 0.f);
    mCamera->mCameraUp = ZtVector3(0.f, 1.f, 0.f);

    ZtMatrix view, expected;
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({100.f, 0.f, 0.f}, {100.f, 0.f, -10.f}, {0.f, 1.f, 0.f});
    expectMatrix(view, expected);

    // Attached: the world shift does not move the camera.
    mCamera->shiftWorld(ZtVector3(5.f, 5.f, 5.f), 0);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(0.f, 0.f, 0.f));

    parent.setBeFlag(cUnit::STATE_ACTIVE);
    mCamera->move();
    EXPECT_EQ(mCamera->mpParent, &parent);
    parent.setBeFlag(cUnit::STATE_KILL);
    mCamera->move();
    EXPECT_EQ(mCamera->mpParent, nullptr);
    mCamera->shiftWorld(ZtVector3(5.f, 5.f, 5.f), 0);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(5.f, 5.f, 5.f));
    EXPECT_EQ(mCamera->mTargetPos, ZtVector3(15.f, 5.f, 5.f));
}

TEST_F(uMotionCameraTest, ViewAddsOffsetTrackingAndRoll) {
    mCamera->mCameraPos = ZtVector3(0.f, 0.f, 0.f);
    mCamera->mTargetPos = ZtVector3(0.f, 0.f, -50.f);
    mCamera->mCameraUp = ZtVector3(0.f, 1.f, 0.f);
    ZtMatrix view, expected;

    mCamera->getViewMatrix(&view);
    expected.lookAtRH({0.f, 0.f, 0.f}, {0.f, 0.f, -50.f}, {0.f, 1.f, 0.f});
    expectMatrix(view, expected);

    mCamera->mOffsetPos = ZtVector3(1.f, 2.f, 3.f);
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({1.f, 2.f, 3.f}, {1.f, 2.f, -47.f}, {0.f, 1.f, 0.f});
    expectMatrix(view, expected);
    mCamera->mOffsetPos = ZtVector3();

    // Tracking in camera axes: eye 10 to the right and 4 back, target 3 up.
    mCamera->mTrackPos = ZtVector3(10.f, 0.f, 4.f);
    mCamera->mTrackTarget = ZtVector3(0.f, 3.f, 0.f);
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({10.f, 0.f, 4.f}, {0.f, 3.f, -50.f}, {0.f, 1.f, 0.f});
    expectMatrix(view, expected);
    mCamera->mTrackPos = mCamera->mTrackTarget = ZtVector3();

    // Roll 90 degrees about the back axis: the camera's up becomes -x.
    mCamera->mRoll = 90.f;
    mCamera->getViewMatrix(&view);
    expected.lookAtRH({0.f, 0.f, 0.f}, {0.f, 0.f, -50.f}, {-1.f, 0.f, 0.f});
    expectMatrix(view, expected);
    const ZtVector4 rightOfScreen = view.transform({0.f, 10.f, -50.f, 1.f});
    EXPECT_GT(rightOfScreen.x, 9.f) << "world up now shows on the right";
}

TEST_F(uMotionCameraTest, ProjectionClampsZoomAndTakesTheHorizontalAngle) {
    mCamera->mAspect = 2.f;
    mCamera->mNearPlane = 1.f;
    mCamera->mFarPlane = 1000.f;
    ZtMatrix proj, expected;

    mCamera->mFov = 40.f;
    mCamera->mZoom = 10.f;
    mCamera->getProjMatrix(&proj);
    expected.perspectiveFovRH(1.f, 1000.f, 50.f * uCamera::DEG_TO_RAD, 2.f);
    expectMatrix(proj, expected, 1e-5f);

    mCamera->mZoom = 160.f; // 200 degrees
    mCamera->getProjMatrix(&proj);
    expected.perspectiveFovRH(1.f, 1000.f, 179.99f * uCamera::DEG_TO_RAD, 2.f);
    expectMatrix(proj, expected, 1e-5f);

    mCamera->mZoom = -45.f;
    mCamera->getProjMatrix(&proj);
    expected.perspectiveFovRH(1.f, 1000.f, 0.01f * uCamera::DEG_TO_RAD, 2.f);
    expectMatrix(proj, expected, 1e-2f);

    mCamera->mZoom = 0.f;
    mCamera->mFovType = 1;
    mCamera->getProjMatrix(&proj);
    expected.perspectiveFovRH(1.f, 1000.f, 40.f * uCamera::DEG_TO_RAD, 2.f);
    EXPECT_NEAR(proj.m[0][0], expected.m[0][0] * 2.f, 1e-5f);
    EXPECT_NEAR(proj.m[1][1], expected.m[1][1] * 2.f, 1e-5f);
    // Horizontal angle: x scale is the cotangent of half the fov.
    EXPECT_NEAR(proj.m[0][0], 1.f / std::tan(20.f * uCamera::DEG_TO_RAD), 1e-4f);
}
