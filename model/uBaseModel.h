#pragma once
// Drawable model unit: shows a model resource in the world with material
// slots, a 512-bit parts-on mask, world bounds derived from the model's
// bounds, level of detail, culling and a per-unit cache of recorded draws.
//
// Safe forms chosen here: a slot at or above the slot count is never indexed
// (replaceMaterial and getWritableMaterial do nothing and return null); a
// part id of 512 or more lies outside the parts-on mask and counts as
// switched on; a primitive whose material slot lies outside the slots draws
// with the default material (null).

#include "model/uCoord.h"

#include <atomic>

class rModel;
class cResource;
namespace nDraw {
class Material;
class CommandCache;
} // namespace nDraw

class uBaseModel : public uCoord {
    ZT_OBJECT(uBaseModel)

public:
    static constexpr u32 PARTS_BITS = 512;
    static constexpr u32 CACHE_ENTRY_NUM = 16;

    // Draw flags A bits.
    static constexpr u32 A_LIGHT_ATTR_MASK = 0xF;
    static constexpr u32 A_MULTI_SHADOW_RECEIVE = 1u << 4;
    static constexpr u32 A_MATERIAL_KIND1 = 1u << 9;
    static constexpr u32 A_MATERIAL_KIND2 = 1u << 10;
    static constexpr u32 A_LIGHTING_FAST = 1u << 24;
    static constexpr u32 A_INSTANCING = 1u << 25;
    static constexpr u32 A_MATERIALS_ANIMATED = 1u << 26;
    static constexpr u32 A_NO_JOINT_BLOCK = 1u << 27;
    static constexpr u32 A_MATERIALS_SHADOW = 1u << 28;
    static constexpr u32 A_SPECIAL_PASS = 1u << 29;
    static constexpr u32 A_LOW_CLASS = 1u << 30;
    static constexpr u32 A_MIXED = 1u << 31;
    // Draw flags B bits.
    static constexpr u32 B_ROTATED = 3u << 6;
    static constexpr u32 B_TRANSLATED = 1u << 8;
    static constexpr u32 B_DISSOLVE = 1u << 30;
    static constexpr u32 B_FIX_POSITION = 1u << 31;
    static constexpr u32 B_SHADER_ATTRIBUTES = 1u << 29;

    // One recorded-draw cache entry.
    struct CacheEntry {
        nDraw::CommandCache* mpBlock = nullptr; // recorded command block, one reference owned
        u32 mKey = 0;
        u32 mLevel = 0;               // bit 0 flag, bits 1-31 level bit
        std::atomic<u32> mStamp{0};   // frame stamp
    };
    // Technique of draws that never use the cache nor the shader features.
    static constexpr u32 TECHNIQUE_NO_FEATURES = 0x5BE60A4B;
    // Draw-option bits the drawing writes: bit 11 while a unit draws, bit 23
    // for units without light group, the shadow kind in bits 12-19 and its
    // non-zero flag in bit 20.
    static constexpr u32 OPTION_UNIT_DRAW = 1u << 11;
    static constexpr u32 OPTION_NO_LIGHT_GROUP = 1u << 23;
    static constexpr u32 OPTION_SHADOW_KIND_SHIFT = 12;
    static constexpr u32 OPTION_SHADOW_KIND = 0x1FFu << 12;

    uBaseModel();
    ~uBaseModel() override;

    void registerProperties(ZtPropertyList* list) override;
    void move() override;
    void moveAfter() override;
    void draw(cDraw* list) override;
    bool getBoundingSphere(ZtVector4* out) override;
    const char* getName() override;
    void updateWorldMatrix() override;

    virtual void setModel(rModel* model);
    virtual s32 getLODType() const;
    virtual void updateMaterial();
    virtual void drawModel(cDraw* list);
    // Draws the primitives that pass the filters; `extra` is unused here.
    virtual void drawPrimitive(cDraw* list, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                               s32 planeMask, u32 extra);
    // Visibility bits of the primitives into a bit array (one per drawn primitive).
    virtual void drawParts(cDraw* list, u32* bits, rModel* model, s32 planeMask, u32 levelBit);
    virtual ZtVector4& getRootCenter(ZtVector4& out);

    rModel* getModel() const { return mpModel; }
    void setMaterialData(cResource* data);
    cResource* getMaterialData() const { return mpMaterialData; }
    // Stores a material in a slot; null for a slot at or above the count.
    nDraw::Material* replaceMaterial(nDraw::Material* material, u32 slot);
    nDraw::Material* getWritableMaterial(u32 slot);
    // Stores a material in a slot: false when the slot already holds it (or
    // lies at or above the count). A null material leaves the slot empty,
    // which draws with the default material; a material that must be
    // private to the model is cloned (owned), any other is shared with an
    // added reference.
    bool setMaterial(u32 slot, nDraw::Material* material);
    // Releases every slot's material and frees the slot table.
    void releaseMaterials() { releaseSlots(); }
    // Pseudo-random value in [0, 1) that depends only on the position.
    static f32 positionHash(const f32* p);

    // Setters of the packed draw settings: each replaces only its own bits
    // of its word and returns the bits that changed.
    u32 setLightAttr(u32 v) { return replaceBits(mDrawFlagsA, 0xFu, v); }
    u32 setMaxNumGroup0MultiShadowReceive(u32 v) { return replaceBits(mDrawFlagsA, 0x3u << 5, v << 5); }
    u32 setMaxNumGroup1MultiShadowReceive(u32 v) { return replaceBits(mDrawFlagsA, 0x3u << 7, v << 7); }
    u32 setLightingFast(bool v) { return replaceBits(mDrawFlagsA, A_LIGHTING_FAST, v ? A_LIGHTING_FAST : 0); }
    u32 setInstancing(bool v) { return replaceBits(mDrawFlagsA, A_INSTANCING, v ? A_INSTANCING : 0); }
    u32 setDebugFlags(s32 v) { return replaceBits(mDrawFlagsB, 0xFFu << 13, u32(v) << 13); }
    u32 setShaderQuality(s32 v) { return replaceBits(mDrawFlagsB, 0xFu << 21, u32(v) << 21); }
    u32 setFixPosition(bool v) { return replaceBits(mDrawFlagsB, B_FIX_POSITION, v ? B_FIX_POSITION : 0); }
    u32 getLightAttr() const { return mDrawFlagsA & 0xF; }
    u32 getMaxNumGroup0MultiShadowReceive() const { return (mDrawFlagsA >> 5) & 3; }
    u32 getMaxNumGroup1MultiShadowReceive() const { return (mDrawFlagsA >> 7) & 3; }
    bool getLightingFast() const { return (mDrawFlagsA & A_LIGHTING_FAST) != 0; }
    bool getInstancing() const { return (mDrawFlagsA & A_INSTANCING) != 0; }
    s32 getDebugFlags() const { return s32(mDrawFlagsB << 11) >> 24; }
    s32 getShaderQuality() const { return s32(mDrawFlagsB << 7) >> 28; }
    bool getFixPosition() const { return (mDrawFlagsB & B_FIX_POSITION) != 0; }
    u32 setDrawPriority(u32 v) { return mDrawPriority = v; }
    s32 setZPrepassDist(s32 v) { return mZPrepassDist = v; }
    nDraw::Material* getSlotMaterial(u32 slot) const { return slot < mMaterialNum ? mpMaterials[slot] : nullptr; }
    u32 getMaterialNum() const { return mMaterialNum; }
    void clearMaterialCache();

    // Parts-on mask: ids of 512 or more count as switched on.
    bool isPartOn(u32 partId) const { return partId >= PARTS_BITS || (mPartsOn[partId >> 3] >> (partId & 7)) & 1; }
    void setPartOn(u32 partId, bool on);
    void setAllParts(bool on);

    // Whole-model culling: a 6-bit inside mask, 0x3F inside, -1 culled.
    s32 isVisible(cDraw* list);
    s32 cullPrimitive(cDraw* list, const void* primitive, s32 planeMask);

    // Passes that select lights (draw mask bits).
    static constexpr u32 LIGHT_PASSES = 0x813;
    u32 getMaxLightNum() const { return (mDrawFlagsB >> 25) & 0xF; }

    // Signed sub-fields of the flag words.
    s32 getVFCullLevel() const { return s32(mDrawFlagsB << 26) >> 26; }
    u32 setVFCullLevel(s32 v) { return replaceBits(mDrawFlagsB, 0x3Fu, u32(v)); }
    void setLODType(s32 v) { mDrawFlagsB = (mDrawFlagsB & ~(0xFu << 9)) | ((u32(v) & 0xF) << 9); }
    s32 getPriorityBias() const { return mPriorityBias; }
    void setPriorityBias(s32 v);
    u32 getComparedMaskSize() const { return mComparedMaskSize; }
    u32 getCacheLevel() const { return mCacheLevel; }
    void setCacheLevel(u32 v);
    s32 getFreeEntryCount() const { return mFreeEntry.load(); }
    CacheEntry* getCacheEntries() { return mCache; }
    // Takes a cache entry for `key` in frame `frame` (found, or a free one);
    // null when the unit must draw directly. *found tells which.
    CacheEntry* acquireCacheEntry(u32 key, u32 frame, bool* found);

    // Cache pass class of a draw mask (-1 none); *lit for the colour pass.
    s32 getCachePassClass(u32 drawMask, bool* lit) const;
    // Cache key of the unit for a pass class in the list's current view at
    // frame `frame`.
    u32 getCacheKey(cDraw* list, u32 passClass, u32 frame) const;
    // Level-of-detail bit (1, 2 or 4) of the unit seen from the list's
    // camera at `centre`.
    u32 getLevelBit(cDraw* list, const rModel* model, const ZtVector4& centre, bool byDepth = false) const;
    // The per-unit feature step of the shader inputs: -1, or the visibility
    // found for the receive pass.
    s32 setFeatureInputs(cDraw* list);
    // Per-primitive shader state: caster slot, vertex declaration, format
    // slot and skin slots (primitive: an rModel::Primitive).
    void setPrimitiveState(cDraw* list, const void* primitive);
    // Per-unit shader inputs: world matrix (or the fixed-position variant),
    // light environment, transparency and the material-kind parameters.
    void setUnitInputs(cDraw* list);
    // The material-kind inputs: time-stepped noise values into the
    // materials of kind 1, the model-space block of kind 2.
    void setMaterialKindInputs(cDraw* list);
    // The 16 noise values of a kind-1 material: `seeds` the first eight
    // floats of its seed parameter (null: zeros), `period` in frames,
    // `timer` the main system's frame timer.
    static void kindOneValues(const f32* seeds, f32 period, f64 timer, f32 out[16]);
    // The hash noise of the kind-1 values: -1..1, a fixed function of its
    // input.
    static f32 hashNoise(f32 x, f32 y, f32 z);
    static constexpr u32 MATERIAL_NOISE = 0x65BA7234;
    static constexpr u32 MATERIAL_NOISE_SEED = 0xCEB0F232;
    // Constant block of the kind-2 inputs.
    static constexpr u32 CONSTANT_MODEL_SPACE = 0x227;

    // Shader switches (object indices) the drawing selects; options are the
    // indices of the shader system's feature table.
    static constexpr u32 CONSTANT_WORLD = 0x151;
    static constexpr u32 SWITCH_SKIN = 0x4D7;      // options 0x4D8 (per unit), 0x4D9-0x4DE
    static constexpr u32 SWITCH_SKIN_SECOND = 0x4E0; // options 0x4E1-0x4E6
    static constexpr u32 SWITCH_CASTER = 0x54C;
    static constexpr u32 SWITCH_SHADOW_RECEIVE = 0x654;
    static constexpr u32 SWITCH_MULTI_SHADOW = 0x713; // four: 0x713-0x716
    static constexpr u32 SWITCH_FORMAT = 0x5DF;
    static constexpr u32 SWITCH_FEATURE = 0x58B; // put back after each unit
    // Vertex formats that take the second format option.
    static constexpr u32 FORMAT_PACKED = 0x2F55C03D;
    static constexpr u32 FORMAT_PACKED_SECOND = 0x4325A03E;
    // Draws through the command cache; false when the unit must be drawn
    // directly instead.
    bool drawCached(cDraw* list, const ZtVector4& centre, s32 planeMask, s32 feature, u32 passClass, bool lit);
    // What a subclass adds to the primitive loop: called for every
    // primitive first (select), asked whether the material must be set again
    // (changed), told after a material was set (bind) and right before the
    // draw is recorded (beforeDraw).
    struct PrimitiveHook {
        virtual ~PrimitiveHook() = default;
        virtual void select(u32 index) = 0;
        virtual bool changed() = 0;
        virtual void bind(cDraw* list) = 0;
        virtual void beforeDraw(cDraw* list, const void* primitive) = 0; // an rModel::Primitive
        // Level of detail from the view depth instead of the camera distance.
        bool mLevelByDepth = false;
        // Per-primitive light selection whatever the cache level.
        bool mLightIgnoresCache = false;
    };
    // The scene's shadow-caster switch: while on, units that cast through
    // their materials alone skip the caster passes, and colour passes store
    // the shadow kind of each primitive.
    static bool sShadowCaster;

    // ---- Members, in order ----
    bool mbFilpShadowCast = false;
    s32 mIgnoreFilpShadowPartNo = -1;
    bool mbShadowReceiveFaceAttnIncrease = false;
    rModel* mpModel = nullptr;
    u32 mMaterialNum = 0;
    cResource* mpMaterialData = nullptr;
    nDraw::Material** mpMaterials = nullptr;
    u8* mpMaterialOwned = nullptr;
    bool mbCacheDirty = false;
    u32 mLightGroup = 1;
    u32 mDrawFlagsA = (1u << 5) | (1u << 7);
    u32 mDrawFlagsB = 3u | (15u << 9) | (15u << 21) | (8u << 25);
    u32 mDrawPriority = 3;
    u8 mPartsOn[64];
    s32 mZPrepassDist = 2000;
    s32 mPriorityBias = 0;
    f32 mTransparency = 1.f;
    ZtVector4 mWorldSphere{0.f, 0.f, 0.f, 100.f};
    ZtMatrix mWorldObb = ZtMatrix::identity();
    ZtVector4 mWorldObbExtent{1.f, 1.f, 1.f, 0.f};
    ZtVector4 mLightReceiverSphere{0.f, 0.f, 0.f, 100.f};
    ZtVector4 mAmbientMask{1.f, 0.f, 0.f, 0.f};
    CacheEntry mCache[CACHE_ENTRY_NUM];
    std::atomic<s32> mFreeEntry{0};
    u32 mCacheLevel = 1;
    u8 mPartsSnapshot[64];
    u32 mComparedMaskSize = 0;

    // The scene's two cache switches (both on: caches are used), the unit
    // manager's cache-reset switch and per-frame recording budget.
    static bool isCacheEnabled();
    static bool isCacheReset();
    static bool takeRecordingBudget();

protected:
    // Replaces the bits of `mask` in `word` by those of `value`; returns the
    // bits that changed.
    static u32 replaceBits(u32& word, u32 mask, u32 value) {
        const u32 old = word;
        word = (word & ~mask) | (value & mask);
        return (old ^ word) & mask;
    }
    // Stores a material in a slot; true when the slot changed.
    bool storeMaterial(u32 slot, nDraw::Material* material);
    void rebindMaterials();
    void releaseSlots();
    void updateWorldBounds();
    // The primitive loop of drawPrimitive, without its pass test.
    void drawPrimitiveList(cDraw* list, rModel* model, nDraw::Material** slots, const ZtVector4* centre,
                           s32 planeMask, PrimitiveHook* hook = nullptr);
    // The list camera's view matrix (identity without one) and the view
    // depth of a point under it.
    static ZtMatrix getViewMatrixOf(cDraw* list);
    static f32 viewDepthOf(const ZtMatrix& view, const ZtVector4& point);
    // Records one indexed draw of a primitive into the list.
    void writeDraw(cDraw* list, const rModel* model, const void* primitive, u32 key);
};
