#pragma once
// Profile (INI) files.
//
// Texts are byte strings in the ANSI code page (932); the file holds the same
// bytes. Sections and keys match without regard to case (ASCII letters; the
// two bytes of a double-byte character match exactly), the first matching
// section and, inside it, the first matching key win. Blanks around names and
// values are trimmed, one pair of enclosing quotes ("..." or '...') is
// stripped from a value, and lines starting with ';' are comments. A missing
// file reads as a file without keys.
//
// A write goes to disk at once: the key's value is replaced on its own line,
// a missing key is added after the last key of its section, a missing section
// is appended at the end, and every other line is kept byte for byte. The new
// contents go to a temporary file in the same folder that is then renamed
// over the old one, so the file is never left half-written.
//
// Paths are engine paths (UTF-16, backslashes allowed; see hostPath).

#include <cstdint>

namespace plat {

// Copies the value of `key` in `section` into `buffer` (`size` bytes with
// the terminator), or `defaultValue` (null: empty) when the file, the section
// or the key is missing. The text is cut to size - 1 bytes; nothing is
// written past `size`. Returns the number of bytes copied without the
// terminator (0, with nothing written, when `size` is 0). A null section or
// key reads as missing.
uint32_t readProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                           uint32_t size, const char16_t* path);

// Sets `key` in `section` to `value` and writes the file. False when the
// file cannot be read or written, when a name is empty or null, when the
// value is null, or when any text holds a line break (it would split the
// line and change other keys); the file is then unchanged.
bool writeProfileString(const char* section, const char* key, const char* value, const char16_t* path);

// Test hooks.
enum ProfileFailure : uint32_t {
    // The write fails after the new contents went to the temporary file and
    // before the rename (the temporary file is then removed).
    FAIL_PROFILE_RENAME = 1u << 0,
};
void setProfileFailures(uint32_t failures); // 0 restores normal behaviour

} // namespace plat
