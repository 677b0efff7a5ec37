#include "platform/PlatVersion.h"

#include <gtest/gtest.h>

namespace {

class PlatVersionTest : public ::testing::Test {
protected:
    void TearDown() override { plat::resetProductVersion(); }
};

TEST_F(PlatVersionTest, WithoutABuildVersionTheQueryFails) {
#if defined(ZT_PRODUCT_VERSION_A)
    GTEST_SKIP() << "this build carries a product version";
#else
    plat::ProductVersion v{7, 7, 7, 7};
    EXPECT_FALSE(plat::productVersion(v));
#endif
}

TEST_F(PlatVersionTest, HookSetsAndRemovesTheVersion) {
    const plat::ProductVersion set{1, 2, 3, 4};
    plat::setProductVersionForTest(&set);
    plat::ProductVersion v;
    ASSERT_TRUE(plat::productVersion(v));
    EXPECT_EQ(v.a, 1);
    EXPECT_EQ(v.b, 2);
    EXPECT_EQ(v.c, 3);
    EXPECT_EQ(v.d, 4);
    // The two double words of the fixed version record.
    EXPECT_EQ(v.mostSignificant(), 0x00010002u);
    EXPECT_EQ(v.leastSignificant(), 0x00030004u);

    plat::setProductVersionForTest(nullptr);
    EXPECT_FALSE(plat::productVersion(v));
}

TEST(PlatVersionWordsTest, PartsFillWholeWords) {
    plat::ProductVersion v{0xFFFF, 0x8000, 0x0001, 0xABCD};
    EXPECT_EQ(v.mostSignificant(), 0xFFFF8000u);
    EXPECT_EQ(v.leastSignificant(), 0x0001ABCDu);
}

} // namespace
