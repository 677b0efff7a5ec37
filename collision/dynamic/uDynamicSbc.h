#pragma once
// Skinned collision mesh unit: a triangle collision mesh that follows the
// joints of its owner model every frame.
//
// The mesh comes from an rDynamicSbc beside the owner model's file. Each
// frame the skinned-mesh list has the unit skin its vertices with the
// owner's joint matrices, refit one small bounding-volume tree per part or
// part chunk and recompute its world box; skinning and refit may run as
// jobs of the main system. Queries reach its triangles through the list's
// tree and the chunk trees.

#include "collision/broadphase/cSbcSkinMesh.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/physics/units/rDynamicSbc.h"
#include "collision/scroll/cScrCommonFilter.h"
#include "framework/geometry/ZtGeomRecords.h"
#include "runtime/cUnit.h"
#include "runtime/cUnitRef.h"

#include <vector>

class uDynamicSbc : public cUnit {
    ZT_OBJECT(uDynamicSbc)

public:
    static constexpr u32 PART_FLAG_NUM = 256;
    static constexpr u32 CHUNK_MAX = 4;
    static constexpr f32 TRIANGLE_BOX_MARGIN = 1.f;

    // What the unit reads of its owner model. A uModel owner is read
    // directly (modelAccess); an owner of one other class can be read
    // through an access installed for it. Any other owner cannot be read and
    // the unit stays idle.
    struct OwnerAccess {
        const ZtDTI* mpClass = nullptr;
        // The model resource's path; null without a model.
        const char* (*mpModelPath)(ZtObject* owner) = nullptr;
        // Joint index of a joint number (255: none), and a joint's world matrix.
        u8 (*mpJointIndex)(ZtObject* owner, u32 number) = nullptr;
        const ZtMatrix* (*mpJointWorld)(ZtObject* owner, u32 index) = nullptr;
        // Bit i of the parts-display flags.
        bool (*mpPartDisp)(ZtObject* owner, u32 part) = nullptr;
    };
    static void setOwnerAccess(const OwnerAccess& access);
    static const OwnerAccess& modelAccess();
    // The access that reads this owner; null when none can.
    static const OwnerAccess* accessOf(ZtObject* owner);

    struct Chunk {
        cBVHCollision* mpTree = nullptr;
        std::vector<cBVHCollision::Bounds> mBoxes;
        u32 mPart = 0;
        u32 mFirst = 0;
        u32 mNum = 0;
    };
    struct PartRuntime {
        u32 mPartNo = 0;
        Chunk mChunks[CHUNK_MAX];
        u32 mChunkNum = 0;
    };
    // A skin matrix: three rows of four floats (a point transforms as row r
    // dot (x, y, z, w)).
    struct SkinMatrix {
        f32 m[3][4];
    };

    uDynamicSbc();
    ~uDynamicSbc() override;

    void registerProperties(ZtPropertyList* list) override;
    void init() override {}
    void move() override;
    void kill() override;

    virtual void setOwner(ZtObject* owner, rDynamicSbc* staticData);
    virtual ZtObject* getOwner() const { return mOwner.get(); }

    void setStaticData(rDynamicSbc* data);
    rDynamicSbc* getStaticData() const { return mpStaticData; }
    // skin, refit, bounds, wait.
    void update(bool skin, bool refit, bool bounds, bool wait);
    void refresh() { update(true, true, true, true); }
    void releaseRuntime();
    bool isReady() const;

    void computeSkinMatrices();
    void skinVertices(u32 range);
    // Low 16 bits the part record, high 16 bits the chunk.
    void refitChunk(u32 argument);

    u32 getSbcType() const { return mFilter.mScrType; }
    void setSbcType(u32 type) { mFilter.mScrType = type; }
    u32 getSbcGroup() const { return mFilter.mScrGroupIndex; }
    void setSbcGroup(u32 group);

    // The current world matrix of the owner model's joint `number`; false
    // without a readable owner with a model, or when it has no such joint.
    bool getOwnerJointMatrix(u32 number, ZtMatrix* out) const;

    const ZtAABB& getBounds() const { return mBounds; }
    const nCollision::cScrCommonFilter& getFilter() const { return mFilter; }
    const ZtVector4* getVertices() const { return mVertices.empty() ? nullptr : mVertices.data(); }
    u32 getPartRuntimeNum() const { return u32(mParts.size()); }
    const PartRuntime& getPartRuntime(u32 i) const { return mParts[i]; }
    bool isPartActive(u32 partNo) const { return partNo < PART_FLAG_NUM && mFlgPartsActive[partNo]; }
    const SkinMatrix* getSkinMatrices() const { return mSkinMatrices.empty() ? nullptr : mSkinMatrices.data(); }
    nSbcRegistry::cSbcSkinMesh::cRegisterInfo* getRegisterInfo() const { return mpRegisterInfo; }
    // The list the unit registers with; by default the collision system's.
    void setList(nSbcRegistry::cSbcSkinMesh* list) { mpList = list; }
    // The list is going away: the unit drops its handle.
    void detachList() {
        mpRegisterInfo = nullptr;
        mpList = nullptr;
    }

    bool mFlgPartsActive[PART_FLAG_NUM];
    bool mFlgMultiThread = true;
    u32 mRange[5][2] = {};

private:
    void loadStaticData();
    void buildRuntime();
    nSbcRegistry::cSbcSkinMesh* list() const;
    ZtObject* readableOwner() const;
    ZtObject* getOwnerProperty() const { return getOwner(); }
    void setOwnerProperty(ZtObject* owner) { setOwner(owner, nullptr); }
    rDynamicSbc* getStaticDataProperty() const { return mpStaticData; }
    void setStaticDataProperty(rDynamicSbc* data) { setStaticData(data); }

    cUnitRef mOwner;
    rDynamicSbc* mpStaticData = nullptr;
    std::vector<SkinMatrix> mSkinMatrices;
    ZtAABB mBounds;
    std::vector<ZtVector4> mVertices;
    std::vector<PartRuntime> mParts;
    nCollision::cScrCommonFilter mFilter;
    nSbcRegistry::cSbcSkinMesh::cRegisterInfo* mpRegisterInfo = nullptr;
    nSbcRegistry::cSbcSkinMesh* mpList = nullptr;
    bool mbUpdated = false;
};
