#include "CountingAllocator.h"
#include "framework/ZtString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

TEST(ZtStringHelpersTest, ConcatMakesOneNewBlockFromTheStringAllocator) {
    CountingAllocator* strings = new CountingAllocator();
    ZtString::setAllocator(strings);
    {
        ZtString a("name");
        ZtString b(".ext");
        const u32 before = strings->mAllocCalls;
        ZtString c = ZtString::concat(a, b);
        EXPECT_EQ(strings->mAllocCalls, before + 1);
        EXPECT_EQ(strings->mLastAlignment, 16u);
        EXPECT_STREQ(c.c_str(), "name.ext");
        EXPECT_EQ(c.length(), 8u);
        EXPECT_EQ(c.refCount(), 1u);
        EXPECT_EQ(c.c_str()[8], 0);
        // The parts are untouched and keep their own blocks.
        EXPECT_STREQ(a.c_str(), "name");
        EXPECT_EQ(a.refCount(), 1u);
        EXPECT_NE(c.c_str(), a.c_str());

        struct Case {
            const char* a;
            const char* b;
            const char* joined;
        };
        const Case cases[] = {{nullptr, "tail", "tail"}, {"head", nullptr, "head"}, {nullptr, nullptr, ""},
                              {"\x82\xA0", "\x82\xA2", "\x82\xA0\x82\xA2"}};
        for (const Case& k : cases) {
            ZtString joined = ZtString::concat(ZtString(k.a), ZtString(k.b));
            EXPECT_STREQ(joined.c_str(), k.joined);
            EXPECT_EQ(joined.length(), std::strlen(k.joined));
        }

        strings->mFailAll = true;
        ZtString failed = ZtString::concat(a, b);
        EXPECT_TRUE(failed.isNull());
        strings->mFailAll = false;
    }
    EXPECT_EQ(strings->mLive, 0);
    ZtString::setAllocator(nullptr);
    delete strings;
}

TEST(ZtStringHelpersTest, CompareBodyGivesTheFirstByteDifference) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abd", "abc", 1},
        {"ab", "abc", 0},        // only a's length is compared
        {"abc", "ab", 1},        // b's terminator takes part, nothing past it is read
        {"\x82\xA0", "a", 1},    // bytes compare as unsigned values
        {"", "x", 0},
    };
    for (const Case& c : cases) {
        const int r = ZtString::compareBody(ZtString(c.a), ZtString(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
    }
    EXPECT_EQ(ZtString::compareBody(ZtString("abd"), ZtString("abb")), 'd' - 'b');
}

TEST(ZtStringHelpersTest, FindNoCaseFoldsOnlyAscii) {
    struct Case {
        const char* haystack;
        const char* needle;
        std::ptrdiff_t at;  // -1: not found
    };
    const Case cases[] = {
        {"data\\Model.MOD", ".mod", 10},
        {"DATA\\model.mod", "Model", 5},
        {"aaab", "AAB", 1},
        {"abc", "abcd", -1},
        {"abc", "", -1},
        {"", "abc", -1},
        {"", "", -1},
        {"x\xC1y", "\xE1", -1},           // 0xC1 and 0xE1 differ by the case bit but are not letters
        {"x\x82\xA0y", "\x82\xA0", 1},
        {"\x82\x61", "\x82\x41", 0},      // ASCII bytes fold wherever they stand
    };
    for (const Case& c : cases) {
        ZtString haystack(c.haystack);
        const char* found = ZtString::findNoCase(haystack, ZtString(c.needle));
        if (c.at < 0) {
            EXPECT_EQ(found, nullptr) << c.haystack << " / " << c.needle;
        } else {
            ASSERT_NE(found, nullptr) << c.haystack << " / " << c.needle;
            EXPECT_EQ(found - haystack.c_str(), c.at) << c.haystack << " / " << c.needle;
        }
    }
}
