#include "effect/uEffect.h"
#include "effect/uEffect2D.h"
#include "runtime/sEffect.h"

#include <gtest/gtest.h>

namespace {

class uEffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        mEffect = static_cast<sEffect*>(sEffect::DTI.newInstance());
        ASSERT_NE(mEffect, nullptr);
    }
    void TearDown() override { delete mEffect; }

    sEffect* mEffect = nullptr;
};

TEST_F(uEffectTest, CreatedUnitsAreOfTheirClassAndNumberedInOrder) {
    cUnit* a = mEffect->createEffect();
    cUnit* b = mEffect->createEffect2D();
    cUnit* c = mEffect->createEffect();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    uEffect* a3 = ztCast<uEffect>(a);
    uEffect2D* b2 = ztCast<uEffect2D>(b);
    uEffect* c3 = ztCast<uEffect>(c);
    ASSERT_NE(a3, nullptr);
    ASSERT_NE(b2, nullptr);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(ztCast<uEffect2D>(a), nullptr);
    EXPECT_EQ(a3->getSerialNo(), 0u);
    EXPECT_EQ(b2->getSerialNo(), 1u);
    EXPECT_EQ(c3->getSerialNo(), 2u);
    EXPECT_EQ(mEffect->getSerialNo(), 3u);
    delete a;
    delete b;
    delete c;
}

TEST_F(uEffectTest, ResetStartsTheSerialCountOver) {
    delete mEffect->createEffect();
    delete mEffect->createEffect();
    mEffect->reset();
    cUnit* unit = mEffect->createEffect();
    ASSERT_NE(ztCast<uEffect>(unit), nullptr);
    EXPECT_EQ(ztCast<uEffect>(unit)->getSerialNo(), 0u);
    delete unit;
}

TEST(uEffectNoSystemTest, UnitWithoutEffectSystemKeepsSerialZero) {
    ASSERT_EQ(sEffect::get(), nullptr);
    uEffect* unit = static_cast<uEffect*>(uEffect::DTI.newInstance());
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getSerialNo(), 0u);
    delete unit;
}

TEST(uEffectRegistryTest, ClassesAreFoundByName) {
    EXPECT_EQ(ZtDTI::findByName("uEffect"), &uEffect::DTI);
    EXPECT_EQ(ZtDTI::findByName("uEffect2D"), &uEffect2D::DTI);
}

} // namespace
