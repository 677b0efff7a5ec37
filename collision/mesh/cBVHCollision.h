#pragma once
// Static bounding-volume tree.
//
// The search structure of a collision mesh group (leaves: its triangle
// records) or of a mesh's groups (leaves: group numbers), stored ready-made
// in the mesh file as a "BVHC" block: four-wide nodes (kind 1) or two-wide
// nodes (kind 2), the root first. The tree only reads such blocks.
//
// A skinned mesh chunk builds a two-wide tree of its own at run time (kind
// 0): the first build pairs neighbouring leaves bottom-up in the caller's
// leaf order, later builds only refit the boxes. Its nodes live in one
// array, entry 0 a copy of the root.
//
// The walks take their stacks from a pool shared by every tree: 2 nesting
// levels x 33 thread slots of 255 entries each, with one nesting counter per
// slot. Every collision system that exists holds the pool (createStackPool /
// destroyStackPool count their callers), so a second system never frees it
// under the first.

#include "framework/ZtObject.h"

class ZtGeometry;
class ZtStreamReader;

class cBVHCollision : public ZtObject {
    ZT_OBJECT(cBVHCollision)

public:
    static constexpr u32 MAGIC = 0x43485642; // "BVHC"
    static constexpr u32 VERSION = 0x77B17B24; // 2008120100
    static constexpr u32 HEADER_SIZE = 64;
    static constexpr u32 NODE4_SIZE = 112;
    static constexpr u32 NODE2_SIZE = 80;

    static constexpr u32 KIND_RUNTIME = 0;
    static constexpr u32 KIND_WIDE4 = 1;
    static constexpr u32 KIND_WIDE2 = 2;

    static constexpr u32 SLOT_NUM = 33;
    static constexpr u32 LEVEL_NUM = 2;
    static constexpr u32 STACK_DEPTH = 255;

    // Four-wide node: the flag byte four times (bit i: child i is an inner
    // node, bit 4+i: child i is a leaf), four child numbers (node or leaf),
    // and the four child boxes by component (min x, y, z, max x, y, z; four
    // lanes each).
    struct Node4 {
        u8 mFlags[4];
        u16 mChild[4];
        u32 mReserved;
        alignas(16) f32 mBox[6][4];
    };

    // Two-wide node: the boxes of both children (min x, y, z, w, max x, y,
    // z, w), their numbers and the flags (1, 2: child 0, 1 is an inner node;
    // 4, 8: child 0, 1 is a leaf).
    struct Node2 {
        alignas(16) f32 mBox[2][8];
        u16 mChild[2];
        u8 mFlags;
        u8 mReserved[11];
    };

    // A traversal stack entry: the node and, per child, the overlap mask and
    // the inner and leaf flags.
    struct StackEntry {
        const void* mpNode;
        u32 mOverlap[4];
        u8 mInner[4];
        u8 mLeaf[4];
    };

    // A box: minimum and maximum, fourth components 0.
    struct Bounds {
        alignas(16) f32 mMin[4];
        alignas(16) f32 mMax[4];
    };

    // A run-time node. Flags: 1 child A is a node, 2 child B is a node, 4
    // leaf A is set, 8 leaf B is set. A node freed on its own frees each
    // child whose shared mark is clear; the run-time array marks every
    // child shared, so no node of it frees another.
    struct OnlineNode {
        OnlineNode();
        ~OnlineNode();
        OnlineNode(const OnlineNode&) = delete;
        OnlineNode& operator=(const OnlineNode&) = delete;
        alignas(16) f32 mMin[4];
        alignas(16) f32 mMax[4];
        u16 mLeafA;
        u16 mLeafB;
        u8 mFlags;
        u8 mSharedA;
        u8 mSharedB;
        OnlineNode* mpChildA;
        OnlineNode* mpChildB;
    };

    // Run-time build state.
    class cWorkBuildOnlineFast : public ZtObject {
        ZT_OBJECT(cWorkBuildOnlineFast)

    public:
        static constexpr u32 LEVEL_MAX = 25;
        cWorkBuildOnlineFast();
        const Bounds* mpLeafBoxes; // the caller's, one per leaf
        u32 mNodeNum;              // entries of the run-time node array
        bool mBuilt;
        u32 mLevelStart[LEVEL_MAX];
        u32 mLevelStartNum;
    };

    // A leaf callback: a member function of the caller's object taking
    // (user value, leaf number, third value) and answering nonzero for a hit.
    using LeafFn = u32 (*)(void* object, u32 user, u32 leaf, u32 third);
    template <class T, u32 (T::*Method)(u32, u32, u32)>
    static u32 callMember(void* object, u32 user, u32 leaf, u32 third) {
        return (static_cast<T*>(object)->*Method)(user, leaf, third);
    }

    // Walks the tree with a segment (kind 2), ray (3), box (7) or vertical
    // ray (21) and calls `fn` for each leaf whose boxes the shape reaches:
    // query stops at the first nonzero result and returns it, queryAll
    // visits every such leaf and returns the OR of the results. Slots
    // 0-32 walk on the pool's stacks (two nested walks per slot); a
    // four-wide tree is walked on the call stack for slots above. A walk
    // that would need a third nesting level, more than STACK_DEPTH
    // pending entries, a missing pool, or a slot above 32 on a two-wide
    // tree answers 0.
    u32 query(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const;
    u32 queryAll(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const;

    // The four-wide segment test of one box (separating axes, with a small
    // slack on the cross axes).
    static bool testSegmentBox(const struct ZtLineSegment* segment, const f32 min[3], const f32 max[3]);

    // Leaf numbers are 16-bit.
    static constexpr u32 RUNTIME_LEAF_MAX = 65536;

    cBVHCollision();
    ~cBVHCollision() override;
    cBVHCollision(const cBVHCollision&) = delete;
    cBVHCollision& operator=(const cBVHCollision&) = delete;

    // Reads one "BVHC" block. False (header zeroed, no nodes) on a wrong
    // magic or version, a node count the stream cannot hold, a kind 1 or 2
    // block without nodes, or an inner child that is not a later node of
    // the block.
    bool load(ZtStreamReader* reader);
    // Frees the node arrays; the header stays.
    void release();
    // True when every leaf number of the tree is below `count`.
    bool checkLeaves(u32 count) const;

    // Prepares a fresh tree for run-time builds over `count` leaves.
    void setLeafCount(u32 count, bool createWork, bool runtimeLayout);
    // Builds (first call, or `forceFull`) or refits the run-time tree over
    // `leafBoxes` (one per leaf, kept by the caller). Nothing happens
    // without setLeafCount, with more than RUNTIME_LEAF_MAX leaves, or when
    // the leaf count changed after the node array was made.
    void build(const Bounds& bounds, const Bounds* leafBoxes, bool forceFull);
    // Node count T of a run-time build over n leaves (the array holds 1 + T).
    static u32 countRuntimeNodes(u32 n);

    // The stack pool. Each create is matched by one destroy; the pool lives
    // while any caller holds it.
    static bool createStackPool();
    static void destroyStackPool();
    static bool hasStackPool();
    // The stack of a nesting level and thread slot; null without a pool or
    // out of range.
    static StackEntry* getStack(u32 level, u32 slot);
    // The nesting counter of a thread slot (slot below SLOT_NUM).
    static u32& nestCounter(u32 slot);
    // Bytes of the pool block.
    static constexpr u32 POOL_SIZE = LEVEL_NUM * SLOT_NUM * STACK_DEPTH * u32(sizeof(StackEntry));

    // The stored header, in order.
    u32 mMagic;
    u32 mVersion;
    u32 mKind;
    u32 mReserved0;
    Bounds mBounds;
    u32 mNodeNum;
    u32 mLeafCount;
    u32 mRuntimeLayout;
    u32 mReserved1;

    OnlineNode* mpRuntimeNodes;
    Node2* mpNodes2;
    Node4* mpNodes4;
    cWorkBuildOnlineFast* mpWork;

private:
    template <bool First>
    u32 dispatch(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const;
    void prepareRuntimeNodes();
    void releaseRuntimeNodes();
    void buildOnlineFast(bool forceFull);
    void zeroHeader();
    bool checkLinks() const;
};
