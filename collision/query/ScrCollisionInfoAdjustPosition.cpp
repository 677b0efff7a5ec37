#include "collision/query/ScrCollisionInfoAdjustPosition.h"

#include "collision/system/sCollision.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <algorithm>
#include <cmath>

namespace nCollisionQuery {

ZtDTIT<ScrCollisionInfoAdjustPosition> ScrCollisionInfoAdjustPosition::DTI(
    "sCollision::ScrCollisionInfoAdjustPosition", &ScrCollisionInfoCastConvex::DTI,
    sizeof(ScrCollisionInfoAdjustPosition), 0, 0, 0);

namespace {

using ZtCollision::Contact;
using Record = ScrCollisionInfoAdjustPosition;

constexpr f32 EPS = 1.1920929e-7f;

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector4 v4(const ZtVector3& v, f32 w = 0.f) { return {v.x, v.y, v.z, w}; }

ZtVector4 point(const ZtMatrix& m, const ZtVector4& p) {
    const ZtVector4 r = m.transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z, 0.f};
}
ZtVector3 turn(const ZtMatrix& m, const ZtVector3& v) { return v3(m.transform({v.x, v.y, v.z, 0.f})); }

// The callbacks run only for records of exactly this class.
Record* recordOf(void* user) {
    auto* object = static_cast<ZtObject*>(user);
    return object != nullptr && object->getDTI() == &Record::DTI ? static_cast<Record*>(object) : nullptr;
}

void writeBox(ZtGeometry* out, const ZtVector3& lo, const ZtVector3& hi) {
    if (out == nullptr || out->mType != ZtGeometry::TYPE_AABB) return;
    ZtAABB& box = static_cast<ZtGeomAABB*>(out)->mAABB;
    box.minpos = lo;
    box.maxpos = hi;
}

void segmentBox(ZtGeometry* out, const ZtVector4* s) {
    const ZtVector3 a = v3(s[0]), b = v3(s[1]);
    writeBox(out, ZtVector3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)),
             ZtVector3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)));
}

void sphereBox(ZtGeometry* out, const ZtVector4& sphere, const ZtVector4& sweep) {
    const ZtVector3 c = v3(sphere), e = c + v3(sweep);
    const f32 r = sphere.w;
    writeBox(out, ZtVector3(std::min(c.x, e.x) - r, std::min(c.y, e.y) - r, std::min(c.z, e.z) - r),
             ZtVector3(std::max(c.x, e.x) + r, std::max(c.y, e.y) + r, std::max(c.z, e.z) + r));
}

// The hit's triangle in the frame of the visited object and its normal.
bool triangleOf(const SbcInfo* hit, ZtTriangle* tri, ZtVector3* n) {
    ZtVector4 a(FLT_MAX, 0.f, 0.f, 0.f), b, c;
    hit->getLocalTriangle(&a, &b, &c);
    if (a.x == FLT_MAX) return false;
    *tri = ZtTriangle{v3(a), v3(b), v3(c)};
    if (hit->mpPart != nullptr && hit->mpFace != nullptr) {
        *n = ZtVector3(hit->mpFace->mNormal[0], hit->mpFace->mNormal[1], hit->mpFace->mNormal[2]);
    } else {
        ZtVector3 x = (tri->p1 - tri->p0).cross(tri->p2 - tri->p0);
        x.normalize();
        *n = x;
    }
    return true;
}

} // namespace

ScrCollisionInfoAdjustPosition::ScrCollisionInfoAdjustPosition(const ZtVector4& origin, const ZtVector4& move,
                                                               ZtGeomConvex* shapeA, ZtGeomConvex* shapeB,
                                                               u32 resultRequest, f32 tolerance, f32 driverValue,
                                                               u8 driverFlag)
    : ScrCollisionInfoCastConvex(origin, move, shapeA, shapeB, resultRequest, tolerance), mDriverValue(driverValue),
      mDriverFlag(driverFlag) {}

// ---- preparation ----

u32 ScrCollisionInfoAdjustPosition::prepareSegmentLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr) return 0;
    const ZtMatrix& m = *hit->mpMatrix[1];
    r->mLocalSegment[0] = point(m, r->mpParam->mRegionSegment[0]);
    r->mLocalSegment[1] = point(m, r->mpParam->mRegionSegment[1]);
    r->mpActiveSegment = r->mLocalSegment;
    segmentBox(out, r->mpActiveSegment);
    return 0;
}

u32 ScrCollisionInfoAdjustPosition::prepareSegmentWorld(ZtGeometry* out, SbcInfo*, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr) return 0;
    r->mpActiveSegment = r->mpParam->mRegionSegment;
    segmentBox(out, r->mpActiveSegment);
    return 0;
}

u32 ScrCollisionInfoAdjustPosition::prepareSphereLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr) return 0;
    const ZtMatrix& m = *hit->mpMatrix[1];
    const ZtVector4& sphere = r->mpParam->mRegionSphere;
    const ZtVector4 c = point(m, sphere);
    r->mLocalSphere = {c.x, c.y, c.z, sphere.w};
    const ZtVector3 sweep = v3(r->mpParam->mRegionOffset);
    const f32 length = sweep.length();
    ZtVector3 local = sweep;
    if (length >= EPS) {
        ZtVector3 u = turn(m, sweep * (1.f / length));
        u.normalize();
        local = u * length; // the sweep keeps its own length
    }
    r->mLocalSweep = v4(local);
    r->mpActiveSphere = &r->mLocalSphere;
    r->mpActiveSweep = &r->mLocalSweep;
    sphereBox(out, r->mLocalSphere, r->mLocalSweep);
    return 0;
}

u32 ScrCollisionInfoAdjustPosition::prepareSphereWorld(ZtGeometry* out, SbcInfo*, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr) return 0;
    r->mpActiveSphere = &r->mpParam->mRegionSphere;
    r->mpActiveSweep = &r->mpParam->mRegionOffset;
    sphereBox(out, *r->mpActiveSphere, *r->mpActiveSweep);
    return 0;
}

// ---- primitives ----

bool ScrCollisionInfoAdjustPosition::segmentTriangle(const ZtLineSegment& s, const ZtTriangle& tri,
                                                     const ZtVector3& n, Contact* out, bool allowParallel,
                                                     bool cullBack) {
    out->hit = 0;
    const ZtVector3 d = s.p1 - s.p0;
    const f32 len = d.length();
    if (!(len > 0.f)) return false; // no direction to cross along
    const f32 offset = -n.dot(tri.p0);
    const f32 denom = n.dot(d);
    if (cullBack && denom > 0.f) return false;
    if (std::fabs(denom) >= 0.0001f) {
        const f32 t = -(n.dot(s.p0) + offset) / denom;
        if (t < 0.f || t > 1.f) return false;
        const ZtVector3 p = s.p0 + d * t;
        const ZtVector3 v[3] = {tri.p0, tri.p1, tri.p2};
        for (u32 i = 0; i < 3; ++i) {
            const ZtVector3 e = v[(i + 1) % 3] - v[i];
            if (n.dot((v[i] - p).cross(e)) < -0.01f) return false;
        }
        out->set(p, n, 0.f, t, 1);
        return true;
    }
    if (!allowParallel || n.dot(s.p0) + offset > 0.001f) return false;
    const ZtVector3 u = d * (1.f / len);
    const ZtVector3 v[3] = {tri.p0, tri.p1, tri.p2};
    f32 best = FLT_MAX;
    for (u32 i = 0; i < 3; ++i) {
        const ZtVector3 e = v[(i + 1) % 3] - v[i];
        const f32 elen = e.length();
        if (!(elen > 0.f)) continue;
        const ZtRay ray{s.p0, u};
        const ZtLine edge{v[i], e * (1.f / elen)};
        f32 tr = 0.f, te = 0.f;
        const f32 dist = ZtCollision::distSqRayLine(&ray, &edge, &tr, &te);
        if (tr < 0.f || tr > len || te < 0.f || te > elen || !(dist < best)) continue;
        best = dist;
        out->set(v[i] + edge.dir * te, n, 0.f, tr, 1);
    }
    return best != FLT_MAX;
}

bool ScrCollisionInfoAdjustPosition::acceptTriangle(const SbcInfo* hit, const ZtTriangle& tri) const {
    const ZtVector3 ab = tri.p1 - tri.p0, bc = tri.p2 - tri.p1, ca = tri.p0 - tri.p2;
    const f32 lab = ab.dot(ab), lbc = bc.dot(bc), lca = ca.dot(ca);
    if (lab < EPS || lbc < EPS || lca < EPS) return false;
    if (std::fabs(ab.dot(bc)) / std::sqrt(lab * lbc) >= 0.9999999f) return false;
    const ZtVector3 x = ab.cross(tri.p2 - tri.p0);
    if (x.dot(x) < 0.0001f) return false;
    return !(hit->mbExplicitAttribute != 0 && mCastValue < 0.f);
}

u32 ScrCollisionInfoAdjustPosition::codeOf(const ZtVector3& n, const SbcInfo& hit) const {
    const sCollision* system = sCollision::get();
    if (system == nullptr) return 0;
    const f32 f[3] = {n.x, n.y, n.z};
    return system->classifySurfaceByAttribute(0, f, hit.getHitAttribute());
}

bool ScrCollisionInfoAdjustPosition::take(u32 i, const ZtVector3& n, const ZtVector3& onPlane, f32 t,
                                          const SbcInfo& hit) {
    Slot& s = mSlot[i];
    if (!(t < s.mDistance)) return false;
    s.mCode = codeOf(n, hit);
    s.mPlane = v4(n, -n.dot(onPlane));
    s.mDistance = t;
    s.mPending = 1;
    mSlotHit[i] = hit;
    return true;
}

bool ScrCollisionInfoAdjustPosition::getProbe(ZtLineSegment* out) const {
    const Param* param = mpParam;
    if (param == nullptr) return false;
    if (param->mRegionKind == Param::REGION_SEGMENT && mpActiveSegment != nullptr) {
        const ZtVector3 a = v3(mpActiveSegment[0]), b = v3(mpActiveSegment[1]);
        if (mpActiveMove == nullptr) {
            *out = ZtLineSegment{a, b};
            return true;
        }
        const ZtVector3 d = b - a;
        const f32 len = d.length();
        // A zero-length segment has no direction: the probe is its point.
        const ZtVector3 u = len >= EPS ? d * (1.f / len) : ZtVector3();
        const f32 reach = std::max(len, mpActiveMove->y);
        *out = ZtLineSegment{a, a + u * reach};
        return true;
    }
    if (param->mRegionKind == Param::REGION_SPHERE && mpActiveSphere != nullptr && mpActiveSweep != nullptr) {
        const ZtVector3 c = v3(*mpActiveSphere), s = v3(*mpActiveSweep);
        const f32 r = mpActiveSphere->w;
        const f32 lenSq = s.dot(s);
        const ZtVector3 u = lenSq > EPS ? s * (1.f / std::sqrt(lenSq)) : ZtVector3();
        if (mpActiveMove == nullptr) {
            *out = ZtLineSegment{c, c + s + u * r};
            return true;
        }
        const f32 reach = std::max(std::sqrt(lenSq), mpActiveMove->y);
        *out = ZtLineSegment{c, c + u * (r + reach)};
        return true;
    }
    return false;
}

u32 ScrCollisionInfoAdjustPosition::probeTriangle(const SbcInfo* hit) {
    ZtLineSegment probe;
    if (!getProbe(&probe)) return 0;
    ZtTriangle tri;
    ZtVector3 n;
    if (!triangleOf(hit, &tri, &n) || !acceptTriangle(hit, tri)) return 0;
    Contact c;
    if (segmentTriangle(probe, tri, n, &c, false, true)) take(1, n, tri.p0, c.t, *hit);
    return mSlot[1].mCode;
}

u32 ScrCollisionInfoAdjustPosition::contactSegmentTriangle(SbcInfo* hit, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr || r->mpParam->mRegionKind != Param::REGION_SEGMENT ||
        r->mpActiveSegment == nullptr)
        return 0;
    ZtTriangle tri;
    ZtVector3 n;
    if (!triangleOf(hit, &tri, &n) || !r->acceptTriangle(hit, tri)) return 0;
    const ZtLineSegment s{v3(r->mpActiveSegment[0]), v3(r->mpActiveSegment[1])};
    Contact c;
    u32 result = 0;
    if (segmentTriangle(s, tri, n, &c, false, true) && r->take(0, n, tri.p0, c.t, *hit)) result = r->mSlot[0].mCode;
    ZtLineSegment probe;
    if (r->getProbe(&probe) && segmentTriangle(probe, tri, n, &c, false, true)) r->take(1, n, tri.p0, c.t, *hit);
    r->probeTriangle(hit);
    return result;
}

u32 ScrCollisionInfoAdjustPosition::contactSphereTriangle(SbcInfo* hit, void* user) {
    Record* r = recordOf(user);
    if (r == nullptr || r->mpParam == nullptr || r->mpParam->mRegionKind != Param::REGION_SPHERE ||
        r->mpActiveSphere == nullptr || r->mpActiveSweep == nullptr)
        return 0;
    ZtTriangle tri;
    ZtVector3 n;
    if (!triangleOf(hit, &tri, &n) || !r->acceptTriangle(hit, tri)) return 0;
    const ZtVector3 sweep = v3(*r->mpActiveSweep);
    const f32 length = sweep.length();
    const ZtVector3 u = length >= EPS ? sweep * (1.f / length) : sweep;
    const f32 facing = n.dot(u);
    if (facing > 0.f || std::fabs(facing) < 0.0001f) return 0;
    ZtSphere sphere;
    sphere.pos = v3(*r->mpActiveSphere);
    sphere.r = r->mpActiveSphere->w;
    f32 travel = 0.f;
    if (!ZtCollision::sweepSphereTriangle(&sphere, &tri, &sweep, &travel, nullptr, nullptr)) return 0;
    const f32 t = length > 0.f ? travel / length : 0.f;
    bool changed = r->take(0, n, tri.p0, t, *hit);
    if (!changed && t == r->mSlot[0].mDistance) {
        // Ties go to the steeper class: a wall over a floor, a ceiling over
        // either.
        const u32 code = r->codeOf(n, *hit);
        const u32 stored = r->mSlot[0].mCode;
        if ((code == 2 && (stored & 1) != 0) || (code == 4 && (stored & 3) != 0)) {
            Slot& s = r->mSlot[0];
            s.mCode = code;
            s.mPlane = v4(n, -n.dot(tri.p0));
            s.mPending = 1;
            r->mSlotHit[0] = *hit;
            changed = true;
        }
    }
    r->probeTriangle(hit);
    return changed ? r->mSlot[0].mCode : 0;
}

u32 ScrCollisionInfoAdjustPosition::contactConvex(const ZtGeometry* primitive) {
    if (primitive == nullptr || mpParam == nullptr) return 0;
    Contact a, b;
    a.set(ZtVector3(), ZtVector3(), FLT_MAX, 0.f, 0);
    b = a;
    const ZtVector3 zero;
    if (mpParam->mRegionKind == Param::REGION_SEGMENT) {
        if (mpActiveSegment == nullptr) return 0;
        ZtGeomLineSegment segment;
        segment.mLineSegment = ZtLineSegment{v3(mpActiveSegment[0]), v3(mpActiveSegment[1])};
        if (!segment.sweepGeometry(primitive, &zero, &a)) return 0;
        const f32 len = (segment.mLineSegment.p1 - segment.mLineSegment.p0).length();
        // A zero-length segment keeps the parameter as found.
        if (len >= EPS) a.t /= len;
        b = a;
    } else if (mpParam->mRegionKind == Param::REGION_SPHERE) {
        if (mpActiveSphere == nullptr || mpActiveSweep == nullptr) return 0;
        ZtGeomSphere sphere;
        sphere.mSphere.pos = v3(*mpActiveSphere);
        sphere.mSphere.r = mpActiveSphere->w;
        const ZtVector3 sweep = v3(*mpActiveSweep);
        if (!sphere.sweepGeometry(primitive, &sweep, &a)) return 0;
        const f32 lenSq = sweep.dot(sweep);
        const ZtVector3 u = lenSq > EPS ? sweep * (1.f / std::sqrt(lenSq)) : ZtVector3();
        ZtGeomLineSegment probe;
        probe.mLineSegment = ZtLineSegment{sphere.mSphere.center(), sphere.mSphere.center() + sweep + u * sphere.mSphere.r};
        if (probe.sweepGeometry(primitive, &zero, &b)) {
            b.hit = 0;
        } else if (lenSq > EPS) {
            b.t /= std::sqrt(lenSq);
        }
    } else {
        return 0;
    }
    a.normal = -a.normal;
    const ZtVector3 nb = b.normal;
    take(1, nb, b.point, b.t, mHit);
    u32 result = 0;
    if (take(0, a.normal, a.point, a.t, mHit)) result = mSlot[0].mCode;
    probeTriangle(&mHit);
    return result;
}

void ScrCollisionInfoAdjustPosition::finalizeSlots() {
    for (u32 i = 0; i < 2; ++i) {
        Slot& s = mSlot[i];
        if (s.mPending == 0) continue;
        s.mPending = 0;
        const SbcInfo& hit = mSlotHit[i];
        if (hit.mbTransform == 0 || hit.mpMatrix[0] == nullptr) continue;
        const ZtMatrix& m = *hit.mpMatrix[0];
        const ZtVector3 n = v3(s.mPlane);
        ZtVector3 world;
        if (hit.mpScr == nullptr) {
            ZtVector4 w;
            hit.getNormal(&w);
            world = v3(w);
        } else {
            world = turn(m, n);
        }
        if (world.length() >= EPS) world.normalize();
        // The plane's point goes to the world with the placement.
        const ZtVector3 q = v3(point(m, v4(n * -s.mPlane.w)));
        s.mCode = codeOf(world, hit);
        s.mPlane = v4(world, -world.dot(q));
    }
}

} // namespace nCollisionQuery
