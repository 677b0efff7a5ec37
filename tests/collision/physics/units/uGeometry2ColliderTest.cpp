// Geometry colliders: the node built from a geometry unit and its add-on
// objects, the roles and settings, the contact lists per result buffer and
// reporting slot, the frame loop through the collision system, the owner
// rules and the group collider.

#include "collision/physics/units/uGeometry2Collider.h"

#include "collision/node/sCollisionCollider.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "platform/PlatLock.h"
#include "tests/collision/node/NodeTestKit.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

using namespace collisiontest;

namespace {

// An owner unit that is also the model view its geometry follows.
class ColliderViewUnit : public cUnit {
    ZT_OBJECT(ColliderViewUnit)
public:
    nodetest::FakeModel view;
    ColliderViewUnit() { setBeFlag(STATE_ACTIVE); }
};

// A geometry group unit of the test: a plain member list.
class TestGeometryGroup : public uGeometry2Base {
    ZT_OBJECT(TestGeometryGroup)
public:
    std::vector<uGeometry2*> members;
};

} // namespace

ZtDTIT<ColliderViewUnit> ColliderViewUnit::DTI("ColliderViewUnit", &cUnit::DTI, sizeof(ColliderViewUnit), 0, 0, 0);
ZtDTIT<TestGeometryGroup> TestGeometryGroup::DTI("TestGeometryGroup", &uGeometry2Base::DTI, sizeof(TestGeometryGroup),
                                                 0, 0, 0);

namespace {

using CNode = nCollision::cCollisionNodeObject;

struct ViewAccess {
    ViewAccess() {
        uGeometry2::setAttachViewAccess(&ColliderViewUnit::DTI, [](ZtObject* o) -> nCollision::cAttachModel* {
            return &static_cast<ColliderViewUnit*>(o)->view;
        });
    }
    ~ViewAccess() { uGeometry2::setAttachViewAccess(nullptr, nullptr); }
};

// A resource of capsules along x at the given places, placed with the
// model (identity here); `geometryParams` gives each geometry's add-on
// attribute (0: no add-on), `nodeParam` the array's add-on (owned by the
// resource).
rGeometry2* makeResource(const std::vector<f32>& xs, const std::vector<u32>& geometryParams, ZtObject* nodeParam) {
    auto* r = new rGeometry2();
    auto* array = new rGeometry2::cGeometryArray();
    for (u32 i = 0; i < xs.size(); ++i) {
        ZtGeomCapsule capsule;
        capsule.mCapsule = ZtCapsule{ZtVector3(xs[i], 0, 0), ZtVector3(xs[i], 1, 0), 0.5f};
        array->addGeometry(&capsule, true);
        auto* node = static_cast<rGeometry2::cGeometry*>(array->getGeometry(i));
        node->mAttachMode = 0;
        if (i < geometryParams.size() && geometryParams[i] != 0) {
            auto* gp = new cColliderGeometryParam;
            gp->mAttribute = geometryParams[i];
            node->mpAddonObject = gp;
        }
    }
    array->mpAddonObject = nodeParam;
    r->setGeometryArray(array);
    return r;
}

cColliderNodeParam* nodeParam(bool active, bool passive, bool push, u32 group = 0xFFFFFFFFu, u32 type = 0x1,
                              u32 function = 1) {
    auto* p = new cColliderNodeParam;
    p->mFlgUseActive = active;
    p->mFlgUsePassive = passive;
    p->mFlgUsePush = push;
    p->mGroup = group;
    p->mAttribute = 0x3;
    p->mColliderType = type;
    p->mActiveUseFunctionID = function;
    return p;
}

// A geometry unit on a live owner, with its resource.
struct Placed {
    ColliderViewUnit owner;
    uGeometry2 unit;
    rGeometry2* resource;
    explicit Placed(rGeometry2* r) : resource(r) {
        unit.setBeFlag(cUnit::STATE_ACTIVE);
        unit.setOwner(&owner);
        unit.setResource(r);
    }
    ~Placed() {
        unit.setResource(nullptr);
        resource->release();
    }
};

class uGeometry2ColliderTest : public CollisionFixture {
protected:
    ViewAccess mAccess;
};

TEST_F(uGeometry2ColliderTest, BuildsItsNodeFromTheUnitsShapesAndAddOns) {
    Placed p(makeResource({0, 3, 6}, {0x5, 0, 0x9}, nodeParam(true, false, false, 12)));
    ASSERT_EQ(p.unit.getGeometryNum(), 3u);
    uGeometry2Collider c;
    c.setAttachGeometry(&p.unit);
    const sCollision::Node& node = c.getNode();
    ASSERT_EQ(node.getGeometryNum(), 3u);
    ASSERT_NE(c.getRegistNodeParam(), nullptr);
    EXPECT_EQ(c.getRegistNodeParam(), p.unit.getGroupAddon());
    EXPECT_EQ(node.Group, uintptr_t(12));
    EXPECT_EQ(node.Attribute, 0x3u);
    EXPECT_EQ(node.mpUserDataPtr, &c);
    EXPECT_FALSE(node.AutoDelete);
    EXPECT_EQ(node.Owner, &c);
    EXPECT_EQ(node.getHitMethod(), nullptr);

    struct Want {
        u32 attribute;
        bool info;
    };
    const Want want[] = {{0x5, true}, {0xFFFFFFFFu, false}, {0x9, true}};
    std::vector<const ZtObject*> infos;
    for (u32 i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(node.getShape(i), p.unit.getGeometryAttach(i)) << "the unit's placed shape, borrowed";
        EXPECT_FALSE(node.getGeometry(i)->LocalAllocate);
        EXPECT_EQ(node.getAttribute(i), want[i].attribute);
        EXPECT_EQ(node.getUserID(i), i);
        ZtObject* user = node.getUserPtr(i);
        infos.push_back(user);
        if (!want[i].info) {
            EXPECT_EQ(user, nullptr);
            continue;
        }
        ASSERT_NE(user, nullptr);
        ASSERT_EQ(user->getDTI(), &uGeometry2Collider::cNodeGeometryInfo::DTI);
        auto* info = static_cast<uGeometry2Collider::cNodeGeometryInfo*>(user);
        EXPECT_EQ(info->mpRegistGeometryParam, p.unit.getGeometryAddon(i));
        EXPECT_EQ(info->mpRegistGeometry, node.getGeometry(i));
        EXPECT_TRUE(node.getAutoDelete(i));
    }
    // Building again reuses the records.
    c.setAttachGeometry(&p.unit);
    for (u32 i = 0; i < 3; ++i) EXPECT_EQ(node.getUserPtr(i), infos[i]);

    // A smaller unit leaves no geometry of the old one behind.
    Placed q(makeResource({1}, {}, nullptr));
    c.setAttachGeometry(&q.unit);
    ASSERT_EQ(node.getGeometryNum(), 1u);
    EXPECT_EQ(node.getShape(0), q.unit.getGeometryAttach(0));
    // No node parameters: the collider's full address is the group.
    EXPECT_EQ(c.getRegistNodeParam(), nullptr);
    EXPECT_EQ(node.Group, reinterpret_cast<uintptr_t>(&c));
    EXPECT_EQ(node.Attribute, 0xFFFFFFFFu);
    // No unit: no geometries.
    c.setAttachGeometry(nullptr);
    EXPECT_EQ(node.getGeometryNum(), 0u);
}

TEST_F(uGeometry2ColliderTest, AddOnsOfAnotherClassAreIgnored) {
    // The node parameters' place holds a geometry parameter and the other
    // way round.
    auto* wrong = new cColliderGeometryParam;
    Placed p(makeResource({0}, {}, wrong));
    p.unit.getGeometryArray();
    auto* g = static_cast<rGeometry2::cGeometry*>(p.unit.getGeometryArray().getGeometry(0));
    g->mpAddonObject = new cColliderNodeParam;
    uGeometry2Collider c;
    c.setAttachGeometry(&p.unit);
    EXPECT_EQ(c.getRegistNodeParam(), nullptr);
    EXPECT_EQ(c.getNode().Group, reinterpret_cast<uintptr_t>(&c));
    EXPECT_EQ(c.getNode().getUserPtr(0), nullptr);
    EXPECT_EQ(c.getNode().getAttribute(0), 0xFFFFFFFFu);
    EXPECT_FALSE(c.useActive());
    EXPECT_FALSE(c.usePassive());
    c.mFlgForceRegistActive = true;
    EXPECT_TRUE(c.useActive());
}

TEST_F(uGeometry2ColliderTest, RolesTypesAndFunctionIds) {
    struct Case {
        const char* what;
        bool param, active, passive, push, forceActive, forcePassive, useResourceType, useResourceFunction;
        bool wantActive, wantPassive;
        u32 wantType, wantFunction;
    };
    const Case cases[] = {
        {"defaults of the parameters: passive", true, false, true, false, false, false, false, false, false, true,
         0x21, 4},
        {"active only", true, true, false, false, false, false, false, false, true, false, 0x21, 4},
        {"push: both roles", true, false, false, true, false, false, false, false, true, true, 0x21, 4},
        {"forced flags do not count with parameters", true, false, false, false, true, true, false, false, false,
         false, 0x21, 4},
        {"own type and function id", true, true, true, false, false, false, true, true, true, true, 0x40, 7},
        {"no parameters: nothing", false, false, false, false, false, false, false, false, false, false, 0x40, 7},
        {"no parameters: forced roles", false, false, false, false, true, true, false, false, true, true, 0x40, 7},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto* np = k.param ? nodeParam(k.active, k.passive, k.push, 0xFFFFFFFFu, 0x21, 4) : nullptr;
        Placed p(makeResource({0}, {}, np));
        uGeometry2Collider c;
        c.mFlgForceRegistActive = k.forceActive;
        c.mFlgForceRegistPassive = k.forcePassive;
        c.mFlgUseResourceType = k.useResourceType;
        c.mFlgUseResourceActiveUseFunctionID = k.useResourceFunction;
        c.mDefaultType = 0x40;
        c.mDefaultActiveUseFunctionID = 7;
        c.setAttachGeometry(&p.unit);
        EXPECT_EQ(c.useActive(), k.wantActive);
        EXPECT_EQ(c.usePassive(), k.wantPassive);
        EXPECT_EQ(c.getType(), k.wantType);
        EXPECT_EQ(c.getActiveUseFunctionID(), k.wantFunction);
    }
}

// Reports from threads that own slots 16 and up.
s32 gWorkerOf[64];
std::atomic<u32> gWorkerIds[64];
s32 lookupWorker(u32 id) {
    for (u32 k = 0; k < 64; ++k)
        if (gWorkerIds[k].load() == id && id != 0) return gWorkerOf[k];
    return -1;
}

TEST_F(uGeometry2ColliderTest, ContactsLandInTheListOfTheirBufferAndSlot) {
    uGeometry2Collider c;
    sCollision::Collider& col = mCollision->getCollider();
    col.setResultBufferIndex(1);
    // The lists of buffer 1 exist, and so do those of buffer 0 before it.
    c.prepareHitLists();
    ASSERT_EQ(c.getHitBufferNum(), 2u);
    for (u32 b = 0; b < 2; ++b)
        for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s) ASSERT_NE(c.getHitList(b, s), nullptr);
    EXPECT_EQ(c.getHitList(2, 0), nullptr);
    c.prepareHitLists();
    EXPECT_EQ(c.getHitBufferNum(), 2u);

    CNode a, b;
    ZtCollision::Contact contact;
    contact.set(ZtVector3(1, 2, 3), ZtVector3(0, 1, 0), -0.25f, 0.5f, 1);
    // A reporting thread in worker position 1: slot 17.
    gWorkerOf[0] = 1;
    nCollisionThread::setWorkerLookup(&lookupWorker);
    std::thread reporter([&] {
        gWorkerIds[0].store(plat::currentThreadId());
        EXPECT_EQ(getCurrentThreadSlot(), 17u);
        c.onContact(0, &a, &b, &contact, 0, 0, 2, 5, 0);
        c.onContact(3, &a, nullptr, nullptr, 0, 0, 0, 0, 0); // not a contact
        gWorkerIds[0].store(0);
    });
    reporter.join();
    for (u32 buf = 0; buf < 2; ++buf)
        for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s)
            EXPECT_EQ(c.getHitList(buf, s)->getLength(), buf == 1 && s == 17 ? 1u : 0u) << buf << " " << s;
    const auto* info = static_cast<const uGeometry2Collider::cContactInfo*>(c.getHitList(1, 17)->get(0));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mpHitActiveNode, &a);
    EXPECT_EQ(info->mpHitPassiveNode, &b);
    EXPECT_EQ(info->mHitActiveNodeGeometryIndex, 2u);
    EXPECT_EQ(info->mHitPassiveNodeGeometryIndex, 5u);
    EXPECT_EQ(info->pos, ZtVector3(1, 2, 3));
    EXPECT_EQ(info->normal, ZtVector3(0, 1, 0));
    EXPECT_FLOAT_EQ(info->distance, -0.25f);
    EXPECT_FLOAT_EQ(info->toi, 0.5f);
    EXPECT_TRUE(info->bFind);
    c.clearHitLists();
    EXPECT_EQ(c.getHitList(1, 17)->getLength(), 0u);
    EXPECT_EQ(c.getHitBufferNum(), 2u);
}

TEST_F(uGeometry2ColliderTest, ThreadsReportingAtOnceEachFillTheirOwnList) {
    uGeometry2Collider c;
    c.prepareHitLists();
    CNode a, b;
    ZtCollision::Contact contact;
    constexpr u32 THREADS = 12, REPORTS = 200;
    nCollisionThread::setWorkerLookup(&lookupWorker);
    std::atomic<u32> ready{0};
    std::vector<std::thread> threads;
    for (u32 t = 0; t < THREADS; ++t) {
        gWorkerOf[t] = s32(t);
        threads.emplace_back([&, t] {
            gWorkerIds[t].store(plat::currentThreadId());
            ready.fetch_add(1);
            while (ready.load() < THREADS) std::this_thread::yield();
            for (u32 r = 0; r < REPORTS; ++r) c.onContact(0, &a, &b, &contact, 0, 0, t, r, 0);
        });
    }
    for (auto& th : threads) th.join();
    for (u32 t = 0; t < THREADS; ++t) gWorkerIds[t].store(0);
    for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s) {
        const ZtCollisionUtil::ZtArrayEx* list = c.getHitList(0, s);
        const bool used = s >= 16 && s < 16 + THREADS;
        ASSERT_EQ(list->getLength(), used ? REPORTS : 0u) << s;
        for (u32 r = 0; r < list->getLength(); ++r) {
            const auto* info = static_cast<const uGeometry2Collider::cContactInfo*>(list->get(r));
            EXPECT_EQ(info->mHitActiveNodeGeometryIndex, s - 16);
            EXPECT_EQ(info->mHitPassiveNodeGeometryIndex, r) << "in report order";
        }
    }
}

// Two colliders through the collision system's frame: A active (its
// capsule at x 0), B passive at x 0.8 (touching), C passive far away.
TEST_F(uGeometry2ColliderTest, AFrameRecordsTheActiveNodesContacts) {
    Placed pa(makeResource({0}, {}, nodeParam(true, false, false)));
    Placed pb(makeResource({0.8f}, {}, nodeParam(false, true, false)));
    Placed pc(makeResource({9}, {}, nodeParam(false, true, false)));
    uGeometry2Collider a, b, cfar;
    a.setAttachGeometry(&pa.unit);
    b.setAttachGeometry(&pb.unit);
    cfar.setAttachGeometry(&pc.unit);
    struct Frame {
        const char* what;
        bool unitActive;
        u32 contacts;
    };
    const Frame frames[] = {
        {"a frame", true, 1},
        {"the next frame: last frame's contacts gone, this frame's there", true, 1},
        {"an inactive geometry unit: not registered, lists still emptied", false, 0},
        {"active again", true, 1},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.what);
        pa.unit.getGeometryArray().setActive(f.unitActive);
        mCollision->preMove();
        a.move();
        b.move();
        cfar.move();
        mCollision->move();
        u32 total = 0;
        const uGeometry2Collider::cContactInfo* info = nullptr;
        for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s) {
            const ZtCollisionUtil::ZtArrayEx* list = a.getHitList(0, s);
            total += list->getLength();
            if (list->getLength() != 0) info = static_cast<const uGeometry2Collider::cContactInfo*>(list->get(0));
        }
        EXPECT_EQ(total, f.contacts);
        if (f.contacts == 1) {
            ASSERT_NE(info, nullptr);
            EXPECT_EQ(info->mpHitActiveNode, &a.getNode());
            EXPECT_EQ(info->mpHitPassiveNode, &b.getNode());
            EXPECT_EQ(info->mHitActiveNodeGeometryIndex, 0u);
            EXPECT_EQ(info->mHitPassiveNodeGeometryIndex, 0u);
        }
        // Passive-only colliders record nothing.
        EXPECT_EQ(b.getHitBufferNum() == 0 || b.getHitList(0, 0)->getLength() == 0, true);
    }
}

// Colliders with both roles moved on the job threads (each registering
// from its own thread slot) and a collider step run as jobs: a row of
// capsules 0.8 apart (radius 0.5) touches only its neighbours, and every
// collider's lists, over all slots, hold exactly its neighbours' contacts,
// frame after frame.
TEST_F(uGeometry2ColliderTest, CollidersMovedOnJobThreadsRecordEachNeighbourOnce) {
    TestProcessor processor(16);
    mMain->setJobThreadNum(8);
    mMain->move();
    ASSERT_GT(mMain->getActiveJobThreadNum(), 1u);
    mCollision->getCollider().setParallel(true, true);
    constexpr u32 N = 48, PER_JOB = 3;
    std::vector<std::unique_ptr<Placed>> placed;
    std::vector<std::unique_ptr<uGeometry2Collider>> colliders;
    for (u32 k = 0; k < N; ++k) {
        placed.push_back(std::make_unique<Placed>(makeResource({0.8f * f32(k)}, {}, nodeParam(false, false, true))));
        colliders.push_back(std::make_unique<uGeometry2Collider>());
        colliders.back()->setAttachGeometry(&placed.back()->unit);
    }
    struct Mover {
        uGeometry2Collider** first;
    };
    std::vector<uGeometry2Collider*> order;
    for (auto& c : colliders) order.push_back(c.get());
    std::vector<Mover> movers;
    for (u32 k = 0; k < N; k += PER_JOB) movers.push_back({&order[k]});
    const auto moveSome = [](void* object) {
        // Long enough for the job threads to take the other jobs.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        uGeometry2Collider** first = static_cast<Mover*>(object)->first;
        for (u32 k = 0; k < PER_JOB; ++k) first[k]->move();
    };
    for (u32 frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        mCollision->preMove();
        for (Mover& m : movers) ASSERT_TRUE(mMain->addJob(&m, +moveSome));
        mMain->flushJobs(2);
        mCollision->move();
        for (u32 k = 0; k < N; ++k) {
            std::multiset<const CNode*> hit, want;
            if (k > 0) want.insert(&colliders[k - 1]->getNode());
            if (k + 1 < N) want.insert(&colliders[k + 1]->getNode());
            for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s) {
                const ZtCollisionUtil::ZtArrayEx* list = colliders[k]->getHitList(0, s);
                ASSERT_NE(list, nullptr);
                for (u32 r = 0; r < list->getLength(); ++r) {
                    const auto* info = static_cast<const uGeometry2Collider::cContactInfo*>(list->get(r));
                    EXPECT_EQ(info->mpHitActiveNode, &colliders[k]->getNode());
                    hit.insert(info->mpHitPassiveNode);
                }
            }
            EXPECT_EQ(hit, want) << "collider " << k;
        }
    }
}

TEST_F(uGeometry2ColliderTest, DiesWithItsOwnerWhenInAMoveLine) {
    struct Case {
        const char* what;
        bool inLine;
        u32 ownerState;
        bool killed;
    };
    const Case cases[] = {
        {"owner alive", true, cUnit::STATE_ACTIVE, false},
        {"owner killed", true, cUnit::STATE_KILL, true},
        {"owner killed, collider moved by a group", false, cUnit::STATE_KILL, false},
        {"owner being deleted", true, cUnit::STATE_DELETING, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ColliderViewUnit owner;
        uGeometry2Collider c;
        c.setBeFlag(cUnit::STATE_ACTIVE);
        if (k.inLine) c.setMoveLine(0);
        c.setOwner(&owner);
        owner.setBeFlag(k.ownerState);
        c.move();
        EXPECT_EQ(c.getBeFlag(), k.killed ? u32(cUnit::STATE_KILL) : u32(cUnit::STATE_ACTIVE));
        EXPECT_EQ(c.getOwner() == nullptr, k.killed);
    }
}

TEST_F(uGeometry2ColliderTest, PropertiesKeepTheirNamesAndTypeWords) {
    struct Entry {
        const char* name;
        u32 type;
    };
    auto check = [](ZtObject& o, const std::vector<Entry>& want) {
        ZtPropertyList list;
        o.registerProperties(&list);
        u32 k = 0;
        for (const ZtProperty* e = list.getFirst(); e != nullptr; e = e->later, ++k) {
            ASSERT_LT(k, want.size()) << e->name;
            EXPECT_STREQ(e->name, want[k].name);
            EXPECT_EQ(e->type, want[k].type) << e->name;
        }
        EXPECT_EQ(k, want.size());
    };
    cColliderNodeParam np;
    check(np, {{"ver", 0x820005},
               {"ColliderType", 0x20006},
               {"mColliderType", 0x6},
               {"mFlgUseActive", 0x3},
               {"mFlgUsePassive", 0x3},
               {"mActiveUseFunctionID", 0x6},
               {"mFlgUsePush", 0x3},
               {"Attribute", 0x20006},
               {"mGroup", 0x6},
               {"mAttribute", 0x6},
               {"mpUserDataPtr", 0x20002},
               {"mFlgAutoDeleteUserDataPtr", 0x20003},
               {"ColliderType", 0x20006},
               {"ColliderActive", 0x20003},
               {"ColliderPassive", 0x20003},
               {"ColliderPush", 0x20003},
               {"Group    ", 0x20006},
               {"Attribute", 0x20006},
               {"ActiveFunc", 0x20006}});
    cColliderGeometryParam gp;
    check(gp, {{"ver", 0x820005}, {"Attribute", 0x20006}, {"mAttribute", 0x6}, {"Attribute", 0x20006}});
    uGeometry2Collider::cContactInfo ci;
    check(ci, {{"mpHitActiveNode", 0x100002},
               {"mpHitPassiveNode", 0x100002},
               {"mHitActiveNodeGeometryIndex", 0x100006},
               {"mHitPassiveNodeGeometryIndex", 0x100006},
               {"pos(X)       ", 0x2000C},
               {"pos(Y)       ", 0x2000C},
               {"pos(Z)       ", 0x2000C},
               {"normal(X)    ", 0x2000C},
               {"normal(Y)    ", 0x2000C},
               {"normal(Z)    ", 0x2000C},
               {"distance     ", 0x2000C},
               {"toi          ", 0x2000C},
               {"bFind        ", 0x20003}});
    uGeometry2Collider c;
    check(c, {{"Move", 0x800003},
              {"Draw", 0x800003},
              {"mpOwner", 0x900002},
              {"mpAttachGeometry", 0x900002},
              {"mFlgForceRegistActive", 0x3},
              {"mFlgForceRegistPassive", 0x3},
              {"mFlgUseResourceType", 0x3},
              {"mDefaultType", 0x6},
              {"mFlgUseResourceAttribute", 0x3},
              {"mDefaultAttribute", 0x6},
              {"mFlgUseResourceActiveUseFunctionID", 0x3},
              {"mDefaultActiveUseFunctionID", 0x6},
              {"mColliderNode", 0x20001},
              {"mpRegistNodeParam", 0x20002},
              {"mHitNodeArrayArray", 0x1}});
    // The resource's add-ons survive the geometry unit's working copy.
    Placed p(makeResource({0}, {0x77}, nodeParam(true, true, false, 5, 0x21, 9)));
    ASSERT_NE(p.unit.getGroupAddon(), nullptr);
    ASSERT_TRUE(p.unit.getGroupAddon()->getDTI()->isKindOf(&cColliderNodeParam::DTI));
    const auto* np2 = static_cast<const cColliderNodeParam*>(p.unit.getGroupAddon());
    EXPECT_EQ(np2->mColliderType, 0x21u);
    EXPECT_EQ(np2->mGroup, 5u);
    EXPECT_EQ(np2->mActiveUseFunctionID, 9u);
    EXPECT_EQ(static_cast<const cColliderGeometryParam*>(p.unit.getGeometryAddon(0))->mAttribute, 0x77u);
}

TEST_F(uGeometry2ColliderTest, GroupCollidersFollowTheirGroupsMembers) {
    uGeometry2GroupCollider::setGroupAccess(
        {&TestGeometryGroup::DTI,
         [](uGeometry2Base* g) { return u32(static_cast<TestGeometryGroup*>(g)->members.size()); },
         [](uGeometry2Base* g, u32 i) -> uGeometry2* {
             auto* group = static_cast<TestGeometryGroup*>(g);
             return i < group->members.size() ? group->members[i] : nullptr;
         }});
    std::vector<std::unique_ptr<Placed>> placed;
    for (u32 i = 0; i < 4; ++i) placed.push_back(std::make_unique<Placed>(makeResource({f32(i) * 0.8f}, {}, nullptr)));
    TestGeometryGroup group, smaller;
    for (auto& p : placed) group.members.push_back(&p->unit);
    smaller.members = {group.members[0], group.members[1]};
    ColliderViewUnit owner;
    uGeometry2GroupCollider gc;
    gc.setBeFlag(cUnit::STATE_ACTIVE);
    gc.setOwner(&owner);

    gc.setGeometryGroupUnit(&placed[0]->unit); // not a group unit
    EXPECT_EQ(gc.getGeometryGroupUnit(), nullptr);
    gc.setGeometryGroupUnit(&group);
    ASSERT_EQ(gc.getColliderNum(), 4u);
    std::vector<uGeometry2Collider*> colliders;
    for (u32 i = 0; i < 4; ++i) {
        colliders.push_back(gc.getCollider(i));
        ASSERT_NE(colliders[i], nullptr);
        EXPECT_EQ(colliders[i]->getAttachGeometry(), group.members[i]);
        EXPECT_EQ(colliders[i]->getOwner(), &owner);
        EXPECT_EQ(colliders[i]->getNode().getShape(0), group.members[i]->getGeometryAttach(0));
    }
    // Forced into both roles, the members hit their neighbours once the group
    // moves them.
    for (auto* c : colliders) {
        c->mFlgForceRegistActive = c->mFlgForceRegistPassive = true;
        c->mDefaultType = 0x1; // one layer
    }
    mCollision->preMove();
    gc.move();
    mCollision->move();
    u32 contacts = 0;
    for (auto* c : colliders)
        for (u32 s = 0; s < uGeometry2Collider::SLOT_NUM; ++s) contacts += c->getHitList(0, s)->getLength();
    EXPECT_EQ(contacts, 6u) << "three touching neighbour pairs, each told to both";

    // The group lost two members: the last two colliders go.
    gc.setGeometryGroupUnit(&smaller);
    ASSERT_EQ(gc.getColliderNum(), 2u);
    EXPECT_EQ(gc.getCollider(0), colliders[0]);
    EXPECT_EQ(gc.getCollider(1), colliders[1]);

    owner.setBeFlag(cUnit::STATE_KILL);
    gc.move();
    EXPECT_EQ(gc.getBeFlag(), u32(cUnit::STATE_KILL));
    uGeometry2GroupCollider::setGroupAccess({});
}

} // namespace
