#include "runtime/cResource.h"

#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/sResource.h"

#include <cstring>

ZT_DEFINE_CLASS(cResource, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

cResource::cResource()
    : mMarker(MARKER), mPath{}, mRefCount(1), mAttr(0), mStateWord(QUALITY_DEFAULT << 8), mSize(0), mID(0) {}

cResource::~cResource() { mMarker = 0; }

void cResource::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&cResource::getPath, &cResource::ignorePath>("mPath", 0x30020, this));
    list->addProperty(P::member("mID", 0x30007, this, &mID));
    list->addProperty(P::member("mRefCount", 0x3000A, this, &mRefCount));
    list->addProperty(P::member("mSize", 0x30006, this, &mSize));
    list->addProperty(P::member("mAttr", 0x30006, this, &mAttr));
    // The accessor flag (0x800000) is added by accessor().
    list->addProperty(P::accessor<&cResource::getTag, &cResource::setTag>("mTag", 0x30006, this));
    list->addProperty(P::accessor<&cResource::getState, &cResource::setState>("mState", 0x30006, this));
    list->addProperty(P::accessor<&cResource::getQuality, &cResource::setQuality>("mQuality", 0x110006, this));
}

s64 cResource::getFileTime(const char* path) {
    ZtFile::FileInfo info;
    if (!info.find(path)) return 0;
    return (getAttr() & ATTR_NATIVE) != 0 ? info.mCreation : info.mLastWrite;
}

const char* cResource::getExtension() { return ""; }

bool cResource::finishLoad() { return true; }

bool cResource::load(ZtStream*) { return false; }

bool cResource::save(ZtStream*) { return false; }

bool cResource::query(u32 argument) { return queryWithFlag(argument, 0); }

bool cResource::queryWithFlag(u32, u32) { return false; }

void cResource::clear() {}

void cResource::addRef() {
    if (sResource* manager = sResource::get()) {
        manager->addRef(this);
        return;
    }
    mRefCount.fetch_add(1, std::memory_order_relaxed);
}

void cResource::release() {
    if (sResource* manager = sResource::get()) {
        manager->release(this);
        return;
    }
    // Only the release that takes the count from 1 to 0 deletes.
    if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

// ---------------------------------------------------------------------------
// State word

namespace {

template <class F>
void updateWord(std::atomic<u32>& word, F change) {
    u32 old = word.load(std::memory_order_relaxed);
    while (!word.compare_exchange_weak(old, change(old), std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

} // namespace

void cResource::setState(u32 state) {
    updateWord(mStateWord, [state](u32 w) { return (w & ~0xFFu) | (state & 0xFF); });
}

void cResource::addState(u32 bits) { mStateWord.fetch_or(bits & 0xFF, std::memory_order_acq_rel); }

void cResource::setQuality(u32 quality) {
    updateWord(mStateWord, [quality](u32 w) { return (w & ~0x700u) | ((quality & 7) << 8); });
}

void cResource::setTag(u32 tag) {
    updateWord(mStateWord, [tag](u32 w) { return (w & 0x7FFu) | (tag << 11); });
}

void cResource::setLoaded(u32 tag) {
    updateWord(mStateWord, [tag](u32 w) { return (w & 0x7FFu) | (tag << 11) | STATE_LOADED; });
}

void cResource::setPath(const char* path) {
    if (path == nullptr) path = "";
    std::strncpy(mPath, path, PATH_SIZE - 1);
    mPath[PATH_SIZE - 1] = 0;
}
