#include "CountingAllocator.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

std::vector<u8> counting(u32 size) {
    std::vector<u8> bytes(size);
    for (u32 i = 0; i < size; ++i) bytes[i] = static_cast<u8>(i);
    return bytes;
}

u32 le32(const std::vector<u8>& bytes, u32 at) {
    return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
}

// A readable memory stream over a copy of `bytes`, with the reads asked of it.
class RecordingStream : public ZtStream {
public:
    explicit RecordingStream(std::vector<u8> bytes)
        : mBytes(std::move(bytes)), mInner(mBytes.data(), u32(mBytes.size()), 1) {}
    bool isReadable() override { return true; }
    bool isSeekable() override { return true; }
    u32 read(void* buffer, u32 size) override {
        mReads.push_back(size);
        return mInner.read(buffer, size);
    }
    u32 seek(s32 offset, u32 origin) override { return mInner.seek(offset, origin); }
    u32 getPosition() override { return mInner.getPosition(); }
    u32 getSize() override { return mInner.getSize(); }

    std::vector<u8> mBytes;
    ZtMemoryStream mInner;
    std::vector<u32> mReads;
};

} // namespace

TEST(ZtStreamReaderTest, ValuesPastTheEndReadAsZeroAndAreHandedBack) {
    const std::vector<u8> data = counting(10);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 10, 1);
    {
        ZtStreamReader reader(stream, 16);
        EXPECT_EQ(reader.readU32(), le32(data, 0));
        EXPECT_EQ(reader.readU32(), le32(data, 4));
        EXPECT_EQ(reader.readU32(), 0u);
        EXPECT_EQ(reader.getPosition(), 8u);
        // The two bytes left stay unconsumed: a smaller value still reads them.
        EXPECT_EQ(reader.readU16(), 0x0908u);
        EXPECT_EQ(reader.readU8(), 0u);
        EXPECT_EQ(reader.getPosition(), 10u);
    }
    EXPECT_EQ(stream.getPosition(), 10u);

    stream.seek(0, 0);
    {
        ZtStreamReader reader(stream, 16);
        reader.readU32();
        reader.readU32();
        EXPECT_EQ(reader.readU32(), 0u);
    }
    EXPECT_EQ(stream.getPosition(), 8u); // 8 consumed, 2 read ahead handed back
}

TEST(ZtStreamReaderTest, TypedReadsAreLittleEndian) {
    const u8 bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
    struct Case {
        const char* name;
        u64 (*read)(ZtStreamReader&);
        u64 expected;
    };
    const Case cases[] = {
        {"u16", [](ZtStreamReader& r) { return u64(r.readU16()); }, 0x0201},
        {"u32", [](ZtStreamReader& r) { return u64(r.readU32()); }, 0x04030201},
        {"u64", [](ZtStreamReader& r) { return r.readU64(); }, 0x8807060504030201ull},
        {"s16", [](ZtStreamReader& r) { return u64(s64(r.readS16())); }, 0x0201},
        {"s32", [](ZtStreamReader& r) { return u64(s64(r.readS32())); }, 0x04030201},
        {"s64", [](ZtStreamReader& r) { return u64(r.readS64()); }, 0x8807060504030201ull},
        {"u8", [](ZtStreamReader& r) { return u64(r.readU8()); }, 0x01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZtMemoryStream stream(const_cast<u8*>(bytes), sizeof(bytes), 1);
        ZtStreamReader reader(stream, 64);
        EXPECT_EQ(c.read(reader), c.expected);
    }
    // Sign extension of the signed reads.
    const u8 negative[] = {0xFE, 0xFF, 0xFD, 0xFF, 0xFF, 0xFF};
    ZtMemoryStream stream(const_cast<u8*>(negative), sizeof(negative), 1);
    ZtStreamReader reader(stream, 64);
    EXPECT_EQ(reader.readS16(), -2);
    EXPECT_EQ(reader.readS32(), -3);
}

TEST(ZtStreamReaderTest, FloatsAndVectorsReadTheirBitPatterns) {
    const f32 values[] = {1.5f, -2.25f, 3.0f, 0.125f, 7.0f};
    const f64 wide = -1234.5678;
    std::vector<u8> bytes(sizeof(values) + sizeof(wide));
    std::memcpy(bytes.data(), values, sizeof(values));
    std::memcpy(bytes.data() + sizeof(values), &wide, sizeof(wide));
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), 1);
    ZtStreamReader reader(stream, 13); // values straddle the refills
    EXPECT_EQ(reader.readF32(), 1.5f);
    ZtVector3 v3(9, 9, 9);
    v3.w = 9;
    reader.readVector3(&v3);
    EXPECT_EQ(v3, ZtVector3(-2.25f, 3.0f, 0.125f)); // the fourth float 0 included
    EXPECT_EQ(reader.readF32(), 7.0f);
    EXPECT_EQ(reader.readF64(), wide);
    EXPECT_EQ(reader.readF32(), 0.0f);
    EXPECT_EQ(reader.readF64(), 0.0);
}

TEST(ZtStreamReaderTest, VectorsAtTheEndAreZeroAndConsumeNothing) {
    const f32 values[] = {1.0f, 2.0f, 3.0f};
    ZtMemoryStream stream(const_cast<f32*>(values), sizeof(values), 1);
    ZtStreamReader reader(stream, 64);
    ZtVector4 v4(9, 9, 9, 9);
    reader.readVector4(&v4);
    EXPECT_EQ(v4, ZtVector4());
    ZtVector3 v3;
    reader.readVector3(&v3);
    EXPECT_EQ(v3, ZtVector3(1.0f, 2.0f, 3.0f));
    reader.readVector3(&v3);
    EXPECT_EQ(v3, ZtVector3());
}

TEST(ZtStreamReaderTest, RefillsCarryTheUnreadBytesAcrossTheBufferEdge) {
    const std::vector<u8> data = counting(100);
    for (u32 bufferSize : {4u, 5u, 6u, 7u, 13u, 128u}) {
        SCOPED_TRACE(bufferSize);
        ZtMemoryStream stream(const_cast<u8*>(data.data()), 100, 1);
        ZtStreamReader reader(stream, bufferSize);
        u32 at = 0;
        // Alternating sizes keep the values off the buffer's edges.
        while (at + 7 <= 100) {
            EXPECT_EQ(reader.readU8(), data[at]);
            EXPECT_EQ(reader.readU16(), u16(data[at + 1] | data[at + 2] << 8));
            EXPECT_EQ(reader.readU32(), le32(data, at + 3));
            at += 7;
            EXPECT_EQ(reader.getPosition(), at);
        }
    }
}

TEST(ZtStreamReaderTest, AFillNeverAsksForMoreThanThePreviousFill) {
    RecordingStream stream(counting(10));
    ZtStreamReader reader(stream, 16);
    reader.readU32();
    reader.readU32();
    reader.readU32(); // refill: 2 unread, asks for 10 - 2
    EXPECT_EQ(stream.mReads, (std::vector<u32>{16, 8}));
}

TEST(ZtStreamReaderTest, LargeReadsGoStraightToTheDestination) {
    const std::vector<u8> data = counting(200);
    RecordingStream stream(data);
    ZtStreamReader reader(stream, 8);
    EXPECT_EQ(reader.readU8(), 0u);
    std::vector<u8> out(50, 0xEE);
    // 7 from the buffer, 43 straight from the stream, then a refill of 8.
    EXPECT_EQ(reader.read(out.data(), 50), 50u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin() + 1));
    EXPECT_EQ(stream.mReads, (std::vector<u32>{8, 43, 8}));
    EXPECT_EQ(reader.getPosition(), 51u);
    EXPECT_EQ(reader.readU8(), 51u);
    // A read inside the buffer touches nothing.
    u8 small[3];
    EXPECT_EQ(reader.read(small, 3), 3u);
    EXPECT_EQ(small[2], 54u);
    EXPECT_EQ(stream.mReads.size(), 3u);
}

TEST(ZtStreamReaderTest, ReadsAtTheEndDeliverWhatIsLeft) {
    const std::vector<u8> data = counting(20);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 20, 1);
    {
        ZtStreamReader reader(stream, 8);
        reader.skip(5);
        std::vector<u8> out(64, 0xEE);
        EXPECT_EQ(reader.read(out.data(), 64), 15u);
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + 15, data.begin() + 5));
        EXPECT_EQ(out[15], 0xEE);
        EXPECT_EQ(reader.read(out.data(), 4), 0u);
        EXPECT_EQ(reader.readU8(), 0u);
        EXPECT_EQ(reader.getPosition(), 20u);
    }
    EXPECT_EQ(stream.getPosition(), 20u);
}

TEST(ZtStreamReaderTest, ReadStringStopsAtZeroLimitOrEnd) {
    const char bytes[] = "abcdef\0gh\0xyz"; // the last text has no terminator in the stream
    struct Case {
        u32 size;
        const char* first;
        u32 firstCount;
    };
    const Case cases[] = {{16, "abcdef", 6}, {4, "abc", 3}, {1, "", 0}};
    for (const Case& c : cases) {
        for (u32 bufferSize : {3u, 64u}) {
            SCOPED_TRACE(testing::Message() << c.size << " buffer " << bufferSize);
            ZtMemoryStream stream(const_cast<char*>(bytes), sizeof(bytes) - 1, 1);
            ZtStreamReader reader(stream, bufferSize);
            char out[16];
            std::memset(out, 'Q', sizeof(out));
            EXPECT_EQ(reader.readString(out, c.size), c.firstCount);
            EXPECT_STREQ(out, c.first);
            EXPECT_EQ(reader.getPosition(), 7u); // consumed through the zero
            EXPECT_EQ(reader.readString(out, 16), 2u);
            EXPECT_STREQ(out, "gh");
            EXPECT_EQ(reader.readString(out, 16), 3u);
            EXPECT_STREQ(out, "xyz");
            EXPECT_EQ(reader.readString(out, 16), 0u);
            EXPECT_STREQ(out, "");
        }
    }
}

TEST(ZtStreamReaderTest, SkipAdvancesAcrossRefillsAndStopsAtTheEnd) {
    const std::vector<u8> data = counting(100);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 100, 1);
    ZtStreamReader reader(stream, 8);
    reader.skip(0);
    reader.skip(-3);
    EXPECT_EQ(reader.getPosition(), 0u);
    reader.skip(21);
    EXPECT_EQ(reader.getPosition(), 21u);
    EXPECT_EQ(reader.readU8(), 21u);
    reader.skip(1000);
    EXPECT_EQ(reader.getPosition(), 100u);
    EXPECT_EQ(reader.readU8(), 0u);
}

TEST(ZtStreamReaderTest, SeekCountsFromWhatWasConsumed) {
    const std::vector<u8> data = counting(100);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 100, 1);
    ZtStreamReader reader(stream, 32);
    reader.readU8();
    reader.readU8();
    reader.readU8();
    EXPECT_EQ(stream.getPosition(), 32u); // read ahead
    // A seek by 0 hands the bytes read ahead back to the stream.
    EXPECT_EQ(reader.seek(0, ZtStream::ORIGIN_CURRENT), 3u);
    EXPECT_EQ(stream.getPosition(), 3u);
    EXPECT_EQ(reader.getBuffered(), 0u);
    EXPECT_EQ(reader.seek(2, ZtStream::ORIGIN_CURRENT), 5u);
    EXPECT_EQ(reader.readU8(), 5u);
    EXPECT_EQ(reader.seek(-4, ZtStream::ORIGIN_CURRENT), 2u);
    EXPECT_EQ(reader.readU8(), 2u);
    EXPECT_EQ(reader.seek(90, ZtStream::ORIGIN_START), 90u);
    EXPECT_EQ(reader.readU8(), 90u);
    EXPECT_EQ(reader.seek(3, ZtStream::ORIGIN_END), 97u);
    EXPECT_EQ(reader.readU8(), 97u);
}

TEST(ZtStreamReaderTest, AlignSkipsToTheNextMultiple) {
    const std::vector<u8> data = counting(64);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 64, 1);
    ZtStreamReader reader(stream, 16);
    reader.align(4);
    EXPECT_EQ(reader.getPosition(), 0u);
    reader.readU8();
    reader.align(4);
    EXPECT_EQ(reader.getPosition(), 4u);
    reader.align(4);
    EXPECT_EQ(reader.getPosition(), 4u);
    reader.align(16);
    EXPECT_EQ(reader.getPosition(), 16u);
    EXPECT_EQ(reader.readU8(), 16u);
}

TEST(ZtStreamReaderTest, BufferComesFromTheTempHeapAlignedTo128) {
    CountingAllocator temp;
    ZtAllocator* before = ZtAllocator::getCategoryAllocator(5);
    ZtAllocator::setCategoryAllocator(5, &temp);
    const std::vector<u8> data = counting(10);
    ZtMemoryStream stream(const_cast<u8*>(data.data()), 10, 1);
    {
        ZtStreamReader reader(stream, 20480);
        EXPECT_EQ(temp.mAllocCalls, 1u);
        EXPECT_EQ(temp.mLastAlignment, 128u);
        EXPECT_EQ(reader.readU8(), 0u);
    }
    EXPECT_EQ(temp.mLive, 0);

    // Without a buffer nothing is read, and nothing breaks.
    temp.mFailAll = true;
    stream.seek(0, 0);
    {
        ZtStreamReader reader(stream, 64);
        EXPECT_EQ(reader.readU32(), 0u);
        EXPECT_EQ(reader.readU8(), 0u);
        u8 out[4] = {};
        EXPECT_EQ(reader.read(out, 4), 4u); // straight from the stream
        EXPECT_EQ(out[3], 3u);
    }
    EXPECT_EQ(stream.getPosition(), 4u);
    ZtAllocator::setCategoryAllocator(5, before);
}

TEST(ZtStreamReaderTest, AStreamThatCannotReadGivesZeros) {
    ZtStream nothing;
    ZtStreamReader reader(&nothing, 64);
    EXPECT_EQ(reader.readU64(), 0u);
    EXPECT_FALSE(reader.fill());
    char text[4] = "abc";
    EXPECT_EQ(reader.readString(text, 4), 0u);
    EXPECT_STREQ(text, "");
    ZtStreamReader none(nullptr, 64);
    EXPECT_EQ(none.readU32(), 0u);
    EXPECT_EQ(none.getPosition(), 0u);
}
