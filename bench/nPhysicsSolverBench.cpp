// The physics world's whole step against Bullet's btDiscreteDynamicsWorld:
// 1,000 boxes falling onto a floor.
//
// Both sides get the same scene: boxes of 20 x 20 x 20 (half extent 10,
// units are centimetres, gravity -980 on y) in a 10 x 10 x 10 lattice with
// a 25 unit pitch starting 15 units above a flat floor at y = 0, each box
// turned a little about y by a fixed table, friction 0.6, no restitution;
// 1/60 s steps, 7 solver iterations. Our floor is the stage (two triangles
// through the world's stage query), Bullet's a static box.
//
// Each benchmark builds its world outside the timing, runs steps 1 to 299
// untimed and then times steps 300 to 400: "ms_per_step" is their mean,
// "threads" the physics thread count (ours) and "asleep" how many boxes
// sleep after step 400.

#include "collision/physics/ContactGeneration.h"
#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"

#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace nPhysics;

namespace {

constexpr int kSide = 10;
constexpr f32 kHalf = 10.f;
constexpr f32 kPitch = 25.f;
constexpr int kFirstTimed = 300;
constexpr int kLastTimed = 400;

struct Placement {
    f32 x, y, z, turn;
};

std::vector<Placement> scene() {
    std::vector<Placement> out;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            for (int k = 0; k < kSide; ++k) {
                const f32 turn = 0.05f * f32((i * 7 + j * 3 + k * 5) % 11);
                out.push_back({(f32(i) - 4.5f) * kPitch, kHalf + 15.f + f32(j) * kPitch, (f32(k) - 4.5f) * kPitch, turn});
            }
    return out;
}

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
};

void BM_FallingBoxes_nPhysics(benchmark::State& state) {
    const u32 processors = u32(state.range(0));
    for (auto _ : state) {
        SystemDesc d;
        d.maxBodies = 1024;
        d.maxPairs = 16000;
        d.maxJoints = 4;
        d.materialCount = 4;
        d.processorCount = processors;
        d.halfSize = {40000.f, 20000.f, 40000.f, 0.f};
        auto w = std::make_unique<System>(d);
        Floor floor;
        StageQuery q;
        q.context = &floor;
        q.query = &Floor::query;
        w->setStageQuery(q);
        for (u32 m = 0; m < w->mMaterialCount; ++m) w->mpMaterials[m].mStaticFriction = w->mpMaterials[m].mKineticFriction = 0.6f;
        for (const Placement& p : scene()) {
            RigidBody* b = w->createBody();
            RigidBodyDesc desc;
            ZtOBB box;
            box.coord = ZtMatrix::identity();
            box.extent = ZtVector3(kHalf, kHalf, kHalf);
            desc.addBox(box, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
            desc.position = {p.x, p.y, p.z, 0.f};
            desc.orientation = {0.f, std::sin(p.turn * 0.5f), 0.f, std::cos(p.turn * 0.5f)};
            desc.maxLinearSpeed = 1000.f;
            desc.maxAngularSpeed = 10.f;
            desc.staticFriction = desc.kineticFriction = 0.6f;
            b->setup(desc);
        }
        for (int s = 1; s < kFirstTimed; ++s) w->step();
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = kFirstTimed; s <= kLastTimed; ++s) w->step();
        const auto t1 = std::chrono::steady_clock::now();
        const f64 seconds = std::chrono::duration<f64>(t1 - t0).count();
        state.SetIterationTime(seconds);
        u32 asleep = 0;
        for (u32 i = 0; i < w->getActiveBodyCount(); ++i) asleep += (w->getBody(i)->mpFlags->current & BODY_ASLEEP) ? 1 : 0;
        state.counters["ms_per_step"] = seconds * 1000.0 / f64(kLastTimed - kFirstTimed + 1);
        state.counters["threads"] = f64(w->mThreadCount);
        state.counters["asleep"] = f64(asleep);
    }
}

void BM_FallingBoxes_btDiscreteDynamicsWorld(benchmark::State& state) {
    for (auto _ : state) {
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -980, 0));
        world.getSolverInfo().m_numIterations = 7;
        btBoxShape floorShape(btVector3(5000, 50, 5000));
        btDefaultMotionState floorMotion(btTransform(btQuaternion::getIdentity(), btVector3(0, -50, 0)));
        btRigidBody floorBody(btRigidBody::btRigidBodyConstructionInfo(0.f, &floorMotion, &floorShape));
        floorBody.setFriction(0.6f);
        world.addRigidBody(&floorBody);
        btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
        const btScalar mass = 0.001f * 8.f * kHalf * kHalf * kHalf;
        btVector3 inertia;
        boxShape.calculateLocalInertia(mass, inertia);
        std::vector<std::unique_ptr<btDefaultMotionState>> motions;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        for (const Placement& p : scene()) {
            motions.push_back(std::make_unique<btDefaultMotionState>(
                btTransform(btQuaternion(btVector3(0, 1, 0), p.turn), btVector3(p.x, p.y, p.z))));
            btRigidBody::btRigidBodyConstructionInfo info(mass, motions.back().get(), &boxShape, inertia);
            info.m_friction = 0.6f;
            bodies.push_back(std::make_unique<btRigidBody>(info));
            world.addRigidBody(bodies.back().get());
        }
        for (int s = 1; s < kFirstTimed; ++s) world.stepSimulation(1.f / 60.f, 0, 1.f / 60.f);
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = kFirstTimed; s <= kLastTimed; ++s) world.stepSimulation(1.f / 60.f, 0, 1.f / 60.f);
        const auto t1 = std::chrono::steady_clock::now();
        const f64 seconds = std::chrono::duration<f64>(t1 - t0).count();
        state.SetIterationTime(seconds);
        u32 asleep = 0;
        for (auto& b : bodies) asleep += b->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
        state.counters["ms_per_step"] = seconds * 1000.0 / f64(kLastTimed - kFirstTimed + 1);
        state.counters["threads"] = 1;
        state.counters["asleep"] = f64(asleep);
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeRigidBody(&floorBody);
    }
}

} // namespace

BENCHMARK(BM_FallingBoxes_nPhysics)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallingBoxes_btDiscreteDynamicsWorld)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
