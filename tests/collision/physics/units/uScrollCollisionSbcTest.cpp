#include "collision/physics/units/uScrollCollisionSbc.h"

#include "collision/mesh/rCollision.h"
#include "collision/system/sCollision.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "model/uCoord.h"
#include "tests/collision/system/CollisionTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Port = uScrollCollisionSbc::Port;

// Records what the unit sends; one registration slot per regist call.
class RecordingPort : public Port {
public:
    struct Call {
        enum Kind { MATRIX, POSQUAT, RESET } kind;
        Target target;
        u32 which;
        ZtMatrix matrix;
        ZtVector4 pos, quat;
        bool resetSet;
    };
    struct Entry {
        rCollision* mesh;
        u32 type;
        u8 bank;
        bool active = true;
        bool live = true;
        cUnit* owner = nullptr;
    };
    std::vector<Entry> entries;
    std::vector<Call> calls;
    std::vector<std::pair<u32, bool>> partSwitches;

    Entry* at(u32 h) { return h < entries.size() && entries[h].live ? &entries[h] : nullptr; }
    u32 regist(rCollision* mesh, u32 type, u8 bank) override {
        entries.push_back({mesh, type, bank});
        return u32(entries.size() - 1);
    }
    void unregist(u32 h) override {
        if (Entry* e = at(h)) e->live = false;
    }
    rCollision* getResource(u32 h) override { return at(h) ? at(h)->mesh : nullptr; }
    u32 getType(u32 h) override { return at(h) ? at(h)->type : 0; }
    void setType(u32 h, u32 t) override {
        if (at(h)) at(h)->type = t;
    }
    u32 getGroup(u32) override { return 0; }
    void setGroup(u32, u32) override {}
    u8 getBank(u32 h) override { return at(h) ? at(h)->bank : 0; }
    void setOwner(u32 h, cUnit* o) override {
        if (at(h)) at(h)->owner = o;
    }
    bool isActive(u32 h) override { return at(h) && at(h)->active; }
    void setActive(u32 h, bool on) override {
        if (at(h)) at(h)->active = on;
    }
    void setPartActive(u32 h, u32 part, bool on) override {
        if (at(h)) partSwitches.push_back({part, on});
    }
    bool moveMatrix(u32 h, Target t, u32 w, const ZtMatrix& m, bool r) override {
        if (!at(h)) return false;
        calls.push_back({Call::MATRIX, t, w, m, {}, {}, r});
        return true;
    }
    bool movePosQuat(u32 h, Target t, u32 w, const ZtVector4& p, const ZtVector4& q, bool r) override {
        if (!at(h)) return false;
        calls.push_back({Call::POSQUAT, t, w, {}, p, q, r});
        return true;
    }
    bool moveReset(u32 h, Target t, u32 w) override {
        if (!at(h)) return false;
        calls.push_back({Call::RESET, t, w, {}, {}, {}, true});
        return true;
    }
};

class Owner : public uModel {
public:
    Owner() {
        setBeFlag(STATE_ACTIVE);
        setMoveFlag(true);
        setMoveLine(3);
        const u8 parents[2] = {255, 0};
        const u8 numbers[2] = {7, 9};
        setJoints(2, parents, numbers);
    }
};

// A world matrix: rotation about y by `a`, uniform scale `s`, translation t.
ZtMatrix worldOf(f32 a, f32 s, const ZtVector4& t) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = s * std::cos(a);
    m.m[0][2] = -s * std::sin(a);
    m.m[2][0] = s * std::sin(a);
    m.m[2][2] = s * std::cos(a);
    m.m[1][1] = s;
    m.setRow(3, {t.x, t.y, t.z, 1.f});
    return m;
}

void expectMatrix(const ZtMatrix& a, const ZtMatrix& b, f32 eps = 1e-6f) {
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

class ScrollSbcTest : public ::testing::Test {
protected:
    void SetUp() override {
        uScrollCollisionSbc::setPort(&port);
        mesh = new rCollision; // made with the test's own reference
        unit.setMoveLine(5);
        unit.setBeFlag(cUnit::STATE_ACTIVE);
    }
    void TearDown() override {
        unit.setResource(nullptr);
        mesh->release();
        uScrollCollisionSbc::setPort(nullptr);
    }
    void bind() {
        unit.setResource(mesh);
        unit.setOwner(&owner);
        ASSERT_EQ(unit.getOwner(), &owner);
    }

    RecordingPort port;
    rCollision* mesh = nullptr;
    Owner owner;
    uScrollCollisionSbc unit;
};

TEST_F(ScrollSbcTest, MovingOwnerQueuesOneMatrixMovePerChange) {
    unit.UseJointWorldMatrix = true;
    bind();
    owner.mWmat = worldOf(0.5f, 1.f, {1.f, 2.f, 3.f, 1.f});
    unit.move();
    ASSERT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(port.calls[0].kind, RecordingPort::Call::MATRIX);
    EXPECT_EQ(port.calls[0].target, Port::WHOLE);
    EXPECT_TRUE(port.calls[0].resetSet);
    expectMatrix(port.calls[0].matrix, owner.mWmat, 0.f);

    // Standing still: nothing more, frame after frame.
    for (int i = 0; i < 3; ++i) unit.move();
    EXPECT_EQ(port.calls.size(), 1u);

    // One element 2e-7 off: one move with the new matrix; then quiet again.
    owner.mWmat.m[3][0] += 2.5e-7f;
    unit.move();
    ASSERT_EQ(port.calls.size(), 2u);
    expectMatrix(port.calls[1].matrix, owner.mWmat, 0.f);
    unit.move();
    EXPECT_EQ(port.calls.size(), 2u);

    // Every frame of a walk sends one move with the owner's matrix.
    for (int i = 1; i <= 4; ++i) {
        owner.mWmat = worldOf(0.1f * f32(i), 1.f, {f32(i), 0.f, 0.f, 1.f});
        unit.move();
        ASSERT_EQ(port.calls.size(), size_t(2 + i));
        expectMatrix(port.calls.back().matrix, owner.mWmat, 0.f);
        EXPECT_TRUE(port.calls.back().resetSet);
    }
    EXPECT_TRUE(port.entries[0].active);
}

TEST_F(ScrollSbcTest, FirstMoveAtTheIdentityIsAReset) {
    for (bool matrixMode : {true, false}) {
        SCOPED_TRACE(matrixMode);
        port.calls.clear();
        uScrollCollisionSbc u;
        u.setMoveLine(5);
        u.UseJointWorldMatrix = matrixMode;
        u.setResource(mesh);
        u.setOwner(&owner);
        owner.mWmat = ZtMatrix::identity();
        owner.mPos = {0.f, 0.f, 0.f, 0.f};
        owner.mQuat = {0.f, 0.f, 0.f, 1.f};
        u.move();
        ASSERT_EQ(port.calls.size(), 1u);
        EXPECT_EQ(port.calls[0].kind, RecordingPort::Call::RESET);
        EXPECT_EQ(port.calls[0].target, Port::WHOLE);
        // Leaving the identity sends a move.
        owner.mWmat.m[3][1] = 1.f;
        owner.mPos.y = 1.f;
        u.move();
        ASSERT_EQ(port.calls.size(), 2u);
        EXPECT_NE(port.calls[1].kind, RecordingPort::Call::RESET);
        u.setResource(nullptr);
    }
}

TEST_F(ScrollSbcTest, StillOwnerQueuesNothingAndSwitchesTheMeshOff) {
    unit.UseJointWorldMatrix = true;
    bind();
    owner.setMoveFlag(false);
    owner.mWmat = worldOf(0.3f, 1.f, {4.f, 0.f, 0.f, 1.f});
    for (int i = 0; i < 3; ++i) {
        unit.move();
        owner.mWmat.m[3][0] += 1.f; // moved by hand, but not "moving"
    }
    EXPECT_TRUE(port.calls.empty());
    EXPECT_FALSE(port.entries[0].active);
    // Moving again: switched on and the transform sent.
    owner.setMoveFlag(true);
    unit.move();
    EXPECT_TRUE(port.entries[0].active);
    ASSERT_EQ(port.calls.size(), 1u);
    expectMatrix(port.calls[0].matrix, owner.mWmat, 0.f);
}

TEST_F(ScrollSbcTest, JointByNumberWithOffsetInItsFrameAndScaleErased) {
    unit.UseJointWorldMatrix = true;
    unit.setUseJointNoFlag(true);
    unit.UseJointNo = 9;
    unit.OffsetMode = 2;
    unit.Offset = {1.f, 2.f, 0.f, 0.f};
    unit.EraseWorldMatrixScale = true;
    bind();
    // Joint number 9 is array index 1: scaled by 3 and turned by 90° about y.
    owner.getJointArray()[1].mWmat = worldOf(1.5707964f, 3.f, {10.f, 0.f, 5.f, 1.f});
    owner.mWmat = worldOf(0.f, 1.f, {-50.f, 0.f, 0.f, 1.f});
    unit.move();
    ASSERT_EQ(port.calls.size(), 1u);
    // By hand: unit rows (0,0,-1), (0,1,0), (1,0,0); offset 1·row0 + 2·row1.
    ZtMatrix expected = worldOf(1.5707964f, 1.f, {10.f, 2.f, 4.f, 1.f});
    expectMatrix(port.calls[0].matrix, expected, 1e-5f);

    // A joint number without a joint falls back to the owner.
    unit.UseJointNo = 8;
    unit.OffsetMode = 0;
    unit.move();
    ASSERT_EQ(port.calls.size(), 2u);
    expectMatrix(port.calls[1].matrix, owner.mWmat, 0.f);
    // Index mode: 255 and past the joints fall back too; index 0 is used.
    unit.setUseJointIndexFlag(true);
    unit.JointIndex = 255;
    EXPECT_EQ(unit.getConnectJoint(), nullptr);
    unit.JointIndex = 2;
    EXPECT_EQ(unit.getConnectJoint(), nullptr);
    unit.JointIndex = 0;
    EXPECT_EQ(unit.getConnectJoint(), &owner.getJointArray()[0]);
}

TEST_F(ScrollSbcTest, PositionAndRotationMoves) {
    unit.OffsetMode = 2;
    unit.Offset = {0.f, 0.f, 2.f, 0.f};
    bind();
    // Half a turn about y: the offset (0, 0, 2) points to (0, 0, -2).
    owner.mPos = {1.f, 1.f, 1.f, 0.f};
    owner.mQuat = {0.f, 1.f, 0.f, 0.f};
    unit.move();
    ASSERT_EQ(port.calls.size(), 1u);
    const RecordingPort::Call& first = port.calls[0];
    EXPECT_EQ(first.kind, RecordingPort::Call::POSQUAT);
    EXPECT_NEAR(first.pos.x, 1.f, 1e-6f);
    EXPECT_NEAR(first.pos.z, -1.f, 1e-6f);
    EXPECT_EQ(first.quat.y, 1.f);
    EXPECT_TRUE(first.resetSet);
    // While it keeps moving the position-and-rotation form clears resetSet.
    owner.mPos.x = 2.f;
    unit.move();
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_FALSE(port.calls[1].resetSet);
    EXPECT_NEAR(port.calls[1].pos.x, 2.f, 1e-6f);
    // Still: resetSet goes back to true, which is itself a change to send.
    unit.move();
    ASSERT_EQ(port.calls.size(), 3u);
    EXPECT_TRUE(port.calls[2].resetSet);
    unit.move();
    EXPECT_EQ(port.calls.size(), 3u);
}

TEST_F(ScrollSbcTest, LimitModesAddressPartsAndForcedUpdateFollowsSbcActive) {
    unit.UseJointWorldMatrix = true;
    unit.LimitMode = 2;
    unit.TargetPartsID = 6;
    bind();
    owner.mWmat = worldOf(0.2f, 1.f, {1.f, 0.f, 0.f, 1.f});
    unit.move();
    // The active switch takes the id as a part index; the move goes by id.
    ASSERT_EQ(port.partSwitches.size(), 1u);
    EXPECT_EQ(port.partSwitches[0], (std::pair<u32, bool>{6u, true}));
    ASSERT_EQ(port.calls.size(), 1u);
    EXPECT_EQ(port.calls[0].target, Port::PARTS_BY_ID);
    EXPECT_EQ(port.calls[0].which, 6u);

    // "Sbc Active" while the owner drives the flag: refused.
    EXPECT_FALSE(unit.setSbcActive(false));
    unit.OwnerMoveSyncEnable = false;
    unit.LimitMode = 1;
    unit.TargetPartsIndex = 3;
    port.entries[0].active = false;
    EXPECT_TRUE(unit.setSbcActive(true));
    ASSERT_EQ(port.partSwitches.size(), 2u);
    EXPECT_EQ(port.partSwitches[1], (std::pair<u32, bool>{3u, true}));
    EXPECT_TRUE(unit.mFlgNextForceUpdate);
    // The forced move goes out although nothing changed.
    unit.move();
    ASSERT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(port.calls[1].target, Port::PART_INDEX);
    EXPECT_EQ(port.calls[1].which, 3u);
    EXPECT_FALSE(unit.mFlgNextForceUpdate);
}

TEST_F(ScrollSbcTest, OwnerRulesAndDeath) {
    unit.setResource(mesh);
    // An owner moving in the same or a later line is refused.
    owner.setMoveLine(5);
    unit.setOwner(&owner);
    EXPECT_EQ(unit.getOwner(), nullptr);
    unit.move();
    EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    owner.setMoveLine(4);
    unit.setOwner(&owner);
    EXPECT_EQ(unit.getOwner(), &owner);
    EXPECT_EQ(port.entries[0].owner, &owner);

    // A killed owner kills the unit, unless the unit is protected.
    owner.setBeFlag(cUnit::STATE_KILL);
    unit.setFix(true);
    unit.move();
    EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_ACTIVE));
    unit.setFix(false);
    unit.move();
    EXPECT_EQ(unit.getBeFlag(), u32(cUnit::STATE_KILL));
    EXPECT_TRUE(port.calls.empty());
}

TEST_F(ScrollSbcTest, SameResourceKeepsOneRegistrationAndOneReference) {
    const s32 before = mesh->getRefCount();
    unit.setResource(mesh);
    unit.setResource(mesh);
    EXPECT_EQ(port.entries.size(), 1u);
    EXPECT_EQ(mesh->getRefCount(), before + 1);
    // A new mesh takes over the type and bank of the registration.
    port.setType(0, 0x55);
    port.entries[0].bank = 3;
    rCollision* other = new rCollision;
    unit.setResource(other);
    other->release(); // the unit holds the only reference now
    ASSERT_EQ(port.entries.size(), 2u);
    EXPECT_FALSE(port.entries[0].live);
    EXPECT_EQ(port.entries[1].type, 0x55u);
    EXPECT_EQ(port.entries[1].bank, 3u);
    EXPECT_EQ(mesh->getRefCount(), before);
    unit.setResource(nullptr); // releases `other` for good
    EXPECT_EQ(unit.getSbcHandle(), uScrollCollisionSbc::NONE);
}

TEST_F(ScrollSbcTest, JointBindingSurvivesSaveAndLoad) {
    unit.setUseJointNoFlag(true);
    unit.UseJointNo = 9;
    unit.OffsetMode = 1;
    ZtMemoryStream out;
    {
        ZtSerializer s;
        ASSERT_TRUE(s.saveBinary(&out, 0, &unit, ZtSerializer::MODE_DATA));
    }
    std::string bytes(static_cast<const char*>(out.getBuffer()), out.getPosition());
    ZtMemoryStream in(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    uScrollCollisionSbc back;
    ZtSerializer s;
    ASSERT_NE(s.loadBinary(&in, 0, &back), nullptr);
    EXPECT_TRUE(back.ConnectModelJoint);
    EXPECT_TRUE(back.useJointNoFlag);
    EXPECT_FALSE(back.ConnectModelJointIndex);
    EXPECT_EQ(back.UseJointNo, 9u);
    EXPECT_EQ(back.OffsetMode, 1u);
}

TEST(ScrollSbcProperties, NamesAndTypeWords) {
    uScrollCollisionSbc unit;
    ZtPropertyList list;
    unit.registerProperties(&list);
    struct Row {
        const char* name;
        u32 type;
    };
    const Row rows[] = {{"Owner", 0x900002u},          {"SbcHandle", 0x30006u},
                        {"SbcType", 0x800006u},        {"ConnectEnable", 0x830003u},
                        {"Connect ON", 0xA0018u},      {"UseJointNo(Flag)", 0x820003u},
                        {"UseJointNo", 0x20006u},      {"Offset", 0x14u},
                        {"Sbc Active", 0x800003u},     {"Move", 0x10003u},
                        {"Qt", 0x10016u},              {"WMat", 0x10013u},
                        {"UseJointNo(IO)", 0x10006u},  {"ConnectJointNo(IO)", 0x10003u}};
    for (const Row& row : rows) {
        ZtProperty* p = list.find(row.name);
        ASSERT_NE(p, nullptr) << row.name;
        EXPECT_EQ(p->type, row.type) << row.name;
    }
    // The switches: by number, by index, off.
    list.find("Connect ON")->callEvent();
    EXPECT_TRUE(unit.ConnectModelJoint && unit.useJointNoFlag && !unit.ConnectModelJointIndex);
    list.find("UseJointIndex(Flag)")->setU8(1);
    EXPECT_TRUE(unit.ConnectModelJoint && unit.ConnectModelJointIndex && !unit.useJointNoFlag);
    list.find("Connect OFF")->callEvent();
    EXPECT_FALSE(unit.ConnectModelJoint || unit.ConnectModelJointIndex || unit.useJointNoFlag);
}

// The collision system's own port: the move is queued for its safe point.
class ScrollSbcSystemTest : public collisiontest::CollisionFixture {};

TEST_F(ScrollSbcSystemTest, MovesReachTheCollisionSystemQueue) {
    const u32 ids[2] = {4, 4};
    collisiontest::MeshRef mesh = collisiontest::makeMesh(2, ids);
    Owner owner;
    uScrollCollisionSbc unit;
    unit.setMoveLine(5);
    unit.UseJointWorldMatrix = true;
    unit.setResource(mesh.get());
    ASSERT_NE(unit.getSbcHandle(), uScrollCollisionSbc::NONE);
    EXPECT_EQ(mCollision->getSbc(unit.getSbcHandle())->mpMesh, mesh.get());
    unit.setOwner(&owner);
    owner.mWmat = collisiontest::translation(1.f, 2.f, 3.f);
    unit.move();
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_MOVE), 1u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), 0u);
    // By id: both parts carrying id 4 move.
    unit.LimitMode = 2;
    unit.TargetPartsID = 4;
    owner.mWmat = collisiontest::translation(1.f, 5.f, 3.f);
    unit.move();
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_PART_MOVE), 2u);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_MOVE), 1u);
    unit.setResource(nullptr);
    EXPECT_EQ(mCollision->getReserveTotal(sCollision::RESERVE_RELEASE), 1u);
}

} // namespace
