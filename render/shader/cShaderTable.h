#pragma once
// The shader system's object tables as the draw-command list reads them.
//
// Every object of the effect description has an index (0-4095, object 0 is
// null), a 20-bit name hash and a default slot: the value a draw uses for
// it when nothing overrides it. The draw list copies the table pointers at
// the start of each frame and keeps one current slot per object. The shader
// system implements this interface and installs itself; tests install their
// own.

#include "framework/ZtTypes.h"

#include <atomic>
#include <cstdint>

namespace nDraw {

// A shader handle: bits 12-31 the object's 20-bit name hash, bits 0-11 its
// index; 0 means none.
constexpr u32 handleIndex(u32 handle) { return handle & 0xFFF; }
constexpr u32 handleHash(u32 handle) { return handle >> 12; }

// One value per shader object. mValue is what the object holds for the next
// draw (a pointer to a constant block, a texture, a state object, or a
// switch value); mHandle says whose value it is: bits 0-11 the index of the
// object whose value is held, bits 12-31 that object's hash XOR the slot's
// own hash (0 when the slot holds its own value).
struct Slot {
    uintptr_t mValue;
    u32 mHandle;
};

// Id table entry: word bits 0-19 the name hash, 20-25 the number of function
// children, 26-31 the number of other children; then the child list.
struct ShaderId {
    u32 mWord;
    const u16* mpChild;
};

// An object record of the effect description.
struct ShaderObject;
struct Program;

class Material;

// What a material needs of a function object to create the lookup texture
// of a generated-texture parameter: words of the function's return-value
// member record and of its first parameter's member record.
struct FunctionTextureInfo {
    u32 mReturnSize;  // return value, size word (member offset 4)
    u32 mReturnType;  // return value, type word (member offset 8)
    u32 mReturnExtra; // return value, word at member offset 16
    u32 mParamSize;   // first parameter, size word
    u32 mParamType;   // first parameter, type word
};

} // namespace nDraw

class cShaderTable {
public:
    static constexpr u32 MAX_OBJECTS = 4096;

    virtual ~cShaderTable() = default;

    // Object kinds of the effect description that materials test for.
    static constexpr u32 KIND_CBUFFER = 0;
    static constexpr u32 KIND_FUNCTION = 2;
    static constexpr u32 KIND_UNKNOWN = 0xFFFFFFFFu;

    // Bytes of an object's value block (constant blocks; 0 for others).
    virtual u32 getBlockSize(u32 index) const = 0;

    // The program of technique `technique` (a handle), variant `variant`,
    // for the slots, the four stream input layouts, the output encoding and
    // a fallback technique (0: none); null when there is none. The slots may
    // be changed during the call but are as they were when it returns.
    virtual const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams,
                                            u32 encode, u32 fallback) {
        return nullptr;
    }

    // The object kind of an index (KIND_UNKNOWN when the table cannot tell,
    // or for an index outside the table).
    virtual u32 getObjectKind(u32 index) const { return KIND_UNKNOWN; }

    // The handle of the object whose name hash equals bits 12-31 of
    // `handle` (its index part ignored), or 0 when no object has that hash.
    // This default scans the id table.
    virtual u32 findHandle(u32 handle) const {
        const u32 hash = handle >> 12;
        if (hash == 0 || mpShaderId == nullptr) return 0;
        const u32 n = mShaderObjectNum < MAX_OBJECTS ? mShaderObjectNum : MAX_OBJECTS;
        for (u32 i = 1; i < n; ++i)
            if ((mpShaderId[i].mWord & 0xFFFFF) == hash) return (hash << 12) | i;
        return 0;
    }

    // The return-value and first-parameter words of function `index`; false
    // when the object is not a function or the table cannot tell.
    virtual bool getFunctionTextureInfo(u32 index, nDraw::FunctionTextureInfo* out) const { return false; }

    // The material used where none is known (the shader system's null
    // material); null when the table has none.
    virtual nDraw::Material* getDefaultMaterial() const { return nullptr; }

    // ---- Readers shared by the draw-side users of the tables ----

    bool isIndex(u32 index) const { return index != 0 && index < mShaderObjectNum && index < MAX_OBJECTS; }
    // The handle of an index: its name hash with the index; 0 outside the
    // table.
    u32 makeHandle(u32 index) const {
        return isIndex(index) && mpShaderId != nullptr ? ((mpShaderId[index].mWord & 0xFFFFF) << 12) | index : 0;
    }
    // The default slot of an index ({0, 0} outside the table).
    nDraw::Slot getDefault(u32 index) const {
        return isIndex(index) && mpDefaultSlot != nullptr ? mpDefaultSlot[index] : nDraw::Slot{0, 0};
    }
    // False when the object's kind is known and its default value is not a
    // reference-counted draw object (samplers, blend, depth-stencil and
    // rasterizer states, input layouts): such a value must never be taken
    // as a state object or texture.
    bool mayHoldResource(u32 index) const {
        const u32 kind = getObjectKind(index);
        return kind == KIND_UNKNOWN || (kind >= 3 && kind <= 6) || kind == 9 || kind == 10;
    }
    // Function children first (bits 20-25), then the others (bits 26-31).
    u32 getChildNum(u32 index) const {
        if (!isIndex(index) || mpShaderId == nullptr || mpShaderId[index].mpChild == nullptr) return 0;
        const u32 word = mpShaderId[index].mWord;
        return ((word >> 20) & 63) + ((word >> 26) & 63);
    }
    u32 getChild(u32 index, u32 child) const { return mpShaderId[index].mpChild[child]; }

    u32 mShaderObjectNum = 0;
    nDraw::ShaderObject* const* mpShaderObject = nullptr;
    const nDraw::ShaderId* mpShaderId = nullptr;
    const nDraw::Slot* mpDefaultSlot = nullptr;

    // The installed tables, or null.
    static cShaderTable* get() { return sInstance; }
    static void set(cShaderTable* table) {
        sInstance = table;
        sGeneration.fetch_add(1, std::memory_order_release);
    }
    // Counts the installations: what was read from the installed tables is
    // stale once it changes (a new table may sit at a freed one's address).
    static u32 getGeneration() { return sGeneration.load(std::memory_order_acquire); }

private:
    static cShaderTable* sInstance;
    static std::atomic<u32> sGeneration;
};
