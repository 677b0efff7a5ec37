#include "collision/physics/units/uGeometry2Collider.h"

#include "collision/node/sCollisionCollider.h"
#include "collision/physics/units/uGeometry2Group.h"
#include "collision/system/sCollisionThreadSlot.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <algorithm>

ZT_DEFINE_CLASS(cColliderNodeParam, nCollision::cAllocaterIntermediate, 0, 0);
ZT_DEFINE_CLASS(cColliderGeometryParam, nCollision::cAllocaterIntermediate, 0, 0);
ZT_DEFINE_CLASS(uGeometry2Collider, uGeometry2Base, 0, 0);
ZT_DEFINE_CLASS(uGeometry2GroupCollider, uGeometry2Base, 0, 0);
ZtDTIT<uGeometry2Collider::cContactInfo> uGeometry2Collider::cContactInfo::DTI(
    "uGeometry2Collider::cContactInfo", &ZtObject::DTI, sizeof(uGeometry2Collider::cContactInfo), 0, 0, 0);
ZtDTIT<uGeometry2Collider::cNodeGeometryInfo> uGeometry2Collider::cNodeGeometryInfo::DTI(
    "uGeometry2Collider::cNodeGeometryInfo", &ZtObject::DTI, sizeof(uGeometry2Collider::cNodeGeometryInfo), 0, 0, 0);

namespace {

using P = ZtProperty;
constexpr u32 SHOW = P::FLAG_NOT_SERIALIZED;

uGeometry2GroupCollider::GroupAccess defaultGroupAccess() {
    uGeometry2GroupCollider::GroupAccess access;
    access.groupClass = &uGeometry2Group::DTI;
    access.getMemberNum = [](uGeometry2Base* group) { return static_cast<uGeometry2Group*>(group)->getMemberNum(); };
    access.getMember = [](uGeometry2Base* group, u32 i) { return static_cast<uGeometry2Group*>(group)->getMember(i); };
    return access;
}

uGeometry2GroupCollider::GroupAccess gGroupAccess = defaultGroupAccess();

bool isOf(const ZtObject* object, const ZtDTI* record) {
    return object != nullptr && const_cast<ZtObject*>(object)->getDTI()->isKindOf(record);
}

sCollision::Collider* collider() {
    sCollision* system = sCollision::get();
    return system != nullptr ? &system->getCollider() : nullptr;
}

bool liveUnit(const ZtObject* unit) { return unit != nullptr && static_cast<const cUnit*>(unit)->isLiveState(); }

} // namespace

// ---- parameters ----

cColliderNodeParam::~cColliderNodeParam() {
    if (mFlgAutoDeleteUserDataPtr) delete mpUserDataPtr;
    mpUserDataPtr = nullptr;
}

void cColliderNodeParam::registerProperties(ZtPropertyList* list) {
    using C = cColliderNodeParam;
    list->addProperty(P::accessor<&C::getVer, &C::setVer>("ver", SHOW | P::TYPE_U16, this));
    list->addProperty(P::member("ColliderType", SHOW | P::TYPE_U32, this, &mColliderType));
    list->addProperty(P::member("mColliderType", P::TYPE_U32, this, &mColliderType));
    list->addProperty(P::member("mFlgUseActive", P::TYPE_BOOL, this, &mFlgUseActive));
    list->addProperty(P::member("mFlgUsePassive", P::TYPE_BOOL, this, &mFlgUsePassive));
    list->addProperty(P::member("mActiveUseFunctionID", P::TYPE_U32, this, &mActiveUseFunctionID));
    list->addProperty(P::member("mFlgUsePush", P::TYPE_BOOL, this, &mFlgUsePush));
    list->addProperty(P::member("Attribute", SHOW | P::TYPE_U32, this, &mAttribute));
    list->addProperty(P::member("mGroup", P::TYPE_U32, this, &mGroup));
    list->addProperty(P::member("mAttribute", P::TYPE_U32, this, &mAttribute));
    list->addProperty(P::member("mpUserDataPtr", SHOW | P::TYPE_CLASSREF, this, &mpUserDataPtr));
    list->addProperty(P::member("mFlgAutoDeleteUserDataPtr", SHOW | P::TYPE_BOOL, this, &mFlgAutoDeleteUserDataPtr));
    // Tool views, never written.
    list->addProperty(P::member("ColliderType", SHOW | P::TYPE_U32, this, &mColliderType));
    list->addProperty(P::member("ColliderActive", SHOW | P::TYPE_BOOL, this, &mFlgUseActive));
    list->addProperty(P::member("ColliderPassive", SHOW | P::TYPE_BOOL, this, &mFlgUsePassive));
    list->addProperty(P::member("ColliderPush", SHOW | P::TYPE_BOOL, this, &mFlgUsePush));
    list->addProperty(P::member("Group    ", SHOW | P::TYPE_U32, this, &mGroup));
    list->addProperty(P::member("Attribute", SHOW | P::TYPE_U32, this, &mAttribute));
    list->addProperty(P::member("ActiveFunc", SHOW | P::TYPE_U32, this, &mActiveUseFunctionID));
}

void cColliderGeometryParam::registerProperties(ZtPropertyList* list) {
    using C = cColliderGeometryParam;
    list->addProperty(P::accessor<&C::getVer, &C::setVer>("ver", SHOW | P::TYPE_U16, this));
    list->addProperty(P::member("Attribute", SHOW | P::TYPE_U32, this, &mAttribute));
    list->addProperty(P::member("mAttribute", P::TYPE_U32, this, &mAttribute));
    list->addProperty(P::member("Attribute", SHOW | P::TYPE_U32, this, &mAttribute));
}

// ---- records ----

void uGeometry2Collider::cContactInfo::registerProperties(ZtPropertyList* list) {
    constexpr u32 REF = P::FLAG_BY_REFERENCE;
    list->addProperty(P::member("mpHitActiveNode", REF | P::TYPE_CLASSREF, this, &mpHitActiveNode));
    list->addProperty(P::member("mpHitPassiveNode", REF | P::TYPE_CLASSREF, this, &mpHitPassiveNode));
    list->addProperty(
        P::member("mHitActiveNodeGeometryIndex", REF | P::TYPE_U32, this, &mHitActiveNodeGeometryIndex));
    list->addProperty(
        P::member("mHitPassiveNodeGeometryIndex", REF | P::TYPE_U32, this, &mHitPassiveNodeGeometryIndex));
    list->addProperty(P::member("pos(X)       ", SHOW | P::TYPE_F32, this, &pos.x));
    list->addProperty(P::member("pos(Y)       ", SHOW | P::TYPE_F32, this, &pos.y));
    list->addProperty(P::member("pos(Z)       ", SHOW | P::TYPE_F32, this, &pos.z));
    list->addProperty(P::member("normal(X)    ", SHOW | P::TYPE_F32, this, &normal.x));
    list->addProperty(P::member("normal(Y)    ", SHOW | P::TYPE_F32, this, &normal.y));
    list->addProperty(P::member("normal(Z)    ", SHOW | P::TYPE_F32, this, &normal.z));
    list->addProperty(P::member("distance     ", SHOW | P::TYPE_F32, this, &distance));
    list->addProperty(P::member("toi          ", SHOW | P::TYPE_F32, this, &toi));
    list->addProperty(P::member("bFind        ", SHOW | P::TYPE_BOOL, this, &bFind));
}

void uGeometry2Collider::cNodeGeometryInfo::registerProperties(ZtPropertyList* list) {
    constexpr u32 REF = P::FLAG_BY_REFERENCE;
    list->addProperty(P::member("mpRegistGeometry", REF | P::TYPE_CLASSREF, this, &mpRegistGeometry));
    list->addProperty(P::member("mpRegistGeometryParam", REF | P::TYPE_CLASSREF, this, &mpRegistGeometryParam));
}

// ---- uGeometry2Collider ----

uGeometry2Collider::uGeometry2Collider() {
    mColliderNode.Attribute = 0xFFFFFFFFu;
    mHitNodeArrayArray.setAutoDelete(true);
}

uGeometry2Collider::~uGeometry2Collider() {
    clearHitLists();
    mHitNodeArrayArray.clear(true);
}

void uGeometry2Collider::registerProperties(ZtPropertyList* list) {
    using U = uGeometry2Collider;
    list->addProperty(P::accessor<&cUnit::getMove, &cUnit::setMoveFlag>("Move", 0x800003, this));
    list->addProperty(P::accessor<&cUnit::getDraw, &cUnit::setDraw>("Draw", 0x800003, this));
    list->addProperty(P::accessor<&U::getOwnerProperty, &U::setOwnerProperty>(
        "mpOwner", P::FLAG_BY_REFERENCE | P::TYPE_CLASSREF, this));
    list->addProperty(P::accessor<&U::getAttachProperty, &U::setAttachProperty>(
        "mpAttachGeometry", P::FLAG_BY_REFERENCE | P::TYPE_CLASSREF, this));
    list->addProperty(P::member("mFlgForceRegistActive", P::TYPE_BOOL, this, &mFlgForceRegistActive));
    list->addProperty(P::member("mFlgForceRegistPassive", P::TYPE_BOOL, this, &mFlgForceRegistPassive));
    list->addProperty(P::member("mFlgUseResourceType", P::TYPE_BOOL, this, &mFlgUseResourceType));
    list->addProperty(P::member("mDefaultType", P::TYPE_U32, this, &mDefaultType));
    list->addProperty(P::member("mFlgUseResourceAttribute", P::TYPE_BOOL, this, &mFlgUseResourceAttribute));
    list->addProperty(P::member("mDefaultAttribute", P::TYPE_U32, this, &mDefaultAttribute));
    list->addProperty(P::member("mFlgUseResourceActiveUseFunctionID", P::TYPE_BOOL, this,
                                &mFlgUseResourceActiveUseFunctionID));
    list->addProperty(P::member("mDefaultActiveUseFunctionID", P::TYPE_U32, this, &mDefaultActiveUseFunctionID));
    list->addProperty(P::member("mColliderNode", SHOW | P::TYPE_CLASS, this, &mColliderNode));
    list->addProperty(P::member("mpRegistNodeParam", SHOW | P::TYPE_CLASSREF, this, &mpRegistNodeParam));
    list->addProperty(P::member("mHitNodeArrayArray", P::TYPE_CLASS, this, &mHitNodeArrayArray));
}

void uGeometry2Collider::setOwner(cUnit* owner) {
    mOwner.set(owner);
    mbOwnerSet = owner != nullptr;
}

cUnit* uGeometry2Collider::getOwner() const { return static_cast<cUnit*>(mOwner.get()); }

void uGeometry2Collider::setOwnerProperty(ZtObject* owner) {
    setOwner(isOf(owner, &cUnit::DTI) ? static_cast<cUnit*>(owner) : nullptr);
}

bool uGeometry2Collider::ownerLost() const { return mbOwnerSet && !liveUnit(mOwner.get()); }

void uGeometry2Collider::setAttachGeometry(uGeometry2* unit) {
    mAttachGeometry.set(unit);
    mbAttachSet = unit != nullptr;
    buildNode();
}

uGeometry2* uGeometry2Collider::getAttachGeometry() const { return static_cast<uGeometry2*>(mAttachGeometry.get()); }

ZtObject* uGeometry2Collider::getAttachProperty() const { return getAttachGeometry(); }

void uGeometry2Collider::setAttachProperty(ZtObject* unit) {
    setAttachGeometry(isOf(unit, &uGeometry2::DTI) ? static_cast<uGeometry2*>(unit) : nullptr);
}

bool uGeometry2Collider::useActive() const {
    if (mpRegistNodeParam != nullptr) return mpRegistNodeParam->mFlgUseActive || mpRegistNodeParam->mFlgUsePush;
    return mFlgForceRegistActive;
}

bool uGeometry2Collider::usePassive() const {
    if (mpRegistNodeParam != nullptr) return mpRegistNodeParam->mFlgUsePassive || mpRegistNodeParam->mFlgUsePush;
    return mFlgForceRegistPassive;
}

u32 uGeometry2Collider::getType() const {
    if (mpRegistNodeParam != nullptr && !mFlgUseResourceType) return mpRegistNodeParam->mColliderType;
    return mDefaultType;
}

u32 uGeometry2Collider::getActiveUseFunctionID() const {
    if (mpRegistNodeParam != nullptr && !mFlgUseResourceActiveUseFunctionID)
        return mpRegistNodeParam->mActiveUseFunctionID;
    return mDefaultActiveUseFunctionID;
}

void uGeometry2Collider::buildNode() {
    uGeometry2* unit = getAttachGeometry();
    if (unit == nullptr) {
        mColliderNode.clearGeometries();
        mpRegistNodeParam = nullptr;
        return;
    }
    ZtObject* addon = unit->getGroupAddon();
    cColliderNodeParam* param = isOf(addon, &cColliderNodeParam::DTI) ? static_cast<cColliderNodeParam*>(addon) : nullptr;
    const u32 group = param != nullptr ? param->mGroup : 0xFFFFFFFFu;
    const u32 attribute = param != nullptr ? param->mAttribute : 0xFFFFFFFFu;
    mpRegistNodeParam = param;

    mColliderNode.setUserData(this);
    // The collider's own identity is its full address: no two colliders
    // share a default group.
    mColliderNode.Group = group != 0xFFFFFFFFu ? uintptr_t(group) : reinterpret_cast<uintptr_t>(this);
    mColliderNode.Attribute = attribute;
    // This collider is the callback context; the node's refresh makes the
    // contact lists ready; nothing is told to it of hits by others.
    mColliderNode.setOwner(this, static_cast<nCollision::cCollisionNodeObject::OwnerCallback>(
                                     &uGeometry2Collider::prepareHitLists));
    mColliderNode.setHitCallback(this, nullptr);

    const u32 n = unit->getGeometryNum();
    for (u32 i = 0; i < n; ++i) {
        ZtObject* g = unit->getGeometryAddon(i);
        ZtGeomConvex* shape = unit->getGeometryAttach(i);
        if (!isOf(g, &cColliderGeometryParam::DTI)) {
            mColliderNode.setGeometryAt(shape, i, 0xFFFFFFFFu, i, nullptr, false, false);
            continue;
        }
        auto* gp = static_cast<cColliderGeometryParam*>(g);
        cNodeGeometryInfo* info = nullptr;
        s32 at;
        if (mColliderNode.getGeometryNum() < i + 1) {
            info = new cNodeGeometryInfo;
            info->mpRegistGeometryParam = gp;
            at = mColliderNode.addGeometry(shape, gp->mAttribute, i, info, false, true);
            // A node that refused the geometry never owned the record.
            if (at < 0) delete info;
        } else {
            ZtObject* user = mColliderNode.getUserPtr(i);
            if (user != nullptr && user->getDTI() == &cNodeGeometryInfo::DTI) info = static_cast<cNodeGeometryInfo*>(user);
            else info = new cNodeGeometryInfo; // the old user object goes when the new one is set
            info->mpRegistGeometryParam = gp;
            at = mColliderNode.setGeometryAt(shape, i, gp->mAttribute, i, info, false, true);
            if (at < 0 && info != user) delete info;
        }
        if (at >= 0) info->mpRegistGeometry = mColliderNode.getGeometry(u32(at));
    }
    // Geometries past the unit's count would keep shapes the unit no longer
    // places: they go.
    while (mColliderNode.getGeometryNum() > n) mColliderNode.removeGeometry(mColliderNode.getGeometryNum() - 1, true);
}

void uGeometry2Collider::prepareHitLists() {
    const sCollision::Collider* c = collider();
    const u32 buffer = c != nullptr ? c->getResultBufferIndex() : 0;
    // Every buffer up to the current one gets its lists, not just one more.
    while (mHitNodeArrayArray.getLength() < buffer + 1) {
        auto* lists = new ZtArray;
        lists->setAutoDelete(true);
        for (u32 s = 0; s < SLOT_NUM; ++s) {
            auto* list = new ZtCollisionUtil::ZtArrayEx;
            list->setAutoDelete(true);
            lists->push(list);
        }
        if (!mHitNodeArrayArray.push(lists)) {
            delete lists;
            return;
        }
    }
}

ZtCollisionUtil::ZtArrayEx* uGeometry2Collider::getHitList(u32 buffer, u32 slot) const {
    const auto* lists = static_cast<const ZtArray*>(mHitNodeArrayArray.get(buffer));
    return lists != nullptr ? static_cast<ZtCollisionUtil::ZtArrayEx*>(lists->get(slot)) : nullptr;
}

void uGeometry2Collider::clearHitLists() {
    for (u32 b = 0; b < mHitNodeArrayArray.getLength(); ++b) {
        for (u32 s = 0; s < SLOT_NUM; ++s) {
            ZtCollisionUtil::ZtArrayEx* list = getHitList(b, s);
            if (list == nullptr) continue;
            if (list->isAutoDelete()) list->clear(true);
            else list->resize(0);
        }
    }
}

void uGeometry2Collider::onContact(u32 event, nCollision::cCollisionNodeObject* node,
                                   nCollision::cCollisionNodeObject* other, ZtCollision::Contact* contact, u32, u32,
                                   u32 i, u32 j, u32) {
    if (event != 0 || contact == nullptr) return;
    const sCollision::Collider* c = collider();
    const u32 buffer = c != nullptr ? c->getResultBufferIndex() : 0;
    // Only this thread's slot list is written here; a buffer the node's
    // refresh did not prepare cannot be made from a reporting thread.
    const u32 slot = getCurrentThreadSlot();
    ZtCollisionUtil::ZtArrayEx* list = getHitList(buffer, slot);
    if (list == nullptr) return;
    auto* info = new cContactInfo;
    info->mpHitActiveNode = node;
    info->mpHitPassiveNode = other;
    info->mHitActiveNodeGeometryIndex = i;
    info->mHitPassiveNodeGeometryIndex = j;
    info->pos = ZtVector3(contact->point.x, contact->point.y, contact->point.z);
    info->normal = ZtVector3(contact->normal.x, contact->normal.y, contact->normal.z);
    info->distance = contact->distance;
    info->toi = contact->t;
    info->bFind = contact->hit != 0;
    // Threads without a slot of their own share the last one.
    static std::mutex sharedSlotLock;
    const auto lock = nCollisionThread::lockIfShared(sharedSlotLock, slot);
    if (!list->push(info)) delete info;
}

void uGeometry2Collider::move() {
    if (isInLine() && ownerLost()) {
        kill();
        mOwner.clear();
        mbOwnerSet = false;
        return;
    }
    const bool active = useActive();
    if (active) clearHitLists();
    uGeometry2* unit = getAttachGeometry();
    if (unit == nullptr) {
        // The geometry unit is gone: its shapes with it.
        if (mbAttachSet) {
            mbAttachSet = false;
            mColliderNode.clearGeometries();
        }
        return;
    }
    if (!mColliderNode.isActive() || !unit->isLiveState() || !unit->getGeometryArray().isActive()) return;
    sCollision::Collider* c = collider();
    if (c == nullptr) return;
    if (active)
        c->registerActive(&mColliderNode, getType(), this,
                          static_cast<sCollision::ActiveNodeInfo::Callback>(&uGeometry2Collider::onContact), 0,
                          getActiveUseFunctionID());
    if (usePassive()) c->registerNode(&mColliderNode, getType());
}

// ---- uGeometry2GroupCollider ----

void uGeometry2GroupCollider::setGroupAccess(const GroupAccess& access) {
    gGroupAccess = access.groupClass != nullptr ? access : defaultGroupAccess();
}

uGeometry2GroupCollider::uGeometry2GroupCollider() {
    mNodeArray.setAutoDelete(true);
    mNodeArray.mSelecter.set(&uGeometry2Collider::DTI);
}

uGeometry2GroupCollider::~uGeometry2GroupCollider() { mNodeArray.clear(true); }

void uGeometry2GroupCollider::registerProperties(ZtPropertyList* list) {
    using U = uGeometry2GroupCollider;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mOwnerSystem", 0x40000u | P::TYPE_CLASS, this, &mOwnerSystem));
    list->addProperty(P::accessor<&U::getGroupProperty, &U::setGroupProperty>(
        "mpGeometryGroupUnit", P::FLAG_BY_REFERENCE | P::TYPE_CLASSREF, this));
    list->addProperty(P::member("mFlgRegistCollider", P::TYPE_BOOL, this, &mFlgRegistCollider));
    list->addProperty(P::member("mNodeArray", SHOW | P::TYPE_CLASS, this, &mNodeArray));
}

void uGeometry2GroupCollider::setGroupProperty(ZtObject* group) {
    setGeometryGroupUnit(isOf(group, &uGeometry2Base::DTI) ? static_cast<uGeometry2Base*>(group) : nullptr);
}

u32 uGeometry2GroupCollider::memberNum() const {
    return mpGeometryGroupUnit != nullptr && gGroupAccess.getMemberNum != nullptr
               ? gGroupAccess.getMemberNum(mpGeometryGroupUnit)
               : 0;
}

uGeometry2* uGeometry2GroupCollider::member(u32 i) const {
    return mpGeometryGroupUnit != nullptr && gGroupAccess.getMember != nullptr
               ? gGroupAccess.getMember(mpGeometryGroupUnit, i)
               : nullptr;
}

void uGeometry2GroupCollider::setGeometryGroupUnit(uGeometry2Base* group) {
    // Only a unit of the group class is read through the group access.
    if (group != nullptr && (gGroupAccess.groupClass == nullptr || !isOf(group, gGroupAccess.groupClass)))
        group = nullptr;
    if (group == mpGeometryGroupUnit) return;
    mpGeometryGroupUnit = group;
    rebuild();
    ZtObject* owner = mOwnerSystem.getOwner();
    cUnit* ownerUnit = isOf(owner, &cUnit::DTI) ? static_cast<cUnit*>(owner) : nullptr;
    for (u32 i = 0; i < getColliderNum(); ++i)
        if (uGeometry2Collider* c = getCollider(i)) c->setOwner(ownerUnit);
}

void uGeometry2GroupCollider::rebuild() {
    if (mpGeometryGroupUnit == nullptr) {
        mNodeArray.clear(true);
        return;
    }
    const u32 n = memberNum();
    const u32 had = getColliderNum();
    if (n != had) {
        // The array owns its colliders: cut ones are deleted.
        mNodeArray.resize(n);
        for (u32 i = had; i < mNodeArray.getLength(); ++i)
            if (mNodeArray.get(i) == nullptr) mNodeArray.set(new uGeometry2Collider, i);
    }
    for (u32 i = 0; i < getColliderNum(); ++i) {
        uGeometry2* m = member(i);
        uGeometry2Collider* c = getCollider(i);
        if (m != nullptr && c != nullptr) c->setAttachGeometry(m);
    }
}

void uGeometry2GroupCollider::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    if (mpGeometryGroupUnit == nullptr || !mFlgRegistCollider) return;
    const u32 n = std::min(memberNum(), getColliderNum());
    for (u32 i = 0; i < n; ++i)
        if (uGeometry2Collider* c = getCollider(i)) c->move();
}

void uGeometry2GroupCollider::draw(cDraw* list) {
    const u32 n = std::min(memberNum(), getColliderNum());
    for (u32 i = 0; i < n; ++i)
        if (uGeometry2Collider* c = getCollider(i)) c->draw(list);
}
