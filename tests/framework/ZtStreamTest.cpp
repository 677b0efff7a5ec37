#include "CountingAllocator.h"
#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "platform/PlatClipboard.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<u8> pattern(u32 size, u32 seed = 0) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i) bytes[i] = static_cast<u8>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return bytes;
}

std::vector<u8> fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

// A unique folder for one test, removed afterwards.
class TempFolder {
public:
    TempFolder() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mRoot = fs::path(::testing::TempDir()) /
                (std::string("ZtStream_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(mRoot);
        fs::create_directories(mRoot);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }
    fs::path path(const char* name) const { return mRoot / name; }

private:
    fs::path mRoot;
};

// A stream that cannot seek and records the reads asked of it.
class CountingReadStream : public ZtStream {
public:
    u32 read(void*, u32 size) override {
        mReads.push_back(size);
        return 0;
    }
    std::vector<u32> mReads;
};

} // namespace

// ---------------------------------------------------------------------------
// Registration and the base stream

TEST(ZtStreamTest, EveryKindIsRegisteredUnderTheStreamInTheGlobalCategory) {
    for (const char* name : {"ZtStream", "ZtFileStream", "ZtMemoryStream", "ZtMemoryCachedStream", "ZtClipboardStream"}) {
        SCOPED_TRACE(name);
        ZtDTI* record = ZtDTI::findByName(name);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->isKindOf(&ZtStream::DTI));
        EXPECT_EQ(record->getCategory(), 1u);
    }
}

TEST(ZtStreamTest, BaseStreamDoesNothingAndIsReady) {
    ZtStream stream;
    u8 byte = 0x55;
    EXPECT_FALSE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_FALSE(stream.isSeekable());
    EXPECT_FALSE(stream.isAsync());
    EXPECT_TRUE(stream.isReady());
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.write(&byte, 1), 0u);
    EXPECT_EQ(stream.seek(5, ZtStream::ORIGIN_START), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(byte, 0x55);
}

TEST(ZtStreamTest, SkipOnAStreamThatCannotSeekReadsInPiecesOfAtMost1024) {
    CountingReadStream stream;
    stream.skip(3000);
    EXPECT_EQ(stream.mReads, (std::vector<u32>{1024, 1024, 952}));
    stream.mReads.clear();
    stream.skip(0);
    stream.skip(-5);
    EXPECT_TRUE(stream.mReads.empty());
}

// ---------------------------------------------------------------------------
// ZtMemoryStream

TEST(ZtStreamTest, MemoryStreamFromItsRecordStartsAt4096AndDoubles) {
    ZtObject* object = ZtDTI::findByName("ZtMemoryStream")->newInstance();
    ZtMemoryStream* stream = ztCast<ZtMemoryStream>(object);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getMode(), 6u);
    EXPECT_EQ(stream->getSize(), 4096u);
    EXPECT_TRUE(stream->isWritable());
    EXPECT_FALSE(stream->isReadable());

    const std::vector<u8> data = pattern(5000);
    EXPECT_EQ(stream->write(data.data(), 5000), 5000u);
    EXPECT_EQ(stream->getSize(), 8192u);
    EXPECT_EQ(stream->getPosition(), 5000u);
    EXPECT_EQ(std::memcmp(stream->getBuffer(), data.data(), 5000), 0);
    EXPECT_FALSE(stream->hasError());
    delete stream;
}

TEST(ZtStreamTest, MemoryStreamNeverWritesPastTheCallersBuffer) {
    // Mode 6 on a caller's buffer: the growable bit is dropped.
    for (u32 mode : {2u, 6u, 7u}) {
        SCOPED_TRACE(mode);
        u8 memory[32];
        std::memset(memory, 0xEE, sizeof(memory));
        u8* buffer = memory + 8; // 16 bytes with guards on both sides
        std::memset(buffer, 0x11, 16);
        ZtMemoryStream stream(buffer, 16, mode);
        EXPECT_EQ(stream.getMode(), mode & ~4u);

        const std::vector<u8> data = pattern(17, 3);
        EXPECT_EQ(stream.write(data.data(), 17), 0u);
        EXPECT_TRUE(stream.hasError());
        EXPECT_EQ(stream.getPosition(), 0u);
        EXPECT_EQ(stream.getSize(), 16u);
        for (u32 i = 0; i < 16; ++i) EXPECT_EQ(buffer[i], 0x11);

        // What fits is written; the next byte does not.
        EXPECT_EQ(stream.write(data.data(), 10), 10u);
        EXPECT_EQ(stream.write(data.data(), 7), 0u);
        EXPECT_EQ(stream.write(data.data(), 6), 6u);
        EXPECT_EQ(stream.getPosition(), 16u);
        for (u32 i = 0; i < 8; ++i) {
            EXPECT_EQ(memory[i], 0xEE);
            EXPECT_EQ(memory[24 + i], 0xEE);
        }
        stream.close();
        EXPECT_EQ(stream.getBuffer(), nullptr);
        EXPECT_EQ(memory[8], data[0]); // the caller's block is never freed or cleared
    }
}

TEST(ZtStreamTest, MemoryStreamSeekRules) {
    struct Case {
        s32 offset;
        u32 origin;
        u32 start;
        u32 expected;
    };
    // A 10-byte stream; each case starts at position `start`.
    const Case cases[] = {
        {4, 2, 0, 6},   {20, 2, 0, 0},  {10, 2, 3, 0},  {0, 2, 3, 10}, {-1, 2, 0, 10},
        {20, 0, 0, 10}, {3, 0, 7, 3},   {-1, 0, 5, 10}, {2, 1, 3, 5},  {20, 1, 3, 10},
        {-2, 1, 3, 1},  {-4, 1, 3, 10}, // below 0 counts as above the size
    };
    u8 buffer[10] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.origin << " from " << c.start);
        ZtMemoryStream stream(buffer, 10, 1);
        stream.seek(static_cast<s32>(c.start), 0);
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(stream.getPosition(), c.expected);
    }
    ZtMemoryStream stream(buffer, 10, 1);
    stream.seek(4, 0);
    EXPECT_EQ(stream.seek(1, 3), 0u); // unknown origin: 0, position kept
    EXPECT_EQ(stream.getPosition(), 4u);
}

TEST(ZtStreamTest, MemoryStreamReadsStopAtTheEnd) {
    const std::vector<u8> data = pattern(10);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 10, 1);
    u8 out[16] = {};
    EXPECT_EQ(stream.read(out, 4), 4u);
    EXPECT_EQ(stream.read(out + 4, 16), 6u);
    EXPECT_EQ(std::memcmp(out, data.data(), 10), 0);
    EXPECT_EQ(stream.read(out, 1), 0u);
    EXPECT_EQ(stream.getPosition(), 10u);

    // Wrong modes change nothing.
    ZtMemoryStream writeOnly(const_cast<u8*>(data.data()), 10, 2);
    EXPECT_EQ(writeOnly.read(out, 4), 0u);
    EXPECT_EQ(writeOnly.getPosition(), 0u);
    u8 target[4] = {1, 2, 3, 4};
    ZtMemoryStream readOnly(target, 4, 1);
    EXPECT_EQ(readOnly.write(data.data(), 2), 0u);
    EXPECT_FALSE(readOnly.hasError());
    EXPECT_EQ(target[0], 1);
    ZtMemoryStream empty(target, 0, 1);
    EXPECT_FALSE(empty.isReadable());
}

TEST(ZtStreamTest, MemoryStreamGrowsThroughItsAllocatorAndFreesOnClose) {
    CountingAllocator allocator;
    {
        ZtMemoryStream stream(16, 7, &allocator);
        EXPECT_EQ(allocator.mAllocCalls, 1u);
        const std::vector<u8> data = pattern(40);
        EXPECT_EQ(stream.write(data.data(), 40), 40u);
        EXPECT_EQ(stream.getSize(), 64u);
        EXPECT_EQ(allocator.mLive, 1);
        EXPECT_EQ(stream.seek(0, 0), 0u);
        std::vector<u8> back(64, 0xAA);
        EXPECT_EQ(stream.read(back.data(), 64), 64u);
        EXPECT_EQ(std::memcmp(back.data(), data.data(), 40), 0);
        for (u32 i = 40; i < 64; ++i) EXPECT_EQ(back[i], 0); // never uninitialised bytes

        // A write that needs more than the allocator gives fails as a full buffer.
        allocator.mFailAll = true;
        stream.seek(0, 2);
        EXPECT_EQ(stream.write(data.data(), 1), 0u);
        EXPECT_TRUE(stream.hasError());
        EXPECT_EQ(stream.getSize(), 64u);
        EXPECT_EQ(std::memcmp(stream.getBuffer(), data.data(), 40), 0);
    }
    EXPECT_EQ(allocator.mLive, 0);
}

TEST(ZtStreamTest, MemoryStreamGrowsFromItsOwnBytes) {
    ZtMemoryStream stream(16, 6, nullptr);
    const std::vector<u8> data = pattern(16);
    ASSERT_EQ(stream.write(data.data(), 16), 16u);
    // Writing the stream's own bytes again makes it grow while they are the source.
    EXPECT_EQ(stream.write(stream.getBuffer(), 16), 16u);
    const u8* bytes = static_cast<const u8*>(stream.getBuffer());
    EXPECT_EQ(std::memcmp(bytes, data.data(), 16), 0);
    EXPECT_EQ(std::memcmp(bytes + 16, data.data(), 16), 0);
}

TEST(ZtStreamTest, MemoryStreamReserveKeepsEveryByte) {
    ZtMemoryStream stream(16, 7, nullptr);
    const std::vector<u8> data = pattern(12);
    stream.write(data.data(), 12);
    stream.seek(2, 0);
    stream.reserve(100);
    EXPECT_EQ(stream.getSize(), 100u);
    EXPECT_EQ(stream.getPosition(), 2u);
    EXPECT_EQ(std::memcmp(stream.getBuffer(), data.data(), 12), 0);
    stream.reserve(50); // never shrinks
    EXPECT_EQ(stream.getSize(), 100u);

    u8 fixed[8] = {};
    ZtMemoryStream callers(fixed, 8, 2);
    callers.reserve(100);
    EXPECT_EQ(callers.getSize(), 8u);
    EXPECT_EQ(callers.getBuffer(), fixed);
}

TEST(ZtStreamTest, MemoryStreamSkipSeeksForwardWithinTheSize) {
    u8 buffer[10] = {};
    ZtMemoryStream stream(buffer, 10, 1);
    stream.skip(3);
    EXPECT_EQ(stream.getPosition(), 3u);
    stream.skip(-2);
    EXPECT_EQ(stream.getPosition(), 3u);
    stream.skip(100);
    EXPECT_EQ(stream.getPosition(), 10u);
}

TEST(ZtStreamTest, MemoryStreamUsesTheTempHeapByDefault) {
    CountingAllocator temp;
    ZtAllocator* before = ZtAllocator::getCategoryAllocator(5);
    ZtAllocator::setCategoryAllocator(5, &temp);
    {
        ZtMemoryStream stream;
        EXPECT_EQ(temp.mAllocCalls, 1u);
        EXPECT_EQ(temp.mLastAlignment, 16u);
        EXPECT_TRUE(temp.contains(stream.getBuffer()));
    }
    EXPECT_EQ(temp.mLive, 0);
    ZtAllocator::setCategoryAllocator(5, before);
}

// ---------------------------------------------------------------------------
// ZtClipboardStream

class ZtClipboardStreamTest : public ::testing::Test {
protected:
    void SetUp() override { plat::clipboard::testReset(); }
    void TearDown() override { plat::clipboard::testReset(); }
};

TEST_F(ZtClipboardStreamTest, ClosingAWritingStreamHandsTheDataToTheClipboard) {
    plat::clipboard::testSetData(plat::CF_UNICODETEXT, "old", 3);
    ZtClipboardStream stream;
    ASSERT_TRUE(stream.openWrite(plat::CF_TEXT, 4));
    EXPECT_TRUE(stream.isWritable());
    EXPECT_FALSE(stream.isReadable());
    const char text[] = "hello, clipboard";
    EXPECT_EQ(stream.write(text, 5), 5u); // 5 >= 4: doubles to 8
    EXPECT_EQ(stream.getSize(), 8u);
    EXPECT_EQ(stream.write(text + 5, 11), 11u); // 16 >= 8: 16 is not enough either (spare byte): 32
    EXPECT_EQ(stream.getSize(), 32u);
    EXPECT_EQ(stream.getPosition(), 16u);
    stream.close();

    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.getFormat(), 0u);
    EXPECT_FALSE(plat::clipboard::isOpen());
    std::vector<u8> held;
    ASSERT_TRUE(plat::clipboard::testGetData(plat::CF_TEXT, held));
    ASSERT_EQ(held.size(), 33u); // capacity + 1
    EXPECT_EQ(std::memcmp(held.data(), text, 16), 0);
    for (size_t i = 16; i < held.size(); ++i) EXPECT_EQ(held[i], 0) << i;
    // The clipboard was emptied first.
    EXPECT_FALSE(plat::clipboard::testGetData(plat::CF_UNICODETEXT, held));
    EXPECT_EQ(plat::clipboard::testLiveBlocks(), 1u);
}

TEST_F(ZtClipboardStreamTest, WritingKeepsOneSpareByteAfterTheData) {
    ZtClipboardStream stream;
    ASSERT_TRUE(stream.openWrite(plat::CF_TEXT, 8));
    EXPECT_EQ(stream.write("1234567", 7), 7u);
    EXPECT_EQ(stream.getSize(), 8u);
    EXPECT_EQ(stream.write("8", 1), 1u);
    EXPECT_EQ(stream.getSize(), 16u);
    stream.reserve(40);
    EXPECT_EQ(stream.getSize(), 40u);
    stream.close();
    std::vector<u8> held;
    ASSERT_TRUE(plat::clipboard::testGetData(plat::CF_TEXT, held));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(held.data())), "12345678");
}

TEST_F(ZtClipboardStreamTest, ReadingLocksTheDataUntilClose) {
    const char text[] = "copied text";
    plat::clipboard::testSetData(plat::CF_TEXT, text, sizeof(text));
    ZtClipboardStream stream;
    ASSERT_TRUE(stream.openRead(plat::CF_TEXT));
    EXPECT_TRUE(plat::clipboard::isOpen());
    EXPECT_EQ(plat::clipboard::testLockCount(plat::CF_TEXT), 1u);
    EXPECT_TRUE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.getSize(), sizeof(text));
    EXPECT_EQ(stream.write("x", 1), 0u);

    char out[64] = {};
    EXPECT_EQ(stream.read(out, 6), 6u);
    EXPECT_EQ(stream.read(out + 6, 64), sizeof(text) - 6);
    EXPECT_STREQ(out, text);
    EXPECT_EQ(stream.read(out, 1), 0u);

    stream.close();
    EXPECT_FALSE(plat::clipboard::isOpen());
    EXPECT_EQ(plat::clipboard::testLockCount(plat::CF_TEXT), 0u);
    // After close the unlocked data is no longer read.
    EXPECT_FALSE(stream.isReadable());
    EXPECT_EQ(stream.read(out, 4), 0u);
}

TEST_F(ZtClipboardStreamTest, OpenReadFailsWithoutDataOrWhenBusy) {
    ZtClipboardStream stream;
    EXPECT_FALSE(stream.openRead(plat::CF_TEXT));
    EXPECT_FALSE(plat::clipboard::isOpen());
    EXPECT_FALSE(stream.isReadable());

    plat::clipboard::testSetData(plat::CF_TEXT, "a", 2);
    plat::clipboard::testSetBusy(true);
    EXPECT_FALSE(stream.openRead(plat::CF_TEXT));
    plat::clipboard::testSetBusy(false);
    EXPECT_TRUE(stream.openRead(plat::CF_TEXT));
}

TEST_F(ZtClipboardStreamTest, ABusyClipboardDropsTheDataButFreesTheBuffer) {
    CountingAllocator temp;
    ZtAllocator* before = ZtAllocator::getCategoryAllocator(5);
    ZtAllocator::setCategoryAllocator(5, &temp);
    {
        ZtClipboardStream stream;
        ASSERT_TRUE(stream.openWrite(plat::CF_TEXT, 16));
        stream.write("abc", 3);
        plat::clipboard::testSetBusy(true);
        stream.close();
        EXPECT_FALSE(stream.isWritable());
        EXPECT_EQ(temp.mLive, 0);
        std::vector<u8> held;
        EXPECT_FALSE(plat::clipboard::testGetData(plat::CF_TEXT, held));
    }
    ZtAllocator::setCategoryAllocator(5, before);
}

TEST_F(ZtClipboardStreamTest, SeekStaysWithinTheData) {
    struct Case {
        s32 offset;
        u32 origin;
        u32 start;
        u32 expected;
    };
    const Case cases[] = {
        {4, 2, 0, 6},  {20, 2, 0, 0}, {-1, 2, 0, 10}, {20, 0, 0, 10}, {-5, 0, 4, 0},
        {3, 0, 7, 3},  {2, 1, 3, 5},  {-5, 1, 3, 0},  {100, 1, 3, 10},
    };
    const char data[10] = {};
    plat::clipboard::testSetData(plat::CF_TEXT, data, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << "," << c.origin << " from " << c.start);
        ZtClipboardStream stream;
        ASSERT_TRUE(stream.openRead(plat::CF_TEXT));
        stream.seek(static_cast<s32>(c.start), 0);
        EXPECT_EQ(stream.seek(c.offset, c.origin), c.expected);
        EXPECT_EQ(stream.getPosition(), c.expected);
    }
}

TEST_F(ZtClipboardStreamTest, NewInstanceIsClosedUntilItsUserSetsItUp) {
    ZtClipboardStream* stream = ztCast<ZtClipboardStream>(ZtDTI::findByName("ZtClipboardStream")->newInstance());
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(stream->isReadable());
    EXPECT_FALSE(stream->isWritable());
    EXPECT_EQ(stream->write("a", 1), 0u);
    stream->close();
    EXPECT_FALSE(plat::clipboard::isOpen());
    delete stream;
}

// ---------------------------------------------------------------------------
// ZtMemoryCachedStream

class ZtMemoryCachedStreamTest : public ::testing::Test {
protected:
    TempFolder mFolder;
};

TEST_F(ZtMemoryCachedStreamTest, WritesSpillIntoTheBackingFileAndReadBack) {
    const fs::path path = mFolder.path("cache.bin");
    const std::vector<u8> data = pattern(10000);
    ZtMemoryCachedStream stream(4096, path.c_str());
    EXPECT_TRUE(stream.isReadable());
    EXPECT_TRUE(stream.isWritable());
    EXPECT_EQ(stream.write(data.data(), 10000), 10000u);
    EXPECT_EQ(stream.getSize(), 10000u);
    EXPECT_EQ(stream.getPosition(), 10000u);
    EXPECT_EQ(stream.getWindowStart(), 8192u);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_GE(fs::file_size(path), 8192u);

    EXPECT_EQ(stream.seek(0, 0), 0u);
    std::vector<u8> back(12000, 0xAA);
    EXPECT_EQ(stream.read(back.data(), 12000), 10000u);
    back.resize(10000);
    EXPECT_EQ(back, data);
    EXPECT_EQ(stream.read(back.data(), 1), 0u);

    stream.close();
    const std::vector<u8> onDisk = fileBytes(path);
    ASSERT_GE(onDisk.size(), 10000u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), onDisk.begin()));
    EXPECT_EQ(stream.getSize(), 0u);
}

TEST_F(ZtMemoryCachedStreamTest, SmallWindowsServeRandomReadsAndOverwrites) {
    const fs::path path = mFolder.path("small.bin");
    std::vector<u8> expected = pattern(1000);
    ZtMemoryCachedStream stream;
    stream.setWindowSize(16);
    stream.setPath(path.c_str());
    // Written in odd pieces that straddle the windows.
    for (u32 at = 0; at < 1000; at += 7) {
        const u32 n = std::min(7u, 1000 - at);
        ASSERT_EQ(stream.write(expected.data() + at, n), n);
    }
    EXPECT_EQ(stream.getSize(), 1000u);

    // Overwrite a range that crosses several windows.
    const std::vector<u8> patch = pattern(100, 9);
    EXPECT_EQ(stream.seek(250, 0), 250u);
    EXPECT_EQ(stream.write(patch.data(), 100), 100u);
    std::copy(patch.begin(), patch.end(), expected.begin() + 250);
    EXPECT_EQ(stream.getSize(), 1000u);

    for (u32 at : {0u, 5u, 15u, 16u, 240u, 333u, 990u}) {
        SCOPED_TRACE(at);
        EXPECT_EQ(stream.seek(static_cast<s32>(at), 0), at);
        std::vector<u8> back(40, 0);
        const u32 n = std::min(40u, 1000 - at);
        EXPECT_EQ(stream.read(back.data(), 40), n);
        EXPECT_TRUE(std::equal(back.begin(), back.begin() + n, expected.begin() + at));
    }
    EXPECT_EQ(stream.seek(10, 2), 990u);
    EXPECT_EQ(stream.seek(-5, 1), 985u);
}

TEST_F(ZtMemoryCachedStreamTest, SeekingBeyondTheEndChangesNothing) {
    ZtMemoryCachedStream stream(64, mFolder.path("end.bin").c_str());
    const std::vector<u8> data = pattern(100);
    stream.write(data.data(), 100);
    stream.seek(30, 0);
    EXPECT_EQ(stream.seek(101, 0), 30u);
    EXPECT_EQ(stream.seek(80, 1), 30u);
    EXPECT_EQ(stream.getPosition(), 30u);
    EXPECT_EQ(stream.seek(1, 7), 0u); // unknown origin: position 0
}

TEST_F(ZtMemoryCachedStreamTest, ReserveLowersTheEndAndReadsStopThere) {
    ZtMemoryCachedStream stream(64, mFolder.path("reserve.bin").c_str());
    const std::vector<u8> data = pattern(100);
    stream.write(data.data(), 100);
    stream.reserve(200);
    EXPECT_EQ(stream.getSize(), 100u);
    stream.reserve(40);
    EXPECT_EQ(stream.getSize(), 40u);
    // The position (100) now lies past the end: nothing is read.
    u8 out[8];
    EXPECT_EQ(stream.read(out, 8), 0u);
    EXPECT_EQ(stream.seek(36, 0), 36u);
    EXPECT_EQ(stream.read(out, 8), 4u);
}

TEST_F(ZtMemoryCachedStreamTest, WithoutAWindowSizeNothingIsWritten) {
    ZtMemoryCachedStream* stream =
        ztCast<ZtMemoryCachedStream>(ZtDTI::findByName("ZtMemoryCachedStream")->newInstance());
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(stream->getPath().empty());
    u8 byte = 1;
    EXPECT_EQ(stream->write(&byte, 1), 0u);
    EXPECT_EQ(stream->read(&byte, 1), 0u);
    EXPECT_EQ(stream->getSize(), 0u);
    delete stream;
}

TEST_F(ZtMemoryCachedStreamTest, SpillingWithoutAPathIsAFatalFileError) {
    EXPECT_EXIT(
        {
            gZtErrorHandler.setFatalCallback([](const char* message, u32) { std::fputs(message, stderr); }, 0);
            ZtMemoryCachedStream stream(16, nullptr);
            const std::vector<u8> data = pattern(40);
            stream.write(data.data(), 40);
        },
        testing::ExitedWithCode(1), "Failed open file");
}

TEST_F(ZtMemoryCachedStreamTest, DestructionWritesTheWindowToTheFile) {
    const fs::path path = mFolder.path("kept.bin");
    const std::vector<u8> data = pattern(50);
    {
        ZtMemoryCachedStream stream(4096, path.c_str());
        stream.write(data.data(), 50);
    }
    const std::vector<u8> onDisk = fileBytes(path);
    ASSERT_EQ(onDisk.size(), 4096u); // whole windows are written
    EXPECT_TRUE(std::equal(data.begin(), data.end(), onDisk.begin()));
}

// ---------------------------------------------------------------------------
// ZtFileStream

class ZtFileStreamTest : public ::testing::Test {
protected:
    TempFolder mFolder;
};

TEST_F(ZtFileStreamTest, WithoutAFileEverythingIsFalseOrZero) {
    ZtFileStream stream;
    u8 buffer[4] = {9, 9, 9, 9};
    EXPECT_FALSE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_FALSE(stream.isSeekable());
    EXPECT_FALSE(stream.isAsync());
    EXPECT_EQ(stream.read(buffer, 4), 0u);
    EXPECT_EQ(stream.readAsync(buffer, 4), 0u);
    EXPECT_EQ(stream.write(buffer, 4), 0u);
    EXPECT_EQ(stream.seek(2, 0), 0u);
    EXPECT_EQ(stream.getSize(), 0u);
    EXPECT_EQ(stream.getPosition(), 0u);
    stream.skip(3000); // reads nothing and ends
    stream.waitAsync();
    stream.close();
    EXPECT_EQ(buffer[0], 9);
}

TEST_F(ZtFileStreamTest, ForwardsToTheFileWithOriginsShiftedByOne) {
    const std::string path = mFolder.path("data.bin").string();
    const std::vector<u8> data = pattern(100);
    ZtFile file(path.c_str(), ZtFile::MODE_READ_WRITE);
    {
        ZtFileStream stream(&file);
        EXPECT_TRUE(stream.isReadable());
        EXPECT_TRUE(stream.isWritable());
        EXPECT_TRUE(stream.isSeekable());
        EXPECT_FALSE(stream.isAsync());
        EXPECT_EQ(stream.write(data.data(), 100), 100u);
        EXPECT_EQ(stream.getSize(), 100u);
        EXPECT_EQ(stream.getPosition(), 100u);
        // The end offset adds to the end, as the file does.
        EXPECT_EQ(stream.seek(-4, ZtStream::ORIGIN_END), 96u);
        EXPECT_EQ(stream.seek(-6, ZtStream::ORIGIN_CURRENT), 90u);
        EXPECT_EQ(stream.seek(10, ZtStream::ORIGIN_START), 10u);
        stream.skip(5);
        EXPECT_EQ(stream.getPosition(), 15u);
        u8 out[8] = {};
        EXPECT_EQ(stream.read(out, 8), 8u);
        EXPECT_EQ(std::memcmp(out, data.data() + 15, 8), 0);
    }
    // Destroying the stream leaves the file open.
    EXPECT_TRUE(file.isReadable());
    EXPECT_EQ(file.getPosition(), 23u);

    ZtFileStream stream(&file);
    stream.close();
    EXPECT_EQ(stream.getFile(), nullptr);
    EXPECT_FALSE(file.isReadable());
}

TEST_F(ZtFileStreamTest, ModesDecideWhatTheStreamDoes) {
    const std::string path = mFolder.path("modes.bin").string();
    {
        ZtFile writer(path.c_str(), ZtFile::MODE_WRITE);
        ZtFileStream stream(&writer);
        EXPECT_TRUE(stream.isWritable());
        EXPECT_FALSE(stream.isReadable());
        EXPECT_TRUE(stream.isSeekable());
        EXPECT_EQ(stream.write("abcdef", 6), 6u);
        u8 out[2];
        EXPECT_EQ(stream.read(out, 2), 0u);
    }
    ZtFile reader(path.c_str(), ZtFile::MODE_READ);
    ZtFileStream stream;
    stream.setFile(&reader);
    EXPECT_TRUE(stream.isReadable());
    EXPECT_FALSE(stream.isWritable());
    EXPECT_EQ(stream.write("x", 1), 0u);
    char out[8] = {};
    EXPECT_EQ(stream.read(out, 8), 6u);
    EXPECT_STREQ(out, "abcdef");
    EXPECT_EQ(stream.getSize(), 6u);
}

TEST_F(ZtFileStreamTest, SectorModeCountsTheEndOffsetBackwards) {
    const std::string path = mFolder.path("sector.bin").string();
    const std::vector<u8> data = pattern(5000);
    {
        ZtFile writer(path.c_str(), ZtFile::MODE_WRITE);
        writer.write(data.data(), 5000);
    }
    ZtFile file(path.c_str(), ZtFile::MODE_READ_SECTOR);
    ZtFileStream stream(&file);
    EXPECT_TRUE(stream.isAsync());
    EXPECT_EQ(stream.seek(4, ZtStream::ORIGIN_END), 4996u);
    EXPECT_EQ(stream.seek(2045, ZtStream::ORIGIN_START), 2045u);
    std::vector<u8> out(3000, 0);
    EXPECT_EQ(stream.readAsync(out.data(), 3000), 2955u); // only what the file holds
    stream.waitAsync();
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2955, data.begin() + 2045));
    EXPECT_EQ(stream.getPosition(), 5000u);
}

TEST_F(ZtFileStreamTest, AReaderLeavesTheFileRightAfterWhatItConsumed) {
    const std::string path = mFolder.path("reader.bin").string();
    const std::vector<u8> data = pattern(300);
    {
        ZtFile writer(path.c_str(), ZtFile::MODE_WRITE);
        writer.write(data.data(), 300);
    }
    ZtFile file(path.c_str(), ZtFile::MODE_READ);
    ZtFileStream stream(&file);
    {
        ZtStreamReader reader(stream, 128);
        reader.skip(10);
        EXPECT_EQ(reader.readU8(), data[10]);
        EXPECT_EQ(file.getPosition(), 128u); // read ahead
    }
    EXPECT_EQ(file.getPosition(), 11u);
}
