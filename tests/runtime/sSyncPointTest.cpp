#include "runtime/sSyncPoint.h"

#include "framework/ZtPropertyList.h"
#include "runtime/sPatch.h"
#include "runtime/sTool.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<u32> gCalls;

void record(u32 argument) { gCalls.push_back(argument); }

// An object whose liveness the test decides.
class Target : public ZtObject {
public:
    bool isAlive() override { return mAlive; }
    void hit(u32 argument) { gCalls.push_back(1000 + argument); }
    bool mAlive = true;
};

class sSyncPointTest : public ::testing::Test {
protected:
    void SetUp() override { gCalls.clear(); }
    void TearDown() override { delete mSystem; }

    sSyncPoint* make(u32 bytes) {
        mSystem = sSyncPoint::create(bytes);
        return mSystem;
    }

    sSyncPoint* mSystem = nullptr;
};

TEST_F(sSyncPointTest, GamePoolGives341EntriesAPoint) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(sSyncPoint::get(), s);
    EXPECT_EQ(sSyncPoint::getPoolSize(), 2048u);
    EXPECT_EQ(sSyncPoint::getRingCapacity(), 341u);
    EXPECT_EQ(s->getCurrentPoint(), -1);
    for (u32 k = 0; k < sSyncPoint::POINT_COUNT; ++k) {
        EXPECT_EQ(s->getElement(k).mCallbackWPtr, 340u);
        EXPECT_EQ(s->getElement(k).mCallbackRPtr, 0u);
        ASSERT_NE(s->getElement(k).mpRing, nullptr);
    }
    // The rings lie one after the other, each on a 16-byte boundary.
    for (u32 k = 1; k < sSyncPoint::POINT_COUNT; ++k) {
        const auto* previous = reinterpret_cast<const u8*>(s->getElement(k - 1).mpRing);
        const auto* ring = reinterpret_cast<const u8*>(s->getElement(k).mpRing);
        EXPECT_GE(ring - previous, ptrdiff_t(341 * sizeof(sSyncPoint::Entry)));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ring) % 16, 0u);
    }
}

// Byte counts whose six rings would not fit (or hold no entry) are refused:
// 0x5000 rounds up to the same 2,048-entry pool as 0x6000 but is smaller.
TEST_F(sSyncPointTest, InitRefusesCountsWhoseRingsDoNotFit) {
    for (u32 bytes : {0u, 1u, 11u, 72u, 0x5000u}) {
        EXPECT_EQ(make(bytes), nullptr) << bytes;
        EXPECT_EQ(sSyncPoint::get(), nullptr);
    }
    // Passing a point without the system does nothing.
    sSyncPoint::pass(0);
    sSyncPoint::Scope scope(3);
}

TEST_F(sSyncPointTest, AnEmptyPointReturnsAtOnce) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    s->signal(2);
    EXPECT_EQ(s->getCurrentPoint(), 2);
    EXPECT_EQ(s->getElement(2).mCallbackRPtr, 0u);
    EXPECT_TRUE(gCalls.empty());
}

TEST_F(sSyncPointTest, PendingCallsRunInOrderOnceAtTheirPoint) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    Target target;
    ASSERT_TRUE(s->add(1, &record, 7));
    ASSERT_TRUE(s->add<&Target::hit>(1, &target, 8));
    ASSERT_TRUE(s->add(1, &record, 0)); // argument 0 is still an entry
    ASSERT_TRUE(s->add(4, &record, 9));
    s->signal(0);
    EXPECT_TRUE(gCalls.empty());
    sSyncPoint::pass(1);
    EXPECT_EQ(gCalls, (std::vector<u32>{7, 1008, 0}));
    EXPECT_EQ(s->getElement(1).mCallbackRPtr, 3u);
    s->signal(1);
    EXPECT_EQ(gCalls.size(), 3u);
    sSyncPoint::Scope scope(4);
    EXPECT_EQ(gCalls.back(), 9u);
    EXPECT_EQ(s->getCurrentPoint(), 4);
}

TEST_F(sSyncPointTest, ACallOnADeadObjectIsDropped) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    Target dead;
    Target alive;
    ASSERT_TRUE(s->add<&Target::hit>(0, &dead, 1));
    ASSERT_TRUE(s->add<&Target::hit>(0, &alive, 2));
    dead.mAlive = false;
    s->signal(0);
    EXPECT_EQ(gCalls, (std::vector<u32>{1002}));
    // The dropped entry is gone: nothing is left for the next pass.
    dead.mAlive = true;
    s->signal(0);
    EXPECT_EQ(gCalls.size(), 1u);
}

// A pool of 384 bytes holds 32 entries, 5 a point; one entry always stays
// empty, so four calls fit, and the ring wraps around.
TEST_F(sSyncPointTest, ARingKeepsOneEmptyEntryAndWrapsAround) {
    sSyncPoint* s = make(384);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sSyncPoint::getRingCapacity(), 5u);
    for (u32 round = 0; round < 3; ++round) {
        gCalls.clear();
        for (u32 i = 0; i < 4; ++i) EXPECT_TRUE(s->add(5, &record, i + 1)) << round << " " << i;
        EXPECT_FALSE(s->add(5, &record, 99));
        s->signal(5);
        EXPECT_EQ(gCalls, (std::vector<u32>{1, 2, 3, 4}));
    }
    EXPECT_EQ(s->getElement(5).mCallbackRPtr, 12u % 5u);
}

TEST_F(sSyncPointTest, AddRefusesBadPointsAndMissingFunctions) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    Target target;
    EXPECT_FALSE(s->add(-1, &record, 1));
    EXPECT_FALSE(s->add(6, &record, 1));
    EXPECT_FALSE(s->add(0, nullptr, 1));
    EXPECT_FALSE(s->add(0, &target, nullptr, 1));
    s->signal(6);
    s->signal(-1);
    EXPECT_EQ(s->getCurrentPoint(), -1);
}

TEST_F(sSyncPointTest, Properties) {
    sSyncPoint* s = make(0x6000);
    ASSERT_NE(s, nullptr);
    ZtPropertyList list;
    s->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    ZtProperty* pool = list.getAt(0);
    EXPECT_STREQ(pool->name, "Pool size");
    EXPECT_EQ(pool->getType(), ZtProperty::TYPE_U32);
    EXPECT_NE(pool->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    EXPECT_EQ(pool->getU32(), 2048u);

    ZtProperty* info = list.getAt(1);
    EXPECT_STREQ(info->name, "mCallbackInfo");
    EXPECT_EQ(info->getType(), ZtProperty::TYPE_CLASS);
    EXPECT_NE(info->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    EXPECT_EQ(info->getCount(), 6u);
    info->index = 3;
    ZtObject* element = info->getObject();
    EXPECT_EQ(element, &s->getElement(3));
    ZtPropertyList elementList;
    element->registerProperties(&elementList);
    ASSERT_NE(elementList.find("mCallbackWPtr"), nullptr);
    EXPECT_EQ(elementList.find("mCallbackWPtr")->getU32(), 340u);
    ASSERT_NE(elementList.find("mCallbackRPtr"), nullptr);
}

TEST(sToolTest, ToolAndPatchSystemsPublishTheirInstance) {
    ZtObject* tool = sTool::DTI.newInstance();
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(sToolBase::get(), tool);
    auto* t = static_cast<sTool*>(tool);
    EXPECT_STREQ(t->getObjectText(nullptr), "");
    EXPECT_STREQ(t->getClassText(nullptr), "");
    delete tool;
    EXPECT_EQ(sToolBase::get(), nullptr);

    ZtObject* patch = sPatch::DTI.newInstance();
    ASSERT_NE(patch, nullptr);
    auto* p = static_cast<sPatch*>(patch);
    EXPECT_EQ(sPatch::get(), p);
    EXPECT_EQ(p->mCount, 0u);
    for (u8 b : p->mData) ASSERT_EQ(b, 0);
    delete patch;
    EXPECT_EQ(sPatch::get(), nullptr);
}

} // namespace
