// GJK ray casts of moving capsules and boxes: the solver's ray cast with the
// support mapping of each pair built in, and the capsule's support updates
// against boxes and spheres.

#include "framework/geometry/ZtCollisionGjk.h"

namespace ZtCollision {

namespace {

ZtVector3 clean(const ZtVector3& v) { return ZtVector3(v.x, v.y, v.z); }

// The capsule end farther along d (p1 on a tie), pushed out by d * r.
ZtVector3 capsuleSupport(const ZtCapsule* c, const ZtVector3& d) {
    const ZtVector3& end = c->p0.dot(d) > c->p1.dot(d) ? c->p0 : c->p1;
    return clean(end) + d * c->r;
}

ZtVector3 boxSupport(const ZtAABB* box, const ZtVector3& d) {
    return ZtVector3(d.x > 0.f ? box->maxpos.x : box->minpos.x, d.y > 0.f ? box->maxpos.y : box->minpos.y,
                     d.z > 0.f ? box->maxpos.z : box->minpos.z);
}

ZtVector3 minkowski(const SupportPair* pair, const ZtVector3& d) {
    return pair->supportA - pair->supportB + d * GJK_MARGIN;
}

} // namespace

ZtVector3 SupportPair::updateCapsuleAABB(const ZtVector3* d) {
    supportA = capsuleSupport(static_cast<const ZtCapsule*>(shapeA), *d);
    supportB = boxSupport(static_cast<const ZtAABB*>(shapeB), -*d);
    return minkowski(this, *d);
}

ZtVector3 SupportPair::updateCapsuleSphere(const ZtVector3* d) {
    const ZtSphere* s = static_cast<const ZtSphere*>(shapeB);
    supportA = capsuleSupport(static_cast<const ZtCapsule*>(shapeA), *d);
    supportB = s->center() - *d * s->r;
    return minkowski(this, *d);
}

void SupportPair::updateCapsuleOBB(const ZtVector3* d) {
    const ZtOBB* box = static_cast<const ZtOBB*>(shapeB);
    supportA = capsuleSupport(static_cast<const ZtCapsule*>(shapeA), *d);
    ZtVector3 e = -*d;
    if (e.dot(e) == 0.f) e = ZtVector3(1.f, 1.f, 1.f);
    ZtMatrix inv;
    inv.inverse(box->coord); // a singular frame leaves the identity
    const ZtMatrix& m = inv;
    const f32 l[3] = {e.x * m.m[0][0] + e.y * m.m[1][0] + e.z * m.m[2][0],
                      e.x * m.m[0][1] + e.y * m.m[1][1] + e.z * m.m[2][1],
                      e.x * m.m[0][2] + e.y * m.m[1][2] + e.z * m.m[2][2]};
    const f32 ext[3] = {box->extent.x, box->extent.y, box->extent.z};
    f32 c[3];
    for (u32 i = 0; i < 3; ++i) c[i] = l[i] > 0.f ? ext[i] : -ext[i];
    const ZtMatrix& w = box->coord;
    supportB = ZtVector3(c[0] * w.m[0][0] + c[1] * w.m[1][0] + c[2] * w.m[2][0] + w.m[3][0],
                         c[0] * w.m[0][1] + c[1] * w.m[1][1] + c[2] * w.m[2][1] + w.m[3][1],
                         c[0] * w.m[0][2] + c[1] * w.m[1][2] + c[2] * w.m[2][2] + w.m[3][2]);
}

} // namespace ZtCollision

using ZtCollision::Contact;
using ZtCollision::SupportPair;

namespace {

// Support functions in the form the iterations take: update the pair and
// write s(d) to out.
void supportCapsuleCapsule(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    const ZtCapsule* a = static_cast<const ZtCapsule*>(pair->shapeA);
    const ZtCapsule* b = static_cast<const ZtCapsule*>(pair->shapeB);
    const ZtVector3 e = -*d;
    const ZtVector3& endA = a->p0.dot(*d) > a->p1.dot(*d) ? a->p0 : a->p1;
    const ZtVector3& endB = b->p0.dot(e) > b->p1.dot(e) ? b->p0 : b->p1;
    pair->supportA = ZtVector3(endA.x, endA.y, endA.z) + *d * a->r;
    pair->supportB = ZtVector3(endB.x, endB.y, endB.z) - *d * b->r;
    *out = pair->supportA - pair->supportB + *d * ZtCollision::GJK_MARGIN;
}

void supportCapsuleAABB(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    *out = pair->updateCapsuleAABB(d);
}

void supportCapsuleSphere(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    *out = pair->updateCapsuleSphere(d);
}

void supportCapsuleOBB(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    pair->updateCapsuleOBB(d);
    *out = pair->supportA - pair->supportB + *d * ZtCollision::GJK_MARGIN;
}

void supportCapsuleTriangle(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    pair->updateCapsuleTriangle(d);
    *out = pair->supportA - pair->supportB + *d * ZtCollision::GJK_MARGIN;
}

void supportAABBTriangle(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    pair->updateAABBTriangle(d);
    *out = pair->supportA - pair->supportB + *d * ZtCollision::GJK_MARGIN;
}

} // namespace

#define ZT_GJK_RAY_CAST(Name, support)                                                                          \
    bool ZtCollisionGjk::Name(SupportPair* pair, const ZtVector3* r, Simplex* work, Contact* onA, Contact* onB) \
        const {                                                                                                 \
        return rayCast(pair, support, r, work, onA, onB);                                                       \
    }

#define ZT_GJK_RAY_CAST_OWN_SIMPLEX(Name)                                                                       \
    bool ZtCollisionGjk::Name(SupportPair* pair, const ZtVector3* r, Contact* onA, Contact* onB) const {        \
        Simplex work;                                                                                           \
        work.reset();                                                                                           \
        return Name(pair, r, &work, onA, onB);                                                                  \
    }

ZT_GJK_RAY_CAST(rayCastCapsuleCapsule, supportCapsuleCapsule)
ZT_GJK_RAY_CAST(rayCastCapsuleAABB, supportCapsuleAABB)
ZT_GJK_RAY_CAST(rayCastCapsuleTriangle, supportCapsuleTriangle)
ZT_GJK_RAY_CAST(rayCastCapsuleSphere, supportCapsuleSphere)
ZT_GJK_RAY_CAST(rayCastCapsuleOBB, supportCapsuleOBB)
ZT_GJK_RAY_CAST(rayCastAABBTriangle, supportAABBTriangle)

ZT_GJK_RAY_CAST_OWN_SIMPLEX(rayCastCapsuleCapsule)
ZT_GJK_RAY_CAST_OWN_SIMPLEX(rayCastCapsuleAABB)
ZT_GJK_RAY_CAST_OWN_SIMPLEX(rayCastCapsuleTriangle)
ZT_GJK_RAY_CAST_OWN_SIMPLEX(rayCastCapsuleSphere)
ZT_GJK_RAY_CAST_OWN_SIMPLEX(rayCastCapsuleOBB)

#undef ZT_GJK_RAY_CAST
#undef ZT_GJK_RAY_CAST_OWN_SIMPLEX
