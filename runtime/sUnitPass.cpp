// The unit manager's per-frame passes: move, middle and move-after passes
// over the move lines (parallel lines on the job threads), the draw passes,
// the keep-moving walk, world shifting and the reset.

#include "runtime/sMain.h"
#include "runtime/sSyncPoint.h"
#include "runtime/sUnit.h"

#include <xmmintrin.h>

namespace {

// Every walk reads the next unit before acting on the current one and
// prefetches it.
inline void prefetch(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

// Appends a job of `unit`'s operation F; when the job list is full the jobs
// queued so far are run first, so a line of any length fits.
template <auto F>
void queueUnitJob(sMain* main, cUnit* unit, u32 kind) {
    if (main->addJob<F>(unit)) return;
    main->flushJobs(kind);
    main->addJob<F>(unit);
}

} // namespace

bool sUnit::isSkipped() {
    const sMain* main = sMain::get();
    return main != nullptr && main->isStopped();
}

// ---------------------------------------------------------------------------
// Move passes

void sUnit::move() {
    mCommandCache.store(mCommandCacheMax, std::memory_order_relaxed);
    sSyncPoint::pass(1);
    // The queue is served even when the pass itself is skipped.
    updateGroups();
    if (isSkipped()) return;
    for (u32 k = 0; k < mLineNum; ++k) moveLine(mMoveOrder[k]);
}

void sUnit::moveLine(u32 line) {
    if (isSkipped() || line >= mLineNum) return;
    MoveLine& l = mMoveLine[line];
    if (l.getPause() || l.mpTop == nullptr) return;
    sMain* main = sMain::get();
    const f32 dt = l.mDeltaTime * (main != nullptr ? main->mDeltaTime : 1.f);
    const bool parallel = l.getParallel() && main != nullptr;

    for (cUnit* unit = l.mpTop; unit != nullptr;) {
        cUnit* next = unit->mpNext;
        prefetch(next);
        unit->mDeltaTime = dt;
        switch (unit->getBeFlag()) {
        case cUnit::STATE_CREATED:
            unit->setBeFlag(cUnit::STATE_ACTIVE);
            unit->init();
            if (unit->getBeFlag() != cUnit::STATE_ACTIVE) break;
            [[fallthrough]];
        case cUnit::STATE_ACTIVE:
            if (unit->getMoveFlag() && isMoveGroup(unit)) {
                if (parallel) queueUnitJob<&cUnit::move>(main, unit, sMain::JOB_OBJECT);
                else unit->move();
            }
            break;
        case cUnit::STATE_KILL:
            unit->setBeFlag(cUnit::STATE_DELETING);
            break;
        case cUnit::STATE_DELETING: {
            unit->setBeFlag(cUnit::STATE_NONE);
            // Unlinked from the line being walked, whatever its line bits say.
            {
                cSystemLock lock(this);
                unlink(l, unit);
            }
            delete unit;
            break;
        }
        default:
            break;
        }
        unit = next;
    }
    if (parallel) main->flushJobs(sMain::JOB_OBJECT);
}

void sUnit::moveAfter() {
    sSyncPoint::pass(3);
    if (isSkipped()) return;
    for (u32 k = 0; k < mLineNum; ++k) moveAfterLine(mMoveOrder[k]);
    updateGroups();
}

void sUnit::moveAfterLine(u32 line) {
    if (isSkipped() || line >= mLineNum) return;
    MoveLine& l = mMoveLine[line];
    if (l.getPause() || l.mpTop == nullptr) return;
    sMain* main = sMain::get();
    const bool parallel = l.getParallel() && main != nullptr;
    for (cUnit* unit = l.mpTop; unit != nullptr;) {
        cUnit* next = unit->mpNext;
        prefetch(next);
        if (unit->getBeFlag() == cUnit::STATE_ACTIVE && unit->getMoveFlag() && isMoveGroup(unit)) {
            if (parallel) queueUnitJob<&cUnit::moveAfter>(main, unit, sMain::JOB_OBJECT);
            else unit->moveAfter();
        }
        unit = next;
    }
    if (parallel) main->flushJobs(sMain::JOB_OBJECT);
}

void sUnit::moveMiddle() {
    sSyncPoint::pass(2);
    if (isSkipped()) return;
    for (u32 k = 0; k < mLineNum; ++k) moveMiddleLine(mMoveOrder[k]);
}

void sUnit::moveMiddleLine(u32 line) {
    if (isSkipped() || line >= mLineNum) return;
    MoveLine& l = mMoveLine[line];
    if (l.getPause() || l.mpTop == nullptr) return;
    for (cUnit* unit = l.mpTop; unit != nullptr;) {
        cUnit* next = unit->mpNext;
        prefetch(next);
        if (unit->getBeFlag() == cUnit::STATE_ACTIVE && unit->getMoveFlag() && isMoveGroup(unit)) unit->moveMiddle();
        unit = next;
    }
}

void sUnit::moveOverride() {}

void sUnit::forEachUnit(UnitFunction fn) {
    if (fn == nullptr || isSkipped()) return;
    for (u32 line = 0; line < mLineNum; ++line) {
        MoveLine& l = mMoveLine[line];
        if (l.getPause() || l.mpTop == nullptr) continue;
        for (cUnit* unit = l.mpTop; unit != nullptr;) {
            cUnit* next = unit->mpNext;
            prefetch(next);
            if (unit->getBeFlag() == cUnit::STATE_ACTIVE && unit->getKeepMoving() && isMoveGroup(unit)) {
                (unit->*fn)();
            }
            unit = next;
        }
    }
}

// ---------------------------------------------------------------------------
// Draw passes

sUnit::DrawFilter sUnit::readDrawFilter(const cDraw* list) const {
    DrawFilter filter;
    if (list != nullptr && sRenderLink.readDrawFilter != nullptr) sRenderLink.readDrawFilter(list, &filter);
    filter.viewNo &= 0xFF;
    filter.drawModeMask &= 0xFFFF;
    filter.filterMask &= 0xFFFF;
    filter.filterValue &= 0xFFFF;
    return filter;
}

bool sUnit::passesDrawTest(cUnit* unit, const DrawFilter& filter, u32 viewBit) {
    if (!unit->isDrawable()) return false;
    const u32 mode = unit->getDrawMode();
    if ((mode & filter.drawModeMask) == 0) return false;
    if (((mode & filter.filterMask) & 0xFFFF) != filter.filterValue) return false;
    return (unit->getDrawView() & viewBit) != 0;
}

bool sUnit::prepareDrawLists() {
    for (u32 i = 0; i < DRAW_LIST_COUNT; ++i) {
        if (mDrawLists[i] != nullptr) continue;
        if (sRenderLink.newDrawList == nullptr) return false;
        mDrawLists[i] = sRenderLink.newDrawList();
        if (mDrawLists[i] == nullptr) return false;
    }
    return true;
}

void sUnit::draw(cDraw* list) {
    sSyncPoint::pass(4);
    const DrawFilter filter = readDrawFilter(list);
    // Views 0-9 have a bit in the unit's view mask; any other number matches
    // no unit.
    const u32 viewBit = filter.viewNo < cUnit::VIEW_BITS ? 1u << filter.viewNo : 0;
    const sMain* main = sMain::get();
    u32 n = main != nullptr ? main->getActiveJobThreadNum() : 1;
    if (n > DRAW_LIST_COUNT) n = DRAW_LIST_COUNT;
    const bool parallel = !cSystem::isThreading() && n > 1 && !mbOverrideMove && prepareDrawLists();
    if (parallel) drawParallel(list, filter, viewBit, n);
    else drawSerial(list, filter, viewBit);
}

void sUnit::drawParallel(cDraw* list, const DrawFilter& filter, u32 viewBit, u32 n) {
    sMain* main = sMain::get();
    if (sRenderLink.fork != nullptr) sRenderLink.fork(list, n, mDrawLists);
    if (sRenderLink.beginBatch != nullptr) sRenderLink.beginBatch(list, mDrawLists, n, 1);
    for (u32 i = 0; i < DRAW_LIST_COUNT; ++i) main->setJobThreadData(i, mDrawLists[i]);
    const u32 viewNo = sRenderLink.getCurrentViewNo != nullptr ? sRenderLink.getCurrentViewNo() : filter.viewNo;

    for (u32 k = 0; k < mLineNum; ++k) {
        const u32 line = mDrawOrder[k];
        if (line >= mLineNum || !mMoveLine[line].getDraw()) continue;
        for (cUnit* unit = mMoveLine[line].mpTop; unit != nullptr;) {
            cUnit* next = unit->mpNext;
            prefetch(next);
            unit->mDrawViewNo = viewNo;
            if (passesDrawTest(unit, filter, viewBit) && isDrawGroup(unit)) {
                queueUnitJob<&cUnit::draw>(main, unit, sMain::JOB_THREAD_DATA);
            }
            unit = next;
        }
    }
    main->flushJobs(sMain::JOB_THREAD_DATA);

    if (sRenderLink.endBatch != nullptr) sRenderLink.endBatch(list, mDrawLists, n);
    if (sRenderLink.join != nullptr) sRenderLink.join(list, mDrawLists, n);
}

void sUnit::drawSerial(cDraw* list, const DrawFilter& filter, u32 viewBit) {
    if (sRenderLink.beginBatch != nullptr) sRenderLink.beginBatch(list, nullptr, 0, 1);
    if (mbOverrideDraw) {
        drawOverride(list);
    } else {
        // Natural line order here, not the draw order.
        for (u32 line = 0; line < mLineNum; ++line) {
            if (!mMoveLine[line].getDraw()) continue;
            for (cUnit* unit = mMoveLine[line].mpTop; unit != nullptr;) {
                cUnit* next = unit->mpNext;
                prefetch(next);
                if (passesDrawTest(unit, filter, viewBit) && isDrawGroup(unit)) unit->draw(list);
                unit = next;
            }
        }
        if (mbOverrideMove) drawOverride(list);
    }
    if (sRenderLink.endBatch != nullptr) sRenderLink.endBatch(list, nullptr, 0);
}

void sUnit::drawOverride(cDraw*) {}

void sUnit::drawGroup(cDraw* list, u32 group) {
    if (sRenderLink.beginBatch != nullptr) sRenderLink.beginBatch(list, nullptr, 0, 1);
    if (group < mGroupNum) {
        const DrawFilter filter = readDrawFilter(list);
        const u32 viewBit = filter.viewNo < cUnit::VIEW_BITS ? 1u << filter.viewNo : 0;
        for (UnitGroup::Node* node = mUnitGroups[group].mpTop; node != nullptr;) {
            UnitGroup::Node* next = node->next;
            if (next != nullptr) prefetch(next->unit);
            cUnit* unit = node->unit;
            if (unit != nullptr && passesDrawTest(unit, filter, viewBit)) {
                // The unit's own line must be drawn.
                const u32 line = unit->getMoveLine();
                if (line < mLineNum && mMoveLine[line].getDraw()) unit->draw(list);
            }
            node = next;
        }
    }
    if (sRenderLink.endBatch != nullptr) sRenderLink.endBatch(list, nullptr, 0);
}

// ---------------------------------------------------------------------------
// Model caches, world shift, reset

void sUnit::releaseModelCaches() {
    if (sModelLink.baseModel == nullptr || sModelLink.clearMaterialCache == nullptr) return;
    for (u32 line = 0; line < mLineNum; ++line) {
        for (cUnit* unit = mMoveLine[line].mpTop; unit != nullptr;) {
            cUnit* next = unit->mpNext;
            if (unit->isKindOf(sModelLink.baseModel)) sModelLink.clearMaterialCache(unit);
            unit = next;
        }
    }
}

bool sUnit::takeCommandCache() { return mCommandCache.fetch_sub(1, std::memory_order_relaxed) - 1 >= 0; }

void sUnit::shiftWorld(const ZtVector3& offset, u32 argument) {
    for (u32 line = 0; line < mLineNum; ++line) shiftWorldLine(offset, line, argument);
}

void sUnit::shiftWorldLine(const ZtVector3& offset, u32 line, u32 argument) {
    if (line >= mLineNum) return;
    for (cUnit* unit = mMoveLine[line].mpTop; unit != nullptr;) {
        cUnit* next = unit->mpNext;
        prefetch(next);
        unit->shiftWorld(offset, argument);
        unit = next;
    }
}

void sUnit::reset() {
    for (u32 line = 0; line < mLineNum; ++line) {
        MoveLine& l = mMoveLine[line];
        // Always the current head: a destructor that removes other units of
        // the line (its children) cannot leave the walk on a freed unit.
        while (cUnit* unit = l.mpTop) {
            cUnit* next = unit->mpNext;
            // Detached before its destructor runs, so that a destructor that
            // asks the manager about its unit finds it in no line and no group.
            l.mpTop = next;
            if (next != nullptr) next->mpPrev = nullptr;
            else l.mpBottom = nullptr;
            unit->mpNext = nullptr;
            unit->mpPrev = nullptr;
            unit->setMoveLine(cUnit::NO_LINE);
            unit->mUnitGroup = 0;
            delete unit;
        }
        l.mpTop = nullptr;
        l.mpBottom = nullptr;
    }
    for (UnitGroup& group : mUnitGroups) group.mpTop = nullptr;
    initNodePool();
    if (mpGroupQueue != nullptr) {
        for (u32 i = 0; i < GROUP_QUEUE_SIZE; ++i) mpGroupQueue[i].store(nullptr, std::memory_order_relaxed);
    }
    mGroupQueueCount.store(0, std::memory_order_relaxed);
}
