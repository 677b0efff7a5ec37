#include "collision/mesh/cBVHCollision.h"

#include "collision/mesh/cMeshRead.h"
#include "framework/ZtMemory.h"

#include <cstring>
#include <mutex>

ZT_DEFINE_CLASS(cBVHCollision, ZtObject, 0, 0);

using namespace nMeshRead;

namespace {

ZtAllocator* treeAllocator() { return ZtDTI::getAllocator(&cBVHCollision::DTI); }

struct StackPool {
    std::mutex mLock;
    u32 mUsers = 0;
    char* mpBlock = nullptr;
    cBVHCollision::StackEntry* mpStacks[cBVHCollision::LEVEL_NUM * cBVHCollision::SLOT_NUM] = {};
    u32 mCounter[cBVHCollision::SLOT_NUM] = {};
};

StackPool& pool() {
    static StackPool instance;
    return instance;
}

ZtAllocator* poolAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::SYSTEM); }

} // namespace

cBVHCollision::cBVHCollision()
    : mMagic(0), mVersion(0), mKind(0), mReserved0(0), mBounds{}, mNodeNum(0), mLeafCount(0), mRuntimeLayout(0),
      mReserved1(0), mpRuntimeNodes(nullptr), mpNodes2(nullptr), mpNodes4(nullptr), mpWork(nullptr) {}

cBVHCollision::~cBVHCollision() { release(); }

void cBVHCollision::release() {
    if (mpNodes2 != nullptr) ZtAllocator::freeTo(treeAllocator(), mpNodes2);
    if (mpNodes4 != nullptr) ZtAllocator::freeTo(treeAllocator(), mpNodes4);
    mpNodes2 = nullptr;
    mpNodes4 = nullptr;
}

void cBVHCollision::zeroHeader() {
    mMagic = mVersion = mKind = mReserved0 = 0;
    std::memset(&mBounds, 0, sizeof(mBounds));
    mNodeNum = mLeafCount = mRuntimeLayout = mReserved1 = 0;
}

bool cBVHCollision::load(ZtStreamReader* reader) {
    release();
    u8 header[HEADER_SIZE];
    const bool whole = readExact(reader, header, HEADER_SIZE);
    mMagic = u32At(header);
    mVersion = u32At(header + 4);
    mKind = u32At(header + 8);
    mReserved0 = u32At(header + 12);
    for (u32 i = 0; i < 4; ++i) {
        mBounds.mMin[i] = f32At(header + 16 + i * 4);
        mBounds.mMax[i] = f32At(header + 32 + i * 4);
    }
    mNodeNum = u32At(header + 48);
    mLeafCount = u32At(header + 52);
    mRuntimeLayout = u32At(header + 56);
    mReserved1 = u32At(header + 60);
    auto fail = [&] {
        release();
        zeroHeader();
        return false;
    };
    if (!whole || mMagic != MAGIC || mVersion != VERSION) return fail();
    if (mKind != KIND_WIDE4 && mKind != KIND_WIDE2) return true;
    const u32 size = mKind == KIND_WIDE4 ? NODE4_SIZE : NODE2_SIZE;
    // A tree the walks read needs its root; its records must be there.
    if (mNodeNum == 0 || !fits(reader, mNodeNum, size)) return fail();
    const u64 bytes = u64(mNodeNum) * (mKind == KIND_WIDE4 ? sizeof(Node4) : sizeof(Node2));
    if (bytes > 0xFFFFFFFFu) return fail();
    void* nodes = treeAllocator()->alloc(u32(bytes), 16, DTI.getId());
    if (nodes == nullptr) return fail();
    u8 record[NODE4_SIZE];
    if (mKind == KIND_WIDE4) {
        mpNodes4 = static_cast<Node4*>(nodes);
        for (u32 n = 0; n < mNodeNum; ++n) {
            if (!readExact(reader, record, size)) return fail();
            Node4& node = mpNodes4[n];
            std::memcpy(node.mFlags, record, 4);
            for (u32 i = 0; i < 4; ++i) node.mChild[i] = u16At(record + 4 + i * 2);
            node.mReserved = u32At(record + 12);
            for (u32 c = 0; c < 6; ++c)
                for (u32 i = 0; i < 4; ++i) node.mBox[c][i] = f32At(record + 16 + (c * 4 + i) * 4);
        }
    } else {
        mpNodes2 = static_cast<Node2*>(nodes);
        for (u32 n = 0; n < mNodeNum; ++n) {
            if (!readExact(reader, record, size)) return fail();
            Node2& node = mpNodes2[n];
            for (u32 c = 0; c < 2; ++c)
                for (u32 i = 0; i < 8; ++i) node.mBox[c][i] = f32At(record + (c * 8 + i) * 4);
            node.mChild[0] = u16At(record + 64);
            node.mChild[1] = u16At(record + 66);
            node.mFlags = record[68];
            std::memcpy(node.mReserved, record + 69, 11);
        }
    }
    if (!checkLinks()) return fail();
    return true;
}

// Inner children must name a later node of the block: the walks then end.
// A four-wide node's child counts as inner when either reading of the flag
// word (byte i, or byte 0) says so.
bool cBVHCollision::checkLinks() const {
    for (u32 n = 0; n < mNodeNum; ++n) {
        for (u32 i = 0; i < (mKind == KIND_WIDE4 ? 4u : 2u); ++i) {
            bool inner;
            u32 child;
            if (mKind == KIND_WIDE4) {
                inner = ((mpNodes4[n].mFlags[i] | mpNodes4[n].mFlags[0]) >> i) & 1;
                child = mpNodes4[n].mChild[i];
            } else {
                inner = (mpNodes2[n].mFlags >> i) & 1;
                child = mpNodes2[n].mChild[i];
            }
            if (inner && (child <= n || child >= mNodeNum)) return false;
        }
    }
    return true;
}

bool cBVHCollision::checkLeaves(u32 count) const {
    for (u32 n = 0; n < mNodeNum; ++n) {
        if (mKind == KIND_WIDE4 && mpNodes4 != nullptr) {
            for (u32 i = 0; i < 4; ++i) {
                const bool leaf = ((mpNodes4[n].mFlags[i] | mpNodes4[n].mFlags[0]) >> (4 + i)) & 1;
                if (leaf && mpNodes4[n].mChild[i] >= count) return false;
            }
        } else if (mKind == KIND_WIDE2 && mpNodes2 != nullptr) {
            for (u32 i = 0; i < 2; ++i) {
                const bool leaf = (mpNodes2[n].mFlags >> (2 + i)) & 1;
                if (leaf && mpNodes2[n].mChild[i] >= count) return false;
            }
        }
    }
    return true;
}

bool cBVHCollision::createStackPool() {
    StackPool& p = pool();
    std::lock_guard<std::mutex> hold(p.mLock);
    if (p.mUsers == 0) {
        ZtAllocator* allocator = poolAllocator();
        p.mpBlock = allocator != nullptr ? static_cast<char*>(allocator->alloc(POOL_SIZE, 16)) : nullptr;
        if (p.mpBlock == nullptr) return false;
        for (u32 level = 0; level < LEVEL_NUM; ++level)
            for (u32 slot = 0; slot < SLOT_NUM; ++slot)
                p.mpStacks[level * SLOT_NUM + slot] = reinterpret_cast<StackEntry*>(
                    p.mpBlock + (u64(level) * SLOT_NUM + slot) * STACK_DEPTH * sizeof(StackEntry));
        for (u32& c : p.mCounter) c = 0;
    }
    ++p.mUsers;
    return true;
}

void cBVHCollision::destroyStackPool() {
    StackPool& p = pool();
    std::lock_guard<std::mutex> hold(p.mLock);
    if (p.mUsers == 0) return;
    if (--p.mUsers != 0) return;
    ZtAllocator::freeTo(poolAllocator(), p.mpBlock);
    p.mpBlock = nullptr;
    for (auto& stack : p.mpStacks) stack = nullptr;
}

bool cBVHCollision::hasStackPool() { return pool().mpBlock != nullptr; }

cBVHCollision::StackEntry* cBVHCollision::getStack(u32 level, u32 slot) {
    if (level >= LEVEL_NUM || slot >= SLOT_NUM) return nullptr;
    return pool().mpStacks[level * SLOT_NUM + slot];
}

u32& cBVHCollision::nestCounter(u32 slot) { return pool().mCounter[slot < SLOT_NUM ? slot : 0]; }
