// Joint geometry in world space: the attach matrix of each mode, the world
// getters that carry the local shape to the model or its joints, and the
// setters that carry a world shape back into the local one.
//
// The getters run for every active joint geometry every frame: they work on
// stack copies and allocate nothing.

#include "collision/node/cGeometry.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace nCollision {

namespace {

ZtVector3 mulPoint(const ZtVector3& p, const ZtMatrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

ZtVector3 translation(const ZtMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

ZtMatrix inverseOf(const ZtMatrix& m) {
    ZtMatrix out;
    out.inverse(m); // a singular matrix gives the identity
    return out;
}

// A length divided by a scale; a scale too small to divide by keeps it.
f32 unscale(f32 value, f32 scale) { return std::fabs(scale) < FLT_EPSILON ? value : value / scale; }

ZtVector3 normalizedOrSame(const ZtVector3& v) {
    const f32 len = v.length();
    return len < FLT_EPSILON ? v : v * (1.f / len);
}

// The rotation of a quaternion in row-vector form, with a translation row.
ZtMatrix quatMatrix(const ZtVector4& q, const ZtVector3& pos) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    ZtMatrix r;
    r.setRow(0, ZtVector4(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0));
    r.setRow(1, ZtVector4(2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0));
    r.setRow(2, ZtVector4(2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0));
    r.setRow(3, ZtVector4(pos.x, pos.y, pos.z, 1));
    return r;
}

template <class T>
const T* shapeOf(const ZtGeomConvex* g, u32 type) {
    return g != nullptr && g->mType == type ? static_cast<const T*>(g) : nullptr;
}
template <class T>
T* shapeOf(ZtGeomConvex* g, u32 type) {
    return g != nullptr && g->mType == type ? static_cast<T*>(g) : nullptr;
}

} // namespace

void cGeometryJoint::getAttachMatrix(ZtMatrix* out, u32 jointNo) const {
    *out = ZtMatrix::identity();
    if (mpModel == nullptr) return;
    if (mAttachMode == ATTACH_MODEL) {
        *out = quatMatrix(mpModel->getAttachQuat(), mpModel->getAttachWorldPos());
        return;
    }
    if (mAttachMode > ATTACH_JOINT_SPAN) return;
    if (jointNo == JOINT_ORIGIN || jointNo == JOINT_ORIGIN_ALT) {
        *out = quatMatrix(mpModel->getAttachQuat(), mpModel->getAttachWorldPos());
        return;
    }
    // The joint table has 256 entries: a larger number names no joint.
    if (jointNo >= 256) return;
    if (const ZtMatrix* joint = mpModel->getAttachJointMatrix(jointNo)) *out = *joint;
}

ZtVector4 cGeometryJoint::getAttachScale() const {
    if (mpModel != nullptr && mbScale) {
        ZtVector4 s = mpModel->getAttachScale();
        s.w = 0.f;
        return s;
    }
    return {1.f, 1.f, 1.f, 0.f};
}

f32 cGeometryJoint::getAttachScaleMax() const {
    if (mpModel == nullptr || !mbScale) return 1.f;
    const ZtVector4 s = mpModel->getAttachScale();
    return std::max({s.x, s.y, s.z});
}

// ---- World getters ----

void cGeometryJoint::getWorldSphere(ZtSphere* out) const {
    const auto* local = shapeOf<ZtGeomSphere>(Geometry, ZtGeometry::TYPE_SPHERE);
    if (local == nullptr) {
        *out = ZtSphere{{0, 0, 0}, Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (mpModel == nullptr) {
        *out = local->mSphere;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    const ZtVector3 c = local->mSphere.center();
    ZtVector3 w = c;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
    case ATTACH_JOINT_SPAN: w = mulPoint(c, m0); break;
    case ATTACH_JOINT_OFFSET: w = c + translation(m0); break;
    case ATTACH_JOINT_POINT: w = translation(m0); break;
    default: break;
    }
    out->pos = w;
    out->r = local->mSphere.r * getAttachScaleMax();
}

void cGeometryJoint::getWorldCapsule(ZtCapsule* out) const {
    const auto* local = shapeOf<ZtGeomCapsule>(Geometry, ZtGeometry::TYPE_CAPSULE);
    if (local == nullptr) {
        *out = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (mpModel == nullptr) {
        *out = local->mCapsule;
        return;
    }
    ZtMatrix m0, m1;
    getAttachMatrix(&m0, mJointNo[0]);
    getAttachMatrix(&m1, mJointNo[1]);
    const ZtCapsule& c = local->mCapsule;
    const f32 r = c.r * getAttachScaleMax();
    ZtCapsule w{c.p0, c.p1, r};
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
        w.p0 = mulPoint(c.p0, m0);
        w.p1 = mulPoint(c.p1, m1);
        break;
    case ATTACH_JOINT_OFFSET:
        w.p0 = c.p0 + translation(m0);
        w.p1 = c.p1 + translation(m1);
        break;
    case ATTACH_JOINT_POINT:
        w.p0 = translation(m0);
        w.p1 = translation(m1);
        break;
    case ATTACH_JOINT_SPAN: {
        // The caps end at the joints; joints closer than the two caps give a
        // two-unit segment around their midpoint.
        const ZtVector3 t0 = translation(m0);
        const ZtVector3 t1 = translation(m1);
        const ZtVector3 d = t1 - t0;
        const ZtVector3 n = normalizedOrSame(d);
        w.p0 = t0 + n * r;
        w.p1 = t1 - n * r;
        const ZtVector3 e = normalizedOrSame(w.p1 - w.p0);
        if (e.dot(n) < 0.f) {
            const ZtVector3 mid = t0 + d * 0.5f;
            w.p0 = mid - n;
            w.p1 = mid + n;
        }
        break;
    }
    default: break;
    }
    *out = w;
}

void cGeometryJoint::getWorldCylinder(ZtCylinder* out) const {
    const auto* local = shapeOf<ZtGeomCylinder>(Geometry, ZtGeometry::TYPE_CYLINDER);
    if (local == nullptr) {
        *out = ZtCylinder{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (mpModel == nullptr) {
        *out = local->mCylinder;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    const ZtCylinder& c = local->mCylinder;
    ZtCylinder w{c.p0, c.p1, c.r * getAttachScaleMax()};
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
        w.p0 = mulPoint(c.p0, m0);
        w.p1 = mulPoint(c.p1, m0);
        break;
    case ATTACH_JOINT_OFFSET:
        w.p0 = c.p0 + translation(m0);
        w.p1 = c.p1 + translation(m0);
        break;
    case ATTACH_JOINT_POINT:
        w.p0 = translation(m0);
        w.p1 = translation(m0);
        break;
    default: break;
    }
    *out = w;
}

void cGeometryJoint::getWorldOBB(ZtOBB* out) const {
    const auto* local = shapeOf<ZtGeomOBB>(Geometry, ZtGeometry::TYPE_OBB);
    if (local == nullptr) {
        const f32 e = Geometry == nullptr ? 0.1f : 1.f;
        *out = ZtOBB{ZtMatrix::identity(), ZtVector3(e, e, e)};
        return;
    }
    if (mpModel == nullptr) {
        *out = local->mOBB;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    ZtOBB w = local->mOBB;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT: w.coord = ZtMatrix::mul(local->mOBB.coord, m0); break;
    case ATTACH_JOINT_OFFSET: {
        const ZtVector3 c = translation(local->mOBB.coord) + translation(m0);
        w.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        break;
    }
    case ATTACH_JOINT_POINT: w.coord.setRow(3, m0.getRow(3)); break;
    default: break;
    }
    const ZtVector4 s = getAttachScale();
    w.extent = ZtVector3(w.extent.x * s.x, w.extent.y * s.y, w.extent.z * s.z);
    *out = w;
}

void cGeometryJoint::getWorldSweptSphere(ZtCapsule* out) const {
    const auto* local = shapeOf<ZtGeomLineSweptSphere>(Geometry, ZtGeometry::TYPE_LINESWEPTSPHERE);
    if (local == nullptr) {
        *out = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (mpModel == nullptr) {
        *out = local->mCapsule;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    const ZtCapsule& c = local->mCapsule;
    ZtCapsule w{c.p0, c.p1, c.r * getAttachScaleMax()};
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
        w.p0 = mBeforeAttachPos0;
        w.p1 = mulPoint(c.p1, m0);
        break;
    case ATTACH_JOINT_OFFSET:
        w.p0 = mBeforeAttachPos0;
        w.p1 = c.p1 + translation(m0);
        break;
    case ATTACH_JOINT_POINT:
        w.p0 = mBeforeAttachPos0;
        w.p1 = translation(m0);
        break;
    default: break;
    }
    *out = w;
}

void cGeometryJoint::getWorldSweptSphereEnd(ZtSphere* out) const {
    ZtCapsule swept;
    getWorldSweptSphere(&swept);
    out->pos = swept.p1;
    out->r = swept.r;
}

void cGeometryJoint::getWorldCenter(ZtVector3* out) const {
    if (mpAttachGeometry == nullptr) {
        *out = ZtVector3();
        return;
    }
    ZtSphere bound;
    mpAttachGeometry->getBoundingSphere(&bound);
    *out = bound.center();
    out->w = bound.r;
}

// ---- World setters ----

void cGeometryJoint::setWorldSphere(const ZtSphere& world) {
    auto* local = shapeOf<ZtGeomSphere>(Geometry, ZtGeometry::TYPE_SPHERE);
    if (local == nullptr) return;
    if (mpModel == nullptr) {
        local->mSphere = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    ZtVector3 c = local->mSphere.center();
    switch (mAttachMode) {
    case ATTACH_JOINT_OFFSET: c = world.center() - translation(m0); break;
    case ATTACH_JOINT_POINT: c = ZtVector3(); break;
    default: c = mulPoint(world.center(), inverseOf(m0)); break;
    }
    local->mSphere.pos = c;
    local->mSphere.r = unscale(world.r, getAttachScaleMax());
}

void cGeometryJoint::setWorldCapsule(const ZtCapsule& world) {
    auto* local = shapeOf<ZtGeomCapsule>(Geometry, ZtGeometry::TYPE_CAPSULE);
    if (local == nullptr) return;
    if (mpModel == nullptr) {
        local->mCapsule = world;
        return;
    }
    ZtMatrix m0, m1;
    getAttachMatrix(&m0, mJointNo[0]);
    getAttachMatrix(&m1, mJointNo[1]);
    ZtCapsule& c = local->mCapsule;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
        c.p0 = mulPoint(world.p0, inverseOf(m0));
        c.p1 = mulPoint(world.p1, inverseOf(m1));
        break;
    case ATTACH_JOINT_OFFSET:
        c.p0 = world.p0 - translation(m0);
        c.p1 = world.p1 - translation(m1);
        break;
    case ATTACH_JOINT_POINT:
    case ATTACH_JOINT_SPAN:
        c.p0 = ZtVector3();
        c.p1 = ZtVector3();
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax());
}

void cGeometryJoint::setWorldCylinder(const ZtCylinder& world) {
    auto* local = shapeOf<ZtGeomCylinder>(Geometry, ZtGeometry::TYPE_CYLINDER);
    if (local == nullptr) return;
    if (mpModel == nullptr) {
        local->mCylinder = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    ZtCylinder& c = local->mCylinder;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT: {
        const ZtMatrix inv = inverseOf(m0);
        c.p0 = mulPoint(world.p0, inv);
        c.p1 = mulPoint(world.p1, inv);
        break;
    }
    case ATTACH_JOINT_OFFSET:
        c.p0 = world.p0 - translation(m0);
        c.p1 = world.p1 - translation(m0);
        break;
    case ATTACH_JOINT_POINT:
        c.p0 = ZtVector3();
        c.p1 = ZtVector3();
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax());
}

void cGeometryJoint::setWorldOBB(const ZtOBB& world) {
    auto* local = shapeOf<ZtGeomOBB>(Geometry, ZtGeometry::TYPE_OBB);
    if (local == nullptr) return;
    if (mpModel == nullptr) {
        local->mOBB = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    ZtOBB& b = local->mOBB;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT: b.coord = ZtMatrix::mul(world.coord, inverseOf(m0)); break;
    case ATTACH_JOINT_OFFSET: {
        b.coord = world.coord;
        const ZtVector3 c = translation(world.coord) - translation(m0);
        b.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        break;
    }
    case ATTACH_JOINT_POINT: b.coord.setRow(3, ZtVector4(0, 0, 0, 1)); break;
    default: break;
    }
    const ZtVector4 s = getAttachScale();
    b.extent = ZtVector3(unscale(world.extent.x, s.x), unscale(world.extent.y, s.y), unscale(world.extent.z, s.z));
}

void cGeometryJoint::setWorldSweptSphere(const ZtCapsule& world) {
    auto* local = shapeOf<ZtGeomLineSweptSphere>(Geometry, ZtGeometry::TYPE_LINESWEPTSPHERE);
    if (local == nullptr) return;
    if (mpModel == nullptr) {
        local->mCapsule = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(&m0, mJointNo[0]);
    ZtCapsule& c = local->mCapsule;
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT:
        c.p1 = mulPoint(world.p1, inverseOf(m0));
        c.p0 = c.p1;
        break;
    case ATTACH_JOINT_OFFSET:
        c.p1 = world.p1 - translation(m0);
        c.p0 = c.p1;
        break;
    case ATTACH_JOINT_POINT:
        c.p1 = ZtVector3();
        c.p0 = c.p1;
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax());
    // The sweep start is a world position: the world end just set.
    mBeforeAttachPos0 = world.p1;
}

void cGeometryJoint::setWorldSweptSphereEnd(const ZtSphere& world) {
    const ZtVector3 c = world.center();
    setWorldSweptSphere(ZtCapsule{c, c, world.r});
}

void cGeometryJoint::setWorldCenter(const ZtVector3& target) {
    if (Geometry == nullptr) return;
    ZtVector3 centre;
    getWorldCenter(&centre);
    const ZtVector3 d = ZtVector3(target.x, target.y, target.z) - ZtVector3(centre.x, centre.y, centre.z);
    switch (Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: {
        ZtSphere s;
        getWorldSphere(&s);
        s.pos = s.center() + d;
        setWorldSphere(s);
        break;
    }
    case ZtGeometry::TYPE_CAPSULE: {
        ZtCapsule c;
        getWorldCapsule(&c);
        setWorldCapsule(ZtCapsule{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    case ZtGeometry::TYPE_CYLINDER: {
        ZtCylinder c;
        getWorldCylinder(&c);
        setWorldCylinder(ZtCylinder{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        ZtOBB b;
        getWorldOBB(&b);
        const ZtVector3 c = translation(b.coord) + d;
        b.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        setWorldOBB(b);
        break;
    }
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        ZtCapsule c;
        getWorldSweptSphere(&c);
        setWorldSweptSphere(ZtCapsule{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    default: break;
    }
}

// ---- World copy and box ----

void cGeometryJoint::updateAttachGeometry() {
    if (Geometry == nullptr || !Active) return;
    ZtGeomConvex* attach = ensureAttachGeometry();
    if (attach == nullptr) return;
    switch (Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: getWorldSphere(&static_cast<ZtGeomSphere*>(attach)->mSphere); break;
    case ZtGeometry::TYPE_CAPSULE: getWorldCapsule(&static_cast<ZtGeomCapsule*>(attach)->mCapsule); break;
    case ZtGeometry::TYPE_CYLINDER: getWorldCylinder(&static_cast<ZtGeomCylinder*>(attach)->mCylinder); break;
    case ZtGeometry::TYPE_OBB: getWorldOBB(&static_cast<ZtGeomOBB*>(attach)->mOBB); break;
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        auto* swept = static_cast<ZtGeomLineSweptSphere*>(attach);
        mBeforeAttachPos0 = swept->mCapsule.p1;
        getWorldSweptSphere(&swept->mCapsule);
        break;
    }
    default: attach->copy(Geometry); break;
    }
}

void cGeometryJoint::resetSweptSphere() {
    if (Geometry == nullptr || Geometry->mType != ZtGeometry::TYPE_LINESWEPTSPHERE) return;
    ZtGeomConvex* attach = ensureAttachGeometry();
    if (attach == nullptr) return;
    auto* swept = static_cast<ZtGeomLineSweptSphere*>(attach);
    getWorldSweptSphere(&swept->mCapsule);
    swept->mCapsule.p0 = swept->mCapsule.p1;
    mBeforeAttachPos0 = swept->mCapsule.p1;
}

void cGeometryJoint::updateAABB() {
    if (Geometry == nullptr) return;
    ZtAABB box;
    switch (Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: {
        ZtSphere s;
        getWorldSphere(&s);
        const ZtVector3 r(s.r, s.r, s.r);
        box = {s.center() - r, s.center() + r};
        break;
    }
    case ZtGeometry::TYPE_CAPSULE:
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        ZtCapsule c;
        if (Geometry->mType == ZtGeometry::TYPE_CAPSULE)
            getWorldCapsule(&c);
        else if (mpAttachGeometry != nullptr && mpAttachGeometry->mType == ZtGeometry::TYPE_LINESWEPTSPHERE)
            c = static_cast<ZtGeomLineSweptSphere*>(mpAttachGeometry)->mCapsule;
        else
            getWorldSweptSphere(&c);
        const ZtVector3 r(c.r, c.r, c.r);
        box.minpos = ZtVector3(std::min(c.p0.x, c.p1.x), std::min(c.p0.y, c.p1.y), std::min(c.p0.z, c.p1.z)) - r;
        box.maxpos = ZtVector3(std::max(c.p0.x, c.p1.x), std::max(c.p0.y, c.p1.y), std::max(c.p0.z, c.p1.z)) + r;
        break;
    }
    case ZtGeometry::TYPE_CYLINDER: {
        ZtGeomCylinder world;
        getWorldCylinder(&world.mCylinder);
        world.getAABB(&box);
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        ZtOBB b;
        getWorldOBB(&b);
        const ZtVector3 c = translation(b.coord);
        ZtVector3 half;
        for (u32 a = 0; a < 3; ++a) {
            const f32 e = a == 0 ? b.extent.x : a == 1 ? b.extent.y : b.extent.z;
            half.x += std::fabs(b.coord.m[a][0]) * e;
            half.y += std::fabs(b.coord.m[a][1]) * e;
            half.z += std::fabs(b.coord.m[a][2]) * e;
        }
        box = {c - half, c + half};
        break;
    }
    default: cGeometry::updateAABB(); return;
    }
    box.minpos.w = 0.f;
    box.maxpos.w = 0.f;
    GeometryAABB = box;
}

} // namespace nCollision
