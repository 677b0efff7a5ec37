#pragma once
// Static collision instances and their table.
//
// An instance places one collision mesh in the world: an enable byte, the
// attribute ("SbcType") and group ("SbcGroup") words that queries filter
// on, an owner, a reference count, the placement matrices in three buffer
// slots and one entry per mesh part, each of which may carry its own
// placement. The mesh data itself (parts, faces, attribute records,
// vertices) is shared and only read here.

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class cUnit;

namespace nCollisionSbc {

// One part of a collision mesh: its faces and vertices are runs of the
// mesh's arrays; several parts may share an id.
struct MeshPart {
    u32 mFirstTriangle = 0;
    u32 mFirstVertex = 0;
    u32 mTriangleNum = 0;
    u32 mId = 0;
};

// One face: its normal as stored, three vertex numbers (relative to the
// part's first vertex), its attribute record number and flags.
struct MeshTriangle {
    f32 mNormal[3] = {0.f, 1.f, 0.f};
    u16 mVertex[3] = {0, 0, 0};
    u16 mAttr = 0;
    u32 mFlag = 0;
};

// A face's attribute record: the first word is the face's attribute word.
struct MeshAttribute {
    u32 mWord[8] = {};
};

// The collision mesh data an instance places.
struct MeshData {
    std::vector<MeshPart> mParts;
    std::vector<MeshTriangle> mTriangles;
    std::vector<MeshAttribute> mAttributes;
    std::vector<ZtVector4> mVertices;

    u16 getPartNum() const { return u16(mParts.size() < 0xFFFF ? mParts.size() : 0xFFFF); }
    // True when every part's faces and every face's vertices and attribute
    // record lie inside the arrays.
    bool isValid() const;
    // The box of a part's vertices in the mesh's frame; false when the part
    // is out of range or has no faces.
    bool getPartBounds(u32 part, ZtVector4* min, ZtVector4* max) const;
};

// The placement of an instance or a part: three buffer slots of a world
// and a companion matrix.
struct Placement {
    ZtMatrix mWorld[3] = {ZtMatrix::identity(), ZtMatrix::identity(), ZtMatrix::identity()};
    ZtMatrix mCompanion[3] = {ZtMatrix::identity(), ZtMatrix::identity(), ZtMatrix::identity()};
    u8 mTransform[2] = {0, 1};

    // Sets every buffer slot to m.
    void set(const ZtMatrix& m) {
        for (auto& w : mWorld) w = m;
    }
};

// A part entry of an instance.
struct Parts {
    u8 mbEnable = 1;
    u8 mbMovable = 0;     // the part may be moved on its own
    u8 mbSecond = 0;      // the part has a second placement
    u8 mbMoving = 0;      // the part has been moved away from its static placement
    u8 mMoveFlag = 0;     // flag of its last move
    Placement mPlacement; // slot 0 is the current matrix
    Placement mSecond;
    // Box of the part's faces in the mesh's frame, for the query walks.
    ZtVector4 mBoundsMin;
    ZtVector4 mBoundsMax;
    u8 mbHasBounds = 0;

    const ZtMatrix* getMatrix() const { return &mPlacement.mWorld[0]; }
};

// A static collision instance.
struct Sbc {
    u8 mbEnable = 1;
    void* mpOwner = nullptr;
    u32 mType = 0x3FFFFFFF;
    u32 mGroup = 1;
    u8 mTreeNo = 0;
    u32 mRefCount = 1;
    u8 mbMovable = 0;
    u8 mFlag = 0;         // set: admitted through target bit 1; clear: bit 0, and a second placement exists
    u8 mMoveFlag = 0;     // flag of its last whole move
    Placement mPlacement; // current placement (slot 0)
    Placement mSecond;    // second placement
    ZtMatrix mStatic = ZtMatrix::identity(); // placement at registration
    std::vector<Parts> mParts;
    std::shared_ptr<const MeshData> mpMesh;

    const ZtMatrix* getMatrix() const { return &mPlacement.mWorld[0]; }
    const ZtMatrix* getSecondMatrix() const { return &mSecond.mWorld[0]; }
    u32 getPartNum() const { return u32(mParts.size()); }
};

// A face of a scroll collision object: a value word (the shape physics
// contacts use) and attribute words, the first being the face's attribute.
struct ScrFace {
    u32 mValue = 0;
    u32 mAttr[4] = {0x3FFFFFFF, 0, 0, 0};
};

// A scroll collision object of the static object store.
struct ScrObject {
    u32 mAttr = 0x3FFFFFFF;
    u32 mGroup = 1;
    Placement mPlacement;
    std::vector<ScrFace> mFaces;
    std::atomic<u8> mbRead{0}; // set when a face value was read
};

// A unit's skinned collision mesh: per part four sub-mesh entries holding
// the part's first face, a face list mapping faces to triangles, triangles
// of three vertex numbers and an attribute number, attribute records, and
// the owner's current deformed vertices.
struct SkinMesh {
    struct Part {
        u32 mFirstFace[4] = {0, 0, 0, 0};
    };
    std::vector<Part> mParts;
    std::vector<u32> mFaceList;
    std::vector<std::array<u16, 4>> mTriangles;
    std::vector<MeshAttribute> mAttributes;
    std::vector<ZtVector4> mVertices;
};

} // namespace nCollisionSbc
