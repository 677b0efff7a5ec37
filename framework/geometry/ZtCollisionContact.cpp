// Static contact queries: shapes against a plane and a horizontal plane, and
// spheres and capsules against points, line kinds, spheres and capsules.
//
// The plane is a two-sided sheet here. The round queries reduce each pair to
// the closest points of two core features (a centre, an axis) and offset them
// by the radii.

#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

constexpr ZtVector3 kUnitX(1.f, 0.f, 0.f);
constexpr ZtVector3 kUnitY(0.f, 1.f, 0.f);
constexpr ZtVector3 kZero;

using ZtCollisionVec::lengthSq;

bool isPointCapsule(const ZtCapsule* c) { return lengthSq(c->p1 - c->p0) < EPSILON; }

ZtLineSegment axisOf(const ZtCapsule* c) { return {c->p0, c->p1}; }

ZtSphere endSphere(const ZtCapsule* c) {
    ZtSphere s;
    s.pos = c->p0;
    s.r = c->r;
    return s;
}

// Unit direction of p0-p1 (the zero vector for coincident points).
ZtVector3 directionOf(const ZtVector3& p0, const ZtVector3& p1) {
    const ZtVector3 d = p1 - p0;
    const f32 sq = lengthSq(d);
    if (!(sq > 0.f)) return kZero;
    return d * (1.f / std::sqrt(sq));
}

void write(Contact* c, const ZtVector3& point, const ZtVector3& normal, f32 distance, f32 t, bool hit) {
    if (c) c->set(point, normal, distance, t, hit ? 1 : 0);
}

// Writes point, normal and distance only; t and hit keep the caller's values.
void writeSurface(Contact* c, const ZtVector3& point, const ZtVector3& normal, f32 distance) {
    if (!c) return;
    c->point = ZtVector3(point.x, point.y, point.z);
    c->normal = ZtVector3(normal.x, normal.y, normal.z);
    c->distance = distance;
}

void store(f32* out, f32 value) {
    if (out) *out = value;
}

// ---- planes ---------------------------------------------------------------

// A plane given as unit normal and offset; the horizontal plane is the
// normal +Y with its own offset.
struct PlaneForm {
    ZtVector3 n;
    f32 d;
    f32 dist(const ZtVector3& p) const { return n.dot(p) + d; }
    ZtVector3 foot(const ZtVector3& p) const { return p - n * dist(p); }
};

PlaneForm formOf(const ZtPlane* p) { return {p->getNormal(), p->d}; }
PlaneForm formOf(const ZtPlaneXZ* p) { return {kUnitY, p->d}; }

void planePoint(const PlaneForm& pl, const ZtVector3& p, Contact* onPlane) {
    const f32 s = pl.dist(p);
    write(onPlane, pl.foot(p), s > 0.f ? pl.n : -pl.n, std::fabs(s), 0.f, std::fabs(s) < PARALLEL_EPSILON);
}

bool planeSegment(const PlaneForm& pl, const ZtLineSegment* segment, f32* d0Out, f32* d1Out, Contact* onPlane,
                  f32* tOut, u8 crossingMode) {
    const ZtVector3& p0 = segment->p0;
    const ZtVector3& p1 = segment->p1;
    const ZtVector3 D = p1 - p0;
    const f32 L = std::sqrt(lengthSq(D));
    const f32 d0 = pl.dist(p0);
    const f32 d1 = pl.dist(p1);
    store(d0Out, d0);
    store(d1Out, d1);

    // Parallel. A segment of zero length has no direction and is handled
    // here too, as the point p0.
    const f32 dn = pl.n.dot(D);
    if (!(L > 0.f) || std::fabs(dn * (1.f / L)) < PARALLEL_EPSILON) {
        store(tOut, 0.f);
        if (std::fabs(d0) < PARALLEL_EPSILON) {
            write(onPlane, p0, pl.n, 0.f, 0.f, true);
            return true;
        }
        write(onPlane, pl.foot(p0), d0 >= 0.f ? pl.n : -pl.n, std::fabs(d0), 0.f, false);
        return false;
    }

    if (crossingMode == 0 && ((d0 < 0.f && 0.f < d1) || (d0 > 0.f && 0.f > d1))) {
        // The end nearer to the plane; a tie takes the end on the negative
        // side. The normal points toward the side where the rest of the
        // segment lies, the distance is minus that end's depth.
        const bool takeP0 = d0 < 0.f ? (-d0 <= d1) : (d0 < -d1);
        const ZtVector3& end = takeP0 ? p0 : p1;
        const f32 s = takeP0 ? d0 : d1;
        const ZtVector3 endNormal = s > 0.f ? pl.n : -pl.n;
        write(onPlane, pl.foot(end), -endNormal, -std::fabs(s), 0.f, true);
        store(tOut, takeP0 ? 0.f : L);
        return true;
    }

    const f32 f = -d0 / dn;
    if (0.f <= f && f <= 1.f) {
        write(onPlane, p0 + D * f, pl.n, d0 < d1 ? d0 : d1, 0.f, true);
        store(tOut, f * L);
        return true;
    }
    if (f > 1.f) {
        write(onPlane, pl.foot(p1), d1 >= 0.f ? pl.n : -pl.n, std::fabs(d1), 0.f, false);
        store(tOut, L);
        return false;
    }
    write(onPlane, pl.foot(p0), d0 >= 0.f ? pl.n : -pl.n, std::fabs(d0), 0.f, false);
    store(tOut, 0.f);
    return false;
}

bool spherePlane(const ZtSphere* sphere, const PlaneForm& pl, Contact* onSphere, Contact* onPlane) {
    const ZtVector3 c = sphere->center();
    const f32 r = sphere->r;
    const f32 s = pl.dist(c);
    const bool overlap = r > std::fabs(s);
    if (s > 0.f) {
        write(onSphere, c - pl.n * r, -pl.n, s - r, 0.f, overlap);
        write(onPlane, pl.foot(c), pl.n, s - r, 0.f, overlap);
    } else {
        write(onSphere, c + pl.n * r, pl.n, -s - r, 0.f, overlap);
        write(onPlane, pl.foot(c), -pl.n, -s - r, 0.f, overlap);
    }
    return overlap;
}

// Shared ending of the box queries: vmax and vmin are the corners farthest
// along n and along -n.
bool boxPlane(const PlaneForm& pl, const ZtVector3& vmax, const ZtVector3& vmin, Contact* onBox, Contact* onPlane) {
    const f32 dmax = pl.dist(vmax);
    const f32 dmin = pl.dist(vmin);
    if (dmin < 0.f && 0.f < dmax) {
        // Straddling: report the shallower side (ties take the negative one).
        if (std::fabs(dmin) <= std::fabs(dmax)) {
            write(onBox, vmin, -pl.n, dmin, 0.f, true);
            write(onPlane, pl.foot(vmin), pl.n, dmin, 0.f, true);
        } else {
            write(onBox, vmax, pl.n, -dmax, 0.f, true);
            write(onPlane, pl.foot(vmax), -pl.n, -dmax, 0.f, true);
        }
        return true;
    }
    if (dmax <= 0.f) {
        write(onBox, vmax, pl.n, -dmax, 0.f, false);
        write(onPlane, pl.foot(vmax), -pl.n, -dmax, 0.f, false);
        return false;
    }
    write(onBox, vmin, -pl.n, dmin, 0.f, false);
    write(onPlane, pl.foot(vmin), pl.n, dmin, 0.f, false);
    return false;
}

bool aabbPlane(const ZtAABB* box, const PlaneForm& pl, Contact* onBox, Contact* onPlane) {
    const ZtVector3& lo = box->minpos;
    const ZtVector3& hi = box->maxpos;
    const ZtVector3& n = pl.n;
    const ZtVector3 vmax(n.x > 0.f ? hi.x : lo.x, n.y > 0.f ? hi.y : lo.y, n.z > 0.f ? hi.z : lo.z);
    const ZtVector3 vmin(n.x < 0.f ? hi.x : lo.x, n.y < 0.f ? hi.y : lo.y, n.z < 0.f ? hi.z : lo.z);
    return boxPlane(pl, vmax, vmin, onBox, onPlane);
}

// The corner of the box farthest along the world direction `dir`.
ZtVector3 obbCorner(const ZtOBB* box, const ZtMatrix& inverse, const ZtVector3& dir) {
    const ZtVector4 local4 = inverse.transform(ZtVector4(dir.x, dir.y, dir.z, 0.f));
    ZtVector3 local(local4.x, local4.y, local4.z);
    // A zero direction picks the (+, +, +) corner.
    if (local.x == 0.f && local.y == 0.f && local.z == 0.f) local = ZtVector3(1.f, 1.f, 1.f);
    const ZtVector3& e = box->extent;
    const ZtVector4 corner(local.x > 0.f ? e.x : -e.x, local.y > 0.f ? e.y : -e.y, local.z > 0.f ? e.z : -e.z, 1.f);
    const ZtVector4 world = box->coord.transform(corner);
    return {world.x, world.y, world.z};
}

bool obbPlane(const ZtOBB* box, const PlaneForm& pl, Contact* onBox, Contact* onPlane) {
    ZtMatrix inverse;
    inverse.inverse(box->coord); // the identity when coord is singular
    const ZtVector3 vmax = obbCorner(box, inverse, pl.n);
    const ZtVector3 vmin = obbCorner(box, inverse, -pl.n);
    return boxPlane(pl, vmax, vmin, onBox, onPlane);
}

// ---- round shapes ----------------------------------------------------------

// Normal of a capsule query whose cores touch or cross: the part of +X (of +Y
// when the axis runs along X) perpendicular to the axis.
ZtVector3 axisFallbackNormal(const ZtVector3& axis) {
    const ZtVector3 h = std::fabs(axis.dot(kUnitX)) > 0.999f ? kUnitY : kUnitX;
    ZtVector3 n = axis.cross(h).cross(axis);
    n.normalize();
    return n;
}

// Normal from q toward g for a capsule query with squared core distance dsq.
ZtVector3 capsuleNormal(const ZtVector3& q, const ZtVector3& g, f32 dsq, const ZtVector3& axis) {
    if (dsq >= PARALLEL_EPSILON) return (g - q) * (1.f / std::sqrt(dsq));
    return axisFallbackNormal(axis);
}

// Normal from q toward g for the sphere forms against a line kind, which
// always divide by the distance; a centre on the line takes +X.
ZtVector3 lineNormal(const ZtVector3& q, const ZtVector3& g, f32 dist) {
    if (!(dist > 0.f)) return kUnitX;
    return (g - q) * (1.f / dist);
}

// Sphere against a point on a line kind at squared distance dsq.
bool sphereAgainstLineKind(const ZtSphere* sphere, const ZtVector3& g, f32 dsq, Contact* onSphere) {
    const ZtVector3 c = sphere->center();
    const f32 dist = std::sqrt(dsq);
    const ZtVector3 n = lineNormal(c, g, dist);
    writeSurface(onSphere, c + n * sphere->r, n, dist - sphere->r);
    return sphere->r >= dist;
}

} // namespace

// ---- plane queries ---------------------------------------------------------

void contactPlanePoint(const ZtPlane* plane, const ZtVector3* point, Contact* onPlane) {
    planePoint(formOf(plane), *point, onPlane);
}

void contactPlaneXZPoint(const ZtPlaneXZ* plane, const ZtVector3* point, Contact* onPlane) {
    planePoint(formOf(plane), *point, onPlane);
}

bool intersectLinePlane(const ZtLine* line, const ZtPlane* plane, f32* t) {
    const PlaneForm pl = formOf(plane);
    const f32 den = pl.n.dot(line->dir);
    const f32 num = pl.dist(line->from);
    if (std::fabs(den) >= PARALLEL_EPSILON) {
        store(t, -(1.f / den) * num);
        return true;
    }
    store(t, 0.f);
    return std::fabs(num) <= PARALLEL_EPSILON;
}

bool intersectRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* t) {
    const PlaneForm pl = formOf(plane);
    const f32 den = pl.n.dot(ray->dir);
    const f32 num = pl.dist(ray->from);
    if (std::fabs(den) >= PARALLEL_EPSILON) {
        const f32 crossing = -(1.f / den) * num;
        if (crossing >= 0.f) {
            store(t, crossing);
            return true;
        }
        store(t, 0.f);
        return false;
    }
    store(t, 0.f);
    return std::fabs(num) < PARALLEL_EPSILON;
}

bool contactPlaneLineSegment(const ZtPlane* plane, const ZtLineSegment* segment, f32* d0, f32* d1,
                             Contact* onPlane, f32* t, u8 crossingMode) {
    return planeSegment(formOf(plane), segment, d0, d1, onPlane, t, crossingMode);
}

bool intersectLineSegmentPlaneXZ(const ZtLineSegment* segment, const ZtPlaneXZ* plane, f32* t) {
    const ZtVector3& p0 = segment->p0;
    const ZtVector3& p1 = segment->p1;
    const f32 d0 = p0.y + plane->d;
    const f32 d1 = p1.y + plane->d;
    const f32 dy = p1.y - p0.y;
    // The parallel test looks at the height difference itself.
    if (std::fabs(dy) < PARALLEL_EPSILON) {
        store(t, 0.f);
        return std::fabs(d0) < PARALLEL_EPSILON;
    }
    const f32 L = std::sqrt(lengthSq(p1 - p0));
    if ((d0 < 0.f && 0.f < d1) || (d0 > 0.f && 0.f > d1)) {
        const bool takeP0 = d0 < 0.f ? (-d0 <= d1) : (d0 < -d1);
        store(t, takeP0 ? 0.f : L);
        return true;
    }
    const f32 f = -d0 / dy;
    if (0.f <= f && f <= 1.f) {
        store(t, f * L);
        return true;
    }
    store(t, f > 1.f ? L : 0.f);
    return false;
}

bool contactSpherePlane(const ZtSphere* sphere, const ZtPlane* plane, Contact* onSphere, Contact* onPlane) {
    return spherePlane(sphere, formOf(plane), onSphere, onPlane);
}

bool contactSpherePlaneXZ(const ZtSphere* sphere, const ZtPlaneXZ* plane, Contact* onSphere, Contact* onPlane) {
    return spherePlane(sphere, formOf(plane), onSphere, onPlane);
}

bool contactAABBPlane(const ZtAABB* box, const ZtPlane* plane, Contact* onBox, Contact* onPlane) {
    return aabbPlane(box, formOf(plane), onBox, onPlane);
}

bool contactAABBPlaneXZ(const ZtAABB* box, const ZtPlaneXZ* plane, Contact* onBox, Contact* onPlane) {
    return aabbPlane(box, formOf(plane), onBox, onPlane);
}

bool contactOBBPlane(const ZtOBB* box, const ZtPlane* plane, Contact* onBox, Contact* onPlane) {
    return obbPlane(box, formOf(plane), onBox, onPlane);
}

bool contactOBBPlaneXZ(const ZtOBB* box, const ZtPlaneXZ* plane, Contact* onBox, Contact* onPlane) {
    return obbPlane(box, formOf(plane), onBox, onPlane);
}

bool contactCapsulePlane(const ZtCapsule* capsule, const ZtPlane* plane, Contact* onCapsule, Contact* onPlane) {
    if (isPointCapsule(capsule)) {
        const ZtSphere sphere = endSphere(capsule);
        return contactSpherePlane(&sphere, plane, onCapsule, onPlane);
    }
    const ZtLineSegment axis = axisOf(capsule);
    f32 d0, d1, t = 0.f;
    Contact p;
    const bool crosses = planeSegment(formOf(plane), &axis, &d0, &d1, &p, &t, 0);
    const bool overlap = crosses || capsule->r > p.distance;
    const f32 distance = p.distance - capsule->r;
    const ZtVector3 u = directionOf(capsule->p0, capsule->p1);
    write(onCapsule, capsule->p0 + u * t - p.normal * capsule->r, -p.normal, distance, 0.f, overlap);
    write(onPlane, p.point, p.normal, distance, 0.f, overlap);
    return overlap;
}

// ---- sphere queries --------------------------------------------------------

bool contactSpherePoint(const ZtSphere* sphere, const ZtVector3* point, Contact* onSphere) {
    const ZtVector3 c = sphere->center();
    const ZtVector3 delta = *point - c;
    const f32 dsq = lengthSq(delta);
    ZtVector3 n = kUnitX;
    f32 dist = 0.f;
    if (dsq >= PARALLEL_EPSILON) {
        dist = std::sqrt(dsq);
        n = delta * (1.f / dist);
    }
    const bool overlap = sphere->r * sphere->r >= dsq;
    write(onSphere, c + n * sphere->r, n, dist - sphere->r, 0.f, overlap);
    return overlap;
}

bool contactSphereLine(const ZtSphere* sphere, const ZtLine* line, Contact* onSphere, f32* t) {
    const ZtVector3 c = sphere->center();
    f32 tl = 0.f;
    const f32 dsq = distSqLinePoint(line, &c, &tl);
    store(t, tl);
    return sphereAgainstLineKind(sphere, line->from + line->dir * tl, dsq, onSphere);
}

bool contactSphereRay(const ZtSphere* sphere, const ZtRay* ray, Contact* onSphere, f32* t) {
    const ZtVector3 c = sphere->center();
    f32 tr = 0.f;
    const f32 dsq = distSqRayPoint(ray, &c, &tr);
    store(t, tr);
    return sphereAgainstLineKind(sphere, ray->from + ray->dir * tr, dsq, onSphere);
}

bool contactSphereLineSegment(const ZtSphere* sphere, const ZtLineSegment* segment, Contact* onSphere, f32* t) {
    const ZtVector3 c = sphere->center();
    ZtVector3 delta, closest;
    f32 ts = 0.f;
    const f32 dsq = closestLineSegmentPoint(segment, &c, &delta, &closest, &ts);
    store(t, ts);
    return sphereAgainstLineKind(sphere, closest, dsq, onSphere);
}

bool contactSphereSphere(const ZtSphere* a, const ZtSphere* b, Contact* onA, Contact* onB) {
    const ZtVector3 ca = a->center();
    const ZtVector3 cb = b->center();
    const ZtVector3 delta = cb - ca;
    const f32 dsq = lengthSq(delta);
    ZtVector3 n = kUnitX;
    f32 dist = 0.f;
    if (dsq >= PARALLEL_EPSILON) {
        dist = std::sqrt(dsq);
        n = delta * (1.f / dist);
    }
    const f32 radii = a->r + b->r;
    const bool overlap = dsq <= radii * radii;
    const f32 distance = dist - radii;
    write(onA, ca + n * a->r, n, distance, 0.f, overlap);
    write(onB, cb - n * b->r, -n, distance, 0.f, overlap);
    return overlap;
}

// ---- capsule queries -------------------------------------------------------

bool contactCapsulePoint(const ZtCapsule* capsule, const ZtVector3* point, Contact* onCapsule) {
    if (isPointCapsule(capsule)) {
        const ZtSphere sphere = endSphere(capsule);
        return contactSpherePoint(&sphere, point, onCapsule);
    }
    const ZtLineSegment axis = axisOf(capsule);
    ZtVector3 delta, q;
    f32 s = 0.f;
    const f32 dsq = closestLineSegmentPoint(&axis, point, &delta, &q, &s);
    const ZtVector3 a = directionOf(capsule->p0, capsule->p1);
    const ZtVector3 n = capsuleNormal(q, *point, dsq, a);
    const f32 distance = std::sqrt(dsq) - capsule->r;
    write(onCapsule, q + n * capsule->r, n, distance, 0.f, distance <= 0.f);
    return distance <= 0.f;
}

bool contactCapsuleLine(const ZtCapsule* capsule, const ZtLine* line, Contact* onCapsule, f32* t) {
    if (isPointCapsule(capsule)) {
        const ZtSphere sphere = endSphere(capsule);
        return contactSphereLine(&sphere, line, onCapsule, t);
    }
    const ZtLineSegment axis = axisOf(capsule);
    f32 s = 0.f, tl = 0.f;
    const f32 dsq = distSqLineSegmentLine(&axis, line, &s, &tl);
    store(t, tl);
    const ZtVector3 a = directionOf(capsule->p0, capsule->p1);
    const ZtVector3 q = capsule->p0 + a * s;
    const ZtVector3 n = capsuleNormal(q, line->from + line->dir * tl, dsq, a);
    const f32 distance = std::sqrt(dsq) - capsule->r;
    writeSurface(onCapsule, q + n * capsule->r, n, distance);
    return distance <= 0.f;
}

bool contactCapsuleRay(const ZtCapsule* capsule, const ZtRay* ray, Contact* onCapsule, f32* t) {
    if (isPointCapsule(capsule)) {
        const ZtSphere sphere = endSphere(capsule);
        return contactSphereRay(&sphere, ray, onCapsule, t);
    }
    const ZtLineSegment axis = axisOf(capsule);
    f32 tr = 0.f, s = 0.f;
    const f32 dsq = distSqRayLineSegment(ray, &axis, &tr, &s);
    store(t, tr);
    const ZtVector3 a = directionOf(capsule->p0, capsule->p1);
    const ZtVector3 q = capsule->p0 + a * s;
    const ZtVector3 n = capsuleNormal(q, ray->from + ray->dir * tr, dsq, a);
    const f32 distance = std::sqrt(dsq) - capsule->r;
    writeSurface(onCapsule, q + n * capsule->r, n, distance);
    return distance <= 0.f;
}

bool contactCapsuleLineSegment(const ZtCapsule* capsule, const ZtLineSegment* segment, Contact* onCapsule, f32* t) {
    if (isPointCapsule(capsule)) {
        const ZtSphere sphere = endSphere(capsule);
        return contactSphereLineSegment(&sphere, segment, onCapsule, t);
    }
    const ZtLineSegment axis = axisOf(capsule);
    f32 s = 0.f, ts = 0.f;
    const f32 dsq = distSqLineSegmentLineSegment(&axis, segment, &s, &ts);
    store(t, ts);
    const ZtVector3 a = directionOf(capsule->p0, capsule->p1);
    const ZtVector3 q = capsule->p0 + a * s;
    const ZtVector3 g = segment->p0 + directionOf(segment->p0, segment->p1) * ts;
    const ZtVector3 n = capsuleNormal(q, g, dsq, a);
    const f32 dist = std::sqrt(dsq);
    const bool overlap = dist <= capsule->r;
    write(onCapsule, q + n * capsule->r, n, dist - capsule->r, 0.f, overlap);
    return overlap;
}

bool contactCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere, Contact* onCapsule, Contact* onSphere) {
    if (isPointCapsule(capsule)) {
        const ZtSphere end = endSphere(capsule);
        return contactSphereSphere(&end, sphere, onCapsule, onSphere);
    }
    const ZtLineSegment axis = axisOf(capsule);
    const ZtVector3 c = sphere->center();
    ZtVector3 delta, q;
    f32 s = 0.f;
    const f32 dsq = closestLineSegmentPoint(&axis, &c, &delta, &q, &s);
    const ZtVector3 a = directionOf(capsule->p0, capsule->p1);
    ZtVector3 n;
    if (dsq >= PARALLEL_EPSILON) {
        n = delta * (1.f / std::sqrt(dsq));
    } else {
        // The part of (c - q) perpendicular to the axis; zero when the centre
        // lies on the axis.
        n = delta - a * a.dot(delta);
        n.normalize();
    }
    const f32 distance = std::sqrt(dsq) - (capsule->r + sphere->r);
    const bool overlap = distance <= 0.f;
    write(onCapsule, q + n * capsule->r, n, distance, 0.f, overlap);
    write(onSphere, c - n * sphere->r, -n, distance, 0.f, overlap);
    return overlap;
}

bool contactCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, Contact* onA, Contact* onB) {
    const bool pointA = isPointCapsule(a);
    const bool pointB = isPointCapsule(b);
    if (pointA && pointB) {
        const ZtSphere sa = endSphere(a);
        const ZtSphere sb = endSphere(b);
        return contactSphereSphere(&sa, &sb, onA, onB);
    }
    if (pointA) {
        const ZtSphere sa = endSphere(a);
        return contactCapsuleSphere(b, &sa, onB, onA);
    }
    if (pointB) {
        const ZtSphere sb = endSphere(b);
        return contactCapsuleSphere(a, &sb, onA, onB);
    }
    const ZtLineSegment axisA = axisOf(a);
    const ZtLineSegment axisB = axisOf(b);
    f32 s = 0.f, t = 0.f;
    const f32 dsq = distSqLineSegmentLineSegment(&axisA, &axisB, &s, &t);
    const ZtVector3 ua = directionOf(a->p0, a->p1);
    const ZtVector3 ub = directionOf(b->p0, b->p1);
    const ZtVector3 q = a->p0 + ua * s;
    const ZtVector3 g = b->p0 + ub * t;
    const ZtVector3 n = capsuleNormal(q, g, dsq, ua);
    const f32 distance = std::sqrt(dsq) - (a->r + b->r);
    const bool overlap = distance <= 0.f;
    write(onA, q + n * a->r, n, distance, 0.f, overlap);
    write(onB, g - n * b->r, -n, distance, 0.f, overlap);
    return overlap;
}

} // namespace ZtCollision
