#include "framework/ZtCrc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

// The register straight from its definition, one bit at a time.
u32 bitwiseRegister(const unsigned char* p, size_t size, u32 value) {
    for (size_t i = 0; i < size; ++i) {
        value ^= p[i];
        for (int k = 0; k < 8; ++k) value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
    }
    return value;
}

struct Crc32Test : ::testing::Test {
    std::mt19937 rng{20};
    // Random bytes, none of them zero when `text` is set, with 8 bytes of
    // slack in front so each length is also tried at every alignment.
    std::vector<unsigned char> randomBuffer(size_t size, bool text) {
        std::vector<unsigned char> b(size + 9);
        for (unsigned char& c : b) c = static_cast<unsigned char>(text ? 1 + rng() % 255 : rng() % 256);
        return b;
    }
};

TEST_F(Crc32Test, BytesMatchZlibAndTheDefinitionForEveryShortLengthAndAlignment) {
    for (size_t size = 0; size <= 67; ++size) {
        const std::vector<unsigned char> b = randomBuffer(size, false);
        for (size_t offset = 0; offset < 8; ++offset) {
            const unsigned char* p = b.data() + offset;
            // zlib's crc32 complements the register on entry and exit: its
            // standard value is the complement of the register from 0xFFFFFFFF.
            const u32 zlibValue = static_cast<u32>(crc32(0, p, static_cast<uInt>(size)));
            EXPECT_EQ(crc32UpdateBytes(p, size, 0xFFFFFFFFu), ~zlibValue) << size << " at " << offset;
            const u32 initial = static_cast<u32>(rng());
            EXPECT_EQ(crc32UpdateBytes(p, size, initial), bitwiseRegister(p, size, initial))
                << size << " at " << offset << " from " << std::hex << initial;
        }
    }
}

TEST_F(Crc32Test, TextRunsToItsTerminatorAndMatchesTheBytes) {
    for (size_t size = 0; size <= 67; ++size) {
        std::vector<unsigned char> b = randomBuffer(size, true);
        for (size_t offset = 0; offset < 8; ++offset) {
            std::vector<unsigned char> t(b.begin() + offset, b.begin() + offset + size);
            t.push_back(0);
            t.push_back(0x5A); // after the terminator: never read into the register
            const char* text = reinterpret_cast<const char*>(t.data());
            const u32 zlibValue = static_cast<u32>(crc32(0, t.data(), static_cast<uInt>(size)));
            EXPECT_EQ(crc32Update(text, 0xFFFFFFFFu), ~zlibValue) << size << " at " << offset;
            const u32 initial = static_cast<u32>(rng());
            EXPECT_EQ(crc32Update(text, initial), bitwiseRegister(t.data(), size, initial)) << size;
        }
    }
}

TEST_F(Crc32Test, LongBuffersAndChainedCallsAgree) {
    // A long buffer run at once equals the same bytes run in two pieces,
    // the second starting from the first one's register.
    const std::vector<unsigned char> b = randomBuffer(70000, false);
    const u32 whole = crc32UpdateBytes(b.data(), 70000, 0xFFFFFFFFu);
    EXPECT_EQ(whole, ~static_cast<u32>(crc32(0, b.data(), 70000)));
    for (size_t cut : {size_t(1), size_t(4096), size_t(33333), size_t(69999)})
        EXPECT_EQ(crc32UpdateBytes(b.data() + cut, 70000 - cut, crc32UpdateBytes(b.data(), cut, 0xFFFFFFFFu)), whole)
            << cut;
}

TEST_F(Crc32Test, EmptyAndNullInputsKeepTheInitialValue) {
    EXPECT_EQ(crc32Update("", 0x12345678u), 0x12345678u);
    EXPECT_EQ(crc32Update(nullptr, 0x9ABCDEF0u), 0x9ABCDEF0u);
    EXPECT_EQ(crc32UpdateBytes(nullptr, 0, 0xFFFFFFFFu), 0xFFFFFFFFu);
    // The check value of the standard CRC-32 is the complement of the register.
    EXPECT_EQ(~crc32Update("123456789", 0xFFFFFFFFu), 0xCBF43926u);
}

} // namespace
