#include "framework/geometry/ZtRect.h"

#include "framework/ZtShapeValues.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

bool covers(const ZtRect& r, s32 x, s32 y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// Every pixel of a (and around it) is covered by the pieces exactly once
// when it lies in a and not in b, never otherwise.
void expectExactCover(const ZtRect& a, const ZtRect& b, const ZtRect* pieces, u32 n) {
    for (s32 y = a.top - 1; y <= a.bottom; ++y) {
        for (s32 x = a.left - 1; x <= a.right; ++x) {
            u32 hits = 0;
            for (u32 i = 0; i < n; ++i) hits += covers(pieces[i], x, y);
            const u32 want = covers(a, x, y) && !covers(b, x, y) ? 1u : 0u;
            ASSERT_EQ(hits, want) << x << "," << y;
        }
    }
}

TEST(ZtRectSubtractTest, RandomPairsCoverTheDifferenceExactly) {
    std::mt19937 rng(8);
    std::uniform_int_distribution<s32> c(0, 12);
    for (int trial = 0; trial < 3000; ++trial) {
        ZtRectI a(c(rng), c(rng), 0, 0);
        a.right = a.left + 1 + c(rng) % 8;
        a.bottom = a.top + 1 + c(rng) % 8;
        ZtRectI b(c(rng) - 2, c(rng) - 2, 0, 0);
        b.right = b.left + 1 + c(rng);
        b.bottom = b.top + 1 + c(rng);
        ZtRectI out[4];
        const u32 n = a.subtract(&b, out);
        ASSERT_LE(n, 4u);
        expectExactCover(a, b, out, n);
        // The non-empty form gives the same cover without empty pieces.
        ZtRect kept[4];
        const u32 m = subtractRect(a, b, kept);
        expectExactCover(a, b, kept, m);
        for (u32 i = 0; i < m; ++i) EXPECT_FALSE(kept[i].isEmpty());
    }
}

TEST(ZtRectSubtractTest, PieceOrderOfTheNamedCases) {
    const ZtRectI a(0, 0, 10, 10);
    ZtRectI out[4];
    struct Case {
        ZtRectI b;
        std::vector<ZtRectI> want;
    } cases[] = {
        // Touching a's right edge only: a unchanged.
        {{10, 0, 12, 10}, {a}},
        // Centred: left column, right column, top middle, bottom middle.
        {{3, 3, 7, 7}, {{0, 0, 3, 10}, {7, 0, 10, 10}, {3, 0, 7, 3}, {3, 7, 7, 10}}},
        // Covering.
        {{-1, 0, 10, 11}, {}},
        // Left half, reaching past top and bottom: the right half.
        {{-1, -1, 5, 11}, {{5, 0, 10, 10}}},
        // Exactly the left half: the empty band below, then the right half.
        {{0, 0, 5, 10}, {{0, 10, 10, 10}, {5, 0, 10, 10}}},
        // Over the top, inside horizontally: band below, left, right.
        {{2, -3, 6, 4}, {{0, 4, 10, 10}, {0, 0, 2, 4}, {6, 0, 10, 4}}},
        // Over the bottom: band above, left, right.
        {{2, 6, 6, 13}, {{0, 0, 10, 6}, {0, 6, 2, 10}, {6, 6, 10, 10}}},
        // A horizontal strip through the middle: below, then above.
        {{-2, 4, 12, 6}, {{0, 6, 10, 10}, {0, 0, 10, 4}}},
        // A vertical strip through the middle: left, then right.
        {{4, -2, 6, 12}, {{0, 0, 4, 10}, {6, 0, 10, 10}}},
        // Right part, between top and bottom: left column, above, below.
        {{6, 3, 12, 7}, {{0, 0, 6, 10}, {6, 0, 10, 3}, {6, 7, 10, 10}}},
        // Left part, between top and bottom: right column, above, below.
        {{-3, 3, 4, 7}, {{4, 0, 10, 10}, {0, 0, 4, 3}, {0, 7, 4, 10}}},
    };
    for (const Case& c : cases) {
        const u32 n = a.subtract(&c.b, out);
        ASSERT_EQ(n, c.want.size()) << c.b.left << " " << c.b.top << " " << c.b.right << " " << c.b.bottom;
        for (u32 i = 0; i < n; ++i) EXPECT_EQ(out[i], c.want[i]) << i;
    }
}

TEST(ZtRectSubtractTest, NonEmptyFormDropsEmptyPiecesAndKeepsEmptyInputs) {
    const ZtRect a(0, 0, 10, 10);
    ZtRect out[4];
    ASSERT_EQ(subtractRect(a, ZtRect(0, 0, 5, 10), out), 1u);
    EXPECT_EQ(out[0], ZtRect(5, 0, 10, 10));
    // An empty b overlaps nothing.
    ASSERT_EQ(subtractRect(a, ZtRect(5, 5, 5, 5), out), 1u);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(subtractRect(a, ZtRect(-5, -5, 20, 20), out), 0u);
}

TEST(ZtConeTest, SetFromApexBaseAndAngle) {
    ZtCone cone;
    const ZtVector3 apex(2.f, 7.f, -1.f);
    const ZtVector3 base(2.f, 1.f, -1.f);
    cone.set(&apex, &base, 1.5707964f); // 90 degrees: radius = apex distance
    EXPECT_EQ(cone.x0, 2.f);
    EXPECT_EQ(cone.y0, 1.f);
    EXPECT_EQ(cone.z0, -1.f);
    EXPECT_NEAR(cone.r0, 6.f, 1e-5f);
    EXPECT_EQ(cone.x1, 2.f);
    EXPECT_EQ(cone.y1, 7.f);
    EXPECT_EQ(cone.z1, -1.f);
    EXPECT_EQ(cone.r1, 0.f);
    // A zero-size cone (apex on the base) has radius 0.
    cone.set(&base, &base, 1.f);
    EXPECT_EQ(cone.r0, 0.f);
}

} // namespace
