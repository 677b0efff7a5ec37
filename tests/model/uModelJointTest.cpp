#include "model/uModel.h"

#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/rMotionList.h"
#include "runtime/cUnitJoint.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"
#include "runtime/sVibration.h"
#include "tests/model/ModelTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace modtest;

namespace {

class Animated : public uModel {
public:
    Animated() { setBeFlag(STATE_ACTIVE); }
};

ZtMatrix rotation(f32 x, f32 y, f32 z) {
    ZtMatrix m;
    uCoord::makeEulerMatrix(&m, 0, {x, y, z, 0.f});
    return m;
}

// Joints: 0 root, 1 child of 0, 2 child of 1, 3 child of 0; numbers 20 + i;
// rest matrices with rotations; mirror partners 1 <-> 3.
Model skeleton() {
    Model m;
    m.joints.resize(4);
    const u8 parents[4] = {255, 0, 1, 0};
    for (u32 i = 0; i < 4; ++i) {
        Joint& j = m.joints[i];
        j.no = u8(20 + i);
        j.parent = parents[i];
        j.radius = 0.5f + f32(i);
        j.offset[0] = f32(i);
        j.offset[1] = 1.f;
        j.rest = rotation(0.1f * f32(i), 0.2f, -0.3f * f32(i));
        j.rest.setRow(3, {j.offset[0], j.offset[1], 0.f, 1.f});
    }
    m.joints[1].symmetry = 3;
    m.joints[3].symmetry = 1;
    return m;
}

void expectMatrix(const ZtMatrix& a, const ZtMatrix& b, f32 tol) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << "m" << r << c;
}

// The world matrix of joint i by brute force up the parent chain.
ZtMatrix bruteWorld(uModel& m, u32 i) {
    const uModel::Joint& j = m.getJointArray()[i];
    ZtMatrix l;
    zmodel::quatToMatrix(&l, j.mQuat, j.mTrans);
    const f32 s[3] = {j.mScale.x, j.mScale.y, j.mScale.z};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) l.m[r][c] *= s[r];
    const ZtMatrix parent = j.mParent == 255 ? m.mWmat : bruteWorld(m, j.mParent);
    return l * parent;
}

class ReadConstraint : public uModel::Constraint {
public:
    std::vector<uModel::Joint*> reads;
    std::vector<uModel::Joint*>* log = nullptr;
    void apply(uModel::Joint* joint, uModel*) override {
        if (log) log->push_back(joint);
    }
    u32 getRefJointNum() override { return u32(reads.size()); }
    uModel::Joint* getRefJoint(u32 i) override { return reads[i]; }
    ZtObject* getOwner() override { return nullptr; }
    uModel::Constraint* getNext() override { return nullptr; }
    uModel::Constraint* getPrev() override { return nullptr; }
};

} // namespace

TEST(uModelJointTest, JointsComeFromTheResource) {
    ModelRef r(skeleton());
    ASSERT_NE(r.get(), nullptr);
    Animated m;
    EXPECT_EQ(m.getDrawMode(), 6183u);
    m.setModel(r.get());
    ASSERT_EQ(m.getJointNum(), 4u);
    const uModel::Joint* j = m.getJointArray();
    EXPECT_EQ(j[2].mNo, 22);
    EXPECT_EQ(j[2].mParent, 1);
    EXPECT_EQ(j[1].mSymmetry, 3);
    EXPECT_EQ(j[0].mChildNum, 2);
    EXPECT_EQ(j[3].mTrans, ZtVector4(3.f, 1.f, 0.f, 0.f));
    EXPECT_EQ(m.getJoint(23), &j[3]);
    EXPECT_EQ(m.getJoint(5), nullptr);
    // The rest rotation: the quaternion's matrix is the rest matrix's 3x3.
    ZtMatrix q;
    zmodel::quatToMatrix(&q, j[2].mQuat, {});
    for (u32 a = 0; a < 3; ++a)
        for (u32 b = 0; b < 3; ++b) EXPECT_NEAR(q.m[a][b], r.get()->getRestMatrices()[2].m[a][b], 1e-6f);
    // Depths 0, 1, 2, 1: the order is ascending by depth.
    const u8* order = m.getJointCalcOrder();
    for (u32 k = 1; k < 4; ++k) EXPECT_LE(j[order[k - 1]].mDepth, j[order[k]].mDepth);
    EXPECT_EQ(order[0], 0);
    EXPECT_EQ(order[3], 2);
    EXPECT_EQ(j[2].getCalcNo(), 3u);
    // Unknown numbers and -1 give the unit's matrix.
    EXPECT_EQ(m.getJointMatrix(-1), &m.mWmat);
    EXPECT_EQ(m.getJointMatrix(99), &m.mWmat);
    EXPECT_EQ(m.getJointMatrix(300), &m.mWmat);
    EXPECT_EQ(m.getJointMatrix(21), &j[1].mWmat);
    EXPECT_EQ(m.getPoseCapture(4), nullptr);
    EXPECT_NE(m.getPoseCapture(3), nullptr);
}

TEST(uModelJointTest, WorldMatricesFollowTheParentChain) {
    ModelRef r(skeleton());
    Animated m;
    m.setModel(r.get());
    m.setAngle({0.4f, -0.2f, 0.9f, 0.f});
    m.mPos = {3.f, 4.f, 5.f, 0.f};
    m.mScale = {2.f, 1.f, 0.5f, 0.f};
    m.getJointArray()[1].mScale = {1.f, 2.f, 1.f, 0.f};
    m.calcLocalMatrix();
    m.updateWorldMatrix();
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectMatrix(m.getJointArray()[i].mWmat, bruteWorld(m, i), 2e-5f);
    }
    EXPECT_EQ(m.mModelStatus & 1, 1u);
    // The reverse step gives back the local transforms of an orthogonal pose.
    m.mScale = {1.f, 1.f, 1.f, 0.f};
    m.getJointArray()[1].mScale = {1.f, 1.f, 1.f, 0.f};
    m.updateWorldMatrix();
    uModel::Joint& j = m.getJointArray()[2];
    const ZtMatrix w = j.mWmat;
    j.mQuat = {0.f, 0.f, 0.f, 1.f};
    j.mTrans = {9.f, 9.f, 9.f, 0.f};
    j.calcLocalFromWorld(&m);
    m.calcJointMatrix(&j);
    expectMatrix(j.mWmat, w, 1e-4f);
    // Bounds from the joints: every joint's sphere lies inside.
    ZtVector4 s;
    ASSERT_TRUE(m.getBoundingSphere(&s));
    for (u32 i = 0; i < 4; ++i) {
        const ZtMatrix& jw = m.getJointArray()[i].mWmat;
        const f32 dx = jw.m[3][0] - s.x, dy = jw.m[3][1] - s.y, dz = jw.m[3][2] - s.z;
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), s.w + 1e-4f);
    }
}

TEST(uModelJointTest, RulesAndPassFlags) {
    Animated m;
    const u8 parents[3] = {255, 0, 1};
    m.setJoints(3, parents, nullptr);
    uModel::Joint* j = m.getJointArray();
    m.mWmat = ZtMatrix::identity();
    m.mWmat.m[0][0] = 0.f; // a zero-length parent row for the root's children
    j[1].mTrans = {1.f, 2.f, 3.f, 0.f};
    // Parent-scale rule: the zero row is used unnormalised.
    m.mMotionCalcFlag = 0x40;
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 0);
    EXPECT_NE(m.mDrawFlagsB & (1u << 6), 0u);
    EXPECT_EQ(j[0].mWmat.m[0][0], 0.f);
    // Joint-scale-free rule ignores the joint's scale.
    m.mWmat = ZtMatrix::identity();
    j[0].mScale = {3.f, 3.f, 3.f, 0.f};
    m.mMotionCalcFlag = uModel::CALC_NO_SCALE;
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 0);
    EXPECT_FLOAT_EQ(j[0].mWmat.m[0][0], 1.f);
    // mAttr 0x20 keeps what other code wrote, and its constraint stays idle.
    std::vector<uModel::Joint*> log;
    ReadConstraint c1, c2;
    c1.log = c2.log = &log;
    j[1].setConstraint(&c1);
    j[2].setConstraint(&c2);
    EXPECT_NE(m.mMotionCalcFlag & uModel::CALC_CONSTRAINT, 0u);
    j[1].mAttr = 0x20;
    j[1].mWmat.m[3][0] = 77.f;
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 0);
    EXPECT_EQ(j[1].mWmat.m[3][0], 77.f);
    EXPECT_EQ(log, (std::vector<uModel::Joint*>{&j[2]}));
    // No matrices, constraints still run in order.
    j[1].mAttr = 0;
    log.clear();
    m.mMotionCalcFlag |= uModel::CALC_NO_MATRIX;
    j[0].mWmat.m[3][0] = 55.f;
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 0);
    EXPECT_EQ(j[0].mWmat.m[3][0], 55.f);
    EXPECT_EQ(log, (std::vector<uModel::Joint*>{&j[1], &j[2]}));
    // Flags 0x2: no constraints in this pass; flags 0x1: constrained joints only.
    log.clear();
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 2);
    EXPECT_TRUE(log.empty());
    j[1].setConstraint(nullptr);
    j[2].setConstraint(nullptr);
    m.mMotionCalcFlag = 0;
    m.initJointCalcOrder();
    j[2].setConstraint(&c2); // marks 2, 1 and 0
    j[2].mCalcFlag &= ~1;
    j[0].mTrans = {1.f, 0.f, 0.f, 0.f};
    j[2].mWmat.m[3][0] = -5.f;
    m.updateJointMatrices(m.getJointCalcOrder(), 3, 1);
    EXPECT_FLOAT_EQ(j[0].mWmat.m[3][0], 1.f);
    EXPECT_EQ(j[2].mWmat.m[3][0], -5.f) << "a joint off the constraint path is skipped";
    // The model lets its joints' constraints go when it frees them: c2 goes
    // out of scope first, so it leaves its joint before.
    j[2].setConstraint(nullptr);
}

TEST(uModelJointTest, CalculationOrderWithConstraints) {
    // Depths (1, 1, 0) in array order give the order (2, 1, 0).
    Animated m;
    const u8 parents[3] = {2, 2, 255};
    m.setJoints(3, parents, nullptr);
    const u8* order = m.getJointCalcOrder();
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 1);
    EXPECT_EQ(order[2], 0);
    // A constraint on A reading its descendant B puts A after B.
    Animated n;
    const u8 chain[4] = {255, 0, 1, 2};
    n.setJoints(4, chain, nullptr);
    uModel::Joint* j = n.getJointArray();
    ReadConstraint c;
    c.reads = {&j[3]};
    j[1].setConstraint(&c);
    n.mJointDependencyRequest = 1;
    n.updateJointMatrices(n.getJointCalcOrder(), 4, 0);
    EXPECT_EQ(n.mJointDependencyRequest, 0);
    EXPECT_GT(j[1].mDepth, j[3].mDepth);
    EXPECT_EQ(j[0].mDepth, 0u);
    const u8* o = n.getJointCalcOrder();
    u32 at1 = 0, at3 = 0;
    for (u32 k = 0; k < 4; ++k) {
        if (o[k] == 1) at1 = k;
        if (o[k] == 3) at3 = k;
    }
    EXPECT_GT(at1, at3);
    // A constraint reading a joint of another model changes no depth.
    Animated p;
    const u8 line[3] = {255, 0, 1};
    p.setJoints(3, line, nullptr);
    ReadConstraint other;
    other.reads = {&m.getJointArray()[0]};
    p.getJointArray()[1].setConstraint(&other);
    p.rebuildJointCalcOrder();
    for (u32 k = 0; k < 3; ++k) EXPECT_EQ(p.getJointArray()[k].mDepth, k);
    // A cycle through constraints ends.
    ReadConstraint back;
    back.reads = {&j[1]};
    j[3].setConstraint(&back);
    n.rebuildJointCalcOrder();
    for (u32 k = 0; k < 4; ++k) EXPECT_NE(j[k].mDepth, 0xFFFFFFFFu);
    // The constraints go out of scope before the models that free the
    // joints holding them: they leave their joints first.
    j[1].setConstraint(nullptr);
    j[3].setConstraint(nullptr);
    p.getJointArray()[1].setConstraint(nullptr);
}

TEST(uModelJointTest, ModelResourceChanges) {
    sScene scene;
    {
        ModelRef r(skeleton());
        Model same = skeleton();
        ModelRef r2(same);
        Model other = skeleton();
        other.joints[3].radius = 9.f;
        ModelRef r3(other);
        Animated m;
        m.setModel(r.get());
        // Four joints take one block of the scene's first row.
        EXPECT_EQ(u32(m.mJointBlock), (1u << 24) | 0u);
        EXPECT_EQ(scene.getJointRowMask(0), 1u);
        Animated second;
        second.setModel(r.get());
        EXPECT_EQ(u32(second.mJointBlock), (1u << 24) | (1u << 12));
        EXPECT_EQ(scene.getJointRowMask(0), 3u);
        m.getJointArray()[2].mTrans = {7.f, 7.f, 7.f, 0.f};
        // Identical joint records: the pose stays.
        m.setModel(r2.get());
        EXPECT_EQ(m.getJointArray()[2].mTrans.x, 7.f);
        // Other records: the joints are set up again.
        m.setModel(r3.get());
        EXPECT_EQ(m.getJointArray()[2].mTrans.x, 2.f);
        m.setModel(nullptr);
        EXPECT_EQ(m.mJointBlock, -1);
        EXPECT_EQ(scene.getJointRowMask(0), 2u) << "the block went back to the store";
        EXPECT_EQ(m.getJointNum(), 0u);
        EXPECT_EQ(m.mDrawState, 2u);
        EXPECT_EQ(m.getJointMatrix(20), &m.mWmat);
        // Banks above 15 and layer counts above 8 are ignored.
        m.setMotionList(nullptr, 16);
        m.setMotionLayerNum(9);
        EXPECT_EQ(m.mBlendNum, 4u);
        m.setMotionLayerNum(8);
        EXPECT_EQ(m.mBlendNum, 8u);
        EXPECT_FALSE(m.setLayerMotion(8, 0, 0.f, 0.f, 1.f, 0));
    }
    // The second model gave its block back when it was destroyed.
    EXPECT_EQ(scene.getJointRowMask(0), 0u);
}

TEST(uModelJointTest, NoJointBlockWithoutScene) {
    ASSERT_EQ(sScene::get(), nullptr);
    ModelRef r(skeleton());
    Animated m;
    m.setModel(r.get());
    EXPECT_EQ(m.mJointBlock, -1);
    EXPECT_EQ(m.getJointNum(), 4u);
}

TEST(uModelJointTest, PoseCaptureBlendSkipsMarkedJoints) {
    ModelRef r(skeleton());
    Animated m;
    m.setModel(r.get());
    uModel::Joint* j = m.getJointArray();
    for (u32 i = 0; i < 4; ++i) {
        uModel::PoseCapture* c = m.getPoseCapture(i);
        c->mOwner = 1;
        c->mTrans = {10.f, 0.f, 0.f, 0.f};
        c->mScale = {1.f, 1.f, 1.f, 0.f};
        c->mQuat = j[i].mQuat;
        j[i].mTrans = {0.f, 0.f, 0.f, 0.f};
    }
    j[1].mAttr = 0x01;
    j[2].mAttr = 0x40;
    m.getLayer(1)->mState = 0x0100;
    m.getLayer(1)->mInterRate = 0.25f;
    m.blendPoseCapture();
    EXPECT_FLOAT_EQ(j[0].mTrans.x, 2.5f);
    EXPECT_EQ(j[1].mTrans.x, 0.f);
    EXPECT_EQ(j[2].mTrans.x, 0.f);
    EXPECT_FLOAT_EQ(j[3].mTrans.x, 2.5f);
    // Without a fading layer nothing blends and the accumulated flags clear.
    m.getLayer(1)->mState = 0;
    m.mMotionCalcFlagAccum = 0x40;
    m.blendPoseCapture();
    EXPECT_EQ(m.mMotionCalcFlagAccum, 0u);
    EXPECT_FLOAT_EQ(j[0].mTrans.x, 2.5f);
}

TEST(uModelLinksTest, RuntimeHooksReachModelJoints) {
    uModel::installLinks();
    ModelRef r(skeleton());
    Animated m;
    m.setModel(r.get());
    m.mPos = {1.f, 2.f, 3.f, 0.f};
    m.move();
    // Cameras and vibration sources find joint matrices by number.
    EXPECT_EQ(cUnitJoint::getJointMatrix(&m, 22), &m.getJointArray()[2].mWmat);
    EXPECT_EQ(cUnitJoint::getJointMatrix(&m, -1), &m.mWmat);
    ZtVector3 p;
    ASSERT_TRUE(sVibration::sUnitLink.getJointPosition(&m, 21, &p));
    EXPECT_FLOAT_EQ(p.x, m.getJointArray()[1].mWmat.m[3][0]);
    EXPECT_FLOAT_EQ(p.y, m.getJointArray()[1].mWmat.m[3][1]);
    ZtMatrix w;
    ASSERT_TRUE(sVibration::sUnitLink.getWorldMatrix(&m, &w));
    EXPECT_EQ(w, m.mWmat);
    // A unit without matrices has none.
    Animated* none = nullptr;
    EXPECT_EQ(cUnitJoint::getJointMatrix(none, 0), nullptr);
    EXPECT_TRUE(m.isKindOf(sUnit::sModelLink.baseModel));
    EXPECT_NE(ZtDTI::findByName("uModel"), nullptr);
    EXPECT_NE(ZtDTI::findByName("rModel"), nullptr);
    EXPECT_NE(ZtDTI::findByName("uModel::Joint"), nullptr);
    // The joint node is creatable: an empty array with room for four.
    const ZtDTI* node = ZtDTI::findByName("uModel::JointDAGNode");
    ASSERT_NE(node, nullptr);
    auto* n = static_cast<uModel::JointDAGNode*>(const_cast<ZtDTI*>(node)->newInstance());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mArray.getLength(), 0u);
    EXPECT_EQ(n->mArray.getCapacity(), 4u);
    EXPECT_FALSE(n->mArray.isAutoDelete());
    delete n;
}

TEST(uModelJointTest, TranslateMovesEveryJointAndHiddenUnitsMarkTheirDrawState) {
    ModelRef r(skeleton());
    Animated m;
    m.setModel(r.get());
    m.move();
    const f32 before = m.getJointArray()[3].mWmat.m[3][2];
    m.translate({0.f, 0.f, 2.f, 0.f}, 0);
    EXPECT_FLOAT_EQ(m.getJointArray()[3].mWmat.m[3][2], before + 2.f);
    EXPECT_FLOAT_EQ(m.mPos.z, 2.f);
    m.mDrawState = 0;
    m.setDraw(false);
    m.updateWorldMatrix();
    EXPECT_EQ(m.mDrawState, 2u);
}
