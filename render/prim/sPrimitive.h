#pragma once
// The immediate-primitive system.
//
// Units, effects and interface elements draw loose quads, strips and lines
// through it without a model: during the draw pass a producer takes the
// batch of its draw list (getPrim), reserves vertex memory, writes vertices
// and adds a primitive record with a sort key. Nothing reaches the draw list
// then. When the bracket around the pass closes (endTag) the records are
// sorted, neighbours that can share a draw are joined, and each group gets
// its shader, states and one indexed strip draw.

#include "render/prim/cPrim.h"
#include "runtime/cSystem.h"

class cDraw;

namespace nDraw {
class Texture;
}

class sPrimitive : public cSystem {
    ZT_OBJECT(sPrimitive)

public:
    static constexpr u32 PRIM_NUM = 16;
    static constexpr u32 TEXTURE_ENTRIES = 1025;
    static constexpr u32 VERTEX_MEMORY = 0x600000;
    static constexpr u32 RECORD_MEMORY = 0x400000;
    // Producers reserve vertex memory in blocks of this size.
    static constexpr u32 VERTEX_BLOCK = 0x20000;
    // Vertices and indices of one group (16-bit indices).
    static constexpr u32 GROUP_LIMIT = 65534;

    // Group state handed to the shader and state selection.
    struct Group {
        u32 mHeader;
        u32 mFlags;
    };
    // A run of sorted entries drawn by one drawList call.
    struct Part {
        u32 mNo;
        nPrim::Entry* mpEntry;
        u32 mCount;
        u8 mTagKind;
    };

    // Builds the base system and the blend table only (class record).
    sPrimitive();
    sPrimitive(u32 vertexBytes, u32 recordBytes);
    ~sPrimitive() override;

    static sPrimitive* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;

    void create(u32 vertexBytes, u32 recordBytes);
    void destroy();
    void resetBatches();
    // Start of frame: shares record memory among the `contexts` batches in
    // use and rewinds every pool.
    void beginFrame(u32 contexts);

    cPrim* getPrim(cDraw* list, u32 pass, const void* owner);
    cPrim* getScreenPrim(cDraw* list, u32 mode, const void* owner);
    cPrim* getBatch(u32 index) const { return index < PRIM_NUM ? mpPrim[index] : nullptr; }

    u32 beginTag(cDraw* list, cDraw* const* lists, u32 all, u8 tag);
    u32 endTag(cDraw* list, cDraw* const* lists, u32 parts);

    u32 allocVertexMemory(u32 bytes, u8** block);
    u32 allocTexHandles(u32 count, nPrim::TexEntry** first, u32* firstHandle);
    const nPrim::TexEntry* getTexEntry(u32 handle) const;

    static s32 calcDepthKey(const f32 position[3], const f32 plane[4], f32 scale);

    // Sorting, joining and geometry.
    void drawList(cDraw* list, const Part& part);
    void drawBatch(cDraw* list, u32 pass, const Group& group, const nPrim::Entry* first, u32 recordNum,
                   u32 vertexNum, u32 indexNum, u32 partNo, const void** cache, const void* const* constants,
                   bool reduction, u32 threshold);
    u32 drawGeometry(cDraw* list, const nPrim::Entry* first, u32 recordNum, u32 vertexNum, u32 indexNum);

    // Shader and state selection.
    cDraw* setupShader(cDraw* list, const Group& group, const void** cache, const void* const* constants);
    void setupConstants(cDraw* list, const Group& group, const void** cache, const void* const* constants);
    void setupBlendState(cDraw* list, const Group& group);
    void setBlendState(cDraw* list, const Group& group);
    void setupDepthState(cDraw* list, const Group& group);
    // Switch `sw` (an object index) takes the option of `optionKey` (a
    // handle; the switch's own index selects its default). Written only when
    // the value changes.
    static void setOption(cDraw* list, u32 sw, u32 optionKey);
    static u32 depthKeyOf(u32 key) { return (key >> 12) & 0x7FFF; }
    // Lighting mode of a blend mode (modes of 34 and more count as 1).
    static u32 lightingModeOf(u32 blendMode);

    static constexpr u32 MODE_TABLE = 34;

    // Links the unit manager's draw-pass brackets to this system.
    static void installLinks();
    static void removeLinks();

    // ---- Fields ----
    u32 mState = 0;
    u32 mScreenLayout = 0;
    u32 mVirtualScrW = 1280;
    u32 mVirtualScrH = 720;
    cPrim* mpPrim[PRIM_NUM] = {};
    u32 mPrimNum = PRIM_NUM;
    cPrimTexHandleManager* mpTexHandleManager = nullptr;
    cPrimBufferManager* mpBufferManager = nullptr;
    cPrimTagManager* mpTagManager = nullptr;
    nDraw::Texture* mpScreenTexture = nullptr;
    cBlendState mBlendState;

    u32 mReductionDist = 100;
    f32 mNearStart = 256.f;
    f32 mNearEnd = 512.f;
    f32 mFarStart = 1024.f;
    f32 mFarEnd = 2048.f;
    f32 mVolumeScale = 10.f;
    f32 mIntensityScale = 1.f;
    f32 mParallaxScale = 1.f;
    f32 mParallaxFadeStart = 800.f;
    f32 mParallaxFadeEnd = 1000.f;
    u32 mParallaxMinLoop = 4;
    u32 mParallaxMaxLoop = 64;
    u32 mPrimModelLtNum = 8;
    f32 mPrimAlphaClip = 0.001f;
    f32 mDepthCmpLimit = 1.f;
    bool mParallelFlush = true;
    bool mParallaxEnable = true;
    bool mVolumeEnable = true;
    bool mAutoReduction = false;
    bool mOcclusionVTF = false;
    bool mDrawPrimitive = true;
    bool mLightingFast = false;
    bool mForceSH = false;
    u32 mDepthDiv = 4;
    f32 mRefractZBlur = 1.f;
    f32 mRefractZThreshold = 0.f;
    u32 mScreenPassLayer = 0;
    f32 mSceneClampRange = 0.05f;
    u32 mSceneClampType = 1;

private:
    void setTextures(cDraw* list, const Group& group, u32 mode);
    void writeFrameConstants(cDraw* list);
    void drawParts(cDraw* list, cDraw* const* lists, nPrim::Entry* merged, u32 total, u32 parts, u8 kind);

    static sPrimitive* sInstance;
};
