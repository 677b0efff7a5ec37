#include "runtime/cUnitRef.h"

#include "framework/ZtObject.h"

namespace {
// Constant-initialised, so references built by other static constructors
// find it ready.
constinit cUnitRefList gUnitRefList;
} // namespace

cUnitRef::cUnitRef() { cUnitRefList::get()->add(this); }

cUnitRef::cUnitRef(ZtObject* unit) : mpUnit(unit) { cUnitRefList::get()->add(this); }

cUnitRef::cUnitRef(const cUnitRef& other) : mpUnit(other.mpUnit) { cUnitRefList::get()->add(this); }

cUnitRef& cUnitRef::operator=(const cUnitRef& other) {
    mpUnit = other.mpUnit;
    return *this;
}

cUnitRef::~cUnitRef() { cUnitRefList::get()->remove(this); }

bool cUnitRef::validate() {
    if (mpUnit == nullptr) return false;
    if (!mpUnit->isAlive()) {
        mpUnit = nullptr;
        return false;
    }
    return true;
}

cUnitRefList* cUnitRefList::get() { return &gUnitRefList; }

void cUnitRefList::add(cUnitRef* ref) {
    plat::LockGuard guard(mLock);
    ref->mpNext = nullptr;
    if (mpHead == nullptr) {
        ref->mpPrev = nullptr;
        mpHead = ref;
        return;
    }
    cUnitRef* last = mpHead;
    while (last->mpNext != nullptr) last = last->mpNext;
    ref->mpPrev = last;
    last->mpNext = ref;
}

void cUnitRefList::remove(cUnitRef* ref) {
    plat::LockGuard guard(mLock);
    if (ref->mpPrev != nullptr) ref->mpPrev->mpNext = ref->mpNext;
    if (ref->mpNext != nullptr) ref->mpNext->mpPrev = ref->mpPrev;
    if (mpHead == ref) mpHead = ref->mpNext;
    // Cleared so that a stray second removal cannot relink the neighbours.
    ref->mpNext = nullptr;
    ref->mpPrev = nullptr;
}

void cUnitRefList::validateAll() {
    plat::LockGuard guard(mLock);
    for (cUnitRef* ref = mpHead; ref != nullptr; ref = ref->mpNext) ref->validate();
}

u32 cUnitRefList::getCount() {
    plat::LockGuard guard(mLock);
    u32 count = 0;
    for (cUnitRef* ref = mpHead; ref != nullptr; ref = ref->mpNext) ++count;
    return count;
}
