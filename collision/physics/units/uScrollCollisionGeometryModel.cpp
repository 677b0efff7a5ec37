#include "collision/physics/units/uScrollCollisionGeometryModel.h"

#include "collision/physics/units/uGeometry2Group.h"
#include "collision/resource/rGeometry2Group.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sUnit.h"

ZT_DEFINE_CLASS(uScrollCollisionGeometryModel, uScrollCollision, 0, 0);
ZT_DEFINE_CLASS(uScrollCollisionGeometryGroupModel, uScrollCollision, 0, 0);

namespace {

// The owner must be moved in an earlier line than the unit (a unit in no
// line accepts any owner that has one).
bool acceptsOwner(const cUnit* unit, const cUnit* owner) { return unit->getMoveLine() > owner->getMoveLine(); }

bool ownerDying(const cUnit* owner) { return owner->getBeFlag() == cUnit::STATE_DELETING; }
bool ownerKilled(const cUnit* owner) { return owner->getBeFlag() == cUnit::STATE_KILL; }

} // namespace

// ---------------------------------------------------------------------------
// Single model

uScrollCollisionGeometryModel::uScrollCollisionGeometryModel() { setDrawMode(1); }

uScrollCollisionGeometryModel::~uScrollCollisionGeometryModel() {
    // The scroll unit belongs to the unit manager; it only loses its owner.
    if (uScrollCollisionGeometry* scroll = getScrollUnit()) {
        scroll->setOwner(nullptr);
        scroll->mFlgEnableOwner = false;
    }
    if (!mFlgFromGroup) {
        if (mpResource != nullptr) mpResource->release();
        deleteGeometryUnit();
    }
    mpResource = nullptr;
}

void uScrollCollisionGeometryModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using U = uScrollCollisionGeometryModel;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&U::getGeometryActive, &U::setGeometryActive>("?????", 0x820003u, this));
    list->addProperty(P::accessor<&U::getScrollDraw, &U::setScrollDraw>("??", 0x820003u, this));
    list->addProperty(P::member("???????", 0x10003u, this, &mFlgFromGroup));
    list->addProperty(P::member("?????", 0x110002u, this, &mpGroupModel));
    list->addProperty(P::member("??????", 0x10003u, this, &mFlgOwnerBound));
    list->addProperty(P(this, "?????????(.geo2)", "resource", P::getterFn<&U::getResourceP>(),
                        P::setterFn<&U::setResourceP>(), 0, nullptr, nullptr));
    list->addProperty(P::accessor<&U::getOwnerP, &U::setOwnerP>("???????(uModel)", 0x900002u, this));
    list->addProperty(P::member("?????????", 0x2u, this, &mpGeometryUnit));
    mpScrollUnitP = mScrollUnit.get();
    list->addProperty(P::member("??SCR????", 0x100002u, this, &mpScrollUnitP));
    list->addProperty(P::accessor<&U::getInfoNum, &U::setInfoNum>("???", 0x820006u, this));
}

uScrollCollisionGeometry* uScrollCollisionGeometryModel::getScrollUnit() const {
    return static_cast<uScrollCollisionGeometry*>(mScrollUnit.get());
}

bool uScrollCollisionGeometryModel::getGeometryActive() const {
    return mpGeometryUnit != nullptr && mpGeometryUnit->isActive();
}

void uScrollCollisionGeometryModel::setGeometryActive(bool on) {
    if (mpGeometryUnit != nullptr) mpGeometryUnit->getGeometryArray().setActive(on);
}

bool uScrollCollisionGeometryModel::getScrollDraw() const {
    const uScrollCollisionGeometry* scroll = getScrollUnit();
    return scroll != nullptr && scroll->getDraw();
}

void uScrollCollisionGeometryModel::setScrollDraw(bool on) {
    if (uScrollCollisionGeometry* scroll = getScrollUnit()) scroll->setDraw(on);
}

u32 uScrollCollisionGeometryModel::getInfoNum() const {
    const uScrollCollisionGeometry* scroll = getScrollUnit();
    return scroll != nullptr ? scroll->getGeometryCount() : 0;
}

void uScrollCollisionGeometryModel::deleteGeometryUnit() {
    delete mpGeometryUnit;
    mpGeometryUnit = nullptr;
}

bool uScrollCollisionGeometryModel::setResource(rGeometry2* resource) {
    if (resource != mpResource) {
        if (resource != nullptr && !mFlgFromGroup) resource->addRef();
        if (mpResource != nullptr && !mFlgFromGroup) mpResource->release();
        mpResource = resource;
    }
    build();
    return true;
}

void uScrollCollisionGeometryModel::setOwner(cUnit* owner) {
    if (owner == nullptr || !acceptsOwner(this, owner)) return;
    mFlgOwnerBound = true;
    mOwner.set(owner);
    build();
}

void uScrollCollisionGeometryModel::attachFromGroup(cUnit* owner, uScrollCollisionGeometryGroupModel* group,
                                                    uGeometry2* geometry) {
    mpGroupModel = group;
    mFlgFromGroup = true;
    mpGeometryUnit = geometry;
    setOwner(owner);
}

void uScrollCollisionGeometryModel::build() {
    cUnit* owner = getOwner();
    if (owner == nullptr) return;
    if (!mFlgFromGroup) {
        if (mpResource == nullptr) {
            deleteGeometryUnit();
            return;
        }
        if (mpGeometryUnit == nullptr) mpGeometryUnit = static_cast<uGeometry2*>(uGeometry2::DTI.newInstance());
        if (mpGeometryUnit == nullptr) return;
        mpGeometryUnit->setOwner(owner);
        mpGeometryUnit->setResource(mpResource);
    }
    uScrollCollisionGeometry* scroll = getScrollUnit();
    if (scroll == nullptr) {
        scroll = static_cast<uScrollCollisionGeometry*>(uScrollCollisionGeometry::DTI.newInstance());
        const u32 line = (mFlgFromGroup && mpGroupModel != nullptr ? mpGroupModel->getMoveLine() : getMoveLine()) + 1;
        sUnit* units = sUnit::get();
        // Only a unit the manager took is kept: the manager owns and deletes it.
        if (scroll != nullptr && (units == nullptr || !units->add(line, scroll))) {
            delete scroll;
            scroll = nullptr;
        }
        if (scroll == nullptr) {
            if (!mFlgFromGroup) deleteGeometryUnit();
            return;
        }
        mScrollUnit.set(scroll);
        mpScrollUnitP = scroll;
        scroll->setOwner(this);
        scroll->mFlgEnableOwner = true;
    }
    uGeometry2* geometry = mpGeometryUnit;
    const ZtObject* groupAddon = geometry != nullptr ? geometry->getGroupAddon() : nullptr;
    if (groupAddon != nullptr && groupAddon->getDTI() == &nCollision::cScrGeometryGroupParam::DTI)
        scroll->copyFilterFrom(static_cast<const nCollision::cScrGeometryGroupParam*>(groupAddon)->mFilter);
    const u32 n = geometry != nullptr ? geometry->getGeometryNum() : 0;
    scroll->setGeometryCount(n);
    for (u32 i = 0; i < n; ++i) {
        const ZtObject* addon = geometry->getGeometryAddon(i);
        uScrollCollisionGeometry::cGeometryInfo* info = scroll->getGeometryInfo(i);
        if (info == nullptr || addon == nullptr || addon->getDTI() != &nCollision::cScrGeometryParam::DTI) continue;
        // The attribute block: Attribute and UserAttr0-3.
        const auto* param = static_cast<const nCollision::cScrGeometryParam*>(addon);
        for (u32 k = 0; k < nCollision::cScrGeometryParam::WORD_NUM; ++k) info->mAttributes[k] = param->mAttributes[k];
    }
    scroll->setStopSetControl(false);
    scroll->setReserveMatrix(ZtMatrix::identity(), false);
}

void uScrollCollisionGeometryModel::move() {
    if (mpGeometryUnit == nullptr) return;
    mpGeometryUnit->move();
    cUnit* owner = getOwner();
    if (owner == nullptr) {
        if (!mFlgFromGroup && mFlgOwnerBound) kill();
        return;
    }
    if (ownerDying(owner) || (!mFlgFromGroup && ownerKilled(owner))) {
        kill();
        return;
    }
    uScrollCollisionGeometry* scroll = getScrollUnit();
    mpScrollUnitP = scroll;
    if (scroll == nullptr) return;
    if (!mpGeometryUnit->isActive()) {
        scroll->setMoveFlag(false);
        return;
    }
    scroll->setMoveFlag(true);
    for (u32 i = 0; i < mpGeometryUnit->getGeometryNum(); ++i) {
        const ZtGeomConvex* shape = mpGeometryUnit->getGeometryAttach(i);
        uScrollCollisionGeometry::cGeometryInfo* info = scroll->getGeometryInfo(i);
        if (shape != nullptr && info != nullptr) info->setGeometryFromShape(*shape);
    }
}

void uScrollCollisionGeometryModel::moveMiddle() {
    if (mpGeometryUnit != nullptr) mpGeometryUnit->moveMiddle();
}

// ---------------------------------------------------------------------------
// Group model

uScrollCollisionGeometryGroupModel::uScrollCollisionGeometryGroupModel() {
    mModels.setAutoDelete(true);
    mModels.mSelecter.set(&uScrollCollisionGeometryModel::DTI);
    setDrawMode(1);
}

uScrollCollisionGeometryGroupModel::~uScrollCollisionGeometryGroupModel() {
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
    // The models first: they borrow the group unit's members.
    clearModels();
    delete mpGroupUnit;
    mpGroupUnit = nullptr;
}

void uScrollCollisionGeometryGroupModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using U = uScrollCollisionGeometryGroupModel;
    cUnit::registerProperties(list);
    list->addProperty(P::member("??????", 0x10003u, this, &mFlgOwnerBound));
    list->addProperty(P(this, "?????????????(.geo2g)", "resource", P::getterFn<&U::getResourceP>(),
                        P::setterFn<&U::setResourceP>(), 0, nullptr, nullptr));
    list->addProperty(P::accessor<&U::getOwnerP, &U::setOwnerP>("???????(uModel)", 0x900002u, this));
    list->addProperty(P::member("?????????????", 0x2u, this, &mpGroupUnit));
    list->addProperty(P::member("????????????", 0x10001u, this, &mModels));
}

uScrollCollisionGeometryModel* uScrollCollisionGeometryGroupModel::getModel(u32 i) const {
    ZtObject* model = mModels.get(i);
    return model != nullptr && model->isKindOf(&uScrollCollisionGeometryModel::DTI)
               ? static_cast<uScrollCollisionGeometryModel*>(model)
               : nullptr;
}

void uScrollCollisionGeometryGroupModel::clearModels() {
    mModels.setAutoDelete(true);
    mModels.clear(true);
}

bool uScrollCollisionGeometryGroupModel::setResource(rGeometry2Group* resource) {
    if (resource != mpResource) {
        if (resource != nullptr) resource->addRef();
        if (mpResource != nullptr) mpResource->release();
        mpResource = resource;
    }
    build();
    return true;
}

void uScrollCollisionGeometryGroupModel::setOwner(cUnit* owner) {
    if (owner == nullptr || !acceptsOwner(this, owner)) return;
    mFlgOwnerBound = true;
    mOwner.set(owner);
    build();
}

void uScrollCollisionGeometryGroupModel::build() {
    if (mpResource == nullptr) {
        clearModels();
        delete mpGroupUnit;
        mpGroupUnit = nullptr;
        return;
    }
    if (mpGroupUnit == nullptr) mpGroupUnit = static_cast<uGeometry2Group*>(uGeometry2Group::DTI.newInstance());
    if (mpGroupUnit == nullptr) return;
    cUnit* owner = getOwner();
    if (owner == nullptr) return;
    mpGroupUnit->setOwner(owner);
    mpGroupUnit->setResource(mpResource);
    const u32 n = mpResource->getGeometry2Num();
    // Surplus models go from the end (the array owns them); missing ones are made.
    if (mModels.getLength() > n) mModels.resize(n);
    while (mModels.getLength() < n) {
        ZtObject* model = uScrollCollisionGeometryModel::DTI.newInstance();
        if (model == nullptr || !mModels.push(model)) {
            delete model;
            break;
        }
    }
    for (u32 i = 0; i < mModels.getLength(); ++i)
        if (uScrollCollisionGeometryModel* model = getModel(i)) model->attachFromGroup(owner, this, mpGroupUnit->getMember(i));
}

bool uScrollCollisionGeometryGroupModel::hasMembers() const {
    return mpGroupUnit != nullptr && mpGroupUnit->getMemberNum() != 0;
}

void uScrollCollisionGeometryGroupModel::move() {
    cUnit* owner = getOwner();
    if (owner == nullptr) {
        if (mFlgOwnerBound) kill();
        return;
    }
    if (ownerKilled(owner) || ownerDying(owner)) {
        kill();
        return;
    }
    if (!hasMembers()) return;
    mpGroupUnit->move();
    for (u32 i = 0; i < mModels.getLength(); ++i)
        if (uScrollCollisionGeometryModel* model = getModel(i)) model->move();
}

void uScrollCollisionGeometryGroupModel::moveAfter() {
    if (!hasMembers()) return;
    mpGroupUnit->moveAfter();
    for (u32 i = 0; i < mModels.getLength(); ++i)
        if (uScrollCollisionGeometryModel* model = getModel(i)) model->moveAfter();
}

void uScrollCollisionGeometryGroupModel::moveMiddle() {
    if (!hasMembers()) return;
    mpGroupUnit->moveMiddle();
    for (u32 i = 0; i < mModels.getLength(); ++i)
        if (uScrollCollisionGeometryModel* model = getModel(i)) model->moveMiddle();
}
