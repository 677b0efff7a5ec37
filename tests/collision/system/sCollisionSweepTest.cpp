#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <cmath>
#include <random>

using namespace collisiontest;

namespace {

class sCollisionSweepTest : public CollisionFixture {
protected:
    void SetUp() override {
        CollisionFixture::SetUp();
        mWorld = makeTestWorld();
        mIndex = mCollision->registerSbc(mWorld.get());
        ASSERT_NE(mIndex, sCollision::NONE);
        for (u32 f = 0; f < mWorld->getFaceNum(); ++f) {
            const rCollision::Face& face = mWorld->mpFaces[f];
            // Every group's first face is face 2g and its first vertex 4g.
            const u32 base = mWorld->mpGroups[f / 2].mFirstVertex;
            auto v = [&](u16 i) {
                const f32* q = mWorld->mpVertices[base + i].mPos;
                return ZtVector3(q[0], q[1], q[2]);
            };
            mFaces.push_back({v(face.mVertex[0]), v(face.mVertex[1]), v(face.mVertex[2])});
        }
    }
    // True when a sphere at c overlaps a face of the world (the geometry
    // layer's overlap test) that faces `from` (back faces are culled).
    bool sphereTouches(const ZtVector3& c, f32 r, const ZtVector3* from = nullptr) const {
        ZtSphere s;
        s.pos = c;
        s.r = r;
        for (const ZtTriangle& t : mFaces) {
            if (from != nullptr) {
                ZtVector3 n = (t.p1 - t.p0).cross(t.p2 - t.p0);
                if (n.dot(*from - t.p0) < 0.f) continue;
            }
            if (ZtCollision::testTriangleSphere(&t, &s)) return true;
        }
        return false;
    }

    MeshRef mWorld;
    u32 mIndex = 0;
    std::vector<ZtTriangle> mFaces;
    sCollision::Param mParam;
};

// Random sweeps against a bisection on the sweep parameter with the
// geometry layer's overlap test: first contact, then 0.1 short.
TEST_F(sCollisionSweepTest, SphereSweepsMatchABisection) {
    std::mt19937 rng(77);
    std::uniform_real_distribution<f32> coord(-6.f, 6.f);
    int hits = 0;
    for (int i = 0; i < randomCases(600); ++i) {
        const f32 r = 0.3f;
        const ZtVector3 from(coord(rng), 1.5f + std::fabs(coord(rng)) * 0.3f, coord(rng));
        const ZtVector3 to(coord(rng), coord(rng) * 0.3f + 1.f, coord(rng));
        if (sphereTouches(from, r + 0.05f)) continue; // clear starts only
        // Bisection on the first parameter where the sphere touches.
        f32 reference = -1.f;
        const u32 steps = 400;
        for (u32 k = 1; k <= steps; ++k) {
            const f32 s = f32(k) / steps;
            if (sphereTouches(from + (to - from) * s, r, &from)) {
                f32 lo = f32(k - 1) / steps, hi = s;
                for (int b = 0; b < 30; ++b) {
                    const f32 mid = 0.5f * (lo + hi);
                    (sphereTouches(from + (to - from) * mid, r, &from) ? hi : lo) = mid;
                }
                reference = hi;
                break;
            }
        }
        f32 target[4] = {to.x, to.y, to.z, 0.f};
        const f32 start[4] = {from.x, from.y, from.z, 0.f};
        const f32 sphere[4] = {from.x, from.y, from.z, r};
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getSphereHit(target, start, sphere, &out, &mParam);
        if (reference < 0.f) {
            EXPECT_EQ(code, 0u) << i;
            EXPECT_EQ(target[0], to.x) << "a free sweep leaves the target";
            continue;
        }
        ++hits;
        ASSERT_NE(code, 0u) << i;
        const f32 length = (to - from).length();
        EXPECT_NEAR(out.mTime * length, reference * length, 0.02f) << i;
        // The new position lies 0.1 off the contact along the contact normal.
        const ZtVector3 contact = from + (to - from) * out.mTime;
        const ZtVector3 moved(target[0], target[1], target[2]);
        EXPECT_NEAR((moved - contact).length(), 0.1f, 1e-3f) << i;
        EXPECT_FALSE(sphereTouches(moved, r, &from)) << "stopped short " << i;
        const f32 f[3] = {out.mPlane.x, out.mPlane.y, out.mPlane.z};
        EXPECT_EQ(code, mCollision->classifySurfaceByAttribute(0, f, out.getHitAttribute())) << i;
    }
    EXPECT_GT(hits, randomShare(50));
}

// Capsules the same way, with the capsule overlap test.
TEST_F(sCollisionSweepTest, CapsuleSweepsMatchABisection) {
    std::mt19937 rng(78);
    std::uniform_real_distribution<f32> coord(-6.f, 6.f);
    auto touches = [&](const ZtVector3& p0, const ZtVector3& p1, f32 r, const ZtVector3& from) {
        const ZtCapsule c{p0, p1, r};
        for (const ZtTriangle& t : mFaces) {
            const ZtVector3 n = (t.p1 - t.p0).cross(t.p2 - t.p0);
            if (n.dot(from - t.p0) < 0.f) continue;
            if (ZtCollision::testTriangleCapsule(&t, &c)) return true;
        }
        return false;
    };
    int hits = 0;
    for (int i = 0; i < randomCases(300); ++i) {
        const f32 r = 0.25f;
        const ZtVector3 p0(coord(rng), 1.5f + std::fabs(coord(rng)) * 0.3f, coord(rng));
        const ZtVector3 axis(0.f, 0.8f, 0.3f);
        const ZtVector3 centre = p0 + axis * 0.5f;
        const ZtVector3 to = ZtVector3(coord(rng), coord(rng) * 0.3f + 1.f, coord(rng)) + axis * 0.5f;
        if (touches(p0, p0 + axis, r + 0.05f, centre)) continue;
        const ZtVector3 motion = to - centre;
        f32 reference = -1.f;
        for (u32 k = 1; k <= 400 && reference < 0.f; ++k) {
            const f32 s = f32(k) / 400;
            if (!touches(p0 + motion * s, p0 + axis + motion * s, r, centre)) continue;
            f32 lo = f32(k - 1) / 400, hi = s;
            for (int b = 0; b < 30; ++b) {
                const f32 mid = 0.5f * (lo + hi);
                (touches(p0 + motion * mid, p0 + axis + motion * mid, r, centre) ? hi : lo) = mid;
            }
            reference = hi;
        }
        f32 target[4] = {to.x, to.y, to.z, 0.f};
        const f32 start[4] = {centre.x, centre.y, centre.z, 0.f};
        const f32 capsule[9] = {p0.x, p0.y, p0.z, 0.f, p0.x + axis.x, p0.y + axis.y, p0.z + axis.z, 0.f, r};
        sCollision::TriangleInfo out;
        const u32 code = mCollision->getCapsuleHit(target, start, capsule, &out, &mParam);
        if (reference < 0.f) {
            EXPECT_EQ(code, 0u) << i;
            continue;
        }
        ++hits;
        ASSERT_NE(code, 0u) << i;
        EXPECT_NEAR(out.mTime * motion.length(), reference * motion.length(), 0.03f) << i;
    }
    EXPECT_GT(hits, randomShare(20));
}

TEST_F(sCollisionSweepTest, ShapesAndCases) {
    const f32 start[4] = {0.3f, 2.f, 0.3f, 0.f};
    // Straight down onto the floor: floor class, 0.1 above the contact.
    f32 target[4] = {0.3f, -1.f, 0.3f, 0.f};
    const f32 sphere[4] = {0.3f, 2.f, 0.3f, 0.5f};
    sCollision::TriangleInfo out;
    EXPECT_EQ(mCollision->getSphereHit(target, start, sphere, &out, &mParam), 1u);
    EXPECT_NEAR(target[1], 0.6f, 1e-3f);
    EXPECT_NEAR(out.mNormal.y, 1.f, 1e-5f);

    f32 capTarget[4] = {0.3f, -1.f, 0.3f, 0.f};
    const f32 capsule[9] = {0.3f, 2.f, 0.3f, 0.f, 0.3f, 3.f, 0.3f, 0.f, 0.5f};
    EXPECT_EQ(mCollision->getCapsuleHit(capTarget, start, capsule, &out, &mParam), 1u);
    EXPECT_NEAR(capTarget[1], 0.6f, 1e-2f);

    f32 boxTarget[4] = {0.3f, -1.f, 0.3f, 0.f};
    const f32 box[8] = {-0.2f, 1.5f, -0.2f, 0.f, 0.8f, 2.5f, 0.8f, 0.f};
    const f32 boxStart[4] = {0.3f, 2.f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->getBoxHit(boxTarget, boxStart, box, &out, &mParam), 1u);
    // The box's centre stops half its height plus 0.1 up, less the box cast's
    // own 0.08 margin.
    EXPECT_NEAR(boxTarget[1], 0.6f, 0.09f);

    // Through the kind dispatch; an oriented box is not swept.
    ZtGeomSphere geom;
    geom.mSphere.pos = ZtVector3(0.3f, 2.f, 0.3f);
    geom.mSphere.r = 0.5f;
    f32 t2[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(sCollision::getShapeHit(t2, start, &geom, nullptr, &mParam), 1u);
    ZtGeomOBB obb;
    f32 t3[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(sCollision::getShapeHit(t3, start, &obb, nullptr, &mParam), 0u);
    EXPECT_EQ(t3[1], -1.f);

    // A sphere touching the floor at its start is pushed out to 0.1.
    const f32 sunk[4] = {0.3f, 0.4f, 0.3f, 0.5f};
    const f32 sunkStart[4] = {0.3f, 0.4f, 0.3f, 0.f};
    f32 t4[4] = {2.f, 0.4f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->getSphereHit(t4, sunkStart, sunk, &out, &mParam), 1u);
    EXPECT_NEAR(t4[1], 0.4f + 0.1f + 0.1f, 1e-3f) << "0.1 minus the signed contact distance -0.1";
    EXPECT_NEAR(t4[0], 0.3f, 1e-5f);

    // A forced-slope attribute gives 0x102 whatever the face.
    mCollision->mForceSlopeAttr = 1u; // the floor's attribute bit
    f32 t5[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->getSphereHit(t5, start, sphere, nullptr, &mParam), 0x102u);
}

TEST_F(sCollisionSweepTest, ListedSweepsTestOnlyTheirFaces) {
    const f32 start[4] = {0.3f, 2.f, 0.3f, 0.f};
    const f32 sphere[4] = {0.3f, 2.f, 0.3f, 0.5f};
    sCollision::SbcInfoBase records[1];
    records[0].mSbcNo = mIndex;
    records[0].mPartNo = 4; // the ceiling: not in the way
    records[0].mLeafNo = 0;
    sCollision::CandidateList list{records, 1, 0};
    f32 target[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->sweepSphereListed(target, start, sphere, &list, nullptr, &mParam), 0u);
    records[0].mPartNo = 0; // the floor's record: both its faces
    EXPECT_NE(mCollision->sweepSphereListed(target, start, sphere, &list, nullptr, &mParam), 0u);
    records[0].mPartNo = 4;
    list.mbOverflow = 1; // overflowed: everything
    f32 t2[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->sweepSphereListed(t2, start, sphere, &list, nullptr, &mParam), 1u);
    const f32 capsule[9] = {0.3f, 2.f, 0.3f, 0.f, 0.3f, 3.f, 0.3f, 0.f, 0.5f};
    list.mbOverflow = 0;
    f32 t3[4] = {0.3f, -1.f, 0.3f, 0.f};
    EXPECT_EQ(mCollision->getCapsuleHitListed(t3, start, capsule, &list, nullptr, &mParam), 0u);
    EXPECT_EQ(t3[1], -1.f);
}

} // namespace
