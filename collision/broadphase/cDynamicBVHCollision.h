#pragma once
// Dynamic bounding-volume tree.
//
// A binary tree of axis-aligned boxes over things that move: every leaf
// holds one box and an opaque user pointer (never dereferenced here), every
// inner node the union of its two children's boxes. Leaves are placed by a
// centre-distance descent without rebalancing; nodes are recycled through a
// pool owned by the tree. Queries walk per-thread stacks (three nesting
// levels per thread slot), so job threads can walk one tree at once while
// no structural operation runs.

#include "collision/cObjectBlock.h"
#include "framework/ZtCollisionUtil.h"
#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtGeometry;

namespace nCollision {

// Allocation base of the collision support classes.
class cAllocaterIntermediate : public ZtObject {
    ZT_OBJECT(cAllocaterIntermediate)

public:
    cAllocaterIntermediate() = default;
};

} // namespace nCollision

class cDynamicBVHCollision : public nCollision::cAllocaterIntermediate {
    ZT_OBJECT(cDynamicBVHCollision)

public:
    static constexpr u32 SLOT_NUM = 33;
    static constexpr u32 LEVEL_NUM = 3;
    static constexpr u32 POOL_GROWTH = 16;

    class Node : public nCollision::cAllocaterIntermediate {
        ZT_OBJECT(Node)

    public:
        // An empty box, null links.
        Node();
        // An inner node destroys both children first.
        ~Node() override;
        Node(const Node&) = delete;
        Node& operator=(const Node&) = delete;
        void registerProperties(ZtPropertyList* list) override;

        bool isLeaf() const { return mpChild[1] == nullptr; }
        void* getUserPointer() const { return mpChild[0]; }

        Node* mpParent;
        Node* mpChild[2]; // leaf: entry 0 holds the user pointer, entry 1 null
        ZtAABB mAABB;
    };

    // A query callback: a member function of the user object's class taking
    // (shape, leaf user pointer, callback argument), nonzero for a hit.
    using LeafFn = u32 (*)(void* object, const ZtGeometry* shape, void* user, u32 argument);
    template <class T, u32 (T::*Method)(const ZtGeometry*, void*, u32)>
    static u32 callMember(void* object, const ZtGeometry* shape, void* user, u32 argument) {
        return (static_cast<T*>(object)->*Method)(shape, user, argument);
    }

    cDynamicBVHCollision();
    ~cDynamicBVHCollision() override;
    cDynamicBVHCollision(const cDynamicBVHCollision&) = delete;
    cDynamicBVHCollision& operator=(const cDynamicBVHCollision&) = delete;
    void registerProperties(ZtPropertyList* list) override;

    // Adds a leaf with the box (fourth components stored as 0) and user
    // pointer; the caller keeps the leaf to update or remove it. Null when
    // a node cannot be had (the tree is unchanged then).
    Node* insert(const ZtAABB* box, void* user);
    // Gives the leaf a new box: mode 0 refits its ancestors, mode 1
    // reinserts below the first ancestor that still holds its children,
    // mode 2 reinserts from the root; other modes only store the box. An
    // unchanged box does nothing.
    void update(const ZtAABB* box, Node* leaf, u32 mode);
    // Unlinks the leaf and returns it and its former parent to the pool.
    void remove(Node* leaf);
    // Calls `fn` for each leaf whose box the shape (segment, ray, sphere,
    // capsule, box, oriented box or vertical ray) touches; returns the OR of
    // the results, stopping at the first nonzero one with `firstHit`. The
    // slot is the caller's 0-32, or -1 to look it up. Other shape kinds, a
    // fourth nesting level on one slot and a slot above 32 answer 0.
    u32 query(const ZtGeometry* shape, void* object, LeafFn fn, u32 argument, bool firstHit, s32 slot);
    // Destroys every node, frees the pools; the tree is empty.
    void clear();
    // Returns every node to the pool; the tree is empty.
    void releaseAll();
    // Destroys the pooled nodes and frees the pool and stack buffers.
    void freePools();
    u32 getLeafNum() const { return mLeafNum; }
    bool hasRoot() const { return mpRoot != nullptr; }
    u32 getPoolNum() const { return mNoUseNodeArray.getLength(); }

    struct Stack {
        u32 mNum = 0;
        u32 mCapacity = 0;
        Node** mpBuffer = nullptr;
    };

    Node* mpRoot;
    s32 mUpdateBackNum;
    ZtCollisionUtil::ZtArrayEx mNoUseNodeArray;
    u32 mSlotDepth[SLOT_NUM];
    Stack mStack[LEVEL_NUM * SLOT_NUM];
    u32 mLeafNum;

private:
    Node* takeNode();
    Node* createLeaf(const ZtAABB* box, void* user);
    Node* createInnerNode(Node* parent, Node* child0, Node* child1);
    void releaseNode(Node* node);
    void releaseSubtree(Node* node);
    bool insertLeaf(Node* start, Node* leaf);
    void removeLeaf(Node* leaf, bool release);
    void refit(Node* from);
    bool push(Stack& stack, Node* node);
};
