#include "framework/ZtRegistry.h"

#include "framework/ZtText.h"

#include "platform/PlatFolders.h"
#include "platform/PlatProfile.h"
#include "platform/PlatText.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>

ZT_DEFINE_CLASS(ZtRegistry, ZtObject, 0, 0);

constinit ZtRegistry gZtRegistry;

// Texts are handed to the profile layer as the bytes they are. Converting
// ANSI (code page 932) to UTF-16 and back is the identity for valid text, so
// the only effect of the conversion buffers that remains is their size
// limit, which is checked here.

namespace {
// Read buffer of the profile call: large enough to see that a value does not
// fit in TEXT_LENGTH bytes.
constexpr u32 kReadLength = 512;

// UTF-16 length of a code page 932 text: a lead byte and its trail byte make
// one character, every other byte one.
u32 utf16Length(const char* text) {
    u32 n = 0;
    for (const char* p = text; *p != 0; p += shiftJisCharLength(p)) ++n;
    return n;
}

// A text that converts into a TEXT_LENGTH buffer with its terminator.
bool fits(const char* text) { return text != nullptr && utf16Length(text) < ZtRegistry::TEXT_LENGTH; }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool equalsNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        if (x == 0) return true;
    }
}

// Leading decimal integer: white space, optional sign, digits; 0 without
// digits; clamped to the s32 range.
s32 parseInt(const char* text) {
    while (isSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    s64 value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > s64(1) << 32) value = s64(1) << 32; // far enough past the range to clamp
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<s32>::max()) return std::numeric_limits<s32>::max();
    if (value < std::numeric_limits<s32>::min()) return std::numeric_limits<s32>::min();
    return s32(value);
}

// Leading decimal floating-point number (white space, optional sign, digits
// with an optional point, optional exponent); 0.0 when there is none.
f32 parseFloat(const char* text) {
    while (isSpace(*text)) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    const char* start = text;
    const char* p = text;
    const char* firstNonZero = nullptr;
    const char* point = nullptr;
    bool digits = false;
    for (;; ++p) {
        if (*p >= '0' && *p <= '9') {
            digits = true;
            if (*p != '0' && firstNonZero == nullptr) firstNonZero = p;
        } else if (*p == '.' && point == nullptr) {
            point = p;
        } else {
            break;
        }
    }
    if (!digits) return 0.0f;
    if (point == nullptr) point = p;
    s64 exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* e = p + 1;
        bool negativeExponent = *e == '-';
        if (*e == '-' || *e == '+') ++e;
        if (*e >= '0' && *e <= '9') {
            for (; *e >= '0' && *e <= '9'; ++e)
                if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
            if (negativeExponent) exponent = -exponent;
            p = e;
        }
    }
    f64 value = 0.0;
    auto [end, error] = std::from_chars(start, p, value, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // Beyond the range of a double: infinity when large, 0 when tiny.
        s64 magnitude = firstNonZero == nullptr ? -1 : exponent + (point - firstNonZero);
        value = magnitude > 0 ? std::numeric_limits<f64>::infinity() : 0.0;
    } else if (error != std::errc()) {
        value = 0.0;
    }
    if (value > f64(std::numeric_limits<f32>::max())) value = std::numeric_limits<f64>::infinity();
    f32 result = f32(value);
    return negative ? -result : result;
}
} // namespace

void ZtRegistry::setFile(u32 mode, const char16_t* folder) {
    char16_t current[PATH_LENGTH] = {};
    u32 currentLength = plat::currentDirectory(current, PATH_LENGTH);
    bool haveCurrent = currentLength > 0 && currentLength < PATH_LENGTH;
    mFileMode = mode;

    if (mode == FILE_MODE_XML || mode == FILE_MODE_INI) {
        const char16_t* base = folder;
        if (base == nullptr) {
            if (!haveCurrent) {
                mFilePath[0] = 0;
                return;
            }
            base = current;
        }
        const char16_t* name = mode == FILE_MODE_XML ? u"config.xml" : u"config.ini";
        u32 baseLength = plat::textLength16(base);
        u32 nameLength = plat::textLength16(name);
        if (baseLength + 1 + nameLength + 1 > PATH_LENGTH) {
            mFilePath[0] = 0;
            return;
        }
        std::memcpy(mFilePath, base, baseLength * sizeof(char16_t));
        mFilePath[baseLength] = u'\\';
        std::memcpy(mFilePath + baseLength + 1, name, (nameLength + 1) * sizeof(char16_t));
    } else if (mode == FILE_MODE_PATH) {
        u32 length = plat::textLength16(folder);
        if (folder == nullptr || length + 1 > PATH_LENGTH) {
            mFilePath[0] = 0;
            return;
        }
        std::memcpy(mFilePath, folder, (length + 1) * sizeof(char16_t));
    }
}

bool ZtRegistry::readValue(const char* section, const char* key, char* value) const {
    value[0] = 0;
    if (mFilePath[0] == 0 || !fits(section) || !fits(key)) return false;
    char buffer[kReadLength];
    u32 length = plat::readProfileString(section, key, "", buffer, kReadLength, mFilePath);
    if (length == 0 || length >= TEXT_LENGTH) return false;
    std::memcpy(value, buffer, length + 1);
    return true;
}

ZtString ZtRegistry::readString(const char* section, const char* key) {
    char value[TEXT_LENGTH];
    return readValue(section, key, value) ? ZtString(value) : ZtString();
}

ZtString ZtRegistry::readString(const char* section, const char* key, const ZtString& defaultValue) {
    char value[TEXT_LENGTH];
    return readValue(section, key, value) ? ZtString(value) : defaultValue;
}

s32 ZtRegistry::readInt(const char* section, const char* key, s32 defaultValue) {
    char value[TEXT_LENGTH];
    return readValue(section, key, value) ? parseInt(value) : defaultValue;
}

bool ZtRegistry::readBool(const char* section, const char* key, bool defaultValue) {
    char value[TEXT_LENGTH];
    if (!readValue(section, key, value)) return defaultValue;
    if (equalsNoCase(value, "on") || equalsNoCase(value, "true")) return true;
    if (equalsNoCase(value, "off") || equalsNoCase(value, "false")) return false;
    return parseInt(value) != 0;
}

f32 ZtRegistry::readFloat(const char* section, const char* key, f32 defaultValue) {
    char value[TEXT_LENGTH];
    if (!readValue(section, key, value)) return defaultValue;
    size_t length = std::strlen(value);
    if (length <= 8 && std::strncmp(value, "VARIABLE", length) == 0) return 120.0f;
    return parseFloat(value);
}

void ZtRegistry::writeString(const char* section, const char* key, const char* value) {
    if (mFilePath[0] == 0 || !fits(section) || !fits(key) || !fits(value)) return;
    plat::writeProfileString(section, key, value, mFilePath);
}

void ZtRegistry::writeInt(const char* section, const char* key, s32 value) {
    char text[TEXT_LENGTH];
    std::snprintf(text, sizeof(text), "%d", value);
    writeString(section, key, text);
}
