#include "collision/resource/rCollisionObj.h"

#include "collision/cObjectBlock.h"
#include "collision/mesh/cMeshRead.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomConvex.h"

#include <cstring>

ZT_DEFINE_CLASS(rCollisionObj, cResource, 0, 0);
ZtDTIT<rCollisionObj::cPartsData> rCollisionObj::cPartsData::DTI("rCollisionObj::cPartsData", &ZtObject::DTI,
                                                                  sizeof(rCollisionObj::cPartsData), 0, 0, 0);

namespace {

using namespace nMeshRead;

ZtAllocator* resourceAllocator() { return ZtDTI::getAllocator(&rCollisionObj::DTI); }
ZtAllocator* partAllocator() { return ZtDTI::getAllocator(&rCollisionObj::cPartsData::DTI); }

// Smallest bytes a shape takes in a part: its word, its kind and a sphere.
constexpr u64 MIN_SHAPE_BYTES = 4 + 4 + 16;

} // namespace

u32 rCollisionObj::storedSize(u32 kind) {
    switch (kind) {
    case ZtGeometry::TYPE_SPHERE: return 16;
    case ZtGeometry::TYPE_CAPSULE: return 36;
    case ZtGeometry::TYPE_AABB: return 32;
    case ZtGeometry::TYPE_OBB: return 80;
    case ZtGeometry::TYPE_TRIANGLE: return 48;
    default: return 0;
    }
}

// ---- parts ----

rCollisionObj::cPartsData::cPartsData() { mGeometryArray.setAutoDelete(true); }

rCollisionObj::cPartsData::~cPartsData() { clear(); }

void rCollisionObj::cPartsData::clear() {
    mGeometryArray.clear(true);
    if (mpGeometryWord != nullptr) partAllocator()->free(mpGeometryWord);
    mpGeometryWord = nullptr;
    for (void*& buffer : mpBuffer) {
        if (buffer != nullptr) partAllocator()->free(buffer);
        buffer = nullptr;
    }
}

bool rCollisionObj::cPartsData::read(ZtStreamReader* reader) {
    clear();
    u8 head[PART_HEAD_SIZE];
    if (!readExact(reader, head, PART_HEAD_SIZE)) return false;
    const u32 s = u32At(head);
    mPartsWord = u32At(head + 4);
    for (u32 v = 0; v < 2; ++v)
        mPartsVector[v] = ZtVector4(f32At(head + 8 + 16 * v), f32At(head + 12 + 16 * v), f32At(head + 16 + 16 * v),
                                    f32At(head + 20 + 16 * v));
    if (u64(s) * MIN_SHAPE_BYTES > bytesLeft(reader)) return false;
    if (s != 0) {
        mpGeometryWord = static_cast<u32*>(partAllocator()->alloc(s * 4, 16));
        if (mpGeometryWord == nullptr) return false;
        for (u32 i = 0; i < s; ++i) {
            u8 w[4];
            if (!readExact(reader, w, 4)) return false;
            mpGeometryWord[i] = u32At(w);
        }
        if (mGeometryArray.resize(s) != s) return false;
    }
    for (u32 i = 0; i < s; ++i) {
        u8 k[4];
        if (!readExact(reader, k, 4)) return false;
        const u32 kind = u32At(k);
        // A kind without a stored form here would leave its record unread
        // and every later field misplaced: the file is refused.
        const u32 size = storedSize(kind);
        if (size == 0 || size > bytesLeft(reader)) return false;
        ZtGeometry* shape = ZtGeometry::createByType(kind);
        if (shape == nullptr) return false;
        shape->mType = kind;
        if (ZtGeomConvex* convex = ztCast<ZtGeomConvex>(shape)) convex->mMargin = ZtGeomConvex::DEFAULT_MARGIN;
        shape->load(reader);
        mGeometryArray.set(shape, i);
    }
    return true;
}

void rCollisionObj::cPartsData::write(ZtStreamWriter* writer) const {
    const u32 s = mGeometryArray.getLength();
    writer->writeU32(s);
    writer->writeU32(mPartsWord);
    for (const ZtVector4& v : mPartsVector) {
        const f32 f[4] = {v.x, v.y, v.z, v.w};
        for (f32 x : f) {
            u32 bits;
            std::memcpy(&bits, &x, 4);
            writer->writeU32(bits);
        }
    }
    for (u32 i = 0; i < s; ++i) writer->writeU32(mpGeometryWord != nullptr ? mpGeometryWord[i] : 0);
    for (u32 i = 0; i < s; ++i) {
        const ZtGeometry* shape = static_cast<const ZtGeometry*>(mGeometryArray.get(i));
        writer->writeU32(shape->mType);
        shape->save(writer);
    }
}

// ---- resource ----

rCollisionObj::rCollisionObj() { mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed); }

rCollisionObj::~rCollisionObj() { freeArrays(); }

void rCollisionObj::freeArrays() {
    cObjectBlock::destroy(partAllocator(), mpPartsArray);
    mpPartsArray = nullptr;
    mPartsNum = 0;
    if (mpRecordArray != nullptr) resourceAllocator()->free(mpRecordArray);
    mpRecordArray = nullptr;
    mRecordNum = 0;
}

void rCollisionObj::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mMagic", P::TYPE_U32, this, &mMagic));
    list->addProperty(P::member("mVersion", P::TYPE_U32, this, &mVersion));
    list->addProperty(P::member("mPartsNum", P::TYPE_U32, this, &mPartsNum));
    cResource::registerProperties(list);
}

bool rCollisionObj::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    ZtStreamReader reader(stream, READ_BUFFER_SIZE);
    return loadData(&reader);
}

bool rCollisionObj::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    ZtStreamWriter writer(stream, WRITE_BUFFER_SIZE);
    const bool saved = saveData(&writer);
    writer.flush();
    return saved;
}

bool rCollisionObj::loadData(ZtStreamReader* reader) {
    u8 head[16];
    if (!readExact(reader, head, 8)) return false;
    mMagic = u32At(head);
    mVersion = u32At(head + 4);
    if (mVersion != VERSION) return false;
    if (!readExact(reader, head + 8, 8)) return false;
    const u32 r = u32At(head + 8);
    const u32 p = u32At(head + 12);
    // Both counts in 64 bits against what the file holds, before anything
    // is sized from them.
    if (u64(r) * RECORD_SIZE + u64(p) * PART_HEAD_SIZE > bytesLeft(reader)) return false;

    u8* records = nullptr;
    if (r != 0) {
        records = static_cast<u8*>(resourceAllocator()->alloc(r * RECORD_SIZE, 16));
        if (records == nullptr) return false;
        if (!readExact(reader, records, r * RECORD_SIZE)) {
            resourceAllocator()->free(records);
            return false;
        }
    }
    cPartsData* parts = cObjectBlock::create<cPartsData>(partAllocator(), p);
    bool ok = parts != nullptr;
    for (u32 i = 0; ok && i < p; ++i) ok = parts[i].read(reader);
    if (!ok) {
        cObjectBlock::destroy(partAllocator(), parts);
        if (records != nullptr) resourceAllocator()->free(records);
        return false;
    }
    freeArrays();
    mpRecordArray = records;
    mRecordNum = r;
    mpPartsArray = parts;
    mPartsNum = p;
    return true;
}

bool rCollisionObj::saveData(ZtStreamWriter* writer) {
    writer->writeU32(mMagic);
    writer->writeU32(mVersion);
    if (mVersion != VERSION) return false;
    writer->writeU32(mRecordNum);
    writer->writeU32(mPartsNum);
    if (mRecordNum != 0) writer->write(mpRecordArray, mRecordNum * RECORD_SIZE);
    for (u32 i = 0; i < mPartsNum; ++i) mpPartsArray[i].write(writer);
    return true;
}
