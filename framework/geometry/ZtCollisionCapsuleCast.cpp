// Casts of a moving capsule: the GJK ray cast picks the sphere of the
// capsule that touches first, and the exact sphere cast answers for it.

#include "framework/geometry/ZtCollisionCast.h"

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

#include <cmath>

namespace ZtCollision {

namespace {

// The ray cast only has to pick a point of the capsule's axis, so a coarse
// squared-distance tolerance does.
constexpr f32 ESTIMATE_TOLERANCE = 0.75f;
constexpr f32 ESTIMATE_PENETRATION_TOLERANCE = 0.001f;

static_assert(std::bit_cast<u32>(ESTIMATE_TOLERANCE) == 0x3F400000u);

// The shared middle of the casts, after the static query found the shapes
// apart: the fraction lambda of the motion after which the capsule (grown by
// the GJK margin) comes near B, or false when it never does.
using RayCast = bool (ZtCollisionGjk::*)(SupportPair*, const ZtVector3*, Contact*, Contact*) const;

bool estimateContact(const ZtCapsule* a, const void* b, const ZtVector3* motion, RayCast rayCast, f32* lambda) {
    if (motion->dot(*motion) < PARALLEL_EPSILON) return false;
    const ZtCollisionGjk gjk(ESTIMATE_TOLERANCE, MAX_ITERATIONS, ESTIMATE_PENETRATION_TOLERANCE);
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    Contact rec;
    rec.distance = FLOAT_MAX;
    const ZtVector3 ray = -*motion;
    if (!(gjk.*rayCast)(&pair, &ray, &rec, nullptr)) return false;
    *lambda = rec.t;
    return true;
}

// The capsule's axis moved by lambda * motion.
ZtLineSegment movedAxis(const ZtCapsule* a, const ZtVector3* motion, f32 lambda) {
    const ZtVector3 shift = *motion * lambda;
    return {a->p0 + shift, a->p1 + shift};
}

// The sphere of the capsule at length t from p0 along its axis, at the
// capsule's starting position (p0 itself for a capsule of zero length).
ZtSphere sphereOnAxis(const ZtCapsule* a, f32 t) {
    const ZtVector3 axis = a->p1 - a->p0;
    const f32 len = axis.length();
    ZtSphere s;
    s.pos = len < EPSILON ? a->p0 : a->p0 + axis * (t / len);
    s.r = a->r;
    return s;
}

} // namespace

bool sweepCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, const ZtVector3* motion, f32* outTime,
                         Contact* onA, Contact* onB) {
    if (contactCapsuleCapsule(a, b, onA, onB)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    f32 lambda = 0.f;
    if (!estimateContact(a, b, motion, &ZtCollisionGjk::rayCastCapsuleCapsule, &lambda)) return false;
    const ZtLineSegment moved = movedAxis(a, motion, lambda);
    f32 t = 0.f;
    contactCapsuleLineSegment(b, &moved, nullptr, &t);
    const ZtSphere s = sphereOnAxis(a, t);
    return sweepSphereCapsule(&s, b, motion, outTime, onA, onB);
}

bool sweepCapsuleAABB(const ZtCapsule* a, const ZtAABB* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                      Contact* onB) {
    if (contactAABBCapsule(b, a, onB, onA)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    f32 lambda = 0.f;
    if (!estimateContact(a, b, motion, &ZtCollisionGjk::rayCastCapsuleAABB, &lambda)) return false;
    const ZtLineSegment moved = movedAxis(a, motion, lambda);
    f32 t = 0.f;
    contactAABBLineSegment(b, &moved, nullptr, &t);
    const ZtSphere s = sphereOnAxis(a, t);
    return sweepSphereAABB(&s, b, motion, outTime, onA, onB);
}

bool sweepCapsuleTriangle(const ZtCapsule* a, const ZtTriangle* b, const ZtVector3* motion, f32* outTime,
                          Contact* onA, Contact* onB) {
    if (contactTriangleCapsule(b, a, onB, onA)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    f32 lambda = 0.f;
    if (!estimateContact(a, b, motion, &ZtCollisionGjk::rayCastCapsuleTriangle, &lambda)) return false;
    const ZtLineSegment moved = movedAxis(a, motion, lambda);
    f32 t = 0.f;
    contactTriangleLineSegment(b, &moved, nullptr, &t);
    const ZtSphere s = sphereOnAxis(a, t);
    return sweepSphereTriangle(&s, b, motion, outTime, onA, onB);
}

bool sweepCapsuleSphere(const ZtCapsule* a, const ZtSphere* b, const ZtVector3* motion, f32* outTime,
                        Contact* onA, Contact* onB) {
    if (contactCapsuleSphere(a, b, onA, onB)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    f32 lambda = 0.f;
    if (!estimateContact(a, b, motion, &ZtCollisionGjk::rayCastCapsuleSphere, &lambda)) return false;
    const ZtLineSegment moved = movedAxis(a, motion, lambda);
    f32 t = 0.f;
    contactSphereLineSegment(b, &moved, nullptr, &t);
    const ZtSphere s = sphereOnAxis(a, t);
    return sweepSphereSphere(&s, b, motion, outTime, onA, onB);
}

bool sweepCapsuleOBB(const ZtCapsule* a, const ZtOBB* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                     Contact* onB) {
    if (contactOBBCapsule(b, a, onB, onA)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    f32 lambda = 0.f;
    if (!estimateContact(a, b, motion, &ZtCollisionGjk::rayCastCapsuleOBB, &lambda)) return false;
    const ZtLineSegment moved = movedAxis(a, motion, lambda);
    f32 t = 0.f;
    contactOBBLineSegment(b, &moved, nullptr, &t);
    const ZtSphere s = sphereOnAxis(a, t);
    return sweepSphereOBB(&s, b, motion, outTime, onA, onB);
}

} // namespace ZtCollision
