// Phantoms in the step: their boxes, the sweep against the sorted bodies,
// and the shape tests that report overlapping bodies to their owners.

#include "collision/physics/ContactGeneration.h"
#include "collision/physics/Phantom.h"
#include "collision/physics/System.h"
#include "framework/ZtError.h"

#include <cmath>

namespace nPhysics {

namespace {

s16 quantize(f32 v, f32 origin, f32 invHalf) {
    const f32 q = (v - origin) * invHalf * 32767.f;
    const s32 i = s32(std::lrint(q < -40000.f ? -40000.f : (q > 40000.f ? 40000.f : q)));
    return s16(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}

} // namespace

void System::addPhantom(Phantom* phantom) {
    if (!phantom) return;
    plat::LockGuard guard(mSharedSetLock);
    mPhantomRequests.emplace_back(phantom, true);
}

void System::removePhantom(Phantom* phantom) {
    if (!phantom) return;
    plat::LockGuard guard(mSharedSetLock);
    mPhantomRequests.emplace_back(phantom, false);
}

void System::applyPhantomRequests() {
    plat::LockGuard guard(mSharedSetLock);
    for (auto& [p, add] : mPhantomRequests) {
        const bool listed = p->mpWorld == this;
        if (add && !listed) {
            p->mpWorld = this;
            p->mpNext = nullptr;
            p->mpPrev = mpPhantomTail;
            if (mpPhantomTail) mpPhantomTail->mpNext = p;
            else mpPhantomHead = p;
            mpPhantomTail = p;
            ++mPhantomListCount;
        } else if (!add && listed) {
            if (p->mpPrev) p->mpPrev->mpNext = p->mpNext;
            else mpPhantomHead = p->mpNext;
            if (p->mpNext) p->mpNext->mpPrev = p->mpPrev;
            else mpPhantomTail = p->mpPrev;
            p->mpNext = p->mpPrev = nullptr;
            p->mpWorld = nullptr;
            --mPhantomListCount;
        }
    }
    mPhantomRequests.clear();
    // Shapes set by the game take effect now, never in the middle of a step.
    for (Phantom* p = mpPhantomHead; p; p = p->mpNext) {
        if (!p->pendingShapeSet) continue;
        p->shape = p->pendingShape;
        p->pendingShapeSet = 0;
    }
}

void System::collectPhantoms() {
    mPhantomEntries.clear();
    for (Phantom* p = mpPhantomHead; p; p = p->mpNext) {
        if (!p->active) continue;
        ShapeBounds b;
        ShapeRecord::bounds(&b, p->shape);
        PhantomEntry e;
        e.phantom = p;
        for (u32 a = 0; a < 3; ++a) {
            e.min[a] = quantize(lane(b.min, a), lane(mOrigin, a), lane(mInvHalfSize, a));
            e.max[a] = quantize(lane(b.max, a), lane(mOrigin, a), lane(mInvHalfSize, a));
        }
        mPhantomEntries.push_back(e);
        if (p->owner && p->onBegin) p->onBegin(p->owner);
    }
    mPhantomCount = u32(mPhantomEntries.size());
}

void System::phantomSweepRange(System& w, u32 part) {
    const Task& t = w.mContactTasks[part];
    auto& out = w.mPhantomCandidates[part];
    out.clear();
    const u32 axis = w.mSweepAxis;
    for (u32 i = t.first; i < t.first + t.count; ++i) {
        const PhantomEntry& e = w.mPhantomEntries[i];
        for (u32 j = 0; j < w.mSapCount; ++j) {
            const SapEntry& s = w.mpSap[j];
            if (s.min[axis] > e.max[axis]) break;
            if (!filterAccepts(e.phantom->filter, w.mpSapFilter[j])) continue;
            bool overlap = true;
            for (u32 a = 0; a < 3; ++a) overlap &= !(s.min[a] > e.max[a] || e.min[a] > s.max[a]);
            if (overlap) out.push_back({u16(i), u16(s.index)});
        }
    }
}

void System::testPhantoms() {
    if (mSweepAxis > 2) fatalError("detect phantom pair function variance error = %d.\n", mSweepAxis);
    const u32 n = mPhantomCount;
    u32 size;
    const u32 parts = n ? divideWork(n, 1, &size) : 0;
    for (u32 p = 0; p < parts; ++p) {
        mContactTasks[p].first = p * size;
        mContactTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(&System::phantomSweepRange, parts);
    for (u32 part = 0; part < parts; ++part) {
        for (const PhantomCandidate& c : mPhantomCandidates[part]) {
            Phantom* p = mPhantomEntries[c.phantom].phantom;
            if (!p->owner || !p->onBody || p->shape.kind == SHAPE_NONE) continue;
            const ShapeSet& ws = mBodyWorldShapes[c.body];
            ContactPoint best;
            best.pointA.w = kPhantomEmpty;
            for (u32 s = 0; s < ws.count && s < ShapeSet::MAX_SHAPES; ++s) {
                ContactPoint r;
                if (testShapes(p->shape, ws.shapes[s], &r) && r.pointA.w < best.pointA.w) {
                    best = r;
                    setContactIds(best, 0, ws.shapes[s].materialId);
                    best.normal.w = 0.f;
                }
            }
            if (best.pointA.w < 0.f) p->onBody(p->owner, &mpBodies[c.body], best);
        }
    }
    // Countdowns, then the end calls, in list order.
    for (const PhantomEntry& e : mPhantomEntries) {
        Phantom* p = e.phantom;
        if (p->mode & 1) {
            if (p->countdown == 0) p->active = 0;
            else --p->countdown;
        }
        if (p->owner && p->onEnd) p->onEnd(p->owner);
    }
}

} // namespace nPhysics
