// The occlusion system as the draw list sees it: a camera set-up picks an
// occluder set, and the list's visibility queries report a sphere or box
// behind a registered occluder as hidden.

#include "framework/ZtMatrix.h"
#include "render/draw/cDraw.h"
#include "render/occluder/sOccluder.h"
#include "render/occluder/uOccluder.h"
#include "tests/render/draw/DrawTestKit.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class sOccluderDrawLinkTest : public ::testing::Test {
protected:
    sOccluderDrawLinkTest() : mMemory(1 << 20, 1 << 16, 1 << 12), mTable(2048) {
        mList.begin();
        mSystem.emplace();
    }

    // A camera at (0, 0, z) looking down -z, with the list asking for a set
    // for draw group `mask` in scene pass `pass`.
    void setCamera(f32 z, u32 mask = 1, u32 pass = 11) {
        cDrawState& s = mList->getState();
        s.mDrawOption |= 0x80;
        s.mDrawMask = u16(mask);
        s.mSortWord = pass;
        ZtMatrix view, proj;
        view.lookAtRH({0.f, 0.f, z}, {0.f, 0.f, 0.f}, {0.f, 1.f, 0.f});
        proj.perspectiveFovRH(1.f, 10000.f, 1.f, 1.f);
        const s32 viewport[4] = {0, 0, 640, 640};
        mList->setCamera(view, proj, viewport, 0.f);
    }
    u32 set() { return mList->getState().mDrawOption & 0x7F; }

    struct Hidden {
        bool sphere, aabb, obb;
    };
    Hidden query(f32 z) {
        const f32 sphere[4] = {0.f, 0.f, z, 20.f};
        const f32 aabb[8] = {-20.f, -20.f, z - 20.f, 0.f, 20.f, 20.f, z + 20.f, 0.f};
        // Rotated a quarter turn about z, half extents 20 in floats 16-18.
        const f32 obb[20] = {0.7071f, 0.7071f, 0, 0, -0.7071f, 0.7071f, 0, 0, 0, 0, 1, 0, 0, 0, z, 1, 20, 20, 20, 0};
        return {mList->isOccludedSphere(sphere), mList->isOccludedAABB(aabb), mList->isOccludedOBB(obb)};
    }

    drawtest::FrameMemory mMemory;
    drawtest::ShaderTable mTable;
    drawtest::List mList;
    std::optional<sOccluder> mSystem;
};

TEST_F(sOccluderDrawLinkTest, CameraSetUpPicksASetAndTheListCullsWhatTheOccluderHides) {
    uOccluder unit; // the default 200 x 200 quad in the plane z = 0
    setCamera(500.f);
    ASSERT_EQ(set(), 1u);
    const Hidden behind = query(-200.f), front = query(200.f), beside = query(0.f);
    EXPECT_TRUE(behind.sphere && behind.aabb && behind.obb);
    EXPECT_FALSE(front.sphere || front.aabb || front.obb);
    EXPECT_FALSE(beside.sphere || beside.aabb || beside.obb);

    // A second camera gets its own set; seen from behind the quad the
    // object that was hidden is in front of it.
    setCamera(-500.f);
    ASSERT_EQ(set(), 2u);
    EXPECT_FALSE(query(-200.f).sphere);
    EXPECT_TRUE(query(200.f).sphere);
}

TEST_F(sOccluderDrawLinkTest, NoSetAndNoCullingOutsideTheDrawModeInPassOneOrWhenDisabled) {
    uOccluder unit;
    struct Case {
        u32 mask, pass;
        bool use;
    };
    // 0x1135 is the draw mode: mask 2 shares no bit with it.
    for (const Case& c : {Case{2, 11, true}, Case{1, 1, true}, Case{1, 11, false}}) {
        mSystem->mUseOccluder = c.use;
        setCamera(500.f, c.mask, c.pass);
        EXPECT_EQ(set(), 0u) << c.mask << " " << c.pass;
        EXPECT_FALSE(query(-200.f).sphere) << c.mask << " " << c.pass;
    }
    // A set chosen while enabled culls nothing once the system is off.
    mSystem->mUseOccluder = true;
    setCamera(500.f);
    ASSERT_NE(set(), 0u);
    mSystem->mUseOccluder = false;
    EXPECT_FALSE(query(-200.f).sphere);
}

TEST_F(sOccluderDrawLinkTest, TheLinkGoesWithTheSystem) {
    {
        uOccluder unit;
        setCamera(500.f);
        ASSERT_EQ(set(), 1u);
        ASSERT_TRUE(query(-200.f).sphere);
    }
    mSystem.reset();
    EXPECT_EQ(cDraw::sOcclusionLink.selectSet, nullptr);
    EXPECT_FALSE(query(-200.f).sphere);
    setCamera(500.f);
    EXPECT_EQ(set(), 0u);
}

} // namespace
