// Closing the list against an independent reference: every group's entries
// and the top-level entries must come out as std::stable_sort by key of the
// same entries in recording order.

#include "render/draw/cDraw.h"

#include "runtime/sMain.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

using namespace nDraw;
using drawtest::recordTagged;
using drawtest::setKey;
using drawtest::tagOf;

namespace {

struct Pair {
    u32 key;
    uintptr_t tag;
};

std::vector<Pair> stableSorted(std::vector<Pair> v) {
    std::stable_sort(v.begin(), v.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
    return v;
}

// Keys drawn from a few values (many ties) or from the whole range,
// including the largest key.
u32 drawKey(std::mt19937& rng, u32 i) {
    switch (i % 4) {
    case 0: return 0xFFFFFFFFu;
    case 1: return rng() % 16;
    case 2: return 0xFFFFFFF0u + rng() % 16;
    default: return u32(rng());
    }
}

void expectSame(const Entry* entries, const std::vector<Pair>& expected, const char* what) {
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(entries[i].mKey, expected[i].key) << what << " entry " << i;
        ASSERT_EQ(tagOf(entries[i]), expected[i].tag) << what << " entry " << i;
    }
}

TEST(cDrawMergeSortTest, MatchesStableSortForEveryCount) {
    std::mt19937 rng(7);
    for (u32 count : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 31u, 32u, 33u, 1000u, 4097u}) {
        std::vector<Entry> entries(count), work(count);
        std::vector<Pair> pairs(count);
        for (u32 i = 0; i < count; ++i) {
            const u32 key = i % 3 == 0 ? rng() % 5 : drawKey(rng, i);
            pairs[i] = {key, i};
            entries[i] = {key, reinterpret_cast<Command*>(uintptr_t(i))};
        }
        const Entry* result = cDraw::mergeSort(entries.data(), count, work.data());
        const std::vector<Pair> expected = stableSorted(pairs);
        for (u32 i = 0; i < count; ++i) {
            ASSERT_EQ(result[i].mKey, expected[i].key) << count << " at " << i;
            ASSERT_EQ(reinterpret_cast<uintptr_t>(result[i].mpCommand), expected[i].tag) << count << " at " << i;
        }
    }
}

class cDrawSortTest : public ::testing::TestWithParam<bool> {
protected:
    static constexpr u32 CAPACITY = 262144;

    void SetUp() override {
        if (GetParam()) {
            mMain = static_cast<sMain*>(sMain::DTI.newInstance());
            ASSERT_NE(mMain, nullptr);
            mMain->setJobThreadNum(4);
            mMain->move();
            ASSERT_EQ(mMain->getActiveJobThreadNum(), 4u);
        }
        mList.begin();
    }
    void TearDown() override { delete mMain; }

    // Records `count` tagged commands with drawn keys.
    void record(cDraw* d, u32 count, std::vector<Pair>& out) {
        for (u32 i = 0; i < count; ++i) {
            const u32 key = drawKey(mRng, i);
            setKey(d, key);
            ASSERT_TRUE(recordTagged(d, mNextTag));
            out.push_back({key, mNextTag++});
        }
    }

    TestProcessor mProcessor{8};
    sMain* mMain = nullptr;
    drawtest::FrameMemory mFrame{16 << 20, 1 << 16, 1 << 12};
    drawtest::ShaderTable mShader{64};
    drawtest::List mList{CAPACITY};
    std::mt19937 mRng{11};
    uintptr_t mNextTag = 1;
};

TEST_P(cDrawSortTest, GroupsAndTopLevelCloseInStableKeyOrder) {
    cDraw* d = mList.draw;
    const u32 sizes[] = {0, 1, 2047, 2048, 2051, 100000};
    std::vector<Pair> top;
    std::vector<std::vector<Pair>> groups;
    for (u32 g = 0; g < 6; ++g) {
        record(d, 5, top);
        const u32 groupKey = drawKey(mRng, g);
        setKey(d, groupKey);
        ASSERT_TRUE(d->beginGroup(1, "G"));
        groups.emplace_back();
        record(d, sizes[g], groups.back());
        setKey(d, 0); // the group's key comes from the state it was opened in
        GroupCommand* command = d->endGroup();
        ASSERT_NE(command, nullptr);
        top.push_back({groupKey, 0});
    }
    d->end();

    ASSERT_EQ(d->mTagNum, top.size());
    u32 total = u32(top.size());
    for (u32 g = 0; g < 6; ++g) {
        const GroupCommand* command = d->mpBranch[g];
        ASSERT_EQ(command->mCount, sizes[g]);
        expectSame(command->mpEntry, stableSorted(groups[g]), "group");
        total += sizes[g];
    }
    EXPECT_EQ(d->mTotalTagNum, total);
    // Top level: group entries carry their command instead of a tag.
    const std::vector<Pair> expected = stableSorted(top);
    u32 g = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(d->mpTag[i].mKey, expected[i].key) << i;
        if (expected[i].tag == 0)
            ASSERT_EQ(d->mpTag[i].mpCommand->getKind(), u32(CMD_GROUP)) << i;
        else
            ASSERT_EQ(tagOf(d->mpTag[i]), expected[i].tag) << i;
        g += expected[i].tag == 0;
    }
    EXPECT_EQ(g, 6u);

    // Chunks: below 2,048 entries one, 2,048 as 2 x 1,024, 2,051 as 1,025,
    // 1,025 and 1, 100,000 as seven of 14,285 and the last 5.
    std::vector<u32> chunks;
    for (u32 c = 0; c < d->getChunkNum(); ++c) chunks.push_back(d->getChunk(c).mCount);
    std::vector<u32> expectedChunks = {1, 2047, 1024, 1024, 1025, 1025, 1};
    for (int i = 0; i < 7; ++i) expectedChunks.push_back(14285);
    expectedChunks.push_back(5);
    EXPECT_EQ(chunks, expectedChunks);
}

TEST_P(cDrawSortTest, AnEmptyListClosesToNothing) {
    mList->end();
    EXPECT_EQ(mList->mTagNum, 0u);
    EXPECT_EQ(mList->mTotalTagNum, 0u);
}

TEST_P(cDrawSortTest, GroupsBeyondTheChunkRecordsAreSortedHere) {
    cDraw* d = mList.draw;
    std::vector<std::vector<Pair>> groups;
    // 250 one-entry groups take 250 chunk records; the large group would
    // need 8 more.
    for (u32 g = 0; g < 251; ++g) {
        ASSERT_TRUE(d->beginGroup(1, "G"));
        groups.emplace_back();
        record(d, g < 250 ? 1 : 7176, groups.back());
        ASSERT_NE(d->endGroup(), nullptr);
    }
    d->end();
    EXPECT_EQ(d->getChunkNum(), 250u);
    for (u32 g = 0; g < 251; ++g) expectSame(d->mpBranch[g]->mpEntry, stableSorted(groups[g]), "group");
}

// Job lists record on the job threads; merged back, their entries follow
// the main list's in list order and close like any other.
struct JobRecording {
    cDraw* lists;
    std::vector<std::vector<Pair>>* top;
    std::vector<std::vector<Pair>>* group;
};

void recordJob(void* object, u32 index) {
    auto* job = static_cast<JobRecording*>(object);
    cDraw* d = &job->lists[index];
    std::mt19937 rng(100 + index);
    uintptr_t tag = 1000000 * (index + 1);
    for (u32 i = 0; i < 3000; ++i) {
        const u32 key = drawKey(rng, i);
        setKey(d, key);
        if (!recordTagged(d, tag)) return;
        (*job->top)[index].push_back({key, tag++});
        if (i == 1500) {
            setKey(d, 77);
            d->beginGroup(1, "Job");
            for (u32 k = 0; k < 2100; ++k) {
                const u32 gk = drawKey(rng, k);
                setKey(d, gk);
                if (!recordTagged(d, tag)) return;
                (*job->group)[index].push_back({gk, tag++});
            }
            d->endGroup();
            (*job->top)[index].push_back({77, 0});
        }
    }
}

TEST_P(cDrawSortTest, JobListsMergedBackCloseInStableKeyOrder) {
    cDraw* d = mList.draw;
    std::vector<Pair> top;
    record(d, 100, top);
    std::unique_ptr<cDraw[]> lists(new cDraw[3]);
    d->beginJobLists(lists.get(), 3);
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(lists[i].mContextNo, i);
        EXPECT_EQ(lists[i].mMaxTag, (CAPACITY / 2) / 3);
        EXPECT_EQ(lists[i].getState().mSortWord, d->getState().mSortWord);
    }
    std::vector<std::vector<Pair>> jobTop(3), jobGroup(3);
    JobRecording job{lists.get(), &jobTop, &jobGroup};
    for (u32 i = 0; i < 3; ++i) {
        if (mMain != nullptr)
            ASSERT_TRUE(mMain->addJob(&job, &recordJob, i));
        else
            recordJob(&job, i);
    }
    if (mMain != nullptr) mMain->flushJobs(sMain::JOB_ARGUMENT);
    d->mergeJobLists(lists.get(), 3);
    for (u32 i = 0; i < 3; ++i) top.insert(top.end(), jobTop[i].begin(), jobTop[i].end());
    ASSERT_EQ(d->mTagNum, top.size());
    ASSERT_EQ(d->mBranchNum, 3u);
    d->end();

    const std::vector<Pair> expected = stableSorted(top);
    for (size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(d->mpTag[i].mKey, expected[i].key) << i;
        if (expected[i].tag != 0) ASSERT_EQ(tagOf(d->mpTag[i]), expected[i].tag) << i;
    }
    for (u32 i = 0; i < 3; ++i) {
        ASSERT_EQ(d->mpBranch[i]->mCount, jobGroup[i].size());
        expectSame(d->mpBranch[i]->mpEntry, stableSorted(jobGroup[i]), "job group");
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, cDrawSortTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "JobThreads" : "NoMainSystem";
                         });

} // namespace
