#include "platform/PlatFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

namespace {

// ---------------------------------------------------------------------------
// Shared state. Kept in one object that is never destroyed, so files closed
// by static destructors at exit still find it.

struct FileCore {
    std::mutex lock;
    int fd = -1;
    bool closed = false;
};

struct FileKey {
    uint64_t dev;
    uint64_t ino;
    bool operator<(const FileKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileKey& o) const { return dev == o.dev && ino == o.ino; }
};

} // namespace

struct FileObject {
    std::shared_ptr<FileCore> core;
    uint32_t access = 0;
    uint32_t share = 0;
    uint32_t flags = 0;
    FileKey key{0, 0};
};

struct FindObject {
    std::string folder;
    std::vector<std::string> names;
    size_t next = 0;
};

namespace {

// Attribute bits and creation times that the host file system cannot keep.
// An entry holds only while the file's birth time is the one recorded with it,
// so a file made later on a reused inode does not inherit it.
struct Extra {
    uint64_t birth = 0;
    bool hasAttributes = false;
    uint32_t attributes = 0; // hidden, system, archive
    bool hasCreation = false;
    FileTime creation;
};

struct State {
    std::mutex lock;
    std::vector<FileObject*> open;
    std::vector<FindObject*> finds;
    std::map<FileKey, Extra> extra;
    std::string root = "/";
    std::vector<AsyncReadRecord> asyncLog;
    uint32_t sectorSize = kDefaultSectorSize;
};

State& state() {
    static State* s = new State();
    return *s;
}

std::atomic<uint32_t> gFailOpen{0};
std::atomic<uint32_t> gFailRead{0};
std::atomic<uint32_t> gFailWrite{0};

thread_local uint32_t tLastError = 0;

uint32_t takeHook(std::atomic<uint32_t>& hook) { return hook.exchange(0); }

bool fail(uint32_t code) {
    tLastError = code;
    return false;
}

constexpr uint32_t kExtraBits = FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM | FILE_ATTR_ARCHIVE;
constexpr int64_t kEpochDifference = 11644473600LL; // seconds from 1601-01-01 to 1970-01-01

// ---------------------------------------------------------------------------
// Code page 932 text.

uint32_t charLength(const char* p) { return (isLeadByte(uint8_t(p[0])) && p[1] != 0) ? 2 : 1; }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

uint8_t foldByte(uint8_t c) { return (c >= 'a' && c <= 'z') ? uint8_t(c - 'a' + 'A') : c; }

// Compares one character at each pointer without regard to the case of
// single-byte letters; two-byte characters compare exactly.
bool charEqual(const char* a, const char* b) {
    uint32_t la = charLength(a);
    if (la != charLength(b)) return false;
    if (la == 2) return a[0] == b[0] && a[1] == b[1];
    return foldByte(uint8_t(a[0])) == foldByte(uint8_t(b[0]));
}

bool equalNoCase(const char* a, const char* b) {
    while (*a && *b) {
        if (!charEqual(a, b)) return false;
        uint32_t n = charLength(a);
        a += n;
        b += n;
    }
    return *a == 0 && *b == 0;
}

// Orders names without regard to case (ties by their bytes).
bool lessNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        uint8_t ca = foldByte(uint8_t(a[i])), cb = foldByte(uint8_t(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// Wildcard match: '*' any run of characters, '?' one character.
bool wildcardMatch(const char* pattern, const char* name) {
    const char* p = pattern;
    const char* n = name;
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n) {
        if (*p == '*') {
            while (*p == '*') ++p;
            starP = p;
            starN = n;
            continue;
        }
        if (*p == '?') {
            ++p;
            n += charLength(n);
            continue;
        }
        if (*p && charEqual(p, n)) {
            p += charLength(p);
            n += charLength(n);
            continue;
        }
        if (starP == nullptr) return false;
        starN += charLength(starN);
        n = starN;
        p = starP;
    }
    while (*p == '*') ++p;
    return *p == 0;
}

bool patternMatch(const std::string& pattern, const char* name) {
    if (wildcardMatch(pattern.c_str(), name)) return true;
    // "x.*" also names "x" without any dot.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && std::strchr(name, '.') == nullptr)
        return wildcardMatch(pattern.substr(0, pattern.size() - 2).c_str(), name);
    return false;
}

// ---------------------------------------------------------------------------
// Paths.

std::string driveRoot() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.root;
}

std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The name on disk for `component` inside `folder`: the exact name when it
// exists, else the first entry (by bytes) equal to it without regard to
// case, else the component as given.
std::string resolveComponent(const std::string& folder, const std::string& component) {
    if (component == "." || component == "..") return component;
    struct stat st;
    if (::lstat(join(folder, component).c_str(), &st) == 0) return component;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return component;
    std::string best;
    bool found = false;
    while (dirent* entry = ::readdir(dir)) {
        if (equalNoCase(entry->d_name, component.c_str()) && (!found || entry->d_name < best)) {
            best = entry->d_name;
            found = true;
        }
    }
    ::closedir(dir);
    return found ? best : component;
}

// Maps an engine path to a host path; false with the error code set.
bool mapToHost(const char* path, std::string& out) {
    if (path == nullptr) return fail(FILE_ERROR_PATH_NOT_FOUND);
    size_t length = std::strlen(path);
    if (length >= kMaxPath) return fail(FILE_ERROR_FILENAME_TOO_LONG);
    if (length == 0) return fail(FILE_ERROR_PATH_NOT_FOUND);

    const char* p = path;
    std::string built;
    if (isSeparator(p[0])) {
        // A leading separator starts at the root; a network prefix names a
        // server and a share, which are folders below the root here.
        built = driveRoot();
    } else if (((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':') {
        built = driveRoot();
        p += 2;
    }
    while (*p) {
        while (isSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !isSeparator(*p)) p += charLength(p);
        if (p == start) continue;
        built = join(built, resolveComponent(built, std::string(start, p)));
    }
    if (built.empty()) built = ".";
    out = std::move(built);
    return true;
}

std::string parentOf(const std::string& host) {
    size_t slash = host.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return host.substr(0, slash);
}

bool isFolder(const std::string& host) {
    struct stat st;
    return ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The error for a path that does not exist.
uint32_t missingError(const std::string& host) {
    return isFolder(parentOf(host)) ? FILE_ERROR_NOT_FOUND : FILE_ERROR_PATH_NOT_FOUND;
}

uint32_t errorFromErrno(int e, const std::string& host) {
    switch (e) {
    case ENOENT:
        return missingError(host);
    case ENOTDIR:
        return FILE_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return FILE_ERROR_ACCESS_DENIED;
    case EEXIST:
        return FILE_ERROR_FILE_EXISTS;
    case ENAMETOOLONG:
        return FILE_ERROR_FILENAME_TOO_LONG;
    case ENOSPC:
    case EDQUOT:
        return FILE_ERROR_DISK_FULL;
    case EBADF:
        return FILE_ERROR_INVALID_HANDLE;
    case EINVAL:
        return FILE_ERROR_INVALID_PARAMETER;
    case ENOTEMPTY:
        return FILE_ERROR_DIR_NOT_EMPTY;
    case EXDEV:
        return FILE_ERROR_NOT_SAME_DEVICE;
    case ENOMEM:
        return FILE_ERROR_NOT_ENOUGH_MEMORY;
    default:
        return FILE_ERROR_GEN_FAILURE;
    }
}

bool failErrno(const std::string& host) { return fail(errorFromErrno(errno, host)); }

// ---------------------------------------------------------------------------
// Attributes and times.

FileKey keyOf(const struct stat& st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// Birth time of a file; false where the host does not keep it.
bool birthTime(const std::string& host, struct timespec& out) {
    struct statx sx;
    if (::statx(AT_FDCWD, host.c_str(), 0, STATX_BTIME, &sx) != 0 || (sx.stx_mask & STATX_BTIME) == 0) return false;
    out.tv_sec = time_t(sx.stx_btime.tv_sec);
    out.tv_nsec = long(sx.stx_btime.tv_nsec);
    return true;
}

// Birth time of a file in nanoseconds; 0 where the host does not keep it.
uint64_t birthOf(const std::string& host) {
    struct timespec ts;
    if (!birthTime(host, ts)) return 0;
    return uint64_t(ts.tv_sec) * 1000000000ull + uint64_t(ts.tv_nsec);
}

// The extra entry of a file, or null. Called with the state lock held.
Extra* findExtra(State& s, const std::string& host, const struct stat& st) {
    auto it = s.extra.find(keyOf(st));
    if (it == s.extra.end()) return nullptr;
    if (it->second.birth != birthOf(host)) {
        s.extra.erase(it);
        return nullptr;
    }
    return &it->second;
}

// The extra entry of a file, made when missing. Called with the state lock held.
Extra& makeExtra(State& s, const std::string& host, const struct stat& st) {
    if (Extra* extra = findExtra(s, host, st)) return *extra;
    Extra& extra = s.extra[keyOf(st)];
    extra = Extra();
    extra.birth = birthOf(host);
    return extra;
}

FileTime fromTimespec(const struct timespec& ts) {
    int64_t ticks = (int64_t(ts.tv_sec) + kEpochDifference) * 10000000LL + ts.tv_nsec / 100;
    return FileTime{ticks < 0 ? 0 : uint64_t(ticks)};
}

struct timespec toTimespec(FileTime t) {
    struct timespec ts;
    int64_t ticks = int64_t(std::min<uint64_t>(t.ticks, uint64_t(INT64_MAX)));
    ts.tv_sec = time_t(ticks / 10000000LL - kEpochDifference);
    ts.tv_nsec = long(ticks % 10000000LL) * 100;
    return ts;
}

uint32_t attributesOf(const std::string& host, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return FILE_ATTR_DIRECTORY;
    uint32_t attributes = FILE_ATTR_ARCHIVE;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        Extra* extra = findExtra(s, host, st);
        if (extra != nullptr && extra->hasAttributes) attributes = extra->attributes;
    }
    if ((st.st_mode & S_IWUSR) == 0) attributes |= FILE_ATTR_READONLY;
    return attributes == 0 ? uint32_t(FILE_ATTR_NORMAL) : attributes;
}

FileTime creationOf(const std::string& host, const struct stat& st) {
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        Extra* extra = findExtra(s, host, st);
        if (extra != nullptr && extra->hasCreation) return extra->creation;
    }
    struct timespec birth;
    return fromTimespec(birthTime(host, birth) ? birth : st.st_mtim);
}

bool isOpenInProcess(const struct stat& st) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    FileKey key = keyOf(st);
    return std::any_of(s.open.begin(), s.open.end(), [&](FileObject* f) { return f->key == key; });
}

// ---------------------------------------------------------------------------
// Handles.

// Looks a handle up; false (error 6) when it is not an open file.
bool lookup(FileHandle file, uint32_t* access, uint32_t* flags, std::shared_ptr<FileCore>* core) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (file == nullptr || std::find(s.open.begin(), s.open.end(), file) == s.open.end())
        return fail(FILE_ERROR_INVALID_HANDLE);
    *access = file->access;
    *flags = file->flags;
    *core = file->core;
    return true;
}

// Handles conflict when one asks for what the other does not share.
bool sharingConflict(uint32_t heldAccess, uint32_t heldShare, uint32_t access, uint32_t share) {
    if ((access & FILE_ACCESS_READ) && !(heldShare & FILE_SHARE_READ)) return true;
    if ((access & FILE_ACCESS_WRITE) && !(heldShare & FILE_SHARE_WRITE)) return true;
    if ((heldAccess & FILE_ACCESS_READ) && !(share & FILE_SHARE_READ)) return true;
    if ((heldAccess & FILE_ACCESS_WRITE) && !(share & FILE_SHARE_WRITE)) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Reads started without waiting.

struct PendingRead {
    std::shared_ptr<FileCore> core;
    void* buffer;
    uint32_t size;
    Overlapped* overlapped;
    ReadCompletion done;
    uint32_t injectedError;
};

thread_local std::deque<PendingRead> tPending;

void completeRead(PendingRead& read) {
    uint32_t error = 0;
    uint32_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(read.core->lock);
        if (read.core->closed) {
            error = FILE_ERROR_OPERATION_ABORTED;
        } else if (read.injectedError != 0) {
            error = read.injectedError;
        } else {
            off_t offset = off_t(read.overlapped->offset);
            char* out = static_cast<char*>(read.buffer);
            while (bytes < read.size) {
                ssize_t n = ::pread(read.core->fd, out + bytes, read.size - bytes, offset + bytes);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = errorFromErrno(errno, std::string());
                    break;
                }
                if (n == 0) break;
                bytes += uint32_t(n);
            }
            if (error == 0 && bytes == 0 && read.size > 0) error = FILE_ERROR_HANDLE_EOF;
        }
    }
    read.overlapped->status = error;
    read.overlapped->bytes = bytes;
    if (read.done != nullptr) read.done(error, bytes, read.overlapped);
}

// ---------------------------------------------------------------------------
// Listing.

// The part of a path after its last separator.
const char* lastComponent(const char* path) {
    const char* last = path;
    for (const char* p = path; *p; p += charLength(p)) {
        if (isSeparator(*p)) last = p + 1;
    }
    return last;
}

// Fills `data` from the next entry of a search that still exists on disk.
bool nextEntry(FindObject* find, FindData* data) {
    while (find->next < find->names.size()) {
        const std::string& name = find->names[find->next++];
        std::string host = join(find->folder, name);
        struct stat st;
        if (::stat(host.c_str(), &st) != 0) continue; // removed since the search started
        data->attributes = attributesOf(host, st);
        data->creation = creationOf(host, st);
        data->lastAccess = fromTimespec(st.st_atim);
        data->lastWrite = fromTimespec(st.st_mtim);
        data->size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
        std::memcpy(data->name, name.c_str(), name.size() + 1);
        tLastError = FILE_OK;
        return true;
    }
    return fail(FILE_ERROR_NO_MORE_FILES);
}

} // namespace

uint32_t getLastError() { return tLastError; }
void setLastError(uint32_t code) { tLastError = code; }

bool fileTimeToSystemTime(FileTime time, SystemTime* out) {
    if (out == nullptr || time.ticks >= 0x8000000000000000ull) return fail(FILE_ERROR_INVALID_PARAMETER);
    uint64_t totalMs = time.ticks / 10000;
    uint64_t totalSeconds = totalMs / 1000;
    int64_t days = int64_t(totalSeconds / 86400) - 134774; // days from 1970-01-01
    uint32_t secondOfDay = uint32_t(totalSeconds % 86400);
    // Civil date from a day count (proleptic Gregorian calendar).
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    int64_t weekday = ((days + 4) % 7 + 7) % 7; // 1970-01-01 was a Thursday
    out->year = uint16_t(year);
    out->month = uint16_t(month);
    out->dayOfWeek = uint16_t(weekday);
    out->day = uint16_t(day);
    out->hour = uint16_t(secondOfDay / 3600);
    out->minute = uint16_t(secondOfDay / 60 % 60);
    out->second = uint16_t(secondOfDay % 60);
    out->milliseconds = uint16_t(totalMs % 1000);
    return true;
}

FileHandle openFile(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags) {
    std::string host;
    if (!mapToHost(path, host)) return nullptr;
    if (creation < FILE_CREATE_NEW || creation > FILE_TRUNCATE_EXISTING) {
        fail(FILE_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (uint32_t code = takeHook(gFailOpen)) {
        fail(code);
        return nullptr;
    }
    struct stat st;
    bool exists = ::stat(host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        fail(FILE_ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (exists && creation == FILE_CREATE_NEW) {
        fail(FILE_ERROR_FILE_EXISTS);
        return nullptr;
    }
    if (!exists && (creation == FILE_OPEN_EXISTING || creation == FILE_TRUNCATE_EXISTING)) {
        fail(missingError(host));
        return nullptr;
    }
    bool truncate = creation == FILE_CREATE_ALWAYS || creation == FILE_TRUNCATE_EXISTING;
    // The read-only attribute holds for every user, the superuser included.
    if (exists && ((access & FILE_ACCESS_WRITE) || truncate) && (st.st_mode & S_IWUSR) == 0) {
        fail(FILE_ERROR_ACCESS_DENIED);
        return nullptr;
    }

    bool reads = (access & FILE_ACCESS_READ) != 0;
    bool writes = (access & FILE_ACCESS_WRITE) != 0 || truncate;
    int oflags = O_CLOEXEC | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (creation == FILE_CREATE_NEW) oflags |= O_CREAT | O_EXCL;
    if (creation == FILE_CREATE_ALWAYS || creation == FILE_OPEN_ALWAYS) oflags |= O_CREAT;
    int fd;
    do {
        fd = ::open(host.c_str(), oflags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failErrno(host);
        return nullptr;
    }
    struct stat opened;
    if (::fstat(fd, &opened) != 0) {
        failErrno(host);
        ::close(fd);
        return nullptr;
    }

    auto* file = new FileObject();
    file->core = std::make_shared<FileCore>();
    file->core->fd = fd;
    file->access = access;
    file->share = share;
    file->flags = flags;
    file->key = keyOf(opened);
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        for (FileObject* held : s.open) {
            if (held->key == file->key && sharingConflict(held->access, held->share, access, share)) {
                ::close(fd);
                delete file;
                fail(FILE_ERROR_SHARING_VIOLATION);
                return nullptr;
            }
        }
        s.open.push_back(file);
    }
    if (truncate && ::ftruncate(fd, 0) != 0) {
        failErrno(host);
        closeFile(file);
        return nullptr;
    }
    tLastError = (exists && (creation == FILE_CREATE_ALWAYS || creation == FILE_OPEN_ALWAYS))
                     ? uint32_t(FILE_ERROR_ALREADY_EXISTS)
                     : uint32_t(FILE_OK);
    return file;
}

bool closeFile(FileHandle file) {
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = file == nullptr ? s.open.end() : std::find(s.open.begin(), s.open.end(), file);
        if (it == s.open.end()) return fail(FILE_ERROR_INVALID_HANDLE);
        s.open.erase(it);
    }
    {
        std::lock_guard<std::mutex> guard(file->core->lock);
        ::close(file->core->fd);
        file->core->fd = -1;
        file->core->closed = true;
    }
    delete file;
    return true;
}

bool readFile(FileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead) {
    if (bytesRead != nullptr) *bytesRead = 0;
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return false;
    if ((access & FILE_ACCESS_READ) == 0) return fail(FILE_ERROR_ACCESS_DENIED);
    if (flags & FILE_FLAG_OVERLAPPED) return fail(FILE_ERROR_INVALID_PARAMETER);
    if (size > 0 && buffer == nullptr) return fail(FILE_ERROR_INVALID_PARAMETER);
    if (uint32_t code = takeHook(gFailRead)) return fail(code);
    uint32_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < size) {
        ssize_t n = ::read(core->fd, out + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failErrno(std::string());
        if (n == 0) break;
        total += uint32_t(n);
    }
    if (bytesRead != nullptr) *bytesRead = total;
    tLastError = FILE_OK;
    return true;
}

bool writeFile(FileHandle file, const void* buffer, uint32_t size, uint32_t* bytesWritten) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return false;
    if ((access & FILE_ACCESS_WRITE) == 0) return fail(FILE_ERROR_ACCESS_DENIED);
    if (size > 0 && buffer == nullptr) return fail(FILE_ERROR_INVALID_PARAMETER);
    if (uint32_t code = takeHook(gFailWrite)) return fail(code);
    uint32_t total = 0;
    const char* in = static_cast<const char*>(buffer);
    while (total < size) {
        ssize_t n = ::write(core->fd, in + total, size - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (bytesWritten != nullptr) *bytesWritten = total;
            return failErrno(std::string());
        }
        total += uint32_t(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = total;
    tLastError = FILE_OK;
    return true;
}

int64_t setFilePointer(FileHandle file, int64_t distance, uint32_t method) {
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return -1;
    int64_t base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = int64_t(::lseek(core->fd, 0, SEEK_CUR));
    } else if (method == FILE_END) {
        struct stat st;
        if (::fstat(core->fd, &st) != 0) {
            failErrno(std::string());
            return -1;
        }
        base = int64_t(st.st_size);
    } else {
        fail(FILE_ERROR_INVALID_PARAMETER);
        return -1;
    }
    int64_t target = base + distance;
    if (base < 0 || target < 0) {
        fail(FILE_ERROR_NEGATIVE_SEEK);
        return -1;
    }
    if (::lseek(core->fd, off_t(target), SEEK_SET) < 0) {
        failErrno(std::string());
        return -1;
    }
    tLastError = FILE_OK;
    return target;
}

bool getFileSize(FileHandle file, uint64_t* size) {
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return false;
    struct stat st;
    if (::fstat(core->fd, &st) != 0) return failErrno(std::string());
    if (size != nullptr) *size = uint64_t(st.st_size);
    return true;
}

bool setEndOfFile(FileHandle file) {
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return false;
    if ((access & FILE_ACCESS_WRITE) == 0) return fail(FILE_ERROR_ACCESS_DENIED);
    off_t position = ::lseek(core->fd, 0, SEEK_CUR);
    if (position < 0 || ::ftruncate(core->fd, position) != 0) return failErrno(std::string());
    return true;
}

bool readFileEx(FileHandle file, void* buffer, uint32_t size, Overlapped* overlapped, ReadCompletion done) {
    uint32_t access, flags;
    std::shared_ptr<FileCore> core;
    if (!lookup(file, &access, &flags, &core)) return false;
    if ((flags & FILE_FLAG_OVERLAPPED) == 0 || overlapped == nullptr || (size > 0 && buffer == nullptr))
        return fail(FILE_ERROR_INVALID_PARAMETER);
    if ((access & FILE_ACCESS_READ) == 0) return fail(FILE_ERROR_ACCESS_DENIED);
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        s.asyncLog.push_back({overlapped->offset, size, buffer});
    }
    overlapped->status = FILE_ERROR_IO_PENDING;
    overlapped->bytes = 0;
    tPending.push_back({std::move(core), buffer, size, overlapped, done, takeHook(gFailRead)});
    tLastError = FILE_OK;
    return true;
}

uint32_t sleepEx(uint32_t milliseconds, bool alertable) {
    if (alertable && !tPending.empty()) {
        std::deque<PendingRead> batch;
        batch.swap(tPending);
        for (PendingRead& read : batch) completeRead(read);
        return kWaitIoCompletion;
    }
    if (milliseconds != kInfiniteWait && milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return 0;
}

bool getSectorSize(const char* folder, uint32_t* bytesPerSector) {
    std::string host;
    if (!mapToHost(folder, host)) return false;
    if (!isFolder(host)) return fail(FILE_ERROR_PATH_NOT_FOUND);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (bytesPerSector != nullptr) *bytesPerSector = s.sectorSize;
    return true;
}

uint32_t getFileAttributes(const char* path) {
    std::string host;
    if (!mapToHost(path, host)) return kInvalidAttributes;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) {
        failErrno(host);
        return kInvalidAttributes;
    }
    return attributesOf(host, st);
}

bool setFileAttributes(const char* path, uint32_t attributes) {
    std::string host;
    if (!mapToHost(path, host)) return false;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return failErrno(host);
    mode_t mode = st.st_mode & 07777;
    mode_t wanted = (attributes & FILE_ATTR_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    if (wanted != mode && ::chmod(host.c_str(), wanted) != 0) return failErrno(host);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    Extra& extra = makeExtra(s, host, st);
    extra.hasAttributes = true;
    extra.attributes = attributes & kExtraBits;
    return true;
}

bool setFileTimes(const char* path, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite) {
    std::string host;
    if (!mapToHost(path, host)) return false;
    struct stat st;
    if (::stat(host.c_str(), &st) != 0) return failErrno(host);
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    if (lastAccess != nullptr) times[0] = toTimespec(*lastAccess);
    if (lastWrite != nullptr) times[1] = toTimespec(*lastWrite);
    if ((lastAccess || lastWrite) && ::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) return failErrno(host);
    if (creation != nullptr) {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        Extra& extra = makeExtra(s, host, st);
        extra.hasCreation = true;
        extra.creation = *creation;
    }
    return true;
}

bool createDirectory(const char* path) {
    std::string host;
    if (!mapToHost(path, host)) return false;
    struct stat st;
    if (::lstat(host.c_str(), &st) == 0) return fail(FILE_ERROR_ALREADY_EXISTS);
    if (!isFolder(parentOf(host))) return fail(FILE_ERROR_PATH_NOT_FOUND);
    if (::mkdir(host.c_str(), 0777) != 0) return errno == EEXIST ? fail(FILE_ERROR_ALREADY_EXISTS) : failErrno(host);
    tLastError = FILE_OK;
    return true;
}

bool deleteFile(const char* path) {
    std::string host;
    if (!mapToHost(path, host)) return false;
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return fail(missingError(host));
    if (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0) return fail(FILE_ERROR_ACCESS_DENIED);
    if (isOpenInProcess(st)) return fail(FILE_ERROR_SHARING_VIOLATION);
    if (::unlink(host.c_str()) != 0) return failErrno(host);
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.extra.erase(keyOf(st));
    tLastError = FILE_OK;
    return true;
}

bool moveFile(const char* from, const char* to) {
    std::string source, target;
    if (!mapToHost(from, source) || !mapToHost(to, target)) return false;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) return fail(missingError(source));
    struct stat existing;
    if (::lstat(target.c_str(), &existing) == 0) {
        // Only a change of case of the same entry is allowed.
        if (!(keyOf(existing) == keyOf(st))) return fail(FILE_ERROR_ALREADY_EXISTS);
        target = join(parentOf(target), lastComponent(to));
    }
    if (!S_ISDIR(st.st_mode) && isOpenInProcess(st)) return fail(FILE_ERROR_SHARING_VIOLATION);
    if (::rename(source.c_str(), target.c_str()) != 0) return failErrno(target);
    tLastError = FILE_OK;
    return true;
}

bool copyFile(const char* from, const char* to, bool failIfExists) {
    std::string source, target;
    if (!mapToHost(from, source) || !mapToHost(to, target)) return false;
    struct stat st;
    if (::stat(source.c_str(), &st) != 0) return fail(missingError(source));
    if (S_ISDIR(st.st_mode)) return fail(FILE_ERROR_ACCESS_DENIED);
    struct stat existing;
    if (failIfExists && ::lstat(target.c_str(), &existing) == 0) return fail(FILE_ERROR_FILE_EXISTS);

    FileHandle in = openFile(from, FILE_ACCESS_READ, FILE_SHARE_READ, FILE_OPEN_EXISTING, FILE_FLAG_NORMAL);
    if (in == nullptr) return false;
    FileHandle out = openFile(to, FILE_ACCESS_WRITE, FILE_SHARE_NONE, FILE_CREATE_ALWAYS, FILE_FLAG_NORMAL);
    if (out == nullptr) {
        uint32_t error = tLastError;
        closeFile(in);
        return fail(error);
    }
    std::vector<char> buffer(65536);
    bool ok = true;
    uint32_t error = 0;
    for (;;) {
        uint32_t got = 0, put = 0;
        if (!readFile(in, buffer.data(), uint32_t(buffer.size()), &got)) {
            ok = false;
            error = tLastError;
            break;
        }
        if (got == 0) break;
        if (!writeFile(out, buffer.data(), got, &put)) {
            ok = false;
            error = tLastError;
            break;
        }
    }
    closeFile(out);
    closeFile(in);
    if (!ok) {
        // No half-copied target is left behind.
        ::unlink(target.c_str());
        return fail(error);
    }
    // The copy carries the source's attributes and last-write time.
    uint32_t attributes = attributesOf(source, st);
    FileTime lastWrite = fromTimespec(st.st_mtim);
    setFileTimes(to, nullptr, nullptr, &lastWrite);
    setFileAttributes(to, attributes);
    tLastError = FILE_OK;
    return true;
}

bool setCurrentDirectory(const char* path) {
    std::string host;
    if (!mapToHost(path, host)) return false;
    if (::chdir(host.c_str()) != 0) return failErrno(host);
    tLastError = FILE_OK;
    return true;
}

uint32_t getCurrentDirectory(uint32_t size, char* buffer) {
    char cwd[4096];
    if (::getcwd(cwd, sizeof(cwd)) == nullptr) {
        failErrno(std::string());
        return 0;
    }
    std::string host = cwd;
    std::string root = driveRoot();
    std::string engine;
    if (root == "/") {
        engine = "C:" + host;
    } else if (host == root) {
        engine = "C:/";
    } else if (host.compare(0, root.size(), root) == 0 && host.size() > root.size() && host[root.size()] == '/') {
        engine = "C:" + host.substr(root.size());
    } else {
        engine = host;
    }
    std::replace(engine.begin(), engine.end(), '/', '\\');
    if (buffer == nullptr || size <= engine.size()) return uint32_t(engine.size() + 1);
    std::memcpy(buffer, engine.c_str(), engine.size() + 1);
    return uint32_t(engine.size());
}

FindHandle findFirstFile(const char* pattern, FindData* data) {
    if (pattern == nullptr || data == nullptr) {
        fail(FILE_ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (std::strlen(pattern) >= kMaxPath) {
        fail(FILE_ERROR_FILENAME_TOO_LONG);
        return nullptr;
    }
    // Split after the last separator, or after a drive prefix.
    const char* namePart = lastComponent(pattern);
    if (namePart == pattern && pattern[0] != 0 && pattern[1] == ':') namePart = pattern + 2;
    std::string folderPart(pattern, namePart);
    std::string namePattern(namePart);
    if (namePattern.empty()) {
        fail(FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    std::string host;
    if (folderPart.empty()) {
        host = ".";
    } else if (!mapToHost(folderPart.c_str(), host)) {
        return nullptr;
    }
    DIR* dir = ::opendir(host.c_str());
    if (dir == nullptr) {
        fail(errno == EACCES ? FILE_ERROR_ACCESS_DENIED : FILE_ERROR_PATH_NOT_FOUND);
        return nullptr;
    }
    char resolved[4096];
    bool isRoot = ::realpath(host.c_str(), resolved) != nullptr && std::strcmp(resolved, "/") == 0;
    std::vector<std::string> names;
    bool dot = false, dotDot = false;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strlen(name) >= kMaxPath || !patternMatch(namePattern, name)) continue;
        if (std::strcmp(name, ".") == 0) {
            dot = !isRoot;
        } else if (std::strcmp(name, "..") == 0) {
            dotDot = !isRoot;
        } else {
            names.emplace_back(name);
        }
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), lessNoCase);
    if (dotDot) names.insert(names.begin(), "..");
    if (dot) names.insert(names.begin(), ".");

    auto* find = new FindObject();
    find->folder = host;
    find->names = std::move(names);
    if (!nextEntry(find, data)) {
        delete find;
        fail(FILE_ERROR_NOT_FOUND);
        return nullptr;
    }
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.finds.push_back(find);
    return find;
}

bool findNextFile(FindHandle find, FindData* data) {
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        if (find == nullptr || std::find(s.finds.begin(), s.finds.end(), find) == s.finds.end())
            return fail(FILE_ERROR_INVALID_HANDLE);
    }
    if (data == nullptr) return fail(FILE_ERROR_INVALID_PARAMETER);
    return nextEntry(find, data);
}

bool findClose(FindHandle find) {
    State& s = state();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = find == nullptr ? s.finds.end() : std::find(s.finds.begin(), s.finds.end(), find);
        if (it == s.finds.end()) return fail(FILE_ERROR_INVALID_HANDLE);
        s.finds.erase(it);
    }
    delete find;
    return true;
}

bool mapPath(const char* path, char* out, uint32_t size) {
    std::string host;
    bool ok = mapToHost(path, host) && host.size() < size;
    if (out != nullptr && size > 0) {
        if (ok) {
            std::memcpy(out, host.c_str(), host.size() + 1);
        } else {
            out[0] = 0;
        }
    }
    return ok;
}

void setDriveRoot(const char* hostFolder) {
    std::string root = (hostFolder == nullptr || hostFolder[0] == 0) ? std::string("/") : std::string(hostFolder);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.root = root;
}

void failNextOpen(uint32_t code) { gFailOpen = code; }
void failNextRead(uint32_t code) { gFailRead = code; }
void failNextWrite(uint32_t code) { gFailWrite = code; }

void setSectorSize(uint32_t bytes) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.sectorSize = bytes == 0 ? kDefaultSectorSize : bytes;
}

uint32_t takeAsyncReads(AsyncReadRecord* out, uint32_t capacity) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    uint32_t count = uint32_t(s.asyncLog.size());
    for (uint32_t i = 0; i < count && i < capacity && out != nullptr; ++i) out[i] = s.asyncLog[i];
    s.asyncLog.clear();
    return count;
}

} // namespace plat
