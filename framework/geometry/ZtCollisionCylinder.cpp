// Overlap tests and contact queries of cylinders with flat caps, and the
// crossings of line kinds with a cap disc.

#include "framework/geometry/ZtCollisionCylinder.h"

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

// The nearest axis point counts as lying at the p1 end within this.
constexpr f32 END_MARGIN = 0.001f;
// Slack on the squared length of the segment crossings of the contact queries.
constexpr f32 DISC_SLACK = 0.1f;
// Rounding allowance of a cap crossing at the rim, per unit of the
// magnitudes involved.
constexpr f32 RIM_SLACK = 4.f * EPSILON;
// A crossing of the cap's plane at a grazing angle is uncertain along the
// segment by the rounding over the angle's sine; beyond this ratio the
// allowance stops growing.
constexpr f32 RIM_SLOPE_LIMIT = 1000.f;

f32 maxAbs(const ZtVector3& v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

// Rotation of the triangle test: below this a.y the shortest arc to +Y is
// replaced by a half turn ...
constexpr f32 HALF_TURN_COSINE = -0.999f;
// ... about an axis across a, chosen away from a component below this.
constexpr f32 AXIS_CHOICE = 0.01f;
// A ray whose direction makes at least this cosine with the axis leaves
// through the cap at p1; any other is tried against the cap at p0.
constexpr f32 CAP_B_COSINE = 0.999f;

using ZtCollisionVec::lengthSq;
using ZtCollisionVec::transformPoint;
using ZtCollisionVec::normalized;

ZtVector3 vec(const ZtFloat3& v) { return {v.x, v.y, v.z}; }

void store(f32* out, f32 value) {
    if (out != nullptr) *out = value;
}

void write(Contact* c, const ZtVector3& p, const ZtVector3& n, f32 distance, f32 t, u8 hit) {
    if (c != nullptr) c->set(p, n, distance, t, hit);
}

Contact blankRecord() {
    Contact c;
    c.distance = FLOAT_MAX;
    return c;
}

// The axis of a cylinder: e = p1 - p0, its length L and unit direction u.
// False (u = e, L = |e|) when L < EPSILON: such a cylinder has no direction.
struct Axis {
    ZtVector3 e;
    ZtVector3 u;
    f32 L = 0.f;
    f32 LSq = 0.f;
};

bool axisOf(const ZtCylinder* c, Axis& a) {
    a.e = c->p1 - c->p0;
    a.LSq = lengthSq(a.e);
    a.L = std::sqrt(a.LSq);
    if (!(a.L >= EPSILON)) {
        a.u = a.e;
        return false;
    }
    a.u = a.e * (1.f / a.L);
    return true;
}

ZtSphere ballOf(const ZtCylinder* c) { return ZtSphere{{c->p0.x, c->p0.y, c->p0.z}, c->r}; }

// The cap plane at p1 (outward normal u) and at p0 (outward normal -u).
ZtPlane capPlaneAtP1(const ZtCylinder* c, const ZtVector3& u) { return ZtPlane{{u.x, u.y, u.z}, -u.dot(c->p1)}; }
ZtPlane capPlaneAtP0(const ZtCylinder* c, const ZtVector3& u) {
    const ZtVector3 n = -u;
    return ZtPlane{{n.x, n.y, n.z}, -n.dot(c->p0)};
}

// The plane with normal n through q.
ZtPlane planeThrough(const ZtVector3& n, const ZtVector3& q) { return ZtPlane{{n.x, n.y, n.z}, -n.dot(q)}; }

f32 signedDistance(const ZtPlane& plane, const ZtVector3& p) { return vec(plane.normal).dot(p) + plane.d; }

// Unit direction of a segment (the zero vector for a segment of length 0)
// and its length.
ZtVector3 segmentDirection(const ZtLineSegment* s, f32* length) {
    const ZtVector3 d = s->p1 - s->p0;
    const f32 L = d.length();
    *length = L;
    return L > 0.f ? d * (1.f / L) : ZtVector3();
}

bool isPointSegment(const ZtLineSegment* s) { return lengthSq(s->p1 - s->p0) < EPSILON; }

// The rim radius of the cap at E toward w: the segment E -> E + w_r * r,
// w_r the part of w across the axis (normalised when long enough).
ZtLineSegment rimRadius(const ZtVector3& E, const ZtVector3& w, const ZtVector3& u, f32 r) {
    const ZtVector3 wr = normalized(w - u * w.dot(u));
    return ZtLineSegment{E, E + wr * r};
}

// Unit quaternion (x, y, z, w) and the rotation of a vector by it.
struct Quat {
    ZtVector3 v;
    f32 w = 1.f;
};

ZtVector3 rotate(const Quat& q, const ZtVector3& p) {
    // p + 2w (v x p) + 2 v x (v x p)
    const ZtVector3 t = q.v.cross(p) * 2.f;
    return p + t * q.w + q.v.cross(t);
}

// The rotation that takes the unit direction a onto +Y.
Quat rotationToUp(const ZtVector3& a) {
    Quat q;
    if (a.y >= HALF_TURN_COSINE) {
        const f32 s = std::sqrt(2.f * (1.f + a.y));
        const ZtVector3 up(0.f, 1.f, 0.f);
        q.v = a.cross(up) * (1.f / s);
        q.w = s * 0.5f;
        return q;
    }
    // Nearly -Y: a half turn about an axis across a.
    ZtVector3 ref;
    if (std::fabs(a.x) < AXIS_CHOICE)
        ref = ZtVector3(1.f, 0.f, 0.f);
    else if (std::fabs(a.y) < AXIS_CHOICE)
        ref = ZtVector3(0.f, 1.f, 0.f);
    else
        ref = ZtVector3(0.f, 0.f, 1.f);
    const ZtVector3 k = normalized(a.cross(ref));
    const f32 halfAngle = 1.5707964f; // pi / 2 in single precision
    q.v = k * f32(std::sin(double(halfAngle)));
    q.w = f32(std::cos(double(halfAngle)));
    return q;
}

// The contact query of the cylinder's point query at p, copied to the
// caller's record.
bool pointQuery(const ZtCylinder* cylinder, const ZtVector3& p, Contact* onCylinder) {
    Contact work = blankRecord();
    const bool inside = contactCylinderPoint(cylinder, &p, &work);
    if (onCylinder != nullptr) onCylinder->copy(&work);
    return inside;
}

// A cylinder without direction, met by a line kind whose point nearest p0 is
// `nearest`: the record of the point query there; true when that point lies
// in the ball {p0, r}.
bool ballQuery(const ZtCylinder* cylinder, const ZtVector3& nearest, Contact* onCylinder) {
    Contact work = blankRecord();
    contactCylinderPoint(cylinder, &nearest, &work);
    const bool met = cylinder->r * cylinder->r >= lengthSq(nearest - cylinder->p0);
    work.hit = met ? 1 : 0;
    if (onCylinder != nullptr) onCylinder->copy(&work);
    return met;
}

} // namespace

// ---------------------------------------------------------------------------
// Plane crossings and disc tests.
// ---------------------------------------------------------------------------

bool crossLinePlane(const ZtLine* line, const ZtPlane* plane, f32* outT) {
    const ZtVector3 n = vec(plane->normal);
    const f32 den = n.dot(line->dir);
    const f32 s = n.dot(line->from) + plane->d;
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) {
        *outT = FLOAT_MAX;
        return std::fabs(s) <= EPSILON;
    }
    *outT = -s / den;
    return true;
}

bool crossRayPlane(const ZtRay* ray, const ZtPlane* plane, f32* outT) {
    const ZtVector3 n = vec(plane->normal);
    const f32 den = n.dot(ray->dir);
    if (-PLANE_PARALLEL_EPSILON < den && den < PLANE_PARALLEL_EPSILON) {
        *outT = FLOAT_MAX;
        return false;
    }
    const f32 t = -(n.dot(ray->from) + plane->d) / den;
    *outT = t;
    return t >= 0.f;
}

bool testLineDisc(const ZtLine* line, const ZtPlane* plane, const ZtVector3* centre, f32 r, f32* outT,
                  ZtVector3* outPoint) {
    f32 t = 0.f;
    const bool crossed = crossLinePlane(line, plane, &t);
    const ZtVector3 P = line->from + line->dir * t;
    *outT = t;
    *outPoint = P;
    return crossed && r * r > lengthSq(P - *centre);
}

bool testRayDisc(const ZtRay* ray, const ZtPlane* plane, const ZtVector3* centre, f32 r, f32* outT,
                 ZtVector3* outPoint) {
    f32 t = 0.f;
    const bool crossed = crossRayPlane(ray, plane, &t);
    const ZtVector3 P = ray->from + ray->dir * t;
    *outT = t;
    *outPoint = P;
    return crossed && r * r > lengthSq(P - *centre);
}

bool testLineSegmentDisc(const ZtLineSegment* segment, const ZtPlane* plane, const ZtVector3* centre, f32 r,
                         f32* outT, ZtVector3* outPoint, f32 slack) {
    f32 t = 0.f;
    const bool crossed = testLineSegmentPlane(segment, plane, &t, slack);
    f32 L = 0.f;
    const ZtVector3 u = segmentDirection(segment, &L);
    const ZtVector3 P = segment->p0 + u * t;
    *outT = t;
    *outPoint = P;
    return crossed && r * r > lengthSq(P - *centre);
}

bool testLineDisc(const ZtLine* line, const ZtPlane* plane, const ZtVector3* centre, f32 r) {
    f32 t;
    ZtVector3 p;
    return testLineDisc(line, plane, centre, r, &t, &p);
}

bool testRayDisc(const ZtRay* ray, const ZtPlane* plane, const ZtVector3* centre, f32 r) {
    f32 t;
    ZtVector3 p;
    return testRayDisc(ray, plane, centre, r, &t, &p);
}

bool testLineSegmentDisc(const ZtLineSegment* segment, const ZtPlane* plane, const ZtVector3* centre, f32 r,
                         ZtVector3* outPoint) {
    f32 t;
    ZtVector3 p;
    const bool met = testLineSegmentDisc(segment, plane, centre, r, &t, &p, EPSILON);
    if (outPoint != nullptr) *outPoint = p;
    return met;
}

// ---------------------------------------------------------------------------
// Overlap tests.
// ---------------------------------------------------------------------------

bool testCylinderPoint(const ZtCylinder* cylinder, const ZtVector3* point) {
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testSpherePoint(&ball, point);
    }
    const ZtLine axisLine{cylinder->p0, a.u};
    if (distSqLinePoint(&axisLine, point) > cylinder->r * cylinder->r) return false;
    if ((cylinder->p0 - *point).dot(a.e) > 0.f) return false; // beyond the cap at p0
    if ((cylinder->p1 - *point).dot(a.e) < 0.f) return false; // beyond the cap at p1
    return true;
}

bool testCylinderLine(const ZtCylinder* cylinder, const ZtLine* line) {
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testSphereLine(&ball, line);
    }
    const ZtLine axisLine{cylinder->p0, a.u};
    f32 tau = 0.f;
    const f32 D = distSqLineLine(&axisLine, line, &tau, nullptr);
    const f32 r = cylinder->r;
    if (r * r < D) return false;
    if (tau >= 0.f && tau < a.L - END_MARGIN) return true; // through the side
    // The distance to the axis line is convex along the line, so a line that
    // reaches the body beyond an end crosses that end's disc.
    if (tau >= a.L - END_MARGIN) {
        const ZtPlane cap = capPlaneAtP1(cylinder, a.u);
        return testLineDisc(line, &cap, &cylinder->p1, r);
    }
    const ZtPlane cap = capPlaneAtP0(cylinder, a.u);
    return testLineDisc(line, &cap, &cylinder->p0, r);
}

bool testCylinderRay(const ZtCylinder* cylinder, const ZtRay* ray) {
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testSphereRay(&ball, ray);
    }
    const ZtLine axisLine{cylinder->p0, a.u};
    f32 tau = 0.f;
    const f32 D = distSqRayLine(ray, &axisLine, nullptr, &tau);
    const f32 r = cylinder->r;
    if (r * r < D) return false;
    if (tau >= 0.f && tau < a.L - END_MARGIN) return true;
    if (tau >= a.L - END_MARGIN) {
        const ZtPlane cap = capPlaneAtP1(cylinder, a.u);
        return testRayDisc(ray, &cap, &cylinder->p1, r);
    }
    const ZtPlane cap = capPlaneAtP0(cylinder, a.u);
    return testRayDisc(ray, &cap, &cylinder->p0, r);
}

bool testCylinderLineSegment(const ZtCylinder* cylinder, const ZtLineSegment* segment) {
    if (isPointSegment(segment)) return testCylinderPoint(cylinder, &segment->p0);
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testSphereLineSegment(&ball, segment);
    }
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    f32 sigma = 0.f;
    const f32 D = distSqLineSegmentLineSegment(&axis, segment, &sigma, nullptr);
    const f32 r = cylinder->r;
    if (D > r * r) return false;
    if (sigma > 0.f && sigma < a.L - END_MARGIN) return true;
    if (sigma <= 0.f) {
        const ZtPlane cap = capPlaneAtP0(cylinder, a.u);
        return testLineSegmentDisc(segment, &cap, &cylinder->p0, r);
    }
    const ZtPlane cap = capPlaneAtP1(cylinder, a.u);
    return testLineSegmentDisc(segment, &cap, &cylinder->p1, r);
}

bool testCylinderSphere(const ZtCylinder* cylinder, const ZtSphere* sphere) {
    Axis a;
    const bool hasAxis = axisOf(cylinder, a);
    if (!hasAxis) {
        const ZtSphere ball = ballOf(cylinder);
        return testSphereSphere(&ball, sphere);
    }
    const ZtVector3 c = sphere->center();
    const f32 rs = sphere->r;
    const f32 r = cylinder->r;
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    f32 sigma = 0.f;
    const f32 D = distSqLineSegmentPoint(&axis, &c, &sigma);
    if ((r + rs) * (r + rs) < D) return false;
    const bool awayFromP1 = std::fabs(sigma - a.L) > END_MARGIN;
    if (awayFromP1 && sigma > 0.f) return true; // the nearest axis point lies inside the body
    // The nearer cap decides through its rim radius toward the centre.
    const ZtVector3& E = awayFromP1 ? cylinder->p0 : cylinder->p1;
    const ZtLineSegment rim = rimRadius(E, c - E, a.u, r);
    return rs * rs >= distSqLineSegmentPoint(&rim, &c);
}

bool testCylinderCapsule(const ZtCylinder* cylinder, const ZtCapsule* capsule) {
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    const ZtLineSegment core{capsule->p0, capsule->p1};
    f32 sigma = 0.f;
    distSqLineSegmentLineSegment(&axis, &core, nullptr, &sigma);
    f32 L = 0.f;
    const ZtVector3 uc = segmentDirection(&core, &L);
    const ZtVector3 X = capsule->p0 + uc * sigma;
    const ZtSphere s{{X.x, X.y, X.z}, capsule->r};
    return testCylinderSphere(cylinder, &s);
}

bool testCylinderPlane(const ZtCylinder* cylinder, const ZtPlane* plane) {
    Axis a;
    const f32 r = cylinder->r;
    if (!axisOf(cylinder, a)) return r >= std::fabs(signedDistance(*plane, cylinder->p0));
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    f32 d0 = 0.f, d1 = 0.f, t = 0.f;
    Contact record = blankRecord();
    if (contactPlaneLineSegment(plane, &axis, &d0, &d1, &record, &t, 0)) return true;
    if (t > 0.f && t < a.L - END_MARGIN) return r > record.distance;
    const ZtVector3& E = t <= 0.f ? cylinder->p0 : cylinder->p1;
    // The record's normal points from the plane toward the cylinder; the rim
    // radius runs the other way.
    const ZtVector3 w = -record.normal * r;
    const ZtVector3 wr = normalized(w - a.u * w.dot(a.u));
    const ZtRay toPlane{E, wr};
    f32 tHit = 0.f;
    if (!contactRayPlane(&toPlane, plane, &tHit, nullptr, nullptr)) return false;
    return r > tHit;
}

bool testCylinderAABB(const ZtCylinder* cylinder, const ZtAABB* box) {
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testAABBSphere(box, &ball);
    }
    const f32 r = cylinder->r;
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    Contact record = blankRecord();
    f32 t = 0.f;
    if (contactAABBLineSegment(box, &axis, &record, &t)) return true;
    if (record.distance > r) return false;
    const ZtVector3 P = cylinder->p0 + a.u * t; // nearest axis point
    const ZtVector3 w = record.point - P;       // toward the nearest box point
    if (t > 0.f && t < a.L - END_MARGIN) return true;
    const ZtVector3& E = t <= 0.f ? cylinder->p0 : cylinder->p1;
    const ZtVector3 across = w - a.u * w.dot(a.u);
    // The nearest box point on the axis line beyond the cap: the disc faces
    // it flat and does not reach further than the axis end.
    if (lengthSq(across) < EPSILON) return false;
    const ZtLineSegment rim{E, E + normalized(across) * r};
    return testAABBLineSegment(box, &rim);
}

bool testCylinderOBB(const ZtCylinder* cylinder, const ZtOBB* box) {
    ZtMatrix inverse;
    inverse.inverse(box->coord); // the identity when coord is singular
    ZtCylinder local;
    local.p0 = transformPoint(inverse, cylinder->p0);
    local.p1 = transformPoint(inverse, cylinder->p1);
    local.r = cylinder->r;
    const ZtAABB localBox{-box->extent, box->extent};
    return testCylinderAABB(&local, &localBox);
}

bool testCylinderTriangle(const ZtCylinder* cylinder, const ZtTriangle* triangle) {
    Axis a;
    if (!axisOf(cylinder, a)) {
        const ZtSphere ball = ballOf(cylinder);
        return testTriangleSphere(triangle, &ball);
    }
    const f32 r = cylinder->r;
    const Quat q = rotationToUp(a.u);
    const ZtVector3& p0 = cylinder->p0;
    const ZtVector3 H = rotate(q, cylinder->p1 - p0);
    const ZtVector3 v[3] = {rotate(q, triangle->p0 - p0), rotate(q, triangle->p1 - p0), rotate(q, triangle->p2 - p0)};
    const ZtTriangle local{v[0], v[1], v[2]};
    const ZtLineSegment axis{ZtVector3(), H};
    if (testTriangleLineSegment(&local, &axis)) return true;
    // A corner within r of the axis line, at any height.
    for (const ZtVector3& p : v) {
        if (p.x * p.x + p.z * p.z < r * r) return true;
    }
    // An edge within r of the axis, met below the top cap.
    for (int i = 0; i < 3; ++i) {
        const ZtLineSegment edge{v[i], v[(i + 1) % 3]};
        f32 sigma = 0.f;
        const f32 D = distSqLineSegmentLineSegment(&edge, &axis, &sigma, nullptr);
        f32 L = 0.f;
        const ZtVector3 X = edge.p0 + segmentDirection(&edge, &L) * sigma;
        if (D < r * r && X.y < H.y) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Segment against cylinder.
// ---------------------------------------------------------------------------

bool contactLineSegmentCylinder(const ZtLineSegment* segment, const ZtCylinder* cylinder, f32* outT, Contact* onA,
                                Contact* onB) {
    Axis ax;
    if (!axisOf(cylinder, ax)) {
        const ZtSphere ball = ballOf(cylinder);
        return contactLineSegmentSphere(segment, &ball, outT, onA, onB);
    }
    const f32 H = ax.L;
    const ZtVector3& w = ax.u;
    const f32 r = cylinder->r;
    const ZtVector3 d = segment->p1 - segment->p0;
    const f32 L = d.length();
    const ZtVector3 u = L < EPSILON ? d : d * (1.f / L);
    const bool inside = testCylinderPoint(cylinder, &segment->p0);

    const ZtVector3* capCentre = nullptr;
    f32 capPos = 0.f;
    if (1.f - std::fabs(u.dot(w)) <= PARALLEL_EPSILON) {
        // Along the axis: the end disc the segment meets first.
        const ZtLineSegment axis{cylinder->p0, cylinder->p1};
        const ZtLine carrier{segment->p0, u};
        if (distSqLineSegmentLine(&axis, &carrier) > r * r) return false;
        capCentre = u.dot(w) > 0.f ? &cylinder->p0 : &cylinder->p1;
        capPos = 0.f;
    } else {
        // The infinite cylinder around the axis line.
        const ZtVector3& A = ax.e;
        const ZtVector3 m = segment->p0 - cylinder->p0;
        const f32 md = m.dot(A);
        const f32 nd = u.dot(A);
        const f32 qa = ax.LSq - nd * nd;
        const f32 qb = m.dot(u) * ax.LSq - nd * md;
        const f32 qc = (m.dot(m) - r * r) * ax.LSq - md * md;
        const f32 disc = qb * qb - qa * qc;
        if (disc < 0.f) return false;
        // The entry when p0 lies outside, the exit when it lies inside.
        const f32 sq = inside ? std::sqrt(disc) : -std::sqrt(disc);
        f32 t = (sq - qb) / qa;
        ZtVector3 Q = segment->p0 + u * t;
        const f32 s = (Q - cylinder->p0).dot(w);
        if (s <= 0.f) {
            capCentre = &cylinder->p0;
            capPos = 0.f;
        } else if (s >= H) {
            capCentre = &cylinder->p1;
            capPos = H;
        } else {
            // Through the side.
            bool res = true;
            if (t > L) {
                Q = segment->p1;
                t = L;
                res = inside;
            } else if (t < 0.f) {
                Q = segment->p0;
                t = 0.f;
                res = inside;
            }
            store(outT, t);
            const f32 dist = inside ? -t : 0.f;
            write(onA, Q, u, dist, t, res ? 1 : 0);
            write(onB, Q, -u, dist, s, res ? 1 : 0);
            return res;
        }
    }

    // Through an end disc. The disc is closed here: a segment entering at
    // the rim has its side crossing just beyond the cap and its cap crossing
    // just outside the radius, both by rounding, so the radius takes the
    // rounding of the crossing point (which grows as the segment turns into
    // the cap's plane).
    const ZtPlane plane = planeThrough(w, *capCentre);
    const f32 scale = std::fmax(std::fmax(maxAbs(segment->p0), maxAbs(segment->p1)), std::fmax(maxAbs(*capCentre), r));
    const f32 slope = std::fmin(1.f / std::fmax(std::fabs(u.dot(w)), EPSILON), RIM_SLOPE_LIMIT);
    f32 t = 0.f;
    ZtVector3 Q;
    bool res =
        testLineSegmentDisc(segment, &plane, capCentre, r + RIM_SLACK * scale * (2.f + slope), &t, &Q, DISC_SLACK);
    if (t > L) {
        Q = segment->p1;
        t = L;
        res = inside;
    }
    store(outT, t);
    const f32 dist = inside ? -t : 0.f;
    write(onA, Q, u, dist, t, res ? 1 : 0);
    write(onB, Q, -u, dist, capPos, res ? 1 : 0);
    return res || inside;
}

// ---------------------------------------------------------------------------
// Contact queries.
// ---------------------------------------------------------------------------

bool contactCylinderLine(const ZtCylinder* cylinder, const ZtLine* line, Contact* onCylinder, f32* outT) {
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    f32 s = 0.f, tL = 0.f;
    distSqLineSegmentLine(&axis, line, &s, &tL);
    Axis a;
    if (!axisOf(cylinder, a)) {
        store(outT, tL);
        return ballQuery(cylinder, line->from + line->dir * tL, onCylinder);
    }
    const f32 r = cylinder->r;
    const ZtVector3 q = cylinder->p0 + a.u * s;
    const ZtPlane disc = planeThrough(a.u, q);
    f32 tD = 0.f;
    ZtVector3 X;
    if (testLineDisc(line, &disc, &q, r, &tD, &X)) {
        const ZtVector3 radial = X - q;
        const ZtVector3 n = normalized(radial);
        store(outT, tD);
        write(onCylinder, q + n * r, n, radial.length() - r, 0.f, 1);
        return true;
    }
    store(outT, tL);
    return pointQuery(cylinder, line->from + line->dir * tL, onCylinder);
}

bool contactCylinderRay(const ZtCylinder* cylinder, const ZtRay* ray, Contact* onCylinder, f32* outT) {
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    f32 s = 0.f, tL = 0.f;
    distSqRayLineSegment(ray, &axis, &tL, &s);
    Axis a;
    if (!axisOf(cylinder, a)) {
        store(outT, tL);
        return ballQuery(cylinder, ray->from + ray->dir * tL, onCylinder);
    }
    const f32 r = cylinder->r;
    const ZtVector3& u = a.u;
    const ZtVector3 q = cylinder->p0 + u * s;
    const ZtPlane disc = planeThrough(u, q);
    f32 tD = 0.f;
    ZtVector3 X;
    const bool met = testRayDisc(ray, &disc, &q, r, &tD, &X);
    const ZtVector3& from = ray->from;
    const ZtSphere discSphere{{q.x, q.y, q.z}, r};

    if (!met) {
        store(outT, tL);
        ZtVector3 measured = from + ray->dir * tL;
        // A ray parallel to the disc plane has no crossing to project.
        if (tD != FLOAT_MAX) {
            const ZtVector3 F = from - u * (from - q).dot(u);
            const ZtLineSegment path{F, X};
            f32 tE = 0.f;
            const f32 pathLength = (X - F).length();
            if (pathLength >= EPSILON && contactLineSegmentSphere(&path, &discSphere, &tE, nullptr, nullptr)) {
                // The ray point whose projection enters the disc's circle:
                // where the ray reaches the radius. Measured on the ray itself
                // (not on the disc plane), and not behind its origin, so that
                // a ray that stays clear of the cylinder is never reported
                // inside it.
                const f32 t = tD * (tE / pathLength);
                measured = from + ray->dir * (t > 0.f ? t : 0.f);
            }
        }
        return pointQuery(cylinder, measured, onCylinder);
    }

    const ZtVector3 radial = X - q;
    const ZtVector3 n = normalized(radial);
    const ZtVector3 S = q + n * r;
    const f32 sd = radial.length() - r;
    store(outT, tD);
    const ZtVector3 F = from - u * (from - q).dot(u);
    const ZtLineSegment path{F, X};
    f32 tE = 0.f;
    if (contactLineSegmentSphere(&path, &discSphere, &tE, nullptr, nullptr)) {
        // The cap through which the ray heads out, when that is shallower.
        const bool capB = u.dot(ray->dir) >= CAP_B_COSINE;
        const ZtPlane cap = capB ? capPlaneAtP1(cylinder, u) : capPlaneAtP0(cylinder, u);
        const ZtVector3 capNormal = vec(cap.normal);
        const f32 cd = capNormal.dot(ray->dir);
        ZtVector3 E;
        if (testCylinderPoint(cylinder, &from)) {
            E = from;
        } else {
            // The ray point at the fraction of the projected path's entry.
            const f32 pathLength = (X - F).length();
            E = pathLength >= EPSILON ? from + (X - from) * (tE / pathLength) : X;
        }
        const f32 capDist = signedDistance(cap, E);
        if (cd >= 0.f && capDist < 0.f && sd <= capDist) {
            store(outT, (E - from).length());
            write(onCylinder, E - capNormal * capDist, capNormal, capDist, 0.f, 1);
            return true;
        }
    }
    write(onCylinder, S, n, sd, 0.f, 1);
    return true;
}

bool contactCylinderLineSegment(const ZtCylinder* cylinder, const ZtLineSegment* segment, Contact* onCylinder,
                                f32* outT) {
    const ZtLineSegment axis{cylinder->p0, cylinder->p1};
    const ZtVector3& a0 = segment->p0;
    const ZtVector3& a1 = segment->p1;
    const ZtVector3 d = a1 - a0;
    const f32 L = d.length();
    const ZtVector3 v = L < EPSILON ? d : d * (1.f / L);
    f32 s = 0.f, tL = 0.f;
    distSqLineSegmentLineSegment(&axis, segment, &s, &tL);
    Axis ax;
    if (!axisOf(cylinder, ax)) {
        store(outT, tL);
        return ballQuery(cylinder, a0 + v * tL, onCylinder);
    }
    const f32 r = cylinder->r;
    const f32 H = ax.L;
    const ZtVector3& u = ax.u;
    const f32 c = v.dot(u);

    // Across the axis (a segment of zero length included): the point query
    // of the segment point nearest the axis.
    if (std::fabs(c) <= EPSILON) {
        store(outT, tL);
        return pointQuery(cylinder, a0 + v * tL, onCylinder);
    }

    const ZtVector3 q = cylinder->p0 + u * s;
    const ZtPlane disc = planeThrough(u, q);
    f32 tD = 0.f;
    ZtVector3 X;
    const ZtPlane capA = capPlaneAtP0(cylinder, u);
    const ZtPlane capB = capPlaneAtP1(cylinder, u);

    if (testLineSegmentDisc(segment, &disc, &q, r, &tD, &X, DISC_SLACK)) {
        const ZtVector3 radial = X - q;
        const ZtVector3 n = normalized(radial);
        const ZtVector3 S = q + n * r;
        const f32 sd = radial.length() - r;
        store(outT, tD);
        const ZtVector3 F = a0 - u * (a0 - q).dot(u);
        const ZtLineSegment path{F, X};
        const ZtSphere discSphere{{q.x, q.y, q.z}, r};
        f32 tE = 0.f;
        if (contactLineSegmentSphere(&path, &discSphere, &tE, nullptr, nullptr)) {
            // End points inside, each tried through the cap it faces.
            const bool in0 = testCylinderPoint(cylinder, &a0);
            const bool in1 = testCylinderPoint(cylinder, &a1);
            if (in0 || in1) {
                const ZtPlane* cap = nullptr;
                const ZtVector3* end = nullptr;
                f32 capDist = -FLOAT_MAX;
                if (in0) {
                    cap = c <= 0.f ? &capA : &capB;
                    end = &a0;
                    capDist = signedDistance(*cap, a0);
                }
                if (in1) {
                    const ZtPlane* cap1 = c >= 0.f ? &capA : &capB;
                    const f32 dist1 = signedDistance(*cap1, a1);
                    if (end == nullptr || dist1 > capDist) { // a0 keeps a tie
                        cap = cap1;
                        end = &a1;
                        capDist = dist1;
                    }
                }
                if (!(capDist < sd)) {
                    const ZtVector3 capNormal = vec(cap->normal);
                    store(outT, tE);
                    write(onCylinder, *end - capNormal * capDist, capNormal, capDist, 0.f, 1);
                    return true;
                }
            }
        }
        write(onCylinder, S, n, sd, 0.f, 1);
        return true;
    }

    // The disc is missed: the nearest features, no overlap.
    f32 s2 = 0.f, t2 = 0.f;
    const f32 d2 = distSqLineSegmentLineSegment(&axis, segment, &s2, &t2);
    const ZtVector3 y0 = a0 + v * t2; // the segment's closest point
    if (s2 > END_MARGIN && s2 < H - END_MARGIN) {
        const ZtVector3 q2 = cylinder->p0 + u * s2;
        const ZtVector3 n = normalized(y0 - q2);
        store(outT, t2);
        write(onCylinder, q2 + n * r, n, std::sqrt(d2) - r, 0.f, 0);
        return false;
    }
    const bool atP0 = s2 <= END_MARGIN;
    const ZtVector3& centre = atP0 ? cylinder->p0 : cylinder->p1;
    const ZtPlane& cap = atP0 ? capA : capB;
    const ZtVector3 capNormal = vec(cap.normal);
    // The rim point toward the segment's closest point.
    const ZtVector3 offset = y0 - centre;
    const ZtVector3 R = centre + normalized(offset - u * offset.dot(u)) * r;
    f32 sR = 0.f;
    distSqLineSegmentPoint(segment, &R, &sR);
    const ZtVector3 y = a0 + v * sR;
    f32 best = (y - R).length();
    ZtVector3 point = R;
    ZtVector3 normal = normalized(y - R);
    f32 bestT = sR;
    // End points over the cap compete with their plane distances.
    const ZtVector3* ends[2] = {&a0, &a1};
    const f32 endT[2] = {0.f, L};
    for (int i = 0; i < 2; ++i) {
        const ZtVector3& e = *ends[i];
        const f32 sd = signedDistance(cap, e);
        const ZtVector3 foot = e - capNormal * sd;
        if (lengthSq(foot - centre) < r * r && std::fabs(sd) < best) {
            best = std::fabs(sd);
            point = foot;
            normal = capNormal;
            bestT = endT[i];
        }
    }
    store(outT, bestT);
    write(onCylinder, point, normal, best, 0.f, 0);
    return false;
}

bool contactCylinderSphere(const ZtCylinder* cylinder, const ZtSphere* sphere, Contact* onCylinder,
                           Contact* onSphere) {
    const ZtVector3 pos = sphere->center();
    Contact work = blankRecord();
    contactCylinderPoint(cylinder, &pos, &work);
    const bool overlap = sphere->r >= work.distance;
    const f32 D = work.distance - sphere->r;
    write(onCylinder, work.point, work.normal, D, 0.f, overlap ? 1 : 0);
    write(onSphere, pos - work.normal * sphere->r, -work.normal, D, 0.f, overlap ? 1 : 0);
    return overlap;
}

bool contactCylinderCapsule(const ZtCylinder* cylinder, const ZtCapsule* capsule, Contact* onCylinder,
                            Contact* onCapsule) {
    const ZtLineSegment core{capsule->p0, capsule->p1};
    Contact work = blankRecord();
    contactCylinderLineSegment(cylinder, &core, &work, nullptr);
    const bool overlap = capsule->r >= work.distance;
    const f32 D = work.distance - capsule->r;
    write(onCylinder, work.point, work.normal, D, 0.f, overlap ? 1 : 0);
    write(onCapsule, work.point + work.normal * D, -work.normal, D, 0.f, overlap ? 1 : 0);
    return overlap;
}

} // namespace ZtCollision
