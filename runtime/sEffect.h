#pragma once
// The effect system.
//
// sEffect holds the settings that effect units, particle generators and
// screen filters share: the effect frame rate, level-of-detail distance
// bands, cull distances, lens-flare scales, kill-number bounds, the wind and
// force field, a random generator for effect events, per-thread scratch
// memory, the budget of adhesion (decal) effects and four groups of
// multi-pass screen filter units, one unit per view. The game derives its own
// effect system and overrides the placement queries and the unit factories.
//
// The classes it creates (effect units, filter units, the wind object) live
// in higher libraries: effect units are made by class name through the type
// records; the filter units and the wind object are reached through the links
// that their libraries fill at start-up. Until then no filter unit is made
// and the wind does not blow.

#include "framework/ZtRandom.h"
#include "framework/ZtVector.h"
#include "runtime/cSystem.h"

class cUnit;
class ZtPropertyList;

class sEffect : public cSystem {
    ZT_OBJECT(sEffect)

public:
    static constexpr u32 DEFAULT_SEED = 0x19700709;
    static constexpr u32 TEMP_SLICE_NUM = 16;
    static constexpr u32 DEFAULT_TEMP_BUFF_SIZE = 0x8000;
    static constexpr u32 VIEW_NUM = 8;
    static constexpr u32 FILTER_KIND_NUM = 4;
    static constexpr u32 LOD_BAND_NUM = 6;
    static constexpr u32 CULL_DIST_NUM = 8;
    static constexpr u32 LENS_FLARE_NUM = 8;
    static constexpr u32 ADHESION_LIMIT_TOP = 256;

    enum FilterKind : u32 {
        FILTER_BLUR = 0,
        FILTER_COLOR_CORRECT = 1,
        FILTER_GOD_RAYS = 2,
        FILTER_BLOOM = 3,
    };

    // The filter record of effect collision queries: the ten construction
    // arguments of the collision system's filter, attribute mask first.
    struct CollisionFilter {
        u32 mAttribute = 0x7FFFFFFF;
        u32 mCheck = 0x3FFFFFFF;
        u32 mArgs[8] = {0, 0, 10, 0, 1, 1, 0, 1};
    };

    // One group of multi-pass filter units: a unit per view.
    struct FilterGroup {
        cUnit* mpUnit[VIEW_NUM] = {};
        u8 mKind = 0;
        u8 mPass = 5;
        u8 mNum = 16;
        u8 mDrawMax = 1;
        u32 mPriority = 0;
    };

    struct LODBand {
        f32 mStart = 2000.f;
        f32 mEnd = 5000.f;
    };

    struct CullDist {
        f32 mDist = 0.f;
        f32 mDistSq = 0.f;
    };

    // Filled by the library of the filter units.
    struct FilterLink {
        // Classes of the four kinds (blur, colour correction, god rays,
        // bloom); a kind without a class gets no units.
        const ZtDTI* unitClass[FILTER_KIND_NUM] = {};
        // Sets the unit's slot count; returns the count it then holds (0
        // when it could not make them).
        u32 (*setDrawNum)(cUnit* unit, u32 num) = nullptr;
        void (*setDrawMax)(cUnit* unit, u32 num) = nullptr;
        void (*setPass)(cUnit* unit, u32 pass) = nullptr;
        void (*setPriority)(cUnit* unit, u32 priority) = nullptr;
        // Hands a request to the unit (`argument` only for the blur kind).
        void (*request)(cUnit* unit, u32 kind, const u32* request, u32 argument) = nullptr;
    };
    static FilterLink sFilterLink;

    // Filled by the library of the wind object.
    struct WindLink {
        // Class of the embedded wind object, made with the system.
        const ZtDTI* windClass = nullptr;
        // Advances the wind by `dt` and writes the resulting force (w 0).
        void (*update)(ZtObject* wind, ZtVector4* out, f32 dt) = nullptr;
    };
    static WindLink sWindLink;

    sEffect();
    ~sEffect() override;

    static sEffect* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;
    void registerToolProperties(ZtPropertyList* list) override;

    // Clears every filter-group pointer whose unit is no longer alive.
    virtual void pruneFilterUnits();

    // Placement queries (constants the game's effect system overrides).
    virtual u32 getPlacement0() { return 8; }
    virtual u32 getPlacement1() { return 16; }
    virtual u32 getPlacement2() { return 7; }
    virtual u32 getPlacement3() { return 15; }
    virtual u32 getPlacement4() { return 30; }
    virtual u32 getPlacement5() { return 31; }
    // Move line of the filter units.
    virtual u32 getFilterUnitLine() { return 29; }
    virtual u32 getPlacement7() { return 30; }
    virtual u32 getPlacement8() { return 31; }
    // Unit-group mask of the filter units (group 4, "SystemEffect").
    virtual u64 getFilterUnitGroup() { return 0x10; }
    virtual u32 getPlacement10() { return 30; }
    virtual u32 getPlacement11() { return 31; }
    virtual u32 getPlacement12() { return 30; }
    virtual u32 getPlacement13() { return 31; }
    virtual u32 getPlacement14() { return 30; }
    virtual u32 getPlacement15() { return 31; }

    // True when the object's class is the standard material class or derives
    // from it.
    virtual bool isStandardMaterial(const ZtObject* object);
    virtual u32 getCollisionAttribute() { return mCollisionFilter.mAttribute; }
    virtual u32 getCollisionCheck() { return mCollisionFilter.mCheck; }
    // A new 3D / 2D effect unit (through the class records "uEffect" and
    // "uEffect2D"), or null.
    virtual cUnit* createEffect();
    virtual cUnit* createEffect2D();

    // ---- Queries ----

    // The next number of the effect generator (under the lock) when `own`,
    // else of the program-wide generator.
    u32 getRandom(bool own);
    f32 getEffectFps() const;
    // Level of band `band` (0-5) at `distance`; 0 for a band out of range.
    u32 getLODLevel(u32 band, f32 distance) const;
    // Returns the serial counter and advances it.
    u32 takeSerialNo();
    u32 getSerialNo() const { return mSerialNo; }
    u32 getFrameCount() const { return mFrameCount; }

    // Scratch slice `slice` (0-15); null for -1, another index out of range
    // or when there is no block.
    void* getTempBuffer(s32 slice) const;
    // The same, also null when `needed` is 0 or above the slice size.
    void* getTempBuffer(s32 slice, u32 needed) const;
    void setTempBuffSize(s32 size);
    u32 getTempBuffSize() const { return mTempBuffSize; }

    void setKillNoMin(s32 value);
    void setKillNoMax(s32 value);
    u16 getKillNoMin() const { return mKillNoMin; }
    u16 getKillNoMax() const { return mKillNoMax; }

    void setForceVec(const ZtVector4& v);
    void setForceDir(const ZtVector4& d);
    void setForcePower(f32 p);

    // ---- Adhesion budget ----
    u32 getAdhesionLimitMax();
    void setAdhesionLimitMax(u32 value);
    void addAdhesion();
    void removeAdhesion();
    bool canAddAdhesion();
    u32 getAdhesionLimitCount() const { return mAdhesionLimitCount; }
    void setAdhesionDivideMax(u32 value);

    // ---- Filters ----

    // Hands a request (first word: view mask) to the filter units of `kind`
    // for every view in the mask, making the units that are missing.
    void requestFilter(u32 kind, const u32* request, u32 argument);
    void requestBlurFilter(const u32* request, u32 argument);
    void requestColorCorrectFilter(const u32* request);
    void requestGodRaysFilter(const u32* request);
    void requestBloomFilter(const u32* request);
    const FilterGroup& getFilterGroup(u32 kind) const { return mFilterGroup[kind < FILTER_KIND_NUM ? kind : 0]; }
    FilterGroup& filterGroup(u32 kind) { return mFilterGroup[kind < FILTER_KIND_NUM ? kind : 0]; }

    // ---- Reflected accessors ----
    void setEventRandomSeed(u32 seed);
    u32 getEventRandomSeed() const { return mEventRandomSeed; }
    const f32* getLODBand(u32 band, f32* out) const;
    void setLODBand(u32 band, const f32* value);
    f32 getCullDist(u32 index) const;
    void setCullDist(f32 value, u32 index);
    const CullDist& getCullDistEntry(u32 index) const { return mCullDist[index < CULL_DIST_NUM ? index : 0]; }
    const LODBand& getLODBandEntry(u32 band) const { return mLODBand[band < LOD_BAND_NUM ? band : 0]; }
    ZtObject* getWind() const { return mpWind; }

    // ---- Reflected state ----
    u32 mEventRandomSeed = DEFAULT_SEED;
    ZtRandom mRandom{DEFAULT_SEED};
    f32 mEffectFps = 60.f;
    bool mEffectFpsEnable = false;
    u32 mDefaultScreenSize[2] = {1280, 720};
    u32 mDefaultSizeAdjustType = 3;
    ZtVector4 mForceVec;
    ZtVector4 mForceDir{0.f, 0.f, 1.f, 0.f};
    f32 mForcePower = 0.f;
    CollisionFilter mCollisionFilter;
    bool mOcclusionParticleDraw = true;
    bool mWindMove = false;
    bool mWindDeltaTimeActive = false;
    f32 mWindDeltaTime = 1.f;
    u32 mDefaultLODType = 6;
    u32 mExclusionTrait = 0;
    bool mLifeRateCurveFlag = false;
    u32 mChildUnitLevel = 2;
    f32 mLensFlareScale[LENS_FLARE_NUM];
    u8 mAdhesionDivideMax = 16;
    bool mbDrawEffect = true;

    // The framework's default force vector, copied into mForceVec by reset.
    static const ZtVector4 DEFAULT_FORCE_VEC;

private:
    void initFilterGroups();
    void requestFilterLocked(u32 kind, const u32* request, u32 argument);

    u32 mFrameCount = 0;
    u8* mpTempBuff = nullptr;
    u32 mTempBuffSize = DEFAULT_TEMP_BUFF_SIZE;
    // Slice size of the block actually held (0 without a block); the
    // reflected size may be written without reallocating.
    u32 mTempSliceSize = 0;
    ZtObject* mpWind = nullptr;
    u16 mKillNoMin = 1;
    u16 mKillNoMax = 1;
    LODBand mLODBand[LOD_BAND_NUM];
    u32 mSerialNo = 0;
    CullDist mCullDist[CULL_DIST_NUM];
    FilterGroup mFilterGroup[FILTER_KIND_NUM];
    u32 mAdhesionLimitMax = 32;
    u32 mAdhesionLimitCount = 0;

    static sEffect* sInstance;
};
