#include "framework/ZtMath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kStep = 2.0 * kPi / 4096.0;

TEST(ZtMathTest, SineTableHoldsOneTurnOfSine) {
    EXPECT_EQ(ZtMath::sinTable[0], 0.f);
    EXPECT_EQ(ZtMath::sinTable[1024], 1.f);
    EXPECT_EQ(ZtMath::sinTable[3072], -1.f);
    EXPECT_NEAR(ZtMath::sinTable[2048], 0.f, 1e-6f);
    for (u32 k = 0; k < ZtMath::SIN_TABLE_SIZE; k += 37) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(ZtMath::sinTable[k], std::sin(k * kStep), 2e-7);
    }
}

TEST(ZtMathTest, FastSinAndCosAtQuarterTurns) {
    struct Case {
        f32 angle;
        f32 sin;
        f32 cos;
    };
    const f32 halfPi = f32(kPi / 2);
    const Case cases[] = {
        {0.f, 0.f, 1.f},
        {halfPi, 1.f, ZtMath::sinTable[2048]},
        {-halfPi, -1.f, ZtMath::sinTable[0]},
        {f32(kPi), ZtMath::sinTable[2048], -1.f},
        {f32(-kPi), ZtMath::sinTable[2048], -1.f},
        {f32(3 * kPi / 2), -1.f, ZtMath::sinTable[0]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(ZtMath::fastSin(c.angle), c.sin);
        EXPECT_EQ(ZtMath::fastCos(c.angle), c.cos);
    }
}

TEST(ZtMathTest, AnglesRoundToTheNearestTableStep) {
    // Angles within half a step of table angle k give entry k, on both sides
    // and for negative angles, which wrap to the end of the table.
    for (int k : {1, 5, 700, 1023, 2047, 2049, 4000, 4095}) {
        for (double frac : {-0.45, -0.2, 0.0, 0.2, 0.45}) {
            SCOPED_TRACE(testing::Message() << k << " " << frac);
            const f32 a = f32((k + frac) * kStep);
            EXPECT_EQ(ZtMath::fastSin(a), ZtMath::sinTable[k]);
            EXPECT_EQ(ZtMath::fastCos(a), ZtMath::sinTable[(k + 1024) & 4095]);
            EXPECT_EQ(ZtMath::fastSin(-a), ZtMath::sinTable[(4096 - k) & 4095]);
        }
    }
}

TEST(ZtMathTest, LargeAnglesWrapWithoutRangeReduction) {
    for (f32 a : {100.f, -250.f, 1000.f, 3000.f}) {
        SCOPED_TRACE(a);
        // One table step of error at most.
        EXPECT_NEAR(ZtMath::fastSin(a), std::sin(double(a)), kStep);
        EXPECT_NEAR(ZtMath::fastCos(a), std::cos(double(a)), kStep);
    }
}

TEST(ZtMathTest, ValueBuildersPackTheirComponentsInOrder) {
    f32 nine[9];
    ZtMath::packVectorsScalar(nine, {1, 2, 3, 4}, {5, 6, 7, 8}, 9);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(nine[i], f32(i + 1));

    f32 eight[8];
    ZtMath::packVectors(eight, {1, 2, 3, 4}, {5, 6, 7, 8});
    ZtMath::clearPackedW(eight);
    const f32 cleared[8] = {1, 2, 3, 0, 5, 6, 7, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(eight[i], cleared[i]);

    ZtMath::packVectorsPair(eight, {1, 2, 3}, {5, 6, 7}, 40, 80);
    const f32 pair[8] = {1, 2, 3, 40, 5, 6, 7, 80};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(eight[i], pair[i]);
}

TEST(ZtMathTest, RectangleCornersAroundTheCentre) {
    f32 r[9];
    ZtMath::makeRectXZ(r, 10.f, -4.f, 6.f, 2.f, 3.5f);
    // (x -+ w/2, z -+ d/2) in the order (-,-), (-,+), (+,-), (+,+), then y.
    const f32 expected[9] = {7.f, -5.f, 7.f, -3.f, 13.f, -5.f, 13.f, -3.f, 3.5f};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r[i], expected[i]) << i;
}

} // namespace
