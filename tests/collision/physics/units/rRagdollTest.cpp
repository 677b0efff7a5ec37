#include "collision/physics/units/rRagdoll.h"
#include "framework/ZtStream.h"
#include "tests/collision/physics/units/RddTestWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

template <class R>
bool loadBytes(R& r, std::string bytes) {
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&s);
}

template <class R>
std::string saveBytes(R& r) {
    std::vector<char> buffer(1 << 16);
    ZtMemoryStream s(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    EXPECT_TRUE(r.save(&s));
    return std::string(buffer.data(), s.getPosition());
}

// Three bodies, two joints, two limit sets (the second a hinge) and one
// extra entry.
rddtest::File sample() {
    rddtest::File f = rddtest::chain(3);
    f.limitSets = 2;
    f.limits.resize(4);
    f.limits[3].flags = 4;
    f.limits[3].limit0 = 1.25f;
    f.joints[1].friction = 0.5f;
    f.joints[1].frame[2] = 0.6f;
    f.extra.push_back({1, 2, 3, 4});
    return f;
}

} // namespace

TEST(rRagdoll, LoadsTreeJointsLimitsExtraAndBodies) {
    rRagdoll r;
    EXPECT_STREQ(r.getExtension(), "rdd");
    EXPECT_EQ(r.getAttr(), 16u);
    ASSERT_TRUE(loadBytes(r, sample().write()));
    EXPECT_EQ(r.getTreeBodyCount(), 3u);
    EXPECT_EQ(r.getBodyCount(), 3u);
    EXPECT_EQ(r.getJointCount(), 2u);
    EXPECT_EQ(rRagdoll::getJointCount(&r), 2u);
    EXPECT_EQ(rRagdoll::getJointCount(nullptr), 0u);
    EXPECT_EQ(r.getLimitSetCount(), 2u);
    EXPECT_EQ(r.getBodyTree(0)->mBodyFlags, 1u);
    EXPECT_EQ(r.getBodyTree(1)->mParent, 0u);
    EXPECT_EQ(r.getBodyTree(1)->mFirstChild, 2u);
    EXPECT_EQ(r.getBodyTree(2)->mNextSibling, 255u);
    EXPECT_EQ(r.getJoint(1)->mBodyA, 1u);
    EXPECT_EQ(r.getJoint(1)->mBodyB, 2u);
    EXPECT_EQ(r.getJoint(1)->mPivotJoint, 2u);
    EXPECT_EQ(r.getJoint(1)->mFriction, 0.5f);
    EXPECT_EQ(r.getJoint(1)->mJointFrame[2], 0.6f);
    EXPECT_EQ(r.getJointLimit(0, 1)->mLimitFlags, 0u);
    EXPECT_EQ(r.getJointLimit(1, 1)->mLimitFlags, rRagdoll::HINGE_FLAG);
    EXPECT_EQ(r.getJointLimit(1, 1)->mLimit0, 1.25f);
    EXPECT_EQ(r.getJointLimit(0, 0)->mHingeAxis[2], -0.5f);
    EXPECT_EQ(r.getJointLimit(2, 0), nullptr);
    EXPECT_EQ(r.getJoint(2), nullptr);
    EXPECT_EQ(r.getExtra(0)->mWord[3], 4u);
    EXPECT_EQ(r.getExtra(1), nullptr);
    EXPECT_EQ(r.getBody(2)->mJoint, 2u);
    EXPECT_EQ(r.mRagdollHeader.mExtraSlot, 0u);
    EXPECT_EQ(uintptr_t(r.mpExtra) % 16, 0u);
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), r.getTreeOrder());

    r.clear();
    EXPECT_EQ(r.getJointCount(), 0u);
    EXPECT_EQ(r.getBodyCount(), 0u);
    EXPECT_EQ(r.getBodyTree(0), nullptr);
}

TEST(rRagdoll, SaveThenLoadIsByteIdentical) {
    for (const rddtest::File& f : {sample(), rddtest::chain(1), rddtest::chain(5)}) {
        const std::string bytes = f.write();
        rRagdoll r;
        ASSERT_TRUE(loadBytes(r, bytes));
        EXPECT_EQ(saveBytes(r), bytes);
    }
}

TEST(rRagdoll, EdgeCountsLoad) {
    // No joints: the extra table follows the body tree directly.
    rddtest::File noJoints = rddtest::chain(2);
    noJoints.joints.clear();
    noJoints.extra.push_back({9, 8, 7, 6});
    rRagdoll a;
    ASSERT_TRUE(loadBytes(a, noJoints.write()));
    EXPECT_EQ(a.getJointCount(), 0u);
    EXPECT_EQ(a.getExtra(0)->mWord[0], 9u);
    EXPECT_EQ(static_cast<const void*>(a.getExtra(0)), static_cast<const void*>(a.getBodyTree(0) + 2));

    // No limit sets: the file loads, but no joint has limits.
    rddtest::File noLimits = rddtest::chain(3);
    noLimits.limitSets = 0;
    rRagdoll b;
    ASSERT_TRUE(loadBytes(b, noLimits.write()));
    EXPECT_EQ(b.getJointCount(), 2u);
    EXPECT_EQ(b.getJointLimit(0, 0), nullptr);
}

TEST(rRagdoll, RejectsBadFiles) {
    const std::string good = sample().write();
    const size_t block = 32 + 16 * (3 + 2 * (3 * 2 + 5) + 1);
    struct Case {
        const char* name;
        std::function<std::string()> bytes;
    };
    auto edited = [](std::function<void(rddtest::File&)> edit) {
        return [edit] {
            rddtest::File f = sample();
            edit(f);
            return f.write();
        };
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }},
        {"short header", [&] { return good.substr(0, 31); }},
        {"short block", [&] { return good.substr(0, block - 1); }},
        {"no rbd", [&] { return good.substr(0, block); }},
        {"short rbd", [&] { return good.substr(0, good.size() - 4); }},
        {"magic", edited([](rddtest::File& f) { f.magic = 0x00444453u; })},
        {"version + 1", edited([](rddtest::File& f) { f.version += 1; })},
        {"version - 1", edited([](rddtest::File& f) { f.version -= 1; })},
        {"parent past the tree", edited([](rddtest::File& f) { f.tree[1].parent = 3; })},
        {"child past the tree", edited([](rddtest::File& f) { f.tree[0].firstChild = 200; })},
        {"sibling past the tree", edited([](rddtest::File& f) { f.tree[2].nextSibling = 3; })},
        {"joint body A past the tree", edited([](rddtest::File& f) { f.joints[0].bodyA = 3; })},
        {"joint body B past the tree", edited([](rddtest::File& f) { f.joints[1].bodyB = 0xFFFFFFFFu; })},
        {"rbd has a body less", edited([](rddtest::File& f) { f.rbd.bodies.pop_back(); })},
        {"rbd has a body more", edited([](rddtest::File& f) { f.rbd.bodies.push_back(f.rbd.bodies[0]); })},
        {"huge extra table", edited([](rddtest::File& f) { f.extraCountOverride = 0xFFFFFFFFu; })},
        {"bad rbd", edited([](rddtest::File& f) { f.rbd.magic = 0; })},
    };
    for (const Case& c : cases) {
        rRagdoll r;
        EXPECT_FALSE(loadBytes(r, c.bytes())) << c.name;
        // A failed load leaves nothing behind.
        EXPECT_EQ(r.getJointCount(), 0u) << c.name;
        EXPECT_EQ(r.getBodyTree(0), nullptr) << c.name;
        EXPECT_EQ(r.getBodyCount(), 0u) << c.name;
    }
    // A stream that cannot be read.
    std::string bytes = good;
    ZtMemoryStream writeOnly(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_WRITE);
    rRagdoll r;
    EXPECT_FALSE(r.load(&writeOnly));
}

TEST(rRagdoll, CyclicTreeIsWalkedOncePerBody) {
    rddtest::File f = rddtest::chain(4);
    // 0 -> 1 -> 2 -> 3, and 3's child is 1 again; 2 and 1 also siblings of
    // each other.
    f.tree[3].firstChild = 1;
    f.tree[2].nextSibling = 1;
    f.tree[1].nextSibling = 2;
    rRagdoll r;
    ASSERT_TRUE(loadBytes(r, f.write()));
    std::vector<u32> order = r.getTreeOrder();
    ASSERT_EQ(order.size(), 4u);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, (std::vector<u32>{0, 1, 2, 3}));
    // Siblings come out in link order, parent before child.
    rddtest::File wide = rddtest::chain(1);
    for (u32 i = 1; i < 4; ++i) {
        rddtest::TreeEntry t;
        t.parent = 0;
        t.nextSibling = i + 1 < 4 ? u8(i + 1) : 255;
        wide.tree.push_back(t);
        wide.rbd.bodies.push_back(wide.rbd.bodies[0]);
    }
    wide.tree[0].firstChild = 1;
    wide.tree[2].firstChild = 3;
    wide.tree[2].nextSibling = 255;
    wide.tree[1].nextSibling = 2;
    rRagdoll w;
    ASSERT_TRUE(loadBytes(w, wide.write()));
    EXPECT_EQ(w.getTreeOrder(), (std::vector<u32>{0, 1, 2, 3}));
}

TEST(rLinkRagdoll, LoadsSavesAndRejects) {
    rLinkRagdoll r;
    EXPECT_STREQ(r.getExtension(), "lrd");
    EXPECT_EQ(r.getAttr(), 16u);
    const std::string bytes = rddtest::Link{}.write();
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.mImage.mJointA, 3u);
    EXPECT_EQ(r.mImage.mJointB, 5u);
    EXPECT_EQ(r.mImage.mPivotJoint, 2u);
    EXPECT_EQ(r.mImage.mFrameB[1], 0.7071068f);
    EXPECT_EQ(r.mImage.mConeLimit, 90.f);
    EXPECT_EQ(r.mImage.mTwistUpper, 45.f);
    EXPECT_EQ(saveBytes(r), bytes);

    rddtest::Link versionUp, versionDown, magic;
    versionUp.version += 1;
    versionDown.version -= 1;
    magic.magic = 0x0044524Du;
    for (const std::string& bad : {versionUp.write(), versionDown.write(), magic.write(), bytes.substr(0, 63),
                                   std::string()}) {
        rLinkRagdoll l;
        EXPECT_FALSE(loadBytes(l, bad));
        EXPECT_EQ(l.mImage.mJointA, 0u);
    }
    r.clear();
    EXPECT_EQ(r.mImage.mConeLimit, 0.f);
}
