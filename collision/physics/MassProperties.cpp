#include "collision/physics/MassProperties.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

ZT_DEFINE_CLASS(nPhysics::Mass, ZtObject, 0, 0);
ZT_DEFINE_CLASS(nPhysics::InertiaTensor, ZtObject, 0, 0);

namespace nPhysics {

namespace {
constexpr f32 kTwelfth = 0.083333336f;
constexpr f32 kPi = 3.1415927f;

ZtMatrix zeroMatrix() { return ZtMatrix{}; }

// m (|c|^2 E - c c^T) added to t.
void addParallelAxis(ZtMatrix* t, const Vec4& c, f32 m) {
    const f32 cc = dot3(c, c);
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            t->m[i][j] += m * ((i == j ? cc : 0.f) - lane(c, i) * lane(c, j));
        }
    }
}

Vec4 vec(const ZtVector3& p) { return {p.x, p.y, p.z, 0.f}; }
} // namespace

void Mass::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    ZtObject::registerProperties(list);
    list->addProperty(P::member("mMass", P::TYPE_F32, this, &mMass));
    list->addProperty(P::member("mInverseMass", P::TYPE_F32, this, &mInverseMass));
}

void Mass::set(f32 m) {
    mMass = m;
    mInverseMass = mMass == 0.f ? 0.f : 1.f / mMass;
}

void Mass::add(f32 m) { set(mMass + m); }

InertiaTensor::InertiaTensor() { mInverse.setIdentity(); }

void InertiaTensor::refresh() {
    mInertia.setRow(3, {0.f, 0.f, 0.f, 1.f});
    mInverse.inverse(mInertia); // a singular tensor gives the identity
    rotate({0.f, 0.f, 0.f, 1.f});
}

void InertiaTensor::set(const ZtMatrix& m) {
    mInertia = m;
    refresh();
}

void InertiaTensor::add(const ZtMatrix& m, f32 scale) {
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 4; ++j) mInertia.m[i][j] += m.m[i][j] * scale;
    }
    refresh();
}

void InertiaTensor::rotateTensor(ZtMatrix* t, const ZtMatrix& r) {
    ZtMatrix rr = r;
    rr.setRow(3, {0.f, 0.f, 0.f, 1.f});
    for (u32 i = 0; i < 3; ++i) rr.m[i][3] = 0.f;
    ZtMatrix rt; // transpose
    for (u32 i = 0; i < 4; ++i) {
        for (u32 j = 0; j < 4; ++j) rt.m[i][j] = rr.m[j][i];
    }
    *t = ZtMatrix::mul(ZtMatrix::mul(rt, *t), rr);
}

void InertiaTensor::rotate(const Quat& q) {
    const ZtMatrix r = quatRows(q);
    mRotatedInertia = mInertia;
    rotateTensor(&mRotatedInertia, r);
    mRotatedInverse = mInverse;
    rotateTensor(&mRotatedInverse, r);
}

// ---------------------------------------------------------------------------
// Shape masses and tensors
// ---------------------------------------------------------------------------

f32 sphereMass(const ZtSphere& s, f32 density) {
    const double r = s.r;
    return f32(0.001 * double(density) * (r * (double(12.566371f) * r * r) * double(0.33333334f)));
}

f32 capsuleMass(const ZtCapsule& c, f32 density) {
    const double r = c.r;
    const double L = (c.p0 - c.p1).length();
    return f32(0.001 * double(density) * (L * double(kPi) * r * r + 4.0 * double(kPi) * r * r * r / 3.0));
}

f32 cylinderMass(const ZtCylinder& c, f32 density) {
    const double r = c.r;
    const double L = (c.p0 - c.p1).length();
    return f32(0.001 * double(density) * (L * double(kPi) * r * r));
}

f32 boxMass(const ZtOBB& b, f32 density) {
    return f32(0.001 * double(density) * (2.0 * b.extent.x) * (2.0 * b.extent.y) * (2.0 * b.extent.z));
}

ZtMatrix sphereTensor(const ZtSphere& s, f32 m) {
    ZtMatrix t;
    const f32 d = 0.4f * m * s.r * s.r;
    t.m[0][0] = t.m[1][1] = t.m[2][2] = d;
    addParallelAxis(&t, vec(s.center()), m);
    t.m[3][3] = 1.f;
    return t;
}

ZtMatrix rotationFromY(const Vec4& u) {
    Quat q;
    if (u.y < -0.999f) {
        q = {0.f, 0.f, -1.f, 0.f}; // half turn about z (axis (0,0,-1), angle pi)
    } else {
        const f32 s = std::sqrt(2.f * (1.f + u.y));
        q = {u.z / s, 0.f, -u.x / s, s * 0.5f};
    }
    return quatRows(q);
}

ZtMatrix capsuleTensor(const ZtCapsule& c, f32 m) {
    const f32 L = (c.p0 - c.p1).length();
    const f32 r = c.r;
    const f32 den = 3.f * L + 4.f * r;
    // A capsule with no length and no radius has no extent: a zero tensor,
    // never the NaN of 0/0.
    if (!(den > 0.f)) return zeroMatrix();
    const f32 mCyl = m * 3.f * L / den;
    const f32 mCap = m * 4.f * r / den;
    ZtSphere origin;
    origin.r = r;
    ZtMatrix t = sphereTensor(origin, mCap);
    t.m[0][0] += 0.25f * L * L * mCap;
    t.m[2][2] += 0.25f * L * L * mCap;
    Vec4 centre = vec(c.p0);
    if (L > 0.001f) {
        const f32 side = (L * L * kTwelfth + r * r * 0.25f) * mCyl;
        t.m[0][0] += side;
        t.m[2][2] += side;
        t.m[1][1] += r * r * 0.5f * mCyl;
        const Vec4 u = scale3(vec(c.p0 - c.p1), 1.f / L);
        InertiaTensor::rotateTensor(&t, rotationFromY(u));
        centre = scale3(add3(vec(c.p0), vec(c.p1)), 0.5f);
    }
    addParallelAxis(&t, centre, m);
    t.setRow(3, {0.f, 0.f, 0.f, 1.f});
    return t;
}

ZtMatrix cylinderTensor(const ZtCylinder& c, f32 m) {
    const f32 L = (c.p0 - c.p1).length();
    if (L <= 0.001f) return zeroMatrix();
    const f32 r = c.r;
    ZtMatrix t;
    t.m[0][0] = L * L * kTwelfth * m + r * r * 0.25f * m;
    t.m[1][1] = r * r * 0.5f * m;
    t.m[2][2] = t.m[0][0];
    t.m[3][3] = 1.f;
    InertiaTensor::rotateTensor(&t, rotationFromY(scale3(vec(c.p0 - c.p1), 1.f / L)));
    addParallelAxis(&t, scale3(add3(vec(c.p0), vec(c.p1)), 0.5f), m);
    t.setRow(3, {0.f, 0.f, 0.f, 0.f});
    return t;
}

ZtMatrix boxTensor(const ZtOBB& b, f32 m) {
    const f32 w = 2.f * b.extent.x, h = 2.f * b.extent.y, d = 2.f * b.extent.z;
    ZtMatrix t;
    t.m[0][0] = (h * h + d * d) * m * kTwelfth;
    t.m[1][1] = (w * w + d * d) * m * kTwelfth;
    t.m[2][2] = (w * w + h * h) * m * kTwelfth;
    t.m[3][3] = 1.f;
    InertiaTensor::rotateTensor(&t, b.coord);
    const ZtVector4 c = b.coord.getRow(3);
    addParallelAxis(&t, {c.x, c.y, c.z, 0.f}, m);
    return t;
}

// ---------------------------------------------------------------------------
// Body description
// ---------------------------------------------------------------------------

RigidBodyDesc::RigidBodyDesc() {
    position.w = 0.f;
    linearVelocity.w = 0.f;
    angularVelocity.w = 0.f;
}

ShapeRecord* RigidBodyDesc::beginShape(u32 addFlags, f32 m, const ZtMatrix& t, u32 materialId) {
    ShapeRecord* record = nullptr;
    if (addFlags & ADD_SHAPE) {
        record = &shapes.shapes[shapes.count];
        record->materialId = materialId;
        ++shapes.count;
    }
    if (addFlags & ADD_MASS) mass.add(m);
    if (addFlags & ADD_TENSOR) tensor.add(t, inertiaScale);
    return record;
}

void RigidBodyDesc::addSphere(const ZtSphere& s, f32 density, u32 materialId, u32 addFlags) {
    if (shapes.count >= ShapeSet::MAX_SHAPES) return;
    const f32 m = sphereMass(s, density);
    if (ShapeRecord* r = beginShape(addFlags, m, (addFlags & ADD_TENSOR) ? sphereTensor(s, m) : ZtMatrix{}, materialId)) {
        r->setSphere(s);
    }
}

void RigidBodyDesc::addCapsule(const ZtCapsule& c, f32 density, u32 materialId, u32 addFlags) {
    if (shapes.count >= ShapeSet::MAX_SHAPES) return;
    const f32 m = capsuleMass(c, density);
    if (ShapeRecord* r = beginShape(addFlags, m, (addFlags & ADD_TENSOR) ? capsuleTensor(c, m) : ZtMatrix{}, materialId)) {
        r->setCapsule(c);
    }
}

void RigidBodyDesc::addCylinder(const ZtCylinder& c, f32 density, u32 materialId, u32 addFlags) {
    if (shapes.count >= ShapeSet::MAX_SHAPES) return;
    const f32 m = cylinderMass(c, density);
    if (ShapeRecord* r = beginShape(addFlags, m, (addFlags & ADD_TENSOR) ? cylinderTensor(c, m) : ZtMatrix{}, materialId)) {
        r->setCylinder(c);
    }
}

void RigidBodyDesc::addBox(const ZtOBB& b, f32 density, u32 materialId, u32 addFlags) {
    if (shapes.count >= ShapeSet::MAX_SHAPES) return;
    const f32 m = boxMass(b, density);
    if (ShapeRecord* r = beginShape(addFlags, m, (addFlags & ADD_TENSOR) ? boxTensor(b, m) : ZtMatrix{}, materialId)) {
        r->setBox(b);
    }
}

} // namespace nPhysics
