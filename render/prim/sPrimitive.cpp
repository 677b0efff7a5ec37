#include "render/prim/sPrimitive.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/draw/cDraw.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sMain.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

ZT_DEFINE_CLASS(sPrimitive, cSystem, 0, 0);

sPrimitive* sPrimitive::sInstance = nullptr;

using namespace nPrim;

namespace {

void beginBatchLink(cDraw* list, cDraw* const* lists, u32 n, u32 flag) {
    if (sPrimitive* s = sPrimitive::get()) s->beginTag(list, lists, n, u8(flag));
}
void endBatchLink(cDraw* list, cDraw* const* lists, u32 n) {
    if (sPrimitive* s = sPrimitive::get()) s->endTag(list, lists, n);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

sPrimitive::sPrimitive() = default;

sPrimitive::sPrimitive(u32 vertexBytes, u32 recordBytes) {
    sInstance = this;
    create(vertexBytes, recordBytes);
    installLinks();
}

sPrimitive::~sPrimitive() {
    destroy();
    if (sInstance == this) {
        sInstance = nullptr;
        removeLinks();
    }
}

void sPrimitive::installLinks() {
    sUnit::sRenderLink.beginBatch = &beginBatchLink;
    sUnit::sRenderLink.endBatch = &endBatchLink;
}

void sPrimitive::removeLinks() {
    if (sUnit::sRenderLink.beginBatch == &beginBatchLink) sUnit::sRenderLink.beginBatch = nullptr;
    if (sUnit::sRenderLink.endBatch == &endBatchLink) sUnit::sRenderLink.endBatch = nullptr;
}

void sPrimitive::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mLightingFast", P::TYPE_BOOL, this, &mLightingFast));
    list->addProperty(P::member("mForceSH", P::TYPE_BOOL, this, &mForceSH));
    list->addProperty(P::member("mOcclusionVTF", 0x30000 | P::TYPE_BOOL, this, &mOcclusionVTF));
    list->addProperty(P::member("mDrawPrimitive", 0x20000 | P::TYPE_BOOL, this, &mDrawPrimitive));
    list->addProperty(P::member("mDepthDiv", P::TYPE_U32, this, &mDepthDiv));
    list->addProperty(P::member("mIntensityScale", P::TYPE_F32, this, &mIntensityScale));
    list->addProperty(P::member("mSceneClampType", P::TYPE_U32, this, &mSceneClampType));
    list->addProperty(P::member("mSceneClampRange", P::TYPE_F32, this, &mSceneClampRange));
    list->addProperty(P::member("mPrimModelLtNum", P::TYPE_U32, this, &mPrimModelLtNum));
    list->addProperty(P::member("mPrimAlphaClip", P::TYPE_F32, this, &mPrimAlphaClip));
    list->addProperty(P::member("mDepthCmpLimit", P::TYPE_F32, this, &mDepthCmpLimit));
    list->addProperty(P::member("mScreenPassLayer", P::TYPE_U32, this, &mScreenPassLayer));
    list->addProperty(P::member("mVolumeScale", P::TYPE_F32, this, &mVolumeScale));
    list->addProperty(P::member("mVolumeEnable", P::TYPE_BOOL, this, &mVolumeEnable));
    list->addProperty(P::member("mParallaxScale", P::TYPE_F32, this, &mParallaxScale));
    list->addProperty(P::member("mParallaxMinLoop", P::TYPE_U32, this, &mParallaxMinLoop));
    list->addProperty(P::member("mParallaxMaxLoop", P::TYPE_U32, this, &mParallaxMaxLoop));
    list->addProperty(P::member("mParallaxFadeStart", P::TYPE_F32, this, &mParallaxFadeStart));
    list->addProperty(P::member("mParallaxFadeEnd", P::TYPE_F32, this, &mParallaxFadeEnd));
    list->addProperty(P::member("mParallaxEnable", P::TYPE_BOOL, this, &mParallaxEnable));
    list->addProperty(P::member("mNearStart", P::TYPE_F32, this, &mNearStart));
    list->addProperty(P::member("mNearEnd", P::TYPE_F32, this, &mNearEnd));
    list->addProperty(P::member("mFarStart", P::TYPE_F32, this, &mFarStart));
    list->addProperty(P::member("mFarEnd", P::TYPE_F32, this, &mFarEnd));
    list->addProperty(P::member("mRefractZThreshold", P::TYPE_F32, this, &mRefractZThreshold));
    list->addProperty(P::member("mRefractZBlur", P::TYPE_F32, this, &mRefractZBlur));
    list->addProperty(P::member("mReductionDist", P::TYPE_U32, this, &mReductionDist));
    list->addProperty(P::member("mAutoReduction", P::TYPE_BOOL, this, &mAutoReduction));
    list->addProperty(P::member("mScreenLayout", P::TYPE_U32, this, &mScreenLayout));
    list->addProperty(P::member("mVirtualScrW", P::TYPE_U32, this, &mVirtualScrW));
    list->addProperty(P::member("mVirtualScrH", P::TYPE_U32, this, &mVirtualScrH));
}

void sPrimitive::create(u32 vertexBytes, u32 recordBytes) {
    if (mState == 1) return;
    cSystemLock lock(this);
    mpTexHandleManager = new cPrimTexHandleManager(TEXTURE_ENTRIES);
    mpBufferManager = new cPrimBufferManager(vertexBytes);
    mpTagManager = new cPrimTagManager(recordBytes);
    if (mpTexHandleManager == nullptr || mpBufferManager == nullptr || mpTagManager == nullptr) return;
    for (u32 i = 0; i < PRIM_NUM; ++i) {
        mpPrim[i] = new cPrim;
        if (mpPrim[i] == nullptr) return;
    }
    resetBatches();
    mState = 1;
}

void sPrimitive::destroy() {
    cSystemLock lock(this);
    for (cPrim*& p : mpPrim) {
        delete p;
        p = nullptr;
    }
    delete mpTexHandleManager;
    delete mpBufferManager;
    delete mpTagManager;
    mpTexHandleManager = nullptr;
    mpBufferManager = nullptr;
    mpTagManager = nullptr;
    mState = 2;
}

void sPrimitive::resetBatches() {
    for (cPrim* p : mpPrim)
        if (p != nullptr) p->reset();
}

void sPrimitive::beginFrame(u32 contexts) {
    if (mState != 1) return;
    if (contexts > PRIM_NUM) contexts = PRIM_NUM;
    mpTagManager->distribute(mpPrim, contexts);
    for (u32 i = 0; i < PRIM_NUM; ++i) {
        if (i >= contexts) {
            mpPrim[i]->mpTagList->setShare(nullptr, nullptr, 0);
            mpPrim[i]->mpTagList->reset();
        }
        mpPrim[i]->reset();
    }
    mpTexHandleManager->rewind();
    mpBufferManager->rewind();
}

// ---------------------------------------------------------------------------
// Batches and tags

cPrim* sPrimitive::getPrim(cDraw* list, u32 pass, const void* owner) {
    if (list == nullptr || list->mContextNo >= PRIM_NUM || mpPrim[list->mContextNo] == nullptr) return nullptr;
    cPrim* prim = mpPrim[list->mContextNo];
    prim->begin(list);
    prim->mPass = pass & 31;
    prim->mPriority = u32(reinterpret_cast<uintptr_t>(owner) >> 8);
    return prim;
}

cPrim* sPrimitive::getScreenPrim(cDraw* list, u32 mode, const void* owner) {
    return getPrim(list, mode == 2 ? 22 : 16, owner);
}

u32 sPrimitive::beginTag(cDraw* list, cDraw* const*, u32 all, u8 tag) {
    if (all == 0) {
        if (list == nullptr || list->mContextNo >= PRIM_NUM || mpPrim[list->mContextNo] == nullptr)
            return cPrimTagList::RESULT_FULL_STACK;
        return mpPrim[list->mContextNo]->pushTag(tag);
    }
    u32 failed = 0;
    for (cPrim* p : mpPrim)
        if (p == nullptr || p->pushTag(tag) != 0) failed = 1;
    return failed;
}

u32 sPrimitive::endTag(cDraw* list, cDraw* const* lists, u32 parts) {
    if (parts == 0) {
        if (list == nullptr || list->mContextNo >= PRIM_NUM || mpPrim[list->mContextNo] == nullptr)
            return cPrimTagList::RESULT_EMPTY_STACK;
        cPrim* prim = mpPrim[list->mContextNo];
        const u32 n = prim->getTagEntryNum();
        if (n > 0) {
            std::vector<Entry> scratch(n);
            prim->sortTagEntries(scratch.data());
            std::memcpy(scratch.data(), prim->getTagEntries(), size_t(n) * sizeof(Entry));
            drawList(list, {0, scratch.data(), n, prim->getTagKind()});
        }
        return prim->popTag();
    }

    u32 total = 0;
    for (cPrim* p : mpPrim)
        if (p != nullptr) total += p->getTagEntryNum();
    if (total > 0) {
        std::unique_ptr<Entry[]> scratchMemory(new (std::nothrow) Entry[total]);
        if (scratchMemory == nullptr) total = 0;
        Entry* const scratch = scratchMemory.get();
        // Each batch's run is sorted in its slice of the scratch memory.
        struct SortJob {
            cPrim* prim;
            Entry* slice;
        };
        SortJob jobs[PRIM_NUM];
        u32 jobNum = 0;
        u32 at = 0;
        for (cPrim* p : mpPrim) {
            const u32 n = p != nullptr ? p->getTagEntryNum() : 0;
            if (n == 0) continue;
            jobs[jobNum++] = {p, scratch + at};
            at += n;
        }
        sMain* main = sMain::get();
        bool queued = false;
        for (u32 j = 0; j < jobNum; ++j) {
            const auto body = +[](void* o) {
                auto* job = static_cast<SortJob*>(o);
                job->prim->sortTagEntries(job->slice);
            };
            if (main != nullptr && main->addJob(&jobs[j], sMain::JobFunction0(body))) queued = true;
            else body(&jobs[j]);
        }
        if (queued) main->flushJobs(2);

        // Sixteen-way merge: the largest key first; on equal keys the higher
        // batch wins.
        std::unique_ptr<Entry[]> mergedMemory(new (std::nothrow) Entry[total]);
        Entry* const merged = mergedMemory.get();
        const Entry* run[PRIM_NUM] = {};
        u32 left[PRIM_NUM] = {};
        for (u32 i = 0; i < PRIM_NUM; ++i) {
            if (mpPrim[i] == nullptr) continue;
            run[i] = mpPrim[i]->getTagEntries();
            left[i] = mpPrim[i]->getTagEntryNum();
        }
        // Only the runs with entries take part, in batch order.
        u32 active[PRIM_NUM];
        u32 activeNum = 0;
        for (u32 i = 0; i < PRIM_NUM; ++i)
            if (left[i] != 0) active[activeNum++] = i;
        for (u32 o = 0; o < total; ++o) {
            u32 best = active[0];
            for (u32 a = 1; a < activeNum; ++a) {
                const u32 i = active[a];
                if (run[i]->mKey >= run[best]->mKey) best = i;
            }
            merged[o] = *run[best]++;
            if (--left[best] == 0) {
                u32 w = 0;
                for (u32 a = 0; a < activeNum; ++a)
                    if (active[a] != best) active[w++] = active[a];
                activeNum = w;
            }
        }
        const u8 kind = mpPrim[0] != nullptr ? mpPrim[0]->getTagKind() : 0;
        if (merged != nullptr) drawParts(list, lists, merged, total, parts, kind);
    }

    u32 failed = 0;
    for (cPrim* p : mpPrim)
        if (p == nullptr || p->popTag() != 0) failed = 1;
    return failed;
}

void sPrimitive::drawParts(cDraw* list, cDraw* const* lists, Entry* merged, u32 total, u32 parts, u8 kind) {
    std::vector<Part> part(parts);
    const u32 p = total / parts;
    for (u32 i = 0; i < parts; ++i)
        part[i] = {i, merged + size_t(i) * p, i + 1 < parts ? p : total - i * p, kind};

    sMain* main = sMain::get();
    if (mParallelFlush && main != nullptr && lists != nullptr) {
        struct PartJob {
            sPrimitive* system;
            const Part* part;
        };
        std::vector<PartJob> jobs(parts);
        const u32 threads = parts < PRIM_NUM ? parts : PRIM_NUM;
        for (u32 i = 0; i < threads; ++i) main->setJobThreadData(i, lists[i]);
        u32 queued = 0;
        for (; queued < parts; ++queued) {
            jobs[queued] = {this, &part[queued]};
            const auto body = +[](void* o, void* data, u32) {
                auto* job = static_cast<PartJob*>(o);
                job->system->drawList(static_cast<cDraw*>(data), *job->part);
            };
            if (!main->addJob(&jobs[queued], sMain::JobFunction3(body), 0)) break;
        }
        if (queued > 0) main->flushJobs(3);
        // Parts the job storage had no room for are drawn here.
        for (u32 i = queued; i < parts; ++i) drawList(list, part[i]);
        return;
    }
    for (u32 i = 0; i < parts; ++i) drawList(list, part[i]);
}

// ---------------------------------------------------------------------------
// Pools

u32 sPrimitive::allocVertexMemory(u32 bytes, u8** block) {
    *block = nullptr;
    cSystemLock lock(this);
    return mpBufferManager != nullptr ? mpBufferManager->grant(bytes, block) : 0;
}

u32 sPrimitive::allocTexHandles(u32 count, TexEntry** first, u32* firstHandle) {
    *first = nullptr;
    *firstHandle = 0;
    cSystemLock lock(this);
    return mpTexHandleManager != nullptr ? mpTexHandleManager->grant(count, first, firstHandle) : 0;
}

const TexEntry* sPrimitive::getTexEntry(u32 handle) const {
    return mpTexHandleManager != nullptr ? mpTexHandleManager->getEntry(handle) : nullptr;
}

s32 sPrimitive::calcDepthKey(const f32 position[3], const f32 plane[4], f32 scale) {
    const f32 d = (plane[0] * position[0] + plane[1] * position[1] + plane[2] * position[2] + plane[3]) * scale;
    if (d >= 32765.f) return 32765;
    if (!(d > -2147483648.f)) return d != d ? 0 : -0x7FFFFFFF;
    return s32(d);
}
