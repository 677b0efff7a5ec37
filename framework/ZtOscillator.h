#pragma once
// Oscillator value (the "oscillator" property type).
//
// A periodic offset around a base value. Time advances by update(dt);
// the phase p = time / period x frequency runs from 0 to 1 over one cycle.
// The waveform (saw, square, triangle, sine, random) is a step function
// chosen from the type number. A one-shot oscillator (trigger mode) stops at
// the end of its first cycle on the waveform's end value.

#include "framework/ZtTypes.h"

struct ZtOscillator {
    // Waveform kinds (the `type` field).
    static constexpr s32 TYPE_SAW = 0;
    static constexpr s32 TYPE_SQUARE = 1;
    static constexpr s32 TYPE_TRIANGLE = 2;
    static constexpr s32 TYPE_SINE = 3;
    static constexpr s32 TYPE_RANDOM = 4;
    static constexpr f32 DEFAULT_PERIOD = 60.f;

    using WaveFunc = void (*)(ZtOscillator* osc, f32 dt);

    // A sine oscillator of amplitude 1 around 0, one cycle per 60 time units.
    ZtOscillator() = default;

    // Advances by `dt` through the waveform's step; nothing without one.
    void update(f32 dt) {
        if (mpWave) mpWave(this, dt);
    }
    // Stores `final` as the one-shot flag. When set, ends the cycle now: the
    // value goes to the waveform's end value and the oscillator is finished.
    void stop(bool final);
    // Selects the waveform (null step for an unknown type) and sets the
    // period to 60 with the time at the end of the cycle, so that the first
    // update starts a new cycle.
    void setType(s32 type);

    // The step of a waveform kind, or null for a number outside 0-4.
    static WaveFunc getWaveFunction(s32 type);

    // Waveform steps.
    static void updateSaw(ZtOscillator* osc, f32 dt);
    static void updateSquare(ZtOscillator* osc, f32 dt);
    static void updateTriangle(ZtOscillator* osc, f32 dt);
    static void updateSine(ZtOscillator* osc, f32 dt);
    static void updateRandom(ZtOscillator* osc, f32 dt);

    s32 mType = TYPE_SINE;
    f32 mDefaultValue = 0.f; // base value
    f32 mValue = 0.f;        // base + offset
    f32 mAmplitude = 1.f;
    f32 mOffset = 0.f;       // value - base
    f32 mPeriod = DEFAULT_PERIOD;
    f32 mFrequency = 1.f;    // cycles per period
    f32 mTime = 0.f;         // time within the cycle
    bool mEnable = true;
    bool mEnvMode = false;
    bool mTriggerMode = false; // one-shot
    bool mFinished = false;
    f32 mEnvTime = 1.f;        // envelope length in periods
    f32 mEnvTimer = 0.f;       // time within the envelope
    WaveFunc mpWave = &updateSine;

private:
    // Advances the time and wraps the phase. Returns false when a one-shot
    // oscillator has just finished on `endValue` (nothing more to do);
    // otherwise `phase` holds the phase in the new cycle and `wrapped`
    // whether the cycle restarted.
    bool advance(f32 dt, f32 endValue, f32& phase, bool& wrapped);
    void finish(f32 endValue);
    void setOffset(f32 offset) {
        mOffset = offset;
        mValue = mDefaultValue + offset;
    }
    // The value a one-shot cycle ends on, for the current waveform.
    f32 endValue() const;
};
