// The main system's job threads and background job.

#include "framework/ZtString.h"
#include "platform/PlatLock.h"
#include "platform/PlatThread.h"
#include "runtime/sMain.h"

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

void sMain::runJobs(JobThread& record) {
    void* const data = record.mThreadData;
    const s32 count = s32(mJobCount);
    while (__atomic_load_n(&mNextJob, __ATOMIC_RELAXED) < count) {
        const s32 i = plat::interlockedIncrement(&mNextJob);
        if (i > count) break;
        runJob(mJobs[i - 1], data);
    }
}

void sMain::runInline() {
    const u32 saved = mActiveJobThreads;
    mActiveJobThreads = 1;
    runJobs(mJobThreads[0]);
    mActiveJobThreads = saved;
    mJobCount = 0;
    mJobWords = 0;
}

void sMain::flushJobs(u32 kind) {
    if (mJobCount == 0) return;
    // Job threads are not restarted once stopped: later passes run here.
    if (!mJobThreadsStarted && !mJobThreadsStopped) {
        startJobThreads();
        mJobThreadsStarted = true;
    }
    mNextJob = 0;
    mJobKind = kind;

    if (mJobCount == 1 || mActiveJobThreads <= 1 || mJobThreadsStopped) {
        runInline();
        return;
    }

    cSystem::setThreading(true);
    plat::Event* done[JOB_THREAD_COUNT];
    u32 woken = 0;
    const u32 helpers = mActiveJobThreads - 1 < JOB_THREAD_COUNT ? mActiveJobThreads - 1 : JOB_THREAD_COUNT;
    for (u32 i = 1; i <= helpers; ++i) {
        JobThread& r = mJobThreads[i];
        if (r.mEnabled == 0) continue;
        r.mpDone->reset();
        r.mpGo->set();
        done[woken++] = r.mpDone;
    }
    runJobs(mJobThreads[0]);
    if (woken != 0) plat::Event::waitMultiple(woken, done, true, plat::kInfinite);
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
        r.mpGo = new plat::Event(false, false);
        r.mpDone = new plat::Event(false, false);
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
        r.mpDone->wait(plat::kInfinite);
    }
}

u32 sMain::jobThreadMain(JobThread* record) {
    record->mThreadId.store(plat::currentThreadId(), std::memory_order_relaxed);
    record->mpDone->set();
    if (record->mQuit.load()) return 0;
    do {
        if (record->mpGo->wait(plat::kInfinite) == plat::WAIT_OBJECT_0) {
            record->mpGo->reset();
            runJobs(*record);
            record->mpDone->set();
        }
    } while (!record->mQuit.load());
    return 0;
}

void sMain::stopJobThreads() {
    if (mJobThreadsStopped) return;
    mJobThreadsStopped = true;
    for (u32 i = 1; i <= JOB_THREAD_COUNT; ++i) {
        JobThread& r = mJobThreads[i];
        if (r.mpThread == nullptr) continue;
        r.mQuit.store(true);
        r.mpDone->reset();
        r.mpGo->set();
        r.mpThread->join();
        delete r.mpThread;
        delete r.mpGo;
        delete r.mpDone;
        r.mpThread = nullptr;
        r.mpGo = nullptr;
        r.mpDone = nullptr;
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
