#include "collision/mesh/cGridCollision.h"

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <algorithm>
#include <cmath>

#include "collision/cGridEntry.h"
#include "collision/mesh/cMeshRead.h"
#include "framework/ZtStreamWriter.h"

#include <cstring>
#include <new>

ZT_DEFINE_CLASS(cGridCollision, ZtObject, 0, 0);

using namespace nMeshRead;

namespace {

ZtAllocator* gridAllocator() { return ZtDTI::getAllocator(&cGridCollision::DTI); }

void* allocBytes(u64 bytes) {
    if (bytes == 0) bytes = 16;
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return gridAllocator()->alloc(u32(bytes), 16, cGridCollision::DTI.getId());
}

void freeBytes(void* p) {
    if (p != nullptr) ZtAllocator::freeTo(gridAllocator(), p);
}

u32 entrySize(u8 width) { return width == cGridCollision::WIDTH_U32 ? 4 : width == cGridCollision::WIDTH_U16 ? 2 : 0; }

} // namespace

cGridCollision::cGridCollision()
    : mMin{}, mMax{}, mNx(0), mNz(0), mCellSizeX(0.f), mCellSizeZ(0.f), mInvCellSizeX(0.f), mInvCellSizeZ(0.f),
      mOrigin{}, mWidth(0), mPacked(0), mpLists(nullptr), mpCells(nullptr), mpEntries(nullptr), mEntryNum(0),
      mStampCounter{}, mSlotDepth{} {}

cGridCollision::~cGridCollision() { clear(); }

void cGridCollision::clear() {
    if (mpLists != nullptr) {
        for (u32 i = 0, n = getCellNum(); i < n; ++i) freeBytes(mpLists[i].mpData);
        freeBytes(mpLists);
        mpLists = nullptr;
    }
    freeBytes(mpCells);
    mpCells = nullptr;
    freeBytes(mpEntries);
    mpEntries = nullptr;
    mEntryNum = 0;
}

bool cGridCollision::setup(const f32 min[4], const f32 max[4], u16 nx, u16 nz, u8 width, u8 packed) {
    clear();
    if (nx == 0 || nz == 0 || width > WIDTH_NONE) return false;
    for (u32 i = 0; i < 4; ++i) {
        mMin[i] = min[i];
        mMax[i] = max[i];
        mOrigin[i] = min[i];
    }
    mNx = nx;
    mNz = nz;
    mWidth = width;
    mPacked = packed;
    mCellSizeX = (mMax[0] - mMin[0]) / f32(u32(nx));
    mCellSizeZ = (mMax[2] - mMin[2]) / f32(u32(nz));
    mInvCellSizeX = 1.f / mCellSizeX;
    mInvCellSizeZ = 1.f / mCellSizeZ;
    for (auto& c : mStampCounter) c[0] = c[1] = 0;
    for (u8& d : mSlotDepth) d = 0;
    if (packed == 0 && width != WIDTH_NONE) {
        mpLists = static_cast<CellList*>(allocBytes(u64(getCellNum()) * sizeof(CellList)));
        if (mpLists == nullptr) return false;
        for (u32 i = 0, n = getCellNum(); i < n; ++i) new (&mpLists[i]) CellList();
    }
    return true;
}

bool cGridCollision::appendTo(CellList& list, u32 entry) {
    if (list.mNum == list.mCapacity) {
        const u64 capacity = u64(list.mCapacity) * 2 + 2;
        if (capacity > 0xFFFFFFFFu) return false;
        u32* grown = static_cast<u32*>(allocBytes(capacity * 4));
        if (grown == nullptr) return false;
        if (list.mNum != 0) std::memcpy(grown, list.mpData, u64(list.mNum) * 4);
        freeBytes(list.mpData);
        list.mpData = grown;
        list.mCapacity = u32(capacity);
    }
    list.mpData[list.mNum++] = entry;
    return true;
}

bool cGridCollision::addEntry(u32 cell, u32 entry) {
    if (mpLists == nullptr || cell >= getCellNum()) return false;
    return appendTo(mpLists[cell], mWidth == WIDTH_U16 ? (entry & 0xFFFF) : entry);
}

bool cGridCollision::read(ZtStreamReader* reader, bool) {
    clear();
    u8 header[HEADER_SIZE];
    if (!readExact(reader, header, HEADER_SIZE) || u32At(header) != MAGIC || u32At(header + 4) != VERSION) return false;
    f32 min[4], max[4];
    for (u32 i = 0; i < 4; ++i) {
        min[i] = f32At(header + 8 + i * 4);
        max[i] = f32At(header + 24 + i * 4);
    }
    const u16 nx = u16At(header + 40);
    const u16 nz = u16At(header + 42);
    const u8 width = header[44];
    const u8 packed = header[45];
    mWidth = width;
    mPacked = packed;
    const u32 size = entrySize(width);
    const u64 cells = u64(nx) * u64(nz);
    // The cell data must be there before anything is allocated for it.
    if (packed != 0) {
        if (!fits(reader, cells * 8 + 4, 1)) return false;
    } else if (width != WIDTH_NONE && !fits(reader, cells, 4)) {
        return false;
    }
    if (!setup(min, max, nx, nz, width, packed)) {
        clear();
        return false;
    }
    u8 word[4];
    if (packed == 0) {
        if (width == WIDTH_NONE) return true;
        for (u32 x = 0; x < nx; ++x) {
            for (u32 z = 0; z < nz; ++z) {
                CellList& list = mpLists[x + u32(nx) * z];
                if (!readExact(reader, word, 4)) return clear(), false;
                const u32 n = u32At(word);
                if (!fits(reader, n, size)) return clear(), false;
                for (u32 i = 0; i < n; ++i) {
                    if (!readExact(reader, word, size)) return clear(), false;
                    if (!appendTo(list, size == 4 ? u32At(word) : u16At(word))) return clear(), false;
                }
            }
        }
        return true;
    }
    mpCells = static_cast<Cell*>(allocBytes(cells * sizeof(Cell)));
    if (mpCells == nullptr) return clear(), false;
    for (u64 c = 0; c < cells; ++c) {
        u8 record[8];
        if (!readExact(reader, record, 8)) return clear(), false;
        mpCells[c].mNum = u16At(record);
        mpCells[c].mUnused = u16At(record + 2);
        mpCells[c].mFirst = u32At(record + 4);
    }
    if (!readExact(reader, word, 4)) return clear(), false;
    const u32 total = u32At(word);
    if (!fits(reader, total, size)) return clear(), false;
    // Every cell's run must lie inside the entry list (a grid without
    // entries has none to index).
    if (width != WIDTH_NONE) {
        for (u64 c = 0; c < cells; ++c) {
            if (u64(mpCells[c].mFirst) + mpCells[c].mNum > total) return clear(), false;
        }
    }
    mEntryNum = total;
    if (width != WIDTH_NONE) {
        mpEntries = static_cast<u32*>(allocBytes(u64(total) * 4));
        if (mpEntries == nullptr) return clear(), false;
        for (u32 i = 0; i < total; ++i) {
            if (!readExact(reader, word, size)) return clear(), false;
            mpEntries[i] = size == 4 ? u32At(word) : u16At(word);
        }
    }
    return true;
}

void cGridCollision::write(ZtStreamWriter* writer) const {
    writer->writeU32(MAGIC);
    writer->writeU32(VERSION);
    for (u32 i = 0; i < 4; ++i) writer->writeF32(mMin[i]);
    for (u32 i = 0; i < 4; ++i) writer->writeF32(mMax[i]);
    writer->writeU16(mNx);
    writer->writeU16(mNz);
    writer->write(&mWidth, 1);
    writer->write(&mPacked, 1);
    auto put = [&](u32 entry) {
        if (mWidth == WIDTH_U32) writer->writeU32(entry);
        else if (mWidth == WIDTH_U16) writer->writeU16(u16(entry));
    };
    if (mPacked == 0) {
        if (mWidth == WIDTH_NONE) return;
        for (u32 x = 0; x < mNx; ++x) {
            for (u32 z = 0; z < mNz; ++z) {
                const u32 cell = x + u32(mNx) * z;
                const u32 n = getCellEntryNum(cell);
                writer->writeU32(n);
                for (u32 i = 0; i < n; ++i) put(getCellEntry(cell, i));
            }
        }
        return;
    }
    for (u32 c = 0, n = getCellNum(); c < n; ++c) {
        writer->writeU16(mpCells != nullptr ? mpCells[c].mNum : 0);
        writer->writeU16(mpCells != nullptr ? mpCells[c].mUnused : 0);
        writer->writeU32(mpCells != nullptr ? mpCells[c].mFirst : 0);
    }
    writer->writeU32(mEntryNum);
    if (mpEntries != nullptr)
        for (u32 i = 0; i < mEntryNum; ++i) put(mpEntries[i]);
}

u32 cGridCollision::getCellEntryNum(u32 cell) const {
    if (cell >= getCellNum() || mWidth == WIDTH_NONE) return 0;
    if (mPacked == 0) return mpLists != nullptr ? mpLists[cell].mNum : 0;
    return mpCells != nullptr ? mpCells[cell].mNum : 0;
}

u32 cGridCollision::getCellEntry(u32 cell, u32 i) const {
    if (i >= getCellEntryNum(cell)) return 0;
    if (mPacked == 0) return mpLists[cell].mpData[i];
    return mpEntries[mpCells[cell].mFirst + i];
}

bool cGridCollision::checkEntries(u32 count) const {
    for (u32 c = 0, n = getCellNum(); c < n; ++c) {
        for (u32 i = 0, m = getCellEntryNum(c); i < m; ++i)
            if (getCellEntry(c, i) >= count) return false;
    }
    return true;
}

bool cGridCollision::readEntries(ZtStreamReader* reader, cGridEntry* array, u32 count) {
    if (!fits(reader, count, ENTRY_RECORD_SIZE)) return false;
    for (u32 i = 0; i < count; ++i) {
        u8 record[ENTRY_RECORD_SIZE];
        if (!readExact(reader, record, ENTRY_RECORD_SIZE)) return false;
        cGridEntry& e = array[i];
        for (u32 k = 0; k < 3; ++k) {
            e.mMin[k] = f32At(record + k * 4);
            e.mMax[k] = f32At(record + 16 + k * 4);
        }
        e.mValue = s32(u32At(record + 12));
        for (u32& stamp : e.mStamp) stamp = 0;
    }
    return true;
}

void cGridCollision::writeEntries(ZtStreamWriter* writer, const cGridEntry* array, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        for (u32 k = 0; k < 3; ++k) writer->writeF32(array[i].mMin[k]);
        writer->writeS32(array[i].mValue);
        for (u32 k = 0; k < 3; ++k) writer->writeF32(array[i].mMax[k]);
    }
}

// ---------------------------------------------------------------------------
// Queries

namespace {

// Cell coordinate of a grid-relative position: the truncation of rel x inv,
// held in 16 bits; a grid of zero extent along the axis has only cell 0.
s32 cellOf(f32 rel, f32 inv) {
    const f32 p = rel * inv;
    if (std::isnan(p)) return 0;
    return s32(std::clamp(p, -32768.f, 32767.f));
}

} // namespace

struct cGridCollision::Visit {
    void* object;
    ItemFn fn;
    u32 user;
    Stamp stamp;
    bool first;
};

u32 cGridCollision::visitCell(const Visit& v, s32 x, s32 z) const {
    if (x < 0 || z < 0 || x >= s32(mNx) || z >= s32(mNz)) return 0;
    if (mWidth == WIDTH_NONE) return v.fn(v.object, v.user, NO_ITEM, v.stamp);
    const u32 cell = u32(x) + u32(mNx) * u32(z);
    u32 result = 0;
    for (u32 i = 0, n = getCellEntryNum(cell); i < n; ++i) {
        result |= v.fn(v.object, v.user, getCellEntry(cell, i), v.stamp);
        if (v.first && result != 0) break;
    }
    return result;
}

u32 cGridCollision::visitCellRect(const Visit& v, s32 x0, s32 z0, s32 x1, s32 z1) const {
    u32 result = 0;
    for (s32 x = x0; x <= x1; ++x)
        for (s32 z = z0; z <= z1; ++z) {
            const u32 r = visitCell(v, x, z);
            result |= r;
            if (v.first && r != 0) return result;
        }
    return result;
}

// The cells a segment crosses, in grid-relative x and z.
u32 cGridCollision::visitSegment(const Visit& v, f32 sx, f32 sz, f32 ex, f32 ez) const {
    const s32 nx = s32(mNx), nz = s32(mNz);
    auto clampX = [nx](s32 c) { return std::clamp(c, 0, nx - 1); };
    auto clampZ = [nz](s32 c) { return std::clamp(c, 0, nz - 1); };
    const s32 ax = cellOf(sx, mInvCellSizeX), az = cellOf(sz, mInvCellSizeZ);
    const s32 bx = cellOf(ex, mInvCellSizeX), bz = cellOf(ez, mInvCellSizeZ);
    if (ax == bx || az == bz) {
        // One column or one row: the clamped rectangle between the ends.
        return visitCellRect(v, clampX(std::min(ax, bx)), clampZ(std::min(az, bz)), clampX(std::max(ax, bx)),
                             clampZ(std::max(az, bz)));
    }
    // Clip to the grid rectangle [0, w] x [0, d] (slab test on x and z).
    const f32 w = mMax[0] - mMin[0], d = mMax[2] - mMin[2];
    const f32 dx = ex - sx, dz = ez - sz;
    f32 t0 = 0.f, t1 = 1.f;
    auto slab = [&](f32 start, f32 delta, f32 hi) {
        if (std::fabs(delta) < 1.1920929e-7f) return start >= 0.f && start <= hi;
        f32 a = (0.f - start) / delta, b = (hi - start) / delta;
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        return t0 <= t1;
    };
    if (!slab(sx, dx, w) || !slab(sz, dz, d)) return 0;
    const f32 px = sx + dx * t0, pz = sz + dz * t0;
    const f32 qx = sx + dx * t1, qz = sz + dz * t1;
    s32 x = clampX(cellOf(px, mInvCellSizeX)), z = clampZ(cellOf(pz, mInvCellSizeZ));
    const s32 x1 = clampX(cellOf(qx, mInvCellSizeX)), z1 = clampZ(cellOf(qz, mInvCellSizeZ));
    // Walk cell to cell along the clipped segment: at each step cross the
    // nearer of the next column and row boundaries.
    const s32 stepX = dx > 0.f ? 1 : -1, stepZ = dz > 0.f ? 1 : -1;
    const f32 cdx = qx - px, cdz = qz - pz;
    auto nextT = [](f32 p, f32 delta, s32 cell, s32 step, f32 size) {
        if (std::fabs(delta) < 1.1920929e-7f || !(size > 0.f)) return 2.f;
        const f32 boundary = f32(step > 0 ? cell + 1 : cell) * size;
        return (boundary - p) / delta;
    };
    u32 result = 0;
    const s32 limit = std::abs(x1 - x) + std::abs(z1 - z) + 1;
    for (s32 n = 0; n < limit; ++n) {
        result |= visitCell(v, x, z);
        if (x == x1 && z == z1) break;
        const f32 tx = x == x1 ? 2.f : nextT(px, cdx, x, stepX, mCellSizeX);
        const f32 tz = z == z1 ? 2.f : nextT(pz, cdz, z, stepZ, mCellSizeZ);
        if (tx <= tz) x += stepX;
        else z += stepZ;
    }
    return result;
}

u32 cGridCollision::query(const ZtGeometry* shape, void* object, ItemFn fn, u32 user, u32 slot, bool first) const {
    if (shape == nullptr || fn == nullptr || slot >= SLOT_NUM || !hasCells()) return 0;
    const u32 kind = shape->mType;
    if (kind != ZtGeometry::TYPE_LINESEGMENT && kind != ZtGeometry::TYPE_RAY && kind != ZtGeometry::TYPE_AABB &&
        kind != ZtGeometry::TYPE_RAYY)
        return 0;
    ZtAABB gridBox;
    gridBox.minpos = ZtVector3(mMin[0], mMin[1], mMin[2]);
    gridBox.maxpos = ZtVector3(mMax[0], mMax[1], mMax[2]);
    if (kind == ZtGeometry::TYPE_AABB) {
        const ZtAABB& b = static_cast<const ZtGeomAABB*>(shape)->mAABB;
        if (b.minpos.x > gridBox.maxpos.x || b.minpos.y > gridBox.maxpos.y || b.minpos.z > gridBox.maxpos.z ||
            gridBox.minpos.x > b.maxpos.x || gridBox.minpos.y > b.maxpos.y || gridBox.minpos.z > b.maxpos.z)
            return 0;
    }
    // Two nesting levels per slot: a deeper query has no stamps of its own.
    const u32 level = mSlotDepth[slot];
    if (level >= LEVEL_NUM) return 0;
    Visit v{object, fn, user, {++mStampCounter[slot][level], slot, level}, first};
    ++mSlotDepth[slot];
    u32 result = 0;
    const f32 ox = mOrigin[0], oz = mOrigin[2];
    switch (kind) {
    case ZtGeometry::TYPE_AABB: {
        const ZtAABB& b = static_cast<const ZtGeomAABB*>(shape)->mAABB;
        const s32 last[2] = {s32(mNx) - 1, s32(mNz) - 1};
        auto range = [](s32 c, s32 n) { return std::max(std::min(c, n), 0); };
        const s32 x0 = range(cellOf(std::max(b.minpos.x - ox, 0.f), mInvCellSizeX), last[0]);
        const s32 z0 = range(cellOf(std::max(b.minpos.z - oz, 0.f), mInvCellSizeZ), last[1]);
        const s32 x1 = range(cellOf(b.maxpos.x - ox, mInvCellSizeX), last[0]);
        const s32 z1 = range(cellOf(b.maxpos.z - oz, mInvCellSizeZ), last[1]);
        result = visitCellRect(v, x0, z0, x1, z1);
        break;
    }
    case ZtGeometry::TYPE_RAYY: {
        const ZtVector3& p = static_cast<const ZtGeomRayY*>(shape)->mRayY.from;
        if (p.x >= mMin[0] && p.x <= mMax[0] && p.z >= mMin[2] && p.z <= mMax[2])
            result = visitCell(v, cellOf(p.x - ox, mInvCellSizeX), cellOf(p.z - oz, mInvCellSizeZ));
        break;
    }
    case ZtGeometry::TYPE_RAY: {
        // The part of the ray inside the grid box.
        const ZtRay& r = static_cast<const ZtGeomRay*>(shape)->mRay;
        f32 t0 = 0.f, t1 = 3.4e38f;
        bool inside = true;
        const f32 from[3] = {r.from.x, r.from.y, r.from.z}, dir[3] = {r.dir.x, r.dir.y, r.dir.z};
        for (u32 k = 0; k < 3 && inside; ++k) {
            if (std::fabs(dir[k]) < 1.1920929e-7f) {
                inside = from[k] >= mMin[k] && from[k] <= mMax[k];
                continue;
            }
            f32 a = (mMin[k] - from[k]) / dir[k], b = (mMax[k] - from[k]) / dir[k];
            if (a > b) std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
            inside = t0 <= t1;
        }
        if (inside)
            result = visitSegment(v, from[0] + dir[0] * t0 - ox, from[2] + dir[2] * t0 - oz, from[0] + dir[0] * t1 - ox,
                                  from[2] + dir[2] * t1 - oz);
        break;
    }
    default: {
        const ZtLineSegment& s = static_cast<const ZtGeomLineSegment*>(shape)->mLineSegment;
        result = visitSegment(v, s.p0.x - ox, s.p0.z - oz, s.p1.x - ox, s.p1.z - oz);
        break;
    }
    }
    --mSlotDepth[slot];
    return result;
}

bool cGridCollision::hasCells() const {
    // Bounds without extent along an axis give cells of size 0 whose
    // inverse is infinite: such a grid has no cells to visit.
    return mNx != 0 && mNz != 0 && mCellSizeX > 0.f && mCellSizeZ > 0.f && std::isfinite(mInvCellSizeX) &&
           std::isfinite(mInvCellSizeZ);
}

bool cGridCollision::findCellItems(const f32* point, const u32** items, u16* count) const {
    if (mPacked == 0 || mWidth != WIDTH_U32 || mpCells == nullptr || !hasCells()) return false;
    if (!(point[0] >= mMin[0] && point[0] <= mMax[0] && point[2] >= mMin[2] && point[2] <= mMax[2])) return false;
    const s32 x = cellOf(point[0] - mOrigin[0], mInvCellSizeX), z = cellOf(point[2] - mOrigin[2], mInvCellSizeZ);
    if (x < 0 || z < 0 || x >= s32(mNx) || z >= s32(mNz)) return false;
    const Cell& c = mpCells[u32(x) + u32(mNx) * u32(z)];
    *items = mpEntries != nullptr ? mpEntries + c.mFirst : nullptr;
    *count = c.mNum;
    return true;
}
