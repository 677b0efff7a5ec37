#pragma once
// Files and folders.
//
// Engine paths keep their own form ("nativePC\\arc\\DX9\\x.arc", either kind
// of slash, an optional drive prefix "C:"); this layer maps them to host
// paths: separators become '/', each component is matched without regard to
// case against what exists on disk, and a drive prefix, a leading separator
// or a network prefix ("\\\\server\\share") starts at a configurable root
// (the filesystem root by default). Paths are bytes in code page 932: the
// second byte of a two-byte character is never taken for a separator.
//
// Files are opened with an access, a sharing and a creation rule; sharing is
// enforced between the handles of this process. Reads can be started
// without waiting (readFileEx): the data is delivered, and the completion
// routine run, when the thread that started the read next waits alertably
// (sleepEx). Failures report error codes through getLastError(), with the
// values of the original interface. Test hooks make the next open, read or
// write fail, and report a larger disk sector size.

#include "platform/PlatPath.h"

#include <cstdint>

namespace plat {

// Error codes (values of the original interface).
enum FileError : uint32_t {
    FILE_OK = 0,
    FILE_ERROR_NOT_FOUND = 2,
    FILE_ERROR_PATH_NOT_FOUND = 3,
    FILE_ERROR_ACCESS_DENIED = 5,
    FILE_ERROR_INVALID_HANDLE = 6,
    FILE_ERROR_NOT_ENOUGH_MEMORY = 8,
    FILE_ERROR_NOT_SAME_DEVICE = 17,
    FILE_ERROR_NO_MORE_FILES = 18,
    FILE_ERROR_GEN_FAILURE = 31,
    FILE_ERROR_SHARING_VIOLATION = 32,
    FILE_ERROR_HANDLE_EOF = 38,
    FILE_ERROR_FILE_EXISTS = 80,
    FILE_ERROR_INVALID_PARAMETER = 87,
    FILE_ERROR_DISK_FULL = 112,
    FILE_ERROR_NEGATIVE_SEEK = 131,
    FILE_ERROR_DIR_NOT_EMPTY = 145,
    FILE_ERROR_ALREADY_EXISTS = 183,
    FILE_ERROR_FILENAME_TOO_LONG = 206,
    FILE_ERROR_OPERATION_ABORTED = 995,
    FILE_ERROR_IO_PENDING = 997,
};

// Access bits.
enum FileAccess : uint32_t {
    FILE_ACCESS_READ = 0x80000000u,
    FILE_ACCESS_WRITE = 0x40000000u,
};
// Sharing bits: what other handles may do to the file while this one is open.
enum FileShare : uint32_t {
    FILE_SHARE_NONE = 0,
    FILE_SHARE_READ = 1,
    FILE_SHARE_WRITE = 2,
};
// Creation rules.
enum FileCreation : uint32_t {
    FILE_CREATE_NEW = 1,         // fails when the file exists
    FILE_CREATE_ALWAYS = 2,      // creates, or empties an existing file
    FILE_OPEN_EXISTING = 3,      // fails when the file is missing
    FILE_OPEN_ALWAYS = 4,        // opens, or creates a missing file
    FILE_TRUNCATE_EXISTING = 5,  // empties an existing file; fails when missing
};
// Open flags.
enum FileFlags : uint32_t {
    FILE_FLAG_NORMAL = 0x80,
    FILE_FLAG_OVERLAPPED = 0x40000000u, // reads through readFileEx
};
// Attribute bits.
enum FileAttribute : uint32_t {
    FILE_ATTR_READONLY = 0x1,
    FILE_ATTR_HIDDEN = 0x2,
    FILE_ATTR_SYSTEM = 0x4,
    FILE_ATTR_DIRECTORY = 0x10,
    FILE_ATTR_ARCHIVE = 0x20,
    FILE_ATTR_NORMAL = 0x80, // only ever alone
};
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFFu;
// Sector size reported unless a test asks for another.
constexpr uint32_t kDefaultSectorSize = 2048;
// Result of sleepEx when completion routines ran.
constexpr uint32_t kWaitIoCompletion = 192;
constexpr uint32_t kInfiniteWait = 0xFFFFFFFFu;

// Seek origins.
enum FileMoveMethod : uint32_t {
    FILE_BEGIN = 0,
    FILE_CURRENT = 1,
    FILE_END = 2,
};

// File time: 100-nanosecond intervals since 1601-01-01 00:00 UTC.
struct FileTime {
    uint64_t ticks = 0;
};
// Calendar fields of a file time (universal time).
struct SystemTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1-12
    uint16_t dayOfWeek = 0; // 0 = Sunday
    uint16_t day = 0;       // 1-31
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};
// False (and `out` untouched) for a time past the convertible range.
bool fileTimeToSystemTime(FileTime time, SystemTime* out);

struct FileObject;
using FileHandle = FileObject*; // null: no file

// Last error of the calling thread.
uint32_t getLastError();
void setLastError(uint32_t code);

// Opens or creates a file. Null on failure (getLastError tells why):
// a missing file 2, a missing folder 3, a folder or a read-only file opened
// for writing 5, a conflict with another open handle 32, an existing file
// under FILE_CREATE_NEW 80, a path of kMaxPath bytes or more 206.
FileHandle openFile(const char* path, uint32_t access, uint32_t share, uint32_t creation, uint32_t flags);
bool closeFile(FileHandle file);
// Reads at the file position; fewer bytes than asked at the end of the file.
bool readFile(FileHandle file, void* buffer, uint32_t size, uint32_t* bytesRead);
bool writeFile(FileHandle file, const void* buffer, uint32_t size, uint32_t* bytesWritten);
// Moves the file position; the new position, or -1 (error 131) when it
// would be negative.
int64_t setFilePointer(FileHandle file, int64_t distance, uint32_t method);
bool getFileSize(FileHandle file, uint64_t* size);
// Cuts or extends the file to the file position.
bool setEndOfFile(FileHandle file);

// Record of a read started by readFileEx. The layer writes `status` (997
// while pending, then the error code, 0 for success) and `bytes`; `event`
// belongs to the caller.
struct Overlapped {
    uint32_t status = 0;
    uint32_t bytes = 0;
    uint64_t offset = 0; // file offset of the read
    uintptr_t event = 0;
};
using ReadCompletion = void (*)(uint32_t error, uint32_t bytes, Overlapped* overlapped);
// Starts a read of `size` bytes at `overlapped->offset` into `buffer` on a
// handle opened with FILE_FLAG_OVERLAPPED; the file position does not move.
// The data arrives and `done` runs on the calling thread during its next
// alertable sleepEx; until then `buffer` and `overlapped` must stay valid. A
// read at or past the end completes with error 38 and 0 bytes; a handle
// closed meanwhile with 995. False when the read cannot start (error 6, 87
// for a handle without the flag, 5 without read access).
bool readFileEx(FileHandle file, void* buffer, uint32_t size, Overlapped* overlapped, ReadCompletion done);
// Waits `milliseconds`. Alertable, it first completes every read this
// thread started and returns kWaitIoCompletion when any did. Only the
// thread's own reads can complete here, so an infinite wait with none
// queued returns 0 at once instead of blocking forever.
uint32_t sleepEx(uint32_t milliseconds, bool alertable);

// Bytes per sector of the disk holding `folder`; false (error 3) when the
// folder does not exist.
bool getSectorSize(const char* folder, uint32_t* bytesPerSector);

// Attributes of a file or folder; kInvalidAttributes when it does not exist.
// Files carry the archive bit unless setFileAttributes cleared it.
uint32_t getFileAttributes(const char* path);
// Sets read-only, hidden, system, archive (or normal: none of them).
bool setFileAttributes(const char* path, uint32_t attributes);
// Sets the times that are not null.
bool setFileTimes(const char* path, const FileTime* creation, const FileTime* lastAccess, const FileTime* lastWrite);

// False with 183 when the path exists, 3 when its parent folder is missing.
bool createDirectory(const char* path);
// False with 2 or 3 when missing, 5 for a folder or a read-only file, 32
// while the file is open.
bool deleteFile(const char* path);
// Renames or moves a file or folder; false with 183 when the target exists,
// 32 while the file is open, 17 across devices.
bool moveFile(const char* from, const char* to);
// Copies contents, attributes and last-write time; an existing target is
// replaced unless `failIfExists` (then false with 80).
bool copyFile(const char* from, const char* to, bool failIfExists);

// Process current folder. getCurrentDirectory writes the engine form
// ("C:\\work\\game" when the folder lies below the drive root) and returns
// its length, or the size needed (terminating zero included) when `size` is
// too small.
bool setCurrentDirectory(const char* path);
uint32_t getCurrentDirectory(uint32_t size, char* buffer);

// Folder listing. The pattern's last component may hold '*' (any run of
// characters) and '?' (one character), matched without regard to case; a
// pattern ending in ".*" also matches names without a dot. Entries come as
// ".", ".." (below the root) and then by name without regard to case.
struct FindData {
    uint32_t attributes = 0;
    FileTime creation;
    FileTime lastAccess;
    FileTime lastWrite;
    uint64_t size = 0;
    char name[kMaxPath] = {};
};
struct FindObject;
using FindHandle = FindObject*; // null: no search
// Null with 2 when nothing matches, 3 when the folder is missing.
FindHandle findFirstFile(const char* pattern, FindData* data);
// False with 18 after the last entry.
bool findNextFile(FindHandle find, FindData* data);
bool findClose(FindHandle find);

// Host path an engine path maps to (for tests and diagnostics); empty when
// the path cannot be mapped.
bool mapPath(const char* path, char* out, uint32_t size);
// Host folder that a drive prefix, a leading separator or a network prefix
// starts at; null or empty restores "/".
void setDriveRoot(const char* hostFolder);

// True for the first byte of a two-byte character of code page 932.
inline bool isLeadByte(uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Test hooks: the next open, read (readFile, or the completion of
// readFileEx) or write fails with `code` (0 cancels).
void failNextOpen(uint32_t code);
void failNextRead(uint32_t code);
void failNextWrite(uint32_t code);
// Bytes per sector that getSectorSize reports (0 restores 2,048).
void setSectorSize(uint32_t bytes);
// Reads started through readFileEx since the last call, oldest first: up to
// `capacity` records are copied, the log is emptied and the number of reads
// logged is returned.
struct AsyncReadRecord {
    uint64_t offset;
    uint32_t size;
    void* buffer;
};
uint32_t takeAsyncReads(AsyncReadRecord* out, uint32_t capacity);

} // namespace plat
