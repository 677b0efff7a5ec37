#include "collision/node/rGeometry2Node.h"

#include "collision/scroll/cScrCommonFilter.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSweptSphere.h"
#include "framework/geometry/ZtGeomSphere.h"
#include "tests/collision/node/NodeTestKit.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using nodetest::Bytes;
using Node = rGeometry2::cGeometry;
using Array = rGeometry2::cGeometryArray;

// A model with one motion layer whose sequence track is a list of
// (flags, frame length) segments.
struct MotionModel : nodetest::FakeModel {
    u16 motionNo = 1;
    f32 frame = 0.f;
    std::vector<std::pair<u32, s32>> track;
    bool getMotionState(u32, u32, u32, u16* m, f32* f, u32* sequence) const override {
        *m = motionNo;
        *f = frame;
        // The current word: the segment the frame lies in.
        s32 end = 0;
        *sequence = 0;
        for (const auto& [flags, length] : track) {
            end += length;
            if (end > s32(frame)) {
                *sequence = flags;
                break;
            }
        }
        return true;
    }
    u32 getSequenceBits(u32, u32, s32 from, s32 to) const override {
        u32 bits = 0;
        s32 end = 0;
        for (const auto& [flags, length] : track) {
            end += length;
            if (end <= from) continue;
            bits |= flags;
            if (end > to) break;
        }
        return bits;
    }
};

TEST(rGeometry2Node, NewNodeAndShapeKinds) {
    Node n;
    EXPECT_EQ(n.mAttachMode, 0u);
    EXPECT_EQ(n.mJointNo0, 255u);
    EXPECT_TRUE(n.Scale);
    EXPECT_EQ(n.mpAttachGeometry, nullptr);
    {
        ZtPropertyList list;
        n.registerProperties(&list);
        EXPECT_EQ(list.find("WorldGeometry[Capsule]"), nullptr);
        EXPECT_NE(list.find("Jnt0"), nullptr);
    }
    n.setGeometryType(ZtGeometry::TYPE_CAPSULE);
    ASSERT_NE(n.mpAttachGeometry, nullptr);
    EXPECT_EQ(n.mpAttachGeometry->getDTI(), &ZtGeomCapsule::DTI);
    ZtPropertyList list;
    n.registerProperties(&list);
    EXPECT_NE(list.find("WorldGeometry[Capsule]"), nullptr);
}

TEST(rGeometry2Node, ModesBeyondTwoKeepTheLocalShape) {
    nodetest::FakeModel model;
    model.scale = ZtVector4(2, 2, 2, 0);
    ZtMatrix j = ZtMatrix::identity();
    j.setRow(3, ZtVector4(5, 0, 0, 1));
    model.joints[4] = j;
    struct Case {
        u8 mode;
        u8 joint;
        f32 x;
    };
    // Joint 255 names no joint of this model: identity.
    for (const Case& c : {Case{1, 255, 1}, Case{2, 255, 1}, Case{1, 4, 6}, Case{2, 4, 6}, Case{3, 4, 1},
                          Case{4, 4, 1}}) {
        SCOPED_TRACE(int(c.mode));
        Node n;
        n.setGeometryType(ZtGeometry::TYPE_SPHERE);
        static_cast<ZtGeomSphere*>(n.Geometry)->mSphere = ZtSphere{{1, 0, 0}, 1};
        n.setAttachModel(&model);
        n.mAttachMode = c.mode;
        n.mJointNo0 = c.joint;
        ZtSphere w;
        n.getWorldSphere(&w);
        EXPECT_EQ(w.pos.x, c.x);
        EXPECT_EQ(w.r, 2.f);
        // Setting back: transform modes invert, the others keep the centre.
        n.setWorldSphere(ZtSphere{{9, 0, 0}, 4});
        const ZtSphere& local = static_cast<ZtGeomSphere*>(n.Geometry)->mSphere;
        EXPECT_EQ(local.pos.x, c.mode <= 2 ? 9.f - (c.x - 1.f) : 1.f);
        EXPECT_EQ(local.r, 2.f);
    }
}

TEST(rGeometry2Node, RecordsCollapseSweepsAndRefuseUnknownAddons) {
    Node n;
    n.setGeometryType(ZtGeometry::TYPE_LINESWEPTSPHERE);
    static_cast<ZtGeomLineSweptSphere*>(n.Geometry)->mCapsule = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(0, 1, 0), 1};
    n.mAttachMode = 2;
    n.mJointNo0 = 7;
    n.Scale = false;
    const std::string bytes = nodetest::writeRecord(n);
    EXPECT_EQ(static_cast<ZtGeomLineSweptSphere*>(n.Geometry)->mCapsule.p0.y, 1.f);
    // The tail: mode, joints, scale byte, no add-on.
    EXPECT_EQ(bytes.substr(bytes.size() - 8), Bytes().u8(2).u8(7).u8(255).u8(0).u32v(0).s);

    Node back;
    ASSERT_TRUE(nodetest::readRecord(back, bytes));
    EXPECT_EQ(back.mJointNo0, 7u);
    EXPECT_FALSE(back.Scale);
    ASSERT_NE(back.mpAttachGeometry, nullptr) << "reading makes the world copy";

    std::string unknown = bytes.substr(0, bytes.size() - 4) + Bytes().u32v(0x1234567).s;
    Node bad;
    EXPECT_FALSE(nodetest::readRecord(bad, unknown));
    EXPECT_EQ(bad.mJointNo0, 7u) << "the bytes before stay read";

    Node withAddon;
    auto* addon = new nCollision::cScrCommonFilter();
    addon->mScrType = 0x5A;
    withAddon.mpAddonObject = addon;
    Node read;
    ASSERT_TRUE(nodetest::readRecord(read, nodetest::writeRecord(withAddon)));
    ASSERT_NE(ztCast<nCollision::cScrCommonFilter>(read.mpAddonObject), nullptr);
    EXPECT_EQ(static_cast<nCollision::cScrCommonFilter*>(read.mpAddonObject)->mScrType, 0x5Au);
}

TEST(rGeometry2Node, SequenceSwitchAccumulatesTheFramesPassed) {
    MotionModel model;
    // Bit 2 only between frames 10 and 11.
    model.track = {{0, 10}, {4, 1}, {0, 100}};
    Array array;
    array.addGeometry(nullptr, false);
    array.mFlgEnableSequence = true;
    array.mTargetSequenceBitIndex = 2;
    array.setAttachModel(&model);
    const std::pair<f32, bool> steps[] = {{0.f, false}, {9.5f, false}, {12.f, true}, {14.f, false}, {14.f, false}};
    for (const auto& [frame, on] : steps) {
        SCOPED_TRACE(frame);
        model.frame = frame;
        array.update();
        EXPECT_EQ(array.isActive(), on);
    }
    // A new motion starting with the bit set switches on at once.
    model.track = {{4, 5}, {0, 100}};
    model.motionNo = 2;
    model.frame = 1.f;
    array.update();
    EXPECT_TRUE(array.isActive());
    // Out-of-range layer: the switch does nothing.
    array.mMotionListIndex = 8;
    model.track = {{0, 100}};
    model.motionNo = 3;
    array.update();
    EXPECT_TRUE(array.isActive());
}

TEST(rGeometry2Node, CopiesKeepOrCloneTheAddon) {
    Array a, b;
    a.mpAddonObject = new nCollision::cScrCommonFilter();
    static_cast<nCollision::cScrCommonFilter*>(a.mpAddonObject)->mScrType = 3;
    b.mpAddonObject = new Array();
    b.copy(a);
    ASSERT_NE(ztCast<nCollision::cScrCommonFilter>(b.mpAddonObject), nullptr);
    EXPECT_NE(b.mpAddonObject, a.mpAddonObject);
    ZtObject* kept = b.mpAddonObject;
    static_cast<nCollision::cScrCommonFilter*>(a.mpAddonObject)->mScrType = 9;
    b.copy(a);
    EXPECT_EQ(b.mpAddonObject, kept);
    EXPECT_EQ(static_cast<nCollision::cScrCommonFilter*>(kept)->mScrType, 9u);
}

TEST(rGeometry2Node, ResetSweptSpheresTouchesOnlySweeps) {
    nodetest::FakeModel model;
    model.pos = ZtVector3(3, 0, 0);
    Array array;
    ZtGeomLineSweptSphere swept;
    swept.mCapsule = ZtCapsule{ZtVector3(0, 0, 0), ZtVector3(0, 1, 0), 0.5f};
    ZtGeomSphere sphere;
    sphere.mSphere = ZtSphere{{0, 0, 0}, 1};
    array.addGeometry(&swept, true);
    array.addGeometry(&sphere, true);
    array.setAttachModel(&model);
    const ZtAABB sphereBox = array.getGeometry(1)->GeometryAABB;
    array.resetSweptSpheres();
    const ZtCapsule& w = static_cast<ZtGeomLineSweptSphere*>(array.getAttachGeometry(0))->mCapsule;
    EXPECT_EQ(w.p0, w.p1);
    EXPECT_EQ(w.p1.x, 3.f);
    EXPECT_EQ(array.getGeometry(1)->GeometryAABB.maxpos.x, sphereBox.maxpos.x);
    EXPECT_EQ(array.getAttachGeometry(5), nullptr);
    EXPECT_EQ(array.getAddonObject(5), nullptr);
}

} // namespace
