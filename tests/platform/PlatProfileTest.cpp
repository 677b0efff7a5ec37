#include "platform/PlatProfile.h"
#include "platform/PlatText.h"
#include "tests/platform/PlatTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class PlatProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = makeTestFolder("PlatProfile_");
        mFile = mRoot / "config.ini";
        mPath = plat::utf8ToUtf16(mFile.string().c_str());
    }
    void TearDown() override {
        plat::setProfileFailures(0);
        fs::remove_all(mRoot);
    }

    void plant(const std::string& bytes) { std::ofstream(mFile, std::ios::binary) << bytes; }
    std::string contents() const {
        std::ifstream in(mFile, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string read(const char* section, const char* key, const char* fallback = "<default>") const {
        char buffer[256];
        uint32_t n = plat::readProfileString(section, key, fallback, buffer, sizeof(buffer), mPath.c_str());
        EXPECT_EQ(n, std::strlen(buffer));
        return buffer;
    }
    bool write(const char* section, const char* key, const char* value) {
        return plat::writeProfileString(section, key, value, mPath.c_str());
    }
    size_t entries() const { return size_t(std::distance(fs::directory_iterator(mRoot), fs::directory_iterator())); }

    fs::path mRoot;
    fs::path mFile;
    std::u16string mPath;
};

const char* const kSample =
    "; settings\r\n"
    "[DISPLAY]\r\n"
    "Resolution =  1920x1080  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Unbalanced=\"abc'\r\n"
    "Empty=\r\n"
    "   Padded Key   =\tv\t\r\n"
    "dup=first\r\n"
    "dup=second\r\n"
    ";Commented=1\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ Graphics ]\r\n"
    "Framerate=60\r\n"
    "[display]\r\n"
    "Resolution=second section\r\n"
    "Only=in second section\r\n";

TEST_F(PlatProfileTest, ReadsWithTheProfileRules) {
    plant(kSample);
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"DISPLAY", "Resolution", "1920x1080"},   // blanks around the value trimmed
        {"display", "RESOLUTION", "1920x1080"},   // any case; the first section wins
        {" Display ", " resolution ", "1920x1080"},
        {"DISPLAY", "Quoted", "  spaced  "},      // one pair of quotes stripped, inside kept
        {"DISPLAY", "Single", "x"},
        {"DISPLAY", "Unbalanced", "\"abc'"},
        {"DISPLAY", "Empty", ""},                 // present but empty: not the default
        {"DISPLAY", "Padded Key", "v"},
        {"DISPLAY", "dup", "first"},              // first key wins
        {"DISPLAY", "Commented", "<default>"},    // comment line
        {"DISPLAY", ";Commented", "<default>"},
        {"DISPLAY", "NoEquals", "<default>"},
        {"DISPLAY", "Only", "<default>"},         // later section of the same name is not read
        {"GRAPHICS", "Framerate", "60"},          // blanks inside the brackets trimmed
        {"GRAPHICS", "Resolution", "<default>"},  // keys belong to their own section
        {"JOYPAD", "ProductName", "<default>"},
        {"", "Resolution", "<default>"},
        {"DISPLAY", "", "<default>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(read(nullptr, "Resolution"), "<default>");
    EXPECT_EQ(read("DISPLAY", nullptr), "<default>");
    EXPECT_EQ(read("JOYPAD", "ProductName", nullptr), "");
}

TEST_F(PlatProfileTest, DoubleByteCharactersMatchExactly) {
    // 0x83 0x41 and 0x83 0x61 are two different characters whose trail bytes
    // are 'A' and 'a'; ASCII letters around them still fold.
    plant("[Pad\x83\x41]\nName=first\n[PAD\x83\x61]\nName=second\n");
    EXPECT_EQ(read("pad\x83\x61", "name"), "second");
    EXPECT_EQ(read("pad\x83\x41", "NAME"), "first");
}

TEST_F(PlatProfileTest, MissingFileReadsAsMissingKeys) {
    EXPECT_EQ(read("DISPLAY", "Resolution"), "<default>");
    char buffer[8];
    EXPECT_EQ(plat::readProfileString("A", "B", "dflt", buffer, sizeof(buffer), nullptr), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(plat::readProfileString("A", "B", "dflt", buffer, sizeof(buffer), u""), 4u);
}

TEST_F(PlatProfileTest, ValuesAreCutAtTheBufferSize) {
    plant("[A]\nKey=1920x1080\n");
    char buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(plat::readProfileString("A", "Key", "", buffer, 4, mPath.c_str()), 3u);
    EXPECT_STREQ(buffer, "192");
    EXPECT_EQ(buffer[4], '#');

    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(plat::readProfileString("A", "Missing", "longdefault", buffer, 4, mPath.c_str()), 3u);
    EXPECT_STREQ(buffer, "lon");
    EXPECT_EQ(buffer[4], '#');

    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(plat::readProfileString("A", "Key", "", buffer, 1, mPath.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');

    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(plat::readProfileString("A", "Key", "", buffer, 0, mPath.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
}

TEST_F(PlatProfileTest, WriteReplacesTheValueWhereItStands) {
    plant(kSample);
    ASSERT_TRUE(write("display", "resolution", "1280x720"));
    ASSERT_TRUE(write("DISPLAY", "Padded Key", "w"));
    ASSERT_TRUE(write("DISPLAY", "dup", "changed"));
    std::string expected = kSample;
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replace("Resolution =  1920x1080  \r\n", "Resolution =  1280x720\r\n");
    replace("   Padded Key   =\tv\t\r\n", "   Padded Key   =\tw\r\n");
    replace("dup=first\r\n", "dup=changed\r\n");
    EXPECT_EQ(contents(), expected);
    EXPECT_EQ(read("DISPLAY", "Resolution"), "1280x720");
    EXPECT_EQ(read("DISPLAY", "dup"), "changed");
}

TEST_F(PlatProfileTest, WriteAddsMissingKeysAndSections) {
    plant("[A]\r\nx=1\r\n; about B\r\n\r\n[B]\r\ny=2\r\n[Empty]\r\n");
    ASSERT_TRUE(write("a", "New", "3"));
    ASSERT_TRUE(write("Empty", "k", "v"));
    ASSERT_TRUE(write("JOYPAD", "ProductName", "Pad One"));
    EXPECT_EQ(contents(),
              "[A]\r\nx=1\r\nNew=3\r\n; about B\r\n\r\n[B]\r\ny=2\r\n[Empty]\r\nk=v\r\n"
              "[JOYPAD]\r\nProductName=Pad One\r\n");
    EXPECT_EQ(read("JOYPAD", "ProductName"), "Pad One");
}

TEST_F(PlatProfileTest, WriteKeepsTheFilesLineBreaks) {
    struct Case {
        const char* before;
        const char* section;
        const char* after;
    };
    const Case cases[] = {
        {"", "A", "[A]\r\nk=v\r\n"},                               // new file: CRLF
        {"[A]\nx=1\n", "A", "[A]\nx=1\nk=v\n"},                    // LF file stays LF
        {"[A]\nx=1", "A", "[A]\nx=1\nk=v\n"},                      // no break after the last line
        {"[A]\r\nx=1", "B", "[A]\r\nx=1\r\n[B]\r\nk=v\r\n"},
        {"[A]", "A", "[A]\r\nk=v\r\n"},
    };
    for (const Case& c : cases) {
        fs::remove(mFile);
        if (*c.before) plant(c.before);
        ASSERT_TRUE(write(c.section, "k", "v")) << c.before;
        EXPECT_EQ(contents(), c.after) << c.before;
    }
}

TEST_F(PlatProfileTest, RejectedWritesLeaveTheFileAlone) {
    plant(kSample);
    EXPECT_FALSE(write("DISPLAY", "Resolution", "1x1\r\n[Evil]\r\nk=v"));
    EXPECT_FALSE(write("DISPLAY", "Res\nolution", "1"));
    EXPECT_FALSE(write("DIS\rPLAY", "Resolution", "1"));
    EXPECT_FALSE(write("", "Resolution", "1"));
    EXPECT_FALSE(write("DISPLAY", "  ", "1"));
    EXPECT_FALSE(write(nullptr, "Resolution", "1"));
    EXPECT_FALSE(write("DISPLAY", nullptr, "1"));
    EXPECT_FALSE(write("DISPLAY", "Resolution", nullptr));
    EXPECT_EQ(contents(), kSample);
    EXPECT_FALSE(plat::writeProfileString("A", "k", "v", u""));
    EXPECT_FALSE(plat::writeProfileString("A", "k", "v", nullptr));
}

TEST_F(PlatProfileTest, WriteIsAtomic) {
    plant(kSample);
    plat::setProfileFailures(plat::FAIL_PROFILE_RENAME);
    EXPECT_FALSE(write("DISPLAY", "Resolution", "1280x720"));
    EXPECT_EQ(contents(), kSample);
    EXPECT_EQ(entries(), 1u) << "the temporary file is removed";

    plat::setProfileFailures(0);
    EXPECT_TRUE(write("DISPLAY", "Resolution", "1280x720"));
    EXPECT_EQ(read("DISPLAY", "Resolution"), "1280x720");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(PlatProfileTest, WriteFailsWhereTheFileCannotBeRead) {
    // A folder in the file's place is not read as an empty file (which would
    // be replaced), and a missing folder is not created.
    fs::create_directories(mFile);
    EXPECT_FALSE(write("A", "k", "v"));
    EXPECT_TRUE(fs::is_directory(mFile));

    std::u16string missing = plat::utf8ToUtf16((mRoot / "missing" / "config.ini").string().c_str());
    EXPECT_FALSE(plat::writeProfileString("A", "k", "v", missing.c_str()));
    EXPECT_FALSE(fs::exists(mRoot / "missing"));
}

TEST_F(PlatProfileTest, WriteKeepsTheFilesPermissions) {
    plant("[A]\nk=1\n");
    fs::permissions(mFile, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(write("A", "k", "2"));
    EXPECT_EQ(fs::status(mFile).permissions() & fs::perms::mask, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(PlatProfileTest, EnginePathsWithBackslashesReachTheHostFile) {
    std::u16string enginePath = plat::utf8ToUtf16(mRoot.string().c_str()) + u"\\config.ini";
    ASSERT_TRUE(plat::writeProfileString("GRAPHICS", "Framerate", "VARIABLE", enginePath.c_str()));
    EXPECT_EQ(contents(), "[GRAPHICS]\r\nFramerate=VARIABLE\r\n");
    char buffer[16];
    EXPECT_EQ(plat::readProfileString("graphics", "framerate", "", buffer, sizeof(buffer), enginePath.c_str()), 8u);
    EXPECT_STREQ(buffer, "VARIABLE");
}

} // namespace
