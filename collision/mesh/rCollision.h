#pragma once
// Static collision mesh resource ("sbc").
//
// One static collision mesh of a stage or a placed object. The mesh is split
// into groups; every group owns a range of triangle records (each one face,
// or two faces sharing an edge), faces and vertices, and carries its own
// search structure (a bounding-volume tree or a cell grid with its entry
// records). A top structure searches the groups. Everything is loaded from
// the file and read-only afterwards.
//
// The loader treats the file as untrusted: counts are checked against the
// bytes left before arrays are made, and a file whose group ranges, face,
// vertex or attribute indices, corner selectors or structure leaves leave
// their arrays is refused (the resource stays empty).

#include "runtime/cResource.h"

#include "collision/mesh/cBVHCollision.h"

class ZtGeometry;
class cGridCollision;
struct cGridEntry;

class rCollision : public cResource {
    ZT_OBJECT(rCollision)

public:
    static constexpr u32 VERSION = 2010091000;
    static constexpr u32 ATTR = 22;
    static constexpr u32 HEADER_SIZE = 80;
    static constexpr u32 GROUP_SIZE = 80;
    static constexpr u32 TRIANGLE_SIZE = 10;
    static constexpr u32 FACE_SIZE = 32;
    static constexpr u32 VERTEX_SIZE = 16;
    static constexpr u32 ATTRIBUTE_SIZE = 32;
    static constexpr u16 NO_FACE = 0xFFFF;

    // Structure kinds of the header's top and group kind words.
    static constexpr u32 KIND_TREE0 = 0;
    static constexpr u32 KIND_TREE1 = 1;
    static constexpr u32 KIND_GRID = 2;

    // The accepted file header.
    struct Header {
        u8 mMagic[4];
        u32 mVersion;
        u32 mTopKind;
        u32 mGroupKind;
        u16 mGroupNum;
        u16 mAttributeNum;
        u32 mTriangleNum;
        u32 mFaceNum;
        u32 mVertexNum;
        u32 mUserWord; // kept, not interpreted
        alignas(16) f32 mMin[4];
        alignas(16) f32 mMax[4];
    };

    // A group record, its run-time structure words widened to pointers.
    struct Group {
        alignas(16) f32 mMin[4]; // fourth word as stored, not interpreted
        alignas(16) f32 mMax[4];
        cBVHCollision* mpTree;
        cGridCollision* mpGrid;
        cGridEntry* mpGridEntries;
        u32 mFirstTriangle;
        u16 mLeafNum;
        u16 mUnused50;
        u32 mFirstFace;
        u32 mUnused56;
        u32 mFirstVertex;
        u32 mUnused64;
        u32 mId;
        u32 mUnused72[2];
    };

    // One collision primitive: one face, or two faces sharing an edge. The
    // corners 0-2 are the first face's vertices, 3-5 the second's; the first
    // face's region is corners (c0, c1, c2), the second's (c0, c1, 3 + c3).
    struct Triangle {
        u16 mFace[2]; // relative to the group's first face; mFace[1] NO_FACE: one face
        u8 mCorner[4];
        u16 mAttribute; // index into the mesh's attribute records
    };

    struct Face {
        f32 mNormal[3];
        u16 mVertex[3]; // relative to the group's first vertex
        u8 mUser[14];
    };

    struct Vertex {
        f32 mPos[3];
        u32 mUser;
    };

    struct Attribute {
        u32 mWord[8]; // mWord[0]: the attribute word queries test
    };

    rCollision();
    ~rCollision() override;
    rCollision(const rCollision&) = delete;
    rCollision& operator=(const rCollision&) = delete;

    const char* getExtension() override;
    // Reads an "sbc" file; false (resource empty) when it is refused.
    bool load(ZtStream* stream) override;
    // Releases every array and structure.
    void clear() override;

    // Walks of the mesh with a segment, ray, box or vertical ray (the tree
    // walks' shapes), calling `fn` for each reached leaf: group numbers for
    // the whole mesh (a mesh of one group calls leaf 0 when the shape
    // reaches the group's box), triangle numbers relative to the group's
    // first for one group. query stops at the first nonzero result,
    // queryAll ORs them all. Grid-searched groups and tops walk the cells
    // the shape covers and report each entry whose stored box the shape
    // reaches, once per walk.
    using cResource::query;
    u32 query(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const;
    u32 queryAll(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const;
    u32 queryGroup(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                   u32 slot) const;
    u32 queryGroupAll(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                      u32 slot) const;

    u32 getGroupNum() const { return mHeader.mGroupNum; }
    u32 getAttributeNum() const { return mHeader.mAttributeNum; }
    u32 getTriangleNum() const { return mHeader.mTriangleNum; }
    u32 getFaceNum() const { return mHeader.mFaceNum; }
    u32 getVertexNum() const { return mHeader.mVertexNum; }

    // Array sizing: frees the old array (groups: their structures first) and
    // makes n records (zero-filled), or none for 0; false when the array
    // cannot be had.
    bool setGroupNum(u32 n);
    bool setTriangleNum(u32 n);
    bool setFaceNum(u32 n);
    bool setVertexNum(u32 n);
    bool setAttributeNum(u32 n);

    Header mHeader;
    cBVHCollision* mpTopTree;
    cGridCollision* mpTopGrid;
    cGridEntry* mpTopGridEntries;
    Group* mpGroups;
    Attribute* mpAttributes;
    Triangle* mpTriangles;
    Face* mpFaces;
    Vertex* mpVertices;

private:
    bool loadBody(class ZtStreamReader* reader);
    bool checkGroups() const;
    void releaseGroup(Group& group);
    template <bool First>
    u32 walkMesh(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const;
    template <bool First>
    u32 walkGroup(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                  u32 slot) const;
};
