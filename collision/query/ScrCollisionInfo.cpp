#include "collision/query/ScrCollisionInfo.h"

#include <algorithm>
#include <cmath>

namespace nCollisionQuery {

#define ZT_QUERY_RECORD(Class, Parent) \
    ZtDTIT<Class> Class::DTI("sCollision::" #Class, &Parent::DTI, sizeof(Class), 0, 0, 0)

ZT_QUERY_RECORD(ScrCollisionInfoBase, ZtObject);
ZT_QUERY_RECORD(ScrCollisionInfo, ScrCollisionInfoBase);
ZT_QUERY_RECORD(ScrCollisionInfoFind, ScrCollisionInfo);
ZT_QUERY_RECORD(ScrCollisionInfoCastConvex, ScrCollisionInfoFind);
ZT_QUERY_RECORD(ScrCollisionInfoOriginal, ScrCollisionInfo);
ZT_QUERY_RECORD(ScrCollisionInfoPreTraverse, ScrCollisionInfo);
ZT_QUERY_RECORD(ScrCollisionInfoGetAreaPoly, ScrCollisionInfo);
ZT_QUERY_RECORD(ScrCollisionInfoFind4, ScrCollisionInfoBase);

#undef ZT_QUERY_RECORD

namespace {

ZtVector4 xyz(const ZtVector4& v) { return {v.x, v.y, v.z, 0.f}; }

ZtVector4 minOf(const ZtVector4& a, const ZtVector4& b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.f};
}
ZtVector4 maxOf(const ZtVector4& a, const ZtVector4& b) {
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.f};
}
ZtVector4 grow(const ZtVector4& v, f32 d) { return {v.x + d, v.y + d, v.z + d, 0.f}; }

constexpr f32 SPHERE_PAD = 0.01f;
constexpr f32 CAPSULE_PAD = 0.001f;
constexpr f32 DEGENERATE_LENGTH = 1.1920929e-7f;

} // namespace

ScrCollisionInfoBase::ScrCollisionInfoBase(const ZtVector4& origin, const ZtVector4& move)
    : mWorldOrigin(xyz(origin)), mOrigin(xyz(origin)), mWorldMove(xyz(move)), mMove(xyz(move)) {}

bool ScrCollisionInfoBase::isSphereQuery() const {
    return mpParam != nullptr && mpParam->mRegionKind == Param::REGION_SPHERE;
}

ZtVector4 ScrCollisionInfoBase::getQuerySphere() const {
    return mpParam != nullptr ? mpParam->mRegionSphere : ZtVector4{};
}

ZtVector4 ScrCollisionInfoBase::getQuerySweep() const {
    return mpParam != nullptr ? xyz(mpParam->mRegionOffset) : ZtVector4{};
}

ScrCollisionInfo::ScrCollisionInfo(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA,
                                   ZtGeomConvex* shapeB)
    : ScrCollisionInfoBase(origin, move), mpShapeA(shapeA), mpShapeB(shapeB) {}

void ScrCollisionInfo::computeSweptBox(QueryBox* out) const {
    if (out == nullptr || mpShapeB == nullptr) return;
    const ZtVector4 start = xyz(mOrigin);
    const ZtVector4 end = start + xyz(mMove);
    if (mpShapeB->mType == ZtGeometry::TYPE_SPHERE) {
        const ZtSphere& sphere = static_cast<const ZtGeomSphere*>(mpShapeB)->mSphere;
        const ZtVector4 c{sphere.pos.x, sphere.pos.y, sphere.pos.z, 0.f};
        const ZtVector4 s = start + c;
        const ZtVector4 e = end + c;
        out->mMin = grow(minOf(s, e), -(sphere.r + SPHERE_PAD));
        out->mMax = grow(maxOf(s, e), sphere.r + SPHERE_PAD);
    } else if (mpShapeB->mType == ZtGeometry::TYPE_CAPSULE) {
        const ZtCapsule& capsule = static_cast<const ZtGeomCapsule*>(mpShapeB)->mCapsule;
        const ZtVector4 a{capsule.p0.x, capsule.p0.y, capsule.p0.z, 0.f};
        const ZtVector4 b{capsule.p1.x, capsule.p1.y, capsule.p1.z, 0.f};
        const ZtVector4 points[4] = {start + a, start + b, end + a, end + b};
        ZtVector4 lo = points[0];
        ZtVector4 hi = points[0];
        for (const ZtVector4& p : points) {
            lo = minOf(lo, p);
            hi = maxOf(hi, p);
        }
        out->mMin = grow(lo, -(capsule.r + CAPSULE_PAD));
        out->mMax = grow(hi, capsule.r + CAPSULE_PAD);
    }
}

ScrCollisionInfoFind::ScrCollisionInfoFind(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA,
                                           ZtGeomConvex* shapeB, u32 resultRequest)
    : ScrCollisionInfo(origin, move, shapeA, shapeB), mResultRequest(resultRequest) {}

ZtVector4 ScrCollisionInfoFind::getHitNormalWorld(const SbcInfo& hit) const {
    const ZtVector4 n = xyz(mHitNormal);
    if (!hit.mbTransform || hit.mpMatrix[0] == nullptr) return n;
    const ZtMatrix& m = *hit.mpMatrix[0];
    ZtVector4 r{n.x * m.m[0][0] + n.y * m.m[1][0] + n.z * m.m[2][0],
                n.x * m.m[0][1] + n.y * m.m[1][1] + n.z * m.m[2][1],
                n.x * m.m[0][2] + n.y * m.m[1][2] + n.z * m.m[2][2], 0.f};
    const f32 len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    if (len < DEGENERATE_LENGTH) return r;
    return {r.x / len, r.y / len, r.z / len, 0.f};
}

ScrCollisionInfoCastConvex::ScrCollisionInfoCastConvex(const ZtVector4& origin, const ZtVector4& move,
                                                       ZtGeomConvex* shapeA, ZtGeomConvex* shapeB, u32 resultRequest,
                                                       f32 tolerance)
    : ScrCollisionInfoFind(origin, move, shapeA, shapeB, resultRequest), mTolerance(tolerance) {}

void ScrCollisionInfoCastConvex::resetPass() {
    mFound = 0;
    mBestDist = FLT_MAX;
    mSecondDist = FLT_MAX;
    mCastDist = FLT_MAX;
    mCastHit = 0;
    mCastFlag[0] = 0;
    mCastFlag[2] = 0;
}

ScrCollisionInfoOriginal::ScrCollisionInfoOriginal(ZtObject* context, PerPrimitiveMethod perPrimitive,
                                                   AcceptMethod accept, u32 user)
    : mpContext(context), mPerPrimitive(perPrimitive), mAccept(accept), mUser(user) {}

s32 ScrCollisionInfoOriginal::callPerPrimitive(void* primitive, void* extra) const {
    if (mpContext == nullptr || mPerPrimitive == nullptr) return 0;
    return mPerPrimitive(mpContext, primitive, mUser, extra);
}

s32 ScrCollisionInfoOriginal::callAccept(void* argument) const {
    if (mpContext == nullptr || mAccept == nullptr) return 1;
    return mAccept(mpContext, argument, mUser);
}

ScrCollisionInfoGetAreaPoly::ScrCollisionInfoGetAreaPoly(const ZtVector4& origin, const ZtVector4& move,
                                                         ZtGeomConvex* shapeA, ZtGeomConvex* shapeB, s32 capacity,
                                                         u8 facingTest, const ZtVector4& facingDirection,
                                                         f32 facingLimit)
    : ScrCollisionInfo(origin, move, shapeA, shapeB), mCapacity(capacity), mFacingTest(facingTest),
      mFacingDirection(xyz(facingDirection)), mFacingLimit(facingLimit) {
    mBox.setMargin(ZtGeomConvex::DEFAULT_MARGIN);
}

bool ScrCollisionInfoGetAreaPoly::addPolygon(u32 id, const ZtVector4 vertex[3], const SbcInfo& hit) {
    if (mpBuffer == nullptr || mCapacity <= 0 || mCount >= u32(mCapacity)) return false;
    AreaPolygon& out = mpBuffer[mCount++];
    out.mId = id;
    for (u32 i = 0; i < 3; ++i) out.mVertex[i] = xyz(vertex[i]);
    out.mHit = hit;
    return true;
}

bool ScrCollisionInfoGetAreaPoly::skipsNormal(const ZtVector4& worldNormal) const {
    if (!mFacingTest) return false;
    const f32 d = mFacingDirection.x * worldNormal.x + mFacingDirection.y * worldNormal.y +
                  mFacingDirection.z * worldNormal.z;
    return d >= mFacingLimit;
}

void makeLineSegment(ZtGeomLineSegment* out, const ZtVector4& a, const ZtVector4& b) {
    if (out == nullptr) return;
    out->mLineSegment.p0 = ZtVector3(a.x, a.y, a.z);
    out->mLineSegment.p1 = ZtVector3(b.x, b.y, b.z);
    out->setMargin(ZtGeomConvex::DEFAULT_MARGIN);
}

} // namespace nCollisionQuery
