#include "collision/mesh/cBVHCollision.h"

#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>

#include <string>
#include <vector>

namespace {

using sbctest::Box;

std::vector<Box> lineOfBoxes(u32 n) {
    std::vector<Box> boxes;
    for (u32 i = 0; i < n; ++i) boxes.push_back({{f32(i), 0.f, 0.f}, {f32(i) + 0.5f, 1.f, f32(i % 3)}});
    return boxes;
}

bool loadTree(const std::string& bytes, cBVHCollision& tree) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 20480);
    return tree.load(&reader);
}

void put32(std::string& s, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// Leaves reachable from the root, each once, by the kind's flags.
void collect(const cBVHCollision& tree, u32 node, std::vector<u32>& leaves) {
    if (tree.mKind == 1) {
        const auto& n = tree.mpNodes4[node];
        for (u32 i = 0; i < 4; ++i) {
            if (n.mFlags[i] & (1u << i)) collect(tree, n.mChild[i], leaves);
            else if (n.mFlags[i] & (16u << i)) leaves.push_back(n.mChild[i]);
        }
    } else {
        const auto& n = tree.mpNodes2[node];
        for (u32 i = 0; i < 2; ++i) {
            if (n.mFlags & (1u << i)) collect(tree, n.mChild[i], leaves);
            else if (n.mFlags & (4u << i)) leaves.push_back(n.mChild[i]);
        }
    }
}

TEST(cBVHCollisionTest, WrittenTreesLoadWithEveryLeafOnce) {
    for (u32 kind : {1u, 2u}) {
        for (u32 n : {1u, 2u, 5u, 37u}) {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " leaves " << n);
            const auto boxes = lineOfBoxes(n);
            cBVHCollision tree;
            ASSERT_TRUE(loadTree(kind == 1 ? sbctest::tree4(boxes) : sbctest::tree2(boxes), tree));
            EXPECT_EQ(tree.mKind, kind);
            EXPECT_FLOAT_EQ(tree.mBounds.mMax[0], f32(n - 1) + 0.5f);
            ASSERT_NE(kind == 1 ? static_cast<void*>(tree.mpNodes4) : static_cast<void*>(tree.mpNodes2), nullptr);
            std::vector<u32> leaves;
            collect(tree, 0, leaves);
            std::sort(leaves.begin(), leaves.end());
            ASSERT_EQ(leaves.size(), n);
            for (u32 i = 0; i < n; ++i) EXPECT_EQ(leaves[i], i);
            EXPECT_TRUE(tree.checkLeaves(n));
            EXPECT_FALSE(tree.checkLeaves(n - 1));
        }
    }
}

TEST(cBVHCollisionTest, OtherKindsLoadWithoutNodes) {
    std::string bytes = sbctest::tree2(lineOfBoxes(3));
    bytes.resize(64);
    put32(bytes, 8, 3);
    cBVHCollision tree;
    ASSERT_TRUE(loadTree(bytes, tree));
    EXPECT_EQ(tree.mKind, 3u);
    EXPECT_EQ(tree.mpNodes2, nullptr);
    EXPECT_EQ(tree.mpNodes4, nullptr);
}

TEST(cBVHCollisionTest, CorruptedBlocksFailWithAZeroedHeaderAndNoNodes) {
    const std::string wide4 = sbctest::tree4(lineOfBoxes(9)); // root 0 with inner children 1..
    const std::string wide2 = sbctest::tree2(lineOfBoxes(9));
    struct Case {
        const char* name;
        const std::string* base;
        void (*edit)(std::string&);
    };
    const Case cases[] = {
        {"magic", &wide4, [](std::string& s) { s[0] = 'X'; }},
        {"version", &wide2, [](std::string& s) { put32(s, 4, cBVHCollision::VERSION + 1); }},
        {"no nodes", &wide2, [](std::string& s) { put32(s, 48, 0); }},
        {"more nodes than bytes", &wide4, [](std::string& s) { put32(s, 48, 0x30000000u); }},
        {"one node more than bytes", &wide2, [](std::string& s) { put32(s, 48, u32((s.size() - 64) / 80 + 1)); }},
        {"four-wide child back to the root", &wide4, [](std::string& s) { s[64 + 4] = 0; s[64 + 5] = 0; }},
        {"four-wide child past the count", &wide4, [](std::string& s) { s[64 + 4] = char(0xFF); }},
        {"two-wide child to itself", &wide2, [](std::string& s) { s[64 + 64] = 0; s[64 + 65] = 0; }},
        {"two-wide child past the count", &wide2, [](std::string& s) { s[64 + 64] = 99; }},
        {"cut header", &wide2, [](std::string& s) { s.resize(60); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = *c.base;
        c.edit(bytes);
        cBVHCollision tree;
        EXPECT_FALSE(loadTree(bytes, tree));
        EXPECT_EQ(tree.mMagic, 0u);
        EXPECT_EQ(tree.mKind, 0u);
        EXPECT_EQ(tree.mNodeNum, 0u);
        EXPECT_EQ(tree.mpNodes2, nullptr);
        EXPECT_EQ(tree.mpNodes4, nullptr);
    }
}

TEST(cBVHCollisionTest, StackPoolLivesWhileAnyHolderKeepsIt) {
    const bool before = cBVHCollision::hasStackPool();
    ASSERT_TRUE(cBVHCollision::createStackPool());
    ASSERT_TRUE(cBVHCollision::createStackPool());
    cBVHCollision::StackEntry* first = cBVHCollision::getStack(0, 0);
    cBVHCollision::StackEntry* last = cBVHCollision::getStack(1, 32);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(last) - reinterpret_cast<char*>(first),
              ptrdiff_t(65) * cBVHCollision::STACK_DEPTH * sizeof(cBVHCollision::StackEntry));
    EXPECT_EQ(cBVHCollision::getStack(2, 0), nullptr);
    EXPECT_EQ(cBVHCollision::getStack(0, 33), nullptr);
    cBVHCollision::destroyStackPool();
    EXPECT_TRUE(cBVHCollision::hasStackPool()); // the second holder still has it
    EXPECT_EQ(cBVHCollision::getStack(0, 0), first);
    cBVHCollision::destroyStackPool();
    EXPECT_EQ(cBVHCollision::hasStackPool(), before);
}

} // namespace

namespace {

using Bounds = cBVHCollision::Bounds;

Bounds boxAt(f32 x, f32 y, f32 size) { return Bounds{{x, y, 0.f, 0.f}, {x + size, y + size, size, 0.f}}; }

// Each node's box is the union of what it holds; returns the leaves below.
void checkNode(const cBVHCollision::OnlineNode& node, const std::vector<Bounds>& leaves, std::vector<u32>& seen) {
    f32 min[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, max[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    auto take = [&](const f32* a, const f32* b) {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], a[i]);
            max[i] = std::max(max[i], b[i]);
        }
    };
    if (node.mFlags & 4) seen.push_back(node.mLeafA), take(leaves[node.mLeafA].mMin, leaves[node.mLeafA].mMax);
    if (node.mFlags & 8) seen.push_back(node.mLeafB), take(leaves[node.mLeafB].mMin, leaves[node.mLeafB].mMax);
    if (node.mFlags & 1) checkNode(*node.mpChildA, leaves, seen), take(node.mpChildA->mMin, node.mpChildA->mMax);
    if (node.mFlags & 2) checkNode(*node.mpChildB, leaves, seen), take(node.mpChildB->mMin, node.mpChildB->mMax);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(node.mMin[i], min[i]);
        EXPECT_EQ(node.mMax[i], max[i]);
    }
    EXPECT_EQ(node.mMin[3], 0.f);
    EXPECT_EQ(node.mMax[3], 0.f);
}

TEST(cBVHCollisionTest, RuntimeNodeCountsFollowTheLevels) {
    const u32 expected[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 6}, {8, 7}, {9, 11}, {65536, 65535}};
    for (auto e : expected) EXPECT_EQ(cBVHCollision::countRuntimeNodes(e[0]), e[1]) << e[0];
}

TEST(cBVHCollisionTest, RuntimeBuildPairsLeavesInOrderAndRefits) {
    for (u32 n : {0u, 1u, 2u, 3u, 7u, 64u, 333u}) {
        SCOPED_TRACE(n);
        std::vector<Bounds> leaves;
        for (u32 i = 0; i < n; ++i) leaves.push_back(boxAt(f32((i * 37) % 101), f32((i * 11) % 17), 1.f + f32(i % 3)));
        cBVHCollision tree;
        tree.setLeafCount(n, true, true);
        ASSERT_NE(tree.mpWork, nullptr);
        const Bounds unused = boxAt(0, 0, 1); // a build needs a leaf array, even an empty one
        tree.build(boxAt(0, 0, 200), n == 0 ? &unused : leaves.data(), false);
        ASSERT_NE(tree.mpRuntimeNodes, nullptr);
        EXPECT_EQ(tree.mpWork->mNodeNum, 1 + cBVHCollision::countRuntimeNodes(n));
        EXPECT_EQ(tree.mNodeNum, tree.mpWork->mNodeNum);
        EXPECT_EQ(tree.mKind, 0u);
        if (n == 0) {
            EXPECT_EQ(tree.mpRuntimeNodes[0].mMin[0], FLT_MAX);
            EXPECT_EQ(tree.mpRuntimeNodes[0].mMax[0], -FLT_MAX);
            continue;
        }
        std::vector<u32> seen;
        checkNode(tree.mpRuntimeNodes[0], leaves, seen);
        std::vector<u32> order(n);
        for (u32 i = 0; i < n; ++i) order[i] = i;
        EXPECT_EQ(seen, order); // pairs of neighbours, left to right
        // Move every leaf: the refit keeps the pairing and moves the boxes.
        for (u32 i = 0; i < n; ++i) leaves[i] = boxAt(f32(i) * 2.f, -f32(i), 0.5f);
        const auto* rootChild = tree.mpRuntimeNodes[0].mpChildA;
        tree.build(boxAt(0, 0, 200), leaves.data(), false);
        EXPECT_EQ(tree.mpRuntimeNodes[0].mpChildA, rootChild);
        seen.clear();
        checkNode(tree.mpRuntimeNodes[0], leaves, seen);
        EXPECT_EQ(seen, order);
        tree.build(boxAt(0, 0, 200), leaves.data(), true);
        seen.clear();
        checkNode(tree.mpRuntimeNodes[0], leaves, seen);
        EXPECT_EQ(seen, order);
    }
}

TEST(cBVHCollisionTest, ThreeLeavesGiveFourEntries) {
    std::vector<Bounds> leaves = {boxAt(0, 0, 1), boxAt(2, 0, 1), boxAt(4, 0, 1)};
    cBVHCollision tree;
    tree.setLeafCount(3, true, true);
    tree.build(boxAt(0, 0, 5), leaves.data(), false);
    ASSERT_EQ(tree.mNodeNum, 4u);
    const auto* n = tree.mpRuntimeNodes;
    EXPECT_EQ(n[1].mFlags, 4 | 8);
    EXPECT_EQ(n[2].mFlags, 4);
    EXPECT_EQ(n[2].mLeafA, 2);
    EXPECT_EQ(n[3].mFlags, 1 | 2);
    EXPECT_EQ(n[3].mpChildA, &n[1]);
    EXPECT_EQ(n[3].mpChildB, &n[2]);
    EXPECT_EQ(n[0].mpChildB, &n[2]);
    EXPECT_EQ(n[0].mMax[0], 5.f);
}

TEST(cBVHCollisionTest, BuildWithoutPreparationOrAfterALeafCountChangeDoesNothing) {
    std::vector<Bounds> leaves(4, boxAt(0, 0, 1));
    cBVHCollision bare;
    bare.build(boxAt(0, 0, 1), leaves.data(), false);
    EXPECT_EQ(bare.mpRuntimeNodes, nullptr);
    cBVHCollision tree;
    tree.setLeafCount(2, true, true);
    tree.build(boxAt(0, 0, 1), leaves.data(), false);
    ASSERT_EQ(tree.mNodeNum, 2u);
    tree.setLeafCount(4, false, false); // outside the contract: the array holds two leaves
    leaves[0] = boxAt(9, 9, 1);
    tree.build(boxAt(0, 0, 1), leaves.data(), true);
    EXPECT_EQ(tree.mNodeNum, 2u);
    EXPECT_EQ(tree.mpRuntimeNodes[0].mMax[0], 1.f);
}

} // namespace
