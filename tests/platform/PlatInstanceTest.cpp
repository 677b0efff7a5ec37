#include "platform/PlatInstance.h"
#include "tests/platform/PlatTestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test uses a lock folder of its own.
class PlatInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mFolder = makeTestFolder("PlatInstance_");
        plat::setInstanceLockFolder(mFolder.c_str());
    }
    void TearDown() override {
        plat::setInstanceLockFolder(nullptr);
        fs::remove_all(mFolder);
    }
    fs::path mFolder;
};

TEST_F(PlatInstanceTest, ASecondHolderIsRefusedUntilTheFirstReleases) {
    plat::InstanceLock first, second, other;
    ASSERT_EQ(first.acquire("sVyrMain"), plat::InstanceLockResult::Acquired);
    EXPECT_TRUE(first.isHeld());
    EXPECT_TRUE(fs::exists(mFolder / "sVyrMain.lock"));

    EXPECT_EQ(second.acquire("sVyrMain"), plat::InstanceLockResult::AlreadyExists);
    EXPECT_FALSE(second.isHeld());
    EXPECT_EQ(other.acquire("sOtherMain"), plat::InstanceLockResult::Acquired) << "other names are other locks";

    first.release();
    EXPECT_FALSE(first.isHeld());
    EXPECT_EQ(second.acquire("sVyrMain"), plat::InstanceLockResult::Acquired);
}

TEST_F(PlatInstanceTest, TheLockEndsWithItsHolder) {
    {
        plat::InstanceLock scoped;
        ASSERT_EQ(scoped.acquire("sVyrMain"), plat::InstanceLockResult::Acquired);
    }
    plat::InstanceLock next;
    EXPECT_EQ(next.acquire("sVyrMain"), plat::InstanceLockResult::Acquired);
}

TEST_F(PlatInstanceTest, AnotherProcessIsRefused) {
    plat::InstanceLock held;
    ASSERT_EQ(held.acquire("sVyrMain"), plat::InstanceLockResult::Acquired);
    // The death-test child is a separate process; its own open of the lock
    // must find the lock taken.
    EXPECT_EXIT(
        {
            plat::InstanceLock second;
            std::_Exit(second.acquire("sVyrMain") == plat::InstanceLockResult::AlreadyExists ? 3 : 4);
        },
        testing::ExitedWithCode(3), "");
}

TEST_F(PlatInstanceTest, NamesStayInsideTheLockFolder) {
    plat::InstanceLock lock;
    ASSERT_EQ(lock.acquire("../escape/a b"), plat::InstanceLockResult::Acquired);
    EXPECT_TRUE(fs::exists(mFolder / ".._escape_a_b.lock"));
    EXPECT_FALSE(fs::exists(mFolder.parent_path() / "escape"));

    plat::InstanceLock dots;
    EXPECT_EQ(dots.acquire(".."), plat::InstanceLockResult::Acquired);
    EXPECT_TRUE(fs::exists(mFolder / "_...lock"));
}

TEST_F(PlatInstanceTest, UnnamedLocksNeverConflictAndAMissingFolderFails) {
    plat::InstanceLock a, b;
    EXPECT_EQ(a.acquire(""), plat::InstanceLockResult::Acquired);
    EXPECT_EQ(b.acquire(nullptr), plat::InstanceLockResult::Acquired);

    plat::setInstanceLockFolder((mFolder / "missing").c_str());
    plat::InstanceLock c;
    EXPECT_EQ(c.acquire("sVyrMain"), plat::InstanceLockResult::Failed);
    EXPECT_FALSE(c.isHeld());
}

TEST(PlatInstanceFolderTest, DefaultsToAnAbsoluteRuntimeFolder) {
    plat::setInstanceLockFolder(nullptr);
    std::string folder = plat::instanceLockFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder[0], '/');
}

} // namespace
