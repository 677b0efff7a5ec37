#include "runtime/sMain.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtString.h"
#include "platform/PlatClock.h"
#include "platform/PlatLock.h"
#include "runtime/cUnitRef.h"
#include "runtime/sSyncPoint.h"

#include <cmath>

ZT_DEFINE_CLASS(sMain, cSystem, 0, 0);

sMain* sMain::sInstance = nullptr;
sMain::AppLink sMain::sAppLink;

namespace {

#ifdef NDEBUG
#define ZT_BUILD_CONFIGURATION "Release"
#else
#define ZT_BUILD_CONFIGURATION "Debug"
#endif
constexpr const char kBuildVersion[] = ZT_BUILD_CONFIGURATION " " __DATE__ " " __TIME__;

// Property flags: shown but not edited (a mark for the tools; such a value
// is still saved), skipped by the serializers, written and read by
// configuration documents.
constexpr u32 kDisplay = ZtProperty::FLAG_16;
constexpr u32 kNotSaved = ZtProperty::FLAG_NOT_SERIALIZED;
constexpr u32 kConfig = ZtProperty::FLAG_CONFIG;

// Rates the frame clock falls back to when a writer left a rate that is not
// positive.
constexpr f32 kDefaultFps = 60.f;
constexpr f32 kDefaultMaxFps = 3000.f;

} // namespace

const char* sMain::sBuildVersion = kBuildVersion;

// ---------------------------------------------------------------------------
// Construction

sMain::sMain() {
    mLockEnabled = true;
    sInstance = this;
    mJobThreadsStopped = false;

    ZtDTI::getRoot()->sortChildren();

    detectProcessor();
    if ((mCPUCaps & CPU_SSE2) == 0) fatalError("ERR02 : Could not use SSE2 instructions.");

    mDelayFrame = 0.f;
    mFps = kDefaultFps;
    mMaxFps = kDefaultMaxFps;
    mElapsed = 0;
    mNextFrame = 0;
    mLastCounter = 0;
    mFrameWait = false;
    mMainThreadId = plat::currentThreadId();
    mDeltaTime = 1.f;
    mGlobalSpeed = 1.f;
    mDeltaTimeLimite = 16.f;
    mDeltaTimeBorder = 100.f;
    mTimer = 0;
    mTimerStart = 0;
    mFrameTimer = 0;
    mSkipCount = 0;
    mPause = false;
    mJobThreadsStarted = false;

    mJobThreadNum = mActiveJobThreads = jobThreadsFor(mCPULogicalProcessorNum);
    for (u32 i = 0; i < JOB_THREAD_RECORDS; ++i) {
        JobThread& r = mJobThreads[i];
        r.mpThread = nullptr;
        r.mThreadId.store(0, std::memory_order_relaxed);
        r.mDone.store(0, std::memory_order_relaxed);
        r.mThreadData = nullptr;
        r.mIndex = 0;
        r.mEnabled = 0;
        r.mQuit.store(false, std::memory_order_relaxed);
    }

    mFpsWindowStart = 0.0;
    mFpsWindowRate = 0.f;
    mFpsWindowFrames = 0;
    mClock.reset(false);

    if (sAppLink.addIntItem != nullptr) {
        const ZtProperty item =
            ZtProperty::accessor<&sMain::getJobThreadNum, &sMain::setJobThreadNum>("JobThread", ZtProperty::TYPE_U32, this);
        sAppLink.addIntItem(ITEM_GROUP_CPU, item, 1, s32(mCPULogicalProcessorNum));
    }

    resetTimer();
    mbUseZ = true;
    mbUseD = true;
}

sMain::~sMain() {
    stopJobThreads();
    stopBackgroundJob();
    if (sInstance == this) sInstance = nullptr;
}

u32 sMain::jobThreadsFor(u32 logicalProcessors) {
    u32 n = logicalProcessors < 16 ? logicalProcessors : 16;
    if (n == 0) n = 1;
    if (n >= 4) n -= 1;
    return n;
}

void sMain::releaseMemory() {
    ZtPropertyList::releasePool();
    ZtAllocator::destroyAll();
}

// ---------------------------------------------------------------------------
// Properties

void sMain::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mbUseZ", P::TYPE_BOOL, this, &mbUseZ));
    list->addProperty(P::member("mbUseD", P::TYPE_BOOL, this, &mbUseD));
    list->addProperty(P::member("mFps", P::TYPE_F32 | kConfig, this, &mFps));
    list->addProperty(P::member("mActualFps", P::TYPE_F32 | kDisplay, this, &mActualFps));
    list->addProperty(P::member("mMaxFps", P::TYPE_F32 | kConfig, this, &mMaxFps));
    list->addProperty(P::accessor<&sMain::getFrameWait, &sMain::setFrameWait>("mFrameWait", P::TYPE_BOOL | kConfig, this));
    list->addProperty(P::member("mTimer", P::TYPE_U64 | kDisplay | kNotSaved, this, &mTimer));
    list->addProperty(P::member("mFrameTimer", P::TYPE_U32 | kDisplay | kNotSaved, this, &mFrameTimer));
    list->addProperty(P::member("mDeltaTime", P::TYPE_F32 | kDisplay | kNotSaved, this, &mDeltaTime));
    list->addProperty(P::member("mDeltaTimeLimite", P::TYPE_F32 | kNotSaved, this, &mDeltaTimeLimite));
    list->addProperty(P::member("mDeltaTimeBorder", P::TYPE_F32 | kNotSaved, this, &mDeltaTimeBorder));
    list->addProperty(P::member("mDelayFrame", P::TYPE_F32 | kDisplay | kNotSaved, this, &mDelayFrame));
    list->addProperty(P::member("mGlobalSpeed", P::TYPE_F32 | kNotSaved, this, &mGlobalSpeed));
    list->addProperty(P::member("mPause", P::TYPE_BOOL, this, &mPause));
    list->addProperty(P::event<&sMain::resetFrame>("ResetFrame", P::TYPE_EVENT | kNotSaved, this));
    list->addProperty(P::event<&sMain::resetTimer>("ResetTimer", P::TYPE_EVENT | kNotSaved, this));
    list->addProperty(
        P::accessor<&sMain::getJobThreadNum, &sMain::setJobThreadNum>("mJobThreadNum", P::TYPE_U32 | kNotSaved, this));
    list->addProperty(P::member("mBuildVersion", P::TYPE_CSTRING | kDisplay | kNotSaved, this, &sBuildVersion));
    list->addProperty(P::member("mCPUCaps", P::TYPE_U32 | kDisplay | kNotSaved, this, &mCPUCaps));
    list->addProperty(P::member("mCPUCoreNum", P::TYPE_U32 | kDisplay | kNotSaved, this, &mCPUCoreNum));
    list->addProperty(
        P::member("mCPULogicalProcessorNum", P::TYPE_U32 | kDisplay | kNotSaved, this, &mCPULogicalProcessorNum));
}

namespace {
void requestExit(sMain*) {
    if (sMain::sAppLink.exit != nullptr) sMain::sAppLink.exit();
}
} // namespace

void sMain::registerToolProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mPause", P::TYPE_BOOL, this, &mPause));
    list->addProperty(P::event<&sMain::skip>("Skip", P::TYPE_EVENT, this));
    if (sAppLink.registerToolProperties != nullptr) sAppLink.registerToolProperties(list);
    list->addProperty(P::event<&requestExit>("Exit", P::TYPE_EVENT, this));
}

void sMain::reset() {}

void sMain::shiftWorld(const ZtVector3&, u32) {}

bool sMain::canClose() { return sAppLink.canClose != nullptr ? sAppLink.canClose() : true; }

bool sMain::hook(u32) { return false; }

// ---------------------------------------------------------------------------
// Frame clock

void sMain::setFrameWait(bool on) {
    mFrameWait = on;
    resetFrame();
}

void sMain::resetFrame() {
    mNextFrame = mElapsed;
    mDeltaTime = 1.f;
    mLastCounter = 0;
    mDelayFrame = 0.f;
}

void sMain::resetTimer() {
    mClock.update(false);
    mTimerStart = mClock.getCounter().mCountA;
    mTimer = 0;
    mFrameTimer = 0;
}

u64 sMain::advance() {
    mClock.update(false);
    const u64 now = mClock.getCounter().mCountA;
    const s64 ticks = s64(now - mLastCounter);
    mElapsed += s64(f64(ticks) * f64(mFps));
    mLastCounter = now;
    return now;
}

void sMain::move() {
    // Rates must be positive: a zero rate would never let time pass (and
    // divides by zero below), so a writer's bad value gives way to the
    // defaults.
    if (!(mFps > 0.f)) mFps = kDefaultFps;
    if (!(mMaxFps > 0.f)) mMaxFps = kDefaultMaxFps;

    // 1. Stepping.
    if (mPause && mSkipCount != 0) --mSkipCount;
    else mSkipCount = 0;
    mActiveJobThreads = mJobThreadNum;

    // 2. Measured frame rate.
    mClock.update(false);
    ++mFpsWindowFrames;
    const f32 windowTime = f32(mClock.getSecondsA() - mFpsWindowStart);
    if (windowTime > 1.0f) {
        mFpsWindowRate = f32(mFpsWindowFrames) / windowTime;
        mFpsWindowStart = mClock.getSecondsA();
        mFpsWindowFrames = 0;
    }
    mActualFps = mFpsWindowRate;

    // 3. Counter and its frequency, read afresh.
    mClock.update(true);
    const u64 frequency = mClock.mFrequency;
    const u64 now = mClock.getCounter().mCountA;
    if (frequency != 0) {
        if (mLastCounter == 0 || mLastCounter > now) mLastCounter = now;

        // 4. Timers.
        mTimer = (now - mTimerStart) * 1000 / frequency;
        mFrameTimer = u32(u64(mFps) * mTimer / 1000);

        // 5. The time since the previous frame enters elapsed.
        advance();

        const s64 F = s64(frequency);
        if (mFrameWait) {
            // 6. Fixed step.
            while (mElapsed < mNextFrame) {
                plat::sleepMs(1);
                advance();
            }
            mNextFrame += F;
            mDeltaTime = 1.f;
            // More than one frame behind: the backlog beyond one frame is dropped.
            if (mElapsed > mNextFrame) mElapsed = mNextFrame;
        } else {
            // 7. Variable step.
            const f32 minimumStep = mFps / mMaxFps;
            mDeltaTime = f32(f64(mElapsed - mNextFrame) / f64(F));
            const f32 wait = (minimumStep - mDeltaTime) * (1000.f / mFps);
            if (wait >= 2.0f) {
                const f32 ms = std::trunc(wait) - 1.f;
                plat::sleepMs(ms >= 4294967295.f ? 0xFFFFFFFFu : u32(ms));
            }
            while (mDeltaTime < minimumStep) {
                advance();
                mDeltaTime = f32(f64(mElapsed - mNextFrame) / f64(F));
            }
            if (mDeltaTime < 0.f) mDeltaTime = 0.f;
            if (mDeltaTime > mDeltaTimeBorder) {
                // A stall: resynchronise without handing out the stalled time.
                mDelayFrame += mDeltaTime - 1.f;
                mDeltaTime = 1.f;
                mNextFrame = mElapsed;
            }
            if (mDeltaTime > mDeltaTimeLimite) mDeltaTime = mDeltaTimeLimite;
            // Time cut off by the limit stays between elapsed and next frame
            // and is handed out in the following frames.
            mNextFrame += s64(f64(F) * f64(mDeltaTime));
        }
    } else {
        // No counter: nothing can be measured or waited for; one nominal frame.
        mDeltaTime = 1.f;
    }

    // 8.
    mDeltaTime *= mGlobalSpeed;

    // 9.
    sSyncPoint::Scope point(0);
    cUnitRefList::get()->validateAll();
}
