#pragma once
// Persistent contact manifold of a body pair: at most four points, refreshed
// against the bodies' new poses each step, with accumulated impulses kept
// for the solver's warm start.

#include "collision/physics/RigidBody.h"

namespace nPhysics {

struct PairEntry;

// The deepest contact of a shape pair: point on A (w = separation), point
// on B, normal from B towards A.
struct alignas(16) ContactPoint {
    Vec4 pointA;
    Vec4 pointB;
    Vec4 normal;
};

struct alignas(16) ContactRow {
    Vec4 axis;     // direction; w = accumulated impulse
    Vec4 angularA; // solver's; w = bias
    Vec4 angularB; // solver's; w = scale
};

struct alignas(16) ContactManifold {
    u32 bodyIndexA = 0;
    u32 bodyIndexB = 0;
    u32 state = 0; // 28-31 point count, 24-27 kernel index, 0-23 points added this step
    u16 shapeIdA = 0;
    u16 shapeIdB = 0;
    Vec4 frictionLimits;
    Vec4 separation;
    u32 slidingMask = 0;
    u32 spare = 0;
    f32 inverseMassA = 0.f;
    f32 inverseMassB = 0.f;
    Vec4 armA[4];
    Vec4 armB[4];
    ContactRow points[4][3]; // normal, tangent 1, tangent 2
    Vec4 localAnchorA[4];
    Vec4 localAnchorB[4];

    u32 count() const { return state >> 28; }
    void setCount(u32 n) { state = (state & 0x0FFFFFFFu) | (n << 28); }
};

struct ManifoldParams {
    f32 breakingSeparation = 0.f;
    f32 maxDriftSq = 0.f;
    f32 mergeDistanceSq = 0.f;
};

void refreshManifold(ContactManifold& m, const RigidBodyFrame& a, const RigidBodyFrame& b, const ManifoldParams& p);
void addContactPoint(ContactManifold& m, const RigidBodyFrame& a, const RigidBodyFrame& b, const ContactPoint& c,
                     const ManifoldParams& p);
void copyManifoldPoint(ContactManifold& m, u32 from, u32 to);

struct alignas(16) ContactEventRecord {
    const PairEntry* pair = nullptr;
    ContactManifold* manifold = nullptr;
    RigidBody* bodyA = nullptr;
    RigidBody* bodyB = nullptr;
    Vec4 rows[8]; // A, B interleaved: positions, orientations, linear, angular

    ContactEventRecord() = default;
    ContactEventRecord(const RigidBodyFrame& a, const RigidBodyFrame& b) { setFrames(a, b); }
    void setFrames(const RigidBodyFrame& a, const RigidBodyFrame& b);
};

} // namespace nPhysics
