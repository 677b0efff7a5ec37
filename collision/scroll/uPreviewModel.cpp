#include "collision/scroll/uPreviewModel.h"

#include "runtime/cUnit.h"

namespace nCollision {

ZtDTIT<uPreviewModel> uPreviewModel::DTI("nCollision::uPreviewModel", &uModel::DTI, sizeof(uPreviewModel), 0, 0, 0);

void uPreviewModel::setPreviewOwner(ZtObject* owner) {
    mOwnerIsUnit = owner != nullptr && owner->isKindOf(&cUnit::DTI);
    if (mOwnerIsUnit) {
        mpPreviewOwner = nullptr;
        mUnitOwner.set(owner);
    } else {
        mpPreviewOwner = owner;
        mUnitOwner.clear();
    }
}

ZtObject* uPreviewModel::getPreviewOwner() const {
    return mOwnerIsUnit ? mUnitOwner.get() : mpPreviewOwner;
}

void uPreviewModel::move() {
    ZtObject* owner = getPreviewOwner();
    if (owner != nullptr && owner->isAlive()) {
        uModel::move();
        return;
    }
    setFix(false);
    kill();
}

} // namespace nCollision
