#include "framework/ZtCharCursor.h"
#include "framework/ZtText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Step {
    bool lead;
    bool end;
    u32 length;  // length of the character being read after this byte
};

void expectSteps(const char* text, u32 encoding, const std::vector<Step>& steps) {
    ZtCharCursor cursor;
    cursor.setText(text);
    ASSERT_EQ(cursor.getEncoding(), encoding);
    for (u32 i = 0; i < steps.size(); ++i) {
        cursor.feed(text, i);
        EXPECT_EQ(cursor.getCurrentByte(), static_cast<u8>(text[i])) << i;
        EXPECT_EQ(cursor.isLeadByte(), steps[i].lead) << "byte " << i;
        EXPECT_EQ(cursor.isCharacterEnd(), steps[i].end) << "byte " << i;
        EXPECT_EQ(cursor.getCharLength(), steps[i].length) << "byte " << i;
    }
}

// Cuts `text` into pieces of at most `limit` bytes the way a buffered writer
// does: before a multibyte character whose bytes would not all fit.
std::vector<std::string> cutText(const char* text, u32 limit) {
    ZtCharCursor cursor;
    cursor.setText(text);
    std::vector<std::string> pieces(1);
    for (u32 i = 0; text[i] != 0; ++i) {
        const bool continuation = !cursor.isCharacterEnd();
        cursor.feed(text, i);
        if (!continuation) {
            const u32 needed = cursor.isLeadByte() ? cursor.getCharLength() : 1;
            if (pieces.back().size() + needed > limit) pieces.emplace_back();
        }
        pieces.back() += text[i];
    }
    return pieces;
}

}  // namespace

TEST(ZtCharCursorTest, FollowsShiftJisCharacters) {
    // a, あ (82 A0), ｱ (half-width, one byte), 亜 (88 9F), b
    expectSteps("a\x82\xA0\xB1\x88\x9F" "b", ZtEncoding::SHIFT_JIS,
                {{false, true, 0}, {true, false, 2}, {false, true, 0}, {false, true, 0},
                 {true, false, 2}, {false, true, 0}, {false, true, 0}});
    // A second byte equal to a lead byte is not taken for a lead.
    expectSteps("\x88\x88", ZtEncoding::SHIFT_JIS, {{true, false, 2}, {false, true, 0}});
}

TEST(ZtCharCursorTest, FollowsUtf8Characters) {
    // a, あ (3 bytes), 😀 (4 bytes), é (2 bytes)
    expectSteps("a\xE3\x81\x82\xF0\x9F\x98\x80\xC3\xA9", ZtEncoding::UTF8,
                {{false, true, 0},
                 {true, false, 3}, {false, false, 3}, {false, true, 0},
                 {true, false, 4}, {false, false, 4}, {false, false, 4}, {false, true, 0},
                 {true, false, 2}, {false, true, 0}});
    expectSteps("\xEF\xBB\xBF\xE3\x81\x82", ZtEncoding::UTF8_BOM,
                {{true, false, 3}, {false, false, 3}, {false, true, 0},
                 {true, false, 3}, {false, false, 3}, {false, true, 0}});
}

TEST(ZtCharCursorTest, AsciiTextHasNoMultibyteCharacters) {
    const char text[] = "ab\x00";
    ZtCharCursor cursor;
    cursor.setText(text);
    EXPECT_EQ(cursor.getEncoding(), ZtEncoding::ASCII);
    cursor.feed(text, 0);
    EXPECT_FALSE(cursor.isLeadByte());
    EXPECT_TRUE(cursor.isCharacterEnd());
    // The kept lead byte is 0: a zero byte compares equal to it.
    cursor.feed(text, 2);
    EXPECT_TRUE(cursor.isLeadByte());

    // Text of no known encoding: every byte stands alone.
    const char junk[] = "\x80\xFF";
    cursor.setText(junk);
    EXPECT_EQ(cursor.getEncoding(), ZtEncoding::NONE);
    cursor.feed(junk, 0);
    EXPECT_TRUE(cursor.isCharacterEnd());
    EXPECT_EQ(cursor.getCharLength(), 0u);
}

TEST(ZtCharCursorTest, NewTextStartsOutsideAnyCharacter) {
    ZtCharCursor cursor;
    const char first[] = "\x82\xA0";
    cursor.setText(first);
    cursor.feed(first, 0);
    ASSERT_FALSE(cursor.isCharacterEnd());
    const char second[] = "\x88\x9F";
    cursor.setText(second);
    EXPECT_TRUE(cursor.isCharacterEnd());
    cursor.feed(second, 0);
    EXPECT_TRUE(cursor.isLeadByte());
    EXPECT_EQ(cursor.getLeadByte(), 0x88);
}

TEST(ZtCharCursorTest, WriterCutsNeverSplitACharacter) {
    const char* texts[] = {
        "abc\x82\xA0\x82\xA2\x82\xA4xyz\x88\x9F\x82\xA0",
        "ab\xE3\x81\x82\xE3\x81\x84\xF0\x9F\x98\x80" "c\xE3\x81\x86",
    };
    for (const char* text : texts) {
        const u32 encoding = detectEncoding(text, -1);
        for (u32 limit = 4; limit <= 9; ++limit) {
            std::string joined;
            for (const std::string& piece : cutText(text, limit)) {
                EXPECT_LE(piece.size(), limit);
                // Each piece alone is a valid text of the same encoding.
                if (encoding == ZtEncoding::SHIFT_JIS)
                    EXPECT_GT(shiftJisToUtf8(piece.c_str(), -1, nullptr, 0), 0) << limit;
                else
                    EXPECT_GT(utf8ToUtf16(piece.c_str(), -1, nullptr, 0), 0) << limit;
                joined += piece;
            }
            EXPECT_EQ(joined, text);
        }
    }
}
