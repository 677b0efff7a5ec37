#pragma once
// Convex hull resource ("hul"): the points of a convex shape with a vertex
// adjacency table for hill-climbing support queries, and precomputed local
// bounds.
//
// File layout (little-endian):
//   u32 magic "HUL\0" (0x004C5548)
//   u32 version (only the low byte is checked: 2)
//   u32 vertex count V
//   V x (x, y, z) f32
//   V x u32 neighbour count of each vertex
//   u32 row length S of the adjacency table
//   for each vertex in order: its neighbour count of u32 vertex indices
//   bounds max (x, y, z), bounds min (x, y, z), sphere (x, y, z, radius)

#include "framework/ZtVector.h"
#include "runtime/cResource.h"

class ZtStreamReader;

class rConvexHull : public cResource {
    ZT_OBJECT(rConvexHull)

public:
    static constexpr u32 MAGIC = 0x004C5548;
    static constexpr u8 VERSION = 2;
    static constexpr u32 DEFAULT_ATTR = 22;
    static constexpr u32 READ_BUFFER_SIZE = 20480;
    static constexpr u32 WRITE_BUFFER_SIZE = 4096;

    rConvexHull();
    // Runs clear.
    ~rConvexHull() override;

    const char* getExtension() override { return "hul"; }
    // Reads a hull. False on a wrong magic or version byte (mMagic and
    // mVersion keep what was read), and on a file whose counts do not fit in
    // what it holds, whose stride is wider than the vertex count, whose
    // neighbour count exceeds the stride or whose neighbour index is not a
    // vertex; the arrays and bounds held before stay then.
    bool load(ZtStream* stream) override;
    // Writes the fields in file order; true.
    bool save(ZtStream* stream) override;
    // Frees the arrays; counts and bounds 0.
    void clear() override;

    // Neighbour j of vertex i (j below the vertex's count).
    u32 getNeighbor(u32 i, u32 j) const { return mpNeighborArray[u64(i) * mNeighborStride + j]; }

    // ---- Fields, in order ----

    u32 mMagic = MAGIC;
    u8 mVersion = VERSION;
    u32 mVertexNum = 0;
    ZtVector3* mpVertexArray = nullptr;
    u32* mpNeighborNumArray = nullptr;
    u32 mNeighborStride = 0;
    u32* mpNeighborArray = nullptr;
    ZtVector3 mBoundsMin;
    ZtVector3 mBoundsMax;
    ZtVector4 mBoundingSphere;

private:
    bool loadBody(ZtStreamReader* reader);
};
