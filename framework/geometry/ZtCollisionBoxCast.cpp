// Casts of a moving axis-aligned box against spheres, capsules, boxes and
// triangles.
//
// Against the round shapes and boxes the box is searched by Minkowski portal
// refinement with conservative advancement in time: a portal of the
// difference (other - box) facing the origin is found and refined; when the
// origin lies beyond it, the shapes are moved on by the time at which the
// portal's plane would reach the origin, until it does.

#include "framework/geometry/ZtCollisionCast.h"

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionMpr.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

#include <cmath>
#include <utility>

using ZtCollision::Contact;

namespace {

ZtVector3 unitOrSelf(ZtVector3 v) {
    v.normalize(); // left as it is below EPSILON
    return v;
}

// One vertex of the portal: the Minkowski point with the support points of
// the box (sA) and of the other shape (sB) that formed it, at their start
// positions.
struct Vertex {
    ZtVector3 w, sA, sB;
};

// The moving box, always answering along -d: per axis maxpos where d < 0,
// else minpos.
ZtVector3 boxAgainst(const ZtAABB* box, const ZtVector3& d) {
    return ZtVector3(d.x < 0.f ? box->maxpos.x : box->minpos.x, d.y < 0.f ? box->maxpos.y : box->minpos.y,
                     d.z < 0.f ? box->maxpos.z : box->minpos.z);
}

ZtVector3 centreOf(const ZtAABB* box) { return (box->minpos + box->maxpos) * 0.5f; }

// The search shared by the four casts. `supportOther(d)` is the point of the
// other shape farthest along d at its start position.
template <class SupportOther>
bool castMpr(const ZtCollisionMpr& solver, const ZtAABB* box, const ZtVector3& centreOther, SupportOther supportOther,
             const ZtVector3* motionBox, const ZtVector3* motionOther, Contact* onBox, Contact* onOther) {
    using ZtCollision::EPSILON;
    const f32 tol = solver.mTolerance;
    const u32 limit = solver.mMaxIteration;
    const ZtVector3 mBox = *motionBox;
    const ZtVector3 mOther = *motionOther;

    const ZtVector3 r = mOther - mBox;
    const ZtVector3 w0Start = centreOther - centreOf(box);
    ZtVector3 w0 = w0Start;
    ZtVector3 n = unitOrSelf(-w0);
    ZtVector3 o;
    ZtVector3 rem = r;
    f32 t = 0.f;

    auto support = [&](const ZtVector3& d) {
        Vertex v;
        v.sA = boxAgainst(box, d);
        v.sB = supportOther(d);
        v.w = v.sB - v.sA - o;
        return v;
    };
    auto writeSupportPair = [&](const Vertex& v1, const ZtVector3& dir) {
        onBox->set(v1.sA + mBox * t, -dir, 0.f, t, 1);
        onOther->set(v1.sB + mOther * t, dir, 0.f, t, 1);
    };

    Vertex v1, v2, v3;
    ZtVector3 u;
    bool portal = false;
    for (u32 iter = 0; iter < limit; ++iter) {
        v1 = support(n);
        const ZtVector3 c = v1.w.cross(w0);
        if (c.dot(c) >= tol) {
            // Portal discovery.
            v2 = support(unitOrSelf(c));
            v3 = v1;
            for (u32 k = 0; k < limit; ++k) {
                const ZtVector3 kk = unitOrSelf((v2.w - w0).cross(v1.w - w0));
                if (kk.dot(w0) > 0.f) {
                    std::swap(v1, v2);
                    continue;
                }
                v3 = support(kk);
                const ZtVector3 c3 = v3.w.cross(w0);
                const f32 on2 = c3.dot(v2.w);
                const f32 on1 = c3.dot(v1.w);
                if (on2 >= 0.f && on1 <= 0.f) break;
                if (on2 >= 0.f)
                    v2 = v3;
                else
                    v1 = v3;
            }
            // Portal refinement.
            for (u32 k = 0; k < limit; ++k) {
                u = unitOrSelf((v3.w - v1.w).cross(v2.w - v1.w));
                const Vertex v4 = support(u);
                if ((v4.w - v1.w).dot(u) < tol) break;
                const ZtVector3 c4 = n.cross(v4.w);
                if (c4.dot(v1.w) >= 0.f) {
                    if (c4.dot(v3.w) >= 0.f)
                        v1 = v4;
                    else
                        v2 = v4;
                } else {
                    if (c4.dot(v2.w) < 0.f)
                        v1 = v4;
                    else
                        v3 = v4;
                }
            }
            portal = true;
            const f32 d = u.dot(v1.w);
            if (d >= 0.f) break; // the origin lies behind the portal: touching
            if (u.dot(v1.w + rem) < 0.f) return false;
            const f32 ur = u.dot(r);
            // The test above makes u . r positive; a degenerate portal that
            // gives no finite advance is a miss rather than a NaN time.
            if (!(ur > 0.f)) return false;
            const f32 tNew = t - d / ur;
            if (!(tNew <= 1.f)) return false;
            const f32 dt = tNew - t;
            t = tNew;
            if (dt < EPSILON) break;
        } else {
            // Collinear: v1 lies on the line through w0 and the origin.
            const f32 q = n.dot(r);
            if (q <= 0.f) return false;
            const f32 tNew = t - n.dot(v1.w) / q;
            if (!(tNew <= 1.f)) return false;
            const f32 dt = tNew - t;
            t = tNew;
            if (dt < EPSILON) {
                if (!portal) {
                    writeSupportPair(v1, n);
                    return true;
                }
                break;
            }
            o = -r * t;
            const ZtVector3 w = v1.sB - v1.sA - o;
            if (w.dot(w) < tol) {
                writeSupportPair(v1, n);
                return true;
            }
            rem = r + o;
            w0 = w0Start - o;
            n = unitOrSelf(-w0);
            continue;
        }
        o = -r * t;
        rem = r + o;
        w0 = w0Start - o;
        n = unitOrSelf(-w0);
    }

    if (!portal) {
        // Every pass took the collinear branch and the limit ran out.
        writeSupportPair(v1, n);
        return true;
    }
    const ZtVector3 shiftA = mBox * t;
    const ZtVector3 shiftB = mOther * t;
    const ZtTriangle ta{v1.sA + shiftA, v2.sA + shiftA, v3.sA + shiftA};
    const ZtTriangle tb{v1.sB + shiftB, v2.sB + shiftB, v3.sB + shiftB};
    Contact ca, cb;
    ca.distance = ZtCollision::FLOAT_MAX;
    cb.distance = ZtCollision::FLOAT_MAX;
    ZtCollision::contactTriangleTriangle(&ta, &tb, &ca, &cb);
    onBox->set(ca.point, -u, 0.f, t, 1);
    onOther->set(cb.point, u, 0.f, t, 1);
    return true;
}

ZtVector3 clean(const ZtVector3& v) { return ZtVector3(v.x, v.y, v.z); }

constexpr f32 CAST_PENETRATION_TOLERANCE = 0.001f;

Contact castRecord() {
    Contact c;
    c.distance = ZtCollision::FLOAT_MAX;
    return c;
}

// The shared ending of the four box casts, after the static query found the
// shapes apart: the cast proper, and the fraction turned into the distance
// travelled.
template <class Cast>
bool finishBoxCast(const ZtVector3* motion, f32* outTime, Contact* onBox, Contact* onOther, Cast cast) {
    const f32 lenSq = motion->dot(*motion);
    if (ZtCollision::EPSILON > lenSq) return false;
    const ZtCollisionMpr solver;
    const ZtVector3 still;
    Contact cb = castRecord();
    Contact co = castRecord();
    if (!cast(solver, motion, &still, &cb, &co)) return false;
    const f32 distance = std::sqrt(lenSq) * cb.t;
    if (onBox) onBox->set(cb.point, cb.normal, cb.distance, distance, 1);
    if (outTime) *outTime = distance;
    if (onOther) onOther->set(co.point, co.normal, co.distance, 0.f, 1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Cast operations of the solver.
// ---------------------------------------------------------------------------

bool ZtCollisionMpr::castAABBSphere(const ZtAABB* box, const ZtSphere* other, const ZtVector3* motionBox,
                                    const ZtVector3* motionOther, Contact* onBox, Contact* onOther) const {
    const ZtVector3 c = other->center();
    const f32 r = other->r;
    return castMpr(*this, box, c, [&](const ZtVector3& d) { return c + d * r; }, motionBox, motionOther, onBox,
                   onOther);
}

bool ZtCollisionMpr::castAABBCapsule(const ZtAABB* box, const ZtCapsule* other, const ZtVector3* motionBox,
                                     const ZtVector3* motionOther, Contact* onBox, Contact* onOther) const {
    const ZtVector3 p0 = clean(other->p0);
    const ZtVector3 p1 = clean(other->p1);
    const f32 r = other->r;
    const ZtVector3 centre = p0 + (p1 - p0) * 0.5f;
    auto support = [&](const ZtVector3& d) { return (d.dot(p1) < d.dot(p0) ? p0 : p1) + d * r; };
    return castMpr(*this, box, centre, support, motionBox, motionOther, onBox, onOther);
}

bool ZtCollisionMpr::castAABBAABB(const ZtAABB* box, const ZtAABB* other, const ZtVector3* motionBox,
                                  const ZtVector3* motionOther, Contact* onBox, Contact* onOther) const {
    auto support = [other](const ZtVector3& d) {
        return ZtVector3(d.x > 0.f ? other->maxpos.x : other->minpos.x, d.y > 0.f ? other->maxpos.y : other->minpos.y,
                         d.z > 0.f ? other->maxpos.z : other->minpos.z);
    };
    return castMpr(*this, box, centreOf(other), support, motionBox, motionOther, onBox, onOther);
}

bool ZtCollisionMpr::castAABBOBB(const ZtAABB* box, const ZtOBB* other, const ZtVector3* motionBox,
                                 const ZtVector3* motionOther, Contact* onBox, Contact* onOther) const {
    // The inverse is the same for every direction, so it is formed once.
    ZtMatrix inv;
    inv.inverse(other->coord); // a singular frame leaves the identity
    const ZtMatrix& w = other->coord;
    const f32 ext[3] = {other->extent.x, other->extent.y, other->extent.z};
    auto support = [&](const ZtVector3& dIn) {
        ZtVector3 d = dIn;
        if (d.x == 0.f && d.y == 0.f && d.z == 0.f) d = ZtVector3(1.f, 1.f, 1.f);
        f32 s[3];
        for (u32 i = 0; i < 3; ++i) {
            const f32 l = d.x * inv.m[0][i] + d.y * inv.m[1][i] + d.z * inv.m[2][i];
            s[i] = l > 0.f ? ext[i] : -ext[i];
        }
        return ZtVector3(s[0] * w.m[0][0] + s[1] * w.m[1][0] + s[2] * w.m[2][0] + w.m[3][0],
                         s[0] * w.m[0][1] + s[1] * w.m[1][1] + s[2] * w.m[2][1] + w.m[3][1],
                         s[0] * w.m[0][2] + s[1] * w.m[1][2] + s[2] * w.m[2][2] + w.m[3][2]);
    };
    const ZtVector3 centre(w.m[3][0], w.m[3][1], w.m[3][2]);
    return castMpr(*this, box, centre, support, motionBox, motionOther, onBox, onOther);
}

// ---------------------------------------------------------------------------
// Box against a triangle: the GJK ray cast gives the time, the closest points
// of its final simplex the contact.
// ---------------------------------------------------------------------------

bool ZtCollisionGjk::castAABBTriangle(const ZtAABB* a, const ZtTriangle* b, const ZtVector3* m, Contact* onA,
                                      Contact* onB) const {
    ZtCollision::SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    Simplex work;
    work.reset();
    Contact ra = castRecord();
    Contact rb = castRecord();
    const ZtVector3 ray = -*m;
    if (!rayCastAABBTriangle(&pair, &ray, &work, &ra, &rb)) {
        const ZtVector3 zero;
        if (onA) onA->set(zero, zero, 0.f, 1.f, 0);
        if (onB) onB->set(zero, zero, 0.f, 1.f, 0);
        return false;
    }
    const f32 lambda = ra.t;
    if (lambda != 0.f) {
        // The box's support points are taken where the box is at contact.
        const ZtVector3 offsetA = *m * lambda;
        const ZtVector3 offsetB;
        ZtVector3 pointA, pointB, bMinusA, aMinusB;
        work.getWitnessPoints(&pointA, &pointB, &bMinusA, &aMinusB, &offsetA, &offsetB);
        if (onA) onA->set(pointA, ra.normal, 0.f, lambda, 1);
        if (onB) onB->set(pointB, rb.normal, 0.f, lambda, 1);
        return true;
    }
    if (onA) onA->copy(&ra);
    if (onB) onB->copy(&rb);
    return true;
}

namespace ZtCollision {

bool sweepAABBTriangle(const ZtAABB* a, const ZtTriangle* b, const ZtVector3* motion, f32* outTime, Contact* onA,
                       Contact* onB, f32 tolerance) {
    Contact kA = castRecord();
    Contact kB = castRecord();
    if (contactTriangleAABB(b, a, &kB, &kA)) {
        if (outTime) *outTime = 0.f;
        if (onA) onA->copy(&kA);
        if (onB) onB->copy(&kB);
        return true;
    }
    const f32 lenSq = motion->dot(*motion);
    if (lenSq < EPSILON) return false;
    const ZtCollisionGjk gjk(tolerance, MAX_ITERATIONS, CAST_PENETRATION_TOLERANCE);
    Contact cA = castRecord();
    Contact cB = castRecord();
    if (!gjk.castAABBTriangle(a, b, motion, &cA, &cB)) return false;
    const ZtVector3 zero;
    if (cA.t == 0.f && cA.distance == 0.f && cA.normal == zero) {
        // Within the tolerance (and the margin) before moving: the static
        // query's nearest features, as touching.
        if (outTime) *outTime = 0.f;
        if (onA) onA->set(kA.point, kA.normal, 0.f, 0.f, 1);
        if (onB) onB->set(kB.point, kB.normal, 0.f, 0.f, 1);
        return true;
    }
    const f32 distance = std::sqrt(lenSq) * cA.t;
    if (outTime) *outTime = distance;
    if (onA) onA->set(cA.point, cA.normal, cA.distance, distance, 1);
    if (onB) onB->set(cB.point, cB.normal, cB.distance, 0.f, 1);
    return true;
}

// ---------------------------------------------------------------------------
// Box casts against round shapes and boxes.
// ---------------------------------------------------------------------------

bool sweepAABBSphere(const ZtAABB* box, const ZtSphere* sphere, const ZtVector3* motion, f32* outTime,
                     Contact* onBox, Contact* onOther) {
    if (contactSphereAABB(sphere, box, onOther, onBox)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    return finishBoxCast(motion, outTime, onBox, onOther,
                         [&](const ZtCollisionMpr& s, const ZtVector3* mb, const ZtVector3* mo, Contact* a,
                             Contact* b) { return s.castAABBSphere(box, sphere, mb, mo, a, b); });
}

bool sweepAABBCapsule(const ZtAABB* box, const ZtCapsule* capsule, const ZtVector3* motion, f32* outTime,
                      Contact* onBox, Contact* onOther) {
    if (contactAABBCapsule(box, capsule, onBox, onOther)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    return finishBoxCast(motion, outTime, onBox, onOther,
                         [&](const ZtCollisionMpr& s, const ZtVector3* mb, const ZtVector3* mo, Contact* a,
                             Contact* b) { return s.castAABBCapsule(box, capsule, mb, mo, a, b); });
}

bool sweepAABBAABB(const ZtAABB* box, const ZtAABB* other, const ZtVector3* motion, f32* outTime, Contact* onBox,
                   Contact* onOther) {
    if (contactAABBAABB(box, other, onBox, onOther, true, true)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    return finishBoxCast(motion, outTime, onBox, onOther,
                         [&](const ZtCollisionMpr& s, const ZtVector3* mb, const ZtVector3* mo, Contact* a,
                             Contact* b) { return s.castAABBAABB(box, other, mb, mo, a, b); });
}

bool sweepAABBOBB(const ZtAABB* box, const ZtOBB* obb, const ZtVector3* motion, f32* outTime, Contact* onBox,
                  Contact* onOther) {
    if (contactAABBOBB(box, obb, onBox, onOther)) {
        if (outTime) *outTime = 0.f;
        return true;
    }
    return finishBoxCast(motion, outTime, onBox, onOther,
                         [&](const ZtCollisionMpr& s, const ZtVector3* mb, const ZtVector3* mo, Contact* a,
                             Contact* b) { return s.castAABBOBB(box, obb, mb, mo, a, b); });
}

} // namespace ZtCollision
