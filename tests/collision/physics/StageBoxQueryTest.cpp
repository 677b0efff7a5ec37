#include "collision/physics/StageBoxQuery.h"

#include "collision/physics/MassProperties.h"
#include "collision/physics/System.h"
#include "framework/geometry/ZtGeomCapsule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace nPhysics;

namespace {

// A stand-in collision world: static nodes with a box and elements, and
// moved nodes placed by a matrix. The traversal asks the handlers for the
// box to search below each node and tests its elements when they meet.
struct FakeWorld {
    struct Node {
        ZtAABB bounds; // in node space
        bool moved = false;
        ZtMatrix worldToNode = ZtMatrix::identity();
        std::vector<StageElement> elements;
    };
    std::vector<Node> nodes;
    std::vector<ZtAABB> nodeBoxes; // what the handlers gave, per visited node

    static bool overlap(const ZtAABB& a, const ZtAABB& b) {
        return !(a.minpos.x > b.maxpos.x || b.minpos.x > a.maxpos.x || a.minpos.y > b.maxpos.y ||
                 b.minpos.y > a.maxpos.y || a.minpos.z > b.maxpos.z || b.minpos.z > a.maxpos.z);
    }
    static u32 traverse(void* ctx, const ZtAABB& box, const StageHandlers& h, StageQueryRecord& r) {
        FakeWorld& w = *static_cast<FakeWorld*>(ctx);
        u32 result = 0;
        for (Node& n : w.nodes) {
            ZtAABB nodeBox;
            if (n.moved) h.movedNode(&nodeBox, n.worldToNode, &n, r);
            else h.staticNode(&nodeBox, &n, r);
            w.nodeBoxes.push_back(nodeBox);
            if (!n.moved && !overlap(box, n.bounds)) continue;
            if (n.moved && !overlap(nodeBox, n.bounds)) continue;
            for (const StageElement& e : n.elements) result += h.element(e, r);
        }
        return result;
    }
};

struct Hits {
    std::vector<const StageElement*> elements;
    static u32 hit(void* arg, const StageElement& e, StageQueryRecord&) {
        static_cast<Hits*>(arg)->elements.push_back(&e);
        return 1;
    }
};

ZtAABB aabb(const Vec4& lo, const Vec4& hi) {
    ZtAABB b;
    b.minpos = ZtVector3(lo.x, lo.y, lo.z);
    b.maxpos = ZtVector3(hi.x, hi.y, hi.z);
    return b;
}

} // namespace

TEST(StageBoxQuery, ElementsAgainstTheBox) {
    FakeWorld world;
    setStageTraversal(&FakeWorld::traverse, &world);
    static const Vec4 tri[3] = {{0, 0, 0, 0}, {0, 0, 20, 0}, {20, 0, 0, 0}};
    FakeWorld::Node n;
    n.bounds = aabb({-100, -100, -100, 0}, {100, 100, 100, 0});
    StageElement triangle;
    triangle.vertices = tri;
    StageElement orphan; // no vertex data, no owner: never a triangle at the origin
    ZtGeomCapsule cap;
    cap.mCapsule.p0 = ZtVector3(0, 0, 0);
    cap.mCapsule.p1 = ZtVector3(0, 10, 0);
    cap.mCapsule.r = 1.f;
    ZtMatrix place = ZtMatrix::identity();
    place.setRow(3, {50, 0, 0, 1});
    StageElement capsule;
    capsule.shape = &cap;
    capsule.matrix = &place;
    n.elements = {triangle, orphan, capsule};
    world.nodes.push_back(n);

    Hits hits;
    // Around the origin: the triangle only.
    EXPECT_EQ(queryBoxAgainstStage(aabb({-2, -2, -2, 0}, {2, 2, 2, 0}), nullptr, 0, &Hits::hit, &hits, 0), 1u);
    ASSERT_EQ(hits.elements.size(), 1u);
    EXPECT_EQ(hits.elements[0]->vertices, tri);
    // The capsule is tested at its placed ends, with its own radius.
    hits.elements.clear();
    EXPECT_EQ(queryBoxAgainstStage(aabb({50.5f, 4, -0.5f, 0}, {51.5f, 6, 0.5f, 0}), nullptr, 0, &Hits::hit, &hits, 0),
              1u);
    EXPECT_EQ(queryBoxAgainstStage(aabb({51.5f, 4, -0.5f, 0}, {52.5f, 6, 0.5f, 0}), nullptr, 0, &Hits::hit, &hits, 0),
              0u);
    EXPECT_EQ(queryBoxAgainstStage(aabb({0.5f, 4, -0.5f, 0}, {1.5f, 6, 0.5f, 0}), nullptr, 0, &Hits::hit, &hits, 0),
              0u);
    // A box that meets no node reports nothing.
    EXPECT_EQ(queryBoxAgainstStage(aabb({500, 500, 500, 0}, {510, 510, 510, 0}), nullptr, 0, &Hits::hit, &hits, 0),
              0u);
    setStageTraversal(nullptr, nullptr);
    EXPECT_EQ(queryBoxAgainstStage(aabb({-2, -2, -2, 0}, {2, 2, 2, 0}), nullptr, 0, &Hits::hit, &hits, 0), 0u);
}

TEST(StageBoxQuery, MovedNodeBoxBoundsTheTurnedQuery) {
    FakeWorld world;
    setStageTraversal(&FakeWorld::traverse, &world);
    FakeWorld::Node n;
    n.moved = true;
    n.bounds = aabb({-1, -1, -1, 0}, {1, 1, 1, 0});
    n.worldToNode = poseMatrix({0, 0, 0, 0}, {0.f, 0.38268343f, 0.f, 0.92387953f}); // 45 degrees about y
    world.nodes.push_back(n);
    Hits hits;
    queryBoxAgainstStage(aabb({-10, -2, -10, 0}, {10, 2, 10, 0}), nullptr, 0, &Hits::hit, &hits, 0);
    ASSERT_EQ(world.nodeBoxes.size(), 1u);
    const ZtAABB& b = world.nodeBoxes[0];
    // The corners of the 20 x 20 square turned by 45 degrees reach 10 sqrt 2.
    EXPECT_NEAR(b.maxpos.x, 10.f * std::sqrt(2.f), 1e-3f);
    EXPECT_NEAR(b.minpos.z, -10.f * std::sqrt(2.f), 1e-3f);
    EXPECT_NEAR(b.maxpos.y, 2.f, 1e-5f);
    setStageTraversal(nullptr, nullptr);
}

TEST(StageBoxQuery, BodiesRestOnTraversedStage) {
    FakeWorld world;
    static const Vec4 floorA[3] = {{-500, 0, -500, 0}, {-500, 0, 500, 0}, {500, 0, 500, 0}};
    static const Vec4 floorB[3] = {{-500, 0, -500, 0}, {500, 0, 500, 0}, {500, 0, -500, 0}};
    FakeWorld::Node n;
    n.bounds = aabb({-500, -1, -500, 0}, {500, 1, 500, 0});
    StageElement a, b;
    a.vertices = floorA;
    b.vertices = floorB;
    a.flags = b.flags = 0x7E;
    n.elements = {a, b};
    world.nodes.push_back(n);
    setStageTraversal(&FakeWorld::traverse, &world);
    SystemDesc d;
    d.maxBodies = 8;
    d.maxPairs = 32;
    d.maxJoints = 2;
    d.materialCount = 2;
    d.processorCount = 1;
    System w(d);
    w.setStageQuery(traversalStageQuery());
    RigidBody* body = w.createBody();
    RigidBodyDesc desc;
    ZtOBB box;
    box.coord = ZtMatrix::identity();
    box.extent = ZtVector3(10, 10, 10);
    desc.addBox(box, 1.f, 0, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    desc.position = {0, 20, 0, 0};
    desc.maxLinearSpeed = 1000.f;
    desc.maxAngularSpeed = 10.f;
    body->setup(desc);
    for (int i = 0; i < 120; ++i) w.step();
    EXPECT_GE(body->mpState->position.y, 9.5f - 1e-3f);
    EXPECT_LE(body->mpState->position.y, 10.f);
    EXPECT_TRUE(body->mpFlags->current & BODY_STAGE);
    setStageTraversal(nullptr, nullptr);
}
