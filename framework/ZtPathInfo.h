#pragma once
// Path names: turns a file name as the program writes it (relative to the
// framework current folder, with either kind of slash) into a normalised
// absolute path and splits it into drive, folder, file name, base name and
// extension.
//
// Paths are bytes in code page 932: the second byte of a two-byte character
// is never taken for a separator, a colon or a dot.

#include "framework/ZtTypes.h"

struct ZtPathInfo {
    static constexpr u32 FULL_PATH_SIZE = 260;
    static constexpr u32 FIELD_SIZE = 256;
    static constexpr u32 DRIVE_SIZE = 3;

    // The normalised absolute path.
    char mFullPath[FULL_PATH_SIZE] = {};
    // The full path up to, not including, its last backslash.
    char mFolder[FIELD_SIZE] = {};
    // "\\\\" for a network path, else the characters before the first colon
    // (at most 2), else empty.
    char mDrive[DRIVE_SIZE] = {};
    // The part after the last backslash.
    char mFileName[FIELD_SIZE] = {};
    // The file name up to its first dot.
    char mBaseName[FIELD_SIZE] = {};
    // The file name after its first dot; empty when it has none.
    char mExtension[FIELD_SIZE] = {};

    ZtPathInfo() = default;
    explicit ZtPathInfo(const char* path) { set(path); }

    // Builds the record from `path`: a path that starts with two backslashes
    // or holds a colon is absolute; any other is taken relative to the
    // framework current folder. A null path leaves the record as it was. A
    // path whose absolute form does not fit the full-path field empties
    // every field.
    ZtPathInfo& set(const char* path);

    // Rewrites a path in place: slashes become backslashes, a doubled input
    // backslash is written once, "..\\" removes the folder before it. Leading
    // backslashes are kept. The result is never longer than the input.
    static char* normalize(char* path);

    // Fills folder, drive, file name, base name and extension from a
    // normalised path (usually mFullPath). Fields are cut to their sizes
    // without splitting a two-byte character.
    void split(const char* path);

    // Empties every field.
    void clear();
};
