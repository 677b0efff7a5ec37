// Segment and sphere tests against one body's shapes, and the world's body
// queries built on them.

#include "collision/physics/System.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"

#include <cfloat>

namespace nPhysics {

namespace {

ZtVector3 v3(const Vec4& v) { return ZtVector3(v.x, v.y, v.z); }
Vec4 v4of(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }

// The body-space shapes at the pose published to the game.
void gameShapes(const RigidBody& b, ShapeSet* out) {
    b.mpShapes->transform(out, poseMatrix(b.mpGameFrame->position, b.mpGameFrame->orientation));
}

// A point in a box record's frame, and a local direction back to world.
Vec4 toBox(const ShapeRecord& box, const Vec4& p) {
    const Vec4 d = sub3(p, box.v[0]);
    return {dot3(d, box.v[1]), dot3(d, box.v[2]), dot3(d, box.v[3]), 0.f};
}
Vec4 fromBoxDir(const ShapeRecord& box, const Vec4& n) {
    return add3(add3(scale3(box.v[1], n.x), scale3(box.v[2], n.y)), scale3(box.v[3], n.z));
}
ZtAABB boxExtent(const ShapeRecord& box) {
    ZtAABB a;
    a.maxpos = ZtVector3(box.v[1].w, box.v[2].w, box.v[3].w);
    a.minpos = ZtVector3(-box.v[1].w, -box.v[2].w, -box.v[3].w);
    return a;
}

} // namespace

bool RigidBody::checkLine(const ZtLineSegment& segment, ZtCollision::Contact* out) const {
    ShapeSet set;
    gameShapes(*this, &set);
    f32 best = FLT_MAX;
    bool hit = false;
    Vec4 point, normal;
    f32 word = 0.f;
    const Vec4 p0 = v4of(segment.p0), p1 = v4of(segment.p1);
    const Vec4 dir = normalize3(sub3(p1, p0));
    for (u32 i = 0; i < set.count; ++i) {
        const ShapeRecord& s = set.shapes[i];
        ZtCollision::Contact onA, onB;
        f32 t = FLT_MAX;
        bool found = false;
        bool atStart = false;
        f32 boxWord = 0.f;
        Vec4 n;
        switch (s.kind) {
            case SHAPE_SPHERE: {
                const ZtSphere sp = s.getSphere();
                found = ZtCollision::contactLineSegmentSphere(&segment, &sp, &t, &onA, &onB);
                n = v4of(onB.normal);
                break;
            }
            case SHAPE_CAPSULE: {
                const ZtCapsule c = s.getCapsule();
                found = ZtCollision::contactLineSegmentCapsule(&segment, &c, &t, &onA, &onB);
                n = v4of(onB.normal);
                break;
            }
            case SHAPE_CYLINDER: {
                const ZtCylinder cy = s.getCylinder();
                found = ZtCollision::contactLineSegmentCylinder(&segment, &cy, &t, &onA, &onB);
                n = v4of(onB.normal);
                break;
            }
            case SHAPE_BOX: {
                const ZtAABB box = boxExtent(s);
                ZtLineSegment local;
                local.p0 = v3(toBox(s, p0));
                local.p1 = v3(toBox(s, p1));
                const Vec4 d = sub3(v4of(local.p1), v4of(local.p0));
                if (dot3(d, d) <= 0.001f) {
                    found = ZtCollision::contactAABBPoint(&box, &local.p0, &onB);
                    if (found && best > 0.f) t = 0.f;
                    atStart = true;
                } else {
                    found = ZtCollision::contactLineSegmentAABB(&local, &box, &t, &onA, &onB);
                }
                n = fromBoxDir(s, v4of(onB.normal));
                boxWord = onB.distance;
                break;
            }
            default: break;
        }
        if (found && t < best) {
            best = t;
            hit = true;
            point = atStart ? p0 : add3(p0, scale3(dir, t));
            normal = n;
            word = s.kind == SHAPE_BOX ? boxWord : 0.f;
        }
    }
    if (out) {
        out->point = v3(point);
        out->normal = v3(normal);
        out->distance = word;
        out->t = best;
        out->hit = hit ? 1 : 0;
    }
    return hit;
}

u8 RigidBody::checkSphere(const ZtSphere& sphere, ZtCollision::Contact* out) const {
    ShapeSet set;
    gameShapes(*this, &set);
    ZtCollision::Contact best;
    best.distance = FLT_MAX;
    best.hit = 0;
    for (u32 i = 0; i < set.count; ++i) {
        const ShapeRecord& s = set.shapes[i];
        ZtCollision::Contact onShape, onSphere;
        onShape.distance = FLT_MAX;
        bool tested = true;
        switch (s.kind) {
            case SHAPE_SPHERE: {
                const ZtSphere sp = s.getSphere();
                ZtCollision::contactSphereSphere(&sp, &sphere, &onShape, &onSphere);
                break;
            }
            case SHAPE_CAPSULE: {
                const ZtCapsule c = s.getCapsule();
                ZtCollision::contactCapsuleSphere(&c, &sphere, &onShape, &onSphere);
                break;
            }
            case SHAPE_CYLINDER: {
                const ZtCylinder cy = s.getCylinder();
                ZtCollision::contactCylinderSphere(&cy, &sphere, &onShape, &onSphere);
                break;
            }
            case SHAPE_BOX: {
                const ZtAABB box = boxExtent(s);
                ZtSphere local;
                local.pos = v3(toBox(s, v4of(sphere.center())));
                local.r = sphere.r;
                ZtCollision::contactSphereAABB(&local, &box, &onSphere, &onShape);
                const Vec4 lp = v4of(onShape.point);
                onShape.point = v3(add3(s.v[0], fromBoxDir(s, lp)));
                onShape.normal = v3(fromBoxDir(s, v4of(onShape.normal)));
                break;
            }
            default: tested = false; break;
        }
        if (tested && onShape.distance < best.distance) best = onShape;
    }
    if (out) {
        *out = best;
        out->point.w = 0.f;
        out->normal.w = 0.f;
    }
    return best.hit;
}

namespace {

// The active bodies with shapes that `test(body, &contact)` reports hit, in
// active order, at most `max`; the count is returned.
template <class Test>
u32 collectBodies(const System& system, u32 max, RigidBody** bodies, ZtCollision::Contact* hits, Test test) {
    u32 n = 0;
    for (u32 i = 0; i < system.getActiveBodyCount() && n < max; ++i) {
        RigidBody* b = system.getBody(i);
        if (b->mpShapes->count == 0) continue;
        ZtCollision::Contact c;
        if (!test(*b, &c)) continue;
        if (bodies) bodies[n] = b;
        if (hits) hits[n] = c;
        ++n;
    }
    return n;
}

} // namespace

u32 System::collectBodiesOnLine(const ZtLineSegment& segment, u32 max, RigidBody** bodies, ZtCollision::Contact* hits) {
    return collectBodies(*this, max, bodies, hits,
                         [&](RigidBody& b, ZtCollision::Contact* c) { return b.checkLine(segment, c); });
}

u32 System::collectBodiesInSphere(const ZtSphere& sphere, u32 max, RigidBody** bodies, ZtCollision::Contact* hits) {
    return collectBodies(*this, max, bodies, hits,
                         [&](RigidBody& b, ZtCollision::Contact* c) { return b.checkSphere(sphere, c); });
}

} // namespace nPhysics
