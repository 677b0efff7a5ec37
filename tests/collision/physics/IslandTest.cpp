#include "collision/physics/ContactGeneration.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

using namespace nPhysics;

namespace {

SystemDesc desc(u32 processors, u32 maxBodies = 128, u32 maxPairs = 1024) {
    SystemDesc d;
    d.maxBodies = maxBodies;
    d.maxPairs = maxPairs;
    d.maxJoints = 8;
    d.materialCount = 4;
    d.processorCount = processors;
    return d;
}

// A flat stage at y = 0 made of one large triangle pair.
struct Floor {
    StageFace faces[2];
    Floor() {
        const Vec4 a{-5000, 0, -5000, 0}, b{-5000, 0, 5000, 0}, c{5000, 0, 5000, 0}, d{5000, 0, -5000, 0};
        for (StageFace& f : faces) {
            f.triangle = true;
            f.normal = {0, 1, 0, 0};
            f.flags = 0x7E;
        }
        faces[0].a = a;
        faces[0].b = b;
        faces[0].c = c;
        faces[1].a = a;
        faces[1].b = c;
        faces[1].c = d;
    }
    static void query(void* ctx, System& w, u32 body, const ZtAABB& box, u32, u32) {
        if (box.minpos.y > 0.f) return;
        for (const StageFace& f : static_cast<Floor*>(ctx)->faces) w.contactFace(f, body);
    }
    void install(System& w) {
        StageQuery q;
        q.context = this;
        q.query = &Floor::query;
        w.setStageQuery(q);
    }
};

RigidBody* ball(System& w, const Vec4& pos, f32 r) {
    RigidBody* b = w.createBody();
    RigidBodyDesc d;
    ZtSphere s;
    s.r = r;
    d.addSphere(s, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    d.position = pos;
    d.maxLinearSpeed = 1000.f;
    d.maxAngularSpeed = 10.f;
    b->setup(d);
    return b;
}

RigidBody* box(System& w, const Vec4& pos, f32 half) {
    RigidBody* b = w.createBody();
    RigidBodyDesc d;
    ZtOBB o;
    o.coord = ZtMatrix::identity();
    o.extent = ZtVector3(half, half, half);
    d.addBox(o, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    d.position = pos;
    d.maxLinearSpeed = 1000.f;
    d.maxAngularSpeed = 10.f;
    d.staticFriction = d.kineticFriction = 0.6f;
    b->setup(d);
    return b;
}

struct UnionFind {
    std::vector<u32> parent;
    explicit UnionFind(u32 n) : parent(n) { std::iota(parent.begin(), parent.end(), 0u); }
    u32 find(u32 x) { return parent[x] == x ? x : parent[x] = find(parent[x]); }
    void join(u32 a, u32 b) { parent[find(a)] = find(b); }
};

struct CountingListener : ContactListener {
    std::atomic<u32> begins{0}, persists{0}, ends{0}, stageBegins{0};
    void onContactBegin(const ContactEventRecord& e) override {
        begins.fetch_add(1);
        if (e.bodyB == nullptr) stageBegins.fetch_add(1);
    }
    void onContactPersist(const ContactEventRecord&) override { persists.fetch_add(1); }
    void onContactEnd(RigidBody*, RigidBody*) override { ends.fetch_add(1); }
};

} // namespace

TEST(PhysicsIslands, MatchABruteForceUnionFind) {
    for (u32 seed : {1u, 2u, 3u}) {
        System w(desc(2));
        Floor floor;
        floor.install(w);
        std::mt19937 rng(seed);
        std::uniform_real_distribution<f32> u(-60.f, 60.f), h(5.f, 80.f);
        for (int i = 0; i < 70; ++i) ball(w, {u(rng), h(rng), u(rng), 0}, 6.f);
        w.step();
        UnionFind uf(w.mMaxBodies);
        std::set<u32> inPairs;
        for (u32 k = 0; k < w.mPairCacheCount; ++k) {
            const PairEntry& p = w.mPairCache[k];
            if (p.bodyB < w.mMaxBodies) {
                inPairs.insert(p.bodyA);
                inPairs.insert(p.bodyB);
                uf.join(p.bodyA, p.bodyB);
            }
        }
        std::map<u32, u32> islandOfRoot;
        for (u32 k = 0; k < w.mSapCount; ++k) {
            const u32 b = w.mSapOrder[k];
            const u32 island = w.mpBodyIsland[b];
            if (!inPairs.count(b)) {
                EXPECT_EQ(island, System::NO_ISLAND) << b;
                continue;
            }
            ASSERT_LT(island, w.mIslandCount);
            const u32 root = uf.find(b);
            auto it = islandOfRoot.find(root);
            if (it == islandOfRoot.end()) islandOfRoot[root] = island;
            else EXPECT_EQ(it->second, island) << "body " << b;
        }
        // Distinct sets never share an island.
        std::set<u32> islands;
        for (auto& [root, island] : islandOfRoot) EXPECT_TRUE(islands.insert(island).second);
        EXPECT_EQ(islands.size(), w.mIslandCount);
    }
}

TEST(PhysicsIslands, TheStageJoinsNothing) {
    System w(desc(1));
    Floor floor;
    floor.install(w);
    RigidBody* a = box(w, {-50, 9.9f, 0, 0}, 10.f);
    RigidBody* b = box(w, {50, 9.9f, 0, 0}, 10.f);
    w.step();
    // Each stands alone: no island joins them.
    const u32 ia = w.mpBodyIsland[a->mIndex], ib = w.mpBodyIsland[b->mIndex];
    EXPECT_TRUE(ia == System::NO_ISLAND || ia != ib);
    EXPECT_EQ(w.mPairCacheCount, 2u);
}

TEST(PhysicsIslands, QuietPilesSleepAndWakeTogether) {
    System w(desc(1));
    Floor floor;
    floor.install(w);
    RigidBody* low = box(w, {0, 10, 0, 0}, 10.f);
    RigidBody* high = box(w, {0, 30, 0, 0}, 10.f);
    u32 steps = 0;
    while (!(low->mpFlags->current & BODY_ASLEEP) && steps < 600) {
        w.step();
        ++steps;
    }
    ASSERT_TRUE(low->mpFlags->current & BODY_ASLEEP) << steps;
    EXPECT_TRUE(high->mpFlags->current & BODY_ASLEEP);
    EXPECT_GT(steps, 120u);
    const u32 island = w.mpBodyIsland[low->mIndex];
    EXPECT_TRUE(w.mIslands[island].flags & Island::ASLEEP);
    // The game wakes one body: the whole island wakes in the same frame.
    w.applyRequests();
    high->requestWake();
    w.applyRequests();
    EXPECT_FALSE(high->mpFlags->current & BODY_ASLEEP);
    EXPECT_FALSE(low->mpFlags->current & BODY_ASLEEP);
    EXPECT_EQ(w.mIslands[island].counter, 0u);
    // Sleep again, then a body added to the pile changes the island: all wake.
    steps = 0;
    while (!(low->mpFlags->current & BODY_ASLEEP) && steps < 600) {
        w.step();
        ++steps;
    }
    ASSERT_TRUE(low->mpFlags->current & BODY_ASLEEP);
    box(w, {0, 50.5f, 0, 0}, 10.f);
    w.step();
    w.step();
    EXPECT_FALSE(low->mpFlags->current & BODY_ASLEEP);
    EXPECT_FALSE(high->mpFlags->current & BODY_ASLEEP);
}

TEST(PhysicsIslands, LevelsRiseRingByRingAndSaturate) {
    // A column of 300 touching balls standing on the stage.
    System w(desc(1, 320, 1024));
    Floor floor;
    floor.install(w);
    std::vector<RigidBody*> column;
    // Wide enough apart that only neighbours share broad-phase pairs.
    for (int i = 0; i < 300; ++i) column.push_back(ball(w, {0, 19.9f + 39.9f * i, 0, 0}, 20.f));
    w.mGravityStep = Vec4{};
    w.step();
    EXPECT_EQ(w.mpBodyLevel[column[0]->mIndex], -128);
    s32 prev = -128;
    for (int i = 1; i < 300; ++i) {
        const s32 level = w.mpBodyLevel[column[i]->mIndex];
        EXPECT_EQ(level, std::min(-128 + i, 126)) << i;
        EXPECT_GE(level, prev) << i;
        prev = level;
    }
}

TEST(PhysicsIslands, BatchesNeverShareABodyAndOverflowIntoOneSerialBatch) {
    auto run = [](u32 processors, bool check) {
        System w(desc(processors));
        w.mGravityStep = Vec4{};
        // A hub touched by 40 balls: more contacts on one body than batches.
        RigidBody* hub = ball(w, {0, 500, 0, 0}, 50.f);
        std::vector<RigidBody*> rim;
        for (int i = 0; i < 40; ++i) {
            const f32 t = f32(i) * 0.61803f * 6.2831853f, y = -1.f + 2.f * (f32(i) + 0.5f) / 40.f;
            const f32 r = std::sqrt(1.f - y * y);
            rim.push_back(ball(w, {54.8f * r * std::cos(t), 500.f + 54.8f * y, 54.8f * r * std::sin(t), 0}, 5.f));
        }
        w.step();
        if (check) {
            EXPECT_TRUE(w.mSerialBatch);
            EXPECT_EQ(w.mBatchCount, System::MAX_BATCHES + 1);
            u32 total = 0;
            std::set<u32> seen;
            for (u32 b = 0; b < w.mBatchCount; ++b) {
                std::set<u32> bodies;
                for (const BatchEntry& e : w.mpBatches[b].contacts) {
                    EXPECT_TRUE(seen.insert(e.block).second);
                    ++total;
                    if (w.mSerialBatch && b + 1 == w.mBatchCount) continue;
                    for (u32 body : {u32(e.bodyA), u32(e.bodyB)}) {
                        if (body < w.mMaxBodies) EXPECT_TRUE(bodies.insert(body).second) << "batch " << b;
                    }
                }
            }
            EXPECT_EQ(total, 40u);
        }
        std::vector<RigidBodyFrame> out;
        out.push_back(hub->mpState->frame());
        for (RigidBody* r : rim) out.push_back(r->mpState->frame());
        return out;
    };
    const auto one = run(1, true);
    for (u32 processors : {2u, 8u}) {
        const auto many = run(processors, false);
        EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(RigidBodyFrame)), 0) << processors;
    }
}

TEST(PhysicsEvents, BeginPersistEndAndStageContacts) {
    System w(desc(2));
    w.mGravityStep = Vec4{};
    CountingListener la, lb;
    RigidBody* a = ball(w, {0, 500, 0, 0}, 10.f);
    RigidBody* b = ball(w, {19.8f, 500, 0, 0}, 10.f);
    a->mpContactListener = &la;
    b->mpContactListener = &lb;
    std::atomic<u32> fnBegins{0};
    a->mContactContext = &fnBegins;
    a->mpOnContactBegin = [](void* ctx, const void*) { static_cast<std::atomic<u32>*>(ctx)->fetch_add(1); };
    // Near in the broad phase but never touching: no event at all.
    CountingListener lc;
    RigidBody* c = ball(w, {-25.f, 500, 0, 0}, 2.f);
    c->mpContactListener = &lc;
    for (int i = 0; i < 3; ++i) {
        w.step();
        w.dispatchContactEvents();
    }
    EXPECT_EQ(la.begins.load(), 1u);
    EXPECT_EQ(lb.begins.load(), 1u);
    EXPECT_EQ(fnBegins.load(), 1u);
    EXPECT_EQ(la.persists.load(), 2u);
    EXPECT_EQ(la.ends.load(), 0u);
    // Parted: one end.
    b->mpState->position = {500, 500, 0, 0};
    w.step();
    w.dispatchContactEvents();
    EXPECT_EQ(la.ends.load(), 1u);
    EXPECT_EQ(lb.ends.load(), 1u);
    EXPECT_EQ(lc.begins.load() + lc.persists.load() + lc.ends.load(), 0u);

    // A body on the stage hears of it with a null body B.
    Floor floor;
    floor.install(w);
    CountingListener ld;
    RigidBody* d = box(w, {300, 9.9f, 0, 0}, 10.f);
    d->mpContactListener = &ld;
    w.step();
    w.dispatchContactEvents();
    EXPECT_EQ(ld.stageBegins.load(), 1u);
}

TEST(PhysicsIslands, StageIdsPastTheMaterialsTakeMaterialZero) {
    System w(desc(1));
    struct FarMaterial {
        static u32 material(const nCollisionRecord::SbcInfo*) { return 9; } // 4 materials
    };
    w.mpMaterialCallback = &FarMaterial::material;
    Floor floor;
    floor.install(w);
    RigidBody* b = box(w, {0, 9.9f, 0, 0}, 10.f);
    w.step();
    ASSERT_EQ(w.mPairCacheCount, 1u);
    const ContactManifold& m = w.mpContactBlocks[w.mPairCache[0].contactHandle];
    EXPECT_GT(m.count(), 0u);
    EXPECT_EQ(m.bodyIndexA, b->mIndex);
    EXPECT_EQ(m.bodyIndexB, w.mMaxBodies);
    EXPECT_EQ(m.shapeIdB, 9u + w.mMaxBodies);
}

TEST(PhysicsIslands, GameStateFollowsTheInterpolation) {
    System w(desc(1));
    RigidBody* b = ball(w, {0, 500, 0, 0}, 5.f);
    w.step();
    const RigidBodyFrame before = w.mBodyPrevState[b->mIndex * 2];
    const RigidBodyFrame after = b->mpState->frame();
    w.mInterpolation = 1.f;
    w.applyRequests();
    EXPECT_EQ(b->getPosition().y, after.position.y);
    EXPECT_EQ(b->mpGameFrame->linearVelocity.y, after.linearVelocity.y);
    w.mInterpolation = 0.25f;
    w.applyRequests();
    EXPECT_FLOAT_EQ(b->getPosition().y, before.position.y + 0.25f * (after.position.y - before.position.y));
}

TEST(PhysicsIslands, PastTwoHundredFiftyFiveSetsBodiesStandAlone) {
    System w(desc(1, 600, 2048));
    w.mGravityStep = Vec4{};
    // 270 touching pairs far apart from each other.
    for (int i = 0; i < 270; ++i) {
        const f32 x = f32(i % 30) * 100.f, z = f32(i / 30) * 100.f;
        ball(w, {x, 500, z, 0}, 10.f);
        ball(w, {x + 19.5f, 500, z, 0}, 10.f);
    }
    w.step();
    EXPECT_EQ(w.mIslandCount, 255u);
    u32 alone = 0;
    for (u32 k = 0; k < w.mSapCount; ++k) alone += w.mpBodyIsland[w.mSapOrder[k]] == System::NO_ISLAND ? 1 : 0;
    EXPECT_EQ(alone, 2u * (270u - 255u));
}
