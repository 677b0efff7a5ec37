#pragma once
// Test frame memory and shader tables for the draw-command list.

#include "render/device/cFrameMemory.h"
#include "render/draw/cDraw.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/shader/cShaderTable.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <vector>

namespace drawtest {

// Frame memory over plain buffers with lock-free bumps; a request that does
// not fit gets null.
class FrameMemory : public cFrameMemory {
public:
    FrameMemory(u32 commandBytes, u32 vertexBytes, u32 indexCount)
        : mCommand(alloc(commandBytes), &std::free), mVertex(alloc(vertexBytes), &std::free),
          mIndex(alloc(indexCount * 2), &std::free), mCommandSize(commandBytes), mVertexSize(vertexBytes),
          mIndexCount(indexCount) {
        // Command memory starts filled with a pattern that differs from byte
        // to byte, so a block that leaves bytes unwritten and then compares
        // or copies them shows it in every run, whatever the heap held.
        auto* c = static_cast<u8*>(mCommand.get());
        for (u32 i = 0; i < commandBytes; ++i) c[i] = u8(i % 251 + 1);
        cFrameMemory::set(this);
    }
    ~FrameMemory() override { cFrameMemory::set(nullptr); }

    void* allocFrameMemory(u32 size) override { return bump(mCommandFill, size, mCommandSize, mCommand.get(), 1); }
    void* allocTempVertexMemory(u32 bytes) override { return bump(mVertexFill, bytes, mVertexSize, mVertex.get(), 1); }
    u16* allocTempIndexMemory(u32 count) override {
        return static_cast<u16*>(bump(mIndexFill, count, mIndexCount, mIndex.get(), 2));
    }
    u8* getTempVertexBase() override { return static_cast<u8*>(mVertex.get()); }
    u16* getTempIndexBase() override { return static_cast<u16*>(mIndex.get()); }
    nDraw::VertexBuffer* getTempVertexBuffer() override { return reinterpret_cast<nDraw::VertexBuffer*>(&mVbTag); }
    nDraw::IndexBuffer* getTempIndexBuffer() override { return reinterpret_cast<nDraw::IndexBuffer*>(&mIbTag); }

    u32 commandUsed() const { return mCommandFill.load(); }
    u32 vertexUsed() const { return mVertexFill.load(); }
    bool isFrameMemory(const void* p) const override { return owns(p); }
    bool owns(const void* p) const {
        auto* b = static_cast<const u8*>(mCommand.get());
        return p >= b && p < b + mCommandSize;
    }
    // Everything handed out is free again (the same memory is reused).
    void rewind() { mCommandFill = mVertexFill = mIndexFill = 0; }
    // Refuses every later command page.
    void exhaustCommands() { mCommandFill = mCommandSize; }

private:
    static void* alloc(u32 bytes) { return std::aligned_alloc(16, (bytes + 15) / 16 * 16 + 16); }
    static void* bump(std::atomic<u32>& fill, u32 size, u32 limit, void* base, u32 unit) {
        u32 at = fill.load();
        do {
            if (u64(at) + size >= u64(limit) + 1) return nullptr;
        } while (!fill.compare_exchange_weak(at, at + size));
        return static_cast<u8*>(base) + size_t(at) * unit;
    }
    std::unique_ptr<void, void (*)(void*)> mCommand, mVertex, mIndex;
    u32 mCommandSize, mVertexSize, mIndexCount;
    std::atomic<u32> mCommandFill{0}, mVertexFill{0}, mIndexFill{0};
    int mVbTag = 0, mIbTag = 0;
};

// Shader tables of `count` objects: object i has hash 0x1000 + i, a default
// value block of 16 words holding 1000 x i + word index (as floats), and its
// default slot points to it. As in a real table, the slots the lists and
// materials read as render-state objects (the default blend, depth-stencil
// and rasterizer states and the pass-copy blend states) hold such objects
// instead, all-zero ones owned by the table.
class ShaderTable : public cShaderTable {
public:
    static constexpr u32 BLOCK_WORDS = 16;
    static constexpr u32 BLEND_INDEX[6] = {nDraw::Material::HANDLE_BLEND & 0xFFF, 369, 370, 371, 372, 373};
    static constexpr u32 DEPTH_STENCIL_INDEX = nDraw::Material::HANDLE_DEPTH_STENCIL & 0xFFF;
    static constexpr u32 RASTERIZER_INDEX = nDraw::Material::INDEX_RASTERIZER;

    explicit ShaderTable(u32 count) : mIds(count), mSlots(count), mBlocks(size_t(count) * BLOCK_WORDS) {
        for (u32 i = 0; i < count; ++i) {
            mIds[i].mWord = 0x1000 + i;
            for (u32 w = 0; w < BLOCK_WORDS; ++w) mBlocks[size_t(i) * BLOCK_WORDS + w] = f32(1000 * i + w);
            mSlots[i].mValue = reinterpret_cast<uintptr_t>(&mBlocks[size_t(i) * BLOCK_WORDS]);
            mSlots[i].mHandle = 0;
        }
        for (u32 k = 0; k < 6; ++k)
            if (BLEND_INDEX[k] < count) mSlots[BLEND_INDEX[k]].mValue = reinterpret_cast<uintptr_t>(&mBlend[k]);
        if (DEPTH_STENCIL_INDEX < count) mSlots[DEPTH_STENCIL_INDEX].mValue = reinterpret_cast<uintptr_t>(&mDepth);
        if (RASTERIZER_INDEX < count) mSlots[RASTERIZER_INDEX].mValue = reinterpret_cast<uintptr_t>(&mRasterizer);
        mShaderObjectNum = count;
        mpShaderId = mIds.data();
        mpDefaultSlot = mSlots.data();
        cShaderTable::set(this);
    }
    ~ShaderTable() override { cShaderTable::set(nullptr); }
    u32 getBlockSize(u32) const override { return BLOCK_WORDS * 4; }

    const f32* defaultBlock(u32 index) const { return &mBlocks[size_t(index) * BLOCK_WORDS]; }

    std::vector<nDraw::ShaderId> mIds;
    std::vector<nDraw::Slot> mSlots;
    std::vector<f32> mBlocks;
    nDraw::BlendState mBlend[6];
    nDraw::DepthStencilState mDepth;
    nDraw::RasterizerState mRasterizer;
};

// A list with its own entry buffer, created through its class record.
struct List {
    explicit List(u32 capacity = 4096) : entries(capacity) {
        draw = static_cast<cDraw*>(cDraw::DTI.newInstance());
    }
    ~List() { delete draw; }
    void begin() { draw->begin(entries.data(), u32(entries.size())); }
    cDraw* operator->() { return draw; }
    cDraw* draw = nullptr;
    std::vector<nDraw::Entry> entries;
};

// The sort key of a pass and an order value.
inline u32 keyOf(u32 pass, u32 order) { return (pass << 27) | (order & 0x7FFFFFF); }

// Sets the state so that the next command gets `key` (no draw-type bias).
inline void setKey(cDraw* draw, u32 key) {
    cDrawState& s = draw->getState();
    s.mDrawType &= 31;
    s.mSortWord = (key >> 27) | ((key & 0x7FFFFFF) << 5);
}

// Records a query command as a plain command with the current key, tagged
// with `tag` through its query pointer; false when dropped.
inline bool recordTagged(cDraw* draw, uintptr_t tag) {
    if (!draw->hasEntryRoom()) return false;
    auto* c = static_cast<nDraw::QueryCommand*>(draw->allocCommand(nDraw::QUERY_COMMAND_SPACE));
    if (c == nullptr) return false;
    c->mHeader = draw->nextHeader(nDraw::CMD_QUERY);
    c->mEnd = 0;
    c->mpQuery = reinterpret_cast<nDraw::Query*>(tag);
    return draw->appendEntry(c);
}

inline uintptr_t tagOf(const nDraw::Entry& e) {
    return reinterpret_cast<uintptr_t>(reinterpret_cast<const nDraw::QueryCommand*>(e.mpCommand)->mpQuery);
}

} // namespace drawtest
