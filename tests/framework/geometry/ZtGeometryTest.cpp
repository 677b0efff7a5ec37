// The shape class tree: kind codes, creation through the class allocators,
// the defaults of every slot, the support point with margin and the contact
// query chosen by the partner's kind.

#include "../CountingAllocator.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using ZtCollision::Contact;

// A convex shape that overrides nothing: every slot keeps its default.
class tGeomPlain : public ZtGeomConvex {
    ZT_OBJECT(tGeomPlain)
};
ZT_DEFINE_CLASS(tGeomPlain, ZtGeomConvex, 0, 0);

// A target that records which contact query ran, with which record and
// contact pointer.
class tGeomContactTarget : public ZtGeomConvex {
    ZT_OBJECT(tGeomContactTarget)

public:
    bool contactSphere(const ZtSphere* o, Contact* c) const override { return note("sphere", o, c); }
    bool contactCapsule(const ZtCapsule* o, Contact* c) const override { return note("capsule", o, c); }
    bool contactAABB(const ZtAABB* o, Contact* c) const override { return note("aabb", o, c); }
    bool contactOBB(const ZtOBB* o, Contact* c) const override { return note("obb", o, c); }
    bool contactLineSegment(const ZtLineSegment* o, Contact* c) const override { return note("segment", o, c); }

    mutable std::string mCalled;
    mutable const void* mRecord = nullptr;
    mutable Contact* mContact = nullptr;

private:
    bool note(const char* what, const void* record, Contact* c) const {
        mCalled += what;
        mRecord = record;
        mContact = c;
        return true;
    }
};
ZT_DEFINE_CLASS(tGeomContactTarget, ZtGeomConvex, 0, 0);

namespace {

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }

struct ClassCase {
    const char* name;
    ZtDTI* dti;
    u32 kind;
};

const ClassCase kClasses[] = {
    {"ZtGeomSphere", &ZtGeomSphere::DTI, 5},           {"ZtGeomCapsule", &ZtGeomCapsule::DTI, 6},
    {"ZtGeomLineSweptSphere", &ZtGeomLineSweptSphere::DTI, 19}, {"ZtGeomAABB", &ZtGeomAABB::DTI, 7},
    {"ZtGeomOBB", &ZtGeomOBB::DTI, 8},                 {"ZtGeomLineSegment", &ZtGeomLineSegment::DTI, 2},
};

// Points the category of `dti` at a counting allocator for the test's length.
class ClassAllocatorScope {
public:
    explicit ClassAllocatorScope(ZtDTI* dti) : mDti(dti), mOldCategory(dti->getCategory()) {
        mOldAllocator = ZtAllocator::getCategoryAllocator(kCategory);
        ZtAllocator::setCategoryAllocator(kCategory, &mAllocator);
        mDti->setCategory(kCategory);
    }
    ~ClassAllocatorScope() {
        mDti->setCategory(mOldCategory);
        ZtAllocator::setCategoryAllocator(kCategory, mOldAllocator);
    }
    CountingAllocator& allocator() { return mAllocator; }

private:
    static constexpr u32 kCategory = 47;
    ZtDTI* mDti;
    u32 mOldCategory;
    ZtAllocator* mOldAllocator;
    CountingAllocator mAllocator;
};

TEST(ZtGeometryTest, ClassesAreRegisteredUnderTheConvexBase) {
    EXPECT_TRUE(ZtGeometry::DTI.isAbstract());
    EXPECT_TRUE(ZtGeomConvex::DTI.isAbstract());
    EXPECT_EQ(ZtGeometry::DTI.getParent(), &ZtObject::DTI);
    EXPECT_EQ(ZtGeomConvex::DTI.getParent(), &ZtGeometry::DTI);
    EXPECT_EQ(ZtGeometry::DTI.newInstance(), nullptr);
    EXPECT_EQ(ZtGeomConvex::DTI.newInstance(), nullptr);
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZtDTI::findByName(c.name), c.dti);
        EXPECT_EQ(c.dti->getId(), ZtDTI::makeId(c.name));
        EXPECT_TRUE(c.dti->isKindOf(&ZtGeomConvex::DTI));
        EXPECT_FALSE(c.dti->isAbstract());
    }
    EXPECT_EQ(ZtGeomLineSweptSphere::DTI.getParent(), &ZtGeomCapsule::DTI);
}

TEST(ZtGeometryTest, CreationSetsKindMarginAndZeroFourthWords) {
    for (const ClassCase& c : kClasses) {
        SCOPED_TRACE(c.name);
        ClassAllocatorScope scope(c.dti);
        CountingAllocator& a = scope.allocator();
        ZtObject* o = c.dti->newInstance();
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(a.mLastAlignment, 16u);
        EXPECT_EQ(a.mLastTag, c.dti->getId());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(o) % 16, 0u);
        EXPECT_EQ(o->getDTI(), c.dti);
        ZtGeomConvex* g = ztCast<ZtGeomConvex>(o);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mType, c.kind);
        EXPECT_EQ(std::bit_cast<u32>(g->getMargin()), 0x3D23D70Au);
        const u32 freesBefore = a.mFreeCalls;
        delete o;
        EXPECT_EQ(a.mFreeCalls, freesBefore + 1);
    }
}

// Built over garbage, every position vector still gets a fourth word of 0.
TEST(ZtGeometryTest, ConstructionClearsTheFourthWords) {
    alignas(16) unsigned char memory[256];
    auto garbage = [&] {
        std::memset(memory, 0x7F, sizeof(memory));
        return static_cast<void*>(memory);
    };
    auto* cap = new (garbage()) ZtGeomCapsule();
    EXPECT_EQ(cap->mCapsule.p0.w, 0.f);
    EXPECT_EQ(cap->mCapsule.p1.w, 0.f);
    cap->~ZtGeomCapsule();
    auto* swept = new (garbage()) ZtGeomLineSweptSphere();
    EXPECT_EQ(swept->mType, 19u);
    EXPECT_EQ(swept->mCapsule.p0.w, 0.f);
    EXPECT_EQ(swept->mCapsule.p1.w, 0.f);
    swept->~ZtGeomLineSweptSphere();
    auto* box = new (garbage()) ZtGeomAABB();
    EXPECT_EQ(box->mAABB.minpos.w, 0.f);
    EXPECT_EQ(box->mAABB.maxpos.w, 0.f);
    box->~ZtGeomAABB();
    auto* obb = new (garbage()) ZtGeomOBB();
    EXPECT_EQ(obb->mOBB.extent.w, 0.f);
    obb->~ZtGeomOBB();
    auto* seg = new (garbage()) ZtGeomLineSegment();
    EXPECT_EQ(seg->mLineSegment.p0.w, 0.f);
    EXPECT_EQ(seg->mLineSegment.p1.w, 0.f);
    seg->~ZtGeomLineSegment();
}

TEST(ZtGeometryTest, FailedAllocationCreatesNothing) {
    ClassAllocatorScope scope(&ZtGeomSphere::DTI);
    scope.allocator().mFailAll = true;
    EXPECT_EQ(ZtGeomSphere::DTI.newInstance(), nullptr);
    EXPECT_EQ(new ZtGeomSphere(), nullptr);
}

TEST(ZtGeometryTest, BaseRegistersTypeThenMargin) {
    tGeomPlain g;
    ZtPropertyList list;
    g.registerProperties(&list);
    ASSERT_EQ(list.getCount(), 2u);
    const ZtProperty* type = list.getAt(0);
    const ZtProperty* margin = list.getAt(1);
    EXPECT_STREQ(type->name, "mType");
    EXPECT_EQ(type->type, 0x20010006u);
    EXPECT_EQ(type->owner, &g);
    EXPECT_STREQ(margin->name, "mMargin");
    EXPECT_EQ(margin->type, 0x2000000Cu);
    // Entries come back latest first from the head.
    EXPECT_EQ(list.getHead(), margin);
    // The entries are bound to the members.
    list.find("mMargin")->setF32(0.25f);
    EXPECT_EQ(g.getMargin(), 0.25f);
    list.find("mType")->setU32(7);
    EXPECT_EQ(g.mType, 7u);
    g.setMargin(0.5f);
    EXPECT_EQ(list.find("mMargin")->getF32(), 0.5f);
}

// Every pair slot of a class that overrides none answers false and leaves
// the contact records alone; a null record is accepted.
TEST(ZtGeometryTest, PairSlotsDefaultToFalseAndWriteNothing) {
    const tGeomPlain g;
    const ZtCylinder cyl{};
    const ZtTriangle tri{};
    const ZtPlaneXZ pxz{};
    const ZtPlane pl{};
    const ZtOBB obb{};
    const ZtAABB box{};
    const ZtCapsule cap{};
    const ZtSphere sph{};
    const ZtLineSegment seg{};
    const ZtRay ray{};
    const ZtLine line{};
    const ZtVector3 pt{}, motion(1, 0, 0);
    using Slot = std::function<bool(Contact*, Contact*)>;
    const std::vector<std::pair<const char*, Slot>> slots = {
        {"testCylinder", [&](Contact*, Contact*) { return g.testCylinder(&cyl); }},
        {"testTriangle", [&](Contact*, Contact*) { return g.testTriangle(&tri); }},
        {"testPlaneXZ", [&](Contact*, Contact*) { return g.testPlaneXZ(&pxz); }},
        {"testPlane", [&](Contact*, Contact*) { return g.testPlane(&pl); }},
        {"testOBB", [&](Contact*, Contact*) { return g.testOBB(&obb); }},
        {"testAABB", [&](Contact*, Contact*) { return g.testAABB(&box); }},
        {"testCapsule", [&](Contact*, Contact*) { return g.testCapsule(&cap); }},
        {"testSphere", [&](Contact*, Contact*) { return g.testSphere(&sph); }},
        {"testLineSegment", [&](Contact*, Contact*) { return g.testLineSegment(&seg); }},
        {"testRay", [&](Contact*, Contact*) { return g.testRay(&ray); }},
        {"testLine", [&](Contact*, Contact*) { return g.testLine(&line); }},
        {"testPoint", [&](Contact*, Contact*) { return g.testPoint(&pt); }},
        {"contactTriangle", [&](Contact* c, Contact*) { return g.contactTriangle(&tri, c); }},
        {"contactPlaneXZ", [&](Contact* c, Contact*) { return g.contactPlaneXZ(&pxz, c); }},
        {"contactPlane", [&](Contact* c, Contact*) { return g.contactPlane(&pl, c); }},
        {"contactOBB", [&](Contact* c, Contact*) { return g.contactOBB(&obb, c); }},
        {"contactAABB", [&](Contact* c, Contact*) { return g.contactAABB(&box, c); }},
        {"contactCapsule", [&](Contact* c, Contact*) { return g.contactCapsule(&cap, c); }},
        {"contactSphere", [&](Contact* c, Contact*) { return g.contactSphere(&sph, c); }},
        {"contactLineSegment", [&](Contact* c, Contact*) { return g.contactLineSegment(&seg, c); }},
        {"contactRay", [&](Contact* c, Contact*) { return g.contactRay(&ray, c); }},
        {"contactLine", [&](Contact* c, Contact*) { return g.contactLine(&line, c); }},
        {"contactPoint", [&](Contact* c, Contact*) { return g.contactPoint(&pt, c); }},
        {"pushOutOBB", [&](Contact* c, Contact*) { return g.pushOutOBB(&obb, c); }},
        {"pushOutAABB", [&](Contact* c, Contact*) { return g.pushOutAABB(&box, c); }},
        {"pushOutCapsule", [&](Contact* c, Contact*) { return g.pushOutCapsule(&cap, c); }},
        {"pushOutSphere", [&](Contact* c, Contact*) { return g.pushOutSphere(&sph, c); }},
        {"sweepTriangle", [&](Contact* c, Contact*) { return g.sweepTriangle(&tri, &motion, c); }},
        {"sweepPlaneXZ", [&](Contact* c, Contact*) { return g.sweepPlaneXZ(&pxz, &motion, c); }},
        {"sweepPlane", [&](Contact* c, Contact*) { return g.sweepPlane(&pl, &motion, c); }},
        {"sweepOBB", [&](Contact* c, Contact*) { return g.sweepOBB(&obb, &motion, c); }},
        {"sweepAABB", [&](Contact* c, Contact*) { return g.sweepAABB(&box, &motion, c); }},
        {"sweepCapsule", [&](Contact* c, Contact*) { return g.sweepCapsule(&cap, &motion, c); }},
        {"sweepSphere", [&](Contact* c, Contact*) { return g.sweepSphere(&sph, &motion, c); }},
        {"sweepMovingCapsule",
         [&](Contact* c, Contact* o) { return g.sweepMovingCapsule(&cap, &motion, &motion, c, o); }},
        {"sweepMovingSphere",
         [&](Contact* c, Contact* o) { return g.sweepMovingSphere(&sph, &motion, &motion, c, o); }},
    };
    Contact sentinel;
    sentinel.set(v3(1, 2, 3), v3(4, 5, 6), 7, 8, 9);
    for (const auto& [name, slot] : slots) {
        SCOPED_TRACE(name);
        Contact mine = sentinel, other = sentinel;
        EXPECT_FALSE(slot(&mine, &other));
        EXPECT_EQ(std::memcmp(&mine, &sentinel, sizeof(Contact)), 0);
        EXPECT_EQ(std::memcmp(&other, &sentinel, sizeof(Contact)), 0);
        EXPECT_FALSE(slot(nullptr, nullptr));
    }
}

TEST(ZtGeometryTest, OtherSlotsHaveTheirDefaults) {
    tGeomPlain g;
    ZtAABB box;
    EXPECT_EQ(g.getAABB(&box), &box);
    EXPECT_EQ(box.minpos, v3(-1, -1, -1));
    EXPECT_EQ(box.maxpos, v3(1, 1, 1));
    ZtSphere s{{5, 5, 5}, 5};
    EXPECT_EQ(g.getBoundingSphere(&s), &s);
    EXPECT_EQ(s.center(), v3(0, 0, 0));
    EXPECT_EQ(s.r, 1.f);
    EXPECT_FALSE(g.isDegenerate());
    const ZtMatrix m = ZtMatrix::identity();
    tGeomPlain other;
    EXPECT_EQ(g.transform(&other, &m), &m);
    EXPECT_EQ(g.copy(&other), &other);

    const ZtVector3 dir(3, 4, 0);
    ZtVector3 out(9, 9, 9);
    out.w = 9;
    EXPECT_EQ(g.getSupport(&out, &dir), &out);
    EXPECT_EQ(out, ZtVector3());
    out = v3(9, 9, 9);
    EXPECT_EQ(g.getSupportAlt(&out, &dir), &out);
    EXPECT_EQ(out, ZtVector3());
    out = v3(9, 9, 9);
    out.w = 9;
    EXPECT_EQ(g.getCenter(&out), &out);
    EXPECT_EQ(out, ZtVector3());
    g.scale(2);
    const ZtVector3 v(1, 2, 3);
    EXPECT_EQ(g.translate(&v), &v);
    EXPECT_EQ(g.mType, 0u);
}

TEST(ZtGeometryTest, SupportWithMarginGrowsAlongTheNormalisedDirection) {
    ZtGeomSphere s;
    s.mSphere = ZtSphere{{0, 0, 0}, 1};
    const ZtVector3 dir(2, 0, 0);
    ZtVector3 out;
    // The sphere's core support does not normalise dir; the margin does.
    EXPECT_EQ(s.getSupportWithMargin(&out, &dir), &out);
    EXPECT_FLOAT_EQ(out.x, 2.04f);
    EXPECT_EQ(out.y, 0.f);
    EXPECT_EQ(out.z, 0.f);
    EXPECT_EQ(out.w, 1.f); // as the sphere's support wrote it
    ZtVector3 alt;
    s.getSupportWithMarginAlt(&alt, &dir);
    EXPECT_EQ(alt, out);

    tGeomPlain plain;
    plain.setMargin(0.5f);
    const ZtVector3 d2(0, 3, 4);
    plain.getSupportWithMargin(&out, &d2);
    EXPECT_FLOAT_EQ(out.x, 0.f);
    EXPECT_FLOAT_EQ(out.y, 0.3f);
    EXPECT_FLOAT_EQ(out.z, 0.4f);
}

TEST(ZtGeometryTest, SupportWithMarginOfAZeroDirectionAddsNothing) {
    ZtGeomSphere s;
    s.mSphere = ZtSphere{{1, 2, 3}, 2};
    const ZtVector3 zero;
    ZtVector3 out;
    s.getSupportWithMargin(&out, &zero);
    EXPECT_EQ(out.x, 1.f);
    EXPECT_EQ(out.y, 2.f);
    EXPECT_EQ(out.z, 3.f);
    s.getSupportWithMarginAlt(&out, &zero);
    EXPECT_EQ(out.x, 1.f);
}

TEST(ZtGeometryTest, ContactByKindPicksTheQueryOfThePartnersKind) {
    tGeomContactTarget target;
    ZtGeomSphere sphere;
    ZtGeomCapsule capsule;
    ZtGeomLineSweptSphere swept;
    ZtGeomAABB box;
    ZtGeomOBB obb;
    Contact contact;
    struct Case {
        const char* what;
        const ZtGeometry* partner;
        const char* called;
        const void* record;
    };
    const Case cases[] = {
        {"sphere", &sphere, "sphere", &sphere.mSphere},  {"capsule", &capsule, "capsule", &capsule.mCapsule},
        {"line-swept sphere", &swept, "capsule", &swept.mCapsule}, {"box", &box, "aabb", &box.mAABB},
        {"oriented box", &obb, "obb", &obb.mOBB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target.mCalled.clear();
        EXPECT_TRUE(ZtGeometry::contactByKind(&target, c.partner, &contact));
        EXPECT_EQ(target.mCalled, c.called);
        EXPECT_EQ(target.mRecord, c.record);
        EXPECT_EQ(target.mContact, &contact);
    }
}

TEST(ZtGeometryTest, ContactByKindAnswersOtherKindsWithoutAQuery) {
    tGeomContactTarget target;
    ZtGeomLineSegment segment; // answered by the target, but not reached by kind
    tGeomPlain none;
    ZtGeomAABB relabelled; // a box whose kind word claims an oriented box
    relabelled.mType = ZtGeometry::TYPE_OBB;
    ZtGeomSphere sphere;
    Contact contact;
    for (const ZtGeometry* partner : {static_cast<const ZtGeometry*>(&segment),
                                      static_cast<const ZtGeometry*>(&none), static_cast<const ZtGeometry*>(&relabelled)}) {
        target.mCalled.clear();
        EXPECT_FALSE(ZtGeometry::contactByKind(&target, partner, &contact));
        EXPECT_EQ(target.mCalled, "");
    }
    EXPECT_FALSE(ZtGeometry::contactByKind(&target, nullptr, &contact));
    EXPECT_FALSE(ZtGeometry::contactByKind(nullptr, &sphere, &contact));
    EXPECT_EQ(target.mCalled, "");
}

TEST(ZtGeometryTest, OnlyTheSphereAnswersTheHorizontalPlaneSlotOfACapsule) {
    // The capsule keeps the default of its horizontal-plane test.
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{v3(0, -1, 0), v3(0, 1, 0), 5};
    const ZtPlaneXZ plane{0};
    EXPECT_FALSE(capsule.testPlaneXZ(&plane));
}

} // namespace
