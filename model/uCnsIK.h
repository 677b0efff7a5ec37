#pragma once
// Full IK constraint: bends a chain of three or four joints of a model
// (root first) so that the last joint, the effector, reaches a target, the
// bend side steered by an up-vector position. It hangs on the chain's root
// joint; each further chain joint carries a small joint constraint embedded
// in the chain entry (JointInfo), which later writes the solved matrix into
// its joint.
//
// Each solve (calc, when the model reaches the root joint) refreshes the
// chain joints' world matrices, builds an aim frame per joint, decides the
// effector target and the pole from the switches, target models and
// effector control, runs the ground check and the effector limit, solves
// the chain in closed form (law of cosines; a four-joint chain first picks
// the root's bend between its two folded extremes) within the joints' bend
// limits, and composes the solved world matrices. The joint units apply
// them, blended by the constraint's weight, when the model reaches their
// joints; the effector's unit decides its orientation (given, fitted to the
// ground, or animated).
//
// Safe forms chosen here: getJointInfo with an index of 4 or more gives
// null, and an entry's embedded joint unit leaves its chain when the entry
// is destroyed. Axis codes outside 0 to 5 name no row: such a "Dir" skips
// the joint units' scale restore, and a fit pair that is not two different
// codes of 0 to 5 skips the ground fit. Zero-length vectors (a target on
// the root, a bone along the limit frame's Z axis, a zero pole cross
// product, a zero-scale row) are used unnormalised or leave the frame as it
// is, never divided by. Equal bend distances give the near ratio.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "model/sCollisionParam.h"
#include "model/uConstraint.h"

class rCnsIK;

class uCnsIK : public uConstraint {
    ZT_OBJECT(uCnsIK)

public:
    static constexpr u32 ENTRY_NUM = 4;
    class JointInfo;

    // The joint unit of a chain entry: applies its entry's solve to the
    // joint it hangs on.
    class uCnsJoint : public uConstraint {
        ZT_OBJECT(uCnsJoint)

    public:
        uCnsJoint() = default;
        void registerProperties(ZtPropertyList* list) override;
        // Writes the entry's solve into the joint: the solved matrix
        // blended with the animated pose for the root and middle joints,
        // the decided orientation for the effector; restores the measured
        // scale. Without an owner or entry it does nothing.
        void calc(uModel::Joint* joint, uModel* model) override;
        void setResource(cResource*) override {}
        cResource* getResource() override { return nullptr; }

        uCnsIK* mpIK = nullptr;
        JointInfo* mpJointInfo = nullptr;
        bool mIsEffector = false;

    private:
        void calcBone(uModel::Joint* joint, uModel* model);
        void calcEffector(uModel::Joint* joint, uModel* model);
        // The ground fit of the effector's rows 0 to 2; false when the fit
        // axes are not two different codes of 0 to 5.
        bool fitGround(ZtMatrix* W);
    };

    // The hit record of the ground query: the hit position and the face
    // normal (x, y, z) of the nearest hit.
    struct GroundHitInfo {
        ZtVector4 mPos{0.f, 0.f, 0.f, 0.f};
        ZtVector4 mPlane{0.f, 0.f, 0.f, 0.f};
    };

    // One chain entry.
    class alignas(16) JointInfo : public ZtObject {
        ZT_OBJECT(JointInfo)

    public:
        JointInfo();
        // Takes the embedded joint unit out of its chain.
        ~JointInfo() override;
        void registerProperties(ZtPropertyList* list) override;

        s32 getJntNo() const { return mJntNo; }
        // Stores the number (negative: -1), attaches the entry's unit to
        // that joint of the owner's model and recounts the owner's chain.
        bool setJntNo(s32 no);
        // The unit this entry binds: the owner for entry 0, else its joint unit.
        uConstraint* getUnit();

        ZtMatrix mAimMat = ZtMatrix::identity();
        ZtMatrix mSolvedAimMat = ZtMatrix::identity();
        ZtMatrix mSolvedMat = ZtMatrix::identity();
        ZtMatrix mSolvedLocalMat = ZtMatrix::identity();
        ZtMatrix mBendMat = ZtMatrix::identity();
        ZtMatrix mAimOffsetMat = ZtMatrix::identity();
        ZtVector4 mJointScale{1.f, 1.f, 1.f, 0.f};
        f32 mAxisScale = 1.f;
        f32 mOffset = 0.f;
        f32 mScaleOffset = 1.f;
        s32 mJntNo = -1;
        uCnsJoint mCnsJoint;
        uModel::Joint* mpJoint = nullptr;
        uCnsIK* mpIK = nullptr;
        ZtVector4 mLimitState{0.f, 0.f, 0.f, 0.f};
        s32 mIndex = 0;
        f32 mLen = 0.f;
        bool mLimited = false;
        f32 mRotMin = -90.f;
        f32 mRotMax = 90.f;
        bool mReverse = false;

    private:
        void setJntNoValue(s32 no) { setJntNo(no); }
    };

    uCnsIK();
    ~uCnsIK() override;

    void registerProperties(ZtPropertyList* list) override;
    const char* getName() override;
    // Moves the effector and up-vector positions with their owner.
    virtual void translate(const ZtVector4& delta, u32 ignored);
    u32 getRefJointNum() override;
    uModel::Joint* getRefJoint(u32 index) override;
    void setPriority(u32 pri) override;
    // The per-frame solve of the whole chain.
    void calc(uModel::Joint* joint, uModel* model) override;
    void update() override;
    void remove() override;
    void setResource(cResource* resource) override;
    cResource* getResource() override;
    void setModel(uModel* model) override;
    void setJoints(uModel::Joint* joints, u32 num) override;
    // Keeps the target t (e = t minus the root) within the pitch, heading
    // and distance ranges measured in the limit frame L and builds the
    // effector frame F towards it; true when the heading was limited. A
    // zero e leaves F's axes, e and t unchanged (false); F takes L's origin.
    virtual bool limitEffector(ZtMatrix* F, ZtVector4* e, ZtVector4* t, const ZtVector4& up, ZtVector4* state,
                               const ZtMatrix& L, f32 pitchMin, f32 pitchMax, f32 rotMin, f32 rotMax, f32 distMin,
                               f32 distMax);
    // Turns M about R's Z axis so that the heading of its X axis in R's XY
    // plane lies in [min, max] degrees; true when it turned M. An X axis
    // along R's Z axis has no heading: M stays (false).
    virtual bool limitJointRotation(ZtMatrix* M, const ZtMatrix& R, f32 min, f32 max, ZtVector4* state);
    // The vertical ground query through the target: 0 no ground near, 1 the
    // target put on the ground, 2 ground within the heel height.
    virtual u32 checkGround(ZtVector4* t, GroundHitInfo* hit);
    virtual void registerCollisionProperties(ZtPropertyList* list);
    virtual u32 hookIK(void*) { return 0; }

    // Solve steps: the aim frames and bone lengths of the first n entries
    // (false when a joint is missing or a bone too short), and the solved
    // world and parent-relative matrices.
    bool prepareChain(uModel* model, JointInfo* entries, s32 n, s32 dirCode, s32 upCode);
    void composeChain(uModel* model, JointInfo* entries, s32 n);
    // The closed-form chain solvers towards e (target minus root) in the
    // effector frame F, limits measured in L.
    void solveThreeJoints(JointInfo& j0, JointInfo& j1, JointInfo& j2, const ZtVector4& e, const ZtMatrix& F,
                          const ZtMatrix& L);
    void solveFourJoints(JointInfo& j0, JointInfo& j1, JointInfo& j2, JointInfo& j3, const ZtVector4& e,
                         const ZtMatrix& F, const ZtMatrix& L);
    // Whether two of the first mJointNum entries share a joint number.
    bool hasRepeatedJoint() const;

    // Entry i of the chain; null for an index of 4 or more.
    JointInfo* getJointInfo(u32 i) { return i < ENTRY_NUM ? &mJointInfo[i] : nullptr; }
    // The number of leading entries with a joint number (at most 4) into
    // mJointNum; mEffNo follows when that is not zero.
    void recount();
    u32 getIKStatus() const { return mIKStatus; }
    ZtMatrix getEffectorRot() const;
    void setEffectorRot(const ZtMatrix& m) { mEffectorRot = m; }
    uModel* getEffectorTargetModel() const { return mpEffectorTargetModel; }
    void setEffectorTargetModel(uModel* model) {
        mpEffectorTargetModel = model;
        mManipulateEffectorPos = false;
    }
    uModel* getUpVectorTargetModel() const { return mpUpVectorTargetModel; }
    void setUpVectorTargetModel(uModel* model) {
        mpUpVectorTargetModel = model;
        mManipulateUpVector = false;
    }
    u32 getEffectorTargetJointNo() const { return mEffectorTargetJointNo; }
    void setEffectorTargetJointNo(u32 no) { mEffectorTargetJointNo = no; }
    u32 getUpVectorTargetJointNo() const { return mUpVectorTargetJointNo; }
    void setUpVectorTargetJointNo(u32 no) { mUpVectorTargetJointNo = no; }

    ZtMatrix mEffectorRot = ZtMatrix::identity();
    ZtVector4 mEffectorLimitState{0.f, 0.f, 0.f, 0.f};
    rCnsIK* mpCnsIKRes = nullptr;
    u32 mIKStatus = 0;
    s32 mJointNum = 3;
    s32 mEffNo = 2;
    u32 mGroundHit = 0;
    GroundHitInfo mGroundHitInfo;
    bool mEffectorLimited = false;
    s32 mDir = 4;
    s32 mUp = 2;
    s32 mFitUp = 2;
    s32 mFitDir = 1;
    JointInfo mJointInfo[ENTRY_NUM];
    bool mEffectorLimitEnable = false;
    f32 mEffPitchMin = -45.f;
    f32 mEffPitchMax = 45.f;
    f32 mEffDistMin = 20.f;
    f32 mEffDistMax = 100.f;
    f32 mEffRotMin = -90.f;
    f32 mEffRotMax = 90.f;
    bool mJointLimitEnable = false;
    bool mCollisionEnable = false;
    f32 mHeelOffset = 10.f;
    f32 mHeelHeight = 10.f;
    bool mFit = true;
    bool mGroundDistAdapt = false;
    f32 mCheckGroundLengthUpper = 100.f;
    f32 mCheckGroundLengthLower = 50.f;
    ZtVector4 mGroundNormal{0.f, 1.f, 0.f, 0.f};
    f32 mGroundDistance = 200.f;
    f32 mGroundLevel = -1e8f;
    s32 mEffLimitMode = 0;
    s32 mJointLimitMode = 1;
    s32 mCollisionMode = 0;
    s32 mEffectorBehavior = 0;
    s32 mLimitCoord = 0;
    ZtVector4 mLimitCoordOffset{0.f, 0.f, 0.f, 0.f};
    u32 mEffectorControl = 0;
    ZtMatrix mOffsetMat = ZtMatrix::identity();
    ZtVector4 mTransScale{1.f, 1.f, 1.f, 0.f};
    ZtVector4 mCenterPosOffset{0.f, 0.f, 0.f, 0.f};
    s32 mCenterRefJntNo = -1;
    nCollisionRecord::Param mCollisionParam{0x7FFFFFFF, 0x3FFFFFFF, 0, 0, 10, 0, 1, 1, 0, 1};
    f32 mBendRatioNear = 0.5f;
    f32 mBendRatioFar = 0.5f;
    f32 mBendDistMin = 0.f;
    f32 mBendDistMax = 200.f;
    f32 mHalfChainLength = 100.f;
    bool mBendRatioFixed = false;
    ZtVector4 mEffectorPos{0.f, 0.f, 0.f, 0.f};
    ZtVector4 mUpVectorPos{0.f, 0.f, 0.f, 0.f};
    uModel* mpEffectorTargetModel = nullptr;
    u32 mEffectorTargetJointNo = 0;
    uModel* mpUpVectorTargetModel = nullptr;
    u32 mUpVectorTargetJointNo = 0;
    f32 mLastGroundLevel = 0.f;
    bool mManipulateEffectorPos = false;
    bool mManipulateEffectorRot = false;
    bool mManipulateUpVector = false;
    bool mEffectorTargetModelEnable = false;
    bool mUpVectorTargetModelEnable = false;
    bool mUseScale = true;

private:
    JointInfo* getJointInfoElement(u32 i) { return getJointInfo(i); }
    void setJointInfoElement(JointInfo* info, u32 i);
    u32 getJointInfoCount() const { return ENTRY_NUM; }
    ZtMatrix* getEffectorRotInto(ZtMatrix* out) const {
        *out = getEffectorRot();
        return out;
    }
    void setEffectorRotValue(const ZtMatrix* m) {
        if (m != nullptr) setEffectorRot(*m);
    }
    uModel::Joint* targetJoint(uModel* model, bool enabled, u32 no) const;
    void applyEffectorControl(JointInfo& eff);
    ZtMatrix limitFrame(uModel* model, const ZtMatrix& A);
};
