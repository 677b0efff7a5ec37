#pragma once
// Material animations and the per-frame copies of the constant blocks they
// change.
//
// An animation set belongs to one material (clones share it). Each
// animation has a length in frames, flags (loop, start automatically), the
// handles of the constant blocks it writes and a list of tracks; a track
// writes one parameter through the material's setters: floats, float4s and
// raw words at a float key, flip-book textures, state objects, procedural
// curves and texture-coordinate transforms.
//
// The set is read from the bytes of a material file, where offsets count
// from the start of the set. Every offset, count and key array is checked
// against those bytes; a set that does not fit is refused. In memory the set
// is one block of widened records.
//
// Because the render thread reads the previous frame's blocks while the
// game thread changes them, the animated blocks (and the blocks a technique
// reads per draw, the material's dynamic handles) are published into a
// constant buffer that keeps two copies of each, one per frame parity.

#include "render/object/nDrawResource.h"

class cDraw;

namespace nDraw {

class Texture;

class Animation : public Resource {
    ZT_OBJECT(Animation)

public:
    // Track kinds.
    static constexpr u32 TRACK_FLOAT = 0;
    static constexpr u32 TRACK_FLOAT4 = 1;
    static constexpr u32 TRACK_WORD = 2;
    static constexpr u32 TRACK_TEXTURE = 3;
    static constexpr u32 TRACK_CURVE = 4;
    static constexpr u32 TRACK_STATE = 5;
    static constexpr u32 TRACK_UV = 6;

    static constexpr u32 CURVE_RECORD = 80;

    struct TextureKey {
        u32 mFrame;
        Texture* mpTexture;
    };

    struct Track {
        u32 mHandle;
        // Bits 0-3 kind, 4-7 interpolation mode, 8-31 key count (curves:
        // component count).
        u32 mInfo;
        u32 mKey;
        // Keys in the kind's layout (texture keys as TextureKey).
        const u8* mpKeys;

        u32 getKind() const { return mInfo & 15; }
        u32 getMode() const { return (mInfo >> 4) & 15; }
        u32 getCount() const { return mInfo >> 8; }
    };

    struct Clip {
        u32 mLength;
        // Bit 0 loop, bit 1 play automatically, 2-17 track count, 18-31
        // animated-constant count.
        u32 mInfo;
        u32 mNameHash;
        const u32* mpHandle;
        // Null for tracks of unknown kinds.
        Track** mpTrack;

        bool isLoop() const { return (mInfo & 1) != 0; }
        bool isAutoPlay() const { return (mInfo & 2) != 0; }
        u32 getTrackNum() const { return (mInfo >> 2) & 0xFFFF; }
        u32 getHandleNum() const { return mInfo >> 18; }
    };

    // What the set's numbers name: a texture by its 1-based number in the
    // file's texture table (null when none).
    struct Resolver {
        Texture* (*mpTexture)(void* context, u32 number) = nullptr;
        void* mpContext = nullptr;
    };

    // An empty set.
    Animation() = default;
    ~Animation() override;

    // Reads the set from `bytes` bytes at `set` (offsets count from `set`).
    // Handles are resolved by name through the shader tables (0 when
    // unknown), texture numbers through `resolver`. False, with the set
    // left empty, when anything lies outside the bytes.
    bool load(const u8* set, u32 bytes, const Resolver& resolver);

    // The index of the animation whose name hash is the CRC-32 register of
    // `name` (seed all ones, not inverted); -1 when none.
    s32 findAnimation(const char* name) const;
    u32 getAnimationNum() const { return mClipNum; }
    const Clip* getAnimation(u32 index) const { return index < mClipNum ? &mpClip[index] : nullptr; }

    u8* mpData = nullptr;
    u32 mDataSize = 0;

private:
    void clear();

    Clip* mpClip = nullptr;
    u32 mClipNum = 0;
};

class AnimationCBuffer : public Resource {
    ZT_OBJECT(AnimationCBuffer)

public:
    static constexpr u32 HANDLE_MAX = 256;

    AnimationCBuffer() = default;
    ~AnimationCBuffer() override;

    // The list: the dynamic handles, then every animated handle of the set
    // not listed yet (at most 256 in all); two copies of each block.
    void build(const Animation* animation, const u32* dynamicHandle, u32 dynamicNum);

    // Copies a block into this frame parity's copy of a dynamic or animated
    // handle; unknown handles are ignored.
    void writeDynamic(u32 handle, const void* src);
    void writeAnimated(u32 handle, const void* src);
    // Points the slot of a listed handle at this parity's copy.
    void bindAnimated(cDraw& draw, u32 handle);
    void bindDynamic(cDraw& draw);

    // This frame parity's copy of a listed handle, or null.
    void* getCopy(u32 handle) const;
    static u32 getParity();

    u16 mAnimatedNum = 0;
    u16 mDynamicNum = 0;
    u32* mpDynamicHandle = nullptr;
    u32* mpAnimatedHandle = nullptr;
    u8** mpCopy[2] = {nullptr, nullptr};
    // Bytes of each listed block (its region is padded to 16 bytes).
    u32* mpSize = nullptr;

private:
    void bindIndex(cDraw& draw, u32 listIndex, u32 handle);
    s32 find(u32 handle, u32 first, u32 count) const;
    void* mpBlock = nullptr;
};

} // namespace nDraw
