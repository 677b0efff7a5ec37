#include "runtime/sArea.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cArea.h"

ZT_DEFINE_CLASS(sArea, cSystem, 0, 0);
ZT_DEFINE_CLASS(sArea::AreaInfo, ZtObject, 0, 0);

sArea* sArea::sInstance = nullptr;

ZtDTI* sArea::cAreaRecord() { return &cArea::DTI; }

sArea::sArea() {
    sInstance = this;
    if (AreaInfo* root = findOrAppend(cAreaRecord())) root->mName = ROOT_NAME;
    buildTree(cAreaRecord());
}

sArea::~sArea() {
    reset();
    if (sInstance == this) sInstance = nullptr;
}

void sArea::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::arrayAccessor<&sArea::getAreaObject, &sArea::setAreaObject, &sArea::getStackSize,
                                       &sArea::addAreaObject>("mpArea", 0xa00002, this));
    list->addProperty(P::member("mAreaPt", 0x10006, this, &mAreaPt));
}

// ---------------------------------------------------------------------------
// Tree of area classes

sArea::AreaInfo* sArea::findInfo(const ZtDTI* area) {
    if (area == nullptr) return nullptr;
    for (u32 i = 0; i < mInfoNum; ++i) {
        if (mInfo[i].mpDTI == area) return &mInfo[i];
    }
    return nullptr;
}

sArea::AreaInfo* sArea::findOrAppend(ZtDTI* record) {
    if (record == nullptr) return nullptr;
    if (AreaInfo* found = findInfo(record)) return found;
    if (mInfoNum >= INFO_MAX) return nullptr;
    AreaInfo* entry = &mInfo[mInfoNum++];
    entry->mpDTI = record;
    return entry;
}

void sArea::buildTree(ZtDTI* record) {
    for (ZtDTI* c = record->getChild(); c != nullptr; c = c->getNext()) {
        if (!c->isAbstract()) {
            AreaInfo* entry = findOrAppend(c);
            // Records below cArea make cArea instances.
            ZtObject* object = entry != nullptr ? c->newInstance(0) : nullptr;
            if (object != nullptr) {
                cArea* area = static_cast<cArea*>(object);
                entry->mpDTI = c;
                entry->mName = area->getName();
                AreaInfo* parent = findOrAppend(area->getParent());
                // An entry is linked once, and never under itself: the tree
                // stays a tree that the walks below can finish.
                if (parent != nullptr && parent != entry && entry->mpParent == nullptr) {
                    AreaInfo* last = parent->mpChild;
                    while (last != nullptr && last->mpNext != nullptr) last = last->mpNext;
                    entry->mpParent = parent;
                    entry->mpPrev = last;
                    if (last != nullptr) {
                        last->mpNext = entry;
                    } else {
                        parent->mpChild = entry;
                    }
                }
                delete area;
            }
        }
        buildTree(c);
    }
}

// ---------------------------------------------------------------------------
// Frame work

void sArea::reset() {
    for (u32 i = STACK_SIZE; i-- > 0;) destroyArea(i);
    mAreaPt = 0;
    mpRequest = nullptr;
}

void sArea::move() {
    for (u32 i = 0; i < STACK_SIZE; ++i) {
        cArea* area = mpArea[i];
        if (area == nullptr) break;
        if (!area->mInit) {
            // This area and those above it wait until it is ready.
            if (!area->load()) break;
            area->start();
            area->mInit = true;
        }
        area->move();
    }
    if (mpRequest != nullptr) {
        cArea* top = getTopArea();
        if (top == nullptr || top->mInit) {
            switchArea(mpRequest);
            mpRequest = nullptr;
        }
    }
}

void sArea::shiftWorld(const ZtVector3&, u32) {}

void sArea::requestArea(ZtDTI* area) { mpRequest = area; }

void sArea::requestParentArea() {
    const u32 n = depth();
    if (n < 2 || mpArea[n - 2] == nullptr) return;
    requestArea(mpArea[n - 2]->getDTI());
}

void sArea::destroyArea(u32 slot) {
    cArea* area = mpArea[slot];
    if (area == nullptr) return;
    area->release();
    delete area;
    mpArea[slot] = nullptr;
}

cArea* sArea::createArea(ZtDTI* record, u32 slot) {
    if (record == nullptr || !record->isKindOf(cAreaRecord())) return nullptr;
    ZtObject* object = record->newInstance(0);
    if (object == nullptr) return nullptr;
    cArea* area = static_cast<cArea*>(object);
    area->mAreaPt = s32(slot);
    mpArea[slot] = area;
    return area;
}

bool sArea::switchArea(ZtDTI* request) {
    AreaInfo* root = getRootInfo();
    AreaInfo* target = findInfo(request);
    if (root == nullptr || target == nullptr || target == root) return false;

    // Path from the entry up to (not including) the root; it must reach the
    // root within the stack's size, through concrete area classes only.
    AreaInfo* path[STACK_SIZE];
    u32 n = 0;
    AreaInfo* entry = target;
    for (; entry != nullptr && entry != root; entry = entry->mpParent) {
        if (n == STACK_SIZE) return false;
        if (entry->mpDTI == nullptr || entry->mpDTI->isAbstract() || !entry->mpDTI->isKindOf(cAreaRecord())) {
            return false;
        }
        path[n++] = entry;
    }
    if (entry != root) return false;
    // Collected top first: turn it around.
    for (u32 i = 0; i < n / 2; ++i) {
        AreaInfo* t = path[i];
        path[i] = path[n - 1 - i];
        path[n - 1 - i] = t;
    }

    const u32 current = depth();
    u32 m = 0;
    while (m < n && m < current && mpArea[m] != nullptr && mpArea[m]->isKindOf(path[m]->mpDTI)) ++m;
    // The class of the current top area (or a base of it): re-create the top.
    if (m != 0 && n == current && m == current) --m;

    for (u32 i = current; i-- > m;) destroyArea(i);
    for (u32 i = m; i < n; ++i) {
        if (createArea(path[i]->mpDTI, i) == nullptr) {
            // The stack ends below the area that could not be made.
            mAreaPt = i;
            return false;
        }
    }
    mAreaPt = n;
    return true;
}

void sArea::reload() {
    const u32 n = depth();
    ZtDTI* records[STACK_SIZE] = {};
    for (u32 i = 0; i < n; ++i) records[i] = mpArea[i] != nullptr ? mpArea[i]->getDTI() : nullptr;
    for (u32 i = STACK_SIZE; i-- > 0;) destroyArea(i);
    for (u32 i = 0; i < n; ++i) {
        if (createArea(records[i], i) == nullptr) {
            mAreaPt = i;
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Properties and tool buttons

ZtObject* sArea::getAreaObject(u32 index) { return getArea(index); }

void sArea::setAreaObject(ZtObject* object, u32 index) {
    if (index >= STACK_SIZE) return;
    // Only areas go into the stack.
    if (object != nullptr && !object->isKindOf(cAreaRecord())) return;
    mpArea[index] = static_cast<cArea*>(object);
}

void sArea::requestAreaByEntry(u32 entry) {
    if (entry < mInfoNum) requestArea(mInfo[entry].mpDTI);
}

void sArea::registerToolProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerToolProperties(list);
    list->addProperty(P::event<&sArea::reload>("Reload", 0xa0018, this));
    if (AreaInfo* root = getRootInfo()) addAreaButtons(list, root);
}

void sArea::addAreaButtons(ZtPropertyList* list, AreaInfo* parent) {
    using P = ZtProperty;
    for (AreaInfo* e = parent->mpChild; e != nullptr; e = e->mpNext) {
        if (e->mpDTI != nullptr && (e->mpDTI->getKind() & ZtDTI::KIND_HIDDEN) != 0) continue;
        if (e->mpChild != nullptr) {
            addAreaButtons(list, e);
            continue;
        }
        list->addProperty(P::event32<&sArea::requestAreaByEntry>(e->mName, 0xa001c, this, u32(e - mInfo)));
    }
}
