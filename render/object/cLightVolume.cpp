// Deferred light volumes: set-up of each kind's volume, culling and fading,
// the one- or two-pass choice and the records of each pass.

#include "render/object/cLightVolume.h"

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "render/device/sRender.h"
#include "render/draw/cDraw.h"
#include "render/light/uLight.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shadow/uShadow.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace nDraw;

namespace {

constexpr f32 PI = 3.14159265358979323846f;
constexpr f32 TINY = 1.1920929e-7f;
constexpr u32 BLEND_FACTOR = 0x00FFFFFF;
constexpr u32 TOPOLOGY_SHIFT = 21;
constexpr u32 TOPOLOGY_MASK = 0xFFu << TOPOLOGY_SHIFT;
constexpr u32 TOPOLOGY_LIST = 3;
constexpr u32 TOPOLOGY_STRIP = 4;
constexpr u32 STRIDE = 12;
constexpr u32 DRAWER_SHIFT = 9;
constexpr u32 DRAWER_MASK = 3u << DRAWER_SHIFT;
constexpr u32 OPTION_DEFERRED = 0x4000;

// ---- draw-state helpers ----

u32 hashOf(const cDraw& list, u32 index) {
    return list.mpShaderId != nullptr && index < list.mShaderObjectNum ? list.mpShaderId[index].mWord & 0xFFFFF : 0;
}
uintptr_t defaultValue(const cDraw& list, u32 index) {
    return index < list.mShaderObjectNum && list.mpDefaultSlot != nullptr ? list.mpDefaultSlot[index].mValue : 0;
}
// Slot `index` at its own default value.
void own(cDraw& list, u32 index) { list.selectSlot(index, index, index); }
// Slot `index` takes the default value of object `from`.
void take(cDraw& list, u32 index, u32 from) {
    list.selectSlot(index, from, (((hashOf(list, index) ^ hashOf(list, from)) & 0xFFFFF) << 12) | from);
}
void bind(cDraw& list, u32 index, Texture* texture) { list.bindTexture(index, texture, hashOf(list, index)); }

void setBlend(cDraw& list, u32 object) {
    cDrawState& s = list.getState();
    auto* state = reinterpret_cast<BlendState*>(defaultValue(list, object));
    if (s.mpBlendState == state && s.mBlendFactor == BLEND_FACTOR) return;
    s.mpBlendState = state;
    s.mBlendFactor = BLEND_FACTOR;
    s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
}
void setDepth(cDraw& list, u32 object, u32 reference) {
    cDrawState& s = list.getState();
    auto* state = reinterpret_cast<DepthStencilState*>(defaultValue(list, object));
    if (s.mpDepthStencilState == state && (s.mRenderStateWord & 0xFF) == reference) return;
    s.mpDepthStencilState = state;
    s.mRenderStateWord = (s.mRenderStateWord & ~0xFFu) | (reference & 0xFF) | cDrawState::RENDER_STATE_DIRTY;
}
void setRasterizer(cDraw& list, u32 object) {
    cDrawState& s = list.getState();
    auto* state = reinterpret_cast<RasterizerState*>(defaultValue(list, object));
    if (s.mpRasterizerState == state) return;
    s.mpRasterizerState = state;
    s.mRenderStateWord |= cDrawState::RENDER_STATE_DIRTY;
}
void setDrawerBits(cDraw& list, u32 bits) {
    cDrawState& s = list.getState();
    const u32 word = (s.mRenderStateWord & ~DRAWER_MASK) | (bits << DRAWER_SHIFT);
    if (word != (s.mRenderStateWord & ~cDrawState::RENDER_STATE_DIRTY))
        s.mRenderStateWord = word | cDrawState::RENDER_STATE_DIRTY;
}
void setTechnique(cDraw& list, u32 variant) {
    cDrawState& s = list.getState();
    if (s.mTechnique == cLightVolume::TECHNIQUE && s.mVariant == variant && s.mSecondShader == 0) return;
    s.mTechnique = cLightVolume::TECHNIQUE;
    s.mTechniqueIndex = u16(handleIndex(cLightVolume::TECHNIQUE));
    s.mVariant = u16(variant);
    s.mSecondShader = 0;
    s.mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
}
void setTopology(cDraw& list, u32 topology) {
    cDrawState& s = list.getState();
    if ((s.mPipelineFlags & TOPOLOGY_MASK) == (topology << TOPOLOGY_SHIFT)) return;
    s.mPipelineFlags = (s.mPipelineFlags & ~TOPOLOGY_MASK) | (topology << TOPOLOGY_SHIFT) | cDrawState::PIPELINE_STATE;
}
// Alpha test off: compare code 7, reference 0, permit bit on.
void resetAlpha(cDraw& list) {
    cDrawState& s = list.getState();
    constexpr u32 fields = (0xFFu << 3) | (0xFFu << 11) | (1u << 19) | (1u << 20);
    const u32 wanted = (7u << 3) | (1u << 19);
    if ((s.mPipelineFlags & fields) == wanted) return;
    s.mPipelineFlags = (s.mPipelineFlags & ~fields) | wanted | cDrawState::PIPELINE_STATE;
}
void lightGroup(cDraw& list, uLight* light) {
    if (sScene* scene = sScene::get()) scene->setLightGroup(&list, u8(light->mGroup));
}
void comparisonTexture(cDraw& list) {
    Texture* t = cLightVolume::sSceneLink.getComparisonTexture != nullptr
                     ? cLightVolume::sSceneLink.getComparisonTexture()
                     : nullptr;
    bind(list, 883, t);
}
void updateShader(cDraw& list) {
    if (cDraw::sShaderLink.updateShader != nullptr) cDraw::sShaderLink.updateShader(&list);
}
void commitDraw(cDraw& list) {
    if (cDraw::sShaderLink.commitDraw != nullptr) cDraw::sShaderLink.commitDraw(&list);
}

Scene* sceneOf(cDraw& list) { return list.getState().mpScene; }

// |view-space depth| of a world point: the third column of the view matrix.
f32 viewDepth(const cDraw& list, const f32* p) {
    const f32* v = list.getViewMatrix();
    return std::fabs(p[0] * v[2] + p[1] * v[6] + p[2] * v[10] + v[14]);
}

ZtMatrix scaleTranslate(const ZtVector3& scale, const ZtVector3& at) {
    ZtMatrix m;
    m.m[0][0] = scale.x;
    m.m[1][1] = scale.y;
    m.m[2][2] = scale.z;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    m.m[3][3] = 1.f;
    return m;
}

// The rotation (rows 0-2) turning unit vector a onto unit vector b along
// the shortest arc; a half-turn about y when they are nearly opposite.
ZtMatrix rotationOnto(const ZtVector3& a, const ZtVector3& b) {
    ZtMatrix r = ZtMatrix::identity();
    const f32 c = a.dot(b);
    if (c < -0.999f) {
        r.m[0][0] = -1.f;
        r.m[2][2] = -1.f;
        return r;
    }
    const ZtVector3 v = a.cross(b);
    const f32 k = 1.f / (1.f + c);
    // Row-vector form of I + [v]x + [v]x^2 / (1 + c): the transpose.
    const f32 vx[3][3] = {{0.f, -v.z, v.y}, {v.z, 0.f, -v.x}, {-v.y, v.x, 0.f}};
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) {
            f32 sq = 0.f;
            for (u32 n = 0; n < 3; ++n) sq += vx[i][n] * vx[n][j];
            r.m[i][j] = (i == j ? 1.f : 0.f) - vx[i][j] + sq * k;
        }
    return r;
}

ZtVector3 unitOr(ZtVector3 v, const ZtVector3& fallback) {
    const f32 len = v.length();
    if (!(len >= TINY)) return fallback;
    return v * (1.f / len);
}

ZtVector3 row(const ZtMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

// Records a non-indexed draw of all of `mesh`'s vertices.
void drawMesh(cDraw& list, VertexBuffer* mesh) {
    if (mesh == nullptr) return;
    setTopology(list, TOPOLOGY_LIST);
    updateShader(list);
    if ((list.mFlags & (cDraw::FLAG_SHADER_FAILED | cDraw::FLAG_DRAW_NOTHING)) == 0 && list.hasEntryRoom()) {
        auto* binding = static_cast<GeometryBinding*>(list.allocCommand(GEOMETRY_BINDING_SPACE));
        auto* draw = binding != nullptr ? static_cast<DrawCommand*>(list.allocCommand(DRAW_COMMAND_SPACE)) : nullptr;
        if (draw != nullptr) {
            std::memset(binding, 0, sizeof(*binding));
            binding->mpVertexBuffer[0] = mesh;
            binding->mStride[0] = u8(STRIDE);
            const cDrawState& s = list.getState();
            std::memset(draw, 0, sizeof(*draw));
            draw->mHeader = list.nextHeader(CMD_DRAW);
            draw->mpTargetBlock = s.mpTargetBlock;
            draw->mpRenderStateBlock = s.mpRenderStateBlock;
            draw->mpShaderBlock = s.mpShaderBlock;
            draw->mpGeometry = binding;
            draw->mCount = mesh->getSize() / STRIDE;
            draw->mStart = 0;
            list.appendEntry(draw);
            mesh->stamp();
        }
    }
    commitDraw(list);
}

} // namespace

// ---------------------------------------------------------------- shapes

void cVolumeSphere::update(const ZtVector3& position, f32 radius) {
    const f32 s = radius * MESH_SCALE;
    mMatrix = scaleTranslate({s, s, s}, position);
    mSphere.pos = position;
    mSphere.r = s;
}

void cVolumeSphere::drawVolume(cDraw& list) {
    drawMesh(list, cLightVolume::sSceneLink.getMesh != nullptr ? cLightVolume::sSceneLink.getMesh(0) : nullptr);
}

bool cVolumeSphere::contains(const ZtOBB& box) const { return ZtCollision::testSphereOBB(&mSphere, &box); }

void cVolumeCone::update(const ZtVector3& position, const ZtVector3& direction, f32 angle, f32 range) {
    const ZtVector3 dir = unitOr(direction, {0.f, 0.f, -1.f});
    const f32 half = angle * 0.5f * PI / 180.f;
    const f32 r = std::tan(half) * range * cVolumeSphere::MESH_SCALE;
    const ZtMatrix rotation = rotationOnto({0.f, 0.f, -1.f}, dir);
    ZtMatrix scale = scaleTranslate({r, r, range}, {});
    ZtMatrix translate = scaleTranslate({1.f, 1.f, 1.f}, position);
    mMatrix = scale * rotation * translate;
    mShape.mApex = position;
    mShape.mAxis = dir;
    mShape.mHalfAngle = half;
    mShape.mLength[0] = range * cVolumeSphere::MESH_SCALE - range;
    mShape.mLength[1] = range * cVolumeSphere::MESH_SCALE;
}

void cVolumeCone::drawVolume(cDraw& list) {
    drawMesh(list, cLightVolume::sSceneLink.getMesh != nullptr ? cLightVolume::sSceneLink.getMesh(1) : nullptr);
}

bool cVolumeCone::contains(const ZtOBB& box) const { return testConeOBB(mShape, box); }

bool cVolumeCone::testConeOBB(const Shape& cone, const ZtOBB& box) {
    const ZtVector3 a = cone.mAxis;
    const f32 t = std::tan(std::clamp(cone.mHalfAngle, 0.f, 1.5707f));
    const ZtVector3 centre = row(box.coord, 3);
    const ZtVector3 axes[3] = {row(box.coord, 0), row(box.coord, 1), row(box.coord, 2)};
    const f32 e[3] = {box.extent.x, box.extent.y, box.extent.z};
    auto separated = [&](ZtVector3 n) {
        const f32 len = n.length();
        if (!(len >= 1e-6f)) return false;
        n = n * (1.f / len);
        const f32 an = a.dot(n);
        const f32 across = std::sqrt(std::max(0.f, 1.f - an * an));
        f32 lo = 0.f, hi = 0.f;
        for (u32 k = 0; k < 2; ++k) {
            const f32 l = cone.mLength[k];
            const f32 mid = (cone.mApex + a * l).dot(n);
            const f32 reach = std::fabs(l) * t * across;
            lo = k == 0 ? mid - reach : std::min(lo, mid - reach);
            hi = k == 0 ? mid + reach : std::max(hi, mid + reach);
        }
        const f32 c = centre.dot(n);
        f32 r = 0.f;
        for (u32 i = 0; i < 3; ++i) r += e[i] * std::fabs(axes[i].dot(n));
        return c + r < lo || c - r > hi;
    };
    if (separated(a)) return false;
    for (const ZtVector3& u : axes) {
        if (separated(u)) return false;
        if (separated(a.cross(u))) return false;
    }
    const ZtVector3 toCentre = centre - cone.mApex;
    if (separated(toCentre - a * toCentre.dot(a))) return false;
    return true;
}

// ---------------------------------------------------------------- volumes

cLightVolume::SceneLink cLightVolume::sSceneLink;
cLightVolume::Settings cLightVolume::sDefaultSettings;

cLightVolume::Settings cLightVolume::readSettings() {
    Settings out = sDefaultSettings;
    if (const sRender* r = sRender::get()) {
        out.mHybridLighting = r->mDeferredLightingHybridLighting;
        out.mForcedForward = r->mDeferredLightingForcedForwardRendering;
        out.mFadeOut = r->mDeferredLightingFadeOutLighting;
        out.mFadeDistance = r->mDeferredLightingFadeOutLightinDistance;
        out.mLodThreshold = r->mDeferredLightingLodThreshold;
    }
    return out;
}

bool cLightVolume::wantsGroup(uLight* light) const { return light->mShaderId[0] != 0 && light->isLocal(); }

bool cLightVolumeScreen::wantsGroup(uLight* light) const {
    return light->mShaderId[0] != 0 && !readSettings().mHybridLighting;
}

void cLightVolume::update(uLight* light) {
    if (light == nullptr) return;
    const u64 old = light->mUnitGroup;
    const u64 now = wantsGroup(light) ? old | GROUP_BITS : old & ~GROUP_BITS;
    if (now == old) return;
    light->mUnitGroup = now;
    if (sUnit* units = sUnit::get()) units->requestGroupUpdate(light);
}

void cLightVolumeMesh::update(uLight* light) {
    if (light == nullptr) return;
    cLightVolume::update(light);
    if ((light->mUnitGroup & GROUP_BITS) == GROUP_BITS) setup(light);
}

void cLightVolume::setLightBlend(cDraw& list) {
    const Scene* scene = sceneOf(list);
    const bool two = scene != nullptr && scene->mLightAccumulationMode == 2;
    const bool low = scene != nullptr && scene->mLightAccumulationPrecision == 3;
    setBlend(list, low ? (two ? 620 : 619) : (two ? 618 : 404));
}

bool cLightVolumeMesh::cull(cDraw& list, uLight* light) {
    if (!light->isLocal()) return true;
    const f32* sphere = &light->mSphere.x;
    // A sphere across all six planes (mask 0), such as a light enclosing
    // the view, is drawn.
    if (list.isVisibleSphere(sphere) == -1 || list.isOccludedSphere(sphere)) return true;
    const f32 d = viewDepth(list, sphere);
    const Settings settings = readSettings();
    f32 fade = 1.f;
    if (settings.mFadeOut) {
        const f32 l = settings.mFadeDistance;
        if (light->isFading()) {
            if (d > l) return true;
            fade = l > 0.f ? std::clamp((l - d) / (0.2f * l), 0.f, 1.f) : 1.f;
        }
    }
    const f32 block[3] = {fade, d - sphere[3], d + sphere[3]};
    if (u32* b = list.newBlock(621, nullptr, 3)) {
        std::memcpy(b, block, sizeof block);
        list.getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    return false;
}

void cLightVolumeMesh::buildNearBox(const cDraw& list) {
    const f32* world = list.getInverseViewMatrix();
    std::memcpy(mNearBox.coord.m, world, sizeof mNearBox.coord.m);
    const f32* ip = list.getInvProjMatrix();
    // (1, 1, 0, 1) times the inverse projection.
    f32 p[4];
    for (u32 c = 0; c < 4; ++c) p[c] = ip[0 * 4 + c] + ip[1 * 4 + c] + ip[3 * 4 + c];
    if (p[3] > 0.f)
        for (u32 c = 0; c < 3; ++c) p[c] /= p[3];
    mNearBox.extent = {std::fabs(p[0]), std::fabs(p[1]), std::fabs(p[2])};
}

void cLightVolumeMesh::draw(cDraw& list, uLight* light, bool translucent) {
    const bool inside = isCameraInside(list, light);
    const Scene* scene = sceneOf(list);
    const bool twoTargets = scene != nullptr && scene->mLightAccumulationMode == 2;

    // Volume transform: the first three rows of the transposed matrix.
    const ZtMatrix m = getMatrix();
    f32 rows[12];
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) rows[r * 4 + c] = m.m[c][r];
    if (u32* b = list.newBlock(337, nullptr, 12)) {
        std::memcpy(b, rows, sizeof rows);
        list.getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    }
    lightGroup(list, light);
    comparisonTexture(list);
    resetAlpha(list);

    bool onePass = false;
    if (!inside) {
        const f32 r = light->mSphere.w;
        const f32 d = std::max(viewDepth(list, &light->mSphere.x), TINY);
        const f32 q = r * r * (translucent ? 0.25f : 1.f) / (d * d);
        onePass = q < readSettings().mLodThreshold;
    }
    const u32 variant = twoTargets ? 5 : 4;
    if (onePass) {
        mLastPassNum = 1;
        setTechnique(list, variant);
        setLightBlend(list);
        setDepth(list, 408, 0);
        setRasterizer(list, 415);
        own(list, 1718);
        const u32 handle1722 = 1722 < list.mShaderObjectNum ? list.getSlots()[1722].mHandle : 0;
        if (handle1722 == HANDLE_1722_OWN || handle1722 == 1722) take(list, 1724, 1725);
        else own(list, 1724);
        drawVolume(list);
        own(list, 1724);
    } else {
        mLastPassNum = 2;
        own(list, 1724);
        static constexpr f32 kZero[4] = {0.f, 0.f, 0.f, 0.f};
        list.clear(0x20, kZero, 1.f, translucent ? 0 : 1);
        // Marking pass: the stencil records where the volume lies.
        setDrawerBits(list, 1);
        setRasterizer(list, 428);
        if (translucent) setDepth(list, 606, 1);
        else setDepth(list, 607, 0);
        setTechnique(list, twoTargets ? 1 : 0);
        take(list, 1718, 1719);
        drawVolume(list);
        // Lighting pass over the marked pixels.
        setDrawerBits(list, 2);
        setTechnique(list, variant);
        setLightBlend(list);
        setDepth(list, inside ? 611 : 610, 0);
        setRasterizer(list, inside ? 428 : 415);
        own(list, 1718);
        drawVolume(list);
        setDrawerBits(list, 0);
    }
    own(list, 1718);
}

void cLightVolumeScreen::draw(cDraw& list, uLight* light, bool) {
    const Scene* scene = sceneOf(list);
    const bool twoTargets = scene != nullptr && scene->mLightAccumulationMode == 2;
    lightGroup(list, light);
    comparisonTexture(list);
    own(list, 1718);
    setDepth(list, 405, 0);
    resetAlpha(list);
    setTechnique(list, twoTargets ? 9 : 8);
    setRasterizer(list, 414);
    setLightBlend(list);
    setTopology(list, TOPOLOGY_STRIP);
    updateShader(list);
    if (auto* v = static_cast<f32*>(list.allocVertexMemory(4, STRIDE))) {
        static constexpr f32 kQuad[12] = {-1.f, 1.f, 0.f, -1.f, -1.f, 0.f, 1.f, 1.f, 0.f, 1.f, -1.f, 0.f};
        std::memcpy(v, kQuad, sizeof kQuad);
    }
    commitDraw(list);
    own(list, 1718);
}

void drawUnitCube(cDraw& list) {
    static constexpr f32 kCorner[24] = {-1.f, 1.f, -1.f, 1.f, 1.f, -1.f, 1.f, -1.f, -1.f, -1.f, -1.f, -1.f,
                                        -1.f, 1.f, 1.f,  1.f, 1.f, 1.f,  1.f, -1.f, 1.f,  -1.f, -1.f, 1.f};
    static constexpr u16 kIndex[36] = {0, 1, 2, 0, 2, 3, 1, 5, 6, 1, 6, 2, 5, 4, 7, 5, 7, 6,
                                       4, 0, 3, 4, 3, 7, 4, 5, 1, 4, 1, 0, 3, 2, 6, 3, 6, 7};
    setTopology(list, TOPOLOGY_LIST);
    updateShader(list);
    u16* indices = nullptr;
    if (auto* v = static_cast<f32*>(list.allocIndexedVertexMemory(0, 8, 36, STRIDE, &indices))) {
        std::memcpy(v, kCorner, sizeof kCorner);
        if (indices != nullptr) std::memcpy(indices, kIndex, sizeof kIndex);
    }
    commitDraw(list);
}

// ---- kinds ----

void cLightVolumeBox::setup(uLight* light) {
    const ZtVector3& lo = light->mAABB[0];
    const ZtVector3& hi = light->mAABB[1];
    mMatrix = scaleTranslate((hi - lo) * 0.5f, (lo + hi) * 0.5f);
}

bool cLightVolumeBox::isCameraInside(cDraw& list, uLight* light) {
    buildNearBox(list);
    ZtOBB region;
    region.coord = ZtMatrix::identity();
    const ZtVector3 c = (light->mAABB[0] + light->mAABB[1]) * 0.5f;
    region.coord.m[3][0] = c.x;
    region.coord.m[3][1] = c.y;
    region.coord.m[3][2] = c.z;
    const ZtVector3 h = (light->mAABB[1] - light->mAABB[0]) * 0.5f;
    region.extent = {std::fabs(h.x), std::fabs(h.y), std::fabs(h.z)};
    return ZtCollision::testOBBOBB(&region, &mNearBox);
}

void cLightVolumePoint::setup(uLight* light) {
    const auto* point = static_cast<uPointLight*>(light);
    mSphere.update(point->mPos, point->mEnd);
}

bool cLightVolumePoint::isCameraInside(cDraw& list, uLight*) {
    buildNearBox(list);
    return mSphere.contains(mNearBox);
}

void cLightVolumeOriented::finish() {
    mMatrix = scaleTranslate(mBox.extent, {}) * mBox.coord;
}

bool cLightVolumeOriented::isCameraInside(cDraw& list, uLight*) {
    buildNearBox(list);
    return ZtCollision::testOBBOBB(&mBox, &mNearBox);
}

void cLightVolumeCapsule::setup(uLight* light) {
    const auto* capsule = static_cast<uCapsuleLight*>(light);
    const ZtVector3 a = capsule->mPos0, b = capsule->mPos1;
    const f32 r = capsule->mEnd;
    const ZtVector3 ab = b - a;
    const f32 len = ab.length();
    const ZtVector3 u = len < TINY ? ZtVector3{0.f, 0.f, 1.f} : ab * (1.f / len);
    const ZtVector3 c = (a + b) * 0.5f;
    mBox.coord = rotationOnto({0.f, 0.f, 1.f}, u);
    mBox.coord.m[3][0] = c.x;
    mBox.coord.m[3][1] = c.y;
    mBox.coord.m[3][2] = c.z;
    mBox.extent = {r, r, len * 0.5f + r};
    finish();
}

void cLightVolumeSpot::setup(uLight* light) {
    const auto* spot = static_cast<uSpotLight*>(light);
    mCone.update(spot->mPos, spot->mDir, spot->mCone, spot->mEnd);
}

bool cLightVolumeSpot::isCameraInside(cDraw& list, uLight*) {
    buildNearBox(list);
    return mCone.contains(mNearBox);
}

void cLightVolumeCuboid::setup(uLight* light) {
    const auto* cuboid = static_cast<uCuboidLight*>(light);
    ZtMatrix view;
    view.lookAtRH(cuboid->mPos, cuboid->mPos + cuboid->mDir, cuboid->mUpDir);
    mBox.coord.inverse(view);
    const ZtVector3 dir = unitOr(cuboid->mDir, {0.f, 0.f, -1.f});
    const f32 forward = (cuboid->mIncreaseStart + cuboid->mDecreaseEnd) * 0.5f;
    mBox.coord.m[3][0] += dir.x * forward;
    mBox.coord.m[3][1] += dir.y * forward;
    mBox.coord.m[3][2] += dir.z * forward;
    mBox.extent = {cuboid->mWidth * 0.5f, cuboid->mHeight * 0.5f,
                   (cuboid->mDecreaseEnd - cuboid->mIncreaseStart) * 0.5f};
    finish();
}

// ---------------------------------------------------------------- entries

cLightVolume* createLightVolume(uLight* light) {
    if (light == nullptr || !light->isLocal()) return new cLightVolumeScreen();
    if (light->isKindOf(&uPointLight::DTI)) return new cLightVolumePoint();
    if (light->isKindOf(&uCapsuleLight::DTI)) return new cLightVolumeCapsule();
    if (light->isKindOf(&uSpotLight::DTI)) return new cLightVolumeSpot();
    if (light->isKindOf(&uCuboidLight::DTI)) return new cLightVolumeCuboid();
    return new cLightVolumeBox();
}

void drawLight(cLightVolume* volume, cDraw& list, uLight* light) {
    if (volume == nullptr || light == nullptr) return;
    if (cLightVolume::readSettings().mForcedForward) return;
    if (light->mShaderId[0] == 0) return;
    cDrawState& s = list.getState();
    if ((s.mDrawMask & 0x11) == 0) return;
    if ((light->mGroup & 0xFF) == 0) return;
    Scene* scene = s.mpScene;
    if (scene == nullptr || (scene->mOption & OPTION_DEFERRED) == 0) return;
    if (volume->cull(list, light)) return;
    if (std::fabs(light->mColor[0]) < TINY && std::fabs(light->mColor[1]) < TINY && std::fabs(light->mColor[2]) < TINY)
        return;

    uShadow* shadow = nullptr;
    if ((s.mDrawMask & 1) != 0 && cLightVolume::sSceneLink.getShadow != nullptr)
        shadow = cLightVolume::sSceneLink.getShadow(light);
    const bool g0 = light->mShadowGroup0 > 0.f, g1 = light->mShadowGroup1 > 0.f;
    if (shadow != nullptr) {
        shadow->bind(&list, 0, 0);
        own(list, 1620);
        take(list, 1658, 2255);
        if (g0) take(list, 1707, 1716);
        else if (g1) take(list, 1707, 1717);
        else own(list, 1707);
    }
    light->bindLight(&list, 0, false, 0);
    list.setStateWordLogged(0, cLightVolume::INPUT_LAYOUT);

    // One light's draws stay together within each pass.
    const u32 order = u32(reinterpret_cast<uintptr_t>(light) >> 4) & 0x7FFFFFF;
    auto shadowVariants = [&](u32 both, u32 only0, u32 only1) {
        if (g0 && g1) take(list, 1707, both);
        else if (g0) take(list, 1707, only0);
        else if (g1) take(list, 1707, only1);
        else own(list, 1707);
        bind(list, 848, g0 || g1 ? scene->mpLightMask : nullptr);
    };

    if ((scene->mOption & Scene::OPTION_TRANSLUCENT) != 0) {
        if (shadow == nullptr) {
            if (scene->mTransMode == 2) own(list, 1711);
            else take(list, 1711, 1712);
            shadowVariants(1715, 1713, 1714);
        }
        bind(list, 882, scene->mPass[8][0]);
        bind(list, 838, scene->mPass[8][1]);
        take(list, 1720, 1721);
        list.setScenePass(9, false);
        s.mSortWord = (s.mSortWord & 31) | (order << 5);
        volume->draw(list, light, true);
    }

    if (shadow == nullptr) shadowVariants(1710, 1708, 1709);
    bind(list, 882, scene->mPass[4][0]);
    bind(list, 787, scene->mpDepthRead);
    own(list, 1720);
    list.setScenePass(7, false);
    s.mSortWord = (s.mSortWord & 31) | (order << 5);
    volume->draw(list, light, false);

    own(list, 1707);
}
