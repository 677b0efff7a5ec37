// Support mappings of a moving box or capsule against a resting triangle,
// for the GJK ray casts of those pairs.

#include "framework/geometry/ZtCollisionGjk.h"

namespace ZtCollision {

namespace {

// The triangle vertex farthest along -d; an exactly zero d searches along
// (1, 1, 1). p1 is kept on a tie with p0, the earlier choice on a tie with p2.
ZtVector3 triangleSupport(const ZtTriangle* tri, const ZtVector3& d) {
    ZtVector3 e = -d;
    if (e.x == 0.f && e.y == 0.f && e.z == 0.f) e = ZtVector3(1.f, 1.f, 1.f);
    ZtVector3 best = tri->p1;
    f32 bestDot = tri->p1.dot(e);
    const f32 d0 = tri->p0.dot(e);
    if (d0 > bestDot) {
        best = tri->p0;
        bestDot = d0;
    }
    if (tri->p2.dot(e) > bestDot) best = tri->p2;
    return ZtVector3(best.x, best.y, best.z);
}

} // namespace

void SupportPair::updateAABBTriangle(const ZtVector3* d) {
    const ZtAABB* box = static_cast<const ZtAABB*>(shapeA);
    supportA = ZtVector3(d->x > 0.f ? box->maxpos.x : box->minpos.x, d->y > 0.f ? box->maxpos.y : box->minpos.y,
                         d->z > 0.f ? box->maxpos.z : box->minpos.z);
    supportB = triangleSupport(static_cast<const ZtTriangle*>(shapeB), *d);
}

void SupportPair::updateCapsuleTriangle(const ZtVector3* d) {
    const ZtCapsule* capsule = static_cast<const ZtCapsule*>(shapeA);
    const ZtVector3& end = capsule->p0.dot(*d) <= capsule->p1.dot(*d) ? capsule->p1 : capsule->p0;
    supportA = ZtVector3(end.x, end.y, end.z) + *d * capsule->r;
    supportB = triangleSupport(static_cast<const ZtTriangle*>(shapeB), *d);
}

} // namespace ZtCollision
