#include "runtime/sEffect.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnit.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"

#include <cmath>

ZT_DEFINE_CLASS(sEffect, cSystem, 0, 0);

sEffect* sEffect::sInstance = nullptr;
sEffect::FilterLink sEffect::sFilterLink;
sEffect::WindLink sEffect::sWindLink;

// Effects drift nowhere until a scene sets a force.
const ZtVector4 sEffect::DEFAULT_FORCE_VEC{0.f, 0.f, 0.f, 0.f};

namespace {

// Below this length a force vector has no direction.
constexpr f32 kForceEpsilon = 1.1920929e-7f;

constexpr u32 kFilterPriority[sEffect::FILTER_KIND_NUM] = {4100, 26000, 1024, 1000};

// Level of each band below its start, inside it and at or above its end.
constexpr u8 kLODLevel[sEffect::LOD_BAND_NUM][3] = {
    {0, 1, 3}, {0, 1, 1}, {0, 0, 1}, {3, 1, 0}, {1, 1, 0}, {1, 0, 0},
};

constexpr f32 kCullDistDefault[sEffect::CULL_DIST_NUM] = {20000.f, 15000.f, 10000.f, 5000.f,
                                                          4000.f,  3000.f,  2000.f,  1000.f};

const char* const kLODBandName[sEffect::LOD_BAND_NUM] = {"mHMLDist", "mHMMDist", "mHHMDist",
                                                         "mLMHDist", "mMMHDist", "mMHHDist"};

// Property names of the filter groups in kind order; groups 0 and 3 share
// theirs.
const char* const kFilterPropName[sEffect::FILTER_KIND_NUM][4] = {
    {"mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority"},
    {"mMCCFPass", "mMCCFNum", "mMCCFDrawMax", "mMCCFDrawPriority"},
    {"mMGRFPass", "mMGRFNum", "mMGRFDrawMax", "mMGRFDrawPriority"},
    {"mMBFPass", "mMBFNum", "mMBFDrawMax", "mMBFDrawPriority"},
};

// ---- Property accessors ----

template <u32 K>
u32 getGroupPass(sEffect* s) { return s->filterGroup(K).mPass; }
template <u32 K>
void setGroupPass(sEffect* s, u32 v) { s->filterGroup(K).mPass = u8(v); }
template <u32 K>
u32 getGroupNum(sEffect* s) { return s->filterGroup(K).mNum; }
template <u32 K>
void setGroupNum(sEffect* s, u32 v) { s->filterGroup(K).mNum = u8(v); }
template <u32 K>
u32 getGroupDrawMax(sEffect* s) { return s->filterGroup(K).mDrawMax; }
template <u32 K>
void setGroupDrawMax(sEffect* s, u32 v) { s->filterGroup(K).mDrawMax = u8(v); }
template <u32 K>
u32 getGroupPriority(sEffect* s) { return s->filterGroup(K).mPriority; }
template <u32 K>
void setGroupPriority(sEffect* s, u32 v) { s->filterGroup(K).mPriority = v; }

template <u32 K>
void addGroupProperties(ZtPropertyList* list, sEffect* s) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&getGroupPass<K>, &setGroupPass<K>>(kFilterPropName[K][0], P::TYPE_U32, s));
    list->addProperty(P::accessor<&getGroupNum<K>, &setGroupNum<K>>(kFilterPropName[K][1], P::TYPE_U32, s));
    list->addProperty(
        P::accessor<&getGroupDrawMax<K>, &setGroupDrawMax<K>>(kFilterPropName[K][2], P::TYPE_U32, s));
    list->addProperty(
        P::accessor<&getGroupPriority<K>, &setGroupPriority<K>>(kFilterPropName[K][3], P::TYPE_U32, s));
}

template <u32 B>
const f32* getBand(sEffect* s, f32* out) { return s->getLODBand(B, out); }
template <u32 B>
void setBand(sEffect* s, const f32* v) { s->setLODBand(B, v); }

template <u32 B>
void addBandProperty(ZtPropertyList* list, sEffect* s) {
    list->addProperty(ZtProperty::accessor<&getBand<B>, &setBand<B>>(kLODBandName[B], ZtProperty::TYPE_RANGEF, s));
}

u32 getKillMin(sEffect* s) { return s->getKillNoMin(); }
void setKillMin(sEffect* s, u32 v) { s->setKillNoMin(s32(v)); }
u32 getKillMax(sEffect* s) { return s->getKillNoMax(); }
void setKillMax(sEffect* s, u32 v) { s->setKillNoMax(s32(v)); }
u32 getAdhesionMax(sEffect* s) { return s->getAdhesionLimitMax(); }
void setAdhesionMax(sEffect* s, u32 v) { s->setAdhesionLimitMax(v); }
u32 getDivideMax(sEffect* s) { return s->mAdhesionDivideMax; }
void setDivideMax(sEffect* s, u32 v) { s->setAdhesionDivideMax(v); }
u32 getSeed(sEffect* s) { return s->getEventRandomSeed(); }
void setSeed(sEffect* s, u32 v) { s->setEventRandomSeed(v); }
f32 getCull(sEffect* s, u32 i) { return s->getCullDist(i); }
void setCull(sEffect* s, f32 v, u32 i) { s->setCullDist(v, i); }
u32 getCullCount(sEffect*) { return sEffect::CULL_DIST_NUM; }
bool getOcclusion(sEffect* s) { return s->mOcclusionParticleDraw; }
void setOcclusion(sEffect* s, bool v) { s->mOcclusionParticleDraw = v; }
const ZtVector3* getForceVecP(sEffect* s, ZtVector3* out) {
    *out = ZtVector3(s->mForceVec.x, s->mForceVec.y, s->mForceVec.z);
    return out;
}
void setForceVecP(sEffect* s, const ZtVector3* v) { s->setForceVec(ZtVector4(v->x, v->y, v->z, 0.f)); }
const ZtVector3* getForceDirP(sEffect* s, ZtVector3* out) {
    *out = ZtVector3(s->mForceDir.x, s->mForceDir.y, s->mForceDir.z);
    return out;
}
void setForceDirP(sEffect* s, const ZtVector3* v) { s->setForceDir(ZtVector4(v->x, v->y, v->z, 0.f)); }
f32 getPower(sEffect* s) { return s->mForcePower; }
void setPower(sEffect* s, f32 p) { s->setForcePower(p); }

} // namespace

sEffect::sEffect() {
    mLockEnabled = true;
    if (sWindLink.windClass != nullptr) mpWind = const_cast<ZtDTI*>(sWindLink.windClass)->newInstance(0);
    sInstance = this;
    mEventRandomSeed = DEFAULT_SEED;
    mRandom.seed(mEventRandomSeed);
    setTempBuffSize(s32(DEFAULT_TEMP_BUFF_SIZE));
    mEffectFps = sMain::get() != nullptr ? sMain::get()->mFps : 60.f;
    for (u32 i = 0; i < CULL_DIST_NUM; ++i) setCullDist(kCullDistDefault[i], i);
    reset();
    mbDrawEffect = true;
}

sEffect::~sEffect() {
    ztClassFree(&DTI, mpTempBuff);
    mpTempBuff = nullptr;
    delete mpWind;
    mpWind = nullptr;
    if (sInstance == this) sInstance = nullptr;
}

void sEffect::initFilterGroups() {
    for (u32 k = 0; k < FILTER_KIND_NUM; ++k) {
        FilterGroup& g = mFilterGroup[k];
        for (u32 v = 0; v < VIEW_NUM; ++v) g.mpUnit[v] = nullptr;
        g.mKind = u8(k);
        g.mPass = 5;
        g.mNum = 16;
        g.mDrawMax = 1;
        g.mPriority = kFilterPriority[k];
    }
}

void sEffect::reset() {
    mOcclusionParticleDraw = true;
    mForceVec = ZtVector4(DEFAULT_FORCE_VEC.x, DEFAULT_FORCE_VEC.y, DEFAULT_FORCE_VEC.z, 0.f);
    mForceDir = ZtVector4(0.f, 0.f, 1.f, 0.f);
    mForcePower = 0.f;
    mFrameCount = 0;
    mKillNoMin = 1;
    mKillNoMax = 1;
    mSerialNo = 0;
    initFilterGroups();
    for (f32& s : mLensFlareScale) s = 1.f;
    mAdhesionLimitMax = 32;
    mAdhesionLimitCount = 0;
    mAdhesionDivideMax = 16;
}

void sEffect::move() {
    ++mFrameCount;
    if (!mWindMove) return;
    sMain* main = sMain::get();
    // Paused with no single-frame step pending: the wind holds still.
    if (main != nullptr && main->isStopped()) return;
    const f32 dt = mWindDeltaTimeActive ? mWindDeltaTime : (main != nullptr ? main->mDeltaTime : 1.f);
    if (mpWind == nullptr || sWindLink.update == nullptr) return;
    ZtVector4 force;
    sWindLink.update(mpWind, &force, dt);
    setForceVec(force);
}

void sEffect::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::accessor<&getKillMin, &setKillMin>("mKillNoMin", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getKillMax, &setKillMax>("mKillNoMax", P::TYPE_U32, this));
    addGroupProperties<0>(list, this);
    addGroupProperties<1>(list, this);
    addGroupProperties<2>(list, this);
    addGroupProperties<3>(list, this);
    list->addProperty(P::accessor<&getAdhesionMax, &setAdhesionMax>("mAdhesionLimitMax", P::TYPE_U32, this));
    list->addProperty(P::member("mAdhesionLimitCount", P::TYPE_U32 | P::FLAG_16, this, &mAdhesionLimitCount));
    list->addProperty(P::member("mExclusionTrait", P::TYPE_U32, this, &mExclusionTrait));
    list->addProperty(P::member("mLifeRateCurveFlag", P::TYPE_BOOL, this, &mLifeRateCurveFlag));
    list->addProperty(P::member("mChildUnitLevel", P::TYPE_U32, this, &mChildUnitLevel));
    addBandProperty<0>(list, this);
    addBandProperty<1>(list, this);
    addBandProperty<2>(list, this);
    addBandProperty<3>(list, this);
    addBandProperty<4>(list, this);
    addBandProperty<5>(list, this);
    list->addProperty(P::member("mDefaultLODType", P::TYPE_U32, this, &mDefaultLODType));
    list->addProperty(
        P::arrayAccessor<&getCull, &setCull, &getCullCount, nullptr>("mCullDist", P::TYPE_F32, this));
    list->addProperty(P::memberArray("mLensFlareScale", P::TYPE_F32, this, mLensFlareScale));
    list->addProperty(P::accessor<&getDivideMax, &setDivideMax>("mAdhesionDivideMax", P::TYPE_U32, this));
    list->addProperty(P::member("mEffectFps", P::TYPE_F32, this, &mEffectFps));
    list->addProperty(P::member("mEffectFpsEnable", P::TYPE_BOOL, this, &mEffectFpsEnable));
    list->addProperty(P::accessor<&getSeed, &setSeed>("EventRandomSeed", P::TYPE_U32, this));
    list->addProperty(
        P::member("mTempBuffSize", P::TYPE_U32 | P::FLAG_16 | P::FLAG_NOT_SERIALIZED, this, &mTempBuffSize));
    list->addProperty(P::member("mDefaultSizeAdjustType", P::TYPE_U32, this, &mDefaultSizeAdjustType));
    list->addProperty(
        P::member("mDefaultScreenSize", P::TYPE_SIZE | P::FLAG_16 | P::FLAG_NOT_SERIALIZED, this, mDefaultScreenSize));
    list->addProperty(P::accessor<&getOcclusion, &setOcclusion>("mOcclusionParticleDraw", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getForceVecP, &setForceVecP>("mForceVec", P::TYPE_VECTOR3, this));
    list->addProperty(P::accessor<&getForceDirP, &setForceDirP>("mForceDir", P::TYPE_VECTOR3, this));
    list->addProperty(P::accessor<&getPower, &setPower>("mForcePower", P::TYPE_F32, this));
    list->addProperty(P::member("mWindMove", P::TYPE_BOOL, this, &mWindMove));
    list->addProperty(P::member("mWindDeltaTimeActive", P::TYPE_BOOL, this, &mWindDeltaTimeActive));
    list->addProperty(P::member("mWindDeltaTime", P::TYPE_F32, this, &mWindDeltaTime));
    if (mpWind != nullptr) list->addProperty(P::member("mWind", P::TYPE_CLASS, this, mpWind));
    list->addProperty(P::member("mbDrawEffect", P::TYPE_BOOL, this, &mbDrawEffect));
}

void sEffect::registerToolProperties(ZtPropertyList*) {}

// ---- Units ----

void sEffect::pruneFilterUnits() {
    for (FilterGroup& g : mFilterGroup) {
        for (cUnit*& unit : g.mpUnit) {
            if (unit != nullptr && !unit->isLiveState()) unit = nullptr;
        }
    }
}

bool sEffect::isStandardMaterial(const ZtObject* object) {
    static const ZtDTI* const material = ZtDTI::findByName("nDraw::MaterialStd");
    const ZtDTI* record = material != nullptr ? material : ZtDTI::findByName("nDraw::MaterialStd");
    return object != nullptr && record != nullptr && object->isKindOf(record);
}

namespace {

cUnit* createUnitByName(const char* name) {
    ZtDTI* record = ZtDTI::findByName(name);
    if (record == nullptr || record->isAbstract()) return nullptr;
    ZtObject* object = record->newInstance(0);
    cUnit* unit = ztCast<cUnit>(object);
    if (object != nullptr && unit == nullptr) delete object;
    return unit;
}

} // namespace

cUnit* sEffect::createEffect() { return createUnitByName("uEffect"); }

cUnit* sEffect::createEffect2D() { return createUnitByName("uEffect2D"); }

// ---- Queries ----

u32 sEffect::getRandom(bool own) {
    if (!own) return gZtRandom.next();
    cSystemLock lock(this);
    return mRandom.next();
}

f32 sEffect::getEffectFps() const {
    if (mEffectFpsEnable) return mEffectFps;
    const sMain* main = sMain::get();
    return main != nullptr ? main->mFps : mEffectFps;
}

u32 sEffect::getLODLevel(u32 band, f32 distance) const {
    if (band >= LOD_BAND_NUM) return 0;
    const LODBand& b = mLODBand[band];
    if (distance < b.mStart) return kLODLevel[band][0];
    if (distance < b.mEnd) return kLODLevel[band][1];
    return kLODLevel[band][2];
}

u32 sEffect::takeSerialNo() {
    cSystemLock lock(this);
    return mSerialNo++;
}

// ---- Scratch memory ----

void* sEffect::getTempBuffer(s32 slice) const {
    if (slice < 0 || u32(slice) >= TEMP_SLICE_NUM || mpTempBuff == nullptr) return nullptr;
    return mpTempBuff + u32(slice) * mTempSliceSize;
}

void* sEffect::getTempBuffer(s32 slice, u32 needed) const {
    if (needed == 0 || needed > mTempSliceSize) return nullptr;
    return getTempBuffer(slice);
}

void sEffect::setTempBuffSize(s32 size) {
    if (size <= 0) return;
    const u64 slice = (u64(u32(size)) + 15) & ~u64(15);
    const u64 total = slice * TEMP_SLICE_NUM;
    // A block that cannot be described in 32 bits is refused outright.
    if (total > 0xFFFFFFF0ull) return;
    ztClassFree(&DTI, mpTempBuff);
    mTempBuffSize = u32(slice);
    mpTempBuff = static_cast<u8*>(ztClassAlloc(&DTI, size_t(total), 16));
    mTempSliceSize = mpTempBuff != nullptr ? u32(slice) : 0;
}

// ---- Kill numbers and force ----

void sEffect::setKillNoMin(s32 value) {
    if (value < 1 || value > 65535) return;
    mKillNoMin = u16(value);
    if (mKillNoMin > mKillNoMax) mKillNoMax = mKillNoMin;
}

void sEffect::setKillNoMax(s32 value) {
    if (value < 1 || value > 65535) return;
    mKillNoMax = u16(value);
    if (mKillNoMax < mKillNoMin) mKillNoMin = mKillNoMax;
}

void sEffect::setForceVec(const ZtVector4& v) {
    mForceVec = ZtVector4(v.x, v.y, v.z, 0.f);
    const f32 length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    mForcePower = length;
    if (length < kForceEpsilon) {
        mForceDir = ZtVector4(v.x, v.y, v.z, 0.f);
    } else {
        const f32 inv = 1.f / length;
        mForceDir = ZtVector4(v.x * inv, v.y * inv, v.z * inv, 0.f);
    }
}

void sEffect::setForceDir(const ZtVector4& d) {
    mForceDir = ZtVector4(d.x, d.y, d.z, 0.f);
    mForceVec = mForceDir * mForcePower;
}

void sEffect::setForcePower(f32 p) {
    mForceVec = mForceDir * p;
    mForceVec.w = 0.f;
    mForcePower = p;
}

// ---- Adhesion budget ----

u32 sEffect::getAdhesionLimitMax() {
    cSystemLock lock(this);
    return mAdhesionLimitMax;
}

void sEffect::setAdhesionLimitMax(u32 value) {
    cSystemLock lock(this);
    if (value <= ADHESION_LIMIT_TOP) mAdhesionLimitMax = value;
}

void sEffect::addAdhesion() {
    cSystemLock lock(this);
    ++mAdhesionLimitCount;
}

void sEffect::removeAdhesion() {
    cSystemLock lock(this);
    if (mAdhesionLimitCount != 0) --mAdhesionLimitCount;
}

bool sEffect::canAddAdhesion() {
    cSystemLock lock(this);
    return mAdhesionLimitCount < mAdhesionLimitMax;
}

void sEffect::setAdhesionDivideMax(u32 value) {
    if (value >= 1 && value <= 255) mAdhesionDivideMax = u8(value);
}

// ---- Reflected accessors ----

void sEffect::setEventRandomSeed(u32 seed) {
    cSystemLock lock(this);
    mEventRandomSeed = seed;
    mRandom.seed(seed);
}

const f32* sEffect::getLODBand(u32 band, f32* out) const {
    if (out == nullptr) return nullptr;
    const LODBand& b = mLODBand[band < LOD_BAND_NUM ? band : 0];
    const f32 lo = b.mStart < b.mEnd ? b.mStart : b.mEnd;
    const f32 hi = b.mStart < b.mEnd ? b.mEnd : b.mStart;
    out[0] = lo;
    out[1] = hi - lo;
    return out;
}

void sEffect::setLODBand(u32 band, const f32* value) {
    if (band >= LOD_BAND_NUM || value == nullptr) return;
    mLODBand[band].mStart = value[0];
    mLODBand[band].mEnd = value[0] + value[1];
}

f32 sEffect::getCullDist(u32 index) const { return index < CULL_DIST_NUM ? mCullDist[index].mDist : 0.f; }

void sEffect::setCullDist(f32 value, u32 index) {
    if (index >= CULL_DIST_NUM) return;
    mCullDist[index].mDist = value;
    mCullDist[index].mDistSq = value * value;
}

// ---- Filters ----

void sEffect::requestFilter(u32 kind, const u32* request, u32 argument) {
    switch (kind) {
    case FILTER_BLUR: requestBlurFilter(request, argument); break;
    case FILTER_COLOR_CORRECT: requestColorCorrectFilter(request); break;
    case FILTER_GOD_RAYS: requestGodRaysFilter(request); break;
    case FILTER_BLOOM: requestBloomFilter(request); break;
    default: break;
    }
}

void sEffect::requestBlurFilter(const u32* request, u32 argument) {
    cSystemLock lock(this);
    requestFilterLocked(FILTER_BLUR, request, argument);
}

void sEffect::requestColorCorrectFilter(const u32* request) {
    cSystemLock lock(this);
    requestFilterLocked(FILTER_COLOR_CORRECT, request, 0);
}

void sEffect::requestGodRaysFilter(const u32* request) {
    cSystemLock lock(this);
    requestFilterLocked(FILTER_GOD_RAYS, request, 0);
}

void sEffect::requestBloomFilter(const u32* request) {
    cSystemLock lock(this);
    requestFilterLocked(FILTER_BLOOM, request, 0);
}

void sEffect::requestFilterLocked(u32 kind, const u32* request, u32 argument) {
    if (request == nullptr || kind >= FILTER_KIND_NUM) return;
    FilterGroup& g = mFilterGroup[kind];
    const FilterLink& link = sFilterLink;
    const u32 views = request[0];
    for (u32 v = 0; v < VIEW_NUM; ++v) {
        cUnit*& slot = g.mpUnit[v];
        if (slot != nullptr && !slot->isLiveState()) slot = nullptr;
        if (((views >> v) & 1) == 0) continue;

        if (slot == nullptr) {
            const ZtDTI* record = link.unitClass[kind];
            sUnit* units = sUnit::get();
            if (record == nullptr || units == nullptr || link.setDrawNum == nullptr) continue;
            ZtObject* object = const_cast<ZtDTI*>(record)->newInstance(0);
            cUnit* unit = ztCast<cUnit>(object);
            if (unit == nullptr) {
                delete object;
                continue;
            }
            const u64 group = getFilterUnitGroup();
            if (!units->add(getFilterUnitLine(), unit, u32(group), u32(group >> 32))) {
                // Not taken by the manager (no such line): nobody else owns it.
                delete unit;
                continue;
            }
            if (link.setDrawNum(unit, g.mNum) == 0) {
                unit->kill();
                continue;
            }
            unit->setDrawView(1u << v);
            unit->setDraw(true);
            const u32 pass = (g.mPass == 1 || g.mPass == 3 || g.mPass == 6) ? g.mPass : 5;
            if (link.setPass != nullptr) link.setPass(unit, pass);
            if (link.setPriority != nullptr) link.setPriority(unit, g.mPriority);
            if (link.setDrawMax != nullptr) link.setDrawMax(unit, g.mDrawMax);
            slot = unit;
        }

        if (link.setPass != nullptr) link.setPass(slot, g.mPass);
        if (link.setPriority != nullptr) link.setPriority(slot, g.mPriority);
        if (link.request != nullptr) link.request(slot, kind, request, kind == FILTER_BLUR ? argument : 0);
    }
}
