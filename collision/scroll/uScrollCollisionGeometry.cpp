#include "collision/scroll/uScrollCollisionGeometry.h"

#include "collision/broadphase/cSbcObject.h"
#include "collision/node/cModelAttach.h"
#include "collision/system/sCollision.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

ZtDTIT<uScrollCollisionGeometry> uScrollCollisionGeometry::DTI("uScrollCollisionGeometry", &uScrollCollision::DTI,
                                                               sizeof(uScrollCollisionGeometry), 0, 0, 0);
ZtDTIT<uScrollCollisionGeometry::cGeometryInfo> uScrollCollisionGeometry::cGeometryInfo::DTI(
    "uScrollCollisionGeometry::cGeometryInfo", &ZtObject::DTI, sizeof(uScrollCollisionGeometry::cGeometryInfo), 0, 0,
    0);

namespace {

using P = ZtProperty;
constexpr f32 EPS = 1.1920929e-7f;

const ZtDTI* gOwnerClass = nullptr;
uScrollCollisionGeometry::OwnerPoseReader gOwnerReader = nullptr;

u32 defaultAttribute() {
    // The collision system's default attribute word.
    u32 word = 0x3FFFFFFFu;
    if (sCollision* system = sCollision::get()) system->getDefaultFilter(&word, 0, 0, 0);
    return word;
}

ZtMatrix poseMatrix(const ZtVector4& q, const ZtVector3& p) {
    const f32 x = q.x, y = q.y, z = q.z, w = q.w;
    ZtMatrix m;
    m.setRow(0, ZtVector4(1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0));
    m.setRow(1, ZtVector4(2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0));
    m.setRow(2, ZtVector4(2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0));
    m.setRow(3, ZtVector4(p.x, p.y, p.z, 1));
    return m;
}

bool near(f32 a, f32 b) { return std::fabs(a - b) <= EPS; }

} // namespace

void uScrollCollisionGeometry::setOwnerPoseAccess(const ZtDTI* ownerClass, OwnerPoseReader reader) {
    gOwnerClass = ownerClass;
    gOwnerReader = reader;
}

// ---- cGeometryInfo ----

uScrollCollisionGeometry::cGeometryInfo::cGeometryInfo(uScrollCollisionGeometry* owner, u32 index)
    : mpOwner(owner), mElementIndex(index) {
    auto* sphere = new ZtGeomSphere();
    if (sphere != nullptr) {
        sphere->mMargin = ZtGeomConvex::DEFAULT_MARGIN;
        sphere->mSphere = ZtSphere{{0, 0, 0}, 100.f};
    }
    mpGeometry = sphere;
    mAttributes[0] = defaultAttribute();
}

uScrollCollisionGeometry::cGeometryInfo::~cGeometryInfo() { delete mpGeometry; }

void uScrollCollisionGeometry::cGeometryInfo::registerProperties(ZtPropertyList* list) {
    using C = cGeometryInfo;
    list->addProperty(P::member("mpOwner", P::TYPE_CLASSREF, this, &mpOwner));
    list->addProperty(P::member("mElementIndex", 0x10006u, this, &mElementIndex));
    list->addProperty(P::accessor<&C::getGeometryType, &C::setGeometryType>("Type", P::TYPE_U32, this));
    list->addProperty(P::accessor<&C::getActive, &C::setActive>("Active", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&C::getGeometry, &C::setGeometryObject>("Geometry", 0x840002u, this));
    static const char* const names[] = {"Attribute", "UserAttr0", "UserAttr1", "UserAttr2", "UserAttr3"};
    static const char* const lists[] = {"Attribute(List)", "UserAttr0(List)", "UserAttr1(List)", "UserAttr2(List)",
                                        "UserAttr3(List)"};
    for (u32 i = 0; i < 5; ++i) list->addProperty(P::member(names[i], P::TYPE_U32, this, &mAttributes[i]));
    for (u32 i = 0; i < 5; ++i) list->addProperty(P::member(lists[i], 0x20006u, this, &mAttributes[i]));
    list->addProperty(P::member("mpOwner", P::TYPE_CLASSREF, this, &mpOwner));
}

void uScrollCollisionGeometry::cGeometryInfo::setGeometryType(u32 type) {
    if (mpGeometry != nullptr && mpGeometry->mType == type) return;
    // Without a shape the new one is built around the origin with the
    // default radius of a new element.
    ZtSphere bound{{0, 0, 0}, 100.f};
    if (mpGeometry != nullptr) mpGeometry->getBoundingSphere(&bound);
    const ZtVector3 c = bound.center();
    const f32 r = bound.r;
    delete mpGeometry;
    mpGeometry = nullptr;
    switch (type) {
    case ZtGeometry::TYPE_SPHERE: {
        auto* s = new ZtGeomSphere();
        if (s != nullptr) s->mSphere = ZtSphere{{c.x, c.y, c.z}, r};
        mpGeometry = s;
        break;
    }
    case ZtGeometry::TYPE_CAPSULE: {
        auto* s = new ZtGeomCapsule();
        if (s != nullptr)
            s->mCapsule = ZtCapsule{ZtVector3(c.x, c.y - r / 2, c.z), ZtVector3(c.x, c.y + r / 2, c.z), r};
        mpGeometry = s;
        break;
    }
    case ZtGeometry::TYPE_AABB: {
        auto* s = new ZtGeomAABB();
        if (s != nullptr) s->mAABB = ZtAABB{c - ZtVector3(r, r, r), c + ZtVector3(r, r, r)};
        mpGeometry = s;
        break;
    }
    case ZtGeometry::TYPE_OBB: {
        auto* s = new ZtGeomOBB();
        if (s != nullptr) {
            s->mOBB.coord = ZtMatrix::identity();
            s->mOBB.coord.setRow(3, ZtVector4(c.x, c.y, c.z, 1));
            s->mOBB.extent = ZtVector3(r, r, r);
        }
        mpGeometry = s;
        break;
    }
    case ZtGeometry::TYPE_TRIANGLE: {
        auto* s = new ZtGeomTriangle();
        if (s != nullptr)
            s->mTriangle = ZtTriangle{ZtVector3(c.x + r, c.y, c.z), ZtVector3(c.x, c.y + r, c.z),
                                      ZtVector3(c.x, c.y, c.z + r)};
        mpGeometry = s;
        break;
    }
    default: break;
    }
}

void uScrollCollisionGeometry::cGeometryInfo::setGeometryFromShape(const ZtGeomConvex& shape) {
    setGeometryType(shape.mType);
    if (mpGeometry != nullptr && mpGeometry->getDTI() == shape.getDTI()) mpGeometry->copy(&shape);
}

void uScrollCollisionGeometry::cGeometryInfo::setGeometryObject(ZtGeomConvex* geometry) {
    if (geometry != mpGeometry) delete mpGeometry;
    mpGeometry = geometry;
}

void uScrollCollisionGeometry::cGeometryInfo::updateBox() {
    if (mpGeometry == nullptr) return;
    mpGeometry->getAABB(&mBox);
    mBox.minpos.w = 0.f;
    mBox.maxpos.w = 0.f;
}

// ---- uScrollCollisionGeometry ----

uScrollCollisionGeometry::uScrollCollisionGeometry() {
    setDraw(false); // bit 0x800
    mColliderGeometryArray.setAutoDelete(true);
    addGeometryInfo();
}

uScrollCollisionGeometry::~uScrollCollisionGeometry() {
    // A unit destroyed while registered (or with its registration still
    // queued) leaves the registry first, so that no leaf names it.
    unregister();
    mColliderGeometryArray.clear(true);
    if (mpSyncPos != nullptr) ztClassFree(&DTI, mpSyncPos);
    if (mpSyncRot != nullptr) ztClassFree(&DTI, mpSyncRot);
}

nSbcRegistry::SbcObject* uScrollCollisionGeometry::registry() const {
    if (mpRegistry != nullptr) return mpRegistry;
    sCollision* system = sCollision::get();
    return system != nullptr ? &system->getSbcObject() : nullptr;
}

void uScrollCollisionGeometry::registerProperties(ZtPropertyList* list) {
    using U = uScrollCollisionGeometry;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mFlgEnableOwner", P::TYPE_BOOL, this, &mFlgEnableOwner));
    list->addProperty(P::accessor<&U::getOwnerProperty, &U::setOwnerProperty>("mpOwner", 0x100002u, this));
    list->addProperty(P::member("mpPlusData", P::TYPE_CLASSREF, this, &mpPlusData));
    list->addProperty(P::member("mFlgAlwayUpdate", P::TYPE_BOOL, this, &mFlgAlwayUpdate));
    list->addProperty(P::member("mFlgUpdateOnce", P::TYPE_BOOL, this, &mFlgUpdateOnce));
    list->addProperty(P::member("mFlgStopSet", P::TYPE_BOOL, this, &mFlgStopSet));
    list->addProperty(P::member("mFlgStopSetControl", P::TYPE_BOOL, this, &mFlgStopSetControl));
    list->addProperty(P::member("mColliderGeometryArray", P::TYPE_CLASS, this, &mColliderGeometryArray));
    mFilter.registerNamedProperties(list, "ScrollType", "ScrollGroup", "ScrollGroupIndex");
    list->addProperty(P::accessor<&U::getScrType, &U::setScrType>("ScrollType(Bit)", 0x820006u, this));
    list->addProperty(P::event<&U::resetMatrixEvent>("MatrixReset", 0xA0018u, this));
    list->addProperty(P::accessor<&U::getAutoSync, &U::setAutoSync>("mFlgAutoSync", P::TYPE_BOOL, this));
    list->addProperty(P::member("mFlgAutoSyncEnableMove", P::TYPE_BOOL, this, &mFlgAutoSyncEnableMove));
    list->addProperty(P::member("mFlgReserveMatrixSet", P::TYPE_BOOL, this, &mFlgReserveMatrixSet));
    list->addProperty(P::member("mFlgReserveResetSet", P::TYPE_BOOL, this, &mFlgReserveResetSet));
    list->addProperty(P::member("mReserveMatrix", P::TYPE_MATRIX44, this, &mReserveMatrix));
    list->addProperty(
        P::accessor<&U::getMoveMatrixProperty, &U::setMoveMatrixValue>("MoveMatrix", P::TYPE_MATRIX44, this));
    list->addProperty(P::member("mScrMatrix", P::TYPE_CLASS, this, &mScrMatrix));
}

void uScrollCollisionGeometry::init() {
    if (mpRegisterInfo != nullptr) return;
    if (nSbcRegistry::SbcObject* r = registry()) mpRegisterInfo = r->regist(this);
}

void uScrollCollisionGeometry::unregister() {
    if (mpRegisterInfo == nullptr) return;
    // A registered handle is unregistered; a queued one is cancelled.
    if (nSbcRegistry::SbcObject* r = registry()) r->unregist(mpRegisterInfo);
    mpRegisterInfo = nullptr;
}

void uScrollCollisionGeometry::kill() {
    const u32 state = getBeFlag();
    if (state != STATE_CREATED && state != STATE_ACTIVE) return;
    if (getFix()) return;
    unregister();
    setBeFlag(STATE_KILL);
}

void uScrollCollisionGeometry::setReserveMatrix(const ZtMatrix& m, bool resetSet) {
    mReserveMatrix = m;
    mFlgReserveResetSet = resetSet;
    mFlgReserveMatrixSet = true;
    mFlgUpdateOnce = true;
}

void uScrollCollisionGeometry::setMoveMatrixProperty(const ZtMatrix& m) {
    const ZtMatrix id = ZtMatrix::identity();
    bool identity = true;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) identity = identity && near(m.m[r][c], id.m[r][c]);
    if (identity) {
        mReserveMatrix = m;
        return;
    }
    setReserveMatrix(m, mFlgStopSet);
}

u32 uScrollCollisionGeometry::applyReserveMatrix() {
    if (!mFlgReserveMatrixSet) return 0;
    const u32 status = mScrMatrix.set(&mReserveMatrix, mFlgReserveResetSet, mFlgStopSetControl);
    mFlgStopSet = mFlgReserveResetSet;
    mFlgReserveMatrixSet = false;
    return status;
}

void uScrollCollisionGeometry::resetMatrix() { mScrMatrix.set(nullptr, true, true); }

void uScrollCollisionGeometry::getMoveMatrix(ZtMatrix* out) const { *out = *mScrMatrix.getCurrent(); }

void uScrollCollisionGeometry::copyFilterFrom(const nCollision::cScrCommonFilter& other) {
    mFilter.mScrType = other.mScrType;
    mFilter.mScrGroup = other.mScrGroup;
}

void uScrollCollisionGeometry::setAutoSync(bool on) {
    mFlgAutoSync = on;
    if (!on) return;
    if (mpSyncPos == nullptr) {
        void* p = ztClassAlloc(&DTI, sizeof(ZtVector3), 16);
        if (p != nullptr) mpSyncPos = new (p) ZtVector3(0, 0, 0);
    }
    if (mpSyncRot == nullptr) {
        void* p = ztClassAlloc(&DTI, sizeof(ZtVector4), 16);
        if (p != nullptr) mpSyncRot = new (p) ZtVector4(0, 0, 0, 1);
    }
}

// ---- Elements ----

uScrollCollisionGeometry::cGeometryInfo* uScrollCollisionGeometry::getGeometryInfo(u32 i) {
    if (i >= getGeometryCount()) return nullptr;
    mFlgUpdateOnce = true;
    return static_cast<cGeometryInfo*>(mColliderGeometryArray.get(i));
}

const uScrollCollisionGeometry::cGeometryInfo* uScrollCollisionGeometry::getGeometryInfoConst(u32 i) const {
    return static_cast<const cGeometryInfo*>(mColliderGeometryArray.get(i));
}

ZtGeomConvex* uScrollCollisionGeometry::getGeometry(u32 i) {
    cGeometryInfo* e = getGeometryInfo(i);
    return e != nullptr ? e->mpGeometry : nullptr;
}

const ZtGeomConvex* uScrollCollisionGeometry::getGeometryConst(u32 i) const {
    const cGeometryInfo* e = getGeometryInfoConst(i);
    return e != nullptr ? e->mpGeometry : nullptr;
}

const ZtAABB* uScrollCollisionGeometry::getGeometryBox(u32 i) const {
    const cGeometryInfo* e = getGeometryInfoConst(i);
    return e != nullptr ? &e->mBox : nullptr;
}

const u32* uScrollCollisionGeometry::getGeometryAttributes(u32 i) const {
    const cGeometryInfo* e = getGeometryInfoConst(i);
    return e != nullptr ? e->mAttributes : nullptr;
}

bool uScrollCollisionGeometry::isGeometryActive(u32 i) const {
    const cGeometryInfo* e = getGeometryInfoConst(i);
    return e != nullptr && e->mbActive;
}

void uScrollCollisionGeometry::setGeometryActive(bool active, u32 i) {
    if (cGeometryInfo* e = getGeometryInfo(i)) e->mbActive = active;
}

uScrollCollisionGeometry::cGeometryInfo* uScrollCollisionGeometry::addGeometryInfo() {
    const u32 n = getGeometryCount();
    auto* e = new cGeometryInfo(this, n);
    if (e == nullptr) return nullptr;
    if (mColliderGeometryArray.resize(n + 1) != n + 1) {
        delete e;
        return nullptr;
    }
    mColliderGeometryArray.set(e, n);
    return e;
}

void uScrollCollisionGeometry::setGeometryCount(u32 n) {
    mFlgUpdateOnce = true;
    while (getGeometryCount() < n)
        if (addGeometryInfo() == nullptr) return;
    if (getGeometryCount() > n) mColliderGeometryArray.resize(n); // the owning array deletes the cut elements
}

void uScrollCollisionGeometry::setAttributes(cGeometryInfo* element, const u32 attributes[ATTRIBUTE_NUM]) {
    if (element == nullptr || attributes == nullptr) return;
    for (u32 i = 0; i < ATTRIBUTE_NUM; ++i) element->mAttributes[i] = attributes[i];
}

uScrollCollisionGeometry::cGeometryInfo* uScrollCollisionGeometry::addGeometry(const ZtGeomConvex& shape,
                                                                               const u32 attributes[ATTRIBUTE_NUM]) {
    cGeometryInfo* e = addGeometryInfo();
    if (e == nullptr) return nullptr;
    e->setGeometryFromShape(shape);
    setAttributes(e, attributes);
    mFlgUpdateOnce = true;
    return e;
}

uScrollCollisionGeometry::cGeometryInfo* uScrollCollisionGeometry::setGeometry(const ZtGeomConvex& shape,
                                                                               const u32 attributes[ATTRIBUTE_NUM],
                                                                               u32 i) {
    if (i >= getGeometryCount()) return addGeometry(shape, attributes);
    mFlgUpdateOnce = true;
    cGeometryInfo* e = getGeometryInfo(i);
    if (e->mpGeometry != nullptr && e->mpGeometry->mType == shape.mType &&
        e->mpGeometry->getDTI() == shape.getDTI()) {
        e->mpGeometry->copy(&shape);
    } else {
        ZtObject* made = shape.getDTI()->newInstance();
        auto* fresh = ztCast<ZtGeomConvex>(made);
        if (fresh == nullptr) {
            delete made;
        } else {
            fresh->copy(&shape);
            e->setGeometryObject(fresh);
        }
    }
    setAttributes(e, attributes);
    return e;
}

bool uScrollCollisionGeometry::setupFromGeometry(const rGeometry2::cGeometryArray* array) {
    if (array == nullptr || array->getGeometryNum() == 0) return false;
    mColliderGeometryArray.clear(true);
    const u32 paramId = nCollision::cScrGeometryParam::DTI.getId();
    for (u32 i = 0; i < array->getGeometryNum(); ++i) {
        u32 words[ATTRIBUTE_NUM] = {0x3FFFFFFFu, 0, 0, 0, 0, 0, 0, 0};
        const ZtObject* addon = array->getAddonObject(i);
        if (addon != nullptr && addon->getDTI()->getId() == paramId) {
            const auto* param = static_cast<const nCollision::cScrGeometryParam*>(addon);
            for (u32 k = 0; k < nCollision::cScrGeometryParam::WORD_NUM; ++k) words[k] = param->mAttributes[k];
        }
        const ZtGeomConvex* shape = array->getShape(i);
        if (shape != nullptr) {
            setGeometry(*shape, words, i);
        } else if (cGeometryInfo* e = addGeometryInfo()) {
            // An element without a shape keeps its place, with no shape.
            e->setGeometryObject(nullptr);
            setAttributes(e, words);
        }
    }
    const ZtObject* group = array->mpAddonObject;
    if (group != nullptr && group->getDTI()->getId() == nCollision::cScrGeometryGroupParam::DTI.getId())
        copyFilterFrom(static_cast<const nCollision::cScrGeometryGroupParam*>(group)->mFilter);
    mFlgUpdateOnce = true;
    return true;
}

// ---- Frame ----

void uScrollCollisionGeometry::update() {
    const u32 state = getBeFlag();
    if (state != STATE_CREATED && state != STATE_ACTIVE) return;
    if (mFlgEnableOwner) {
        ZtObject* owner = mOwner.get();
        if (owner != nullptr && !owner->isAlive()) {
            // A deleted owner reads as none.
            mOwner.validate();
            owner = mOwner.get();
        }
        if (owner == nullptr) {
            kill();
            return;
        }
        if (mFlgKillWithOwner) {
            const cUnit* unit = ztCast<cUnit>(owner);
            const u32 ownerState = unit != nullptr ? unit->getBeFlag() : 0;
            if (ownerState == STATE_KILL || ownerState == STATE_DELETING) {
                kill();
                return;
            }
        }
    }
    autoSync();
    if (mFlgUpdateOnce || mFlgAlwayUpdate) {
        const u32 status = applyReserveMatrix();
        updateBounds();
        if (mpRegisterInfo != nullptr)
            if (nSbcRegistry::SbcObject* r = registry()) r->updateObject(mpRegisterInfo, status);
        mFlgUpdateOnce = false;
    }
}

void uScrollCollisionGeometry::autoSync() {
    if (!mFlgAutoSync || !mFlgOwnerSyncReady || mpSyncPos == nullptr || mpSyncRot == nullptr) return;
    ZtObject* owner = mOwner.get();
    // The owner may be of any class a property set.
    if (owner == nullptr) return;
    ZtVector3 pos;
    ZtVector4 rot;
    // A coordinate unit is read directly; an owner of another class only
    // through a reader installed for it.
    if (!nCollision::cModelAttach::readPose(owner, &pos, &rot)) {
        if (gOwnerClass == nullptr || gOwnerReader == nullptr || !owner->isKindOf(gOwnerClass)) return;
        if (!gOwnerReader(owner, &pos, &rot)) return;
    }
    const bool unchanged = near(pos.x, mpSyncPos->x) && near(pos.y, mpSyncPos->y) && near(pos.z, mpSyncPos->z) &&
                           near(rot.x, mpSyncRot->x) && near(rot.y, mpSyncRot->y) && near(rot.z, mpSyncRot->z) &&
                           near(rot.w, mpSyncRot->w);
    if (unchanged) {
        const bool atRest = pos.x == 0.f && pos.y == 0.f && pos.z == 0.f && rot.x == 0.f && rot.y == 0.f &&
                            rot.z == 0.f && rot.w == 1.f;
        if (atRest) {
            if (mScrMatrix.isSet()) {
                mScrMatrix.set(nullptr, false, true);
                mFlgUpdateOnce = true;
            }
        } else if (!mScrMatrix.isStop()) {
            mScrMatrix.mFlgStop = true;
            mFlgUpdateOnce = true;
        }
        return;
    }
    mReserveMatrix = poseMatrix(rot, pos);
    mFlgReserveResetSet = !mFlgAutoSyncEnableMove;
    *mpSyncPos = pos;
    *mpSyncRot = rot;
    mScrMatrix.set(&mReserveMatrix, mFlgReserveResetSet, true);
    mFlgUpdateOnce = true;
}

void uScrollCollisionGeometry::updateBounds() {
    ZtVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    for (u32 i = 0; i < getGeometryCount(); ++i) {
        auto* e = static_cast<cGeometryInfo*>(mColliderGeometryArray.get(i));
        if (e == nullptr || !e->mbActive) continue;
        e->updateBox();
        lo = ZtVector3(std::min(lo.x, e->mBox.minpos.x), std::min(lo.y, e->mBox.minpos.y),
                       std::min(lo.z, e->mBox.minpos.z));
        hi = ZtVector3(std::max(hi.x, e->mBox.maxpos.x), std::max(hi.y, e->mBox.maxpos.y),
                       std::max(hi.z, e->mBox.maxpos.z));
        any = true;
    }
    // Nothing active: a point box at the placement, never an infinite box.
    if (!any) lo = hi = ZtVector3();
    if (mScrMatrix.isSet() || !any) {
        const ZtMatrix& m = *mScrMatrix.getCurrent();
        ZtVector3 wlo(FLT_MAX, FLT_MAX, FLT_MAX), whi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (u32 c = 0; c < 8; ++c) {
            const ZtVector4 p = m.transform(
                ZtVector4((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z, 1.f));
            wlo = ZtVector3(std::min(wlo.x, p.x), std::min(wlo.y, p.y), std::min(wlo.z, p.z));
            whi = ZtVector3(std::max(whi.x, p.x), std::max(whi.y, p.y), std::max(whi.z, p.z));
        }
        lo = wlo;
        hi = whi;
    }
    mBounds = ZtAABB{lo, hi};
}
