#include "framework/ZtStream.h"

#include "framework/ZtFile.h"

#include <algorithm>
#include <cstring>

// Every stream class belongs to memory category 1 (Global).
ZtDTIT<ZtStream> ZtStream::DTI("ZtStream", &ZtObject::DTI, sizeof(ZtStream), 0, 0, 1);
ZtDTIT<ZtFileStream> ZtFileStream::DTI("ZtFileStream", &ZtStream::DTI, sizeof(ZtFileStream), 0, 0, 1);
ZtDTIT<ZtMemoryStream> ZtMemoryStream::DTI("ZtMemoryStream", &ZtStream::DTI, sizeof(ZtMemoryStream), 0, 0, 1);
ZtDTIT<ZtMemoryCachedStream> ZtMemoryCachedStream::DTI("ZtMemoryCachedStream", &ZtStream::DTI,
                                                       sizeof(ZtMemoryCachedStream), 0, 0, 1);
ZtDTIT<ZtClipboardStream> ZtClipboardStream::DTI("ZtClipboardStream", &ZtStream::DTI, sizeof(ZtClipboardStream), 0,
                                                 0, 1);

namespace {

constexpr u32 kSkipPiece = 1024;
// A file's seek origins count from 1: start, current, end.
constexpr u32 kFileFromStart = 1;
// Smallest block a growing stream starts from when it has none.
constexpr u32 kMinGrowSize = 16;

// Doubles `size` (or kMinGrowSize when 0) until it is at least `needed`;
// 0 when that does not fit in 32 bits.
u32 doubledSize(u32 size, u64 needed) {
    u64 grown = size != 0 ? size : kMinGrowSize;
    while (grown < needed) grown *= 2;
    return grown > 0xFFFFFFFFull ? 0 : static_cast<u32>(grown);
}

// Moves `old` (oldSize bytes) into a new zero-filled block of `size` bytes
// from `allocator`; null when the block cannot be had. The old block is left
// for the caller to free.
u8* copyToNewBlock(ZtAllocator* allocator, const u8* old, u32 oldSize, u32 size) {
    u8* block = static_cast<u8*>(allocator->alloc(size, 16));
    if (block == nullptr) return nullptr;
    const u32 keep = std::min(oldSize, size);
    if (keep != 0) std::memcpy(block, old, keep);
    std::memset(block + keep, 0, size - keep);
    return block;
}

// Copies up to `size` bytes from `data` (dataSize bytes) at `position` into
// `buffer` and moves `position` past them; the count copied.
u32 readFromBlock(const u8* data, u32 dataSize, u32& position, void* buffer, u32 size) {
    const u32 n = std::min(size, dataSize - position);
    if (n != 0) std::memcpy(buffer, data + position, n);
    position += n;
    return n;
}

} // namespace

// ---------------------------------------------------------------------------
// ZtStream: a stream that is nothing; every kind overrides what it does.

ZtStream::~ZtStream() = default;

bool ZtStream::isReadable() { return false; }
bool ZtStream::isWritable() { return false; }
bool ZtStream::isSeekable() { return false; }
bool ZtStream::isAsync() { return false; }
u32 ZtStream::getPosition() { return 0; }
void ZtStream::close() {}
void ZtStream::flush() {}
u32 ZtStream::read(void*, u32) { return 0; }
u32 ZtStream::readAsync(void*, u32) { return 0; }
void ZtStream::waitAsync() {}
u32 ZtStream::write(const void*, u32) { return 0; }
void ZtStream::reserve(u32) {}
u32 ZtStream::getSize() { return 0; }
u32 ZtStream::seek(s32, u32) { return 0; }
bool ZtStream::isReady() { return true; }

void ZtStream::skip(s32 count) {
    if (count < 1) return;
    if (isSeekable()) {
        seek(count, ORIGIN_CURRENT);
        return;
    }
    ZtAllocator* temp = getTempAllocator();
    void* scratch = temp->alloc(kSkipPiece, 16);
    if (scratch == nullptr) return;
    for (u32 left = static_cast<u32>(count); left != 0;) {
        const u32 piece = std::min(left, kSkipPiece);
        read(scratch, piece);
        left -= piece;
    }
    ZtAllocator::freeTo(temp, scratch);
}

// ---------------------------------------------------------------------------
// ZtFileStream

bool ZtFileStream::isReadable() { return mpFile != nullptr && mpFile->isReadable(); }
bool ZtFileStream::isWritable() { return mpFile != nullptr && mpFile->isWritable(); }
bool ZtFileStream::isSeekable() { return mpFile != nullptr && (mpFile->isReadable() || mpFile->isWritable()); }
bool ZtFileStream::isAsync() { return mpFile != nullptr && mpFile->isAsync(); }
u32 ZtFileStream::getPosition() { return mpFile != nullptr ? mpFile->getPosition() : 0; }

void ZtFileStream::close() {
    if (mpFile == nullptr) return;
    mpFile->close();
    mpFile = nullptr;
}

u32 ZtFileStream::read(void* buffer, u32 size) { return isReadable() ? mpFile->read(buffer, size) : 0; }
u32 ZtFileStream::readAsync(void* buffer, u32 size) { return mpFile != nullptr ? mpFile->readAsync(buffer, size) : 0; }

void ZtFileStream::waitAsync() {
    if (mpFile != nullptr) mpFile->waitAsync();
}

u32 ZtFileStream::write(const void* buffer, u32 size) { return isWritable() ? mpFile->write(buffer, size) : 0; }
u32 ZtFileStream::getSize() { return mpFile != nullptr ? mpFile->getSize() : 0; }
u32 ZtFileStream::seek(s32 offset, u32 origin) { return mpFile != nullptr ? mpFile->seek(offset, origin + 1) : 0; }

// ---------------------------------------------------------------------------
// ZtMemoryStream

ZtMemoryStream::ZtMemoryStream() : ZtMemoryStream(DEFAULT_CAPACITY, MODE_WRITE | MODE_GROW, nullptr) {}

ZtMemoryStream::ZtMemoryStream(void* buffer, u32 size, u32 mode)
    : mpBuffer(static_cast<u8*>(buffer)), mSize(buffer != nullptr ? size : 0), mMode(mode & ~MODE_GROW) {}

ZtMemoryStream::ZtMemoryStream(u32 capacity, u32 mode, ZtAllocator* allocator)
    : mMode(mode), mpAllocator(allocator != nullptr ? allocator : getTempAllocator()) {
    // A growable stream needs a block to grow from.
    if (capacity == 0 && (mode & MODE_GROW) != 0) capacity = kMinGrowSize;
    if (capacity == 0) return;
    mpBuffer = static_cast<u8*>(mpAllocator->alloc(capacity, 16));
    if (mpBuffer == nullptr) return;
    std::memset(mpBuffer, 0, capacity);
    mSize = capacity;
}

ZtMemoryStream::~ZtMemoryStream() { close(); }

bool ZtMemoryStream::isReadable() { return (mMode & MODE_READ) != 0 && mpBuffer != nullptr && mSize != 0; }
bool ZtMemoryStream::isWritable() { return (mMode & (MODE_WRITE | MODE_GROW)) != 0 && mpBuffer != nullptr; }

void ZtMemoryStream::close() {
    if (ownsBuffer()) ZtAllocator::freeTo(mpAllocator, mpBuffer);
    mpBuffer = nullptr;
    mPosition = 0;
    mSize = 0;
}

u32 ZtMemoryStream::read(void* buffer, u32 size) {
    return isReadable() ? readFromBlock(mpBuffer, mSize, mPosition, buffer, size) : 0;
}

u32 ZtMemoryStream::write(const void* buffer, u32 size) {
    if (!isWritable()) return 0;
    const u64 end = u64(mPosition) + size;
    u8* oldBlock = nullptr;
    if ((mMode & MODE_GROW) != 0 && ownsBuffer() && end > mSize) {
        const u32 grown = doubledSize(mSize, end);
        u8* block = grown != 0 ? copyToNewBlock(mpAllocator, mpBuffer, mSize, grown) : nullptr;
        if (block != nullptr) {
            // The old block is freed only after the copy: the data may lie in it.
            oldBlock = mpBuffer;
            mpBuffer = block;
            mSize = grown;
        }
    }
    u32 written = 0;
    if (end <= mSize) {
        if (size != 0) std::memmove(mpBuffer + mPosition, buffer, size);
        mPosition += size;
        written = size;
    } else {
        mFlag |= FLAG_WRITE_FAILED;
    }
    if (oldBlock != nullptr) ZtAllocator::freeTo(mpAllocator, oldBlock);
    return written;
}

bool ZtMemoryStream::regrow(u32 size) {
    u8* block = copyToNewBlock(mpAllocator, mpBuffer, mSize, size);
    if (block == nullptr) return false;
    ZtAllocator::freeTo(mpAllocator, mpBuffer);
    mpBuffer = block;
    mSize = size;
    return true;
}

void ZtMemoryStream::reserve(u32 size) {
    if (ownsBuffer() && mSize < size) regrow(size);
}

u32 ZtMemoryStream::seek(s32 offset, u32 origin) {
    switch (origin) {
    case ORIGIN_START:
    case ORIGIN_CURRENT: {
        const u32 base = origin == ORIGIN_START ? 0 : mPosition;
        const u32 position = base + static_cast<u32>(offset);
        mPosition = position > mSize ? mSize : position;
        break;
    }
    case ORIGIN_END:
        if (offset < 0) mPosition = mSize;
        else mPosition = static_cast<u32>(offset) > mSize ? 0 : mSize - static_cast<u32>(offset);
        break;
    default:
        return 0;
    }
    return mPosition;
}

// ---------------------------------------------------------------------------
// ZtMemoryCachedStream

ZtMemoryCachedStream::~ZtMemoryCachedStream() {
    close();
    mPath.release();
}

void ZtMemoryCachedStream::setWindowSize(u32 size) {
    if (mpWindow == nullptr) mWindowSize = size;
}

bool ZtMemoryCachedStream::isReadable() { return mpFile == nullptr || mpFile->isReadable(); }
bool ZtMemoryCachedStream::isWritable() { return mpFile == nullptr || mpFile->isWritable(); }

ZtFile* ZtMemoryCachedStream::ensureFile() {
    if (mpFile == nullptr) mpFile = new ZtFile(mPath.c_str(), ZtFile::MODE_READ_WRITE);
    return mpFile != nullptr && mpFile->isWritable() ? mpFile : nullptr;
}

bool ZtMemoryCachedStream::writeWindow() {
    ZtFile* file = ensureFile();
    if (file == nullptr) return false;
    file->seek(static_cast<s32>(mWindowStart), kFileFromStart);
    file->write(mpWindow, mWindowSize);
    return true;
}

void ZtMemoryCachedStream::flush() {
    if (isWritable() && mpWindow != nullptr) writeWindow();
}

void ZtMemoryCachedStream::close() {
    flush();
    if (mpWindow != nullptr) ZtAllocator::freeTo(getTempAllocator(), mpWindow);
    mpWindow = nullptr;
    delete mpFile;
    mpFile = nullptr;
    mPosition = 0;
    mWindowStart = 0;
    mEnd = 0;
}

void ZtMemoryCachedStream::reserve(u32 size) { mEnd = std::min(mEnd, size); }

u32 ZtMemoryCachedStream::seek(s32 offset, u32 origin) {
    if (!isSeekable()) return 0;
    u32 target;
    switch (origin) {
    case ORIGIN_START: target = static_cast<u32>(offset); break;
    case ORIGIN_CURRENT: target = mPosition + static_cast<u32>(offset); break;
    case ORIGIN_END: target = mEnd - static_cast<u32>(offset); break;
    default: target = 0; break;
    }
    if (target > mEnd) return mPosition;
    const bool inWindow = target >= mWindowStart && u64(target) < u64(mWindowStart) + mWindowSize;
    if (!inWindow && mpWindow != nullptr) {
        if (!writeWindow()) return 0;
        mWindowStart = target - target % mWindowSize;
        const u32 fileSize = mpFile->getSize();
        const u32 load = fileSize > mWindowStart ? std::min(mWindowSize, fileSize - mWindowStart) : 0;
        u32 got = 0;
        if (load != 0) {
            mpFile->seek(static_cast<s32>(mWindowStart), kFileFromStart);
            got = mpFile->read(mpWindow, load);
        }
        // Bytes past the file's end are not data; keep the window free of
        // stale bytes from its previous place.
        std::memset(mpWindow + got, 0, mWindowSize - got);
    }
    mPosition = target;
    return mPosition;
}

u32 ZtMemoryCachedStream::write(const void* buffer, u32 size) {
    if (!isWritable() || mWindowSize == 0) return 0;
    if (mpWindow == nullptr) {
        mpWindow = static_cast<u8*>(getTempAllocator()->alloc(mWindowSize, 16));
        if (mpWindow == nullptr) return 0;
        std::memset(mpWindow, 0, mWindowSize);
        seek(0, ORIGIN_CURRENT);
    }
    const u8* source = static_cast<const u8*>(buffer);
    u32 left = size;
    while (u64(mPosition) + left >= u64(mWindowStart) + mWindowSize) {
        const u32 part = mWindowStart + mWindowSize - mPosition;
        std::memcpy(mpWindow + (mPosition - mWindowStart), source, part);
        source += part;
        left -= part;
        mEnd = std::max(mEnd, mPosition + part);
        const u32 before = mPosition;
        seek(static_cast<s32>(part), ORIGIN_CURRENT);
        // The window could not be written back: stop with what was stored.
        if (mPosition == before) return size - left;
    }
    if (left != 0) std::memcpy(mpWindow + (mPosition - mWindowStart), source, left);
    mPosition += left;
    mEnd = std::max(mEnd, mPosition);
    return size;
}

u32 ZtMemoryCachedStream::read(void* buffer, u32 size) {
    if (!isReadable() || mpWindow == nullptr || mPosition >= mEnd) return 0;
    const u32 n = std::min(size, mEnd - mPosition);
    u8* target = static_cast<u8*>(buffer);
    u32 left = n;
    while (u64(mPosition) + left >= u64(mWindowStart) + mWindowSize) {
        const u32 part = mWindowStart + mWindowSize - mPosition;
        std::memcpy(target, mpWindow + (mPosition - mWindowStart), part);
        target += part;
        left -= part;
        const u32 before = mPosition;
        seek(static_cast<s32>(part), ORIGIN_CURRENT);
        if (mPosition == before) return n - left;
    }
    if (left != 0) std::memcpy(target, mpWindow + (mPosition - mWindowStart), left);
    mPosition += left;
    return n;
}

// ---------------------------------------------------------------------------
// ZtClipboardStream

ZtClipboardStream::~ZtClipboardStream() { close(); }

bool ZtClipboardStream::openWrite(u32 format, u32 capacity) {
    close();
    if (capacity == 0) capacity = DEFAULT_CAPACITY;
    u8* block = static_cast<u8*>(getTempAllocator()->alloc(capacity, 16));
    if (block == nullptr) return false;
    std::memset(block, 0, capacity);
    mpBuffer = block;
    mPosition = 0;
    mSize = capacity;
    mFormat = format;
    mMode = MODE_WRITING;
    return true;
}

bool ZtClipboardStream::openRead(u32 format) {
    close();
    if (!plat::clipboard::open()) return false;
    plat::clipboard::Handle data = plat::clipboard::getData(format);
    void* bytes = plat::clipboard::lockBlock(data);
    if (bytes == nullptr) {
        plat::clipboard::close();
        return false;
    }
    mHandle = data;
    mpBuffer = static_cast<u8*>(bytes);
    mPosition = 0;
    mSize = plat::clipboard::blockSize(data);
    mFormat = format;
    mMode = MODE_READING;
    return true;
}

bool ZtClipboardStream::isReadable() { return mMode == MODE_READING && mpBuffer != nullptr; }
bool ZtClipboardStream::isWritable() { return mMode == MODE_WRITING && mpBuffer != nullptr; }

void ZtClipboardStream::close() {
    if (mpBuffer == nullptr) return;
    if (mMode == MODE_WRITING) {
        if (mSize != 0xFFFFFFFFu && plat::clipboard::open()) {
            plat::clipboard::empty();
            // One more byte than the buffer, zero-filled: the data always
            // ends with a zero.
            plat::clipboard::Handle data = plat::clipboard::allocBlock(mSize + 1);
            if (void* bytes = plat::clipboard::lockBlock(data)) {
                std::memcpy(bytes, mpBuffer, mSize);
                plat::clipboard::unlockBlock(data);
                if (!plat::clipboard::setData(mFormat, data)) plat::clipboard::freeBlock(data);
            }
            plat::clipboard::close();
        }
        ZtAllocator::freeTo(getTempAllocator(), mpBuffer);
        mpBuffer = nullptr;
        mPosition = 0;
        mFormat = 0;
    } else if (mMode == MODE_READING) {
        plat::clipboard::unlockBlock(mHandle);
        plat::clipboard::close();
        mHandle = nullptr;
        // The data is no longer ours to read.
        mpBuffer = nullptr;
        mPosition = 0;
        mSize = 0;
    }
}

u32 ZtClipboardStream::read(void* buffer, u32 size) {
    return isReadable() ? readFromBlock(mpBuffer, mSize, mPosition, buffer, size) : 0;
}

bool ZtClipboardStream::regrow(u32 size) {
    u8* block = copyToNewBlock(getTempAllocator(), mpBuffer, mSize, size);
    if (block == nullptr) return false;
    ZtAllocator::freeTo(getTempAllocator(), mpBuffer);
    mpBuffer = block;
    mSize = size;
    return true;
}

u32 ZtClipboardStream::write(const void* buffer, u32 size) {
    if (!isWritable()) return 0;
    const u64 end = u64(mPosition) + size;
    u8* oldBlock = nullptr;
    if (end >= mSize) {
        // Keep one spare byte after the data.
        const u32 grown = doubledSize(mSize, end + 1);
        u8* block = grown != 0 ? copyToNewBlock(getTempAllocator(), mpBuffer, mSize, grown) : nullptr;
        if (block == nullptr) return 0;
        oldBlock = mpBuffer;
        mpBuffer = block;
        mSize = grown;
    }
    if (size != 0) std::memmove(mpBuffer + mPosition, buffer, size);
    mPosition += size;
    if (oldBlock != nullptr) ZtAllocator::freeTo(getTempAllocator(), oldBlock);
    return size;
}

void ZtClipboardStream::reserve(u32 size) {
    if (isWritable() && mSize < size) regrow(size);
}

u32 ZtClipboardStream::seek(s32 offset, u32 origin) {
    switch (origin) {
    case ORIGIN_START:
        mPosition = offset < 0 ? 0 : std::min(static_cast<u32>(offset), mSize);
        break;
    case ORIGIN_CURRENT: {
        const s64 position = s64(mPosition) + offset;
        mPosition = position < 0 ? 0 : static_cast<u32>(std::min<s64>(position, mSize));
        break;
    }
    case ORIGIN_END:
        if (offset < 0) mPosition = mSize;
        else mPosition = static_cast<u32>(offset) > mSize ? 0 : mSize - static_cast<u32>(offset);
        break;
    default:
        return 0;
    }
    return mPosition;
}
