// Horizontal push-out and moving-pair queries of spheres, capsules and boxes.

#include "framework/geometry/ZtCollisionPushOut.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtOBBSection.h"

#include <cmath>

namespace ZtCollision {

namespace {

ZtVector3 clean(const ZtVector3& v) { return ZtVector3(v.x, v.y, v.z); }

ZtVector3 unitOrSelf(const ZtVector3& v) {
    const f32 len = v.length();
    return len >= EPSILON ? v * (1.f / len) : v;
}

// Temporary record of a static query: zero point and normal, FLOAT_MAX.
Contact freshRecord() {
    Contact c;
    c.set(ZtVector3(), ZtVector3(), FLOAT_MAX, 0.f, 0);
    return c;
}

void copyOut(const Contact& a, const Contact& b, Contact* onA, Contact* onB) {
    if (onA != nullptr) onA->copy(&a);
    if (onB != nullptr) onB->copy(&b);
}

// The x and z of n, normalised; false when they are too short to give a
// direction.
bool horizontalOf(const ZtVector3& n, ZtVector3* d) {
    const ZtVector3 h(n.x, 0.f, n.z);
    if (h.x * h.x + h.z * h.z < EPSILON) return false;
    *d = unitOrSelf(h);
    return true;
}

ZtCapsule moved(const ZtCapsule* c, const ZtVector3& v) {
    ZtCapsule out;
    out.p0 = clean(c->p0) + v;
    out.p1 = clean(c->p1) + v;
    out.r = c->r;
    return out;
}

ZtSphere moved(const ZtSphere* s, const ZtVector3& v) {
    ZtSphere out;
    out.pos = s->center() + v;
    out.r = s->r;
    return out;
}

ZtSphere sphereOf(const ZtCapsule* c) {
    ZtSphere s;
    s.pos = clean(c->p0);
    s.r = c->r;
    return s;
}

bool isDegenerate(const ZtCapsule* c) {
    const ZtVector3 a = c->p1 - c->p0;
    return a.dot(a) < EPSILON;
}

f32 axisLength(const ZtCapsule* c) { return (clean(c->p1) - clean(c->p0)).length(); }

ZtLineSegment axisOf(const ZtCapsule* c) {
    ZtLineSegment s;
    s.p0 = clean(c->p0);
    s.p1 = clean(c->p1);
    return s;
}

// Steps 6 and 7 of the push-out: the moved shape's reference point went from
// `current` to `start` and then along `motion` for c1.t until it touched.
void finishPush(const ZtVector3& start, const ZtVector3& current, const ZtVector3& motion, const Contact& c1,
                Contact* onStay, Contact* onMoved) {
    const ZtVector3 mHat = unitOrSelf(motion);
    const ZtVector3 w = (start + mHat * c1.t) - current;
    const f32 length = w.length();
    const ZtVector3 wHat = length >= EPSILON ? w * (1.f / length) : w;
    const ZtVector3 point = clean(c1.point);
    if (onStay != nullptr) onStay->set(point, wHat, -length, 0.f, 1);
    if (onMoved != nullptr) onMoved->set(point - wHat * length, -wHat, -length, 0.f, 1);
}

} // namespace

// ---------------------------------------------------------------------------
// Helpers.
// ---------------------------------------------------------------------------

ZtVector3* pushDirectionLineSegment(ZtVector3* out, const ZtLineSegment* s, const ZtVector3* axis,
                                    const ZtVector3* q) {
    const ZtVector3 a = clean(*axis);
    const ZtVector3 p0 = clean(s->p0);
    const f32 aa = a.dot(a);
    // An axis of zero length has no line: its point p0 stands for it.
    const f32 u = aa > 0.f ? (clean(*q) - p0).dot(a) / aa : 0.f;
    const ZtVector3 r = p0 + a * u - clean(*q);
    ZtVector3 c;
    if (r.dot(r) >= EPSILON) {
        c = a.cross(r);
    } else {
        const ZtVector3 ref = std::fabs(a.x) > 0.999f ? ZtVector3(0.f, 1.f, 0.f) : ZtVector3(1.f, 0.f, 0.f);
        c = a.cross(ref).cross(a);
    }
    const f32 len = std::sqrt(c.x * c.x + c.z * c.z);
    *out = len >= EPSILON ? ZtVector3(c.x / len, 0.f, c.z / len) : ZtVector3();
    return out;
}

bool contactAABBPointHorizontal(const ZtAABB* box, const ZtVector3* p, Contact* out) {
    Contact outside = freshRecord();
    if (!contactAABBPointOutside(box, p, &outside)) {
        if (out != nullptr) out->copy(&outside);
        return false;
    }
    const ZtVector3 centre = (clean(box->minpos) + clean(box->maxpos)) * 0.5f;
    ZtVector3 nx;
    f32 sx;
    if (p->x >= centre.x) {
        nx = ZtVector3(1.f, 0.f, 0.f);
        sx = p->x - box->maxpos.x;
    } else {
        nx = ZtVector3(-1.f, 0.f, 0.f);
        sx = box->minpos.x - p->x;
    }
    ZtVector3 nz;
    f32 sz;
    if (p->z >= centre.z) {
        nz = ZtVector3(0.f, 0.f, 1.f);
        sz = p->z - box->maxpos.z;
    } else {
        nz = ZtVector3(0.f, 0.f, -1.f);
        sz = box->minpos.z - p->z;
    }
    const bool xWins = sx > sz;
    const ZtVector3 n = xWins ? nx : nz;
    const f32 dist = xWins ? sx : sz;
    if (out != nullptr) out->set(clean(*p) - n * dist, n, dist, 0.f, 1);
    return true;
}

// ---------------------------------------------------------------------------
// Push-out.
// ---------------------------------------------------------------------------

bool pushOutSphereSphere(const ZtSphere* a, const ZtSphere* b, Contact* onA, Contact* onB) {
    Contact tA = freshRecord();
    Contact tB = freshRecord();
    if (!contactSphereSphere(a, b, &tA, &tB)) {
        copyOut(tA, tB, onA, onB);
        return false;
    }
    ZtVector3 d;
    if (!horizontalOf(tA.normal, &d)) d = ZtVector3(1.f, 0.f, 0.f);
    const f32 D = 2.f * (a->r + b->r) + tA.distance;
    const ZtSphere start = moved(b, d * D);
    const ZtVector3 motion = d * (-2.f * D);
    Contact c1 = freshRecord();
    // The path runs through the overlapping position, so the cast meets A;
    // should rounding make it miss, the static answer stands.
    if (!sweepSphereSphere(&start, a, &motion, nullptr, &c1, nullptr)) {
        copyOut(tA, tB, onA, onB);
        return true;
    }
    finishPush(start.center(), b->center(), motion, c1, onA, onB);
    return true;
}

bool pushOutCapsuleSphere(const ZtCapsule* capsule, const ZtSphere* sphere, Contact* onCapsule, Contact* onSphere) {
    if (isDegenerate(capsule)) {
        const ZtSphere s = sphereOf(capsule);
        return pushOutSphereSphere(&s, sphere, onCapsule, onSphere);
    }
    Contact tC = freshRecord();
    Contact tS = freshRecord();
    const bool overlap = contactCapsuleSphere(capsule, sphere, &tC, &tS);
    if (!overlap || tC.normal.y == 0.f) {
        copyOut(tC, tS, onCapsule, onSphere);
        return overlap;
    }
    const ZtVector3 axis = clean(capsule->p1) - clean(capsule->p0);
    ZtVector3 d;
    if (!horizontalOf(tC.normal, &d)) {
        const ZtLineSegment seg = axisOf(capsule);
        const ZtVector3 c = sphere->center();
        pushDirectionLineSegment(&d, &seg, &axis, &c);
    }
    const f32 D = 2.f * (capsule->r + sphere->r) + axis.length() + tC.distance;
    const ZtSphere start = moved(sphere, d * D);
    const ZtVector3 motion = d * (-2.f * D);
    Contact c1 = freshRecord();
    if (!sweepSphereCapsule(&start, capsule, &motion, nullptr, &c1, nullptr)) {
        copyOut(tC, tS, onCapsule, onSphere);
        return true;
    }
    finishPush(start.center(), sphere->center(), motion, c1, onCapsule, onSphere);
    return true;
}

bool pushOutCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, Contact* onA, Contact* onB) {
    const bool degenerateA = isDegenerate(a);
    const bool degenerateB = isDegenerate(b);
    if (degenerateA && degenerateB) {
        const ZtSphere sa = sphereOf(a);
        const ZtSphere sb = sphereOf(b);
        return pushOutSphereSphere(&sa, &sb, onA, onB);
    }
    if (degenerateA) {
        const ZtSphere sa = sphereOf(a);
        return pushOutCapsuleSphere(b, &sa, onB, onA);
    }
    if (degenerateB) {
        const ZtSphere sb = sphereOf(b);
        return pushOutCapsuleSphere(a, &sb, onA, onB);
    }
    Contact tA = freshRecord();
    Contact tB = freshRecord();
    const bool overlap = contactCapsuleCapsule(a, b, &tA, &tB);
    if (!overlap || tA.normal.y == 0.f) {
        copyOut(tA, tB, onA, onB);
        return overlap;
    }
    ZtVector3 d;
    if (!horizontalOf(tA.normal, &d)) {
        const ZtLineSegment seg = axisOf(a);
        const ZtVector3 axis = clean(a->p1) - clean(a->p0);
        const ZtVector3 q = clean(tB.point);
        pushDirectionLineSegment(&d, &seg, &axis, &q);
    }
    const f32 D = 2.f * (a->r + b->r) + axisLength(b);
    const ZtCapsule start = moved(b, d * D);
    const ZtVector3 motion = d * (-2.f * D);
    Contact c1 = freshRecord();
    if (!sweepCapsuleCapsule(&start, a, &motion, nullptr, &c1, nullptr)) {
        copyOut(tA, tB, onA, onB);
        return true;
    }
    finishPush(start.p0, clean(b->p0), motion, c1, onA, onB);
    return true;
}

namespace {

// The capsule push-out against a box of either kind: the steps are the same,
// only the box kind's contact query, its half-diagonal and its capsule sweep
// differ.
template <class Box>
bool pushOutCapsuleBox(const ZtCapsule* capsule, const Box* box, Contact* onCapsule, Contact* onBox,
                       bool (*contact)(const Box*, const ZtCapsule*, Contact*, Contact*),
                       f32 (*halfDiagonal)(const Box*),
                       bool (*sweep)(const ZtCapsule*, const Box*, const ZtVector3*, f32*, Contact*, Contact*)) {
    Contact tBox = freshRecord();
    Contact tC = freshRecord();
    const bool overlap = contact(box, capsule, &tBox, &tC);
    if (!overlap || tC.normal.y == 0.f) {
        copyOut(tC, tBox, onCapsule, onBox);
        return overlap;
    }
    const ZtVector3 axis = clean(capsule->p1) - clean(capsule->p0);
    ZtVector3 d;
    if (!horizontalOf(tBox.normal, &d)) {
        const ZtLineSegment seg = axisOf(capsule);
        const ZtVector3 q = clean(tBox.point);
        pushDirectionLineSegment(&d, &seg, &axis, &q);
    }
    const f32 D = 2.f * (halfDiagonal(box) + capsule->r) + axis.length();
    const ZtCapsule start = moved(capsule, d * D);
    const ZtVector3 motion = d * (-2.f * D);
    Contact c1 = freshRecord();
    if (!sweep(&start, box, &motion, nullptr, &c1, nullptr)) {
        copyOut(tC, tBox, onCapsule, onBox);
        return true;
    }
    finishPush(start.p0, clean(capsule->p0), motion, c1, onBox, onCapsule);
    return true;
}

f32 halfDiagonalOBB(const ZtOBB* box) { return clean(box->extent).length(); }

f32 halfDiagonalAABB(const ZtAABB* box) {
    const ZtVector3 centre = (clean(box->minpos) + clean(box->maxpos)) * 0.5f;
    return (clean(box->maxpos) - centre).length();
}

} // namespace

bool pushOutCapsuleOBB(const ZtCapsule* capsule, const ZtOBB* box, Contact* onCapsule, Contact* onBox) {
    if (isDegenerate(capsule)) {
        const ZtSphere s = sphereOf(capsule);
        return pushOutOBBSphere(box, &s, onBox, onCapsule);
    }
    return pushOutCapsuleBox(capsule, box, onCapsule, onBox, &contactOBBCapsule, &halfDiagonalOBB, &sweepCapsuleOBB);
}

bool pushOutCapsuleAABB(const ZtCapsule* capsule, const ZtAABB* box, Contact* onCapsule, Contact* onBox) {
    if (isDegenerate(capsule)) {
        const ZtSphere s = sphereOf(capsule);
        return pushOutAABBSphere(box, &s, onBox, onCapsule);
    }
    return pushOutCapsuleBox(capsule, box, onCapsule, onBox, &contactAABBCapsule, &halfDiagonalAABB,
                             &sweepCapsuleAABB);
}

bool pushOutOBBSphere(const ZtOBB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere) {
    if (!testOBBSphere(box, sphere)) return contactOBBSphere(box, sphere, onBox, onSphere);
    const ZtVector3 c = sphere->center();
    ZtPlane plane;
    plane.normal = ZtVector3(0.f, 1.f, 0.f);
    plane.d = -c.y;
    ZtLineSegment outline[6];
    const u32 count = sectionOBBPlane(box, &plane, outline);
    if (count == 0) return contactOBBSphere(box, sphere, onBox, onSphere);

    f32 best = FLOAT_MAX;
    ZtVector3 q;
    for (u32 i = 0; i < count; ++i) {
        ZtVector3 delta;
        ZtVector3 closest;
        f32 t;
        const f32 dsq = closestLineSegmentPoint(&outline[i], &c, &delta, &closest, &t);
        if (dsq < best) {
            best = dsq;
            q = closest;
        }
    }
    ZtVector3 v = clean(q) - c;
    const f32 l0 = v.length();
    // A centre outside the box (a sphere overlapping it from the side) is
    // pushed away from the nearest outline edge, not toward it: toward it,
    // the start below may still lie in the box and the sphere would come to
    // rest inside it.
    ZtVector3 nearest;
    if (closestOBBPoint(box, &c, &nearest) >= EPSILON) v = -v;
    const ZtVector3 vHat = l0 >= EPSILON ? v * (1.f / l0) : v;
    const f32 D = clean(box->extent).length() + 2.f * sphere->r + l0;
    const ZtSphere start = moved(sphere, vHat * D);
    const ZtVector3 motion = vHat * -D;
    f32 t = 0.f;
    if (!sweepSphereOBB(&start, box, &motion, &t, nullptr, nullptr)) {
        // The path ends in the overlapping position, so the cast meets the
        // box; should rounding make it miss, the static answer stands.
        return contactOBBSphere(box, sphere, onBox, onSphere);
    }
    const ZtVector3 p = start.center() - vHat * t;
    const ZtVector3 w = p - c;
    const f32 length = w.length();
    const ZtVector3 wHat = length >= EPSILON ? w * (1.f / length) : w;
    if (onBox != nullptr) onBox->set(p - wHat * sphere->r, wHat, -length, 0.f, 1);
    if (onSphere != nullptr) onSphere->set(c - wHat * sphere->r, -wHat, -length, 0.f, 1);
    return true;
}

bool pushOutAABBSphere(const ZtAABB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere) {
    if (!testAABBSphere(box, sphere)) return contactSphereAABB(sphere, box, onSphere, onBox);
    const ZtVector3 c = sphere->center();
    const f32 r = sphere->r;
    ZtAABB grown;
    grown.minpos = clean(box->minpos) - ZtVector3(r, r, r);
    grown.maxpos = clean(box->maxpos) + ZtVector3(r, r, r);
    Contact face = freshRecord();
    contactAABBPointHorizontal(&grown, &c, &face);
    const ZtVector3 n = clean(face.normal);
    const ZtVector3 s0 = c - n * r;
    const ZtVector3 centre = (clean(box->minpos) + clean(box->maxpos)) * 0.5f;
    const f32 D = 2.f * ((clean(box->maxpos) - centre).length() + r);
    const ZtVector3 h(n.x, 0.f, n.z);
    const ZtSphere start = moved(sphere, h * D);
    const ZtVector3 motion = h * (-2.f * D);
    f32 t = 0.f;
    if (!sweepSphereAABB(&start, box, &motion, &t, nullptr, nullptr))
        return contactSphereAABB(sphere, box, onSphere, onBox);
    const ZtVector3 w = (start.center() + unitOrSelf(motion) * t) - c;
    const f32 length = w.length();
    const ZtVector3 wHat = length >= EPSILON ? w * (1.f / length) : w;
    const bool inside = box->minpos.x <= c.x && c.x <= box->maxpos.x && box->minpos.y <= c.y &&
                        c.y <= box->maxpos.y && box->minpos.z <= c.z && c.z <= box->maxpos.z;
    ZtVector3 pointOnBox;
    ZtVector3 pointOnSphere;
    if (inside) {
        pointOnBox = s0 + w;
        pointOnSphere = s0;
    } else {
        ZtVector3 q;
        closestAABBPoint(box, &c, &q);
        pointOnBox = clean(q);
        pointOnSphere = pointOnBox - w;
    }
    if (onBox != nullptr) onBox->set(pointOnBox, wHat, -length, 0.f, 1);
    if (onSphere != nullptr) onSphere->set(pointOnSphere, -wHat, -length, 0.f, 1);
    return true;
}

// ---------------------------------------------------------------------------
// Moving pairs.
// ---------------------------------------------------------------------------

namespace {

void clearHit(Contact* onA, Contact* onB) {
    if (onA != nullptr) onA->hit = 0;
    if (onB != nullptr) onB->hit = 0;
}

void writeMoved(Contact* out, const Contact& query, bool overlap, f32 f) {
    if (out != nullptr) out->set(clean(query.point), clean(query.normal), overlap ? query.distance : 0.f, f, 1);
}

} // namespace

bool sweepMovingSphereCapsule(const ZtSphere* a, const ZtCapsule* b, const ZtVector3* motionA,
                              const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 rel = clean(*motionA) - clean(*motionB);
    f32 t = 0.f;
    if (!sweepSphereCapsule(a, b, &rel, &t, nullptr, nullptr)) {
        clearHit(onA, onB);
        return false;
    }
    const f32 relLength = rel.length();
    const f32 f = relLength > 0.f ? t / relLength : 0.f;
    const ZtSphere a1 = moved(a, clean(*motionA) * f);
    const ZtCapsule b1 = moved(b, clean(*motionB) * f);
    Contact qA = freshRecord();
    Contact qB = freshRecord();
    const bool overlap = contactCapsuleSphere(&b1, &a1, &qB, &qA);
    if (outT != nullptr) *outT = f;
    writeMoved(onA, qA, overlap, f);
    writeMoved(onB, qB, overlap, f);
    return true;
}

bool sweepMovingCapsuleSphere(const ZtCapsule* a, const ZtSphere* b, const ZtVector3* motionA,
                              const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 rel = clean(*motionA) - clean(*motionB);
    f32 t = 0.f;
    if (!sweepCapsuleSphere(a, b, &rel, &t, nullptr, nullptr)) {
        clearHit(onA, onB);
        return false;
    }
    const f32 relLength = rel.length();
    const f32 f = relLength > 0.f ? t / relLength : 0.f;
    const ZtCapsule a1 = moved(a, clean(*motionA) * f);
    const ZtSphere b1 = moved(b, clean(*motionB) * f);
    Contact qA = freshRecord();
    Contact qB = freshRecord();
    const bool overlap = contactCapsuleSphere(&a1, &b1, &qA, &qB);
    if (outT != nullptr) *outT = f;
    writeMoved(onA, qA, overlap, f);
    writeMoved(onB, qB, overlap, f);
    return true;
}

bool sweepMovingSphereSphere(const ZtSphere* a, const ZtSphere* b, const ZtVector3* motionA,
                             const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 mA = clean(*motionA);
    const ZtVector3 mB = clean(*motionB);
    const bool stillA = mA.dot(mA) < PARALLEL_EPSILON;
    const bool stillB = mB.dot(mB) < PARALLEL_EPSILON;
    if (stillA && stillB) {
        if (outT != nullptr) *outT = 0.f;
        return contactSphereSphere(a, b, onA, onB);
    }
    if (stillB) return sweepSphereSphere(a, b, &mA, outT, onA, onB);
    if (stillA) return sweepSphereSphere(b, a, &mB, outT, onB, onA);

    if (contactSphereSphere(a, b, onA, onB)) return true;
    clearHit(onA, onB);
    const ZtVector3 d = mB - mA;
    const ZtVector3 o = b->center() - a->center();
    const f32 dd = d.dot(d);
    const f32 dO = d.dot(o);
    if (dd <= PARALLEL_EPSILON || std::fabs(dO) < PARALLEL_EPSILON) return false;
    const f32 rr = a->r + b->r;
    const f32 k = dO * dO - dd * (o.dot(o) - rr * rr);
    if (k < 0.f) return false;
    const f32 root = std::sqrt(k);
    const f32 s0 = (-dO - root) / dd;
    const f32 s1 = (-dO + root) / dd;
    const bool in0 = s0 >= 0.f && s0 <= 1.f;
    const bool in1 = s1 >= 0.f && s1 <= 1.f;
    if (!in0 && !in1) return false;
    const f32 s = s0 < s1 ? s0 : s1;
    const ZtVector3 a1 = a->center() + mA * s;
    const ZtVector3 b1 = b->center() + mB * s;
    const ZtVector3 n = unitOrSelf(b1 - a1);
    if (outT != nullptr) *outT = s;
    if (onA != nullptr) onA->set(a1 + n * a->r, -n, 0.f, s, 1);
    if (onB != nullptr) onB->set(b1 - n * b->r, n, 0.f, s, 1);
    return true;
}

bool sweepMovingCapsuleCapsule(const ZtCapsule* a, const ZtCapsule* b, const ZtVector3* motionA,
                               const ZtVector3* motionB, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 mA = clean(*motionA);
    const ZtVector3 mB = clean(*motionB);
    if (mA.dot(mA) < EPSILON && mB.dot(mB) < EPSILON) {
        if (outT != nullptr) *outT = 0.f;
        return contactCapsuleCapsule(a, b, onA, onB);
    }
    if (contactCapsuleCapsule(a, b, onA, onB)) {
        if (outT != nullptr) *outT = 0.f;
        return true;
    }
    ZtCollisionGjk gjk(0.75f, MAX_ITERATIONS, 0.001f);
    SupportPair pair;
    pair.shapeA = a;
    pair.shapeB = b;
    const ZtVector3 r = mB - mA;
    Contact castA = freshRecord();
    Contact castB = freshRecord();
    if (!gjk.rayCastCapsuleCapsule(&pair, &r, &castA, &castB)) return false;
    const f32 f = castA.t;
    const ZtCapsule a1 = moved(a, mA * f);
    const ZtCapsule b1 = moved(b, mB * f);
    Contact qA = freshRecord();
    Contact qB = freshRecord();
    contactCapsuleCapsule(&a1, &b1, &qA, &qB);
    const bool moving = f >= EPSILON;
    if (outT != nullptr) *outT = moving ? f : 0.f;
    if (onA != nullptr) onA->set(clean(qA.point), clean(qA.normal), moving ? 0.f : qA.distance, moving ? f : 0.f, 1);
    if (onB != nullptr) onB->set(clean(qB.point), clean(qB.normal), moving ? 0.f : qB.distance, moving ? f : 0.f, 1);
    return true;
}

} // namespace ZtCollision
