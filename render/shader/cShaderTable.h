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

} // namespace nDraw

class cShaderTable {
public:
    static constexpr u32 MAX_OBJECTS = 4096;

    virtual ~cShaderTable() = default;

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

    u32 mShaderObjectNum = 0;
    nDraw::ShaderObject* const* mpShaderObject = nullptr;
    const nDraw::ShaderId* mpShaderId = nullptr;
    const nDraw::Slot* mpDefaultSlot = nullptr;

    // The installed tables, or null.
    static cShaderTable* get() { return sInstance; }
    static void set(cShaderTable* table) { sInstance = table; }

private:
    static cShaderTable* sInstance;
};
