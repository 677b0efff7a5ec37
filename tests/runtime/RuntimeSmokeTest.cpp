#include <gtest/gtest.h>

#include "framework/ZtObject.h"

// Every engine library is linked whole: the registry sees the framework's
// classes from a runtime test program too.
TEST(RuntimeLinkTest, FrameworkClassesAreRegistered) {
    EXPECT_NE(ZtDTI::findByName("ZtDefaultAllocator"), nullptr);
    EXPECT_NE(ZtDTI::findByName("ZtThread"), nullptr);
}
