#include "framework/ZtThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Counts passes until stopped, like the engine's streaming threads.
class tCountingThread : public ZtThread {
public:
    explicit tCountingThread(u32 argument = 7, const char* name = nullptr) : ZtThread(4096, argument, name) {}
    void run(u32 argument) override {
        mSeenArgument = argument;
        mRuns.fetch_add(1);
        while (!isStopRequested()) {
            mPasses.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::atomic<int> mRuns{0};
    std::atomic<int> mPasses{0};
    std::atomic<u32> mSeenArgument{0};
};

void waitForPasses(tCountingThread& t, int n) {
    while (t.mPasses.load() < n) std::this_thread::yield();
}

} // namespace

TEST(ZtThreadTest, NeverStartedThreadEndsWithoutRunning) {
    auto* t = new tCountingThread();
    EXPECT_EQ(t->getState(), u32(ZtThread::STATE_SUSPENDED));
    t->suspend(); // not running: nothing happens
    EXPECT_EQ(t->getState(), u32(ZtThread::STATE_SUSPENDED));
    std::atomic<int>* runs = &t->mRuns;
    const int before = runs->load();
    t->stop();
    EXPECT_EQ(t->getState(), u32(ZtThread::STATE_FINISHED));
    EXPECT_EQ(before, 0);
    EXPECT_EQ(t->mRuns.load(), 0);
    delete t;
}

namespace {
std::atomic<int> gRunsAfterDelete{0};
class tFlagThread : public ZtThread {
public:
    void run(u32) override { gRunsAfterDelete.fetch_add(1); }
};
} // namespace

TEST(ZtThreadTest, DeletingANeverStartedThreadDoesNotRun) {
    tFlagThread* t = new tFlagThread();
    delete t; // stops the thread: it is let go only to see the stop request
    EXPECT_EQ(gRunsAfterDelete.load(), 0);
}

TEST(ZtThreadTest, StartRunsOnceWithTheArgumentAndStopEndsIt) {
    tCountingThread t(1234);
    t.start();
    t.start(); // a second start does nothing
    waitForPasses(t, 2);
    EXPECT_EQ(t.getState(), u32(ZtThread::STATE_RUNNING));
    t.stop();
    t.stop(); // a second stop returns at once
    EXPECT_EQ(t.getState(), u32(ZtThread::STATE_FINISHED));
    EXPECT_EQ(t.mRuns.load(), 1);
    EXPECT_EQ(t.mSeenArgument.load(), 1234u);
}

TEST(ZtThreadTest, SuspendPausesAtTheNextStopCheckAndStartResumes) {
    tCountingThread t;
    t.start();
    waitForPasses(t, 2);
    t.suspend();
    EXPECT_EQ(t.getState(), u32(ZtThread::STATE_SUSPENDED));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int parked = t.mPasses.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_LE(t.mPasses.load(), parked + 1);
    t.start();
    waitForPasses(t, parked + 3);
    // Stopping a suspended thread starts it so that it can reach its end.
    t.suspend();
    t.stop();
    EXPECT_EQ(t.getState(), u32(ZtThread::STATE_FINISHED));
    EXPECT_EQ(t.mRuns.load(), 1);
}

TEST(ZtThreadTest, NameIsCutToSixtyThreeCharacters) {
    const std::string longName(100, 'n');
    tCountingThread named(0, longName.c_str());
    EXPECT_EQ(std::strlen(named.getName()), 63u);
    tCountingThread unnamed;
    EXPECT_STREQ(unnamed.getName(), "ZtThread");
    EXPECT_TRUE(named.setPriority(1));
}

TEST(ZtThreadTest, RecordCreatesADefaultThread) {
    ZtObject* object = ZtThread::DTI.newInstance(0);
    ASSERT_NE(object, nullptr);
    ZtThread* t = ztCast<ZtThread>(object);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->getName(), "ZtThread");
    EXPECT_EQ(t->getArgument(), 0u);
    t->start(); // the base run returns at once
    t->stop();
    EXPECT_EQ(t->getState(), u32(ZtThread::STATE_FINISHED));
    delete object;
}
