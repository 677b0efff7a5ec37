// Sorting, joining and geometry of the primitive system.

#include "framework/ZtMath.h"
#include "render/draw/cDraw.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/prim/sPrimitive.h"
#include "runtime/sScene.h"

#include <cstring>

using namespace nPrim;

namespace {

constexpr u32 CONSTANT_SCREEN = 0x283;
constexpr u32 CONSTANT_FRAME = 0x285;
constexpr u32 SLOT_DEPTH_READ = 0x381;
constexpr u32 SLOT_SCREEN = 0x384;
constexpr u32 KEY_DEPTH_READ = 0x75926000;
constexpr u32 KEY_SCREEN = 0x890F8000;
constexpr u32 LIST_FLAG_CONSTANTS = 0x02;
constexpr u32 TOPOLOGY_LINE_STRIP = 2;
constexpr u32 TOPOLOGY_TRIANGLE_STRIP = 4;

bool isLineKind(u32 kind) { return kind == 1 || kind == 9; }

bool isStripKind(u32 kind) {
    switch (kind) {
    case 2: case 3: case 4: case 10: case 11: case 12: case 13: case 17: case 18: return true;
    default: return false;
    }
}

// What a record adds to a group: vertices and indices, from its vertex
// count (so the geometry written always matches the reservation).
u32 vertexNeed(u32 kind, u32 n) { return isLineKind(kind) ? n + 2 : n; }
u32 indexNeed(u32 kind, u32 n, bool first) {
    if (isLineKind(kind)) return n + 2;
    const u32 m = ((n + 1) & ~1u) + 2;
    return first ? m - 1 : m;
}

void bindSceneTexture(cDraw* list, u32 slot, nDraw::Texture* texture, u32 key) {
    if (texture == nullptr || slot >= list->mShaderObjectNum) return;
    if (list->getSlots()[slot].mValue == reinterpret_cast<uintptr_t>(texture)) return;
    texture->stamp();
    list->setSlotLogged(slot, reinterpret_cast<uintptr_t>(texture), key | texture->getCRC());
}

f32 inverse(f32 span) { return span > 0.f ? 1.f / span : 0.f; }

} // namespace

void sPrimitive::writeFrameConstants(cDraw* list) {
    cDrawState& s = list->getState();
    const u32 held = list->mFlags & LIST_FLAG_CONSTANTS;
    list->mFlags |= LIST_FLAG_CONSTANTS;

    if (auto* c = reinterpret_cast<f32*>(list->newBlock(CONSTANT_SCREEN, nullptr, 16))) {
        const f32 w = f32(s64(s.mViewport[2]) - s.mViewport[0]);
        const f32 h = f32(s64(s.mViewport[3]) - s.mViewport[1]);
        c[0] = 1.f / w;
        c[1] = -1.f / h;
        c[2] = -1.f / w;
        c[3] = 1.f / h;
        if (mpScreenTexture != nullptr && mpScreenTexture->getWidth() != 0 && mpScreenTexture->getHeight() != 0) {
            const f32 tw = f32(mpScreenTexture->getWidth()), th = f32(mpScreenTexture->getHeight());
            c[4] = f32(s.mViewport[0]) / tw;
            c[5] = f32(s.mViewport[1]) / th;
            c[6] = f32(s.mViewport[2]) / tw;
            c[7] = f32(s.mViewport[3]) / th;
        } else {
            c[4] = c[5] = c[6] = c[7] = 0.f;
        }
        c[8] = mSceneClampRange;
        c[12] = 1.f / f32(mVirtualScrW);
        c[13] = -1.f / f32(mVirtualScrH);
        c[14] = -1.f / f32(mVirtualScrW);
        c[15] = 1.f / f32(mVirtualScrH);
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }
    if (auto* c = reinterpret_cast<f32*>(list->newBlock(CONSTANT_FRAME, nullptr, 15))) {
        c[0] = mNearStart;
        c[1] = inverse(mNearEnd - mNearStart);
        c[2] = mFarStart;
        c[3] = inverse(mFarEnd - mFarStart);
        c[4] = mVolumeScale;
        c[5] = mParallaxScale;
        c[6] = f32(mParallaxMinLoop);
        c[7] = f32(mParallaxMaxLoop);
        if (mParallaxFadeEnd > mParallaxFadeStart) {
            const f32 k = 1.f / (mParallaxFadeEnd - mParallaxFadeStart);
            c[8] = k;
            c[9] = -(mParallaxFadeStart * k);
        } else {
            c[8] = c[9] = 0.f;
        }
        c[10] = mIntensityScale;
        c[11] = mRefractZThreshold;
        c[12] = mRefractZBlur;
        c[13] = mPrimAlphaClip;
        c[14] = mDepthCmpLimit;
        s.mPipelineFlags |= cDrawState::PIPELINE_STATE;
    }
    list->mFlags = (list->mFlags & ~LIST_FLAG_CONSTANTS) | held;
}

void sPrimitive::drawList(cDraw* list, const Part& part) {
    if (list == nullptr || part.mCount == 0 || part.mpEntry == nullptr) return;

    list->setScenePass(16, false);
    if (sScene* scene = sScene::get()) scene->selectSceneUnit(list, 1);

    const u32 r = mReductionDist > 32767 ? 32767 : mReductionDist;
    const u32 threshold = (32767 - r) << 12;

    cDrawState& s = list->getState();
    bool reduction = false;
    if (s.mpScene == nullptr) {
        bindSceneTexture(list, SLOT_SCREEN, mpScreenTexture, KEY_SCREEN);
    } else {
        bindSceneTexture(list, SLOT_DEPTH_READ, s.mpScene->mpDepthRead, KEY_DEPTH_READ);
        bindSceneTexture(list, SLOT_SCREEN,
                         mpScreenTexture != nullptr ? mpScreenTexture : s.mpScene->mpPassResolve[20], KEY_SCREEN);
        reduction = s.mpScene->mpMainTargetReduction != nullptr;
    }
    if ((s.mRenderStateWord & 0x100) != 0)
        s.mRenderStateWord = (s.mRenderStateWord & 0xEFF) | cDrawState::RENDER_STATE_DIRTY;
    writeFrameConstants(list);

    setOption(list, 0x745, mSceneClampType == 1 ? 0xE5D37746 : mSceneClampType == 2 ? 0xE8E14747 : 0x745);
    u32 layout = 0x88C;
    if (part.mTagKind != 0) {
        static const u32 kLayout[4] = {0x88C, 0x4DAEF88D, 0x08DE788E, 0xB78ED88F};
        layout = mScreenLayout < 4 ? kLayout[mScreenLayout] : 0x88C;
    }
    setOption(list, 0x88C, layout);
    for (u32 slot : {0x20Bu, 0x214u, 0x21Bu})
        if (slot < list->mShaderObjectNum && list->mpDefaultSlot != nullptr)
            list->getSlots()[slot] = list->mpDefaultSlot[slot];

    // Walk the sorted entries, joining neighbours that can share one draw.
    const void* cache[8] = {};
    bool open = false;
    u32 pass = 0;
    Group group = {};
    const void* const* constants = nullptr;
    const Entry* first = nullptr;
    u32 records = 0, vertices = 0, indices = 0;
    for (u32 i = 0; i < part.mCount; ++i) {
        const Entry& e = part.mpEntry[i];
        const Record* rec = e.mpRecord;
        if (rec == nullptr) continue;
        const u32 kind = rec->getKind();
        // Only strips and line strips are drawn here; a record too large
        // for 16-bit indices is dropped.
        if (!isStripKind(kind) && !isLineKind(kind)) continue;
        const u32 n = rec->mVertexNum;
        if (n == 0 || n > GROUP_LIMIT) continue;
        const u32 vNeed = vertexNeed(kind, n);
        if (vNeed > GROUP_LIMIT || indexNeed(kind, n, false) > GROUP_LIMIT) continue;
        u32 iNeed = indexNeed(kind, n, records == 0);

        const u32 keyPass = e.mKey >> 27;
        const bool joins = open && keyPass == pass && vertices + vNeed <= GROUP_LIMIT &&
                           indices + iNeed <= GROUP_LIMIT && rec->mpConstant == constants &&
                           (rec->mHeader & 0x3FFFFFF) == (group.mHeader & 0x3FFFFFF) && rec->mFlags == group.mFlags &&
                           (depthKeyOf(e.mKey) >> mDepthDiv) == (depthKeyOf(first->mKey) >> mDepthDiv);
        if (!joins) {
            if (records != 0 && vertices != 0 && indices != 0)
                drawBatch(list, pass, group, first, records, vertices, indices, part.mNo, cache, constants, reduction,
                          threshold);
            iNeed = indexNeed(kind, n, true);
            open = true;
            pass = keyPass;
            group = {rec->mHeader & 0x3FFFFFFF, rec->mFlags};
            constants = rec->mpConstant;
            first = &e;
            records = vertices = indices = 0;
        }
        ++records;
        vertices += vNeed;
        indices += iNeed;
    }
    if (records != 0 && vertices != 0 && indices != 0)
        drawBatch(list, pass, group, first, records, vertices, indices, part.mNo, cache, constants, reduction,
                  threshold);
}

void sPrimitive::drawBatch(cDraw* list, u32 pass, const Group& group, const Entry* first, u32 recordNum,
                           u32 vertexNum, u32 indexNum, u32 partNo, const void** cache, const void* const* constants,
                           bool reduction, u32 threshold) {
    const u32 d = depthKeyOf(first->mKey);
    u32 o = (((32766 - (d < 32766 ? d : 32766)) << 12) & 0x7FFF000) | (partNo & 0xFFF);
    if ((group.mFlags & ((1u << 0) | (1u << 21))) != 0) {
        pass = 20;
        o = (o & 0xF8000FFF) | ((o >> 4) & 0x7FF000);
    } else if (reduction && mAutoReduction && pass != 18 && pass != 22 && (group.mFlags & 2) == 0 &&
               ((group.mHeader >> 5) & 0x7FF) <= 1 && o > threshold) {
        pass = 18;
    }
    if (pass == 22) o = ((o >> 7) & 0xFFFE0) + (mScreenPassLayer << 20) + (partNo & 0x1F);
    list->setScenePass(pass, false);
    cDrawState& s = list->getState();
    s.mSortWord = (o << 5) | (s.mSortWord & 31);

    setupShader(list, group, cache, constants);
    setupBlendState(list, group);
    setupDepthState(list, group);
    drawGeometry(list, first, recordNum, vertexNum, indexNum);
}

u32 sPrimitive::drawGeometry(cDraw* list, const Entry* first, u32 recordNum, u32 vertexNum, u32 indexNum) {
    if (recordNum == 0 || indexNum == 0 || vertexNum == 0 || !mDrawPrimitive) return 0;
    const u32 kind = first->mpRecord != nullptr ? first->mpRecord->getKind() : 0;
    const bool strip = isStripKind(kind);
    const u32 topology = strip ? TOPOLOGY_TRIANGLE_STRIP : TOPOLOGY_LINE_STRIP;
    cDrawState& s = list->getState();
    if (((s.mPipelineFlags >> 21) & 0xFF) != topology)
        s.mPipelineFlags = (s.mPipelineFlags & ~(0xFFu << 21)) | (topology << 21) | cDrawState::PIPELINE_STATE;

    list->updateShader();
    u16* index = nullptr;
    auto* vertex = static_cast<u8*>(list->allocIndexedVertexMemory(0, vertexNum, indexNum, VERTEX_SIZE, &index));
    if (vertex == nullptr || index == nullptr) {
        list->commitDraw();
        return 0;
    }
    u16* const indexEnd = index + indexNum;
    u8* const vertexEnd = vertex + size_t(vertexNum) * VERTEX_SIZE;
    u32 b = 0;
    u32 written = 0;
    for (const Entry* e = first; written < recordNum; ++e) {
        const Record* r = e->mpRecord;
        if (r == nullptr || (!isStripKind(r->getKind()) && !isLineKind(r->getKind())) || r->mVertexNum == 0 ||
            r->mVertexNum > GROUP_LIMIT)
            continue;
        ++written;
        const u32 n = r->mVertexNum;
        const u32 vNeed = vertexNeed(r->getKind(), n);
        const u32 iNeed = indexNeed(r->getKind(), n, b == 0);
        // The group's counts were summed from the same records; never write
        // past the reservation should they disagree.
        if (vertex + size_t(vNeed) * VERTEX_SIZE > vertexEnd || index + iNeed > indexEnd) break;
        if (!strip) {
            for (u32 k = 0; k < n + 2; ++k) *index++ = u16(b + k);
            std::memcpy(vertex, r->mpVertex, VERTEX_SIZE);
            std::memset(vertex + 12, 0, 4);
            std::memcpy(vertex + VERTEX_SIZE, r->mpVertex, size_t(n) * VERTEX_SIZE);
            u8* last = vertex + size_t(n + 1) * VERTEX_SIZE;
            std::memcpy(last, r->mpVertex + size_t(n - 1) * VERTEX_SIZE, VERTEX_SIZE);
            std::memset(last + 12, 0, 4);
        } else {
            if (b > 0) *index++ = u16(b);
            for (u32 k = 0; k < n; ++k) *index++ = u16(b + k);
            if ((n & 1) != 0) *index++ = u16(b + n - 1);
            *index++ = u16(b + n - 1);
            std::memcpy(vertex, r->mpVertex, size_t(n) * VERTEX_SIZE);
        }
        vertex += size_t(vNeed) * VERTEX_SIZE;
        b += vNeed;
    }
    // Indices left over (never expected) repeat the last vertex.
    while (index < indexEnd) *index++ = u16(b == 0 ? 0 : b - 1);
    list->commitDraw();
    return recordNum;
}
