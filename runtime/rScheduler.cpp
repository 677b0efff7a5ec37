#include "runtime/rScheduler.h"

#include "framework/ZtDTI.h"
#include "framework/ZtStream.h"
#include "runtime/sResource.h"

#include <cstring>
#include <new>

ZT_DEFINE_CLASS(rScheduler, cResource, 0, 0);

namespace {

u32 readU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
u16 readU16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}

// True when [offset, offset + size) lies inside a block of `blockSize` bytes.
bool inBlock(u64 offset, u64 size, u32 blockSize) { return offset <= blockSize && size <= blockSize - offset; }

bool hasValueArray(u32 type) { return type >= rScheduler::TRACK_INT && type <= rScheduler::TRACK_MATRIX; }

} // namespace

// ---------------------------------------------------------------------------
// Track records

u32 rScheduler::Track::getKey(u32 i) const { return mpKey != nullptr ? readU32(mpKey + size_t(i) * 4) : 0; }

s32 rScheduler::Track::getS32(u32 i) const {
    return mpValue != nullptr ? s32(readU32(mpValue + size_t(i) * 4)) : 0;
}

u8 rScheduler::Track::getU8(u32 i) const { return mpValue != nullptr ? mpValue[i] : 0; }

f32 rScheduler::Track::getF32(u32 i, u32 c) const {
    if (mpValue == nullptr) return 0.f;
    const u32 stride = getValueSize(mType);
    f32 v;
    std::memcpy(&v, mpValue + size_t(i) * stride + size_t(c) * 4, 4);
    return v;
}

u32 rScheduler::getValueSize(u32 type) {
    switch (type) {
    case TRACK_INT:
    case TRACK_FLOAT:
    case TRACK_UNIT_REF:
    case TRACK_RESOURCE:
    case TRACK_STRING:
    case TRACK_EVENT: return 4;
    case TRACK_VECTOR: return 16;
    case TRACK_BOOL: return 1;
    case TRACK_MATRIX: return 64;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Resource

rScheduler::rScheduler() { mAttr = ATTR_NATIVE; }

rScheduler::~rScheduler() { freeData(); }

u32 rScheduler::getTrackNum() { return mpBlock != nullptr ? mTrackNum : 0; }

u32 rScheduler::getFrameNum() { return mpBlock != nullptr ? (mFrameWord & FRAME_MASK) : 0; }

bool rScheduler::isFloorFrame() { return mpBlock != nullptr && (mFrameWord & FLOOR_FRAME_BIT) != 0; }

const rScheduler::Track* rScheduler::getMarkerTrack() const {
    if (mpBlock == nullptr || mMarkerIndex == 0) return nullptr;
    return getTrack(mMarkerIndex);
}

const char* rScheduler::poolString(u64 offset) const {
    if (mpPool == nullptr) return nullptr;
    const u64 start = u64(mpPool - reinterpret_cast<const char*>(mpBlock)) + offset;
    if (start >= mBlockSize) return nullptr;
    const char* s = reinterpret_cast<const char*>(mpBlock) + start;
    return std::memchr(s, 0, mBlockSize - start) != nullptr ? s : nullptr;
}

bool rScheduler::load(ZtStream* stream) {
    freeData();
    if (stream == nullptr) return false;
    const u32 size = stream->getSize();
    if (size < HEADER_SIZE) return false;
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    mpBlock = static_cast<u8*>(heap->alloc(size, 16));
    if (mpBlock == nullptr) return false;
    mBlockSize = size;
    u32 got = 0;
    while (got < size) {
        const u32 n = stream->read(mpBlock + got, size - got);
        if (n == 0) break;
        got += n;
    }
    if (got != size || !parse()) {
        freeData();
        return false;
    }
    acquireResources();
    return true;
}

bool rScheduler::parse() {
    const u8* b = mpBlock;
    if (readU32(b) != MAGIC) return false;
    mVersion = readU16(b + 4);
    if (mVersion != VERSION) return false;
    mTrackNum = readU16(b + 6);
    mFrameWord = readU32(b + 12);
    mMarkerIndex = readU32(b + 16);
    const u32 poolOffset = readU32(b + 20);
    if (!inBlock(HEADER_SIZE, u64(mTrackNum) * TRACK_SIZE, mBlockSize)) return false;
    if (poolOffset > mBlockSize) return false;
    mpPool = reinterpret_cast<const char*>(b) + poolOffset;
    // A marker index that names no track gives no marker track.
    if (mMarkerIndex >= mTrackNum) mMarkerIndex = 0;

    if (mTrackNum == 0) return true;
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    mpTracks = static_cast<Track*>(heap->alloc(u32(sizeof(Track) * mTrackNum), 16));
    if (mpTracks == nullptr) return false;
    u32 resourceNum = 0;
    u32 stringNum = 0;
    for (u32 i = 0; i < mTrackNum; ++i) {
        const u8* r = b + HEADER_SIZE + size_t(i) * TRACK_SIZE;
        Track* t = ::new (&mpTracks[i]) Track{};
        t->mType = r[0];
        t->mListIndex = r[1];
        t->mKeyNum = readU16(r + 2);
        t->mParam = readU32(r + 4);
        t->mNameOffset = readU32(r + 8);
        t->mClassWord = readU32(r + 12);
        t->mZ = r[16];
        t->mD = r[17];
        t->mKeyOffset = readU32(r + 20);
        t->mValueOffset = readU32(r + 24);
        if (t->mType == TRACK_RESOURCE) resourceNum += t->mKeyNum;
        if (t->mType == TRACK_STRING) stringNum += t->mKeyNum;
    }
    // The slot tables are sized by key counts from the file: each resource
    // and string key has its key word and its value word in the block, so
    // the tables can never need more than the block holds.
    if ((u64(resourceNum) + stringNum) * 8 > mBlockSize) return false;
    if (resourceNum != 0) {
        mpResourceSlots = static_cast<cResource**>(heap->alloc(u32(sizeof(cResource*) * resourceNum), 16));
        if (mpResourceSlots == nullptr) return false;
        std::memset(mpResourceSlots, 0, sizeof(cResource*) * resourceNum);
    }
    if (stringNum != 0) {
        mpStringSlots = static_cast<const char**>(heap->alloc(u32(sizeof(const char*) * stringNum), 16));
        if (mpStringSlots == nullptr) return false;
        std::memset(mpStringSlots, 0, sizeof(const char*) * stringNum);
    }

    u32 resourceSlot = 0;
    u32 stringSlot = 0;
    for (u32 i = 0; i < mTrackNum; ++i) {
        Track* t = &mpTracks[i];
        const u32 type = t->mType;
        const bool named = type == TRACK_NAME || type == TRACK_UNIT || type == TRACK_SYSTEM ||
                           type == TRACK_SUB_OBJECT || hasValueArray(type);
        if (named) {
            t->mpName = poolString(t->mNameOffset);
            if (t->mpName == nullptr) return false;
        }
        if (type == TRACK_UNIT || type == TRACK_SYSTEM) t->mpClass = ZtDTI::findById(t->mClassWord);
        if (hasValueArray(type)) {
            if (!inBlock(t->mKeyOffset, u64(t->mKeyNum) * 4, mBlockSize)) return false;
            if (!inBlock(t->mValueOffset, u64(t->mKeyNum) * getValueSize(type), mBlockSize)) return false;
            t->mpKey = b + t->mKeyOffset;
            t->mpValue = b + t->mValueOffset;
        }
        if (type == TRACK_RESOURCE || type == TRACK_STRING) {
            if (type == TRACK_RESOURCE) {
                t->mpResource = mpResourceSlots + resourceSlot;
                resourceSlot += t->mKeyNum;
                // Entries are checked here and requested once the whole file
                // has been found sound.
                for (u32 k = 0; k < t->mKeyNum; ++k) {
                    const u32 offset = t->getU32(k);
                    if (offset == 0) continue;
                    if (poolString(u64(offset) + 4) == nullptr) return false;
                }
            } else {
                t->mpString = mpStringSlots + stringSlot;
                stringSlot += t->mKeyNum;
                for (u32 k = 0; k < t->mKeyNum; ++k) {
                    const u32 offset = t->getU32(k);
                    if (offset == 0) continue;
                    t->mpString[k] = poolString(offset);
                    if (t->mpString[k] == nullptr) return false;
                }
            }
        }
    }
    // The marker track's key table holds the marker frames, whatever the
    // track's own type.
    if (mMarkerIndex != 0) {
        Track* m = &mpTracks[mMarkerIndex];
        if (m->mpKey == nullptr) {
            if (!inBlock(m->mKeyOffset, u64(m->mKeyNum) * 4, mBlockSize)) return false;
            m->mpKey = b + m->mKeyOffset;
        }
    }
    return true;
}

void rScheduler::acquireResources() {
    sResource* manager = sResource::get();
    for (u32 i = 0; i < mTrackNum; ++i) {
        Track* t = &mpTracks[i];
        if (t->mType != TRACK_RESOURCE) continue;
        for (u32 k = 0; k < t->mKeyNum; ++k) {
            t->mpResource[k] = nullptr;
            const u32 offset = t->getU32(k);
            if (offset == 0 || manager == nullptr) continue;
            // Checked by parse: the class id and the path lie in the block.
            const char* entry = mpPool + offset;
            const u32 classId = readU32(reinterpret_cast<const u8*>(entry));
            ZtDTI* type = ZtDTI::findById(classId);
            // Only resource classes are requested.
            if (type == nullptr || !type->isKindOf(&cResource::DTI)) continue;
            t->mpResource[k] = manager->getResource(type, entry + 4, sResource::LOAD_NOW);
        }
    }
}

void rScheduler::freeData() {
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    if (mpTracks != nullptr) {
        for (u32 i = 0; i < mTrackNum; ++i) {
            Track* t = &mpTracks[i];
            if (t->mType != TRACK_RESOURCE || t->mpResource == nullptr) continue;
            for (u32 k = 0; k < t->mKeyNum; ++k) {
                if (t->mpResource[k] != nullptr) t->mpResource[k]->release();
                t->mpResource[k] = nullptr;
            }
        }
        heap->free(mpTracks);
        mpTracks = nullptr;
    }
    if (mpResourceSlots != nullptr) heap->free(mpResourceSlots);
    if (mpStringSlots != nullptr) heap->free(mpStringSlots);
    mpResourceSlots = nullptr;
    mpStringSlots = nullptr;
    if (mpBlock != nullptr) heap->free(mpBlock);
    mpBlock = nullptr;
    mBlockSize = 0;
    mVersion = 0;
    mTrackNum = 0;
    mFrameWord = 0;
    mMarkerIndex = 0;
    mpPool = nullptr;
}
