// Contact queries of a triangle against segments, capsules and boxes.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"
#include "framework/geometry/ZtGeomKernels.h"

#include <algorithm>
#include <cmath>

namespace ZtCollision {

namespace {

// A segment counts as lying in the plane when its direction is this close to
// parallel and an end this close to the plane.
constexpr f32 COPLANAR = 0.001f;
// Squared distance below which a segment touches a feature.
constexpr f32 TOUCH_DISTANCE_SQ = 0.001f;
// A capsule whose axis is shorter than the square root of this is a sphere.
constexpr f32 SHORT_AXIS_SQ = 0.001f;
// The push-out moves the triangle this many times the depth.
constexpr f32 PUSH_FACTOR = 1.1f;

using ZtCollisionVec::lengthSq;
using ZtCollisionVec::transformPoint;
using ZtCollisionVec::normalized;


void store(f32* out, f32 value) {
    if (out != nullptr) *out = value;
}

void write(Contact* c, const ZtVector3& p, const ZtVector3& n, f32 distance, f32 t, u8 hit) {
    if (c != nullptr) c->set(p, n, distance, t, hit);
}

void copyTo(Contact* c, const Contact& from) {
    if (c != nullptr) c->copy(&from);
}

Contact blankRecord() {
    Contact c;
    c.distance = FLOAT_MAX;
    return c;
}

// Face normal (unnormalised below EPSILON) and plane; `flat` marks a
// triangle of zero area.
struct Face {
    ZtVector3 n;
    f32 d = 0.f;
    bool flat = false;
    ZtPlane plane() const { return ZtPlane{{n.x, n.y, n.z}, d}; }
};

Face faceOf(const ZtTriangle* t) {
    Face f;
    const ZtVector3 c = (t->p1 - t->p0).cross(t->p2 - t->p0);
    f.flat = !(c.length() >= EPSILON);
    f.n = normalized(c);
    f.d = -f.n.dot(t->p0);
    return f;
}

// Unit direction of a segment (d itself below EPSILON) and its length.
ZtVector3 directionOf(const ZtLineSegment* s, f32* length) {
    const ZtVector3 d = s->p1 - s->p0;
    const f32 L = d.length();
    *length = L;
    return L < EPSILON ? d : d * (1.f / L);
}

// The edge of a region code's lowest bit (1: p0 -> p1, 2: p2 -> p0, 4: p1 -> p2).
ZtLineSegment edgeOfBit(const ZtTriangle* t, u32 bit) {
    if (bit == 1) return ZtLineSegment{t->p0, t->p1};
    if (bit == 2) return ZtLineSegment{t->p2, t->p0};
    return ZtLineSegment{t->p1, t->p2};
}

bool isCorner(u32 region) { return region == 3 || region == 5 || region == 6; }

const ZtVector3& cornerOf(const ZtTriangle* t, u32 region) {
    if (region == 3) return t->p0;
    if (region == 5) return t->p1;
    return t->p2;
}

// The two edges of a corner region: (first, second).
void cornerEdges(const ZtTriangle* t, u32 region, ZtLineSegment* first, ZtLineSegment* second) {
    if (region == 3) {
        *first = edgeOfBit(t, 1);
        *second = edgeOfBit(t, 2);
    } else if (region == 5) {
        *first = edgeOfBit(t, 1);
        *second = edgeOfBit(t, 4);
    } else {
        *first = edgeOfBit(t, 2);
        *second = edgeOfBit(t, 4);
    }
}

// Closest points of the segment and an edge: P on the segment at s, Q on
// the edge; the squared distance is returned.
struct EdgePair {
    ZtVector3 P, Q;
    f32 s = 0.f;
    f32 distSq = FLOAT_MAX;
};

EdgePair measureEdge(const ZtLineSegment* segment, const ZtVector3& u, const ZtLineSegment& edge) {
    EdgePair e;
    f32 te = 0.f;
    e.distSq = distSqLineSegmentLineSegment(segment, &edge, &e.s, &te);
    e.P = segment->p0 + u * e.s;
    e.Q = edge.p0 + normalized(edge.p1 - edge.p0) * te;
    return e;
}

// A triangle of zero area against a segment: the nearest of its edges. The
// record's normal points from the edge toward the segment (zero where they
// touch); true, and hit 1, below the touch distance.
bool flatSegmentQuery(const ZtTriangle* t, const ZtLineSegment* segment, Contact* onTriangle, f32* outT) {
    f32 L = 0.f;
    const ZtVector3 u = directionOf(segment, &L);
    EdgePair best;
    for (u32 bit : {1u, 4u, 2u}) {
        const EdgePair e = measureEdge(segment, u, edgeOfBit(t, bit));
        if (e.distSq < best.distSq) best = e;
    }
    const bool touching = best.distSq < TOUCH_DISTANCE_SQ;
    store(outT, best.s);
    write(onTriangle, best.Q, normalized(best.P - best.Q), std::sqrt(best.distSq), 0.f, touching ? 1 : 0);
    return touching;
}

// The segment query; capsuleAxis is handed to the crossing routine.
bool segmentQuery(const ZtTriangle* triangle, const ZtLineSegment* segment, Contact* onTriangle, f32* outT,
                  u8 capsuleAxis) {
    const Face face = faceOf(triangle);
    if (face.flat) return flatSegmentQuery(triangle, segment, onTriangle, outT);
    f32 L = 0.f;
    const ZtVector3 u = directionOf(segment, &L);
    f32 dist0 = face.n.dot(segment->p0) + face.d;
    f32 dist1 = face.n.dot(segment->p1) + face.d;

    // Lying in the plane.
    if (std::fabs(face.n.dot(u)) < COPLANAR && std::min(std::fabs(dist0), std::fabs(dist1)) < COPLANAR) {
        return contactTriangleLineSegmentCoplanar(triangle, segment, &face.n, onTriangle, outT);
    }

    if (!testTriangleLineSegment(triangle, segment)) {
        // Separated: the plane point, or the nearest edge it lies beyond.
        const ZtPlane plane = face.plane();
        Contact R = blankRecord();
        f32 d0 = 0.f, d1 = 0.f, tP = 0.f;
        contactPlaneLineSegment(&plane, segment, &d0, &d1, &R, &tP, 1);
        const u32 region = classifyPointTriangle(&triangle->p0, &triangle->p1, &triangle->p2, &R.point);
        if (region == 0) {
            copyTo(onTriangle, R);
            store(outT, tP);
            return false;
        }
        EdgePair e;
        if (isCorner(region)) {
            ZtLineSegment first, second;
            cornerEdges(triangle, region, &first, &second);
            const EdgePair a = measureEdge(segment, u, first);
            const EdgePair b = measureEdge(segment, u, second);
            e = b.distSq <= a.distSq ? b : a;
        } else {
            e = measureEdge(segment, u, edgeOfBit(triangle, region));
        }
        const ZtVector3 gap = e.P - e.Q;
        write(onTriangle, e.Q, normalized(gap), gap.length(), 0.f, 0);
        store(outT, e.s);
        return false;
    }

    return contactTriangleLineSegmentCrossing(triangle, segment, &face.n, &dist0, &dist1, onTriangle, outT,
                                              capsuleAxis);
}

// The separated routine on a triangle of zero area: its nearest edge against
// the box.
bool flatBoxQuery(const ZtTriangle* t, const ZtAABB* box, Contact* onTriangle, Contact* onBox) {
    Contact bestBox = blankRecord();
    ZtVector3 bestPoint;
    for (u32 bit : {1u, 4u, 2u}) {
        const ZtLineSegment edge = edgeOfBit(t, bit);
        Contact B = blankRecord();
        f32 te = 0.f;
        contactAABBLineSegment(box, &edge, &B, &te);
        if (B.distance < bestBox.distance) {
            bestBox = B;
            bestPoint = edge.p0 + normalized(edge.p1 - edge.p0) * te;
        }
    }
    const u8 hit = bestBox.distance <= 0.f ? 1 : 0;
    write(onTriangle, bestPoint, -bestBox.normal, bestBox.distance, bestBox.t, hit);
    write(onBox, bestBox.point, bestBox.normal, bestBox.distance, bestBox.t, hit);
    return hit != 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Segments and capsules.
// ---------------------------------------------------------------------------

bool contactTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, Contact* onTriangle,
                                f32* outT) {
    return segmentQuery(triangle, segment, onTriangle, outT, 0);
}

bool contactTriangleLineSegmentCrossing(const ZtTriangle* triangle, const ZtLineSegment* segment,
                                        const ZtVector3* faceNormal, f32* dist0, f32* dist1, Contact* onTriangle,
                                        f32* outT, u8 capsuleAxis) {
    const ZtVector3& n = *faceNormal;
    const ZtPlane plane{{n.x, n.y, n.z}, -n.dot(triangle->p0)};
    const ZtVector3& a0 = segment->p0;
    f32 L = 0.f;
    const ZtVector3 u = directionOf(segment, &L);

    f32 tX = 0.f;
    if (!geomSegmentPlaneHit(segment, &plane, &tX, nullptr, nullptr)) {
        // The boolean test accepts crossings just past an end (slack on the
        // squared length): take the crossing clamped onto the segment.
        const f32 span = *dist0 - *dist1;
        tX = span != 0.f ? std::clamp(*dist0 / span, 0.f, 1.f) * L : 0.f;
    }
    const ZtVector3 X = a0 + u * tX;
    f32 w0 = 0.f, w1 = 0.f, w2 = 0.f;
    const u32 code = barycentricTriangle(triangle, &X, &w0, &w1, &w2);

    if (code != 0) {
        // Outside: the segment meets the triangle only within the boolean
        // test's tolerance.
        EdgePair e;
        if (isCorner(code)) {
            const ZtVector3& V = cornerOf(triangle, code);
            e.distSq = distSqLineSegmentPoint(segment, &V, &e.s);
            e.P = a0 + u * e.s;
            e.Q = V;
        } else {
            e = measureEdge(segment, u, edgeOfBit(triangle, code));
        }
        store(outT, e.s);
        if (e.distSq < TOUCH_DISTANCE_SQ) {
            write(onTriangle, e.P, n, 0.f, 0.f, 1);
            return true;
        }
        const ZtVector3 gap = e.P - e.Q;
        write(onTriangle, e.Q, normalized(gap), std::sqrt(e.distSq), 0.f, 0);
        return false;
    }

    // Inside: the edge opposite the vertex of smallest weight.
    ZtLineSegment edge;
    const ZtVector3* C;
    if (w0 <= w1) {
        if (w0 <= w2) {
            edge = ZtLineSegment{triangle->p1, triangle->p2};
            C = &triangle->p0;
        } else {
            edge = ZtLineSegment{triangle->p1, triangle->p0};
            C = &triangle->p2;
        }
    } else if (w1 <= w2) {
        edge = ZtLineSegment{triangle->p0, triangle->p2};
        C = &triangle->p1;
    } else {
        edge = ZtLineSegment{triangle->p0, triangle->p1};
        C = &triangle->p2;
    }
    f32 te = 0.f;
    f32 best = distSqLineSegmentPoint(&edge, &X, &te);
    const ZtVector3 edgeDir = normalized(edge.p1 - edge.p0);
    const ZtVector3 E = edge.p0 + edgeDir * te;

    if (capsuleAxis != 0 && best < EPSILON) {
        // The axis crosses on the edge: out across it, in the plane.
        const ZtVector3 foot = edge.p0 + edgeDir * edgeDir.dot(*C - edge.p0);
        store(outT, tX);
        write(onTriangle, X, normalized(foot - *C), 0.f, 0.f, 1);
        return true;
    }

    ZtVector3 P = X;
    ZtVector3 Q = E;
    f32 s = tX;
    // The plane push-out: minus the shallower end's depth.
    Contact Rp = blankRecord();
    f32 tp = 0.f;
    contactPlaneLineSegment(&plane, segment, dist0, dist1, &Rp, &tp, 0);
    // The end points that lie beyond an edge or a corner.
    u32 regions[2];
    classifyPointsTriangle(regions, triangle, &segment->p0, &segment->p1);
    for (u32 region : regions) {
        if (region == 0) continue;
        f32 s2 = 0.f;
        f32 d2 = FLOAT_MAX;
        ZtVector3 q2;
        if (isCorner(region)) {
            q2 = cornerOf(triangle, region);
            d2 = distSqLineSegmentPoint(segment, &q2, &s2);
        } else {
            const EdgePair e = measureEdge(segment, u, edgeOfBit(triangle, region));
            d2 = e.distSq;
            s2 = e.s;
            q2 = e.Q;
        }
        if (d2 < best) {
            best = d2;
            P = a0 + u * s2;
            Q = q2;
            s = s2;
        }
    }
    if (Rp.distance * Rp.distance < best) {
        copyTo(onTriangle, Rp);
        store(outT, tp);
        return true;
    }
    write(onTriangle, Q, normalized(Q - P), -std::sqrt(best), 0.f, 1);
    store(outT, s);
    return true;
}

bool contactTriangleCapsule(const ZtTriangle* triangle, const ZtCapsule* capsule, Contact* onTriangle,
                            Contact* onCapsule) {
    if (lengthSq(capsule->p1 - capsule->p0) < SHORT_AXIS_SQ) {
        const ZtSphere s{{capsule->p0.x, capsule->p0.y, capsule->p0.z}, capsule->r};
        return contactTriangleSphere(triangle, &s, onTriangle, onCapsule);
    }
    const ZtLineSegment core{capsule->p0, capsule->p1};
    Contact W = blankRecord();
    f32 s = 0.f;
    segmentQuery(triangle, &core, &W, &s, 1);
    const bool overlap = W.distance < capsule->r;
    const f32 D = W.distance - capsule->r;
    f32 L = 0.f;
    const ZtVector3 u = directionOf(&core, &L);
    write(onTriangle, W.point, W.normal, D, W.t, overlap ? 1 : 0);
    write(onCapsule, capsule->p0 + u * s - W.normal * capsule->r, -W.normal, D, 0.f, overlap ? 1 : 0);
    return overlap;
}

// ---------------------------------------------------------------------------
// Boxes.
// ---------------------------------------------------------------------------

bool contactTriangleAABBSeparated(const ZtTriangle* triangle, const ZtAABB* box, Contact* onTriangle,
                                  Contact* onBox) {
    const Face face = faceOf(triangle);
    if (face.flat) return flatBoxQuery(triangle, box, onTriangle, onBox);
    const ZtPlane plane = face.plane();
    Contact B = blankRecord();
    Contact P = blankRecord();
    contactAABBPlane(box, &plane, &B, &P);
    const u32 region = classifyPointTriangle(&triangle->p0, &triangle->p1, &triangle->p2, &P.point);
    Contact T;
    if (region == 0) {
        T = P; // the plane point lies in the triangle
    } else if (isCorner(region)) {
        const ZtVector3& V = cornerOf(triangle, region);
        contactAABBPoint(box, &V, &B);
        T.set(V, -B.normal, B.distance, B.t, 0);
    } else {
        const ZtLineSegment edge = edgeOfBit(triangle, region);
        f32 t = 0.f;
        contactAABBLineSegment(box, &edge, &B, &t);
        T.set(edge.p0 + normalized(edge.p1 - edge.p0) * t, -B.normal, B.distance, B.t, 0);
    }
    const u8 hit = T.distance == 0.f ? 1 : 0;
    T.hit = hit;
    B.hit = hit;
    copyTo(onTriangle, T);
    copyTo(onBox, B);
    return hit != 0;
}

bool contactTriangleAABB(const ZtTriangle* triangle, const ZtAABB* box, Contact* onTriangle, Contact* onBox) {
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 h = (box->maxpos - box->minpos) * 0.5f;
    const ZtVector3 x[3] = {triangle->p0 - c, triangle->p1 - c, triangle->p2 - c};
    const ZtVector3 edges[3] = {triangle->p1 - triangle->p0, triangle->p2 - triangle->p1,
                                triangle->p0 - triangle->p2};
    const Face face = faceOf(triangle);
    // The vertices spanning the triangle's interval on the axis across each
    // edge (the edge's own two project alike).
    const int span[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    const f32 half[3] = {h.x, h.y, h.z};

    f32 best = -FLOAT_MAX;
    ZtVector3 N;
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = 0; k < 3; ++k) {
            const ZtVector3& E = edges[k];
            ZtVector3 a;
            if (axis == 0)
                a = ZtVector3(0.f, -E.z, E.y);
            else if (axis == 1)
                a = ZtVector3(E.z, 0.f, -E.x);
            else
                a = ZtVector3(-E.y, E.x, 0.f);
            if (lengthSq(a) < EPSILON) continue;
            a.normalize();
            if (a.dot(face.n) > 0.f) a = -a;
            const f32 pa = a.dot(x[span[k][0]]);
            const f32 pb = a.dot(x[span[k][1]]);
            const f32 comp[3] = {a.x, a.y, a.z};
            f32 r = 0.f;
            for (int j = 0; j < 3; ++j) {
                if (j != axis) r += std::fabs(comp[j]) * half[j];
            }
            f32 depth = 0.f;
            u8 side = 0;
            const u32 status = separateIntervals(std::min(pa, pb), std::max(pa, pb), -r, r, &depth, &side);
            if (status == INTERVALS_APART) return contactTriangleAABBSeparated(triangle, box, onTriangle, onBox);
            if (status == INTERVALS_DEGENERATE) continue;
            if (depth >= best) {
                best = depth;
                N = side == 1 ? a : -a;
            }
        }
    }

    // The box axes through the triangle's bounding box.
    const ZtAABB bounds{ZtVector3(std::min({triangle->p0.x, triangle->p1.x, triangle->p2.x}),
                                  std::min({triangle->p0.y, triangle->p1.y, triangle->p2.y}),
                                  std::min({triangle->p0.z, triangle->p1.z, triangle->p2.z})),
                        ZtVector3(std::max({triangle->p0.x, triangle->p1.x, triangle->p2.x}),
                                  std::max({triangle->p0.y, triangle->p1.y, triangle->p2.y}),
                                  std::max({triangle->p0.z, triangle->p1.z, triangle->p2.z}))};
    Contact boundsRecord = blankRecord();
    if (!contactAABBAABB(&bounds, box, &boundsRecord, nullptr, true, true)) {
        return contactTriangleAABBSeparated(triangle, box, onTriangle, onBox);
    }
    f32 D = best;
    if (D < boundsRecord.distance) {
        D = boundsRecord.distance;
        N = boundsRecord.normal;
    }
    // The face axis (a zero-area triangle has none).
    if (!face.flat) {
        const ZtPlane plane = face.plane();
        Contact planeRecord = blankRecord();
        if (!contactAABBPlane(box, &plane, nullptr, &planeRecord)) {
            return contactTriangleAABBSeparated(triangle, box, onTriangle, onBox);
        }
        if (D < planeRecord.distance) {
            D = planeRecord.distance;
            N = planeRecord.normal;
        }
    }

    // Push the triangle out against N by 1.1 times the depth and measure.
    const ZtVector3 offset = N * (PUSH_FACTOR * D);
    const ZtTriangle moved{triangle->p0 + offset, triangle->p1 + offset, triangle->p2 + offset};
    Contact Tm = blankRecord();
    Contact Bm = blankRecord();
    contactTriangleAABBSeparated(&moved, box, &Tm, &Bm);
    const ZtVector3 q = Tm.point - offset;
    const ZtVector3 b = Bm.point;
    const ZtVector3 v = b - q;
    const f32 len = v.length();
    const ZtVector3 m = normalized(v);
    write(onTriangle, q, -m, -len, 0.f, 1);
    write(onBox, b, m, -len, 0.f, 1);
    return true;
}

bool contactTriangleOBB(const ZtTriangle* triangle, const ZtOBB* box, Contact* onTriangle, Contact* onBox) {
    ZtMatrix inverse;
    inverse.inverse(box->coord); // the identity when coord is singular
    const ZtTriangle local{transformPoint(inverse, triangle->p0),
                           transformPoint(inverse, triangle->p1),
                           transformPoint(inverse, triangle->p2)};
    const ZtAABB localBox{-box->extent, box->extent};
    Contact T, B;
    const bool result = contactTriangleAABB(&local, &localBox, &T, &B);
    const ZtMatrix& m = box->coord;
    auto carryBack = [&](Contact* out, const Contact& in) {
        if (out == nullptr) return;
        const ZtVector3 point = transformPoint(m, in.point);
        const ZtVector3 normal(in.normal.x * m.m[0][0] + in.normal.y * m.m[1][0] + in.normal.z * m.m[2][0],
                               in.normal.x * m.m[0][1] + in.normal.y * m.m[1][1] + in.normal.z * m.m[2][1],
                               in.normal.x * m.m[0][2] + in.normal.y * m.m[1][2] + in.normal.z * m.m[2][2]);
        out->set(point, normal, in.distance, in.t, in.hit);
    };
    carryBack(onTriangle, T);
    carryBack(onBox, B);
    return result;
}

} // namespace ZtCollision
