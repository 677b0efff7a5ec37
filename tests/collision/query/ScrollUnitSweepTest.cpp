// Swept spheres, capsules and boxes against the shapes of scroll collision
// units: the earliest contact the queries keep matches a bisection of the
// sweep with the geometry layer's overlap tests, and the per-entry rules
// (active flag, attribute test) decide which shapes take part.

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>

using namespace collisiontest;

namespace {

using Unit = uScrollCollisionGeometry;
using Info = nCollisionQuery::ScrCollisionInfoCastConvex;

ZtSphere makeSphere(const ZtVector3& c, f32 r) {
    ZtSphere s;
    s.pos = c;
    s.r = r;
    return s;
}

const u32 kWords[8] = {0x3FFFFFFF, 0, 0, 0, 0, 0, 0, 0};

class ScrollUnitSweepTest : public CollisionFixture {
protected:
    // A unit at `at` with one shape (in the unit's frame).
    Unit* addUnit(const ZtGeomConvex& shape, const ZtVector3& at, const u32* words = kWords) {
        auto u = std::make_unique<Unit>();
        u->setBeFlag(cUnit::STATE_ACTIVE);
        u->setMoveFlag(true);
        u->setGeometry(shape, words, 0);
        u->setReserveMatrix(translation(at.x, at.y, at.z), false);
        u->init();
        mUnits.push_back(std::move(u));
        mPlaces.push_back(at);
        return mUnits.back().get();
    }
    void TearDown() override {
        mUnits.clear();
        CollisionFixture::TearDown();
    }

    // The world copy of unit i's shape.
    std::unique_ptr<ZtGeometry> worldShape(u32 i) const {
        const ZtGeomConvex* s = mUnits[i]->getGeometryConst(0);
        const ZtVector3 d = mPlaces[i];
        if (s->mType == ZtGeometry::TYPE_SPHERE) {
            auto out = std::make_unique<ZtGeomSphere>();
            out->mSphere = static_cast<const ZtGeomSphere*>(s)->mSphere;
            out->mSphere.pos = out->mSphere.center() + d;
            return out;
        }
        auto out = std::make_unique<ZtGeomAABB>();
        const ZtAABB& a = static_cast<const ZtGeomAABB*>(s)->mAABB;
        out->mAABB = ZtAABB{a.minpos + d, a.maxpos + d};
        return out;
    }

    // The smallest fraction of the move at which `moving` (moved by
    // fraction * motion) overlaps any unit's shape, by bisection; -1 when
    // the whole sweep is clear.
    f32 bisect(const ZtGeometry& start, const ZtVector3& motion,
               std::unique_ptr<ZtGeometry> (*place)(const ZtGeometry&, const ZtVector3&)) const {
        auto overlapsAt = [&](f32 t) {
            std::unique_ptr<ZtGeometry> at = place(start, motion * t);
            for (u32 i = 0; i < mUnits.size(); ++i)
                if (at->testGeometry(worldShape(i).get())) return true;
            return false;
        };
        // The first overlap along a fine march, then bisection below it.
        const int steps = 400;
        f32 prev = 0.f;
        if (overlapsAt(0.f)) return 0.f;
        for (int k = 1; k <= steps; ++k) {
            const f32 t = f32(k) / steps;
            if (overlapsAt(t)) {
                f32 lo = prev, hi = t;
                for (int b = 0; b < 30; ++b) {
                    const f32 mid = 0.5f * (lo + hi);
                    (overlapsAt(mid) ? hi : lo) = mid;
                }
                return hi;
            }
            prev = t;
        }
        return -1.f;
    }

    std::vector<std::unique_ptr<Unit>> mUnits;
    std::vector<ZtVector3> mPlaces;
};

std::unique_ptr<ZtGeometry> placeSphere(const ZtGeometry& g, const ZtVector3& d) {
    auto out = std::make_unique<ZtGeomSphere>();
    out->mSphere = static_cast<const ZtGeomSphere&>(g).mSphere;
    out->mSphere.pos = out->mSphere.center() + d;
    return out;
}

std::unique_ptr<ZtGeometry> placeBox(const ZtGeometry& g, const ZtVector3& d) {
    auto out = std::make_unique<ZtGeomAABB>();
    const ZtAABB& a = static_cast<const ZtGeomAABB&>(g).mAABB;
    out->mAABB = ZtAABB{a.minpos + d, a.maxpos + d};
    return out;
}

std::unique_ptr<ZtGeometry> placeCapsule(const ZtGeometry& g, const ZtVector3& d) {
    auto out = std::make_unique<ZtGeomCapsule>();
    const ZtCapsule& c = static_cast<const ZtGeomCapsule&>(g).mCapsule;
    out->mCapsule = ZtCapsule{c.p0 + d, c.p1 + d, c.r};
    return out;
}

ZtGeomSphere unitSphere(f32 r) {
    ZtGeomSphere s;
    s.mSphere = makeSphere(ZtVector3(0, 0, 0), r);
    return s;
}

ZtGeomAABB unitBox(f32 h) {
    ZtGeomAABB b;
    b.mAABB = ZtAABB{ZtVector3(-h, -h, -h), ZtVector3(h, h, h)};
    return b;
}

// Hand-worked: a sphere of radius 1 from the origin along +X by 10 meets a
// shape at X = 5 after travelling 3 (sphere radius 1 or box half-size 1).
TEST_F(ScrollUnitSweepTest, SphereMeetsUnitShapesWhereHandWorkedTablesSay) {
    struct Case {
        const char* what;
        bool box;
        f32 size;
        ZtVector3 at;
        f32 fraction; // -1: no hit
    };
    const Case cases[] = {
        {"sphere ahead", false, 1.f, {5, 0, 0}, 0.3f},
        {"box ahead", true, 1.f, {5, 0, 0}, 0.3f},
        {"sphere off the path", false, 1.f, {5, 2.5f, 0}, -1.f},
        // The sphere meets the box's edge at x = -1, y = 1 (in the box's
        // frame) when its centre is sqrt(1 - 0.5^2) before it.
        {"box grazed from the side", true, 1.f, {5, 1.5f, 0}, (4.f - std::sqrt(0.75f)) / 10.f},
        {"sphere behind", false, 1.f, {-5, 0, 0}, -1.f},
        {"sphere beyond the end", false, 1.f, {13, 0, 0}, -1.f},
        {"overlapping at the start", false, 2.f, {1, 0, 0}, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mUnits.clear();
        mPlaces.clear();
        if (c.box) addUnit(unitBox(c.size), c.at);
        else addUnit(unitSphere(c.size), c.at);
        mCollision->move();
        f32 target[4] = {10, 0, 0, 0};
        const f32 start[4] = {0, 0, 0, 0};
        const f32 sphere[4] = {0, 0, 0, 1};
        sCollision::TriangleInfo out;
        out.mTime = -1.f;
        sCollision::Param param;
        mCollision->getSphereHit(target, start, sphere, &out, &param);
        if (c.fraction < 0.f) {
            EXPECT_EQ(out.mTime, -1.f);
            continue;
        }
        EXPECT_NEAR(out.mTime, c.fraction, 2e-3f);
        EXPECT_EQ(out.mpScr, mUnits[0].get());
        EXPECT_EQ(out.mScrFaceNo, 0u);
    }
}

// Entries that are inactive or fail the attribute test take no part.
TEST_F(ScrollUnitSweepTest, InactiveAndFilteredEntriesAreSkipped) {
    const u32 otherWords[8] = {0x2, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* what;
        bool active;
        const u32* words;
        u32 checkMask;
        bool hits;
    };
    const Case cases[] = {
        {"active, matching", true, kWords, 0x3FFFFFFF, true},
        {"inactive", false, kWords, 0x3FFFFFFF, false},
        {"attribute outside the check mask", true, otherWords, 0x1, false},
        {"check mask without the attribute bits", true, kWords, 0x0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mUnits.clear();
        mPlaces.clear();
        Unit* u = addUnit(unitSphere(1.f), {5, 0, 0}, c.words);
        u->setGeometryActive(c.active, 0);
        mCollision->move();
        f32 target[4] = {10, 0, 0, 0};
        const f32 start[4] = {0, 0, 0, 0};
        const f32 sphere[4] = {0, 0, 0, 1};
        sCollision::TriangleInfo out;
        out.mTime = -1.f;
        sCollision::Param param;
        param.mCheckMask = c.checkMask;
        mCollision->getSphereHit(target, start, sphere, &out, &param);
        EXPECT_EQ(out.mTime != -1.f, c.hits);
    }
}

// Random sweeps (fixed seed) of spheres, boxes and capsules through a field
// of unit spheres and boxes: the kept fraction matches the bisection.
TEST_F(ScrollUnitSweepTest, EarliestContactMatchesBisection) {
    std::mt19937 rng(36213);
    std::uniform_real_distribution<f32> pos(-8.f, 8.f), size(0.3f, 1.5f);
    for (int i = 0; i < 12; ++i) {
        const ZtVector3 at(pos(rng), pos(rng), pos(rng));
        if (rng() % 2 == 0) addUnit(unitSphere(size(rng)), at);
        else addUnit(unitBox(size(rng)), at);
    }
    mCollision->move();
    int hits = 0;
    for (int q = 0; q < randomCases(120); ++q) {
        SCOPED_TRACE(q);
        const u32 kind = q % 3;
        const ZtVector3 from(pos(rng), pos(rng), pos(rng));
        const ZtVector3 to(pos(rng), pos(rng), pos(rng));
        const ZtVector3 motion = to - from;
        const f32 r = size(rng) * 0.6f;
        f32 target[4] = {to.x, to.y, to.z, 0};
        const f32 start[4] = {from.x, from.y, from.z, 0};
        sCollision::TriangleInfo out;
        out.mTime = -1.f;
        sCollision::Param param;
        f32 expected = -1.f;
        f32 grownExpected = -2.f; // boxes only
        if (kind == 0) {
            ZtGeomSphere s;
            s.mSphere = makeSphere(from, r);
            const f32 sphere[4] = {from.x, from.y, from.z, r};
            mCollision->getSphereHit(target, start, sphere, &out, &param);
            expected = bisect(s, motion, &placeSphere);
        } else if (kind == 1) {
            ZtGeomAABB b;
            b.mAABB = ZtAABB{from - ZtVector3(r, r, r), from + ZtVector3(r, r, r)};
            const f32 box[8] = {from.x - r, from.y - r, from.z - r, 0, from.x + r, from.y + r, from.z + r, 0};
            mCollision->getBoxHit(target, start, box, &out, &param);
            expected = bisect(b, motion, &placeBox);
            // Boxes go by the general convex cast, which stops where the box
            // grown by the cast's margin (rounded) touches: between the box
            // and the box grown square by the margin.
            const f32 g = r + ZtCollision::GJK_MARGIN;
            ZtGeomAABB grown;
            grown.mAABB = ZtAABB{from - ZtVector3(g, g, g), from + ZtVector3(g, g, g)};
            grownExpected = bisect(grown, motion, &placeBox);
        } else {
            ZtGeomCapsule c;
            c.mCapsule = ZtCapsule{from, from + ZtVector3(0, 1, 0), r};
            const f32 capsule[12] = {from.x, from.y, from.z, 0, from.x, from.y + 1, from.z, 0, r, 0, 0, 0};
            mCollision->getCapsuleHit(target, start, capsule, &out, &param);
            expected = bisect(c, motion, &placeCapsule);
        }
        const f32 len = motion.length();
        const f32 tolerance = 0.03f / len + 1e-3f; // the casts' tolerance, as a fraction
        if (grownExpected != -2.f) {
            if (grownExpected < 0.f) {
                EXPECT_EQ(out.mTime, -1.f);
            } else if (expected >= 0.f) {
                ++hits;
                ASSERT_NE(out.mTime, -1.f);
                EXPECT_GE(out.mTime, grownExpected - tolerance);
                EXPECT_LE(out.mTime, expected + tolerance);
            }
            continue;
        }
        if (expected < 0.f) {
            EXPECT_EQ(out.mTime, -1.f) << kind;
            continue;
        }
        ++hits;
        ASSERT_NE(out.mTime, -1.f) << kind << " expected " << expected;
        EXPECT_NEAR(out.mTime, expected, tolerance);
        EXPECT_NE(out.mpScr, nullptr);
    }
    EXPECT_GT(hits, randomCases(120) / 12);
}

// The recording rule of unit hits, worked by hand: a later contact never
// replaces, an equal time keeps the stored one, a strictly earlier one
// wins; at time 0 the smaller distance wins.
TEST_F(ScrollUnitSweepTest, UnitHitsReplaceOnlyWhenStrictlyBetter) {
    Unit* a = addUnit(unitSphere(1.f), {5, 0, 0});
    Unit* b = addUnit(unitSphere(1.f), {5, 0, 0});
    Unit* c = addUnit(unitSphere(1.f), {4, 0, 0});
    mCollision->move();
    ZtGeomSphere shapeA = unitSphere(1.f), shapeB = unitSphere(1.f);
    Info info;
    info.mWorldOrigin = ZtVector4(0, 0, 0, 0);
    info.mWorldMove = ZtVector4(10, 0, 0, 0);
    info.setShapes(&shapeA, &shapeB);
    sCollision::Param param;
    info.mpParam = &param;
    nCollisionQuery::QueryContext work(mCollision, &param);
    work.mpUser = &info;
    work.callbacks().mpSetupLocal = &sCollision::setupSphereLocal;
    work.callbacks().mpSetupWorld = &sCollision::setupSphereWorld;

    auto run = [&](Unit* u) {
        return sCollision::visitScrollUnitConvex(nullptr, &work, u, &info);
    };
    EXPECT_EQ(run(a), 1u);
    EXPECT_EQ(info.mHit.mpScr, a);
    EXPECT_NEAR(info.mBestDist, 0.3f, 1e-3f);
    EXPECT_EQ(info.mFlag, 1u);
    EXPECT_EQ(info.mCastHit, 1u);
    // The contact normal points from the query to the unit's shape; the hit
    // normal is reversed, facing the query.
    EXPECT_NEAR(info.mCastB.x, 1.f, 1e-3f);
    EXPECT_NEAR(info.mHitNormal.x, -1.f, 1e-3f);
    EXPECT_NEAR(info.mHitPoint.x, -1.f, 1e-3f); // on the query shape, in the unit's frame
    EXPECT_NEAR(info.mWorkHit[0].w, -info.mHitNormal.x * info.mHitPoint.x, 1e-4f);
    // The same time again: the stored hit stays.
    EXPECT_EQ(run(b), 0u);
    EXPECT_EQ(info.mHit.mpScr, a);
    // Strictly earlier: replaces.
    EXPECT_EQ(run(c), 1u);
    EXPECT_EQ(info.mHit.mpScr, c);
    EXPECT_NEAR(info.mBestDist, 0.2f, 1e-3f);
    // A later one does not.
    EXPECT_EQ(run(a), 0u);
    EXPECT_EQ(info.mHit.mpScr, c);
}

} // namespace
