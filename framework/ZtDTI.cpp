#include "framework/ZtDTI.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtObject.h"

#include <cstring>

namespace {
ZtObject* baseNewInstance(ZtDTI*, u32) { return nullptr; }
} // namespace

constinit const ZtDTITable ZtDTI::sBaseTable = {&baseNewInstance};
constinit ZtDTI ZtDTI::sRoot{ZtDTI::RootTag{}};
constinit ZtDTI* ZtDTI::sIdTable[256] = {};

u32 ZtDTI::makeId(const char* name) { return crc32Update(name, 0xFFFFFFFFu) & 0x7FFFFFFFu; }

// Records live in static storage and are zero-filled before any constructor
// runs. A child constructed before its parent has already linked itself
// through the parent's first-child field, so the constructor leaves that
// field untouched.
ZtDTI::ZtDTI(const char* name, ZtDTI* parent, u32 size, u32 id, u32 kind, u32 category) {
    mpTable = &sBaseTable;
    mFlag = (size & 0x7FFFFF) | ((kind & 7) << 29) | ((category & 63) << 23);
    mName = name;
    mHashLink = nullptr;
    mId = id != 0 ? id : makeId(name);
    mParent = parent != nullptr ? parent : &sRoot;

    mNext = nullptr;
    if (mParent->mChild != nullptr) {
        ZtDTI* last = mParent->mChild;
        while (last->mNext != nullptr) last = last->mNext;
        last->mNext = this;
    } else {
        mParent->mChild = this;
    }

    ZtDTI** slot = &sIdTable[mId & 0xFF];
    while (*slot != nullptr) slot = &(*slot)->mHashLink;
    *slot = this;
}

ZtDTI* ZtDTI::findById(u32 id) {
    for (ZtDTI* r = sIdTable[id & 0xFF]; r != nullptr; r = r->mHashLink)
        if (r->mId == id) return r;
    return nullptr;
}

ZtDTI* ZtDTI::findByName(const char* name, const ZtDTI* root) {
    if (name == nullptr || root == nullptr) return nullptr;
    if (root->mName != nullptr && std::strcmp(root->mName, name) == 0) return const_cast<ZtDTI*>(root);
    for (ZtDTI* child = root->mChild; child != nullptr; child = child->mNext) {
        if (ZtDTI* found = findByName(name, child)) return found;
    }
    return nullptr;
}

void ZtDTI::propagateCategory() {
    const u32 bits = mFlag & (63u << 23);
    for (ZtDTI* child = mChild; child != nullptr; child = child->mNext) {
        child->mFlag = (child->mFlag & ~(63u << 23)) | bits;
        child->propagateCategory();
    }
}

namespace {
// Byte-wise comparison of unsigned characters; a null name sorts first.
int compareNames(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    return std::strcmp(a, b); // strcmp compares as unsigned char
}
} // namespace

void ZtDTI::sortChildren() {
    ZtDTI* sortedHead = nullptr;
    ZtDTI* sortedTail = nullptr;
    while (mChild != nullptr) {
        // Lowest name of the remaining children; a later one replaces the
        // candidate only when strictly lower, so equal names keep their order.
        ZtDTI* bestPrev = nullptr;
        ZtDTI* best = mChild;
        for (ZtDTI *prev = mChild, *c = mChild->mNext; c != nullptr; prev = c, c = c->mNext) {
            if (compareNames(best->mName, c->mName) > 0) {
                best = c;
                bestPrev = prev;
            }
        }
        if (bestPrev != nullptr) bestPrev->mNext = best->mNext;
        else mChild = best->mNext;
        best->mNext = nullptr;
        if (sortedTail != nullptr) sortedTail->mNext = best;
        else sortedHead = best;
        sortedTail = best;
    }
    mChild = sortedHead;
    for (ZtDTI* c = mChild; c != nullptr; c = c->mNext) c->sortChildren();
}

bool ZtDTI::isKindOf(const ZtDTI* base) const {
    if (base == nullptr) return false;
    for (const ZtDTI* r = this; r != nullptr; r = r->mParent)
        if (r->mName == base->mName) return true;
    return false;
}
