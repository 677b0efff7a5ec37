#include "collision/physics/units/uGeometry2.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZtDTIT<uGeometry2Base> uGeometry2Base::DTI("uGeometry2Base", &cUnit::DTI, sizeof(uGeometry2Base), 0,
                                           ZtDTI::KIND_ABSTRACT, 0);
ZT_DEFINE_CLASS(uGeometry2, uGeometry2Base, 0, 0);

namespace {

using P = ZtProperty;

const ZtDTI* gOwnerClass = nullptr;
uGeometry2::AttachView gView = nullptr;

} // namespace

void uGeometry2::setAttachViewAccess(const ZtDTI* ownerClass, AttachView view) {
    gOwnerClass = ownerClass;
    gView = view;
}

uGeometry2::uGeometry2() = default;

uGeometry2::~uGeometry2() {
    if (mpRGeometry2 != nullptr && !mpRGeometry2->hasParentResource()) mpRGeometry2->release();
    mpRGeometry2 = nullptr;
}

nCollision::cAttachModel* uGeometry2::attachView() {
    ZtObject* owner = mOwnerSystem.getOwner();
    mModelView.set(owner);
    if (!mModelView.isEmpty()) return &mModelView;
    // Other owners only through an installed view of their class.
    if (owner == nullptr || gOwnerClass == nullptr || gView == nullptr || !owner->isKindOf(gOwnerClass))
        return nullptr;
    return gView(owner);
}

void uGeometry2::registerProperties(ZtPropertyList* list) {
    using U = uGeometry2;
    cUnit::registerProperties(list);
    list->addProperty(P::member("OwnerInfo", 0x60001u, this, &mOwnerSystem));
    list->addProperty(P(this, "rGeometry2", "resource", P::getterFn<&U::getResourceProperty>(),
                        P::setterFn<&U::setResourceProperty>(), 0x2, nullptr, nullptr));
    list->addProperty(P::member("Geometry", 0x60001u, this, &mGeometryArray));
    list->addProperty(P::member("Parent", 0x110002u, this, &mpGeometryGroupUnit));
    list->addProperty(P::member("mGeometryArray", P::TYPE_CLASS, this, &mGeometryArray));
    list->addProperty(P::member("mOwnerSystem", P::TYPE_CLASS, this, &mOwnerSystem));
    list->addProperty(P(this, "mpRGeometry2", "resource", P::getterFn<&U::getResourceProperty>(),
                        P::setterFn<&U::setResourceProperty>(), 0, nullptr, nullptr));
    list->addProperty(P::member("mpGeometryGroupUnit", P::TYPE_CLASSREF, this, &mpGeometryGroupUnit));
    list->addProperty(P::accessor<&U::getActive, &U::setActive>("Active", 0x820003u, this));
    list->addProperty(P::accessor<&U::getDisp, &U::setDisp>("Disp", 0x820003u, this));
    list->addProperty(P::accessor<&U::getNum, &U::setNum>("Num", 0x820006u, this));
}

void uGeometry2::setOwner(ZtObject* owner) {
    mOwnerSystem.setOwner(owner);
    mGeometryArray.setAttachModel(attachView());
    if (mpRGeometry2 != nullptr) mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

bool uGeometry2::setResource(rGeometry2* resource) {
    if (resource == mpRGeometry2) return true;
    if (mpRGeometry2 != nullptr && !mpRGeometry2->hasParentResource()) mpRGeometry2->release();
    mpRGeometry2 = resource;
    rebuild();
    if (resource != nullptr && !resource->hasParentResource()) resource->addRef();
    return true;
}

void uGeometry2::rebuild() {
    const rGeometry2::cGeometryArray* source = mpRGeometry2 != nullptr ? mpRGeometry2->getGeometryArray() : nullptr;
    if (source == nullptr) return;
    mGeometryArray.copy(*source);
    mGeometryArray.setAttachModel(attachView());
    mGeometryArray.resetSweptSpheres();
    mGeometryArray.update();
}

void uGeometry2::move() {
    if (mOwnerSystem.isOwnerValid()) {
        mGeometryArray.update();
        return;
    }
    // The owner is going: nothing may read it any more.
    mGeometryArray.setAttachModel(nullptr);
    mModelView.set(nullptr);
    kill();
}
