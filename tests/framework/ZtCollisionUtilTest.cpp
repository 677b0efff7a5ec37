#include "framework/ZtCollisionUtil.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include "CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace ZtCollisionUtil;

namespace {

// An element object that counts its live instances.
class tUtilItem : public ZtObject {
    ZT_OBJECT(tUtilItem)

public:
    tUtilItem() { ++sLive; }
    ~tUtilItem() override { --sLive; }
    static int sLive;
};
int tUtilItem::sLive = 0;

class tCountedElement : public ZtListElement {
    ZT_OBJECT(tCountedElement)

public:
    tCountedElement() { ++sLive; }
    ~tCountedElement() override { --sLive; }
    static int sLive;
};
int tCountedElement::sLive = 0;

ZtProperty* findProperty(ZtPropertyList& list, const char* name) {
    ZtProperty* p = list.find(name);
    EXPECT_NE(p, nullptr) << name;
    return p;
}

} // namespace

ZT_DEFINE_CLASS(tUtilItem, ZtObject, 0x02468A00, 0);
ZT_DEFINE_CLASS(tCountedElement, ZtCollisionUtil::ZtListElement, 0, 0);

TEST(CollisionUtilTest, ClassesAreRegisteredUnderTheirParents) {
    struct Case {
        const char* name;
        const ZtDTI* parent;
    } cases[] = {
        {"ZtCollisionUtil::ZtArrayEx", &ZtArray::DTI},
        {"ZtCollisionUtil::ZtDtiSelecterIntermediate", &::ZtDtiSelecter::DTI},
        {"ZtCollisionUtil::ZtDtiSelecter", &ZtDtiSelecterIntermediate::DTI},
        {"ZtCollisionUtil::ZtDtiObject", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtTreeDTI", &ZtTree::DTI},
        {"ZtCollisionUtil::ZtList", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtListElement", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtDataBuffer", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFuncBase", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFunc", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFunc32", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFunc32X2", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFuncPtr", &ZtObject::DTI},
        {"ZtCollisionUtil::ZtFuncPtr32", &ZtObject::DTI},
    };
    for (const Case& c : cases) {
        ZtDTI* record = ZtDTI::findByName(c.name);
        ASSERT_NE(record, nullptr) << c.name;
        EXPECT_EQ(record->getParent(), c.parent) << c.name;
        ZtObject* made = record->newInstance();
        ASSERT_NE(made, nullptr) << c.name;
        EXPECT_EQ(made->getDTI(), record) << c.name;
        delete made;
    }
}

TEST(CollisionUtilArrayExTest, PropertiesAndAccess) {
    ZtArrayEx array;
    ZtPropertyList list;
    array.registerProperties(&list);
    ZtProperty* autoDelete = findProperty(list, "mAutoDelete");
    ZtProperty* length = findProperty(list, "mLength");
    ZtProperty* arrayDti = findProperty(list, "ArrayDTI");
    ZtProperty* elements = findProperty(list, "mpArray");
    ASSERT_TRUE(autoDelete && length && arrayDti && elements);
    EXPECT_EQ(autoDelete->type, 0x800003u);
    EXPECT_EQ(length->type, 0x830006u);
    EXPECT_EQ(arrayDti->type, 0x83000Eu);
    EXPECT_EQ(elements->type, 0xA00002u);

    EXPECT_STREQ(arrayDti->getString(), "");
    length->setU32(3);
    EXPECT_EQ(array.getLength(), 3u);
    EXPECT_STREQ(arrayDti->getString(), ""); // element 0 still null

    tUtilItem* item = new tUtilItem();
    array.setAt(item, 0);
    EXPECT_EQ(array.getAt(0), item);
    EXPECT_STREQ(arrayDti->getString(), "tUtilItem");
    arrayDti->setString(ZtString("ZtCollisionUtil::ZtList")); // no effect
    EXPECT_STREQ(arrayDti->getString(), "tUtilItem");

    // Out-of-range indices neither write nor read past the elements.
    array.setAt(item, 3);
    EXPECT_EQ(array.getAt(3), nullptr);
    EXPECT_EQ(array.getAt(0xFFFFFFFFu), nullptr);

    autoDelete->setU8(1);
    EXPECT_TRUE(array.isAutoDelete());
    EXPECT_EQ(autoDelete->getU8(), 1);
    EXPECT_EQ(length->getU32(), 3u);
    EXPECT_EQ(tUtilItem::sLive, 1);
    array.clear(true);
    EXPECT_EQ(tUtilItem::sLive, 0);
}

TEST(CollisionUtilArrayExTest, OwningArrayDeletesElementsOnDestruction) {
    {
        ZtArrayEx* array = new ZtArrayEx();
        array->resize(2);
        array->setAt(new tUtilItem(), 0);
        array->setAt(new tUtilItem(), 1);
        array->setAutoDelete(true);
        delete array;
    }
    EXPECT_EQ(tUtilItem::sLive, 0);
    tUtilItem kept;
    {
        ZtArrayEx array;
        array.resize(1);
        array.setAt(&kept, 0);
    }
    EXPECT_EQ(tUtilItem::sLive, 1);
}

TEST(CollisionUtilDtiObjectTest, NameAndIdProperties) {
    ZtDtiObject holder;
    EXPECT_EQ(holder.mpDti, nullptr);
    ZtPropertyList list;
    holder.registerProperties(&list);
    ZtProperty* name = findProperty(list, "DtiName");
    ZtProperty* id = findProperty(list, "DtiID");
    ASSERT_TRUE(name && id);
    EXPECT_EQ(name->type, 0x81000Eu);
    EXPECT_EQ(id->type, 0x830006u);
    EXPECT_STREQ(name->getString(), "");
    EXPECT_EQ(id->getU32(), 0u);

    name->setString(ZtString("tUtilItem"));
    EXPECT_EQ(holder.mpDti, &tUtilItem::DTI);
    EXPECT_EQ(id->getU32(), 0x02468A00u);

    name->setString(ZtString("NoSuchClassAnywhere"));
    EXPECT_EQ(holder.mpDti, nullptr);
    EXPECT_EQ(id->getU32(), 0u);

    id->setU32(0x02468A00u);
    EXPECT_STREQ(name->getString(), "tUtilItem");
    id->setU32(0);
    EXPECT_EQ(holder.mpDti, nullptr);

    EXPECT_EQ(ZtDtiObject::recordFromId(0), nullptr);
    EXPECT_EQ(ZtDtiObject::recordFromId(0x02468A00u), &tUtilItem::DTI);
    EXPECT_EQ(ZtDtiObject::idOfRecord(nullptr), 0u);
    EXPECT_EQ(ZtDtiObject::idOfRecord(&tUtilItem::DTI), 0x02468A00u);
}

TEST(CollisionUtilSelecterTest, KeepsTheSelecterProperties) {
    ZtCollisionUtil::ZtDtiSelecter s;
    EXPECT_TRUE(s.isKindOf(&::ZtDtiSelecter::DTI));
    ZtPropertyList list;
    s.registerProperties(&list);
    ZtProperty* name = findProperty(list, "EditDtiName");
    ASSERT_NE(name, nullptr);
    name->setString(ZtString("tUtilItem"));
    EXPECT_EQ(s.get(), &tUtilItem::DTI);
}

namespace {

// Builds a list of three counted elements, each holding a counted object.
ZtList* makeList(u8 autoDelete) {
    ZtList* list = new ZtList();
    list->mFlgAutoDelete = autoDelete;
    ZtListElement* back = nullptr;
    for (int i = 0; i < 3; ++i) {
        tCountedElement* e = new tCountedElement();
        e->mpObject = new tUtilItem();
        e->mpBack = back;
        if (back) back->mpNext = e;
        else list->mpRoot = e;
        back = e;
    }
    list->mpTail = back;
    return list;
}

} // namespace

TEST(CollisionUtilListTest, AutoDeleteTakesEveryElementAndObject) {
    delete makeList(1);
    EXPECT_EQ(tCountedElement::sLive, 0);
    EXPECT_EQ(tUtilItem::sLive, 0);

    ZtList* kept = makeList(0);
    ZtListElement* root = kept->mpRoot;
    delete kept;
    EXPECT_EQ(tCountedElement::sLive, 3);
    EXPECT_EQ(tUtilItem::sLive, 3);
    delete root; // elements auto-delete by default
    EXPECT_EQ(tCountedElement::sLive, 0);
    EXPECT_EQ(tUtilItem::sLive, 0);
}

TEST(CollisionUtilListTest, ElementWithFlagClearStopsTheChain) {
    ZtList* list = makeList(1);
    ZtListElement* second = list->mpRoot->mpNext;
    ZtObject* secondObject = second->mpObject;
    ZtListElement* third = second->mpNext;
    second->mFlgAutoDelete = 0;
    delete list;
    // The first element and its object went; the second went without its
    // object and without the third.
    EXPECT_EQ(tCountedElement::sLive, 1);
    EXPECT_EQ(tUtilItem::sLive, 2);
    delete third;
    delete secondObject;
    EXPECT_EQ(tCountedElement::sLive, 0);
    EXPECT_EQ(tUtilItem::sLive, 0);
}

TEST(CollisionUtilListTest, LongListIsDeletedWithoutDeepRecursion) {
    ZtList list;
    list.mFlgAutoDelete = 1;
    ZtListElement* back = nullptr;
    for (int i = 0; i < 200000; ++i) {
        ZtListElement* e = new ZtListElement();
        e->mpBack = back;
        if (back) back->mpNext = e;
        else list.mpRoot = e;
        back = e;
    }
    list.mpTail = back;
    // The destructor runs at scope end; reaching the end is the check (a
    // nested destructor per element would exhaust the stack).
    SUCCEED();
}

TEST(CollisionUtilListTest, PropertyTypes) {
    ZtList list;
    ZtListElement element;
    ZtPropertyList a, b;
    list.registerProperties(&a);
    element.registerProperties(&b);
    struct Case {
        ZtPropertyList* list;
        const char* name;
        u32 type;
    } cases[] = {
        {&a, "mpRoot", 0x2}, {&a, "mpTail", 0x100002}, {&a, "mFlgAutoDelete", 0x3},
        {&b, "mpObject", 0x2}, {&b, "mFlgAutoDelete", 0x3}, {&b, "mpNext", 0x2}, {&b, "mpBack", 0x100002},
    };
    for (const Case& c : cases) {
        ZtProperty* p = findProperty(*c.list, c.name);
        if (p) {
            EXPECT_EQ(p->type, c.type) << c.name;
        }
    }
    EXPECT_EQ(element.mFlgAutoDelete, 1);
    EXPECT_EQ(list.mFlgAutoDelete, 0);
    EXPECT_TRUE(element.mName.empty());
}

TEST(CollisionUtilDataBufferTest, BufferComesFromAndGoesBackToTheClassHeap) {
    CountingAllocator* heap = new CountingAllocator();
    // A spare category of its own for the class while the test runs.
    const u32 oldCategory = ZtDataBuffer::DTI.getCategory();
    const u32 category = 41;
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(category);
    ZtAllocator::setCategoryAllocator(category, heap);
    ZtDataBuffer::DTI.setCategory(category);
    {
        ZtDataBuffer buffer;
        EXPECT_EQ(buffer.mpBuffer, nullptr);
        EXPECT_EQ(buffer.mSize, 0u);
        ASSERT_TRUE(buffer.allocate(100));
        EXPECT_TRUE(heap->contains(buffer.mpBuffer));
        EXPECT_EQ(heap->mLive, 1);
        EXPECT_FALSE(buffer.allocate(0));
        EXPECT_EQ(buffer.mpBuffer, nullptr);
        EXPECT_EQ(heap->mLive, 0);
        ASSERT_TRUE(buffer.allocate(16));
    }
    const s32 live = heap->mLive;
    ZtDataBuffer::DTI.setCategory(oldCategory);
    ZtAllocator::setCategoryAllocator(category, old);
    EXPECT_EQ(live, 0);
    delete heap;
}

template <class T>
class CollisionUtilFuncTest : public ::testing::Test {};
using FuncKinds = ::testing::Types<ZtFuncBase, ZtFunc, ZtFunc32, ZtFunc32X2, ZtFuncPtr, ZtFuncPtr32>;
TYPED_TEST_SUITE(CollisionUtilFuncTest, FuncKinds);

TYPED_TEST(CollisionUtilFuncTest, NameIsAnOwnCopyAndEmptyLeavesNone) {
    TypeParam f;
    EXPECT_EQ(f.getName(), nullptr);
    ZtPropertyList list;
    f.registerProperties(&list);
    ZtProperty* name = findProperty(list, "name");
    ZtProperty* owner = findProperty(list, "mpOwner");
    ASSERT_TRUE(name && owner);
    EXPECT_EQ(name->type, 0x80000Eu);
    EXPECT_EQ(owner->type, 0x100002u);
    EXPECT_STREQ(name->getString(), "");

    char text[] = "jump";
    f.setName(text);
    text[0] = 'X';
    EXPECT_STREQ(f.getName(), "jump");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(f.getName()) % 16, 0u);

    name->setString(ZtString("land"));
    EXPECT_STREQ(f.getName(), "land");
    EXPECT_STREQ(name->getString(), "land");
    // A holder's own text as the new name.
    f.setName(f.getName());
    EXPECT_STREQ(f.getName(), "land");

    name->setString(ZtString(""));
    EXPECT_EQ(f.getName(), nullptr);
    f.setName("again");
    f.setName(nullptr);
    EXPECT_EQ(f.getName(), nullptr);
}

TEST(CollisionUtilFuncHeapTest, NamesComeFromTheClassHeapAndAreFreed) {
    CountingAllocator* heap = new CountingAllocator();
    // A spare category of its own for the class while the test runs.
    const u32 oldCategory = ZtFunc32::DTI.getCategory();
    const u32 category = 41;
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(category);
    ZtAllocator::setCategoryAllocator(category, heap);
    ZtFunc32::DTI.setCategory(category);
    {
        ZtFunc32 f;
        f.setName("a name");
        EXPECT_TRUE(heap->contains(f.getName()));
        f.setName("another");
        EXPECT_EQ(heap->mLive, 1);
    }
    const s32 live = heap->mLive;
    ZtFunc32::DTI.setCategory(oldCategory);
    ZtAllocator::setCategoryAllocator(category, old);
    EXPECT_EQ(live, 0);
    delete heap;
}

TEST(CollisionUtilListTest, LoadedListsDeleteEachObjectOnce) {
    // A file can make the elements of an owning list share one object, or
    // make an element hold the list it belongs to: the loaded list deletes
    // each object once and stops at what is being deleted.
    for (const bool holdsList : {false, true}) {
        SCOPED_TRACE(holdsList);
        const int itemsBefore = tUtilItem::sLive;
        ZtList* list = makeList(1);
        ZtObject* shared = list->mpRoot->mpObject;
        ZtListElement* second = list->mpRoot->mpNext;
        delete second->mpObject;
        second->mpObject = shared;
        ZtListElement* third = second->mpNext;
        delete third->mpObject;
        third->mpObject = holdsList ? static_cast<ZtObject*>(list) : shared;
        ZtMemoryStream out;
        ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
        ASSERT_TRUE(writer.saveBinary(&out, 0, list, ZtSerializer::MODE_ALL));
        second->mpObject = nullptr;
        third->mpObject = nullptr;
        delete list;
        ASSERT_EQ(tUtilItem::sLive, itemsBefore);

        ZtMemoryStream in(const_cast<void*>(out.getBuffer()), out.getPosition(), ZtMemoryStream::MODE_READ);
        ZtSerializer reader(ZtSerializer::DEFAULT_CAPACITY);
        ZtList* loaded = ztCast<ZtList>(reader.loadBinary(&in, 0, nullptr));
        ASSERT_NE(loaded, nullptr);
        ASSERT_NE(loaded->mpRoot, nullptr);
        ASSERT_NE(loaded->mpRoot->mpNext, nullptr);
        EXPECT_EQ(loaded->mpRoot->mpNext->mpObject, loaded->mpRoot->mpObject) << "the stored graph is kept";
        EXPECT_EQ(tUtilItem::sLive, itemsBefore + 1);
        delete loaded;
        EXPECT_EQ(tUtilItem::sLive, itemsBefore);
    }
}
