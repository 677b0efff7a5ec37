// Boolean overlap tests of points, lines, rays, segments, spheres, capsules
// and planes. Nearly every test is one squared-distance primitive compared
// with a squared radius; thin pairs use a strict comparison against EPSILON,
// round pairs a closed one (touching overlaps).

#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

ZtLineSegment axisOf(const ZtCapsule* c) { return {c->p0, c->p1}; }

using ZtCollisionVec::lengthSq;

// A capsule whose end points nearly coincide is handled as the sphere at p0.
bool isPointCapsule(const ZtCapsule* c) { return lengthSq(c->p1 - c->p0) < EPSILON; }

f32 signedDistance(const ZtPlane* plane, const ZtVector3& p) { return plane->getNormal().dot(p) + plane->d; }

} // namespace

bool testRayYPlane(const ZtRayY* ray, const ZtPlane* plane) {
    const f32 den = plane->normal.y * ray->dirY;
    if (std::fabs(den) < PLANE_PARALLEL_EPSILON) return false;
    const f32 t = (-1.f / den) * signedDistance(plane, ray->from);
    return t >= 0.f;
}

bool testRayPlane(const ZtRay* ray, const ZtPlane* plane) {
    const f32 den = plane->getNormal().dot(ray->dir);
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) return false;
    const f32 t = signedDistance(plane, ray->from) * (-1.f / den);
    return t >= 0.f;
}

bool testLineSegmentPlane(const ZtLineSegment* segment, const ZtPlane* plane, f32* outDistance, f32 slack) {
    const ZtVector3 d = segment->p1 - segment->p0;
    const f32 lenSq = lengthSq(d);
    // A segment of zero length has no direction; it is reported like a
    // parallel one instead of dividing by zero.
    if (!(lenSq > 0.f)) {
        if (outDistance) *outDistance = FLOAT_MAX;
        return false;
    }
    const ZtVector3 u = d * (1.f / std::sqrt(lenSq));
    const f32 den = plane->getNormal().dot(u);
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) {
        if (outDistance) *outDistance = FLOAT_MAX;
        return false;
    }
    const f32 t = -signedDistance(plane, segment->p0) / den;
    if (outDistance) *outDistance = t;
    if (t < 0.f) return false;
    return lenSq + slack >= t * t;
}

bool testLineSegmentPlane(const ZtLineSegment* segment, const ZtPlane* plane) {
    f32 unused;
    return testLineSegmentPlane(segment, plane, &unused, EPSILON);
}

bool testLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point) {
    return distSqLineSegmentPoint(segment, point) < EPSILON;
}

bool testLineSegmentLine(const ZtLineSegment* segment, const ZtLine* line) {
    return distSqLineSegmentLine(segment, line) < EPSILON;
}

bool testLineSegmentRay(const ZtLineSegment* segment, const ZtRay* ray) {
    return distSqRayLineSegment(ray, segment) < EPSILON;
}

bool testLineSegmentLineSegment(const ZtLineSegment* a, const ZtLineSegment* b) {
    return distSqLineSegmentLineSegment(a, b) < EPSILON;
}

bool testSpherePoint(const ZtSphere* sphere, const ZtVector3* point) {
    return sphere->r * sphere->r >= lengthSq(*point - sphere->center());
}

bool testSphereLine(const ZtSphere* sphere, const ZtLine* line) {
    const ZtVector3 c = sphere->center();
    return sphere->r * sphere->r >= distSqLinePoint(line, &c);
}

bool testSphereRay(const ZtSphere* sphere, const ZtRay* ray) {
    const ZtVector3 c = sphere->center();
    return sphere->r * sphere->r >= distSqRayPoint(ray, &c);
}

bool testSphereLineSegment(const ZtSphere* sphere, const ZtLineSegment* segment) {
    const ZtVector3 c = sphere->center();
    return sphere->r * sphere->r >= distSqLineSegmentPoint(segment, &c);
}

bool testSphereSphere(const ZtSphere* a, const ZtSphere* b) {
    const f32 r = a->r + b->r;
    return r * r >= lengthSq(b->center() - a->center());
}

bool testCapsulePoint(const ZtCapsule* capsule, const ZtVector3* point) {
    const f32 rSq = capsule->r * capsule->r;
    if (isPointCapsule(capsule)) return rSq >= lengthSq(*point - capsule->p0);
    const ZtLineSegment axis = axisOf(capsule);
    return rSq >= distSqLineSegmentPoint(&axis, point);
}

bool testCapsuleLine(const ZtCapsule* capsule, const ZtLine* line) {
    const f32 rSq = capsule->r * capsule->r;
    if (isPointCapsule(capsule)) return rSq >= distSqLinePoint(line, &capsule->p0);
    const ZtLineSegment axis = axisOf(capsule);
    return rSq >= distSqLineSegmentLine(&axis, line);
}

bool testCapsuleRay(const ZtCapsule* capsule, const ZtRay* ray) {
    const f32 rSq = capsule->r * capsule->r;
    if (isPointCapsule(capsule)) return rSq >= distSqRayPoint(ray, &capsule->p0);
    const ZtLineSegment axis = axisOf(capsule);
    return rSq >= distSqRayLineSegment(ray, &axis);
}

bool testCapsuleLineSegment(const ZtCapsule* capsule, const ZtLineSegment* segment) {
    const f32 rSq = capsule->r * capsule->r;
    if (isPointCapsule(capsule)) return rSq >= distSqLineSegmentPoint(segment, &capsule->p0);
    const ZtLineSegment axis = axisOf(capsule);
    return rSq >= distSqLineSegmentLineSegment(&axis, segment);
}

bool testCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere) {
    const f32 r = capsule->r + sphere->r;
    const ZtVector3 c = sphere->center();
    if (isPointCapsule(capsule)) return r * r >= lengthSq(c - capsule->p0);
    const ZtLineSegment axis = axisOf(capsule);
    return r * r >= distSqLineSegmentPoint(&axis, &c);
}

bool testCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b) {
    const f32 r = a->r + b->r;
    const f32 rSq = r * r;
    const bool pointA = isPointCapsule(a);
    const bool pointB = isPointCapsule(b);
    const ZtLineSegment axisA = axisOf(a);
    const ZtLineSegment axisB = axisOf(b);
    if (pointA && pointB) return rSq >= lengthSq(b->p0 - a->p0);
    if (pointA) return rSq >= distSqLineSegmentPoint(&axisB, &a->p0);
    if (pointB) return rSq >= distSqLineSegmentPoint(&axisA, &b->p0);
    return rSq >= distSqLineSegmentLineSegment(&axisA, &axisB);
}

bool testCapsulePlane(const ZtCapsule* capsule, const ZtPlane* plane) {
    const f32 r = capsule->r;
    const f32 s0 = signedDistance(plane, capsule->p0);
    if (isPointCapsule(capsule)) return r >= std::fabs(s0);

    const ZtVector3 d = capsule->p1 - capsule->p0;
    const f32 len = std::sqrt(lengthSq(d));
    const ZtVector3 u = d * (1.f / len);
    const f32 den = plane->getNormal().dot(u);
    // Parallel axis, or a crossing behind p0: the end p0 decides.
    if (std::fabs(den) < PARALLEL_EPSILON) return r >= s0;
    const f32 t = -s0 / den;
    if (t < 0.f) return r >= s0;
    if (t <= len) return true;
    return r >= signedDistance(plane, capsule->p1);
}

} // namespace ZtCollision
