#include "CountingAllocator.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// An owned, growable memory stream that records the writes asked of it.
class RecordingStream : public ZtMemoryStream {
public:
    RecordingStream() : ZtMemoryStream(64, MODE_READ | MODE_WRITE | MODE_GROW, nullptr) {}
    u32 write(const void* buffer, u32 size) override {
        mWrites.push_back(size);
        return ZtMemoryStream::write(buffer, size);
    }
    std::vector<u32> mWrites;
};

u32 le32(const std::vector<u8>& bytes, u32 at) {
    return u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
}

std::vector<u8> writtenBytes(ZtMemoryStream& stream, u32 size) {
    const u8* start = static_cast<const u8*>(stream.getBuffer());
    return std::vector<u8>(start, start + size);
}

std::unique_ptr<ZtStreamWriter> makeWriter(bool bigEndian, ZtStream& stream, u32 bufferSize, u32 labels) {
    if (bigEndian) return std::make_unique<ZtStreamWriterSwap>(stream, bufferSize, labels);
    return std::make_unique<ZtStreamWriter>(stream, bufferSize, labels);
}

} // namespace

TEST(ZtStreamWriterTest, ByteOrderOfEachKind) {
    struct Case {
        const char* name;
        void (*write)(ZtStreamWriter&);
        std::vector<u8> little;
    };
    const Case cases[] = {
        {"u16", [](ZtStreamWriter& w) { w.writeU16(0x0102); }, {2, 1}},
        {"u32", [](ZtStreamWriter& w) { w.writeU32(0x01020304); }, {4, 3, 2, 1}},
        {"u64", [](ZtStreamWriter& w) { w.writeU64(0x0102030405060708ull); }, {8, 7, 6, 5, 4, 3, 2, 1}},
        {"s16", [](ZtStreamWriter& w) { w.writeS16(-2); }, {0xFE, 0xFF}},
        {"s32", [](ZtStreamWriter& w) { w.writeS32(-3); }, {0xFD, 0xFF, 0xFF, 0xFF}},
        {"s64", [](ZtStreamWriter& w) { w.writeS64(-4); }, {0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"f32", [](ZtStreamWriter& w) { w.writeF32(1.0f); }, {0x00, 0x00, 0x80, 0x3F}},
        {"f64", [](ZtStreamWriter& w) { w.writeF64(2.0); }, {0, 0, 0, 0, 0, 0, 0x00, 0x40}},
        {"vector3", [](ZtStreamWriter& w) { w.writeVector3(ZtVector3(1.0f, 1.0f, 1.0f)); },
         {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F}},
        {"vector4", [](ZtStreamWriter& w) { w.writeVector4(ZtVector4(1.0f, 1.0f, 1.0f, 2.0f)); },
         {0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0x40}},
        {"u8", [](ZtStreamWriter& w) { w.writeU8(0xAB); }, {0xAB}},
        {"raw", [](ZtStreamWriter& w) { w.write("\x01\x02\x03", 3); }, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (big ? " big-endian" : " little-endian"));
            ZtMemoryStream stream(64, 7, nullptr);
            {
                auto writer = makeWriter(big, stream, 64, 0);
                c.write(*writer);
            }
            std::vector<u8> expected = c.little;
            // The big-endian writer reverses each value (vectors value by value).
            if (big && std::strcmp(c.name, "raw") != 0) {
                const size_t width = std::strncmp(c.name, "vector", 6) == 0 ? 4 : expected.size();
                for (size_t at = 0; at < expected.size(); at += width)
                    std::reverse(expected.begin() + at, expected.begin() + at + width);
            }
            ASSERT_EQ(stream.getPosition(), expected.size());
            EXPECT_EQ(writtenBytes(stream, u32(expected.size())), expected);
        }
    }
}

TEST(ZtStreamWriterTest, TypedWritesFlushWhenTheBufferWouldFill) {
    RecordingStream stream;
    {
        ZtStreamWriter writer(stream, 8, 0);
        writer.writeU32(1);
        EXPECT_TRUE(stream.mWrites.empty());
        EXPECT_EQ(writer.getPosition(), 4u);
        writer.writeU32(2); // 4 + 4 >= 8: the first value goes out first
        EXPECT_EQ(stream.mWrites, (std::vector<u32>{4}));
        writer.writeU16(3);
        writer.writeU8(4);
        EXPECT_EQ(writer.getBuffered(), 7u);
        writer.writeU8(5); // 7 + 1 >= 8
        EXPECT_EQ(stream.mWrites, (std::vector<u32>{4, 7}));
        EXPECT_EQ(writer.getPosition(), 12u);
    }
    EXPECT_EQ(stream.mWrites, (std::vector<u32>{4, 7, 1}));
    const std::vector<u8> bytes = writtenBytes(stream, 12);
    EXPECT_EQ(bytes, (std::vector<u8>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 4, 5}));
}

TEST(ZtStreamWriterTest, BlocksAsLargeAsTheBufferBypassIt) {
    RecordingStream stream;
    std::vector<u8> big(10 * 1024);
    for (size_t i = 0; i < big.size(); ++i) big[i] = u8(i * 3);
    {
        ZtStreamWriter writer(stream, 4096, 0);
        writer.write("0123456789", 10);
        writer.write(big.data(), u32(big.size()));
        EXPECT_EQ(stream.mWrites, (std::vector<u32>{10, 10 * 1024}));
        writer.write("ab", 2);
        EXPECT_EQ(writer.getBuffered(), 2u);
    }
    std::vector<u8> bytes = writtenBytes(stream, 10 + 10 * 1024 + 2);
    EXPECT_EQ(std::memcmp(bytes.data(), "0123456789", 10), 0);
    EXPECT_TRUE(std::equal(big.begin(), big.end(), bytes.begin() + 10));
    EXPECT_EQ(bytes.back(), 'b');
}

TEST(ZtStreamWriterTest, ValuesLargerThanATinyBufferStillArriveWhole) {
    for (u32 bufferSize : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(bufferSize);
        ZtMemoryStream stream(64, 7, nullptr);
        {
            ZtStreamWriterSwap writer(stream, bufferSize, 0);
            writer.writeU32(0x01020304);
            writer.writeU8(5);
            writer.writeU64(0x060708090A0B0C0Dull);
            writer.writeString("ef");
        }
        EXPECT_EQ(writtenBytes(stream, 16),
                  (std::vector<u8>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 'e', 'f', 0}));
        EXPECT_EQ(stream.getPosition(), 16u);
    }
}

TEST(ZtStreamWriterTest, StringsAlignmentAndSeek) {
    ZtMemoryStream stream(64, 7, nullptr);
    {
        ZtStreamWriter writer(stream, 16, 0);
        writer.writeString("abc");
        EXPECT_EQ(writer.getPosition(), 4u);
        writer.align(4);
        EXPECT_EQ(writer.getPosition(), 4u);
        writer.writeU8(0xFF);
        writer.align(8);
        EXPECT_EQ(writer.getPosition(), 8u);
        writer.writeU32(0x11111111);
        EXPECT_EQ(writer.seek(1, ZtStream::ORIGIN_START), 1u);
        EXPECT_EQ(writer.getBuffered(), 0u);
        writer.writeU8('B');
        EXPECT_EQ(writer.getSize(), 64u); // the stream's size
    }
    EXPECT_EQ(writtenBytes(stream, 12),
              (std::vector<u8>{'a', 'B', 'c', 0, 0xFF, 0, 0, 0, 0x11, 0x11, 0x11, 0x11}));
}

TEST(ZtStreamWriterTest, LabelReferencedBeforeItIsDefinedGetsItsOffset) {
    // Big buffer: the placeholder is patched in the buffer; small buffer: it
    // was written out already and is patched through the stream.
    for (u32 bufferSize : {4096u, 16u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << bufferSize << (big ? " big-endian" : ""));
            ZtMemoryStream stream(64, 7, nullptr);
            {
                auto writer = makeWriter(big, stream, bufferSize, 16);
                writer->writeLabel(7);
                std::vector<u8> data(100, 0xAB);
                for (u8 b : data) writer->writeU8(b);
                EXPECT_TRUE(writer->defineLabel(7));
                EXPECT_EQ(writer->getPosition(), 104u);
                writer->writeU32(0x01020304);
                // A later reference gets the defined value at once.
                writer->writeLabel(7);
            }
            ASSERT_EQ(stream.getPosition(), 112u);
            std::vector<u8> bytes = writtenBytes(stream, 112);
            std::vector<u8> placeholder(bytes.begin(), bytes.begin() + 4);
            std::vector<u8> later(bytes.begin() + 108, bytes.end());
            const std::vector<u8> expected = big ? std::vector<u8>{0, 0, 0, 104} : std::vector<u8>{104, 0, 0, 0};
            EXPECT_EQ(placeholder, expected);
            EXPECT_EQ(later, expected);
            EXPECT_EQ(bytes[4], 0xAB);
            EXPECT_EQ(bytes[103], 0xAB);
            EXPECT_EQ(bytes[104], big ? 1 : 4);
        }
    }
}

TEST(ZtStreamWriterTest, EveryPendingReferenceIsFilled) {
    ZtMemoryStream stream(64, 7, nullptr);
    {
        ZtStreamWriter writer(stream, 8, 16);
        writer.writeLabel(3);
        writer.writeLabel(9); // never defined: stays 0
        writer.writeLabel(3);
        writer.writeU32(0xAAAAAAAA);
        EXPECT_TRUE(writer.defineLabel(3));
        EXPECT_FALSE(writer.defineLabel(3));
    }
    const std::vector<u8> bytes = writtenBytes(stream, 16);
    EXPECT_EQ(le32(bytes, 0), 16u);
    EXPECT_EQ(le32(bytes, 4), 0u);
    EXPECT_EQ(le32(bytes, 8), 16u);
    EXPECT_EQ(le32(bytes, 12), 0xAAAAAAAAu);
}

TEST(ZtStreamWriterTest, DefiningALabelTwiceGivesFalse) {
    ZtMemoryStream stream(64, 7, nullptr);
    ZtStreamWriter writer(stream, 64, 4);
    EXPECT_FALSE(writer.defineLabel(0));
    writer.writeU32(0);
    EXPECT_TRUE(writer.defineLabel(7));
    writer.writeU32(0);
    EXPECT_FALSE(writer.defineLabel(7));
    writer.writeLabel(7); // defined at 4
    writer.flush();
    EXPECT_EQ(le32(writtenBytes(stream, 12), 8), 4u);
}

TEST(ZtStreamWriterTest, ObjectAddressesServeAsLabelIds) {
    int first = 0, second = 0;
    ZtMemoryStream stream(64, 7, nullptr);
    {
        ZtStreamWriter writer(stream, 64, 8);
        writer.writeLabel(reinterpret_cast<uintptr_t>(&second));
        writer.writeLabel(reinterpret_cast<uintptr_t>(&first));
        EXPECT_TRUE(writer.defineLabel(reinterpret_cast<uintptr_t>(&first)));
        writer.writeU32(0);
        EXPECT_TRUE(writer.defineLabel(reinterpret_cast<uintptr_t>(&second)));
    }
    const std::vector<u8> bytes = writtenBytes(stream, 12);
    EXPECT_EQ(le32(bytes, 0), 12u);
    EXPECT_EQ(le32(bytes, 4), 8u);
}

TEST(ZtStreamWriterTest, NestedBlocksKeepTheirOwnLabelsRelativeToTheirBase) {
    ZtMemoryStream stream(128, 7, nullptr);
    {
        ZtStreamWriter writer(stream, 64, 16);
        writer.writeLabel(1); // outer reference, at 0
        writer.writeU32(0xEEEEEEEE);
        EXPECT_EQ(writer.pushBlock(), 8u);
        EXPECT_EQ(writer.getBlockDepth(), 1u);
        writer.writeLabel(1); // inner reference, at 8
        writer.write("0123456789", 10);
        EXPECT_TRUE(writer.defineLabel(1)); // 22 - 8
        EXPECT_TRUE(writer.defineLabel(2)); // defined before use: also relative
        writer.writeLabel(2);
        writer.popBlock();
        EXPECT_EQ(writer.getBlockDepth(), 0u);
        writer.writeLabel(2); // the inner label is forgotten: a placeholder
        EXPECT_TRUE(writer.defineLabel(1)); // resolves the outer reference only
    }
    const std::vector<u8> bytes = writtenBytes(stream, 30);
    EXPECT_EQ(le32(bytes, 0), 30u);
    EXPECT_EQ(le32(bytes, 8), 14u);
    EXPECT_EQ(le32(bytes, 22), 14u);
    EXPECT_EQ(le32(bytes, 26), 0u);
}

TEST(ZtStreamWriterTest, BlockStackAndLabelTableHaveLimits) {
    ZtMemoryStream stream(64, 7, nullptr);
    ZtStreamWriter writer(stream, 64, 2);
    for (int i = 0; i < 70; ++i) writer.pushBlock();
    EXPECT_EQ(writer.getBlockDepth(), ZtStreamWriter::BLOCK_DEPTH - 1);
    for (int i = 0; i < 69; ++i) writer.popBlock();
    EXPECT_EQ(writer.getBlockDepth(), 1u); // pops match the pushes, the extra ones included
    writer.popBlock();
    writer.popBlock(); // nothing below block 0
    EXPECT_EQ(writer.getBlockDepth(), 0u);

    writer.writeLabel(1);
    writer.writeLabel(2);
    writer.writeLabel(3); // the table is full: not recorded
    EXPECT_TRUE(writer.defineLabel(1));
    EXPECT_FALSE(writer.defineLabel(3)); // nothing to fill and no room for a definition
    writer.flush();
    const std::vector<u8> bytes = writtenBytes(stream, 12);
    EXPECT_EQ(le32(bytes, 0), 12u);
    EXPECT_EQ(le32(bytes, 8), 0u);
}

TEST(ZtStreamWriterTest, PatchOutsideTheBufferedBytesIsIgnored) {
    ZtMemoryStream stream(64, 7, nullptr);
    {
        ZtStreamWriterSwap writer(stream, 64, 0);
        writer.writeU32(0);
        writer.writeU32(0);
        writer.patchU32(4, 0x01020304);
        writer.patchU32(5, 0xFFFFFFFF);
        writer.patchU32(1000, 0xFFFFFFFF);
    }
    EXPECT_EQ(writtenBytes(stream, 8), (std::vector<u8>{0, 0, 0, 0, 1, 2, 3, 4}));
}

TEST(ZtStreamWriterTest, BuffersComeFromTheTempHeap) {
    CountingAllocator temp;
    ZtAllocator* before = ZtAllocator::getCategoryAllocator(5);
    ZtAllocator::setCategoryAllocator(5, &temp);
    {
        ZtMemoryStream stream(64, 7, &temp);
        const u32 afterStream = temp.mAllocCalls;
        {
            ZtStreamWriter writer(stream, 4096, 4096);
            EXPECT_EQ(temp.mAllocCalls, afterStream + 2);
            EXPECT_EQ(temp.mLastAlignment, 16u);
            writer.writeU32(5);
        }
        EXPECT_EQ(temp.mLive, 1); // only the stream's block
        EXPECT_EQ(stream.getPosition(), 4u);
    }
    EXPECT_EQ(temp.mLive, 0);
    ZtAllocator::setCategoryAllocator(5, before);
}
