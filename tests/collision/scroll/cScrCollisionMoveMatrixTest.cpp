#include "collision/scroll/cScrCollisionMoveMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using nCollision::cScrCollisionMoveMatrix;

ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// Rotation about y by `a` radians, then a translation.
ZtMatrix placement(f32 a, f32 x, f32 y, f32 z) {
    ZtMatrix m = translation(x, y, z);
    m.m[0][0] = std::cos(a), m.m[0][2] = -std::sin(a);
    m.m[2][0] = std::sin(a), m.m[2][2] = std::cos(a);
    return m;
}

void expectIdentity(const ZtMatrix& m, f32 eps) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], r == c ? 1.f : 0.f, eps) << r << "," << c;
}

void expectEqual(const ZtMatrix& a, const ZtMatrix& b) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_EQ(a.m[r][c], b.m[r][c]) << r << "," << c;
}

TEST(cScrCollisionMoveMatrix, FreshRecordIsUnsetStoppedOnTheSharedIdentity) {
    cScrCollisionMoveMatrix mm;
    EXPECT_FALSE(mm.isSet());
    EXPECT_TRUE(mm.isStop());
    for (u32 i = 0; i < 3; ++i) {
        EXPECT_EQ(mm.getMatrix(i), &cScrCollisionMoveMatrix::sharedIdentity());
        EXPECT_EQ(mm.getInverse(i), &cScrCollisionMoveMatrix::sharedIdentity());
    }
    EXPECT_TRUE(mm.allocSlot(1));
    EXPECT_FALSE(mm.allocSlot(1));
    EXPECT_NE(mm.getMatrix(1), &cScrCollisionMoveMatrix::sharedIdentity());
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mm.getMatrix(1)) % 16, 0u);
    mm.releaseSlot(1);
    EXPECT_FALSE(mm.ownsSlot(1));
    EXPECT_EQ(mm.getMatrix(1), &cScrCollisionMoveMatrix::sharedIdentity());
    expectIdentity(cScrCollisionMoveMatrix::sharedIdentity(), 0.f);
}

// One call of set and what it must answer.
struct Step {
    const ZtMatrix* m;
    bool stop;
    bool autoStop;
    u32 status;
    bool stopAfter;
};

TEST(cScrCollisionMoveMatrix, StatusCodesFollowTheStateTable) {
    const ZtMatrix a = translation(1.f, 0.f, 0.f);
    const ZtMatrix b = translation(2.f, 0.f, 0.f);
    struct Script {
        const char* name;
        std::vector<Step> steps;
    };
    const Script scripts[] = {
        {"first automatic set is still, then starts and stops",
         {{&a, false, true, 1, true}, {&b, false, true, 5, false}, {&b, false, true, 6, true},
          {&b, false, true, 0, true}, {&a, false, true, 5, false}, {&b, false, true, 0, false}}},
        {"manual moving, removal, removal again",
         {{&a, false, false, 3, false}, {nullptr, false, false, 4, true}, {nullptr, false, false, 0, true}}},
        {"manual still then removal", {{&a, true, false, 1, true}, {nullptr, true, true, 2, true}}},
        {"removal while never set", {{nullptr, false, false, 0, true}}},
        {"stop with automatic check counts as still",
         {{&a, false, false, 3, false}, {&b, true, true, 6, true}, {&a, true, false, 0, true}}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        cScrCollisionMoveMatrix mm;
        u32 n = 0;
        for (const Step& s : script.steps) {
            SCOPED_TRACE(n++);
            EXPECT_EQ(mm.set(s.m, s.stop, s.autoStop), s.status);
            EXPECT_EQ(mm.isStop(), s.stopAfter);
            EXPECT_EQ(mm.isSet(), s.m != nullptr);
        }
    }
}

TEST(cScrCollisionMoveMatrix, MovingFillsPreviousAndHalfWaySlots) {
    cScrCollisionMoveMatrix mm;
    const ZtMatrix a = placement(0.f, 2.f, 0.f, 0.f);
    const ZtMatrix b = placement(0.f, 4.f, 2.f, 0.f);
    EXPECT_EQ(mm.set(&a, false, true), 1u);
    EXPECT_TRUE(mm.ownsSlot(0));
    EXPECT_FALSE(mm.ownsSlot(1));
    EXPECT_EQ(mm.getMatrix(1), mm.getMatrix(0));
    EXPECT_EQ(mm.getInverse(2), mm.getInverse(0));
    expectEqual(*mm.getCurrent(), a);

    EXPECT_EQ(mm.set(&b, false, true), 5u);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(mm.ownsSlot(i));
    expectEqual(*mm.getMatrix(0), b);
    expectEqual(*mm.getMatrix(2), a);
    EXPECT_FLOAT_EQ(mm.getMatrix(1)->m[3][0], 3.f);
    EXPECT_FLOAT_EQ(mm.getMatrix(1)->m[3][1], 1.f);
    EXPECT_FLOAT_EQ(mm.getInverse(1)->m[3][0], -3.f);

    EXPECT_EQ(mm.set(&b, false, true), 6u);
    EXPECT_FALSE(mm.ownsSlot(1));
    EXPECT_FALSE(mm.ownsSlot(2));
    EXPECT_EQ(mm.getMatrix(2), mm.getMatrix(0));
    expectEqual(*mm.getMatrix(1), b);

    mm.reset();
    EXPECT_FALSE(mm.isSet());
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(mm.getMatrix(i), &cScrCollisionMoveMatrix::sharedIdentity());
    // The first-stop rule is spent: a changed matrix now moves at once.
    EXPECT_EQ(mm.set(&a, false, true), 3u);
    expectIdentity(cScrCollisionMoveMatrix::sharedIdentity(), 0.f);
}

TEST(cScrCollisionMoveMatrix, DifferencesUpToEpsilonCountAsUnchanged) {
    cScrCollisionMoveMatrix mm;
    ZtMatrix a = placement(0.3f, 1.f, 1.f, 1.f);
    for (f32& v : a.m[3]) v = 1.f;
    a.m[0][0] = a.m[1][1] = 1.f;
    EXPECT_EQ(mm.set(&a, false, false), 3u);
    EXPECT_EQ(mm.set(&a, false, false), 0u);
    // A manual still frame, then an automatic one with every value moved by
    // one epsilon: unchanged, so still.
    EXPECT_EQ(mm.set(&a, true, false), 6u);
    ZtMatrix near = a;
    for (u32 k = 0; k < 16; ++k) (&near.m[0][0])[k] += ((&a.m[0][0])[k] == 1.f) ? 1.1920929e-7f : 0.f;
    EXPECT_EQ(mm.set(&near, false, true), 0u);
    EXPECT_TRUE(mm.isStop());
    // Compared with the stored matrix (now `near`), not the first one.
    ZtMatrix far = near;
    far.m[3][0] += 4e-7f;
    EXPECT_EQ(mm.set(&far, false, true), 5u);
}

TEST(cScrCollisionMoveMatrix, InversesUndoThePlacement) {
    struct Case {
        const char* name;
        ZtMatrix m;
        bool general;
    };
    ZtMatrix scaled = placement(1.1f, -3.f, 4.f, 5.f);
    for (u32 c = 0; c < 3; ++c) scaled.m[1][c] *= 2.f;
    scaled.m[0][1] = 0.5f; // shear
    const Case cases[] = {
        {"rigid", placement(0.7f, 1.f, -2.f, 3.f), false},
        {"general rigid", placement(-2.f, 10.f, 0.f, -1.f), true},
        {"general with scale and shear", scaled, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cScrCollisionMoveMatrix mm;
        mm.mFlgGeneralInverse = c.general;
        mm.setSlotMatrix(c.m, 0);
        expectIdentity(ZtMatrix::mul(*mm.getMatrix(0), *mm.getInverse(0)), 1e-5f);
        expectIdentity(ZtMatrix::mul(*mm.getInverse(0), *mm.getMatrix(0)), 1e-5f);
    }

    cScrCollisionMoveMatrix mm;
    mm.setSlotMatrix(translation(1.f, 2.f, 3.f), 2);
    EXPECT_EQ(mm.getInverse(2)->m[3][0], -1.f);
    EXPECT_EQ(mm.getInverse(2)->m[3][1], -2.f);
    EXPECT_EQ(mm.getInverse(2)->m[3][2], -3.f);

    mm.mFlgGeneralInverse = true;
    ZtMatrix singular = translation(1.f, 2.f, 3.f);
    singular.m[1][1] = 0.f;
    mm.setSlotMatrix(singular, 1);
    expectEqual(*mm.getInverse(1), ZtMatrix::identity());
}

} // namespace
