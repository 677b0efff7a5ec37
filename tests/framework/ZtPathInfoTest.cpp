#include "framework/ZtPathInfo.h"

#include "framework/ZtFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets the framework current folder for one test and clears it afterwards.
class ZtPathInfoTest : public ::testing::Test {
protected:
    void TearDown() override { ZtFile::setCurrentDirectory(""); }
};

std::string normalized(const char* path) {
    char buffer[ZtPathInfo::FULL_PATH_SIZE];
    std::snprintf(buffer, sizeof(buffer), "%s", path);
    return ZtPathInfo::normalize(buffer);
}

} // namespace

TEST_F(ZtPathInfoTest, RelativePathBuildsOnTheCurrentFolder) {
    ZtFile::setCurrentDirectory("C:\\game");
    ZtPathInfo info;
    info.set("data/x.tex");
    EXPECT_STREQ(info.mFullPath, "C:\\game\\data\\x.tex");
    EXPECT_STREQ(info.mFolder, "C:\\game\\data");
    EXPECT_STREQ(info.mDrive, "C");
    EXPECT_STREQ(info.mFileName, "x.tex");
    EXPECT_STREQ(info.mBaseName, "x");
    EXPECT_STREQ(info.mExtension, "tex");

    // Absolute paths ignore the current folder.
    info.set("D:\\other\\..\\y");
    EXPECT_STREQ(info.mFullPath, "D:\\y");
    EXPECT_STREQ(info.mFolder, "D:");
    EXPECT_STREQ(info.mExtension, "");
    info.set("\\\\server\\share\\f");
    EXPECT_STREQ(info.mFullPath, "\\\\server\\share\\f");

    // A null path leaves the record as it was.
    EXPECT_EQ(&info.set(nullptr), &info);
    EXPECT_STREQ(info.mFullPath, "\\\\server\\share\\f");
}

TEST_F(ZtPathInfoTest, Normalize) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\a\\\\b", "C:\\a\\b"},
        {"C:\\a\\..\\b", "C:\\b"},
        {"a\\b\\..\\c", "a\\c"},
        {"b\\..\\c", "\\c"},
        {"a\\b\\c\\..\\..\\d", "a\\d"},
        {"C:/a/b", "C:\\a\\b"},
        {"a//b", "a\\\\b"},            // slashes are never merged
        {"a\\/b", "a\\\\b"},           // nor with a backslash
        {"a\\\\\\b", "a\\\\b"},        // a pair, then a single backslash
        {"\\\\\\x\\\\y", "\\\\\\x\\y"}, // leading backslashes are kept
        {"a/../b", "a\\..\\b"},        // ".." before a slash is not recognised
        {"..\\x", "\\x"},
        {"a.b\\.\\c", "a.b\\.\\c"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalized(c.in), c.out) << c.in;
    EXPECT_EQ(ZtPathInfo::normalize(nullptr), nullptr);
}

TEST_F(ZtPathInfoTest, TwoByteCharactersAreCopiedWhole) {
    // 0x95 0x5C and 0x83 0x5C end in the backslash code; 0x82 0x2F would end
    // in the slash code (not a valid second byte, but never converted).
    EXPECT_EQ(normalized("C:\\\x95\x5C\\\\x"), "C:\\\x95\x5C\\x");
    EXPECT_EQ(normalized("\x95\x5C\x5C\x83\x5C/x"), "\x95\x5C\\\x83\x5C\\x");
    EXPECT_EQ(normalized("A\x82\x2F" "b"), "A\x82\x2F" "b");
    // "..\\" removal does not stop inside a two-byte character.
    EXPECT_EQ(normalized("C:\\\x95\x5C" "d\\e\\..\\f"), "C:\\\x95\x5C" "d\\f");
    EXPECT_EQ(normalized("\x95\x5C" "d\\..\\f"), "\\f");

    ZtPathInfo info;
    info.set("C:\\dir\\\x95\x5C" "x.t");
    EXPECT_STREQ(info.mFolder, "C:\\dir");
    EXPECT_STREQ(info.mFileName, "\x95\x5C" "x.t");
    EXPECT_STREQ(info.mBaseName, "\x95\x5C" "x");
}

TEST_F(ZtPathInfoTest, Split) {
    struct Case {
        const char* path;
        const char* folder;
        const char* drive;
        const char* file;
        const char* base;
        const char* ext;
    };
    const Case cases[] = {
        {"C:\\game\\a.b.c", "C:\\game", "C", "a.b.c", "a", "b.c"},
        {"\\\\server\\share\\f", "\\\\server\\share", "\\\\", "f", "f", ""},
        {"\\\\server", "\\\\", "\\\\", "server", "server", ""},
        {"C:x.txt", "C:", "C", "x.txt", "x", "txt"},
        {"abc:\\d\\e", "abc:\\d", "ab", "e", "e", ""},
        {"\\top\\.rc", "\\top", "", ".rc", "", "rc"},
        {"name", "", "", "name", "name", ""},
        {"C:\\dir\\", "C:\\dir", "C", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ZtPathInfo info;
        info.split(c.path);
        EXPECT_STREQ(info.mFolder, c.folder);
        EXPECT_STREQ(info.mDrive, c.drive);
        EXPECT_STREQ(info.mFileName, c.file);
        EXPECT_STREQ(info.mBaseName, c.base);
        EXPECT_STREQ(info.mExtension, c.ext);
    }
}

TEST_F(ZtPathInfoTest, LongPathsNeverOverrunTheFields) {
    // A relative path that would not fit after the current folder empties the record.
    ZtFile::setCurrentDirectory(("C:\\" + std::string(200, 'f')).c_str());
    ZtPathInfo info;
    info.set("C:\\keep.me");
    info.set(std::string(60, 'r').c_str());
    EXPECT_STREQ(info.mFullPath, "");
    EXPECT_STREQ(info.mFolder, "");
    EXPECT_STREQ(info.mFileName, "");
    info.set(std::string(50, 'r').c_str()); // 203 + 1 + 50 fits
    EXPECT_EQ(std::string(info.mFullPath).size(), 254u);
    // An absolute path of 260 characters or more too.
    info.set(("C:\\" + std::string(300, 'a')).c_str());
    EXPECT_STREQ(info.mFullPath, "");

    // Fields are cut at 255 bytes, never inside a two-byte character: 254
    // single bytes, then a two-byte character that would end at byte 256.
    std::string folder = std::string(254, 'd') + "\x95\x5C" + "\\f";
    info.split(folder.c_str());
    EXPECT_EQ(std::string(info.mFolder), std::string(254, 'd'));
    EXPECT_STREQ(info.mFileName, "f");
    std::string ext = "x." + std::string(253, 'e') + "\x95\x5C";
    info.split(ext.c_str());
    EXPECT_EQ(std::string(info.mFileName), "x." + std::string(253, 'e'));
    EXPECT_EQ(std::string(info.mExtension), std::string(253, 'e'));
}
