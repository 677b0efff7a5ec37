#pragma once
// The shader-key caches of the render device.
//
// "root.cache" (below "<root>\nativePC\sa\DX9\") lists the 64-bit keys of
// the shaders the off-line key store does not know yet: u32 count, then the
// keys. A package cache (the package archive's path with ".cache" in place
// of ".arc") lists a package's keys: u16 count, then the keys. A key is known
// to the store when "<root>\rf\rf<key as 16 upper-case hex digits>.skey"
// exists. All little-endian.
//
// Counts are checked against the file's size: a short or corrupt cache
// counts as missing and is never read past its end. Paths are formatted
// into bounded buffers; a path that does not fit fails the operation.

#include "framework/ZtTypes.h"

#include <vector>

class cShaderKeyCache {
public:
    static constexpr u32 PATH_SIZE = 512;

    // The shader system's entries: their number, and the key of an entry
    // whose three compiled parts are present (false for one that lacks any).
    struct Source {
        u32 (*getEntryNum)() = nullptr;
        bool (*getEntryKey)(u32 index, u64* key) = nullptr;
    };
    static Source sSource;

    // "<root>\nativePC\sa\DX9\root.cache"; false when it does not fit.
    static bool makeRootPath(char* out, u32 size, const char* root);
    // "<root>\rf\rf%016llX.skey"; false when it does not fit.
    static bool makeKeyPath(char* out, u32 size, const char* root, u64 key);
    // The package cache path of a package archive path (".arc" replaced by
    // ".cache"); false when the path has no ".arc" ending or does not fit.
    static bool makePackagePath(char* out, u32 size, const char* archivePath);

    // When dirty: writes the keys of the shader entries whose ".skey" file
    // is missing; clears the dirty flag. False when the file could not be
    // written.
    bool write(const char* root);
    // When the load flag is set: reads "root.cache" into getKeys() (empty
    // when missing, short or corrupt); clears the flag.
    void read(const char* root);
    // Replaces the package keys with those of the package cache of
    // `archivePath` (none when missing, short or corrupt).
    void readPackage(const char* archivePath);

    const std::vector<u64>& getKeys() const { return mKeys; }
    const std::vector<u64>& getPackageKeys() const { return mPackageKeys; }

    bool mDirty = false;
    bool mLoad = false;

private:
    std::vector<u64> mKeys;
    std::vector<u64> mPackageKeys;
};
