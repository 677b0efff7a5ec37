// The world traversal over scroll collision units: every unit the filter
// rules select and whose box meets the query reaches the scroll-unit
// visitor exactly once.

#include "collision/scroll/uScrollCollisionGeometry.h"
#include "tests/RandomCases.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <map>
#include <random>
#include <set>

using namespace collisiontest;

namespace {

using Unit = uScrollCollisionGeometry;

struct Visits {
    std::map<const Unit*, u32> count;
    static u32 onUnit(const ZtGeometry*, nCollisionQuery::QueryContext*, void* unit, void* user) {
        ++static_cast<Visits*>(user)->count[static_cast<const Unit*>(unit)];
        return 0x101; // only the low byte comes back
    }
};

class ScrollTraverseTest : public CollisionFixture {};

TEST_F(ScrollTraverseTest, VisitsMatchAnEnumerationWithTheFilterRules) {
    std::mt19937 rng(1234);
    std::uniform_real_distribution<f32> pos(-50.f, 50.f), size(0.5f, 6.f);
    std::vector<std::unique_ptr<Unit>> units;
    std::vector<std::unique_ptr<cUnit>> owners;
    for (int i = 0; i < 60; ++i) {
        owners.push_back(std::make_unique<cUnit>());
        auto u = std::make_unique<Unit>();
        u->getFilter().setScrGroupIndex(u8(rng() % 4));
        u->setScrType(1u << (rng() % 3));
        u->setBeFlag(rng() % 6 == 0 ? cUnit::STATE_CREATED : cUnit::STATE_ACTIVE);
        u->setMoveFlag(rng() % 7 != 0);
        if (rng() % 3 == 0) u->setOwner(owners.back().get());
        ZtGeomAABB box;
        const f32 s = size(rng);
        box.mAABB = ZtAABB{ZtVector3(-s, -s, -s), ZtVector3(s, s, s)};
        const u32 words[8] = {0x3FFFFFFF, 0, 0, 0, 0, 0, 0, 0};
        u->setGeometry(box, words, 0);
        u->setReserveMatrix(translation(pos(rng), pos(rng), pos(rng)), rng() % 2 == 0);
        u->init();
        units.push_back(std::move(u));
    }
    mCollision->move();
    // A second frame moves some of them (the moving trees get leaves too).
    for (auto& u : units)
        if (rng() % 2 == 0) u->setReserveMatrix(translation(pos(rng), pos(rng), pos(rng)), false);
    mCollision->move();

    for (int q = 0; q < randomCases(300); ++q) {
        SCOPED_TRACE(q);
        sCollision::Param param;
        param.mGroupMask = rng() % 16;
        param.mAttrMask = rng() % 8;
        param.mTargetMask = rng() % 5 == 0 ? 7u : 15u;
        param.mbSearchScr = rng() % 6 == 0 ? 0 : 1;
        const Unit* excluded = nullptr;
        if (rng() % 4 == 0) {
            excluded = units[rng() % units.size()].get();
            param.mIgnoreKind = sCollision::Param::IGNORE_SCR;
            param.mpIgnoreObject = const_cast<Unit*>(excluded);
        }
        if (rng() % 4 == 0) param.mpIgnoreUnit = owners[rng() % owners.size()].get();
        const ZtVector3 c(pos(rng), pos(rng), pos(rng));
        const f32 r = size(rng) * 3;
        ZtGeomAABB query;
        query.mAABB = ZtAABB{c - ZtVector3(r, r, r), c + ZtVector3(r, r, r)};

        Visits visits;
        sCollision::QueryContext work(mCollision, &param);
        work.mpUser = &visits;
        work.callbacks().mpScroll = &Visits::onUnit;
        const u32 result = mCollision->traverse(&query, &work);

        std::set<const Unit*> expected;
        for (const auto& u : units) {
            const ZtAABB& b = u->getBounds();
            const bool meets = b.minpos.x <= query.mAABB.maxpos.x && query.mAABB.minpos.x <= b.maxpos.x &&
                               b.minpos.y <= query.mAABB.maxpos.y && query.mAABB.minpos.y <= b.maxpos.y &&
                               b.minpos.z <= query.mAABB.maxpos.z && query.mAABB.minpos.z <= b.maxpos.z;
            const bool selected = (u->getFilter().mScrGroup & param.mGroupMask) != 0 &&
                                  (u->getScrType() & param.mAttrMask) != 0;
            const bool live = u->getBeFlag() == cUnit::STATE_ACTIVE && u->getMoveFlag();
            const bool owner = u->getOwner() != nullptr && u->getOwner() == param.mpIgnoreUnit;
            const bool searched = param.mbSearchScr != 0 && (param.mTargetMask & 8u) != 0;
            if (meets && selected && live && !owner && u.get() != excluded && searched) expected.insert(u.get());
        }
        std::set<const Unit*> got;
        for (const auto& [u, n] : visits.count) {
            EXPECT_EQ(n, 1u) << "each unit once";
            got.insert(u);
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(result, expected.empty() ? 0u : 1u);
    }
}

TEST_F(ScrollTraverseTest, HitRecordsNameTheUnitsElementAndPlacement) {
    Unit unit;
    unit.setBeFlag(cUnit::STATE_ACTIVE);
    unit.setMoveFlag(true);
    unit.setReserveMatrix(translation(0, 3, 0), false);
    unit.init();
    mCollision->move();
    EXPECT_TRUE(mCollision->getSbcObject().getRegistered(0)->isRegist());
    struct Probe {
        static u32 onUnit(const ZtGeometry*, nCollisionQuery::QueryContext* work, void* u, void*) {
            sCollision::SbcInfo hit;
            hit.setScr(static_cast<Unit*>(u), work->mpSystem->getCurrentBufferSlot(work->mSlot),
                       work->mpSystem->getPreviousBufferSlot(work->mSlot));
            hit.setScrFace(0);
            return hit.mpMatrix[0]->m[3][1] == 3.f && hit.getHitAttribute() == 0x3FFFFFFFu ? 1u : 0u;
        }
    };
    sCollision::Param param;
    sCollision::QueryContext work(mCollision, &param);
    work.callbacks().mpScroll = &Probe::onUnit;
    EXPECT_EQ(mCollision->traverseBox(ZtVector4(-1, -1, -1, 0), ZtVector4(1, 1, 1, 0), &work), 1u);
}

} // namespace
