// The per-frame solve of the full IK: chain preparation, target and pole,
// limit frame, ground check and effector limit, the chain solver, and the
// composition of the solved matrices.
#include "model/ModelMath.h"
#include "model/uCnsIK.h"
#include "model/uCnsIKFrame.h"

#include <cmath>

using namespace cnsik;

namespace {

// The world matrix of a joint's parent: the parent joint's, or the model's
// own for a joint without one.
const ZtMatrix& parentWorld(uModel* model, const uModel::Joint* joint) {
    if (joint->mParent != uModel::NO_JOINT && joint->mParent < model->getJointNum())
        return model->getJointArray()[joint->mParent].mWmat;
    return *model->getJointMatrix(-1);
}

// The joint's animated local matrix (rotation of mQuat, row 3 mTrans),
// scale ignored.
ZtMatrix localOf(const uModel::Joint& j) {
    ZtMatrix m;
    zmodel::quatToMatrix(&m, j.mQuat, j.mTrans);
    return m;
}

} // namespace

bool uCnsIK::hasRepeatedJoint() const {
    const s32 n = mJointNum < s32(ENTRY_NUM) ? mJointNum : s32(ENTRY_NUM);
    for (s32 i = 0; i < n; ++i)
        for (s32 k = i + 1; k < n; ++k)
            if (mJointInfo[i].mJntNo == mJointInfo[k].mJntNo) return true;
    return false;
}

bool uCnsIK::prepareChain(uModel* model, JointInfo* entries, s32 n, s32 dirCode, s32 upCode) {
    if (model == nullptr || model->getJointArray() == nullptr) return false;
    for (s32 i = 0; i < n; ++i) {
        JointInfo& e = entries[i];
        e.mpJoint = model->getJoint(u32(e.mJntNo));
        if (e.mpJoint == nullptr) return false;
        e.mCnsJoint.mIsEffector = i == n - 1;
        uModel::Joint& joint = *e.mpJoint;

        // The joint pass has not reached the later joints yet this frame:
        // their world matrices come from their local poses here.
        if (i > 0) {
            const ZtMatrix& parent = parentWorld(model, &joint);
            ZtMatrix local = localOf(joint);
            if (mUseScale) {
                const f32 scale[3] = {joint.mScale.x, joint.mScale.y, joint.mScale.z};
                for (u32 r = 0; r < 3; ++r) local.setRow(r, local.getRow(r) * scale[r]);
                uConstraint::multiplyKeepScale(&joint.mWmat, local, parent);
            } else {
                joint.mWmat = local * parent;
            }
        }
        const ZtMatrix& W = joint.mWmat;
        const ZtVector4 aim = axisRow(W, dirCode);
        const ZtVector4 up = axisRow(W, upCode);

        ZtMatrix N = W;
        if (mUseScale) {
            e.mAxisScale = len3(aim);
            e.mJointScale = rowScales(W);
            N = normalizeRows(W);
        } else {
            e.mAxisScale = 1.f;
            e.mJointScale = {1.f, 1.f, 1.f, 0.f};
        }

        ZtVector4 p = point(position(W));
        if (i > 0) {
            const ZtMatrix& prev = entries[i - 1].mAimMat;
            const ZtVector4 q = position(prev);
            const ZtVector4 X = prev.getRow(0);
            p = point(q + dir(X) * dot3(X, p - q));
        }
        aimXUpY(&e.mAimMat, aim, up, p);
        e.mAimOffsetMat = N * rigidInverse(e.mAimMat);
    }
    for (s32 i = 0; i + 1 < n; ++i) {
        JointInfo& e = entries[i];
        const ZtVector4 d = position(entries[i + 1].mAimMat) - position(e.mAimMat);
        e.mLen = (len3(d) + e.mOffset) * e.mScaleOffset;
        if (!(e.mLen > kEpsilon)) return false;
    }
    entries[n - 1].mLen = 0.f;
    return true;
}

void uCnsIK::composeChain(uModel* model, JointInfo* entries, s32 n) {
    ZtMatrix P = parentWorld(model, entries[0].mpJoint);
    for (s32 i = 0; i < n; ++i) {
        JointInfo& e = entries[i];
        e.mSolvedMat = e.mAimOffsetMat * e.mSolvedAimMat;
        if (mUseScale) {
            const ZtVector4 s = rowScales(P);
            ZtMatrix local = e.mSolvedMat * rigidInverse(normalizeRows(P));
            // A zero-scale parent row leaves that component as it is.
            const f32 sc[3] = {s.x, s.y, s.z};
            for (u32 c = 0; c < 3; ++c)
                if (sc[c] >= kEpsilon) local.m[3][c] /= sc[c];
            e.mSolvedLocalMat = local;
        } else {
            e.mSolvedLocalMat = e.mSolvedMat * rigidInverse(P);
        }
        e.mSolvedLocalMat.m[3][3] = 1.f;
        P = e.mSolvedMat;
    }
}

void uCnsIK::applyEffectorControl(JointInfo& eff) {
    uModel* model = mpModel;
    ZtMatrix E = eff.mAimMat;
    if ((mEffectorControl & 8) != 0) {
        // The effector's animated world matrix rebuilt from the local poses
        // up to the model's world matrix; the walk is bounded by the joint
        // count.
        E = localOf(*eff.mpJoint);
        const u32 count = model->getJointNum();
        u8 p = eff.mpJoint->mParent;
        for (u32 k = 0; k < count && p < count; ++k) {
            const uModel::Joint& j = model->getJointArray()[p];
            E = E * localOf(j);
            p = j.mParent;
        }
        E = E * *model->getJointMatrix(-1);
    }
    mEffectorPos = dir(position(E));

    if ((mEffectorControl & 4) != 0) {
        const ZtMatrix& W = *model->getJointMatrix(-1);
        auto R = [&](const ZtVector4& v) { return dir(fromAxes(W, v)); };
        ZtVector4 centre = dir(model->mPos);
        if (mCenterRefJntNo != -1) {
            if (const uModel::Joint* j = model->getJoint(u32(mCenterRefJntNo))) centre = dir(j->mTrans);
        }
        centre = centre + R(mCenterPosOffset);
        const ZtVector4 local = toAxes(W, mEffectorPos - centre);
        const ZtVector4 s{mTransScale.x * local.x, mTransScale.y * local.y, mTransScale.z * local.z, 0.f};
        mEffectorPos = dir(R(s) + centre);
    }
    if ((mEffectorControl & 1) != 0) {
        const ZtVector4 v0{mEffectorPos.x - model->mPos.x, 0.f, mEffectorPos.z - model->mPos.z, 0.f};
        const ZtVector4 v = mOffsetMat.getRow(0) * v0.x + mOffsetMat.getRow(2) * v0.z;
        // The height that the offset rotation gives the horizontal offset.
        const f32 h2 = (v.y * v.y + v.x * v.x + v.z * v.z) - (v.z * v.z + v.x * v.x);
        const f32 h = std::sqrt(h2 > 0.f ? h2 : 0.f);
        mEffectorPos.y += v.y >= 0.f ? h : -h;
        mEffectorPos.x += mOffsetMat.m[3][0];
        mEffectorPos.y += mOffsetMat.m[3][1];
        mEffectorPos.z += mOffsetMat.m[3][2];
    }
    if ((mEffectorControl & 2) == 0)
        mEffectorRot = E;
    else
        eff.mpJoint->mWmat = E * mOffsetMat;
}

ZtMatrix uCnsIK::limitFrame(uModel* model, const ZtMatrix& A) {
    if (mLimitCoord != 1) return A;
    const f32 sx = std::sin(mLimitCoordOffset.x), cx = std::cos(mLimitCoordOffset.x);
    const f32 sy = std::sin(mLimitCoordOffset.y), cy = std::cos(mLimitCoordOffset.y);
    const f32 sz = std::sin(mLimitCoordOffset.z), cz = std::cos(mLimitCoordOffset.z);
    ZtMatrix Q = ZtMatrix::identity();
    Q.setRow(0, {cy * cz, cy * sz, -sy, 0.f});
    Q.setRow(1, {sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.f});
    Q.setRow(2, {cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.f});
    ZtMatrix rest;
    getRestWorldMatrix(&rest, model, u32(mJointInfo[0].mJntNo));
    const ZtMatrix P = Q * rest;
    ZtMatrix L = ZtMatrix::identity();
    aimXUpY(&L, axisRow(P, mDir), axisRow(P, mUp), position(P));
    return L;
}

void uCnsIK::calc(uModel::Joint* joint, uModel* model) {
    if (!mEnable || !(mBlendWeight > kEpsilon) || (mJointNum != 3 && mJointNum != 4) || hasRepeatedJoint()) return;
    if (model == nullptr) return;
    mIKStatus = 0;
    const s32 n = mJointNum;
    if (!prepareChain(model, mJointInfo, n, mDir, mUp)) return;

    JointInfo& root = mJointInfo[0];
    JointInfo& eff = mJointInfo[n - 1];
    const ZtVector4 rootPos = point(position(root.mAimMat));

    // The chain frame: X from the root to the effector, Z the root's up side.
    ZtMatrix C = ZtMatrix::identity();
    aimXUpZ(&C, position(eff.mAimMat) - rootPos, root.mAimMat.getRow(2), rootPos);

    // Targets on the same joint number cancel each other this frame.
    const bool usable = !(mEffectorTargetModelEnable && mUpVectorTargetModelEnable &&
                          mEffectorTargetJointNo == mUpVectorTargetJointNo);
    const ZtVector4 U = mEffectorPos;
    if (!mManipulateEffectorPos && !mEffectorTargetModelEnable) mEffectorPos = dir(position(eff.mAimMat));
    if (mEffectorControl != 0 && mpModel != nullptr) applyEffectorControl(eff);
    if (mEffectorTargetModelEnable && usable) {
        if (uModel::Joint* t = targetJoint(mpEffectorTargetModel, true, mEffectorTargetJointNo))
            mEffectorPos = dir(position(t->mWmat));
    }
    if (mManipulateEffectorPos) mEffectorPos = U;

    // The pole and the aim base A.
    ZtMatrix A = C;
    if (!mManipulateUpVector && !mUpVectorTargetModelEnable) {
        const ZtVector4 e = dir(mEffectorPos - rootPos);
        const ZtVector4 nrm = cross3(root.mAimMat.getRow(2), e);
        const f32 len = len3(nrm);
        // A pole cross product too short to normalise is used as it is.
        const ZtVector4 side = len >= kEpsilon ? nrm * (100.f / len) : nrm * 100.f;
        mUpVectorPos = dir((rootPos + mEffectorPos) * 0.5f + side);
    } else if (mUpVectorTargetModelEnable && usable) {
        if (uModel::Joint* t = targetJoint(mpUpVectorTargetModel, true, mUpVectorTargetJointNo))
            mUpVectorPos = dir(position(t->mWmat));
        aimXUpY(&A, mEffectorPos - rootPos, mUpVectorPos - rootPos, rootPos);
    } else if (mManipulateUpVector) {
        aimXUpY(&A, mEffectorPos - rootPos, mUpVectorPos - rootPos, rootPos);
    }
    const ZtMatrix L = limitFrame(model, A);

    if (!mManipulateEffectorRot) mEffectorRot = eff.mpJoint->mWmat;
    eff.mSolvedAimMat = eff.mAimMat;

    if (mCollisionEnable && mCollisionMode == 0) {
        const u32 ground = checkGround(&mEffectorPos, &mGroundHitInfo);
        if (ground == 1) mIKStatus |= 5;
        else if (ground == 2) mIKStatus |= 4;
    }

    // The effector frame: X towards the target, Z the bend axis.
    ZtVector4 t = mEffectorPos;
    ZtVector4 e = dir(t - position(A));
    ZtMatrix F = ZtMatrix::identity();
    mEffectorLimited = false;
    if (!mEffectorLimitEnable) {
        aimXUpZ(&F, e, A.getRow(2), position(A));
    } else {
        const f32 s = root.mAxisScale;
        mEffectorLimited = limitEffector(&F, &e, &t, A.getRow(2), mEffLimitMode == 0 ? &mEffectorLimitState : nullptr,
                                         L, mEffPitchMin, mEffPitchMax, mEffRotMin, mEffRotMax, mEffDistMin * s,
                                         mEffDistMax * s);
    }
    if (!mManipulateEffectorPos) mEffectorPos = dir(t);

    if (n == 3)
        solveThreeJoints(mJointInfo[0], mJointInfo[1], mJointInfo[2], e, F, L);
    else
        solveFourJoints(mJointInfo[0], mJointInfo[1], mJointInfo[2], mJointInfo[3], e, F, L);
    composeChain(model, mJointInfo, n);
    root.mCnsJoint.calc(joint, model);
}
