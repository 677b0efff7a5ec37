#include "collision/physics/SolverKernels.h"

#include "collision/physics/Constraint.h"

#include <xmmintrin.h>

#include <cmath>

namespace nPhysics {

namespace {

const Vec4 kZeroRows[3] = {};

// 1/K from the processor's estimate; K = 0 (bodies of mass 0 that take
// impulses) gives 0, never infinity.
f32 recipEstimate(f32 k) {
    if (!(k > 0.f)) return 0.f;
    return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(k)));
}
f32 recipNewton(f32 k) {
    const f32 r = recipEstimate(k);
    return r * (2.f - k * r);
}
f32 rsqrtEstimate(f32 x) { return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x))); }

Vec4 withLane(const Vec4& v, f32 w) { return {v.x, v.y, v.z, w}; }
void addScaled(Vec4& to, const Vec4& v, f32 s) {
    to.x += v.x * s;
    to.y += v.y * s;
    to.z += v.z * s;
}
f32 sqrtf0(f32 x) { return x > 0.f ? std::sqrt(x) : 0.f; }

// ---- contacts ----

template <bool MA, bool MB, bool CONE>
void prepareContactImpl(ContactManifold& m, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                        VelocityDelta& db, const SolverParams& p) {
    f32 mA = MA ? a.solver.w : 0.f, mB = MB ? b.solver.w : 0.f;
    Vec4 IA[3] = {kZeroRows[0], kZeroRows[1], kZeroRows[2]}, IB[3] = {kZeroRows[0], kZeroRows[1], kZeroRows[2]};
    if constexpr (MA) {
        for (u32 i = 0; i < 3; ++i) IA[i] = a.invInertia[i];
    }
    if constexpr (MB) {
        for (u32 i = 0; i < 3; ++i) IB[i] = b.invInertia[i];
    }
    if constexpr (MA && MB) {
        // The body lower in a stack acts heavier against the one above.
        const s32 la = bodyLevel(a), lb = bodyLevel(b);
        if (la != lb) {
            f32& mass = la < lb ? mA : mB;
            Vec4* rows = la < lb ? IA : IB;
            mass *= p.levelMassScale;
            for (u32 i = 0; i < 3; ++i) rows[i] = scale3(rows[i], p.levelMassScale);
        }
    }
    const f32 c = sqrtf0(a.solver.x * b.solver.x);
    const f32 mus = sqrtf0(a.solver.y * b.solver.y);
    const f32 muk = sqrtf0(a.solver.z * b.solver.z);
    const u32 n = m.count();
    f32 mu;
    if constexpr (CONE) {
        f32 f = 1.f;
        if (n > 0) {
            Vec4 rA, rB, nSum;
            for (u32 i = 0; i < n; ++i) {
                rA = add3(rA, m.armA[i]);
                rB = add3(rB, m.armB[i]);
                nSum = add3(nSum, m.points[i][0].axis);
            }
            rA = scale3(rA, 1.f / f32(n));
            rB = scale3(rB, 1.f / f32(n));
            const Vec4 nb = normalize3(nSum);
            const Vec4 w = sub3(add3(a.linearVelocity, cross3(a.angularVelocity, rA)),
                                add3(b.linearVelocity, cross3(b.angularVelocity, rB)));
            const Vec4 wt = sub3(w, scale3(nb, dot3(w, nb)));
            const f32 wt2 = dot3(wt, wt);
            if (wt2 > 1.f) {
                const Vec4 cv = sub3(a.linearVelocity, b.linearVelocity);
                const Vec4 ct = sub3(cv, scale3(nb, dot3(cv, nb)));
                const f32 ct2 = dot3(ct, ct);
                const f32 s = std::sqrt(wt2 / (wt2 > ct2 ? wt2 : ct2));
                f = 2.f * p.slideCurve.get(s);
            }
        }
        mu = f * mus;
    } else {
        mu = m.slidingMask ? muk : mus;
    }
    m.inverseMassA = mA;
    m.inverseMassB = mB;
    for (u32 i = 0; i < n; ++i) {
        f32 bias = p.penetrationBias - 0.3f * lane(m.separation, i);
        if (bias < 0.f) bias = 0.f;
        const Vec4& rA = m.armA[i];
        const Vec4& rB = m.armB[i];
        const Vec4 velA = add3(a.linearVelocity, cross3(a.angularVelocity, rA));
        const Vec4 velB = add3(b.linearVelocity, cross3(b.angularVelocity, rB));
        for (u32 r = 0; r < 3; ++r) {
            ContactRow& row = m.points[i][r];
            const Vec4 d = withLane(row.axis, 0.f);
            const f32 lambda = row.axis.w;
            const Vec4 cA = cross3(rA, d), cB = cross3(rB, d);
            const Vec4 IcA = mulRows3(IA, cA), IcB = mulRows3(IB, cB);
            const f32 K = mA + mB + dot3(IcA, cA) + dot3(IcB, cB);
            const f32 u = dot3(d, sub3(velA, velB));
            if constexpr (MA) {
                addScaled(da.linear, d, mA * lambda);
                addScaled(da.angular, IcA, lambda);
            }
            if constexpr (MB) {
                addScaled(db.linear, d, -mB * lambda);
                addScaled(db.angular, IcB, -lambda);
            }
            const f32 k = CONE ? recipNewton(K) : recipEstimate(K);
            const f32 b0 = r == 0 ? bias : 0.f;
            row.angularA = withLane(IcA, (b0 - c * u) * k);
            row.angularB = withLane(IcB, -c * k);
        }
    }
    m.frictionLimits = CONE ? Vec4{mu, mu, mu, mu} : Vec4{mu, -mu, mu, -mu};
}

// Relative velocity change along a row from the accumulated deltas.
template <bool READ_A, bool READ_B>
f32 rowVelocity(const Vec4& d, const Vec4& rA, const Vec4& rB, const VelocityDelta& da, const VelocityDelta& db) {
    Vec4 v;
    if constexpr (READ_A) v = add3(da.linear, cross3(da.angular, rA));
    if constexpr (READ_B) v = sub3(v, add3(db.linear, cross3(db.angular, rB)));
    return dot3(d, v);
}

template <bool MA, bool MB>
void applyRow(const ContactRow& row, f32 delta, f32 mA, f32 mB, VelocityDelta& da, VelocityDelta& db) {
    if constexpr (MA) {
        addScaled(da.linear, row.axis, mA * delta);
        addScaled(da.angular, row.angularA, delta);
    }
    if constexpr (MB) {
        addScaled(db.linear, row.axis, -mB * delta);
        addScaled(db.angular, row.angularB, -delta);
    }
}

template <bool MA, bool MB, bool CONE>
void solveContactImpl(ContactManifold& m, VelocityDelta& da, VelocityDelta& db) {
    const f32 mA = m.inverseMassA, mB = m.inverseMassB;
    // The box variants never read a static body's change; the cone ones do.
    constexpr bool RA = MA || CONE, RB = MB || CONE;
    const u32 n = m.count();
    u32 mask = 0;
    for (u32 i = 0; i < n; ++i) {
        const Vec4& rA = m.armA[i];
        const Vec4& rB = m.armB[i];
        ContactRow& nr = m.points[i][0];
        const f32 un = rowVelocity<RA, RB>(nr.axis, rA, rB, da, db);
        f32 ln = nr.axis.w + nr.angularA.w + nr.angularB.w * un;
        if (ln < 0.f) ln = 0.f;
        applyRow<MA, MB>(nr, ln - nr.axis.w, mA, mB, da, db);
        nr.axis.w = ln;
        if constexpr (!CONE) {
            const f32 hi = m.frictionLimits.x * ln, lo = m.frictionLimits.y * ln;
            for (u32 r = 1; r < 3; ++r) {
                ContactRow& row = m.points[i][r];
                const f32 u = rowVelocity<RA, RB>(row.axis, rA, rB, da, db);
                const f32 value = row.axis.w + row.angularA.w + row.angularB.w * u;
                f32 l = value < hi ? value : hi;
                l = l > lo ? l : lo;
                if (l != value) mask = 0xFFFFFFFFu;
                applyRow<MA, MB>(row, l - row.axis.w, mA, mB, da, db);
                row.axis.w = l;
            }
        } else {
            ContactRow& r1 = m.points[i][1];
            ContactRow& r2 = m.points[i][2];
            const f32 u1 = rowVelocity<RA, RB>(r1.axis, rA, rB, da, db);
            const f32 u2 = rowVelocity<RA, RB>(r2.axis, rA, rB, da, db);
            f32 t1 = r1.axis.w + r1.angularA.w + r1.angularB.w * u1;
            f32 t2 = r2.axis.w + r2.angularA.w + r2.angularB.w * u2;
            const f32 limit = m.frictionLimits.y * ln;
            const f32 sum = t1 * t1 + t2 * t2;
            if (sum > limit * limit) {
                const f32 k = limit * rsqrtEstimate(sum);
                t1 *= k;
                t2 *= k;
            }
            applyRow<MA, MB>(r1, t1 - r1.axis.w, mA, mB, da, db);
            r1.axis.w = t1;
            applyRow<MA, MB>(r2, t2 - r2.axis.w, mA, mB, da, db);
            r2.axis.w = t2;
        }
    }
    if constexpr (!CONE) m.slidingMask = mask;
}

using PrepareContactFn = void (*)(ContactManifold&, const RigidBodyState&, const RigidBodyState&, VelocityDelta&,
                                  VelocityDelta&, const SolverParams&);
using SolveContactFn = void (*)(ContactManifold&, VelocityDelta&, VelocityDelta&);

void prepareNothing(ContactManifold&, const RigidBodyState&, const RigidBodyState&, VelocityDelta&, VelocityDelta&,
                    const SolverParams&) {}
void solveNothing(ContactManifold&, VelocityDelta&, VelocityDelta&) {}

const PrepareContactFn kPrepareContact[8] = {
    prepareContactImpl<true, true, false>, prepareContactImpl<true, false, false>,
    prepareContactImpl<false, true, false>, prepareNothing,
    prepareContactImpl<true, true, true>,  prepareContactImpl<true, false, true>,
    prepareContactImpl<false, true, true>, prepareNothing,
};
const SolveContactFn kSolveContact[8] = {
    solveContactImpl<true, true, false>, solveContactImpl<true, false, false>, solveContactImpl<false, true, false>,
    solveNothing,
    solveContactImpl<true, true, true>,  solveContactImpl<true, false, true>,  solveContactImpl<false, true, true>,
    solveNothing,
};

// ---- joints ----

template <bool MA, bool MB, bool LINEAR>
void prepareJointImpl(ConstraintRecord& r, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                      VelocityDelta& db, const SolverParams& p, f32 stepRate) {
    f32 mA = MA ? a.solver.w : 0.f, mB = MB ? b.solver.w : 0.f;
    Vec4 IA[3] = {kZeroRows[0], kZeroRows[1], kZeroRows[2]}, IB[3] = {kZeroRows[0], kZeroRows[1], kZeroRows[2]};
    if constexpr (MA) {
        for (u32 i = 0; i < 3; ++i) IA[i] = withLane(a.invInertia[i], 0.f);
    }
    if constexpr (MB) {
        for (u32 i = 0; i < 3; ++i) IB[i] = withLane(b.invInertia[i], 0.f);
    }
    if constexpr (MA && MB) {
        const s32 la = bodyLevel(a), lb = bodyLevel(b);
        if (la != lb) {
            f32& mass = la < lb ? mA : mB;
            Vec4* rows = la < lb ? IA : IB;
            mass *= p.levelMassScale;
            for (u32 i = 0; i < 3; ++i) rows[i] = scale3(rows[i], p.levelMassScale);
        }
    }
    for (u32 i = 0; i < 3; ++i) {
        r.invInertiaA[i] = IA[i];
        r.invInertiaB[i] = IB[i];
    }
    r.invInertiaA[0].w = mA;
    r.invInertiaB[0].w = mB;
    const u32 kind = r.header.kind();
    const RowBuilder builder = kind < 8 ? kRowBuilders[kind] : nullptr;
    RowErrors e;
    if (builder) e = builder(r, a.frame(), b.frame(), stepRate);
    const Vec4 rA = withLane(r.area[2], 0.f), rB = withLane(r.area[3], 0.f);
    const u32 rows = r.header.rowCount() < 4 ? r.header.rowCount() : 4;
    for (u32 i = 0; i < rows; ++i) {
        ConstraintRow& row = r.rows[i];
        const Vec4 d = withLane(row.axis, 0.f);
        const f32 lambda = row.axis.w;
        f32 K;
        Vec4 IcA, IcB;
        if constexpr (LINEAR) {
            const Vec4 cA = cross3(rA, d), cB = cross3(rB, d);
            IcA = mulRows3(IA, cA);
            IcB = mulRows3(IB, cB);
            K = mA + mB + dot3(cA, IcA) + dot3(cB, IcB);
            if constexpr (MA) addScaled(da.linear, d, mA * lambda);
            if constexpr (MB) addScaled(db.linear, d, -mB * lambda);
        } else {
            IcA = mulRows3(IA, d);
            IcB = mulRows3(IB, d);
            K = dot3(d, IcA) + dot3(d, IcB);
        }
        if constexpr (MA) addScaled(da.angular, IcA, lambda);
        if constexpr (MB) addScaled(db.angular, IcB, -lambda);
        const f32 k = recipNewton(K);
        row.scale = (r.softness - 1.f) * k;
        row.bias = ((r.softness - 1.f) * lane(e.velocityError, i) - r.errorReduction * lane(e.positionError, i)) * k;
    }
}

template <bool MA, bool MB, bool LINEAR>
void solveJointImpl(ConstraintRecord& r, VelocityDelta& da, VelocityDelta& db) {
    const f32 mA = r.invInertiaA[0].w, mB = r.invInertiaB[0].w;
    const Vec4 rA = withLane(r.area[2], 0.f), rB = withLane(r.area[3], 0.f);
    const u32 rows = r.header.rowCount() < 4 ? r.header.rowCount() : 4;
    for (u32 i = 0; i < rows; ++i) {
        ConstraintRow& row = r.rows[i];
        const Vec4 d = withLane(row.axis, 0.f);
        Vec4 v;
        if constexpr (LINEAR) {
            if constexpr (MA) v = add3(da.linear, cross3(da.angular, rA));
            if constexpr (MB) v = sub3(v, add3(db.linear, cross3(db.angular, rB)));
        } else {
            if constexpr (MA) v = da.angular;
            if constexpr (MB) v = sub3(v, db.angular);
        }
        const f32 u = dot3(d, v);
        f32 l = row.axis.w + row.bias + row.scale * u;
        l = l < row.upperBound ? l : row.upperBound;
        l = l > row.lowerBound ? l : row.lowerBound;
        const f32 delta = l - row.axis.w;
        row.axis.w = l;
        if constexpr (LINEAR) {
            if constexpr (MA) {
                addScaled(da.linear, d, mA * delta);
                addScaled(da.angular, mulRows3(r.invInertiaA, cross3(rA, d)), delta);
            }
            if constexpr (MB) {
                addScaled(db.linear, d, -mB * delta);
                addScaled(db.angular, mulRows3(r.invInertiaB, cross3(rB, d)), -delta);
            }
        } else {
            if constexpr (MA) addScaled(da.angular, mulRows3(r.invInertiaA, d), delta);
            if constexpr (MB) addScaled(db.angular, mulRows3(r.invInertiaB, d), -delta);
        }
    }
}

using PrepareJointFn = void (*)(ConstraintRecord&, const RigidBodyState&, const RigidBodyState&, VelocityDelta&,
                                VelocityDelta&, const SolverParams&, f32);
using SolveJointFn = void (*)(ConstraintRecord&, VelocityDelta&, VelocityDelta&);

void prepareJointNothing(ConstraintRecord&, const RigidBodyState&, const RigidBodyState&, VelocityDelta&,
                         VelocityDelta&, const SolverParams&, f32) {}
void solveJointNothing(ConstraintRecord&, VelocityDelta&, VelocityDelta&) {}

#define LINEAR_FAMILY_PREPARE                                                                                      \
    prepareJointImpl<true, true, true>, prepareJointImpl<true, false, true>, prepareJointImpl<false, true, true>, \
        prepareJointNothing
#define ANGULAR_FAMILY_PREPARE                                                                                        \
    prepareJointImpl<true, true, false>, prepareJointImpl<true, false, false>, prepareJointImpl<false, true, false>, \
        prepareJointNothing
#define NO_FAMILY_PREPARE prepareJointNothing, prepareJointNothing, prepareJointNothing, prepareJointNothing
#define LINEAR_FAMILY_SOLVE \
    solveJointImpl<true, true, true>, solveJointImpl<true, false, true>, solveJointImpl<false, true, true>, solveJointNothing
#define ANGULAR_FAMILY_SOLVE                                                                                      \
    solveJointImpl<true, true, false>, solveJointImpl<true, false, false>, solveJointImpl<false, true, false>, \
        solveJointNothing
#define NO_FAMILY_SOLVE solveJointNothing, solveJointNothing, solveJointNothing, solveJointNothing

// Four entries per kind 0-7: both bodies, A only, B only, none.
const PrepareJointFn kPrepareJoint[32] = {LINEAR_FAMILY_PREPARE,  LINEAR_FAMILY_PREPARE,  ANGULAR_FAMILY_PREPARE,
                                          ANGULAR_FAMILY_PREPARE, NO_FAMILY_PREPARE,      ANGULAR_FAMILY_PREPARE,
                                          ANGULAR_FAMILY_PREPARE, NO_FAMILY_PREPARE};
const SolveJointFn kSolveJoint[32] = {LINEAR_FAMILY_SOLVE,  LINEAR_FAMILY_SOLVE,  ANGULAR_FAMILY_SOLVE,
                                      ANGULAR_FAMILY_SOLVE, NO_FAMILY_SOLVE,      ANGULAR_FAMILY_SOLVE,
                                      ANGULAR_FAMILY_SOLVE, NO_FAMILY_SOLVE};

} // namespace

SolverParams defaultSolverParams(f32 stepRate, f32 allowedPenetration) {
    SolverParams p;
    p.levelMassScale = 0.71428573f;
    p.penetrationBias = -(allowedPenetration * 0.3f * 60.f / stepRate);
    const f32 keys[4] = {0.f, 0.15f, 0.6f, 1.f};
    const f32 values[4] = {0.5f, 0.65f, 0.35f, 0.2f};
    for (u32 i = 0; i < 4; ++i) {
        p.slideCurve.x[i] = keys[i];
        p.slideCurve.y[i] = values[i];
    }
    return p;
}

void prepareContact(ContactManifold& m, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                    VelocityDelta& db, const SolverParams& params) {
    const u32 index = contactKernelIndex(solverFlags(a), solverFlags(b));
    m.state = (m.state & ~0x0F000000u) | index << 24;
    kPrepareContact[index](m, a, b, da, db, params);
}

void solveContact(ContactManifold& m, VelocityDelta& da, VelocityDelta& db, const SolverParams&) {
    kSolveContact[(m.state >> 24) & 7](m, da, db);
}

void prepareContactBatch(const BatchEntry* entries, u32 count, const SolverTables& t) {
    for (u32 i = 0; i < count; ++i) {
        const BatchEntry& e = entries[i];
        prepareContact(t.blocks[e.block], t.states[e.bodyA], t.states[e.bodyB], t.deltas[e.bodyA], t.deltas[e.bodyB],
                       *t.params);
    }
}

void solveContactBatch(const BatchEntry* entries, u32 count, const SolverTables& t) {
    for (u32 i = 0; i < count; ++i) {
        const BatchEntry& e = entries[i];
        kSolveContact[(t.blocks[e.block].state >> 24) & 7](t.blocks[e.block], t.deltas[e.bodyA], t.deltas[e.bodyB]);
    }
}

void prepareJoint(ConstraintRecord& r, const RigidBodyState& a, const RigidBodyState& b, VelocityDelta& da,
                  VelocityDelta& db, const SolverParams& params, f32 stepRate) {
    const u32 index = jointKernelIndex(r.header.kind() & 7, solverFlags(a), solverFlags(b));
    r.header.flags = (r.header.flags & ~0xFF00u) | index << 8;
    kPrepareJoint[index](r, a, b, da, db, params, stepRate);
}

void solveJoint(ConstraintRecord& r, VelocityDelta& da, VelocityDelta& db) {
    kSolveJoint[(r.header.flags >> 8) & 31](r, da, db);
}

void prepareJointBatch(const BatchEntry* entries, u32 count, const SolverTables& t) {
    for (u32 i = 0; i < count; ++i) {
        const BatchEntry& e = entries[i];
        prepareJoint(t.joints[e.block], t.states[e.bodyA], t.states[e.bodyB], t.deltas[e.bodyA], t.deltas[e.bodyB],
                     *t.params, t.stepRate);
    }
}

void solveJointBatch(const BatchEntry* entries, u32 count, const SolverTables& t) {
    for (u32 i = 0; i < count; ++i) {
        const BatchEntry& e = entries[i];
        solveJoint(t.joints[e.block], t.deltas[e.bodyA], t.deltas[e.bodyB]);
    }
}

// ---------------------------------------------------------------------------
// Integration
// ---------------------------------------------------------------------------

namespace {

constexpr u32 kSkipIntegration = 0x818010;

void resetQuiet(RigidBodyDynamics& d, u32& flags) {
    flags &= ~(BODY_QUIET | BODY_STAGE);
    d.sleepCounter = 0;
}

// Damping, low-speed damping and the speed limit; returns the squared speed
// after the low-speed damping, before the limit.
f32 damp(Vec4& v, f32 factor, f32 lowSq, f32 lowFactor, f32 maxSpeed) {
    v = withLane(scale3(v, factor), v.w);
    f32 s = dot3(v, v);
    if (s < lowSq) {
        v = withLane(scale3(v, lowFactor), v.w);
        s = dot3(v, v);
    }
    if (s > maxSpeed * maxSpeed) v = withLane(scale3(v, maxSpeed / std::sqrt(s)), v.w);
    return s;
}

} // namespace

void dampAndTestQuiet(RigidBodyState& s, RigidBodyDynamics& d, u32& flags, const IntegrationParams& p) {
    if (flags & BODY_NO_DAMPING) {
        resetQuiet(d, flags);
        return;
    }
    const f32 sv = damp(s.linearVelocity, d.linearDamping, p.lowSpeedLinearSq, p.lowSpeedLinearFactor,
                        d.maxLinearSpeed);
    const f32 sw = damp(s.angularVelocity, d.angularDamping, p.lowSpeedAngularSq, p.lowSpeedAngularFactor,
                        d.maxAngularSpeed);
    if (sv < p.quietLinearSq && sw < p.quietAngularSq && (flags & BODY_QUIET_TRACKING)) {
        if (!(flags & BODY_QUIET)) {
            d.quietPosition[0] = s.position.x;
            d.quietPosition[1] = s.position.y;
            d.quietPosition[2] = s.position.z;
            d.quietOrientation = s.orientation;
            d.sleepCounter = 0;
            flags |= BODY_QUIET;
            return;
        }
        const Vec4 drift = sub3(s.position, {d.quietPosition[0], d.quietPosition[1], d.quietPosition[2], 0.f});
        if (dot3(drift, drift) < p.quietDriftSq && std::fabs(s.orientation.dot(d.quietOrientation)) > p.quietTurnDot) {
            ++d.sleepCounter;
            return;
        }
    }
    resetQuiet(d, flags);
}

void integrateBody(RigidBodyState& s, const VelocityDelta& delta, RigidBodyDynamics& d, u32& flags,
                   const IntegrationParams& p) {
    if (flags & kSkipIntegration) return;
    if (bodyLevel(s) == 127) flags &= ~BODY_QUIET_TRACKING;
    else flags |= BODY_QUIET_TRACKING;
    // The fourth lanes carry the level and the solver flags: only x, y, z
    // take the change.
    addScaled(s.linearVelocity, delta.linear, 1.f);
    addScaled(s.angularVelocity, delta.angular, 1.f);
    dampAndTestQuiet(s, d, flags, p);
    s.position = withLane(add3(s.position, s.linearVelocity), s.position.w);
    const Vec4& w = s.angularVelocity;
    const Quat spin = qmul({w.x, w.y, w.z, 0.f}, s.orientation);
    Quat q = s.orientation;
    q = {q.x + 0.5f * spin.x, q.y + 0.5f * spin.y, q.z + 0.5f * spin.z, q.w + 0.5f * spin.w};
    s.orientation = normalizeQ(q);
}

} // namespace nPhysics
