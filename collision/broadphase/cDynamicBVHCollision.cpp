#include "collision/broadphase/cDynamicBVHCollision.h"

#include "collision/system/sCollisionThreadSlot.h"
#include "framework/ZtMemory.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cfloat>
#include <cstring>

ZT_DEFINE_CLASS(nCollision::cAllocaterIntermediate, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cDynamicBVHCollision, nCollision::cAllocaterIntermediate, 0, 0);
ZT_DEFINE_CLASS(cDynamicBVHCollision::Node, nCollision::cAllocaterIntermediate, 0, 0);

using Node = cDynamicBVHCollision::Node;

namespace {

ZtAllocator* stackAllocator() { return ZtAllocator::getCategoryAllocator(ZtMemoryCategory::COLLISION); }

ZtAABB flatBox(const ZtAABB* box) {
    ZtAABB r;
    r.minpos = ZtVector3(box->minpos.x, box->minpos.y, box->minpos.z);
    r.maxpos = ZtVector3(box->maxpos.x, box->maxpos.y, box->maxpos.z);
    return r;
}

ZtAABB unite(const ZtAABB& a, const ZtAABB& b) {
    ZtAABB r;
    r.minpos = ZtVector3(a.minpos.x < b.minpos.x ? a.minpos.x : b.minpos.x, a.minpos.y < b.minpos.y ? a.minpos.y : b.minpos.y,
                         a.minpos.z < b.minpos.z ? a.minpos.z : b.minpos.z);
    r.maxpos = ZtVector3(a.maxpos.x > b.maxpos.x ? a.maxpos.x : b.maxpos.x, a.maxpos.y > b.maxpos.y ? a.maxpos.y : b.maxpos.y,
                         a.maxpos.z > b.maxpos.z ? a.maxpos.z : b.maxpos.z);
    return r;
}

bool sameBox(const ZtAABB& a, const ZtAABB& b) {
    return a.minpos.x == b.minpos.x && a.minpos.y == b.minpos.y && a.minpos.z == b.minpos.z &&
           a.maxpos.x == b.maxpos.x && a.maxpos.y == b.maxpos.y && a.maxpos.z == b.maxpos.z;
}

f32 centreDistance(const ZtAABB& leaf, const ZtAABB& c) {
    const f32 sx = leaf.minpos.x + leaf.maxpos.x, sy = leaf.minpos.y + leaf.maxpos.y, sz = leaf.minpos.z + leaf.maxpos.z;
    auto abs = [](f32 v) { return v < 0.f ? -v : v; };
    return abs(sx - (c.minpos.x + c.maxpos.x)) + abs(sy - (c.minpos.y + c.maxpos.y)) + abs(sz - (c.minpos.z + c.maxpos.z));
}

// The node-box test of each shape kind.
struct BoxTest {
    u32 mKind = 0;
    const ZtGeometry* mpShape = nullptr;
    ZtAABB mBox;

    bool operator()(const ZtAABB& box) const {
        switch (mKind) {
        case ZtGeometry::TYPE_LINESEGMENT:
            return ZtCollision::testAABBLineSegment(&box, &static_cast<const ZtGeomLineSegment*>(mpShape)->mLineSegment);
        case ZtGeometry::TYPE_RAY:
            return ZtCollision::testAABBRay(&box, &static_cast<const ZtGeomRay*>(mpShape)->mRay);
        case ZtGeometry::TYPE_SPHERE:
            return ZtCollision::testAABBSphere(&box, &static_cast<const ZtGeomSphere*>(mpShape)->mSphere);
        case ZtGeometry::TYPE_CAPSULE:
        case ZtGeometry::TYPE_LINESWEPTSPHERE:
            return ZtCollision::testCapsuleAABB(&static_cast<const ZtGeomCapsule*>(mpShape)->mCapsule, &box);
        case ZtGeometry::TYPE_AABB:
            return !(box.maxpos.x < mBox.minpos.x || mBox.maxpos.x < box.minpos.x || box.maxpos.y < mBox.minpos.y ||
                     mBox.maxpos.y < box.minpos.y || box.maxpos.z < mBox.minpos.z || mBox.maxpos.z < box.minpos.z);
        case ZtGeometry::TYPE_OBB:
            return ZtCollision::testOBBAABB(&static_cast<const ZtGeomOBB*>(mpShape)->mOBB, &box);
        case ZtGeometry::TYPE_RAYY:
            return ZtCollision::testRayYAABB(&static_cast<const ZtGeomRayY*>(mpShape)->mRayY, &box);
        default:
            return false;
        }
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Node

Node::Node() : mpParent(nullptr), mpChild{nullptr, nullptr} {
    mAABB.minpos = ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX);
    mAABB.maxpos = ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

Node::~Node() {
    if (mpChild[0] != nullptr && mpChild[1] != nullptr) {
        delete mpChild[0];
        delete mpChild[1];
    }
}

void Node::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mpParent", P::TYPE_CLASSREF, this, &mpParent));
    list->addProperty(P::memberArray("mpChild", P::TYPE_CLASSREF, this, mpChild));
    list->addProperty(P::member("mAABB", P::TYPE_AABB, this, &mAABB));
}

// ---------------------------------------------------------------------------
// Tree

cDynamicBVHCollision::cDynamicBVHCollision() : mpRoot(nullptr), mUpdateBackNum(-1), mSlotDepth{}, mLeafNum(0) {}

cDynamicBVHCollision::~cDynamicBVHCollision() {
    delete mpRoot;
    mpRoot = nullptr;
    mNoUseNodeArray.setAutoDelete(true); // its destruction destroys the pooled nodes
    for (Stack& s : mStack) {
        if (s.mpBuffer != nullptr) ZtAllocator::freeTo(stackAllocator(), s.mpBuffer);
        s = Stack();
    }
}

void cDynamicBVHCollision::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mpRoot", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpRoot));
    list->addProperty(P::member("mLeafNum", P::TYPE_U32 | P::FLAG_16, this, &mLeafNum));
    list->addProperty(P::member("mUpdateBackNum", P::TYPE_S32, this, &mUpdateBackNum));
    list->addProperty(P::member("mNoUseNodeArray", P::TYPE_CLASS | P::FLAG_NOT_SERIALIZED, this,
                                static_cast<void*>(&mNoUseNodeArray)));
}

Node* cDynamicBVHCollision::takeNode() {
    const u32 n = mNoUseNodeArray.getLength();
    if (n != 0) {
        Node* node = static_cast<Node*>(mNoUseNodeArray.get(n - 1));
        mNoUseNodeArray.resize(n - 1);
        return node;
    }
    return new Node();
}

Node* cDynamicBVHCollision::createLeaf(const ZtAABB* box, void* user) {
    Node* node = takeNode();
    if (node == nullptr) return nullptr;
    node->mAABB = flatBox(box);
    node->mpParent = nullptr;
    node->mpChild[0] = static_cast<Node*>(user);
    node->mpChild[1] = nullptr;
    return node;
}

Node* cDynamicBVHCollision::createInnerNode(Node* parent, Node* child0, Node* child1) {
    Node* node = takeNode();
    if (node == nullptr) return nullptr;
    node->mpParent = parent;
    node->mpChild[0] = child0;
    node->mpChild[1] = child1;
    node->mAABB = unite(child0->mAABB, child1->mAABB);
    return node;
}

void cDynamicBVHCollision::releaseNode(Node* node) {
    node->mpParent = nullptr;
    node->mpChild[0] = nullptr;
    node->mpChild[1] = nullptr;
    const u32 n = mNoUseNodeArray.getLength();
    if (mNoUseNodeArray.resize(n + 1) != n + 1) {
        delete node; // the pool cannot grow: the node goes back to the heap
        return;
    }
    mNoUseNodeArray.set(node, n);
}

void cDynamicBVHCollision::releaseSubtree(Node* node) {
    if (node == nullptr) return;
    if (!node->isLeaf()) {
        releaseSubtree(node->mpChild[0]);
        releaseSubtree(node->mpChild[1]);
    }
    releaseNode(node);
}

void cDynamicBVHCollision::refit(Node* a) {
    for (; a != nullptr; a = a->mpParent) {
        const ZtAABB u = unite(a->mpChild[0]->mAABB, a->mpChild[1]->mAABB);
        if (sameBox(u, a->mAABB)) return;
        a->mAABB = u;
    }
}

bool cDynamicBVHCollision::insertLeaf(Node* start, Node* leaf) {
    if (mpRoot == nullptr) {
        leaf->mpParent = nullptr;
        mpRoot = leaf;
        ++mLeafNum;
        return true;
    }
    Node* n = start;
    u32 taken = 0;
    while (!n->isLeaf()) {
        const f32 d0 = centreDistance(leaf->mAABB, n->mpChild[0]->mAABB);
        const f32 d1 = centreDistance(leaf->mAABB, n->mpChild[1]->mAABB);
        taken = d1 < d0 ? 1 : 0;
        n = n->mpChild[taken];
    }
    Node* p = n->mpParent;
    Node* m = createInnerNode(p, n, leaf);
    if (m == nullptr) return false;
    n->mpParent = m;
    leaf->mpParent = m;
    if (p == nullptr) {
        mpRoot = m;
    } else {
        p->mpChild[p->mpChild[0] == n ? 0 : 1] = m;
        refit(p);
    }
    (void)taken;
    ++mLeafNum;
    return true;
}

void cDynamicBVHCollision::removeLeaf(Node* leaf, bool release) {
    if (leaf == nullptr || mpRoot == nullptr) return;
    --mLeafNum;
    if (leaf == mpRoot) {
        mpRoot = nullptr;
        if (release) releaseNode(leaf);
        return;
    }
    Node* p = leaf->mpParent;
    Node* g = p->mpParent;
    Node* s = p->mpChild[p->mpChild[0] == leaf ? 1 : 0];
    if (g == nullptr) {
        mpRoot = s;
        s->mpParent = nullptr;
        releaseNode(p);
    } else {
        g->mpChild[g->mpChild[0] == p ? 0 : 1] = s;
        s->mpParent = g;
        releaseNode(p);
        refit(g);
    }
    leaf->mpParent = nullptr;
    if (release) releaseNode(leaf);
}

Node* cDynamicBVHCollision::insert(const ZtAABB* box, void* user) {
    Node* leaf = createLeaf(box, user);
    if (leaf == nullptr) return nullptr;
    if (!insertLeaf(mpRoot, leaf)) {
        releaseNode(leaf);
        return nullptr;
    }
    return leaf;
}

void cDynamicBVHCollision::update(const ZtAABB* box, Node* leaf, u32 mode) {
    if (leaf == nullptr) return;
    const ZtAABB b = flatBox(box);
    if (sameBox(b, leaf->mAABB)) return;
    leaf->mAABB = b;
    if (mode == 0) {
        refit(leaf->mpParent);
    } else if (mode == 1) {
        if (leaf == mpRoot) return;
        Node* q = leaf->mpParent;
        for (; q != nullptr; q = q->mpParent) {
            const ZtAABB u = unite(q->mpChild[0]->mAABB, q->mpChild[1]->mAABB);
            if (u.minpos.x >= q->mAABB.minpos.x && u.minpos.y >= q->mAABB.minpos.y && u.minpos.z >= q->mAABB.minpos.z &&
                u.maxpos.x <= q->mAABB.maxpos.x && u.maxpos.y <= q->mAABB.maxpos.y && u.maxpos.z <= q->mAABB.maxpos.z)
                break;
        }
        if (q == leaf->mpParent) return;
        // q survives the removal unless it is the leaf's grandparent's
        // replaced child; the parent (the only node removed) is not q here.
        removeLeaf(leaf, false);
        insertLeaf(q != nullptr ? q : mpRoot, leaf);
    } else if (mode == 2) {
        removeLeaf(leaf, false);
        insertLeaf(mpRoot, leaf);
    }
}

void cDynamicBVHCollision::remove(Node* leaf) { removeLeaf(leaf, true); }

void cDynamicBVHCollision::clear() {
    delete mpRoot;
    mpRoot = nullptr;
    freePools();
    mLeafNum = 0;
}

void cDynamicBVHCollision::releaseAll() {
    releaseSubtree(mpRoot);
    mpRoot = nullptr;
    mLeafNum = 0;
}

void cDynamicBVHCollision::freePools() {
    for (u32 i = 0; i < mNoUseNodeArray.getLength(); ++i) delete mNoUseNodeArray.get(i);
    mNoUseNodeArray.resize(0);
    mNoUseNodeArray.clear(true);
    for (Stack& s : mStack) {
        if (s.mpBuffer != nullptr) ZtAllocator::freeTo(stackAllocator(), s.mpBuffer);
        s = Stack();
    }
}

bool cDynamicBVHCollision::push(Stack& stack, Node* node) {
    if (stack.mNum == stack.mCapacity) {
        const u64 capacity = u64(stack.mCapacity) * 2 + 2;
        if (capacity * sizeof(Node*) > 0xFFFFFFFFu) return false;
        ZtAllocator* allocator = stackAllocator();
        Node** grown = static_cast<Node**>(allocator->alloc(u32(capacity * sizeof(Node*)), 16));
        if (grown == nullptr) return false;
        if (stack.mNum != 0) std::memcpy(grown, stack.mpBuffer, stack.mNum * sizeof(Node*));
        if (stack.mpBuffer != nullptr) ZtAllocator::freeTo(allocator, stack.mpBuffer);
        stack.mpBuffer = grown;
        stack.mCapacity = u32(capacity);
    }
    stack.mpBuffer[stack.mNum++] = node;
    return true;
}

u32 cDynamicBVHCollision::query(const ZtGeometry* shape, void* object, LeafFn fn, u32 argument, bool firstHit,
                                s32 slotArgument) {
    if (mpRoot == nullptr || shape == nullptr || fn == nullptr) return 0;
    BoxTest test;
    test.mKind = shape->mType;
    test.mpShape = shape;
    ZtGeomAABB queryBox; // kind 7: the callbacks get this fresh box, not the caller's
    if (test.mKind == ZtGeometry::TYPE_AABB) {
        test.mBox = flatBox(&static_cast<const ZtGeomAABB*>(shape)->mAABB);
        queryBox.mAABB = test.mBox;
        test.mpShape = &queryBox;
    }
    if (!test(mpRoot->mAABB)) return 0;
    const u32 slot = slotArgument < 0 ? getCurrentThreadSlot() : u32(slotArgument);
    if (slot >= SLOT_NUM || mSlotDepth[slot] >= LEVEL_NUM) return 0;
    const u32 depth = mSlotDepth[slot]++;
    Stack& stack = mStack[depth * SLOT_NUM + slot];
    stack.mNum = 0;
    u32 result = 0;
    bool ok = push(stack, mpRoot);
    while (ok && stack.mNum != 0) {
        Node* node = stack.mpBuffer[--stack.mNum];
        if (!node->isLeaf()) {
            if (test(node->mpChild[0]->mAABB)) ok = push(stack, node->mpChild[0]);
            if (ok && test(node->mpChild[1]->mAABB)) ok = push(stack, node->mpChild[1]);
        } else {
            const u32 r = fn(object, test.mpShape, node->getUserPointer(), argument);
            result |= r;
            if (firstHit && r != 0) break;
        }
    }
    stack.mNum = 0;
    --mSlotDepth[slot];
    return ok ? result : 0;
}
