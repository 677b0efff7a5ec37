#pragma once
// The filter and option record of every collision query.
//
// It lives below the collision system because the model layer fills it too
// (the joint post-process casts its ground line through the query object
// that the collision system registers); sCollision names it Param.
//
// Callers build one on the stack, narrow it with setFilter, optionally name a
// unit and a collider to skip and callbacks, and hand its address to the
// query. Queries never change the caller's record; those that need other
// options copy it first.

#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

class cUnit;

namespace nCollisionRecord {

class SbcInfo;

// A collision query's filter and options.
class Param : public ZtObject {
    ZT_OBJECT(Param)

public:
    // The hit callback forms: (hit, user data) and (query record, hit, user data).
    using HitMethod2 = u32 (*)(ZtObject* object, SbcInfo* hit, void* user);
    using HitMethod3 = u32 (*)(ZtObject* object, void* query, SbcInfo* hit, void* user);
    // Face filter: false rejects the face.
    using FaceMethod = bool (*)(ZtObject* object, const SbcInfo* hit, void* user);

    struct HitCallback {
        ZtObject* mpObject = nullptr;
        HitMethod2 mMethod = nullptr;
        HitMethod3 mMethod3 = nullptr;
        void* mpUser = nullptr;
    };
    struct FaceFilter {
        ZtObject* mpObject = nullptr;
        FaceMethod mMethod = nullptr;
        void* mpUser = nullptr;
    };

    enum IgnoreKind : u32 { IGNORE_NONE = 0, IGNORE_SBC = 1, IGNORE_SCR = 2, IGNORE_SKIN = 3 };
    enum RegionKind : u32 { REGION_NONE = 0, REGION_SEGMENT = 1, REGION_SPHERE = 2 };

    // Attribute mask, check mask, two unused words, hit limit, two unused
    // words, group mask, classification word, sweep flag. Every caller passes
    // the defaults; the two-mask form is the same as setFilter(attr, check,
    // 1, 1) on a default record.
    Param(u32 attrMask = 0x7FFFFFFF, u32 checkMask = 0x3FFFFFFF, u32 unused0 = 0, u32 unused1 = 0,
          u32 hitLimit = 10, u32 unused2 = 0, u32 unused3 = 1, u32 groupMask = 1, u32 classifyMode = 0,
          u8 sweepFlag = 1);
    ~Param() override = default;
    Param(const Param&) = default;
    // Copies everything except the ignored unit, the three-argument hit
    // method and step flag 2, which keep this record's values; the fourth
    // components of the region segment and offset are written as 0.
    Param& operator=(const Param& other);

    void setFilter(u32 attrMask, u32 checkMask, u32 groupMask, u32 unused);
    void setIgnoreUnit(cUnit* unit) { mpIgnoreUnit = unit; }
    void setHitCallback(ZtObject* object, HitMethod2 method, void* user);
    // Replaces the classification word; with keep, a set bit 31 survives.
    void setClassifyMode(u32 mode, bool keep);
    // Step mode of the movement query (applied to its own copy).
    void setStepMode(bool lowOnly, f32 value);
    // Tells the caller's callback about the final hit; nonzero when nothing
    // is installed.
    u32 notifyHit(void* query, SbcInfo* hit) const;

    ZtVector4* getSegment() { return mRegionSegment; }
    bool isSegmentRegion() const { return mRegionKind == REGION_SEGMENT; }
    ZtVector4* getSphere() { return &mRegionSphere; }
    bool isSphereRegion() const { return mRegionKind == REGION_SPHERE; }

    u32 mAttrMask;
    u32 mGroupMask;
    u32 mCheckMask;
    cUnit* mpIgnoreUnit = nullptr;
    u32 mTargetMask = 15;
    HitCallback mHitCallback;
    FaceFilter mFaceFilter;
    u32 mIgnoreKind = IGNORE_NONE;
    void* mpIgnoreObject = nullptr;
    void* mpIgnorePart = nullptr;
    u8 mbLineEdge = 0;
    // Facing test of the area queries that honour it: a triangle whose world
    // normal has a dot product of at least mFacingLimit with the direction
    // is left out.
    u8 mbFacingTest = 0;
    f32 mFacingDirection[3] = {0.f, 0.f, 0.f};
    f32 mFacingLimit = 0.f;
    u32 mClassifyMode;
    u32 mHitLimit;
    u32 mRetryNum = 3;
    f32 mMargin = 0.1f;
    f32 mTolerance[6] = {0.f, 0.f, 0.001f, 5.f, 0.1f, 0.25f};
    f32 mStepValue = 0.f;
    u32 mRegionKind = REGION_NONE;
    ZtVector4 mRegionSegment[2];
    ZtVector4 mRegionSphere;
    ZtVector4 mRegionOffset;
    u8 mOption[3] = {0, 0, 0};
    u8 mSweepFlag;
    u8 mStepFlag[3] = {0, 0, 0};
    u8 mbCullBackFace = 1;
    u8 mbSearchScr = 1;
    u8 mbSearchSkin = 1;
    u8 mOption3 = 0;
    u8 mOption4 = 1;
};

} // namespace nCollisionRecord
