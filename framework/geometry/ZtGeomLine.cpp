#include "framework/geometry/ZtGeomLine.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionLineOverlap.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

ZT_DEFINE_CLASS(ZtGeomLine, ZtGeometry, 0, 0);

using ZtCollision::Contact;

using ZtCollision::reportLineKindContact;
using ZtCollision::reportLineKindDistance;

ZtGeomLine::~ZtGeomLine() = default;

void ZtGeomLine::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mLine.from", 0x20000014, this, &mLine.from));
    list->addProperty(ZtProperty::member("mLine.dir", 0x20000014, this, &mLine.dir));
    list->addProperty(ZtProperty::member("mLine", ZtProperty::TYPE_LINE, this, &mLine));
}

void ZtGeomLine::load(ZtStreamReader* reader) {
    ZtVector3* const v[2] = {&mLine.from, &mLine.dir};
    readInterleaved(reader, v, 2);
}

void ZtGeomLine::save(ZtStreamWriter* writer) const {
    const ZtVector3* const v[2] = {&mLine.from, &mLine.dir};
    writeInterleaved(writer, v, 2);
}

const ZtGeometry* ZtGeomLine::copy(const ZtGeometry* source) {
    if (const ZtGeomLine* src = ztCast<ZtGeomLine>(source)) {
        mLine.from = ZtVector3(src->mLine.from.x, src->mLine.from.y, src->mLine.from.z);
        mLine.dir = ZtVector3(src->mLine.dir.x, src->mLine.dir.y, src->mLine.dir.z);
    }
    return source;
}

// ---- tests ----

bool ZtGeomLine::testCylinder(const ZtCylinder* other) const { return ZtCollision::testCylinderLine(other, &mLine); }
bool ZtGeomLine::testTriangle(const ZtTriangle* other) const { return ZtCollision::testTriangleLine(other, &mLine); }
bool ZtGeomLine::testPlane(const ZtPlane* other) const { return ZtCollision::testLinePlane(&mLine, other); }
bool ZtGeomLine::testOBB(const ZtOBB* other) const { return ZtCollision::testOBBLine(other, &mLine); }
bool ZtGeomLine::testAABB(const ZtAABB* other) const { return ZtCollision::testAABBLine(other, &mLine); }
bool ZtGeomLine::testCapsule(const ZtCapsule* other) const { return ZtCollision::testCapsuleLine(other, &mLine); }
bool ZtGeomLine::testSphere(const ZtSphere* other) const { return ZtCollision::testSphereLine(other, &mLine); }
bool ZtGeomLine::testLineSegment(const ZtLineSegment* other) const {
    return ZtCollision::testLineLineSegment(&mLine, other);
}
bool ZtGeomLine::testRay(const ZtRay* other) const { return ZtCollision::testLineRay(&mLine, other); }
bool ZtGeomLine::testLine(const ZtLine* other) const { return ZtCollision::testLineLine(&mLine, other); }
bool ZtGeomLine::testPoint(const ZtVector3* other) const { return ZtCollision::testLinePoint(&mLine, other); }

// ---- contacts: the parameter along this line only ----

bool ZtGeomLine::contactTriangle(const ZtTriangle* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactTriangleLine(other, &mLine, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactPlane(const ZtPlane* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::intersectLinePlane(&mLine, other, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactOBB(const ZtOBB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactOBBLine(other, &mLine, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactAABB(const ZtAABB* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactAABBLine(other, &mLine, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactCapsule(const ZtCapsule* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactCapsuleLine(other, &mLine, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactSphere(const ZtSphere* other, Contact* onThis) const {
    f32 t = 0.f;
    const bool hit = ZtCollision::contactSphereLine(other, &mLine, nullptr, &t);
    return reportLineKindContact(onThis, hit, t);
}

bool ZtGeomLine::contactLineSegment(const ZtLineSegment* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLineSegmentLine(other, &mLine, nullptr, &t);
    return reportLineKindDistance(onThis, d, t);
}

bool ZtGeomLine::contactRay(const ZtRay* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqRayLine(other, &mLine, nullptr, &t);
    return reportLineKindDistance(onThis, d, t);
}

bool ZtGeomLine::contactLine(const ZtLine* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLineLine(&mLine, other, &t, nullptr);
    return reportLineKindDistance(onThis, d, t);
}

bool ZtGeomLine::contactPoint(const ZtVector3* other, Contact* onThis) const {
    f32 t = 0.f;
    const f32 d = ZtCollision::distSqLinePoint(&mLine, other, &t);
    return reportLineKindDistance(onThis, d, t);
}

// ---- sweeps: where the line itself crosses the other shape ----

bool ZtGeomLine::sweepTriangle(const ZtTriangle* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineTriangle(&mLine, other, nullptr, onThis, nullptr);
}

bool ZtGeomLine::sweepPlane(const ZtPlane* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLinePlane(&mLine, other, nullptr, onThis, nullptr);
}

bool ZtGeomLine::sweepOBB(const ZtOBB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineOBB(&mLine, other, nullptr, onThis, nullptr);
}

bool ZtGeomLine::sweepAABB(const ZtAABB* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineAABB(&mLine, other, nullptr, onThis, nullptr);
}

bool ZtGeomLine::sweepCapsule(const ZtCapsule* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineCapsule(&mLine, other, nullptr, onThis, nullptr);
}

bool ZtGeomLine::sweepSphere(const ZtSphere* other, const ZtVector3*, Contact* onThis) const {
    return ZtCollision::contactLineSphere(&mLine, other, nullptr, onThis, nullptr);
}
