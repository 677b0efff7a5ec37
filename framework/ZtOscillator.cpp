#include "framework/ZtOscillator.h"

#include "framework/ZtMath.h"

#include <cstdlib>

bool ZtOscillator::advance(f32 dt, f32 end, f32& phase, bool& wrapped) {
    mTime += dt;
    phase = mTime / mPeriod * mFrequency;
    wrapped = false;
    if (phase >= 1.f) {
        if (mTriggerMode) {
            finish(end);
            return false;
        }
        phase -= 1.f;
        mTime = mPeriod * phase / mFrequency;
        wrapped = true;
    }
    return true;
}

void ZtOscillator::finish(f32 end) {
    mFinished = true;
    mTime = 0.f;
    mValue = end;
    mOffset = end - mDefaultValue;
}

f32 ZtOscillator::endValue() const {
    if (mpWave == &updateSaw) return mDefaultValue - mAmplitude;
    if (mpWave == &updateSquare || mpWave == &updateTriangle) return mDefaultValue + mAmplitude;
    return mDefaultValue;
}

void ZtOscillator::updateSaw(ZtOscillator* o, f32 dt) {
    f32 p;
    bool wrapped;
    if (!o->advance(dt, o->mDefaultValue - o->mAmplitude, p, wrapped)) return;
    o->setOffset(o->mAmplitude - 2.f * o->mAmplitude * p);
}

void ZtOscillator::updateSquare(ZtOscillator* o, f32 dt) {
    f32 p;
    bool wrapped;
    if (!o->advance(dt, o->mDefaultValue + o->mAmplitude, p, wrapped)) return;
    f32 offset = o->mOffset;
    if (wrapped) offset = o->mAmplitude;
    if (p > 0.5f) offset = -o->mAmplitude;
    o->setOffset(offset);
}

void ZtOscillator::updateTriangle(ZtOscillator* o, f32 dt) {
    f32 p;
    bool wrapped;
    if (!o->advance(dt, o->mDefaultValue + o->mAmplitude, p, wrapped)) return;
    const f32 a = o->mAmplitude;
    o->setOffset(p < 0.5f ? a - 4.f * a * p : 4.f * a * (p - 0.5f) - a);
}

void ZtOscillator::updateSine(ZtOscillator* o, f32 dt) {
    f32 p;
    bool wrapped;
    if (!o->advance(dt, o->mDefaultValue, p, wrapped)) return;
    o->setOffset(o->mAmplitude * ZtMath::fastSin(p * 6.2831855f));
}

void ZtOscillator::updateRandom(ZtOscillator* o, f32 dt) {
    const f32 before = o->mTime / o->mPeriod * o->mFrequency;
    f32 p;
    bool wrapped;
    if (!o->advance(dt, o->mDefaultValue, p, wrapped)) return;
    f32 offset = o->mOffset;
    if (wrapped || (before <= 0.5f && p > 0.5f)) {
        // The draw is taken as 15 bits (0-32767) whatever the C library's
        // RAND_MAX, so the offset stays within +-amplitude.
        const s32 r = std::rand() % 32768;
        offset = o->mAmplitude * (f32(r) / 16383.5f - 1.f);
    }
    o->setOffset(offset);
}

ZtOscillator::WaveFunc ZtOscillator::getWaveFunction(s32 type) {
    switch (type) {
    case TYPE_SAW: return &updateSaw;
    case TYPE_SQUARE: return &updateSquare;
    case TYPE_TRIANGLE: return &updateTriangle;
    case TYPE_SINE: return &updateSine;
    case TYPE_RANDOM: return &updateRandom;
    default: return nullptr;
    }
}

void ZtOscillator::setType(s32 type) {
    mType = type;
    mpWave = getWaveFunction(type);
    mPeriod = DEFAULT_PERIOD;
    mTime = mPeriod / mFrequency;
}

void ZtOscillator::stop(bool final) {
    mTriggerMode = final;
    if (!final) return;
    mValue = mDefaultValue;
    mTime = mPeriod / mFrequency;
    mEnvTimer = 0.f;
    mFinished = false;
    update(0.f);
    // The time set above can give a phase a rounding step below 1; the
    // cycle still ends on the waveform's end value.
    if (!mFinished && mpWave) finish(endValue());
    mFinished = true;
}
