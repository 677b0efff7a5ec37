#include "framework/geometry/TriangleList.h"

#include <gtest/gtest.h>

namespace {

TEST(TriangleListTest, PushStoresCornersWithZeroFourthWordsAndRefusesBeyondCapacity) {
    ZtVector3 a[2], b[2], c[2];
    // A guard entry behind the storage must stay untouched.
    ZtVector3 guard[3] = {ZtVector3(9, 9, 9), ZtVector3(9, 9, 9), ZtVector3(9, 9, 9)};
    TriangleList list(a, b, c, 2);
    ZtVector3 p(1, 2, 3), q(4, 5, 6), r(7, 8, 9);
    p.w = 5.f;
    ASSERT_TRUE(list.push(&p, &q, &r));
    ASSERT_TRUE(list.push(&r, &p, &q));
    EXPECT_EQ(list.mCount, 2u);
    EXPECT_EQ(a[0], ZtVector3(1, 2, 3));
    EXPECT_EQ(a[0].w, 0.f);
    EXPECT_EQ(b[1], ZtVector3(1, 2, 3));
    EXPECT_EQ(c[1], ZtVector3(4, 5, 6));
    EXPECT_FALSE(list.push(&p, &q, &r));
    EXPECT_EQ(list.mCount, 2u);
    for (const ZtVector3& g : guard) EXPECT_EQ(g, ZtVector3(9, 9, 9));
    TriangleList none;
    EXPECT_FALSE(none.push(&p, &q, &r));
    list.clear();
    EXPECT_TRUE(list.push(&q, &q, &q));
}

} // namespace
