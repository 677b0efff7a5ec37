// The triangle shape: construction, bounds, degeneracy, support points,
// transforms, its properties, its stream layout and its binary form.

#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include "ZtCollisionReference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
ZtVector3 v4(f32 x, f32 y, f32 z, f32 w) {
    ZtVector3 v(x, y, z);
    v.w = w;
    return v;
}

void expectVec(const ZtVector3& got, const ZtVector3& want, f32 tol = 1e-5f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
    EXPECT_EQ(got.w, want.w);
}

ZtGeomTriangle triangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c) {
    return ZtGeomTriangle(ZtTriangle{a, b, c});
}

// ---- Construction ----

TEST(ZtGeomTriangleTest, ConstructionSetsKindMarginAndZeroFourthWords) {
    ZtGeomTriangle plain;
    EXPECT_EQ(plain.mType, u32(ZtGeometry::TYPE_TRIANGLE));
    EXPECT_EQ(plain.mType, 11u);
    EXPECT_EQ(std::bit_cast<u32>(plain.getMargin()), 0x3D23D70Au);
    EXPECT_EQ(plain.mTriangle.p0.w, 0.f);
    EXPECT_EQ(plain.mTriangle.p1.w, 0.f);
    EXPECT_EQ(plain.mTriangle.p2.w, 0.f);

    const ZtTriangle marked{v4(1, 2, 3, 7), v4(4, 5, 6, 8), v4(7, 8, 9, 9)};
    ZtGeomTriangle copied(marked);
    EXPECT_EQ(copied.mType, 11u);
    EXPECT_EQ(copied.getMargin(), ZtGeomConvex::DEFAULT_MARGIN);
    EXPECT_EQ(copied.mTriangle.p0, v3(1, 2, 3));
    EXPECT_EQ(copied.mTriangle.p1, v3(4, 5, 6));
    EXPECT_EQ(copied.mTriangle.p2, v3(7, 8, 9));

    // Created by name through the class registry, as documents do.
    const std::unique_ptr<ZtObject> created(ZtGeomTriangle::DTI.newInstance());
    ASSERT_NE(created, nullptr);
    const auto* t = ztCast<ZtGeomTriangle>(created.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->mType, 11u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&t->mTriangle) % 16, 0u);
}

// ---- Bounds and centre ----

TEST(ZtGeomTriangleTest, BoundsAndCentre) {
    const ZtGeomTriangle t = triangle(v3(1, -2, 3), v3(-4, 5, 0), v3(2, 2, -6));
    ZtAABB box;
    EXPECT_EQ(t.getAABB(&box), &box);
    expectVec(box.minpos, v3(-4, -2, -6));
    expectVec(box.maxpos, v3(2, 5, 3));
    ZtVector3 centre(9, 9, 9);
    centre.w = 9;
    EXPECT_EQ(t.getCenter(&centre), &centre);
    expectVec(centre, v3(-1.f / 3.f, 5.f / 3.f, -1));
}

// Reference: the smallest enclosing sphere of the corners, found by
// minimising the largest corner distance over centres in the plane.
double smallestEnclosingRadius(const ZtTriangle& t) {
    const V a = ztref::toV(t.p0), e1 = ztref::toV(t.p1) - a, e2 = ztref::toV(t.p2) - a;
    const V corners[3] = {a, ztref::toV(t.p1), ztref::toV(t.p2)};
    auto worst = [&](double s, double u) {
        const V c = a + e1 * s + e2 * u;
        double w = 0;
        for (const V& p : corners) w = std::fmax(w, ztref::len(p - c));
        return w;
    };
    auto inner = [&](double s) { return ztref::minimizeConvex([&](double u) { return worst(s, u); }, -1, 2); };
    return ztref::minimizeConvex(inner, -1, 2);
}

TEST(ZtGeomTriangleTest, BoundingSphereIsTheSmallestHoldingTheCorners) {
    struct Case {
        const char* what;
        ZtTriangle t;
    };
    const Case cases[] = {
        {"acute", {v3(0, 0, 0), v3(2, 0, 0), v3(1, 1.5f, 0)}},
        {"right angle", {v3(0, 0, 0), v3(3, 0, 0), v3(0, 4, 0)}},
        {"obtuse", {v3(0, 0, 0), v3(4, 0, 0), v3(2, 0.3f, 1)}},
        {"equilateral", {v3(1, 0, 0), v3(-0.5f, 0.8660254f, 0), v3(-0.5f, -0.8660254f, 0)}},
        {"collinear", {v3(0, 0, 0), v3(1, 1, 1), v3(3, 3, 3)}},
        {"two equal corners", {v3(1, 2, 3), v3(1, 2, 3), v3(4, 6, 3)}},
        {"one point", {v3(2, 2, 2), v3(2, 2, 2), v3(2, 2, 2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtGeomTriangle shape(c.t);
        ZtSphere s;
        EXPECT_EQ(shape.getBoundingSphere(&s), &s);
        for (const ZtVector3* p : {&c.t.p0, &c.t.p1, &c.t.p2}) {
            EXPECT_LE(ztref::len(ztref::toV(*p) - ztref::toV(s.pos)), s.r + 1e-5);
        }
        EXPECT_NEAR(s.r, smallestEnclosingRadius(c.t), 1e-4);
    }

    ztref::Rng rng(4103);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const ZtTriangle t{ztref::toZt(rng.point(5)), ztref::toZt(rng.point(5)), ztref::toZt(rng.point(5))};
        ZtSphere s;
        ZtGeomTriangle(t).getBoundingSphere(&s);
        ASSERT_TRUE(std::isfinite(s.r));
        for (const ZtVector3* p : {&t.p0, &t.p1, &t.p2}) {
            EXPECT_LE(ztref::len(ztref::toV(*p) - ztref::toV(s.pos)), s.r + 1e-5);
        }
        EXPECT_NEAR(s.r, smallestEnclosingRadius(t), 1e-3);
    }
}

// ---- Degeneracy ----

TEST(ZtGeomTriangleTest, DegenerateTriangles) {
    const f32 tiny = 1e-4f; // squared 1e-8, below EPSILON
    struct Case {
        const char* what;
        ZtTriangle t;
        bool degenerate;
    };
    const Case cases[] = {
        {"regular", {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, false},
        {"p0 = p1", {v3(1, 1, 1), v3(1, 1, 1), v3(0, 1, 0)}, true},
        {"p1 = p2", {v3(0, 0, 0), v3(1, 0, 0), v3(1, 0, 0)}, true},
        {"p2 = p0", {v3(0, 0, 0), v3(1, 0, 0), v3(0, 0, 0)}, true},
        {"p1 within sqrt(EPSILON) of p0", {v3(0, 0, 0), v3(tiny, 0, 0), v3(0, 1, 0)}, true},
        {"corners on one line", {v3(0, 0, 0), v3(1, 1, 0), v3(3, 3, 0)}, true},
        {"p2 folding back onto the line", {v3(0, 0, 0), v3(2, 0, 0), v3(1, 0, 0)}, true},
        // Cross product (0, 0, 0.009): squared 8.1e-5 < 0.0001.
        {"sliver of squared area 8.1e-5", {v3(0, 0, 0), v3(1, 0, 0), v3(0.5f, 0.009f, 0)}, true},
        // Cross product (0, 0, 0.011): squared 1.21e-4 >= 0.0001.
        {"sliver of squared area 1.21e-4", {v3(0, 0, 0), v3(1, 0, 0), v3(0.5f, 0.011f, 0)}, false},
        {"large and thin but not collinear", {v3(0, 0, 0), v3(100, 0, 0), v3(50, 0.5f, 0)}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ZtGeomTriangle(c.t).isDegenerate(), c.degenerate) << c.what;
}

// ---- Support points ----

TEST(ZtGeomTriangleTest, SupportPoints) {
    const ZtTriangle t{v4(1, 0, 0, 5), v4(0, 2, 0, 6), v4(0, 0, 3, 7)};
    const ZtTriangle tied{v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1)};
    struct Case {
        const char* what;
        const ZtTriangle* t;
        ZtVector3 dir, support;
    };
    const Case cases[] = {
        {"along x", &t, v3(1, 0, 0), v3(1, 0, 0)},
        {"along y, not unit", &t, v3(0, 5, 0), v3(0, 2, 0)},
        {"along -x", &t, v3(-1, 0, 0), v3(0, 2, 0)}, // p1 and p2 tie at 0: p1 kept over p2
        {"zero direction counts as (1, 1, 1)", &t, v3(0, 0, 0), v3(0, 0, 3)},
        {"three-way tie takes p1", &tied, v3(1, 1, 1), v3(0, 1, 0)},
        {"p0 and p2 tie ahead of p1: p0", &tied, v3(1, -1, 1), v3(1, 0, 0)},
        {"p1 and p2 tie ahead of p0: p1", &tied, v3(-1, 1, 1), v3(0, 1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtGeomTriangle shape(*c.t);
        ZtVector3 out(9, 9, 9);
        out.w = 9;
        EXPECT_EQ(shape.getSupport(&out, &c.dir), &out);
        expectVec(out, c.support, 0.f);
    }
    // With the margin the point moves out along the normalised direction.
    ZtGeomTriangle shape(t);
    const ZtVector3 dir = v3(0, 0, 10);
    ZtVector3 out;
    shape.getSupportWithMargin(&out, &dir);
    expectVec(out, v3(0, 0, 3.04f));
}

TEST(ZtGeomTriangleTest, SupportIsTheFarthestCorner) {
    ztref::Rng rng(77);
    for (int i = 0; i < 300; ++i) {
        const ZtTriangle t{ztref::toZt(rng.point(4)), ztref::toZt(rng.point(4)), ztref::toZt(rng.point(4))};
        const ZtVector3 dir = ztref::toZt(rng.point(2));
        ZtVector3 s;
        ZtGeomTriangle(t).getSupport(&s, &dir);
        const f32 best = std::fmax(t.p0.dot(dir), std::fmax(t.p1.dot(dir), t.p2.dot(dir)));
        EXPECT_EQ(s.dot(dir), best) << i;
        EXPECT_TRUE(s == t.p0 || s == t.p1 || s == t.p2) << i;
    }
}

// ---- Transform, copy, scale and translate ----

TEST(ZtGeomTriangleTest, TransformCopyScaleTranslate) {
    ZtMatrix m; // quarter turn about z, scaled by 2, moved by (1, 2, 3)
    m.setRow(0, {0, 2, 0, 0});
    m.setRow(1, {-2, 0, 0, 0});
    m.setRow(2, {0, 0, 2, 0});
    m.setRow(3, {1, 2, 3, 1});
    const ZtGeomTriangle src = triangle(v3(1, 0, 0), v3(0, 1, 0), v3(0, 0, 1));
    ZtGeomTriangle dst;
    EXPECT_EQ(dst.transform(&src, &m), &m);
    expectVec(dst.mTriangle.p0, v3(1, 4, 3));
    expectVec(dst.mTriangle.p1, v3(-1, 2, 3));
    expectVec(dst.mTriangle.p2, v3(1, 2, 5));

    // Another class is no source for a triangle.
    ZtGeomCylinder other(ZtCylinder{v3(5, 5, 5), v3(6, 6, 6), 1});
    EXPECT_EQ(dst.transform(&other, &m), &m);
    EXPECT_EQ(dst.copy(&other), &other);
    expectVec(dst.mTriangle.p0, v3(1, 4, 3));

    ZtGeomTriangle marked;
    marked.mTriangle = ZtTriangle{v4(1, 2, 3, 7), v4(4, 5, 6, 7), v4(7, 8, 9, 7)};
    ZtGeomTriangle copied;
    EXPECT_EQ(copied.copy(&marked), &marked);
    expectVec(copied.mTriangle.p0, v3(1, 2, 3), 0.f);
    expectVec(copied.mTriangle.p1, v3(4, 5, 6), 0.f);
    expectVec(copied.mTriangle.p2, v3(7, 8, 9), 0.f);

    copied.scale(2);
    expectVec(copied.mTriangle.p0, v3(2, 4, 6), 0.f);
    expectVec(copied.mTriangle.p2, v3(14, 16, 18), 0.f);
    const ZtVector3 v(1, -1, 0.5f);
    EXPECT_EQ(copied.translate(&v), &v);
    expectVec(copied.mTriangle.p0, v3(3, 3, 6.5f), 0.f);
    expectVec(copied.mTriangle.p1, v3(9, 9, 12.5f), 0.f);
    expectVec(copied.mTriangle.p2, v3(15, 15, 18.5f), 0.f);
}

// ---- Properties ----

TEST(ZtGeomTriangleTest, PropertiesInOrderWithTheirTypeWords) {
    ZtGeomTriangle t;
    ZtPropertyList list;
    t.registerProperties(&list);
    const std::vector<std::pair<std::string, u32>> want = {{"mType", 0x20010006},        {"mMargin", 0x2000000C},
                                                           {"mTriangle.p0", 0x20000014}, {"mTriangle.p1", 0x20000014},
                                                           {"mTriangle.p2", 0x20000014}, {"mTriangle", 50}};
    std::vector<std::pair<std::string, u32>> got;
    for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) {
        got.emplace_back(e->name, e->type);
        EXPECT_EQ(e->owner, &t);
    }
    EXPECT_EQ(got, want);
}

TEST(ZtGeomTriangleTest, PropertiesReachTheRecord) {
    ZtGeomTriangle t;
    ZtPropertyList list;
    t.registerProperties(&list);
    const f32 words[12] = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99};
    list.find("mTriangle")->setTriangle(words);
    expectVec(t.mTriangle.p0, v3(1, 2, 3), 0.f); // fourth words stay 0
    expectVec(t.mTriangle.p1, v3(4, 5, 6), 0.f);
    expectVec(t.mTriangle.p2, v3(7, 8, 9), 0.f);
    const f32 p1[4] = {-1, -2, -3, 99};
    list.find("mTriangle.p1")->setVector3(p1);
    expectVec(t.mTriangle.p1, v3(-1, -2, -3), 0.f);
    alignas(16) f32 back[12] = {};
    list.find("mTriangle")->getTriangle(back);
    EXPECT_EQ(back[4], -1.f);
    EXPECT_EQ(back[10], 9.f);
    alignas(16) f32 p2[4] = {};
    list.find("mTriangle.p2")->getVector3(p2);
    EXPECT_EQ(p2[0], 7.f);
    EXPECT_EQ(p2[2], 9.f);
}

// ---- Streams ----

std::vector<u32> savedWords(const ZtGeometry& shape) {
    alignas(16) u8 bytes[512] = {};
    ZtMemoryStream stream(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtStreamWriter writer(stream, 64);
        shape.save(&writer);
    }
    const u32 size = stream.getPosition();
    std::vector<u32> words(size / 4);
    for (u32 i = 0; i < words.size(); ++i) {
        words[i] = u32(bytes[4 * i]) | u32(bytes[4 * i + 1]) << 8 | u32(bytes[4 * i + 2]) << 16 |
                   u32(bytes[4 * i + 3]) << 24;
    }
    return words;
}

void loadFloats(ZtGeometry& shape, const std::vector<f32>& floats) {
    std::vector<u8> bytes(floats.size() * 4 + 1);
    for (size_t i = 0; i < floats.size(); ++i) {
        const u32 w = std::bit_cast<u32>(floats[i]);
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = u8(w >> (8 * b));
    }
    ZtMemoryStream stream(bytes.data(), u32(floats.size() * 4), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(stream, 64);
    shape.load(&reader);
}

std::vector<u32> bitsOf(const std::vector<f32>& floats) {
    std::vector<u32> out;
    for (f32 f : floats) out.push_back(std::bit_cast<u32>(f));
    return out;
}

TEST(ZtGeomTriangleTest, StreamOrderIsComponentByComponent) {
    const ZtGeomTriangle t = triangle(v3(1, 2, 3), v3(4, 5, 6), v3(7, 8, 9));
    EXPECT_EQ(savedWords(t), bitsOf({1, 4, 7, 2, 5, 8, 3, 6, 9, 0, 0, 0}));

    ZtGeomTriangle back;
    loadFloats(back, {1, 4, 7, 2, 5, 8, 3, 6, 9, 0, 0, 0});
    expectVec(back.mTriangle.p0, v3(1, 2, 3), 0.f);
    expectVec(back.mTriangle.p1, v3(4, 5, 6), 0.f);
    expectVec(back.mTriangle.p2, v3(7, 8, 9), 0.f);

    // A short stream reads zeros past its end.
    ZtGeomTriangle shortRead = triangle(v3(9, 9, 9), v3(9, 9, 9), v3(9, 9, 9));
    loadFloats(shortRead, {1, 4, 7, 2});
    expectVec(shortRead.mTriangle.p0, v3(1, 2, 0), 0.f);
    expectVec(shortRead.mTriangle.p1, v3(4, 0, 0), 0.f);
    expectVec(shortRead.mTriangle.p2, v3(7, 0, 0), 0.f);
}

TEST(ZtGeomTriangleTest, SaveThenLoadRestoresTheRecord) {
    ztref::Rng rng(12);
    for (int i = 0; i < 20; ++i) {
        const ZtGeomTriangle t(ZtTriangle{ztref::toZt(rng.point(100)), ztref::toZt(rng.point(100)),
                                          ztref::toZt(rng.point(100))});
        std::vector<f32> floats;
        for (u32 w : savedWords(t)) floats.push_back(std::bit_cast<f32>(w));
        ZtGeomTriangle back;
        loadFloats(back, floats);
        EXPECT_EQ(std::memcmp(&back.mTriangle, &t.mTriangle, sizeof(ZtTriangle)), 0) << i;
    }
}

TEST(ZtGeomTriangleTest, BinaryFormRoundTripsTheWholeRecord) {
    ZtGeomTriangle t = triangle(v3(1, 2, 3), v3(-4, 5, 6), v3(7, -8, 9.5f));
    t.setMargin(0.3f);
    alignas(16) static u8 bytes[8192];
    std::memset(bytes, 0, sizeof(bytes));
    ZtMemoryStream out(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtSerializer s;
        ASSERT_TRUE(s.saveBinary(&out, 3, &t, ZtSerializer::MODE_DATA));
    }
    ZtMemoryStream in(bytes, out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer s;
    const std::unique_ptr<ZtObject> back(s.loadBinary(&in, 3));
    ASSERT_NE(back, nullptr);
    const auto* loaded = ztCast<ZtGeomTriangle>(back.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(std::memcmp(&loaded->mTriangle, &t.mTriangle, sizeof(ZtTriangle)), 0);
    EXPECT_EQ(loaded->mType, 11u);
    EXPECT_EQ(loaded->getMargin(), ZtGeomConvex::DEFAULT_MARGIN); // the margin is not stored
}

} // namespace
