#include "CountingAllocator.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// A base and a derived class that register the way every class does: the
// base's entries first, then the derived class's, which overrides "mValue".
class tPropBase : public ZtObject {
    ZT_OBJECT(tPropBase)

public:
    void registerProperties(ZtPropertyList* list) override {
        ZtObject::registerProperties(list);
        list->addProperty(ZtProperty::member("mValue", 0x10006, this, &mValue));
        list->addProperty(ZtProperty::member("mName", 0x30020, this, &mName));
        list->addProperty(ZtProperty::accessor<&tPropBase::getTotal>("Total", 0x10006, this));
    }
    u32 getTotal() const { return mValue * 2; }

    u32 mValue = 7;
    const char* mName = "base";
};

class tPropDerived : public tPropBase {
    ZT_OBJECT(tPropDerived)

public:
    void registerProperties(ZtPropertyList* list) override {
        tPropBase::registerProperties(list);
        list->addProperty(ZtProperty::member("mValue", 0xC, this, &mScale));
        list->addProperty(ZtProperty::member("mFlag", 0x3, this, &mFlag));
    }

    f32 mScale = 1.5f;
    bool mFlag = true;
};

ZtProperty named(const char* name, u32 type = ZtProperty::TYPE_U32) {
    ZtProperty d;
    d.name = name;
    d.type = type;
    return d;
}

std::vector<std::string> namesInOrder(const ZtPropertyList& list) {
    std::vector<std::string> names;
    for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later) names.emplace_back(e->name);
    return names;
}

using Names = std::vector<std::string>;

} // namespace

ZT_DEFINE_CLASS(tPropBase, ZtObject, 0, 0);
ZT_DEFINE_CLASS(tPropDerived, tPropBase, 0, 0);

// ---------------------------------------------------------------------------
// Building and walking

TEST(ZtPropertyListTest, RegistrationOrderWalksFromTheEarliestEntry) {
    ZtPropertyList list;
    EXPECT_EQ(list.getFirst(), nullptr);
    EXPECT_EQ(list.getCount(), 0u);
    EXPECT_EQ(list.getAt(0), nullptr);

    ZtProperty* a = list.addProperty(named("A"));
    ZtProperty* b = list.addProperty(named("B"));
    ZtProperty* c = list.addProperty(named("C"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(list.getHead(), c);
    EXPECT_EQ(list.getFirst(), a);
    EXPECT_EQ(list.getAt(1), b);
    EXPECT_EQ(list.getAt(2), c);
    EXPECT_EQ(list.getAt(3), nullptr);
    EXPECT_EQ(list.getCount(), 3u);
    EXPECT_EQ(namesInOrder(list), (Names{"A", "B", "C"}));
    // Links in both directions.
    EXPECT_EQ(a->earlier, nullptr);
    EXPECT_EQ(a->later, b);
    EXPECT_EQ(c->earlier, b);
    EXPECT_EQ(c->later, nullptr);
}

TEST(ZtPropertyListTest, AddPropertyCopiesEveryFieldButTheLinks) {
    ZtPropertyList list;
    u32 member = 0;
    ZtProperty junk;
    ZtProperty d;
    d.name = "mCount";
    d.type = 0xA10006;
    d.owner = reinterpret_cast<ZtObject*>(&member);
    d.address = &member;
    d.count = 12;
    d.setter = ZtProperty::setterFn<&tPropDerived::registerProperties>();
    d.resize = ZtProperty::getterFn<&tPropBase::getTotal>();
    d.index = 3;
    d.later = &junk;
    d.earlier = &junk;
    ZtProperty* e = list.addProperty(d);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e, &d);
    EXPECT_STREQ(e->name, "mCount");
    EXPECT_EQ(e->name, d.name); // the name is not copied
    EXPECT_EQ(e->type, 0xA10006u);
    EXPECT_EQ(e->owner, d.owner);
    EXPECT_EQ(e->address, &member);
    EXPECT_EQ(e->count, 12u);
    EXPECT_EQ(e->setter, d.setter);
    EXPECT_EQ(e->resize, d.resize);
    EXPECT_EQ(e->index, 3u);
    EXPECT_EQ(e->later, nullptr);
    EXPECT_EQ(e->earlier, nullptr);
    EXPECT_EQ(list.addProperty(static_cast<const ZtProperty*>(nullptr)), nullptr);
    EXPECT_EQ(list.getCount(), 1u);
}

TEST(ZtPropertyListTest, DerivedRegistrationFollowsTheBaseAndWinsLookUps) {
    tPropDerived object;
    ZtPropertyList list;
    object.registerProperties(&list);
    EXPECT_EQ(namesInOrder(list), (Names{"mValue", "mName", "Total", "mValue", "mFlag"}));

    ZtProperty* value = list.find("mValue");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->address, &object.mScale);
    EXPECT_EQ(value->getType(), ZtProperty::TYPE_F32);
    // The walk in registration order meets the base entry first.
    EXPECT_EQ(list.getFirst()->address, &object.mValue);

    EXPECT_EQ(list.find("mvalue"), nullptr);
    EXPECT_EQ(list.find(""), nullptr);
    EXPECT_EQ(list.find(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(list.find("Total")->getU32(), 14u);
}

TEST(ZtPropertyListTest, FindByTypeSkipsEntriesOfAnotherType) {
    tPropDerived object;
    ZtPropertyList list;
    object.registerProperties(&list);
    ZtProperty* asU32 = list.find(ZtProperty::TYPE_U32, "mValue");
    ASSERT_NE(asU32, nullptr);
    EXPECT_EQ(asU32->address, &object.mValue); // the later f32 entry is skipped
    EXPECT_EQ(list.find(ZtProperty::TYPE_F32, "mValue")->address, &object.mScale);
    EXPECT_EQ(list.find(ZtProperty::TYPE_BOOL, "mValue"), nullptr);
    // Flag bits do not take part in the comparison.
    EXPECT_NE(list.find(ZtProperty::TYPE_CSTRING, "mName"), nullptr);
}

// ---------------------------------------------------------------------------
// Insertion

TEST(ZtPropertyListTest, InsertCopyPlacesTheCopyAfterTheGivenEntry) {
    ZtPropertyList list;
    ZtProperty* only = list.insertCopy(named("X"), nullptr);
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(list.getHead(), only);
    EXPECT_EQ(list.getCount(), 1u);

    ZtProperty* y = list.addProperty(named("Y"));
    ZtProperty* first = list.insertCopy(named("W"), nullptr);
    EXPECT_EQ(list.getFirst(), first);
    EXPECT_EQ(list.getHead(), y);
    ZtProperty* middle = list.insertCopy(named("M"), only);
    EXPECT_EQ(namesInOrder(list), (Names{"W", "X", "M", "Y"}));
    EXPECT_EQ(middle->earlier, only);
    EXPECT_EQ(y->earlier, middle);
    EXPECT_EQ(list.getCount(), 4u);
    EXPECT_EQ(list.find("M"), middle);
}

TEST(ZtPropertyListTest, InsertCopyAfterTheLatestEntryBecomesTheLatest) {
    ZtPropertyList list;
    ZtProperty* a = list.addProperty(named("A"));
    ZtProperty* z = list.insertCopy(named("Z"), a);
    EXPECT_EQ(list.getHead(), z);
    EXPECT_EQ(list.getCount(), 2u);
    EXPECT_EQ(list.find("Z"), z);
    const auto before = ZtPropertyList::getPoolInfo().freeCount;
    list.clear();
    EXPECT_EQ(ZtPropertyList::getPoolInfo().freeCount, before + 2);
}

TEST(ZtPropertyListTest, InsertListPutsTheSourceInOrderBeforeEarlierEntries) {
    ZtPropertyList source;
    for (const char* n : {"s1", "s2", "s3"}) source.addProperty(named(n));
    ZtPropertyList list;
    for (const char* n : {"a", "b"}) list.addProperty(named(n));

    list.insertList(source, nullptr);
    EXPECT_EQ(namesInOrder(list), (Names{"s1", "s2", "s3", "a", "b"}));
    EXPECT_EQ(namesInOrder(source), (Names{"s1", "s2", "s3"}));
    EXPECT_NE(list.getFirst(), source.getFirst()); // copies, not the source entries

    list.insertList(source, list.find("a"));
    EXPECT_EQ(namesInOrder(list), (Names{"s1", "s2", "s3", "a", "s1", "s2", "s3", "b"}));
    EXPECT_EQ(list.getCount(), 8u);
}

TEST(ZtPropertyListTest, InsertListIntoItselfCopiesEachEntryOnce) {
    ZtPropertyList list;
    for (const char* n : {"a", "b"}) list.addProperty(named(n));
    list.insertList(list, list.getHead());
    EXPECT_EQ(namesInOrder(list), (Names{"a", "b", "a", "b"}));
    list.insertList(list, nullptr);
    EXPECT_EQ(namesInOrder(list), (Names{"a", "b", "a", "b", "a", "b", "a", "b"}));
    EXPECT_EQ(list.getCount(), 8u);
}

// ---------------------------------------------------------------------------
// Pool

TEST(ZtPropertyListTest, ClearedEntriesAreHandedOutBeforeNewSlots) {
    ZtPropertyList list;
    std::set<ZtProperty*> taken;
    for (int i = 0; i < 5; ++i) taken.insert(list.addProperty(named("e")));
    const auto before = ZtPropertyList::getPoolInfo();
    list.clear();
    EXPECT_EQ(list.getHead(), nullptr);
    EXPECT_EQ(list.getCount(), 0u);
    const auto cleared = ZtPropertyList::getPoolInfo();
    EXPECT_EQ(cleared.freeCount, before.freeCount + 5);

    ZtPropertyList again;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(taken.count(again.addProperty(named("f"))), 1u);
    const auto after = ZtPropertyList::getPoolInfo();
    EXPECT_EQ(after.currentUsed, before.currentUsed);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.freeCount, before.freeCount);
    EXPECT_EQ(namesInOrder(again), (Names{"f", "f", "f", "f", "f"}));
}

TEST(ZtPropertyListTest, DestroyingAListReturnsItsEntries) {
    ZtPropertyList* list = new ZtPropertyList();
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 3; ++i) list->addProperty(named("e"));
    const auto before = ZtPropertyList::getPoolInfo().freeCount;
    delete list;
    EXPECT_EQ(ZtPropertyList::getPoolInfo().freeCount, before + 3);
}

// Runs the body with ZtPropertyList's class served by a counting allocator
// on a category of its own.
class ZtPropertyPoolTest : public ::testing::Test {
protected:
    static constexpr u32 kCategory = 61;
    void SetUp() override {
        mOldCategory = ZtPropertyList::DTI.getCategory();
        mAllocator = new CountingAllocator();
        ZtAllocator::setCategoryAllocator(kCategory, mAllocator);
        ZtPropertyList::DTI.setCategory(kCategory);
    }
    void TearDown() override {
        mFiller.clear();
        ZtPropertyList::releasePool();
        ZtPropertyList::DTI.setCategory(mOldCategory);
        ZtAllocator::setCategoryAllocator(kCategory, nullptr);
        delete mAllocator;
    }
    // Takes entries until the next take needs a new block; returns how many.
    u32 drainPool() {
        const auto info = ZtPropertyList::getPoolInfo();
        const u32 room = info.blockCount == 0 ? ZtPropertyList::STATIC_BLOCK_ENTRIES
                                              : info.currentCapacity - info.currentUsed;
        const u32 n = info.freeCount + room;
        for (u32 i = 0; i < n; ++i) mFiller.addProperty(named("fill"));
        return n;
    }

    u32 mOldCategory = 0;
    CountingAllocator* mAllocator = nullptr;
    ZtPropertyList mFiller;
};

TEST_F(ZtPropertyPoolTest, AFullPoolGrowsByOneBlockFromTheClassAllocator) {
    const bool fresh = ZtPropertyList::getPoolInfo().blockCount == 0;
    const u32 drained = drainPool();
    if (fresh) {
        EXPECT_EQ(drained, ZtPropertyList::STATIC_BLOCK_ENTRIES);
    }
    EXPECT_EQ(mAllocator->mAllocCalls, 0u);
    const auto full = ZtPropertyList::getPoolInfo();
    EXPECT_EQ(full.freeCount, 0u);
    EXPECT_EQ(full.currentUsed, full.currentCapacity);

    ZtProperty* next = mFiller.addProperty(named("next"));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 1u);
    EXPECT_EQ(mAllocator->mLastAlignment, 16u);
    EXPECT_TRUE(mAllocator->contains(next));
    EXPECT_FALSE(ZtPropertyList::isStaticEntry(next));
    if (fresh) {
        EXPECT_TRUE(ZtPropertyList::isStaticEntry(next->earlier));
    }
    const auto grown = ZtPropertyList::getPoolInfo();
    EXPECT_EQ(grown.blockCount, full.blockCount + 1);
    EXPECT_EQ(grown.currentUsed, 1u);
    EXPECT_EQ(grown.currentCapacity, ZtPropertyList::BLOCK_ENTRIES);

    // The rest of the block is used before another allocation.
    for (u32 i = 1; i < ZtPropertyList::BLOCK_ENTRIES; ++i) ASSERT_NE(mFiller.addProperty(named("more")), nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 1u);
    ASSERT_NE(mFiller.addProperty(named("third")), nullptr);
    EXPECT_EQ(mAllocator->mAllocCalls, 2u);
    EXPECT_EQ(mFiller.getCount(), drained + ZtPropertyList::BLOCK_ENTRIES + 1);
    EXPECT_STREQ(mFiller.getHead()->name, "third");
}

TEST_F(ZtPropertyPoolTest, ReleasePoolFreesTheBlocksAndThePoolStartsOver) {
    drainPool();
    ASSERT_NE(mFiller.addProperty(named("dynamic")), nullptr);
    ASSERT_EQ(mAllocator->mAllocCalls, 1u);
    mFiller.clear();
    ZtPropertyList::releasePool();
    EXPECT_EQ(mAllocator->mFreeCalls, 1u);
    EXPECT_EQ(mAllocator->mLive, 0);
    const auto info = ZtPropertyList::getPoolInfo();
    EXPECT_EQ(info.blockCount, 1u);
    EXPECT_EQ(info.freeCount, ZtPropertyList::STATIC_BLOCK_ENTRIES);

    // Only static entries are handed out again.
    ZtPropertyList list;
    ZtProperty* e = list.addProperty(named("again"));
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(ZtPropertyList::isStaticEntry(e));
}

TEST_F(ZtPropertyPoolTest, AFailedBlockAllocationAddsNothing) {
    drainPool();
    mAllocator->mFailAll = true;
    ZtPropertyList list;
    EXPECT_EQ(list.addProperty(named("lost")), nullptr);
    EXPECT_EQ(list.insertCopy(named("lost"), nullptr), nullptr);
    EXPECT_EQ(list.getCount(), 0u);
    EXPECT_EQ(ZtPropertyList::newProperty(), nullptr);
    // Once the allocator recovers the pool grows again.
    mAllocator->mFailAll = false;
    EXPECT_NE(list.addProperty(named("back")), nullptr);
    EXPECT_EQ(list.getCount(), 1u);
}

TEST(ZtPropertyListTest, ListsBuiltOnSeveralThreadsNeverShareEntries) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    static const char* const kNames[kThreads] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int round = 0; round < kRounds; ++round) {
                ZtPropertyList list;
                for (u32 i = 0; i < 20; ++i) {
                    ZtProperty d = named(kNames[t]);
                    d.index = i;
                    list.addProperty(d);
                }
                u32 i = 0;
                for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later, ++i)
                    if (e->name != kNames[t] || e->index != i) ++failures[t];
                if (i != 20) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

// ---------------------------------------------------------------------------
// Type table

TEST(ZtPropertyListTest, TypeNamesAndSizesFollowTheTable) {
    struct Case {
        u32 type;
        const char* name;
        u32 size;
    };
    const Case cases[] = {
        {0, "undefined", 0},     {1, "class", 4},       {3, "bool", 1},          {7, "u64", 8},
        {14, "string", 4},       {19, "matrix44", 64},  {23, "property", 40},    {24, "event", 0},
        {32, "cstring", 4},      {33, "time", 8},       {37, "float3x3", 36},    {44, "Plane", 16},
        {48, "obb", 80},         {53, "ellpsoid", 32},  {56, "rangeu16", 4},     {62, "oscillator", 48},
        {63, "variable", 8},     {68, "rect3d_collision", 160}, {69, "plane_xz", 4}, {73, "rectf", 16},
        {74, "custom", 0},       {127, "custom", 0},    {128, "custom", 4},      {129, "custom", 0},
    };
    for (const Case& c : cases) {
        ZtProperty p;
        p.type = c.type | ZtProperty::FLAG_ACCESSOR | ZtProperty::FLAG_16;
        EXPECT_STREQ(p.getTypeName(), c.name) << c.type;
        EXPECT_EQ(p.getValueSize(), c.size) << c.type;
    }
}

TEST(ZtPropertyListTest, TypeNamesLookUpExactly) {
    // Every table name leads back to its own number.
    for (u32 i = 0; i < ZtProperty::TYPE_COUNT; ++i)
        EXPECT_EQ(getPropertyTypeByName(getPropertyTypeName(i)), i) << getPropertyTypeName(i);
    EXPECT_EQ(getPropertyTypeByName("Plane"), 44u);
    EXPECT_EQ(getPropertyTypeByName("plane"), 0u);
    EXPECT_EQ(getPropertyTypeByName("custom"), 128u);
    EXPECT_EQ(getPropertyTypeByName("vector"), 0u);
    EXPECT_EQ(getPropertyTypeByName(nullptr), 0u);
}

// ---------------------------------------------------------------------------
// Custom handlers

namespace {

class tNamedHandler final : public ZtPropertyHandler {
public:
    explicit tNamedHandler(const char* name) : mName(name) {}
    const char* getName() override { return mName; }
    u32 getValue(const ZtProperty*, Pair*) override { return 0; }
    void setValue(ZtProperty*, const Pair*, u32) override {}
    const char* mName;
};

} // namespace

TEST(ZtPropertyListTest, CustomTypesTakeTheSlotOfTheFirstHandlerWithTheirName) {
    tNamedHandler first("tHandlerA");
    tNamedHandler second("tHandlerB");
    tNamedHandler duplicate("tHandlerA");
    registerPropertyHandler(&first);
    registerPropertyHandler(&second);
    registerPropertyHandler(&duplicate);
    const s32 slotB = findPropertyHandlerSlot("tHandlerB");
    ASSERT_GE(slotB, 0);
    EXPECT_EQ(findPropertyHandler("tHandlerA"), &first);
    EXPECT_EQ(getPropertyHandler(128 + slotB), &second);
    EXPECT_EQ(getPropertyHandler((128 + slotB) | ZtProperty::FLAG_ARRAY), &second);
    EXPECT_EQ(getPropertyHandler(12), nullptr);
    EXPECT_EQ(getPropertyHandler(128 + 16), nullptr);
    EXPECT_EQ(findPropertyHandler("nothing"), nullptr);

    tPropBase owner;
    ZtProperty member(&owner, "mRef", "tHandlerB", &owner.mValue, 0x20, 4);
    EXPECT_EQ(member.type, 0x200000u | (128 + slotB));
    EXPECT_EQ(member.owner, &owner);
    EXPECT_EQ(member.address, &owner.mValue);
    EXPECT_EQ(member.count, 4u);
    EXPECT_EQ(member.index, 0u);
    EXPECT_EQ(member.later, nullptr);
    EXPECT_STREQ(member.getTypeName(), "custom");

    ZtProperty unknown(&owner, "mRef", "tNoSuchType", &owner.mValue, 0, 0);
    EXPECT_EQ(unknown.type, 128u);

    const ZtPropertyFn get = ZtProperty::getterFn<&tPropBase::getTotal>();
    ZtProperty viaAccessor(&owner, "Ref", "tHandlerB", get, nullptr, 0x1, nullptr, nullptr);
    EXPECT_EQ(viaAccessor.type, ZtProperty::FLAG_ACCESSOR | 0x10000u | (128 + slotB));
    EXPECT_EQ(viaAccessor.getter, get);
    EXPECT_EQ(viaAccessor.setter, nullptr);

    unregisterPropertyHandler(&first);
    unregisterPropertyHandler(&second);
    unregisterPropertyHandler(&duplicate);
    EXPECT_EQ(findPropertyHandler("tHandlerA"), nullptr);
    EXPECT_EQ(getPropertyHandler(128 + slotB), nullptr);
}

TEST(ZtPropertyListTest, ASeventeenthHandlerIsDroppedSilently) {
    std::vector<tNamedHandler*> handlers;
    for (u32 i = 0; i < ZtPropertyHandler::SLOT_COUNT; ++i) {
        handlers.push_back(new tNamedHandler("tFiller"));
        registerPropertyHandler(handlers.back());
    }
    tNamedHandler extra("tExtra");
    registerPropertyHandler(&extra);
    EXPECT_EQ(findPropertyHandler("tExtra"), nullptr);
    for (u32 i = 0; i < ZtPropertyHandler::SLOT_COUNT; ++i)
        EXPECT_NE(getPropertyHandler(128 + i), nullptr);
    for (tNamedHandler* h : handlers) {
        unregisterPropertyHandler(h);
        delete h;
    }
    // A freed slot takes the next registration.
    registerPropertyHandler(&extra);
    EXPECT_EQ(findPropertyHandler("tExtra"), &extra);
    unregisterPropertyHandler(&extra);
}
