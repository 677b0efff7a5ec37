#pragma once
// Query records of queries against collision geometry that may move.
//
// A record carries a query as its caller gave it (origin, move, shapes, the
// filter record), a working copy of origin and move that the world walk
// re-expresses in the frame of each moving object it visits, the hit record
// of the object or triangle being visited and, per kind, the best result so
// far. Front-ends build records on their stack and hand them to the walk by
// pointer; the walk tells the kinds apart by the record's class. Records
// register no properties.

#include "collision/system/sCollisionHitInfo.h"
#include "collision/system/sCollisionParam.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomConvex.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cfloat>

namespace nCollisionQuery {

using nCollisionRecord::Param;
using nCollisionRecord::SbcInfo;

// An axis-aligned box: minimum and maximum, fourth components 0.
struct alignas(16) QueryBox {
    ZtVector4 mMin;
    ZtVector4 mMax;
};

// Origin and move (given and working), the visited object's hit record and
// the filter record.
class ScrCollisionInfoBase : public ZtObject {
    ZT_OBJECT(ScrCollisionInfoBase)

public:
    ScrCollisionInfoBase() = default;
    ScrCollisionInfoBase(const ZtVector4& origin, const ZtVector4& move);
    ~ScrCollisionInfoBase() override = default;

    // The filter's region is a swept sphere.
    bool isSphereQuery() const;
    // The filter's sphere (centre x, y, z, radius in the fourth value).
    ZtVector4 getQuerySphere() const;
    // The filter's sweep vector.
    ZtVector4 getQuerySweep() const;

    ZtVector4 mWorldOrigin;
    ZtVector4 mOrigin;
    ZtVector4 mScratchA;
    // The working or the world origin, chosen by the walk per object.
    ZtVector4* mpActiveOrigin = nullptr;
    ZtVector4 mWorldMove;
    ZtVector4 mMove;
    ZtVector4 mScratchB;
    ZtVector4* mpActiveMove = nullptr;
    SbcInfo mHit;
    u8 mFound = 0;
    Param* mpParam = nullptr;
    u8 mFlag = 0;
};

// Adds the two query shapes and the scratch vectors of the walk.
class ScrCollisionInfo : public ScrCollisionInfoBase {
    ZT_OBJECT(ScrCollisionInfo)

public:
    ScrCollisionInfo() = default;
    ScrCollisionInfo(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA, ZtGeomConvex* shapeB);
    ~ScrCollisionInfo() override = default;

    void setShapes(ZtGeomConvex* shapeA, ZtGeomConvex* shapeB) {
        mpShapeA = shapeA;
        mpShapeB = shapeB;
    }
    // The box swept by shape B from the working origin along the working
    // move: spheres and capsules only; other shapes leave `out` as it is.
    void computeSweptBox(QueryBox* out) const;

    ZtGeomConvex* mpShapeA = nullptr;
    ZtGeomConvex* mpShapeB = nullptr;
    // Shape A or shape B: the one the face tests use for the visited object.
    ZtGeomConvex* mpActiveShape = nullptr;
    ZtVector4 mBoxMin;
    ZtVector4 mBoxMax;
    ZtVector4 mRadius;
    ZtVector4 mWork[3];
};

// Adds the nearest hit and the best distances (fractions of the move).
class ScrCollisionInfoFind : public ScrCollisionInfo {
    ZT_OBJECT(ScrCollisionInfoFind)

public:
    ScrCollisionInfoFind() = default;
    ScrCollisionInfoFind(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA, ZtGeomConvex* shapeB,
                         u32 resultRequest);
    ~ScrCollisionInfoFind() override = default;

    // The stored hit normal in world space: rotated by the hit's first
    // matrix and normalised when the hit's part moves, else as stored.
    ZtVector4 getHitNormalWorld(const SbcInfo& hit) const;

    ZtVector4 mHitPoint;
    ZtVector4 mHitNormal;
    ZtVector4 mWorkHit[2];
    f32 mBestDist = FLT_MAX;
    f32 mSecondDist = FLT_MAX;
    // Nonzero asks the query driver to fill the caller's hit record.
    u32 mResultRequest = 0;
};

// Adds the state of a convex cast.
class ScrCollisionInfoCastConvex : public ScrCollisionInfoFind {
    ZT_OBJECT(ScrCollisionInfoCastConvex)

public:
    ScrCollisionInfoCastConvex() = default;
    ScrCollisionInfoCastConvex(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA,
                               ZtGeomConvex* shapeB, u32 resultRequest, f32 tolerance);
    ~ScrCollisionInfoCastConvex() override = default;

    // Clears what one pass finds; the stored hit point and normal stay.
    void resetPass();

    ZtVector4 mCastA;
    ZtVector4 mCastB;
    // While negative, hits on faces with an explicit attribute are skipped.
    f32 mCastValue = FLT_MAX;
    f32 mCastDist = FLT_MAX;
    u8 mCastHit = 0;
    f32 mTolerance = 0.01f;
    u8 mCastFlag[4] = {0, 0, 0, 1};
};

// A query whose primitives and objects go to the caller's callbacks.
class ScrCollisionInfoOriginal : public ScrCollisionInfo {
    ZT_OBJECT(ScrCollisionInfoOriginal)

public:
    // Member callbacks of the context object.
    using PerPrimitiveMethod = s32 (*)(ZtObject* context, void* primitive, u32 user, void* extra);
    using AcceptMethod = s32 (*)(ZtObject* context, void* argument, u32 user);

    ScrCollisionInfoOriginal() = default;
    ScrCollisionInfoOriginal(ZtObject* context, PerPrimitiveMethod perPrimitive, AcceptMethod accept, u32 user);
    ~ScrCollisionInfoOriginal() override = default;

    // The per-primitive callback's result; 0 when no context or callback is
    // set.
    s32 callPerPrimitive(void* primitive, void* extra) const;
    // The accept callback's result; nonzero (accept) without a context or a
    // callback.
    s32 callAccept(void* argument) const;

    ZtObject* mpContext = nullptr;
    PerPrimitiveMethod mPerPrimitive = nullptr;
    AcceptMethod mAccept = nullptr;
    u32 mUser = 0;
};

// The record of the pass before the walk proper.
class ScrCollisionInfoPreTraverse : public ScrCollisionInfo {
    ZT_OBJECT(ScrCollisionInfoPreTraverse)

public:
    ScrCollisionInfoPreTraverse() = default;
    using ScrCollisionInfo::ScrCollisionInfo;
    ~ScrCollisionInfoPreTraverse() override = default;
};

// One triangle gathered by the area-polygon query.
struct alignas(16) AreaPolygon {
    u32 mId = 0;
    ZtVector4 mVertex[3];
    SbcInfo mHit;
};

// Gathers the triangles in an area into the caller's buffer.
class ScrCollisionInfoGetAreaPoly : public ScrCollisionInfo {
    ZT_OBJECT(ScrCollisionInfoGetAreaPoly)

public:
    ScrCollisionInfoGetAreaPoly() { mBox.setMargin(ZtGeomConvex::DEFAULT_MARGIN); }
    ScrCollisionInfoGetAreaPoly(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA,
                                ZtGeomConvex* shapeB, s32 capacity, u8 facingTest, const ZtVector4& facingDirection,
                                f32 facingLimit);
    ~ScrCollisionInfoGetAreaPoly() override = default;

    // Appends one polygon; false (nothing written) once the buffer is full
    // or when there is no buffer.
    bool addPolygon(u32 id, const ZtVector4 vertex[3], const SbcInfo& hit);
    // With the facing test on, a triangle whose world normal has a dot
    // product with the facing direction of at least the limit is skipped.
    bool skipsNormal(const ZtVector4& worldNormal) const;

    AreaPolygon* mpBuffer = nullptr;
    u32 mCleared = 0;
    s32 mCapacity = 0;
    u32 mCount = 0;
    u8 mFacingTest = 0;
    ZtVector4 mFacingDirection;
    f32 mFacingLimit = 0.f;
    ZtGeomOBB mBox;
};

// The record of the four-wide query (no state beyond the base).
class ScrCollisionInfoFind4 : public ScrCollisionInfoBase {
    ZT_OBJECT(ScrCollisionInfoFind4)

public:
    ScrCollisionInfoFind4() = default;
    using ScrCollisionInfoBase::ScrCollisionInfoBase;
    ~ScrCollisionInfoFind4() override = default;
};

// A line segment shape (margin 0.04) from a to b, fourth components 0.
void makeLineSegment(ZtGeomLineSegment* out, const ZtVector4& a, const ZtVector4& b);

} // namespace nCollisionQuery
