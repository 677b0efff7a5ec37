// Where a line, ray or segment crosses the surface of a sphere or capsule.
//
// A segment is walked as a ray from p0 along its unit direction, so all
// parameters are lengths. The capsule forms first solve the infinite
// cylinder around the axis and fall back to the end sphere on the side where
// the crossing lies beyond the axis ends.

#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

// Below this squared margin r*r - d*d a line only grazes the sphere and the
// half chord is taken as exactly 0.
constexpr f32 HALF_CHORD_EPSILON = 1e-4f;

using ZtCollisionVec::lengthSq;

bool isPointCapsule(const ZtCapsule* c) { return lengthSq(c->p1 - c->p0) < EPSILON; }

ZtSphere sphereAt(const ZtVector3& centre, f32 r) {
    ZtSphere s;
    s.pos = centre;
    s.r = r;
    return s;
}

using ZtCollisionVec::normalized;

f32 halfChord(f32 rSq, f32 dSq) {
    const f32 m = rSq - dSq;
    return m > HALF_CHORD_EPSILON ? std::sqrt(m) : 0.f;
}

void store(f32* out, f32 value) {
    if (out) *out = value;
}

void write(Contact* c, const ZtVector3& point, const ZtVector3& normal, f32 distance, f32 t, u8 hit) {
    if (c) c->set(point, normal, distance, t, hit);
}

Contact blankRecord() {
    Contact c;
    c.distance = FLOAT_MAX;
    c.t = 0.f;
    c.hit = 0;
    return c;
}

// Coefficients of the crossing of the line o + u*t with the infinite cylinder
// of radius r around the axis p0 + a*s (a not normalised): qa*t^2 + 2*qb*t +
// qc = 0.
struct CylinderQuadratic {
    f32 qa, qb, qc, disc;
};

CylinderQuadratic cylinderQuadratic(const ZtVector3& origin, const ZtVector3& u, const ZtCapsule* c) {
    const ZtVector3 a = c->p1 - c->p0;
    const ZtVector3 m = origin - c->p0;
    const f32 md = m.dot(a);
    const f32 nd = a.dot(u);
    const f32 dd = a.dot(a);
    CylinderQuadratic q;
    q.qa = dd - nd * nd;
    q.qb = m.dot(u) * dd - nd * md;
    q.qc = (m.dot(m) - c->r * c->r) * dd - md * md;
    q.disc = q.qb * q.qb - q.qa * q.qc;
    return q;
}

// The nearer root of the quadratic; a numerator of exactly 0 is kept as 0.
f32 nearRoot(const CylinderQuadratic& q) {
    const f32 t = -q.qb - std::sqrt(q.disc);
    return t == 0.f ? 0.f : t / q.qa;
}

bool lineSphereSide(const ZtVector3& from, const ZtVector3& dir, const ZtSphere* sphere, bool farSide, f32* outT,
                    Contact* a, Contact* b) {
    const ZtLine line{from, dir};
    const ZtVector3 c = sphere->center();
    const f32 rSq = sphere->r * sphere->r;
    f32 tc = 0.f;
    const f32 dSq = distSqLinePoint(&line, &c, &tc);
    if (dSq > rSq) return false;
    f32 h = halfChord(rSq, dSq);
    if (farSide) h = -h;
    const f32 t = tc - h;
    const ZtVector3 p = from + dir * t;
    const ZtVector3 n = normalized(p - c);
    store(outT, t);
    write(a, p, n, 0.f, t, 1);
    write(b, p, -n, 0.f, 0.f, 1);
    return true;
}

} // namespace

bool contactRaySphere(const ZtRay* ray, const ZtSphere* sphere, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3 c = sphere->center();
    const f32 rSq = sphere->r * sphere->r;
    const bool inside = testSpherePoint(sphere, &ray->from);
    const ZtLine line{ray->from, ray->dir};
    f32 tc = 0.f;
    const f32 dSq = distSqLinePoint(&line, &c, &tc);
    if (tc < 0.f && !inside) return false;
    if (dSq > rSq) return false;
    f32 h = halfChord(rSq, dSq);
    // From inside the exit crossing is the one ahead.
    if (inside || tc < 0.f) h = -h;
    const f32 t = tc - h;
    const ZtVector3 p = ray->from + ray->dir * t;
    const ZtVector3 n = normalized(p - c);
    store(outT, t);
    write(onA, p, -n, 0.f, t, 1);
    write(onB, p, n, 0.f, 0.f, 1);
    return true;
}

bool contactLineSphere(const ZtLine* line, const ZtSphere* sphere, f32* outT, Contact* onA, Contact* onB) {
    // Start far enough back that the entry always lies ahead of the origin.
    const f32 r = sphere->r;
    const ZtVector3 back = line->dir * (2.f * r);
    const ZtLine shifted{line->from - back, line->dir};
    const ZtVector3 c = sphere->center();
    const f32 rSq = r * r;
    f32 tc = 0.f;
    const f32 dSq = distSqLinePoint(&shifted, &c, &tc);
    if (dSq > rSq) return false;
    const f32 h = halfChord(rSq, dSq);
    const ZtVector3 u = normalized(line->dir);
    const ZtVector3 p = shifted.from + line->dir * tc - u * h;
    const f32 t = tc - std::sqrt(lengthSq(back)) - h;
    const ZtVector3 n = normalized(p - c);
    if (onA) {
        onA->point = p;
        onA->normal = -n;
        onA->distance = 0.f;
        onA->t = t;
    }
    if (onB) {
        onB->point = p;
        onB->normal = n;
        onB->distance = 0.f;
    }
    store(outT, t);
    return true;
}

bool contactLineSphereSide(const ZtLine* line, const ZtSphere* sphere, bool farSide, f32* outT, Contact* a,
                           Contact* b) {
    return lineSphereSide(line->from, line->dir, sphere, farSide, outT, a, b);
}

bool contactLineSphereSide(const ZtRay* ray, const ZtSphere* sphere, bool farSide, f32* outT, Contact* a,
                           Contact* b) {
    return lineSphereSide(ray->from, ray->dir, sphere, farSide, outT, a, b);
}

bool contactLineSegmentSphere(const ZtLineSegment* segment, const ZtSphere* sphere, f32* outT, Contact* onA,
                              Contact* onB) {
    const ZtVector3 c = sphere->center();
    const f32 rSq = sphere->r * sphere->r;
    const ZtVector3 d = segment->p1 - segment->p0;
    const f32 L = std::sqrt(lengthSq(d));
    // A segment of zero length keeps the zero vector as its direction.
    const ZtVector3 u = L < EPSILON ? d : d * (1.f / L);

    ZtRay ray{segment->p0, u};
    bool reversed = false;
    if (rSq >= lengthSq(segment->p0 - c)) {
        if (rSq >= lengthSq(segment->p1 - c)) {
            // Wholly inside: report p1 and how deep it lies.
            const f32 e = std::sqrt(lengthSq(segment->p1 - c)) - sphere->r;
            store(outT, L);
            write(onA, segment->p1, u, e, L, 1);
            write(onB, segment->p1, -u, e, L, 1);
            return true;
        }
        // Starting inside: find where the segment leaves by tracing back
        // from p1.
        ray = ZtRay{segment->p1, -u};
        reversed = true;
    }
    const ZtLine line{ray.from, ray.dir};
    f32 tc = 0.f;
    const f32 dSq = distSqLinePoint(&line, &c, &tc);
    if (tc < 0.f) return false;
    if (dSq > rSq) return false;
    const f32 tin = tc - halfChord(rSq, dSq);
    if (tin > L) return false;
    const ZtVector3 p = ray.from + ray.dir * tin;
    const f32 value = reversed ? L - tin : tin;
    const ZtVector3 n = normalized(p - c);
    store(outT, value);
    write(onA, p, -n, 0.f, value, 1);
    write(onB, p, n, 0.f, value, 1);
    return true;
}

bool contactLineSegmentCapsule(const ZtLineSegment* segment, const ZtCapsule* capsule, f32* outT, Contact* onA,
                               Contact* onB) {
    if (isPointCapsule(capsule)) {
        const ZtSphere s = sphereAt(capsule->p0, capsule->r);
        return contactLineSegmentSphere(segment, &s, outT, onA, onB);
    }
    const ZtVector3& p0 = segment->p0;
    const ZtVector3 d = segment->p1 - p0;
    const f32 L = std::sqrt(lengthSq(d));
    const ZtVector3 u = L < EPSILON ? d : d * (1.f / L);
    const ZtVector3 axis = capsule->p1 - capsule->p0;
    const f32 A = std::sqrt(lengthSq(axis));
    const ZtVector3 w = axis * (1.f / A);
    const f32 r = capsule->r;

    if (testCapsulePoint(capsule, &p0)) {
        // Starting inside: the static query answers.
        Contact tmp = blankRecord();
        contactCapsuleLineSegment(capsule, segment, &tmp, outT);
        if (onB) onB->copy(&tmp);
        write(onA, tmp.point, -tmp.normal, tmp.distance, 0.f, 1);
        return true;
    }

    ZtVector3 end;
    f32 capT = 0.f;
    const f32 k = u.dot(w);
    if (1.f - std::fabs(k) <= PARALLEL_EPSILON) {
        const ZtLineSegment axisSegment{capsule->p0, capsule->p1};
        if (distSqLineSegmentLineSegment(&axisSegment, segment) > r * r) return false;
        // Running along the axis: the path meets the end it comes from.
        end = k > 0.f ? capsule->p0 : capsule->p1;
    } else {
        const CylinderQuadratic q = cylinderQuadratic(p0, u, capsule);
        if (q.disc < 0.f) return false;
        const f32 t = nearRoot(q);
        const ZtVector3 hitPoint = p0 + u * t;
        const f32 s = (hitPoint - capsule->p0).dot(w);
        if (0.f < s && s < A) {
            if (t < 0.f || t > L) return false;
            const ZtVector3 n = normalized(hitPoint - (capsule->p0 + w * s));
            store(outT, t);
            write(onA, hitPoint, -n, 0.f, t, 1);
            write(onB, hitPoint, n, 0.f, paramLineSegmentPoint(capsule, &hitPoint), 1);
            return true;
        }
        if (s >= A) {
            end = capsule->p1;
            capT = A;
        } else {
            end = capsule->p0;
        }
    }

    const ZtRay ray{p0, u};
    const ZtSphere cap = sphereAt(end, r);
    f32 t = 0.f;
    const bool crossed = contactRaySphere(&ray, &cap, &t, onA, onB);
    const u8 hit = crossed && 0.f < t && t < L ? 1 : 0;
    store(outT, t);
    if (onA) {
        onA->t = t;
        onA->distance = 0.f;
        onA->hit = hit;
    }
    if (onB) {
        onB->t = capT;
        onB->distance = 0.f;
        onB->hit = hit;
    }
    return hit != 0;
}

bool contactLineCapsule(const ZtLine* line, const ZtCapsule* capsule, f32* outT, Contact* onA, Contact* onB) {
    if (isPointCapsule(capsule)) {
        const ZtSphere s = sphereAt(capsule->p0, capsule->r);
        return contactLineSphere(line, &s, outT, onA, onB);
    }
    const ZtVector3 axis = capsule->p1 - capsule->p0;
    const f32 A = std::sqrt(lengthSq(axis));
    const ZtVector3 w = axis * (1.f / A);
    const f32 r = capsule->r;
    // A copy of the line starting behind the capsule's whole extent.
    const ZtVector3 back = line->dir * (3.f * r + A);
    const ZtLine shifted{line->from - back, line->dir};
    const f32 S = std::sqrt(lengthSq(back));

    f32 t = 0.f;
    if (1.f - std::fabs(w.dot(line->dir)) <= PARALLEL_EPSILON) {
        const ZtLine axisLine{capsule->p0, w};
        if (distSqLineLine(&axisLine, &shifted) > r * r) return false;
        t = -S;
    } else {
        const CylinderQuadratic q = cylinderQuadratic(line->from, line->dir, capsule);
        if (q.disc < 0.f) return false;
        t = nearRoot(q);
    }
    const ZtVector3 hitPoint = line->from + line->dir * t;
    const f32 s = (hitPoint - capsule->p0).dot(w);

    if (0.f < s && s < A) {
        const ZtVector3 n = normalized(hitPoint - (capsule->p0 + w * s));
        const ZtVector3 along = hitPoint - line->from;
        f32 value = std::sqrt(lengthSq(along));
        if (along.dot(line->dir) < 0.f) value = -value;
        store(outT, value);
        write(onA, hitPoint, -n, 0.f, value, 1);
        write(onB, hitPoint, n, 0.f, paramLineSegmentPoint(capsule, &hitPoint), 1);
        return true;
    }

    const ZtSphere cap = sphereAt(s <= 0.f ? capsule->p0 : capsule->p1, r);
    Contact tmp = blankRecord();
    f32 tCap = 0.f;
    const bool crossed = contactLineSphere(&shifted, &cap, &tCap, &tmp, nullptr);
    const f32 value = tCap - S;
    store(outT, value);
    const u8 hit = crossed ? 1 : 0;
    write(onA, tmp.point, tmp.normal, 0.f, value, hit);
    write(onB, tmp.point, -tmp.normal, 0.f, paramLineSegmentPoint(capsule, &tmp.point), hit);
    return crossed;
}

bool contactRayCapsule(const ZtRay* ray, const ZtCapsule* capsule, f32* outT, Contact* onA, Contact* onB) {
    if (isPointCapsule(capsule)) {
        const ZtSphere s = sphereAt(capsule->p0, capsule->r);
        return contactRaySphere(ray, &s, outT, onA, onB);
    }
    const bool inside = testCapsulePoint(capsule, &ray->from);
    const ZtVector3 axis = capsule->p1 - capsule->p0;
    const f32 A = std::sqrt(lengthSq(axis));
    const ZtVector3 w = axis * (1.f / A);
    const f32 r = capsule->r;
    const f32 k = w.dot(ray->dir);

    if (1.f - std::fabs(k) <= PARALLEL_EPSILON) {
        const ZtLine rayLine{ray->from, ray->dir};
        const ZtLine axisLine{capsule->p0, w};
        if (distSqLineLine(&rayLine, &axisLine) > r * r) return false;
        // Running along the axis. From outside the ray enters through the end
        // it comes from (near crossing); from inside it leaves through the
        // end it runs toward (far crossing).
        const bool towardP1 = k > 0.f;
        const ZtVector3& end = (inside == towardP1) ? capsule->p1 : capsule->p0;
        const ZtSphere cap = sphereAt(end, r);
        Contact rec = blankRecord();
        f32 t = 0.f;
        if (!contactLineSphereSide(ray, &cap, inside, &t, &rec, nullptr)) return false;
        // An end crossing behind the origin is not on the ray.
        if (t < 0.f) return false;
        store(outT, t);
        write(onA, rec.point, -rec.normal, 0.f, t, 1);
        write(onB, rec.point, rec.normal, 0.f, paramLineSegmentPoint(capsule, &rec.point), 1);
        return true;
    }

    const CylinderQuadratic q = cylinderQuadratic(ray->from, ray->dir, capsule);
    if (q.disc < 0.f) return false;
    const f32 root = std::sqrt(q.disc);
    f32 times[2] = {(-q.qb - root) / q.qa, (root - q.qb) / q.qa};
    f32 axial[2];
    bool onCap[2] = {false, false};
    bool results[2] = {true, true};
    Contact records[2] = {blankRecord(), blankRecord()};
    bool farSide = false;
    for (int i = 0; i < 2; ++i) {
        const ZtVector3 hitPoint = ray->from + ray->dir * times[i];
        axial[i] = (hitPoint - capsule->p0).dot(w);
        if (axial[i] <= 0.f || axial[i] >= A) {
            // Beyond an axis end: the end sphere's crossing replaces the root.
            onCap[i] = true;
            const ZtSphere cap = sphereAt(axial[i] <= 0.f ? capsule->p0 : capsule->p1, r);
            results[i] = contactLineSphereSide(ray, &cap, farSide, &times[i], &records[i], nullptr);
        }
        if (times[i] < 0.f) farSide = true;
    }

    int pick;
    if (times[0] < 0.f) {
        if (times[1] < 0.f) return false;
        pick = 1;
    } else {
        pick = (times[1] < 0.f || times[1] > times[0]) ? 0 : 1;
    }

    const f32 t = times[pick];
    store(outT, t);
    if (!onCap[pick]) {
        const ZtVector3 hitPoint = ray->from + ray->dir * t;
        const ZtVector3 n = normalized(capsule->p0 + w * axial[pick] - hitPoint);
        write(onA, hitPoint, n, 0.f, t, 1);
        write(onB, hitPoint, -n, 0.f, paramLineSegmentPoint(capsule, &hitPoint), 1);
        return true;
    }
    const Contact& rec = records[pick];
    const u8 hit = results[pick] ? 1 : 0;
    write(onA, rec.point, -rec.normal, 0.f, t, hit);
    write(onB, rec.point, rec.normal, 0.f, paramLineSegmentPoint(capsule, &rec.point), hit);
    return results[pick];
}

} // namespace ZtCollision
