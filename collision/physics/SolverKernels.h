#pragma once
// Kernels of the world's sequential-impulse solver: contact rows, joint
// rows and the per-body integration with its quiet test.
//
// Velocities are per step. The solver reads each body's `RigidBodyState`:
// its linear velocity carries the body's level (signed integer bits) in the
// fourth lane, its angular velocity the solver flags (bit 0: takes no
// impulse; bit 2: sliding-ratio friction), and `solver` the step row
// (1 + restitution, static friction, kinetic friction, inverse mass).

#include "collision/physics/ContactManifold.h"
#include "framework/geometry/ZtGeomCurves.h"

#include <bit>

namespace nPhysics {

struct ConstraintRecord;

// Change of a body's velocities accumulated by the solver in one step.
struct alignas(16) VelocityDelta {
    Vec4 linear;
    Vec4 angular;
};
static_assert(sizeof(VelocityDelta) == 32);

struct BatchEntry {
    u32 block; // contact block or joint record index
    u16 bodyA;
    u16 bodyB;
};

struct SolverParams {
    f32 levelMassScale = 5.f / 7.f;
    f32 penetrationBias = -0.15f; // -(0.3 x allowed penetration x 60 / step rate)
    f32 spare[2] = {};
    ZtHermiteCurve slideCurve;
};
// The defaults of the world: the level scale 5/7, the bias of half a unit
// of allowed penetration, and the sliding curve (0, 0.15, 0.6, 1) ->
// (0.5, 0.65, 0.35, 0.2).
SolverParams defaultSolverParams(f32 stepRate, f32 allowedPenetration = 0.5f);

inline s32 bodyLevel(const RigidBodyState& s) { return std::bit_cast<s32>(s.linearVelocity.w); }
inline u32 solverFlags(const RigidBodyState& s) { return std::bit_cast<u32>(s.angularVelocity.w); }
inline void setBodyLevel(RigidBodyState& s, s32 level) { s.linearVelocity.w = std::bit_cast<f32>(level); }
inline void setSolverFlags(RigidBodyState& s, u32 flags) { s.angularVelocity.w = std::bit_cast<f32>(flags); }

// Kernel index of a pair from the two bodies' solver flags.
inline u32 contactKernelIndex(u32 flagsA, u32 flagsB) { return ((flagsA | flagsB) & 4) | (flagsA & 1) << 1 | (flagsB & 1); }
inline u32 jointKernelIndex(u32 kind, u32 flagsA, u32 flagsB) { return ((kind * 2) | (flagsA & 1)) * 2 | (flagsB & 1); }

// The tables a batch function reads.
struct SolverTables {
    RigidBodyState* states = nullptr;
    VelocityDelta* deltas = nullptr;
    ContactManifold* blocks = nullptr;
    ConstraintRecord* joints = nullptr;
    const SolverParams* params = nullptr;
    f32 stepRate = 60.f;
};

void prepareContact(ContactManifold& m, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                    VelocityDelta& db, const SolverParams& params);
void solveContact(ContactManifold& m, VelocityDelta& da, VelocityDelta& db, const SolverParams& params);
void prepareContactBatch(const BatchEntry* entries, u32 count, const SolverTables& t);
void solveContactBatch(const BatchEntry* entries, u32 count, const SolverTables& t);

void prepareJoint(ConstraintRecord& r, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                  VelocityDelta& db, const SolverParams& params, f32 stepRate);
void solveJoint(ConstraintRecord& r, VelocityDelta& da, VelocityDelta& db);
void prepareJointBatch(const BatchEntry* entries, u32 count, const SolverTables& t);
void solveJointBatch(const BatchEntry* entries, u32 count, const SolverTables& t);

// Low-speed damping and quiet thresholds of the integration, per step:
// below 0.01 cm and about 0.0032 rad per step (0.6 cm/s and 0.19 rad/s) a
// body's velocities are halved every step, and a body is quiet only inside
// that band. A quiet body keeps its stage contacts without a new query, so
// the kept points stay where they were while it still moves: a body rolling
// slower than a quiet band that reached beyond the low-speed band would roll
// on over its old contact points, which hold it up behind its centre and
// feed the roll from gravity, at the edge of the band for good, whatever its
// damping. Inside the low-speed band the halving wins and it stops.
struct IntegrationParams {
    f32 lowSpeedLinearFactor = 0.5f;
    f32 lowSpeedLinearSq = 1e-4f;
    f32 lowSpeedAngularFactor = 0.5f;
    f32 lowSpeedAngularSq = 1e-5f;
    f32 quietLinearSq = 1e-4f;
    f32 quietAngularSq = 1e-5f;
    f32 quietDriftSq = 9.0f;
    f32 quietTurnDot = 0.999f;
};

void integrateBody(RigidBodyState& state, const VelocityDelta& delta, RigidBodyDynamics& dynamics, u32& flags,
                   const IntegrationParams& params);
void dampAndTestQuiet(RigidBodyState& state, RigidBodyDynamics& dynamics, u32& flags, const IntegrationParams& params);

} // namespace nPhysics
