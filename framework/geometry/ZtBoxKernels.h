#pragma once
// Feature kernels of an axis-aligned box: the outcode of a point, the
// numbering of the box's twelve edges, the edges that face an outcode, the
// smallest squared distance between those edges and a line or a ray, and the
// corner, edge and face features of a point's region.
//
// Free functions of the namespace ZtCollision: pure, re-entrant and
// allocation-free.
//
// Outcode of p against a box (comparisons strict, at most one bit per axis,
// 0 inside or on the surface):
//    1 p.x < minpos.x    2 p.x > maxpos.x
//    4 p.y < minpos.y    8 p.y > maxpos.y
//   16 p.z < minpos.z   32 p.z > maxpos.z
// One bit names a face region, two bits an edge region, three a corner
// region.
//
// Corners are named by their choice of minpos (m) or maxpos (M) per axis in
// the order x, y, z. The twelve edges, as segments p0 -> p1:
//    0 mMM-MMM   1 MMM-MmM   2 MmM-mmM   3 mmM-mMM   (z max face)
//    4 mMm-MMm   5 MMm-Mmm   6 Mmm-mmm   7 mmm-mMm   (z min face)
//    8 mMm-mMM   9 MMm-MMM  10 Mmm-MmM  11 mmm-mmM   (parallel to z)

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// Outcode bits.
enum : u32 {
    OUTCODE_X_MIN = 1,
    OUTCODE_X_MAX = 2,
    OUTCODE_Y_MIN = 4,
    OUTCODE_Y_MAX = 8,
    OUTCODE_Z_MIN = 16,
    OUTCODE_Z_MAX = 32,
};

constexpr u32 AABB_EDGE_COUNT = 12;

// Outcode of p against the box.
u32 outcodeAABBPoint(const ZtAABB* box, const ZtVector3* p);

// One flag per edge (1: examine it). Outcode 0 sets all twelve; otherwise
// each set bit adds the four edges of the face on its side. Bits may be
// combined freely, both bits of one axis included.
void candidateEdgesAABB(u32 outcode, u8 flags[AABB_EDGE_COUNT]);

// Edge k of the box when flags[k] is set (true); false with `out` untouched
// when the flag is clear or k is not an edge number.
bool getAABBEdge(const ZtAABB* box, ZtLineSegment* out, const u8 flags[AABB_EDGE_COUNT], u32 k);

// Smallest squared distance between the candidate edges of `outcode` and a
// line or a ray; *outT (when given) receives the line or ray parameter of
// the nearest point. Edges are examined in number order and only a strictly
// smaller value replaces the best, so a tie keeps the lower edge. FLOAT_MAX,
// with *outT untouched, when no edge was examined.
f32 distSqAABBEdgesLine(const ZtAABB* box, const ZtLine* line, u32 outcode, f32* outT);
f32 distSqAABBEdgesRay(const ZtAABB* box, const ZtRay* ray, u32 outcode, f32* outT);

// The corner of a corner-region outcode (21, 22, 25, 26, 37, 38, 41, 42):
// maxpos on each axis whose high bit is set, minpos otherwise. False, `out`
// untouched, for any other code.
bool getAABBRegionCorner(ZtVector3* out, const ZtAABB* box, u32 outcode);

// The edge of an edge-region outcode (5, 6, 9, 10, 17, 18, 20, 24, 33, 34,
// 36, 40): the two named axes take their side, the free axis runs from
// minpos (p0) to maxpos (p1). False, `out` untouched, for any other code.
bool getAABBRegionEdge(ZtLineSegment* out, const ZtAABB* box, u32 outcode);

// The four corners of the face of a face-region outcode (1, 2, 4, 8, 16,
// 32), in a cycle around the face. False, outputs untouched, otherwise.
bool getAABBFaceCorners(ZtVector3* c0, ZtVector3* c1, ZtVector3* c2, ZtVector3* c3, const ZtAABB* box,
                        u32 outcode);

// The edges through which the region of `outcode` borders the box: the four
// edges of a face region's face ((c0, c1), (c1, c2), (c2, c3), (c3, c0)), the
// one edge of an edge region, the three edges leaving a corner region's
// corner (toward the neighbour differing in x, then y, then z). Returns the
// number written: 4, 1, 3, or 0 for inside, mixed or invalid codes.
u32 getAABBRegionEdges(ZtLineSegment out[4], const ZtAABB* box, u32 outcode);

} // namespace ZtCollision
