#pragma once
// The scene's draw-time selection: which registered scene units affect a
// draw, in which order they are handed to it, and the scene-wide values
// written beside them.
//
// The queries read the kind ranges that sScene::move built and run on the
// game thread while the frame's draw list is recorded. Common tests:
// enabled (the unit's isDrawable), in view (the unit's view mask has the
// camera system's current viewport) and in mode (the unit's draw mode shares
// a bit with the list's draw mask).
//
// The state entries the queries set and the device objects they point them
// at come from the shader package: Keys names them as shader handles
// (index in the low 12 bits); 0 leaves an entry alone. Constant blocks are
// the fixed objects below.

#include "framework/ZtVector.h"
#include "framework/ZtTypes.h"

class cDraw;
class cUnit;
class sScene;
class uGrassWind;
class uLight;
class uShadow;

namespace nSceneQuery {

// Global constant blocks.
constexpr u32 BLOCK_TEST = 338;
constexpr u32 BLOCK_TONE_MAP = 340;
constexpr u32 BLOCK_WIND = 489;
constexpr u32 BLOCK_AMBIENT = 501;
constexpr u32 BLOCK_BYTE_PARAM = 502;
constexpr u32 BLOCK_SCENE = 569;
constexpr u32 BLOCK_LIGHT_RANGE = 689;

// mDrawOption bits of the list.
constexpr u32 OPTION_LIGHTING = 1u << 10;
constexpr u32 OPTION_DEFERRED = 1u << 11;

constexpr u32 MAX_LIGHTS = 8;
constexpr u32 MAX_WINDS = 8;
constexpr u32 SHADOW_SLOTS = 4;

// The fog shader identifier that writes its own parameters on the uber path.
constexpr u32 FOG_SELF_WRITING_SHADER = 0x8A91E4B1u;

struct Keys {
    // Fog: three state entries and the device's plain no-fog objects; the
    // draw's fog constant-block entry; two fog shader entries and the
    // device's uber-fog objects.
    u32 mFogEntry[3];
    u32 mNoFogValue[3];
    u32 mFogBlockEntry;
    u32 mFogShaderEntry[2];
    u32 mUberFogValue[2];
    // Tone map entry and the device's default.
    u32 mToneMapEntry;
    u32 mToneMapDefault;
    // The shadow state entry selectShadows clears.
    u32 mShadowEntry;
    // Per light position: two entries set to the device's defaults, two to none.
    u32 mLightEntry[MAX_LIGHTS][4];
    u32 mLightDefault[MAX_LIGHTS][2];
    // Spherical-harmonic entry and its two objects.
    u32 mShEntry;
    u32 mShValue;
    u32 mNoShValue;
    // Texture entries.
    u32 mEnvironmentEntry;
    u32 mTestTextureEntry;
    u32 mJointTextureEntry;
    u32 mPrevJointTextureEntry;
    // Palette constant entries (current twice, previous).
    u32 mPaletteEntry[3];
    // Sampler-set entry and the device's two sampler sets.
    u32 mSamplerSetEntry;
    u32 mSamplerSetValue[2];
    // The fast shadow-receive pass: the draw's shadow-type entry and its
    // value per shadow type, and the stencil-marking state entry and object.
    u32 mShadowTypeEntry;
    u32 mShadowTypeValue[2];
    u32 mStencilMarkEntry;
    u32 mStencilMarkValue;
    // Wind shader entries and the two variant pairs.
    u32 mWindEntry[2];
    u32 mWindFirstPair[2];
    u32 mWindSecondPair[2];
};
// The keys in use (all 0 until the shader package fills them).
Keys& keys();

// Light shader categories of a shader identifier: 0 A, 1 B, 2 C, -1 none.
s32 lightCategory(u32 shaderId);

// Tests of a unit against the list.
bool inView(const cUnit* unit);
bool inMode(const cUnit* unit, cDraw* list);
bool spheresOverlap(const ZtVector4& a, const ZtVector4& b);

void selectSceneUnit(sScene* scene, cDraw* list, u32 mask);
void selectToneMap(sScene* scene, cDraw* list);
bool applyShadow(sScene* scene, cDraw* list, u32 type);
void selectShadows(sScene* scene, cDraw* list, u32 typeMask, u32 count0, u32 count1, u32 param);
void clearShadows(sScene* scene, cDraw* list);
uShadow* findShadow(sScene* scene, u32 key);
bool hasShadowOverlap(sScene* scene);
u32 collectLights(sScene* scene, cUnit** out, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere);
void setupLights(sScene* scene, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u8 param);
void setupAmbient(sScene* scene, cDraw* list, u32 mask, u32 flags, const ZtVector4& sphere);
void setByteParam(cDraw* list, u8 value);
u32 collectWinds(sScene* scene, u32 max, const ZtVector4 box[2], uGrassWind** out, u32 typeMask, u32 groupMask);
void setupWinds(sScene* scene, cDraw* list, u32 max, const ZtVector4 box[2], u32 typeMask, u32 groupMask, f32 a,
                f32 b, f32 c);

// Scene target options that ask for shadow receiving.
constexpr u32 SCENE_SHADOW_RECEIVE = 0x4002;

// With the scene's fast mode on and a scene target that receives shadows:
// per shadow type with receiving shadows in view, full-screen quads that
// (with early stencil) mark the stencil and then draw the receive pass.
void renderFastShadowReceive(sScene* scene, cDraw* list);

// The seven spherical-harmonic vectors of an accumulator (12 floats per
// colour channel, nine coefficients used).
void packSH(const f32* accumulator, ZtVector4 out[7]);

// Fills the scene's links (device, unit fields, queries) and the camera
// system's scene link; called once at start-up.
void installLinks();

} // namespace nSceneQuery
