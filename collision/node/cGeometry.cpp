#include "collision/node/cGeometry.h"

#include "collision/scroll/nCollisionUtil.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

namespace nCollision {

ZtDTIT<cObjectBase> cObjectBase::DTI("nCollision::cObjectBase", &ZtObject::DTI, sizeof(cObjectBase), 0,
                                     ZtDTI::KIND_ABSTRACT, 0);
ZtDTIT<cGeometry> cGeometry::DTI("nCollision::cGeometry", &cObjectBase::DTI, sizeof(cGeometry), 0, 0, 0);
ZtDTIT<cGeometryExpansion> cGeometryExpansion::DTI("nCollision::cGeometryExpansion", &cGeometry::DTI,
                                                   sizeof(cGeometryExpansion), 0, 0, 0);
ZtDTIT<cGeometryJoint> cGeometryJoint::DTI("nCollision::cGeometryJoint", &cGeometry::DTI, sizeof(cGeometryJoint),
                                           0, 0, 0);

namespace {

using P = ZtProperty;

// The box bytes: minimum x, y, z, w then maximum x, y, z, w; w kept 0.
void readBox(ZtStreamReader& reader, ZtAABB& box) {
    box.minpos.x = reader.readF32();
    box.minpos.y = reader.readF32();
    box.minpos.z = reader.readF32();
    reader.readF32();
    box.maxpos.x = reader.readF32();
    box.maxpos.y = reader.readF32();
    box.maxpos.z = reader.readF32();
    reader.readF32();
    box.minpos.w = 0.f;
    box.maxpos.w = 0.f;
}

void writeBox(ZtStreamWriter& writer, const ZtAABB& box) {
    for (const ZtVector3* v : {&box.minpos, &box.maxpos}) {
        writer.writeF32(v->x);
        writer.writeF32(v->y);
        writer.writeF32(v->z);
        writer.writeF32(0.f);
    }
}

} // namespace

// ---- cObjectBase ----

void cObjectBase::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::member("Active", P::TYPE_BOOL, this, &Active));
}

bool cObjectBase::read(ZtStreamReader& reader, ZtStream&) {
    Active = reader.readU8() != 0;
    return true;
}

bool cObjectBase::write(ZtStreamWriter& writer, ZtStream&) {
    writer.writeU8(Active ? 1 : 0);
    return true;
}

// ---- cGeometry ----

cGeometry::~cGeometry() { releaseGeometry(); }

void cGeometry::releaseGeometry() {
    // A loaded graph may share the shape: it goes at most once.
    if (LocalAllocate) ZtOwnerScope::release(Geometry);
    Geometry = nullptr;
    LocalAllocate = false;
}

ZtGeomConvex* cGeometry::duplicate(const ZtGeomConvex* source) {
    if (source == nullptr) return nullptr;
    ZtObject* object = source->getDTI()->newInstance();
    auto* shape = ztCast<ZtGeomConvex>(object);
    if (shape == nullptr) {
        delete object;
        return nullptr;
    }
    shape->copy(source);
    return shape;
}

void cGeometry::setGeometry(ZtGeomConvex* shape, bool copy) {
    if (shape == nullptr) {
        releaseGeometry();
        return;
    }
    if (!copy) {
        if (shape == Geometry) {
            // Borrowing the shape it holds: an owned one stays owned rather
            // than being deleted under the caller.
            return;
        }
        releaseGeometry();
        Geometry = shape;
        LocalAllocate = false;
        return;
    }
    if (LocalAllocate && Geometry != nullptr && Geometry->mType == shape->mType &&
        Geometry->getDTI() == shape->getDTI()) {
        if (Geometry != shape) Geometry->copy(shape);
        return;
    }
    ZtGeomConvex* fresh = duplicate(shape);
    releaseGeometry();
    Geometry = fresh;
    if (fresh != nullptr) onGeometryChanged();
    LocalAllocate = fresh != nullptr;
}

void cGeometry::setGeometryProperty(ZtGeomConvex* shape) {
    // A document hands over a shape it created: adopted only while the
    // wrapper owns its shape.
    if (shape == nullptr || shape == Geometry) return;
    // Handed over but not adopted (the wrapper borrows its shape): the
    // shape is nobody's, so it goes here.
    if (!LocalAllocate) {
        delete shape;
        return;
    }
    delete Geometry;
    Geometry = shape;
    LocalAllocate = true;
}

void cGeometry::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::accessor<&cGeometry::getGeometryType, &cGeometry::setGeometryType>("Type", 0x820006u, this));
    list->addProperty(P::member("Active", P::TYPE_BOOL, this, &Active));
    list->addProperty(P::member("LocalAllocate", 0x10003u, this, &LocalAllocate));
    list->addProperty(P::member("GeometryAABB", 0x2000002Fu, this, &GeometryAABB));
    list->addProperty(
        P::accessor<&cGeometry::getGeometryProperty, &cGeometry::setGeometryProperty>("Geometry", 0x840002u, this));
}

bool cGeometry::read(ZtStreamReader& reader, ZtStream& stream) {
    cObjectBase::read(reader, stream);
    releaseGeometry();
    const u32 id = reader.readU32();
    if (id != 0) {
        ZtDTI* record = ZtDTI::findById(id);
        // Only a convex shape class may stand here: any other class named by
        // the record is refused before an instance is made.
        if (record == nullptr || !record->isKindOf(&ZtGeomConvex::DTI) || record->isAbstract()) return false;
        ZtObject* object = record->newInstance();
        auto* shape = ztCast<ZtGeomConvex>(object);
        if (shape == nullptr) {
            delete object;
            return false;
        }
        shape->load(&reader);
        Geometry = shape;
        LocalAllocate = true;
    }
    readBox(reader, GeometryAABB);
    onGeometryChanged();
    return true;
}

bool cGeometry::write(ZtStreamWriter& writer, ZtStream& stream) {
    cObjectBase::write(writer, stream);
    updateAABB();
    if (Geometry != nullptr) {
        writer.writeU32(Geometry->getDTI()->getId());
        Geometry->save(&writer);
    } else {
        writer.writeU32(0);
    }
    writeBox(writer, GeometryAABB);
    return true;
}

void cGeometry::update() {
    if (Active) updateAABB();
}

void cGeometry::updateAABB() {
    if (Geometry == nullptr) return;
    Geometry->getAABB(&GeometryAABB);
    GeometryAABB.minpos.w = 0.f;
    GeometryAABB.maxpos.w = 0.f;
}

void cGeometry::copy(const cObjectBase& src) {
    const auto* from = ztCast<cGeometry>(&src);
    if (from == nullptr || from == this) return;
    Active = from->Active;
    setGeometry(from->Geometry, from->LocalAllocate);
    GeometryAABB = from->GeometryAABB;
    GeometryAABB.minpos.w = 0.f;
    GeometryAABB.maxpos.w = 0.f;
}

void cGeometry::setGeometryType(u32 type) {
    if (LocalAllocate && Geometry != nullptr && Geometry->mType == type) return;
    ZtSphere bound{{0.f, 0.f, 0.f}, 50.f};
    if (Geometry != nullptr) Geometry->getBoundingSphere(&bound);
    const ZtVector3 c = bound.center();
    const f32 r = bound.r;
    releaseGeometry();
    const ZtVector3 up(0.f, r, 0.f);
    ZtGeomConvex* shape = nullptr;
    switch (type) {
    case ZtGeometry::TYPE_LINESEGMENT: {
        auto* s = new ZtGeomLineSegment();
        if (s != nullptr) s->mLineSegment = {c + up, c - up};
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_SPHERE: {
        auto* s = new ZtGeomSphere();
        if (s != nullptr) s->mSphere = ZtSphere{{c.x, c.y, c.z}, r};
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_CAPSULE:
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        ZtGeomCapsule* s = type == ZtGeometry::TYPE_CAPSULE ? new ZtGeomCapsule() : new ZtGeomLineSweptSphere();
        if (s != nullptr) s->mCapsule = ZtCapsule{c + up, c - up, r};
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_AABB: {
        auto* s = new ZtGeomAABB();
        if (s != nullptr) s->mAABB = ZtAABB{c - ZtVector3(r, r, r), c + ZtVector3(r, r, r)};
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        auto* s = new ZtGeomOBB();
        if (s != nullptr) {
            s->mOBB.coord = ZtMatrix::identity();
            s->mOBB.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1.f));
            s->mOBB.extent = ZtVector3(r, r, r);
        }
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_CYLINDER: {
        auto* s = new ZtGeomCylinder();
        if (s != nullptr) s->mCylinder = ZtCylinder{c + up, c - up, r};
        shape = s;
        break;
    }
    case ZtGeometry::TYPE_TRIANGLE: {
        auto* s = new ZtGeomTriangle();
        if (s != nullptr) s->mTriangle = ZtTriangle{c + ZtVector3(r, 0, 0), c + up, c + ZtVector3(0, 0, r)};
        shape = s;
        break;
    }
    default:
        // No hull class exists among the shapes; other kinds make nothing.
        break;
    }
    Geometry = shape;
    LocalAllocate = true;
    onGeometryChanged();
}

bool cGeometry::overlapsAABB(const cGeometry& other) const {
    if (Geometry == nullptr || other.Geometry == nullptr) return false;
    const ZtAABB& a = GeometryAABB;
    const ZtAABB& b = other.GeometryAABB;
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

bool cGeometry::intersects(const cGeometry& other) const {
    if (!overlapsAABB(other)) return false;
    return Geometry->testGeometry(other.Geometry);
}

bool cGeometry::getContact(const cGeometry& other, const ZtVector3* move, const ZtVector3* otherMove,
                           ZtCollision::Contact* contact) const {
    if (!overlapsAABB(other)) return false;
    const ZtVector3 zero;
    return Geometry->sweepMovingGeometry(other.Geometry, move != nullptr ? move : &zero,
                                         otherMove != nullptr ? otherMove : &zero, contact, nullptr);
}

// ---- cGeometryExpansion ----

cGeometryExpansion::~cGeometryExpansion() { releaseUserPtr(); }

void cGeometryExpansion::releaseUserPtr() {
    if (AutoDelete) delete mpUserPtr;
    mpUserPtr = nullptr;
}

void cGeometryExpansion::setUserPtr(ZtObject* p) {
    if (p == mpUserPtr) return;
    if (AutoDelete) delete mpUserPtr;
    mpUserPtr = p;
}

void cGeometryExpansion::registerProperties(ZtPropertyList* list) {
    cGeometry::registerProperties(list);
    list->addProperty(P::member("Attribute", P::TYPE_U32, this, &Attribute));
    list->addProperty(P::member("Attribute(Bit)", 0x20006u, this, &Attribute));
    // The address is shown in full width, never stored.
    list->addProperty(P::accessor<&cGeometryExpansion::getUserPtrAddr>("UserPtrAddr", 0x830007u, this));
    list->addProperty(P::member("mpUserPtr", P::TYPE_CLASSREF, this, &mpUserPtr));
    list->addProperty(P::member("UserID", P::TYPE_U32, this, &UserID));
    list->addProperty(P::member("AutoDelete", P::TYPE_BOOL, this, &AutoDelete));
}

bool cGeometryExpansion::read(ZtStreamReader& reader, ZtStream& stream) {
    releaseUserPtr();
    if (!cGeometry::read(reader, stream)) return false;
    Attribute = reader.readU32();
    UserID = reader.readU32();
    AutoDelete = reader.readU8() != 0;
    const u32 id = reader.readU32();
    if (id == 0) return true;
    ZtDTI* record = ZtDTI::findById(id);
    if (record == nullptr) return false;
    ZtObject* object = record->newInstance();
    if (object == nullptr) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    if (serializer.readBinary(reader, 1, object) == nullptr) {
        delete object;
        return false;
    }
    // Read objects always belong to the wrapper that made them.
    mpUserPtr = object;
    AutoDelete = true;
    return true;
}

bool cGeometryExpansion::write(ZtStreamWriter& writer, ZtStream& stream) {
    if (!cGeometry::write(writer, stream)) return false;
    writer.writeU32(Attribute);
    writer.writeU32(UserID);
    writer.writeU8(AutoDelete ? 1 : 0);
    if (mpUserPtr == nullptr) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(mpUserPtr->getDTI()->getId());
    writer.flush();
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.writeBinary(writer, 1, mpUserPtr, ZtSerializer::MODE_DATA);
}

void cGeometryExpansion::copy(const cObjectBase& src) {
    const auto* from = ztCast<cGeometryExpansion>(&src);
    if (from == nullptr || from == this) return;
    cGeometry::copy(src);
    Attribute = from->Attribute;
    UserID = from->UserID;
    if (from->mpUserPtr != mpUserPtr) {
        releaseUserPtr();
        mpUserPtr = from->mpUserPtr;
        // The source keeps ownership: deleting it from both would free it
        // twice.
        AutoDelete = false;
    }
}

} // namespace nCollision
