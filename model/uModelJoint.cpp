// Joints of the animated model: the joint record, the calculation order,
// the world-matrix rules, the reverse step from world matrices and the rest
// pose.
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"
#include "model/rModel.h"
#include "model/uModel.h"

#include <algorithm>
#include <cmath>

using namespace zmodel;

namespace {

u32 getAttrP(uModel::Joint* j) { return j->mAttr; }
void setAttrP(uModel::Joint* j, u32 v) { j->mAttr = u8(v); }
u32 getParentP(uModel::Joint* j) { return j->mParent; }
void setParentP(uModel::Joint* j, u32 v) { j->mParent = u8(v); }
u32 getSymmetryP(uModel::Joint* j) { return j->mSymmetry; }
void setSymmetryP(uModel::Joint* j, u32 v) { j->mSymmetry = u8(v); }
u32 getTypeP(uModel::Joint* j) { return j->mType; }
void setTypeP(uModel::Joint* j, u32 v) { j->mType = u8(v); }
u32 getNoP(uModel::Joint* j) { return j->mNo; }
void setNoP(uModel::Joint* j, u32 v) { j->mNo = u8(v); }
u32 getCalcNoP(uModel::Joint* j) { return j->getCalcNo(); }
u32 getChildNumP(uModel::Joint* j) { return j->mChildNum; }

// Recursion bound of the depth rebuild (several times the largest joint count).
constexpr u32 kDepthRecursionMax = 4096;
thread_local u32 tDepthRecursion = 0;

} // namespace

uModel::Joint::Joint() = default;

void uModel::Joint::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::accessor<&getAttrP, &setAttrP>("mAttr", P::TYPE_U32 | 0x20000, this));
    list->addProperty(P::accessor<&getParentP, &setParentP>("mParent", P::TYPE_U32 | 0x20000, this));
    list->addProperty(P::accessor<&getSymmetryP, &setSymmetryP>("mSymmetry", P::TYPE_U32 | 0x20000, this));
    list->addProperty(P::accessor<&getTypeP, &setTypeP>("mType", P::TYPE_U32 | 0x20000, this));
    list->addProperty(P::accessor<&getNoP, &setNoP>("mNo", P::TYPE_U32 | 0x30000, this));
    list->addProperty(P::accessor<&getCalcNoP, nullptr>("mCalcNo", P::TYPE_U8 | 0x30000, this));
    list->addProperty(P::accessor<&getChildNumP, nullptr>("mChildNum", P::TYPE_U32 | 0x30000, this));
    list->addProperty(P::member("mLength", P::TYPE_F32 | 0x20000, this, &mLength));
    list->addProperty(P::member("mOffset", P::TYPE_VECTOR3 | 0x20000, this, &mOffset));
    list->addProperty(P::member("mShaderAttributes", P::TYPE_COLOR, this, &mShaderAttributes));
    list->addProperty(P::member("mpConstraint", P::TYPE_CLASSREF, this, &mpConstraint));
    list->addProperty(P::member("mQuat", P::TYPE_QUATERNION, this, &mQuat));
    list->addProperty(P::member("mScale", P::TYPE_VECTOR3, this, &mScale));
    list->addProperty(P::member("mTrans", P::TYPE_VECTOR3, this, &mTrans));
    list->addProperty(P::member("mDepth", P::TYPE_U32, this, &mDepth));
}

uModel::Joint* uModel::Joint::getParent() const {
    if (mParent == NO_JOINT || mpOwner == nullptr || mParent >= mpOwner->mJointNum) return nullptr;
    return &mpOwner->mpJoint[mParent];
}

void uModel::Joint::setConstraint(Constraint* constraint) {
    mpConstraint = constraint;
    if (mpOwner == nullptr || !mpOwner->isLiveState()) return;
    mpOwner->mMotionCalcFlag |= CALC_CONSTRAINT;
    mpOwner->markConstraintPath(this);
}

f32* uModel::Joint::getQuatMatrix(f32* out) const {
    ZtMatrix m;
    quatToMatrix(&m, mQuat, mTrans);
    for (u32 e = 0; e < 16; ++e) out[e] = m.m[e / 4][e % 4];
    return out;
}

void uModel::Joint::setQuatFromMatrix(const f32* m) {
    ZtMatrix mm;
    for (u32 e = 0; e < 16; ++e) mm.m[e / 4][e % 4] = m[e];
    mQuat = matrixToQuat(mm);
    mTrans = {m[12], m[13], m[14], 0.f};
}

u32 uModel::Joint::getCalcNo() const {
    if (mpOwner == nullptr || mpOwner->mpJointCalcOrder == nullptr) return 255;
    const u8 index = mpOwner->mpJointNoTable[mNo];
    for (u32 k = 0; k < mpOwner->mJointNum; ++k)
        if (mpOwner->mpJointCalcOrder[k] == index) return k;
    return 255;
}

void uModel::Joint::calcLocalFromWorld(uModel* model) {
    const Joint* parent = getParent();
    const ZtMatrix& P = parent != nullptr ? parent->mWmat : model->mWmat;
    const ZtMatrix& W = mWmat;
    f32 p[3], w[3];
    ZtMatrix Pn = P, Wn = W;
    for (u32 i = 0; i < 3; ++i) {
        p[i] = rowLength(P, i);
        w[i] = rowLength(W, i);
        // A zero-length row is kept as it is (and divides as 1).
        if (p[i] > 0.f)
            for (u32 c = 0; c < 4; ++c) Pn.m[i][c] /= p[i];
        else
            p[i] = 1.f;
        if (w[i] > 0.f)
            for (u32 c = 0; c < 4; ++c) Wn.m[i][c] /= w[i];
    }
    // Rigid inverse of Pn: transposed rotation, translation -t·Rᵀ.
    ZtMatrix inv = ZtMatrix::identity();
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) inv.m[r][c] = Pn.m[c][r];
    for (u32 k = 0; k < 3; ++k)
        inv.m[3][k] = -(P.m[3][0] * Pn.m[k][0] + P.m[3][1] * Pn.m[k][1] + P.m[3][2] * Pn.m[k][2]);
    const ZtMatrix L = ZtMatrix::mul(Wn, inv);
    mQuat = matrixToQuat(L);
    mScale.x = w[0] / p[0], mScale.y = w[1] / p[1], mScale.z = w[2] / p[2];
    mTrans.x = L.m[3][0] / p[0], mTrans.y = L.m[3][1] / p[1], mTrans.z = L.m[3][2] / p[2];
}

void uModel::calcJointLocalsFromWorld() {
    for (u32 i = 0; i < mJointNum; ++i) mpJoint[i].calcLocalFromWorld(this);
}

// ---------------------------------------------------------------------------
// Calculation order

void uModel::markConstraintPath(Joint* joint) {
    if (joint == nullptr || joint->mpOwner != this) return;
    for (u32 steps = 0; joint != nullptr && steps <= mJointNum; ++steps) {
        joint->mCalcFlag |= 1;
        joint = joint->getParent();
    }
}

void uModel::sortJointCalcOrder() {
    if (mpJointCalcOrder == nullptr) return;
    for (u32 i = 0; i < mJointNum; ++i) mpJointCalcOrder[i] = u8(i);
    for (u32 i = 0; i + 1 < mJointNum; ++i) {
        for (u32 j = i + 1; j < mJointNum; ++j) {
            if (mpJoint[mpJointCalcOrder[i]].mDepth > mpJoint[mpJointCalcOrder[j]].mDepth)
                std::swap(mpJointCalcOrder[i], mpJointCalcOrder[j]);
        }
    }
}

void uModel::initJointCalcOrder() {
    for (u32 i = 0; i < mJointNum; ++i) {
        u32 depth = 0;
        for (const Joint* p = mpJoint[i].getParent(); p != nullptr && depth <= mJointNum; p = p->getParent()) ++depth;
        mpJoint[i].mDepth = depth;
        mpJoint[i].mCalcFlag &= ~1;
    }
    for (u32 i = 0; i < mJointNum; ++i)
        if (mpJoint[i].mpConstraint != nullptr && mpJoint[i].mpOwner == this) markConstraintPath(&mpJoint[i]);
    sortJointCalcOrder();
}

void uModel::rebuildJointCalcOrder() {
    for (u32 i = 0; i < mJointNum; ++i) {
        mpJoint[i].mCalcFlag &= ~3;
        mpJoint[i].mDepth = 0xFFFFFFFF;
    }
    for (u32 i = 0; i < mJointNum; ++i) calcJointDepth(&mpJoint[i]);
    sortJointCalcOrder();
}

u32 uModel::calcJointDepth(Joint* joint) {
    if (joint == nullptr || joint->mDepth != 0xFFFFFFFF) return joint != nullptr ? joint->mDepth : 0;
    if (tDepthRecursion >= kDepthRecursionMax) return 0;
    ++tDepthRecursion;
    joint->mCalcFlag |= 2;
    Joint* parent = joint->getParent();
    if (parent != nullptr) {
        calcJointDepth(parent);
        u32 d = parent->mDepth;
        if (Constraint* c = joint->mpConstraint) {
            markConstraintPath(joint);
            const u32 links = c->getChainNum();
            if (links != 0) {
                for (u32 k = 0; k < links; ++k) d = std::max(d, calcConstraintDepth(c->getChainLink(k)));
            } else {
                d = std::max(d, calcConstraintDepth(c));
            }
        }
        joint->mCalcFlag &= ~2;
        joint->mDepth = d + 1;
    } else {
        joint->mCalcFlag &= ~2;
        joint->mDepth = 0;
    }
    --tDepthRecursion;
    return joint->mDepth;
}

u32 uModel::calcConstraintDepth(Constraint* c) {
    if (c == nullptr) return 0;
    u32 best = 0;
    const u32 n = c->getRefJointNum();
    for (u32 i = 0; i < n; ++i) {
        Joint* j = c->getRefJoint(i);
        if (j == nullptr || (j->mCalcFlag & 2) != 0 || j->mpOwner != this) continue;
        markConstraintPath(j);
        calcJointDepth(j);
        best = std::max(best, j->mDepth);
    }
    return best;
}

// ---------------------------------------------------------------------------
// World matrices

namespace {

inline const ZtMatrix& parentMatrix(uModel* model, uModel::Joint* j) {
    const uModel::Joint* p = j->getParent();
    return p != nullptr ? p->mWmat : model->mWmat;
}

// Rows 0-2 of R(q) scaled by s_i, row 3 (t, 1).
inline ZtMatrix localOf(const uModel::Joint* j, f32 s0, f32 s1, f32 s2) {
    ZtMatrix l;
    quatToMatrix(&l, j->mQuat, j->mTrans);
    const f32 s[3] = {s0, s1, s2};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) l.m[r][c] *= s[r];
    return l;
}

} // namespace

void uModel::calcJointMatrix(Joint* j) {
    j->mWmat = ZtMatrix::mul(localOf(j, j->mScale.x, j->mScale.y, j->mScale.z), parentMatrix(this, j));
}

void uModel::calcJointMatrixNoScale(Joint* j) { j->mWmat = ZtMatrix::mul(localOf(j, 1.f, 1.f, 1.f), parentMatrix(this, j)); }

namespace {

void scaledRule(uModel* model, uModel::Joint* j, const f32 axisScale[3], bool unit) {
    const ZtMatrix& P = parentMatrix(model, j);
    f32 p[3];
    ZtMatrix Pn = P;
    for (u32 i = 0; i < 3; ++i) {
        p[i] = rowLength(P, i);
        if (p[i] > kEpsilon)
            for (u32 c = 0; c < 4; ++c) Pn.m[i][c] /= p[i];
    }
    const f32 s0 = unit ? axisScale[0] : j->mScale.x * p[0];
    const f32 s1 = unit ? axisScale[1] : j->mScale.y * p[1];
    const f32 s2 = unit ? axisScale[2] : j->mScale.z * p[2];
    ZtMatrix l = localOf(j, s0, s1, s2);
    l.m[3][0] = j->mTrans.x * p[0];
    l.m[3][1] = j->mTrans.y * p[1];
    l.m[3][2] = j->mTrans.z * p[2];
    j->mWmat = ZtMatrix::mul(l, Pn);
}

} // namespace

void uModel::calcJointMatrixParentScale(Joint* j) {
    if (j->getParent() == nullptr) return calcJointMatrix(j);
    scaledRule(this, j, nullptr, false);
}

void uModel::calcJointMatrixUnitScale(Joint* j) {
    if (j->getParent() == nullptr) return calcJointMatrix(j);
    const f32 s[3] = {j->mScale.x * mScale.x, j->mScale.y * mScale.y, j->mScale.z * mScale.z};
    scaledRule(this, j, s, true);
}

void uModel::updateJointMatrices(const u8* order, u32 count, u32 flags) {
    const bool constraints = (flags & 2) == 0 && (mMotionCalcFlag & CALC_CONSTRAINT) != 0;
    if (mJointDependencyRequest != 0) {
        rebuildJointCalcOrder();
        mJointDependencyRequest = 0;
    }
    void (uModel::*rule)(Joint*) = nullptr;
    if (mMotionCalcFlag & CALC_NO_MATRIX) {
        rule = nullptr;
    } else if (mMotionCalcFlag & CALC_NO_SCALE) {
        rule = &uModel::calcJointMatrixNoScale;
    } else if ((mMotionCalcFlag & 0x40) == 0) {
        rule = &uModel::calcJointMatrix;
    } else if (mMotionCalcFlag & 0x100000) {
        rule = &uModel::calcJointMatrix;
        mDrawFlagsB |= 1u << 6;
    } else {
        rule = (mMotionCalcFlag & 0x4000) ? &uModel::calcJointMatrixUnitScale : &uModel::calcJointMatrixParentScale;
        mDrawFlagsB |= 1u << 6;
    }
    if (order == nullptr) return;
    for (u32 k = 0; k < count && k < mJointNum; ++k) {
        if (order[k] >= mJointNum) continue;
        Joint* j = &mpJoint[order[k]];
        if (j->mAttr & 0x20) continue;
        if ((flags & 1) != 0 && (j->mCalcFlag & 1) == 0) continue;
        if (rule != nullptr) (this->*rule)(j);
        if (constraints && j->mpConstraint != nullptr) j->mpConstraint->apply(j, this);
    }
}

void uModel::updateWorldMatrix() {
    uBaseModel::updateWorldMatrix();
    updateJointMatrices(mpJointCalcOrder, mJointNum, 0);
    if (!isDrawable()) mDrawState = 2;
    if (mpModel != nullptr) mModelStatus |= 1;
    updateBoundsFromJoints();
}

void uModel::updateJoints(u32 flags) {
    uBaseModel::updateWorldMatrix();
    if (flags & 4) return;
    updateJointMatrices(mpJointCalcOrder, mJointNum, flags);
    if (!isDrawable()) mDrawState = 2;
    if (mpModel != nullptr) mModelStatus |= 1;
    if ((flags & 1) == 0) updateBoundsFromJoints();
}

void uModel::setRestPose() {
    const bool zero = isZeroPose();
    for (u32 i = 0; i < mJointNum; ++i) {
        Joint& j = mpJoint[i];
        if (zero) {
            j.mTrans = {0.f, 0.f, 0.f, 0.f};
            j.mQuat = quatIdentity();
        } else {
            j.mTrans = {j.mOffset.x, j.mOffset.y, j.mOffset.z, 0.f};
            j.mQuat = getRestQuat(i);
        }
        j.mScale = {1.f, 1.f, 1.f, 0.f};
    }
}
