// The main system's job threads and background job.

#include "framework/ZtString.h"
#include "platform/PlatThread.h"
#include "runtime/sMain.h"

#include <chrono>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

// ---------------------------------------------------------------------------
// Job list

namespace {

// Each job is called in the form it was added in.
inline void callJob(const sMain::Job& job, void* threadData) {
    // The plain form first: most passes are of it.
    if (job.kind == sMain::JOB_OBJECT) [[likely]] {
        if (job.f0 != nullptr) job.f0(job.object);
        return;
    }
    switch (job.kind) {
    case sMain::JOB_OBJECT:
        if (job.f0 != nullptr) job.f0(job.object);
        break;
    case sMain::JOB_THREAD_DATA:
        if (job.f1 != nullptr) job.f1(job.object, threadData);
        break;
    case sMain::JOB_ARGUMENT:
        if (job.f2 != nullptr) job.f2(job.object, job.argument);
        break;
    case sMain::JOB_THREAD_DATA_ARGUMENT:
        if (job.f3 != nullptr) job.f3(job.object, threadData, job.argument);
        break;
    default:
        break;
    }
}

} // namespace

void sMain::runJob(const Job& job, void* threadData) { callJob(job, threadData); }

// ---------------------------------------------------------------------------
// Passes
//
// A pass is announced through one word: pass number, state, jobs a job
// thread claims at a time and the number of job threads asked to help. Job
// threads that did work a moment ago still spin on that word and join the
// next pass without being woken; the others sleep, and the main thread calls
// up those that the pass asks for in one wake-up. Only the first `helpers`
// job threads take part, so a pass never calls up more threads than it has
// jobs.
//
// The main thread starts alone: it takes a few jobs and times them. A pass
// whose work is done in a few microseconds, or whose jobs cost less than
// moving their data to another core, stays on the main thread (the jobs' data
// stays in its cache, where its next walk over the same objects finds it); a
// longer one is opened to the job threads, which then claim runs of jobs
// beside the main thread. A job thread that waits a while on a pass that is
// still not open opens it itself: the main thread is then inside a long job.
// (One sleeping job thread is called up for every such pass to keep that
// watch; the others are called up when the main thread opens the pass.)
//
// Jobs are claimed through the claim word, which carries the pass number: a
// thread that comes late finds another pass there, or nothing left, and
// touches nothing. The main thread then waits only for the jobs that are
// still running.

namespace {

using SpinClock = std::chrono::steady_clock;

// How long a job thread that finished a pass keeps watching for the next one
// before it sleeps, and how long the main thread spins on the last running
// jobs before it sleeps.
constexpr auto kHelperSpin = std::chrono::microseconds(500);
constexpr auto kMainSpin = std::chrono::microseconds(50);
// The main thread times its first jobs for at least this long, and keeps a
// pass to itself while what is left looks shorter than kAloneNanos.
constexpr u64 kProbeNanos = 1000;
constexpr u64 kAloneNanos = 3000;
// Jobs shorter than this each (about what it costs to fetch a job's object
// from another core's cache, and to fetch it back for the next walk) stay on
// the main thread unless what is left runs longer than kAloneLongNanos.
constexpr u64 kShareJobNanos = 150;
constexpr u64 kAloneLongNanos = 200000;
// A job thread opens a pass in which the main thread has claimed nothing for
// this long.
constexpr auto kOpenAfter = std::chrono::microseconds(20);
// A thread claims as many jobs at a time as it runs in about this long.
constexpr u64 kRunNanos = 2000;
// Spins between two looks at the clock.
constexpr u32 kSpinsPerClockRead = 16;

constexpr u64 kJobBits = 13; // counts up to 8,191: a pass holds at most 8,096 jobs
constexpr u64 kJobMask = (u64(1) << kJobBits) - 1;

u32 passOf(u64 word) { return u32(word >> 32); }
// Claim word.
u64 claimWord(u32 pass, u32 count, u32 next) { return (u64(pass) << 32) | (u64(count) << kJobBits) | next; }
u32 countOf(u64 claim) { return u32(claim >> kJobBits) & kJobMask; }
u32 nextOf(u64 claim) { return u32(claim) & kJobMask; }
// Pass word: state (bits 18-19), jobs a job thread claims at a time (bits
// 5-17), helpers (bits 0-4).
enum PassState : u32 { PASS_ALONE = 0, PASS_OPEN = 1 };
u64 passWord(u32 pass, PassState state, u32 chunk, u32 helpers) {
    return (u64(pass) << 32) | (u64(state) << 18) | (u64(chunk) << 5) | helpers;
}
PassState stateOf(u64 word) { return PassState((word >> 18) & 3); }
u32 chunkOf(u64 word) { return u32(word >> 5) & kJobMask; }
u32 helpersOf(u64 word) { return u32(word) & 0x1F; }

static_assert(sMain::MAX_JOBS <= kJobMask, "a pass's job count fits its field of the claim word");

// Time stamps for timing jobs: the processor's time-stamp counter where there
// is one (a few nanoseconds to read, where the clock takes tens), else the
// steady clock in nanoseconds.
u64 ticks() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return u64(std::chrono::duration_cast<std::chrono::nanoseconds>(SpinClock::now().time_since_epoch()).count());
#endif
}

// Time-stamp ticks in a microsecond, measured once against the steady clock.
u64 ticksPerMicrosecond() {
    static const u64 perMicrosecond = [] {
#if defined(__x86_64__) || defined(__i386__)
        const auto clock0 = SpinClock::now();
        const u64 ticks0 = ticks();
        while (SpinClock::now() - clock0 < std::chrono::microseconds(200)) plat::spinPause();
        const u64 nanos = u64(std::chrono::duration_cast<std::chrono::nanoseconds>(SpinClock::now() - clock0).count());
        const u64 perMicro = (ticks() - ticks0) * 1000 / (nanos != 0 ? nanos : 1);
        return perMicro != 0 ? perMicro : 1;
#else
        return u64(1000);
#endif
    }();
    return perMicrosecond;
}

u64 nanosFromTicks(u64 t) { return t * 1000 / ticksPerMicrosecond(); }

// Jobs to claim at a time to run for about kRunNanos, at the pace of `jobs`
// jobs in `nanos`.
u32 runLength(u64 jobs, u64 nanos) {
    const u64 wanted = nanos != 0 ? jobs * kRunNanos / nanos : kJobMask;
    return wanted == 0 ? 1 : wanted > kJobMask ? u32(kJobMask) : u32(wanted);
}

} // namespace

u32 sMain::takeJobs(JobThread& record, u32 pass, u32 chunk, bool countDone) {
    u32 ran = 0;
    u64 claim = mNextJob.load(std::memory_order_acquire);
    for (;;) {
        const u32 next = nextOf(claim);
        const u32 count = countOf(claim);
        if (passOf(claim) != pass || next >= count) break;
        const u32 end = next + chunk < count ? next + chunk : count;
        if (!mNextJob.compare_exchange_weak(claim, claimWord(pass, count, end), std::memory_order_acquire,
                                            std::memory_order_acquire)) {
            continue;
        }
        // Runs are claimed in list order and each is run in list order.
        void* const data = record.mThreadData;
        const u64 start = ticks();
        for (u32 i = next; i < end; ++i) callJob(mJobs[i], data);
        const u64 took = nanosFromTicks(ticks() - start);
        ran += end - next;
        if (countDone) {
            const u32 done = mJobsDone.fetch_add(end - next, std::memory_order_seq_cst) + (end - next);
            if (done == count && mMainWaiting.load(std::memory_order_seq_cst) != 0) {
                plat::wakeByAddressSingle(mJobsDone);
            }
        }
        // Short jobs are taken many at a time (a claim costs more than they
        // do), long ones a few at a time (threads finish close together).
        chunk = runLength(end - next, took);
        claim = mNextJob.load(std::memory_order_acquire);
    }
    return ran;
}

void sMain::runJobs(JobThread& record) {
    const u64 word = mPassWord.load(std::memory_order_acquire);
    const bool main = record.mIndex == 0;
    const u32 chunk = chunkOf(word) != 0 ? chunkOf(word) : 1;
    const u32 ran = takeJobs(record, passOf(word), chunk, !main);
    if (main && ran != 0) mJobsDone.fetch_add(ran, std::memory_order_seq_cst);
}

void sMain::runInline() {
    const u32 saved = mActiveJobThreads;
    mActiveJobThreads = 1;
    void* const data = mJobThreads[0].mThreadData;
    const u32 count = mJobCount;
    for (u32 i = 0; i < count; ++i) callJob(mJobs[i], data);
    mActiveJobThreads = saved;
    mJobCount = 0;
    mLongJobCount = 0;
}

void sMain::wakeHelpers(u32 first, u32 last) {
    // Bits `first` to `last`: the threads wanted.
    const u32 wanted = ((2u << last) - 1) & ~((1u << first) - 1);
    const u32 asleep = mSleepers.load(std::memory_order_seq_cst) & wanted;
    if (asleep == 0) return;
    mWakeWord.fetch_add(1, std::memory_order_seq_cst);
    plat::wakeByAddress(mWakeWord, asleep);
}

u32 sMain::helpPass(JobThread& record, u64 word) {
    const u32 pass = passOf(word);
    if (stateOf(word) == PASS_ALONE) {
        // Wait for the main thread to open the pass, or for the next pass
        // (this one was then finished alone), looking at the pass word. Every kOpenAfter, look at the claim word
        // too: when the main thread has claimed nothing since the last look,
        // it is inside a long job, and this thread opens the pass.
        auto until = SpinClock::now() + kOpenAfter;
        u64 lastClaim = ~u64(0);
        for (u32 spins = 1;; ++spins) {
            const u64 now = mPassWord.load(std::memory_order_acquire);
            if (record.mQuit.load(std::memory_order_relaxed)) return 0;
            if (now != word) {
                if (passOf(now) != pass || stateOf(now) != PASS_OPEN) return 0;
                word = now;
                break;
            }
            plat::spinPause();
            if (spins % kSpinsPerClockRead == 0 && SpinClock::now() >= until) {
                const u64 claim = mNextJob.load(std::memory_order_relaxed);
                if (claim != lastClaim) {
                    lastClaim = claim;
                    until = SpinClock::now() + kOpenAfter;
                    continue;
                }
                const u64 opened = passWord(pass, PASS_OPEN, 1, helpersOf(word));
                if (mPassWord.compare_exchange_strong(word, opened, std::memory_order_seq_cst)) {
                    word = opened;
                    break;
                }
                // Changed meanwhile: look again.
            }
        }
    } else if (stateOf(word) != PASS_OPEN) {
        return 0;
    }
    return takeJobs(record, pass, chunkOf(word) != 0 ? chunkOf(word) : 1, true);
}

void sMain::waitJobsDone(u32 count) {
    const auto until = SpinClock::now() + kMainSpin;
    for (u32 spins = 1; mJobsDone.load(std::memory_order_acquire) != count; ++spins) {
        plat::spinPause();
        if (spins % kSpinsPerClockRead == 0 && SpinClock::now() >= until) {
            mMainWaiting.store(1, std::memory_order_seq_cst);
            for (u32 done; (done = mJobsDone.load(std::memory_order_seq_cst)) != count;) {
                plat::waitOnAddress(mJobsDone, done);
            }
            mMainWaiting.store(0, std::memory_order_relaxed);
            break;
        }
    }
}

u64 sMain::submitJob(void* object, JobFunction2 function, u32 argument) {
    // Queued only where a flush may follow: on the main thread, outside a
    // pass, into a list that holds nothing but submitted jobs.
    if (!mInPass && mJobCount == mSubmittedJobs && getJobThreadIndex() == 0 && addJob(object, function, argument)) {
        ++mSubmittedJobs;
        if (++mSubmitSerial == 0) mSubmitSerial = 1;
        return mSubmitSerial;
    }
    if (function != nullptr) function(object, argument);
    return 0;
}

void sMain::waitJob(u64 handle) {
    if (handle == 0 || mSubmittedJobs == 0 || mInPass || getJobThreadIndex() != 0) return;
    flushJobs(JOB_ARGUMENT);
}

void sMain::flushJobs(u32 kind) {
    if (mJobCount == 0) return;
    // Every job of the list runs now, submitted ones included.
    struct PassScope {
        sMain& main;
        explicit PassScope(sMain& m) : main(m) { main.mInPass = true; }
        ~PassScope() {
            main.mInPass = false;
            main.mSubmittedJobs = 0;
        }
    } scope(*this);
    // Job threads are not restarted once stopped: later passes run here.
    if (!mJobThreadsStarted && !mJobThreadsStopped) {
        startJobThreads();
        mJobThreadsStarted = true;
    }
    mJobKind = kind;

    const u32 count = mJobCount;
    if (count == 1 || mActiveJobThreads <= 1 || mJobThreadsStopped) {
        runInline();
        return;
    }

    // Job threads 1 to `helpers` take part: those of the active count, but
    // never more working threads than jobs beside the main thread's first
    // one (a thread that could not be made does not count).
    const u32 last = mActiveJobThreads - 1 < JOB_THREAD_COUNT ? mActiveJobThreads - 1 : JOB_THREAD_COUNT;
    u32 helpers = 0;
    u32 working = 0;
    for (u32 i = 1; i <= last && working < count - 1; ++i) {
        helpers = i;
        if (mJobThreads[i].mEnabled != 0) ++working;
    }

    cSystem::setThreading(true);
    if (++mPassNumber == 0) mPassNumber = 1;
    const u32 pass = mPassNumber;
    mJobsDone.store(0, std::memory_order_relaxed);
    mNextJob.store(claimWord(pass, count, 0), std::memory_order_relaxed);
    JobThread& self = mJobThreads[0];
    u32 ran = 0;
    if (count <= 2 * (working + 1)) {
        // A job or two a thread: long jobs, as a rule. Open the pass at once.
        mPassWord.store(passWord(pass, PASS_OPEN, 1, helpers), std::memory_order_seq_cst);
        wakeHelpers(1, helpers);
        ran = takeJobs(self, pass, 1, false);
    } else {
        // Alone first: runs of 1, 4, 16 ... jobs, timed, until the work left
        // looks worth sharing (or all is done). Job threads that are
        // awake see the pass and wait for it to open. Of those asleep, only
        // the first is called up, to keep watch: it opens the pass (and
        // calls up the others) should the main thread stay inside a job.
        u64 word = passWord(pass, PASS_ALONE, 0, helpers);
        mPassWord.store(word, std::memory_order_seq_cst);
        for (u32 i = 1; i <= helpers; ++i) {
            if (mJobThreads[i].mEnabled == 0) continue;
            wakeHelpers(i, i);
            break;
        }
        void* const data = self.mThreadData;
        const u64 start = ticks();
        u32 batch = 1;
        u64 elapsed = 0;
        bool share = false;
        u64 claim = mNextJob.load(std::memory_order_relaxed);
        while (nextOf(claim) < count) {
            const u32 next = nextOf(claim);
            const u32 end = next + batch < count ? next + batch : count;
            if (!mNextJob.compare_exchange_weak(claim, claimWord(pass, count, end), std::memory_order_acquire,
                                                std::memory_order_relaxed)) {
                continue;
            }
            for (u32 i = next; i < end; ++i) callJob(mJobs[i], data);
            ran += end - next;
            if (end >= count) break;
            elapsed = nanosFromTicks(ticks() - start);
            if (elapsed >= kProbeNanos) {
                const u64 left = elapsed * (count - end) / ran;
                const bool costly = elapsed >= kShareJobNanos * ran;
                if (elapsed > kAloneLongNanos || left > kAloneLongNanos || (costly && left > kAloneNanos) ||
                    (costly && elapsed > kAloneNanos)) {
                    share = true;
                    break;
                }
            }
            // Runs grow fourfold but last no longer than kRunNanos, so that
            // job threads waiting on the pass see it move.
            batch *= 4;
            if (elapsed != 0 && batch > runLength(ran, elapsed)) batch = runLength(ran, elapsed);
            claim = mNextJob.load(std::memory_order_acquire);
        }
        if (share) {
            // Open the pass (unless a job thread has done so already) and
            // call up the threads that sleep.
            const u32 chunk = runLength(ran, elapsed);
            if (!mPassWord.compare_exchange_strong(word, passWord(pass, PASS_OPEN, chunk, helpers),
                                                   std::memory_order_seq_cst)) {
                std::atomic_thread_fence(std::memory_order_seq_cst);
            }
            wakeHelpers(1, helpers);
            ran += takeJobs(self, pass, chunk, false);
        }
    }
    // Nothing is announced at the end: job threads still waiting for the
    // pass to open leave when the next pass is announced (or find nothing
    // left to claim), so a pass kept alone costs one announcement.
    // Every job ran here (the rule for short passes): nothing to wait for.
    if (ran != count && mJobsDone.fetch_add(ran, std::memory_order_seq_cst) + ran != count) waitJobsDone(count);
    cSystem::setThreading(false);
    mJobCount = 0;
    mLongJobCount = 0;
}

s32 sMain::getJobThreadIndex() const {
    const u32 id = plat::currentThreadId();
    if (id == mMainThreadId) return 0;
    for (u32 i = 0; i < JOB_THREAD_RECORDS; ++i) {
        if (mJobThreads[i].mThreadId.load(std::memory_order_relaxed) == id) return s32(mJobThreads[i].mIndex);
    }
    return -1;
}

void sMain::setJobThreadNum(u32 n) {
    if (n == 0) n = 1;
    if (n > mCPULogicalProcessorNum) n = mCPULogicalProcessorNum;
    if (n > JOB_THREAD_RECORDS) n = JOB_THREAD_RECORDS;
    if (n == 0) n = 1;
    mJobThreadNum = n;
}

// ---------------------------------------------------------------------------
// Job threads

void sMain::startJobThreads() {
    // Passes time their jobs: measure the time stamps' rate now, not in a pass.
    ticksPerMicrosecond();
    mJobThreads[0].mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    mJobThreads[0].mIndex = 0;
    for (u32 i = 1; i <= JOB_THREAD_COUNT; ++i) {
        JobThread& r = mJobThreads[i];
        r.mDone.store(0, std::memory_order_relaxed);
        r.mEnabled = 1;
        r.mQuit.store(false);
        r.mIndex = i;
        JobThread* record = &r;
        r.mpThread = new plat::Thread([this, record]() -> uint32_t { return jobThreadMain(record); });
    }
    for (u32 i = 1; i <= JOB_THREAD_COUNT; ++i) {
        JobThread& r = mJobThreads[i];
        if (!r.mpThread->isValid()) {
            // A thread that could not be made takes no part in any pass.
            r.mEnabled = 0;
            continue;
        }
        r.mpThread->resume();
        while (r.mDone.load(std::memory_order_acquire) == 0) plat::waitOnAddress(r.mDone, 0);
    }
}

u32 sMain::jobThreadMain(JobThread* record) {
    // The first thread that could be made keeps watch over the passes that
    // the main thread starts alone (the records before it were settled
    // before this thread was let run; read before it reports started).
    bool watchman = true;
    for (u32 i = 1; i < record->mIndex; ++i) watchman = watchman && mJobThreads[i].mEnabled == 0;
    record->mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    record->mDone.store(1, std::memory_order_release);
    plat::wakeByAddress(record->mDone);
    if (record->mQuit.load()) return 0;

    // The last pass this thread has looked at.
    u32 seen = passOf(mPassWord.load(std::memory_order_acquire));
    // Looks at the pass word; joins a pass that is new and asks for this
    // thread. True when that should keep the thread awake: it ran jobs of
    // it, or it keeps watch and the passes go on.
    auto joinNewPass = [&](u64 word) {
        if (passOf(word) == seen) return false;
        seen = passOf(word);
        if (record->mIndex > helpersOf(word)) return false;
        return helpPass(*record, word) != 0 || watchman;
    };

    while (!record->mQuit.load(std::memory_order_acquire)) {
        // Spin a moment on the pass word: passes often follow each other
        // closely (one per move line).
        auto until = SpinClock::now() + kHelperSpin;
        for (u32 spins = 1;; ++spins) {
            // Only work keeps a thread awake (passes that the main thread
            // keeps to itself do not), or keeping watch.
            if (joinNewPass(mPassWord.load(std::memory_order_acquire))) {
                until = SpinClock::now() + kHelperSpin;
                continue;
            }
            if (record->mQuit.load(std::memory_order_acquire)) return 0;
            plat::spinPause();
            if (spins % kSpinsPerClockRead == 0 && SpinClock::now() >= until) break;
        }
        // Sleep. Announced as sleeping before the last look at the pass word
        // and the quit flag: the main thread either sees the bit and wakes
        // the thread, or its change is seen here. The wake word is read
        // first, so a wake-up between here and the sleep is not lost.
        const u32 bit = 1u << record->mIndex;
        const u32 wake = mWakeWord.load(std::memory_order_seq_cst);
        mSleepers.fetch_or(bit, std::memory_order_seq_cst);
        const u64 word = mPassWord.load(std::memory_order_seq_cst);
        if (!record->mQuit.load(std::memory_order_seq_cst) && passOf(word) == seen) {
            plat::waitOnAddress(mWakeWord, wake, bit);
        }
        mSleepers.fetch_and(~bit, std::memory_order_seq_cst);
        if (passOf(word) != seen) joinNewPass(word);
    }
    return 0;
}

void sMain::stopJobThreads() {
    if (mJobThreadsStopped) return;
    mJobThreadsStopped = true;
    for (u32 i = 1; i <= JOB_THREAD_COUNT; ++i) {
        JobThread& r = mJobThreads[i];
        if (r.mpThread == nullptr) continue;
        r.mQuit.store(true, std::memory_order_seq_cst);
        mWakeWord.fetch_add(1, std::memory_order_seq_cst);
        plat::wakeByAddress(mWakeWord, 1u << i);
        r.mpThread->join();
        delete r.mpThread;
        r.mpThread = nullptr;
        r.mEnabled = 0;
    }
}

void sMain::lockSharedHeaps() {
    ZtAllocator* shared[6] = {};
    if (const ZtDTI* resource = ZtDTI::findByName("cResource")) shared[0] = ZtDTI::getAllocator(resource);
    shared[1] = ZtDTI::getAllocator(&cSystem::DTI);
    shared[2] = ZtAllocator::getCategoryAllocator(1);
    shared[3] = ZtAllocator::getCategoryAllocator(5);
    shared[4] = ZtString::getAllocator();
    if (const ZtDTI* array = ZtDTI::findByName("ZtArray")) shared[5] = ZtDTI::getAllocator(array);
    for (ZtAllocator* a : shared) {
        if (a != nullptr) a->mAttr |= ZtAllocator::ATTR_LOCK;
    }
}

// ---------------------------------------------------------------------------
// Background job

namespace {
u32 backgroundMain(sMain::BackgroundJob* job) {
    job->mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    if (job->mQuit.load()) return 0;
    do {
        job->mpStart->wait(plat::kInfinite);
        job->mpStart->reset();
        // Woken to end: a job still queued is not run any more.
        if (job->mQuit.load()) break;
        if (sMain::BackgroundFunction function = job->mFunction.load(std::memory_order_acquire)) {
            function(job->mArgument);
            job->mFinished.store(true);
            job->mFunction.store(nullptr, std::memory_order_release);
        }
        job->mpDone->set();
    } while (!job->mQuit.load());
    return 0;
}
} // namespace

void sMain::initBackgroundJob() {
    if (mBackground.mpThread != nullptr) return;
    mBackground.mArgument = nullptr;
    mBackground.mFunction.store(nullptr);
    mBackground.mFinished.store(true);
    mBackground.mLabel = "Initialized";
    mBackground.mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    mBackground.mQuit.store(false);
    mBackground.mBusy = false;
    mBackground.mpStart = new plat::Event(false, false);
    mBackground.mpDone = new plat::Event(false, false);
    BackgroundJob* job = &mBackground;
    mBackground.mpThread = new plat::Thread([job]() -> uint32_t { return backgroundMain(job); });
    if (!mBackground.mpThread->isValid()) {
        delete mBackground.mpThread;
        mBackground.mpThread = nullptr;
        return;
    }
    mBackground.mpThread->resume();
}

u32 sMain::queueBackgroundJob(void* argument, BackgroundFunction function, const char*) {
    if (mBackground.mFunction.load(std::memory_order_acquire) != nullptr) return 1;
    mBackground.mArgument = argument;
    mBackground.mFinished.store(false);
    mBackground.mFunction.store(function, std::memory_order_release);
    return 0;
}

void sMain::startBackgroundJob() {
    // Without a background thread nothing would ever answer the wait.
    if (mBackground.mpThread == nullptr) return;
    mBackground.mBusy = true;
    mBackground.mpStart->set();
}

void sMain::waitBackgroundJob() {
    if (!mBackground.mBusy) return;
    mBackground.mpDone->wait(plat::kInfinite);
    mBackground.mpDone->reset();
    mBackground.mBusy = false;
}

void sMain::stopBackgroundJob() {
    if (mBackground.mpThread == nullptr) return;
    waitBackgroundJob();
    // A job queued but never started is dropped: its object may be gone.
    mBackground.mFunction.store(nullptr);
    mBackground.mQuit.store(true);
    mBackground.mpStart->set();
    mBackground.mpThread->join();
    delete mBackground.mpThread;
    delete mBackground.mpStart;
    delete mBackground.mpDone;
    mBackground.mpThread = nullptr;
    mBackground.mpStart = nullptr;
    mBackground.mpDone = nullptr;
    mBackground.mBusy = false;
}
