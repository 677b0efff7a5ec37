#include "collision/node/cCollisionNode.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <cfloat>

namespace nCollision {

ZtDTIT<cCollisionNode> cCollisionNode::DTI("nCollision::cCollisionNode", &cObjectBase::DTI, sizeof(cCollisionNode),
                                           0, 0, 0);
ZtDTIT<cCollisionNodeObject> cCollisionNodeObject::DTI("nCollision::cCollisionNodeObject", &cCollisionNode::DTI,
                                                       sizeof(cCollisionNodeObject), 0, 0, 0);

namespace {

using P = ZtProperty;

// The smallest record a present wrapper slot takes: the present byte, the
// active byte, the shape's class id and the 32 box bytes.
constexpr u32 MIN_SLOT_BYTES = 1;
constexpr u32 BOX_BYTES = 32;

void readBox(ZtStreamReader& reader, ZtAABB& box) {
    f32 v[8];
    for (f32& f : v) f = reader.readF32();
    box.minpos = ZtVector3(v[0], v[1], v[2]);
    box.maxpos = ZtVector3(v[4], v[5], v[6]);
}

void writeBox(ZtStreamWriter& writer, const ZtAABB& box) {
    for (const ZtVector3* v : {&box.minpos, &box.maxpos}) {
        writer.writeF32(v->x);
        writer.writeF32(v->y);
        writer.writeF32(v->z);
        writer.writeF32(0.f);
    }
}

bool boxesOverlap(const ZtAABB& a, const ZtAABB& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

constexpr ZtAABB EMPTY_BOX{ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX), ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};

void merge(ZtAABB& into, const ZtAABB& box) {
    into.minpos = ZtVector3(std::min(into.minpos.x, box.minpos.x), std::min(into.minpos.y, box.minpos.y),
                            std::min(into.minpos.z, box.minpos.z));
    into.maxpos = ZtVector3(std::max(into.maxpos.x, box.maxpos.x), std::max(into.maxpos.y, box.maxpos.y),
                            std::max(into.maxpos.z, box.maxpos.z));
}

// Bytes a stream still holds past the reader's position; the reader's
// buffered bytes count too.
u32 bytesLeft(ZtStreamReader& reader, ZtStream& stream) {
    const u32 size = stream.getSize();
    const u32 position = stream.getPosition();
    return reader.getBuffered() + (size > position ? size - position : 0);
}

} // namespace

// ---- cCollisionNode ----

cCollisionNode::cCollisionNode() : cCollisionNode(&cGeometry::DTI) {}

cCollisionNode::cCollisionNode(const ZtDTI* editDTI) {
    EditDTI = isGeometryClass(editDTI) ? editDTI : nullptr;
    GeometryArray.setAutoDelete(true);
}

cCollisionNode::~cCollisionNode() { clearGeometries(); }

bool cCollisionNode::isGeometryClass(const ZtDTI* record) {
    return record != nullptr && record->isKindOf(&cGeometry::DTI) && !record->isAbstract();
}

void cCollisionNode::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::member("Active", P::TYPE_BOOL, this, &Active));
    list->addProperty(P::accessor<&cCollisionNode::getEditDTIName>("EditDTI", 0x83000Eu, this));
    list->addProperty(P::member("GeometryArray", P::TYPE_CLASS, this, &GeometryArray));
    list->addProperty(P::member("BoundingAABB", 0x2000002Fu, this, &BoundingAABB));
}

cGeometry* cCollisionNode::newWrapper() const {
    if (EditDTI == nullptr) return nullptr;
    ZtObject* object = const_cast<ZtDTI*>(EditDTI)->newInstance();
    auto* wrapper = ztCast<cGeometry>(object);
    if (wrapper == nullptr) delete object;
    return wrapper;
}

u32 cCollisionNode::place(cGeometry* wrapper) {
    const u32 n = GeometryArray.getLength();
    for (u32 i = 0; i < n; ++i) {
        if (GeometryArray.get(i) == nullptr) {
            GeometryArray.set(wrapper, i);
            return i;
        }
    }
    if (GeometryArray.resize(n + 1) != n + 1) return ~0u;
    GeometryArray.set(wrapper, n);
    return n;
}

s32 cCollisionNode::addGeometry(ZtGeomConvex* shape, bool copy) {
    cGeometry* wrapper = newWrapper();
    if (wrapper == nullptr) return -1;
    wrapper->setGeometry(shape, copy);
    const u32 index = place(wrapper);
    if (index == ~0u) {
        delete wrapper;
        return -1;
    }
    return s32(index);
}

s32 cCollisionNode::setGeometryAt(ZtGeomConvex* shape, u32 index, bool copy) {
    if (EditDTI == nullptr) return -1;
    if (cGeometry* wrapper = getGeometry(index)) {
        wrapper->setGeometry(shape, copy);
        return s32(index);
    }
    return addGeometry(shape, copy);
}

s32 cCollisionNode::insertGeometry(ZtGeomConvex* shape, u32 index, bool copy) {
    if (EditDTI == nullptr) return -1;
    const u32 n = GeometryArray.getLength();
    if (index >= n) return setGeometryAt(shape, index, copy);
    cGeometry* wrapper = newWrapper();
    if (wrapper == nullptr) return -1;
    wrapper->setGeometry(shape, copy);
    if (GeometryArray.get(index) == nullptr) {
        GeometryArray.set(wrapper, index);
        return s32(index);
    }
    if (GeometryArray.resize(n + 1) != n + 1) {
        delete wrapper;
        return -1;
    }
    for (u32 i = n; i > index; --i) GeometryArray.mpArray[i] = GeometryArray.mpArray[i - 1];
    GeometryArray.mpArray[index] = wrapper;
    return s32(index);
}

ZtGeomConvex* cCollisionNode::getShape(u32 index) const {
    const cGeometry* wrapper = getGeometry(index);
    return wrapper != nullptr ? wrapper->Geometry : nullptr;
}

bool cCollisionNode::removeGeometry(u32 index, bool compact) {
    const u32 n = GeometryArray.getLength();
    if (index >= n) return false;
    delete GeometryArray.mpArray[index];
    GeometryArray.mpArray[index] = nullptr;
    if (compact) {
        for (u32 i = index; i + 1 < n; ++i) GeometryArray.mpArray[i] = GeometryArray.mpArray[i + 1];
        GeometryArray.mpArray[n - 1] = nullptr;
        GeometryArray.resize(n - 1);
    }
    return true;
}

void cCollisionNode::clearGeometries() { GeometryArray.clear(true); }

bool cCollisionNode::testAndMark(bool set) {
    if (mbMark) return false;
    if (set) mbMark = true;
    return true;
}

bool cCollisionNode::isGeometryActive(u32 index) const {
    const cGeometry* wrapper = getGeometry(index);
    return wrapper != nullptr && wrapper->isActive();
}

bool cCollisionNode::setGeometryActive(bool active, u32 index) {
    cGeometry* wrapper = getGeometry(index);
    if (wrapper == nullptr) return false;
    wrapper->setActive(active);
    return true;
}

void cCollisionNode::updateBounds() {
    ZtAABB box = EMPTY_BOX;
    for (u32 i = 0; i < GeometryArray.getLength(); ++i) {
        if (cGeometry* wrapper = getGeometry(i)) {
            wrapper->updateAABB();
            merge(box, wrapper->GeometryAABB);
        }
    }
    BoundingAABB = box;
}

void cCollisionNode::update() {
    if (!isActive()) return;
    ZtAABB box = EMPTY_BOX;
    for (u32 i = 0; i < GeometryArray.getLength(); ++i) {
        if (cGeometry* wrapper = getGeometry(i)) {
            wrapper->update();
            merge(box, wrapper->GeometryAABB);
        }
    }
    BoundingAABB = box;
}

bool cCollisionNode::overlapsBounds(const cCollisionNode& other) const {
    return boxesOverlap(BoundingAABB, other.BoundingAABB);
}

bool cCollisionNode::read(ZtStreamReader& reader, ZtStream& stream) {
    cObjectBase::read(reader, stream);
    if (EditDTI == nullptr) return false;
    clearGeometries();
    const u32 n = reader.readU32();
    // Every slot takes at least its present byte, and the box follows: a
    // count the remaining bytes cannot hold is corrupt.
    const u32 left = bytesLeft(reader, stream);
    if (left < BOX_BYTES || n > (left - BOX_BYTES) / MIN_SLOT_BYTES) return false;
    for (u32 i = 0; i < n; ++i) {
        const bool present = reader.readU8() != 0;
        cGeometry* wrapper = nullptr;
        if (present) {
            wrapper = newWrapper();
            if (wrapper == nullptr) return false;
            if (!wrapper->read(reader, stream)) {
                delete wrapper;
                return false;
            }
        }
        const u32 length = GeometryArray.getLength();
        if (GeometryArray.resize(length + 1) != length + 1) {
            delete wrapper;
            return false;
        }
        GeometryArray.set(wrapper, length);
    }
    readBox(reader, BoundingAABB);
    return true;
}

bool cCollisionNode::write(ZtStreamWriter& writer, ZtStream& stream) {
    cObjectBase::write(writer, stream);
    if (EditDTI == nullptr) return false;
    const u32 n = GeometryArray.getLength();
    writer.writeU32(n);
    for (u32 i = 0; i < n; ++i) {
        cGeometry* wrapper = getGeometry(i);
        writer.writeU8(wrapper != nullptr ? 1 : 0);
        if (wrapper != nullptr && !wrapper->write(writer, stream)) return false;
    }
    updateBounds();
    writeBox(writer, BoundingAABB);
    return true;
}

void cCollisionNode::copyNode(const cObjectBase& src, bool keepEditDTI, bool copyGeometries) {
    const auto* from = ztCast<cCollisionNode>(&src);
    if (from == nullptr || from == this) return;
    Active = from->Active;
    if (!keepEditDTI) EditDTI = from->EditDTI;
    const u32 srcNum = from->GeometryArray.getLength();
    u32 num = GeometryArray.getLength();
    if (num < srcNum) {
        GeometryArray.resize(srcNum);
        for (u32 i = num; i < GeometryArray.getLength(); ++i)
            if (from->getGeometry(i) != nullptr) GeometryArray.set(newWrapper(), i);
    } else if (num > srcNum) {
        GeometryArray.resize(srcNum); // the owning array deletes the cut wrappers
    }
    num = GeometryArray.getLength();
    if (copyGeometries) {
        for (u32 i = 0; i < srcNum && i < num; ++i) {
            const cGeometry* source = from->getGeometry(i);
            if (source == nullptr) continue;
            cGeometry* wrapper = getGeometry(i);
            if (wrapper == nullptr || EditDTI == nullptr || !source->isKindOf(EditDTI)) {
                delete wrapper;
                wrapper = newWrapper();
                GeometryArray.set(wrapper, i);
            }
            if (wrapper != nullptr) wrapper->copy(*source);
        }
    }
    BoundingAABB = from->BoundingAABB;
    BoundingAABB.minpos.w = 0.f;
    BoundingAABB.maxpos.w = 0.f;
    mExtra = from->mExtra;
    mbMark = from->mbMark;
}

// ---- cCollisionNodeObject ----

cCollisionNodeObject::cCollisionNodeObject() : cCollisionNode(&cGeometryExpansion::DTI) {}

cCollisionNodeObject::~cCollisionNodeObject() { releaseUserData(); }

void cCollisionNodeObject::releaseUserData() {
    if (AutoDelete) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

void cCollisionNodeObject::registerProperties(ZtPropertyList* list) {
    cCollisionNode::registerProperties(list);
    list->addProperty(P::member("Owner", 0x100002u, this, &Owner));
    list->addProperty(P::accessor<&cCollisionNodeObject::hasSetup>("setup", 0x820003u, this));
    // The group may hold an address: published at full width.
    list->addProperty(P::member("Group", P::TYPE_U64, this, &Group));
    list->addProperty(P::member("Group(Bit)", 0x20007u, this, &Group));
    list->addProperty(P::member("Attribute", P::TYPE_U32, this, &Attribute));
    list->addProperty(P::member("Attribute(Bit)", 0x20006u, this, &Attribute));
    list->addProperty(P::accessor<&cCollisionNodeObject::getUserDataAddr>("ZtObject* ", 0x920007u, this));
    list->addProperty(P::member("mpUserDataPtr", P::TYPE_CLASSREF, this, &mpUserDataPtr));
    list->addProperty(P::member("u32 ", P::TYPE_U32, this, &mUserValue));
    list->addProperty(P::member("AutoDelete", P::TYPE_BOOL, this, &AutoDelete));
}

bool cCollisionNodeObject::read(ZtStreamReader& reader, ZtStream& stream) {
    if (!cCollisionNode::read(reader, stream)) return false;
    releaseUserData();
    Attribute = reader.readU32();
    mUserValue = reader.readU32();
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
    mpUserDataPtr = object;
    AutoDelete = true; // an object the read made belongs to the node
    return true;
}

bool cCollisionNodeObject::write(ZtStreamWriter& writer, ZtStream& stream) {
    if (!cCollisionNode::write(writer, stream)) return false;
    writer.writeU32(Attribute);
    writer.writeU32(mUserValue);
    writer.writeU8(AutoDelete ? 1 : 0);
    if (mpUserDataPtr == nullptr) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(mpUserDataPtr->getDTI()->getId());
    writer.flush();
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.writeBinary(writer, 1, mpUserDataPtr, ZtSerializer::MODE_DATA);
}

void cCollisionNodeObject::assign(u32 index, u32 attribute, u32 userID, ZtObject* userPtr, bool autoDelete) {
    cGeometryExpansion* wrapper = expansionAt(index);
    if (wrapper == nullptr) return;
    wrapper->UserID = userID;
    wrapper->Attribute = attribute;
    wrapper->setUserPtr(userPtr);
    wrapper->AutoDelete = autoDelete;
}

s32 cCollisionNodeObject::addGeometry(ZtGeomConvex* shape, u32 attribute, u32 userID, ZtObject* userPtr, bool copy,
                                      bool autoDelete) {
    const s32 index = addGeometry(shape, copy);
    if (index < 0) return -1;
    assign(u32(index), attribute, userID, userPtr, autoDelete);
    return index;
}

s32 cCollisionNodeObject::setGeometryAt(ZtGeomConvex* shape, u32 index, u32 attribute, u32 userID,
                                        ZtObject* userPtr, bool copy, bool autoDelete) {
    if (EditDTI == nullptr) return -1;
    s32 placed = s32(index);
    if (cGeometry* wrapper = getGeometry(index))
        wrapper->setGeometry(shape, copy);
    else
        placed = addGeometry(shape, copy);
    if (placed < 0) return -1;
    assign(u32(placed), attribute, userID, userPtr, autoDelete);
    return placed;
}

u32 cCollisionNodeObject::getAttribute(u32 index) const {
    const cGeometryExpansion* w = expansionAt(index);
    return w != nullptr ? w->Attribute : 0;
}

u32 cCollisionNodeObject::getUserID(u32 index) const {
    const cGeometryExpansion* w = expansionAt(index);
    return w != nullptr ? w->UserID : 0;
}

ZtObject* cCollisionNodeObject::getUserPtr(u32 index) const {
    const cGeometryExpansion* w = expansionAt(index);
    return w != nullptr ? w->mpUserPtr : nullptr;
}

bool cCollisionNodeObject::getAutoDelete(u32 index) const {
    const cGeometryExpansion* w = expansionAt(index);
    return w != nullptr && w->AutoDelete;
}

void cCollisionNodeObject::setUserData(ZtObject* p) {
    if (AutoDelete && mpUserDataPtr != p) delete mpUserDataPtr;
    mpUserDataPtr = p;
}

void cCollisionNodeObject::copy(const cObjectBase& src) {
    const auto* from = ztCast<cCollisionNodeObject>(&src);
    if (from == nullptr || from == this) return;
    copyNode(src, false, true);
    // cGeometryExpansion::copy has shared each user object without taking
    // ownership; the same holds for the node's own user data.
    Owner = from->Owner;
    mOwnerCallback = from->mOwnerCallback;
    Group = from->Group;
    Attribute = from->Attribute;
    mMovement = from->mMovement;
    mUserValue = from->mUserValue;
    if (from->mpUserDataPtr != mpUserDataPtr) {
        releaseUserData();
        mpUserDataPtr = from->mpUserDataPtr;
        AutoDelete = false;
    }
}

void cCollisionNodeObject::notify() {
    if (mbMark) return;
    mbMark = true;
    if (Owner != nullptr && mOwnerCallback != nullptr) (Owner->*mOwnerCallback)();
}

cCollisionNodeObject::CheckResult& cCollisionNodeObject::checkNode(CheckResult& result,
                                                                    const cCollisionNodeObject& other, u32 kind,
                                                                    ZtObject* listener, HitMethod hitMethod,
                                                                    PreFilter prefilter, PairFilter pairFilter,
                                                                    void* user) {
    result = CheckResult{};
    if (!isActive() || &other == this || listener == nullptr || hitMethod == nullptr || Group == other.Group)
        return result;
    result.mbGroup = true;
    if ((Attribute & other.Attribute) == 0) return result;
    result.mbAttribute = true;
    auto* self = this;
    auto* partner = const_cast<cCollisionNodeObject*>(&other);
    if (prefilter != nullptr && !prefilter(self, partner, user)) return result;
    if (!boxesOverlap(BoundingAABB, other.BoundingAABB)) return result;
    result.mbBounds = true;
    for (u32 i = 0; i < GeometryArray.getLength(); ++i) {
        const cGeometry* a = getGeometry(i);
        if (a == nullptr || !a->isActive()) continue;
        for (u32 j = 0; j < other.GeometryArray.getLength(); ++j) {
            const cGeometry* b = other.getGeometry(j);
            if (b == nullptr || !b->isActive()) continue;
            if (pairFilter != nullptr && !(listener->*pairFilter)(self, partner, i, j, user)) return result;
            if (!boxesOverlap(a->GeometryAABB, b->GeometryAABB)) continue;
            ZtCollision::Contact contact;
            contact.distance = FLT_MAX;
            bool hit = false;
            const bool shapes = a->Geometry != nullptr && b->Geometry != nullptr;
            switch (kind) {
            case 0: hit = a->intersects(*b); break;
            case 1:
            case 2: hit = shapes && a->overlapsAABB(*b) && a->Geometry->contactGeometry(b->Geometry, &contact); break;
            case 3:
                hit = shapes && a->overlapsAABB(*b) && a->Geometry->sweepGeometry(b->Geometry, &mMovement, &contact);
                break;
            case 4: hit = a->getContact(*b, &mMovement, &other.mMovement, &contact); break;
            default: break;
            }
            ++result.mTests;
            if (hit) {
                ++result.mHits;
                (listener->*hitMethod)(self, partner, i, j, &contact, user);
            }
        }
    }
    return result;
}

} // namespace nCollision
