#include "collision/node/rGeometry2Node.h"

#include "collision/node/AttachMath.h"
#include "collision/node/cCollisionNodeGroup.h"
#include "collision/scroll/nCollisionUtil.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cmath>

ZtDTIT<rGeometry2::cGeometry> rGeometry2::cGeometry::DTI("rGeometry2::cGeometry", &nCollision::cGeometry::DTI,
                                                         sizeof(rGeometry2::cGeometry), 0, 0, 0);
ZtDTIT<rGeometry2::cGeometryArray> rGeometry2::cGeometryArray::DTI("rGeometry2::cGeometryArray",
                                                                   &nCollision::cCollisionNode::DTI,
                                                                   sizeof(rGeometry2::cGeometryArray), 0, 0, 0);

namespace {

using P = ZtProperty;

// The add-on: a class id, then its property document.
bool readAddon(ZtStreamReader& reader, ZtObject*& addon) {
    const u32 id = reader.readU32();
    if (id == 0) return true;
    ZtDTI* record = ZtDTI::findById(id);
    if (record == nullptr) return false;
    ZtObject* object = record->newInstance();
    if (object == nullptr) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    if (serializer.readBinary(reader, nCollisionUtil::getPropertyVersion(object), object) == nullptr) {
        delete object;
        return false;
    }
    addon = object;
    return true;
}

bool writeAddon(ZtStreamWriter& writer, ZtObject* addon) {
    if (addon == nullptr) {
        writer.writeU32(0);
        return true;
    }
    writer.writeU32(addon->getDTI()->getId());
    writer.flush();
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.writeBinary(writer, nCollisionUtil::getPropertyVersion(addon), addon, 2);
}

// Same class: the values; else a clone (none when the source has none).
void copyAddon(ZtObject*& dst, ZtObject* src) {
    if (dst != nullptr && src != nullptr && dst->getDTI()->getId() == src->getDTI()->getId()) {
        nCollisionUtil::copyObject(src, dst, false, 0);
        return;
    }
    delete dst;
    dst = nCollisionUtil::cloneObject(src, false, 3);
}

void addHiddenEntries(ZtPropertyList* list, ZtObject* object) {
    if (object == nullptr) return;
    ZtPropertyList own;
    object->registerProperties(&own);
    for (ZtProperty* entry = own.getFirst(); entry != nullptr; entry = entry->later) {
        ZtProperty shown = *entry;
        shown.later = shown.earlier = nullptr;
        shown.type |= P::FLAG_NOT_SERIALIZED | P::FLAG_NOT_BINARY;
        list->addProperty(shown);
    }
}

} // namespace

// ---- rGeometry2 ----

// The resource operations are in collision/resource/rGeometry2.cpp.

// ---- rGeometry2::cGeometry ----

rGeometry2::cGeometry::~cGeometry() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    // A loaded graph may share the add-on: it goes at most once.
    ZtOwnerScope::release(mpAddonObject);
    mpAddonObject = nullptr;
}

void rGeometry2::cGeometry::getAttachMatrix(ZtMatrix* out, u32 j) const { nCollision::nAttach::getAttachMatrix(*this, out, j); }
ZtVector4 rGeometry2::cGeometry::getAttachScale() const { return nCollision::nAttach::getAttachScale(*this); }
f32 rGeometry2::cGeometry::getAttachScaleMax() const { return nCollision::nAttach::getAttachScaleMax(*this); }
void rGeometry2::cGeometry::getWorldSphere(ZtSphere* out) const { nCollision::nAttach::getWorldSphere(*this, out); }
void rGeometry2::cGeometry::setWorldSphere(const ZtSphere& w) { nCollision::nAttach::setWorldSphere(*this, w); }
void rGeometry2::cGeometry::getWorldCapsule(ZtCapsule* out) const { nCollision::nAttach::getWorldCapsule(*this, out); }
void rGeometry2::cGeometry::setWorldCapsule(const ZtCapsule& w) { nCollision::nAttach::setWorldCapsule(*this, w); }
void rGeometry2::cGeometry::getWorldOBB(ZtOBB* out) const { nCollision::nAttach::getWorldOBB(*this, out); }
void rGeometry2::cGeometry::setWorldOBB(const ZtOBB& w) { nCollision::nAttach::setWorldOBB(*this, w); }
void rGeometry2::cGeometry::getWorldCylinder(ZtCylinder* out) const { nCollision::nAttach::getWorldCylinder(*this, out); }
void rGeometry2::cGeometry::setWorldCylinder(const ZtCylinder& w) { nCollision::nAttach::setWorldCylinder(*this, w); }
void rGeometry2::cGeometry::getWorldSweptSphere(ZtCapsule* out) const {
    nCollision::nAttach::getWorldSweptSphere(*this, out);
}
void rGeometry2::cGeometry::setWorldSweptSphere(const ZtCapsule& w) { nCollision::nAttach::setWorldSweptSphere(*this, w); }
void rGeometry2::cGeometry::getWorldSweptSphereEnd(ZtSphere* out) const {
    nCollision::nAttach::getWorldSweptSphereEnd(*this, out);
}
void rGeometry2::cGeometry::setWorldSweptSphereEnd(const ZtSphere& w) {
    nCollision::nAttach::setWorldSweptSphereEnd(*this, w);
}

ZtGeomConvex* rGeometry2::cGeometry::ensureAttachGeometry() {
    if (Geometry == nullptr) return nullptr;
    if (mpAttachGeometry == nullptr || mpAttachGeometry->getDTI() != Geometry->getDTI()) {
        delete mpAttachGeometry;
        mpAttachGeometry = duplicate(Geometry);
    }
    return mpAttachGeometry;
}

void rGeometry2::cGeometry::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = Geometry != nullptr ? duplicate(Geometry) : nullptr;
}

void rGeometry2::cGeometry::setGeometryType(u32 type) {
    if (LocalAllocate && Geometry != nullptr && Geometry->mType == type) return;
    releaseGeometry();
    ZtGeometry* made = ZtGeometry::createByType(type);
    auto* shape = ztCast<ZtGeomConvex>(made);
    if (shape == nullptr) delete made;
    Geometry = shape;
    LocalAllocate = true;
    onGeometryChanged();
}

void rGeometry2::cGeometry::setGeometryProperty(ZtGeomConvex* shape) {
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
    onGeometryChanged();
}

void rGeometry2::cGeometry::registerProperties(ZtPropertyList* list) {
    using G = rGeometry2::cGeometry;
    if (Geometry != nullptr) {
        switch (Geometry->mType) {
        case ZtGeometry::TYPE_SPHERE:
            list->addProperty(P::accessor<&G::getWorldSphere, &G::setWorldSphere>("WorldGeometry[Sphere]", 0x82002Du, this));
            break;
        case ZtGeometry::TYPE_CAPSULE:
            list->addProperty(
                P::accessor<&G::getWorldCapsule, &G::setWorldCapsule>("WorldGeometry[Capsule]", 0x82002Eu, this));
            break;
        case ZtGeometry::TYPE_OBB:
            list->addProperty(P::accessor<&G::getWorldOBB, &G::setWorldOBB>("WorldGeometry[OBB]", 0x820030u, this));
            break;
        case ZtGeometry::TYPE_CYLINDER:
            list->addProperty(
                P::accessor<&G::getWorldCylinder, &G::setWorldCylinder>("WorldGeometry[Cylinder]", 0x820031u, this));
            break;
        case ZtGeometry::TYPE_LINESWEPTSPHERE:
            list->addProperty(P::accessor<&G::getWorldSweptSphereEnd, &G::setWorldSweptSphereEnd>(
                "WorldGeometry[SweptSphere]", 0x82002Du, this));
            break;
        default: break;
        }
    }
    list->addProperty(P::member("Scale", P::TYPE_BOOL, this, &Scale));
    list->addProperty(P::member("mAttachMode", P::TYPE_U8, this, &mAttachMode));
    list->addProperty(P::member("mJointNo0", P::TYPE_U8, this, &mJointNo0));
    list->addProperty(P::member("mJointNo1", P::TYPE_U8, this, &mJointNo1));
    list->addProperty(P::member("mpAddonObject", 0x40002u, this, &mpAddonObject));
    // The wrapper's own entries, with this class's shape adopter.
    list->addProperty(P::accessor<&G::getType, &G::setType>("Type", 0x820006u, this));
    list->addProperty(P::member("Active", P::TYPE_BOOL, this, &Active));
    list->addProperty(P::member("LocalAllocate", 0x10003u, this, &LocalAllocate));
    list->addProperty(P::member("GeometryAABB", 0x2000002Fu, this, &GeometryAABB));
    list->addProperty(P::accessor<&G::getGeometryProperty, &G::setGeometryProperty>("Geometry", 0x800002u, this));
    list->addProperty(P::member("mpAttachGeometry", 0x20002u, this, &mpAttachGeometry));
    list->addProperty(P::member("mBeforeAttachPos0", 0x20000014u, this, &mBeforeAttachPos0));
    list->addProperty(P::member("Attach", 0x20004u, this, &mAttachMode));
    list->addProperty(P::member("Jnt0", 0x20004u, this, &mJointNo0));
    list->addProperty(P::member("Jnt1", 0x20004u, this, &mJointNo1));
    addHiddenEntries(list, mpAddonObject);
}

bool rGeometry2::cGeometry::read(ZtStreamReader& reader, ZtStream& stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cGeometry::read(reader, stream)) return false;
    mAttachMode = reader.readU8();
    mJointNo0 = reader.readU8();
    mJointNo1 = reader.readU8();
    Scale = reader.readU8() == 1;
    return readAddon(reader, mpAddonObject);
}

bool rGeometry2::cGeometry::write(ZtStreamWriter& writer, ZtStream& stream) {
    // Stored swept spheres carry no sweep.
    if (Geometry != nullptr && Geometry->mType == ZtGeometry::TYPE_LINESWEPTSPHERE) {
        ZtCapsule& c = static_cast<ZtGeomLineSweptSphere*>(Geometry)->mCapsule;
        c.p0 = c.p1;
    }
    if (!nCollision::cGeometry::write(writer, stream)) return false;
    writer.writeU8(mAttachMode);
    writer.writeU8(mJointNo0);
    writer.writeU8(mJointNo1);
    writer.writeU8(Scale ? 1 : 0);
    return writeAddon(writer, mpAddonObject);
}

void rGeometry2::cGeometry::update() {
    if (!Active || Geometry == nullptr) return;
    updateAttachGeometry();
    updateAABB();
}

void rGeometry2::cGeometry::setActive(bool active) {
    if (!Active && active) updateAttachGeometry();
    Active = active;
}

void rGeometry2::cGeometry::updateAttachGeometry() {
    if (Geometry == nullptr) return;
    ZtGeomConvex* attach = ensureAttachGeometry();
    if (attach == nullptr) return;
    nCollision::nAttach::writeAttachGeometry(*this, attach);
}

void rGeometry2::cGeometry::resetSweptSphere() {
    if (Geometry == nullptr || Geometry->mType != ZtGeometry::TYPE_LINESWEPTSPHERE) return;
    ZtGeomConvex* attach = ensureAttachGeometry();
    if (attach == nullptr) return;
    auto* swept = static_cast<ZtGeomLineSweptSphere*>(attach);
    getWorldSweptSphere(&swept->mCapsule);
    swept->mCapsule.p0 = swept->mCapsule.p1;
    mBeforeAttachPos0 = swept->mCapsule.p1;
}

void rGeometry2::cGeometry::updateAABB() {
    if (Geometry == nullptr) return;
    ZtAABB box;
    switch (Geometry->mType) {
    case ZtGeometry::TYPE_SPHERE: {
        ZtSphere s;
        getWorldSphere(&s);
        const ZtVector3 r(s.r, s.r, s.r);
        box = {s.center() - r, s.center() + r};
        break;
    }
    case ZtGeometry::TYPE_CAPSULE:
    case ZtGeometry::TYPE_LINESWEPTSPHERE: {
        ZtCapsule c;
        if (Geometry->mType == ZtGeometry::TYPE_CAPSULE) getWorldCapsule(&c);
        else getWorldSweptSphere(&c);
        const ZtVector3 r(c.r, c.r, c.r);
        box.minpos = ZtVector3(std::min(c.p0.x, c.p1.x), std::min(c.p0.y, c.p1.y), std::min(c.p0.z, c.p1.z)) - r;
        box.maxpos = ZtVector3(std::max(c.p0.x, c.p1.x), std::max(c.p0.y, c.p1.y), std::max(c.p0.z, c.p1.z)) + r;
        break;
    }
    case ZtGeometry::TYPE_CYLINDER: {
        ZtGeomCylinder world;
        getWorldCylinder(&world.mCylinder);
        world.getAABB(&box);
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        ZtOBB b;
        getWorldOBB(&b);
        const ZtVector3 c = nCollision::nAttach::translation(b.coord);
        ZtVector3 half;
        const f32 e[3] = {b.extent.x, b.extent.y, b.extent.z};
        for (u32 a = 0; a < 3; ++a) {
            half.x += std::fabs(b.coord.m[a][0]) * e[a];
            half.y += std::fabs(b.coord.m[a][1]) * e[a];
            half.z += std::fabs(b.coord.m[a][2]) * e[a];
        }
        box = {c - half, c + half};
        break;
    }
    default: nCollision::cGeometry::updateAABB(); return;
    }
    box.minpos.w = box.maxpos.w = 0.f;
    GeometryAABB = box;
}

void rGeometry2::cGeometry::copy(const nCollision::cObjectBase& src) {
    const auto* from = ztCast<rGeometry2::cGeometry>(&src);
    if (from == nullptr || from == this) return;
    nCollision::cGeometry::copy(src);
    if (from->Geometry == nullptr) {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    } else {
        if (mpAttachGeometry == nullptr || mpAttachGeometry->getDTI() != from->Geometry->getDTI()) {
            delete mpAttachGeometry;
            mpAttachGeometry = duplicate(from->Geometry);
        }
        const ZtGeomConvex* source = from->mpAttachGeometry != nullptr ? from->mpAttachGeometry : from->Geometry;
        if (mpAttachGeometry != nullptr && source->getDTI() == mpAttachGeometry->getDTI())
            mpAttachGeometry->copy(source);
    }
    mAttachMode = from->mAttachMode;
    mJointNo0 = from->mJointNo0;
    mJointNo1 = from->mJointNo1;
    Scale = from->Scale;
    copyAddon(mpAddonObject, from->mpAddonObject);
    mpAttachModel = from->mpAttachModel;
}

// ---- rGeometry2::cGeometryArray ----

rGeometry2::cGeometryArray::cGeometryArray() : cGeometryArray(&rGeometry2::cGeometry::DTI) {}

rGeometry2::cGeometryArray::cGeometryArray(const ZtDTI* elementClass) : nCollision::cCollisionNode(elementClass) {}

rGeometry2::cGeometryArray::~cGeometryArray() {
    ZtOwnerScope scope(this);
    ZtOwnerScope::release(mpAddonObject);
    mpAddonObject = nullptr;
}

rGeometry2::cGeometry* rGeometry2::cGeometryArray::element(u32 index) const {
    return ztCast<rGeometry2::cGeometry>(static_cast<ZtObject*>(getGeometry(index)));
}

void rGeometry2::cGeometryArray::registerProperties(ZtPropertyList* list) {
    nCollision::cCollisionNode::registerProperties(list);
    list->addProperty(P::member("mpAddonObject", 0x40002u, this, &mpAddonObject));
    list->addProperty(P::member("mFlgEnableSequence", P::TYPE_BOOL, this, &mFlgEnableSequence));
    list->addProperty(P::member("mMotionListIndex", P::TYPE_U8, this, &mMotionListIndex));
    list->addProperty(P::member("mSequenceIndex", P::TYPE_U8, this, &mSequenceIndex));
    list->addProperty(P::member("mTargetSequenceBitIndex", P::TYPE_U8, this, &mTargetSequenceBitIndex));
    list->addProperty(P::member("UseSequence", 0x20003u, this, &mFlgEnableSequence));
    list->addProperty(P::member("Index(Motion)", 0x20004u, this, &mMotionListIndex));
    list->addProperty(P::member("Index(Sequence)", 0x20004u, this, &mSequenceIndex));
    list->addProperty(P::member("Bit(Sequence)", 0x20004u, this, &mTargetSequenceBitIndex));
}

bool rGeometry2::cGeometryArray::read(ZtStreamReader& reader, ZtStream& stream) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cCollisionNode::read(reader, stream)) return false;
    mFlgEnableSequence = reader.readU8() == 1;
    mMotionListIndex = reader.readU8();
    mSequenceIndex = reader.readU8();
    mTargetSequenceBitIndex = reader.readU8();
    return readAddon(reader, mpAddonObject);
}

bool rGeometry2::cGeometryArray::write(ZtStreamWriter& writer, ZtStream& stream) {
    if (!nCollision::cCollisionNode::write(writer, stream)) return false;
    writer.writeU8(mFlgEnableSequence ? 1 : 0);
    writer.writeU8(mMotionListIndex);
    writer.writeU8(mSequenceIndex);
    writer.writeU8(mTargetSequenceBitIndex);
    return writeAddon(writer, mpAddonObject);
}

void rGeometry2::cGeometryArray::update() {
    u16 motion = 0;
    f32 frame = 0.f;
    u32 word = 0;
    // Eight motion layers and four sequence tracks: other indices switch
    // nothing.
    if (mFlgEnableSequence && mpAttachModel != nullptr && mMotionListIndex < 8 && mSequenceIndex < 4 &&
        mpAttachModel->getMotionState(mMotionListIndex, mMotionListIndex, mSequenceIndex, &motion, &frame, &word)) {
        const s32 now = nCollision::truncFrame(frame);
        u32 bits;
        if (motion != mLastMotion)
            bits = mpAttachModel->getSequenceBits(mMotionListIndex, mSequenceIndex, 0, now);
        else if (frame > f32(mLastFrame))
            bits = mpAttachModel->getSequenceBits(mMotionListIndex, mSequenceIndex, mLastFrame, now);
        else
            bits = word;
        mLastFrame = now;
        mLastMotion = motion;
        setActive(((bits >> (mTargetSequenceBitIndex % 32)) & 1u) != 0);
    }
    nCollision::cCollisionNode::update();
}

void rGeometry2::cGeometryArray::setActive(bool active) {
    if (!Active && active)
        for (u32 i = 0; i < getGeometryNum(); ++i)
            if (rGeometry2::cGeometry* e = element(i)) e->updateAttachGeometry();
    Active = active;
}

void rGeometry2::cGeometryArray::copyNode(const nCollision::cObjectBase& src, bool keepEditDTI, bool copyGeometries) {
    const auto* from = ztCast<rGeometry2::cGeometryArray>(&src);
    if (from == nullptr || from == this) return;
    nCollision::cCollisionNode::copyNode(src, keepEditDTI, copyGeometries);
    copyAddon(mpAddonObject, from->mpAddonObject);
    mFlgEnableSequence = from->mFlgEnableSequence;
    mMotionListIndex = from->mMotionListIndex;
    mSequenceIndex = from->mSequenceIndex;
    mTargetSequenceBitIndex = from->mTargetSequenceBitIndex;
    mLastMotion = from->mLastMotion;
    mLastFrame = from->mLastFrame;
}

ZtGeomConvex* rGeometry2::cGeometryArray::getAttachGeometry(u32 index) const {
    const rGeometry2::cGeometry* e = element(index);
    return e != nullptr ? e->mpAttachGeometry : nullptr;
}

ZtObject* rGeometry2::cGeometryArray::getAddonObject(u32 index) const {
    const rGeometry2::cGeometry* e = element(index);
    return e != nullptr ? e->mpAddonObject : nullptr;
}

void rGeometry2::cGeometryArray::setAttachModel(nCollision::cAttachModel* model) {
    mpAttachModel = model;
    for (u32 i = 0; i < getGeometryNum(); ++i)
        if (rGeometry2::cGeometry* e = element(i)) e->setAttachModel(model);
}

void rGeometry2::cGeometryArray::resetSweptSpheres() {
    for (u32 i = 0; i < getGeometryNum(); ++i)
        if (rGeometry2::cGeometry* e = element(i)) e->resetSweptSphere();
}
