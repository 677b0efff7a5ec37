#pragma once
// The attach arithmetic shared by the attached geometry nodes: the attach
// matrix of each mode, the world getters that carry a local shape to a
// model or its joints, and the setters that carry a world shape back.
//
// A node type N provides: Geometry (the local shape), mpAttachGeometry,
// mBeforeAttachPos0, mAttachMode, attachModel(), jointNo(i), scaleFlag()
// and kJointModes: true for joint geometry (modes 0-4, the origin joint
// numbers), false for geometry-resource nodes (modes 0-2; higher modes keep
// the local shape).
//
// The getters run for every active attached node every frame: they work on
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

namespace nCollision::nAttach {


inline ZtVector3 mulPoint(const ZtVector3& p, const ZtMatrix& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

inline ZtVector3 translation(const ZtMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

inline ZtMatrix inverseOf(const ZtMatrix& m) {
    ZtMatrix out;
    out.inverse(m); // a singular matrix gives the identity
    return out;
}

// A length divided by a scale; a scale too small to divide by keeps it.
inline f32 unscale(f32 value, f32 scale) { return std::fabs(scale) < FLT_EPSILON ? value : value / scale; }

inline ZtVector3 normalizedOrSame(const ZtVector3& v) {
    const f32 len = v.length();
    return len < FLT_EPSILON ? v : v * (1.f / len);
}

// The rotation of a quaternion in row-vector form, with a translation row.
inline ZtMatrix quatMatrix(const ZtVector4& q, const ZtVector3& pos) {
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


template <class N>
u8 effectiveMode(const N& n) {
    if constexpr (N::kJointModes) return n.mAttachMode;
    return n.mAttachMode <= cGeometryJoint::ATTACH_JOINT ? n.mAttachMode : u8(cGeometryJoint::ATTACH_JOINT_SPAN + 1);
}

template <class N>
void getAttachMatrix(const N& n, ZtMatrix* out, u32 jointNo) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    *out = ZtMatrix::identity();
    if (n.attachModel() == nullptr) return;
    if (mode == cGeometryJoint::ATTACH_MODEL) {
        *out = quatMatrix(n.attachModel()->getAttachQuat(), n.attachModel()->getAttachWorldPos());
        return;
    }
    if (mode > cGeometryJoint::ATTACH_JOINT_SPAN) return;
    if (N::kJointModes && (jointNo == cGeometryJoint::JOINT_ORIGIN || jointNo == cGeometryJoint::JOINT_ORIGIN_ALT)) {
        *out = quatMatrix(n.attachModel()->getAttachQuat(), n.attachModel()->getAttachWorldPos());
        return;
    }
    // The joint table has 256 entries: a larger number names no joint.
    if (jointNo >= 256) return;
    if (const ZtMatrix* joint = n.attachModel()->getAttachJointMatrix(jointNo)) *out = *joint;
}

template <class N>
ZtVector4 getAttachScale(const N& n) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    if (n.attachModel() != nullptr && n.scaleFlag()) {
        ZtVector4 s = n.attachModel()->getAttachScale();
        s.w = 0.f;
        return s;
    }
    return {1.f, 1.f, 1.f, 0.f};
}

template <class N>
f32 getAttachScaleMax(const N& n) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    if (n.attachModel() == nullptr || !n.scaleFlag()) return 1.f;
    const ZtVector4 s = n.attachModel()->getAttachScale();
    return std::max({s.x, s.y, s.z});
}

// ---- World getters ----

template <class N>
void getWorldSphere(const N& n, ZtSphere* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const auto* local = shapeOf<ZtGeomSphere>(n.Geometry, ZtGeometry::TYPE_SPHERE);
    if (local == nullptr) {
        *out = ZtSphere{{0, 0, 0}, n.Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (n.attachModel() == nullptr) {
        *out = local->mSphere;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    const ZtVector3 c = local->mSphere.center();
    ZtVector3 w = c;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
    case cGeometryJoint::ATTACH_JOINT_SPAN: w = mulPoint(c, m0); break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET: w = c + translation(m0); break;
    case cGeometryJoint::ATTACH_JOINT_POINT: w = translation(m0); break;
    default: break;
    }
    out->pos = w;
    out->r = local->mSphere.r * getAttachScaleMax(n);
}

template <class N>
void getWorldCapsule(const N& n, ZtCapsule* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const auto* local = shapeOf<ZtGeomCapsule>(n.Geometry, ZtGeometry::TYPE_CAPSULE);
    if (local == nullptr) {
        *out = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), n.Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (n.attachModel() == nullptr) {
        *out = local->mCapsule;
        return;
    }
    ZtMatrix m0, m1;
    getAttachMatrix(n, &m0, n.jointNo(0));
    getAttachMatrix(n, &m1, n.jointNo(1));
    const ZtCapsule& c = local->mCapsule;
    const f32 r = c.r * getAttachScaleMax(n);
    ZtCapsule w{c.p0, c.p1, r};
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
        w.p0 = mulPoint(c.p0, m0);
        w.p1 = mulPoint(c.p1, m1);
        break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        w.p0 = c.p0 + translation(m0);
        w.p1 = c.p1 + translation(m1);
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
        w.p0 = translation(m0);
        w.p1 = translation(m1);
        break;
    case cGeometryJoint::ATTACH_JOINT_SPAN: {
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

template <class N>
void getWorldCylinder(const N& n, ZtCylinder* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const auto* local = shapeOf<ZtGeomCylinder>(n.Geometry, ZtGeometry::TYPE_CYLINDER);
    if (local == nullptr) {
        *out = ZtCylinder{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), n.Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (n.attachModel() == nullptr) {
        *out = local->mCylinder;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    const ZtCylinder& c = local->mCylinder;
    ZtCylinder w{c.p0, c.p1, c.r * getAttachScaleMax(n)};
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
        w.p0 = mulPoint(c.p0, m0);
        w.p1 = mulPoint(c.p1, m0);
        break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        w.p0 = c.p0 + translation(m0);
        w.p1 = c.p1 + translation(m0);
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
        w.p0 = translation(m0);
        w.p1 = translation(m0);
        break;
    default: break;
    }
    *out = w;
}

template <class N>
void getWorldOBB(const N& n, ZtOBB* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const auto* local = shapeOf<ZtGeomOBB>(n.Geometry, ZtGeometry::TYPE_OBB);
    if (local == nullptr) {
        const f32 e = n.Geometry == nullptr ? 0.1f : 1.f;
        *out = ZtOBB{ZtMatrix::identity(), ZtVector3(e, e, e)};
        return;
    }
    if (n.attachModel() == nullptr) {
        *out = local->mOBB;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    ZtOBB w = local->mOBB;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT: w.coord = ZtMatrix::mul(local->mOBB.coord, m0); break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET: {
        const ZtVector3 c = translation(local->mOBB.coord) + translation(m0);
        w.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        break;
    }
    case cGeometryJoint::ATTACH_JOINT_POINT: w.coord.setRow(3, m0.getRow(3)); break;
    default: break;
    }
    const ZtVector4 s = getAttachScale(n);
    w.extent = ZtVector3(w.extent.x * s.x, w.extent.y * s.y, w.extent.z * s.z);
    *out = w;
}

template <class N>
void getWorldSweptSphere(const N& n, ZtCapsule* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const auto* local = shapeOf<ZtGeomLineSweptSphere>(n.Geometry, ZtGeometry::TYPE_LINESWEPTSPHERE);
    if (local == nullptr) {
        *out = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(1, 1, 1), n.Geometry == nullptr ? 0.1f : 1.f};
        return;
    }
    if (n.attachModel() == nullptr) {
        *out = local->mCapsule;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    const ZtCapsule& c = local->mCapsule;
    ZtCapsule w{c.p0, c.p1, c.r * getAttachScaleMax(n)};
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
        w.p0 = n.mBeforeAttachPos0;
        w.p1 = mulPoint(c.p1, m0);
        break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        w.p0 = n.mBeforeAttachPos0;
        w.p1 = c.p1 + translation(m0);
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
        w.p0 = n.mBeforeAttachPos0;
        w.p1 = translation(m0);
        break;
    default: break;
    }
    *out = w;
}

template <class N>
void getWorldSweptSphereEnd(const N& n, ZtSphere* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    ZtCapsule swept;
    getWorldSweptSphere(n, &swept);
    out->pos = swept.p1;
    out->r = swept.r;
}

template <class N>
void getWorldCenter(const N& n, ZtVector3* out) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    if (n.mpAttachGeometry == nullptr) {
        *out = ZtVector3();
        return;
    }
    ZtSphere bound;
    n.mpAttachGeometry->getBoundingSphere(&bound);
    *out = bound.center();
    out->w = bound.r;
}

// ---- World setters ----

template <class N>
void setWorldSphere(N& n, const ZtSphere& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    auto* local = shapeOf<ZtGeomSphere>(n.Geometry, ZtGeometry::TYPE_SPHERE);
    if (local == nullptr) return;
    if (n.attachModel() == nullptr) {
        local->mSphere = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    ZtVector3 c = local->mSphere.center();
    switch (mode) {
    case cGeometryJoint::ATTACH_JOINT_OFFSET: c = world.center() - translation(m0); break;
    case cGeometryJoint::ATTACH_JOINT_POINT: c = ZtVector3(); break;
    default:
        // Beyond the joint modes a geometry-resource node keeps its centre.
        if (N::kJointModes || mode <= cGeometryJoint::ATTACH_JOINT) c = mulPoint(world.center(), inverseOf(m0));
        break;
    }
    local->mSphere.pos = c;
    local->mSphere.r = unscale(world.r, getAttachScaleMax(n));
}

template <class N>
void setWorldCapsule(N& n, const ZtCapsule& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    auto* local = shapeOf<ZtGeomCapsule>(n.Geometry, ZtGeometry::TYPE_CAPSULE);
    if (local == nullptr) return;
    if (n.attachModel() == nullptr) {
        local->mCapsule = world;
        return;
    }
    ZtMatrix m0, m1;
    getAttachMatrix(n, &m0, n.jointNo(0));
    getAttachMatrix(n, &m1, n.jointNo(1));
    ZtCapsule& c = local->mCapsule;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
        c.p0 = mulPoint(world.p0, inverseOf(m0));
        c.p1 = mulPoint(world.p1, inverseOf(m1));
        break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        c.p0 = world.p0 - translation(m0);
        c.p1 = world.p1 - translation(m1);
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
    case cGeometryJoint::ATTACH_JOINT_SPAN:
        c.p0 = ZtVector3();
        c.p1 = ZtVector3();
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax(n));
}

template <class N>
void setWorldCylinder(N& n, const ZtCylinder& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    auto* local = shapeOf<ZtGeomCylinder>(n.Geometry, ZtGeometry::TYPE_CYLINDER);
    if (local == nullptr) return;
    if (n.attachModel() == nullptr) {
        local->mCylinder = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    ZtCylinder& c = local->mCylinder;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT: {
        const ZtMatrix inv = inverseOf(m0);
        c.p0 = mulPoint(world.p0, inv);
        c.p1 = mulPoint(world.p1, inv);
        break;
    }
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        c.p0 = world.p0 - translation(m0);
        c.p1 = world.p1 - translation(m0);
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
        c.p0 = ZtVector3();
        c.p1 = ZtVector3();
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax(n));
}

template <class N>
void setWorldOBB(N& n, const ZtOBB& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    auto* local = shapeOf<ZtGeomOBB>(n.Geometry, ZtGeometry::TYPE_OBB);
    if (local == nullptr) return;
    if (n.attachModel() == nullptr) {
        local->mOBB = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    ZtOBB& b = local->mOBB;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT: b.coord = ZtMatrix::mul(world.coord, inverseOf(m0)); break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET: {
        b.coord = world.coord;
        const ZtVector3 c = translation(world.coord) - translation(m0);
        b.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        break;
    }
    case cGeometryJoint::ATTACH_JOINT_POINT: b.coord.setRow(3, ZtVector4(0, 0, 0, 1)); break;
    default: break;
    }
    const ZtVector4 s = getAttachScale(n);
    b.extent = ZtVector3(unscale(world.extent.x, s.x), unscale(world.extent.y, s.y), unscale(world.extent.z, s.z));
}

template <class N>
void setWorldSweptSphere(N& n, const ZtCapsule& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    auto* local = shapeOf<ZtGeomLineSweptSphere>(n.Geometry, ZtGeometry::TYPE_LINESWEPTSPHERE);
    if (local == nullptr) return;
    if (n.attachModel() == nullptr) {
        local->mCapsule = world;
        return;
    }
    ZtMatrix m0;
    getAttachMatrix(n, &m0, n.jointNo(0));
    ZtCapsule& c = local->mCapsule;
    switch (mode) {
    case cGeometryJoint::ATTACH_MODEL:
    case cGeometryJoint::ATTACH_JOINT:
        c.p1 = mulPoint(world.p1, inverseOf(m0));
        c.p0 = c.p1;
        break;
    case cGeometryJoint::ATTACH_JOINT_OFFSET:
        c.p1 = world.p1 - translation(m0);
        c.p0 = c.p1;
        break;
    case cGeometryJoint::ATTACH_JOINT_POINT:
        c.p1 = ZtVector3();
        c.p0 = c.p1;
        break;
    default: break;
    }
    c.r = unscale(world.r, getAttachScaleMax(n));
    // The sweep start is a world position: the world end just set.
    n.mBeforeAttachPos0 = world.p1;
}

template <class N>
void setWorldSweptSphereEnd(N& n, const ZtSphere& world) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    const ZtVector3 c = world.center();
    setWorldSweptSphere(n, ZtCapsule{c, c, world.r});
}

template <class N>
void setWorldCenter(N& n, const ZtVector3& target) {
    [[maybe_unused]] const u8 mode = effectiveMode(n);
    if (n.Geometry == nullptr) return;
    ZtVector3 centre;
    getWorldCenter(n, &centre);
    const ZtVector3 d = ZtVector3(target.x, target.y, target.z) - ZtVector3(centre.x, centre.y, centre.z);
    switch (n.Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: {
        ZtSphere s;
        getWorldSphere(n, &s);
        s.pos = s.center() + d;
        setWorldSphere(n, s);
        break;
    }
    case ZtGeometry::TYPE_CAPSULE: {
        ZtCapsule c;
        getWorldCapsule(n, &c);
        setWorldCapsule(n, ZtCapsule{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    case ZtGeometry::TYPE_CYLINDER: {
        ZtCylinder c;
        getWorldCylinder(n, &c);
        setWorldCylinder(n, ZtCylinder{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        ZtOBB b;
        getWorldOBB(n, &b);
        const ZtVector3 c = translation(b.coord) + d;
        b.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
        setWorldOBB(n, b);
        break;
    }
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        ZtCapsule c;
        getWorldSweptSphere(n, &c);
        setWorldSweptSphere(n, ZtCapsule{c.p0 + d, c.p1 + d, c.r});
        break;
    }
    default: break;
    }
}

// Writes the shape in world space into its attached copy; a swept sphere
// first keeps the end it had as the start of this frame's sweep. Kinds
// without a world form are copied as they are.
template <class N>
void writeAttachGeometry(N& n, ZtGeomConvex* attach) {
    switch (n.Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: n.getWorldSphere(&static_cast<ZtGeomSphere*>(attach)->mSphere); break;
    case ZtGeometry::TYPE_CAPSULE: n.getWorldCapsule(&static_cast<ZtGeomCapsule*>(attach)->mCapsule); break;
    case ZtGeometry::TYPE_CYLINDER: n.getWorldCylinder(&static_cast<ZtGeomCylinder*>(attach)->mCylinder); break;
    case ZtGeometry::TYPE_OBB: n.getWorldOBB(&static_cast<ZtGeomOBB*>(attach)->mOBB); break;
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        auto* swept = static_cast<ZtGeomLineSweptSphere*>(attach);
        n.mBeforeAttachPos0 = swept->mCapsule.p1;
        n.getWorldSweptSphere(&swept->mCapsule);
        break;
    }
    default: attach->copy(n.Geometry); break;
    }
}

} // namespace nCollision::nAttach
