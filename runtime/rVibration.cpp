#include "runtime/rVibration.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"

#include <cstring>

ZT_DEFINE_CLASS(rVibration, cResource, 0, 0);

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

ZtAllocator* blockAllocator() { return ZtDTI::getAllocator(&rVibration::DTI); }

} // namespace

rVibration::rVibration() {
    clear();
}

rVibration::~rVibration() { clear(); }

void rVibration::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::accessor<&rVibration::getResourceSize>("mResourceSize", P::TYPE_U32, this));
    list->addProperty(P::member("mBaseFps", P::TYPE_F32, this, &mBaseFps));
    list->addProperty(P::member("mListNum", P::TYPE_U32, this, &mListNum));
}

u32 rVibration::getResourceSize() const { return mDataSize + u32(sizeof(rVibration)); }

void rVibration::clear() {
    if (mpData != nullptr) blockAllocator()->free(mpData);
    mpData = nullptr;
    mDataSize = 0;
    mBaseFps = 0.f;
    mListNum = 0;
    mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed);
}

bool rVibration::load(ZtStream* stream) {
    if (stream == nullptr) return false;
    u8 header[HEADER_SIZE];
    if (stream->read(header, HEADER_SIZE) != HEADER_SIZE) return false;
    if (getU32(header) != MAGIC || getU32(header + 4) != VERSION) return false;
    const u32 size = getU32(header + 8);
    if (size == 0) return false;
    // The block must be in the stream before it is sized: a header cannot
    // make the resource allocate more than the file holds.
    const u32 streamSize = stream->getSize();
    const u32 position = stream->getPosition();
    if (streamSize < position || size > streamSize - position) return false;
    u8* block = static_cast<u8*>(blockAllocator()->alloc(size, 16));
    if (block == nullptr) return false;
    if (stream->read(block, size) != size) {
        blockAllocator()->free(block);
        return false;
    }
    // The new block replaces the old one only once it has been read whole.
    clear();
    mpData = block;
    mDataSize = size;
    mBaseFps = f32(getU16(header + 12));
    mListNum = getU16(header + 14);
    return true;
}
