#pragma once
// The static data of a skinned collision mesh ("dsc"): bind-space vertices
// with up to four bone influences each, the bone records the palette
// combines with the model's joints, triangles with their attribute records,
// and parts (lists of triangles, switched on and off by part id).
//
// The file is untrusted: every count is checked against the bytes present,
// every index against the array it names, before the mesh is kept.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cResource.h"

#include <vector>

class ZtStreamReader;

class rDynamicSbc : public cResource {
    ZT_OBJECT(rDynamicSbc)

public:
    static constexpr u32 MAGIC = 0x63627364u; // "dsbc"
    static constexpr u32 VERSION = 0x77CF9370u;
    static constexpr u32 HEADER_SIZE = 28;
    static constexpr u32 BONE_RECORD_SIZE = 80;
    static constexpr u32 ATTRIBUTE_RECORD_SIZE = 32;
    static constexpr u8 NO_BONE = 0xFF;
    // Part ids index a 256-entry switch table.
    static constexpr u32 PART_ID_LIMIT = 256;
    // Parts above this many triangles are split into four chunks, whose
    // trees number their leaves with 16 bits.
    static constexpr u32 CHUNK_SPLIT = 1000;
    static constexpr u32 CHUNK_LIMIT = 65536;

    struct Triangle {
        u16 mVertex[3];
        u16 mAttribute;
    };
    struct Bone {
        ZtMatrix mMatrix;
        u8 mExtra[16];
    };
    struct Attribute {
        u32 mWord[8];
    };
    struct Part {
        u32 mId = 0;
        std::vector<u32> mEntries;
    };

    rDynamicSbc();
    ~rDynamicSbc() override;

    const char* getExtension() override { return "dsc"; }
    // Refuses (leaving the resource empty) a wrong magic or version, counts
    // the file cannot hold, and any index outside its array.
    bool load(ZtStream* stream) override;
    bool save(ZtStream* stream) override;
    void clear() override;

    // The triangle counts of a part's chunks: one chunk up to CHUNK_SPLIT
    // triangles, else three of n/4 and one with the rest.
    static u32 getChunkCount(u32 triangles) { return triangles > CHUNK_SPLIT ? 4 : 1; }

    std::vector<Triangle> triangles;
    std::vector<u32> boneIndices; // four u8 bone indices per vertex
    std::vector<ZtVector4> bindPositions;
    std::vector<ZtVector4> boneWeights;
    u32 vertexCount = 0;
    u32 triangleCount = 0;
    std::vector<Bone> bones;
    u32 boneCount = 0;
    std::vector<Attribute> triangleAttributes;
    u32 attributeCount = 0;
    std::vector<Part> parts;
    u32 partCount = 0;
    u8 jointToBone[256];

    u8 getBoneIndex(u32 vertex, u32 influence) const { return u8(boneIndices[vertex] >> (8 * influence)); }

private:
    bool loadBody(ZtStreamReader& reader);
    bool check() const;
};
