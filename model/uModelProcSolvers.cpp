// The closed-form solvers of the procedural joint types.
//
// Every solver works in the space of the frame block (the unit's local
// matrix, lowered by the waist adjustment): it rebuilds the upper joint's
// parent matrix from the local values of its ancestors, reads its target and
// hint from ordinary joint channels, solves the limb by the law of cosines
// and writes the chain's local rotations and translations back. Matrices are
// row-vector (p' = p·M); every inverse is the rigid one.
//
// One rule for degenerate geometry in every solver: a zero bone, the target
// on the upper joint, a hint along the target line (or a result that is not
// finite) writes nothing; the matrices the solver set for the target check
// and the contact bits it changed get their old values back.
#include "model/ModelMath.h"
#include "model/uModel.h"

#include <cmath>

using namespace zmodel;

namespace {

constexpr f32 kPi = 3.1415927f;

ZtVector4 cross3(const ZtVector4& a, const ZtVector4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f};
}
f32 length3(const ZtVector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
ZtVector4 vec3(const ZtVector4& v) { return {v.x, v.y, v.z, 0.f}; }
// Divided by its length when that is at least FLT_EPSILON.
ZtVector4 unit3(const ZtVector4& v) {
    const f32 len = length3(v);
    return len >= kEpsilon ? v * (1.f / len) : v;
}
// p as a point through m (w of the result 0).
ZtVector4 pointThrough(const ZtVector4& p, const ZtMatrix& m) {
    const ZtVector4 r = m.transform({p.x, p.y, p.z, 1.f});
    return {r.x, r.y, r.z, 0.f};
}
// v as a direction through the 3x3 of m.
ZtVector4 dirThrough(const ZtVector4& v, const ZtMatrix& m) {
    const ZtVector4 r = m.transform({v.x, v.y, v.z, 0.f});
    return {r.x, r.y, r.z, 0.f};
}
ZtVector4 translationOf(const ZtMatrix& m) { return {m.m[3][0], m.m[3][1], m.m[3][2], 0.f}; }
void setTranslation(ZtMatrix* m, const ZtVector4& t) { m->setRow(3, {t.x, t.y, t.z, 1.f}); }

// Transposed 3x3, translation -t·R^T.
ZtMatrix rigidInverse(const ZtMatrix& m) {
    ZtMatrix r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    for (u32 j = 0; j < 3; ++j)
        r.m[3][j] = -(m.m[3][0] * m.m[j][0] + m.m[3][1] * m.m[j][1] + m.m[3][2] * m.m[j][2]);
    r.m[3][3] = 1.f;
    return r;
}

ZtMatrix fromFloats(const f32* f) {
    ZtMatrix m;
    for (u32 e = 0; e < 16; ++e) m.m[e / 4][e % 4] = f[e];
    return m;
}

// The joint's local matrix: rotation of mQuat, translation mTrans, no scale.
ZtMatrix localOf(const uModel::Joint& j) {
    ZtMatrix m;
    j.getQuatMatrix(&m.m[0][0]);
    return m;
}
// Rotation of q with translation t.
ZtMatrix rotationOf(const ZtVector4& q, const ZtVector4& t = {0.f, 0.f, 0.f, 0.f}) {
    ZtMatrix m;
    quatToMatrix(&m, q, t);
    return m;
}
// Only the 3x3 of m (translation zero).
ZtMatrix rotationPart(const ZtMatrix& m) {
    ZtMatrix r = m;
    r.setRow(3, {0.f, 0.f, 0.f, 1.f});
    return r;
}

// Rotation about X by t: (x, y, z) -> (x, y c - z s, y s + z c), moved to t.
ZtMatrix rotX(f32 a, const ZtVector4& t = {0.f, 0.f, 0.f, 0.f}) {
    const f32 c = std::cos(a), s = std::sin(a);
    ZtMatrix m = ZtMatrix::identity();
    m.m[1][1] = c;
    m.m[1][2] = s;
    m.m[2][1] = -s;
    m.m[2][2] = c;
    setTranslation(&m, t);
    return m;
}
// Rotation about Y by t: (x, y, z) -> (x c + z s, y, z c - x s), moved to t.
ZtMatrix rotY(f32 a, const ZtVector4& t = {0.f, 0.f, 0.f, 0.f}) {
    const f32 c = std::cos(a), s = std::sin(a);
    ZtMatrix m = ZtMatrix::identity();
    m.m[0][0] = c;
    m.m[0][2] = -s;
    m.m[2][0] = s;
    m.m[2][2] = c;
    setTranslation(&m, t);
    return m;
}
// Rows x, y, z (w = 0) and translation (t, 1).
ZtMatrix frameOf(const ZtVector4& x, const ZtVector4& y, const ZtVector4& z, const ZtVector4& t) {
    ZtMatrix m;
    m.setRow(0, vec3(x));
    m.setRow(1, vec3(y));
    m.setRow(2, vec3(z));
    setTranslation(&m, t);
    return m;
}

bool finite(const ZtMatrix& m) {
    for (u32 e = 0; e < 16; ++e)
        if (!std::isfinite(m.m[e / 4][e % 4])) return false;
    return true;
}

// The triangle of bones a, b and the distance d: the angle at the upper
// joint between the bone a and the distance, and the angle at the middle
// joint between the two bones (law of cosines, clamped).
struct BendAngles {
    f32 upper, middle;
};
BendAngles bendAngles(f32 a, f32 b, f32 d) { return {std::acos(triangleCos(a, d, b)), std::acos(triangleCos(a, b, d))}; }

} // namespace

// ---------------------------------------------------------------------------
// Shared steps

uModel::Joint* uModel::getProcChainJoint(u8 jointNo, u32 k) {
    const u8 index = mpJointNoTable[(jointNo + k) & 0xFF];
    return index < mJointNum ? &mpJoint[index] : nullptr;
}

// The product of the local matrices from the upper joint's parent up to the
// root, times the frame block; the frame block alone for a root joint. The
// walk is bounded by the joint count.
ZtMatrix uModel::getProcParentMatrix(const Joint& upper, const f32* frame) const {
    ZtMatrix m = ZtMatrix::identity();
    u8 p = upper.mParent;
    for (u32 steps = 0; p < mJointNum && steps < mJointNum; ++steps) {
        m = m * localOf(mpJoint[p]);
        p = mpJoint[p].mParent;
    }
    return m * fromFloats(frame);
}

namespace {

// What a solver may have changed before it knows the geometry is sound.
struct Saved {
    uModel::Joint* joint[2] = {nullptr, nullptr};
    ZtMatrix wmat[2];
    u8 attr[2] = {0, 0};
    void keep(u32 i, uModel::Joint* j) {
        joint[i] = j;
        wmat[i] = j->mWmat;
        attr[i] = j->mAttr;
    }
    void restore() {
        for (u32 i = 0; i < 2; ++i)
            if (joint[i] != nullptr) {
                joint[i]->mWmat = wmat[i];
                joint[i]->mAttr = attr[i];
            }
    }
};


// A two-bone limb with its effector placed: the effector's matrix after the
// foot post-process, the limb's start, and the unnormalised bend frame (D
// from the effector to the start, N the bend axis, B in the bend plane).
struct TwoBoneSetup {
    ZtMatrix T;
    ZtVector4 p0, D, N, B;
    f32 d = 0.f, l1 = 0.f, l2 = 0.f;
};

// Places the effector at `target` and lets the foot post-process move it
// and the start, then measures the limb against the bend point k. False
// when the start meets the effector, a bone has no length or k lies on the
// limb (the caller puts back what it saved).
bool setUpTwoBone(uModel& model, const uModel::Joint& mid, uModel::Joint* eff, const ZtMatrix& target,
                  const ZtVector4& start, const ZtVector4& k, TwoBoneSetup* out) {
    eff->mWmat = target;
    ZtVector3 from(start.x, start.y, start.z);
    model.adjustFootJoint(eff, &from);
    out->p0 = {from.x, from.y, from.z, 0.f};
    out->T = eff->mWmat;
    out->D = out->p0 - translationOf(out->T);
    out->d = length3(out->D);
    out->l1 = length3(mid.mOffset);
    out->l2 = length3(eff->mOffset);
    out->N = cross3(out->p0 - k, out->D);
    out->B = cross3(out->D, out->N);
    return !(out->d < kEpsilon || out->l1 < kEpsilon || out->l2 < kEpsilon || length3(out->N) < kEpsilon ||
             length3(out->B) < kEpsilon);
}

// Writes the local rotations of a solved two-bone limb from the upper and
// middle joints' world frames W0 and W1 under the parent P; an unreachable
// target puts the effector at the end of the middle bone. False, writing no
// rotation, when a result is not finite.
bool writeTwoBone(uModel::Joint* up, uModel::Joint* mid, uModel::Joint* eff, const ZtMatrix& P, const ZtMatrix& W0,
                  const ZtMatrix& W1, ZtMatrix T, bool reach) {
    if (!reach) {
        setTranslation(&T, pointThrough(eff->mOffset, W1));
        eff->mWmat = T;
    }
    const ZtMatrix L0 = W0 * rigidInverse(P);
    const ZtMatrix L1 = W1 * rigidInverse(W0);
    const ZtMatrix L2 = T * rigidInverse(W1);
    if (!finite(L0) || !finite(L1) || !finite(L2) || !finite(T)) return false;
    up->setQuatFromMatrix(&L0.m[0][0]);
    mid->setQuatFromMatrix(&L1.m[0][0]);
    eff->setQuatFromMatrix(&L2.m[0][0]);
    return true;
}
} // namespace

// ---------------------------------------------------------------------------
// Legs of four joints: types 3, 4 (target on the ankle channels, the ankle
// derived from the foot) and 13, 14 (target on the foot channels, knee
// limit handing bend to the ankle).

void uModel::calcProcLeg(const f32* frame, u8 jointNo, f32 side, f32 bendSign, bool footTarget) {
    Joint* up = getProcChainJoint(jointNo, 0);
    Joint* mid = getProcChainJoint(jointNo, 1);
    Joint* low = getProcChainJoint(jointNo, 2);
    Joint* eff = getProcChainJoint(jointNo, 3);
    if (up == nullptr || mid == nullptr || low == nullptr || eff == nullptr) return;
    const ZtMatrix F = fromFloats(frame);
    const ZtMatrix P = getProcParentMatrix(*up, frame);
    const ZtVector4 p0 = pointThrough(up->mOffset, P);
    const ZtVector4 v = dirThrough(up->mTrans * side, P);

    Saved saved;
    saved.keep(0, eff);
    if (!footTarget) saved.keep(1, low);
    ZtMatrix T = localOf(footTarget ? *eff : *low) * F;
    T.m[3][3] = 1.f;
    eff->mWmat = T;
    const ZtVector3 from(p0.x, p0.y, p0.z);
    adjustFootJoint(eff, &from);
    T = eff->mWmat;

    ZtMatrix W2, L3;
    if (!footTarget) {
        const ZtMatrix Le = rotationOf(eff->mQuat, eff->mOffset);
        W2 = rigidInverse(Le) * T;
        low->mWmat = W2;
        L3 = T * rigidInverse(W2);
    }
    const ZtVector4 t = translationOf(footTarget ? T : W2);
    ZtVector4 D = p0 - t;
    const ZtVector4 H = v * -1.f;
    const f32 d = length3(D);
    const f32 a = length3(mid->mOffset);
    const f32 b = length3(low->mOffset) + (footTarget ? length3(eff->mOffset) : 0.f);
    ZtVector4 N = cross3(H, D);
    ZtVector4 B = cross3(D, N);
    if (d < kEpsilon || a < kEpsilon || b < kEpsilon || length3(N) < kEpsilon || length3(B) < kEpsilon) {
        saved.restore();
        return;
    }
    f32 alpha = 0.f, beta = 0.f;
    const bool reach = a + b > d;
    if (reach) {
        const BendAngles g = bendAngles(a, b, d);
        alpha = -g.upper * bendSign;
        beta = (kPi - g.middle) * bendSign;
    }
    N = unit3(N);
    B = unit3(B);
    D = D * (1.f / d);
    const ZtMatrix W0 = rotX(alpha) * frameOf(B, D, N, p0);

    ZtMatrix L1, W1;
    if (!footTarget) {
        L1 = rotX(beta, mid->mOffset);
        W1 = L1 * W0;
        if (!reach) {
            setTranslation(&W2, pointThrough(low->mOffset, W1));
            low->mWmat = W2;
        }
    } else {
        if (!reach) {
            const ZtVector4 q1 = pointThrough(mid->mOffset, W0);
            const ZtVector4 q2 = q1 + dirThrough(low->mOffset, W0);
            setTranslation(&T, q2 + dirThrough(eff->mOffset, W0));
            eff->mWmat = T;
        }
        constexpr f32 kKneeLimit = 0.872665f;
        f32 kappa = beta, lambda = 0.f;
        const bool limited = beta > kKneeLimit;
        if (limited) {
            const f32 e = beta - kKneeLimit;
            kappa = beta - 0.7f * e;
            lambda = 0.7f * e + 0.25f * e;
        }
        L1 = rotX(kappa, mid->mOffset);
        W1 = L1 * W0;
        W2 = limited ? rotX(lambda) * rotationPart(W1) : rotationPart(W1);
        setTranslation(&W2, translationOf(T) - dirThrough(eff->mOffset, W2));
        L3 = T * rigidInverse(W2);
    }
    const ZtMatrix L0 = W0 * rigidInverse(P);
    const ZtMatrix L2 = W2 * rigidInverse(W1);
    if (!finite(L0) || !finite(L1) || !finite(L2) || !finite(L3) || !finite(eff->mWmat)) {
        saved.restore();
        return;
    }
    if (!footTarget) eff->setQuatFromMatrix(&L3.m[0][0]);
    up->setQuatFromMatrix(&L0.m[0][0]);
    mid->setQuatFromMatrix(&L1.m[0][0]);
    low->setQuatFromMatrix(&L2.m[0][0]);
    if (footTarget) eff->setQuatFromMatrix(&L3.m[0][0]);
}

void uModel::calcProcJoint3(const f32* frame, u8 jointNo, f32 side, f32 bendSign) {
    calcProcLeg(frame, jointNo, side, bendSign, false);
}

void uModel::calcProcJoint13(const f32* frame, u8 jointNo, f32 side, f32 bendSign) {
    calcProcLeg(frame, jointNo, side, bendSign, true);
}


// ---------------------------------------------------------------------------
// Two-bone limbs along the X axis: types 5, 6, 21, 22 and 44 to 47. The
// upper joint's mTrans is the hint direction (in its parent's or its
// grandparent's space), the effector's mTrans times its mLength the target's
// offset from the parent's origin along frame axes, its mQuat the target's
// rotation in frame space.

void uModel::calcProcJoint5(const f32* frame, u8 jointNo, f32 side, bool hintInGrandparent, bool crossHint) {
    calcProcArm(frame, jointNo, side, hintInGrandparent, crossHint, false, false, true);
}

// Types 15, 16, 48 and 49: the same limb held by four joints. The middle
// joint ends the upper bone unbent; the lower joint, at the same place,
// carries the whole bend about its own Y axis. The hint is always taken in
// the grandparent's space.
void uModel::calcProcJoint15(const f32* frame, u8 jointNo, f32 side, bool crossHint) {
    calcProcArm(frame, jointNo, side, true, crossHint, true, false, true);
}

// Types 17, 18, 50 and 51: the target offset is scaled by the effector's
// bone length; without orientEffector the effector keeps the middle joint's
// orientation.
void uModel::calcProcJoint17(const f32* frame, u8 jointNo, f32 side, bool orientEffector, bool crossHint) {
    calcProcArm(frame, jointNo, side, false, crossHint, false, true, orientEffector);
}

void uModel::calcProcArm(const f32* frame, u8 jointNo, f32 side, bool hintInGrandparent, bool crossHint,
                         bool splitBend, bool scaleByBone, bool orientEffector) {
    Joint* up = getProcChainJoint(jointNo, 0);
    Joint* mid = getProcChainJoint(jointNo, 1);
    Joint* low = splitBend ? getProcChainJoint(jointNo, 2) : nullptr;
    Joint* eff = getProcChainJoint(jointNo, splitBend ? 3 : 2);
    if (up == nullptr || mid == nullptr || eff == nullptr || (splitBend && low == nullptr)) return;
    const ZtMatrix F = fromFloats(frame);
    // A root upper joint has the frame block as its parent matrix and as
    // its hint space.
    const ZtMatrix P = getProcParentMatrix(*up, frame);
    ZtVector4 p0 = pointThrough(up->mOffset, P);
    ZtMatrix Q = P;
    if (hintInGrandparent && up->mParent < mJointNum) Q = rigidInverse(localOf(mpJoint[up->mParent])) * P;
    ZtVector4 h = p0 + dirThrough(up->mTrans, Q);
    const f32 targetScale = scaleByBone ? length3(eff->mOffset) : eff->mLength;
    const ZtVector4 t0 = translationOf(P) + vec3(eff->mTrans) * targetScale;
    if (crossHint) h = p0 + cross3(t0 - p0, h - p0) * side;

    Saved saved;
    saved.keep(0, eff);
    ZtMatrix T = rotationOf(eff->mQuat) * F;
    setTranslation(&T, t0);
    eff->mWmat = T;
    f32 start[4] = {p0.x, p0.y, p0.z, 1.f};
    clipJointTarget(eff, start);
    p0 = {start[0], start[1], start[2], 0.f};
    T = eff->mWmat;
    const ZtVector4 t = translationOf(T);

    const ZtVector4 D = (p0 - t) * side;
    const ZtVector4 H = p0 - h;
    const f32 d = length3(D);
    const f32 l1 = length3(mid->mOffset), l2 = length3(eff->mOffset);
    const ZtVector4 N = cross3(D, H);
    const ZtVector4 Y = cross3(N, D);
    if (d < kEpsilon || l1 < kEpsilon || l2 < kEpsilon || length3(N) < kEpsilon || length3(Y) < kEpsilon) {
        saved.restore();
        return;
    }
    f32 alpha = 0.f, beta = 0.f;
    const bool reach = l1 + l2 > d;
    if (reach) {
        const BendAngles g = bendAngles(l1, l2, d);
        alpha = -g.upper * side;
        beta = (kPi - g.middle) * side;
    }
    const ZtMatrix G = frameOf(unit3(D), unit3(Y), unit3(N), p0);
    const ZtMatrix U = rotY(alpha) * G;
    const ZtMatrix Wu = rotationOf(up->mQuat) * U;
    // The frame at the end of the upper bone, turned by the bend.
    const ZtMatrix Wm = rotY(beta, mid->mOffset) * U;
    if (!reach) setTranslation(&T, pointThrough(eff->mOffset, Wm));
    if (!orientEffector)
        for (u32 r = 0; r < 3; ++r) T.setRow(r, Wm.getRow(r));
    if (!reach || !orientEffector) eff->mWmat = T;
    const ZtMatrix Lu = Wu * rigidInverse(P);
    // The middle joint's frame: bent by beta, or (split bend) unbent with
    // the lower joint turned by beta at the same place.
    ZtMatrix Wmid = rotationPart(U);
    setTranslation(&Wmid, pointThrough(mid->mOffset, U));
    const ZtMatrix Lm = (splitBend ? Wmid : Wm) * rigidInverse(Lu * P);
    const ZtMatrix Ll = rotY(beta);
    const ZtMatrix Le = T * rigidInverse(Wm);
    if (!finite(Lu) || !finite(Lm) || !finite(Ll) || !finite(Le) || !finite(T)) {
        saved.restore();
        return;
    }
    up->setQuatFromMatrix(&Lu.m[0][0]);
    mid->setQuatFromMatrix(&Lm.m[0][0]);
    if (splitBend) low->setQuatFromMatrix(&Ll.m[0][0]);
    eff->setQuatFromMatrix(&Le.m[0][0]);
}

// ---------------------------------------------------------------------------
// Two-bone limbs along -Y: types 7 to 10 and 41. The target is the
// effector's own rotation and translation in frame space, set through the
// joint post-process; the upper joint's mTrans is the bend-axis hint (types
// 7-10, a direction) or a point in the bend plane (type 41).

void uModel::calcProcJoint7(const f32* frame, u8 jointNo, f32 side, f32 bendSign, bool crossHint) {
    Joint* up = getProcChainJoint(jointNo, 0);
    Joint* mid = getProcChainJoint(jointNo, 1);
    Joint* eff = getProcChainJoint(jointNo, 2);
    if (up == nullptr || mid == nullptr || eff == nullptr) return;
    const ZtMatrix F = fromFloats(frame);
    const ZtMatrix P = getProcParentMatrix(*up, frame);
    const ZtVector4 p0 = pointThrough(up->mOffset, P);
    const ZtVector4 t0 = pointThrough(eff->mTrans, F);
    const ZtVector4 h = up->mTrans * side;
    const ZtVector4 k = crossHint ? p0 + cross3(p0 - t0, p0 - pointThrough(h, P)) : p0 + dirThrough(h, P);

    Saved saved;
    saved.keep(0, eff);
    ZtMatrix target = rotationOf(eff->mQuat) * F;
    setTranslation(&target, t0);
    TwoBoneSetup limb;
    if (!setUpTwoBone(*this, *mid, eff, target, p0, k, &limb)) {
        saved.restore();
        return;
    }
    f32 alpha = 0.f, beta = 0.f;
    const bool reach = limb.l1 + limb.l2 > limb.d;
    if (reach) {
        const BendAngles g = bendAngles(limb.l1, limb.l2, limb.d);
        alpha = -g.upper * bendSign;
        beta = (kPi - g.middle) * bendSign;
    }
    const ZtMatrix G = frameOf(unit3(limb.B), limb.D * (1.f / limb.d), unit3(limb.N), {0.f, 0.f, 0.f, 0.f});
    ZtMatrix W0 = rotX(alpha) * G;
    setTranslation(&W0, limb.p0);
    ZtMatrix W1 = rotX(alpha + beta) * G;
    setTranslation(&W1, pointThrough(mid->mOffset, W0));
    if (!writeTwoBone(up, mid, eff, P, W0, W1, limb.T, reach)) saved.restore();
}

// ---------------------------------------------------------------------------
// Three-bone legs: types 11 and 12. The first two bones reach as one
// straight segment; the solved bend is then shared out: the upper joint
// tilts by -0.2 of it and the middle joint bends by 0.35 of it.

void uModel::calcProcJoint11(const f32* frame, u8 jointNo, f32 side, f32 bendSign) {
    Joint* up = getProcChainJoint(jointNo, 0);
    Joint* mid = getProcChainJoint(jointNo, 1);
    Joint* low = getProcChainJoint(jointNo, 2);
    Joint* eff = getProcChainJoint(jointNo, 3);
    if (up == nullptr || mid == nullptr || low == nullptr || eff == nullptr) return;
    const ZtMatrix F = fromFloats(frame);
    const ZtMatrix P = getProcParentMatrix(*up, frame);
    const ZtVector4 p0 = pointThrough(up->mOffset, P);
    const ZtVector4 v = dirThrough(up->mTrans * side, P);

    Saved saved;
    saved.keep(0, eff);
    ZtMatrix T = localOf(*eff) * F;
    T.m[3][3] = 1.f;
    eff->mWmat = T;
    const ZtVector3 from(p0.x, p0.y, p0.z);
    adjustFootJoint(eff, &from);
    T = eff->mWmat;
    const ZtVector4 t = translationOf(T);

    ZtVector4 D = p0 - t;
    const ZtVector4 H = v * -1.f;
    const f32 d = length3(D);
    const f32 a = length3(mid->mOffset) + length3(low->mOffset);
    const f32 c = length3(eff->mOffset);
    ZtVector4 N = cross3(H, D);
    ZtVector4 B = cross3(D, N);
    if (d < kEpsilon || a < kEpsilon || c < kEpsilon || length3(N) < kEpsilon || length3(B) < kEpsilon) {
        saved.restore();
        return;
    }
    f32 alpha = 0.f, beta = 0.f;
    const bool reach = a + c > d;
    if (reach) {
        const BendAngles g = bendAngles(a, c, d);
        alpha = -g.upper * bendSign;
        beta = (kPi - g.middle) * bendSign;
    }
    N = unit3(N);
    B = unit3(B);
    D = D * (1.f / d);
    const ZtMatrix G = frameOf(B, D, N, {0.f, 0.f, 0.f, 0.f});
    ZtMatrix W0a = rotX(alpha) * G;
    setTranslation(&W0a, p0);
    ZtMatrix W2 = rotX(alpha + beta) * G;
    const ZtVector4 y0(W0a.m[1][0], W0a.m[1][1], W0a.m[1][2], 0.f);
    setTranslation(&W2, p0 - y0 * a);
    if (!reach) {
        setTranslation(&T, pointThrough(eff->mOffset, W2));
        eff->mWmat = T;
    }
    const ZtMatrix L0 = W0a * rigidInverse(P) * rotX(-0.2f * beta);
    const ZtMatrix W0 = L0 * P;
    const ZtMatrix L1 = rotX(0.35f * beta, mid->mOffset);
    const ZtMatrix W1 = L1 * W0;
    const ZtMatrix L2 = W2 * rigidInverse(W1);
    const ZtMatrix L3 = T * rigidInverse(W2);
    if (!finite(L0) || !finite(L1) || !finite(L2) || !finite(L3) || !finite(T)) {
        saved.restore();
        return;
    }
    up->setQuatFromMatrix(&L0.m[0][0]);
    mid->setQuatFromMatrix(&L1.m[0][0]);
    low->setQuatFromMatrix(&L2.m[0][0]);
    eff->setQuatFromMatrix(&L3.m[0][0]);
}

// ---------------------------------------------------------------------------
// Two-bone limbs along X bending about Z: types 42 and 43. The middle joint
// moves out towards the hint; side -1 adds a half turn so that its bones
// along +X lie where side +1's lie along -X.

void uModel::calcProcJoint42(const f32* frame, u8 jointNo, f32 side) {
    Joint* up = getProcChainJoint(jointNo, 0);
    Joint* mid = getProcChainJoint(jointNo, 1);
    Joint* eff = getProcChainJoint(jointNo, 2);
    if (up == nullptr || mid == nullptr || eff == nullptr) return;
    const ZtMatrix F = fromFloats(frame);
    const ZtMatrix P = getProcParentMatrix(*up, frame);
    const ZtVector4 p0 = pointThrough(up->mOffset, P);
    const ZtVector4 t0 = pointThrough(eff->mTrans, F);
    const ZtVector4 q = p0 + dirThrough(up->mTrans * side, P);
    const ZtVector4 k = p0 + cross3(p0 - t0, p0 - q);

    Saved saved;
    saved.keep(0, eff);
    ZtMatrix target = rotationOf(eff->mQuat) * F;
    setTranslation(&target, t0);
    TwoBoneSetup limb;
    if (!setUpTwoBone(*this, *mid, eff, target, p0, k, &limb)) {
        saved.restore();
        return;
    }
    const bool reach = limb.l1 + limb.l2 > limb.d;
    f32 alpha = side > 0.f ? 0.f : kPi, beta = 0.f;
    if (reach) {
        const BendAngles g = bendAngles(limb.l1, limb.l2, limb.d);
        alpha = side > 0.f ? -g.upper : kPi + g.upper;
        beta = side > 0.f ? kPi - g.middle : -(kPi - g.middle);
    }
    const ZtVector4 D = limb.D * (1.f / limb.d), N = unit3(limb.N), B = unit3(limb.B);
    // The frame with axes (D, N, B) turned about B by the angle.
    auto bend = [&](f32 a, const ZtVector4& at) {
        const f32 c = std::cos(a), s = std::sin(a);
        return frameOf(D * c + N * s, N * c - D * s, B, at);
    };
    const ZtMatrix W0 = bend(alpha, limb.p0);
    const ZtMatrix W1 = bend(alpha + beta, pointThrough(mid->mOffset, W0));
    if (!writeTwoBone(up, mid, eff, P, W0, W1, limb.T, reach)) saved.restore();
}
