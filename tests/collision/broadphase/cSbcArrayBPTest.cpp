#include "collision/broadphase/cSbcArrayBP.h"

#include "collision/mesh/rCollision.h"
#include "tests/collision/broadphase/SbcRegistryTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace sbcregistrytest;

using nSbcRegistry::Box;
using nSbcRegistry::cSbcArrayBP;
using nSbcRegistry::Sbc;

void expectBox(const f32* mn, const f32* mx, f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    EXPECT_FLOAT_EQ(mn[0], x0);
    EXPECT_FLOAT_EQ(mn[1], y0);
    EXPECT_FLOAT_EQ(mn[2], z0);
    EXPECT_FLOAT_EQ(mx[0], x1);
    EXPECT_FLOAT_EQ(mx[1], y1);
    EXPECT_FLOAT_EQ(mx[2], z1);
}

void expectLeafBox(const Node* leaf, f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) {
    ASSERT_NE(leaf, nullptr);
    expectBox(&leaf->mAABB.minpos.x, &leaf->mAABB.maxpos.x, x0, y0, z0, x1, y1, z1);
}

// Makes the entry's (or part's) matrix moving: two different placements.
void makeMoving(nCollision::cScrCollisionMoveMatrix& mm, f32 x) {
    // The first placement that differs from the start counts as still.
    const ZtMatrix first = translation(-1000.0f, 0, 0);
    const ZtMatrix a = translation(x - 10.0f, 0, 0);
    const ZtMatrix b = translation(x, 0, 0);
    mm.set(&first, false, true);
    mm.set(&a, false, true);
    mm.set(&b, false, true);
    ASSERT_TRUE(mm.isSet());
    ASSERT_FALSE(mm.isStop());
}

TEST(cSbcArrayBP, RegistrationReusesReleasedAndEmptySlots) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    EXPECT_EQ(reg.regist(m.mesh, 0x5, 3), 0u);
    Sbc* e0 = reg.get(0);
    EXPECT_EQ(e0->mRefCount, 1u);
    EXPECT_EQ(e0->mFilter.mScrType, 0x5u);
    EXPECT_EQ(e0->getTree(), 3u);
    EXPECT_EQ(m.mesh->getRefCount(), 2);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 3).getLeafNum(), 1u);

    e0->mRefCount = 0;
    e0->release();
    EXPECT_EQ(m.mesh->getRefCount(), 1);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 3).getLeafNum(), 0u);
    EXPECT_EQ(e0->getPartNum(), 0u);

    EXPECT_EQ(reg.regist(m.mesh, 0x5, 3), 0u);
    EXPECT_EQ(reg.get(0), e0);
    EXPECT_EQ(e0->mRefCount, 1u);

    EXPECT_EQ(reg.regist(m.mesh, 1, 0), 1u);
    EXPECT_EQ(reg.regist(m.mesh, 1, 0), 2u);
    // Slot 1 emptied: the next registration makes a new entry there.
    Sbc* e1 = reg.get(1);
    delete e1;
    reg.set(1, nullptr);
    EXPECT_EQ(reg.regist(m.mesh, 1, 0), 1u);
    ASSERT_NE(reg.get(1), nullptr);
    EXPECT_EQ(reg.get(1)->mIndex, 1u);
    EXPECT_EQ(reg.getLength(), 3u);
    EXPECT_EQ(reg.getCapacity(), 16u);
    for (u32 i = 3; i < 17; ++i) EXPECT_EQ(reg.regist(m.mesh, 1, 0), i);
    EXPECT_EQ(reg.getCapacity(), 32u);
}

TEST(cSbcArrayBP, PartsStartUnplacedAndOwned) {
    MeshHandle m(3);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
    ASSERT_EQ(e->getPartNum(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        const Sbc::Parts* p = e->getPart(i);
        EXPECT_EQ(p->mIndex, i);
        EXPECT_EQ(p->mpOwner, e);
        EXPECT_EQ(p->mMovable, 1);
        EXPECT_EQ(p->mCategory, -1);
        EXPECT_EQ(p->mpLeaf, nullptr);
    }
    EXPECT_EQ(e->getPart(3), nullptr);
    EXPECT_EQ(e->mCategory, -1);
    expectLeafBox(e->mpLeaf, 0, 0, 0, 3, 1, 1);
}

TEST(cSbcArrayBP, EntryLeavesTreesWhileAllPartsHoldLeaves) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
    reg.setPartCategory(e->getPart(0), 0);
    EXPECT_NE(e->mpLeaf, nullptr);
    EXPECT_EQ(e->mPartsInTrees, 1u);
    reg.setPartCategory(e->getPart(1), 1);
    EXPECT_EQ(e->mpLeaf, nullptr);
    EXPECT_EQ(e->mPartsInTrees, 2u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 0u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STILL_PARTS, 0).getLeafNum(), 1u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING_PARTS, 0).getLeafNum(), 1u);
    // Switching between the parts trees keeps the count.
    reg.setPartCategory(e->getPart(1), 0);
    EXPECT_EQ(e->mPartsInTrees, 2u);
    EXPECT_EQ(e->mpLeaf, nullptr);

    reg.setPartCategory(e->getPart(0), -1);
    EXPECT_EQ(e->mPartsInTrees, 1u);
    EXPECT_EQ(e->mCategory, -1);
    expectLeafBox(e->mpLeaf, 0, 0, 0, 2, 1, 1);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STATIC, 0).getLeafNum(), 1u);

    // An entry with a still matrix comes back into the still tree, a moving
    // one into the moving tree.
    reg.setPartCategory(e->getPart(0), 0);
    const ZtMatrix id = ZtMatrix::identity();
    e->mMoveMatrix.set(&id, true, true);
    reg.setPartCategory(e->getPart(0), -1);
    EXPECT_EQ(e->mCategory, 0);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STILL, 0).getLeafNum(), 1u);
    reg.setPartCategory(e->getPart(0), 0);
    makeMoving(e->mMoveMatrix, 5);
    reg.setPartCategory(e->getPart(0), -1);
    EXPECT_EQ(e->mCategory, 1);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING, 0).getLeafNum(), 1u);
    expectLeafBox(e->mpLeaf, 0, 0, 0, 2, 1, 1);

    // A new part count takes every part out of the trees first.
    e->setPartCount(5);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_STILL_PARTS, 0).getLeafNum(), 0u);
    EXPECT_EQ(e->mPartsInTrees, 0u);
    EXPECT_EQ(e->getPartNum(), 5u);
}

struct PartBoxCase {
    const char* name;
    int placements; // 0: no matrix, 1: identity still, 2: moved by (10, 0, 0)
    f32 expect[6];
};

TEST(cSbcArrayBP, PartWorldBoxes) {
    const PartBoxCase cases[] = {
        {"no matrix", 0, {1, 0, 0, 2, 1, 1}},
        {"identity, still", 1, {0, -1, -1, 3, 2, 2}},
        {"moved by ten", 2, {0, -1, -1, 13, 2, 2}},
    };
    for (const PartBoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshHandle m(2);
        cSbcArrayBP reg;
        Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
        Sbc::Parts* p = e->getPart(1);
        const ZtMatrix a = ZtMatrix::identity();
        if (c.placements == 1) p->mMoveMatrix.set(&a, true, true);
        if (c.placements == 2) makeMoving(p->mMoveMatrix, 10);
        ASSERT_EQ(p->mMoveMatrix.isStop(), c.placements < 2);
        Box box;
        ASSERT_TRUE(p->calcBox(&box));
        expectBox(box.mMin, box.mMax, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.expect[4], c.expect[5]);
        EXPECT_EQ(box.mMin[3], 0.0f);
        EXPECT_EQ(box.mMax[3], 0.0f);
        // The part's leaf stores the same box; getBox reads it back.
        reg.setPartCategory(p, c.placements == 2 ? 1 : 0);
        expectLeafBox(p->mpLeaf, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.expect[4], c.expect[5]);
        Box got;
        ASSERT_TRUE(p->getBox(&got));
        expectBox(got.mMin, got.mMax, c.expect[0], c.expect[1], c.expect[2], c.expect[3], c.expect[4], c.expect[5]);
        // Out of the tree, getBox carries the box without growth.
        reg.setPartCategory(p, -1);
        ASSERT_TRUE(p->getBox(&got));
        const f32 g = c.placements == 0 ? 0.0f : 1.0f;
        expectBox(got.mMin, got.mMax, c.expect[0] + g, c.expect[1] + g, c.expect[2] + g, c.expect[3] - g,
                  c.expect[4] - g, c.expect[5] - g);
    }
}

TEST(cSbcArrayBP, PartBoxWithoutMeshIsEmpty) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
    Sbc::Parts detached;
    detached.mpOwner = e;
    detached.mIndex = 7; // no such group
    Box box;
    EXPECT_FALSE(detached.calcBox(&box));
    EXPECT_FALSE(detached.getBox(&box));
    EXPECT_EQ(box.mMin[0], 3.4028235e+38f);
    EXPECT_EQ(box.mMax[2], -3.4028235e+38f);
    Sbc::Parts orphan;
    EXPECT_FALSE(orphan.getLocalBox(&box));
}

TEST(cSbcArrayBP, EntryWorldBoxFollowsBothPlacements) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
    Box box;
    e->calcBox(&box);
    expectBox(box.mMin, box.mMax, 0, 0, 0, 2, 1, 1);
    makeMoving(e->mMoveMatrix, 10);
    e->calcBox(&box);
    expectBox(box.mMin, box.mMax, 0, 0, 0, 12, 1, 1);
    // A rotation about y by 90 degrees: x -> -z, z -> x.
    ZtMatrix r = ZtMatrix::identity();
    r.m[0][0] = 0;
    r.m[0][2] = -1;
    r.m[2][0] = 1;
    r.m[2][2] = 0;
    e->mMoveMatrix.set(&r, true, true);
    e->calcBox(&box);
    expectBox(box.mMin, box.mMax, 0, 0, -2, 1, 1, 0);
}

TEST(cSbcArrayBP, ZeroRowGivesZeroExtentNotNaN) {
    MeshHandle m(1);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 0));
    ZtMatrix flat = translation(4, 5, 6);
    flat.m[1][0] = flat.m[1][1] = flat.m[1][2] = 0.0f; // y row left open
    e->mMoveMatrix.set(&flat, true, true);
    Box box;
    e->calcBox(&box);
    for (u32 k = 0; k < 3; ++k) {
        EXPECT_FALSE(std::isnan(box.mMin[k]));
        EXPECT_FALSE(std::isnan(box.mMax[k]));
    }
    expectBox(box.mMin, box.mMax, 4, 5, 6, 5, 5, 7);
}

TEST(cSbcArrayBP, ChangeGroupCarriesLeavesAndCategories) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    Sbc* e = reg.get(reg.regist(m.mesh, 1, 2));
    reg.removeSbc(e);
    makeMoving(e->mMoveMatrix, 10);
    reg.insertSbc(e, 1);
    ASSERT_EQ(e->mCategory, 1);
    Sbc::Parts* p = e->getPart(0);
    makeMoving(p->mMoveMatrix, 20);
    reg.setPartCategory(p, 1);
    const ZtAABB entryBox = e->mpLeaf->mAABB;
    const ZtAABB partBox = p->mpLeaf->mAABB;

    e->setGroup(0x30); // lowest bit: group 4
    EXPECT_EQ(e->getTree(), 4u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING, 2).getLeafNum(), 0u);
    EXPECT_EQ(reg.tree(cSbcArrayBP::SET_MOVING_PARTS, 2).getLeafNum(), 0u);
    const auto moving = leavesOf(reg.tree(cSbcArrayBP::SET_MOVING, 4));
    const auto parts = leavesOf(reg.tree(cSbcArrayBP::SET_MOVING_PARTS, 4));
    ASSERT_EQ(moving.count(e), 1u);
    ASSERT_EQ(parts.count(p), 1u);
    EXPECT_EQ(e->mCategory, 1);
    EXPECT_EQ(p->mCategory, 1);
    expectLeafBox(e->mpLeaf, entryBox.minpos.x, entryBox.minpos.y, entryBox.minpos.z, entryBox.maxpos.x,
                  entryBox.maxpos.y, entryBox.maxpos.z);
    expectLeafBox(p->mpLeaf, partBox.minpos.x, partBox.minpos.y, partBox.minpos.z, partBox.maxpos.x,
                  partBox.maxpos.y, partBox.maxpos.z);

    e->setGroup(0); // no bit: group 0
    EXPECT_EQ(e->getTree(), 0u);
    EXPECT_EQ(leavesOf(reg.tree(cSbcArrayBP::SET_MOVING, 0)).count(e), 1u);
    EXPECT_EQ(leavesOf(reg.tree(cSbcArrayBP::SET_MOVING_PARTS, 0)).count(p), 1u);
}

TEST(cSbcArrayBP, GroupIndexAboveTreeCountPicksTreeByMaskBit) {
    MeshHandle m(1);
    cSbcArrayBP reg;
    const u8 groups[] = {31, 32, 40, 255};
    for (u8 g : groups) {
        SCOPED_TRACE(int(g));
        Sbc* e = reg.get(reg.regist(m.mesh, 1, g));
        nCollision::cScrCommonFilter f;
        f.setScrGroupIndex(g);
        const u32 tree = f.getScrGroupTree();
        ASSERT_LT(tree, cSbcArrayBP::GROUP_NUM);
        EXPECT_EQ(e->getTree(), tree);
        EXPECT_EQ(leavesOf(reg.tree(cSbcArrayBP::SET_STATIC, tree)).count(e), 1u);
    }
}

TEST(cSbcArrayBP, ClearTreesEmptiesStaticAndPartsTrees) {
    MeshHandle m(2);
    cSbcArrayBP reg;
    Sbc* a = reg.get(reg.regist(m.mesh, 1, 0));
    Sbc* b = reg.get(reg.regist(m.mesh, 1, 7));
    reg.setPartCategory(b->getPart(0), 0);
    reg.setPartCategory(a->getPart(1), 1);
    reg.clearTrees();
    for (u32 g = 0; g < cSbcArrayBP::GROUP_NUM; ++g) {
        EXPECT_FALSE(reg.tree(cSbcArrayBP::SET_STATIC, g).hasRoot());
        EXPECT_FALSE(reg.tree(cSbcArrayBP::SET_STILL_PARTS, g).hasRoot());
        EXPECT_FALSE(reg.tree(cSbcArrayBP::SET_MOVING_PARTS, g).hasRoot());
    }
}

// A random script of registrations, releases, group changes, part placements
// and entry categories; after every step the 160 trees hold exactly the
// entries and parts the brute-force model over the registered objects says,
// with the boxes worked out from each object.
TEST(cSbcArrayBP, TreesMatchBruteForceUnderRandomScript) {
    std::vector<std::unique_ptr<MeshHandle>> meshes;
    for (u32 i = 0; i < 4; ++i) meshes.push_back(std::make_unique<MeshHandle>(i + 1, f32(i) * 3.0f));
    cSbcArrayBP reg;
    std::mt19937 rng(1234);
    auto pick = [&](u32 n) { return u32(rng() % n); };
    for (u32 step = 0; step < 600; ++step) {
        const u32 op = pick(7);
        Sbc* e = reg.getLength() > 0 ? reg.get(pick(reg.getLength())) : nullptr;
        if (op == 0 || e == nullptr) {
            reg.regist(meshes[pick(4)]->mesh, 1, u8(pick(40)));
        } else if (e->mpMesh == nullptr) {
            continue;
        } else if (op == 1) {
            e->mRefCount = 0;
            e->release();
        } else if (op == 2) {
            e->setGroup(pick(3) == 0 ? 0u : (1u << pick(32)));
        } else if (op == 3 || op == 4) {
            Sbc::Parts* p = e->getPart(pick(e->getPartNum()));
            if (pick(2) == 0) makeMoving(p->mMoveMatrix, f32(pick(50)));
            else {
                const ZtMatrix t = translation(f32(pick(50)), 1, 0);
                p->mMoveMatrix.set(&t, true, true);
            }
            reg.setPartCategory(p, s32(pick(3)) - 1);
        } else if (op == 5 && e->mpLeaf != nullptr) {
            const s32 category = s32(pick(3)) - 1;
            reg.removeSbc(e);
            if (category == 1) makeMoving(e->mMoveMatrix, f32(pick(50)));
            reg.insertSbc(e, category);
        }

        std::map<void*, ZtAABB> found[cSbcArrayBP::SET_NUM][cSbcArrayBP::GROUP_NUM];
        for (u32 s = 0; s < cSbcArrayBP::SET_NUM; ++s)
            for (u32 g = 0; g < cSbcArrayBP::GROUP_NUM; ++g) found[s][g] = leavesOf(reg.tree(s, g));
        u32 expectedLeaves = 0;
        for (u32 i = 0; i < reg.getLength(); ++i) {
            const Sbc* x = reg.get(i);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->mIndex, i);
            if (x->mpMesh == nullptr) {
                EXPECT_EQ(x->mpLeaf, nullptr);
                continue;
            }
            const u32 g = x->getTree();
            ASSERT_LT(g, cSbcArrayBP::GROUP_NUM);
            u32 inTrees = 0;
            for (u32 k = 0; k < x->getPartNum(); ++k) {
                const Sbc::Parts* p = x->getPart(k);
                if (p->mCategory == -1) {
                    EXPECT_EQ(p->mpLeaf, nullptr);
                    continue;
                }
                ++inTrees;
                ++expectedLeaves;
                const auto& leaves = found[cSbcArrayBP::partSet(p->mCategory)][g];
                auto it = leaves.find(const_cast<Sbc::Parts*>(p));
                ASSERT_NE(it, leaves.end()) << "step " << step;
                Box want;
                ASSERT_TRUE(p->calcBox(&want));
                expectBox(&it->second.minpos.x, &it->second.maxpos.x, want.mMin[0], want.mMin[1], want.mMin[2],
                          want.mMax[0], want.mMax[1], want.mMax[2]);
            }
            EXPECT_EQ(x->mPartsInTrees, inTrees) << "step " << step;
            const bool allParts = x->getPartNum() > 0 && inTrees == x->getPartNum();
            EXPECT_EQ(x->mpLeaf == nullptr, allParts) << "step " << step;
            if (x->mpLeaf != nullptr) {
                ++expectedLeaves;
                const auto& leaves = found[cSbcArrayBP::entrySet(x->mCategory)][g];
                auto it = leaves.find(const_cast<Sbc*>(x));
                ASSERT_NE(it, leaves.end()) << "step " << step;
                expectBox(&it->second.minpos.x, &it->second.maxpos.x, x->mpMesh->mHeader.mMin[0],
                          x->mpMesh->mHeader.mMin[1], x->mpMesh->mHeader.mMin[2], x->mpMesh->mHeader.mMax[0],
                          x->mpMesh->mHeader.mMax[1], x->mpMesh->mHeader.mMax[2]);
            }
        }
        u32 total = 0;
        for (u32 s = 0; s < cSbcArrayBP::SET_NUM; ++s)
            for (u32 g = 0; g < cSbcArrayBP::GROUP_NUM; ++g) total += u32(found[s][g].size());
        ASSERT_EQ(total, expectedLeaves) << "step " << step;
    }
}

} // namespace
