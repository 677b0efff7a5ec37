// The line, ray, plane, horizontal plane, vertical ray, four-box and
// four-segment shapes: their property lists, stream order and the binary
// property form.

#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "framework/geometry/ZtGeomAABB4.h"
#include "framework/geometry/ZtGeomLine.h"
#include "framework/geometry/ZtGeomLineSegment4.h"
#include "framework/geometry/ZtGeomPlane.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

struct Entry {
    std::string name;
    u32 type;
    bool operator==(const Entry&) const = default;
};

std::vector<Entry> entriesOf(ZtGeometry& shape) {
    ZtPropertyList list;
    shape.registerProperties(&list);
    std::vector<Entry> out;
    for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) {
        EXPECT_EQ(e->owner, &shape);
        out.push_back({e->name, e->type});
    }
    return out;
}

std::vector<u32> savedWords(const ZtGeometry& shape) {
    alignas(16) u8 bytes[512] = {};
    ZtMemoryStream stream(bytes, sizeof(bytes), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtStreamWriter writer(stream, 64);
        shape.save(&writer);
    }
    std::vector<u32> words(stream.getPosition() / 4);
    std::memcpy(words.data(), bytes, words.size() * 4);
    return words;
}

void loadWords(ZtGeometry& shape, const std::vector<u32>& words) {
    std::vector<u8> bytes(words.size() * 4 + 4);
    std::memcpy(bytes.data(), words.data(), words.size() * 4);
    ZtMemoryStream stream(bytes.data(), u32(words.size() * 4), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(stream, 64);
    shape.load(&reader);
}

std::vector<u32> bits(const std::vector<f32>& floats) {
    std::vector<u32> out;
    for (f32 f : floats) out.push_back(std::bit_cast<u32>(f));
    return out;
}

const Entry kType{"mType", 0x20010006};
const Entry kMargin{"mMargin", 0x2000000C};

TEST(ZtGeomRecordLayoutTest, PropertiesInOrderWithTheirTypeWords) {
    struct Case {
        std::unique_ptr<ZtGeometry> shape;
        u32 kind;
        std::vector<Entry> entries;
    };
    Case cases[] = {
        {std::make_unique<ZtGeomLine>(), 1, {kType, {"mLine.from", 0x20000014}, {"mLine.dir", 0x20000014}, {"mLine", 0x29}}},
        {std::make_unique<ZtGeomRay>(), 3, {kType, {"mRay.from", 0x20000014}, {"mRay.dir", 0x20000014}, {"mRay", 0x2B}}},
        {std::make_unique<ZtGeomPlane>(), 4, {kType, {"mPlane", 0x2C}}},
        {std::make_unique<ZtGeomLineSegment4>(), 17, {kType, kMargin, {"mLineSegment4", 0x3C}}},
        {std::make_unique<ZtGeomAABB4>(), 18, {kType, {"mAABB4", 0x3D}}},
        {std::make_unique<ZtGeomPlaneXZ>(), 20, {kType, {"mPlaneXZ", 0x45}}},
        {std::make_unique<ZtGeomRayY>(), 21, {kType, {"from", 0x23}, {"dir", 0x0C}}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.shape->getDTI()->getName());
        EXPECT_EQ(c.shape->mType, c.kind);
        const std::vector<Entry> got = entriesOf(*c.shape);
        ASSERT_EQ(got.size(), c.entries.size());
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.entries[i]) << i;
    }
    ZtGeomLineSegment4 seg4;
    EXPECT_EQ(seg4.getMargin(), ZtGeomConvex::DEFAULT_MARGIN);
}

TEST(ZtGeomRecordLayoutTest, PropertiesReachTheRecords) {
    ZtGeomRayY probe;
    ZtPropertyList list;
    probe.registerProperties(&list);
    const f32 from[3] = {1, 2, 3};
    list.find("from")->setFloat3(from);
    list.find("dir")->setF32(-7);
    EXPECT_EQ(probe.mRayY.from.x, 1.f);
    EXPECT_EQ(probe.mRayY.from.z, 3.f);
    EXPECT_EQ(probe.mRayY.dirY, -7.f); // the float3 leaves the fourth word alone

    ZtGeomPlaneXZ floor;
    ZtPropertyList floorList;
    floor.registerProperties(&floorList);
    const f32 h[1] = {-4.5f};
    floorList.find("mPlaneXZ")->setPlaneXz(h);
    EXPECT_EQ(floor.mPlaneXZ.d, -4.5f);

    ZtGeomLine line;
    ZtPropertyList lineList;
    line.registerProperties(&lineList);
    const f32 words[8] = {1, 2, 3, 99, 0, 1, 0, 99};
    lineList.find("mLine")->setLine(words);
    EXPECT_EQ(line.mLine.from, v3(1, 2, 3)); // fourth words kept 0
    EXPECT_EQ(line.mLine.dir, v3(0, 1, 0));

    ZtGeomAABB4 boxes;
    ZtPropertyList boxList;
    boxes.registerProperties(&boxList);
    f32 b[24];
    for (int i = 0; i < 24; ++i) b[i] = f32(i);
    boxList.find("mAABB4")->setAabb4(b);
    EXPECT_EQ(boxes.mAABB4.minx[0], 0.f);
    EXPECT_EQ(boxes.mAABB4.miny[1], 5.f);
    EXPECT_EQ(boxes.mAABB4.maxz[3], 23.f);
}

TEST(ZtGeomRecordLayoutTest, StreamOrderOfEachRecord) {
    ZtGeomLine line;
    line.mLine = ZtLine{v3(1, 2, 3), v3(4, 5, 6)};
    ZtGeomRay ray;
    ray.mRay = ZtRay{v3(-1, -2, -3), v3(-4, -5, -6)};
    ZtGeomPlane plane;
    plane.mPlane = ZtPlane{{0.f, 0.6f, 0.8f}, -9};
    ZtGeomPlaneXZ floor;
    floor.mPlaneXZ.d = 12.5f;
    ZtGeomRayY probe;
    probe.mRayY = ZtRayY{{7, 8, 9}, -30};
    ZtGeomAABB4 boxes;
    f32* rowsB[6] = {boxes.mAABB4.minx, boxes.mAABB4.miny, boxes.mAABB4.minz,
                     boxes.mAABB4.maxx, boxes.mAABB4.maxy, boxes.mAABB4.maxz};
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 4; ++i) rowsB[r][i] = f32(10 * r + i); // row r, box i
    ZtGeomLineSegment4 segs;
    f32* rowsS[6] = {segs.mLineSegment4.p0x, segs.mLineSegment4.p0y, segs.mLineSegment4.p0z,
                     segs.mLineSegment4.p1x, segs.mLineSegment4.p1y, segs.mLineSegment4.p1z};
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 4; ++i) rowsS[r][i] = f32(100 + 10 * r + i);

    std::vector<f32> boxOrder, segOrder;
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 6; ++r) boxOrder.push_back(f32(10 * r + i));
    for (int k = 0; k < 12; ++k) {
        segOrder.push_back(f32(100 + 10 * (k / 4) + k % 4));
        segOrder.push_back(f32(100 + 10 * (3 + k / 4) + k % 4));
    }

    struct Case {
        const char* what;
        ZtGeometry* shape;
        std::vector<f32> floats;
        std::function<void(ZtGeometry*)> clear;
    };
    Case cases[] = {
        {"line", &line, {1, 4, 2, 5, 3, 6, 0, 0}, [](ZtGeometry* g) { static_cast<ZtGeomLine*>(g)->mLine = {}; }},
        {"ray", &ray, {-1, -4, -2, -5, -3, -6, 0, 0}, [](ZtGeometry* g) { static_cast<ZtGeomRay*>(g)->mRay = {}; }},
        {"plane", &plane, {0.f, 0.6f, 0.8f, -9}, [](ZtGeometry* g) { static_cast<ZtGeomPlane*>(g)->mPlane = {}; }},
        {"horizontal plane", &floor, {12.5f}, [](ZtGeometry* g) { static_cast<ZtGeomPlaneXZ*>(g)->mPlaneXZ = {}; }},
        {"vertical ray", &probe, {7, 8, 9, -30, -30}, [](ZtGeometry* g) { static_cast<ZtGeomRayY*>(g)->mRayY = {}; }},
        {"four boxes", &boxes, boxOrder, [](ZtGeometry* g) { static_cast<ZtGeomAABB4*>(g)->mAABB4 = {}; }},
        {"four segments", &segs, segOrder,
         [](ZtGeometry* g) { static_cast<ZtGeomLineSegment4*>(g)->mLineSegment4 = {}; }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<u32> words = savedWords(*c.shape);
        EXPECT_EQ(words, bits(c.floats));
        // Reading the same floats back restores exactly what was saved.
        c.clear(c.shape);
        loadWords(*c.shape, words);
        EXPECT_EQ(savedWords(*c.shape), words);
    }
    EXPECT_EQ(probe.mRayY.dirY, -30.f);
    EXPECT_EQ(boxes.mAABB4.maxy[2], 42.f);
    EXPECT_EQ(segs.mLineSegment4.p1x[1], 131.f);
}

TEST(ZtGeomRecordLayoutTest, CopyTakesTheRecordOfTheSameClass) {
    ZtGeomLine a, b;
    b.mLine = ZtLine{v3(1, 2, 3), v3(0, 0, 1)};
    b.mLine.from.w = 5; // a stray fourth word is not copied
    EXPECT_EQ(a.copy(&b), &b);
    EXPECT_EQ(a.mLine.from, v3(1, 2, 3));
    EXPECT_EQ(a.mLine.dir, v3(0, 0, 1));

    ZtGeomRay r;
    ZtGeomRay rs;
    rs.mRay = ZtRay{v3(4, 4, 4), v3(1, 0, 0)};
    r.copy(&rs);
    EXPECT_EQ(r.mRay.from, v3(4, 4, 4));
    // A source of another class leaves the record alone.
    r.copy(&b);
    EXPECT_EQ(r.mRay.from, v3(4, 4, 4));

    ZtGeomPlane p, ps;
    ps.mPlane = ZtPlane{{1, 0, 0}, 3};
    p.copy(&ps);
    EXPECT_EQ(p.mPlane.d, 3.f);
    EXPECT_EQ(p.mPlane.normal.x, 1.f);
    ZtGeomPlaneXZ x, xs;
    xs.mPlaneXZ.d = -2;
    x.copy(&xs);
    EXPECT_EQ(x.mPlaneXZ.d, -2.f);
    ZtGeomRayY y, ys;
    ys.mRayY = ZtRayY{{1, 2, 3}, -4};
    y.copy(&ys);
    EXPECT_EQ(y.mRayY.dirY, -4.f);
    EXPECT_EQ(y.mRayY.from.y, 2.f);
}

std::unique_ptr<ZtObject> throughBinary(ZtGeometry& shape) {
    std::vector<u8> bytes(8192);
    ZtMemoryStream out(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    {
        ZtSerializer s;
        EXPECT_TRUE(s.saveBinary(&out, 7, &shape, ZtSerializer::MODE_DATA));
    }
    ZtMemoryStream in(bytes.data(), out.getPosition(), ZtMemoryStream::MODE_READ);
    ZtSerializer s;
    return std::unique_ptr<ZtObject>(s.loadBinary(&in, 7));
}

TEST(ZtGeomRecordLayoutTest, RecordsRoundTripThroughTheBinaryForm) {
    ZtGeomLine line;
    line.mLine = ZtLine{v3(1, 2, 3), v3(0, 1, 0)};
    ZtGeomRay ray;
    ray.mRay = ZtRay{v3(-1, 0, 2), v3(1, 0, 0)};
    ZtGeomPlane plane;
    plane.mPlane = ZtPlane{{0, 0, 1}, -6};
    ZtGeomPlaneXZ floor;
    floor.mPlaneXZ.d = 3.25f;
    ZtGeomRayY probe;
    probe.mRayY = ZtRayY{{5, 6, 7}, -8};
    ZtGeomAABB4 boxes;
    for (int i = 0; i < 4; ++i) boxes.mAABB4.maxz[i] = f32(i + 1);
    ZtGeomLineSegment4 segs;
    for (int i = 0; i < 4; ++i) segs.mLineSegment4.p1y[i] = f32(-i - 1);

    struct Case {
        ZtGeometry* shape;
        size_t offset, size; // the record within the object
    };
    // Offset of a record member from the start of its shape object.
    auto at = [](const ZtGeometry* shape, const void* member) {
        return size_t(static_cast<const u8*>(member) - reinterpret_cast<const u8*>(shape));
    };
    const Case cases[] = {
        {&line, at(&line, &line.mLine), sizeof(ZtLine)},
        {&ray, at(&ray, &ray.mRay), sizeof(ZtRay)},
        {&plane, at(&plane, &plane.mPlane), sizeof(ZtPlane)},
        {&floor, at(&floor, &floor.mPlaneXZ), sizeof(ZtPlaneXZ)},
        {&probe, at(&probe, &probe.mRayY), sizeof(ZtRayY)},
        {&boxes, at(&boxes, &boxes.mAABB4), sizeof(ZtAABB4)},
        {&segs, at(&segs, &segs.mLineSegment4), sizeof(ZtLineSegment4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape->getDTI()->getName());
        const std::unique_ptr<ZtObject> back = throughBinary(*c.shape);
        ASSERT_NE(back, nullptr);
        ASSERT_EQ(back->getDTI(), c.shape->getDTI());
        const auto* g = static_cast<const ZtGeometry*>(back.get());
        EXPECT_EQ(g->mType, c.shape->mType);
        EXPECT_EQ(std::memcmp(reinterpret_cast<const u8*>(g) + c.offset,
                              reinterpret_cast<const u8*>(c.shape) + c.offset, c.size),
                  0);
    }
}

} // namespace
