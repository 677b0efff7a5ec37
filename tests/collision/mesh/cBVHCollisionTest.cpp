#include "collision/mesh/cBVHCollision.h"

#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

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
