#pragma once
// Small IK constraint: bends a two- or three-bone chain of a model (up to
// four joint numbers, root first) so that the last joint, the effector,
// reaches a target. It hangs on the effector joint, so its calc runs when
// every chain joint's world matrix is final.
//
// Built here: the settings and their properties, the binding to a "tik"
// resource and to the model's joints, the side axes, the per-frame
// dispatch, the common start of the solvers (target choice and blending),
// the closed-form position solvers (positions in mSolvedPos), and the pose
// writing with the effector's orientation, the ground fit and the rotation
// blend, and the ground probe: a line query against the whole collision
// world (mode 0), a flat ground level (1), a line query that re-tests the
// last hit first (2), or a line query against a cache of the collision
// triangles around the model (3), refilled when a probe misses in it and
// shareable between the constraints of one model.
//
// Safe forms chosen here: a negative square-root argument at the reach
// limits (and in the straight-segment case of the three-bone solve) is
// taken as 0; the borrowed cache-sharing constraint is cleared from every
// small IK that points at it when it is destroyed, so a destroyed sharer is
// never reached.

#include "framework/ZtVector.h"
#include "model/sCollisionParam.h"
#include "model/uConstraint.h"

class rCnsTinyIK;

class uCnsTinyIK : public uConstraint {
    ZT_OBJECT(uCnsTinyIK)

public:
    static constexpr u8 NO_JOINT = 255;
    // "mAttr" bits.
    static constexpr u32 ATTR_EFF_POS = 0x1;
    static constexpr u32 ATTR_REMEASURE = 0x2;
    static constexpr u32 ATTR_FLIP_MIDDLE = 0x4;
    static constexpr u32 ATTR_FLIP_THIRD = 0x8;
    static constexpr u32 ATTR_NO_RESIST = 0x10;
    static constexpr u32 ATTR_PROBE = 0x100;
    static constexpr u32 ATTR_FIT = 0x200;

    uCnsTinyIK();
    ~uCnsTinyIK() override;

    void registerProperties(ZtPropertyList* list) override;
    void calc(uModel::Joint* joint, uModel* model) override;
    void update() override;
    void remove() override { unlink(); }
    void setResource(cResource* resource) override;
    cResource* getResource() override;

    void bindResource(rCnsTinyIK* resource);
    // The side axis code of cross(up, dir): 0 for equal axes or an axis 0.
    static u32 makeSideAxis(u32 dir, u32 up);
    // The solvers: positions of the chain joints after the root into
    // mSolvedPos[1..].
    void solveTwoBone();
    void solveThreeBone();
    // Interpolation from the identity to q at t without trigonometry (not
    // normalised), and the shortest-arc rotation from a to b.
    // Writes the solved positions into the chain joints' world matrices
    // (n bones, joints root to effector, pole) with the effector's
    // orientation and ground fit; mixes the written pose with the animated
    // local rotations by the blend weight.
    void applyChain(u32 n, uModel::Joint** joints, const ZtVector4& pole);
    void blendChainRotation(u32 n, uModel::Joint** joints);
    // Looks for the ground under the target (probe modes 0 and other: line
    // query; 1: flat ground at mGroundLevel; 2: line query from the last
    // hit; 3: line query against the cache of the sharer, or of this
    // constraint, refilled once on a miss) and raises the target onto it
    // when the contact point is on or below it. Returns mGroundState.
    u32 probeGround(ZtVector4* target);
    // Refills mCollisionCache with the triangles within mCashRange (times
    // the model's scale) of the model's position, or of the horizontal
    // position of joint mCashTargetJntNo when that maps to a joint.
    void refreshCollisionCache();
    static ZtVector4 approxSlerpFromIdentity(const ZtVector4& q, f32 t);
    static ZtVector4 shortestArc(const ZtVector3& a, const ZtVector3& b);

    // Settings word fields.
    u32 getAttr() const { return mSettings & 0xFFF; }
    u32 getIKDir() const { return (mSettings >> 12) & 7; }
    u32 getIKUp() const { return (mSettings >> 15) & 7; }
    u32 getFitDir() const { return (mSettings >> 18) & 7; }
    u32 getFitUp() const { return (mSettings >> 21) & 7; }
    u32 getBlendMode() const { return (mSettings >> 24) & 1; }
    u32 getJntRotMode() const { return (mSettings >> 25) & 1; }
    u32 getEffRotMode() const { return (mSettings >> 26) & 3; }
    u32 getFitMode() const { return (mSettings >> 28) & 3; }
    u32 getFitBlendMode() const { return (mSettings >> 30) & 3; }
    void setAttr(u32 v) { setField(0, 12, v); }
    void setIKDir(u32 v);
    void setIKUp(u32 v);
    void setFitDir(u32 v);
    void setFitUp(u32 v);
    void setBlendMode(u32 v) { setField(24, 1, v); }
    void setJntRotMode(u32 v) { setField(25, 1, v); }
    void setEffRotMode(u32 v) { setField(26, 2, v); }
    void setFitMode(u32 v) { setField(28, 2, v); }
    void setFitBlendMode(u32 v) { setField(30, 2, v); }
    u32 getIKSideAxis() const { return mAxis & 7; }
    u32 getFitSideAxis() const { return (mAxis >> 3) & 7; }

    u32 getJointNoCount() const { return 4; }
    u8 getJointNo(u32 i) const { return i < 4 ? mJointNo[i] : NO_JOINT; }
    // Ignores i >= 4; otherwise stores the number and re-binds.
    void setJointNo(u32 value, u32 i);
    // Usable chain joints of a model: the entries before the first 255 or
    // unmapped number.
    u32 countChainJoints(uModel* model) const;
    uCnsTinyIK* getCashShare() const { return mpCashShareIK; }
    void setCashShare(uCnsTinyIK* other) { mpCashShareIK = other; }

    u32 mSettings = 0;
    u8 mJointNo[4] = {NO_JOINT, NO_JOINT, NO_JOINT, NO_JOINT};
    f32 m3BonePullResist = 1.f;
    f32 m3BonePushResist = 1.f;
    u32 mCollisionMode = 0;
    f32 mGroundOffset = 10.f;
    f32 mGroundBlendDist = 10.f;
    f32 mCheckGroundLengthUpper = 100.f;
    f32 mCheckGroundLengthLower = 100.f;
    // The filter of every ground query.
    nCollisionRecord::Param mGroundQuery{0x7FFFFFFF, 0x3FFFFFFF, 0, 0, 10, 0, 1, 1, 0, 1};
    u32 mCashTargetJntNo = 255;
    f32 mCashRange = 100.f;
    ZtVector4 mEffPos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 mSolvedPos[4];
    ZtVector4 mGroundNormal{0.f, 0.f, 0.f, 0.f};
    f32 mBoneLength[3] = {0.f, 0.f, 0.f};
    f32 mGroundHeight = 0.f;
    u32 mGroundState = 0;
    f32 mGroundLevel = 0.f;
    f32 mFitBlendRate = 0.f;
    // The triangles around the model that mode 3 queries, and the last
    // mode-2 hit.
    uModelGroundRecord mCollisionCache;
    uModelGroundRecord mLastGroundHit;
    // Refills of mCollisionCache so far.
    u32 mCacheRefillNum = 0;

private:
    void setField(u32 shift, u32 width, u32 v) {
        const u32 mask = ((1u << width) - 1u) << shift;
        mSettings = (mSettings & ~mask) | ((v << shift) & mask);
    }
    void updateAxes();
    // Common start: false when nothing is to be solved; fills the joints,
    // the scaled lengths and the target.
    struct Start;
    bool begin(Start& s, u32 count);
    // The three-bone positions within reach.
    void solveThreeBonePositions(Start& s, const ZtVector3& D, f32 dist, const ZtVector3& N, const ZtVector3& U,
                                 const ZtVector3& V);

    uCnsTinyIK* mpCashShareIK = nullptr;
    rCnsTinyIK* mpResource = nullptr;
    u32 mAxis = 0;
    // Registry of live instances, for clearing borrowed sharer pointers.
    uCnsTinyIK* mpLiveNext = nullptr;
    uCnsTinyIK* mpLivePrev = nullptr;
};
