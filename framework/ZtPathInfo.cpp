#include "framework/ZtPathInfo.h"

#include "framework/ZtFile.h"
#include "framework/ZtText.h"

#include <cstring>

namespace {

// Copies at most `count` bytes of `src` (and at most size - 1) into `dst`,
// never ending inside a two-byte character, and terminates it.
void copyCut(char* dst, u32 size, const char* src, u32 count) {
    u32 limit = count < size - 1 ? count : size - 1;
    u32 n = 0;
    while (n < limit && src[n] != 0) {
        u32 len = shiftJisCharLength(src + n);
        if (n + len > limit) break;
        n += len;
    }
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

} // namespace

void ZtPathInfo::clear() {
    mFullPath[0] = 0;
    mFolder[0] = 0;
    mDrive[0] = 0;
    mFileName[0] = 0;
    mBaseName[0] = 0;
    mExtension[0] = 0;
}

ZtPathInfo& ZtPathInfo::set(const char* path) {
    if (path == nullptr) return *this;
    bool absolute = path[0] == '\\' && path[1] == '\\';
    for (const char* p = path; !absolute && *p; p += shiftJisCharLength(p)) {
        if (*p == ':') absolute = true;
    }
    size_t length = std::strlen(path);
    if (absolute) {
        if (length >= FULL_PATH_SIZE) {
            clear();
            return *this;
        }
        std::memcpy(mFullPath, path, length + 1);
    } else {
        const char* folder = ZtFile::getCurrentDirectory();
        size_t folderLength = std::strlen(folder);
        if (folderLength + 1 + length >= FULL_PATH_SIZE) {
            clear();
            return *this;
        }
        std::memcpy(mFullPath, folder, folderLength);
        mFullPath[folderLength] = '\\';
        std::memcpy(mFullPath + folderLength + 1, path, length + 1);
    }
    normalize(mFullPath);
    split(mFullPath);
    return *this;
}

char* ZtPathInfo::normalize(char* path) {
    if (path == nullptr) return path;
    u32 r = 0;
    u32 w = 0;
    while (path[r] == '\\') path[w++] = path[r++];
    while (path[r] != 0) {
        char c = path[r];
        if (isShiftJisLead(u8(c)) && path[r + 1] != 0) {
            path[w++] = path[r++];
            path[w++] = path[r++];
        } else if (c == '/') {
            path[w++] = '\\';
            ++r;
        } else if (c == '\\' && path[r + 1] == '\\') {
            path[w++] = '\\';
            r += 2;
        } else if (c == '.' && path[r + 1] == '.' && path[r + 2] == '\\') {
            // Drop the last folder written: fall back to the backslash before
            // the last one, or to a single backslash when there is none.
            s32 last = -1;
            s32 previous = -1;
            for (u32 i = 0; i < w;) {
                if (isShiftJisLead(u8(path[i])) && i + 1 < w) {
                    i += 2;
                    continue;
                }
                if (path[i] == '\\') {
                    previous = last;
                    last = s32(i);
                }
                ++i;
            }
            if (previous >= 0) {
                w = u32(previous) + 1;
            } else {
                path[0] = '\\';
                w = 1;
            }
            r += 3;
        } else {
            path[w++] = path[r++];
        }
    }
    path[w] = 0;
    return path;
}

void ZtPathInfo::split(const char* path) {
    mFolder[0] = 0;
    mDrive[0] = 0;
    mFileName[0] = 0;
    mBaseName[0] = 0;
    mExtension[0] = 0;
    if (path == nullptr) return;

    u32 scan = 0;
    if (path[0] == '\\' && path[1] == '\\') {
        mDrive[0] = '\\';
        mDrive[1] = '\\';
        mDrive[2] = 0;
        scan = 2;
    } else {
        for (u32 i = 0; path[i] != 0; i += shiftJisCharLength(path + i)) {
            if (path[i] == ':') {
                copyCut(mDrive, DRIVE_SIZE, path, i);
                scan = i + 1;
                break;
            }
        }
    }

    s32 lastSeparator = -1;
    for (u32 i = scan; path[i] != 0; i += shiftJisCharLength(path + i)) {
        if (path[i] == '\\') lastSeparator = s32(i);
    }
    const char* fileName;
    if (lastSeparator >= 0) {
        copyCut(mFolder, FIELD_SIZE, path, u32(lastSeparator));
        fileName = path + lastSeparator + 1;
    } else {
        copyCut(mFolder, FIELD_SIZE, path, scan);
        fileName = path + scan;
    }
    copyCut(mFileName, FIELD_SIZE, fileName, FIELD_SIZE);

    u32 dot = 0;
    while (mFileName[dot] != 0 && mFileName[dot] != '.') dot += shiftJisCharLength(mFileName + dot);
    copyCut(mBaseName, FIELD_SIZE, mFileName, dot);
    if (mFileName[dot] == '.') copyCut(mExtension, FIELD_SIZE, mFileName + dot + 1, FIELD_SIZE);
}
