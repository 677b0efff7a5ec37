// Swept sphere, capsule and box queries: the swept box of the query walks
// the world; each reached face, placed in world space, is met by the shape's
// cast and the earliest contact is kept.
#include "collision/system/sCollision.h"

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cmath>

namespace {

ZtVector3 v3(const f32* p) { return {p[0], p[1], p[2]}; }
ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) { return v3(m.transform({p.x, p.y, p.z, 1.f})); }
ZtVector3 rotate(const ZtMatrix& m, const ZtVector3& v) { return v3(m.transform({v.x, v.y, v.z, 0.f})); }

} // namespace

// The shape of a sweep, in world space at the start.
struct sCollision::SweepShape {
    u32 kind = 0; // 5 sphere, 6 capsule, 7 box
    ZtSphere sphere;
    ZtCapsule capsule;
    ZtAABB box;
    ZtVector3 centre() const {
        if (kind == 5) return sphere.center();
        if (kind == 6) return (capsule.p0 + capsule.p1) * 0.5f;
        return (box.minpos + box.maxpos) * 0.5f;
    }
};

namespace {

using nCollisionQuery::QueryContext;
using SbcInfo = nCollisionRecord::SbcInfo;

// The query record of one sweep with its best contact so far.
struct SweepState : nCollisionQuery::ScrCollisionInfo {
    const void* shape = nullptr; // the sweep's SweepShape
    const nCollisionRecord::Param* param = nullptr;
    ZtVector3 motion;
    f32 motionLength = 0.f;
    bool found = false;
    f32 bestTime = ZtCollision::FLOAT_MAX, bestFraction = 0.f, bestDistance = 0.f;
    ZtVector3 bestPoint, bestNormal, bestFace;
    SbcInfo best;
};

} // namespace

u32 sCollision::sweepFace(SbcInfo* c, void* user) {
    auto* s = static_cast<SweepState*>(user);
    const SweepShape& shape = *static_cast<const SweepShape*>(s->shape);
    ZtVector4 la, lb, lc;
    c->getWorldTriangle(&la, &lb, &lc);
    const ZtTriangle tri{v3(la), v3(lb), v3(lc)};
    ZtVector3 face(c->mpFace->mNormal[0], c->mpFace->mNormal[1], c->mpFace->mNormal[2]);
    if (c->mbTransform != 0) face = rotate(*c->mpMatrix[0], face);
    face.normalize();
    // A face the shape stands behind is not met.
    if (s->param->mbCullBackFace && face.dot(shape.centre() - tri.p0) < 0.f) return 0;
    f32 time = ZtCollision::FLOAT_MAX;
    ZtCollision::Contact onA, onB;
    bool hit = false;
    switch (shape.kind) {
    case 5: hit = ZtCollision::sweepSphereTriangle(&shape.sphere, &tri, &s->motion, &time, &onA, &onB); break;
    case 6: hit = ZtCollision::sweepCapsuleTriangle(&shape.capsule, &tri, &s->motion, &time, &onA, &onB); break;
    default: hit = ZtCollision::sweepAABBTriangle(&shape.box, &tri, &s->motion, &time, &onA, &onB, 1e-5f); break;
    }
    if (!hit || time == ZtCollision::FLOAT_MAX || !(time <= s->motionLength + 0.01f) || time >= s->bestTime) return 0;
    s->found = true;
    s->bestTime = time;
    s->bestFraction = s->motionLength > 0.f ? std::fmin(time / s->motionLength, 1.f) : 0.f;
    s->bestDistance = onA.distance;
    s->bestPoint = onB.point;
    s->bestNormal = onB.normal;
    s->bestNormal.normalize();
    s->bestFace = face;
    s->best = *c;
    return 1;
}

u32 sCollision::sweep(f32* target, const f32* start, const SweepShape& shape, const CandidateList* list,
                      TriangleInfo* out, const Param* param) {
    const ZtVector3 from = v3(start);
    SweepState s;
    s.shape = &shape;
    s.param = param;
    s.motion = v3(target) - from;
    s.motionLength = s.motion.length();

    // The query record: the shape relative to the start, moved by the motion.
    ZtGeomSphere sphereA, sphereB;
    ZtGeomCapsule capsuleA, capsuleB;
    ZtGeomAABB boxA;
    ZtGeomOBB boxB;
    s.mWorldOrigin = {from.x, from.y, from.z, 0.f};
    s.mWorldMove = {s.motion.x, s.motion.y, s.motion.z, 0.f};
    QueryContext work(this, param);
    work.mpUser = &s;
    QueryCallbacks& cb = work.mCallbacks[0];
    cb.mpFace = &sweepFace;
    switch (shape.kind) {
    case 5:
        sphereA.mSphere.pos = shape.sphere.center() - from;
        sphereA.mSphere.r = shape.sphere.r;
        s.setShapes(&sphereA, &sphereB);
        cb.mpSetupWorld = &setupSphereWorld;
        cb.mpSetupLocal = &setupSphereLocal;
        break;
    case 6:
        capsuleA.mCapsule = {shape.capsule.p0 - from, shape.capsule.p1 - from, shape.capsule.r};
        s.setShapes(&capsuleA, &capsuleB);
        cb.mpSetupWorld = &setupCapsuleWorld;
        cb.mpSetupLocal = &setupCapsuleLocal;
        break;
    default:
        boxA.mAABB.minpos = shape.box.minpos - from;
        boxA.mAABB.maxpos = shape.box.maxpos - from;
        s.setShapes(&boxA, &boxB);
        cb.mpSetupWorld = &setupBoxWorld;
        cb.mpSetupLocal = &setupBoxLocal;
        break;
    }
    s.mpParam = const_cast<Param*>(param);
    const ZtGeomAABB* volume = getSweptQueryBox(&s, 1, false);
    if (volume == nullptr) return 0;
    work.mBox.mAABB = volume->mAABB;
    work.mpCandidates = list;
    traverseCandidates(&work.mBox, &work);
    if (!s.found) return 0;

    param->notifyHit(&s, &s.best);
    ZtVector3 to;
    if (s.bestTime == 0.f) {
        to = from + s.bestNormal * (0.1f - s.bestDistance);
    } else {
        to = from + s.motion * s.bestFraction + s.bestNormal * 0.1f;
    }
    target[0] = to.x, target[1] = to.y, target[2] = to.z, target[3] = 0.f;
    if (out != nullptr) {
        static_cast<SbcInfo&>(*out) = s.best;
        out->mPos = {s.bestPoint.x, s.bestPoint.y, s.bestPoint.z, 0.f};
        out->mNormal = {s.bestNormal.x, s.bestNormal.y, s.bestNormal.z, 0.f};
        out->mPlane = {s.bestFace.x, s.bestFace.y, s.bestFace.z, -s.bestFace.dot(s.bestPoint)};
        out->mTime = s.bestFraction;
        out->mDist = -s.bestDistance;
    }
    const f32 f[3] = {s.bestFace.x, s.bestFace.y, s.bestFace.z};
    return classifySurfaceByAttribute(0, f, s.best.getHitAttribute());
}

u32 sCollision::getSphereHit(f32* target, const f32* start, const f32* sphere, TriangleInfo* out, const Param* param) {
    SweepShape s;
    s.kind = 5;
    s.sphere.pos = v3(sphere);
    s.sphere.r = sphere[3];
    return sweep(target, start, s, nullptr, out, param);
}

u32 sCollision::sweepSphereListed(f32* target, const f32* start, const f32* sphere, const CandidateList* list,
                                  TriangleInfo* out, const Param* param) {
    SweepShape s;
    s.kind = 5;
    s.sphere.pos = v3(sphere);
    s.sphere.r = sphere[3];
    return sweep(target, start, s, list, out, param);
}

u32 sCollision::getCapsuleHit(f32* target, const f32* start, const f32* capsule, TriangleInfo* out,
                              const Param* param) {
    return getCapsuleHitListed(target, start, capsule, nullptr, out, param);
}

u32 sCollision::getCapsuleHitListed(f32* target, const f32* start, const f32* capsule, const CandidateList* list,
                                    TriangleInfo* out, const Param* param) {
    SweepShape s;
    s.kind = 6;
    s.capsule = {v3(capsule), v3(capsule + 4), capsule[8]};
    return sweep(target, start, s, list, out, param);
}

u32 sCollision::getBoxHit(f32* target, const f32* start, const f32* box, TriangleInfo* out, const Param* param) {
    SweepShape s;
    s.kind = 7;
    s.box = {v3(box), v3(box + 4)};
    return sweep(target, start, s, nullptr, out, param);
}

u32 sCollision::getShapeHit(f32* target, const f32* start, const ZtGeomConvex* shape, TriangleInfo* out,
                            const Param* param) {
    sCollision* system = get();
    if (system == nullptr || shape == nullptr) return 0;
    switch (shape->mType) {
    case ZtGeomConvex::TYPE_SPHERE: {
        const auto* s = static_cast<const ZtGeomSphere*>(shape);
        const f32 sphere[4] = {s->mSphere.pos.x, s->mSphere.pos.y, s->mSphere.pos.z, s->mSphere.r};
        return system->getSphereHit(target, start, sphere, out, param);
    }
    case ZtGeomConvex::TYPE_CAPSULE: {
        const auto* c = static_cast<const ZtGeomCapsule*>(shape);
        const f32 capsule[9] = {c->mCapsule.p0.x, c->mCapsule.p0.y, c->mCapsule.p0.z, 0.f, c->mCapsule.p1.x,
                                c->mCapsule.p1.y, c->mCapsule.p1.z, 0.f, c->mCapsule.r};
        return system->getCapsuleHit(target, start, capsule, out, param);
    }
    case ZtGeomConvex::TYPE_AABB: {
        const auto* b = static_cast<const ZtGeomAABB*>(shape);
        const f32 box[8] = {b->mAABB.minpos.x, b->mAABB.minpos.y, b->mAABB.minpos.z, 0.f,
                            b->mAABB.maxpos.x, b->mAABB.maxpos.y, b->mAABB.maxpos.z, 0.f};
        return system->getBoxHit(target, start, box, out, param);
    }
    default: return 0;
    }
}
