#pragma once
// Text encodings.
//
// The engine's text is 8-bit: ASCII, Shift-JIS as Windows code page 932, or
// UTF-8. These helpers measure, test, detect and convert those encodings, and
// convert to and from UTF-16 (char16_t) for the interfaces that want wide text.
//
// Byte counts: unless a function says otherwise, a count below 0 means "up to
// the terminating zero"; with a count of 0 or more exactly that many bytes are
// read, whether or not a zero comes first, and never a byte beyond them. A
// null text reads as the empty text.
//
// Converters (all but utf8ToUtf32) return -1 on an error, else the units
// written plus 1 for the terminating zero; with a null `out` they only
// measure and return the units needed plus 1. A non-null `out` with a size
// of 0 or less gives -1. Whenever `out` is given the output is terminated
// with 0 inside `out`, also after an error, so it always holds whole
// characters: the terminator has its own place and nothing is written past
// out[outSize - 1].

#include "framework/ZtTypes.h"

// Codes returned by detectEncoding and kept by ZtCharCursor.
namespace ZtEncoding {
inline constexpr u32 NONE = 0;       // none recognised
inline constexpr u32 ASCII = 1;
inline constexpr u32 SHIFT_JIS = 2;
inline constexpr u32 UTF8_BOM = 3;   // UTF-8 starting with the byte-order mark EF BB BF
inline constexpr u32 UTF8 = 4;       // UTF-8 without a byte-order mark
}  // namespace ZtEncoding

// Kinds reported by shiftJisClassify.
namespace ZtShiftJis {
inline constexpr u32 KIND_INVALID = 0;
inline constexpr u32 KIND_ASCII = 1;     // 0x00-0x7F
inline constexpr u32 KIND_KATAKANA = 2;  // half-width katakana 0xA1-0xDF
inline constexpr u32 KIND_DOUBLE = 3;    // a lead byte and its second byte
}  // namespace ZtShiftJis

// Length of the UTF-8 sequence that `leadByte` starts: 1 for 0x00-0x7F, 2 for
// 0xC0-0xDF, 3 for 0xE0-0xEF, 4 for 0xF0-0xF7, 5 for 0xF8-0xFB, 6 for
// 0xFC-0xFD; 0 for a byte that cannot start one (0x80-0xBF, 0xFE, 0xFF).
u32 utf8SequenceLength(u8 leadByte);

// Characters in `text`, stepping from lead byte to lead byte; 0 as soon as a
// byte that cannot start a character is met. A sequence cut short by the end
// of the text counts as one character.
u32 utf8Length(const char* text, s32 byteCount);

// Decodes UTF-8 sequences of 1 to 6 bytes into code points: at most
// outCount - 1 of them, then a 0. Returns the number decoded. Here a byte
// count of -1 means up to the terminating zero and any other count of 0 or
// less gives an empty result. A byte that cannot start a sequence and a
// sequence cut short by the end of the text each give U+FFFD; the first moves
// on by one byte, the second ends the text. A null `out` or an outCount of 0
// decodes nothing and returns 0.
u32 utf8ToUtf32(const char* text, s32 byteCount, u32* out, u32 outCount);

// True when no byte above 0x7F comes before the end or the terminating zero.
bool isAscii(const char* text, s32 byteCount);

// First byte of a two-byte character of code page 932 (0x81-0x9F, 0xE0-0xFC).
inline bool isShiftJisLead(u8 b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// Bytes of the character at `p`: 2 for a lead byte followed by a byte other
// than the terminator, else 1. Path and text code steps with it so that a
// second byte (which may be '\\') is never taken alone.
inline u32 shiftJisCharLength(const char* p) { return (isShiftJisLead(u8(p[0])) && p[1] != 0) ? 2 : 1; }

// True when bytes[0] is 0x81-0x9F or 0xE0-0xFC and bytes[1] is 0x40-0x7E or
// 0x80-0xFC. bytes[1] is read only when bytes[0] is such a lead byte.
bool isShiftJisPair(const char* bytes);

// Strict Shift-JIS test of one character, as the converter uses it: returns
// its byte count (0 when invalid) and stores its kind (ZtShiftJis::KIND_*)
// in *kind when `kind` is not null. Double-byte leads are 0x81-0x9F and
// 0xE0-0xEF only: the extension leads 0xF0-0xFC are invalid here.
u32 shiftJisClassify(u8 byte, u8 next, u32* kind);

// UTF-8 to Shift-JIS. A character without a code page 932 code (and any
// malformed sequence, or a sequence longer than 3 bytes) is an error. When a
// code finds no room at all before the terminator the conversion stops
// without error (the text is cut there); room for only the first byte of a
// double-byte code is an error. Where a character has several codes the
// lowest is written.
s32 utf8ToShiftJis(const char* text, s32 byteCount, char* out, s32 outSize);

// Shift-JIS to UTF-8. A character that shiftJisClassify calls invalid
// (including a lead byte at the end of the text) is an error; a valid
// double-byte code without a character is dropped without error. A character
// whose UTF-8 bytes do not fit before the terminator is an error.
s32 shiftJisToUtf8(const char* text, s32 byteCount, char* out, s32 outSize);

// Encoding of `text` (ZtEncoding::*): ASCII when no byte is above 0x7F;
// otherwise UTF-8 (with or without a byte-order mark) or Shift-JIS, whichever
// reads the whole text, UTF-8 winning unless it scores below Shift-JIS (1 per
// UTF-8 byte of each character read, 2 per Shift-JIS double-byte character).
u32 detectEncoding(const char* text, s32 byteCount);

// Code page 932 <-> UTF-16 (char16_t, never wchar_t). These read the whole
// code page: double-byte leads 0x81-0x9F and 0xE0-0xFC. A byte or pair
// without a character, a lead byte at the end of the text, a unit without a
// code (any surrogate among them) is an error. Bytes and units 0x00-0x7F
// convert as they are. A character that does not fit before the terminator
// is an error.
s32 shiftJisToUtf16(const char* text, s32 byteCount, char16_t* out, s32 outCount);
s32 utf16ToShiftJis(const char16_t* text, s32 unitCount, char* out, s32 outSize);

// UTF-8 <-> UTF-16 with surrogate pairs for code points above U+FFFF.
// Malformed UTF-8 (a stray continuation byte, a cut sequence, an overlong
// form, an encoded surrogate, a value above U+10FFFF) and an unpaired
// surrogate are errors. A character that does not fit before the terminator
// (both halves of a pair, or all its UTF-8 bytes) is an error.
s32 utf8ToUtf16(const char* text, s32 byteCount, char16_t* out, s32 outCount);
s32 utf16ToUtf8(const char16_t* text, s32 unitCount, char* out, s32 outSize);

// One code of the code page 932 table: `code` is a single byte (0x01-0xFF) or
// lead << 8 | second byte. Returns its UTF-16 unit, 0 when it has none.
u16 shiftJisCodeToUnicode(u32 code);
// The lowest code page 932 code of a UTF-16 unit (U+0001-U+FFFF), 0 when none.
u32 unicodeToShiftJisCode(u32 unit);

// Generated tables (framework/ZtCp932Table.cpp, tools/gen_cp932_table.py).
namespace ZtCp932 {
inline constexpr u32 kTrailFirst = 0x40;
inline constexpr u32 kTrailCount = 0xFC - 0x40 + 1;
extern const u16 kSingleByte[256];             // unit of each single byte, 0 when none
extern const u8 kLeadRow[256];                 // kDoubleByte row of a lead byte + 1, 0 when none
extern const u16 kDoubleByte[][kTrailCount];   // unit of lead/second byte, 0 when none
extern const u32 kDoubleByteRows;
}  // namespace ZtCp932
