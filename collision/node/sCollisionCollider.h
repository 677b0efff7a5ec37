#pragma once
// The collider: pairs dynamic collision nodes each step.
//
// Units register, every step of a frame, plain nodes (nodes that can be hit)
// and active nodes (whose contacts a listener hears about) on up to eight
// layers chosen by a bit mask. Each step the collider refreshes the nodes,
// clusters the plain ones into node groups of touching boxes, tests every
// active node against the groups' members and calls the listeners back:
//   0  a wrapper pair hit (other node, contact with its distance negated, i, j)
//   1  the same hit told to the other node's owner (through its hit
//      notification), delivered after every check of the step, in the order
//      of the active registrations, so that no two threads tell one node at
//      once and serial and parallel runs tell the same things in one order
//   2  after an active node's check, when it hit something
//   3  once per step to every active registration of a list whose
//      notification count is above zero
//   4  per member node hit
// Registration takes no lock: each thread appends to the arrays of its own
// thread slot. The refresh and check phases can run as jobs.
//
// Beside the per-step registrations a node list keeps a lasting collider
// set: active and passive records added and removed (per thread slot)
// through the list, merged into it at the next update, and checked every
// step until removed. With the tree flag the list files its group areas and
// its passive nodes' boxes in two box trees and checks through them.
// In a parallel update the grouping and the collider-set refresh run as two
// jobs at once: a node is either a plain node or a collider-set node of one
// list, never both.

#include "collision/broadphase/cDynamicBVHCollision.h"
#include "collision/node/cCollisionNodeGroup.h"
#include "collision/system/sCollision.h"
#include "collision/system/sCollisionThreadSlot.h"

#include <memory>
#include <mutex>
#include <vector>

class sCollision::ActiveNodeInfo : public ZtObject {
    ZT_OBJECT(ActiveNodeInfo)

public:
    using Node = nCollision::cCollisionNodeObject;
    // callback(event, node, other, contact, user, 0, i, j, 0)
    using Callback = void (ZtObject::*)(u32 event, Node* node, Node* other, ZtCollision::Contact* contact, u32 user,
                                        u32, u32 i, u32 j, u32);
    using Prefilter = bool (ZtObject::*)(Node* node, Node* other, u32 user);
    using PairFilter = bool (ZtObject::*)(Node* node, Node* other, u32 i, u32 j, u32 user);

    ActiveNodeInfo() = default;

    Node* mpNode = nullptr;
    ZtObject* mpListener = nullptr;
    Callback mCallback = nullptr;
    Prefilter mPrefilter = nullptr;
    PairFilter mPairFilter = nullptr;
    u32 mUser = 0;
    u32 mKind = 1;

    // Fills the record's fields in one go (registration and kept records).
    void set(Node* node, ZtObject* listener, Callback callback, Prefilter prefilter, PairFilter pairFilter, u32 user,
             u32 kind) {
        mpNode = node;
        mpListener = listener;
        mCallback = callback;
        mPrefilter = prefilter;
        mPairFilter = pairFilter;
        mUser = user;
        mKind = kind;
    }

    bool canCall() const { return mpListener != nullptr && mCallback != nullptr; }
    void call(u32 event, Node* other, ZtCollision::Contact* contact, u32 i, u32 j) const {
        if (canCall()) (mpListener->*mCallback)(event, mpNode, other, contact, mUser, 0, i, j, 0);
    }
};

// A lasting active record of a node list's collider set.
class sCollision::ColliderActiveNodeInfo : public ActiveNodeInfo {
    ZT_OBJECT(ColliderActiveNodeInfo)

public:
    ColliderActiveNodeInfo() = default;

    // Free words of the record's owner; not read by the collider.
    u32 mWork0 = 0;
    u32 mWork1 = 0xFFFFFFFFu;
    // A disabled record's node is only marked, not refreshed.
    bool mbEnable = true;
};

// A lasting passive record of a node list's collider set: a node that can
// be hit.
class sCollision::ColliderPassiveNodeInfo : public ZtObject {
    ZT_OBJECT(ColliderPassiveNodeInfo)

public:
    ColliderPassiveNodeInfo() = default;

    u32 mWork0 = 0;
    u32 mWork1 = 0xFFFFFFFFu;
    nCollision::cCollisionNodeObject* mpNode = nullptr;
    bool mbEnable = true;
    // Its leaf in the list's passive tree, or null.
    cDynamicBVHCollision::Node* mpLeaf = nullptr;
};

class sCollision::NodeList : public ZtObject {
    ZT_OBJECT(NodeList)

public:
    static constexpr u32 SLOTS = nCollisionThread::SLOT_NUM;
    using Node = nCollision::cCollisionNodeObject;
    using Info = ActiveNodeInfo;
    using ColliderActive = ColliderActiveNodeInfo;
    using ColliderPassive = ColliderPassiveNodeInfo;

    NodeList() = default;
    explicit NodeList(u32 index) : mIndex(index) {}
    ~NodeList() override;

    void registerNode(Node* node);
    void registerActive(Node* node, ZtObject* listener, Info::Callback callback, Info::Prefilter prefilter,
                        Info::PairFilter pairFilter, u32 user, u32 kind);
    void reserve(u32 nodes, u32 actives);
    // Empties the plain arrays; the active records go back to their pools.
    void endStep();
    // Deletes the pooled records and the groups, and frees the group tree's
    // node pool.
    void releasePools();

    // The collider set. A record is added to the calling thread slot's
    // pending array and joins the set at the next update; the list owns it
    // from then on. A removal is queued the same way and takes effect (the
    // record deleted) at the next update; a record that is not in the list
    // by then is left alone.
    ColliderActive* addColliderActive(Node* node, ZtObject* listener, Info::Callback callback,
                                      Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind);
    ColliderPassive* addColliderPassive(Node* node);
    void removeColliderActive(ColliderActive* record);
    void removeColliderPassive(ColliderPassive* record);
    u32 getColliderActiveNum() const { return u32(mColliderActives.size()); }
    u32 getColliderPassiveNum() const { return u32(mColliderPassives.size()); }
    ColliderActive* getColliderActive(u32 i) const { return mColliderActives[i]; }
    ColliderPassive* getColliderPassive(u32 i) const { return mColliderPassives[i]; }

    // Refresh of the registered nodes and the groups.
    void update(bool parallel);
    void buildGroups();
    // Checks every active registration (serially or one job each), then
    // tells the other nodes of the hits in registration order.
    void checkAll(bool parallel);
    // Checks one registration now against this list's groups; the other
    // nodes are told at once.
    bool checkActive(const Info& info);
    void notifyAll(bool parallel);

    // Removals, mark clearing, refresh of the merged records and the merge
    // of the pending ones.
    void updateColliderSet();

    u32 getGroupNum() const { return u32(mUsedGroups.size()); }
    const nCollision::cCollisionNodeGroup* getGroup(u32 i) const { return mUsedGroups[i]; }
    const cDynamicBVHCollision& getGroupTree() const { return mGroupTree; }
    const cDynamicBVHCollision& getPassiveTree() const { return mPassiveTree; }

    bool mEnabled = true;
    u32 mIndex = 0;
    // Checks go through the group and passive trees; whoever wants the trees
    // sets it.
    bool mbUseTree = false;
    // The group tree is built even without the tree flag; the collider's
    // clearFlags clears it.
    bool mbUseGroupTree = false;
    // Event 3 goes out only while this is above zero; nothing here changes
    // it.
    u32 mNotificationCount = 0;

private:
    // A hit to tell the other node after the checks.
    struct Notice {
        Node* other;
        Node* node;
        u32 user;
        ZtCollision::Contact contact;
        u32 i, j;
    };
    struct CheckBlock {
        NodeList* list;
        const Info* info;
        std::vector<Notice>* notices;
    };
    bool checkRecord(const Info& info, std::vector<Notice>* notices);
    bool pairCheck(CheckBlock& block, Node* other);
    // Tree callbacks; the object is the running check's block.
    static u32 onGroupLeaf(void* block, const ZtGeometry* shape, void* group, u32 argument);
    static u32 onPassiveLeaf(void* block, const ZtGeometry* shape, void* record, u32 argument);
    void refreshPassive(ColliderPassive* record);
    void buildGroupsJob(u32) { buildGroups(); }
    void colliderSetJob(u32) { updateColliderSet(); }
    void onHit(Node* self, Node* other, u32 i, u32 j, ZtCollision::Contact* contact, void* user);
    bool onPair(Node* self, Node* other, u32 i, u32 j, void* user);
    static bool onPrefilter(Node* self, Node* other, void* user);
    static void tell(const Notice& n);
    void gatherActives();
    void refreshPlainSlot(u32 slot);
    void refreshActiveSlot(u32 slot);
    void checkJob(u32 index);
    void notifyJob(u32 index);
    nCollision::cCollisionNodeGroup* newGroup();

    std::vector<Node*> mNodes[SLOTS];
    // Held while threads sharing the last slot push into its lists.
    std::mutex mSharedSlotLock;
    std::vector<Info*> mActives[SLOTS];
    std::vector<std::unique_ptr<Info>> mPools[SLOTS];
    std::vector<std::unique_ptr<Info>> mOwned[SLOTS];
    std::vector<nCollision::cCollisionNodeGroup*> mUsedGroups;
    std::vector<std::unique_ptr<nCollision::cCollisionNodeGroup>> mGroupStore;
    std::vector<nCollision::cCollisionNodeGroup*> mFreeGroups;
    // The registrations of the running check, in order, and their notices.
    std::vector<const Info*> mChecking;
    std::vector<std::vector<Notice>> mNotices;
    cDynamicBVHCollision mGroupTree;
    // The collider set: pending and removed records per slot, then the
    // merged ones.
    std::vector<ColliderActive*> mPendingActives[SLOTS];
    std::vector<ColliderPassive*> mPendingPassives[SLOTS];
    std::vector<ColliderActive*> mRemovedActives[SLOTS];
    std::vector<ColliderPassive*> mRemovedPassives[SLOTS];
    std::vector<ColliderActive*> mColliderActives;
    std::vector<ColliderPassive*> mColliderPassives;
    cDynamicBVHCollision mPassiveTree;
};

class sCollision::Collider : public ZtObject {
    ZT_OBJECT(Collider)

public:
    static constexpr u32 LAYER_NUM = 8;
    using Node = nCollision::cCollisionNodeObject;
    using Info = ActiveNodeInfo;

    Collider() = default;
    ~Collider() override = default;

    // Eight layers; the phases run as jobs when the main system has more
    // than one job thread.
    void init();
    void setLayerCount(u32 n);
    void setNodeListCount(u32 n);
    void beginFrame();
    void registerNode(Node* node, u32 layerMask);
    void registerActive(Node* node, u32 layerMask, ZtObject* listener, Info::Callback callback,
                        Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind);
    void registerActive(Node* node, u32 layerMask, ZtObject* listener, Info::Callback callback, u32 user, u32 kind) {
        registerActive(node, layerMask, listener, callback, nullptr, nullptr, user, kind);
    }
    // Tests a node at once against what an earlier step of this frame
    // registered.
    void checkNow(Node* node, u32 layerMask, u32 step, ZtObject* listener, Info::Callback callback,
                  Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind);
    // update, check, notify, then the next step.
    void move();
    void reserve(u32 layerMask, u32 nodes, u32 actives);
    void releasePools();
    // Every list's group-tree flag off; registrations taken again.
    void clearFlags();
    void setLocked(bool on) { mLocked = on; }
    void setParallel(bool update, bool check) {
        mParallelUpdate = update;
        mParallelCheck = check;
    }

    u32 getStep() const { return mStep; }
    u32 getLayerCount() const { return u32(mLayers.size()); }
    u32 getNodeListCount() const { return mListsPerLayer; }
    // The list of a layer for a step; null when there is none.
    NodeList* getNodeList(u32 layer, u32 step) const;
    u32 getLayerBit() const { return mLayerBit; }
    // Which of the two contact result buffers the reports of the running
    // step belong to (0 or 1); 0 until whoever double-buffers the results
    // switches it.
    u32 getResultBufferIndex() const { return mResultBuffer; }
    void setResultBufferIndex(u32 index) { mResultBuffer = index & 1u; }

private:
    NodeList* stepList(u32 layer);

    std::vector<std::vector<std::unique_ptr<NodeList>>> mLayers;
    u32 mStep = 0;
    u32 mListsPerLayer = 2;
    u32 mLayerBit = 0;
    u32 mReserveNodes = 0;
    u32 mReserveActives = 0;
    bool mParallelUpdate = false;
    bool mParallelCheck = false;
    bool mParallelThird = false;
    bool mLocked = false;
    u32 mResultBuffer = 0;
};
