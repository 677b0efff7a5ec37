// Line hits restricted to a candidate list, and the line edge option.

#include "tests/collision/system/CollisionTestKit.h"

using namespace collisiontest;

namespace {

class LineHitTargetTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        mIndex = mCollision->registerSbc(mWorld.get());
        ASSERT_NE(mIndex, sCollision::NONE);
    }
    // The candidate record of a group's first triangle (both its faces).
    sCollision::SbcInfoBase record(u32 group) const {
        sCollision::SbcInfoBase r;
        r.mSbcNo = mIndex;
        r.mPartNo = group;
        r.mLeafNo = 0;
        return r;
    }

    MeshRef mWorld;
    u32 mIndex = 0;
    sCollision::Param mParam;
};

// Straight down through the step (y 0.5, group 1) onto the floor (y 0,
// group 0).
constexpr f32 DOWN[8] = {1.5f, 3.f, 0.3f, 0.f, 1.5f, -1.f, 0.3f, 0.f};

TEST_F(LineHitTargetTest, TheRestrictedFormsWalkOnlyTheirCandidates) {
    sCollision::SbcInfoBase records[2] = {record(4), record(0)};
    struct Case {
        const char* name;
        bool orAll;
        u32 num;        // records of the list used; ~0u: no list
        u8 overflow;
        f32 hitY;       // NAN: no hit
    };
    const Case cases[] = {
        {"the ceiling only: nothing below", false, 1, 0, NAN},
        {"ceiling and floor: the floor, the step is not listed", false, 2, 0, 0.f},
        {"same for the fallback form", true, 2, 0, 0.f},
        {"an overflowed list walks everything: the step", false, 1, 1, 0.5f},
        {"no list: the restricted form finds nothing", false, ~0u, 0, NAN},
        {"no list: the fallback form walks everything", true, ~0u, 0, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sCollision::CandidateList list{records, c.num, c.overflow};
        const sCollision::CandidateList* used = c.num == ~0u ? nullptr : &list;
        sCollision::TriangleInfo out;
        out.mPos = {9.f, 9.f, 9.f, 0.f};
        const u32 code = c.orAll ? mCollision->getLineHitTargetOrAll(DOWN, used, 0, &out, &mParam)
                                 : mCollision->getLineHitTarget(DOWN, used, 0, &out, &mParam);
        if (std::isnan(c.hitY)) {
            EXPECT_EQ(code, 0u);
            EXPECT_EQ(out.mPos.y, 9.f) << "untouched without a hit";
        } else {
            EXPECT_EQ(code, 1u);
            EXPECT_NEAR(out.mPos.y, c.hitY, 1e-5f);
            EXPECT_NEAR(out.mPos.x, 1.5f, 1e-5f);
        }
    }
    // The full walk agrees with the plain query.
    sCollision::TriangleInfo plain;
    ASSERT_EQ(mCollision->getLineHit(DOWN, 0, &plain, &mParam), 1u);
    EXPECT_NEAR(plain.mPos.y, 0.5f, 1e-5f);
}

TEST_F(LineHitTargetTest, TheLineEdgeOptionHitsParallelSegmentsNearAnEdge) {
    struct Case {
        const char* name;
        f32 height; // of a segment parallel to the step, across its x = 1 edge
        u8 option;
        bool hit;
    };
    const Case cases[] = {
        {"option off: a parallel segment never hits", 0.51f, 0, false},
        {"within 0.001 squared of the edge", 0.51f, 1, true},
        {"just outside it", 0.54f, 1, false},
        {"in the face's plane", 0.5f, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mParam.mbLineEdge = c.option;
        const f32 seg[8] = {0.f, c.height, 0.f, 0.f, 3.f, c.height, 0.f, 0.f};
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getLineHit(seg, 0, &out, &mParam);
        EXPECT_EQ(code != 0, c.hit);
        if (!c.hit) continue;
        EXPECT_EQ(code, 1u) << "classed by the step's upward normal";
        EXPECT_EQ(out.mPartNo, 1u);
        // The nearest edge along the segment is the step's near side at x 1
        // (the diagonal inside the quad lies further on).
        EXPECT_NEAR(out.mPos.x, 1.f, 1e-4f);
        EXPECT_NEAR(out.mPos.y, c.height, 1e-5f);
        EXPECT_NEAR(out.mTime, 1.f / 3.f, 1e-4f);
        EXPECT_NEAR(out.mNormal.y, 1.f, 1e-5f);
    }
    // The check query keeps its own rule.
    mParam.mbLineEdge = 1;
    const f32 seg[8] = {0.f, 0.51f, 0.f, 0.f, 3.f, 0.51f, 0.f, 0.f};
    EXPECT_FALSE(mCollision->checkLine(seg, &mParam));
}

} // namespace
