// The per-joint half of the full IK: a chain entry's joint unit writes the
// owner's solve into its joint when the model reaches that joint.
#include "model/ModelMath.h"
#include "model/uCnsIK.h"
#include "model/uCnsIKFrame.h"

#include <cmath>

using namespace cnsik;
using zmodel::matrixToQuat;
using zmodel::quatToMatrix;

namespace {

const ZtMatrix& parentWorld(uModel* model, const uModel::Joint* joint) {
    if (joint->mParent != uModel::NO_JOINT && joint->mParent < model->getJointNum())
        return model->getJointArray()[joint->mParent].mWmat;
    return *model->getJointMatrix(-1);
}

// The local translation rescaled to the previous bone's solved length: the
// joint keeps its animated offset direction from its parent. The root and
// a zero offset are left alone.
ZtVector4 boneOffset(const ZtMatrix& local, const uCnsIK::JointInfo& entry) {
    ZtVector4 t = dir(local.getRow(3));
    if (dot3(t, t) > kEpsilon && entry.mIndex >= 1 && entry.mpIK != nullptr) {
        const f32 len = entry.mpIK->mJointInfo[entry.mIndex - 1].mLen;
        t = t * (len / len3(t));
    }
    return t;
}

// Rows 0 to 2 of m from the quaternion q (w column 0), row 3 kept.
void setRotation(ZtMatrix* m, const ZtVector4& q) {
    ZtMatrix r;
    quatToMatrix(&r, q, ZtVector4{});
    for (u32 i = 0; i < 3; ++i) m->setRow(i, r.getRow(i));
}

} // namespace

void uCnsIK::uCnsJoint::calc(uModel::Joint* joint, uModel* model) {
    uCnsIK* ik = mpIK;
    if (ik == nullptr || mpJointInfo == nullptr || joint == nullptr || model == nullptr) return;
    if (ik->mJointNum != 3 && ik->mJointNum != 4) return;
    if (!(ik->mBlendWeight > kEpsilon)) return;
    if (!ik->mEnable || !mEnable) return;
    if (ik->hasRepeatedJoint()) return;
    if (mIsEffector)
        calcEffector(joint, model);
    else
        calcBone(joint, model);
}

void uCnsIK::uCnsJoint::calcBone(uModel::Joint* joint, uModel* model) {
    const uCnsIK& ik = *mpIK;
    const JointInfo& entry = *mpJointInfo;
    const f32 w = ik.mBlendWeight;
    ZtMatrix W = joint->mWmat;
    if (w == 1.f) {
        W = entry.mSolvedMat;
    } else {
        ZtMatrix P = parentWorld(model, joint);
        if (ik.mUseScale) {
            P = normalizeRows(P);
            W = normalizeRows(W);
        }
        const ZtMatrix Q = rigidInverse(P);
        const ZtMatrix La = W * Q;
        const ZtMatrix K = entry.mSolvedMat * Q;
        const ZtVector4 t = boneOffset(La, entry);

        // Spherical blend from the animated towards the solved rotation.
        ZtVector4 qa = matrixToQuat(La);
        const ZtVector4 qk = matrixToQuat(K);
        f32 c = qa.dot(qk);
        if (c < 0.f) c = -c, qa = qa * -1.f;
        f32 a = 1.f - w, b = w;
        if (c < 0.99999988f) {
            const f32 theta = std::acos(c);
            const f32 st = std::sin(theta);
            a = std::sin((1.f - w) * theta) / st;
            b = std::sin(w * theta) / st;
        }
        const ZtVector4 q = qa * a + qk * b;
        ZtMatrix local;
        quatToMatrix(&local, q, t);
        W = local * P;
    }

    // The measured scale, with the entry's length factor along the bone
    // axis. A "Dir" that names no axis leaves the joint as it stands.
    if (ik.mUseScale && isAxisCode(ik.mDir)) {
        f32 f[3] = {1.f, 1.f, 1.f};
        f[ik.mDir % 3] = entry.mScaleOffset;
        const f32 js[3] = {entry.mJointScale.x, entry.mJointScale.y, entry.mJointScale.z};
        for (u32 i = 0; i < 3; ++i) W.setRow(i, W.getRow(i) * (js[i] * f[i]));
    }
    joint->mWmat = W;
}

bool uCnsIK::uCnsJoint::fitGround(ZtMatrix* W) {
    uCnsIK& ik = *mpIK;
    const s32 fitDir = ik.mFitDir, fitUp = ik.mFitUp;
    if (!isAxisCode(fitDir) || !isAxisCode(fitUp) || fitDir % 3 == fitUp % 3) return false;

    const ZtMatrix Wn = ik.mUseScale ? normalizeRows(*W) : *W;
    const ZtVector4 q0 = (ik.mManipulateEffectorRot || ik.mEffectorBehavior == 1) ? matrixToQuat(ik.mEffectorRot)
                                                                                   : matrixToQuat(Wn);
    // The ground frame: the fit axis along the ground normal, the up axis
    // as close as it can stay to the joint's own. Parallel vectors keep the
    // joint's axes.
    const ZtVector4 aim = fitDir >= 3 ? dir(ik.mGroundNormal) * -1.f : dir(ik.mGroundNormal);
    ZtVector4 up = W->getRow(u32(fitUp % 3));
    if (fitUp >= 3) up = up * -1.f;
    ZtMatrix G = Wn;
    uConstraint::makeLookAtMatrix(&G, u32(fitDir % 3) + 1, u32(fitUp % 3) + 1, aim, up, point(position(*W)));
    ZtVector4 q1 = matrixToQuat(G);

    const f32 h = ik.mHeelHeight * ik.mJointInfo[0].mAxisScale;
    const f32 d = ik.mGroundDistance > h ? h : ik.mGroundDistance;
    ZtVector4 q;
    if (h > 0.1f) {
        // Fully on the ground at contact, not at all at the heel height.
        const f32 s = (h - d) / h;
        if (q0.dot(q1) < 0.f) q1 = q1 * -1.f;
        q = zmodel::normalize4(q0 + (q1 - q0) * s);
        ik.mIKStatus |= 8;
    } else {
        q = (ik.mIKStatus & 1) != 0 ? q1 : q0;
    }
    setRotation(W, q);
    return true;
}

void uCnsIK::uCnsJoint::calcEffector(uModel::Joint* joint, uModel* model) {
    uCnsIK& ik = *mpIK;
    const JointInfo& entry = *mpJointInfo;
    ZtMatrix W = joint->mWmat;
    const bool given = ik.mManipulateEffectorRot || ik.mEffectorBehavior == 1;

    if (ik.mFit && (ik.mIKStatus & 4) != 0) {
        // A fit pair that is not two different axes keeps the orientation.
        fitGround(&W);
    } else if (given) {
        for (u32 i = 0; i < 3; ++i) {
            ZtVector4 row = ik.mEffectorRot.getRow(i);
            if (ik.mUseScale) row = row * W.getRow(i).length();
            W.setRow(i, row);
        }
    }

    if (ik.mUseScale) {
        // The effector carries its own measured scale rather than a product
        // with its parent's, at the solved bone length from its parent.
        const ZtMatrix Pn = normalizeRows(parentWorld(model, joint));
        ZtMatrix L = normalizeRows(W) * rigidInverse(Pn);
        const ZtVector4 t = boneOffset(L, entry);
        L.setRow(3, {t.x, t.y, t.z, L.m[3][3]});
        const f32 js[3] = {entry.mJointScale.x, entry.mJointScale.y, entry.mJointScale.z};
        for (u32 i = 0; i < 3; ++i) L.setRow(i, L.getRow(i) * js[i]);
        W = L * Pn;
    }
    joint->mWmat = W;
}
