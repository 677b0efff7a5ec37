#pragma once
// The engine's main system.
//
// sMain owns the frame clock: it measures real time with the performance
// counter, holds the frame rate by sleeping and then spinning until the next
// frame is due, and hands every system the frame's step mDeltaTime in
// nominal frames of mFps (1.0 = one frame at the nominal rate). It also
// detects the processor, implements pause and single-frame stepping, owns the
// job threads (a parallel for-each over one flat job list) and the background
// job (one function per frame run beside drawing).
//
// The game derives its own main system, which calls sMain::move first in
// every frame.

#include "framework/ZtPerformance.h"
#include "runtime/cSystem.h"

#include <atomic>
#include <tuple>
#include <type_traits>

class ZtPropertyList;
struct ZtProperty;
class ZtStream;

namespace plat {
class Event;
class Thread;
} // namespace plat

class sMain : public cSystem {
    ZT_OBJECT(sMain)

public:
    // ---- Jobs ----

    // Job forms: what a job receives besides its object.
    enum JobKind : u32 {
        JOB_OBJECT = 0,               // function(object)
        JOB_THREAD_DATA = 1,          // function(object, thread data)
        JOB_ARGUMENT = 2,             // function(object, argument)
        JOB_THREAD_DATA_ARGUMENT = 3, // function(object, thread data, argument)
    };
    using JobFunction0 = void (*)(void* object);
    using JobFunction1 = void (*)(void* object, void* threadData);
    using JobFunction2 = void (*)(void* object, u32 argument);
    using JobFunction3 = void (*)(void* object, void* threadData, u32 argument);

    // Job storage: 16,192 words, two a job of forms 0 and 1 (8,096 jobs) and
    // three a job of forms 2 and 3 (5,397 jobs).
    static constexpr u32 JOB_STORAGE_WORDS = 16192;
    static constexpr u32 MAX_JOBS = JOB_STORAGE_WORDS / 2;
    // Records of the job thread table: 0 is the main thread, 1-15 the job threads.
    static constexpr u32 JOB_THREAD_RECORDS = 16;
    static constexpr u32 JOB_THREAD_COUNT = 15;

    struct Job {
        void* object;
        union {
            JobFunction0 f0;
            JobFunction1 f1;
            JobFunction2 f2;
            JobFunction3 f3;
        };
        u32 argument;
        u32 kind; // the form the job was added in
    };
    template <class F>
    static Job makeJob(void* object, u32 kind, F function, u32 argument = 0) {
        Job job;
        job.object = object;
        if constexpr (std::is_same_v<F, JobFunction0>) job.f0 = function;
        else if constexpr (std::is_same_v<F, JobFunction1>) job.f1 = function;
        else if constexpr (std::is_same_v<F, JobFunction2>) job.f2 = function;
        else job.f3 = function;
        job.argument = argument;
        job.kind = kind;
        return job;
    }

    struct JobThread {
        plat::Thread* mpThread = nullptr;
        std::atomic<u32> mThreadId{0};
        // Done word: set once by the thread when it has started.
        std::atomic<u32> mDone{0};
        // Per-thread word set by systems before a pass (the draw pass puts a
        // draw context here); handed to jobs of forms 1 and 3.
        void* mThreadData = nullptr;
        u32 mIndex = 0;
        u32 mEnabled = 0;
        std::atomic<bool> mQuit{false};
        // Keeps the words of the next record off this record's cache line.
        char mPad[64] = {};
    };

    // ---- Background job ----

    using BackgroundFunction = void (*)(void* object);

    struct BackgroundJob {
        std::atomic<u32> mThreadId{0};
        std::atomic<bool> mQuit{false};
        bool mBusy = false;
        plat::Event* mpStart = nullptr;
        plat::Event* mpDone = nullptr;
        plat::Thread* mpThread = nullptr;
        // The slot.
        void* mArgument = nullptr;
        std::atomic<BackgroundFunction> mFunction{nullptr};
        std::atomic<bool> mFinished{true};
        const char* mLabel = "Initialized";
    };

    // ---- Link to the application object ----
    // The application fills these in when it exists; each may stay null.
    struct AppLink {
        // Adds an integer setting item (group mask, the owner's property,
        // range); false when the item table is full.
        bool (*addIntItem)(u32 groups, const ZtProperty& property, s32 minimum, s32 maximum) = nullptr;
        // Adds the application's tool properties.
        void (*registerToolProperties)(ZtPropertyList* list) = nullptr;
        // Closes the main window (saves its position and ends the message loop).
        void (*exit)() = nullptr;
        // False while a benchmark runs under automation (which it then stops).
        bool (*canClose)() = nullptr;
    };
    static AppLink sAppLink;

    // Group mask of the "CPU" setting items.
    static constexpr u32 ITEM_GROUP_CPU = 0x40;

    sMain();
    ~sMain() override;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    // The frame clock; the game's main system calls it first in every frame.
    void move() override;
    void registerToolProperties(ZtPropertyList* list) override;
    void shiftWorld(const ZtVector3& offset, u32 argument) override;

    virtual bool canClose();
    virtual void stopJobThreads();
    virtual bool saveScene(ZtStream* stream);
    virtual bool loadScene(ZtStream* stream);
    virtual bool saveConfig(ZtStream* stream);
    virtual bool loadConfig(ZtStream* stream);
    // Reads the configuration document `fileName` ("ini.xml" when null) from
    // the resource manager's data folder; a file that cannot be opened is
    // fatal.
    void loadIni(const char* fileName);
    // Body of a job thread.
    virtual u32 jobThreadMain(JobThread* record);
    // A hook for derived main systems; false here.
    virtual bool hook(u32 argument);

    // ---- Frame clock ----

    void setFrameWait(bool on);
    bool getFrameWait() const { return mFrameWait; }
    // Resynchronises the clock: the next frame is due now, step 1.0, the
    // dropped-frame count starts over.
    void resetFrame();
    // mTimer and mFrameTimer start over from now.
    void resetTimer();
    // Single-frame stepping while paused: the next frame runs, the one after
    // stops again ("Skip").
    void skip() { mSkipCount = 2; }
    u32 getSkipCount() const { return mSkipCount; }
    // True while per-frame work stops: paused with no pending step.
    bool isStopped() const { return mPause && mSkipCount == 0; }

    // ---- Jobs ----

    // Appends a job; false (nothing added) when the storage is full.
    bool addJob(void* object, JobFunction0 function) { return pushJob(makeJob(object, JOB_OBJECT, function), 2); }
    bool addJob(void* object, JobFunction1 function) { return pushJob(makeJob(object, JOB_THREAD_DATA, function), 2); }
    bool addJob(void* object, JobFunction2 function, u32 argument) {
        return pushJob(makeJob(object, JOB_ARGUMENT, function, argument), 3);
    }
    bool addJob(void* object, JobFunction3 function, u32 argument) {
        return pushJob(makeJob(object, JOB_THREAD_DATA_ARGUMENT, function, argument), 3);
    }
    // A member function of the object as a job. Its parameters give the
    // form: () 0, (void*) 1, (u32) 2, (void*, u32) 3.
    template <auto F, class C>
    bool addJob(C* object);
    template <auto F, class C>
    bool addJob(C* object, u32 argument);

    // Runs every job of the list on the calling thread and on active − 1 job
    // threads and empties the list; returns when every job has finished.
    // Main thread only; a job must not flush.
    void flushJobs(u32 kind);
    // Takes and runs jobs until the list is exhausted (every thread of a pass).
    void runJobs(JobThread& record);
    // Hands function(object, argument) to the job threads and returns its
    // handle (not 0). The job is queued when called on the main thread
    // outside a pass while the list holds only submitted jobs; it runs when
    // the caller waits for it (with every other submitted job, on the job
    // threads). Anywhere else (a job thread, a running job, another thread,
    // a full list, a list another caller is filling) it runs at once and
    // the handle is 0: there is nothing to wait for.
    u64 submitJob(void* object, JobFunction2 function, u32 argument);
    // Runs the submitted jobs that still wait (all of them, whichever handle
    // is named) and returns when every one has finished. 0 does nothing.
    void waitJob(u64 handle);
    // Submitted jobs waiting in the list.
    u32 getSubmittedJobCount() const { return mSubmittedJobs; }
    // 0 on the main thread, 1-15 on a job thread, −1 on any other thread.
    s32 getJobThreadIndex() const;
    void setJobThreadNum(u32 n);
    u32 getJobThreadNum() const { return mJobThreadNum; }
    u32 getActiveJobThreadNum() const { return mActiveJobThreads; }
    void startJobThreads();
    u32 getJobCount() const { return mJobCount; }
    u32 getJobKind() const { return mJobKind; }
    JobThread& getJobThread(u32 index) { return mJobThreads[index]; }
    bool areJobThreadsStarted() const { return mJobThreadsStarted; }
    bool areJobThreadsStopped() const { return mJobThreadsStopped; }
    void setJobThreadData(u32 index, void* data) { mJobThreads[index].mThreadData = data; }
    void* getJobThreadData(u32 index) const { return mJobThreads[index].mThreadData; }

    // Marks the heaps that threads share as always locked.
    static void lockSharedHeaps();

    // ---- Background job ----

    // Creates the background thread (once).
    void initBackgroundJob();
    // 0 when queued, 1 when the slot is still occupied (nothing changes).
    // The label is for diagnostics only.
    u32 queueBackgroundJob(void* argument, BackgroundFunction function, const char* label);
    template <auto F, class C>
    u32 queueBackgroundJob(C* object, const char* label) {
        return queueBackgroundJob(static_cast<void*>(object), &backgroundThunk<F, C>, label);
    }
    void startBackgroundJob();
    void waitBackgroundJob();
    // Ends the background thread (done by the destructor).
    void stopBackgroundJob();
    const BackgroundJob& getBackgroundJob() const { return mBackground; }

    // ---- Processor ----

    // Feature bits of mCPUCaps.
    static constexpr u32 CPU_MMX = 0x01;
    static constexpr u32 CPU_MMX_EXT = 0x02;
    static constexpr u32 CPU_SSE = 0x04;
    static constexpr u32 CPU_SSE2 = 0x08;
    static constexpr u32 CPU_SSE3 = 0x10;
    static constexpr u32 CPU_3DNOW = 0x20;
    static constexpr u32 CPU_3DNOW_EXT = 0x40;

    void detectProcessor();
    const char* getProcessorName() const { return mProcessorName; }
    bool isHyperThreading() const { return mHyperThreading; }
    // Job thread count for a logical processor count: at most 16, one less
    // from four up.
    static u32 jobThreadsFor(u32 logicalProcessors);

    // Releases the property pool and destroys every allocator; the game's
    // main system calls it last in its destructor.
    static void releaseMemory();

    static sMain* get() { return sInstance; }
    static const char* getBuildVersion() { return sBuildVersion; }

    // ---- Reflected state ----

    u64 mTimer = 0;
    u32 mFrameTimer = 0;
    f32 mFps = 60.f;
    f32 mMaxFps = 3000.f;
    bool mFrameWait = false;
    f32 mActualFps = 0.f;
    bool mPause = false;
    f32 mDeltaTime = 1.f;
    f32 mDeltaTimeBorder = 100.f;
    f32 mDeltaTimeLimite = 16.f;
    f32 mGlobalSpeed = 1.f;
    f32 mDelayFrame = 0.f;
    u32 mCPUCaps = 0;
    u32 mCPUCoreNum = 1;
    u32 mCPULogicalProcessorNum = 1;
    bool mbUseZ = true;
    bool mbUseD = true;

protected:
    // Reads the counter (updating the clock) and moves elapsed on by the
    // time since the last reading; returns the counter value.
    u64 advance();
    void runJob(const Job& job, void* threadData);
    bool pushJob(const Job& job, u32 words) {
        // The storage is shared by all forms: two words a job of forms 0 and
        // 1, three of forms 2 and 3. A job that does not fit is refused.
        if (2 * mJobCount + mLongJobCount + words > JOB_STORAGE_WORDS) return false;
        mJobs[mJobCount] = job;
        ++mJobCount;
        if (words == 3) ++mLongJobCount;
        return true;
    }
    void runInline();
    // Takes runs of `chunk` jobs of pass `pass` until none is left; returns
    // how many jobs it ran. `countDone`: each run is added to the done count
    // as it ends (job threads); the main thread adds its share once.
    u32 takeJobs(JobThread& record, u32 pass, u32 chunk, bool countDone);
    // A job thread takes part in the pass announced by `word`; returns how
    // many jobs it ran.
    u32 helpPass(JobThread& record, u64 word);
    // Calls up the job threads `first` to `last` that sleep, in one wake-up.
    void wakeHelpers(u32 first, u32 last);
    // The main thread waits until `count` jobs are done.
    void waitJobsDone(u32 count);

    template <auto F, class C>
    static void backgroundThunk(void* object) {
        (static_cast<C*>(object)->*F)();
    }

    u64 mTimerStart = 0;
    s64 mElapsed = 0;
    s64 mNextFrame = 0;
    u64 mLastCounter = 0;
    u32 mSkipCount = 0;
    bool mJobThreadsStarted = false;
    bool mJobThreadsStopped = false;
    u32 mMainThreadId = 0;

    // Job list. The words that threads share during a pass are kept apart
    // (padding rather than alignment: the main system is allocated at 16).
    u32 mJobCount = 0;
    u32 mJobKind = 0;
    u32 mActiveJobThreads = 1;
    u32 mJobThreadNum = 1;
    u32 mLongJobCount = 0; // jobs of three words in the list
    u32 mSubmittedJobs = 0; // of the list, the jobs queued by submitJob
    u64 mSubmitSerial = 0;  // handle of the last submitted job
    bool mInPass = false;   // flushJobs is running (main thread only)
    u32 mPassNumber = 0;
    char mPad0[64] = {};
    // Claim word: the pass number (high half), the pass's job count (bits
    // 13-25) and the jobs handed out so far (bits 0-12). Claims go through
    // it with a compare-exchange, so a thread can only ever claim jobs of the
    // pass it joined.
    std::atomic<u64> mNextJob{0};
    char mPad1[64] = {};
    // The pass announced to the job threads: pass number (high half), state
    // (bits 18-19: the main thread alone, or open to the job threads),
    // jobs a job thread claims at a time (bits 5-17) and the number of job
    // threads asked to help (bits 0-4).
    std::atomic<u64> mPassWord{0};
    char mPad2[64] = {};
    // Jobs of this pass that have finished, and whether the main thread
    // sleeps on that count.
    std::atomic<u32> mJobsDone{0};
    std::atomic<u32> mMainWaiting{0};
    char mPad3[64] = {};
    // Job threads asleep between passes (bit i for record i), and the word
    // they sleep on, moved on at every wake-up.
    std::atomic<u32> mSleepers{0};
    std::atomic<u32> mWakeWord{0};
    char mPad4[64] = {};
    Job mJobs[MAX_JOBS];
    JobThread mJobThreads[JOB_THREAD_RECORDS];

    // Frame-rate window.
    f64 mFpsWindowStart = 0.0;
    f32 mFpsWindowRate = 0.f;
    u32 mFpsWindowFrames = 0;
    ZtPerformance mClock;

    bool mHyperThreading = false;
    char mProcessorName[256] = {};
    BackgroundJob mBackground;

    static sMain* sInstance;
    static const char* sBuildVersion;
};

namespace smain_detail {
template <class F>
struct MemberTraits;
template <class R, class C, class... A>
struct MemberTraits<R (C::*)(A...)> {
    static constexpr u32 arity = sizeof...(A);
    template <size_t I>
    using Arg = std::tuple_element_t<I, std::tuple<A...>>;
};
template <class R, class C, class... A>
struct MemberTraits<R (C::*)(A...) noexcept> : MemberTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberTraits<R (C::*)(A...) const> : MemberTraits<R (C::*)(A...)> {};
template <class R, class C, class... A>
struct MemberTraits<R (C::*)(A...) const noexcept> : MemberTraits<R (C::*)(A...)> {};
} // namespace smain_detail

template <auto F, class C>
bool sMain::addJob(C* object) {
    using T = smain_detail::MemberTraits<decltype(F)>;
    static_assert(T::arity <= 1, "a job without an argument takes nothing or the thread data");
    if constexpr (T::arity == 0) {
        return addJob(static_cast<void*>(object), JobFunction0(+[](void* o) { (static_cast<C*>(o)->*F)(); }));
    } else {
        using D = typename T::template Arg<0>;
        static_assert(std::is_pointer_v<D>, "the thread data is passed as a pointer");
        return addJob(static_cast<void*>(object),
                      JobFunction1(+[](void* o, void* d) { (static_cast<C*>(o)->*F)(static_cast<D>(d)); }));
    }
}

template <auto F, class C>
bool sMain::addJob(C* object, u32 argument) {
    using T = smain_detail::MemberTraits<decltype(F)>;
    static_assert(T::arity == 1 || T::arity == 2, "a job with an argument takes it, or the thread data and it");
    if constexpr (T::arity == 1) {
        return addJob(static_cast<void*>(object),
                      JobFunction2(+[](void* o, u32 a) { (static_cast<C*>(o)->*F)(a); }), argument);
    } else {
        using D = typename T::template Arg<0>;
        static_assert(std::is_pointer_v<D>, "the thread data is passed as a pointer");
        return addJob(static_cast<void*>(object), JobFunction3(+[](void* o, void* d, u32 a) {
                          (static_cast<C*>(o)->*F)(static_cast<D>(d), a);
                      }),
                      argument);
    }
}
