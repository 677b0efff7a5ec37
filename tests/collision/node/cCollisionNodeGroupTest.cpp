#include "collision/node/cCollisionNodeGroup.h"

#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "runtime/cUnit.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

using namespace nCollision;

namespace {

void setBox(cCollisionNode& n, const ZtVector3& lo, const ZtVector3& hi) { n.BoundingAABB = ZtAABB{lo, hi}; }

// Touching boxes join; a gap of 0.01 on any one axis refuses.
TEST(cCollisionNodeGroup, NodesJoinWhileTheirBoxesTouchTheArea) {
    struct Case {
        const char* what;
        ZtVector3 lo, hi;
        bool joins;
    };
    const Case cases[] = {
        {"touching on x", {1, 0, 0}, {2, 1, 1}, true},
        {"touching on y", {0, 1, 0}, {1, 2, 1}, true},
        {"touching on z", {0, 0, 1}, {1, 1, 2}, true},
        {"touching below x", {-1, 0, 0}, {0, 1, 1}, true},
        {"gap on x", {1.01f, 0, 0}, {2, 1, 1}, false},
        {"gap on y", {0, 1.01f, 0}, {1, 2, 1}, false},
        {"gap on z", {0, 0, 1.01f}, {1, 1, 2}, false},
        {"gap below z", {0, 0, -2}, {1, 1, -0.01f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cCollisionNodeGroup g;
        cCollisionNode first, second;
        setBox(first, {0, 0, 0}, {1, 1, 1});
        setBox(second, c.lo, c.hi);
        ASSERT_TRUE(g.addNode(&first));
        EXPECT_EQ(g.addNode(&second), c.joins);
        EXPECT_EQ(g.getNodeNum(), c.joins ? 2u : 1u);
        const ZtVector3 lo = c.joins ? ZtVector3(std::min(0.f, c.lo.x), std::min(0.f, c.lo.y), std::min(0.f, c.lo.z))
                                     : ZtVector3(0, 0, 0);
        const ZtVector3 hi = c.joins ? ZtVector3(std::max(1.f, c.hi.x), std::max(1.f, c.hi.y), std::max(1.f, c.hi.z))
                                     : ZtVector3(1, 1, 1);
        EXPECT_EQ(g.getArea().minpos.x, lo.x);
        EXPECT_EQ(g.getArea().minpos.y, lo.y);
        EXPECT_EQ(g.getArea().minpos.z, lo.z);
        EXPECT_EQ(g.getArea().maxpos.x, hi.x);
        EXPECT_EQ(g.getArea().maxpos.y, hi.y);
        EXPECT_EQ(g.getArea().maxpos.z, hi.z);
    }
    // Reset empties the group: any node starts a new area.
    cCollisionNodeGroup g;
    cCollisionNode a, far;
    setBox(a, {0, 0, 0}, {1, 1, 1});
    setBox(far, {50, 50, 50}, {51, 51, 51});
    ASSERT_TRUE(g.addNode(&a));
    EXPECT_FALSE(g.addNode(&far));
    g.reset();
    EXPECT_EQ(g.getNodeNum(), 0u);
    EXPECT_TRUE(g.addNode(&far));
    EXPECT_EQ(g.getNode(0), &far);
    EXPECT_EQ(g.getArea().minpos.x, 50.f);
}

TEST(cMotionSequenceSupport, RulesByHand) {
    struct Case {
        u32 rule, now, target;
        bool pass;
    };
    const Case cases[] = {
        {1, 0x5, 0x5, true},  {1, 0x5, 0x4, false}, {2, 0x5, 0x4, true},  {2, 0x5, 0x2, false},
        {2, 0xFF, 0x0, false}, {3, 0x5, 0x5, false}, {3, 0x5, 0x4, true},  {4, 0x5, 0x2, true},
        {4, 0x5, 0x4, false}, {4, 0x0, 0x0, true},  {4, 0xFF, 0x0, true}, {7, 0x0, 0x1, true},
        {0, 0x0, 0x1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rule << " " << c.now << " " << c.target);
        cMotionSequenceSupport gate;
        gate.Rule = c.rule;
        gate.mNowSequenceBit = c.now;
        gate.mTargetSequenceBit = c.target;
        EXPECT_EQ(gate.evaluate(), c.pass);
        gate.mFlgActive = false;
        EXPECT_TRUE(gate.evaluate());
    }
}

// A model with one motion layer whose sequence track is given per call;
// records what it was asked.
struct SequenceModel : nodetest::FakeModel {
    bool hasBank = true;
    f32 frame = 0.f;
    u32 word = 0;
    u32 bits = 0;
    mutable std::vector<std::pair<s32, s32>> asked;
    cUnit* unit = nullptr;
    bool getMotionState(u32 bank, u32, u32, u16* m, f32* f, u32* sequence) const override {
        if (!hasBank || bank != 0) return false;
        *m = 1;
        *f = frame;
        *sequence = word;
        return true;
    }
    u32 getSequenceBits(u32, u32, s32 from, s32 to) const override {
        asked.emplace_back(from, to);
        return bits;
    }
    cUnit* getAttachUnit() const override { return unit; }
};

TEST(cMotionSequenceSupport, UpdateReadsTheBitsSinceTheLastFrame) {
    SequenceModel model;
    cMotionSequenceSupport gate;
    gate.Rule = 2;
    gate.mTargetSequenceBit = 0x4;
    model.frame = 7.9f;
    model.word = 0x1;
    model.bits = 0x4;
    EXPECT_TRUE(gate.update(&model));
    EXPECT_EQ(gate.mNowSequenceBit, 0x5u);
    ASSERT_EQ(model.asked.size(), 1u);
    EXPECT_EQ(model.asked[0], std::make_pair(0, 7));
    EXPECT_EQ(gate.mTargetBeforeMotionFrame, 7.9f);
    model.frame = 12.f;
    model.bits = 0;
    EXPECT_FALSE(gate.update(&model));
    EXPECT_EQ(model.asked[1], std::make_pair(7, 12));
    // Frames beyond the s32 range saturate.
    model.frame = 1e20f;
    gate.update(&model);
    EXPECT_EQ(model.asked[2], std::make_pair(12, INT_MAX));
    model.frame = -1e20f;
    gate.update(&model);
    EXPECT_EQ(model.asked[3], std::make_pair(INT_MAX, INT_MIN));
    EXPECT_EQ(nCollision::truncFrame(0.f / 0.f), 0);

    // Out of range or without the motion list: false, nothing seen.
    struct Bad {
        u32 layer, page;
        bool bank;
    };
    for (const Bad& b : {Bad{8, 0, true}, Bad{0, 4, true}, Bad{0, 0, false}}) {
        cMotionSequenceSupport g;
        g.MotionListNo = b.layer;
        g.SequencePageNo = b.page;
        model.hasBank = b.bank;
        g.mNowSequenceBit = 0xFF;
        EXPECT_FALSE(g.update(&model));
        EXPECT_EQ(g.mNowSequenceBit, 0u);
    }
    // An inactive gate passes and sees nothing.
    cMotionSequenceSupport off;
    off.mFlgActive = false;
    off.mNowSequenceBit = 3;
    EXPECT_TRUE(off.update(nullptr));
    EXPECT_EQ(off.mNowSequenceBit, 0u);
}

cGeometryJoint* addJoint(cGeometryJointGroup& g, u32 type) {
    ZtGeomSphere s;
    const s32 i = g.addGeometry(&s, true);
    auto* j = ztCast<cGeometryJoint>(static_cast<ZtObject*>(g.getGeometry(u32(i))));
    j->setGeometryType(type);
    return j;
}

TEST(cGeometryJointGroup, UniqueIDsCopyAndReadPastTheCount) {
    cGeometryJointGroup src;
    EXPECT_EQ(src.getEditDTI(), &cGeometryJoint::DTI);
    src.resizeUniqueID(3);
    for (u32 i = 0; i < 3; ++i) src.setUniqueID(100 + i, i);
    src.setUniqueID(7, 3); // past the count: ignored
    EXPECT_EQ(src.getUniqueIDNum(), 3u);
    EXPECT_EQ(src.getUniqueID(2), 102u);
    EXPECT_EQ(src.getUniqueID(3), 0xFFFFFFFFu);
    addJoint(src, ZtGeometry::TYPE_SPHERE);
    src.mpFreeObject = new cMotionSequenceSupport();
    static_cast<cMotionSequenceSupport*>(src.mpFreeObject)->Rule = 3;

    cGeometryJointGroup dst;
    dst.resizeUniqueID(5);
    dst.copy(src);
    ASSERT_EQ(dst.getUniqueIDNum(), 3u);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(dst.getUniqueID(i), 100 + i);
    auto* free = ztCast<cMotionSequenceSupport>(dst.mpFreeObject);
    ASSERT_NE(free, nullptr);
    EXPECT_NE(free, src.mpFreeObject);
    EXPECT_EQ(free->Rule, 3u);
    // Copying from a node that is not a joint group changes nothing.
    cCollisionNode plain;
    dst.copy(plain);
    EXPECT_EQ(dst.getUniqueIDNum(), 3u);
}

TEST(cGeometryJointGroup, DropsAModelWhoseUnitLeftTheLiveStates) {
    cUnit unit;
    SequenceModel model;
    model.unit = &unit;
    for (u32 state : {u32(cUnit::STATE_CREATED), u32(cUnit::STATE_ACTIVE), u32(cUnit::STATE_KILL),
                      u32(cUnit::STATE_DELETING)}) {
        SCOPED_TRACE(state);
        cGeometryJointGroup g;
        cGeometryJoint* j = addJoint(g, ZtGeometry::TYPE_SPHERE);
        unit.setBeFlag(cUnit::STATE_ACTIVE);
        g.setModel(&model);
        EXPECT_EQ(j->getAttachModel(), &model);
        unit.setBeFlag(state);
        g.update();
        const bool live = state == cUnit::STATE_CREATED || state == cUnit::STATE_ACTIVE;
        EXPECT_EQ(g.getModel(), live ? &model : nullptr);
        EXPECT_EQ(j->getAttachModel(), live ? &model : nullptr);
    }
}

TEST(cGeometryJointGroup, GateSwitchesAndReactivationResetsSweptSpheres) {
    SequenceModel model;
    model.pos = ZtVector3(0, 0, 0);
    cGeometryJointGroup g;
    cGeometryJoint* j = addJoint(g, ZtGeometry::TYPE_LINESWEPTSPHERE);
    static_cast<ZtGeomLineSweptSphere*>(j->Geometry)->mCapsule = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(0, 0, 0), 1};
    g.setModel(&model);
    g.mpMotionSequenceSupport = new cMotionSequenceSupport();
    g.mpMotionSequenceSupport->mTargetSequenceBit = 0x2;
    model.bits = 0x2;
    g.update();
    EXPECT_TRUE(g.isActive());
    // The gate closes; the model moves far while the group is off.
    model.bits = 0;
    g.update();
    EXPECT_FALSE(g.isActive());
    model.pos = ZtVector3(100, 0, 0);
    // Turned on: the sphere does not sweep from where it was when the group
    // went off.
    g.setActive(true);
    const ZtCapsule& w = static_cast<ZtGeomLineSweptSphere*>(j->mpAttachGeometry)->mCapsule;
    EXPECT_EQ(w.p0.x, 100.f);
    EXPECT_EQ(w.p1.x, 100.f);
    model.bits = 0x2;
    g.update();
    EXPECT_TRUE(g.isActive());
}

} // namespace
