#include "collision/broadphase/cSbcObject.h"

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtGeomAABB.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using Unit = uScrollCollisionGeometry;
using nSbcRegistry::SbcObject;

ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(3, ZtVector4(x, y, z, 1));
    return m;
}

struct cSbcObjectTest : ::testing::Test {
    SbcObject registry;
    std::vector<std::unique_ptr<Unit>> units;

    Unit* make(u8 group = 0) {
        units.push_back(std::make_unique<Unit>());
        Unit* u = units.back().get();
        u->setRegistry(&registry);
        u->getFilter().setScrGroupIndex(group);
        u->setBeFlag(cUnit::STATE_ACTIVE);
        u->setMoveFlag(true);
        return u;
    }
    // The handles whose leaves sit in the tree, by walking it with a box
    // around everything.
    std::vector<const SbcObject::cRegisterInfo*> leaves(cDynamicBVHCollision& tree) {
        std::vector<const SbcObject::cRegisterInfo*> out;
        ZtGeomAABB all;
        all.mAABB = ZtAABB{ZtVector3(-1e6f, -1e6f, -1e6f), ZtVector3(1e6f, 1e6f, 1e6f)};
        tree.query(&all, &out, [](void* o, const ZtGeometry*, void* user, u32) -> u32 {
            static_cast<std::vector<const SbcObject::cRegisterInfo*>*>(o)->push_back(
                static_cast<const SbcObject::cRegisterInfo*>(user));
            return 1;
        }, 0, false, -1);
        return out;
    }
};

TEST_F(cSbcObjectTest, RegistrationAppliesAtTheSafePointWithFreshBounds) {
    Unit* u = make(3);
    u->setReserveMatrix(translation(5, 0, 0), true);
    u->init();
    EXPECT_FALSE(u->getRegisterInfo()->isRegist());
    EXPECT_EQ(registry.getPendingRegist(), 1u);
    registry.update();
    ASSERT_TRUE(u->getRegisterInfo()->isRegist());
    EXPECT_EQ(registry.getStillTree(3).getLeafNum(), 1u);
    // The unit's own update ran in the same pass: its placement is applied.
    EXPECT_TRUE(u->isMatrixSet());
    EXPECT_EQ(u->getBounds().minpos.x, -95.f);
    const auto found = leaves(registry.getStillTree(3));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getUnit(), u);
}

TEST_F(cSbcObjectTest, UnitsMoveBetweenStillAndMovingTrees) {
    Unit* u = make(1);
    u->setReserveMatrix(translation(0, 0, 0), true);
    u->init();
    registry.update();
    EXPECT_EQ(registry.getStillTree(1).getLeafNum(), 1u);
    u->setReserveMatrix(translation(1, 0, 0), false);
    registry.update();
    EXPECT_EQ(registry.getStillTree(1).getLeafNum(), 0u);
    EXPECT_EQ(registry.getMovingTree(1).getLeafNum(), 1u);
    EXPECT_EQ(u->getRegisterInfo()->mCategory, 1);
    u->setReserveMatrix(translation(1, 0, 0), true);
    registry.update();
    EXPECT_EQ(registry.getStillTree(1).getLeafNum(), 1u);
    EXPECT_EQ(registry.getMovingTree(1).getLeafNum(), 0u);
}

TEST_F(cSbcObjectTest, UnregistrationKeepsTheOrderOfTheOthers) {
    Unit* a = make();
    Unit* b = make();
    Unit* c = make();
    for (Unit* u : {a, b, c}) u->init();
    registry.update();
    ASSERT_EQ(registry.getRegistNum(), 3u);
    b->unregister();
    EXPECT_EQ(registry.getRegistNum(), 3u);
    registry.update();
    ASSERT_EQ(registry.getRegistNum(), 2u);
    EXPECT_EQ(registry.getRegistered(0)->getUnit(), a);
    EXPECT_EQ(registry.getRegistered(1)->getUnit(), c);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 2u);
}

TEST_F(cSbcObjectTest, AnUnregistrationCancelsAQueuedRegistration) {
    Unit* u = make();
    u->init();
    u->unregister();
    EXPECT_EQ(u->getRegisterInfo(), nullptr);
    registry.update();
    EXPECT_EQ(registry.getRegistNum(), 0u);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 0u);

    // Destroyed while its registration is still queued.
    Unit* gone = make();
    gone->init();
    units.pop_back();
    registry.update();
    EXPECT_EQ(registry.getRegistNum(), 0u);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 0u);
}

TEST_F(cSbcObjectTest, ADestroyedUnitLeavesTheTrees) {
    Unit* keep = make();
    Unit* doomed = make();
    keep->init();
    doomed->init();
    registry.update();
    const SbcObject::cRegisterInfo* handle = doomed->getRegisterInfo();
    units.pop_back(); // destroyed while registered
    // Until the safe point the leaf stays, but names no unit.
    auto found = leaves(registry.getStillTree(0));
    ASSERT_EQ(found.size(), 2u);
    for (const auto* h : found)
        if (h == handle) EXPECT_EQ(h->getUnit(), nullptr);
    registry.update();
    found = leaves(registry.getStillTree(0));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getUnit(), keep);
}

TEST_F(cSbcObjectTest, AfterAResetTheFirstRemovalsReleaseThePools) {
    Unit* a = make();
    Unit* b = make();
    Unit* c = make();
    for (Unit* u : {a, b, c}) u->init();
    registry.update();
    a->unregister();
    registry.update();
    EXPECT_GT(registry.getStillTree(0).getPoolNum(), 0u);
    registry.setReleasePools(true);
    b->unregister();
    registry.applyUnregist();
    EXPECT_EQ(registry.getStillTree(0).getPoolNum(), 0u);
    registry.clear();
    registry.update(); // the flag falls here
    c->unregister();
    registry.update();
    EXPECT_GT(registry.getStillTree(0).getPoolNum(), 0u);
}

TEST_F(cSbcObjectTest, WorldShiftPlacesStillUnitsAtThePosition) {
    Unit* u = make();
    ZtMatrix m;
    m.setEulerXYZ(ZtVector3(0.3f, 0.7f, 0.f), ZtVector3(1, 2, 3));
    u->setReserveMatrix(m, true);
    u->init();
    registry.update();
    registry.shiftWorld(ZtVector3(100, 0, 0));
    ZtMatrix got;
    u->getMoveMatrix(&got);
    EXPECT_EQ(got.getRow(3), ZtVector4(100, 0, 0, 1));
    for (u32 r = 0; r < 3; ++r) EXPECT_EQ(got.getRow(r), m.getRow(r));
    EXPECT_TRUE(u->isMatrixStop());
}

TEST_F(cSbcObjectTest, RequestsFromUnregisteredThreadsShareALockedQueue) {
    constexpr u32 THREADS = 6, EACH = 40;
    std::vector<Unit*> made;
    for (u32 i = 0; i < THREADS * EACH; ++i) made.push_back(make());
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (u32 i = 0; i < EACH; ++i) made[t * EACH + i]->init();
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(registry.getPendingRegist(), THREADS * EACH);
    registry.update();
    EXPECT_EQ(registry.getRegistNum(), THREADS * EACH);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), THREADS * EACH);
}

} // namespace
