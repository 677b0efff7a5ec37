// Response curves: hand-worked values, the loader's swap and clamp, and the
// lookup hook the sound system fills.

#include "collision/util/ResponseCurve.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<ResponseCurve::TableEntry> gTable;

const ResponseCurve::TableEntry* findIn(u32 id) { return id < gTable.size() ? &gTable[id] : nullptr; }

struct HookGuard {
    HookGuard() { ResponseCurve::setCurveLookup(&findIn); }
    ~HookGuard() { ResponseCurve::setCurveLookup(nullptr); }
};

} // namespace

TEST(ResponseCurveTest, NewCurveIsFlatAtOne) {
    const ResponseCurve c;
    EXPECT_EQ(c.enabled, 1u);
    EXPECT_EQ(c.count, 0u);
    for (const ResponseCurve::Point& p : c.points) {
        EXPECT_EQ(p.value, 1.f);
        EXPECT_EQ(p.position, 0.f);
    }
    EXPECT_EQ(c.evaluate(0.3f), 1.f);
}

TEST(ResponseCurveTest, EvaluatesHandWorkedValues) {
    ResponseCurve c;
    c.start = 0.f;
    c.end = 1.f;
    c.count = 2;
    c.points[0] = {0.8f, 0.25f}; // (value, position)
    c.points[1] = {0.2f, 0.5f};
    struct Case {
        f32 t, want;
    } const cases[] = {
        {-0.1f, 0.f},  // start
        {0.f, 0.f},    // start
        {0.125f, 0.4f}, // between (0, 0) and (0.25, 0.8)
        {0.25f, 0.8f}, // exactly on a point: it is the previous one
        {0.375f, 0.5f}, // between (0.25, 0.8) and (0.5, 0.2)
        {0.5f, 0.2f},
        {0.75f, 0.6f}, // between (0.5, 0.2) and (1, 1)
        {1.f, 1.f},    // end without looking at the points
        {2.f, 1.f},
    };
    for (const Case& k : cases) EXPECT_NEAR(c.evaluate(k.t), k.want, 1e-6f) << "t = " << k.t;

    ResponseCurve straight;
    straight.start = 2.f;
    straight.end = 4.f;
    EXPECT_FLOAT_EQ(straight.evaluate(0.5f), 3.f);
    EXPECT_FLOAT_EQ(straight.evaluate(0.25f), 2.5f);

    c.enabled = 0;
    for (const Case& k : cases) EXPECT_EQ(c.evaluate(k.t), 1.f);
}

TEST(ResponseCurveTest, LoadSwapsPairsAndClampsTheCount) {
    HookGuard hook;
    static const f32 two[] = {0.25f, 0.8f, 0.5f, 0.2f}; // (position, value)
    static f32 many[2 * 40];
    for (u32 i = 0; i < 40; ++i) {
        many[2 * i] = (i + 1) / 41.f;
        many[2 * i + 1] = static_cast<f32>(i);
    }
    gTable = {{2, 0.f, 1.f, two}, {40, 5.f, 7.f, many}, {3, 9.f, 9.f, nullptr}};

    ResponseCurve c;
    ASSERT_TRUE(c.load(0));
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(c.points[0].value, 0.8f);
    EXPECT_EQ(c.points[0].position, 0.25f);
    EXPECT_EQ(c.points[2].value, 0.f); // cleared past the copied pairs
    EXPECT_NEAR(c.evaluate(0.375f), 0.5f, 1e-6f);

    ASSERT_TRUE(c.load(1));
    EXPECT_EQ(c.count, 32u);
    EXPECT_EQ(c.points[31].value, 31.f);
    // Past the last stored point (position 32/41) the line runs to the end
    // value at 1: never toward points that were not copied.
    const f32 t = 0.9f;
    const f32 p = 32.f / 41.f;
    EXPECT_NEAR(c.evaluate(t), 31.f + (7.f - 31.f) * (t - p) / (1.f - p), 1e-4f);

    // Missing pairs or entry: unchanged.
    EXPECT_FALSE(c.load(2));
    EXPECT_FALSE(c.load(3));
    EXPECT_EQ(c.count, 32u);
    EXPECT_EQ(c.start, 5.f);
}

TEST(ResponseCurveTest, LoadWithoutLookupLeavesTheCurve) {
    ResponseCurve::setCurveLookup(nullptr);
    ResponseCurve c;
    c.start = 3.f;
    EXPECT_FALSE(c.load(0));
    EXPECT_EQ(c.start, 3.f);
    EXPECT_EQ(c.points[0].value, 1.f);
}
