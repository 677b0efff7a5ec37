// Zone layouts built from resources made in code, and the zone system's
// listener queries in every search mode, against a reference scan.

#include "collision/cGridEntry.h"
#include "collision/mesh/cGridCollision.h"
#include "collision/zone/cZoneLayout.h"
#include "collision/zone/cZoneListener.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/nZoneShapes.h"
#include "collision/zone/rZone.h"
#include "collision/zone/sZone.h"
#include "framework/ZtProperty.h"
#include "runtime/sMain.h"
#include "tests/RandomCases.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using nZone::cLayoutElement;
using nZone::ShapeInfoBase;

// A listener at a set position that records its callbacks.
class tListener : public cZoneListener {
public:
    void notified(cLayoutElement* element) override { mHits.push_back(element); }
    ZtVector3* getPosition(ZtVector3* out) override {
        *out = mPos;
        return out;
    }
    ZtVector3 mPos;
    std::vector<cLayoutElement*> mHits;
};

nZone::ShapeInfoSphere* sphereAt(const ZtVector3& c, f32 r) {
    auto* s = new nZone::ShapeInfoSphere();
    s->mSphere.pos = c;
    s->mSphere.r = r;
    return s;
}

// A resource of `count` elements with the given shapes, priorities and
// groups; the caller holds its one reference.
rZone* makeZone(const std::vector<ShapeInfoBase*>& shapes, const std::vector<s32>& priorities = {},
                const std::vector<s32>& groups = {}) {
    auto* zone = new rZone();
    zone->createLayoutElements(u32(shapes.size()));
    for (u32 i = 0; i < shapes.size(); ++i) {
        cLayoutElement& e = zone->mLayoutElementArray[i];
        e.mpShapeInfo = shapes[i];
        e.mIndex = i;
        if (i < priorities.size()) e.mPriority = priorities[i];
        if (i < groups.size()) e.mGroupID = groups[i];
    }
    return zone;
}

std::vector<cLayoutElement*> hitsOf(sZone& system, tListener& l) {
    l.mHits.clear();
    system.updateListener(&l);
    return l.mHits;
}

TEST(ZoneQueryTest, LayoutIndexesAreReusedAndTheArrayFreed) {
    sZone system;
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10)});
    EXPECT_EQ(system.addLayout(nullptr), sZone::NO_LAYOUT);
    const u32 a = system.addLayout(zone), b = system.addLayout(zone), c = system.addLayout(zone);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(c, 2u);
    EXPECT_TRUE(system.removeLayout(1));
    EXPECT_FALSE(system.removeLayout(1));
    EXPECT_FALSE(system.removeLayout(sZone::NO_LAYOUT));
    EXPECT_FALSE(system.removeLayout(7));
    EXPECT_EQ(system.addLayout(zone), 1u);
    for (u32 i = 0; i < 3; ++i) EXPECT_TRUE(system.removeLayout(i));
    EXPECT_EQ(system.mZoneLayoutArray.getCapacity(), 0u);
    EXPECT_EQ(system.addLayout(zone), 0u);
    EXPECT_EQ(zone->getRefCount(), 2);
    system.reset();
    EXPECT_EQ(zone->getRefCount(), 1);
    zone->release();
}

TEST(ZoneQueryTest, StaleListenersAreDetached) {
    sZone system;
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10)});
    system.addLayout(zone);
    system.addLayout(zone);
    tListener l;
    EXPECT_FALSE(system.attachListener(nullptr, 0));
    EXPECT_FALSE(system.attachListener(&l, 5));
    EXPECT_EQ(l.mpZoneLayout, nullptr);
    ASSERT_TRUE(system.attachListener(&l, 1));
    EXPECT_TRUE(system.updateListener(&l));
    l.mHits.clear();
    system.removeLayout(1);
    EXPECT_FALSE(system.updateListener(&l));
    EXPECT_EQ(l.mpZoneLayout, nullptr);
    EXPECT_EQ(l.mTargetZoneLayoutIndex, cZoneListener::NO_LAYOUT);
    EXPECT_TRUE(l.mHits.empty());
    ASSERT_TRUE(system.attachListener(&l, 0));
    EXPECT_TRUE(system.updateListener(&l));
    EXPECT_EQ(l.mHits.size(), 1u);
    zone->release();
}

TEST(ZoneQueryTest, PriorityRulesOfTheScan) {
    sZone system;
    // Visit order: priorities 3, 5, 5 and a miss; groups 1, 2, 2, 2.
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(1, 0, 0), 10),
                            sphereAt(ZtVector3(2, 0, 0), 10), sphereAt(ZtVector3(500, 0, 0), 10)},
                           {3, 5, 5, 9}, {1, 2, 2, 2});
    const u32 index = system.addLayout(zone);
    cZoneLayout* layout = system.getLayout(index);
    tListener l;
    system.attachListener(&l, index);

    struct Row {
        u32 rule;
        std::vector<u32> expected; // element indexes, in callback order
        bool result;
    };
    const Row rows[] = {{1, {1, 2}, true}, {2, {0, 1, 2}, true}, {0, {1, 2}, true}, {3, {}, false}};
    for (const Row& row : rows) {
        l.mPriorityRuleType = row.rule;
        l.mHits.clear();
        EXPECT_EQ(system.updateListener(&l), row.result) << "rule " << row.rule;
        std::vector<u32> got;
        for (auto* e : l.mHits) got.push_back(e->mIndex);
        if (row.rule != 2) std::sort(got.begin(), got.end());
        EXPECT_EQ(got, row.expected) << "rule " << row.rule;
    }

    // Shape type filter, notification switch.
    l.mPriorityRuleType = 2;
    l.mTargetShapeType = ShapeInfoBase::TYPE_AABB;
    EXPECT_FALSE(system.updateListener(&l));
    l.mTargetShapeType = ShapeInfoBase::TYPE_SPHERE;
    l.mFlgCallNotified = false;
    l.mHits.clear();
    EXPECT_TRUE(system.updateListener(&l));
    EXPECT_TRUE(l.mHits.empty());

    // A disabled group manager disables its elements: none here, so the
    // element switch alone.
    l.mFlgCallNotified = true;
    layout->getElement(0)->setEnable(false);
    EXPECT_EQ(hitsOf(system, l).size(), 2u);
    zone->release();
}

TEST(ZoneQueryTest, RuleZeroOrdersByGroupAndKeepsEachGroupsTopPriority) {
    // Under rule 0 every hit shares the top priority; groups order highest
    // first.
    sZone system;
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(), 10)},
                           {5, 5, 5}, {1, 7, 3});
    system.addLayout(zone);
    tListener l;
    system.attachListener(&l, 0);
    l.mPriorityRuleType = 0;
    std::vector<s32> groups;
    for (auto* e : hitsOf(system, l)) groups.push_back(e->mGroupID);
    EXPECT_EQ(groups, (std::vector<s32>{7, 3, 1}));
    zone->release();
}

TEST(ZoneQueryTest, OneCallbackPerContentsListAndQuery) {
    sZone system;
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(), 10)});
    auto* list = new nZone::cContentsPool::cContentsList();
    zone->mContentsPool.mContentsListArray.push(list);
    for (u32 i = 0; i < 2; ++i) zone->mLayoutElementArray[i].mContentsPoolID = 0;
    system.addLayout(zone);
    tListener l;
    system.attachListener(&l, 0);
    l.mPriorityRuleType = 2;
    l.mFlgCallOnePerContentsGroup = true;
    auto first = hitsOf(system, l);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0]->mIndex, 0u);
    auto second = hitsOf(system, l);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0]->mIndex, 0u);
    l.mFlgCallOnePerContentsGroup = false;
    EXPECT_EQ(hitsOf(system, l).size(), 2u);
    zone->release();
}

// ---------------------------------------------------------------------------
// Grids

// Adds a grid over x, z in -200 .. 200 (y -1000 .. 1000) with 8 x 8 cells
// listing the numbered boxes, and returns it.
cGridCollision* makeGrid(const std::vector<ZtAABB>& boxes) {
    auto* grid = new cGridCollision();
    const f32 lo[4] = {-200.f, -1000.f, -200.f, 0.f}, hi[4] = {200.f, 1000.f, 200.f, 0.f};
    grid->setup(lo, hi, 8, 8, cGridCollision::WIDTH_U32, 0);
    for (u32 n = 0; n < boxes.size(); ++n) {
        for (u32 cz = 0; cz < 8; ++cz)
            for (u32 cx = 0; cx < 8; ++cx) {
                const f32 x0 = -200.f + 50.f * f32(cx), z0 = -200.f + 50.f * f32(cz);
                if (boxes[n].maxpos.x >= x0 && boxes[n].minpos.x <= x0 + 50.f && boxes[n].maxpos.z >= z0 &&
                    boxes[n].minpos.z <= z0 + 50.f)
                    grid->addEntry(cx + 8 * cz, n);
            }
    }
    return grid;
}

cGridEntry* makeEntries(const std::vector<ZtAABB>& boxes) {
    cGridEntry* entries = cGridEntry::createArray(u32(boxes.size()));
    for (u32 i = 0; i < boxes.size(); ++i) {
        entries[i].mMin[0] = boxes[i].minpos.x, entries[i].mMin[1] = boxes[i].minpos.y;
        entries[i].mMin[2] = boxes[i].minpos.z;
        entries[i].mMax[0] = boxes[i].maxpos.x, entries[i].mMax[1] = boxes[i].maxpos.y;
        entries[i].mMax[2] = boxes[i].maxpos.z;
    }
    return entries;
}

struct Scene {
    std::vector<ShapeInfoBase*> shapes;
    std::vector<ZtAABB> boxes;
};

Scene randomScene(std::mt19937& gen, u32 count) {
    std::uniform_real_distribution<f32> pos(-150.f, 150.f), size(5.f, 40.f);
    Scene s;
    for (u32 i = 0; i < count; ++i) {
        ShapeInfoBase* shape = nullptr;
        const ZtVector3 c(pos(gen), pos(gen) * 0.3f, pos(gen));
        switch (i % 3) {
        case 0: shape = sphereAt(c, size(gen)); break;
        case 1: {
            auto* b = new nZone::ShapeInfoAABB();
            const ZtVector3 h(size(gen), size(gen), size(gen));
            b->minpos = c - h;
            b->maxpos = c + h;
            shape = b;
            break;
        }
        default: {
            auto* o = new nZone::ShapeInfoOBB();
            const ZtVector3 angles(pos(gen), pos(gen), pos(gen));
            o->rotateEuler(&angles);
            o->setCenterPos(&c);
            o->mOBB.extent = ZtVector3(size(gen), size(gen), size(gen));
            shape = o;
            break;
        }
        }
        ZtAABB box;
        shape->getAABB(&box);
        s.shapes.push_back(shape);
        s.boxes.push_back(box);
    }
    return s;
}

std::set<u32> indexSet(const std::vector<cLayoutElement*>& hits) {
    std::set<u32> out;
    for (auto* e : hits) out.insert(e->mIndex);
    return out;
}

// The reference: every enabled element whose shape holds p.
std::set<u32> bruteForce(cZoneLayout* layout, const ZtVector3& p) {
    std::set<u32> out;
    for (u32 i = 0; i < layout->getElementNum(); ++i) {
        cLayoutElement* e = layout->getElement(i);
        if (e != nullptr && e->isEnable() && e->mpShapeInfo != nullptr && e->mpShapeInfo->checkPoint(&p))
            out.insert(i);
    }
    return out;
}

TEST(ZoneQueryTest, GridAndTreeSearchesFindWhatTheScanFinds) {
    std::mt19937 gen(77);
    std::uniform_real_distribution<f32> pos(-190.f, 190.f), step(-30.f, 30.f);
    constexpr u32 kCount = 120;
    for (u32 mode : {1u, 2u}) {
        Scene scene = randomScene(gen, kCount);
        rZone* zone = makeZone(scene.shapes);
        zone->mSearchMode = mode;
        if (mode == 2) {
            zone->mpGrid = makeGrid(scene.boxes);
            zone->mGridEntryArray = makeEntries(scene.boxes);
        } else {
            // Two groups: even and odd elements.
            zone->createGroupManagers(2);
            for (u32 g = 0; g < 2; ++g) {
                rZone::cGroupManager& group = zone->mGroupManagerArray[g];
                group.mGroupKey = s32(g);
                group.mSearchMode = 1;
                std::vector<ZtAABB> boxes;
                std::vector<u32> members;
                for (u32 i = g; i < kCount; i += 2) members.push_back(i), boxes.push_back(scene.boxes[i]);
                group.resizeElementIndexArray(u32(members.size()));
                for (u32 k = 0; k < members.size(); ++k) {
                    group.mElementIndexArray[k] = members[k];
                    cLayoutElement& e = zone->mLayoutElementArray[members[k]];
                    e.mGroupID = s32(g);
                    e.mLayoutGroupIndex = g;
                    e.mIndexOfLayoutGroup = k;
                }
                group.mpGrid = makeGrid(boxes);
                group.mGridEntryArray = makeEntries(boxes);
            }
        }
        sZone system;
        const u32 index = system.addLayout(zone);
        cZoneLayout* layout = system.getLayout(index);

        // A quarter of the elements move, queued from several threads.
        std::vector<std::thread> movers;
        for (u32 t = 0; t < 3; ++t) {
            std::vector<ZtVector3> steps;
            for (u32 i = t; i < kCount; i += 12) steps.push_back(ZtVector3(step(gen), step(gen), step(gen)));
            movers.emplace_back([layout, t, steps] {
                u32 k = 0;
                for (u32 i = t; i < kCount; i += 12, ++k) {
                    cLayoutElement* e = layout->getElement(i);
                    e->mpShapeInfo->translate(&steps[k]);
                    e->setDynamic(true);
                }
            });
        }
        for (auto& m : movers) m.join();
        system.move();
        u32 leaves = 0;
        if (mode == 2) {
            leaves = layout->mpDynamicBvhMaster->getLeafNum();
        } else {
            for (u32 g = 0; g < 2; ++g) leaves += layout->getGroupManager(s32(g))->mpDynamicBvhMaster->getLeafNum();
        }
        EXPECT_EQ(leaves, (kCount + 11) / 12 * 3);

        tListener l;
        system.attachListener(&l, index);
        l.mPriorityRuleType = 2;
        u32 nonEmpty = 0;
        for (int q = 0; q < randomCases(600); ++q) {
            l.mPos = ZtVector3(pos(gen), pos(gen) * 0.3f, pos(gen));
            const std::set<u32> expected = bruteForce(layout, l.mPos);
            const std::vector<cLayoutElement*> hits = hitsOf(system, l);
            EXPECT_EQ(hits.size(), expected.size()) << "mode " << mode; // no duplicates
            EXPECT_EQ(indexSet(hits), expected) << "mode " << mode;
            if (!expected.empty()) ++nonEmpty;
            if (HasFailure()) break;
        }
        EXPECT_GT(nonEmpty, u32(randomShare(100)));

        // Clearing the dynamic flag removes the leaf and restores the shape.
        cLayoutElement* moved = layout->getElement(0);
        moved->setDynamic(false);
        system.move();
        EXPECT_EQ(moved->mpBvhLeaf, nullptr);
        ZtVector3 c0, c1;
        moved->mpShapeInfo->getCenterPos(&c0);
        zone->mLayoutElementArray[0].mpShapeInfo->getCenterPos(&c1);
        EXPECT_EQ(c0, c1);
        zone->release();
    }
}

TEST(ZoneQueryTest, PriorityRulesOverTheGridMatchAReferenceSort) {
    std::mt19937 gen(5);
    std::uniform_real_distribution<f32> pos(-150.f, 150.f);
    Scene scene = randomScene(gen, 90);
    std::vector<s32> priorities, groups;
    for (u32 i = 0; i < 90; ++i) priorities.push_back(s32(gen() % 3)), groups.push_back(s32(gen() % 4));
    rZone* zone = makeZone(scene.shapes, priorities, groups);
    zone->mSearchMode = 2;
    zone->mpGrid = makeGrid(scene.boxes);
    zone->mGridEntryArray = makeEntries(scene.boxes);
    sZone system;
    system.addLayout(zone);
    cZoneLayout* layout = system.getLayout(0);
    tListener l;
    system.attachListener(&l, 0);
    for (int q = 0; q < randomCases(300); ++q) {
        l.mPos = ZtVector3(pos(gen), pos(gen) * 0.3f, pos(gen));
        const std::set<u32> all = bruteForce(layout, l.mPos);
        s32 top = -1;
        for (u32 i : all) top = std::max(top, priorities[i]);
        std::vector<std::pair<s32, u32>> expected; // (group, index) of the top priority
        for (u32 i : all)
            if (priorities[i] == top) expected.push_back({groups[i], i});
        for (u32 rule : {0u, 1u}) {
            l.mPriorityRuleType = rule;
            const auto hits = hitsOf(system, l);
            ASSERT_EQ(hits.size(), expected.size());
            std::set<u32> got;
            for (size_t k = 0; k < hits.size(); ++k) {
                EXPECT_EQ(hits[k]->mPriority, top);
                if (rule == 0 && k > 0) EXPECT_GE(hits[k - 1]->mGroupID, hits[k]->mGroupID);
                got.insert(hits[k]->mIndex);
            }
            std::set<u32> want;
            for (auto& pr : expected) want.insert(pr.second);
            EXPECT_EQ(got, want);
        }
    }
    zone->release();
}

TEST(ZoneQueryTest, OutsideTheGridTheWholeWorldElementAnswers) {
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10), new nZone::ShapeInfoGlobal()});
    zone->mSearchMode = 2;
    std::vector<ZtAABB> boxes(2);
    zone->mLayoutElementArray[0].mpShapeInfo->getAABB(&boxes[0]);
    boxes[1] = boxes[0];
    zone->mpGrid = makeGrid({boxes[0]});
    sZone system;
    system.addLayout(zone);
    tListener l;
    system.attachListener(&l, 0);
    l.mPriorityRuleType = 2;
    l.mPos = ZtVector3(500, 0, 0);
    auto hits = hitsOf(system, l);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->mIndex, 1u);
    l.mTargetShapeType = ShapeInfoBase::TYPE_GLOBAL;
    EXPECT_EQ(hitsOf(system, l).size(), 1u);
    l.mTargetShapeType = ShapeInfoBase::TYPE_SPHERE;
    EXPECT_TRUE(hitsOf(system, l).empty());
    // Inside the grid the cell answers.
    l.mTargetShapeType = cZoneListener::ANY_SHAPE;
    l.mPos = ZtVector3(1, 0, 0);
    hits = hitsOf(system, l);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0]->mIndex, 0u);
    zone->release();
}

TEST(ZoneQueryTest, WorldOffsetMovesTheQueryPoint) {
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10)});
    sZone system;
    system.addLayout(zone);
    tListener l;
    system.attachListener(&l, 0);
    l.mPos = ZtVector3(100, 0, 0);
    EXPECT_FALSE(system.updateListener(&l));
    system.shiftWorld(ZtVector3(50, 0, 0), ZtVector3());
    system.shiftWorld(ZtVector3(50, 0, 0), ZtVector3());
    EXPECT_EQ(system.getLayout(0)->mWorldOffset, ZtVector3(100, 0, 0));
    EXPECT_TRUE(system.updateListener(&l));
    system.shiftWorld(ZtVector3(), ZtVector3(1, 2, 3));
    EXPECT_EQ(system.getLayout(0)->mWorldOffset, ZtVector3(1, 2, 3));
    EXPECT_TRUE(system.getLayout(0)->mFlgEnableApplyOffset);
    zone->release();
}

TEST(ZoneQueryTest, QueriesFromSeveralThreadsAgreeWithTheMainThread) {
    std::mt19937 gen(9);
    Scene scene = randomScene(gen, 60);
    rZone* zone = makeZone(scene.shapes);
    zone->mSearchMode = 2;
    zone->mpGrid = makeGrid(scene.boxes);
    zone->mGridEntryArray = makeEntries(scene.boxes);
    sZone system;
    system.addLayout(zone);
    std::vector<ZtVector3> points;
    std::uniform_real_distribution<f32> pos(-150.f, 150.f);
    for (int i = 0; i < randomCases(2000); ++i) points.push_back(ZtVector3(pos(gen), 0, pos(gen)));
    std::vector<std::set<u32>> expected;
    {
        tListener l;
        l.mPriorityRuleType = 2;
        system.attachListener(&l, 0);
        for (const ZtVector3& p : points) {
            l.mPos = p;
            expected.push_back(indexSet(hitsOf(system, l)));
        }
    }
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // All threads start querying together.
            ready.fetch_add(1);
            while (ready.load() < 4) std::this_thread::yield();
            tListener l;
            l.mPriorityRuleType = 2;
            system.attachListener(&l, 0);
            for (size_t i = 0; i < points.size(); ++i) {
                l.mPos = points[i];
                if (indexSet(hitsOf(system, l)) != expected[i]) ++mismatches[t];
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
    zone->release();
}

// ---------------------------------------------------------------------------
// Layout building

TEST(ZoneQueryTest, SharedPoolsAndShapesFollowTheResourceFlags) {
    rZone* zone = makeZone({sphereAt(ZtVector3(), 10)});
    zone->mContentsPool.mContentsListArray.push(new nZone::cContentsPool::cContentsList());
    zone->mLayoutElementArray[0].mpShapeInfo->mIsNativeData = true;
    {
        cZoneLayout own;
        own.setResource(zone);
        EXPECT_NE(own.mpContentsPool, &zone->mContentsPool);
        EXPECT_EQ(own.mpContentsPool->getListNum(), 1u);
        EXPECT_NE(own.getElement(0)->mpShapeInfo, zone->mLayoutElementArray[0].mpShapeInfo);
    }
    zone->mFlags |= rZone::FLAG_SHARED_CONTENTS | rZone::FLAG_SHARED_SHAPES;
    {
        cZoneLayout shared;
        shared.setResource(zone);
        EXPECT_EQ(shared.mpContentsPool, &zone->mContentsPool);
        cLayoutElement* e = shared.getElement(0);
        EXPECT_EQ(e->mpShapeInfo, zone->mLayoutElementArray[0].mpShapeInfo);
        EXPECT_TRUE(e->mIsShapeBorrowed);
        e->setDynamic(true); // native shape: no effect
        EXPECT_FALSE(e->mIsDynamic);
    }
    // The pool and the shape outlive the layouts.
    EXPECT_EQ(zone->mContentsPool.getListNum(), 1u);
    EXPECT_EQ(zone->mLayoutElementArray[0].mpShapeInfo->getType(), 4u);
    zone->release();
}

TEST(ZoneQueryTest, RebuildingKeepsElementsAndDropsTreesAndQueues) {
    rZone* big = makeZone({sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(), 10), sphereAt(ZtVector3(), 10)});
    big->mSearchMode = 2;
    big->createGroupManagers(1);
    cZoneLayout layout;
    layout.setResource(big);
    cLayoutElement* first = layout.getElement(0);
    ZtObject* firstManager = layout.getGroupManager(0);
    for (u32 i = 0; i < 3; ++i) layout.getElement(i)->setDynamic(true);
    layout.update(); // three leaves
    ASSERT_EQ(layout.mpDynamicBvhMaster->getLeafNum(), 3u);
    const ZtVector3 nudge(1, 0, 0);
    layout.getElement(2)->mpShapeInfo->translate(&nudge);
    layout.getElement(2)->setDynamic(true); // queued, then the element goes away
    layout.setResource(big);               // rebuild with the same resource
    EXPECT_EQ(layout.getElement(0), first);
    EXPECT_EQ(first->mpOwner, &layout);
    EXPECT_NE(layout.getGroupManager(0), nullptr);
    (void)firstManager;
    // A smaller resource cuts elements that had leaves and queued requests.
    rZone* small = makeZone({sphereAt(ZtVector3(), 10)});
    small->mSearchMode = 2;
    layout.getElement(2)->setDynamic(true);
    layout.setResource(small);
    EXPECT_EQ(layout.getElementNum(), 1u);
    layout.update();
    EXPECT_EQ(layout.getElement(0)->mpBvhLeaf, nullptr);
    layout.getElement(0)->setDynamic(true);
    layout.update();
    EXPECT_EQ(layout.mpDynamicBvhMaster->getLeafNum(), 1u);
    big->release();
    small->release();
}

// One job of the job-thread test: a listener of its own, a run of points
// with their expected hits, and one element to turn dynamic.
struct QueryJob {
    sZone* system = nullptr;
    cZoneLayout* layout = nullptr;
    const std::vector<ZtVector3>* points = nullptr;
    const std::vector<std::set<u32>>* expected = nullptr;
    u32 element = 0;
    std::atomic<u32> mismatches{0};
    std::atomic<u32> slotMask{0};
};

void runQueryJob(void* object) {
    auto* job = static_cast<QueryJob*>(object);
    tListener l;
    l.mPriorityRuleType = 2;
    job->system->attachListener(&l, 0);
    job->slotMask.fetch_or(1u << sZone::getQuerySlot());
    for (size_t i = 0; i < job->points->size(); ++i) {
        l.mPos = (*job->points)[i];
        if (indexSet(hitsOf(*job->system, l)) != (*job->expected)[i]) job->mismatches.fetch_add(1);
    }
    // Static shapes stay where they are: the request only queues.
    job->layout->getElement(job->element)->setDynamic(true);
}

TEST(ZoneQueryTest, JobThreadsQueryInTheirOwnSlotsAndQueueDynamicElements) {
    TestProcessor processor(16);
    auto* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    main->setJobThreadNum(3);
    main->move();
    {
        std::mt19937 gen(31);
        Scene scene = randomScene(gen, 60);
        rZone* zone = makeZone(scene.shapes);
        zone->mSearchMode = 2;
        zone->mpGrid = makeGrid(scene.boxes);
        zone->mGridEntryArray = makeEntries(scene.boxes);
        sZone system;
        system.addLayout(zone);
        cZoneLayout* layout = system.getLayout(0);
        std::vector<ZtVector3> points;
        std::uniform_real_distribution<f32> pos(-150.f, 150.f);
        for (int i = 0; i < randomCases(100); ++i) points.push_back(ZtVector3(pos(gen), 0, pos(gen)));
        std::vector<std::set<u32>> expected;
        for (const ZtVector3& p : points) expected.push_back(bruteForce(layout, p));

        std::vector<std::unique_ptr<QueryJob>> jobs;
        for (u32 j = 0; j < 12; ++j) {
            auto job = std::make_unique<QueryJob>();
            job->system = &system;
            job->layout = layout;
            job->points = &points;
            job->expected = &expected;
            job->element = j;
            ASSERT_TRUE(main->addJob(job.get(), &runQueryJob));
            jobs.push_back(std::move(job));
        }
        main->flushJobs(0);
        u32 slots = 0;
        for (auto& job : jobs) {
            EXPECT_EQ(job->mismatches.load(), 0u);
            slots |= job->slotMask.load();
        }
        EXPECT_EQ(slots & (1u << sZone::SHARED_SLOT), 0u) << "job threads have slots of their own";
        system.move();
        ASSERT_NE(layout->mpDynamicBvhMaster, nullptr);
        EXPECT_EQ(layout->mpDynamicBvhMaster->getLeafNum(), 12u);
        EXPECT_EQ(layout->mpDynamicBvhMaster->getPendingNum(), 0u);
        zone->release();
    }
    delete main;
}

} // namespace

namespace {

// An object whose vector3 property the listener follows.
class tMover : public ZtObject {
public:
    ZtVector3 mPos;
};

TEST(ZoneQueryTest, ListenerExCollectsHitsAndFollowsItsProperty) {
    cZoneListenerEx l;
    ZtVector3 out(9, 9, 9);
    EXPECT_EQ(*l.getPosition(&out), ZtVector3()); // unbound
    tMover mover;
    mover.mPos = ZtVector3(3, 4, 5);
    l.mPositionProperty = ZtProperty::member("mPos", ZtProperty::TYPE_VECTOR3, &mover, &mover.mPos);
    EXPECT_EQ(*l.getPosition(&out), ZtVector3(3, 4, 5));

    cLayoutElement a, b, c;
    EXPECT_EQ(l.addHitElement(&a), 0u);
    EXPECT_EQ(l.mLayoutElementArrayMax, 2u); // grows by two
    EXPECT_EQ(l.addHitElement(&b), 1u);
    l.mFlgAutoExpandBuffer = false;
    EXPECT_EQ(l.addHitElement(&c), 2u); // full: the capacity, nothing stored
    EXPECT_EQ(l.getHitElementNum(), 2u);
    EXPECT_EQ(l.getHitElement(2), nullptr);
    ASSERT_TRUE(l.resizeHitArray(1));
    EXPECT_EQ(l.getHitElementNum(), 1u);
    EXPECT_EQ(l.getHitElement(0), &a);

    // Through the zone system: the property's position, hits appended.
    sZone system;
    rZone* zone = makeZone({sphereAt(ZtVector3(3, 4, 5), 1), sphereAt(ZtVector3(), 1)});
    system.addLayout(zone);
    cZoneListenerEx ex;
    ex.mPositionProperty = ZtProperty::member("mPos", ZtProperty::TYPE_VECTOR3, &mover, &mover.mPos);
    ASSERT_TRUE(system.attachListener(&ex, 0));
    EXPECT_TRUE(system.updateListener(&ex));
    ASSERT_EQ(ex.getHitElementNum(), 1u);
    EXPECT_EQ(ex.getHitElement(0)->mIndex, 0u);
    EXPECT_EQ(ex.getWorldOffset(), ZtVector3());
    system.detachListener(&ex);
    EXPECT_EQ(ex.mpZoneLayout, nullptr);
    EXPECT_FALSE(system.updateListener(&ex));
    zone->release();
}

} // namespace

namespace {

TEST(ZoneQueryTest, RequestsFromThreadsWithoutAJobIndexAreAllKept) {
    constexpr u32 kThreads = 4, kPerThread = 50, kRounds = 100;
    std::vector<ShapeInfoBase*> shapes;
    for (u32 i = 0; i < kThreads * kPerThread; ++i) shapes.push_back(sphereAt(ZtVector3(f32(i), 0, 0), 1));
    rZone* zone = makeZone(shapes);
    zone->mSearchMode = 2;
    cZoneLayout layout;
    layout.setResource(zone);
    std::atomic<u32> ready{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            for (u32 r = 0; r < kRounds; ++r)
                for (u32 i = t * kPerThread; i < (t + 1) * kPerThread; ++i) layout.getElement(i)->setDynamic(true);
        });
    }
    for (auto& t : threads) t.join();
    cZoneLayout::cDynamicBVHMaster* master = layout.mpDynamicBvhMaster;
    ASSERT_NE(master, nullptr);
    u32 queued = 0;
    for (const ZtArray& list : master->mPendingList) queued += list.getLength();
    EXPECT_EQ(master->getPendingNum(), kThreads * kPerThread * kRounds);
    EXPECT_EQ(queued, kThreads * kPerThread * kRounds);
    layout.update();
    EXPECT_EQ(master->getLeafNum(), kThreads * kPerThread);
    zone->release();
}

} // namespace
