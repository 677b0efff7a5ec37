// The unit manager's draw-pass brackets reach the primitive system, and a
// parallel close sorts on job threads and draws each part into the list of
// the thread that took it.

#include "runtime/sMain.h"
#include "runtime/sUnit.h"
#include "tests/render/prim/PrimTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace primtest;

TEST(sPrimitiveLinkTest, DrawPassBracketsPushAndCloseTheListsTag) {
    Fixture f;
    ASSERT_NE(sUnit::sRenderLink.beginBatch, nullptr);
    ASSERT_NE(sUnit::sRenderLink.endBatch, nullptr);
    sUnit::sRenderLink.beginBatch(f.list.draw, nullptr, 0, 1);
    cPrim* p = f.system.getPrim(f.list.draw, 5, nullptr);
    EXPECT_EQ(p->mTagDepth, 1u);
    EXPECT_EQ(p->getTagKind(), 1u);
    const auto v = vertices(4, 1);
    ASSERT_TRUE(p->addPrimitive(11, 0, 10, v.data(), 4, nullptr));
    sUnit::sRenderLink.endBatch(f.list.draw, nullptr, 0);
    EXPECT_EQ(p->mTagDepth, 0u);
    EXPECT_EQ(indexedDraws(f.list.draw).size(), 1u);
}

TEST(sPrimitiveLinkTest, LinksAreRemovedWithTheSystem) {
    { Fixture f; }
    EXPECT_EQ(sUnit::sRenderLink.beginBatch, nullptr);
    EXPECT_EQ(sUnit::sRenderLink.endBatch, nullptr);
}

TEST(sPrimitiveParallelTest, PartsAreDrawnIntoTheListsOfTheThreadsThatTookThem) {
    sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
    ASSERT_NE(main, nullptr);
    main->setJobThreadNum(4);
    main->move();
    {
        Fixture f;
        constexpr u32 PARTS = 4, BATCHES = 3, PER_BATCH = 200;
        drawtest::List extra[PARTS - 1] = {drawtest::List(1 << 12), drawtest::List(1 << 12), drawtest::List(1 << 12)};
        cDraw* lists[PARTS] = {f.list.draw, extra[0].draw, extra[1].draw, extra[2].draw};
        for (u32 i = 1; i < PARTS; ++i) {
            extra[i - 1].begin();
            lists[i]->mContextNo = i;
        }
        f.system.beginFrame(PARTS);
        ASSERT_EQ(f.system.beginTag(f.list.draw, lists, PARTS, 1), 0u);
        u32 tag = 0;
        for (u32 b = 0; b < BATCHES; ++b) {
            cPrim* p = f.system.getPrim(lists[b], 5, nullptr);
            for (u32 i = 0; i < PER_BATCH; ++i, ++tag) {
                const auto v = vertices(4, tag);
                // Distinct blend modes and spread depths: no two records join.
                ASSERT_TRUE(p->addPrimitive(11 | ((tag % 34) << 5), 0, (tag * 7919) % 30000, v.data(), 4, nullptr));
            }
        }
        ASSERT_EQ(f.system.endTag(f.list.draw, lists, PARTS), 0u);

        std::set<u32> seen;
        std::vector<u32> perPart(PARTS, 0);
        for (cDraw* l : lists) {
            for (const Draw& d : indexedDraws(l)) {
                const u32 part = d.key & 0xFFF;
                ASSERT_LT(part, PARTS);
                ++perPart[part];
                seen.insert(d.vertex[0].tag[0]);
            }
        }
        EXPECT_EQ(seen.size(), BATCHES * PER_BATCH);
        EXPECT_EQ(perPart, (std::vector<u32>{150, 150, 150, 150}));
    }
    delete main;
    cSystem::setThreading(false);
}

} // namespace

namespace {

TEST(sPrimitiveBatchHandoutTest, ScreenBatchesTakeTheirPassAndTheOwnersPriority) {
    primtest::Fixture f;
    struct Case {
        u32 mode, pass;
    };
    for (const Case c : {Case{2, 22}, Case{1, 16}, Case{0, 16}}) {
        cPrim* p = f.system.getScreenPrim(f.list.draw, c.mode, reinterpret_cast<void*>(0x5A5A00));
        ASSERT_EQ(p, f.system.getBatch(0));
        EXPECT_EQ(p->mPass, c.pass) << c.mode;
        EXPECT_EQ(p->mPriority, 0x5A5Au);
    }
    f.list->mContextNo = 3;
    EXPECT_EQ(f.system.getPrim(f.list.draw, 37, nullptr), f.system.getBatch(3));
    EXPECT_EQ(f.system.getBatch(3)->mPass, 5u);
    f.list->mContextNo = sPrimitive::PRIM_NUM;
    EXPECT_EQ(f.system.getPrim(f.list.draw, 1, nullptr), nullptr);
    EXPECT_EQ(f.system.beginTag(f.list.draw, nullptr, 0, 0), 9u);
    EXPECT_EQ(f.system.endTag(f.list.draw, nullptr, 0), 10u);
}

} // namespace
