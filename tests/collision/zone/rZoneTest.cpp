#include "collision/zone/rZone.h"

#include "collision/cGridEntry.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "tests/collision/zone/ZoneTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

TEST(rZoneTest, NewResourceDefaults) {
    rZone zone;
    EXPECT_EQ(zone.mFlags, 0x17FFu);
    EXPECT_EQ(zone.getAttr(), 0x12u);
    EXPECT_STREQ(zone.getExtension(), "zon");
    EXPECT_STREQ(zone.mName.c_str(), "");
    EXPECT_EQ(zone.mUserWord, 0u);
    EXPECT_EQ(zone.mLayoutElementArray, nullptr);
    EXPECT_EQ(zone.mLayoutElementNum, 0u);
    EXPECT_EQ(zone.mGroupManagerArray, nullptr);
    EXPECT_EQ(zone.mGroupManagerNum, 0u);
    EXPECT_EQ(zone.mElementIndexTable, nullptr);
    EXPECT_EQ(zone.mGridEntryArray, nullptr);

    rZone::cGroupManager group;
    EXPECT_EQ(group.mGroupKey, -1);
    EXPECT_EQ(group.mElementIndexNum, 0u);
    EXPECT_EQ(group.mSubElementIndexNum, 0u);
    EXPECT_EQ(group.mGridEntryArray, nullptr);
}

TEST(rZoneTest, ElementIndexTableMapsIdsAndAnswersMinusOnePastIt) {
    rZone zone;
    EXPECT_EQ(zone.getElementIndex(0), -1);  // no table
    ASSERT_TRUE(zone.resizeElementIndexTable(3));
    EXPECT_EQ(zone.getElementIndex(1), -1);  // fresh entries are -1
    zone.mElementIndexTable[0] = 4;
    zone.mElementIndexTable[2] = 9;
    EXPECT_EQ(zone.getElementIndex(0), 4);
    EXPECT_EQ(zone.getElementIndex(2), 9);
    EXPECT_EQ(zone.getElementIndex(3), -1);
    EXPECT_EQ(zone.getElementIndex(0xFFFFFFFFu), -1);

    ASSERT_TRUE(zone.resizeElementIndexTable(0));  // an empty table still exists
    EXPECT_NE(zone.mElementIndexTable, nullptr);
    EXPECT_EQ(zone.getElementIndex(0), -1);
}

TEST(rZoneTest, GroupListsResizeKeepingTheirFirstEntries) {
    rZone::cGroupManager group;
    ASSERT_TRUE(group.resizeElementIndexArray(3));
    for (u32 i = 0; i < 3; ++i) group.mElementIndexArray[i] = 20 + i;
    ASSERT_TRUE(group.resizeElementIndexArray(5));
    EXPECT_EQ(group.mElementIndexNum, 5u);
    EXPECT_EQ(group.getElementIndex(2), 22);
    EXPECT_EQ(group.getElementIndex(4), 0);
    EXPECT_EQ(group.getElementIndex(5), -1);
    ASSERT_TRUE(group.resizeElementIndexArray(2));
    EXPECT_EQ(group.getElementIndex(1), 21);
    EXPECT_EQ(group.getElementIndex(2), -1);
    ASSERT_TRUE(group.resizeElementIndexArray(0));
    EXPECT_EQ(group.mElementIndexArray, nullptr);
    EXPECT_EQ(group.getElementIndex(0), -1);

    ASSERT_TRUE(group.resizeSubElementIndexArray(1));
    group.mSubElementIndexArray[0] = 7;
    EXPECT_EQ(group.getSubElementIndex(0), 7);
    EXPECT_EQ(group.getSubElementIndex(1), -1);
    EXPECT_EQ(group.getElementIndex(0), -1);  // the lists are separate
}

TEST(rZoneTest, ArraysAreBlocksOfConstructedObjects) {
    rZone zone;
    ASSERT_TRUE(zone.createLayoutElements(4));
    EXPECT_EQ(zone.mLayoutElementNum, 4u);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(zone.mLayoutElementArray[i].mPriority, 512) << i;
        EXPECT_EQ(zone.mLayoutElementArray[i].mGroupID, -1) << i;
    }
    ASSERT_TRUE(zone.createGroupManagers(2));
    EXPECT_EQ(zone.mGroupManagerArray[1].mGroupKey, -1);

    // A count of 0 still gives a block.
    ASSERT_TRUE(zone.createLayoutElements(0));
    EXPECT_NE(zone.mLayoutElementArray, nullptr);
    EXPECT_EQ(zone.mLayoutElementNum, 0u);

    ASSERT_TRUE(zone.createGridEntries(3));
    EXPECT_EQ(cGridEntry::getArrayCount(zone.mGridEntryArray), 3u);
    const cGridEntry& entry = zone.mGridEntryArray[2];
    EXPECT_EQ(entry.mValue, -1);
    EXPECT_EQ(entry.mMin[0], 0.0f);
    EXPECT_EQ(entry.mMax[2], 0.0f);
    for (u32 s = 0; s < cGridEntry::STAMP_NUM; ++s) EXPECT_EQ(entry.mStamp[s], 0u) << s;
}

TEST(rZoneTest, ClearReturnsEveryBlockAndKeepsNameAndFlags) {
    ScopedZoneAllocator scope({&rZone::DTI, &rZone::cGroupManager::DTI, &nZone::cLayoutElement::DTI});
    {
        rZone zone;
        zone.mName.assign("stage zones");
        zone.mFlags = 0x10000;
        zone.mUserWord = 0xABCD;
        ASSERT_TRUE(zone.createLayoutElements(3));
        ASSERT_TRUE(zone.createGroupManagers(2));
        ASSERT_TRUE(zone.mGroupManagerArray[0].resizeElementIndexArray(3));
        ASSERT_TRUE(zone.mGroupManagerArray[1].resizeSubElementIndexArray(1));
        zone.mGroupManagerArray[0].mGridEntryArray = cGridEntry::createArray(3);
        ASSERT_TRUE(zone.createGridEntries(3));
        ASSERT_TRUE(zone.resizeElementIndexTable(5));
        EXPECT_GT(scope.allocator.mLive, 0);

        zone.clear();
        EXPECT_EQ(scope.allocator.mLive, 0);
        EXPECT_EQ(zone.mLayoutElementArray, nullptr);
        EXPECT_EQ(zone.mLayoutElementNum, 0u);
        EXPECT_EQ(zone.mGroupManagerArray, nullptr);
        EXPECT_EQ(zone.mGroupManagerNum, 0u);
        EXPECT_EQ(zone.mElementIndexTable, nullptr);
        EXPECT_EQ(zone.mElementIndexNum, 0u);
        EXPECT_EQ(zone.mGridEntryArray, nullptr);
        EXPECT_STREQ(zone.mName.c_str(), "stage zones");
        EXPECT_EQ(zone.mFlags, 0x10000u);
        EXPECT_EQ(zone.mUserWord, 0xABCDu);

        // The destructor frees what a second fill made.
        ASSERT_TRUE(zone.createLayoutElements(2));
        ASSERT_TRUE(zone.createGroupManagers(1));
    }
    EXPECT_EQ(scope.allocator.mLive, 0);
}

TEST(rZoneTest, ElementsAreDestroyedFromTheLastToTheFirst) {
    std::vector<int> log;
    {
        rZone zone;
        ASSERT_TRUE(zone.createLayoutElements(3));
        for (int i = 0; i < 3; ++i) zone.mLayoutElementArray[i].mpShapeInfo = new tLoggingShape(&log, i);
    }
    EXPECT_EQ(log, (std::vector<int>{2, 1, 0}));
}

TEST(rZoneTest, FailedAllocationsReportFalseAndLeaveNothingHalfMade) {
    ScopedZoneAllocator scope({&rZone::DTI, &rZone::cGroupManager::DTI, &nZone::cLayoutElement::DTI});
    {
        rZone zone;
        rZone::cGroupManager group;
        ASSERT_TRUE(group.resizeElementIndexArray(2));
        group.mElementIndexArray[1] = 6;
        ASSERT_TRUE(zone.resizeElementIndexTable(2));
        zone.mElementIndexTable[0] = 3;

        scope.allocator.mFailAll = true;
        EXPECT_FALSE(zone.createLayoutElements(3));
        EXPECT_EQ(zone.mLayoutElementArray, nullptr);
        EXPECT_EQ(zone.mLayoutElementNum, 0u);
        EXPECT_FALSE(zone.createGroupManagers(1));
        EXPECT_EQ(zone.mGroupManagerNum, 0u);
        EXPECT_FALSE(zone.createGridEntries(1));
        EXPECT_EQ(zone.mGridEntryArray, nullptr);
        // A list or table that cannot grow stays as it was.
        EXPECT_FALSE(group.resizeElementIndexArray(8));
        EXPECT_EQ(group.mElementIndexNum, 2u);
        EXPECT_EQ(group.getElementIndex(1), 6);
        EXPECT_FALSE(zone.resizeElementIndexTable(9));
        EXPECT_EQ(zone.getElementIndex(0), 3);
        // Counts whose size does not fit 32 bits are refused before any
        // allocation.
        scope.allocator.mFailAll = false;
        const u32 calls = scope.allocator.mAllocCalls;
        EXPECT_FALSE(zone.createLayoutElements(0xFFFFFFFFu));
        EXPECT_FALSE(zone.resizeElementIndexTable(0x7FFFFFFFu));
        EXPECT_EQ(scope.allocator.mAllocCalls, calls);
    }
    EXPECT_EQ(scope.allocator.mLive, 0);
}

} // namespace
