// Archive resource: the entry table, the two loading strategies, the stream
// that inflates entries one after the other, and the writing side.

#include "runtime/rArchive.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sResource.h"

#include <libdeflate.h>

#include <atomic>
#include <cstring>

ZT_DEFINE_CLASS(rArchive, cResource, 0, 0);
ZT_DEFINE_CLASS(rArchive::DecompressStream, ZtStream, 0, 0);
ZT_DEFINE_CLASS(rArchive::CompressStream, ZtStream, 0, 0);

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 le16(const u8* p) { return u16(p[0] | (p[1] << 8)); }
void put32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}

// Deflate never expands data by more than this factor in reverse: a size
// word claiming more than this per compressed byte cannot be true.
constexpr u64 MAX_INFLATE_RATIO = 1032;
constexpr u32 NO_BLOCK = 0xFFFFFFFFu;

// Writes an archive header: the magic, the version and the entry count.
bool writeHeader(ZtStream* target, u32 magic, u32 count) {
    u8 header[rArchive::HEADER_SIZE];
    put32(header, magic);
    header[4] = u8(rArchive::VERSION);
    header[5] = 0;
    header[6] = u8(count);
    header[7] = u8(count >> 8);
    return target->write(header, rArchive::HEADER_SIZE) == rArchive::HEADER_SIZE;
}

// Fields of one 80-byte content entry.
struct Entry {
    const char* path;
    u32 classId;
    u32 compressedSize;
    u32 size;
    u32 step;
    u32 offset;
};

Entry entryAt(const u8* table, u32 i) {
    const u8* p = table + size_t(i) * rArchive::ENTRY_SIZE;
    Entry e;
    e.path = reinterpret_cast<const char*>(p);
    e.classId = le32(p + 64);
    e.compressedSize = le32(p + 68);
    const u32 word = le32(p + 72);
    e.size = word & rArchive::SIZE_MASK;
    e.step = word >> rArchive::QUALITY_SHIFT;
    e.offset = le32(p + 76);
    return e;
}

// A path taken from an archive names a resource inside its folder: it is
// terminated within its field, not empty, and has no drive and no ".."
// component (either separator counts, as the file layer treats '/' as one).
// One-call inflate state, one per thread that inflates entries whole.
struct WholeInflater {
    libdeflate_decompressor* mpDecompressor = libdeflate_alloc_decompressor();
    WholeInflater() = default;
    WholeInflater(const WholeInflater&) = delete;
    WholeInflater& operator=(const WholeInflater&) = delete;
    ~WholeInflater() {
        if (mpDecompressor != nullptr) libdeflate_free_decompressor(mpDecompressor);
    }
};

std::atomic<bool> gWholeInflate{true};
std::atomic<u32> gWholeInflateCount{0};

bool isSafePath(const u8* field) {
    const void* end = std::memchr(field, 0, rArchive::ENTRY_PATH_SIZE);
    if (end == nullptr) return false;
    const char* path = reinterpret_cast<const char*>(field);
    if (path[0] == 0 || std::strchr(path, ':') != nullptr) return false;
    const char* component = path;
    for (const char* p = path;; ++p) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (p - component == 2 && component[0] == '.' && component[1] == '.') return false;
            if (*p == 0) break;
            component = p + 1;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Archive

rArchive::rArchive() { mAttr = ATTR_NATIVE; }

rArchive::~rArchive() { clear(); }

void rArchive::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::accessor<&rArchive::getResourceNum>("ResourceNum", 0x30006, this));
    list->addProperty(P::accessor<&rArchive::getTotalSize>("TotalSize", 0x30006, this));
    list->addProperty(P::member("mElapsedTime", 0x3000C, this, &mElapsedTime));
    list->addProperty(P::arrayAccessor<&rArchive::getResourceObject, nullptr, &rArchive::getResourceNum, nullptr>(
        "Resources", 0x30002, this));
}

void rArchive::clear() {
    if (Resources != nullptr) {
        for (u32 i = 0; i < ResourceNum; ++i) {
            if (Resources[i] != nullptr) Resources[i]->release();
            Resources[i] = nullptr;
        }
        ZtAllocator::freeTo(ZtDTI::getAllocator(&DTI), Resources);
    }
    Resources = nullptr;
    ResourceNum = 0;
    TotalSize = 0;
    mLoadedSize = 0;
}

u32 rArchive::getTotalSize() {
    u32 total = 0;
    for (u32 i = 0; i < ResourceNum; ++i) {
        cResource* r = Resources[i];
        if (r == nullptr) continue;
        if (rArchive* archive = ztCast<rArchive>(r)) {
            total += 8 + 8 * archive->ResourceNum;
        } else {
            total += r->mSize;
        }
    }
    return total;
}

u32 rArchive::entryQuality(u32 archiveQuality, u32 step) {
    const s32 q = s32(archiveQuality) - 2 + s32(step);
    return q < 0 ? 0 : (q > s32(QUALITY_MAX) ? QUALITY_MAX : u32(q));
}

bool rArchive::inflateWhole(const void* in, u32 inSize, void* out, u32 outSize) {
    thread_local WholeInflater inflater;
    if (inflater.mpDecompressor == nullptr || in == nullptr || out == nullptr) return false;
    // Without a place for the output count, libdeflate succeeds only when
    // the stream gives exactly outSize bytes; the stream may end before the
    // input does, as it may for zlib. The zlib format's checksum is checked.
    const libdeflate_result result = libdeflate_zlib_decompress(inflater.mpDecompressor, in, inSize, out, outSize,
                                                                nullptr);
    gWholeInflateCount.fetch_add(1, std::memory_order_relaxed);
    return result == LIBDEFLATE_SUCCESS;
}

void rArchive::setWholeInflate(bool enabled) { gWholeInflate.store(enabled, std::memory_order_relaxed); }
bool rArchive::isWholeInflate() { return gWholeInflate.load(std::memory_order_relaxed); }
u32 rArchive::getWholeInflateCount() { return gWholeInflateCount.load(std::memory_order_relaxed); }

bool rArchive::loadArchive(ZtStream* stream) {
    if (stream == nullptr) return false;
    clear();
    u8 header[HEADER_SIZE];
    if (stream->read(header, HEADER_SIZE) != HEADER_SIZE) return false;
    const u32 magic = le32(header);
    if ((magic != MAGIC && magic != MAGIC_REFERENCE) || le16(header + 4) != VERSION) return false;
    const u32 count = le16(header + 6);
    // The entry table must be in the file before anything is sized by the
    // count.
    const u32 entrySize = magic == MAGIC_REFERENCE ? REFERENCE_ENTRY_SIZE : ENTRY_SIZE;
    if (u64(HEADER_SIZE) + u64(count) * entrySize > stream->getSize()) return false;

    if (count != 0) {
        Resources = static_cast<cResource**>(ZtDTI::getAllocator(&DTI)->alloc(count * sizeof(cResource*), 16));
        if (Resources == nullptr) return false;
        std::memset(Resources, 0, count * sizeof(cResource*));
    }
    ResourceNum = count;
    return magic == MAGIC_REFERENCE ? loadReference(stream, count) : loadContent(stream, count);
}

bool rArchive::loadReference(ZtStream* stream, u32 count) {
    if (count == 0) return true;
    sResource* manager = sResource::get();
    const u32 bytes = count * REFERENCE_ENTRY_SIZE;
    ZtAllocator* temp = ZtStream::getTempAllocator();
    u8* table = static_cast<u8*>(temp->alloc(bytes, 16));
    if (table == nullptr) return false;
    const bool ok = stream->read(table, bytes) == bytes;
    if (ok) {
        for (u32 i = 0; i < count; ++i) {
            const u8* p = table + size_t(i) * REFERENCE_ENTRY_SIZE;
            Resources[i] = manager != nullptr ? manager->find(le32(p), le32(p + 4)) : nullptr;
        }
    }
    ZtAllocator::freeTo(temp, table);
    return ok;
}

bool rArchive::loadContent(ZtStream* stream, u32 count) {
    const u32 bytes = count * ENTRY_SIZE;
    const u64 dataStart = u64(HEADER_SIZE) + bytes;
    const u64 fileSize = stream->getSize();
    if (count == 0) return true;
    if (dataStart > fileSize) return false; // the table is cut short
    ZtAllocator* temp = ZtStream::getTempAllocator();
    u8* table = static_cast<u8*>(temp->alloc(bytes, 16));
    if (table == nullptr) return false;
    bool ok = stream->read(table, bytes) == bytes;

    // Every entry must be sound before anything is entered in the manager.
    for (u32 i = 0; ok && i < count; ++i) {
        const Entry e = entryAt(table, i);
        if (!isSafePath(table + size_t(i) * ENTRY_SIZE)) ok = false;
        if (e.offset < dataStart || u64(e.offset) + e.compressedSize > fileSize) ok = false;
        if (u64(e.size) > u64(e.compressedSize) * MAX_INFLATE_RATIO + 64) ok = false;
    }
    if (ok) {
        if ((getAttr() & ATTR_LOADING_THREAD) == 0 && stream->isAsync()) {
            ok = loadParallel(stream, table, count);
        } else {
            ok = loadSequential(stream, table, count);
        }
    }
    ZtAllocator::freeTo(temp, table);
    return ok;
}

bool rArchive::loadParallel(ZtStream* stream, const u8* table, u32 count) {
    sResource* manager = sResource::get();
    if (manager == nullptr) return false;
    // The file is streamed forward once: the entries' data must follow each
    // other in entry order.
    const u32 first = entryAt(table, 0).offset;
    u64 end = first;
    for (u32 i = 0; i < count; ++i) {
        const Entry e = entryAt(table, i);
        if (e.offset < end) return false;
        end = u64(e.offset) + e.compressedSize;
    }
    if (first > 0x7FFFFFFFu) return false;

    stream->seek(s32(first), ZtStream::ORIGIN_START);
    manager->resetArchiveQueue(stream);
    const u32 quality = getQuality();
    for (u32 i = 0; i < count; ++i) {
        const Entry e = entryAt(table, i);
        ZtDTI* type = ZtDTI::findById(e.classId);
        if (type != nullptr) {
            Resources[i] = manager->queueArchiveEntry(e.path, type, e.offset - first, e.compressedSize, e.size,
                                                      entryQuality(quality, e.step));
        }
        TotalSize += e.size;
    }
    if (!manager->streamArchive(this)) {
        clear();
        return false;
    }
    return true;
}

bool rArchive::loadSequential(ZtStream* stream, const u8* table, u32 count) {
    sResource* manager = sResource::get();
    if (manager == nullptr) return false;
    for (u32 i = 0; i < count; ++i) TotalSize += entryAt(table, i).size;

    DecompressStream input(stream, this);
    const u32 quality = getQuality();
    bool ok = true;
    for (u32 i = 0; ok && i < count; ++i) {
        if (getState() & STATE_REMOVED) {
            // The manager is stopping.
            ok = false;
            break;
        }
        const Entry e = entryAt(table, i);
        ZtDTI* type = ZtDTI::findById(e.classId);
        if (type == nullptr || !input.setEntry(e.offset, e.compressedSize, e.size)) {
            ok = false;
            break;
        }
        cResource* resource = manager->createFromStream(&input, type, e.path, entryQuality(quality, e.step));
        Resources[i] = resource;
        // A resource that took its data from the stream is kept only when
        // the entry's stream holds exactly what the entry says. One found in
        // the table was not read again.
        if (resource != nullptr && input.wasRead() && !input.verifyEntry()) {
            resource->addState(STATE_FAILED);
            resource = nullptr;
        }
        input.endEntry();
        mLoadedSize += e.size;
        if (resource == nullptr) ok = false;
    }
    if (!ok && (getState() & STATE_REMOVED)) clear();
    return ok;
}

bool rArchive::writeArchive(ZtStream* target, const WriteEntry* entries, u32 count) {
    if (target == nullptr || count > 0xFFFF || (count != 0 && entries == nullptr)) return false;
    for (u32 i = 0; i < count; ++i) {
        const WriteEntry& e = entries[i];
        if (e.path == nullptr || std::strlen(e.path) >= ENTRY_PATH_SIZE || e.size > SIZE_MASK || e.quality > 7 ||
            (e.size != 0 && e.data == nullptr))
            return false;
    }
    const u32 start = target->getPosition();
    const u32 tableBytes = count * ENTRY_SIZE;
    if (!writeHeader(target, MAGIC, count)) return false;

    // The table is written once the streams' sizes are known.
    ZtAllocator* temp = ZtStream::getTempAllocator();
    u8* table = count != 0 ? static_cast<u8*>(temp->alloc(tableBytes, 16)) : nullptr;
    if (count != 0 && table == nullptr) return false;
    if (table != nullptr) std::memset(table, 0, tableBytes);
    bool ok = count == 0 || target->write(table, tableBytes) == tableBytes;
    for (u32 i = 0; ok && i < count; ++i) {
        const WriteEntry& e = entries[i];
        const u32 offset = target->getPosition() - start;
        CompressStream out(target);
        if (e.size != 0 && out.write(e.data, e.size) != e.size) ok = false;
        out.close();
        if (out.hasFailed()) ok = false;
        const u32 compressed = target->getPosition() - start - offset;
        u8* p = table + size_t(i) * ENTRY_SIZE;
        std::memcpy(p, e.path, std::strlen(e.path));
        put32(p + 64, e.classId);
        put32(p + 68, compressed);
        put32(p + 72, e.size | (e.quality << QUALITY_SHIFT));
        put32(p + 76, offset);
    }
    if (ok && count != 0) {
        const u32 end = target->getPosition();
        target->seek(s32(start + HEADER_SIZE), ZtStream::ORIGIN_START);
        ok = target->write(table, tableBytes) == tableBytes;
        target->seek(s32(end), ZtStream::ORIGIN_START);
    }
    if (table != nullptr) ZtAllocator::freeTo(temp, table);
    return ok;
}

bool rArchive::writeReferenceArchive(ZtStream* target, const u64* keys, u32 count) {
    if (target == nullptr || count > 0xFFFF || (count != 0 && keys == nullptr)) return false;
    if (!writeHeader(target, MAGIC_REFERENCE, count)) return false;
    for (u32 i = 0; i < count; ++i) {
        u8 entry[REFERENCE_ENTRY_SIZE];
        put32(entry, u32(keys[i]));
        put32(entry + 4, u32(keys[i] >> 32));
        if (target->write(entry, REFERENCE_ENTRY_SIZE) != REFERENCE_ENTRY_SIZE) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sequential entry stream

rArchive::DecompressStream::DecompressStream(ZtStream* source, rArchive* archive)
    : mpSource(source), mpArchive(archive) {
    ZtAllocator* temp = getTempAllocator();
    for (u32 i = 0; i < 2; ++i) {
        mpBuffer[i] = static_cast<u8*>(temp->alloc(BLOCK_SIZE, 16));
        mHeld[i] = 0;
        mBlock[i] = NO_BLOCK;
    }
    mSourceSize = source != nullptr ? source->getSize() : 0;
}

rArchive::DecompressStream::~DecompressStream() {
    if (mpSource != nullptr) mpSource->waitAsync();
    endEntry();
    ZtAllocator* temp = getTempAllocator();
    for (u32 i = 0; i < 2; ++i) {
        if (mpBuffer[i] != nullptr) ZtAllocator::freeTo(temp, mpBuffer[i]);
        mpBuffer[i] = nullptr;
    }
    if (mpGather != nullptr) ZtAllocator::freeTo(temp, mpGather);
    mpGather = nullptr;
}

bool rArchive::DecompressStream::setEntry(u32 offset, u32 compressedSize, u32 size) {
    endEntry();
    mOffset = offset;
    mCompressedSize = compressedSize;
    mSize = size;
    mPosition = 0;
    mInputLeft = compressedSize;
    mStarted = false;
    mEnded = false;
    mRead = false;
    mFailed = true;
    if (mpSource == nullptr || mpBuffer[0] == nullptr || mpBuffer[1] == nullptr) return false;
    if (u64(offset) + compressedSize > mSourceSize) return false;
    std::memset(&mZ, 0, sizeof(mZ));
    if (inflateInit(&mZ) != Z_OK) return false;
    mStreamOpen = true;
    mFailed = false;
    return true;
}

void rArchive::DecompressStream::endEntry() {
    if (mStreamOpen) inflateEnd(&mZ);
    mStreamOpen = false;
}

void rArchive::DecompressStream::close() {
    endEntry();
    if (mpSource != nullptr) mpSource->flush();
}

void rArchive::DecompressStream::takeInput(u32 buffer, u32 at) {
    u32 avail = mHeld[buffer] > at ? mHeld[buffer] - at : 0;
    if (avail > mInputLeft) avail = mInputLeft;
    mZ.next_in = mpBuffer[buffer] + at;
    mZ.avail_in = avail;
    mInputLeft -= avail;
    mInputBlock = mBlock[buffer] + BLOCK_SIZE;
}

void rArchive::DecompressStream::waitPending() {
    if (mPending) {
        mpSource->waitAsync();
        mPending = false;
    }
}

void rArchive::DecompressStream::advance() {
    const u32 current = mAhead;
    mAhead ^= 1;
    const u64 next = u64(mBlock[current]) + BLOCK_SIZE;
    waitPending();
    if (next < mSourceSize && next <= 0x7FFFFFFFu) {
        const u32 left = u32(mSourceSize - next);
        const u32 want = left < BLOCK_SIZE ? left : BLOCK_SIZE;
        if (mpSource->getPosition() != next) mpSource->seek(s32(next), ZtStream::ORIGIN_START);
        mHeld[mAhead] = mpSource->readAsync(mpBuffer[mAhead], want);
        mBlock[mAhead] = u32(next);
        mPending = true;
    } else {
        mHeld[mAhead] = 0;
        mBlock[mAhead] = NO_BLOCK;
        mpSource->waitAsync();
    }
}

bool rArchive::DecompressStream::startEntry() {
    const u32 block = mOffset & ~(BLOCK_SIZE - 1);
    const u32 at = mOffset - block;
    const u32 current = mAhead ^ 1;
    if (mHeld[current] != 0 && mBlock[current] == block) {
        // The block is in memory already.
        takeInput(current, at);
    } else if (mBlock[mAhead] == block && mHeld[mAhead] != 0) {
        waitPending();
        takeInput(mAhead, at);
        advance();
    } else {
        waitPending();
        if (block > 0x7FFFFFFFu) return false;
        mpSource->seek(s32(block), ZtStream::ORIGIN_START);
        const u32 left = mSourceSize - block;
        const u32 want = left < BLOCK_SIZE ? left : BLOCK_SIZE;
        mHeld[mAhead] = mpSource->read(mpBuffer[mAhead], want);
        mBlock[mAhead] = block;
        takeInput(mAhead, at);
        advance();
    }
    return mZ.avail_in != 0;
}

u32 rArchive::DecompressStream::inflateInto(u8* out, u32 size) {
    mZ.next_out = out;
    mZ.avail_out = size;
    while (mZ.avail_out != 0 && !mEnded && !mFailed) {
        if (mZ.avail_in == 0) {
            // The next block of the entry: the read-ahead buffer, whole.
            waitPending();
            if (mInputLeft == 0 || mHeld[mAhead] == 0 || mBlock[mAhead] != mInputBlock) {
                // The entry's bytes (or the file) end before its stream does.
                mFailed = true;
                break;
            }
            takeInput(mAhead, 0);
            advance();
        }
        const int result = inflate(&mZ, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            mEnded = true;
        } else if (result != Z_OK) {
            mFailed = true;
        }
    }
    return size - mZ.avail_out;
}

const u8* rArchive::DecompressStream::gatherEntry() {
    if (!startEntry()) return nullptr;
    // The whole entry in the first block: read where it lies.
    if (mInputLeft == 0) return mZ.avail_in == mCompressedSize ? mZ.next_in : nullptr;
    if (mGatherSize < mCompressedSize) {
        ZtAllocator* temp = getTempAllocator();
        if (mpGather != nullptr) ZtAllocator::freeTo(temp, mpGather);
        mpGather = static_cast<u8*>(temp->alloc(mCompressedSize, 16));
        mGatherSize = mpGather != nullptr ? mCompressedSize : 0;
        if (mpGather == nullptr) return nullptr;
    }
    // The blocks after the first, in order, as the streaming reader takes them.
    u32 have = 0;
    for (;;) {
        std::memcpy(mpGather + have, mZ.next_in, mZ.avail_in);
        have += mZ.avail_in;
        mZ.avail_in = 0;
        if (mInputLeft == 0) break;
        waitPending();
        if (mHeld[mAhead] == 0 || mBlock[mAhead] != mInputBlock) return nullptr; // the file ends first
        takeInput(mAhead, 0);
        advance();
    }
    return have == mCompressedSize ? mpGather : nullptr;
}

u32 rArchive::DecompressStream::readWhole(void* buffer) {
    mStarted = true;
    const u8* input = gatherEntry();
    if (input == nullptr || !inflateWhole(input, mCompressedSize, buffer, mSize)) {
        mFailed = true;
        return 0;
    }
    mPosition = mSize;
    mEnded = true;
    return mSize;
}

u32 rArchive::DecompressStream::read(void* buffer, u32 size) {
    if (!mStreamOpen || mFailed || size == 0 || mPosition >= mSize) return 0;
    mRead = true;
    // A read of the whole entry from its start is inflated in one call.
    if (!mStarted && size >= mSize && isWholeInflate()) return readWhole(buffer);
    if (!mStarted) {
        mStarted = true;
        if (!startEntry()) {
            mFailed = true;
            return 0;
        }
    }
    if (size > mSize - mPosition) size = mSize - mPosition;
    const u32 delivered = inflateInto(static_cast<u8*>(buffer), size);
    if (mFailed) return 0;
    mPosition += delivered;
    return delivered;
}

bool rArchive::DecompressStream::verifyEntry() {
    if (!mStreamOpen || mFailed) return false;
    if (!mStarted) {
        mStarted = true;
        if (!startEntry()) {
            mFailed = true;
            return false;
        }
    }
    u8 scratch[4096];
    while (mPosition < mSize && !mEnded) {
        const u32 left = mSize - mPosition;
        const u32 got = inflateInto(scratch, left < sizeof(scratch) ? left : u32(sizeof(scratch)));
        if (mFailed || got == 0) return false;
        mPosition += got;
    }
    if (mPosition != mSize) return false; // the stream ended early
    // Nothing may follow the entry's size in its stream.
    if (!mEnded && inflateInto(scratch, 1) != 0) return false;
    return mEnded && !mFailed;
}

// ---------------------------------------------------------------------------
// Writing stream

rArchive::CompressStream::CompressStream(ZtStream* target) : mpTarget(target) {
    std::memset(&mZ, 0, sizeof(mZ));
    if (target != nullptr && deflateInit(&mZ, 6) == Z_OK) {
        mStreamOpen = true;
        mZ.next_out = mOutput;
        mZ.avail_out = OUTPUT_SIZE;
    } else {
        mFailed = true;
    }
}

rArchive::CompressStream::~CompressStream() {
    if (mStreamOpen) close();
}

bool rArchive::CompressStream::drain(bool partial) {
    const u32 n = OUTPUT_SIZE - mZ.avail_out;
    if ((partial || mZ.avail_out == 0) && n != 0) {
        if (mpTarget->write(mOutput, n) != n) return false;
        mZ.next_out = mOutput;
        mZ.avail_out = OUTPUT_SIZE;
    }
    return true;
}

u32 rArchive::CompressStream::write(const void* data, u32 size) {
    if (!mStreamOpen || mFailed || data == nullptr) return 0;
    mCount += size;
    mZ.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    mZ.avail_in = size;
    while (mZ.avail_in != 0) {
        const int result = deflate(&mZ, Z_NO_FLUSH);
        if ((result != Z_OK && result != Z_BUF_ERROR) || !drain(false)) {
            mFailed = true;
            return 0;
        }
    }
    return size;
}

void rArchive::CompressStream::close() {
    if (!mStreamOpen) return;
    if (!mFailed) {
        for (;;) {
            const int result = deflate(&mZ, Z_FINISH);
            if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
                mFailed = true;
                break;
            }
            if (!drain(result == Z_STREAM_END)) {
                mFailed = true;
                break;
            }
            if (result == Z_STREAM_END) break;
        }
    }
    deflateEnd(&mZ);
    mStreamOpen = false;
    mpTarget->flush();
}
