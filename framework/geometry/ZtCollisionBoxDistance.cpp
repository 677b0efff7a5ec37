// Squared distances between an axis-aligned box and a line, a ray or a
// segment, and between a triangle and a point or a segment.
//
// The box searches start from the slab test and otherwise examine only the
// box features a line kind can be nearest to: the edges of the faces its
// direction crosses and the edges, face or corner of the regions its end
// points lie in. The triangle forms pick the feature by the region of each
// point's projection.

#include "framework/geometry/ZtCollisionBox.h"

#include "framework/geometry/ZtGeomKernels.h"

#include <cmath>

namespace ZtCollision {

namespace {

void store(f32* out, f32 value) {
    if (out != nullptr) *out = value;
}

// Both faces of every axis on which the direction has a non-zero component.
u32 directionFaces(const ZtVector3& dir) {
    u32 code = 0;
    if (dir.x != 0.f) code |= OUTCODE_X_MIN | OUTCODE_X_MAX;
    if (dir.y != 0.f) code |= OUTCODE_Y_MIN | OUTCODE_Y_MAX;
    if (dir.z != 0.f) code |= OUTCODE_Z_MIN | OUTCODE_Z_MAX;
    return code;
}

// How far p lies beyond the face of a single-bit outcode; FLOAT_MAX for a
// code that names no face.
f32 distanceBeyondFace(const ZtAABB* box, const ZtVector3& p, u32 outcode) {
    switch (outcode) {
    case OUTCODE_X_MIN: return box->minpos.x - p.x;
    case OUTCODE_X_MAX: return p.x - box->maxpos.x;
    case OUTCODE_Y_MIN: return box->minpos.y - p.y;
    case OUTCODE_Y_MAX: return p.y - box->maxpos.y;
    case OUTCODE_Z_MIN: return box->minpos.z - p.z;
    case OUTCODE_Z_MAX: return p.z - box->maxpos.z;
    default: return FLOAT_MAX;
    }
}

bool isFaceRegion(u32 outcode) {
    return outcode == OUTCODE_X_MIN || outcode == OUTCODE_X_MAX || outcode == OUTCODE_Y_MIN ||
           outcode == OUTCODE_Y_MAX || outcode == OUTCODE_Z_MIN || outcode == OUTCODE_Z_MAX;
}

// The square of a face distance; FLOAT_MAX (no face) stays the start value
// of the search instead of overflowing.
f32 squareOrMax(f32 d) { return d == FLOAT_MAX ? FLOAT_MAX : d * d; }

// Unit normal (p1 - p0) x (p2 - p0) of a triangle; false when the triangle
// has no area to speak of (the cross product is shorter than EPSILON), in
// which case it has no face and is measured by its edges.
bool faceNormal(const ZtTriangle* tri, ZtVector3& n) {
    n = (tri->p1 - tri->p0).cross(tri->p2 - tri->p0);
    const f32 len = n.length();
    if (!(len >= EPSILON)) return false;
    n = n * (1.f / len);
    return true;
}

// Nearest of the three edges p0-p1, p1-p2, p2-p0 to the segment; t on the
// segment.
f32 distSqTriangleEdgesLineSegment(const ZtTriangle* tri, const ZtLineSegment* segment, f32* t) {
    const ZtLineSegment edges[3] = {{tri->p0, tri->p1}, {tri->p1, tri->p2}, {tri->p2, tri->p0}};
    f32 best = FLOAT_MAX;
    f32 bestT = 0.f;
    for (const ZtLineSegment& edge : edges) {
        f32 s = 0.f;
        const f32 d = distSqLineSegmentLineSegment(segment, &edge, &s, nullptr);
        if (d < best) {
            best = d;
            bestT = s;
        }
    }
    store(t, bestT);
    return best;
}

} // namespace

f32 distSqAABBLine(const ZtAABB* box, const ZtLine* line, f32* t) {
    if (testAABBLine(box, line, t)) return 0.f;
    // Edges parallel to the line are left out: their end points lie on the
    // edges that are examined.
    return distSqAABBEdgesLine(box, line, directionFaces(line->dir), t);
}

f32 distSqAABBRay(const ZtAABB* box, const ZtRay* ray, f32* t) {
    if (testAABBRay(box, ray, t)) return 0.f;
    const u32 origin = outcodeAABBPoint(box, &ray->from);
    f32 best = FLOAT_MAX;
    if (isFaceRegion(origin)) best = squareOrMax(distanceBeyondFace(box, ray->from, origin));
    f32 s = 0.f;
    const f32 edge = distSqAABBEdgesRay(box, ray, directionFaces(ray->dir) | origin, &s);
    if (edge < best) {
        store(t, s);
        return edge;
    }
    store(t, 0.f);
    return best;
}

f32 distSqAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, f32* t) {
    if (testAABBLineSegment(box, segment, t)) return 0.f;
    const ZtVector3& p0 = segment->p0;
    const ZtVector3& p1 = segment->p1;
    const ZtVector3 delta = p1 - p0;
    const f32 length = std::sqrt(delta.dot(delta));
    const u32 c0 = outcodeAABBPoint(box, &p0);
    const u32 c1 = outcodeAABBPoint(box, &p1);

    if (c0 == c1) {
        // The whole segment lies in one (convex) region: the nearest box
        // point belongs to that region's face, edge or corner.
        if (isFaceRegion(c0)) {
            const f32 d0 = distanceBeyondFace(box, p0, c0);
            const f32 d1 = distanceBeyondFace(box, p1, c0);
            if (d0 < d1) {
                store(t, 0.f);
                return d0 * d0;
            }
            store(t, length);
            return d1 * d1;
        }
        ZtLineSegment edge;
        if (getAABBRegionEdge(&edge, box, c0)) return distSqLineSegmentLineSegment(segment, &edge, t, nullptr);
        ZtVector3 corner;
        if (getAABBRegionCorner(&corner, box, c0)) return distSqLineSegmentPoint(segment, &corner, t);
        return 0.f;
    }

    const f32 d0 = distanceBeyondFace(box, p0, isFaceRegion(c0) ? c0 : 0);
    const f32 d1 = distanceBeyondFace(box, p1, isFaceRegion(c1) ? c1 : 0);
    f32 best;
    f32 bestT;
    if (d1 <= d0) {
        best = squareOrMax(d1);
        bestT = length;
    } else {
        best = squareOrMax(d0);
        bestT = 0.f;
    }
    const auto examineRegion = [&](u32 outcode) {
        ZtLineSegment edges[4];
        const u32 count = getAABBRegionEdges(edges, box, outcode);
        for (u32 i = 0; i < count; ++i) {
            f32 s = 0.f;
            const f32 d = distSqLineSegmentLineSegment(segment, &edges[i], &s, nullptr);
            if (d < best) {
                best = d;
                bestT = s;
            }
        }
    };
    // The segment point nearest the box centre usually lies in the region of
    // the nearest feature; the ends' regions cover the rest.
    const ZtVector3 centre = (box->minpos + box->maxpos) * 0.5f;
    ZtVector3 offset;
    ZtVector3 q;
    f32 qT;
    closestLineSegmentPoint(segment, &centre, &offset, &q, &qT);
    examineRegion(outcodeAABBPoint(box, &q));
    examineRegion(c0);
    examineRegion(c1);
    store(t, bestT);
    return best;
}

f32 distSqTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point) {
    const ZtVector3& p0 = triangle->p0;
    const ZtVector3& p1 = triangle->p1;
    const ZtVector3& p2 = triangle->p2;
    ZtVector3 n;
    if (!faceNormal(triangle, n)) {
        const ZtLineSegment edges[3] = {{p0, p1}, {p1, p2}, {p2, p0}};
        f32 best = FLOAT_MAX;
        for (const ZtLineSegment& edge : edges) {
            const f32 d = distSqLineSegmentPoint(&edge, point);
            if (d < best) best = d;
        }
        return best;
    }
    const u32 region = barycentricTriangle(triangle, point, nullptr, nullptr, nullptr);
    const auto toEdge = [point](const ZtVector3& a, const ZtVector3& b) {
        const ZtLineSegment edge{a, b};
        return distSqLineSegmentPoint(&edge, point);
    };
    const auto toCorner = [point](const ZtVector3& c) {
        const ZtVector3 d = *point - c;
        return d.dot(d);
    };
    switch (region) {
    case 0: {
        // The sign of the normal does not matter once squared.
        const f32 s = n.dot(*point) - n.dot(p0);
        return s * s;
    }
    case 1: return toEdge(p0, p1);
    case 2: return toEdge(p2, p0);
    case 4: return toEdge(p1, p2);
    case 3: return toCorner(p0);
    case 5: return toCorner(p1);
    case 6: return toCorner(p2);
    default: return 0.f;
    }
}

f32 distSqTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, f32* t) {
    ZtVector3 n;
    if (!faceNormal(triangle, n)) return distSqTriangleEdgesLineSegment(triangle, segment, t);
    const ZtVector3& a = segment->p0;
    const ZtVector3& b = segment->p1;
    const ZtVector3 D = b - a;
    const f32 lengthSq = D.dot(D);
    const f32 length = std::sqrt(lengthSq);
    const f32 d = -n.dot(triangle->p0);
    f32 best = FLOAT_MAX;
    f32 bestT = 0.f;

    // Crossing of the plane within the segment, and whether it lies inside.
    const f32 nD = n.dot(D);
    if (!(-PLANE_PARALLEL_EPSILON < nD && nD < PLANE_PARALLEL_EPSILON)) {
        const f32 u = -(n.dot(a) + d) / nD;
        if (0.f <= u && u <= 1.f) {
            const ZtVector3 unitD = D * (1.f / length);
            const ZtVector3 X = a + unitD * (u * length);
            const ZtVector3* corners[3] = {&triangle->p0, &triangle->p1, &triangle->p2};
            bool inside = true;
            for (u32 i = 0; i < 3 && inside; ++i) {
                const ZtVector3& V = *corners[i];
                const ZtVector3& W = *corners[(i + 1) % 3];
                // Unnormalised tolerance: points just outside an edge count.
                inside = (V - X).cross(W - V).dot(n) >= -0.01f;
            }
            if (inside) {
                store(t, u * length);
                return 0.f;
            }
        }
    }

    u32 regions[2];
    classifyPointsTriangle(regions, triangle, &a, &b);
    if (regions[0] == 0) {
        const f32 s = n.dot(a) + d;
        best = s * s;
        bestT = 0.f;
    }
    if (regions[1] == 0) {
        const f32 s = n.dot(b) + d;
        if (s * s < best) {
            best = s * s;
            bestT = length;
        }
    }
    if (regions[0] == 0 && regions[1] == 0) {
        store(t, bestT);
        return best;
    }
    for (u32 region : regions) {
        if (region == 0) continue;
        ZtLineSegment edge;
        if (region & 1)
            edge = {triangle->p0, triangle->p1};
        else if (region & 2)
            edge = {triangle->p2, triangle->p0};
        else
            edge = {triangle->p1, triangle->p2};
        f32 s = 0.f;
        const f32 dist = distSqLineSegmentLineSegment(segment, &edge, &s, nullptr);
        if (dist < best) {
            best = dist;
            bestT = s;
        }
    }
    store(t, bestT);
    return best;
}

} // namespace ZtCollision
