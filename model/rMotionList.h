#pragma once
// Motion list resource ("lmt"): a set of skeletal motions in one file.
//
// The file is kept as one image and used in place. Its offsets are 32 bits
// wide, so they cannot be turned into pointers on a 64-bit host: the image
// stays as read and every offset is resolved through the accessors below.
// The loader checks every offset, count and array the motion player reads
// against the image, so a loaded list never sends a reader outside it.
//
// Layout (little-endian, offsets from the start of the file, 0 = absent):
// - header: magic "LMT\0", u16 version 0x43, u16 motion count N, then N u32
//   offsets of motion headers (0 = no motion at that index);
// - motion header (60 bytes): track array offset, track count, frame count,
//   s32 loop frame, root translation and rotation change (8 f32), flags,
//   sequence block offset, float-curve array offset. Flag bits 16-20 hold
//   the float-curve count; bits 24-26 mark track, sequence and float-curve
//   arrays shared with an earlier motion;
// - track (36 bytes): u8 key encoding, usage, joint type, joint number,
//   f32, u32, key data offset, constant value (4 f32), offset of the
//   scale-and-bias block (32 bytes) of the quantised encodings;
// - sequence block: four records of 32 u16, s32 segment count and segment
//   array offset (segments of 8 bytes);
// - float curve (12 bytes): u8 type, key count, key array offset (keys of
//   16 bytes).

#include "runtime/cResource.h"

class ZtStream;

class rMotionList : public cResource {
    ZT_OBJECT(rMotionList)

public:
    static constexpr u32 MAGIC = 0x544D4C; // "LMT\0"
    static constexpr u16 VERSION = 0x43;
    static constexpr u32 HEADER_SIZE = 8;
    static constexpr u32 MOTION_SIZE = 60;
    static constexpr u32 TRACK_SIZE = 36;
    static constexpr u32 EXTREMES_SIZE = 32;
    static constexpr u32 SEQUENCE_SIZE = 72;
    static constexpr u32 SEQUENCE_NUM = 4;
    static constexpr u32 SEGMENT_SIZE = 8;
    static constexpr u32 CURVE_SIZE = 12;
    static constexpr u32 CURVE_KEY_SIZE = 16;
    static constexpr u32 ENCODING_NUM = 16;
    static constexpr u32 FLAG_SHARED_TRACKS = 1u << 24;
    static constexpr u32 FLAG_SHARED_SEGMENTS = 1u << 25;
    static constexpr u32 FLAG_SHARED_CURVES = 1u << 26;

    rMotionList();
    ~rMotionList() override;

    const char* getExtension() override { return "lmt"; }
    // Reads a whole file; false for an empty or short stream, a wrong magic
    // or version, or any offset or array that does not lie in the image.
    bool load(ZtStream* stream) override;
    // Frees the image.
    virtual void unload();

    // The motion header at index; null when nothing is loaded, the index is
    // not below the motion count or the entry is empty.
    const u8* getMotion(u32 index) const;
    u32 getMotionNum() const;

    // The image bytes at a stored offset; null for offset 0.
    const u8* resolve(u32 offset) const { return offset != 0 && mpData != nullptr ? mpData + offset : nullptr; }
    // Fields of a motion header.
    static u32 getTrackNum(const u8* motion);
    static u32 getFrameNum(const u8* motion);
    static s32 getLoopFrame(const u8* motion);
    static u32 getFlags(const u8* motion);
    static u32 getCurveNum(const u8* motion) { return (getFlags(motion) >> 16) & 0x1F; }
    const u8* getTrack(const u8* motion, u32 track) const;
    const u8* getSequence(const u8* motion, u32 sequence) const;
    const u8* getCurve(const u8* motion, u32 curve) const;
    // Fields of a track.
    static u8 getEncoding(const u8* track) { return track[0]; }
    const u8* getKeys(const u8* track) const;
    const u8* getExtremes(const u8* track) const;
    // Segments of a sequence record and keys of a float curve.
    const u8* getSegments(const u8* sequence) const;
    const u8* getCurveKeys(const u8* curve) const;

    // Key size of an encoding; 0 for the encodings without keys and for an
    // unknown encoding.
    static u32 getKeySize(u32 encoding);
    // Frames a key lasts until the next; 0 marks a track's last key
    // (encodings 8 and 9 hold one key per frame: always 1).
    static u32 getKeyDuration(u32 encoding, const u8* key);
    // One past the image's last byte; null when nothing is loaded.
    const u8* getImageEnd() const { return mpData != nullptr ? mpData + mDataSize : nullptr; }
    // True for the quantised encodings, whose track names a scale-and-bias block.
    static bool hasExtremes(u32 encoding);

    u32 getDataSize() const { return mDataSize; }

private:
    bool checkImage() const;
    bool checkMotion(const u8* motion) const;
    bool checkKeys(const u8* track, u32 frames) const;
    // True when [offset, offset + count * size) lies in the image.
    bool inImage(u32 offset, u64 count, u64 size) const {
        return u64(offset) + count * size <= mDataSize;
    }

    u8* mpData = nullptr;
    u32 mDataSize = 0;
    bool mbValid = false;
};
