#pragma once
// Vibration list resource.
//
// A "vib" file holds the vibration patterns of the game: a list of numbered
// entries, each naming a pad record and a camera record inside one data
// block, authored at a base frame rate. The resource only reads and holds the
// block; the vibration system (sVibration) interprets it.
//
// File layout (little-endian):
//   u32 magic "VIB\0" (0x00424956)
//   u32 version 0x20110824
//   u32 size D of the data block
//   u16 base frame rate
//   u16 number of list entries
//   D bytes: the data block (the 16-byte entry list, then the records)

#include "runtime/cResource.h"

class rVibration : public cResource {
    ZT_OBJECT(rVibration)

public:
    static constexpr u32 MAGIC = 0x00424956;
    static constexpr u32 VERSION = 0x20110824;
    static constexpr u32 HEADER_SIZE = 16;
    static constexpr u32 DEFAULT_ATTR = 22;

    rVibration();
    // Frees the block.
    ~rVibration() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "vib"; }
    // Reads the header and the data block. False on a short read, a wrong
    // magic or version, an empty block, a block larger than what the stream
    // has left (checked before anything is allocated) or a block that cannot
    // be allocated; the block held before stays then.
    bool load(ZtStream* stream) override;
    // Frees the block; size, frame rate and count 0.
    void clear() override;

    const u8* getData() const { return mpData; }
    u32 getDataSize() const { return mDataSize; }
    f32 getBaseFps() const { return mBaseFps; }
    u32 getListNum() const { return mListNum; }
    // "mResourceSize": the memory the resource occupies (block and object).
    u32 getResourceSize() const;

    // ---- Fields ----

    u8* mpData = nullptr;
    u32 mDataSize = 0;
    f32 mBaseFps = 0.f;
    u32 mListNum = 0;
};
