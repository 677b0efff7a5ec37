// Casts of two convex shapes of any kind: the GJK ray cast on the Minkowski
// difference of the shapes (A grown by the margin), reached through their
// core support slots, with the contact points read from the final simplex.
// Pairs already within the margin band at the start fall back to the static
// query (contactConvexConvex).

#include "framework/geometry/ZtCollisionConvex.h"

#include <cmath>

using ZtCollision::Contact;
using ZtCollision::SupportPair;

namespace {

// Work record of a cast: zero point and normal, no distance yet.
void prepare(Contact* c) {
    const ZtVector3 zero;
    c->set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
}

// What a cast that never touches reports.
void reportMiss(Contact* c) {
    if (c == nullptr) return;
    const ZtVector3 zero;
    c->set(zero, zero, 0.f, 1.f, 0);
}

// The ray cast of the pair along r, with lambda (in RA.t and RB.t) a fraction
// of r. The cast iteration replaces a ray shorter than the square root of its
// tolerance by the unit x axis, which would answer for a motion the shapes
// never make (a resting pair "hitting" whatever lies along -x). A short ray
// is therefore cast along its own unit direction and the fraction scaled
// back, and a zero ray can only touch at the start. A non-finite ray misses.
bool castPair(const ZtCollisionGjk& gjk, SupportPair* pair, const ZtVector3& r, ZtCollisionGjk::Simplex* work,
              Contact* ra, Contact* rb) {
    const f32 rr = r.dot(r);
    if (!std::isfinite(rr)) return false;
    if (rr >= gjk.mTolerance) return gjk.rayCastConvexConvex(pair, &r, work, ra, rb);
    const f32 length = rr > 0.f ? std::sqrt(rr) : 0.f;
    const ZtVector3 unit = length > 0.f ? r * (1.f / length) : ZtVector3(1.f, 0.f, 0.f);
    if (!gjk.rayCastConvexConvex(pair, &unit, work, ra, rb)) return false;
    const f32 lambda = ra->t;
    if (lambda == 0.f) return true;
    if (!(lambda <= length)) return false;
    ra->t = lambda / length;
    rb->t = ra->t;
    return true;
}

} // namespace

bool ZtCollisionGjk::rayCastConvexConvex(SupportPair* pair, const ZtVector3* r, Simplex* work, Contact* onA,
                                         Contact* onB) const {
    return rayCast(pair, ZtCollision::supportConvexConvex, r, work, onA, onB);
}

bool ZtCollisionGjk::sweepConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, const ZtVector3* motion,
                                       Contact* onA, Contact* onB, bool contactAtStart) {
    const ZtVector3 m(motion->x, motion->y, motion->z);
    const ZtVector3 r = -m;
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    Simplex work;
    work.reset();
    Contact ra;
    Contact rb;
    prepare(&ra);
    prepare(&rb);

    if (!castPair(*this, &pair, r, &work, &ra, &rb)) {
        reportMiss(onA);
        reportMiss(onB);
        return false;
    }

    const f32 lambda = ra.t;
    if (lambda != 0.f) {
        // A at the moment of contact, B where it rests.
        const ZtVector3 offsetA = m * lambda;
        const ZtVector3 offsetB;
        ZtVector3 pA, pB, bMinusA, aMinusB;
        work.getWitnessPoints(&pA, &pB, &bMinusA, &aMinusB, &offsetA, &offsetB);
        const f32 travelled = std::sqrt(m.dot(m)) * lambda;
        if (onA != nullptr) onA->set(pA, ra.normal, 0.f, travelled, 1);
        if (onB != nullptr) onB->set(pB, rb.normal, 0.f, travelled, 1);
        return true;
    }

    // Already within the margin band of B at the start.
    if (contactAtStart) {
        contactConvexConvex(a, b, onA, onB);
        return true;
    }
    if (onA != nullptr) onA->copy(&ra);
    if (onB != nullptr) onB->copy(&rb);
    return true;
}

bool ZtCollisionGjk::sweepMovingConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, const ZtVector3* motionA,
                                             const ZtVector3* motionB, Contact* onA, Contact* onB) {
    const ZtVector3 mA(motionA->x, motionA->y, motionA->z);
    const ZtVector3 mB(motionB->x, motionB->y, motionB->z);
    // The motion of B as seen from A.
    const ZtVector3 r = mB - mA;
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    Simplex work;
    work.reset();
    Contact ra;
    Contact rb;
    prepare(&ra);
    prepare(&rb);

    if (!castPair(*this, &pair, r, &work, &ra, &rb)) {
        reportMiss(onA);
        reportMiss(onB);
        return false;
    }

    const f32 lambda = ra.t;
    if (lambda == 0.f) return contactConvexConvex(a, b, onA, onB);

    // Both shapes at the moment of contact.
    const ZtVector3 offsetA = mA * lambda;
    const ZtVector3 offsetB = mB * lambda;
    ZtVector3 pA, pB, bMinusA, aMinusB;
    work.getWitnessPoints(&pA, &pB, &bMinusA, &aMinusB, &offsetA, &offsetB);
    if (onA != nullptr) onA->set(pA, ra.normal, 0.f, lambda, 1);
    if (onB != nullptr) onB->set(pB, rb.normal, 0.f, lambda, 1);
    return true;
}
