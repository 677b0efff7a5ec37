// Joint geometry: the class frame, its properties and copies. The attach
// arithmetic lives in cGeometryJointAttach.cpp.

#include "collision/node/cGeometry.h"

#include "collision/scroll/nCollisionUtil.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

namespace nCollision {

namespace {
using P = ZtProperty;
} // namespace

cGeometryJoint::~cGeometryJoint() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    delete mpFreeObject;
    mpFreeObject = nullptr;
}

ZtGeomConvex* cGeometryJoint::ensureAttachGeometry() {
    if (Geometry == nullptr) {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
        return nullptr;
    }
    if (mpAttachGeometry == nullptr || mpAttachGeometry->getDTI() != Geometry->getDTI()) {
        delete mpAttachGeometry;
        mpAttachGeometry = duplicate(Geometry);
    }
    return mpAttachGeometry;
}

void cGeometryJoint::onGeometryChanged() {
    delete mpAttachGeometry;
    mpAttachGeometry = Geometry != nullptr ? duplicate(Geometry) : nullptr;
}

void cGeometryJoint::setGeometryType(u32 type) {
    if (LocalAllocate && Geometry != nullptr && Geometry->mType == type) return;
    releaseGeometry();
    ZtGeometry* made = ZtGeometry::createByType(type);
    auto* shape = ztCast<ZtGeomConvex>(made);
    if (shape == nullptr) delete made;
    Geometry = shape;
    LocalAllocate = true;
    onGeometryChanged();
}

void cGeometryJoint::setGeometryProperty(ZtGeomConvex* shape) {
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

void cGeometryJoint::update() {
    if (Geometry == nullptr || !Active) return;
    updateAttachGeometry();
    updateAABB();
}

void cGeometryJoint::setActive(bool active) {
    const bool wasActive = Active;
    Active = active;
    if (!wasActive && active) updateAttachGeometry();
}

void cGeometryJoint::copy(const cObjectBase& src) {
    const auto* from = ztCast<cGeometryJoint>(&src);
    if (from == nullptr || from == this) return;
    cGeometry::copy(src);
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
    mJointNo[0] = from->mJointNo[0];
    mJointNo[1] = from->mJointNo[1];
    mbScale = from->mbScale;
    if (mpFreeObject != nullptr && from->mpFreeObject != nullptr &&
        mpFreeObject->getDTI() == from->mpFreeObject->getDTI()) {
        nCollisionUtil::copyObject(from->mpFreeObject, mpFreeObject, false, 0);
    } else {
        delete mpFreeObject;
        mpFreeObject = nCollisionUtil::cloneObject(from->mpFreeObject, false, 0);
    }
    mpModel = from->mpModel;
}

void cGeometryJoint::copyAll(const cGeometryJoint& src, bool copyFree, bool copyFreeObject) {
    if (&src == this) return;
    copy(src);
    if (copyFree) {
        Free0 = src.Free0;
        Free1 = src.Free1;
        Free2 = src.Free2;
        Free3 = src.Free3;
    }
    if (copyFreeObject) {
        if (mpFreeObject != nullptr && src.mpFreeObject != nullptr &&
            mpFreeObject->getDTI() == src.mpFreeObject->getDTI()) {
            nCollisionUtil::copyObject(src.mpFreeObject, mpFreeObject, false, 3);
        } else {
            delete mpFreeObject;
            mpFreeObject = nCollisionUtil::cloneObject(src.mpFreeObject, false, 3);
        }
    }
    mpModel = src.mpModel;
}

void cGeometryJoint::registerProperties(ZtPropertyList* list) {
    list->addProperty(P::member("ID ", 0x10006u, this, &mID));
    const bool held = Geometry != nullptr;
    const u32 typeWord = held != LocalAllocate ? 0x830006u : 0x820006u;
    list->addProperty(P::accessor<&cGeometryJoint::getType, &cGeometryJoint::setType>("Type", typeWord, this));
    list->addProperty(
        P::accessor<&cGeometryJoint::getAttachMode, &cGeometryJoint::setAttachMode>("mAttachMode", 0x820004u, this));
    list->addProperty(P::memberArray("mJointNo", 0x200006u, this, mJointNo));
    if (held) {
        switch (Geometry->mType) {
        case ZtGeometry::TYPE_SPHERE:
            list->addProperty(P::accessor<&cGeometryJoint::getWorldSphere, &cGeometryJoint::setWorldSphere>(
                "WorldGeometry[Sphere]", 0x82002Du, this));
            break;
        case ZtGeometry::TYPE_CAPSULE:
            list->addProperty(P::accessor<&cGeometryJoint::getWorldCapsule, &cGeometryJoint::setWorldCapsule>(
                "WorldGeometry[Capsule]", 0x82002Eu, this));
            break;
        case ZtGeometry::TYPE_OBB:
            list->addProperty(P::accessor<&cGeometryJoint::getWorldOBB, &cGeometryJoint::setWorldOBB>(
                "WorldGeometry[OBB]", 0x820030u, this));
            break;
        case ZtGeometry::TYPE_CYLINDER:
            list->addProperty(P::accessor<&cGeometryJoint::getWorldCylinder, &cGeometryJoint::setWorldCylinder>(
                "WorldGeometry[Cylinder]", 0x820031u, this));
            break;
        case ZtGeometry::TYPE_LINESWEPTSPHERE:
            list->addProperty(
                P::accessor<&cGeometryJoint::getWorldSweptSphereEnd, &cGeometryJoint::setWorldSweptSphereEnd>(
                    "WorldGeometry[SweptSphere]", 0x82002Du, this));
            break;
        default:
            break;
        }
    }
    list->addProperty(
        P::accessor<&cGeometryJoint::getWorldCenter, &cGeometryJoint::setWorldCenter>("WorldCenter", 0x20820014u, this));
    list->addProperty(P::member("Free0", P::TYPE_U32, this, &Free0));
    list->addProperty(P::member("Free1", P::TYPE_U32, this, &Free1));
    list->addProperty(P::member("Free2", P::TYPE_U32, this, &Free2));
    list->addProperty(P::member("Free3", P::TYPE_U32, this, &Free3));
    list->addProperty(P::member("mpFreeObject", P::TYPE_CLASSREF, this, &mpFreeObject));
    // The wrapper's own entries, with the joint class's shape adopter.
    list->addProperty(P::accessor<&cGeometryJoint::getType, &cGeometryJoint::setType>("Type", 0x820006u, this));
    list->addProperty(P::member("Active", P::TYPE_BOOL, this, &Active));
    list->addProperty(P::member("LocalAllocate", 0x10003u, this, &LocalAllocate));
    list->addProperty(P::member("GeometryAABB", 0x2000002Fu, this, &GeometryAABB));
    list->addProperty(P::accessor<&cGeometryJoint::getGeometryProperty, &cGeometryJoint::setGeometryProperty>(
        "Geometry", 0x800002u, this));
    list->addProperty(
        P::accessor<&cGeometryJoint::getAttachMode, &cGeometryJoint::setAttachMode>("mAttachModeIO", 0x800004u, this));
    list->addProperty(P::member("mpAttachGeometry", 0x20002u, this, &mpAttachGeometry));
    list->addProperty(P::member("mBeforeAttachPos0", 0x20000014u, this, &mBeforeAttachPos0));
    list->addProperty(
        P::accessor<&cGeometryJoint::getAttachMode, &cGeometryJoint::setAttachMode>("Attach", 0x820004u, this));
    list->addProperty(P::member("Joint0", 0x20006u, this, &mJointNo[0]));
    list->addProperty(P::member("Joint1", 0x20006u, this, &mJointNo[1]));
    if (mpFreeObject != nullptr) {
        ZtPropertyList freeList;
        mpFreeObject->registerProperties(&freeList);
        for (ZtProperty* entry = freeList.getFirst(); entry != nullptr; entry = entry->later) {
            ZtProperty shown = *entry;
            shown.later = nullptr;
            shown.earlier = nullptr;
            shown.type |= P::FLAG_NOT_SERIALIZED | P::FLAG_NOT_BINARY;
            list->addProperty(shown);
        }
    }
}

} // namespace nCollision
