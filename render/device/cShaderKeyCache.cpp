#include "render/device/cShaderKeyCache.h"

#include "framework/ZtFile.h"

#include <cstdio>
#include <cstring>

cShaderKeyCache::Source cShaderKeyCache::sSource;

namespace {

bool format(char* out, u32 size, int written) { return written >= 0 && u32(written) < size; }

u64 readU64(const u8* p) {
    u64 v = 0;
    for (u32 i = 0; i < 8; ++i) v |= u64(p[i]) << (8 * i);
    return v;
}

void putU64(u8* p, u64 v) {
    for (u32 i = 0; i < 8; ++i) p[i] = u8(v >> (8 * i));
}

// Reads a cache of `countBytes`-byte count and 8-byte keys; empty unless the
// whole file is there.
std::vector<u64> readCache(const char* path, u32 countBytes) {
    std::vector<u64> keys;
    if (!ZtFile::exists(path)) return keys;
    ZtFile file;
    if (!file.open(path, ZtFile::MODE_READ)) return keys;
    const u64 size = file.getSize();
    u8 head[4] = {};
    if (size < countBytes || file.read(head, countBytes) != countBytes) return keys;
    const u64 count = countBytes == 4 ? u64(head[0]) | (u64(head[1]) << 8) | (u64(head[2]) << 16) | (u64(head[3]) << 24)
                                      : u64(head[0]) | (u64(head[1]) << 8);
    if (count * 8 > size - countBytes) return keys;
    std::vector<u8> bytes(size_t(count) * 8);
    if (count != 0 && file.read(bytes.data(), u32(bytes.size())) != bytes.size()) return keys;
    keys.resize(size_t(count));
    for (u64 i = 0; i < count; ++i) keys[size_t(i)] = readU64(&bytes[size_t(i) * 8]);
    return keys;
}

} // namespace

bool cShaderKeyCache::makeRootPath(char* out, u32 size, const char* root) {
    return format(out, size, std::snprintf(out, size, "%s\\nativePC\\sa\\DX9\\root.cache", root));
}

bool cShaderKeyCache::makeKeyPath(char* out, u32 size, const char* root, u64 key) {
    return format(out, size,
                  std::snprintf(out, size, "%s\\rf\\rf%016llX.skey", root, static_cast<unsigned long long>(key)));
}

bool cShaderKeyCache::makePackagePath(char* out, u32 size, const char* archivePath) {
    const size_t n = std::strlen(archivePath);
    if (n < 4 || std::strcmp(archivePath + n - 4, ".arc") != 0) return false;
    return format(out, size, std::snprintf(out, size, "%.*s.cache", int(n - 4), archivePath));
}

bool cShaderKeyCache::write(const char* root) {
    if (!mDirty) return true;
    char path[PATH_SIZE];
    if (!makeRootPath(path, sizeof path, root)) return false;
    std::vector<u8> bytes(4, 0);
    const u32 entries = sSource.getEntryNum != nullptr ? sSource.getEntryNum() : 0;
    u32 count = 0;
    for (u32 i = 0; i < entries && sSource.getEntryKey != nullptr; ++i) {
        u64 key = 0;
        if (!sSource.getEntryKey(i, &key)) continue;
        char keyPath[PATH_SIZE];
        // A key whose store path does not fit cannot be known to the store.
        if (makeKeyPath(keyPath, sizeof keyPath, root, key) && ZtFile::exists(keyPath)) continue;
        bytes.resize(bytes.size() + 8);
        putU64(&bytes[bytes.size() - 8], key);
        ++count;
    }
    for (u32 i = 0; i < 4; ++i) bytes[i] = u8(count >> (8 * i));
    ZtFile file;
    if (!file.open(path, ZtFile::MODE_WRITE)) return false;
    const bool ok = file.write(bytes.data(), u32(bytes.size())) == bytes.size();
    file.close();
    if (ok) mDirty = false;
    return ok;
}

void cShaderKeyCache::read(const char* root) {
    if (!mLoad) return;
    mLoad = false;
    mKeys.clear();
    char path[PATH_SIZE];
    if (!makeRootPath(path, sizeof path, root)) return;
    mKeys = readCache(path, 4);
}

void cShaderKeyCache::readPackage(const char* archivePath) {
    mPackageKeys.clear();
    char path[PATH_SIZE];
    if (archivePath == nullptr || !makePackagePath(path, sizeof path, archivePath)) return;
    mPackageKeys = readCache(path, 2);
}
