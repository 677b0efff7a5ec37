#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<ZtStreamWriter> makeWriter(bool bigEndian, ZtStream& stream, u32 bufferSize, u32 labels = 0) {
    if (bigEndian) return std::make_unique<ZtStreamWriterSwap>(stream, bufferSize, labels);
    return std::make_unique<ZtStreamWriter>(stream, bufferSize, labels);
}

std::vector<u8> written(ZtMemoryStream& stream) {
    const u8* start = static_cast<const u8*>(stream.getBuffer());
    return std::vector<u8>(start, start + stream.getPosition());
}

// Writes `count` records through one writer kind and returns the stream's
// bytes; `result` receives writeFormat's result.
std::vector<u8> pack(bool bigEndian, const void* data, const char* format, u32 count, u32* result = nullptr,
                     u32 bufferSize = 256) {
    ZtMemoryStream stream(64, ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE | ZtMemoryStream::MODE_GROW,
                          nullptr);
    {
        auto writer = makeWriter(bigEndian, stream, bufferSize);
        const u32 r = writer->writeFormat(data, format, count);
        if (result != nullptr) *result = r;
    }
    return written(stream);
}

// Two back-to-back 7-byte records of a byte, a u16 and a u32.
const u8 kTwoRecords[14] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                            0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};

} // namespace

TEST(ZtStreamWriterFormatTest, ByteWordDwordRecordsInBothByteOrders) {
    u32 result = 0;
    EXPECT_EQ(pack(false, kTwoRecords, "BWD", 2, &result), std::vector<u8>(kTwoRecords, kTwoRecords + 14));
    EXPECT_EQ(result, 14u);

    // Big-endian: the byte as is, the u16 and the u32 each reversed.
    const std::vector<u8> big = {0x11, 0x33, 0x22, 0x77, 0x66, 0x55, 0x44,
                                 0x88, 0xAA, 0x99, 0xEE, 0xDD, 0xCC, 0xBB};
    EXPECT_EQ(pack(true, kTwoRecords, "BWD", 2, &result), big);
    EXPECT_EQ(result, 14u);
}

TEST(ZtStreamWriterFormatTest, QuadWordsAreSwappedWhole) {
    const u8 record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(pack(false, record, "Q", 1), std::vector<u8>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(pack(true, record, "Q", 1), std::vector<u8>({8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(ZtStreamWriterFormatTest, CaseAndCharactersOutsideGroupsConsumeNothing) {
    u8 records[30];
    for (u32 i = 0; i < sizeof(records); ++i) records[i] = u8(i * 7 + 1);
    // Each format describes the same 15-byte record: B W D Q.
    const char* formats[] = {"BWDQ", "bwdq", "bWdQ", " b 2w,,9d  7q 0", "B-W.D/Q!", "AbCw?d}q", "B W\tD Q"};
    for (bool big : {false, true}) {
        u32 expectedResult = 0;
        const std::vector<u8> expected = pack(big, records, "BWDQ", 2, &expectedResult);
        ASSERT_EQ(expected.size(), 30u);
        ASSERT_EQ(expectedResult, 30u);
        for (const char* format : formats) {
            SCOPED_TRACE(testing::Message() << '"' << format << '"' << (big ? " big-endian" : " little-endian"));
            u32 result = 0;
            EXPECT_EQ(pack(big, records, format, 2, &result), expected);
            EXPECT_EQ(result, 30u);
        }
    }
}

TEST(ZtStreamWriterFormatTest, NothingWrittenForNoRecordsOrNoFields) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        u32 result = 99;
        EXPECT_TRUE(pack(big, kTwoRecords, "BWD", 0, &result).empty());
        EXPECT_EQ(result, 0u);
        // Formats with no field codes, and missing arguments.
        for (const char* format : {"", " ,12,", "xyz", "ACEGZ"}) {
            result = 99;
            EXPECT_TRUE(pack(big, kTwoRecords, format, 1000000, &result).empty()) << format;
            EXPECT_EQ(result, 0u) << format;
        }
        EXPECT_TRUE(pack(big, kTwoRecords, nullptr, 2, &result).empty());
        EXPECT_EQ(result, 0u);
        EXPECT_TRUE(pack(big, nullptr, "BWD", 2, &result).empty());
        EXPECT_EQ(result, 0u);
    }
}

TEST(ZtStreamWriterFormatTest, BitFieldGroupWordPerWriterKind) {
    // A 4-bit field of 2 below a 28-bit field of 1.
    const u32 value = 18;
    // Little-endian: the word as it is in memory.
    EXPECT_EQ(pack(false, &value, "{4,28}", 1), std::vector<u8>({0x12, 0, 0, 0}));
    // Big-endian: the first field in the top bits, 2 * 2^28 + 1, high byte first.
    EXPECT_EQ(pack(true, &value, "{4,28}", 1), std::vector<u8>({0x20, 0, 0, 0x01}));
}

TEST(ZtStreamWriterFormatTest, BigEndianRepacksFieldsFromTheTop) {
    struct Case {
        const char* format;
        u32 value;
        u32 expected;
    };
    const Case cases[] = {
        {"{4,28}", 18, 0x20000001},
        {"{8,24}", 0x11223344, 0x44112233},
        {"{16,16}", 0xAAAABBBB, 0xBBBBAAAA},
        {"{32}", 0x12345678, 0x12345678},
        {"{1,1,30}", 0x00000001, 0x80000000},
        {"{1,1,30}", 0x00000002, 0x40000000},
        {"{1,1,30}", 0x00000004, 0x00000001},
        {"{8,8,8,8}", 0x04030201, 0x01020304},
        // Any non-digit separates widths; empty widths add nothing.
        {"{4 28}", 18, 0x20000001},
        {"{4;28}", 18, 0x20000001},
        {"{4,,28}", 18, 0x20000001},
        {"{,4,28,}", 18, 0x20000001},
        {"{04,028}", 18, 0x20000001},
        // Widths adding up to less than 32 leave the low bits clear.
        {"{4}", 0xF3, 0x30000000},
        {"{}", 0xFFFFFFFF, 0},
        // Past 32 bits: bits placed below bit 0 drop out, later fields are empty.
        {"{4,30}", 0xFFFFFFFF, 0xF3FFFFFF},
        {"{32,8}", 0x12345678, 0x12345678},
        {"{40}", 0x12345678, 0x00123456},
        {"{99999999999999}", 0x12345678, 0},
        // An unclosed group ends with the format.
        {"{8,24", 0x11223344, 0x44112233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " value 0x" << std::hex << c.value);
        u32 result = 0;
        const std::vector<u8> bytes = pack(true, &c.value, c.format, 1, &result);
        ASSERT_EQ(bytes.size(), 4u);
        EXPECT_EQ(result, 4u);
        const u32 got = u32(bytes[0]) << 24 | u32(bytes[1]) << 16 | u32(bytes[2]) << 8 | u32(bytes[3]);
        EXPECT_EQ(got, c.expected);
        // The little-endian writer writes the word unchanged.
        EXPECT_EQ(pack(false, &c.value, c.format, 1), std::vector<u8>({u8(c.value), u8(c.value >> 8),
                                                                       u8(c.value >> 16), u8(c.value >> 24)}));
    }
}

TEST(ZtStreamWriterFormatTest, GroupsAmongOtherFieldsAcrossRecords) {
    // The header-style record "{16,16}ddd": 16 bytes, twice.
    u32 records[8] = {0x00020001, 10, 11, 12, 0x00040003, 20, 21, 22};
    const u8* raw = reinterpret_cast<const u8*>(records);
    u32 result = 0;
    EXPECT_EQ(pack(false, records, "{16,16}ddd", 2, &result), std::vector<u8>(raw, raw + sizeof(records)));
    EXPECT_EQ(result, 32u);

    const std::vector<u8> big = pack(true, records, "{16,16}ddd", 2, &result);
    EXPECT_EQ(result, 32u);
    std::vector<u8> expected;
    for (u32 word : {0x00010002u, 10u, 11u, 12u, 0x00030004u, 20u, 21u, 22u})
        for (int shift = 24; shift >= 0; shift -= 8) expected.push_back(u8(word >> shift));
    EXPECT_EQ(big, expected);
}

TEST(ZtStreamWriterFormatTest, LettersInsideAGroupAreNotFieldCodes) {
    // Both kinds step over the group body, so the record is the group word
    // and one byte on either writer.
    const u8 record[5] = {0x44, 0x33, 0x22, 0x11, 0x99};
    EXPECT_EQ(pack(false, record, "{8,b24}b", 1), std::vector<u8>({0x44, 0x33, 0x22, 0x11, 0x99}));
    // "b" ends the 8-bit field like any separator.
    EXPECT_EQ(pack(true, record, "{8,b24}b", 1), std::vector<u8>({0x44, 0x11, 0x22, 0x33, 0x99}));
}

TEST(ZtStreamWriterFormatTest, SmallBufferFlushesBetweenFields) {
    // Seven 7-byte records through an 8-byte buffer.
    u8 records[49];
    for (u32 i = 0; i < sizeof(records); ++i) records[i] = u8(0xC0 + i);
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        u32 result = 0;
        const std::vector<u8> bytes = pack(big, records, "bwd", 7, &result, 8);
        EXPECT_EQ(result, 49u);
        ASSERT_EQ(bytes.size(), 49u);
        for (u32 r = 0; r < 7; ++r) {
            const u8* in = records + r * 7;
            const u8* out = bytes.data() + r * 7;
            EXPECT_EQ(out[0], in[0]);
            if (big) {
                EXPECT_EQ(std::vector<u8>(out + 1, out + 7), std::vector<u8>({in[2], in[1], in[6], in[5], in[4], in[3]}));
            } else {
                EXPECT_EQ(std::vector<u8>(out + 1, out + 7), std::vector<u8>(in + 1, in + 7));
            }
        }
    }
}

TEST(ZtStreamWriterFormatTest, LabelFieldsWriteLabelReferences) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ZtMemoryStream stream(64, ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE | ZtMemoryStream::MODE_GROW,
                              nullptr);
        {
            auto writer = makeWriter(big, stream, 256, 8);
            writer->writeU32(0xDEADBEEF);
            ASSERT_TRUE(writer->defineLabel(7)); // label 7 at position 4
            // Records: a label id and a u32; label 9 is defined only later.
            const u32 records[4] = {7, 0x01020304, 9, 0x05060708};
            EXPECT_EQ(writer->writeFormat(records, "ld", 2), 16u);
            ASSERT_TRUE(writer->defineLabel(9)); // position 20, fills the placeholder
        }
        const std::vector<u8> bytes = written(stream);
        ASSERT_EQ(bytes.size(), 20u);
        auto word = [&](u32 at) {
            return big ? u32(bytes[at]) << 24 | u32(bytes[at + 1]) << 16 | u32(bytes[at + 2]) << 8 | bytes[at + 3]
                       : u32(bytes[at]) | u32(bytes[at + 1]) << 8 | u32(bytes[at + 2]) << 16 | u32(bytes[at + 3]) << 24;
        };
        EXPECT_EQ(word(4), 4u);
        EXPECT_EQ(word(8), 0x01020304u);
        EXPECT_EQ(word(12), 20u);
        EXPECT_EQ(word(16), 0x05060708u);
    }
}
