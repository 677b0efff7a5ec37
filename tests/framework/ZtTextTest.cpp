#include "framework/ZtText.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "あ" (U+3042) in both encodings.
const char kSjisA[] = "\x82\xA0";
const char kUtf8A[] = "\xE3\x81\x82";

std::string hex(const std::string& bytes) {
    std::string out;
    char buf[4];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

// Converts all of `in` with a buffer that is large enough; empty on error.
std::string toUtf8(const std::string& sjis) {
    std::vector<char> out(sjis.size() * 3 + 1);
    const s32 r = shiftJisToUtf8(sjis.data(), static_cast<s32>(sjis.size()), out.data(), static_cast<s32>(out.size()));
    return r < 0 ? std::string("<error>") : std::string(out.data(), r - 1);
}

std::string toSjis(const std::string& utf8) {
    std::vector<char> out(utf8.size() + 1);
    const s32 r = utf8ToShiftJis(utf8.data(), static_cast<s32>(utf8.size()), out.data(), static_cast<s32>(out.size()));
    return r < 0 ? std::string("<error>") : std::string(out.data(), r - 1);
}

// Every code of the table, in code order.
struct TableCode {
    u32 code;
    u16 unit;
};
std::vector<TableCode> allCodes() {
    std::vector<TableCode> codes;
    for (u32 code = 1; code <= 0xFFFF; ++code) {
        const u16 unit = shiftJisCodeToUnicode(code);
        if (unit != 0) codes.push_back({code, unit});
    }
    return codes;
}

std::string codeBytes(u32 code) {
    std::string s;
    if (code > 0xFF) s += static_cast<char>(code >> 8);
    s += static_cast<char>(code & 0xFF);
    return s;
}

}  // namespace

TEST(ZtTextTableTest, HoldsTheCodePageAndNothingElse) {
    const std::vector<TableCode> codes = allCodes();
    u32 singles = 0, doubles = 0, last = 0;
    for (const TableCode& c : codes) {
        (c.code < 0x100 ? singles : doubles) += 1;
        last = c.code;
    }
    // 255 single bytes (65 of them without a character) and the pairs: 7,979 entries.
    EXPECT_EQ(singles, 190u);
    EXPECT_EQ(doubles, 7724u);
    EXPECT_EQ(255u + doubles, 7979u);
    EXPECT_EQ(last, 0xFC4Bu);

    struct Case {
        u32 code;
        u16 unit;
    };
    const Case cases[] = {
        {0x41, 0x0041},   {0x5C, 0x005C},   {0x7E, 0x007E},   {0xA1, 0xFF61},   {0xB1, 0xFF71},
        {0xDF, 0xFF9F},   {0x80, 0},        {0xA0, 0},        {0xFD, 0},        {0xFF, 0},
        {0x8140, 0x3000}, {0x815F, 0xFF3C}, {0x8160, 0xFF5E}, {0x8161, 0x2225}, {0x817C, 0xFF0D},
        {0x81CA, 0xFFE2}, {0x82A0, 0x3042}, {0x8740, 0x2460}, {0x8754, 0x2160}, {0x889F, 0x4E9C},
        {0xED40, 0x7E8A}, {0xEEEF, 0x2170}, {0xFA40, 0x2170}, {0xFA5C, 0x7E8A}, {0xFC4B, 0x9ED1},
        {0x8540, 0},      {0x817F, 0},      {0xF040, 0},      {0xFC4C, 0},      {0x823F, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(shiftJisCodeToUnicode(c.code), c.unit) << std::hex << c.code;
}

TEST(ZtTextTableTest, ReverseLookupGivesTheLowestCodeOfEachCharacter) {
    struct Case {
        u32 unit;
        u32 code;
    };
    const Case cases[] = {
        {0x0041, 0x41},   {0xFF71, 0xB1},   {0x3042, 0x82A0}, {0x2252, 0x81E0},  // also 0x8790
        {0xFFE2, 0x81CA},                                                        // also 0xEEF9, 0xFA54
        {0x2160, 0x8754},                                                        // also 0xFA4A
        {0x2170, 0xEEEF},                                                        // also 0xFA40
        {0x7E8A, 0xED40},                                                        // also 0xFA5C
        {0x00E9, 0},      {0xD83D, 0},      {0x0000, 0},      {0x10000, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(unicodeToShiftJisCode(c.unit), c.code) << std::hex << c.unit;

    // Every code converts back to itself or to a lower code of the same character.
    for (const TableCode& c : allCodes()) {
        const u32 back = unicodeToShiftJisCode(c.unit);
        ASSERT_NE(back, 0u) << std::hex << c.code;
        ASSERT_LE(back, c.code) << std::hex << c.code;
        ASSERT_EQ(shiftJisCodeToUnicode(back), c.unit) << std::hex << c.code;
    }
}

TEST(ZtTextUtf8Test, SequenceLengthOfEveryLeadByteRange) {
    struct Case {
        u8 first, last;
        u32 length;
    };
    const Case cases[] = {{0x00, 0x7F, 1}, {0x80, 0xBF, 0}, {0xC0, 0xDF, 2}, {0xE0, 0xEF, 3},
                          {0xF0, 0xF7, 4}, {0xF8, 0xFB, 5}, {0xFC, 0xFD, 6}, {0xFE, 0xFF, 0}};
    for (const Case& c : cases)
        for (u32 b = c.first; b <= c.last; ++b) EXPECT_EQ(utf8SequenceLength(static_cast<u8>(b)), c.length) << b;
}

TEST(ZtTextUtf8Test, LengthCountsCharacters) {
    struct Case {
        const char* text;
        s32 count;
        u32 chars;
    };
    const Case cases[] = {
        {"abc", -1, 3},
        {"a\xE3\x81\x82" "b", -1, 3},
        {"\xF0\x9F\x98\x80!", -1, 2},
        {"a\xE3\x81\x82" "b", 4, 2},   // the count ends the text
        {"\x81" "abc", -1, 0},         // starts with a continuation byte
        {"ab\xFF", -1, 0},
        {"", -1, 0},
        {"abc", 0, 0},
        {"a\xE3\x81", -1, 2},          // a sequence cut by the end counts once
        {"a\xE3\x81\x82" "b", 2, 2},
        {nullptr, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(utf8Length(c.text, c.count), c.chars) << (c.text ? hex(c.text) : "null");
}

TEST(ZtTextUtf8Test, ToUtf32DecodesUpToTheOutputLimit) {
    u32 out[8];
    // 1-, 2-, 3-, 4- and 6-byte sequences (the last one outside Unicode, decoded bit by bit).
    const char text[] = "A\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80\xFD\xBF\xBF\xBF\xBF\xBF";
    ASSERT_EQ(utf8ToUtf32(text, -1, out, 8), 5u);
    EXPECT_EQ(out[0], 0x41u);
    EXPECT_EQ(out[1], 0xE9u);
    EXPECT_EQ(out[2], 0x3042u);
    EXPECT_EQ(out[3], 0x1F600u);
    EXPECT_EQ(out[4], 0x7FFFFFFFu);
    EXPECT_EQ(out[5], 0u);

    // At most outCount - 1 code points, then the 0.
    u32 small[3] = {9, 9, 9};
    EXPECT_EQ(utf8ToUtf32(text, -1, small, 3), 2u);
    EXPECT_EQ(small[2], 0u);

    // A count of -1 reads up to the zero; other counts of 0 or less give nothing.
    for (s32 count : {0, -2}) {
        out[0] = 7;
        EXPECT_EQ(utf8ToUtf32("abc", count, out, 8), 0u);
        EXPECT_EQ(out[0], 0u);
    }
    EXPECT_EQ(utf8ToUtf32("abc", 2, out, 8), 2u);
    EXPECT_EQ(utf8ToUtf32("abc", -1, nullptr, 8), 0u);
}

TEST(ZtTextUtf8Test, ToUtf32MovesOnOverBytesThatStartNothing) {
    u32 out[8];
    ASSERT_EQ(utf8ToUtf32("\x80" "a\xFE" "b", -1, out, 8), 4u);
    EXPECT_EQ(out[0], 0xFFFDu);
    EXPECT_EQ(out[1], u32('a'));
    EXPECT_EQ(out[2], 0xFFFDu);
    EXPECT_EQ(out[3], u32('b'));

    // A sequence cut by the count ends the text without reading past it.
    const char cut[] = {'x', '\xE3', '\x81', '\x82'};
    ASSERT_EQ(utf8ToUtf32(cut, 3, out, 8), 2u);
    EXPECT_EQ(out[1], 0xFFFDu);
    EXPECT_EQ(out[2], 0u);
}

TEST(ZtTextShiftJisTest, AsciiAndPairTests) {
    EXPECT_TRUE(isAscii("plain text ~", -1));
    EXPECT_FALSE(isAscii("caf\xC3\xA9", -1));
    EXPECT_TRUE(isAscii("caf\xC3\xA9", 3));            // the count ends before the high byte
    EXPECT_TRUE(isAscii("ab\0\xFF", 4));               // so does the terminating zero
    EXPECT_TRUE(isAscii("", -1));

    struct Pair {
        const char* bytes;
        bool pair;
    };
    const Pair pairs[] = {{"\x81\x40", true},  {"\x9F\xFC", true},  {"\xE0\x7E", true},  {"\xFC\x80", true},
                          {"\xFA\x40", true},  {"\x80\x40", false}, {"\xA0\x40", false}, {"\xFD\x40", false},
                          {"\x81\x3F", false}, {"\x81\x7F", false}, {"\x81\xFD", false}, {"\x81", false},
                          {"A\x40", false}};
    for (const Pair& p : pairs) EXPECT_EQ(isShiftJisPair(p.bytes), p.pair) << hex(p.bytes);
}

TEST(ZtTextShiftJisTest, ClassifyIsStricterThanThePairTest) {
    struct Case {
        u8 byte, next;
        u32 bytes, kind;
    };
    const Case cases[] = {
        {0x00, 0x00, 1, ZtShiftJis::KIND_ASCII},    {0x7F, 0x82, 1, ZtShiftJis::KIND_ASCII},
        {0x81, 0x40, 2, ZtShiftJis::KIND_DOUBLE},   {0x9F, 0xFC, 2, ZtShiftJis::KIND_DOUBLE},
        {0xE0, 0x80, 2, ZtShiftJis::KIND_DOUBLE},   {0xEF, 0x7E, 2, ZtShiftJis::KIND_DOUBLE},
        {0xA1, 0x00, 1, ZtShiftJis::KIND_KATAKANA}, {0xDF, 0x82, 1, ZtShiftJis::KIND_KATAKANA},
        {0x80, 0x40, 0, ZtShiftJis::KIND_INVALID},  {0xA0, 0x40, 0, ZtShiftJis::KIND_INVALID},
        {0xF0, 0x40, 0, ZtShiftJis::KIND_INVALID},  {0xFA, 0x40, 0, ZtShiftJis::KIND_INVALID},
        {0xFC, 0x40, 0, ZtShiftJis::KIND_INVALID},  {0xFF, 0x40, 0, ZtShiftJis::KIND_INVALID},
        {0x82, 0x3F, 0, ZtShiftJis::KIND_INVALID},  {0x82, 0x7F, 0, ZtShiftJis::KIND_INVALID},
        {0x82, 0xFD, 0, ZtShiftJis::KIND_INVALID},  {0x82, 0x00, 0, ZtShiftJis::KIND_INVALID},
    };
    for (const Case& c : cases) {
        u32 kind = 99;
        EXPECT_EQ(shiftJisClassify(c.byte, c.next, &kind), c.bytes) << std::hex << u32(c.byte) << " " << u32(c.next);
        EXPECT_EQ(kind, c.kind) << std::hex << u32(c.byte) << " " << u32(c.next);
    }
    EXPECT_EQ(shiftJisClassify(0x41, 0, nullptr), 1u);
}

TEST(ZtTextShiftJisTest, ToUtf8ConvertsAndMeasures) {
    char out[16];
    EXPECT_EQ(shiftJisToUtf8(kSjisA, -1, out, sizeof out), 4);
    EXPECT_STREQ(out, kUtf8A);
    EXPECT_EQ(shiftJisToUtf8(kSjisA, -1, nullptr, 0), 4);

    struct Case {
        std::string sjis;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"abc", "abc"},
        {"\xB1\xB2\xDF", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBE\x9F"},     // half-width katakana
        {"a\x82\xA0z", "a\xE3\x81\x82z"},
        {"\x81\x5F", "\xEF\xBC\xBC"},                                 // full-width backslash
        {"\x81\xCA", "\xEF\xBF\xA2"},                                 // full-width not sign
        {"\x81\x91", "\xEF\xBF\xA0"},                                 // full-width cent
        {"\x87\x40\x81\x98", "\xE2\x91\xA0\xC2\xA7"},                // NEC circled 1, section sign (2 UTF-8 bytes)
        {"\xED\x40", "\xE7\xBA\x8A"},                                 // NEC-selected extension
        {"x\x85\x40y", "xy"},                                         // a code without a character is dropped
        {"\xEB\x40", ""},
        {std::string("a\0b", 3), std::string("a\0b", 3)},          // with a count the zero is a character
    };
    for (const Case& c : cases) EXPECT_EQ(hex(toUtf8(c.sjis)), hex(c.utf8)) << hex(c.sjis);
}

TEST(ZtTextShiftJisTest, ToUtf8RejectsInvalidText) {
    char out[16];
    const char* invalid[] = {
        "\xFA\x40",    // extension lead byte: not accepted by the strict test
        "\xFC\x4B",
        "\xF0\x40",    // user-defined area
        "\x80",
        "\xA0",
        "\xFD",
        "ab\x82",      // lead byte at the end of the text
        "\x82\x20",    // bad second byte
    };
    for (const char* text : invalid) {
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(shiftJisToUtf8(text, -1, out, sizeof out), -1) << hex(text);
        EXPECT_EQ(shiftJisToUtf8(text, -1, nullptr, 0), -1) << hex(text);
        EXPECT_NE(std::memchr(out, 0, sizeof out), nullptr) << "output left unterminated";
    }
    // A lead byte whose second byte lies past the count is incomplete.
    EXPECT_EQ(shiftJisToUtf8("\x82\xA0", 1, out, sizeof out), -1);
    EXPECT_EQ(shiftJisToUtf8("abc", -1, out, 0), -1);
    EXPECT_EQ(shiftJisToUtf8("abc", -1, out, -5), -1);
}

TEST(ZtTextShiftJisTest, FromUtf8ConvertsAndRejectsWhatTheCodePageLacks) {
    EXPECT_EQ(hex(toSjis(kUtf8A)), hex(kSjisA));
    char out[16];
    EXPECT_EQ(utf8ToShiftJis(kUtf8A, -1, nullptr, 0), 3);

    struct Case {
        std::string utf8;
        std::string sjis;
    };
    const std::vector<Case> cases = {
        {"file.txt", "file.txt"},
        {"\xEF\xBD\xB1", "\xB1"},                   // half-width katakana stays one byte
        {"\xE2\x89\x92", "\x81\xE0"},               // U+2252: the lowest of 0x81E0 and 0x8790
        {"\xE2\x85\xB0", "\xEE\xEF"},               // U+2170: 0xEEEF before 0xFA40
        {"\xE7\xBA\x8A", "\xED\x40"},               // U+7E8A: 0xED40 before 0xFA5C
        {"\xC2\xA7", "\x81\x98"},
    };
    for (const Case& c : cases) EXPECT_EQ(hex(toSjis(c.utf8)), hex(c.sjis)) << hex(c.utf8);

    const char* unmappable[] = {
        "caf\xC3\xA9",           // U+00E9
        "\xF0\x9F\x98\x80",      // beyond the basic plane
        "\x80",                  // a continuation byte on its own
        "\xE3\x81",              // cut short
        "\xE3\x41\x82",          // bad continuation byte
        "\xC1\x81",              // overlong 'A'
        "\xFE",
    };
    for (const char* text : unmappable) {
        std::memset(out, 'Q', sizeof out);
        EXPECT_EQ(utf8ToShiftJis(text, -1, out, sizeof out), -1) << hex(text);
        EXPECT_EQ(utf8ToShiftJis(text, -1, nullptr, 0), -1) << hex(text);
        EXPECT_NE(std::memchr(out, 0, sizeof out), nullptr);
    }
    // The character before the bad one is kept in the terminated output.
    EXPECT_EQ(utf8ToShiftJis("ab\xC3\xA9", -1, out, sizeof out), -1);
    EXPECT_STREQ(out, "ab");
    // The zero byte has no entry: only the terminator ends a text.
    EXPECT_EQ(utf8ToShiftJis("a\0b", 3, out, sizeof out), -1);
    EXPECT_EQ(utf8ToShiftJis("abc", -1, out, 0), -1);
}

// The bound: a too-small buffer is filled up to its last byte, which holds the
// terminator, and never beyond. Shift-JIS output is cut at a whole character
// without error; a double-byte code that does not fit whole is an error.
TEST(ZtTextShiftJisTest, FromUtf8NeverWritesPastTheBuffer) {
    const std::string utf8 = "a\xE3\x81\x82" "b";   // a, あ, b -> 61 82 A0 62
    struct Case {
        s32 size;
        s32 result;
        const char* text;
    };
    const Case cases[] = {
        {1, 1, ""},             // no room at all: cut without error
        {2, 2, "a"},
        {3, -1, "a"},           // room for half of あ
        {4, 4, "a\x82\xA0"},
        {5, 5, "a\x82\xA0" "b"},
        {9, 5, "a\x82\xA0" "b"},
    };
    for (const Case& c : cases) {
        char buffer[16];
        std::memset(buffer, 'Q', sizeof buffer);
        EXPECT_EQ(utf8ToShiftJis(utf8.c_str(), -1, buffer, c.size), c.result) << c.size;
        EXPECT_STREQ(buffer, c.text) << c.size;
        for (s32 i = c.size; i < s32(sizeof buffer); ++i) ASSERT_EQ(buffer[i], 'Q') << "size " << c.size;
    }
}

TEST(ZtTextShiftJisTest, ToUtf8NeverWritesPastTheBuffer) {
    const std::string sjis = "a\x82\xA0\xB1";   // a, あ, ｱ -> 1 + 3 + 3 UTF-8 bytes
    const std::string utf8 = "a\xE3\x81\x82\xEF\xBD\xB1";
    for (s32 size = 1; size <= 10; ++size) {
        char buffer[16];
        std::memset(buffer, 'Q', sizeof buffer);
        const s32 r = shiftJisToUtf8(sjis.c_str(), -1, buffer, size);
        if (size >= 8) {
            EXPECT_EQ(r, 8);
            EXPECT_EQ(std::string(buffer), utf8);
        } else {
            EXPECT_EQ(r, -1) << size;
            // What fits is whole characters, terminated.
            const std::string got(buffer);
            EXPECT_LT(s32(got.size()), size);
            EXPECT_EQ(utf8.compare(0, got.size(), got), 0);
            EXPECT_TRUE(got.size() == 0 || got.size() == 1 || got.size() == 4) << got.size();
        }
        for (s32 i = size; i < s32(sizeof buffer); ++i) ASSERT_EQ(buffer[i], 'Q') << "size " << size;
    }
}

TEST(ZtTextDetectTest, ClassifiesTexts) {
    struct Case {
        std::string text;
        u32 code;
    };
    const std::vector<Case> cases = {
        {"plain ascii", ZtEncoding::ASCII},
        {"", ZtEncoding::ASCII},
        {"\xEF\xBB\xBFname \xE3\x81\x82", ZtEncoding::UTF8_BOM},
        {"name \xE3\x81\x82\xE3\x81\x84", ZtEncoding::UTF8},
        {"\x82\xA0", ZtEncoding::SHIFT_JIS},
        {"abc\x82\xA0\x82\xA2 \xB1", ZtEncoding::SHIFT_JIS},
        {"\xC3\xA9", ZtEncoding::UTF8},                 // also valid Shift-JIS (two katakana), UTF-8 scores more
        {"\xE3\x81\x82", ZtEncoding::UTF8},             // Shift-JIS reads E381 then a lone lead: invalid
        {"\xEF\xBB\xBF", ZtEncoding::SHIFT_JIS},        // the mark alone: UTF-8 scores 0, Shift-JIS 2
        {"\xEF\xBB\xBF" "a", ZtEncoding::SHIFT_JIS},
        {"\xEF\xBB\xBF" "ab", ZtEncoding::UTF8_BOM},    // equal scores: UTF-8
        {"\x80\xFF", ZtEncoding::NONE},
        {"\xFA\x40", ZtEncoding::NONE},                 // extension lead: not Shift-JIS by the strict test
        {"\xF8\x80\x80\x80\x80", ZtEncoding::UTF8},     // a 5-byte form still reads as UTF-8
    };
    for (const Case& c : cases)
        EXPECT_EQ(detectEncoding(c.text.data(), static_cast<s32>(c.text.size())), c.code) << hex(c.text);
    // Up to the terminating zero when the count is below 0.
    EXPECT_EQ(detectEncoding("\x82\xA0", -1), ZtEncoding::SHIFT_JIS);
    EXPECT_EQ(detectEncoding("ab\0\x82", -1), ZtEncoding::ASCII);
    // With a count, only those bytes.
    EXPECT_EQ(detectEncoding("ab\x82\xA0", 2), ZtEncoding::ASCII);
}

TEST(ZtTextUtf16Test, WholeCodePageRoundTripsThroughUtf16AndUtf8) {
    // One text holding every code of the table, in code order.
    std::string sjis;
    std::u16string expected;
    for (const TableCode& c : allCodes()) {
        sjis += codeBytes(c.code);
        expected += static_cast<char16_t>(c.unit);
    }
    const s32 sjisSize = static_cast<s32>(sjis.size());

    const s32 units = shiftJisToUtf16(sjis.data(), sjisSize, nullptr, 0);
    ASSERT_EQ(units, static_cast<s32>(expected.size()) + 1);
    std::u16string utf16(units, u'\0');
    ASSERT_EQ(shiftJisToUtf16(sjis.data(), sjisSize, utf16.data(), units), units);
    utf16.resize(units - 1);
    ASSERT_TRUE(utf16 == expected);

    const s32 bytes = utf16ToUtf8(utf16.data(), units - 1, nullptr, 0);
    ASSERT_GT(bytes, 0);
    std::string utf8(bytes, '\0');
    ASSERT_EQ(utf16ToUtf8(utf16.data(), units - 1, utf8.data(), bytes), bytes);
    utf8.resize(bytes - 1);

    std::u16string back(units, u'\0');
    ASSERT_EQ(utf8ToUtf16(utf8.data(), -1, back.data(), units), units);
    back.resize(units - 1);
    ASSERT_TRUE(back == expected);

    // UTF-8 -> Shift-JIS gives each character's lowest code, which reads back the same.
    std::string lowest;
    for (const TableCode& c : allCodes()) lowest += codeBytes(unicodeToShiftJisCode(c.unit));
    const s32 sjisBack = utf8ToShiftJis(utf8.data(), -1, nullptr, 0);
    ASSERT_EQ(sjisBack, static_cast<s32>(lowest.size()) + 1);
    std::string converted(sjisBack, '\0');
    ASSERT_EQ(utf8ToShiftJis(utf8.data(), -1, converted.data(), sjisBack), sjisBack);
    converted.resize(sjisBack - 1);
    ASSERT_EQ(converted, lowest);
    std::string viaUtf16(sjisBack, '\0');
    ASSERT_EQ(utf16ToShiftJis(utf16.data(), units - 1, viaUtf16.data(), sjisBack), sjisBack);
    viaUtf16.resize(sjisBack - 1);
    ASSERT_EQ(viaUtf16, lowest);
}

TEST(ZtTextUtf16Test, Utf8ConverterAgreesWithTheUtf16PathForEveryCodeItAccepts) {
    for (const TableCode& c : allCodes()) {
        const std::string bytes = codeBytes(c.code);
        u32 kind = 0;
        const u8 lead = static_cast<u8>(bytes[0]);
        const u8 next = bytes.size() > 1 ? static_cast<u8>(bytes[1]) : 0;
        const bool strictValid = shiftJisClassify(lead, next, &kind) == bytes.size();
        char direct[8];
        const s32 r = shiftJisToUtf8(bytes.data(), static_cast<s32>(bytes.size()), direct, sizeof direct);
        if (!strictValid) {
            ASSERT_EQ(r, -1) << std::hex << c.code;  // the extension leads 0xFA-0xFC
            ASSERT_GE(c.code, 0xFA40u);
            continue;
        }
        char16_t unit[2];
        ASSERT_EQ(shiftJisToUtf16(bytes.data(), static_cast<s32>(bytes.size()), unit, 2), 2);
        char viaUtf16[8];
        const s32 r16 = utf16ToUtf8(unit, 1, viaUtf16, sizeof viaUtf16);
        ASSERT_EQ(r, r16) << std::hex << c.code;
        ASSERT_STREQ(direct, viaUtf16) << std::hex << c.code;
    }
}

TEST(ZtTextUtf16Test, ExtensionCodesConvertThroughUtf16) {
    char16_t out[4];
    EXPECT_EQ(shiftJisToUtf16("\xFA\x40\xFC\x4B", -1, out, 4), 3);
    EXPECT_EQ(out[0], u'\u2170');
    EXPECT_EQ(out[1], u'\u9ED1');
    EXPECT_EQ(out[2], u'\0');
    // Every character of the extension leads also has a lower code, which is
    // the one written back: U+9ED1 (0xFC4B) becomes 0xEEEC, and the strict
    // Shift-JIS converter reads it.
    char sjis[8];
    EXPECT_EQ(utf16ToShiftJis(u"\u9ED1", -1, sjis, sizeof sjis), 3);
    EXPECT_EQ(hex(sjis), hex("\xEE\xEC"));
    EXPECT_EQ(utf8ToShiftJis("\xE9\xBB\x91", -1, sjis, sizeof sjis), 3);
    EXPECT_EQ(hex(sjis), hex("\xEE\xEC"));
    EXPECT_EQ(shiftJisToUtf8("\xFC\x4B", -1, nullptr, 0), -1);
    EXPECT_EQ(shiftJisToUtf8(sjis, -1, nullptr, 0), 4);
    for (const TableCode& c : allCodes()) {
        if (c.code < 0xFA40) continue;
        const u32 lower = unicodeToShiftJisCode(c.unit);
        EXPECT_LT(lower, 0xF000u) << std::hex << c.code;
        u32 kind = 0;
        EXPECT_EQ(shiftJisClassify(static_cast<u8>(lower >> 8), static_cast<u8>(lower), &kind), 2u) << std::hex << c.code;
    }
}

TEST(ZtTextUtf16Test, CodePageErrors) {
    char16_t wide[8];
    const char* badSjis[] = {"\x80", "\xA0", "\xFD", "\x85\x40", "\xF0\x40", "ab\x82", "\x82\x20"};
    for (const char* text : badSjis) EXPECT_EQ(shiftJisToUtf16(text, -1, wide, 8), -1) << hex(text);
    char narrow[8];
    const char16_t* badWide[] = {u"\u00E9", u"\U0001F600", u"a\xD800", u"\xDC00" u"b"};
    for (const char16_t* text : badWide) EXPECT_EQ(utf16ToShiftJis(text, -1, narrow, 8), -1);
    EXPECT_EQ(shiftJisToUtf16("a", -1, wide, 0), -1);
    EXPECT_EQ(utf16ToShiftJis(u"a", -1, narrow, 0), -1);
    // Half-width katakana and ASCII.
    EXPECT_EQ(shiftJisToUtf16("A\xB1", -1, wide, 8), 3);
    EXPECT_EQ(wide[1], u'\uFF71');
    EXPECT_EQ(utf16ToShiftJis(u"A\uFF71\u3042", -1, narrow, 8), 5);
    EXPECT_EQ(hex(narrow), hex("A\xB1\x82\xA0"));
}

TEST(ZtTextUtf16Test, SurrogatePairsBetweenUtf8AndUtf16) {
    const char utf8[] = "a\xF0\x9F\x98\x80" "b";   // a, U+1F600, b
    char16_t wide[8];
    ASSERT_EQ(utf8ToUtf16(utf8, -1, wide, 8), 5);
    EXPECT_EQ(wide[0], u'a');
    EXPECT_EQ(wide[1], char16_t(0xD83D));
    EXPECT_EQ(wide[2], char16_t(0xDE00));
    EXPECT_EQ(wide[3], u'b');
    EXPECT_EQ(wide[4], 0);
    char back[16];
    ASSERT_EQ(utf16ToUtf8(wide, -1, back, sizeof back), 7);
    EXPECT_STREQ(back, utf8);
    EXPECT_EQ(utf16ToUtf8(u"\U0010FFFF", -1, back, sizeof back), 5);
    EXPECT_EQ(hex(back), hex("\xF4\x8F\xBF\xBF"));

    const char* badUtf8[] = {
        "\x80",                 // stray continuation
        "\xE3\x81",             // cut short
        "\xC0\xAF",             // overlong
        "\xE0\x80\xAF",         // overlong
        "\xED\xA0\x80",         // encoded surrogate
        "\xF4\x90\x80\x80",     // above U+10FFFF
        "\xF8\x88\x80\x80\x80", // 5-byte form
        "\xFF",
    };
    for (const char* text : badUtf8) EXPECT_EQ(utf8ToUtf16(text, -1, wide, 8), -1) << hex(text);

    const char16_t lone1[] = {u'a', char16_t(0xD83D), u'b', 0};
    const char16_t lone2[] = {char16_t(0xDE00), 0};
    const char16_t cutPair[] = {u'a', char16_t(0xD83D), char16_t(0xDE00)};
    EXPECT_EQ(utf16ToUtf8(lone1, -1, back, sizeof back), -1);
    EXPECT_EQ(utf16ToUtf8(lone2, -1, back, sizeof back), -1);
    EXPECT_EQ(utf16ToUtf8(cutPair, 2, back, sizeof back), -1);   // the count cuts the pair
    EXPECT_STREQ(back, "a");
    EXPECT_EQ(utf16ToUtf8(cutPair, 3, back, sizeof back), 6);
}

TEST(ZtTextUtf16Test, ConvertersNeverWritePastTheBuffer) {
    // A pair needs two units: with room for one, the conversion fails and the
    // output ends before the pair.
    const char utf8[] = "ab\xF0\x9F\x98\x80";
    for (s32 size = 1; size <= 6; ++size) {
        char16_t buffer[8];
        for (char16_t& u : buffer) u = u'Q';
        const s32 r = utf8ToUtf16(utf8, -1, buffer, size);
        EXPECT_EQ(r, size >= 5 ? 5 : -1) << size;
        for (s32 i = size; i < 8; ++i) ASSERT_EQ(buffer[i], u'Q') << size;
        const s32 kept = size >= 5 ? 4 : (size >= 3 ? 2 : size - 1);
        EXPECT_EQ(buffer[kept], 0) << size;
    }
    const char16_t wide[] = u"a\u3042\U0001F600";   // 1 + 3 + 4 UTF-8 bytes
    for (s32 size = 1; size <= 10; ++size) {
        char buffer[12];
        std::memset(buffer, 'Q', sizeof buffer);
        const s32 r = utf16ToUtf8(wide, -1, buffer, size);
        EXPECT_EQ(r, size >= 9 ? 9 : -1) << size;
        for (s32 i = size; i < 12; ++i) ASSERT_EQ(buffer[i], 'Q') << size;
        const size_t kept = size >= 9 ? 8 : (size >= 5 ? 4 : (size >= 2 ? 1 : 0));
        EXPECT_EQ(std::strlen(buffer), kept) << size;
    }
    const char sjis[] = "a\x82\xA0";
    for (s32 size = 1; size <= 4; ++size) {
        char16_t buffer[6];
        for (char16_t& u : buffer) u = u'Q';
        EXPECT_EQ(shiftJisToUtf16(sjis, -1, buffer, size), size >= 3 ? 3 : -1) << size;
        for (s32 i = size; i < 6; ++i) ASSERT_EQ(buffer[i], u'Q') << size;
        char narrow[6];
        std::memset(narrow, 'Q', sizeof narrow);
        EXPECT_EQ(utf16ToShiftJis(u"a\u3042", -1, narrow, size), size >= 4 ? 4 : -1) << size;
        for (s32 i = size; i < 6; ++i) ASSERT_EQ(narrow[i], 'Q') << size;
        EXPECT_EQ(std::strlen(narrow), size >= 4 ? 3u : (size >= 2 ? 1u : 0u)) << size;
    }
}
