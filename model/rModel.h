#pragma once
// Model resource ("mod"): a skeleton (joint records, rest matrices, inverse
// bind matrices, the joint-number table), primitives with their bounds
// records, material keys, the model's bounds and its vertex and index data in
// one static vertex buffer and one 16-bit index buffer.
//
// The loader reads the file in one forward pass. Before anything is
// allocated it checks the header's counts and section offsets against the
// file: sections lie in order, each at or after the end of the one before,
// and every size (computed in 64 bits) ends inside the file. After reading it
// checks every index the file holds: joint parents, mirror partners and
// joint-number table entries lie below the joint count (taken modulo 256, as
// the animated model takes it) or are 255, parents form no cycle, the
// primitives' bounds-record counts fit the bounds records, and each
// primitive's index range, vertex offset and material slot lie inside the
// index data, the vertex data and the material table. A file that breaks
// any of these is refused and everything read so far is freed.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cResource.h"

namespace nDraw {
class VertexBuffer;
class IndexBuffer;
class Material;
} // namespace nDraw

class rModel : public cResource {
    ZT_OBJECT(rModel)

public:
    static constexpr u32 MAGIC = 0x00444F4D; // "MOD\0"
    static constexpr u16 VERSION = 0xD3;
    static constexpr u32 HEADER_SIZE = 128;
    static constexpr u32 JOINT_SIZE = 24;
    static constexpr u32 MATRIX_SIZE = 64;
    static constexpr u32 JOINT_TABLE_SIZE = 256;
    static constexpr u32 GROUP_SIZE = 32;
    static constexpr u32 PRIMITIVE_SIZE = 48;
    static constexpr u32 BOUNDS_SIZE = 144;
    static constexpr u8 NO_JOINT = 255;

    // A joint record as the file holds it.
    struct JointRecord {
        u8 mNo;
        u8 mParent;   // index, 255 root
        u8 mSymmetry; // index, 255 none
        u8 mUnused;
        f32 mRadius;
        f32 mLength;
        f32 mOffset[3];
    };
    static_assert(sizeof(JointRecord) == JOINT_SIZE);

    // A bounds record: all floats, kept as read.
    struct alignas(16) Bounds {
        u8 mHead[16];
        ZtVector4 mSphere; // centre x, y, z, radius
        ZtVector4 mMin;
        ZtVector4 mMax;
        ZtMatrix mObb;
        ZtVector4 mObbExtent;
    };
    static_assert(sizeof(Bounds) == BOUNDS_SIZE);

    // A primitive record, read field by field; the bounds reference is a
    // pointer in memory.
    struct Primitive {
        u32 mPassMask;
        u32 mWord1; // bits 0-11 part id, 12-23 material slot, 24-31 LOD mask
        u8 mFlags;  // bit 0 enabled, bit 2 own bounds, bits 3-7 vertex blend type
        u8 mSortOffset;
        u8 mStride;
        u8 mTopology; // bits 0-5
        u32 mVertexOffset;
        u32 mFormat; // after load: the vertex declaration handle, 0 unknown
        u32 mFirstIndex;
        u32 mIndexNum;
        u32 mBaseVertex;
        u8 mBoundsNum;
        u16 mBatch;
        const Bounds* mpBounds;

        u32 getPartId() const { return mWord1 & 0xFFF; }
        u32 getMaterialSlot() const { return (mWord1 >> 12) & 0xFFF; }
        u32 getLODMask() const { return mWord1 >> 24; }
        bool isEnabled() const { return (mFlags & 1) != 0; }
        bool hasBounds() const { return (mFlags & 4) != 0; }
        u32 getBlendType() const { return mFlags >> 3; }
        u32 getTopologyCode() const { return mTopology & 0x3F; }
    };

    // Looks up a vertex declaration id (bits 12-31 of the format word) and
    // returns its handle (id in bits 12-31, table index in 0-11), 0 when
    // unknown. The shader system installs it; without it every declaration
    // is unknown.
    using DeclarationLookup = u32 (*)(u32 id);
    static DeclarationLookup sDeclarationLookup;

    // Material binding. The material system installs these; without them
    // every slot holds null, which draws with the default material.
    struct MaterialLink {
        // The material resource ("mrl") of the model's path, with one
        // reference; null when there is none.
        cResource* (*getMaterialData)(const char* path) = nullptr;
        // The material of `key` in the resource with one reference added (the
        // default material for an unknown key).
        nDraw::Material* (*findMaterial)(cResource* data, u32 key) = nullptr;
        void (*releaseMaterial)(nDraw::Material* material) = nullptr;
        void (*addRefMaterial)(nDraw::Material* material) = nullptr;
        // A private copy with one reference.
        nDraw::Material* (*cloneMaterial)(nDraw::Material* material) = nullptr;
        // Advances the material's time-stepped values; true when it animates.
        bool (*updateMaterial)(nDraw::Material* material, f32 deltaTime) = nullptr;
        // What the drawable model reads of a material.
        struct Info {
            bool perInstance = false; // store a clone, not the shared material
            u32 blendClass = 0;       // 5 bits
            bool attr3 = false;       // attribute bit 3
            bool animated = false;    // attribute bit 4
            bool shadow = false;      // attribute bit 22
            u32 kindHandle = 0;       // shader handle held in parameter 0x5E6C5600
        };
        void (*getInfo)(nDraw::Material* material, Info* out) = nullptr;
    };
    static MaterialLink sMaterialLink;

    rModel();
    ~rModel() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getExtension() override { return "mod"; }
    bool load(ZtStream* stream) override;
    // The second load step.
    bool finishLoad() override { return postLoad(); }
    bool postLoad();
    void clear() override { unload(); }
    void unload();

    // The draw material of a slot; null for a slot at or above the count.
    nDraw::Material* getMaterial(u32 slot) const;
    cResource* getMaterialData() const { return mpMaterialData; }
    // The first primitive whose part id equals partId; 0 when none.
    u32 findPrimitive(u32 partId) const;
    u16 getVertexTextureWidth() const { return mVertexTextureWidth; }
    u16 getVertexTextureHeight() const { return mVertexTextureHeight; }

    const JointRecord* getJointRecords() const { return mpJoint; }
    const ZtMatrix* getRestMatrices() const { return mpRestMatrix; }
    const ZtMatrix* getInverseBindMatrices() const { return mpInverseBind; }
    const u8* getJointNoTable() const { return mJointNoTable; }
    const Primitive* getPrimitives() const { return mpPrimitive; }
    const Bounds* getBounds() const { return mpBounds; }
    u32 getBoundsNum() const { return mBoundsNum; }
    u32 getGroupNum() const { return mGroupNum; }
    const u8* getGroupRecords() const { return mpGroup; }
    const u32* getMaterialKeys() const { return mpMaterialKey; }
    nDraw::VertexBuffer* getVertexBuffer() const { return mpVertexBuffer; }
    nDraw::IndexBuffer* getIndexBuffer() const { return mpIndexBuffer; }
    const u32* getExtraValues() const { return mpExtraValue; }
    u32 getExtraFlag() const { return mExtraFlag; }
    nDraw::VertexBuffer* getExtraVertexBuffer(u32 i) const { return i < 2 ? mpExtraVertexBuffer[i] : nullptr; }

    // ---- Members, in order ----
    JointRecord* mpJoint = nullptr;
    u32 mJointNum = 0;
    ZtMatrix* mpRestMatrix = nullptr;
    ZtMatrix* mpInverseBind = nullptr;
    Primitive* mpPrimitive = nullptr;
    u32 mPrimitiveNum = 0;
    Bounds* mpBounds = nullptr;
    u32 mBoundsNum = 0;
    u32 mMaterialNum = 0;
    u32 mPolygonNum = 0;
    u32 mVertexNum = 0;
    u32 mIndexNum = 0;
    u32 mGroupNum = 0;
    u8* mpGroup = nullptr;
    u32 mVertexDataSize = 0;
    nDraw::IndexBuffer* mpIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpVertexBuffer = nullptr;
    f32 mPositionScale = 0.f;
    ZtVector4 mBoundingSphere;
    ZtVector4 mBoxMin;
    ZtVector4 mBoxMax;
    s32 mLODDistance[2] = {0, 0};
    u32 mHeaderTail[2] = {0, 0};
    ZtVector4 mPositionOffset;
    u8 mJointNoTable[256];
    cResource* mpMaterialData = nullptr;
    nDraw::Material** mpMaterial = nullptr;
    u32* mpMaterialKey = nullptr;
    u16 mVertexTextureWidth = 0;
    u16 mVertexTextureHeight = 0;
    u32* mpExtraValue = nullptr;
    u32 mExtraFlag = 0;
    nDraw::VertexBuffer* mpExtraVertexBuffer[2] = {nullptr, nullptr};

private:
    bool checkIndices() const;
    // Bound materials: the slot count of mpMaterial.
    u32 mBoundMaterialNum = 0;
};
