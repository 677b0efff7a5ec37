// The procedural joint pass of the animated model.
#include "model/uModel.h"

#include <cmath>

void uModel::calcProceduralJoints() {
    if (getRestMatrices() == nullptr || mJointNum == 0) return; // no model resource
    f32 t = 1.f - mBasePlane.y; // 1 - dot(normal, up)
    if (t < 0.f) t = 0.f;
    const f32 target = mWaistAdjustCurve.get(t) * mWaistAdjustFactor - mWaistOffset;
    if (target > mWaistAdjust) {
        mWaistAdjust += mWaistAdjustSpeed;
        if (mWaistAdjust > target) mWaistAdjust = target;
    }
    if (mWaistAdjust > target) {
        mWaistAdjust -= mWaistAdjustSpeed;
        if (target > mWaistAdjust) mWaistAdjust = target;
    }
    ZtMatrix baseMatrix = mLmat;
    baseMatrix.m[3][1] -= mWaistAdjust;
    const f32* base = &baseMatrix.m[0][0];

    for (u32 i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoint[i];
        const u8 no = j.mNo;
        switch (j.mType) {
        case 3: calcProcJoint3(base, no, 1.f, 1.f); break;
        case 4: calcProcJoint3(base, no, -1.f, 1.f); break;
        case 5: calcProcJoint5(base, no, 1.f, true, false); break;
        case 6: calcProcJoint5(base, no, -1.f, true, false); break;
        case 7: calcProcJoint7(base, no, 1.f, 1.f, false); break;
        case 8: calcProcJoint7(base, no, -1.f, 1.f, false); break;
        case 9: calcProcJoint7(base, no, 1.f, -1.f, false); break;
        case 10: calcProcJoint7(base, no, -1.f, -1.f, false); break;
        case 11: calcProcJoint11(base, no, 1.f, 1.f); break;
        case 12: calcProcJoint11(base, no, -1.f, 1.f); break;
        case 13: calcProcJoint13(base, no, 1.f, 1.f); break;
        case 14: calcProcJoint13(base, no, -1.f, 1.f); break;
        case 15: calcProcJoint15(base, no, 1.f, false); break;
        case 16: calcProcJoint15(base, no, -1.f, false); break;
        case 17: calcProcJoint17(base, no, 1.f, true, false); break;
        case 18: calcProcJoint17(base, no, -1.f, false, false); break;
        case 21: calcProcJoint5(base, no, 1.f, false, false); break;
        case 22: calcProcJoint5(base, no, -1.f, false, false); break;
        case 41: calcProcJoint7(base, no, 1.f, 1.f, true); break;
        case 42: calcProcJoint42(base, no, -1.f); break;
        case 43: calcProcJoint42(base, no, 1.f); break;
        case 44: calcProcJoint5(base, no, 1.f, true, true); break;
        case 45: calcProcJoint5(base, no, -1.f, true, true); break;
        case 46: calcProcJoint5(base, no, 1.f, false, true); break;
        case 47: calcProcJoint5(base, no, -1.f, false, true); break;
        case 48: calcProcJoint15(base, no, 1.f, true); break;
        case 49: calcProcJoint15(base, no, -1.f, true); break;
        case 50: calcProcJoint17(base, no, 1.f, true, true); break;
        case 51: calcProcJoint17(base, no, -1.f, false, true); break;
        default:
            if ((j.mType >= 23 && j.mType <= 28) || (j.mType >= 35 && j.mType <= 40)) {
                calcLimbIK(base, no, j.mType);
            } else if (j.mType >= 29 && j.mType <= 34) {
                calcTwoBoneIK(base, no, j.mType);
            }
            break;
        }
        if (j.mAttr & 0x08) blendRotationInverse(j);
    }
    mpJoint[0].mTrans.y -= mWaistAdjust;
}

void uModel::blendRotationInverse(Joint& j) {
    // A joint without a parent has no parent rotation to cancel.
    if (j.mParent == NO_JOINT || j.mParent >= mJointNum) return;
    const ZtVector4 q = j.mQuat;
    const ZtVector4 p = mpJoint[j.mParent].mQuat;
    const f32 n = p.dot(p);
    const ZtVector4 a = n > 0.f ? ZtVector4(-p.x / n, -p.y / n, -p.z / n, p.w / n) : ZtVector4();
    ZtVector4 r(a.w * q.x + a.x * q.w + a.y * q.z - a.z * q.y, a.w * q.y + a.y * q.w + a.z * q.x - a.x * q.z,
                a.w * q.z + a.z * q.w + a.x * q.y - a.y * q.x, a.w * q.w - a.x * q.x - a.y * q.y - a.z * q.z);
    if (q.dot(r) < 0.f) r = r * -1.f;
    ZtVector4 b = q + (r - q) * mRotInverseWeight;
    const f32 len = std::sqrt(b.dot(b));
    // A blend that lands on zero (weight 1 against a zero-length parent)
    // keeps the joint's own rotation.
    if (!(len > 0.f)) return;
    b = b * (1.f / len);
    const f32 out[4] = {b.x, b.y, b.z, b.w};
    j.setQuat(out);
}
