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

} // namespace

u32 sCollision::sweep(f32* target, const f32* start, const SweepShape& shape, const CandidateList* list,
                      TriangleInfo* out, const Param* param) {
    const ZtVector3 from = v3(start);
    const ZtVector3 motion = v3(target) - from;

    // The query record: the shape relative to the start, moved by the
    // motion; the face tests keep the earliest contact in it.
    ZtGeomSphere sphereA, sphereB;
    ZtGeomCapsule capsuleA, capsuleB;
    ZtGeomAABB boxA;
    ZtGeomOBB boxB;
    ScrCollisionInfoCastConvex s;
    s.mWorldOrigin = {from.x, from.y, from.z, 0.f};
    s.mWorldMove = {motion.x, motion.y, motion.z, 0.f};
    QueryContext work(this, param);
    work.mpUser = &s;
    QueryCallbacks& cb = work.mCallbacks[0];
    switch (shape.kind) {
    case 5:
        sphereA.mSphere.pos = shape.sphere.center() - from;
        sphereA.mSphere.r = shape.sphere.r;
        s.setShapes(&sphereA, &sphereB);
        cb.mpTriangle = &sweepSphereTriangle;
        cb.mpFace = &sweepSphereFace;
        cb.mpSetupWorld = &setupSphereWorld;
        cb.mpSetupLocal = &setupSphereLocal;
        break;
    case 6:
        capsuleA.mCapsule = {shape.capsule.p0 - from, shape.capsule.p1 - from, shape.capsule.r};
        s.setShapes(&capsuleA, &capsuleB);
        cb.mpFace = &sweepCapsuleFace;
        cb.mpSetupWorld = &setupCapsuleWorld;
        cb.mpSetupLocal = &setupCapsuleLocal;
        break;
    default:
        boxA.mAABB.minpos = shape.box.minpos - from;
        boxA.mAABB.maxpos = shape.box.maxpos - from;
        s.setShapes(&boxA, &boxB);
        cb.mpFace = &sweepBoxFace;
        cb.mpSetupWorld = &setupBoxWorld;
        cb.mpSetupLocal = &setupBoxLocal;
        break;
    }
    // Scroll units' shapes are met by the same shape, whatever its kind.
    cb.mpScroll = &visitScrollUnitConvex;
    s.mpParam = const_cast<Param*>(param);
    const ZtGeomAABB* volume = getSweptQueryBox(&s, 1, false);
    if (volume == nullptr) return 0;
    work.mBox.mAABB = volume->mAABB;
    work.mpCandidates = list;
    traverseCandidates(&work.mBox, &work);
    if (s.mCastHit == 0) return 0;

    SbcInfo& best = s.mHit;
    param->notifyHit(&s, &best);
    // The kept contact is in the frame of the object it was found in.
    ZtVector3 point = v3(s.mHitPoint);
    ZtVector3 normal = v3(s.getHitNormalWorld(best));
    ZtVector3 face = v3(s.mWorkHit[0]);
    if (best.mbTransform != 0 && best.mpMatrix[0] != nullptr) {
        point = transformPoint(*best.mpMatrix[0], point);
        face = rotate(*best.mpMatrix[0], face);
    }
    normal.normalize();
    face.normalize();
    const bool overlap = s.mBestDist <= 0.f;
    const f32 fraction = overlap ? 0.f : std::fmin(s.mBestDist, 1.f);
    // The contact's distance: an overlap keeps it less its margin.
    const f32 distance = overlap ? s.mSecondDist + 0.001f : s.mCastValue;
    ZtVector3 to;
    if (overlap) {
        to = from + normal * (0.1f - distance);
    } else {
        to = from + motion * fraction + normal * 0.1f;
    }
    target[0] = to.x, target[1] = to.y, target[2] = to.z, target[3] = 0.f;
    if (out != nullptr) {
        static_cast<SbcInfo&>(*out) = best;
        out->mPos = {point.x, point.y, point.z, 0.f};
        out->mNormal = {normal.x, normal.y, normal.z, 0.f};
        out->mPlane = {face.x, face.y, face.z, -face.dot(point)};
        out->mTime = fraction;
        out->mDist = -distance;
    }
    const f32 f[3] = {face.x, face.y, face.z};
    return classifySurfaceByAttribute(0, f, best.getHitAttribute());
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
