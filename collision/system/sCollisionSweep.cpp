// Swept sphere, capsule and box queries against the instance table.
#include "collision/system/sCollision.h"
#include "collision/system/sCollisionWalk.h"

#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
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

u32 sCollision::sweep(f32* target, const f32* start, const SweepShape& shape, const CandidateList* list,
                      TriangleInfo* out, const Param* param) {
    const ZtVector3 from = v3(start);
    const ZtVector3 motion = v3(target) - from;
    const f32 motionLength = motion.length();
    // The shape is given where it stands; the sweep moves it by `motion`.
    bool found = false;
    f32 bestTime = ZtCollision::FLOAT_MAX, bestFraction = 0.f, bestDistance = 0.f;
    ZtVector3 bestPoint, bestNormal, bestFace;
    SbcInfo best;

    auto test = [&](const SbcInfo& c, const ZtVector3& la, const ZtVector3& lb, const ZtVector3& lc,
                    const ZtMatrix& toWorld) {
        const ZtTriangle tri{transformPoint(toWorld, la), transformPoint(toWorld, lb), transformPoint(toWorld, lc)};
        ZtVector3 face = rotate(toWorld, ZtVector3(c.mpTriangle->mNormal[0], c.mpTriangle->mNormal[1],
                                                   c.mpTriangle->mNormal[2]));
        face.normalize();
        // A face the shape stands behind is not met.
        if (param->mbCullBackFace && face.dot(shape.centre() - tri.p0) < 0.f) return false;
        f32 time = ZtCollision::FLOAT_MAX;
        ZtCollision::Contact onA, onB;
        bool hit = false;
        switch (shape.kind) {
        case 5: hit = ZtCollision::sweepSphereTriangle(&shape.sphere, &tri, &motion, &time, &onA, &onB); break;
        case 6: hit = ZtCollision::sweepCapsuleTriangle(&shape.capsule, &tri, &motion, &time, &onA, &onB); break;
        default: hit = ZtCollision::sweepAABBTriangle(&shape.box, &tri, &motion, &time, &onA, &onB, 1e-5f); break;
        }
        if (!hit || time == ZtCollision::FLOAT_MAX || !(time <= motionLength + 0.01f) || time >= bestTime) return false;
        bestTime = time;
        bestFraction = motionLength > 0.f ? std::fmin(time / motionLength, 1.f) : 0.f;
        bestDistance = onA.distance;
        bestPoint = onB.point;
        bestNormal = onB.normal;
        bestNormal.normalize();
        bestFace = face;
        best = c;
        return true;
    };

    if (list != nullptr && !list->mbOverflow) {
        const u32 slot = getCurrentThreadSlot();
        for (u32 i = 0; i < list->mNum; ++i) {
            const SbcInfoBase& r = list->mpRecords[i];
            const Sbc* sbc = getSbc(r.mSbcNo);
            if (!isCandidate(sbc, param) || r.mPartNo >= sbc->getPartNum() || !sbc->mParts[r.mPartNo].mbEnable)
                continue;
            SbcInfo c;
            c.setSbcPart(r.mSbcNo, r.mPartNo, getCurrentBufferSlot(slot), getPreviousBufferSlot(slot));
            const nCollisionSbc::MeshPart& mp = sbc->mpMesh->mParts[r.mPartNo];
            if (r.mFaceNo >= mp.mTriangleNum) continue;
            const nCollisionSbc::MeshTriangle& tri = sbc->mpMesh->mTriangles[mp.mFirstTriangle + r.mFaceNo];
            const nCollisionSbc::MeshAttribute& attr = sbc->mpMesh->mAttributes[tri.mAttr];
            if (!isFilterMatch(param->mCheckMask, &attr.mWord[0])) continue;
            c.mFaceNo = r.mFaceNo;
            c.mpTriangle = &tri;
            c.mpAttribute = &attr;
            const ZtVector4* v = &sbc->mpMesh->mVertices[mp.mFirstVertex];
            const Parts& part = sbc->mParts[r.mPartNo];
            const ZtMatrix& toWorld = part.mbMovable ? *part.getMatrix() : *sbc->getMatrix();
            found |= test(c, v3(v[tri.mVertex[0]]), v3(v[tri.mVertex[1]]), v3(v[tri.mVertex[2]]), toWorld);
        }
    } else {
        // The box swept by the shape, with room for the casts' margins.
        ZtVector3 lo, hi;
        if (shape.kind == 5) {
            const f32 r = shape.sphere.r;
            lo = shape.sphere.center() - ZtVector3(r, r, r);
            hi = shape.sphere.center() + ZtVector3(r, r, r);
        } else if (shape.kind == 6) {
            const f32 r = shape.capsule.r;
            const ZtVector3& a = shape.capsule.p0;
            const ZtVector3& b = shape.capsule.p1;
            lo = ZtVector3(std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r);
            hi = ZtVector3(std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r);
        } else {
            lo = shape.box.minpos;
            hi = shape.box.maxpos;
        }
        const f32 g = 0.25f;
        const ZtAABB volume{{std::fmin(lo.x, lo.x + motion.x) - g, std::fmin(lo.y, lo.y + motion.y) - g,
                             std::fmin(lo.z, lo.z + motion.z) - g},
                            {std::fmax(hi.x, hi.x + motion.x) + g, std::fmax(hi.y, hi.y + motion.y) + g,
                             std::fmax(hi.z, hi.z + motion.z) + g}};
        found = walkFaces(param, false, [&](const SbcInfo& c, const ZtVector3& a, const ZtVector3& b,
                                            const ZtVector3& d, const ZtMatrix&, const ZtMatrix& toWorld) {
            return test(c, a, b, d, toWorld);
        }, &volume);
    }
    if (!found) return 0;

    param->notifyHit(nullptr, &best);
    ZtVector3 to;
    if (bestTime == 0.f) {
        to = from + bestNormal * (0.1f - bestDistance);
    } else {
        to = from + motion * bestFraction + bestNormal * 0.1f;
    }
    target[0] = to.x, target[1] = to.y, target[2] = to.z, target[3] = 0.f;
    if (out != nullptr) {
        static_cast<SbcInfo&>(*out) = best;
        out->mPos = {bestPoint.x, bestPoint.y, bestPoint.z, 0.f};
        out->mNormal = {bestNormal.x, bestNormal.y, bestNormal.z, 0.f};
        out->mPlane = {bestFace.x, bestFace.y, bestFace.z, -bestFace.dot(bestPoint)};
        out->mTime = bestFraction;
        out->mDist = -bestDistance;
    }
    const f32 f[3] = {bestFace.x, bestFace.y, bestFace.z};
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
