// The physics world's step against Bullet's btDiscreteDynamicsWorld with 50
// ragdolls falling onto a floor.
//
// Each ragdoll has 15 capsule bodies and 14 joints, built the way the
// ragdoll unit builds them: cone-twist joints (pivot at the joint, the cone
// and twist axis along the child bone, error reduction 0.1) for the spine,
// neck, head, shoulders, hips and ankles, hinge joints for the elbows and
// knees, each with its limits. Bullet gets the same bodies (the same masses,
// its own capsule inertia), btConeTwistConstraint with the same cone and
// twist spans and btHingeConstraint with the same limits. Bodies of one
// ragdoll never collide with each other, on either side.
//
// Units are centimetres, gravity -980 on y, 1/60 s steps, 7 solver
// iterations, friction 0.6 and no restitution. The ragdolls stand in a
// 10 x 5 grid 400 units apart, feet 30 units above a flat floor at y = 0,
// each tipped by 20 degrees about its own horizontal axis so that they fall
// in different directions and fold at their joints. Our floor is the stage
// (two triangles through the world's stage query), Bullet's a static box.
//
// Each benchmark builds its world outside the timing and times steps 1 to
// 300 from the drop: "ms_per_step" is their mean, "threads" the physics
// thread count (ours; Bullet runs on one), "asleep" how many of the 750
// bodies sleep after step 300 and "mean_y" their mean height then (both
// sides should agree on where the ragdolls came to lie).

#include "collision/physics/Constraint.h"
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

constexpr int kRagdolls = 50;
constexpr int kBodies = 15;
constexpr int kJoints = 14;
constexpr int kSteps = 300;
constexpr f32 kDegree = 0.017453292f;

struct V3 {
    f32 x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
f32 length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

// One body: a capsule from `from` to `to` (the standing pose, feet at
// y = 0, facing +z, the left side on +x), its centre the body's origin.
struct BodyDef {
    V3 from, to;
    f32 radius;
};

// One joint: pivot in the standing pose; cone-twist joints turn about the
// child bone (cone and +-twist spans), hinges about `axis` within
// [lower, upper] (turning the child about +axis relative to the parent).
struct JointDef {
    int parent, child;
    V3 pivot;
    bool hinge;
    f32 cone, twist; // cone-twist
    V3 axis;
    f32 lower, upper; // hinge
};

const BodyDef kBodyDefs[kBodies] = {
    {{0, 90, 0}, {0, 100, 0}, 12},     // 0 pelvis
    {{0, 102, 0}, {0, 114, 0}, 11},    // 1 abdomen
    {{0, 117, 0}, {0, 133, 0}, 13},    // 2 chest
    {{0, 137, 0}, {0, 143, 0}, 5},     // 3 neck
    {{0, 151, 0}, {0, 161, 0}, 10},    // 4 head
    {{21, 132, 0}, {43, 132, 0}, 5},   // 5 upper arm, left
    {{48, 132, 0}, {68, 132, 0}, 4},   // 6 forearm, left
    {{-21, 132, 0}, {-43, 132, 0}, 5}, // 7 upper arm, right
    {{-48, 132, 0}, {-68, 132, 0}, 4}, // 8 forearm, right
    {{9, 82, 0}, {9, 55, 0}, 7},       // 9 thigh, left
    {{9, 42, 0}, {9, 13, 0}, 5},       // 10 shin, left
    {{9, 4, -2}, {9, 4, 14}, 4},       // 11 foot, left
    {{-9, 82, 0}, {-9, 55, 0}, 7},     // 12 thigh, right
    {{-9, 42, 0}, {-9, 13, 0}, 5},     // 13 shin, right
    {{-9, 4, -2}, {-9, 4, 14}, 4},     // 14 foot, right
};

JointDef cone(int parent, int child, V3 pivot, f32 coneDeg, f32 twistDeg) {
    return {parent, child, pivot, false, coneDeg * kDegree, twistDeg * kDegree, {}, 0.f, 0.f};
}
JointDef hinge(int parent, int child, V3 pivot, V3 axis, f32 lowerDeg, f32 upperDeg) {
    return {parent, child, pivot, true, 0.f, 0.f, axis, lowerDeg * kDegree, upperDeg * kDegree};
}

const JointDef kJointDefs[kJoints] = {
    cone(0, 1, {0, 101, 0}, 25, 20),  // lower back
    cone(1, 2, {0, 115, 0}, 25, 20),  // upper back
    cone(2, 3, {0, 135, 0}, 30, 30),  // neck
    cone(3, 4, {0, 146, 0}, 35, 45),  // head
    cone(2, 5, {16, 132, 0}, 70, 45), // shoulders
    cone(2, 7, {-16, 132, 0}, 70, 45),
    // Elbows: the forearm turns forwards (towards +z) about the vertical.
    hinge(5, 6, {46, 132, 0}, {0, 1, 0}, -140, 0),
    hinge(7, 8, {-46, 132, 0}, {0, 1, 0}, 0, 140),
    cone(0, 9, {9, 88, 0}, 60, 30), // hips
    cone(0, 12, {-9, 88, 0}, 60, 30),
    // Knees: the shin turns backwards (towards -z) about +x.
    hinge(9, 10, {9, 49, 0}, {1, 0, 0}, 0, 140),
    hinge(12, 13, {-9, 49, 0}, {1, 0, 0}, 0, 140),
    cone(10, 11, {9, 8, 0}, 30, 15), // ankles
    cone(13, 14, {-9, 8, 0}, 30, 15),
};

V3 centre(const BodyDef& b) { return (b.from + b.to) * 0.5f; }
V3 boneDirection(int body) {
    const BodyDef& b = kBodyDefs[body];
    const V3 d = b.to - b.from;
    return d * (1.f / length(d));
}

// Rotation taking +z (ours) or +x (Bullet) onto the unit vector d.
Quat arcFrom(V3 from, V3 d) {
    const f32 c = from.x * d.x + from.y * d.y + from.z * d.z;
    const V3 axis{from.y * d.z - from.z * d.y, from.z * d.x - from.x * d.z, from.x * d.y - from.y * d.x};
    if (c < -0.9999f) return {0.f, 1.f, 0.f, 0.f}; // a half turn about y takes +x to -x, +z to -z
    const f32 s = std::sqrt(2.f * (1.f + c));
    return {axis.x / s, axis.y / s, axis.z / s, s * 0.5f};
}

// Where ragdoll r stands and how it is tipped.
struct Placement {
    V3 offset;
    Quat tip;
};
Placement placement(int r) {
    const f32 heading = f32(r) * 37.f * kDegree;
    const f32 half = 10.f * kDegree; // a 20 degree tip about a horizontal axis
    const V3 axis{std::cos(heading), 0.f, std::sin(heading)};
    return {{(f32(r % 10) - 4.5f) * 400.f, 30.f, (f32(r / 10) - 2.f) * 400.f},
            {axis.x * std::sin(half), 0.f, axis.z * std::sin(half), std::cos(half)}};
}
V3 place(const Placement& p, V3 v) {
    const Vec4 t = qrotate(p.tip, {v.x, v.y, v.z, 0.f});
    return V3{t.x, t.y, t.z} + p.offset;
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

// Our world with the 50 ragdolls (null when a body or joint cannot be
// made); also hands back the body masses for Bullet's side.
std::unique_ptr<System> buildOurs(u32 processors, Floor& floor, std::vector<f32>* masses) {
    SystemDesc d;
    d.maxBodies = kRagdolls * kBodies + 16;
    d.maxPairs = 16000;
    d.maxJoints = kRagdolls * kJoints * 2 + 16; // two records a limited joint
    d.materialCount = 4;
    d.processorCount = processors;
    d.halfSize = {40000.f, 20000.f, 40000.f, 0.f};
    auto w = std::make_unique<System>(d);
    StageQuery q;
    q.context = &floor;
    q.query = &Floor::query;
    w->setStageQuery(q);
    for (u32 m = 0; m < w->mMaterialCount; ++m) w->mpMaterials[m].mStaticFriction = w->mpMaterials[m].mKineticFriction = 0.6f;
    for (int r = 0; r < kRagdolls; ++r) {
        const Placement p = placement(r);
        RigidBody* bodies[kBodies] = {};
        u32 group = 0;
        for (int i = 0; i < kBodies; ++i) {
            const BodyDef& def = kBodyDefs[i];
            RigidBody* b = w->createBody();
            if (!b) return nullptr;
            // One collision group a ragdoll, no pair within it: its bodies
            // never touch each other (as the ragdoll unit's resources set it).
            if (i == 0) group = b->mpFilter->groupId;
            b->mpFilter->groupId = group;
            b->mpFilter->sameGroupMaskA = b->mpFilter->sameGroupMaskB = 0;
            RigidBodyDesc desc;
            const V3 c = centre(def);
            const V3 h = (def.to - def.from) * 0.5f;
            ZtCapsule cap;
            cap.p0 = ZtVector3(-h.x, -h.y, -h.z);
            cap.p1 = ZtVector3(h.x, h.y, h.z);
            cap.r = def.radius;
            desc.addCapsule(cap, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
            const V3 at = place(p, c);
            desc.position = {at.x, at.y, at.z, 0.f};
            desc.orientation = p.tip;
            desc.maxLinearSpeed = 1000.f;
            desc.maxAngularSpeed = 10.f;
            desc.staticFriction = desc.kineticFriction = 0.6f;
            b->setup(desc);
            bodies[i] = b;
            if (r == 0) masses->push_back(b->mMass);
        }
        bool ok = true;
        w->mJointLock.enter();
        for (const JointDef& j : kJointDefs) {
            const V3 pivot = place(p, j.pivot);
            if (!j.hinge) {
                auto* ct = static_cast<Constraint::ConeTwist*>(w->createConstraint(&Constraint::ConeTwist::DTI));
                if (!ct || ct->kind == KIND_FAILED) ok = false;
                if (!ok) break;
                ConeTwistDesc cd;
                cd.pivot = {pivot.x, pivot.y, pivot.z, 0.f};
                cd.bodyA = bodies[j.parent];
                cd.bodyB = bodies[j.child];
                cd.errorReduction = 0.1f;
                cd.frameA = cd.frameB = arcFrom({0, 0, 1}, boneDirection(j.child));
                cd.coneLimit = j.cone;
                cd.twistLower = -j.twist;
                cd.twistUpper = j.twist;
                ct->setup(cd);
            } else {
                auto* h = static_cast<Constraint::Hinge*>(w->createConstraint(&Constraint::Hinge::DTI));
                if (!h || h->kind == KIND_FAILED) ok = false;
                if (!ok) break;
                HingeDesc hd;
                hd.pivot = {pivot.x, pivot.y, pivot.z, 0.f};
                hd.axis = qrotate(p.tip, {j.axis.x, j.axis.y, j.axis.z, 0.f});
                hd.bodyA = bodies[j.parent];
                hd.bodyB = bodies[j.child];
                hd.errorReduction = 0.1f;
                hd.lower = j.lower;
                hd.upper = j.upper;
                h->setup(hd);
            }
        }
        w->mJointLock.leave();
        if (!ok) return nullptr;
    }
    return w;
}

void BM_FallingRagdolls_nPhysics(benchmark::State& state) {
    const u32 processors = u32(state.range(0));
    for (auto _ : state) {
        Floor floor;
        std::vector<f32> masses;
        auto w = buildOurs(processors, floor, &masses);
        if (!w) {
            state.SkipWithError("the world could not hold the ragdolls");
            return;
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = 1; s <= kSteps; ++s) w->step();
        const auto t1 = std::chrono::steady_clock::now();
        const f64 seconds = std::chrono::duration<f64>(t1 - t0).count();
        state.SetIterationTime(seconds);
        u32 asleep = 0;
        f64 height = 0.0;
        for (u32 i = 0; i < w->getActiveBodyCount(); ++i) {
            asleep += (w->getBody(i)->mpFlags->current & BODY_ASLEEP) ? 1 : 0;
            height += w->getBody(i)->mpState->position.y;
        }
        state.counters["mean_y"] = height / f64(w->getActiveBodyCount());
        state.counters["ms_per_step"] = seconds * 1000.0 / f64(kSteps);
        state.counters["threads"] = f64(w->mThreadCount);
        state.counters["asleep"] = f64(asleep);
    }
}

// Bodies of one ragdoll (the same user index) make no pairs.
struct SameRagdollFilter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override {
        if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask) || !(b->m_collisionFilterGroup & a->m_collisionFilterMask))
            return false;
        const auto* ca = static_cast<const btCollisionObject*>(a->m_clientObject);
        const auto* cb = static_cast<const btCollisionObject*>(b->m_clientObject);
        return ca->getUserIndex() < 0 || ca->getUserIndex() != cb->getUserIndex();
    }
};

btVector3 bt(V3 v) { return {v.x, v.y, v.z}; }
btQuaternion bt(const Quat& q) { return {q.x, q.y, q.z, q.w}; }

void BM_FallingRagdolls_btDiscreteDynamicsWorld(benchmark::State& state) {
    // The masses our world gives the capsules (density 1).
    std::vector<f32> masses;
    {
        Floor floor;
        if (!buildOurs(1, floor, &masses)) {
            state.SkipWithError("the world could not hold the ragdolls");
            return;
        }
    }
    for (auto _ : state) {
        btDefaultCollisionConfiguration config;
        btCollisionDispatcher dispatcher(&config);
        btDbvtBroadphase broadphase;
        SameRagdollFilter filter;
        broadphase.getOverlappingPairCache()->setOverlapFilterCallback(&filter);
        btSequentialImpulseConstraintSolver solver;
        btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
        world.setGravity(btVector3(0, -980, 0));
        world.getSolverInfo().m_numIterations = 7;
        btBoxShape floorShape(btVector3(5000, 50, 5000));
        btDefaultMotionState floorMotion(btTransform(btQuaternion::getIdentity(), btVector3(0, -50, 0)));
        btRigidBody floorBody(btRigidBody::btRigidBodyConstructionInfo(0.f, &floorMotion, &floorShape));
        floorBody.setFriction(0.6f);
        world.addRigidBody(&floorBody);

        std::vector<std::unique_ptr<btCollisionShape>> shapes;
        for (const BodyDef& def : kBodyDefs) {
            const V3 d = def.to - def.from;
            const f32 len = length(d);
            if (std::fabs(d.x) > 0.5f * len) shapes.push_back(std::make_unique<btCapsuleShapeX>(def.radius, len));
            else if (std::fabs(d.y) > 0.5f * len) shapes.push_back(std::make_unique<btCapsuleShape>(def.radius, len));
            else shapes.push_back(std::make_unique<btCapsuleShapeZ>(def.radius, len));
        }
        std::vector<std::unique_ptr<btDefaultMotionState>> motions;
        std::vector<std::unique_ptr<btRigidBody>> bodies;
        std::vector<std::unique_ptr<btTypedConstraint>> joints;
        for (int r = 0; r < kRagdolls; ++r) {
            const Placement p = placement(r);
            btRigidBody* rb[kBodies];
            for (int i = 0; i < kBodies; ++i) {
                const V3 at = place(p, centre(kBodyDefs[i]));
                motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(bt(p.tip), bt(at))));
                btVector3 inertia;
                shapes[i]->calculateLocalInertia(masses[i], inertia);
                btRigidBody::btRigidBodyConstructionInfo info(masses[i], motions.back().get(), shapes[i].get(), inertia);
                info.m_friction = 0.6f;
                bodies.push_back(std::make_unique<btRigidBody>(info));
                bodies.back()->setUserIndex(r);
                world.addRigidBody(bodies.back().get());
                rb[i] = bodies.back().get();
            }
            for (const JointDef& j : kJointDefs) {
                const V3 inA = j.pivot - centre(kBodyDefs[j.parent]);
                const V3 inB = j.pivot - centre(kBodyDefs[j.child]);
                if (!j.hinge) {
                    // Bullet twists about the frame's x axis.
                    const btQuaternion frame = bt(arcFrom({1, 0, 0}, boneDirection(j.child)));
                    auto c = std::make_unique<btConeTwistConstraint>(*rb[j.parent], *rb[j.child],
                                                                     btTransform(frame, bt(inA)),
                                                                     btTransform(frame, bt(inB)));
                    c->setLimit(j.cone, j.cone, j.twist);
                    joints.push_back(std::move(c));
                } else {
                    auto h = std::make_unique<btHingeConstraint>(*rb[j.parent], *rb[j.child], bt(inA), bt(inB),
                                                                 bt(j.axis), bt(j.axis));
                    // Bullet's hinge angle is the child's turn about the axis
                    // with the opposite sign: [lower, upper] is [-upper, -lower].
                    h->setLimit(-j.upper, -j.lower);
                    joints.push_back(std::move(h));
                }
                world.addConstraint(joints.back().get(), true);
            }
        }
        const auto t0 = std::chrono::steady_clock::now();
        for (int s = 1; s <= kSteps; ++s) world.stepSimulation(1.f / 60.f, 0, 1.f / 60.f);
        const auto t1 = std::chrono::steady_clock::now();
        const f64 seconds = std::chrono::duration<f64>(t1 - t0).count();
        state.SetIterationTime(seconds);
        u32 asleep = 0;
        f64 height = 0.0;
        for (auto& b : bodies) {
            asleep += b->getActivationState() == ISLAND_SLEEPING ? 1 : 0;
            height += b->getCenterOfMassPosition().y();
        }
        state.counters["mean_y"] = height / f64(bodies.size());
        state.counters["ms_per_step"] = seconds * 1000.0 / f64(kSteps);
        state.counters["threads"] = 1;
        state.counters["asleep"] = f64(asleep);
        for (auto& j : joints) world.removeConstraint(j.get());
        for (auto& b : bodies) world.removeRigidBody(b.get());
        world.removeRigidBody(&floorBody);
    }
}

} // namespace

BENCHMARK(BM_FallingRagdolls_nPhysics)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FallingRagdolls_btDiscreteDynamicsWorld)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
