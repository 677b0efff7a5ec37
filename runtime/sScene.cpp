#include "runtime/sScene.h"

#include "framework/ZtDTI.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"
#include "runtime/cUnit.h"
#include "runtime/sApp.h"
#include "runtime/sCamera.h"
#include "runtime/sMain.h"

#include <algorithm>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(sScene, cSystem, 0, 0);
ZT_DEFINE_CLASS(sScene::TextureInfo, ZtObject, 0, 0);

sScene* sScene::sInstance = nullptr;
sScene::DeviceLink sScene::sDeviceLink;
sScene::UnitLink sScene::sUnitLink;
sScene::QueryLink sScene::sQueryLink;

const char* const sScene::SYSTEM_TEXTURE_FILES[SYSTEM_FILE_NUM] = {
    "system\\texture\\sysfont_AM_NOMIP",
    "system\\texture\\DefaultCube_CM",
    "system\\texture\\compare_BM_NOMIP",
};

namespace {

// Key of a freshly registered unit (kind 13) and of a null or dead one
// (kind 9): the kind over bits 4-23 of the address.
u32 addressKey(u32 kind, const cUnit* unit) {
    return (kind << 28) | (u32(reinterpret_cast<uintptr_t>(unit)) & 0x00FFFFF0u);
}

// Class records of the scene units, looked up by name: the classes live in
// the render layer and may be absent from a program (then no unit is of
// that kind).
struct UnitClasses {
    const ZtDTI* light;
    const ZtDTI* ambientLight;
    const ZtDTI* shadowRegion;
    const ZtDTI* shadow;
    const ZtDTI* fog;
    const ZtDTI* toneMap;
    const ZtDTI* wind;
    const ZtDTI* windDirection;
};

const UnitClasses& unitClasses() {
    static const UnitClasses classes = {
        ZtDTI::findByName("uLight"),         ZtDTI::findByName("uAmbientLight"),
        ZtDTI::findByName("uShadowRegion"),  ZtDTI::findByName("uShadow"),
        ZtDTI::findByName("uFog"),           ZtDTI::findByName("uToneMapControl"),
        ZtDTI::findByName("uGrassWind"),     ZtDTI::findByName("uGrassWindDirection"),
    };
    return classes;
}

bool isKind(const ZtDTI* record, const ZtDTI* base) { return base != nullptr && record->isKindOf(base); }

bool isLightKind(u32 kind) {
    return kind == sScene::KIND_LOCAL_LIGHT || kind == sScene::KIND_GLOBAL_LIGHT ||
           kind == sScene::KIND_LOCAL_LIGHT_OFF || kind == sScene::KIND_GLOBAL_LIGHT_OFF;
}

constexpr sScene::GroupName kGroupNames32[] = {
    {"GROUP_0", 1u << 0},   {"GROUP_1", 1u << 1},   {"GROUP_2", 1u << 2},   {"GROUP_3", 1u << 3},
    {"GROUP_4", 1u << 4},   {"GROUP_5", 1u << 5},   {"GROUP_6", 1u << 6},   {"GROUP_7", 1u << 7},
    {"GROUP_8", 1u << 8},   {"GROUP_9", 1u << 9},   {"GROUP_10", 1u << 10}, {"GROUP_11", 1u << 11},
    {"GROUP_12", 1u << 12}, {"GROUP_13", 1u << 13}, {"GROUP_14", 1u << 14}, {"GROUP_15", 1u << 15},
    {"GROUP_16", 1u << 16}, {"GROUP_17", 1u << 17}, {"GROUP_18", 1u << 18}, {"GROUP_19", 1u << 19},
    {"GROUP_20", 1u << 20}, {"GROUP_21", 1u << 21}, {"GROUP_22", 1u << 22}, {"GROUP_23", 1u << 23},
    {"GROUP_24", 1u << 24}, {"GROUP_25", 1u << 25}, {"GROUP_26", 1u << 26}, {"GROUP_27", 1u << 27},
    {"GROUP_28", 1u << 28}, {"GROUP_29", 1u << 29}, {"GROUP_30", 1u << 30}, {"GROUP_31", 1u << 31},
    {nullptr, 0},
};
constexpr sScene::GroupName kGroupNames8[] = {
    {"GROUP_0", 0x01}, {"GROUP_1", 0x02}, {"GROUP_2", 0x04}, {"GROUP_3", 0x08},
    {"GROUP_4", 0x10}, {"GROUP_5", 0x20}, {"GROUP_6", 0x40}, {"GROUP_7", 0x80},
    {nullptr, 0},
};

constexpr sApp::Choice kTextureDetailChoices[] = {{"HIGH", 0}, {"MEDIUM", 1}, {"LOW", 2}, {nullptr, 0}};
constexpr sApp::Choice kTextureMipLimitChoices[] = {{"1", 0}, {nullptr, 0}};

} // namespace

// ---------------------------------------------------------------------------
// Texture parameter record

void sScene::TextureInfo::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mEnable", P::TYPE_BOOL, this, &mEnable));
    list->addProperty(P::member("mName", P::TYPE_CSTRING | 0x30000, this, &mName));
}

// ---------------------------------------------------------------------------
// Construction

sScene::sScene(u32 capacity) {
    sInstance = this;
    mUnitCapacity = capacity;
    mpUnit = new (std::nothrow) UnitEntry[capacity == 0 ? 1 : capacity]();
    if (mpUnit == nullptr) mUnitCapacity = 0;

    createJointTextures();
    createSystemTextures();
    mpPrimitive[0] = createLitPrimitive(2);
    mpPrimitive[1] = createPlainPrimitive(2);

    // Every qualifying parameter up to the table's size: a package with more
    // texture parameters than the table holds keeps the first 128.
    if (sDeviceLink.collectTextureParameters != nullptr) {
        mTextureInfoNum = std::min(sDeviceLink.collectTextureParameters(mTextureInfos, TEXTURE_INFO_MAX),
                                   TEXTURE_INFO_MAX);
    }
    registerOptions();
}

sScene::~sScene() {
    std::memset(mJointRowMask, 0, sizeof mJointRowMask);
    mUnitNum = 0;
    delete[] mpUnit;
    mpUnit = nullptr;
    if (mpJointMapped != nullptr && sDeviceLink.unlockTexture != nullptr) sDeviceLink.unlockTexture(mpJointTexture[0], 0);
    mpJointMapped = mpPrevJointMapped = nullptr;
    for (void*& texture : mpJointTexture) {
        if (texture != nullptr && sDeviceLink.releaseTexture != nullptr) sDeviceLink.releaseTexture(texture);
        texture = nullptr;
    }
    for (void*& mesh : mpPrimitive) {
        if (mesh != nullptr && sDeviceLink.releasePrimitive != nullptr) sDeviceLink.releasePrimitive(mesh);
        mesh = nullptr;
    }
    for (void*& texture : mpSystemTexture) {
        if (texture != nullptr && sDeviceLink.releaseTexture != nullptr) sDeviceLink.releaseTexture(texture);
        texture = nullptr;
    }
    for (cResource*& file : mpSystemFile) {
        if (file != nullptr) file->release();
        file = nullptr;
    }
    if (mpTestTexture != nullptr) mpTestTexture->release();
    mpTestTexture = nullptr;
    if (sInstance == this) sInstance = nullptr;
}

void sScene::registerOptions() {
    sApp* app = sApp::get();
    if (app == nullptr) return;
    using P = ZtProperty;
    app->addEnumItem(sApp::GROUP_GRAPHICS, P::member("TextureDetail", P::TYPE_U32, this, &mTextureDetail),
                     kTextureDetailChoices, nullptr, nullptr, 0);
    app->addEnumItem(sApp::GROUP_GRAPHICS, P::member("TextureMipLimite", P::TYPE_U32, this, &mTextureMipLimit),
                     kTextureMipLimitChoices, nullptr, nullptr, 0);
}

void sScene::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mFadeStart[0]", P::TYPE_F32, this, &mFadeStart[0]));
    list->addProperty(P::member("mFadeEnd[0]", P::TYPE_F32, this, &mFadeEnd[0]));
    list->addProperty(P::member("mFadeStart[1]", P::TYPE_F32, this, &mFadeStart[1]));
    list->addProperty(P::member("mFadeEnd[1]", P::TYPE_F32, this, &mFadeEnd[1]));
    list->addProperty(P::member("mFadeMask", P::TYPE_F32, this, &mFadeMask));
    list->addProperty(P::member("mFadeColor", P::TYPE_VECTOR4, this, &mFadeColor));
    list->addProperty(P::member("mFadePow", P::TYPE_F32, this, &mFadePow));
    list->addProperty(P::member("mFadeFrame", P::TYPE_F32, this, &mFadeFrame));
    list->addProperty(P::member("mbScan[0]", P::TYPE_BOOL, this, &mbScan[0]));
    list->addProperty(P::member("mbScan[1]", P::TYPE_BOOL, this, &mbScan[1]));
    list->addProperty(P::member("mbLightCulling", P::TYPE_BOOL, this, &mbLightCulling));
    list->addProperty(P::member("mLightCullingTotalNum", P::TYPE_U32, this, &mLightCullingTotalNum));
    list->addProperty(P::member("mLightCullingNum", P::TYPE_U32, this, &mLightCullingNum));
    list->addProperty(P::member("mShowLightTree", P::TYPE_BOOL, this, &mShowLightTree));
    list->addProperty(P::member("mShowWindTree", P::TYPE_BOOL, this, &mShowWindTree));
    list->addProperty(P::member("mUnitNum", P::TYPE_U32 | 0x30000, this, &mUnitNum));
    list->addProperty(P::member("mDebugView", P::TYPE_S32, this, &mDebugView));
    list->addProperty(P::member("mTestParam", P::TYPE_VECTOR4, this, &mTestParam));
    list->addProperty(P::member("mTestPosition", P::TYPE_VECTOR3, this, &mTestPosition));
    list->addProperty(P::member("mTestDirection", P::TYPE_VECTOR3, this, &mTestDirection));
    list->addProperty(P::member("mTestColor", P::TYPE_VECTOR4, this, &mTestColor));
    list->addProperty(P::member("mTestType", P::TYPE_F32, this, &mTestType));
    list->addProperty(ZtProperty(this, "mpTestTexture", "resource", &mpTestTexture, 0, 0));
    list->addProperty(P::member("mWireFrame", P::TYPE_BOOL, this, &mWireFrame));
    list->addProperty(P::member("mTextureInfos", P::TYPE_CLASS | P::FLAG_ARRAY, this,
                                static_cast<void*>(mTextureInfos), mTextureInfoNum));
    list->addProperty(P::member("mUberWindThreshold", P::TYPE_S32, this, &mUberWindThreshold));
    list->addProperty(P::member("mUberFog", P::TYPE_BOOL, this, &mUberFog));
    list->addProperty(P::member("mForceMaterialEstimate", P::TYPE_BOOL, this, &mForceMaterialEstimate));
    list->addProperty(P::member("mFastMode", P::TYPE_BOOL, this, &mFastMode));
    list->addProperty(P::member("mMotionBlurMaxWeight", P::TYPE_U32, this, &mMotionBlurMaxWeight));
    list->addProperty(P::member("mAttIncSceneReceiveDeferredShadow", P::TYPE_BOOL, this,
                                &mAttIncSceneReceiveDeferredShadow));
    list->addProperty(P::member("mEarlyStencilSceneReceiveDeferredShadow", P::TYPE_BOOL, this,
                                &mEarlyStencilSceneReceiveDeferredShadow));
    list->addProperty(P::member("mCommandCache", P::TYPE_BOOL, this, &mCommandCache));
    list->addProperty(P::member("mBestSpeed", P::TYPE_BOOL, this, &mBestSpeed));
    list->addProperty(P::member("mZprepassDisable", P::TYPE_BOOL, this, &mZprepassDisable));
    list->addProperty(P::member("mHairZPrepassDisable", P::TYPE_BOOL, this, &mHairZPrepassDisable));
    list->addProperty(P::member("mCommandCachePassFilter", P::TYPE_BOOL, this, &mCommandCachePassFilter));
}

const sScene::GroupName* sScene::getGroupNames32() { return kGroupNames32; }
const sScene::GroupName* sScene::getGroupNames8() { return kGroupNames8; }

s32 sScene::getTextureLevelBias(const char*) { return s32(getTextureDetail()); }
s32 sScene::getTextureSmallLevelDrop(const char*) { return s32(getTextureMipLimit()); }

// ---------------------------------------------------------------------------
// Units

void sScene::registerUnit(cUnit* unit) {
    if (unit == nullptr) return;
    cSystemLock lock(this);
    if (mUnitNum >= mUnitCapacity) return;
    mpUnit[mUnitNum++] = {addressKey(KIND_NEW, unit), unit};
}

void sScene::unregisterUnit(cUnit* unit) {
    cSystemLock lock(this);
    for (u32 i = 0; i < mUnitNum; ++i) {
        if (mpUnit[i].mpUnit != unit) continue;
        --mUnitNum;
        mpUnit[i] = mpUnit[mUnitNum];
        return;
    }
}

u32 sScene::getUnitKind(cUnit* unit) {
    if (unit == nullptr || !unit->isLiveState()) return KIND_NONE;
    const ZtDTI* record = unit->getDTI();
    const UnitClasses& c = unitClasses();
    if (isKind(record, c.ambientLight)) return unit->isDrawable() ? KIND_AMBIENT_LIGHT : KIND_AMBIENT_LIGHT_OFF;
    if (isKind(record, c.light)) {
        const u32 flags = sUnitLink.getLightFlags != nullptr ? sUnitLink.getLightFlags(unit) : 0;
        const bool local = (flags & 0x4000) != 0;
        if (unit->isDrawable()) return local ? KIND_LOCAL_LIGHT : KIND_GLOBAL_LIGHT;
        return local ? KIND_LOCAL_LIGHT_OFF : KIND_GLOBAL_LIGHT_OFF;
    }
    if (isKind(record, c.shadowRegion)) return KIND_SHADOW_REGION;
    if (isKind(record, c.shadow)) return KIND_SHADOW;
    if (isKind(record, c.fog)) return KIND_FOG;
    if (isKind(record, c.toneMap)) return KIND_TONE_MAP;
    if (isKind(record, c.windDirection)) return KIND_WIND_DIRECTION;
    if (isKind(record, c.wind)) return KIND_WIND;
    return KIND_NONE;
}

u32 sScene::makeSortKey(u32 kind, cUnit* unit) {
    u32 priority = 0;
    if (isLightKind(kind) || kind == KIND_AMBIENT_LIGHT || kind == KIND_AMBIENT_LIGHT_OFF) {
        const u32 flags = sUnitLink.getLightFlags != nullptr ? sUnitLink.getLightFlags(unit) : 0;
        priority = 255 - ((flags >> 16) & 0xFF);
    } else if (kind == KIND_WIND || kind == KIND_WIND_DIRECTION) {
        priority = 255 - ((sUnitLink.getWindPriority != nullptr ? sUnitLink.getWindPriority(unit) : 0) & 0xFF);
    }
    u32 order = 0;
    if (isLightKind(kind) && sUnitLink.getLightOrder != nullptr) order = sUnitLink.getLightOrder(unit) & 0xFF;
    const u32 address = u32(reinterpret_cast<uintptr_t>(unit) >> 10) & 0xFFF;
    return (kind << 28) | (priority << 20) | ((255 - order) << 12) | address;
}

void sScene::move() {
    for (u32 i = 0; i < mUnitNum; ++i) {
        UnitEntry& entry = mpUnit[i];
        cUnit* unit = entry.mpUnit;
        if (unit == nullptr || !unit->isLiveState()) {
            entry.mKey = addressKey(KIND_NONE, unit);
            continue;
        }
        u32 kind = entry.mKey >> 28;
        if (kind == KIND_NONE) continue;
        // Lights and ambient lights are classified again: enabled or not.
        if (kind == KIND_NEW || isLightKind(kind) || kind == KIND_AMBIENT_LIGHT || kind == KIND_AMBIENT_LIGHT_OFF) {
            kind = getUnitKind(unit);
        }
        entry.mKey = makeSortKey(kind, unit);
    }
    std::sort(mpUnit, mpUnit + mUnitNum, [](const UnitEntry& a, const UnitEntry& b) { return a.mKey < b.mKey; });

    std::memset(mKindRange, 0, sizeof mKindRange);
    u32 total = 0;
    u32 current = KIND_NUM;
    for (u32 i = 0; i < mUnitNum; ++i) {
        const u32 kind = mpUnit[i].mKey >> 28;
        if (kind >= KIND_NUM) continue; // keys 14 and 15 are never made
        if (kind != current) {
            current = kind;
            mKindRange[kind].mFirst = total;
        }
        ++mKindRange[kind].mCount;
        ++total;
    }
}

void sScene::reset() {
    cSystemLock lock(this);
    std::memset(mJointRowMask, 0, sizeof mJointRowMask);
    std::memset(mJointWriteMark, 0, sizeof mJointWriteMark);
    mUnitNum = 0;
}

// ---------------------------------------------------------------------------
// Draw-time operations that belong to the render layer

void sScene::draw(cDraw* list) {
    if (sDeviceLink.draw != nullptr) sDeviceLink.draw(this, list);
}

void sScene::setupLights(cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u8 param) {
    if (sQueryLink.setupLights != nullptr) sQueryLink.setupLights(this, list, mask, max, sphere, param);
}

u32 sScene::collectLights(cUnit** out, cDraw* list, u32 mask, u32 max, const ZtVector4& sphere, u32) {
    return sQueryLink.collectLights != nullptr ? sQueryLink.collectLights(this, out, list, mask, max, sphere) : 0;
}

void sScene::setupAmbient(cDraw* list, u32 mask, u32 flags, const ZtVector4& sphere) {
    if (sQueryLink.setupAmbient != nullptr) sQueryLink.setupAmbient(this, list, mask, flags, sphere);
}

void sScene::selectSceneUnit(cDraw* list, u32 mask) {
    if (sQueryLink.selectSceneUnit != nullptr) sQueryLink.selectSceneUnit(this, list, mask);
}

void sScene::setLightGroup(cDraw* list, u8 group) {
    if (sQueryLink.setByteParam != nullptr) sQueryLink.setByteParam(list, group);
}

// ---------------------------------------------------------------------------
// Joint-matrix textures

void sScene::createJointTextures() {
    if (sDeviceLink.createTexture == nullptr) return;
    for (void*& texture : mpJointTexture) {
        texture = sDeviceLink.createTexture(JOINT_TEXTURE_WIDTH, JOINT_TEXTURE_HEIGHT, JOINT_TEXTURE_FORMAT, 0, false);
    }
}

u32 sScene::allocJointBlock(u32 joints) {
    const u32 blocks = (joints + JOINTS_PER_BLOCK - 1) / JOINTS_PER_BLOCK;
    // A palette of no joints has no blocks: it gets no handle, so that it
    // never holds the write mark of a real palette's first block.
    if (blocks == 0 || blocks > JOINT_BLOCKS_PER_ROW) return JOINT_NONE;
    const u32 run = (1u << blocks) - 1;
    cSystemLock lock(this);
    for (u32 row = 0; row < JOINT_TEXTURE_HEIGHT; ++row) {
        const u32 mask = mJointRowMask[row];
        if (mask == JOINT_ROW_FULL) continue;
        for (u32 p = 0; p + blocks <= JOINT_BLOCKS_PER_ROW; ++p) {
            if ((mask & (run << p)) != 0) continue;
            mJointRowMask[row] = mask | (run << p);
            return (blocks << 24) | (p << 12) | row;
        }
    }
    return JOINT_NONE;
}

void sScene::freeJointBlock(u32 handle) {
    if (!isJointHandleValid(handle)) return;
    const u32 run = ((1u << jointHandleCount(handle)) - 1) << jointHandleFirst(handle);
    cSystemLock lock(this);
    mJointRowMask[jointHandleRow(handle)] &= ~run;
}

void* sScene::getJointWritePointer(u32 handle) {
    if (!isJointHandleValid(handle) || mpJointMapped == nullptr) return nullptr;
    const u32 row = jointHandleRow(handle), bit = 1u << jointHandleFirst(handle);
    // A palette placed after the mapping was made may lie below the locked
    // rows: it is written from the next frame on.
    if (row >= mJointMappedRows) return nullptr;
    if ((mJointWriteMark[row] & bit) != 0) return nullptr;
    {
        cSystemLock lock(this);
        if ((mJointWriteMark[row] & bit) != 0) return nullptr;
        mJointWriteMark[row] |= bit;
    }
    return mpJointMapped + size_t(row) * mJointPitch + size_t(jointHandleFirst(handle)) * JOINT_BLOCK_BYTES;
}

bool sScene::isJointWritten(u32 handle) {
    if (!isJointHandleValid(handle) || mpJointMapped == nullptr) return false;
    const u32 row = jointHandleRow(handle);
    if (row >= mJointMappedRows) return false;
    cSystemLock lock(this);
    return (mJointWriteMark[row] & (1u << jointHandleFirst(handle))) != 0;
}

void sScene::clearJointWriteMarks() { std::memset(mJointWriteMark, 0, sizeof mJointWriteMark); }

void sScene::mapJointTexture() {
    if (mpJointMapped != nullptr) return;
    void* current = mpJointTexture[0];
    void* previous = mpJointTexture[1];
    void* spare = mpJointTexture[2];
    const sMain* main = sMain::get();
    const sCamera* camera = sCamera::get();
    const bool held = (main != nullptr && main->isStopped()) || (camera != nullptr && camera->mPause);
    if (held) {
        mpJointTexture[0] = spare;
        mpJointTexture[2] = current;
    } else {
        mpJointTexture[0] = spare;
        mpJointTexture[1] = current;
        mpJointTexture[2] = previous;
    }

    u32 rows = 0;
    for (u32 row = JOINT_TEXTURE_HEIGHT; row > 0; --row) {
        if (mJointRowMask[row - 1] != 0) {
            rows = row;
            break;
        }
    }
    mpJointMapped = nullptr;
    mJointPitch = 0;
    mJointMappedRows = 0;
    if (rows != 0 && mpJointTexture[0] != nullptr && sDeviceLink.lockTexture != nullptr) {
        u32 pitch = 0;
        void* address = sDeviceLink.lockTexture(mpJointTexture[0], 0, rows, true, &pitch);
        // A pitch narrower than a row would put palettes outside the lock.
        if (address != nullptr && pitch >= JOINT_ROW_BYTES) {
            mpJointMapped = static_cast<u8*>(address);
            mJointPitch = pitch;
            mJointMappedRows = rows;
        } else if (address != nullptr && sDeviceLink.unlockTexture != nullptr) {
            sDeviceLink.unlockTexture(mpJointTexture[0], 0);
        }
    }
    std::memset(mJointWriteMark, 0, sizeof mJointWriteMark);
}

void sScene::unmapJointTexture() {
    if (mpJointMapped == nullptr) return;
    const sCamera* camera = sCamera::get();
    const f32 t = camera != nullptr ? camera->mJointBlend : 0.f;
    if (t > 0.f && mpJointTexture[1] != nullptr && sDeviceLink.lockTexture != nullptr) {
        u32 previousPitch = 0;
        const u8* previous = static_cast<const u8*>(
            sDeviceLink.lockTexture(mpJointTexture[1], 0, JOINT_TEXTURE_HEIGHT, false, &previousPitch));
        // The previous texture is read with its own pitch.
        if (previous != nullptr && previousPitch >= JOINT_ROW_BYTES) {
            // Only the rows the current mapping covers.
            for (u32 row = 0; row < mJointMappedRows; ++row) {
                if (mJointRowMask[row] == 0) continue;
                f32* to = reinterpret_cast<f32*>(mpJointMapped + size_t(row) * mJointPitch);
                const f32* from = reinterpret_cast<const f32*>(previous + size_t(row) * previousPitch);
                for (u32 i = 0; i < JOINT_TEXTURE_WIDTH * 4; ++i) to[i] = t * from[i] + (1.f - t) * to[i];
            }
        }
        if (previous != nullptr && sDeviceLink.unlockTexture != nullptr) sDeviceLink.unlockTexture(mpJointTexture[1], 0);
    }
    if (sDeviceLink.unlockTexture != nullptr) sDeviceLink.unlockTexture(mpJointTexture[0], 0);
    mpPrevJointMapped = mpJointMapped;
    mPrevJointMappedRows = mJointMappedRows;
    mpJointMapped = nullptr;
}

bool sScene::makeJointBinding(u32 handle, JointBinding* out) const {
    if (!isJointHandleValid(handle)) return false;
    const u32 row = jointHandleRow(handle), first = jointHandleFirst(handle), blocks = jointHandleCount(handle);
    constexpr f32 kMatrixWidth = 0.0029296875f; // 3 texels of 1,024
    out->mpCurrent = mpJointTexture[0];
    out->mpPrevious = mpJointTexture[1];
    out->mPosition[0] = kMatrixWidth;
    out->mPosition[1] = f32(first * 12) * kMatrixWidth;
    out->mPosition[2] = f32(row) * 0.015625f;
    out->mPalette[0] = out->mPalette[1] = out->mPalette[2] = 0;
    // Palettes of up to six blocks also go to the shader as constants: the
    // address carries the size in 16-texel units in its low four bits.
    const u32 units = (blocks * 36 + 15) / 16;
    if (units < 16) {
        const size_t offset = size_t(row) * mJointPitch + size_t(first) * JOINT_BLOCK_BYTES;
        if (mpJointMapped != nullptr && row < mJointMappedRows) {
            out->mPalette[0] = out->mPalette[1] = reinterpret_cast<uintptr_t>(mpJointMapped + offset) | units;
        }
        if (mpPrevJointMapped != nullptr && row < mPrevJointMappedRows) {
            out->mPalette[2] = reinterpret_cast<uintptr_t>(mpPrevJointMapped + offset) | units;
        }
    }
    return true;
}

void sScene::bindJointTexture(cDraw* list, u32 handle) {
    JointBinding binding;
    if (!makeJointBinding(handle, &binding) || sDeviceLink.bindJointTexture == nullptr) return;
    sDeviceLink.bindJointTexture(list, binding);
}
