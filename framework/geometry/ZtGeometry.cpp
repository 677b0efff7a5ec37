#include "framework/geometry/ZtGeometry.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <bit>

ZT_DEFINE_CLASS(ZtGeometry, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

using ZtCollision::Contact;

ZtGeometry::~ZtGeometry() = default;

void ZtGeometry::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mType", 0x20010006, this, &mType));
}

void ZtGeometry::load(ZtStreamReader*) {}
void ZtGeometry::save(ZtStreamWriter*) const {}

ZtAABB* ZtGeometry::getAABB(ZtAABB* out) const {
    out->minpos = ZtVector3(-1.f, -1.f, -1.f);
    out->maxpos = ZtVector3(1.f, 1.f, 1.f);
    return out;
}

ZtSphere* ZtGeometry::getBoundingSphere(ZtSphere* out) const {
    out->pos = ZtVector3(0.f, 0.f, 0.f);
    out->r = 1.f;
    return out;
}

bool ZtGeometry::isDegenerate() const { return false; }
const ZtMatrix* ZtGeometry::transform(const ZtGeometry*, const ZtMatrix* m) { return m; }
const ZtGeometry* ZtGeometry::copy(const ZtGeometry* source) { return source; }

bool ZtGeometry::testCylinder(const ZtCylinder*) const { return false; }
bool ZtGeometry::testTriangle(const ZtTriangle*) const { return false; }
bool ZtGeometry::testPlaneXZ(const ZtPlaneXZ*) const { return false; }
bool ZtGeometry::testPlane(const ZtPlane*) const { return false; }
bool ZtGeometry::testOBB(const ZtOBB*) const { return false; }
bool ZtGeometry::testAABB(const ZtAABB*) const { return false; }
bool ZtGeometry::testCapsule(const ZtCapsule*) const { return false; }
bool ZtGeometry::testSphere(const ZtSphere*) const { return false; }
bool ZtGeometry::testLineSegment(const ZtLineSegment*) const { return false; }
bool ZtGeometry::testRay(const ZtRay*) const { return false; }
bool ZtGeometry::testLine(const ZtLine*) const { return false; }
bool ZtGeometry::testPoint(const ZtVector3*) const { return false; }

bool ZtGeometry::contactTriangle(const ZtTriangle*, Contact*) const { return false; }
bool ZtGeometry::contactPlaneXZ(const ZtPlaneXZ*, Contact*) const { return false; }
bool ZtGeometry::contactPlane(const ZtPlane*, Contact*) const { return false; }
bool ZtGeometry::contactOBB(const ZtOBB*, Contact*) const { return false; }
bool ZtGeometry::contactAABB(const ZtAABB*, Contact*) const { return false; }
bool ZtGeometry::contactCapsule(const ZtCapsule*, Contact*) const { return false; }
bool ZtGeometry::contactSphere(const ZtSphere*, Contact*) const { return false; }
bool ZtGeometry::contactLineSegment(const ZtLineSegment*, Contact*) const { return false; }
bool ZtGeometry::contactRay(const ZtRay*, Contact*) const { return false; }
bool ZtGeometry::contactLine(const ZtLine*, Contact*) const { return false; }
bool ZtGeometry::contactPoint(const ZtVector3*, Contact*) const { return false; }

bool ZtGeometry::pushOutOBB(const ZtOBB*, Contact*) const { return false; }
bool ZtGeometry::pushOutAABB(const ZtAABB*, Contact*) const { return false; }
bool ZtGeometry::pushOutCapsule(const ZtCapsule*, Contact*) const { return false; }
bool ZtGeometry::pushOutSphere(const ZtSphere*, Contact*) const { return false; }

bool ZtGeometry::sweepTriangle(const ZtTriangle*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepPlaneXZ(const ZtPlaneXZ*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepPlane(const ZtPlane*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepOBB(const ZtOBB*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepAABB(const ZtAABB*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepCapsule(const ZtCapsule*, const ZtVector3*, Contact*) const { return false; }
bool ZtGeometry::sweepSphere(const ZtSphere*, const ZtVector3*, Contact*) const { return false; }

bool ZtGeometry::sweepMovingCapsule(const ZtCapsule*, const ZtVector3*, const ZtVector3*, Contact*, Contact*) const {
    return false;
}
bool ZtGeometry::sweepMovingSphere(const ZtSphere*, const ZtVector3*, const ZtVector3*, Contact*, Contact*) const {
    return false;
}

namespace {

// The partner as the class that holds the record its kind names, or null.
// The kind word is a writable property, so it is not trusted alone.
template <class T>
const T* holderOf(const ZtGeometry* partner) {
    return partner->isKindOf(&T::DTI) ? static_cast<const T*>(partner) : nullptr;
}

} // namespace

bool ZtGeometry::contactByKind(const ZtGeometry* target, const ZtGeometry* partner, Contact* contact) {
    if (target == nullptr || partner == nullptr) return false;
    switch (partner->mType) {
    case TYPE_SPHERE:
        if (const ZtGeomSphere* s = holderOf<ZtGeomSphere>(partner)) return target->contactSphere(&s->mSphere, contact);
        return false;
    case TYPE_CAPSULE:
    case TYPE_LINESWEPTSPHERE:
        if (const ZtGeomCapsule* c = holderOf<ZtGeomCapsule>(partner)) {
            return target->contactCapsule(&c->mCapsule, contact);
        }
        return false;
    case TYPE_AABB:
        if (const ZtGeomAABB* b = holderOf<ZtGeomAABB>(partner)) return target->contactAABB(&b->mAABB, contact);
        return false;
    case TYPE_OBB:
        if (const ZtGeomOBB* b = holderOf<ZtGeomOBB>(partner)) return target->contactOBB(&b->mOBB, contact);
        return false;
    default: return false;
    }
}

void ZtGeometry::readInterleaved(ZtStreamReader* reader, ZtVector3* const* vectors, u32 count) {
    for (u32 i = 0; i < count; ++i) vectors[i]->x = reader->readF32();
    for (u32 i = 0; i < count; ++i) vectors[i]->y = reader->readF32();
    for (u32 i = 0; i < count; ++i) vectors[i]->z = reader->readF32();
    for (u32 i = 0; i < count; ++i) vectors[i]->w = reader->readF32();
}

void ZtGeometry::writeInterleaved(ZtStreamWriter* writer, const ZtVector3* const* vectors, u32 count) {
    for (u32 i = 0; i < count; ++i) writeF32Bits(writer, vectors[i]->x);
    for (u32 i = 0; i < count; ++i) writeF32Bits(writer, vectors[i]->y);
    for (u32 i = 0; i < count; ++i) writeF32Bits(writer, vectors[i]->z);
    for (u32 i = 0; i < count; ++i) writeF32Bits(writer, vectors[i]->w);
}

void ZtGeometry::writeF32Bits(ZtStreamWriter* writer, f32 value) { writer->writeU32(std::bit_cast<u32>(value)); }

namespace ZtGeomMath {

ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

f32 largestRowLengthSq(const ZtMatrix& m) {
    f32 best = 0.f;
    for (u32 row = 0; row < 3; ++row) {
        const ZtVector4 r = m.getRow(row);
        const f32 sq = r.dot(r);
        if (sq > best) best = sq;
    }
    return best;
}

} // namespace ZtGeomMath
