#include "platform/PlatSystem.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(PlatSystemTest, MessageBoxesAreRecordedAndAnswered) {
    plat::clearMessageBoxLog();
    plat::setMessageBoxQuiet(true);
    EXPECT_EQ(plat::messageBox("ERR02 : Could not use SSE2 instructions.", "Error", plat::MB_OK | plat::MB_ICONERROR),
              plat::IDOK);
    EXPECT_EQ(plat::messageBox("Quit?", "Question", plat::MB_YESNO), plat::IDYES);
    plat::setMessageBoxAnswer(plat::IDNO);
    EXPECT_EQ(plat::messageBox("Quit?", nullptr, plat::MB_YESNO), plat::IDNO);
    plat::setMessageBoxAnswer(0);

    const auto& log = plat::messageBoxLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].text, "ERR02 : Could not use SSE2 instructions.");
    EXPECT_EQ(log[0].caption, "Error");
    EXPECT_EQ(log[0].style, uint32_t(plat::MB_ICONERROR));
    EXPECT_EQ(log[2].caption, "");
    plat::clearMessageBoxLog();
    EXPECT_TRUE(plat::messageBoxLog().empty());
    plat::setMessageBoxQuiet(false);
}

TEST(PlatSystemTest, MessageBoxPrintsToStandardError) {
    plat::setMessageBoxQuiet(false);
    testing::internal::CaptureStderr();
    plat::messageBox("Fatal text", "Fatal error.", plat::MB_OK);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Fatal error.] Fatal text\n");
}

namespace {
void reportExit(uint32_t code) { std::fprintf(stderr, "exit handler saw %u\n", code); }
} // namespace

TEST(PlatSystemDeathTest, ExitProcessCallsTheHandlerThenEndsWithTheCode) {
    EXPECT_EXIT(
        {
            plat::setExitHandler(&reportExit);
            plat::exitProcess(7);
        },
        testing::ExitedWithCode(7), "exit handler saw 7");
    EXPECT_EXIT(plat::exitProcess(0), testing::ExitedWithCode(0), "");
}
