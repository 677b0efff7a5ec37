#pragma once
// Resource manager.
//
// sResource keeps the catalogue of concrete resource classes (the type
// table), turns a request (class, path, flags) into a file below the
// resource folder or the native folder, and keeps every live resource in a
// hash table keyed by (class id << 32) | path hash, so that a second request
// for the same file shares the first object. It counts references and
// deletes a resource when its last reference is released.
//
// A request loads at once on the calling thread, or queues the resource for
// the loader thread, which reads queued resources one after the other. The
// decompression threads serve archives: while the thread that loads an
// archive streams its file into a ring buffer, they inflate and load the
// contained resources in parallel (resetArchiveQueue, queueArchiveEntry,
// streamArchive).
//
// Locks: the system lock guards the resource table, the reference counts,
// the background queue and the folder strings; the archive queue lock guards
// the archive streaming state. Neither is held while a file is read or a
// resource loads.

#include "framework/ZtPropertyHandler.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "runtime/cResource.h"
#include "runtime/cSystem.h"

#include <atomic>
#include <zlib.h>

namespace plat {
class Event;
class Thread;
} // namespace plat

class sResource : public cSystem {
    ZT_OBJECT(sResource)

public:
    // ---- Limits ----
    static constexpr u32 TYPE_TABLE_SIZE = 1024;
    static constexpr u32 BUCKET_COUNT = 2048;
    static constexpr u32 BUCKET_SLOTS = 4;
    static constexpr u32 LAST_PROBE = 16;
    static constexpr u32 BACKGROUND_QUEUE_SIZE = 1024;
    static constexpr u32 ARCHIVE_QUEUE_SIZE = 4096;
    static constexpr u32 MAX_DECOMPRESS_THREADS = 3;
    // Archive streaming: reads of one block into a ring that keeps a reserve
    // free of data still needed.
    static constexpr u32 STREAM_BLOCK_SIZE = 0x20000;
    static constexpr u32 STREAM_RESERVE = 0x40000;
    static constexpr u32 DEFAULT_STREAM_BUFFER_SIZE = 0x100000;
    // Smallest ring that leaves room for one block beside the reserve.
    static constexpr u32 MIN_STREAM_BUFFER_SIZE = STREAM_RESERVE + 2 * STREAM_BLOCK_SIZE;
    // Size of the buffers that receive full file paths (getFilePath,
    // getResourceFilePath, the path hook). A hook may lengthen the path up
    // to FILE_PATH_SIZE - 1 characters.
    static constexpr u32 FILE_PATH_SIZE = 260;
    // Archive build walk: folders waiting to be scanned, and description
    // files taken from one folder.
    static constexpr u32 BUILD_FOLDER_MAX = 512;
    static constexpr u32 BUILD_FILE_MAX = 1024;

    // ---- Request flags (getResource) ----
    static constexpr u32 LOAD_NOW = 0x1;
    static constexpr u32 LOAD_BACKGROUND = 0x2;
    static constexpr u32 LOAD_HDD_CACHE = 0x4;
    static constexpr u32 LOAD_ON_LOADING_THREAD = 0x20;
    static constexpr u32 LOAD_CREATE_FOLDERS = 0x40;
    static constexpr u32 LOAD_FIND_ONLY = 0x80;
    static constexpr u32 LOAD_MARK = 0x100;
    static constexpr u32 LOAD_UNLOADED = 0x200;
    static constexpr u32 LOAD_QUALITY_0 = 0x1000;
    static constexpr u32 LOAD_QUALITY_1 = 0x2000;
    static constexpr u32 LOAD_QUALITY_3 = 0x4000;
    static constexpr u32 LOAD_QUALITY_4 = 0x8000;

    // ---- Archive queue entry flags ----
    static constexpr u32 ENTRY_DONE = 0x1;
    static constexpr u32 ENTRY_PROCESSED = 0x2;
    static constexpr u32 ENTRY_THREAD_SHIFT = 2;

    // Redirects a full file path in place (the buffer holds FILE_PATH_SIZE
    // bytes); `user` is the word given with the hook.
    using PathHook = void (*)(char* path, uintptr_t user);

    // One entry of the type table: a concrete resource class, its default
    // attributes and its extension.
    class TypeInfo : public ZtObject {
        ZT_OBJECT(TypeInfo)

    public:
        TypeInfo() = default;
        void registerProperties(ZtPropertyList* list) override;

        const char* getName() const { return mpDTI != nullptr ? mpDTI->getName() : ""; }
        const char* getSuper() const;
        u32 getSize() const { return mpDTI != nullptr ? mpDTI->getSize() : 0; }

        u32 mAttr = 0;
        const char* mExt = nullptr;
        ZtDTI* mpDTI = nullptr;
    };

    // One contained resource of the archive being streamed.
    struct ArchiveEntry {
        cResource* mpResource;
        u32 mOffset;         // of the entry's zlib stream, from the first entry's
        u32 mSize;           // uncompressed
        u32 mCompressedSize;
        u32 mConsumed;       // compressed bytes handed to zlib so far
        u32 mFlags;          // ENTRY_DONE, ENTRY_PROCESSED, thread index << ENTRY_THREAD_SHIFT
        // The resource is an earlier entry's too (the same path twice in one
        // archive): it is loaded there, once, and this entry's data is skipped.
        bool mRepeated;
    };

    // Inflates one archive entry out of the ring buffer, waiting for the
    // streaming thread to bring in the bytes it needs next. A read of the
    // whole entry from its start is inflated in one call (libdeflate),
    // other reads stream through zlib.
    class DecompressStream : public ZtStream {
        ZT_OBJECT(DecompressStream)

    public:
        DecompressStream() = default;
        DecompressStream(sResource* manager, u32 entry);
        ~DecompressStream() override;
        DecompressStream(const DecompressStream&) = delete;
        DecompressStream& operator=(const DecompressStream&) = delete;

        bool isReadable() override { return mpManager != nullptr && !mFailed; }
        u32 getPosition() override { return mPosition; }
        u32 getSize() override { return mSize; }
        // Bytes delivered: at most `size`, fewer when the entry's stream ends
        // early; 0 at the end of the entry or when its data is bad.
        u32 read(void* buffer, u32 size) override;
        u32 readAsync(void* buffer, u32 size) override { return read(buffer, size); }

        bool hasFailed() const { return mFailed; }
        // After the resource's load: inflates what the load left unread and
        // checks that the entry's stream ends exactly at its size. False (and
        // failed) for a stream that is short, bad or longer than its entry.
        bool finish();

    private:
        // The next chunk of the entry's compressed bytes after those taken
        // so far (`length` bytes in the ring), once it is there; null when
        // the entry's bytes or the file end, or the streaming gave up.
        const u8* nextChunk(u32* length);
        // The whole entry inflated in one call into `buffer` (mSize bytes).
        u32 readWhole(void* buffer);

        sResource* mpManager = nullptr;
        u32 mEntry = 0;
        u32 mPosition = 0;
        u32 mSize = 0;
        u32 mConsumed = 0; // compressed bytes zlib has taken
        bool mFailed = false;
        bool mEnded = false; // zlib reported the end of the stream
        bool mStreamOpen = false;
        z_stream mZ{};
    };

    // Reads and writes properties of the custom type "resource": a reference
    // to a resource, written as its class name ("rtype", "null" for none)
    // and its path ("path"), and read back by requesting that resource.
    class ResourceHandler : public ZtPropertyHandler {
    public:
        explicit ResourceHandler(sResource* owner) : mpOwner(owner) {}
        ~ResourceHandler() override = default;
        const char* getName() override { return "resource"; }
        u32 getValue(const ZtProperty* property, Pair* pairs) override;
        void setValue(ZtProperty* property, const Pair* pairs, u32 count) override;

    private:
        sResource* mpOwner;
    };

    // Settings of a remote source, for documents and tools; nothing in the
    // manager reads them.
    class RemoteInfo : public ZtObject {
        ZT_OBJECT(RemoteInfo)

    public:
        static constexpr u32 NAME_SIZE = 64;

        RemoteInfo();
        void registerProperties(ZtPropertyList* list) override;

        const char* getPCName() const { return mPCName; }
        const char* getFolderName() const { return mFolderName; }
        // Store at most 63 characters and record the length.
        void setPCName(const char* name);
        void setFolderName(const char* name);

        bool mEnable = false;
        char mFileName[NAME_SIZE] = {};
        char mPCName[NAME_SIZE] = {};
        char mFolderName[NAME_SIZE] = {};
        u32 mFileNameLength = 0;
        u32 mPCNameLength = 0;
        u32 mFolderNameLength = 0;
    };

    explicit sResource(u32 streamBufferSize = DEFAULT_STREAM_BUFFER_SIZE);
    ~sResource() override;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;

    // A live resource of that key with one more reference, or null.
    virtual cResource* find(u32 pathHash, u32 classId);
    // The resource of that key read from `stream` (entered in the table
    // while it loads); null when the key's resource cannot be read.
    virtual cResource* createFromStream(ZtStream* stream, ZtDTI* type, const char* path, u32 quality);
    // The main request: shared, loaded now or in the background (flags above).
    virtual cResource* getResource(ZtDTI* type, const char* path, u32 flags);
    // The request for a file on disk: its folder (resource or native; a file
    // outside both is first copied to "temp" below the resource folder) and
    // its extension choose a class derived from `base` (cResource when
    // null). Null when no class fits or the file cannot be copied.
    virtual cResource* getResourceFromFile(const char* fullPath, ZtDTI* base, u32 flags);
    // Drops one reference; deletes at zero.
    virtual void release(cResource* resource);

    void addRef(cResource* resource);
    // The resource of that key, entered in the table without loading.
    cResource* createUnloaded(ZtDTI* type, const char* path, u32 size, u32 quality);
    // Full file path of a request (`out`: FILE_PATH_SIZE bytes); untouched
    // when the class has no type entry.
    void getFilePath(char* out, ZtDTI* type, const char* path);
    // Whether a request could be served without the missing-file fatal: the
    // resource is resident, or its file is there.
    bool isAvailable(ZtDTI* type, const char* path);
    // Full file path of a resource (`out`: FILE_PATH_SIZE bytes).
    void getResourceFilePath(char* out, cResource* resource);
    TypeInfo* getTypeInfo(const ZtDTI* type);
    // The native form of a source-form resource.
    cResource* getNativeResource(cResource* resource, u32 flags);
    void setRootDirectory(const char* directory);

    // ---- Background loading and archive streaming ----

    // Creates the resource, enters it in the table and queues it for the
    // loader thread (two references: the caller's and the queue's); its
    // state stays 0 until the loader has read it. When the queue's 1,024
    // places are taken, or no loader thread runs, the caller reads it itself.
    cResource* loadBackground(ZtDTI* type, const char* path, u32 hash, u32 classId, u32 flags);
    // True while the loader thread holds a resource or requests wait.
    bool isLoading();

    // Parallel archive loading, called by an archive's load in this order and
    // on one thread: resetArchiveQueue with the source stream positioned at
    // the first entry's data, queueArchiveEntry for each contained resource
    // (offsets relative to the first entry's data, in file order), then
    // streamArchive, which reads the file and returns when every entry is
    // done. One archive streams at a time: resetArchiveQueue waits for a
    // streaming run on another thread to end, and every resetArchiveQueue
    // must be followed by streamArchive.
    void resetArchiveQueue(ZtStream* source);
    // The entry's resource (created unloaded, or found in the table), queued.
    // Null for an entry that cannot be queued: beyond 4,096 entries, or data
    // that does not follow the previous entry's in the file; the streaming
    // then fails.
    cResource* queueArchiveEntry(const char* path, ZtDTI* type, u32 offset, u32 compressedSize, u32 size,
                                 u32 quality);
    // True when every queued resource loaded and finished; false when one
    // failed, the data was bad or short, the archive was discarded or the
    // manager stopped.
    bool streamArchive(cResource* archive);
    // Stops the decompression threads and the loader thread (after it has
    // drained its queue: the requests it still holds end failed). Later
    // background requests are read by their requester.
    void stopThreads();

    // ---- Archive build walk ----

    // Requests every archive that has a description file ("*.arc.xml")
    // below the resource folder; mBuildComplete is false while it runs.
    void buildArchives();
    // Lists one folder of the walk (relative to the resource folder):
    // sub-folders go onto `folders`, description files, without the text
    // from their first '.', onto `files`, each while there is room.
    void scanArchiveFolder(const char* folder, char (*folders)[FILE_PATH_SIZE], u32& folderNum,
                           char (*files)[FILE_PATH_SIZE], u32& fileNum);

    // ---- Paths and keys ----

    // Drops one leading backslash and turns every run of backslashes into
    // one. False (out empty) when the result would not fit in `size` bytes.
    static bool normalizePath(char* out, u32 size, const char* path);
    // CRC-32 register over the text, started at 0xFFFFFFFF, not inverted.
    static u32 hashPath(const char* normalized);
    static u64 makeKey(u32 classId, u32 pathHash) { return (u64(classId) << 32) | pathHash; }
    // Quality chosen by the request flags: 0x8000 gives 4, 0x4000 3, 0x2000
    // 1, 0x1000 0, none of them 2.
    static u32 qualityFromFlags(u32 flags);

    // ---- Access ----

    static sResource* get() { return sInstance; }
    u32 getTypeInfoNum() const { return mTypeInfoNum; }
    TypeInfo* getTypeInfoAt(u32 index) { return index < mTypeInfoNum ? &mTypeInfo[index] : nullptr; }
    u32 getDecompressThreadNum() const { return mDecompressThreadNum; }
    u32 getStreamBufferSize() const { return mRingSize; }
    void setPathHook(PathHook hook, uintptr_t user);
    bool isStopped() const { return mStop.load(std::memory_order_acquire); }
    // Number of resources in the table (walks all slots; for tools and tests).
    u32 getResourceCount();

    ZtString mRootDirectory;
    ZtString mResourcePath;
    ZtString mNativePath;
    ZtString mResourceFolder;
    ZtString mNativeFolder;

    bool mOptimizeEnable = true;
    bool mBuildComplete = false;
    bool mForceHDDCache = false;
    bool mForceBackGround = false;
    bool mAutoUpdate = true;
    bool mRemoteConvert = true;

private:
    friend class DecompressStream;

    // The class's instance, or null (abstract, not a resource, no memory).
    static cResource* newResource(ZtDTI* type);
    // Builds the type table from the class tree below cResource.
    void buildTypeTable();
    void addTypeEntries(ZtDTI* record);
    // The folder, path and extension joined ("%s\%s.%s") and the hook run.
    void makeFilePath(char* out, bool native, const char* path, const char* extension);

    // Resource table; callers hold the system lock.
    cResource* lookup(u64 key, u32 firstProbe);
    bool insert(cResource* resource);
    void remove(cResource* resource);
    // A live resource of the key with one more reference; a failed or
    // removed one found is taken out of the table.
    cResource* liveLookup(u64 key);

    cResource* loadNow(ZtDTI* type, const char* path, u32 hash, u32 classId, u32 flags);
    // Reads a resource from its file (file mode MODE_READ or
    // MODE_READ_SECTOR) and sets its state to loaded or failed.
    void readResource(cResource* resource, u32 fileMode);
    u32 nextSerial();

    // Threads.
    void startThreads();
    void loaderThread();
    void decompressThread(u32 index);
    // Decompresses one archive entry (decompression thread).
    void processEntry(u32 index, u32 thread);
    void sleepOneMillisecond();

    static sResource* sInstance;

    // Type table.
    TypeInfo mTypeInfo[TYPE_TABLE_SIZE];
    u32 mTypeInfoNum = 0;

    // Resource table.
    cResource* mTable[BUCKET_COUNT][BUCKET_SLOTS] = {};

    ResourceHandler mResourceHandler{this};

    PathHook mPathHook = nullptr;
    uintptr_t mPathHookUser = 0;

    // Background loading.
    plat::Thread* mpLoaderThread = nullptr;
    cResource* mQueue[BACKGROUND_QUEUE_SIZE] = {};
    u32 mQueueCount = 0;
    bool mBusy = false;
    std::atomic<bool> mStop{false};

    // Archive streaming.
    u32 mDecompressThreadNum = 0;
    plat::Thread* mpDecompressThread[MAX_DECOMPRESS_THREADS] = {};
    plat::Event* mpStartEvent[MAX_DECOMPRESS_THREADS] = {};
    plat::Event* mpDoneEvent[MAX_DECOMPRESS_THREADS] = {};
    ZtStream* mpSource = nullptr;
    plat::RecursiveLock mArchiveLock;
    // Held from resetArchiveQueue to the end of streamArchive: one archive
    // streams at a time.
    plat::RecursiveLock mStreamLock;
    cResource* mpArchive = nullptr;
    u8* mpRing = nullptr;
    u32 mRingSize = 0;
    u32 mConsumedEnd = 0;
    u32 mReadPosition = 0;
    // Bytes of archive data after the first entry's offset.
    u32 mDataEnd = 0;
    u32 mEntryCount = 0;
    u32 mNextEntry = 0;
    u32 mFirstUnfinished = 0;
    bool mCancel = false;
    // Streaming has ended early: waiting readers give up.
    bool mAbort = false;
    // The queue could not take an entry, or entries were out of order.
    bool mQueueInvalid = false;
    ArchiveEntry mArchiveQueue[ARCHIVE_QUEUE_SIZE] = {};

    volatile u32 mSerial = 1;
};
