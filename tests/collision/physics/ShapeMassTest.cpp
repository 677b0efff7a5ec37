#include "collision/physics/MassProperties.h"
#include "collision/physics/ShapeRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace nPhysics;

namespace {

ZtOBB makeBox(const Quat& q, const Vec4& centre, const ZtVector3& extent) {
    ZtOBB b;
    b.coord = quatRows(normalizeQ(q));
    b.coord.setRow(3, {centre.x, centre.y, centre.z, 1.f});
    b.extent = extent;
    return b;
}

// Inertia about the origin of a solid of the given mass by voxel sums over
// the box [lo, hi].
ZtMatrix voxelTensor(const std::function<bool(const Vec4&)>& inside, const Vec4& lo, const Vec4& hi, f32 mass, int n) {
    double t[3][3] = {};
    double count = 0;
    const Vec4 step = {(hi.x - lo.x) / n, (hi.y - lo.y) / n, (hi.z - lo.z) / n, 0.f};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            for (int k = 0; k < n; ++k) {
                const Vec4 p = {lo.x + (i + 0.5f) * step.x, lo.y + (j + 0.5f) * step.y, lo.z + (k + 0.5f) * step.z, 0.f};
                if (!inside(p)) continue;
                count += 1;
                const double pp = double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z;
                for (u32 a = 0; a < 3; ++a) {
                    for (u32 b = 0; b < 3; ++b) t[a][b] += (a == b ? pp : 0.0) - double(lane(p, a)) * lane(p, b);
                }
            }
        }
    }
    ZtMatrix out;
    for (u32 a = 0; a < 3; ++a) {
        for (u32 b = 0; b < 3; ++b) out.m[a][b] = f32(t[a][b] * mass / count);
    }
    return out;
}

void expectTensorNear(const ZtMatrix& a, const ZtMatrix& b, f32 relTol) {
    f32 scale = 0.f;
    for (u32 i = 0; i < 3; ++i) scale = std::max(scale, std::fabs(b.m[i][i]));
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], relTol * scale) << i << "," << j;
    }
}

const Quat kTilt = normalizeQ({0.3f, -0.5f, 0.2f, 0.8f});

} // namespace

TEST(ShapeMass, WorkedValues) {
    ZtSphere s;
    s.r = 10.f;
    EXPECT_NEAR(sphereMass(s, 1.f), 4.1887903f, 1e-5f);
    const ZtMatrix st = sphereTensor(s, sphereMass(s, 1.f));
    EXPECT_NEAR(st.m[0][0], 167.55161f, 1e-3f);
    EXPECT_EQ(st.m[0][1], 0.f);

    struct Case {
        Vec4 centre;
        f32 xx, yy, zz;
    } cases[] = {{{0, 0, 0, 0}, 1300.f, 1000.f, 500.f}, {{0, 10, 0, 0}, 2500.f, 1000.f, 1700.f}};
    for (const Case& c : cases) {
        const ZtMatrix t = boxTensor(makeBox({0, 0, 0, 1}, c.centre, {5, 10, 15}), 12.f);
        EXPECT_NEAR(t.m[0][0], c.xx, 1e-2f);
        EXPECT_NEAR(t.m[1][1], c.yy, 1e-2f);
        EXPECT_NEAR(t.m[2][2], c.zz, 1e-2f);
        EXPECT_NEAR(t.m[0][1], 0.f, 1e-4f);
        EXPECT_NEAR(t.m[1][2], 0.f, 1e-4f);
    }

    ZtCylinder tiny;
    tiny.p1 = {0.f, 0.0005f, 0.f};
    tiny.r = 3.f;
    const ZtMatrix zero = cylinderTensor(tiny, 5.f);
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(zero.m[i][j], 0.f);
    }

    // A capsule with p0 == p1 is a sphere of the full mass at p0.
    ZtCapsule dot;
    dot.p0 = dot.p1 = {1.f, 2.f, 3.f};
    dot.r = 4.f;
    ZtSphere same;
    same.pos = ZtVector3(1.f, 2.f, 3.f);
    same.r = 4.f;
    expectTensorNear(capsuleTensor(dot, 7.f), sphereTensor(same, 7.f), 1e-5f);

    // Along -y takes the half turn; the tensor equals the +y capsule's.
    ZtCapsule up, down;
    up.p1 = {0.f, 20.f, 0.f};
    down.p0 = {0.f, 20.f, 0.f};
    up.r = down.r = 3.f;
    expectTensorNear(capsuleTensor(down, 2.f), capsuleTensor(up, 2.f), 1e-5f);
}

TEST(ShapeMass, ZeroCapsuleGivesZeroTensorNotNaN) {
    ZtCapsule c; // no length, no radius
    const ZtMatrix t = capsuleTensor(c, 3.f);
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) EXPECT_EQ(t.m[i][j], 0.f);
    }
}

TEST(ShapeMass, TensorsMatchVoxelIntegrationOfOffsetRotatedSolids) {
    const f32 m = 9.f;
    {
        ZtSphere s;
        s.pos = ZtVector3(4.f, -3.f, 6.f);
        s.r = 5.f;
        const Vec4 c = {4, -3, 6, 0};
        expectTensorNear(sphereTensor(s, m),
                         voxelTensor([&](const Vec4& p) { return dot3(sub3(p, c), sub3(p, c)) < 25.f; },
                                     sub3(c, {5, 5, 5, 0}), add3(c, {5, 5, 5, 0}), m, 48),
                         0.01f);
    }
    {
        const ZtOBB b = makeBox(kTilt, {3, 7, -2, 0}, {2, 4, 6});
        const ZtMatrix r = b.coord;
        const Vec4 c = {3, 7, -2, 0};
        auto inside = [&](const Vec4& p) {
            const Vec4 l = unrotateRows(r, sub3(p, c));
            return std::fabs(l.x) < 2.f && std::fabs(l.y) < 4.f && std::fabs(l.z) < 6.f;
        };
        expectTensorNear(boxTensor(b, m), voxelTensor(inside, sub3(c, {8, 8, 8, 0}), add3(c, {8, 8, 8, 0}), m, 64), 0.01f);
    }
    {
        ZtCylinder cy;
        cy.p0 = {1.f, 2.f, 3.f};
        cy.p1 = {9.f, -2.f, 7.f};
        cy.r = 2.5f;
        const Vec4 p0 = {1, 2, 3, 0}, p1 = {9, -2, 7, 0};
        const Vec4 axis = sub3(p1, p0);
        const f32 L2 = dot3(axis, axis);
        auto inside = [&](const Vec4& p) {
            const f32 t = dot3(sub3(p, p0), axis) / L2;
            if (t < 0.f || t > 1.f) return false;
            const Vec4 radial = sub3(sub3(p, p0), scale3(axis, t));
            return dot3(radial, radial) < cy.r * cy.r;
        };
        expectTensorNear(cylinderTensor(cy, m), voxelTensor(inside, {-2, -5, 0, 0}, {12, 5, 10, 0}, m, 64), 0.015f);
    }
}

TEST(ShapeMass, InverseTimesInertiaIsIdentityAndSingularGivesIdentity) {
    InertiaTensor t;
    t.add(boxTensor(makeBox(kTilt, {1, 2, 3, 0}, {2, 3, 4}), 5.f));
    const ZtMatrix p = ZtMatrix::mul(t.mInverse, t.mInertia);
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) EXPECT_NEAR(p.m[i][j], i == j ? 1.f : 0.f, 1e-4f);
    }
    InertiaTensor z;
    ZtCylinder flat;
    flat.r = 1.f;
    z.add(cylinderTensor(flat, 1.f));
    EXPECT_EQ(z.mInverse.m[0][0], 1.f);
    EXPECT_EQ(z.mInverse.m[1][1], 1.f);
    EXPECT_EQ(z.mInverse.m[0][1], 0.f);
}

TEST(ShapeMass, MassInvariantAndFifthShapeIgnored) {
    Mass mass;
    mass.set(0.f);
    EXPECT_EQ(mass.getInverseMass(), 0.f);
    mass.add(2.f);
    EXPECT_EQ(mass.getMass(), 2.f);
    EXPECT_EQ(mass.getInverseMass(), 0.5f);

    RigidBodyDesc desc;
    const ZtOBB b = makeBox({0, 0, 0, 1}, {0, 0, 0, 0}, {1, 1, 1});
    for (int i = 0; i < 4; ++i) desc.addBox(b, 1000.f, 7, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    EXPECT_EQ(desc.shapes.count, 4u);
    EXPECT_EQ(desc.shapes.shapes[3].materialId, 7u);
    const f32 m4 = desc.mass.getMass();
    const f32 i4 = desc.tensor.mInertia.m[0][0];
    EXPECT_NEAR(m4, 32.f, 1e-4f);
    desc.addBox(b, 1000.f, 7, ADD_SHAPE | ADD_TENSOR | ADD_MASS);
    EXPECT_EQ(desc.shapes.count, 4u);
    EXPECT_EQ(desc.mass.getMass(), m4);
    EXPECT_EQ(desc.tensor.mInertia.m[0][0], i4);

    RigidBodyDesc onlyShape;
    onlyShape.addBox(b, 1000.f, 1, ADD_SHAPE);
    EXPECT_EQ(onlyShape.shapes.count, 1u);
    EXPECT_EQ(onlyShape.mass.getMass(), 0.f);
}

// ---------------------------------------------------------------------------
// Shape records
// ---------------------------------------------------------------------------

namespace {

std::vector<ShapeRecord> sampleShapes() {
    std::vector<ShapeRecord> shapes(5);
    ZtSphere s;
    s.pos = ZtVector3(1.f, 2.f, 3.f);
    s.r = 4.f;
    shapes[0].setSphere(s);
    ZtCapsule c;
    c.p0 = {-3.f, 1.f, 2.f};
    c.p1 = {5.f, 4.f, -1.f};
    c.r = 1.5f;
    shapes[1].setCapsule(c);
    ZtCylinder cy;
    cy.p0 = {0.f, -2.f, 1.f};
    cy.p1 = {3.f, 6.f, 2.f};
    cy.r = 2.f;
    shapes[2].setCylinder(cy);
    shapes[3].setBox(makeBox(kTilt, {2, -1, 4, 0}, {1, 2, 3}));
    shapes[4].setSegment({1, 1, 1, 0}, {-4, 3, 7, 0});
    return shapes;
}

// Dense samples of the solid surface of a shape.
std::vector<Vec4> surfaceSamples(const ShapeRecord& s, std::mt19937& rng) {
    std::vector<Vec4> pts;
    std::normal_distribution<f32> g;
    std::uniform_real_distribution<f32> u(0.f, 1.f);
    for (int i = 0; i < 20000; ++i) {
        Vec4 d = normalize3({g(rng), g(rng), g(rng), 0.f});
        switch (s.kind) {
            case SHAPE_SPHERE: pts.push_back(add3(s.v[0], scale3(d, s.v[1].x))); break;
            case SHAPE_CAPSULE: {
                const f32 t = (i & 1) ? f32((i >> 1) & 1) : u(rng); // half the samples on the end spheres
                const Vec4 axis = add3(s.v[0], scale3(sub3(s.v[1], s.v[0]), t));
                pts.push_back(add3(axis, scale3(d, s.v[2].x)));
                break;
            }
            case SHAPE_CYLINDER: {
                const Vec4 ax = normalize3(sub3(s.v[1], s.v[0]));
                Vec4 radial = normalize3(sub3(d, scale3(ax, dot3(d, ax))));
                const Vec4 base = add3(s.v[0], scale3(sub3(s.v[1], s.v[0]), (i % 3 == 0) ? f32(i & 4 ? 1 : 0) : u(rng)));
                const f32 rad = (i % 3 == 0) ? s.v[2].x * std::sqrt(u(rng)) : s.v[2].x;
                pts.push_back(add3(base, scale3(radial, rad)));
                break;
            }
            case SHAPE_BOX: {
                f32 c[3] = {u(rng) * 2 - 1, u(rng) * 2 - 1, u(rng) * 2 - 1};
                c[i % 3] = (i & 8) ? 1.f : -1.f;
                Vec4 p = s.v[0];
                for (u32 k = 0; k < 3; ++k) p = add3(p, scale3(s.v[k + 1], c[k] * s.v[k + 1].w));
                pts.push_back(p);
                break;
            }
            case SHAPE_SEGMENT: pts.push_back(add3(s.v[0], scale3(sub3(s.v[1], s.v[0]), u(rng)))); break;
        }
    }
    return pts;
}

} // namespace

TEST(ShapeRecords, SupportAndBoundsAgreeWithDenseSurfaceSamples) {
    std::mt19937 rng(1234);
    std::normal_distribution<f32> g;
    for (const ShapeRecord& s : sampleShapes()) {
        const std::vector<Vec4> pts = surfaceSamples(s, rng);
        ShapeBounds b;
        ShapeRecord::bounds(&b, s);
        Vec4 lo = pts[0], hi = pts[0];
        for (const Vec4& p : pts) {
            lo = min3(lo, p);
            hi = max3(hi, p);
        }
        for (u32 k = 0; k < 3; ++k) {
            // Capsule-style bounds of a cylinder are wider than the solid.
            const f32 slack = s.kind == SHAPE_CYLINDER ? s.v[2].x : 0.05f;
            EXPECT_LE(lane(b.max, k), lane(hi, k) + slack) << s.kind;
            EXPECT_GE(lane(b.max, k), lane(hi, k) - 1e-3f) << s.kind;
            EXPECT_GE(lane(b.min, k), lane(lo, k) - slack) << s.kind;
            EXPECT_LE(lane(b.min, k), lane(lo, k) + 1e-3f) << s.kind;
        }
        for (int t = 0; t < 50; ++t) {
            const Vec4 d = normalize3({g(rng), g(rng), g(rng), 0.f});
            const f32 got = dot3(ShapeRecord::support(s, d), d);
            f32 best = -1e30f;
            for (const Vec4& p : pts) best = std::max(best, dot3(p, d));
            // Within 5 degrees of its axis a cylinder returns the cap centre,
            // short of the rim by at most r sin 5deg.
            const f32 short5 = s.kind == SHAPE_CYLINDER ? s.v[2].x * 0.0872f : 0.f;
            EXPECT_GE(got, best - 0.02f - short5) << s.kind;
            EXPECT_LE(got, best + 0.05f) << s.kind;
        }
    }
}

TEST(ShapeRecords, CylinderSupportNearAxisAndBoxSides) {
    ZtCylinder cy;
    cy.p1 = {0.f, 10.f, 0.f};
    cy.r = 2.f;
    ShapeRecord s;
    s.setCylinder(cy);
    for (f32 deg : {0.f, 4.9f}) {
        const f32 a = deg * 3.14159265f / 180.f;
        const Vec4 p = ShapeRecord::support(s, {std::sin(a), std::cos(a), 0.f, 0.f});
        EXPECT_NEAR(p.x, 0.f, 1e-5f);
        EXPECT_NEAR(p.y, 10.f, 1e-5f);
    }
    const f32 a = 6.f * 3.14159265f / 180.f;
    const Vec4 rim = ShapeRecord::support(s, {std::sin(a), std::cos(a), 0.f, 0.f});
    EXPECT_NEAR(rim.x, 2.f, 1e-3f);
    EXPECT_NEAR(rim.y, 10.f, 1e-5f);

    ShapeRecord box;
    box.setBox(makeBox({0, 0, 0, 1}, {0, 0, 0, 0}, {1, 2, 3}));
    const Vec4 p = ShapeRecord::support(box, {0.f, 0.f, -1.f, 0.f});
    EXPECT_EQ(p.x, 1.f); // perpendicular axes choose their positive side
    EXPECT_EQ(p.y, 2.f);
    EXPECT_EQ(p.z, -3.f);

    ShapeRecord turned;
    const f32 h = std::sin(3.14159265f / 8.f);
    turned.setBox(makeBox({0.f, h, 0.f, std::cos(3.14159265f / 8.f)}, {0, 0, 0, 0}, {1, 1, 1}));
    ShapeBounds b;
    ShapeRecord::bounds(&b, turned);
    EXPECT_NEAR(b.max.x, 1.4142135f, 1e-5f);
    EXPECT_NEAR(b.max.y, 1.f, 1e-5f);
    EXPECT_NEAR(b.max.z, 1.4142135f, 1e-5f);
}

TEST(ShapeRecords, TranslateCentreAndTriangle) {
    ShapeRecord box;
    box.setBox(makeBox(kTilt, {1, 2, 3, 0}, {1, 2, 3}));
    const ShapeRecord moved = ShapeRecord::translate(box, {10, 0, 0, 0});
    EXPECT_EQ(moved.v[0].x, 11.f);
    EXPECT_EQ(moved.v[1], box.v[1]);

    ShapeRecord tri;
    tri.setTriangle({0, 0, 0, 0}, {0, 0, 10, 0}, {10, 0, 0, 0}, {0, 1, 0, 0}, 0x55);
    EXPECT_EQ(tri.attribute, 0x55u);
    EXPECT_FLOAT_EQ(tri.v[0].w, -1.f);
    const Vec4 c = ShapeRecord::centre(tri);
    EXPECT_NEAR(c.x, 3.3333333f, 1e-5f);
    EXPECT_NEAR(c.y, -1.f, 1e-6f);
    EXPECT_NEAR(c.z, 3.3333333f, 1e-5f);
    const ShapeRecord t2 = ShapeRecord::translate(tri, {0, 5, 0, 0});
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(t2.v[i].y, 5.f);
    EXPECT_EQ(t2.v[3], tri.v[3]);
}

TEST(ShapeRecords, SetTransformBoundsAndCounts) {
    ShapeSet set;
    ZtSphere s;
    s.r = 10.f;
    set.count = 1;
    set.shapes[0].setSphere(s);
    set.shapes[0].materialId = 3;
    ShapeSet out;
    set.transform(&out, poseMatrix({100, 0, 0, 0}, {0, 0, 0, 1}));
    EXPECT_EQ(out.boundsMax.x, 110.f);
    EXPECT_EQ(out.boundsMax.y, 10.f);
    EXPECT_EQ(out.boundsMin.x, 90.f);
    EXPECT_EQ(out.boundsMin.z, -10.f);
    EXPECT_EQ(out.shapes[0].materialId, 3u);

    // An empty set never reads its (garbage) first record.
    ShapeSet empty;
    empty.shapes[0].kind = 99;
    ShapeSet eout;
    empty.transform(&eout, poseMatrix({5, 6, 7, 0}, {0, 0, 0, 1}));
    EXPECT_EQ(eout.count, 0u);
    EXPECT_EQ(eout.boundsMax.x, 5.f);
    EXPECT_EQ(eout.boundsMin.z, 7.f);

    // A count above four is taken as four.
    ShapeSet many;
    for (u32 i = 0; i < 4; ++i) many.shapes[i].setSphere(s);
    many.count = 9;
    ShapeSet mout[2]; // room behind the first so an overrun would show
    mout[1].count = 0xABCD;
    many.transform(&mout[0], ZtMatrix::identity());
    EXPECT_EQ(mout[0].count, 4u);
    EXPECT_EQ(mout[1].count, 0xABCDu);
}
