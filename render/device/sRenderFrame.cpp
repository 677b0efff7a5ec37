// Frame hand-over and per-frame memory: the bump allocators, the frame
// build, the kick, the render thread, the paced present and the deferred
// release of draw objects.

#include "render/device/sRender.h"

#include "platform/PlatCounter.h"
#include "platform/PlatThread.h"
#include "platform/PlatClock.h"
#include "render/object/nDrawExternalRegion.h"
#include "render/object/nDrawResource.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "runtime/sCamera.h"
#include "runtime/sMain.h"
#include "runtime/sSyncPoint.h"
#include "runtime/sUnit.h"

#include <thread>

using namespace plat::gfx;

// ---------------------------------------------------------------- allocators

// Takes `size` units at the fill value. The fill moves on even for a request
// that fails, as the recorders expect, but saturates at the limit: it never
// wraps round and hands out memory that is in use.
void* sRender::bump(std::atomic<u32>& fill, const std::atomic<u32>& limit, u32 size, u8* base, u32 unit) {
    const u32 end = limit.load(std::memory_order_relaxed);
    u32 at = fill.load(std::memory_order_relaxed);
    u32 next;
    do {
        const u64 wanted = u64(at) + size;
        next = wanted > end ? (at > end ? at : end) : u32(wanted);
    } while (!fill.compare_exchange_weak(at, next, std::memory_order_relaxed));
    // Fits when offset + size is strictly below the limit.
    if (base == nullptr || u64(at) + size >= u64(end)) return nullptr;
    return base + size_t(at) * unit;
}

void* sRender::allocFrameMemory(u32 size) {
    const u32 rounded = (size + 15) & ~15u;
    if (rounded < size) return nullptr;
    return bump(mDrawBufferPt, mDrawBufferSize, rounded, mpDrawBuffer[mBufferIndex & 1], 1);
}

void* sRender::allocTempVertexMemory(u32 bytes) {
    return bump(mTempVertexBufPt, mTempVertexBufSize, bytes, mpLockedVertex, 1);
}

u16* sRender::allocTempIndexMemory(u32 count) {
    return reinterpret_cast<u16*>(
        bump(mTempIndexBufPt, mTempIndexBufSize, count, reinterpret_cast<u8*>(mpLockedIndex), 2));
}

nDraw::VertexBuffer* sRender::getTempVertexBuffer() { return mpTempVertex[mFrameCounter % TEMP_BUFFER_NUM]; }
nDraw::IndexBuffer* sRender::getTempIndexBuffer() { return mpTempIndex[mFrameCounter % TEMP_BUFFER_NUM]; }

bool sRender::isFrameMemory(const void* p) const {
    const u8* b = static_cast<const u8*>(p);
    for (u32 i = 0; i < 2; ++i)
        if (mpDrawBuffer[i] != nullptr && b >= mpDrawBuffer[i] && b < mpDrawBuffer[i] + mDrawBufferBytes) return true;
    return false;
}

// ---------------------------------------------------------------- dynamic ring

void sRender::createTempBuffers() {
    const ObjectLink& link = sObjectLink;
    if (link.createDynamicVertexBuffer == nullptr || link.createDynamicIndexBuffer == nullptr) return;
    for (u32 i = 0; i < TEMP_BUFFER_NUM; ++i) {
        mpTempVertex[i] = link.createDynamicVertexBuffer(mTempVertexBufSize.load(std::memory_order_relaxed));
        mpTempIndex[i] = link.createDynamicIndexBuffer(mTempIndexBufSize.load(std::memory_order_relaxed));
    }
}

void sRender::releaseTempBuffers() {
    for (u32 i = 0; i < TEMP_BUFFER_NUM; ++i) {
        if (mpTempVertex[i] != nullptr && sObjectLink.releaseVertexBuffer != nullptr)
            sObjectLink.releaseVertexBuffer(mpTempVertex[i]);
        if (mpTempIndex[i] != nullptr && sObjectLink.releaseIndexBuffer != nullptr)
            sObjectLink.releaseIndexBuffer(mpTempIndex[i]);
        mpTempVertex[i] = nullptr;
        mpTempIndex[i] = nullptr;
    }
}

void sRender::lockTempBuffers() {
    const u32 member = mFrameCounter % TEMP_BUFFER_NUM;
    mLockedMember = member;
    if (mpTempVertex[member] != nullptr && sObjectLink.lockVertexBuffer != nullptr)
        mpLockedVertex = static_cast<u8*>(sObjectLink.lockVertexBuffer(mpTempVertex[member]));
    if (mpTempIndex[member] != nullptr && sObjectLink.lockIndexBuffer != nullptr)
        mpLockedIndex = static_cast<u16*>(sObjectLink.lockIndexBuffer(mpTempIndex[member]));
}

void sRender::unlockTempBuffers() {
    if (mpLockedVertex != nullptr && sObjectLink.unlockVertexBuffer != nullptr)
        sObjectLink.unlockVertexBuffer(mpTempVertex[mLockedMember]);
    if (mpLockedIndex != nullptr && sObjectLink.unlockIndexBuffer != nullptr)
        sObjectLink.unlockIndexBuffer(mpTempIndex[mLockedMember]);
    mpLockedVertex = nullptr;
    mpLockedIndex = nullptr;
}

// ---------------------------------------------------------------- frame build

void sRender::move() {
    if (getDeviceState() != 0) return;
    if (sShaderLink.frame != nullptr) sShaderLink.frame();

    // Keep a reserve for the late passes.
    mTempVertexBufSize.fetch_sub(RESERVE, std::memory_order_relaxed);
    mTempIndexBufSize.fetch_sub(RESERVE, std::memory_order_relaxed);
    mDrawBufferSize.fetch_sub(RESERVE, std::memory_order_relaxed);
    mTempVertexBufPt.store(0, std::memory_order_relaxed);
    mTempIndexBufPt.store(0, std::memory_order_relaxed);
    mDrawBufferPt.store(0, std::memory_order_relaxed);

    cDraw& list = mDraw;
    list.begin(mpSortBuffer[mBufferIndex & 1], SORT_ENTRIES);
    if (sSceneLink.draw != nullptr) sSceneLink.draw(&list);
    list.setScenePass(0, false);
    cDrawState& state = list.getState();
    state.mSortWord &= 31;
    state.mPhase = 9;

    sUnit* units = sUnit::get();
    list.beginGroup(1, "Common");
    if (units != nullptr) units->draw(&list);
    list.endGroup();
    // The cameras of display 0 record their viewports.
    if (sCamera* cameras = sCamera::get()) cameras->drawViewports(&list, mpPrimaryScene, 0);
    // The unit draw pass is done: the main system's background job (queued
    // by the game's frame) runs beside the rest of the build and the render
    // thread's work.
    if (sMain* main = sMain::get()) main->startBackgroundJob();

    // End of the reserve: the fills stop at the lowered limits, then the
    // limits come back.
    auto clampFill = [](std::atomic<u32>& fill, std::atomic<u32>& limit) {
        const u32 end = limit.load(std::memory_order_relaxed);
        if (fill.load(std::memory_order_relaxed) > end) fill.store(end, std::memory_order_relaxed);
        limit.fetch_add(RESERVE, std::memory_order_relaxed);
    };
    clampFill(mTempVertexBufPt, mTempVertexBufSize);
    clampFill(mTempIndexBufPt, mTempIndexBufSize);
    clampFill(mDrawBufferPt, mDrawBufferSize);

    list.setScenePass(23, false);
    state.mSortWord &= 31;
    nDraw::Scene* scene = mpPrimaryScene;
    nDraw::Texture* colour = scene != nullptr ? scene->mPass[23][0] : nullptr;
    nDraw::Texture* depth = scene != nullptr ? scene->mpPassDepth[23] : nullptr;
    list.setRenderTarget(colour != nullptr ? colour->getRTV() : nullptr, depth != nullptr ? depth->getDSV() : nullptr,
                         0, 0);
    const s32 full[4] = {0, 0, s32(mScreenSize[0]), s32(mScreenSize[1])};
    list.setViewport(full);
    // The frame cache takes this frame when a capture was requested.
    captureFrame(list);

    list.beginGroup(1, "Overlay");
    state.mPhase = 8;
    if (units != nullptr) units->draw(&list);
    list.endGroup();

    list.beginGroup(1, "SysMenu");
    list.endGroup();

    // The finished image goes to the output texture and from there to each
    // display's back buffer.
    nDraw::Texture* output = scene != nullptr ? scene->mpPostTarget : nullptr;
    list.copyTargetToTexture(output, 0, 0);
    outputDisplay(list, 0);
    for (u32 display = 1; display < mDisplayNum; ++display) {
        list.beginGroup(1, "SubDisplay");
        if (sCamera* cameras = sCamera::get()) cameras->drawViewports(&list, mpPrimaryScene, display);
        list.endGroup();
        list.setRenderTarget(colour != nullptr ? colour->getRTV() : nullptr,
                             depth != nullptr ? depth->getDSV() : nullptr, 0, 0);
        list.copyTargetToTexture(output, 0, 0);
        outputDisplay(list, display);
    }

    list.end();
    mLastBuildFill[0] = mDrawBufferPt.load(std::memory_order_relaxed);
    mLastBuildFill[1] = mTempVertexBufPt.load(std::memory_order_relaxed);
    mLastBuildFill[2] = mTempIndexBufPt.load(std::memory_order_relaxed);
    ListSlot& slot = mSlot[mBufferIndex & 1];
    slot.mpEntry = list.mpTag;
    slot.mCount = list.mpTag != nullptr ? list.mTagNum : 0;
    slot.mpEnd = slot.mpEntry != nullptr ? slot.mpEntry + slot.mCount : nullptr;
}

// ---------------------------------------------------------------- hand-over

void sRender::kick() {
    mKickTime = plat::readHighResCounter();
    if (sSceneLink.frameBegin != nullptr) sSceneLink.frameBegin();
    sSyncPoint::pass(5);
    // A frame whose present returned early is still queued: this frame's
    // build replaces its list.
    if (isKicked()) return;
    if (mGammaChanged) {
        applyGammaRamp(1.f / mGamma);
        mGammaChanged = false;
    }
    ++mFrameCounter;
    nDraw::Resource::mCurrentFrame = s32(mFrameCounter);
    mBufferIndex ^= 1;
    updateSLIState();
    if (mGroupCount > 1) mGroupIndex = (mGroupIndex + 1) % mGroupCount;
    if (sSceneLink.indexChanged != nullptr) sSceneLink.indexChanged();

    mParallelThisFrame = mParallelRendering;
    mKicked.store(true, std::memory_order_release);
    if (mParallelThisFrame) {
        mpDoneEvent->reset();
        mpStartEvent->set();
    }
    lockTempBuffers();
}

void sRender::executeSlot(u32 index) {
    const ListSlot& slot = mSlot[index & 1];
    const u64 start = plat::readHighResCounter();
    mRenderStart.store(start, std::memory_order_relaxed);
    Context context;
    beginDeviceContext(context);
    renderList(slot.mpEntry, slot.mCount, context);
    mLastCommandNum.store(context.mCommandNum, std::memory_order_release);
    if (mFlushAfterRender) flushGpu();
    mRenderDuration.store(plat::readHighResCounter() - start, std::memory_order_relaxed);
    mRenderedFrames.fetch_add(1, std::memory_order_acq_rel);
}

void sRender::renderFrame() {
    // With the render thread the frame built last is in the other slot.
    executeSlot(mParallelThisFrame ? mBufferIndex ^ 1 : mBufferIndex);
}

u32 sRender::renderThread() {
    for (;;) {
        mpStartEvent->wait(plat::kInfinite);
        mpStartEvent->reset();
        if (mQuit.load(std::memory_order_acquire)) break;
        if (getDeviceState() == 0) renderFrame();
        mpDoneEvent->set();
    }
    return 0;
}

void sRender::waitRender() {
    if (!isKicked()) return;
    if (!mParallelThisFrame) {
        // As on the render thread: with a device change pending the slot
        // holds no list of this frame (the build was skipped).
        if (getDeviceState() == 0) renderFrame();
    } else {
        mpDoneEvent->wait(plat::kInfinite);
    }
    mKicked.store(false, std::memory_order_release);
}

void sRender::present() {
    if (mParallelThisFrame && isKicked() && mFrameSkip) {
        sMain* main = sMain::get();
        const f32 rate = main != nullptr && main->mMaxFps > 0.f ? main->mMaxFps : 60.f;
        const f64 budget = 1000.0 / f64(rate);
        const u64 frequency = plat::readHighResFrequency();
        bool done = false;
        while (!done) {
            const u64 now = plat::readHighResCounter();
            const f64 elapsed = frequency != 0 ? f64(now - mKickTime) * 1000.0 / f64(frequency) : budget;
            if (elapsed >= budget) break;
            done = mpDoneEvent->wait(0) == plat::WAIT_OBJECT_0;
            if (!done) std::this_thread::yield();
        }
        if (!done) {
            // Budget used up: one more look, else the frame stays queued.
            if (mpDoneEvent->wait(0) != plat::WAIT_OBJECT_0) return;
        }
        mKicked.store(false, std::memory_order_release);
    }
    unlockTempBuffers();
    waitRender();

    if (mpDevice != nullptr) {
        const Result r = mpDevice->present(nullptr, nullptr, plat::kNoWindow, nullptr);
        if (r == ERR_DEVICELOST) {
            setDeviceStateBits(STATE_LOST);
            if (sSoundLink.deviceLost != nullptr) sSoundLink.deviceLost();
        } else if (r != ERR_FAIL) {
            checkResult(r, "present_result");
        }
        // Further output regions follow the main back buffer, unchecked.
        if (r != ERR_DEVICELOST) nDraw::ExternalRegion::presentAll();
        ++mPresentedFrames;
    }
    if (sSceneLink.frameEnd != nullptr) sSceneLink.frameEnd();
    processDeferredReleases(false);
}

void sRender::presentOnly() {
    if (mpDevice == nullptr) return;
    if (mpDevice->present(nullptr, nullptr, plat::kNoWindow, nullptr) == ERR_DEVICELOST) {
        setDeviceStateBits(STATE_LOST);
        if (sSoundLink.deviceLost != nullptr) sSoundLink.deviceLost();
    }
}

void sRender::flushGpu() {
    if (mpDevice == nullptr) return;
    Query* query = nullptr;
    const Result r = mpDevice->createQuery(QUERYTYPE_EVENT, &query);
    if (failed(r) || query == nullptr) {
        checkResult(r, "pd->CreateQuery(D3DQUERYTYPE_EVENT, &pq)");
        return;
    }
    query->issue(ISSUE_END);
    while (query->getData(nullptr, 0, GETDATA_FLUSH) == RES_FALSE) std::this_thread::yield();
    query->release();
}

void sRender::reset() {
    if (isKicked()) present();
    for (ListSlot& slot : mSlot) slot = {};
    processDeferredReleases(true);
}

// ---------------------------------------------------------------- deferred release

void sRender::deferReleaseHook(nDraw::Resource* object) {
    if (sInstance != nullptr) sInstance->deferRelease(object);
    else delete object;
}

void sRender::deferRelease(nDraw::Resource* object) {
    if (object == nullptr) return;
    enter();
    if (mDeferred.size() >= DEFERRED_RELEASE_MAX) {
        leave();
        // Full: wait until the render thread has finished the queued frame;
        // then everything not stamped by the frame being recorded is due.
        s32 limit = nDraw::Resource::mCurrentFrame;
        if (!isKicked() || mParallelThisFrame) {
            // The game thread's own wait may take the signal first and
            // clear kicked: look again every millisecond.
            while (isKicked()) {
                if (mpDoneEvent->wait(1) == plat::WAIT_OBJECT_0) {
                    // The hand-over waits for the same signal.
                    mpDoneEvent->set();
                    break;
                }
            }
            limit += 1;
        }
        destroyBefore(limit);
        enter();
        // Objects of the frame being recorded stay listed beyond the
        // capacity: destroying them would leave its commands pointing at
        // freed objects.
    }
    mDeferred.push_back(object);
    leave();
}

void sRender::processDeferredReleases(bool all) {
    destroyBefore(all ? INT32_MAX : nDraw::Resource::mCurrentFrame, all);
}

void sRender::destroyBefore(s32 limit, bool all) {
    std::vector<nDraw::Resource*> due;
    enter();
    size_t kept = 0;
    for (nDraw::Resource* object : mDeferred) {
        if (all || object->getRefFrame() < limit) due.push_back(object);
        else mDeferred[kept++] = object;
    }
    mDeferred.resize(kept);
    leave();
    // Destructors may release further objects into the list.
    for (nDraw::Resource* object : due) delete object;
}
