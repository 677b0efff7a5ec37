#include "render/grass/rSwingModel.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "render/object/nDrawGeometry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

ZT_DEFINE_CLASS(rSwingModel, cResource, 0, 0);

namespace {

u32 le32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }

ZtAllocator* allocator() { return ZtDTI::getAllocator(&rSwingModel::DTI); }

} // namespace

rSwingModel::rSwingModel() { mAttr.store(16, std::memory_order_relaxed); }

rSwingModel::~rSwingModel() { unload(); }

void rSwingModel::unload() {
    if (mpPrimitive != nullptr) allocator()->free(mpPrimitive);
    mpPrimitive = nullptr;
    mPrimitiveNum = 0;
    if (mpVertexBuffer != nullptr) mpVertexBuffer->release();
    mpVertexBuffer = nullptr;
    mVertexBytes = 0;
}

void rSwingModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mSwingMode", P::TYPE_U32 | 0x10000, this, &mSwingMode));
    list->addProperty(P::member("mFrequencyFactor", P::TYPE_F32 | 0x10000, this, &mFrequencyFactor));
    list->addProperty(P::member("mAdjustPosition", P::TYPE_BOOL | 0x10000, this, &mAdjustPosition));
    list->addProperty(P::member("mAdjustNormalTangent", P::TYPE_BOOL | 0x10000, this, &mAdjustNormalTangent));
    list->addProperty(P::member("mUseWorldPosition", P::TYPE_BOOL | 0x10000, this, &mUseWorldPosition));
    list->addProperty(P::member("mHighPrecisionMode", P::TYPE_BOOL | 0x10000, this, &mHighPrecisionMode));
}

bool rSwingModel::load(ZtStream* stream) {
    unload();
    if (stream == nullptr) return false;
    const u64 fileSize = u64(stream->getSize()) - std::min(stream->getSize(), stream->getPosition());
    ZtStreamReader in(stream, 0x10000);
    auto read = [&](void* dst, u64 size) { return in.read(dst, u32(size)) == u32(size); };

    u8 h[HEADER_SIZE];
    if (fileSize < HEADER_SIZE || !read(h, HEADER_SIZE)) return false;
    if (le32(h) != MAGIC || u16(h[4] | (h[5] << 8)) != VERSION) return false;
    const u64 N = le32(h + 8);
    // The records, the size word and the trailer must all be in the file
    // before anything is allocated.
    if (HEADER_SIZE + N * RECORD_SIZE + 4 + TRAILER_SIZE > fileSize) return false;

    cPrimitive* records = nullptr;
    if (N != 0) {
        records = static_cast<cPrimitive*>(allocator()->alloc(size_t(N * RECORD_SIZE), 16));
        if (records == nullptr) return false;
        for (u64 i = 0; i < N; ++i) new (records + i) cPrimitive();
        if (!read(records, N * RECORD_SIZE)) {
            allocator()->free(records);
            return false;
        }
    }
    u8 w[4];
    const bool sizeRead = read(w, 4);
    const u64 S = le32(w);
    if (!sizeRead || HEADER_SIZE + N * RECORD_SIZE + 4 + S + TRAILER_SIZE > fileSize) {
        if (records != nullptr) allocator()->free(records);
        return false;
    }
    // Each record's stream (its offset plus one stride) lies in the block.
    for (u64 i = 0; S != 0 && i < N; ++i) {
        const cPrimitive& r = records[i];
        if (r.mStride != 0 && u64(r.mStreamOffset) + r.mStride > S) {
            allocator()->free(records);
            return false;
        }
    }

    bool ok = true;
    if (S == 0) {
        // Without a vertex block no primitive has swing data.
        if (records != nullptr) allocator()->free(records);
        records = nullptr;
    } else {
        mpVertexBuffer = new nDraw::VertexBuffer(u32(S), nDraw::Buffer::USAGE_STATIC, nullptr);
        void* memory = mpVertexBuffer->lock(3);
        ok = memory != nullptr && read(memory, S);
        if (memory != nullptr) mpVertexBuffer->unlock();
        mVertexBytes = u32(S);
        if (memory == nullptr) {
            // Keep the stream position for the trailer even without memory.
            u8 scratch[256];
            for (u64 left = S; left != 0;) {
                const u64 step = std::min<u64>(left, sizeof scratch);
                read(scratch, step);
                left -= step;
            }
        }
    }
    mpPrimitive = records;
    mPrimitiveNum = records != nullptr ? u32(N) : 0;

    u8 t[TRAILER_SIZE];
    if (!read(t, TRAILER_SIZE)) ok = false;
    mSwingMode = le32(t);
    const u32 ff = le32(t + 4);
    std::memcpy(&mFrequencyFactor, &ff, 4);
    mHighPrecisionMode = t[8] != 0;
    mAdjustPosition = t[9] != 0;
    mAdjustNormalTangent = t[10] != 0;
    mUseWorldPosition = t[11] != 0;
    if (!ok) unload();
    return ok;
}

s64 rSwingModel::getFileTime(const char* path) {
    s64 best = cResource::getFileTime(path);
    if (path == nullptr) return best;
    std::string stem(path);
    const size_t slash = stem.find_last_of("\\/");
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    for (const char* ext : {".mod", ".mdi"}) {
        ZtFile::FileInfo info;
        if (!info.find((stem + ext).c_str())) continue;
        if (u64(info.mLastWrite) > u64(best)) best = info.mLastWrite;
    }
    return best;
}
