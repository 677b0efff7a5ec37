#include "framework/ZtLinerTree.h"

#include "CountingAllocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

using ZtCollisionUtil::ZtLinerTree;

namespace {

ZtAABB box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    ZtAABB b;
    b.minpos = ZtVector3(x0, y0, z0);
    b.maxpos = ZtVector3(x1, y1, z1);
    return b;
}

bool overlaps(const ZtAABB& a, const ZtAABB& b) {
    return a.minpos.x <= b.maxpos.x && a.maxpos.x >= b.minpos.x && a.minpos.y <= b.maxpos.y &&
           a.maxpos.y >= b.minpos.y && a.minpos.z <= b.maxpos.z && a.maxpos.z >= b.minpos.z;
}

// Query callback that records every visit and answers 1 for objects whose
// box overlaps the query box.
struct Visits {
    std::map<void*, ZtAABB>* boxes = nullptr;
    std::vector<void*> seen;
    std::set<void*> hits;
};

u32 collect(void* user, const ZtAABB* query, void* object, void*) {
    Visits* v = static_cast<Visits*>(user);
    v->seen.push_back(object);
    auto it = v->boxes->find(object);
    if (it != v->boxes->end() && overlaps(it->second, *query)) {
        v->hits.insert(object);
        return 1;
    }
    return 0;
}

u32 parentOf(u32 k, u32 per) { return (k - 1) / per; }

bool isAncestorOrSelf(u32 a, u32 k, u32 per) {
    for (;;) {
        if (a == k) return true;
        if (k == 0) return false;
        k = parentOf(k, per);
    }
}

// Every cell's subtree count equals the objects below it, and each child
// slot count equals the objects in that child's subtree.
void expectCountsConsistent(const ZtLinerTree& tree) {
    const u32 per = tree.getMode() == ZtLinerTree::MODE_QUAD ? 4 : 8;
    const u32 n = tree.getCellCount();
    std::vector<u64> below(n, 0);
    u64 total = 0;
    for (u32 k = n; k-- > 0;) {
        const ZtLinerTree::cCell* cell = tree.getCellAt(k);
        ASSERT_NE(cell, nullptr);
        total += cell->mCount;
        ASSERT_EQ(cell->mSubtreeCount, below[k]) << "cell " << k;
        for (u32 j = 0; j < per; ++j) {
            const u64 child = u64(k) * per + 1 + j;
            const u64 inChild = child < n ? below[child] + tree.getCellAt(u32(child))->mCount : 0;
            ASSERT_EQ(cell->mChildCount[j], inChild) << "cell " << k << " slot " << j;
        }
        if (k != 0) below[parentOf(k, per)] += below[k] + cell->mCount;
    }
    EXPECT_EQ(total, tree.getRegistCount());
}

TEST(LinerTreeMortonTest, InterleavesAxisBits) {
    struct Case {
        u32 x, y, z, quad, oct;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1, 0, 0, 1, 1},
        {0, 1, 0, 0, 2},
        {0, 0, 1, 2, 4},
        {3, 0, 0, 5, 9},
        {0, 0, 3, 10, 36},
        {5, 6, 3, 0x1B, 0xF5},
        {0xFF, 0, 0, 0x5555, 0x249249},
        {0xFFFF, 0xFF, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZtLinerTree::mortonQuad(c.x, c.z), c.quad) << c.x << "," << c.z;
        EXPECT_EQ(ZtLinerTree::mortonOct(c.x, c.y, c.z), c.oct) << c.x << "," << c.y << "," << c.z;
    }
}

TEST(LinerTreeInitTest, LevelTables) {
    struct Case {
        u32 mode, level;
        std::vector<u32> first;
    } cases[] = {
        {ZtLinerTree::MODE_QUAD, 4, {0, 1, 5, 21, 85, 341}},
        {ZtLinerTree::MODE_OCT, 2, {0, 1, 9, 73}},
        {ZtLinerTree::MODE_OCT, 0, {0, 1}},
    };
    for (const Case& c : cases) {
        ZtLinerTree tree;
        tree.init(box(-8, 0, 0, 8, 16, 32), c.level, c.mode, false);
        EXPECT_EQ(tree.getLevel(), c.level);
        EXPECT_EQ(tree.getCellCount(), c.first.back());
        EXPECT_TRUE(tree.hasCells());
        for (u32 i = 0; i < c.first.size(); ++i) {
            EXPECT_EQ(tree.getFirstIndex(i), c.first[i]) << "level " << i;
            EXPECT_EQ(tree.getCellsPerAxis(i), 1u << i);
        }
        for (u32 i = 0; i <= c.level; ++i) {
            const ZtVector4 s = tree.getCellSize(i);
            const f32 div = f32(1u << i);
            EXPECT_FLOAT_EQ(s.x, 16.f / div);
            EXPECT_FLOAT_EQ(s.y, 16.f / div);
            EXPECT_FLOAT_EQ(s.z, 32.f / div);
            EXPECT_EQ(s.w, 0.f);
        }
        // Beyond the tables nothing is read.
        EXPECT_EQ(tree.getFirstIndex(c.level + 2), 0u);
        EXPECT_EQ(tree.getCellAt(tree.getCellCount()), nullptr);
    }
}

TEST(LinerTreeInitTest, FreshTreeIsEmpty) {
    ZtLinerTree tree;
    EXPECT_EQ(tree.getCellCount(), 0u);
    EXPECT_FALSE(tree.hasCells());
    ZtLinerTree::cQueryCallback cb;
    Visits v;
    std::map<void*, ZtAABB> boxes;
    v.boxes = &boxes;
    cb.mpUser = &v;
    cb.mpFunction = collect;
    EXPECT_EQ(tree.query(box(0, 0, 0, 1, 1, 1), &cb, nullptr), 0u);
    ZtLinerTree::cRegistInfo rec;
    int obj = 0;
    EXPECT_EQ(tree.regist(&obj, box(0, 0, 0, 1, 1, 1), &rec), 0u);
    EXPECT_FALSE(rec.mRegistered);
    // A zero region in the mode it already has is "the same region".
    tree.init(box(0, 0, 0, 0, 0, 0), 3, ZtLinerTree::MODE_QUAD, false);
    EXPECT_FALSE(tree.hasCells());
}

struct CellCase {
    const char* what;
    u32 mode, level;
    ZtAABB b;
    u32 index, level_out, code;
};

TEST(LinerTreeGetCellTest, CellsOfBoxes) {
    const u32 Q = ZtLinerTree::MODE_QUAD, O = ZtLinerTree::MODE_OCT;
    const CellCase cases[] = {
        {"quad small box near origin", Q, 2, box(0.4f, 1, 0.4f, 0.6f, 3, 0.6f), 5, 2, 0},
        {"quad box across x=2 climbs to root", Q, 2, box(1.5f, 1, 0.4f, 2.5f, 1, 0.6f), 0, 0, 0},
        {"quad box across x=1 stays in level 1", Q, 2, box(0.5f, 1, 0.5f, 1.5f, 1, 1.5f), 1, 1, 0},
        {"quad far corner", Q, 2, box(3.5f, 1, 3.5f, 3.9f, 1, 3.9f), 5 + 15, 2, 15},
        {"quad z only cell", Q, 2, box(0.5f, 1, 1.5f, 0.6f, 1, 1.6f), 5 + 2, 2, 2},
        {"quad ignores y outside", Q, 2, box(0.4f, -50, 0.4f, 0.6f, 50, 0.6f), 5, 2, 0},
        {"quad partly outside in x", Q, 2, box(-0.1f, 1, 0.4f, 0.6f, 1, 0.6f), 0, 0, 0},
        {"quad wholly outside", Q, 2, box(10, 1, 10, 11, 1, 11), 0, 0, 0},
        {"quad region max corner counts inside", Q, 2, box(3.5f, 0, 3.5f, 4, 4, 4), 20, 2, 15},
        {"quad whole region", Q, 2, box(0, 0, 0, 4, 4, 4), 0, 0, 0},
        {"quad zero size on cell boundary", Q, 2, box(2, 2, 2, 2, 2, 2), 5 + 12, 2, 12},
        {"quad box ending on boundary", Q, 2, box(1.2f, 0, 0.2f, 2, 0, 0.4f), 0, 0, 0},
        {"oct upper x half", O, 1, box(2.5f, 0.5f, 0.5f, 3.5f, 1.5f, 1.5f), 2, 1, 1},
        {"oct upper y half", O, 1, box(0.5f, 2.5f, 0.5f, 1.5f, 3.5f, 1.5f), 3, 1, 2},
        {"oct upper z half", O, 1, box(0.5f, 0.5f, 2.5f, 1.5f, 1.5f, 3.5f), 5, 1, 4},
        {"oct y outside", O, 1, box(0.5f, -1, 0.5f, 1.5f, 1.5f, 1.5f), 0, 0, 0},
        {"oct across y=2", O, 1, box(0.5f, 1.5f, 0.5f, 1.5f, 2.5f, 1.5f), 0, 0, 0},
        {"oct deep cell", O, 3, box(3.6f, 3.6f, 3.6f, 3.9f, 3.9f, 3.9f), 73 + 511, 3, 511},
        {"oct one level up", O, 3, box(0.1f, 0.1f, 0.1f, 0.9f, 0.9f, 0.9f), 9, 2, 0},
    };
    for (const CellCase& c : cases) {
        ZtLinerTree tree;
        tree.init(box(0, 0, 0, 4, 4, 4), c.level, c.mode, false);
        u32 index = 99, first = 99, level = 99, code = 99;
        const ZtLinerTree::cCell* cell = tree.getCell(c.b, &index, &first, &level, &code);
        EXPECT_EQ(index, c.index) << c.what;
        EXPECT_EQ(level, c.level_out) << c.what;
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(first, tree.getFirstIndex(c.level_out)) << c.what;
        EXPECT_EQ(cell, tree.getCellAt(c.index)) << c.what;
        // The reserve info is the same computation.
        ZtLinerTree::cRegistReserveInfo info(&tree, c.b);
        EXPECT_EQ(info.mIndex, c.index) << c.what;
        EXPECT_EQ(info.mLevel, c.level_out) << c.what;
        EXPECT_EQ(info.mpCell, cell) << c.what;
    }
}

TEST(LinerTreeGetCellTest, HugeAndNanCoordinatesClamp) {
    ZtLinerTree tree;
    tree.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_OCT, false);
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    u32 index = 99;
    tree.getCell(box(nan, 0, 0, nan, 1, 1), &index, nullptr, nullptr, nullptr);
    EXPECT_LT(index, tree.getCellCount());
    tree.getCell(box(-1e30f, 0, 0, 1e30f, 1, 1), &index, nullptr, nullptr, nullptr);
    EXPECT_EQ(index, 0u);

    // A flat region has an infinite reciprocal; positions still clamp.
    ZtLinerTree flat;
    flat.init(box(0, 0, 0, 4, 0, 4), 2, ZtLinerTree::MODE_OCT, false);
    flat.getCell(box(1, 0, 1, 1, 0, 1), &index, nullptr, nullptr, nullptr);
    EXPECT_LT(index, flat.getCellCount());
}

// Random boxes registered in the tree; queries must see every object whose
// box overlaps the query box (the tree only narrows), and exactly the
// objects of the query cell, its ancestors and its descendants.
class LinerTreeRandomTest : public ::testing::TestWithParam<u32> {
protected:
    static constexpr int kObjects = 400;

    void SetUp() override {
        mode = GetParam();
        per = mode == ZtLinerTree::MODE_QUAD ? 4 : 8;
        tree.init(box(-100, -100, -100, 100, 100, 100), 4, mode, false);
        ASSERT_TRUE(tree.hasCells());
        records.resize(kObjects);
        ids.resize(kObjects);
        for (int i = 0; i < kObjects; ++i) place(i);
    }

    ZtAABB randomBox() {
        std::uniform_real_distribution<f32> pos(-110.f, 110.f);
        std::uniform_int_distribution<int> kind(0, 9);
        const int k = kind(rng);
        const ZtVector3 c(pos(rng), pos(rng), pos(rng));
        f32 h = 0;
        if (k == 0) h = 0;                                   // zero size
        else if (k < 7) h = std::uniform_real_distribution<f32>(0.1f, 5.f)(rng);
        else h = std::uniform_real_distribution<f32>(5.f, 60.f)(rng);
        if (k == 9) { // snapped to the cell grid (cell edge 12.5 at level 4)
            const f32 g = 12.5f;
            return box(std::floor(c.x / g) * g, std::floor(c.y / g) * g, std::floor(c.z / g) * g,
                       std::floor(c.x / g) * g + g, std::floor(c.y / g) * g + g, std::floor(c.z / g) * g + g);
        }
        return box(c.x - h, c.y - h, c.z - h, c.x + h, c.y + h, c.z + h);
    }

    void place(int i) {
        const ZtAABB b = randomBox();
        boxes[&ids[i]] = b;
        u32 expected = 0;
        tree.getCell(b, &expected, nullptr, nullptr, nullptr);
        const bool same = records[i].mRegistered && records[i].mIndex == expected;
        EXPECT_EQ(tree.regist(&ids[i], b, &records[i]), same ? 0u : 1u);
        EXPECT_TRUE(records[i].mRegistered);
        EXPECT_EQ(records[i].mIndex, expected);
    }

    void remove(int i) {
        tree.unregist(&records[i]);
        EXPECT_FALSE(records[i].mRegistered);
        boxes.erase(&ids[i]);
    }

    void checkQueries(int count) {
        for (int q = 0; q < count; ++q) {
            const ZtAABB qb = randomBox();
            Visits v;
            v.boxes = &boxes;
            ZtLinerTree::cQueryCallback cb;
            cb.mpUser = &v;
            cb.mpFunction = collect;
            const u32 r = tree.query(qb, &cb, nullptr);

            std::set<void*> brute;
            for (auto& [obj, b] : boxes)
                if (overlaps(b, qb)) brute.insert(obj);
            ASSERT_EQ(v.hits, brute) << "query " << q;
            EXPECT_EQ(r, brute.empty() ? 0u : 1u);
            if (!brute.empty()) {
                EXPECT_TRUE(brute.count(cb.mpLastHit));
            }

            u32 qcell = 0;
            tree.getCell(qb, &qcell, nullptr, nullptr, nullptr);
            std::multiset<void*> expected;
            for (int i = 0; i < kObjects; ++i) {
                if (!records[i].mRegistered) continue;
                const u32 c = records[i].mIndex;
                if (isAncestorOrSelf(qcell, c, per) || isAncestorOrSelf(c, qcell, per)) expected.insert(&ids[i]);
                if (qcell == 0 && c == 0) expected.insert(&ids[i]); // the root is seen twice
            }
            ASSERT_EQ(std::multiset<void*>(v.seen.begin(), v.seen.end()), expected) << "query " << q;
        }
    }

    u32 mode = 0, per = 4;
    ZtLinerTree tree;
    std::mt19937 rng{20240611u};
    std::vector<ZtLinerTree::cRegistInfo> records;
    std::vector<int> ids;
    std::map<void*, ZtAABB> boxes;
};

TEST_P(LinerTreeRandomTest, QueriesMatchBruteForce) {
    EXPECT_EQ(tree.getRegistCount(), u32(kObjects));
    expectCountsConsistent(tree);
    checkQueries(150);
}

TEST_P(LinerTreeRandomTest, MovingAndRemovingKeepsQueriesRight) {
    for (int i = 0; i < kObjects; i += 2) place(i);
    for (int i = 1; i < kObjects; i += 3) remove(i);
    expectCountsConsistent(tree);
    checkQueries(100);
    // Everything out: every count is back to zero.
    for (int i = 0; i < kObjects; ++i) remove(i);
    EXPECT_EQ(tree.getRegistCount(), 0u);
    for (u32 k = 0; k < tree.getCellCount(); ++k) {
        ASSERT_EQ(tree.getCellAt(k)->mCount, 0u);
        ASSERT_EQ(tree.getCellAt(k)->mSubtreeCount, 0u);
    }
}

TEST_P(LinerTreeRandomTest, ClearForgetsEverythingAndStaleRecordsAreHarmless) {
    const u32 rootCapacity = tree.getCellAt(0)->mCapacity;
    tree.clear();
    EXPECT_EQ(tree.getRegistCount(), 0u);
    EXPECT_EQ(tree.getCellAt(0)->mCapacity, rootCapacity);
    expectCountsConsistent(tree);
    // Records still say registered; unregistering them touches nothing.
    for (int i = 0; i < kObjects; ++i) tree.unregist(&records[i]);
    expectCountsConsistent(tree);
    boxes.clear();
    for (int i = 0; i < kObjects; ++i) place(i);
    expectCountsConsistent(tree);
    checkQueries(50);
}

INSTANTIATE_TEST_SUITE_P(Modes, LinerTreeRandomTest,
                         ::testing::Values(ZtLinerTree::MODE_QUAD, ZtLinerTree::MODE_OCT),
                         [](const auto& info) { return info.param == 0 ? "Quad" : "Oct"; });

class LinerTreeFixture : public ::testing::Test {
protected:
    void SetUp() override { tree.init(box(0, 0, 0, 4, 4, 4), 3, ZtLinerTree::MODE_OCT, false); }
    ZtLinerTree tree;
    int a = 0, b = 0, c = 0;
};

TEST_F(LinerTreeFixture, SameCellRegistrationReturnsZeroAndChangesNothing) {
    ZtLinerTree::cRegistInfo rec;
    EXPECT_EQ(tree.regist(&a, box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), &rec), 1u);
    const u32 cell = rec.mIndex;
    EXPECT_EQ(tree.regist(&a, box(0.3f, 0.3f, 0.3f, 0.4f, 0.4f, 0.4f), &rec), 0u);
    EXPECT_EQ(rec.mIndex, cell);
    EXPECT_EQ(tree.getCellAt(cell)->mCount, 1u);
    EXPECT_EQ(tree.getRegistCount(), 1u);
    expectCountsConsistent(tree);
}

TEST_F(LinerTreeFixture, UnregisteringTheOnlyDeepObjectEmptiesEveryAncestor) {
    ZtLinerTree::cRegistInfo rec;
    ASSERT_EQ(tree.regist(&a, box(3.6f, 3.6f, 3.6f, 3.7f, 3.7f, 3.7f), &rec), 1u);
    EXPECT_EQ(rec.mIndex, 73u + 511u);
    for (u32 k = rec.mIndex; k != 0;) {
        k = (k - 1) / 8;
        EXPECT_EQ(tree.getCellAt(k)->mSubtreeCount, 1u) << k;
    }
    tree.unregist(&rec);
    for (u32 k = 73 + 511; k != 0;) {
        k = (k - 1) / 8;
        EXPECT_EQ(tree.getCellAt(k)->mSubtreeCount, 0u) << k;
        for (u32 s : tree.getCellAt(k)->mChildCount) EXPECT_EQ(s, 0u);
    }
    // A second unregist does nothing.
    tree.unregist(&rec);
    EXPECT_EQ(tree.getRegistCount(), 0u);
}

TEST_F(LinerTreeFixture, CellListsGrowAndUnregistKeepsOrder) {
    ZtLinerTree::cRegistInfo ra, rb, rc;
    const ZtAABB small = box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f);
    tree.regist(&a, small, &ra);
    tree.regist(&b, small, &rb);
    tree.regist(&c, small, &rc);
    const ZtLinerTree::cCell* cell = tree.getCellAt(ra.mIndex);
    ASSERT_EQ(cell->mCount, 3u);
    EXPECT_EQ(cell->mCapacity, 3u);
    tree.unregist(&rb);
    ASSERT_EQ(cell->mCount, 2u);
    EXPECT_EQ(cell->mpObjects[0], &a);
    EXPECT_EQ(cell->mpObjects[1], &c);
    EXPECT_EQ(cell->mCapacity, 3u);
}

TEST_F(LinerTreeFixture, RegistReservedUsesTheComputedCell) {
    const ZtAABB b1 = box(2.5f, 0.5f, 0.5f, 2.6f, 0.6f, 0.6f);
    ZtLinerTree::cRegistReserveInfo info(&tree, b1);
    ZtLinerTree::cRegistInfo rec;
    EXPECT_EQ(tree.registReserved(&a, info, &rec), 1u);
    EXPECT_EQ(rec.mIndex, info.mIndex);
    EXPECT_EQ(tree.registReserved(&a, info, &rec), 0u);
    // Moving with an ordinary registration leaves the reserved cell.
    EXPECT_EQ(tree.regist(&a, box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), &rec), 1u);
    EXPECT_EQ(tree.getCellAt(info.mIndex)->mCount, 0u);
    expectCountsConsistent(tree);
    // An index beyond the cells is refused.
    ZtLinerTree::cRegistReserveInfo bad;
    bad.mIndex = tree.getCellCount();
    ZtLinerTree::cRegistInfo rec2;
    EXPECT_EQ(tree.registReserved(&b, bad, &rec2), 0u);
    EXPECT_FALSE(rec2.mRegistered);
}

TEST_F(LinerTreeFixture, RootQueryVisitsRootObjectsTwice) {
    ZtLinerTree::cRegistInfo ra, rb;
    tree.regist(&a, box(-1, 0, 0, 1, 1, 1), &ra); // partly outside: root
    tree.regist(&b, box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), &rb);
    EXPECT_EQ(ra.mIndex, 0u);
    std::map<void*, ZtAABB> boxes;
    Visits v;
    v.boxes = &boxes;
    ZtLinerTree::cQueryCallback cb{&v, collect, nullptr};
    tree.query(box(-5, -5, -5, 5, 5, 5), &cb, nullptr);
    EXPECT_EQ(std::count(v.seen.begin(), v.seen.end(), &a), 2);
    EXPECT_EQ(std::count(v.seen.begin(), v.seen.end(), &b), 1);
    // A query in a deep cell elsewhere sees only the root object.
    v.seen.clear();
    tree.query(box(3.6f, 3.6f, 3.6f, 3.7f, 3.7f, 3.7f), &cb, nullptr);
    EXPECT_EQ(v.seen, std::vector<void*>{&a});
}

struct Discarded {
    std::vector<void*> objects;
};

void onDiscard(void* user, void* object, void* zero) {
    EXPECT_EQ(zero, nullptr);
    static_cast<Discarded*>(user)->objects.push_back(object);
}

TEST_F(LinerTreeFixture, ReinitWithOtherLevelOrRegion) {
    Discarded d;
    tree.setDiscardCallback(&d, onDiscard);
    ZtLinerTree::cRegistInfo ra, rb;
    tree.regist(&a, box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), &ra);
    tree.regist(&b, box(1, 1, 1, 3, 3, 3), &rb);

    // Same region and mode, other level: nothing changes.
    tree.init(box(0, 0, 0, 4, 4, 4), 1, ZtLinerTree::MODE_OCT, false);
    EXPECT_EQ(tree.getLevel(), 3u);
    EXPECT_EQ(tree.getCellCount(), 585u);
    EXPECT_EQ(tree.getRegistCount(), 2u);

    // Moved region, same level: cells and registrations stay.
    tree.init(box(0, 0, 0, 8, 8, 8), 3, ZtLinerTree::MODE_OCT, false);
    EXPECT_EQ(tree.getRegistCount(), 2u);
    EXPECT_EQ(tree.getCellAt(ra.mIndex)->mCount, 1u);
    EXPECT_FLOAT_EQ(tree.getCellSize(3).x, 1.f);
    EXPECT_TRUE(d.objects.empty());

    // Other level: new cells, every old object reported.
    tree.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_OCT, false);
    EXPECT_EQ(tree.getCellCount(), 73u);
    EXPECT_EQ(tree.getRegistCount(), 0u);
    std::sort(d.objects.begin(), d.objects.end());
    std::vector<void*> want{&a, &b};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(d.objects, want);
    // The old records no longer point at anything; unregistering them is safe.
    tree.unregist(&ra);
    tree.unregist(&rb);
    expectCountsConsistent(tree);

    // Switching to a quadtree at the same level rebuilds the cells for it.
    tree.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_QUAD, false);
    EXPECT_EQ(tree.getCellCount(), 21u);
    ZtLinerTree::cRegistInfo rc;
    EXPECT_EQ(tree.regist(&c, box(3.5f, 0, 3.5f, 3.9f, 0, 3.9f), &rc), 1u);
    EXPECT_EQ(rc.mIndex, 20u);
    expectCountsConsistent(tree);
}

TEST_F(LinerTreeFixture, ReleaseResets) {
    ZtLinerTree::cRegistInfo ra;
    tree.regist(&a, box(0.1f, 0.1f, 0.1f, 0.2f, 0.2f, 0.2f), &ra);
    tree.release();
    EXPECT_FALSE(tree.hasCells());
    EXPECT_EQ(tree.getCellCount(), 0u);
    EXPECT_EQ(tree.getLevel(), 0u);
    EXPECT_EQ(tree.getRegionMax(), ZtVector4());
    u32 index = 7;
    EXPECT_EQ(tree.getCell(box(0, 0, 0, 1, 1, 1), &index, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(index, 0u);
    // The tree can be set up again.
    tree.init(box(0, 0, 0, 4, 4, 4), 1, ZtLinerTree::MODE_OCT, false);
    EXPECT_EQ(tree.getCellCount(), 9u);
}

TEST(LinerTreeLimitsTest, LevelsClampToTheCodeWidth) {
    ZtLinerTree oct;
    oct.init(box(0, 0, 0, 256, 256, 256), 40, ZtLinerTree::MODE_OCT, true);
    EXPECT_EQ(oct.getLevel(), ZtLinerTree::MAX_LEVEL_OCT);
    EXPECT_EQ(oct.getCellCount(), 19173961u);
    EXPECT_EQ(oct.getMark(0), 1);
    // A unit box in the far corner marks its deepest cell (code 0xFFFFFF).
    ZtLinerTree::cRegistInfo rec;
    EXPECT_EQ(oct.regist(nullptr, box(255.2f, 255.2f, 255.2f, 255.8f, 255.8f, 255.8f), &rec), 1u);
    EXPECT_EQ(oct.getMark(oct.getFirstIndex(8) + 0xFFFFFF), 1);

    // A quadtree deeper than its cell count can hold: clamped, and without
    // the memory for its cells it stays empty instead of overrunning.
    ZtLinerTree quad;
    quad.init(box(0, 0, 0, 1, 1, 1), 99, ZtLinerTree::MODE_QUAD, false);
    EXPECT_EQ(quad.getLevel(), ZtLinerTree::MAX_LEVEL_QUAD);
    EXPECT_FALSE(quad.hasCells());
    int obj = 0;
    EXPECT_EQ(quad.regist(&obj, box(0, 0, 0, 0.1f, 0.1f, 0.1f), &rec), 0u);
}

TEST(LinerTreeMarkTest, MarksCellChildrenChainAndAncestors) {
    ZtLinerTree tree;
    tree.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_OCT, true);
    EXPECT_TRUE(tree.isMarkMode());
    EXPECT_FALSE(tree.hasCells());
    ASSERT_EQ(tree.getCellCount(), 73u);
    for (u32 k = 0; k < 73; ++k) EXPECT_EQ(tree.getMark(k), k == 0 ? 1 : 0) << k;

    // (0.5..1.5) on each axis lies in level-1 cell 1; its children are the
    // level-2 cells with positions 0..1 on each axis (codes 0..7 = 9..16),
    // all touching the box; the deepest level has no children to walk.
    ZtLinerTree::cRegistInfo rec;
    EXPECT_EQ(tree.regist(nullptr, box(0.5f, 0.5f, 0.5f, 1.5f, 1.5f, 1.5f), &rec), 1u);
    EXPECT_EQ(tree.getMark(1), 1);
    for (u32 k = 9; k <= 16; ++k) EXPECT_EQ(tree.getMark(k), 1) << k;
    for (u32 k = 17; k < 73; ++k) EXPECT_EQ(tree.getMark(k), 0) << k;
    for (u32 k = 2; k <= 8; ++k) EXPECT_EQ(tree.getMark(k), 0) << k;

    // The whole region: the root's children and then the children of its
    // first child are marked; the walk ends at the deepest level.
    ZtLinerTree whole;
    whole.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_OCT, true);
    whole.regist(nullptr, box(0, 0, 0, 4, 4, 4), &rec);
    for (u32 k = 0; k <= 16; ++k) EXPECT_EQ(whole.getMark(k), 1) << k;
    for (u32 k = 17; k < 73; ++k) EXPECT_EQ(whole.getMark(k), 0) << k;
    EXPECT_EQ(whole.getMark(73), 0); // outside the array: reads as 0

    // A box outside the region is clamped into the edge cells.
    ZtLinerTree outside;
    outside.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_OCT, true);
    outside.regist(nullptr, box(10, 10, 10, 11, 11, 11), &rec);
    EXPECT_EQ(outside.getMark(72), 1);
    EXPECT_EQ(outside.getMark(8), 1);
    EXPECT_EQ(outside.getMark(0), 1);
    // Mark mode keeps no objects: queries find nothing.
    ZtLinerTree::cQueryCallback cb;
    EXPECT_EQ(outside.query(box(0, 0, 0, 4, 4, 4), &cb, nullptr), 0u);
}

TEST(LinerTreeMemoryTest, CellsAndListsComeFromTheCollisionCategory) {
    CountingAllocator* heap = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(4);
    ZtAllocator::setCategoryAllocator(4, heap);
    int objs[5] = {};
    {
        ZtLinerTree tree;
        tree.init(box(0, 0, 0, 4, 4, 4), 2, ZtLinerTree::MODE_QUAD, false);
        EXPECT_EQ(heap->mAllocCalls, 1u);
        EXPECT_TRUE(heap->contains(tree.getCellAt(0)));
        ZtLinerTree::cRegistInfo recs[5];
        for (int i = 0; i < 5; ++i) tree.regist(&objs[i], box(0.1f, 0, 0.1f, 0.2f, 0, 0.2f), &recs[i]);
        const ZtLinerTree::cCell* cell = tree.getCellAt(5);
        EXPECT_EQ(cell->mCapacity, 5u);
        EXPECT_TRUE(heap->contains(cell->mpObjects));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(cell->mpObjects) % 16, 0u);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(cell->mpObjects[i], &objs[i]);
        // One allocation per grown slot; each old list returned.
        EXPECT_EQ(heap->mAllocCalls, 6u);
        EXPECT_EQ(heap->mLive, 2);

        // The heap runs dry: the old cells go (reported), the new ones never come.
        Discarded d;
        tree.setDiscardCallback(&d, onDiscard);
        heap->mFailAll = true;
        tree.init(box(0, 0, 0, 8, 8, 8), 3, ZtLinerTree::MODE_QUAD, false);
        EXPECT_FALSE(tree.hasCells());
        EXPECT_EQ(d.objects.size(), 5u);
        EXPECT_EQ(heap->mLive, 0);
        ZtLinerTree::cRegistInfo rec;
        EXPECT_EQ(tree.regist(&objs[0], box(0.1f, 0, 0.1f, 0.2f, 0, 0.2f), &rec), 0u);
        ZtLinerTree::cQueryCallback cb{nullptr, collect, nullptr};
        EXPECT_EQ(tree.query(box(0, 0, 0, 4, 4, 4), &cb, nullptr), 0u);
        heap->mFailAll = false;
    }
    ZtAllocator::setCategoryAllocator(4, old);
    EXPECT_EQ(heap->mLive, 0);
    delete heap;
}

} // namespace
