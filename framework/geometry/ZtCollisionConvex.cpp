// Static contact query of two convex shapes reached through their virtual
// support and centre slots.

#include "framework/geometry/ZtCollisionConvex.h"

using ZtCollision::Contact;
using ZtCollision::EPSILON;
using ZtCollision::SupportPair;

ZtVector3* SupportPair::updateConvexConvex(ZtVector3* out, const ZtVector3* d) {
    const ZtGeomConvex* a = static_cast<const ZtGeomConvex*>(shapeA);
    const ZtGeomConvex* b = static_cast<const ZtGeomConvex*>(shapeB);
    const ZtVector3 back = -*d;
    ZtVector3 pa;
    ZtVector3 pb;
    a->getSupport(&pa, d);
    b->getSupport(&pb, &back);
    supportA = ZtVector3(pa.x, pa.y, pa.z);
    supportB = ZtVector3(pb.x, pb.y, pb.z);
    *out = supportA - supportB + *d * ZtCollision::GJK_MARGIN;
    return out;
}

void ZtCollision::supportConvexConvex(SupportPair* pair, ZtVector3* out, const ZtVector3* d) {
    pair->updateConvexConvex(out, d);
}

ZtVector3* ZtCollisionEpa::addSupportVertexConvex(SupportPair* pair, const ZtVector3* d) {
    return addSupportVertex(pair, ZtCollision::supportConvexConvex, d);
}

bool ZtCollisionEpa::initConvexConvex(SupportPair* pair, const ZtCollisionGjk::Simplex* s) {
    return init(pair, ZtCollision::supportConvexConvex, s);
}

bool ZtCollisionEpa::solveConvexConvex(SupportPair* pair, const ZtCollisionGjk::Simplex* s, Contact* onA,
                                       Contact* onB) {
    return solve(pair, ZtCollision::supportConvexConvex, s, onA, onB);
}

bool ZtCollisionGjk::contactConvexConvex(const ZtGeomConvex* a, const ZtGeomConvex* b, Contact* onA, Contact* onB) {
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    ZtVector3 centerA;
    ZtVector3 centerB;
    a->getCenter(&centerA);
    b->getCenter(&centerB);
    centerA = ZtVector3(centerA.x, centerA.y, centerA.z);
    centerB = ZtVector3(centerB.x, centerB.y, centerB.z);
    // The mapping as a function object, so that the iteration calls it
    // directly.
    const auto support = [](SupportPair* p, ZtVector3* out, const ZtVector3* d) { p->updateConvexConvex(out, d); };
    const bool overlap = distance(&pair, support, &centerA, &centerB);
    if (onA == nullptr && onB == nullptr) return overlap;

    const ZtVector3 zero;
    if (!overlap) {
        ZtVector3 pA, pB, bMinusA, aMinusB;
        mSimplex.getWitnessPoints(&pA, &pB, &bMinusA, &aMinusB, &zero, &zero);
        const f32 length = bMinusA.length();
        const ZtVector3 n = length < EPSILON ? bMinusA : bMinusA * (1.f / length);
        const ZtVector3 back = -n;
        if (onA != nullptr) onA->set(pA, n, length, 0.f, 0);
        if (onB != nullptr) onB->set(pB, back, length, 0.f, 0);
        return false;
    }

    Contact workA;
    Contact workB;
    workA.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    workB.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    ZtCollisionEpa epa(mPenetrationTolerance, mTolerance);
    const bool result = epa.solveConvexConvex(&pair, &mSimplex, &workA, &workB);
    if (onA != nullptr) onA->copy(&workA);
    if (onB != nullptr) onB->copy(&workB);
    epa.releaseBlocks();
    return result;
}
