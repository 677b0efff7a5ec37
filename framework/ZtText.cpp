#include "framework/ZtText.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr u32 kReplacement = 0xFFFD;
// Largest result a converter reports; longer outputs are an error.
constexpr u32 kMaxResult = static_cast<u32>(INT_MAX) - 8;

// Bytes to read: a count below 0 means up to the terminating zero.
u32 textLength(const char* text, s32 byteCount) {
    if (text == nullptr) return 0;
    if (byteCount < 0) return static_cast<u32>(std::strlen(text));
    return static_cast<u32>(byteCount);
}

u32 unitLength(const char16_t* text, s32 unitCount) {
    if (text == nullptr) return 0;
    if (unitCount >= 0) return static_cast<u32>(unitCount);
    u32 n = 0;
    while (text[n] != 0) ++n;
    return n;
}

bool isContinuation(u8 b) { return (b & 0xC0) == 0x80; }


bool isDoubleByteTrail(u8 b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Strict decode of one UTF-8 character of at most 4 bytes from `s` (`avail`
// bytes left): well-formed sequences only (no overlong form, no surrogate,
// nothing above U+10FFFF). Returns its byte count, 0 when malformed.
u32 decodeUtf8(const u8* s, u32 avail, u32* codePoint) {
    const u32 n = utf8SequenceLength(s[0]);
    if (n == 0 || n > 4 || n > avail) return 0;
    if (n == 1) {
        *codePoint = s[0];
        return 1;
    }
    u32 cp = s[0] & (0x7F >> n);
    for (u32 k = 1; k < n; ++k) {
        if (!isContinuation(s[k])) return 0;
        cp = (cp << 6) | (s[k] & 0x3F);
    }
    static constexpr u32 kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return n;
}

// UTF-8 bytes of a code point up to U+10FFFF; returns their count.
u32 encodeUtf8(u32 cp, u8* b) {
    if (cp < 0x80) {
        b[0] = static_cast<u8>(cp);
        return 1;
    }
    if (cp < 0x800) {
        b[0] = static_cast<u8>(0xC0 | (cp >> 6));
        b[1] = static_cast<u8>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        b[0] = static_cast<u8>(0xE0 | (cp >> 12));
        b[1] = static_cast<u8>(0x80 | ((cp >> 6) & 0x3F));
        b[2] = static_cast<u8>(0x80 | (cp & 0x3F));
        return 3;
    }
    b[0] = static_cast<u8>(0xF0 | (cp >> 18));
    b[1] = static_cast<u8>(0x80 | ((cp >> 12) & 0x3F));
    b[2] = static_cast<u8>(0x80 | ((cp >> 6) & 0x3F));
    b[3] = static_cast<u8>(0x80 | (cp & 0x3F));
    return 4;
}

// Output of a converter: counts units while measuring (null buffer), else
// writes them with one place always kept for the terminator.
template <typename Unit>
class Output {
public:
    Output(Unit* out, s32 size) : mOut(out), mCapacity(out ? static_cast<u32>(size) - 1 : kMaxResult) {}

    // Room for `count` more units before the terminator.
    bool fits(u32 count) const { return count <= mCapacity - mPos; }
    bool full() const { return mPos >= mCapacity; }
    void put(const Unit* units, u32 count) {
        if (mOut) std::memcpy(mOut + mPos, units, count * sizeof(Unit));
        mPos += count;
    }
    // Terminates the output; returns the result code.
    s32 finish(bool failed) {
        if (mOut) mOut[mPos] = 0;
        return failed ? -1 : static_cast<s32>(mPos + 1);
    }

private:
    Unit* mOut;
    u32 mCapacity;
    u32 mPos = 0;
};

// UTF-16 unit -> lowest code page 932 code. Built once from the generated
// table: (unit << 16 | code) sorted, so each unit's first entry holds its
// lowest code, then reduced to one entry per unit.
class ReverseTable {
public:
    ReverseTable() {
        for (u32 b = 1; b < 256; ++b) add(ZtCp932::kSingleByte[b], b);
        for (u32 lead = 0; lead < 256; ++lead) {
            const u32 row = ZtCp932::kLeadRow[lead];
            if (row == 0 || row > ZtCp932::kDoubleByteRows) continue;
            for (u32 t = 0; t < ZtCp932::kTrailCount; ++t)
                add(ZtCp932::kDoubleByte[row - 1][t], (lead << 8) | (t + ZtCp932::kTrailFirst));
        }
        std::sort(mEntries, mEntries + mCount);
        u32 kept = 0;
        for (u32 i = 0; i < mCount; ++i)
            if (kept == 0 || (mEntries[kept - 1] >> 16) != (mEntries[i] >> 16)) mEntries[kept++] = mEntries[i];
        mCount = kept;
    }

    u32 find(u32 unit) const {
        const u32 key = unit << 16;
        const u32* it = std::lower_bound(mEntries, mEntries + mCount, key);
        if (it == mEntries + mCount || (*it >> 16) != unit) return 0;
        return *it & 0xFFFF;
    }

private:
    void add(u16 unit, u32 code) {
        if (unit != 0 && mCount < kCapacity) mEntries[mCount++] = (static_cast<u32>(unit) << 16) | code;
    }

    static constexpr u32 kCapacity = 8192;
    u32 mEntries[kCapacity];
    u32 mCount = 0;
};

const ReverseTable& reverseTable() {
    static const ReverseTable table;
    return table;
}

}  // namespace

u16 shiftJisCodeToUnicode(u32 code) {
    if (code < 0x100) return ZtCp932::kSingleByte[code];
    if (code > 0xFFFF) return 0;
    const u32 row = ZtCp932::kLeadRow[code >> 8];
    const u32 trail = code & 0xFF;
    if (row == 0 || row > ZtCp932::kDoubleByteRows || trail < ZtCp932::kTrailFirst ||
        trail >= ZtCp932::kTrailFirst + ZtCp932::kTrailCount)
        return 0;
    return ZtCp932::kDoubleByte[row - 1][trail - ZtCp932::kTrailFirst];
}

u32 unicodeToShiftJisCode(u32 unit) {
    if (unit == 0 || unit > 0xFFFF) return 0;
    if (unit < 0x80) return unit;
    return reverseTable().find(unit);
}

u32 utf8SequenceLength(u8 leadByte) {
    if (leadByte < 0x80) return 1;
    if (leadByte < 0xC0) return 0;
    if (leadByte < 0xE0) return 2;
    if (leadByte < 0xF0) return 3;
    if (leadByte < 0xF8) return 4;
    if (leadByte < 0xFC) return 5;
    if (leadByte < 0xFE) return 6;
    return 0;
}

u32 utf8Length(const char* text, s32 byteCount) {
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);
    u32 chars = 0;
    for (u32 i = 0; i < len;) {
        const u32 n = utf8SequenceLength(s[i]);
        if (n == 0) return 0;
        ++chars;
        i += std::min(n, len - i);
    }
    return chars;
}

u32 utf8ToUtf32(const char* text, s32 byteCount, u32* out, u32 outCount) {
    if (out == nullptr || outCount == 0) return 0;
    u32 len = 0;
    if (text != nullptr && byteCount == -1) len = static_cast<u32>(std::strlen(text));
    else if (text != nullptr && byteCount > 0) len = static_cast<u32>(byteCount);
    const u8* s = reinterpret_cast<const u8*>(text);
    u32 count = 0;
    u32 i = 0;
    while (i < len && count < outCount - 1) {
        const u32 n = utf8SequenceLength(s[i]);
        if (n == 0) {
            out[count++] = kReplacement;
            ++i;
            continue;
        }
        if (n > len - i) {
            out[count++] = kReplacement;
            break;
        }
        u32 cp = (n == 1) ? s[i] : (s[i] & (0x7Fu >> n));
        for (u32 k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        out[count++] = cp;
        i += n;
    }
    out[count] = 0;
    return count;
}

bool isAscii(const char* text, s32 byteCount) {
    if (text == nullptr) return true;
    const u8* s = reinterpret_cast<const u8*>(text);
    for (s32 i = 0; byteCount < 0 || i < byteCount; ++i) {
        if (s[i] == 0) break;
        if (s[i] > 0x7F) return false;
    }
    return true;
}

bool isShiftJisPair(const char* bytes) {
    if (bytes == nullptr) return false;
    const u8* b = reinterpret_cast<const u8*>(bytes);
    return isShiftJisLead(b[0]) && isDoubleByteTrail(b[1]);
}

u32 shiftJisClassify(u8 byte, u8 next, u32* kind) {
    u32 k = ZtShiftJis::KIND_INVALID;
    u32 bytes = 0;
    if (byte <= 0x7F) {
        k = ZtShiftJis::KIND_ASCII;
        bytes = 1;
    } else if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xEF)) {
        if (isDoubleByteTrail(next)) {
            k = ZtShiftJis::KIND_DOUBLE;
            bytes = 2;
        }
    } else if (byte >= 0xA1 && byte <= 0xDF) {
        k = ZtShiftJis::KIND_KATAKANA;
        bytes = 1;
    }
    if (kind) *kind = k;
    return bytes;
}

s32 utf8ToShiftJis(const char* text, s32 byteCount, char* out, s32 outSize) {
    if (out != nullptr && outSize <= 0) return -1;
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);
    Output<char> output(out, outSize);
    bool failed = false;
    for (u32 i = 0; i < len;) {
        // The table holds characters of 1 to 3 UTF-8 bytes, U+0001 upwards.
        u32 cp = 0;
        const u32 n = decodeUtf8(s + i, len - i, &cp);
        const u32 code = (n == 0 || n > 3) ? 0 : unicodeToShiftJisCode(cp);
        if (code == 0) {
            failed = true;
            break;
        }
        char bytes[2];
        u32 count = 0;
        if (code > 0xFF) bytes[count++] = static_cast<char>(code >> 8);
        bytes[count++] = static_cast<char>(code & 0xFF);
        if (output.full()) break;  // no room at all: the text is cut here
        if (!output.fits(count)) {
            failed = true;  // room for half a double-byte code
            break;
        }
        output.put(bytes, count);
        i += n;
    }
    return output.finish(failed);
}

s32 shiftJisToUtf8(const char* text, s32 byteCount, char* out, s32 outSize) {
    if (out != nullptr && outSize <= 0) return -1;
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);
    Output<char> output(out, outSize);
    bool failed = false;
    for (u32 i = 0; i < len;) {
        const u8 next = (i + 1 < len) ? s[i + 1] : 0;
        u32 kind = 0;
        const u32 n = shiftJisClassify(s[i], next, &kind);
        if (n == 0) {
            failed = true;
            break;
        }
        u32 unit = s[i];
        if (kind == ZtShiftJis::KIND_KATAKANA) unit = ZtCp932::kSingleByte[s[i]];
        else if (kind == ZtShiftJis::KIND_DOUBLE) unit = shiftJisCodeToUnicode((static_cast<u32>(s[i]) << 8) | next);
        i += n;
        if (kind != ZtShiftJis::KIND_ASCII && unit == 0) continue;  // a code without a character is dropped
        u8 bytes[4];
        const u32 count = encodeUtf8(unit, bytes);
        if (!output.fits(count)) {
            failed = true;
            break;
        }
        output.put(reinterpret_cast<const char*>(bytes), count);
    }
    return output.finish(failed);
}

u32 detectEncoding(const char* text, s32 byteCount) {
    if (isAscii(text, byteCount)) return ZtEncoding::ASCII;
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);

    // Shift-JIS over the whole text: every character must classify.
    bool shiftJisValid = true;
    u32 shiftJisScore = 0;
    for (u32 i = 0; i < len;) {
        const u8 next = (i + 1 < len) ? s[i + 1] : 0;
        u32 kind = 0;
        const u32 n = shiftJisClassify(s[i], next, &kind);
        if (n == 0) {
            shiftJisValid = false;
            shiftJisScore = 0;
            break;
        }
        if (kind == ZtShiftJis::KIND_DOUBLE) shiftJisScore += 2;
        i += n;
    }

    // UTF-8 after an optional byte-order mark: each lead byte with a length,
    // then that many continuation bytes.
    u32 start = 0;
    const bool mark = len >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF;
    if (mark) start = 3;
    bool utf8Valid = true;
    u32 utf8Score = 0;
    for (u32 i = start; i < len;) {
        const u32 n = utf8SequenceLength(s[i]);
        bool ok = n != 0 && n <= len - i;
        for (u32 k = 1; ok && k < n; ++k) ok = isContinuation(s[i + k]);
        if (!ok) {
            utf8Valid = false;
            utf8Score = 0;
            break;
        }
        utf8Score += n;
        i += n;
    }

    if (!utf8Valid) return shiftJisValid ? ZtEncoding::SHIFT_JIS : ZtEncoding::NONE;
    if (shiftJisValid && utf8Score < shiftJisScore) return ZtEncoding::SHIFT_JIS;
    return mark ? ZtEncoding::UTF8_BOM : ZtEncoding::UTF8;
}

s32 shiftJisToUtf16(const char* text, s32 byteCount, char16_t* out, s32 outCount) {
    if (out != nullptr && outCount <= 0) return -1;
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);
    Output<char16_t> output(out, outCount);
    bool failed = false;
    for (u32 i = 0; i < len;) {
        u32 unit = s[i];
        u32 n = 1;
        if (unit >= 0x80) {
            if (isShiftJisLead(s[i])) {
                unit = (i + 1 < len) ? shiftJisCodeToUnicode((static_cast<u32>(s[i]) << 8) | s[i + 1]) : 0;
                n = 2;
            } else {
                unit = ZtCp932::kSingleByte[s[i]];
            }
            if (unit == 0) {
                failed = true;
                break;
            }
        }
        if (!output.fits(1)) {
            failed = true;
            break;
        }
        const char16_t u = static_cast<char16_t>(unit);
        output.put(&u, 1);
        i += n;
    }
    return output.finish(failed);
}

s32 utf16ToShiftJis(const char16_t* text, s32 unitCount, char* out, s32 outSize) {
    if (out != nullptr && outSize <= 0) return -1;
    const u32 len = unitLength(text, unitCount);
    Output<char> output(out, outSize);
    bool failed = false;
    for (u32 i = 0; i < len; ++i) {
        const u32 unit = text[i];
        const u32 code = unit == 0 ? 0 : unicodeToShiftJisCode(unit);
        if (code == 0 && unit != 0) {
            failed = true;
            break;
        }
        char bytes[2];
        u32 count = 0;
        if (code > 0xFF) bytes[count++] = static_cast<char>(code >> 8);
        bytes[count++] = static_cast<char>(code & 0xFF);
        if (!output.fits(count)) {
            failed = true;
            break;
        }
        output.put(bytes, count);
    }
    return output.finish(failed);
}

s32 utf8ToUtf16(const char* text, s32 byteCount, char16_t* out, s32 outCount) {
    if (out != nullptr && outCount <= 0) return -1;
    const u8* s = reinterpret_cast<const u8*>(text);
    const u32 len = textLength(text, byteCount);
    Output<char16_t> output(out, outCount);
    bool failed = false;
    for (u32 i = 0; i < len;) {
        u32 cp = 0;
        const u32 n = decodeUtf8(s + i, len - i, &cp);
        if (n == 0) {
            failed = true;
            break;
        }
        char16_t units[2];
        u32 count = 0;
        if (cp >= 0x10000) {
            units[count++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            units[count++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            units[count++] = static_cast<char16_t>(cp);
        }
        if (!output.fits(count)) {
            failed = true;
            break;
        }
        output.put(units, count);
        i += n;
    }
    return output.finish(failed);
}

s32 utf16ToUtf8(const char16_t* text, s32 unitCount, char* out, s32 outSize) {
    if (out != nullptr && outSize <= 0) return -1;
    const u32 len = unitLength(text, unitCount);
    Output<char> output(out, outSize);
    bool failed = false;
    for (u32 i = 0; i < len;) {
        u32 cp = text[i];
        u32 n = 1;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < len && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            n = 2;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            failed = true;  // unpaired surrogate
            break;
        }
        u8 bytes[4];
        const u32 count = encodeUtf8(cp, bytes);
        if (!output.fits(count)) {
            failed = true;
            break;
        }
        output.put(reinterpret_cast<const char*>(bytes), count);
        i += n;
    }
    return output.finish(failed);
}
