#pragma once
// Property parameter resource.
//
// A "prp" file holds one object of any registered class as a binary
// property document: parameter sets that tools edit and the game loads by
// path. Loading creates the object from the class id in the file header,
// reads its properties into it and keeps it as the edit object until the
// resource is cleared or destroyed.
//
// File layout (little-endian):
//   u32 magic "PRPZ" (0x5A505250)
//   u32 version 2010042700
//   u32 class id of the stored object
//   the object's binary property document, user version 0

#include "runtime/cResource.h"

class rPropParam : public cResource {
    ZT_OBJECT(rPropParam)

public:
    static constexpr u32 MAGIC = 0x5A505250;
    static constexpr u32 VERSION = 2010042700;
    static constexpr u32 HEADER_SIZE = 12;
    static constexpr u16 USER_VERSION = 0;
    static constexpr u32 DEFAULT_ATTR = 0x12;

    rPropParam();
    // Deletes the edit object.
    ~rPropParam() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "prp"; }
    // Clears the resource, then reads the header and the object. False (and
    // no edit object) on a wrong magic or version, a class id of no
    // creatable class, or a document that does not read.
    bool load(ZtStream* stream) override;
    // Writes the header and the edit object. False without an edit object
    // (nothing is written) or when the stream does not take the data; the
    // edit object is kept either way.
    bool save(ZtStream* stream) override;
    // Deletes the edit object; mPropCount 0.
    void clear() override;

    ZtObject* getEditObject() const { return mpEditObject; }

    // ---- Fields, in order ----

    u32 mMagic = 0;
    u32 mVersion = 0;
    ZtObject* mpEditObject = nullptr;
    u32 mPropCount = 0;
};
