#include "collision/physics/ContactManifold.h"

#include "collision/physics/Constraint.h"

#include <cmath>

namespace nPhysics {

namespace {

Vec4 withImpulse(const Vec4& dir, f32 impulse) { return {dir.x, dir.y, dir.z, impulse}; }

void storePoint(ContactManifold& m, u32 j, const Vec4& Q, const Vec4& QB, const Vec4& rA, const Vec4& rB, f32 sep,
                const Vec4& N, const Vec4& v, bool keepImpulses) {
    m.localAnchorA[j] = Q;
    m.localAnchorB[j] = QB;
    m.armA[j] = rA;
    m.armB[j] = rB;
    lane(m.separation, j) = sep;
    Vec4 t1, t2;
    const Vec4 tv = sub3(v, scale3(N, dot3(v, N)));
    if (dot3(tv, tv) > 1.0000001e-06f) {
        t1 = normalize3(tv);
        t2 = normalize3(cross3(t1, N));
    } else {
        planeSpace(N, &t1, &t2);
    }
    const Vec4 dirs[3] = {N, t1, t2};
    for (u32 r = 0; r < 3; ++r) {
        const f32 impulse = keepImpulses ? m.points[j][r].axis.w : 0.f;
        m.points[j][r].axis = withImpulse(dirs[r], impulse);
    }
}

} // namespace

void copyManifoldPoint(ContactManifold& m, u32 from, u32 to) {
    lane(m.separation, to) = lane(m.separation, from);
    m.localAnchorA[to] = m.localAnchorA[from];
    m.localAnchorB[to] = m.localAnchorB[from];
    m.armA[to] = m.armA[from];
    m.armB[to] = m.armB[from];
    for (u32 r = 0; r < 3; ++r) m.points[to][r].axis = m.points[from][r].axis;
}

void refreshManifold(ContactManifold& m, const RigidBodyFrame& a, const RigidBodyFrame& b, const ManifoldParams& p) {
    const u32 n = m.count();
    if (n == 0) {
        m.setCount(0);
        return;
    }
    const ZtMatrix RA = quatRows(a.orientation), RB = quatRows(b.orientation);
    u32 k = 0;
    for (u32 i = 0; i < n; ++i) {
        const Vec4 armA = rotateRows(RA, m.localAnchorA[i]);
        const Vec4 armB = rotateRows(RB, m.localAnchorB[i]);
        const Vec4 d = sub3(add3(a.position, armA), add3(b.position, armB));
        const Vec4& normal = m.points[i][0].axis;
        const f32 s = dot3(normal, d);
        if (s > p.breakingSeparation) continue;
        const Vec4 drift = sub3(d, scale3(normal, s));
        if (dot3(drift, drift) > p.maxDriftSq) continue;
        if (k != i) {
            for (u32 r = 0; r < 3; ++r) m.points[k][r].axis = m.points[i][r].axis;
            m.localAnchorA[k] = m.localAnchorA[i];
            m.localAnchorB[k] = m.localAnchorB[i];
        }
        m.armA[k] = armA;
        m.armB[k] = armB;
        lane(m.separation, k) = s;
        ++k;
    }
    m.setCount(k);
}

void addContactPoint(ContactManifold& m, const RigidBodyFrame& a, const RigidBodyFrame& b, const ContactPoint& c,
                     const ManifoldParams& p) {
    const Vec4 p0 = {c.pointA.x, c.pointA.y, c.pointA.z, 0.f};
    const f32 sep = c.pointA.w;
    const Vec4 N = {c.normal.x, c.normal.y, c.normal.z, 0.f};
    const Vec4 rA = sub3(p0, a.position), rB = sub3(c.pointB, b.position);
    const ZtMatrix RA = quatRows(a.orientation);
    const Vec4 Q = unrotateRows(RA, rA);
    const Vec4 QB = qunrotate(b.orientation, rB);
    const Vec4 v = sub3(add3(a.linearVelocity, cross3(a.angularVelocity, rA)),
                        add3(b.linearVelocity, cross3(b.angularVelocity, rB)));
    const u32 n = m.count();
    if (n < 2) {
        storePoint(m, n, Q, QB, rA, rB, sep, N, v, false);
        m.setCount(n + 1);
        return;
    }
    Vec4 d[4];
    for (u32 i = 0; i < n; ++i) {
        d[i] = sub3(Q, m.localAnchorA[i]);
        if (dot3(d[i], d[i]) < p.mergeDistanceSq) {
            storePoint(m, i, Q, QB, rA, rB, sep, N, v, true);
            return;
        }
    }
    if (n == 2) {
        // The offsets are in A's body frame: the normal is turned into it too.
        const Vec4 NA = unrotateRows(RA, N);
        if (std::fabs(dot3(cross3(d[0], d[1]), NA)) < 0.001f) {
            const u32 slot = dot3(d[1], d[1]) < dot3(d[0], d[0]) ? 1 : 0;
            storePoint(m, slot, Q, QB, rA, rB, sep, N, v, true);
            return;
        }
    }
    const Vec4* P = m.localAnchorA;
    bool positive[4] = {};
    u32 mCount = 0, ea = 0, eb = 0, ec = 0;
    for (u32 k = 0; k < n; ++k) {
        const Vec4 e = k + 1 < n ? sub3(P[k + 1], P[k]) : sub3(P[0], P[n - 1]);
        positive[k] = dot3(cross3(e, d[k]), P[k]) > 0.f;
        if (positive[k]) {
            ++mCount;
            ea = k;
            if (k + 1 < n) ec = k;
        } else {
            eb = k;
        }
    }
    if (positive[n - 1] && ec != 0) ec = n - 1;

    u32 slot;
    switch (mCount) {
        case 1:
            if (n < 4) {
                slot = ea + 1;
                for (u32 s = n; s > slot; --s) copyManifoldPoint(m, s - 1, s);
                storePoint(m, slot, Q, QB, rA, rB, sep, N, v, false);
                m.setCount(n + 1);
                return;
            } else {
                const u32 a1 = (ea + 1) & 3, am1 = (ea + 3) & 3;
                const Vec4 e1 = sub3(P[(a1 + 1) & 3], P[a1]);
                const Vec4 c1 = cross3(e1, d[a1]);
                const Vec4 c2 = cross3(sub3(P[am1], P[ea]), d[ea]);
                slot = dot3(c2, c2) < dot3(c1, c1) ? ea : a1;
            }
            break;
        case 2: slot = ec; break;
        case 3:
            switch (eb) {
                case 0: slot = 2; break;
                case 1: slot = 0; break;
                case 2:
                    copyManifoldPoint(m, 3, 0);
                    slot = 1;
                    break;
                default:
                    copyManifoldPoint(m, 3, 2);
                    slot = 1;
                    break;
            }
            break;
        default: return; // sees no edge, or all of them: discarded
    }
    storePoint(m, slot, Q, QB, rA, rB, sep, N, v, false);
}

void ContactEventRecord::setFrames(const RigidBodyFrame& a, const RigidBodyFrame& b) {
    const Vec4* fa = &a.position;
    const Vec4* fb = &b.position;
    for (u32 k = 0; k < 4; ++k) {
        rows[2 * k] = fa[k];
        rows[2 * k + 1] = fb[k];
    }
}

} // namespace nPhysics
