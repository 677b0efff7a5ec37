#include "collision/scroll/cOwnerSystem.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnit.h"

namespace nCollisionUtil {

ZtDTIT<cOwnerSystem> cOwnerSystem::DTI("nCollisionUtil::cOwnerSystem", &ZtObject::DTI, sizeof(cOwnerSystem), 0, 0,
                                       0);

void cOwnerSystem::setOwner(ZtObject* owner) {
    if (owner == nullptr) return;
    mFlgRegist = true;
    mFlgOwnerIsUnit = owner->isKindOf(&cUnit::DTI);
    if (mFlgOwnerIsUnit) {
        mpOwner = nullptr;
        mUnitOwner.set(owner);
    } else {
        mpOwner = owner;
        mUnitOwner.clear();
    }
}

bool cOwnerSystem::isOwnerValid() const {
    if (!mFlgRegist) return true;
    ZtObject* owner = getOwner();
    if (owner == nullptr || !owner->isAlive()) return false;
    if (!mFlgOwnerIsUnit) return true;
    const u32 flags = static_cast<const cUnit*>(owner)->getFlags();
    return (flags & UNIT_KEEP_BITS) == UNIT_KEEP_BITS || (flags & cUnit::STATE_MASK) < 3;
}

void cOwnerSystem::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("RegistOwner", 0x10003u, this, &mFlgRegist));
}

} // namespace nCollisionUtil
