// Resource manager threads: the loader thread that reads background
// requests one after the other, and the decompression threads that inflate
// and load the contents of an archive while the loading thread streams the
// archive file into a ring buffer.

#include "framework/ZtFile.h"
#include "platform/PlatFile.h"
#include "platform/PlatLock.h"
#include "platform/PlatThread.h"
#include "runtime/rArchive.h"
#include "runtime/sResource.h"

#include <cstring>
#include <thread>

ZT_DEFINE_CLASS(sResource::DecompressStream, ZtStream, 0, 0);

void sResource::sleepOneMillisecond() { plat::sleepEx(1, false); }

// ---------------------------------------------------------------------------
// Thread start and stop

void sResource::startThreads() {
    mpLoaderThread = new plat::Thread([this]() -> uint32_t {
        loaderThread();
        return 0;
    });
    const u32 wanted = mDecompressThreadNum;
    mDecompressThreadNum = 0;
    for (u32 i = 0; i < wanted; ++i) {
        plat::Thread* thread = new plat::Thread([this, i]() -> uint32_t {
            decompressThread(i);
            return 0;
        });
        if (!thread->isValid()) {
            // A thread that could not be made serves nothing.
            delete thread;
            break;
        }
        mpDecompressThread[i] = thread;
        mpStartEvent[i] = new plat::Event(false, false);
        mpDoneEvent[i] = new plat::Event(false, false);
        ++mDecompressThreadNum;
    }
    if (!mpLoaderThread->isValid()) {
        // Without a loader thread background requests are read by the
        // requester (see loadBackground).
        delete mpLoaderThread;
        mpLoaderThread = nullptr;
    } else {
        mpLoaderThread->resume();
    }
    for (u32 i = 0; i < mDecompressThreadNum; ++i) mpDecompressThread[i]->resume();
}

void sResource::stopThreads() {
    if (mpLoaderThread == nullptr && mDecompressThreadNum == 0) return;
    mStop.store(true, std::memory_order_release);
    {
        // In-flight archive streams cancel, queued background requests end
        // failed.
        cSystemLock lock(this);
        for (u32 b = 0; b < BUCKET_COUNT; ++b) {
            for (u32 i = 0; i < BUCKET_SLOTS; ++i) {
                if (mTable[b][i] != nullptr) mTable[b][i]->addState(cResource::STATE_REMOVED);
            }
        }
    }
    for (u32 i = 0; i < mDecompressThreadNum; ++i) mpStartEvent[i]->set();
    for (u32 i = 0; i < mDecompressThreadNum; ++i) mpDecompressThread[i]->join();
    if (mpLoaderThread != nullptr) {
        // The loader drains its queue before it ends.
        mpLoaderThread->join();
        delete mpLoaderThread;
        mpLoaderThread = nullptr;
    }
    // The loader may have been streaming an archive until now, waiting on
    // the decompression threads' events: they go last.
    plat::LockGuard guard(mArchiveLock);
    for (u32 i = 0; i < mDecompressThreadNum; ++i) {
        delete mpDecompressThread[i];
        delete mpStartEvent[i];
        delete mpDoneEvent[i];
        mpDecompressThread[i] = nullptr;
        mpStartEvent[i] = nullptr;
        mpDoneEvent[i] = nullptr;
    }
    mDecompressThreadNum = 0;
}

// ---------------------------------------------------------------------------
// Background loading

cResource* sResource::loadBackground(ZtDTI* type, const char* path, u32 hash, u32 classId, u32 flags) {
    cResource* resource = newResource(type);
    if (resource == nullptr) return nullptr;
    resource->mID = makeKey(classId, hash);
    resource->setQuality(qualityFromFlags(flags));
    if (flags & LOAD_HDD_CACHE) resource->mAttr.fetch_or(cResource::ATTR_HDD_CACHE);
    if (flags & LOAD_ON_LOADING_THREAD) resource->mAttr.fetch_or(cResource::ATTR_LOADING_THREAD);
    char normalized[cResource::PATH_SIZE];
    if (std::strlen(path) < cResource::PATH_SIZE) {
        resource->setPath(path);
    } else {
        normalizePath(normalized, sizeof(normalized), path);
        resource->setPath(normalized);
    }

    bool queued = false;
    {
        cSystemLock lock(this);
        if (cResource* found = liveLookup(resource->mID)) {
            delete resource;
            return found;
        }
        insert(resource);
        if (mpLoaderThread != nullptr && !mStop.load(std::memory_order_acquire) &&
            mQueueCount < BACKGROUND_QUEUE_SIZE) {
            mQueue[mQueueCount++] = resource;
            resource->mRefCount.fetch_add(1, std::memory_order_relaxed); // the queue's reference
            queued = true;
        }
    }
    if (!queued) {
        // The queue is full, or no loader thread runs (never started, or
        // stopped): the requester reads the resource itself. It is in the
        // table already, so other requesters share it meanwhile.
        readResource(resource, ZtFile::MODE_READ);
    }
    return resource;
}

bool sResource::isLoading() {
    cSystemLock lock(this);
    return mBusy || mQueueCount != 0;
}

void sResource::loaderThread() {
    for (;;) {
        cResource* resource = nullptr;
        {
            cSystemLock lock(this);
            if (mQueueCount != 0) {
                resource = mQueue[0];
                std::memmove(&mQueue[0], &mQueue[1], (mQueueCount - 1) * sizeof(mQueue[0]));
                mQueue[--mQueueCount] = nullptr;
                mBusy = true;
            } else {
                mBusy = false;
                if (mStop.load(std::memory_order_acquire)) break;
            }
        }
        if (resource == nullptr) {
            sleepOneMillisecond();
            continue;
        }
        if (!resource->isLoaded()) readResource(resource, ZtFile::MODE_READ_SECTOR);
        release(resource); // the queue's reference
    }
}

// ---------------------------------------------------------------------------
// Archive queue

void sResource::resetArchiveQueue(ZtStream* source) {
    // One archive streams at a time: the streaming state is held from here to
    // the end of streamArchive.
    if (!mStreamLock.isHeld()) mStreamLock.enter();
    plat::LockGuard guard(mArchiveLock);
    mpSource = source;
    mpArchive = nullptr;
    mConsumedEnd = 0;
    mReadPosition = 0;
    mEntryCount = 0;
    mNextEntry = 0;
    mFirstUnfinished = 0;
    mCancel = false;
    mAbort = false;
    mQueueInvalid = false;
    std::memset(mArchiveQueue, 0, sizeof(mArchiveQueue));
    mDataEnd = 0;
    if (source != nullptr) {
        const u32 size = source->getSize();
        const u32 start = source->getPosition();
        mDataEnd = size > start ? size - start : 0;
    }
}

cResource* sResource::queueArchiveEntry(const char* path, ZtDTI* type, u32 offset, u32 compressedSize, u32 size,
                                        u32 quality) {
    {
        plat::LockGuard guard(mArchiveLock);
        if (mQueueInvalid) return nullptr; // the archive fails anyway
        if (mEntryCount >= ARCHIVE_QUEUE_SIZE) {
            // Beyond the queue's size the archive cannot stream: it fails.
            mQueueInvalid = true;
            return nullptr;
        }
        if (mEntryCount != 0) {
            // The ring keeps data only ahead of the first unfinished entry:
            // entries must follow each other in the file.
            const ArchiveEntry& last = mArchiveQueue[mEntryCount - 1];
            if (u64(offset) < u64(last.mOffset) + last.mCompressedSize) {
                mQueueInvalid = true;
                return nullptr;
            }
        }
    }
    cResource* resource = createUnloaded(type, path, size, quality);
    if (resource == nullptr) return nullptr;
    plat::LockGuard guard(mArchiveLock);
    // A resource that was found rather than made may be queued already by
    // this archive (the same path twice): it is loaded by its first entry
    // only. A newly made one holds one reference, and a loaded one is not
    // loaded again anyway, so only the others are looked for.
    bool repeated = false;
    if (resource->getRefCount() > 1 && !resource->isLoaded()) {
        for (u32 i = 0; i < mEntryCount && !repeated; ++i) repeated = mArchiveQueue[i].mpResource == resource;
    }
    ArchiveEntry& entry = mArchiveQueue[mEntryCount++];
    entry.mpResource = resource;
    entry.mOffset = offset;
    entry.mSize = size;
    entry.mCompressedSize = compressedSize;
    entry.mConsumed = 0;
    entry.mFlags = 0;
    entry.mRepeated = repeated;
    return resource;
}

bool sResource::streamArchive(cResource* archive) {
    if (!mStreamLock.isHeld()) mStreamLock.enter();
    ZtStream* const source = mpSource;
    bool ok = true;
    {
        plat::LockGuard guard(mArchiveLock);
        mpArchive = archive;
        // Nothing can stream without a source, a ring or a thread to
        // decompress, nor after the threads stopped.
        if (source == nullptr || archive == nullptr || mpRing == nullptr || mDecompressThreadNum == 0 ||
            mQueueInvalid || mStop.load(std::memory_order_acquire))
            ok = false;
    }
    if (!ok) {
        plat::LockGuard guard(mArchiveLock);
        mpArchive = nullptr;
        mpSource = nullptr;
        mStreamLock.leave();
        return false;
    }

    const u32 threads = mDecompressThreadNum;
    for (u32 i = 0; i < threads; ++i) {
        mpDoneEvent[i]->reset();
        mpStartEvent[i]->set();
    }

    auto readBlock = [&](u32 position) -> u32 {
        const u32 left = mDataEnd - position;
        return source->readAsync(mpRing + position % mRingSize, left < STREAM_BLOCK_SIZE ? left : STREAM_BLOCK_SIZE);
    };
    // `n`: bytes the read started last delivers; `reading`: a read was started.
    bool reading = mDataEnd != 0;
    u32 n = reading ? readBlock(0) : 0;
    for (;;) {
        source->waitAsync();
        bool allDone;
        u32 readPosition;
        u32 consumedEnd;
        {
            plat::LockGuard guard(mArchiveLock);
            mReadPosition += n;
            // A read that delivers nothing before the end means the file is
            // shorter than it said: nothing more will come.
            if (reading && n == 0 && mReadPosition < mDataEnd) mDataEnd = mReadPosition;
            // The archive being discarded, or the manager stopping, cancels.
            mCancel = (archive->getState() & cResource::STATE_REMOVED) != 0 || mStop.load(std::memory_order_acquire);
            u32 i = mFirstUnfinished > 0 ? mFirstUnfinished - 1 : 0;
            for (; i < mEntryCount; ++i) {
                const ArchiveEntry& entry = mArchiveQueue[i];
                mConsumedEnd = entry.mOffset + entry.mConsumed;
                if ((entry.mFlags & ENTRY_DONE) == 0) break;
                if (i >= mFirstUnfinished) mFirstUnfinished = i + 1;
                if (entry.mpResource != nullptr && entry.mpResource->isFailed()) ok = false;
            }
            if (mCancel && mNextEntry == mFirstUnfinished) ok = false;
            allDone = mFirstUnfinished == mEntryCount;
            readPosition = mReadPosition;
            consumedEnd = mConsumedEnd;
            // Threads waiting for data give up once the streaming ends early.
            if (!ok) mAbort = true;
        }
        if (!ok || allDone) break;

        const u32 needed = readPosition > consumedEnd ? readPosition - consumedEnd : 0;
        if (readPosition < mDataEnd && needed < mRingSize - STREAM_RESERVE) {
            if (readPosition < consumedEnd) {
                // Data that no entry needs any more is skipped in whole blocks.
                const u32 skip = (consumedEnd - readPosition) & ~(STREAM_BLOCK_SIZE - 1);
                if (skip != 0) {
                    source->seek(s32(skip), ZtStream::ORIGIN_CURRENT);
                    plat::LockGuard guard(mArchiveLock);
                    mReadPosition += skip;
                    readPosition = mReadPosition;
                }
            }
            reading = readPosition < mDataEnd;
            n = reading ? readBlock(readPosition) : 0;
        } else {
            sleepOneMillisecond();
            reading = false;
            n = 0;
        }
    }

    // Every thread signals done when it has run out of entries (or ends).
    for (u32 i = 0; i < threads; ++i) {
        while (mpDoneEvent[i]->wait(10) == plat::WAIT_TIMEOUT) {
            if (!mpDecompressThread[i]->isActive()) break;
        }
    }

    if (ok) {
        for (u32 i = 0; i < mEntryCount; ++i) {
            ArchiveEntry& entry = mArchiveQueue[i];
            if (entry.mpResource == nullptr || (entry.mFlags & ENTRY_PROCESSED) == 0) continue;
            if (!entry.mpResource->finishLoad()) {
                entry.mpResource->addState(cResource::STATE_FAILED);
                ok = false;
                break;
            }
            entry.mpResource->addState(cResource::STATE_LOADED);
        }
    }
    if (!ok) {
        // Contents that were read but will never be finished count as failed,
        // so that later requests load them afresh.
        for (u32 i = 0; i < mEntryCount; ++i) {
            ArchiveEntry& entry = mArchiveQueue[i];
            if (entry.mpResource != nullptr && (entry.mFlags & ENTRY_PROCESSED) != 0 && !entry.mpResource->isLoaded())
                entry.mpResource->addState(cResource::STATE_FAILED);
        }
    }
    {
        plat::LockGuard guard(mArchiveLock);
        mpArchive = nullptr;
        mpSource = nullptr;
    }
    mStreamLock.leave();
    return ok;
}

// ---------------------------------------------------------------------------
// Decompression threads

void sResource::decompressThread(u32 index) {
    for (;;) {
        mpStartEvent[index]->wait(plat::kInfinite);
        if (mStop.load(std::memory_order_acquire)) {
            // A streaming run that started just before the stop still gets its
            // done signal.
            mpDoneEvent[index]->set();
            return;
        }
        for (;;) {
            u32 taken;
            {
                plat::LockGuard guard(mArchiveLock);
                if (mCancel || mAbort || mNextEntry >= mEntryCount) break;
                const ArchiveEntry& entry = mArchiveQueue[mNextEntry];
                // An entry is taken once its first bytes are in the ring (or
                // when no more bytes will come, so that it fails instead of
                // waiting forever).
                if (!entry.mpResource->isLoaded() && entry.mOffset >= mReadPosition && mReadPosition < mDataEnd) {
                    taken = ARCHIVE_QUEUE_SIZE;
                } else {
                    taken = mNextEntry++;
                    mArchiveQueue[taken].mFlags |= index << ENTRY_THREAD_SHIFT;
                }
            }
            if (taken == ARCHIVE_QUEUE_SIZE) {
                std::this_thread::yield();
                continue;
            }
            processEntry(taken, index);
        }
        mpDoneEvent[index]->set();
    }
}

void sResource::processEntry(u32 index, u32 thread) {
    cResource* resource;
    u32 compressedSize;
    u32 size;
    bool repeated;
    {
        plat::LockGuard guard(mArchiveLock);
        resource = mArchiveQueue[index].mpResource;
        compressedSize = mArchiveQueue[index].mCompressedSize;
        size = mArchiveQueue[index].mSize;
        repeated = mArchiveQueue[index].mRepeated;
    }
    bool processed = false;
    if (!resource->isLoaded() && !repeated) {
        processed = true;
        DecompressStream stream(this, index);
        // An empty entry fails as an empty file does (and as it does when
        // the archive is read at once).
        if (size != 0 && resource->load(&stream) && stream.finish()) {
            resource->setTag(nextSerial()); // the loaded bit follows in streamArchive
        } else {
            resource->addState(cResource::STATE_FAILED);
        }
    }
    plat::LockGuard guard(mArchiveLock);
    ArchiveEntry& entry = mArchiveQueue[index];
    entry.mConsumed = compressedSize;
    entry.mFlags = ENTRY_DONE | (processed ? ENTRY_PROCESSED : 0) | (thread << ENTRY_THREAD_SHIFT);
}

// ---------------------------------------------------------------------------
// Entry stream

sResource::DecompressStream::DecompressStream(sResource* manager, u32 entry) : mpManager(manager), mEntry(entry) {
    plat::LockGuard guard(manager->mArchiveLock);
    mSize = manager->mArchiveQueue[entry].mSize;
    mStreamOpen = inflateInit(&mZ) == Z_OK;
    mFailed = !mStreamOpen;
}

sResource::DecompressStream::~DecompressStream() {
    if (mStreamOpen) inflateEnd(&mZ);
}

bool sResource::DecompressStream::finish() {
    if (mpManager == nullptr || mFailed) return false;
    u8 scratch[4096];
    while (!mFailed && mPosition < mSize) {
        if (read(scratch, sizeof(scratch)) == 0) break;
    }
    if (mFailed || mPosition != mSize) {
        mFailed = true;
        return false;
    }
    if (!mEnded) {
        // One byte more than the entry holds: the stream must end instead.
        mSize += 1;
        const u32 extra = read(scratch, 1);
        mSize -= 1;
        if (extra != 0 || !mEnded) mFailed = true;
    }
    return !mFailed;
}

const u8* sResource::DecompressStream::nextChunk(u32* length) {
    // What follows the bytes taken so far, at most a block, never across the
    // end of the ring or of the data; waits until the bytes are in the ring.
    sResource* const m = mpManager;
    plat::LockGuard guard(m->mArchiveLock);
    ArchiveEntry& entry = m->mArchiveQueue[mEntry];
    entry.mConsumed = mConsumed;
    const u64 start = u64(entry.mOffset) + mConsumed;
    u32 n = entry.mCompressedSize - mConsumed;
    if (n > STREAM_BLOCK_SIZE) n = STREAM_BLOCK_SIZE;
    const u32 inRing = u32(start % m->mRingSize);
    if (inRing + n > m->mRingSize) n = m->mRingSize - inRing;
    if (start >= m->mDataEnd) {
        n = 0;
    } else if (start + n > m->mDataEnd) {
        n = u32(m->mDataEnd - start);
    }
    // The entry's compressed data ends (or the file does) before its stream
    // does.
    if (n == 0) return nullptr;
    while (u64(m->mReadPosition) < start + n) {
        // Given up, or the file turned out shorter than the chunk.
        if (m->mAbort || start + n > m->mDataEnd) return nullptr;
        m->mArchiveLock.leave();
        m->sleepOneMillisecond();
        m->mArchiveLock.enter();
    }
    *length = n;
    return m->mpRing + inRing;
}

u32 sResource::DecompressStream::readWhole(void* buffer) {
    sResource* const m = mpManager;
    u32 compressedSize;
    {
        plat::LockGuard guard(m->mArchiveLock);
        compressedSize = m->mArchiveQueue[mEntry].mCompressedSize;
    }
    u32 length = 0;
    const u8* input = nextChunk(&length);
    u8* gathered = nullptr;
    ZtAllocator* temp = getTempAllocator();
    if (input != nullptr && length < compressedSize) {
        // The entry spans chunks: its bytes are copied out of the ring chunk
        // by chunk, each chunk counted as taken so that the ring moves on.
        gathered = static_cast<u8*>(temp->alloc(compressedSize, 16));
        u32 have = 0;
        while (gathered != nullptr && input != nullptr) {
            std::memcpy(gathered + have, input, length);
            have += length;
            mConsumed = have;
            if (have == compressedSize) break;
            input = nextChunk(&length);
        }
        input = have == compressedSize ? gathered : nullptr;
    }
    // One chunk holds the whole entry: it is inflated where it lies in the
    // ring, which keeps it while the entry counts nothing as taken.
    const bool ok = input != nullptr && rArchive::inflateWhole(input, compressedSize, buffer, mSize);
    if (gathered != nullptr) ZtAllocator::freeTo(temp, gathered);
    if (ok) mConsumed = compressedSize;
    {
        plat::LockGuard guard(m->mArchiveLock);
        m->mArchiveQueue[mEntry].mConsumed = mConsumed;
    }
    if (!ok) {
        mFailed = true;
        return 0;
    }
    mPosition = mSize;
    mEnded = true;
    return mSize;
}

u32 sResource::DecompressStream::read(void* buffer, u32 size) {
    if (mpManager == nullptr || mFailed || size == 0 || mPosition >= mSize) return 0;
    if (size > mSize - mPosition) size = mSize - mPosition;
    // A read of the whole entry from its start is inflated in one call.
    if (mPosition == 0 && mConsumed == 0 && size == mSize && rArchive::isWholeInflate()) return readWhole(buffer);
    sResource* const m = mpManager;
    mZ.next_out = static_cast<Bytef*>(buffer);
    mZ.avail_out = size;

    while (mZ.avail_out != 0) {
        if (mZ.avail_in == 0) {
            u32 length = 0;
            const u8* chunk = nextChunk(&length);
            if (chunk == nullptr) {
                mFailed = true;
                break;
            }
            mZ.next_in = const_cast<Bytef*>(chunk);
            mZ.avail_in = length;
        }
        const uInt before = mZ.avail_in;
        const int result = inflate(&mZ, Z_NO_FLUSH);
        mConsumed += before - mZ.avail_in;
        if (result == Z_STREAM_END) {
            mEnded = true;
            break;
        }
        if (result != Z_OK) {
            mFailed = true;
            break;
        }
    }
    {
        plat::LockGuard guard(m->mArchiveLock);
        m->mArchiveQueue[mEntry].mConsumed = mConsumed;
    }
    if (mFailed) return 0;
    const u32 delivered = size - mZ.avail_out;
    mPosition += delivered;
    return delivered;
}
