#include "render/decal/uAdhesion.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <cfloat>
#include <cmath>

ZT_DEFINE_CLASS(uAdhesion, cUnit, 0, 0);

uAdhesion::SkinJointMatrix uAdhesion::sSkinJointMatrix = nullptr;

uAdhesion::uAdhesion() {
    if (getDrawMode() != DRAW_MODE) setDrawMode(DRAW_MODE);
}

uAdhesion::~uAdhesion() { releaseBuffers(); }

void uAdhesion::registerProperties(ZtPropertyList* list) {
    cUnit::registerProperties(list);
    list->addProperty(ZtProperty::member("mLightGroup", ZtProperty::TYPE_U32, this, &mLightGroup));
}

void uAdhesion::draw(cDraw* list) {
    if (mpTriList != nullptr) drawDecals(list, 256);
}

// ---- Pools ----

bool uAdhesion::createBuffers(u32 decals, u32 triangles) {
    releaseBuffers();
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    if (heap == nullptr) return decals == 0 && triangles == 0;
    const u64 decalBytes = u64(decals) * sizeof(Decal), decalStack = u64(decals) * sizeof(Decal*);
    const u64 triBytes = u64(triangles) * sizeof(Triangle), triStack = u64(triangles) * sizeof(Triangle*);
    if (decalBytes > 0xFFFFFFF0ull || triBytes > 0xFFFFFFF0ull) return false;
    bool ok = true;
    if (decals > 0) {
        mpDecal = static_cast<Decal*>(heap->alloc(u32(decalBytes), 16));
        mpDecalFree = static_cast<Decal**>(heap->alloc(u32(decalStack), 16));
        ok = mpDecal != nullptr && mpDecalFree != nullptr;
    }
    if (ok && triangles > 0) {
        mpTri = static_cast<Triangle*>(heap->alloc(u32(triBytes), 16));
        mpTriFree = static_cast<Triangle**>(heap->alloc(u32(triStack), 16));
        ok = mpTri != nullptr && mpTriFree != nullptr;
    }
    if (!ok) {
        releaseBuffers();
        return false;
    }
    mDecalNum = decals;
    mTriNum = triangles;
    clear();
    return true;
}

void uAdhesion::releaseBuffers() {
    ZtAllocator* heap = ZtDTI::getAllocator(&DTI);
    for (void* p : {static_cast<void*>(mpDecal), static_cast<void*>(mpDecalFree), static_cast<void*>(mpTri),
                    static_cast<void*>(mpTriFree)})
        if (p != nullptr) ZtAllocator::freeTo(heap, p);
    mpDecal = nullptr;
    mpDecalFree = mpDecalTop = nullptr;
    mpTri = nullptr;
    mpTriFree = mpTriTop = nullptr;
    mpTriList = nullptr;
    mDecalNum = mTriNum = 0;
}

void uAdhesion::clear() {
    // Ascending order: the next allocation takes the highest free number.
    if (mpTri != nullptr && mpTriFree != nullptr) {
        mpTriTop = mpTriFree;
        for (u32 i = 0; i < mTriNum; ++i) *mpTriTop++ = &mpTri[i];
    }
    mpTriList = nullptr;
    if (mpDecal != nullptr && mpDecalFree != nullptr) {
        mpDecalTop = mpDecalFree;
        for (u32 i = 0; i < mDecalNum; ++i) *mpDecalTop++ = &mpDecal[i];
    }
}

s32 uAdhesion::allocDecal() {
    if (mpDecal == nullptr || mpDecalFree == nullptr || mpDecalTop == mpDecalFree) return -1;
    Decal* d = *--mpDecalTop;
    if (d == nullptr) return -1;
    for (rTexture*& t : d->mpTexture) t = nullptr;
    d->mColor = 0x00FFFFFF;
    d->mUvMin[0] = d->mUvMin[1] = 0.f;
    d->mUvMax[0] = d->mUvMax[1] = 1.f;
    d->mParamA = 0.f;
    d->mParamB = 16;
    d->mTexParam[0] = d->mTexParam[1] = 0.f;
    d->mTexParam[2] = 5.f;
    d->mLightMask = 0xFFFFFFFFu;
    d->mSkinMesh = NONE;
    d->mSkinJoint = NONE;
    d->mFlags = 1;
    d->mVertexByte = 0;
    d->mVertexWordB = 256;
    d->mVertexWordA = 0;
    d->mState = 0x20;
    d->mState2 = 0x80;
    d->mDetail[0] = d->mDetail[1] = 0.f;
    d->mDetail[2] = d->mDetail[3] = 1.f;
    return s32(d - mpDecal);
}

s32 uAdhesion::allocTriangle(u32 decal) {
    Decal* d = getDecal(decal);
    if (d == nullptr || mpTri == nullptr || mpTriFree == nullptr || mpTriTop == mpTriFree) return -1;
    Triangle* t = *--mpTriTop;
    t->mpOwnerDecal = d;
    t->mpPrev = t->mpNext = nullptr;
    const auto texture = [](const Triangle* n) { return reinterpret_cast<uintptr_t>(n->mpOwnerDecal->mpTexture[0]); };
    const uintptr_t mine = reinterpret_cast<uintptr_t>(d->mpTexture[0]);
    auto insertBefore = [&](Triangle* at) {
        t->mpNext = at;
        t->mpPrev = at->mpPrev;
        if (at->mpPrev != nullptr) at->mpPrev->mpNext = t;
        else mpTriList = t;
        at->mpPrev = t;
    };
    auto insertAfter = [&](Triangle* at) {
        t->mpPrev = at;
        t->mpNext = at->mpNext;
        if (at->mpNext != nullptr) at->mpNext->mpPrev = t;
        at->mpNext = t;
    };
    if (mpTriList == nullptr) {
        mpTriList = t;
        return s32(t - mpTri);
    }
    // The anchor: the first node of our texture's run, else the last node
    // of a smaller texture.
    Triangle* anchor = nullptr;
    for (Triangle* n = mpTriList; n != nullptr; n = n->mpNext) {
        if (texture(n) > mine) break;
        anchor = n;
        if (texture(n) == mine) break;
    }
    if (anchor == nullptr) {
        insertBefore(mpTriList);
        return s32(t - mpTri);
    }
    if (texture(anchor) != mine) {
        insertAfter(anchor);
        return s32(t - mpTri);
    }
    // Within the run: after the last node whose decal is not after ours, so
    // the run stays ordered by decal and later triangles of one decal follow
    // the earlier ones; the walk never leaves the run.
    Triangle* after = nullptr;
    for (Triangle* n = anchor; n != nullptr && texture(n) == mine; n = n->mpNext) {
        if (n->mpOwnerDecal > d) break;
        after = n;
    }
    if (after != nullptr) insertAfter(after);
    else insertBefore(anchor);
    return s32(t - mpTri);
}

// ---- Decal settings ----

void uAdhesion::setProjection(u32 decal, const ZtMatrix& projection, const f32* direction) {
    Decal* d = getDecal(decal);
    if (d == nullptr) return;
    ZtMatrix bias = ZtMatrix::identity();
    bias.setRow(0, {0.5f, 0.f, 0.f, 0.f});
    bias.setRow(1, {0.f, -0.5f, 0.f, 0.f});
    bias.setRow(2, {0.f, 0.f, 1.f, 0.f});
    bias.setRow(3, {0.5f, 0.5f, 0.f, 1.f});
    d->mTexMatrix = ZtMatrix::mul(projection, bias);
    const f32 length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    const f32 scale = length >= FLT_EPSILON ? -1.f / length : -1.f;
    d->mProjNormal = ZtVector4(direction[0] * scale, direction[1] * scale, direction[2] * scale, 0.f);
    const ZtVector4 edge = projection.transform(ZtVector4(1.f, 0.f, 0.f, 1.f));
    d->mEdgePoint = ZtVector4(edge.x / edge.w, edge.y / edge.w, edge.z / edge.w, 0.f);
}

void uAdhesion::setUvRect(u32 decal, const f32* min, const f32* max) {
    if (Decal* d = getDecal(decal)) {
        d->mUvMin[0] = min[0];
        d->mUvMin[1] = min[1];
        d->mUvMax[0] = max[0];
        d->mUvMax[1] = max[1];
    }
}

void uAdhesion::setTextures(u32 decal, rTexture* base, rTexture* normalMap, rTexture* third) {
    Decal* d = getDecal(decal);
    if (d == nullptr) return;
    d->mpTexture[0] = base;
    d->mpTexture[1] = normalMap;
    d->mpTexture[2] = third;
    d->mState &= ~0xC0000000u;
    // The lighting point is used exactly when there is a normal map.
    d->mState2 = normalMap != nullptr ? d->mState2 | 0x80u : d->mState2 & ~0x80u;
}

void uAdhesion::setColor(u32 decal, u32 colour) {
    if (Decal* d = getDecal(decal)) d->mColor = colour;
}

void uAdhesion::setNormalFlags(u32 decal, u32 binormal, u32 mirror) {
    if (Decal* d = getDecal(decal)) d->mFlags = u8((d->mFlags & ~0x60u) | ((binormal & 1) << 5) | ((mirror & 1) << 6));
}

void uAdhesion::setParams(u32 decal, f32 a, u32 kind, f32 b, f32 c0, f32 c1, f32 c2) {
    Decal* d = getDecal(decal);
    if (d == nullptr) return;
    d->mParamA = a;
    d->mFlags = u8((d->mFlags & ~0x0Fu) | (kind < 4 ? kind : 3));
    // Truncated toward zero; values beyond the integer range saturate.
    d->mParamB = std::isnan(b) ? 0 : b >= 2147483647.f ? 0x7FFFFFFF : b <= -2147483648.f ? s32(-0x7FFFFFFF - 1) : s32(b);
    d->mTexParam[0] = c0;
    d->mTexParam[1] = c1;
    d->mTexParam[2] = c2;
}

void uAdhesion::setStates(u32 decal, u32 state, u32 state2) {
    if (Decal* d = getDecal(decal)) {
        d->mState = state;
        d->mState2 = state2;
    }
}

void uAdhesion::setVertexWordB(u32 decal, u16 value) {
    if (Decal* d = getDecal(decal)) d->mVertexWordB = value;
}
void uAdhesion::setVertexByte(u32 decal, u8 value) {
    if (Decal* d = getDecal(decal)) d->mVertexByte = value;
}
void uAdhesion::setVertexWordA(u32 decal, u32 value) {
    if (Decal* d = getDecal(decal)) d->mVertexWordA = value;
}
