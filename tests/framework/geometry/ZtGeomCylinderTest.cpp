// The cylinder shape: construction, bounds, support points, transforms, its
// property, its stream layout and its binary form.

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

TEST(ZtGeomCylinderTest, ConstructionSetsKindMarginAndZeroFourthWords) {
    ZtGeomCylinder plain;
    EXPECT_EQ(plain.mType, u32(ZtGeometry::TYPE_CYLINDER));
    EXPECT_EQ(plain.mType, 9u);
    EXPECT_EQ(std::bit_cast<u32>(plain.getMargin()), 0x3D23D70Au);
    EXPECT_EQ(plain.mCylinder.p0.w, 0.f);
    EXPECT_EQ(plain.mCylinder.p1.w, 0.f);

    const ZtGeomCylinder copied(ZtCylinder{v4(1, 2, 3, 7), v4(4, 5, 6, 8), 0.5f});
    EXPECT_EQ(copied.mType, 9u);
    expectVec(copied.mCylinder.p0, v3(1, 2, 3), 0.f);
    expectVec(copied.mCylinder.p1, v3(4, 5, 6), 0.f);
    EXPECT_EQ(copied.mCylinder.r, 0.5f);
    EXPECT_FALSE(copied.isDegenerate());

    const std::unique_ptr<ZtObject> created(ZtGeomCylinder::DTI.newInstance());
    ASSERT_NE(created, nullptr);
    const auto* c = ztCast<ZtGeomCylinder>(created.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mType, 9u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&c->mCylinder) % 16, 0u);
}

TEST(ZtGeomCylinderTest, BoundsCentreAndDegeneracy) {
    // Tilted: the box is the capsule-style one (ends grown by r on every
    // axis), larger than the cylinder's own box.
    const ZtGeomCylinder tilted(ZtCylinder{v3(0, 0, 0), v3(2, 4, -4), 1});
    ZtAABB box;
    EXPECT_EQ(tilted.getAABB(&box), &box);
    expectVec(box.minpos, v3(-1, -1, -5));
    expectVec(box.maxpos, v3(3, 5, 1));
    ZtSphere s;
    EXPECT_EQ(tilted.getBoundingSphere(&s), &s);
    expectVec(s.center(), v3(1, 2, -2));
    EXPECT_FLOAT_EQ(s.r, 4.f);
    ZtVector3 c(9, 9, 9);
    c.w = 9;
    EXPECT_EQ(tilted.getCenter(&c), &c);
    expectVec(c, v3(1, 2, -2));

    // Every point of the cylinder lies in both bounds (rim samples).
    const ZtCylinder& cy = tilted.mCylinder;
    const V a = ztref::unit(ztref::toV(cy.p1) - ztref::toV(cy.p0));
    const V b1 = ztref::unit(ztref::cross(a, V(1, 0, 0)));
    const V b2 = ztref::cross(a, b1);
    for (int k = 0; k < 64; ++k) {
        const double ang = k * 0.09817477;
        for (const ZtVector3* end : {&cy.p0, &cy.p1}) {
            const V p = ztref::toV(*end) + (b1 * std::cos(ang) + b2 * std::sin(ang)) * cy.r;
            EXPECT_GE(p.x, box.minpos.x - 1e-5);
            EXPECT_LE(p.y, box.maxpos.y + 1e-5);
            EXPECT_LE(ztref::len(p - ztref::toV(s.pos)), s.r + 1e-5);
        }
    }

    // A cylinder collapsed to a point is not degenerate by its slot.
    EXPECT_FALSE(ZtGeomCylinder(ZtCylinder{v3(1, 1, 1), v3(1, 1, 1), 0}).isDegenerate());
}

TEST(ZtGeomCylinderTest, SupportPoints) {
    const ZtCylinder upright{v3(0, 0, 0), v3(0, 2, 0), 0.5f};
    const ZtCylinder point{v3(1, 1, 1), v3(1, 1, 1), 2};
    struct Case {
        const char* what;
        const ZtCylinder* c;
        ZtVector3 dir, support;
    };
    const Case cases[] = {
        {"along the axis: the far disc centre", &upright, v3(0, 3, 0), v3(0, 2, 0)},
        {"against the axis", &upright, v3(0, -1, 0), v3(0, 0, 0)},
        {"across the axis: tie takes p1", &upright, v3(4, 0, 0), v3(0.5f, 2, 0)},
        {"slanted: only the radial part is normalised", &upright, v3(3, 1, 4), v3(0.3f, 2, 0.4f)},
        {"slanted down", &upright, v3(0, -7, -2), v3(0, 0, -0.5f)},
        {"collapsed: centre plus r along the unit direction", &point, v3(0, 3, 4), v3(1, 2.2f, 2.6f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ZtGeomCylinder shape(*c.c);
        ZtVector3 out(9, 9, 9);
        out.w = 9;
        EXPECT_EQ(shape.getSupport(&out, &c.dir), &out);
        expectVec(out, c.support);
    }
}

TEST(ZtGeomCylinderTest, SupportIsTheFarthestRimPoint) {
    ztref::Rng rng(9);
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const ZtCylinder cy{ztref::toZt(rng.point(3)), ztref::toZt(rng.point(3)), f32(rng.uniform(0, 2))};
        const V dir = rng.direction();
        const ZtVector3 d = ztref::toZt(dir);
        ZtVector3 s;
        ZtGeomCylinder(cy).getSupport(&s, &d);
        EXPECT_EQ(s.w, 0.f);
        // The best of many rim samples reaches (almost) as far, none farther.
        const V a = ztref::unit(ztref::toV(cy.p1) - ztref::toV(cy.p0));
        const V b1 = ztref::unit(ztref::cross(a, std::fabs(a.x) < 0.9 ? V(1, 0, 0) : V(0, 1, 0)));
        const V b2 = ztref::cross(a, b1);
        double best = -1e30;
        for (int k = 0; k < 720; ++k) {
            const double ang = k * (6.283185307179586 / 720);
            for (const ZtVector3* end : {&cy.p0, &cy.p1}) {
                const V p = ztref::toV(*end) + (b1 * std::cos(ang) + b2 * std::sin(ang)) * cy.r;
                best = std::fmax(best, ztref::dot(p, dir));
            }
        }
        EXPECT_LE(best, ztref::dot(ztref::toV(s), dir) + 1e-4);
        EXPECT_NEAR(ztref::dot(ztref::toV(s), dir), best, 1e-3 * (1 + cy.r));
    }
}

TEST(ZtGeomCylinderTest, TransformCopyScaleTranslate) {
    ZtMatrix m; // quarter turn about z, scaled by 2, moved by (1, 2, 3)
    m.setRow(0, {0, 2, 0, 0});
    m.setRow(1, {-2, 0, 0, 0});
    m.setRow(2, {0, 0, 2, 0});
    m.setRow(3, {1, 2, 3, 1});
    const ZtGeomCylinder src(ZtCylinder{v3(1, 0, 0), v3(0, 1, 1), 0.5f});
    ZtGeomCylinder dst;
    EXPECT_EQ(dst.transform(&src, &m), &m);
    expectVec(dst.mCylinder.p0, v3(1, 4, 3));
    expectVec(dst.mCylinder.p1, v3(-1, 2, 5));
    EXPECT_FLOAT_EQ(dst.mCylinder.r, 1.f);
    // The radius follows the longest row over all four words.
    ZtMatrix stretch = ZtMatrix::identity();
    stretch.setRow(1, {0, 1, 0, 2});
    dst.transform(&src, &stretch);
    EXPECT_FLOAT_EQ(dst.mCylinder.r, 0.5f * std::sqrt(5.f));

    // Another class is no source for a cylinder.
    const ZtGeomTriangle other(ZtTriangle{v3(9, 9, 9), v3(8, 8, 8), v3(7, 7, 7)});
    EXPECT_EQ(dst.transform(&other, &m), &m);
    EXPECT_EQ(dst.copy(&other), &other);
    EXPECT_FLOAT_EQ(dst.mCylinder.r, 0.5f * std::sqrt(5.f));

    ZtGeomCylinder marked;
    marked.mCylinder = ZtCylinder{v4(1, 2, 3, 7), v4(4, 5, 6, 7), 2};
    ZtGeomCylinder copied;
    EXPECT_EQ(copied.copy(&marked), &marked);
    expectVec(copied.mCylinder.p0, v3(1, 2, 3), 0.f);
    expectVec(copied.mCylinder.p1, v3(4, 5, 6), 0.f);
    EXPECT_EQ(copied.mCylinder.r, 2.f);

    copied.scale(0.5f);
    expectVec(copied.mCylinder.p0, v3(0.5f, 1, 1.5f), 0.f);
    expectVec(copied.mCylinder.p1, v3(2, 2.5f, 3), 0.f);
    EXPECT_EQ(copied.mCylinder.r, 1.f);
    const ZtVector3 v(1, -1, 2);
    marked.mCylinder.p0.w = 7; // translate writes zero fourth words
    EXPECT_EQ(marked.translate(&v), &v);
    expectVec(marked.mCylinder.p0, v3(2, 1, 5), 0.f);
    expectVec(marked.mCylinder.p1, v3(5, 4, 8), 0.f);
    EXPECT_EQ(marked.mCylinder.r, 2.f);
}

TEST(ZtGeomCylinderTest, OnePropertyForTheWholeRecord) {
    ZtGeomCylinder c;
    ZtPropertyList list;
    c.registerProperties(&list);
    std::vector<std::pair<std::string, u32>> got;
    for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) {
        got.emplace_back(e->name, e->type);
        EXPECT_EQ(e->owner, &c);
    }
    const std::vector<std::pair<std::string, u32>> want = {
        {"mType", 0x20010006}, {"mMargin", 0x2000000C}, {"mCylinder", 49}};
    EXPECT_EQ(got, want);

    const f32 words[9] = {1, 2, 3, 99, 4, 5, 6, 99, 0.75f};
    list.find("mCylinder")->setCylinder(words);
    expectVec(c.mCylinder.p0, v3(1, 2, 3), 0.f);
    expectVec(c.mCylinder.p1, v3(4, 5, 6), 0.f);
    EXPECT_EQ(c.mCylinder.r, 0.75f);
    alignas(16) f32 back[9] = {};
    list.find("mCylinder")->getCylinder(back);
    EXPECT_EQ(back[4], 4.f);
    EXPECT_EQ(back[8], 0.75f);
}

std::vector<u32> savedWords(const ZtGeometry& shape) {
    alignas(16) u8 bytes[512] = {};
    ZtMemoryStream stream(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtStreamWriter writer(stream, 64);
        shape.save(&writer);
    }
    std::vector<u32> words(stream.getPosition() / 4);
    for (u32 i = 0; i < words.size(); ++i) std::memcpy(&words[i], bytes + 4 * i, 4);
    return words;
}

TEST(ZtGeomCylinderTest, StreamOrderIsTheCapsules) {
    const ZtGeomCylinder c(ZtCylinder{v3(1, 2, 3), v3(4, 5, 6), 7});
    const std::vector<f32> floats = {1, 4, 2, 5, 3, 6, 0, 0, 7};
    std::vector<u32> want;
    for (f32 f : floats) want.push_back(std::bit_cast<u32>(f));
    EXPECT_EQ(savedWords(c), want);

    std::vector<u8> bytes(floats.size() * 4);
    for (size_t i = 0; i < floats.size(); ++i) {
        const u32 w = std::bit_cast<u32>(floats[i]);
        for (int b = 0; b < 4; ++b) bytes[4 * i + b] = u8(w >> (8 * b));
    }
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(stream, 64);
    ZtGeomCylinder back;
    back.load(&reader);
    expectVec(back.mCylinder.p0, v3(1, 2, 3), 0.f);
    expectVec(back.mCylinder.p1, v3(4, 5, 6), 0.f);
    EXPECT_EQ(back.mCylinder.r, 7.f);
}

TEST(ZtGeomCylinderTest, BinaryFormRoundTripsTheWholeRecord) {
    ZtGeomCylinder c(ZtCylinder{v3(1, -2, 3), v3(4, 5, -6), 1.25f});
    c.setMargin(0.5f);
    alignas(16) static u8 bytes[8192];
    std::memset(bytes, 0, sizeof(bytes));
    ZtMemoryStream out(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtSerializer s;
        ASSERT_TRUE(s.saveBinary(&out, 3, &c, ZtSerializer::MODE_DATA));
    }
    ZtMemoryStream in(bytes, out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer s;
    const std::unique_ptr<ZtObject> back(s.loadBinary(&in, 3));
    ASSERT_NE(back, nullptr);
    const auto* loaded = ztCast<ZtGeomCylinder>(back.get());
    ASSERT_NE(loaded, nullptr);
    expectVec(loaded->mCylinder.p0, c.mCylinder.p0, 0.f);
    expectVec(loaded->mCylinder.p1, c.mCylinder.p1, 0.f);
    EXPECT_EQ(loaded->mCylinder.r, 1.25f);
    EXPECT_EQ(loaded->mType, 9u);
    EXPECT_EQ(loaded->getMargin(), ZtGeomConvex::DEFAULT_MARGIN);
}

} // namespace
