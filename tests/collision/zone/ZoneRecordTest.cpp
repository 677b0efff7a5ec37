// Element records, "zon" files, shape creation and conversion, and the
// contents pool.

#include "collision/zone/cZoneContents.h"
#include "collision/zone/cZoneExtendObject.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "collision/zone/nZoneShapes.h"
#include "collision/zone/rZone.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"
#include "tests/collision/zone/ZoneTestKit.h"
#include "tests/collision/zone/ZoneTestWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Contents and extension classes of the tests.
class tSoundContents : public cZoneContents {
    ZT_OBJECT(tSoundContents)

public:
    void registerProperties(ZtPropertyList* list) override {
        cZoneContents::registerProperties(list);
        list->addProperty(ZtProperty::member("mVolume", ZtProperty::TYPE_F32, this, &mVolume));
    }
    f32 mVolume = 0.f;
};
ZT_DEFINE_CLASS(tSoundContents, cZoneContents, 0, 0);

class tOtherContents : public cZoneContents {
    ZT_OBJECT(tOtherContents)
};
ZT_DEFINE_CLASS(tOtherContents, cZoneContents, 0, 0);

class tExtension : public cZoneExtendObject {
    ZT_OBJECT(tExtension)

public:
    void registerProperties(ZtPropertyList* list) override {
        cZoneExtendObject::registerProperties(list);
        list->addProperty(ZtProperty::member("mValue", ZtProperty::TYPE_U32, this, &mValue));
    }
    void setEnable(bool enable) override { mLastEnable = enable ? 1 : 0; }
    u32 mValue = 0;
    s32 mLastEnable = -1;
};
ZT_DEFINE_CLASS(tExtension, cZoneExtendObject, 0, 0);

namespace {

using nZone::cLayoutElement;
using nZone::ShapeInfoBase;
using zonetest::Bytes;
using zonetest::ElementFields;

bool loadElement(cLayoutElement& e, const std::string& bytes) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtStreamReader reader(&stream, 512);
    return e.load(&reader);
}

std::string saveElement(const cLayoutElement& e) {
    ZtMemoryStream stream;
    {
        ZtStreamWriter writer(&stream, 512, 512);
        EXPECT_TRUE(e.save(&writer));
    }
    const char* start = static_cast<const char*>(stream.getBuffer());
    return std::string(start, start + stream.getPosition());
}

std::string extensionDocument(u32 value) {
    tExtension ext;
    ext.mValue = value;
    ZtMemoryStream stream;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    EXPECT_TRUE(serializer.saveBinary(&stream, cLayoutElement::EXTENSION_VERSION, &ext, ZtSerializer::MODE_DATA));
    const char* start = static_cast<const char*>(stream.getBuffer());
    return std::string(start, start + stream.getPosition());
}

TEST(ZoneRecordTest, ElementRecordsOfEveryShapeTypeRoundTripByteForByte) {
    for (u32 type = 0; type <= 12; ++type) {
        ElementFields f;
        f.priority = -7;
        f.shapeType = type == 12 ? 0xFFFFFFFFu : type;
        f.shape = type == 12 ? "" : zonetest::shapeRecord(type, 3.f, 1);
        f.poolId = 2;
        f.groupNo = 9;
        f.enabled = 1;
        f.index = 4;
        f.layoutGroupIndex = 5;
        f.indexOfGroup = 6;
        f.uniqueId = 77;
        f.groupId = 3;
        if (type == 4) f.extension = extensionDocument(42);
        const std::string bytes = zonetest::elementRecord(f);
        cLayoutElement e;
        ASSERT_TRUE(loadElement(e, bytes)) << type;
        EXPECT_EQ(e.mPriority, -7);
        EXPECT_EQ(e.getShapeType(), type == 12 ? 0u : type);
        EXPECT_EQ(e.mContentsPoolID, 2);
        EXPECT_EQ(e.mContentsGroupNo, 9);
        EXPECT_EQ(e.mUniqueID, 77u);
        EXPECT_EQ(e.mGroupID, 3);
        EXPECT_EQ(e.mIndexOfLayoutGroup, 6u);
        if (type != 12) EXPECT_TRUE(e.mpShapeInfo->mIsNativeData);
        if (type == 4) {
            ASSERT_NE(e.mpExtendObj, nullptr);
            ASSERT_TRUE(e.mpExtendObj->isKindOf(&tExtension::DTI));
            EXPECT_EQ(static_cast<tExtension*>(e.mpExtendObj)->mValue, 42u);
            EXPECT_EQ(static_cast<tExtension*>(e.mpExtendObj)->mpOwner, &e);
        }
        EXPECT_EQ(saveElement(e), bytes) << "type " << type;

        // Every cut of the record fails cleanly.
        for (size_t cut = 0; cut < bytes.size(); cut += (bytes.size() > 120 ? 9 : 1)) {
            cLayoutElement t;
            EXPECT_FALSE(loadElement(t, bytes.substr(0, cut))) << "type " << type << " cut " << cut;
        }
    }
}

TEST(ZoneRecordTest, ElementRecordsWithBadFieldsFail) {
    struct Row {
        const char* what;
        u32 type;
        std::string shape;
        std::string extension;
        bool loads;
    };
    std::string brokenExtension = extensionDocument(1);
    brokenExtension[0] = 'X';
    const Row rows[] = {
        {"type 12", 12, zonetest::shapeRecord(0), "", false},
        {"type 0x7fffffff", 0x7FFFFFFFu, "", "", false},
        {"no shape", 0xFFFFFFFFu, "", "", true},
        {"bad extension magic", 2, zonetest::shapeRecord(2), brokenExtension, false},
        {"extension cut", 2, zonetest::shapeRecord(2), extensionDocument(1).substr(0, 30), false},
    };
    for (const Row& row : rows) {
        ElementFields f;
        f.shapeType = row.type;
        f.shape = row.shape;
        f.extension = row.extension;
        std::string bytes = zonetest::elementRecord(f);
        if (row.extension.size() == 30) bytes = bytes.substr(0, bytes.size()); // cut inside the document
        cLayoutElement e;
        EXPECT_EQ(loadElement(e, bytes), row.loads) << row.what;
    }
}

TEST(ZoneRecordTest, SetShapeInfoDropsABorrowedShapeInsteadOfDeletingIt) {
    std::vector<int> log;
    cLayoutElement owner;
    owner.mpShapeInfo = new tLoggingShape(&log, 1);
    cLayoutElement borrower;
    borrower.setShapeFrom(&owner, true);
    EXPECT_TRUE(borrower.mIsShapeBorrowed);
    EXPECT_EQ(borrower.mpShapeInfo, owner.mpShapeInfo);
    borrower.setShapeInfo(new tLoggingShape(&log, 2));
    EXPECT_TRUE(log.empty()); // the borrowed shape lives on
    EXPECT_FALSE(borrower.mIsShapeBorrowed);
    borrower.setShapeInfo(borrower.mpShapeInfo); // the pointer already held
    EXPECT_TRUE(log.empty());
    borrower.setShapeInfo(nullptr);
    EXPECT_EQ(log, std::vector<int>{2});
    EXPECT_EQ(borrower.getShapeType(), 0u);
}

TEST(ZoneRecordTest, ShapeConversionsOfTheWorkedExamples) {
    // Sphere of radius 0.5 at (0, 10, 0) to a capsule.
    cLayoutElement e;
    e.setShapeType(ShapeInfoBase::TYPE_SPHERE);
    auto* sphere = static_cast<nZone::ShapeInfoSphere*>(e.mpShapeInfo);
    sphere->mSphere.pos = ZtVector3(0, 10, 0);
    sphere->mSphere.r = 0.5f;
    e.setShapeType(ShapeInfoBase::TYPE_CAPSULE);
    auto* capsule = static_cast<nZone::ShapeInfoCapsule*>(e.mpShapeInfo);
    EXPECT_NEAR(capsule->mCapsule.p0.y, 9.25f, 1e-5f);
    EXPECT_NEAR(capsule->mCapsule.p1.y, 10.75f, 1e-5f);
    EXPECT_NEAR(capsule->mCapsule.r, 0.25f, 1e-6f);

    // A flat box to an oriented box: the y size 0 widens to 2.
    cLayoutElement flat;
    flat.setShapeType(ShapeInfoBase::TYPE_AABB);
    auto* box = static_cast<nZone::ShapeInfoAABB*>(flat.mpShapeInfo);
    box->minpos = ZtVector3(0, 5, 0);
    box->maxpos = ZtVector3(10, 5, 10);
    flat.setShapeType(ShapeInfoBase::TYPE_OBB);
    auto* obb = static_cast<nZone::ShapeInfoOBB*>(flat.mpShapeInfo);
    EXPECT_EQ(obb->mOBB.extent.y, 1.f);
    EXPECT_EQ(obb->mOBB.extent.x, 5.f);
    EXPECT_EQ(obb->mOBB.coord.m[3][1], 5.f);

    // A capsule to a line keeps both ends; to a cone it is refitted.
    cLayoutElement seg;
    seg.setShapeType(ShapeInfoBase::TYPE_CAPSULE);
    const ZtCapsule before = static_cast<nZone::ShapeInfoCapsule*>(seg.mpShapeInfo)->mCapsule;
    seg.setShapeType(ShapeInfoBase::TYPE_LINE);
    auto* line = static_cast<nZone::ShapeInfoLine*>(seg.mpShapeInfo);
    EXPECT_EQ(line->Position0, before.p0);
    EXPECT_EQ(line->Position1, before.p1);
    cLayoutElement toCone;
    toCone.setShapeType(ShapeInfoBase::TYPE_CAPSULE);
    toCone.setShapeType(ShapeInfoBase::TYPE_CONE);
    auto* cone = static_cast<nZone::ShapeInfoCone*>(toCone.mpShapeInfo);
    // Bounding sphere of the default capsule: centre (0, 50, 0), radius 100.
    EXPECT_NEAR(cone->mHeight, 150.f, 1e-3f);
    EXPECT_NEAR(cone->mTopRadius, 25.f, 1e-3f);
    ZtVector3 c;
    cone->getCenterPos(&c);
    EXPECT_NEAR(c.y, 50.f, 1e-3f);

    // Decay clamps to 0.1 .. 1.0; the same type changes nothing.
    struct DecayRow {
        f32 given, expected;
    };
    for (const DecayRow& row : {DecayRow{0.05f, 0.1f}, DecayRow{3.f, 1.f}, DecayRow{0.5f, 0.5f}}) {
        cLayoutElement d;
        d.setShapeType(ShapeInfoBase::TYPE_SPHERE);
        d.mpShapeInfo->mDecay = row.given;
        d.setShapeType(ShapeInfoBase::TYPE_AABB);
        EXPECT_EQ(d.mpShapeInfo->mDecay, row.expected);
        d.mpShapeInfo->mDecay = 7.f;
        d.setShapeType(ShapeInfoBase::TYPE_AABB);
        EXPECT_EQ(d.mpShapeInfo->mDecay, 7.f);
    }

    // An element borrowing a shape of the asked type gets its own copy.
    cLayoutElement src, borrower;
    src.setShapeType(ShapeInfoBase::TYPE_SPHERE);
    src.mpShapeInfo->mDecay = 0.5f;
    borrower.setShapeFrom(&src, true);
    borrower.setShapeType(ShapeInfoBase::TYPE_SPHERE);
    EXPECT_FALSE(borrower.mIsShapeBorrowed);
    EXPECT_NE(borrower.mpShapeInfo, src.mpShapeInfo);
    EXPECT_EQ(borrower.mpShapeInfo->mDecay, 0.5f);
    borrower.setShapeType(12);
    EXPECT_EQ(borrower.getShapeType(), 4u);
}

// A zone file in code: two elements, a group and ids.
zonetest::ZoneFields sampleZone() {
    zonetest::ZoneFields z;
    z.name = "stage01";
    for (u32 i = 0; i < 3; ++i) {
        ElementFields e;
        e.shapeType = i == 2 ? 11u : 2u;
        e.shape = zonetest::shapeRecord(e.shapeType, f32(i) * 10.f);
        e.index = i;
        e.priority = s32(i);
        z.elements.push_back(e);
    }
    zonetest::GroupFields g;
    g.key = 4;
    g.elements = {0, 1};
    g.wholeWorld = {2};
    g.mode = 1;
    z.groups.push_back(g);
    z.mode = 2;
    z.ids = {1, -1, 0};
    return z;
}

bool loadZone(rZone& zone, const std::string& bytes) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return zone.load(&stream);
}

std::string saveZone(rZone& zone) {
    ZtMemoryStream stream;
    EXPECT_TRUE(zone.save(&stream));
    const char* start = static_cast<const char*>(stream.getBuffer());
    return std::string(start, start + stream.getPosition());
}

TEST(ZoneRecordTest, ZoneFileLoadsAndRoundTripsByteForByte) {
    const std::string bytes = zonetest::zonFile(sampleZone());
    rZone zone;
    ASSERT_TRUE(loadZone(zone, bytes));
    EXPECT_STREQ(zone.mName.c_str(), "stage01");
    EXPECT_EQ(zone.mUserWord, 0x1234u);
    EXPECT_EQ(zone.mLayoutElementNum, 3u);
    EXPECT_EQ(zone.mGroupManagerNum, 1u);
    EXPECT_EQ(zone.mGroupManagerArray[0].mGroupKey, 4);
    EXPECT_EQ(zone.mGroupManagerArray[0].getSubElementIndex(0), 2);
    EXPECT_EQ(zone.getElementIndex(0), 1);
    EXPECT_EQ(zone.getElementIndex(1), -1);
    EXPECT_EQ(zone.getElementIndex(3), -1);
    EXPECT_EQ(zone.mLayoutElementArray[2].getShapeType(), 11u);
    EXPECT_EQ(saveZone(zone), bytes);

    zonetest::ZoneFields empty;
    empty.name = "";
    rZone e;
    ASSERT_TRUE(loadZone(e, zonetest::zonFile(empty)));
    EXPECT_EQ(e.mLayoutElementNum, 0u);
    EXPECT_EQ(saveZone(e), zonetest::zonFile(empty));
}

TEST(ZoneRecordTest, CorruptedZoneFilesFailCleanly) {
    struct Row {
        const char* what;
        std::function<void(zonetest::ZoneFields&)> change;
    };
    const Row rows[] = {
        {"magic", [](zonetest::ZoneFields& z) { z.magic = 0x016E6F7A; }},
        {"version above", [](zonetest::ZoneFields& z) { z.version += 1; }},
        {"version below", [](zonetest::ZoneFields& z) { z.version -= 1; }},
        {"name of 512", [](zonetest::ZoneFields& z) { z.name = std::string(512, 'a'); }},
        {"group names element 3", [](zonetest::ZoneFields& z) { z.groups[0].elements.push_back(3); }},
        {"whole-world list names element 9", [](zonetest::ZoneFields& z) { z.groups[0].wholeWorld = {9}; }},
        {"id names element 3", [](zonetest::ZoneFields& z) { z.ids.push_back(3); }},
        {"element with shape 12", [](zonetest::ZoneFields& z) { z.elements[1].shapeType = 12; }},
        {"grid byte without a grid", [](zonetest::ZoneFields& z) { z.gridByte = 1; }},
        {"entry byte without entries", [](zonetest::ZoneFields& z) { z.entryByte = 1; }},
        {"pool document broken", [](zonetest::ZoneFields& z) { z.pool = "PBL"; }},
    };
    for (const Row& row : rows) {
        zonetest::ZoneFields z = sampleZone();
        row.change(z);
        rZone zone;
        EXPECT_FALSE(loadZone(zone, zonetest::zonFile(z))) << row.what;
        EXPECT_EQ(zone.mLayoutElementArray, nullptr) << row.what;
    }
    // Huge counts fail before anything is allocated.
    const std::string good = zonetest::zonFile(sampleZone());
    for (size_t cut = 0; cut < good.size(); cut += 3) {
        rZone zone;
        EXPECT_FALSE(loadZone(zone, good.substr(0, cut))) << "cut " << cut;
    }
    std::string huge = good;
    const size_t countAt = 4 + 4 + 4 + 7 + 4 + 4 + zonetest::emptyPoolDocument().size();
    huge[countAt + 3] = char(0x7F); // element count 0x7F000003
    rZone zone;
    EXPECT_FALSE(loadZone(zone, huge));
}

TEST(ZoneRecordTest, ContentsPoolCopiesListsAndContents) {
    nZone::cContentsPool source;
    source.mContentsListArray.resize(3);
    for (u32 i : {0u, 2u}) {
        auto* list = new nZone::cContentsPool::cContentsList();
        list->mGroupID = s32(10 + i);
        auto* a = new tSoundContents();
        a->mVolume = f32(i) + 0.5f;
        a->mName = "a";
        a->mFlgNative = true;
        list->mZoneContentsArray.push(a);
        list->mZoneContentsArray.push(new tOtherContents());
        list->mZoneContentsArray.push(new tSoundContents());
        source.mContentsListArray.set(list, i);
    }
    nZone::cContentsPool copy;
    copy.copyFrom(&source);
    ASSERT_EQ(copy.getListNum(), 3u);
    EXPECT_EQ(copy.getList(1u), nullptr);
    for (u32 i : {0u, 2u}) {
        const auto* list = copy.getList(i);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->mGroupID, s32(10 + i));
        ASSERT_EQ(list->getContentsNum(), 3u);
        auto* a = list->getContents(0);
        ASSERT_TRUE(a->isKindOf(&tSoundContents::DTI));
        EXPECT_EQ(static_cast<tSoundContents*>(a)->mVolume, f32(i) + 0.5f);
        EXPECT_STREQ(a->mName.c_str(), "a");
        EXPECT_FALSE(a->mFlgNative);
        EXPECT_TRUE(list->getContents(1)->isKindOf(&tOtherContents::DTI));
    }

    // Element accessors over the pool.
    cLayoutElement e;
    e.mpContentsPool = &copy;
    EXPECT_EQ(e.getContentsCount(), 0u); // mContentsPoolID -1
    EXPECT_EQ(e.getContents(0), nullptr);
    e.setGroupNumber(12);
    EXPECT_EQ(e.mContentsPoolID, 2);
    e.setGroupNumber(99); // no list has it
    EXPECT_EQ(e.mContentsGroupNo, 12);
    EXPECT_EQ(e.mContentsPoolID, 2);
    EXPECT_EQ(e.getContentsCount(), 3u);
    EXPECT_EQ(e.findContentsIndex(&tSoundContents::DTI, 0), 0u);
    EXPECT_EQ(e.findContentsIndex(&tSoundContents::DTI, 1), 2u);
    EXPECT_EQ(e.findContentsIndex(&tSoundContents::DTI, 5), 0xFFFFFFFFu);
    EXPECT_EQ(e.findContents(&tOtherContents::DTI, 0), e.getContents(1));
    e.setContentsPoolID(3); // past the lists
    EXPECT_EQ(e.mContentsPoolID, 2);

    // The pool document round-trips through the binary property form.
    ZtMemoryStream stream;
    ZtSerializer out(ZtSerializer::DEFAULT_CAPACITY);
    ASSERT_TRUE(out.saveBinary(&stream, 0, &source, ZtSerializer::MODE_DATA));
    ZtMemoryStream in(stream.getBuffer(), stream.getPosition(), ZtMemoryStream::MODE_READ);
    nZone::cContentsPool loaded;
    ZtSerializer reader(ZtSerializer::DEFAULT_CAPACITY);
    ASSERT_NE(reader.loadBinary(&in, 0, &loaded), nullptr);
    ASSERT_EQ(loaded.getListNum(), 3u);
    ASSERT_NE(loaded.getList(2u), nullptr);
    EXPECT_EQ(loaded.getList(2u)->mGroupID, 12);
    EXPECT_EQ(static_cast<tSoundContents*>(loaded.getList(2u)->getContents(0))->mVolume, 2.5f);
}

} // namespace
