#include "framework/ZtStreamReader.h"

#include "framework/ZtStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Values are copied as the machine stores them: that is the file order.
static_assert(std::endian::native == std::endian::little, "the reader hands out values in machine order");

ZtStreamReader::ZtStreamReader(ZtStream* stream, u32 bufferSize) : mpStream(stream) {
    if (bufferSize == 0) return;
    mpBuffer = static_cast<u8*>(ZtStream::getTempAllocator()->alloc(bufferSize, BUFFER_ALIGNMENT));
    if (mpBuffer != nullptr) mBufferSize = bufferSize;
}

ZtStreamReader::~ZtStreamReader() {
    if (mpBuffer != nullptr) ZtAllocator::freeTo(ZtStream::getTempAllocator(), mpBuffer);
    mpBuffer = nullptr;
    // Hand the bytes read ahead back to the stream.
    if (mpStream != nullptr) mpStream->seek(static_cast<s32>(mCursor - mFill), ZtStream::ORIGIN_CURRENT);
}

bool ZtStreamReader::fill() {
    const u32 unread = mFill - mCursor;
    if (unread != 0 && mCursor != 0) std::memmove(mpBuffer, mpBuffer + mCursor, unread);
    // Never more than the previous fill held (the whole buffer the first time).
    const u32 ask = mFill == 0 ? mBufferSize : mFill - unread;
    u32 got = 0;
    if (ask != 0 && mpStream != nullptr) got = std::min(mpStream->read(mpBuffer + unread, ask), ask);
    mFill = unread + got;
    mCursor = 0;
    return mFill != 0;
}

bool ZtStreamReader::take(void* out, u32 size) {
    if (mFill - mCursor < size) fill();
    if (mFill - mCursor < size) return false;
    std::memcpy(out, mpBuffer + mCursor, size);
    mCursor += size;
    return true;
}

u16 ZtStreamReader::readU16() {
    u16 value = 0;
    return take(&value, sizeof(value)) ? value : 0;
}

u32 ZtStreamReader::readU32() {
    u32 value = 0;
    return take(&value, sizeof(value)) ? value : 0;
}

u64 ZtStreamReader::readU64() {
    u64 value = 0;
    return take(&value, sizeof(value)) ? value : 0;
}

s16 ZtStreamReader::readS16() { return static_cast<s16>(readU16()); }
s32 ZtStreamReader::readS32() { return static_cast<s32>(readU32()); }
s64 ZtStreamReader::readS64() { return static_cast<s64>(readU64()); }

f32 ZtStreamReader::readF32() {
    f32 value = 0;
    return take(&value, sizeof(value)) ? value : 0.0f;
}

f64 ZtStreamReader::readF64() {
    f64 value = 0;
    return take(&value, sizeof(value)) ? value : 0.0;
}

void ZtStreamReader::readVector3(ZtVector3* out) {
    f32 value[3];
    if (!take(value, sizeof(value))) std::fill(value, value + 3, 0.0f);
    *out = ZtVector3(value[0], value[1], value[2]);
}

void ZtStreamReader::readVector4(ZtVector4* out) {
    f32 value[4];
    if (!take(value, sizeof(value))) std::fill(value, value + 4, 0.0f);
    *out = ZtVector4(value[0], value[1], value[2], value[3]);
}

u32 ZtStreamReader::read(void* buffer, u32 size) {
    u8* target = static_cast<u8*>(buffer);
    const u32 held = mFill - mCursor;
    if (size <= held) {
        if (size != 0) std::memcpy(target, mpBuffer + mCursor, size);
        mCursor += size;
        return size;
    }
    if (held != 0) std::memcpy(target, mpBuffer + mCursor, held);
    u32 direct = 0;
    if (mpStream != nullptr) direct = std::min(mpStream->read(target + held, size - held), size - held);
    // Refill: as much as the buffer held before (the whole buffer the first time).
    const u32 ask = mFill == 0 ? mBufferSize : mFill;
    mCursor = 0;
    mFill = 0;
    if (ask != 0 && mpStream != nullptr) mFill = std::min(mpStream->read(mpBuffer, ask), ask);
    return held + direct;
}

u32 ZtStreamReader::readString(char* buffer, u32 size) {
    u32 stored = 0;
    for (;;) {
        if (mCursor == mFill && !fill()) break;
        const u8 c = mpBuffer[mCursor++];
        if (c == 0) break;
        if (stored + 1 < size) buffer[stored++] = static_cast<char>(c);
    }
    if (size != 0) buffer[stored] = 0;
    return stored;
}

u32 ZtStreamReader::getPosition() const {
    return mpStream != nullptr ? mpStream->getPosition() + mCursor - mFill : 0;
}

void ZtStreamReader::skip(s32 count) {
    if (count < 1) return;
    for (u32 left = static_cast<u32>(count); left != 0;) {
        if (mCursor == mFill && !fill()) break;
        const u32 step = std::min(left, mFill - mCursor);
        mCursor += step;
        left -= step;
    }
}

u32 ZtStreamReader::seek(s32 offset, u32 origin) {
    u32 position = 0;
    if (mpStream != nullptr) {
        if (origin == ZtStream::ORIGIN_CURRENT)
            position = mpStream->seek(static_cast<s32>(getPosition() + static_cast<u32>(offset)), ZtStream::ORIGIN_START);
        else
            position = mpStream->seek(offset, origin);
    }
    mCursor = 0;
    mFill = 0;
    return position;
}

void ZtStreamReader::align(u32 n) {
    if (n == 0) return;
    const u32 over = getPosition() & (n - 1);
    if (over != 0) skip(static_cast<s32>(n - over));
}
