#include "platform/PlatCommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PlatCommandLineTest : public ::testing::Test {
protected:
    void TearDown() override { plat::resetCommandLine(); }
};

TEST_F(PlatCommandLineTest, ArgumentsWithBlanksAreQuoted) {
    struct Case {
        std::vector<const char*> args;
        const char* text;
    };
    const Case cases[] = {
        {{"game.exe"}, "game.exe"},
        {{"C:\\Program Files\\game.exe", "-multidisplay"}, "\"C:\\Program Files\\game.exe\" -multidisplay"},
        {{"a", "two words", "tab\there", "c"}, "a \"two words\" \"tab\there\" c"},
        {{"a", "", "b"}, "a \"\" b"},
        // Quotes inside an argument are passed on as they are.
        {{"x", "say\"hi\""}, "x say\"hi\""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(plat::buildCommandLine(int(c.args.size()), c.args.data()), c.text);
        plat::setCommandLineArguments(int(c.args.size()), c.args.data());
        ASSERT_NE(plat::commandLine(), nullptr);
        EXPECT_STREQ(plat::commandLine(), c.text);
    }
}

TEST_F(PlatCommandLineTest, TextSetByHandComesBackUnchanged) {
    const char* text = "  @response.txt  /multidisplay \"quoted arg\"";
    plat::setCommandLine(text);
    ASSERT_NE(plat::commandLine(), nullptr);
    EXPECT_STREQ(plat::commandLine(), text);
    plat::setCommandLine(nullptr);
    EXPECT_EQ(plat::commandLine(), nullptr);
}

TEST_F(PlatCommandLineTest, DefaultsToTheProcessArguments) {
    plat::resetCommandLine();
    const char* text = plat::commandLine();
    ASSERT_NE(text, nullptr);
    // The first argument is this test program.
    EXPECT_NE(std::string(text).find("platform_tests"), std::string::npos) << text;
}

} // namespace
