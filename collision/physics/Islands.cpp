// Islands, constraint batches, the solver driver, integration with
// sleeping, the game-thread synchronisation and the contact events.

#include "collision/physics/Constraint.h"
#include "collision/physics/KeySort.h"
#include "collision/physics/System.h"

#include <cmath>
#include <cstring>

namespace nPhysics {

namespace {

constexpr u32 kHashStep = 2741;
constexpr u32 kSolverStatic = 0x81C010; // sleeping, fixed kinds, disabled
constexpr u32 kMaxNeighbours = 16;

} // namespace

// ---------------------------------------------------------------------------
// Islands
// ---------------------------------------------------------------------------

void System::buildIslands() {
    std::memcpy(mPrevIslands, mIslands, sizeof(mIslands));
    const u32 prevCount = mIslandCount;
    IslandLabeller labeller;
    labeller.init(mpBodyIsland, mMaxBodies, mMaterialCount);
    const u32 joints = mJointPool.getCountA();
    for (u32 j = 0; j < joints; ++j) labeller.join(mpJointHeaders[j].bodyIndexA, mpJointHeaders[j].bodyIndexB);
    for (u32 k = 0; k < mPairCacheCount; ++k) labeller.join(mPairCache[k].bodyA, mPairCache[k].bodyB);

    // Compact island indices in order of first appearance in the sweep.
    u32 toIsland[256];
    u32 hash[256] = {};
    std::memset(toIsland, 0xFF, sizeof(toIsland));
    u32 count = 0;
    for (u32 k = 0; k < mSapCount; ++k) {
        const u32 body = mSapOrder[k];
        const u32 label = labeller.labelOf(body);
        u32 island = NO_ISLAND;
        if (label < IslandLabeller::MAX_LABEL) {
            if (toIsland[label] == 0xFFFFFFFFu) toIsland[label] = count++;
            island = toIsland[label];
            hash[island] += body * kHashStep + kHashStep;
        }
        mpBodyIsland[body] = island;
    }
    // Bodies outside the sweep and the static world bodies: no island.
    const u32* dense = mBodyPool.getDense();
    for (u32 i = 0; i < mBodyPool.getCountA(); ++i) {
        if (mBodyFlags[dense[i]].current & BODY_OUTSIDE) mpBodyIsland[dense[i]] = NO_ISLAND;
    }
    for (u32 i = mMaxBodies; i < mMaxBodies + mMaterialCount; ++i) mpBodyIsland[i] = NO_ISLAND;

    // Match against the islands of the last step by hash, in order.
    u32 from = 0;
    for (u32 i = 0; i < count; ++i) {
        bool matched = false;
        for (u32 o = from; o < prevCount; ++o) {
            if (mPrevIslands[o].hash == hash[i]) {
                mIslands[i] = mPrevIslands[o];
                mIslands[i].carry();
                from = o + 1;
                matched = true;
                break;
            }
        }
        if (!matched) {
            mIslands[i].reset();
            mIslands[i].hash = hash[i];
        }
    }
    mIslandCount = count;
}

// ---------------------------------------------------------------------------
// Levels and batches
// ---------------------------------------------------------------------------

void System::buildBatches() {
    const u32* dense = mBodyPool.getDense();
    const u32 active = mBodyPool.getCountA();
    for (u32 i = 0; i < active; ++i) {
        mpBodyLevel[dense[i]] = 127;
        mpNeighbourCount[dense[i]] = 0;
        mpNeighbourJoints[dense[i]] = 0;
        mpBatchMask[dense[i]] = 0;
    }
    // Neighbour lists: joints first, then pairs; at most 16 per body.
    auto link = [&](u32 a, u32 b, u32 index) {
        if (a >= mMaxBodies) return;
        u32& n = mpNeighbourCount[a];
        if (n < kMaxNeighbours) mpNeighbours[size_t(a) * kMaxNeighbours + n++] = index << 16 | (b & 0xFFFF);
    };
    const u32 joints = mJointPool.getCountA();
    for (u32 j = 0; j < joints; ++j) {
        const ConstraintHeader& h = mpJointHeaders[j];
        link(h.bodyIndexA, h.bodyIndexB, j);
        link(h.bodyIndexB, h.bodyIndexA, j);
    }
    // How many of each list's entries name joints (they come first), so
    // that readers of the contact entries never take a joint for a block.
    for (u32 i = 0; i < active; ++i) mpNeighbourJoints[dense[i]] = mpNeighbourCount[dense[i]];
    // Pairs with the static world are listed on the body's side only.
    for (u32 k = 0; k < mPairCacheCount; ++k) {
        const PairEntry& p = mPairCache[k];
        link(p.bodyA, p.bodyB, p.contactHandle);
        if (p.bodyB < mMaxBodies) link(p.bodyB, p.bodyA, p.contactHandle);
    }
    // Levels rise up from the stage ring by ring, so that a body lower in a
    // stack is the heavier one against the body above it. The ring count
    // saturates below 127 (the level of bodies the walk never reaches).
    u32* ring = mpStageList;
    u32 ringCount = mStageListCount;
    for (u32 i = 0; i < ringCount; ++i) mpBodyLevel[ring[i]] = -128;
    for (u32 k = 0; k < mPairCacheCount; ++k) {
        const PairEntry& p = mPairCache[k];
        if (p.bodyB >= mMaxBodies && mpBodyLevel[p.bodyA] != -128) {
            mpBodyLevel[p.bodyA] = -128;
            ring[ringCount++] = p.bodyA;
        }
    }
    std::vector<u32> current(ring, ring + ringCount), next;
    for (s32 k = 0; !current.empty(); ++k) {
        const s32 level = -127 + k < 126 ? -127 + k : 126;
        next.clear();
        for (u32 body : current) {
            const u32 n = mpNeighbourCount[body];
            for (u32 e = 0; e < n; ++e) {
                const u32 other = mpNeighbours[size_t(body) * kMaxNeighbours + e] & 0xFFFF;
                if (other < mMaxBodies && mpBodyLevel[other] > level) {
                    mpBodyLevel[other] = level;
                    next.push_back(other);
                }
            }
        }
        current.swap(next);
    }

    // Batches: each constraint goes into the first batch that none of its
    // dynamic bodies is in yet. Those that fit none of the 32 go into one
    // more batch that a single thread solves in order.
    for (u32 b = 0; b <= MAX_BATCHES; ++b) {
        mpBatches[b].contacts.clear();
        mpBatches[b].joints.clear();
    }
    auto dynamicBody = [&](u32 i) { return i < mMaxBodies && !(mBodyFlags[i].current & kSolverStatic); };
    u32 used = 0;
    bool overflow = false;
    auto place = [&](u32 a, u32 b, const BatchEntry& e, bool contact) {
        const bool da = dynamicBody(a), db = dynamicBody(b);
        if (!da && !db) return;
        const u32 taken = (da ? mpBatchMask[a] : 0) | (db ? mpBatchMask[b] : 0);
        u32 batch = MAX_BATCHES;
        if (taken != 0xFFFFFFFFu) {
            batch = u32(__builtin_ctz(~taken));
            if (da) mpBatchMask[a] |= 1u << batch;
            if (db) mpBatchMask[b] |= 1u << batch;
            if (batch + 1 > used) used = batch + 1;
        } else {
            overflow = true;
        }
        (contact ? mpBatches[batch].contacts : mpBatches[batch].joints).push_back(e);
    };
    for (u32 k = 0; k < mPairCacheCount; ++k) {
        const PairEntry& p = mPairCache[k];
        if (p.contactHandle >= mMaxPairs) continue;
        const ContactManifold& m = mpContactBlocks[p.contactHandle];
        if (m.count() == 0) continue;
        place(m.bodyIndexA, m.bodyIndexB, BatchEntry{p.contactHandle, u16(m.bodyIndexA), u16(m.bodyIndexB)}, true);
    }
    for (u32 j = 0; j < joints; ++j) {
        const ConstraintHeader& h = mpJointHeaders[j];
        const u32 kind = h.kind();
        if ((h.jointFlags() & 4) || kind == 4 || kind == KIND_FAILED) continue;
        place(h.bodyIndexA, h.bodyIndexB, BatchEntry{h.handle, u16(h.bodyIndexA), u16(h.bodyIndexB)}, false);
    }
    mSerialBatch = overflow;
    if (overflow) {
        // The last batch is the serial one.
        mpBatches[used].contacts.swap(mpBatches[MAX_BATCHES].contacts);
        mpBatches[used].joints.swap(mpBatches[MAX_BATCHES].joints);
        mBatchCount = used + 1;
    } else {
        mBatchCount = used;
    }
}

// ---------------------------------------------------------------------------
// Solver driver
// ---------------------------------------------------------------------------

void System::solveRange(System& w, u32 part) {
    SolverTables t;
    t.states = w.mBodyState;
    t.deltas = w.mpVelocityDelta;
    t.blocks = w.mpContactBlocks;
    t.joints = w.mpJointRecords;
    t.params = &w.mSolverParams;
    t.stepRate = w.mStepRateF;
    const u32 T = w.mSolveThreads;
    auto runBatch = [&](u32 b, bool prepare) {
        const BatchList& list = w.mpBatches[b];
        const u32 nc = u32(list.contacts.size()), nj = u32(list.joints.size());
        if (w.mSerialBatch && b + 1 == w.mBatchCount) {
            if (part == 0) {
                if (prepare) {
                    prepareContactBatch(list.contacts.data(), nc, t);
                    prepareJointBatch(list.joints.data(), nj, t);
                } else {
                    solveContactBatch(list.contacts.data(), nc, t);
                    solveJointBatch(list.joints.data(), nj, t);
                }
            }
            return;
        }
        // Group g (contacts first, then joints) goes to thread g mod T.
        for (u32 g = part; g < nc + nj; g += T) {
            if (g < nc) {
                if (prepare) prepareContactBatch(&list.contacts[g], 1, t);
                else solveContactBatch(&list.contacts[g], 1, t);
            } else {
                if (prepare) prepareJointBatch(&list.joints[g - nc], 1, t);
                else solveJointBatch(&list.joints[g - nc], 1, t);
            }
        }
    };
    for (u32 b = 0; b < w.mBatchCount; ++b) {
        runBatch(b, true);
        if (T > 1) w.mBarrier.wait();
    }
    for (u32 it = 0; it < w.mSolverIterations; ++it) {
        for (u32 b = 0; b < w.mBatchCount; ++b) {
            runBatch(b, false);
            if (T > 1) w.mBarrier.wait();
        }
    }
}

void System::solve() {
    const u32 total = mMaxBodies + mMaterialCount;
    std::memset(static_cast<void*>(mpVelocityDelta), 0, sizeof(VelocityDelta) * total);
    // Static world bodies take the step rows of their materials.
    for (u32 m = 0; m < mMaterialCount; ++m) {
        RigidBodyState& s = mBodyState[mMaxBodies + m];
        const Material& mat = mpMaterials[m];
        s.solver = {1.f + mat.mRestitution, mat.mStaticFriction, mat.mKineticFriction, 0.f};
        s.invInertia[0] = s.invInertia[1] = s.invInertia[2] = Vec4{};
        s.linearVelocity = s.angularVelocity = Vec4{};
        setBodyLevel(s, 127);
        setSolverFlags(s, 1);
    }
    const u32* dense = mBodyPool.getDense();
    for (u32 i = 0; i < mBodyPool.getCountA(); ++i) {
        const u32 b = dense[i];
        RigidBodyState& s = mBodyState[b];
        const u32 f = mBodyFlags[b].current;
        setBodyLevel(s, mpBodyLevel[b]);
        setSolverFlags(s, (f & kSolverStatic) ? 1u : f);
    }
    if (mSolverIterations == 0) return;
    mSolveThreads = mThreadCount;
    mBarrier.setCount(mSolveThreads);
    runParallel(&System::solveRange, mSolveThreads);
}

// ---------------------------------------------------------------------------
// Integration and sleeping
// ---------------------------------------------------------------------------

void System::integrateRange(System& w, u32 part) {
    const Task& t = w.mContactTasks[part];
    u32* islandFlags = w.mIslandFlags[part];
    std::memset(islandFlags, 0, sizeof(w.mIslandFlags[part]));
    const u32* dense = w.mBodyPool.getDense();
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        const u32 b = dense[k];
        u32 flags = w.mBodyFlags[b].current;
        integrateBody(w.mBodyState[b], w.mpVelocityDelta[b], w.mBodyDynamics[b], flags, w.mIntegrationParams);
        w.mBodyFlags[b].current = flags;
        // Only a body that moves keeps its island awake: fixed and sleeping
        // bodies never turn quiet themselves.
        if (!(flags & (BODY_QUIET | 0x818010))) islandFlags[w.mpBodyIsland[b] & 0xFF] |= 1;
    }
}

void System::integrateAndSleep() {
    const u32 n = mBodyPool.getCountA();
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mContactTasks[p].first = p * size;
        mContactTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(&System::integrateRange, parts);
    u32 active[256] = {};
    for (u32 p = 0; p < parts; ++p) {
        for (u32 i = 0; i < 256; ++i) active[i] |= mIslandFlags[p][i];
    }
    for (u32 i = 0; i < mIslandCount; ++i) {
        Island& island = mIslands[i];
        island.flags &= ~Island::ASLEEP;
        if (active[i] & 1) continue;
        if (island.counter >= mSleepSteps) island.flags |= Island::ASLEEP;
        else ++island.counter;
    }
    const u32* dense = mBodyPool.getDense();
    for (u32 k = 0; k < n; ++k) {
        const u32 b = dense[k];
        const u32 island = mpBodyIsland[b];
        bool asleep;
        if (island >= NO_ISLAND || island >= mIslandCount) {
            asleep = (mBodyFlags[b].current & BODY_QUIET) && mBodyDynamics[b].sleepCounter >= mSleepSteps;
        } else {
            asleep = (mIslands[island].flags & Island::ASLEEP) != 0;
        }
        if (asleep && !(mBodyFlags[b].current & (BODY_ASLEEP | BODY_NOT_MOVED | BODY_DISABLED))) mpBodies[b].sleep();
    }
}

// ---------------------------------------------------------------------------
// Game-thread synchronisation
// ---------------------------------------------------------------------------

namespace {

Quat slerpShort(const Quat& a, Quat b, f32 t) {
    f32 c = a.dot(b);
    if (c < 0.f) {
        b = {-b.x, -b.y, -b.z, -b.w};
        c = -c;
    }
    if (c > 1.f) c = 1.f;
    const f32 angle = acosApprox(c);
    f32 ka = 1.f - t, kb = t;
    if (angle >= 1.1920929e-7f) {
        const f32 s = std::sin(angle);
        if (s > 1e-6f) {
            ka = std::sin((1.f - t) * angle) / s;
            kb = std::sin(t * angle) / s;
        }
    }
    return {a.x * ka + b.x * kb, a.y * ka + b.y * kb, a.z * ka + b.z * kb, a.w * ka + b.w * kb};
}

Vec4 lerp(const Vec4& a, const Vec4& b, f32 t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.f};
}

} // namespace

void System::syncRange(System& w, u32 part) {
    const Task& t = w.mContactTasks[part];
    u8* marks = w.mIslandMarks[part];
    std::memset(marks, 0, 256);
    const u32* dense = w.mBodyPool.getDense();
    const f32 f = w.mInterpolation;
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        const u32 b = dense[k];
        const RigidBodyFrame& before = w.mBodyPrevState[b * 2];
        const RigidBodyFrame& after = w.mBodyState[b].frame();
        RigidBodyFrame& game = w.mBodyGameState[b];
        if (f >= 1.f) {
            game.position = {after.position.x, after.position.y, after.position.z, 0.f};
            game.orientation = after.orientation;
            game.linearVelocity = {after.linearVelocity.x, after.linearVelocity.y, after.linearVelocity.z, 0.f};
            game.angularVelocity = {after.angularVelocity.x, after.angularVelocity.y, after.angularVelocity.z, 0.f};
        } else {
            game.position = lerp(before.position, after.position, f);
            game.orientation = slerpShort(before.orientation, after.orientation, f);
            game.linearVelocity = lerp(before.linearVelocity, after.linearVelocity, f);
            game.angularVelocity = lerp(before.angularVelocity, after.angularVelocity, f);
        }
        RigidBodyFlags& flags = w.mBodyFlags[b];
        if ((flags.pendingClear & BODY_ASLEEP) && w.mpBodyIsland[b] < 256) marks[w.mpBodyIsland[b]] = 1;
        flags.fold();
    }
}

void System::syncGameState() {
    const u32 n = mBodyPool.getCountA();
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mContactTasks[p].first = p * size;
        mContactTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
    }
    runParallel(&System::syncRange, parts);
    u8 marked[256] = {};
    for (u32 p = 0; p < parts; ++p) {
        for (u32 i = 0; i < 256; ++i) marked[i] |= mIslandMarks[p][i];
    }
    marked[NO_ISLAND] = 0;
    bool any = false;
    for (u32 i = 0; i < 256; ++i) any |= marked[i] != 0;
    if (!any) return;
    const u32* dense = mBodyPool.getDense();
    for (u32 k = 0; k < n; ++k) {
        const u32 island = mpBodyIsland[dense[k]];
        if (island < 256 && marked[island]) {
            mpBodies[dense[k]].wake();
            mBodyFlags[dense[k]].mirror = mBodyFlags[dense[k]].current;
            mIslands[island].counter = 0;
        }
    }
}

// ---------------------------------------------------------------------------
// Contact events
// ---------------------------------------------------------------------------

void System::contactEventRange(System& w, u32) {
    for (u32 i = w.mCounters[0].fetch_add(1); i < w.mPairCacheCount; i = w.mCounters[0].fetch_add(1)) {
        PairEntry& p = w.mPairCache[i];
        if (p.contactHandle >= w.mMaxPairs) continue;
        ContactManifold& m = w.mpContactBlocks[p.contactHandle];
        if (m.count() == 0) continue;
        RigidBody* a = &w.mpBodies[p.bodyA];
        RigidBody* b = p.bodyB < w.mMaxBodies ? &w.mpBodies[p.bodyB] : nullptr;
        ContactEventRecord e(w.mBodyState[p.bodyA].frame(), w.mBodyState[m.bodyIndexB].frame());
        e.pair = &p;
        e.manifold = &m;
        e.bodyA = a;
        e.bodyB = b;
        if (p.cached == 0) {
            if (a->mpContactListener) a->mpContactListener->onContactBegin(e);
            if (b && b->mpContactListener) b->mpContactListener->onContactBegin(e);
            if (a->mpOnContactBegin) a->mpOnContactBegin(a->mContactContext, &e);
            if (b && b->mpOnContactBegin) b->mpOnContactBegin(b->mContactContext, &e);
            if (p.pointCount != 0 || p.key != 0) ++p.cached;
        } else {
            if (a->mpContactListener) a->mpContactListener->onContactPersist(e);
            if (b && b->mpContactListener) b->mpContactListener->onContactPersist(e);
            if (a->mpOnContactPersist) a->mpOnContactPersist(a->mContactContext, &e);
            if (b && b->mpOnContactPersist) b->mpOnContactPersist(b->mContactContext, &e);
            ++p.cached;
        }
    }
    // Pairs that left the cache: an end for those that began.
    for (u32 i = w.mCounters[1].fetch_add(1); i < w.mRemovedPairCount; i = w.mCounters[1].fetch_add(1)) {
        const PairEntry& p = w.mRemovedPairs[i];
        if (p.cached == 0 || p.bodyA >= w.mMaxBodies) continue;
        RigidBody* a = &w.mpBodies[p.bodyA];
        RigidBody* b = p.bodyB < w.mMaxBodies ? &w.mpBodies[p.bodyB] : nullptr;
        ContactEventRecord e;
        e.pair = &p;
        e.bodyA = a;
        e.bodyB = b;
        if (a->mpContactListener) a->mpContactListener->onContactEnd(a, b);
        if (b && b->mpContactListener) b->mpContactListener->onContactEnd(a, b);
        if (a->mpOnContactEnd) a->mpOnContactEnd(a->mContactContext, &e);
        if (b && b->mpOnContactEnd) b->mpOnContactEnd(b->mContactContext, &e);
    }
}

void System::dispatchContactEvents() {
    if (mPairCacheCount == 0 && mBodyPool.getCountA() == 0 && mRemovedPairCount == 0) return;
    runParallel(&System::contactEventRange, mThreadCount);
}

} // namespace nPhysics
