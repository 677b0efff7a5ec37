// Pair queries between two shape objects of unknown kinds: the other shape's
// kind code picks this shape's virtual operation for that kind, which runs
// with the other shape's record. A convex hull as the other shape (it has no
// pair operations of its own) goes to the general convex routines of
// ZtCollisionGjk. The dispatch writes no output itself.
//
// A kind code whose object is not of the class that holds that kind's record
// (a damaged or foreign object) is answered false, like an unknown kind,
// rather than read as a record it does not have.

#include "framework/geometry/ZtCollisionConvex.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"
#include "framework/geometry/ZtGeometry.h"

using ZtCollision::Contact;

namespace {

template <class T>
const T* holderOf(const ZtGeometry* shape) {
    return shape->isKindOf(&T::DTI) ? static_cast<const T*>(shape) : nullptr;
}

// The convex routines take this shape as A: only the convex kinds qualify.
const ZtGeomConvex* convexSelf(const ZtGeometry* self) {
    switch (self->mType) {
    case ZtGeometry::TYPE_LINESEGMENT:
    case ZtGeometry::TYPE_SPHERE:
    case ZtGeometry::TYPE_CAPSULE:
    case ZtGeometry::TYPE_AABB:
    case ZtGeometry::TYPE_OBB:
    case ZtGeometry::TYPE_CONVEXHULL:
    case ZtGeometry::TYPE_TRIANGLE:
    case ZtGeometry::TYPE_LINESWEPTSPHERE: return holderOf<ZtGeomConvex>(self);
    default: return nullptr;
    }
}

bool isLineKind(u32 kind) {
    return kind == ZtGeometry::TYPE_LINE || kind == ZtGeometry::TYPE_LINESEGMENT || kind == ZtGeometry::TYPE_RAY;
}

// The solver of the convex path: tolerance 0.002, 64 passes, penetration
// tolerance 0.001.
ZtCollisionGjk makeSolver() {
    return ZtCollisionGjk(ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f);
}

} // namespace

bool ZtGeometry::testGeometry(const ZtGeometry* other) const {
    if (other == nullptr) return false;
    switch (other->mType) {
    case TYPE_LINE:
        if (const auto* o = holderOf<ZtGeomLine>(other)) return testLine(&o->mLine);
        return false;
    case TYPE_LINESEGMENT:
        if (const auto* o = holderOf<ZtGeomLineSegment>(other)) return testLineSegment(&o->mLineSegment);
        return false;
    case TYPE_RAY:
        if (const auto* o = holderOf<ZtGeomRay>(other)) return testRay(&o->mRay);
        return false;
    case TYPE_PLANE:
        if (const auto* o = holderOf<ZtGeomPlane>(other)) return testPlane(&o->mPlane);
        return false;
    case TYPE_SPHERE:
        if (const auto* o = holderOf<ZtGeomSphere>(other)) return testSphere(&o->mSphere);
        return false;
    case TYPE_CAPSULE:
    case TYPE_LINESWEPTSPHERE:
        if (const auto* o = holderOf<ZtGeomCapsule>(other)) return testCapsule(&o->mCapsule);
        return false;
    case TYPE_AABB:
        if (const auto* o = holderOf<ZtGeomAABB>(other)) return testAABB(&o->mAABB);
        return false;
    case TYPE_OBB:
        if (const auto* o = holderOf<ZtGeomOBB>(other)) return testOBB(&o->mOBB);
        return false;
    case TYPE_TRIANGLE:
        if (const auto* o = holderOf<ZtGeomTriangle>(other)) return testTriangle(&o->mTriangle);
        return false;
    case TYPE_PLANEXZ:
        if (const auto* o = holderOf<ZtGeomPlaneXZ>(other)) return testPlaneXZ(&o->mPlaneXZ);
        return false;
    case TYPE_CONVEXHULL: {
        const ZtGeomConvex* a = convexSelf(this);
        const ZtGeomConvex* b = holderOf<ZtGeomConvex>(other);
        if (a == nullptr || b == nullptr) return false;
        ZtCollisionGjk gjk = makeSolver();
        return gjk.contactConvexConvex(a, b, nullptr, nullptr);
    }
    default: return false; // cylinders (9) and unassigned kinds
    }
}

bool ZtGeometry::contactGeometry(const ZtGeometry* other, Contact* onThis) const {
    if (other == nullptr) return false;
    switch (other->mType) {
    case TYPE_LINE:
        if (const auto* o = holderOf<ZtGeomLine>(other)) return contactLine(&o->mLine, onThis);
        return false;
    case TYPE_LINESEGMENT:
        if (const auto* o = holderOf<ZtGeomLineSegment>(other)) return contactLineSegment(&o->mLineSegment, onThis);
        return false;
    case TYPE_RAY:
        if (const auto* o = holderOf<ZtGeomRay>(other)) return contactRay(&o->mRay, onThis);
        return false;
    case TYPE_PLANE:
        if (const auto* o = holderOf<ZtGeomPlane>(other)) return contactPlane(&o->mPlane, onThis);
        return false;
    case TYPE_SPHERE:
        if (const auto* o = holderOf<ZtGeomSphere>(other)) return contactSphere(&o->mSphere, onThis);
        return false;
    case TYPE_CAPSULE:
    case TYPE_LINESWEPTSPHERE:
        if (const auto* o = holderOf<ZtGeomCapsule>(other)) return contactCapsule(&o->mCapsule, onThis);
        return false;
    case TYPE_AABB:
        if (const auto* o = holderOf<ZtGeomAABB>(other)) return contactAABB(&o->mAABB, onThis);
        return false;
    case TYPE_OBB:
        if (const auto* o = holderOf<ZtGeomOBB>(other)) return contactOBB(&o->mOBB, onThis);
        return false;
    case TYPE_TRIANGLE:
        if (const auto* o = holderOf<ZtGeomTriangle>(other)) return contactTriangle(&o->mTriangle, onThis);
        return false;
    case TYPE_PLANEXZ:
        if (const auto* o = holderOf<ZtGeomPlaneXZ>(other)) return contactPlaneXZ(&o->mPlaneXZ, onThis);
        return false;
    case TYPE_CONVEXHULL: {
        const ZtGeomConvex* a = convexSelf(this);
        const ZtGeomConvex* b = holderOf<ZtGeomConvex>(other);
        if (a == nullptr || b == nullptr) return false;
        ZtCollisionGjk gjk = makeSolver();
        return gjk.contactConvexConvex(a, b, onThis, nullptr);
    }
    default: return false;
    }
}

bool ZtGeometry::sweepGeometry(const ZtGeometry* other, const ZtVector3* motion, Contact* onThis) const {
    if (other == nullptr) return false;
    switch (other->mType) {
    case TYPE_LINE:
    case TYPE_LINESEGMENT:
    case TYPE_RAY:
        // The line kind's own cast runs against this shape. Two line kinds
        // would hand the query back and forth: no answer.
        if (isLineKind(mType)) return false;
        return other->sweepGeometry(this, motion, onThis);
    case TYPE_PLANE:
        if (const auto* o = holderOf<ZtGeomPlane>(other)) return sweepPlane(&o->mPlane, motion, onThis);
        return false;
    case TYPE_SPHERE:
        if (const auto* o = holderOf<ZtGeomSphere>(other)) return sweepSphere(&o->mSphere, motion, onThis);
        return false;
    case TYPE_CAPSULE:
    case TYPE_LINESWEPTSPHERE:
        if (const auto* o = holderOf<ZtGeomCapsule>(other)) return sweepCapsule(&o->mCapsule, motion, onThis);
        return false;
    case TYPE_AABB:
        if (const auto* o = holderOf<ZtGeomAABB>(other)) return sweepAABB(&o->mAABB, motion, onThis);
        return false;
    case TYPE_OBB:
        if (const auto* o = holderOf<ZtGeomOBB>(other)) return sweepOBB(&o->mOBB, motion, onThis);
        return false;
    case TYPE_TRIANGLE:
        if (const auto* o = holderOf<ZtGeomTriangle>(other)) return sweepTriangle(&o->mTriangle, motion, onThis);
        return false;
    case TYPE_PLANEXZ:
        if (const auto* o = holderOf<ZtGeomPlaneXZ>(other)) return sweepPlaneXZ(&o->mPlaneXZ, motion, onThis);
        return false;
    case TYPE_CONVEXHULL: {
        const ZtGeomConvex* a = convexSelf(this);
        const ZtGeomConvex* b = holderOf<ZtGeomConvex>(other);
        if (a == nullptr || b == nullptr) return false;
        ZtCollisionGjk gjk = makeSolver();
        return gjk.sweepConvexConvex(a, b, motion, onThis, nullptr, true);
    }
    default: return false;
    }
}

bool ZtGeometry::sweepMovingGeometry(const ZtGeometry* other, const ZtVector3* motion, const ZtVector3* otherMotion,
                                     Contact* onThis, Contact* onOther) const {
    if (other == nullptr) return false;
    switch (other->mType) {
    case TYPE_SPHERE:
        if (const auto* o = holderOf<ZtGeomSphere>(other)) {
            return sweepMovingSphere(&o->mSphere, motion, otherMotion, onThis, onOther);
        }
        return false;
    case TYPE_CAPSULE:
        if (const auto* o = holderOf<ZtGeomCapsule>(other)) {
            return sweepMovingCapsule(&o->mCapsule, motion, otherMotion, onThis, onOther);
        }
        return false;
    case TYPE_LINESWEPTSPHERE:
        // The swept sphere {p0, p1, r} is the sphere {p0, r} moving by
        // p1 - p0; the given otherMotion is not used.
        if (const auto* o = holderOf<ZtGeomCapsule>(other)) {
            ZtSphere sphere;
            sphere.pos = o->mCapsule.p0;
            sphere.r = o->mCapsule.r;
            const ZtVector3 d = o->mCapsule.p1 - o->mCapsule.p0;
            const ZtVector3 sweep(d.x, d.y, d.z);
            return sweepMovingSphere(&sphere, motion, &sweep, onThis, onOther);
        }
        return false;
    case TYPE_CONVEXHULL: {
        const ZtGeomConvex* a = convexSelf(this);
        const ZtGeomConvex* b = holderOf<ZtGeomConvex>(other);
        if (a == nullptr || b == nullptr) return false;
        ZtCollisionGjk gjk = makeSolver();
        return gjk.sweepMovingConvexConvex(a, b, motion, otherMotion, onThis, onOther);
    }
    default: return false;
    }
}
