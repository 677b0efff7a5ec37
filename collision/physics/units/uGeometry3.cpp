#include "collision/physics/units/uGeometry3.h"

#include "collision/physics/units/rGeometry3.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(uGeometry3, cUnit, 0, 0);

uGeometry3::uGeometry3() = default;

uGeometry3::~uGeometry3() {
    if (mpRGeometry != nullptr) mpRGeometry->release();
    mpRGeometry = nullptr;
    delete mpColliderNode;
    mpColliderNode = nullptr;
    mGeometryGroup.setModel(nullptr);
}

void uGeometry3::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using U = uGeometry3;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&U::getAttachModel, &U::setAttachModel>("AttachModel", 0x820001u, this));
    list->addProperty(P(this, "mpRGeometry", "resource", P::getterFn<&U::getResourceP>(), P::setterFn<&U::setResourceP>(),
                        0, nullptr, nullptr));
    list->addProperty(P::member("mGeometryGroup", 0x1u, this, &mGeometryGroup));
    list->addProperty(P::member("mpColliderNode", 0x2u, this, &mpColliderNode));
    list->addProperty(P::member("mFlgUseGroupID", 0x3u, this, &mFlgUseGroupID));
    list->addProperty(P::member("mUserPtrUseMode", 0x6u, this, &mUserPtrUseMode));
    list->addProperty(P::accessor<&U::getUseGroupID, &U::setUseGroupID>("mUseGroupID", 0x800006u, this));
    list->addProperty(P::accessor<&U::getUseGroupIndex, &U::setUseGroupIndex>("mUseGroupIndex", 0x800006u, this));
    list->addProperty(P::event<&U::restoreGeometry>("RestoreGeometry", 0xA0018u, this));
}

void uGeometry3::setAttachModel(ZtObject* unit) {
    mModelView.set(unit);
    mGeometryGroup.setModel(mModelView.isEmpty() ? nullptr : &mModelView);
}

ZtObject* uGeometry3::getAttachModel() const {
    const nCollision::cAttachModel* model = mGeometryGroup.getModel();
    return model != nullptr ? model->getAttachUnit() : nullptr;
}

void uGeometry3::setColliderNode(nCollision::cCollisionNode* node) {
    if (node == mpColliderNode) return;
    delete mpColliderNode;
    mpColliderNode = node;
}

void uGeometry3::setResource(rGeometry3* resource) {
    if (resource == mpRGeometry) return;
    if (resource != nullptr) resource->addRef();
    if (mpRGeometry != nullptr) mpRGeometry->release();
    mpRGeometry = resource;
    restoreGeometry();
}

void uGeometry3::setUseGroupID(u32 id) {
    if (id == mUseGroupID || mpRGeometry == nullptr || mpRGeometry->getGroupByUniqueID(id) == nullptr) return;
    mUseGroupID = id;
    if (mFlgUseGroupID) restoreGeometry();
}

void uGeometry3::setUseGroupIndex(u32 index) {
    if (index == mUseGroupIndex || mpRGeometry == nullptr || mpRGeometry->getGroup(index) == nullptr) return;
    mUseGroupIndex = index;
    if (!mFlgUseGroupID) restoreGeometry();
}

void uGeometry3::restoreGeometry() {
    if (mpRGeometry == nullptr) return;
    nCollision::cGeometryJointGroup* group =
        mFlgUseGroupID ? mpRGeometry->getGroupByUniqueID(mUseGroupID) : mpRGeometry->getGroup(mUseGroupIndex);
    if (group == nullptr) return;
    nCollision::cAttachModel* model = mGeometryGroup.getModel();
    mGeometryGroup.copyGroup(*group, true, true, true);
    // The copy takes the source's model; the working copy keeps its own.
    mGeometryGroup.setModel(model);
}

void uGeometry3::move() {
    mGeometryGroup.update();
    syncColliderNode(mpColliderNode);
}

void uGeometry3::syncColliderNode(nCollision::cCollisionNode* node) {
    if (node == nullptr) return;
    const u32 n = mGeometryGroup.getGeometryNum();
    while (node->getGeometryNum() > n) node->removeGeometry(node->getGeometryNum() - 1, true);
    for (u32 i = 0; i < n; ++i) {
        nCollision::cGeometry* g = mGeometryGroup.getGeometry(i);
        if (g == nullptr) continue;
        ZtGeomConvex* shape = mGeometryGroup.getAttachGeometry(i);
        if (shape == nullptr) continue;
        // The node keeps its own copy of the placed shape, refreshed every
        // frame, so that it never reads a shape the group has replaced.
        if (node->setGeometryAt(shape, i, true) < 0) continue;
        auto* wrapper = ztCast<nCollision::cGeometryExpansion>(static_cast<ZtObject*>(node->getGeometry(i)));
        if (wrapper == nullptr) continue;
        ZtObject* user = nullptr;
        if (mUserPtrUseMode == 0) user = g;
        else if (mUserPtrUseMode == 2) user = mGeometryGroup.getFreeObject(i);
        else continue;
        wrapper->setUserPtr(user);
        // Borrowed: the node must never delete it.
        wrapper->AutoDelete = false;
    }
    auto* object = ztCast<nCollision::cCollisionNodeObject>(static_cast<ZtObject*>(node));
    if (object == nullptr) return;
    ZtObject* user = nullptr;
    if (mUserPtrUseMode == 0) user = &mGeometryGroup;
    else if (mUserPtrUseMode == 2) user = mGeometryGroup.mpFreeObject;
    else return;
    object->setUserData(user);
    object->AutoDelete = false;
}
