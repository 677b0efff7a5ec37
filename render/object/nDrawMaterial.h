#pragma once
// Materials: what a draw takes from the object it draws.
//
// A material carries the technique to draw with, its render states (blend,
// depth-stencil, rasterizer, alpha test, stencil reference) and a table of
// shader parameters (constant blocks, textures, shader-object references and
// state objects). Applying it at draw time writes all of that into the draw
// list's draw state. Materials are built from material files, cloned per
// model instance, animated, and changed by game code through the setters.
//
// Parameters and objects are named by shader handles; a parameter entry
// holds the same two words as a slot of the draw state (value and handle)
// and overrides the shader system's default while the material is applied.
// Parameter look-ups match the kind and the low 12 bits (the object index)
// of the handle asked for only.
//
// Every parameter table comes from files or from other tables, so building
// one checks it: a float block outside the source bytes, more than 511
// entries, more than 15 generated textures, more than four generated
// textures of one class, or a generated texture whose function does not
// describe a texture of 1-4 components and a size the texture can hold
// refuses the table (the material keeps an empty one). The float setters
// never write past a constant block.

#include "render/object/nDrawResource.h"

class cDraw;

namespace nDraw {

class Texture;
class BlendState;
class DepthStencilState;
class RasterizerState;
class Animation;
class AnimationCBuffer;

// One parameter entry. In memory the value word widens to a pointer and
// follows the handle word (files keep three 32-bit words in the order
// info, value, handle).
struct Param {
    // Bits 0-3 kind, 4-19 not used, 20-31 the parameter's object index.
    u32 mInfo;
    u32 mHandle;
    uintptr_t mValue;

    u32 getKind() const { return mInfo & 15; }
    u32 getIndex() const { return mInfo >> 20; }
};
static_assert(sizeof(Param) == 16, "parameter entries are packed in 16-byte steps");

// A lookup texture the material creates for a generated-texture parameter,
// with the filter flag and the four switch entries that select what fills it.
struct GenTexture {
    Texture* mpTexture;
    u16 mFilter;
    u16 mSwitchNum;
    Param mSwitch[4];
};

struct AnimSlot {
    static constexpr u16 FREE = 0xFFFF;
    u16 mAnimation;
    u16 mReserved;
    f32 mFrame;
};

class Material : public Resource {
    ZT_OBJECT(Material)

public:
    // Parameter kinds.
    static constexpr u32 KIND_OBJECT = 0;
    static constexpr u32 KIND_FLOAT = 1;
    static constexpr u32 KIND_STATE = 2;
    static constexpr u32 KIND_TEXTURE = 3;
    static constexpr u32 KIND_GENERATED = 4;

    static constexpr u32 PARAM_MAX = 511;
    static constexpr u32 GEN_TEXTURE_MAX = 15;
    static constexpr u32 GEN_CLASS_MAX = 4;
    static constexpr u32 DYNAMIC_MAX = 15;
    static constexpr u32 ANIM_SLOTS = 4;

    // Fixed handles.
    static constexpr u32 HANDLE_MATERIAL = 0x6C8011EA; // material constant block
    static constexpr u32 HANDLE_GAME = 0x7B2C214C;     // game constant block
    static constexpr u32 HANDLE_BASE_MAP = 0xCD06F347;
    static constexpr u32 HANDLE_EXTRA_MAP = 0x2266034A;
    static constexpr u32 HANDLE_BLEND = 0x4D2C8162;
    static constexpr u32 INDEX_RASTERIZER = 0x19F;
    static constexpr u32 HANDLE_DEPTH_STENCIL = 0xC80A619B;

    // mStateFlags.
    static constexpr u32 STATE_DEFAULT = 0xAC4A0000;
    static constexpr u32 STATE_ALPHA_TEST = 1u << 16;
    static constexpr u32 STATE_ALPHA_PERMIT = 1u << 17;
    static constexpr u32 STATE_BLEND_OVERRIDE = 1u << 18;
    static constexpr u32 STATE_SPECIAL_REFUSE = 1u << 19;
    static constexpr u32 STATE_LIGHTING = 1u << 31;

    // mMaterialFlags.
    static constexpr u32 FLAG_SWITCH_LIT = 1u << 1;
    static constexpr u32 FLAG_EXTRA_MAP = 1u << 2;
    static constexpr u32 FLAG_LIT = 1u << 3;
    static constexpr u32 FLAG_DYNAMIC = 1u << 4;
    static constexpr u32 FLAG_COPY_CONSTANTS = 1u << 5;
    static constexpr u32 FLAG_PASS16_LIGHTING = 1u << 22;

    // The material of the class record: technique 0.
    Material();
    explicit Material(u32 technique);
    ~Material() override;

    // "BaseColor", "UVOffset", "UVScale", "StencilRef", "ID",
    // "mAnimationSpeed" after the resource's own.
    void registerProperties(ZtPropertyList* list) override;

    // ---- Virtual operations ----

    // A new instance of this material's class with its states, flags, ID,
    // animation speed, a rebuilt copy of its parameter table and its
    // animation set. Null when no instance can be had.
    virtual Material* clone();
    // Advances the material's animations.
    virtual void update(f32 deltaFrames);
    // Floats 0-3 of the material block; no effect without it.
    virtual void setBaseColor(const f32 rgba[4]);
    // Floats 0-3 of the material block; (1, 1, 1, 1) without it.
    virtual void getBaseColor(f32 out[4]);
    virtual void setBaseMap(Texture* texture);
    virtual Texture* getBaseMap();
    // Writes the material into the draw state for pass `pass` (the draw
    // type's pass; 24 or more: the material's default pass) and returns the
    // number of passes the draw needs (0: draw nothing).
    virtual s32 apply(cDraw& draw, s32 pass);
    // Sets up a further pass of a multi-pass material; false here.
    virtual bool applyExtraPass(cDraw& draw, u32 pass);
    virtual void afterExtraPass(cDraw& draw, u32 pass);
    // Called at the end of setParams.
    virtual void paramsChanged();
    virtual bool setStateParam(u32 param, u32 value);
    virtual void setUIntAt(u32 block, u32 key, u32 bits);
    virtual void setFloatAt(u32 block, u32 key, f32 value);
    virtual void setFloatsAt(u32 block, u32 key, const f32* values);
    virtual void setFloatRowsAt(u32 block, u32 key, const f32* values);
    virtual bool setTexture(u32 handle, Texture* texture);

    // ---- Parameter access ----

    Param* findEntry(u32 handle, u32 kind);
    const Param* findEntry(u32 handle, u32 kind) const;
    // The floats of a kind-1 entry, or null.
    f32* findParam(u32 handle) const;
    Texture* getTexture(u32 handle) const;
    // The handle of the object a kind-0 entry references, or 0.
    u32 getObjectParam(u32 handle) const;
    bool setObjectParam(u32 param, u32 value);

    // Game constant block, addressed by float keys.
    void setFloat(u32 key, f32 value);
    void setFloatArray(u32 key, const f32* values);
    f32 getFloat(u32 key) const;
    // The key's float, or without the block a shared default block (zeros).
    const f32* getFloatPtr(u32 key) const;
    // The key's float, or without the block a shared zero vector.
    const f32* getFloatPtrOrZero(u32 key) const;

    bool hasDynamicConstants() const { return (mMaterialFlags & FLAG_DYNAMIC) != 0; }
    // Slot 0-3 plays animation `animation` from frame 0; other slots change
    // nothing.
    void playAnimation(u32 slot, u16 animation);

    // Builds the parameter table from `count` entries at `src` followed by
    // their float data (`srcBytes` bytes in all, entries included). Kind-1
    // values point into those bytes. False (with an empty table) when the
    // source is refused or no memory could be had.
    bool setParams(const Param* src, u32 count, u32 srcBytes);
    // Releases every texture and state object and frees the table.
    void clearParams();

    // Animation set and its constant copies (see nDrawAnimation.h).
    void setAnimation(Animation* animation);
    // Publishes the animated and dynamic constant blocks into the constant
    // buffer's copies of this frame.
    void publishConstants();

    // ---- Draw-time binding ----

    // Technique (with `variant`), render states and alpha test of the
    // material, then its parameters.
    void bindStandardState(cDraw& draw, u32 variant);
    // Copies the parameter table into the slots, then binds the animated and
    // dynamic constants.
    void bindParams(cDraw& draw);
    // The animated and dynamic constants: the constant buffer's copies of
    // this frame, or with FLAG_COPY_CONSTANTS copies of the current blocks
    // in command memory. Nothing without a constant buffer.
    void bindConstants(cDraw& draw);

    // Special passes of apply, by draw mask: 0x20, 0x1000, 0x208 and 0x104.
    // Zero (false) refuses the draw.
    s32 bindDepthPrepass(cDraw& draw, u32 pass);
    s32 bindStencilRange(cDraw& draw, u32 pass);
    s32 bindShadowPass(cDraw& draw, u32 pass, u32 arg);
    bool bindSpecialBlend(cDraw& draw, u32 pass, u32 arg);

    // ---- Fields ----

    u32 getParamNum() const { return mParamInfo & 0x1FF; }
    u32 getGenTextureNum() const { return (mParamInfo >> 18) & 15; }
    u32 getDynamicNum() const { return mParamInfo >> 28; }
    const Param* getParams() const { return mpParam; }
    const GenTexture* getGenTextures() const { return mpGenTexture; }
    u32 getDefaultPass() const { return (mStateFlags >> 26) & 31; }
    u32 getStencilRef() const { return mStateFlags & 0xFF; }
    void setStencilRef(u8 value) { mStateFlags = (mStateFlags & ~0xFFu) | value; }
    u32 getID() const { return (mMaterialFlags >> 6) & 0xFFFF; }
    void setID(u32 value) { mMaterialFlags = (mMaterialFlags & ~(0xFFFFu << 6)) | ((value & 0xFFFF) << 6); }

    u32 mTechnique = 0;
    u32 mStateFlags = STATE_DEFAULT;
    u32 mParamInfo = 0;
    u32 mMaterialFlags = FLAG_PASS16_LIGHTING;
    f32 mAnimationSpeed = 1.f;
    BlendState* mpBlendState = nullptr;
    RasterizerState* mpRasterizerState = nullptr;
    DepthStencilState* mpDepthStencilState = nullptr;
    u32 mBlendStateHandle = HANDLE_BLEND;
    Param* mpParam = nullptr;
    f32 mBlendFactor[4] = {0.f, 0.f, 0.f, 1.f};
    AnimSlot mAnimSlot[ANIM_SLOTS];
    GenTexture* mpGenTexture = nullptr;
    Animation* mpAnimation = nullptr;
    AnimationCBuffer* mpAnimationCBuffer = nullptr;
    u32* mDynamicHandle = nullptr;
    // Bytes of the parameter block (entries and float data).
    u32 mParamBytes = 0;

protected:
    // Marks the material used by the frame being recorded.
    void markUsed() { stamp(); }
    // Takes the blend, rasterizer and depth-stencil states from the default
    // slots of the installed shader tables (null without tables).
    void takeDefaultStates();

private:
    void updateDerivedFlags();
    bool expandGenerated(Param& entry, u32 classCount[2]);
    // The float at `key` of the block of `block`, with room for `floats`
    // floats in `rows` rows; null when the block is missing or too small.
    f32* keyedFloats(u32 block, u32 key, u32 floats, u32 rows) const;
    // Drops a texture or state object the material held.
    void dropObject(Resource* object) const;
    void resetAnimSlots();

    // Property accessors.
    const f32* getBaseColorProperty(f32* out);
    void setBaseColorProperty(const f32* value);
    const f32* getUVOffset(f32* out) const;
    void setUVOffset(const f32* value);
    const f32* getUVScale(f32* out) const;
    void setUVScale(const f32* value);
    u8 getStencilRefProperty() const { return u8(getStencilRef()); }
    void setStencilRefProperty(u8 value) { setStencilRef(value); }
    u32 getIDProperty() const { return getID(); }
    void setIDProperty(u32 value) { setID(value); }
};

// The material of ordinary scene geometry: draws with the standard
// technique, binds the scene's lighting targets in its lit passes and asks
// for one more pass, which it sets up itself when the list replays the draws
// (applyExtraPass). Derived classes replace the technique after
// construction. The scene system's "mForceMaterialEstimate" and
// "mHairZPrepassDisable" steer it (both off without a scene system).
class MaterialStd : public Material {
    ZT_OBJECT(MaterialStd)

public:
    static constexpr u32 TECHNIQUE = 0x25FCFA60;
    static constexpr u32 TECHNIQUE_ESTIMATE = 0xC111EA63;

    MaterialStd() : Material(TECHNIQUE) {}

    s32 apply(cDraw& draw, s32 pass) override;
    bool applyExtraPass(cDraw& draw, u32 pass) override;
    // Binds the lighting targets of the scene's lit passes; the pass count
    // with one more pass when it did.
    s32 bindSceneLighting(cDraw& draw, s32 passNum);

    // The row of the translucent lighting switch for mStateFlags bits 24-25
    // (a value of 3 takes the row of 2).
    static const f32* getTranslucentRow(u32 selector);
};

// Four floats as the draw state's blend-factor colour: the first in the
// lowest byte, 255 above 1.0, 0 below 0.0 (and for NaN), else truncated.
u32 packBlendFactor(const f32 rgba[4]);

// The material used where none is known: the shader system hands out one
// instance as its default material.
class MaterialNull : public Material {
    ZT_OBJECT(MaterialNull)

public:
    static constexpr u32 TECHNIQUE = 0x4AF70A54;

    MaterialNull() : Material(TECHNIQUE) {}

    bool applyExtraPass(cDraw& draw, u32 pass) override { return false; }

    // The shader system's default material, or when the installed shader
    // tables have none, one kept here for the life of the program. Never
    // null. The kept one takes its state objects from the tables installed
    // now, so none of a removed table's objects outlives it there.
    static Material* getDefault();
};

} // namespace nDraw
