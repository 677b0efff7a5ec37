#include "framework/geometry/ZtCollisionLineOverlap.h"

#include <cmath>

namespace ZtCollision {

bool testLinePoint(const ZtLine* line, const ZtVector3* point) {
    return distSqLinePoint(line, point) < EPSILON;
}

bool testLineLine(const ZtLine* a, const ZtLine* b) { return distSqLineLine(a, b) < EPSILON; }

bool testLineRay(const ZtLine* line, const ZtRay* ray) { return distSqRayLine(ray, line) < EPSILON; }

bool testLineLineSegment(const ZtLine* line, const ZtLineSegment* segment) {
    return distSqLineSegmentLine(segment, line) < EPSILON;
}

bool testRayPoint(const ZtRay* ray, const ZtVector3* point) { return distSqRayPoint(ray, point) < EPSILON; }

bool testRayLine(const ZtRay* ray, const ZtLine* line) { return distSqRayLine(ray, line) < EPSILON; }

bool testRayRay(const ZtRay* a, const ZtRay* b) { return distSqRayRay(a, b) < EPSILON; }

bool testRayLineSegment(const ZtRay* ray, const ZtLineSegment* segment) {
    return distSqRayLineSegment(ray, segment) < EPSILON;
}

bool testLinePlane(const ZtLine* line, const ZtPlane* plane) {
    const ZtVector3 n = plane->getNormal();
    const f32 den = n.dot(line->dir);
    if (std::fabs(den) >= PLANE_PARALLEL_EPSILON) return true;
    return std::fabs(n.dot(line->from) + plane->d) <= EPSILON;
}

} // namespace ZtCollision
