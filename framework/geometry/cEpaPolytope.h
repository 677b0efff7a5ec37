#pragma once
// The expanding-polytope building blocks under the names the box-triangle
// sweep of the collision layer uses. They are the convex solvers' own
// (ZtCollisionEpa): one polytope, one face pool, one horizon walk for every
// pair of shapes; this class only names the steps.
//
// - addSupportVertex: evaluates the pair's support mapping along d and
//   appends w = supportA - supportB + 0.08 d with both supports; returns
//   the new vertex's index;
// - addFace: the face on three vertices (null when degenerate or when the
//   pool and the free list are exhausted);
// - popClosestFace: position of the live face nearest the origin (obsolete
//   faces met on the way move to the free list);
// - carveHorizon: retires the faces that w sees, starting across an edge,
//   and records the horizon edges;
// - buildInitial: the starting tetrahedron around the origin, grown from a
//   GJK simplex of one to four points;
// - expand: the whole expansion to the face nearest the origin on the
//   boundary, with the contacts of that face.

#include "framework/geometry/ZtCollisionEpa.h"

class cEpaPolytope : public ZtCollisionEpa {
public:
    explicit cEpaPolytope(f32 tolerance = 0.001f, f32 contactTolerance = ZtCollision::GJK_TOLERANCE)
        : ZtCollisionEpa(tolerance, contactTolerance) {}

    template <class Update>
    u16 addSupportVertex(ZtCollision::SupportPair* pair, Update update, const ZtVector3* d) {
        ZtCollisionEpa::addSupportVertex(pair, update, d);
        return u16(mVertexCount - 1);
    }
    Face* addFace(u16 i0, u16 i1, u16 i2) { return newFace(i0, i1, i2); }
    u16 popClosestFace() { return u16(findClosestFace()); }
    bool carveHorizon(Face* face, u8 edge, const ZtVector3* w) { return collectHorizon(face, edge, w); }
    template <class Update>
    bool buildInitial(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s) {
        if (mVertexW == nullptr && !takeBlocks()) return false;
        return init(pair, update, s);
    }
    template <class Update>
    bool expand(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s,
                ZtCollision::Contact* onA, ZtCollision::Contact* onB) {
        return solve(pair, update, s, onA, onB);
    }
};
