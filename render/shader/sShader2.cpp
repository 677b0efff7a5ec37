#include "render/shader/sShader2.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/gfx/GfxInterface.h"
#include "render/device/sRender.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawGeometry.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShader2.h"
#include "render/shader/rShaderPackage.h"
#include "render/shader/sShader2Scene.h"
#include "runtime/cArea.h"
#include "runtime/rArchive.h"
#include "runtime/sArea.h"
#include "runtime/sResource.h"
#include "runtime/sUnit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(sShader2, cSystem, 0, 0);

sShader2* sShader2::sInstance = nullptr;
sShader2::WarmUpLink sShader2::sWarmUpLink;

namespace {

u32 getU32(const u8* p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24); }
u16 getU16(const u8* p) { return u16(p[0] | (p[1] << 8)); }

constexpr const char* DEFAULT_EFFECT = "system\\shader\\ShaderPackage";

constexpr const char* ENCODE_NAMES[sShader2::ENCODE_NUM] = {
    "FOutputEncodeNone",      "FOutputEncodeRCRGB",       "FOutputEncodeRRRGBI",     "FOutputEncodeRRRGB",
    "FOutputEncodeRGBI",      "FOutputEncodeSRGB",        "FOutputEncodeSRGBRCRGB",  "FOutputEncodeSRGBRRRGBI",
    "FOutputEncodeSRGBRRRGB", "FOutputEncodeSRGBRGBI",    "FOutputEncodeDepth24",    "FOutputEncodeNormal",
    "FOutputEncodeVariance",  "FOutputEncodeZero",
};

// Bytes of the state description behind +24 of a state object.
u32 stateDescriptionSize(u32 kind) {
    switch (kind) {
    case rShader2::KIND_SAMPLER:
    case rShader2::KIND_SAMPLER2: return 32;
    case rShader2::KIND_BLEND: return 16;
    case rShader2::KIND_DEPTH_STENCIL: return 8;
    case rShader2::KIND_RASTERIZER: return 16;
    default: return 0;
    }
}

// Whether the file of a request is there (a resident resource counts).
bool exists(sResource* resources, ZtDTI* type, const char* path) {
    return resources != nullptr && resources->isAvailable(type, path);
}

const char* nameOf(const rShader2* effect, u32 index) {
    const u8* o = effect->getObject(index);
    const char* n = o != nullptr ? effect->string(getU32(o)) : nullptr;
    return n != nullptr ? n : "";
}

} // namespace

namespace {

// The areas' shader folder: the platform name of the running system.
const char* platformFolder() {
    sShader2* shader = sShader2::get();
    return shader != nullptr ? shader->getPlatformName(-1) : "DX9";
}

} // namespace

sShader2::sShader2(const char* path) {
    mLockEnabled = true;
    sInstance = this;
    cShaderTable::set(this);
    cArea::sShaderLink.getPlatformFolder = &platformFolder;
    mSRGB = nDraw::Device::isSRGB();
    mpDefaultSlotTable.reset(new nDraw::Slot[MAX_OBJECTS]{});
    mpDefaultSlot = mpDefaultSlotTable.get();
    mpQueue.reset(new QueueEntry[QUEUE_SIZE]{});
    mCache.reserve(64);
    mProgram.reserve(64);

    mEffectPath = path != nullptr ? path : DEFAULT_EFFECT;
    sResource* resources = sResource::get();
    cResource* effect = exists(resources, &rShader2::DTI, mEffectPath.c_str())
                            ? resources->getResource(&rShader2::DTI, mEffectPath.c_str(), sResource::LOAD_NOW)
                            : nullptr;
    if (effect == nullptr || !effect->isLoaded()) {
        if (effect != nullptr) effect->release();
        compileFailed();
    }
    mpShader = static_cast<rShader2*>(effect);
    setEffect();
    nShaderScene::fillKeys(this);
    mpPackage[0] = loadPackage(nullptr);
    if (sWarmUpLink.armShaderWarmUp != nullptr) sWarmUpLink.armShaderWarmUp();
    // Made once the default slots exist: the material takes its states
    // from them.
    mpDefaultMaterial = new nDraw::MaterialNull();
}

sShader2::~sShader2() {
    for (rShaderPackage*& p : mpPackage) {
        if (p != nullptr) p->release();
        p = nullptr;
    }
    drainQueue(false);
    for (u32 i = 1; i < mShaderObjectNum; ++i) {
        const u32 kind = mpShader->getKind(i);
        nDraw::Slot& slot = mpDefaultSlotTable[i];
        if (slot.mValue != 0 && (stateDescriptionSize(kind) != 0 || kind == rShader2::KIND_INPUT_LAYOUT))
            reinterpret_cast<nDraw::Resource*>(slot.mValue)->release();
        slot = {};
    }
    for (CacheEntry& e : mCache) releaseCacheEntry(e);
    for (ProgramEntry& e : mProgram) freeProgram(e);
    mCache.clear();
    mProgram.clear();
    if (mpDefaultMaterial != nullptr) mpDefaultMaterial->release();
    mpDefaultMaterial = nullptr;
    if (mpShader != nullptr) mpShader->release();
    mpShader = nullptr;
    for (u8* block : mAlignedBlock) ::operator delete(block, std::align_val_t(16));
    mAlignedBlock.clear();
    if (cShaderTable::get() == this) cShaderTable::set(nullptr);
    if (sInstance == this) {
        nShaderScene::fillKeys(nullptr);
        sInstance = nullptr;
        cArea::sShaderLink.getPlatformFolder = nullptr;
    }
}

void sShader2::compileFailed() const { fatalError("Shader compile failed. %s", mEffectPath.c_str()); }

void sShader2::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mpShader", P::TYPE_CLASSREF, this, &mpShader));
    list->addProperty(P::member("mShaderNum", 0x30000 | P::TYPE_U32, this, &mShaderNum));
    list->addProperty(P::member("mCacheNum", 0x30000 | P::TYPE_U32, this, &mCacheNum));
    list->addProperty(P::accessor<&sShader2::isDynamicShaderLoading, &sShader2::setDynamicShaderLoading>(
        "mDynamicShaderLoading", P::TYPE_BOOL, this));
    list->addProperty(P::member("mTraceHLSLCode", P::TYPE_BOOL, this, &mTraceHLSLCode));
    list->addProperty(P::member("mTracePreHLSLCode", P::TYPE_BOOL, this, &mTracePreHLSLCode));
    list->addProperty(P::member("mTracePreAssemblyCode", P::TYPE_BOOL, this, &mTracePreAssemblyCode));
    list->addProperty(P::member("mUseReferenceShader", P::TYPE_BOOL, this, &mUseReferenceShader));
    list->addProperty(P::member("mConflictSIDNum", 0x10000 | P::TYPE_U32, this, &mConflictSIDNum));
    list->addProperty(P::member("mDuplicatedShader", 0x10000 | P::TYPE_U32, this, &mDuplicatedShader));
}

s32 sShader2::getPlatformId() {
    const sRender* render = sRender::get();
    return render != nullptr ? render->mFeatureLevel : 2;
}

const char* sShader2::getPlatformName(s32 id) {
    if (id == -1) id = getPlatformId();
    switch (id) {
    case 0:
    case 1:
    case 2: return "DX9";
    case 3: return "DX10";
    case 4: return "DX101";
    case 5: return "DX11";
    case 6: return "X360";
    case 7: return "PS3";
    default: return "Undefined";
    }
}

// ---------------------------------------------------------------------------
// The effect

void sShader2::setEffect() {
    std::memset(mpDefaultSlotTable.get(), 0, sizeof(nDraw::Slot) * MAX_OBJECTS);
    const u32 n = mpShader != nullptr ? mpShader->getObjectNum() : 0;
    if (n > MAX_OBJECTS) compileFailed();
    mShaderObjectNum = n;
    mObjectTable.assign(n, nullptr);
    mBlockSize.assign(n, 0);
    if (n == 0) {
        mpShaderObject = nullptr;
        return;
    }
    const rShader2& e = *mpShader;
    const u32 imageSize = e.getImageSize();
    const u8* image = e.getImage();
    for (u32 i = 1; i < n; ++i) mObjectTable[i] = reinterpret_cast<nDraw::ShaderObject*>(const_cast<u8*>(e.getObject(i)));
    mpShaderObject = mObjectTable.data();

    // Descriptions and value blocks must lie inside the image.
    for (u32 i = 1; i < n; ++i) {
        const u8* o = e.getObject(i);
        const u32 at = u32(o - image);
        const u32 kind = e.getKind(i);
        if (u64(at) + 24 + stateDescriptionSize(kind) > imageSize) compileFailed();
        if (kind == rShader2::KIND_CBUFFER) {
            const u32 count = getU16(o + 26);
            const u32 members = getU32(o + 32);
            u32 words = 0;
            for (u32 m = 0; m < count; ++m) {
                const u8* r = image + members + 28 * m;
                const u32 end = ((getU32(r + 16) >> 8) & 0x3FF) + (getU32(r + 4) >> 22);
                words = std::max(words, end);
            }
            const u32 value = getU32(o + 36);
            if (value == 0 ? words != 0 : u64(value) + u64(words) * 4 > imageSize) compileFailed();
            mBlockSize[i] = words * 4;
        }
    }

    buildIdTable();

    for (u32 i = 1; i < n; ++i) {
        const u8* o = e.getObject(i);
        nDraw::Slot& slot = mpDefaultSlotTable[i];
        switch (e.getKind(i)) {
        case rShader2::KIND_CBUFFER: {
            // Value words of blocks are 16-byte aligned: the render thread
            // reads their low four bits as an upload cap. A block the file
            // placed elsewhere gets an aligned copy.
            const u8* block = e.at(getU32(o + 36));
            if (block != nullptr && (reinterpret_cast<uintptr_t>(block) & 15) != 0) {
                const size_t bytes = (mBlockSize[i] + 15) & ~size_t(15);
                u8* copy = static_cast<u8*>(::operator new(bytes == 0 ? 16 : bytes, std::align_val_t(16)));
                std::memcpy(copy, block, mBlockSize[i]);
                mAlignedBlock.push_back(copy);
                block = copy;
            }
            slot = {reinterpret_cast<uintptr_t>(block), 0};
            break;
        }
        case rShader2::KIND_FUNCTION: slot = {reinterpret_cast<uintptr_t>(o), i}; break;
        case rShader2::KIND_SAMPLER:
        case rShader2::KIND_SAMPLER2: slot = {reinterpret_cast<uintptr_t>(new nDraw::SamplerState(o + 24)), 0}; break;
        case rShader2::KIND_BLEND: slot = {reinterpret_cast<uintptr_t>(new nDraw::BlendState(o + 24)), 0}; break;
        case rShader2::KIND_DEPTH_STENCIL:
            slot = {reinterpret_cast<uintptr_t>(new nDraw::DepthStencilState(o + 24)), 0};
            break;
        case rShader2::KIND_RASTERIZER:
            slot = {reinterpret_cast<uintptr_t>(new nDraw::RasterizerState(o + 24)), 0};
            break;
        case rShader2::KIND_TECHNIQUE:
        case rShader2::KIND_STRUCT: slot = {reinterpret_cast<uintptr_t>(o), 0}; break;
        case rShader2::KIND_INPUT_LAYOUT: {
            const u32 count = getU16(o + 24);
            std::vector<nDraw::InputElement> elements(count);
            for (u32 k = 0; k < count; ++k) elements[k] = {{getU32(o + 32 + 8 * k), getU32(o + 36 + 8 * k)}};
            slot = {reinterpret_cast<uintptr_t>(new nDraw::InputLayout(elements.data(), count)), 0};
            break;
        }
        default: break;
        }
    }

    std::memset(mOutputEncode, 0, sizeof(mOutputEncode));
    for (u32 i = 1; i < n; ++i) {
        if (e.getKind(i) != rShader2::KIND_FUNCTION) continue;
        const char* name = nameOf(mpShader, i);
        for (u32 c = 0; c < ENCODE_NUM; ++c)
            if (std::strcmp(name, ENCODE_NAMES[c]) == 0) mOutputEncode[c] = i;
    }

    // Reference pairs: the first "ReferenceFunction" string annotation of a
    // function's return record names the function it stands in for.
    mReferencePairNum = 0;
    for (u32 f = 1; f < n && mReferencePairNum < REFERENCE_MAX; ++f) {
        if (e.getKind(f) != rShader2::KIND_FUNCTION) continue;
        const u8* ret = e.getObject(f) + 56;
        const u32 count = ret[19];
        const u32 array = getU32(ret + 20);
        for (u32 a = 0; a < count; ++a) {
            const u32 r = array + 28 * a;
            const char* name = e.string(e.word(r));
            if (name == nullptr || std::strcmp(name, "ReferenceFunction") != 0 || (e.word(r + 8) & 0xF) != 7) continue;
            const u32 value = e.word(r + 24);
            const char* target = value != 0 ? e.valueString(value) : nullptr;
            if (target != nullptr && target[0] != 0) {
                u32 x = 0;
                for (u32 i = 1; i < n && x == 0; ++i)
                    if (e.getKind(i) == rShader2::KIND_FUNCTION && std::strcmp(nameOf(mpShader, i), target) == 0) x = i;
                if (x != 0)
                    mReferencePair[mReferencePairNum++] = {x, mpDefaultSlotTable[f].mValue,
                                                           ((makeHandle(f) ^ makeHandle(x)) & 0xFFFFF000u) | f};
            }
            break; // only the first such annotation counts
        }
    }
}

void sShader2::buildIdTable() {
    const rShader2& e = *mpShader;
    const u32 n = mShaderObjectNum;
    mIdTable.assign(n, {0, nullptr});
    mChildPool.clear();
    std::vector<u32> listStart(n, 0);
    for (u32 i = 1; i < n; ++i) {
        if (e.getKind(i) != rShader2::KIND_FUNCTION) continue;
        const u8* o = e.getObject(i);
        const u32 count = (getU32(o + 28) >> 10) & 0x1FF;
        const u8* list = e.at(getU32(o + 52));
        if (count == 0 || list == nullptr) continue;
        u32 functions = 0, others = 0;
        listStart[i] = u32(mChildPool.size());
        for (u32 pass = 0; pass < 2; ++pass) {
            for (u32 c = 0; c < count; ++c) {
                const u32 child = getU16(list + 2 * c);
                if (child == 0 || child >= n) compileFailed();
                const bool isFunction = e.getKind(child) == rShader2::KIND_FUNCTION;
                if (isFunction != (pass == 0)) continue;
                mChildPool.push_back(u16(child));
                ++(isFunction ? functions : others);
            }
        }
        if (functions > 63 || others > 63) compileFailed();
        mIdTable[i].mWord = (functions << 20) | (others << 26);
    }
    for (u32 i = 1; i < n; ++i) {
        mIdTable[i].mWord |= crc32Update(nameOf(mpShader, i), 0xFFFFFFFFu) & 0xFFFFF;
        if ((mIdTable[i].mWord >> 20) != 0) mIdTable[i].mpChild = mChildPool.data() + listStart[i];
    }
    mSortedIndex.clear();
    for (u32 i = 1; i < n; ++i) mSortedIndex.push_back(i);
    std::stable_sort(mSortedIndex.begin(), mSortedIndex.end(), [&](u32 a, u32 b) {
        return (mIdTable[a].mWord & 0xFFFFF) < (mIdTable[b].mWord & 0xFFFFF);
    });
    for (size_t k = 1; k < mSortedIndex.size(); ++k) {
        const u32 a = mSortedIndex[k - 1], b = mSortedIndex[k];
        if ((mIdTable[a].mWord & 0xFFFFF) == (mIdTable[b].mWord & 0xFFFFF))
            fatalError("Shader object id conflict. %s : %s", nameOf(mpShader, std::min(a, b)),
                       nameOf(mpShader, std::max(a, b)));
    }
    mpShaderId = mIdTable.data();
}

u32 sShader2::makeHandle(u32 index) const {
    if (index >= mShaderObjectNum) return 0;
    return ((mIdTable[index].mWord & 0xFFFFF) << 12) | index;
}

u32 sShader2::findHandle(u32 handle) const {
    const u32 hash = handle >> 12;
    if (mSortedIndex.size() <= 2) {
        for (u32 i : mSortedIndex)
            if ((mIdTable[i].mWord & 0xFFFFF) == hash) return (hash << 12) | i;
        return 0;
    }
    auto it = std::lower_bound(mSortedIndex.begin(), mSortedIndex.end(), hash,
                               [&](u32 index, u32 h) { return (mIdTable[index].mWord & 0xFFFFF) < h; });
    if (it == mSortedIndex.end() || (mIdTable[*it].mWord & 0xFFFFF) != hash) return 0;
    return (hash << 12) | *it;
}

u32 sShader2::getObjectKind(u32 index) const {
    if (mpShader == nullptr || index == 0 || index >= mShaderObjectNum) return KIND_UNKNOWN;
    return mpShader->getKind(index);
}

bool sShader2::getFunctionTextureInfo(u32 index, nDraw::FunctionTextureInfo* out) const {
    if (out == nullptr || getObjectKind(index) != rShader2::KIND_FUNCTION) return false;
    const rShader2& e = *mpShader;
    const u32 o = u32(e.getObject(index) - e.getImage());
    // The return value's record lies inline at +56; the parameters' records
    // in the array at +36, their count in bits 8-19 of +24. Load checked
    // both against the image.
    const u32 ret = o + 56;
    const u32 params = e.word(o + 36);
    if (((e.word(o + 24) >> 8) & 0xFFF) == 0 || params == 0) return false;
    out->mReturnSize = e.word(ret + 4);
    out->mReturnType = e.word(ret + 8);
    out->mReturnExtra = e.word(ret + 16);
    out->mParamSize = e.word(params + 4);
    out->mParamType = e.word(params + 8);
    return true;
}

u32 sShader2::findObject(const char* name) const {
    if (name == nullptr || mpShader == nullptr) return 0;
    for (u32 i = 1; i < mShaderObjectNum; ++i)
        if (std::strcmp(nameOf(mpShader, i), name) == 0) return i;
    return 0;
}

// ---------------------------------------------------------------------------
// Packages

rShaderPackage* sShader2::loadPackage(const char* name) {
    if (name != nullptr && (std::strcmp(name, "Install") == 0 || std::strcmp(name, "SLoopScr") == 0)) return nullptr;
    sResource* resources = sResource::get();
    if (resources == nullptr) return nullptr;
    const char* platform = getPlatformName(-1);
    char archivePath[sResource::FILE_PATH_SIZE];
    char packagePath[sResource::FILE_PATH_SIZE];
    std::snprintf(archivePath, sizeof(archivePath), "sa\\%s\\%s", platform, name != nullptr ? name : "root");
    std::snprintf(packagePath, sizeof(packagePath), "sc\\%s\\%s", platform, name != nullptr ? name : "root");
    // A missing file is no package: the file layer would end the program.
    // Looking the archive up hands its full path to the resource manager's
    // path hook, which may redirect downloaded areas to their own folder.
    cResource* archive = exists(resources, &rArchive::DTI, archivePath)
                             ? resources->getResource(&rArchive::DTI, archivePath, sResource::LOAD_NOW)
                             : nullptr;
    cResource* package = exists(resources, &rShaderPackage::DTI, packagePath)
                             ? resources->getResource(&rShaderPackage::DTI, packagePath, sResource::LOAD_NOW)
                             : nullptr;
    if (archive != nullptr) archive->release();
    if (package != nullptr && !package->isLoaded()) {
        package->release();
        package = nullptr;
    }
    return static_cast<rShaderPackage*>(package);
}

void sShader2::setExtraPackage(rShaderPackage* package, u32 slot) {
    if (slot >= 4 || mpPackage[2 + slot] == package) return;
    if (sRender* render = sRender::get()) {
        render->waitRender();
        render->reset();
    }
    if (mpPackage[2 + slot] != nullptr) mpPackage[2 + slot]->release();
    mpPackage[2 + slot] = package;
    if (package != nullptr) package->addRef();
    rebuildConflictList();
}

void sShader2::setSituation(s32 a, s32 b, s32 c) {
    mSituation[0] = a;
    mSituation[1] = b;
    mSituation[2] = c;
}

void sShader2::move() {
    if (sArea* areas = sArea::get()) {
        if (cArea* area = areas->getTopArea()) {
            const char* name = area->getFolderName();
            if (name != nullptr && std::strcmp(name, "Viewer") != 0) switchArea(name);
        }
    }
    processQueue();
}

void sShader2::switchArea(const char* name) {
    if (name == nullptr || std::strcmp(name, mAreaName) == 0) return;
    // A name that does not fit the buffer is not an area this system keeps.
    if (std::strlen(name) >= AREA_NAME_SIZE) return;
    if (sRender* render = sRender::get()) {
        render->waitRender();
        render->reset();
    }
    drainQueue(true);
    dropAreaOwned();
    // Cached model materials hold programs of the old package.
    if (sUnit* units = sUnit::get()) units->releaseModelCaches();
    if (mpPackage[1] != nullptr) mpPackage[1]->release();
    mpPackage[1] = loadPackage(name);
    if (sWarmUpLink.armPackageWarmUp != nullptr) sWarmUpLink.armPackageWarmUp();
    if (name[0] == 'e' && sWarmUpLink.requestShaderWarmUp != nullptr) sWarmUpLink.requestShaderWarmUp(1);
    std::strcpy(mAreaName, name);
    rebuildConflictList();
}

namespace {

bool sameRecord(const nDraw::Program& a, const nDraw::Program& b) {
    if (a.mOutputMask != b.mOutputMask || a.mVertexCounts != b.mVertexCounts || a.mPixelCounts != b.mPixelCounts ||
        a.mObjectNum != b.mObjectNum)
        return false;
    return a.mObjectNum == 0 || std::memcmp(a.mpObject, b.mpObject, sizeof(u32) * a.mObjectNum) == 0;
}

} // namespace

void sShader2::rebuildConflictList() {
    mConflict.clear();
    mConflictSorted.clear();
    mConflictSIDNum = 0;
    mDuplicatedShader = 0;
    auto add = [&](u32 key) {
        if (mConflict.size() >= CONFLICT_MAX) return;
        if (std::find(mConflict.begin(), mConflict.end(), key) != mConflict.end()) return;
        mConflict.push_back(key);
        ++mConflictSIDNum;
    };
    for (u32 a = 0; a < PACKAGE_NUM; ++a) {
        const rShaderPackage* pa = mpPackage[a];
        if (pa == nullptr) continue;
        for (u32 i = 0; i < pa->getNodeNum(); ++i) {
            if (!pa->isChained(i)) continue;
            const rShaderPackage::Node& node = pa->getNode(i);
            for (u32 b = 0; b < PACKAGE_NUM; ++b) {
                const rShaderPackage* pb = mpPackage[b];
                if (b == a || pb == nullptr) continue;
                if (const nDraw::Program* other = pb->findByKey(node.mKey)) {
                    if (sameRecord(*pa->getRecord(node.mRecord & ~rShaderPackage::NO_RECORD), *other))
                        ++mDuplicatedShader;
                    else
                        add(node.mKey);
                } else if (node.mKey != 0 && pb->findNode(node.mKey) != nullptr) {
                    add(node.mKey);
                }
            }
        }
    }
    mConflictSorted = mConflict;
    std::sort(mConflictSorted.begin(), mConflictSorted.end());
}

bool sShader2::isConflict(u32 key) const {
    return !mConflictSorted.empty() && std::binary_search(mConflictSorted.begin(), mConflictSorted.end(), key);
}
