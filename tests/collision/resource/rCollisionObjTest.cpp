// Collision object files: written files load into parts and shapes and save
// back byte for byte; corrupted files (a table) are refused and leave the
// resource as it was.

#include "collision/resource/rCollisionObj.h"
#include "framework/ZtStream.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "framework/geometry/ZtGeomTriangle.h"
#include "tests/collision/resource/ObcTestWriter.h"

#include <gtest/gtest.h>

namespace {

using obctest::Object;
using obctest::Part;
using obctest::shapeOf;

struct ObjRef {
    rCollisionObj* p = new rCollisionObj;
    ~ObjRef() { p->release(); }
    rCollisionObj* operator->() const { return p; }
};

bool loadObj(rCollisionObj* obj, const std::string& bytes) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return obj->load(&stream);
}

std::string saveObj(rCollisionObj* obj, bool* ok) {
    ZtMemoryStream out;
    *ok = obj->save(&out);
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

void put(std::string& s, u64 at, u32 v) {
    for (u32 i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

Object sample() {
    Object o;
    std::array<u8, 32> rec{};
    for (u32 i = 0; i < 32; ++i) rec[i] = u8(i * 7 + 1);
    o.records = {rec, rec};
    o.records[1][5] = 0xEE;
    Part a;
    a.word = 0xA5A5F00D;
    for (u32 i = 0; i < 8; ++i) a.vectors[i] = f32(i) * 0.5f;
    a.shapeWords = {11, 22, 33, 44, 55};
    a.shapes = {shapeOf(5, 1), shapeOf(6, 10), shapeOf(7, 20), shapeOf(8, 30), shapeOf(11, 60)};
    Part empty; // a part of only its head
    empty.word = 7;
    Part b;
    b.shapeWords = {0xFFFFFFFF};
    b.shapes = {shapeOf(7, -4)};
    o.parts = {a, empty, b};
    return o;
}

} // namespace

TEST(CollisionObjTest, LoadsPartsAndShapesAndSavesTheSameBytes) {
    const Object o = sample();
    const std::string bytes = o.write();
    ObjRef obj;
    ASSERT_TRUE(loadObj(obj.p, bytes));
    EXPECT_EQ(obj->getAttr(), 22u);
    EXPECT_STREQ(obj->getExtension(), "obc");
    EXPECT_EQ(obj->mMagic, o.magic);
    EXPECT_EQ(obj->mRecordNum, 2u);
    EXPECT_EQ(obj->mpRecordArray[32 + 5], 0xEE);
    ASSERT_EQ(obj->mPartsNum, 3u);
    const rCollisionObj::cPartsData* a = obj->getParts(0);
    EXPECT_EQ(a->mPartsWord, 0xA5A5F00Du);
    EXPECT_EQ(a->mPartsVector[1].w, 3.5f);
    ASSERT_EQ(a->getGeometryNum(), 5u);
    EXPECT_EQ(a->mpGeometryWord[4], 55u);
    const u32 kinds[5] = {5, 6, 7, 8, 11};
    for (u32 i = 0; i < 5; ++i) {
        const auto* shape = static_cast<const ZtGeomConvex*>(a->mGeometryArray.get(i));
        EXPECT_EQ(shape->mType, kinds[i]);
        EXPECT_EQ(shape->mMargin, 0.04f);
    }
    const auto* sphere = ztCast<ZtGeomSphere>(a->mGeometryArray.get(0));
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(sphere->mSphere.r, 4.f);
    const auto* capsule = ztCast<ZtGeomCapsule>(a->mGeometryArray.get(1));
    ASSERT_NE(capsule, nullptr);
    EXPECT_EQ(capsule->mCapsule.p1.x, 11.f); // p0.x, p1.x, p0.y ...
    EXPECT_EQ(capsule->mCapsule.p0.y, 12.f);
    EXPECT_EQ(capsule->mCapsule.r, 18.f);
    const auto* obb = ztCast<ZtGeomOBB>(a->mGeometryArray.get(3));
    ASSERT_NE(obb, nullptr);
    EXPECT_EQ(obb->mOBB.coord.m[1][0], 35.f); // row 0, extent x, row 1 ...
    EXPECT_EQ(obb->mOBB.extent.x, 34.f);
    const auto* tri = ztCast<ZtGeomTriangle>(a->mGeometryArray.get(4));
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(tri->mTriangle.p2.x, 62.f);
    EXPECT_EQ(tri->mTriangle.p0.y, 63.f);
    EXPECT_EQ(obj->getParts(1)->getGeometryNum(), 0u);
    EXPECT_EQ(obj->getParts(1)->mpGeometryWord, nullptr);
    EXPECT_EQ(obj->getParts(2)->mpGeometryWord[0], 0xFFFFFFFFu);

    bool ok = false;
    EXPECT_EQ(saveObj(obj.p, &ok), bytes);
    EXPECT_TRUE(ok);
}

TEST(CollisionObjTest, BoxCornersAlternateInTheStoredForm) {
    Object o;
    Part p;
    p.shapeWords = {0};
    p.shapes = {{7, {0, 1, 0, 2, 0, 3, 0, 0}}};
    o.parts = {p};
    ObjRef obj;
    ASSERT_TRUE(loadObj(obj.p, o.write()));
    const auto* box = ztCast<ZtGeomAABB>(obj->getParts(0)->mGeometryArray.get(0));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mAABB.minpos, ZtVector3(0, 0, 0));
    EXPECT_EQ(box->mAABB.maxpos, ZtVector3(1, 2, 3));
}

TEST(CollisionObjTest, EmptyFileLoadsWithAnEmptyPartBlock) {
    Object o;
    ObjRef obj;
    ASSERT_TRUE(loadObj(obj.p, o.write()));
    EXPECT_EQ(obj->mPartsNum, 0u);
    EXPECT_NE(obj->mpPartsArray, nullptr); // the block holds only its header
    EXPECT_EQ(obj->mpRecordArray, nullptr);
    bool ok = false;
    EXPECT_EQ(saveObj(obj.p, &ok), o.write());
    EXPECT_TRUE(ok);
}

TEST(CollisionObjTest, CorruptedFilesAreRefused) {
    const std::string base = sample().write();
    const u64 partsAt = 16 + 64;
    const u64 firstShapeAt = partsAt + 40 + 5 * 4;
    auto edit = [&](u64 at, u32 value) {
        std::string s = base;
        put(s, at, value);
        return s;
    };
    // Whole files with a shape the framework could make but a part may not
    // hold: a cylinder with a capsule-sized form, a hull with none.
    auto withShape = [](u32 kind, u32 floats) {
        Object o;
        Part p;
        p.shapeWords = {0};
        p.shapes = {{kind, std::vector<f32>(floats, 1.f)}};
        o.parts = {p};
        return o.write();
    };
    // One record and no parts, with a record count whose byte size wraps to
    // 32 in 32 bits.
    const std::string wrapped = [] {
        Object o;
        o.records.resize(1);
        std::string b = o.write();
        put(b, 8, 0x08000001);
        return b;
    }();
    struct Case {
        const char* what;
        std::string bytes;
    } const cases[] = {
        {"record bytes wrapping 32 bits", wrapped},
        {"whole file with a cylinder", withShape(9, 9)},
        {"whole file with a hull", withShape(10, 0)},
        {"other version", edit(4, obctest::VERSION + 1)},
        {"empty", std::string()},
        {"header cut", base.substr(0, 12)},
        {"record count past the file", edit(8, 1000)},
        {"record count overflowing 32 bits", edit(8, 0x08000001)},
        {"part count past the file", edit(12, 4)},
        {"part count huge", edit(12, 0xFFFFFFFF)},
        {"shape count past the file", edit(partsAt, 6)},
        {"shape count overflowing 32 bits", edit(partsAt, 0x40000001)},
        {"cylinder kind", edit(firstShapeAt, 9)},
        {"hull kind", edit(firstShapeAt, 10)},
        {"unknown kind", edit(firstShapeAt, 0x1234)},
        {"last shape cut", base.substr(0, base.size() - 4)},
        {"last part head cut", base.substr(0, base.size() - 32 - 4 - 4 - 20)},
    };
    const Object previous = [] {
        Object o;
        Part p;
        p.shapeWords = {9};
        p.shapes = {shapeOf(5, 3)};
        o.parts = {p};
        return o;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjRef obj;
        ASSERT_TRUE(loadObj(obj.p, previous.write()));
        EXPECT_FALSE(loadObj(obj.p, c.bytes));
        ASSERT_EQ(obj->mPartsNum, 1u);
        EXPECT_EQ(obj->getParts(0)->mpGeometryWord[0], 9u);
        EXPECT_EQ(obj->mRecordNum, 0u);
    }
}

TEST(CollisionObjTest, SaveRefusesAnotherVersionAfterTheTwoWords) {
    ObjRef obj;
    ASSERT_TRUE(loadObj(obj.p, sample().write()));
    obj->mVersion = 1;
    bool ok = true;
    const std::string out = saveObj(obj.p, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out.size(), 8u);
}
