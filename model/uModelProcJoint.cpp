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
        case 3: calcJointType3(base, no, 1.f, 1.f); break;
        case 4: calcJointType3(base, no, -1.f, 1.f); break;
        case 5: calcJointType5(base, no, 1.f, 1, 0); break;
        case 6: calcJointType5(base, no, -1.f, 1, 0); break;
        case 7: calcJointType7(base, no, 1.f, 1.f, 0); break;
        case 8: calcJointType7(base, no, -1.f, 1.f, 0); break;
        case 9: calcJointType7(base, no, 1.f, -1.f, 0); break;
        case 10: calcJointType7(base, no, -1.f, -1.f, 0); break;
        case 11: calcJointType11(base, no, 1.f, 1.f); break;
        case 12: calcJointType11(base, no, -1.f, 1.f); break;
        case 13: calcJointType13(base, no, 1.f, 1.f); break;
        case 14: calcJointType13(base, no, -1.f, 1.f); break;
        case 15: calcJointType15(base, no, 1.f, 0); break;
        case 16: calcJointType15(base, no, -1.f, 0); break;
        case 17: calcJointType17(base, no, 1.f, 1, 0); break;
        case 18: calcJointType17(base, no, -1.f, 0, 0); break;
        case 21: calcJointType5(base, no, 1.f, 0, 0); break;
        case 22: calcJointType5(base, no, -1.f, 0, 0); break;
        case 41: calcJointType7(base, no, 1.f, 1.f, 1); break;
        case 42: calcJointType42(base, no, -1.f); break;
        case 43: calcJointType42(base, no, 1.f); break;
        case 44: calcJointType5(base, no, 1.f, 1, 1); break;
        case 45: calcJointType5(base, no, -1.f, 1, 1); break;
        case 46: calcJointType5(base, no, 1.f, 0, 1); break;
        case 47: calcJointType5(base, no, -1.f, 0, 1); break;
        case 48: calcJointType15(base, no, 1.f, 1); break;
        case 49: calcJointType15(base, no, -1.f, 1); break;
        case 50: calcJointType17(base, no, 1.f, 1, 1); break;
        case 51: calcJointType17(base, no, -1.f, 0, 1); break;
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
