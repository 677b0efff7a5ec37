// Overlap tests of triangles and the vertical ground probe.

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace ZtCollision {

namespace {

// An edge area (twice the signed area, unnormalised) down to this still
// counts as inside.
constexpr f32 INSIDE_AREA = -0.01f;
// A segment parallel to the plane counts as lying in it within this plane
// distance; a coplanar segment meets an edge below this squared distance.
constexpr f32 COPLANAR_DISTANCE = 0.001f;
constexpr f32 TOUCH_DISTANCE_SQ = 0.001f;
// Sphere and capsule tests: a squared gap up to this still overlaps; a
// capsule shorter than its square root is a sphere.
constexpr f32 ROUND_SLACK = 0.001f;
// Two face normals with at least this dot product face the same way.
constexpr f32 SAME_FACING = std::bit_cast<f32>(0x3F7FFFFEu); // 0.99999988

using ZtCollisionVec::lengthSq;
using ZtCollisionVec::transformPoint;

ZtVector3 vec(const ZtFloat3& v) { return {v.x, v.y, v.z}; }

using ZtCollisionVec::normalized;

// The triangle's plane: n = (p1 - p0) x (p2 - p0), normalised when its
// length is at least EPSILON, d = -n . p0. `flat` marks a triangle of zero
// area, whose normal is too short to normalise.
struct Face {
    ZtVector3 n;
    f32 d = 0.f;
    bool flat = false;
    ZtPlane plane() const { return ZtPlane{{n.x, n.y, n.z}, d}; }
    f32 distance(const ZtVector3& p) const { return n.dot(p) + d; }
};

Face faceOf(const ZtTriangle* t) {
    Face f;
    const ZtVector3 c = (t->p1 - t->p0).cross(t->p2 - t->p0);
    f.flat = !(c.length() >= EPSILON);
    f.n = normalized(c);
    f.d = -f.n.dot(t->p0);
    return f;
}

// Twice the signed areas of P against the three edges, each at least -0.01.
bool inside(const ZtTriangle* t, const Face& f, const ZtVector3& P) {
    const ZtVector3* corners[3] = {&t->p0, &t->p1, &t->p2};
    for (int i = 0; i < 3; ++i) {
        const ZtVector3& A = *corners[i];
        const ZtVector3& B = *corners[(i + 1) % 3];
        if ((A - P).cross(B - A).dot(f.n) < INSIDE_AREA) return false;
    }
    return true;
}

ZtVector3 segmentDirection(const ZtLineSegment* s) {
    const ZtVector3 d = s->p1 - s->p0;
    const f32 L = d.length();
    return L > 0.f ? d * (1.f / L) : ZtVector3();
}

// The edges of a triangle in the order the coplanar tests visit them.
void edgesOf(const ZtTriangle* t, ZtLineSegment edges[3]) {
    edges[0] = ZtLineSegment{t->p0, t->p1};
    edges[1] = ZtLineSegment{t->p1, t->p2};
    edges[2] = ZtLineSegment{t->p0, t->p2};
}

// A zero-area triangle against a segment: the first edge within the touch
// distance; *outPoint gets the segment's point there.
bool flatTriangleSegment(const ZtTriangle* t, const ZtLineSegment* segment, ZtVector3* outPoint) {
    ZtLineSegment edges[3];
    edgesOf(t, edges);
    const ZtVector3 u = segmentDirection(segment);
    for (const ZtLineSegment& edge : edges) {
        f32 tSeg = 0.f;
        if (distSqLineSegmentLineSegment(&edge, segment, nullptr, &tSeg) < TOUCH_DISTANCE_SQ) {
            *outPoint = segment->p0 + u * tSeg;
            return true;
        }
    }
    return false;
}

// The separating-axis test of a triangle against an axis-aligned box.
bool triangleOverlapsBox(const ZtTriangle* t, const ZtAABB* box) {
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 h = box->maxpos - c;
    const ZtVector3 q[3] = {t->p0 - c, t->p1 - c, t->p2 - c};
    const ZtVector3 f[3] = {q[1] - q[0], q[2] - q[1], q[0] - q[2]};
    // On the axis across edge j, the vertices of that edge project alike:
    // the interval is spanned by one of them and the opposite vertex.
    const int span[3][2] = {{0, 2}, {0, 1}, {1, 2}};
    for (int k = 0; k < 3; ++k) {
        for (int j = 0; j < 3; ++j) {
            const ZtVector3& e = f[j];
            ZtVector3 a;
            if (k == 0)
                a = ZtVector3(0.f, -e.z, e.y);
            else if (k == 1)
                a = ZtVector3(e.z, 0.f, -e.x);
            else
                a = ZtVector3(-e.y, e.x, 0.f);
            const f32 pa = a.dot(q[span[j][0]]);
            const f32 pb = a.dot(q[span[j][1]]);
            const f32 pmin = std::min(pa, pb);
            const f32 pmax = std::max(pa, pb);
            const f32 R = h.x * std::fabs(a.x) + h.y * std::fabs(a.y) + h.z * std::fabs(a.z);
            if (pmin > R || pmax < -R) return false;
        }
    }
    // The box axes: the triangle's bounds against the box, touching included.
    const f32 lo[3] = {std::min({t->p0.x, t->p1.x, t->p2.x}), std::min({t->p0.y, t->p1.y, t->p2.y}),
                       std::min({t->p0.z, t->p1.z, t->p2.z})};
    const f32 hi[3] = {std::max({t->p0.x, t->p1.x, t->p2.x}), std::max({t->p0.y, t->p1.y, t->p2.y}),
                       std::max({t->p0.z, t->p1.z, t->p2.z})};
    const f32 bmin[3] = {box->minpos.x, box->minpos.y, box->minpos.z};
    const f32 bmax[3] = {box->maxpos.x, box->maxpos.y, box->maxpos.z};
    for (int i = 0; i < 3; ++i) {
        if (!(lo[i] <= bmax[i] && bmin[i] <= hi[i])) return false;
    }
    // The face plane. A zero-area triangle has none: the axes above are then
    // the whole test of its segment or point.
    const Face face = faceOf(t);
    if (face.flat) return true;
    const ZtPlane plane = face.plane();
    return testAABBPlane(box, &plane);
}

} // namespace

bool testTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point, bool checkPlane, f32 tolerance) {
    const Face face = faceOf(triangle);
    if (face.flat) {
        ZtLineSegment edges[3];
        edgesOf(triangle, edges);
        for (const ZtLineSegment& edge : edges) {
            if (distSqLineSegmentPoint(&edge, point) <= tolerance * tolerance) return true;
        }
        return false;
    }
    if (checkPlane && std::fabs(face.distance(*point)) > tolerance) return false;
    return inside(triangle, face, *point);
}

bool testTriangleLine(const ZtTriangle* triangle, const ZtLine* line, ZtVector3* outPoint, f32* outT) {
    *outT = 0.f;
    const Face face = faceOf(triangle);
    if (face.flat) {
        *outT = FLOAT_MAX;
        ZtLineSegment edges[3];
        edgesOf(triangle, edges);
        for (const ZtLineSegment& edge : edges) {
            f32 t = 0.f;
            if (distSqLineSegmentLine(&edge, line, nullptr, &t) < TOUCH_DISTANCE_SQ) {
                *outT = t;
                *outPoint = line->from + line->dir * t;
                return true;
            }
        }
        return false;
    }
    const f32 den = face.n.dot(line->dir);
    const f32 s = face.distance(line->from);
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) {
        *outT = FLOAT_MAX;
        if (std::fabs(s) > EPSILON) return false;
        // The line lies in the plane: it meets the triangle where it passes
        // an edge (it cannot stay inside a bounded triangle).
        ZtLineSegment edges[3];
        edgesOf(triangle, edges);
        for (const ZtLineSegment& edge : edges) {
            f32 t = 0.f;
            if (distSqLineSegmentLine(&edge, line, nullptr, &t) < TOUCH_DISTANCE_SQ) {
                *outPoint = line->from + line->dir * t;
                return true;
            }
        }
        *outPoint = line->from;
        return false;
    }
    const f32 t = -s / den;
    *outT = t;
    *outPoint = line->from + line->dir * t;
    return inside(triangle, face, *outPoint);
}

bool testTriangleLine(const ZtTriangle* triangle, const ZtLine* line) {
    ZtVector3 p;
    f32 t;
    return testTriangleLine(triangle, line, &p, &t);
}

bool testTriangleRay(const ZtTriangle* triangle, const ZtRay* ray, ZtVector3* outPoint, f32* outT) {
    *outT = 0.f;
    const Face face = faceOf(triangle);
    if (face.flat) {
        *outT = FLOAT_MAX;
        ZtLineSegment edges[3];
        edgesOf(triangle, edges);
        for (const ZtLineSegment& edge : edges) {
            f32 t = 0.f;
            if (distSqRayLineSegment(ray, &edge, &t, nullptr) < TOUCH_DISTANCE_SQ) {
                *outT = t;
                *outPoint = ray->from + ray->dir * t;
                return true;
            }
        }
        return false;
    }
    const f32 den = face.n.dot(ray->dir);
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) {
        *outT = FLOAT_MAX;
        return false;
    }
    const f32 t = -face.distance(ray->from) / den;
    *outT = t;
    if (t < 0.f) return false;
    *outPoint = ray->from + ray->dir * t;
    return inside(triangle, face, *outPoint);
}

bool testTriangleRay(const ZtTriangle* triangle, const ZtRay* ray) {
    ZtVector3 p;
    f32 t;
    return testTriangleRay(triangle, ray, &p, &t);
}

bool testTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment, ZtVector3* outPoint) {
    const Face face = faceOf(triangle);
    if (face.flat) return flatTriangleSegment(triangle, segment, outPoint);
    const ZtPlane plane = face.plane();
    const ZtVector3 u = segmentDirection(segment);
    f32 t = 0.f;
    if (testLineSegmentPlane(segment, &plane, &t, EPSILON)) {
        *outPoint = segment->p0 + u * t;
        return inside(triangle, face, *outPoint);
    }
    if (t != FLOAT_MAX) return false; // short of the plane, or pointing away
    // Parallel (or of zero length): only a segment lying in the plane meets.
    if (std::fabs(face.distance(segment->p0)) >= COPLANAR_DISTANCE) return false;
    ZtLineSegment edges[3];
    edgesOf(triangle, edges);
    for (const ZtLineSegment& edge : edges) {
        f32 tSeg = 0.f;
        if (distSqLineSegmentLineSegment(&edge, segment, nullptr, &tSeg) < TOUCH_DISTANCE_SQ) {
            *outPoint = segment->p0 + u * tSeg;
            return true;
        }
    }
    if (inside(triangle, face, segment->p0)) {
        *outPoint = segment->p0;
        return true;
    }
    if (inside(triangle, face, segment->p1)) {
        *outPoint = segment->p1;
        return true;
    }
    return false;
}

bool testTriangleLineSegment(const ZtTriangle* triangle, const ZtLineSegment* segment) {
    ZtVector3 p;
    return testTriangleLineSegment(triangle, segment, &p);
}

bool testTriangleSphere(const ZtTriangle* triangle, const ZtSphere* sphere) {
    const ZtVector3 c = sphere->center();
    const f32 rr = sphere->r * sphere->r;
    // A corner inside the sphere settles it: the nearest point of the
    // triangle is no farther than that corner. Gatherings with a large
    // sphere meet mostly such triangles.
    for (const ZtVector3* p : {&triangle->p0, &triangle->p1, &triangle->p2}) {
        const ZtVector3 d = *p - c;
        if (d.dot(d) - rr <= ROUND_SLACK) return true;
    }
    // So does a box around the triangle that stays out of reach: no point
    // of the triangle is nearer than the nearest point of its box.
    const f32 pc[3] = {c.x, c.y, c.z};
    f32 boxSq = 0.f;
    for (u32 k = 0; k < 3; ++k) {
        const f32 a = (&triangle->p0.x)[k], b = (&triangle->p1.x)[k], e = (&triangle->p2.x)[k];
        const f32 lo = std::min({a, b, e}), hi = std::max({a, b, e});
        const f32 out = pc[k] < lo ? lo - pc[k] : pc[k] > hi ? pc[k] - hi : 0.f;
        boxSq += out * out;
    }
    if (boxSq - rr > ROUND_SLACK) return false;
    return distSqTrianglePoint(triangle, &c) - rr <= ROUND_SLACK;
}

bool testTriangleCapsule(const ZtTriangle* triangle, const ZtCapsule* capsule) {
    if (lengthSq(capsule->p1 - capsule->p0) < ROUND_SLACK) {
        const ZtSphere s{{capsule->p0.x, capsule->p0.y, capsule->p0.z}, capsule->r};
        return testTriangleSphere(triangle, &s);
    }
    const ZtLineSegment core{capsule->p0, capsule->p1};
    return distSqTriangleLineSegment(triangle, &core) - capsule->r * capsule->r <= ROUND_SLACK;
}

bool testTriangleAABB(const ZtTriangle* triangle, const ZtAABB* box) { return triangleOverlapsBox(triangle, box); }

bool testTriangleOBB(const ZtTriangle* triangle, const ZtOBB* box) {
    ZtMatrix inverse;
    inverse.inverse(box->coord); // the identity when coord is singular
    const ZtTriangle local{transformPoint(inverse, triangle->p0),
                           transformPoint(inverse, triangle->p1),
                           transformPoint(inverse, triangle->p2)};
    const ZtAABB localBox{-box->extent, box->extent};
    return triangleOverlapsBox(&local, &localBox);
}

bool testTriangleTriangle(const ZtTriangle* a, const ZtTriangle* b) {
    const Face fa = faceOf(a);
    const Face fb = faceOf(b);
    const ZtLineSegment edgesB[3] = {{b->p0, b->p1}, {b->p0, b->p2}, {b->p1, b->p2}};
    // B's edges against A: the test of planes facing the same way, and of
    // triangles that have no face to cross.
    auto edgesOfBMeetA = [&] {
        for (const ZtLineSegment& edge : edgesB) {
            if (testTriangleLineSegment(a, &edge)) return true;
        }
        return false;
    };
    if (fa.flat && !fb.flat) {
        // A has no face: its edges against B.
        const ZtLineSegment edgesA[3] = {{a->p0, a->p1}, {a->p0, a->p2}, {a->p1, a->p2}};
        for (const ZtLineSegment& edge : edgesA) {
            if (testTriangleLineSegment(b, &edge)) return true;
        }
        return false;
    }
    if (fa.flat || fb.flat || fa.n.dot(fb.n) >= SAME_FACING) return edgesOfBMeetA();

    const f32 s0 = fa.distance(b->p0);
    const f32 s1 = fa.distance(b->p1);
    const f32 s2 = fa.distance(b->p2);
    if (s0 > 0.f && s1 > 0.f && s2 > 0.f) return false;
    if (s0 < 0.f && s1 < 0.f && s2 < 0.f) return false;

    // B's edges crossed with A's plane: the first crossing into P, every
    // later one into Q.
    const ZtPlane planeA = fa.plane();
    ZtVector3 P, Q;
    int crossings = 0;
    for (const ZtLineSegment& edge : edgesB) {
        f32 t = 0.f;
        if (!geomSegmentPlaneHit(&edge, &planeA, &t, nullptr, nullptr)) continue;
        const ZtVector3 X = edge.p0 + segmentDirection(&edge) * t;
        if (crossings == 0)
            P = X;
        else
            Q = X;
        ++crossings;
    }
    // No edge crosses: B lies in A's plane (facing the other way), or is too
    // small for any edge to cross; its edges decide as in the parallel case.
    if (crossings == 0) return edgesOfBMeetA();
    if (crossings == 1) Q = P;

    if (inside(a, fa, P) || inside(a, fa, Q)) return true;
    const ZtLineSegment edgesA[3] = {{a->p0, a->p1}, {a->p0, a->p2}, {a->p1, a->p2}};
    if (lengthSq(Q - P) >= EPSILON) {
        const ZtLineSegment span{P, Q};
        for (const ZtLineSegment& edge : edgesA) {
            if (distSqLineSegmentLineSegment(&edge, &span) < TOUCH_DISTANCE_SQ) return true;
        }
    } else {
        for (const ZtLineSegment& edge : edgesA) {
            if (distSqLineSegmentPoint(&edge, &P) < TOUCH_DISTANCE_SQ) return true;
        }
    }
    return false;
}

bool contactRayYPlane(const ZtRayY* ray, const ZtPlane* plane, f32* outT, Contact* onRay, Contact* onPlane) {
    const ZtVector3 n = vec(plane->normal);
    const f32 den = n.y * ray->dirY;
    if (std::fabs(den) < PLANE_PARALLEL_EPSILON) return false;
    const ZtVector3 from = vec(ray->from);
    const f32 s = n.dot(from) + plane->d;
    const f32 t = -s / den;
    if (t < 0.f) return false;
    const ZtVector3 side = s >= 0.f ? n : -n;
    const ZtVector3 point(from.x, from.y + ray->dirY * t, from.z);
    if (outT != nullptr) *outT = t;
    if (onRay != nullptr) onRay->set(point, -side, 0.f, t, 1);
    if (onPlane != nullptr) onPlane->set(point, side, 0.f, t, 1);
    return true;
}

bool contactRayYTriangle(const ZtRayY* ray, const ZtTriangle* triangle, f32* outT, Contact* onRay,
                         Contact* onTriangle) {
    const Face face = faceOf(triangle);
    const ZtPlane plane = face.plane();
    Contact local;
    if (!contactRayYPlane(ray, &plane, outT, &local, nullptr)) return false;
    // Edge tests in the x-z projection: only counter-clockwise triangles seen
    // from above are hit; points on an edge count.
    const ZtVector3& X = local.point;
    const ZtVector3* corners[3] = {&triangle->p0, &triangle->p1, &triangle->p2};
    for (int i = 0; i < 3; ++i) {
        const ZtVector3& A = *corners[i];
        const ZtVector3 e = *corners[(i + 1) % 3] - A;
        const ZtVector3 w = X - A;
        if (e.z * w.x - e.x * w.z < 0.f) return false;
    }
    if (onRay != nullptr) {
        onRay->copy(&local);
        onRay->hit = 1;
    }
    if (onTriangle != nullptr) onTriangle->set(local.point, -local.normal, 0.f, local.t, 1);
    return true;
}

bool testRayYTriangle(const ZtRayY* ray, const ZtTriangle* triangle) {
    return contactRayYTriangle(ray, triangle, nullptr, nullptr, nullptr);
}

} // namespace ZtCollision
