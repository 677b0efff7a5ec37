#include "collision/physics/units/uGeometry2Group.h"

#include "collision/resource/rGeometry2Group.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sMain.h"

ZT_DEFINE_CLASS(uGeometry2Group, uGeometry2Base, 0, 0);

uGeometry2Group::uGeometry2Group() {
    mGeometryGroupArray.setAutoDelete(true);
    mGeometryGroupArray.mSelecter.set(&uGeometry2::DTI);
    mMemberClass.set(&uGeometry2::DTI);
}

uGeometry2Group::~uGeometry2Group() {
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
    mGeometryGroupArray.setAutoDelete(true);
    mGeometryGroupArray.clear(true);
    freeJobHandles();
}

void uGeometry2Group::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using U = uGeometry2Group;
    cUnit::registerProperties(list);
    list->addProperty(P::member("OwnerInfo", 0x60001u, this, &mOwnerSystem));
    list->addProperty(P(this, "Resource", "resource", P::getterFn<&U::getResourceP>(), P::setterFn<&U::setResourceP>(),
                        0x2, nullptr, nullptr));
    list->addProperty(P::event<&U::dispOn>("??ON", 0xA0018u, this));
    list->addProperty(P::event<&U::dispOff>("??OFF", 0xA0018u, this));
    list->addProperty(P::event<&U::rebuildEvent>("????", 0xA0018u, this));
    list->addProperty(P::member("???????ON/OFF", 0x3u, this, &parallelMove));
    list->addProperty(P::member("???????", 0x6u, this, &parallelThreshold));
    list->addProperty(P::member("GeometryGroup", 0x60001u, this, &mGeometryGroupArray));
    list->addProperty(P::member("mGeometryGroupArray", 0x1u, this, &mGeometryGroupArray));
    list->addProperty(P::member("mOwnerSystem", 0x1u, this, &mOwnerSystem));
    list->addProperty(P(this, "Resource", "resource", P::getterFn<&U::getResourceP>(), P::setterFn<&U::setResourceP>(),
                        0, nullptr, nullptr));
}

uGeometry2* uGeometry2Group::getMember(u32 i) const {
    ZtObject* member = mGeometryGroupArray.get(i);
    return member != nullptr && member->isKindOf(&uGeometry2::DTI) ? static_cast<uGeometry2*>(member) : nullptr;
}

void uGeometry2Group::setDispAll(bool on) {
    // "Disp" of a member reads false and takes nothing: the event has no
    // effect that can be read back.
    (void)on;
}

void uGeometry2Group::freeJobHandles() {
    if (mpJobHandles != nullptr) ztClassFree(&DTI, mpJobHandles);
    mpJobHandles = nullptr;
    mJobHandleNum = 0;
}

void uGeometry2Group::setOwner(ZtObject* owner) {
    mOwnerSystem.setOwner(owner);
    for (u32 i = 0; i < getMemberNum(); ++i)
        if (uGeometry2* member = getMember(i)) member->setOwner(owner);
}

bool uGeometry2Group::setResource(rGeometry2Group* resource) {
    const bool fresh = resource != mpResource;
    if (fresh) {
        if (mpResource != nullptr) mpResource->release();
        mpResource = resource;
    }
    rebuild();
    if (resource == nullptr) {
        mGeometryGroupArray.setAutoDelete(true);
        mGeometryGroupArray.clear(true);
        freeJobHandles();
        return true;
    }
    freeJobHandles();
    const u32 n = getMemberNum();
    if (n != 0) {
        mpJobHandles = static_cast<u64*>(ztClassAlloc(&DTI, sizeof(u64) * n, 16));
        if (mpJobHandles != nullptr) {
            mJobHandleNum = n;
            for (u32 i = 0; i < n; ++i) mpJobHandles[i] = 0;
        }
    }
    if (fresh) resource->addRef();
    return true;
}

void uGeometry2Group::rebuild() {
    if (mpResource == nullptr) return;
    const u32 n = mpResource->getGeometry2Num();
    const u32 old = getMemberNum();
    if (n == 0) {
        // Deleted last first.
        for (u32 i = old; i-- > 0;) delete mGeometryGroupArray.get(i);
        for (u32 i = 0; i < old; ++i) mGeometryGroupArray.set(nullptr, i);
        mGeometryGroupArray.resize(0);
        return;
    }
    if (n != old) {
        if (n < old) {
            mGeometryGroupArray.resize(n); // the array owns its members: the cut ones are deleted
        } else {
            for (u32 i = old; i < n; ++i) {
                ZtObject* member = mMemberClass.get() != nullptr ? mMemberClass.get()->newInstance() : nullptr;
                if (member == nullptr || !mGeometryGroupArray.push(member)) {
                    delete member;
                    break;
                }
            }
        }
        for (u32 i = old; i < getMemberNum(); ++i) {
            if (uGeometry2* member = getMember(i)) {
                member->setGroupUnit(this);
                member->setOwner(mOwnerSystem.getOwner());
            }
        }
    }
    for (u32 i = 0; i < getMemberNum() && i < n; ++i) {
        uGeometry2* member = getMember(i);
        rGeometry2* geometry = mpResource->getGeometry2(i);
        if (member != nullptr && geometry != nullptr) member->setResource(geometry);
    }
}

void uGeometry2Group::moveMemberJob(void* member, u32) { static_cast<uGeometry2*>(member)->move(); }

void uGeometry2Group::move() {
    if (!mOwnerSystem.isOwnerValid()) {
        kill();
        return;
    }
    const u32 n = getMemberNum();
    sMain* main = sMain::get();
    if (parallelMove && n > parallelThreshold && main != nullptr) {
        // Each job moves one member and touches nothing else; the group's
        // move ends when every member has moved.
        u64 last = 0;
        for (u32 i = 0; i < n; ++i) {
            uGeometry2* member = getMember(i);
            if (member == nullptr) continue;
            const u64 handle = main->submitJob(member, &moveMemberJob, i);
            if (i < mJobHandleNum) mpJobHandles[i] = handle;
            if (handle != 0) last = handle;
        }
        main->waitJob(last);
        return;
    }
    for (u32 i = 0; i < n; ++i)
        if (uGeometry2* member = getMember(i)) member->move();
}

void uGeometry2Group::moveAfter() {
    for (u32 i = 0; i < getMemberNum(); ++i)
        if (uGeometry2* member = getMember(i)) member->moveAfter();
}

void uGeometry2Group::moveMiddle() {
    for (u32 i = 0; i < getMemberNum(); ++i)
        if (uGeometry2* member = getMember(i)) member->moveMiddle();
}

void uGeometry2Group::draw(cDraw* list) {
    for (u32 i = 0; i < getMemberNum(); ++i)
        if (uGeometry2* member = getMember(i)) member->draw(list);
}
