#pragma once
// Shader tables for material tests: 4,096 objects whose name hashes are
// those of the handles a test names (and unique made-up hashes for the
// rest), each with a 64-float default block its default slot points to, a
// block size, an object kind, function descriptions for generated textures,
// child lists and a default material. Parameter sources are built in code.

#include "render/object/nDrawMaterial.h"
#include "render/shader/cShaderTable.h"

#include <cstring>
#include <map>
#include <vector>

namespace mattest {

class Table : public cShaderTable {
public:
    static constexpr u32 BLOCK_FLOATS = 64;

    Table() : mIds(MAX_OBJECTS), mSlots(MAX_OBJECTS), mSizes(MAX_OBJECTS, 64), mKinds(MAX_OBJECTS, KIND_UNKNOWN) {
        mBlocks = static_cast<f32*>(std::aligned_alloc(16, sizeof(f32) * BLOCK_FLOATS * MAX_OBJECTS));
        for (u32 i = 0; i < MAX_OBJECTS; ++i) {
            mIds[i].mWord = 0xF0000 | i;
            for (u32 w = 0; w < BLOCK_FLOATS; ++w) mBlocks[i * BLOCK_FLOATS + w] = 0.f;
            mSlots[i] = {reinterpret_cast<uintptr_t>(block(i)), 0};
        }
        mIds[0].mWord = 0;
        mShaderObjectNum = MAX_OBJECTS;
        mpShaderId = mIds.data();
        mpDefaultSlot = mSlots.data();
        cShaderTable::set(this);
    }
    ~Table() override {
        cShaderTable::set(nullptr);
        std::free(mBlocks);
    }

    u32 getBlockSize(u32 index) const override { return index < MAX_OBJECTS ? mSizes[index] : 0; }
    u32 getObjectKind(u32 index) const override { return index < MAX_OBJECTS ? mKinds[index] : KIND_UNKNOWN; }
    bool getFunctionTextureInfo(u32 index, nDraw::FunctionTextureInfo* out) const override {
        auto it = mFunctions.find(index);
        if (it == mFunctions.end()) return false;
        *out = it->second;
        return true;
    }
    nDraw::Material* getDefaultMaterial() const override { return mpDefaultMaterial; }

    // Gives handle's index the handle's name hash; returns the handle.
    u32 name(u32 handle) {
        mIds[handle & 0xFFF].mWord = (mIds[handle & 0xFFF].mWord & 0xFFF00000u) | (handle >> 12);
        return handle;
    }
    f32* block(u32 index) { return &mBlocks[index * BLOCK_FLOATS]; }
    void setDefault(u32 index, uintptr_t value, u32 handle = 0) { mSlots[index] = {value, handle}; }
    // A function (named by `handle`) describing a generated texture of c
    // components: float or not, the two format flags, size exponent e, one-
    // or two-dimensional, filtered or not.
    void function(u32 handle, u32 c, bool isFloat, u32 sizeFlags, u32 e, bool oneDimensional, bool filter) {
        name(handle);
        mKinds[handle & 0xFFF] = KIND_FUNCTION;
        mFunctions[handle & 0xFFF] = {sizeFlags, (c << 4) | (isFloat ? 2u : 1u), e, filter ? 0x100u : 0u,
                                      oneDimensional ? 0x10u : 0x20u};
    }
    // Children of a function (all counted as other children).
    void children(u32 handle, std::vector<u16> list) {
        mChildren[handle & 0xFFF] = std::move(list);
        auto& l = mChildren[handle & 0xFFF];
        mIds[handle & 0xFFF].mWord = (mIds[handle & 0xFFF].mWord & 0xFFFFF) | (u32(l.size()) << 26);
        mIds[handle & 0xFFF].mpChild = l.data();
    }

    std::vector<nDraw::ShaderId> mIds;
    std::vector<nDraw::Slot> mSlots;
    std::vector<u32> mSizes;
    std::vector<u32> mKinds;
    std::map<u32, nDraw::FunctionTextureInfo> mFunctions;
    std::map<u32, std::vector<u16>> mChildren;
    f32* mBlocks = nullptr;
    nDraw::Material* mpDefaultMaterial = nullptr;
};

// A parameter source: entries followed by float data, 16-aligned.
class Source {
public:
    // Appends an entry; returns its position.
    u32 entry(u32 kind, u32 paramHandle, uintptr_t value, u32 handleWord) {
        mEntries.push_back({((paramHandle & 0xFFF) << 20) | kind, handleWord, value});
        return u32(mEntries.size() - 1);
    }
    // A kind-0 entry of `param` referencing `value` as the file builder does.
    u32 object(const cShaderTable& t, u32 param, u32 value) {
        return entry(0, param, t.getDefault(value & 0xFFF).mValue, ((param ^ value) & 0xFFFFF000) | (value & 0xFFF));
    }
    // A float block of `floats` floats for the entry at `at`.
    void floats(u32 at, std::vector<f32> values) { mFloatFor.push_back({at, std::move(values)}); }
    // Builds the bytes: entries, then each float block 16-aligned. Kind-1
    // values point into the returned bytes.
    const nDraw::Param* build(u32* bytesOut) {
        u32 size = u32(mEntries.size() * sizeof(nDraw::Param));
        std::vector<u32> offsets;
        for (auto& f : mFloatFor) {
            size = (size + 15) & ~15u;
            offsets.push_back(size);
            size += u32(f.second.size() * 4);
        }
        mBytes.assign(size + 16, 0);
        u8* base = aligned();
        std::memcpy(base, mEntries.data(), mEntries.size() * sizeof(nDraw::Param));
        auto* entries = reinterpret_cast<nDraw::Param*>(base);
        for (size_t i = 0; i < mFloatFor.size(); ++i) {
            std::memcpy(base + offsets[i], mFloatFor[i].second.data(), mFloatFor[i].second.size() * 4);
            entries[mFloatFor[i].first].mValue = reinterpret_cast<uintptr_t>(base + offsets[i]);
        }
        *bytesOut = size;
        return entries;
    }
    u8* aligned() {
        auto p = reinterpret_cast<uintptr_t>(mBytes.data());
        return reinterpret_cast<u8*>((p + 15) & ~uintptr_t(15));
    }

    std::vector<nDraw::Param> mEntries;
    std::vector<std::pair<u32, std::vector<f32>>> mFloatFor;
    std::vector<u8> mBytes;
};

} // namespace mattest
