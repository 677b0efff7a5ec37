#include "framework/geometry/ZtBoxKernels.h"

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

namespace {

// A corner as a three-bit mask: bit 0 takes maxpos.x, bit 1 maxpos.y, bit 2
// maxpos.z; a clear bit takes minpos on that axis.
ZtVector3 cornerOf(const ZtAABB* box, u32 mask) {
    return {(mask & 1) ? box->maxpos.x : box->minpos.x, (mask & 2) ? box->maxpos.y : box->minpos.y,
            (mask & 4) ? box->maxpos.z : box->minpos.z};
}

// The twelve edges as corner masks {p0, p1}.
constexpr u8 EDGE_CORNERS[AABB_EDGE_COUNT][2] = {
    {6, 7}, {7, 5}, {5, 4}, {4, 6}, // z max face
    {2, 3}, {3, 1}, {1, 0}, {0, 2}, // z min face
    {2, 6}, {3, 7}, {1, 5}, {0, 4}, // parallel to z
};

// The four edges of the face on the side of each outcode bit, bit order
// 1, 2, 4, 8, 16, 32.
constexpr u8 FACE_EDGES[6][4] = {
    {3, 7, 8, 11},  // x min
    {1, 5, 9, 10},  // x max
    {2, 6, 10, 11}, // y min
    {0, 4, 8, 9},   // y max
    {4, 5, 6, 7},   // z min
    {0, 1, 2, 3},   // z max
};

// The corners of each face in cycle order c0 .. c3, bit order as above.
constexpr u8 FACE_CORNERS[6][4] = {
    {0, 4, 6, 2}, // x min: mmm mmM mMM mMm
    {1, 5, 7, 3}, // x max: Mmm MmM MMM MMm
    {0, 4, 5, 1}, // y min: mmm mmM MmM Mmm
    {2, 6, 7, 3}, // y max: mMm mMM MMM MMm
    {0, 1, 3, 2}, // z min: mmm Mmm MMm mMm
    {6, 7, 5, 4}, // z max: mMM MMM MmM mmM
};

// How an outcode reads as a region: the number of constrained axes, the
// corner mask of their sides and the mask of the constrained axes. Codes
// with bits above 32 or both bits of one axis are no region (valid false).
struct Region {
    bool valid = false;
    u32 axes = 0;     // number of axes with a bit
    u32 sideMask = 0; // corner mask bits of the axes on their max side
    u32 axisMask = 0; // bit i set when axis i has a bit
};

Region regionOf(u32 outcode) {
    Region r;
    if (outcode >= 64) return r;
    for (u32 axis = 0; axis < 3; ++axis) {
        const u32 bits = (outcode >> (2 * axis)) & 3;
        if (bits == 3) return r;
        if (bits != 0) {
            ++r.axes;
            r.axisMask |= 1u << axis;
            if (bits == 2) r.sideMask |= 1u << axis;
        }
    }
    r.valid = true;
    return r;
}

// Index 0 .. 5 of a single-bit outcode, or -1.
int faceIndex(u32 outcode) {
    for (int i = 0; i < 6; ++i)
        if (outcode == (1u << i)) return i;
    return -1;
}

template <class Measure>
f32 nearestCandidateEdge(const ZtAABB* box, u32 outcode, f32* outT, Measure measure) {
    u8 flags[AABB_EDGE_COUNT];
    candidateEdgesAABB(outcode, flags);
    f32 best = FLOAT_MAX;
    for (u32 k = 0; k < AABB_EDGE_COUNT; ++k) {
        ZtLineSegment edge;
        if (!getAABBEdge(box, &edge, flags, k)) continue;
        f32 s = 0.f;
        const f32 d = measure(edge, s);
        if (d < best) {
            best = d;
            if (outT != nullptr) *outT = s;
        }
    }
    return best;
}

} // namespace

u32 outcodeAABBPoint(const ZtAABB* box, const ZtVector3* p) {
    u32 code = 0;
    if (p->x < box->minpos.x) code |= OUTCODE_X_MIN;
    if (p->x > box->maxpos.x) code |= OUTCODE_X_MAX;
    if (p->y < box->minpos.y) code |= OUTCODE_Y_MIN;
    if (p->y > box->maxpos.y) code |= OUTCODE_Y_MAX;
    if (p->z < box->minpos.z) code |= OUTCODE_Z_MIN;
    if (p->z > box->maxpos.z) code |= OUTCODE_Z_MAX;
    return code;
}

void candidateEdgesAABB(u32 outcode, u8 flags[AABB_EDGE_COUNT]) {
    const u8 all = outcode == 0 ? 1 : 0;
    for (u32 k = 0; k < AABB_EDGE_COUNT; ++k) flags[k] = all;
    for (u32 bit = 0; bit < 6; ++bit) {
        if ((outcode & (1u << bit)) == 0) continue;
        for (u8 edge : FACE_EDGES[bit]) flags[edge] = 1;
    }
}

bool getAABBEdge(const ZtAABB* box, ZtLineSegment* out, const u8 flags[AABB_EDGE_COUNT], u32 k) {
    if (k >= AABB_EDGE_COUNT || flags[k] == 0) return false;
    out->p0 = cornerOf(box, EDGE_CORNERS[k][0]);
    out->p1 = cornerOf(box, EDGE_CORNERS[k][1]);
    return true;
}

f32 distSqAABBEdgesLine(const ZtAABB* box, const ZtLine* line, u32 outcode, f32* outT) {
    return nearestCandidateEdge(box, outcode, outT, [line](const ZtLineSegment& edge, f32& s) {
        return distSqLineSegmentLine(&edge, line, nullptr, &s);
    });
}

f32 distSqAABBEdgesRay(const ZtAABB* box, const ZtRay* ray, u32 outcode, f32* outT) {
    return nearestCandidateEdge(box, outcode, outT, [ray](const ZtLineSegment& edge, f32& s) {
        return distSqRayLineSegment(ray, &edge, &s, nullptr);
    });
}

bool getAABBRegionCorner(ZtVector3* out, const ZtAABB* box, u32 outcode) {
    const Region r = regionOf(outcode);
    if (!r.valid || r.axes != 3) return false;
    *out = cornerOf(box, r.sideMask);
    return true;
}

bool getAABBRegionEdge(ZtLineSegment* out, const ZtAABB* box, u32 outcode) {
    const Region r = regionOf(outcode);
    if (!r.valid || r.axes != 2) return false;
    const u32 freeAxis = 7u & ~r.axisMask;
    out->p0 = cornerOf(box, r.sideMask);
    out->p1 = cornerOf(box, r.sideMask | freeAxis);
    return true;
}

bool getAABBFaceCorners(ZtVector3* c0, ZtVector3* c1, ZtVector3* c2, ZtVector3* c3, const ZtAABB* box,
                        u32 outcode) {
    const int face = faceIndex(outcode);
    if (face < 0) return false;
    *c0 = cornerOf(box, FACE_CORNERS[face][0]);
    *c1 = cornerOf(box, FACE_CORNERS[face][1]);
    *c2 = cornerOf(box, FACE_CORNERS[face][2]);
    *c3 = cornerOf(box, FACE_CORNERS[face][3]);
    return true;
}

u32 getAABBRegionEdges(ZtLineSegment out[4], const ZtAABB* box, u32 outcode) {
    const Region r = regionOf(outcode);
    if (!r.valid) return 0;
    switch (r.axes) {
    case 1: {
        ZtVector3 c[4];
        getAABBFaceCorners(&c[0], &c[1], &c[2], &c[3], box, outcode);
        for (u32 i = 0; i < 4; ++i) out[i] = {c[i], c[(i + 1) & 3]};
        return 4;
    }
    case 2:
        getAABBRegionEdge(&out[0], box, outcode);
        return 1;
    case 3: {
        const ZtVector3 corner = cornerOf(box, r.sideMask);
        for (u32 axis = 0; axis < 3; ++axis) out[axis] = {corner, cornerOf(box, r.sideMask ^ (1u << axis))};
        return 3;
    }
    default:
        return 0;
    }
}

} // namespace ZtCollision
