#include "runtime/uCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sCamera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A camera that builds its matrices from its fields, or hands out a fixed
// view matrix when asked to.
class uLensProbe : public uCamera {
    ZT_OBJECT(uLensProbe)

public:
    ZtMatrix* getViewMatrix(ZtMatrix* out) override {
        if (mUseFixedView) {
            *out = mFixedView;
            return out;
        }
        return buildViewMatrix(out);
    }
    ZtMatrix* getProjMatrix(ZtMatrix* out) override { return buildProjMatrix(out); }

    bool mUseFixedView = false;
    ZtMatrix mFixedView;
};

} // namespace

ZT_DEFINE_CLASS(uLensProbe, uCamera, 0, 0);

namespace {

ZtVector4 toView(const ZtMatrix& m, const ZtVector3& p) { return m.transform({p.x, p.y, p.z, 1.f}); }

void expectNear(const ZtVector3& a, const ZtVector3& b, f32 tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
    EXPECT_EQ(a.w, 0.f);
}

class uCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        mCamera = static_cast<uLensProbe*>(uLensProbe::DTI.newInstance());
        ASSERT_NE(mCamera, nullptr);
    }
    void TearDown() override {
        delete mCamera;
        sCamera::sRenderLink = {};
    }
    uLensProbe* mCamera = nullptr;
};

TEST_F(uCameraTest, DefaultsAndTypeRecord) {
    EXPECT_EQ(mCamera->mFarPlane, 4000000.f);
    EXPECT_EQ(mCamera->mNearPlane, 16.f);
    EXPECT_EQ(mCamera->mAspect, 1.f);
    EXPECT_EQ(mCamera->mFov, 40.f);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(0.f, 200.f, -700.f));
    EXPECT_EQ(mCamera->mCameraUp, ZtVector3(0.f, 1.f, 0.f));
    EXPECT_EQ(mCamera->mTargetPos, ZtVector3(0.f, 200.f, 0.f));
    EXPECT_EQ(mCamera->getBeFlag(), cUnit::STATE_CREATED);

    // The base is abstract: its record makes nothing.
    EXPECT_TRUE(uCamera::DTI.isAbstract());
    EXPECT_EQ(uCamera::DTI.newInstance(), nullptr);
    EXPECT_TRUE(mCamera->isKindOf(&uCamera::DTI));
    EXPECT_TRUE(mCamera->isKindOf(&cUnit::DTI));
    EXPECT_EQ(ZtDTI::findByName("uCamera"), &uCamera::DTI);
}

TEST_F(uCameraTest, PropertiesFollowTheUnitOnesInOrder) {
    ZtPropertyList list;
    mCamera->registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
        const void* address;
    };
    const Expected expected[] = {
        {"mCameraPos", ZtProperty::TYPE_VECTOR3, &mCamera->mCameraPos},
        {"mTargetPos", ZtProperty::TYPE_VECTOR3, &mCamera->mTargetPos},
        {"mCameraUp", ZtProperty::TYPE_VECTOR3, &mCamera->mCameraUp},
        {"mNearPlane", ZtProperty::TYPE_F32, &mCamera->mNearPlane},
        {"mFarPlane", ZtProperty::TYPE_F32, &mCamera->mFarPlane},
        {"mFov", ZtProperty::TYPE_F32, &mCamera->mFov},
        {"mAspect", ZtProperty::TYPE_F32, &mCamera->mAspect},
    };
    ZtPropertyList unitList;
    static_cast<cUnit*>(mCamera)->cUnit::registerProperties(&unitList);
    const u32 base = unitList.getCount();
    ASSERT_EQ(list.getCount(), base + 7);
    for (u32 i = 0; i < 7; ++i) {
        const ZtProperty* p = list.getAt(base + i);
        EXPECT_STREQ(p->name, expected[i].name);
        EXPECT_EQ(p->getType(), expected[i].type);
        EXPECT_EQ(p->address, expected[i].address);
    }
    // Written through the list, read in the field.
    list.find("mFov")->setF32(55.f);
    EXPECT_EQ(mCamera->mFov, 55.f);
    list.clear();
    unitList.clear();
}

// Points seen from a look-at camera: the eye goes to the origin, the target
// lies on -z at its distance, the right side on +x, up on +y.
struct LookAtCase {
    const char* name;
    ZtVector3 eye, target, up;
    ZtVector3 point;
    ZtVector3 expected; // the point in view space
};

class uCameraLookAtTest : public uCameraTest, public ::testing::WithParamInterface<LookAtCase> {};

TEST_P(uCameraLookAtTest, ViewMatrixIsRightHandedLookAt) {
    const LookAtCase& c = GetParam();
    mCamera->mCameraPos = c.eye;
    mCamera->mTargetPos = c.target;
    mCamera->mCameraUp = c.up;
    ZtMatrix view;
    EXPECT_EQ(mCamera->buildViewMatrix(&view), &view);
    const ZtVector4 p = toView(view, c.point);
    EXPECT_NEAR(p.x, c.expected.x, 1e-3f);
    EXPECT_NEAR(p.y, c.expected.y, 1e-3f);
    EXPECT_NEAR(p.z, c.expected.z, 1e-3f);
    EXPECT_NEAR(p.w, 1.f, 1e-6f);
    // The eye read back from the matrix.
    expectNear(uCamera::getViewEye(view), c.eye, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, uCameraLookAtTest,
    ::testing::Values(
        LookAtCase{"DefaultEyeToTarget", {0, 200, -700}, {0, 200, 0}, {0, 1, 0}, {0, 200, 0}, {0, 0, -700}},
        LookAtCase{"DefaultRightSide", {0, 200, -700}, {0, 200, 0}, {0, 1, 0}, {-50, 200, -700}, {50, 0, 0}},
        LookAtCase{"DefaultAbove", {0, 200, -700}, {0, 200, 0}, {0, 1, 0}, {0, 230, -700}, {0, 30, 0}},
        LookAtCase{"AlongPlusX", {10, 0, 0}, {11, 0, 0}, {0, 1, 0}, {15, 0, 0}, {0, 0, -5}},
        LookAtCase{"AlongPlusXRight", {10, 0, 0}, {11, 0, 0}, {0, 1, 0}, {10, 0, 3}, {3, 0, 0}},
        LookAtCase{"DownwardWithZUp", {0, 100, 0}, {0, 0, 0}, {0, 0, 1}, {0, 0, 20}, {0, 20, -100}}),
    [](const ::testing::TestParamInfo<LookAtCase>& info) { return std::string(info.param.name); });

TEST_F(uCameraTest, ProjectionTakesTheFieldOfViewInDegrees) {
    mCamera->mFov = 90.f;
    mCamera->mAspect = 2.f;
    mCamera->mNearPlane = 1.f;
    mCamera->mFarPlane = 101.f;
    ZtMatrix proj;
    EXPECT_EQ(mCamera->buildProjMatrix(&proj), &proj);
    // s = 1 / tan(45 deg) = 1.
    EXPECT_NEAR(proj.m[0][0], 0.5f, 1e-6f);
    EXPECT_NEAR(proj.m[1][1], 1.f, 1e-6f);
    EXPECT_NEAR(proj.m[2][2], -1.01f, 1e-6f);
    EXPECT_EQ(proj.m[2][3], -1.f);
    EXPECT_NEAR(proj.m[3][2], -1.01f, 1e-6f);
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) {
            if ((r == 0 && c == 0) || (r == 1 && c == 1) || (r == 2 && (c == 2 || c == 3)) || (r == 3 && c == 2))
                continue;
            EXPECT_EQ(proj.m[r][c], 0.f) << r << "," << c;
        }
    }

    // 60 degrees: s = 1 / tan(30 deg); the near plane maps to depth 0, the
    // far plane to 1.
    mCamera->mFov = 60.f;
    mCamera->mAspect = 1.f;
    mCamera->buildProjMatrix(&proj);
    EXPECT_NEAR(proj.m[1][1], 1.7320508f, 1e-5f);
    EXPECT_NEAR(proj.m[0][0], 1.7320508f, 1e-5f);
    const ZtVector4 nearPoint = proj.transform({0, 0, -1, 1});
    const ZtVector4 farPoint = proj.transform({0, 0, -101, 1});
    EXPECT_NEAR(nearPoint.z / nearPoint.w, 0.f, 1e-6f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.f, 1e-5f);
    // A point on the upper edge of the view cone lands on the top edge.
    const f32 y = 10.f * std::tan(30.f * uCamera::DEG_TO_RAD);
    const ZtVector4 edge = proj.transform({0, y, -10, 1});
    EXPECT_NEAR(edge.y / edge.w, 1.f, 1e-5f);
}

TEST_F(uCameraTest, LookPosIsTheTargetAsTheViewSeesIt) {
    ZtVector3 out;
    EXPECT_EQ(mCamera->getLookPos(&out), &out);
    expectNear(out, {0, 200, 0}, 1e-3f);

    // The direction comes from the view matrix, the distance from the
    // fields: a view turned to +x with the default distance 700.
    mCamera->mUseFixedView = true;
    mCamera->mFixedView.lookAtRH({5, 6, 7}, {6, 6, 7}, {0, 1, 0});
    mCamera->getLookPos(&out);
    expectNear(out, {705, 6, 7}, 1e-3f);
}

TEST_F(uCameraTest, LookPosWithTargetOnTheEyeIsTheEye) {
    mCamera->mUseFixedView = true;
    mCamera->mFixedView.lookAtRH({5, 6, 7}, {5, 6, 17}, {0, 1, 0});
    mCamera->mCameraPos = {1, 2, 3};
    mCamera->mTargetPos = {1, 2, 3};
    ZtVector3 out;
    mCamera->getLookPos(&out);
    expectNear(out, {5, 6, 7}, 1e-4f);
}

TEST_F(uCameraTest, ShiftWorldMovesEyeAndTargetOnly) {
    mCamera->mCameraUp = {0, 0.6f, 0.8f};
    ZtVector3 offset(10.f, -20.f, 30.f);
    offset.w = 5.f; // never added
    mCamera->shiftWorld(offset, 7);
    EXPECT_EQ(mCamera->mCameraPos, ZtVector3(10.f, 180.f, -670.f));
    EXPECT_EQ(mCamera->mTargetPos, ZtVector3(10.f, 180.f, 30.f));
    EXPECT_EQ(mCamera->mCameraUp, ZtVector3(0, 0.6f, 0.8f));
}

TEST_F(uCameraTest, MoveAfterRebuildsTheFrustumOfItsViewports) {
    // Without a camera system nothing happens.
    mCamera->moveAfter();

    auto* cameras = static_cast<sCamera*>(sCamera::DTI.newInstance());
    ASSERT_NE(cameras, nullptr);
    sCamera::Viewport& shown = cameras->mViewport[2];
    sCamera::Viewport& other = cameras->mViewport[3];
    shown.mpCamera = mCamera;
    mCamera->buildViewMatrix(&shown.mView);
    mCamera->buildProjMatrix(&shown.mProj);
    mCamera->moveAfter();
    // The near plane faces along +z (the default camera looks that way) and
    // passes through z = -700 + 16.
    EXPECT_NEAR(shown.mFrustum[4].z, 1.f, 1e-5f);
    EXPECT_NEAR(shown.mFrustum[4].w, 700.f - 16.f, 1e-2f);
    EXPECT_EQ(other.mFrustum[4], ZtVector4());
    delete cameras;
}

TEST_F(uCameraTest, OneFrameInAFullScreenViewportSetsTheAspect) {
    sCamera::sRenderLink.getBackBufferSize = [](u32* w, u32* h) {
        *w = 1280;
        *h = 720;
    };
    auto* cameras = static_cast<sCamera*>(sCamera::DTI.newInstance());
    ASSERT_NE(cameras, nullptr);
    mCamera->mAspect = 0.25f;
    cameras->mViewport[0].mpCamera = mCamera;
    cameras->move();
    EXPECT_FLOAT_EQ(mCamera->mAspect, 1.7777778f);
    // The projection the viewport fetched uses it.
    EXPECT_NEAR(cameras->mViewport[0].mProj.m[0][0] * mCamera->mAspect, cameras->mViewport[0].mProj.m[1][1], 1e-5f);
    delete cameras;
}

} // namespace
