// Static contact queries of an oriented box against a point, a line, a ray, a
// segment, a sphere and a capsule: the axis-aligned queries run in the box
// frame, their records carried back into world space.

#include "framework/geometry/ZtCollisionBoxContact.h"

namespace ZtCollision {

namespace {

// The box frame of an oriented box: the general inverse of its matrix (the
// identity when the determinant is exactly 0) and the box -extent .. +extent.
struct BoxFrame {
    ZtMatrix inv;
    ZtAABB local;

    explicit BoxFrame(const ZtOBB* box) {
        inv.inverse(box->coord); // a singular matrix leaves the identity
        local.minpos = -box->extent;
        local.maxpos = box->extent;
    }
    ZtVector3 point(const ZtVector3& p) const { return pointThrough(inv, p); }
    ZtVector3 direction(const ZtVector3& d) const { return directionThrough(inv, d); }

    static ZtVector3 pointThrough(const ZtMatrix& m, const ZtVector3& p) {
        return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    }
    static ZtVector3 directionThrough(const ZtMatrix& m, const ZtVector3& d) {
        return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
    }
};

// Carries a record written in the box frame back into world space: the point
// with the translation, the normal through the axes alone, renormalised
// unless it has collapsed below EPSILON.
void toWorld(const ZtOBB* box, Contact* c) {
    if (c == nullptr) return;
    c->point = BoxFrame::pointThrough(box->coord, c->point);
    ZtVector3 n = BoxFrame::directionThrough(box->coord, c->normal);
    n.normalize();
    c->normal = n;
}

} // namespace

bool contactOBBPoint(const ZtOBB* box, const ZtVector3* point, Contact* onBox) {
    const BoxFrame f(box);
    const ZtVector3 p = f.point(*point);
    const bool result = contactAABBPoint(&f.local, &p, onBox);
    toWorld(box, onBox);
    return result;
}

bool contactOBBLine(const ZtOBB* box, const ZtLine* line, Contact* onBox, f32* outT) {
    const BoxFrame f(box);
    const ZtLine local{f.point(line->from), f.direction(line->dir)};
    const bool result = contactAABBLine(&f.local, &local, onBox, outT);
    toWorld(box, onBox);
    return result;
}

bool contactOBBRay(const ZtOBB* box, const ZtRay* ray, Contact* onBox, f32* outT) {
    const BoxFrame f(box);
    const ZtRay local{f.point(ray->from), f.direction(ray->dir)};
    const bool result = contactAABBRay(&f.local, &local, onBox, outT);
    toWorld(box, onBox);
    return result;
}

bool contactOBBLineSegment(const ZtOBB* box, const ZtLineSegment* segment, Contact* onBox, f32* outT) {
    const BoxFrame f(box);
    const ZtLineSegment local{f.point(segment->p0), f.point(segment->p1)};
    const bool result = contactAABBLineSegment(&f.local, &local, onBox, outT);
    toWorld(box, onBox);
    return result;
}

bool contactOBBSphere(const ZtOBB* box, const ZtSphere* sphere, Contact* onBox, Contact* onSphere) {
    const BoxFrame f(box);
    ZtSphere local;
    local.pos = f.point(sphere->center());
    local.r = sphere->r;
    const bool result = contactSphereAABB(&local, &f.local, onSphere, onBox);
    toWorld(box, onBox);
    toWorld(box, onSphere);
    return result;
}

bool contactOBBCapsule(const ZtOBB* box, const ZtCapsule* capsule, Contact* onBox, Contact* onCapsule) {
    const BoxFrame f(box);
    ZtCapsule local;
    local.p0 = f.point(capsule->p0);
    local.p1 = f.point(capsule->p1);
    local.r = capsule->r;
    const bool result = contactAABBCapsule(&f.local, &local, onBox, onCapsule);
    toWorld(box, onBox);
    toWorld(box, onCapsule);
    return result;
}

} // namespace ZtCollision
