// Degenerate grids answer nothing: no cells along an axis, or bounds of no
// extent along an axis (which would make the cell size zero and its
// inverse infinite).

#include "collision/mesh/cGridCollision.h"

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

u32 onItem(void* object, u32, u32 item, const cGridCollision::Stamp&) {
    static_cast<std::vector<u32>*>(object)->push_back(item);
    return 1;
}

// Every query kind, each touching the point (0, 0, 0) and the area around.
std::vector<std::unique_ptr<ZtGeometry>> shapes() {
    std::vector<std::unique_ptr<ZtGeometry>> out;
    auto box = std::make_unique<ZtGeomAABB>();
    box->mAABB = {ZtVector3(-1.f, -1.f, -1.f), ZtVector3(1.f, 1.f, 1.f)};
    out.push_back(std::move(box));
    auto point = std::make_unique<ZtGeomAABB>();
    point->mAABB = {ZtVector3(0.f, 0.f, 0.f), ZtVector3(0.f, 0.f, 0.f)};
    out.push_back(std::move(point));
    auto seg = std::make_unique<ZtGeomLineSegment>();
    seg->mLineSegment = {ZtVector3(-1.f, 0.f, -1.f), ZtVector3(1.f, 0.f, 1.f)};
    out.push_back(std::move(seg));
    auto ray = std::make_unique<ZtGeomRay>();
    ray->mRay.from = ZtVector3(-2.f, 0.f, 0.f);
    ray->mRay.dir = ZtVector3(1.f, 0.f, 0.f);
    out.push_back(std::move(ray));
    auto down = std::make_unique<ZtGeomRayY>();
    down->mRayY.from = ZtVector3(0.f, 1.f, 0.f);
    down->mRayY.dirY = -1.f;
    out.push_back(std::move(down));
    return out;
}

TEST(cGridCollisionDegenerate, GridWithoutCellsVisitsNothing) {
    cGridCollision grid; // nx = nz = 0
    const f32 mn[4] = {-1.f, -1.f, -1.f, 0.f}, mx[4] = {1.f, 1.f, 1.f, 0.f};
    EXPECT_FALSE(grid.setup(mn, mx, 0, 4, cGridCollision::WIDTH_U32, 0));
    EXPECT_FALSE(grid.setup(mn, mx, 4, 0, cGridCollision::WIDTH_U32, 0));
    for (const auto& s : shapes()) {
        std::vector<u32> seen;
        EXPECT_EQ(grid.query(s.get(), &seen, &onItem, 0, 0, false), 0u) << s->mType;
        EXPECT_TRUE(seen.empty()) << s->mType;
    }
}

TEST(cGridCollisionDegenerate, BoundsWithoutExtentVisitNothing) {
    struct Case {
        const char* name;
        f32 mn[4], mx[4];
    };
    const Case cases[] = {
        {"flat in x", {0.f, -1.f, -1.f, 0.f}, {0.f, 1.f, 1.f, 0.f}},
        {"flat in z", {-1.f, -1.f, 0.f, 0.f}, {1.f, 1.f, 0.f, 0.f}},
        {"a point", {0.f, 0.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 0.f}},
    };
    for (const Case& c : cases) {
        cGridCollision grid;
        if (grid.setup(c.mn, c.mx, 2, 2, cGridCollision::WIDTH_U32, 0))
            for (u32 cell = 0; cell < 4; ++cell) grid.addEntry(cell, cell);
        for (const auto& s : shapes()) {
            std::vector<u32> seen;
            EXPECT_EQ(grid.query(s.get(), &seen, &onItem, 0, 0, false), 0u) << c.name << " kind " << s->mType;
            EXPECT_TRUE(seen.empty()) << c.name << " kind " << s->mType;
        }
        const f32 at[3] = {0.f, 0.f, 0.f};
        const u32* items = nullptr;
        u16 count = 0;
        EXPECT_FALSE(grid.findCellItems(at, &items, &count)) << c.name;
    }
}

} // namespace
