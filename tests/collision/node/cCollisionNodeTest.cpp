#include "collision/node/cCollisionNode.h"

#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <vector>

namespace {

using namespace nCollision;
using nodetest::Bytes;

// Records every hit and every pair the filter saw.
struct Listener : ZtObject {
    struct Hit {
        u32 i, j;
        ZtCollision::Contact contact;
    };
    std::vector<Hit> hits;
    u32 pairs = 0;
    u32 stopAfter = ~0u;

    void onHit(cCollisionNodeObject*, cCollisionNodeObject*, u32 i, u32 j, ZtCollision::Contact* c, void*) {
        hits.push_back({i, j, *c});
    }
    bool pairFilter(cCollisionNodeObject*, cCollisionNodeObject*, u32, u32, void*) { return pairs++ < stopAfter; }
};

const auto HIT = static_cast<cCollisionNodeObject::HitMethod>(&Listener::onHit);
const auto PAIR = static_cast<cCollisionNodeObject::PairFilter>(&Listener::pairFilter);

ZtGeomSphere sphereAt(f32 x, f32 y, f32 z, f32 r) {
    ZtGeomSphere s;
    s.mSphere = ZtSphere{{x, y, z}, r};
    return s;
}

void fill(cCollisionNodeObject& node, std::initializer_list<ZtGeomConvex*> shapes, uintptr_t group) {
    for (ZtGeomConvex* s : shapes) node.addGeometry(s, 1u, 0u, nullptr, true, false);
    node.Group = group;
    node.update();
}

TEST(cCollisionNode, FiltersStopTheCheckWhereTheyShould) {
    ZtGeomSphere a = sphereAt(0, 0, 0, 1), b = sphereAt(1.5f, 0, 0, 1), far = sphereAt(50, 0, 0, 1);
    struct Case {
        const char* name;
        uintptr_t groupB;
        u32 attrB;
        bool farB;
        u32 stopAfter;
        bool group, attribute, bounds;
        u16 tests, hits;
    };
    const Case cases[] = {
        {"pair tested", 2, 1, false, ~0u, true, true, true, 1, 1},
        {"same group", 1, 1, false, ~0u, false, false, false, 0, 0},
        // Groups that differ only above 32 bits are different groups.
        {"wide group", uintptr_t(1) | (uintptr_t(1) << 40), 1, false, ~0u, true, true, true, 1, 1},
        {"no shared attribute", 2, 0, false, ~0u, true, false, false, 0, 0},
        {"far apart", 2, 1, true, ~0u, true, true, false, 0, 0},
        {"pair filter stops", 2, 1, false, 0, true, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cCollisionNodeObject n1, n2;
        fill(n1, {&a}, 1);
        fill(n2, {c.farB ? &far : &b}, c.groupB);
        n2.Attribute = c.attrB;
        Listener listener;
        listener.stopAfter = c.stopAfter;
        cCollisionNodeObject::CheckResult r;
        n1.checkNode(r, n2, 0, &listener, HIT, nullptr, PAIR, nullptr);
        EXPECT_EQ(r.mbGroup, c.group);
        EXPECT_EQ(r.mbAttribute, c.attribute);
        EXPECT_EQ(r.mbBounds, c.bounds);
        EXPECT_EQ(r.mTests, c.tests);
        EXPECT_EQ(r.mHits, c.hits);
        EXPECT_EQ(listener.hits.size(), c.hits);
    }
}

TEST(cCollisionNode, CheckKindsAgreeWithTheGeometryPairFunctions) {
    ZtGeomSphere s0 = sphereAt(0, 0, 0, 1);
    ZtGeomSphere s1 = sphereAt(1.8f, 0, 0, 1);
    ZtGeomSphere s2 = sphereAt(2.5f, 0.5f, 0, 1);
    ZtGeomCapsule cap;
    cap.mCapsule = ZtCapsule{ZtVector3(2.5f, -1, 0), ZtVector3(2.5f, 1, 0), 0.4f};
    ZtGeomOBB box;
    box.mOBB = ZtOBB{nodetest::makeMatrix(0.5f, 0.2f, ZtVector3(0.5f, 1.2f, 0)), ZtVector3(0.5f, 0.5f, 0.5f)};
    cCollisionNodeObject n1, n2;
    fill(n1, {&s0, &box}, 1);
    fill(n2, {&s1, &s2, &cap}, 2);
    n1.mMovement = ZtVector3(1.0f, 0.3f, 0);
    n2.mMovement = ZtVector3(-0.5f, 0, 0);
    for (u32 kind = 0; kind <= 5; ++kind) {
        SCOPED_TRACE(kind);
        Listener listener;
        cCollisionNodeObject::CheckResult r;
        n1.checkNode(r, n2, kind, &listener, HIT, nullptr, nullptr, nullptr);
        // Brute force: every active pair with touching boxes, through the
        // pair functions themselves.
        u32 tests = 0, hits = 0;
        for (u32 i = 0; i < n1.getGeometryNum(); ++i)
            for (u32 j = 0; j < n2.getGeometryNum(); ++j) {
                const cGeometry* a = n1.getGeometry(i);
                const cGeometry* b = n2.getGeometry(j);
                if (!a->overlapsAABB(*b)) continue;
                ++tests;
                ZtCollision::Contact c;
                c.distance = FLT_MAX;
                bool hit = false;
                if (kind == 0) hit = a->Geometry->testGeometry(b->Geometry);
                if (kind == 1 || kind == 2) hit = a->Geometry->contactGeometry(b->Geometry, &c);
                if (kind == 3) hit = a->Geometry->sweepGeometry(b->Geometry, &n1.mMovement, &c);
                if (kind == 4)
                    hit = a->Geometry->sweepMovingGeometry(b->Geometry, &n1.mMovement, &n2.mMovement, &c, nullptr);
                hits += hit;
            }
        EXPECT_GT(tests, 1u);
        EXPECT_EQ(r.mTests, tests);
        EXPECT_EQ(r.mHits, hits);
        if (kind == 0) EXPECT_GT(hits, 0u);
        if (kind == 5) EXPECT_EQ(hits, 0u);
    }
}

TEST(cCollisionNode, SlotsFillAndCompact) {
    ZtGeomSphere s = sphereAt(0, 0, 0, 1);
    cCollisionNodeObject node;
    EXPECT_EQ(node.addGeometry(&s, false), 0);
    EXPECT_EQ(node.addGeometry(&s, false), 1);
    EXPECT_EQ(node.addGeometry(&s, false), 2);
    EXPECT_TRUE(node.removeGeometry(1, false));
    EXPECT_EQ(node.getGeometryNum(), 3u);
    EXPECT_EQ(node.getGeometry(1), nullptr);
    EXPECT_EQ(node.addGeometry(&s, true), 1);
    EXPECT_EQ(node.insertGeometry(&s, 0, false), 0);
    EXPECT_EQ(node.getGeometryNum(), 4u);
    EXPECT_TRUE(node.getGeometry(2)->LocalAllocate); // moved up by one
    EXPECT_TRUE(node.removeGeometry(0, true));
    EXPECT_EQ(node.getGeometryNum(), 3u);
    EXPECT_TRUE(node.getGeometry(1)->LocalAllocate);
    EXPECT_FALSE(node.removeGeometry(3, true));
    EXPECT_EQ(node.getShape(7), nullptr);
    EXPECT_EQ(node.getAttribute(7), 0u);

    // A class that is not a geometry wrapper is refused.
    cCollisionNode odd(&cScrCommonFilter::DTI);
    EXPECT_EQ(odd.getEditDTI(), nullptr);
    EXPECT_STREQ(odd.getEditDTIName(), "NoRegist");
    EXPECT_EQ(odd.addGeometry(&s, false), -1);
    EXPECT_EQ(odd.insertGeometry(&s, 0, false), -1);
}

TEST(cCollisionNode, NotifyTellsTheOwnerOncePerMark) {
    struct Owner : ZtObject {
        int calls = 0;
        void step() { ++calls; }
    } owner;
    cCollisionNodeObject node;
    node.setOwner(&owner, static_cast<cCollisionNodeObject::OwnerCallback>(&Owner::step));
    node.notify();
    node.notify();
    EXPECT_EQ(owner.calls, 1);
    EXPECT_FALSE(node.testAndMark(true));
    node.clearMark();
    EXPECT_TRUE(node.testAndMark(false));
    node.notify();
    EXPECT_EQ(owner.calls, 2);
}

std::string emptyWrapperRecord() { return Bytes().u8(1).u32v(0).raw(std::string(32, '\0')).u32v(7).u32v(8).u8(0).u32v(0).s; }

TEST(cCollisionNode, RecordMatchesBytesWrittenByHand) {
    cCollisionNodeObject node;
    ZtGeomSphere s = sphereAt(0, 0, 0, 1);
    node.addGeometry(nullptr, 7, 8, nullptr, false, false);
    node.addGeometry(&s, false);
    node.removeGeometry(1, false);
    node.Attribute = 0x30;
    node.mUserValue = 0x44;
    // Node: active, count 2, slot 0 present with its record, slot 1 empty,
    // the union of the wrapper boxes (the shapeless wrapper's zero box), then
    // attribute, user value, flag, no user.
    Bytes b;
    b.u8(1).u32v(2).u8(1).raw(emptyWrapperRecord()).u8(0);
    for (int i = 0; i < 8; ++i) b.f32v(0.f);
    b.u32v(0x30).u32v(0x44).u8(0).u32v(0);
    EXPECT_EQ(nodetest::writeRecord(node), b.s);

    cCollisionNodeObject back;
    ASSERT_TRUE(nodetest::readRecord(back, b.s));
    EXPECT_EQ(back.getGeometryNum(), 2u);
    EXPECT_EQ(back.getUserID(0), 8u);
    EXPECT_EQ(back.getAttribute(0), 7u);
    EXPECT_EQ(back.getGeometry(1), nullptr);
    EXPECT_EQ(back.Attribute, 0x30u);
    EXPECT_EQ(back.mUserValue, 0x44u);
}

TEST(cCollisionNode, UserObjectsRoundTripAndCopiesNeverOwnThem) {
    cCollisionNodeObject node;
    auto* user = new cScrCommonFilter();
    user->mScrType = 0x77;
    node.setUserData(user);
    node.AutoDelete = true;
    const std::string bytes = nodetest::writeRecord(node);
    cCollisionNodeObject back;
    ASSERT_TRUE(nodetest::readRecord(back, bytes));
    ASSERT_NE(ztCast<cScrCommonFilter>(back.mpUserDataPtr), nullptr);
    EXPECT_EQ(static_cast<cScrCommonFilter*>(back.mpUserDataPtr)->mScrType, 0x77u);

    {
        cCollisionNodeObject copy;
        copy.copy(node);
        EXPECT_EQ(copy.mpUserDataPtr, user);
        EXPECT_FALSE(copy.AutoDelete);
    }
    EXPECT_EQ(user->mScrType, 0x77u);
}

TEST(cCollisionNode, CorruptRecordsAreRefused) {
    Bytes box;
    for (int i = 0; i < 8; ++i) box.f32v(0.f);
    const std::string tail = Bytes().u32v(1).u32v(2).u8(0).u32v(0).s;
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"empty node", Bytes().u8(1).u32v(0).raw(box.s).raw(tail).s, true},
        {"count past the bytes", Bytes().u8(1).u32v(0x7FFFFFFF).raw(box.s).s, false},
        {"count one too many", Bytes().u8(1).u32v(33).raw(box.s).s, false},
        {"bad wrapper shape", Bytes().u8(1).u32v(1).u8(1).u8(1).u32v(0x99999).raw(box.s).s, false},
        {"unknown user class", Bytes().u8(1).u32v(0).raw(box.s).u32v(1).u32v(2).u8(0).u32v(0x5555).s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cCollisionNodeObject node;
        EXPECT_EQ(nodetest::readRecord(node, c.bytes), c.ok);
    }
}

TEST(cCollisionNode, PropertiesPublishWideValues) {
    cCollisionNodeObject node;
    ZtPropertyList list;
    node.registerProperties(&list);
    list.find("Attribute(Bit)")->setU32(0x99);
    EXPECT_EQ(node.Attribute, 0x99u);
    node.Group = uintptr_t(&node);
    EXPECT_EQ(list.find("Group")->getU64(), u64(uintptr_t(&node)));
    const ZtProperty* addr = list.find("ZtObject* ");
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->getType(), u32(ZtProperty::TYPE_U64));
    EXPECT_NE(addr->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    EXPECT_STREQ(list.find("EditDTI")->getString(), "nCollision::cGeometryExpansion");
}

} // namespace

#include "collision/node/sCollisionNode.h"

namespace {

TEST(sCollisionNode, GroupsAreTheNodesOwnAddressesAndHitsReachTheOwner) {
    ZtGeomSphere s = sphereAt(0, 0, 0, 1);
    sCollision::Node a(&s, 0x3, 7, nullptr);
    sCollision::Node b(&s, 0x1, 8, nullptr);
    EXPECT_EQ(a.Group, u64(reinterpret_cast<uintptr_t>(&a)));
    EXPECT_NE(a.Group, b.Group);
    EXPECT_EQ(a.getShape(0), &s);
    EXPECT_EQ(a.getAttribute(0), 0x3u);
    EXPECT_EQ(a.getUserID(0), 7u);
    EXPECT_FALSE(a.getGeometry(0)->LocalAllocate);

    // Records the nine arguments the owner hears.
    struct Owner : ZtObject {
        u32 calls = 0;
        u32 kind = 0, user = 0, a5 = 0, self = 0, other = 0, a8 = 0;
        const cCollisionNodeObject* me = nullptr;
        const cCollisionNodeObject* from = nullptr;
        const ZtCollision::Contact* contact = nullptr;
        u32 onHit(u32 k, cCollisionNodeObject* n, cCollisionNodeObject* o, ZtCollision::Contact* c, u32 u, u32 x5,
                  u32 si, u32 oi, u32 x8) {
            ++calls;
            kind = k, me = n, from = o, contact = c, user = u, a5 = x5, self = si, other = oi, a8 = x8;
            return 40 + k;
        }
    } owner;
    ZtCollision::Contact contact;
    EXPECT_EQ(a.notifyHit(1, &b, 55, &contact, 0, 2, 3, 0), 0u) << "no owner yet";
    a.setHitCallback(&owner, nullptr);
    EXPECT_EQ(a.notifyHit(1, &b, 55, &contact, 0, 2, 3, 0), 0u) << "no method yet";
    EXPECT_EQ(owner.calls, 0u);
    a.setHitCallback(&owner, static_cast<sCollision::Node::HitMethod>(&Owner::onHit));
    EXPECT_EQ(a.Owner, &owner);
    // Incoming (kind, a2, a3, a4, a5, a6, a7, a8) goes out as (kind, this
    // node, a2, a4, a3, a5, a6, a7, a8); the result is the method's.
    EXPECT_EQ(a.notifyHit(6, &b, 55, &contact, 11, 2, 3, 12), 46u);
    EXPECT_EQ(owner.calls, 1u);
    EXPECT_EQ(owner.kind, 6u);
    EXPECT_EQ(owner.me, &a);
    EXPECT_EQ(owner.from, &b);
    EXPECT_EQ(owner.contact, &contact);
    EXPECT_EQ(owner.user, 55u);
    EXPECT_EQ(owner.a5, 11u);
    EXPECT_EQ(owner.self, 2u);
    EXPECT_EQ(owner.other, 3u);
    EXPECT_EQ(owner.a8, 12u);
}

} // namespace
