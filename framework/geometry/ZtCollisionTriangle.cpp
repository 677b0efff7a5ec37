#include "framework/geometry/ZtCollisionTriangle.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtGeomKernels.h"

#include <cmath>
#include <initializer_list>

namespace ZtCollision {

namespace {

// Area tolerance of the inside test of a crossing point: edge length times
// the distance outside that edge.
constexpr f32 INSIDE_TOLERANCE = -0.01f;
static_assert(std::bit_cast<u32>(INSIDE_TOLERANCE) == 0xBC23D70Au);
// Touching threshold of the point query (a distance to the face, a squared
// distance to an edge or corner), and the overlap threshold of the sphere.
constexpr f32 TOUCH = 0.001f;

inline ZtVector3 vec(const ZtFloat3& v) { return {v.x, v.y, v.z}; }

inline void write(Contact* c, const ZtVector3& p, const ZtVector3& n, f32 distance, f32 t, u8 hit) {
    if (c != nullptr) c->set(&p, &n, distance, t, hit);
}

// Face normal, normalised when its length is at least FLT_EPSILON; `flat`
// tells that it was too short.
inline ZtVector3 faceNormal(const ZtTriangle* tri, bool* flat = nullptr) {
    ZtVector3 n = (tri->p1 - tri->p0).cross(tri->p2 - tri->p0);
    const f32 len = n.length();
    if (flat != nullptr) *flat = !(len >= EPSILON);
    n.normalize();
    return n;
}

inline ZtPlane facePlane(const ZtVector3& n, const ZtVector3& p0) {
    ZtPlane plane;
    plane.normal = n;
    plane.d = -n.dot(p0);
    return plane;
}

// Inside test of a point of the triangle's plane, with the area tolerance.
inline bool insideTriangle(const ZtTriangle* tri, const ZtVector3& n, const ZtVector3& p) {
    const ZtVector3* v[3] = {&tri->p0, &tri->p1, &tri->p2};
    for (u32 k = 0; k < 3; ++k) {
        const ZtVector3& a = *v[k];
        const ZtVector3& b = *v[(k + 1) % 3];
        if (!(n.dot((a - p).cross(b - a)) >= INSIDE_TOLERANCE)) return false;
    }
    return true;
}

// Unit vector along v, v itself when shorter than FLT_EPSILON.
inline ZtVector3 unitOr(const ZtVector3& v) {
    ZtVector3 u = v;
    u.normalize();
    return u;
}

// Unit direction and length of a segment; a zero direction for a length
// below FLT_EPSILON.
inline ZtVector3 segmentDirection(const ZtVector3& a, const ZtVector3& b, f32* length) {
    const ZtVector3 d = b - a;
    const f32 len = d.length();
    *length = len;
    if (!(len >= EPSILON)) return {};
    return d * (1.f / len);
}

// Edges of the region codes: 1 p0 -> p1, 2 p2 -> p0, 4 p1 -> p2.
inline ZtLineSegment regionEdge(const ZtTriangle* tri, u32 region) {
    switch (region) {
        case 1: return {tri->p0, tri->p1};
        case 2: return {tri->p2, tri->p0};
        default: return {tri->p1, tri->p2};
    }
}
// Vertices of the corner codes: 3 p0, 5 p1, 6 p2.
inline const ZtVector3& regionCorner(const ZtTriangle* tri, u32 region) {
    return region == 5 ? tri->p1 : region == 6 ? tri->p2 : tri->p0;
}

// Point against a flat triangle: the nearest of its three edges.
bool contactFlatTrianglePoint(const ZtTriangle* tri, const ZtVector3& n, const ZtVector3& p, Contact* out) {
    const ZtLineSegment edges[3] = {{tri->p0, tri->p1}, {tri->p1, tri->p2}, {tri->p2, tri->p0}};
    f32 best = FLOAT_MAX;
    ZtVector3 q;
    for (const ZtLineSegment& e : edges) {
        ZtVector3 delta, closest;
        f32 t = 0.f;
        const f32 d2 = closestLineSegmentPoint(&e, &p, &delta, &closest, &t);
        if (d2 < best) {
            best = d2;
            q = closest;
        }
    }
    if (best < TOUCH) {
        write(out, q, n, 0.f, 0.f, 0);
        return true;
    }
    const f32 dist = std::sqrt(best);
    write(out, q, (p - q) * (1.f / dist), dist, 0.f, 0);
    return false;
}

} // namespace

// --- Crossings with planes. --------------------------------------------------

bool contactLinePlane(const ZtLine* line, const ZtPlane* plane, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 n = vec(plane->normal);
    const f32 den = n.dot(line->dir);
    const f32 s = n.dot(line->from) + plane->d;
    if (den > -PLANE_PARALLEL_EPSILON && den < PLANE_PARALLEL_EPSILON) {
        write(onA, line->from, -n, 0.f, 0.f, 0);
        write(onB, line->from, n, 0.f, 0.f, 0);
        if (outT != nullptr) *outT = 0.f;
        return false;
    }
    const f32 t = std::fabs(s) <= EPSILON ? 0.f : -s / den;
    const ZtVector3 p = line->from + line->dir * t;
    if (outT != nullptr) *outT = t;
    write(onA, p, -n, 0.f, t, 1);
    write(onB, p, n, 0.f, 0.f, 1);
    return true;
}

bool contactRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 n = vec(plane->normal);
    const f32 den = n.dot(ray->dir);
    if (den > -PLANE_PARALLEL_EPSILON && den < PLANE_PARALLEL_EPSILON) return false;
    const f32 s = n.dot(ray->from) + plane->d;
    const f32 t = -s / den;
    if (!(t >= 0.f)) return false;
    const ZtVector3 side = s >= 0.f ? n : -n;
    const ZtVector3 p = ray->from + ray->dir * t;
    if (outT != nullptr) *outT = t;
    write(onA, p, -side, 0.f, t, 1);
    write(onB, p, side, 0.f, t, 1);
    return true;
}

bool contactRayPlaneXZ(const ZtRay* ray, const ZtPlaneXZ* plane, f32* outT, Contact* onA, Contact* onB) {
    const f32 dy = ray->dir.y;
    if (std::fabs(dy) < PARALLEL_EPSILON) return false;
    const f32 s = ray->from.y + plane->d;
    const f32 t = -s / dy;
    if (!(t >= 0.f)) return false;
    const ZtVector3 side(0.f, s >= 0.f ? 1.f : -1.f, 0.f);
    const ZtVector3 p = ray->from + ray->dir * t;
    if (outT != nullptr) *outT = t;
    write(onA, p, -side, 0.f, t, 1);
    write(onB, p, side, 0.f, t, 1);
    return true;
}

bool contactLineSegmentPlaneXZ(const ZtLineSegment* segment, const ZtPlaneXZ* plane, f32* outT, Contact* onA,
                               Contact* onB) {
    const ZtVector3 d = segment->p1 - segment->p0;
    if (std::fabs(d.y) < PARALLEL_EPSILON) return false;
    const f32 s = segment->p0.y + plane->d;
    const f32 f = -s / d.y;
    if (!(f >= 0.f && f <= 1.f)) return false;
    const f32 value = f * d.length();
    const ZtVector3 side(0.f, s >= 0.f ? 1.f : -1.f, 0.f);
    const ZtVector3 p = segment->p0 + d * f;
    if (outT != nullptr) *outT = value;
    write(onA, p, -side, 0.f, value, 1);
    write(onB, p, side, 0.f, value, 1);
    return true;
}

// --- Crossings with triangles. -----------------------------------------------

bool contactLineTriangle(const ZtLine* line, const ZtTriangle* triangle, f32* outT, Contact* onA, Contact* onB) {
    bool flat = false;
    const ZtVector3 n = faceNormal(triangle, &flat);
    // A triangle of zero area has no plane: every line is parallel to it.
    if (flat) {
        if (outT != nullptr) *outT = 0.f;
        return false;
    }
    const ZtPlane plane = facePlane(n, triangle->p0);
    Contact tmp;
    if (!contactLinePlane(line, &plane, outT, &tmp, nullptr)) return false;
    if (onA != nullptr) onA->copy(&tmp);
    if (onB != nullptr) {
        // The triangle's record keeps its own t and hit.
        onB->point = tmp.point;
        onB->normal = n;
        onB->distance = 0.f;
    }
    return insideTriangle(triangle, n, tmp.point);
}

bool contactRayTriangle(const ZtRay* ray, const ZtTriangle* triangle, f32* outT, Contact* onA, Contact* onB) {
    // The plane test and the inside test worked on the unnormalised face
    // normal m = e1 x e2 (|m| = len): with n = m / len, n . dir = (m . dir) /
    // len, and the inside test of the crossing p = p0 + u e1 + v e2, n . ((a -
    // p) x (b - a)) >= tolerance on each edge, is v len, (1 - u - v) len and
    // u len >= tolerance, with u and v the crossing's barycentric weights.
    // Compared in squares, the same answers need no square root unless the
    // records are asked for, and one division.
    const ZtVector3 e1 = triangle->p1 - triangle->p0;
    const ZtVector3 e2 = triangle->p2 - triangle->p0;
    const ZtVector3 m = e1.cross(e2);
    const f32 lenSq = m.dot(m);
    if (!(lenSq >= EPSILON * EPSILON)) return false; // no plane
    const f32 den = m.dot(ray->dir);
    if (den * den < PLANE_PARALLEL_EPSILON * PLANE_PARALLEL_EPSILON * lenSq) return false;
    const ZtVector3 s0 = ray->from - triangle->p0;
    const f32 s = m.dot(s0); // len times the signed distance of `from`
    const f32 inv = 1.f / den;
    const f32 t = -s * inv;
    if (!(t >= 0.f)) return false;
    if (outT != nullptr) *outT = t;
    if (onA != nullptr || onB != nullptr) {
        const ZtVector3 n = m * (1.f / std::sqrt(lenSq));
        const ZtVector3 side = s >= 0.f ? n : -n;
        const ZtVector3 p = ray->from + ray->dir * t;
        write(onA, p, -side, 0.f, t, 1);
        write(onB, p, side, 0.f, t, 1);
    }
    // Barycentric weights of the crossing, with q = s0 x dir:
    // u = -(q . e2) / den, v = (q . e1) / den. A weight w passes when
    // w len >= tolerance (negative): always when w >= 0, else when
    // w^2 len^2 <= tolerance^2.
    const f32 limitSq = INSIDE_TOLERANCE * INSIDE_TOLERANCE;
    const auto passes = [&](f32 w) { return w >= 0.f || w * w * lenSq <= limitSq; };
    const ZtVector3 q = s0.cross(ray->dir);
    const f32 u = -q.dot(e2) * inv;
    if (!passes(u)) return false;
    const f32 v = q.dot(e1) * inv;
    return passes(v) && passes(1.f - u - v);
}

bool contactLineSegmentTriangle(const ZtLineSegment* segment, const ZtTriangle* triangle, f32* outT, Contact* onA,
                                Contact* onB) {
    bool flat = false;
    const ZtVector3 n = faceNormal(triangle, &flat);
    const ZtPlane plane = facePlane(n, triangle->p0);
    f32 value = 0.f;
    Contact tmp;
    tmp.distance = FLOAT_MAX;
    bool res = false;
    // A triangle of zero area has no plane: every segment is parallel to it
    // (and, below, meets no edge).
    bool crossed = false;
    if (flat)
        value = FLOAT_MAX;
    else
        crossed = geomSegmentPlaneHit(segment, &plane, &value, &tmp, nullptr);
    if (crossed) {
        res = insideTriangle(triangle, n, tmp.point);
    } else if (value != FLOAT_MAX) {
        return false; // the segment ends before the plane
    } else {
        if (n.dot(segment->p0) + plane.d > TOUCH) return false;
        // The segment lies in the plane: it crosses at the nearest edge it
        // meets. A flat triangle has no plane to lie in, and a segment of no
        // length no line to meet an edge with.
        f32 length = 0.f;
        const ZtVector3 u = segmentDirection(segment->p0, segment->p1, &length);
        if (!flat && length >= EPSILON) {
            const ZtLine segLine{segment->p0, u};
            const ZtVector3* v[3] = {&triangle->p0, &triangle->p1, &triangle->p2};
            f32 best = FLOAT_MAX;
            for (u32 k = 0; k < 3; ++k) {
                f32 edgeLength = 0.f;
                const ZtVector3 e = segmentDirection(*v[k], *v[(k + 1) % 3], &edgeLength);
                if (!(edgeLength >= EPSILON)) continue;
                const ZtLine edgeLine{*v[k], e};
                f32 s = 0.f, t = 0.f;
                const f32 d2 = distSqLineLine(&segLine, &edgeLine, &s, &t);
                if (d2 < best && s >= 0.f && s <= length && t >= 0.f && t <= edgeLength) {
                    best = d2;
                    value = s;
                    res = true;
                    const ZtVector3 at = *v[k] + e * t;
                    tmp.set(&at, &u, 0.f, s, 1);
                }
            }
        }
    }
    if (outT != nullptr) *outT = value;
    write(onA, tmp.point, tmp.normal, tmp.distance, tmp.t, tmp.hit);
    write(onB, tmp.point, -tmp.normal, tmp.distance, 0.f, tmp.hit);
    return res;
}

// --- Triangle contact queries. -----------------------------------------------

bool contactTrianglePoint(const ZtTriangle* triangle, const ZtVector3* point, Contact* onTriangle) {
    bool flat = false;
    const ZtVector3 n = faceNormal(triangle, &flat);
    const ZtVector3& p = *point;
    // A flat triangle would classify every point as over its face.
    if (flat) return contactFlatTrianglePoint(triangle, n, p, onTriangle);
    const u32 region = classifyPointTriangle(&triangle->p0, &triangle->p1, &triangle->p2, &p);
    switch (region) {
        case 0: {
            const f32 s = n.dot(p) - n.dot(triangle->p0);
            if (std::fabs(s) < TOUCH) {
                write(onTriangle, p, n, 0.f, 0.f, 0);
                return true;
            }
            write(onTriangle, p - n * s, s >= 0.f ? n : -n, std::fabs(s), 0.f, 0);
            return false;
        }
        case 1:
        case 2:
        case 4: {
            const ZtLineSegment edge = regionEdge(triangle, region);
            ZtVector3 delta, q;
            f32 t = 0.f;
            const f32 d2 = closestLineSegmentPoint(&edge, &p, &delta, &q, &t);
            if (d2 < TOUCH) {
                write(onTriangle, q, n, 0.f, 0.f, 0);
                return true;
            }
            const f32 dist = std::sqrt(d2);
            write(onTriangle, q, (p - q) * (1.f / dist), dist, 0.f, 0);
            return false;
        }
        default: {
            const ZtVector3& v = regionCorner(triangle, region);
            const ZtVector3 delta = p - v;
            const f32 d2 = delta.dot(delta);
            if (d2 < TOUCH) {
                write(onTriangle, v, n, 0.f, 0.f, 0);
                return true;
            }
            const f32 dist = std::sqrt(d2);
            write(onTriangle, v, delta * (1.f / dist), dist, 0.f, 0);
            return false;
        }
    }
}

bool contactTriangleSphere(const ZtTriangle* triangle, const ZtSphere* sphere, Contact* onTriangle,
                           Contact* onSphere) {
    Contact work;
    work.distance = FLOAT_MAX;
    const ZtVector3 centre = sphere->center();
    contactTrianglePoint(triangle, &centre, &work);
    const f32 d = work.distance - sphere->r;
    const u8 overlap = d < TOUCH ? 1 : 0;
    write(onTriangle, work.point, work.normal, d, 0.f, overlap);
    write(onSphere, centre - work.normal * sphere->r, -work.normal, d, 0.f, overlap);
    return overlap != 0;
}

namespace {

// The part shared by the line and the ray once the crossing X at parameter t
// is known. `isRay` selects the ray's closest-point forms and its origin rule.
bool triangleCrossing(const ZtTriangle* tri, const ZtVector3& from, const ZtVector3& dir, bool isRay,
                      const ZtVector3& x, f32 t, Contact* out) {
    f32 w0 = 0.f, w1 = 0.f, w2 = 0.f;
    const u32 region = barycentricTriangle(tri, &x, &w0, &w1, &w2);
    const bool pierced = region == 0;
    if (out == nullptr) return pierced;

    switch (region) {
        case 0: {
            // The way out: the edge opposite the vertex of smallest weight.
            ZtLineSegment edge;
            if (w0 > w1)
                edge = w1 > w2 ? ZtLineSegment{tri->p0, tri->p1} : ZtLineSegment{tri->p0, tri->p2};
            else
                edge = w0 > w2 ? ZtLineSegment{tri->p1, tri->p0} : ZtLineSegment{tri->p1, tri->p2};
            ZtVector3 delta, e;
            f32 s = 0.f;
            closestLineSegmentPoint(&edge, &x, &delta, &e, &s);
            const ZtVector3 toEdge = e - x;
            const f32 d2 = toEdge.dot(toEdge);
            if (isRay && d2 > t * t)
                write(out, x, dir, -t, 0.f, 1);
            else
                write(out, e, unitOr(toEdge), -std::sqrt(d2), 0.f, 1);
            break;
        }
        case 1:
        case 2:
        case 4: {
            const ZtLineSegment edge = regionEdge(tri, region);
            f32 edgeLength = 0.f;
            const ZtVector3 u = segmentDirection(edge.p0, edge.p1, &edgeLength);
            f32 sLine = 0.f, sEdge = 0.f;
            if (isRay) {
                const ZtRay ray{from, dir};
                distSqRayLineSegment(&ray, &edge, &sLine, &sEdge);
            } else {
                const ZtLine line{from, dir};
                distSqLineSegmentLine(&edge, &line, &sEdge, &sLine);
            }
            const ZtVector3 qL = from + dir * sLine;
            const ZtVector3 qE = edge.p0 + u * sEdge;
            const ZtVector3 gap = qE - qL;
            write(out, qL, unitOr(gap), gap.length(), 0.f, 0);
            break;
        }
        default: {
            const ZtVector3& v = regionCorner(tri, region);
            f32 s = 0.f;
            if (isRay) {
                const ZtRay ray{from, dir};
                distSqRayPoint(&ray, &v, &s);
            } else {
                const ZtLine line{from, dir};
                distSqLinePoint(&line, &v, &s);
            }
            const ZtVector3 qL = from + dir * s;
            const ZtVector3 gap = v - qL;
            write(out, qL, unitOr(gap), gap.length(), 0.f, 0);
            break;
        }
    }
    return pierced;
}

} // namespace

bool contactTriangleLine(const ZtTriangle* triangle, const ZtLine* line, Contact* onTriangle, f32* outT) {
    const ZtPlane plane = facePlane(faceNormal(triangle), triangle->p0);
    f32 t = 0.f;
    Contact crossing;
    if (!contactLinePlane(line, &plane, &t, &crossing, nullptr)) {
        if (outT != nullptr) *outT = 0.f;
        return contactTrianglePoint(triangle, &line->from, onTriangle);
    }
    if (outT != nullptr) *outT = t;
    return triangleCrossing(triangle, line->from, line->dir, false, crossing.point, t, onTriangle);
}

bool contactTriangleRay(const ZtTriangle* triangle, const ZtRay* ray, Contact* onTriangle, f32* outT) {
    const ZtPlane plane = facePlane(faceNormal(triangle), triangle->p0);
    f32 t = 0.f;
    Contact crossing;
    if (!contactRayPlane(ray, &plane, &t, &crossing, nullptr)) {
        if (outT != nullptr) *outT = 0.f;
        return contactTrianglePoint(triangle, &ray->from, onTriangle);
    }
    if (outT != nullptr) *outT = t;
    return triangleCrossing(triangle, ray->from, ray->dir, true, crossing.point, t, onTriangle);
}

// --- Two triangles. ----------------------------------------------------------

namespace {

constexpr f32 MAX_FACE_EDGE = 500000.0f;
constexpr f32 MAX_EDGE_COSINE = 0.99999988f;
constexpr f32 MIN_FACE_CROSS = 0.0001f;

// Whether the vertex-face test may use the triangle's face.
bool wellFormed(const ZtTriangle* tri) {
    const ZtVector3 e0 = tri->p1 - tri->p0;
    const ZtVector3 e1 = tri->p2 - tri->p1;
    const ZtVector3 e2 = tri->p0 - tri->p2;
    const f32 l0 = e0.length(), l1 = e1.length(), l2 = e2.length();
    for (f32 l : {l0, l1, l2})
        if (!(l < MAX_FACE_EDGE && l >= EPSILON)) return false;
    if (!(std::fabs(e0.dot(e1) / (l0 * l1)) < MAX_EDGE_COSINE)) return false;
    const ZtVector3 f = tri->p2 - tri->p0;
    const ZtVector3 c = e0.cross(f);
    if (!(c.dot(c) >= MIN_FACE_CROSS)) return false;
    const f32 fe = f.dot(e0);
    return f.dot(f) * e0.dot(e0) - fe * fe != 0.f;
}

} // namespace

void contactTriangleTriangle(const ZtTriangle* a, const ZtTriangle* b, Contact* onA, Contact* onB) {
    const ZtVector3* va[3] = {&a->p0, &a->p1, &a->p2};
    const ZtVector3* vb[3] = {&b->p0, &b->p1, &b->p2};
    // Edge k runs from vertex k to vertex k + 1.
    ZtLineSegment ea[3], eb[3];
    ZtVector3 ua[3], ub[3];
    bool degA[3], degB[3];
    for (u32 k = 0; k < 3; ++k) {
        ea[k] = {*va[k], *va[(k + 1) % 3]};
        eb[k] = {*vb[k], *vb[(k + 1) % 3]};
        const ZtVector3 da = ea[k].p1 - ea[k].p0;
        const ZtVector3 db = eb[k].p1 - eb[k].p0;
        degA[k] = da.dot(da) < EPSILON;
        degB[k] = db.dot(db) < EPSILON;
        ua[k] = degA[k] ? ZtVector3() : da * (1.f / std::sqrt(da.dot(da)));
        ub[k] = degB[k] ? ZtVector3() : db * (1.f / std::sqrt(db.dot(db)));
    }

    f32 best = FLOAT_MAX;
    ZtVector3 pa, pb;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            ZtVector3 qa = ea[i].p0, qb = eb[j].p0;
            f32 dist;
            if (!degA[i] && !degB[j]) {
                f32 s = 0.f, t = 0.f;
                dist = std::sqrt(distSqLineSegmentLineSegment(&ea[i], &eb[j], &s, &t));
                qa = ea[i].p0 + ua[i] * s;
                qb = eb[j].p0 + ub[j] * t;
            } else if (!degA[i]) {
                f32 s = 0.f;
                dist = std::sqrt(distSqLineSegmentPoint(&ea[i], &eb[j].p0, &s));
                qa = ea[i].p0 + ua[i] * s;
            } else if (!degB[j]) {
                f32 t = 0.f;
                dist = std::sqrt(distSqLineSegmentPoint(&eb[j], &ea[i].p0, &t));
                qb = eb[j].p0 + ub[j] * t;
            } else {
                dist = (qa - qb).length();
            }
            if (dist < best) {
                best = dist;
                pa = qa;
                pb = qb;
            }
        }
    }

    if (wellFormed(b)) {
        for (u32 k = 0; k < 3; ++k) {
            Contact c;
            contactTrianglePoint(b, va[k], &c);
            if (c.distance < best) {
                best = c.distance;
                pa = *va[k];
                pb = c.point;
            }
        }
    }
    if (wellFormed(a)) {
        for (u32 k = 0; k < 3; ++k) {
            Contact c;
            contactTrianglePoint(a, vb[k], &c);
            if (c.distance < best) {
                best = c.distance;
                pa = c.point;
                pb = *vb[k];
            }
        }
    }

    const ZtVector3 d = pb - pa;
    const f32 length = d.length();
    const ZtVector3 normal = length >= EPSILON ? d * (1.f / length) : d;
    const u8 hit = length < EPSILON ? 1 : 0;
    write(onA, pa, normal, length, 0.f, hit);
    write(onB, pb, -normal, length, 0.f, hit);
}

} // namespace ZtCollision

bool geomSegmentPlaneHit(const ZtLineSegment* segment, const ZtPlane* plane, f32* outT, ZtCollision::Contact* onA,
                         ZtCollision::Contact* onB) {
    using namespace ZtCollision;
    const ZtVector3 n = vec(plane->normal);
    const ZtVector3 d = segment->p1 - segment->p0;
    const f32 den = n.dot(d);
    if (den > -PLANE_PARALLEL_EPSILON && den < PLANE_PARALLEL_EPSILON) {
        if (outT != nullptr) *outT = FLOAT_MAX;
        return false;
    }
    const f32 s = n.dot(segment->p0) + plane->d;
    const f32 f = -s / den;
    if (!(f >= 0.f && f <= 1.f)) return false;
    const f32 value = f * d.length();
    const ZtVector3 side = s >= 0.f ? n : -n;
    const ZtVector3 p = segment->p0 + d * f;
    if (outT != nullptr) *outT = value;
    write(onA, p, -side, 0.f, value, 1);
    write(onB, p, side, 0.f, value, 1);
    return true;
}
