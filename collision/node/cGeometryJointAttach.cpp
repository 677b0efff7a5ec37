// Joint geometry in world space: the members delegate to the shared attach
// arithmetic (AttachMath.h); the world copy and its box live here.

#include "collision/node/AttachMath.h"

namespace nCollision {

using namespace nAttach;

void cGeometryJoint::getAttachMatrix(ZtMatrix* out, u32 jointNo) const { nAttach::getAttachMatrix(*this, out, jointNo); }
ZtVector4 cGeometryJoint::getAttachScale() const { return nAttach::getAttachScale(*this); }
f32 cGeometryJoint::getAttachScaleMax() const { return nAttach::getAttachScaleMax(*this); }
void cGeometryJoint::getWorldSphere(ZtSphere* out) const { nAttach::getWorldSphere(*this, out); }
void cGeometryJoint::setWorldSphere(const ZtSphere& w) { nAttach::setWorldSphere(*this, w); }
void cGeometryJoint::getWorldCapsule(ZtCapsule* out) const { nAttach::getWorldCapsule(*this, out); }
void cGeometryJoint::setWorldCapsule(const ZtCapsule& w) { nAttach::setWorldCapsule(*this, w); }
void cGeometryJoint::getWorldOBB(ZtOBB* out) const { nAttach::getWorldOBB(*this, out); }
void cGeometryJoint::setWorldOBB(const ZtOBB& w) { nAttach::setWorldOBB(*this, w); }
void cGeometryJoint::getWorldCylinder(ZtCylinder* out) const { nAttach::getWorldCylinder(*this, out); }
void cGeometryJoint::setWorldCylinder(const ZtCylinder& w) { nAttach::setWorldCylinder(*this, w); }
void cGeometryJoint::getWorldSweptSphere(ZtCapsule* out) const { nAttach::getWorldSweptSphere(*this, out); }
void cGeometryJoint::setWorldSweptSphere(const ZtCapsule& w) { nAttach::setWorldSweptSphere(*this, w); }
void cGeometryJoint::getWorldSweptSphereEnd(ZtSphere* out) const { nAttach::getWorldSweptSphereEnd(*this, out); }
void cGeometryJoint::setWorldSweptSphereEnd(const ZtSphere& w) { nAttach::setWorldSweptSphereEnd(*this, w); }
void cGeometryJoint::getWorldCenter(ZtVector3* out) const { nAttach::getWorldCenter(*this, out); }
void cGeometryJoint::setWorldCenter(const ZtVector3& target) { nAttach::setWorldCenter(*this, target); }

// ---- World copy and box ----

void cGeometryJoint::updateAttachGeometry() {
    if (Geometry == nullptr || !Active) return;
    ZtGeomConvex* attach = ensureAttachGeometry();
    if (attach == nullptr) return;
    nCollision::nAttach::writeAttachGeometry(*this, attach);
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
