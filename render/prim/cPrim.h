#pragma once
// The primitive batch of one draw context.
//
// Producers on a draw context write primitive records into its batch: the
// tag list's share of record memory, the vertex reservation and the
// texture-handle block. The batch also keeps a copy of the list's view so
// that producers can compute depth keys without touching the list.

#include "render/prim/cPrimManager.h"

class cDraw;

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
    const void* mpModel = nullptr;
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
    // Extra shading term of the next model draws: 0 off, 1-4 variant.
    u32 mExtraMode = 0;
};
