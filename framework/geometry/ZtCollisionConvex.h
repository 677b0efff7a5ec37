#pragma once
// Static contact query of two convex shapes of any kind.
//
// ZtCollisionGjk::contactConvexConvex reaches the shapes only through their
// virtual centre point and core support point (ZtGeomConvex): the GJK
// distance iteration decides overlap (A grown by the margin 0.08, stop below
// a squared distance of 0.002); apart, the witness points of the final
// simplex give the closest points and the gap; overlapping, with contacts
// requested, the expanding-polytope step measures the penetration. Its two
// blocks come from the collision category allocator and are returned before
// the query returns, on every path. Without contact records the query never
// allocates.
//
// The support function object below is the mapping that the query, the
// polytope step and the convex sweeps share.

#include "framework/geometry/ZtCollisionEpa.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtGeomConvex.h"

namespace ZtCollision {

// update(pair, out, d) form of SupportPair::updateConvexConvex; the pair's
// shapeA and shapeB point to ZtGeomConvex objects.
void supportConvexConvex(SupportPair* pair, ZtVector3* out, const ZtVector3* d);

} // namespace ZtCollision
