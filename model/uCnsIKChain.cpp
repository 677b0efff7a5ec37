// The closed-form chain solvers of the full IK. Three joints: the law of
// cosines in the effector frame's XY plane. Four joints: the root's bend is
// blended between the two folded extremes (middle joint or lower joint
// straight), then the remaining two bones are solved like three joints.
// Both keep the joints within their bend limits and re-aim a joint at the
// target when a limit moved the chain.
#include "model/ModelMath.h"
#include "model/uCnsIK.h"
#include "model/uCnsIKFrame.h"

#include <cmath>

using namespace cnsik;
using zmodel::triangleCos;

namespace {

f32 sine(f32 c) { return std::sqrt(1.f - c * c); }

f32 clampTo(f32 v, f32 lo, f32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The bend matrix of the lower joint of a two-bone triangle: turned by the
// inner angle (cosine c, sine s) to the side "mReverse" chooses, placed at
// the end of the upper bone.
ZtMatrix innerBend(f32 c, f32 s, bool reverse, f32 upperLength) {
    const f32 t = reverse ? s : -s;
    return bendMatrix(-c, t, upperLength);
}

} // namespace

void uCnsIK::solveThreeJoints(JointInfo& J0, JointInfo& J1, JointInfo&, const ZtVector4& e, const ZtMatrix& F,
                              const ZtMatrix& L) {
    const f32 L0 = J0.mLen, L1 = J1.mLen;
    const f32 D = len3(e);
    if (L0 + L1 <= D) mIKStatus |= 2;

    const f32 c0 = triangleCos(D, L0, L1), s0 = sine(c0);
    const f32 c1 = triangleCos(L1, L0, D), s1 = sine(c1);
    J0.mBendMat = bendMatrix(c0, J1.mReverse ? -s0 : s0);
    J1.mBendMat = innerBend(c1, s1, J1.mReverse, L0);
    J0.mSolvedAimMat = J0.mBendMat * F;
    if (!mJointLimitEnable) {
        J1.mSolvedAimMat = J1.mBendMat * J0.mSolvedAimMat;
        return;
    }

    J0.mLimited = limitJointRotation(&J0.mSolvedAimMat, mLimitCoord == 1 ? L : J0.mAimMat, J0.mRotMin, J0.mRotMax,
                                     mJointLimitMode == 0 ? &J0.mLimitState : nullptr);
    J1.mSolvedAimMat = J1.mBendMat * J0.mSolvedAimMat;

    // The middle joint bends to one side only.
    f32 lo = J1.mRotMin, hi = J1.mRotMax;
    if (!J1.mReverse)
        hi = hi < 0.f ? hi : 0.f;
    else
        lo = lo > 0.f ? lo : 0.f;

    if (J0.mLimited || mEffectorLimited) {
        // Re-aim the middle joint at the target in the root's bend plane.
        const ZtVector4 d = normalize3(position(J0.mSolvedAimMat) + e - position(J1.mSolvedAimMat));
        const ZtVector4 z = J0.mSolvedAimMat.getRow(2);
        if (1.f - std::fabs(dot3(d, z)) <= kEpsilon) return;
        aimZUpX(&J1.mSolvedAimMat, z, d, position(J1.mSolvedAimMat));
    }
    J1.mLimited = limitJointRotation(&J1.mSolvedAimMat, J0.mSolvedAimMat, lo, hi,
                                     mJointLimitMode == 0 ? &J1.mLimitState : nullptr);
}

void uCnsIK::solveFourJoints(JointInfo& J0, JointInfo& J1, JointInfo& J2, JointInfo& J3, const ZtVector4& e,
                             const ZtMatrix& F, const ZtMatrix& L) {
    const f32 L0 = J0.mLen, L1 = J1.mLen, L2 = J2.mLen, L3 = J3.mLen;
    const f32 D = len3(e);
    if (L0 + L1 + L2 <= D) mIKStatus |= 2;
    const ZtVector4 target = position(F) + e;
    const ZtVector4 g = dir(position(J3.mAimMat) - target);

    // The root's angle with the middle joint folded (lower bones straight)
    // and with the lower joint folded (upper bones straight).
    const f32 cA = triangleCos(L0, D, L1 + L2);
    const f32 cB = triangleCos(L0 + L1, D, L2);
    f32 aA = f32(std::atan2(f64(sine(cA)), f64(cA)));
    f32 aB = f32(std::atan2(f64(sine(cB)), f64(cB)));
    if (J1.mReverse) aA = -aA;
    if (J2.mReverse) aB = -aB;

    // The bend distribution the target distance asks for. Equal ends of
    // the distance range give the near ratio.
    f32 Dc = D > mBendDistMax ? mBendDistMax : D;
    Dc = Dc < mBendDistMin ? mBendDistMin : Dc;
    const f32 range = mBendDistMax - mBendDistMin;
    const f32 t = range != 0.f ? (Dc - mBendDistMin) / range : 0.f;
    f32 w = (1.f - t) * mBendRatioNear + t * mBendRatioFar;

    // The bend distribution of the current pose: where the upper bone lies
    // between the two extremes.
    const ZtVector4 v = dir(position(J3.mAimMat) - position(J0.mAimMat));
    ZtMatrix G = ZtMatrix::identity();
    aimZUpX(&G, F.getRow(2), v, vec(0.f, 0.f, 0.f, 1.f));
    const ZtVector4 X = J0.mAimMat.getRow(0);
    const f32 aC = f32(std::atan2(f64(dot3(X, G.getRow(1))), f64(dot3(X, G.getRow(0)))));
    const f32 span = aB - aA;
    f32 s = 1.f;
    if (span > 0.f || span < 0.f) s = clampTo((aC - aA) / span, 0.f, 1.f);

    mHalfChainLength = (L0 + L1 + L2 + L3) * 0.5f;
    const f32 r = clampTo(len3(g) / mHalfChainLength, 0.f, 1.f);
    // Near the target the chain keeps its current distribution; far from
    // it the distance ratio decides.
    if (!mBendRatioFixed) w = (1.f - r) * s + r * w;

    const f32 a = (1.f - w) * aA + w * aB;
    J0.mBendMat = bendMatrix(std::cos(a), std::sin(a));
    J0.mSolvedAimMat = J0.mBendMat * F;
    if (mJointLimitEnable)
        J0.mLimited = limitJointRotation(&J0.mSolvedAimMat, mLimitCoord == 1 ? L : J0.mAimMat, J0.mRotMin,
                                         J0.mRotMax, mJointLimitMode == 0 ? &J0.mLimitState : nullptr);

    // The lower two bones from the knee point.
    const ZtVector4 p1 = point(position(J0.mSolvedAimMat) + dir(J0.mSolvedAimMat.getRow(0)) * L0);
    const ZtVector4 d = dir(target - p1);
    // A knee on the target or on its bend axis keeps the upper bone's axes.
    ZtMatrix G1 = J0.mSolvedAimMat;
    aimZUpX(&G1, F.getRow(2), d, p1);
    const f32 D1 = len3(d);
    const f32 c1 = triangleCos(D1, L1, L2), s1 = sine(c1);
    const f32 c2 = triangleCos(L2, L1, D1), s2 = sine(c2);
    J1.mBendMat = bendMatrix(c1, J2.mReverse ? -s1 : s1);
    J2.mBendMat = innerBend(c2, s2, J2.mReverse, L1);
    J1.mSolvedAimMat = J1.mBendMat * G1;
    J2.mSolvedAimMat = J2.mBendMat * J1.mSolvedAimMat;

    // The middle and the lower joint always bend to their own side.
    auto bendRange = [&](const JointInfo& j, f32* lo, f32* hi) {
        *lo = -180.f, *hi = 180.f;
        if (mJointLimitEnable) *lo = j.mRotMin, *hi = j.mRotMax;
        if (!j.mReverse) {
            *lo = *lo > -180.f ? *lo : -180.f;
            *hi = *hi < 0.f ? *hi : 0.f;
        } else {
            *lo = *lo > 0.f ? *lo : 0.f;
            *hi = *hi < 180.f ? *hi : 180.f;
        }
    };
    f32 lo, hi;
    bendRange(J1, &lo, &hi);
    J1.mLimited = limitJointRotation(&J1.mSolvedAimMat, J0.mSolvedAimMat, lo, hi, nullptr);

    J2.mSolvedAimMat = J2.mBendMat * J1.mSolvedAimMat;
    if (J1.mLimited) {
        const ZtVector4 dir2 = dir(position(J1.mSolvedAimMat) + d - position(J2.mSolvedAimMat));
        aimZUpX(&J2.mSolvedAimMat, J1.mSolvedAimMat.getRow(2), dir2, position(J2.mSolvedAimMat));
    }
    bendRange(J2, &lo, &hi);
    J2.mLimited = limitJointRotation(&J2.mSolvedAimMat, J1.mSolvedAimMat, lo, hi, nullptr);
}
