#include "CountingAllocator.h"
#include "framework/ZtMemory.h"
#include "framework/ZtNameTable.h"
#include "framework/ZtScalableAllocator.h"
#include "framework/ZtString.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Records named like engine classes, so the class-name table finds them.
// They are registered only inside the child processes that test the
// engine table (see inOwnProcess): the test program's own class tree keeps
// no second "cUnit", and the engine's classes of these names (other
// libraries) are not disturbed.

// Objects whose record is made at run time.
class tMemUnitObject : public ZtObject {
public:
    ZtDTI* getDTI() const override { return sRecord; }
    static void* operator new(size_t size) noexcept { return ztClassAlloc(sRecord, size, 16); }
    static void operator delete(void* p) noexcept { ztClassFree(sRecord, p); }
    static ZtDTI* sRecord;
    u32 mPayload[8] = {};
};
ZtDTI* tMemUnitObject::sRecord = nullptr;

class tMemLonerObject : public ZtObject {
public:
    ZtDTI* getDTI() const override { return sRecord; }
    static void* operator new(size_t size) noexcept { return ztClassAlloc(sRecord, size, 16); }
    static void operator delete(void* p) noexcept { ztClassFree(sRecord, p); }
    static ZtDTI* sRecord;
};
ZtDTI* tMemLonerObject::sRecord = nullptr;

// A record registered at run time: zero-filled storage, as static records
// have, and never freed (records are never unlinked).
template <class R = ZtDTI>
ZtDTI* makeRecord(const char* name, ZtDTI* parent, u32 size = 4) {
    void* storage = std::calloc(1, sizeof(R));
    return ::new (storage) R(name, parent, size, 0, 0, 0);
}

struct EngineNamed {
    ZtDTI* unit;          // "cUnit"
    ZtDTI* unitChild;     // named nowhere, parent cUnit
    ZtDTI* unitGrandChild;
    ZtDTI* aiObject;      // "cAIObject"
    ZtDTI* app;           // "sApp"
    ZtDTI* appItem;       // "sApp::Item"
    ZtDTI* uuid;          // "cUUID"
    ZtDTI* unitGadget;    // "cUnit::tMemGadget": its own chain names nothing
    ZtDTI* loner;         // named nowhere, no scope
};

EngineNamed registerEngineNamed() {
    EngineNamed r;
    r.unit = makeRecord("cUnit", &ZtObject::DTI, 16);
    r.unitChild = makeRecord<ZtDTIT<tMemUnitObject>>("tMemUnitChild", r.unit, sizeof(tMemUnitObject));
    r.unitGrandChild = makeRecord("tMemUnitGrandChild", r.unitChild);
    r.aiObject = makeRecord("cAIObject", &ZtObject::DTI);
    r.app = makeRecord("sApp", &ZtObject::DTI);
    r.appItem = makeRecord("sApp::Item", &ZtObject::DTI);
    r.uuid = makeRecord("cUUID", &ZtObject::DTI);
    r.unitGadget = makeRecord("cUnit::tMemGadget", &ZtObject::DTI);
    r.loner = makeRecord<ZtDTIT<tMemLonerObject>>("tMemLoner", &ZtObject::DTI, sizeof(tMemLonerObject));
    tMemUnitObject::sRecord = r.unitChild;
    tMemLonerObject::sRecord = r.loner;
    return r;
}

// Records for the assignment rules, with a table of their own.
ZtDTI gBase("tMemBase", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gMid("tMemMid", &gBase, 4, 0, 0, 0);
ZtDTI gLeaf("tMemLeaf", &gMid, 4, 0, 0, 0);
ZtDTI gOuter("tMemOuter", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gOuterInner("tMemOuter::Inner", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gOuterSub("tMemOuter::Sub", &gBase, 4, 0, 0, 0);
ZtDTI gOuterNode("tMemOuter::Node", &gBase, 4, 0, 0, 0);
ZtDTI gOuterNodeLeaf("tMemOuter::Node::Leaf", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gOuterTemplate("tMemOuter::Tmpl<tMemBase::x>", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gWrap("tMemWrap<a::b>", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gFirst("tMemFirst", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gPlain("tMemPlain", &ZtObject::DTI, 4, 0, 0, 0);
ZtDTI gPlainKid("tMemPlainKid", &gBase, 4, 0, 0, 0);
ZtDTI gOverride("tMemOverride", &gBase, 4, 0, 0, 0);
ZtDTI gOverrideKid("tMemOverrideKid", &gOverride, 4, 0, 0, 0);
// Outside ZtObject's subtree: never assigned.
ZtDTI gRootLevel("tMemRootLevel", nullptr, 4, 0, 0, 0);

// Small heaps for the set-up tests.
ZtHeapSizes smallHeaps() {
    ZtHeapSizes s;
    s.global = 8 << 20;
    s.temp = 1 << 20;
    s.resource = 2 << 20;
    s.system = 1 << 20;
    s.unit = 2 << 20;
    s.effect = 1 << 20;
    s.arrayString = 1 << 20;
    s.sound = 1 << 20;
    s.physics = 1 << 20;
    return s;
}

// setupMemory and the class-name table change process-wide state: those
// checks run in a child process of their own. The child collects its
// failures, prints them to its error output (shown by the parent when the
// check fails) and exits 1 when there were any.
template <class F>
void inOwnProcess(F body) {
    EXPECT_EXIT(
        {
            ::testing::TestPartResultArray results;
            {
                ::testing::ScopedFakeTestPartResultReporter collect(
                    ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
                body();
            }
            int failures = 0;
            for (int i = 0; i < results.size(); ++i) {
                const ::testing::TestPartResult& r = results.GetTestPartResult(i);
                if (!r.failed()) continue;
                ++failures;
                std::fprintf(stderr, "%s:%d: %s\n", r.file_name() ? r.file_name() : "?", r.line_number(),
                             r.message());
            }
            std::fflush(stderr);
            std::_Exit(failures == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

ZtScalableAllocator* heapOf(u32 category) {
    ZtAllocator* a = ZtAllocator::getCategoryAllocator(category);
    return a->isKindOf(&ZtScalableAllocator::DTI) ? static_cast<ZtScalableAllocator*>(a) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// Category names

TEST(MemoryCategoryNameTest, FirstTenAreNamedBeforeStartUp) {
    const char* names[] = {"DEFAULT", "GLOBAL",  "STRING",  "ARRAY",   "COLLISION",
                           "TEMPORARY", "DEVELOP", "UI", "COLLADA", "UNDEFINED"};
    for (u32 i = 0; i < 10; ++i) EXPECT_STREQ(ZtAllocator::getCategoryName(i), names[i]) << i;
    EXPECT_STREQ(ZtAllocator::getCategoryName(10), "");
    EXPECT_EQ(ZtAllocator::getCategoryCount(), 10u);
}

TEST(MemoryCategoryNameTest, NamesAreCutToSixtyThreeCharacters) {
    const std::string longName(100, 'x');
    ZtAllocator::setCategoryName(60, longName.c_str());
    EXPECT_EQ(std::string(ZtAllocator::getCategoryName(60)), longName.substr(0, 63));
    ZtAllocator::setCategoryName(60, nullptr);
    EXPECT_STREQ(ZtAllocator::getCategoryName(60), "");
    ZtAllocator::setCategoryName(64, "OUTSIDE"); // ignored
    EXPECT_STREQ(ZtAllocator::getCategoryName(64), "");
    ZtAllocator::setCategoryCount(200);
    EXPECT_EQ(ZtAllocator::getCategoryCount(), 64u);
    ZtAllocator::setCategoryCount(10);
}

// ---------------------------------------------------------------------------
// Name table

TEST(NameTableTest, FindsTheFirstEntryOfAName) {
    ZtNameTable* table = new ZtNameTable(8);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->add("alpha", 1), 0);
    EXPECT_EQ(table->add("beta", 2), 1);
    EXPECT_EQ(table->add("alpha", 3), 2);
    EXPECT_EQ(table->add("", 4), 3);
    EXPECT_EQ(table->getCount(), 4u);
    EXPECT_EQ(table->find("alpha"), 1u);
    EXPECT_EQ(table->find("beta"), 2u);
    EXPECT_EQ(table->find(""), 4u);
    // Byte-wise: no case folding, no prefixes.
    EXPECT_EQ(table->find("Alpha"), ZtNameTable::NOT_FOUND);
    EXPECT_EQ(table->find("alph"), ZtNameTable::NOT_FOUND);
    EXPECT_EQ(table->find("alphabet"), ZtNameTable::NOT_FOUND);
    EXPECT_EQ(table->find(nullptr), 0x7FFFFFFFu);
    delete table;
}

TEST(NameTableTest, FullTableRefusesEntries) {
    ZtNameTable* table = new ZtNameTable(2);
    EXPECT_EQ(table->add("a", 1), 0);
    EXPECT_EQ(table->add("b", 2), 1);
    EXPECT_EQ(table->add("c", 3), -1);
    EXPECT_EQ(table->addEmpty(4, 4), -1);
    EXPECT_EQ(table->getCount(), 2u);
    EXPECT_EQ(table->find("c"), ZtNameTable::NOT_FOUND);
    delete table;
}

TEST(NameTableTest, EmptyEntryIsFilledInPlace) {
    ZtNameTable* table = new ZtNameTable(4);
    const s32 i = table->addEmpty(5, 77);
    ASSERT_EQ(i, 0);
    char* text = table->getText(0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[5], 0);
    EXPECT_EQ(table->getLength(0), 5u);
    std::memcpy(text, "gamma", 5);
    EXPECT_EQ(table->find("gamma"), 77u);
    EXPECT_EQ(table->getValue(0), 77u);
    delete table;
}

class NameTableAllocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        mCounting = new CountingAllocator();
        mOld = ZtAllocator::getCategoryAllocator(0);
        ZtAllocator::setCategoryAllocator(0, mCounting);
    }
    void TearDown() override {
        ZtAllocator::setCategoryAllocator(0, mOld);
        delete mCounting;
    }
    CountingAllocator* mCounting = nullptr;
    ZtAllocator* mOld = nullptr;
};

TEST_F(NameTableAllocationTest, EverythingComesFromCategoryZeroAndGoesBack) {
    ZtNameTable* table = new ZtNameTable(10);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(mCounting->contains(table));
    table->add("one", 1);
    table->add("two", 2);
    EXPECT_EQ(mCounting->mLastAlignment, 16u);
    EXPECT_EQ(mCounting->mLive, 6); // table, pointer array, 2 entries, 2 texts
    EXPECT_TRUE(mCounting->contains(table->getText(1)));
    delete table;
    EXPECT_EQ(mCounting->mLive, 0);
}

TEST_F(NameTableAllocationTest, EntryThatCannotBeMadeLeavesAnEmptySlot) {
    ZtNameTable* table = new ZtNameTable(4);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->add("first", 1), 0);
    mCounting->mFailAll = true;
    EXPECT_EQ(table->add("lost", 2), 1); // the slot is used up
    mCounting->mFailAll = false;
    EXPECT_EQ(table->add("third", 3), 2);
    EXPECT_EQ(table->getCount(), 3u);
    EXPECT_EQ(table->getText(1), nullptr);
    EXPECT_EQ(table->find("lost"), ZtNameTable::NOT_FOUND);
    EXPECT_EQ(table->find("third"), 3u);
    delete table;
    EXPECT_EQ(mCounting->mLive, 0);
}

TEST_F(NameTableAllocationTest, TableThatCannotBeMadeIsNull) {
    mCounting->mFailAll = true;
    ZtNameTable* table = new ZtNameTable(4);
    mCounting->mFailAll = false;
    EXPECT_EQ(table, nullptr);
}

TEST(NameTableTest, TableWithoutRoomForItsPointersIsFull) {
    for (u32 capacity : {0u, 0x40000000u}) {
        ZtNameTable* table = new ZtNameTable(capacity);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->getCapacity(), 0u);
        EXPECT_EQ(table->add("x", 1), -1);
        EXPECT_EQ(table->find("x"), ZtNameTable::NOT_FOUND);
        delete table;
    }
}

TEST(ClassNameTableTest, HoldsTheEngineClassesInOrder) {
    ZtNameTable* table = createClassNameTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->getCapacity(), 400u);
    EXPECT_EQ(table->getCount(), 331u);
    std::map<u32, u32> perCategory;
    for (u32 i = 0; i < table->getCount(); ++i) ++perCategory[table->getValue(i)];
    const std::map<u32, u32> expected = {{0, 4},   {1, 14},  {3, 6},  {4, 9},  {6, 7},  {7, 3},
                                         {10, 69}, {11, 31}, {12, 114}, {13, 3}, {14, 31}, {15, 3},
                                         {16, 5},  {17, 5},  {18, 18}, {19, 7}, {21, 2}};
    EXPECT_EQ(perCategory, expected);
    struct Case {
        const char* name;
        u32 category;
    };
    const Case cases[] = {
        {"cUUID", 6},             // entered under 6 before 10
        {"ZtFCurve", 10},         // entered twice
        {"sApp", 0},
        {"sApp::Item", 11},
        {"cUnit", 12},
        {"cAIObject", 17},
        {"ZtAllocator", 0},
        {"rShaderCache", 21},
        {"cSetInfoSmMiniGame::cSetInfoStep::cMiniDemoSetting", 10},
        {"cSm9096Camera", 12},
        {"cGlassSequenceSe", 14},
        {"ZtObject", ZtNameTable::NOT_FOUND},
        {"cunit", ZtNameTable::NOT_FOUND},
    };
    for (const Case& c : cases) EXPECT_EQ(table->find(c.name), c.category) << c.name;
    delete table;
}

// ---------------------------------------------------------------------------
// Assigning categories

TEST(AssignCategoriesTest, ParentChainThenEnclosingScopes) {
    ZtNameTable* table = new ZtNameTable(16);
    table->add("tMemBase", 30);
    table->add("tMemOuter", 31);
    table->add("tMemWrap<a", 32); // only a scan that ignored the brackets would find it
    table->add("tMemFirst", 33);
    table->add("tMemFirst", 34);
    table->add("tMemOverride", 35);
    table->add("tMemRootLevel", 36);
    ZtDTI::assignCategories(table);
    delete table;

    struct Case {
        const ZtDTI* record;
        u32 category;
    };
    const Case cases[] = {
        {&gBase, 30},          {&gMid, 30},            {&gLeaf, 30},
        {&gOuter, 31},
        {&gOuterInner, 31},    // enclosing scope
        {&gOuterSub, 30},      // its own parent chain comes before the scope
        {&gOuterNodeLeaf, 30}, // inner scope's class and its chain before the outer scope
        {&gOuterTemplate, 31}, // the scope inside brackets is skipped
        {&gWrap, 0},           // no scope outside the brackets
        {&gFirst, 33},         // first entry wins
        {&gPlain, 0},          // named nowhere: keeps category 0
        {&gPlainKid, 30},
        {&gOverride, 35},      {&gOverrideKid, 35},
        {&gRootLevel, 0},      // not below ZtObject
        {&ZtObject::DTI, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.record->getCategory(), c.category) << c.record->getName();
}

TEST(AssignCategoriesTest, NamedRootObjectGivesEveryClassItsCategory) {
    inOwnProcess([] {
        ZtNameTable* table = new ZtNameTable(4);
        table->add("ZtObject", 40);
        table->add("tMemBase", 30);
        ZtDTI::assignCategories(table);
        delete table;
        EXPECT_EQ(ZtObject::DTI.getCategory(), 40u);
        EXPECT_EQ(gPlain.getCategory(), 40u);
        EXPECT_EQ(ZtScalableAllocator::DTI.getCategory(), 40u);
        EXPECT_EQ(gBase.getCategory(), 30u);
        EXPECT_EQ(gLeaf.getCategory(), 30u);
        EXPECT_EQ(gRootLevel.getCategory(), 0u);
    });
}

TEST(AssignCategoriesTest, EngineTableOnEngineClassNames) {
    inOwnProcess([] {
        const EngineNamed r = registerEngineNamed();
        ZtNameTable* table = createClassNameTable();
        ZtDTI::assignCategories(table);
        delete table;
        struct Case {
            const ZtDTI* record;
            u32 category;
        };
        const Case cases[] = {
            {r.unit, 12},           {r.unitChild, 12}, {r.unitGrandChild, 12},
            {r.aiObject, 17},       {r.app, 0},        {r.appItem, 11},
            {r.uuid, 6},            {r.unitGadget, 12}, {r.loner, 0},
            {&ZtAllocator::DTI, 0}, {&ZtScalableAllocator::DTI, 0},
        };
        for (const Case& c : cases) EXPECT_EQ(c.record->getCategory(), c.category) << c.record->getName();
    });
}

// ---------------------------------------------------------------------------
// Heap set-up

TEST(SetupMemoryTest, NineHeapsServeTheirCategories) {
    inOwnProcess([] {
        const ZtHeapSizes sizes = smallHeaps();
        setupMemory(sizes);

        struct Heap {
            const char* name;
            u32 type;
            u32 granuleIndex;
            u32 size;
            std::vector<u32> categories;
        };
        const Heap heaps[] = {
            {"\"Global\"", 0, 4, sizes.global, {1}},
            {"\"Temp\"", 0, 4, sizes.temp, {5}},
            {"\"Resource\"", 0, 4, sizes.resource, {4, 8, 10, 21}},
            {"\"System\"", 3, 1, sizes.system, {11, 13, 16}},
            {"\"Unit\"", 0, 4, sizes.unit, {12, 17, 19}},
            {"\"Effect\"", 1, 4, sizes.effect, {18}},
            {"\"Array/String\"", 0, 4, sizes.arrayString, {2, 3}},
            {"\"Sound\"", 0, 4, sizes.sound, {14}},
            {"\"Physics\"", 3, 4, sizes.physics, {15}},
        };
        std::vector<bool> served(64);
        for (const Heap& h : heaps) {
            ZtScalableAllocator* heap = heapOf(h.categories[0]);
            ASSERT_NE(heap, nullptr) << h.name;
            EXPECT_STREQ(heap->getName(), h.name);
            EXPECT_EQ(heap->getType(), h.type) << h.name;
            EXPECT_EQ(heap->getGranuleIndex(), h.granuleIndex) << h.name;
            EXPECT_EQ(heap->getAttr(), 0x0006) << h.name;
            EXPECT_EQ(heap->getManagerCount(), 7u) << h.name;
            EXPECT_EQ(heap->getTotalSize(), h.size) << h.name;
            for (u32 c : h.categories) {
                EXPECT_EQ(ZtAllocator::getCategoryAllocator(c), heap) << h.name << " " << c;
                served[c] = true;
            }
            // The heap objects themselves are category 0 objects.
            EXPECT_FALSE(heap->contains(heap));
        }
        for (u32 c = 0; c < 64; ++c) {
            if (served[c]) continue;
            EXPECT_EQ(ZtAllocator::getCategoryAllocator(c), ZtAllocator::getDefault()) << c;
        }

        EXPECT_EQ(ZtString::getAllocator(), ZtAllocator::getCategoryAllocator(2));

        const char* names[] = {"RESOURCE", "SYSTEM",  "UNIT", "AREA", "SOUND",      "PHYSICS", "NETWORK",
                               "AI",       "EFFECT",  "GUI",  "INSTANCING",  "SHADER", "TEST_UNIT"};
        for (u32 i = 0; i < 13; ++i) EXPECT_STREQ(ZtAllocator::getCategoryName(10 + i), names[i]);
        EXPECT_STREQ(ZtAllocator::getCategoryName(1), "GLOBAL");
        EXPECT_STREQ(ZtAllocator::getCategoryName(23), "");
        EXPECT_EQ(ZtAllocator::getCategoryCount(), 23u);
    });
}

TEST(SetupMemoryTest, DefaultHeapSizes) {
    inOwnProcess([] {
        setupMemory();
        const u32 sizes[][2] = {{1, 0x2000000}, {5, 0x4000000}, {10, 0xC000000}, {11, 0x4000000}, {12, 0x2300000},
                                {18, 0x800000}, {2, 0xD00000},  {14, 0x5A00000}, {15, 0xB00000}};
        for (const auto& s : sizes) {
            ZtScalableAllocator* heap = heapOf(s[0]);
            ASSERT_NE(heap, nullptr) << s[0];
            EXPECT_EQ(heap->getTotalSize(), s[1]) << s[0];
            EXPECT_EQ(heap->getRegionCount(), s[1] >= 0x8000000 ? 4u : 1u) << s[0];
        }
    });
}

TEST(SetupMemoryTest, ClassesAllocateFromTheirHeaps) {
    inOwnProcess([] {
        const EngineNamed r = registerEngineNamed();
        setupMemory(smallHeaps());
        ZtScalableAllocator* unit = heapOf(12);
        ZtScalableAllocator* system = heapOf(11);
        ASSERT_TRUE(unit && system);
        EXPECT_EQ(ZtDTI::getAllocator(r.unit), unit);
        EXPECT_EQ(ZtDTI::getAllocator(r.unitGrandChild), unit);
        EXPECT_EQ(ZtDTI::getAllocator(r.aiObject), unit);
        EXPECT_EQ(ZtDTI::getAllocator(r.appItem), system);
        EXPECT_EQ(ZtDTI::getAllocator(r.app), ZtAllocator::getDefault());
        EXPECT_EQ(ZtDTI::getAllocator(r.uuid), ZtAllocator::getDefault());
        EXPECT_EQ(ZtDTI::getAllocator(r.loner), ZtAllocator::getDefault());

        const u32 before = unit->getUsedSize();
        ZtObject* made = r.unitChild->newInstance(0);
        tMemUnitObject* direct = new tMemUnitObject();
        ASSERT_TRUE(made && direct);
        EXPECT_TRUE(unit->contains(made));
        EXPECT_TRUE(unit->contains(direct));
        EXPECT_EQ(made->getDTI(), r.unitChild);
        EXPECT_GT(unit->getUsedSize(), before);
        delete made;
        delete direct;
        EXPECT_EQ(unit->getUsedSize(), before);

        const u32 defaultUsed = ZtAllocator::getDefault()->getUsedSize();
        tMemLonerObject* loner = new tMemLonerObject();
        EXPECT_GT(ZtAllocator::getDefault()->getUsedSize(), defaultUsed);
        delete loner;
        EXPECT_EQ(ZtAllocator::getDefault()->getUsedSize(), defaultUsed);
    });
}

TEST(SetupMemoryTest, BlocksMadeBeforeSetUpStillFreeAfterIt) {
    inOwnProcess([] {
        ZtAllocator* d = ZtAllocator::getDefault();
        auto* early = new std::vector<int>(1000, 7);
        ZtString earlyText("made before the heaps");

        setupMemory(smallHeaps());
        const u32 defaultUsed = d->getUsedSize();
        ZtScalableAllocator* global = heapOf(1);
        ZtScalableAllocator* strings = heapOf(2);
        ASSERT_TRUE(global && strings);
        EXPECT_FALSE(global->contains(early->data()));

        // Global new now takes memory from the Global heap.
        const u32 globalUsed = global->getUsedSize();
        auto* late = new std::vector<int>(1000, 9);
        EXPECT_TRUE(global->contains(late));
        EXPECT_TRUE(global->contains(late->data()));
        const u32 stringsUsed = strings->getUsedSize();
        ZtString lateText("made after");
        EXPECT_TRUE(strings->contains(lateText.c_str()));

        // Early blocks go back to the default allocator, late ones to their heaps.
        EXPECT_EQ((*early)[999], 7);
        delete early;
        const u32 afterVector = d->getUsedSize();
        EXPECT_EQ(afterVector, defaultUsed - 1000 * sizeof(int) - sizeof(std::vector<int>));
        earlyText.release();
        EXPECT_LT(d->getUsedSize(), afterVector);
        delete late;
        lateText.release();
        EXPECT_EQ(global->getUsedSize(), globalUsed);
        EXPECT_EQ(strings->getUsedSize(), stringsUsed);

        // Several threads allocating at once through global new.
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < 3000; ++i) {
                    std::vector<char> v(16 + (i * 37 + t) % 3000, char(t));
                    std::string s(40 + i % 200, 'x');
                    if (v.back() != char(t) || s.size() < 40) std::abort();
                }
            });
        }
        for (std::thread& th : threads) th.join();
        threads.clear();
        threads.shrink_to_fit();
        EXPECT_EQ(global->getUsedSize(), globalUsed);
        EXPECT_EQ(global->checkConsistency(), nullptr);
    });
}
