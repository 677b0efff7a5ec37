#include "platform/PlatFolders.h"
#include "platform/PlatText.h"
#include "tests/platform/PlatTestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test, removed afterwards; the folder hooks and the
// environment variables the layer reads are restored.
class PlatFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = makeTestFolder("PlatFolders_");
        mSavedHome = saved("HOME");
        mSavedDocuments = saved("XDG_DOCUMENTS_DIR");
    }
    void TearDown() override {
        plat::setFolderFailures(0);
        plat::setDocumentsFolderForTest(nullptr, nullptr);
        restore("HOME", mSavedHome);
        restore("XDG_DOCUMENTS_DIR", mSavedDocuments);
        fs::remove_all(mRoot);
    }

    static std::optional<std::string> saved(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    static void restore(const char* name, const std::optional<std::string>& value) {
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }

    std::u16string path16(const fs::path& p) const { return plat::utf8ToUtf16(p.string().c_str()); }

    // Documents folder as UTF-8, or nullopt when the query fails.
    static std::optional<std::string> documents(plat::DocumentsPath which, bool create) {
        char16_t buffer[plat::kMaxPath];
        if (!plat::documentsFolder(buffer, plat::kMaxPath, which, create)) {
            EXPECT_EQ(buffer[0], u'\0') << "a failed query leaves an empty text";
            return std::nullopt;
        }
        return plat::utf16ToUtf8(buffer);
    }

    fs::path mRoot;
    std::optional<std::string> mSavedHome;
    std::optional<std::string> mSavedDocuments;
};

TEST(PlatTextTest, ConvertsBetweenUtf8AndUtf16) {
    // "Save" in Japanese, a character outside the basic plane, and ASCII.
    const char* utf8 = "\xE3\x82\xBB\xE3\x83\xBC\xE3\x83\x96 \xF0\x9F\x8E\xAE x";
    std::u16string utf16 = plat::utf8ToUtf16(utf8);
    EXPECT_EQ(utf16, (std::u16string{0x30BB, 0x30FC, 0x30D6, u' ', 0xD83C, 0xDFAE, u' ', u'x'}));
    EXPECT_EQ(plat::utf16ToUtf8(utf16.c_str()), utf8);
    EXPECT_EQ(plat::textLength16(utf16.c_str()), 8u);
    EXPECT_EQ(plat::textLength16(nullptr), 0u);
}

TEST(PlatTextTest, MalformedInputBecomesReplacementCharacters) {
    struct Case {
        const char* utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"a\xFF" "b", {u'a', 0xFFFD, u'b'}},            // byte that never starts a sequence
        {"a\xE3\x82" "b", {u'a', 0xFFFD, u'b'}},        // sequence cut short
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                  // overlong form of '/'
        {"\xED\xA0\x80", {0xFFFD}},                      // encoded surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(plat::utf8ToUtf16(c.utf8), c.utf16) << c.utf8;

    const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(plat::utf16ToUtf8(loneHigh), "a\xEF\xBF\xBD" "b");
    const char16_t loneLow[] = {0xDC00, 0};
    EXPECT_EQ(plat::utf16ToUtf8(loneLow), "\xEF\xBF\xBD");
}

TEST(PlatTextTest, CopyNeverWritesPastTheCapacity) {
    char16_t buffer[6];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(plat::copyText16(buffer, 5, u"abcd"));
    EXPECT_EQ(std::u16string(buffer), u"abcd");
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_FALSE(plat::copyText16(buffer, 5, u"abcde"));
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], u'#');
    EXPECT_EQ(buffer[5], u'#');
    EXPECT_FALSE(plat::copyText16(buffer, 0, u""));
}

TEST(PlatPathTest, HostPathTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(plat::hostPath(u"data\\save\\config.ini"), "data/save/config.ini");
    EXPECT_EQ(plat::hostPath(u"/home/u/Documents\\VELTRO\\x"), "/home/u/Documents/VELTRO/x");
    EXPECT_EQ(plat::hostPath(u"\u30BB\\a"), "\xE3\x82\xBB/a");
    EXPECT_EQ(plat::hostPath(nullptr), "");
}

TEST_F(PlatFoldersTest, DocumentsFolderFollowsTheEnvironment) {
    fs::path home = mRoot / "home";
    fs::path redirected = mRoot / "docs";
    fs::create_directories(home / "Documents");
    fs::create_directories(redirected);
    ::setenv("HOME", (home.string() + "/").c_str(), 1);

    ::unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), (home / "Documents").string());

    ::setenv("XDG_DOCUMENTS_DIR", redirected.c_str(), 1);
    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), redirected.string());
    // The default place ignores the redirection.
    EXPECT_EQ(documents(plat::DocumentsPath::Default, false), (home / "Documents").string());

    // Only an absolute redirection counts.
    ::setenv("XDG_DOCUMENTS_DIR", "relative/docs", 1);
    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), (home / "Documents").string());

    ::unsetenv("HOME");
    ::unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), std::nullopt);
}

TEST_F(PlatFoldersTest, DocumentsFolderIsCreatedOnlyWhenAsked) {
    fs::path current = mRoot / "a" / "b" / "Documents";
    fs::path fallback = mRoot / "Default";
    plat::setDocumentsFolderForTest(current.c_str(), fallback.c_str());

    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), std::nullopt);
    EXPECT_FALSE(fs::exists(current));
    EXPECT_EQ(documents(plat::DocumentsPath::Current, true), current.string());
    EXPECT_TRUE(fs::is_directory(current));
    EXPECT_EQ(documents(plat::DocumentsPath::Current, false), current.string());

    EXPECT_EQ(documents(plat::DocumentsPath::Default, true), fallback.string());
    EXPECT_TRUE(fs::is_directory(fallback));

    // A file in the way is not a folder.
    fs::path file = mRoot / "file";
    std::ofstream(file) << "x";
    plat::setDocumentsFolderForTest(file.c_str(), nullptr);
    EXPECT_EQ(documents(plat::DocumentsPath::Current, true), std::nullopt);
    EXPECT_EQ(documents(plat::DocumentsPath::Default, true), std::nullopt);
}

TEST_F(PlatFoldersTest, DocumentsFolderFailuresAndSmallBuffers) {
    fs::path current = mRoot / "Current";
    fs::path fallback = mRoot / "Default";
    plat::setDocumentsFolderForTest(current.c_str(), fallback.c_str());

    plat::setFolderFailures(plat::FAIL_DOCUMENTS_CURRENT);
    EXPECT_EQ(documents(plat::DocumentsPath::Current, true), std::nullopt);
    EXPECT_FALSE(fs::exists(current));
    EXPECT_EQ(documents(plat::DocumentsPath::Default, true), fallback.string());
    plat::setFolderFailures(plat::FAIL_DOCUMENTS_DEFAULT);
    EXPECT_EQ(documents(plat::DocumentsPath::Default, true), std::nullopt);
    EXPECT_EQ(documents(plat::DocumentsPath::Current, true), current.string());
    plat::setFolderFailures(0);

    // A buffer one unit short fails without writing past its end.
    std::u16string expected = path16(current);
    std::u16string buffer(expected.size() + 2, u'#');
    EXPECT_FALSE(plat::documentsFolder(buffer.data(), uint32_t(expected.size()), plat::DocumentsPath::Current, false));
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[expected.size()], u'#');
    EXPECT_TRUE(plat::documentsFolder(buffer.data(), uint32_t(expected.size() + 1), plat::DocumentsPath::Current, false));
    EXPECT_EQ(std::u16string(buffer.c_str()), expected);
    EXPECT_EQ(buffer[expected.size() + 1], u'#');
}

TEST_F(PlatFoldersTest, CurrentDirectoryReportsTheSizeItNeeds) {
    char* cwd = ::getcwd(nullptr, 0);
    ASSERT_NE(cwd, nullptr);
    std::u16string expected = plat::utf8ToUtf16(cwd);
    std::free(cwd);

    std::u16string buffer(expected.size() + 2, u'#');
    EXPECT_EQ(plat::currentDirectory(buffer.data(), uint32_t(buffer.size())), expected.size());
    EXPECT_EQ(std::u16string(buffer.c_str()), expected);

    // Too small: the size with the terminator, nothing written.
    std::fill(buffer.begin(), buffer.end(), u'#');
    EXPECT_EQ(plat::currentDirectory(buffer.data(), uint32_t(expected.size())), expected.size() + 1);
    EXPECT_EQ(buffer[0], u'#');
    EXPECT_EQ(plat::currentDirectory(nullptr, 0), expected.size() + 1);

    plat::setFolderFailures(plat::FAIL_CURRENT_DIRECTORY);
    EXPECT_EQ(plat::currentDirectory(buffer.data(), uint32_t(buffer.size())), 0u);
}

TEST_F(PlatFoldersTest, CreateFolderTellsAlreadyExistsFromFailure) {
    std::u16string folder = path16(mRoot) + u"\\VELTRO";
    EXPECT_EQ(plat::createFolder(folder.c_str()), plat::CreateFolderResult::Created);
    EXPECT_TRUE(fs::is_directory(mRoot / "VELTRO"));
    EXPECT_TRUE(plat::isFolder(folder.c_str()));
    EXPECT_EQ(plat::createFolder(folder.c_str()), plat::CreateFolderResult::AlreadyExists);

    // A file of that name also "exists", but is no folder.
    std::ofstream(mRoot / "file") << "x";
    std::u16string file = path16(mRoot / "file");
    EXPECT_EQ(plat::createFolder(file.c_str()), plat::CreateFolderResult::AlreadyExists);
    EXPECT_FALSE(plat::isFolder(file.c_str()));

    // A missing parent is another failure.
    std::u16string deep = path16(mRoot) + u"\\missing\\child";
    EXPECT_EQ(plat::createFolder(deep.c_str()), plat::CreateFolderResult::Failed);
    EXPECT_EQ(plat::createFolder(u""), plat::CreateFolderResult::Failed);
    EXPECT_EQ(plat::createFolder(nullptr), plat::CreateFolderResult::Failed);

    plat::setFolderFailures(plat::FAIL_CREATE_FOLDER);
    std::u16string other = path16(mRoot / "other");
    EXPECT_EQ(plat::createFolder(other.c_str()), plat::CreateFolderResult::Failed);
    EXPECT_FALSE(fs::exists(mRoot / "other"));
}

} // namespace
