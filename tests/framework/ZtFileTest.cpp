#include "framework/ZtFile.h"

#include "CountingAllocator.h"
#include "framework/ZtError.h"
#include "platform/PlatFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

void printFatal(const char* message, u32) { std::fputs(message, stderr); }

// Escapes a text for a death-test pattern.
std::string quote(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr("\\.^$|()[]{}*+?", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

std::string fatalPattern(const std::string& path, u32 error) {
    return "Failed open file\\. " + quote(path) + " " + std::to_string(error) + "\n";
}

// A fresh folder per test, which is also the process and framework current
// folder; engine paths into it use the drive form ("C:\\tmp\\...").
class ZtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::path(::testing::TempDir()) /
               (std::string("ZtFileTest_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        mEngine = "C:" + mDir.string();
        for (char& c : mEngine) c = c == '/' ? '\\' : c;
        ASSERT_LT(mEngine.size(), 150u);
        ASSERT_NE(::getcwd(mSavedCwd, sizeof(mSavedCwd)), nullptr);
        ZtFile::setCurrentDirectory(mEngine.c_str());
        gZtErrorHandler.setFatalCallback(&printFatal, 0);
        plat::takeAsyncReads(nullptr, 0);
    }
    void TearDown() override {
        gZtErrorHandler.setFatalCallback(nullptr, 0);
        ZtFile::setCurrentDirectory("");
        EXPECT_EQ(::chdir(mSavedCwd), 0);
        plat::setSectorSize(0);
        plat::setDriveRoot(nullptr);
        std::error_code ec;
        for (auto& entry : fs::recursive_directory_iterator(mDir, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(mDir, ec);
    }

    std::string path(const std::string& name) const { return mEngine + "\\" + name; }
    void make(const std::string& name, const std::string& contents) {
        fs::path p = mDir / name;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }
    std::string contents(const std::string& name) {
        std::ifstream in(mDir / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A file whose byte i is (i * 7 + i / 251) & 0xFF.
    std::string makePattern(const std::string& name, size_t size) {
        std::string data(size, 0);
        for (size_t i = 0; i < size; ++i) data[i] = char((i * 7 + i / 251) & 0xFF);
        make(name, data);
        return data;
    }

    fs::path mDir;
    std::string mEngine;
    char mSavedCwd[4096] = {};
};

std::vector<plat::AsyncReadRecord> asyncReads() {
    plat::AsyncReadRecord records[64];
    u32 count = plat::takeAsyncReads(records, 64);
    return std::vector<plat::AsyncReadRecord>(records, records + (count < 64 ? count : 64));
}

} // namespace

TEST_F(ZtFileTest, ModesOpenWithTheirAccessAndCreationRules) {
    struct Case {
        u32 mode;
        bool readable;
        bool writable;
        bool truncates;
        bool createsMissing;
    };
    const Case cases[] = {
        {ZtFile::MODE_READ, true, false, false, false},
        {ZtFile::MODE_READ_SECTOR, true, false, false, false},
        {ZtFile::MODE_WRITE, false, true, true, true},
        {ZtFile::MODE_APPEND, false, true, false, true},
        {ZtFile::MODE_READ_WRITE, true, true, true, true},
        {ZtFile::MODE_READ_WRITE_OPEN, true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        make("m.bin", "old contents");
        {
            ZtFile file(path("m.bin").c_str(), c.mode);
            EXPECT_EQ(file.getMode(), c.mode);
            EXPECT_STREQ(file.getPath(), path("m.bin").c_str());
            EXPECT_EQ(file.isReadable(), c.readable);
            EXPECT_EQ(file.isWritable(), c.writable);
            EXPECT_EQ(file.isAsync(), c.mode == ZtFile::MODE_READ_SECTOR);
            EXPECT_EQ(file.getSize(), c.truncates ? 0u : 12u);
            if (c.readable && !c.truncates) {
                char buffer[4] = {};
                EXPECT_EQ(file.read(buffer, 3), 3u);
                EXPECT_STREQ(buffer, "old");
            }
            if (c.writable) {
                file.seek(0, ZtFile::ORIGIN_START); // writes start at 0 in every mode
                EXPECT_EQ(file.write("NEW", 3), 3u);
            }
        }
        EXPECT_EQ(contents("m.bin"), c.writable ? (c.truncates ? "NEW" : "NEW contents") : "old contents");
        fs::remove(mDir / "m.bin");
        if (c.createsMissing) {
            ZtFile file(path("m.bin").c_str(), c.mode);
            EXPECT_TRUE(file.isOpen());
            file.close();
            EXPECT_TRUE(fs::exists(mDir / "m.bin"));
        }
    }

    ZtFile probe;
    for (u32 mode = 15; mode <= 23; ++mode) {
        EXPECT_EQ(probe.isReadMode(mode), mode == 17 || mode == 18 || mode == 21 || mode == 22) << mode;
        EXPECT_EQ(probe.isWriteMode(mode), mode >= 19 && mode <= 22) << mode;
        EXPECT_EQ(probe.isAsyncMode(mode), mode == 18) << mode;
    }
}

TEST_F(ZtFileTest, ClosedStateAndReopening) {
    ZtFile file;
    EXPECT_FALSE(file.isOpen());
    EXPECT_EQ(file.getMode(), u32(ZtFile::MODE_CLOSED));
    EXPECT_STREQ(file.getPath(), "");
    EXPECT_FALSE(file.isReadable());
    make("a.bin", "aaaa");
    make("b.bin", "bb");
    EXPECT_TRUE(file.open(path("a.bin").c_str(), ZtFile::MODE_READ_SECTOR));
    EXPECT_EQ(file.getSize(), 4u);
    // Reopening closes first: the sector mode's kept size goes with it.
    EXPECT_TRUE(file.open(path("b.bin").c_str(), ZtFile::MODE_READ));
    EXPECT_EQ(file.getSize(), 2u);
    EXPECT_STREQ(file.getPath(), path("b.bin").c_str());
    file.close();
    EXPECT_EQ(file.getMode(), u32(ZtFile::MODE_CLOSED));
    EXPECT_STREQ(file.getPath(), "");
    // A closed file can be written again by another handle that shares nothing.
    ZtFile writer(path("b.bin").c_str(), ZtFile::MODE_WRITE);
    EXPECT_TRUE(writer.isOpen());
}

TEST_F(ZtFileTest, OpenFailuresAreFatal) {
    const std::string missing = path("missing.bin");
    EXPECT_EXIT(ZtFile(missing.c_str(), ZtFile::MODE_READ), testing::ExitedWithCode(1), fatalPattern(missing, 2));
    EXPECT_EXIT(ZtFile(path("no\\such\\dir.bin").c_str(), ZtFile::MODE_WRITE), testing::ExitedWithCode(1),
                fatalPattern(path("no\\such\\dir.bin"), 3));
    // Two separators in a row: the path becomes empty and the message names it.
    make("dir/x.bin", "x");
    EXPECT_EXIT(ZtFile(path("dir\\\\x.bin").c_str(), ZtFile::MODE_READ), testing::ExitedWithCode(1),
                fatalPattern("", 3));
    EXPECT_EXIT(ZtFile(path("dir/\\x.bin").c_str(), ZtFile::MODE_READ_SECTOR), testing::ExitedWithCode(1),
                fatalPattern("", 3));
    // A path too long for the 260-byte buffers fails the same way.
    const std::string tooLong = path(std::string(300, 'n'));
    EXPECT_EXIT(ZtFile(tooLong.c_str(), ZtFile::MODE_WRITE), testing::ExitedWithCode(1), fatalPattern("", 3));
    // A mode that opens nothing.
    EXPECT_EXIT(ZtFile(path("dir\\x.bin").c_str(), 5), testing::ExitedWithCode(1),
                fatalPattern(path("dir\\x.bin"), 87));
    // A file another handle holds without sharing.
    EXPECT_EXIT(
        {
            ZtFile writer(path("dir\\x.bin").c_str(), ZtFile::MODE_READ_WRITE_OPEN);
            ZtFile reader(path("dir\\x.bin").c_str(), ZtFile::MODE_READ);
        },
        testing::ExitedWithCode(1), fatalPattern(path("dir\\x.bin"), 32));
}

TEST_F(ZtFileTest, NetworkPathIsAccepted) {
    plat::setDriveRoot(mDir.c_str());
    make("srv/share/f.bin", "net");
    ZtFile file("\\\\srv\\share\\f.bin", ZtFile::MODE_READ);
    EXPECT_STREQ(file.getPath(), "\\\\srv\\share\\f.bin");
    char buffer[4] = {};
    EXPECT_EQ(file.read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "net");
}

TEST_F(ZtFileTest, CheckPath) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"C:\\a\\b", "C:\\a\\b"},
        {"\\\\server\\share\\f", "\\\\server\\share\\f"},
        {"\\\\server\\\\f", ""},
        {"\\\\\\f", "\\\\\\f"}, // one separator after the leading pair
        {"\\\\\\\\f", ""},         // two after it
        {"C:\\a\\\\b", ""},
        {"a//b", ""},
        {"a/\\b", ""},
        {"a\\/b", ""},
        {"//a", ""},
        {"C:\\\x95\x5C\\x", "C:\\\x95\x5C\\x"}, // 0x5C ends a two-byte character here
        {"\x95\x5C/x", "\x95\x5C/x"},
        {"", ""},
    };
    char out[ZtFile::PATH_SIZE];
    for (const Case& c : cases) {
        EXPECT_EQ(ZtFile::checkPath(out, c.in), out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    const std::string longest(ZtFile::PATH_SIZE - 1, 'p');
    EXPECT_STREQ(ZtFile::checkPath(out, longest.c_str()), longest.c_str());
    const std::string tooLong(ZtFile::PATH_SIZE, 'p');
    EXPECT_STREQ(ZtFile::checkPath(out, tooLong.c_str()), "");
    EXPECT_STREQ(ZtFile::checkPath(out, nullptr), "");
}

TEST_F(ZtFileTest, ReadAndWriteFailuresAreFatal) {
    make("r.bin", "readable");
    const std::string p = path("r.bin");
    EXPECT_EXIT(
        {
            ZtFile file(p.c_str(), ZtFile::MODE_READ);
            char buffer[8];
            plat::failNextRead(plat::FILE_ERROR_GEN_FAILURE);
            file.read(buffer, 8);
        },
        testing::ExitedWithCode(1), fatalPattern(p, 31));
    EXPECT_EXIT(
        {
            ZtFile file(p.c_str(), ZtFile::MODE_APPEND);
            plat::failNextWrite(plat::FILE_ERROR_DISK_FULL);
            file.write("x", 1);
        },
        testing::ExitedWithCode(1), fatalPattern(p, 112));
    EXPECT_EXIT(
        {
            ZtFile file(p.c_str(), ZtFile::MODE_READ);
            file.write("x", 1);
        },
        testing::ExitedWithCode(1), fatalPattern(p, 5));
    // In the sector mode a read that completes with an error is fatal too.
    EXPECT_EXIT(
        {
            ZtFile file(p.c_str(), ZtFile::MODE_READ_SECTOR);
            char buffer[8];
            plat::failNextRead(23);
            file.read(buffer, 8);
        },
        testing::ExitedWithCode(1), fatalPattern(p, 23));
    // Reading a closed file names the empty path.
    EXPECT_EXIT(
        {
            ZtFile file;
            char buffer[8];
            file.read(buffer, 8);
        },
        testing::ExitedWithCode(1), fatalPattern("", 6));
}

TEST_F(ZtFileTest, SectorReadAcrossASectorBoundaryGoesThroughTheSectorBuffer) {
    const std::string data = makePattern("s.bin", 5000);
    ZtFile file(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
    ASSERT_EQ(file.getMode(), u32(ZtFile::MODE_READ_SECTOR));
    EXPECT_EQ(file.getSize(), 5000u);
    EXPECT_EQ(file.seek(2045, ZtFile::ORIGIN_START), 2045u);
    char buffer[10];
    EXPECT_EQ(file.read(buffer, 10), 10u);
    EXPECT_EQ(std::string(buffer, 10), data.substr(2045, 10));
    EXPECT_EQ(file.getPosition(), 2055u);
    auto reads = asyncReads();
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[1].offset, 2048u);
    for (const auto& r : reads) {
        EXPECT_EQ(r.size, ZtFile::SECTOR_SIZE);
        EXPECT_NE(r.buffer, static_cast<void*>(buffer));
    }
    EXPECT_EQ(reads[0].buffer, reads[1].buffer); // the one sector buffer
}

TEST_F(ZtFileTest, SectorReadsDeliverTheRightBytes) {
    const std::string data = makePattern("s.bin", 5000);
    struct Case {
        u32 position;
        u32 size;
        u32 misalign; // destination offset from a 16-byte boundary
        u32 expected;
        u32 directReads; // reads straight into the destination
        u32 totalReads;
    };
    const Case cases[] = {
        {0, 4100, 0, 4100, 1, 2},    // two whole sectors straight in, the tail through the buffer
        {0, 4100, 1, 4100, 0, 3},    // unaligned: every sector through the buffer
        {0, 4096, 4, 4096, 1, 1},    // 4-byte aligned is enough
        {100, 10000, 0, 4900, 1, 3}, // clamped to the end: head, one sector, tail
        {2048, 2048, 0, 2048, 1, 1},
        {4999, 5, 0, 1, 0, 1},
        {5000, 5, 0, 0, 0, 0}, // at the end
    };
    alignas(16) static char storage[12000];
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << "+" << c.size << " misalign " << c.misalign);
        ZtFile file(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
        file.seek(s32(c.position), ZtFile::ORIGIN_START);
        asyncReads();
        std::memset(storage, 0x5A, sizeof(storage));
        char* out = storage + c.misalign;
        EXPECT_EQ(file.read(out, c.size), c.expected);
        EXPECT_EQ(std::string(out, c.expected), data.substr(c.position, c.expected));
        EXPECT_EQ(out[c.expected], '\x5A'); // nothing written past what was delivered
        EXPECT_EQ(file.getPosition(), c.position + c.expected);
        auto reads = asyncReads();
        EXPECT_EQ(reads.size(), c.totalReads);
        u32 direct = 0;
        for (const auto& r : reads) {
            const char* b = static_cast<const char*>(r.buffer);
            if (b >= storage && b < storage + sizeof(storage)) ++direct;
        }
        EXPECT_EQ(direct, c.directReads);
    }
}

TEST_F(ZtFileTest, ReadAsyncStartsTheMiddleAndWaitAsyncDeliversIt) {
    const std::string data = makePattern("s.bin", 5000);
    ZtFile file(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
    file.seek(1000, ZtFile::ORIGIN_START);
    std::vector<char> storage(4100, '\x5A');
    char* out = storage.data() + 1; // any alignment goes straight in
    EXPECT_EQ(file.readAsync(out, 4000), 4000u);
    EXPECT_EQ(file.getPosition(), 5000u);
    // Head (1000..2048) and tail (4096..5000) are there; the middle is not yet.
    EXPECT_EQ(std::string(out, 1048), data.substr(1000, 1048));
    EXPECT_EQ(std::string(out + 3096, 904), data.substr(4096, 904));
    EXPECT_EQ(out[1048], '\x5A');
    EXPECT_EQ(out[3095], '\x5A');
    auto reads = asyncReads();
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0].offset, 0u);
    EXPECT_EQ(reads[1].offset, 4096u);
    EXPECT_EQ(reads[2].offset, 2048u);
    EXPECT_EQ(reads[2].buffer, static_cast<void*>(out + 1048));
    EXPECT_EQ(reads[2].size, 2048u);
    file.waitAsync();
    EXPECT_EQ(std::string(out, 4000), data.substr(1000, 4000));
    EXPECT_EQ(out[4000], '\x5A');
    file.waitAsync(); // nothing pending: returns at once

    // Any later read completes a pending one first.
    file.seek(0, ZtFile::ORIGIN_START);
    std::fill(storage.begin(), storage.end(), '\x5A');
    EXPECT_EQ(file.readAsync(storage.data(), 4096), 4096u);
    EXPECT_EQ(storage[0], '\x5A');
    char one;
    file.seek(0, ZtFile::ORIGIN_START);
    EXPECT_EQ(file.read(&one, 1), 1u);
    EXPECT_EQ(std::string(storage.data(), 4096), data.substr(0, 4096));

    // Outside the sector mode readAsync is read.
    ZtFile plain(path("s.bin").c_str(), ZtFile::MODE_READ);
    std::fill(storage.begin(), storage.end(), '\x5A');
    EXPECT_EQ(plain.readAsync(storage.data(), 3000), 3000u);
    EXPECT_EQ(std::string(storage.data(), 3000), data.substr(0, 3000));
    plain.waitAsync();
}

TEST_F(ZtFileTest, ClosingWaitsForAPendingRead) {
    const std::string data = makePattern("s.bin", 8192);
    std::vector<char> storage(8192, '\x5A');
    auto* file = new ZtFile(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
    EXPECT_EQ(file->readAsync(storage.data(), 8192), 8192u);
    EXPECT_EQ(storage[0], '\x5A');
    delete file; // the read completes before the object goes away
    EXPECT_EQ(std::string(storage.data(), 8192), data);
    // Nothing is left queued for this thread.
    EXPECT_EQ(plat::sleepEx(0, true), 0u);
}

TEST_F(ZtFileTest, LargeSectorDisksReadThePlainWay) {
    makePattern("s.bin", 3000);
    plat::setSectorSize(4096);
    ZtFile file(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
    EXPECT_EQ(file.getMode(), u32(ZtFile::MODE_READ));
    EXPECT_FALSE(file.isAsync());
    // A relative path is looked up below the framework current folder.
    plat::setSectorSize(2048);
    ZtFile relative("s.bin", ZtFile::MODE_READ_SECTOR);
    EXPECT_EQ(relative.getMode(), u32(ZtFile::MODE_READ_SECTOR));
    plat::setSectorSize(4096);
    ZtFile relativeLarge("s.bin", ZtFile::MODE_READ_SECTOR);
    EXPECT_EQ(relativeLarge.getMode(), u32(ZtFile::MODE_READ));
}

TEST_F(ZtFileTest, SeekRulesPerMode) {
    makePattern("k.bin", 1000);
    ZtFile sector(path("k.bin").c_str(), ZtFile::MODE_READ_SECTOR);
    struct Step {
        s32 offset;
        u32 origin;
        u32 result;
        u32 position;
    };
    const Step sectorSteps[] = {
        {100, 3, 900, 900},    {2000, 3, 0, 0},  {1000, 3, 0, 0},        {-5, 3, 0, 0}, // counted back from the end
        {50, 1, 50, 50},       {30, 2, 80, 80},  {5000, 2, 1000, 1000},  {-2000, 2, 0, 0},
        {7, 0, 0, 0},          {7, 4, 0, 0},     {3000, 1, 3000, 3000}, // past the end from the start
    };
    for (const Step& s : sectorSteps) {
        SCOPED_TRACE(testing::Message() << "sector seek(" << s.offset << ", " << s.origin << ")");
        EXPECT_EQ(sector.seek(s.offset, s.origin), s.result);
        EXPECT_EQ(sector.getPosition(), s.position);
    }
    char buffer[8];
    EXPECT_EQ(sector.read(buffer, 8), 0u); // nothing lies past the end
    EXPECT_EQ(sector.getPosition(), 3000u);

    ZtFile plain(path("k.bin").c_str(), ZtFile::MODE_READ);
    const Step plainSteps[] = {
        {-100, 3, 900, 900}, {10, 1, 10, 10},          {5, 2, 15, 15},
        {0, 9, 0, 15},       {-20, 2, 0xFFFFFFFFu, 15}, {50, 3, 1050, 1050}, // past the end is allowed
    };
    for (const Step& s : plainSteps) {
        SCOPED_TRACE(testing::Message() << "plain seek(" << s.offset << ", " << s.origin << ")");
        EXPECT_EQ(plain.seek(s.offset, s.origin), s.result);
        EXPECT_EQ(plain.getPosition(), s.position);
    }
}

TEST_F(ZtFileTest, SetSizeKeepsThePosition) {
    ZtFile file(path("z.bin").c_str(), ZtFile::MODE_READ_WRITE);
    std::string hundred(100, 'h');
    EXPECT_EQ(file.write(hundred.data(), 100), 100u);
    EXPECT_EQ(file.getPosition(), 100u);
    file.setSize(0);
    EXPECT_EQ(file.getSize(), 0u);
    EXPECT_EQ(file.getPosition(), 100u);
    file.setSize(40);
    EXPECT_EQ(file.getSize(), 40u);
    EXPECT_EQ(file.getPosition(), 100u);
    file.seek(0, ZtFile::ORIGIN_START);
    file.write("ab", 2);
    file.close();
    EXPECT_EQ(contents("z.bin"), std::string("ab") + std::string(38, '\0'));
}

TEST_F(ZtFileTest, SectorBufferComesFromTheTempHeap) {
    makePattern("s.bin", 100);
    CountingAllocator temp;
    ZtAllocator* saved = ZtAllocator::getCategoryAllocator(ZtFile::SECTOR_BUFFER_CATEGORY);
    ZtAllocator::setCategoryAllocator(ZtFile::SECTOR_BUFFER_CATEGORY, &temp);
    {
        ZtFile plain(path("s.bin").c_str(), ZtFile::MODE_READ);
        EXPECT_EQ(temp.mAllocCalls, 0u);
        ZtFile file(path("s.bin").c_str(), ZtFile::MODE_READ_SECTOR);
        EXPECT_EQ(temp.mAllocCalls, 1u);
        EXPECT_EQ(temp.mLastAlignment, 16u);
        EXPECT_EQ(temp.mLive, 1);
        char buffer[100];
        EXPECT_EQ(file.read(buffer, 100), 100u);
        file.close();
        EXPECT_EQ(temp.mLive, 0);
        file.close(); // a second close frees nothing
        EXPECT_EQ(temp.mFreeCalls, 1u);
    }
    ZtAllocator::setCategoryAllocator(ZtFile::SECTOR_BUFFER_CATEGORY, saved);
}

TEST_F(ZtFileTest, FreeFunctions) {
    make("e.bin", "e");
    fs::create_directories(mDir / "folder");
    EXPECT_TRUE(ZtFile::exists(path("E.BIN").c_str()));
    EXPECT_TRUE(ZtFile::exists("e.bin")); // relative to the current folder
    EXPECT_TRUE(ZtFile::exists(path("folder").c_str()));
    EXPECT_FALSE(ZtFile::exists(path("none").c_str()));
    EXPECT_FALSE(ZtFile::exists((mEngine + "\\\\e.bin").c_str())); // doubled separator
    EXPECT_FALSE(ZtFile::exists(nullptr));

    EXPECT_TRUE(ZtFile::createDirectory(path("made").c_str()));
    EXPECT_TRUE(fs::is_directory(mDir / "made"));
    EXPECT_FALSE(ZtFile::createDirectory(path("made").c_str()));
    EXPECT_FALSE(ZtFile::createDirectory(path("e.bin").c_str()));
    EXPECT_FALSE(ZtFile::createDirectory(path("x\\\\y").c_str()));
    EXPECT_FALSE(fs::exists(mDir / "x"));

    EXPECT_TRUE(ZtFile::createDirectories("deep/er\\est"));
    EXPECT_TRUE(fs::is_directory(mDir / "deep/er/est"));
    EXPECT_TRUE(ZtFile::createDirectories(path("deep\\er\\est").c_str())); // all there already
    EXPECT_TRUE(ZtFile::createDirectories(path("DEEP\\er\\new\\..\\two").c_str()));
    EXPECT_TRUE(fs::is_directory(mDir / "deep/er/two"));
    EXPECT_FALSE(fs::exists(mDir / "deep/er/new"));

    EXPECT_TRUE(ZtFile::moveFile(path("e.bin").c_str(), path("made\\m.bin").c_str()));
    EXPECT_EQ(contents("made/m.bin"), "e");
    EXPECT_FALSE(ZtFile::moveFile(path("e.bin").c_str(), path("m2.bin").c_str()));
    make("other.bin", "other");
    EXPECT_TRUE(ZtFile::copyFile(path("other.bin").c_str(), path("made\\m.bin").c_str())); // replaces
    EXPECT_EQ(contents("made/m.bin"), "other");
    EXPECT_TRUE(ZtFile::deleteFile(path("made\\M.bin").c_str()));
    EXPECT_FALSE(fs::exists(mDir / "made/m.bin"));
    EXPECT_FALSE(ZtFile::deleteFile(path("made\\m.bin").c_str()));
    EXPECT_FALSE(ZtFile::deleteFile(path("made//other.bin").c_str()));

    const std::string tooLong = path(std::string(300, 'l'));
    EXPECT_FALSE(ZtFile::exists(tooLong.c_str()));
    EXPECT_FALSE(ZtFile::createDirectory(tooLong.c_str()));
    EXPECT_FALSE(ZtFile::deleteFile(tooLong.c_str()));
}

TEST_F(ZtFileTest, CurrentDirectory) {
    EXPECT_STREQ(ZtFile::getCurrentDirectory(), mEngine.c_str());
    fs::create_directories(mDir / "Sub");
    ZtFile::setCurrentDirectory(path("sub").c_str());
    EXPECT_STREQ(ZtFile::getCurrentDirectory(), path("sub").c_str());
    { ZtFile made("here.bin", ZtFile::MODE_WRITE); }
    EXPECT_TRUE(fs::exists(mDir / "Sub/here.bin"));
}

TEST_F(ZtFileTest, FindBeforeAnySearchIsFalse) {
    ZtFile::FileInfo info;
    EXPECT_FALSE(info.find(nullptr));
}

TEST_F(ZtFileTest, FindListsAFolder) {
    ASSERT_EQ(::setenv("TZ", "UTC", 1), 0);
    ::tzset();
    make("list/name.tar.gz", "12345");
    make("list/.profile", "p");
    make("list/plain", "");
    make("list/hidden.bin", "hh");
    make("list/system.bin", "s");
    make("list/normal.bin", "n");
    fs::create_directories(mDir / "list/sub");
    plat::setFileAttributes(path("list\\hidden.bin").c_str(), plat::FILE_ATTR_HIDDEN | plat::FILE_ATTR_READONLY);
    plat::setFileAttributes(path("list\\system.bin").c_str(), plat::FILE_ATTR_SYSTEM | plat::FILE_ATTR_ARCHIVE);
    plat::setFileAttributes(path("list\\normal.bin").c_str(), plat::FILE_ATTR_NORMAL);
    const plat::FileTime created{125911584000000000ull};             // 2000-01-01 00:00:00
    const plat::FileTime accessed{125911584000000000ull + 36000000000ull}; // one hour later
    const plat::FileTime written{125911584000000000ull + 864000000000ull}; // one day later
    plat::setFileTimes(path("list\\name.tar.gz").c_str(), &created, &accessed, &written);

    struct Entry {
        std::string type;
        u32 attr;
        u64 size;
    };
    std::map<std::string, Entry> found;
    ZtFile::FileInfo info;
    ASSERT_TRUE(info.find(path("LIST\\*").c_str()));
    do {
        found[info.mName.c_str()] = {info.getType(), info.mAttr, info.mSize};
        if (info.mName == "name.tar.gz") {
            EXPECT_EQ(info.mCreation, 946684800);
            EXPECT_EQ(info.mLastAccess, 946684800 + 3600);
            EXPECT_EQ(info.mLastWrite, 946684800 + 86400);
        }
    } while (info.find(nullptr));
    EXPECT_FALSE(info.find(nullptr)); // stays at the end

    using A = ZtFile::FileInfo;
    const std::map<std::string, Entry> expected = {
        {".", {"Folder", A::ATTR_FOLDER, 0}},
        {"..", {"Folder", A::ATTR_FOLDER, 0}},
        {"name.tar.gz", {"tar.gz", A::ATTR_ARCHIVE, 5}}, // everything after the first dot
        {".profile", {"", A::ATTR_ARCHIVE, 1}},          // its only dot comes first
        {"plain", {"", A::ATTR_ARCHIVE, 0}},
        {"hidden.bin", {"bin", A::ATTR_HIDDEN | A::ATTR_READ_ONLY, 2}},
        {"system.bin", {"bin", A::ATTR_SYSTEM | A::ATTR_ARCHIVE, 1}},
        {"normal.bin", {"bin", A::ATTR_NORMAL, 1}},
        {"sub", {"Folder", A::ATTR_FOLDER, 0}},
    };
    ASSERT_EQ(found.size(), expected.size());
    for (const auto& [name, e] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(found.count(name));
        EXPECT_EQ(found[name].type, e.type);
        EXPECT_EQ(found[name].attr, e.attr);
        EXPECT_EQ(found[name].size, e.size);
    }

    // A new pattern starts a new search; a failed one leaves none open.
    ASSERT_TRUE(info.find(path("list\\*.gz").c_str()));
    EXPECT_EQ(info.mName, "name.tar.gz");
    EXPECT_FALSE(info.find(nullptr));
    ASSERT_TRUE(info.find(path("list\\*.bin").c_str()));
    EXPECT_FALSE(info.find(path("list\\*.none").c_str()));
    EXPECT_FALSE(info.find(nullptr));
    EXPECT_FALSE(info.find(path("list\\\\*").c_str())); // doubled separator
}

TEST_F(ZtFileTest, FileTimeToTime) {
    ASSERT_EQ(::setenv("TZ", "UTC", 1), 0);
    ::tzset();
    EXPECT_EQ(ZtFile::fileTimeToTime(plat::FileTime{125911584000000000ull}), 946684800);
    EXPECT_EQ(ZtFile::fileTimeToTime(plat::FileTime{116444736000000000ull + 10000000ull * 86399}), 86399);
    EXPECT_EQ(ZtFile::fileTimeToTime(plat::FileTime{0x8000000000000000ull}), -1);
    // The calendar fields are taken as local time.
    ASSERT_EQ(::setenv("TZ", "JST-9", 1), 0);
    ::tzset();
    EXPECT_EQ(ZtFile::fileTimeToTime(plat::FileTime{125911584000000000ull}), 946684800 - 9 * 3600);
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST_F(ZtFileTest, ClassesAreRegistered) {
    ZtDTI* record = ZtDTI::findByName("ZtFile");
    ASSERT_EQ(record, &ZtFile::DTI);
    ZtObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    ZtFile* file = ztCast<ZtFile>(object);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getMode(), u32(ZtFile::MODE_CLOSED));
    delete file;
    EXPECT_EQ(ZtDTI::findByName("ZtFile::FileInfo"), &ZtFile::FileInfo::DTI);
}
