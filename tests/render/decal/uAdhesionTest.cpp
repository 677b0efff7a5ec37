// The decal unit: pools and free stacks, settings and their defaults, the
// live list against a reference ordering, numbers outside the pools, and
// the cut of world triangles against the decal box compared with a plain
// clipper (the triangle clipped by the four side planes in clip space).

#include "render/decal/uAdhesion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using V4 = ZtVector4;

struct UnitDeleter {
    void operator()(uAdhesion* u) const { delete u; }
};
using UnitPtr = std::unique_ptr<uAdhesion, UnitDeleter>;

UnitPtr makeUnit(u32 decals, u32 triangles) {
    UnitPtr u(new uAdhesion);
    EXPECT_TRUE(u->createBuffers(decals, triangles));
    return u;
}

// Stand-in texture references: only their addresses are compared.
rTexture* fakeTexture(u32 k) {
    static char block[64];
    return reinterpret_cast<rTexture*>(&block[k]);
}

TEST(uAdhesionTest, PoolsHandOutTheHighestFreeNumberFirst) {
    UnitPtr empty = makeUnit(0, 0);
    EXPECT_EQ(empty->allocDecal(), -1);
    EXPECT_EQ(empty->allocTriangle(0), -1);

    UnitPtr u = makeUnit(2, 8);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(u->allocDecal(), 1);
        EXPECT_EQ(u->allocDecal(), 0);
        EXPECT_EQ(u->allocDecal(), -1);
        EXPECT_EQ(u->allocTriangle(0), 7);
        EXPECT_EQ(u->allocTriangle(1), 6);
        EXPECT_EQ(u->getFreeTriangleNum(), 6u);
        u->clear();
        EXPECT_EQ(u->getTriangleList(), nullptr);
    }
    for (int i = 0; i < 8; ++i) EXPECT_EQ(u->allocTriangle(0), 7 - i);
    EXPECT_EQ(u->allocTriangle(0), -1);
    u->releaseBuffers();
    EXPECT_EQ(u->mDecalNum, 0u);
    EXPECT_EQ(u->allocDecal(), -1);
}

TEST(uAdhesionTest, NumbersOutsideThePoolAreIgnored) {
    UnitPtr u = makeUnit(2, 4);
    ASSERT_EQ(u->allocDecal(), 1);
    ASSERT_EQ(u->allocDecal(), 0);
    const uAdhesion::Decal before0 = *u->getDecal(0), before1 = *u->getDecal(1);
    const f32 uv[2] = {0.25f, 0.25f}, dir[3] = {0, -1, 0};
    const ZtMatrix m = ZtMatrix::identity();
    for (const u32 bad : {0xFFFFFFFFu, 2u, 100u}) {
        u->setColor(bad, 0xFF00FF00);
        u->setUvRect(bad, uv, uv);
        u->setTextures(bad, fakeTexture(1), fakeTexture(2), nullptr);
        u->setNormalFlags(bad, 1, 1);
        u->setParams(bad, 1.f, 2, 3.f, 4, 5, 6);
        u->setStates(bad, 1, 2);
        u->setVertexWordB(bad, 9);
        u->setVertexByte(bad, 9);
        u->setVertexWordA(bad, 9);
        u->setProjection(bad, m, dir);
        EXPECT_EQ(u->allocTriangle(bad), -1) << bad;
    }
    EXPECT_EQ(std::memcmp(u->getDecal(0), &before0, sizeof(before0)), 0);
    EXPECT_EQ(std::memcmp(u->getDecal(1), &before1, sizeof(before1)), 0);
    EXPECT_EQ(u->getFreeTriangleNum(), 4u);
}

TEST(uAdhesionTest, SettersAndDefaults) {
    UnitPtr u = makeUnit(1, 1);
    ASSERT_EQ(u->allocDecal(), 0);
    uAdhesion::Decal& d = *u->getDecal(0);
    EXPECT_EQ(d.mColor, 0x00FFFFFFu);
    EXPECT_EQ(d.mParamB, 16);
    EXPECT_EQ(d.mTexParam[2], 5.f);
    EXPECT_EQ(d.mLightMask, 0xFFFFFFFFu);
    EXPECT_EQ(d.mSkinMesh, uAdhesion::NONE);
    EXPECT_EQ(d.mFlags, 1u);
    EXPECT_EQ(d.mVertexWordB, 256u);
    EXPECT_EQ(d.mState, 0x20u);
    EXPECT_EQ(d.mState2, 0x80u);
    EXPECT_EQ(d.mDetail[2], 1.f);

    struct Params {
        u32 kind;
        f32 b;
        u32 storedKind;
        s32 storedB;
    };
    for (const Params& p : {Params{9, 2.9f, 3, 2}, Params{2, -2.9f, 2, -2}, Params{4, 0.5f, 3, 0}, Params{0, 7.f, 0, 7}}) {
        u->setParams(0, 1.5f, p.kind, p.b, 1, 2, 3);
        EXPECT_EQ(d.mFlags & 15u, p.storedKind) << p.kind;
        EXPECT_EQ(d.mParamB, p.storedB) << p.b;
    }
    u->setNormalFlags(0, 3, 2);
    EXPECT_EQ(d.mFlags & 0x60u, 0x20u);

    d.mState = 0xC0000020;
    u->setTextures(0, fakeTexture(0), nullptr, nullptr);
    EXPECT_EQ(d.mState2 & 0x80u, 0u) << "no normal map clears the lighting point";
    EXPECT_EQ(d.mState, 0x20u);
    u->setTextures(0, fakeTexture(0), fakeTexture(1), nullptr);
    EXPECT_EQ(d.mState2 & 0x80u, 0x80u);

    // An orthographic decal 4 x 4 wide on the XZ plane looking down -Y:
    // world (x, z) in -2..2 maps to u = x / 4 + 0.5, v = 0.5 - z / 4.
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, {0.5f, 0, 0, 0});
    m.setRow(1, {0, 0, 1, 0});
    m.setRow(2, {0, 0.5f, 0, 0});
    m.setRow(3, {0, 0, 0, 1});
    const f32 down[3] = {0, -2, 0};
    u->setProjection(0, m, down);
    const V4 t = d.mTexMatrix.transform(V4(1.f, 7.f, 1.f, 1.f));
    EXPECT_FLOAT_EQ(t.x / t.w, 0.75f);
    EXPECT_FLOAT_EQ(t.y / t.w, 0.25f);
    EXPECT_FLOAT_EQ(d.mProjNormal.y, 1.f);
    EXPECT_FLOAT_EQ(d.mEdgePoint.x, 0.5f);
    const f32 zero[3] = {0, 0, 0};
    u->setProjection(0, m, zero);
    EXPECT_EQ(d.mProjNormal.x, 0.f);
    EXPECT_FALSE(std::isnan(d.mProjNormal.y));
}

TEST(uAdhesionTest, LiveListIsOrderedByTextureThenDecalStable) {
    std::mt19937 rng(130);
    for (int round = 0; round < 50; ++round) {
        UnitPtr u = makeUnit(12, 64);
        std::vector<u32> decals;
        for (int i = 0; i < 12; ++i) {
            const s32 d = u->allocDecal();
            ASSERT_GE(d, 0);
            u->setTextures(u32(d), fakeTexture(rng() % 4), nullptr, nullptr);
            decals.push_back(u32(d));
        }
        struct Ref {
            uintptr_t texture;
            u32 decal, order;
            s32 tri;
        };
        std::vector<Ref> ref;
        for (u32 k = 0; k < 64; ++k) {
            const u32 d = decals[rng() % decals.size()];
            const s32 t = u->allocTriangle(d);
            ASSERT_GE(t, 0);
            ref.push_back({reinterpret_cast<uintptr_t>(u->getDecal(d)->mpTexture[0]), d, k, t});
        }
        std::stable_sort(ref.begin(), ref.end(), [](const Ref& a, const Ref& b) {
            return a.texture != b.texture ? a.texture < b.texture : a.decal < b.decal;
        });
        std::vector<s32> got;
        const uAdhesion::Triangle* prev = nullptr;
        for (const uAdhesion::Triangle* t = u->getTriangleList(); t != nullptr; t = t->mpNext) {
            EXPECT_EQ(t->mpPrev, prev);
            prev = t;
            got.push_back(s32(t - u->getTriangle(0)));
        }
        std::vector<s32> want;
        for (const Ref& r : ref) want.push_back(r.tri);
        ASSERT_EQ(got, want) << "round " << round;
    }
}

// ---- Geometry ----

f32 area(const V4& a, const V4& b, const V4& c) {
    const V4 e = b - a, f = c - a;
    const f32 x = e.y * f.z - e.z * f.y, y = e.z * f.x - e.x * f.z, z = e.x * f.y - e.y * f.x;
    return 0.5f * std::sqrt(x * x + y * y + z * z);
}

// Reference: the triangle clipped against x <= w, -x <= w, y <= w, -y <= w
// in clip space (Sutherland-Hodgman), back in world space by interpolating
// the world points with the same parameters.
std::vector<V4> referenceClip(const ZtMatrix& m, const V4 tri[3]) {
    struct P {
        V4 world, clip;
    };
    std::vector<P> poly;
    for (int i = 0; i < 3; ++i) poly.push_back({tri[i], m.transform(V4(tri[i].x, tri[i].y, tri[i].z, 1.f))});
    const auto plane = [](int k, const V4& c) {
        switch (k) {
        case 0: return c.w - c.x;
        case 1: return c.w + c.x;
        case 2: return c.w - c.y;
        default: return c.w + c.y;
        }
    };
    for (int k = 0; k < 4 && !poly.empty(); ++k) {
        std::vector<P> next;
        for (size_t i = 0; i < poly.size(); ++i) {
            const P& a = poly[i];
            const P& b = poly[(i + 1) % poly.size()];
            const f32 da = plane(k, a.clip), db = plane(k, b.clip);
            if (da >= 0) next.push_back(a);
            if ((da >= 0) != (db >= 0)) {
                const f32 t = da / (da - db);
                next.push_back({a.world + (b.world - a.world) * t, a.clip + (b.clip - a.clip) * t});
            }
        }
        poly = next;
    }
    std::vector<V4> out;
    for (const P& p : poly) out.push_back(p.world);
    return out;
}

f32 polygonArea(const std::vector<V4>& p) {
    f32 a = 0.f;
    for (size_t i = 1; i + 1 < p.size(); ++i) a += area(p[0], p[i], p[i + 1]);
    return a;
}

V4 unitNormal(const V4 t[3]) {
    const V4 e = t[1] - t[0], f = t[2] - t[0];
    V4 n(e.y * f.z - e.z * f.y, e.z * f.x - e.x * f.z, e.x * f.y - e.y * f.x, 0.f);
    const f32 l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    return V4(n.x / l, n.y / l, n.z / l, 0.f);
}

// A decal box: world x, z in -2..2 (any depth), optionally turned and
// sheared so that the projection is a general affine map.
ZtMatrix decalMatrix(f32 turn) {
    ZtMatrix m = ZtMatrix::identity();
    const f32 c = std::cos(turn), s = std::sin(turn);
    m.setRow(0, {0.5f * c, 0.1f * s, 0.5f * s, 0});
    m.setRow(1, {0, 1, 0, 0});
    m.setRow(2, {-0.5f * s, 0, 0.5f * c, 0});
    m.setRow(3, {0.1f, 0.2f, -0.05f, 1});
    // Clip (x, y) from world (x, z): swap the second and third columns.
    ZtMatrix out = m;
    for (int r = 0; r < 4; ++r) {
        out.m[r][1] = m.m[r][2];
        out.m[r][2] = m.m[r][1];
    }
    return out;
}

TEST(uAdhesionTest, CutPiecesMatchThePlainClipper) {
    std::mt19937 rng(131);
    std::uniform_real_distribution<f32> coord(-4.f, 4.f), height(-0.5f, 0.5f), turn(0.f, 6.28f);
    int pieces = 0;
    for (int i = 0; i < 3000; ++i) {
        const ZtMatrix m = decalMatrix(turn(rng));
        V4 tri[3];
        for (V4& v : tri) v = V4(coord(rng), height(rng), coord(rng), 0.f);
        const V4 n = unitNormal(tri);
        const f32 normal[3] = {n.x, n.y, n.z};
        if (area(tri[0], tri[1], tri[2]) < 0.05f) continue;
        UnitPtr u = makeUnit(1, 16);
        ASSERT_EQ(u->allocDecal(), 0);
        ASSERT_TRUE(u->addTriangle(0, m, tri, normal, 0.f)) << i;
        const std::vector<V4> ref = referenceClip(m, tri);
        f32 got = 0.f;
        std::vector<V4> points;
        for (const uAdhesion::Triangle* t = u->getTriangleList(); t != nullptr; t = t->mpNext) {
            got += area(t->mVertex[0], t->mVertex[1], t->mVertex[2]);
            // Consecutive fan points turn against the normal.
            const V4 e = t->mVertex[1] - t->mVertex[0], f = t->mVertex[2] - t->mVertex[0];
            const f32 s = (e.y * f.z - e.z * f.y) * n.x + (e.z * f.x - e.x * f.z) * n.y + (e.x * f.y - e.y * f.x) * n.z;
            EXPECT_LE(s, 1e-4f) << i;
            for (const V4& v : t->mVertex) points.push_back(v);
            EXPECT_EQ(t->mNormal[1], n.y);
        }
        const f32 want = polygonArea(ref);
        EXPECT_NEAR(got, want, 2e-3f * (1.f + want)) << i;
        if (want > 1e-3f) ++pieces;
        // Every reference corner is a piece point and every piece point a
        // reference corner (the clamp of inside vertices moves crossings by
        // a ten-thousandth of the box).
        const auto near = [](const V4& a, const V4& b) {
            return std::fabs(a.x - b.x) + std::fabs(a.y - b.y) + std::fabs(a.z - b.z) < 5e-3f;
        };
        if (ref.size() >= 3 && want > 1e-2f) {
            for (const V4& r : ref)
                EXPECT_TRUE(std::any_of(points.begin(), points.end(), [&](const V4& p) { return near(p, r); })) << i;
            for (const V4& p : points)
                EXPECT_TRUE(std::any_of(ref.begin(), ref.end(), [&](const V4& r) { return near(p, r); })) << i;
        }
    }
    EXPECT_GT(pieces, 1000);
}

TEST(uAdhesionTest, CutEdgeCases) {
    const ZtMatrix m = decalMatrix(0.f);
    const f32 up[3] = {0, 1, 0};
    struct Case {
        const char* name;
        V4 tri[3];
        u32 free;     // triangle records
        bool result;
        u32 records;
    };
    // The box is world x in -2.2..1.8, z in -1.9..2.1 (the offset row).
    const Case cases[] = {
        {"wholly inside", {{0, 0, 0, 0}, {0.5f, 0, 1, 0}, {1, 0, 0, 0}}, 8, true, 1},
        {"wholly outside", {{5, 0, 5, 0}, {6, 0, 5, 0}, {5, 0, 6, 0}}, 8, true, 0},
        {"covers the box", {{-20, 0, -20, 0}, {-20, 0, 40, 0}, {40, 0, -20, 0}}, 8, true, 2},
        {"five points, two free", {{0, 0, 0, 0}, {-4, 0, 3.5f, 0}, {4, 0, 3.5f, 0}}, 2, false, 0},
        // A refusal counts points, not fan triangles.
        {"three points, two free", {{0, 0, 0, 0}, {0.5f, 0, 1, 0}, {1, 0, 0, 0}}, 2, false, 0},
        {"three points, three free", {{0, 0, 0, 0}, {0.5f, 0, 1, 0}, {1, 0, 0, 0}}, 3, true, 1},
        // An upright wall projects to a line; its four crossings still make
        // a piece (two fan triangles).
        {"upright wall", {{0, -1, -3, 0}, {0, 1, 3, 0}, {0, 1, -3, 0}}, 8, true, 2},
        {"upright wall beside the box", {{3, -1, -3, 0}, {3, 1, 3, 0}, {3, 1, -3, 0}}, 8, true, 0},
    };
    for (const Case& c : cases) {
        UnitPtr u = makeUnit(1, c.free);
        ASSERT_EQ(u->allocDecal(), 0);
        EXPECT_EQ(u->addTriangle(0, m, c.tri, up, 0.f), c.result) << c.name;
        u32 n = 0;
        for (const uAdhesion::Triangle* t = u->getTriangleList(); t != nullptr; t = t->mpNext) ++n;
        EXPECT_EQ(n, c.records) << c.name;
    }
    // Edges through box corners: the X and Y crossings meet at one point
    // more than once; the piece is still the clipped triangle.
    {
        ZtMatrix square = ZtMatrix::identity();
        square.setRow(1, {0, 0, 1, 0});
        square.setRow(2, {0, 1, 0, 0});
        for (const auto& tri : {std::vector<V4>{{-1, 0, -1, 0}, {1, 0, 1, 0}, {-3, 0, 1, 0}},
                                std::vector<V4>{{-3, 0, -1, 0}, {3, 0, -1, 0}, {0, 0, 2, 0}},
                                std::vector<V4>{{-1, 0, -3, 0}, {-1, 0, 3, 0}, {5, 0, 0, 0}}}) {
            UnitPtr w = makeUnit(1, 16);
            ASSERT_EQ(w->allocDecal(), 0);
            ASSERT_TRUE(w->addTriangle(0, square, tri.data(), up, 0.f));
            f32 got = 0.f;
            for (const uAdhesion::Triangle* t = w->getTriangleList(); t != nullptr; t = t->mpNext)
                got += area(t->mVertex[0], t->mVertex[1], t->mVertex[2]);
            EXPECT_NEAR(got, polygonArea(referenceClip(square, tri.data())), 2e-3f);
            EXPECT_LE(16 - w->getFreeTriangleNum(), uAdhesion::POINT_MAX - 2);
        }
    }
    // Wholly inside: the input vertices, V0 first, pushed by the offset.
    UnitPtr u = makeUnit(1, 4);
    ASSERT_EQ(u->allocDecal(), 0);
    const V4 tri[3] = {{0, 0, 0, 0}, {0.5f, 0, 1, 0}, {1, 0, 0, 0}};
    ASSERT_TRUE(u->addTriangle(0, m, tri, up, 0.25f));
    const uAdhesion::Triangle* t = u->getTriangleList();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mVertex[0].x, 0.f);
    EXPECT_EQ(t->mVertex[0].y, 0.25f);
    EXPECT_NEAR(t->mTangent[0], 1.f, 1e-6f);
}

TEST(uAdhesionTest, FoldTurnsAPointAboutTheHinge) {
    const f32 floor[4] = {0, 1, 0, 0};
    const f32 same[3] = {0, 2, 0};
    ZtVector4 out;
    foldPointOntoPlane(&out, floor, same, V4(1, 0, 3, 1));
    EXPECT_EQ(out.x, 1.f);
    EXPECT_EQ(out.w, 1.f) << "parallel planes leave the point as it is";
    // A wall x = 0 folded down onto the floor: height 2 becomes distance 2.
    const f32 wall[3] = {1, 0, 0};
    foldPointOntoPlane(&out, floor, wall, V4(0, 2, 0.5f, 1));
    EXPECT_NEAR(out.y, 0.f, 1e-5f);
    EXPECT_NEAR(std::fabs(out.x), 2.f, 1e-5f);
    EXPECT_NEAR(out.z, 0.5f, 1e-5f);
    EXPECT_EQ(out.w, 0.f);
    // A raised floor y = 1 (d = -1) with a 45° slope.
    const f32 raised[4] = {0, 1, 0, -1};
    const f32 slope[3] = {-0.70710678f, 0.70710678f, 0};
    foldPointOntoPlane(&out, raised, slope, V4(2, 3, 0, 1));
    EXPECT_NEAR(out.y, 1.f, 1e-5f);
}

} // namespace
