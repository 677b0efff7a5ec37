// Box against triangle: GJK ray cast for the time of impact, GJK distance
// and the expanding polytope for the penetration.

#include "collision/system/cBoxTriangleCast.h"

#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/cEpaPolytope.h"

#include <cmath>

using ZtCollision::Contact;
using ZtCollision::SupportPair;

namespace sCollisionBoxTriangle {

namespace {

const cBoxTriangleCast* castOf(const SupportPair* pair) { return static_cast<const cBoxTriangleCast*>(pair->shapeA); }

ZtVector3 boxCentre(const cBoxTriangleCast* c) { return {c->mBox.m[3][0], c->mBox.m[3][1], c->mBox.m[3][2]}; }

// The solver configured from the cast record.
ZtCollisionGjk solverOf(const cBoxTriangleCast* c) { return ZtCollisionGjk(c->mTolerance, c->mIterationMax, c->mEpaTolerance); }

void clearRecord(Contact* c, f32 t) {
    if (c == nullptr) return;
    const ZtVector3 zero;
    c->set(zero, zero, 0.f, t, 0);
}

} // namespace

void supportBoxTriangle(SupportPair* pair, ZtVector3* out, const ZtVector3* dIn) {
    const cBoxTriangleCast* c = castOf(pair);
    const ZtVector3 zero;
    ZtVector3 d = *dIn;
    if (d == zero) d = ZtVector3(1.f, 1.f, 1.f);
    // The box corner: per box axis the sign of the direction in the box's
    // frame, read off the inverse's columns (the identity for a singular
    // matrix, so that a flat box still answers).
    ZtMatrix inverse;
    inverse.inverse(c->mBox);
    const f32 e[3] = {c->mExtent.x, c->mExtent.y, c->mExtent.z};
    f32 s[3];
    for (int i = 0; i < 3; ++i) {
        const f32 l = inverse.m[0][i] * d.x + inverse.m[1][i] * d.y + inverse.m[2][i] * d.z;
        s[i] = l > 0.f ? e[i] : -e[i];
    }
    const ZtMatrix& m = c->mBox;
    pair->supportA = ZtVector3(s[0] * m.m[0][0] + s[1] * m.m[1][0] + s[2] * m.m[2][0] + m.m[3][0],
                               s[0] * m.m[0][1] + s[1] * m.m[1][1] + s[2] * m.m[2][1] + m.m[3][1],
                               s[0] * m.m[0][2] + s[1] * m.m[1][2] + s[2] * m.m[2][2] + m.m[3][2]);
    // The triangle vertex farthest along -d: vertex 1 first, vertex 0 and
    // then vertex 2 only when strictly farther.
    ZtVector3 back = -*dIn;
    if (back == zero) back = ZtVector3(1.f, 1.f, 1.f);
    const ZtVector3* v = c->mTriangle;
    u32 best = 1;
    f32 bestDot = v[1].dot(back);
    if (v[0].dot(back) > bestDot) {
        best = 0;
        bestDot = v[0].dot(back);
    }
    if (v[2].dot(back) > bestDot) best = 2;
    pair->supportB = v[best];
    *out = pair->supportA - pair->supportB + *dIn * ZtCollision::GJK_MARGIN;
}

bool raycastBoxTriangle(const cBoxTriangleCast* cast, const ZtVector3* motion, f32* lambda, ZtVector3* normal,
                        void* simplex) {
    SupportPair pair;
    pair.shapeA = cast;
    ZtCollisionGjk::Simplex own;
    ZtCollisionGjk::Simplex* work = simplex != nullptr ? static_cast<ZtCollisionGjk::Simplex*>(simplex) : &own;
    const ZtCollisionGjk gjk = solverOf(cast);
    if (!(motion->dot(*motion) >= cast->mTolerance)) {
        // Too short to give a direction: the box does not move, so it
        // touches now or never.
        ZtCollisionGjk probe = solverOf(cast);
        const ZtVector3 a = boxCentre(cast);
        const ZtVector3 b = (cast->mTriangle[0] + cast->mTriangle[1] + cast->mTriangle[2]) * (1.f / 3.f);
        if (!probe.distance(&pair, supportBoxTriangle, &a, &b)) return false;
        *work = probe.mSimplex;
        *lambda = 0.f;
        *normal = ZtVector3();
        return true;
    }
    // The ray of the difference box - triangle runs against the box's
    // motion: lambda * (-motion) lies in it when the moved box touches.
    const ZtVector3 ray = -*motion;
    Contact onA;
    if (!gjk.rayCast(&pair, supportBoxTriangle, &ray, work, &onA, nullptr)) return false;
    *lambda = onA.t;
    *normal = onA.normal;
    return true;
}

bool penetrateBoxTriangle(const cBoxTriangleCast* cast, Contact* a, Contact* b) {
    SupportPair pair;
    pair.shapeA = cast;
    ZtCollisionGjk gjk = solverOf(cast);
    const ZtVector3 centreA = boxCentre(cast);
    const ZtVector3 centreB = (cast->mTriangle[0] + cast->mTriangle[1] + cast->mTriangle[2]) * (1.f / 3.f);
    const ZtVector3 zero;
    if (!gjk.distance(&pair, supportBoxTriangle, &centreA, &centreB)) {
        ZtVector3 pA, pB, bMinusA, aMinusB;
        gjk.mSimplex.getWitnessPoints(&pA, &pB, &bMinusA, &aMinusB, &zero, &zero);
        const f32 length = bMinusA.length();
        const ZtVector3 n = length >= ZtCollision::EPSILON ? bMinusA * (1.f / length) : bMinusA;
        if (a != nullptr) a->set(pA, n, length, 0.f, 0);
        if (b != nullptr) b->set(pB, -n, length, 0.f, 0);
        return false;
    }
    Contact workA;
    Contact workB;
    workA.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    workB.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
    {
        cEpaPolytope polytope(cast->mEpaTolerance, cast->mTolerance);
        if (!polytope.expand(&pair, supportBoxTriangle, &gjk.mSimplex, &workA, &workB)) {
            workA.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
            workB.set(zero, zero, ZtCollision::FLOAT_MAX, 0.f, 0);
        }
        polytope.releaseBlocks();
    }
    if (a != nullptr) a->copy(&workA);
    if (b != nullptr) b->copy(&workB);
    return true;
}

bool sweepBoxTriangle(const cBoxTriangleCast* cast, const f32* motion, Contact* a, Contact* b, bool penetrate) {
    const ZtVector3 m(motion[0], motion[1], motion[2]);
    ZtCollisionGjk::Simplex work;
    work.reset();
    f32 lambda = 0.f;
    ZtVector3 normal;
    if (!raycastBoxTriangle(cast, &m, &lambda, &normal, &work)) {
        clearRecord(a, 1.f);
        clearRecord(b, 1.f);
        return false;
    }
    if (lambda > 0.f) {
        // The box's support points are taken where the box is at contact.
        const ZtVector3 offsetA = m * lambda;
        const ZtVector3 offsetB;
        ZtVector3 pA, pB, bMinusA, aMinusB;
        work.getWitnessPoints(&pA, &pB, &bMinusA, &aMinusB, &offsetA, &offsetB);
        if (a != nullptr) a->set(pA, normal, 0.f, lambda, 1);
        if (b != nullptr) b->set(pB, -normal, 0.f, lambda, 1);
        return true;
    }
    if (penetrate) {
        penetrateBoxTriangle(cast, a, b);
        return true;
    }
    const ZtVector3 zero;
    if (a != nullptr) a->set(zero, normal, 0.f, 0.f, 1);
    if (b != nullptr) b->set(zero, -normal, 0.f, 0.f, 1);
    return true;
}

} // namespace sCollisionBoxTriangle
