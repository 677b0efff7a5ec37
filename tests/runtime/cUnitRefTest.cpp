#include "runtime/cUnitRef.h"

#include "framework/ZtObject.h"
#include "platform/PlatThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A unit stand-in: alive in the states created (1) and active (2).
class FakeUnit : public ZtObject {
public:
    explicit FakeUnit(u32 state) : mState(state) {}
    bool isAlive() override { return mState == 1 || mState == 2; }
    u32 mState;
};

std::vector<cUnitRef*> listed() {
    std::vector<cUnitRef*> refs;
    for (cUnitRef* r = cUnitRefList::get()->getHead(); r != nullptr; r = r->getNext()) refs.push_back(r);
    return refs;
}

TEST(cUnitRefListTest, ReferencesJoinInConstructionOrderAndLeaveOnDestruction) {
    const u32 before = cUnitRefList::get()->getCount();
    auto a = std::make_unique<cUnitRef>();
    auto b = std::make_unique<cUnitRef>();
    auto c = std::make_unique<cUnitRef>();
    std::vector<cUnitRef*> refs = listed();
    ASSERT_EQ(refs.size(), before + 3);
    EXPECT_EQ(refs[before], a.get());
    EXPECT_EQ(refs[before + 1], b.get());
    EXPECT_EQ(refs[before + 2], c.get());
    EXPECT_EQ(c->getPrev(), b.get());

    // Removing one from the middle keeps the links both ways.
    b.reset();
    refs = listed();
    ASSERT_EQ(refs.size(), before + 2);
    EXPECT_EQ(a->getNext(), c.get());
    EXPECT_EQ(c->getPrev(), a.get());
    a.reset();
    c.reset();
    EXPECT_EQ(cUnitRefList::get()->getCount(), before);
}

TEST(cUnitRefListTest, RemovingTheHeadMakesItsSuccessorTheHead) {
    ASSERT_EQ(cUnitRefList::get()->getHead(), nullptr) << "no reference lives outside the tests";
    auto first = std::make_unique<cUnitRef>();
    auto second = std::make_unique<cUnitRef>();
    EXPECT_EQ(cUnitRefList::get()->getHead(), first.get());
    first.reset();
    EXPECT_EQ(cUnitRefList::get()->getHead(), second.get());
    EXPECT_EQ(second->getPrev(), nullptr);
    second.reset();
    EXPECT_EQ(cUnitRefList::get()->getHead(), nullptr);
}

TEST(cUnitRefListTest, ValidateAllDropsUnitsThatAreNoLongerAlive) {
    struct Case {
        u32 state;
        bool kept;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
    for (const Case& c : cases) {
        FakeUnit unit(c.state);
        cUnitRef ref(&unit);
        cUnitRef empty;
        cUnitRefList::get()->validateAll();
        EXPECT_EQ(ref.get() != nullptr, c.kept) << "state " << c.state;
        EXPECT_EQ(empty.get(), nullptr);
    }
}

TEST(cUnitRefListTest, AKilledUnitReadsNullAfterTheNextWalkOnly) {
    FakeUnit unit(2);
    cUnitRef ref(&unit);
    unit.mState = 3;
    EXPECT_EQ(ref.get(), &unit);
    cUnitRefList::get()->validateAll();
    EXPECT_EQ(ref.get(), nullptr);
}

TEST(cUnitRefListTest, ACopyIsRegisteredOnItsOwn) {
    FakeUnit unit(2);
    cUnitRef original(&unit);
    const u32 count = cUnitRefList::get()->getCount();
    {
        cUnitRef copy(original);
        EXPECT_EQ(copy.get(), &unit);
        EXPECT_EQ(cUnitRefList::get()->getCount(), count + 1);
        cUnitRef other;
        other = original;
        EXPECT_EQ(other.get(), &unit);
        EXPECT_EQ(cUnitRefList::get()->getCount(), count + 2);
    }
    EXPECT_EQ(cUnitRefList::get()->getCount(), count);
    EXPECT_EQ(cUnitRefList::get()->getHead(), &original);
}

// References are made and destroyed on several threads while the list is walked.
TEST(cUnitRefListTest, ThreadsMayAddAndRemoveReferences) {
    FakeUnit unit(2);
    const u32 before = cUnitRefList::get()->getCount();
    std::vector<std::unique_ptr<plat::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<plat::Thread>([&unit]() -> uint32_t {
            for (int i = 0; i < 200; ++i) {
                cUnitRef a(&unit);
                cUnitRef b;
                cUnitRefList::get()->validateAll();
            }
            return 0;
        }));
    }
    for (auto& t : threads) t->resume();
    for (int i = 0; i < 50; ++i) cUnitRefList::get()->validateAll();
    for (auto& t : threads) EXPECT_EQ(t->join(), 0u);
    EXPECT_EQ(cUnitRefList::get()->getCount(), before);
}

} // namespace
