#pragma once
// Light units, as far as the scene selects them.
//
// A light registers with the scene for its lifetime. The scene sorts lights
// by priority and order value, collects those that reach a draw and lets
// each write its parameters (writeParams) and its spherical-harmonic
// contribution (addSH); both belong to the light classes and do nothing in
// this base.

#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class cDraw;
class cResource;
class cLightVolume;

class uLight : public cUnit {
    ZT_OBJECT(uLight)

public:
    // Flag word: low byte mAttr, bit 14 local light, high 16 bits mPriority.
    static constexpr u32 ATTR_SH = 0x2;
    static constexpr u32 FLAG_LOCAL = 0x4000;
    // Floats of one spherical-harmonic contribution: per colour channel 12
    // (nine coefficients and three unused), then 11 more.
    static constexpr u32 SH_FLOATS = 35;

    // What writeParams accumulates over the lights of one draw.
    struct Accumulator {
        u32 mCount;
        f32 mValue[32];
    };

    uLight();
    ~uLight() override;

    bool isDrawable() override;
    // Second move pass: the first frame with a shader id creates the
    // light's volume object for deferred lighting; later frames update it.
    void moveAfter() override;
    // Records the light's deferred passes through its volume object.
    void draw(cDraw* list) override;
    // Writes the light's spherical-harmonic contribution for the sphere into
    // `out` (SH_FLOATS floats); false when it contributes nothing.
    virtual bool addSH(cDraw* list, const ZtVector4& sphere, f32* out);
    // Writes the light's parameters for list position `position`; mode 1
    // forward, 0 deferred.
    virtual void writeParams(cDraw* list, u32 position, u32 mode, Accumulator* accumulator);
    // Binds the light into light slot `slot` of the draw state (the
    // alternate block when `alternate`); the deferred light renderer calls
    // it with (list, 0, false, 0) before it draws the light's volume. The
    // light classes own it; this base binds nothing.
    virtual void bindLight(cDraw* list, u32 slot, bool alternate, u32 ignored);

    u32 getAttr() const { return mLightFlags & 0xFF; }
    bool isLocal() const { return (mLightFlags & FLAG_LOCAL) != 0; }
    u32 getPriority() const { return mLightFlags >> 16; }
    void setPriority(u32 priority) { mLightFlags = (mLightFlags & 0xFFFF) | (priority << 16); }
    void setLocal(bool on) { mLightFlags = on ? (mLightFlags | FLAG_LOCAL) : (mLightFlags & ~FLAG_LOCAL); }

    // Flag bit 0: the light fades out with distance (deferred lighting).
    static constexpr u32 FLAG_FADE = 0x1;
    bool isFading() const { return (mLightFlags & FLAG_FADE) != 0; }

    u32 mLightFlags = 0;
    u32 mGroup = 1;
    // Factors of the two shadow groups ("ShadowGroup0", "ShadowGroup1").
    f32 mShadowGroup0 = 1.f;
    f32 mShadowGroup1 = 0.f;
    // "mColor": the light colour, intensity included.
    f32 mColor[3] = {1.f, 1.f, 1.f};
    // World box of the light's reach (local lights).
    ZtVector3 mAABB[2];
    // The light's parameter data; a light without it is never collected.
    const void* mpLightData = nullptr;
    ZtVector4 mSphere = {0.f, 0.f, 0.f, 0.f};
    u32 mForwardOrder = 0;
    u32 mDeferredOrder = 0;
    // Shader identifier per mode (0 deferred, 1 forward).
    u32 mShaderId[2] = {0, 0};
    u32 mSecondaryOrder = 0;
    // The light's volume object (owned), made on the first frame with a
    // shader id.
    cLightVolume* mpRenderNode = nullptr;
};

class uAmbientLight : public uLight {
    ZT_OBJECT(uAmbientLight)

public:
    uAmbientLight();
    ~uAmbientLight() override;

    f32 mAmbientFactor[2] = {1.f, 1.f};
    // Environment cube texture resource (not owned here).
    cResource* mpEnvironment = nullptr;
};

// The local light kinds, as far as their light volumes read them. Positions
// and directions are world values.
class uPointLight : public uLight {
    ZT_OBJECT(uPointLight)

public:
    uPointLight();
    ~uPointLight() override;

    ZtVector3 mPos;
    f32 mStart = 0.f;
    // Reach of the light.
    f32 mEnd = 100.f;
};

class uCapsuleLight : public uLight {
    ZT_OBJECT(uCapsuleLight)

public:
    uCapsuleLight();
    ~uCapsuleLight() override;

    // The two end points of the capsule's axis.
    ZtVector3 mPos0;
    ZtVector3 mPos1;
    f32 mStart = 0.f;
    f32 mEnd = 100.f;
};

class uSpotLight : public uLight {
    ZT_OBJECT(uSpotLight)

public:
    uSpotLight();
    ~uSpotLight() override;

    ZtVector3 mPos;
    ZtVector3 mDir = {0.f, 0.f, -1.f};
    f32 mStart = 0.f;
    f32 mEnd = 100.f;
    // Full opening angle in degrees.
    f32 mCone = 45.f;
};

class uCuboidLight : public uLight {
    ZT_OBJECT(uCuboidLight)

public:
    uCuboidLight();
    ~uCuboidLight() override;

    ZtVector3 mPos;
    ZtVector3 mDir = {0.f, 0.f, -1.f};
    ZtVector3 mUpDir = {0.f, 1.f, 0.f};
    f32 mWidth = 100.f;
    f32 mHeight = 100.f;
    // Depths where the light begins and ends along mDir.
    f32 mIncreaseStart = 50.f;
    f32 mDecreaseEnd = 100.f;
};
