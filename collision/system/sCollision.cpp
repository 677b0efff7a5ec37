#include "collision/system/sCollision.h"

#include "collision/dynamic/uDynamicSbc.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/physics/StageBoxQuery.h"
#include "collision/node/sCollisionCollider.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "render/decal/uAdhesion.h"

#include <cmath>
#include <cstring>
#include <new>

ZT_DEFINE_CLASS(sCollision, cSystem, 0, 0);

sCollision* sCollision::sInstance = nullptr;

namespace {

// The debug display of the collision world draws nothing here: both
// switches read false and ignore writes.
bool getShowModel(sCollision*) { return false; }
void setShowModel(sCollision*, bool) {}

} // namespace

// ---------------------------------------------------------------------------
// Construction

sCollision::sCollision() {
    for (u32 i = 0; i < SLOT_NUM; ++i) mThreadWord1[i] = 2;
    setLockEnabled(true);
    sInstance = this;
    setFloorAngle(60.f);
    setWallAngle(80.f);
    setCeilingAngle(-10.f);
    mpCollider = std::make_unique<Collider>();
    mpCollider->init();
    initBlockPool(ZtAllocator::getDefault(), BLOCK_POOL_SIZE, BLOCK_SIZE);
    mWorldOffset = ZtVector4();
    cBVHCollision::createStackPool();
    // The physics world's stage pass walks this world.
    nPhysics::registerCollisionStage(this);
    // Decals on skinned meshes follow their joint.
    uAdhesion::sSkinJointMatrix = &skinJointMatrixHook;
}

sCollision::~sCollision() {
    nPhysics::unregisterCollisionStage(this);
    clearAll();
    if (sInstance == this) {
        sInstance = nullptr;
        if (uAdhesion::sSkinJointMatrix == &skinJointMatrixHook) uAdhesion::sSkinJointMatrix = nullptr;
    }
    freeBlockPool();
    cBVHCollision::destroyStackPool();
}

bool sCollision::skinJointMatrixHook(u32 mesh, u32 joint, ZtMatrix* out) {
    sCollision* system = get();
    return system != nullptr && system->getSkinJointMatrix(mesh, joint, out);
}

bool sCollision::getSkinJointMatrix(u32 mesh, u32 joint, ZtMatrix* out) {
    if (out == nullptr || mesh == NONE || mesh >= mSkinMeshList.getRegistNum()) return false;
    const cSbcSkinMesh::cRegisterInfo* handle = mSkinMeshList.getRegistered(mesh);
    const uDynamicSbc* unit = handle != nullptr ? handle->getUnit() : nullptr;
    return unit != nullptr && unit->getOwnerJointMatrix(joint, out);
}

void sCollision::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&getShowModel, &setShowModel>("Show Model", P::TYPE_BOOL, this));
    list->addProperty(P::accessor<&getShowModel, &setShowModel>("Show Model Triangle", P::TYPE_BOOL, this));
}

void sCollision::registerToolProperties(ZtPropertyList*) {}

void sCollision::reset() { clearAll(); }

void sCollision::clearAll() {
    enter();
    // Every entry is released (its mesh reference dropped, its leaves taken
    // out), then the entries are deleted and the trees emptied.
    for (u32 i = 0; i < mSbcArray.getLength(); ++i)
        if (Sbc* sbc = mSbcArray.get(i)) sbc->release();
    mSbcArray.clear();
    mSbcArray.clearTrees();
    // Queued unregistrations apply (their removals release the trees'
    // pools); queued registrations are dropped.
    mSbcObject.setReleasePools(true);
    mSbcObject.applyUnregist();
    mSbcObject.clear();
    mSkinMeshList.applyUnregist();
    mSkinMeshList.releaseTreePool();
    mLongSegmentSq = LONG_SEGMENT_SQ;
    for (u32 s = 0; s < SLOT_NUM; ++s) {
        mPartMoveList[s].clear();
        mMoveList[s].clear();
        mPartResetList[s].clear();
        mResetList[s].clear();
        mReleaseList[s].clear();
        mRegistList[s].clear();
    }
    mPartsFlag.clearCounts();
    mPartsEnableTotal = 0;
    for (u32& t : mReserveTotal) t = 0;
    mWorldOffset = ZtVector4();
    // Registrations are refused while the node lists are emptied and their
    // pools and groups released.
    if (mpCollider != nullptr) {
        mpCollider->setLocked(true);
        mpCollider->beginFrame();
        mpCollider->releasePools();
        mpCollider->clearFlags();
    }
    leave();
}

// ---------------------------------------------------------------------------
// Frame

void sCollision::preMove() {
    mbFrameBegun = 1;
    mbMoved = 0;
    mpCollider->beginFrame();
}

void sCollision::move() {
    const bool locked = mbMultiThread != 0;
    if (locked) enter();
    mSbcObject.update();
    applyReservations();
    mSkinMeshList.update();
    if (mbColliderEnable != 0) mpCollider->move();
    mbFrameBegun = 0;
    mbMoved = 1;
    if (locked) leave();
}

void sCollision::clearHitFlags() { mpCollider->clearFlags(); }

// ---------------------------------------------------------------------------
// Filter, colours

bool sCollision::isFilterMatch(u32 filter, const u32* attribute) {
    const u32 attr = *attribute;
    const bool overlap = (filter & attr & 0x3FFFFFFFu) != 0;
    const bool invertA = (filter & 0x40000000u) != 0;
    const bool invertB = (attr & 0x40000000u) != 0;
    return invertA == invertB ? overlap : !overlap;
}

void sCollision::getDebugColor(u32* out, u32, u32, u32) { *out = 0xFF808080u; }

void sCollision::getDefaultFilter(u32* out, u32, u32, u32) { *out = 0x3FFFFFFFu; }

// ---------------------------------------------------------------------------
// Surface classification

void sCollision::setFloorAngle(f32 deg) {
    mFloorAngle = deg;
    mFloorCos = std::sin((90.f - deg) * DEG_TO_RAD);
    if (deg > mWallAngle) setWallAngle(deg);
}

void sCollision::setWallAngle(f32 deg) {
    mWallAngle = deg;
    mWallCos = std::sin((90.f - deg) * DEG_TO_RAD);
    if (mFloorAngle > deg) {
        mFloorAngle = mWallAngle;
        mFloorCos = mWallCos;
    }
}

void sCollision::setCeilingAngle(f32 deg) {
    mCeilingAngle = deg;
    mCeilingSin = std::sin(deg * DEG_TO_RAD);
}

u32 sCollision::classifySurface(u32 mode, f32 ny) const {
    const bool f = ny > mFloorCos;
    const bool s = ny > mWallCos;
    const bool w = ny > 0.f ? ny <= mWallCos : ny >= mCeilingSin;
    switch (mode & 0xFFFFu) {
    case 0: return f ? 1 : s ? 2 : w ? 4 : 8;
    case 1: return (f || s) ? 1 : w ? 4 : 8;
    case 2: return (f || s) ? 2 : w ? 4 : 8;
    case 3: return (f || s || w) ? 4 : 8;
    case 4: return 16;
    case 5: return f ? 1 : (s || w) ? 4 : 8;
    default: return 2;
    }
}

u32 sCollision::classifySurfaceByAttribute(u32 mode, const f32* normal, u32 attribute) const {
    if (attribute & mForceFloorAttr) return 0x81;
    if (attribute & mForceSlopeAttr) return 0x102;
    if (attribute & mForceWallAttr) return 0x204;
    return classifySurface(mode, normal[1]);
}

// ---------------------------------------------------------------------------
// Contact decisions

u32 sCollision::compareFloorContacts(f32, const f32* a, const SbcInfo* b, const DynamicSbcContact* info, const f32*,
                                     f32, f32 gap) const {
    if (gap > 0.001f) return 0;
    const u32 mode = info->mpParam != nullptr ? (info->mpParam->mClassifyMode & 0xFFFFu) : 0;
    const f32 na[3] = {0.f, -a[1], 0.f};
    const u32 c1 = classifySurfaceByAttribute(mode, na, b->getHitAttribute());
    ZtVector4 recorded;
    info->mHit.getNormal(&recorded);
    const f32 nb[3] = {recorded.x, recorded.y, recorded.z};
    const u32 c2 = classifySurfaceByAttribute(mode, nb, info->mHit.getHitAttribute());
    if (c1 == 1 && c2 != 1) return 2;
    if (c2 == 1 && c1 != 1) return 1;
    return 0;
}

bool sCollision::acceptContact(f32 t, const f32* a, const SbcInfo* b, const DynamicSbcContact* info, const f32* n,
                               f32 tolerance) const {
    if (t == 0.f || info->mTime2 != FLT_MAX) return false;
    const f32 m = info->mTime;
    if (t <= m) return compareFloorContacts(t, a, b, info, n, tolerance, m - t) != 1;
    const u32 r = compareFloorContacts(t, a, b, info, n, tolerance, t - m);
    if (r == 1) return false;
    if (r == 2) return true;
    return info->mbAcceptOpposite && a[0] == -n[0] && a[1] == -n[1] && a[2] == -n[2] && t <= tolerance;
}

// ---------------------------------------------------------------------------
// World shift

void sCollision::shiftWorld(const ZtVector3& shift, u32) { shiftWorld(shift, ZtVector3()); }

void sCollision::shiftWorld(const ZtVector3& shift, const ZtVector3& origin) {
    if (origin.x == 0.f && origin.y == 0.f && origin.z == 0.f) {
        mWorldOffset.x += shift.x;
        mWorldOffset.y += shift.y;
        mWorldOffset.z += shift.z;
    } else {
        mWorldOffset = ZtVector4(origin.x, origin.y, origin.z, 0.f);
    }
    const ZtVector4 o(mWorldOffset.x, mWorldOffset.y, mWorldOffset.z, 1.f);

    auto placed = [&o](const ZtMatrix* m) {
        ZtMatrix r = m != nullptr ? *m : ZtMatrix::identity();
        r.setRow(3, o);
        return r;
    };
    for (u32 i = 0; i < mSbcArray.getLength(); ++i) {
        Sbc* sbc = getSbc(i);
        if (sbc == nullptr) continue;
        // A whole move takes the parts' matrices away: keep them first.
        std::vector<std::pair<u32, ZtMatrix>> parts;
        for (u32 p = 0; p < sbc->getPartNum(); ++p) {
            const Parts* part = sbc->getPart(p);
            if (part->mMoveMatrix.isSet()) parts.emplace_back(p, placed(part->mMoveMatrix.getCurrent()));
        }
        const nCollision::cScrCollisionMoveMatrix& mm = sbc->mMoveMatrix;
        if (mm.isSet() && !mm.isStop()) {
            // A moving entry keeps the motion between its two placements.
            ZtMatrix previous = *mm.getMatrix(2);
            const ZtVector4 d = previous.getRow(3) - mm.getCurrent()->getRow(3);
            previous.setRow(3, ZtVector4(d.x + o.x, d.y + o.y, d.z + o.z, 1.f));
            setSbcMatrixNow(i, &previous.m[0][0], 1);
        }
        const ZtMatrix m = placed(mm.isSet() ? mm.getCurrent() : nullptr);
        setSbcMatrixNow(i, &m.m[0][0], 1);
        for (const auto& [p, pm] : parts) setSbcPartMatrixNow(i, p, &pm.m[0][0], 1);
    }
    mSbcObject.shiftWorld(ZtVector3(o.x, o.y, o.z));
}

// ---------------------------------------------------------------------------
// Block pool

bool sCollision::initBlockPool(ZtAllocator* allocator, u32 totalSize, u32 blockSize) {
    freeBlockPool();
    if (allocator == nullptr || blockSize == 0 || totalSize < blockSize) return false;
    const u32 blocks = totalSize / blockSize;
    plat::LockGuard guard(mBlockLock);
    void* buffer = allocator->alloc(totalSize, 16);
    if (buffer == nullptr) return false;
    void* runs = allocator->alloc(u32(sizeof(BlockRun) * (blocks + 1)), 16);
    if (runs == nullptr) {
        allocator->free(buffer);
        return false;
    }
    mpBlockAllocator = allocator;
    mpBlockBuffer = static_cast<u8*>(buffer);
    mpBlockRuns = static_cast<BlockRun*>(runs);
    mBlockNum = blocks;
    mBlockSize = blockSize;
    for (u32 i = 0; i <= blocks; ++i) mpBlockRuns[i] = {0, 0, 0};
    mpBlockRuns[0] = {blocks, 0, 0};
    return true;
}

void sCollision::freeBlockPool() {
    plat::LockGuard guard(mBlockLock);
    if (mpBlockAllocator != nullptr) {
        mpBlockAllocator->free(mpBlockBuffer);
        mpBlockAllocator->free(mpBlockRuns);
    }
    mpBlockAllocator = nullptr;
    mpBlockBuffer = nullptr;
    mpBlockRuns = nullptr;
    mBlockNum = 0;
}

sCollision::BlockHandle sCollision::allocBlock(u32 count) {
    BlockHandle handle;
    if (count == 0) return handle;
    plat::LockGuard guard(mBlockLock);
    for (u32 i = 0; i < mBlockNum;) {
        BlockRun& run = mpBlockRuns[i];
        if (run.mLength == 0) break; // a broken table: stop rather than loop
        if (!run.mInUse && run.mLength >= count) {
            if (run.mLength > count) mpBlockRuns[i + count] = {run.mLength - count, 0, u16(i + count)};
            run = {count, 1, u16(i)};
            handle.mpBlock = mpBlockBuffer + size_t(i) * mBlockSize;
            handle.mWord = count;
            return handle;
        }
        i += run.mLength;
    }
    return handle;
}

void sCollision::freeBlock(void* block) {
    if (block == nullptr) return;
    plat::LockGuard guard(mBlockLock);
    if (mpBlockBuffer == nullptr) return;
    const u8* p = static_cast<const u8*>(block);
    if (p < mpBlockBuffer || p >= mpBlockBuffer + size_t(mBlockNum) * mBlockSize) return;
    const size_t offset = size_t(p - mpBlockBuffer);
    if (offset % mBlockSize != 0) return;
    const u32 i = u32(offset / mBlockSize);
    BlockRun& run = mpBlockRuns[i];
    if (!run.mInUse || run.mLength == 0) return; // not the start of a taken run
    run.mInUse = 0;
    const u32 next = i + run.mLength;
    if (next < mBlockNum && !mpBlockRuns[next].mInUse && mpBlockRuns[next].mLength != 0) {
        run.mLength += mpBlockRuns[next].mLength;
        mpBlockRuns[next] = {0, 0, 0};
    }
}

u32 sCollision::getFreeBlockNum() const {
    plat::LockGuard guard(mBlockLock);
    u32 n = 0;
    for (u32 i = 0; i < mBlockNum && mpBlockRuns[i].mLength != 0; i += mpBlockRuns[i].mLength) {
        if (!mpBlockRuns[i].mInUse) n += mpBlockRuns[i].mLength;
    }
    return n;
}

void sCollision::BlockHandle::release() {
    sCollision* system = sCollision::get();
    if (system != nullptr && mpBlock != nullptr) system->freeBlock(mpBlock);
    clear();
}
