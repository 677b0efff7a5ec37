// The collider's lasting record set and its box trees against brute force:
// over random node boxes, every active (registered this step or kept in the
// list's set) hears exactly the pairs an all-pairs overlap check finds under
// the Group and Attribute rules, with and without the trees, serially and
// on job threads alike; the nodes hit hear of it in the same order either
// way; every registered node's owner is told once per step.

#include "collision/node/sCollisionCollider.h"

#include "collision/node/sCollisionNode.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

using namespace collisiontest;

namespace {

using CNode = nCollision::cCollisionNodeObject;

struct Event {
    u32 event;
    const CNode* node;
    const CNode* other;
    u32 user;
    bool operator<(const Event& o) const {
        return std::tie(event, node, other, user) < std::tie(o.event, o.node, o.other, o.user);
    }
    bool operator==(const Event& o) const { return !(*this < o) && !(o < *this); }
};

// Hears the actives' events and, as every node's owner, the notices of the
// nodes hit and the once-per-step refresh calls.
class SetListener : public ZtObject {
    ZT_OBJECT(SetListener)

public:
    std::mutex lock;
    std::vector<Event> events;
    std::vector<Event> told;
    std::set<std::thread::id> threads;
    // A slow listener keeps a check job busy long enough for the job
    // threads to take the others.
    bool slow = false;
    void onEvent(u32 event, CNode* node, CNode* other, ZtCollision::Contact*, u32 user, u32, u32, u32, u32) {
        if (slow && event == 2) std::this_thread::sleep_for(std::chrono::microseconds(300));
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
        events.push_back({event, node, other, user});
    }
    u32 onTold(u32 event, CNode* self, CNode* other, ZtCollision::Contact*, u32 user, u32, u32, u32, u32) {
        std::lock_guard<std::mutex> hold(lock);
        told.push_back({event, self, other, user});
        return 0;
    }
};

// One per node, its owner: counts the owner callback (the node's refresh
// notice) and hands the node's hit notices to the teller.
class Prepared : public ZtObject {
    ZT_OBJECT(Prepared)

public:
    SetListener* teller = nullptr;
    u32 count = 0;
    void onPrepare() { ++count; }
    u32 onTold(u32 event, CNode* self, CNode* other, ZtCollision::Contact* c, u32 user, u32 a5, u32 i, u32 j,
               u32 a8) {
        return teller->onTold(event, self, other, c, user, a5, i, j, a8);
    }
};

} // namespace

ZtDTIT<SetListener> SetListener::DTI("ColliderSetTestListener", &ZtObject::DTI, sizeof(SetListener), 0, 0, 0);
ZtDTIT<Prepared> Prepared::DTI("ColliderSetTestPrepared", &ZtObject::DTI, sizeof(Prepared), 0, 0, 0);

namespace {

constexpr u32 NODES = 80;
// Roles by node index.
constexpr u32 PLAIN_END = 30;          // 0-29 registered as plain nodes every step
constexpr u32 STEP_ACTIVE_END = 10;    // 0-9 also registered as actives every step
constexpr u32 PASSIVE_BEGIN = 30;      // 30-59 kept as passive records
constexpr u32 PASSIVE_END = 60;
constexpr u32 SET_ACTIVE_A_END = 35;   // 30-34 also kept as active records
constexpr u32 SET_ACTIVE_B_BEGIN = 60; // 60-64 kept as active records only
constexpr u32 SET_ACTIVE_B_END = 65;   // 65-79 never registered

struct World {
    std::vector<std::unique_ptr<ZtGeomAABB>> shapes;
    std::vector<std::unique_ptr<sCollision::Node>> nodes;
    std::vector<std::unique_ptr<Prepared>> owners;
};

ZtAABB randomBox(std::mt19937& rng) {
    std::uniform_real_distribution<f32> pos(-5.f, 5.f), half(0.4f, 2.2f);
    const ZtVector3 c(pos(rng), pos(rng), pos(rng));
    const ZtVector3 h(half(rng), half(rng), half(rng));
    return ZtAABB{c - h, c + h};
}

World makeWorld(u32 seed, SetListener& teller) {
    std::mt19937 rng(seed);
    World w;
    for (u32 k = 0; k < NODES; ++k) {
        auto s = std::make_unique<ZtGeomAABB>();
        s->mAABB = randomBox(rng);
        auto n = std::make_unique<sCollision::Node>(s.get(), 0xFFFFFFFFu, k, nullptr);
        if (k % 5 == 0) n->Group = 7; // a shared group
        n->Attribute = 1u << (rng() % 3) | (rng() % 2 == 0 ? 8u : 0u);
        auto owner = std::make_unique<Prepared>();
        owner->teller = &teller;
        n->setOwner(owner.get(), static_cast<CNode::OwnerCallback>(&Prepared::onPrepare));
        n->setHitCallback(owner.get(), static_cast<sCollision::Node::HitMethod>(&Prepared::onTold));
        w.shapes.push_back(std::move(s));
        w.nodes.push_back(std::move(n));
        w.owners.push_back(std::move(owner));
    }
    return w;
}

bool overlap(const ZtAABB& a, const ZtAABB& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

u32 userOf(u32 k) { return k < STEP_ACTIVE_END ? 100 + k : 200 + k; }

// The actives of one step in check order: this step's registrations, then
// the kept active records in the order they were added.
std::vector<u32> activeOrder() {
    std::vector<u32> order;
    for (u32 k = 0; k < STEP_ACTIVE_END; ++k) order.push_back(k);
    for (u32 k = PASSIVE_BEGIN; k < SET_ACTIVE_A_END; ++k) order.push_back(k);
    for (u32 k = SET_ACTIVE_B_BEGIN; k < SET_ACTIVE_B_END; ++k) order.push_back(k);
    return order;
}

struct Expected {
    std::multiset<Event> hits; // events 0 and 4
    std::multiset<Event> done; // event 2
    std::vector<std::multiset<Event>> toldPerActive;
};

Expected bruteForce(const World& w, bool tree) {
    Expected e;
    for (u32 a : activeOrder()) {
        const sCollision::Node* an = w.nodes[a].get();
        std::multiset<Event> told;
        bool any = false;
        for (u32 p = 0; p < PASSIVE_END; ++p) {
            const sCollision::Node* pn = w.nodes[p].get();
            if (p == a || an->Group == pn->Group || (an->Attribute & pn->Attribute) == 0) continue;
            if (!overlap(w.shapes[a]->mAABB, w.shapes[p]->mAABB)) continue;
            any = true;
            e.hits.insert({0, an, pn, userOf(a)});
            if (!tree) e.hits.insert({4, an, pn, userOf(a)});
            told.insert({1, pn, an, userOf(a)});
        }
        if (any) e.done.insert({2, an, nullptr, userOf(a)});
        e.toldPerActive.push_back(told);
    }
    return e;
}

struct RunLog {
    std::vector<std::vector<Event>> events; // per frame
    std::vector<std::vector<Event>> told;
    std::set<std::thread::id> threads;
};

// Frames of one collider over a world whose boxes move every frame; the
// kept records are added in the first frame. Each frame is checked against
// brute force; the events are returned for comparing runs.
RunLog runFrames(sCollision::Collider& c, World& w, SetListener& l, bool tree, bool parallel, u32 seed) {
    const auto cb = static_cast<sCollision::ActiveNodeInfo::Callback>(&SetListener::onEvent);
    c.init();
    c.setParallel(parallel, parallel);
    std::mt19937 rng(seed);
    RunLog run;
    for (u32 frame = 0; frame < 4; ++frame) {
        l.events.clear();
        l.told.clear();
        for (auto& o : w.owners) o->count = 0;
        if (frame > 0)
            for (auto& s : w.shapes) s->mAABB = randomBox(rng);
        c.beginFrame();
        sCollision::NodeList* list = c.getNodeList(0, 0);
        list->mbUseTree = tree;
        for (u32 k = 0; k < PLAIN_END; ++k) c.registerNode(w.nodes[k].get(), 0x1);
        for (u32 k = 0; k < STEP_ACTIVE_END; ++k) c.registerActive(w.nodes[k].get(), 0x1, &l, cb, userOf(k), 0);
        if (frame == 0) {
            for (u32 k = PASSIVE_BEGIN; k < PASSIVE_END; ++k) list->addColliderPassive(w.nodes[k].get());
            for (u32 k = PASSIVE_BEGIN; k < SET_ACTIVE_A_END; ++k)
                list->addColliderActive(w.nodes[k].get(), &l, cb, nullptr, nullptr, userOf(k), 0);
            for (u32 k = SET_ACTIVE_B_BEGIN; k < SET_ACTIVE_B_END; ++k)
                list->addColliderActive(w.nodes[k].get(), &l, cb, nullptr, nullptr, userOf(k), 0);
        }
        c.move();

        EXPECT_EQ(list->getColliderPassiveNum(), PASSIVE_END - PASSIVE_BEGIN);
        EXPECT_EQ(list->getColliderActiveNum(), (SET_ACTIVE_A_END - PASSIVE_BEGIN) + (SET_ACTIVE_B_END - SET_ACTIVE_B_BEGIN));
        EXPECT_EQ(list->getPassiveTree().getLeafNum(), tree ? PASSIVE_END - PASSIVE_BEGIN : 0u);
        EXPECT_EQ(list->getGroupTree().getLeafNum(), tree ? list->getGroupNum() : 0u);

        // Every registered node's owner hears of the step once.
        for (u32 k = 0; k < NODES; ++k) {
            const bool registered = k < PASSIVE_END || (k >= SET_ACTIVE_B_BEGIN && k < SET_ACTIVE_B_END);
            EXPECT_EQ(w.owners[k]->count, registered ? 1u : 0u) << "node " << k << " frame " << frame;
        }

        const Expected e = bruteForce(w, tree);
        std::multiset<Event> hits, done;
        for (const Event& ev : l.events) {
            if (ev.event == 0 || ev.event == 4) hits.insert(ev);
            else if (ev.event == 2) done.insert(ev);
            else ADD_FAILURE() << "event " << ev.event;
        }
        EXPECT_GT(std::count_if(e.hits.begin(), e.hits.end(), [](const Event& ev) { return ev.event == 0; }), 20)
            << "the world is too sparse to test";
        EXPECT_EQ(hits, e.hits) << "frame " << frame;
        EXPECT_EQ(done, e.done) << "frame " << frame;
        // The nodes hit hear of it after the checks, grouped by active in
        // check order.
        u32 at = 0;
        for (const auto& group : e.toldPerActive) {
            std::multiset<Event> got;
            for (u32 k = 0; k < group.size() && at < l.told.size(); ++k) got.insert(l.told[at++]);
            EXPECT_EQ(got, group) << "frame " << frame;
        }
        EXPECT_EQ(at, l.told.size());
        run.events.push_back(l.events);
        run.told.push_back(l.told);
        for (auto& o : w.owners) o->count = 0;
    }
    run.threads = l.threads;
    return run;
}

class ColliderSetTest : public CollisionFixture {};

TEST_F(ColliderSetTest, KeptRecordsAndTreesFindWhatBruteForceFinds) {
    TestProcessor processor(16);
    mMain->setJobThreadNum(8);
    mMain->move();
    struct Case {
        const char* what;
        bool tree;
        bool parallel;
    };
    const Case cases[] = {
        {"serial, no trees", false, false},
        {"serial, trees", true, false},
        {"jobs, no trees", false, true},
        {"jobs, trees", true, true},
    };
    std::vector<RunLog> runs;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SetListener teller;
        teller.slow = k.parallel;
        World w = makeWorld(41, teller);
        sCollision::Collider c;
        runs.push_back(runFrames(c, w, teller, k.tree, k.parallel, 99));
        if (k.parallel) EXPECT_GT(runs.back().threads.size(), 1u) << "the checks ran on job threads";
    }
    // Serial and job runs tell the same nodes the same things in one order
    // (node addresses differ between worlds: compare the user values).
    for (u32 r = 2; r < 4; ++r) {
        const RunLog& serial = runs[r - 2];
        const RunLog& jobs = runs[r];
        for (u32 f = 0; f < serial.told.size(); ++f) {
            ASSERT_EQ(serial.told[f].size(), jobs.told[f].size());
            for (u32 k = 0; k < serial.told[f].size(); ++k) EXPECT_EQ(serial.told[f][k].user, jobs.told[f][k].user);
        }
    }
}

// One active box at the origin against kept passive boxes: removals take
// records out of the set and the tree (a pending one never joins), a
// removal naming another list's record is ignored, a disabled passive is
// neither refreshed nor re-armed, and the group-tree flag lasts until
// clearFlags.
TEST_F(ColliderSetTest, RemovalsDisabledRecordsAndTreeFlags) {
    SetListener teller;
    std::vector<std::unique_ptr<ZtGeomAABB>> shapes;
    std::vector<std::unique_ptr<sCollision::Node>> nodes;
    std::vector<std::unique_ptr<Prepared>> owners;
    auto make = [&](f32 x) {
        auto s = std::make_unique<ZtGeomAABB>();
        s->mAABB = ZtAABB{ZtVector3(x - 1, -1, -1), ZtVector3(x + 1, 1, 1)};
        auto n = std::make_unique<sCollision::Node>(s.get(), 0xFFFFFFFFu, 0, nullptr);
        auto o = std::make_unique<Prepared>();
        o->teller = &teller;
        n->setOwner(o.get(), static_cast<CNode::OwnerCallback>(&Prepared::onPrepare));
        n->setHitCallback(o.get(), static_cast<sCollision::Node::HitMethod>(&Prepared::onTold));
        shapes.push_back(std::move(s));
        owners.push_back(std::move(o));
        nodes.push_back(std::move(n));
        return nodes.back().get();
    };
    sCollision::Node* active = make(0);
    sCollision::Node* p1 = make(1);
    sCollision::Node* p2 = make(-1);
    sCollision::Node* p3 = make(0.5f);
    sCollision::Node* plain = make(0.2f);
    const auto cb = static_cast<sCollision::ActiveNodeInfo::Callback>(&SetListener::onEvent);

    sCollision::Collider c;
    c.init();
    c.setParallel(false, false);
    sCollision::NodeList* list = c.getNodeList(0, 0);
    sCollision::NodeList* other = c.getNodeList(1, 0);
    list->mbUseTree = true;
    auto* r1 = list->addColliderPassive(p1);
    auto* r2 = list->addColliderPassive(p2);
    auto* foreign = other->addColliderPassive(p3);
    // Runs one frame of one step; returns the nodes the active hit.
    auto step = [&](bool withPlain) {
        teller.events.clear();
        for (auto& o : owners) o->count = 0;
        c.beginFrame();
        if (withPlain) c.registerNode(plain, 0x1);
        c.registerActive(active, 0x1, &teller, cb, 1, 0);
        c.move();
        std::set<const CNode*> hit;
        for (const Event& e : teller.events)
            if (e.event == 0) hit.insert(e.other);
        return hit;
    };
    using Hit = std::set<const CNode*>;

    EXPECT_EQ(step(false), (Hit{p1, p2}));
    EXPECT_EQ(list->getPassiveTree().getLeafNum(), 2u);
    EXPECT_EQ(other->getColliderPassiveNum(), 1u);

    // A merged record leaves; one added and removed before the update never
    // joins; another list's record is not this list's to remove.
    list->removeColliderPassive(r1);
    list->removeColliderPassive(list->addColliderPassive(p3));
    list->removeColliderPassive(foreign);
    EXPECT_EQ(step(false), (Hit{p2}));
    EXPECT_EQ(list->getColliderPassiveNum(), 1u);
    EXPECT_EQ(list->getColliderPassive(0), r2);
    EXPECT_EQ(list->getPassiveTree().getLeafNum(), 1u);
    EXPECT_EQ(other->getColliderPassiveNum(), 1u);
    EXPECT_EQ(other->getColliderPassive(0), foreign);
    EXPECT_EQ(owners[1]->count, 0u) << "a removed record's node is no longer refreshed";

    // A disabled passive keeps its mark and its old box.
    r2->mbEnable = false;
    const ZtAABB before = p2->getBoundingAABB();
    shapes[2]->mAABB = ZtAABB{ZtVector3(-9, -1, -1), ZtVector3(-7, 1, 1)};
    step(false);
    EXPECT_EQ(owners[2]->count, 0u);
    EXPECT_EQ(p2->getBoundingAABB().minpos, before.minpos);
    r2->mbEnable = true;
    EXPECT_EQ(step(false), Hit{}) << "enabled again, it is refreshed where it went";
    EXPECT_EQ(owners[2]->count, 1u);
    EXPECT_EQ(p2->getBoundingAABB().minpos, ZtVector3(-9, -1, -1));

    // The group tree: built with either flag; clearFlags ends the second.
    list->mbUseTree = false;
    list->mbUseGroupTree = true;
    EXPECT_EQ(step(true), (Hit{plain}));
    EXPECT_EQ(list->getGroupNum(), 1u);
    EXPECT_EQ(list->getGroupTree().getLeafNum(), 1u);
    c.clearFlags();
    EXPECT_FALSE(list->mbUseGroupTree);
    step(true);
    EXPECT_EQ(list->getGroupTree().getLeafNum(), 0u);

    // Releasing the pools empties the group tree with the groups, so a
    // check now against the step finds nothing left in it.
    list->mbUseTree = true;
    EXPECT_EQ(step(true), (Hit{plain}));
    EXPECT_EQ(list->getGroupTree().getLeafNum(), 1u);
    c.registerNode(plain, 0x1);
    c.move();
    c.releasePools();
    EXPECT_EQ(list->getGroupTree().getLeafNum(), 0u);
    teller.events.clear();
    c.checkNow(active, 0x1, 0, &teller, cb, nullptr, nullptr, 1, 0);
    EXPECT_TRUE(teller.events.empty());
}

} // namespace

namespace {

// Threads without a slot of their own (neither main, job nor physics
// threads) share the last slot: records they add or remove at once all
// arrive.
TEST(ColliderSetSharedSlot, ThreadsSharingTheLastSlotLoseNoRecord) {
    sCollision::NodeList list;
    constexpr u32 THREADS = 4, EACH = 20000;
    std::vector<std::thread> threads;
    std::vector<sCollision::NodeList::ColliderPassive*> dropped[THREADS];
    std::atomic<u32> ready{0};
    for (u32 t = 0; t < THREADS; ++t)
        threads.emplace_back([&list, &dropped, &ready, t] {
            EXPECT_EQ(getCurrentThreadSlot(), nCollisionThread::SHARED_SLOT);
            // All start together, so the pushes overlap.
            ready.fetch_add(1);
            while (ready.load() < THREADS) std::this_thread::yield();
            for (u32 i = 0; i < EACH; ++i) {
                auto* passive = list.addColliderPassive(nullptr);
                list.addColliderActive(nullptr, nullptr, nullptr, nullptr, nullptr, i, 1);
                if (i % 3 == 0) dropped[t].push_back(passive);
            }
            for (auto* record : dropped[t]) list.removeColliderPassive(record);
        });
    for (std::thread& t : threads) t.join();
    list.updateColliderSet();
    EXPECT_EQ(list.getColliderActiveNum(), THREADS * EACH);
    EXPECT_EQ(list.getColliderPassiveNum(), THREADS * (EACH - (EACH + 2) / 3)); // every third one removed
}

} // namespace
