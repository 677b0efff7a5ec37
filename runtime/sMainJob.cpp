// The main system's job threads and background job.

#include "framework/ZtString.h"
#include "platform/PlatLock.h"
#include "platform/PlatThread.h"
#include "runtime/sMain.h"

#include <chrono>

// ---------------------------------------------------------------------------
// Job list

bool sMain::pushJob(const Job& job, u32 words) {
    // The storage is shared by all forms: two words a job of forms 0 and 1,
    // three of forms 2 and 3. A job that does not fit is refused.
    if (mJobWords + words > JOB_STORAGE_WORDS || mJobCount >= MAX_JOBS) return false;
    mJobs[mJobCount] = job;
    ++mJobCount;
    mJobWords += words;
    return true;
}

bool sMain::addJob(void* object, JobFunction0 function) {
    Job job{};
    job.object = object;
    job.f0 = function;
    job.kind = JOB_OBJECT;
    return pushJob(job, 2);
}

bool sMain::addJob(void* object, JobFunction1 function) {
    Job job{};
    job.object = object;
    job.f1 = function;
    job.kind = JOB_THREAD_DATA;
    return pushJob(job, 2);
}

bool sMain::addJob(void* object, JobFunction2 function, u32 argument) {
    Job job{};
    job.object = object;
    job.f2 = function;
    job.argument = argument;
    job.kind = JOB_ARGUMENT;
    return pushJob(job, 3);
}

bool sMain::addJob(void* object, JobFunction3 function, u32 argument) {
    Job job{};
    job.object = object;
    job.f3 = function;
    job.argument = argument;
    job.kind = JOB_THREAD_DATA_ARGUMENT;
    return pushJob(job, 3);
}

void sMain::runJob(const Job& job, void* threadData) {
    // Each job is called in the form it was added in.
    switch (job.kind) {
    case JOB_OBJECT:
        if (job.f0 != nullptr) job.f0(job.object);
        break;
    case JOB_THREAD_DATA:
        if (job.f1 != nullptr) job.f1(job.object, threadData);
        break;
    case JOB_ARGUMENT:
        if (job.f2 != nullptr) job.f2(job.object, job.argument);
        break;
    case JOB_THREAD_DATA_ARGUMENT:
        if (job.f3 != nullptr) job.f3(job.object, threadData, job.argument);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Passes
//
// A pass is announced through one word (pass number, helpers asked for, open
// bit). Job threads that finished a pass a moment ago still spin on that word
// and join the next one without being woken; the others sleep on their own go
// word and are called up through a tree: the main thread wakes two, each job
// thread that joins wakes two more while jobs are left. Only the first
// `helpers` job threads take part, so a pass never calls up more threads than
// it has jobs. Every thread claims jobs from the counter a run at a time. The
// main thread closes the pass when no job is left to claim and waits only for
// the job threads that are inside it: one that comes late finds the pass
// closed and leaves without touching the list.

namespace {

using SpinClock = std::chrono::steady_clock;

// How long a job thread that finished a pass keeps watching for the next one
// before it sleeps, and how long the main thread spins on the last running
// jobs before it sleeps.
constexpr auto kHelperSpin = std::chrono::microseconds(50);
constexpr auto kMainSpin = std::chrono::microseconds(50);
// Spins between two looks at the clock.
constexpr u32 kSpinsPerClockRead = 16;

u32 passOf(u64 word) { return u32(word >> 32); }
u32 helpersOf(u64 word) { return u32(word >> 1) & 0x1F; }
bool isOpen(u64 word) { return (word & 1) != 0; }

} // namespace

void sMain::runJobs(JobThread& record) {
    void* const data = record.mThreadData;
    const s32 count = s32(mJobCount);
    const s32 chunk = record.mIndex == 0 ? mMainJobChunk : mJobChunk;
    // Runs are claimed in list order and each run is started in list order.
    while (mNextJob.load(std::memory_order_relaxed) < count) {
        const s32 first = mNextJob.fetch_add(chunk, std::memory_order_relaxed);
        if (first >= count) break;
        const s32 last = first + chunk < count ? first + chunk : count;
        for (s32 i = first; i < last; ++i) runJob(mJobs[i], data);
    }
}

void sMain::runInline() {
    const u32 saved = mActiveJobThreads;
    mActiveJobThreads = 1;
    void* const data = mJobThreads[0].mThreadData;
    const u32 count = mJobCount;
    for (u32 i = 0; i < count; ++i) runJob(mJobs[i], data);
    mNextJob.store(s32(count), std::memory_order_relaxed);
    mActiveJobThreads = saved;
    mJobCount = 0;
    mJobWords = 0;
}

void sMain::wakeHelpers(u32 index, u32 helpers) {
    for (u32 child = 2 * index + 1; child <= 2 * index + 2 && child <= helpers; ++child) {
        JobThread& r = mJobThreads[child];
        if (r.mEnabled == 0) {
            // A thread that could not be made passes the call on.
            wakeHelpers(child, helpers);
            continue;
        }
        if (r.mGo.load(std::memory_order_seq_cst) != 0 && r.mGo.exchange(0, std::memory_order_seq_cst) != 0) {
            plat::wakeByAddressSingle(r.mGo);
        }
    }
}

void sMain::helpPass(JobThread& record, u32 pass) {
    // Counted in before looking at the pass: the main thread either sees this
    // thread inside and waits for it, or has closed the pass, which this
    // thread then sees.
    mPassUsers.fetch_add(1, std::memory_order_seq_cst);
    const u64 word = mPassWord.load(std::memory_order_seq_cst);
    if (passOf(word) == pass && isOpen(word)) {
        if (mNextJob.load(std::memory_order_relaxed) < s32(mJobCount)) wakeHelpers(record.mIndex, helpersOf(word));
        runJobs(record);
    }
    if (mPassUsers.fetch_sub(1, std::memory_order_seq_cst) == 1 && mMainWaiting.load(std::memory_order_seq_cst) != 0) {
        plat::wakeByAddressSingle(mPassUsers);
    }
}

void sMain::waitHelpers() {
    if (mPassUsers.load(std::memory_order_seq_cst) == 0) return;
    const auto until = SpinClock::now() + kMainSpin;
    for (u32 spins = 1; mPassUsers.load(std::memory_order_acquire) != 0; ++spins) {
        plat::spinPause();
        if (spins % kSpinsPerClockRead == 0 && SpinClock::now() >= until) {
            mMainWaiting.store(1, std::memory_order_seq_cst);
            for (u32 users; (users = mPassUsers.load(std::memory_order_seq_cst)) != 0;) {
                plat::waitOnAddress(mPassUsers, users);
            }
            mMainWaiting.store(0, std::memory_order_relaxed);
            break;
        }
    }
}

void sMain::flushJobs(u32 kind) {
    if (mJobCount == 0) return;
    // Job threads are not restarted once stopped: later passes run here.
    if (!mJobThreadsStarted && !mJobThreadsStopped) {
        startJobThreads();
        mJobThreadsStarted = true;
    }
    mJobKind = kind;
    mNextJob.store(0, std::memory_order_relaxed);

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
    // Runs of jobs: about eight per thread, so that the threads finish close
    // together and the counter is not fought over job by job.
    const u32 threads = working + 1;
    mJobChunk = s32(count / (threads * 8) > 0 ? count / (threads * 8) : 1);
    mMainJobChunk = mJobChunk;

    cSystem::setThreading(true);
    if (++mPassNumber == 0) mPassNumber = 1;
    const u32 pass = mPassNumber;
    mPassWord.store(passWord(pass, helpers, true), std::memory_order_seq_cst);
    wakeHelpers(0, helpers);
    runJobs(mJobThreads[0]);
    mPassWord.store(passWord(pass, 0, false), std::memory_order_seq_cst);
    waitHelpers();
    cSystem::setThreading(false);
    mJobCount = 0;
    mJobWords = 0;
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
    mJobThreads[0].mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    mJobThreads[0].mIndex = 0;
    for (u32 i = 1; i <= JOB_THREAD_COUNT; ++i) {
        JobThread& r = mJobThreads[i];
        r.mGo.store(0, std::memory_order_relaxed);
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
    record->mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    record->mDone.store(1, std::memory_order_release);
    plat::wakeByAddressAll(record->mDone);
    if (record->mQuit.load()) return 0;

    // The last pass this thread has looked at.
    u32 seen = passOf(mPassWord.load(std::memory_order_acquire));
    // Looks at the pass word; joins a pass that is new and asks for this
    // thread. True when it joined.
    auto joinNewPass = [&](u64 word) {
        if (passOf(word) == seen) return false;
        seen = passOf(word);
        if (!isOpen(word) || record->mIndex > helpersOf(word)) return false;
        helpPass(*record, seen);
        return true;
    };

    while (!record->mQuit.load(std::memory_order_acquire)) {
        // Spin a moment on the pass word: passes often follow each other
        // closely (one per move line).
        auto until = SpinClock::now() + kHelperSpin;
        for (u32 spins = 1;; ++spins) {
            if (joinNewPass(mPassWord.load(std::memory_order_acquire))) {
                until = SpinClock::now() + kHelperSpin;
                continue;
            }
            if (record->mQuit.load(std::memory_order_acquire)) return 0;
            plat::spinPause();
            if (spins % kSpinsPerClockRead == 0 && SpinClock::now() >= until) break;
        }
        // Sleep on the go word. Announced as sleeping before the last look at
        // the pass word and the quit flag: a waker either sees the go word
        // set and calls the thread up, or its change is seen here.
        record->mGo.store(1, std::memory_order_seq_cst);
        const u64 word = mPassWord.load(std::memory_order_seq_cst);
        if (record->mQuit.load(std::memory_order_seq_cst)) break;
        if (joinNewPass(word)) {
            record->mGo.store(0, std::memory_order_relaxed);
            continue;
        }
        plat::waitOnAddress(record->mGo, 1);
        record->mGo.store(0, std::memory_order_relaxed);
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
        if (r.mGo.exchange(0, std::memory_order_seq_cst) != 0) plat::wakeByAddressSingle(r.mGo);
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
