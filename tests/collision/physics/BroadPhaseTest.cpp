#include "collision/physics/KeySort.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <vector>

using namespace nPhysics;

// ---------------------------------------------------------------------------
// Key sort kernels and labels
// ---------------------------------------------------------------------------

TEST(KeySortKernels, BlockRunsAndMergesMatchStdSort) {
    std::mt19937 rng(11);
    for (u32 count : {32u, 64u, 256u, 4096u}) {
        for (int pattern = 0; pattern < 4; ++pattern) {
            std::vector<u32> keys(count), values(count), out(count);
            for (u32 i = 0; i < count; ++i) {
                keys[i] = pattern == 0 ? rng() : pattern == 1 ? 7u : pattern == 2 ? i : count - i + 0x80000000u;
                values[i] = i;
            }
            const std::vector<u32> original = keys;
            sortKeyBlock(keys.data(), values.data(), out.data(), count);
            const u32 q = count / 4;
            for (u32 r = 0; r < 4; ++r) {
                ASSERT_TRUE(std::is_sorted(out.begin() + r * q, out.begin() + (r + 1) * q)) << count << " " << pattern;
                for (u32 i = r * q; i < (r + 1) * q; ++i) ASSERT_EQ(original[keys[i]], out[i]); // values follow keys
            }
            // Merge the four runs, front halves and back halves as two
            // threads would, and compare with std::sort.
            std::vector<u32> k2(count), v2(count), k3(count), v3(count);
            for (u32 h = 0; h < 2; ++h) {
                const u32 o = h * 2 * q;
                mergeRunsFront(&out[o], &keys[o], q, &out[o + q], &keys[o + q], q, &k2[o], &v2[o], q);
                mergeRunsBack(&out[o], &keys[o], q, &out[o + q], &keys[o + q], q, &k2[o], &v2[o], q);
            }
            mergeRunsFront(&k2[0], &v2[0], 2 * q, &k2[2 * q], &v2[2 * q], 2 * q, &k3[0], &v3[0], 2 * q);
            mergeRunsBack(&k2[0], &v2[0], 2 * q, &k2[2 * q], &v2[2 * q], 2 * q, &k3[0], &v3[0], 2 * q);
            std::vector<u32> expect = original;
            std::sort(expect.begin(), expect.end());
            ASSERT_EQ(k3, expect) << count << " " << pattern;
            std::vector<u32> perm = v3;
            std::sort(perm.begin(), perm.end());
            for (u32 i = 0; i < count; ++i) ASSERT_EQ(perm[i], i);
        }
    }
}

TEST(KeySortKernels, MergeStopsAtRunEnds) {
    // Unequal runs with a short count: never reads past either run.
    const u32 k1[3] = {1, 5, 9}, v1[3] = {0, 1, 2};
    const u32 k2[1] = {3}, v2[1] = {9};
    u32 ok[4] = {}, ov[4] = {};
    mergeRunsFront(k1, v1, 3, k2, v2, 1, ok, ov, 4);
    EXPECT_EQ(ok[0], 1u);
    EXPECT_EQ(ok[1], 3u);
    EXPECT_EQ(ok[3], 9u);
    u32 bk[4] = {}, bv[4] = {};
    mergeRunsBack(k1, v1, 3, k2, v2, 1, bk, bv, 4);
    EXPECT_EQ(bk[0], 1u);
    EXPECT_EQ(bk[1], 3u);
    EXPECT_EQ(bk[3], 9u);
}

namespace {
struct UnionFind {
    std::vector<u32> p;
    explicit UnionFind(u32 n) : p(n) { std::iota(p.begin(), p.end(), 0u); }
    u32 find(u32 x) { return p[x] == x ? x : p[x] = find(p[x]); }
    void join(u32 a, u32 b) { p[find(a)] = find(b); }
};
} // namespace

TEST(IslandLabels, MatchUnionFindWithStaticsAndOverflow) {
    std::mt19937 rng(5);
    for (u32 bodies : {50u, 2000u}) {
        const u32 statics = 8;
        std::vector<u32> table(bodies + statics);
        IslandLabeller lab;
        lab.init(table.data(), bodies, statics);
        UnionFind uf(bodies);
        std::vector<bool> touched(bodies, false);
        for (u32 j = 0; j < bodies * 3 / 4; ++j) {
            const u32 a = rng() % bodies;
            // A body against a static world body, or against another body.
            if (rng() % 4 == 0) {
                lab.join(a, bodies + rng() % statics); // b >= bodyCount: nothing happens
                lab.join(bodies + rng() % statics, a); // static first: labels a only
                touched[a] = true;
                continue;
            }
            const u32 b = rng() % bodies;
            lab.join(a, b);
            uf.join(a, b);
            touched[a] = touched[b] = true;
        }
        for (u32 s = 0; s < statics; ++s) EXPECT_EQ(table[bodies + s], 0xFFFFFFFFu);
        for (u32 i = 0; i < bodies; ++i) {
            EXPECT_EQ(lab.labelOf(i) != 0xFFFFFFFFu, bool(touched[i]));
            for (u32 k = i + 1; k < bodies && k < i + 60; ++k) {
                if (!touched[i] || !touched[k]) continue;
                // Connected bodies share a label; without the overflow label
                // different sets keep different labels (sets that overflow
                // into the shared label 255 merge with whatever it joined).
                if (uf.find(i) == uf.find(k)) EXPECT_EQ(lab.labelOf(i), lab.labelOf(k));
                else if (lab.mNextLabel < 255) EXPECT_NE(lab.labelOf(i), lab.labelOf(k));
            }
        }
        if (bodies == 2000) EXPECT_EQ(lab.mNextLabel, 255u); // more than 255 sets
    }
    // Joining within one set changes nothing; a body with itself gets a label.
    u32 t[4];
    IslandLabeller l;
    l.init(t, 3, 1);
    l.join(0, 0);
    EXPECT_EQ(l.mSetCount, 1u);
    l.join(0, 1);
    l.join(1, 0);
    EXPECT_EQ(l.mSetCount, 1u);
    l.join(2, 3); // against the static body: nothing
    EXPECT_EQ(t[2], 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------
// Record sort and broad phase on a world
// ---------------------------------------------------------------------------

namespace {

SystemDesc world(u32 processors, u32 maxBodies = 512, u32 maxPairs = 4096) {
    SystemDesc d;
    d.maxBodies = maxBodies;
    d.maxPairs = maxPairs;
    d.maxJoints = 4;
    d.materialCount = 4;
    d.halfSize = {1000.f, 1000.f, 1000.f, 0.f};
    d.processorCount = processors;
    return d;
}

struct Rec {
    u32 w[8];
};

} // namespace

TEST(RecordSort, MatchesStdSortForSizesAndThreads) {
    std::mt19937 rng(21);
    for (u32 processors : {1u, 2u, 8u}) {
        System w(world(processors, 16, 60000));
        for (u32 count : {0u, 1u, 100u, 101u, 4096u, 100003u}) {
            std::vector<Rec> recs(count);
            for (u32 i = 0; i < count; ++i) {
                for (u32 k = 0; k < 7; ++k) recs[i].w[k] = i;
                recs[i].w[7] = rng() % 5000;
            }
            std::vector<Rec> expect = recs;
            std::stable_sort(expect.begin(), expect.end(), [](const Rec& a, const Rec& b) { return a.w[7] < b.w[7]; });
            w.sortRecords(recs.data(), count, "test");
            for (u32 i = 0; i < count; ++i) ASSERT_EQ(recs[i].w[7], expect[i].w[7]) << count << " " << processors;
            // A permutation: every record once.
            std::vector<u32> seen(count, 0);
            for (const Rec& r : recs) {
                ASSERT_LT(r.w[0], count);
                ++seen[r.w[0]];
                ASSERT_EQ(r.w[1], r.w[0]); // records moved whole
            }
            for (u32 s : seen) ASSERT_EQ(s, 1u);
        }
        EXPECT_EQ(w.mStack.getUsed(), 0u);
        EXPECT_EQ(w.mBarrier.getCount(), w.mThreadCount);
    }
}

namespace {

struct Scene {
    std::vector<RigidBody*> bodies;
};

RigidBody* addBox(System& w, const Vec4& centre, const Vec4& half) {
    RigidBody* b = w.createBody();
    RigidBodyDesc desc;
    ZtOBB box;
    box.coord = ZtMatrix::identity();
    box.extent = ZtVector3(half.x, half.y, half.z);
    desc.addBox(box, 1000.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    desc.position = centre;
    desc.flags = BODY_NO_GRAVITY;
    b->setup(desc);
    return b;
}

s16 quant(f32 v, f32 origin, f32 inv) {
    const s32 q = s32(std::lrint((v - origin) * inv * 32767.f));
    return s16(q < -32768 ? -32768 : q > 32767 ? 32767 : q);
}

bool filterOk(const RigidBodyFilter& a, const RigidBodyFilter& b) {
    if (a.groupId == b.groupId) return (a.sameGroupMaskA & b.sameGroupMaskB) || (b.sameGroupMaskA & a.sameGroupMaskB);
    return ((a.maskA1 & b.maskB1) || (b.maskA1 & a.maskB1)) && ((a.maskA2 & b.maskB2) || (b.maskA2 & a.maskB2));
}

// Pairs by a plain loop over the quantised boxes of the world's bounds.
std::set<u32> brutePairs(System& w) {
    struct Q {
        u32 index;
        s16 lo[3], hi[3];
    };
    std::vector<Q> qs;
    for (u32 k = 0; k < w.getActiveBodyCount(); ++k) {
        const u32 i = w.mBodyPool.getDense()[k];
        const ShapeSet& s = w.mBodyWorldShapes[i];
        Q q{i, {}, {}};
        bool outside = false;
        for (u32 a = 0; a < 3; ++a) {
            const f32 hi = lane(s.boundsMax, a) + w.mBoundsMargin, lo = lane(s.boundsMin, a) - w.mBoundsMargin;
            const f32 o = lane(w.mOrigin, a), inv = lane(w.mInvHalfSize, a);
            outside |= (hi - o) * inv < -1.f || (lo - o) * inv > 1.f;
            q.lo[a] = quant(lo, o, inv);
            q.hi[a] = quant(hi, o, inv);
        }
        if (!outside) qs.push_back(q);
    }
    std::set<u32> pairs;
    for (size_t x = 0; x < qs.size(); ++x) {
        for (size_t y = x + 1; y < qs.size(); ++y) {
            bool overlap = true;
            for (u32 a = 0; a < 3; ++a) overlap &= !(qs[x].lo[a] > qs[y].hi[a] || qs[y].lo[a] > qs[x].hi[a]);
            if (!overlap || !filterOk(w.mBodyFilter[qs[x].index], w.mBodyFilter[qs[y].index])) continue;
            const u32 a = std::min(qs[x].index, qs[y].index), b = std::max(qs[x].index, qs[y].index);
            pairs.insert(b << 16 | a);
        }
    }
    return pairs;
}

void frameOf(System& w) {
    w.applyRequests();
    w.setFrameSeconds(1.f / 60.f);
    w.kick();
    w.sync();
}

} // namespace

TEST(BroadPhase, PairsMatchBruteForceOnEveryAxis) {
    std::mt19937 rng(1234);
    for (u32 axis = 0; axis < 3; ++axis) {
        for (u32 processors : {1u, 8u}) {
            System w(world(processors));
            std::uniform_real_distribution<f32> wide(-1100.f, 1100.f), narrow(-150.f, 150.f), size(5.f, 60.f);
            for (int i = 0; i < 400; ++i) {
                Vec4 c{narrow(rng), narrow(rng), narrow(rng), 0.f};
                lane(c, axis) = wide(rng); // spread along the sweep axis; some cross the world box
                RigidBody* b = addBox(w, c, {size(rng), size(rng), size(rng), 0.f});
                RigidBodyFilter& f = *b->mpFilter;
                f.groupId = rng() % 6 == 0 ? 1000 : b->mIndex;
                f.sameGroupMaskA = rng() % 2;
                f.sameGroupMaskB = rng() % 2;
                f.maskA1 = rng() % 4 ? 0xFFFFFFFFu : 1u;
                f.maskB1 = rng() % 4 ? 0xFFFFFFFFu : 2u;
            }
            frameOf(w);
            EXPECT_EQ(w.mSweepAxis, axis);
            std::set<u32> got;
            for (u32 i = 0; i < w.mPairCacheCount; ++i) {
                const PairEntry& p = w.mPairCache[i];
                ASSERT_LT(p.bodyA, p.bodyB);
                ASSERT_EQ(p.key, p.bodyB << 16 | p.bodyA);
                if (i) ASSERT_LT(w.mPairCache[i - 1].key, p.key);
                got.insert(p.key);
            }
            const std::set<u32> expect = brutePairs(w);
            EXPECT_GT(expect.size(), 50u);
            EXPECT_EQ(got, expect) << "axis " << axis << " processors " << processors;
            EXPECT_GT(w.mDroppedCount, 0u); // some boxes lie wholly outside
        }
    }
}

TEST(BroadPhase, KeptPairsKeepHandlesAndLostPairsAreRemovedOnce) {
    System w(world(8, 64, 64));
    RigidBody* a = addBox(w, {0, 0, 0, 0}, {10, 10, 10, 0});
    RigidBody* b = addBox(w, {15, 0, 0, 0}, {10, 10, 10, 0});
    RigidBody* c = addBox(w, {-15, 0, 0, 0}, {10, 10, 10, 0});
    addBox(w, {500, 0, 0, 0}, {10, 10, 10, 0});
    frameOf(w);
    ASSERT_EQ(w.mPairCacheCount, 3u); // a-b, a-c, b-c (margins touch)
    EXPECT_EQ(w.mRemovedPairCount, 0u);
    std::map<u32, u32> handles;
    std::set<u32> distinct;
    for (u32 i = 0; i < 3; ++i) {
        handles[w.mPairCache[i].key] = w.mPairCache[i].contactHandle;
        distinct.insert(w.mPairCache[i].contactHandle);
    }
    EXPECT_EQ(distinct.size(), 3u);
    // c goes far away: its two pairs are removed once, a-b keeps its block.
    c->setPosition({-700, 0, 0, 0});
    frameOf(w);
    ASSERT_EQ(w.mPairCacheCount, 1u);
    const u32 abKey = b->mIndex << 16 | a->mIndex;
    EXPECT_EQ(w.mPairCache[0].key, abKey);
    EXPECT_EQ(w.mPairCache[0].contactHandle, handles[abKey]);
    EXPECT_EQ(w.mRemovedPairCount, 2u);
    frameOf(w);
    EXPECT_EQ(w.mRemovedPairCount, 0u);
    // Handles are conserved: kept ones plus spares are all distinct.
    std::set<u32> all;
    for (u32 i = 0; i < w.mMaxPairs; ++i) all.insert(w.mPairCache[i].contactHandle);
    EXPECT_EQ(all.size(), w.mMaxPairs);
}

TEST(BroadPhase, AxisChoiceAndFreezeOutside) {
    System w(world(1, 16, 64));
    // Equal spreads on all axes choose z.
    addBox(w, {-100, -100, -100, 0}, {1, 1, 1, 0});
    addBox(w, {100, 100, 100, 0}, {1, 1, 1, 0});
    RigidBody* out = addBox(w, {5000, 5000, 5000, 0}, {1, 1, 1, 0});
    out->setState({5000, 5000, 5000, 0}, {0, 0, 0, 1}, {60, 0, 0, 0}, {0, 0, 60, 0});
    frameOf(w);
    EXPECT_EQ(w.mSweepAxis, 2u);
    EXPECT_EQ(out->mpState->linearVelocity.x, 0.f);
    EXPECT_EQ(out->mpState->angularVelocity.z, 0.f);
    EXPECT_TRUE(out->mpFlags->current & BODY_OUTSIDE);
}

TEST(BroadPhase, SweepPartsNeverWritePastTheirSlots) {
    // Far more overlapping pairs than the pair capacity: every part stops at
    // its own output slots and the list is clamped to maxPairs.
    System w(world(8, 128, 16));
    for (int i = 0; i < 100; ++i) addBox(w, {f32(i % 10), f32(i / 10), 0, 0}, {20, 20, 20, 0});
    frameOf(w);
    EXPECT_EQ(w.mPairCacheCount, 16u);
    EXPECT_EQ(w.mStack.getUsed(), 0u);
    // Each part of the last sweep wrote at most its own slots.
    ASSERT_GT(w.mSweepPartCount, 1u);
    for (u32 p = 0; p < w.mSweepPartCount; ++p) EXPECT_LE(w.mTasks[p].sum[0], f64(w.mTasks[p].outCount)) << p;
    // One thread: one part with 2 x maxPairs slots and far more pairs.
    System one(world(1, 128, 16));
    for (int i = 0; i < 100; ++i) addBox(one, {f32(i % 10), f32(i / 10), 0, 0}, {20, 20, 20, 0});
    frameOf(one);
    EXPECT_EQ(one.mTasks[0].sum[0], 32.0);
    EXPECT_EQ(one.mPairCacheCount, 16u);
}

TEST(BroadPhase, MergeOverManyStepsMatchesTheModel) {
    for (u32 processors : {1u, 8u}) {
        std::mt19937 rng(77);
        System w(world(processors, 400, 4096));
        std::uniform_real_distribution<f32> pos(-300.f, 300.f);
        std::vector<RigidBody*> bodies;
        for (int i = 0; i < 300; ++i) bodies.push_back(addBox(w, {pos(rng), pos(rng), pos(rng), 0}, {15, 15, 15, 0}));
        std::map<u32, u32> previous; // key -> contact handle
        for (int step = 0; step < 6; ++step) {
            frameOf(w);
            const std::set<u32> expect = brutePairs(w);
            std::map<u32, u32> now;
            for (u32 i = 0; i < w.mPairCacheCount; ++i) now[w.mPairCache[i].key] = w.mPairCache[i].contactHandle;
            ASSERT_EQ(now.size(), expect.size());
            for (u32 k : expect) ASSERT_TRUE(now.count(k));
            // Kept pairs keep their block; every lost pair is removed once.
            std::set<u32> lost;
            for (const auto& [key, handle] : previous) {
                if (now.count(key)) EXPECT_EQ(now[key], handle);
                else lost.insert(key);
            }
            std::multiset<u32> removed;
            for (u32 i = 0; i < w.mRemovedPairCount; ++i) removed.insert(w.mRemovedPairs[i].key);
            EXPECT_EQ(removed, std::multiset<u32>(lost.begin(), lost.end())) << step;
            // Blocks in use and spares: every handle exactly once.
            std::set<u32> all;
            for (u32 i = 0; i < w.mMaxPairs; ++i) all.insert(w.mPairCache[i].contactHandle);
            EXPECT_EQ(all.size(), w.mMaxPairs);
            previous = now;
            // Move a third of the bodies for the next step.
            for (RigidBody* b : bodies) {
                if (rng() % 3 == 0) b->setPosition({pos(rng), pos(rng), pos(rng), 0});
            }
        }
        EXPECT_GT(previous.size(), 20u);
    }
}
