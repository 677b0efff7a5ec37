#include "render/object/nDrawQuery.h"

#include "platform/gfx/GfxInterface.h"
#include "render/object/nDrawDevice.h"

#include <cstring>

ZT_DEFINE_CLASS(nDraw::Query, nDraw::Buffer, 0, 0);
ZT_DEFINE_CLASS(nDraw::OcclusionQuery, nDraw::Query, 0, 0);

namespace nDraw {

namespace {

u32 loadIndex(const u32* index) { return __atomic_load_n(index, __ATOMIC_ACQUIRE); }
void storeIndex(u32* index, u32 value) { __atomic_store_n(index, value, __ATOMIC_RELEASE); }

} // namespace

Query::Query() : Buffer(USAGE_RENDER_TARGET) { createQueries(); }

Query::~Query() { releaseQueries(); }

void Query::createQueries() {
    std::memset(mFrame, 0, sizeof(mFrame));
    plat::gfx::Device* device = Device::getDevice();
    if (device == nullptr || !mayCreateDeviceObject()) return;
    // The support probe: no query is made.
    if (device->createQuery(plat::gfx::QUERYTYPE_OCCLUSION, nullptr) != plat::gfx::RES_OK) return;
    for (u32 i = 0; i < RING; ++i) {
        plat::gfx::Query* query = nullptr;
        if (Device::checkResult(device->createQuery(plat::gfx::QUERYTYPE_OCCLUSION, &query),
                                "IRender->getDevice()->CreateQuery(D3DQUERYTYPE_OCCLUSION,&mpQuery[i])"))
            mpQuery[i] = query;
    }
    if (mpQuery[0] != nullptr) mDataSize = mpQuery[0]->getDataSize();
}

void Query::releaseQueries() {
    for (plat::gfx::Query*& query : mpQuery) {
        if (query != nullptr) query->release();
        query = nullptr;
    }
}

void Query::begin() {
    const u32 write = loadIndex(&mWrite);
    if (mbBegun != 0 || mpQuery[write] == nullptr) return;
    if (((write + 1) & (RING - 1)) == loadIndex(&mRead)) return; // ring full: skip this measurement
    mpQuery[write]->issue(plat::gfx::ISSUE_BEGIN);
    mbBegun = 1;
}

void Query::end() {
    const u32 write = loadIndex(&mWrite);
    if (mbBegun == 0 || mpQuery[write] == nullptr) return;
    mpQuery[write]->issue(plat::gfx::ISSUE_END);
    mFrame[write] = mCurrentFrame;
    mbBegun = 0;
    storeIndex(&mWrite, (write + 1) & (RING - 1));
}

s32 Query::getResult(s32* frame) {
    const u32 read = loadIndex(&mRead);
    plat::gfx::Query* query = mpQuery[read];
    if (query == nullptr || read == loadIndex(&mWrite)) return -1;
    // A result wider than the count is not an occlusion count.
    u64 result = 0;
    if (mDataSize == 0 || mDataSize > sizeof(result)) return -1;
    if (query->getData(&result, mDataSize, 0) != plat::gfx::RES_OK) return -1;
    if (frame != nullptr) *frame = mFrame[read];
    storeIndex(&mRead, (read + 1) & (RING - 1));
    return s32(u32(result));
}

void Query::releaseDeviceObject() {
    releaseQueries();
    mbBegun = 0;
}

void Query::restoreDeviceObject() {
    Buffer::restoreDeviceObject();
    releaseQueries();
    // The new queries never saw the outstanding measurements.
    storeIndex(&mRead, loadIndex(&mWrite));
    createQueries();
}

} // namespace nDraw
