#include "framework/ZtStreamWriter.h"

#include "framework/ZtStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Values are stored as the machine holds them: that is the little-endian file order.
static_assert(std::endian::native == std::endian::little, "the writer stores values in machine order");

namespace {

constexpr u16 swap16(u16 v) { return static_cast<u16>((v >> 8) | (v << 8)); }
constexpr u32 swap32(u32 v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
constexpr u64 swap64(u64 v) { return (u64(swap32(static_cast<u32>(v))) << 32) | swap32(static_cast<u32>(v >> 32)); }

// Widths above this are all the same to the repacking (a field cannot be
// wider than the word); capping keeps long digit runs from overflowing.
constexpr u32 MAX_FIELD_WIDTH = 64;

// Repacks the bit-fields of `value` described by the group body at `cursor`
// (just after its "{"): the fields are taken from bit 0 upwards, the first
// width first, and placed from bit 31 downwards, the first field highest.
// Any non-digit ends the field whose digits precede it; empty widths add
// nothing. Bits of a field that would land below bit 0 (widths adding up to
// more than 32) are dropped, and fields starting at bit 32 or above are
// empty. Stops after the closing "}", or at the end of the format when the
// group is not closed. Returns the repacked value and advances `cursor`.
u32 repackBitFields(u32 value, const char*& cursor) {
    u64 out = 0;
    u64 shift = 0; // where the next field starts in `value`
    u32 width = 0;
    bool digits = false;
    for (;;) {
        const char c = *cursor;
        if (c >= '0' && c <= '9') {
            width = std::min<u32>(width * 10 + u32(c - '0'), MAX_FIELD_WIDTH);
            digits = true;
            ++cursor;
            continue;
        }
        if (digits && width != 0) {
            const u64 mask = width >= 64 ? ~0ull : (1ull << width) - 1;
            const u64 field = (shift < 32 ? u64(value) >> shift : 0) & mask;
            const s64 at = 32 - s64(shift) - s64(width);
            if (at >= 0) out |= field << at;
            else if (-at < 64) out |= field >> -at;
            shift += width;
        }
        width = 0;
        digits = false;
        if (c == '\0') break;
        ++cursor;
        if (c == '}') break;
    }
    return static_cast<u32>(out);
}

// Steps over a group body (just after its "{") without looking at it.
void skipBitFields(const char*& cursor) {
    while (*cursor != '\0') {
        if (*cursor++ == '}') break;
    }
}

u32 load32(const u8* at) {
    u32 value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

} // namespace

ZtStreamWriter::ZtStreamWriter(ZtStream* stream, u32 bufferSize, u32 labelCapacity) : mpStream(stream) {
    ZtAllocator* temp = ZtStream::getTempAllocator();
    if (bufferSize != 0) {
        mpBuffer = static_cast<u8*>(temp->alloc(bufferSize, BUFFER_ALIGNMENT));
        if (mpBuffer != nullptr) {
            mCapacity = bufferSize;
            mBufferSize = bufferSize;
        }
    }
    if (labelCapacity != 0 && u64(labelCapacity) * sizeof(Label) <= 0xFFFFFFFFull) {
        mpLabels = static_cast<Label*>(temp->alloc(static_cast<u32>(labelCapacity * sizeof(Label)), 16));
        if (mpLabels != nullptr) mLabelCapacity = labelCapacity;
    }
}

ZtStreamWriter::~ZtStreamWriter() {
    flush();
    ZtAllocator* temp = ZtStream::getTempAllocator();
    if (mpBuffer != nullptr) ZtAllocator::freeTo(temp, mpBuffer);
    if (mpLabels != nullptr) ZtAllocator::freeTo(temp, mpLabels);
    mpBuffer = nullptr;
    mpLabels = nullptr;
}

void ZtStreamWriter::writeDirect(const void* data, u32 size) {
    if (mpStream != nullptr && size != 0) mpStream->write(data, size);
}

void ZtStreamWriter::put(const void* bytes, u32 size) {
    if (u64(mUsed) + size >= mCapacity) flush();
    if (size > mCapacity) {
        // Larger than the whole buffer (or no buffer): straight to the stream.
        writeDirect(bytes, size);
        return;
    }
    std::memcpy(mpBuffer + mUsed, bytes, size);
    mUsed += size;
}

void ZtStreamWriter::writeU16(u16 value) { put(&value, sizeof(value)); }
void ZtStreamWriter::writeU32(u32 value) { put(&value, sizeof(value)); }
void ZtStreamWriter::writeU64(u64 value) { put(&value, sizeof(value)); }
void ZtStreamWriter::writeF32(f32 value) { put(&value, sizeof(value)); }
void ZtStreamWriter::writeF64(f64 value) { put(&value, sizeof(value)); }

void ZtStreamWriter::write(const void* data, u32 size) {
    if (u64(mUsed) + size >= mCapacity) flush();
    if (size < mCapacity) {
        if (size != 0) std::memcpy(mpBuffer + mUsed, data, size);
        mUsed += size;
    } else {
        writeDirect(data, size);
    }
}

u32 ZtStreamWriter::writeFormat(const void* data, const char* format, u32 count) {
    return writeFormatRecords(data, format, count, false);
}

u32 ZtStreamWriter::writeFormatRecords(const void* data, const char* format, u32 count, bool repackGroups) {
    if (data == nullptr || format == nullptr) return 0;
    const u8* record = static_cast<const u8*>(data);
    u32 total = 0;
    for (u32 n = 0; n < count; ++n) {
        const u8* const start = record;
        for (const char* cursor = format; *cursor != '\0';) {
            const char code = *cursor++;
            switch (code) {
            case 'B':
            case 'b':
                writeU8(*record);
                record += 1;
                break;
            case 'W':
            case 'w': {
                u16 value;
                std::memcpy(&value, record, sizeof(value));
                writeU16(value);
                record += 2;
                break;
            }
            case 'D':
            case 'd':
                writeU32(load32(record));
                record += 4;
                break;
            case 'Q':
            case 'q': {
                u64 value;
                std::memcpy(&value, record, sizeof(value));
                writeU64(value);
                record += 8;
                break;
            }
            case 'L':
            case 'l':
                // Label ids in records are 32-bit words.
                writeLabel(load32(record));
                record += 4;
                break;
            case '{': {
                u32 value = load32(record);
                // Both kinds step over the whole group, so that one format
                // consumes the same record bytes whatever the byte order.
                if (repackGroups) value = repackBitFields(value, cursor);
                else skipBitFields(cursor);
                writeU32(value);
                record += 4;
                break;
            }
            default:
                // Separators, digits and unknown codes consume nothing.
                break;
            }
        }
        const u32 size = static_cast<u32>(record - start);
        // A format without fields writes nothing for any record.
        if (size == 0) break;
        total += size;
    }
    return total;
}

void ZtStreamWriter::flush() {
    if (mUsed != 0) writeDirect(mpBuffer, mUsed);
    mUsed = 0;
}

u32 ZtStreamWriter::getPosition() { return (mpStream != nullptr ? mpStream->getPosition() : 0) + mUsed; }

u32 ZtStreamWriter::seek(s32 offset, u32 origin) {
    flush();
    return mpStream != nullptr ? mpStream->seek(offset, origin) : 0;
}

u32 ZtStreamWriter::getSize() { return mpStream != nullptr ? mpStream->getSize() : 0; }

void ZtStreamWriter::patchU32(u32 bufferOffset, u32 value) {
    if (u64(bufferOffset) + sizeof(value) > mUsed) return;
    std::memcpy(mpBuffer + bufferOffset, &value, sizeof(value));
}

void ZtStreamWriter::writeString(const char* text) {
    if (text == nullptr) text = "";
    write(text, static_cast<u32>(std::strlen(text) + 1));
}

void ZtStreamWriter::writeVector3(const ZtVector3& v) {
    writeF32(v.x);
    writeF32(v.y);
    writeF32(v.z);
}

void ZtStreamWriter::writeVector4(const ZtVector4& v) {
    writeF32(v.x);
    writeF32(v.y);
    writeF32(v.z);
    writeF32(v.w);
}

void ZtStreamWriter::align(u32 n) {
    if (n == 0) return;
    const u32 over = getPosition() & (n - 1);
    if (over == 0) return;
    for (u32 i = over; i < n; ++i) writeU8(0);
}

u32 ZtStreamWriter::pushBlock() {
    const u32 base = getPosition();
    if (mBlockDepth + 1 >= BLOCK_DEPTH) {
        // No room for another level: its labels stay in the deepest block.
        ++mBlockOverflow;
        return base;
    }
    Block& block = mBlocks[++mBlockDepth];
    block.firstLabel = mpCurrentBlock->labelEnd;
    block.labelEnd = mpCurrentBlock->labelEnd;
    block.base = base;
    mpCurrentBlock = &block;
    return base;
}

void ZtStreamWriter::popBlock() {
    if (mBlockOverflow != 0) {
        --mBlockOverflow;
        return;
    }
    if (mBlockDepth == 0) return;
    mpCurrentBlock = &mBlocks[--mBlockDepth];
}

void ZtStreamWriter::writeLabel(uintptr_t id) {
    Block& block = *mpCurrentBlock;
    for (u32 i = block.firstLabel; i < block.labelEnd; ++i) {
        if (mpLabels[i].id == id && (mpLabels[i].value & LABEL_PENDING) == 0) {
            writeU32(mpLabels[i].value);
            return;
        }
    }
    // Beyond the table's capacity the reference is not recorded and keeps 0.
    if (block.labelEnd < mLabelCapacity) mpLabels[block.labelEnd++] = {id, getPosition() | LABEL_PENDING};
    writeU32(0);
}

bool ZtStreamWriter::defineLabel(uintptr_t id) {
    if (id == 0) return false;
    Block& block = *mpCurrentBlock;
    const u32 position = getPosition();
    const u32 value = position - block.base;
    bool resolved = false;
    for (u32 i = block.firstLabel; i < block.labelEnd; ++i) {
        Label& label = mpLabels[i];
        if (label.id != id || (label.value & LABEL_PENDING) == 0) continue;
        const u32 at = label.value & ~LABEL_PENDING;
        const u32 bufferStart = getPosition() - mUsed;
        if (at >= bufferStart && u64(at) + 4 <= u64(bufferStart) + mUsed) {
            patchU32(at - bufferStart, value);
        } else {
            // Already written out: patch the stream and come back.
            seek(static_cast<s32>(at), ZtStream::ORIGIN_START);
            writeU32(value);
            seek(static_cast<s32>(position), ZtStream::ORIGIN_START);
        }
        label.value = value;
        resolved = true;
    }
    if (resolved) return true;
    for (u32 i = block.firstLabel; i < block.labelEnd; ++i)
        if (mpLabels[i].id == id) return false;
    if (block.labelEnd >= mLabelCapacity) return false;
    // Stored relative to the block's base, like resolved labels (the same
    // as the absolute position in the outermost block).
    mpLabels[block.labelEnd++] = {id, value};
    return true;
}

// ---------------------------------------------------------------------------
// ZtStreamWriterSwap

void ZtStreamWriterSwap::writeU16(u16 value) {
    const u16 swapped = swap16(value);
    put(&swapped, sizeof(swapped));
}

void ZtStreamWriterSwap::writeU32(u32 value) {
    const u32 swapped = swap32(value);
    put(&swapped, sizeof(swapped));
}

void ZtStreamWriterSwap::writeU64(u64 value) {
    const u64 swapped = swap64(value);
    put(&swapped, sizeof(swapped));
}

void ZtStreamWriterSwap::writeF32(f32 value) { writeU32(std::bit_cast<u32>(value)); }
void ZtStreamWriterSwap::writeF64(f64 value) { writeU64(std::bit_cast<u64>(value)); }
u32 ZtStreamWriterSwap::writeFormat(const void* data, const char* format, u32 count) {
    return writeFormatRecords(data, format, count, true);
}

void ZtStreamWriterSwap::patchU32(u32 bufferOffset, u32 value) { ZtStreamWriter::patchU32(bufferOffset, swap32(value)); }
