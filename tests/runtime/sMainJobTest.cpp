#include "runtime/sMain.h"

#include "framework/ZtString.h"
#include "platform/PlatLock.h"
#include "platform/PlatThread.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

// Work for the jobs: every job marks its slot, so a test can see that each
// ran exactly once and on which thread.
struct Work {
    explicit Work(u32 n) : runs(n), index(n), data(n), argument(n) {
        for (auto& r : runs) r.store(0);
    }
    std::vector<std::atomic<u32>> runs;
    std::vector<s32> index;
    std::vector<void*> data;
    std::vector<u32> argument;
    std::atomic<u32> threading{0};
};

struct Slot {
    Work* work;
    u32 i;
};

sMain* gMain = nullptr;

void mark(Slot* s, void* data, u32 argument) {
    s->work->runs[s->i].fetch_add(1);
    s->work->index[s->i] = gMain->getJobThreadIndex();
    s->work->data[s->i] = data;
    s->work->argument[s->i] = argument;
    if (cSystem::isThreading() && ZtAllocator::isThreading()) s->work->threading.fetch_add(1);
}

void job0(void* o) { mark(static_cast<Slot*>(o), nullptr, 0); }
void job1(void* o, void* d) { mark(static_cast<Slot*>(o), d, 0); }
void job2(void* o, u32 a) { mark(static_cast<Slot*>(o), nullptr, a); }
void job3(void* o, void* d, u32 a) { mark(static_cast<Slot*>(o), d, a); }

class sMainJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        gMain = mMain;
        for (u32 i = 0; i < sMain::JOB_THREAD_RECORDS; ++i) mMain->setJobThreadData(i, &mThreadData[i]);
    }
    void TearDown() override {
        delete mMain;
        gMain = nullptr;
        cSystem::setThreading(false);
    }
    // Requested count, in effect from the next frame.
    void useThreads(u32 n) {
        mMain->setJobThreadNum(n);
        mMain->move();
        ASSERT_EQ(mMain->getActiveJobThreadNum(), n);
    }
    // Adds n jobs of `kind` over fresh slots.
    void addJobs(Work& work, std::vector<Slot>& slots, u32 kind) {
        slots.resize(work.runs.size());
        for (u32 i = 0; i < slots.size(); ++i) {
            slots[i] = {&work, i};
            bool added = false;
            switch (kind) {
            case 0: added = mMain->addJob(&slots[i], &job0); break;
            case 1: added = mMain->addJob(&slots[i], &job1); break;
            case 2: added = mMain->addJob(&slots[i], &job2, 100 + i); break;
            default: added = mMain->addJob(&slots[i], &job3, 100 + i); break;
            }
            ASSERT_TRUE(added) << i;
        }
    }
    void expectEachRanOnce(const Work& work) {
        for (u32 i = 0; i < work.runs.size(); ++i) ASSERT_EQ(work.runs[i].load(), 1u) << "job " << i;
    }

    TestProcessor mProcessor{16};
    sMain* mMain = nullptr;
    int mThreadData[sMain::JOB_THREAD_RECORDS] = {};
};

TEST_F(sMainJobTest, AnEmptyFlushStartsNothing) {
    mMain->flushJobs(0);
    EXPECT_FALSE(mMain->areJobThreadsStarted());
    EXPECT_EQ(mMain->getJobThread(1).mpThread, nullptr);
}

TEST_F(sMainJobTest, ASingleJobRunsOnTheCallingThread) {
    useThreads(16);
    Work work(1);
    std::vector<Slot> slots;
    addJobs(work, slots, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(work);
    EXPECT_EQ(work.index[0], 0);
    EXPECT_EQ(work.threading.load(), 0u);
    // The first flush with work starts all fifteen threads.
    EXPECT_TRUE(mMain->areJobThreadsStarted());
    for (u32 i = 1; i <= sMain::JOB_THREAD_COUNT; ++i) {
        EXPECT_NE(mMain->getJobThread(i).mpThread, nullptr) << i;
        EXPECT_EQ(mMain->getJobThread(i).mIndex, i);
    }
    EXPECT_EQ(mMain->getJobCount(), 0u);
}

// With four active threads, the main thread and threads 1-3 share the jobs.
TEST_F(sMainJobTest, FourThreadsRunEveryJobExactlyOnce) {
    useThreads(4);
    for (int pass = 0; pass < 20; ++pass) {
        Work work(100);
        std::vector<Slot> slots;
        addJobs(work, slots, 0);
        mMain->flushJobs(0);
        expectEachRanOnce(work);
        for (s32 index : work.index) ASSERT_TRUE(index >= 0 && index <= 3) << index;
        // Every job ran while the threading flag was on.
        EXPECT_EQ(work.threading.load(), 100u);
        EXPECT_FALSE(cSystem::isThreading());
        EXPECT_FALSE(ZtAllocator::isThreading());
        EXPECT_EQ(mMain->getJobCount(), 0u);
    }
}

TEST_F(sMainJobTest, ManyPassesWithAllThreads) {
    useThreads(16);
    const u32 sizes[] = {2, 15, 16, 17, 1000, 3, 8096};
    for (u32 size : sizes) {
        Work work(size);
        std::vector<Slot> slots;
        addJobs(work, slots, 0);
        mMain->flushJobs(0);
        expectEachRanOnce(work);
        for (s32 index : work.index) ASSERT_TRUE(index >= 0 && index <= 15) << index;
    }
}

TEST_F(sMainJobTest, OneActiveThreadRunsEverythingInline) {
    useThreads(1);
    Work work(50);
    std::vector<Slot> slots;
    addJobs(work, slots, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(work);
    for (s32 index : work.index) EXPECT_EQ(index, 0);
    EXPECT_EQ(work.threading.load(), 0u);
    EXPECT_EQ(mMain->getActiveJobThreadNum(), 1u);
}

// Each form gets what it asks for: the thread's data word, the argument.
TEST_F(sMainJobTest, JobFormsReceiveThreadDataAndArgument) {
    useThreads(8);
    for (u32 kind = 0; kind < 4; ++kind) {
        Work work(300);
        std::vector<Slot> slots;
        addJobs(work, slots, kind);
        mMain->flushJobs(kind);
        EXPECT_EQ(mMain->getJobKind(), kind);
        expectEachRanOnce(work);
        for (u32 i = 0; i < 300; ++i) {
            const s32 index = work.index[i];
            ASSERT_TRUE(index >= 0 && index < 8);
            const bool withData = kind == 1 || kind == 3;
            const bool withArgument = kind == 2 || kind == 3;
            EXPECT_EQ(work.data[i], withData ? static_cast<void*>(&mThreadData[index]) : nullptr) << kind;
            EXPECT_EQ(work.argument[i], withArgument ? 100 + i : 0u) << kind;
        }
    }
}

struct Counter {
    std::atomic<u32> plain{0};
    std::atomic<u32> withData{0};
    std::atomic<u64> arguments{0};
    void hit() { plain.fetch_add(1); }
    void hitData(int* data) {
        if (data != nullptr) withData.fetch_add(1);
    }
    void add(u32 a) { arguments.fetch_add(a); }
    void addData(int* data, u32 a) {
        if (data != nullptr) arguments.fetch_add(a);
    }
};

TEST_F(sMainJobTest, MemberFunctionsAsJobs) {
    useThreads(4);
    Counter counter;
    for (u32 i = 0; i < 10; ++i) ASSERT_TRUE(mMain->addJob<&Counter::hit>(&counter));
    mMain->flushJobs(0);
    for (u32 i = 0; i < 10; ++i) ASSERT_TRUE(mMain->addJob<&Counter::hitData>(&counter));
    mMain->flushJobs(1);
    for (u32 i = 1; i <= 10; ++i) ASSERT_TRUE(mMain->addJob<&Counter::add>(&counter, i));
    mMain->flushJobs(2);
    for (u32 i = 1; i <= 10; ++i) ASSERT_TRUE(mMain->addJob<&Counter::addData>(&counter, i));
    mMain->flushJobs(3);
    EXPECT_EQ(counter.plain.load(), 10u);
    EXPECT_EQ(counter.withData.load(), 10u);
    EXPECT_EQ(counter.arguments.load(), 110u);
}

// The storage holds 8,096 jobs of two words or 5,397 of three; one more is
// refused and the list is left as it was.
TEST_F(sMainJobTest, StorageOverflowIsRefused) {
    useThreads(4);
    struct Case {
        u32 kind;
        u32 capacity;
    };
    for (const Case& c : {Case{0, 8096}, Case{1, 8096}, Case{2, 5397}, Case{3, 5397}}) {
        Work work(c.capacity);
        std::vector<Slot> slots;
        addJobs(work, slots, c.kind);
        Slot extra{&work, 0};
        bool added = c.kind == 0   ? mMain->addJob(&extra, &job0)
                     : c.kind == 1 ? mMain->addJob(&extra, &job1)
                     : c.kind == 2 ? mMain->addJob(&extra, &job2, 1)
                                   : mMain->addJob(&extra, &job3, 1);
        EXPECT_FALSE(added) << c.kind;
        EXPECT_EQ(mMain->getJobCount(), c.capacity);
        mMain->flushJobs(c.kind);
        expectEachRanOnce(work);
    }
    // Forms share the words: 5,396 three-word jobs leave room for four
    // two-word jobs (16,188 + 4 x 2 = 16,196 > 16,192: only two fit).
    Work work(5396);
    std::vector<Slot> slots;
    addJobs(work, slots, 2);
    Work extra(3);
    Slot more[3] = {{&extra, 0}, {&extra, 1}, {&extra, 2}};
    EXPECT_TRUE(mMain->addJob(&more[0], &job0));
    EXPECT_TRUE(mMain->addJob(&more[1], &job0));
    EXPECT_FALSE(mMain->addJob(&more[2], &job0));
    mMain->flushJobs(2);
    expectEachRanOnce(work);
    EXPECT_EQ(extra.runs[0].load(), 1u);
    EXPECT_EQ(extra.runs[1].load(), 1u);
    EXPECT_EQ(extra.runs[2].load(), 0u);
}

TEST_F(sMainJobTest, ThreadIndexIsMinusOneOnOtherThreads) {
    useThreads(4);
    Work work(2);
    std::vector<Slot> slots;
    addJobs(work, slots, 0);
    mMain->flushJobs(0);
    EXPECT_EQ(mMain->getJobThreadIndex(), 0);
    std::atomic<s32> seen{99};
    plat::Thread other([&]() -> uint32_t {
        seen.store(mMain->getJobThreadIndex());
        return 0;
    });
    other.resume();
    other.join();
    EXPECT_EQ(seen.load(), -1);
}

TEST_F(sMainJobTest, StoppedThreadsEndAndLaterPassesRunInline) {
    useThreads(8);
    Work first(64);
    std::vector<Slot> slots;
    addJobs(first, slots, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(first);

    mMain->stopJobThreads();
    EXPECT_TRUE(mMain->areJobThreadsStopped());
    for (u32 i = 1; i <= sMain::JOB_THREAD_COUNT; ++i) EXPECT_EQ(mMain->getJobThread(i).mpThread, nullptr);
    mMain->stopJobThreads();

    Work later(64);
    std::vector<Slot> more;
    addJobs(later, more, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(later);
    for (s32 index : later.index) EXPECT_EQ(index, 0);
    EXPECT_EQ(later.threading.load(), 0u);
}

TEST_F(sMainJobTest, StoppingThreadsThatNeverStartedWaitsForNothing) {
    mMain->stopJobThreads();
    EXPECT_TRUE(mMain->areJobThreadsStopped());
    useThreads(4);
    Work work(10);
    std::vector<Slot> slots;
    addJobs(work, slots, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(work);
    EXPECT_FALSE(mMain->areJobThreadsStarted());
}

// A job thread that cannot be made takes no part; the others still finish
// every pass.
TEST_F(sMainJobTest, AThreadThatCannotBeMadeIsLeftOut) {
    useThreads(3);
    plat::Thread::failNextCreate(); // the first job thread
    Work work(200);
    std::vector<Slot> slots;
    addJobs(work, slots, 0);
    mMain->flushJobs(0);
    expectEachRanOnce(work);
    EXPECT_EQ(mMain->getJobThread(1).mEnabled, 0u);
    EXPECT_EQ(mMain->getJobThread(2).mEnabled, 1u);
    for (s32 index : work.index) EXPECT_TRUE(index == 0 || index == 2) << index;
}

// Jobs that wait until `needed` of them run at the same moment: a pass can
// only finish when that many threads really took part. A job gives up after
// a few seconds so that a missing thread fails the test instead of hanging it.
struct Meeting {
    explicit Meeting(u32 needed) : needed(needed) {}
    const u32 needed;
    std::atomic<u32> arrived{0};
    std::atomic<u32> missed{0};
    std::set<s32> indices;
    plat::RecursiveLock lock;
    static void attend(void* o) {
        auto* m = static_cast<Meeting*>(o);
        {
            plat::LockGuard guard(m->lock);
            m->indices.insert(gMain->getJobThreadIndex());
        }
        m->arrived.fetch_add(1);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (m->arrived.load() < m->needed) {
            if (std::chrono::steady_clock::now() > until) {
                m->missed.fetch_add(1);
                return;
            }
            std::this_thread::yield();
        }
    }
};

// Every thread a pass asks for takes part, whether it was still watching for
// work after the last pass or asleep long since (called up through the other
// job threads), and only threads within the active count do.
TEST_F(sMainJobTest, EveryActiveThreadJoinsAPassAsleepOrAwake) {
    for (u32 threads : {2u, 4u, 16u}) {
        SCOPED_TRACE(threads);
        useThreads(threads);
        for (u32 pause : {0u, 20u, 0u}) {
            // After 20 ms every job thread has gone to sleep.
            if (pause != 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            Meeting meeting(threads);
            for (u32 i = 0; i < threads; ++i) ASSERT_TRUE(mMain->addJob(&meeting, &Meeting::attend));
            mMain->flushJobs(0);
            EXPECT_EQ(meeting.missed.load(), 0u) << "after a pause of " << pause << " ms";
            EXPECT_EQ(meeting.indices.size(), threads);
            for (s32 index : meeting.indices) EXPECT_TRUE(index >= 0 && index < s32(threads)) << index;
        }
    }
}

// With a thread that could not be made, the pass asks for one thread more,
// and all of them are called up from their sleep.
TEST_F(sMainJobTest, SleepingThreadsAreCalledUpWhenOneIsMissing) {
    useThreads(16);
    plat::Thread::failNextCreate(); // job thread 1
    Work first(2);
    std::vector<Slot> slots;
    addJobs(first, slots, 0);
    mMain->flushJobs(0);
    ASSERT_EQ(mMain->getJobThread(1).mEnabled, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Meeting meeting(15);
    for (u32 i = 0; i < 15; ++i) ASSERT_TRUE(mMain->addJob(&meeting, &Meeting::attend));
    mMain->flushJobs(0);
    EXPECT_EQ(meeting.missed.load(), 0u);
    EXPECT_EQ(meeting.indices.count(1), 0u);
}

// Many long jobs: the main thread times the first ones and shares the rest
// with the job threads, whether they were awake or asleep.
TEST_F(sMainJobTest, LongJobsAreShared) {
    useThreads(4);
    struct Long {
        static void run(void* o) {
            auto* s = static_cast<Slot*>(o);
            s->work->index[s->i] = gMain->getJobThreadIndex();
            s->work->runs[s->i].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    };
    for (u32 pause : {0u, 20u}) {
        SCOPED_TRACE(pause);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        // 30 ms of work: time enough for sleeping threads to be called up.
        Work work(60);
        std::vector<Slot> slots(60);
        for (u32 i = 0; i < 60; ++i) {
            slots[i] = {&work, i};
            ASSERT_TRUE(mMain->addJob(&slots[i], &Long::run));
        }
        mMain->flushJobs(0);
        expectEachRanOnce(work);
        u32 elsewhere = 0;
        for (s32 index : work.index) {
            EXPECT_TRUE(index >= 0 && index < 4) << index;
            if (index > 0) ++elsewhere;
        }
        EXPECT_GT(elsewhere, 0u);
    }
}

// While the main thread is still inside the first job of a pass, job
// threads that are awake open the pass themselves and take the others.
TEST_F(sMainJobTest, AwakeThreadsOpenAPassTheMainThreadIsStuckIn) {
    useThreads(4);
    struct Gate {
        std::atomic<u32> others{0};
        std::atomic<u32> missed{0};
        static void first(void* o) {
            auto* g = static_cast<Gate*>(o);
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (g->others.load() == 0) {
                if (std::chrono::steady_clock::now() > until) {
                    g->missed.fetch_add(1);
                    return;
                }
                std::this_thread::yield();
            }
        }
        static void other(void* o) { static_cast<Gate*>(o)->others.fetch_add(1); }
    };
    // Work keeps a job thread awake a moment: a pass that all four threads
    // must take part in comes just before.
    Meeting warm(4);
    for (u32 i = 0; i < 4; ++i) ASSERT_TRUE(mMain->addJob(&warm, &Meeting::attend));
    mMain->flushJobs(0);
    ASSERT_EQ(warm.missed.load(), 0u);
    Gate gate;
    ASSERT_TRUE(mMain->addJob(&gate, &Gate::first));
    for (u32 i = 0; i < 63; ++i) ASSERT_TRUE(mMain->addJob(&gate, &Gate::other));
    mMain->flushJobs(0);
    EXPECT_EQ(gate.missed.load(), 0u);
    EXPECT_EQ(gate.others.load(), 63u);
}

// A pass never calls on more job threads than it has jobs beside the main
// thread's: slow jobs give every thread asked for the time to join.
TEST_F(sMainJobTest, APassAsksForNoMoreThreadsThanJobs) {
    useThreads(16);
    struct Slow {
        static void run(void* o) {
            auto* s = static_cast<Slot*>(o);
            s->work->index[s->i] = gMain->getJobThreadIndex();
            s->work->runs[s->i].fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    for (u32 jobs : {2u, 3u, 5u}) {
        SCOPED_TRACE(jobs);
        Work work(jobs);
        std::vector<Slot> slots(jobs);
        for (u32 i = 0; i < jobs; ++i) {
            slots[i] = {&work, i};
            ASSERT_TRUE(mMain->addJob(&slots[i], &Slow::run));
        }
        mMain->flushJobs(0);
        expectEachRanOnce(work);
        for (s32 index : work.index) EXPECT_TRUE(index >= 0 && index < s32(jobs)) << index;
    }
}

// The flush returns only when the last job has finished, wherever it ran.
TEST_F(sMainJobTest, AFlushWaitsForJobsStillRunningOnJobThreads) {
    useThreads(8);
    struct Late {
        std::atomic<u32> finished{0};
        static void run(void* o) {
            auto* l = static_cast<Late*>(o);
            // The main thread's jobs end at once; the job threads' end late.
            if (gMain->getJobThreadIndex() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
            l->finished.fetch_add(1);
        }
    };
    for (u32 pause : {0u, 20u}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        Late late;
        for (u32 i = 0; i < 64; ++i) ASSERT_TRUE(mMain->addJob(&late, &Late::run));
        mMain->flushJobs(0);
        EXPECT_EQ(late.finished.load(), 64u) << "after a pause of " << pause << " ms";
    }
}

TEST(sMainJobStartTest, DestructionStopsStartedThreads) {
    TestProcessor processor(4);
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    std::atomic<u32> runs{0};
    struct Job {
        static void run(void* o) { static_cast<std::atomic<u32>*>(o)->fetch_add(1); }
    };
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(main->addJob(&runs, &Job::run));
    main->flushJobs(0);
    EXPECT_EQ(runs.load(), 40u);
    delete main; // joins the fifteen threads
}

// ---------------------------------------------------------------------------
// Background job

struct Sound {
    std::atomic<u32> moves{0};
    std::atomic<s32> index{99};
    void move() {
        index.store(sMain::get()->getJobThreadIndex());
        moves.fetch_add(1);
    }
};

TEST_F(sMainJobTest, BackgroundJobRunsTheQueuedFunctionOncePerStart) {
    mMain->initBackgroundJob();
    Sound sound;
    for (u32 frame = 1; frame <= 5; ++frame) {
        mMain->waitBackgroundJob();
        EXPECT_EQ(mMain->queueBackgroundJob<&Sound::move>(&sound, "moveSound"), 0u);
        EXPECT_FALSE(mMain->getBackgroundJob().mFinished.load());
        mMain->startBackgroundJob();
    }
    mMain->waitBackgroundJob();
    EXPECT_EQ(sound.moves.load(), 5u);
    EXPECT_TRUE(mMain->getBackgroundJob().mFinished.load());
    EXPECT_EQ(mMain->getBackgroundJob().mFunction.load(), nullptr);
    // The background thread is not a job thread.
    EXPECT_EQ(sound.index.load(), -1);
}

TEST_F(sMainJobTest, ASecondQueueBeforeTheStartIsRefused) {
    mMain->initBackgroundJob();
    Sound first;
    Sound second;
    EXPECT_EQ(mMain->queueBackgroundJob<&Sound::move>(&first, "moveSound"), 0u);
    EXPECT_EQ(mMain->queueBackgroundJob<&Sound::move>(&second, "moveSound"), 1u);
    mMain->startBackgroundJob();
    mMain->waitBackgroundJob();
    EXPECT_EQ(first.moves.load(), 1u);
    EXPECT_EQ(second.moves.load(), 0u);
    EXPECT_EQ(mMain->queueBackgroundJob<&Sound::move>(&second, "moveSound"), 0u);
    // Shutting down drops the job that was queued but never started.
    delete mMain;
    mMain = nullptr;
    EXPECT_EQ(second.moves.load(), 0u);
}

TEST_F(sMainJobTest, AFrameThatQueuesNothingStillCompletes) {
    mMain->initBackgroundJob();
    EXPECT_STREQ(mMain->getBackgroundJob().mLabel, "Initialized");
    mMain->startBackgroundJob();
    mMain->waitBackgroundJob();
    EXPECT_FALSE(mMain->getBackgroundJob().mBusy);
    mMain->waitBackgroundJob(); // not busy: returns at once
}

TEST_F(sMainJobTest, WithoutTheBackgroundThreadStartAndWaitDoNothing) {
    Sound sound;
    EXPECT_EQ(mMain->queueBackgroundJob<&Sound::move>(&sound, "moveSound"), 0u);
    mMain->startBackgroundJob();
    EXPECT_FALSE(mMain->getBackgroundJob().mBusy);
    mMain->waitBackgroundJob();
    EXPECT_EQ(sound.moves.load(), 0u);
}

TEST_F(sMainJobTest, BackgroundJobBesideAJobPass) {
    useThreads(4);
    mMain->initBackgroundJob();
    Sound sound;
    for (int frame = 0; frame < 10; ++frame) {
        mMain->waitBackgroundJob();
        ASSERT_EQ(mMain->queueBackgroundJob<&Sound::move>(&sound, "moveSound"), 0u);
        Work work(64);
        std::vector<Slot> slots;
        addJobs(work, slots, 1);
        mMain->startBackgroundJob();
        mMain->flushJobs(1);
        expectEachRanOnce(work);
    }
    mMain->waitBackgroundJob();
    EXPECT_EQ(sound.moves.load(), 10u);
}

// ---------------------------------------------------------------------------
// Shared heaps

// An allocator that only carries its attributes.
class ProbeAllocator final : public ZtAllocator {
public:
    ProbeAllocator() { mAttr = ATTR_THREAD_LOCK; }
    void* allocate(u32, u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32, u32) override { return nullptr; }
    void* alloc(u32, u32) override { return nullptr; }
    void free(void*) override {}
    u32 getBlockSize(void*) override { return 0; }
};

TEST(sMainHeapTest, LockSharedHeapsMarksTheSharedAllocatorsAlwaysLocked) {
    ProbeAllocator temp;
    ProbeAllocator system;
    ProbeAllocator other;
    ProbeAllocator strings;
    constexpr u32 kSystemCategory = 11;
    constexpr u32 kOtherCategory = 12;
    ZtAllocator* oldTemp = ZtAllocator::getCategoryAllocator(5);
    ZtAllocator* oldSystem = ZtAllocator::getCategoryAllocator(kSystemCategory);
    ZtAllocator* oldOther = ZtAllocator::getCategoryAllocator(kOtherCategory);
    const u32 oldCategory = cSystem::DTI.getCategory();
    ZtAllocator::setCategoryAllocator(5, &temp);
    ZtAllocator::setCategoryAllocator(kSystemCategory, &system);
    ZtAllocator::setCategoryAllocator(kOtherCategory, &other);
    cSystem::DTI.setCategory(kSystemCategory);
    ZtAllocator* oldStrings = ZtString::getAllocator();
    ZtString::setAllocator(&strings);

    sMain::lockSharedHeaps();
    ZtString::setAllocator(oldStrings);
    EXPECT_NE(strings.getAttr() & ZtAllocator::ATTR_LOCK, 0);
    EXPECT_NE(temp.getAttr() & ZtAllocator::ATTR_LOCK, 0);
    EXPECT_NE(system.getAttr() & ZtAllocator::ATTR_LOCK, 0);
    EXPECT_EQ(other.getAttr() & ZtAllocator::ATTR_LOCK, 0);
    EXPECT_NE(temp.getAttr() & ZtAllocator::ATTR_THREAD_LOCK, 0);

    cSystem::DTI.setCategory(oldCategory);
    ZtAllocator::setCategoryAllocator(5, oldTemp);
    ZtAllocator::setCategoryAllocator(kSystemCategory, oldSystem);
    ZtAllocator::setCategoryAllocator(kOtherCategory, oldOther);
}

} // namespace

namespace {

void slowJob(void* o, u32 a) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    mark(static_cast<Slot*>(o), nullptr, a);
}

TEST_F(sMainJobTest, SubmittedJobsRunOnTheJobThreadsAndAreWaitedFor) {
    useThreads(4);
    Work work(8);
    std::vector<Slot> slots(8);
    u64 last = 0;
    for (u32 i = 0; i < 8; ++i) {
        slots[i] = {&work, i};
        const u64 handle = mMain->submitJob(&slots[i], &slowJob, 50 + i);
        ASSERT_NE(handle, 0u) << i;
        EXPECT_GT(handle, last);
        last = handle;
    }
    // Queued, not run yet.
    EXPECT_EQ(mMain->getSubmittedJobCount(), 8u);
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(work.runs[i].load(), 0u);
    mMain->waitJob(last);
    expectEachRanOnce(work);
    EXPECT_EQ(mMain->getSubmittedJobCount(), 0u);
    EXPECT_EQ(mMain->getJobCount(), 0u);
    std::set<s32> threads(work.index.begin(), work.index.end());
    EXPECT_GT(threads.size(), 1u); // not all on the main thread
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(work.argument[i], 50 + i);
    mMain->waitJob(last); // nothing left: returns at once
}

TEST_F(sMainJobTest, SubmitRunsAtOnceWhereItCannotQueue) {
    useThreads(4);
    Work work(3);
    std::vector<Slot> slots(3);
    for (u32 i = 0; i < 3; ++i) slots[i] = {&work, i};
    // Another thread: runs there, handle 0.
    u64 handle = 1;
    std::thread other([&] { handle = mMain->submitJob(&slots[0], &job2, 7); });
    other.join();
    EXPECT_EQ(handle, 0u);
    EXPECT_EQ(work.runs[0].load(), 1u);
    EXPECT_EQ(work.index[0], -1);
    // A list another caller is filling is not flushed early.
    ASSERT_TRUE(mMain->addJob(&slots[1], &job0));
    EXPECT_EQ(mMain->submitJob(&slots[2], &job2, 9), 0u);
    EXPECT_EQ(work.runs[2].load(), 1u);
    EXPECT_EQ(work.runs[1].load(), 0u);
    mMain->flushJobs(0);
    EXPECT_EQ(work.runs[1].load(), 1u);
}

} // namespace

namespace {

struct Nested {
    sMain* main;
    Slot* inner;
    u64 handle = 1;
};

void submitFromJob(void* o, u32) {
    auto* n = static_cast<Nested*>(o);
    n->handle = n->main->submitJob(n->inner, &job2, 3);
}

TEST_F(sMainJobTest, ASubmitFromARunningJobRunsInThatJob) {
    useThreads(4);
    Work work(1);
    Slot slot{&work, 0};
    Nested nested{mMain, &slot};
    const u64 outer = mMain->submitJob(&nested, &submitFromJob, 0);
    ASSERT_NE(outer, 0u);
    mMain->waitJob(outer);
    EXPECT_EQ(nested.handle, 0u);
    EXPECT_EQ(work.runs[0].load(), 1u);
    EXPECT_EQ(mMain->getJobCount(), 0u);
}

} // namespace
