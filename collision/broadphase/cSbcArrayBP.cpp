#include "collision/broadphase/cSbcArrayBP.h"

#include <algorithm>

#include "collision/broadphase/cSbcReserve.h"
#include "collision/mesh/rCollision.h"
#include "framework/geometry/ZtGeomRecords.h"

namespace nSbcRegistry {

namespace {

constexpr f32 BIG = 3.4028235e+38f;
constexpr f32 PART_GROWTH = 1.0f;

void emptyBox(Box* out) {
    for (u32 k = 0; k < 3; ++k) {
        out->mMin[k] = BIG;
        out->mMax[k] = -BIG;
    }
    out->mMin[3] = out->mMax[3] = 0.0f;
}

void boxFrom(const f32* mn, const f32* mx, Box* out) {
    for (u32 k = 0; k < 3; ++k) {
        out->mMin[k] = mn[k];
        out->mMax[k] = mx[k];
    }
    out->mMin[3] = out->mMax[3] = 0.0f;
}

// The box around the eight corners of the local box carried by m (row
// vectors, p' = p.m). Equal to the box around the oriented box whose centre
// is the carried centre and whose half extents are scaled by the row
// lengths; working from the corners needs no division, so a row of zero
// length gives that axis zero extent.
void carry(const Box& local, const ZtMatrix& m, Box* out) {
    f32 mn[3] = {BIG, BIG, BIG};
    f32 mx[3] = {-BIG, -BIG, -BIG};
    for (u32 corner = 0; corner < 8; ++corner) {
        const f32 p[3] = {(corner & 1) ? local.mMax[0] : local.mMin[0], (corner & 2) ? local.mMax[1] : local.mMin[1],
                          (corner & 4) ? local.mMax[2] : local.mMin[2]};
        for (u32 c = 0; c < 3; ++c) {
            const f32 v = p[0] * m.m[0][c] + p[1] * m.m[1][c] + p[2] * m.m[2][c] + m.m[3][c];
            mn[c] = std::min(mn[c], v);
            mx[c] = std::max(mx[c], v);
        }
    }
    boxFrom(mn, mx, out);
}

void merge(Box* a, const Box& b) {
    for (u32 k = 0; k < 3; ++k) {
        a->mMin[k] = std::min(a->mMin[k], b.mMin[k]);
        a->mMax[k] = std::max(a->mMax[k], b.mMax[k]);
    }
}

// The local box carried by the move matrix: current placement, merged with
// the previous one while moving. Without a matrix the local box unchanged.
void carryByMatrix(const Box& local, const nCollision::cScrCollisionMoveMatrix& mm, Box* out) {
    if (!mm.isSet()) {
        *out = local;
        return;
    }
    carry(local, *mm.getMatrix(0), out);
    if (!mm.isStop()) {
        Box prev;
        carry(local, *mm.getMatrix(2), &prev);
        merge(out, prev);
    }
}

ZtAABB toAABB(const Box& b) {
    ZtAABB a;
    a.minpos = ZtVector3(b.mMin[0], b.mMin[1], b.mMin[2]);
    a.maxpos = ZtVector3(b.mMax[0], b.mMax[1], b.mMax[2]);
    return a;
}

Box meshBox(const rCollision* mesh) {
    Box b;
    boxFrom(mesh->mHeader.mMin, mesh->mHeader.mMax, &b);
    return b;
}

} // namespace

// ---- Parts ----

bool Sbc::Parts::getLocalBox(Box* out) const {
    const rCollision* mesh = mpOwner != nullptr ? mpOwner->mpMesh : nullptr;
    if (mesh == nullptr || mesh->mpGroups == nullptr || mIndex >= mesh->getGroupNum()) return false;
    const rCollision::Group& g = mesh->mpGroups[mIndex];
    boxFrom(g.mMin, g.mMax, out);
    return true;
}

bool Sbc::Parts::calcBox(Box* out) const {
    Box local;
    if (!getLocalBox(&local)) return false;
    if (!mMoveMatrix.isSet()) {
        *out = local;
        return true;
    }
    carryByMatrix(local, mMoveMatrix, out);
    for (u32 k = 0; k < 3; ++k) {
        out->mMin[k] -= PART_GROWTH;
        out->mMax[k] += PART_GROWTH;
    }
    return true;
}

bool Sbc::Parts::getBox(Box* out) const {
    if (mpLeaf != nullptr) {
        if (mpOwner == nullptr || mpOwner->mpMesh == nullptr) return false;
        boxFrom(&mpLeaf->mAABB.minpos.x, &mpLeaf->mAABB.maxpos.x, out);
        return true;
    }
    Box local;
    if (!getLocalBox(&local)) {
        emptyBox(out);
        return false;
    }
    carryByMatrix(local, mMoveMatrix, out);
    return true;
}

u32 Sbc::Parts::setMatrix(const ZtMatrix* matrix, u8 stop) {
    if (matrix != nullptr && mMovable == 0) return 7;
    return mMoveMatrix.set(matrix, stop != 0, true);
}

// ---- Sbc ----

Sbc::~Sbc() {
    release();
}

void Sbc::setPartCount(u32 n) {
    if (n != mPartNum) {
        for (u32 i = 0; i < mPartNum; ++i) {
            Parts& p = mpParts[i];
            if (p.mpLeaf != nullptr && mpRegistry != nullptr) mpRegistry->setPartCategory(&p, -1);
            p.mMoveMatrix.set(nullptr, false, true);
        }
        delete[] mpParts;
        mpParts = n > 0 ? new Parts[n] : nullptr;
        mPartNum = n;
        mPartsInTrees = 0;
    }
    for (u32 i = 0; i < n; ++i) {
        Parts& p = mpParts[i];
        p.mIndex = i;
        p.mpOwner = this;
        p.mMovable = 1;
        p.mpLeaf = nullptr;
        p.mCategory = -1;
    }
}

void Sbc::setGroup(u32 mask) {
    const u32 oldTree = getTree();
    mFilter.setScrGroup(mask);
    if (mpRegistry != nullptr) mpRegistry->changeGroup(this, oldTree, getTree());
}

void Sbc::release() {
    rCollision* mesh = mpMesh;
    mpMesh = nullptr;
    if (mesh != nullptr) mesh->release();
    setPartCount(0);
    if (mpRegistry != nullptr) mpRegistry->removeSbc(this);
}

void Sbc::calcBox(Box* out) const {
    if (mpMesh == nullptr) return;
    carryByMatrix(meshBox(mpMesh), mMoveMatrix, out);
}

// ---- cSbcArrayBP ----

cSbcArrayBP::~cSbcArrayBP() {
    // Entries leave the trees while the trees still live; the trees are then
    // destroyed by their members' order (last set first, group 31 down to 0).
    clear();
}

void cSbcArrayBP::clear() {
    for (Sbc*& e : mArray) {
        delete e;
        e = nullptr;
    }
    mArray.clear();
}

void cSbcArrayBP::set(u32 i, Sbc* entry) {
    if (entry != nullptr) entry->mIndex = i;
    if (i < mArray.size()) mArray[i] = entry;
}

u32 cSbcArrayBP::entrySet(s32 category) {
    switch (category) {
    case -1: return SET_STATIC;
    case 0: return SET_STILL;
    case 1: return SET_MOVING;
    default: return SET_NUM;
    }
}

u32 cSbcArrayBP::partSet(s32 category) {
    switch (category) {
    case 0: return SET_STILL_PARTS;
    case 1: return SET_MOVING_PARTS;
    default: return SET_NUM;
    }
}

u32 cSbcArrayBP::regist(rCollision* mesh, u32 scrType, u8 scrGroup) {
    u32 slot = 0;
    Sbc* entry = nullptr;
    for (; slot < mArray.size(); ++slot) {
        if (mArray[slot] == nullptr) {
            entry = new Sbc(this);
            break;
        }
        if (mArray[slot]->mpMesh == nullptr) {
            entry = mArray[slot];
            break;
        }
    }
    if (entry == nullptr) {
        if (mArray.size() == mArray.capacity()) mArray.reserve(mArray.capacity() + GROWTH);
        slot = u32(mArray.size());
        mArray.push_back(nullptr);
        entry = new Sbc(this);
    }
    set(slot, entry);
    entry->mFilter.mScrType = scrType;
    const u32 oldTree = entry->getTree();
    entry->mFilter.setScrGroupIndex(scrGroup);
    changeGroup(entry, oldTree, entry->getTree());
    ++entry->mRefCount;
    entry->mActive = 1;

    if (entry->mpMesh != nullptr) entry->mpMesh->release();
    entry->mpMesh = mesh;
    if (mesh != nullptr) {
        mesh->addRef();
        entry->setPartCount(mesh->getGroupNum());
    } else {
        entry->setPartCount(0);
        removeSbc(entry);
    }
    if (entry->mpLeaf == nullptr && mesh != nullptr) insertSbc(entry, -1);
    return slot;
}

void cSbcArrayBP::insertSbc(Sbc* entry, s32 category) {
    if (entry->mpLeaf != nullptr || entry->mpMesh == nullptr) return;
    const u32 set = entrySet(category);
    if (set == SET_NUM) return;
    const ZtAABB box = toAABB(meshBox(entry->mpMesh));
    entry->mpLeaf = mTrees[set][entry->getTree()].insert(&box, entry);
    entry->mCategory = entry->mpLeaf != nullptr ? category : -1;
}

void cSbcArrayBP::removeSbc(Sbc* entry) {
    if (entry->mpLeaf == nullptr) return;
    const u32 set = entrySet(entry->mCategory);
    if (set == SET_NUM) return;
    mTrees[set][entry->getTree()].remove(entry->mpLeaf);
    entry->mpLeaf = nullptr;
    entry->mCategory = -1;
}

void cSbcArrayBP::onPartCategoryChanged(Sbc* entry, s32 newCategory, s32 oldCategory) {
    if (newCategory == oldCategory) return;
    if (oldCategory == -1) {
        ++entry->mPartsInTrees;
        if (entry->mPartsInTrees >= entry->mPartNum) removeSbc(entry);
        return;
    }
    if (newCategory != -1) return;
    if (entry->mPartsInTrees > 0) --entry->mPartsInTrees;
    if (entry->mPartsInTrees >= entry->mPartNum || entry->mpLeaf != nullptr || entry->mpMesh == nullptr) return;
    const nCollision::cScrCollisionMoveMatrix& mm = entry->mMoveMatrix;
    if (mm.isSet() && mm.isStop()) {
        insertSbc(entry, 0);
    } else {
        const s32 category = mm.isSet() ? 1 : -1;
        const ZtAABB box = toAABB(meshBox(entry->mpMesh));
        entry->mpLeaf = mTrees[entrySet(category)][entry->getTree()].insert(&box, entry);
        entry->mCategory = entry->mpLeaf != nullptr ? category : -1;
    }
}

void cSbcArrayBP::changeGroup(Sbc* entry, u32 oldTree, u32 newTree) {
    if (oldTree == newTree || entry->mpMesh == nullptr) return;
    if (oldTree >= GROUP_NUM || newTree >= GROUP_NUM) return;
    if (entry->mpLeaf != nullptr) {
        const u32 set = entrySet(entry->mCategory);
        if (set != SET_NUM) {
            const ZtAABB box = entry->mpLeaf->mAABB;
            mTrees[set][oldTree].remove(entry->mpLeaf);
            entry->mpLeaf = mTrees[set][newTree].insert(&box, entry);
            if (entry->mpLeaf == nullptr) entry->mCategory = -1;
        }
    }
    for (u32 i = 0; i < entry->mPartNum; ++i) {
        Sbc::Parts& p = entry->mpParts[i];
        const u32 set = partSet(p.mCategory);
        if (set == SET_NUM || p.mpLeaf == nullptr) continue;
        const ZtAABB box = p.mpLeaf->mAABB;
        mTrees[set][oldTree].remove(p.mpLeaf);
        p.mpLeaf = mTrees[set][newTree].insert(&box, &p);
        if (p.mpLeaf == nullptr) {
            p.mCategory = -1;
            onPartCategoryChanged(entry, -1, s32(set == SET_STILL_PARTS ? 0 : 1));
        }
    }
}

void cSbcArrayBP::clearTrees() {
    for (u32 g = 0; g < GROUP_NUM; ++g) {
        mTrees[SET_STATIC][g].clear();
        mTrees[SET_STILL_PARTS][g].clear();
        mTrees[SET_MOVING_PARTS][g].clear();
    }
}

void cSbcArrayBP::setPartCategory(Sbc::Parts* part, s32 category) {
    Sbc* entry = part->mpOwner;
    if (entry == nullptr) return;
    const s32 old = part->mCategory;
    const u32 group = entry->getTree();
    if (part->mpLeaf != nullptr) {
        const u32 set = partSet(old);
        if (set != SET_NUM) mTrees[set][group].remove(part->mpLeaf);
        part->mpLeaf = nullptr;
        part->mCategory = -1;
    }
    const u32 set = partSet(category);
    Box box;
    if (set != SET_NUM && part->calcBox(&box)) {
        const ZtAABB aabb = toAABB(box);
        part->mpLeaf = mTrees[set][group].insert(&aabb, part);
        if (part->mpLeaf != nullptr) part->mCategory = category;
    }
    onPartCategoryChanged(entry, part->mCategory, old);
}

// ---- Application of reserved changes ----

void cSbcArrayBP::applyMove(const cSbcMoveReserveInfo& record) {
    Sbc* entry = record.mpSbc;
    Sbc::Parts* part = record.mpPart;
    if (entry == nullptr || part == nullptr || entry->mpMesh == nullptr || entry->mActive == 0) return;
    const bool stillBefore = part->mMoveMatrix.isStop();
    const s32 old = part->mCategory;
    if (part->setMatrix(&record.mMatrix, record.mStop) == 7) return;
    Box box;
    if (!part->calcBox(&box)) return;
    const ZtAABB aabb = toAABB(box);
    const bool stillNow = part->mMoveMatrix.isStop();
    const u32 group = entry->getTree();
    if (part->mpLeaf != nullptr) {
        if (stillBefore == stillNow && (old == 0 || old == 1)) {
            mTrees[stillNow ? SET_STILL_PARTS : SET_MOVING_PARTS][group].update(&aabb, part->mpLeaf, 2);
            onPartCategoryChanged(entry, stillNow ? 0 : 1, old);
            return;
        }
        const u32 set = partSet(old);
        if (set != SET_NUM) mTrees[set][group].remove(part->mpLeaf);
        part->mpLeaf = nullptr;
        part->mCategory = -1;
    }
    const s32 category = stillNow ? 0 : 1;
    part->mpLeaf = mTrees[partSet(category)][group].insert(&aabb, part);
    part->mCategory = part->mpLeaf != nullptr ? category : -1;
    onPartCategoryChanged(entry, part->mCategory, old);
}

void cSbcArrayBP::applyMoveReset(const cSbcMoveResetReserveInfo& record) {
    Sbc* entry = record.mpSbc;
    Sbc::Parts* part = record.mpPart;
    if (entry == nullptr || part == nullptr || !part->mMoveMatrix.isSet()) return;
    const s32 old = part->mCategory;
    if (part->mIndex < entry->mPartNum && (entry->mpMesh == nullptr || entry->mActive != 0))
        entry->mpParts[part->mIndex].mMoveMatrix.set(nullptr, false, true);
    if (part->mpLeaf != nullptr) {
        const u32 set = partSet(old);
        if (set != SET_NUM) mTrees[set][entry->getTree()].remove(part->mpLeaf);
        part->mpLeaf = nullptr;
        part->mCategory = -1;
    }
    onPartCategoryChanged(entry, -1, old);
}

void cSbcArrayBP::applyMoveAll(const cSbcMoveReserveInfoAll& record) {
    Sbc* entry = record.mpSbc;
    if (entry == nullptr) return;
    const bool stillBefore = entry->mMoveMatrix.isStop();
    if (entry->mActive != 0) entry->mMoveMatrix.set(&record.mMatrix, record.mStop != 0, true);
    // A mesh moved as a whole takes every part back into the mesh.
    for (u32 i = 0; i < entry->mPartNum; ++i) {
        Sbc::Parts& p = entry->mpParts[i];
        if (!p.mMoveMatrix.isSet()) continue;
        cSbcMoveResetReserveInfo reset;
        reset.mpSbc = entry;
        reset.mpPart = &p;
        applyMoveReset(reset);
    }
    if (entry->mpMesh == nullptr) return;
    Box box;
    entry->calcBox(&box);
    const ZtAABB aabb = toAABB(box);
    const bool stillNow = entry->mMoveMatrix.isStop();
    const u32 group = entry->getTree();
    if (entry->mpLeaf != nullptr) {
        const s32 category = entry->mCategory;
        if ((category == 0 || category == 1) && stillBefore == stillNow) {
            mTrees[stillNow ? SET_STILL : SET_MOVING][group].update(&aabb, entry->mpLeaf, 2);
            return;
        }
        const u32 set = entrySet(category);
        if (set != SET_NUM) mTrees[set][group].remove(entry->mpLeaf);
        entry->mpLeaf = nullptr;
        entry->mCategory = -1;
    }
    const s32 category = stillNow ? 0 : 1;
    entry->mpLeaf = mTrees[entrySet(category)][group].insert(&aabb, entry);
    entry->mCategory = entry->mpLeaf != nullptr ? category : -1;
}

void cSbcArrayBP::applyMoveResetAll(const cSbcMoveResetReserveInfoAll& record) {
    Sbc* entry = record.mpSbc;
    if (entry == nullptr) return;
    for (u32 i = 0; i < entry->mPartNum; ++i) {
        Sbc::Parts& p = entry->mpParts[i];
        if (!p.mMoveMatrix.isSet()) continue;
        cSbcMoveResetReserveInfo reset;
        reset.mpSbc = entry;
        reset.mpPart = &p;
        applyMoveReset(reset);
    }
    if (!entry->mMoveMatrix.isSet()) return;
    entry->mMoveMatrix.set(nullptr, false, true);
    const s32 category = entry->mCategory;
    if (entry->mpLeaf == nullptr || (category != 0 && category != 1)) return;
    const u32 group = entry->getTree();
    mTrees[entrySet(category)][group].remove(entry->mpLeaf);
    entry->mpLeaf = nullptr;
    entry->mCategory = -1;
    if (entry->mpMesh == nullptr) return;
    const ZtAABB box = toAABB(meshBox(entry->mpMesh));
    entry->mpLeaf = mTrees[SET_STATIC][group].insert(&box, entry);
}

void cSbcArrayBP::applyRegist(cSbcRegistReserveInfo& record) {
    const u32 index = regist(record.mpMesh, record.mScrType, record.mScrGroup);
    record.setMesh(nullptr);
    if (record.mpResult != nullptr) *record.mpResult = index;
}

void cSbcArrayBP::applyPartsFlag(const cSbcPartsFlagReserveInfo& record) {
    Sbc* entry = get(record.mSbcIndex);
    if (entry == nullptr) return;
    if (record.mKind == 0) {
        if (record.mKey < entry->mPartNum) entry->mpParts[record.mKey].mMovable = record.mValue;
        return;
    }
    const rCollision* mesh = entry->mpMesh;
    if (mesh == nullptr || mesh->mpGroups == nullptr) return;
    for (u32 i = 0; i < mesh->getGroupNum() && i < entry->mPartNum; ++i)
        if (mesh->mpGroups[i].mId == record.mKey) entry->mpParts[i].mMovable = record.mValue;
}

void cSbcArrayBP::applyUnregist(u32 index) {
    Sbc* entry = get(index);
    if (entry == nullptr) return;
    if (entry->mRefCount > 0 && --entry->mRefCount > 0) return;
    entry->release();
}

} // namespace nSbcRegistry
