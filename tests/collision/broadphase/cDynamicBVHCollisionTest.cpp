#include "collision/broadphase/cDynamicBVHCollision.h"

#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRayY.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

using Node = cDynamicBVHCollision::Node;

ZtAABB box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    ZtAABB b;
    b.minpos = ZtVector3(x0, y0, z0);
    b.maxpos = ZtVector3(x1, y1, z1);
    return b;
}

struct Collector {
    std::vector<void*> users;
    const ZtGeometry* shape = nullptr;
    u32 hitValue = 1;
    u32 onLeaf(const ZtGeometry* s, void* user, u32 argument) {
        EXPECT_EQ(argument, 42u);
        shape = s;
        users.push_back(user);
        return hitValue == 0 ? 0 : u32(reinterpret_cast<uintptr_t>(user)) & hitValue;
    }
};
constexpr cDynamicBVHCollision::LeafFn COLLECT = &cDynamicBVHCollision::callMember<Collector, &Collector::onLeaf>;

void* userOf(u32 i) { return reinterpret_cast<void*>(uintptr_t(i + 1)); }

// Parent boxes are the unions of their children (with `exact`; else they
// hold them: mode 1 keeps an ancestor that still holds its children as it
// is), links agree; returns the number of leaves below.
u32 checkTree(const Node* n, const Node* parent, bool exact) {
    EXPECT_EQ(n->mpParent, parent);
    if (n->isLeaf()) return 1;
    const u32 count = checkTree(n->mpChild[0], n, exact) + checkTree(n->mpChild[1], n, exact);
    const ZtAABB& a = n->mpChild[0]->mAABB;
    const ZtAABB& b = n->mpChild[1]->mAABB;
    const f32 lo[3] = {std::min(a.minpos.x, b.minpos.x), std::min(a.minpos.y, b.minpos.y), std::min(a.minpos.z, b.minpos.z)};
    const f32 hi[3] = {std::max(a.maxpos.x, b.maxpos.x), std::max(a.maxpos.y, b.maxpos.y), std::max(a.maxpos.z, b.maxpos.z)};
    const f32 min[3] = {n->mAABB.minpos.x, n->mAABB.minpos.y, n->mAABB.minpos.z};
    const f32 max[3] = {n->mAABB.maxpos.x, n->mAABB.maxpos.y, n->mAABB.maxpos.z};
    for (int k = 0; k < 3; ++k) {
        if (exact) {
            EXPECT_EQ(min[k], lo[k]);
            EXPECT_EQ(max[k], hi[k]);
        } else {
            EXPECT_LE(min[k], lo[k]);
            EXPECT_GE(max[k], hi[k]);
        }
    }
    return count;
}

bool overlaps(const ZtAABB& a, const ZtAABB& b) {
    return !(a.maxpos.x < b.minpos.x || b.maxpos.x < a.minpos.x || a.maxpos.y < b.minpos.y || b.maxpos.y < a.minpos.y ||
             a.maxpos.z < b.minpos.z || b.maxpos.z < a.minpos.z);
}

void randomChanges(const std::vector<u32>& modes) {
    const bool exact = std::find(modes.begin(), modes.end(), 1u) == modes.end();
    std::mt19937 rng(270);
    std::uniform_real_distribution<f32> pos(-100.f, 100.f), size(0.5f, 15.f), coin(0.f, 1.f);
    auto randomBox = [&] {
        const f32 x = pos(rng), y = pos(rng), z = pos(rng);
        return box(x, y, z, x + size(rng), y + size(rng), z + size(rng));
    };
    cDynamicBVHCollision tree;
    std::map<u32, std::pair<Node*, ZtAABB>> list;
    u32 next = 0;
    for (u32 step = 0; step < 3000; ++step) {
        const f32 c = coin(rng);
        if (c < 0.4f || list.empty()) {
            const ZtAABB b = randomBox();
            Node* leaf = tree.insert(&b, userOf(next));
            ASSERT_NE(leaf, nullptr);
            list[next++] = {leaf, b};
        } else if (c < 0.85f) {
            auto it = std::next(list.begin(), std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng));
            const ZtAABB b = randomBox();
            tree.update(&b, it->second.first, modes[step % modes.size()]);
            it->second.second = b;
            EXPECT_EQ(it->second.first->getUserPointer(), userOf(it->first));
        } else {
            auto it = std::next(list.begin(), std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng));
            tree.remove(it->second.first);
            list.erase(it);
        }
        ASSERT_EQ(tree.getLeafNum(), list.size());
        if (step % 50 == 0 && tree.hasRoot()) {
            EXPECT_EQ(checkTree(tree.mpRoot, nullptr, exact), list.size());
            for (u32 q = 0; q < 10; ++q) {
                ZtGeomAABB query;
                query.mAABB = randomBox();
                std::set<void*> want;
                for (auto& [id, entry] : list)
                    if (overlaps(entry.second, query.mAABB)) want.insert(userOf(id));
                Collector all;
                all.hitValue = 0xFFFFFFFFu;
                u32 wantOr = 0;
                for (void* u : want) wantOr |= u32(reinterpret_cast<uintptr_t>(u));
                EXPECT_EQ(tree.query(&query, &all, COLLECT, 42, false, 3), wantOr);
                EXPECT_EQ(std::set<void*>(all.users.begin(), all.users.end()), want);
                EXPECT_EQ(all.users.size(), want.size());
                Collector first;
                const u32 one = tree.query(&query, &first, COLLECT, 42, true, 3);
                // Odd users answer 1: the walk stops at the first of them.
                u32 answered = 0;
                for (size_t i = 0; i < first.users.size(); ++i) {
                    const u32 r = u32(reinterpret_cast<uintptr_t>(first.users[i])) & 1;
                    EXPECT_EQ(r != 0, i + 1 == first.users.size() && one != 0);
                    answered |= r;
                }
                EXPECT_EQ(answered, one);
                if (one == 0) EXPECT_EQ(std::set<void*>(first.users.begin(), first.users.end()), want);
            }
        }
    }
}

TEST(cDynamicBVHCollisionTest, AgreesWithAPlainListUnderRandomChanges) {
    {
        SCOPED_TRACE("modes 0 and 2");
        randomChanges({0, 2});
    }
    {
        SCOPED_TRACE("modes 0 to 2");
        randomChanges({0, 1, 2});
    }
}

TEST(cDynamicBVHCollisionTest, InsertAndRemoveShapes) {
    cDynamicBVHCollision tree;
    const ZtAABB a = box(0, 0, 0, 1, 1, 1), b = box(5, 0, 0, 6, 1, 1);
    Node* la = tree.insert(&a, userOf(0));
    EXPECT_EQ(tree.mpRoot, la);
    Node* lb = tree.insert(&b, userOf(1));
    ASSERT_FALSE(tree.mpRoot->isLeaf());
    EXPECT_EQ(tree.mpRoot->mpChild[0], la);
    EXPECT_EQ(tree.mpRoot->mpChild[1], lb);
    EXPECT_EQ(tree.mpRoot->mAABB.maxpos.x, 6.f);
    // Equidistant from both children: child 0.
    const ZtAABB mid = box(2.5f, 0, 0, 3.5f, 1, 1);
    Node* lm = tree.insert(&mid, userOf(2));
    EXPECT_EQ(lm->mpParent, la->mpParent);
    EXPECT_EQ(lm->mpParent->mpChild[0], la);
    tree.remove(lm);
    tree.remove(la);
    EXPECT_EQ(tree.mpRoot, lb);
    EXPECT_EQ(lb->mpParent, nullptr);
    // Mode 2 on a lone root leaf keeps it the root.
    const ZtAABB moved = box(9, 9, 9, 10, 10, 10);
    tree.update(&moved, lb, 2);
    EXPECT_EQ(tree.mpRoot, lb);
    EXPECT_EQ(tree.mpRoot->mAABB.minpos.x, 9.f);
    tree.remove(lb);
    EXPECT_FALSE(tree.hasRoot());
    EXPECT_EQ(tree.getLeafNum(), 0u);
    tree.remove(nullptr);
    EXPECT_EQ(tree.getLeafNum(), 0u);
}

TEST(cDynamicBVHCollisionTest, UnchangedBoxesChangeNothingAndPoolsAreReused) {
    cDynamicBVHCollision tree;
    std::vector<Node*> leaves;
    for (u32 i = 0; i < 5; ++i) {
        const ZtAABB b = box(f32(i) * 3, 0, 0, f32(i) * 3 + 1, 1, 1);
        leaves.push_back(tree.insert(&b, userOf(i)));
    }
    // The whole shape of the tree: every node with its links.
    auto shape = [&] {
        std::vector<const void*> out;
        auto walk = [&](auto&& self, const Node* n) -> void {
            out.insert(out.end(), {n, n->mpParent, n->mpChild[0], n->mpChild[1]});
            if (!n->isLeaf()) self(self, n->mpChild[0]), self(self, n->mpChild[1]);
        };
        walk(walk, tree.mpRoot);
        return out;
    };
    for (u32 i = 0; i < 5; ++i) {
        const auto before = shape();
        ZtAABB same = leaves[i]->mAABB;
        same.minpos.w = 5.f; // fourth components are not compared
        tree.update(&same, leaves[i], 2);
        EXPECT_EQ(shape(), before) << i;
    }
    EXPECT_EQ(tree.getPoolNum(), 0u);
    tree.releaseAll();
    EXPECT_EQ(tree.getLeafNum(), 0u);
    EXPECT_EQ(tree.getPoolNum(), 9u); // five leaves, four inner nodes
    Node* lastPooled = static_cast<Node*>(tree.mNoUseNodeArray.get(8));
    const ZtAABB b = box(0, 0, 0, 1, 1, 1);
    EXPECT_EQ(tree.insert(&b, userOf(0)), lastPooled);
    tree.clear();
    EXPECT_EQ(tree.getPoolNum(), 0u);
}

TEST(cDynamicBVHCollisionTest, QueriesByShapeKindAndNesting) {
    cDynamicBVHCollision tree;
    for (u32 i = 0; i < 10; ++i) {
        const ZtAABB b = box(f32(i) * 2, 0, 0, f32(i) * 2 + 1, 1, 1);
        tree.insert(&b, userOf(i));
    }
    ZtGeomRayY down;
    down.mRayY.from.x = 4.5f;
    down.mRayY.from.y = 10.f;
    down.mRayY.from.z = 0.5f;
    down.mRayY.dirY = -1.f;
    Collector c;
    tree.query(&down, &c, COLLECT, 42, false, 0);
    EXPECT_EQ(c.users, std::vector<void*>{userOf(2)});
    ZtGeomSphere sphere;
    sphere.mSphere.pos.x = 9.f;
    sphere.mSphere.pos.y = 0.5f;
    sphere.mSphere.pos.z = 0.5f;
    sphere.mSphere.r = 1.2f;
    Collector s;
    tree.query(&sphere, &s, COLLECT, 42, false, -1);
    EXPECT_EQ(std::set<void*>(s.users.begin(), s.users.end()), (std::set<void*>{userOf(4), userOf(5)}));
    ZtGeomPlane plane;
    Collector none;
    EXPECT_EQ(tree.query(&plane, &none, COLLECT, 42, false, 0), 0u);
    EXPECT_TRUE(none.users.empty());
    // Box queries hand their own fresh box to the callbacks.
    ZtGeomAABB q;
    q.mAABB = box(0, 0, 0, 100, 1, 1);
    Collector byBox;
    tree.query(&q, &byBox, COLLECT, 42, false, 0);
    EXPECT_EQ(byBox.users.size(), 10u);
    EXPECT_NE(byBox.shape, &q);
    EXPECT_EQ(tree.query(&q, &byBox, COLLECT, 42, false, 33), 0u);
    for (u32 d : tree.mSlotDepth) EXPECT_EQ(d, 0u);
}

struct Nester {
    cDynamicBVHCollision* tree;
    const ZtGeometry* shape;
    u32 levels;
    std::vector<u32> answers;
    u32 onLeaf(const ZtGeometry*, void*, u32) {
        if (levels == 0) return 1;
        --levels;
        answers.push_back(tree->query(shape, this, &cDynamicBVHCollision::callMember<Nester, &Nester::onLeaf>, 0, true, 7));
        return 1;
    }
};

TEST(cDynamicBVHCollisionTest, CallbacksNestUpToThreeLevels) {
    cDynamicBVHCollision tree;
    const ZtAABB b = box(0, 0, 0, 1, 1, 1);
    tree.insert(&b, userOf(0));
    ZtGeomAABB q;
    q.mAABB = b;
    Nester n{&tree, &q, 3, {}};
    EXPECT_EQ(tree.query(&q, &n, &cDynamicBVHCollision::callMember<Nester, &Nester::onLeaf>, 0, true, 7), 1u);
    EXPECT_EQ(n.answers, (std::vector<u32>{0, 1, 1})); // levels 1 and 2 ran; a fourth answers 0
    EXPECT_EQ(tree.mSlotDepth[7], 0u);
}

TEST(cDynamicBVHCollisionTest, RegistersItsProperties) {
    cDynamicBVHCollision tree;
    ZtPropertyList list;
    tree.registerProperties(&list);
    ASSERT_NE(list.find("mpRoot"), nullptr);
    EXPECT_EQ(list.find("mpRoot")->type, 0x20002u);
    EXPECT_EQ(list.find("mLeafNum")->type, 0x10006u);
    EXPECT_EQ(list.find("mUpdateBackNum")->type, 10u);
    EXPECT_EQ(list.find("mNoUseNodeArray")->type, 0x20001u);
    Node node;
    ZtPropertyList nodeList;
    node.registerProperties(&nodeList);
    EXPECT_EQ(nodeList.find("mpChild")->type, 0x200002u);
    EXPECT_EQ(nodeList.find("mAABB")->type, 47u);
    EXPECT_EQ(node.mAABB.minpos.x, FLT_MAX);
}

} // namespace
