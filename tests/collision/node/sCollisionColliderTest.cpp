// The collider against brute force: every active registration's events
// over all registered nodes under the Group, Attribute, box and pair-filter
// rules; serial and job runs tell the same things in the same order.

#include "collision/node/sCollisionCollider.h"

#include "collision/node/sCollisionNode.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <algorithm>
#include <chrono>
#include <map>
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
    u32 user, i, j;
    bool operator<(const Event& o) const {
        return std::tie(event, node, other, user, i, j) < std::tie(o.event, o.node, o.other, o.user, o.i, o.j);
    }
    bool operator==(const Event& o) const { return !(*this < o) && !(o < *this); }
};

class Listener : public ZtObject {
    ZT_OBJECT(Listener)

public:
    std::vector<Event> events;
    std::vector<Event> told; // event 1, as the other nodes' owners hear it
    std::set<const CNode*> refused;
    std::mutex lock;
    void onEvent(u32 event, CNode* node, CNode* other, ZtCollision::Contact* contact, u32 user, u32, u32 i, u32 j,
                 u32) {
        // Job runs call from job threads.
        std::lock_guard<std::mutex> hold(lock);
        if (event == 0) EXPECT_GE(contact->distance, -1e-4f) << "the distance is negated";
        events.push_back({event, node, other, user, i, j});
    }
    bool onPair(CNode*, CNode* other, u32, u32, u32) { return refused.count(other) == 0; }
    // The hit method of the nodes that are hit: (1, the node hit, the active
    // node, contact, the active registration's user value, 0, the hit node's
    // wrapper index, the active node's wrapper index, 0).
    u32 onTold(u32 event, CNode* self, CNode* other, ZtCollision::Contact*, u32 user, u32, u32 j, u32 i, u32) {
        std::lock_guard<std::mutex> hold(lock);
        told.push_back({event, self, other, user, i, j});
        return 0;
    }
};

} // namespace

ZtDTIT<Listener> Listener::DTI("ColliderTestListener", &ZtObject::DTI, sizeof(Listener), 0, 0, 0);

namespace {

class ColliderTest : public CollisionFixture {};

struct World {
    std::vector<std::unique_ptr<ZtGeomSphere>> shapes;
    std::vector<std::unique_ptr<sCollision::Node>> nodes;
    std::vector<ZtSphere> spheres;
};

World makeWorld(std::mt19937& rng, Listener& owner, u32 count) {
    World w;
    std::uniform_real_distribution<f32> pos(-4.f, 4.f), rad(0.3f, 1.5f);
    for (u32 k = 0; k < count; ++k) {
        auto s = std::make_unique<ZtGeomSphere>();
        s->mSphere.pos = ZtVector3(pos(rng), pos(rng), pos(rng));
        s->mSphere.r = rad(rng);
        auto n = std::make_unique<sCollision::Node>(s.get(), 0xFFFFFFFFu, k, nullptr);
        if (rng() % 4 == 0) n->Group = 7; // a shared group
        n->Attribute = 1u << (rng() % 3) | (rng() % 2 == 0 ? 8u : 0u);
        n->setHitCallback(&owner, static_cast<sCollision::Node::HitMethod>(&Listener::onTold));
        n->getGeometry(0)->updateAABB();
        w.spheres.push_back(s->mSphere);
        w.shapes.push_back(std::move(s));
        w.nodes.push_back(std::move(n));
    }
    return w;
}

bool spheresTouch(const ZtSphere& a, const ZtSphere& b) {
    const ZtVector3 d = a.center() - b.center();
    return d.dot(d) <= (a.r + b.r) * (a.r + b.r);
}

// One step of a collider over the world; every node plain, the first
// `actives` also active. Returns the listener's events.
void runStep(sCollision::Collider& c, World& w, u32 actives, Listener& l, bool parallel) {
    c.init();
    c.setParallel(parallel, parallel);
    c.beginFrame();
    for (auto& n : w.nodes) c.registerNode(n.get(), 0x1);
    for (u32 a = 0; a < actives; ++a)
        c.registerActive(w.nodes[a].get(), 0x1 | 0x100, &l,
                         static_cast<sCollision::ActiveNodeInfo::Callback>(&Listener::onEvent), nullptr,
                         static_cast<sCollision::ActiveNodeInfo::PairFilter>(&Listener::onPair), 100 + a, 1);
    c.move();
}

TEST_F(ColliderTest, EventsMatchBruteForceOverAllPairs) {
    std::mt19937 rng(36232);
    Listener owner;
    World w = makeWorld(rng, owner, 60);
    const u32 actives = 20;
    Listener l;
    for (u32 k = 0; k < w.nodes.size(); k += 9) l.refused.insert(w.nodes[k].get());
    sCollision::Collider c;
    runStep(c, w, actives, l, false);

    std::multiset<Event> expected0, expected4;
    std::vector<Event> expected2;
    std::vector<Event> expectedTold;
    for (u32 a = 0; a < actives; ++a) {
        const sCollision::Node* an = w.nodes[a].get();
        bool any = false;
        for (u32 p = 0; p < w.nodes.size(); ++p) {
            const sCollision::Node* pn = w.nodes[p].get();
            if (p == a || an->Group == pn->Group || (an->Attribute & pn->Attribute) == 0) continue;
            if (l.refused.count(pn) != 0) continue;
            if (!spheresTouch(w.spheres[a], w.spheres[p])) continue;
            any = true;
            expected0.insert({0, an, pn, 100 + a, 0, 0});
            expected4.insert({4, an, pn, 100 + a, 0, 0});
            expectedTold.push_back({1, pn, an, 100 + a, 0, 0});
        }
        if (any) expected2.push_back({2, an, nullptr, 100 + a, 0, 0});
    }
    std::multiset<Event> got0, got4;
    std::vector<Event> got2;
    for (const Event& e : l.events) {
        if (e.event == 0) got0.insert(e);
        else if (e.event == 4) got4.insert(e);
        else if (e.event == 2) got2.push_back(e);
        else ADD_FAILURE() << "event " << e.event;
    }
    EXPECT_GT(expected0.size(), 5u);
    EXPECT_EQ(got0, expected0);
    EXPECT_EQ(got4, expected4);
    EXPECT_EQ(got2, expected2);
    // Each hit is told to the other node's owner once, grouped by active
    // registration in registration order.
    ASSERT_EQ(owner.told.size(), expectedTold.size());
    for (u32 k = 0; k < expectedTold.size(); ++k) {
        EXPECT_EQ(owner.told[k].event, 1u);
        EXPECT_EQ(owner.told[k].node, expectedTold[k].node);
        EXPECT_EQ(owner.told[k].other, expectedTold[k].other);
        EXPECT_EQ(owner.told[k].user, expectedTold[k].user);
    }
}

TEST_F(ColliderTest, SerialAndJobRunsTellTheSame) {
    std::mt19937 rng(7);
    Listener ownerA, ownerB;
    World a = makeWorld(rng, ownerA, 30);
    std::mt19937 rng2(7);
    World b = makeWorld(rng2, ownerB, 30);
    Listener la, lb;
    sCollision::Collider ca, cb;
    runStep(ca, a, 10, la, false);
    runStep(cb, b, 10, lb, true);
    ASSERT_EQ(la.events.size(), lb.events.size());
    EXPECT_GT(ownerA.told.size(), 3u);
    // Node addresses differ between the worlds: compare by user id.
    for (u32 k = 0; k < ownerA.told.size() && k < ownerB.told.size(); ++k) {
        EXPECT_EQ(ownerA.told[k].user, ownerB.told[k].user);
        EXPECT_EQ(ownerA.told[k].i, ownerB.told[k].i);
    }
    EXPECT_EQ(ownerA.told.size(), ownerB.told.size());
}

// Units that move on the job threads register their nodes into their own
// thread slots' arrays; a step run as jobs over such registrations hears
// what a serial step over the same world registered on the main thread
// hears (told in slot order, so compared as sets).
TEST_F(ColliderTest, RegistrationsFromJobThreadsHearWhatMainThreadRegistrationsHear) {
    TestProcessor processor(16);
    mMain->setJobThreadNum(8);
    mMain->move();
    ASSERT_GT(mMain->getActiveJobThreadNum(), 1u);
    constexpr u32 NODES = 48, ACTIVES = 16, PER_JOB = 4;
    std::mt19937 rngA(11), rngB(11);
    Listener ownerA, ownerB, la, lb;
    World a = makeWorld(rngA, ownerA, NODES);
    World b = makeWorld(rngB, ownerB, NODES);
    sCollision::Collider ca, cb;
    runStep(ca, a, ACTIVES, la, false);

    cb.init();
    cb.setParallel(true, true);
    cb.beginFrame();
    struct Registrar {
        sCollision::Collider* c;
        World* w;
        Listener* l;
        u32 first;
        std::mutex* lock;
        std::set<u32>* slots;
    };
    std::mutex lock;
    std::set<u32> slots;
    std::vector<Registrar> jobs;
    for (u32 k = 0; k < NODES; k += PER_JOB) jobs.push_back({&cb, &b, &lb, k, &lock, &slots});
    const auto registerRange = [](void* object) {
        auto* r = static_cast<Registrar*>(object);
        // Long enough for the job threads to take the other jobs.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        for (u32 k = r->first; k < r->first + PER_JOB; ++k) {
            r->c->registerNode(r->w->nodes[k].get(), 0x1);
            if (k < ACTIVES)
                r->c->registerActive(r->w->nodes[k].get(), 0x1 | 0x100, r->l,
                                     static_cast<sCollision::ActiveNodeInfo::Callback>(&Listener::onEvent), nullptr,
                                     static_cast<sCollision::ActiveNodeInfo::PairFilter>(&Listener::onPair), 100 + k,
                                     1);
        }
        std::lock_guard<std::mutex> hold(*r->lock);
        r->slots->insert(getCurrentThreadSlot());
    };
    for (Registrar& r : jobs) ASSERT_TRUE(mMain->addJob(&r, +registerRange));
    mMain->flushJobs(2);
    EXPECT_GT(slots.size(), 1u) << "the registrations came from several thread slots";
    cb.move();

    // Node addresses differ between the worlds: compare by node index.
    const auto indexed = [](const World& w, const std::vector<Event>& events) {
        std::map<const CNode*, u32> index;
        for (u32 k = 0; k < w.nodes.size(); ++k) index[w.nodes[k].get()] = k;
        std::multiset<std::tuple<u32, u32, u32, u32>> out;
        for (const Event& e : events)
            out.insert({e.event, e.node != nullptr ? index.at(e.node) : ~0u,
                        e.other != nullptr ? index.at(e.other) : ~0u, e.user});
        return out;
    };
    EXPECT_GT(la.events.size(), 5u);
    EXPECT_EQ(indexed(a, la.events), indexed(b, lb.events));
    EXPECT_GT(ownerA.told.size(), 3u);
    EXPECT_EQ(indexed(a, ownerA.told), indexed(b, ownerB.told));
}

TEST_F(ColliderTest, StepsLayersAndNotifications) {
    std::mt19937 rng(1);
    Listener owner;
    World w = makeWorld(rng, owner, 2);
    w.nodes[0]->Group = 1;
    w.nodes[1]->Group = 2;
    w.nodes[0]->Attribute = w.nodes[1]->Attribute = 1;
    w.spheres[1] = w.spheres[0];
    w.shapes[1]->mSphere = w.shapes[0]->mSphere;
    w.nodes[1]->getGeometry(0)->updateAABB();
    Listener l;
    sCollision::Collider c;
    c.init();
    EXPECT_EQ(c.getLayerCount(), 8u);
    c.beginFrame();
    // Mask 0 and mask bits past the layers do nothing.
    c.registerNode(w.nodes[1].get(), 0);
    c.registerNode(w.nodes[1].get(), 1u << 9);
    const auto cb = static_cast<sCollision::ActiveNodeInfo::Callback>(&Listener::onEvent);
    c.registerActive(w.nodes[0].get(), 1, &l, cb, 5, 1);
    c.registerActive(w.nodes[0].get(), 1, &l, cb, 6, 1);
    c.move();
    EXPECT_TRUE(l.events.empty());
    // Step 1: the node is there; both registrations of one node are told.
    c.registerNode(w.nodes[1].get(), 1);
    c.registerActive(w.nodes[0].get(), 1, &l, cb, 5, 1);
    c.registerActive(w.nodes[0].get(), 1, &l, cb, 6, 1);
    c.getNodeList(0, 1)->mNotificationCount = 1;
    c.move();
    u32 zeros = 0, twos = 0, threes = 0;
    for (const Event& e : l.events) {
        zeros += e.event == 0;
        twos += e.event == 2;
        threes += e.event == 3;
    }
    EXPECT_EQ(zeros, 2u);
    EXPECT_EQ(twos, 2u);
    EXPECT_EQ(threes, 2u);
    // Step 2 has no list: dropped; the next frame makes room for it.
    l.events.clear();
    c.registerNode(w.nodes[1].get(), 1);
    c.registerActive(w.nodes[0].get(), 1, &l, cb, 5, 1);
    c.move();
    EXPECT_TRUE(l.events.empty());
    EXPECT_EQ(c.getNodeList(0, 2), nullptr);
    c.beginFrame();
    EXPECT_EQ(c.getNodeListCount(), 3u);
    ASSERT_NE(c.getNodeList(0, 2), nullptr);
    // A check now against an earlier step of this frame.
    c.registerNode(w.nodes[1].get(), 1);
    c.move();
    c.checkNow(w.nodes[0].get(), 1, 0, &l, cb, nullptr, nullptr, 9, 1);
    EXPECT_FALSE(l.events.empty());
    l.events.clear();
    c.checkNow(w.nodes[0].get(), 1, 1, &l, cb, nullptr, nullptr, 9, 1); // not run yet
    EXPECT_TRUE(l.events.empty());
}

// The collision system drives its own collider: the frame start empties
// the lists, its update runs the registered pairs (only while the collider
// is enabled), and a reset drops what was registered and unlocks again.
TEST_F(ColliderTest, PairsRegisteredThroughTheCollisionSystemHearOfEachOtherEachFrame) {
    Listener owner, l;
    ZtGeomSphere sa, sb;
    sa.mSphere.pos = ZtVector3(0, 0, 0);
    sa.mSphere.r = 1.f;
    sb.mSphere.pos = ZtVector3(1.5f, 0, 0);
    sb.mSphere.r = 1.f;
    sCollision::Node a(&sa, 0xFFFFFFFFu, 1, nullptr), b(&sb, 0xFFFFFFFFu, 2, nullptr);
    b.setHitCallback(&owner, static_cast<sCollision::Node::HitMethod>(&Listener::onTold));
    a.getGeometry(0)->updateAABB();
    b.getGeometry(0)->updateAABB();
    sCollision::Collider& c = mCollision->getCollider();
    ASSERT_EQ(c.getLayerCount(), 8u);
    const auto cb = static_cast<sCollision::ActiveNodeInfo::Callback>(&Listener::onEvent);

    struct FrameCase {
        const char* what;
        u32 steps;      // registrations and updates this frame
        bool enabled;   // collider enabled for the update
        bool resetFirst; // the system is reset between registration and update
        u32 hits;       // pairs told this frame
    };
    const FrameCase frames[] = {
        {"registered", 1, true, false, 1},
        {"nothing registered: last frame's lists are emptied", 0, true, false, 0},
        {"collider disabled", 1, false, false, 0},
        {"registered again", 1, true, false, 1},
        {"reset before the update drops the registrations", 1, true, true, 0},
        {"after a reset the collider takes registrations again", 1, true, false, 1},
        {"two steps, each with its own registrations", 2, true, false, 2},
    };
    for (const FrameCase& f : frames) {
        l.events.clear();
        owner.told.clear();
        mCollision->setColliderEnable(f.enabled);
        mCollision->preMove();
        EXPECT_EQ(c.getStep(), 0u) << f.what;
        for (u32 s = 0; s < std::max(f.steps, 1u); ++s) {
            if (s < f.steps) {
                c.registerNode(&b, 0x4);
                c.registerActive(&a, 0x4, &l, cb, 55, 1);
            }
            if (f.resetFirst) mCollision->reset();
            mCollision->move();
        }
        u32 zeros = 0, fours = 0, twos = 0;
        for (const Event& e : l.events) {
            zeros += e.event == 0;
            twos += e.event == 2;
            fours += e.event == 4;
            EXPECT_EQ(e.node, &a) << f.what;
            if (e.event != 2) EXPECT_EQ(e.other, &b) << f.what;
            EXPECT_EQ(e.user, 55u) << f.what;
        }
        EXPECT_EQ(zeros, f.hits) << f.what;
        EXPECT_EQ(fours, f.hits) << f.what;
        EXPECT_EQ(twos, f.hits) << f.what;
        ASSERT_EQ(owner.told.size(), f.hits) << f.what;
        for (const Event& e : owner.told) {
            EXPECT_EQ(e.event, 1u) << f.what;
            EXPECT_EQ(e.node, &b) << f.what;
            EXPECT_EQ(e.other, &a) << f.what;
            EXPECT_EQ(e.user, 55u) << f.what;
        }
    }
    mCollision->setColliderEnable(true);
}

} // namespace
