#include "platform/PlatFile.h"
#include "tests/platform/PlatTestFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A fresh folder per test; the drive root points at it, so engine paths
// like "C:\\data\\x.bin" land inside it.
class PlatFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRoot = makeTestFolder("PlatFileTest_");
        plat::setDriveRoot(mRoot.c_str());
    }
    void TearDown() override {
        plat::setDriveRoot(nullptr);
        plat::failNextOpen(0);
        plat::failNextRead(0);
        plat::failNextWrite(0);
        plat::setSectorSize(0);
        std::error_code ec;
        for (auto& entry : fs::recursive_directory_iterator(mRoot, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(mRoot, ec);
    }

    // Writes a host file below the root.
    void make(const std::string& relative, const std::string& contents) {
        fs::path p = mRoot / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    std::string contents(const std::string& relative) {
        std::ifstream in(mRoot / relative, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::string host(const char* engine) {
        char out[4096];
        return plat::mapPath(engine, out, sizeof(out)) ? std::string(out) : std::string("<unmapped>");
    }

    fs::path mRoot;
};

plat::FileHandle openRead(const char* path, uint32_t flags = plat::FILE_FLAG_NORMAL) {
    return plat::openFile(path, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING, flags);
}

} // namespace

TEST_F(PlatFileTest, EnginePathsMapToHostPathsWithoutRegardToCase) {
    make("nativePC/arc/DX9/file.arc", "x");
    const std::string expected = (mRoot / "nativePC/arc/DX9/file.arc").string();
    EXPECT_EQ(host("C:\\NATIVEPC\\Arc\\dx9\\FILE.ARC"), expected);
    EXPECT_EQ(host("c:/nativepc/ARC/DX9\\file.arc"), expected);
    EXPECT_EQ(host("\\nativePC\\arc\\DX9\\file.arc"), expected);
    // A network path: server and share are folders below the root.
    make("srv/share/f.bin", "y");
    EXPECT_EQ(host("\\\\SRV\\Share\\F.BIN"), (mRoot / "srv/share/f.bin").string());
    // Components that do not exist keep the case they were given.
    EXPECT_EQ(host("C:\\NativePC\\New\\Name.txt"), (mRoot / "nativePC/New/Name.txt").string());
    // An exact match wins over a match without regard to case.
    make("Dup/a", "1");
    make("dup/a", "2");
    EXPECT_EQ(host("C:\\dup\\a"), (mRoot / "dup/a").string());
    EXPECT_EQ(host("C:\\DUP\\a"), (mRoot / "Dup/a").string()); // first by bytes

    // Relative paths start at the process current folder.
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(::chdir(mRoot.c_str()), 0);
    EXPECT_EQ(host("NATIVEPC\\Arc"), "nativePC/arc");
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(PlatFileTest, SecondByteOfATwoByteCharacterIsNotASeparator) {
    // 0x95 0x5C is one character whose second byte is the backslash code.
    const std::string name = "\x95\x5C";
    make(name + "dir/A.txt", "z");
    const std::string engine = "C:\\" + name + "DIR\\a.TXT";
    EXPECT_EQ(host(engine.c_str()), (mRoot / (name + "dir") / "A.txt").string());
    // Letters inside a two-byte character are not folded: 0x82 0x61 differs from 0x82 0x41.
    make("\x82\x61", "lower");
    EXPECT_EQ(host("C:\\\x82\x41"), (mRoot / "\x82\x41").string());
}

TEST_F(PlatFileTest, BadPathsFailWithTheirCodes) {
    std::string tooLong = "C:\\" + std::string(plat::kMaxPath, 'a');
    EXPECT_EQ(openRead(tooLong.c_str()), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_FILENAME_TOO_LONG));
    EXPECT_EQ(openRead(""), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(openRead(nullptr), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(openRead("C:\\missing.bin"), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));
    EXPECT_EQ(openRead("C:\\no\\such\\folder.bin"), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
    fs::create_directories(mRoot / "folder");
    EXPECT_EQ(openRead("C:\\folder"), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    EXPECT_EQ(plat::openFile("C:\\x", plat::FILE_ACCESS_READ, 0, 9, 0), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_PARAMETER));
}

TEST_F(PlatFileTest, CreationRules) {
    struct Case {
        uint32_t creation;
        bool exists;
        bool opens;
        uint32_t error;
        const char* after; // contents afterwards
    };
    const Case cases[] = {
        {plat::FILE_CREATE_NEW, false, true, 0, ""},
        {plat::FILE_CREATE_NEW, true, false, plat::FILE_ERROR_FILE_EXISTS, "old"},
        {plat::FILE_CREATE_ALWAYS, false, true, 0, ""},
        {plat::FILE_CREATE_ALWAYS, true, true, plat::FILE_ERROR_ALREADY_EXISTS, ""},
        {plat::FILE_OPEN_EXISTING, false, false, plat::FILE_ERROR_NOT_FOUND, nullptr},
        {plat::FILE_OPEN_EXISTING, true, true, 0, "old"},
        {plat::FILE_OPEN_ALWAYS, false, true, 0, ""},
        {plat::FILE_OPEN_ALWAYS, true, true, plat::FILE_ERROR_ALREADY_EXISTS, "old"},
        {plat::FILE_TRUNCATE_EXISTING, false, false, plat::FILE_ERROR_NOT_FOUND, nullptr},
        {plat::FILE_TRUNCATE_EXISTING, true, true, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "creation " << c.creation << " exists " << c.exists);
        fs::remove(mRoot / "f.bin");
        fs::remove(mRoot / "F.BIN");
        if (c.exists) make("f.bin", "old");
        plat::FileHandle f =
            plat::openFile("C:\\F.BIN", plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, 0, c.creation, 0);
        EXPECT_EQ(f != nullptr, c.opens);
        EXPECT_EQ(plat::getLastError(), c.error);
        if (f) {
            EXPECT_TRUE(plat::closeFile(f));
        }
        // An existing file keeps its name; a new one takes the name as given.
        const char* name = c.exists ? "f.bin" : "F.BIN";
        EXPECT_EQ(fs::exists(mRoot / name), c.after != nullptr);
        if (c.after) {
            EXPECT_EQ(contents(name), c.after);
        }
    }
}

TEST_F(PlatFileTest, ReadWriteSeekSizeAndEndOfFile) {
    plat::FileHandle f = plat::openFile("C:\\rw.bin", plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, 0,
                                        plat::FILE_CREATE_ALWAYS, plat::FILE_FLAG_NORMAL);
    ASSERT_NE(f, nullptr);
    uint32_t n = 0;
    ASSERT_TRUE(plat::writeFile(f, "0123456789", 10, &n));
    EXPECT_EQ(n, 10u);
    uint64_t size = 0;
    ASSERT_TRUE(plat::getFileSize(f, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(plat::setFilePointer(f, -4, plat::FILE_END), 6);
    char buffer[16] = {};
    ASSERT_TRUE(plat::readFile(f, buffer, 16, &n));
    EXPECT_EQ(n, 4u); // short at the end
    EXPECT_STREQ(buffer, "6789");
    EXPECT_TRUE(plat::readFile(f, buffer, 16, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(plat::setFilePointer(f, 2, plat::FILE_BEGIN), 2);
    EXPECT_EQ(plat::setFilePointer(f, 3, plat::FILE_CURRENT), 5);
    EXPECT_EQ(plat::setFilePointer(f, -6, plat::FILE_CURRENT), -1);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NEGATIVE_SEEK));
    EXPECT_EQ(plat::setFilePointer(f, 0, plat::FILE_CURRENT), 5); // unchanged
    EXPECT_EQ(plat::setFilePointer(f, 0, 7), -1);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_PARAMETER));
    ASSERT_TRUE(plat::setEndOfFile(f));
    ASSERT_TRUE(plat::getFileSize(f, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(plat::setFilePointer(f, 8, plat::FILE_BEGIN), 8); // past the end, then extend
    ASSERT_TRUE(plat::setEndOfFile(f));
    ASSERT_TRUE(plat::getFileSize(f, &size));
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(plat::closeFile(f));
    EXPECT_EQ(contents("rw.bin"), std::string("01234\0\0\0", 8));

    // Closed handles and missing access.
    EXPECT_FALSE(plat::readFile(f, buffer, 1, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_HANDLE));
    EXPECT_FALSE(plat::closeFile(f));
    EXPECT_FALSE(plat::closeFile(nullptr));
    plat::FileHandle r = openRead("C:\\rw.bin");
    ASSERT_NE(r, nullptr);
    EXPECT_FALSE(plat::writeFile(r, "x", 1, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    EXPECT_FALSE(plat::setEndOfFile(r));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    plat::closeFile(r);
    plat::FileHandle w = plat::openFile("C:\\rw.bin", plat::FILE_ACCESS_WRITE, 0, plat::FILE_OPEN_EXISTING, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(plat::readFile(w, buffer, 1, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    plat::closeFile(w);
}

TEST_F(PlatFileTest, SharingBetweenHandles) {
    make("s.bin", "abc");
    plat::FileHandle a = openRead("C:\\s.bin");
    plat::FileHandle b = openRead("C:\\S.BIN");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr); // both share reading
    // A writer is refused while readers that do not share writing hold the file.
    EXPECT_EQ(plat::openFile("C:\\s.bin", plat::FILE_ACCESS_WRITE, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE,
                             plat::FILE_OPEN_EXISTING, 0),
              nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_SHARING_VIOLATION));
    // An open file cannot be deleted or moved.
    EXPECT_FALSE(plat::deleteFile("C:\\s.bin"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_SHARING_VIOLATION));
    EXPECT_FALSE(plat::moveFile("C:\\s.bin", "C:\\t.bin"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_SHARING_VIOLATION));
    plat::closeFile(a);
    plat::closeFile(b);

    // A writer that shares nothing keeps readers out until it closes.
    plat::FileHandle w = plat::openFile("C:\\s.bin", plat::FILE_ACCESS_WRITE, 0, plat::FILE_OPEN_EXISTING, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(openRead("C:\\s.bin"), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_SHARING_VIOLATION));
    plat::closeFile(w);
    plat::FileHandle again = openRead("C:\\s.bin");
    EXPECT_NE(again, nullptr);
    plat::closeFile(again);
    EXPECT_EQ(contents("s.bin"), "abc"); // a refused open changes nothing
}

TEST_F(PlatFileTest, AttributesAndTheReadOnlyRule) {
    make("a.bin", "data");
    fs::create_directories(mRoot / "dir");
    EXPECT_EQ(plat::getFileAttributes("C:\\a.bin"), uint32_t(plat::FILE_ATTR_ARCHIVE));
    EXPECT_EQ(plat::getFileAttributes("C:\\DIR"), uint32_t(plat::FILE_ATTR_DIRECTORY));
    EXPECT_EQ(plat::getFileAttributes("C:\\none"), plat::kInvalidAttributes);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));

    ASSERT_TRUE(plat::setFileAttributes("C:\\a.bin", plat::FILE_ATTR_HIDDEN | plat::FILE_ATTR_SYSTEM));
    EXPECT_EQ(plat::getFileAttributes("C:\\a.bin"), uint32_t(plat::FILE_ATTR_HIDDEN | plat::FILE_ATTR_SYSTEM));
    ASSERT_TRUE(plat::setFileAttributes("C:\\a.bin", plat::FILE_ATTR_NORMAL));
    EXPECT_EQ(plat::getFileAttributes("C:\\a.bin"), uint32_t(plat::FILE_ATTR_NORMAL));

    // Read-only holds for every user: no writing, emptying or deleting.
    ASSERT_TRUE(plat::setFileAttributes("C:\\a.bin", plat::FILE_ATTR_READONLY | plat::FILE_ATTR_ARCHIVE));
    EXPECT_EQ(plat::getFileAttributes("C:\\a.bin"), uint32_t(plat::FILE_ATTR_READONLY | plat::FILE_ATTR_ARCHIVE));
    for (uint32_t creation : {plat::FILE_CREATE_ALWAYS, plat::FILE_OPEN_EXISTING, plat::FILE_TRUNCATE_EXISTING}) {
        EXPECT_EQ(plat::openFile("C:\\a.bin", plat::FILE_ACCESS_WRITE, 0, creation, 0), nullptr);
        EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    }
    EXPECT_FALSE(plat::deleteFile("C:\\a.bin"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    plat::FileHandle r = openRead("C:\\a.bin");
    EXPECT_NE(r, nullptr);
    plat::closeFile(r);
    EXPECT_EQ(contents("a.bin"), "data");
    ASSERT_TRUE(plat::setFileAttributes("C:\\a.bin", plat::FILE_ATTR_ARCHIVE));
    EXPECT_TRUE(plat::deleteFile("C:\\a.bin"));
    EXPECT_FALSE(fs::exists(mRoot / "a.bin"));
}

TEST_F(PlatFileTest, FileTimesAndCalendarFields) {
    struct Case {
        uint64_t ticks;
        plat::SystemTime expected;
    };
    const Case cases[] = {
        {0, {1601, 1, 1, 1, 0, 0, 0, 0}},                                // a Monday
        {116444736000000000ull, {1970, 1, 4, 1, 0, 0, 0, 0}},            // a Thursday
        {125911584000000000ull + 1234567, {2000, 1, 6, 1, 0, 0, 0, 123}}, // Saturday, 123.4567 ms
        {126071424000000000ull + 864000000000ull - 10000, {2000, 7, 2, 4, 23, 59, 59, 999}}, // a Tuesday
        {130645440000000000ull, {2015, 1, 4, 1, 0, 0, 0, 0}}, // 2015-01-01, a Thursday
        {125962560000000000ull, {2000, 2, 2, 29, 0, 0, 0, 0}}, // leap day, a Tuesday
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        plat::SystemTime t;
        ASSERT_TRUE(plat::fileTimeToSystemTime(plat::FileTime{c.ticks}, &t));
        EXPECT_EQ(t.year, c.expected.year);
        EXPECT_EQ(t.month, c.expected.month);
        EXPECT_EQ(t.dayOfWeek, c.expected.dayOfWeek);
        EXPECT_EQ(t.day, c.expected.day);
        EXPECT_EQ(t.hour, c.expected.hour);
        EXPECT_EQ(t.minute, c.expected.minute);
        EXPECT_EQ(t.second, c.expected.second);
        EXPECT_EQ(t.milliseconds, c.expected.milliseconds);
    }
    plat::SystemTime t;
    EXPECT_FALSE(plat::fileTimeToSystemTime(plat::FileTime{0x8000000000000000ull}, &t));

    // Times set on a file come back through a listing.
    make("t.bin", "x");
    const plat::FileTime creation{125911584000000000ull};
    const plat::FileTime access{125911584000000000ull + 10000000ull};
    const plat::FileTime write{125911584000000000ull + 20000000ull};
    ASSERT_TRUE(plat::setFileTimes("C:\\t.bin", &creation, &access, &write));
    plat::FindData data;
    plat::FindHandle find = plat::findFirstFile("C:\\t.bin", &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.creation.ticks, creation.ticks);
    EXPECT_EQ(data.lastAccess.ticks, access.ticks);
    EXPECT_EQ(data.lastWrite.ticks, write.ticks);
    plat::findClose(find);
}

TEST_F(PlatFileTest, OverlappedReadsCompleteAtTheAlertableWait) {
    std::string data(5000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    make("big.bin", data);
    plat::FileHandle f = openRead("C:\\big.bin", plat::FILE_FLAG_NORMAL | plat::FILE_FLAG_OVERLAPPED);
    ASSERT_NE(f, nullptr);
    plat::takeAsyncReads(nullptr, 0);

    struct Seen {
        int calls = 0;
        uint32_t error = 99;
        uint32_t bytes = 0;
    };
    static Seen seen;
    seen = Seen();
    auto done = [](uint32_t error, uint32_t bytes, plat::Overlapped* ov) {
        ++seen.calls;
        seen.error = error;
        seen.bytes = bytes;
        ov->event = 0;
    };

    std::vector<char> buffer(2048, '\x55');
    plat::Overlapped ov;
    ov.offset = 4096;
    ov.event = 1;
    ASSERT_TRUE(plat::readFileEx(f, buffer.data(), 2048, &ov, done));
    EXPECT_EQ(ov.status, uint32_t(plat::FILE_ERROR_IO_PENDING));
    EXPECT_EQ(buffer[0], '\x55'); // nothing delivered yet
    EXPECT_EQ(plat::sleepEx(0, false), 0u); // not alertable: nothing completes
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(plat::sleepEx(plat::kInfiniteWait, true), plat::kWaitIoCompletion);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.error, 0u);
    EXPECT_EQ(seen.bytes, 904u); // short at the end
    EXPECT_EQ(ov.status, 0u);
    EXPECT_EQ(ov.bytes, 904u);
    EXPECT_EQ(ov.event, 0u);
    EXPECT_EQ(std::string(buffer.data(), 904), data.substr(4096));
    EXPECT_EQ(plat::sleepEx(plat::kInfiniteWait, true), 0u); // nothing left: returns at once

    plat::AsyncReadRecord log[4];
    ASSERT_EQ(plat::takeAsyncReads(log, 4), 1u);
    EXPECT_EQ(log[0].offset, 4096u);
    EXPECT_EQ(log[0].size, 2048u);
    EXPECT_EQ(log[0].buffer, buffer.data());

    // At the end of the file: error 38 and no bytes.
    ov.offset = 5000;
    ASSERT_TRUE(plat::readFileEx(f, buffer.data(), 16, &ov, done));
    plat::sleepEx(plat::kInfiniteWait, true);
    EXPECT_EQ(seen.error, uint32_t(plat::FILE_ERROR_HANDLE_EOF));
    EXPECT_EQ(seen.bytes, 0u);

    // A read injected to fail reports its code at completion.
    plat::failNextRead(23);
    ov.offset = 0;
    ASSERT_TRUE(plat::readFileEx(f, buffer.data(), 16, &ov, done));
    plat::sleepEx(plat::kInfiniteWait, true);
    EXPECT_EQ(seen.error, 23u);
    EXPECT_EQ(ov.status, 23u);

    // Plain reads are refused on an overlapped handle.
    uint32_t n;
    EXPECT_FALSE(plat::readFile(f, buffer.data(), 1, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_PARAMETER));

    // Closing the handle aborts a read still queued.
    ASSERT_TRUE(plat::readFileEx(f, buffer.data(), 16, &ov, done));
    plat::closeFile(f);
    plat::sleepEx(plat::kInfiniteWait, true);
    EXPECT_EQ(seen.error, uint32_t(plat::FILE_ERROR_OPERATION_ABORTED));
    EXPECT_EQ(seen.calls, 4);

    // Without the overlapped flag no read starts.
    plat::FileHandle plain = openRead("C:\\big.bin");
    EXPECT_FALSE(plat::readFileEx(plain, buffer.data(), 16, &ov, done));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_PARAMETER));
    plat::closeFile(plain);
    EXPECT_FALSE(plat::readFileEx(plain, buffer.data(), 16, &ov, done));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_HANDLE));
}

TEST_F(PlatFileTest, FailureHooksFailOnlyTheNextCall) {
    make("h.bin", "hook");
    plat::failNextOpen(plat::FILE_ERROR_SHARING_VIOLATION);
    EXPECT_EQ(openRead("C:\\h.bin"), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_SHARING_VIOLATION));
    plat::FileHandle f = plat::openFile("C:\\h.bin", plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, 0,
                                        plat::FILE_OPEN_EXISTING, 0);
    ASSERT_NE(f, nullptr);
    char buffer[8];
    uint32_t n = 0;
    plat::failNextRead(plat::FILE_ERROR_GEN_FAILURE);
    EXPECT_FALSE(plat::readFile(f, buffer, 4, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_GEN_FAILURE));
    EXPECT_TRUE(plat::readFile(f, buffer, 4, &n));
    EXPECT_EQ(n, 4u);
    plat::failNextWrite(plat::FILE_ERROR_DISK_FULL);
    EXPECT_FALSE(plat::writeFile(f, "x", 1, &n));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_DISK_FULL));
    EXPECT_TRUE(plat::writeFile(f, "x", 1, &n));
    plat::closeFile(f);
    EXPECT_EQ(contents("h.bin"), "hookx");
}

TEST_F(PlatFileTest, SectorSizeQuery) {
    fs::create_directories(mRoot / "Data");
    uint32_t bytes = 0;
    ASSERT_TRUE(plat::getSectorSize("C:\\data", &bytes));
    EXPECT_EQ(bytes, plat::kDefaultSectorSize);
    plat::setSectorSize(4096);
    ASSERT_TRUE(plat::getSectorSize("C:\\data", &bytes));
    EXPECT_EQ(bytes, 4096u);
    EXPECT_FALSE(plat::getSectorSize("C:\\missing", &bytes));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
}

TEST_F(PlatFileTest, FoldersDeleteMoveAndCopy) {
    EXPECT_TRUE(plat::createDirectory("C:\\New"));
    EXPECT_TRUE(fs::is_directory(mRoot / "New"));
    EXPECT_FALSE(plat::createDirectory("C:\\NEW"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ALREADY_EXISTS));
    EXPECT_FALSE(plat::createDirectory("C:\\a\\b"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(plat::deleteFile("C:\\new"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ACCESS_DENIED));
    EXPECT_FALSE(plat::deleteFile("C:\\gone.bin"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));

    make("one.bin", "first");
    make("two.bin", "second");
    EXPECT_FALSE(plat::moveFile("C:\\one.bin", "C:\\TWO.bin"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(plat::moveFile("C:\\one.bin", "C:\\new\\moved.bin"));
    EXPECT_EQ(contents("New/moved.bin"), "first");
    EXPECT_FALSE(fs::exists(mRoot / "one.bin"));
    EXPECT_TRUE(plat::moveFile("C:\\new\\moved.bin", "C:\\new\\MOVED.BIN")); // a change of case only
    EXPECT_TRUE(fs::exists(mRoot / "New/MOVED.BIN"));
    EXPECT_FALSE(fs::exists(mRoot / "New/moved.bin"));
    EXPECT_FALSE(plat::moveFile("C:\\nothing", "C:\\x"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));

    // Copy replaces the target unless asked not to, and carries attributes.
    ASSERT_TRUE(plat::setFileAttributes("C:\\two.bin", plat::FILE_ATTR_HIDDEN));
    EXPECT_TRUE(plat::copyFile("C:\\two.bin", "C:\\new\\moved.bin", false));
    EXPECT_EQ(contents("New/MOVED.BIN"), "second");
    EXPECT_EQ(plat::getFileAttributes("C:\\new\\moved.bin"), uint32_t(plat::FILE_ATTR_HIDDEN));
    EXPECT_FALSE(plat::copyFile("C:\\two.bin", "C:\\new\\moved.bin", true));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_FILE_EXISTS));
    EXPECT_FALSE(plat::copyFile("C:\\absent", "C:\\x", false));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));
    // A read failure leaves no half-written target.
    plat::failNextRead(plat::FILE_ERROR_GEN_FAILURE);
    EXPECT_FALSE(plat::copyFile("C:\\two.bin", "C:\\three.bin", false));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_GEN_FAILURE));
    EXPECT_FALSE(fs::exists(mRoot / "three.bin"));
}

TEST_F(PlatFileTest, ListingWithWildcards) {
    make("List/alpha.txt", "12345");
    make("List/Beta.TXT", "1");
    make("List/gamma.bin", "123");
    make("List/noext", "");
    make("List/ab.txt", "xy");
    fs::create_directories(mRoot / "List/Sub");

    auto list = [](const char* pattern) {
        std::vector<std::string> names;
        plat::FindData data;
        plat::FindHandle find = plat::findFirstFile(pattern, &data);
        if (find == nullptr) return names;
        do {
            names.emplace_back(data.name);
        } while (plat::findNextFile(find, &data));
        EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NO_MORE_FILES));
        EXPECT_TRUE(plat::findClose(find));
        return names;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(list("C:\\list\\*"), (V{".", "..", "ab.txt", "alpha.txt", "Beta.TXT", "gamma.bin", "noext", "Sub"}));
    EXPECT_EQ(list("C:\\list\\*.txt"), (V{"ab.txt", "alpha.txt", "Beta.TXT"}));
    EXPECT_EQ(list("C:/LIST/??.txt"), (V{"ab.txt"}));
    EXPECT_EQ(list("C:\\list\\*a*.t?t"), (V{"ab.txt", "alpha.txt", "Beta.TXT"}));
    EXPECT_EQ(list("C:\\list\\*.*"), (V{".", "..", "ab.txt", "alpha.txt", "Beta.TXT", "gamma.bin", "noext", "Sub"}));
    EXPECT_EQ(list("C:\\list\\noext.*"), (V{"noext"}));
    EXPECT_EQ(list("C:\\list\\GAMMA.BIN"), (V{"gamma.bin"}));

    plat::FindData data;
    plat::FindHandle find = plat::findFirstFile("C:\\list\\al*", &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.size, 5u);
    EXPECT_EQ(data.attributes, uint32_t(plat::FILE_ATTR_ARCHIVE));
    EXPECT_GT(data.lastWrite.ticks, 116444736000000000ull); // after 1970
    plat::findClose(find);
    find = plat::findFirstFile("C:\\list\\sub", &data);
    ASSERT_NE(find, nullptr);
    EXPECT_EQ(data.attributes, uint32_t(plat::FILE_ATTR_DIRECTORY));
    EXPECT_EQ(data.size, 0u);
    plat::findClose(find);

    EXPECT_EQ(plat::findFirstFile("C:\\list\\*.zip", &data), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));
    EXPECT_EQ(plat::findFirstFile("C:\\nolist\\*", &data), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(plat::findFirstFile("C:\\list\\", &data), nullptr);
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));
    EXPECT_FALSE(plat::findClose(nullptr));
    find = plat::findFirstFile("C:\\list\\*", &data);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(plat::findClose(find));
    EXPECT_FALSE(plat::findNextFile(find, &data)); // a closed search
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_INVALID_HANDLE));
}

TEST_F(PlatFileTest, WildcardsStepOverTwoByteCharacters) {
    make("J/\x95\x5C.txt", "a");
    make("J/\x95\x5C\x95\x5C.txt", "b");
    std::vector<std::string> names;
    plat::FindData data;
    plat::FindHandle find = plat::findFirstFile("C:\\j\\?.txt", &data); // one character: two bytes
    ASSERT_NE(find, nullptr);
    do {
        names.emplace_back(data.name);
    } while (plat::findNextFile(find, &data));
    plat::findClose(find);
    EXPECT_EQ(names, std::vector<std::string>{"\x95\x5C.txt"});
}

TEST_F(PlatFileTest, CurrentDirectoryInEngineForm) {
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
    fs::create_directories(mRoot / "Work/Game");
    ASSERT_TRUE(plat::setCurrentDirectory("C:\\work\\GAME"));
    char buffer[plat::kMaxPath];
    uint32_t length = plat::getCurrentDirectory(sizeof(buffer), buffer);
    EXPECT_STREQ(buffer, "C:\\Work\\Game");
    EXPECT_EQ(length, std::strlen("C:\\Work\\Game"));
    EXPECT_EQ(plat::getCurrentDirectory(4, buffer), length + 1); // too small: the size needed
    // Relative paths now start there.
    EXPECT_TRUE(plat::createDirectory("Saves"));
    EXPECT_TRUE(fs::is_directory(mRoot / "Work/Game/Saves"));
    EXPECT_FALSE(plat::setCurrentDirectory("C:\\missing"));
    EXPECT_EQ(plat::getLastError(), uint32_t(plat::FILE_ERROR_NOT_FOUND));
    ASSERT_EQ(::chdir(saved), 0);
}
