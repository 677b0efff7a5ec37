#pragma once
// Mass, inertia tensor and the body description.
//
// A body description collects the pose, velocities, surface values, speed
// limits, up to four shapes, a mass and an inertia tensor. Mass and tensor
// come from a file or are summed shape by shape from densities. Lengths are
// centimetres; a shape's mass is 0.001 x density x volume.

#include "collision/physics/ShapeRecord.h"
#include "framework/ZtObject.h"

namespace nPhysics {

class Mass : public ZtObject {
    ZT_OBJECT(Mass)

public:
    Mass() = default;
    void registerProperties(ZtPropertyList* list) override;

    // mInverseMass is 0 when mMass is exactly 0, else 1 / mMass.
    void set(f32 m);
    void add(f32 m);
    f32 getMass() const { return mMass; }
    f32 getInverseMass() const { return mInverseMass; }

    f32 mMass = 0.f;
    f32 mInverseMass = 0.f;
};

class alignas(16) InertiaTensor : public ZtObject {
    ZT_OBJECT(InertiaTensor)

public:
    InertiaTensor();

    // mInertia = m with row 3 (0,0,0,1); inverse recomputed; rotation reset.
    void set(const ZtMatrix& m);
    // mInertia += m x scale over rows 0-2 (scale: the world's mInertiaScale).
    void add(const ZtMatrix& m, f32 scale = 1.f);
    // Rotated copies R^T.I.R and R^T.I^-1.R for the rotation of q.
    void rotate(const Quat& q);
    // In place t = R^T.t.R for the rotation given by three rows (row 3 of R
    // taken as 0001).
    static void rotateTensor(ZtMatrix* t, const ZtMatrix& rows);

    ZtMatrix mInertia;
    ZtMatrix mInverse;
    ZtMatrix mRotatedInertia;
    ZtMatrix mRotatedInverse;

private:
    void refresh();
};

f32 sphereMass(const ZtSphere& sphere, f32 density);
f32 capsuleMass(const ZtCapsule& capsule, f32 density);
f32 cylinderMass(const ZtCylinder& cylinder, f32 density);
f32 boxMass(const ZtOBB& box, f32 density);

ZtMatrix sphereTensor(const ZtSphere& sphere, f32 m);
ZtMatrix capsuleTensor(const ZtCapsule& capsule, f32 m);
ZtMatrix cylinderTensor(const ZtCylinder& cylinder, f32 m);
ZtMatrix boxTensor(const ZtOBB& box, f32 m);
// Row-form rotation taking (0,1,0) onto the unit direction u by the shortest
// arc (a half turn about z when u points nearly along -y).
ZtMatrix rotationFromY(const Vec4& u);

// Flags of the add-shape operations.
enum : u32 {
    ADD_SHAPE = 1,   // store the shape record
    ADD_TENSOR = 2,  // add the shape's tensor
    ADD_MASS = 4,    // add the shape's mass
};

class alignas(16) RigidBodyDesc {
public:
    RigidBodyDesc();

    void addSphere(const ZtSphere& sphere, f32 density, u32 materialId, u32 flags);
    void addCapsule(const ZtCapsule& capsule, f32 density, u32 materialId, u32 flags);
    void addCylinder(const ZtCylinder& cylinder, f32 density, u32 materialId, u32 flags);
    void addBox(const ZtOBB& box, f32 density, u32 materialId, u32 flags);

    InertiaTensor tensor;
    ShapeSet shapes;
    Vec4 position;
    Quat orientation{0.f, 0.f, 0.f, 1.f};
    Vec4 linearVelocity;  // per second
    Vec4 angularVelocity; // per second
    Mass mass;
    u32 flags = 0;
    f32 maxLinearSpeed = 0.f;  // per step
    f32 maxAngularSpeed = 0.f; // per step
    f32 linearDamping = 0.f;
    f32 angularDamping = 0.f;
    f32 staticFriction = 0.f;
    f32 kineticFriction = 0.f;
    f32 restitution = 0.f;
    // The world's mInertiaScale, applied to every tensor added.
    f32 inertiaScale = 1.f;

private:
    ShapeRecord* beginShape(u32 flags, f32 m, const ZtMatrix& t, u32 materialId);
};

} // namespace nPhysics
