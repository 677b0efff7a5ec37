#include "collision/physics/MassProperties.h"
#include "collision/physics/Phantom.h"
#include "collision/physics/System.h"
#include "framework/geometry/ZtCollision.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

using namespace nPhysics;

namespace {

SystemDesc phantomWorld(u32 processors) {
    SystemDesc d;
    d.maxBodies = 128;
    d.maxPairs = 1024;
    d.maxJoints = 4;
    d.materialCount = 2;
    d.processorCount = processors;
    return d;
}

RigidBody* ball(System& w, const Vec4& pos, f32 r, u32 id = 0) {
    RigidBody* b = w.createBody();
    RigidBodyDesc d;
    ZtSphere s;
    s.r = r;
    d.addSphere(s, 1.f, id, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    d.position = pos;
    d.maxLinearSpeed = 1000.f;
    d.maxAngularSpeed = 10.f;
    d.flags = BODY_NO_GRAVITY;
    b->setup(d);
    return b;
}

struct Recorder {
    std::vector<std::pair<RigidBody*, ContactPoint>> bodies;
    u32 begins = 0, ends = 0;
    static void begin(void* o) { ++static_cast<Recorder*>(o)->begins; }
    static void body(void* o, RigidBody* b, const ContactPoint& c) { static_cast<Recorder*>(o)->bodies.emplace_back(b, c); }
    static void end(void* o) { ++static_cast<Recorder*>(o)->ends; }
    void attach(Phantom& p) {
        p.owner = this;
        p.onBegin = &begin;
        p.onBody = &body;
        p.onEnd = &end;
    }
};

ShapeRecord sphereShape(const Vec4& c, f32 r) {
    ShapeRecord s;
    ZtSphere z;
    z.pos = ZtVector3(c.x, c.y, c.z);
    z.r = r;
    s.setSphere(z);
    return s;
}

} // namespace

TEST(PhysicsPhantoms, ReportsEqualAnExactOverlapOfEveryBody) {
    for (u32 processors : {1u, 4u}) {
        System w(phantomWorld(processors));
        std::mt19937 rng(21);
        std::uniform_real_distribution<f32> u(-80.f, 80.f), ur(2.f, 9.f);
        std::vector<std::pair<RigidBody*, f32>> all;
        for (int i = 0; i < 100; ++i) {
            const f32 r = ur(rng);
            all.emplace_back(ball(w, {u(rng), 300.f + u(rng), u(rng), 0}, r, u32(i)), r);
        }
        Phantom sphere, box;
        Recorder rs, rb;
        rs.attach(sphere);
        rb.attach(box);
        sphere.setShape(sphereShape({10, 310, -5, 0}, 35.f));
        ZtOBB obb;
        obb.coord = poseMatrix({-30, 280, 20, 0}, {0.f, 0.38268343f, 0.f, 0.92387953f});
        obb.extent = ZtVector3(30, 12, 20);
        ShapeRecord boxShape;
        boxShape.setBox(obb);
        box.setShape(boxShape);
        w.addPhantom(&sphere);
        w.addPhantom(&box);
        w.applyRequests();
        w.step();
        EXPECT_EQ(rs.begins, 1u);
        EXPECT_EQ(rs.ends, 1u);
        std::set<RigidBody*> expectSphere, expectBox, gotSphere, gotBox;
        for (auto& [b, r] : all) {
            const Vec4 c = b->mpState->position;
            const Vec4 d = sub3(c, {10, 310, -5, 0});
            if (std::sqrt(dot3(d, d)) < 35.f + r - 1e-3f) expectSphere.insert(b);
            ZtVector3 q;
            const ZtVector3 cz(c.x, c.y, c.z);
            if (std::sqrt(ZtCollision::closestOBBPoint(&obb, &cz, &q)) < r - 1e-3f) expectBox.insert(b);
        }
        for (auto& [b, c] : rs.bodies) {
            gotSphere.insert(b);
            EXPECT_LT(c.pointA.w, 0.f);
            EXPECT_EQ(std::bit_cast<u32>(c.pointB.w) >> 16, b->mpShapes->shapes[0].materialId);
        }
        for (auto& [b, c] : rb.bodies) gotBox.insert(b);
        EXPECT_EQ(gotSphere, expectSphere) << processors;
        EXPECT_EQ(gotBox, expectBox) << processors;
        EXPECT_GT(expectSphere.size(), 3u);
        EXPECT_GT(expectBox.size(), 2u);
        w.removePhantom(&sphere);
        w.removePhantom(&box);
        w.applyRequests();
        EXPECT_EQ(w.getPhantomListCount(), 0u);
    }
}

TEST(PhysicsPhantoms, TouchingCountdownFilterAndPendingShape) {
    System w(phantomWorld(1));
    RigidBody* b = ball(w, {0, 300, 0, 0}, 10.f);
    Phantom p;
    Recorder r;
    r.attach(p);
    // Exactly touching: separation 0 is not reported.
    p.setShape(sphereShape({25, 300, 0, 0}, 15.f));
    w.addPhantom(&p);
    w.applyRequests();
    w.step();
    EXPECT_TRUE(r.bodies.empty());
    // A new shape set during the frame is used from the next update on.
    p.setShape(sphereShape({20, 300, 0, 0}, 15.f));
    w.step();
    EXPECT_TRUE(r.bodies.empty());
    w.applyRequests();
    w.step();
    ASSERT_EQ(r.bodies.size(), 1u);
    EXPECT_EQ(r.bodies[0].first, b);
    EXPECT_NEAR(r.bodies[0].second.pointA.w, -5.f, 1e-3f);
    // The filter keeps the body out.
    r.bodies.clear();
    p.filter.groupId = 999;
    p.filter.maskA1 = p.filter.maskB1 = 0;
    w.step();
    EXPECT_TRUE(r.bodies.empty());
    p.filter = RigidBodyFilter{};
    p.filter.groupId = 999;
    // Countdown 2: three more steps, then inactive.
    p.setCountdown(2);
    for (int i = 0; i < 5; ++i) w.step();
    EXPECT_EQ(r.bodies.size(), 3u);
    EXPECT_FALSE(p.active);
    w.removePhantom(&p);
    w.applyRequests();
}
