#include "collision/zone/rZone.h"

#include "collision/cGridEntry.h"
#include "collision/cObjectBlock.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/mesh/cMeshRead.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cstring>

ZT_DEFINE_CLASS(rZone, cResource, 0, 0);
ZT_DEFINE_CLASS(rZone::cGroupManager, ZtObject, 0, 0);

namespace {

ZtAllocator* allocatorOf(ZtDTI* record) { return ZtDTI::getAllocator(record); }

// A block of `count` 32-bit words (at least one) from the allocator of
// `record`, tagged with its class id; null when the size does not fit 32
// bits or the block cannot be had.
void* allocWords(ZtDTI* record, u32 count) {
    const u64 bytes = u64(count == 0 ? 1 : count) * sizeof(u32);
    if (bytes > 0xFFFFFFFFu) return nullptr;
    return allocatorOf(record)->alloc(u32(bytes), 16, record->getId());
}

// Resizes a u32 list to `count` entries (the first entries kept): equal
// counts change nothing, 0 frees the list.
bool resizeList(u32*& list, u32& num, u32 count) {
    if (count == num && (count == 0 || list != nullptr)) return true;
    ZtAllocator* allocator = allocatorOf(&rZone::cGroupManager::DTI);
    if (count == 0) {
        if (list != nullptr) ZtAllocator::freeTo(allocator, list);
        list = nullptr;
        num = 0;
        return true;
    }
    u32* fresh = static_cast<u32*>(allocWords(&rZone::cGroupManager::DTI, count));
    if (fresh == nullptr) return false;
    const u32 kept = list != nullptr ? (num < count ? num : count) : 0;
    if (kept != 0) std::memcpy(fresh, list, kept * sizeof(u32));
    if (kept < count) std::memset(fresh + kept, 0, (count - kept) * sizeof(u32));
    if (list != nullptr) ZtAllocator::freeTo(allocator, list);
    list = fresh;
    num = count;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// rZone::cGroupManager

rZone::cGroupManager::cGroupManager()
    : mUserValue(0),
      mGroupKey(-1),
      mElementIndexArray(nullptr),
      mElementIndexNum(0),
      mSubElementIndexArray(nullptr),
      mSubElementIndexNum(0),
      mSearchMode(0),
      mpGrid(nullptr),
      mGridEntryArray(nullptr) {}

rZone::cGroupManager::~cGroupManager() {
    resizeList(mElementIndexArray, mElementIndexNum, 0);
    resizeList(mSubElementIndexArray, mSubElementIndexNum, 0);
    delete mpGrid;
    mpGrid = nullptr;
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
}

namespace {

using nMeshRead::fits;
using nMeshRead::readExact;
using nMeshRead::u32At;

// Reads a u32; false when the stream ends first.
bool readU32(ZtStreamReader* reader, u32* out) {
    u8 b[4];
    if (!readExact(reader, b, 4)) return false;
    *out = u32At(b);
    return true;
}

// Reads a list of `count` element indexes, each below elementNum.
bool readIndexList(ZtStreamReader* reader, u32* list, u32 count, u32 elementNum) {
    for (u32 i = 0; i < count; ++i) {
        if (!readU32(reader, &list[i]) || list[i] >= elementNum) return false;
    }
    return true;
}

// A grid block whose entries name positions below `entryNum`.
bool readGrid(ZtStreamReader* reader, cGridCollision*& grid, u32 entryNum) {
    grid = new cGridCollision();
    if (grid == nullptr) return false;
    return grid->read(reader) && grid->checkEntries(entryNum);
}

bool readEntryRecords(ZtStreamReader* reader, cGridEntry*& array, u32 count) {
    if (!fits(reader, count, cGridCollision::ENTRY_RECORD_SIZE)) return false;
    array = cGridEntry::createArray(count);
    if (array == nullptr) return false;
    return cGridCollision::readEntries(reader, array, count);
}

void writeList(ZtStreamWriter* writer, const u32* list, u32 count) {
    writer->writeU32(count);
    if (list == nullptr) return;
    for (u32 i = 0; i < count; ++i) writer->writeU32(list[i]);
}

} // namespace

bool rZone::cGroupManager::read(ZtStreamReader* reader, u32 elementNum) {
    u32 userValue = 0, key = 0, countA = 0, countB = 0, mode = 0;
    if (!readU32(reader, &userValue) || !readU32(reader, &key)) return false;
    mUserValue = userValue;
    mGroupKey = s32(key);
    if (!readU32(reader, &countA) || !fits(reader, countA, 4) || !resizeElementIndexArray(countA)) return false;
    if (!readIndexList(reader, mElementIndexArray, countA, elementNum)) return false;
    if (!readU32(reader, &countB) || !fits(reader, countB, 4) || !resizeSubElementIndexArray(countB)) return false;
    if (!readIndexList(reader, mSubElementIndexArray, countB, elementNum)) return false;
    if (!readU32(reader, &mode)) return false;
    mSearchMode = mode;
    delete mpGrid;
    mpGrid = nullptr;
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
    if (mode == 1) {
        u8 flag = 0;
        if (reader->read(&flag, 1) == 1 && flag == 1 && !readGrid(reader, mpGrid, countA)) return false;
        if (reader->read(&flag, 1) == 1 && flag == 1 && !readEntryRecords(reader, mGridEntryArray, countA))
            return false;
    }
    return true;
}

void rZone::cGroupManager::write(ZtStreamWriter* writer) const {
    writer->writeU32(mUserValue);
    writer->writeS32(mGroupKey);
    writeList(writer, mElementIndexArray, mElementIndexNum);
    writeList(writer, mSubElementIndexArray, mSubElementIndexNum);
    writer->writeU32(mSearchMode);
    if (mSearchMode == 1) {
        writer->writeU8(mpGrid != nullptr ? 1 : 0);
        if (mpGrid != nullptr) mpGrid->write(writer);
        writer->writeU8(mGridEntryArray != nullptr ? 1 : 0);
        if (mGridEntryArray != nullptr) cGridCollision::writeEntries(writer, mGridEntryArray, mElementIndexNum);
    }
}

s32 rZone::cGroupManager::getElementIndex(u32 i) const {
    return i < mElementIndexNum && mElementIndexArray != nullptr ? s32(mElementIndexArray[i]) : -1;
}

s32 rZone::cGroupManager::getSubElementIndex(u32 i) const {
    return i < mSubElementIndexNum && mSubElementIndexArray != nullptr ? s32(mSubElementIndexArray[i]) : -1;
}

bool rZone::cGroupManager::resizeElementIndexArray(u32 count) {
    return resizeList(mElementIndexArray, mElementIndexNum, count);
}

bool rZone::cGroupManager::resizeSubElementIndexArray(u32 count) {
    return resizeList(mSubElementIndexArray, mSubElementIndexNum, count);
}

// ---------------------------------------------------------------------------
// rZone

rZone::rZone()
    : mFlags(FLAGS_DEFAULT),
      mUserWord(0),
      mLayoutElementArray(nullptr),
      mLayoutElementNum(0),
      mElementIndexTable(nullptr),
      mElementIndexNum(0),
      mGroupManagerArray(nullptr),
      mGroupManagerNum(0),
      mSearchMode(0),
      mpGrid(nullptr),
      mGridEntryArray(nullptr) {
    mAttr.store(ZONE_ATTR, std::memory_order_relaxed);
}

rZone::~rZone() { clear(); }

const char* rZone::getExtension() { return "zon"; }

void rZone::destroyLayoutElements() {
    cObjectBlock::destroy(allocatorOf(&nZone::cLayoutElement::DTI), mLayoutElementArray);
    mLayoutElementArray = nullptr;
    mLayoutElementNum = 0;
}

void rZone::destroyGroupManagers() {
    cObjectBlock::destroy(allocatorOf(&cGroupManager::DTI), mGroupManagerArray);
    mGroupManagerArray = nullptr;
    mGroupManagerNum = 0;
}

void rZone::clear() {
    destroyLayoutElements();
    if (mElementIndexTable != nullptr) ZtAllocator::freeTo(allocatorOf(&rZone::DTI), mElementIndexTable);
    mElementIndexTable = nullptr;
    mElementIndexNum = 0;
    destroyGroupManagers();
    delete mpGrid;
    mpGrid = nullptr;
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
}

bool rZone::load(ZtStream* stream) {
    if (stream == nullptr || !stream->isReadable()) return false;
    clear();
    ZtStreamReader reader(stream, READ_BUFFER);
    if (loadBody(&reader)) return true;
    destroyLayoutElements();
    destroyGroupManagers();
    return false;
}

bool rZone::loadBody(ZtStreamReader* reader) {
    u32 magic = 0, version = 0, nameLength = 0;
    if (!readU32(reader, &magic) || magic != MAGIC) return false;
    if (!readU32(reader, &version) || version != VERSION) return false;
    if (!readU32(reader, &nameLength) || nameLength > NAME_LENGTH_MAX || !fits(reader, nameLength, 1)) return false;
    char name[NAME_LENGTH_MAX + 1];
    if (!readExact(reader, name, nameLength)) return false;
    name[nameLength] = 0;
    mName = name;
    u32 userWord = 0, flags = 0;
    if (!readU32(reader, &userWord) || !readU32(reader, &flags)) return false;
    mUserWord = userWord;
    mFlags = flags;

    {
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        if (serializer.readBinary(*reader, POOL_VERSION, &mContentsPool) == nullptr) return false;
    }

    // Elements: each record holds at least its fixed 42 bytes.
    u32 elementNum = 0;
    if (!readU32(reader, &elementNum) || !fits(reader, elementNum, 42)) return false;
    if (!createLayoutElements(elementNum)) return false;
    for (u32 i = 0; i < elementNum; ++i) {
        if (!mLayoutElementArray[i].load(reader)) return false;
    }

    // Groups: at least 20 bytes each.
    u32 groupNum = 0;
    if (!readU32(reader, &groupNum) || !fits(reader, groupNum, 20)) return false;
    if (!createGroupManagers(groupNum)) return false;
    for (u32 i = 0; i < groupNum; ++i) {
        if (!mGroupManagerArray[i].read(reader, elementNum)) return false;
    }

    u32 mode = 0;
    if (!readU32(reader, &mode)) return false;
    mSearchMode = mode;
    delete mpGrid;
    mpGrid = nullptr;
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = nullptr;
    if (mode == SEARCH_LAYOUT_GRID) {
        u8 flag = 0;
        if (reader->read(&flag, 1) == 1 && flag == 1 && !readGrid(reader, mpGrid, elementNum)) return false;
        if (reader->read(&flag, 1) == 1 && flag == 1 && !readEntryRecords(reader, mGridEntryArray, elementNum))
            return false;
    }

    u32 idNum = 0;
    if (!readU32(reader, &idNum) || !fits(reader, idNum, 4)) return false;
    if (!resizeElementIndexTable(idNum) && idNum > 0) return false;
    for (u32 i = 0; i < idNum; ++i) {
        u32 index = 0;
        if (!readU32(reader, &index)) return false;
        // An id names an element or none (-1).
        if (s32(index) != -1 && index >= elementNum) return false;
        mElementIndexTable[i] = s32(index);
    }
    return true;
}

bool rZone::save(ZtStream* stream) {
    if (stream == nullptr || !stream->isWritable()) return false;
    ZtStreamWriter writer(stream, WRITE_BUFFER, WRITE_BUFFER);
    writer.writeU32(MAGIC);
    writer.writeU32(VERSION);
    const char* name = mName.c_str();
    u32 length = 0;
    while (name[length] != 0) ++length;
    if (length > NAME_LENGTH_MAX) return false;
    writer.writeU32(length);
    if (length != 0) writer.write(name, length);
    writer.writeU32(mUserWord);
    writer.writeU32(mFlags);
    {
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        if (!serializer.writeBinary(writer, POOL_VERSION, &mContentsPool, ZtSerializer::MODE_DATA)) return false;
    }
    writer.writeU32(mLayoutElementNum);
    for (u32 i = 0; i < mLayoutElementNum; ++i) {
        if (!mLayoutElementArray[i].save(&writer)) return false;
    }
    writer.writeU32(mGroupManagerNum);
    for (u32 i = 0; i < mGroupManagerNum; ++i) mGroupManagerArray[i].write(&writer);
    writer.writeU32(mSearchMode);
    if (mSearchMode == SEARCH_LAYOUT_GRID) {
        writer.writeU8(mpGrid != nullptr ? 1 : 0);
        if (mpGrid != nullptr) mpGrid->write(&writer);
        writer.writeU8(mGridEntryArray != nullptr ? 1 : 0);
        if (mGridEntryArray != nullptr) cGridCollision::writeEntries(&writer, mGridEntryArray, mLayoutElementNum);
    }
    writer.writeU32(mElementIndexNum);
    for (u32 i = 0; i < mElementIndexNum; ++i) writer.writeS32(mElementIndexTable[i]);
    writer.flush();
    return true;
}

s32 rZone::getElementIndex(u32 id) const {
    return id < mElementIndexNum && mElementIndexTable != nullptr ? mElementIndexTable[id] : -1;
}

bool rZone::createLayoutElements(u32 count) {
    destroyLayoutElements();
    mLayoutElementArray = cObjectBlock::create<nZone::cLayoutElement>(allocatorOf(&nZone::cLayoutElement::DTI), count,
                                                                      nZone::cLayoutElement::DTI.getId());
    if (mLayoutElementArray == nullptr) return false;
    mLayoutElementNum = count;
    return true;
}

bool rZone::createGroupManagers(u32 count) {
    destroyGroupManagers();
    mGroupManagerArray = cObjectBlock::create<cGroupManager>(allocatorOf(&cGroupManager::DTI), count,
                                                             cGroupManager::DTI.getId());
    if (mGroupManagerArray == nullptr) return false;
    mGroupManagerNum = count;
    return true;
}

bool rZone::createGridEntries(u32 count) {
    cGridEntry::destroyArray(mGridEntryArray);
    mGridEntryArray = cGridEntry::createArray(count);
    return mGridEntryArray != nullptr;
}

bool rZone::resizeElementIndexTable(u32 count) {
    if (count == mElementIndexNum && mElementIndexTable != nullptr) {
        for (u32 i = 0; i < count; ++i) mElementIndexTable[i] = -1;
        return true;
    }
    s32* fresh = static_cast<s32*>(allocWords(&rZone::DTI, count));
    if (fresh == nullptr) return false;
    for (u32 i = 0; i < count; ++i) fresh[i] = -1;
    if (mElementIndexTable != nullptr) ZtAllocator::freeTo(allocatorOf(&rZone::DTI), mElementIndexTable);
    mElementIndexTable = fresh;
    mElementIndexNum = count;
    return true;
}
