#pragma once
// Configuration registry: the user's settings in one INI file.
//
// One process-wide instance (gZtRegistry). The application points it at
// "config.ini" in the user's settings folder at start-up; systems read their
// settings by section and key with a default and write changed ones back at
// once. Every read and write goes straight to the file (no caching, no lock:
// the calls run on the caller's thread).
//
// Sections, keys and values are text in the ANSI code page (932). Typed
// values are stored as text: integers as "%d", booleans as "on"/"true" or
// "off"/"false" (any case) or a number, floats as decimal text or
// "VARIABLE" (read as 120.0).
//
// Sizes: a section, key or written value may hold at most 255 UTF-16
// characters, a read value at most 255 bytes; a read of a longer text returns
// the default and a write of one does nothing, so no buffer is ever overrun.

#include "framework/ZtObject.h"
#include "framework/ZtString.h"
#include "framework/ZtTypes.h"

class ZtRegistry : public ZtObject {
    ZT_OBJECT(ZtRegistry)

public:
    // How mFilePath was chosen (mFileMode).
    enum FileMode : u32 {
        FILE_MODE_XML = 0,  // "config.xml" in a folder (still read as an INI file)
        FILE_MODE_INI = 1,  // "config.ini" in a folder
        FILE_MODE_PATH = 2, // a full file path given by the caller
    };
    static constexpr u32 PATH_LENGTH = 260; // mFilePath, UTF-16 units with the terminator
    static constexpr u32 TEXT_LENGTH = 256; // conversion buffers, with the terminator

    constexpr ZtRegistry() = default;

    // Chooses the settings file (see FileMode); a null folder in modes 0 and
    // 1 means the current directory. Any other mode leaves the path as it is.
    // The mode is stored in every case. A path that would not fit in
    // PATH_LENGTH units, or a null folder in mode 2, leaves the path empty
    // (every read then returns its default and writes do nothing).
    void setFile(u32 mode, const char16_t* folder);

    // The value, or the empty string when the key is missing or empty.
    ZtString readString(const char* section, const char* key);
    // The value, or `defaultValue` when it is missing or empty.
    ZtString readString(const char* section, const char* key, const ZtString& defaultValue);
    // The value's leading decimal integer (white space skipped, optional
    // sign; 0 when there are no digits; clamped to the s32 range).
    s32 readInt(const char* section, const char* key, s32 defaultValue);
    bool readBool(const char* section, const char* key, bool defaultValue);
    // 120.0 for "VARIABLE" or any beginning of it (case-sensitive), otherwise
    // the value's leading decimal number (0.0 when there is none).
    f32 readFloat(const char* section, const char* key, f32 defaultValue);

    // Writes the value into the file at once; a failure is not reported.
    void writeString(const char* section, const char* key, const char* value);
    void writeInt(const char* section, const char* key, s32 value);

    const char16_t* getFilePath() const { return mFilePath; }
    u32 getFileMode() const { return mFileMode; }

private:
    // Copies the value into `value` (TEXT_LENGTH bytes). False when it is
    // missing, empty or too long.
    bool readValue(const char* section, const char* key, char* value) const;

    char16_t mFilePath[PATH_LENGTH] = {};
    u32 mFileMode = 0;
};

// The process-wide registry.
extern ZtRegistry gZtRegistry;
