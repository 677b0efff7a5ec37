#pragma once
// Byte streams.
//
// ZtStream is the interface every loader, serializer and the resource
// manager read and write through. The kinds here:
// - ZtFileStream: forwards to a ZtFile that its owner opens and closes;
// - ZtMemoryStream: a memory block, either the caller's (never grown, never
//   written past) or an owned one that doubles as writes need;
// - ZtMemoryCachedStream: a memory window of fixed size that slides over a
//   backing file, so large outputs are written in window-sized pieces;
// - ZtClipboardStream: memory handed to the system clipboard on close, or
//   the clipboard's data read in place.
// Sizes and positions are unsigned 32-bit byte counts; seek offsets are
// signed. Operations on a stream in the wrong mode give 0 or false and
// change nothing. Temporary buffers come from the Temp heap (category 5).

#include "framework/ZtObject.h"
#include "framework/ZtString.h"
#include "framework/ZtTypes.h"
#include "platform/PlatClipboard.h"

class ZtFile;

class ZtStream : public ZtObject {
    ZT_OBJECT(ZtStream)

public:
    // Seek origins.
    static constexpr u32 ORIGIN_START = 0;
    static constexpr u32 ORIGIN_CURRENT = 1;
    static constexpr u32 ORIGIN_END = 2;
    // Memory category of the Temp heap that stream buffers come from.
    static constexpr u32 TEMP_CATEGORY = 5;

    ZtStream() = default;
    ~ZtStream() override;

    virtual bool isReadable();
    virtual bool isWritable();
    virtual bool isSeekable();
    virtual bool isAsync();
    virtual u32 getPosition();
    virtual void close();
    virtual void flush();
    // Bytes read; never more than the stream has left.
    virtual u32 read(void* buffer, u32 size);
    virtual u32 readAsync(void* buffer, u32 size);
    virtual void waitAsync();
    virtual u32 write(const void* buffer, u32 size);
    virtual void reserve(u32 size);
    virtual u32 getSize();
    // Moves the position from the start, the current position or the end
    // (ORIGIN_*); returns the new position.
    virtual u32 seek(s32 offset, u32 origin);
    // Moves forward `count` bytes: by seeking when the stream can, else by
    // reading and discarding. Nothing when count < 1.
    virtual void skip(s32 count);
    virtual bool isReady();

    static ZtAllocator* getTempAllocator() { return ZtAllocator::getCategoryAllocator(TEMP_CATEGORY); }
};

// Stream over a ZtFile. The stream never opens, deletes or (except through
// close) closes the file: its owner does. Without a file every operation
// gives false, 0 or nothing.
class ZtFileStream : public ZtStream {
    ZT_OBJECT(ZtFileStream)

public:
    ZtFileStream() = default;
    explicit ZtFileStream(ZtFile* file) : mpFile(file) {}
    ~ZtFileStream() override = default;

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override;
    bool isAsync() override;
    u32 getPosition() override;
    // Closes the file and forgets it (the file object itself stays).
    void close() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void* buffer, u32 size) override;
    void waitAsync() override;
    u32 write(const void* buffer, u32 size) override;
    u32 getSize() override;
    // The file's seek; its origins count from 1 (start, current, end).
    u32 seek(s32 offset, u32 origin) override;

    virtual void setFile(ZtFile* file) { mpFile = file; }
    ZtFile* getFile() const { return mpFile; }

private:
    ZtFile* mpFile = nullptr;
};

// Stream over a memory block.
class ZtMemoryStream : public ZtStream {
    ZT_OBJECT(ZtMemoryStream)

public:
    // Mode bits.
    static constexpr u32 MODE_READ = 1;  // readable
    static constexpr u32 MODE_WRITE = 2; // writable in place
    static constexpr u32 MODE_GROW = 4;  // writable, owned and growable
    static constexpr u32 FLAG_WRITE_FAILED = 1;
    static constexpr u32 DEFAULT_CAPACITY = 4096;

    // An owned, growable 4,096-byte stream from the Temp heap (mode 6).
    ZtMemoryStream();
    // A stream over the caller's `size` bytes; the block is never owned,
    // grown or written past (MODE_GROW is dropped).
    ZtMemoryStream(void* buffer, u32 size, u32 mode);
    // A stream over `capacity` bytes (aligned 16, zero-filled) from
    // `allocator`, or from the Temp heap when null. The stream owns them; a
    // growable stream starts from at least 16 bytes.
    ZtMemoryStream(u32 capacity, u32 mode, ZtAllocator* allocator);
    ~ZtMemoryStream() override;

    ZtMemoryStream(const ZtMemoryStream&) = delete;
    ZtMemoryStream& operator=(const ZtMemoryStream&) = delete;

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override { return true; }
    u32 getPosition() override { return mPosition; }
    // Frees an owned block; buffer, position and size become 0.
    void close() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void* buffer, u32 size) override { return read(buffer, size); }
    // Writes at the position; an owned block doubles until the data fits. A
    // write that does not fit writes nothing, returns 0 and sets the error bit.
    u32 write(const void* buffer, u32 size) override;
    // Grows an owned block to `size` bytes, keeping its contents.
    void reserve(u32 size) override;
    // The extent of the block (not the amount written).
    u32 getSize() override { return mSize; }
    // Start and current clamp to the size (a result below 0 counts as above
    // it); the end offset counts backwards from the end.
    u32 seek(s32 offset, u32 origin) override;

    virtual void* getBuffer() { return mpBuffer; }
    virtual bool hasError() { return (mFlag & FLAG_WRITE_FAILED) != 0; }

    u32 getMode() const { return mMode; }
    bool ownsBuffer() const { return mpAllocator != nullptr && mpBuffer != nullptr; }

private:
    // Moves the contents into a new owned block of `size` bytes.
    bool regrow(u32 size);

    u8* mpBuffer = nullptr;
    u32 mPosition = 0;
    u32 mSize = 0;
    u32 mMode = 0;
    u32 mFlag = 0;
    // Allocator of an owned block; null for a caller's block.
    ZtAllocator* mpAllocator = nullptr;
};

// A memory window of `window size` bytes over a backing file: writes and
// reads go through the window, and moving outside it writes the window back
// to the file at its start and loads the window that holds the new position.
// The backing file (mode 21 on the backing path) is created on first need
// and kept on disk after close.
class ZtMemoryCachedStream : public ZtStream {
    ZT_OBJECT(ZtMemoryCachedStream)

public:
    ZtMemoryCachedStream() = default;
    ZtMemoryCachedStream(u32 windowSize, const char* path) : mWindowSize(windowSize), mPath(path) {}
    ~ZtMemoryCachedStream() override;

    ZtMemoryCachedStream(const ZtMemoryCachedStream&) = delete;
    ZtMemoryCachedStream& operator=(const ZtMemoryCachedStream&) = delete;

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override { return isReadable(); }
    u32 getPosition() override { return mPosition; }
    // Writes the window back, frees it and closes the backing file.
    void close() override;
    // Writes the window to the backing file at the window start.
    void flush() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void*, u32) override { return 0; }
    u32 write(const void* buffer, u32 size) override;
    // Lowers the logical end to at most `size`.
    void reserve(u32 size) override;
    u32 getSize() override { return mEnd; }
    // Seeking beyond the end changes nothing and returns the old position.
    u32 seek(s32 offset, u32 origin) override;

    // Set before the first write; the window size is fixed once a window exists.
    void setWindowSize(u32 size);
    void setPath(const char* path) { mPath = path; }
    u32 getWindowSize() const { return mWindowSize; }
    u32 getWindowStart() const { return mWindowStart; }
    const ZtString& getPath() const { return mPath; }

private:
    // The backing file, created when missing; null when it is not writable.
    ZtFile* ensureFile();
    bool writeWindow();

    u8* mpWindow = nullptr;
    u32 mPosition = 0;
    u32 mWindowSize = 0;
    u32 mWindowStart = 0;
    u32 mEnd = 0;
    ZtString mPath;
    ZtFile* mpFile = nullptr;
};

// A memory stream whose contents go to the clipboard on close (writing), or
// the clipboard's data under one format read in place (reading).
class ZtClipboardStream : public ZtStream {
    ZT_OBJECT(ZtClipboardStream)

public:
    static constexpr u32 MODE_READING = 1;
    static constexpr u32 MODE_WRITING = 2;
    static constexpr u32 DEFAULT_CAPACITY = 256;

    ZtClipboardStream() = default;
    ~ZtClipboardStream() override;

    ZtClipboardStream(const ZtClipboardStream&) = delete;
    ZtClipboardStream& operator=(const ZtClipboardStream&) = delete;

    // Closes what is open, then starts collecting data for `format` in a
    // zero-filled buffer of `capacity` bytes (a default when 0). False when
    // the buffer cannot be had.
    bool openWrite(u32 format, u32 capacity = DEFAULT_CAPACITY);
    // Closes what is open, then opens the clipboard and locks its data under
    // `format` for reading. False (clipboard closed again) when the clipboard
    // is busy or holds nothing under that format.
    bool openRead(u32 format);

    bool isReadable() override;
    bool isWritable() override;
    bool isSeekable() override { return true; }
    u32 getPosition() override { return mPosition; }
    // Writing: empties the clipboard and hands it the buffer's capacity bytes
    // plus a terminating zero under the stream's format. Reading: unlocks the
    // data and closes the clipboard.
    void close() override;
    u32 read(void* buffer, u32 size) override;
    u32 readAsync(void*, u32) override { return 0; }
    // Doubles the capacity while the data would not leave one spare byte.
    u32 write(const void* buffer, u32 size) override;
    void reserve(u32 size) override;
    // Capacity while writing, data size while reading.
    u32 getSize() override { return mSize; }
    u32 seek(s32 offset, u32 origin) override;

    u32 getFormat() const { return mFormat; }
    u32 getMode() const { return mMode; }

private:
    bool regrow(u32 size);

    u8* mpBuffer = nullptr;
    u32 mPosition = 0;
    u32 mFormat = 0;
    u32 mSize = 0;
    plat::clipboard::Handle mHandle = nullptr;
    u32 mMode = 0;
};
