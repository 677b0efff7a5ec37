// Position-adjust contact gathering: the segment-triangle primitive and the
// triangle acceptance by table, the tie rules of the sphere slot (worked by
// hand), moved slots taken to the world, and the passes over a mesh.

#include "collision/query/ScrCollisionInfoAdjustPosition.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cmath>

using namespace collisiontest;
using nCollisionQuery::ScrCollisionInfoAdjustPosition;
using Record = ScrCollisionInfoAdjustPosition;

namespace {

// One face a-b-c in a hand-made mesh part: a = (0, 0, 0), b = (0, 0, 1),
// c = (1, 0, 0), its plane y = 0 facing +y unless a normal is given.
struct HandFace {
    rCollision::Group group{};
    rCollision::Vertex vertices[3] = {{{0, 0, 0}, 0}, {{0, 0, 1}, 0}, {{1, 0, 0}, 0}};
    rCollision::Face face{{0, 1, 0}, {0, 1, 2}, {}};
    nCollisionRecord::SbcInfo hit;
    explicit HandFace(ZtVector3 n = ZtVector3(0, 1, 0)) {
        face.mNormal[0] = n.x, face.mNormal[1] = n.y, face.mNormal[2] = n.z;
        hit.mpPart = &group;
        hit.mpFace = &face;
        hit.mpVertex = vertices;
    }
};

class AdjustPositionTest : public CollisionFixture {};

} // namespace

TEST_F(AdjustPositionTest, SegmentTriangleByTable) {
    const ZtTriangle tri{ZtVector3(0, 0, 0), ZtVector3(0, 0, 1), ZtVector3(1, 0, 0)};
    const ZtVector3 n(0, 1, 0);
    struct Case {
        const char* what;
        ZtVector3 p0, p1;
        bool hit;
        f32 t;
    } const cases[] = {
        {"through the middle", {0.2f, 1, 0.2f}, {0.2f, -1, 0.2f}, true, 0.5f},
        {"ends on the face", {0.2f, 1, 0.2f}, {0.2f, 0, 0.2f}, true, 1.f},
        {"starts on the face", {0.2f, 0, 0.2f}, {0.2f, -1, 0.2f}, true, 0.f},
        {"stops short", {0.2f, 1, 0.2f}, {0.2f, 0.1f, 0.2f}, false, 0.f},
        {"just outside an edge", {-0.005f, 1, 0.5f}, {-0.005f, -1, 0.5f}, true, 0.5f},
        {"outside an edge", {-0.02f, 1, 0.5f}, {-0.02f, -1, 0.5f}, false, 0.f},
        {"from behind", {0.2f, -1, 0.2f}, {0.2f, 1, 0.2f}, false, 0.f},
        {"parallel in the plane", {-1, 0, 0.2f}, {2, 0, 0.2f}, false, 0.f},
        {"zero length", {0.2f, 0, 0.2f}, {0.2f, 0, 0.2f}, false, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZtCollision::Contact out;
        EXPECT_EQ(Record::segmentTriangle(ZtLineSegment{c.p0, c.p1}, tri, n, &out, false, true), c.hit);
        EXPECT_EQ(out.hit, c.hit ? 1 : 0);
        if (c.hit) EXPECT_NEAR(out.t, c.t, 1e-6f);
    }
    // In the plane with parallel segments allowed: the nearest edge crossed.
    ZtCollision::Contact out;
    ASSERT_TRUE(Record::segmentTriangle(ZtLineSegment{{-1, 0, 0.2f}, {2, 0, 0.2f}}, tri, n, &out, true, true));
    EXPECT_NEAR(out.point.x, 0.f, 1e-5f);
    EXPECT_NEAR(out.t, 1.f, 1e-5f);
}

TEST_F(AdjustPositionTest, SliversAreSkipped) {
    Record r;
    HandFace f;
    struct Case {
        const char* what;
        ZtTriangle tri;
        bool accepted;
    } const cases[] = {
        {"plain", {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, true},
        {"doubled vertex", {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, false},
        {"first two edges along one line", {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, false},
        {"next to no area", {{0, 0, 0}, {0, 0, 1}, {0.00005f, 0, 2}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(r.acceptTriangle(&f.hit, c.tri), c.accepted) << c.what;
    u32 attribute = 5;
    f.hit.mbExplicitAttribute = 1;
    f.hit.mpExplicitAttribute = &attribute;
    EXPECT_TRUE(r.acceptTriangle(&f.hit, cases[0].tri));
    r.mCastValue = -1.f;
    EXPECT_FALSE(r.acceptTriangle(&f.hit, cases[0].tri));
}

// The sphere at (0.2, 2, 0.2), radius 0.5, falls 3 onto the same triangle
// each time; only the stored normal (and so the class) changes, so every
// contact has the same parameter 0.5.
TEST_F(AdjustPositionTest, SphereTiesGoToTheSteeperClass) {
    sCollision::Param param;
    param.mRegionKind = sCollision::Param::REGION_SPHERE;
    param.mRegionSphere = ZtVector4(0.2f, 2.f, 0.2f, 0.5f);
    param.mRegionOffset = ZtVector4(0.f, -3.f, 0.f, 0.f);
    Record r(ZtVector4(), ZtVector4(), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    r.mpParam = &param;
    Record::prepareSphereWorld(nullptr, nullptr, &r);

    const f32 wall = 0.3f, steep = 0.1f;
    struct Step {
        ZtVector3 n;
        u32 returned, code;
    } const steps[] = {
        {{0, 1, 0}, 1, 1},                                     // a floor
        {{0, wall, -std::sqrt(1 - wall * wall)}, 2, 2},        // a wall at the same parameter replaces it
        {{0, steep, -std::sqrt(1 - steep * steep)}, 4, 4},     // so does a steep face
        {{0, 1, 0}, 0, 4},                                     // a floor does not
    };
    for (const Step& s : steps) {
        HandFace f(s.n);
        EXPECT_EQ(Record::contactSphereTriangle(&f.hit, &r), s.returned);
        EXPECT_EQ(r.mSlot[0].mCode, s.code);
        EXPECT_NEAR(r.mSlot[0].mDistance, 0.5f, 1e-5f);
    }
    EXPECT_EQ(r.mSlot[0].mPending, 1);

    // Moving along the plane records nothing.
    param.mRegionOffset = ZtVector4(3.f, 0.f, 0.f, 0.f);
    Record flat(ZtVector4(), ZtVector4(), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    flat.mpParam = &param;
    Record::prepareSphereWorld(nullptr, nullptr, &flat);
    HandFace f;
    EXPECT_EQ(Record::contactSphereTriangle(&f.hit, &flat), 0u);
    EXPECT_EQ(flat.mSlot[0].mDistance, FLT_MAX);
}

TEST_F(AdjustPositionTest, SegmentSlotKeepsTheFirstOfEqualContacts) {
    sCollision::Param param;
    param.mRegionKind = sCollision::Param::REGION_SEGMENT;
    param.mRegionSegment[0] = ZtVector4(0.2f, 1.f, 0.2f, 0.f);
    param.mRegionSegment[1] = ZtVector4(0.2f, -1.f, 0.2f, 0.f);
    Record r(ZtVector4(), ZtVector4(), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    r.mpParam = &param;
    Record::prepareSegmentWorld(nullptr, nullptr, &r);
    HandFace first, second;
    EXPECT_EQ(Record::contactSegmentTriangle(&first.hit, &r), 1u);
    EXPECT_EQ(r.mSlotHit[0].mpFace, &first.face);
    EXPECT_EQ(Record::contactSegmentTriangle(&second.hit, &r), 0u);
    EXPECT_EQ(r.mSlotHit[0].mpFace, &first.face);
    EXPECT_NEAR(r.mSlot[0].mDistance, 0.5f, 1e-6f);
    // The probe (the segment itself without a move) meets the face too.
    EXPECT_NEAR(r.mSlot[1].mDistance, 0.5f, 1e-6f);

    // A zero-length segment: a probe of no length and no contact.
    param.mRegionSegment[1] = param.mRegionSegment[0];
    Record still(ZtVector4(), ZtVector4(), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    still.mpParam = &param;
    Record::prepareSegmentWorld(nullptr, nullptr, &still);
    ZtVector4 move(0.f, 2.f, 0.f, 0.f);
    still.mpActiveMove = &move;
    ZtLineSegment probe;
    ASSERT_TRUE(still.getProbe(&probe));
    EXPECT_TRUE(std::isfinite(probe.p1.x) && std::isfinite(probe.p1.y));
    EXPECT_EQ(Record::contactSegmentTriangle(&first.hit, &still), 0u);
}

TEST_F(AdjustPositionTest, FinalizeTakesMovedSlotsToTheWorld) {
    Record r;
    HandFace f;
    const ZtMatrix lift = translation(0.f, 5.f, 0.f);
    r.mSlot[0] = {1, ZtVector4(0.f, 1.f, 0.f, -1.f), 0.3f, 1};
    r.mSlotHit[0] = f.hit; // static: no move matrix
    f.hit.mbTransform = 1;
    f.hit.mpMatrix[0] = &lift;
    r.mSlot[1] = {1, ZtVector4(0.f, 1.f, 0.f, -1.f), 0.4f, 1};
    r.mSlotHit[1] = f.hit;
    r.finalizeSlots();
    EXPECT_EQ(r.mSlot[0].mPending, 0);
    EXPECT_EQ(r.mSlot[0].mPlane.w, -1.f); // untouched
    EXPECT_EQ(r.mSlot[1].mPending, 0);
    EXPECT_NEAR(r.mSlot[1].mPlane.y, 1.f, 1e-6f);
    EXPECT_NEAR(r.mSlot[1].mPlane.w, -6.f, 1e-5f); // y = 1 lifted by 5
    EXPECT_EQ(r.mSlot[1].mCode, 1u);
}

TEST_F(AdjustPositionTest, PassesOverAMeshFillBothSlots) {
    MeshRef floor = makeMesh(1); // the unit square at y = 0
    ASSERT_NE(mCollision->registerSbc(floor.get()), sCollision::NONE);
    sCollision::Param param;
    param.mRegionKind = sCollision::Param::REGION_SPHERE;
    param.mRegionSphere = ZtVector4(0.5f, 2.f, 0.5f, 0.5f);
    param.mRegionOffset = ZtVector4(0.f, -3.f, 0.f, 0.f);
    Record r(ZtVector4(0.5f, 2.f, 0.5f, 0.f), ZtVector4(0.f, -3.f, 0.f, 0.f), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    r.mpParam = &param;
    mCollision->adjustPosition(&r, 2);
    EXPECT_EQ(r.mSlot[0].mCode, 1u);
    EXPECT_NEAR(r.mSlot[0].mDistance, 1.5f / 3.f, 1e-4f);
    EXPECT_NEAR(r.mSlot[0].mPlane.y, 1.f, 1e-6f);
    EXPECT_NEAR(r.mSlot[0].mPlane.w, 0.f, 1e-6f);
    EXPECT_NE(r.mSlotHit[0].mpFace, nullptr);
    // The probe from the centre to the leading point 3.5 below it.
    EXPECT_NEAR(r.mSlot[1].mDistance, 2.f / 3.5f, 1e-4f);
    EXPECT_EQ(r.mSlot[1].mCode, 1u);

    // Missing the floor: nothing gathered.
    param.mRegionSphere = ZtVector4(5.f, 2.f, 5.f, 0.5f);
    Record miss(ZtVector4(), ZtVector4(), nullptr, nullptr, 0, 0.01f, 0.f, 0);
    miss.mpParam = &param;
    mCollision->adjustPosition(&miss, 1);
    EXPECT_EQ(miss.mSlot[0].mDistance, FLT_MAX);
    EXPECT_EQ(miss.mSlot[1].mDistance, FLT_MAX);
}
