// Two-bone limb solvers of the procedural joint pass.
//
// A limb is a root, a middle and an end joint (hip, knee, ankle). The end
// joint is placed from its own animated transform read in the model's
// frame, the foot adjustment may set it on the ground, and the root and the
// middle joint are bent about a hinge so that the end is reached. The hinge
// comes from the type's reference axis in the root's rest frame and follows
// the root's animated swivel. The four-joint form hangs the end joint from a
// separate effector joint below it.
//
// Safe form: when the root and the end coincide, a bone has no length
// within reach, or the hinge lies along the limb, the bend is undefined;
// the solver then keeps the previous pose (the joints' rotations and
// translations and the end joint's world matrix are left as they were).
#include "model/ModelMath.h"
#include "model/uModel.h"

#include <cmath>

using namespace zmodel;

namespace {

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector3 row3(const ZtMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }

ZtVector3 xformDir(const ZtVector3& v, const ZtMatrix& m) {
    return row3(m, 0) * v.x + row3(m, 1) * v.y + row3(m, 2) * v.z;
}
ZtVector3 xformPoint(const ZtVector3& v, const ZtMatrix& m) { return xformDir(v, m) + row3(m, 3); }

// Divided by its length when that is at least FLT_EPSILON.
ZtVector3 unitOrKeep(const ZtVector3& v) {
    ZtVector3 r = v;
    r.normalize();
    return r;
}

ZtMatrix fromRows(const ZtVector3& r0, const ZtVector3& r1, const ZtVector3& r2, const ZtVector3& t) {
    ZtMatrix m;
    m.setRow(0, {r0.x, r0.y, r0.z, 0.f});
    m.setRow(1, {r1.x, r1.y, r1.z, 0.f});
    m.setRow(2, {r2.x, r2.y, r2.z, 0.f});
    m.setRow(3, {t.x, t.y, t.z, 1.f});
    return m;
}

// The rotation block of m with the translation t.
ZtMatrix withTrans(const ZtMatrix& m, const ZtVector3& t) {
    return fromRows(row3(m, 0), row3(m, 1), row3(m, 2), t);
}

// Transposed rotation block, translation -t . R^T.
ZtMatrix rigidInverse(const ZtMatrix& m) {
    ZtMatrix r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    const ZtVector3 t = row3(m, 3);
    const ZtVector3 it = xformDir(t, r) * -1.f;
    r.setRow(3, {it.x, it.y, it.z, 1.f});
    return r;
}

ZtMatrix localMatrix(const uModel::Joint& j) {
    ZtMatrix m;
    j.getQuatMatrix(&m.m[0][0]);
    return m;
}

// Rotation by angle a about the unit axis m.
ZtMatrix bend(const ZtVector3& m, f32 a) {
    const f32 s = std::sin(a * 0.5f);
    const f32 c = std::cos(a * 0.5f);
    ZtMatrix r;
    quatToMatrix(&r, {m.x * s, m.y * s, m.z * s, c}, {0.f, 0.f, 0.f, 0.f});
    return r;
}

ZtVector3 referenceAxis(u32 k) {
    static const ZtVector3 axes[6] = {{0.f, 0.f, 1.f}, {0.f, 0.f, -1.f}, {0.f, 1.f, 0.f},
                                      {0.f, -1.f, 0.f}, {1.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}};
    return axes[k % 6];
}

// Sine of the angle between two vectors below which the hinge is taken to
// lie along the limb.
constexpr f32 kParallelSine = 1e-6f;

void setFromMatrix(uModel::Joint* j, const ZtMatrix& m) { j->setQuatFromMatrix(&m.m[0][0]); }

// The shared solve. `effector` adds the fourth joint from which the end
// joint hangs.
void solveLimb(uModel* model, const f32* base, u8 jointNo, const ZtVector3& axis, bool effector) {
    const u32 count = effector ? 4 : 3;
    uModel::Joint* j[4] = {nullptr, nullptr, nullptr, nullptr};
    for (u32 k = 0; k < count; ++k) {
        const u8 index = model->getJointIndex(u32(jointNo + k) & 0xFF);
        if (index == uModel::NO_JOINT || index >= model->getJointNum()) return;
        j[k] = &model->getJointArray()[index];
    }
    uModel::Joint* root = j[0];
    uModel::Joint* mid = j[1];
    uModel::Joint* end = j[2];
    uModel::Joint* placed = effector ? j[3] : j[2]; // the joint the foot adjustment places

    ZtMatrix B;
    for (u32 e = 0; e < 16; ++e) B.m[e / 4][e % 4] = base[e];

    // Parent frame of the root (a walk bounded by the joint count).
    ZtMatrix P = ZtMatrix::identity();
    u8 parent = root->mParent;
    for (u32 guard = 0; parent != uModel::NO_JOINT && parent < model->getJointNum() && guard < model->getJointNum();
         ++guard) {
        const uModel::Joint& pj = model->getJointArray()[parent];
        P = P * localMatrix(pj);
        parent = pj.mParent;
    }
    const ZtMatrix W = P * B;

    // Rest basis: d from the middle joint back to the root, c the hinge.
    const ZtVector3 d = unitOrKeep(v3(mid->mOffset) * -1.f);
    const ZtVector3 c = d.cross(axis);
    const ZtVector3 b = c.cross(d);
    ZtMatrix X;
    X.inverse(fromRows(c, d, b, {0.f, 0.f, 0.f})); // identity when singular

    const ZtVector4 p04 = W.transform({root->mOffset.x, root->mOffset.y, root->mOffset.z, 1.f});
    const ZtVector3 from{p04.x, p04.y, p04.z};
    const ZtVector3 p0{p04.x, p04.y, p04.z};

    // Place the joint the foot adjustment sees; keep its old matrix in case
    // the bend turns out undefined.
    const ZtMatrix savedPlaced = placed->mWmat;
    const ZtMatrix savedEnd = end->mWmat;
    placed->mWmat = localMatrix(*placed) * B;
    model->adjustFootJoint(placed, &from);

    ZtMatrix endW;
    if (effector) {
        ZtMatrix r2q;
        quatToMatrix(&r2q, end->mQuat, {0.f, 0.f, 0.f, 0.f});
        const ZtMatrix R2 = r2q * withTrans(placed->mWmat, {0.f, 0.f, 0.f});
        const ZtVector3 p2 = row3(placed->mWmat, 3) - xformDir(v3(placed->mOffset), R2);
        endW = withTrans(R2, p2);
    } else {
        endW = placed->mWmat;
    }

    const ZtVector3 u = xformDir(c, localMatrix(*root) * W);
    const ZtVector3 v = p0 - row3(endW, 3);
    const f32 D = v.length();
    const f32 L1 = v3(mid->mOffset).length();
    const f32 L2 = v3(end->mOffset).length();

    const bool outOfReach = L1 + L2 <= D;
    ZtVector3 n = u.cross(v);
    ZtVector3 m = v.cross(n);
    const f32 uLen = u.length();
    // The bend is undefined for a limb folded onto its root, a bone without
    // length, or a hinge along the limb: keep the previous pose.
    const bool degenerate = !(D >= kEpsilon) || (!outOfReach && (!(L1 >= kEpsilon) || !(L2 >= kEpsilon))) ||
                            !(n.length() > kParallelSine * uLen * D);
    if (degenerate) {
        placed->mWmat = savedPlaced;
        end->mWmat = savedEnd;
        return;
    }

    f32 a0 = 0.f, a1 = 0.f;
    if (!outOfReach) {
        f32 cos1 = (L1 * L1 - D * D + L2 * L2) / (2.f * L1 * L2);
        f32 cos0 = (L1 * L1 - L2 * L2 + D * D) / (2.f * L1 * D);
        cos1 = cos1 < -1.f ? -1.f : (cos1 > 1.f ? 1.f : cos1);
        cos0 = cos0 < -1.f ? -1.f : (cos0 > 1.f ? 1.f : cos0);
        a0 = -std::acos(cos0);
        a1 = 3.1415927f - std::acos(cos1);
    }

    n.normalize();
    m.normalize();
    const ZtVector3 vn = v * (1.f / D);
    const ZtMatrix T = X * fromRows(m, vn, n, {0.f, 0.f, 0.f});

    const ZtMatrix Q0 = bend(m, a0);
    const ZtMatrix Q1 = bend(m, a1);
    const ZtMatrix R0 = T * Q0;
    const ZtMatrix J0w = withTrans(R0, p0);
    const ZtVector3 p1 = xformPoint(v3(mid->mOffset), J0w);
    const ZtMatrix J1w = withTrans(R0 * Q1, p1);

    if (outOfReach) {
        const ZtMatrix K = withTrans(J1w, row3(endW, 3));
        const ZtMatrix K2 = withTrans(J1w, xformPoint(v3(end->mOffset), J1w));
        endW = endW * rigidInverse(K) * K2;
    }
    end->mWmat = endW;

    setFromMatrix(root, J0w * rigidInverse(W));
    setFromMatrix(mid, J1w * rigidInverse(J0w));
    setFromMatrix(end, endW * rigidInverse(J1w));
    if (effector) setFromMatrix(placed, placed->mWmat * rigidInverse(endW));
}

} // namespace

void uModel::calcLimbIK(const f32* base, u8 jointNo, u8 type) {
    if (!((type >= 23 && type <= 28) || (type >= 35 && type <= 40))) return;
    solveLimb(this, base, jointNo, referenceAxis(u32(type >= 35 ? type - 35 : type - 23)), false);
}

void uModel::calcTwoBoneIK(const f32* base, u8 jointNo, u8 type) {
    if (type < 29 || type > 34) return;
    solveLimb(this, base, jointNo, referenceAxis(u32(type - 29)), true);
}
