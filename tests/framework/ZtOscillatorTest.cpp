#include "framework/ZtOscillator.h"

#include "framework/ZtMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// An oscillator around 10 with amplitude 2, one cycle per 60 units of time,
// starting at the beginning of a cycle.
ZtOscillator makeOscillator(s32 type) {
    ZtOscillator o;
    o.setType(type);
    o.mDefaultValue = 10.f;
    o.mAmplitude = 2.f;
    o.mTime = 0.f;
    return o;
}

void run(ZtOscillator& o, int steps, f32 dt = 1.f) {
    for (int i = 0; i < steps; ++i) o.update(dt);
}

TEST(ZtOscillatorTest, DefaultIsAUnitSineOverSixtySteps) {
    ZtOscillator o;
    EXPECT_EQ(o.mType, ZtOscillator::TYPE_SINE);
    EXPECT_EQ(o.mPeriod, 60.f);
    EXPECT_EQ(o.mFrequency, 1.f);
    // Quarter cycles hit table entries 1024, 2048 and 3072 exactly.
    run(o, 15);
    EXPECT_EQ(o.mValue, 1.f);
    run(o, 15);
    EXPECT_EQ(o.mValue, ZtMath::sinTable[2048]);
    run(o, 15);
    EXPECT_EQ(o.mValue, -1.f);
    // After that it follows sin(2 pi n / 60) to table resolution, repeating.
    for (int n = 46; n < 200; ++n) {
        o.update(1.f);
        EXPECT_NEAR(o.mValue, std::sin(2.0 * 3.14159265358979 * n / 60.0), 2e-3) << n;
        EXPECT_EQ(o.mOffset, o.mValue);
    }
}

TEST(ZtOscillatorTest, SawFallsFromPlusToMinusAmplitude) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_SAW);
    run(o, 15); // p = 0.25
    EXPECT_FLOAT_EQ(o.mOffset, 1.f);
    EXPECT_FLOAT_EQ(o.mValue, 11.f);
    run(o, 30); // p = 0.75
    EXPECT_FLOAT_EQ(o.mValue, 9.f);
    run(o, 30); // wrapped: p = 0.25 of the next cycle, time back to 15
    EXPECT_FLOAT_EQ(o.mValue, 11.f);
    EXPECT_FLOAT_EQ(o.mTime, 15.f);
    EXPECT_FALSE(o.mFinished);
}

TEST(ZtOscillatorTest, FrequencyScalesThePhase) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_SAW);
    o.mFrequency = 2.f; // two cycles per period
    run(o, 15);         // p = 0.5
    EXPECT_FLOAT_EQ(o.mValue, 10.f);
    run(o, 20); // 35 units: p = 1.1667 -> 0.1667, time 5
    EXPECT_FLOAT_EQ(o.mTime, 5.f);
    EXPECT_FLOAT_EQ(o.mValue, 10.f + 2.f - 4.f * (1.f / 6.f));
}

TEST(ZtOscillatorTest, OneShotSawStopsAfterOnePeriodAtBaseMinusAmplitude) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_SAW);
    o.mTriggerMode = true;
    run(o, 59);
    EXPECT_FALSE(o.mFinished);
    EXPECT_GT(o.mValue, 8.f);
    o.update(1.f);
    EXPECT_TRUE(o.mFinished);
    EXPECT_EQ(o.mValue, 8.f);
    EXPECT_EQ(o.mOffset, -2.f);
    EXPECT_EQ(o.mTime, 0.f);
}

TEST(ZtOscillatorTest, SquareSwitchesAtTheWrapAndAtHalfCycle) {
    ZtOscillator o;
    o.mDefaultValue = 10.f;
    o.mAmplitude = 2.f;
    o.setType(ZtOscillator::TYPE_SQUARE);
    // setType leaves the time at the end of the cycle: the first update wraps.
    EXPECT_EQ(o.mTime, 60.f);
    o.update(1.f);
    EXPECT_EQ(o.mValue, 12.f);
    run(o, 29); // p = 0.5: still high
    EXPECT_EQ(o.mValue, 12.f);
    o.update(1.f); // p > 0.5
    EXPECT_EQ(o.mValue, 8.f);
    run(o, 28); // p = 59/60
    EXPECT_EQ(o.mValue, 8.f);
    o.update(1.f); // wrap
    EXPECT_EQ(o.mValue, 12.f);
}

TEST(ZtOscillatorTest, TriangleRunsDownAndBackUp) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_TRIANGLE);
    const struct {
        int steps;
        f32 offset;
    } points[] = {{15, 0.f}, {15, -2.f}, {15, 0.f}, {14, 2.f - 4.f * 2.f / 60.f}, {1, 2.f}};
    // p = 0.25, 0.5, 0.75, 59/60 (rising), then the wrap at p = 0.
    for (const auto& pt : points) {
        run(o, pt.steps);
        EXPECT_NEAR(o.mOffset, pt.offset, 1e-5f);
        EXPECT_FLOAT_EQ(o.mValue, 10.f + o.mOffset);
    }
}

TEST(ZtOscillatorTest, RandomHoldsItsDrawForHalfACycle) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_RANDOM);
    o.mTime = 60.f; // the first update wraps and draws
    std::srand(77);
    o.update(1.f);
    const f32 first = o.mValue;
    run(o, 29); // up to p = 0.5: held
    EXPECT_EQ(o.mValue, first);
    o.update(1.f); // passes 0.5: the next draw
    const f32 second = o.mValue;
    run(o, 28); // p = 59/60
    EXPECT_EQ(o.mValue, second);
    o.update(1.f); // the wrap: a third draw
    const f32 third = o.mValue;

    // The draws are the C library's, scaled from 15 bits to +-amplitude.
    std::srand(77);
    const int r1 = std::rand() % 32768;
    const int r2 = std::rand() % 32768;
    const int r3 = std::rand() % 32768;
    EXPECT_FLOAT_EQ(first, 10.f + 2.f * (f32(r1) / 16383.5f - 1.f));
    EXPECT_FLOAT_EQ(second, 10.f + 2.f * (f32(r2) / 16383.5f - 1.f));
    EXPECT_FLOAT_EQ(third, 10.f + 2.f * (f32(r3) / 16383.5f - 1.f));
}

TEST(ZtOscillatorTest, RandomStaysWithinTheAmplitude) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_RANDOM);
    std::srand(5);
    for (int i = 0; i < 3000; ++i) {
        o.update(7.f);
        ASSERT_GE(o.mValue, 8.f);
        ASSERT_LE(o.mValue, 12.f);
    }
}

TEST(ZtOscillatorTest, StopEndsOnTheWaveformsEndValue) {
    const struct {
        s32 type;
        f32 end;
    } cases[] = {{ZtOscillator::TYPE_SAW, 8.f},
                 {ZtOscillator::TYPE_SQUARE, 12.f},
                 {ZtOscillator::TYPE_TRIANGLE, 12.f},
                 {ZtOscillator::TYPE_SINE, 10.f},
                 {ZtOscillator::TYPE_RANDOM, 10.f}};
    for (const auto& c : cases) {
        // Frequency 7 puts the end-of-period time a rounding step short of
        // phase 1; the stop still lands on the end value.
        for (f32 frequency : {1.f, 7.f}) {
            SCOPED_TRACE(testing::Message() << c.type << " " << frequency);
            ZtOscillator o = makeOscillator(c.type);
            o.mFrequency = frequency;
            o.mEnvTimer = 3.f;
            run(o, 40, 0.2f);
            o.stop(true);
            EXPECT_TRUE(o.mTriggerMode);
            EXPECT_TRUE(o.mFinished);
            EXPECT_EQ(o.mValue, c.end);
            EXPECT_EQ(o.mOffset, c.end - 10.f);
            EXPECT_EQ(o.mEnvTimer, 0.f);
        }
    }
}

TEST(ZtOscillatorTest, StopWithoutFinalOnlyClearsOneShot) {
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_SAW);
    o.mTriggerMode = true;
    run(o, 15);
    o.stop(false);
    EXPECT_FALSE(o.mTriggerMode);
    EXPECT_FALSE(o.mFinished);
    EXPECT_FLOAT_EQ(o.mValue, 11.f);
    // No longer one-shot: it runs past the end of the cycle.
    run(o, 60);
    EXPECT_FALSE(o.mFinished);
    EXPECT_FLOAT_EQ(o.mValue, 11.f);
}

TEST(ZtOscillatorTest, TypeSelectsTheWaveform) {
    EXPECT_EQ(ZtOscillator::getWaveFunction(0), &ZtOscillator::updateSaw);
    EXPECT_EQ(ZtOscillator::getWaveFunction(1), &ZtOscillator::updateSquare);
    EXPECT_EQ(ZtOscillator::getWaveFunction(2), &ZtOscillator::updateTriangle);
    EXPECT_EQ(ZtOscillator::getWaveFunction(3), &ZtOscillator::updateSine);
    EXPECT_EQ(ZtOscillator::getWaveFunction(4), &ZtOscillator::updateRandom);

    // An unknown type (say from a damaged file) has no step: update leaves
    // the oscillator as it is.
    ZtOscillator o = makeOscillator(ZtOscillator::TYPE_SAW);
    run(o, 15);
    o.setType(9);
    EXPECT_EQ(o.mpWave, nullptr);
    const f32 before = o.mValue;
    run(o, 10);
    EXPECT_EQ(o.mValue, before);
    o.stop(true);
    EXPECT_TRUE(o.mFinished);
    EXPECT_EQ(o.mValue, 10.f);
}

} // namespace
