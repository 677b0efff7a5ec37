// The unit manager: construction, registration, groups and the update queue.
// The per-frame passes are in sUnitPass.cpp.

#include "runtime/sUnit.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtPropertyList.h"

#include <algorithm>
#include <functional>
#include <new>

ZT_DEFINE_CLASS(sUnit, cSystem, 0, 0);
ZT_DEFINE_CLASS(sUnit::MoveLine, ZtObject, 0, 0);
ZT_DEFINE_CLASS(sUnit::UnitGroup, ZtObject, 0, 0);

sUnit* sUnit::sInstance = nullptr;
sUnit::RenderLink sUnit::sRenderLink;
sUnit::ModelLink sUnit::sModelLink;

// ---------------------------------------------------------------------------
// Name tables

namespace {

struct NameText {
    char text[sUnit::MAX_LINES][20] = {};
};

constexpr void writeName(char* out, const char* prefix, u32 number) {
    u32 n = 0;
    while (*prefix != 0) out[n++] = *prefix++;
    if (number >= 10) out[n++] = char('0' + number / 10);
    out[n++] = char('0' + number % 10);
    out[n] = 0;
}

constexpr NameText makeLineNames() {
    NameText t;
    for (u32 i = 0; i < sUnit::MAX_LINES; ++i) writeName(t.text[i], "Line", i);
    return t;
}

constexpr NameText makeGroupNames() {
    constexpr const char* kSystem[] = {"SystemFilter",        "SystemShadow",     "SystemLight",
                                       "SystemFog",           "SystemEffect",     "SystemShadowReceive",
                                       "SystemShadowCast",    "SystemMotionblur", "SystemEnv",
                                       "SystemReflection",    "SystemRefraction"};
    NameText t;
    for (u32 g = 0; g < sUnit::MAX_GROUPS; ++g) {
        if (g < 11) {
            const char* s = kSystem[g];
            u32 n = 0;
            while (s[n] != 0) {
                t.text[g][n] = s[n];
                ++n;
            }
        } else if (g < 16) {
            writeName(t.text[g], "SystemGroup", g);
        } else {
            writeName(t.text[g], "Group", g);
        }
    }
    return t;
}

constexpr NameText kLineText = makeLineNames();
constexpr NameText kGroupText = makeGroupNames();

} // namespace

#define ZT_NAMES8(T, b)                                                                                    \
    T.text[b + 0], T.text[b + 1], T.text[b + 2], T.text[b + 3], T.text[b + 4], T.text[b + 5], T.text[b + 6], \
        T.text[b + 7]
#define ZT_NAMES64(T)                                                                                      \
    ZT_NAMES8(T, 0), ZT_NAMES8(T, 8), ZT_NAMES8(T, 16), ZT_NAMES8(T, 24), ZT_NAMES8(T, 32), ZT_NAMES8(T, 40), \
        ZT_NAMES8(T, 48), ZT_NAMES8(T, 56)

const char* sUnit::sLineName[MAX_LINES] = {ZT_NAMES64(kLineText)};
const char* sUnit::sGroupName[MAX_GROUPS] = {ZT_NAMES64(kGroupText)};

#undef ZT_NAMES64
#undef ZT_NAMES8

const char* sUnit::getLineName(s32 line) {
    if (line < 0 || u32(line) >= MAX_LINES || sLineName[line] == nullptr) return "Undefined";
    return sLineName[line];
}

const char* sUnit::getGroupName(u32 group) {
    if (group >= MAX_GROUPS) return "undefined";
    return sGroupName[group];
}

// ---------------------------------------------------------------------------
// Move lines and groups

sUnit::MoveLine::MoveLine() : mFlags(FLAG_PARALLEL | FLAG_DRAW | (63u << NUMBER_SHIFT)) {}

sUnit::MoveLine::~MoveLine() = default;

cUnit* sUnit::MoveLine::getUnit(u32 i) const {
    cUnit* unit = mpTop;
    while (unit != nullptr && i != 0) {
        unit = unit->mpNext;
        --i;
    }
    return unit;
}

u32 sUnit::MoveLine::getUnitNum() const {
    u32 n = 0;
    for (const cUnit* unit = mpTop; unit != nullptr; unit = unit->mpNext) ++n;
    return n;
}

void sUnit::MoveLine::addUnit(cUnit* unit) {
    if (unit == nullptr) return;
    if (sUnit* manager = sUnit::get()) manager->add(getNumber(), unit, 0, 0);
}

void sUnit::MoveLine::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mName", 0x30020, this, &mName));
    list->addProperty(P::accessor<&MoveLine::getParallel, &MoveLine::setParallel>("mParallel", 0x800003, this));
    list->addProperty(P::accessor<&MoveLine::getPause, &MoveLine::setPause>("mPause", 0x800003, this));
    list->addProperty(P::accessor<&MoveLine::getDraw, &MoveLine::setDraw>("mDraw", 0x800003, this));
    list->addProperty(P::member("mDeltaTime", 0xc, this, &mDeltaTime));
    list->addProperty(P::accessor<&MoveLine::getUnitNum>("UnitNum", 0x830006, this));
    list->addProperty(P::arrayAccessor<&MoveLine::getUnit, &MoveLine::addUnit, &MoveLine::getUnitNum, nullptr>(
        "Unit", 0xa10002, this));
}

sUnit::UnitGroup::~UnitGroup() = default;

bool sUnit::UnitGroup::contains(const cUnit* unit) const {
    for (const Node* node = mpTop; node != nullptr; node = node->next) {
        if (node->unit == unit) return true;
    }
    return false;
}

u32 sUnit::UnitGroup::getCount() const {
    u32 n = 0;
    for (const Node* node = mpTop; node != nullptr; node = node->next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Construction

sUnit::sUnit(u32 lineNum, u32 groupNum) {
    sInstance = this;
    // The tables are fixed: counts beyond them are cut to their size.
    mLineNum = lineNum < MAX_LINES ? lineNum : MAX_LINES;
    mGroupNum = groupNum < MAX_GROUPS ? groupNum : MAX_GROUPS;

    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    void* queue = heap->alloc(u32(sizeof(std::atomic<cUnit*>) * GROUP_QUEUE_SIZE), 16);
    if (queue != nullptr) {
        mpGroupQueue = static_cast<std::atomic<cUnit*>*>(queue);
        for (u32 i = 0; i < GROUP_QUEUE_SIZE; ++i) ::new (&mpGroupQueue[i]) std::atomic<cUnit*>(nullptr);
    }
    mpNodePool = static_cast<UnitGroup::Node*>(heap->alloc(u32(sizeof(UnitGroup::Node) * GROUP_NODE_COUNT), 16));
    initNodePool();

    for (u32 i = 0; i < MAX_LINES; ++i) {
        mMoveOrder[i] = i;
        mDrawOrder[i] = i;
    }
    for (u32 g = 0; g < mGroupNum; ++g) mUnitGroups[g].mName = getGroupName(g);
    mCommandCache.store(mCommandCacheMax, std::memory_order_relaxed);
}

sUnit::~sUnit() {
    sUnit::reset();
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    if (mpGroupQueue != nullptr) ZtAllocator::freeTo(heap, mpGroupQueue);
    if (mpNodePool != nullptr) ZtAllocator::freeTo(heap, mpNodePool);
    mpGroupQueue = nullptr;
    mpNodePool = nullptr;
    mpFreeNode = nullptr;
    for (cDraw*& list : mDrawLists) {
        if (list != nullptr && sRenderLink.deleteDrawList != nullptr) sRenderLink.deleteDrawList(list);
        list = nullptr;
    }
    if (sInstance == this) sInstance = nullptr;
}

void sUnit::initNodePool() {
    mpFreeNode = nullptr;
    if (mpNodePool == nullptr) return;
    // Chained in pool order: node 0 is taken first.
    for (u32 i = GROUP_NODE_COUNT; i-- > 0;) {
        mpNodePool[i].unit = nullptr;
        mpNodePool[i].next = mpFreeNode;
        mpFreeNode = &mpNodePool[i];
    }
}

void sUnit::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mMoveLine", 0x200001, this, mMoveLine, mLineNum));
    list->addProperty(P::accessor<&sUnit::getCacheFlush, &sUnit::setCacheFlush>("cache flush", 0x800003, this));
    list->addProperty(P::member("mCommandCacheMax", 0xa, this, &mCommandCacheMax));
}

void sUnit::registerToolProperties(ZtPropertyList*) {}

// ---------------------------------------------------------------------------
// Registration

bool sUnit::insert(u32 line, cUnit* unit, u64 mask, bool atHead) {
    if (unit == nullptr || line >= mLineNum) return false;
    cSystemLock lock(this);
    // A unit already linked somewhere would end up in two lists at once.
    if (unit->isInLine()) return false;
    MoveLine& l = mMoveLine[line];
    if (atHead) {
        unit->mpPrev = nullptr;
        unit->mpNext = l.mpTop;
        if (l.mpTop != nullptr) l.mpTop->mpPrev = unit;
        else l.mpBottom = unit;
        l.mpTop = unit;
    } else {
        unit->mpNext = nullptr;
        unit->mpPrev = l.mpBottom;
        if (l.mpBottom != nullptr) l.mpBottom->mpNext = unit;
        else l.mpTop = unit;
        l.mpBottom = unit;
    }
    unit->setMoveLine(line);
    setUnitGroup(unit, mask);
    return true;
}

bool sUnit::add(u32 line, cUnit* unit, u32 maskLow, u32 maskHigh) {
    return insert(line, unit, u64(maskLow) | (u64(maskHigh) << 32), false);
}

bool sUnit::addTop(u32 line, cUnit* unit, u32 maskLow, u32 maskHigh) {
    return insert(line, unit, u64(maskLow) | (u64(maskHigh) << 32), true);
}

bool sUnit::addSameGroup(u32 line, cUnit* unit, cUnit* model) {
    const u64 mask = model != nullptr ? model->mUnitGroup : 0;
    return add(line, unit, u32(mask), u32(mask >> 32));
}

void sUnit::unlink(MoveLine& line, cUnit* unit) {
    if (unit->mpPrev != nullptr) unit->mpPrev->mpNext = unit->mpNext;
    else line.mpTop = unit->mpNext;
    if (unit->mpNext != nullptr) unit->mpNext->mpPrev = unit->mpPrev;
    else line.mpBottom = unit->mpPrev;
    unit->setMoveLine(cUnit::NO_LINE);
    unit->mpNext = nullptr;
    unit->mpPrev = nullptr;
    removeFromGroups(unit);
    dropFromQueue(unit);
}

bool sUnit::remove(cUnit* unit) {
    if (unit == nullptr) return false;
    cSystemLock lock(this);
    const u32 line = unit->getMoveLine();
    if (line == cUnit::NO_LINE || line >= mLineNum) return false;
    // The line bits can be rewritten through the "mMoveLine" property; only
    // a unit that really stands in that line is unlinked from it.
    MoveLine& l = mMoveLine[line];
    const bool linked = (unit->mpPrev != nullptr ? unit->mpPrev->mpNext == unit : l.mpTop == unit) &&
                        (unit->mpNext != nullptr ? unit->mpNext->mpPrev == unit : l.mpBottom == unit);
    if (!linked) return false;
    unlink(l, unit);
    return true;
}

u32 sUnit::getUnitNum(u32 line) {
    if (line >= mLineNum) return 0;
    cSystemLock lock(this);
    return mMoveLine[line].getUnitNum();
}

void sUnit::killLine(u32 line) {
    if (line >= mLineNum) return;
    cSystemLock lock(this);
    for (cUnit* unit = mMoveLine[line].mpTop; unit != nullptr;) {
        cUnit* next = unit->mpNext;
        const u32 state = unit->getBeFlag();
        if (state != cUnit::STATE_KILL && state != cUnit::STATE_DELETING) unit->kill();
        unit = next;
    }
}

// ---------------------------------------------------------------------------
// Groups

void sUnit::setUnitGroup(cUnit* unit, u64 mask) {
    if (unit == nullptr || mGroupNum == 0) return;
    removeFromGroups(unit);
    if (mask == 0) mask = unit->getUnitGroup();
    unit->mUnitGroup = mask | unit->getExtraUnitGroup();
    for (u32 g = 0; g < mGroupNum; ++g) {
        if ((unit->mUnitGroup & (u64(1) << g)) == 0) continue;
        UnitGroup& group = mUnitGroups[g];
        if (group.contains(unit)) continue;
        UnitGroup::Node* node = mpFreeNode;
        if (node == nullptr) {
            // Every node is in use: the mask keeps the bit (the passes still
            // filter by it) but the group's list goes without the unit.
            ++mMissingNodes;
            continue;
        }
        mpFreeNode = node->next;
        node->unit = unit;
        node->next = group.mpTop;
        group.mpTop = node;
    }
}

void sUnit::removeFromGroups(cUnit* unit) {
    if (unit == nullptr) return;
    for (u32 g = 0; g < mGroupNum; ++g) {
        if ((unit->mUnitGroup & (u64(1) << g)) == 0) continue;
        UnitGroup::Node** link = &mUnitGroups[g].mpTop;
        while (*link != nullptr && (*link)->unit != unit) link = &(*link)->next;
        UnitGroup::Node* node = *link;
        if (node == nullptr) continue;
        *link = node->next;
        node->unit = nullptr;
        node->next = mpFreeNode;
        mpFreeNode = node;
    }
    unit->mUnitGroup = 0;
}

u32 sUnit::getFreeNodeCount() const {
    u32 n = 0;
    for (const UnitGroup::Node* node = mpFreeNode; node != nullptr; node = node->next) ++n;
    return n;
}

// ---------------------------------------------------------------------------
// Group-update queue

void sUnit::requestGroupUpdate(cUnit* unit, u32, u32) {
    if (unit == nullptr || mpGroupQueue == nullptr) return;
    const u32 state = unit->getBeFlag();
    if (state != cUnit::STATE_CREATED && state != cUnit::STATE_ACTIVE) return;
    if (!unit->isInLine()) return;
    // Already queued? (Not synchronised with other requests: a unit may
    // stand in the queue twice, which the serve tolerates.)
    s32 count = mGroupQueueCount.load(std::memory_order_acquire);
    for (s32 i = 0; i < count; ++i) {
        if (mpGroupQueue[i].load(std::memory_order_relaxed) == unit) return;
    }
    // Reserve a slot; a full queue refuses the request instead of writing
    // past its end.
    while (true) {
        if (count >= s32(GROUP_QUEUE_SIZE)) {
            mDroppedGroupUpdates.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (mGroupQueueCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) break;
    }
    mpGroupQueue[count].store(unit, std::memory_order_relaxed);
}

u32 sUnit::getGroupUpdateCount() const { return u32(mGroupQueueCount.load(std::memory_order_relaxed)); }

void sUnit::dropFromQueue(const cUnit* unit) {
    if (mpGroupQueue == nullptr) return;
    const s32 count = mGroupQueueCount.load(std::memory_order_relaxed);
    for (s32 i = 0; i < count; ++i) {
        if (mpGroupQueue[i].load(std::memory_order_relaxed) == unit) {
            mpGroupQueue[i].store(nullptr, std::memory_order_relaxed);
        }
    }
}

void sUnit::updateGroups() {
    if (mpGroupQueue == nullptr) return;
    cSystemLock lock(this);
    const s32 count = mGroupQueueCount.load(std::memory_order_acquire);
    if (count == 0) return;
    cUnit* units[GROUP_QUEUE_SIZE];
    const u32 n = u32(count) < GROUP_QUEUE_SIZE ? u32(count) : GROUP_QUEUE_SIZE;
    for (u32 i = 0; i < n; ++i) {
        units[i] = mpGroupQueue[i].load(std::memory_order_relaxed);
        mpGroupQueue[i].store(nullptr, std::memory_order_relaxed);
    }
    std::sort(units, units + n, std::less<cUnit*>());
    cUnit* previous = nullptr;
    for (u32 i = 0; i < n; ++i) {
        cUnit* unit = units[i];
        if (unit == nullptr || unit == previous) continue;
        previous = unit;
        if (unit->isLiveState() && unit->isInLine()) setUnitGroup(unit, 0);
    }
    mGroupQueueCount.store(0, std::memory_order_release);
}
