#include "framework/ZtLinerTree.h"

#include <cstring>

ZT_DEFINE_CLASS(ZtCollisionUtil::ZtLinerTree, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtLinerTree::cRegistReserveInfo, ZtObject, 0, 0);

namespace ZtCollisionUtil {

namespace {

// Cells and object lists live in the collision memory category.
constexpr u32 CELL_CATEGORY = 4;

ZtAllocator* cellHeap() { return ZtAllocator::getCategoryAllocator(CELL_CATEGORY); }

void* cellAlloc(u64 size) {
    if (size == 0 || size > 0xFFFFFFFFull) return nullptr;
    return cellHeap()->alloc(static_cast<u32>(size), 16);
}

void cellFree(void* p) {
    if (p != nullptr) ZtAllocator::freeTo(cellHeap(), p);
}

void* treeAlloc(u64 size) {
    if (size == 0 || size > 0xFFFFFFFFull) return nullptr;
    return ztClassAlloc(&ZtLinerTree::DTI, static_cast<size_t>(size), 16);
}

void treeFree(void* p) { ztClassFree(&ZtLinerTree::DTI, p); }

f32 axisOf(const ZtVector4& v, u32 axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Spreads the low 16 bits of v to the even bit positions.
u32 spread2(u32 v) {
    v &= 0xFFFF;
    v = (v | (v << 8)) & 0x00FF00FF;
    v = (v | (v << 4)) & 0x0F0F0F0F;
    v = (v | (v << 2)) & 0x33333333;
    v = (v | (v << 1)) & 0x55555555;
    return v;
}

// Spreads the low 8 bits of v to every third bit position.
u32 spread3(u32 v) {
    v &= 0xFF;
    v = (v | (v << 8)) & 0x0000F00F;
    v = (v | (v << 4)) & 0x000C30C3;
    v = (v | (v << 2)) & 0x00249249;
    return v;
}

// Inverse of spread2 / spread3.
u32 compact2(u32 v) {
    v &= 0x55555555;
    v = (v | (v >> 1)) & 0x33333333;
    v = (v | (v >> 2)) & 0x0F0F0F0F;
    v = (v | (v >> 4)) & 0x00FF00FF;
    v = (v | (v >> 8)) & 0x0000FFFF;
    return v;
}

u32 compact3(u32 v) {
    v &= 0x00249249;
    v = (v | (v >> 2)) & 0x000C30C3;
    v = (v | (v >> 4)) & 0x0000F00F;
    v = (v | (v >> 8)) & 0x000000FF;
    return v;
}

} // namespace

u32 ZtLinerTree::mortonQuad(u32 x, u32 z) { return spread2(x) | (spread2(z) << 1); }

u32 ZtLinerTree::mortonOct(u32 x, u32 y, u32 z) { return spread3(x) | (spread3(y) << 1) | (spread3(z) << 2); }

ZtLinerTree::cRegistReserveInfo::cRegistReserveInfo(ZtLinerTree* tree, const ZtAABB& box) {
    mpCell = tree->getCell(box, &mIndex, &mFirstIndex, &mLevel, &mCode);
}

ZtLinerTree::~ZtLinerTree() { release(); }

u32 ZtLinerTree::getFirstIndex(u32 level) const {
    return (mpFirstIndex && level < mTableSize) ? mpFirstIndex[level] : 0;
}

u32 ZtLinerTree::getCellsPerAxis(u32 level) const {
    return (mpCellsPerAxis && level < mTableSize) ? mpCellsPerAxis[level] : 0;
}

ZtVector4 ZtLinerTree::getCellSize(u32 level) const {
    return (mpCellSize && level <= mLevel && level < mTableSize) ? mpCellSize[level] : ZtVector4();
}

void ZtLinerTree::freeLevelTables() {
    treeFree(mpCellsPerAxis);
    treeFree(mpFirstIndex);
    treeFree(mpCellSize);
    treeFree(mpCellSizeInv);
    mpCellsPerAxis = nullptr;
    mpFirstIndex = nullptr;
    mpCellSize = nullptr;
    mpCellSizeInv = nullptr;
    mTableSize = 0;
}

void ZtLinerTree::discardCells() {
    if (mpCells == nullptr) return;
    notifyDiscard(mpCells, mCellCount);
    for (u32 i = 0; i < mCellCount; ++i) cellFree(mpCells[i].mpObjects);
    cellFree(mpCells);
    mpCells = nullptr;
    mRegistCount = 0;
}

void ZtLinerTree::init(const ZtAABB& region, u32 level, u32 mode, bool markMode) {
    mode = mode == MODE_QUAD ? MODE_QUAD : MODE_OCT;
    const u32 maxLevel = mode == MODE_QUAD ? MAX_LEVEL_QUAD : MAX_LEVEL_OCT;
    if (level > maxLevel) level = maxLevel;

    auto near = [](const ZtVector3& a, const ZtVector4& b) {
        const f32 dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        return dx * dx + dy * dy + dz * dz < ZtCollision::EPSILON;
    };
    if (mode == mMode && near(region.minpos, mRegionMin) && near(region.maxpos, mRegionMax)) return;

    const u32 previousMode = mMode;
    const u32 previousLevel = mLevel;
    mRegionMin = ZtVector4(region.minpos.x, region.minpos.y, region.minpos.z, 0.f);
    mRegionMax = ZtVector4(region.maxpos.x, region.maxpos.y, region.maxpos.z, 0.f);
    mRegionSize = mRegionMax - mRegionMin;
    mRegionSize.w = 0.f;
    mMode = mode;
    mMarkMode = markMode ? 1 : 0;

    if (mode == previousMode || level != previousLevel || mpCellsPerAxis == nullptr) {
        freeLevelTables();
        const u32 entries = level + 2;
        mpCellsPerAxis = static_cast<u32*>(treeAlloc(u64(entries) * sizeof(u32)));
        mpFirstIndex = static_cast<u32*>(treeAlloc(u64(entries) * sizeof(u32)));
        mpCellSize = static_cast<ZtVector4*>(treeAlloc(u64(entries) * sizeof(ZtVector4)));
        mpCellSizeInv = static_cast<ZtVector4*>(treeAlloc(u64(entries) * sizeof(ZtVector4)));
        if (!mpCellsPerAxis || !mpFirstIndex || !mpCellSize || !mpCellSizeInv) {
            // Without tables there can be no cells either.
            freeLevelTables();
            discardCells();
            treeFree(mpMarks);
            mpMarks = nullptr;
            mCellCount = 0;
            mLevel = 0;
            return;
        }
        mTableSize = entries;
        for (u32 i = 0; i < entries; ++i) {
            mpCellsPerAxis[i] = 1u << i;
            mpCellSize[i] = ZtVector4();
            mpCellSizeInv[i] = ZtVector4();
        }
        mLevel = level;
    }

    for (u32 i = 0; i <= mLevel; ++i) {
        const f32 div = static_cast<f32>(1u << i);
        ZtVector4 size(mRegionSize.x / div, mRegionSize.y / div, mRegionSize.z / div, 0.f);
        mpCellSize[i] = size;
        mpCellSizeInv[i] = ZtVector4(1.f / size.x, 1.f / size.y, 1.f / size.z, 0.f);
    }

    // First cell index per level (also refills tables made anew above).
    const u32 per = mode == MODE_QUAD ? 4u : 8u;
    u64 first = 0;
    u64 levelCells = 1;
    for (u32 i = 0; i <= mLevel + 1; ++i) {
        mpFirstIndex[i] = static_cast<u32>(first);
        first += levelCells;
        levelCells *= per;
    }

    // The cells and their registrations stay when only the region moved.
    // (A mode change needs other cell counts, so it always rebuilds.)
    if (mLevel == previousLevel && mpCells != nullptr && mCellMode == mode && !mMarkMode) return;

    const u32 count = mpFirstIndex[mLevel + 1];

    if (!mMarkMode) {
        treeFree(mpMarks);
        mpMarks = nullptr;
        cCell* cells = static_cast<cCell*>(cellAlloc(u64(count) * sizeof(cCell)));
        // The previous cells go in either case: they were laid out for
        // another level or mode.
        discardCells();
        mCellCount = count;
        if (cells == nullptr) return;
        std::memset(cells, 0, size_t(mCellCount) * sizeof(cCell));
        mpCells = cells;
        mCellMode = mode;
    } else {
        discardCells();
        mCellCount = count;
        treeFree(mpMarks);
        mpMarks = static_cast<u8*>(treeAlloc(mCellCount));
        if (mpMarks != nullptr) {
            std::memset(mpMarks, 0, mCellCount);
            mpMarks[0] = 1;
        }
    }
}

u32 ZtLinerTree::gridPos(f32 value, u32 axis, u32 level) const {
    const f32 maxPos = static_cast<f32>((1u << level) - 1);
    f32 f = (value - axisOf(mRegionMin, axis)) * axisOf(mpCellSizeInv[level], axis);
    // Clamp before converting; a NaN (zero-size region) goes to 0.
    if (!(f >= 0.f)) f = 0.f;
    if (f > maxPos) f = maxPos;
    return static_cast<u32>(f);
}

u32 ZtLinerTree::cornerCode(const ZtVector3& corner) const {
    if (mMode == MODE_QUAD) return mortonQuad(gridPos(corner.x, 0, mLevel), gridPos(corner.z, 2, mLevel));
    return mortonOct(gridPos(corner.x, 0, mLevel), gridPos(corner.y, 1, mLevel), gridPos(corner.z, 2, mLevel));
}

u32 ZtLinerTree::cellIndexOf(const ZtAABB& box, u32* firstIndex, u32* level, u32* code) const {
    const u32 codeMin = cornerCode(box.minpos);
    const u32 codeMax = cornerCode(box.maxpos);
    const u32 bits = bitsPerLevel();
    const u32 mask = mMode == MODE_QUAD ? 3u : 7u;
    u32 climb = 0;
    if (codeMin != codeMax) {
        const u32 x = codeMin ^ codeMax;
        for (u32 i = 0; i < mLevel; ++i) {
            if (((x >> (bits * i)) & mask) != 0) climb = i + 1;
        }
    }
    const u32 lv = mLevel - climb;
    const u32 shift = bits * climb;
    const u32 c = shift >= 32 ? 0u : (codeMin >> shift);
    if (firstIndex) *firstIndex = mpFirstIndex[lv];
    if (level) *level = lv;
    if (code) *code = c;
    return mpFirstIndex[lv] + c;
}

ZtLinerTree::cCell* ZtLinerTree::getCell(const ZtAABB& box, u32* index, u32* firstIndex, u32* level,
                                        u32* code) const {
    u32 i = 0, f = 0, l = 0, c = 0;
    if (mpFirstIndex != nullptr && mCellCount != 0) {
        const bool yUsed = mMode != MODE_QUAD;
        const bool inside = box.minpos.x >= mRegionMin.x && box.maxpos.x <= mRegionMax.x &&
                            box.minpos.z >= mRegionMin.z && box.maxpos.z <= mRegionMax.z &&
                            (!yUsed || (box.minpos.y >= mRegionMin.y && box.maxpos.y <= mRegionMax.y));
        if (inside) i = cellIndexOf(box, &f, &l, &c);
    }
    if (index) *index = i;
    if (firstIndex) *firstIndex = f;
    if (level) *level = l;
    if (code) *code = c;
    return mpCells != nullptr ? &mpCells[i] : nullptr;
}

bool ZtLinerTree::growList(cCell* cell) {
    const u64 slots = u64(cell->mCapacity) + 1;
    void** list = static_cast<void**>(cellAlloc(slots * sizeof(void*)));
    if (list == nullptr) return false;
    std::memset(list, 0, size_t(slots) * sizeof(void*));
    if (cell->mpObjects != nullptr) {
        std::memcpy(list, cell->mpObjects, size_t(cell->mCount) * sizeof(void*));
        cellFree(cell->mpObjects);
    }
    cell->mpObjects = list;
    cell->mCapacity = static_cast<u32>(slots);
    return true;
}

void ZtLinerTree::registInCell(void* object, u32 index, cRegistInfo* record) {
    cCell* cell = &mpCells[index];
    if (cell->mCount >= cell->mCapacity && !growList(cell)) return;
    cell->mpObjects[cell->mCount++] = object;
    record->mIndex = index;
    record->mpObject = object;
    record->mRegistered = true;
    ++mRegistCount;
    const u32 per = childrenPerCell();
    u32 k = index;
    while (k != 0) {
        const u32 parent = (k - 1) / per;
        const u32 slot = k - (per * parent + 1);
        ++mpCells[parent].mChildCount[slot];
        ++mpCells[parent].mSubtreeCount;
        k = parent;
    }
}

u32 ZtLinerTree::regist(void* object, const ZtAABB& box, cRegistInfo* record) {
    if (mMarkMode) {
        if (mpMarks == nullptr) return 0;
        markRegion(box);
        return 1;
    }
    if (mpCells == nullptr || record == nullptr) return 0;
    u32 index = 0;
    getCell(box, &index, nullptr, nullptr, nullptr);
    if (record->mRegistered && record->mIndex == index) return 0;
    if (record->mRegistered) unregist(record);
    registInCell(object, index, record);
    return record->mRegistered ? 1 : 0;
}

u32 ZtLinerTree::registReserved(void* object, const cRegistReserveInfo& info, cRegistInfo* record) {
    if (mpCells == nullptr || record == nullptr || info.mIndex >= mCellCount) return 0;
    if (record->mRegistered && record->mIndex == info.mIndex) return 0;
    if (record->mRegistered) unregist(record);
    registInCell(object, info.mIndex, record);
    return record->mRegistered ? 1 : 0;
}

void ZtLinerTree::unregist(cRegistInfo* record) {
    if (record == nullptr || !record->mRegistered) return;
    record->mRegistered = false;
    // A record left over from before a clear or a rebuild no longer has its
    // object in the list: only its flag goes.
    if (mpCells == nullptr || record->mIndex >= mCellCount) return;
    cCell* cell = &mpCells[record->mIndex];
    u32 at = 0;
    while (at < cell->mCount && cell->mpObjects[at] != record->mpObject) ++at;
    if (at == cell->mCount) return;
    for (u32 i = at + 1; i < cell->mCount; ++i) cell->mpObjects[i - 1] = cell->mpObjects[i];
    --cell->mCount;
    cell->mpObjects[cell->mCount] = nullptr;
    const u32 per = childrenPerCell();
    u32 k = record->mIndex;
    while (k != 0) {
        const u32 parent = (k - 1) / per;
        const u32 slot = k - (per * parent + 1);
        if (mpCells[parent].mChildCount[slot] != 0) --mpCells[parent].mChildCount[slot];
        if (mpCells[parent].mSubtreeCount != 0) --mpCells[parent].mSubtreeCount;
        k = parent;
    }
    if (mRegistCount != 0) --mRegistCount;
}

void ZtLinerTree::visitCell(const cCell* cell, const ZtAABB& box, cQueryCallback* callback, void* argument,
                            u32* result) const {
    for (u32 i = 0; i < cell->mCount; ++i) {
        void* object = cell->mpObjects[i];
        const u32 r = callback->mpFunction(callback->mpUser, &box, object, argument);
        if (r != 0) {
            *result |= r;
            callback->mpLastHit = object;
        }
    }
}

void ZtLinerTree::queryDown(u32 index, const ZtAABB& box, cQueryCallback* callback, void* argument,
                            u32* result) const {
    const u32 per = childrenPerCell();
    for (u32 j = 1; j <= per; ++j) {
        const u64 child = u64(index) * per + j;
        if (child >= mCellCount) return;
        const cCell* cell = &mpCells[child];
        visitCell(cell, box, callback, argument, result);
        if (cell->mSubtreeCount != 0) queryDown(static_cast<u32>(child), box, callback, argument, result);
    }
}

u32 ZtLinerTree::query(const ZtAABB& box, cQueryCallback* callback, void* argument) const {
    if (mpCells == nullptr || callback == nullptr || callback->mpFunction == nullptr) return 0;
    u32 index = 0;
    const cCell* cell = getCell(box, &index, nullptr, nullptr, nullptr);
    u32 result = 0;
    visitCell(cell, box, callback, argument, &result);
    queryDown(index, box, callback, argument, &result);
    // Upward: every ancestor to the root inclusive (a root query sees the
    // root's objects here a second time).
    const u32 per = childrenPerCell();
    u32 k = index;
    for (;;) {
        const u32 parent = k == 0 ? 0 : (k - 1) / per;
        visitCell(&mpCells[parent], box, callback, argument, &result);
        if (parent == 0) break;
        k = parent;
    }
    return result;
}

void ZtLinerTree::markRegion(const ZtAABB& box) {
    u32 level = 0;
    const u32 index = cellIndexOf(box, nullptr, &level, nullptr);
    mpMarks[index] = 1;
    const u32 per = childrenPerCell();
    // Down the chain of first children, as long as the current cell has
    // children inside the array.
    u32 cur = index;
    u32 curLevel = level;
    while (u64(cur) * per + 1 < mCellCount) {
        const u32 childLevel = curLevel + 1;
        const u32 first = cur * per + 1;
        const ZtVector4& size = mpCellSize[childLevel];
        for (u32 j = 0; j < per; ++j) {
            const u32 child = first + j;
            const u32 code = child - mpFirstIndex[childLevel];
            u32 px, py, pz;
            if (mMode == MODE_QUAD) {
                px = compact2(code);
                py = 0;
                pz = compact2(code >> 1);
            } else {
                px = compact3(code);
                py = compact3(code >> 1);
                pz = compact3(code >> 2);
            }
            const f32 minX = mRegionMin.x + f32(px) * size.x;
            const f32 minY = mRegionMin.y + f32(py) * size.y;
            const f32 minZ = mRegionMin.z + f32(pz) * size.z;
            const bool overlap = box.minpos.x <= minX + size.x && box.maxpos.x >= minX &&
                                 box.minpos.y <= minY + size.y && box.maxpos.y >= minY &&
                                 box.minpos.z <= minZ + size.z && box.maxpos.z >= minZ;
            if (overlap) mpMarks[child] = 1;
        }
        cur = first;
        curLevel = childLevel;
    }
    u32 k = index;
    while (k != 0) {
        k = (k - 1) / per;
        mpMarks[k] = 1;
    }
}

void ZtLinerTree::clear() {
    if (mpCells == nullptr) return;
    for (u32 i = 0; i < mCellCount; ++i) {
        cCell& cell = mpCells[i];
        cell.mCount = 0;
        for (u32& c : cell.mChildCount) c = 0;
        cell.mSubtreeCount = 0;
    }
    mRegistCount = 0;
}

void ZtLinerTree::notifyDiscard(cCell* cells, u32 count) {
    if (mpDiscardFunction == nullptr || mpDiscardUser == nullptr || cells == nullptr) return;
    for (u32 i = 0; i < count; ++i) {
        for (u32 j = 0; j < cells[i].mCount; ++j) mpDiscardFunction(mpDiscardUser, cells[i].mpObjects[j], nullptr);
    }
}

void ZtLinerTree::release() {
    freeLevelTables();
    treeFree(mpMarks);
    mpMarks = nullptr;
    if (mpCells != nullptr) {
        for (u32 i = 0; i < mCellCount; ++i) cellFree(mpCells[i].mpObjects);
        cellFree(mpCells);
        mpCells = nullptr;
    }
    mCellCount = 0;
    mLevel = 0;
    mRegistCount = 0;
    mRegionMin = ZtVector4();
    mRegionMax = ZtVector4();
    mRegionSize = ZtVector4();
}

} // namespace ZtCollisionUtil
