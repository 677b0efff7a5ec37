#pragma once
// Collision object resource ("obc"): a list of parts, each a few convex
// shapes (spheres, capsules, boxes, oriented boxes, triangles) with one word
// per shape, a part word and two vectors, and a block of 32-byte records.
// The resource loads, saves and releases them; their meaning belongs to
// its users.
//
// File layout (little-endian):
//   u32 magic (not checked), u32 version 2008112600
//   u32 record count R, u32 part count P
//   R x 32-byte records
//   P parts: u32 shape count S, u32 part word, 2 x 4 f32 vectors,
//            S x u32 shape words, S shapes (u32 kind, then its stored form)

#include "framework/ZtArray.h"
#include "framework/ZtVector.h"
#include "runtime/cResource.h"

class ZtStreamReader;
class ZtStreamWriter;

class rCollisionObj : public cResource {
    ZT_OBJECT(rCollisionObj)

public:
    static constexpr u32 VERSION = 2008112600;
    static constexpr u32 DEFAULT_ATTR = 22;
    static constexpr u32 RECORD_SIZE = 32;
    static constexpr u32 PART_HEAD_SIZE = 40;
    static constexpr u32 READ_BUFFER_SIZE = 20480;
    static constexpr u32 WRITE_BUFFER_SIZE = 4096;

    class cPartsData : public ZtObject {
        ZT_OBJECT(cPartsData)

    public:
        cPartsData();
        // clear.
        ~cPartsData() override;

        // Reads one part record. False when its counts do not fit in what
        // the stream holds or a shape kind is not 5, 6, 7, 8 or 11; what was
        // read stays in the part until clear.
        bool read(ZtStreamReader* reader);
        void write(ZtStreamWriter* writer) const;
        // Deletes the shapes and frees the word array.
        void clear();

        u32 getGeometryNum() const { return mGeometryArray.getLength(); }

        u32 mPartsWord = 0;
        ZtVector4 mPartsVector[2];
        ZtArray mGeometryArray;
        u32* mpGeometryWord = nullptr;
        void* mpBuffer[2] = {nullptr, nullptr};
    };

    // Bytes of the stored form of a shape kind; 0 for a kind a part cannot
    // hold.
    static u32 storedSize(u32 kind);

    rCollisionObj();
    ~rCollisionObj() override;

    // "mMagic", "mVersion", "mPartsNum", then the resource's.
    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "obc"; }
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    // Does nothing: the arrays live until the resource is destroyed.
    void clear() override {}

    // False on a wrong version (the magic stays as read), a count whose
    // records do not fit in what the stream holds, or a part that fails to
    // read; the parts and records held before are replaced only by a whole
    // file.
    virtual bool loadData(ZtStreamReader* reader);
    // Writes magic and version, then false when the version is not ours;
    // else the counts, records and parts, and true.
    virtual bool saveData(ZtStreamWriter* writer);

    cPartsData* getParts(u32 i) const { return i < mPartsNum ? &mpPartsArray[i] : nullptr; }

    u32 mMagic = 0;
    u32 mVersion = 0;
    cPartsData* mpPartsArray = nullptr;
    u32 mPartsNum = 0;
    u8* mpRecordArray = nullptr;
    u32 mRecordNum = 0;

private:
    void freeArrays();
};
