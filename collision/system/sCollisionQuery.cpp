// Sphere, line and capsule queries against the instance table.
#include "collision/system/sCollision.h"
#include "collision/system/sCollisionWalk.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

#include <algorithm>
#include <cmath>

namespace {

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector3 v3(const f32* p) { return {p[0], p[1], p[2]}; }

ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) { return v3(m.transform({p.x, p.y, p.z, 1.f})); }
ZtVector3 rotate(const ZtMatrix& m, const ZtVector3& v) { return v3(m.transform({v.x, v.y, v.z, 0.f})); }

// Segment against a face: the crossing of the face's plane must lie inside
// the face, each edge allowing 0.01 (scaled by the edge length).
bool testSegmentTriangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c, const ZtVector3& n,
                         const ZtLineSegment& seg) {
    ZtVector3 m = (b - a).cross(c - a);
    m.normalize();
    ZtPlane plane;
    plane.normal = m;
    plane.d = -m.dot(a);
    f32 dist = 0.f;
    ZtCollision::Contact at;
    if (!geomSegmentPlaneHit(&seg, &plane, &dist, &at, nullptr)) return false;
    const ZtVector3 p = at.point;
    return n.dot((b - a).cross(p - a)) >= -0.01f && n.dot((c - b).cross(p - b)) >= -0.01f &&
           n.dot((a - c).cross(p - c)) >= -0.01f;
}

// Query volumes: the box a shape's faces must reach, with room for the
// tests' own tolerances.
ZtAABB boxAround(const ZtVector3& a, const ZtVector3& b, f32 grow) {
    return {{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::min(a.z, b.z) - grow},
            {std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow, std::max(a.z, b.z) + grow}};
}

} // namespace

bool sCollision::isCandidate(const Sbc* sbc, const Param* param) const {
    if (sbc == nullptr || !sbc->mbEnable || !sbc->mpMesh) return false;
    if (param->mpIgnoreUnit != nullptr && sbc->mpOwner == param->mpIgnoreUnit) return false;
    if (param->mIgnoreKind == Param::IGNORE_SBC && param->mpIgnoreObject == sbc) return false;
    if ((sbc->mType & param->mAttrMask) == 0 || (sbc->mGroup & param->mGroupMask) == 0) return false;
    return (param->mTargetMask & (sbc->mFlag ? 2u : 1u)) != 0;
}

bool sCollision::checkSphere(const f32* sphere, const Param* param) {
    SbcInfo hit;
    const ZtVector3 centre = v3(sphere);
    const ZtAABB volume = boxAround(centre, centre, sphere[3] + 0.05f);
    const bool found = walkFaces(param, true, [&](const SbcInfo& c, const ZtVector3& a, const ZtVector3& b,
                                                  const ZtVector3& d, const ZtMatrix& toLocal, const ZtMatrix&) {
        ZtSphere s;
        s.pos = transformPoint(toLocal, centre);
        s.r = sphere[3];
        const ZtTriangle t{a, b, d};
        if (!ZtCollision::testTriangleSphere(&t, &s)) return false;
        hit = c;
        return true;
    }, &volume);
    if (found) param->notifyHit(nullptr, &hit);
    return found;
}

bool sCollision::checkCapsule(const f32* capsule, const Param* param) {
    SbcInfo hit;
    const ZtAABB volume = boxAround(v3(capsule), v3(capsule + 4), capsule[8] + 0.05f);
    const bool found = walkFaces(param, true, [&](const SbcInfo& c, const ZtVector3& a, const ZtVector3& b,
                                                  const ZtVector3& d, const ZtMatrix& toLocal, const ZtMatrix&) {
        ZtCapsule s;
        s.p0 = transformPoint(toLocal, v3(capsule));
        s.p1 = transformPoint(toLocal, v3(capsule + 4));
        s.r = capsule[8];
        const ZtTriangle t{a, b, d};
        if (!ZtCollision::testTriangleCapsule(&t, &s)) return false;
        hit = c;
        return true;
    }, &volume);
    if (found) param->notifyHit(nullptr, &hit);
    return found;
}

bool sCollision::checkLine(const f32* segment, const Param* param) {
    SbcInfo hit;
    const ZtVector3 p0 = v3(segment), p1 = v3(segment + 4);
    const ZtAABB volume = boxAround(p0, p1, 1.f);
    const bool found = walkFaces(param, true, [&](const SbcInfo& c, const ZtVector3& a, const ZtVector3& b,
                                                  const ZtVector3& d, const ZtMatrix& toLocal, const ZtMatrix&) {
        const ZtLineSegment seg{transformPoint(toLocal, p0), transformPoint(toLocal, p1)};
        const ZtVector3 n(c.mpTriangle->mNormal[0], c.mpTriangle->mNormal[1], c.mpTriangle->mNormal[2]);
        ZtVector3 dir = seg.p1 - seg.p0;
        dir.normalize();
        if (n.dot(dir) > 0.f) return false; // met from behind
        if (!testSegmentTriangle(a, b, d, n, seg)) return false;
        hit = c;
        return true;
    }, &volume);
    if (found) param->notifyHit(nullptr, &hit);
    return found;
}

u32 sCollision::getLineHit(const f32* segment, u8, TriangleInfo* out, const Param* param) {
    const ZtVector3 p0 = v3(segment), p1 = v3(segment + 4);
    const ZtAABB volume = boxAround(p0, p1, 1.f);
    SbcInfo best;
    f32 bestT = ZtCollision::FLOAT_MAX;
    ZtVector3 bestPos, bestNormal;
    const bool found = walkFaces(param, false, [&](const SbcInfo& c, const ZtVector3& a, const ZtVector3& b,
                                                   const ZtVector3& d, const ZtMatrix& toLocal,
                                                   const ZtMatrix& toWorld) {
        const ZtVector3 q0 = transformPoint(toLocal, p0), q1 = transformPoint(toLocal, p1);
        const ZtVector3 n(c.mpTriangle->mNormal[0], c.mpTriangle->mNormal[1], c.mpTriangle->mNormal[2]);
        const ZtVector3 dq = q1 - q0;
        ZtVector3 u = dq;
        u.normalize();
        const f32 nu = n.dot(u);
        if (nu > 0.f || std::fabs(nu) < 0.0001f) return false;
        const f32 t = -(n.dot(q0) - n.dot(a)) / n.dot(dq);
        if (!(t >= 0.f && t <= 1.f) || t > bestT) return false;
        const ZtVector3 at = q0 + dq * t;
        if (ZtCollision::classifyPointTriangle(&a, &b, &d, &at) != 0) return false;
        bestT = t;
        best = c;
        bestPos = transformPoint(toWorld, at);
        bestNormal = rotate(toWorld, n);
        bestNormal.normalize();
        return true;
    }, &volume);
    if (!found) return 0;
    param->notifyHit(nullptr, &best);
    if (out != nullptr) {
        static_cast<SbcInfo&>(*out) = best;
        out->mPos = {bestPos.x, bestPos.y, bestPos.z, 0.f};
        out->mNormal = {bestNormal.x, bestNormal.y, bestNormal.z, 0.f};
        out->mPlane = {bestNormal.x, bestNormal.y, bestNormal.z, -bestNormal.dot(bestPos)};
        out->mTime = bestT;
        out->mDist = bestT * (p1 - p0).length();
    }
    const f32 normal[3] = {bestNormal.x, bestNormal.y, bestNormal.z};
    return classifySurfaceByAttribute(0, normal, best.getHitAttribute());
}

void sCollision::unionBox(f32* out, const f32* a, const f32* b) {
    for (u32 i = 0; i < 3; ++i) {
        out[i] = std::min(a[i], b[i]);
        out[4 + i] = std::max(a[4 + i], b[4 + i]);
    }
    out[3] = out[7] = 0.f;
}
