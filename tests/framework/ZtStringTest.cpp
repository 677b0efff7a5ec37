#include "CountingAllocator.h"
#include "framework/ZtString.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ZtStringTest, NullOrEmptyTextGivesTheNullHandle) {
    ZtString a;
    ZtString b(nullptr);
    ZtString c("");
    for (const ZtString* s : {&a, &b, &c}) {
        EXPECT_TRUE(s->isNull());
        EXPECT_STREQ(s->c_str(), "");
        EXPECT_EQ(s->length(), 0u);
        EXPECT_EQ(s->refCount(), 0u);
    }
}

TEST(ZtStringTest, CopiesShareOneBlockAndTheLastReleaseFreesIt) {
    CountingAllocator* strings = new CountingAllocator();
    ZtString::setAllocator(strings);
    {
        ZtString a("hello");
        EXPECT_EQ(strings->mAllocCalls, 1u);
        EXPECT_EQ(a.length(), 5u);
        ZtString b(a);
        ZtString c;
        c = b;
        EXPECT_EQ(a.c_str(), c.c_str());
        EXPECT_EQ(a.refCount(), 3u);
        b.release();
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(a.refCount(), 2u);
        EXPECT_EQ(strings->mFreeCalls, 0u);
    }
    EXPECT_EQ(strings->mFreeCalls, 1u);
    EXPECT_EQ(strings->mLive, 0);
    ZtString::setAllocator(nullptr);
    delete strings;
}

TEST(ZtStringTest, AssignCopiesAndIgnoresItsOwnCharacters) {
    ZtString a("first");
    const char* before = a.c_str();
    a.assign(a.c_str());
    EXPECT_EQ(a.c_str(), before);
    EXPECT_EQ(a.refCount(), 1u);

    ZtString shared(a);
    a.assign("second");
    EXPECT_STREQ(a.c_str(), "second");
    EXPECT_STREQ(shared.c_str(), "first");
    EXPECT_EQ(shared.refCount(), 1u);

    // Assigning a text that lives inside the block being replaced (a suffix
    // of it) must copy before the old block goes.
    ZtString s("prefix-tail");
    s.assign(s.c_str() + 7);
    EXPECT_STREQ(s.c_str(), "tail");

    a.assign(nullptr);
    EXPECT_TRUE(a.isNull());
    EXPECT_TRUE(a == "");
    EXPECT_TRUE(shared == ZtString("first"));
}

TEST(ZtStringTest, ReferenceCountingIsThreadSafe) {
    ZtString root("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&root] {
            for (int i = 0; i < 5000; ++i) {
                ZtString copy(root);
                ZtString other;
                other = copy;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(root.refCount(), 1u);
}
