#include "CountingAllocator.h"

#include "framework/ZtArray.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// An element that counts the live instances of its class.
class tArrItem : public ZtObject {
    ZT_OBJECT(tArrItem)

public:
    explicit tArrItem(int value = 0) : mValue(value) { ++sLive; }
    ~tArrItem() override { --sLive; }

    int mValue;
    static int sLive;
};
int tArrItem::sLive = 0;

ZtObject* asElement(uintptr_t v) { return reinterpret_cast<ZtObject*>(v); }
uintptr_t asValue(ZtObject* p) { return reinterpret_cast<uintptr_t>(p); }

// Fills `array` with `count` new items holding 0, 1, 2 ...
void fill(ZtArray& array, u32 count) {
    ASSERT_EQ(array.resize(count), count);
    for (u32 i = 0; i < count; ++i) array.set(new tArrItem(static_cast<int>(i)), i);
}

} // namespace

ZT_DEFINE_CLASS(tArrItem, ZtObject, 0, 0);

TEST(ZtArrayTest, NewInstanceIsEmptyAndNotOwning) {
    ZtObject* made = ZtArray::DTI.newInstance(0);
    ASSERT_NE(made, nullptr);
    ZtArray* array = ztCast<ZtArray>(made);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->mLength, 0u);
    EXPECT_EQ(array->mCapacity, 0u);
    EXPECT_FALSE(array->mAutoDelete);
    EXPECT_EQ(array->mpArray, nullptr);
    delete made;
}

TEST(ZtArrayTest, SetLengthReplacesOwnedElementsAndKeepsBorrowedOnes) {
    {
        ZtArray owning;
        owning.setAutoDelete(true);
        fill(owning, 5);
        EXPECT_EQ(tArrItem::sLive, 5);
        owning.setLength(3);
        EXPECT_EQ(tArrItem::sLive, 0);
        ASSERT_EQ(owning.getLength(), 3u);
        for (u32 i = 0; i < 3; ++i) EXPECT_EQ(owning.get(i), nullptr) << i;
    }
    {
        ZtArray borrowing;
        fill(borrowing, 2);
        std::vector<ZtObject*> kept = {borrowing.get(0), borrowing.get(1)};
        borrowing.setLength(3);
        EXPECT_EQ(tArrItem::sLive, 2);
        EXPECT_EQ(borrowing.getLength(), 3u);
        EXPECT_EQ(borrowing.get(0), kept[0]);
        EXPECT_EQ(borrowing.get(1), kept[1]);
        EXPECT_EQ(borrowing.get(2), nullptr);
        for (ZtObject* o : kept) delete o;
    }
    EXPECT_EQ(tArrItem::sLive, 0);
}

TEST(ZtArrayTest, GetAndSetStopAtTheLength) {
    ZtArray array;
    ASSERT_EQ(array.resize(5), 5u);
    tArrItem item;
    array.set(&item, 4);
    EXPECT_EQ(array.get(4), &item);
    EXPECT_EQ(array.get(5), nullptr);
    array.set(&item, 5); // ignored
    EXPECT_EQ(array.getLength(), 5u);
    EXPECT_EQ(array.get(5), nullptr);
}

TEST(ZtArrayTest, ResizeGrowsWithNullSlotsAndShrinksByOwnership) {
    ZtArray array;
    array.setAutoDelete(true);
    fill(array, 2);
    ZtObject* first = array.get(0);
    ASSERT_EQ(array.resize(6), 6u);
    EXPECT_GE(array.getCapacity(), 6u);
    EXPECT_EQ(array.get(0), first);
    for (u32 i = 2; i < 6; ++i) EXPECT_EQ(array.get(i), nullptr) << i;
    // Shrinking an owning array deletes the cut elements only.
    ASSERT_EQ(array.resize(1), 1u);
    EXPECT_EQ(tArrItem::sLive, 1);
    EXPECT_EQ(array.get(0), first);
    // Growing again within the capacity brings back null slots, not the old pointers.
    ASSERT_EQ(array.resize(2), 2u);
    EXPECT_EQ(array.get(1), nullptr);

    ZtArray borrowing;
    fill(borrowing, 3);
    ZtObject* cut = borrowing.get(2);
    ASSERT_EQ(borrowing.resize(2), 2u);
    EXPECT_EQ(tArrItem::sLive, 4);
    delete cut;
    borrowing.setAutoDelete(true);
}

TEST(ZtArrayTest, ClearDeletesElementsAndOptionallyTheBuffer) {
    ZtArray array;
    fill(array, 4);
    delete array.get(1);
    array.set(nullptr, 1);
    const int before = tArrItem::sLive;
    EXPECT_EQ(before, 3);
    array.clear(false); // deletes even without ownership
    EXPECT_EQ(tArrItem::sLive, 0);
    EXPECT_EQ(array.getLength(), 0u);
    EXPECT_EQ(array.getCapacity(), 4u);
    EXPECT_NE(array.mpArray, nullptr);
    array.clear(true);
    EXPECT_EQ(array.getCapacity(), 0u);
    EXPECT_EQ(array.mpArray, nullptr);
}

TEST(ZtArrayTest, OwningArrayDeletesItsElementsWhenDeleted) {
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    fill(*array, 3);
    delete array;
    EXPECT_EQ(tArrItem::sLive, 0);
}

TEST(ZtArrayTest, BufferComesFromTheClassAllocator) {
    CountingAllocator* counting = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(40);
    const u32 oldCategory = ZtArray::DTI.getCategory();
    ZtAllocator::setCategoryAllocator(40, counting);
    ZtArray::DTI.setCategory(40);
    {
        ZtArray array;
        ASSERT_EQ(array.resize(8), 8u);
        EXPECT_TRUE(counting->contains(array.mpArray));
        const u32 allocs = counting->mAllocCalls;
        ASSERT_EQ(array.resize(20), 20u); // a new buffer; the old one goes back
        EXPECT_EQ(counting->mAllocCalls, allocs + 1);
        EXPECT_EQ(counting->mFreeCalls, 1u);
    }
    EXPECT_EQ(counting->mLive, 0);
    ZtArray::DTI.setCategory(oldCategory);
    ZtAllocator::setCategoryAllocator(40, old);
    delete counting;
}

TEST(ZtArrayTest, ResizeFailureKeepsTheArray) {
    CountingAllocator* counting = new CountingAllocator();
    ZtAllocator* old = ZtAllocator::getCategoryAllocator(40);
    const u32 oldCategory = ZtArray::DTI.getCategory();
    ZtAllocator::setCategoryAllocator(40, counting);
    ZtArray::DTI.setCategory(40);
    {
        ZtArray array;
        ASSERT_EQ(array.resize(2), 2u);
        tArrItem item;
        array.set(&item, 1);
        counting->mFailAll = true;
        EXPECT_EQ(array.resize(100), 2u);
        EXPECT_EQ(array.get(1), &item);
        // A count whose buffer size does not fit in 32 bits fails the same way.
        counting->mFailAll = false;
        EXPECT_EQ(array.resize(0xFFFFFFFFu), 2u);
        EXPECT_EQ(array.getCapacity(), 2u);
    }
    ZtArray::DTI.setCategory(oldCategory);
    ZtAllocator::setCategoryAllocator(40, old);
    delete counting;
}

namespace {

bool greaterOrEqual(ZtObject* a, ZtObject* b, void* context) {
    if (context != nullptr) ++*static_cast<int*>(context);
    return asValue(a) >= asValue(b);
}

} // namespace

TEST(ZtArrayTest, ShellSortOrdersByThePredicate) {
    struct Case {
        std::vector<uintptr_t> in;
    };
    const Case cases[] = {
        {{5, 3, 9, 1, 7}},
        {{1, 2, 3, 4, 5}},
        {{9, 8, 7, 6, 5, 4, 3, 2, 1}},
        {{4, 4, 1, 4, 1, 2}},
        {{42}},
        {{}},
        {{2, 1}},
    };
    for (const Case& c : cases) {
        ZtArray array;
        ASSERT_EQ(array.resize(static_cast<u32>(c.in.size())), c.in.size());
        for (u32 i = 0; i < c.in.size(); ++i) array.set(asElement(c.in[i]), i);
        int calls = 0;
        array.sort(&greaterOrEqual, &calls);
        std::vector<uintptr_t> sorted = c.in;
        std::sort(sorted.begin(), sorted.end());
        for (u32 i = 0; i < sorted.size(); ++i) EXPECT_EQ(asValue(array.get(i)), sorted[i]) << i;
        if (c.in.size() > 1) {
            EXPECT_GT(calls, 0);
        }
        // The array holds integers, not objects: drop them without deleting.
        array.resize(0);
    }
}

TEST(ZtArrayTest, SortMovesAnElementDownWhileThePredicateIsFalse) {
    // With a predicate that is never true every comparison moves the
    // element down: the pass with gap 1 fully reverses the order it meets.
    ZtArray array;
    ASSERT_EQ(array.resize(3), 3u);
    for (u32 i = 0; i < 3; ++i) array.set(asElement(i + 1), i);
    array.sort([](ZtObject*, ZtObject*, void*) { return false; }, nullptr);
    // gap 1: [1,2,3] -> 2 moves below 1 -> [2,1,3] -> 3 moves to the front -> [3,2,1].
    EXPECT_EQ(asValue(array.get(0)), 3u);
    EXPECT_EQ(asValue(array.get(1)), 2u);
    EXPECT_EQ(asValue(array.get(2)), 1u);
    array.resize(0);
}

TEST(ZtArrayTest, PropertiesAreTheOwnershipFlagTheLengthAndTheElements) {
    ZtArray array;
    ZtPropertyList list;
    array.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(0)->name, "mAutoDelete");
    EXPECT_EQ(list.getAt(0)->type, 0x3u);
    EXPECT_STREQ(list.getAt(1)->name, "mLength");
    EXPECT_EQ(list.getAt(1)->type, 0x30006u);
    ZtProperty* elements = list.getAt(2);
    EXPECT_STREQ(elements->name, "mpArray");
    EXPECT_EQ(elements->type, 0xA00002u);

    // The accessors: count, element get/set, and the count setter.
    array.setAutoDelete(true);
    fill(array, 2);
    EXPECT_EQ(elements->getCount(), 2u);
    elements->index = 1;
    EXPECT_EQ(elements->getObject(), array.get(1));
    elements->setCount(4); // owning: the old elements go
    EXPECT_EQ(tArrItem::sLive, 0);
    EXPECT_EQ(array.getLength(), 4u);
    tArrItem* item = new tArrItem(7);
    elements->index = 3;
    elements->setObject(item);
    EXPECT_EQ(array.get(3), item);
    elements->index = 9;
    EXPECT_EQ(elements->getObject(), nullptr);
}

namespace {

// Saves `root` in the binary property form and loads it back as a new graph.
ZtObject* roundTrip(ZtObject* root) {
    ZtMemoryStream out;
    ZtSerializer writer(ZtSerializer::DEFAULT_CAPACITY);
    EXPECT_TRUE(writer.saveBinary(&out, 0, root, ZtSerializer::MODE_ALL));
    std::vector<char> bytes(static_cast<const char*>(out.getBuffer()),
                            static_cast<const char*>(out.getBuffer()) + out.getPosition());
    ZtMemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer reader(ZtSerializer::DEFAULT_CAPACITY);
    return reader.loadBinary(&in, 0, nullptr);
}

} // namespace

TEST(ZtArrayTest, LoadedOwningArraysDeleteEachElementOnceAndNeverThemselves) {
    // Graphs an owning array can be given by a file: one element held twice,
    // the array holding itself, and two arrays holding each other.
    enum Shape { kTwice, kItself, kEachOther };
    const int before = tArrItem::sLive;
    for (const Shape shape : {kTwice, kItself, kEachOther}) {
        SCOPED_TRACE(shape);
        ZtArray* a = new ZtArray();
        ZtArray* b = new ZtArray();
        tArrItem* item = new tArrItem(5);
        a->setAutoDelete(true);
        b->setAutoDelete(true);
        ASSERT_EQ(a->resize(3), 3u);
        ASSERT_EQ(b->resize(1), 1u);
        a->set(item, 0);
        a->set(shape == kTwice ? static_cast<ZtObject*>(item) : shape == kItself ? a : b, 1);
        a->set(item, 2);
        b->set(a, 0);
        ZtObject* loaded = roundTrip(a);
        // The source graph goes without its owners' help.
        a->setAutoDelete(false);
        b->setAutoDelete(false);
        delete a;
        delete b;
        delete item;
        ASSERT_EQ(tArrItem::sLive, before + 1) << "the loaded copy of the item";

        ZtArray* copy = ztCast<ZtArray>(loaded);
        ASSERT_NE(copy, nullptr);
        ASSERT_TRUE(copy->isAutoDelete());
        EXPECT_EQ(copy->get(0), copy->get(2)) << "the stored graph is kept";
        if (shape == kItself) EXPECT_EQ(copy->get(1), copy);
        if (shape == kEachOther) EXPECT_EQ(ztCast<ZtArray>(copy->get(1))->get(0), copy);
        delete copy;
        EXPECT_EQ(tArrItem::sLive, before);
    }
}

TEST(ZtArrayTest, ReadingANewLengthIntoAnArrayThatHoldsItselfKeepsTheArray) {
    // Setting the length of an owning array clears it first; an array that
    // holds itself is not deleted by that.
    const int before = tArrItem::sLive;
    ZtArray* array = new ZtArray();
    array->setAutoDelete(true);
    ASSERT_EQ(array->resize(2), 2u);
    array->set(array, 0);
    array->set(new tArrItem(1), 1);
    array->setLength(4);
    EXPECT_EQ(array->getLength(), 4u);
    EXPECT_EQ(tArrItem::sLive, before);
    array->set(array, 3);
    ASSERT_EQ(array->resize(1), 1u) << "shrinking drops the self slot without deleting the array";
    delete array;
}

namespace {

// Element names of an array, '-' for a null slot.
std::vector<int> slotsOf(const ZtArray& array, const std::vector<tArrItem*>& items) {
    std::vector<int> out;
    for (u32 i = 0; i < array.getLength(); ++i) {
        const auto it = std::find(items.begin(), items.end(), array.get(i));
        out.push_back(it == items.end() ? -1 : int(it - items.begin()));
    }
    return out;
}

TEST(ZtArrayTest, PushGrowsBySixteenAndInsertShiftsOrFillsANullSlot) {
    std::vector<tArrItem*> items;
    for (int i = 0; i < 20; ++i) items.push_back(new tArrItem());
    ZtArray array;
    array.setAutoDelete(true);
    ASSERT_TRUE(array.push(items[0]));
    EXPECT_EQ(array.getCapacity(), 16u);
    for (int i = 1; i < 16; ++i) ASSERT_TRUE(array.push(items[i]));
    EXPECT_EQ(array.getCapacity(), 16u);
    ASSERT_TRUE(array.push(items[16]));
    EXPECT_EQ(array.getCapacity(), 32u);
    EXPECT_EQ(array.getLength(), 17u);

    // Insert into the middle moves the rest up by one.
    ZtArray small;
    small.push(items[0]);
    small.push(items[1]);
    small.push(items[2]);
    ASSERT_TRUE(small.insert(items[17], 1));
    EXPECT_EQ(slotsOf(small, items), (std::vector<int>{0, 17, 1, 2}));
    // A null slot below the length is simply filled.
    small.set(nullptr, 2);
    ASSERT_TRUE(small.insert(items[18], 2));
    EXPECT_EQ(slotsOf(small, items), (std::vector<int>{0, 17, 18, 2}));
    // At or past the end: appended.
    ASSERT_TRUE(small.insert(items[19], 99));
    EXPECT_EQ(slotsOf(small, items), (std::vector<int>{0, 17, 18, 2, 19}));
    ASSERT_TRUE(small.insert(nullptr, 0));
    EXPECT_EQ(slotsOf(small, items), (std::vector<int>{-1, 0, 17, 18, 2, 19}));
    small.resize(0); // the owning array below deletes the items
    for (int i : {17, 18, 19}) array.push(items[i]);
}

} // namespace
