// Two cylinders with flat caps against each other: the GJK distance
// iteration with the cylinder pair's support mapping, the witness points when
// they are apart and the expanding-polytope penetration step when they
// overlap.

#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionEpa.h"
#include "framework/geometry/ZtCollisionGjk.h"

using ZtCollision::Contact;
using ZtCollision::EPSILON;
using ZtCollision::SupportPair;

namespace {

// The point of the rim of the cap farther along d that lies farthest along
// d. A d along the axis has no radial part left and gives the cap centre; a
// cylinder of zero length has no axis and answers as the ball around p0.
ZtVector3 cylinderSupport(const ZtCylinder* c, const ZtVector3& d) {
    const ZtVector3 p0(c->p0.x, c->p0.y, c->p0.z);
    const ZtVector3 p1(c->p1.x, c->p1.y, c->p1.z);
    const ZtVector3& end = d.dot(p0) > d.dot(p1) ? p0 : p1;
    ZtVector3 u = p1 - p0;
    const f32 axisLength = u.length();
    if (axisLength >= EPSILON) u = u * (1.f / axisLength);
    ZtVector3 radial = d - u * d.dot(u);
    const f32 radialLength = radial.length();
    if (radialLength >= EPSILON) radial = radial * (1.f / radialLength);
    return end + radial * c->r;
}

// The support function in the form the iterations take.
void supportCylinderCylinder(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    pair->updateCylinderCylinder(d);
    *out = pair->supportA - pair->supportB + *d * ZtCollision::GJK_MARGIN;
}

ZtVector3 unitOrSelf(const ZtVector3& v) {
    const f32 len = v.length();
    return len >= EPSILON ? v * (1.f / len) : v;
}

} // namespace

void SupportPair::updateCylinderCylinder(const ZtVector3* d) {
    supportA = cylinderSupport(static_cast<const ZtCylinder*>(shapeA), *d);
    supportB = cylinderSupport(static_cast<const ZtCylinder*>(shapeB), -*d);
}

ZtVector3* ZtCollisionEpa::addSupportVertexCylinderCylinder(SupportPair* pair, const ZtVector3* d) {
    return addSupportVertex(pair, supportCylinderCylinder, d);
}

bool ZtCollisionEpa::initCylinderCylinder(SupportPair* pair, const ZtCollisionGjk::Simplex* s) {
    return init(pair, supportCylinderCylinder, s);
}

bool ZtCollisionEpa::solveCylinderCylinder(SupportPair* pair, const ZtCollisionGjk::Simplex* s, Contact* onA,
                                           Contact* onB) {
    return solve(pair, supportCylinderCylinder, s, onA, onB);
}

bool ZtCollisionGjk::contactCylinderCylinder(const ZtCylinder* a, const ZtCylinder* b, Contact* onA, Contact* onB) {
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    const ZtVector3 centerA = (ZtVector3(a->p0.x, a->p0.y, a->p0.z) + ZtVector3(a->p1.x, a->p1.y, a->p1.z)) * 0.5f;
    const ZtVector3 centerB = (ZtVector3(b->p0.x, b->p0.y, b->p0.z) + ZtVector3(b->p1.x, b->p1.y, b->p1.z)) * 0.5f;
    const bool overlap = distance(&pair, supportCylinderCylinder, &centerA, &centerB);
    if (onA == nullptr && onB == nullptr) return overlap;

    if (!overlap) {
        // The witness points come from the stored support points, so the
        // distance is that of the cylinders themselves, without the margin.
        ZtVector3 pointOnA, pointOnB, bMinusA, aMinusB;
        const ZtVector3 zero;
        mSimplex.getWitnessPoints(&pointOnA, &pointOnB, &bMinusA, &aMinusB, &zero, &zero);
        if (onA != nullptr) onA->set(pointOnA, unitOrSelf(bMinusA), bMinusA.length(), 0.f, 0);
        if (onB != nullptr) onB->set(pointOnB, unitOrSelf(aMinusB), aMinusB.length(), 0.f, 0);
        return false;
    }

    Contact recordA;
    Contact recordB;
    const ZtVector3 zero;
    recordA.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    recordB.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    ZtCollisionEpa epa(mPenetrationTolerance, mTolerance);
    const bool result = epa.solveCylinderCylinder(&pair, &mSimplex, &recordA, &recordB);
    if (onA != nullptr) onA->copy(&recordA);
    if (onB != nullptr) onB->copy(&recordB);
    epa.releaseBlocks();
    return result;
}

bool ZtCollision::testCylinderCylinder(const ZtCylinder* a, const ZtCylinder* b) {
    ZtCollisionGjk gjk(GJK_TOLERANCE, MAX_ITERATIONS, 0.001f);
    return gjk.contactCylinderCylinder(a, b, nullptr, nullptr);
}
