#include "collision/dynamic/uDynamicSbc.h"

#include "collision/system/sCollision.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/rModel.h"
#include "model/uModel.h"
#include "runtime/sMain.h"
#include "runtime/sResource.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

ZT_DEFINE_CLASS(uDynamicSbc, cUnit, 0, 0);

namespace {

using P = ZtProperty;

uDynamicSbc::OwnerAccess gAccess;

constexpr cBVHCollision::Bounds EMPTY_BOUNDS = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.f}};

void skinJob(void* object, u32 range) { static_cast<uDynamicSbc*>(object)->skinVertices(range); }
void refitJob(void* object, u32 argument) { static_cast<uDynamicSbc*>(object)->refitChunk(argument); }

} // namespace

void uDynamicSbc::setOwnerAccess(const OwnerAccess& access) { gAccess = access; }

const uDynamicSbc::OwnerAccess& uDynamicSbc::modelAccess() {
    // A model owner is read directly: its resource path, its joint-number
    // table, its joints' world matrices and its parts-display mask.
    static const OwnerAccess access = [] {
        OwnerAccess a;
        a.mpClass = &uModel::DTI;
        a.mpModelPath = [](ZtObject* o) -> const char* {
            const rModel* model = static_cast<uModel*>(o)->getModel();
            return model != nullptr ? model->getPath() : nullptr;
        };
        a.mpJointIndex = [](ZtObject* o, u32 n) -> u8 {
            const auto* m = static_cast<uModel*>(o);
            const u8 k = m->getJointIndex(n);
            return k < m->getJointNum() ? k : u8(255);
        };
        a.mpJointWorld = [](ZtObject* o, u32 k) -> const ZtMatrix* {
            auto* m = static_cast<uModel*>(o);
            return k < m->getJointNum() ? &m->getJointArray()[k].mWmat : nullptr;
        };
        a.mpPartDisp = [](ZtObject* o, u32 i) { return static_cast<uModel*>(o)->isPartOn(i); };
        return a;
    }();
    return access;
}

const uDynamicSbc::OwnerAccess* uDynamicSbc::accessOf(ZtObject* owner) {
    if (owner == nullptr) return nullptr;
    if (owner->isKindOf(&uModel::DTI)) return &modelAccess();
    return gAccess.mpClass != nullptr && owner->isKindOf(gAccess.mpClass) ? &gAccess : nullptr;
}

uDynamicSbc::uDynamicSbc() {
    std::fill(std::begin(mFlgPartsActive), std::end(mFlgPartsActive), true);
    mBounds = ZtAABB{ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX), ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
}

uDynamicSbc::~uDynamicSbc() { releaseRuntime(); }

nSbcRegistry::cSbcSkinMesh* uDynamicSbc::list() const {
    if (mpList != nullptr) return mpList;
    sCollision* system = sCollision::get();
    return system != nullptr ? &system->getSkinMeshList() : nullptr;
}

ZtObject* uDynamicSbc::readableOwner() const {
    ZtObject* owner = mOwner.get();
    // The owner may be of any class a property set: only a model (or an
    // owner of the class an access was installed for) is read.
    return accessOf(owner) != nullptr ? owner : nullptr;
}

void uDynamicSbc::setSbcGroup(u32 group) {
    const u8 number = u8(group);
    mFilter.mScrGroupIndex = number;
    mFilter.mScrGroup = number < 32 ? 1u << number : 1u;
}

void uDynamicSbc::registerProperties(ZtPropertyList* list) {
    using U = uDynamicSbc;
    cUnit::registerProperties(list);
    list->addProperty(P::accessor<&U::getSbcType, &U::setSbcType>("mSbcType", P::TYPE_U32, this));
    list->addProperty(P::accessor<&U::getSbcGroup, &U::setSbcGroup>("mSbcGroup", P::TYPE_U32, this));
    list->addProperty(P::accessor<&U::getOwnerProperty, &U::setOwnerProperty>("mpOwner", P::TYPE_CLASSREF, this));
    list->addProperty(P(this, "mpStaticData", "resource",
                        P::getterFn<&U::getStaticDataProperty>(), P::setterFn<&U::setStaticDataProperty>(), 0,
                        nullptr, nullptr));
    list->addProperty(P::member("mFlgMultiThread", P::TYPE_BOOL, this, &mFlgMultiThread));
    list->addProperty(P::memberArray("mFlgPartsActive", P::TYPE_BOOL, this, mFlgPartsActive));
}

void uDynamicSbc::setStaticData(rDynamicSbc* data) {
    if (data == mpStaticData) return;
    if (mpStaticData != nullptr) mpStaticData->release();
    mSkinMatrices.clear();
    mpStaticData = data;
    if (data == nullptr) return;
    // Slots that no owner joint fills keep a cleared matrix, never garbage.
    mSkinMatrices.assign(data->boneCount, SkinMatrix{});
    data->addRef();
}

void uDynamicSbc::loadStaticData() {
    ZtObject* owner = readableOwner();
    const OwnerAccess* access = accessOf(owner);
    const char* path = access != nullptr && access->mpModelPath != nullptr ? access->mpModelPath(owner) : nullptr;
    sResource* resources = sResource::get();
    if (path == nullptr || resources == nullptr) return;
    cResource* found = resources->getResource(&rDynamicSbc::DTI, path, 1);
    if (auto* data = ztCast<rDynamicSbc>(found)) setStaticData(data);
    if (found != nullptr) found->release();
}

void uDynamicSbc::setOwner(ZtObject* owner, rDynamicSbc* staticData) {
    // A unit bound again lets its old runtime go first.
    releaseRuntime();
    mOwner.set(owner);
    if (owner == nullptr) return;
    if (staticData != nullptr) {
        setStaticData(staticData);
    } else {
        ZtObject* readable = readableOwner();
        const OwnerAccess* access = accessOf(readable);
        if (access == nullptr || access->mpModelPath == nullptr || access->mpModelPath(readable) == nullptr) return;
        loadStaticData();
    }
    if (mpStaticData == nullptr) {
        mOwner.clear();
        return;
    }
    buildRuntime();
}

void uDynamicSbc::buildRuntime() {
    const rDynamicSbc& data = *mpStaticData;
    mVertices.assign(data.vertexCount, ZtVector4());
    const u32 q = data.vertexCount >> 2;
    const u32 bounds[5] = {0, q, 2 * q, 3 * q, data.vertexCount};
    for (u32 r = 0; r < 4; ++r) {
        mRange[r][0] = bounds[r];
        mRange[r][1] = bounds[r + 1];
    }
    mRange[4][0] = 0;
    mRange[4][1] = data.vertexCount;
    mParts.assign(data.partCount, PartRuntime{});
    for (u32 i = 0; i < data.partCount; ++i) {
        PartRuntime& part = mParts[i];
        const u32 n = u32(data.parts[i].mEntries.size());
        part.mPartNo = data.parts[i].mId;
        part.mChunkNum = rDynamicSbc::getChunkCount(n);
        const u32 share = n >> 2;
        for (u32 c = 0; c < part.mChunkNum; ++c) {
            Chunk& chunk = part.mChunks[c];
            chunk.mPart = i;
            chunk.mFirst = part.mChunkNum == 1 ? 0 : c * share;
            chunk.mNum = part.mChunkNum == 1 ? n : (c < 3 ? share : n - 3 * share);
            chunk.mBoxes.assign(chunk.mNum, EMPTY_BOUNDS);
            chunk.mpTree = new cBVHCollision();
            if (chunk.mpTree != nullptr) chunk.mpTree->setLeafCount(chunk.mNum, true, true);
        }
    }
    if (nSbcRegistry::cSbcSkinMesh* l = list()) mpRegisterInfo = l->regist(this);
}

void uDynamicSbc::releaseRuntime() {
    if (mpRegisterInfo != nullptr) {
        if (nSbcRegistry::cSbcSkinMesh* l = list()) l->unregist(mpRegisterInfo);
        mpRegisterInfo = nullptr;
    }
    setStaticData(nullptr);
    mVertices.clear();
    for (auto it = mParts.rbegin(); it != mParts.rend(); ++it)
        for (Chunk& chunk : it->mChunks) {
            delete chunk.mpTree;
            chunk.mpTree = nullptr;
        }
    mParts.clear();
    mSkinMatrices.clear();
    mbUpdated = false;
}

bool uDynamicSbc::isReady() const {
    ZtObject* owner = readableOwner();
    const OwnerAccess* access = accessOf(owner);
    return access != nullptr && access->mpModelPath != nullptr && access->mpModelPath(owner) != nullptr &&
           mbUpdated && getMove() && mpStaticData != nullptr;
}

bool uDynamicSbc::getOwnerJointMatrix(u32 number, ZtMatrix* out) const {
    ZtObject* owner = readableOwner();
    if (out == nullptr || owner == nullptr || gAccess.mpModelPath == nullptr || gAccess.mpModelPath(owner) == nullptr ||
        gAccess.mpJointIndex == nullptr || gAccess.mpJointWorld == nullptr || number > 255)
        return false;
    const u8 index = gAccess.mpJointIndex(owner, number);
    if (index == 255) return false;
    const ZtMatrix* world = gAccess.mpJointWorld(owner, index);
    if (world == nullptr) return false;
    *out = *world;
    return true;
}

void uDynamicSbc::computeSkinMatrices() {
    ZtObject* owner = readableOwner();
    const OwnerAccess* access = accessOf(owner);
    if (access == nullptr || mpStaticData == nullptr || access->mpJointIndex == nullptr ||
        access->mpJointWorld == nullptr)
        return;
    const rDynamicSbc& data = *mpStaticData;
    for (u32 j = 0; j < 256; ++j) {
        const u8 s = data.jointToBone[j];
        const u8 k = access->mpJointIndex(owner, j);
        if (s == rDynamicSbc::NO_BONE || k == 255 || s >= mSkinMatrices.size()) continue;
        const ZtMatrix* world = access->mpJointWorld(owner, k);
        if (world == nullptr) continue;
        const ZtMatrix bw = ZtMatrix::mul(data.bones[s].mMatrix, *world);
        SkinMatrix& out = mSkinMatrices[s];
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 4; ++c) out.m[r][c] = bw.m[c][r];
    }
}

void uDynamicSbc::skinVertices(u32 range) {
    if (mpStaticData == nullptr || range > 4) return;
    const rDynamicSbc& data = *mpStaticData;
    for (u32 v = mRange[range][0]; v < mRange[range][1] && v < mVertices.size(); ++v) {
        const ZtVector4& wt = data.boneWeights[v];
        const f32 w[4] = {wt.x, wt.y, wt.z, wt.w};
        f32 m[3][4] = {};
        for (u32 k = 0; k < 4; ++k) {
            if (k > 0 && w[k] == 0.f) break; // the first zero weight ends the sum
            const SkinMatrix& s = mSkinMatrices[data.getBoneIndex(v, k)];
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) m[r][c] += w[k] * s.m[r][c];
        }
        const ZtVector4& p = data.bindPositions[v];
        ZtVector4& out = mVertices[v];
        out.x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3] * p.w;
        out.y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3] * p.w;
        out.z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3] * p.w;
    }
}

void uDynamicSbc::refitChunk(u32 argument) {
    const u32 partIndex = argument & 0xFFFF;
    const u32 chunkIndex = argument >> 16;
    if (mpStaticData == nullptr || partIndex >= mParts.size() || chunkIndex >= CHUNK_MAX) return;
    Chunk& chunk = mParts[partIndex].mChunks[chunkIndex];
    const rDynamicSbc& data = *mpStaticData;
    const std::vector<u32>& entries = data.parts[partIndex].mEntries;
    cBVHCollision::Bounds all = EMPTY_BOUNDS;
    for (u32 i = 0; i < chunk.mNum; ++i) {
        const rDynamicSbc::Triangle& t = data.triangles[entries[chunk.mFirst + i]];
        cBVHCollision::Bounds& box = chunk.mBoxes[i];
        for (u32 k = 0; k < 3; ++k) {
            const ZtVector4& a = mVertices[t.mVertex[0]];
            const ZtVector4& b = mVertices[t.mVertex[1]];
            const ZtVector4& c = mVertices[t.mVertex[2]];
            const f32 va = k == 0 ? a.x : k == 1 ? a.y : a.z;
            const f32 vb = k == 0 ? b.x : k == 1 ? b.y : b.z;
            const f32 vc = k == 0 ? c.x : k == 1 ? c.y : c.z;
            box.mMin[k] = std::min({va, vb, vc}) - TRIANGLE_BOX_MARGIN;
            box.mMax[k] = std::max({va, vb, vc}) + TRIANGLE_BOX_MARGIN;
            all.mMin[k] = std::min(all.mMin[k], box.mMin[k]);
            all.mMax[k] = std::max(all.mMax[k], box.mMax[k]);
        }
        box.mMin[3] = box.mMax[3] = 0.f;
    }
    if (chunk.mpTree != nullptr) chunk.mpTree->build(all, chunk.mBoxes.data(), false);
}

void uDynamicSbc::update(bool skin, bool refit, bool bounds, bool wait) {
    if (mOwner.get() == nullptr) return;
    mbUpdated = true;
    sMain* main = sMain::get();
    const bool jobs = mFlgMultiThread && main != nullptr;
    if (skin) {
        computeSkinMatrices();
        if (jobs) {
            for (u32 r = 0; r < 4; ++r) main->addJob(this, &skinJob, r);
            if (wait) main->flushJobs(2);
        } else {
            skinVertices(4);
        }
    }
    if (refit) {
        for (u32 i = 0; i < mParts.size(); ++i) {
            if (!isPartActive(mParts[i].mPartNo)) continue;
            for (u32 c = 0; c < mParts[i].mChunkNum; ++c) {
                if (jobs) main->addJob(this, &refitJob, i | (c << 16));
                else refitChunk(i | (c << 16));
            }
        }
        if (jobs && wait) main->flushJobs(2);
    }
    if (bounds) {
        ZtAABB b{ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX), ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX)};
        for (const PartRuntime& part : mParts) {
            if (!isPartActive(part.mPartNo)) continue;
            for (u32 c = 0; c < part.mChunkNum; ++c) {
                const cBVHCollision* tree = part.mChunks[c].mpTree;
                if (tree == nullptr) continue;
                b.minpos = ZtVector3(std::min(b.minpos.x, tree->mBounds.mMin[0]), std::min(b.minpos.y, tree->mBounds.mMin[1]),
                                     std::min(b.minpos.z, tree->mBounds.mMin[2]));
                b.maxpos = ZtVector3(std::max(b.maxpos.x, tree->mBounds.mMax[0]), std::max(b.maxpos.y, tree->mBounds.mMax[1]),
                                     std::max(b.maxpos.z, tree->mBounds.mMax[2]));
            }
        }
        mBounds = b;
    }
}

void uDynamicSbc::move() {
    ZtObject* owner = readableOwner();
    const OwnerAccess* access = accessOf(owner);
    if (access != nullptr && access->mpPartDisp != nullptr)
        for (u32 i = 0; i < PART_FLAG_NUM; ++i) mFlgPartsActive[i] = access->mpPartDisp(owner, i);
    ZtObject* held = mOwner.get();
    const cUnit* unit = ztCast<cUnit>(held);
    if (held != nullptr && (!held->isAlive() || (unit != nullptr && unit->getBeFlag() >= STATE_KILL))) {
        mOwner.clear();
        releaseRuntime();
    }
}

void uDynamicSbc::kill() {
    const u32 state = getBeFlag();
    if (!getFix() && (state == STATE_CREATED || state == STATE_ACTIVE)) setBeFlag(STATE_KILL);
    releaseRuntime();
}
