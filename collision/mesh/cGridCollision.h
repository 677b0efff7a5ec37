#pragma once
// Cell grid over the X-Z plane.
//
// The second search structure of collision meshes beside the bounding-volume
// tree: nx * nz cells over the grid's bounds, each listing the entries
// (triangle records of a mesh group, or groups of a mesh) whose boxes touch
// it. Cells are numbered x + nx * z. A grid keeps its cells either as one
// growable list per cell, or packed: one table of cell records indexing a
// shared entry list.
//
// The stored form is the "grco" block; a run of grid entry records
// (cGridEntry) follows it in the owner's file.

#include "framework/ZtObject.h"

class ZtGeometry;
class ZtStreamReader;
class ZtStreamWriter;
struct cGridEntry;

class cGridCollision : public ZtObject {
    ZT_OBJECT(cGridCollision)

public:
    static constexpr u32 MAGIC = 0x6F637267; // "grco"
    static constexpr u32 VERSION = 2009111700;
    static constexpr u32 HEADER_SIZE = 46;
    static constexpr u32 ENTRY_RECORD_SIZE = 28;

    // Entry widths.
    static constexpr u8 WIDTH_U32 = 0;
    static constexpr u8 WIDTH_U16 = 1;
    static constexpr u8 WIDTH_NONE = 2;

    // A cell record of the packed form.
    struct Cell {
        u16 mNum;
        u16 mUnused;
        u32 mFirst; // index of the cell's first entry in the entry list
    };

    // A growable entry list of the unpacked form.
    struct CellList {
        u32 mNum = 0;
        u32 mCapacity = 0;
        u32* mpData = nullptr;
    };

    cGridCollision();
    ~cGridCollision() override;
    cGridCollision(const cGridCollision&) = delete;
    cGridCollision& operator=(const cGridCollision&) = delete;

    // Frees the cell lists, the cell table and the entry list; the width and
    // packed bytes stay until the next read.
    void clear();

    // Reads one "grco" block. False on a wrong tag or version, a cell count
    // of 0 along either axis, an unknown entry width, a count that the
    // stream cannot hold, or a packed cell whose entries leave the entry
    // list; the grid is left cleared then.
    bool read(ZtStreamReader* reader, bool unused = false);
    // Writes the grid as one "grco" block.
    void write(ZtStreamWriter* writer) const;

    // Sets the bounds and counts up as the reader does (cell sizes, origin)
    // with no entries; false for a count of 0.
    bool setup(const f32 min[4], const f32 max[4], u16 nx, u16 nz, u8 width, u8 packed);
    // Appends an entry to a cell of the unpacked form; false when the grid
    // is packed, holds no entries or the cell is out of range.
    bool addEntry(u32 cell, u32 entry);

    // ---- Queries ----
    static constexpr u32 SLOT_NUM = 33;
    static constexpr u32 LEVEL_NUM = 2;
    static constexpr u32 NO_ITEM = 0xFFFFFFFFu;

    // The stamp of one query: a value new for its thread slot and nesting
    // level, so an owner can mark the items it has already reported.
    struct Stamp {
        u32 mValue;
        u32 mSlot;
        u32 mLevel;
        // Index of this query's word among an entry's stamps (level x 33 + slot).
        u32 index() const { return mLevel * SLOT_NUM + mSlot; }
    };
    // Item visitor: (object, user value, item number, stamp) -> nonzero for a hit.
    using ItemFn = u32 (*)(void* object, u32 user, u32 item, const Stamp& stamp);

    // Visits the items of the cells a segment (kind 2), ray (3), box (7) or
    // vertical ray (21) covers and returns the OR of the visitor's results;
    // other kinds, shapes missing the grid, a slot of 33 or more, a third
    // nested query on one slot and a grid without cells (a count of 0 or
    // bounds of no extent along an axis) answer 0 and visit nothing. With `first`, a box stops
    // at the first cell with a hit and every cell at its first hit; a
    // segment's walk visits all its cells.
    u32 query(const ZtGeometry* shape, void* object, ItemFn fn, u32 user, u32 slot, bool first) const;
    u32 forEachItem(const ZtGeometry* shape, void* object, ItemFn fn, u32 user, u32 slot) const {
        return query(shape, object, fn, user, slot, false);
    }
    u32 findItem(const ZtGeometry* shape, void* object, ItemFn fn, u32 user, u32 slot) const {
        return query(shape, object, fn, user, slot, true);
    }
    // The items of the cell under a point (x, z) of a packed grid of 32-bit
    // items; false for other grids and points outside the bounds or cells.
    bool findCellItems(const f32* point, const u32** items, u16* count) const;

    u32 getCellNum() const { return u32(mNx) * u32(mNz); }
    // Entries of a cell (0 for a cell out of range or a grid without entries).
    u32 getCellEntryNum(u32 cell) const;
    u32 getCellEntry(u32 cell, u32 i) const;
    // True when every entry number of the grid is below `count`.
    bool checkEntries(u32 count) const;

    // Reads `count` 28-byte entry records into `array` (made for at least
    // `count` records) and zeroes their visit stamps; false when the stream
    // does not hold them all.
    static bool readEntries(ZtStreamReader* reader, cGridEntry* array, u32 count);
    // Writes `count` entry records in the 28-byte form.
    static void writeEntries(ZtStreamWriter* writer, const cGridEntry* array, u32 count);

    alignas(16) f32 mMin[4];
    alignas(16) f32 mMax[4];
    u16 mNx;
    u16 mNz;
    f32 mCellSizeX;
    f32 mCellSizeZ;
    f32 mInvCellSizeX;
    f32 mInvCellSizeZ;
    alignas(16) f32 mOrigin[4];
    u8 mWidth;
    u8 mPacked;
    CellList* mpLists;   // unpacked form: one list per cell
    Cell* mpCells;       // packed form: one record per cell
    u32* mpEntries;      // packed form: the shared entry list
    u32 mEntryNum;       // packed form: T

    // Per thread slot: the last stamp of each nesting level, and the depth.
    mutable u32 mStampCounter[SLOT_NUM][LEVEL_NUM];
    mutable u8 mSlotDepth[SLOT_NUM];

    // True when the grid has cells of positive size along both axes;
    // queries on any other grid visit nothing.
    bool hasCells() const;

private:
    bool appendTo(CellList& list, u32 entry);
    struct Visit;
    u32 visitCell(const Visit& v, s32 x, s32 z) const;
    u32 visitCellRect(const Visit& v, s32 x0, s32 z0, s32 x1, s32 z1) const;
    u32 visitSegment(const Visit& v, f32 sx, f32 sz, f32 ex, f32 ez) const;
};
