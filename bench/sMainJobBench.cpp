// One job pass of 64 empty jobs: the main system's job threads against a
// plain condition-variable pool, at the same thread counts (the calling
// thread included on both sides). Passes follow each other back to back, as
// the unit manager's move lines do; the figure is the time of one pass.
//
// The pool is what one writes without thinking about hand-over costs: a
// mutex, a condition for "work" and one for "done", every worker woken for
// every pass, jobs claimed one at a time from an atomic counter, and the
// caller taking its share before it waits for the workers inside the pass.

#include "runtime/sMain.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr u32 kJobs = 64;

void emptyJob(void*) { benchmark::ClobberMemory(); }

class ConditionPool {
public:
    struct Job {
        void (*function)(void*);
        void* object;
    };

    explicit ConditionPool(u32 threads) {
        for (u32 i = 1; i < threads; ++i) mWorkers.emplace_back([this] { work(); });
    }
    ~ConditionPool() {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mQuit = true;
        }
        mWork.notify_all();
        for (std::thread& t : mWorkers) t.join();
    }

    // Runs every job and returns when all have finished.
    void run(const std::vector<Job>& jobs) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mJobs = &jobs;
            mNext.store(0, std::memory_order_relaxed);
            ++mGeneration;
        }
        mWork.notify_all();
        take(jobs);
        std::unique_lock<std::mutex> lock(mMutex);
        mDone.wait(lock, [this] { return mInside == 0; });
        mJobs = nullptr;
    }

private:
    void take(const std::vector<Job>& jobs) {
        const u32 count = u32(jobs.size());
        for (u32 i; (i = mNext.fetch_add(1, std::memory_order_relaxed)) < count;) jobs[i].function(jobs[i].object);
    }
    void work() {
        u64 seen = 0;
        std::unique_lock<std::mutex> lock(mMutex);
        for (;;) {
            mWork.wait(lock, [&] { return mQuit || mGeneration != seen; });
            if (mQuit) return;
            seen = mGeneration;
            if (mJobs == nullptr) continue; // that pass is over already
            const std::vector<Job>& jobs = *mJobs;
            ++mInside;
            lock.unlock();
            take(jobs);
            lock.lock();
            if (--mInside == 0) mDone.notify_one();
        }
    }

    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mDone;
    const std::vector<Job>* mJobs = nullptr;
    u64 mGeneration = 0;
    u32 mInside = 0;
    bool mQuit = false;
    std::atomic<u32> mNext{0};
    std::vector<std::thread> mWorkers;
};

void BM_JobPass_sMain(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    auto* main = static_cast<sMain*>(sMain::DTI.newInstance());
    main->setJobThreadNum(threads);
    main->move(); // the requested count takes effect at a frame start
    if (main->getActiveJobThreadNum() != threads) {
        state.SkipWithError("not enough processors for this thread count");
        delete main;
        return;
    }
    int objects[kJobs] = {};
    for (u32 i = 0; i < kJobs; ++i) main->addJob(&objects[i], &emptyJob);
    main->flushJobs(sMain::JOB_OBJECT); // starts the job threads
    for (auto _ : state) {
        for (u32 i = 0; i < kJobs; ++i) main->addJob(&objects[i], &emptyJob);
        main->flushJobs(sMain::JOB_OBJECT);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kJobs);
    delete main;
}

void BM_JobPass_ConditionPool(benchmark::State& state) {
    const u32 threads = static_cast<u32>(state.range(0));
    ConditionPool pool(threads);
    int objects[kJobs] = {};
    std::vector<ConditionPool::Job> jobs;
    jobs.reserve(kJobs);
    for (auto _ : state) {
        jobs.clear();
        for (u32 i = 0; i < kJobs; ++i) jobs.push_back({&emptyJob, &objects[i]});
        pool.run(jobs);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kJobs);
}

void jobPassArgs(benchmark::internal::Benchmark* b) {
    const u32 hardware = std::max(1u, std::thread::hardware_concurrency());
    const u32 all = sMain::jobThreadsFor(hardware);
    std::vector<u32> counts = {1, 4, 8, all};
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    for (u32 n : counts) {
        if (n <= all) b->Arg(n);
    }
    b->ArgName("threads")->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_JobPass_sMain)->Apply(jobPassArgs);
BENCHMARK(BM_JobPass_ConditionPool)->Apply(jobPassArgs);

} // namespace
