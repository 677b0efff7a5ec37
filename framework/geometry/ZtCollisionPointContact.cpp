// Point contacts of boxes and cylinders, and the contact of a segment lying in
// a triangle's plane.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionVecOps.h"
#include "framework/geometry/ZtGeomKernels.h"

#include <cmath>

namespace ZtCollision {

namespace {

// A point in the cap region lying within this of the p1 cap still counts as
// beyond it.
constexpr f32 CAP_SLACK = 0.001f;
// Squared gap below which a coplanar segment counts as touching an edge.
constexpr f32 TOUCH_DISTANCE_SQ = 0.001f;

using ZtCollisionVec::normalized;

} // namespace

bool contactAABBPointOutside(const ZtAABB* box, const ZtVector3* point, Contact* onBox) {
    ZtVector3 q;
    const f32 dsq = closestAABBPoint(box, point, &q);
    if (dsq < EPSILON) return true; // the caller resolves the inside case
    if (onBox != nullptr) {
        const f32 dist = std::sqrt(dsq);
        onBox->set(q, (*point - q) * (1.f / dist), dist, 0.f, 0);
    }
    return false;
}

bool contactCylinderPoint(const ZtCylinder* cylinder, const ZtVector3* point, Contact* onCylinder) {
    const ZtVector3& p = *point;
    const ZtVector3& p0 = cylinder->p0;
    const ZtVector3& p1 = cylinder->p1;
    const f32 r = cylinder->r;
    const ZtVector3 axis = p1 - p0;
    const f32 L = axis.length();
    // A cylinder of zero length has no axis: u stays zero and the point is
    // measured against the disc (sphere) of radius r about p0.
    const ZtVector3 u = normalized(axis);
    const ZtLineSegment axisSegment{p0, p1};
    f32 t = 0.f;
    distSqLineSegmentPoint(&axisSegment, point, &t);

    if (t >= L - CAP_SLACK || t <= 0.f) {
        const ZtVector3& C = t <= 0.f ? p0 : p1;
        ZtVector3 q = p - u * u.dot(p - C);
        const ZtVector3 radial = q - C;
        const f32 radialSq = radial.dot(radial);
        if (radialSq > r * r) {
            const f32 radialLen = std::sqrt(radialSq);
            if (radialLen >= EPSILON) q = C + radial * (r / radialLen);
        }
        const ZtVector3 out = p - q;
        onCylinder->set(q, normalized(out), out.length(), 0.f, 0);
        return false;
    }

    const ZtVector3 A = p0 + u * t;
    const ZtVector3 v = p - A;
    const f32 dist = v.length();
    const ZtVector3 n = normalized(v);
    const ZtVector3 S = A + n * r;
    if (r <= dist) {
        onCylinder->set(S, n, dist - r, 0.f, 0);
        return false;
    }
    // Inside: the side against the nearer cap (both distances negative).
    ZtVector3 m;
    f32 c;
    if (t <= L * 0.5f) {
        m = -u;
        c = -u.dot(p - p0);
    } else {
        m = u;
        c = u.dot(p - p1);
    }
    if (c < dist - r) {
        onCylinder->set(S, n, dist - r, 0.f, 1);
    } else {
        onCylinder->set(p - m * c, m, c, 0.f, 1);
    }
    return true;
}

bool contactTriangleLineSegmentCoplanar(const ZtTriangle* triangle, const ZtLineSegment* segment,
                                        const ZtVector3* faceNormal, Contact* onTriangle, f32* t) {
    const ZtVector3& e0 = segment->p0;
    const ZtVector3& e1 = segment->p1;
    const ZtVector3 d = e1 - e0;
    const f32 L = d.length();
    const ZtVector3 u = normalized(d);

    u32 regions[2];
    classifyPointsTriangle(regions, triangle, &e0, &e1);
    if (regions[0] == 0) {
        if (onTriangle != nullptr) onTriangle->set(e0, *faceNormal, 0.f, 0.f, 1);
        if (t != nullptr) *t = 0.f;
        return true;
    }
    if (regions[1] == 0) {
        if (onTriangle != nullptr) onTriangle->set(e1, *faceNormal, 0.f, 0.f, 1);
        if (t != nullptr) *t = L;
        return true;
    }

    const ZtLineSegment edges[3] = {
        {triangle->p0, triangle->p1},
        {triangle->p1, triangle->p2},
        {triangle->p2, triangle->p0},
    };
    f32 best = FLOAT_MAX;
    f32 bestS = 0.f;
    ZtVector3 bestPoint = edges[0].p0;
    for (const ZtLineSegment& edge : edges) {
        f32 s = 0.f;
        f32 sEdge = 0.f;
        const f32 dsq = distSqLineSegmentLineSegment(segment, &edge, &s, &sEdge);
        if (dsq < best) {
            best = dsq;
            bestS = s;
            bestPoint = edge.p0 + normalized(edge.p1 - edge.p0) * sEdge;
        }
    }
    if (t != nullptr) *t = bestS;
    if (onTriangle != nullptr) {
        if (best >= TOUCH_DISTANCE_SQ) {
            onTriangle->set(bestPoint, normalized((e0 + u * bestS) - bestPoint), std::sqrt(best), 0.f, 0);
        } else {
            onTriangle->set(bestPoint, -u, 0.f, 0.f, 1);
        }
    }
    return false;
}

} // namespace ZtCollision
