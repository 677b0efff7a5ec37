// Sorting, joining and geometry of primitive groups, read back from the
// draws the list recorded: the hand-worked index and vertex streams of
// joined quads and line strips, the depth quantisation of joins, dropped
// records, the pass of screen-colour groups, and the sixteen-way merge
// against one stable sort of all entries.

#include "tests/render/prim/PrimTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace primtest;

constexpr u32 QUAD = 11, LINE = 1, STRIP = 2;

u32 header(u32 kind, u32 blend = 1) { return kind | (blend << 5); }

class sPrimitiveDrawTest : public ::testing::Test, public Fixture {
protected:
    void SetUp() override { ASSERT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u); }
    cPrim* prim(u32 pass = 5) { return system.getPrim(list.draw, pass, reinterpret_cast<void*>(0x12300)); }
    void add(cPrim* p, u32 kind, u32 n, u32 depth, u32 tag, u32 flags = 0, u32 blend = 1) {
        const auto v = vertices(n, tag);
        ASSERT_TRUE(p->addPrimitive(header(kind, blend), flags, depth, v.data(), n, nullptr));
    }
};

TEST_F(sPrimitiveDrawTest, TwoQuadsJoinIntoOneStripWithDegenerateJoints) {
    cPrim* p = prim();
    add(p, QUAD, 4, 300, 1);
    add(p, QUAD, 4, 300, 2);
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indices, (std::vector<u16>{0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7}));
    for (u32 i = 0; i < 8; ++i) {
        EXPECT_EQ(draws[0].vertex[i].tag[0], 1 + i / 4) << i;
        EXPECT_EQ(draws[0].vertex[i].tag[1], i % 4) << i;
    }
    EXPECT_EQ(draws[0].key >> 27, 5u);
    EXPECT_EQ(list->getState().mTechnique, 0xD2659A71u);
    EXPECT_EQ((list->getState().mPipelineFlags >> 21) & 0xFF, 4u); // triangle strip
}

TEST_F(sPrimitiveDrawTest, OddStripsRepeatTheirLastIndexAndLinesGetHiddenEndCopies) {
    cPrim* p = prim();
    add(p, STRIP, 3, 300, 1);
    add(p, STRIP, 3, 300, 2);
    add(p, LINE, 3, 200, 3);
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 2u);
    // 3 vertices give 6 indices; the first of a group drops its lead index.
    EXPECT_EQ(draws[0].indices, (std::vector<u16>{0, 1, 2, 2, 2, 3, 3, 4, 5, 5, 5}));
    EXPECT_EQ(draws[1].indices, (std::vector<u16>{0, 1, 2, 3, 4}));
    const Vertex* v = draws[1].vertex;
    const u32 want[5][2] = {{0, 0}, {0, 0xFF000000}, {1, 0xFF000001}, {2, 0xFF000002}, {2, 0}};
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_EQ(v[i].tag[1], want[i][0]) << i;
        EXPECT_EQ(v[i].colour, want[i][1]) << i;
    }
    EXPECT_EQ((list->getState().mPipelineFlags >> 21) & 0xFF, 2u); // line strip
}

TEST_F(sPrimitiveDrawTest, DepthKeysJoinWithinOneQuantisationStep) {
    struct Case {
        u32 a, b, draws;
    };
    for (const Case c : {Case{0x100, 0x10F, 1}, Case{0x100, 0x110, 2}, Case{0x7F, 0x80, 2}}) {
        list.begin();
        cPrim* p = prim();
        add(p, QUAD, 4, c.a, 1);
        add(p, QUAD, 4, c.b, 2);
        ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
        EXPECT_EQ(indexedDraws(list.draw).size(), c.draws) << std::hex << c.a << " " << c.b;
        ASSERT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u);
    }
}

TEST_F(sPrimitiveDrawTest, FartherGroupsDrawFirstWithSmallerOrderValues) {
    cPrim* p = prim();
    add(p, QUAD, 4, 10, 1);
    add(p, QUAD, 4, 900, 2, 0, 2);
    add(p, QUAD, 4, 500, 3, 0, 3);
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 3u);
    const u32 order[3] = {2, 3, 1};
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i].vertex[0].tag[0], order[i]);
        const u32 depth = i == 0 ? 900 : i == 1 ? 500 : 10;
        EXPECT_EQ(draws[i].key & 0x7FFFFFF, (32766 - depth) << 12) << i;
    }
}

TEST_F(sPrimitiveDrawTest, ScreenColourGroupsGoToPassTwentyWithTheirDepthDividedBySixteen) {
    cPrim* p = prim();
    add(p, QUAD, 4, 0x100, 1, 1u << 21);
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].key >> 27, 20u);
    EXPECT_EQ(draws[0].key & 0x7FFFFFF, ((32766u - 0x100) << 12) >> 4 & 0x7FF000);
}

TEST_F(sPrimitiveDrawTest, UndrawableKindsAndOversizedRecordsAreDroppedAlone) {
    cPrim* p = prim();
    add(p, QUAD, 4, 300, 1);
    add(p, 5, 4, 300, 2); // a kind this path does not draw
    const u32 huge = 70000;
    std::vector<Vertex> big(huge);
    ASSERT_TRUE(p->addPrimitive(header(QUAD), 0, 300, big.data(), huge, nullptr));
    add(p, QUAD, 4, 300, 3);
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indices.size(), 11u);
    EXPECT_EQ(draws[0].vertex[4].tag[0], 3u);
}

TEST_F(sPrimitiveDrawTest, GroupsSplitBeforeSixteenBitIndicesWouldWrap) {
    cPrim* p = prim();
    const u32 n = 40000;
    std::vector<Vertex> v(n);
    for (u32 i = 0; i < n; ++i) v[i].tag[0] = i;
    ASSERT_TRUE(p->addPrimitive(header(QUAD), 0, 300, v.data(), n, nullptr));
    ASSERT_TRUE(p->addPrimitive(header(QUAD), 0, 300, v.data(), n, nullptr));
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    const auto draws = indexedDraws(list.draw);
    ASSERT_EQ(draws.size(), 2u);
    for (const Draw& d : draws) {
        EXPECT_EQ(d.indices.size(), n + 1);
        EXPECT_EQ(*std::max_element(d.indices.begin(), d.indices.end()), n - 1);
    }
}

TEST_F(sPrimitiveDrawTest, WithoutDrawingStatesAreStillSelected) {
    system.mDrawPrimitive = false;
    cPrim* p = prim();
    add(p, QUAD, 4, 300, 1);
    const u32 before = list->mTagNum;
    ASSERT_EQ(system.endTag(list.draw, nullptr, 0), 0u);
    EXPECT_EQ(list->mTagNum, before);
    EXPECT_EQ(list->getState().mTechnique, 0xD2659A71u);
    EXPECT_EQ(list->getState().mInputLayout[0], 0x814BA047u);
}

// Records on several batches, merged and split into parts.
TEST(sPrimitiveMergeTest, MergeMatchesOneStableSortAndPartsSplitEvenly) {
    Fixture f;
    drawtest::List second{1 << 12};
    second.begin();
    second->mContextNo = 1;
    f.system.mParallelFlush = false;
    ASSERT_EQ(f.system.beginTag(f.list.draw, nullptr, 1, 0), 0u);
    struct Made {
        u32 key, batch, tag;
    };
    std::vector<Made> made;
    const u32 depths[2][5] = {{500, 100, 300, 300, 900}, {300, 700, 100, 20, 300}};
    u32 tag = 0;
    for (u32 b = 0; b < 2; ++b) {
        cPrim* p = f.system.getPrim(b == 0 ? f.list.draw : second.draw, 5, nullptr);
        for (u32 i = 0; i < 5; ++i) {
            const auto v = vertices(4, tag);
            // Each record its own blend mode, so that none join.
            ASSERT_TRUE(p->addPrimitive(header(QUAD, tag), 0, depths[b][i], v.data(), 4, nullptr));
            made.push_back({(5u << 27) | (depths[b][i] << 12), b, tag++});
        }
    }
    // Reference: higher batches first, then one stable sort by key.
    std::vector<Made> want;
    for (u32 b = 2; b-- > 0;)
        for (const Made& m : made)
            if (m.batch == b) want.push_back(m);
    std::stable_sort(want.begin(), want.end(), [](const Made& a, const Made& b) { return a.key > b.key; });

    cDraw* lists[3] = {f.list.draw, second.draw, f.list.draw};
    ASSERT_EQ(f.system.endTag(f.list.draw, lists, 3), 0u);
    const auto draws = indexedDraws(f.list.draw);
    ASSERT_EQ(draws.size(), 10u);
    const u32 partOf[10] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2};
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(draws[i].vertex[0].tag[0], want[i].tag) << i;
        EXPECT_EQ(draws[i].key & 0xFFF, partOf[i]) << i;
    }
    for (u32 b = 0; b < sPrimitive::PRIM_NUM; ++b) EXPECT_EQ(f.system.getBatch(b)->mTagDepth, 0u);
}

} // namespace

namespace {

using namespace primtest;

TEST(cPrimRecordTest, NegativeDepthKeysCountAsZeroAndConstantSetsAreShared) {
    Fixture f;
    ASSERT_EQ(f.system.beginTag(f.list.draw, nullptr, 0, 0), 0u);
    cPrim* p = f.system.getPrim(f.list.draw, 7, reinterpret_cast<void*>(0xABC00));
    const auto v = vertices(4, 0);
    ASSERT_TRUE(p->addPrimitive(11, 0, -5, v.data(), 4, nullptr));
    const Entry* e = p->getTagEntries();
    EXPECT_EQ(e[0].mKey, (7u << 27) | 0xABCu);
    EXPECT_EQ(e[0].mpRecord->mpConstant, nullptr);

    // Records whose flags use constants share one copy of the set until it
    // changes; each flag bit that reads the set asks for it.
    const f32 colour[4] = {1, 2, 3, 4};
    p->mConstant[1] = colour;
    for (u32 bit : {5u, 7u, 16u, 19u, 23u, 28u, 29u, 30u, 31u})
        ASSERT_TRUE(p->addPrimitive(11, 1u << bit, 100, v.data(), 4, nullptr)) << bit;
    ASSERT_TRUE(p->addPrimitive(11, 1u << 20, 100, v.data(), 4, nullptr));
    const void* const* shared = e[1].mpRecord->mpConstant;
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared[1], colour);
    for (u32 i = 1; i <= 9; ++i) EXPECT_EQ(e[i].mpRecord->mpConstant, shared) << i;
    EXPECT_EQ(e[10].mpRecord->mpConstant, nullptr);
    p->mConstant[1] = nullptr;
    p->mConstantChanged = 1;
    ASSERT_TRUE(p->addPrimitive(11, 1u << 5, 100, v.data(), 4, nullptr));
    EXPECT_NE(e[11].mpRecord->mpConstant, shared);
    EXPECT_EQ(e[11].mpRecord->mpConstant[1], nullptr);
    EXPECT_EQ(shared[1], colour);
}

} // namespace

namespace {

using namespace primtest;

// The order value and pass of one group, worked by hand from its depth key,
// part number and the reduction and screen-layer settings.
TEST(sPrimitiveBatchTest, OrderValuesAndPassesFollowDepthPartAndSettings) {
    struct Case {
        u32 pass, depth, part, flags, blend;
        bool reduction;
        u32 wantPass, wantOrder;
    };
    const u32 r = 100, layer = 3;
    const auto plain = [](u32 d, u32 part) { return ((32766 - d) << 12) | part; };
    const Case cases[] = {
        {5, 300, 0, 0, 1, false, 5, plain(300, 0)},
        {5, 40000 & 0x7FFF, 2, 0, 1, false, 5, plain(40000 & 0x7FFF, 2)},
        {5, 32767, 1, 0, 1, false, 5, 1},               // the farthest key orders as 32766
        {5, 98, 0, 0, 1, true, 18, plain(98, 0)},        // nearer than the reduction distance
        {5, 99, 0, 0, 1, true, 5, plain(99, 0)},         // D = R - 1 with part 0
        {5, 99, 1, 0, 1, true, 18, plain(99, 1)},        // ... and with a later part
        {5, 98, 0, 2, 1, true, 5, plain(98, 0)},         // excluded by flag bit 1
        {5, 98, 0, 0, 2, true, 5, plain(98, 0)},         // blend mode above 1
        {22, 98, 0, 0, 1, true, 22, ((plain(98, 0) >> 7) & 0xFFFE0) + (layer << 20)},
        {22, 300, 37, 0, 1, false, 22, ((plain(300, 37) >> 7) & 0xFFFE0) + (layer << 20) + (37 & 0x1F)},
        {5, 0x100, 0, 1u << 21, 1, true, 20, (((plain(0x100, 0)) >> 4) & 0x7FF000)},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.system.mAutoReduction = true;
        f.system.mReductionDist = r;
        f.system.mScreenPassLayer = layer;
        const auto v = vertices(4, 0);
        Record rec = {};
        rec.mHeader = 11 | (c.blend << 5);
        rec.mFlags = c.flags;
        rec.mpVertex = reinterpret_cast<u8*>(const_cast<Vertex*>(v.data()));
        rec.mVertexNum = 4;
        rec.mIndexNum = 6;
        const Entry e = {&rec, (c.pass << 27) | (c.depth << 12)};
        const void* cache[8] = {};
        f.system.drawBatch(f.list.draw, c.pass, {rec.mHeader, rec.mFlags}, &e, 1, 4, 5, c.part, cache, nullptr,
                           c.reduction, (32767 - r) << 12);
        const auto draws = indexedDraws(f.list.draw);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].key >> 27, c.wantPass) << c.pass << " " << c.depth << " " << c.part;
        EXPECT_EQ(draws[0].key & 0x7FFFFFF, c.wantOrder & 0x7FFFFFF) << c.pass << " " << c.depth << " " << c.part;
        EXPECT_EQ(draws[0].indices, (std::vector<u16>{0, 1, 2, 3, 3}));
    }
}

} // namespace
