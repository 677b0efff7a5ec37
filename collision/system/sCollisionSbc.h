#pragma once
// Scroll collision objects and skinned collision meshes as the hit records
// read them: their faces, attribute records and placements. (Static
// collision meshes are rCollision resources placed by the mesh registry.)

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

class cUnit;

namespace nCollisionSbc {

// A face's attribute record: the first word is the face's attribute word.
struct MeshAttribute {
    u32 mWord[8] = {};
};

// The placement of a scroll object: three buffer slots of a world and a
// companion matrix.
struct Placement {
    ZtMatrix mWorld[3] = {ZtMatrix::identity(), ZtMatrix::identity(), ZtMatrix::identity()};
    ZtMatrix mCompanion[3] = {ZtMatrix::identity(), ZtMatrix::identity(), ZtMatrix::identity()};
    u8 mTransform[2] = {0, 1};

    // Sets every buffer slot to m.
    void set(const ZtMatrix& m) {
        for (auto& w : mWorld) w = m;
    }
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
