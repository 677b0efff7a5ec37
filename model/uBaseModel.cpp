#include "model/uBaseModel.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "render/object/nDrawCommandCache.h"
#include "runtime/sScene.h"
#include "runtime/sUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(uBaseModel, uCoord, 0, 0);

using namespace zmodel;

bool uBaseModel::sShadowCaster = false;

namespace {

ZtAllocator* allocator() { return ZtDTI::getAllocator(&uBaseModel::DTI); }
const rModel::MaterialLink& link() { return rModel::sMaterialLink; }

void releaseMaterial(nDraw::Material* m) {
    if (m != nullptr && link().releaseMaterial != nullptr) link().releaseMaterial(m);
}

rModel::MaterialLink::Info infoOf(nDraw::Material* m) {
    rModel::MaterialLink::Info info;
    if (m != nullptr && link().getInfo != nullptr) link().getInfo(m, &info);
    return info;
}

// Property accessors.
ZtObject* getModelP(uBaseModel* u) { return reinterpret_cast<ZtObject*>(u->mpModel); }
void setModelP(uBaseModel* u, rModel* m) { u->setModel(m); }
void allOnP(uBaseModel* u) { u->setAllParts(true); }
void allOffP(uBaseModel* u) { u->setAllParts(false); }
bool getPartP(uBaseModel* u, u32 i) { return u->isPartOn(i); }
void setPartP(uBaseModel* u, bool on, u32 i) { u->setPartOn(i, on); }
u32 partCountP(uBaseModel*) { return 128; }
u32 getLightAttrP(uBaseModel* u) { return u->getLightAttr(); }
void setLightAttrP(uBaseModel* u, u32 v) { u->setLightAttr(v); }
u32 getMaxLightP(uBaseModel* u) { return (u->mDrawFlagsB >> 25) & 0xF; }
void setMaxLightP(uBaseModel* u, u32 v) { u->mDrawFlagsB = (u->mDrawFlagsB & ~(0xFu << 25)) | ((v & 0xF) << 25); }
s32 getVFCullP(uBaseModel* u) { return u->getVFCullLevel(); }
void setVFCullP(uBaseModel* u, s32 v) { u->setVFCullLevel(v); }
s32 getLODP(uBaseModel* u) { return u->getLODType(); }
void setLODP(uBaseModel* u, s32 v) { u->setLODType(v); }
s32 getBiasP(uBaseModel* u) { return u->getPriorityBias(); }
void setBiasP(uBaseModel* u, s32 v) { u->setPriorityBias(v); }
u32 getCacheLevelP(uBaseModel* u) { return u->getCacheLevel(); }
void setCacheLevelP(uBaseModel* u, u32 v) { u->setCacheLevel(v); }
void clearCacheP(uBaseModel* u) { u->clearMaterialCache(); }
u32 getDrawPriorityP(uBaseModel* u) { return u->mDrawPriority; }
void setDrawPriorityP(uBaseModel* u, u32 v) { u->setDrawPriority(v); }
bool getInstancingP(uBaseModel* u) { return u->getInstancing(); }
void setInstancingP(uBaseModel* u, bool v) { u->setInstancing(v); }
bool getFixPosP(uBaseModel* u) { return u->getFixPosition(); }
void setFixPosP(uBaseModel* u, bool v) { u->setFixPosition(v); }
bool getShaderAttrP(uBaseModel* u) { return (u->mDrawFlagsB & uBaseModel::B_SHADER_ATTRIBUTES) != 0; }
void setShaderAttrP(uBaseModel* u, bool v) {
    u->mDrawFlagsB =
        v ? u->mDrawFlagsB | uBaseModel::B_SHADER_ATTRIBUTES : u->mDrawFlagsB & ~uBaseModel::B_SHADER_ATTRIBUTES;
}
ZtObject* getMaterialDataP(uBaseModel* u) { return u->getMaterialData(); }
void setMaterialDataP(uBaseModel* u, cResource* r) { u->setMaterialData(r); }
template <u32 Bit>
bool getFlagAP(uBaseModel* u) { return (u->mDrawFlagsA & Bit) != 0; }
template <u32 Bit>
void setFlagAP(uBaseModel* u, bool v) { u->mDrawFlagsA = v ? u->mDrawFlagsA | Bit : u->mDrawFlagsA & ~Bit; }
template <u32 Bit>
bool getFlagBP(uBaseModel* u) { return (u->mDrawFlagsB & Bit) != 0; }
template <u32 Bit>
void setFlagBP(uBaseModel* u, bool v) { u->mDrawFlagsB = v ? u->mDrawFlagsB | Bit : u->mDrawFlagsB & ~Bit; }
template <u32 Shift, u32 Bits>
u32 getFieldAP(uBaseModel* u) { return (u->mDrawFlagsA >> Shift) & ((1u << Bits) - 1); }
template <u32 Shift, u32 Bits>
void setFieldAP(uBaseModel* u, u32 v) {
    const u32 mask = ((1u << Bits) - 1) << Shift;
    u->mDrawFlagsA = (u->mDrawFlagsA & ~mask) | ((v << Shift) & mask);
}
s32 getShaderQualityP(uBaseModel* u) { return u->getShaderQuality(); }
void setShaderQualityP(uBaseModel* u, s32 v) { u->setShaderQuality(v); }
u32 getDebugFlagsP(uBaseModel* u) { return u32(u->getDebugFlags()); }
void setDebugFlagsP(uBaseModel* u, u32 v) { u->setDebugFlags(s32(v)); }
ZtObject* getMaterialP(uBaseModel* u, u32 i) { return reinterpret_cast<ZtObject*>(u->getWritableMaterial(i)); }
u32 materialCountP(uBaseModel* u) { return u->getMaterialNum(); }

} // namespace

uBaseModel::uBaseModel() {
    std::memset(mPartsOn, 0xFF, sizeof(mPartsOn));
    std::memset(mPartsSnapshot, 0, sizeof(mPartsSnapshot));
    setDrawMode(7);
    mLmat.setIdentity();
    mWmat.setIdentity();
}

uBaseModel::~uBaseModel() {
    if (mpModel != nullptr) mpModel->release();
    mpModel = nullptr;
    clearMaterialCache();
    releaseSlots();
    if (mpMaterialData != nullptr) mpMaterialData->release();
    mpMaterialData = nullptr;
}

void uBaseModel::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uCoord::registerProperties(list);
    list->addProperty(P::accessor<&getModelP, &setModelP>("mpModel", P::TYPE_CLASSREF, this));
    list->addProperty(P::accessor<&getMaterialDataP, &setMaterialDataP>("mpMaterialData", P::TYPE_CLASSREF, this));
    list->addProperty(P::event<&allOnP>("AllOn", 0xa001c, this));
    list->addProperty(P::event<&allOffP>("AllOff", 0xa001c, this));
    list->addProperty(P::arrayAccessor<&getPartP, &setPartP, &partCountP, nullptr>("PartsDisp", P::TYPE_BOOL, this));
    list->addProperty(P::member("mbFilpShadowCast", P::TYPE_BOOL, this, &mbFilpShadowCast));
    list->addProperty(P::member("mIgnoreFilpShadowPartNo", P::TYPE_S32, this, &mIgnoreFilpShadowPartNo));
    list->addProperty(P::member("mLightGroup", P::TYPE_U32 | 0x8000000, this, &mLightGroup));
    list->addProperty(P::accessor<&getLightAttrP, &setLightAttrP>("mLightAttr", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getMaxLightP, &setMaxLightP>("mMaxLightNum", P::TYPE_U32, this));
    list->addProperty(P::member("LightReciver", P::TYPE_F32, this, &mLightReceiverSphere.w));
    list->addProperty(P::accessor<&getFlagAP<uBaseModel::A_LIGHTING_FAST>, &setFlagAP<uBaseModel::A_LIGHTING_FAST>>(
        "mLightingFast", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getFlagAP<uBaseModel::A_MULTI_SHADOW_RECEIVE>,
                                  &setFlagAP<uBaseModel::A_MULTI_SHADOW_RECEIVE>>("mMultiShadowReceive", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getFieldAP<5, 2>, &setFieldAP<5, 2>>("mMaxNumGroup0MultiShadowReceive", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getFieldAP<7, 2>, &setFieldAP<7, 2>>("mMaxNumGroup1MultiShadowReceive", P::TYPE_U32, this));
    list->addProperty(P::member("mbShadowReceiveFaceAttnIncrease", P::TYPE_BOOL, this, &mbShadowReceiveFaceAttnIncrease));
    list->addProperty(P::accessor<&getInstancingP, &setInstancingP>("mInstancing", P::TYPE_BOOL, this));
    list->addProperty(P::member("mAmbientMask", P::TYPE_VECTOR4, this, &mAmbientMask));
    list->addProperty(P::accessor<&getVFCullP, &setVFCullP>("mVFCullLevel", P::TYPE_S32, this));
    list->addProperty(P::accessor<&getLODP, &setLODP>("mLODType", P::TYPE_S32, this));
    list->addProperty(P::member("mZPrepassDist", P::TYPE_S32, this, &mZPrepassDist));
    list->addProperty(P::accessor<&getDrawPriorityP, &setDrawPriorityP>("mDrawPriority", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getBiasP, &setBiasP>("mPriorityBias", P::TYPE_S32, this));
    list->addProperty(P::member("mTransparency", P::TYPE_F32, this, &mTransparency));
    list->addProperty(P::accessor<&getShaderQualityP, &setShaderQualityP>("mShaderQuality", P::TYPE_S32, this));
    list->addProperty(P::accessor<&getFlagBP<uBaseModel::B_DISSOLVE>, &setFlagBP<uBaseModel::B_DISSOLVE>>(
        "mDissolveEnable", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getFixPosP, &setFixPosP>("mFixPosition", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getShaderAttrP, &setShaderAttrP>("mShaderAttributes", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getCacheLevelP, &setCacheLevelP>("mCacheLevel", P::TYPE_U32 | 0x2000000, this));
    list->addProperty(P::event<&clearCacheP>("Clear Cache", 0xa0018, this));
    list->addProperty(P::accessor<&getDebugFlagsP, &setDebugFlagsP>("mDebugFlags", P::TYPE_U32, this));
    list->addProperty(
        P::arrayAccessor<&getMaterialP, nullptr, &materialCountP, nullptr>("mpMaterials", P::TYPE_CLASSREF | 0x200000, this));
}

void uBaseModel::setPartOn(u32 partId, bool on) {
    if (partId >= PARTS_BITS) return;
    if (on)
        mPartsOn[partId >> 3] |= u8(1u << (partId & 7));
    else
        mPartsOn[partId >> 3] &= u8(~(1u << (partId & 7)));
}

void uBaseModel::setAllParts(bool on) { std::memset(mPartsOn, on ? 0xFF : 0, sizeof(mPartsOn)); }

void uBaseModel::setPriorityBias(s32 v) { mPriorityBias = std::clamp(v, -2147418112, 2147418112); }

void uBaseModel::setCacheLevel(u32 v) {
    if (v == mCacheLevel) return;
    mCacheLevel = v;
    clearMaterialCache();
}

s32 uBaseModel::getLODType() const { return s32(mDrawFlagsB << 19) >> 28; }

void uBaseModel::clearMaterialCache() {
    for (CacheEntry& e : mCache) {
        if (e.mpBlock != nullptr) e.mpBlock->release();
        e.mpBlock = nullptr;
        e.mKey = 0;
        e.mLevel = 0;
        e.mStamp.store(0);
    }
}

void uBaseModel::releaseSlots() {
    for (u32 i = 0; i < mMaterialNum; ++i) releaseMaterial(mpMaterials[i]);
    if (mpMaterials != nullptr) allocator()->free(mpMaterials);
    if (mpMaterialOwned != nullptr) allocator()->free(mpMaterialOwned);
    mpMaterials = nullptr;
    mpMaterialOwned = nullptr;
    mMaterialNum = 0;
}

void uBaseModel::setModel(rModel* model) {
    if (model == mpModel) return;
    if (mpModel != nullptr) mpModel->release();
    clearMaterialCache();
    if (model != nullptr) model->addRef();
    releaseSlots();
    mComparedMaskSize = 0;
    if (model != nullptr) {
        const u32 n = model->mMaterialNum;
        if (n != 0) {
            mpMaterials = static_cast<nDraw::Material**>(allocator()->alloc(sizeof(nDraw::Material*) * n, 16));
            mpMaterialOwned = static_cast<u8*>(allocator()->alloc(n, 16));
            if (mpMaterials != nullptr && mpMaterialOwned != nullptr) {
                std::memset(mpMaterials, 0, sizeof(nDraw::Material*) * n);
                std::memset(mpMaterialOwned, 0, n);
                mMaterialNum = n;
            } else {
                releaseSlots();
            }
        }
        u32 highest = 0;
        for (u32 g = 0; g < model->getGroupNum(); ++g) {
            const u8* r = model->getGroupRecords() + g * rModel::GROUP_SIZE;
            highest = std::max(highest, u32(r[0]) | (u32(r[1]) << 8) | (u32(r[2]) << 16) | (u32(r[3]) << 24));
        }
        u64 size = (u64(highest) + 31) / 32 * 4;
        if (size == 0) size = 4;
        mComparedMaskSize = u32(std::min<u64>(size, 64));
        mDrawFlagsA |= A_SPECIAL_PASS;
        for (u32 p = 0; p < model->mPrimitiveNum; ++p) {
            if ((model->getPrimitives()[p].mPassMask & 0x104) == 0) {
                mDrawFlagsA &= ~A_SPECIAL_PASS;
                break;
            }
        }
    }
    mDrawFlagsA &= ~A_NO_JOINT_BLOCK;
    mpModel = model;
    rebindMaterials();
}

void uBaseModel::setMaterialData(cResource* data) {
    if (data != mpMaterialData) {
        if (mpMaterialData != nullptr) mpMaterialData->release();
        if (data != nullptr) data->addRef();
        mpMaterialData = data;
    }
    rebindMaterials();
}

bool uBaseModel::storeMaterial(u32 slot, nDraw::Material* material) {
    if (slot >= mMaterialNum) return false;
    if (mpMaterials[slot] == material) return false;
    releaseMaterial(mpMaterials[slot]);
    mpMaterials[slot] = nullptr;
    mpMaterialOwned[slot] = 0;
    if (material == nullptr) return true; // the empty default material
    if (infoOf(material).perInstance && link().cloneMaterial != nullptr) {
        mpMaterials[slot] = link().cloneMaterial(material);
        mpMaterialOwned[slot] = 1;
        mbCacheDirty = true;
    } else {
        if (link().addRefMaterial != nullptr) link().addRefMaterial(material);
        mpMaterials[slot] = material;
    }
    return true;
}

bool uBaseModel::setMaterial(u32 slot, nDraw::Material* material) {
    if (!storeMaterial(slot, material)) return false;
    clearMaterialCache();
    return true;
}

f32 uBaseModel::positionHash(const f32* p) {
    constexpr f32 k = 0.00010027073f;
    constexpr f32 c = 0.27272728f; // 3/11
    const auto frac = [](f32 v) { return v - std::floor(v); };
    const f32 a = frac(p[0]) + p[2] * k + c;
    const f32 b = frac(p[1] + a * a);
    const f32 d = frac(p[2] + b);
    const f32 e = frac(a * a) + d * k + c;
    const f32 f = frac(e * e + b) + d;
    const f64 g = f64(f);
    return f32(((g - std::floor(g)) + f64(d)) * 0.5);
}

nDraw::Material* uBaseModel::replaceMaterial(nDraw::Material* material, u32 slot) {
    if (slot >= mMaterialNum) return nullptr;
    if (storeMaterial(slot, material)) clearMaterialCache();
    return mpMaterials[slot];
}

nDraw::Material* uBaseModel::getWritableMaterial(u32 slot) {
    if (slot >= mMaterialNum) return nullptr;
    nDraw::Material* current = mpMaterials[slot];
    if (mpMaterialOwned[slot] == 0 && current != nullptr && link().cloneMaterial != nullptr) {
        nDraw::Material* copy = link().cloneMaterial(current);
        releaseMaterial(current);
        mpMaterials[slot] = copy;
        mpMaterialOwned[slot] = 1;
        mbCacheDirty = true;
    }
    return mpMaterials[slot];
}

void uBaseModel::rebindMaterials() {
    clearMaterialCache();
    if (mCacheLevel != 1) {
        mCacheLevel = 1;
        clearMaterialCache();
    }
    mDrawFlagsA &= ~(A_MATERIAL_KIND1 | A_MATERIAL_KIND2);
    for (u32 i = 0; i < mMaterialNum; ++i) {
        nDraw::Material* m = nullptr;
        bool looked = false;
        if (mpMaterialData == nullptr) {
            m = mpModel != nullptr ? mpModel->getMaterial(i) : nullptr;
        } else if (link().findMaterial != nullptr && mpModel != nullptr) {
            const u32* keys = mpModel->getMaterialKeys();
            m = link().findMaterial(mpMaterialData, keys != nullptr ? keys[i] : 0);
            looked = true;
        }
        storeMaterial(i, m);
        if (looked) releaseMaterial(m); // the lookup's own reference
        const u32 handle = infoOf(mpMaterials[i]).kindHandle;
        if (handle == 0x3F76560A || handle == 0xE1EE160B) mDrawFlagsA |= A_MATERIAL_KIND1;
        if (handle == 0xB872260D) mDrawFlagsA |= A_MATERIAL_KIND2;
    }
    mDrawFlagsA |= A_MATERIALS_SHADOW | A_LOW_CLASS;
    mDrawFlagsA &= ~A_MIXED;
    bool allHigh = true, allBit3 = true;
    for (u32 i = 0; i < mMaterialNum; ++i) {
        const rModel::MaterialLink::Info info = infoOf(mpMaterials[i]);
        if (info.blendClass >= 16)
            mDrawFlagsA &= ~A_LOW_CLASS;
        else
            allHigh = false;
        if (!info.attr3) allBit3 = false;
        if (!info.shadow || ((mDrawFlagsA & A_MULTI_SHADOW_RECEIVE) == 0 && info.blendClass > 14))
            mDrawFlagsA &= ~A_MATERIALS_SHADOW;
    }
    if (mpModel != nullptr && mpModel->mPrimitiveNum > 400 && std::strstr(mpModel->getPath(), "em") == nullptr) {
        mCacheLevel = 0;
        clearMaterialCache();
    }
    if (!allBit3 || allHigh) mDrawFlagsA |= A_MIXED;
}

void uBaseModel::move() {
    calcLocalMatrix();
    updateWorldMatrix();
}

void uBaseModel::updateMaterial() {
    if (mpModel == nullptr) return;
    if (mbCacheDirty) {
        clearMaterialCache();
        mbCacheDirty = false;
    }
    mDrawFlagsA &= ~A_MATERIALS_ANIMATED;
    for (u32 i = 0; i < mMaterialNum; ++i) {
        if (mpMaterials[i] != nullptr && link().updateMaterial != nullptr &&
            link().updateMaterial(mpMaterials[i], mDeltaTime))
            mDrawFlagsA |= A_MATERIALS_ANIMATED;
    }
}

void uBaseModel::moveAfter() {
    updateMaterial();
    if (mCacheLevel == 0) return;
    mFreeEntry.store(s32(CACHE_ENTRY_NUM));
    if (isCacheReset() || std::memcmp(mPartsOn, mPartsSnapshot, mComparedMaskSize) != 0) {
        std::memcpy(mPartsSnapshot, mPartsOn, mComparedMaskSize);
        clearMaterialCache();
        return;
    }
    // Most recent first, so that the stalest entries sit at the end, where
    // the free-entry counter takes them first.
    for (u32 i = 0; i + 1 < CACHE_ENTRY_NUM; ++i) {
        for (u32 j = i + 1; j < CACHE_ENTRY_NUM; ++j) {
            if (mCache[j].mStamp.load() > mCache[i].mStamp.load()) {
                std::swap(mCache[i].mpBlock, mCache[j].mpBlock);
                std::swap(mCache[i].mKey, mCache[j].mKey);
                std::swap(mCache[i].mLevel, mCache[j].mLevel);
                const u32 s = mCache[i].mStamp.load();
                mCache[i].mStamp.store(mCache[j].mStamp.load());
                mCache[j].mStamp.store(s);
            }
        }
    }
}

bool uBaseModel::isCacheEnabled() {
    const sScene* scene = sScene::get();
    return scene != nullptr && scene->mCommandCache && scene->mCommandCachePassFilter;
}

bool uBaseModel::isCacheReset() {
    const sUnit* units = sUnit::get();
    return units != nullptr && units->getCacheFlush();
}

bool uBaseModel::takeRecordingBudget() {
    sUnit* units = sUnit::get();
    return units != nullptr && units->takeCommandCache();
}

uBaseModel::CacheEntry* uBaseModel::acquireCacheEntry(u32 key, u32 frame, bool* found) {
    *found = false;
    for (CacheEntry& e : mCache) {
        if (e.mKey != key || e.mpBlock == nullptr) continue;
        u32 stamp = e.mStamp.load();
        // Another view already took this entry in this frame.
        if (stamp == frame || !e.mStamp.compare_exchange_strong(stamp, frame)) break;
        *found = true;
        return &e;
    }
    const s32 left = mFreeEntry.fetch_sub(1) - 1;
    if (left < 0) return nullptr;
    CacheEntry& e = mCache[left];
    u32 stamp = e.mStamp.load();
    if (stamp == frame || !e.mStamp.compare_exchange_strong(stamp, frame)) return nullptr;
    e.mKey = key;
    return &e;
}

void uBaseModel::updateWorldMatrix() {
    uCoord::updateWorldMatrix();
    bool rotated = false;
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) rotated |= mWmat.m[r][c] != (r == c ? 1.f : 0.f);
    mDrawFlagsB = rotated ? mDrawFlagsB | B_ROTATED : mDrawFlagsB & ~B_ROTATED;
    const bool moved = mWmat.m[3][0] != 0.f || mWmat.m[3][1] != 0.f || mWmat.m[3][2] != 0.f || mWmat.m[3][3] != 1.f;
    mDrawFlagsB = moved ? mDrawFlagsB | B_TRANSLATED : mDrawFlagsB & ~B_TRANSLATED;
    if (mpModel != nullptr) updateWorldBounds();
}

void uBaseModel::updateWorldBounds() {
    const ZtVector4& s = mpModel->mBoundingSphere;
    const ZtVector4 c = mWmat.transform({s.x, s.y, s.z, 1.f});
    mWorldSphere = {c.x, c.y, c.z, s.w * std::max({mScale.x, mScale.y, mScale.z})};
    mWorldObb = mWmat;
    const ZtVector4 mid = (mpModel->mBoxMin + mpModel->mBoxMax) * 0.5f;
    const ZtVector4 wc = mWmat.transform({mid.x, mid.y, mid.z, 1.f});
    mWorldObb.setRow(3, {wc.x, wc.y, wc.z, 1.f});
    mWorldObbExtent = {mpModel->mBoxMax.x - mid.x, mpModel->mBoxMax.y - mid.y, mpModel->mBoxMax.z - mid.z, 0.f};
    mLightReceiverSphere.x = mWorldSphere.x;
    mLightReceiverSphere.y = mWorldSphere.y;
    mLightReceiverSphere.z = mWorldSphere.z;
}

bool uBaseModel::getBoundingSphere(ZtVector4* out) {
    if (mpModel == nullptr) return false;
    *out = mWorldSphere;
    return true;
}

const char* uBaseModel::getName() {
    if (mpModel == nullptr) return cUnit::getName();
    const char* path = mpModel->getPath();
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

ZtVector4& uBaseModel::getRootCenter(ZtVector4& out) {
    out = {mWorldSphere.x, mWorldSphere.y, mWorldSphere.z, 0.f};
    cUnit* top = this;
    // Parent chains are short; a bound keeps a looped chain from hanging.
    for (u32 guard = 0; guard < 256; ++guard) {
        uCoord* c = ztCast<uCoord>(top);
        cUnit* up = c != nullptr ? c->getParent() : nullptr;
        if (up == nullptr) break;
        top = up;
    }
    ZtVector4 s;
    if (top != this && top->getBoundingSphere(&s)) out = {s.x, s.y, s.z, 0.f};
    return out;
}
