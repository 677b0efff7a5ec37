// Boolean overlap tests of axis-aligned and oriented boxes against points,
// lines, rays, segments, planes, spheres and capsules. All are closed:
// touching counts as overlap.
//
// An oriented box is tested in its own frame. The other shape is carried in
// by the general inverse of the box matrix and tested against the
// axis-aligned box -extent .. +extent; a radius is scaled by the largest
// row length of the inverse, which keeps a scaled frame conservative.

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

using ZtCollisionVec::lengthSq;

// Too short to have a direction: such a capsule is a sphere.
bool isPointCapsule(const ZtCapsule* c) { return lengthSq(c->p1 - c->p0) < EPSILON; }

f32 signedDistance(const ZtPlane* plane, const ZtVector3& p) { return plane->getNormal().dot(p) + plane->d; }

// The frame of an oriented box: its inverse matrix and its local box.
struct BoxFrame {
    ZtMatrix inverse;
    ZtAABB local;

    explicit BoxFrame(const ZtOBB* box) {
        inverse.inverse(box->coord); // the identity when the determinant is 0
        local.maxpos = ZtVector3(box->extent.x, box->extent.y, box->extent.z);
        local.minpos = local.maxpos * -1.f;
    }

    // (p, 1) . inverse
    ZtVector3 point(const ZtVector3& p) const {
        const auto& m = inverse.m;
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }

    // (v, 0) . inverse
    ZtVector3 direction(const ZtVector3& v) const {
        const auto& m = inverse.m;
        return {v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0], v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]};
    }

    // A unit direction in the box frame. A direction that vanishes there has
    // nothing to normalise and stays zero (every slab then counts as
    // parallel).
    ZtVector3 unitDirection(const ZtVector3& v) const {
        const ZtVector3 d = direction(v);
        const f32 sq = lengthSq(d);
        if (!(sq > 0.f)) return d;
        const f32 inv = 1.f / std::sqrt(sq);
        return std::isfinite(inv) ? d * inv : d;
    }

    // r scaled by the largest length of rows 0-2 of the inverse (all four
    // components of each row).
    f32 radius(f32 r) const {
        f32 q = 0.f;
        for (u32 row = 0; row < 3; ++row) {
            const ZtVector4 v = inverse.getRow(row);
            const f32 sq = v.dot(v);
            if (sq > q) q = sq;
        }
        return r * std::sqrt(q);
    }
};

bool sphereInFrame(const ZtOBB* box, const ZtSphere* sphere) {
    const BoxFrame frame(box);
    const ZtVector3 centre = frame.point(sphere->center());
    const f32 r = frame.radius(sphere->r);
    return r * r >= distSqAABBPoint(&frame.local, &centre);
}

bool capsuleInFrame(const ZtOBB* box, const ZtCapsule* capsule) {
    const BoxFrame frame(box);
    ZtCapsule local;
    local.p0 = frame.point(capsule->p0);
    local.p1 = frame.point(capsule->p1);
    local.r = frame.radius(capsule->r);
    return testCapsuleAABB(&local, &frame.local);
}

} // namespace

bool testAABBSphere(const ZtAABB* box, const ZtSphere* sphere) {
    const ZtVector3 centre = sphere->center();
    return sphere->r * sphere->r >= distSqAABBPoint(box, &centre);
}

bool testAABBPlane(const ZtAABB* box, const ZtPlane* plane) {
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 h = box->maxpos - c;
    const f32 R = std::fabs(plane->normal.x) * h.x + std::fabs(plane->normal.y) * h.y +
                  std::fabs(plane->normal.z) * h.z;
    return R >= std::fabs(signedDistance(plane, c));
}

bool testOBBPlane(const ZtOBB* box, const ZtPlane* plane) {
    const ZtVector3 n = plane->getNormal();
    const auto& m = box->coord.m;
    const ZtVector3 axis0(m[0][0], m[0][1], m[0][2]);
    const ZtVector3 axis1(m[1][0], m[1][1], m[1][2]);
    const ZtVector3 axis2(m[2][0], m[2][1], m[2][2]);
    const ZtVector3 centre(m[3][0], m[3][1], m[3][2]);
    const f32 R = std::fabs(n.dot(axis0)) * box->extent.x + std::fabs(n.dot(axis1)) * box->extent.y +
                  std::fabs(n.dot(axis2)) * box->extent.z;
    return R >= std::fabs(signedDistance(plane, centre));
}

bool testOBBPoint(const ZtOBB* box, const ZtVector3* point) {
    const BoxFrame frame(box);
    const ZtVector3 p = frame.point(*point);
    const ZtVector3& lo = frame.local.minpos;
    const ZtVector3& hi = frame.local.maxpos;
    return lo.x <= p.x && p.x <= hi.x && lo.y <= p.y && p.y <= hi.y && lo.z <= p.z && p.z <= hi.z;
}

bool testOBBLine(const ZtOBB* box, const ZtLine* line) {
    const BoxFrame frame(box);
    const ZtLine local{frame.point(line->from), frame.unitDirection(line->dir)};
    return testAABBLine(&frame.local, &local);
}

bool testOBBRay(const ZtOBB* box, const ZtRay* ray) {
    const BoxFrame frame(box);
    const ZtRay local{frame.point(ray->from), frame.unitDirection(ray->dir)};
    return testAABBRay(&frame.local, &local);
}

bool testOBBLineSegment(const ZtOBB* box, const ZtLineSegment* segment) {
    const BoxFrame frame(box);
    const ZtLineSegment local{frame.point(segment->p0), frame.point(segment->p1)};
    return testAABBLineSegment(&frame.local, &local);
}

bool testSphereOBB(const ZtSphere* sphere, const ZtOBB* box) { return sphereInFrame(box, sphere); }

bool testOBBSphere(const ZtOBB* box, const ZtSphere* sphere) { return sphereInFrame(box, sphere); }

bool testCapsuleAABB(const ZtCapsule* capsule, const ZtAABB* box) {
    const f32 rSq = capsule->r * capsule->r;
    if (isPointCapsule(capsule)) return rSq >= distSqAABBPoint(box, &capsule->p0);
    const ZtLineSegment axis{capsule->p0, capsule->p1};
    return rSq >= distSqAABBLineSegment(box, &axis);
}

bool testCapsuleOBB(const ZtCapsule* capsule, const ZtOBB* box) {
    if (isPointCapsule(capsule)) {
        ZtSphere sphere;
        sphere.pos = capsule->p0;
        sphere.r = capsule->r;
        return testSphereOBB(&sphere, box);
    }
    return capsuleInFrame(box, capsule);
}

bool testOBBCapsule(const ZtOBB* box, const ZtCapsule* capsule) { return capsuleInFrame(box, capsule); }

} // namespace ZtCollision
