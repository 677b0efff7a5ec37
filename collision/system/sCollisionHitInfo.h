#pragma once
// Hit records of the collision queries.
//
// A record names one hit source: a face of a static collision instance
// (mSbcNo), of a scroll collision object (mpScr) or of a unit's skinned
// collision mesh (mbOwner, mpOwner). The full record keeps pointers into the
// instance's mesh data and its matrices so that the face can be rebuilt in
// world space later; the triangle record adds what line and swept queries
// report to their caller. Fields a reset leaves alone are read only through
// the kind the reset markers name.

#include "collision/system/sCollisionSbc.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

class cUnit;

namespace nCollisionRecord {

class SbcInfo;

class SbcInfoBase : public ZtObject {
    ZT_OBJECT(SbcInfoBase)

public:
    SbcInfoBase() = default;
    ~SbcInfoBase() override = default;
    SbcInfoBase(const SbcInfoBase&) = default;
    SbcInfoBase& operator=(const SbcInfoBase&) = default;

    // Clears the kind markers: no instance, no scroll object, no owner.
    virtual u32 reset();
    // Fills `out` for an instance hit named by this compact record.
    void expand(SbcInfo* out) const;
    // Copies the instance number, its copy, part, face and scroll object.
    SbcInfoBase& copyNumbers(const SbcInfoBase& source);
    // True for a skinned-mesh hit whose owner is created or active.
    bool isOwnerAlive() const;

    u32 mSbcNo = 0xFFFFFFFFu;
    u32 mSbcNoSub = 0xFFFFFFFFu;
    u32 mPartNo = 0;
    u32 mFaceNo = 0;
    nCollisionSbc::ScrObject* mpScr = nullptr;
    cUnit* mpOwner = nullptr;
    u16 mMeshNo = 0;
    u8 mbOwner = 0;
};

class SbcInfo : public SbcInfoBase {
    ZT_OBJECT(SbcInfo)

public:
    SbcInfo() { resetMatrices(); }
    ~SbcInfo() override = default;
    SbcInfo(const SbcInfo&) = default;
    SbcInfo& operator=(const SbcInfo&) = default;

    u32 reset() override;

    void setSbc(u32 instance, u32 currentSlot, u32 previousSlot);
    void setSbcPart(u32 instance, u32 part, u32 currentSlot, u32 previousSlot);
    // The part of the instance named by mSbcNoSub; does not reset.
    void setPart(u32 part);
    void setScr(nCollisionSbc::ScrObject* object, u32 currentSlot, u32 previousSlot);
    void setScrFace(u32 face) { mScrFaceNo = face; }
    void setNode(cUnit* owner, u32 part, u16 mesh, u32 face);

    // The face in world space (static hits) or the skinned face of a living
    // owner; nothing is written otherwise.
    void getTriangle(ZtVector4 out[3]) const;
    void getWorldTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const;
    void getLocalTriangle(ZtVector4* a, ZtVector4* b, ZtVector4* c) const;
    // The skinned face in the order first, third, second vertex; false (and
    // nothing written) when the owner's mesh or the face is missing.
    bool getNodeVertices(ZtVector4* a, ZtVector4* b, ZtVector4* c) const;
    bool getNodeTriangle(ZtVector4 out[3]) const { return getNodeVertices(&out[0], &out[1], &out[2]); }
    void getNodeNormal(ZtVector4* out) const;
    void getNormal(ZtVector4* out) const;
    // Attribute word of a skinned face (0x3FFFFFFF when it is missing) and
    // its further words.
    u32 getNodeAttribute() const;
    u32 getNodeAttributeWord(u32 i) const;
    // Attribute words and value of the scroll object's face; 0 when the
    // face does not exist.
    u32 getScrAttribute() const;
    u32 getScrAttributeWord(u32 i) const;
    u32 getScrFaceValue() const;
    // The attribute word used to classify the hit: the face record's, the
    // scroll face's, the living owner's face's, else 0x3FFFFFFF.
    u32 getHitAttribute() const;

    const nCollisionSbc::MeshPart* mpPart = nullptr;
    const nCollisionSbc::MeshTriangle* mpTriangle = nullptr;
    const ZtVector4* mpVertex = nullptr;
    const nCollisionSbc::MeshAttribute* mpAttribute = nullptr;
    u32 mScrFaceNo = 0;
    u8 mbTransform = 0;
    u8 mTransformOption = 1;
    const ZtMatrix* mpMatrix[4] = {};

private:
    friend class SbcInfoBase;
    void resetMatrices();
    // The matrices of a placement's buffer slots.
    void takePlacementOf(const nCollisionSbc::Placement& placement, u32 currentSlot, u32 previousSlot);
    // The world matrix faces of this hit are placed with (slot 0 of the
    // part when it has its own transform, else of the instance); null
    // without an instance.
    const ZtMatrix* getPlacementMatrix() const;
    const nCollisionSbc::SkinMesh* findSkinMesh() const;
};

class TriangleInfo : public SbcInfo {
    ZT_OBJECT(TriangleInfo)

public:
    TriangleInfo() = default;
    TriangleInfo(const TriangleInfo&) = default;
    TriangleInfo& operator=(const TriangleInfo&) = default;

    ZtVector4 mPlane;
    ZtVector4 mPos;
    ZtVector4 mNormal;
    f32 mTime = 0.f;
    f32 mDist = 0.f;
};

class SbcLockInfo : public SbcInfo {
    ZT_OBJECT(SbcLockInfo)

public:
    SbcLockInfo() = default;
    ZtVector4 mVector[3];
    u32 mRoom[16] = {};
};

} // namespace nCollisionRecord
