// Command caches on the draw list: recording a drawer's commands into a
// cache instead of the frame, and replaying a cache.

#include "render/draw/cDraw.h"
#include "render/object/nDrawCommandCache.h"

void cDraw::beginCache() {
    mFlags |= FLAG_CACHE;
    mCacheTag = mTagNum;
    mSequence = 0;
}

nDraw::CommandCache* cDraw::endCache() {
    mFlags &= ~FLAG_CACHE;
    if (mCacheTag > mTagNum) mCacheTag = mTagNum;
    const u32 n = mTagNum - mCacheTag;
    // The recorded entries leave the list.
    mTagNum = mCacheTag;
    if (n == 0) return nullptr;
    auto* cache = new nDraw::CommandCache(mpTag + mCacheTag, n, mState.mSlot);
    if (!cache->isBuilt()) {
        cache->release();
        return nullptr;
    }
    return cache;
}

bool cDraw::replayCache(nDraw::CommandCache* cache, u32) { return cache != nullptr && cache->replay(*this); }
