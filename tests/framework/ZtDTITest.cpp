#include "CountingAllocator.h"
#include "framework/ZtCrc32.h"
#include "framework/ZtObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A small class family registered the way engine classes are.
class tShape : public ZtObject {
    ZT_OBJECT(tShape)

public:
    virtual int corners() const { return 0; }
};

class tBox : public tShape {
    ZT_OBJECT(tBox)

public:
    int corners() const override { return 8; }
    int mValue = 42;
};

class tCube : public tBox {
    ZT_OBJECT(tCube)
};

} // namespace

ZT_DEFINE_CLASS(tShape, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(tBox, tShape, 0, 0);
ZT_DEFINE_CLASS(tCube, tBox, 0x03137000, 0);

// Records registered in a chosen order: the child's constructor runs first
// (records in one file are constructed in the order they are defined).
extern ZtDTI gLateParent;
ZtDTI gEarlyChild("tEarlyChild", &gLateParent, 4, 0, 0, 0);
ZtDTI gLateParent("tLateParent", nullptr, 4, 0, 0, 0);
ZtDTI gLateSibling("tLateSibling", &gLateParent, 4, 0, 0, 0);

// A family for sorting: equal names must keep their registration order.
ZtDTI gSortRoot("tSortRoot", nullptr, 4, 0, 0, 0);
ZtDTI gSortB1("b", &gSortRoot, 4, 0x7000001, 0, 0);
ZtDTI gSortA("a", &gSortRoot, 4, 0x7000002, 0, 0);
ZtDTI gSortB2("b", &gSortRoot, 4, 0x7000003, 0, 0);
ZtDTI gSortUpper("B", &gSortRoot, 4, 0x7000004, 0, 0);
ZtDTI gSortHigh("\xE0x", &gSortRoot, 4, 0x7000005, 0, 0);
ZtDTI gSortGrandB("z", &gSortA, 4, 0x7000006, 0, 0);
ZtDTI gSortGrandA("y", &gSortA, 4, 0x7000007, 0, 0);

// A record registered with a computed id. (Engine class names such as
// "cUnit" are registered by the engine itself in this program.)
ZtDTI gUnitRecord("tUnitRecord", nullptr, 16, 0, ZtDTI::KIND_ABSTRACT, 0);

// Two records with one explicit id: the first registered is found.
ZtDTI gDupFirst("tDupFirst", nullptr, 4, 0x0ABCDE55, 0, 0);
ZtDTI gDupSecond("tDupSecond", nullptr, 4, 0x0ABCDE55, 0, 0);

namespace {

std::vector<std::string> childNames(const ZtDTI* parent) {
    std::vector<std::string> names;
    for (const ZtDTI* c = parent->getChild(); c != nullptr; c = c->getNext()) names.push_back(c->getName());
    return names;
}

class DTITest : public ::testing::Test {
protected:
    static constexpr u32 kCategory = 40;
    void SetUp() override {
        mOldCategory[0] = tShape::DTI.getCategory();
        mOldCategory[1] = tBox::DTI.getCategory();
        mOldCategory[2] = tCube::DTI.getCategory();
        mAllocator = new CountingAllocator();
        ZtAllocator::setCategoryAllocator(kCategory, mAllocator);
        tShape::DTI.setCategory(kCategory);
        tShape::DTI.propagateCategory();
    }
    void TearDown() override {
        ZtAllocator::setCategoryAllocator(kCategory, nullptr);
        tShape::DTI.setCategory(mOldCategory[0]);
        tBox::DTI.setCategory(mOldCategory[1]);
        tCube::DTI.setCategory(mOldCategory[2]);
        delete mAllocator;
    }
    CountingAllocator* mAllocator = nullptr;
    u32 mOldCategory[3] = {};
};

} // namespace

TEST(DTIIdTest, NameIdIsComplementedCrcMaskedTo31Bits) {
    EXPECT_EQ(ZtDTI::makeId("cUnit"), 0x3A82790Eu);
    EXPECT_EQ(0x3A82790Eu & 0xFF, 0x0Eu); // its bucket
    const u32 id = ZtDTI::makeId("tUnitRecord");
    EXPECT_EQ(gUnitRecord.getId(), id);
    EXPECT_EQ(id & 0x80000000u, 0u);
    EXPECT_EQ(ZtDTI::findById(id), &gUnitRecord);
    // The standard CRC-32 check value: the register without final inversion
    // is its complement.
    EXPECT_EQ(~crc32Update("123456789", 0xFFFFFFFFu), 0xCBF43926u);
    EXPECT_EQ(crc32Update("", 0x12345678u), 0x12345678u);
    EXPECT_EQ(crc32UpdateBytes("123456789", 9, 0xFFFFFFFFu), crc32Update("123456789", 0xFFFFFFFFu));
}

TEST(DTIIdTest, ExplicitIdIsStoredUnmaskedAndDuplicatesFindTheFirst) {
    EXPECT_EQ(tCube::DTI.getId(), 0x03137000u);
    EXPECT_EQ(ZtDTI::findById(0x03137000), &tCube::DTI);
    // Records stay linked for the whole run, so they are static.
    static ZtDTI highBit("tHighBit", nullptr, 4, 0x83137001u, 0, 0);
    EXPECT_EQ(highBit.getId(), 0x83137001u);
    EXPECT_EQ(ZtDTI::findById(0x83137001u), &highBit);
    EXPECT_EQ(ZtDTI::findById(0x0ABCDE55), &gDupFirst);
    // Same bucket, other id: not found.
    EXPECT_EQ(ZtDTI::findById(0x0BBCDE55), nullptr);
}

TEST(DTIFindTest, ByNameFromTheNamelessRoot) {
    EXPECT_EQ(ZtDTI::findByName("tUnitRecord", ZtDTI::getRoot()), &gUnitRecord);
    EXPECT_EQ(ZtDTI::findByName("tCube"), &tCube::DTI);
    EXPECT_EQ(ZtDTI::findByName(nullptr, ZtDTI::getRoot()), nullptr);
    EXPECT_EQ(ZtDTI::findByName("tunitrecord", ZtDTI::getRoot()), nullptr);
    EXPECT_EQ(ZtDTI::findByName("", ZtDTI::getRoot()), nullptr);
    // Searching a subtree finds the subtree's root and its descendants only.
    EXPECT_EQ(ZtDTI::findByName("tBox", &tBox::DTI), &tBox::DTI);
    EXPECT_EQ(ZtDTI::findByName("tCube", &tBox::DTI), &tCube::DTI);
    EXPECT_EQ(ZtDTI::findByName("tShape", &tBox::DTI), nullptr);
}

TEST(DTITreeTest, TreeLinksAndFlagWord) {
    EXPECT_EQ(ZtObject::DTI.getParent(), ZtDTI::getRoot());
    EXPECT_STREQ(ZtObject::DTI.getName(), "ZtObject");
    EXPECT_TRUE(ZtObject::DTI.isAbstract());
    EXPECT_EQ(ZtDTI::getRoot()->getName(), nullptr);
    EXPECT_EQ(ZtDTI::getRoot()->getParent(), nullptr);
    EXPECT_EQ(tBox::DTI.getParent(), &tShape::DTI);
    EXPECT_EQ(tBox::DTI.getSize(), sizeof(tBox));
    EXPECT_TRUE(tShape::DTI.isAbstract());
    EXPECT_FALSE(tBox::DTI.isAbstract());
    // Concrete classes carry their own operation table; abstract ones keep
    // the base table.
    EXPECT_NE(tBox::DTI.getTable(), ZtDTI::getBaseTable());
    EXPECT_EQ(gUnitRecord.getTable(), ZtDTI::getBaseTable());
    EXPECT_NE(ZtObject::DTI.getTable(), ZtDTI::getBaseTable());
    // A record with no parent hangs under the root record.
    EXPECT_EQ(gUnitRecord.getParent(), ZtDTI::getRoot());

    static ZtDTI both("tBothKinds", nullptr, 0x7FFFFF, 0, 3, 63);
    EXPECT_EQ(both.getKind(), 3u);
    EXPECT_TRUE(both.isAbstract());
    EXPECT_EQ(both.getSize(), 0x7FFFFFu);
    EXPECT_EQ(both.getCategory(), 63u);
    EXPECT_EQ(both.getFlag(), 0x7FFFFFu | (63u << 23) | (3u << 29));
}

TEST(DTITreeTest, ChildRegisteredBeforeItsParentStaysLinked) {
    EXPECT_EQ(gEarlyChild.getParent(), &gLateParent);
    EXPECT_EQ(childNames(&gLateParent), (std::vector<std::string>{"tEarlyChild", "tLateSibling"}));
}

TEST(DTITreeTest, SortChildrenOrdersByBytesAndKeepsEqualNamesInOrder) {
    gSortRoot.sortChildren();
    EXPECT_EQ(childNames(&gSortRoot), (std::vector<std::string>{"B", "a", "b", "b", "\xE0x"}));
    const ZtDTI* first = gSortRoot.getChild();
    const ZtDTI* firstB = first->getNext()->getNext();
    EXPECT_EQ(firstB, &gSortB1);
    EXPECT_EQ(firstB->getNext(), &gSortB2);
    // Descendants are sorted too.
    EXPECT_EQ(childNames(&gSortA), (std::vector<std::string>{"y", "z"}));
}

TEST(DTITreeTest, PropagateCategoryReachesTheWholeSubtree) {
    const u32 old[3] = {tShape::DTI.getCategory(), tBox::DTI.getCategory(), tCube::DTI.getCategory()};
    tShape::DTI.setCategory(12);
    EXPECT_EQ(tBox::DTI.getCategory(), old[1]);
    tShape::DTI.propagateCategory();
    EXPECT_EQ(tBox::DTI.getCategory(), 12u);
    EXPECT_EQ(tCube::DTI.getCategory(), 12u);
    EXPECT_EQ(ZtDTI::getAllocator(&tCube::DTI), ZtAllocator::getCategoryAllocator(12));
    // Size and kind bits are untouched by category changes.
    EXPECT_EQ(tCube::DTI.getSize(), sizeof(tCube));
    EXPECT_FALSE(tCube::DTI.isAbstract());
    tShape::DTI.setCategory(old[0]);
    tBox::DTI.setCategory(old[1]);
    tCube::DTI.setCategory(old[2]);
}

TEST_F(DTITest, NewInstanceOnAbstractRecordAllocatesNothing) {
    EXPECT_EQ(tShape::DTI.newInstance(0), nullptr);
    EXPECT_EQ(gUnitRecord.newInstance(0), nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 0u);
}

TEST_F(DTITest, NewInstanceBuildsTheClassOnItsCategoryAllocator) {
    ZtObject* object = tBox::DTI.newInstance(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &tBox::DTI);
    EXPECT_EQ(static_cast<tBox*>(object)->mValue, 42);
    EXPECT_EQ(mAllocator->mAllocCalls, 1u);
    EXPECT_EQ(mAllocator->mLastTag, tBox::DTI.getId());
    EXPECT_EQ(mAllocator->mLastAlignment, 16u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);
    delete object;
    EXPECT_EQ(mAllocator->mFreeCalls, 1u);
}

TEST_F(DTITest, NewInstanceReportsExhaustionAsNull) {
    mAllocator->mFailAll = true;
    EXPECT_EQ(tBox::DTI.newInstance(0), nullptr);
    // The class's own operator new gives null too, without constructing.
    EXPECT_EQ(new tCube(), nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 2u);
}

TEST_F(DTITest, DeleteReturnsMemoryToTheClassCategoryAllocator) {
    ZtAllocator* global = ZtAllocator::getCategoryAllocator(1);
    tCube* cube = new tCube();
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 1u);
    const u32 globalUsed = global->getUsedSize();
    ZtObject* asRoot = cube;
    delete asRoot; // virtual destructor: the deleting form frees through tCube's record
    EXPECT_EQ(mAllocator->mFreeCalls, 1u);
    EXPECT_EQ(mAllocator->mLive, 0);
    EXPECT_EQ(global->getUsedSize(), globalUsed);
}

TEST(DTIObjectTest, ZtObjectRecordCreatesBareObjectsOnTheGlobalCategory) {
    ZtAllocator* global = ZtAllocator::getCategoryAllocator(1);
    const u32 used = global->getUsedSize();
    ZtObject* object = ZtObject::DTI.newInstance(0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &ZtObject::DTI);
    EXPECT_GT(global->getUsedSize(), used);
    EXPECT_TRUE(object->isAlive());
    EXPECT_EQ(object->propertyHook(nullptr), 0u);
    delete object;
    EXPECT_EQ(global->getUsedSize(), used);
}

TEST(DTIObjectTest, KindTestsFollowTheParentChain) {
    tCube cube;
    tBox box;
    EXPECT_TRUE(cube.isKindOf(&tCube::DTI));
    EXPECT_TRUE(cube.isKindOf(&tBox::DTI));
    EXPECT_TRUE(cube.isKindOf(&tShape::DTI));
    EXPECT_TRUE(cube.isKindOf(&ZtObject::DTI));
    EXPECT_FALSE(box.isKindOf(&tCube::DTI));
    EXPECT_FALSE(box.isKindOf(&gUnitRecord));
    EXPECT_FALSE(box.isKindOf(nullptr));
    EXPECT_EQ(box.dynamicCast(&tShape::DTI), &box);
    EXPECT_EQ(box.dynamicCast(&tCube::DTI), nullptr);
    ZtObject* asRoot = &cube;
    EXPECT_EQ(ztCast<tBox>(asRoot), &cube);
    EXPECT_EQ(ztCast<tCube>(static_cast<ZtObject*>(&box)), nullptr);
    EXPECT_EQ(ztCast<tBox>(static_cast<ZtObject*>(nullptr)), nullptr);
    EXPECT_EQ(cube.corners(), 8);
}
