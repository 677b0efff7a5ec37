#include "render/object/nDrawCommandCache.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtCrc32.h"
#include "render/device/cFrameMemory.h"
#include "render/device/sRender.h"
#include "render/draw/cDraw.h"
#include "render/filter/uFog.h"
#include "render/shader/nDrawProgram.h"

#include <cstring>
#include <type_traits>
#include <vector>

ZT_DEFINE_CLASS(nDraw::CommandCache, nDraw::Resource, 0, 0);

namespace nDraw {

const u16 CommandCache::BAKED[8] = {0x20F, 0x26E, 0x155, 0x343, 0x344, 0x374, 0x14C, 0x372};
const u16 CommandCache::NOT_DEPENDED[8] = {0x54C, 0x4D7, 0x4DF, 0x5DF, 0x3DC, 0x40D, 0x4C0, 0x4AA};

namespace {

constexpr u32 KIND_TECHNIQUE = 7;
constexpr u32 ENTRY_SIZE = sizeof(Entry);

ZtAllocator* allocator() { return ZtDTI::getAllocator(&CommandCache::DTI); }

u32 round16(u64 n) { return u32((n + 15) & ~u64(15)); }

u32 readU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The effect object's bytes, or null when the table has none.
const u8* objectBytes(const cShaderTable* t, u32 index) {
    if (t == nullptr || t->mpShaderObject == nullptr || !t->isIndex(index)) return nullptr;
    return reinterpret_cast<const u8*>(t->mpShaderObject[index]);
}

// Four blocks of one kind seen last, with where their copies went.
struct BlockMemory {
    const void* mpSource[4] = {};
    u32 mOffset[4] = {};
    u32 mNext = 0;

    bool find(const void* source, u32* offset) const {
        for (u32 i = 0; i < 4; ++i)
            if (mpSource[i] == source && source != nullptr) {
                *offset = mOffset[i];
                return true;
            }
        return false;
    }
    void add(const void* source, u32 offset) {
        mpSource[mNext] = source;
        mOffset[mNext] = offset;
        mNext = (mNext + 1) & 3;
    }
};

} // namespace

CommandCache::CommandCache() { mbBuilt = true; }

CommandCache::CommandCache(const Entry* tags, u32 count, const Slot* slots) {
    mbBuilt = build(tags, count, slots);
    if (!mbBuilt) freeData();
}

CommandCache::~CommandCache() { freeData(); }

void CommandCache::freeData() {
    ZtAllocator* a = allocator();
    for (u8*& p : mpCopy) {
        if (p != nullptr) a->free(p);
        p = nullptr;
    }
    if (mpData != nullptr) a->free(mpData);
    mpData = nullptr;
    mpEntry = nullptr;
    mpEnable = nullptr;
    mDataSize = 0;
    mKeptNum = 0;
    mCounts = 0;
}

// ---------------------------------------------------------------------------
// Build

namespace {

// Whether a parameter of the program keeps its recorded value.
bool isBaked(const cShaderTable* t, u32 index, uintptr_t value) {
    if (index == CommandCache::FOG_OBJECT) return value == reinterpret_cast<uintptr_t>(uFog::sNoFogParams);
    for (u16 b : CommandCache::BAKED)
        if (index == b) return true;
    const u8* o = objectBytes(t, index);
    return o != nullptr && readU32(o + 4) != 0; // a second name
}

bool isDrawKind(u32 kind) { return kind <= CMD_INSTANCED_INDEXED_DRAW; }

// The walk shared by measuring and writing: with `data` null it only counts
// the bytes of copies and the patch positions; with `data` it writes them.
class Builder {
public:
    Builder(CommandCache& cache, const Slot* slots) : c(cache), mpSlots(slots), mpTable(cShaderTable::get()) {}

    CommandCache& c;
    const Slot* mpSlots;
    const cShaderTable* mpTable;
    u8* mpData = nullptr;
    u32 mFill = 0;  // copies: bytes from the end (measure: bytes counted)
    u32 mTotal = 0; // the data size (write pass)
    BlockMemory mTargets, mStates, mGeometry, mShaders;
    struct Baked {
        u32 mIndex;
        uintptr_t mValue;
        u32 mOffset;
    };
    std::vector<Baked> mBaked;
    // Per patch entry: positions written so far (write pass).
    u32 mPatchFill[CommandCache::PATCH_MAX] = {};
    // Patch counts found while measuring, by index.
    std::vector<u32> mPatchIndex, mPatchCount;
    bool mbOverflow = false;

    // Room for a copy of `size` bytes; its offset (measure: a running total).
    u32 place(u32 size) {
        mFill += round16(size);
        return mpData != nullptr ? mTotal - mFill : mFill;
    }
    template <class T>
    T* at(u32 offset) {
        return reinterpret_cast<T*>(mpData + offset);
    }

    u32 copyBlock(BlockMemory& memory, const void* source, u32 size) {
        u32 offset = 0;
        if (memory.find(source, &offset)) return offset;
        offset = place(size);
        if (mpData != nullptr) std::memcpy(mpData + offset, source, size);
        memory.add(source, offset);
        return offset;
    }

    void notePatch(u32 index, u32 position) {
        if (mpData == nullptr) {
            for (size_t i = 0; i < mPatchIndex.size(); ++i)
                if (mPatchIndex[i] == index) {
                    ++mPatchCount[i];
                    return;
                }
            if (mPatchIndex.size() >= CommandCache::PATCH_MAX) {
                mbOverflow = true;
                return;
            }
            mPatchIndex.push_back(index);
            mPatchCount.push_back(1);
            return;
        }
        for (u32 i = 0; i < c.getPatchNum(); ++i)
            if (((c.mPatch[i].mWord >> 1) & 0xFFF) == index) {
                c.mPatch[i].mpPosition[mPatchFill[i]++] = position;
                return;
            }
    }

    u32 copyShader(const ShaderBlock* source) {
        u32 offset = 0;
        if (mShaders.find(source, &offset)) return offset;
        const Program* program = source->mpProgram;
        const u32 n = program != nullptr ? program->mObjectNum : 0;
        const u32 size = ShaderBlock::sizeFor(n);
        offset = place(size);
        if (mpData != nullptr) std::memcpy(mpData + offset, source, size);
        mShaders.add(source, offset);
        for (u32 k = 0; k < n; ++k) {
            const u32 index = program->mpObject[k] & 0xFFF;
            const uintptr_t value = source->mValue[k];
            const u32 valueAt = offset + u32(offsetof(ShaderBlock, mValue)) + k * u32(sizeof(uintptr_t));
            if (isBaked(mpTable, index, value)) {
                const cFrameMemory* frame = cFrameMemory::get();
                const bool isBlock = mpTable != nullptr && mpTable->getObjectKind(index) == cShaderTable::KIND_CBUFFER;
                if (!isBlock || value == 0 || frame == nullptr || !frame->isFrameMemory(reinterpret_cast<void*>(value)))
                    continue;
                // A block of this frame: a copy that lives with the cache.
                u32 copyAt = 0;
                bool found = false;
                for (const Baked& b : mBaked)
                    if (b.mIndex == index && b.mValue == value) copyAt = b.mOffset, found = true;
                if (!found) {
                    const u32 bytes = mpTable->getBlockSize(index);
                    copyAt = place(bytes + 16);
                    if (mpData != nullptr) std::memcpy(mpData + copyAt, reinterpret_cast<const void*>(value), bytes);
                    mBaked.push_back({index, value, copyAt});
                }
                if (mpData != nullptr) *at<uintptr_t>(valueAt) = reinterpret_cast<uintptr_t>(mpData + copyAt);
            } else {
                notePatch(index, valueAt / 4);
                if (mpData != nullptr) *at<uintptr_t>(valueAt) = 0;
            }
        }
        return offset;
    }

    // The dependencies of the technique word of a shader block.
    void collectDepends(u32 techniqueWord, std::vector<u8>& visited) {
        const u32 technique = techniqueWord & 0xFFFF, variant = techniqueWord >> 16;
        const u8* o = objectBytes(mpTable, technique);
        if (o == nullptr || mpTable->getObjectKind(technique) != KIND_TECHNIQUE) return;
        if (variant >= u32(o[24] | (o[25] << 8))) return;
        const u8* record = o + 28 + 40 * variant;
        for (u32 f = 0; f < 2; ++f) {
            const u32 handle = readU32(record + 4 * f);
            if (handle != 0) visit(handle & 0xFFF, visited);
        }
    }

    void visit(u32 index, std::vector<u8>& visited) {
        // A work list: the child lists come from the effect and may cycle.
        std::vector<u32> work{index};
        while (!work.empty() && !mbOverflow) {
            const u32 i = work.back();
            work.pop_back();
            if (!mpTable->isIndex(i) || visited[i]) continue;
            visited[i] = 1;
            bool stop = false;
            for (u16 x : CommandCache::NOT_DEPENDED) stop |= i == x;
            if (stop) continue;
            if (!excluded(i)) {
                bool listed = false;
                for (u32 d = 0; d < c.getDependNum(); ++d) listed |= c.mDepend[d] == i;
                if (!listed) {
                    if (c.getDependNum() >= CommandCache::DEPEND_MAX) {
                        mbOverflow = true;
                        return;
                    }
                    c.mDepend[c.getDependNum()] = u16(i);
                    ++c.mCounts;
                }
            }
            const u32 selected = mpSlots[i].mHandle & 0xFFF;
            if (!mpTable->isIndex(selected) || mpTable->mpShaderId == nullptr) continue;
            const ShaderId& id = mpTable->mpShaderId[selected];
            const u32 functions = (id.mWord >> 20) & 63;
            if (id.mpChild == nullptr) continue;
            for (u32 k = functions; k-- > 0;) work.push_back(id.mpChild[k]);
        }
    }

    // Objects whose description keeps them out of the dependencies: a kind
    // word with bit 18, or a function whose return value has a second name.
    bool excluded(u32 index) const {
        const u8* o = objectBytes(mpTable, index);
        if (o == nullptr) return false;
        if (readU32(o + 8) & (1u << 18)) return true;
        // Only a function's record reaches offset 68.
        return mpTable->getObjectKind(index) == cShaderTable::KIND_FUNCTION && readU32(o + 68) != 0;
    }
};

} // namespace

bool CommandCache::build(const Entry* tags, u32 count, const Slot* slots) {
    if (count > 0x7FFF || (count != 0 && (tags == nullptr || slots == nullptr))) return false;
    mEntryNum = u16(count);
    ZtAllocator* a = allocator();

    // Measure.
    Builder m(*this, slots);
    u32 kept = 0;
    for (u32 i = 0; i < count; ++i) {
        const auto* d = static_cast<const DrawCommand*>(tags[i].mpCommand);
        if (d == nullptr || !isDrawKind(d->getKind()) || d->isDisabled()) continue;
        ++kept;
        m.place(drawCommandSize(d->getKind()));
        if (d->mpTargetBlock != nullptr) m.copyBlock(m.mTargets, d->mpTargetBlock, sizeof(TargetBlock));
        if (d->mpRenderStateBlock != nullptr) m.copyBlock(m.mStates, d->mpRenderStateBlock, sizeof(RenderStateBlock));
        if (d->mpGeometry != nullptr) m.copyBlock(m.mGeometry, d->mpGeometry, sizeof(GeometryBinding));
        if (d->mpShaderBlock != nullptr) m.copyShader(d->mpShaderBlock);
    }
    if (m.mbOverflow) return false;
    u32 positions = 0;
    for (u32 n : m.mPatchCount) positions += n;
    const u32 maskWords = (count + 31) / 32;
    const u32 front = round16(u64(kept) * ENTRY_SIZE + 4 * u64(maskWords) + 4 * u64(positions));
    const u64 total = u64(front) + m.mFill;
    if (total > 0x7FFFFFFF) return false;
    mKeptNum = u16(kept);
    mDataSize = u32(total);
    if (mDataSize == 0) {
        mSignature = signature(slots);
        return true;
    }

    // Allocate and lay out.
    mpData = static_cast<u8*>(a->alloc(mDataSize, 16));
    mpCopy[0] = static_cast<u8*>(a->alloc(mDataSize, 16));
    mpCopy[1] = static_cast<u8*>(a->alloc(mDataSize, 16));
    if (mpData == nullptr || mpCopy[0] == nullptr || mpCopy[1] == nullptr) return false;
    std::memset(mpData, 0, mDataSize);
    mpEntry = reinterpret_cast<Entry*>(mpData);
    mpEnable = reinterpret_cast<u32*>(mpData + kept * ENTRY_SIZE);
    for (u32 w = 0; w < maskWords; ++w) mpEnable[w] = ~0u;
    u32* position = mpEnable + maskWords;
    for (size_t p = 0; p < m.mPatchIndex.size(); ++p) {
        mPatch[p] = {(m.mPatchIndex[p] << 1) | (m.mPatchCount[p] << 13), position};
        position += m.mPatchCount[p];
    }
    mCounts = u32(m.mPatchIndex.size()) << 26;

    // Copy.
    Builder w(*this, slots);
    w.mpData = mpData;
    w.mTotal = mDataSize;
    std::vector<u8> visited(cShaderTable::MAX_OBJECTS, 0);
    u32 k = 0;
    for (u32 i = 0; i < count; ++i) {
        const auto* d = static_cast<const DrawCommand*>(tags[i].mpCommand);
        if (d == nullptr || !isDrawKind(d->getKind()) || d->isDisabled()) continue;
        const u32 size = drawCommandSize(d->getKind());
        const u32 at = w.place(size);
        auto* copy = w.at<DrawCommand>(at);
        std::memcpy(copy, d, size);
        copy->mpTargetBlock = d->mpTargetBlock != nullptr
                                  ? w.at<TargetBlock>(w.copyBlock(w.mTargets, d->mpTargetBlock, sizeof(TargetBlock)))
                                  : nullptr;
        copy->mpRenderStateBlock =
            d->mpRenderStateBlock != nullptr
                ? w.at<RenderStateBlock>(w.copyBlock(w.mStates, d->mpRenderStateBlock, sizeof(RenderStateBlock)))
                : nullptr;
        copy->mpGeometry = d->mpGeometry != nullptr ? w.at<GeometryBinding>(
                                                          w.copyBlock(w.mGeometry, d->mpGeometry, sizeof(GeometryBinding)))
                                                    : nullptr;
        if (d->mpShaderBlock != nullptr) {
            copy->mpShaderBlock = w.at<ShaderBlock>(w.copyShader(d->mpShaderBlock));
            if (w.mpTable != nullptr) w.collectDepends(d->mpShaderBlock->mTechnique, visited);
        }
        if (w.mbOverflow) return false;
        mpEntry[k++] = {tags[i].mKey, copy};
    }
    mFill = w.mFill;
    mSignature = signature(slots);
    return true;
}

u32 CommandCache::signature(const Slot* slots) const {
    u32 crc = 0xFFFFFFFFu;
    for (u32 d = 0; d < getDependNum(); ++d) {
        const u32 word = slots[mDepend[d]].mHandle & ~0xFFFu;
        const u8 bytes[4] = {u8(word), u8(word >> 8), u8(word >> 16), u8(word >> 24)};
        crc = crc32UpdateBytes(bytes, 4, crc);
    }
    return crc;
}

bool CommandCache::isValid(const Slot* slots) const { return mbBuilt && slots != nullptr && signature(slots) == mSignature; }

// ---------------------------------------------------------------------------
// Replay

bool CommandCache::replay(cDraw& draw) {
    if (!mbBuilt) return false;
    stamp();
    TargetBlock* target = draw.flushTargetBlock();
    if (mKeptNum == 0) return true;
    cDrawState& s = draw.getState();
    const nDraw::Slot* slots = draw.getSlots();

    // Check the patches and the room first: a refused replay appends nothing.
    for (u32 p = 0; p < getPatchNum(); ++p) {
        const u32 word = mPatch[p].mWord;
        const u32 index = (word >> 1) & 0xFFF;
        if ((word & 1) != 0 ? index != 0 : (index >= draw.mShaderObjectNum || slots[index].mValue == 0)) return false;
        if ((word & 1) != 0 && target == nullptr) return false;
        for (u32 i = 0; i < (word >> 13); ++i)
            if (u64(mPatch[p].mpPosition[i]) * 4 + sizeof(uintptr_t) > mDataSize) return false;
    }
    if (draw.mMaxTag - draw.mTagNum < mKeptNum) return false;

    const sRender* render = sRender::get();
    u8* copy = mpCopy[render != nullptr ? render->getBufferIndex() & 1 : 0];
    std::memcpy(copy, mpData, mDataSize);
    for (u32 p = 0; p < getPatchNum(); ++p) {
        const u32 word = mPatch[p].mWord;
        const uintptr_t value =
            (word & 1) != 0 ? reinterpret_cast<uintptr_t>(target) : slots[(word >> 1) & 0xFFF].mValue;
        for (u32 i = 0; i < (word >> 13); ++i)
            std::memcpy(copy + size_t(mPatch[p].mpPosition[i]) * 4, &value, sizeof(value));
    }

    auto relocate = [&](auto* pointer) {
        using T = std::remove_pointer_t<decltype(pointer)>;
        if (pointer == nullptr) return pointer;
        return reinterpret_cast<T*>(copy + (reinterpret_cast<u8*>(pointer) - mpData));
    };
    const u32 order = (s.mSortWord >> 5) & 0x7FFFFFF;
    for (u32 k = 0; k < mKeptNum; ++k) {
        const Entry& e = mpEntry[k];
        auto* d = relocate(static_cast<DrawCommand*>(e.mpCommand));
        const u32 sequence = d->getSequence();
        if (sequence < mEntryNum && (mpEnable[sequence >> 5] & (1u << (sequence & 31))) == 0) continue;
        if (d->isDisabled()) continue;
        d->mpTargetBlock = s.mpScene == nullptr ? target : relocate(d->mpTargetBlock);
        d->mpRenderStateBlock = relocate(d->mpRenderStateBlock);
        d->mpShaderBlock = relocate(d->mpShaderBlock);
        d->mpGeometry = relocate(d->mpGeometry);
        draw.appendEntry(d, (e.mKey & 0xF8000000u) | order);
    }
    return true;
}

} // namespace nDraw
