#include "collision/physics/units/rDynamicSbc.h"

#include "collision/mesh/cMeshRead.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cstring>

ZT_DEFINE_CLASS(rDynamicSbc, cResource, 0, 0);

namespace {

using nMeshRead::fits;

void readVector(ZtStreamReader& reader, ZtVector4& v) {
    v.x = reader.readF32();
    v.y = reader.readF32();
    v.z = reader.readF32();
    v.w = reader.readF32();
}

void writeVector(ZtStreamWriter& writer, const ZtVector4& v) {
    writer.writeF32(v.x);
    writer.writeF32(v.y);
    writer.writeF32(v.z);
    writer.writeF32(v.w);
}

} // namespace

rDynamicSbc::rDynamicSbc() {
    std::memset(jointToBone, NO_BONE, sizeof(jointToBone));
    mAttr.store(0x12, std::memory_order_relaxed);
}

rDynamicSbc::~rDynamicSbc() { clear(); }

void rDynamicSbc::clear() {
    triangles = {};
    boneIndices = {};
    bindPositions = {};
    boneWeights = {};
    bones = {};
    triangleAttributes = {};
    parts = {};
    vertexCount = triangleCount = boneCount = attributeCount = partCount = 0;
    std::memset(jointToBone, NO_BONE, sizeof(jointToBone));
}

bool rDynamicSbc::load(ZtStream* stream) {
    clear();
    if (stream == nullptr) return false;
    bool ok;
    {
        ZtStreamReader reader(stream, 20480);
        ok = loadBody(reader) && check();
    }
    if (!ok) clear();
    return ok;
}

bool rDynamicSbc::loadBody(ZtStreamReader& reader) {
    if (!fits(&reader, 1, HEADER_SIZE)) return false;
    if (reader.readU32() != MAGIC || reader.readU32() != VERSION) return false;
    const u32 vertices = reader.readU32();
    const u32 tris = reader.readU32();
    const u32 boneNum = reader.readU32();
    const u32 attrs = reader.readU32();
    const u32 partNum = reader.readU32();
    // Everything before the parts has a fixed size: it must all be there
    // before anything is allocated; each part needs at least its two words.
    const u64 fixed = u64(vertices) * (4 + 16 + 16) + u64(tris) * 8 + u64(boneNum) * BONE_RECORD_SIZE +
                      u64(attrs) * ATTRIBUTE_RECORD_SIZE + 256 + u64(partNum) * 8;
    if (!fits(&reader, 1, fixed)) return false;

    vertexCount = vertices;
    triangleCount = tris;
    boneCount = boneNum;
    attributeCount = attrs;
    partCount = partNum;
    boneIndices.resize(vertices);
    triangles.resize(tris);
    bindPositions.resize(vertices);
    boneWeights.resize(vertices);
    bones.resize(boneNum);
    triangleAttributes.resize(attrs);
    parts.resize(partNum);

    for (u32& b : boneIndices) b = reader.readU32();
    for (ZtVector4& p : bindPositions) readVector(reader, p);
    for (ZtVector4& w : boneWeights) readVector(reader, w);
    for (Triangle& t : triangles) {
        for (u16& v : t.mVertex) v = reader.readU16();
        t.mAttribute = reader.readU16();
    }
    for (Bone& b : bones) {
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c) b.mMatrix.m[r][c] = reader.readF32();
        if (!nMeshRead::readExact(&reader, b.mExtra, sizeof(b.mExtra))) return false;
    }
    for (Attribute& a : triangleAttributes)
        for (u32& w : a.mWord) w = reader.readU32();
    if (!nMeshRead::readExact(&reader, jointToBone, sizeof(jointToBone))) return false;
    for (Part& part : parts) {
        if (!fits(&reader, 1, 8)) return false;
        part.mId = reader.readU32();
        const u32 count = reader.readU32();
        if (!fits(&reader, count, 4)) return false;
        part.mEntries.resize(count);
        for (u32& e : part.mEntries) e = reader.readU32();
    }
    return true;
}

bool rDynamicSbc::check() const {
    // The influences skinning reads: the first always, the others up to the
    // first zero weight.
    for (u32 v = 0; v < vertexCount; ++v) {
        const f32 w[4] = {boneWeights[v].x, boneWeights[v].y, boneWeights[v].z, boneWeights[v].w};
        for (u32 k = 0; k < 4; ++k) {
            if (k > 0 && w[k] == 0.f) break;
            if (getBoneIndex(v, k) >= boneCount) return false;
        }
    }
    for (u8 b : jointToBone)
        if (b != NO_BONE && b >= boneCount) return false;
    for (const Triangle& t : triangles) {
        for (u16 v : t.mVertex)
            if (v >= vertexCount) return false;
        if (t.mAttribute >= attributeCount) return false;
    }
    for (const Part& part : parts) {
        if (part.mId >= PART_ID_LIMIT) return false;
        for (u32 e : part.mEntries)
            if (e >= triangleCount) return false;
        const u32 n = u32(part.mEntries.size());
        // The largest chunk of the part must number its leaves in 16 bits.
        const u32 largest = getChunkCount(n) == 1 ? n : n - 3 * (n >> 2);
        if (largest > CHUNK_LIMIT) return false;
    }
    return true;
}

bool rDynamicSbc::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    ZtStreamWriter writer(stream, 4096, 4096);
    writer.writeU32(MAGIC);
    writer.writeU32(VERSION);
    writer.writeU32(vertexCount);
    writer.writeU32(triangleCount);
    writer.writeU32(boneCount);
    writer.writeU32(attributeCount);
    writer.writeU32(partCount);
    for (u32 b : boneIndices) writer.writeU32(b);
    for (const ZtVector4& p : bindPositions) writeVector(writer, p);
    for (const ZtVector4& w : boneWeights) writeVector(writer, w);
    for (const Triangle& t : triangles) {
        for (u16 v : t.mVertex) writer.writeU16(v);
        writer.writeU16(t.mAttribute);
    }
    for (const Bone& b : bones) {
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c) writer.writeF32(b.mMatrix.m[r][c]);
        writer.write(b.mExtra, sizeof(b.mExtra));
    }
    for (const Attribute& a : triangleAttributes)
        for (u32 w : a.mWord) writer.writeU32(w);
    writer.write(jointToBone, sizeof(jointToBone));
    for (const Part& part : parts) {
        writer.writeU32(part.mId);
        writer.writeU32(u32(part.mEntries.size()));
        for (u32 e : part.mEntries) writer.writeU32(e);
    }
    writer.flush();
    return true;
}
