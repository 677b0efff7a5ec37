#include "collision/mesh/rCollision.h"

#include "collision/cGridEntry.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/mesh/cMeshRead.h"
#include "framework/geometry/ZtGeometry.h"

#include <cstring>

ZT_DEFINE_CLASS(rCollision, cResource, 0, 0);

using namespace nMeshRead;

namespace {

constexpr u32 READ_BUFFER_SIZE = 20480;

ZtAllocator* meshAllocator() { return ZtDTI::getAllocator(&rCollision::DTI); }

// A zero-filled array of n records; null for 0 or when it cannot be had.
template <class T>
bool makeArray(T*& array, u32 n) {
    if (array != nullptr) ZtAllocator::freeTo(meshAllocator(), array);
    array = nullptr;
    if (n == 0) return true;
    const u64 bytes = u64(n) * sizeof(T);
    if (bytes > 0xFFFFFFFFu) return false;
    array = static_cast<T*>(meshAllocator()->alloc(u32(bytes), 16, rCollision::DTI.getId()));
    if (array == nullptr) return false;
    std::memset(static_cast<void*>(array), 0, bytes);
    return true;
}

// Reads `n` records of `size` bytes, each decoded by `decode`.
template <class T, class Decode>
bool readRecords(ZtStreamReader* reader, T* array, u32 n, u32 size, Decode decode) {
    u8 record[80];
    for (u32 i = 0; i < n; ++i) {
        if (!readExact(reader, record, size)) return false;
        decode(array[i], record);
    }
    return true;
}

// A structure of the given kind read from the reader, with its entry
// records for a grid: `leafLimit` bounds its leaves and `entryNum` is the
// number of entry records that follow a grid block.
bool loadStructure(ZtStreamReader* reader, u32 kind, u32 leafLimit, u32 entryNum, cBVHCollision*& tree,
                   cGridCollision*& grid, cGridEntry*& entries) {
    if (kind == rCollision::KIND_TREE0 || kind == rCollision::KIND_TREE1) {
        delete tree;
        tree = new cBVHCollision();
        if (tree == nullptr) return false;
        return tree->load(reader) && tree->checkLeaves(leafLimit);
    }
    if (kind == rCollision::KIND_GRID) {
        delete grid;
        grid = new cGridCollision();
        if (grid == nullptr || !grid->read(reader, false) || !grid->checkEntries(leafLimit)) return false;
        if (!fits(reader, entryNum, cGridCollision::ENTRY_RECORD_SIZE)) return false;
        cGridEntry::destroyArray(entries);
        entries = cGridEntry::createArray(entryNum);
        return entries != nullptr && cGridCollision::readEntries(reader, entries, entryNum);
    }
    return true;
}

} // namespace

rCollision::rCollision()
    : mHeader{}, mpTopTree(nullptr), mpTopGrid(nullptr), mpTopGridEntries(nullptr), mpGroups(nullptr),
      mpAttributes(nullptr), mpTriangles(nullptr), mpFaces(nullptr), mpVertices(nullptr) {
    mAttr.store(ATTR, std::memory_order_relaxed);
}

rCollision::~rCollision() { clear(); }

const char* rCollision::getExtension() { return "sbc"; }

void rCollision::releaseGroup(Group& group) {
    delete group.mpTree;
    delete group.mpGrid;
    cGridEntry::destroyArray(group.mpGridEntries);
    group.mpTree = nullptr;
    group.mpGrid = nullptr;
    group.mpGridEntries = nullptr;
}

bool rCollision::setGroupNum(u32 n) {
    for (u32 i = 0; mpGroups != nullptr && i < mHeader.mGroupNum; ++i) releaseGroup(mpGroups[i]);
    mHeader.mGroupNum = 0;
    if (n > 0xFFFF || !makeArray(mpGroups, n)) return false;
    mHeader.mGroupNum = u16(n);
    return true;
}

bool rCollision::setTriangleNum(u32 n) {
    mHeader.mTriangleNum = 0;
    if (!makeArray(mpTriangles, n)) return false;
    mHeader.mTriangleNum = n;
    return true;
}

bool rCollision::setFaceNum(u32 n) {
    mHeader.mFaceNum = 0;
    if (!makeArray(mpFaces, n)) return false;
    mHeader.mFaceNum = n;
    return true;
}

bool rCollision::setVertexNum(u32 n) {
    mHeader.mVertexNum = 0;
    if (!makeArray(mpVertices, n)) return false;
    mHeader.mVertexNum = n;
    return true;
}

bool rCollision::setAttributeNum(u32 n) {
    mHeader.mAttributeNum = 0;
    if (n > 0xFFFF || !makeArray(mpAttributes, n)) return false;
    mHeader.mAttributeNum = u16(n);
    return true;
}

void rCollision::clear() {
    setGroupNum(0);
    setTriangleNum(0);
    setFaceNum(0);
    setVertexNum(0);
    setAttributeNum(0);
    delete mpTopTree;
    mpTopTree = nullptr;
    delete mpTopGrid;
    mpTopGrid = nullptr;
    cGridEntry::destroyArray(mpTopGridEntries);
    mpTopGridEntries = nullptr;
}

bool rCollision::load(ZtStream* stream) {
    clear();
    if (stream == nullptr) return false;
    ZtStreamReader reader(stream, READ_BUFFER_SIZE);
    if (loadBody(&reader)) return true;
    clear();
    return false;
}

bool rCollision::loadBody(ZtStreamReader* reader) {
    u8 h[HEADER_SIZE];
    if (!readExact(reader, h, HEADER_SIZE)) return false;
    if (h[0] != 'S' || h[1] != 'B' || h[2] != 'C' || u32At(h + 4) != VERSION) return false;
    const u32 topKind = u32At(h + 8);
    const u32 groupKind = u32At(h + 12);
    const u32 groupNum = u16At(h + 16);
    const u32 attributeNum = u16At(h + 18);
    const u32 triangleNum = u32At(h + 20);
    const u32 faceNum = u32At(h + 24);
    const u32 vertexNum = u32At(h + 28);

    // Every record array must be in the file before any is made.
    const u64 recordBytes = u64(groupNum) * GROUP_SIZE + u64(triangleNum) * TRIANGLE_SIZE +
                            u64(faceNum) * FACE_SIZE + u64(vertexNum) * VERTEX_SIZE +
                            u64(attributeNum) * ATTRIBUTE_SIZE;
    if (recordBytes > bytesLeft(reader)) return false;

    if (!setGroupNum(groupNum) ||
        !readRecords(reader, mpGroups, groupNum, GROUP_SIZE, [](Group& g, const u8* r) {
            for (u32 i = 0; i < 4; ++i) {
                g.mMin[i] = f32At(r + i * 4);
                g.mMax[i] = f32At(r + 16 + i * 4);
            }
            g.mpTree = nullptr;
            g.mpGrid = nullptr;
            g.mpGridEntries = nullptr;
            g.mFirstTriangle = u32At(r + 44);
            g.mLeafNum = u16At(r + 48);
            g.mUnused50 = u16At(r + 50);
            g.mFirstFace = u32At(r + 52);
            g.mUnused56 = u32At(r + 56);
            g.mFirstVertex = u32At(r + 60);
            g.mUnused64 = u32At(r + 64);
            g.mId = u32At(r + 68);
            g.mUnused72[0] = u32At(r + 72);
            g.mUnused72[1] = u32At(r + 76);
        }))
        return false;
    if (!setTriangleNum(triangleNum) ||
        !readRecords(reader, mpTriangles, triangleNum, TRIANGLE_SIZE, [](Triangle& t, const u8* r) {
            t.mFace[0] = u16At(r);
            t.mFace[1] = u16At(r + 2);
            std::memcpy(t.mCorner, r + 4, 4);
            t.mAttribute = u16At(r + 8);
        }))
        return false;
    if (!setFaceNum(faceNum) || !readRecords(reader, mpFaces, faceNum, FACE_SIZE, [](Face& f, const u8* r) {
            for (u32 i = 0; i < 3; ++i) {
                f.mNormal[i] = f32At(r + i * 4);
                f.mVertex[i] = u16At(r + 12 + i * 2);
            }
            std::memcpy(f.mUser, r + 18, 14);
        }))
        return false;
    if (!setVertexNum(vertexNum) ||
        !readRecords(reader, mpVertices, vertexNum, VERTEX_SIZE, [](Vertex& v, const u8* r) {
            for (u32 i = 0; i < 3; ++i) v.mPos[i] = f32At(r + i * 4);
            v.mUser = u32At(r + 12);
        }))
        return false;
    if (!setAttributeNum(attributeNum) ||
        !readRecords(reader, mpAttributes, attributeNum, ATTRIBUTE_SIZE, [](Attribute& a, const u8* r) {
            for (u32 i = 0; i < 8; ++i) a.mWord[i] = u32At(r + i * 4);
        }))
        return false;
    if (!checkGroups()) return false;

    for (u32 i = 0; i < groupNum; ++i) {
        Group& g = mpGroups[i];
        if (!loadStructure(reader, groupKind, g.mLeafNum, g.mLeafNum, g.mpTree, g.mpGrid, g.mpGridEntries))
            return false;
    }
    if (!loadStructure(reader, topKind, groupNum, groupNum, mpTopTree, mpTopGrid, mpTopGridEntries)) return false;

    // The header copy: the first 36 bytes as read, the box with its fourth
    // components 0.
    std::memcpy(mHeader.mMagic, h, 4);
    mHeader.mVersion = VERSION;
    mHeader.mTopKind = topKind;
    mHeader.mGroupKind = groupKind;
    mHeader.mUserWord = u32At(h + 32);
    for (u32 i = 0; i < 3; ++i) {
        mHeader.mMin[i] = f32At(h + 48 + i * 4);
        mHeader.mMax[i] = f32At(h + 64 + i * 4);
    }
    mHeader.mMin[3] = 0.f;
    mHeader.mMax[3] = 0.f;
    return true;
}

// Every record a group reaches lies inside its array: its triangle range,
// the faces of those triangles, their vertices and attribute records, and
// the corner selectors name vertices of faces that exist.
bool rCollision::checkGroups() const {
    for (u32 i = 0; i < mHeader.mGroupNum; ++i) {
        const Group& g = mpGroups[i];
        if (u64(g.mFirstTriangle) + g.mLeafNum > mHeader.mTriangleNum) return false;
        for (u32 t = 0; t < g.mLeafNum; ++t) {
            const Triangle& tri = mpTriangles[g.mFirstTriangle + t];
            const bool two = tri.mFace[1] != NO_FACE;
            if (tri.mAttribute >= mHeader.mAttributeNum) return false;
            const u32 cornerLimit = two ? 5 : 2;
            if (tri.mCorner[0] > cornerLimit || tri.mCorner[1] > cornerLimit || tri.mCorner[2] > cornerLimit)
                return false;
            if (two && tri.mCorner[3] > 2) return false;
            for (u32 k = 0; k < (two ? 2u : 1u); ++k) {
                const u64 face = u64(g.mFirstFace) + tri.mFace[k];
                if (face >= mHeader.mFaceNum) return false;
                for (u16 v : mpFaces[face].mVertex)
                    if (u64(g.mFirstVertex) + v >= mHeader.mVertexNum) return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Walks

namespace {

// A grid walk of a mesh or group: each item is an entry record; an entry
// reached through several cells is reported once per query (its stamp word
// of the query's slot and level), and only when the shape reaches its box.
struct GridWalk {
    const ZtGeometry* shape;
    void* object;
    cBVHCollision::LeafFn fn;
    cGridEntry* entries;
    u32 entryNum;
    u32 user;

    static u32 onItem(void* object, u32 user, u32 item, const cGridCollision::Stamp& stamp) {
        auto* w = static_cast<GridWalk*>(object);
        if (item >= w->entryNum) return 0;
        cGridEntry& e = w->entries[item];
        u32& mark = e.mStamp[stamp.index()];
        if (mark == stamp.mValue) return 0;
        mark = stamp.mValue;
        ZtAABB box;
        box.minpos = ZtVector3(e.mMin[0], e.mMin[1], e.mMin[2]);
        box.maxpos = ZtVector3(e.mMax[0], e.mMax[1], e.mMax[2]);
        if (!w->shape->testAABB(&box)) return 0;
        return w->fn(w->object, user, item, 0);
    }
};

u32 walkGrid(const cGridCollision* grid, cGridEntry* entries, const ZtGeometry* shape, void* object,
             cBVHCollision::LeafFn fn, u32 user, u32 slot, bool first) {
    GridWalk w{shape, object, fn, entries, cGridEntry::getArrayCount(entries), user};
    return grid->query(shape, &w, &GridWalk::onItem, user, slot, first);
}

} // namespace

template <bool First>
u32 rCollision::walkMesh(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const {
    if (shape == nullptr || fn == nullptr) return 0;
    if (mHeader.mGroupNum == 1) {
        ZtAABB box;
        box.minpos = ZtVector3(mpGroups[0].mMin[0], mpGroups[0].mMin[1], mpGroups[0].mMin[2]);
        box.maxpos = ZtVector3(mpGroups[0].mMax[0], mpGroups[0].mMax[1], mpGroups[0].mMax[2]);
        return shape->testAABB(&box) ? fn(object, user, 0, 0) : 0;
    }
    if (mpTopTree != nullptr)
        return First ? mpTopTree->query(shape, object, fn, user, slot) : mpTopTree->queryAll(shape, object, fn, user, slot);
    if (mpTopGrid != nullptr) return walkGrid(mpTopGrid, mpTopGridEntries, shape, object, fn, user, slot, First);
    return 0;
}

template <bool First>
u32 rCollision::walkGroup(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                          u32 slot) const {
    if (shape == nullptr || fn == nullptr || group >= mHeader.mGroupNum) return 0;
    const cBVHCollision* tree = mpGroups[group].mpTree;
    if (tree != nullptr) return First ? tree->query(shape, object, fn, user, slot) : tree->queryAll(shape, object, fn, user, slot);
    const Group& g = mpGroups[group];
    if (g.mpGrid != nullptr) return walkGrid(g.mpGrid, g.mpGridEntries, shape, object, fn, user, slot, First);
    return 0;
}

u32 rCollision::query(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const {
    return walkMesh<true>(shape, object, fn, user, slot);
}

u32 rCollision::queryAll(const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user, u32 slot) const {
    return walkMesh<false>(shape, object, fn, user, slot);
}

u32 rCollision::queryGroup(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                           u32 slot) const {
    return walkGroup<true>(group, shape, object, fn, user, slot);
}

u32 rCollision::queryGroupAll(u32 group, const ZtGeometry* shape, void* object, cBVHCollision::LeafFn fn, u32 user,
                              u32 slot) const {
    return walkGroup<false>(group, shape, object, fn, user, slot);
}
