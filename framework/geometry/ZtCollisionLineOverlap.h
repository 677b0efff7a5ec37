#pragma once
// Yes-or-no overlap of the infinite kinds (lines and rays) with points,
// lines, rays, segments and planes.
//
// The thin pairs answer true exactly when the squared distance of the two,
// as the closest-point primitives of ZtCollision.h measure it, is strictly
// below EPSILON. The first record is of the kind named first; the distance
// primitive is called with the operands in its own order.
//
// The crossing parameters of a line or ray with a plane (FLOAT_MAX for a
// parallel direction) are crossLinePlane and crossRayPlane
// (ZtCollisionCylinder.h); the vertical-ray probe is contactRayYPlane
// (ZtCollisionTriangleTests.h).

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

bool testLinePoint(const ZtLine* line, const ZtVector3* point);
bool testLineLine(const ZtLine* a, const ZtLine* b);
bool testLineRay(const ZtLine* line, const ZtRay* ray);
bool testLineLineSegment(const ZtLine* line, const ZtLineSegment* segment);
bool testRayPoint(const ZtRay* ray, const ZtVector3* point);
bool testRayLine(const ZtRay* ray, const ZtLine* line);
bool testRayRay(const ZtRay* a, const ZtRay* b);
bool testRayLineSegment(const ZtRay* ray, const ZtLineSegment* segment);

// A line that is not parallel to the plane (|n . dir| >= 1e-5) always meets
// it; a parallel one only when its origin lies on the plane
// (|n . from + d| <= EPSILON).
bool testLinePlane(const ZtLine* line, const ZtPlane* plane);

} // namespace ZtCollision
