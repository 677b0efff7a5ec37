#pragma once
// A recorded run of draw commands kept for later frames.
//
// The draw list records a drawer's commands between beginCache and endCache
// as usual, then takes them out of the frame's list and hands them to a new
// cache. The cache copies every draw (other commands and disabled draws are
// dropped) with its target, render-state, geometry and shader blocks into
// one data block. Of the shader values, those that belong to the drawn
// object are baked (a constant block in frame memory is copied into the
// cache); the others (camera, lights, scene) are patched from the replaying
// state's slots. A signature over the handle words of the shader switches
// the cache's programs depend on tells whether the cache still fits a state.
//
// Data block: the kept entries {key, command}, the enable mask (one bit per
// handed-over command, by its running number), the patch positions, then the
// copied commands and blocks from the end downwards. A replay copies the
// block into the working copy of the render system's buffer index, so a
// frame being executed is never written.
//
// The patch list holds 32 objects and the dependency list 64: a run that
// needs more gets no cache.

#include "render/object/nDrawResource.h"

#include "render/draw/cDrawCommand.h"
#include "render/shader/cShaderTable.h"

class cDraw;

namespace nDraw {

class CommandCache : public Resource {
    ZT_OBJECT(CommandCache)

public:
    static constexpr u32 PATCH_MAX = 32;
    static constexpr u32 DEPEND_MAX = 64;

    // Patch entry: mWord bit 0 the state's current target block, bits 1-12
    // the shader object index, bits 13-31 the number of positions; the
    // positions are 32-bit word offsets into the data block.
    struct Patch {
        u32 mWord;
        u32* mpPosition;
    };

    // An empty cache (the class record's create).
    CommandCache();
    // Builds from `count` entries recorded since beginCache and the draw
    // state's slots.
    CommandCache(const Entry* tags, u32 count, const Slot* slots);
    ~CommandCache() override;

    // False when the run did not fit the cache's tables or no memory could
    // be had; such a cache must not be replayed.
    bool isBuilt() const { return mbBuilt; }
    // Whether the dependency signature over `slots` equals the one at build.
    bool isValid(const Slot* slots) const;
    // Appends the cache's commands to `draw` with its current state. False,
    // with nothing appended, when a patched object has no value, a patch is
    // malformed or lies outside the data, or the entries do not fit.
    bool replay(cDraw& draw);

    // The signature over `slots`: CRC-32 register (start all ones, no final
    // inversion) over the handle word of each dependency with its index bits
    // cleared, least significant byte first.
    u32 signature(const Slot* slots) const;

    u32 getDependNum() const { return mCounts & 0x3FFFFFF; }
    u32 getPatchNum() const { return mCounts >> 26; }
    const Patch& getPatch(u32 i) const { return mPatch[i]; }
    u16 getDepend(u32 i) const { return mDepend[i]; }

    // Shader objects a cache bakes by index (besides objects with a second
    // name), and the objects that never enter the dependency list.
    static const u16 BAKED[8];
    static const u16 NOT_DEPENDED[8];
    static constexpr u32 FOG_OBJECT = 0x1EE;

    // ---- Fields, in order ----
    u8* mpData = nullptr;
    u32 mDataSize = 0;
    u32 mFill = 0;
    Entry* mpEntry = nullptr;
    Patch mPatch[PATCH_MAX] = {};
    u16 mDepend[DEPEND_MAX] = {};
    u16 mEntryNum = 0;
    u16 mKeptNum = 0;
    u32 mCounts = 0;
    u32* mpEnable = nullptr;
    u32 mSignature = 0;
    u8* mpCopy[2] = {};

private:
    bool build(const Entry* tags, u32 count, const Slot* slots);
    void freeData();

    bool mbBuilt = false;
};

} // namespace nDraw
