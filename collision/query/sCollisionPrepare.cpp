// Preparation of swept query shapes: the per-object set-ups the traversal
// calls (world space, or the object's own frame through its inverse
// matrices), the swept box of a whole query, the fixed box of a sphere query
// and the per-thread translated shape copies.
#include "collision/system/sCollision.h"

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include <algorithm>

namespace {

using nCollisionQuery::QueryBox;
using nCollisionQuery::ScrCollisionInfo;

ZtVector4 point(const ZtMatrix& m, const ZtVector4& p) {
    const ZtVector4 r = m.transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z, 0.f};
}

ZtVector4 turn(const ZtMatrix& m, const ZtVector4& v) {
    const ZtVector4 r = m.transform({v.x, v.y, v.z, 0.f});
    return {r.x, r.y, r.z, 0.f};
}

ZtVector4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }
ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }

struct Bounds {
    ZtVector4 lo{3.4e38f, 3.4e38f, 3.4e38f, 0.f};
    ZtVector4 hi{-3.4e38f, -3.4e38f, -3.4e38f, 0.f};
    void add(const ZtVector4& p, f32 r = 0.f) {
        lo = {std::min(lo.x, p.x - r), std::min(lo.y, p.y - r), std::min(lo.z, p.z - r), 0.f};
        hi = {std::max(hi.x, p.x + r), std::max(hi.y, p.y + r), std::max(hi.z, p.z + r), 0.f};
    }
    void write(ZtGeometry* out) const {
        if (out == nullptr || out->mType != ZtGeometry::TYPE_AABB) return;
        ZtAABB& box = static_cast<ZtGeomAABB*>(out)->mAABB;
        box.minpos = v3(lo);
        box.maxpos = v3(hi);
    }
};

// The box of shape A placed at `at`, added to b.
void addShape(Bounds* b, const ZtGeomConvex* shape, const ZtVector4& at) {
    switch (shape->mType) {
    case ZtGeometry::TYPE_SPHERE: {
        const ZtSphere& s = static_cast<const ZtGeomSphere*>(shape)->mSphere;
        b->add(at + v4(s.pos), s.r);
        break;
    }
    case ZtGeometry::TYPE_CAPSULE: {
        const ZtCapsule& c = static_cast<const ZtGeomCapsule*>(shape)->mCapsule;
        b->add(at + v4(c.p0), c.r);
        b->add(at + v4(c.p1), c.r);
        break;
    }
    case ZtGeometry::TYPE_AABB: {
        const ZtAABB& a = static_cast<const ZtGeomAABB*>(shape)->mAABB;
        b->add(at + v4(a.minpos));
        b->add(at + v4(a.maxpos));
        break;
    }
    default: break;
    }
}

void worldSetup(ZtGeometry* out, void* user) {
    auto* info = static_cast<ScrCollisionInfo*>(user);
    info->mpActiveOrigin = &info->mWorldOrigin;
    info->mpActiveMove = &info->mWorldMove;
    info->mpActiveShape = info->mpShapeA;
    if (out == nullptr || info->mpShapeA == nullptr) return;
    Bounds b;
    addShape(&b, info->mpShapeA, info->mWorldOrigin);
    addShape(&b, info->mpShapeA, info->mWorldOrigin + info->mWorldMove);
    b.write(out);
}

// Working origin and move in the frame of inverse matrix m.
void localMotion(ScrCollisionInfo* info, const ZtMatrix& m) {
    info->mOrigin = point(m, info->mWorldOrigin);
    info->mMove = turn(m, info->mWorldMove);
    info->mpActiveOrigin = &info->mOrigin;
    info->mpActiveMove = &info->mMove;
    info->mpActiveShape = info->mpShapeB;
}

void writeSwept(ZtGeometry* out, const ScrCollisionInfo* info) {
    if (out == nullptr || out->mType != ZtGeometry::TYPE_AABB) return;
    QueryBox box;
    box.mMin = box.mMax = info->mOrigin;
    info->computeSweptBox(&box);
    ZtAABB& a = static_cast<ZtGeomAABB*>(out)->mAABB;
    a.minpos = v3(box.mMin);
    a.maxpos = v3(box.mMax);
}

bool hasShapes(const ScrCollisionInfo* info, u32 kindA, u32 kindB) {
    return info->mpShapeA != nullptr && info->mpShapeB != nullptr && info->mpShapeA->mType == kindA &&
           info->mpShapeB->mType == kindB;
}

} // namespace

u32 sCollision::setupSphereWorld(ZtGeometry* out, SbcInfo*, void* info) {
    worldSetup(out, info);
    return 0;
}

u32 sCollision::setupCapsuleWorld(ZtGeometry* out, SbcInfo*, void* info) {
    worldSetup(out, info);
    return 0;
}

u32 sCollision::setupBoxWorld(ZtGeometry* out, SbcInfo*, void* info) {
    worldSetup(out, info);
    return 0;
}

u32 sCollision::setupSphereLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfo*>(user);
    if (!hasShapes(info, ZtGeometry::TYPE_SPHERE, ZtGeometry::TYPE_SPHERE)) return 0;
    const ZtMatrix& m = *hit->mpMatrix[1];
    localMotion(info, m);
    const ZtSphere& a = static_cast<const ZtGeomSphere*>(info->mpShapeA)->mSphere;
    ZtSphere& b = static_cast<ZtGeomSphere*>(info->mpShapeB)->mSphere;
    b.pos = v3(turn(m, v4(a.pos)));
    b.r = a.r;
    if (out != nullptr) {
        Bounds box;
        box.add(info->mOrigin + v4(b.pos), b.r);
        box.add(info->mOrigin + info->mMove + v4(b.pos), b.r);
        box.write(out);
    }
    return 0;
}

u32 sCollision::setupSphereLocalMoving(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfo*>(user);
    if (!hasShapes(info, ZtGeometry::TYPE_SPHERE, ZtGeometry::TYPE_SPHERE)) return 0;
    const ZtMatrix& startInverse = *hit->mpMatrix[3];
    info->mOrigin = point(startInverse, info->mWorldOrigin);
    const ZtVector4 end = point(*hit->mpMatrix[1], info->mWorldOrigin + info->mWorldMove);
    info->mMove = end - info->mOrigin;
    info->mpActiveOrigin = &info->mOrigin;
    info->mpActiveMove = &info->mMove;
    info->mpActiveShape = info->mpShapeB;
    const ZtSphere& a = static_cast<const ZtGeomSphere*>(info->mpShapeA)->mSphere;
    ZtSphere& b = static_cast<ZtGeomSphere*>(info->mpShapeB)->mSphere;
    b.pos = v3(turn(startInverse, v4(a.pos)));
    b.r = a.r;
    writeSwept(out, info);
    return 0;
}

u32 sCollision::setupCapsuleLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfo*>(user);
    if (!hasShapes(info, ZtGeometry::TYPE_CAPSULE, ZtGeometry::TYPE_CAPSULE)) return 0;
    const ZtMatrix& m = *hit->mpMatrix[1];
    localMotion(info, m);
    const ZtCapsule& a = static_cast<const ZtGeomCapsule*>(info->mpShapeA)->mCapsule;
    ZtCapsule& b = static_cast<ZtGeomCapsule*>(info->mpShapeB)->mCapsule;
    b.p0 = v3(turn(m, v4(a.p0)));
    b.p1 = v3(turn(m, v4(a.p1)));
    b.r = a.r;
    writeSwept(out, info);
    return 0;
}

// The box becomes an oriented box whose axes are the inverse matrix's
// rotation rows. Its centre offset is turned like the sphere's and the
// capsule's (so an off-centre box stays where it was on the object).
u32 sCollision::setupBoxLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfo*>(user);
    if (!hasShapes(info, ZtGeometry::TYPE_AABB, ZtGeometry::TYPE_OBB)) return 0;
    const ZtMatrix& m = *hit->mpMatrix[1];
    localMotion(info, m);
    const ZtAABB& a = static_cast<const ZtGeomAABB*>(info->mpShapeA)->mAABB;
    ZtOBB& b = static_cast<ZtGeomOBB*>(info->mpShapeB)->mOBB;
    b.coord = ZtMatrix::identity();
    for (u32 r = 0; r < 3; ++r) {
        const ZtVector4 row = m.getRow(r);
        b.coord.setRow(r, {row.x, row.y, row.z, 0.f});
    }
    const ZtVector4 centre = turn(m, v4((a.minpos + a.maxpos) * 0.5f));
    b.coord.setRow(3, {centre.x, centre.y, centre.z, 1.f});
    b.extent = (a.maxpos - a.minpos) * 0.5f;
    if (out != nullptr) {
        Bounds box;
        for (const ZtVector4& at : {info->mOrigin, info->mOrigin + info->mMove}) {
            for (u32 c = 0; c < 8; ++c) {
                ZtVector4 p = at + centre;
                const f32 s[3] = {(c & 1) ? 1.f : -1.f, (c & 2) ? 1.f : -1.f, (c & 4) ? 1.f : -1.f};
                const f32 e[3] = {b.extent.x, b.extent.y, b.extent.z};
                for (u32 r = 0; r < 3; ++r) {
                    const ZtVector4 axis = b.coord.getRow(r);
                    p = p + ZtVector4(axis.x, axis.y, axis.z, 0.f) * (s[r] * e[r]);
                }
                box.add(p);
            }
        }
        box.write(out);
    }
    return 0;
}

ZtGeomAABB* sCollision::getSweptQueryBox(const ScrCollisionInfo* info, u32 operand, bool extend) {
    const u32 slot = getCurrentThreadSlot();
    if (info == nullptr || info->mpShapeA == nullptr || operand >= QUERY_SHAPE_BANKS || slot >= SLOT_NUM) return nullptr;
    const u32 kind = info->mpShapeA->mType;
    if (kind != ZtGeometry::TYPE_SPHERE && kind != ZtGeometry::TYPE_CAPSULE && kind != ZtGeometry::TYPE_AABB)
        return nullptr;
    Bounds b;
    addShape(&b, info->mpShapeA, info->mWorldOrigin);
    addShape(&b, info->mpShapeA, info->mWorldOrigin + info->mWorldMove);
    if (extend && info->mpParam != nullptr && info->mpParam->isSegmentRegion()) {
        // A range box given as two corners widens the query.
        const ZtVector4* r = info->mpParam->mRegionSegment;
        b.add(r[0]);
        b.add(r[1]);
    }
    ZtGeomAABB* out = getPoolAABB(operand, slot);
    b.write(out);
    return out;
}

void sCollision::setSphereQueryBox(const f32* sphere, ScrCollisionInfo* info) {
    const f32 r = sphere[3];
    info->mRadius = {r, r, r, 0.f};
    info->mBoxMin = {sphere[0] - r - 0.01f, sphere[1] - r - 0.01f, sphere[2] - r - 0.01f, 0.f};
    info->mBoxMax = {sphere[0] + r + 0.01f, sphere[1] + r + 0.01f, sphere[2] + r + 0.01f, 0.f};
}

ZtGeometry* sCollision::getTranslatedShape(const ZtGeometry* shape, u32 operand, const ZtVector4& offset) {
    const u32 slot = getCurrentThreadSlot();
    if (shape == nullptr || operand >= QUERY_SHAPE_BANKS || slot >= SLOT_NUM) return nullptr;
    const ZtVector3 d = v3(offset);
    switch (shape->mType) {
    case ZtGeometry::TYPE_LINESEGMENT: {
        ZtGeomLineSegment* out = getPoolSegment(operand, slot);
        const ZtLineSegment& s = static_cast<const ZtGeomLineSegment*>(shape)->mLineSegment;
        out->mLineSegment = {s.p0 + d, s.p1 + d};
        return out;
    }
    case ZtGeometry::TYPE_SPHERE: {
        ZtGeomSphere* out = getPoolSphere(operand, slot);
        out->mSphere = static_cast<const ZtGeomSphere*>(shape)->mSphere;
        out->mSphere.pos = out->mSphere.center() + d;
        return out;
    }
    case ZtGeometry::TYPE_CAPSULE: {
        ZtGeomCapsule* out = getPoolCapsule(operand, slot);
        out->mCapsule = static_cast<const ZtGeomCapsule*>(shape)->mCapsule;
        out->mCapsule.p0 = out->mCapsule.p0 + d;
        out->mCapsule.p1 = out->mCapsule.p1 + d;
        return out;
    }
    case ZtGeometry::TYPE_AABB: {
        ZtGeomAABB* out = getPoolAABB(operand, slot);
        const ZtAABB& a = static_cast<const ZtGeomAABB*>(shape)->mAABB;
        out->mAABB.minpos = a.minpos + d;
        out->mAABB.maxpos = a.maxpos + d;
        return out;
    }
    case ZtGeometry::TYPE_OBB: {
        ZtGeomOBB* out = getPoolOBB(operand, slot);
        out->mOBB = static_cast<const ZtGeomOBB*>(shape)->mOBB;
        const ZtVector4 t = out->mOBB.coord.getRow(3);
        out->mOBB.coord.setRow(3, {t.x + d.x, t.y + d.y, t.z + d.z, t.w});
        return out;
    }
    case ZtGeometry::TYPE_TRIANGLE: {
        ZtGeomTriangle* out = getPoolTriangle(operand, slot);
        const ZtTriangle& t = static_cast<const ZtGeomTriangle*>(shape)->mTriangle;
        out->mTriangle = {t.p0 + d, t.p1 + d, t.p2 + d};
        return out;
    }
    default: return nullptr;
    }
}
