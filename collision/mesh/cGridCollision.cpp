#include "collision/mesh/cGridCollision.h"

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
      mOrigin{}, mWidth(0), mPacked(0), mpLists(nullptr), mpCells(nullptr), mpEntries(nullptr), mEntryNum(0) {}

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
