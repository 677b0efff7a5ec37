#include "collision/node/sCollisionCollider.h"

#include "collision/node/sCollisionNode.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "runtime/sMain.h"

#include <algorithm>

ZtDTIT<sCollision::ActiveNodeInfo> sCollision::ActiveNodeInfo::DTI("sCollision::ActiveNodeInfo", &ZtObject::DTI,
                                                                   sizeof(sCollision::ActiveNodeInfo), 0, 0, 0);
ZtDTIT<sCollision::ColliderActiveNodeInfo> sCollision::ColliderActiveNodeInfo::DTI(
    "sCollision::ColliderActiveNodeInfo", &sCollision::ActiveNodeInfo::DTI, sizeof(sCollision::ColliderActiveNodeInfo), 0,
    0, 0);
ZtDTIT<sCollision::ColliderPassiveNodeInfo> sCollision::ColliderPassiveNodeInfo::DTI(
    "sCollision::ColliderPassiveNodeInfo", &ZtObject::DTI, sizeof(sCollision::ColliderPassiveNodeInfo), 0, 0, 0);
ZtDTIT<sCollision::NodeList> sCollision::NodeList::DTI("sCollision::NodeList", &ZtObject::DTI,
                                                       sizeof(sCollision::NodeList), 0, 0, 0);
ZtDTIT<sCollision::Collider> sCollision::Collider::DTI("sCollision::Collider", &ZtObject::DTI,
                                                       sizeof(sCollision::Collider), 0, 0, 0);

namespace {

u32 slotOf() {
    const u32 slot = getCurrentThreadSlot();
    return slot < nCollisionThread::SLOT_NUM ? slot : nCollisionThread::SLOT_NUM - 1;
}

// Separated on any of x, y, z; touching boxes overlap.
bool separated(const ZtAABB& a, const ZtAABB& b) {
    return a.maxpos.x < b.minpos.x || b.maxpos.x < a.minpos.x || a.maxpos.y < b.minpos.y || b.maxpos.y < a.minpos.y ||
           a.maxpos.z < b.minpos.z || b.maxpos.z < a.minpos.z;
}

// Takes `record` out of `list` keeping the others' order; false when it is
// not there.
template <class T>
bool takeOut(std::vector<T*>& list, T* record) {
    const auto it = std::find(list.begin(), list.end(), record);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// Job storage can fill up: a job that does not fit runs at once.
template <auto F, class C>
void runAsJob(sMain* main, C* object, u32 argument) {
    if (main == nullptr || !main->addJob<F>(object, argument)) (object->*F)(argument);
}

} // namespace

// ---- NodeList ----

sCollision::NodeList::~NodeList() {
    releasePools();
    // The list owns its collider records from their addition on; a removal
    // queue only names records that are also in one of these arrays.
    for (ColliderActive* r : mColliderActives) delete r;
    for (ColliderPassive* r : mColliderPassives) delete r;
    for (u32 s = 0; s < SLOTS; ++s) {
        for (ColliderActive* r : mPendingActives[s]) delete r;
        for (ColliderPassive* r : mPendingPassives[s]) delete r;
    }
}

void sCollision::NodeList::registerNode(Node* node) {
    if (node == nullptr) return;
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    mNodes[slot].push_back(node);
    node->clearMark();
}

void sCollision::NodeList::registerActive(Node* node, ZtObject* listener, Info::Callback callback,
                                          Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind) {
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    std::unique_ptr<Info> record;
    if (!mPools[slot].empty()) {
        record = std::move(mPools[slot].back());
        mPools[slot].pop_back();
    } else {
        record = std::make_unique<Info>();
    }
    record->set(node, listener, callback, prefilter, pairFilter, user, kind);
    mActives[slot].push_back(record.get());
    mOwned[slot].push_back(std::move(record));
    if (node != nullptr) node->clearMark();
}

void sCollision::NodeList::reserve(u32 nodes, u32 actives) {
    for (u32 s = 0; s < SLOTS; ++s) {
        mNodes[s].reserve(nodes);
        mActives[s].reserve(actives);
        mOwned[s].reserve(actives);
    }
}

void sCollision::NodeList::endStep() {
    for (u32 s = 0; s < SLOTS; ++s) {
        mNodes[s].clear();
        mActives[s].clear();
        for (auto& r : mOwned[s]) mPools[s].push_back(std::move(r));
        mOwned[s].clear();
    }
}

void sCollision::NodeList::releasePools() {
    for (u32 s = 0; s < SLOTS; ++s) mPools[s].clear();
    // The tree's leaves point at the groups about to go: empty it first.
    mGroupTree.releaseAll();
    mGroupTree.freePools();
    mUsedGroups.clear();
    mFreeGroups.clear();
    mGroupStore.clear();
}

sCollision::ColliderActiveNodeInfo* sCollision::NodeList::addColliderActive(Node* node, ZtObject* listener,
                                                                            Info::Callback callback,
                                                                            Info::Prefilter prefilter,
                                                                            Info::PairFilter pairFilter, u32 user,
                                                                            u32 kind) {
    auto* record = new ColliderActive;
    record->set(node, listener, callback, prefilter, pairFilter, user, kind);
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    mPendingActives[slot].push_back(record);
    return record;
}

sCollision::ColliderPassiveNodeInfo* sCollision::NodeList::addColliderPassive(Node* node) {
    auto* record = new ColliderPassive;
    record->mpNode = node;
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    mPendingPassives[slot].push_back(record);
    return record;
}

void sCollision::NodeList::removeColliderActive(ColliderActive* record) {
    if (record == nullptr) return;
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    mRemovedActives[slot].push_back(record);
}

void sCollision::NodeList::removeColliderPassive(ColliderPassive* record) {
    if (record == nullptr) return;
    const u32 slot = slotOf();
    const auto lock = nCollisionThread::lockIfShared(mSharedSlotLock, slot);
    mRemovedPassives[slot].push_back(record);
}

void sCollision::NodeList::refreshPassive(ColliderPassive* record) {
    Node* node = record->mpNode;
    if (node == nullptr) return;
    node->notify();
    if (!record->mbEnable) return;
    node->updateBounds();
    if (!mbUseTree) return;
    if (record->mpLeaf == nullptr) record->mpLeaf = mPassiveTree.insert(&node->getBoundingAABB(), record);
    else mPassiveTree.update(&node->getBoundingAABB(), record->mpLeaf, 2);
}

void sCollision::NodeList::updateColliderSet() {
    // Removals: from the merged set, else from the first pending array that
    // holds the record. A record found nowhere is not this list's to delete.
    for (u32 s = 0; s < SLOTS; ++s) {
        for (ColliderPassive* record : mRemovedPassives[s]) {
            bool found = takeOut(mColliderPassives, record);
            for (u32 p = 0; !found && p < SLOTS; ++p) found = takeOut(mPendingPassives[p], record);
            if (!found) continue;
            if (record->mpLeaf != nullptr) mPassiveTree.remove(record->mpLeaf);
            delete record;
        }
        mRemovedPassives[s].clear();
    }
    for (u32 s = 0; s < SLOTS; ++s) {
        for (ColliderActive* record : mRemovedActives[s]) {
            bool found = takeOut(mColliderActives, record);
            for (u32 p = 0; !found && p < SLOTS; ++p) found = takeOut(mPendingActives[p], record);
            if (found) delete record;
        }
        mRemovedActives[s].clear();
    }
    // Re-arm the owner callbacks of the set's nodes.
    for (ColliderPassive* record : mColliderPassives)
        if (record->mbEnable && record->mpNode != nullptr) record->mpNode->clearMark();
    for (ColliderActive* record : mColliderActives)
        if (record->mbEnable && record->mpNode != nullptr && record->mpNode->mbMark) record->mpNode->clearMark();
    // Refresh the merged records.
    for (ColliderPassive* record : mColliderPassives) refreshPassive(record);
    for (ColliderActive* record : mColliderActives) {
        Node* node = record->mpNode;
        if (node == nullptr) continue;
        const bool wasMarked = node->mbMark;
        if (wasMarked) continue;
        node->notify();
        if (record->mbEnable) node->updateBounds();
    }
    // Merge the pending records.
    for (u32 s = 0; s < SLOTS; ++s) {
        for (ColliderPassive* record : mPendingPassives[s]) {
            if (Node* node = record->mpNode) {
                node->notify();
                node->updateBounds();
                if (mbUseTree) record->mpLeaf = mPassiveTree.insert(&node->getBoundingAABB(), record);
            }
            mColliderPassives.push_back(record);
        }
        mPendingPassives[s].clear();
        for (ColliderActive* record : mPendingActives[s]) {
            if (Node* node = record->mpNode) {
                const bool wasMarked = node->mbMark;
                node->notify();
                if (!wasMarked) node->updateBounds();
            }
            mColliderActives.push_back(record);
        }
        mPendingActives[s].clear();
    }
}

nCollision::cCollisionNodeGroup* sCollision::NodeList::newGroup() {
    nCollision::cCollisionNodeGroup* g;
    if (!mFreeGroups.empty()) {
        g = mFreeGroups.back();
        mFreeGroups.pop_back();
        g->reset();
    } else {
        mGroupStore.push_back(std::make_unique<nCollision::cCollisionNodeGroup>());
        g = mGroupStore.back().get();
    }
    mUsedGroups.push_back(g);
    return g;
}

void sCollision::NodeList::buildGroups() {
    for (auto* g : mUsedGroups) mFreeGroups.push_back(g);
    mUsedGroups.clear();
    mGroupTree.releaseAll();
    nCollision::cCollisionNodeGroup* current = nullptr;
    for (u32 s = 0; s < SLOTS; ++s) {
        for (Node* node : mNodes[s]) {
            if (current == nullptr || !current->addNode(node)) {
                current = newGroup();
                current->addNode(node);
            }
        }
    }
    const bool tree = mbUseTree || mbUseGroupTree;
    for (auto* g : mUsedGroups) g->setTreeLeaf(tree ? mGroupTree.insert(&g->mAreaAABB, g) : nullptr);
}

void sCollision::NodeList::refreshPlainSlot(u32 slot) {
    for (Node* node : mNodes[slot]) {
        node->notify();
        node->updateBounds();
    }
}

void sCollision::NodeList::refreshActiveSlot(u32 slot) {
    for (Info* info : mActives[slot]) {
        if (info->mpNode == nullptr) continue;
        const bool wasMarked = info->mpNode->mbMark;
        info->mpNode->notify();
        if (!wasMarked) info->mpNode->updateBounds();
    }
}

void sCollision::NodeList::update(bool parallel) {
    sMain* main = parallel ? sMain::get() : nullptr;
    if (main == nullptr) {
        for (u32 s = 0; s < SLOTS; ++s) refreshPlainSlot(s);
        buildGroups();
        updateColliderSet();
        for (u32 s = 0; s < SLOTS; ++s) refreshActiveSlot(s);
        return;
    }
    for (u32 s = 0; s < SLOTS; ++s) runAsJob<&NodeList::refreshPlainSlot>(main, this, s);
    main->flushJobs(2);
    // The groups and the collider set touch disjoint data: one job each.
    runAsJob<&NodeList::buildGroupsJob>(main, this, 0);
    runAsJob<&NodeList::colliderSetJob>(main, this, 0);
    main->flushJobs(2);
    for (u32 s = 0; s < SLOTS; ++s) runAsJob<&NodeList::refreshActiveSlot>(main, this, s);
    main->flushJobs(2);
}

bool sCollision::NodeList::onPrefilter(Node* self, Node* other, void* user) {
    const Info* info = static_cast<CheckBlock*>(user)->info;
    return (info->mpListener->*info->mPrefilter)(info->mpNode, other, info->mUser);
    (void)self;
}

bool sCollision::NodeList::onPair(Node*, Node* other, u32 i, u32 j, void* user) {
    const Info* info = static_cast<CheckBlock*>(user)->info;
    return (info->mpListener->*info->mPairFilter)(info->mpNode, other, i, j, info->mUser);
}

void sCollision::NodeList::onHit(Node*, Node* other, u32 i, u32 j, ZtCollision::Contact* contact, void* user) {
    auto* block = static_cast<CheckBlock*>(user);
    const Info* info = block->info;
    contact->distance = -contact->distance;
    info->call(0, other, contact, i, j);
    block->notices->push_back(Notice{other, info->mpNode, info->mUser, *contact, i, j});
}

void sCollision::NodeList::tell(const Notice& n) {
    auto* other = ztCast<sCollision::Node>(static_cast<ZtObject*>(n.other));
    if (other == nullptr) return;
    ZtCollision::Contact contact = n.contact;
    other->notifyHit(1, n.node, n.user, &contact, 0, n.j, n.i, 0);
}

bool sCollision::NodeList::pairCheck(CheckBlock& block, Node* other) {
    const Info* info = block.info;
    if (other == nullptr || other == info->mpNode || other->getGeometryNum() == 0 || !other->isActive()) return false;
    Node::CheckResult result;
    const bool pre = info->mpListener != nullptr && info->mPrefilter != nullptr;
    const bool pair = info->mpListener != nullptr && info->mPairFilter != nullptr;
    info->mpNode->checkNode(result, *other, info->mKind, this, static_cast<Node::HitMethod>(&NodeList::onHit),
                            pre ? &NodeList::onPrefilter : nullptr,
                            pair ? static_cast<Node::PairFilter>(&NodeList::onPair) : nullptr, &block);
    return result.mHits > 0;
}

u32 sCollision::NodeList::onGroupLeaf(void* object, const ZtGeometry*, void* user, u32) {
    auto* block = static_cast<CheckBlock*>(object);
    const auto* group = static_cast<const nCollision::cCollisionNodeGroup*>(user);
    u32 hit = 0;
    for (u32 k = 0; k < group->getNodeNum(); ++k)
        if (block->list->pairCheck(*block, static_cast<Node*>(group->getNode(k)))) hit = 1;
    return hit;
}

u32 sCollision::NodeList::onPassiveLeaf(void* object, const ZtGeometry*, void* user, u32) {
    auto* block = static_cast<CheckBlock*>(object);
    return block->list->pairCheck(*block, static_cast<ColliderPassive*>(user)->mpNode) ? 1u : 0u;
}

bool sCollision::NodeList::checkRecord(const Info& info, std::vector<Notice>* notices) {
    if (info.mpNode == nullptr || info.mpNode->getGeometryNum() == 0) return false;
    CheckBlock block{this, &info, notices};
    const ZtAABB& box = info.mpNode->getBoundingAABB();
    bool any = false;
    if (!mbUseTree) {
        for (const auto* g : mUsedGroups) {
            if (separated(g->getArea(), box)) continue;
            for (u32 k = 0; k < g->getNodeNum(); ++k) {
                auto* member = static_cast<Node*>(g->getNode(k));
                if (pairCheck(block, member)) {
                    any = true;
                    info.call(4, member, nullptr, 0, 0);
                }
            }
        }
        for (ColliderPassive* record : mColliderPassives) {
            if (record->mpNode == nullptr) continue;
            if (pairCheck(block, record->mpNode)) {
                any = true;
                info.call(4, record->mpNode, nullptr, 0, 0);
            }
        }
    } else {
        ZtGeomAABB query;
        query.mAABB = box;
        query.setMargin(0.04f);
        u32 hits = mGroupTree.query(&query, &block, &NodeList::onGroupLeaf, 0, false, -1);
        hits |= mPassiveTree.query(&query, &block, &NodeList::onPassiveLeaf, 0, false, -1);
        any = hits != 0;
    }
    if (any) info.call(2, nullptr, nullptr, 0, 0);
    return any;
}

bool sCollision::NodeList::checkActive(const Info& info) {
    std::vector<Notice> notices;
    const bool any = checkRecord(info, &notices);
    for (const Notice& n : notices) tell(n);
    return any;
}

void sCollision::NodeList::gatherActives() {
    mChecking.clear();
    for (u32 s = 0; s < SLOTS; ++s)
        for (const Info* info : mActives[s]) mChecking.push_back(info);
    for (const Info* info : mColliderActives) mChecking.push_back(info);
}

void sCollision::NodeList::checkJob(u32 index) { checkRecord(*mChecking[index], &mNotices[index]); }

void sCollision::NodeList::checkAll(bool parallel) {
    gatherActives();
    mNotices.assign(mChecking.size(), {});
    sMain* main = parallel ? sMain::get() : nullptr;
    for (u32 k = 0; k < mChecking.size(); ++k) {
        if (main != nullptr) runAsJob<&NodeList::checkJob>(main, this, k);
        else checkJob(k);
    }
    if (main != nullptr) main->flushJobs(2);
    // The other nodes hear of their hits here, on this thread, in the order
    // of the registrations.
    for (const auto& list : mNotices)
        for (const Notice& n : list) tell(n);
}

void sCollision::NodeList::notifyJob(u32 index) { mChecking[index]->call(3, nullptr, nullptr, 0, 0); }

void sCollision::NodeList::notifyAll(bool parallel) {
    gatherActives();
    sMain* main = parallel ? sMain::get() : nullptr;
    for (u32 k = 0; k < mChecking.size(); ++k) {
        if (!mChecking[k]->canCall()) continue;
        if (main != nullptr) runAsJob<&NodeList::notifyJob>(main, this, k);
        else notifyJob(k);
    }
    if (main != nullptr) main->flushJobs(2);
}

// ---- Collider ----

void sCollision::Collider::init() {
    setLayerCount(LAYER_NUM);
    sMain* main = sMain::get();
    const bool parallel = main != nullptr && main->getJobThreadNum() > 1;
    mParallelUpdate = mParallelCheck = mParallelThird = parallel;
}

void sCollision::Collider::setLayerCount(u32 n) {
    mLayers.clear();
    mLayers.resize(n);
    setNodeListCount(mListsPerLayer);
}

void sCollision::Collider::setNodeListCount(u32 n) {
    mListsPerLayer = n;
    for (auto& layer : mLayers) {
        while (layer.size() > n) layer.pop_back();
        while (layer.size() < n) {
            layer.push_back(std::make_unique<NodeList>(u32(layer.size())));
            layer.back()->reserve(mReserveNodes, mReserveActives);
        }
    }
}

sCollision::NodeList* sCollision::Collider::getNodeList(u32 layer, u32 step) const {
    if (layer >= mLayers.size() || step >= mLayers[layer].size()) return nullptr;
    return mLayers[layer][step].get();
}

sCollision::NodeList* sCollision::Collider::stepList(u32 layer) { return getNodeList(layer, mStep); }

void sCollision::Collider::beginFrame() {
    if (mStep > mListsPerLayer) setNodeListCount(mStep);
    mStep = 0;
    for (auto& layer : mLayers)
        for (auto& list : layer) list->endStep();
}

void sCollision::Collider::registerNode(Node* node, u32 layerMask) {
    if (mLocked) return;
    // Mask bits past the layer count name no layer.
    for (u32 l = 0; l < mLayers.size() && l < 32; ++l) {
        if ((layerMask & (1u << l)) == 0) continue;
        if (NodeList* list = stepList(l)) list->registerNode(node);
    }
}

void sCollision::Collider::registerActive(Node* node, u32 layerMask, ZtObject* listener, Info::Callback callback,
                                          Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind) {
    if (mLocked) return;
    for (u32 l = 0; l < mLayers.size() && l < 32; ++l) {
        if ((layerMask & (1u << l)) == 0) continue;
        if (NodeList* list = stepList(l)) list->registerActive(node, listener, callback, prefilter, pairFilter, user, kind);
    }
}

void sCollision::Collider::checkNow(Node* node, u32 layerMask, u32 step, ZtObject* listener, Info::Callback callback,
                                    Info::Prefilter prefilter, Info::PairFilter pairFilter, u32 user, u32 kind) {
    if (mLocked || step >= mStep || node == nullptr) return;
    for (u32 l = 0; l < mLayers.size() && l < 32; ++l) {
        if ((layerMask & (1u << l)) == 0) continue;
        NodeList* list = getNodeList(l, step);
        if (list == nullptr) continue;
        Info info;
        info.mpNode = node;
        info.mpListener = listener;
        info.mCallback = callback;
        info.mPrefilter = prefilter;
        info.mPairFilter = pairFilter;
        info.mUser = user;
        info.mKind = kind;
        node->clearMark();
        node->notify();
        node->updateBounds();
        list->checkActive(info);
    }
}

void sCollision::Collider::move() {
    for (u32 l = 0; l < mLayers.size(); ++l) {
        NodeList* list = stepList(l);
        if (list != nullptr && list->mEnabled) list->update(mParallelUpdate);
    }
    mLayerBit = 1;
    for (u32 l = 0; l < mLayers.size(); ++l, mLayerBit <<= 1) {
        NodeList* list = stepList(l);
        if (list != nullptr && list->mEnabled) list->checkAll(mParallelCheck);
    }
    mLayerBit = 1;
    for (u32 l = 0; l < mLayers.size(); ++l, mLayerBit <<= 1) {
        NodeList* list = stepList(l);
        if (list != nullptr && list->mEnabled && list->mNotificationCount > 0) list->notifyAll(mParallelCheck);
    }
    ++mStep;
}

void sCollision::Collider::clearFlags() {
    for (auto& layer : mLayers)
        for (auto& list : layer) list->mbUseGroupTree = false;
    mLocked = false;
}

void sCollision::Collider::reserve(u32 layerMask, u32 nodes, u32 actives) {
    mReserveNodes = nodes;
    mReserveActives = actives;
    for (u32 l = 0; l < mLayers.size() && l < 32; ++l) {
        if ((layerMask & (1u << l)) == 0) continue;
        for (auto& list : mLayers[l]) list->reserve(nodes, actives);
    }
}

void sCollision::Collider::releasePools() {
    for (auto& layer : mLayers)
        for (auto& list : layer) list->releasePools();
}
