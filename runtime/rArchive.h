#pragma once
// Archive resource.
//
// An archive ("arc", below the native folder) holds many resource files,
// each one zlib stream, together with the path and class of each. Loading
// it enters every contained resource into the resource manager's table, so
// that later requests find them loaded; the archive holds one reference on
// each and releases them when it is cleared or destroyed.
//
// File layout (little-endian):
//   header   u32 magic ("ARC" and a zero byte: content archive; "ARCS":
//            reference archive), u16 version (7), u16 entry count N
//   content  N entries of 80 bytes: char[64] path (zero-terminated, without
//            extension), u32 class id, u32 compressed size, u32 size word
//            (bits 0-28 uncompressed size, bits 29-31 quality step), u32
//            offset of the zlib stream from the start of the file; then the
//            streams, in entry order
//   reference N entries of 8 bytes: u32 path hash, u32 class id
//
// Contents load in parallel on the manager's decompression threads when the
// archive is read from a stream that reads ahead (isAsync), else one after
// the other on the loading thread through rArchive::DecompressStream.
//
// A resource that reads its entry whole, in one read from its start, gets it
// inflated in one call (inflateWhole, libdeflate) straight into its buffer;
// partial reads stream through zlib. Both make the same checks: the stream
// is sound to its checksum, ends inside the entry's compressed bytes and
// gives exactly the entry's size.
//
// Everything read from the file is checked before use: the table must lie
// in the file, every stream inside the file after the table, every path
// terminated and inside its folder, and every stream must inflate to
// exactly the size its entry gives. Anything else fails the load.

#include "framework/ZtStream.h"
#include "runtime/cResource.h"

#include <zlib.h>

class rArchive : public cResource {
    ZT_OBJECT(rArchive)

public:
    static constexpr u32 MAGIC = 0x00435241;           // "ARC\0"
    static constexpr u32 MAGIC_REFERENCE = 0x53435241; // "ARCS"
    static constexpr u32 VERSION = 7;
    static constexpr u32 HEADER_SIZE = 8;
    static constexpr u32 ENTRY_SIZE = 80;
    static constexpr u32 REFERENCE_ENTRY_SIZE = 8;
    static constexpr u32 ENTRY_PATH_SIZE = 64;
    static constexpr u32 SIZE_MASK = 0x1FFFFFFF;
    static constexpr u32 QUALITY_SHIFT = 29;
    // Sequential reading: blocks at multiples of this size.
    static constexpr u32 BLOCK_SIZE = 0x20000;

    // Inflates one entry after the other out of the archive file, reading
    // the file in whole blocks with one block read ahead. An entry's input
    // is limited to its own compressed bytes.
    class DecompressStream : public ZtStream {
        ZT_OBJECT(DecompressStream)

    public:
        DecompressStream() = default;
        DecompressStream(ZtStream* source, rArchive* archive);
        ~DecompressStream() override;
        DecompressStream(const DecompressStream&) = delete;
        DecompressStream& operator=(const DecompressStream&) = delete;

        // Points the stream at an entry: a new inflate state, position 0.
        // False when no inflate state can be had or no buffers exist.
        bool setEntry(u32 offset, u32 compressedSize, u32 size);
        // Inflates what the reader left of the entry and reports whether the
        // entry's stream ends exactly at its size, inside its compressed
        // bytes, without error.
        bool verifyEntry();
        // Ends the entry's inflate state.
        void endEntry();
        // Whether a reader asked the entry for bytes.
        bool wasRead() const { return mRead; }

        bool isReadable() override { return mpSource != nullptr && !mFailed; }
        u32 getPosition() override { return mPosition; }
        u32 getSize() override { return mSize; }
        // Bytes delivered; 0 at the end of the entry or on bad data.
        u32 read(void* buffer, u32 size) override;
        u32 readAsync(void* buffer, u32 size) override { return read(buffer, size); }
        // Ends the inflate state, then flushes the source.
        void close() override;

        bool hasFailed() const { return mFailed; }

    private:
        // The whole entry inflated in one call into `buffer` (mSize bytes).
        u32 readWhole(void* buffer);
        // The entry's compressed bytes in one piece: in the block buffer
        // when the entry lies inside it, else gathered from the blocks into
        // mpGather. Null when the file ends first.
        const u8* gatherEntry();
        // Input for the entry's first read.
        bool startEntry();
        // The read-ahead buffer becomes the current one and the block after
        // it starts reading into the other.
        void advance();
        // Sets the inflate input from `buffer` at `at`, at most what the
        // entry has left.
        void takeInput(u32 buffer, u32 at);
        // Waits for the read-ahead under way, if any.
        void waitPending();
        // Bytes inflated into `out` (at most `size`); sets the end and
        // failure flags.
        u32 inflateInto(u8* out, u32 size);

        ZtStream* mpSource = nullptr;
        rArchive* mpArchive = nullptr;
        u32 mPosition = 0;
        u32 mSize = 0;
        u32 mCompressedSize = 0;
        u32 mOffset = 0;
        u32 mInputLeft = 0; // compressed bytes of the entry not yet handed to zlib
        u32 mInputBlock = 0; // file offset of the block the entry's input continues in
        u8* mpBuffer[2] = {};
        u32 mHeld[2] = {};
        u32 mBlock[2] = {}; // file offset of the block each buffer holds
        u32 mAhead = 0;     // index of the read-ahead buffer
        u32 mSourceSize = 0;
        bool mPending = false; // a read-ahead is under way
        bool mStreamOpen = false;
        bool mStarted = false;
        bool mRead = false;
        bool mEnded = false;
        bool mFailed = false;
        z_stream mZ{};
        u8* mpGather = nullptr; // an entry's compressed bytes when they span blocks
        u32 mGatherSize = 0;
    };

    // Deflates what is written to it (level 6) into a target stream.
    class CompressStream : public ZtStream {
        ZT_OBJECT(CompressStream)

    public:
        static constexpr u32 OUTPUT_SIZE = 4096;

        CompressStream() = default;
        explicit CompressStream(ZtStream* target);
        ~CompressStream() override;
        CompressStream(const CompressStream&) = delete;
        CompressStream& operator=(const CompressStream&) = delete;

        bool isWritable() override { return mStreamOpen && !mFailed; }
        // Bytes written into the stream (uncompressed).
        u32 getPosition() override { return mCount; }
        // `size`, or 0 on a zlib or target error.
        u32 write(const void* data, u32 size) override;
        // Finishes the zlib stream, writes the rest and flushes the target.
        void close() override;

        bool hasFailed() const { return mFailed; }

    private:
        bool drain(bool partial);

        ZtStream* mpTarget = nullptr;
        u32 mCount = 0;
        bool mStreamOpen = false;
        bool mFailed = false;
        z_stream mZ{};
        u8 mOutput[OUTPUT_SIZE];
    };

    // One resource file to be written into a content archive.
    struct WriteEntry {
        const char* path; // without extension, at most 63 characters
        u32 classId;
        u32 quality;      // 0-7, the entry's quality step
        const void* data;
        u32 size;
    };

    rArchive();
    ~rArchive() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "arc"; }
    bool load(ZtStream* stream) override { return loadArchive(stream); }
    // Releases every contained resource.
    void clear() override;

    bool loadArchive(ZtStream* stream);

    // Writes a content archive of `count` entries to a seekable target from
    // its current position, each entry's data through a CompressStream.
    // False when an entry cannot be stored (path too long, size beyond 29
    // bits) or the target fails.
    static bool writeArchive(ZtStream* target, const WriteEntry* entries, u32 count);
    // Writes a reference archive of `count` keys (high 32 bits class id, low
    // 32 bits path hash).
    static bool writeReferenceArchive(ZtStream* target, const u64* keys, u32 count);

    // Quality of a contained resource: clamp(archive - 2 + step, 0, 4).
    static u32 entryQuality(u32 archiveQuality, u32 step);

    // Inflates one entry's zlib stream (`in`, `inSize` bytes) in one call
    // into exactly `outSize` bytes at `out`. True only when the stream is
    // sound to its checksum, ends inside `inSize` bytes and gives exactly
    // `outSize` bytes: the checks the streaming reader makes.
    static bool inflateWhole(const void* in, u32 inSize, void* out, u32 outSize);
    // Whether entries read whole are inflated in one call (the default);
    // off, every read streams through zlib. Both paths give the same bytes
    // and the same failures; the switch lets tests and measurements compare
    // them.
    static void setWholeInflate(bool enabled);
    static bool isWholeInflate();
    // Entries inflated in one call since the program started.
    static u32 getWholeInflateCount();

    u32 getResourceNum() const { return ResourceNum; }
    cResource* getResourceAt(u32 index) const { return index < ResourceNum ? Resources[index] : nullptr; }
    // Sum of the contents' sizes: 8 + 8 x contents for a contained archive,
    // else the resource's size.
    u32 getTotalSize();

    // ---- Fields, in order ----

    cResource** Resources = nullptr;
    u32 ResourceNum = 0;
    u32 TotalSize = 0;
    u32 mLoadedSize = 0;
    f32 mElapsedTime = 0.0f;

private:
    bool loadReference(ZtStream* stream, u32 count);
    bool loadContent(ZtStream* stream, u32 count);
    bool loadParallel(ZtStream* stream, const u8* table, u32 count);
    bool loadSequential(ZtStream* stream, const u8* table, u32 count);
    ZtObject* getResourceObject(u32 index) { return getResourceAt(index); }
};
