#pragma once
// Files.
//
// ZtFile opens a file by path and mode and reads, writes, seeks and sizes
// it. MODE_READ_SECTOR reads in 2,048-byte sectors with overlapped reads, so
// a loader can start a read (readAsync) and wait for it later (waitAsync).
// Errors are not returned: a file that cannot be opened, read or written ends
// the program through fatalError with "Failed open file. %s %d\n", the path
// and the error code.
//
// Free functions beside it test, create, delete, move and copy files and
// folders and keep the framework current folder; ZtFile::FileInfo walks a
// folder listing. Paths longer than 259 characters, and paths with two
// separators in a row (after a leading network "\\\\"), are turned into the
// empty path, so the call that follows fails as for a missing file.

#include "framework/ZtObject.h"
#include "framework/ZtString.h"
#include "platform/PlatFile.h"

class ZtFile : public ZtObject {
    ZT_OBJECT(ZtFile)

public:
    enum Mode : u32 {
        MODE_CLOSED = 16,
        MODE_READ = 17,            // read, shared for reading, existing file
        MODE_READ_SECTOR = 18,     // as MODE_READ, in sectors with overlapped reads
        MODE_WRITE = 19,           // write, not shared, created or emptied
        MODE_APPEND = 20,          // write, not shared, opened or created; writes start at 0
        MODE_READ_WRITE = 21,      // read and write, not shared, created or emptied
        MODE_READ_WRITE_OPEN = 22, // read and write, not shared, opened or created
    };
    enum Origin : u32 { ORIGIN_START = 1, ORIGIN_CURRENT = 2, ORIGIN_END = 3 };

    static constexpr u32 SECTOR_SIZE = 2048;
    static constexpr u32 PATH_SIZE = 260;
    // Memory category of the sector buffer (the Temp heap).
    static constexpr u32 SECTOR_BUFFER_CATEGORY = 5;

    class FileInfo;

    // Closed; when `path` is not null, opens it in `mode`.
    explicit ZtFile(const char* path = nullptr, u32 mode = MODE_READ);
    // Closes the file.
    ~ZtFile() override;

    // Closes any open file, then opens `path` in `mode`. True; failure is
    // fatal. A sector read asked for on a disk whose sectors are larger than
    // 2,048 bytes opens in MODE_READ instead.
    virtual bool open(const char* path, u32 mode);
    // Closes the file (after any pending read has completed) and returns the
    // sector buffer.
    virtual void close();
    // Reads up to `size` bytes at the position; the bytes read.
    virtual u32 read(void* buffer, u32 size);
    // In MODE_READ_SECTOR starts the read of the whole sectors in the middle
    // of the request without waiting; the data is there once waitAsync (or
    // any other read) has returned. In other modes the same as read.
    // Returns the bytes that will be delivered.
    virtual u32 readAsync(void* buffer, u32 size);
    // Waits until a pending overlapped read has completed (MODE_READ_SECTOR).
    virtual void waitAsync();
    virtual u32 write(const void* buffer, u32 size);
    // Moves the position (origin ORIGIN_START, ORIGIN_CURRENT or ORIGIN_END); the
    // new position, or 0 for any other origin. In MODE_READ_SECTOR only the
    // kept position moves, and ORIGIN_END counts `offset` back from the end.
    virtual u32 seek(s32 offset, u32 origin);
    virtual u32 getPosition();
    virtual u32 getSize();
    // Cuts or extends the file to `size` bytes; the position stays.
    virtual void setSize(u32 size);
    virtual bool isReadable();
    virtual bool isWritable();
    virtual bool isAsync();
    virtual bool isReadMode(u32 mode);
    virtual bool isWriteMode(u32 mode);
    virtual bool isAsyncMode(u32 mode);

    u32 getMode() const { return mMode; }
    const char* getPath() const { return mPath; }
    bool isOpen() const { return mHandle != nullptr; }

    // Free functions; every path goes through checkPath first (copyFile's
    // excepted).
    static bool exists(const char* path);
    // False when the path exists; else whether the folder was created.
    static bool createDirectory(const char* path);
    // Creates every missing folder of the path made absolute and normalised
    // (ZtPathInfo). Always true.
    static bool createDirectories(const char* path);
    static bool deleteFile(const char* path);
    static bool moveFile(const char* from, const char* to);
    // Copies, replacing an existing target.
    static bool copyFile(const char* from, const char* to);
    // Sets the process current folder and keeps `path` as the framework
    // current folder.
    static void setCurrentDirectory(const char* path);
    static const char* getCurrentDirectory();
    // Copies `path` into `out` (PATH_SIZE bytes). A path with two separators
    // ('\\' or '/') in a row after a leading "\\\\", a path of PATH_SIZE bytes
    // or more, or a null path gives the empty text. Returns `out`.
    static char* checkPath(char* out, const char* path);
    // Seconds of a file time: its universal calendar fields handed to mktime
    // (which takes them as local time); -1 for a time that cannot be converted.
    static s64 fileTimeToTime(plat::FileTime time);

private:
    static void onReadComplete(u32 error, u32 bytes, plat::Overlapped* overlapped);
    // Overlapped read of `size` bytes at `offset` into `buffer`, waited for.
    void readSectorsNow(u64 offset, void* buffer, u32 size);
    // Starts an overlapped read; the pending flag stays set until it completes.
    void startRead(u64 offset, void* buffer, u32 size);
    // Fatal unless the last overlapped read succeeded or hit the end of the file.
    void checkReadStatus();
    // Sector-mode read; `async` leaves the middle sectors to complete later.
    u32 readSectors(void* buffer, u32 size, bool async);
    [[noreturn]] void failed(u32 error);

    plat::FileHandle mHandle = nullptr; // null when closed
    u32 mMode = MODE_CLOSED;
    u32 mSize = 0;     // sector mode only
    u32 mPosition = 0; // sector mode only
    char mPath[PATH_SIZE] = {};
    // Overlapped record of the sector mode: `offset` is the offset of the
    // current read, `event` the pending flag (1 while a read started by
    // readAsync has not completed).
    plat::Overlapped mOverlapped;
    u8* mpSectorBuffer = nullptr;
};

// One entry of a folder listing, and the search that produces it.
class ZtFile::FileInfo : public ZtObject {
    ZT_OBJECT(FileInfo)

public:
    // Attribute bits of mAttr.
    static constexpr u32 ATTR_FOLDER = 1;
    static constexpr u32 ATTR_ARCHIVE = 2;
    static constexpr u32 ATTR_HIDDEN = 4;
    static constexpr u32 ATTR_NORMAL = 8;
    static constexpr u32 ATTR_READ_ONLY = 16;
    static constexpr u32 ATTR_SYSTEM = 32;

    FileInfo() = default;
    // Closes the search.
    ~FileInfo() override;

    // mName, mSize, mAttr, the "Type" text (read only) and the three times.
    void registerProperties(ZtPropertyList* list) override;

    // With a pattern, closes any open search and starts a new one; with null,
    // continues the open search. False when no (further) entry exists or no
    // search is open; on success every field describes the entry found.
    bool find(const char* pattern);

    // "Folder" for a folder; else the text after the first "." of the name
    // when that "." is not its first character; else the empty text.
    const char* getType() const;

    u64 mSize = 0;
    ZtString mName;
    ZtString mExtra;
    u32 mAttr = 0;
    s64 mCreation = 0;
    s64 mLastAccess = 0;
    s64 mLastWrite = 0;

private:
    void fill(const plat::FindData& data);

    plat::FindHandle mSearch = nullptr; // null when no search is open
};
