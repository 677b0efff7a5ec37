#include "model/uModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Records every solver call as text: "name no args".
class RecordingModel : public uModel {
public:
    void calcProcJoint3(const f32* b, u8 no, f32 s, f32 s2) override { log("3", b, no, s, s2); }
    void calcProcJoint5(const f32* b, u8 no, f32 s, bool f1, bool f2) override { log("5", b, no, s, f1, f2); }
    void calcProcJoint7(const f32* b, u8 no, f32 s, f32 s2, bool f) override { log("7", b, no, s, s2, f); }
    void calcProcJoint11(const f32* b, u8 no, f32 s, f32 s2) override { log("11", b, no, s, s2); }
    void calcProcJoint13(const f32* b, u8 no, f32 s, f32 s2) override { log("13", b, no, s, s2); }
    void calcProcJoint15(const f32* b, u8 no, f32 s, bool f) override { log("15", b, no, s, f); }
    void calcProcJoint17(const f32* b, u8 no, f32 s, bool f1, bool f2) override { log("17", b, no, s, f1, f2); }
    void calcProcJoint42(const f32* b, u8 no, f32 s) override { log("42", b, no, s); }
    void calcLimbIK(const f32* b, u8 no, u8 type) override { log("limb", b, no, type); }
    void calcTwoBoneIK(const f32* b, u8 no, u8 type) override { log("two", b, no, type); }

    template <class... A>
    void log(const char* name, const f32* base, u8 no, A... args) {
        std::string s = std::string(name) + " " + std::to_string(no);
        ((s += " " + std::to_string(int(args))), ...);
        calls.push_back(s);
        baseHeight = base[13];
    }
    std::vector<std::string> calls;
    f32 baseHeight = 0.f;
};

class uModelProcJointTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[3] = {255, 0, 1};
        mModel.setJoints(3, parents, nullptr);
        mModel.setRestMatrices(mRest);
        mModel.mLmat.setRow(3, {1.f, 2.f, 3.f, 1.f});
    }
    ZtMatrix mRest[3];
    RecordingModel mModel;
};

TEST_F(uModelProcJointTest, EveryTypeReachesItsSolverWithItsArguments) {
    const struct {
        u8 type;
        const char* call; // "" for none
    } cases[] = {
        {0, ""}, {1, ""}, {2, ""}, {3, "3 1 1 1"}, {4, "3 1 -1 1"}, {5, "5 1 1 1 0"}, {6, "5 1 -1 1 0"},
        {7, "7 1 1 1 0"}, {8, "7 1 -1 1 0"}, {9, "7 1 1 -1 0"}, {10, "7 1 -1 -1 0"}, {11, "11 1 1 1"},
        {12, "11 1 -1 1"}, {13, "13 1 1 1"}, {14, "13 1 -1 1"}, {15, "15 1 1 0"}, {16, "15 1 -1 0"},
        {17, "17 1 1 1 0"}, {18, "17 1 -1 0 0"}, {19, ""}, {20, ""}, {21, "5 1 1 0 0"}, {22, "5 1 -1 0 0"},
        {23, "limb 1 23"}, {28, "limb 1 28"}, {29, "two 1 29"}, {34, "two 1 34"}, {35, "limb 1 35"},
        {40, "limb 1 40"}, {41, "7 1 1 1 1"}, {42, "42 1 -1"}, {43, "42 1 1"}, {44, "5 1 1 1 1"},
        {45, "5 1 -1 1 1"}, {46, "5 1 1 0 1"}, {47, "5 1 -1 0 1"}, {48, "15 1 1 1"}, {49, "15 1 -1 1"},
        {50, "17 1 1 1 1"}, {51, "17 1 -1 0 1"}, {52, ""}, {255, ""},
    };
    for (const auto& c : cases) {
        mModel.calls.clear();
        mModel.getJointArray()[1].mType = c.type;
        mModel.calcProceduralJoints();
        if (c.call[0] == 0) {
            EXPECT_TRUE(mModel.calls.empty()) << int(c.type);
        } else {
            ASSERT_EQ(mModel.calls.size(), 1u) << int(c.type);
            EXPECT_EQ(mModel.calls[0], c.call) << int(c.type);
        }
    }
}

TEST_F(uModelProcJointTest, WaistFollowsTheTiltAtMostSpeedAPass) {
    mModel.mBasePlane = {1.f, 0.f, 0.f, 0.f}; // t = 1: the curve gives 1
    mModel.mWaistAdjustFactor = 0.5f;
    mModel.mWaistAdjustSpeed = 0.2f;
    mModel.getJointArray()[2].mType = 3;
    const f32 expect[] = {0.2f, 0.4f, 0.5f, 0.5f};
    for (f32 e : expect) {
        mModel.calcProceduralJoints();
        EXPECT_NEAR(mModel.mWaistAdjust, e, 1e-4f);
        EXPECT_NEAR(mModel.baseHeight, 2.f - e, 1e-4f) << "the solvers see the lowered matrix";
    }
    mModel.mWaistAdjustFactor = 0.45f;
    mModel.calcProceduralJoints();
    EXPECT_NEAR(mModel.mWaistAdjust, 0.45f, 1e-4f);
    // Joint 0 went down by each pass's value, as the base matrix did.
    EXPECT_NEAR(mModel.getJointArray()[0].mTrans.y, -(0.2f + 0.4f + 0.5f + 0.5f + 0.45f), 1e-4f);

    mModel.mWaistAdjustSpeed = 0.f;
    mModel.mWaistAdjustFactor = 0.f;
    mModel.calcProceduralJoints();
    EXPECT_NEAR(mModel.mWaistAdjust, 0.45f, 1e-6f) << "speed 0 freezes it";
    mModel.mBasePlane = {0.f, -1.f, 0.f, 0.f}; // t = 2, unclamped
    mModel.mWaistAdjustSpeed = 100.f;
    mModel.mWaistAdjustFactor = 1.f;
    mModel.calcProceduralJoints();
    EXPECT_NEAR(mModel.mWaistAdjust, mModel.mWaistAdjustCurve.get(2.f), 1e-4f);
}

TEST_F(uModelProcJointTest, DefaultsChangeNothingAndNoResourceRunsNothing) {
    mModel.getJointArray()[1].mType = 3;
    mModel.calcProceduralJoints();
    EXPECT_EQ(mModel.mWaistAdjust, 0.f);
    EXPECT_EQ(mModel.baseHeight, 2.f);
    EXPECT_EQ(mModel.getJointArray()[0].mTrans.y, 0.f);
    mModel.setRestMatrices(nullptr);
    mModel.calls.clear();
    mModel.mWaistAdjustFactor = 1.f;
    mModel.mBasePlane = {1.f, 0.f, 0.f, 0.f};
    mModel.calcProceduralJoints();
    EXPECT_TRUE(mModel.calls.empty());
    EXPECT_EQ(mModel.mWaistAdjust, 0.f);
}

ZtVector4 quatAxis(f32 x, f32 y, f32 z, f32 degrees) {
    const f32 h = degrees * 0.0174532924f * 0.5f;
    return {x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
}

TEST_F(uModelProcJointTest, RotationInverseBlend) {
    uModel::Joint* j = mModel.getJointArray();
    j[1].mQuat = quatAxis(0, 1, 0, 90);
    j[2].mQuat = quatAxis(1, 0, 0, 30);
    j[2].mAttr = 0x08;
    j[2].mType = 19; // no solver, the blend still runs
    mModel.calcProceduralJoints();
    // p⁻¹ ⊗ q with p 90° about y.
    const ZtVector4 p = quatAxis(0, 1, 0, -90), q = quatAxis(1, 0, 0, 30);
    const ZtVector4 r(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
                      p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
    EXPECT_NEAR(j[2].mQuat.x, r.x, 1e-5f);
    EXPECT_NEAR(j[2].mQuat.y, r.y, 1e-5f);
    EXPECT_NEAR(j[2].mQuat.z, r.z, 1e-5f);
    EXPECT_NEAR(j[2].mQuat.w, r.w, 1e-5f);

    // A zero parent with weight below 1: q normalised.
    j[1].mQuat = {0, 0, 0, 0};
    j[2].mQuat = {0, 0, 0, 2};
    mModel.mRotInverseWeight = 0.5f;
    mModel.calcProceduralJoints();
    EXPECT_EQ(j[2].mQuat, ZtVector4(0, 0, 0, 1));
    // Weight exactly 1 against it: the joint keeps its rotation, no NaN.
    j[2].mQuat = quatAxis(1, 0, 0, 30);
    mModel.mRotInverseWeight = 1.f;
    mModel.calcProceduralJoints();
    EXPECT_EQ(j[2].mQuat, quatAxis(1, 0, 0, 30));
    // No parent: the blend is skipped.
    j[0].mAttr = 0x08;
    j[0].mQuat = quatAxis(0, 0, 1, 45);
    mModel.calcProceduralJoints();
    EXPECT_EQ(j[0].mQuat, quatAxis(0, 0, 1, 45));
}

} // namespace
