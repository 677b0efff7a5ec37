// Decal drawing: every live triangle becomes one 3-vertex primitive record
// with its own depth, texture handle and the constant-set entries it needs.

#include "render/decal/uAdhesion.h"

#include "render/draw/cDraw.h"
#include "render/prim/sPrimitive.h"

#include <cmath>
#include <cstring>

namespace {

void put16(u8* p, u16 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}
void put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i) p[i] = u8(v >> (8 * i));
}
u32 bitsOf(f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}
// trunc(127.5 c + 128), for c in -1 .. 1.
u8 packUnit(f32 c) {
    const f32 v = 127.5f * c + 128.f;
    return u8(v <= 0.f ? 0 : v >= 255.f ? 255 : u32(v));
}
// Texture coordinate x 4096, truncated toward zero, kept in 16 bits.
u16 packCoord(f32 c) {
    const f32 v = c * 4096.f;
    const s32 t = !(v == v) ? 0 : v >= 32767.f ? 32767 : v <= -32768.f ? -32768 : s32(v);
    return u16(t);
}

// Writes constant-set entry `entry` of the batch: `count` words (4 or 8) in
// the list's command memory. Without memory the entry is left as it was.
void setConstant(cPrim* prim, cDraw* list, u32 entry, const u32* words, u32 count) {
    void* record = list != nullptr ? list->allocCommand(count * 4) : nullptr;
    if (record == nullptr) return;
    std::memcpy(record, words, count * 4);
    prim->mConstant[entry] = record;
    prim->mConstantChanged = 1;
}

} // namespace

u32 uAdhesion::scaleAlpha(u32 colour, s32 alphaScale) {
    const s64 a = (s64(colour >> 24) * alphaScale) >> 8;
    // A brighter fade saturates instead of wrapping to nearly transparent.
    const u32 alpha = a <= 0 ? 0u : a >= 255 ? 255u : u32(a);
    return (alpha << 24) | (colour & 0xFFFFFFu);
}

u32 uAdhesion::getTextureFlags(const Decal& decal) {
    return (decal.mpTexture[1] != nullptr ? 5u : 1u) + (decal.mpTexture[2] != nullptr ? 8u : 0u);
}

u32 uAdhesion::makeHeader(u32 state, u32 handle) {
    return (state & ~(0x1Cu | 0x3FF0000u | 0xC0000000u)) | ((handle & 0x3FF) << 16) | 3u;
}

void uAdhesion::writeVertex(u8* out, const Decal& d, const ZtVector4& drawn, const ZtVector4& stored, u32 colour,
                            const f32* normal, const f32* tangent) {
    put32(out, bitsOf(drawn.x));
    put32(out + 4, bitsOf(drawn.y));
    put32(out + 8, bitsOf(drawn.z));
    put32(out + 12, colour);
    const ZtVector4 t = d.mTexMatrix.transform(ZtVector4(stored.x, stored.y, stored.z, 1.f));
    const f32 u = t.x / t.w * (d.mUvMax[0] - d.mUvMin[0]) + d.mUvMin[0];
    const f32 v = t.y / t.w * (d.mUvMax[1] - d.mUvMin[1]) + d.mUvMin[1];
    put16(out + 16, packCoord(u));
    put16(out + 18, packCoord(v));
    put16(out + 20, u16(d.mVertexWordA));
    put16(out + 22, u16(d.mVertexWordB - 32768u));
    for (u32 i = 0; i < 3; ++i) out[24 + i] = packUnit(normal[i]);
    out[27] = u8(128 + ((d.mFlags >> 5) & 1));
    const f32 sign = (d.mFlags & 0x40) != 0 ? -1.f : 1.f;
    for (u32 i = 0; i < 3; ++i) out[28 + i] = packUnit(sign * tangent[i]);
    out[31] = d.mVertexByte;
}

void uAdhesion::drawDecals(cDraw* list, s32 alphaScale) {
    sPrimitive* system = sPrimitive::get();
    if (system == nullptr || mpTriList == nullptr) return;
    cPrim* prim = system->getPrim(list, 14, this);
    if (prim == nullptr || prim->mpBuffer == nullptr || prim->mpTagList == nullptr) return;
    if (mShadeEnable != 0) {
        const u32 shade[8] = {bitsOf(mShadeA), bitsOf(mShadeB), u32(mShadeMode), bitsOf(mShadeWeight[0]),
                              bitsOf(mShadeWeight[1]), bitsOf(mShadeWeight[2]), 0, 0};
        setConstant(prim, list, 6, shade, 8);
    }
    cPrimBuffer& buffer = *prim->mpBuffer;
    for (const Triangle* t = mpTriList; t != nullptr; t = t->mpNext) {
        const Decal& d = *t->mpOwnerDecal;
        ZtVector4 drawn[3] = {t->mVertex[0], t->mVertex[1], t->mVertex[2]};
        ZtMatrix joint;
        if (d.mSkinMesh != NONE && sSkinJointMatrix != nullptr && sSkinJointMatrix(d.mSkinMesh, d.mSkinJoint, &joint))
            for (ZtVector4& v : drawn) {
                const ZtVector4 w = joint.transform(ZtVector4(v.x, v.y, v.z, 1.f));
                v = ZtVector4(w.x, w.y, w.z, 0.f);
            }
        const u32 light[4] = {bitsOf(drawn[0].x), bitsOf(drawn[0].y), bitsOf(drawn[0].z), d.mLightMask & mLightGroup};
        setConstant(prim, list, 0, light, 4);

        const nPrim::TexEntry entry = {getTextureFlags(d), {d.mpTexture[0], d.mpTexture[1], d.mpTexture[2], nullptr}};
        u32 handle = prim->mTexHandle.find(entry);
        if (handle == 0) handle = prim->mTexHandle.add(entry);
        if (d.mpTexture[2] != nullptr) {
            const u32 words[4] = {bitsOf(d.mTexParam[0]), bitsOf(d.mTexParam[1]), bitsOf(d.mTexParam[2]), 0};
            setConstant(prim, list, 2, words, 4);
        }
        if ((d.mFlags & 0x10) != 0) {
            const u32 words[4] = {bitsOf(d.mDetail[0]), bitsOf(d.mDetail[1]), bitsOf(d.mDetail[2]),
                                  bitsOf(d.mDetail[3])};
            setConstant(prim, list, 3, words, 4);
        }

        const u32 colour = scaleAlpha(d.mColor, alphaScale);
        if ((colour >> 24) == 0) continue;
        const f32 first[3] = {drawn[0].x, drawn[0].y, drawn[0].z};
        const s32 depth = prim->getDepthKey(first);
        if (depth < 0) continue;

        // Three vertices from the batch's reservation, in a new block when
        // the current one is full.
        const u32 bytes = 3 * VERTEX_SIZE;
        buffer.mPending = 0;
        if (u64(buffer.mUsed) + bytes > buffer.mCapacity) {
            buffer.alloc(sPrimitive::VERTEX_BLOCK);
            if (buffer.mCapacity < bytes) continue;
        }
        u8* vertices = buffer.mpCurrent;
        for (u32 i = 0; i < 3; ++i)
            writeVertex(vertices + i * VERTEX_SIZE, d, drawn[i], t->mVertex[i], colour, t->mNormal, t->mTangent);
        buffer.mPending = bytes;
        buffer.commit();

        const u32 key = u32(depth < 0x7FFE ? depth : 0x7FFE);
        nPrim::Record r = {};
        r.mHeader = makeHeader(d.mState, handle);
        r.mFlags = d.mState2;
        r.mSortKey = (((prim->mPass & 31) << 15 | key) << 12) | (prim->mPriority & 0xFFF);
        r.mpBuffer = &buffer;
        // Without command memory for the copy the record refers to no set.
        r.mpConstant = (r.mFlags & cPrim::CONSTANT_FLAGS) != 0 ? prim->copyConstants() : nullptr;
        r.mpVertex = vertices;
        r.mVertexNum = 3;
        r.mIndexNum = 6;
        prim->mpTagList->addRecords(&r, 1);
    }
}
