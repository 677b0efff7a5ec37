// Casts of a moving sphere against a sphere, a capsule, a plane and a
// horizontal plane, and of a moving axis-aligned box against a plane.
//
// A moving sphere is the path of its centre against the other shape grown by
// the sphere's radius; the touching point is then moved back out by that
// radius. A pair that already overlaps is answered by its static query.

#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

// A motion whose component along the plane normal is below this runs
// parallel to the plane.
constexpr f32 PLANE_MOTION_EPSILON = 1e-4f;
// The box is moved this much short of its touch before its contact corner
// is read, so that the static query sees it on its own side of the plane.
constexpr f32 BOX_APPROACH_GAP = 0.001f;

using ZtCollisionVec::lengthSq;

void store(f32* out, f32 value) {
    if (out) *out = value;
}

void write(Contact* c, const ZtVector3& point, const ZtVector3& normal, f32 distance, f32 t, bool hit) {
    if (c) c->set(point, normal, distance, t, hit ? 1 : 0);
}

ZtSphere sphereAt(const ZtVector3& centre, f32 r) {
    ZtSphere s;
    s.pos = centre;
    s.r = r;
    return s;
}

// Shared ending of the sphere casts against a plane with normal n: s is the
// signed distance of the centre, dn = n . motion (not near 0).
bool spherePlaneImpact(const ZtSphere* a, const ZtVector3& n, f32 s, f32 dn, const ZtVector3& m, f32* outTime,
                       Contact* onA, Contact* onB) {
    const ZtVector3 c = a->center();
    f32 f;
    ZtVector3 p, normal;
    if (s >= 0.f) {
        f = (s - a->r) / -dn;
        p = c + m * f - n * a->r;
        normal = n;
    } else {
        f = (s + a->r) / -dn;
        p = c + m * f + n * a->r;
        normal = -n;
    }
    const bool hit = 0.f <= f && f <= 1.f;
    const f32 time = std::sqrt(lengthSq(m)) * f;
    store(outTime, time);
    write(onA, p, -normal, 0.f, time, hit);
    write(onB, p, normal, 0.f, 0.f, hit);
    return hit;
}

} // namespace

bool sweepSphereSphere(const ZtSphere* a, const ZtSphere* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                       Contact* onB) {
    const ZtVector3& m = *motion;
    const f32 lenSq = lengthSq(m);
    if (testSphereSphere(a, b) || lenSq < EPSILON) {
        const bool result = contactSphereSphere(a, b, onA, onB);
        store(outTime, 0.f);
        return result;
    }
    // The centre of a against b grown by a's radius.
    const ZtVector3 ca = a->center();
    const ZtVector3 cb = b->center();
    const ZtRay path{ca, m * (1.f / std::sqrt(lenSq))};
    const ZtSphere grown = sphereAt(cb, a->r + b->r);
    Contact onPath;
    f32 t = 0.f;
    if (!contactRaySphere(&path, &grown, &t, &onPath, onB)) return false;

    const bool hit = lenSq > t * t;
    const ZtVector3 centreAtTouch = path.from + path.dir * t;
    ZtVector3 toB = cb - centreAtTouch;
    toB.normalize();
    const ZtVector3 point = centreAtTouch + toB * a->r;
    store(outTime, t);
    write(onA, point, onPath.normal, 0.f, t, hit);
    if (onB) {
        onB->point = point;
        onB->distance = 0.f;
        onB->hit = hit ? 1 : 0;
    }
    return hit;
}

bool sweepSphereCapsule(const ZtSphere* a, const ZtCapsule* capsule, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB) {
    const ZtVector3& m = *motion;
    const f32 lenSq = lengthSq(m);
    if (lenSq < PARALLEL_EPSILON) {
        const bool result = contactCapsuleSphere(capsule, a, onB, onA);
        store(outTime, 0.f);
        return result;
    }
    if (lengthSq(capsule->p1 - capsule->p0) < EPSILON) {
        const ZtSphere end = sphereAt(capsule->p0, capsule->r);
        return sweepSphereSphere(a, &end, motion, outTime, onA, onB);
    }
    if (testCapsuleSphere(capsule, a)) {
        contactCapsuleSphere(capsule, a, onB, onA);
        store(outTime, 0.f);
        if (onA) onA->hit = 1;
        if (onB) onB->hit = 1;
        return true;
    }

    // The centre's path against the capsule grown by a's radius.
    const ZtVector3 ca = a->center();
    const ZtLineSegment path{ca, ca + m};
    ZtCapsule grown = *capsule;
    grown.r = capsule->r + a->r;
    f32 t = 0.f;
    if (!contactLineSegmentCapsule(&path, &grown, &t, onA, onB)) return false;
    if (t * t > lenSq) return false;

    store(outTime, t);
    if (onA) {
        // From the centre at impact out to the sphere's surface.
        onA->point = onA->point + onA->normal * a->r;
        onA->distance = 0.f;
        onA->t = t;
        onA->hit = 1;
    }
    if (onB) {
        const ZtVector3 point = onB->point - onB->normal * a->r;
        onB->point = point;
        onB->distance = 0.f;
        onB->t = paramLineSegmentPoint(capsule, &point);
        onB->hit = 1;
    }
    return true;
}

bool sweepSpherePlane(const ZtSphere* a, const ZtPlane* plane, const ZtVector3* motion, f32* outTime, Contact* onA,
                      Contact* onB) {
    if (contactSpherePlane(a, plane, onA, onB)) return true;
    const ZtVector3 n = plane->getNormal();
    const f32 dn = n.dot(*motion);
    if (std::fabs(dn) < PLANE_MOTION_EPSILON) {
        const ZtVector3 zero;
        write(onA, zero, zero, 0.f, 0.f, false);
        write(onB, zero, zero, 0.f, 0.f, false);
        return false;
    }
    const f32 s = n.dot(a->center()) + plane->d;
    return spherePlaneImpact(a, n, s, dn, *motion, outTime, onA, onB);
}

bool sweepSpherePlaneXZ(const ZtSphere* a, const ZtPlaneXZ* plane, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB) {
    const f32 s = a->pos.y + plane->d;
    // Touching counts as a start overlap here.
    if (a->r >= std::fabs(s)) {
        contactSpherePlaneXZ(a, plane, onA, onB);
        return true;
    }
    if (std::fabs(motion->y) < PARALLEL_EPSILON) return false;
    return spherePlaneImpact(a, ZtVector3(0.f, 1.f, 0.f), s, motion->y, *motion, outTime, onA, onB);
}

bool sweepAABBPlane(const ZtAABB* box, const ZtPlane* plane, const ZtVector3* motion, f32* outTime, Contact* onA,
                    Contact* onB) {
    if (contactAABBPlane(box, plane, onA, onB)) {
        store(outTime, 0.f);
        return true;
    }
    // A sphere of the box's projected radius about its centre touches the
    // plane exactly when the box does.
    const ZtVector3 n = plane->getNormal();
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 e = box->maxpos - c;
    const f32 R = std::fabs(n.x) * e.x + std::fabs(n.y) * e.y + std::fabs(n.z) * e.z;
    const ZtSphere bound = sphereAt(c, R);
    f32 dist = 0.f;
    if (!sweepSpherePlane(&bound, plane, motion, &dist, nullptr, nullptr)) return false;

    // Read the corner nearest the plane from the box moved to just short of
    // the touch.
    const ZtVector3& m = *motion;
    const f32 len = std::sqrt(lengthSq(m));
    const ZtVector3 u = len < EPSILON ? m : m * (1.f / len);
    const ZtVector3 shift = u * (dist - BOX_APPROACH_GAP);
    const ZtAABB moved{box->minpos + shift, box->maxpos + shift};
    Contact corner;
    corner.distance = FLOAT_MAX;
    contactAABBPlane(&moved, plane, &corner, nullptr);

    store(outTime, dist);
    write(onA, corner.point, -corner.normal, 0.f, dist, true);
    write(onB, corner.point, corner.normal, 0.f, 0.f, true);
    return true;
}

bool sweepAABBPlaneXZ(const ZtAABB* box, const ZtPlaneXZ* plane, const ZtVector3* motion, f32* outTime,
                      Contact* onA, Contact* onB) {
    ZtPlane flat;
    flat.normal = ZtVector3(0.f, 1.f, 0.f);
    flat.d = plane->d;
    return sweepAABBPlane(box, &flat, motion, outTime, onA, onB);
}

} // namespace ZtCollision
