#pragma once
// Decal unit: owns and draws decals, flat textured marks laid onto world
// geometry.
//
// A decal is one decal record (texture projection, textures, colour, draw
// settings) and any number of small triangles cut out of the world
// triangles under it (addTriangle). Both come from two fixed pools made
// once by createBuffers and handed out from free stacks, so a rebuild
// allocates nothing. Every live triangle sits in one list ordered by its
// decal's base texture (as an address), then by decal number, so the draw
// meets equal textures in runs. The unit never moves or ages decals: its
// producer clears and refills the store whenever it wants.
//
// Decal and triangle numbers are pool indexes. A number outside the pool
// handed to a setter or to allocTriangle is ignored (an unchecked -1 from
// allocDecal must never write outside the pool).

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class rTexture;

class uAdhesion : public cUnit {
    ZT_OBJECT(uAdhesion)

public:
    static constexpr u32 NONE = 0xFFFFFFFFu;
    static constexpr u32 DRAW_MODE = 7;
    // Points a clipped piece may have.
    static constexpr u32 POINT_MAX = 15;

    struct alignas(16) Decal {
        ZtMatrix mTexMatrix;
        ZtVector4 mProjNormal;
        ZtVector4 mEdgePoint;
        rTexture* mpTexture[3];
        u32 mColor;
        f32 mUvMin[2];
        f32 mUvMax[2];
        f32 mParamA;
        s32 mParamB;
        f32 mTexParam[3];
        u32 mLightMask;
        u32 mSkinMesh;
        u32 mSkinJoint;
        // Bits 0-3 kind, 4 detail block, 5 binormal flag, 6 mirror tangent.
        u8 mFlags;
        u8 mVertexByte;
        u16 mVertexWordB;
        u32 mVertexWordA;
        u32 mState;
        u32 mState2;
        f32 mDetail[4];
    };

    struct alignas(16) Triangle {
        Triangle* mpPrev;
        Triangle* mpNext;
        Decal* mpOwnerDecal;
        ZtVector4 mVertex[3];
        f32 mNormal[3];
        f32 mTangent[3];
    };

    uAdhesion();
    ~uAdhesion() override;

    void registerProperties(ZtPropertyList* list) override;
    void move() override {}
    void draw(cDraw* list) override;

    // Makes the pools (releasing older ones); false, with no pool left, when
    // an allocation fails. (0, 0) succeeds with no pools.
    bool createBuffers(u32 decals, u32 triangles);
    void releaseBuffers();
    // Every triangle and decal back on its free stack.
    void clear();
    // A decal at its defaults (projection not set), or -1.
    s32 allocDecal();
    // A triangle of decal `decal` linked into the live list, or -1.
    s32 allocTriangle(u32 decal);

    // Texture matrix (world to texture space, from the world-to-clip matrix
    // `projection`), projection normal and edge point.
    void setProjection(u32 decal, const ZtMatrix& projection, const f32* direction);
    void setUvRect(u32 decal, const f32* min, const f32* max);
    void setTextures(u32 decal, rTexture* base, rTexture* normalMap, rTexture* third);
    void setColor(u32 decal, u32 colour);
    void setNormalFlags(u32 decal, u32 binormal, u32 mirror);
    void setParams(u32 decal, f32 a, u32 kind, f32 b, f32 c0, f32 c1, f32 c2);
    void setStates(u32 decal, u32 state, u32 state2);
    void setVertexWordB(u32 decal, u16 value);
    void setVertexByte(u32 decal, u8 value);
    void setVertexWordA(u32 decal, u32 value);
    void setLightGroup(u32 groups) { mLightGroup = groups; }

    // Cuts the world triangle `vertex` (normal `normal`, unit length) against
    // the box that `projection` maps to -1..1 in x and y, and stores the
    // piece as a fan of triangles of `decal`, pushed by `offset` along the
    // normal. False (nothing added) when the piece has more points than
    // there are free triangles; true otherwise, also when nothing was added.
    bool addTriangle(u32 decal, const ZtMatrix& projection, const ZtVector4 vertex[3], const f32* normal,
                     f32 offset);

    // The decal or triangle of a number; null outside the pools.
    Decal* getDecal(u32 decal) const { return mpDecal != nullptr && decal < mDecalNum ? &mpDecal[decal] : nullptr; }
    Triangle* getTriangle(u32 tri) const { return mpTri != nullptr && tri < mTriNum ? &mpTri[tri] : nullptr; }
    Triangle* getTriangleList() const { return mpTriList; }
    // Free triangle records left.
    u32 getFreeTriangleNum() const { return mpTriFree != nullptr ? u32(mpTriTop - mpTriFree) : 0; }

    // ---- Fields, in order ----

    Decal* mpDecal = nullptr;
    Decal** mpDecalFree = nullptr;
    Decal** mpDecalTop = nullptr;
    Triangle* mpTri = nullptr;
    Triangle** mpTriFree = nullptr;
    Triangle** mpTriTop = nullptr;
    Triangle* mpTriList = nullptr;
    u32 mDecalNum = 0;
    u32 mTriNum = 0;
    u32 mLightGroup = 3;
    u8 mShadeEnable = 0;
    s32 mShadeMode = 0;
    f32 mShadeA = 0.f;
    f32 mShadeB = 1.f;
    f32 mShadeWeight[3] = {0.2126f, 0.7152f, 0.0722f};

    // ---- Drawing ----

    // The current world matrix of joint `joint` of skinned collision mesh
    // `mesh`; false when there is none. Registered by the collision side.
    using SkinJointMatrix = bool (*)(u32 mesh, u32 joint, ZtMatrix* out);
    static SkinJointMatrix sSkinJointMatrix;

    static constexpr u32 VERTEX_SIZE = 32;
    // Records every live triangle as a primitive of the batch of `list`
    // (scene pass 14); alpha scale 256 keeps the decals' alpha.
    void drawDecals(cDraw* list, s32 alphaScale);
    // Colour with alpha scaled by alphaScale / 256, saturated at 255.
    static u32 scaleAlpha(u32 colour, s32 alphaScale);
    // Texture-entry flags: 1, 5 with a normal map, +8 with a third texture.
    static u32 getTextureFlags(const Decal& decal);
    // Header of a decal record: kind 3, the texture handle, the blend mode
    // and bits 26-29 of the decal's state.
    static u32 makeHeader(u32 state, u32 handle);
    // One 32-byte vertex: position as drawn, texture coordinate from the
    // stored position, the decal's words, packed normal and tangent.
    static void writeVertex(u8* out, const Decal& decal, const ZtVector4& drawn, const ZtVector4& stored,
                            u32 colour, const f32* normal, const f32* tangent);
};

// Folds point `p` from its own plane (normal `a`) onto `plane` (normal x, y,
// z and distance d) by turning it about the line where the two planes meet;
// planes within about 0.8 degrees of parallel leave p as it is.
void foldPointOntoPlane(ZtVector4* out, const f32* plane, const f32* a, const ZtVector4& p);
