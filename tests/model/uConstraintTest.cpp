#include "model/uConstraint.h"

#include "model/rConstraint.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// A constraint that records the order its calc runs in.
class TestConstraint : public uConstraint {
public:
    explicit TestConstraint(u32 pri = 1000, std::vector<TestConstraint*>* log = nullptr) : mpLog(log) { mPri = pri; }
    void calc(uModel::Joint*, uModel*) override {
        if (mpLog != nullptr) mpLog->push_back(this);
    }
    cResource* getResource() override { return nullptr; }
    void remove() override {
        ++mRemoves;
        unlink();
    }
    std::vector<TestConstraint*>* mpLog;
    int mRemoves = 0;
};

// Some other implementation of the joint interface.
class PinConstraint : public uModel::Constraint {
public:
    void apply(uModel::Joint*, uModel*) override {}
    u32 getRefJointNum() override { return 0; }
    uModel::Joint* getRefJoint(u32) override { return nullptr; }
    ZtObject* getOwner() override { return nullptr; }
    uModel::Constraint* getNext() override { return nullptr; }
    uModel::Constraint* getPrev() override { return nullptr; }
};

class uConstraintTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {0, 5, 9};
        mModel.setJoints(3, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
    }
    uModel::Joint* joint(u32 i) { return &mModel.getJointArray()[i]; }
    // The chain of a joint from its head, checking the links both ways.
    // Indices are checked too unless a removal left them unnumbered.
    std::vector<uConstraint*> chainOf(uModel::Joint* j, bool indices = true) {
        std::vector<uConstraint*> out;
        auto* record = ztCast<uConstraint::cConstraint>(j->mpConstraint);
        if (record == nullptr) return out;
        uConstraint* prev = nullptr;
        for (uConstraint* c = record->mpParent; c != nullptr && out.size() <= 40; c = c->getNextCns()) {
            EXPECT_EQ(c->getPrevCns(), prev);
            EXPECT_EQ(c->getParentJoint(), j);
            if (indices) EXPECT_EQ(c->getChainIndex(), s32(out.size()));
            out.push_back(c);
            prev = c;
        }
        return out;
    }

    uModel mModel;
};

TEST_F(uConstraintTest, DefaultsAndRecord) {
    TestConstraint c;
    EXPECT_EQ(c.getPriority(), 1000u);
    EXPECT_EQ(c.getChainIndex(), -1);
    EXPECT_FLOAT_EQ(c.mBlendWeight, 1.f);
    EXPECT_FLOAT_EQ(c.mBlendSpeed, 0.02f);
    EXPECT_EQ(c.getRecord()->getOwner(), &c);
    EXPECT_EQ(c.getRecord()->getNext(), nullptr);
    uConstraint::cConstraint alone;
    EXPECT_EQ(alone.getOwner(), nullptr);
    EXPECT_EQ(alone.getRefJointNum(), 0u);
    alone.apply(joint(0), &mModel); // nothing to run
    EXPECT_FALSE(c.unlink());
    c.init();
    EXPECT_EQ(c.getDrawMode(), 1u);
}

TEST_F(uConstraintTest, LowerPriorityBecomesTheHeadAndRunsFirst) {
    std::vector<TestConstraint*> log;
    TestConstraint a(10, &log), b(5, &log);
    ASSERT_TRUE(a.attachJoint(joint(1)));
    EXPECT_EQ(joint(1)->mpConstraint, a.getRecord());
    EXPECT_TRUE((mModel.mMotionCalcFlag & uModel::CALC_CONSTRAINT));
    EXPECT_TRUE((joint(0)->mCalcFlag & 1)) << "ancestors are marked";
    EXPECT_FALSE((joint(2)->mCalcFlag & 1));
    ASSERT_TRUE(b.attachJoint(joint(1)));
    EXPECT_EQ(joint(1)->mpConstraint, b.getRecord());
    EXPECT_EQ(a.getChainIndex(), 1);
    EXPECT_EQ(b.getRecord()->getNext(), a.getRecord());
    EXPECT_EQ(a.getRecord()->getPrev(), b.getRecord());
    joint(1)->mpConstraint->apply(joint(1), &mModel);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], &b);
    EXPECT_EQ(log[1], &a);
    EXPECT_FALSE(b.attachJoint(nullptr));
    EXPECT_EQ(b.getParentJoint(), nullptr) << "attach unlinks first";
    EXPECT_EQ(joint(1)->mpConstraint, a.getRecord()) << "the head's removal hands the joint on";
    EXPECT_TRUE(a.unlink());
    EXPECT_EQ(joint(1)->mpConstraint, nullptr);
}

TEST_F(uConstraintTest, EqualPrioritiesFollowTheExchangeSort) {
    TestConstraint first(2), second(2), third(1);
    ASSERT_TRUE(first.attachJoint(joint(0)));
    ASSERT_TRUE(second.attachJoint(joint(0)));
    EXPECT_EQ(chainOf(joint(0)), (std::vector<uConstraint*>{&first, &second}));
    ASSERT_TRUE(third.attachJoint(joint(0)));
    EXPECT_EQ(chainOf(joint(0)), (std::vector<uConstraint*>{&third, &second, &first}));
}

TEST_F(uConstraintTest, ForeignInterfaceIsReplacedAndByNumberChecks) {
    PinConstraint pin;
    joint(2)->mpConstraint = &pin;
    TestConstraint c;
    ASSERT_TRUE(c.attachJoint(joint(2)));
    EXPECT_EQ(joint(2)->mpConstraint, c.getRecord());
    EXPECT_FALSE(c.attachJoint(nullptr, 5));
    EXPECT_FALSE(c.attachJoint(&mModel, 256));
    EXPECT_FALSE(c.attachJoint(&mModel, 6)) << "unmapped number";
    EXPECT_EQ(joint(2)->mpConstraint, nullptr) << "failed attaches unlink first";
    EXPECT_TRUE(c.attachJoint(&mModel, 5 + 0x100 * 0));
    EXPECT_EQ(c.getParentJoint(), joint(1));
    EXPECT_TRUE(uConstraint::isValidJointNo(nullptr, 10));
    EXPECT_FALSE(uConstraint::isValidJointNo(nullptr, 256));
    EXPECT_FALSE(uConstraint::isValidJointNo(&mModel, 256));
    EXPECT_TRUE(uConstraint::isValidJointNo(&mModel, 9));
    EXPECT_FALSE(uConstraint::isValidJointNo(&mModel, 10));
}

TEST_F(uConstraintTest, AThirtyThirdConstraintIsRefused) {
    std::vector<std::unique_ptr<TestConstraint>> cs;
    for (u32 i = 0; i < 33; ++i) cs.push_back(std::make_unique<TestConstraint>(100 - i));
    for (u32 i = 0; i < 32; ++i) ASSERT_TRUE(cs[i]->attachJoint(joint(0))) << i;
    EXPECT_FALSE(cs[32]->attachJoint(joint(0)));
    EXPECT_EQ(cs[32]->getParentJoint(), nullptr);
    const auto chain = chainOf(joint(0));
    ASSERT_EQ(chain.size(), 32u);
    EXPECT_EQ(chain.front(), cs[31].get());
    EXPECT_EQ(chain.back(), cs[0].get());
}

TEST_F(uConstraintTest, DestroyingAChainMemberUnlinksIt) {
    auto a = std::make_unique<TestConstraint>(1);
    auto b = std::make_unique<TestConstraint>(2);
    auto c = std::make_unique<TestConstraint>(3);
    ASSERT_TRUE(a->attachJoint(joint(0)));
    ASSERT_TRUE(b->attachJoint(joint(0)));
    ASSERT_TRUE(c->attachJoint(joint(0)));
    b.reset();
    EXPECT_EQ(a->getNextCns(), c.get());
    EXPECT_EQ(c->getPrevCns(), a.get());
    a.reset();
    EXPECT_EQ(joint(0)->mpConstraint, c->getRecord());
    c.reset();
    EXPECT_EQ(joint(0)->mpConstraint, nullptr);
}

// Random attach, re-prioritise and remove against a plain sorted list.
TEST_F(uConstraintTest, RandomChainsMatchASortedList) {
    std::mt19937 rng(31);
    std::vector<std::unique_ptr<TestConstraint>> pool;
    for (u32 i = 0; i < 40; ++i) pool.push_back(std::make_unique<TestConstraint>(rng() % 8));
    std::vector<TestConstraint*> members[3];
    for (int step = 0; step < randomCases(4000); ++step) {
        TestConstraint* c = pool[rng() % pool.size()].get();
        const u32 j = rng() % 3;
        for (auto& m : members) m.erase(std::remove(m.begin(), m.end(), c), m.end());
        switch (rng() % 3) {
        case 0:
            if (c->attachJoint(joint(j))) members[j].push_back(c);
            else EXPECT_GE(members[j].size(), 32u);
            break;
        case 1:
            if (c->getParentJoint() != nullptr) {
                for (u32 k = 0; k < 3; ++k)
                    if (c->getParentJoint() == joint(k)) members[k].push_back(c);
            }
            c->setPriority(rng() % 8);
            break;
        default: c->unlink(); break;
        }
        for (u32 k = 0; k < 3; ++k) {
            const auto chain = chainOf(joint(k), false);
            ASSERT_EQ(chain.size(), members[k].size()) << "step " << step;
            std::vector<u32> expect, got;
            for (auto* m : members[k]) expect.push_back(m->getPriority());
            for (auto* m : chain) got.push_back(m->getPriority());
            std::sort(expect.begin(), expect.end());
            ASSERT_EQ(got, expect) << "step " << step;
            for (auto* m : members[k]) ASSERT_NE(std::find(chain.begin(), chain.end(), m), chain.end());
        }
    }
}

TEST_F(uConstraintTest, BlendSteps) {
    TestConstraint c;
    c.mBlend = 0.f;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.98f);
    int moves = 1;
    while (c.mBlendWeight > 0.f && moves < 100) {
        c.move();
        ++moves;
    }
    EXPECT_EQ(c.mBlendWeight, 0.f) << "never passes the target";
    EXPECT_EQ(moves, 51);
    c.mBlend = 0.5f;
    c.mBlendImmediate = 1;
    c.move();
    EXPECT_EQ(c.mBlendWeight, 0.5f);
    c.mBlendImmediate = 0;
    c.setModel(&mModel);
    mModel.mDeltaTime = 10.f;
    c.mBlend = 1.f;
    c.move();
    EXPECT_FLOAT_EQ(c.mBlendWeight, 0.7f) << "the model's own delta time";
    mModel.setBeFlag(cUnit::STATE_KILL);
    c.move();
    EXPECT_EQ(c.getModel(), nullptr) << "a dead model is dropped";
    EXPECT_EQ(c.mRemoves, 1);
}

TEST_F(uConstraintTest, KillDetachesEvenWhenProtected) {
    TestConstraint c;
    c.setBeFlag(cUnit::STATE_ACTIVE);
    c.setFix(true);
    ASSERT_TRUE(c.attachJoint(joint(0)));
    c.kill();
    EXPECT_EQ(c.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    EXPECT_EQ(c.getParentJoint(), nullptr);
    c.setFix(false);
    c.kill();
    EXPECT_EQ(c.getBeFlag(), u32(cUnit::STATE_KILL));
}

// Freeing the model's joints (new joints, or the model going away) lets the
// constraints on them go: none keeps a joint or a link, and a later unlink
// or destruction touches nothing of the freed array.
TEST_F(uConstraintTest, FreedJointsReleaseTheirConstraintChains) {
    auto a = std::make_unique<TestConstraint>(3), b = std::make_unique<TestConstraint>(1);
    TestConstraint other;
    ASSERT_TRUE(a->attachJoint(joint(1)));
    ASSERT_TRUE(b->attachJoint(joint(1)));
    ASSERT_TRUE(other.attachJoint(joint(2)));
    ASSERT_EQ(chainOf(joint(1)), (std::vector<uConstraint*>{b.get(), a.get()}));
    const u8 parents[2] = {255, 0};
    const u8 numbers[2] = {0, 5};
    mModel.setJoints(2, parents, numbers);
    for (const uConstraint* c : std::initializer_list<const uConstraint*>{a.get(), b.get(), &other}) {
        EXPECT_EQ(c->getParentJoint(), nullptr);
        EXPECT_EQ(c->getPrevCns(), nullptr);
        EXPECT_EQ(c->getNextCns(), nullptr);
        EXPECT_EQ(c->getChainIndex(), -1);
    }
    EXPECT_EQ(joint(1)->mpConstraint, nullptr) << "the new joints start without constraints";
    EXPECT_FALSE(a->unlink());
    b.reset(); // destruction unlinks nothing
    // The released units attach to the new joints as any fresh one.
    ASSERT_TRUE(a->attachJoint(joint(1)));
    EXPECT_EQ(chainOf(joint(1)), (std::vector<uConstraint*>{a.get()}));
}

TEST_F(uConstraintTest, ResourceGivesPriorityAndId) {
    TestConstraint c;
    rConstraint r;
    r.mID = 7;
    r.mPri = 3;
    c.setResource(&r);
    EXPECT_EQ(c.mID, 7u);
    EXPECT_EQ(c.getPriority(), 3u);
    cResource other;
    c.setResource(&other);
    c.setResource(nullptr);
    EXPECT_EQ(c.getPriority(), 3u);
}

void expectRowNear(const ZtMatrix& m, u32 row, f32 x, f32 y, f32 z, f32 w) {
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][3], w, 1e-5f) << row;
}

TEST(uConstraintMatrix, MultiplyKeepScaleScalesEachAxisByItsOwnRow) {
    ZtMatrix a = ZtMatrix::identity();
    a.m[0][1] = 1.f; // a's X axis leans into Y
    a.setRow(3, {1.f, 2.f, 3.f, 1.f});
    ZtMatrix b = ZtMatrix::identity();
    b.m[0][0] = 2.f;
    b.m[1][1] = 4.f;
    b.setRow(3, {10.f, 0.f, 0.f, 1.f});
    ZtMatrix out;
    uConstraint::multiplyKeepScale(&out, a, b);
    expectRowNear(out, 0, 2.f, 2.f, 0.f, 0.f); // 2 x (n0 + n1), not (2, 4)
    expectRowNear(out, 1, 0.f, 4.f, 0.f, 0.f);
    expectRowNear(out, 3, 12.f, 8.f, 3.f, 1.f);

    b.setRow(1, {0.f, 0.f, 0.f, 0.f}); // a zero-scale row
    uConstraint::multiplyKeepScale(&out, a, b);
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) ASSERT_FALSE(std::isnan(out.m[r][c])) << r << c;
    expectRowNear(out, 1, 0.f, 0.f, 0.f, 0.f);
}

TEST(uConstraintMatrix, LookAtBuildsRightHandedBases) {
    const ZtVector4 pos(1.f, 2.f, 3.f, 1.f);
    const ZtVector4 aim(0.f, 0.f, 2.f, 0.f), up(0.f, 1.f, 0.f, 0.f);
    for (u32 aimAxis = 1; aimAxis <= 3; ++aimAxis) {
        for (u32 upAxis = 1; upAxis <= 3; ++upAxis) {
            if (aimAxis == upAxis) continue;
            ZtMatrix m;
            uConstraint::makeLookAtMatrix(&m, aimAxis, upAxis, aim, up, pos);
            const ZtVector3 x(m.m[0][0], m.m[0][1], m.m[0][2]), y(m.m[1][0], m.m[1][1], m.m[1][2]),
                z(m.m[2][0], m.m[2][1], m.m[2][2]);
            const ZtVector3 aimRow = aimAxis == 1 ? x : aimAxis == 2 ? y : z;
            const ZtVector3 upRow = upAxis == 1 ? x : upAxis == 2 ? y : z;
            EXPECT_NEAR(aimRow.z, 1.f, 1e-6f) << aimAxis << upAxis;
            EXPECT_NEAR(upRow.y, 1.f, 1e-6f) << aimAxis << upAxis;
            const ZtVector3 c = x.cross(y);
            EXPECT_NEAR(c.dot(z), 1.f, 1e-5f) << "right-handed " << aimAxis << upAxis;
            expectRowNear(m, 3, 1.f, 2.f, 3.f, 1.f);
            EXPECT_EQ(m.m[0][3], 0.f);
        }
    }
    ZtMatrix m;
    uConstraint::makeLookAtMatrix(&m, 5, 2, ZtVector4(2.f, 0.f, 0.f, 0.f), up, pos);
    expectRowNear(m, 0, -1.f, 0.f, 0.f, 0.f);
    // Parallel aim and up: only the translation row is written.
    ZtMatrix keep = ZtMatrix::identity();
    keep.m[0][0] = 7.f;
    uConstraint::makeLookAtMatrix(&keep, 1, 2, up, up, pos);
    EXPECT_EQ(keep.m[0][0], 7.f);
    expectRowNear(keep, 3, 1.f, 2.f, 3.f, 1.f);
    // Equal axes: nothing at all.
    ZtMatrix untouched = ZtMatrix::identity();
    uConstraint::makeLookAtMatrix(&untouched, 2, 2, aim, up, pos);
    expectRowNear(untouched, 3, 0.f, 0.f, 0.f, 1.f);
}

TEST_F(uConstraintTest, RestMatrices) {
    ZtMatrix rest[3] = {ZtMatrix::identity(), ZtMatrix::identity(), ZtMatrix::identity()};
    rest[1].setRow(3, {0.f, 1.f, 0.f, 1.f});
    ZtMatrix out;
    uConstraint::getRestLocalMatrix(&out, &mModel, 5);
    expectRowNear(out, 3, 0.f, 0.f, 0.f, 1.f); // no model resource
    mModel.setRestMatrices(rest);
    uConstraint::getRestLocalMatrix(&out, &mModel, 5);
    expectRowNear(out, 3, 0.f, 1.f, 0.f, 1.f);
    joint(0)->mWmat.setRow(3, {5.f, 0.f, 0.f, 1.f});
    TestConstraint c;
    c.getRestWorldMatrix(&out, &mModel, 5);
    expectRowNear(out, 3, 5.f, 1.f, 0.f, 1.f);
    mModel.mWmat.setRow(3, {0.f, 0.f, 9.f, 1.f});
    c.getRestWorldMatrix(&out, &mModel, 0);
    expectRowNear(out, 3, 0.f, 0.f, 9.f, 1.f); // a root takes the model's matrix
    c.getRestWorldMatrix(&out, &mModel, 6);
    expectRowNear(out, 3, 0.f, 0.f, 0.f, 1.f);
}

} // namespace
