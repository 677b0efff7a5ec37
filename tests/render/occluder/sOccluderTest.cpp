// The occlusion system against brute force: a sphere counts as hidden only
// when rays from the eye to points sampled on it all pass through an
// occluder quad. Also the limits of units, sets and planes, dropped and
// edge-on occluders, box queries, placement by the mover, and fitting.

#include "framework/ZtMatrix.h"
#include "render/occluder/sOccluder.h"
#include "render/occluder/uOccluder.h"
#include "render/unit/rOccluder.h"
#include "runtime/sCamera.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct Camera {
    f32 viewProj[16];
    f32 inverse[16];
    ZtVector3 eye;
};

Camera camera(const ZtVector3& eye, const ZtVector3& target) {
    ZtMatrix view, proj;
    view.lookAtRH(eye, target, {0.f, 1.f, 0.f});
    proj.perspectiveFovRH(1.f, 10000.f, 1.f, 1.f);
    const ZtMatrix vp = view * proj;
    ZtMatrix inv;
    inv.inverse(vp);
    Camera c;
    std::memcpy(c.viewProj, &vp.m[0][0], 64);
    std::memcpy(c.inverse, &inv.m[0][0], 64);
    c.eye = eye;
    return c;
}

using Quad = std::array<ZtVector3, 4>;

Quad square(f32 cx, f32 cy, f32 z, f32 half) {
    return {ZtVector3{cx + half, cy + half, z}, ZtVector3{cx - half, cy + half, z}, ZtVector3{cx - half, cy - half, z},
            ZtVector3{cx + half, cy - half, z}};
}

// Whether the segment from the eye to p passes through the quad (convex, in
// a plane of constant z, seen from +z) before reaching p.
bool rayHits(const ZtVector3& eye, const ZtVector3& p, const Quad& q) {
    const f32 z = q[0].z;
    if (p.z > z) return false;
    const f32 t = (eye.z - z) / (eye.z - p.z);
    const f32 x = eye.x + (p.x - eye.x) * t, y = eye.y + (p.y - eye.y) * t;
    // Inside the convex quad: on the same side of all four edges.
    s32 side = 0;
    for (u32 k = 0; k < 4; ++k) {
        const ZtVector3& a = q[k];
        const ZtVector3& b = q[(k + 1) & 3];
        const f32 c = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        const s32 s = c > 0.f ? 1 : c < 0.f ? -1 : 0;
        if (s == 0) continue;
        if (side != 0 && s != side) return false;
        side = s;
    }
    return true;
}

// Every sampled point of the sphere is hidden by one of the quads.
bool bruteHidden(const ZtVector3& eye, const ZtVector3& c, f32 r, const std::vector<Quad>& quads) {
    for (u32 i = 0; i <= 16; ++i) {
        const f32 theta = 3.14159265f * f32(i) / 16.f;
        for (u32 j = 0; j < 32; ++j) {
            const f32 phi = 6.2831853f * f32(j) / 32.f;
            const ZtVector3 p = {c.x + r * std::sin(theta) * std::cos(phi), c.y + r * std::sin(theta) * std::sin(phi),
                                 c.z + r * std::cos(theta)};
            bool hit = false;
            for (const Quad& q : quads) hit = hit || rayHits(eye, p, q);
            if (!hit) return false;
        }
    }
    return true;
}

class sOccluderTest : public ::testing::Test {
protected:
    rOccluder* resource(const std::vector<Quad>& quads) {
        auto* r = static_cast<rOccluder*>(rOccluder::DTI.newInstance());
        r->mpOccluder = new rOccluder::cQuad[quads.size()];
        r->mOccluderCount = u32(quads.size());
        for (size_t i = 0; i < quads.size(); ++i)
            for (u32 k = 0; k < 4; ++k) r->mpOccluder[i].mQuad[k] = quads[i][k];
        return r;
    }
    void attach(const std::vector<Quad>& quads) {
        rOccluder* r = resource(quads);
        system.setResource(r);
        r->release();
    }
    sOccluder system;
    Camera cam = camera({0.f, 0.f, 500.f}, {0.f, 0.f, 0.f});
};

TEST_F(sOccluderTest, TheCameraSystemsFrameResetStartsTheSetsOver) {
    uOccluder unit;
    ASSERT_EQ(system.test(cam.viewProj, cam.inverse), 1u);
    ASSERT_NE(sCamera::sSceneLink.resetOccluders, nullptr);
    sCamera::sSceneLink.resetOccluders();
    EXPECT_EQ(system.mInfoCount, 0u);
    EXPECT_EQ(system.test(cam.viewProj, cam.inverse), 1u);
}

TEST_F(sOccluderTest, IdentityCameraBuildsNothing) {
    uOccluder unit;
    const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(system.test(identity, identity), 0u);
    EXPECT_EQ(system.mInfoCount, 0u);
    system.mUseOccluder = false;
    EXPECT_EQ(system.test(cam.viewProj, cam.inverse), 0u);
}

TEST_F(sOccluderTest, DefaultQuadHidesASphereBehindItAndNotOneInFront) {
    uOccluder unit;
    const u32 set = system.test(cam.viewProj, cam.inverse);
    ASSERT_EQ(set, 1u);
    EXPECT_EQ(system.getSet(1).mEnd - system.getSet(1).mFirst, 5);
    const f32 behind[3] = {0.f, 0.f, -200.f}, front[3] = {0.f, 0.f, 200.f};
    EXPECT_TRUE(system.isOccludedSphere(set, behind, 20.f));
    EXPECT_FALSE(system.isOccludedSphere(set, front, 20.f));
    EXPECT_FALSE(system.isOccludedSphere(0, behind, 20.f));
    // Boxes: one wholly behind, one reaching past the shadow's edge.
    const f32 mn[3] = {-20.f, -20.f, -300.f}, mx[3] = {20.f, 20.f, -250.f};
    const f32 wideMin[3] = {-200.f, -20.f, -300.f};
    EXPECT_TRUE(system.isOccludedAABB(set, mn, mx));
    EXPECT_FALSE(system.isOccludedAABB(set, wideMin, mx));
    const f32 box[16] = {0.7071f, 0.7071f, 0, 0, -0.7071f, 0.7071f, 0, 0, 0, 0, 1, 0, 0, 0, -250.f, 1};
    const f32 small[3] = {20.f, 20.f, 20.f}, large[3] = {300.f, 20.f, 20.f};
    EXPECT_TRUE(system.isOccludedOBB(set, box, small));
    EXPECT_FALSE(system.isOccludedOBB(set, box, large));
}

TEST_F(sOccluderTest, SphereQueriesAgreeWithRaysFromTheEye) {
    for (const bool inflating : {false, true}) {
        system.mInflateOccluder = inflating;
        system.reset();
        // The last quad winds the other way round.
        Quad reversed = square(-120, -60, -40, 50);
        std::swap(reversed[1], reversed[3]);
        const std::vector<Quad> quads = {square(0, 0, 0, 100), square(150, 40, -100, 60), reversed};
        attach(quads);
        const u32 set = system.test(cam.viewProj, cam.inverse);
        ASSERT_NE(set, 0u);
        std::mt19937 random(11);
        std::uniform_real_distribution<f32> xy(-300.f, 300.f), depth(-900.f, 300.f), radius(1.f, 60.f);
        u32 hidden = 0;
        for (u32 i = 0; i < 400; ++i) {
            const ZtVector3 c = {xy(random), xy(random), depth(random)};
            const f32 r = radius(random);
            const f32 centre[3] = {c.x, c.y, c.z};
            const bool occluded = system.isOccludedSphere(set, centre, r);
            // Hidden by the volumes: every ray must pass a quad.
            if (occluded) EXPECT_TRUE(bruteHidden(cam.eye, c, r, quads)) << i;
            // Without inflation, a sphere hidden by one quad (with room to
            // spare) is found.
            if (!inflating)
                for (const Quad& q : quads)
                    if (bruteHidden(cam.eye, c, r * 1.05f, {q})) EXPECT_TRUE(occluded) << i;
            hidden += occluded;
        }
        EXPECT_GT(hidden, 20u);
    }
}

TEST_F(sOccluderTest, QuadsBehindOthersAreDroppedAndEdgeOnQuadsGiveNoVolume) {
    uOccluder unit;
    attach({square(0, 0, -100, 10)});
    ASSERT_EQ(system.test(cam.viewProj, cam.inverse), 1u);
    EXPECT_EQ(system.getSet(1).mEnd - system.getSet(1).mFirst, 5);
    EXPECT_EQ(system.getPlanes()[system.getSet(1).mFirst].w, 0.f); // the large quad's plane

    // A quad in a plane through the eye.
    sOccluder other;
    const Quad edgeOn = {ZtVector3{0, 100, 100}, ZtVector3{0, -100, 100}, ZtVector3{0, -100, -100},
                         ZtVector3{0, 100, -100}};
    rOccluder* r = resource({edgeOn});
    other.setResource(r);
    r->release();
    EXPECT_EQ(other.test(cam.viewProj, cam.inverse), 0u);
    EXPECT_EQ(other.mInfoCount, 0u);
}

TEST_F(sOccluderTest, RegistrationStopsAtThirtyTwoOccludersWithTheResourceCounted) {
    std::vector<std::unique_ptr<uOccluder>> units;
    for (u32 i = 0; i < 33; ++i) units.emplace_back(new uOccluder);
    EXPECT_EQ(system.getOccluderNum(), 32u);
    EXPECT_EQ(units[31]->getBeFlag(), u32(cUnit::STATE_CREATED));
    EXPECT_EQ(units[32]->getBeFlag(), u32(cUnit::STATE_KILL));
    units.clear();
    EXPECT_EQ(system.getOccluderNum(), 0u);

    std::vector<Quad> twenty;
    for (u32 i = 0; i < 20; ++i) twenty.push_back(square(f32(i) * 300.f, 0, 0, 100));
    attach(twenty);
    for (u32 i = 0; i < 13; ++i) units.emplace_back(new uOccluder);
    EXPECT_EQ(units[11]->getBeFlag(), u32(cUnit::STATE_CREATED));
    EXPECT_EQ(units[12]->getBeFlag(), u32(cUnit::STATE_KILL));
    units.clear();
}

TEST_F(sOccluderTest, SetNumbersAndThePlaneStoreAreNeverExceeded) {
    uOccluder unit;
    for (u32 i = 1; i <= sOccluder::SET_NUMBER_MAX; ++i) ASSERT_EQ(system.test(cam.viewProj, cam.inverse), i);
    EXPECT_EQ(system.test(cam.viewProj, cam.inverse), 0u);
    system.reset();
    EXPECT_EQ(system.test(cam.viewProj, cam.inverse), 1u);

    // 25 visible quads side by side: 125 planes a set, so 16 sets fit.
    sOccluder wide;
    std::vector<Quad> quads;
    for (u32 i = 0; i < 25; ++i) quads.push_back(square(-600.f + 50.f * f32(i), 0, 0, 20));
    rOccluder* r = resource(quads);
    wide.setResource(r);
    r->release();
    for (u32 i = 1; i <= sOccluder::PLANE_MAX / 125; ++i) ASSERT_EQ(wide.test(cam.viewProj, cam.inverse), i);
    EXPECT_EQ(wide.test(cam.viewProj, cam.inverse), 0u);
    EXPECT_LE(wide.getSet(16).mEnd, sOccluder::PLANE_MAX);
}

TEST_F(sOccluderTest, MoverMatrixPlacesOccludersAndIdentityFallsBackToTheShift) {
    uOccluder unit;
    const f32 moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 300, 0, 0, 1};
    const Camera side = camera({300.f, 0.f, 500.f}, {300.f, 0.f, 0.f});
    const f32 behindMoved[3] = {300.f, 0.f, -200.f};
    system.setMoverMatrix(moved);
    u32 set = system.test(side.viewProj, side.inverse);
    EXPECT_TRUE(system.isOccludedSphere(set, behindMoved, 20.f));
    const f32 identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    system.setMoverMatrix(identity);
    set = system.test(side.viewProj, side.inverse);
    EXPECT_FALSE(system.isOccludedSphere(set, behindMoved, 20.f));
    system.shiftWorld({300.f, 0.f, 0.f}, 0);
    set = system.test(side.viewProj, side.inverse);
    EXPECT_TRUE(system.isOccludedSphere(set, behindMoved, 20.f));
}

TEST(uOccluderTest, FittingMovesTheLastCornerOntoThePlaneAndLeavesCollinearQuads) {
    uOccluder unit;
    unit.fitQuad();
    EXPECT_EQ(unit.mQuad[3].z, 0.f);
    unit.mQuad[3].z = 5.f;
    unit.fitQuad();
    EXPECT_NEAR(unit.mQuad[3].z, 0.f, 1e-5f);
    EXPECT_EQ(unit.mQuad[3].x, 100.f);
    unit.mQuad[1] = {0.f, 0.f, 0.f};
    unit.mQuad[2] = {-100.f, -100.f, 0.f};
    unit.mQuad[0] = {100.f, 100.f, 0.f};
    unit.mQuad[3] = {7.f, 8.f, 9.f};
    unit.fitQuad();
    EXPECT_EQ(unit.mQuad[3].x, 7.f);
    EXPECT_EQ(unit.mQuad[3].z, 9.f);

    rOccluder::cQuad quad;
    quad.mQuad[3].z = 5.f;
    quad.fit();
    EXPECT_NEAR(quad.mQuad[3].z, 0.f, 1e-5f);
    quad.mQuad[1] = quad.mQuad[0];
    quad.mQuad[3].z = 3.f;
    quad.fit();
    EXPECT_EQ(quad.mQuad[3].z, 3.f);
}

} // namespace

namespace {

// A quad whose two corners hide behind a larger one grows into it: a sphere
// that neither hides alone, but both together, is then culled.
TEST_F(sOccluderTest, InflationGrowsAPartlyHiddenQuadIntoItsNeighbour) {
    const Quad skewed = {ZtVector3{300, 50, -100}, ZtVector3{50, 60, -100}, ZtVector3{40, -50, -100},
                         ZtVector3{280, -70, -100}};
    const std::vector<Quad> quads = {square(0, 0, 0, 100), skewed};
    attach(quads);
    const f32 centre[3] = {110.f, 0.f, -300.f};
    const f32 r = 55.f;
    ASSERT_TRUE(bruteHidden(cam.eye, {centre[0], centre[1], centre[2]}, r, quads));
    ASSERT_FALSE(bruteHidden(cam.eye, {centre[0], centre[1], centre[2]}, r, {quads[0]}));
    ASSERT_FALSE(bruteHidden(cam.eye, {centre[0], centre[1], centre[2]}, r, {quads[1]}));

    u32 set = system.test(cam.viewProj, cam.inverse);
    EXPECT_FALSE(system.isOccludedSphere(set, centre, r));
    system.mInflateOccluder = true;
    set = system.test(cam.viewProj, cam.inverse);
    EXPECT_TRUE(system.isOccludedSphere(set, centre, r));
    // The quads themselves are not changed.
    EXPECT_EQ(system.mpOccluder->getQuad(1)->mQuad[1].x, 50.f);
}

} // namespace
