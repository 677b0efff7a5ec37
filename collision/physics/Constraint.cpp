#include "collision/physics/Constraint.h"

#include "collision/physics/System.h"

#include <cfloat>
#include <cmath>

ZT_DEFINE_CLASS(nPhysics::Constraint::Object, nPhysics::Base, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(nPhysics::Constraint::SingleRecord, nPhysics::Constraint::Object, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(nPhysics::Constraint::BallJoint, nPhysics::Constraint::SingleRecord, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Constraint::Axis, nPhysics::Constraint::SingleRecord, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Constraint::Motor, nPhysics::Constraint::SingleRecord, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Constraint::Muscle, nPhysics::Constraint::SingleRecord, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Constraint::LimitedBall, nPhysics::Constraint::BallJoint, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(nPhysics::Constraint::ConeTwist, nPhysics::Constraint::LimitedBall, 0, 0);
ZT_DEFINE_CLASS(nPhysics::Constraint::Hinge, nPhysics::Constraint::LimitedBall, 0, 0);

namespace nPhysics {

namespace {
constexpr Vec4 kUnit[4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}};
const Quat kIdentity{0.f, 0.f, 0.f, 1.f};

void resetRowAxes(ConstraintRecord* r) {
    for (u32 i = 0; i < 4; ++i) r->rows[i].axis = kUnit[i];
}
void setRows(ConstraintRecord* r, u32 kind, u32 rows) {
    r->header.flags = (r->header.flags & 0xFFFF0000u) | (kind & 0xF) << 4 | (rows & 0xF);
}
Vec4 xyz(const Vec4& v) { return {v.x, v.y, v.z, 0.f}; }
} // namespace

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

f32 acosApprox(f32 w) {
    const f32 r = 1.0000001f - w;
    const f32 sq = std::sqrt(r > 0.f ? r : 0.f);
    return 1.5707964f - (2.379495f * w - 0.80822855f * w * w + 0.27844015f * w * w * w * r - 1.3617827f * w * sq);
}

f32 quatAngle(const Quat& qin) {
    const Quat q = qflip(qin);
    if (!(q.x * q.x + q.y * q.y + q.z * q.z > FLT_EPSILON && q.w < 0.99999988f)) return 0.f;
    return 2.f * acosApprox(q.w);
}

void planeSpace(const Vec4& n, Vec4* p, Vec4* q) {
    if (std::fabs(n.z) <= 0.70710677f) {
        const f32 k = rsqrtNewton(n.x * n.x + n.y * n.y);
        *p = {-n.y * k, n.x * k, 0.f, 0.f};
    } else {
        const f32 k = rsqrtNewton(n.y * n.y + n.z * n.z);
        *p = {0.f, -n.z * k, n.y * k, 0.f};
    }
    *p = normalize3(*p);
    *q = normalize3(cross3(n, *p));
}

// ---------------------------------------------------------------------------
// Row builders
// ---------------------------------------------------------------------------

RowErrors buildBallRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32) {
    const Vec4 armA = qrotate(a.orientation, r.area[0]);
    const Vec4 armB = qrotate(b.orientation, r.area[1]);
    r.area[2] = armA;
    r.area[3] = armB;
    RowErrors e;
    e.positionError = sub3(add3(a.position, armA), add3(b.position, armB));
    e.velocityError = sub3(sub3(add3(a.linearVelocity, cross3(a.angularVelocity, armA)),
                                add3(b.linearVelocity, cross3(b.angularVelocity, armB))),
                           r.targetVelocity);
    for (u32 i = 0; i < 3; ++i) {
        r.rows[i].lowerBound = -FLT_MAX;
        r.rows[i].upperBound = FLT_MAX;
    }
    return e;
}

RowErrors buildConeTwistRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32) {
    const Quat QA = qmul(a.orientation, r.area[0]);
    const Quat QB = qmul(b.orientation, r.area[1]);
    const Quat qrel = normalizeQ(qmul(qconj(QA), QB));
    const Vec4 zB = qrotate(qrel, {0.f, 0.f, 1.f, 0.f});
    const f32 s2 = 2.f + 2.f * zB.z;
    Quat qs;
    if (s2 > 1e-6f) {
        const f32 s = std::sqrt(s2);
        qs = {-zB.y / s, zB.x / s, 0.f, s * 0.5f};
    } else {
        // A half-turn swing: the arc from z to -z has no unique axis; take
        // the axis perpendicular to z that the frame B x axis gives.
        const Vec4 xB = qrotate(qrel, {1.f, 0.f, 0.f, 0.f});
        Vec4 axis = normalize3({xB.x, xB.y, 0.f, 0.f});
        if (dot3(axis, axis) < 0.5f) axis = {1.f, 0.f, 0.f, 0.f};
        qs = {axis.x, axis.y, 0.f, 0.f};
    }
    qs = qflip(qs);
    const Quat qt = qflip(qmul(qconj(qs), qrel));
    const f32 swing = quatAngle(qs);
    f32 twist = quatAngle(qt);
    if (qt.z < 0.f) twist = -twist;

    const ZtMatrix RA = quatRows(QA);
    if (swing >= FLT_EPSILON) {
        Vec4 sa = normalize3(xyz(qs));
        if (dot3(sa, sa) == 0.f) sa = {-1.f, 0.f, 0.f, 0.f};
        else sa = scale3(sa, -1.f);
        const f32 keep = r.rows[0].axis.w;
        r.rows[0].axis = rotateRows(RA, sa);
        r.rows[0].axis.w = keep;
    }
    Vec4 half = normalize3(add3(zB, {0.f, 0.f, 1.f, 0.f}));
    if (dot3(half, half) == 0.f) half = {0.f, 0.f, 1.f, 0.f}; // twist axes opposed
    const f32 keep1 = r.rows[1].axis.w, keep2 = r.rows[2].axis.w;
    r.rows[1].axis = rotateRows(RA, half);
    r.rows[1].axis.w = keep1;
    r.rows[2].axis = cross3(r.rows[0].axis, r.rows[1].axis);
    r.rows[2].axis.w = keep2;

    const f32 coneLimit = r.area[2].x, friction = r.area[2].y, negLower = r.area[2].z, upper = r.area[2].w;
    const f32 af = std::fabs(friction);
    RowErrors e;
    if (swing >= coneLimit || coneLimit < FLT_EPSILON) {
        r.rows[0].lowerBound = -FLT_MAX;
        r.rows[0].upperBound = 0.f;
        const f32 m = coneLimit - swing + kSlop;
        e.positionError.x = -(m < 0.f ? m : 0.f);
    } else {
        r.rows[0].lowerBound = -af;
        r.rows[0].upperBound = friction;
        e.positionError.x = 0.f;
    }
    const bool over = upper <= twist;
    const bool under = twist <= -negLower;
    r.rows[1].lowerBound = under ? -FLT_MAX : -af;
    r.rows[1].upperBound = over ? FLT_MAX : friction;
    if (over) {
        const f32 m = upper - twist;
        e.positionError.y = m < 0.f ? m : 0.f;
    } else if (under) {
        const f32 m = twist + negLower + kSlop;
        e.positionError.y = -(m < 0.f ? m : 0.f);
    } else {
        e.positionError.y = 0.f;
    }
    r.rows[2].lowerBound = -af;
    r.rows[2].upperBound = friction;
    e.positionError.z = 0.f;
    const Vec4 w = sub3(sub3(a.angularVelocity, b.angularVelocity), r.targetVelocity);
    e.velocityError = {dot3(r.rows[0].axis, w), dot3(r.rows[1].axis, w), dot3(r.rows[2].axis, w), 0.f};
    return e;
}

RowErrors buildHingeRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32) {
    const Vec4 aA = qrotate(a.orientation, r.area[0]);
    const Vec4 aB = qrotate(b.orientation, r.area[1]);
    Vec4 p, q;
    planeSpace(aA, &p, &q);
    const Vec4 c = cross3(aB, aA);
    RowErrors e;
    const f32 k0 = r.rows[0].axis.w, k1 = r.rows[1].axis.w, k2 = r.rows[2].axis.w;
    r.rows[0].axis = {p.x, p.y, p.z, k0};
    r.rows[1].axis = {q.x, q.y, q.z, k1};
    const Vec4 h = normalize3(add3(aA, aB));
    r.rows[2].axis = {h.x, h.y, h.z, k2};
    for (u32 i = 0; i < 2; ++i) {
        r.rows[i].lowerBound = -FLT_MAX;
        r.rows[i].upperBound = FLT_MAX;
    }
    e.positionError.x = dot3(p, c);
    e.positionError.y = dot3(q, c);

    const Quat qrel = qflip(qmul(qconj(a.orientation), b.orientation));
    f32 phi = quatAngle(qrel);
    if (dot3(normalize3(xyz(qrel)), r.area[0]) < 0.f) phi = -phi;
    const f32 friction = r.area[2].y, negLower = r.area[2].z, upper = r.area[2].w;
    const bool under = phi < -negLower;
    const bool over = phi > upper;
    r.rows[2].lowerBound = under ? -FLT_MAX : -friction;
    r.rows[2].upperBound = over ? FLT_MAX : friction;
    if (over) {
        const f32 m = upper - phi + kSlop;
        e.positionError.z = m < 0.f ? m : 0.f;
    } else if (under) {
        const f32 m = phi + negLower + kSlop;
        e.positionError.z = -(m < 0.f ? m : 0.f);
    }
    const Vec4 w = sub3(a.angularVelocity, b.angularVelocity);
    e.velocityError = {dot3(r.rows[0].axis, w), dot3(r.rows[1].axis, w), dot3(r.rows[2].axis, w), 0.f};
    return e;
}

namespace {
// Exact angle of a quaternion (flipped to w >= 0), 0 near identity or for a
// tiny axis; signed by the axis's z when `signed` is set.
f32 exactAngle(const Quat& qin, bool signedByZ) {
    const Quat q = qflip(qin);
    const f32 len2 = q.x * q.x + q.y * q.y + q.z * q.z;
    if (std::fabs(q.w) >= 0.999999f || len2 <= 1.0000001e-06f) return 0.f;
    const f32 a = 2.f * std::acos(q.w > 1.f ? 1.f : q.w);
    return (signedByZ && q.z < 0.f) ? -a : a;
}
} // namespace

RowErrors buildMuscleRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32) {
    const Quat frameA = r.area[0], frameB = r.area[1], target = r.area[2];
    const Quat Tp = qmul(qmul(qconj(frameA), target), frameA);
    const Quat QA = qmul(a.orientation, frameA);
    const Quat qrel = qmul(qconj(QA), qmul(b.orientation, frameB));
    const Quat e = normalizeQ(qmul(qconj(qrel), Tp));
    const Vec4 ze = qrotate(e, {0.f, 0.f, 1.f, 0.f});
    const f32 s2 = 2.f + 2.f * ze.z;
    Quat qs;
    if (s2 > 1e-6f) {
        const f32 s = std::sqrt(s2);
        qs = {-ze.y / s, ze.x / s, 0.f, s * 0.5f};
    } else {
        qs = {1.f, 0.f, 0.f, 0.f};
    }
    const Quat qt = qmul(qconj(qs), e);
    const f32 swing = exactAngle(qs, false);
    const f32 twist = exactAngle(qt, true);

    // Old axes with their impulses, for re-projection.
    Vec4 oldImpulse;
    for (u32 i = 0; i < 3; ++i) oldImpulse = add3(oldImpulse, scale3(r.rows[i].axis, r.rows[i].axis.w));

    const ZtMatrix RA = quatRows(QA);
    Vec4 row0 = xyz(r.rows[0].axis), row1 = xyz(r.rows[1].axis);
    const Vec4 row2 = rotateRows(RA, {0.f, 0.f, 1.f, 0.f});
    RowErrors out;
    if (swing >= 0.001f) {
        row0 = rotateRows(RA, normalize3(xyz(qs)));
        row1 = cross3(row2, row0);
        const f32 m = swing - kSlop;
        out.positionError.x = m > 0.f ? m : 0.f;
    }
    out.positionError.y = 0.f;
    if (twist <= 0.f) {
        const f32 m = twist + kSlop;
        out.positionError.z = m < 0.f ? m : 0.f;
    } else {
        const f32 m = twist - kSlop;
        out.positionError.z = m > 0.f ? m : 0.f;
    }
    const Vec4 rows[3] = {row0, row1, row2};
    const f32 strength[3] = {r.area[3].x, r.area[3].y, r.area[3].z};
    for (u32 i = 0; i < 3; ++i) {
        r.rows[i].axis = {rows[i].x, rows[i].y, rows[i].z, dot3(oldImpulse, rows[i])};
        r.rows[i].lowerBound = -strength[i];
        r.rows[i].upperBound = strength[i];
    }
    const Vec4 w = sub3(sub3(a.angularVelocity, b.angularVelocity), r.targetVelocity);
    out.velocityError = {dot3(rows[0], w), dot3(rows[1], w), dot3(rows[2], w), 0.f};
    return out;
}

RowErrors buildMotorRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32) {
    const Vec4 aA = qrotate(a.orientation, r.area[0]);
    const Vec4 aB = qrotate(b.orientation, r.area[1]);
    r.area[3] = aA;
    r.area[4] = aB;
    Vec4 p, q;
    planeSpace(aA, &p, &q);
    const Vec4 c = cross3(aB, aA);
    const Vec4 n = normalize3(aA);
    const Vec4 rows[3] = {p, q, n};
    for (u32 i = 0; i < 3; ++i) r.rows[i].axis = {rows[i].x, rows[i].y, rows[i].z, r.rows[i].axis.w};
    r.rows[0].lowerBound = r.rows[1].lowerBound = -FLT_MAX;
    r.rows[0].upperBound = r.rows[1].upperBound = FLT_MAX;
    r.rows[2].lowerBound = -r.area[2].x;
    r.rows[2].upperBound = -r.area[2].y;
    RowErrors e;
    e.positionError = {dot3(p, c), dot3(q, c), r.area[2].z, 0.f};
    const Vec4 w = sub3(a.angularVelocity, b.angularVelocity);
    e.velocityError = {0.f, 0.f, dot3(n, w), 0.f};
    return e;
}

RowErrors buildAxisRows(ConstraintRecord& r, const BodyMotion& a, const BodyMotion& b, f32 stepRate) {
    const Vec4 armA = qrotate(a.orientation, r.area[0]);
    const Vec4 armB = qrotate(b.orientation, r.area[1]);
    r.area[2] = armA;
    r.area[3] = armB;
    const Vec4 d = sub3(add3(a.position, armA), add3(b.position, armB));
    const Vec4 vrel = sub3(add3(a.linearVelocity, cross3(a.angularVelocity, armA)),
                           add3(b.linearVelocity, cross3(b.angularVelocity, armB)));
    const Vec4 u = qrotate(a.orientation, xyz(r.area[5]));
    const Vec4 v = qrotate(a.orientation, r.area[6]);
    const Vec4 w = cross3(u, v);
    const u32 rowCount = r.header.rowCount() == 4 ? 4 : 3;
    const Vec4 rows[4] = {u, v, w, u};
    RowErrors e;
    for (u32 i = 0; i < rowCount; ++i) {
        r.rows[i].axis = {rows[i].x, rows[i].y, rows[i].z, r.rows[i].axis.w};
        lane(e.velocityError, i) = dot3(rows[i], vrel);
    }
    f32& stiffness = r.area[4].x;
    f32& previousOffset = r.area[4].y;
    const f32 maxOffset = r.area[4].z, minOffset = r.area[4].w;
    for (u32 i = 1; i < 3; ++i) {
        r.rows[i].lowerBound = -FLT_MAX;
        r.rows[i].upperBound = FLT_MAX;
    }
    e.positionError.y = dot3(v, d);
    e.positionError.z = dot3(w, d);
    const f32 x = -dot3(u, d);
    if (x > maxOffset) {
        const f32 m = maxOffset - x + 1.f;
        e.positionError.x = m < 0.f ? m : 0.f;
        r.rows[0].lowerBound = 0.f;
        r.rows[0].upperBound = FLT_MAX;
    } else if (x < minOffset) {
        const f32 m = minOffset - x - 1.f;
        e.positionError.x = m > 0.f ? m : 0.f;
        r.rows[0].lowerBound = -FLT_MAX;
        r.rows[0].upperBound = 0.f;
    } else {
        e.positionError.x = 0.f;
        r.rows[0].lowerBound = r.rows[0].upperBound = 0.f;
    }
    if (rowCount == 4) {
        const f32 preload = r.area[5].w;
        const f32 s = dot3(u, d);
        const f32 ds = s - previousOffset;
        f32 lower, upper;
        if (s <= 0.f) {
            lower = 0.f;
            upper = preload - stiffness * s;
        } else {
            lower = -stiffness * s - preload;
            upper = 0.f;
        }
        const f32 c = ds * stepRate * 0.01f;
        const Vec4& k = r.targetVelocity; // compression-fast, rebound-fast, compression-slow, rebound-slow
        if (c > 0.f) {
            const f32 kk = c < 0.1f ? k.w : (c > 0.3f ? k.y : k.w + (c - 0.1f) * 5.f * (k.y - k.w));
            lower -= kk * ds;
        } else {
            const f32 kk = c > -0.1f ? k.z : (c < -0.3f ? k.x : k.z + (c + 0.1f) * -5.f * (k.x - k.z));
            upper -= kk * ds;
        }
        r.rows[3].lowerBound = lower < 0.f ? lower : 0.f;
        r.rows[3].upperBound = upper > 0.f ? upper : 0.f;
        e.positionError.w = s;
        e.velocityError.w = ds;
        previousOffset = s;
    }
    return e;
}

const RowBuilder kRowBuilders[8] = {buildBallRows,  buildAxisRows,   buildConeTwistRows, buildHingeRows,
                                    nullptr,        buildMuscleRows, buildMotorRows,     nullptr};

// ---------------------------------------------------------------------------
// Joint objects
// ---------------------------------------------------------------------------

namespace Constraint {

namespace {
void writeFlags(System* world, ConstraintRecord* r, u16 flags) {
    if (!r) return;
    r->header.setJointFlags(flags);
    if (world) world->getConstraintHeaders()[world->mJointPool.getDensePos(r->header.handle)].setJointFlags(flags);
}
} // namespace

void SingleRecord::setFlags(u16 flags) { writeFlags(mpWorld, record, flags); }
u16 SingleRecord::getFlags() const { return record ? record->header.jointFlags() : 0; }

bool SingleRecord::takeRecords(System* world) {
    mpWorld = world;
    record = world->takeConstraintRecord();
    return record != nullptr;
}

void SingleRecord::returnRecords() {
    if (mpWorld && record) mpWorld->returnConstraintRecord(record);
    record = nullptr;
}

void SingleRecord::fillHeader(ConstraintRecord* r, RigidBody* a, RigidBody* b, u32 k, u32 rows) const {
    ConstraintHeader& h = r->header;
    h.bodyIndexA = a ? a->mIndex : 0;
    h.bodyIndexB = b ? b->mIndex : (mpWorld ? mpWorld->mMaxBodies : 0);
    setRows(r, k, rows);
    h.setJointFlags(1);
    resetRowAxes(r);
    if (mpWorld) mpWorld->getConstraintHeaders()[mpWorld->mJointPool.getDensePos(h.handle)] = h;
}

void LimitedBall::setFlags(u16 flags) {
    writeFlags(mpWorld, record, flags);
    writeFlags(mpWorld, limitRecord, flags);
}

bool LimitedBall::takeRecords(System* world) {
    if (!SingleRecord::takeRecords(world)) return false;
    limitRecord = world->takeConstraintRecord();
    return limitRecord != nullptr;
}

void LimitedBall::returnRecords() {
    if (mpWorld && limitRecord) mpWorld->returnConstraintRecord(limitRecord);
    limitRecord = nullptr;
    SingleRecord::returnRecords();
}

void BallJoint::setup(const BallJointDesc& d) {
    if (!record) return;
    bodyA = d.bodyA;
    bodyB = d.bodyB;
    ConstraintRecord* r = record;
    const Vec4 pA = d.bodyA ? d.bodyA->mpState->position : Vec4{};
    const Quat qA = d.bodyA ? d.bodyA->mpState->orientation : kIdentity;
    r->area[0] = qunrotate(qA, sub3(d.pivot, pA));
    r->area[1] = d.bodyB ? qunrotate(d.bodyB->mpState->orientation, sub3(d.pivot, d.bodyB->mpState->position))
                         : xyz(d.pivot);
    fillHeader(r, d.bodyA, d.bodyB, KIND_BALL, 3);
    r->errorReduction = d.errorReduction;
    r->softness = d.softness;
    r->targetVelocity = Vec4{};
}

void BallJoint::setPivotA(const Vec4& p) {
    if (record) record->area[0] = p;
}
void BallJoint::setPivotB(const Vec4& p) {
    if (record) record->area[1] = p;
}

void ConeTwist::setup(const ConeTwistDesc& d) {
    if (!record || !limitRecord) return;
    BallJoint::setup(d);
    ConstraintRecord* r = limitRecord;
    fillHeader(r, d.bodyA, d.bodyB, KIND_CONE_TWIST, 3);
    r->area[0] = d.frameA;
    r->area[1] = d.frameB;
    r->area[2] = {d.coneLimit, d.friction, -d.twistLower, d.twistUpper};
    r->area[3] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    r->targetVelocity = Vec4{};
    r->errorReduction = d.errorReduction;
    r->softness = d.softness;
}

void ConeTwist::setFrameB(const Quat& q) {
    if (limitRecord) limitRecord->area[1] = q;
}

void ConeTwist::setTargetVelocities(const Vec4& linear, const Vec4& angular) {
    if (record) record->targetVelocity = linear;
    if (limitRecord) limitRecord->targetVelocity = angular;
}

void Hinge::setup(const HingeDesc& d) {
    if (!record || !limitRecord) return;
    BallJointDesc ball;
    ball.pivot = d.pivot;
    ball.bodyA = d.bodyA;
    ball.bodyB = d.bodyB;
    ball.errorReduction = d.errorReduction;
    ball.softness = d.softness;
    BallJoint::setup(ball);
    ConstraintRecord* r = limitRecord;
    const Quat qA = d.bodyA ? d.bodyA->mpState->orientation : kIdentity;
    r->area[0] = qunrotate(qA, d.axis);
    r->area[1] = d.bodyB ? qunrotate(d.bodyB->mpState->orientation, d.axis) : xyz(d.axis);
    r->area[2] = {0.f, d.friction, -d.lower, d.upper};
    fillHeader(r, d.bodyA, d.bodyB, KIND_HINGE, 3);
    r->errorReduction = d.errorReduction;
    r->softness = d.softness;
}

void Muscle::setup(const MuscleDesc& d) {
    if (!record) return;
    bodyA = d.bodyA;
    bodyB = d.bodyB;
    ConstraintRecord* r = record;
    fillHeader(r, d.bodyA, d.bodyB, KIND_MUSCLE, 3);
    r->area[0] = d.frameA;
    r->area[1] = d.frameB;
    r->area[2] = kIdentity;
    r->targetVelocity = Vec4{};
    // The description lists strength0, strength2, strength1: the second
    // value is the twist row's.
    r->area[3] = {d.strength0, d.strength1, d.strength2, 0.f};
    r->area[4] = kIdentity;
    r->errorReduction = d.errorReduction;
    r->softness = d.softness;
}

void Muscle::setTarget(const Quat& q) {
    if (record) record->area[2] = q;
}

void Muscle::setTargetVelocity(const Vec4& v) {
    if (record) record->targetVelocity = v;
}

} // namespace Constraint
} // namespace nPhysics
