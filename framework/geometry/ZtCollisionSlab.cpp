// Slab tests of axis-aligned boxes against lines, rays and segments: the
// parameter interval inside each pair of parallel face planes is intersected
// axis by axis; an empty intersection means a miss.

#include "framework/geometry/ZtCollisionBox.h"

#include <cmath>

namespace ZtCollision {

namespace {

// Below this magnitude a direction component counts as parallel to its slab.
constexpr f32 SLAB_PARALLEL = 0.001f;
static_assert(std::bit_cast<u32>(SLAB_PARALLEL) == 0x3A83126Fu);

f32 component(const ZtVector3& v, u32 axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

enum class Reach {
    LINE,    // no limit on the parameter
    RAY,     // a slab wholly behind the origin misses
    SEGMENT, // ... and so does a slab wholly beyond `length`
};

// The slab test proper: the origin, the direction (parameters are multiples
// of it) and the reach of the parameter. Writes tmin on success.
bool slab(const ZtAABB* box, const ZtVector3& from, const ZtVector3& dir, Reach reach, f32 length, f32* outT) {
    f32 tmin = -FLOAT_MAX;
    f32 tmax = FLOAT_MAX;
    for (u32 axis = 0; axis < 3; ++axis) {
        const f32 o = component(from, axis);
        const f32 d = component(dir, axis);
        const f32 lo = component(box->minpos, axis);
        const f32 hi = component(box->maxpos, axis);
        if (std::fabs(d) < SLAB_PARALLEL) {
            // An origin on one of the slab's faces passes.
            if (o < lo || o > hi) return false;
            continue;
        }
        const f32 t1 = (lo - o) / d;
        const f32 t2 = (hi - o) / d;
        if (reach != Reach::LINE && t1 < 0.f && t2 < 0.f) return false;
        if (reach == Reach::SEGMENT && t1 > length && t2 > length) return false;
        const f32 near = t1 < t2 ? t1 : t2;
        const f32 far = t1 < t2 ? t2 : t1;
        if (near > tmin) tmin = near;
        if (far < tmax) tmax = far;
        if (tmin > tmax) return false;
    }
    if (outT != nullptr) *outT = tmin;
    return true;
}

} // namespace

bool testAABBLine(const ZtAABB* box, const ZtLine* line, f32* outT) {
    return slab(box, line->from, line->dir, Reach::LINE, 0.f, outT);
}

bool testAABBRay(const ZtAABB* box, const ZtRay* ray, f32* outT) {
    return slab(box, ray->from, ray->dir, Reach::RAY, 0.f, outT);
}

bool testAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, f32* outT) {
    const ZtVector3& p0 = segment->p0;
    const ZtVector3 delta = segment->p1 - p0;
    const f32 lengthSq = delta.dot(delta);
    if (lengthSq < EPSILON) {
        // No usable direction: the segment is its start point.
        if (outT != nullptr) *outT = 0.f;
        return box->minpos.x <= p0.x && p0.x <= box->maxpos.x && box->minpos.y <= p0.y && p0.y <= box->maxpos.y &&
               box->minpos.z <= p0.z && p0.z <= box->maxpos.z;
    }
    const f32 length = std::sqrt(lengthSq);
    const ZtVector3 u = delta * (1.f / length);
    return slab(box, p0, u, Reach::SEGMENT, length, outT);
}

} // namespace ZtCollision
