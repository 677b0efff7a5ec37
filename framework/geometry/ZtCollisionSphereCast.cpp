// Casts of a moving sphere against boxes and triangles.
//
// The sphere is reduced to the path of its centre against the other shape
// rounded by the sphere's radius; the touching point is then moved back out
// by that radius, from the centre at impact toward the other shape.

#include "framework/geometry/ZtCollisionCast.h"

#include "framework/geometry/ZtBoxKernels.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>
#include <initializer_list>

namespace ZtCollision {

namespace {

// Squared distance of a plane contact from an edge whose sweep is disabled
// below which the contact still counts (mesh seams).
constexpr f32 SEAM_DISTANCE_SQ = 0.002f;

using ZtCollisionVec::lengthSq;

void store(f32* out, f32 value) {
    if (out) *out = value;
}

Contact workRecord() {
    Contact c;
    c.distance = FLOAT_MAX;
    return c;
}

ZtVector3 pointThrough(const ZtMatrix& m, const ZtVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

ZtVector3 directionThrough(const ZtMatrix& m, const ZtVector3& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

bool insideClosed(const ZtAABB& box, const ZtVector3& p) {
    return box.minpos.x <= p.x && p.x <= box.maxpos.x && box.minpos.y <= p.y && p.y <= box.maxpos.y &&
           box.minpos.z <= p.z && p.z <= box.maxpos.z;
}

// One coordinate of a box feature: the min or max side of a flagged axis.
f32 side(const ZtAABB& box, u32 axis, u32 code) {
    const u32 maxBit = 2u << (2 * axis);
    const f32* lo = &box.minpos.x;
    const f32* hi = &box.maxpos.x;
    return (code & maxBit) ? hi[axis] : lo[axis];
}

// Kind of region of an outcode: the number of flagged axes, or -1 when an
// axis is flagged on both sides.
int flaggedAxes(u32 code) {
    int count = 0;
    for (u32 axis = 0; axis < 3; ++axis) {
        const u32 bits = (code >> (2 * axis)) & 3u;
        if (bits == 3u) return -1;
        if (bits != 0u) ++count;
    }
    return count;
}

// The nearest crossing of the ray with the capsules, within `limit`; a later
// capsule with an equal time replaces an earlier one.
bool nearestCapsule(const ZtRay* ray, const ZtCapsule* capsules, u32 count, f32 limit, f32* outT, Contact* rec) {
    f32 best = FLOAT_MAX;
    bool taken = false;
    for (u32 i = 0; i < count; ++i) {
        f32 t = 0.f;
        Contact tmp = workRecord();
        if (!contactRayCapsule(ray, &capsules[i], &t, &tmp, nullptr)) continue;
        if (t <= limit && t <= best) {
            best = t;
            rec->copy(&tmp);
            taken = true;
        }
    }
    if (taken) *outT = best;
    return taken;
}

ZtCapsule capsuleOf(const ZtVector3& p0, const ZtVector3& p1, f32 r) {
    ZtCapsule c;
    c.p0 = p0;
    c.p1 = p1;
    c.r = r;
    return c;
}

// The edge of a triangle region (beyond p0-p1: p0-p1; beyond p2-p0: p2-p0;
// beyond p1-p2: p1-p2; corners take the lowest bit). False for region 0 and
// the impossible region 7.
bool regionEdge(const ZtTriangle* tri, u32 region, ZtVector3* e0, ZtVector3* e1, u32* which) {
    switch (region) {
    case 1:
    case 3:
        *e0 = tri->p0;
        *e1 = tri->p1;
        *which = 0;
        return true;
    case 2:
    case 6:
        *e0 = tri->p2;
        *e1 = tri->p0;
        *which = 2;
        return true;
    case 4:
    case 5:
        *e0 = tri->p1;
        *e1 = tri->p2;
        *which = 1;
        return true;
    default:
        return false;
    }
}

// A triangle of zero area has no face: the sphere is cast against the
// capsules of radius r around its three edges, the earliest one within the
// motion winning.
bool sweepSphereTriangleDegenerate(const ZtSphere* a, const ZtTriangle* tri, const ZtVector3& m, f32* outTime,
                                   Contact* onA, Contact* onB) {
    Contact rec = workRecord();
    if (contactTriangleSphere(tri, a, nullptr, &rec)) {
        rec.hit = 1;
        if (onA) onA->copy(&rec);
        if (onB) onB->set(rec.point, -rec.normal, rec.distance, 0.f, 1);
        store(outTime, 0.f);
        return true;
    }
    const ZtVector3 c = a->center();
    const ZtLineSegment path{c, c + m};
    const ZtCapsule edges[3] = {capsuleOf(tri->p0, tri->p1, a->r), capsuleOf(tri->p1, tri->p2, a->r),
                                capsuleOf(tri->p2, tri->p0, a->r)};
    f32 best = FLOAT_MAX;
    bool taken = false;
    for (const ZtCapsule& edge : edges) {
        f32 t = 0.f;
        Contact tmp = workRecord();
        if (contactLineSegmentCapsule(&path, &edge, &t, &tmp, nullptr) && t < best) {
            best = t;
            rec.copy(&tmp);
            taken = true;
        }
    }
    if (!taken) return false;
    const ZtVector3 p = rec.point + rec.normal * a->r;
    store(outTime, best);
    if (onA) onA->set(p, rec.normal, 0.f, best, 1);
    if (onB) onB->set(p, -rec.normal, 0.f, 0.f, 1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Sphere against boxes.
// ---------------------------------------------------------------------------

bool sweepSphereAABB(const ZtSphere* a, const ZtAABB* box, const ZtVector3* motion, f32* outTime, Contact* onA,
                     Contact* onB) {
    const ZtVector3& m = *motion;
    const f32 lenSq = lengthSq(m);
    if (lenSq < PARALLEL_EPSILON) {
        const bool result = contactSphereAABB(a, box, onA, onB);
        store(outTime, 0.f);
        return result;
    }
    Contact sA = workRecord();
    Contact sB = workRecord();
    if (contactSphereAABB(a, box, &sA, &sB)) {
        store(outTime, 0.f);
        if (onA) onA->set(sA.point, sA.normal, sA.distance, 0.f, 1);
        if (onB) onB->set(sB.point, sB.normal, sB.distance, 0.f, 1);
        return true;
    }

    const f32 r = a->r;
    const f32 L = std::sqrt(lenSq);
    const ZtVector3 u = m * (1.f / L);
    const ZtVector3 c = a->center();
    const ZtVector3 grow(r, r, r);
    const ZtAABB grown{box->minpos - grow, box->maxpos + grow};
    // The ray starts two radii behind the centre so that an entry of the
    // grown box just behind the centre is still found.
    ZtRay ray{c - u * (2.f * r), u};
    if (insideClosed(grown, ray.from)) return false;
    f32 tg = 0.f;
    Contact rec = workRecord();
    if (!contactRayAABB(&ray, &grown, &tg, &rec, nullptr)) return false;
    if (tg > 2.f * r + L) return false;

    ray.from = c;
    const u32 code = outcodeAABBPoint(box, &rec.point);
    f32 T = 0.f;
    switch (flaggedAxes(code)) {
    case 0:
        // The entry point lies on the box itself (a sphere of radius 0): the
        // face route.
        [[fallthrough]];
    case 1:
        T = tg - 2.f * r;
        break;
    case 2: {
        // The edge parallel to the axis whose bits are clear.
        u32 freeAxis = 0;
        while (((code >> (2 * freeAxis)) & 3u) != 0u) ++freeAxis;
        ZtVector3 e0, e1;
        f32* p0 = &e0.x;
        f32* p1 = &e1.x;
        for (u32 axis = 0; axis < 3; ++axis) {
            if (axis == freeAxis) {
                p0[axis] = (&box->minpos.x)[axis];
                p1[axis] = (&box->maxpos.x)[axis];
            } else {
                p0[axis] = p1[axis] = side(*box, axis, code);
            }
        }
        const ZtCapsule edge = capsuleOf(e0, e1, r);
        if (!nearestCapsule(&ray, &edge, 1, L, &T, &rec)) return false;
        break;
    }
    case 3: {
        const ZtVector3 corner(side(*box, 0, code), side(*box, 1, code), side(*box, 2, code));
        ZtSphere ball;
        ball.pos = corner;
        ball.r = r;
        f32 tBall = 0.f;
        Contact onBall = workRecord();
        // A crossing of the corner sphere beyond the motion is passed over:
        // the edge capsules, which contain the corner sphere, may still be
        // met within it.
        if (contactRaySphere(&ray, &ball, &tBall, &onBall, nullptr) && tBall <= L) {
            T = tBall;
            rec.copy(&onBall);
            break;
        }
        ZtCapsule edges[3];
        for (u32 axis = 0; axis < 3; ++axis) {
            ZtVector3 far = corner;
            const u32 maxBit = 2u << (2 * axis);
            (&far.x)[axis] = (code & maxBit) ? (&box->minpos.x)[axis] : (&box->maxpos.x)[axis];
            edges[axis] = capsuleOf(corner, far, r);
        }
        if (!nearestCapsule(&ray, edges, 3, L, &T, &rec)) return false;
        break;
    }
    default:
        return false;
    }
    if (T < 0.f) return false;

    const ZtVector3 p = rec.point + rec.normal * r;
    store(outTime, T);
    if (onA) onA->set(p, rec.normal, 0.f, T, 1);
    if (onB) onB->set(p, -rec.normal, 0.f, 0.f, 1);
    return true;
}

bool sweepSphereOBB(const ZtSphere* a, const ZtOBB* box, const ZtVector3* motion, f32* outTime, Contact* onA,
                    Contact* onB) {
    if (lengthSq(*motion) < PARALLEL_EPSILON) {
        const bool result = contactOBBSphere(box, a, onB, onA);
        store(outTime, 0.f);
        return result;
    }
    ZtMatrix inv;
    inv.inverse(box->coord); // a singular frame leaves the identity

    const ZtAABB local{-box->extent, box->extent};
    // A radius scales with the longest axis of the inverse frame.
    f32 largest = 0.f;
    for (u32 row = 0; row < 3; ++row) {
        const ZtVector4 v = inv.getRow(row);
        largest = std::fmax(largest, v.dot(v));
    }
    ZtSphere localSphere;
    localSphere.pos = pointThrough(inv, a->center());
    localSphere.r = a->r * std::sqrt(largest);
    const ZtVector3 localMotion = directionThrough(inv, *motion);

    const bool result = sweepSphereAABB(&localSphere, &local, &localMotion, outTime, onA, onB);
    for (Contact* c : {onA, onB}) {
        if (!c) continue;
        ZtVector3 n = directionThrough(box->coord, c->normal);
        if (n.length() >= EPSILON) n.normalize();
        c->point = pointThrough(box->coord, c->point);
        c->normal = n;
    }
    return result;
}

// ---------------------------------------------------------------------------
// Sphere against triangles.
// ---------------------------------------------------------------------------

bool sweepSphereTriangle(const ZtSphere* a, const ZtTriangle* tri, const ZtVector3* motion, f32* outTime,
                         Contact* onA, Contact* onB) {
    const f32 r = a->r;
    ZtVector3 n = (tri->p1 - tri->p0).cross(tri->p2 - tri->p0);
    if (n.length() < EPSILON) return sweepSphereTriangleDegenerate(a, tri, *motion, outTime, onA, onB);
    n.normalize();
    ZtPlane plane;
    plane.normal = n;
    plane.d = -n.dot(tri->p0);

    Contact rec = workRecord();
    if (!sweepSpherePlane(a, &plane, motion, outTime, &rec, nullptr)) return false;
    const u32 region = classifyPointTriangle(&tri->p0, &tri->p1, &tri->p2, &rec.point);

    bool atStart = false;
    if (region == 0) {
        if (rec.t == 0.f) {
            // The sphere touches the plane at the start, over the face.
            contactTriangleSphere(tri, a, nullptr, &rec);
            atStart = true;
        }
    } else if (rec.t < r && contactTriangleSphere(tri, a, nullptr, &rec)) {
        atStart = true;
    } else {
        ZtVector3 e0, e1;
        u32 which = 0;
        if (!regionEdge(tri, region, &e0, &e1, &which)) return false;
        const ZtVector3 c = a->center();
        const ZtLineSegment path{c, c + *motion};
        const ZtCapsule edge = capsuleOf(e0, e1, r);
        const bool hit = contactLineSegmentCapsule(&path, &edge, outTime, &rec, nullptr);
        const ZtVector3 p = rec.point + rec.normal * r;
        const u8 h = hit ? 1 : 0;
        if (onA) onA->set(p, rec.normal, rec.distance, rec.t, h);
        if (onB) onB->set(p, -rec.normal, rec.distance, rec.t, h);
        return hit;
    }

    // A touch over the face, or an overlap at the start.
    if (atStart) store(outTime, 0.f);
    rec.hit = 1;
    if (onA) onA->copy(&rec);
    if (onB) onB->set(rec.point, -rec.normal, rec.distance, 0.f, 1);
    return true;
}

bool sweepSphereTriangleEdges(const ZtSphere* a, const ZtTriangle* tri, const ZtVector3* faceNormal,
                              const ZtVector3* motion, Contact* onA, bool edge01, bool edge12, bool edge20) {
    const ZtVector3 n = *faceNormal;
    ZtPlane plane;
    plane.normal = n;
    plane.d = -n.dot(tri->p0);
    if (!sweepSpherePlane(a, &plane, motion, nullptr, onA, nullptr)) return false;
    const u32 region = classifyPointTriangle(&tri->p0, &tri->p1, &tri->p2, &onA->point);
    if (region == 0) return true;

    if (testTriangleSphere(tri, a)) {
        if (onA->t == 0.f) contactTriangleSphere(tri, a, nullptr, onA);
        return true;
    }
    if (lengthSq(*motion) < EPSILON) return contactTriangleSphere(tri, a, nullptr, onA);

    ZtVector3 e0, e1;
    u32 which = 0;
    if (!regionEdge(tri, region, &e0, &e1, &which)) return false;
    const bool flags[3] = {edge01, edge12, edge20};
    if (!flags[which]) {
        // A seam: the plane contact counts only right at the edge.
        const ZtLineSegment edge{e0, e1};
        return distSqLineSegmentPoint(&edge, &onA->point) < SEAM_DISTANCE_SQ;
    }
    const ZtVector3 c = a->center();
    const ZtLineSegment path{c, c + *motion};
    const ZtCapsule edge = capsuleOf(e0, e1, a->r);
    const bool hit = contactLineSegmentCapsule(&path, &edge, nullptr, onA, nullptr);
    onA->point = onA->point + onA->normal * a->r;
    return hit;
}

} // namespace ZtCollision
