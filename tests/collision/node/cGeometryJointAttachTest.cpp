#include "collision/node/cGeometry.h"

#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace nCollision;
using nodetest::FakeModel;
using nodetest::mulPoint;

constexpr f32 EPS = 1e-4f;

void expectNear(const ZtVector3& a, const ZtVector3& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, EPS) << what;
    EXPECT_NEAR(a.y, b.y, EPS) << what;
    EXPECT_NEAR(a.z, b.z, EPS) << what;
}

ZtVector3 row3(const ZtMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2]}; }

// A model turned 90 degrees about Y by its own quaternion, placed at
// (10, 0, 0), scaled (2, 3, 4), with joints 3 and 7.
struct Rig {
    FakeModel model;
    ZtMatrix q; // the quaternion's rotation written out, with the position
    ZtMatrix j3 = nodetest::makeMatrix(0.7f, -0.4f, ZtVector3(1, 2, 3));
    ZtMatrix j7 = nodetest::makeMatrix(-1.1f, 0.9f, ZtVector3(-4, 5, 1));

    Rig() {
        const f32 s = std::sqrt(0.5f);
        model.quat = ZtVector4(0, s, 0, s);
        model.pos = ZtVector3(10, 0, 0);
        model.scale = ZtVector4(2, 3, 4, 0);
        model.joints[3] = j3;
        model.joints[7] = j7;
        q.setRow(0, ZtVector4(0, 0, -1, 0));
        q.setRow(1, ZtVector4(0, 1, 0, 0));
        q.setRow(2, ZtVector4(1, 0, 0, 0));
        q.setRow(3, ZtVector4(10, 0, 0, 1));
    }
    // The matrices the test expects a mode to follow for joints 3 and 7.
    ZtMatrix m0(u8 mode) const { return mode == 0 ? q : mode <= 4 ? j3 : ZtMatrix::identity(); }
    ZtMatrix m1(u8 mode) const { return mode == 0 ? q : mode <= 4 ? j7 : ZtMatrix::identity(); }
};

cGeometryJoint& attach(cGeometryJoint& g, Rig& rig, u8 mode, u32 type) {
    g.setGeometryType(type);
    g.setAttachModel(&rig.model);
    g.mAttachMode = mode;
    g.mJointNo[0] = 3;
    g.mJointNo[1] = 7;
    return g;
}

const ZtVector3 A(0.5f, -1.f, 2.f);
const ZtVector3 B(-1.f, 3.f, 0.25f);

TEST(cGeometryJointAttach, WorldGettersAgainstJointMatricesMultipliedOut) {
    for (u8 mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(int(mode));
        Rig rig;
        const ZtMatrix M0 = rig.m0(mode), M1 = rig.m1(mode);
        const ZtVector3 T0 = row3(M0), T1 = row3(M1);
        const bool full = mode == 0 || mode == 2;

        cGeometryJoint sphere;
        attach(sphere, rig, mode, ZtGeometry::TYPE_SPHERE);
        static_cast<ZtGeomSphere*>(sphere.Geometry)->mSphere = ZtSphere{{A.x, A.y, A.z}, 1.f};
        ZtSphere ws;
        sphere.getWorldSphere(&ws);
        const ZtVector3 sc = full || mode == 4 ? mulPoint(A, M0) : mode == 1 ? A + T0 : mode == 3 ? T0 : A;
        expectNear(ws.center(), sc, "sphere");
        EXPECT_NEAR(ws.r, 4.f, EPS);

        cGeometryJoint capsule;
        attach(capsule, rig, mode, ZtGeometry::TYPE_CAPSULE);
        static_cast<ZtGeomCapsule*>(capsule.Geometry)->mCapsule = ZtCapsule{A, B, 0.5f};
        ZtCapsule wc;
        capsule.getWorldCapsule(&wc);
        if (mode != 4) {
            expectNear(wc.p0, full ? mulPoint(A, M0) : mode == 1 ? A + T0 : mode == 3 ? T0 : A, "capsule p0");
            expectNear(wc.p1, full ? mulPoint(B, M1) : mode == 1 ? B + T1 : mode == 3 ? T1 : B, "capsule p1");
        }
        EXPECT_NEAR(wc.r, 2.f, EPS);

        cGeometryJoint cylinder;
        attach(cylinder, rig, mode, ZtGeometry::TYPE_CYLINDER);
        static_cast<ZtGeomCylinder*>(cylinder.Geometry)->mCylinder = ZtCylinder{A, B, 0.5f};
        ZtCylinder wy;
        cylinder.getWorldCylinder(&wy);
        // Both ends follow the first joint.
        expectNear(wy.p0, full ? mulPoint(A, M0) : mode == 1 ? A + T0 : mode == 3 ? T0 : A, "cylinder p0");
        expectNear(wy.p1, full ? mulPoint(B, M0) : mode == 1 ? B + T0 : mode == 3 ? T0 : B, "cylinder p1");

        cGeometryJoint box;
        attach(box, rig, mode, ZtGeometry::TYPE_OBB);
        ZtOBB& local = static_cast<ZtGeomOBB*>(box.Geometry)->mOBB;
        local.coord = nodetest::makeMatrix(0.3f, 0.2f, A);
        local.extent = ZtVector3(1, 1, 1);
        ZtOBB wb;
        box.getWorldOBB(&wb);
        ZtMatrix expect = local.coord;
        if (full) expect = local.coord * M0;
        if (mode == 1) expect.setRow(3, ZtVector4(A.x + T0.x, A.y + T0.y, A.z + T0.z, 1));
        if (mode == 3) expect.setRow(3, M0.getRow(3));
        for (u32 r = 0; r < 4; ++r) expectNear(ZtVector3(wb.coord.m[r][0], wb.coord.m[r][1], wb.coord.m[r][2]),
                                               ZtVector3(expect.m[r][0], expect.m[r][1], expect.m[r][2]), "box row");
        expectNear(wb.extent, ZtVector3(2, 3, 4), "box extent");

        cGeometryJoint swept;
        attach(swept, rig, mode, ZtGeometry::TYPE_LINESWEPTSPHERE);
        static_cast<ZtGeomLineSweptSphere*>(swept.Geometry)->mCapsule = ZtCapsule{A, B, 0.5f};
        swept.mBeforeAttachPos0 = ZtVector3(7, 7, 7);
        ZtCapsule ww;
        swept.getWorldSweptSphere(&ww);
        const bool follows = mode <= 3;
        expectNear(ww.p0, follows ? ZtVector3(7, 7, 7) : A, "swept p0");
        expectNear(ww.p1, full ? mulPoint(B, M0) : mode == 1 ? B + T0 : mode == 3 ? T0 : B, "swept p1");
    }
}

TEST(cGeometryJointAttach, ModelModeTurnsByTheModelsOwnQuaternion) {
    Rig rig;
    cGeometryJoint g;
    attach(g, rig, cGeometryJoint::ATTACH_MODEL, ZtGeometry::TYPE_SPHERE);
    // A joint table entry must not matter in this mode.
    g.mJointNo[0] = 300;
    static_cast<ZtGeomSphere*>(g.Geometry)->mSphere = ZtSphere{{1, 0, 0}, 1};
    ZtSphere w;
    g.getWorldSphere(&w);
    expectNear(w.center(), ZtVector3(10, 0, -1), "turned +x");
}

TEST(cGeometryJointAttach, OriginAndOutOfTableJointNumbers) {
    Rig rig;
    struct Case {
        u32 joint;
        ZtVector3 expect;
    };
    const Case cases[] = {
        {0xFFFFFFFFu, ZtVector3(10, 0, -1)}, // model origin by the quaternion
        {0xFFFFFFFEu, ZtVector3(10, 0, -1)},
        {256, ZtVector3(1, 0, 0)},  // past the 256-entry table: identity
        {1000, ZtVector3(1, 0, 0)},
        {5, ZtVector3(1, 0, 0)},    // a joint the model lacks: identity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.joint);
        rig.model.largestAsked = 0;
        cGeometryJoint g;
        attach(g, rig, cGeometryJoint::ATTACH_JOINT, ZtGeometry::TYPE_SPHERE);
        g.mJointNo[0] = c.joint;
        static_cast<ZtGeomSphere*>(g.Geometry)->mSphere = ZtSphere{{1, 0, 0}, 1};
        ZtSphere w;
        g.getWorldSphere(&w);
        expectNear(w.center(), c.expect, "centre");
        EXPECT_LT(rig.model.largestAsked, 256u);
    }
}

TEST(cGeometryJointAttach, JointSpanCases) {
    struct Case {
        ZtVector3 t0, t1;
        ZtVector3 p0, p1;
    };
    const Case cases[] = {
        {ZtVector3(0, 0, 0), ZtVector3(0, 10, 0), ZtVector3(0, 1, 0), ZtVector3(0, 9, 0)},
        // Closer than the two caps: a two-unit segment around the midpoint.
        {ZtVector3(0, 0, 0), ZtVector3(1, 0, 0), ZtVector3(-0.5f, 0, 0), ZtVector3(1.5f, 0, 0)},
        // One place: the unnormalised zero direction.
        {ZtVector3(2, 3, 4), ZtVector3(2, 3, 4), ZtVector3(2, 3, 4), ZtVector3(2, 3, 4)},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.model.scale = ZtVector4(1, 1, 1, 0);
        rig.model.joints[3] = ZtMatrix::identity();
        rig.model.joints[3].setRow(3, ZtVector4(c.t0.x, c.t0.y, c.t0.z, 1));
        rig.model.joints[7] = ZtMatrix::identity();
        rig.model.joints[7].setRow(3, ZtVector4(c.t1.x, c.t1.y, c.t1.z, 1));
        cGeometryJoint g;
        attach(g, rig, cGeometryJoint::ATTACH_JOINT_SPAN, ZtGeometry::TYPE_CAPSULE);
        static_cast<ZtGeomCapsule*>(g.Geometry)->mCapsule = ZtCapsule{A, B, 1.f};
        ZtCapsule w;
        g.getWorldCapsule(&w);
        expectNear(w.p0, c.p0, "p0");
        expectNear(w.p1, c.p1, "p1");
    }
}

TEST(cGeometryJointAttach, ScaleFlagAndTinyScales) {
    Rig rig;
    cGeometryJoint sphere;
    attach(sphere, rig, cGeometryJoint::ATTACH_JOINT, ZtGeometry::TYPE_SPHERE);
    static_cast<ZtGeomSphere*>(sphere.Geometry)->mSphere = ZtSphere{{0, 0, 0}, 1};
    cGeometryJoint box;
    attach(box, rig, cGeometryJoint::ATTACH_JOINT, ZtGeometry::TYPE_OBB);
    static_cast<ZtGeomOBB*>(box.Geometry)->mOBB.extent = ZtVector3(1, 1, 1);
    ZtSphere s;
    ZtOBB b;
    sphere.getWorldSphere(&s);
    box.getWorldOBB(&b);
    EXPECT_EQ(s.r, 4.f);
    expectNear(b.extent, ZtVector3(2, 3, 4), "scaled");
    sphere.mbScale = box.mbScale = false;
    sphere.getWorldSphere(&s);
    box.getWorldOBB(&b);
    EXPECT_EQ(s.r, 1.f);
    expectNear(b.extent, ZtVector3(1, 1, 1), "unscaled");

    // A scale component too small to divide by keeps the world value.
    box.mbScale = sphere.mbScale = true;
    rig.model.scale = ZtVector4(0, 2, 1e-9f, 0);
    b.extent = ZtVector3(5, 6, 7);
    box.setWorldOBB(b);
    expectNear(static_cast<ZtGeomOBB*>(box.Geometry)->mOBB.extent, ZtVector3(5, 3, 7), "guarded divide");
    EXPECT_TRUE(std::isfinite(static_cast<ZtGeomOBB*>(box.Geometry)->mOBB.extent.x));
    rig.model.scale = ZtVector4(0, 0, 0, 0);
    sphere.setWorldSphere(ZtSphere{{0, 0, 0}, 3});
    EXPECT_EQ(static_cast<ZtGeomSphere*>(sphere.Geometry)->mSphere.r, 3.f);
}

TEST(cGeometryJointAttach, SettersRoundTripInTheTransformModes) {
    for (u8 mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(int(mode));
        Rig rig;
        cGeometryJoint sphere, capsule, cylinder, box, swept;
        attach(sphere, rig, mode, ZtGeometry::TYPE_SPHERE);
        attach(capsule, rig, mode, ZtGeometry::TYPE_CAPSULE);
        attach(cylinder, rig, mode, ZtGeometry::TYPE_CYLINDER);
        attach(box, rig, mode, ZtGeometry::TYPE_OBB);
        attach(swept, rig, mode, ZtGeometry::TYPE_LINESWEPTSPHERE);

        const ZtSphere ws{{1, 2, 3}, 2.5f};
        sphere.setWorldSphere(ws);
        ZtSphere s;
        sphere.getWorldSphere(&s);
        expectNear(s.center(), ws.center(), "sphere");
        EXPECT_NEAR(s.r, ws.r, EPS);

        const ZtCapsule wc{ZtVector3(1, 2, 3), ZtVector3(-2, 0, 5), 0.75f};
        capsule.setWorldCapsule(wc);
        ZtCapsule c;
        capsule.getWorldCapsule(&c);
        expectNear(c.p0, wc.p0, "capsule p0");
        expectNear(c.p1, wc.p1, "capsule p1");
        EXPECT_NEAR(c.r, wc.r, EPS);

        const ZtCylinder wy{ZtVector3(1, 2, 3), ZtVector3(-2, 0, 5), 0.75f};
        cylinder.setWorldCylinder(wy);
        ZtCylinder y;
        cylinder.getWorldCylinder(&y);
        expectNear(y.p0, wy.p0, "cylinder p0");
        expectNear(y.p1, wy.p1, "cylinder p1");

        ZtOBB wb{nodetest::makeMatrix(0.4f, 1.2f, ZtVector3(3, -1, 2)), ZtVector3(1, 2, 3)};
        box.setWorldOBB(wb);
        ZtOBB b;
        box.getWorldOBB(&b);
        for (u32 r = 0; r < 4; ++r)
            for (u32 k = 0; k < 3; ++k) EXPECT_NEAR(b.coord.m[r][k], wb.coord.m[r][k], EPS);
        expectNear(b.extent, wb.extent, "extent");

        swept.setWorldSweptSphereEnd(ZtSphere{{4, 5, 6}, 0.5f});
        ZtSphere e;
        swept.getWorldSweptSphereEnd(&e);
        expectNear(e.center(), ZtVector3(4, 5, 6), "swept end");
        EXPECT_NEAR(e.r, 0.5f, EPS);
    }
}

TEST(cGeometryJointAttach, UpdateRefreshesTheWorldCopyAndItsBox) {
    Rig rig;
    cGeometryJoint box;
    attach(box, rig, cGeometryJoint::ATTACH_JOINT, ZtGeometry::TYPE_OBB);
    ZtOBB& local = static_cast<ZtGeomOBB*>(box.Geometry)->mOBB;
    local.coord = nodetest::makeMatrix(0.3f, 0.2f, A);
    local.extent = ZtVector3(1, 0.5f, 2);
    box.update();
    ZtOBB world;
    box.getWorldOBB(&world);
    EXPECT_EQ(static_cast<ZtGeomOBB*>(box.mpAttachGeometry)->mOBB.coord, world.coord);
    // The box of the eight world corners, enumerated.
    ZtVector3 lo(1e9f, 1e9f, 1e9f), hi(-1e9f, -1e9f, -1e9f);
    for (int k = 0; k < 8; ++k) {
        ZtVector3 p = row3(world.coord);
        const f32 e[3] = {world.extent.x, world.extent.y, world.extent.z};
        for (u32 a = 0; a < 3; ++a) {
            const f32 sgn = (k >> a) & 1 ? 1.f : -1.f;
            p = p + ZtVector3(world.coord.m[a][0], world.coord.m[a][1], world.coord.m[a][2]) * (sgn * e[a]);
        }
        lo = ZtVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = ZtVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
    expectNear(box.GeometryAABB.minpos, lo, "min");
    expectNear(box.GeometryAABB.maxpos, hi, "max");

    // A swept sphere starts each refresh where the last one ended.
    cGeometryJoint swept;
    attach(swept, rig, cGeometryJoint::ATTACH_JOINT_OFFSET, ZtGeometry::TYPE_LINESWEPTSPHERE);
    static_cast<ZtGeomLineSweptSphere*>(swept.Geometry)->mCapsule = ZtCapsule{A, B, 0.5f};
    swept.resetSweptSphere();
    const ZtVector3 first = B + row3(rig.j3);
    expectNear(static_cast<ZtGeomLineSweptSphere*>(swept.mpAttachGeometry)->mCapsule.p0, first, "reset start");
    rig.model.joints[3].setRow(3, ZtVector4(0, 0, 0, 1));
    swept.update();
    const ZtCapsule& w = static_cast<ZtGeomLineSweptSphere*>(swept.mpAttachGeometry)->mCapsule;
    expectNear(w.p0, first, "sweep start");
    expectNear(w.p1, B, "sweep end");
    EXPECT_NEAR(swept.GeometryAABB.minpos.x, std::min(first.x, B.x) - 2.f, EPS);
}

TEST(cGeometryJointAttach, WorldCenterSetterMovesTheWorldShape) {
    Rig rig;
    cGeometryJoint capsule;
    attach(capsule, rig, cGeometryJoint::ATTACH_JOINT, ZtGeometry::TYPE_CAPSULE);
    static_cast<ZtGeomCapsule*>(capsule.Geometry)->mCapsule = ZtCapsule{A, B, 0.5f};
    capsule.update();
    capsule.setWorldCenter(ZtVector3(20, 30, 40));
    capsule.update();
    ZtVector3 centre;
    capsule.getWorldCenter(&centre);
    expectNear(centre, ZtVector3(20, 30, 40), "centre");
}

} // namespace

namespace {

// Each update of a swept sphere's world copy sweeps from where the last one
// ended: the previous end becomes this frame's start.
TEST(cGeometryJointAttach, SweptSphereCopiesSweepFromTheLastEnd) {
    Rig rig;
    cGeometryJoint swept;
    attach(swept, rig, cGeometryJoint::ATTACH_JOINT_POINT, ZtGeometry::TYPE_LINESWEPTSPHERE);
    static_cast<ZtGeomLineSweptSphere*>(swept.Geometry)->mCapsule = ZtCapsule{ZtVector3(), ZtVector3(), 0.5f};
    swept.Active = true;
    swept.updateAttachGeometry();
    ASSERT_NE(swept.mpAttachGeometry, nullptr);
    const ZtCapsule& copy = static_cast<const ZtGeomLineSweptSphere*>(swept.mpAttachGeometry)->mCapsule;
    expectNear(copy.p1, row3(rig.j3), "first end at the joint");
    rig.model.joints[3].setRow(3, ZtVector4(20, 21, 22, 1));
    swept.updateAttachGeometry();
    expectNear(copy.p0, row3(rig.j3), "the sweep starts where the last ended");
    expectNear(copy.p1, ZtVector3(20, 21, 22), "and ends at the moved joint");
}

} // namespace
