// The chain job: its object and commands, the collider copies, the stages
// against hand-worked values and physical references, corrupt records, and
// several jobs at once on the engine's job threads.
#include "model/chain/cChainJob.h"

#include "framework/ZtMemory.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRandom.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "model/uChain.h"
#include "runtime/sMain.h"
#include "tests/model/chain/ChainJobKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace chaintest;

namespace {

constexpr f32 kG = 980.f;

ZtVector3 pos(const nChain::NodeState& s) { return {s.mPos.x, s.mPos.y, s.mPos.z}; }

// A fixed root at the origin (joint 0) and one free node hanging below it
// (joint 1), linked root side.
ChainData hanging(f32 restLength, f32 k, f32 mass, const ZtVector3& start) {
    ChainData d;
    NodeDesc root;
    root.flags = 1;
    root.jointNo = 0;
    NodeDesc tip;
    tip.jointNo = 1;
    tip.linkNum = 1;
    tip.stiffness = k;
    tip.mass = mass;
    tip.linkDamping = 2.f * std::sqrt(k * mass) * 0.5f;
    tip.radius = 1.f;
    d.setNodes(1, {root, tip}, {{0.f, 0.f, 0.f}, start});
    d.link(1, 0, 0, nChain::LINK_ROOT_SIDE, restLength, {0.f, 1.f, 0.f});
    d.nodes[0].mEndKind = nChain::END_ROOT;
    d.nodes[1].mEndKind = nChain::END_TIP;
    d.param.mGravity = kG;
    d.param.mStepTime = 1.f / 60.f;
    d.param.mSolve = 2;
    return d;
}

TEST(cChainJobTest, ObjectDefaultsPropertiesAndTheChainUnitsBehaviour) {
    cChainJob job;
    EXPECT_EQ(job.getDTI(), &CoprocessorObject::DTI);
    EXPECT_TRUE(CoprocessorObject::DTI.isAbstract());
    EXPECT_EQ(job.getBehavior(), 4u);
    EXPECT_EQ(job.getSizeLS(), 0u);
    for (u32 i = 0; i < CoprocessorObject::PARAM_BUFFER_NUM; ++i) EXPECT_EQ(job.getParamBuffer(i), 0u);
    for (u32 i = 0; i < CoprocessorObject::DATA_BUFFER_NUM; ++i) EXPECT_EQ(job.getDataBuffer(i), 0u);
    EXPECT_EQ(job.getParamBuffer(8), 0u);
    // Address words hold whole pointers.
    static_assert(sizeof(CoprocessorObject::Buffer::mAddress) == sizeof(void*));
    int local = 0;
    job.setParamBuffer(3, &local);
    EXPECT_EQ(job.getParamBuffer(3), reinterpret_cast<uintptr_t>(&local));
    ZtPropertyList list;
    job.registerProperties(&list);
    ASSERT_NE(list.find("mBehavior"), nullptr);
    ASSERT_NE(list.find("mSizeLS"), nullptr);
    EXPECT_EQ(list.find("mSizeLS")->type & 0x1FFFFu, 0x10006u);

    auto unit = std::unique_ptr<uChain>(static_cast<uChain*>(uChain::DTI.newInstance()));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->mChainJob.getBehavior(), 1u);
    ZtPropertyList unitList;
    unit->registerProperties(&unitList);
    for (const char* name : {"mChainJob", "mForcedInvalid", "mpTargetModel", "mBlendRatio"})
        EXPECT_NE(unitList.find(name), nullptr) << name;
}

TEST(cChainJobTest, UnknownCommandsAndCommandsWithoutCopiesChangeNothing) {
    ChainData d = hanging(10.f, 100.f, 1.f, {3.f, -9.f, 0.f});
    const ChainData before = d;
    cChainJob job;
    CountingProbe probe(ZtMemoryCategory::GLOBAL);
    for (u32 command : {5u, 99u, 0xFFFFFFFFu}) {
        d.runCommand(job, command);
        EXPECT_EQ(std::memcmp(d.nodes.data(), before.nodes.data(), d.nodes.size() * sizeof(nChain::NodeState)), 0);
        EXPECT_EQ(std::memcmp(d.jointOut.data(), before.jointOut.data(), d.jointOut.size() * sizeof(d.jointOut[0])),
                  0);
    }
    // Commands 0, 2 and 3 allocate nothing, so release frees nothing; so
    // does command 1 without colliders.
    for (u32 command : {0u, 1u, 2u, 3u}) d.runCommand(job, command);
    EXPECT_EQ(probe.mCalls.load(), 0u);
    EXPECT_EQ(job.getColliderGeom(), nullptr);
}

TEST(cChainJobTest, ColliderCopiesHoldTheShapeValuesAndAreFreedBeforeEveryNewRun) {
    ChainData d = hanging(10.f, 100.f, 1.f, {0.f, -10.f, 0.f});
    ZtGeomSphere sphere;
    sphere.mSphere.pos = ZtVector3(1.f, 2.f, 3.f);
    sphere.mSphere.r = 4.f;
    ZtGeomCapsule capsule;
    capsule.mCapsule.p0 = ZtVector3(-1.f, 0.f, 0.f);
    capsule.mCapsule.p1 = ZtVector3(1.f, 5.f, 0.f);
    capsule.mCapsule.r = 0.5f;
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(-2.f, -3.f, -4.f);
    box.mAABB.maxpos = ZtVector3(2.f, 3.f, 4.f);
    const ZtVector3 far(500.f, 500.f, 500.f);
    d.addCollider(0, &sphere, far, 10);
    d.addCollider(1, &capsule, far, 11);
    d.addCollider(3, &box, far, 12);
    d.addCollider(7, &box, far, 13);    // no such kind
    d.addCollider(0, &capsule, far, 14); // shape of the wrong class
    CountingProbe probe(ZtMemoryCategory::GLOBAL);
    cChainJob job;
    job.mCollision = 1;
    d.bind(job);
    job.mCommand = cChainJob::COMMAND_COLLIDE;
    job.run();
    ASSERT_NE(job.getColliderGeom(), nullptr);
    ASSERT_EQ(job.getColliderGeomNum(), 5u);
    const cChainJob::ColliderShape* const* copies = job.getColliderGeom();
    ASSERT_NE(copies[0], nullptr);
    EXPECT_EQ(copies[0]->mKind, 0u);
    EXPECT_EQ(copies[0]->mP0, ZtVector3(1.f, 2.f, 3.f));
    EXPECT_EQ(copies[0]->mRadius, 4.f);
    ASSERT_NE(copies[1], nullptr);
    EXPECT_EQ(copies[1]->mP0, ZtVector3(-1.f, 0.f, 0.f));
    EXPECT_EQ(copies[1]->mP1, ZtVector3(1.f, 5.f, 0.f));
    EXPECT_EQ(copies[1]->mRadius, 0.5f);
    ASSERT_NE(copies[2], nullptr);
    EXPECT_EQ(copies[2]->mP0, ZtVector3(-2.f, -3.f, -4.f));
    EXPECT_EQ(copies[2]->mP1, ZtVector3(2.f, 3.f, 4.f));
    EXPECT_EQ(copies[3], nullptr);
    EXPECT_EQ(copies[4], nullptr);
    // The copies are plain values: no object (and no class pointer) in them.
    static_assert(!std::is_polymorphic_v<cChainJob::ColliderShape>);
    const s32 live = probe.mLive.load();
    EXPECT_EQ(live, 4); // the table and three copies
    // A second run without release frees the first copies before making new ones.
    job.run();
    EXPECT_EQ(probe.mLive.load(), live);
    job.mCommand = cChainJob::COMMAND_STEP;
    job.run();
    EXPECT_EQ(probe.mLive.load(), live);
    job.release();
    EXPECT_EQ(probe.mLive.load(), 0);
    EXPECT_EQ(job.getColliderGeom(), nullptr);
    // Reset after release, and a job destroyed while it holds copies, leak nothing.
    job.reset();
    {
        cChainJob other;
        d.bind(other);
        other.mCommand = cChainJob::COMMAND_COLLIDE;
        other.run();
        EXPECT_EQ(probe.mLive.load(), live);
    }
    EXPECT_EQ(probe.mLive.load(), 0);
}

TEST(cChainJobTest, AFailedCopyAllocationSkipsTheCollisionStageOnly) {
    ZtGeomSphere sphere;
    sphere.mSphere.r = 5.f;
    for (u32 failFrom : {0u, 1u}) { // the table, or the first copy
        ChainData d = hanging(10.f, 100.f, 1.f, {0.f, -10.f, 0.f});
        d.addCollider(0, &sphere, {0.f, -12.f, 0.f}, 3); // swallows the node
        CountingProbe probe(ZtMemoryCategory::GLOBAL);
        probe.mFailFrom = failFrom;
        cChainJob job;
        job.mCollision = 1;
        d.runCommand(job, cChainJob::COMMAND_COLLIDE);
        EXPECT_EQ(pos(d.nodes[1]), ZtVector3(0.f, -10.f, 0.f)) << failFrom;
        EXPECT_EQ(job.mHitWord, 0u) << failFrom;
        EXPECT_EQ(probe.mLive.load(), 0) << failFrom;
        // The full step still moves the node (gravity), without collisions.
        d.runCommand(job, cChainJob::COMMAND_STEP);
        EXPECT_LT(d.nodes[1].mPos.y, -10.f) << failFrom;
        EXPECT_EQ(job.mHitWord, 0u) << failFrom;
        EXPECT_EQ(probe.mLive.load(), 0) << failFrom;
    }
}

TEST(cChainJobTest, AHangingNodeSettlesAtItsRestLengthPlusItsWeightOverItsStiffness) {
    const struct {
        f32 rest, k, mass;
    } cases[] = {{10.f, 2000.f, 1.f}, {25.f, 5000.f, 3.f}, {4.f, 800.f, 0.5f}};
    for (const auto& c : cases) {
        ChainData d = hanging(c.rest, c.k, c.mass, {2.f, -c.rest * 0.5f, 1.f});
        d.param.mSolve = 4;
        cChainJob job;
        for (int step = 0; step < 3000; ++step) d.runCommand(job, cChainJob::COMMAND_STEP);
        const ZtVector3 p = pos(d.nodes[1]);
        const f32 expected = c.rest + c.mass * kG / c.k;
        EXPECT_NEAR(p.length(), expected, 1e-3f * expected) << c.rest;
        EXPECT_NEAR(p.x, 0.f, 1e-3f) << c.rest;
        EXPECT_NEAR(p.z, 0.f, 1e-3f) << c.rest;
        // The root's joint now points its rest direction at the tip.
        const ZtMatrix& root = d.jointOut[0].mMatrix;
        const ZtVector3 down(-root.m[1][0], -root.m[1][1], -root.m[1][2]);
        EXPECT_NEAR(down.dot(p * (1.f / p.length())), 1.f, 1e-4f) << c.rest;
    }
}

TEST(cChainJobTest, PassCountAndLengthOfAStep) {
    // A free node without links under an external force: mSolve 2 on two
    // nodes runs four passes of h = T/4, so the node falls (1+2+3+4) a h².
    ChainData d = hanging(10.f, 0.f, 0.f, {0.f, -10.f, 0.f});
    d.param.mGravity = 0.f;
    d.chain[32 + 92 + 6] = 0; // no links
    d.nodes[1].mExForce = {0.f, -6.f, 0.f, 0.f};
    d.param.mStepTime = 0.5f;
    cChainJob job;
    d.runCommand(job, cChainJob::COMMAND_STEP);
    const f32 h = 0.5f / 4.f;
    // Mass 0 integrates as mass 1.
    EXPECT_NEAR(d.nodes[1].mVelocity.y, -6.f * 4.f * h, 1e-5f);
    EXPECT_NEAR(d.nodes[1].mPos.y, -10.f - 6.f * 10.f * h * h, 1e-5f);
    // Mass 2 halves the acceleration.
    ChainData e = hanging(10.f, 0.f, 2.f, {0.f, -10.f, 0.f});
    e.param.mGravity = 0.f;
    e.chain[32 + 92 + 6] = 0;
    e.nodes[1].mExForce = {0.f, -6.f, 0.f, 0.f};
    e.param.mStepTime = 0.5f;
    e.runCommand(job, cChainJob::COMMAND_STEP);
    EXPECT_NEAR(e.nodes[1].mVelocity.y, -3.f * 4.f * h, 1e-5f);
}

TEST(cChainJobTest, DampingPlainAndRandom) {
    for (bool random : {false, true}) {
        ChainData d = hanging(10.f, 0.f, 1.f, {0.f, -10.f, 0.f});
        d.param.mGravity = 0.f;
        d.chain[32 + 92 + 6] = 0;
        d.chain[32 + 92 + 60] = 0; // velocity damping set below
        putF(d.chain, 32 + 92 + 60, 0.5f);
        putF(d.chain, 24, 2.f); // random damping scale
        d.param.mSpeedDump = 0.25f;
        d.param.mRandomDumpingFlag = random ? 1 : 0;
        d.param.mStepTime = 0.1f;
        d.nodes[1].mVelocity = {10.f, 0.f, 0.f, 0.f};
        d.nodes[0].mVelocity = {4.f, 0.f, 0.f, 0.f};
        ZtRandom mine(77), reference(77);
        cChainJob job;
        job.setRandom(&mine);
        d.runCommand(job, cChainJob::COMMAND_STEP);
        const f32 t = 0.1f, r = 0.25f * 2.f;
        f32 f1 = 1.f - 0.5f * t, f0 = 1.f;
        if (random) {
            const f32 u0 = f32(reference.next() & 0xFFFF), u1 = f32(reference.next() & 0xFFFF);
            f0 *= 1.f - u0 * r / 65536.f * t;
            f1 *= 1.f - u1 * r / 65536.f * t;
        } else {
            f0 *= 1.f - r * t;
            f1 *= 1.f - r * t;
        }
        // Fixed nodes are damped too.
        EXPECT_NEAR(d.nodes[0].mVelocity.x, 4.f * f0, 1e-5f) << random;
        EXPECT_NEAR(d.nodes[1].mVelocity.x, 10.f * f1, 1e-5f) << random;
    }
}

TEST(cChainJobTest, SpringForcesHandWorked) {
    ChainData d = hanging(10.f, 50.f, 2.f, {0.f, -10.f, 0.f});
    putF(d.chain, 32 + 92 + 44, 0.f); // no link damping
    cChainJob job;
    // At exactly its rest length only gravity acts.
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_NEAR(d.nodes[1].mForce.y, -kG * 2.f, 1e-3f);
    EXPECT_NEAR(d.nodes[1].mForce.x, 0.f, 1e-6f);
    // Stretched by 2 along x: k e towards the root, plus the external force.
    d.nodes[1].mPos = {12.f, 0.f, 0.f, 0.f};
    d.nodes[1].mExForce = {0.f, 0.f, 7.f, 0.f};
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_NEAR(d.nodes[1].mForce.x, -100.f, 1e-3f);
    EXPECT_NEAR(d.nodes[1].mForce.z, 7.f, 1e-5f);
    // The bend term pulls towards the rest direction in the root's frame.
    putF(d.chain, 32 + 92 + 76, 3.f);
    d.param.mBendRegistRatio = 0.5f;
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    // target = root - (0,1,0)·10 = (0,-10,0); (target - pos)·1.5 = (-18, -15, 0).
    EXPECT_NEAR(d.nodes[1].mForce.x, -100.f - 18.f, 1e-3f);
    EXPECT_NEAR(d.nodes[1].mForce.y, -kG * 2.f - 15.f, 1e-3f);
    // A same-depth link within the slack band feels nothing; beyond it the
    // stretch loses the slack.
    d.nodes[1].mLinkKind[0] = nChain::LINK_SAME_DEPTH;
    d.param.mLooseRange = 0.25f; // slack 2.5
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_NEAR(d.nodes[1].mForce.x, 0.f, 1e-4f);
    d.nodes[1].mPos = {14.f, 0.f, 0.f, 0.f};
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_NEAR(d.nodes[1].mForce.x, -50.f * 1.5f, 1e-3f);
}

TEST(cChainJobTest, CorruptLinksAndJointNumbersAreSkipped) {
    const auto gravityOnly = [](const ChainData& d) {
        return std::fabs(d.nodes[1].mForce.x) < 1e-6f && std::fabs(d.nodes[1].mForce.y + kG) < 1e-3f;
    };
    cChainJob job;
    {
        // More than four links: none is used.
        ChainData d = hanging(10.f, 50.f, 1.f, {12.f, 0.f, 0.f});
        d.chain[32 + 92 + 6] = 5;
        d.runCommand(job, cChainJob::COMMAND_FORCES);
        EXPECT_TRUE(gravityOnly(d));
        d.runCommand(job, cChainJob::COMMAND_STEP);
        EXPECT_TRUE(std::isfinite(d.nodes[1].mPos.y));
    }
    {
        // A linked node index past the chain.
        ChainData d = hanging(10.f, 50.f, 1.f, {12.f, 0.f, 0.f});
        d.nodes[1].mLinkNode[0] = 2;
        d.runCommand(job, cChainJob::COMMAND_FORCES);
        EXPECT_TRUE(gravityOnly(d));
        d.nodes[1].mLinkNode[0] = 0xFFFFFFFFu;
        d.runCommand(job, cChainJob::COMMAND_STEP);
        EXPECT_TRUE(std::isfinite(d.nodes[1].mPos.y));
    }
    {
        // Joint numbers past the joint index table, or with no record: the
        // write-back leaves their records alone.
        ChainData d = hanging(10.f, 50.f, 1.f, {12.f, 0.f, 0.f});
        const u16 far = 300;
        std::memcpy(&d.chain[32 + 4], &far, 2);
        const auto before = d.jointOut;
        d.runCommand(job, cChainJob::COMMAND_WRITE_BACK);
        EXPECT_EQ(std::memcmp(d.jointOut.data(), before.data(), sizeof(d.jointOut[0]) * 2 - 48), 0);
        const u16 absent = 200; // table entry 255
        std::memcpy(&d.chain[32 + 4], &absent, 2);
        d.runCommand(job, cChainJob::COMMAND_WRITE_BACK);
        EXPECT_EQ(std::memcmp(d.jointOut.data(), before.data(), sizeof(d.jointOut[0]) * 2 - 48), 0);
        // A table entry past the joint records.
        d.jointIndex[200] = 9;
        d.runCommand(job, cChainJob::COMMAND_WRITE_BACK);
        EXPECT_EQ(std::memcmp(d.jointOut.data(), before.data(), sizeof(d.jointOut[0]) * 2 - 48), 0);
    }
    {
        // A node offset or node count past the chain buffer: the job runs on
        // the nodes that are there.
        ChainData d = hanging(10.f, 50.f, 1.f, {12.f, 0.f, 0.f});
        d.chain[0] = 200;
        d.runCommand(job, cChainJob::COMMAND_STEP);
        EXPECT_TRUE(std::isfinite(d.nodes[1].mPos.y));
        putU(d.chain, 4, 0x7FFFFFF0u);
        d.runCommand(job, cChainJob::COMMAND_STEP);
    }
}

TEST(cChainJobTest, FollowForcesHandWorkedAndWithoutACentre) {
    // Root fixed at the origin; the free node animated at (10,0,0), at (8,0,0).
    ChainData d = hanging(10.f, 4.f, 2.f, {8.f, 0.f, 0.f});
    d.chain[1] = 2;
    putF(d.chain, 32 + 92 + 72, 0.25f);
    d.jointIn[1].mMatrix.setRow(3, {10.f, 0.f, 0.f, 1.f});
    d.param.mGravity = 10.f;
    cChainJob job;
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    const f32 w = 1.f - 10.f / (10.f * 1.1f);
    EXPECT_NEAR(d.nodes[1].mForce.x, 2.f * 0.75f * w, 1e-5f);
    EXPECT_NEAR(d.nodes[1].mForce.y, -20.f, 1e-5f);
    // With the world translation applied: + t m k w.
    d.param.mTransApplyWorld = 1;
    d.param.mWorldTrans[2] = 3.f;
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_NEAR(d.nodes[1].mForce.z, 3.f * 2.f * 4.f * w, 1e-4f);
    d.param.mTransApplyWorld = 0;
    // Every node animated on the centre: R² = 0, no follow force.
    d.jointIn[1].mMatrix.setRow(3, {0.f, 0.f, 0.f, 1.f});
    d.nodes[1].mExForce = {1.f, 0.f, 0.f, 0.f};
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_EQ(d.nodes[1].mForce.x, 1.f);
    EXPECT_NEAR(d.nodes[1].mForce.y, -20.f, 1e-5f);
    // No fixed node: no centre, no follow force.
    d.jointIn[1].mMatrix.setRow(3, {10.f, 0.f, 0.f, 1.f});
    d.chain[32] = 0;
    d.runCommand(job, cChainJob::COMMAND_FORCES);
    EXPECT_EQ(d.nodes[1].mForce.x, 1.f);
    EXPECT_TRUE(std::isfinite(d.nodes[0].mForce.x));
}

TEST(cChainJobTest, AngleLimitsPullTheNodeBackToTheLimit) {
    const f32 pi = 3.14159265f;
    const f32 L = 10.f;
    const f32 a60 = pi / 3.f;
    const struct {
        const char* name;
        f32 zMin, zMax, expectAngle;
    } cases[] = {
        {"inside the limits", -2.f, 2.f, a60},
        {"above the maximum", -2.f, pi / 6.f, pi / 6.f},
        {"minimum above maximum gives the maximum", 1.5f, 0.2f, 0.2f},
    };
    for (const auto& c : cases) {
        ChainData d = hanging(L, 0.f, 1.f, {L * std::sin(a60), -L * std::cos(a60), 0.f});
        putF(d.chain, 32 + 92 + 16 + 8, c.zMin);
        putF(d.chain, 32 + 92 + 32 + 8, c.zMax);
        d.chain[32 + 92 + 52] = 1;
        d.nodes[1].mForce = {-3.f, 5.f, 0.f, 0.f};
        cChainJob job;
        d.runCommand(job, cChainJob::COMMAND_LIMITS);
        const ZtVector3 p = pos(d.nodes[1]);
        EXPECT_NEAR(p.x, L * std::sin(c.expectAngle), 1e-4f) << c.name;
        EXPECT_NEAR(p.y, -L * std::cos(c.expectAngle), 1e-4f) << c.name;
        // The node's frame carries the rest direction onto the link.
        const ZtVector3 up(d.nodes[1].mFrame.m[1][0], d.nodes[1].mFrame.m[1][1], d.nodes[1].mFrame.m[1][2]);
        EXPECT_NEAR(up.dot((ZtVector3() - p) * (1.f / L)), 1.f, 1e-4f) << c.name;
        EXPECT_EQ(d.nodes[1].mFrame.m[3][0], p.x) << c.name;
    }
    // A node exactly on its parent stays.
    ChainData d = hanging(L, 0.f, 1.f, {0.f, 0.f, 0.f});
    d.chain[32 + 92 + 52] = 1;
    putF(d.chain, 32 + 92 + 32 + 8, 0.f);
    cChainJob job;
    d.runCommand(job, cChainJob::COMMAND_LIMITS);
    EXPECT_EQ(pos(d.nodes[1]), ZtVector3(0.f, 0.f, 0.f));
}

TEST(cChainJobTest, WriteBackTurnsTheParentTowardsTheNodeOrKeepsTheAnimationAtBlendOne) {
    const f32 L = 10.f;
    ChainData d = hanging(L, 0.f, 1.f, {L, 0.f, 0.f});
    // The animated pose: root turned 0 and placed at (0, 1, 0).
    d.jointIn[0].mMatrix.setRow(3, {0.f, 1.f, 0.f, 1.f});
    cChainJob job;
    d.runCommand(job, cChainJob::COMMAND_WRITE_BACK);
    // (0,-1,0) turned onto (1,0,0): a quarter turn about +z.
    const ZtMatrix& root = d.jointOut[0].mMatrix;
    EXPECT_NEAR(-root.m[1][0], 1.f, 1e-5f);
    EXPECT_NEAR(-root.m[1][1], 0.f, 1e-5f);
    EXPECT_NEAR(root.m[0][1], 1.f, 1e-5f);
    EXPECT_NEAR(root.m[3][1], 0.f, 1e-6f); // at the root node's position
    EXPECT_NEAR(d.nodes[0].mLinkQuat.z, std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(d.nodes[0].mLinkQuat.w, std::sqrt(0.5f), 1e-5f);
    // The tip takes the same turn, at its own position.
    const ZtMatrix& tip = d.jointOut[1].mMatrix;
    EXPECT_NEAR(tip.m[0][1], 1.f, 1e-5f);
    EXPECT_EQ(tip.m[3][0], L);
    EXPECT_EQ(d.nodes[1].mPrevPos.x, L);

    ChainData e = hanging(L, 0.f, 1.f, {L, 0.f, 0.f});
    e.jointIn[0].mMatrix.setRow(3, {0.f, 1.f, 0.f, 1.f});
    e.param.mMotionBlendRatio = 1.f;
    e.runCommand(job, cChainJob::COMMAND_WRITE_BACK);
    const ZtMatrix& kept = e.jointOut[0].mMatrix;
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(kept.m[r][k], r == k ? 1.f : 0.f, 1e-5f);
    EXPECT_NEAR(kept.m[3][1], 1.f, 1e-6f);
    // The tip hangs at its bend length along the rest direction from it.
    EXPECT_NEAR(e.jointOut[1].mMatrix.m[3][1], 1.f - L, 1e-5f);
}

struct ColliderCase {
    const char* name;
    u32 kind;
    ZtVector3 start;
    ZtVector3 expected; // hand-worked: touching the surface
};

TEST(cChainJobTest, ContactsPushTheNodeOutOfEachColliderKind) {
    ZtGeomSphere sphere;
    sphere.mSphere.r = 5.f;
    ZtGeomCapsule capsule;
    capsule.mCapsule.p0 = ZtVector3(0.f, -10.f, 0.f);
    capsule.mCapsule.p1 = ZtVector3(0.f, 10.f, 0.f);
    capsule.mCapsule.r = 2.f;
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(-5.f, -5.f, -5.f);
    box.mAABB.maxpos = ZtVector3(5.f, 5.f, 5.f);
    const ColliderCase cases[] = {
        {"sphere", 0, {3.f, 0.f, 0.f}, {6.f, 0.f, 0.f}},
        {"capsule", 1, {1.f, 2.f, 0.f}, {3.f, 2.f, 0.f}},
        {"box", 2, {4.5f, 1.f, 0.f}, {6.f, 1.f, 0.f}},
        {"oriented box", 3, {4.5f, 1.f, 0.f}, {6.f, 1.f, 0.f}},
    };
    ZtGeometry* shapes[] = {&sphere, &capsule, &box, &box};
    for (const auto& c : cases) {
        const ZtVector3 centre(0.f, -40.f, 0.f);
        ChainData d = hanging(40.f, 0.f, 1.f, centre + c.start);
        d.addCollider(c.kind, shapes[c.kind], centre, 0xC0 + c.kind);
        d.nodes[1].mVelocity = {0.f, 0.f, 0.f, 0.f};
        cChainJob job;
        job.mCollision = 1;
        d.runCommand(job, cChainJob::COMMAND_COLLIDE);
        const ZtVector3 p = pos(d.nodes[1]) - centre;
        EXPECT_NEAR(p.x, c.expected.x, 1e-3f) << c.name;
        EXPECT_NEAR(p.y, c.expected.y, 1e-3f) << c.name;
        EXPECT_NEAR(p.z, c.expected.z, 1e-3f) << c.name;
        EXPECT_NEAR(d.nodes[1].mVelocity.x, c.expected.x - c.start.x, 1e-3f) << c.name;
        EXPECT_EQ(job.mHitWord, 0xC0u + c.kind) << c.name;
    }
}

TEST(cChainJobTest, ANodeNeverEndsInsideASphereCollider) {
    std::mt19937 rng(41);
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    ZtGeomSphere sphere;
    sphere.mSphere.r = 6.f;
    for (int trial = 0; trial < 40; ++trial) {
        // Starts outside, at speeds up to a node radius per pass.
        const ZtVector3 centre(u(rng) * 4.f, -20.f + u(rng) * 4.f, u(rng) * 4.f);
        ZtVector3 start;
        do start = ZtVector3(u(rng) * 8.f, -15.f + u(rng) * 8.f, u(rng) * 8.f);
        while ((start - centre).length() < 7.f);
        ChainData d = hanging(20.f, 1000.f, 1.f, start);
        d.addCollider(0, &sphere, centre, 1);
        putF(d.chain, 32 + 92 + 56, 1.f); // node radius
        putF(d.chain, 32 + 92 + 68, 0.3f);  // friction
        d.nodes[1].mVelocity = {u(rng) * 60.f, u(rng) * 60.f, u(rng) * 60.f, 0.f};
        cChainJob job;
        job.mCollision = 1;
        for (int step = 0; step < 120; ++step) {
            d.runCommand(job, cChainJob::COMMAND_STEP);
            const f32 dist = (pos(d.nodes[1]) - centre).length();
            ASSERT_GE(dist, 6.f) << "trial " << trial << " step " << step;
        }
    }
}

// Several chain jobs at once, one per job thread, give the results of the
// same jobs run one after another.
TEST(cChainJobTest, JobsRunInParallelOnTheJobThreads) {
    auto main = std::unique_ptr<sMain>(static_cast<sMain*>(sMain::DTI.newInstance()));
    ASSERT_NE(main, nullptr);
    const u32 threads = 4;
    main->setJobThreadNum(threads);
    main->move();
    ASSERT_EQ(main->getActiveJobThreadNum(), threads);
    ZtGeomSphere sphere;
    sphere.mSphere.r = 4.f;
    struct Work {
        ChainData data;
        cChainJob job;
        ZtRandom random{0};
    };
    const u32 count = 12;
    std::vector<std::unique_ptr<Work>> parallel, serial;
    for (u32 i = 0; i < count; ++i) {
        for (auto* list : {&parallel, &serial}) {
            auto w = std::make_unique<Work>();
            w->data = hanging(10.f + f32(i), 1000.f, 1.f, {f32(i), -5.f, 0.f});
            w->data.addCollider(0, &sphere, {0.f, -14.f, 0.f}, i);
            w->data.param.mRandomDumpingFlag = 1;
            w->data.param.mSpeedDump = 0.5f;
            w->random.seed(100 + i);
            w->job.setRandom(&w->random);
            w->job.mCollision = 1;
            list->push_back(std::move(w));
        }
    }
    const auto runSteps = [](void* object) {
        auto* w = static_cast<Work*>(object);
        for (int s = 0; s < 60; ++s) w->data.runCommand(w->job, cChainJob::COMMAND_STEP);
    };
    for (auto& w : serial) runSteps(w.get());
    for (auto& w : parallel) ASSERT_TRUE(main->addJob(w.get(), +runSteps));
    main->flushJobs(0);
    for (u32 i = 0; i < count; ++i) {
        EXPECT_EQ(std::memcmp(parallel[i]->data.nodes.data(), serial[i]->data.nodes.data(),
                              parallel[i]->data.nodes.size() * sizeof(nChain::NodeState)),
                  0)
            << i;
        EXPECT_EQ(parallel[i]->job.mHitWord, serial[i]->job.mHitWord) << i;
    }
}

// Chain jobs without a generator of their own draw from the program-wide
// one under its lock: run at once on the job threads they make exactly the
// draws the same jobs make one after another (one a node a step, none lost
// or repeated), so the generator ends in the same state either way.
TEST(cChainJobTest, JobsSharingTheProgramWideGeneratorLoseNoDraw) {
    auto main = std::unique_ptr<sMain>(static_cast<sMain*>(sMain::DTI.newInstance()));
    ASSERT_NE(main, nullptr);
    main->setJobThreadNum(4);
    main->move();
    ASSERT_EQ(main->getActiveJobThreadNum(), 4u);
    struct Work {
        ChainData data;
        cChainJob job;
    };
    const u32 count = 12;
    const auto make = [&] {
        std::vector<std::unique_ptr<Work>> list;
        for (u32 i = 0; i < count; ++i) {
            auto w = std::make_unique<Work>();
            w->data = hanging(10.f + f32(i), 1000.f, 1.f, {f32(i), -5.f, 0.f});
            w->data.param.mRandomDumpingFlag = 1;
            w->data.param.mSpeedDump = 0.5f;
            list.push_back(std::move(w));
        }
        return list;
    };
    const auto runSteps = [](void* object) {
        auto* w = static_cast<Work*>(object);
        for (int s = 0; s < 60; ++s) w->data.runCommand(w->job, cChainJob::COMMAND_STEP);
    };
    const ZtRandom saved = gZtRandom;
    auto serial = make();
    for (auto& w : serial) runSteps(w.get());
    const ZtRandom afterSerial = gZtRandom;
    gZtRandom = saved;
    auto parallel = make();
    for (auto& w : parallel) ASSERT_TRUE(main->addJob(w.get(), +runSteps));
    main->flushJobs(0);
    const ZtRandom afterParallel = gZtRandom;
    gZtRandom = saved;
    // Two nodes a chain: 2 x 60 x 12 draws.
    ZtRandom reference = saved;
    for (u32 k = 0; k < 2 * 60 * count; ++k) reference.next();
    EXPECT_EQ(std::memcmp(&afterSerial, &reference, sizeof(ZtRandom)), 0);
    EXPECT_EQ(std::memcmp(&afterParallel, &reference, sizeof(ZtRandom)), 0);
    for (const auto& w : parallel)
        for (const nChain::NodeState& n : w->data.nodes)
            EXPECT_TRUE(std::isfinite(n.mPos.x) && std::isfinite(n.mPos.y) && std::isfinite(n.mPos.z));
}

} // namespace
