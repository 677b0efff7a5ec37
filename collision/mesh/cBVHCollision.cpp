#include "collision/mesh/cBVHCollision.h"

#include "collision/mesh/cMeshRead.h"
#include "framework/ZtMemory.h"

#include <cfloat>
#include <cstring>
#include <new>
#include <mutex>

ZT_DEFINE_CLASS(cBVHCollision, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cBVHCollision::cWorkBuildOnlineFast, ZtObject, 0, 0);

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

ZtAllocator* runtimeAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::RESOURCE); }

void copyBox(f32* dstMin, f32* dstMax, const f32* min, const f32* max) {
    for (u32 i = 0; i < 3; ++i) {
        dstMin[i] = min[i];
        dstMax[i] = max[i];
    }
    dstMin[3] = 0.f;
    dstMax[3] = 0.f;
}

void uniteBox(f32* dstMin, f32* dstMax, const f32* aMin, const f32* aMax, const f32* bMin, const f32* bMax) {
    for (u32 i = 0; i < 3; ++i) {
        dstMin[i] = aMin[i] < bMin[i] ? aMin[i] : bMin[i];
        dstMax[i] = aMax[i] > bMax[i] ? aMax[i] : bMax[i];
    }
    dstMin[3] = 0.f;
    dstMax[3] = 0.f;
}

ZtAllocator* poolAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::SYSTEM); }

} // namespace

cBVHCollision::cBVHCollision()
    : mMagic(0), mVersion(0), mKind(0), mReserved0(0), mBounds{}, mNodeNum(0), mLeafCount(0), mRuntimeLayout(0),
      mReserved1(0), mpRuntimeNodes(nullptr), mpNodes2(nullptr), mpNodes4(nullptr), mpWork(nullptr) {}

cBVHCollision::~cBVHCollision() { release(); }

void cBVHCollision::release() {
    releaseRuntimeNodes();
    delete mpWork;
    mpWork = nullptr;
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

// ---------------------------------------------------------------------------
// Run-time trees

cBVHCollision::OnlineNode::OnlineNode()
    : mMin{FLT_MAX, FLT_MAX, FLT_MAX, 0.f}, mMax{-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.f}, mLeafA(0), mLeafB(0), mFlags(0),
      mSharedA(0), mSharedB(0), mpChildA(nullptr), mpChildB(nullptr) {}

cBVHCollision::OnlineNode::~OnlineNode() {
    if (mSharedA == 0) delete mpChildA;
    if (mSharedB == 0) delete mpChildB;
}

cBVHCollision::cWorkBuildOnlineFast::cWorkBuildOnlineFast()
    : mpLeafBoxes(nullptr), mNodeNum(0), mBuilt(false), mLevelStart{}, mLevelStartNum(0) {}

u32 cBVHCollision::countRuntimeNodes(u32 n) {
    if (n == 0) return 0;
    u32 m = (n + 1) / 2;
    u32 total = m;
    while (m > 1) {
        m = (m + 1) / 2;
        total += m;
    }
    return total;
}

void cBVHCollision::setLeafCount(u32 count, bool createWork, bool runtimeLayout) {
    if (createWork && (mLeafCount > count || mpWork == nullptr)) {
        delete mpWork;
        mpWork = nullptr;
        if (runtimeLayout) mpWork = new cWorkBuildOnlineFast();
    }
    mLeafCount = count;
}

void cBVHCollision::releaseRuntimeNodes() {
    if (mpRuntimeNodes == nullptr) return;
    if (mRuntimeLayout != 0) {
        // The array owns every node: no node frees another.
        const u32 n = mpWork != nullptr ? mpWork->mNodeNum : 1;
        for (u32 i = 0; i < n; ++i) {
            mpRuntimeNodes[i].mpChildA = nullptr;
            mpRuntimeNodes[i].mpChildB = nullptr;
        }
        for (u32 i = n; i > 0; --i) mpRuntimeNodes[i - 1].~OnlineNode();
        ZtAllocator::freeTo(runtimeAllocator(), mpRuntimeNodes);
    } else {
        delete mpRuntimeNodes;
    }
    mpRuntimeNodes = nullptr;
}

void cBVHCollision::prepareRuntimeNodes() {
    if (mRuntimeLayout != 0 || mpWork == nullptr || mLeafCount > RUNTIME_LEAF_MAX) return;
    releaseRuntimeNodes();
    if (mpNodes4 != nullptr) ZtAllocator::freeTo(treeAllocator(), mpNodes4);
    mpNodes4 = nullptr;
    const u32 n = 1 + countRuntimeNodes(mLeafCount);
    ZtAllocator* allocator = runtimeAllocator();
    void* block = allocator != nullptr ? allocator->alloc(u32(u64(n) * sizeof(OnlineNode)), 16) : nullptr;
    if (block == nullptr) return; // the tree stays unbuilt
    mpRuntimeNodes = static_cast<OnlineNode*>(block);
    for (u32 i = 0; i < n; ++i) {
        OnlineNode* node = ::new (&mpRuntimeNodes[i]) OnlineNode();
        node->mSharedA = 1;
        node->mSharedB = 1;
    }
    mRuntimeLayout = 1;
    mpWork->mNodeNum = n;
}

void cBVHCollision::build(const Bounds& bounds, const Bounds* leafBoxes, bool forceFull) {
    prepareRuntimeNodes();
    if (mpWork == nullptr) return;
    mpWork->mpLeafBoxes = leafBoxes;
    copyBox(mBounds.mMin, mBounds.mMax, bounds.mMin, bounds.mMax);
    buildOnlineFast(forceFull);
}

void cBVHCollision::buildOnlineFast(bool forceFull) {
    cWorkBuildOnlineFast* w = mpWork;
    if (w == nullptr || w->mpLeafBoxes == nullptr || mpRuntimeNodes == nullptr) return;
    // The array was sized for one leaf count; another one is not built.
    if (w->mNodeNum != 1 + countRuntimeNodes(mLeafCount)) return;
    const Bounds* leaf = w->mpLeafBoxes;
    OnlineNode* nodes = mpRuntimeNodes + 1; // built node k is entry k + 1
    if (!w->mBuilt || forceFull) {
        const u32 n = mLeafCount;
        for (u32 i = 0; i < n / 2; ++i) {
            OnlineNode& node = nodes[i];
            node.mLeafA = u16(2 * i);
            node.mLeafB = u16(2 * i + 1);
            node.mFlags = 4 | 8;
            node.mpChildA = node.mpChildB = nullptr;
            uniteBox(node.mMin, node.mMax, leaf[2 * i].mMin, leaf[2 * i].mMax, leaf[2 * i + 1].mMin,
                     leaf[2 * i + 1].mMax);
        }
        if (n % 2 != 0) {
            OnlineNode& node = nodes[n / 2];
            node.mLeafA = u16(n - 1);
            node.mLeafB = 0;
            node.mFlags = 4;
            node.mpChildA = node.mpChildB = nullptr;
            copyBox(node.mMin, node.mMax, leaf[n - 1].mMin, leaf[n - 1].mMax);
        }
        u32 c = (n + 1) / 2;
        w->mLevelStart[0] = 0;
        w->mLevelStartNum = 1;
        u32 s = 0, e = c;
        while (c > 1) {
            w->mLevelStart[w->mLevelStartNum] = e;
            for (u32 j = 0; j < c / 2; ++j) {
                OnlineNode& node = nodes[e + j];
                node.mpChildA = &nodes[s + 2 * j];
                node.mpChildB = &nodes[s + 2 * j + 1];
                node.mFlags = 1 | 2;
                node.mLeafA = node.mLeafB = 0;
                uniteBox(node.mMin, node.mMax, node.mpChildA->mMin, node.mpChildA->mMax, node.mpChildB->mMin,
                         node.mpChildB->mMax);
            }
            if (c % 2 != 0) {
                OnlineNode& node = nodes[e + c / 2];
                node.mpChildA = &nodes[s + c - 1];
                node.mpChildB = nullptr;
                node.mFlags = 1;
                node.mLeafA = node.mLeafB = 0;
                copyBox(node.mMin, node.mMax, node.mpChildA->mMin, node.mpChildA->mMax);
            }
            s = e;
            e += (c + 1) / 2;
            ++w->mLevelStartNum;
            c = (c + 1) / 2;
        }
        w->mLevelStart[w->mLevelStartNum] = e;
        mNodeNum = e + 1;
        ++w->mLevelStartNum;
        w->mBuilt = true;
    } else if (w->mLevelStartNum != 0) {
        for (u32 k = w->mLevelStart[0]; k < w->mLevelStart[1]; ++k) {
            OnlineNode& node = nodes[k];
            if ((node.mFlags & 4) == 0) continue;
            if (node.mFlags & 8)
                uniteBox(node.mMin, node.mMax, leaf[node.mLeafA].mMin, leaf[node.mLeafA].mMax, leaf[node.mLeafB].mMin,
                         leaf[node.mLeafB].mMax);
            else
                copyBox(node.mMin, node.mMax, leaf[node.mLeafA].mMin, leaf[node.mLeafA].mMax);
        }
        for (u32 level = 1; level + 1 < w->mLevelStartNum; ++level) {
            for (u32 k = w->mLevelStart[level]; k < w->mLevelStart[level + 1]; ++k) {
                OnlineNode& node = nodes[k];
                if ((node.mFlags & 1) == 0) continue;
                if (node.mFlags & 2)
                    uniteBox(node.mMin, node.mMax, node.mpChildA->mMin, node.mpChildA->mMax, node.mpChildB->mMin,
                             node.mpChildB->mMax);
                else
                    copyBox(node.mMin, node.mMax, node.mpChildA->mMin, node.mpChildA->mMax);
            }
        }
    }
    // The root copy.
    const OnlineNode& last = mpRuntimeNodes[mNodeNum - 1];
    OnlineNode& root = mpRuntimeNodes[0];
    copyBox(root.mMin, root.mMax, last.mMin, last.mMax);
    root.mLeafA = last.mLeafA;
    root.mLeafB = last.mLeafB;
    root.mFlags = last.mFlags;
    root.mSharedA = last.mSharedA;
    root.mSharedB = last.mSharedB;
    root.mpChildA = last.mpChildA;
    root.mpChildB = last.mpChildB;
}
