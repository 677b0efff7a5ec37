#include "collision/zone/nZoneShapeInfo.h"

#include "collision/zone/nZoneShapes.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(nZone::ShapeInfoBase, ZtObject, 0, 0);
ZT_DEFINE_CLASS(nZone::ShapeInfoGlobal, nZone::ShapeInfoBase, 0, 0);

namespace nZone {

// ---------------------------------------------------------------------------
// Helpers

bool RecordReader::take(void* out, u32 size) {
    if (!mOk) {
        std::memset(out, 0, size);
        return false;
    }
    if (mpReader == nullptr || mpReader->read(out, size) != size) {
        mOk = false;
        std::memset(out, 0, size);
        return false;
    }
    return true;
}

u8 RecordReader::readU8() {
    u8 v = 0;
    take(&v, 1);
    return v;
}

u32 RecordReader::readU32() {
    u8 b[4];
    if (!take(b, 4)) return 0;
    return u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
}

f32 RecordReader::readF32() {
    const u32 bits = readU32();
    f32 f;
    std::memcpy(&f, &bits, 4);
    return f;
}

void RecordReader::readVector(ZtVector3* out) {
    out->x = readF32();
    out->y = readF32();
    out->z = readF32();
    out->w = readF32();
}

void writeVector(ZtStreamWriter* writer, const ZtVector3& v) {
    writer->writeF32(v.x);
    writer->writeF32(v.y);
    writer->writeF32(v.z);
    writer->writeF32(v.w);
}

ZtVector3 rotateVector(const ZtMatrix& m, const ZtVector3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0], p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2]};
}

ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) {
    const ZtVector3 r = rotateVector(m, p);
    return {r.x + m.m[3][0], r.y + m.m[3][1], r.z + m.m[3][2]};
}

f32 largestRowLength(const ZtMatrix& m) {
    f32 best = 0.f;
    for (u32 i = 0; i < 3; ++i) {
        const f32 sq = m.m[i][0] * m.m[i][0] + m.m[i][1] * m.m[i][1] + m.m[i][2] * m.m[i][2] + m.m[i][3] * m.m[i][3];
        if (sq > best) best = sq;
    }
    return std::sqrt(best);
}

ZtVector3 unitOrSame(const ZtVector3& v) {
    ZtVector3 u = v;
    u.normalize();
    return u;
}

f32 decayRatio(f32 d, f32 w) {
    if (!(w > d) || !(w > 0.f)) return 0.f;
    return clampWeight(1.f - d / w);
}

// ---------------------------------------------------------------------------
// ShapeInfoBase

ShapeInfoBase::ShapeInfoBase() : mDecay(1.0f), mIsNativeData(false) {}

ShapeInfoBase::~ShapeInfoBase() = default;

namespace {
const ZtVector3* getCentre(ShapeInfoBase* s, ZtVector3* out) { return s->getCenterPos(out); }
void setCentre(ShapeInfoBase* s, const ZtVector3* c) { s->setCenterPos(c); }
} // namespace

void ShapeInfoBase::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mIsNativeData", 0x10003u, this, &mIsNativeData));
    list->addProperty(ZtProperty::accessor<&getCentre, &setCentre>("CenterPos", 0x20014u, this));
    list->addProperty(ZtProperty::member("mDecay", 0xCu, this, &mDecay));
}

bool ShapeInfoBase::copy(const ShapeInfoBase* src) {
    if (!isSameKind(src)) return false;
    mDecay = src->mDecay;
    return true;
}

const ZtVector3* ShapeInfoBase::offset(const ZtVector3* v) { return v; }
u32 ShapeInfoBase::getType() const { return TYPE_BASE; }
bool ShapeInfoBase::checkPoint(const ZtVector3*) const { return false; }
bool ShapeInfoBase::checkLineSegment(const ZtLineSegment*) const { return false; }
bool ShapeInfoBase::checkGeometry(const ZtGeometry*) const { return false; }
bool ShapeInfoBase::checkAABB(const ZtAABB*) const { return false; }
bool ShapeInfoBase::calcContact(const ZtVector3*, ZtCollision::Contact*) const { return false; }

bool ShapeInfoBase::loadPrefix(ZtStreamReader* reader) {
    RecordReader in(reader);
    const f32 decay = in.readF32();
    const u8 native = in.readU8();
    if (!in.ok()) return false;
    mDecay = decay;
    mIsNativeData = native == 1;
    return true;
}

void ShapeInfoBase::savePrefix(ZtStreamWriter* writer) const {
    writer->writeF32(mDecay);
    writer->writeU8(mIsNativeData ? 1 : 0);
}

bool ShapeInfoBase::load(ZtStreamReader* reader) { return loadPrefix(reader); }
void ShapeInfoBase::save(ZtStreamWriter* writer) const { savePrefix(writer); }

bool ShapeInfoBase::hasAABB() const { return false; }

ZtAABB* ShapeInfoBase::getAABB(ZtAABB* out) const {
    *out = ZtAABB{};
    return out;
}

bool ShapeInfoBase::hasBoundingSphere() const { return false; }

ZtSphere* ShapeInfoBase::getBoundingSphere(ZtSphere* out) const {
    out->pos = ZtVector3(0.f, 50.f, 0.f);
    out->r = 50.f;
    return out;
}

ZtVector3* ShapeInfoBase::getCenterPos(ZtVector3* out) const {
    *out = ZtVector3(0.f, 50.f, 0.f);
    return out;
}

void ShapeInfoBase::setCenterPos(const ZtVector3*) {}
ShapeInfoBase* ShapeInfoBase::getTranslated(ShapeInfoBase* out, const ZtVector3*) const { return out; }
const ZtVector3* ShapeInfoBase::translate(const ZtVector3* v) { return v; }
ShapeInfoBase* ShapeInfoBase::getRotated(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoBase::rotate(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoBase::getRotatedEuler(ShapeInfoBase* out, const ZtVector3* angles) const {
    const ZtMatrix m = eulerRotation(angles);
    return getRotated(out, &m);
}

void ShapeInfoBase::rotateEuler(const ZtVector3* angles) {
    const ZtMatrix m = eulerRotation(angles);
    rotate(&m);
}

ShapeInfoBase* ShapeInfoBase::getTransformed(ShapeInfoBase* out, const ZtMatrix*) const { return out; }
void ShapeInfoBase::transform(const ZtMatrix*) {}

ShapeInfoBase* ShapeInfoBase::getTransformedEuler(ShapeInfoBase* out, const ZtVector3* angles,
                                                  const ZtVector3* position) const {
    ZtMatrix m;
    m.setEulerXYZ(*angles, *position);
    return getTransformed(out, &m);
}

void ShapeInfoBase::transformEuler(const ZtVector3* angles, const ZtVector3* position) {
    ZtMatrix m;
    m.setEulerXYZ(*angles, *position);
    transform(&m);
}

ShapeInfoBase* ShapeInfoBase::getTransformedQuat(ShapeInfoBase* out, const ZtVector4* q,
                                                 const ZtVector3* position) const {
    const ZtMatrix m = quatMatrix(q, position);
    return getTransformed(out, &m);
}

void ShapeInfoBase::transformQuat(const ZtVector4* q, const ZtVector3* position) {
    const ZtMatrix m = quatMatrix(q, position);
    transform(&m);
}

f32 ShapeInfoBase::calcDecayWeight(const ZtVector3*) const { return 0.f; }

ZtMatrix ShapeInfoBase::eulerRotation(const ZtVector3* angles) {
    ZtMatrix m;
    m.setEulerXYZ(*angles, ZtVector3());
    for (u32 i = 0; i < 3; ++i) m.m[i][3] = 0.f;
    m.m[3][0] = m.m[3][1] = m.m[3][2] = 0.f;
    m.m[3][3] = 1.f;
    return m;
}

ZtMatrix ShapeInfoBase::quatMatrix(const ZtVector4* q, const ZtVector3* position) {
    const f32 x = q->x, y = q->y, z = q->z, w = q->w;
    ZtMatrix m;
    m.m[0][0] = 1.f - 2.f * (y * y + z * z);
    m.m[0][1] = 2.f * (x * y + w * z);
    m.m[0][2] = 2.f * (x * z - w * y);
    m.m[0][3] = 0.f;
    m.m[1][0] = 2.f * (x * y - w * z);
    m.m[1][1] = 1.f - 2.f * (x * x + z * z);
    m.m[1][2] = 2.f * (y * z + w * x);
    m.m[1][3] = 0.f;
    m.m[2][0] = 2.f * (x * z + w * y);
    m.m[2][1] = 2.f * (y * z - w * x);
    m.m[2][2] = 1.f - 2.f * (x * x + y * y);
    m.m[2][3] = 0.f;
    m.m[3][0] = position->x;
    m.m[3][1] = position->y;
    m.m[3][2] = position->z;
    m.m[3][3] = 1.f;
    return m;
}

ShapeInfoBase* ShapeInfoBase::create(u32 type) {
    switch (type) {
    case TYPE_BASE: return new ShapeInfoBase();
    case TYPE_AREA: return new ShapeInfoArea();
    case TYPE_AABB: return new ShapeInfoAABB();
    case TYPE_OBB: return new ShapeInfoOBB();
    case TYPE_SPHERE: return new ShapeInfoSphere();
    case TYPE_CAPSULE: return new ShapeInfoCapsule();
    case TYPE_CYLINDER: return new ShapeInfoCylinder();
    case TYPE_POINT: return new ShapeInfoPoint();
    case TYPE_LINE: return new ShapeInfoLine();
    case TYPE_PANEL: return new ShapeInfoPanel();
    case TYPE_CONE: return new ShapeInfoCone();
    case TYPE_GLOBAL: return new ShapeInfoGlobal();
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// ShapeInfoGlobal

ShapeInfoGlobal::ShapeInfoGlobal() = default;
ShapeInfoGlobal::~ShapeInfoGlobal() = default;
u32 ShapeInfoGlobal::getType() const { return TYPE_GLOBAL; }
bool ShapeInfoGlobal::checkPoint(const ZtVector3*) const { return true; }
bool ShapeInfoGlobal::checkLineSegment(const ZtLineSegment*) const { return true; }
bool ShapeInfoGlobal::checkGeometry(const ZtGeometry*) const { return true; }
bool ShapeInfoGlobal::checkAABB(const ZtAABB*) const { return true; }

bool ShapeInfoGlobal::calcContact(const ZtVector3* p, ZtCollision::Contact* out) const {
    out->set(*p, ZtVector3(), 0.f, 0.f, 1);
    return true;
}

ZtVector3* ShapeInfoGlobal::getCenterPos(ZtVector3* out) const {
    *out = ZtVector3();
    return out;
}

} // namespace nZone
