#include "model/constraint/uCnsGroup.h"

#include "model/constraint/rCnsJointOffset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A group that counts the per-node work and the link notifications.
struct CountingGroup : uCnsGroup::cGroup {
    explicit CountingGroup(uCnsGroup* owner) : cGroup(owner) {}
    void applyNode(u32 index, uModel::Joint* joint, uModel*) override { applied.push_back({index, joint}); }
    void onLinked() override { ++linked; }
    std::vector<std::pair<u32, uModel::Joint*>> applied;
    u32 linked = 0;
};

struct CountingCns : uCnsGroup {
    cGroup* createGroup() override { return new CountingGroup(this); }
    void onGroupsChanged() override { ++changes; }
    void onGroupLinkChanged(cGroup*) override { ++notices; }
    u32 changes = 0;
    u32 notices = 0;
};

class uCnsGroupTest : public ::testing::Test {
protected:
    void SetUp() override {
        const u8 parents[3] = {255, 0, 1};
        const u8 numbers[3] = {3, 7, 9};
        mModel.setJoints(3, parents, numbers);
        mModel.setBeFlag(cUnit::STATE_ACTIVE);
    }
    uModel::Joint* joint(u32 i) { return &mModel.getJointArray()[i]; }
    CountingGroup* group(u32 i) { return static_cast<CountingGroup*>(mCns.getGroup(i)); }
    uModel mModel;
    CountingCns mCns;
};

} // namespace

TEST_F(uCnsGroupTest, GroupListFollowsAVectorModel) {
    std::mt19937 rng(7);
    std::vector<uCnsGroup::cGroup*> model;
    for (int step = 0; step < 400; ++step) {
        const u32 op = rng() % 3;
        if (op == 0) {
            const u32 at = rng() % (model.size() + 2); // now and then one past the end
            const bool ok = mCns.insertGroup(at);
            ASSERT_EQ(ok, at <= model.size()) << step;
            if (ok) {
                uCnsGroup::cGroup* g = mCns.getGroup(at);
                ASSERT_EQ(std::count(model.begin(), model.end(), g), 0) << "a new group at " << step;
                model.insert(model.begin() + at, g);
            }
        } else if (op == 1) {
            const u32 at = rng() % (model.size() + 1);
            const bool ok = mCns.removeGroup(at);
            ASSERT_EQ(ok, at < model.size()) << step;
            if (ok) model.erase(model.begin() + at);
        } else {
            const u32 n = rng() % 6;
            mCns.setGroupNum(n);
            const size_t kept = std::min<size_t>(n, model.size());
            model.resize(kept);
            for (u32 i = u32(kept); i < n; ++i) {
                model.push_back(mCns.getGroup(i));
            }
        }
        ASSERT_EQ(mCns.getGroupNum(), model.size()) << step;
        for (u32 i = 0; i < model.size(); ++i) ASSERT_EQ(mCns.getGroup(i), model[i]) << step << " group " << i;
        for (u32 i = 0; i < model.size(); ++i) ASSERT_EQ(model[i]->mpOwner, &mCns);
    }
    EXPECT_GT(mCns.changes, 0u);
}

TEST_F(uCnsGroupTest, InsertAppendsAtTheEndAndStopsAt255) {
    ASSERT_TRUE(mCns.insertGroup(0));
    ASSERT_TRUE(mCns.insertGroup(1));
    EXPECT_FALSE(mCns.insertGroup(3));
    mCns.setGroupNum(255);
    EXPECT_EQ(mCns.getGroupNum(), 255u);
    EXPECT_FALSE(mCns.insertGroup(255));
    mCns.setGroupNum(0);
    EXPECT_EQ(mCns.getGroupNum(), 0u);
    EXPECT_FALSE(mCns.removeGroup(0));
}

TEST_F(uCnsGroupTest, NodeListFollowsAVectorModel) {
    ASSERT_TRUE(mCns.insertGroup(0));
    uCnsGroup::cGroup* g = mCns.getGroup(0);
    std::vector<uCnsGroup::cNode*> model;
    std::mt19937 rng(3);
    for (int step = 0; step < 100; ++step) {
        const u32 n = rng() % 5;
        g->setNodeNum(n);
        const size_t kept = std::min<size_t>(n, model.size());
        model.resize(kept);
        for (u32 i = u32(kept); i < n; ++i) model.push_back(g->getNode(i));
        ASSERT_EQ(g->getNodeNum(), n);
        for (u32 i = 0; i < n; ++i) {
            ASSERT_EQ(g->getNode(i), model[i]) << step;
            ASSERT_NE(g->getChild(i), nullptr);
            EXPECT_EQ(g->getChild(i)->mIndex, i);
            EXPECT_EQ(g->getChild(i)->mpGroup, g);
        }
        EXPECT_EQ(g->getNode(n), nullptr);
        EXPECT_EQ(g->getChild(n), nullptr);
    }
    g->setNodeNum(0);
    EXPECT_EQ(g->getChild(0), nullptr);
    EXPECT_EQ(g->getNode(0), nullptr);
}

TEST_F(uCnsGroupTest, LinkBindsEveryNodeOrNone) {
    mCns.setModel(&mModel);
    mCns.setPriority(40);
    ASSERT_TRUE(mCns.insertGroup(0));
    CountingGroup* g = group(0);
    g->setNodeNum(2);
    // Default joint numbers (255) never link.
    EXPECT_FALSE(g->link(false));
    EXPECT_FALSE(g->isLinked());

    g->getNode(0)->mJointNo = 7;
    g->getNode(1)->mJointNo = 9;
    EXPECT_TRUE(g->link(true));
    EXPECT_EQ(g->linked, 1u);
    EXPECT_EQ(mCns.notices, 1u);
    EXPECT_EQ(joint(1)->mpConstraint, g->getChild(0)->getRecord());
    EXPECT_EQ(joint(2)->mpConstraint, g->getChild(1)->getRecord());
    // Children run after their owner.
    EXPECT_EQ(g->getChild(1)->getPriority(), 41u);
    mCns.setPriority(60);
    EXPECT_EQ(g->getChild(0)->getPriority(), 61u);

    // The chain runs the group's work for each node.
    joint(2)->mpConstraint->apply(joint(2), &mModel);
    ASSERT_EQ(g->applied.size(), 1u);
    EXPECT_EQ(g->applied[0].first, 1u);
    EXPECT_EQ(g->applied[0].second, joint(2));

    // A joint the model lacks: nothing stays bound.
    g->getNode(1)->mJointNo = 12;
    EXPECT_FALSE(g->link(false));
    EXPECT_FALSE(g->isLinked());
    EXPECT_EQ(joint(1)->mpConstraint, nullptr);
    EXPECT_EQ(joint(2)->mpConstraint, nullptr);

    g->getNode(1)->mJointNo = 3;
    mCns.update();
    EXPECT_TRUE(g->isLinked());
    EXPECT_EQ(joint(0)->mpConstraint, g->getChild(1)->getRecord());
    mCns.remove();
    EXPECT_FALSE(g->isLinked());
    EXPECT_EQ(joint(0)->mpConstraint, nullptr);
    // Resizing the node list unbinds the group.
    mCns.update();
    g->setNodeNum(3);
    EXPECT_FALSE(g->isLinked());
    EXPECT_EQ(joint(1)->mpConstraint, nullptr);
}

TEST_F(uCnsGroupTest, WaitingResourceIsConsumedByMove) {
    auto* res = static_cast<rCnsJointOffset*>(rCnsJointOffset::DTI.newInstance());
    res->mPri = 77;
    const s32 refs = res->getRefCount();
    mCns.setPendingResource(res);
    EXPECT_EQ(mCns.getResource(), res);
    EXPECT_EQ(res->getRefCount(), refs + 1);
    mCns.move();
    EXPECT_EQ(mCns.getResource(), nullptr);
    EXPECT_EQ(res->getRefCount(), refs);
    EXPECT_EQ(mCns.getPriority(), 77u);
    res->release();

    // Move links the groups once there is a model.
    mCns.setModel(&mModel);
    ASSERT_TRUE(mCns.insertGroup(0));
    group(0)->setNodeNum(1);
    group(0)->getNode(0)->mJointNo = 3;
    mCns.move();
    EXPECT_TRUE(group(0)->isLinked());
}
