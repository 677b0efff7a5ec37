// The full IK's effector limit, joint bend limit and ground check.
#include "model/sCollisionParam.h"
#include "model/uCnsIK.h"
#include "model/uCnsIKFrame.h"

#include <cmath>

using namespace cnsik;

bool uCnsIK::limitEffector(ZtMatrix* F, ZtVector4* e, ZtVector4* t, const ZtVector4& up, ZtVector4* state,
                           const ZtMatrix& L, f32 pitchMin, f32 pitchMax, f32 rotMin, f32 rotMax, f32 distMin,
                           f32 distMax) {
    // The direction of e in the limit frame. A target on the root has none:
    // F only takes L's origin (as a look-at frame without an aim does), e
    // and t stay.
    ZtVector4 d = toAxes(L, *e);
    const f32 len = len3(d);
    if (!(len >= kEpsilon)) {
        F->setRow(3, point(position(L)));
        return false;
    }
    d = d * (1.f / len);

    // Pitch against L's XY plane, positive towards -Z.
    const f32 a = -pitchMin * kDegToRad;
    const f32 b = -pitchMax * kDegToRad;
    auto clampPitch = [&](f32 angle) {
        const f32 h2 = d.x * d.x + d.y * d.y;
        if (h2 > kEpsilon) {
            const f32 k = std::cos(angle) / std::sqrt(h2);
            d.x *= k, d.y *= k;
            d.z = std::sin(angle);
        } else {
            // Straight up or down: no horizontal direction to keep.
            d.z = 0.f;
        }
    };
    if (d.z > std::sin(a))
        clampPitch(a);
    else if (d.z < std::sin(b))
        clampPitch(b);

    const ZtVector4 g = dir(fromAxes(L, d));
    aimXUpZ(F, g, up, position(L));
    const bool limited = limitJointRotation(F, L, rotMin, rotMax, state);
    aimXUpZ(F, F->getRow(0), up, position(*F));

    const ZtVector4 X = dir(F->getRow(0));
    f32 p = dot3(*t - position(*F), X);
    if (p < distMin)
        p = distMin;
    else if (p > distMax)
        p = distMax;
    *e = X * p;
    *t = dir(position(*F) + *e);
    return limited;
}

bool uCnsIK::limitJointRotation(ZtMatrix* M, const ZtMatrix& R, f32 min, f32 max, ZtVector4* state) {
    const ZtVector4 v = toAxes(R, M->getRow(0));
    const f32 s = std::sqrt(v.x * v.x + v.y * v.y);
    // An X axis along R's Z axis has no heading to limit.
    if (!(s >= kEpsilon)) return false;
    const f32 h0x = v.x / s, h0y = v.y / s;

    const f32 alpha = min * kDegToRad, beta = max * kDegToRad;
    const f32 ca = std::cos(alpha), sa = std::sin(alpha);
    const f32 cb = std::cos(beta), sb = std::sin(beta);
    // The range runs counter-clockwise from m0 to m1; c is its middle.
    const f32 k = ca * cb + sa * sb;
    f32 cx, cy;
    if (k > 0.9999f) {
        if (min != max) return false; // ends too close to tell apart: no limit
        cx = ca, cy = sa;
    } else if (k < -0.9999f) {
        cx = sb, cy = -cb;
    } else {
        cx = ca + cb, cy = sa + sb;
        const f32 n = std::sqrt(cx * cx + cy * cy);
        if (n >= kEpsilon) cx /= n, cy /= n;
        if (!(sb * ca - sa * cb > 0.f)) cx = -cx, cy = -cy; // the major arc
    }

    if (state != nullptr && state->x == 0.f && state->y == 0.f && state->z == 0.f) *state = {cb, sb, 0.f, 0.f};
    const f32 toMin = ca * h0x + sa * h0y, toMax = cb * h0x + sb * h0y;
    if (cx * ca + cy * sa <= cx * h0x + cy * h0y) {
        // Inside: remember the nearer end.
        if (state != nullptr) *state = toMin > toMax ? ZtVector4{ca, sa, 0.f, 0.f} : ZtVector4{cb, sb, 0.f, 0.f};
        return false;
    }

    ZtVector4 n = state != nullptr ? vec(state->x, state->y, state->z)
                                   : (toMin > toMax ? vec(ca, sa, 0.f) : vec(cb, sb, 0.f));
    n = normalize3(n);
    // Replace the heading, keep the length in the plane and the part along Z.
    const ZtVector4 axis{n.x * s, n.y * s, n.z * s + v.z, 0.f};
    aimXUpZ(M, fromAxes(R, axis), M->getRow(2), position(*M));
    return true;
}

u32 uCnsIK::checkGround(ZtVector4* t, GroundHitInfo* H) {
    const f32 k = mJointInfo[0].mAxisScale;
    const f32 off = mHeelOffset * k, heel = mHeelHeight * k;
    const bool adapt = mGroundDistAdapt && !mManipulateEffectorPos;
    const f32 modelY = mpModel != nullptr ? mpModel->mPos.y : 0.f;

    const f32 segment[8] = {t->x, t->y + mCheckGroundLengthUpper * k, t->z, 0.f,
                            t->x, t->y - mCheckGroundLengthLower * k, t->z, 0.f};
    ZtVector4 pos, normal;
    mGroundHit = uModel::spGroundQuery != nullptr
                     ? uModel::spGroundQuery->getLineHit(segment, 0, &mCollisionParam, &pos, &normal)
                     : 0u;
    if ((mGroundHit & 3) != 0) {
        H->mPos = pos;
        H->mPlane = normal;
        if (adapt) {
            // The target keeps its height above the model's base as its
            // height above the ground found under it.
            const f32 h = t->y - off - modelY;
            mGroundDistance = h > 0.f ? h : 0.f;
            t->y = H->mPos.y + mGroundDistance + off;
            mLastGroundLevel = H->mPos.y;
        } else {
            const f32 h = t->y - off - H->mPos.y;
            mGroundDistance = h > 0.f ? h : 0.f;
        }
        if (heel < mGroundDistance) return 0;
        mGroundNormal = normalize3(H->mPlane);
        if (mGroundDistance == 0.f) {
            t->y = H->mPos.y + off;
            return 1;
        }
        return 2;
    }

    // No hit: the flat fallback ground at mGroundLevel.
    const f32 h = t->y - off - mGroundLevel;
    mGroundDistance = h > 0.f ? h : 0.f;
    if (adapt) {
        const f32 above = t->y - off - modelY;
        // Far above the fallback ground the last real ground is the base;
        // within the query's reach the fallback ground is.
        const f32 base = mGroundDistance >= mCheckGroundLengthLower ? mLastGroundLevel : mGroundLevel;
        t->y = base + (above > 0.f ? above : 0.f) + off;
    }
    if (heel < mGroundDistance) return 0;
    mGroundHit = 1;
    H->mPlane = {mGroundNormal.x, mGroundNormal.y, mGroundNormal.z, H->mPlane.w};
    H->mPos = {t->x, mGroundLevel, t->z, H->mPos.w};
    if (mGroundDistance == 0.f) {
        t->y = H->mPos.y + off;
        return 1;
    }
    return 2;
}
