#include "collision/resource/rConvexHull.h"

#include "collision/mesh/cMeshRead.h"
#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(rConvexHull, cResource, 0, 0);

namespace {

using namespace nMeshRead;

ZtAllocator* arrayAllocator() { return ZtDTI::getAllocator(&rConvexHull::DTI); }

template <class T>
T* allocArray(u64 count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(arrayAllocator()->alloc(u32(count * sizeof(T)), 16));
}

template <class T>
void freeArray(T*& p) {
    if (p != nullptr) arrayAllocator()->free(p);
    p = nullptr;
}

// The arrays of a hull being read: they replace the resource's only once
// the whole file has been read and checked.
struct Arrays {
    ZtVector3* vertices = nullptr;
    u32* counts = nullptr;
    u32* neighbors = nullptr;
    ~Arrays() {
        freeArray(vertices);
        freeArray(counts);
        freeArray(neighbors);
    }
};

} // namespace

rConvexHull::rConvexHull() { clear(); }

rConvexHull::~rConvexHull() { clear(); }

void rConvexHull::clear() {
    freeArray(mpVertexArray);
    freeArray(mpNeighborNumArray);
    freeArray(mpNeighborArray);
    mVertexNum = 0;
    mNeighborStride = 0;
    mBoundsMin = ZtVector3();
    mBoundsMax = ZtVector3();
    mBoundingSphere = ZtVector4();
    mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed);
}

bool rConvexHull::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    ZtStreamReader reader(stream, READ_BUFFER_SIZE);
    return loadBody(&reader);
}

bool rConvexHull::loadBody(ZtStreamReader* reader) {
    u8 head[12];
    if (!readExact(reader, head, 8)) return false;
    mMagic = u32At(head);
    mVersion = u8(u32At(head + 4));
    if (mMagic != MAGIC || mVersion != VERSION) return false;
    if (!readExact(reader, head, 4)) return false;
    const u32 v = u32At(head);
    // Vertices, counts, the stride and the bounds must be in the file
    // before anything is sized from V.
    if (!fits(reader, v, 16) || bytesLeft(reader) < u64(v) * 16 + 4 + 40) return false;

    Arrays a;
    a.vertices = allocArray<ZtVector3>(v);
    a.counts = allocArray<u32>(v);
    if (v != 0 && (a.vertices == nullptr || a.counts == nullptr)) return false;
    u8 rec[16];
    for (u32 i = 0; i < v; ++i) {
        if (!readExact(reader, rec, 12)) return false;
        a.vertices[i] = ZtVector3(f32At(rec), f32At(rec + 4), f32At(rec + 8));
    }
    u64 total = 0;
    for (u32 i = 0; i < v; ++i) {
        if (!readExact(reader, rec, 4)) return false;
        a.counts[i] = u32At(rec);
        total += a.counts[i];
    }
    if (!readExact(reader, rec, 4)) return false;
    const u32 s = u32At(rec);
    // No vertex has more distinct neighbours than there are vertices: a
    // wider row would only size the table from an unchecked number.
    if (s > v) return false;
    for (u32 i = 0; i < v; ++i)
        if (a.counts[i] > s) return false;
    if (total * 4 + 40 > bytesLeft(reader)) return false;
    const u64 cells = u64(s) * v;
    if (cells * sizeof(u32) > 0xFFFFFFF0ull) return false;
    a.neighbors = allocArray<u32>(cells);
    if (cells != 0 && a.neighbors == nullptr) return false;
    for (u64 k = 0; k < cells; ++k) a.neighbors[k] = 0;
    for (u32 i = 0; i < v; ++i) {
        for (u32 j = 0; j < a.counts[i]; ++j) {
            if (!readExact(reader, rec, 4)) return false;
            const u32 n = u32At(rec);
            if (n >= v) return false;
            a.neighbors[u64(i) * s + j] = n;
        }
    }
    u8 tail[40];
    if (!readExact(reader, tail, 40)) return false;

    freeArray(mpVertexArray);
    freeArray(mpNeighborNumArray);
    freeArray(mpNeighborArray);
    mVertexNum = v;
    mNeighborStride = s;
    mpVertexArray = a.vertices;
    mpNeighborNumArray = a.counts;
    mpNeighborArray = a.neighbors;
    a.vertices = nullptr;
    a.counts = nullptr;
    a.neighbors = nullptr;
    mBoundsMax = ZtVector3(f32At(tail), f32At(tail + 4), f32At(tail + 8));
    mBoundsMin = ZtVector3(f32At(tail + 12), f32At(tail + 16), f32At(tail + 20));
    mBoundingSphere = ZtVector4(f32At(tail + 24), f32At(tail + 28), f32At(tail + 32), f32At(tail + 36));
    return true;
}

bool rConvexHull::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    ZtStreamWriter w(stream, WRITE_BUFFER_SIZE);
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    w.writeU32(mVertexNum);
    for (u32 i = 0; i < mVertexNum; ++i) {
        w.writeF32(mpVertexArray[i].x);
        w.writeF32(mpVertexArray[i].y);
        w.writeF32(mpVertexArray[i].z);
    }
    for (u32 i = 0; i < mVertexNum; ++i) w.writeU32(mpNeighborNumArray[i]);
    w.writeU32(mNeighborStride);
    for (u32 i = 0; i < mVertexNum; ++i)
        for (u32 j = 0; j < mpNeighborNumArray[i]; ++j) w.writeU32(getNeighbor(i, j));
    const f32 tail[10] = {mBoundsMax.x,       mBoundsMax.y,       mBoundsMax.z,       mBoundsMin.x,
                          mBoundsMin.y,       mBoundsMin.z,       mBoundingSphere.x, mBoundingSphere.y,
                          mBoundingSphere.z, mBoundingSphere.w};
    for (f32 f : tail) w.writeF32(f);
    w.flush();
    return true;
}
