#include "collision/resource/cGeomConvexHull.h"

#include "collision/resource/rConvexHull.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

ZT_DEFINE_CLASS(cGeomConvexHull, ZtGeomConvex, 0, 0);

namespace {

// The framework's shape factory has no hull class of its own; the collision
// library hands it this one when the program starts.
const bool gCreatorRegistered = ZtGeometry::setCreator(ZtGeometry::TYPE_CONVEXHULL, &cGeomConvexHull::create);

} // namespace

ZtGeometry* cGeomConvexHull::create() { return new cGeomConvexHull; }

cGeomConvexHull::cGeomConvexHull() {
    (void)gCreatorRegistered;
    mType = TYPE_CONVEXHULL;
    mMargin = DEFAULT_MARGIN;
}

cGeomConvexHull::~cGeomConvexHull() { setResource(nullptr); }

void cGeomConvexHull::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P(this, "Resource", "resource", P::getterFn<&cGeomConvexHull::getResource>(),
                        P::setterFn<&cGeomConvexHull::setResource>(), 0, nullptr, nullptr));
    list->addProperty(P::accessor<&cGeomConvexHull::getTransform, &cGeomConvexHull::setTransform>(
        "Transform", P::TYPE_MATRIX44, this));
}

void cGeomConvexHull::setResource(rConvexHull* resource) {
    if (resource == mpResource) return;
    if (resource != nullptr) resource->addRef();
    rConvexHull* old = mpResource;
    mpResource = resource;
    if (old != nullptr) old->release();
}

void cGeomConvexHull::setTransform(const ZtMatrix* m) {
    mTransform = *m;
    mInvTransform.inverse(mTransform); // the identity when m is singular
}

ZtVector3 cGeomConvexHull::transformPoint(const ZtMatrix& m, const ZtVector3& p) {
    const f32 w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    const f32 s = w == 0.f ? 0.f : 1.f / w;
    return ZtVector3((p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) * s,
                     (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) * s,
                     (p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]) * s);
}

ZtVector3* cGeomConvexHull::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    const rConvexHull* hull = mpResource;
    if (hull == nullptr || hull->mVertexNum == 0 || hull->mpVertexArray == nullptr) {
        *out = ZtVector3();
        return out;
    }
    // The direction in local space: rotation part of the inverse, with the
    // same divide as a point.
    const ZtMatrix& n = mInvTransform;
    const f32 w = dir->x * n.m[0][3] + dir->y * n.m[1][3] + dir->z * n.m[2][3] + n.m[3][3];
    const f32 s = w == 0.f ? 0.f : 1.f / w;
    const ZtVector3 d((dir->x * n.m[0][0] + dir->y * n.m[1][0] + dir->z * n.m[2][0]) * s,
                      (dir->x * n.m[0][1] + dir->y * n.m[1][1] + dir->z * n.m[2][1]) * s,
                      (dir->x * n.m[0][2] + dir->y * n.m[1][2] + dir->z * n.m[2][2]) * s);

    const ZtVector3* v = hull->mpVertexArray;
    u32 current = 0;
    for (u32 step = 0; step < hull->mVertexNum; ++step) {
        bool moved = false;
        const u32 count = hull->mpNeighborNumArray[current];
        for (u32 j = 0; j < count; ++j) {
            const u32 next = hull->getNeighbor(current, j);
            if ((v[next] - v[current]).dot(d) > 0.f) {
                current = next;
                moved = true;
                break;
            }
        }
        if (!moved) break;
    }
    *out = transformPoint(mTransform, v[current] + mLocalOffset);
    return out;
}

ZtAABB* cGeomConvexHull::getAABB(ZtAABB* out) const {
    ZtVector3 lo, hi;
    if (mpResource != nullptr) {
        lo = mpResource->mBoundsMin;
        hi = mpResource->mBoundsMax;
    }
    lo = lo + mLocalOffset;
    hi = hi + mLocalOffset;
    ZtVector3 mn(FLT_MAX, FLT_MAX, FLT_MAX), mx(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (u32 k = 0; k < 8; ++k) {
        const ZtVector3 c((k & 1) ? hi.x : lo.x, (k & 2) ? hi.y : lo.y, (k & 4) ? hi.z : lo.z);
        const ZtVector3 p = transformPoint(mTransform, c);
        mn = ZtVector3(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
        mx = ZtVector3(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    out->minpos = mn;
    out->maxpos = mx;
    return out;
}

ZtSphere* cGeomConvexHull::getBoundingSphere(ZtSphere* out) const {
    ZtVector4 sphere;
    if (mpResource != nullptr) sphere = mpResource->mBoundingSphere;
    const ZtVector3 c(sphere.x + mLocalOffset.x, sphere.y + mLocalOffset.y, sphere.z + mLocalOffset.z);
    const ZtMatrix& m = mTransform;
    out->pos.x = c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + m.m[3][0];
    out->pos.y = c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + m.m[3][1];
    out->pos.z = c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + m.m[3][2];
    out->r = sphere.w * std::sqrt(ZtGeomMath::largestRowLengthSq(m));
    return out;
}

const ZtMatrix* cGeomConvexHull::transform(const ZtGeometry* src, const ZtMatrix* m) {
    if (const cGeomConvexHull* hull = ztCast<cGeomConvexHull>(src)) {
        const ZtMatrix product = hull->mTransform * *m;
        setTransform(&product);
    }
    return m;
}

const ZtGeometry* cGeomConvexHull::copy(const ZtGeometry* src) {
    if (const cGeomConvexHull* hull = ztCast<cGeomConvexHull>(src)) {
        mTransform = hull->mTransform;
        mInvTransform = hull->mInvTransform;
    }
    return src;
}
