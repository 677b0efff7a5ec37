#pragma once
// Buffered typed reading from a ZtStream.
//
// The reader reads ahead into a buffer from the Temp heap and hands out
// little-endian values from it. A value that the stream no longer holds in
// full reads as 0 (vectors as zeros) and consumes nothing. Destroying the
// reader seeks the stream back over the bytes read ahead but not consumed,
// so the stream stands right after the last byte handed out.
//
// A plain object, made on its user's stack for one load.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

class ZtStream;

class ZtStreamReader {
public:
    static constexpr u32 BUFFER_ALIGNMENT = 128;

    ZtStreamReader(ZtStream* stream, u32 bufferSize);
    ZtStreamReader(ZtStream& stream, u32 bufferSize) : ZtStreamReader(&stream, bufferSize) {}
    virtual ~ZtStreamReader();

    ZtStreamReader(const ZtStreamReader&) = delete;
    ZtStreamReader& operator=(const ZtStreamReader&) = delete;

    virtual u16 readU16();
    virtual u32 readU32();
    virtual u64 readU64();
    virtual s16 readS16();
    virtual s32 readS32();
    virtual s64 readS64();
    virtual f32 readF32();
    virtual f64 readF64();
    // Three (four) f32 into `out`; the zero vector when the stream does not
    // hold them all. A ZtVector3's fourth float is set to 0.
    virtual void readVector3(ZtVector3* out);
    virtual void readVector4(ZtVector4* out);

    // The next byte; 0 at the end of the stream.
    u8 readU8() {
        if (mCursor == mFill && !fill()) return 0;
        return mpBuffer[mCursor++];
    }
    s8 readS8() { return static_cast<s8>(readU8()); }

    // Moves the unread bytes to the front of the buffer and reads behind
    // them; false when the buffer then holds nothing.
    bool fill();
    // Copies up to `size` bytes; returns the bytes delivered (fewer at the
    // end of the stream).
    u32 read(void* buffer, u32 size);
    // Consumes bytes up to and including the next zero byte, stores at most
    // size - 1 of them and a terminating zero, and returns the number stored.
    // At the end of the stream the text ends there.
    u32 readString(char* buffer, u32 size);
    // Position in the stream of the next byte handed out.
    u32 getPosition() const;
    // Moves forward `count` bytes (nothing when count < 1), stopping at the
    // end of the stream.
    void skip(s32 count);
    // Seeks the stream (origin 1: relative to getPosition) and empties the
    // buffer. Returns the stream's new position.
    u32 seek(s32 offset, u32 origin);
    // Skips to the next multiple of `n` (a power of two).
    void align(u32 n);

    ZtStream* getStream() const { return mpStream; }
    // Bytes read ahead and not yet handed out.
    u32 getBuffered() const { return mFill - mCursor; }

private:
    // Copies `size` bytes at the cursor to `out` and advances; false (nothing
    // consumed) when the stream does not hold them.
    bool take(void* out, u32 size);

    ZtStream* mpStream;
    u8* mpBuffer = nullptr;
    u32 mCursor = 0;
    u32 mFill = 0;
    u32 mBufferSize = 0;
};
