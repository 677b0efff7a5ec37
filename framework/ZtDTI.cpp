#include "framework/ZtDTI.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtNameTable.h"
#include "framework/ZtObject.h"

#include <cstdio>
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

// ---------------------------------------------------------------------------
// Memory categories from a class-name table

namespace {

constexpr u32 kScratchSize = 512;

// Cuts the last scope off `text` ("sApp::Item" -> "sApp"). Scopes inside
// template brackets are skipped; the first character is never examined.
// False when the text has no scope.
bool cutScope(char* text) {
    int depth = 0;
    for (size_t i = std::strlen(text); i-- > 1;) {
        const char c = text[i];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            --depth;
        } else if (c == ':' && depth == 0) {
            text[text[i - 1] == ':' ? i - 1 : i] = 0;
            return true;
        }
    }
    return false;
}

// Category of the first record from `record` up its parent chain (stopping
// before ZtObject's record and at the root) that the table names.
u32 findOnChain(const ZtNameTable* table, const ZtDTI* record) {
    for (const ZtDTI* r = record; r != nullptr && r != &ZtObject::DTI && r->getName() != nullptr;
         r = r->getParent()) {
        const u32 c = table->find(r->getName());
        if (c != ZtNameTable::NOT_FOUND) return c;
    }
    return ZtNameTable::NOT_FOUND;
}

void assignRecord(const ZtNameTable* table, ZtDTI* record, char* scratch) {
    // The record itself and its parent chain.
    u32 c = findOnChain(table, record);

    // Then the enclosing classes by scope, innermost first: the name in the
    // table, else the class of that name and its parent chain.
    if (c == ZtNameTable::NOT_FOUND && record->getName() != nullptr) {
        // Names longer than the buffer are cut to fit.
        std::snprintf(scratch, kScratchSize, "%s", record->getName());
        while (c == ZtNameTable::NOT_FOUND && cutScope(scratch)) {
            c = table->find(scratch);
            if (c == ZtNameTable::NOT_FOUND) {
                if (const ZtDTI* outer = ZtDTI::findByName(scratch, ZtDTI::getRoot())) c = findOnChain(table, outer);
            }
        }
    }

    if (c != ZtNameTable::NOT_FOUND) {
        record->setCategory(c);
        record->propagateCategory();
    }
    for (ZtDTI* child = record->getChild(); child != nullptr; child = child->getNext())
        assignRecord(table, child, scratch);
}

} // namespace

void ZtDTI::assignCategories(ZtNameTable* table) {
    if (table == nullptr) return;
    ZtDTI* object = &ZtObject::DTI;
    const u32 own = table->find(object->getName());
    if (own != ZtNameTable::NOT_FOUND) {
        object->setCategory(own);
        object->propagateCategory();
    }

    ZtAllocator* scratchAllocator = ZtAllocator::getCategoryAllocator(0);
    char fallback[kScratchSize];
    char* scratch = static_cast<char*>(scratchAllocator->alloc(kScratchSize, 16));
    for (ZtDTI* child = object->getChild(); child != nullptr; child = child->getNext())
        assignRecord(table, child, scratch != nullptr ? scratch : fallback);
    if (scratch != nullptr) ZtAllocator::freeTo(scratchAllocator, scratch);
}
