#include "framework/ZtFile.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtError.h"
#include "framework/ZtPathInfo.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtText.h"

#include <cstring>
#include <ctime>

ZT_DEFINE_CLASS(ZtFile, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtFile::FileInfo, ZtObject, 0, 0);

namespace {

// The framework current folder: the path last given to setCurrentDirectory.
char sCurrentDirectory[ZtFile::PATH_SIZE] = {};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

ZtAllocator* sectorAllocator() { return ZtAllocator::getCategoryAllocator(ZtFile::SECTOR_BUFFER_CATEGORY); }

} // namespace

ZtFile::ZtFile(const char* path, u32 mode) {
    if (path != nullptr) open(path, mode);
}

ZtFile::~ZtFile() { close(); }

void ZtFile::failed(u32 error) { fatalError("Failed open file. %s %d\n", mPath, int(error)); }

bool ZtFile::open(const char* path, u32 mode) {
    close();
    if (mode == MODE_READ_SECTOR) {
        // Disks with larger sectors are read the plain way.
        ZtPathInfo info;
        info.set(path);
        u32 bytesPerSector = 0;
        if (plat::getSectorSize(info.mFolder, &bytesPerSector) && bytesPerSector > SECTOR_SIZE) mode = MODE_READ;
    }
    char checked[PATH_SIZE];
    checkPath(checked, path);

    plat::FileHandle handle = nullptr;
    u32 error = plat::FILE_ERROR_INVALID_PARAMETER;
    switch (mode) {
    case MODE_READ:
        handle = plat::openFile(checked, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING,
                                plat::FILE_FLAG_NORMAL);
        break;
    case MODE_READ_SECTOR:
        handle = plat::openFile(checked, plat::FILE_ACCESS_READ, plat::FILE_SHARE_READ, plat::FILE_OPEN_EXISTING,
                                plat::FILE_FLAG_NORMAL | plat::FILE_FLAG_OVERLAPPED);
        break;
    case MODE_WRITE:
        handle = plat::openFile(checked, plat::FILE_ACCESS_WRITE, plat::FILE_SHARE_NONE, plat::FILE_CREATE_ALWAYS,
                                plat::FILE_FLAG_NORMAL);
        break;
    case MODE_APPEND:
        handle = plat::openFile(checked, plat::FILE_ACCESS_WRITE, plat::FILE_SHARE_NONE, plat::FILE_OPEN_ALWAYS,
                                plat::FILE_FLAG_NORMAL);
        break;
    case MODE_READ_WRITE:
        handle = plat::openFile(checked, plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, plat::FILE_SHARE_NONE,
                                plat::FILE_CREATE_ALWAYS, plat::FILE_FLAG_NORMAL);
        break;
    case MODE_READ_WRITE_OPEN:
        handle = plat::openFile(checked, plat::FILE_ACCESS_READ | plat::FILE_ACCESS_WRITE, plat::FILE_SHARE_NONE,
                                plat::FILE_OPEN_ALWAYS, plat::FILE_FLAG_NORMAL);
        break;
    default:
        break; // no other mode opens anything
    }
    if (handle == nullptr && mode >= MODE_READ && mode <= MODE_READ_WRITE_OPEN) error = plat::getLastError();
    std::memcpy(mPath, checked, sizeof(mPath));
    if (handle == nullptr) failed(error);

    mHandle = handle;
    mMode = mode;
    mSize = 0;
    mPosition = 0;
    mpSectorBuffer = nullptr;
    mOverlapped = plat::Overlapped();
    if (mode == MODE_READ_SECTOR) {
        u64 size = 0;
        plat::getFileSize(mHandle, &size);
        mSize = u32(size);
        mpSectorBuffer = static_cast<u8*>(sectorAllocator()->alloc(SECTOR_SIZE, 16));
        // Reading through a missing buffer would write through null.
        if (mpSectorBuffer == nullptr) failed(plat::FILE_ERROR_NOT_ENOUGH_MEMORY);
    }
    return true;
}

void ZtFile::close() {
    if (mHandle != nullptr) {
        // The completion routine of a read still pending writes into this
        // object and into the caller's buffer: let it finish first.
        while (mOverlapped.event != 0) {
            if (plat::sleepEx(plat::kInfiniteWait, true) != plat::kWaitIoCompletion) mOverlapped.event = 0;
        }
        plat::closeFile(mHandle);
    }
    mHandle = nullptr;
    mPath[0] = 0;
    mMode = MODE_CLOSED;
    mSize = 0;
    mPosition = 0;
    if (mpSectorBuffer != nullptr) ZtAllocator::freeTo(sectorAllocator(), mpSectorBuffer);
    mpSectorBuffer = nullptr;
}

void ZtFile::onReadComplete(u32, u32, plat::Overlapped* overlapped) { overlapped->event = 0; }

void ZtFile::startRead(u64 offset, void* buffer, u32 size) {
    mOverlapped.offset = offset;
    mOverlapped.event = 1;
    if (!plat::readFileEx(mHandle, buffer, size, &mOverlapped, &ZtFile::onReadComplete)) {
        // A read that never started never completes: waiting for it would
        // never end.
        mOverlapped.event = 0;
        failed(plat::getLastError());
    }
}

void ZtFile::checkReadStatus() {
    u32 status = mOverlapped.status;
    if (status != plat::FILE_OK && status != plat::FILE_ERROR_HANDLE_EOF) failed(status);
}

void ZtFile::readSectorsNow(u64 offset, void* buffer, u32 size) {
    startRead(offset, buffer, size);
    waitAsync();
}

void ZtFile::waitAsync() {
    if (mMode != MODE_READ_SECTOR || mOverlapped.event == 0) return;
    while (mOverlapped.event != 0) {
        // Only this thread's own reads complete here; when none ran, none
        // is pending.
        if (plat::sleepEx(plat::kInfiniteWait, true) != plat::kWaitIoCompletion) mOverlapped.event = 0;
    }
    checkReadStatus();
}

u32 ZtFile::readSectors(void* buffer, u32 size, bool async) {
    waitAsync();
    // A position past the end (a seek from the start may put it there)
    // delivers nothing.
    u32 remaining = mPosition < mSize ? mSize - mPosition : 0;
    if (size > remaining) size = remaining;
    if (size == 0) return 0;

    u8* out = static_cast<u8*>(buffer);
    u32 left = size;
    u64 offset = mPosition;
    u32 head = u32(offset % SECTOR_SIZE);
    if (head != 0) {
        readSectorsNow(offset - head, mpSectorBuffer, SECTOR_SIZE);
        u32 n = left < SECTOR_SIZE - head ? left : SECTOR_SIZE - head;
        std::memcpy(out, mpSectorBuffer + head, n);
        out += n;
        left -= n;
        offset += n;
    }
    u32 middle = left & ~(SECTOR_SIZE - 1);
    u32 tail = left - middle;
    if (!async && middle != 0) {
        if ((reinterpret_cast<uintptr_t>(out) & 3) == 0) {
            readSectorsNow(offset, out, middle);
        } else {
            for (u32 done = 0; done < middle; done += SECTOR_SIZE) {
                readSectorsNow(offset + done, mpSectorBuffer, SECTOR_SIZE);
                std::memcpy(out + done, mpSectorBuffer, SECTOR_SIZE);
            }
        }
    }
    if (tail != 0) {
        readSectorsNow(offset + middle, mpSectorBuffer, SECTOR_SIZE);
        std::memcpy(out + middle, mpSectorBuffer, tail);
    }
    if (async && middle != 0) startRead(offset, out, middle);
    mPosition += size;
    return size;
}

u32 ZtFile::read(void* buffer, u32 size) {
    if (mMode == MODE_READ_SECTOR) return readSectors(buffer, size, false);
    u32 got = 0;
    if (!plat::readFile(mHandle, buffer, size, &got)) failed(plat::getLastError());
    return got;
}

u32 ZtFile::readAsync(void* buffer, u32 size) {
    if (mMode == MODE_READ_SECTOR) return readSectors(buffer, size, true);
    return read(buffer, size);
}

u32 ZtFile::write(const void* buffer, u32 size) {
    u32 written = 0;
    if (!plat::writeFile(mHandle, buffer, size, &written)) failed(plat::getLastError());
    return written;
}

u32 ZtFile::seek(s32 offset, u32 origin) {
    if (mMode == MODE_READ_SECTOR) {
        switch (origin) {
        case ORIGIN_START:
            mPosition = u32(offset);
            break;
        case ORIGIN_CURRENT: {
            // Clamped to the file: never before its start, never past its end.
            s64 position = s64(mPosition) + offset;
            if (position < 0) position = 0;
            if (position > s64(mSize)) position = mSize;
            mPosition = u32(position);
            break;
        }
        case ORIGIN_END:
            mPosition = u32(offset) >= mSize ? 0 : mSize - u32(offset);
            break;
        default:
            return 0;
        }
        return mPosition;
    }
    u32 method;
    switch (origin) {
    case ORIGIN_START:
        method = plat::FILE_BEGIN;
        break;
    case ORIGIN_CURRENT:
        method = plat::FILE_CURRENT;
        break;
    case ORIGIN_END:
        method = plat::FILE_END;
        break;
    default:
        return 0;
    }
    return u32(plat::setFilePointer(mHandle, offset, method));
}

u32 ZtFile::getPosition() {
    if (mMode == MODE_READ_SECTOR) return mPosition;
    return seek(0, ORIGIN_CURRENT);
}

u32 ZtFile::getSize() {
    if (mMode == MODE_READ_SECTOR) return mSize;
    u64 size = 0;
    if (!plat::getFileSize(mHandle, &size)) return 0xFFFFFFFFu;
    return u32(size);
}

void ZtFile::setSize(u32 size) {
    u32 position = getPosition();
    seek(s32(size), ORIGIN_START);
    plat::setEndOfFile(mHandle);
    seek(s32(position), ORIGIN_START);
}

bool ZtFile::isReadable() { return isReadMode(mMode); }
bool ZtFile::isWritable() { return isWriteMode(mMode); }
bool ZtFile::isAsync() { return isAsyncMode(mMode); }

bool ZtFile::isReadMode(u32 mode) {
    return mode == MODE_READ || mode == MODE_READ_SECTOR || mode == MODE_READ_WRITE || mode == MODE_READ_WRITE_OPEN;
}

bool ZtFile::isWriteMode(u32 mode) {
    return mode == MODE_WRITE || mode == MODE_APPEND || mode == MODE_READ_WRITE || mode == MODE_READ_WRITE_OPEN;
}

bool ZtFile::isAsyncMode(u32 mode) { return mode == MODE_READ_SECTOR; }

// ---------------------------------------------------------------------------
// Free functions.

char* ZtFile::checkPath(char* out, const char* path) {
    if (path == nullptr || std::strlen(path) >= PATH_SIZE) {
        out[0] = 0;
        return out;
    }
    std::strcpy(out, path);
    u32 i = (out[0] == '\\' && out[1] == '\\') ? 2 : 0; // a network path
    for (; out[i] != 0; i += shiftJisCharLength(out + i)) {
        if (isSeparator(out[i]) && isSeparator(out[i + 1])) {
            out[0] = 0;
            break;
        }
    }
    return out;
}

bool ZtFile::exists(const char* path) {
    char checked[PATH_SIZE];
    return plat::getFileAttributes(checkPath(checked, path)) != plat::kInvalidAttributes;
}

bool ZtFile::createDirectory(const char* path) {
    char checked[PATH_SIZE];
    checkPath(checked, path);
    if (exists(checked)) return false;
    return plat::createDirectory(checked);
}

bool ZtFile::createDirectories(const char* path) {
    char checked[PATH_SIZE];
    ZtPathInfo info;
    info.set(checkPath(checked, path));
    char work[PATH_SIZE];
    for (;;) {
        std::strcpy(work, info.mFullPath);
        for (;;) {
            if (work[0] == 0) return true;
            if (createDirectory(work)) break; // one more folder exists: start again from the whole path
            // Cut back to before the last backslash.
            s32 last = -1;
            for (u32 i = 0; work[i] != 0; i += shiftJisCharLength(work + i)) {
                if (work[i] == '\\') last = s32(i);
            }
            work[last < 0 ? 0 : last] = 0;
        }
    }
}

bool ZtFile::deleteFile(const char* path) {
    char checked[PATH_SIZE];
    return plat::deleteFile(checkPath(checked, path));
}

bool ZtFile::moveFile(const char* from, const char* to) {
    char checkedFrom[PATH_SIZE];
    char checkedTo[PATH_SIZE];
    return plat::moveFile(checkPath(checkedFrom, from), checkPath(checkedTo, to));
}

bool ZtFile::copyFile(const char* from, const char* to) { return plat::copyFile(from, to, false); }

void ZtFile::setCurrentDirectory(const char* path) {
    char checked[PATH_SIZE];
    checkPath(checked, path);
    plat::setCurrentDirectory(checked);
    std::memcpy(sCurrentDirectory, checked, sizeof(sCurrentDirectory));
}

const char* ZtFile::getCurrentDirectory() { return sCurrentDirectory; }

s64 ZtFile::fileTimeToTime(plat::FileTime time) {
    plat::SystemTime calendar;
    if (!plat::fileTimeToSystemTime(time, &calendar)) return -1;
    std::tm fields{};
    fields.tm_year = calendar.year - 1900;
    fields.tm_mon = calendar.month - 1;
    fields.tm_mday = calendar.day;
    fields.tm_hour = calendar.hour;
    fields.tm_min = calendar.minute;
    fields.tm_sec = calendar.second;
    fields.tm_wday = calendar.dayOfWeek;
    fields.tm_yday = 0;
    fields.tm_isdst = 0;
    return s64(std::mktime(&fields));
}

// ---------------------------------------------------------------------------
// Folder listing.

ZtFile::FileInfo::~FileInfo() {
    if (mSearch != nullptr) plat::findClose(mSearch);
    mSearch = nullptr;
}

bool ZtFile::FileInfo::find(const char* pattern) {
    plat::FindData data;
    if (pattern != nullptr) {
        if (mSearch != nullptr) plat::findClose(mSearch);
        char checked[PATH_SIZE];
        mSearch = plat::findFirstFile(checkPath(checked, pattern), &data);
        if (mSearch == nullptr) return false;
    } else {
        if (mSearch == nullptr) return false;
        if (!plat::findNextFile(mSearch, &data)) return false;
    }
    fill(data);
    return true;
}

void ZtFile::FileInfo::fill(const plat::FindData& data) {
    mSize = data.size;
    char name[PATH_SIZE];
    mName.assign(checkPath(name, data.name));
    u32 attr = 0;
    if (data.attributes & plat::FILE_ATTR_DIRECTORY) attr |= ATTR_FOLDER;
    if (data.attributes & plat::FILE_ATTR_ARCHIVE) attr |= ATTR_ARCHIVE;
    if (data.attributes & plat::FILE_ATTR_HIDDEN) attr |= ATTR_HIDDEN;
    if (data.attributes & plat::FILE_ATTR_NORMAL) attr |= ATTR_NORMAL;
    if (data.attributes & plat::FILE_ATTR_READONLY) attr |= ATTR_READ_ONLY;
    if (data.attributes & plat::FILE_ATTR_SYSTEM) attr |= ATTR_SYSTEM;
    mAttr = attr;
    mCreation = fileTimeToTime(data.creation);
    mLastAccess = fileTimeToTime(data.lastAccess);
    mLastWrite = fileTimeToTime(data.lastWrite);
}

void ZtFile::FileInfo::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mName", 0x1000E, this, &mName));
    list->addProperty(ZtProperty::member("mSize", 0x10007, this, &mSize));
    list->addProperty(ZtProperty::member("mAttr", 0x10006, this, &mAttr));
    list->addProperty(ZtProperty::accessor<&ZtFile::FileInfo::getType, nullptr>("Type", 0x810020, this));
    list->addProperty(ZtProperty::member("mCreation", 0x10021, this, &mCreation));
    list->addProperty(ZtProperty::member("mLastAccess", 0x10021, this, &mLastAccess));
    list->addProperty(ZtProperty::member("mLastWrite", 0x10021, this, &mLastWrite));
}

const char* ZtFile::FileInfo::getType() const {
    if (mAttr & ATTR_FOLDER) return "Folder";
    const char* name = mName.c_str();
    const char* dot = std::strchr(name, '.');
    return (dot != nullptr && dot != name) ? dot + 1 : "";
}
