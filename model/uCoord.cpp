#include "model/uCoord.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "model/ModelMath.h"

#include <cmath>

ZT_DEFINE_CLASS(uCoord, cUnit, 0, ZtDTI::KIND_ABSTRACT);

using namespace zmodel;

namespace {

constexpr f32 kHalfPi = 1.5707964f;

f32 atan2d(f32 y, f32 x) { return f32(std::atan2(f64(y), f64(x))); }

void rotX(ZtMatrix* m, f32 a) {
    const f32 c = std::cos(a), s = std::sin(a);
    *m = ZtMatrix::identity();
    m->m[1][1] = c, m->m[1][2] = s, m->m[2][1] = -s, m->m[2][2] = c;
}
void rotY(ZtMatrix* m, f32 a) {
    const f32 c = std::cos(a), s = std::sin(a);
    *m = ZtMatrix::identity();
    m->m[0][0] = c, m->m[0][2] = -s, m->m[2][0] = s, m->m[2][2] = c;
}
void rotZ(ZtMatrix* m, f32 a) {
    const f32 c = std::cos(a), s = std::sin(a);
    *m = ZtMatrix::identity();
    m->m[0][0] = c, m->m[0][1] = s, m->m[1][0] = -s, m->m[1][1] = c;
}

// Property accessors.
ZtObject* getParentP(uCoord* u) { return u->mpParent.get(); }
void setParentP(uCoord* u, ZtObject* p) { u->mpParent.set(p); }
u32 getParentFlagsP(uCoord* u) { return u->mParentFlags; }
void setParentFlagsP(uCoord* u, u32 v) { u->mParentFlags = u16(v); }
u32 getOrderP(uCoord* u) { return u->mOrder; }
void setOrderP(uCoord* u, u32 v) { u->mOrder = u16(v); }
const ZtVector3* getAngleP(uCoord* u, ZtVector3* out) {
    ZtVector4 a;
    u->getAngle(a);
    *out = ZtVector3(a.x, a.y, a.z);
    return out;
}
void setAngleP(uCoord* u, const ZtVector3* v) { u->setAngle(ZtVector4(v->x, v->y, v->z, 0.f)); }

} // namespace

uCoord::uCoord() = default;
uCoord::~uCoord() = default;

void uCoord::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cUnit::registerProperties(list);
    list->addProperty(P::member("mPos", P::TYPE_VECTOR3 | 0x4000000, this, &mPos));
    list->addProperty(P::accessor<&getAngleP, &setAngleP>("mAngle", P::TYPE_VECTOR3 | 0x20000, this));
    list->addProperty(P::member("mScale", P::TYPE_VECTOR3 | 0x4000000, this, &mScale));
    list->addProperty(P::member("mQuat", P::TYPE_QUATERNION | 0x4000000, this, &mQuat));
    list->addProperty(P::accessor<&getParentFlagsP, &setParentFlagsP>("mParentFlags", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getOrderP, &setOrderP>("mOrder", P::TYPE_U32, this));
    list->addProperty(P::member("mParentNo", P::TYPE_S32, this, &mParentNo));
    list->addProperty(P::accessor<&getParentP, &setParentP>("mpParent", P::TYPE_CLASSREF | 0x100000, this));
}

void uCoord::makeEulerMatrix(ZtMatrix* out, u32 order, const ZtVector4& a) {
    ZtMatrix rx, ry, rz;
    rotX(&rx, a.x);
    rotY(&ry, a.y);
    rotZ(&rz, a.z);
    switch (order) {
    case ORDER_XYZ: *out = rx * ry * rz; break;
    case ORDER_XZY: *out = rx * rz * ry; break;
    case ORDER_YXZ: *out = ry * rx * rz; break;
    case ORDER_YZX: *out = ry * rz * rx; break;
    case ORDER_ZXY: *out = rz * rx * ry; break;
    case ORDER_ZYX: *out = rz * ry * rx; break;
    default: *out = ZtMatrix::identity(); break;
    }
}

void uCoord::setAngle(const ZtVector4& angles) {
    ZtMatrix m;
    makeEulerMatrix(&m, mOrder, angles);
    ZtVector4 q = matrixToQuat(m);
    if (q.w < 0.f) q = q * -1.f;
    mQuat = q;
}

ZtVector4& uCoord::getAngle(ZtVector4& out) const {
    out = {0.f, 0.f, 0.f, 0.f};
    if (mOrder > ORDER_ZYX) return out;
    ZtMatrix mm;
    quatToMatrix(&mm, mQuat, {});
    const auto& m = mm.m;
    f32 x = 0.f, y = 0.f, z = 0.f;
    // A NaN key element takes the "s >= 1" branch (neither comparison holds).
    auto branch = [](f32 s) { return s > -1.f && s < 1.f ? 0 : (s <= -1.f ? 2 : 1); };
    switch (mOrder) {
    case ORDER_XYZ: {
        const f32 s = m[0][2];
        switch (branch(s)) {
        case 0: x = atan2d(m[1][2], m[2][2]), y = -std::asin(s), z = atan2d(m[0][1], m[0][0]); break;
        case 1: x = atan2d(-m[1][0], m[1][1]), y = -kHalfPi, z = 0.f; break;
        default: x = atan2d(m[1][0], m[1][1]), y = kHalfPi, z = 0.f; break;
        }
        break;
    }
    case ORDER_XZY: {
        const f32 s = m[0][1];
        switch (branch(s)) {
        case 0: x = atan2d(-m[2][1], m[1][1]), y = atan2d(-m[0][2], m[0][0]), z = std::asin(s); break;
        case 1: x = atan2d(m[2][0], m[2][2]), y = 0.f, z = kHalfPi; break;
        default: x = atan2d(-m[2][0], m[2][2]), y = 0.f, z = -kHalfPi; break;
        }
        break;
    }
    case ORDER_YXZ: {
        const f32 s = m[1][2];
        switch (branch(s)) {
        case 0: x = std::asin(s), y = atan2d(-m[0][2], m[2][2]), z = atan2d(-m[1][0], m[1][1]); break;
        case 1: x = kHalfPi, y = atan2d(m[0][1], m[0][0]), z = 0.f; break;
        default: x = -kHalfPi, y = atan2d(-m[0][1], m[0][0]), z = 0.f; break;
        }
        break;
    }
    case ORDER_YZX: {
        const f32 s = m[1][0];
        switch (branch(s)) {
        case 0: x = atan2d(m[1][2], m[1][1]), y = atan2d(m[2][0], m[0][0]), z = -std::asin(s); break;
        case 1: x = 0.f, y = atan2d(-m[2][1], m[2][2]), z = -kHalfPi; break;
        default: x = 0.f, y = atan2d(m[2][1], m[2][2]), z = kHalfPi; break;
        }
        break;
    }
    case ORDER_ZXY: {
        const f32 s = m[2][1];
        switch (branch(s)) {
        case 0: x = -std::asin(s), y = atan2d(m[2][0], m[2][2]), z = atan2d(m[0][1], m[1][1]); break;
        case 1: x = -kHalfPi, y = 0.f, z = atan2d(-m[0][2], m[0][0]); break;
        default: x = kHalfPi, y = 0.f, z = atan2d(m[0][2], m[0][0]); break;
        }
        break;
    }
    default: { // ZYX
        const f32 s = m[2][0];
        switch (branch(s)) {
        case 0: x = atan2d(-m[2][1], m[2][2]), y = std::asin(s), z = atan2d(-m[1][0], m[0][0]); break;
        case 1: x = 0.f, y = kHalfPi, z = atan2d(m[0][1], -m[0][2]); break;
        default: x = 0.f, y = -kHalfPi, z = atan2d(m[0][1], m[0][2]); break;
        }
        break;
    }
    }
    out = {x, y, z, 0.f};
    return out;
}

f32 uCoord::getAngleY() const {
    ZtVector4 a;
    return getAngle(a).y;
}

void uCoord::setAngleY(f32 y) {
    ZtVector4 a;
    getAngle(a);
    a.y = y;
    setAngle(a);
}

void uCoord::translate(const ZtVector4& d, u32) {
    mWmat.m[3][0] += d.x;
    mWmat.m[3][1] += d.y;
    mWmat.m[3][2] += d.z;
    if (getParent() == nullptr) {
        mPos.x += d.x;
        mPos.y += d.y;
        mPos.z += d.z;
    }
}

void uCoord::setParent(cUnit* parent, s32 jointNo) {
    mpParent.set(parent);
    mParentNo = jointNo;
}

cUnit* uCoord::getParent() const { return ztCast<cUnit>(mpParent.get()); }

void uCoord::calcLocalMatrix() { quatToMatrix(&mLmat, mQuat, mPos); }

const ZtMatrix* uCoord::getJointMatrix(s32) { return &mWmat; }

void uCoord::updateWorldMatrix() {
    cUnit* parent = getParent();
    if (parent == nullptr || !parent->isLiveState()) {
        mpParent.clear();
        mWmat = mLmat;
    } else {
        // A parent without matrices of its own counts as the world origin.
        uCoord* p = ztCast<uCoord>(parent);
        const ZtMatrix* pm = p == nullptr ? nullptr : (mParentNo < 0 ? &p->mWmat : p->getJointMatrix(mParentNo));
        mWmat = pm != nullptr ? ZtMatrix::mul(mLmat, *pm) : mLmat;
        switch (mParentFlags) {
        case 0:
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) mWmat.m[r][c] = r == c ? 1.f : 0.f;
            break;
        case 1:
            for (u32 r = 0; r < 3; ++r) {
                const f32 len = rowLength(mWmat, r);
                if (len >= kEpsilon)
                    for (u32 c = 0; c < 4; ++c) mWmat.m[r][c] /= len;
            }
            break;
        case 2:
            for (u32 r = 0; r < 3; ++r) {
                const f32 len = rowLength(mWmat, r);
                for (u32 c = 0; c < 4; ++c) mWmat.m[r][c] = r == c ? len : 0.f;
            }
            break;
        default: break;
        }
    }
    const f32 s[3] = {mScale.x, mScale.y, mScale.z};
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 4; ++c) mWmat.m[r][c] *= s[r];
}
