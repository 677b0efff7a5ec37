#include "collision/system/sCollision.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

using nCollisionQuery::QueryBox;

void expectVec(const ZtVector4& v, f32 x, f32 y, f32 z, f32 eps = 1e-6f) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
    EXPECT_EQ(v.w, 0.f);
}

TEST(ScrCollisionInfo, ConstructorsCopyOriginAndMoveWithZeroFourthComponent) {
    ZtGeomSphere a;
    ZtGeomCapsule b;
    sCollision::ScrCollisionInfoCastConvex info({1.f, 2.f, 3.f, 9.f}, {4.f, 5.f, 6.f, 7.f}, &a, &b, 1, 0.5f);
    expectVec(info.mWorldOrigin, 1.f, 2.f, 3.f);
    expectVec(info.mOrigin, 1.f, 2.f, 3.f);
    expectVec(info.mWorldMove, 4.f, 5.f, 6.f);
    expectVec(info.mMove, 4.f, 5.f, 6.f);
    EXPECT_EQ(info.mpShapeA, &a);
    EXPECT_EQ(info.mpShapeB, &b);
    EXPECT_EQ(info.mFound, 0u);
    EXPECT_EQ(info.mFlag, 0u);
    EXPECT_EQ(info.mBestDist, FLT_MAX);
    EXPECT_EQ(info.mSecondDist, FLT_MAX);
    EXPECT_EQ(info.mResultRequest, 1u);
    EXPECT_EQ(info.mCastValue, FLT_MAX);
    EXPECT_EQ(info.mCastDist, FLT_MAX);
    EXPECT_EQ(info.mCastHit, 0u);
    EXPECT_EQ(info.mTolerance, 0.5f);
    EXPECT_EQ(info.mCastFlag[0], 0u);
    EXPECT_EQ(info.mCastFlag[1], 0u);
    EXPECT_EQ(info.mCastFlag[3], 1u);
    EXPECT_EQ(info.mHit.mSbcNo, 0xFFFFFFFFu);
}

TEST(ScrCollisionInfo, TypeRecordsCreateDefaultRecordsAndTellKindsApart) {
    ZtDTI* records[] = {&sCollision::ScrCollisionInfoFind::DTI, &sCollision::ScrCollisionInfoCastConvex::DTI,
                        &sCollision::ScrCollisionInfoOriginal::DTI, &sCollision::ScrCollisionInfoPreTraverse::DTI,
                        &sCollision::ScrCollisionInfoGetAreaPoly::DTI, &sCollision::ScrCollisionInfoFind4::DTI};
    for (ZtDTI* record : records) {
        ZtObject* object = record->newInstance(0);
        ASSERT_NE(object, nullptr) << record->getName();
        EXPECT_EQ(object->getDTI(), record);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
        auto* base = ztCast<sCollision::ScrCollisionInfoBase>(object);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->mWorldOrigin.w, 0.f);
        EXPECT_EQ(base->mHit.mSbcNo, 0xFFFFFFFFu);
        delete object;
    }
    sCollision::ScrCollisionInfoCastConvex cast;
    EXPECT_NE(ztCast<sCollision::ScrCollisionInfoFind>(&cast), nullptr);
    EXPECT_EQ(ztCast<sCollision::ScrCollisionInfoOriginal>(&cast), nullptr);
    EXPECT_EQ(cast.mTolerance, 0.01f);
    EXPECT_STREQ(sCollision::ScrCollisionInfoFind4::DTI.getName(), "sCollision::ScrCollisionInfoFind4");
}

struct SweptCase {
    const char* name;
    ZtVector4 origin;
    ZtVector4 move;
    bool capsule;
    ZtVector4 min;
    ZtVector4 max;
};

TEST(ScrCollisionInfo, SweptBoxOfSpheresAndCapsules) {
    // Sphere centre (1, 0, 0) radius 2: padded by 2.01. Capsule (0,0,0)-(0,1,0)
    // radius 0.5: padded by 0.501.
    const SweptCase cases[] = {
        {"still sphere", {0, 0, 0, 0}, {0, 0, 0, 0}, false, {-1.01f, -2.01f, -2.01f, 0}, {3.01f, 2.01f, 2.01f, 0}},
        {"moving sphere", {1, 1, 1, 0}, {-3, 0, 4, 0}, false, {-3.01f, -1.01f, -1.01f, 0}, {4.01f, 3.01f, 7.01f, 0}},
        {"still capsule", {0, 0, 0, 0}, {0, 0, 0, 0}, true, {-0.501f, -0.501f, -0.501f, 0}, {0.501f, 1.501f, 0.501f, 0}},
        {"moving capsule", {2, 0, 0, 0}, {0, -5, 1, 0}, true, {1.499f, -5.501f, -0.501f, 0}, {2.501f, 1.501f, 1.501f, 0}},
    };
    for (const SweptCase& c : cases) {
        SCOPED_TRACE(c.name);
        ZtGeomSphere sphere;
        sphere.mSphere.pos = ZtVector3(1.f, 0.f, 0.f);
        sphere.mSphere.r = 2.f;
        ZtGeomCapsule capsule;
        capsule.mCapsule.p0 = ZtVector3(0.f, 0.f, 0.f);
        capsule.mCapsule.p1 = ZtVector3(0.f, 1.f, 0.f);
        capsule.mCapsule.r = 0.5f;
        ZtGeomConvex* shape = c.capsule ? static_cast<ZtGeomConvex*>(&capsule) : &sphere;
        sCollision::ScrCollisionInfo info(c.origin, c.move, nullptr, shape);
        QueryBox box;
        info.computeSweptBox(&box);
        expectVec(box.mMin, c.min.x, c.min.y, c.min.z, 1e-5f);
        expectVec(box.mMax, c.max.x, c.max.y, c.max.z, 1e-5f);
    }
}

TEST(ScrCollisionInfo, SweptBoxUsesTheWorkingOriginAndLeavesOtherShapesAlone) {
    ZtGeomSphere sphere;
    sphere.mSphere.r = 1.f;
    sCollision::ScrCollisionInfo info({0, 0, 0, 0}, {0, 0, 0, 0}, nullptr, &sphere);
    info.mOrigin = {10.f, 0.f, 0.f, 0.f};
    QueryBox box;
    info.computeSweptBox(&box);
    EXPECT_NEAR(box.mMin.x, 8.99f, 1e-5f);

    ZtGeomOBB obb;
    info.setShapes(nullptr, &obb);
    QueryBox untouched;
    untouched.mMin = {7.f, 7.f, 7.f, 0.f};
    untouched.mMax = {8.f, 8.f, 8.f, 0.f};
    info.computeSweptBox(&untouched);
    expectVec(untouched.mMin, 7.f, 7.f, 7.f);
    expectVec(untouched.mMax, 8.f, 8.f, 8.f);
}

TEST(ScrCollisionInfo, ResetPassKeepsHitPointAndNormal) {
    sCollision::ScrCollisionInfoCastConvex info({0, 0, 0, 0}, {1, 0, 0, 0}, nullptr, nullptr, 0, 0.1f);
    info.mHitPoint = {1.f, 2.f, 3.f, 0.f};
    info.mHitNormal = {0.f, 1.f, 0.f, 0.f};
    info.mFound = 1;
    info.mBestDist = 0.25f;
    info.mSecondDist = 0.5f;
    info.mCastDist = 0.75f;
    info.mCastHit = 1;
    info.mCastValue = -1.f;
    info.mCastFlag[0] = info.mCastFlag[1] = info.mCastFlag[2] = info.mCastFlag[3] = 1;
    info.resetPass();
    EXPECT_EQ(info.mFound, 0u);
    EXPECT_EQ(info.mBestDist, FLT_MAX);
    EXPECT_EQ(info.mSecondDist, FLT_MAX);
    EXPECT_EQ(info.mCastDist, FLT_MAX);
    EXPECT_EQ(info.mCastHit, 0u);
    EXPECT_EQ(info.mCastFlag[0], 0u);
    EXPECT_EQ(info.mCastFlag[1], 1u);
    EXPECT_EQ(info.mCastFlag[2], 0u);
    EXPECT_EQ(info.mCastFlag[3], 1u);
    EXPECT_EQ(info.mCastValue, -1.f);
    expectVec(info.mHitPoint, 1.f, 2.f, 3.f);
    expectVec(info.mHitNormal, 0.f, 1.f, 0.f);
}

TEST(ScrCollisionInfo, HitNormalWorldRotatesOnlyMovingParts) {
    sCollision::ScrCollisionInfoFind info;
    info.mHitNormal = {1.f, 0.f, 0.f, 0.f};
    // Rotation of 90 degrees about y, scaled by 3 and translated.
    ZtMatrix m;
    m.m[0][2] = -3.f;
    m.m[1][1] = 3.f;
    m.m[2][0] = 3.f;
    m.m[3][0] = 5.f, m.m[3][1] = 6.f, m.m[3][2] = 7.f, m.m[3][3] = 1.f;
    sCollision::SbcInfo hit;
    hit.mpMatrix[0] = &m;
    hit.mbTransform = 0;
    expectVec(info.getHitNormalWorld(hit), 1.f, 0.f, 0.f);
    hit.mbTransform = 1;
    expectVec(info.getHitNormalWorld(hit), 0.f, 0.f, -1.f);
    // A rotated normal too short to normalise comes back as it is.
    info.mHitNormal = {1e-8f, 0.f, 0.f, 0.f};
    const ZtVector4 tiny = info.getHitNormalWorld(hit);
    EXPECT_FLOAT_EQ(tiny.z, -3e-8f);
}

struct Context : ZtObject {
    s32 mSeen = 0;
};

s32 perPrimitive(ZtObject* context, void* primitive, u32 user, void* extra) {
    static_cast<Context*>(context)->mSeen = s32(user);
    return *static_cast<s32*>(primitive) + *static_cast<s32*>(extra);
}
s32 accept(ZtObject* context, void* argument, u32 user) {
    static_cast<Context*>(context)->mSeen = s32(user) * 2;
    return *static_cast<s32*>(argument) > 0 ? 1 : 0;
}

TEST(ScrCollisionInfo, OriginalCallsTheContextsCallbacks) {
    Context context;
    sCollision::ScrCollisionInfoOriginal info(&context, perPrimitive, accept, 21);
    s32 primitive = 3;
    s32 extra = 4;
    EXPECT_EQ(info.callPerPrimitive(&primitive, &extra), 7);
    EXPECT_EQ(context.mSeen, 21);
    s32 no = -1;
    EXPECT_EQ(info.callAccept(&no), 0);
    EXPECT_EQ(context.mSeen, 42);

    // Without a context or an accept callback everything is accepted and
    // no callback runs.
    context.mSeen = 0;
    sCollision::ScrCollisionInfoOriginal noContext(nullptr, perPrimitive, accept, 5);
    EXPECT_NE(noContext.callAccept(&no), 0);
    EXPECT_EQ(noContext.callPerPrimitive(&primitive, &extra), 0);
    sCollision::ScrCollisionInfoOriginal noAccept(&context, perPrimitive, nullptr, 5);
    EXPECT_NE(noAccept.callAccept(&no), 0);
    EXPECT_EQ(context.mSeen, 0);
}

TEST(ScrCollisionInfo, AreaPolygonsStopAtTheCapacityAndFacingTestSkips) {
    nCollisionQuery::AreaPolygon buffer[3];
    sCollision::ScrCollisionInfoGetAreaPoly info({0, 0, 0, 0}, {0, 0, 0, 0}, nullptr, nullptr, 2, 1,
                                                 {0.f, 1.f, 0.f, 5.f}, 0.5f);
    EXPECT_EQ(info.mpBuffer, nullptr);
    EXPECT_EQ(info.mCount, 0u);
    EXPECT_EQ(info.mBox.mType, u32(ZtGeometry::TYPE_OBB));
    EXPECT_FLOAT_EQ(info.mBox.getMargin(), 0.04f);
    const ZtVector4 v[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    sCollision::SbcInfo hit;
    hit.mFaceNo = 9;
    EXPECT_FALSE(info.addPolygon(1, v, hit)) << "no buffer yet";
    info.mpBuffer = buffer;
    buffer[2].mId = 77;
    EXPECT_TRUE(info.addPolygon(1, v, hit));
    EXPECT_TRUE(info.addPolygon(2, v, hit));
    EXPECT_FALSE(info.addPolygon(3, v, hit));
    EXPECT_EQ(info.mCount, 2u);
    EXPECT_EQ(buffer[1].mId, 2u);
    EXPECT_EQ(buffer[1].mHit.mFaceNo, 9u);
    expectVec(buffer[1].mVertex[1], 1.f, 0.f, 0.f);
    EXPECT_EQ(buffer[2].mId, 77u);

    EXPECT_TRUE(info.skipsNormal({0.f, 1.f, 0.f, 0.f}));
    EXPECT_TRUE(info.skipsNormal({0.f, 0.5f, 0.f, 0.f}));
    EXPECT_FALSE(info.skipsNormal({0.f, 0.49f, 0.f, 0.f}));
    info.mFacingTest = 0;
    EXPECT_FALSE(info.skipsNormal({0.f, 1.f, 0.f, 0.f}));
}

TEST(ScrCollisionInfo, QueryShapeComesFromTheParam) {
    sCollision::ScrCollisionInfoFind info;
    EXPECT_FALSE(info.isSphereQuery());
    sCollision::Param param;
    param.mRegionSphere = {1.f, 2.f, 3.f, 0.5f};
    param.mRegionOffset = {0.f, -4.f, 0.f, 0.f};
    info.mpParam = &param;
    param.mRegionKind = sCollision::Param::REGION_SEGMENT;
    EXPECT_FALSE(info.isSphereQuery());
    param.mRegionKind = sCollision::Param::REGION_SPHERE;
    EXPECT_TRUE(info.isSphereQuery());
    EXPECT_EQ(info.getQuerySphere().w, 0.5f);
    expectVec(info.getQuerySweep(), 0.f, -4.f, 0.f);
}

TEST(ScrCollisionInfo, MakeLineSegment) {
    ZtGeomLineSegment segment;
    segment.setMargin(1.f);
    nCollisionQuery::makeLineSegment(&segment, {1, 2, 3, 4}, {5, 6, 7, 8});
    EXPECT_EQ(segment.mType, u32(ZtGeometry::TYPE_LINESEGMENT));
    EXPECT_FLOAT_EQ(segment.getMargin(), 0.04f);
    EXPECT_EQ(segment.mLineSegment.p0.x, 1.f);
    EXPECT_EQ(segment.mLineSegment.p1.z, 7.f);
    EXPECT_EQ(segment.mLineSegment.p1.w, 0.f);
}

} // namespace
