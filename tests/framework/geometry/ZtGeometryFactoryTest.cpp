// Shapes created by kind number with their default records.

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomAABB4.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSegment4.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

template <class T>
std::unique_ptr<T> create(u32 kind) {
    ZtGeometry* g = ZtGeometry::createByType(kind);
    EXPECT_NE(g, nullptr) << kind;
    if (g == nullptr) return nullptr;
    EXPECT_EQ(g->getDTI(), &T::DTI) << kind;
    return std::unique_ptr<T>(static_cast<T*>(g));
}

TEST(ZtGeometryFactoryTest, NumbersWithoutAClassGiveNull) {
    for (u32 kind : {0u, 12u, 13u, 14u, 15u, 16u, 20u, 21u, 22u, 0xFFFFFFFFu}) {
        EXPECT_EQ(ZtGeometry::createByType(kind), nullptr) << kind;
    }
}

// Kinds the framework has no class for come from the creator a higher layer
// registered; the framework's own kinds cannot be taken over.
TEST(ZtGeometryFactoryTest, RegisteredCreatorsFillUnclaimedKinds) {
    ZtGeometry::Creator makeLine = []() -> ZtGeometry* { return new ZtGeomLine; };
    ASSERT_TRUE(ZtGeometry::setCreator(13, makeLine));
    ZtGeometry* made = ZtGeometry::createByType(13);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getDTI(), &ZtGeomLine::DTI);
    delete made;
    EXPECT_TRUE(ZtGeometry::setCreator(13, nullptr));
    EXPECT_EQ(ZtGeometry::createByType(13), nullptr);

    EXPECT_FALSE(ZtGeometry::setCreator(ZtGeometry::TYPE_SPHERE, makeLine));
    EXPECT_FALSE(ZtGeometry::setCreator(32, makeLine));
    const auto sphere = create<ZtGeomSphere>(5);
    EXPECT_NE(sphere, nullptr);
}

TEST(ZtGeometryFactoryTest, EachKindWithItsDefaults) {
    const auto line = create<ZtGeomLine>(1);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mType, 1u);
    EXPECT_EQ(line->mLine.from, v3(0, 0, 0));
    EXPECT_EQ(line->mLine.dir, v3(0, 1, 0));

    const auto seg = create<ZtGeomLineSegment>(2);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->mLineSegment.p1, v3(100, 0, 0));
    EXPECT_EQ(seg->mLineSegment.p0, v3(0, 0, 0));

    const auto ray = create<ZtGeomRay>(3);
    ASSERT_NE(ray, nullptr);
    EXPECT_EQ(ray->mType, 3u);
    EXPECT_EQ(ray->mRay.dir, v3(0, 1, 0));

    const auto plane = create<ZtGeomPlane>(4);
    ASSERT_NE(plane, nullptr);
    EXPECT_EQ(plane->mPlane.getNormal(), v3(0, 1, 0));
    EXPECT_EQ(plane->mPlane.d, 0.f);

    const auto sphere = create<ZtGeomSphere>(5);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->getMargin(), 0.04f);
    EXPECT_EQ(sphere->mSphere.center(), v3(0, 0, 0));
    EXPECT_EQ(sphere->mSphere.r, 100.f);

    const auto capsule = create<ZtGeomCapsule>(6);
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->mCapsule.p1, v3(0, 100, 0));
    EXPECT_EQ(capsule->mCapsule.r, 100.f);

    const auto box = create<ZtGeomAABB>(7);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mAABB.minpos, v3(-100, -100, -100));
    EXPECT_EQ(box->mAABB.maxpos, v3(100, 100, 100));

    const auto obb = create<ZtGeomOBB>(8);
    ASSERT_NE(obb, nullptr);
    EXPECT_EQ(obb->mOBB.coord, ZtMatrix::identity());
    EXPECT_EQ(obb->mOBB.extent, v3(100, 100, 100));

    const auto cyl = create<ZtGeomCylinder>(9);
    ASSERT_NE(cyl, nullptr);
    EXPECT_EQ(cyl->mType, 9u);
    EXPECT_EQ(cyl->mCylinder.p1, v3(0, 100, 0));
    EXPECT_EQ(cyl->mCylinder.r, 100.f);
    EXPECT_EQ(cyl->getMargin(), 0.04f);

    const auto tri = create<ZtGeomTriangle>(11);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->mTriangle.p1, v3(0, 100, 0));
    EXPECT_EQ(tri->mTriangle.p2, v3(100, 0, 0));

    const auto seg4 = create<ZtGeomLineSegment4>(17);
    ASSERT_NE(seg4, nullptr);
    EXPECT_EQ(seg4->mType, 17u);
    EXPECT_EQ(seg4->getMargin(), 0.04f);

    const auto box4 = create<ZtGeomAABB4>(18);
    ASSERT_NE(box4, nullptr);
    EXPECT_EQ(box4->mType, 18u);

    const auto swept = create<ZtGeomLineSweptSphere>(19);
    ASSERT_NE(swept, nullptr);
    EXPECT_EQ(swept->mType, 19u);
    EXPECT_EQ(swept->mCapsule.p1, v3(0, 0, 0));
    EXPECT_EQ(swept->mCapsule.r, 100.f);
}

} // namespace
