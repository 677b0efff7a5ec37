#pragma once
// Effect description resource ("mfx").
//
// The file holds the table of named shader objects (constant blocks,
// functions, render states, techniques, structure types, input layouts) from
// which the shader system builds its object table. It is loaded as one image
// and kept as it is: the 32-bit offsets stored in it stay in the bytes and
// are resolved through the accessors below. Load checks every offset, string
// and count against the image first, so the accessors never leave it.
//
// Header (little-endian): "MFX\0", u16 version 0x35, u16 0x16, u32 unused,
// u32 object count N (object 0, the null object, included), u32 file offset
// of the string pool, then N u32 file offsets of the objects (entry 0 is not
// read; entries 1 .. N-1 must not be 0).

#include "runtime/cResource.h"

#include <vector>

class rShader2 : public cResource {
    ZT_OBJECT(rShader2)

public:
    static constexpr u32 MAGIC = 0x0058464D;
    static constexpr u16 VERSION = 0x35;
    static constexpr u16 VERSION2 = 0x16;
    static constexpr u32 HEADER_SIZE = 20;
    static constexpr u32 MEMBER_SIZE = 28;
    static constexpr u32 VARIANT_SIZE = 40;
    // Nesting of member records (annotations of annotations, structure
    // members inside values) beyond this refuses the file.
    static constexpr u32 MAX_MEMBER_DEPTH = 32;

    enum Kind : u32 {
        KIND_CBUFFER = 0,
        KIND_DECLARATION = 1,
        KIND_FUNCTION = 2,
        KIND_SAMPLER = 3,
        KIND_BLEND = 4,
        KIND_DEPTH_STENCIL = 5,
        KIND_RASTERIZER = 6,
        KIND_TECHNIQUE = 7,
        KIND_STRUCT = 8,
        KIND_INPUT_LAYOUT = 9,
        KIND_SAMPLER2 = 10,
    };

    rShader2();
    ~rShader2() override;

    const char* getExtension() override { return "mfx"; }
    // Reads the whole stream as the image and checks it. False, with nothing
    // kept, on a short read, a wrong magic or version, or any offset, string
    // or count that does not fit the image (see the .cpp for the rules).
    bool load(ZtStream* stream) override;
    // Frees the image; no objects.
    void unload();
    void clear() override { unload(); }

    u32 getObjectNum() const { return mObjectNum; }
    // Object i's bytes inside the image; null for object 0 and out of range.
    const u8* getObject(u32 index) const;
    u32 getKind(u32 index) const;

    const u8* getImage() const { return mpImage; }
    u32 getImageSize() const { return mImageSize; }
    // A stored file offset as a pointer into the image; null for 0.
    const u8* at(u32 fileOffset) const { return fileOffset == 0 ? nullptr : mpImage + fileOffset; }
    // A stored string offset as a pointer into the string pool; null for 0.
    const char* string(u32 stringOffset) const;
    // The u32 stored at `fileOffset` of the image.
    u32 word(u32 fileOffset) const;
    // A word inside a value that holds a string offset: the string, or null
    // when the word at that file offset is not a string word of a value.
    const char* valueString(u32 wordFileOffset) const;
    // File offsets of the value words that hold strings, ascending.
    const std::vector<u32>& getValueStringWords() const { return mValueStrings; }

private:
    u8* mpImage = nullptr;
    u32 mImageSize = 0;
    u32 mObjectNum = 0;
    u32 mPool = 0;                  // file offset of the string pool
    std::vector<u32> mObjects;      // file offset of each object (0 for object 0)
    std::vector<u32> mValueStrings; // sorted file offsets of string words in values
};
