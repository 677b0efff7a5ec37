#include "tests/model/MotionTestKit.h"

#include "model/ModelMath.h"

#include <cmath>

using namespace lmttest;
using namespace motiontest;

namespace {

ZtVector4 axisAngle(u32 axis, f32 a) {
    f32 v[4] = {0.f, 0.f, 0.f, std::cos(a / 2)};
    v[axis] = std::sin(a / 2);
    return {v[0], v[1], v[2], v[3]};
}

// A constant rotation track (encoding 9, one key per frame) on a joint.
TrackDef rotTrack(u8 joint, const ZtVector4& q, u32 frames, f32 weight = 1.f) {
    TrackDef t;
    t.encoding = 9;
    t.component = 0;
    t.joint = joint;
    t.weight = weight;
    for (u32 f = 0; f < frames; ++f) t.keys.push_back(Key{{q.x, q.y, q.z, q.w}, 1});
    return t;
}

TrackDef transTrack(u8 joint, const ZtVector4& v, f32 weight = 1.f) {
    TrackDef t;
    t.encoding = 3;
    t.component = 1;
    t.joint = joint;
    t.weight = weight;
    t.keys = {Key{{v.x, v.y, v.z, 0.f}, 0}};
    return t;
}

MotionDef motionOf(std::vector<TrackDef> tracks, u32 frames = 4, s32 loop = 0) {
    MotionDef m;
    m.frames = frames;
    m.loop = loop;
    m.tracks = std::move(tracks);
    return m;
}

void expectQuat(const ZtVector4& a, const ZtVector4& b, f32 tol = 1e-5f) {
    // q and -q are the same rotation.
    const f32 s = a.dot(b) < 0.f ? -1.f : 1.f;
    EXPECT_NEAR(a.x, s * b.x, tol);
    EXPECT_NEAR(a.y, s * b.y, tol);
    EXPECT_NEAR(a.z, s * b.z, tol);
    EXPECT_NEAR(a.w, s * b.w, tol);
}

struct BlendTest : public MotionFixture {
    uModel::Joint& joint(u32 i) { return unit.getJointArray()[i]; }
};

} // namespace

TEST_F(BlendTest, FirstLayerWritesEveryJoint) {
    const ZtVector4 q = axisAngle(0, 0.8f);
    load({motionOf({rotTrack(1, q, 4), transTrack(1, {0.f, 3.f, 0.f, 0.f})})});
    joint(0).mQuat = axisAngle(1, 1.f);
    joint(2).mTrans = {9.f, 9.f, 9.f, 0.f};
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    step();
    expectQuat(joint(1).mQuat, q);
    EXPECT_EQ(joint(1).mTrans, ZtVector4(0.f, 3.f, 0.f, 0.f));
    // Unkeyed joints take the rest pose...
    expectQuat(joint(0).mQuat, unit.getRestQuat(0));
    EXPECT_EQ(joint(2).mTrans, ZtVector4(0.f, 1.f, 0.f, 0.f));
    // ...or the zero pose.
    unit.mMotionCalcFlag |= uModel::CALC_ZERO_POSE;
    step();
    EXPECT_EQ(joint(2).mTrans, ZtVector4(0.f, 0.f, 0.f, 0.f));
    expectQuat(joint(2).mQuat, {0.f, 0.f, 0.f, 1.f});
}

TEST_F(BlendTest, TwoLayersBlendOnTheShortArc) {
    const ZtVector4 a = axisAngle(2, 0.4f);
    ZtVector4 b = axisAngle(2, 1.6f);
    b = b * -1.f; // the same rotation stored with the other sign
    load({motionOf({rotTrack(0, a, 4)}), motionOf({rotTrack(0, b, 4, 0.5f)})});
    ASSERT_TRUE(unit.setLayerMotion(0, 0, 0.f, 0.f, 1.f, 0));
    ASSERT_TRUE(unit.setLayerMotion(1, 1, 0.f, 0.f, 1.f, 0));
    step();
    // Track weight 0.5 times layer weight 1: half way, on the short arc.
    expectQuat(joint(0).mQuat, axisAngle(2, 1.0f), 2e-3f);
    const ZtVector4 n = zmodel::normalize4(a + (b * -1.f - a) * 0.5f);
    expectQuat(joint(0).mQuat, n);
    // Layer weight 0: the second layer changes nothing.
    layer(1).mBlend = 0.f;
    step();
    expectQuat(joint(0).mQuat, a);
}

TEST_F(BlendTest, PartialAndAdditiveLayers) {
    const ZtVector4 a = axisAngle(0, 0.5f), b = axisAngle(1, 0.7f), c = axisAngle(2, 0.3f);
    load({motionOf({rotTrack(0, a, 4), rotTrack(1, a, 4)}), motionOf({rotTrack(1, b, 4, 0.2f)}),
          motionOf({rotTrack(0, c, 4)})});
    // A partial layer overwrites the joints it keys, ignoring weights.
    ASSERT_TRUE(unit.setLayerMotion(0, 0, 0.f, 0.f, 1.f, 0));
    ASSERT_TRUE(unit.setLayerMotion(1, 1, 0.f, 0.f, 1.f, 0x80000));
    step();
    expectQuat(joint(0).mQuat, a);
    expectQuat(joint(1).mQuat, b);
    // An additive layer multiplies its rotation onto the pose.
    ASSERT_TRUE(unit.setLayerMotion(1, 2, 0.f, 0.f, 1.f, 0x40000));
    step();
    expectQuat(joint(0).mQuat, zmodel::quatMul(c, a));
    expectQuat(joint(1).mQuat, a);
}

TEST_F(BlendTest, FadeInFromTheCapturedPose) {
    const ZtVector4 a = axisAngle(0, 1.0f), b = axisAngle(0, -1.0f);
    load({motionOf({rotTrack(0, a, 4)}), motionOf({rotTrack(0, b, 4)})});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    step();
    unit.calcLocalMatrix();
    expectQuat(joint(0).mQuat, a);
    // The new motion fades in over 4 time units with a linear curve.
    ASSERT_TRUE(unit.setMotion(1, 4.f, 0.f, 1.f, 0));
    layer().mInterCurve = {1.f / 3.f, 2.f / 3.f};
    step();
    EXPECT_EQ(unit.getPoseCapture(0)->mOwner, 0);
    unit.calcLocalMatrix();
    // After one unit the old pose still weighs 3/4.
    expectQuat(joint(0).mQuat, zmodel::nlerp(b, a, 0.75f), 1e-4f);
    step(3);
    unit.calcLocalMatrix();
    expectQuat(joint(0).mQuat, b);
    EXPECT_EQ(layer().mState & 0x100, 0);
}

TEST_F(BlendTest, MirroredLayerSamplesThePartner) {
    // Joints 1 and 2 are partners whose rest frames mirror each other in x = 0.
    modtest::Model desc = skeleton(3);
    desc.joints[1].parent = 0, desc.joints[2].parent = 0;
    desc.joints[1].symmetry = 2, desc.joints[2].symmetry = 1;
    modtest::ModelRef mirrored(desc);
    const ZtVector4 q = axisAngle(1, 0.6f);
    const ZtVector4 t{2.f, 3.f, 4.f, 0.f};
    bytes = writeList({motionOf({rotTrack(2, q, 4), transTrack(2, t)})});
    auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(list->load(&s));
    Animated m;
    m.setModel(mirrored.get());
    m.setMotionList(list, 0);
    list->release();
    ASSERT_TRUE(m.setMotion(0, 0.f, 0.f, 1.f, 0x100));
    m.updateMotion();
    const uModel::Joint& j1 = m.getJointArray()[1];
    // Mirrored across x = 0: x of the translation and y, z of the rotation flip.
    EXPECT_NEAR(j1.mTrans.x, -2.f, 1e-5f);
    EXPECT_NEAR(j1.mTrans.y, 3.f, 1e-5f);
    EXPECT_NEAR(j1.mTrans.z, 4.f, 1e-5f);
    expectQuat(j1.mQuat, {q.x, -q.y, -q.z, q.w});
}

TEST_F(BlendTest, RootMotionIsContinuousAcrossTheLoop) {
    // Root translation: x = frame over frames 0..8, looping at 0.
    TrackDef root;
    root.encoding = 3;
    root.component = 4;
    root.joint = 255;
    root.keys = {Key{{0.f, 0.f, 0.f, 0.f}, 8}, Key{{8.f, 0.f, 0.f, 0.f}, 0}};
    load({motionOf({root}, 9, 0)});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.5f, 0));
    step();
    EXPECT_FLOAT_EQ(unit.mDeltaPos.x, 0.f) << "the first sample gives no step";
    f32 last = unit.mPos.x;
    for (u32 i = 0; i < 12; ++i) {
        step();
        EXPECT_NEAR(unit.mPos.x - last, 1.5f, 1e-4f) << i;
        EXPECT_NEAR(unit.mDeltaPos.x, 1.5f, 1e-4f);
        last = unit.mPos.x;
    }
    EXPECT_EQ(unit.mDeltaQuat, ZtVector4(0.f, 0.f, 0.f, 1.f));
    // With the root step mode off (absolute), the position is the sample.
    layer().mAttr |= 0x20;
    step();
    EXPECT_EQ(unit.mDeltaPos, ZtVector4(0.f, 0.f, 0.f, 0.f));
    EXPECT_NEAR(unit.mPos.x, layer().mRootTrans.x, 1e-6f);
}

TEST_F(BlendTest, StoppingEveryLayerFadesToTheRestPose) {
    const ZtVector4 a = axisAngle(0, 1.0f);
    load({motionOf({rotTrack(0, a, 4)})});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    step();
    ASSERT_FALSE(unit.setMotion(0xFFFF, 2.f, 0.f, 1.f, 0));
    layer().mInterCurve = {1.f / 3.f, 2.f / 3.f};
    step();
    EXPECT_EQ(unit.mMotionCalcFlag & uModel::CALC_PLAYING, 0u);
    unit.calcLocalMatrix();
    expectQuat(joint(0).mQuat, zmodel::nlerp(unit.getRestQuat(0), a, 0.5f), 1e-4f);
}

namespace {

class SolverModel : public Animated {
public:
    u32 calls = 0;
    u8 lastJoint = 0;
    void calcProcJoint5(const f32*, u8 jointNo, f32, bool, bool) override {
        ++calls;
        lastJoint = jointNo;
    }
};

} // namespace

TEST(ProceduralTypeTest, TracksMarkChainsAndTheLocalPassRunsTheSolver) {
    modtest::ModelRef model(skeleton(4));
    // A translation track with type 5 on joint 0: joints 1 and 2 become its
    // middle joint (2) and goal (20).
    TrackDef t = transTrack(0, {0.f, 2.f, 0.f, 0.f}, 0.7f);
    t.type = 5;
    TrackDef goal = transTrack(2, {3.f, 5.f, 0.f, 0.f});
    const std::vector<u8> bytes = writeList({motionOf({t, goal}, 4, 0)});
    auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
    ZtMemoryStream s(const_cast<u8*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(list->load(&s));
    SolverModel m;
    m.setModel(model.get());
    m.setMotionList(list, 0);
    list->release();
    ASSERT_TRUE(m.setMotion(0, 0.f, 0.f, 1.f, 0));
    m.updateMotion();
    const uModel::Joint* j = m.getJointArray();
    EXPECT_EQ(j[0].mType, 5);
    EXPECT_EQ(j[1].mType, 2);
    EXPECT_EQ(j[2].mType, 20);
    EXPECT_EQ(j[3].mType, 0);
    EXPECT_NE(m.mMotionCalcFlag & uModel::CALC_PROC_JOINT, 0u);
    const uModel::Motion::JointCursor* c = m.getLayer(0)->mpJointCursor;
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_NE(c[i].mFlags & 0x08, 0u) << i;
        EXPECT_FLOAT_EQ(c[i].mRot.mWeight, 0.7f) << i;
    }
    EXPECT_EQ(c[3].mFlags & 0x08, 0u);
    // The goal's translation became a unit direction from the chain's base
    // (joint 0's parent is the unit: base = the unit's position).
    EXPECT_NEAR(j[2].mTrans.dot(j[2].mTrans), 1.f, 1e-5f);
    EXPECT_EQ(m.mProcJointFlag, 1);
    m.calcLocalMatrix();
    EXPECT_EQ(m.calls, 1u);
    EXPECT_EQ(m.lastJoint, 0);
}
