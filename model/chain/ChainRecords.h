#pragma once
// The records a chain job reads and writes: the chain unit's parameter
// block, its node states and collider records (in memory, built and kept by
// the chain unit), and read-only views of the chain resource's 32-byte chain
// records and 92-byte node records and of the chain collision resource's
// 64-byte entries (file bytes, little-endian, read field by field).

#include "framework/ZtMatrix.h"
#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <cstring>

class ZtGeometry;

namespace nChain {

inline u32 readU32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}
inline u16 readU16(const u8* p) {
    u16 v;
    std::memcpy(&v, p, 2);
    return v;
}
inline f32 readF32(const u8* p) {
    f32 v;
    std::memcpy(&v, p, 4);
    return v;
}

// The chain unit's parameter block "mCP" and the members after it that the
// job reads.
struct Param {
    u32 mChainInfoNum = 0;
    u32 mColInfoNum = 0;
    f32 mStepTime = 1.f;
    u32 mReserved = 0;
    f32 mGravity = 0.f;
    f32 mSpeedDump = 0.f;
    u32 mSolve = 1;
    u8 mTransApplyWorld = 0;
    u8 mExforceFlag = 0;
    u8 mExforceApplyWorld = 0;
    u8 mRandomDumpingFlag = 0;
    f32 mMotionBlendRatio = 0.f;
    f32 mLooseRange = 0.f;
    f32 mBendRegistRatio = 0.f;
    // The owning model's world translation since the last step.
    f32 mWorldTrans[3] = {0.f, 0.f, 0.f};
};

// One 32-byte chain record of a "chn" body.
class ChainRecordView {
public:
    static constexpr u32 SIZE = 32;
    explicit ChainRecordView(const u8* p) : mp(p) {}
    u8 getNodeNum() const { return mp[0]; }
    // 1 spring links, 2 follow the animated pose.
    u8 getForceMode() const { return mp[1]; }
    // Offset of the first node record from this record.
    u32 getNodeOffset() const { return readU32(mp + 4); }
    f32 getGravityScale() const { return readF32(mp + 16); }
    f32 getTimeScale() const { return readF32(mp + 20); }
    f32 getRandomDumpScale() const { return readF32(mp + 24); }
    const u8* getNodeRecord(u32 i) const;
    const u8* data() const { return mp; }

private:
    const u8* mp;
};

// One 92-byte node record of a "chn" body.
class NodeRecordView {
public:
    static constexpr u32 SIZE = 92;
    static constexpr u8 FLAG_FIXED = 0x1;
    static constexpr u8 FLAG_JOINT_FRAMED = 0x4;
    static constexpr u32 MAX_LINKS = 4;
    explicit NodeRecordView(const u8* p) : mp(p) {}
    u8 getFlags() const { return mp[0]; }
    bool isFixed() const { return (mp[0] & FLAG_FIXED) != 0; }
    bool isJointFramed() const { return (mp[0] & FLAG_JOINT_FRAMED) != 0; }
    u16 getJointNo() const { return readU16(mp + 4); }
    // As stored: may exceed MAX_LINKS in a corrupt file.
    u8 getLinkNum() const { return mp[6]; }
    f32 getLimitMin(u32 axis) const { return readF32(mp + 16 + 4 * axis); }
    f32 getStiffness() const { return readF32(mp + 28); }
    f32 getLimitMax(u32 axis) const { return readF32(mp + 32 + 4 * axis); }
    f32 getLinkDamping() const { return readF32(mp + 44); }
    f32 getMass() const { return readF32(mp + 48); }
    bool isLimitEnabled() const { return mp[52] != 0; }
    // 2 capsules along the links, any other value a sphere.
    u8 getCollisionShape() const { return mp[53]; }
    f32 getRadius() const { return readF32(mp + 56); }
    f32 getVelocityDamping() const { return readF32(mp + 60); }
    u8 getLinkJointNo(u32 j) const { return mp[64 + j]; }
    f32 getFriction() const { return readF32(mp + 68); }
    f32 getFollowRatio() const { return readF32(mp + 72); }
    f32 getBendStiffness() const { return readF32(mp + 76); }

private:
    const u8* mp;
};

inline const u8* ChainRecordView::getNodeRecord(u32 i) const {
    return mp + getNodeOffset() + size_t(i) * NodeRecordView::SIZE;
}

// One 64-byte entry of a "ccl" body.
class ColInfoView {
public:
    static constexpr u32 SIZE = 64;
    explicit ColInfoView(const u8* p) : mp(p) {}
    u32 getHitWord() const { return readU32(mp + 28); }

private:
    const u8* mp;
};

// Link kinds of a node state.
enum : u32 { LINK_ROOT_SIDE = 4, LINK_SAME_DEPTH = 8, LINK_TIP_SIDE = 16 };
// End kinds of a node state.
enum : u32 { END_MIDDLE = 0, END_ROOT = 1, END_TIP = 2 };

// The state of one node, kept by the chain unit between steps.
struct alignas(16) NodeState {
    ZtMatrix mFrame = ZtMatrix::identity();
    ZtVector4 mLinkQuat{0.f, 0.f, 0.f, 1.f};
    ZtVector4 mVelocity;
    ZtVector4 mPos;
    ZtVector4 mPrevPos;
    ZtVector4 mForce;
    ZtVector4 mExForce;
    ZtVector4 mRandomForce;
    ZtVector4 mRestDir[4];
    f32 mRestLength[4] = {0.f, 0.f, 0.f, 0.f};
    f32 mBendLength[4] = {0.f, 0.f, 0.f, 0.f};
    u32 mLinkNode[4] = {0, 0, 0, 0};
    u32 mLinkKind[4] = {0, 0, 0, 0};
    u32 mEndKind = END_ROOT;
    u32 mJointNo = 0;
};

// Collider kinds.
enum : u32 { COLLIDER_SPHERE = 0, COLLIDER_CAPSULE = 1, COLLIDER_AABB = 2, COLLIDER_OBB = 3 };

// One collider of the chain unit.
struct alignas(16) Collider {
    static constexpr u32 FLAG_ANIMATED = 0x1;
    u32 mFlags = 0;
    u32 mKind = COLLIDER_SPHERE;
    ZtVector4 mScale{1.f, 1.f, 1.f, 0.f};
    ZtMatrix mWorld = ZtMatrix::identity();
    ZtVector4 mTargetQuat{0.f, 0.f, 0.f, 1.f};
    ZtVector4 mPrevQuat{0.f, 0.f, 0.f, 1.f};
    ZtVector4 mPos;
    f32 mT = 0.f;
    f32 mTStep = 0.f;
    ZtVector4 mVelocity;
    // A ZtGeomSphere (kind 0), ZtGeomCapsule (kind 1) or ZtGeomAABB (kinds 2
    // and 3, the oriented box in its own frame).
    ZtGeometry* mpGeometry = nullptr;
};

} // namespace nChain
