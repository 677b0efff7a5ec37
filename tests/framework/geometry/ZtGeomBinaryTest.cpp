// Shapes through the binary property form: each whole record travels as its
// compound property; the component properties, the kind and the margin are
// marked to stay out of the binary form.

#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

// Saves `shape` and loads it back as a new object.
std::unique_ptr<ZtObject> throughBinary(ZtGeomConvex& shape) {
    alignas(16) static u8 bytes[8192];
    std::memset(bytes, 0, sizeof(bytes));
    ZtMemoryStream out(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtSerializer s;
        EXPECT_TRUE(s.saveBinary(&out, 3, &shape, ZtSerializer::MODE_DATA));
    }
    ZtMemoryStream in(bytes, out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer s;
    return std::unique_ptr<ZtObject>(s.loadBinary(&in, 3));
}

TEST(ZtGeomBinaryTest, RecordsRoundTripAsTheirWholeProperty) {
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{1, 2, 3}, 4};
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{v3(1, 2, 3), v3(4, 5, 6), 0.5f};
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = ZtCapsule{v3(-1, 0, 0), v3(1, 0, 0), 2};
    ZtGeomAABB box;
    box.mAABB = ZtAABB{v3(-1, -2, -3), v3(1, 2, 3)};
    ZtGeomOBB obb;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) obb.mOBB.coord.m[r][c] = f32(r * 4 + c + 1);
    obb.mOBB.extent = v3(7, 8, 9);
    ZtGeomLineSegment segment;
    segment.mLineSegment = ZtLineSegment{v3(1, 1, 1), v3(2, 3, 4)};

    struct Case {
        ZtGeomConvex* shape;
        std::function<bool(const ZtObject*)> sameRecord;
    };
    const Case cases[] = {
        {&sphere,
         [&](const ZtObject* o) {
             const auto* s = ztCast<ZtGeomSphere>(o);
             return s && std::memcmp(&s->mSphere, &sphere.mSphere, sizeof(ZtSphere)) == 0;
         }},
        {&capsule,
         [&](const ZtObject* o) {
             const auto* c = ztCast<ZtGeomCapsule>(o);
             return c && c->mCapsule.p0 == capsule.mCapsule.p0 && c->mCapsule.p1 == capsule.mCapsule.p1 &&
                    c->mCapsule.r == capsule.mCapsule.r;
         }},
        {&swept,
         [&](const ZtObject* o) {
             const auto* c = ztCast<ZtGeomLineSweptSphere>(o);
             return c && c->mCapsule.p0 == swept.mCapsule.p0 && c->mCapsule.p1 == swept.mCapsule.p1 &&
                    c->mCapsule.r == swept.mCapsule.r;
         }},
        {&box,
         [&](const ZtObject* o) {
             const auto* b = ztCast<ZtGeomAABB>(o);
             return b && b->mAABB.minpos == box.mAABB.minpos && b->mAABB.maxpos == box.mAABB.maxpos;
         }},
        {&obb,
         [&](const ZtObject* o) {
             const auto* b = ztCast<ZtGeomOBB>(o);
             return b && b->mOBB.coord == obb.mOBB.coord && b->mOBB.extent == obb.mOBB.extent;
         }},
        {&segment,
         [&](const ZtObject* o) {
             const auto* s = ztCast<ZtGeomLineSegment>(o);
             return s && s->mLineSegment.p0 == segment.mLineSegment.p0 &&
                    s->mLineSegment.p1 == segment.mLineSegment.p1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape->getDTI()->getName());
        c.shape->setMargin(0.3f);
        const std::unique_ptr<ZtObject> back = throughBinary(*c.shape);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getDTI(), c.shape->getDTI());
        EXPECT_TRUE(c.sameRecord(back.get()));
        const auto* g = ztCast<ZtGeomConvex>(back.get());
        ASSERT_NE(g, nullptr);
        // The kind comes from the class, the margin is not stored.
        EXPECT_EQ(g->mType, c.shape->mType);
        EXPECT_EQ(g->getMargin(), ZtGeomConvex::DEFAULT_MARGIN);
    }
}

} // namespace
