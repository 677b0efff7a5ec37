// Collision geometry on real model units: the attach view of a model, joint
// geometry units, auto-synced scroll geometry and skinned meshes following a
// model built in code.

#include "collision/dynamic/uDynamicSbc.h"
#include "collision/node/cModelAttach.h"
#include "collision/physics/units/uGeometry2.h"
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "model/rMotionList.h"
#include "model/uModel.h"
#include "tests/collision/dynamic/DscTestKit.h"
#include "tests/collision/system/CollisionTestKit.h"
#include "tests/model/ModelTestKit.h"
#include "tests/model/MotionWriter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr f32 EPS = 1e-4f;

class Animated : public uModel {
public:
    Animated() { setBeFlag(STATE_ACTIVE); }
};

// Joints numbered 10, 11, 12 in a chain, each one up from its parent and
// turned a little about z, so that joint matrices differ in rotation too.
modtest::Model chain() {
    modtest::Model m;
    m.joints.resize(3);
    for (u32 i = 0; i < 3; ++i) {
        m.joints[i].no = u8(10 + i);
        m.joints[i].parent = i == 0 ? 255 : u8(i - 1);
        m.joints[i].offset[1] = 1.f;
        uCoord::makeEulerMatrix(&m.joints[i].rest, 0, {0.f, 0.f, 0.3f, 0.f});
        m.joints[i].rest.setRow(3, {0.f, 1.f, 0.f, 1.f});
    }
    return m;
}

ZtVector4 yawQuat(f32 a) { return ZtVector4(0.f, std::sin(a / 2), 0.f, std::cos(a / 2)); }

void expectNear(const ZtVector3& a, const ZtVector3& b) {
    EXPECT_NEAR(a.x, b.x, EPS);
    EXPECT_NEAR(a.y, b.y, EPS);
    EXPECT_NEAR(a.z, b.z, EPS);
}

ZtVector3 xyz(const ZtVector4& v) { return ZtVector3(v.x, v.y, v.z); }

class ModelAttachTest : public collisiontest::CollisionFixture {
protected:
    ModelAttachTest() : model(chain()) {}
    void SetUp() override {
        CollisionFixture::SetUp();
        ASSERT_NE(model.get(), nullptr);
        unit.setModel(model.get());
        place(ZtVector4(5.f, 2.f, -1.f, 0.f), 0.7f);
    }
    // A new placement, carried to the joints by the model's own update.
    void place(const ZtVector4& pos, f32 yaw) {
        unit.mPos = pos;
        unit.mQuat = yawQuat(yaw);
        unit.move();
    }
    const ZtMatrix& joint(u32 number) { return unit.getJoint(number)->mWmat; }
    // Loads motions into bank 0.
    void loadMotions(const std::vector<lmttest::MotionDef>& motions) {
        bytes = lmttest::writeList(motions);
        auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
        ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        ASSERT_TRUE(list->load(&s));
        unit.setMotionList(list, 0);
        list->release();
        unit.mDeltaTime = 1.f;
    }

    modtest::ModelRef model;
    Animated unit;
    std::vector<u8> bytes;
};

TEST_F(ModelAttachTest, ViewReadsPlacementAndJointsOfTheModel) {
    unit.mScale = ZtVector4(2.f, 3.f, 4.f, 0.f);
    place(ZtVector4(5.f, 2.f, -1.f, 0.f), 0.7f);
    nCollision::cModelAttach view(&unit);
    EXPECT_EQ(view.getAttachQuat(), unit.mQuat);
    EXPECT_EQ(view.getAttachScale(), unit.mScale);
    expectNear(view.getAttachWorldPos(), ZtVector3(5.f, 2.f, -1.f));
    EXPECT_EQ(view.getAttachUnit(), &unit);
    // Joints by number, through the model's number table.
    for (u32 n = 10; n < 13; ++n) EXPECT_EQ(view.getAttachJointMatrix(n), &joint(n)) << n;
    EXPECT_NE(joint(12).m[3][1], joint(10).m[3][1]) << "the joints are really placed apart";
    for (u32 n : {0u, 13u, 255u, 256u + 10u}) EXPECT_EQ(view.getAttachJointMatrix(n), nullptr) << n;

    // A coordinate unit has a placement but no joints; another unit nothing.
    uCoord coord;
    coord.mPos = ZtVector4(1.f, 2.f, 3.f, 0.f);
    view.set(&coord);
    EXPECT_EQ(view.getAttachJointMatrix(0), nullptr);
    ZtVector3 pos;
    ZtVector4 rot;
    EXPECT_TRUE(nCollision::cModelAttach::readPose(&coord, &pos, &rot));
    EXPECT_EQ(pos, ZtVector3(1.f, 2.f, 3.f));
    cUnit plain;
    view.set(&plain);
    EXPECT_TRUE(view.isEmpty());
    EXPECT_FALSE(nCollision::cModelAttach::readPose(&plain, &pos, &rot));
}

TEST_F(ModelAttachTest, ViewReadsTheMotionLayersAndTheirSequenceTracks) {
    lmttest::MotionDef m;
    m.frames = 11;
    m.loop = 6;
    m.sequences[1] = {{1, 3}, {2, 3}, {4, 3}, {8, 2}};
    loadMotions({m, m});
    ASSERT_TRUE(unit.setLayerMotion(2, 1, 0.f, 0.f, 1.f, 0));
    unit.move();
    unit.move();
    nCollision::cModelAttach view(&unit);
    u16 motion = 0;
    f32 frame = -1.f;
    u32 word = 0;
    ASSERT_TRUE(view.getMotionState(0, 2, 1, &motion, &frame, &word));
    EXPECT_EQ(motion, unit.getLayer(2)->mMotionNo);
    EXPECT_EQ(motion, 1u);
    EXPECT_EQ(frame, unit.getLayer(2)->mFrame);
    EXPECT_EQ(word, unit.getLayer(2)->mSequence[1]);
    EXPECT_EQ(view.getSequenceBits(2, 1, 2, 3), 3u);
    EXPECT_EQ(view.getSequenceBits(2, 1, 0, 10), 15u);
    EXPECT_EQ(view.getSequenceBits(2, 0, 0, 10), 0u) << "a track without segments";
    struct Bad {
        u32 bank, layer, track;
    };
    for (const Bad& b : {Bad{1, 2, 1}, Bad{16, 2, 1}, Bad{0, 8, 1}, Bad{0, 2, 4}}) {
        EXPECT_FALSE(view.getMotionState(b.bank, b.layer, b.track, &motion, &frame, &word))
            << b.bank << " " << b.layer << " " << b.track;
    }
    EXPECT_EQ(view.getSequenceBits(8, 1, 0, 10), 0u);
    EXPECT_EQ(view.getSequenceBits(2, 4, 0, 10), 0u);
}

rGeometry2* capsuleOnJoint(u32 jointNo) {
    auto* r = new rGeometry2();
    auto* array = new rGeometry2::cGeometryArray();
    ZtGeomCapsule capsule;
    capsule.mCapsule = ZtCapsule{ZtVector3(0.5f, 0, 0), ZtVector3(0.5f, 1, 0), 0.25f};
    array->addGeometry(&capsule, true);
    auto* node = static_cast<rGeometry2::cGeometry*>(array->getGeometry(0));
    node->mAttachMode = 2; // transformed by the joint's world matrix
    node->mJointNo0 = node->mJointNo1 = u8(jointNo);
    r->setGeometryArray(array);
    return r;
}

TEST_F(ModelAttachTest, GeometryUnitFollowsAJointOfTheModel) {
    rGeometry2* resource = capsuleOnJoint(12);
    {
        uGeometry2 geometry;
        geometry.setBeFlag(cUnit::STATE_ACTIVE);
        geometry.setOwner(&unit);
        ASSERT_TRUE(geometry.setResource(resource));
        const auto check = [&] {
            const auto* world = static_cast<const ZtGeomCapsule*>(geometry.getGeometryAttach(0));
            ASSERT_NE(world, nullptr);
            expectNear(world->mCapsule.p0, xyz(joint(12).transform(ZtVector4(0.5f, 0, 0, 1))));
            expectNear(world->mCapsule.p1, xyz(joint(12).transform(ZtVector4(0.5f, 1, 0, 1))));
        };
        check();
        place(ZtVector4(-4.f, 8.f, 3.f, 0.f), -1.2f);
        geometry.move();
        check();
        EXPECT_GT(static_cast<const ZtGeomCapsule*>(geometry.getGeometryAttach(0))->mCapsule.p0.y, 8.f);

        // The geometry dies with the model.
        unit.setBeFlag(cUnit::STATE_KILL);
        geometry.move();
        EXPECT_EQ(geometry.getBeFlag(), u32(cUnit::STATE_KILL));
        EXPECT_EQ(geometry.getGeometryArray().getAttachModel(), nullptr);
    }
    resource->release();
}

TEST_F(ModelAttachTest, GeometryUnitSwitchesByTheModelsSequenceTrack) {
    lmttest::MotionDef m;
    m.frames = 11;
    m.loop = 0;
    // Flag 2 (bit 1) over frames 3-5 only.
    m.sequences[0] = {{1, 3}, {2, 3}, {4, 5}};
    loadMotions({m});
    ASSERT_TRUE(unit.setMotion(0, 0.f, 0.f, 1.f, 0));
    rGeometry2* resource = capsuleOnJoint(11);
    uGeometry2 geometry;
    geometry.setBeFlag(cUnit::STATE_ACTIVE);
    geometry.setOwner(&unit);
    ASSERT_TRUE(geometry.setResource(resource));
    rGeometry2::cGeometryArray& array = geometry.getGeometryArray();
    array.mFlgEnableSequence = true;
    array.mMotionListIndex = 0;
    array.mSequenceIndex = 0;
    array.mTargetSequenceBitIndex = 1;
    std::vector<bool> active;
    for (u32 f = 0; f < 9; ++f) {
        unit.move();
        ASSERT_EQ(unit.getLayer(0)->mFrame, f32(f));
        geometry.move();
        active.push_back(array.isActive());
    }
    // Each frame the gate takes the flags over (last frame, this frame]:
    // the flag-2 segment (frames 3-5) is met from frame 3 up to frame 6.
    std::vector<bool> expect;
    for (u32 f = 0; f < 9; ++f) expect.push_back(f >= 3 && f <= 6);
    EXPECT_EQ(active, expect);
    resource->release();
}

TEST_F(ModelAttachTest, ScrollGeometryAutoSyncsWithTheModel) {
    uScrollCollisionGeometry scroll;
    scroll.setBeFlag(cUnit::STATE_ACTIVE);
    scroll.setOwner(&unit);
    scroll.setAutoSync(true);
    scroll.mFlgOwnerSyncReady = true;
    place(ZtVector4(3.f, 4.f, 5.f, 0.f), 0.9f);
    scroll.update();
    ASSERT_TRUE(scroll.isMatrixSet());
    const ZtMatrix& m = *scroll.getScrMatrix().getCurrent();
    // The unit's own rotation and position: a point a unit along x turns
    // about y and moves with the model.
    const ZtVector4 p = m.transform(ZtVector4(1.f, 0.f, 0.f, 1.f));
    expectNear(xyz(p), ZtVector3(3.f + std::cos(0.9f), 4.f, 5.f - std::sin(0.9f)));
    expectNear(xyz(p), xyz(unit.mWmat.transform(ZtVector4(1.f, 0.f, 0.f, 1.f))));
}

TEST_F(ModelAttachTest, SkinnedMeshFollowsTheModelsJointsAndParts) {
    dsctest::Mesh mesh = dsctest::makeGrid(3, 3, 2); // bones 0-2 on joints 10-12
    rDynamicSbc data;
    ASSERT_TRUE(dsctest::load(data, mesh.write()));
    uDynamicSbc skin;
    skin.setBeFlag(cUnit::STATE_ACTIVE);
    skin.setMoveFlag(true);
    skin.mFlgMultiThread = false;
    skin.setOwner(&unit, &data);
    ASSERT_EQ(skin.getOwner(), &unit);
    const auto check = [&] {
        skin.refresh();
        EXPECT_TRUE(skin.isReady()) << "a model with a resource path is readable";
        for (u32 v = 0; v < data.vertexCount; ++v) {
            const ZtVector4& w = data.boneWeights[v];
            ZtVector4 expect;
            const f32 weights[2] = {w.x, w.y};
            for (u32 k = 0; k < 2; ++k) {
                const u8 bone = data.getBoneIndex(v, k);
                const ZtMatrix bj = data.bones[bone].mMatrix * joint(10 + bone);
                expect = expect + bj.transform(data.bindPositions[v]) * weights[k];
            }
            expectNear(xyz(skin.getVertices()[v]), xyz(expect));
        }
    };
    check();
    place(ZtVector4(-2.f, 1.f, 6.f, 0.f), 2.1f);
    check();

    // Part switches come from the model's parts mask.
    unit.setPartOn(3, false);
    skin.move();
    EXPECT_FALSE(skin.isPartActive(3));
    EXPECT_TRUE(skin.isPartActive(0));
    unit.setPartOn(3, true);
    skin.move();
    EXPECT_TRUE(skin.isPartActive(3));
}

} // namespace
