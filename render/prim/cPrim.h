#pragma once
// The primitive batch of one draw context.
//
// Producers on a draw context write primitive records into its batch: the
// tag list's share of record memory, the vertex reservation and the
// texture-handle block. The batch also keeps a copy of the list's view so
// that producers can compute depth keys without touching the list.

#include "render/prim/cPrimManager.h"

class cDraw;

namespace nDraw {
class Material;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

class cPrim : public cPrimObj {
    ZT_OBJECT(cPrim)

public:
    static constexpr u32 TAG_MAX = 5;
    static constexpr s32 SORT_BIAS_LIMIT = 0x7FFF0000;
    // Draw flags whose records carry a constant set (bits 5, 7, 16, 19, 23,
    // 28-31).
    static constexpr u32 CONSTANT_FLAGS = 0xF08900A0u;

    struct Tag {
        u8 mKind;
        u32 mReserved;
        cDraw* mpDraw;
    };

    // One primitive of a model as its 48-byte record holds it.
    struct ModelPart {
        u32 mWord1 = 0;        // bits 12-23 material number
        u8 mFlags = 0;         // byte 8
        u8 mOrder = 0;         // byte 9: order within the opaque passes
        u8 mStride = 0;        // byte 10
        u8 mTopology = 0;      // byte 11: bits 0-5 topology code, bit 7 hidden part
        u32 mVertexOffset = 0; // stream offset
        u32 mFormat = 0;       // vertex declaration
        u32 mFirstIndex = 0;
        u32 mIndexNum = 0;
        u32 mBaseVertex = 0;
        u32 getMaterialNo() const { return (mWord1 >> 12) & 0xFFF; }
        bool isHidden() const { return (mTopology & 0x80) != 0; }
    };
    // A model as the batch draws its parts; the model layer fills it. The
    // batch keeps the pointer between setModel and the draws, so the source
    // must outlive them.
    class ModelSource {
    public:
        virtual ~ModelSource() = default;
        virtual u32 getPrimitiveNum() const = 0;
        virtual u32 getMaterialNum() const = 0;
        // False when there is no such primitive.
        virtual bool getPrimitive(u32 index, ModelPart* out) const = 0;
        virtual nDraw::Material* getMaterial(u32 number) const = 0;
        virtual nDraw::VertexBuffer* getVertexBuffer() const = 0;
        virtual nDraw::IndexBuffer* getIndexBuffer() const = 0;
    };
    // Optional extra shading term of the next model draws.
    struct Extra {
        u32 mMode = 0; // 0 off, 1-4 variant
        f32 mA = 0.f;
        f32 mB = 0.f;
    };
    // The private camera of effect drawing: eye, up and target (x, y, z,
    // pad each), near, far and the vertical field of view in degrees.
    struct EffectCamera {
        f32 mEye[4];
        f32 mUp[4];
        f32 mTarget[4];
        f32 mNear;
        f32 mFar;
        f32 mFovY;
    };
    // What one model part is drawn with.
    struct PartDraw {
        u32 mIndex = 0;           // primitive number
        const f32* mpWorld = nullptr; // 16 floats, row-major
        u8 mColour[4] = {255, 255, 255, 255}; // R, G, B, A
        u32 mIntensity = 256;     // 256 = 1.0
        u32 mFlags[2] = {0, 0};   // first word: blend mode in bits 5-15
        u32 mExtraValue = 0;
        f32 mConstantScale = 1.f;
        f32 mTexOffset[6] = {};
        u32 mTexOffsetNum = 0;
    };

    // Shader objects and switches of model drawing (object indices; options
    // are indices of the shader system's feature table).
    static constexpr u32 CONSTANT_WORLD = 0x151;
    static constexpr u32 CONSTANT_MATERIAL = 0x1EA;
    static constexpr u32 CONSTANT_SHADE = 0x28B;
    static constexpr u32 CONSTANT_EXTRA = 0x28E;
    static constexpr u32 CONSTANT_SCREEN_COLOUR = 0x28F;
    static constexpr u32 TEXTURE_MAP = 0x350;
    static constexpr u32 TEXTURE_DEPTH = 0x313;
    static constexpr u32 TEXTURE_SCENE = 0x384;

    cPrim();
    ~cPrim() override;

    void registerProperties(ZtPropertyList* list) override;

    // Start of frame: empties the reservation, the texture block, the tag
    // stack and the constant set.
    void reset();
    // The top tag takes the list; the view is copied from it.
    void begin(cDraw* list);
    // 9 when five tags are pushed; 10 when none is to pop.
    u32 pushTag(u8 kind);
    u32 popTag();
    // Sorts the top tag's entries (descending key, stable) with `scratch`
    // (as many entries) as work space.
    void sortTagEntries(nPrim::Entry* scratch);
    // Entries under the top tag.
    u32 getTagEntryNum() const;
    nPrim::Entry* getTagEntries() const;
    u8 getTagKind() const { return mTagDepth > 0 ? mTag[mTagDepth - 1].mKind : 0; }

    // Stores a sort bias, clamped to +-0x7FFF0000.
    void setSortBias(s64 bias);
    // Depth key of a position for this batch's pass: view distance in passes
    // 16 and 20 (0-32767), else the distance along the view direction
    // (capped at 32765; negative behind the camera).
    s32 getDepthKey(const f32 position[3]) const;

    // Order of a model primitive drawn through the batch: the draw state's
    // sort word for `pass` and the depth-stencil slot to use. Opaque parts
    // (alpha 255, no extra value, no blending flags in `flags`, not pass 16)
    // sort by priority; the others by view depth of `position` plus the
    // sort bias, computed wide and clamped to the 27-bit order range.
    u32 getModelSortWord(u32 pass, u32 alpha, u32 extraValue, u32 flags, const f32 position[3], u8 primitiveByte9,
                         u32* depthStencilSlot) const;
    // View depth of a world position: 0-32767, below 1 gives 0.
    u32 getViewDepth(const f32 position[3]) const;

    // ---- Model parts ----

    // Prepares drawing the parts of `model` at `position`: in colour passes
    // the extra term and the lights of the light groups in `lightMask`;
    // binds the model's index buffer; stores the clamped sort bias.
    u32 setModel(cDraw* list, const ModelSource* model, const f32 position[3], u32 lightMask, u32 unused,
                 s64 sortBias, const Extra& extra, u32 lightingFlags);
    // Records one part of the model of setModel. A primitive index at or
    // above the model's primitive count, or a material number at or above
    // its material count, records nothing.
    u32 drawModelPrimitive(cDraw* list, const PartDraw& part);
    // Saves the list's camera and viewport, builds the private camera and
    // prepares model drawing without the extra term.
    u32 setEffectCamera(cDraw* list, const ModelSource* model, const f32 position[3], u32 lightMask,
                        const EffectCamera& camera, u32 effectDepth);
    // Puts the saved camera back.
    u32 applyEffectCamera(cDraw* list);
    // Switches the list to the private camera over `viewport` and records
    // one part; a set clear flag clears depth and stencil first.
    u32 drawEffectPrimitive(cDraw* list, const s32 viewport[4], const PartDraw& part, bool clear);

    // Writes one primitive: reserves n vertices (copied from `vertices`),
    // finds or adds its texture entry (none for a null one) and appends the
    // record with a copy of the constant set when the flags use one. The
    // sort key is (pass << 27) | (depth << 12) | priority with negative
    // depth keys taken as 0. False when the primitive was dropped.
    bool addPrimitive(u32 header, u32 flags, s32 depthKey, const void* vertices, u32 vertexNum,
                      const nPrim::TexEntry* texture);
    // The constant set as records refer to it: a copy in the command memory
    // of the top tag's list, made anew when the set changed since the last
    // copy. Null when there is no memory for it; nothing is written then
    // and the set stays marked changed.
    const void* const* copyConstants();

    cPrimTagList* mpTagList = nullptr;
    cPrimBuffer* mpBuffer = nullptr;
    Tag mTag[TAG_MAX + 1] = {};
    u32 mTagDepth = 0;
    f32 mViewDir[4] = {};
    const ModelSource* mpModel = nullptr;
    u32 mPass = 0;
    u32 mPriority = 0;
    s32 mMaterialMark = -1;
    u32 mEffectDepth = 32767;
    s32 mSortBias = 0;
    const void* mConstant[8] = {};
    const void** mpConstantCopy = nullptr;
    u8 mConstantChanged = 0;
    f32 mViewMatrix[16] = {};
    cPrimTexHandle mTexHandle;
    f32 mSavedView[16] = {};
    f32 mSavedProj[16] = {};
    s32 mSavedViewport[4] = {};
    f32 mEffectView[16] = {};
    f32 mEffectProj[16] = {};
    // Extra shading term of the next model draws: 0 off, 1-4 variant.
    u32 mExtraMode = 0;
    f32 mExtraA = 0.f;
    f32 mExtraB = 0.f;

private:
    // Binds the model's index buffer in the list when it is not bound.
    void bindModel(cDraw* list, const ModelSource* model);
    // The list's camera takes `view`, `proj` and `viewport`; the scissor
    // rectangle follows the viewport.
    void swapCamera(cDraw* list, const f32 view[16], const f32 proj[16], const s32 viewport[4]);
    // The part's material (the model's getter) and record; false when the
    // index or the material number is out of range.
    bool fetchPart(u32 index, ModelPart* part, nDraw::Material** material) const;
    // Steps shared by the colour and the effect draws.
    void writeWorld(cDraw* list, const f32* world);
    void bindGeometry(cDraw* list, const ModelPart& part);
    void applyShadeRecord(cDraw* list, bool e, bool g);
    void applyCullSwitch(cDraw* list, nDraw::Material* material, bool h);
    void forceAlphaTest(cDraw* list);
    void recordDraw(cDraw* list, const ModelPart& part);
};
