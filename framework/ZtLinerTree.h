#pragma once
// Linear space-partition tree (broad phase).
//
// A complete quadtree (over X and Z) or octree over a fixed axis-aligned
// region, kept as one array of cells in Morton order: level i starts at
// index S(i) = sum of the cell counts of the levels above it, and a cell's
// index is S(level) + its Morton code within the level. The children of
// cell k are 4k+1..4k+4 (quadtree) or 8k+1..8k+8 (octree).
//
// Object mode: each object sits in the smallest cell that wholly contains
// its box; a query visits the objects of the box's cell, of its ancestors and
// of the non-empty subtrees below it. Mark mode keeps no objects and only
// marks the cells that registered boxes touch.

#include "framework/ZtObject.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollisionUtil {

class ZtLinerTree : public ZtObject {
    ZT_OBJECT(ZtLinerTree)

public:
    static constexpr u32 MODE_QUAD = 0;
    static constexpr u32 MODE_OCT = 1;
    // Deepest levels accepted by init (larger levels are clamped): the
    // octree's Morton code holds 8 bits per axis; the quadtree's cell count
    // must fit 32 bits.
    static constexpr u32 MAX_LEVEL_QUAD = 15;
    static constexpr u32 MAX_LEVEL_OCT = 8;

    // One cell of the linear array.
    struct cCell {
        void** mpObjects;      // object list
        u32 mCount;            // objects in the list
        u32 mCapacity;         // slots of the list
        u32 mChildCount[8];    // objects in the subtree of each child
        u32 mSubtreeCount;     // objects in all subtrees below the cell
    };

    // Registration record, owned by the caller (one per object).
    struct cRegistInfo {
        u32 mIndex = 0;
        void* mpObject = nullptr;
        bool mRegistered = false;
    };

    // Query callback record, owned by the caller.
    struct cQueryCallback {
        using Function = u32 (*)(void* user, const ZtAABB* box, void* object, void* argument);
        void* mpUser = nullptr;
        Function mpFunction = nullptr;
        void* mpLastHit = nullptr; // last object for which the function returned non-zero
    };

    // Called for every object of a cell array that is being replaced.
    using DiscardFunction = void (*)(void* user, void* object, void* zero);

    // Target cell of a box, computed in advance.
    class cRegistReserveInfo : public ZtObject {
        ZT_OBJECT(cRegistReserveInfo)

    public:
        cRegistReserveInfo() = default;
        cRegistReserveInfo(ZtLinerTree* tree, const ZtAABB& box);

        u32 mIndex = 0;
        u32 mFirstIndex = 0;
        u32 mLevel = 0;
        u32 mCode = 0;
        cCell* mpCell = nullptr;
    };

    ZtLinerTree() = default;
    ~ZtLinerTree() override;
    ZtLinerTree(const ZtLinerTree&) = delete;
    ZtLinerTree& operator=(const ZtLinerTree&) = delete;

    // Sets the region, deepest level, mode (MODE_QUAD / MODE_OCT; any other
    // value is taken as MODE_OCT) and mark mode. The same region and mode
    // leave the tree as it is.
    void init(const ZtAABB& region, u32 level, u32 mode, bool markMode);
    // Cell of `box`: the root for a box not inside the region on the axes
    // in use. Null cell when the tree has no cells. Any out pointer may be null.
    cCell* getCell(const ZtAABB& box, u32* index, u32* firstIndex, u32* level, u32* code) const;
    // 1 when registered (or marked), 0 when the record already sits in that
    // cell or the tree has no cells.
    u32 regist(void* object, const ZtAABB& box, cRegistInfo* record);
    u32 registReserved(void* object, const cRegistReserveInfo& info, cRegistInfo* record);
    void unregist(cRegistInfo* record);
    // OR of the callback results over every visited object.
    u32 query(const ZtAABB& box, cQueryCallback* callback, void* argument) const;
    // Empties every cell; lists keep their capacity. Records are not updated.
    void clear();
    // Frees all arrays and resets the region.
    void release();

    virtual void notifyDiscard(cCell* cells, u32 count);

    void setDiscardCallback(void* user, DiscardFunction function) {
        mpDiscardUser = user;
        mpDiscardFunction = function;
    }

    // Inspection.
    u32 getMode() const { return mMode; }
    u32 getLevel() const { return mLevel; }
    u32 getCellCount() const { return mCellCount; }
    u32 getRegistCount() const { return mRegistCount; }
    bool isMarkMode() const { return mMarkMode != 0; }
    bool hasCells() const { return mpCells != nullptr; }
    // S(level) for levels 0 to L+1; 0 outside.
    u32 getFirstIndex(u32 level) const;
    // 2^level for levels 0 to L+1; 0 outside.
    u32 getCellsPerAxis(u32 level) const;
    // Cell size of a level 0 to L; the zero vector outside.
    ZtVector4 getCellSize(u32 level) const;
    const cCell* getCellAt(u32 index) const { return (mpCells && index < mCellCount) ? &mpCells[index] : nullptr; }
    // Mark of a cell (mark mode); 0 outside the array or without marks.
    u8 getMark(u32 index) const { return (mpMarks && index < mCellCount) ? mpMarks[index] : 0; }
    const ZtVector4& getRegionMin() const { return mRegionMin; }
    const ZtVector4& getRegionMax() const { return mRegionMax; }

    // Morton codes of grid positions (bits beyond the mode's width are dropped).
    static u32 mortonQuad(u32 x, u32 z);
    static u32 mortonOct(u32 x, u32 y, u32 z);

private:
    u32 bitsPerLevel() const { return mMode == MODE_QUAD ? 2u : 3u; }
    u32 childrenPerCell() const { return mMode == MODE_QUAD ? 4u : 8u; }
    // Grid position of a coordinate at level `level` along axis `axis`, clamped.
    u32 gridPos(f32 value, u32 axis, u32 level) const;
    u32 cornerCode(const ZtVector3& corner) const;
    // Cell index of a box without the inside test (clamped positions).
    u32 cellIndexOf(const ZtAABB& box, u32* firstIndex, u32* level, u32* code) const;
    void registInCell(void* object, u32 index, cRegistInfo* record);
    bool growList(cCell* cell);
    void queryDown(u32 index, const ZtAABB& box, cQueryCallback* callback, void* argument, u32* result) const;
    void visitCell(const cCell* cell, const ZtAABB& box, cQueryCallback* callback, void* argument, u32* result) const;
    void markRegion(const ZtAABB& box);
    void discardCells();
    void freeLevelTables();

    u32* mpCellsPerAxis = nullptr;
    u32* mpFirstIndex = nullptr;
    ZtVector4 mRegionMin;
    ZtVector4 mRegionMax;
    ZtVector4 mRegionSize;
    u32 mMode = MODE_QUAD;
    ZtVector4* mpCellSize = nullptr;
    ZtVector4* mpCellSizeInv = nullptr;
    cCell* mpCells = nullptr;
    u8* mpMarks = nullptr;
    u32 mRegistCount = 0;
    u32 mLevel = 0;
    u32 mCellCount = 0;
    void* mpDiscardUser = nullptr;
    DiscardFunction mpDiscardFunction = nullptr;
    u8 mMarkMode = 0;
    // Entries of the per-level tables (L+2 once allocated).
    u32 mTableSize = 0;
    // Mode the current cell array was built for.
    u32 mCellMode = MODE_QUAD;
};

} // namespace ZtCollisionUtil
