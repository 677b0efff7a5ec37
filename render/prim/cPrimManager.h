#pragma once
// Per-frame pools of the immediate-primitive system.
//
// Producers reserve vertex memory in large blocks from one shared block,
// take texture entries 64 at a time from one shared table, and write
// primitive records with their sort entries into their draw context's share
// of the record memory. Every pool is one allocation made at start-up and
// rewound at the start of each frame; only the vertex and texture grants
// are shared between threads (they run under the primitive system's lock).

#include "framework/ZtObject.h"

class cPrim;
class cPrimBuffer;

namespace nPrim {

// Primitive record as producers write it.
struct Record {
    // Bits 0-4 kind, 5-15 blend mode, 16-25 texture handle, 26-29 free for
    // producers, 30-31 cleared on add.
    u32 mHeader;
    u32 mFlags;
    // Bits 27-31 scene pass, 12-26 depth key, 0-11 the batch's priority.
    u32 mSortKey;
    cPrimBuffer* mpBuffer;
    // Eight constant-set pointers, or null.
    const void* const* mpConstant;
    // First of the record's 32-byte vertices.
    u8* mpVertex;
    u32 mWord6;
    u32 mVertexNum;
    u32 mIndexNum;
    u32 mWord9;

    u32 getKind() const { return mHeader & 31; }
    u32 getBlendMode() const { return (mHeader >> 5) & 0x7FF; }
    u32 getTexHandle() const { return (mHeader >> 16) & 0x3FF; }
};

// {record, key}: what the tag lists sort (descending key, stable).
struct Entry {
    Record* mpRecord;
    u32 mKey;
};

// Texture entry: flags and four textures (see cPrimTexHandle).
struct TexEntry {
    u32 mFlags;
    const void* mpTexture[4];

    bool operator==(const TexEntry& o) const {
        return mFlags == o.mFlags && mpTexture[0] == o.mpTexture[0] && mpTexture[1] == o.mpTexture[1] &&
               mpTexture[2] == o.mpTexture[2] && mpTexture[3] == o.mpTexture[3];
    }
};

constexpr u32 VERTEX_SIZE = 32;
// Record memory is counted as 40 bytes of record and 8 of sort entry.
constexpr u32 RECORD_COST = 48;
// Record fields give texture handles 10 bits: handles 1-1023 can be granted.
constexpr u32 TEX_HANDLE_LIMIT = 1024;

} // namespace nPrim

// Common base of the primitive objects.
class cPrimObj : public ZtObject {
    ZT_OBJECT(cPrimObj)

public:
    cPrimObj() = default;
};

// A batch's vertex reservation.
class cPrimBuffer : public cPrimObj {
    ZT_OBJECT(cPrimBuffer)

public:
    // Replaces the block with a fresh grant of `bytes` (null when none).
    void alloc(u32 bytes);
    void reset();
    // Moves the write position past the pending primitive.
    void commit() {
        if (mPending == 0) return;
        mpCurrent += mPending;
        mUsed += mPending;
        mPending = 0;
    }

    u32 mPending = 0;
    u32 mCapacity = 0;
    u32 mUsed = 0;
    u8* mpBase = nullptr;
    u8* mpCurrent = nullptr;
};

// A batch's block of texture entries.
class cPrimTexHandle : public cPrimObj {
    ZT_OBJECT(cPrimTexHandle)

public:
    static constexpr u32 BLOCK = 64;

    // Takes a new block of 64 entries (fewer near the end, none when spent).
    void alloc();
    void reset();
    // Handle of an equal entry in the current block, 0 when none.
    u32 find(const nPrim::TexEntry& entry) const;
    // Stores the entry (in a new block when this one is full); 0 when no
    // room could be had.
    u32 add(const nPrim::TexEntry& entry);

    nPrim::TexEntry* mpEntry = nullptr;
    u32 mUsed = 0;
    u32 mCapacity = 0;
    u32 mFirstHandle = 0;
};

// A batch's share of record memory: a stack of nested tags.
class cPrimTagList : public cPrimObj {
    ZT_OBJECT(cPrimTagList)

public:
    static constexpr u32 LEVEL_MAX = 6;
    static constexpr u32 RESULT_FULL_STACK = 9;
    static constexpr u32 RESULT_EMPTY_STACK = 10;
    static constexpr u32 RESULT_NO_ROOM = 12;

    struct Level {
        nPrim::Record* mpRecordPos;
        nPrim::Entry* mpEntryPos;
        u32 mCount;
        u8 mFlag;
    };

    void registerProperties(ZtPropertyList* list) override;

    void setShare(nPrim::Record* records, nPrim::Entry* entries, u32 size) {
        mpRecordBase = records;
        mpEntryBase = entries;
        mTagSize = size;
    }
    void reset();
    u32 push();
    u32 pop();
    // Appends `count` records and their sort entries to the top tag.
    u32 addRecords(const nPrim::Record* records, u32 count);

    u32 getLevelNum() const { return mLevelNum; }
    const Level& getTop() const { return mLevel[mLevelNum - 1]; }

    Level mLevel[LEVEL_MAX] = {};
    u32 mLevelNum = 0;
    nPrim::Record* mpRecordBase = nullptr;
    nPrim::Entry* mpEntryBase = nullptr;
    nPrim::Record* mRecordPos = nullptr;
    nPrim::Entry* mEntryPos = nullptr;
    u32 mTagSize = 0;
    u32 mEntryTotal = 0;
};

// Record and sort-entry memory, shared out among the batches in use.
class cPrimTagManager : public cPrimObj {
    ZT_OBJECT(cPrimTagManager)

public:
    cPrimTagManager() = default;
    explicit cPrimTagManager(u32 size);
    ~cPrimTagManager() override;

    // Gives batches 0..n-1 equal shares and resets their lists.
    void distribute(cPrim* const* batches, u32 n);

    nPrim::Record* mpRecords = nullptr;
    nPrim::Entry* mpEntries = nullptr;
    u32 mSize = 0;
    u32 mCount = 0;
};

// The frame's vertex block, handed out first come, first served.
class cPrimBufferManager : public cPrimObj {
    ZT_OBJECT(cPrimBufferManager)

public:
    cPrimBufferManager() = default;
    explicit cPrimBufferManager(u32 size);
    ~cPrimBufferManager() override;

    void registerProperties(ZtPropertyList* list) override;
    // min(wanted, what is left) bytes at *block; 0 without a block.
    u32 grant(u32 wanted, u8** block);
    void rewind() {
        mpCurrent = mpBase;
        mUsed = 0;
    }

    u8* mpBase = nullptr;
    u8* mpCurrent = nullptr;
    u32 mTotalSize = 0;
    u32 mUsed = 0;
};

// The table of texture entries; an entry's index is its handle.
class cPrimTexHandleManager : public cPrimObj {
    ZT_OBJECT(cPrimTexHandleManager)

public:
    cPrimTexHandleManager() = default;
    explicit cPrimTexHandleManager(u32 capacity);
    ~cPrimTexHandleManager() override;

    void registerProperties(ZtPropertyList* list) override;
    // Up to `wanted` entries: their count, the first entry and its handle.
    u32 grant(u32 wanted, nPrim::TexEntry** first, u32* firstHandle);
    void rewind() { mCount = 1; }
    const nPrim::TexEntry* getEntry(u32 handle) const {
        return handle != 0 && handle < mTextureMax && handle < mCount ? &mpTable[handle] : nullptr;
    }

    nPrim::TexEntry* mpTable = nullptr;
    u32 mTextureMax = 0;
    u32 mCount = 0;
};

// Blend mode number (0-33) to the handle of its blend-state object.
class cBlendState : public cPrimObj {
    ZT_OBJECT(cBlendState)

public:
    static constexpr u32 MODE_NUM = 34;
    cBlendState();
    // Modes of 34 and more count as mode 1.
    u32 getKey(u32 mode) const { return mKey[mode < MODE_NUM ? mode : 1]; }

    u32 mKey[MODE_NUM];
};
