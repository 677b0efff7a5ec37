// Reserved re-filings of scroll units in the scroll-object registry.

#include "collision/broadphase/cSbcObject.h"

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "collision/system/sCollision.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

using Unit = uScrollCollisionGeometry;
using nSbcRegistry::SbcObject;

struct SbcObjectUpdateTest : ::testing::Test {
    SbcObject registry;
    std::vector<std::unique_ptr<Unit>> units;

    // A unit registered in the still tree of group 0.
    Unit* make() {
        units.push_back(std::make_unique<Unit>());
        Unit* u = units.back().get();
        u->setRegistry(&registry);
        u->setBeFlag(cUnit::STATE_ACTIVE);
        u->setMoveFlag(true);
        u->init();
        return u;
    }
};

TEST_F(SbcObjectUpdateTest, OnlyAMarkedHandleIsQueuedAndTheSafePointRefilesIt) {
    Unit* u = make();
    registry.update();
    SbcObject::cRegisterInfo* h = u->getRegisterInfo();
    ASSERT_TRUE(h->isRegist());
    ASSERT_EQ(registry.getStillTree(0).getLeafNum(), 1u);
    u->getFilter().setScrGroupIndex(4);

    EXPECT_FALSE(registry.reserveUpdate(h)) << "not marked";
    EXPECT_EQ(registry.getPendingUpdate(), 0u);
    registry.markUpdate(h);
    EXPECT_TRUE(registry.reserveUpdate(h));
    EXPECT_FALSE(registry.reserveUpdate(h)) << "the mark was cleared";
    EXPECT_EQ(registry.getPendingUpdate(), 1u);
    EXPECT_EQ(h->mReservedCategory, 0);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 1u) << "nothing moves before the safe point";

    registry.applyUpdate();
    EXPECT_EQ(registry.getPendingUpdate(), 0u);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 0u);
    EXPECT_EQ(registry.getStillTree(4).getLeafNum(), 1u);
    EXPECT_EQ(h->mGroup, 4u);

    // A handle whose registration is still queued cannot be marked.
    Unit* queued = make();
    registry.markUpdate(queued->getRegisterInfo());
    EXPECT_FALSE(registry.reserveUpdate(queued->getRegisterInfo()));
}

TEST_F(SbcObjectUpdateTest, AnUnregistrationAfterTheReservationLeavesNoStaleEntry) {
    struct Case {
        const char* name;
        bool reset; // the system's reset path: unregistrations, then clear
    };
    for (const Case& c : {Case{"frame update", false}, Case{"reset", true}}) {
        SCOPED_TRACE(c.name);
        Unit* u = make();
        Unit* other = make();
        registry.update();
        registry.markUpdate(u->getRegisterInfo());
        ASSERT_TRUE(registry.reserveUpdate(u->getRegisterInfo()));
        u->unregister();
        if (c.reset) {
            registry.applyUnregist();
            registry.clear();
        } else {
            registry.update();
        }
        EXPECT_EQ(registry.getPendingUpdate(), 0u);
        // The next frame finds no queued handle (a stale one would be read
        // after its deletion).
        registry.markUpdate(other->getRegisterInfo());
        EXPECT_TRUE(registry.reserveUpdate(other->getRegisterInfo()));
        registry.update();
        ASSERT_EQ(registry.getRegistNum(), 1u);
        EXPECT_EQ(registry.getRegistered(0)->getUnit(), other);
        other->unregister();
        registry.update();
        units.clear();
    }
}

TEST_F(SbcObjectUpdateTest, ReservationsFromUnregisteredThreadsShareALockedQueue) {
    constexpr u32 THREADS = 6, EACH = 30;
    std::vector<Unit*> made;
    for (u32 i = 0; i < THREADS * EACH; ++i) made.push_back(make());
    registry.update();
    for (Unit* u : made) {
        u->getFilter().setScrGroupIndex(7);
        registry.markUpdate(u->getRegisterInfo());
    }
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            for (u32 i = 0; i < EACH; ++i) registry.reserveUpdate(made[t * EACH + i]->getRegisterInfo());
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(registry.getPendingUpdate(), THREADS * EACH);
    registry.applyUpdate();
    EXPECT_EQ(registry.getStillTree(7).getLeafNum(), THREADS * EACH);
    EXPECT_EQ(registry.getStillTree(0).getLeafNum(), 0u);
}

class ScrUpdateTest : public collisiontest::CollisionFixture {};

TEST_F(ScrUpdateTest, TheSystemForwardsToItsRegistry) {
    Unit u;
    u.setBeFlag(cUnit::STATE_ACTIVE);
    u.setMoveFlag(true);
    u.init();
    mCollision->move();
    ASSERT_NE(u.getRegisterInfo(), nullptr);
    SbcObject& registry = mCollision->getSbcObject();
    ASSERT_EQ(registry.getStillTree(0).getLeafNum(), 1u);
    u.getFilter().setScrGroupIndex(2);
    EXPECT_FALSE(mCollision->reserveScrUpdate(&u));
    registry.markUpdate(u.getRegisterInfo());
    EXPECT_TRUE(mCollision->reserveScrUpdate(&u));
    EXPECT_FALSE(mCollision->reserveScrUpdate(nullptr));
    mCollision->move();
    EXPECT_EQ(registry.getStillTree(2).getLeafNum(), 1u);
    // The immediate form.
    u.getFilter().setScrGroupIndex(3);
    mCollision->updateScrProxy(&u, 0);
    EXPECT_EQ(registry.getStillTree(3).getLeafNum(), 1u);
    EXPECT_EQ(registry.getStillTree(2).getLeafNum(), 0u);
    u.unregister();
    mCollision->move();
}

} // namespace
