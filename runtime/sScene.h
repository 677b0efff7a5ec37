#pragma once
// The scene system.
//
// sScene owns the frame's scene-wide rendering state: the list of scene
// units (fog, tone-map, shadow, shadow-region, light and wind units that
// announce themselves from their constructors), the per-kind ordering of
// that list, the scene-wide switches the renderer and the model draw
// consult, the system textures and primitive meshes, the joint-matrix
// textures that skinned models write their palettes into, and the per-draw
// lighting, fog, shadow and wind selection.
//
// The scene lives below the render layer. Everything that touches the
// device or the draw list goes through the links below, which the render
// layer fills when it starts (render/scene): device textures and meshes
// (DeviceLink), the scene units' fields the sort key reads (UnitLink) and
// the draw-time queries (QueryLink). An empty link does nothing: no device
// texture is made, every query finds nothing.
//
// Joint-matrix textures: three 1,024 x 64 textures of four float channels
// in the roles current, previous and spare. A palette is a run of 576-byte
// blocks (12 joint matrices of 4 x 3 floats) inside one texel row; a row
// holds 28 blocks. A palette handle packs row (bits 0-11), first block
// (12-23) and block count (24-31); JOINT_NONE means no palette. Handles whose
// row or block range lies outside the texture are ignored everywhere.
//
// Threads: registerUnit / unregisterUnit and the joint-block allocator take
// the system lock (models and units are made and drawn on job threads);
// move, draw and the queries run on the game thread.

#include "framework/ZtVector.h"
#include "runtime/cSystem.h"

class cDraw;
class cResource;
class cUnit;
class ZtDTI;

class sScene : public cSystem {
    ZT_OBJECT(sScene)

public:
    // ---- Unit kinds (top four bits of a sort key) ----
    enum Kind : u32 {
        KIND_LOCAL_LIGHT = 0,
        KIND_GLOBAL_LIGHT = 1,
        KIND_SHADOW_REGION = 2,
        KIND_AMBIENT_LIGHT = 3,
        KIND_SHADOW = 4,
        KIND_FOG = 5,
        KIND_TONE_MAP = 6,
        KIND_WIND = 7,
        KIND_WIND_DIRECTION = 8,
        KIND_NONE = 9,
        KIND_AMBIENT_LIGHT_OFF = 10,
        KIND_LOCAL_LIGHT_OFF = 11,
        KIND_GLOBAL_LIGHT_OFF = 12,
        KIND_NEW = 13,
    };
    static constexpr u32 KIND_NUM = 14;
    static constexpr u32 DEFAULT_CAPACITY = 1024;
    static constexpr u32 TEXTURE_INFO_MAX = 128;

    // ---- Joint-matrix textures ----
    static constexpr u32 JOINT_NONE = 0xFFFFFFFFu;
    static constexpr u32 JOINT_TEXTURE_WIDTH = 1024;
    static constexpr u32 JOINT_TEXTURE_HEIGHT = 64;
    static constexpr u32 JOINT_ROW_BYTES = JOINT_TEXTURE_WIDTH * 16;
    static constexpr u32 JOINT_BLOCK_BYTES = 576;
    static constexpr u32 JOINTS_PER_BLOCK = 12;
    static constexpr u32 JOINT_BLOCKS_PER_ROW = 28;
    static constexpr u32 JOINT_ROW_FULL = (1u << JOINT_BLOCKS_PER_ROW) - 1;
    // Device texture format of the joint textures: four 32-bit float channels.
    static constexpr u32 JOINT_TEXTURE_FORMAT = 1;
    // Global constant block of the palette position.
    static constexpr u32 JOINT_BLOCK_OBJECT = 497;

    static constexpr u32 jointHandleRow(u32 handle) { return handle & 0xFFF; }
    static constexpr u32 jointHandleFirst(u32 handle) { return (handle >> 12) & 0xFFF; }
    static constexpr u32 jointHandleCount(u32 handle) { return handle >> 24; }
    // A handle names a block range inside the texture.
    static constexpr bool isJointHandleValid(u32 handle) {
        return handle != JOINT_NONE && jointHandleRow(handle) < JOINT_TEXTURE_HEIGHT && jointHandleCount(handle) != 0 &&
               jointHandleFirst(handle) + jointHandleCount(handle) <= JOINT_BLOCKS_PER_ROW;
    }

    // ---- Records ----
    struct UnitEntry {
        u32 mKey;
        cUnit* mpUnit;
    };
    struct KindRange {
        u32 mFirst;
        u32 mCount;
    };
    struct GroupName {
        const char* mpName;
        u32 mValue;
    };

    // One named texture parameter of the shader system.
    class TextureInfo : public ZtObject {
        ZT_OBJECT(TextureInfo)

    public:
        TextureInfo() = default;
        ~TextureInfo() override = default;
        void registerProperties(ZtPropertyList* list) override;

        bool mEnable = true;
        // Owned by the shader system.
        const char* mName = nullptr;
        u32 mParameter = 0;
    };

    // What the joint-texture binding of one draw needs (see bindJointTexture).
    struct JointBinding {
        void* mpCurrent;
        void* mpPrevious;
        // Width of a matrix, u of the palette start, v of the row.
        f32 mPosition[3];
        // Palette addresses with the size in 16-texel units in the low four
        // bits; 0 for an entry that stays as it is. [0] and [1] point into
        // the current mapping, [2] into the previous one.
        uintptr_t mPalette[3];
    };

    // ---- Links (filled by the render layer) ----

    // Device objects. Textures are opaque device textures.
    struct DeviceLink {
        // A 2D (or cube, with `cube`) texture of one level; null on failure.
        void* (*createTexture)(u32 width, u32 height, u32 format, u32 usage, bool cube) = nullptr;
        // Locks rows [0, rows) of a level (a cube's `face`), for writing or
        // reading; null on failure. *pitch takes the row pitch in bytes.
        void* (*lockTexture)(void* texture, u32 face, u32 rows, bool write, u32* pitch) = nullptr;
        void (*unlockTexture)(void* texture, u32 face) = nullptr;
        void (*releaseTexture)(void* texture) = nullptr;
        // A texture file resource loaded at once ("system\texture\..."),
        // with one reference; null when missing. Its device texture.
        cResource* (*loadTexture)(const char* path) = nullptr;
        void* (*getResourceTexture)(cResource* texture) = nullptr;
        void (*addTextureRef)(void* texture) = nullptr;
        // The two primitive meshes for the shader system's primitive shader
        // from 24 positions (already of unit length where not degenerate);
        // null on failure.
        void* (*createPrimitive)(u32 mode, const ZtVector3* positions, u32 count, bool lit) = nullptr;
        void (*releasePrimitive)(void* mesh) = nullptr;
        // Fills `infos` with the shader system's named texture parameters
        // (kind 1), at most `capacity`; returns the count.
        u32 (*collectTextureParameters)(TextureInfo* infos, u32 capacity) = nullptr;
        // Joint texture binding of one draw.
        void (*bindJointTexture)(cDraw* list, const JointBinding& binding) = nullptr;
        // The frame's scene-wide constants and textures.
        void (*draw)(sScene* scene, cDraw* list) = nullptr;
    };
    static DeviceLink sDeviceLink;

    // Fields of the scene units the sort key reads.
    struct UnitLink {
        // A light's flag word: bit 14 local, high 16 bits priority.
        u32 (*getLightFlags)(cUnit* light) = nullptr;
        // A light's secondary order value.
        u32 (*getLightOrder)(cUnit* light) = nullptr;
        // A wind's priority.
        u32 (*getWindPriority)(cUnit* wind) = nullptr;
    };
    static UnitLink sUnitLink;

    // The draw-time selection of lights, ambient, fog, tone map, shadows
    // and winds. The scene's virtual operations forward to it.
    struct QueryLink {
        void (*setupLights)(sScene* scene, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u8 param) = nullptr;
        u32 (*collectLights)(sScene* scene, cUnit** out, cDraw* list, u32 mask, u32 max,
                             const ZtVector4& sphere) = nullptr;
        void (*setupAmbient)(sScene* scene, cDraw* list, u32 mask, u32 flags, const ZtVector4& sphere) = nullptr;
        void (*selectSceneUnit)(sScene* scene, cDraw* list, u32 mask) = nullptr;
        void (*setByteParam)(cDraw* list, u8 value) = nullptr;
    };
    static QueryLink sQueryLink;

    // ---- Construction ----

    explicit sScene(u32 capacity = DEFAULT_CAPACITY);
    ~sScene() override;

    static sScene* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;

    // ---- Frame hooks and queries ----

    virtual void clearJointWriteMarks();
    virtual void mapJointTexture();
    virtual void unmapJointTexture();
    virtual void draw(cDraw* list);
    virtual void setupLights(cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u8 param);
    virtual u32 collectLights(cUnit** out, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u32 unused);
    virtual void setupAmbient(cDraw* list, u32 mask, u32 flags, const ZtVector4& sphere);
    virtual const GroupName* getGroupNames32();
    virtual const GroupName* getNoGroupNames32() { return nullptr; }
    virtual const GroupName* getGroupNames8();
    virtual const GroupName* getNoGroupNames8() { return nullptr; }
    virtual u32 getTextureDetail() { return mTextureDetail; }
    virtual u32 getTextureMipLimit() { return mTextureMipLimit; }

    // The texture loader's hooks: the level bias and the small-level drop of
    // a texture file. The base scene answers its two option values for any
    // path; the game's scene may look at the path.
    virtual s32 getTextureLevelBias(const char* path);
    virtual s32 getTextureSmallLevelDrop(const char* path);

    // Binds the scene's fog (or none) for the draw.
    void selectSceneUnit(cDraw* list, u32 mask);
    // The draw's light group (a light's "mGroup" byte) as group / 255 in
    // its one-float constant block, made anew only when it changes.
    void setLightGroup(cDraw* list, u8 group);

    // ---- Units ----

    void registerUnit(cUnit* unit);
    void unregisterUnit(cUnit* unit);
    // Kinds 0-9 of a unit from its class and state.
    static u32 getUnitKind(cUnit* unit);
    // The sort key of a unit of `kind`.
    static u32 makeSortKey(u32 kind, cUnit* unit);

    u32 getUnitNum() const { return mUnitNum; }
    u32 getUnitCapacity() const { return mUnitCapacity; }
    const UnitEntry* getUnits() const { return mpUnit; }
    const KindRange& getKindRange(u32 kind) const { return mKindRange[kind < KIND_NUM ? kind : KIND_NONE]; }
    // Unit `index` of a kind's range (no check).
    cUnit* getKindUnit(u32 kind, u32 index) const { return mpUnit[mKindRange[kind].mFirst + index].mpUnit; }

    // ---- Joint-matrix textures ----

    u32 allocJointBlock(u32 joints);
    void freeJointBlock(u32 handle);
    void* getJointWritePointer(u32 handle);
    void bindJointTexture(cDraw* list, u32 handle);
    // True when the palette was written into the mapped store this frame
    // (its rows lie in the mapping and its write mark is set).
    bool isJointWritten(u32 handle);
    // Fills `out` for a draw of a palette; false for an unusable handle.
    bool makeJointBinding(u32 handle, JointBinding* out) const;

    u32 getJointRowMask(u32 row) const { return row < JOINT_TEXTURE_HEIGHT ? mJointRowMask[row] : 0; }
    u32 getJointWriteMark(u32 row) const { return row < JOINT_TEXTURE_HEIGHT ? mJointWriteMark[row] : 0; }
    // 0 current, 1 previous, 2 spare.
    void* getJointTexture(u32 role) const { return role < 3 ? mpJointTexture[role] : nullptr; }
    u8* getJointMapping() const { return mpJointMapped; }
    u8* getPrevJointMapping() const { return mpPrevJointMapped; }
    u32 getJointPitch() const { return mJointPitch; }

    // ---- System textures and primitive meshes ----

    enum SystemTexture : u32 {
        TEXTURE_NORMAL_DECODE = 0,
        TEXTURE_FACE_COLOR_CUBE,
        TEXTURE_FACE_INDEX_CUBE,
        TEXTURE_FACE_COORD_CUBE,
        TEXTURE_WHITE,
        TEXTURE_GREY,
        TEXTURE_BLACK,
        TEXTURE_NOISE,
        TEXTURE_DITHER,
        // The device textures of the three files, one extra reference each.
        TEXTURE_SYSTEM_FONT,
        TEXTURE_DEFAULT_CUBE,
        TEXTURE_COMPARE,
        SYSTEM_TEXTURE_NUM
    };
    static constexpr u32 SYSTEM_FILE_NUM = 3;
    static const char* const SYSTEM_TEXTURE_FILES[SYSTEM_FILE_NUM];

    void createSystemTextures();
    void* createLitPrimitive(u32 mode);
    void* createPlainPrimitive(u32 mode);
    void* getSystemTexture(u32 which) const { return which < SYSTEM_TEXTURE_NUM ? mpSystemTexture[which] : nullptr; }
    cResource* getSystemTextureFile(u32 which) const { return which < SYSTEM_FILE_NUM ? mpSystemFile[which] : nullptr; }
    void* getPrimitive(u32 which) const { return which < 2 ? mpPrimitive[which] : nullptr; }

    // Texel content of the generated textures (rows one after the other,
    // 32-bit texels 0xAARRGGBB, or two u16 channels for the face cubes).
    static void fillNormalDecode(u32* texels);   // 256 x 256
    static void fillNoise(u32* texels);          // 32 x 32
    static void fillDither(u32* texels);         // 4 x 4
    static void fillFaceCoord(u32* texels);      // 64 x 64, first channel low
    static u32 faceColor(u32 face);
    static u32 faceIndex(u32 face);
    // The 24 corner positions of the two primitive meshes, normalised.
    static void makePrimitivePositions(bool lit, ZtVector3 out[24]);

    // ---- Texture parameters ----

    u32 getTextureInfoNum() const { return mTextureInfoNum; }
    TextureInfo* getTextureInfo(u32 index) { return index < mTextureInfoNum ? &mTextureInfos[index] : nullptr; }

    // ---- Fields ----

    bool mUberFog = true;
    bool mShowLightTree = false;
    bool mShowWindTree = false;
    s32 mDebugView = -1;
    bool mWireFrame = false;
    s32 mUberWindThreshold = 8;
    u32 mMotionBlurMaxWeight = 8;
    bool mForceMaterialEstimate = false;
    ZtVector4 mTestParam = {0.f, 0.f, 0.f, 0.f};
    ZtVector3 mTestPosition = {0.f, 0.f, 0.f};
    ZtVector3 mTestDirection = {0.f, 1.f, 0.f};
    ZtVector4 mTestColor = {1.f, 1.f, 1.f, 1.f};
    f32 mTestType = 0.f;
    cResource* mpTestTexture = nullptr;
    bool mAttIncSceneReceiveDeferredShadow = false;
    bool mEarlyStencilSceneReceiveDeferredShadow = false;
    bool mCommandCache = false;
    bool mCommandCachePassFilter = true;
    bool mBestSpeed = false;
    bool mZprepassDisable = false;
    bool mFastMode = false;
    bool mHairZPrepassDisable = false;
    f32 mFadeStart[2] = {0.f, 0.f};
    f32 mFadeEnd[2] = {10000.f, 10000.f};
    f32 mFadeMask = 1.f;
    ZtVector4 mFadeColor = {1.f, 1.f, 1.f, 1.f};
    f32 mFadePow = 0.f;
    f32 mFadeFrame = 6.f;
    bool mbScan[2] = {false, false};
    bool mbLightCulling = false;
    u32 mLightCullingNum = 0;
    u32 mLightCullingTotalNum = 0;
    // The scene's pass-3 float (fourth of its four-float set), copied into
    // scene pass 3 by the shader system.
    f32 mPass3Param[4] = {0.f, 0.f, 0.f, 0.f};

    u32 mTextureDetail = 0;
    u32 mTextureMipLimit = 1;

private:
    cResource* getTestTexture() const { return mpTestTexture; }
    void setTestTexture(cResource* texture);
    u32 getTextureInfoCount() const { return mTextureInfoNum; }
    ZtObject* getTextureInfoObject(u32 index);
    void createJointTextures();
    void registerOptions();

    static sScene* sInstance;

    UnitEntry* mpUnit = nullptr;
    u32 mUnitNum = 0;
    u32 mUnitCapacity = 0;
    KindRange mKindRange[KIND_NUM] = {};

    void* mpJointTexture[3] = {};
    u32 mJointWriteMark[JOINT_TEXTURE_HEIGHT] = {};
    u32 mJointRowMask[JOINT_TEXTURE_HEIGHT] = {};
    u8* mpJointMapped = nullptr;
    u8* mpPrevJointMapped = nullptr;
    u32 mJointPitch = 0;
    // Rows the current mapping covers.
    u32 mJointMappedRows = 0;
    u32 mPrevJointMappedRows = 0;

    void* mpSystemTexture[SYSTEM_TEXTURE_NUM] = {};
    cResource* mpSystemFile[SYSTEM_FILE_NUM] = {};
    void* mpPrimitive[2] = {};

    TextureInfo mTextureInfos[TEXTURE_INFO_MAX];
    u32 mTextureInfoNum = 0;
};
