#include "model/uCnsTinyIK.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/constraint/rCnsTinyIK.h"
#include "platform/PlatLock.h"

#include <cfloat>
#include <cmath>

using namespace zmodel;

ZT_DEFINE_CLASS(uCnsTinyIK, uConstraint, 0, 0);

namespace {

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }
ZtVector3 rowOf(const ZtMatrix& m, u32 r) { return {m.m[r][0], m.m[r][1], m.m[r][2]}; }
ZtVector3 unitOrKeep(const ZtVector3& v) {
    ZtVector3 r = v;
    r.normalize();
    return r;
}
// v as a row vector times the rotation rows of m.
ZtVector3 rotate(const ZtVector3& v, const ZtMatrix& m) {
    return rowOf(m, 0) * v.x + rowOf(m, 1) * v.y + rowOf(m, 2) * v.z;
}
// A square root whose argument rounding may have pushed below 0.
f32 sqrtClamped(f32 v) { return v > 0.f ? std::sqrt(v) : 0.f; }
f32 clamp01(f32 v) { return v > 0.f ? (v < 1.f ? v : 1.f) : 0.f; }

// Live small IK constraints, for clearing borrowed cache-sharer pointers.
plat::RecursiveLock sLiveLock;
uCnsTinyIK* sLiveHead = nullptr;

} // namespace

struct uCnsTinyIK::Start {
    uModel::Joint* joint[4] = {nullptr, nullptr, nullptr, nullptr};
    ZtVector3 P0;
    f32 L[3] = {0.f, 0.f, 0.f};
    ZtVector3 T;
    f32 w = 1.f;
};

uCnsTinyIK::uCnsTinyIK() {
    mSettings = 0;
    setIKDir(6);
    setIKUp(3);
    setFitDir(2);
    setFitUp(7);
    setBlendMode(1);
    setJntRotMode(1);
    setEffRotMode(1);
    setFitMode(1);
    setFitBlendMode(0);
    sLiveLock.enter();
    mpLiveNext = sLiveHead;
    if (sLiveHead != nullptr) sLiveHead->mpLivePrev = this;
    sLiveHead = this;
    sLiveLock.leave();
}

uCnsTinyIK::~uCnsTinyIK() {
    sLiveLock.enter();
    if (mpLivePrev != nullptr)
        mpLivePrev->mpLiveNext = mpLiveNext;
    else
        sLiveHead = mpLiveNext;
    if (mpLiveNext != nullptr) mpLiveNext->mpLivePrev = mpLivePrev;
    // No other constraint may keep reaching this one's cache.
    for (uCnsTinyIK* c = sLiveHead; c != nullptr; c = c->mpLiveNext)
        if (c->mpCashShareIK == this) c->mpCashShareIK = nullptr;
    sLiveLock.leave();
    if (mpResource != nullptr) mpResource->release();
    mpResource = nullptr;
}

void uCnsTinyIK::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using T = uCnsTinyIK;
    uConstraint::registerProperties(list);
    list->addProperty(P(this, "mpResource", "resource", P::getterFn<&T::getResource>(), P::setterFn<&T::setResource>(),
                        0, nullptr, nullptr));
    list->addProperty(P::arrayAccessor<&T::getJointNo, &T::setJointNo, &T::getJointNoCount, nullptr>(
        "mJointNo", 0xa00004, this));
    list->addProperty(P::accessor<&T::getIKDir, &T::setIKDir>("mIKDir", 0x800006, this));
    list->addProperty(P::accessor<&T::getIKUp, &T::setIKUp>("mIKUp", 0x800006, this));
    list->addProperty(P::accessor<&T::getFitDir, &T::setFitDir>("mFitDir", 0x800006, this));
    list->addProperty(P::accessor<&T::getFitUp, &T::setFitUp>("mFitUp", 0x800006, this));
    list->addProperty(P::accessor<&T::getAttr, &T::setAttr>("mAttr", 0x800006, this));
    list->addProperty(P::accessor<&T::getBlendMode, &T::setBlendMode>("mBlendMode", 0x800006, this));
    list->addProperty(P::accessor<&T::getJntRotMode, &T::setJntRotMode>("mJntRotMode", 0x800006, this));
    list->addProperty(P::accessor<&T::getEffRotMode, &T::setEffRotMode>("mEffRotMode", 0x800006, this));
    list->addProperty(P::accessor<&T::getFitMode, &T::setFitMode>("mFitMode", 0x800006, this));
    list->addProperty(P::accessor<&T::getFitBlendMode, &T::setFitBlendMode>("mFitBlendMode", 0x800006, this));
    list->addProperty(P::member("mFitBlendRate", P::TYPE_F32, this, &mFitBlendRate));
    list->addProperty(P::member("mEffPos", P::TYPE_VECTOR3, this, &mEffPos));
    list->addProperty(P::member("m3BonePushResist", P::TYPE_F32, this, &m3BonePushResist));
    list->addProperty(P::member("m3BonePullResist", P::TYPE_F32, this, &m3BonePullResist));
    list->addProperty(P::member("mCollisionMode", P::TYPE_U32, this, &mCollisionMode));
    list->addProperty(P::member("mGroundLevel", P::TYPE_F32, this, &mGroundLevel));
    list->addProperty(P::member("mGroundOffset", P::TYPE_F32, this, &mGroundOffset));
    list->addProperty(P::member("mGroundBlendDist", P::TYPE_F32, this, &mGroundBlendDist));
    list->addProperty(P::member("mCheckGroundLengthUpper", P::TYPE_F32, this, &mCheckGroundLengthUpper));
    list->addProperty(P::member("mCheckGroundLengthLower", P::TYPE_F32, this, &mCheckGroundLengthLower));
    list->addProperty(P::member("mpCashShareIK", 0x100002, this, &mpCashShareIK));
    list->addProperty(P::member("mCashTargetJntNo", P::TYPE_U32, this, &mCashTargetJntNo));
    list->addProperty(P::member("mCashRange", P::TYPE_F32, this, &mCashRange));
    list->addProperty(P::member("col_type", 0x8000006, this, &mGroundQuery.mAttrMask));
    list->addProperty(P::member("col_group", 0x8000006, this, &mGroundQuery.mGroupMask));
    list->addProperty(P::member("col_filter", 0x8000006, this, &mGroundQuery.mCheckMask));
}

cResource* uCnsTinyIK::getResource() { return mpResource; }

u32 uCnsTinyIK::makeSideAxis(u32 dir, u32 up) {
    const u32 d = dir & 3, u = up & 3;
    if (d == 0 || u == 0 || d == u) return 0;
    // cross(up, dir) for positive axes, indexed [dir][up].
    static const u8 table[4][4] = {{0, 0, 0, 0}, {0, 0, 7, 2}, {0, 3, 0, 5}, {0, 6, 1, 0}};
    u32 r = table[d][u];
    if (((dir ^ up) & 4) != 0) r = r >= 4 ? r - 4 : r + 4;
    return r;
}

void uCnsTinyIK::updateAxes() {
    mAxis = (mAxis & ~0x3Fu) | makeSideAxis(getIKDir(), getIKUp()) | (makeSideAxis(getFitDir(), getFitUp()) << 3);
}
void uCnsTinyIK::setIKDir(u32 v) { setField(12, 3, v), updateAxes(); }
void uCnsTinyIK::setIKUp(u32 v) { setField(15, 3, v), updateAxes(); }
void uCnsTinyIK::setFitDir(u32 v) { setField(18, 3, v), updateAxes(); }
void uCnsTinyIK::setFitUp(u32 v) { setField(21, 3, v), updateAxes(); }

void uCnsTinyIK::setJointNo(u32 value, u32 i) {
    if (i >= 4) return;
    mJointNo[i] = u8(value);
    update();
}

void uCnsTinyIK::setResource(cResource* resource) {
    if (rCnsTinyIK* r = ztCast<rCnsTinyIK>(resource)) bindResource(r);
}

void uCnsTinyIK::bindResource(rCnsTinyIK* r) {
    if (r == mpResource) return;
    if (mpResource != nullptr) mpResource->release();
    mpResource = r;
    if (r == nullptr) {
        remove();
        return;
    }
    r->addRef();
    setAttr(r->mAttrBits);
    for (u32 i = 0; i < 4; ++i) mJointNo[i] = u8(r->mJointNo[i]);
    setIKDir(r->mIKDir);
    setIKUp(r->mIKUp);
    setFitDir(r->mFitDir);
    setFitUp(r->mFitUp);
    setBlendMode(r->mBlendMode);
    setJntRotMode(r->mJntRotMode);
    setEffRotMode(r->mEffRotMode);
    setFitMode(r->mFitMode);
    setFitBlendMode(r->mFitBlendMode);
    m3BonePushResist = r->m3BonePushResist;
    m3BonePullResist = r->m3BonePullResist;
    mCollisionMode = r->mCollisionMode;
    mGroundOffset = r->mGroundOffset;
    mGroundBlendDist = r->mGroundBlendDist;
    mCheckGroundLengthUpper = r->mCheckGroundLengthUpper;
    mCheckGroundLengthLower = r->mCheckGroundLengthLower;
    mGroundQuery.mAttrMask = r->mAttrMask;
    mGroundQuery.mGroupMask = r->mGroupMask;
    mGroundQuery.mCheckMask = r->mCheckMask;
    mCashTargetJntNo = u32(r->mCashTargetJntNo);
    mCashRange = r->mCashRange;
    update();
}

u32 uCnsTinyIK::countChainJoints(uModel* model) const {
    if (model == nullptr) return 0;
    u32 n = 0;
    for (; n < 4; ++n) {
        if (mJointNo[n] == NO_JOINT) break;
        const u8 index = model->getJointIndex(mJointNo[n]);
        if (index == uModel::NO_JOINT || index >= model->getJointNum() || model->getJointArray() == nullptr) break;
    }
    return n;
}

void uCnsTinyIK::update() {
    remove();
    uModel* model = getModel();
    if (model == nullptr) return;
    const u32 count = countChainJoints(model);
    for (u32 i = 1; i < count; ++i)
        mBoneLength[i - 1] = v3(model->getJoint(mJointNo[i])->mOffset).length();
    if (count == 3) attachJoint(model, mJointNo[2]);
    if (count == 4) attachJoint(model, mJointNo[3]);
}

void uCnsTinyIK::calc(uModel::Joint*, uModel* model) {
    if (!mEnable) return;
    const u32 count = countChainJoints(model);
    if (count == 3) solveTwoBone();
    if (count == 4) solveThreeBone();
}

bool uCnsTinyIK::begin(Start& s, u32 count) {
    uModel* model = getModel();
    if (model == nullptr || countChainJoints(model) < count) return false;
    s.w = mBlendWeight;
    if (s.w == 0.f) return false;
    const f32 scale = model->mScale.x;
    if (scale == 0.f) return false;
    for (u32 i = 0; i < count; ++i) s.joint[i] = model->getJoint(mJointNo[i]);
    if (getAttr() & ATTR_REMEASURE)
        for (u32 i = 1; i < count; ++i) mBoneLength[i - 1] = v3(s.joint[i]->mTrans).length();
    const uModel::Joint* root = s.joint[0];
    const uModel::Joint* eff = s.joint[count - 1];
    s.P0 = rowOf(root->mWmat, 3);
    mSolvedPos[0] = v4(s.P0);
    for (u32 i = 0; i + 1 < count; ++i) s.L[i] = mBoneLength[i] * scale;
    const ZtVector3 E = rowOf(eff->mWmat, 3);
    s.T = (getAttr() & ATTR_EFF_POS) ? v3(mEffPos) : E;
    if (getAttr() & ATTR_PROBE) {
        ZtVector4 t{s.T.x, s.T.y, s.T.z, 0.f};
        probeGround(&t);
        s.T = v3(t);
    }
    if (s.w != 1.f && getBlendMode() == 1) s.T = E + (s.T - E) * s.w;
    return true;
}

namespace {

// The root's world axis named by a side-axis code (zero for none).
ZtVector3 sideAxisOf(const ZtMatrix& m, u32 code) {
    if ((code & 3) == 0) return {0.f, 0.f, 0.f};
    const ZtVector3 r = rowOf(m, (code & 3) - 1);
    return (code & 4) ? r * -1.f : r;
}

} // namespace

void uCnsTinyIK::solveTwoBone() {
    Start s;
    if (!begin(s, 3)) return;
    const ZtVector3 D = s.T - s.P0;
    const f32 dist = D.length();
    if (!(dist >= FLT_EPSILON)) return;
    const ZtVector3 N = sideAxisOf(s.joint[0]->mWmat, getIKSideAxis());
    const ZtVector3 U = unitOrKeep(D.cross(N));
    const ZtVector3 Dn = D * (1.f / dist);
    const f32 L1 = s.L[0], L2 = s.L[1];
    ZtVector3 K, E;
    if (dist >= L1 + L2) {
        K = s.P0 + Dn * L1;
        E = s.P0 + Dn * (L1 + L2);
    } else if (dist >= std::fabs(L1 - L2)) {
        const f32 a = (L1 * L1 - L2 * L2 + dist * dist) / (2.f * dist);
        const f32 h = sqrtClamped(L1 * L1 - a * a);
        K = s.P0 + D * (a / dist) + U * ((getAttr() & ATTR_FLIP_MIDDLE) ? -h : h);
        E = s.T;
    } else {
        K = s.P0 - Dn * L1;
        E = s.P0 - Dn * (L1 - L2);
    }
    mSolvedPos[1] = v4(K);
    mSolvedPos[2] = v4(E);
    applyChain(2, s.joint, v4(U.cross(D)));
    if (s.w != 1.f && getBlendMode() == 0) blendChainRotation(2, s.joint);
}

void uCnsTinyIK::solveThreeBone() {
    Start s;
    if (!begin(s, 4)) return;
    const ZtVector3 D = s.T - s.P0;
    const f32 dist = D.length();
    if (!(dist > FLT_EPSILON)) return;
    const ZtMatrix& rootW = s.joint[0]->mWmat;
    const ZtVector3 N = sideAxisOf(rootW, getIKSideAxis());
    const ZtVector3 U = unitOrKeep(D.cross(N));
    const ZtVector3 V = U.cross(D);
    const ZtVector3 Dn = D * (1.f / dist);
    const f32 L1 = s.L[0], L2 = s.L[1], L3 = s.L[2];
    const f32 L12 = L1 + L2, S = L12 + L3;
    if (dist >= S) {
        mSolvedPos[1] = v4(s.P0 + Dn * L1);
        mSolvedPos[2] = v4(s.P0 + Dn * L12);
        mSolvedPos[3] = v4(s.P0 + Dn * S);
    } else {
        solveThreeBonePositions(s, D, dist, N, U, V);
    }
    applyChain(3, s.joint, v4(V));
    if (s.w != 1.f && getBlendMode() == 0) blendChainRotation(3, s.joint);
}

void uCnsTinyIK::solveThreeBonePositions(Start& s, const ZtVector3& D, f32 dist, const ZtVector3& N,
                                         const ZtVector3& U, const ZtVector3& V) {
    const ZtMatrix& rootW = s.joint[0]->mWmat;
    const f32 L1 = s.L[0], L2 = s.L[1], L3 = s.L[2];
    const f32 L12 = L1 + L2, S = L12 + L3;
    const ZtVector3 effW = rowOf(s.joint[3]->mWmat, 3);
    const ZtVector3 A = effW - rowOf(rootW, 3);
    const ZtVector3 B0 = effW - rowOf(s.joint[2]->mWmat, 3);
    ZtMatrix M1 = ZtMatrix::identity(), M2 = ZtMatrix::identity();
    makeLookAtMatrix(&M1, getIKDir(), getIKSideAxis(), v4(D), v4(U), {0.f, 0.f, 0.f, 1.f});
    makeLookAtMatrix(&M2, getIKDir(), getIKSideAxis(), v4(A), v4(A.cross(N)), {0.f, 0.f, 0.f, 1.f});
    ZtMatrix M2inv;
    M2inv.inverse(M2); // identity when singular
    ZtVector3 B = rotate(rotate(B0, M2inv), M1);

    if (!(getAttr() & ATTR_NO_RESIST)) {
        const f32 a0 = A.length();
        const f32 diff = a0 - dist;
        ZtVector3 goal;
        f32 t = 0.f;
        if (diff < 0.f) {
            t = clamp01((dist - a0) / ((S - a0) * m3BonePullResist));
            goal = unitOrKeep(D);
        } else if (diff > 0.f) {
            t = clamp01(diff / (m3BonePushResist * a0));
            goal = (getAttr() & ATTR_FLIP_THIRD) ? U * -1.f : U;
        }
        if (diff != 0.f) {
            const ZtVector4 q = approxSlerpFromIdentity(shortestArc(unitOrKeep(B), goal), t);
            ZtMatrix R;
            quatToMatrix(&R, q, {0.f, 0.f, 0.f, 0.f});
            B = rotate(B, R);
        }
    }

    const ZtVector3 T2 = s.T - B;
    const ZtVector3 D2 = T2 - s.P0;
    const f32 dist2 = D2.length();
    if (dist2 > L12) {
        const f32 a = (L12 * L12 - L3 * L3 + dist * dist) / (2.f * dist);
        const f32 h = sqrtClamped(L12 * L12 - a * a);
        const ZtVector3 P2 = s.P0 + D * (a / dist) + U * ((getAttr() & ATTR_FLIP_THIRD) ? h : -h);
        mSolvedPos[2] = v4(P2);
        mSolvedPos[1] = v4(s.P0 + unitOrKeep(P2 - s.P0) * L1);
        mSolvedPos[3] = v4(s.T);
    } else if (std::fabs(L1 - L2) < dist2) {
        const ZtVector3 U2 = unitOrKeep(D2.cross(V));
        const f32 a = (L1 * L1 - L2 * L2 + dist2 * dist2) / (2.f * dist2);
        const f32 h = sqrtClamped(L1 * L1 - a * a);
        mSolvedPos[1] = v4(s.P0 + D2 * (a / dist2) + U2 * ((getAttr() & ATTR_FLIP_MIDDLE) ? -h : h));
        mSolvedPos[2] = v4(T2);
        mSolvedPos[3] = v4(s.T);
    } else {
        const ZtVector3 D2n = dist2 >= FLT_EPSILON ? D2 * (1.f / dist2) : D2;
        mSolvedPos[1] = v4(s.P0 - D2n * L1);
        mSolvedPos[2] = v4(s.P0 - D2n * (L1 - L2));
        mSolvedPos[3] = v4(v3(mSolvedPos[2]) + B);
    }
}

ZtVector4 uCnsTinyIK::approxSlerpFromIdentity(const ZtVector4& q, f32 t) {
    f32 c = q.w, g = 1.f;
    if (c < 0.f) c = -c, g = -1.f;
    const f32 k = 1.f / (c + 1.f);
    const f32 Pa = ((0.00584870623f * c - 0.0156718977f) * c + 0.014189627f) * c - 0.004354103f;
    const f32 Pb = ((0.0861032382f - 0.034651231f * c) * c + 0.594565809f) * c - 0.646139622f;
    const f32 Pc = ((0.107927963f - 0.0143939778f * c) * c - 0.173043698f) * c + 0.0794982389f;
    const f32 Pd = ((0.0431994945f * c - 0.178365767f) * c + 0.564292967f) * c + 1.57099438f;
    auto F = [&](f32 f) {
        const f32 f2 = f * f;
        return (((f2 * Pa + Pc) * f2 + Pb) * f2 + Pd) * f * k;
    };
    const f32 w0 = F(1.f - t), w1 = F(t) * g;
    return {w1 * q.x, w1 * q.y, w1 * q.z, w0 + w1 * q.w};
}

ZtVector4 uCnsTinyIK::shortestArc(const ZtVector3& a, const ZtVector3& b) {
    const f32 c = a.dot(b);
    if (c >= -0.999f) {
        const f32 s = std::sqrt((c + 1.f) * 2.f);
        const ZtVector3 x = a.cross(b) * (1.f / s);
        return {x.x, x.y, x.z, s * 0.5f};
    }
    ZtVector3 ref = std::fabs(a.x) < 0.01f ? ZtVector3(1.f, 0.f, 0.f)
                    : std::fabs(a.y) < 0.01f ? ZtVector3(0.f, 1.f, 0.f)
                                             : ZtVector3(0.f, 0.f, 1.f);
    ZtVector3 p = a.cross(ref);
    const f32 len = p.length();
    if (len > 0.f) p = p * (1.f / len); // an a along the axis has no such turn axis
    const f32 half = 1.5707963705062866f;
    const f32 sn = f32(std::sin(double(half))), cs = f32(std::cos(double(half)));
    return {p.x * sn, p.y * sn, p.z * sn, cs};
}

namespace {

void scaleRows(ZtMatrix& m, f32 f) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) m.m[r][c] *= f;
}
void writeRotation(ZtMatrix& m, const ZtVector4& q) {
    ZtMatrix r;
    quatToMatrix(&r, q, {0.f, 0.f, 0.f, 0.f});
    for (u32 i = 0; i < 3; ++i) m.setRow(i, r.getRow(i));
}
void writePosition(ZtMatrix& m, const ZtVector4& p) { m.setRow(3, {p.x, p.y, p.z, 1.f}); }
ZtVector4 blendQuat(const ZtVector4& from, ZtVector4 to, f32 r) {
    if (from.dot(to) < 0.f) to = to * -1.f;
    return normalize4(from + (to - from) * r);
}
// Rigid inverse (rotation rows transposed) or, for a scaled model, the
// general inverse (identity when singular).
ZtMatrix inverseOf(const ZtMatrix& m, bool rigid) {
    ZtMatrix r;
    if (!rigid) {
        r.inverse(m);
        return r;
    }
    r = ZtMatrix::identity();
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j) r.m[i][j] = m.m[j][i];
    const ZtVector3 p = rowOf(m, 3);
    r.setRow(3, {-p.dot(rowOf(m, 0)), -p.dot(rowOf(m, 1)), -p.dot(rowOf(m, 2)), 1.f});
    return r;
}

} // namespace

void uCnsTinyIK::applyChain(u32 n, uModel::Joint** J, const ZtVector4& pole) {
    uModel* model = getModel();
    const f32 s = model != nullptr ? model->mScale.x : 1.f;
    const bool scaled = s != 1.f;
    const ZtVector4 zeroPos{0.f, 0.f, 0.f, 1.f};
    ZtMatrix E0 = J[n]->mWmat;

    for (u32 i = 0; i < n; ++i) {
        const ZtVector4& p = mSolvedPos[i];
        const ZtVector4 pos{p.x, p.y, p.z, 1.f};
        if (getJntRotMode() == 1) {
            const ZtVector3 d = unitOrKeep(v3(mSolvedPos[i + 1]) - v3(p));
            const ZtVector3 c = unitOrKeep(rowOf(J[i + 1]->mWmat, 3) - rowOf(J[i]->mWmat, 3));
            const ZtVector4 q = shortestArc(c, d);
            ZtMatrix& M = J[i]->mWmat;
            if (scaled) scaleRows(M, 1.f / s);
            writeRotation(M, quatMul(q, matrixToQuat(M)));
            writePosition(M, pos);
        } else {
            makeLookAtMatrix(&J[i]->mWmat, getIKDir(), getIKSideAxis(), mSolvedPos[i + 1] - p, pole, pos);
        }
    }

    ZtMatrix& En = J[n]->mWmat;
    if (getEffRotMode() == 1) {
        ZtMatrix local;
        quatToMatrix(&local, J[n]->mQuat, J[n]->mTrans);
        En = local * J[n - 1]->mWmat;
        if (scaled) scaleRows(En, s);
    }

    bool fitWrote = false;
    const ZtVector4& target = mSolvedPos[n];
    if (!(getAttr() & ATTR_FIT) || mGroundState == 0) {
        writePosition(En, target);
    } else {
        if (getFitBlendMode() != 1) {
            if (mGroundState == 2 || mGroundBlendDist == 0.f)
                mFitBlendRate = 1.f;
            else
                mFitBlendRate = 1.f - mGroundHeight / (mGroundBlendDist * s);
        }
        f32 r = mFitBlendRate;
        if (getBlendMode() == 1) r *= mBlendWeight;
        const ZtVector4 pos{target.x, target.y, target.z, 1.f};
        switch (getFitMode()) {
        case 0:
            if (r == 1.f) {
                makeLookAtMatrix(&En, getFitDir(), getFitSideAxis(), mGroundNormal, pole, pos);
            } else {
                makeLookAtMatrix(&E0, getFitDir(), getFitSideAxis(), mGroundNormal, pole, zeroPos);
                writeRotation(En, blendQuat(matrixToQuat(En), matrixToQuat(E0), r));
                writePosition(En, pos);
            }
            fitWrote = true;
            break;
        case 1: {
            if (scaled) scaleRows(En, 1.f / s);
            const u32 axis = getFitDir();
            ZtVector3 a = (axis & 3) != 0 ? rowOf(En, (axis & 3) - 1) : ZtVector3();
            if (axis & 4) a = a * -1.f;
            ZtVector4 q = shortestArc(a, v3(mGroundNormal));
            if (r != 1.f) q = blendQuat(quatIdentity(), q, r);
            writeRotation(En, quatMul(q, matrixToQuat(En)));
            writePosition(En, pos);
            fitWrote = true;
            break;
        }
        case 2: {
            const ZtVector4 q = shortestArc({0.f, 1.f, 0.f}, v3(mGroundNormal));
            if (scaled) scaleRows(E0, 1.f / s);
            const ZtVector4 qt = quatMul(q, matrixToQuat(E0));
            writeRotation(En, blendQuat(matrixToQuat(En), qt, r));
            writePosition(En, pos);
            fitWrote = true;
            break;
        }
        default: break; // the effector stays as its orientation step left it
        }
    }

    if (scaled) {
        for (u32 i = 0; i < n; ++i) scaleRows(J[i]->mWmat, s);
        if (fitWrote) scaleRows(En, s);
    }
}

void uCnsTinyIK::blendChainRotation(u32 n, uModel::Joint** J) {
    uModel* model = getModel();
    if (model == nullptr) return;
    const bool rigid = model->mScale.x == 1.f;
    const f32 w = mBlendWeight;
    const uModel::Joint* parent = J[0]->getParent();
    const ZtMatrix P = parent != nullptr ? parent->mWmat : *model->getJointMatrix(-1);
    for (u32 i = n; i >= 1; --i) J[i]->mWmat = J[i]->mWmat * inverseOf(J[i - 1]->mWmat, rigid);
    J[0]->mWmat = J[0]->mWmat * inverseOf(P, rigid);
    for (u32 i = 0; i <= n; ++i) {
        ZtMatrix& M = J[i]->mWmat;
        writeRotation(M, blendQuat(J[i]->mQuat, matrixToQuat(M), w));
        M.m[3][3] = 1.f;
    }
    J[0]->mWmat = J[0]->mWmat * P;
    for (u32 i = 1; i <= n; ++i) J[i]->mWmat = J[i]->mWmat * J[i - 1]->mWmat;
}

u32 uCnsTinyIK::probeGround(ZtVector4* T) {
    uModel* model = getModel();
    const f32 s = model != nullptr ? model->mScale.x : 1.f;
    const f32 off = mGroundOffset * s, blend = mGroundBlendDist * s;
    const f32 y0 = T->y - off;
    mGroundState = 0;
    if (mCollisionMode == 1) {
        mGroundHeight = y0 - mGroundLevel;
        mGroundNormal = {0.f, 1.f, 0.f, 0.f};
        if (mGroundHeight <= 0.f) {
            mGroundHeight = 0.f;
            mGroundState = 2;
            T->y = mGroundLevel + off;
        } else if (mGroundHeight <= blend) {
            mGroundState = 1;
        }
        return mGroundState;
    }
    const f32 segment[8] = {T->x, y0 + mCheckGroundLengthUpper, T->z, 0.f,
                            T->x, y0 - mCheckGroundLengthLower, T->z, 0.f};
    ZtVector4 pos, normal;
    uModel::GroundQuery* query = uModel::spGroundQuery;
    u32 hit = 0;
    if (query != nullptr) {
        switch (mCollisionMode) {
        case 2: hit = query->getLineHitFrom(segment, &mGroundQuery, &mLastGroundHit, &pos, &normal); break;
        case 3: {
            // The sharer's cache, filled around the sharer's model; each
            // constraint filters with its own query record.
            uCnsTinyIK* owner = mpCashShareIK != nullptr ? mpCashShareIK : this;
            hit = query->getLineHitCached(segment, &owner->mCollisionCache, &mGroundQuery, &pos, &normal);
            if ((hit & 3) == 0) {
                owner->refreshCollisionCache();
                hit = query->getLineHitCached(segment, &owner->mCollisionCache, &mGroundQuery, &pos, &normal);
            }
            break;
        }
        default: hit = query->getLineHit(segment, 0, &mGroundQuery, &pos, &normal); break;
        }
    }
    if ((hit & 3) == 0) return mGroundState;
    mGroundHeight = y0 - pos.y;
    mGroundNormal = {normal.x, normal.y, normal.z, 0.f};
    if (mGroundHeight <= 0.f) {
        mGroundState = 2;
        mGroundHeight = 0.f;
        T->y = pos.y + off;
    } else if (mGroundHeight < blend) {
        mGroundState = 1;
    }
    return mGroundState;
}

void uCnsTinyIK::refreshCollisionCache() {
    uModel* model = getModel();
    const f32 s = model != nullptr ? model->mScale.x : 1.f;
    ZtVector4 centre = model != nullptr ? model->mPos : ZtVector4{0.f, 0.f, 0.f, 0.f};
    if (model != nullptr && mCashTargetJntNo < NO_JOINT) {
        const u8 index = model->getJointIndex(u8(mCashTargetJntNo));
        if (index != uModel::NO_JOINT && index < model->getJointNum() && model->getJointArray() != nullptr) {
            const uModel::Joint* joint = model->getJoint(mCashTargetJntNo);
            centre.x = joint->mWmat.m[3][0];
            centre.z = joint->mWmat.m[3][2];
        }
    }
    const f32 sphere[4] = {centre.x, centre.y, centre.z, mCashRange * s};
    ++mCacheRefillNum;
    if (uModel::spGroundQuery != nullptr) uModel::spGroundQuery->fillCollisionCache(sphere, &mGroundQuery, &mCollisionCache);
    else mCollisionCache.clear();
}
