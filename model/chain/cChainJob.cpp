#include "model/chain/cChainJob.h"

#include "framework/ZtMemory.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRandom.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "platform/PlatLock.h"

#include <cstring>

ZT_DEFINE_CLASS(CoprocessorObject, ZtObject, 0, ZtDTI::KIND_ABSTRACT);


CoprocessorObject::CoprocessorObject() { std::memset(mTransfer, 0, sizeof(mTransfer)); }

void CoprocessorObject::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mBehavior", P::TYPE_U32, this, &mBehavior));
    list->addProperty(P::member("mSizeLS", P::TYPE_U32 | 0x10000, this, &mSizeLS));
}

void CoprocessorObject::setParamBuffer(u32 i, const void* address, u32 size) {
    if (i >= PARAM_BUFFER_NUM) return;
    mParam[i].mAddress = reinterpret_cast<uintptr_t>(address);
    mParam[i].mSize = size;
}

void CoprocessorObject::setDataBuffer(u32 i, const void* address, u32 size) {
    if (i >= DATA_BUFFER_NUM) return;
    mData[i].mAddress = reinterpret_cast<uintptr_t>(address);
    mData[i].mSize = size;
}

namespace {

ZtAllocator* globalAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::GLOBAL); }

plat::RecursiveLock gRandomLock;

} // namespace

cChainJob::cChainJob() = default;

cChainJob::~cChainJob() { freeColliderGeom(); }

void cChainJob::freeColliderGeom() {
    if (mpColliderGeom != nullptr) {
        for (u32 i = 0; i < mColliderGeomNum; ++i)
            if (mpColliderGeom[i] != nullptr) ZtAllocator::freeTo(globalAllocator(), mpColliderGeom[i]);
        ZtAllocator::freeTo(globalAllocator(), mpColliderGeom);
    }
    mpColliderGeom = nullptr;
    mColliderGeomNum = 0;
}

void cChainJob::reset() { freeColliderGeom(); }

void cChainJob::release() {
    if (mCommand == COMMAND_COLLIDE || mCommand == COMMAND_STEP) freeColliderGeom();
}

bool cChainJob::bind(bool jointsIn, bool jointsOut, bool colliders) {
    mpParam = reinterpret_cast<nChain::Param*>(mParam[0].mAddress);
    mpChainInfo = reinterpret_cast<const u8*>(mParam[1].mAddress);
    mpNodeState = reinterpret_cast<nChain::NodeState*>(mParam[5].mAddress);
    mpJointIndex = reinterpret_cast<const u8*>(mParam[2].mAddress);
    mpJointIn = jointsIn ? reinterpret_cast<const PoseRecord*>(mData[0].mAddress) : nullptr;
    mpJointOut = jointsOut ? reinterpret_cast<PoseRecord*>(mData[1].mAddress) : nullptr;
    mpColInfo = colliders ? reinterpret_cast<const u8*>(mParam[3].mAddress) : nullptr;
    mpCollider = colliders ? reinterpret_cast<nChain::Collider*>(mParam[4].mAddress) : nullptr;
    if (mpParam == nullptr || mpChainInfo == nullptr || mpNodeState == nullptr) return false;
    if (colliders) return true;
    return mpJointIndex != nullptr && (!jointsIn || mpJointIn != nullptr) && (!jointsOut || mpJointOut != nullptr);
}

void cChainJob::run() {
    switch (mCommand) {
    case COMMAND_FORCES: {
        if (!bind(true, false, false)) return;
        const u8 mode = nChain::ChainRecordView(mpChainInfo).getForceMode();
        if (mode == 1) computeSpringForces();
        else if (mode == 2) computeFollowForces();
        return;
    }
    case COMMAND_COLLIDE:
        freeColliderGeom();
        if (!bind(false, false, true)) return;
        if (allocColliderGeom()) collide();
        return;
    case COMMAND_LIMITS:
        if (bind(true, false, false)) applyAngleLimits();
        return;
    case COMMAND_WRITE_BACK:
        if (bind(true, true, false)) writeBack();
        return;
    case COMMAND_STEP:
        freeColliderGeom();
        if (!bind(true, true, false)) return;
        mpColInfo = reinterpret_cast<const u8*>(mParam[3].mAddress);
        mpCollider = reinterpret_cast<nChain::Collider*>(mParam[4].mAddress);
        // Without its copies the step runs without the collision stage.
        allocColliderGeom();
        step();
        return;
    default: return;
    }
}

bool cChainJob::allocColliderGeom() {
    const u32 count = mpParam->mColInfoNum;
    if (count == 0 || mpCollider == nullptr) return false;
    if (mParam[4].mSize != 0 && u64(count) * sizeof(nChain::Collider) > mParam[4].mSize) return false;
    ZtAllocator* a = globalAllocator();
    if (a == nullptr) return false;
    auto** table = static_cast<ColliderShape**>(a->alloc(u32(count * sizeof(ColliderShape*)), 16));
    if (table == nullptr) return false;
    for (u32 i = 0; i < count; ++i) table[i] = nullptr;
    mpColliderGeom = table;
    mColliderGeomNum = count;
    for (u32 i = 0; i < count; ++i) {
        const nChain::Collider& c = mpCollider[i];
        ColliderShape shape;
        shape.mKind = c.mKind;
        bool known = true;
        switch (c.mKind) {
        case nChain::COLLIDER_SPHERE:
            if (const auto* s = ztCast<ZtGeomSphere>(c.mpGeometry)) {
                shape.mP0 = s->mSphere.center();
                shape.mRadius = s->mSphere.r;
            } else known = false;
            break;
        case nChain::COLLIDER_CAPSULE:
            if (const auto* s = ztCast<ZtGeomCapsule>(c.mpGeometry)) {
                shape.mP0 = s->mCapsule.p0;
                shape.mP1 = s->mCapsule.p1;
                shape.mRadius = s->mCapsule.r;
            } else known = false;
            break;
        case nChain::COLLIDER_AABB:
        case nChain::COLLIDER_OBB:
            if (const auto* s = ztCast<ZtGeomAABB>(c.mpGeometry)) {
                shape.mP0 = s->mAABB.minpos;
                shape.mP1 = s->mAABB.maxpos;
            } else known = false;
            break;
        default: known = false; break;
        }
        // A collider of an unknown kind or without its shape gets no copy
        // and is passed over.
        if (!known) continue;
        void* block = a->alloc(sizeof(ColliderShape), 16);
        if (block == nullptr) {
            freeColliderGeom();
            return false;
        }
        table[i] = new (block) ColliderShape(shape);
    }
    return true;
}

u32 cChainJob::nodeNum() const {
    const nChain::ChainRecordView chain(mpChainInfo);
    u64 n = chain.getNodeNum();
    if (mParam[5].mSize != 0) n = std::min<u64>(n, mParam[5].mSize / sizeof(nChain::NodeState));
    if (mParam[1].mSize != 0) {
        const u64 offset = chain.getNodeOffset();
        const u64 size = mParam[1].mSize;
        n = offset > size ? 0 : std::min<u64>(n, (size - offset) / nChain::NodeRecordView::SIZE);
    }
    return u32(n);
}

u32 cChainJob::linkNum(const nChain::NodeRecordView& record) const {
    const u32 n = record.getLinkNum();
    return n > nChain::NodeRecordView::MAX_LINKS ? 0 : n;
}

bool cChainJob::validLink(u32 node, u32 j) const { return mpNodeState[node].mLinkNode[j] < nodeNum(); }

u32 cChainJob::jointSlot(u32 jointNo, const Buffer& records) const {
    if (mpJointIndex == nullptr || jointNo >= JOINT_TABLE_SIZE) return NO_JOINT;
    if (mParam[2].mSize != 0 && jointNo >= mParam[2].mSize) return NO_JOINT;
    const u32 slot = mpJointIndex[jointNo];
    if (slot == NO_JOINT) return NO_JOINT;
    if (records.mSize != 0 && slot >= records.mSize / sizeof(PoseRecord)) return NO_JOINT;
    return slot;
}

const ZtMatrix* cChainJob::jointIn(u32 jointNo) const {
    if (mpJointIn == nullptr) return nullptr;
    const u32 slot = jointSlot(jointNo, mData[0]);
    return slot == NO_JOINT ? nullptr : &mpJointIn[slot].mMatrix;
}

ZtMatrix* cChainJob::jointOut(u32 jointNo) const {
    if (mpJointOut == nullptr) return nullptr;
    const u32 slot = jointSlot(jointNo, mData[1]);
    return slot == NO_JOINT ? nullptr : &mpJointOut[slot].mMatrix;
}

f32 cChainJob::drawRandom() {
    if (mpRandom != nullptr) return f32(mpRandom->next() & 0xFFFFu);
    plat::LockGuard guard(gRandomLock);
    return f32(gZtRandom.next() & 0xFFFFu);
}
