#pragma once
// Skinned collision meshes as the hit records read them: their faces and
// attribute records. (Static collision meshes are rCollision resources
// placed by the mesh registry; scroll collision units are
// uScrollCollisionGeometry.)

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
