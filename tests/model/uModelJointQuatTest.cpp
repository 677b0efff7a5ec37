// A joint's local matrix from its rotation and translation, and back.
#include "model/uModel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(uModelJointQuatTest, LocalMatrixRows) {
    const f32 r = std::sqrt(0.5f);
    uModel::Joint j;
    j.mQuat = {0.f, r, 0.f, r}; // 90 degrees about y
    j.mTrans = {1.f, 2.f, 3.f, 9.f};
    j.mScale = {5.f, 5.f, 5.f, 0.f}; // not applied
    f32 m[16];
    EXPECT_EQ(j.getQuatMatrix(m), m);
    // (x, y, z) -> (-z, y, x) for a row vector: row 0 is where x goes.
    const f32 want[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 2, 3, 1};
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(m[e], want[e], 1e-6f) << e;
}

TEST(uModelJointQuatTest, QuaternionFromMatrixBranches) {
    const f32 r = std::sqrt(0.5f);
    const struct {
        const char* name;
        ZtVector4 in, out;
    } cases[] = {
        {"identity", {0, 0, 0, 1}, {0, 0, 0, 1}},
        {"negated identity: the trace branch gives w > 0", {0, 0, 0, -1}, {0, 0, 0, 1}},
        {"90 about y", {0, r, 0, r}, {0, r, 0, r}},
        {"-90 about y written as negative w", {0, r, 0, -r}, {0, -r, 0, r}},
        {"half turn about x", {1, 0, 0, 0}, {1, 0, 0, 0}},
        {"half turn about y", {0, -1, 0, 0}, {0, 1, 0, 0}},
        {"half turn about z", {0, 0, 1, 0}, {0, 0, 1, 0}},
        {"tie of x and y keeps x", {r, r, 0, 0}, {r, r, 0, 0}},
        {"trace 0: the x branch keeps w negative", {0.5f, 0.5f, 0.5f, -0.5f}, {0.5f, 0.5f, 0.5f, -0.5f}},
    };
    for (const auto& c : cases) {
        uModel::Joint a, b;
        a.mQuat = c.in;
        a.mTrans = {4.f, 5.f, 6.f, 1.f};
        f32 m[16];
        a.getQuatMatrix(m);
        b.mScale = {2.f, 2.f, 2.f, 0.f};
        b.setQuatFromMatrix(m);
        EXPECT_NEAR(b.mQuat.x, c.out.x, 1e-5f) << c.name;
        EXPECT_NEAR(b.mQuat.y, c.out.y, 1e-5f) << c.name;
        EXPECT_NEAR(b.mQuat.z, c.out.z, 1e-5f) << c.name;
        EXPECT_NEAR(b.mQuat.w, c.out.w, 1e-5f) << c.name;
        EXPECT_EQ(b.mTrans, ZtVector4(4.f, 5.f, 6.f, 0.f)) << c.name;
        EXPECT_EQ(b.mScale, ZtVector4(2.f, 2.f, 2.f, 0.f)) << c.name << ": nothing else changes";
    }
}

} // namespace
