// The shape of a kind number with its default record.

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomAABB4.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSegment4.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"
#include "framework/geometry/ZtGeometry.h"

#include <atomic>

namespace {

// Every class's operator new answers null when its allocator is out of
// memory; the record is set only on a real object.
template <class T, class Init>
ZtGeometry* make(Init init) {
    T* shape = new T;
    if (shape != nullptr) init(*shape);
    return shape;
}

void setCapsule(ZtCapsule& c, const ZtVector3& p0, const ZtVector3& p1, f32 r) {
    c.p0 = p0;
    c.p1 = p1;
    c.r = r;
}

// Creators registered by higher layers, by kind.
constexpr u32 CREATOR_KINDS = 32;
std::atomic<ZtGeometry::Creator> gCreators[CREATOR_KINDS] = {};

ZtGeometry* registered(u32 kind) {
    if (kind >= CREATOR_KINDS) return nullptr;
    const ZtGeometry::Creator creator = gCreators[kind].load(std::memory_order_acquire);
    return creator != nullptr ? creator() : nullptr;
}

} // namespace

bool ZtGeometry::setCreator(u32 kind, Creator creator) {
    if (kind >= CREATOR_KINDS) return false;
    // A kind the framework builds keeps its own class.
    const bool builtIn = (kind >= TYPE_LINE && kind <= TYPE_CYLINDER) || kind == TYPE_TRIANGLE ||
                         (kind >= TYPE_LINESEGMENT4 && kind <= TYPE_LINESWEPTSPHERE);
    if (builtIn) return false;
    gCreators[kind].store(creator, std::memory_order_release);
    return true;
}

ZtGeometry* ZtGeometry::createByType(u32 kind) {
    switch (kind) {
    case TYPE_LINE:
        return make<ZtGeomLine>([](ZtGeomLine& s) { s.mLine = ZtLine{ZtVector3(0, 0, 0), ZtVector3(0, 1, 0)}; });
    case TYPE_LINESEGMENT:
        return make<ZtGeomLineSegment>([](ZtGeomLineSegment& s) {
            s.mLineSegment = ZtLineSegment{ZtVector3(0, 0, 0), ZtVector3(100, 0, 0)};
        });
    case TYPE_RAY:
        return make<ZtGeomRay>([](ZtGeomRay& s) { s.mRay = ZtRay{ZtVector3(0, 0, 0), ZtVector3(0, 1, 0)}; });
    case TYPE_PLANE:
        return make<ZtGeomPlane>([](ZtGeomPlane& s) { s.mPlane = ZtPlane{{0, 1, 0}, 0}; });
    case TYPE_SPHERE:
        return make<ZtGeomSphere>([](ZtGeomSphere& s) {
            s.mMargin = ZtGeomConvex::DEFAULT_MARGIN;
            s.mSphere = ZtSphere{{0, 0, 0}, 100};
        });
    case TYPE_CAPSULE:
        return make<ZtGeomCapsule>(
            [](ZtGeomCapsule& s) { setCapsule(s.mCapsule, ZtVector3(0, 0, 0), ZtVector3(0, 100, 0), 100); });
    case TYPE_AABB:
        return make<ZtGeomAABB>([](ZtGeomAABB& s) {
            s.mAABB = ZtAABB{ZtVector3(-100, -100, -100), ZtVector3(100, 100, 100)};
        });
    case TYPE_OBB:
        return make<ZtGeomOBB>([](ZtGeomOBB& s) {
            s.mOBB.coord = ZtMatrix::identity();
            s.mOBB.extent = ZtVector3(100, 100, 100);
        });
    case TYPE_CYLINDER:
        return make<ZtGeomCylinder>([](ZtGeomCylinder& s) {
            s.mCylinder.p0 = ZtVector3(0, 0, 0);
            s.mCylinder.p1 = ZtVector3(0, 100, 0);
            s.mCylinder.r = 100;
        });
    case TYPE_TRIANGLE:
        return make<ZtGeomTriangle>([](ZtGeomTriangle& s) {
            s.mTriangle = ZtTriangle{ZtVector3(0, 0, 0), ZtVector3(0, 100, 0), ZtVector3(100, 0, 0)};
        });
    case TYPE_LINESEGMENT4: return make<ZtGeomLineSegment4>([](ZtGeomLineSegment4&) {});
    case TYPE_AABB4: return make<ZtGeomAABB4>([](ZtGeomAABB4&) {});
    case TYPE_LINESWEPTSPHERE:
        return make<ZtGeomLineSweptSphere>(
            [](ZtGeomLineSweptSphere& s) { setCapsule(s.mCapsule, ZtVector3(0, 0, 0), ZtVector3(0, 0, 0), 100); });
    // 10 (hulls belong to the collision system) and any kind a higher layer
    // registered; null for 0, 12-16, 20 and above otherwise.
    default: return registered(kind);
    }
}
