#pragma once
// Buffered typed writing to a ZtStream, with labels for offsets known later.
//
// ZtStreamWriter collects little-endian values in a buffer from the Temp heap
// and writes it out in large pieces; blocks at least as large as the buffer
// go straight to the stream. ZtStreamWriterSwap writes every multi-byte value
// big-endian and shares everything else.
//
// Labels: writeLabel(id) writes the value of a label defined earlier in the
// current block, or a placeholder 0 that defineLabel(id) later fills with the
// label's position relative to the block's base. Blocks nest up to 64 deep
// (pushBlock / popBlock); a block's labels are forgotten when it is popped.
// Label ids are any pointer-sized value (object addresses work); id 0 is none.
//
// A plain object, made on its user's stack for one save; the destructor
// writes out what is buffered.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <cstdint>

class ZtStream;

class ZtStreamWriter {
public:
    static constexpr u32 BLOCK_DEPTH = 64;
    static constexpr u32 BUFFER_ALIGNMENT = 16;
    // Bit 31 of a label value: a reference still waiting for its label.
    static constexpr u32 LABEL_PENDING = 0x80000000u;

    struct Block {
        u32 firstLabel; // index of the block's first label
        u32 labelEnd;   // one past its last label
        u32 base;       // stream position where the block starts
    };
    struct Label {
        uintptr_t id;
        u32 value; // position, or LABEL_PENDING | position of a placeholder
    };

    ZtStreamWriter(ZtStream* stream, u32 bufferSize, u32 labelCapacity = 0);
    ZtStreamWriter(ZtStream& stream, u32 bufferSize, u32 labelCapacity = 0)
        : ZtStreamWriter(&stream, bufferSize, labelCapacity) {}
    virtual ~ZtStreamWriter();

    ZtStreamWriter(const ZtStreamWriter&) = delete;
    ZtStreamWriter& operator=(const ZtStreamWriter&) = delete;

    virtual void writeU16(u16 value);
    virtual void writeU32(u32 value);
    virtual void writeU64(u64 value);
    virtual void writeS16(s16 value) { writeU16(static_cast<u16>(value)); }
    virtual void writeS32(s32 value) { writeU32(static_cast<u32>(value)); }
    virtual void writeS64(s64 value) { writeU64(static_cast<u64>(value)); }
    virtual void writeF32(f32 value);
    virtual void writeF64(f64 value);
    // Raw bytes: buffered when smaller than the buffer, else straight to the stream.
    virtual void write(const void* data, u32 size);
    // Writes `count` records laid out back to back from `data`, each
    // described by `format`: one code per field, upper or lower case alike:
    //   B  1 byte, as is          W  2 bytes, writeU16
    //   D  4 bytes, writeU32      Q  8 bytes, writeU64
    //   L  4 bytes holding a label id, writeLabel
    //   {w1,w2,...}  4 bytes of bit-fields, written as one u32 (the
    //                widths matter only to the big-endian writer)
    // Any other character consumes no record bytes ("{16,16}ddd" is a
    // typical format). Returns the number of bytes written; 0 when `count`
    // is 0.
    virtual u32 writeFormat(const void* data, const char* format, u32 count);
    // Writes out the buffered bytes.
    virtual void flush();
    // Stream position of the next byte written.
    virtual u32 getPosition();
    // Writes out the buffer, then seeks the stream. Returns the new position.
    virtual u32 seek(s32 offset, u32 origin);
    // The stream's size (bytes still buffered not counted).
    virtual u32 getSize();
    // Overwrites the 4 bytes at `bufferOffset` of the buffer (ignored when
    // they are not all in it).
    virtual void patchU32(u32 bufferOffset, u32 value);

    // One byte; the buffer is written out first when it is full.
    void writeU8(u8 value) {
        if (mUsed + 1 < mCapacity) mpBuffer[mUsed++] = value;
        else put(&value, 1);
    }
    void writeS8(s8 value) { writeU8(static_cast<u8>(value)); }
    // The text and its terminating zero.
    void writeString(const char* text);
    // Three (four) writeF32 calls.
    void writeVector3(const ZtVector3& v);
    void writeVector4(const ZtVector4& v);
    // Writes zero bytes up to the next multiple of `n` (a power of two).
    void align(u32 n);

    // Opens a nested block whose labels are its own; returns its base (the
    // current position).
    u32 pushBlock();
    // Returns to the enclosing block, forgetting the nested block's labels.
    void popBlock();
    // Writes the label's value, or a placeholder 0 to be filled by defineLabel.
    void writeLabel(uintptr_t id);
    // Defines the label at the current position and fills every placeholder
    // waiting for it. True when placeholders were filled or a new definition
    // was recorded; false for id 0, a label already defined, or a full table.
    bool defineLabel(uintptr_t id);

    ZtStream* getStream() const { return mpStream; }
    u32 getBlockDepth() const { return mBlockDepth; }
    // Bytes buffered and not yet written out.
    u32 getBuffered() const { return mUsed; }

protected:
    // Stores `size` bytes of a value (already in file order).
    void put(const void* bytes, u32 size);
    void writeDirect(const void* data, u32 size);
    // The record walk shared by both writer kinds; `repackGroups` selects the
    // big-endian bit order of bit-field groups.
    u32 writeFormatRecords(const void* data, const char* format, u32 count, bool repackGroups);

    ZtStream* mpStream;
    u8* mpBuffer = nullptr;
    u32 mUsed = 0;
    u32 mCapacity = 0;
    u32 mBufferSize = 0;
    Block mBlocks[BLOCK_DEPTH] = {};
    Block* mpCurrentBlock = mBlocks;
    u32 mBlockDepth = 0;
    Label* mpLabels = nullptr;
    u32 mLabelCapacity = 0;
    // pushBlock calls beyond the deepest block, matched by popBlock calls.
    u32 mBlockOverflow = 0;
};

// The big-endian writer: every multi-byte value with its bytes reversed.
class ZtStreamWriterSwap : public ZtStreamWriter {
public:
    using ZtStreamWriter::ZtStreamWriter;
    ~ZtStreamWriterSwap() override = default;

    void writeU16(u16 value) override;
    void writeU32(u32 value) override;
    void writeU64(u64 value) override;
    void writeS16(s16 value) override { writeU16(static_cast<u16>(value)); }
    void writeS32(s32 value) override { writeU32(static_cast<u32>(value)); }
    void writeS64(s64 value) override { writeU64(static_cast<u64>(value)); }
    void writeF32(f32 value) override;
    void writeF64(f64 value) override;
    // As the base, but each bit-field group is repacked first: its fields,
    // taken from bit 0 upwards in width order, are placed from bit 31
    // downwards, so that fields declared in the machine's bit order come out
    // in big-endian bit order.
    u32 writeFormat(const void* data, const char* format, u32 count) override;
    void patchU32(u32 bufferOffset, u32 value) override;
};
