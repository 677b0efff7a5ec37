#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"
#include "runtime/sThreadSlot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace nPhysics;

namespace {

SystemDesc smallWorld(u32 processors = 1, u32 maxBodies = 64) {
    SystemDesc d;
    d.maxBodies = maxBodies;
    d.maxPairs = 256;
    d.maxJoints = 16;
    d.materialCount = 4;
    d.processorCount = processors;
    return d;
}

// A unit-density sphere body of mass 2 at `pos`.
RigidBody* addSphere(System& w, const Vec4& pos, f32 radius = 10.f) {
    RigidBody* b = w.createBody();
    RigidBodyDesc desc;
    ZtSphere s;
    s.r = radius;
    desc.addSphere(s, 1000.f, 0, ADD_SHAPE | ADD_TENSOR);
    desc.mass.set(2.f);
    desc.position = pos;
    desc.maxLinearSpeed = 1000.f;
    desc.maxAngularSpeed = 10.f;
    b->setup(desc);
    return b;
}

// Runs the frame hand-over as the game does: pre-step update, kick, sync.
void frame(System& w, f32 seconds) {
    w.applyRequests();
    w.setFrameSeconds(seconds);
    w.kick();
    w.sync();
}

} // namespace

// ---------------------------------------------------------------------------
// Services
// ---------------------------------------------------------------------------

TEST(PhysicsServices, IndexPoolMatchesSetModel) {
    std::mt19937 rng(7);
    IndexPool pool;
    pool.init(37);
    std::set<u32> front, back;
    for (int op = 0; op < 20000; ++op) {
        const u32 r = rng() % 10;
        if (r < 4) {
            const s32 got = pool.alloc();
            if (front.size() + back.size() == 37) {
                ASSERT_EQ(got, -1);
            } else {
                ASSERT_GE(got, 0);
                ASSERT_FALSE(front.count(u32(got)) || back.count(u32(got)));
                front.insert(u32(got));
            }
        } else {
            const u32 i = rng() % 40;
            const bool used = front.count(i) || back.count(i);
            if (r < 7) {
                ASSERT_EQ(pool.free(i), used);
                front.erase(i);
                back.erase(i);
            } else if (r < 9) {
                ASSERT_EQ(pool.moveToBack(i), front.count(i) == 1);
                if (front.erase(i)) back.insert(i);
            } else {
                ASSERT_EQ(pool.moveToFront(i), back.count(i) == 1);
                if (back.erase(i)) front.insert(i);
            }
        }
        ASSERT_EQ(pool.getCountA(), front.size());
        ASSERT_EQ(pool.getCountB(), back.size());
        std::set<u32> seenFront(pool.getDense(), pool.getDense() + pool.getCountA());
        ASSERT_EQ(seenFront, front);
        std::set<u32> seenBack(pool.getDense() + 37 - pool.getCountB(), pool.getDense() + 37);
        ASSERT_EQ(seenBack, back);
    }
    // All in use, every one parked: still full.
    pool.reset();
    EXPECT_EQ(pool.getCountA(), 0u);
    for (u32 i = 0; i < 37; ++i) ASSERT_GE(pool.alloc(), 0);
    for (u32 i = 0; i < 37; ++i) pool.moveToBack(i);
    EXPECT_EQ(pool.alloc(), -1);
    IndexPool fresh;
    fresh.init(3);
    EXPECT_EQ(fresh.alloc(), 0);
}

TEST(PhysicsServices, StackAllocatorChecksCapacityAndPops) {
    StackAllocator s;
    s.init(1000, 4);
    EXPECT_EQ(s.getCapacity(), 1024u);
    void* a = s.push(100, 128);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 128, 0u);
    void* b = s.push(10, 64);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 64, 0u);
    EXPECT_EQ(s.push(2000, 16), nullptr); // beyond the arena
    EXPECT_FALSE(s.pop(a));               // not the top frame
    EXPECT_EQ(s.getFrameCount(), 2u);
    EXPECT_TRUE(s.pop(b));
    EXPECT_TRUE(s.pop(a));
    EXPECT_FALSE(s.pop(a));
    EXPECT_EQ(s.getUsed(), 0u);
    for (int i = 0; i < 4; ++i) ASSERT_NE(s.push(8), nullptr);
    EXPECT_EQ(s.push(8), nullptr); // frame stack full
}

TEST(PhysicsServices, BarrierSeparatesRounds) {
    // Many short rounds: threads that leave a round by spinning enter the
    // next one while its last arrival is still finishing the round before.
    constexpr u32 kThreads = 6, kRounds = 5000;
    Barrier barrier;
    barrier.setCount(kThreads);
    std::vector<std::atomic<u32>> arrived(kRounds);
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (u32 r = 0; r < kRounds; ++r) {
                arrived[r].fetch_add(1);
                barrier.wait();
                if (arrived[r].load() != kThreads) bad = true;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_FALSE(bad.load());
}

TEST(PhysicsServices, RingMatchesDequeModel) {
    std::mt19937 rng(3);
    CommandRing ring;
    std::deque<u8> model;
    for (int op = 0; op < 5000; ++op) {
        const u32 size = 1 + rng() % 40;
        if (rng() % 2 && size <= ring.freeBytes()) {
            u8 buf[40];
            for (u32 i = 0; i < size; ++i) buf[i] = u8(rng());
            ring.write(buf, size);
            model.insert(model.end(), buf, buf + size);
        } else if (size <= ring.used()) {
            u8 buf[40];
            ring.read(buf, size);
            for (u32 i = 0; i < size; ++i) {
                ASSERT_EQ(buf[i], model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(ring.used(), model.size());
    }
    // A record written at 4088 straddles the end: 8 bytes there, 16 at 0.
    CommandRing r2;
    r2.readPos = r2.writePos = 4088;
    u8 rec[24], back[24];
    for (u8 i = 0; i < 24; ++i) rec[i] = u8(i + 1);
    r2.write(rec, 24);
    EXPECT_EQ(r2.data[4095], 8);
    EXPECT_EQ(r2.data[0], 9);
    r2.read(back, 24);
    EXPECT_EQ(0, std::memcmp(rec, back, 24));
}

// ---------------------------------------------------------------------------
// World set-up and threads
// ---------------------------------------------------------------------------

TEST(PhysicsWorld, ThreadCountsAndRegistry) {
    const u32 table[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 2}, {8, 6}, {16, 14}, {32, 14}};
    for (const auto& row : table) EXPECT_EQ(System::threadCountFor(row[0]), row[1]) << row[0];
    u32 ids[6];
    {
        System w(smallWorld(8));
        EXPECT_EQ(w.mThreadCount, 6u);
        std::set<s32> slots;
        for (u32 k = 0; k < 6; ++k) {
            ids[k] = w.getThreadId(k);
            ASSERT_NE(ids[k], 0u);
            slots.insert(nThreadSlot::findThread(ids[k]));
        }
        EXPECT_EQ(slots.size(), 6u);
        EXPECT_EQ(slots.count(-1), 0u);
    }
    // Gone with the world.
    for (u32 k = 0; k < 6; ++k) EXPECT_EQ(nThreadSlot::findThread(ids[k]), -1);
}

TEST(PhysicsWorld, DefaultWorldAndInstance) {
    System* w = System::create();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(System::getInstance(), w);
    EXPECT_EQ(w->mMaxBodies, 100u);
    EXPECT_EQ(w->mMaxPairs, 2000u);
    EXPECT_EQ(w->mMaterialCount, 32u);
    EXPECT_FLOAT_EQ(w->mInvHalfSize.y, 1.f / 20000.f);
    EXPECT_FLOAT_EQ(w->mGravityStep.y, -980.f / 3600.f);
    EXPECT_EQ(w->mBodyFlags[100].current, u32(BODY_STATIC_START));
    EXPECT_NEAR(w->mLinearDampingStep, 0.99824553f, 1e-7f); // 0.9^(1/60)
    delete w;
    EXPECT_EQ(System::getInstance(), nullptr);
}

TEST(PhysicsWorld, RefusesIndicesBeyondSixteenBits) {
    SystemDesc d = smallWorld();
    d.maxBodies = 65535;
    d.materialCount = 2; // 65,537 slots: static indices would not fit 16 bits
    d.maxPairs = 4;
    System w(d);
    EXPECT_FALSE(w.isValid());
    EXPECT_EQ(w.createBody(), nullptr);
    frame(w, 1.f / 60.f); // steps nothing, crashes nothing
    SystemDesc ok = smallWorld();
    ok.maxBodies = 65532;
    ok.materialCount = 4;
    ok.maxPairs = 4;
    System w2(ok);
    EXPECT_TRUE(w2.isValid());
}

TEST(PhysicsWorld, RunParallelRunsEachPartOnce) {
    System w(smallWorld(8)); // 6 threads
    static std::atomic<u32> hits[16];
    for (auto& h : hits) h = 0;
    w.runParallel([](System&, u32 p) { hits[p].fetch_add(1); }, 4);
    for (u32 p = 0; p < 16; ++p) EXPECT_EQ(hits[p].load(), p < 4 ? 1u : 0u) << p;
    for (auto& h : hits) h = 0;
    w.runParallel([](System&, u32 p) { hits[p].fetch_add(1); }, 100); // more parts than threads
    for (u32 p = 0; p < 16; ++p) EXPECT_EQ(hits[p].load(), p < 6 ? 1u : 0u) << p;
    System one(smallWorld(1));
    for (auto& h : hits) h = 0;
    one.runParallel([](System&, u32 p) { hits[p].fetch_add(1); }, 5);
    EXPECT_EQ(hits[0].load(), 1u);
    EXPECT_EQ(hits[1].load(), 0u);
}

TEST(PhysicsWorld, ClockLimitsFramesWrapsAndCountsSteps) {
    System w(smallWorld(2));
    addSphere(w, {0, 0, 0, 0});
    // 0.5 s adds at most 3 frames at 60 fps: 0.05 s, three steps (plus the
    // step due at time 0).
    frame(w, 0.5f);
    EXPECT_NEAR(w.mTime, 0.05f, 1e-6f);
    EXPECT_EQ(w.mStepCounter, 3u);
    // The step counter wraps from 0xFFFFF to 0.
    w.mStepCounter = 0xFFFFF;
    frame(w, 1.f / 60.f);
    EXPECT_EQ(w.mStepCounter, 0u);
    // After 100 s the clock drops by 100 and keeps the fraction.
    w.mTime = 100.005f;
    w.mStepTime = 100.01f;
    w.mPrevStepTime = 99.99f;
    frame(w, 1.f / 60.f);
    EXPECT_LT(w.mTime, 1.f);
    EXPECT_GE(w.mInterpolation, 0.f);
    EXPECT_LE(w.mInterpolation, 1.f);
}

TEST(PhysicsWorld, PausedWorldNeitherKicksNorSteps) {
    System w(smallWorld(2));
    addSphere(w, {0, 0, 0, 0});
    w.mPaused = 1;
    frame(w, 1.f / 20.f); // kick and sync do nothing: no wait on a done event
    EXPECT_EQ(w.mRunThisFrame, 0);
    EXPECT_EQ(w.mStepCounter, 0u);
    w.mPaused = 0;
    frame(w, 1.f / 20.f);
    EXPECT_EQ(w.mStepCounter, 3u);
}

TEST(PhysicsWorld, StepWithoutActiveBodiesDoesNothing) {
    System w(smallWorld(2));
    frame(w, 1.f / 20.f);
    EXPECT_EQ(w.mStepCounter, 0u);
    EXPECT_EQ(w.mPairCacheCount, 0u);
}

// ---------------------------------------------------------------------------
// Bodies
// ---------------------------------------------------------------------------

TEST(PhysicsBody, ResetAndSpeedsAndDamping) {
    System w(smallWorld());
    RigidBody* b = w.createBody();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->mpFilter->groupId, b->mIndex);
    EXPECT_EQ(b->mpFilter->maskA1, 0xFFFFFFFFu);
    EXPECT_EQ(b->mpFilter->maskB2, 0xFFFFFFFFu);
    EXPECT_EQ(b->mpFilter->sameGroupMaskA, 0u);
    EXPECT_EQ(b->mpFlags->current, 0u);
    EXPECT_EQ(b->getOrientation().w, 1.f);
    EXPECT_NEAR(b->mpDynamics->maxLinearSpeed, 0.46296299f, 1e-7f);
    EXPECT_NEAR(b->mpDynamics->maxAngularSpeed, 2.9670599f, 1e-6f);
    const f32 cases[][2] = {{0.5f, 0.98851401f}, {1.f, 0.f}, {-3.f, 1.f}, {0.f, 1.f}};
    for (const auto& c : cases) {
        b->setLinearDamping(c[0]);
        EXPECT_NEAR(b->mpDynamics->linearDamping, c[1], 1e-7f) << c[0];
    }
}

TEST(PhysicsBody, StateRoundTripAndForceRefusal) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    b->setState({1, 2, 3, 0}, {0, 0, 0, 1}, {60, -30, 12, 0}, {1, 2, 3, 0});
    const Vec4 v = b->getLinearVelocity();
    EXPECT_NEAR(v.x, 60.f, 1e-4f);
    EXPECT_NEAR(v.y, -30.f, 1e-4f);
    EXPECT_NEAR(b->getAngularVelocity().z, 3.f, 1e-5f);
    EXPECT_NEAR(b->getPointVelocity({1, 0, 0, 0}).z, 12.f - 2.f, 1e-4f);

    b->mpFlags->mirror |= BODY_ASLEEP;
    b->addForce({1, 0, 0, 0}, 1.f);
    EXPECT_EQ(w.getRing(0).used(), 8u); // only the state record
    b->setState({5, 0, 0, 0}, {0, 0, 0, 1}, {}, {});
    EXPECT_EQ(w.getRing(0).used(), 16u);
    w.applyRequests();
    EXPECT_EQ(b->mpState->position.x, 5.f);
    EXPECT_EQ(b->mpForces->force[0].w, 0.f);
}

TEST(PhysicsBody, TimedForceDurations) {
    TimedForces f;
    // 2.5 steps: full, full, half.
    f.addForce({2, 0, 0, 2.5f});
    EXPECT_EQ(f.takeForces().x, 2.f);
    EXPECT_EQ(f.takeForces().x, 2.f);
    EXPECT_EQ(f.takeForces().x, 1.f);
    EXPECT_EQ(f.takeForces().x, 0.f);
    // A zero duration acts once, and its slot counts as used until then: a
    // second force in the same frame does not overwrite it.
    f.addForce({3, 0, 0, 0.f});
    f.addForce({5, 0, 0, 0.f});
    EXPECT_EQ(f.takeForces().x, 8.f);
    EXPECT_EQ(f.takeForces().x, 0.f);
    // A fifth force is lost.
    for (int i = 0; i < 5; ++i) f.addForce({1, 0, 0, 1.f});
    EXPECT_EQ(f.takeForces().x, 4.f);
}

TEST(PhysicsBody, GravityAndForceOverOneSecond) {
    System w(smallWorld(2));
    RigidBody* falling = addSphere(w, {0, 0, 0, 0});
    RigidBody* pushed = addSphere(w, {500, 0, 0, 0});
    pushed->mpFlags->current |= BODY_NO_GRAVITY;
    pushed->mpFlags->mirror |= BODY_NO_GRAVITY;
    w.applyRequests();
    pushed->addForce({120, 0, 0, 0}, 1.f); // 60 steps
    frame(w, 0.001f);                       // exactly one step: the one due at time 0
    EXPECT_EQ(falling->mpState->linearVelocity.y, w.mGravityStep.y);
    EXPECT_EQ(pushed->mpState->linearVelocity.y, 0.f);
    for (int i = 0; i < 70; ++i) frame(w, 1.f / 60.f);
    // F t / m = 120 x 1 / 2 = 60 per second.
    EXPECT_NEAR(pushed->mpState->linearVelocity.x * w.mStepRateF, 60.f, 1e-3f);
}

TEST(PhysicsBody, SleepWakeLeaveRejoinRelease) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    b->requestSleep();
    b->requestWake();
    EXPECT_TRUE(b->mpFlags->pendingClear & BODY_ASLEEP);
    EXPECT_FALSE(b->mpFlags->pendingSet & BODY_ASLEEP);
    b->leaveWorld();
    b->leaveWorld(); // ignored: mirror and current disagree
    w.applyRequests();
    EXPECT_EQ(b->mpFlags->current & (BODY_ASLEEP | BODY_DISABLED), BODY_DISABLED);
    EXPECT_EQ(w.getActiveBodyCount(), 0u);
    b->release(); // parked: rejoin and release
    w.applyRequests();
    EXPECT_FALSE(w.mBodyPool.isUsed(b->mIndex));
    EXPECT_EQ(b->mpFlags->current, 0u);
    b->release(); // twice in one frame: queued once
    b->release();
    w.applyRequests();
    EXPECT_EQ(w.mBodyPool.getCountA() + w.mBodyPool.getCountB(), 0u);
}

TEST(PhysicsBody, MassSettingRescalesInertia) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    const f32 i0 = b->mInertia[0][0], inv0 = b->mpDynamics->invInertia[0].x;
    b->mMassSetting = b->mMass * 2.f;
    b->applyMassSetting();
    EXPECT_FLOAT_EQ(b->mInertia[0][0], 2.f * i0);
    EXPECT_FLOAT_EQ(b->mpDynamics->invInertia[0].x, 0.5f * inv0);
}

// ---------------------------------------------------------------------------
// Command queue
// ---------------------------------------------------------------------------

TEST(PhysicsCommands, FullRingRunsUnderTheLockAndKeepsFourForces) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    w.applyRequests();
    for (int i = 0; i < 171; ++i) b->addForce({1, 0, 0, 0}, 1.f);
    // The 171st record did not fit: the ring ran, the forces are in the slots.
    EXPECT_EQ(w.getRing(0).used(), 24u);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(b->mpForces->force[s].w, 60.f);
}

TEST(PhysicsCommands, FullRingWaitsForARunningStep) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    w.applyRequests();
    w.setLockEnabled(false); // the ring still waits: it never relies on the flags
    for (int i = 0; i < 170; ++i) b->addForce({1, 0, 0, 0}, 1.f); // 4080 bytes: not yet full
    std::atomic<bool> held{false}, released{false};
    std::thread stepper([&] {
        // Stands in for the physics thread inside advance.
        plat::LockGuard guard(w.getLock());
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
    });
    while (!held) std::this_thread::yield();
    b->addForce({1, 0, 0, 0}, 1.f); // full: runs the ring, but only once the step is over
    EXPECT_TRUE(released.load());
    stepper.join();
    EXPECT_EQ(w.getRing(0).used(), 24u);
}

TEST(PhysicsCommands, StateThenForceAndForceAtPoint) {
    System w(smallWorld());
    RigidBody* b = addSphere(w, {0, 0, 0, 0});
    b->setState({10, 0, 0, 0}, {0, 0, 0, 1}, {}, {});
    b->addForce({0, 9.8f, 0, 0}, 0.5f);
    b->addForceAtPoint({0, 60, 0, 0}, {10, 0, 0, 0}, 1.f); // at the body position: no torque
    b->addForceAtPoint({0, 60, 0, 0}, {11, 0, 0, 0}, 1.f);
    w.applyRequests();
    EXPECT_EQ(b->mpState->position.x, 10.f);
    EXPECT_NEAR(b->mpForces->force[0].y, 0.16333f, 1e-5f);
    EXPECT_EQ(b->mpForces->force[0].w, 30.f);
    EXPECT_EQ(b->mpForces->torque[0].z, 0.f);
    EXPECT_EQ(b->mpForces->torque[0].w, 60.f);
    EXPECT_NEAR(b->mpForces->torque[1].z, 1.f, 1e-6f); // (1,0,0) x (0,1,0) = z
}

TEST(PhysicsCommands, ShiftWorldMovesActiveAndParkedOnly) {
    System w(smallWorld());
    RigidBody* a = addSphere(w, {1, 0, 0, 0});
    RigidBody* p = addSphere(w, {2, 0, 0, 0});
    p->leaveWorld();
    w.applyRequests();
    const f32 staticX = w.mBodyState[w.mMaxBodies].position.x;
    w.shiftWorld(ZtVector3(100.f, 0.f, 0.f), 0);
    w.applyRequests();
    EXPECT_EQ(a->mpState->position.x, 101.f);
    EXPECT_EQ(a->getPosition().x, 101.f);
    EXPECT_EQ(p->mpState->position.x, 102.f);
    EXPECT_EQ(w.mBodyState[w.mMaxBodies].position.x, staticX);
}

TEST(PhysicsCommands, OtherThreadsShareRingSixteenSafely) {
    System w(smallWorld(1, 16));
    std::vector<RigidBody*> bodies;
    for (int i = 0; i < 8; ++i) bodies.push_back(addSphere(w, {f32(i) * 100, 0, 0, 0}));
    w.applyRequests();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 300; ++k) bodies[t]->addTorque({1, 0, 0, 0}, f32(k % 4 + 1));
            bodies[t]->release();
        });
    }
    for (auto& th : threads) th.join();
    w.applyRequests();
    // Every record arrived whole: 300 torques in four slots of each body was
    // applied, then each body was released (all requests arrived too).
    EXPECT_EQ(w.mBodyPool.getCountA(), 0u);
    EXPECT_EQ(w.getRing(16).used(), 0u);
}

// ---------------------------------------------------------------------------
// Body pass
// ---------------------------------------------------------------------------

TEST(PhysicsBodyPass, FixedSweptAndBounds) {
    System w(smallWorld(1));
    RigidBody* fixed = addSphere(w, {0, 0, 0, 0});
    fixed->mpFlags->current = BODY_FIXED;
    fixed->mpState->linearVelocity = {1, 0, 0, 0};
    RigidBody* swept = addSphere(w, {300, 0, 0, 0});
    swept->mpFlags->current = BODY_SWEPT | BODY_NO_GRAVITY;
    swept->mpState->linearVelocity = {10, 0, 0, 0};
    w.mActiveCount = w.getActiveBodyCount();
    w.updateBodies();
    EXPECT_EQ(fixed->mpState->linearVelocity.x, 1.f); // not changed
    const BoundsRecord* b = w.mpBounds;
    const u32 sweptPos = w.mBodyPool.getDensePos(swept->mIndex);
    EXPECT_EQ(b[sweptPos].min[0], 300.f - 10.f - 10.f - 5.f);
    EXPECT_EQ(b[sweptPos].max[0], 300.f + 10.f + 5.f);
    EXPECT_EQ(b[sweptPos].min[1], -15.f);
    EXPECT_EQ(b[sweptPos].index, swept->mIndex);
    const u32 fixedPos = w.mBodyPool.getDensePos(fixed->mIndex);
    EXPECT_EQ(b[fixedPos].max[0], 15.f);
    EXPECT_EQ(b[fixedPos].flags, u32(BODY_FIXED));
    w.mStack.pop(w.mpBounds);
}

TEST(PhysicsWorld, ThreadCountDoesNotChangeResults) {
    auto run = [](u32 processors) {
        System w(smallWorld(processors, 200));
        std::mt19937 rng(99);
        std::uniform_real_distribution<f32> u(-400.f, 400.f);
        for (int i = 0; i < 150; ++i) {
            RigidBody* b = addSphere(w, {u(rng), u(rng), u(rng), 0}, 20.f + f32(i % 7) * 5.f);
            b->addForce({u(rng), u(rng), u(rng), 0}, 0.1f);
            b->addTorque({u(rng), u(rng), u(rng), 0}, 0.2f);
        }
        for (int f = 0; f < 5; ++f) frame(w, 1.f / 30.f);
        std::vector<u8> bytes;
        auto put = [&](const void* p, size_t n) { bytes.insert(bytes.end(), (const u8*)p, (const u8*)p + n); };
        put(w.mBodyState, sizeof(RigidBodyState) * 200);
        put(w.mBodyWorldShapes, sizeof(ShapeSet) * 200);
        put(w.mPairCache, sizeof(PairEntry) * w.mPairCacheCount);
        put(&w.mPairCacheCount, 4);
        return bytes;
    };
    const auto one = run(1);
    EXPECT_EQ(one, run(2));   // 2 threads
    EXPECT_EQ(one, run(8));   // 6 threads
}

// ---------------------------------------------------------------------------
// Body queries
// ---------------------------------------------------------------------------

TEST(PhysicsQuery, LineAndSphereAgainstBodyShapes) {
    System w(smallWorld());
    RigidBody* ball = addSphere(w, {0, 0, 0, 0}, 10.f);
    RigidBody* box = w.createBody();
    {
        RigidBodyDesc d;
        ZtOBB b;
        b.coord = ZtMatrix::identity();
        b.extent = ZtVector3(5.f, 5.f, 5.f);
        d.addBox(b, 1000.f, 0, ADD_SHAPE);
        d.position = {100, 0, 0, 0};
        // A quarter turn about y: local x is world -z.
        d.orientation = {0.f, 0.70710677f, 0.f, 0.70710677f};
        box->setup(d);
    }
    ZtLineSegment seg;
    seg.p0 = ZtVector3(-50.f, 0.f, 0.f);
    seg.p1 = ZtVector3(150.f, 0.f, 0.f);
    ZtCollision::Contact c;
    ASSERT_TRUE(ball->checkLine(seg, &c));
    EXPECT_NEAR(c.t, 40.f, 1e-3f);
    EXPECT_NEAR(c.point.x, -10.f, 1e-3f);
    EXPECT_NEAR(c.normal.x, -1.f, 1e-3f);
    ASSERT_TRUE(box->checkLine(seg, &c));
    EXPECT_NEAR(c.t, 145.f, 1e-3f);
    EXPECT_NEAR(c.point.x, 95.f, 1e-3f);
    EXPECT_NEAR(c.normal.x, -1.f, 1e-3f);
    // A very short segment inside the box: a hit at its start, distance 0.
    ZtLineSegment inside;
    inside.p0 = ZtVector3(101.f, 1.f, 0.f);
    inside.p1 = ZtVector3(101.01f, 1.f, 0.f);
    ASSERT_TRUE(box->checkLine(inside, &c));
    EXPECT_EQ(c.t, 0.f);
    EXPECT_EQ(c.point.x, 101.f);
    // A miss reports the largest float.
    ZtLineSegment away;
    away.p0 = ZtVector3(0.f, 50.f, 0.f);
    away.p1 = ZtVector3(100.f, 50.f, 0.f);
    EXPECT_FALSE(ball->checkLine(away, &c));
    EXPECT_EQ(c.t, FLT_MAX);
    EXPECT_EQ(c.hit, 0);

    ZtSphere probe;
    probe.pos = ZtVector3(100.f, 8.f, 0.f);
    probe.r = 4.f;
    ASSERT_EQ(box->checkSphere(probe, &c), 1);
    EXPECT_NEAR(c.point.y, 5.f, 1e-4f);
    EXPECT_NEAR(c.normal.y, 1.f, 1e-4f);
    EXPECT_NEAR(c.distance, -1.f, 1e-4f);
    probe.pos = ZtVector3(0.f, 30.f, 0.f);
    EXPECT_EQ(ball->checkSphere(probe, &c), 0);

    w.applyRequests();
    RigidBody* found[4];
    ZtCollision::Contact hits[4];
    EXPECT_EQ(w.collectBodiesOnLine(seg, 4, found, hits), 2u);
    EXPECT_EQ(w.collectBodiesOnLine(seg, 1, found, hits), 1u);
}

TEST(PhysicsQuery, LineAndSphereAgainstACylinder) {
    System w(smallWorld());
    RigidBody* post = w.createBody();
    {
        RigidBodyDesc d;
        ZtCylinder cy;
        cy.p0 = ZtVector3(0.f, -10.f, 0.f);
        cy.p1 = ZtVector3(0.f, 10.f, 0.f);
        cy.r = 5.f;
        d.addCylinder(cy, 1000.f, 0, ADD_SHAPE);
        d.position = {0, 0, 0, 0};
        post->setup(d);
    }
    ZtLineSegment seg;
    seg.p0 = ZtVector3(-50.f, 0.f, 0.f);
    seg.p1 = ZtVector3(50.f, 0.f, 0.f);
    ZtCollision::Contact c;
    ASSERT_TRUE(post->checkLine(seg, &c));
    EXPECT_NEAR(c.t, 45.f, 1e-3f);
    EXPECT_NEAR(c.point.x, -5.f, 1e-3f);
    EXPECT_NEAR(c.normal.x, -1.f, 1e-3f);

    ZtSphere probe;
    probe.pos = ZtVector3(0.f, 0.f, 8.f);
    probe.r = 4.f;
    ASSERT_EQ(post->checkSphere(probe, &c), 1);
    EXPECT_NEAR(c.point.z, 5.f, 1e-4f);
    EXPECT_NEAR(c.normal.z, 1.f, 1e-4f);
    probe.pos = ZtVector3(0.f, 0.f, 10.f);
    EXPECT_EQ(post->checkSphere(probe, &c), 0);
}

TEST(PhysicsWorld, StepCallbacksRunOncePerStepOverTheThreads) {
    System w(smallWorld(8)); // 6 threads
    addSphere(w, {0, 0, 0, 0});
    static std::atomic<u32> calls[20];
    for (auto& c : calls) c = 0;
    auto fn = [](void* arg, System&) { calls[reinterpret_cast<uintptr_t>(arg)].fetch_add(1); };
    for (uintptr_t i = 0; i < 20; ++i) EXPECT_TRUE(w.registerStepCallback(reinterpret_cast<void*>(i), fn));
    EXPECT_TRUE(w.registerStepCallback(reinterpret_cast<void*>(3), fn)); // twice: two entries
    EXPECT_TRUE(w.registerStepCallback(reinterpret_cast<void*>(4), fn));
    EXPECT_TRUE(w.removeStepCallback(reinterpret_cast<void*>(4), fn)); // one of the two goes
    EXPECT_TRUE(w.removeStepCallback(reinterpret_cast<void*>(19), fn));
    EXPECT_FALSE(w.removeStepCallback(reinterpret_cast<void*>(19), fn));
    EXPECT_EQ(w.getStepCallbackCount(), 20u);
    frame(w, 1.f / 20.f); // three steps
    for (u32 i = 0; i < 19; ++i) EXPECT_EQ(calls[i].load(), i == 3 ? 6u : 3u) << i;
    EXPECT_EQ(calls[19].load(), 0u);
}
