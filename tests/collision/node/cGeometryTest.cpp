#include "collision/node/cGeometry.h"

#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

namespace {

// Counts its constructions: a record naming it must not make one.
class CountedObject : public ZtObject {
    ZT_OBJECT(CountedObject)
public:
    CountedObject() { ++sMade; }
    static inline int sMade = 0;
};

} // namespace

ZtDTIT<CountedObject> CountedObject::DTI("CountedObject", &ZtObject::DTI, sizeof(CountedObject), 0, 0, 0);

namespace {

using namespace nCollision;
using nodetest::Bytes;

TEST(cGeometry, NewWrapperIsEmptyAndTypeSwitchesBuildAroundTheOldShape) {
    cGeometry g;
    EXPECT_EQ(g.Geometry, nullptr);
    EXPECT_FALSE(g.LocalAllocate);
    EXPECT_EQ(g.GeometryAABB.maxpos.x, 0.f);
    EXPECT_EQ(g.getGeometryType(), 0u);

    g.setGeometryType(ZtGeometry::TYPE_SPHERE);
    ASSERT_EQ(g.getGeometryType(), u32(ZtGeometry::TYPE_SPHERE));
    EXPECT_TRUE(g.LocalAllocate);
    const auto* sphere = static_cast<ZtGeomSphere*>(g.Geometry);
    EXPECT_EQ(sphere->mSphere.r, 50.f);
    EXPECT_EQ(sphere->mSphere.pos.y, 0.f);
    ZtGeomConvex* same = g.Geometry;
    g.setGeometryType(ZtGeometry::TYPE_SPHERE);
    EXPECT_EQ(g.Geometry, same);

    g.setGeometryType(ZtGeometry::TYPE_CAPSULE);
    const auto* capsule = static_cast<ZtGeomCapsule*>(g.Geometry);
    ASSERT_EQ(g.getGeometryType(), u32(ZtGeometry::TYPE_CAPSULE));
    EXPECT_EQ(capsule->mCapsule.p0.y, 50.f);
    EXPECT_EQ(capsule->mCapsule.p1.y, -50.f);
    EXPECT_EQ(capsule->mCapsule.r, 50.f);

    // No shape class for the kind: no shape, still marked as owning.
    g.setGeometryType(99);
    EXPECT_EQ(g.Geometry, nullptr);
    EXPECT_TRUE(g.LocalAllocate);
    EXPECT_EQ(g.getGeometryType(), 0u);
}

TEST(cGeometry, BorrowedShapesOutliveTheWrapperAndCopiesDuplicateOwnedOnes) {
    ZtGeomSphere shape;
    shape.mSphere = ZtSphere{{1, 2, 3}, 4};
    {
        cGeometry g;
        g.setGeometry(&shape, false);
        EXPECT_EQ(g.Geometry, &shape);
        EXPECT_FALSE(g.LocalAllocate);
    }
    EXPECT_EQ(shape.mSphere.r, 4.f); // still alive and untouched

    cGeometry owner;
    owner.setGeometry(&shape, true);
    ASSERT_NE(owner.Geometry, &shape);
    EXPECT_TRUE(owner.LocalAllocate);
    cGeometry copy;
    copy.copy(owner);
    EXPECT_NE(copy.Geometry, owner.Geometry);
    EXPECT_EQ(static_cast<ZtGeomSphere*>(copy.Geometry)->mSphere.pos.z, 3.f);

    cGeometry borrower;
    borrower.setGeometry(&shape, false);
    cGeometry shared;
    shared.copy(borrower);
    EXPECT_EQ(shared.Geometry, &shape);
    EXPECT_FALSE(shared.LocalAllocate);
}

namespace {
// A sphere that counts its living instances.
struct CountedSphere : ZtGeomSphere {
    static inline int sAlive = 0;
    CountedSphere() { ++sAlive; }
    ~CountedSphere() override { --sAlive; }
};
} // namespace

// The "Geometry" entry hands over a shape the document created: an owning
// wrapper adopts it, a borrowing one frees it and keeps what it borrows.
void handOver(cGeometry& g, ZtObject* shape) {
    ZtPropertyList list;
    g.registerProperties(&list);
    ZtProperty* entry = list.find("Geometry");
    ASSERT_NE(entry, nullptr);
    entry->setObject(shape);
}

TEST(cGeometry, AHandedOverShapeIsAdoptedOrFreed) {
    ZtGeomSphere borrowed;
    cGeometry borrower;
    borrower.setGeometry(&borrowed, false);
    handOver(borrower, new CountedSphere);
    EXPECT_EQ(CountedSphere::sAlive, 0) << "refused, so freed";
    EXPECT_EQ(borrower.Geometry, &borrowed);
    EXPECT_FALSE(borrower.LocalAllocate);
    {
        cGeometry owner;
        owner.setGeometry(&borrowed, true);
        auto* fresh = new CountedSphere;
        handOver(owner, fresh);
        EXPECT_EQ(owner.Geometry, fresh);
        EXPECT_EQ(CountedSphere::sAlive, 1);
        handOver(owner, fresh); // the shape it holds: nothing changes
        EXPECT_EQ(owner.Geometry, fresh);
        EXPECT_EQ(CountedSphere::sAlive, 1);
    }
    EXPECT_EQ(CountedSphere::sAlive, 0) << "the owner deleted its shape";
}

std::string capsuleRecord(u8 active) {
    Bytes b;
    b.u8(active).u32v(ZtGeomCapsule::DTI.getId());
    // The capsule's own record: the ends' components interleaved per axis,
    // then the radius.
    for (f32 v : {1.f, 4.f, 2.f, 5.f, 3.f, 6.f, 0.f, 0.f, 0.5f}) b.f32v(v);
    for (f32 v : {0.5f, 1.5f, 2.5f, 0.f, 4.5f, 5.5f, 6.5f, 0.f}) b.f32v(v);
    return b.s;
}

TEST(cGeometry, RecordMatchesBytesWrittenByHand) {
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{ZtVector3(1, 2, 3), ZtVector3(4, 5, 6), 0.5f};
    cGeometry g;
    g.setGeometry(&capsule, true);
    bool ok = false;
    EXPECT_EQ(nodetest::writeRecord(g, &ok), capsuleRecord(1));
    EXPECT_TRUE(ok);

    cGeometry back;
    ASSERT_TRUE(nodetest::readRecord(back, capsuleRecord(0)));
    EXPECT_FALSE(back.Active);
    EXPECT_TRUE(back.LocalAllocate);
    ASSERT_EQ(back.getGeometryType(), u32(ZtGeometry::TYPE_CAPSULE));
    const ZtCapsule& c = static_cast<ZtGeomCapsule*>(back.Geometry)->mCapsule;
    EXPECT_EQ(c.p1.y, 5.f);
    EXPECT_EQ(c.r, 0.5f);
    EXPECT_EQ(back.GeometryAABB.maxpos.z, 6.5f);
}

TEST(cGeometry, CorruptAndTruncatedRecords) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        bool shape;
    };
    const std::string good = capsuleRecord(1);
    const Case cases[] = {
        {"good", good, true, true},
        {"no shape", Bytes().u8(1).u32v(0).raw(std::string(32, '\0')).s, true, false},
        {"unknown class id", Bytes().u8(1).u32v(0x12345).s, false, false},
        // A registered class that is not a convex shape is never created.
        {"non-shape class", Bytes().u8(1).u32v(cScrCommonFilter::DTI.getId()).s, false, false},
        {"abstract shape class", Bytes().u8(1).u32v(ZtGeomConvex::DTI.getId()).s, false, false},
        {"cut in the shape", good.substr(0, 20), true, true},
        {"cut in the box", good.substr(0, good.size() - 5), true, true},
        {"empty", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cGeometry g;
        EXPECT_EQ(nodetest::readRecord(g, c.bytes), c.ok);
        EXPECT_EQ(g.Geometry != nullptr, c.shape);
    }
    // A class that is no shape is refused before anything is made of it.
    const int made = CountedObject::sMade;
    cGeometry g;
    EXPECT_FALSE(nodetest::readRecord(g, Bytes().u8(1).u32v(CountedObject::DTI.getId()).s));
    EXPECT_EQ(CountedObject::sMade, made);
}

TEST(cGeometryExpansion, UserObjectTravelsAsAPropertyDocument) {
    cGeometryExpansion none;
    none.Attribute = 0x55;
    const std::string plain = nodetest::writeRecord(none);
    // cGeometry record of an empty wrapper, then attribute, id, flag, 0.
    EXPECT_EQ(plain, Bytes().u8(1).u32v(0).raw(std::string(32, '\0')).u32v(0x55).u32v(0xFFFFFFFF).u8(0).u32v(0).s);
    cGeometryExpansion back;
    ASSERT_TRUE(nodetest::readRecord(back, plain));
    EXPECT_EQ(back.mpUserPtr, nullptr);
    EXPECT_EQ(back.Attribute, 0x55u);

    cGeometryExpansion with;
    auto* filter = new cScrCommonFilter();
    filter->mScrType = 0xABCD;
    filter->setScrGroupIndex(7);
    with.setUserPtr(filter);
    with.AutoDelete = true;
    with.UserID = 9;
    const std::string bytes = nodetest::writeRecord(with);
    cGeometryExpansion read;
    ASSERT_TRUE(nodetest::readRecord(read, bytes));
    auto* got = ztCast<cScrCommonFilter>(read.mpUserPtr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->mScrType, 0xABCDu);
    EXPECT_EQ(got->getScrGroupIndex(), 7u);
    EXPECT_EQ(read.UserID, 9u);
    EXPECT_TRUE(read.AutoDelete);

    // A user class id nothing registers.
    std::string unknown = plain.substr(0, plain.size() - 4) + Bytes().u32v(0x7654321).s;
    cGeometryExpansion bad;
    EXPECT_FALSE(nodetest::readRecord(bad, unknown));
    EXPECT_EQ(bad.mpUserPtr, nullptr);
}

TEST(cGeometryExpansion, CopySharesTheUserObjectWithoutOwningIt) {
    cGeometryExpansion src;
    auto* user = new cScrCommonFilter();
    src.setUserPtr(user);
    src.AutoDelete = true;
    src.Attribute = 3;
    {
        cGeometryExpansion copy;
        copy.AutoDelete = true;
        copy.copy(src);
        EXPECT_EQ(copy.mpUserPtr, user);
        EXPECT_EQ(copy.Attribute, 3u);
        EXPECT_FALSE(copy.AutoDelete);
    }
    // Still alive after the copy is gone (the source deletes it once).
    EXPECT_EQ(user->mScrType, 0xFFFFFFFFu);
}

TEST(cGeometryExpansion, PropertiesShareMembersAndShowTheAddressInFull) {
    cGeometryExpansion g;
    ZtPropertyList list;
    g.registerProperties(&list);
    list.find("Attribute(Bit)")->setU32(0x1234);
    EXPECT_EQ(list.find("Attribute")->getU32(), 0x1234u);
    EXPECT_EQ(g.Attribute, 0x1234u);
    ZtProperty* addr = list.find("UserPtrAddr");
    ASSERT_NE(addr, nullptr);
    EXPECT_EQ(addr->getType(), u32(ZtProperty::TYPE_U64));
    EXPECT_NE(addr->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    cScrCommonFilter user;
    g.mpUserPtr = &user;
    EXPECT_EQ(addr->getU64(), u64(reinterpret_cast<uintptr_t>(&user)));
    g.mpUserPtr = nullptr;
}

TEST(cGeometryJoint, WorldEntriesFollowTheShapeKind) {
    struct Case {
        u32 type;
        const char* entry;
    };
    const Case cases[] = {
        {ZtGeometry::TYPE_SPHERE, "WorldGeometry[Sphere]"},
        {ZtGeometry::TYPE_CAPSULE, "WorldGeometry[Capsule]"},
        {ZtGeometry::TYPE_OBB, "WorldGeometry[OBB]"},
        {ZtGeometry::TYPE_CYLINDER, "WorldGeometry[Cylinder]"},
        {ZtGeometry::TYPE_LINESWEPTSPHERE, "WorldGeometry[SweptSphere]"},
        {ZtGeometry::TYPE_AABB, nullptr},
    };
    const char* all[] = {"WorldGeometry[Sphere]", "WorldGeometry[Capsule]", "WorldGeometry[OBB]",
                         "WorldGeometry[Cylinder]", "WorldGeometry[SweptSphere]"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        cGeometryJoint g;
        g.setGeometryType(c.type);
        ZtPropertyList list;
        g.registerProperties(&list);
        for (const char* name : all) EXPECT_EQ(list.find(name) != nullptr, c.entry != nullptr && !strcmp(name, c.entry));
        if (c.entry != nullptr) {
            const ZtProperty* p = list.find(c.entry);
            EXPECT_NE(p->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
        }
        // The world copy starts as a copy of the local shape.
        ASSERT_NE(g.mpAttachGeometry, nullptr);
        EXPECT_EQ(g.mpAttachGeometry->getDTI(), g.Geometry->getDTI());
    }
}

TEST(cGeometryJoint, FreeObjectEntriesAreShownButNeverStored) {
    cGeometryJoint g;
    g.mpFreeObject = new cScrCommonFilter();
    ZtPropertyList list;
    g.registerProperties(&list);
    const ZtProperty* p = list.find("ScrGroup");
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p->type & ZtProperty::FLAG_NOT_SERIALIZED, 0u);
    EXPECT_NE(p->type & ZtProperty::FLAG_NOT_BINARY, 0u);

    cGeometryJoint copy;
    copy.copyAll(g, true, true);
    ASSERT_NE(copy.mpFreeObject, nullptr);
    EXPECT_NE(copy.mpFreeObject, g.mpFreeObject);
}

} // namespace
