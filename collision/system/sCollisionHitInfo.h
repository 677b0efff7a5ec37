#pragma once
// Hit records of the collision queries.
//
// A record names one hit source: a face of a registered static collision
// mesh (mSbcNo: the registry entry; mPartNo: the mesh group; mLeafNo: the
// triangle record in the group; mFaceNo: the face, relative to the group's
// first face), of a scroll collision unit's shape (mpScr, mScrFaceNo the
// element) or of a skinned collision mesh unit (mbOwner; mpOwner the
// uDynamicSbc, mPartNo its part record, mMeshNo the chunk, mFaceNo the
// triangle of its static data). The full record keeps pointers into the
// mesh's records and the matrices of its move matrix so that the face can be
// rebuilt in world space later; the triangle record adds what line and
// swept queries report to their caller. Fields a reset leaves alone are read
// only through the kind the reset markers name.

#include "collision/mesh/rCollision.h"
#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

class cUnit;
class uScrollCollisionGeometry;
class uDynamicSbc;
namespace nCollision {
class cScrCollisionMoveMatrix;
}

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
    // Fills `out` for a static hit named by this compact record: the group,
    // triangle record, face, attribute record and matrices of its entry.
    void expand(SbcInfo* out) const;
    // Copies the entry number, its copy, group, leaf, face and scroll object.
    SbcInfoBase& copyNumbers(const SbcInfoBase& source);
    // True for a skinned-mesh hit whose owner is created or active.
    bool isOwnerAlive() const;

    u32 mSbcNo = 0xFFFFFFFFu;
    u32 mSbcNoSub = 0xFFFFFFFFu;
    u32 mPartNo = 0;
    u32 mLeafNo = 0;
    u32 mFaceNo = 0;
    uScrollCollisionGeometry* mpScr = nullptr;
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

    // A hit of registry entry `instance`: its matrices (the move matrix's
    // placements selected by the thread's two selectors, 0-2; the shared
    // identity without a move matrix).
    void setSbc(u32 instance, u32 currentSlot, u32 previousSlot);
    // The same for one group: the part's own move matrix when it has one.
    void setSbcPart(u32 instance, u32 part, u32 currentSlot, u32 previousSlot);
    // The group of the entry named by mSbcNoSub (group record and vertex
    // base); does not reset.
    void setPart(u32 part);
    // The triangle record `leaf` of the group and its attribute record.
    void setLeaf(u32 leaf);
    // Face 0 or 1 of the triangle record; false when the record has no such
    // face.
    bool setFace(u32 which);
    // A hit of a scroll unit: the matrices of its move matrix.
    void setScr(uScrollCollisionGeometry* unit, u32 currentSlot, u32 previousSlot);
    // The unit's element whose shape was hit.
    void setScrFace(u32 element) { mScrFaceNo = element; }
    // A skinned mesh hit: the unit, its part record, chunk and triangle.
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
    // The attribute word and the user words (0-6) of the scroll unit's
    // element; 0 when the element does not exist.
    u32 getScrAttribute() const;
    u32 getScrAttributeWord(u32 i) const;
    // The attribute word used to classify the hit: an explicit attribute
    // when one is set, else the face record's, the scroll face's, the living
    // owner's face's, else 0x3FFFFFFF.
    u32 getHitAttribute() const;

    const rCollision* mpMesh = nullptr;
    const rCollision::Group* mpPart = nullptr;
    const rCollision::Triangle* mpTriangle = nullptr;
    const rCollision::Face* mpFace = nullptr;
    const rCollision::Vertex* mpVertex = nullptr;
    const rCollision::Attribute* mpAttribute = nullptr;
    u32 mScrFaceNo = 0;
    // Chunk of a skinned mesh hit.
    u32 mChunkNo = 0;
    // An attribute word that overrides the face's (a reset clears the flag).
    u8 mbExplicitAttribute = 0;
    const u32* mpExplicitAttribute = nullptr;
    // The hit's entry or part has a move matrix; that matrix is still.
    u8 mbTransform = 0;
    u8 mbStill = 1;
    // End matrix, end inverse, start matrix, start inverse.
    const ZtMatrix* mpMatrix[4] = {};

private:
    friend class SbcInfoBase;
    void resetMatrices();
    // The matrices of a move matrix's placements; identity without a matrix.
    void takeMoveMatrixOf(const nCollision::cScrCollisionMoveMatrix& matrix, u32 currentSlot, u32 previousSlot);
    // The skinned mesh unit of a dynamic hit; null for other hits.
    const uDynamicSbc* findSkinMesh() const;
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
