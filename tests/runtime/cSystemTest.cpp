#include "runtime/cSystem.h"

#include "framework/ZtAllocator.h"

#include <gtest/gtest.h>

namespace {

// Restores the program-wide threading flag whatever a test leaves.
class cSystemTest : public ::testing::Test {
protected:
    void TearDown() override { cSystem::setThreading(false); }
};

TEST_F(cSystemTest, SetThreadingSwitchesTheSystemAndAllocatorFlags) {
    EXPECT_FALSE(cSystem::isThreading());
    cSystem::setThreading(true);
    EXPECT_TRUE(cSystem::isThreading());
    EXPECT_TRUE(ZtAllocator::isThreading());
    cSystem::setThreading(false);
    EXPECT_FALSE(cSystem::isThreading());
    EXPECT_FALSE(ZtAllocator::isThreading());
}

// The lock is taken when the system's own flag or the threading flag is set.
TEST_F(cSystemTest, LockRule) {
    struct Case {
        bool lockEnabled;
        bool threading;
        bool taken;
    };
    const Case cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
    for (const Case& c : cases) {
        cSystem system;
        system.setLockEnabled(c.lockEnabled);
        cSystem::setThreading(c.threading);
        system.enter();
        EXPECT_EQ(system.getLock().isHeld(), c.taken) << c.lockEnabled << c.threading;
        system.leave();
        EXPECT_FALSE(system.getLock().isHeld());
        cSystem::setThreading(false);
    }
}

TEST_F(cSystemTest, ConstructorEnablesTheLockAndTheLockIsRecursive) {
    cSystem system;
    EXPECT_TRUE(system.isLockEnabled());
    {
        cSystemLock outer(&system);
        cSystemLock inner(&system);
        EXPECT_TRUE(system.getLock().isHeld());
    }
    EXPECT_FALSE(system.getLock().isHeld());
}

TEST_F(cSystemTest, IsRegisteredAndAlive) {
    const ZtDTI* record = ZtDTI::findByName("cSystem");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->getParent(), &ZtObject::DTI);
    cSystem system;
    EXPECT_TRUE(system.isAlive());
    EXPECT_EQ(system.getDTI(), &cSystem::DTI);
}

} // namespace
