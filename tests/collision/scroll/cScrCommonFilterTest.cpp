#include "collision/scroll/cScrCommonFilter.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>

namespace {

using nCollision::cScrCommonFilter;

TEST(cScrCommonFilter, DefaultsSelectEveryTypeInGroupZero) {
    cScrCommonFilter filter;
    EXPECT_EQ(filter.mScrType, 0xFFFFFFFFu);
    EXPECT_EQ(filter.getScrGroup(), 1u);
    EXPECT_EQ(filter.getScrGroupIndex(), 0u);
    EXPECT_TRUE(filter.isSelected(0x10, 1));
    EXPECT_FALSE(filter.isSelected(0x10, 2));
    filter.mScrType = 0x6;
    EXPECT_FALSE(filter.isSelected(0x9, 1));
    EXPECT_TRUE(filter.isSelected(0x4, 1));
}

TEST(cScrCommonFilter, SettersKeepMaskAndIndexTogether) {
    struct Case {
        bool byIndex;
        u32 value;
        u32 mask;
        u32 index;
        u32 tree;
    };
    const Case cases[] = {
        {true, 0, 1u, 0, 0},           {true, 5, 0x20u, 5, 5},
        {true, 31, 0x80000000u, 31, 31}, {true, 32, 1u, 32, 0},
        {true, 200, 1u, 200, 0},        {false, 0x30, 0x10u, 4, 4},
        {false, 0, 1u, 0, 0},           {false, 0x80000000u, 0x80000000u, 31, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.byIndex ? "index " : "mask ") << c.value);
        cScrCommonFilter filter;
        filter.setScrGroup(0x100);
        if (c.byIndex)
            filter.setScrGroupIndex(u8(c.value));
        else
            filter.setScrGroup(c.value);
        EXPECT_EQ(filter.getScrGroup(), c.mask);
        EXPECT_EQ(filter.getScrGroupIndex(), c.index);
        // Trees are chosen by the mask's bit, never by an index byte above 31.
        EXPECT_EQ(filter.getScrGroupTree(), c.tree);
        EXPECT_LT(filter.getScrGroupTree(), cScrCommonFilter::GROUP_TREE_NUM);
    }
}

TEST(cScrCommonFilter, PropertiesReachTheMembersThroughTheAccessors) {
    cScrCommonFilter filter;
    ZtPropertyList list;
    filter.registerNamedProperties(&list, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    ASSERT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(0)->name, "ScrollType");
    EXPECT_EQ(list.getAt(0)->type, 6u);
    EXPECT_EQ(list.getAt(1)->type, 0x810006u);
    EXPECT_EQ(list.getAt(2)->type, 0x810004u);
    filter.setScrGroupIndex(7);
    EXPECT_EQ(list.find("ScrollGroup")->getU32(), 0x80u);

    ZtPropertyList own;
    filter.registerProperties(&own);
    ASSERT_EQ(own.getCount(), 3u);
    EXPECT_STREQ(own.getAt(0)->name, "mScrType");
    EXPECT_STREQ(own.getAt(1)->name, "ScrGroup");
    EXPECT_STREQ(own.getAt(2)->name, "ScrGroup(Index)");
}

} // namespace
