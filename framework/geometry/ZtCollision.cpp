#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

// Unit direction and length of the segment p0-p1, normalised by multiplying
// with 1/sqrt(squared length). Coincident end points give the zero direction
// and length 0, so every parameter on such a segment comes out as 0.
struct SegmentFrame {
    ZtVector3 u;
    f32 length = 0.f;
};

SegmentFrame frameOf(const ZtVector3& p0, const ZtVector3& p1) {
    const ZtVector3 d = p1 - p0;
    const f32 sq = d.dot(d);
    SegmentFrame f;
    if (sq > 0.f) {
        f.length = std::sqrt(sq);
        const f32 inv = 1.f / f.length;
        if (std::isfinite(inv)) f.u = d * inv;
    }
    return f;
}

// Squared distance from p to the segment starting at p0 with frame f; t
// receives the parameter of the nearest point (0 .. L).
f32 segmentPoint(const ZtVector3& p0, const SegmentFrame& f, const ZtVector3& p, f32& t) {
    const ZtVector3 w = p - p0;
    t = f.u.dot(w);
    if (t > f.length) t = f.length;
    if (t < 0.f) t = 0.f;
    const ZtVector3 d = w - f.u * t;
    return d.dot(d);
}

f32 distSq(const ZtVector3& a, const ZtVector3& b) {
    const ZtVector3 d = a - b;
    return d.dot(d);
}

// |a + u*s - (b + w*t)|^2.
f32 pairDistSq(const ZtVector3& a, const ZtVector3& u, f32 s, const ZtVector3& b, const ZtVector3& w, f32 t) {
    return distSq(a + u * s, b + w * t);
}

// The closest points of the carrier lines a + u*s and b + w*t (unit u, w).
struct CarrierSolution {
    f32 c;    // u . w
    f32 e;    // w . (a - b): the foot of a on the second line
    f32 f;    // u . (b - a): the foot of b on the first line
    bool parallel;
    f32 s;
    f32 t;
};

CarrierSolution solveCarriers(const ZtVector3& a, const ZtVector3& u, const ZtVector3& b, const ZtVector3& w) {
    CarrierSolution r;
    r.c = u.dot(w);
    r.e = w.dot(a - b);
    r.f = u.dot(b - a);
    const f32 den = 1.f - r.c * r.c;
    r.parallel = den <= PARALLEL_EPSILON;
    if (r.parallel) {
        r.s = 0.f;
        r.t = 0.f;
    } else {
        r.s = (r.c * r.e + r.f) / den;
        r.t = (r.c * r.f + r.e) / den;
    }
    return r;
}

void store(f32* out, f32 value) {
    if (out != nullptr) *out = value;
}

using ZtCollisionVec::transformPoint;

// Clamps q into lo .. hi on each axis and returns the squared distance moved.
f32 clampToBox(const ZtVector3& p, const ZtVector3& lo, const ZtVector3& hi, ZtVector3& q) {
    q = ZtVector3(p.x, p.y, p.z);
    if (lo.x > q.x) q.x = lo.x;
    if (q.x > hi.x) q.x = hi.x;
    if (lo.y > q.y) q.y = lo.y;
    if (q.y > hi.y) q.y = hi.y;
    if (lo.z > q.z) q.z = lo.z;
    if (q.z > hi.z) q.z = hi.z;
    return distSq(p, q);
}

} // namespace

u32 classifyPointTriangle(const ZtVector3* p0, const ZtVector3* p1, const ZtVector3* p2, const ZtVector3* p) {
    const ZtVector3 e1 = *p1 - *p0;
    const ZtVector3 e2 = *p2 - *p0;
    const ZtVector3 w = *p - *p0;
    const f32 d11 = e1.dot(e1);
    const f32 d22 = e2.dot(e2);
    const f32 d12 = e1.dot(e2);
    const f32 w1 = w.dot(e1);
    const f32 w2 = w.dot(e2);
    const f32 den = d11 * d22 - d12 * d12;
    // Barycentric weights of p1 and p2, scaled by den.
    const f32 U = w1 * d22 - w2 * d12;
    const f32 V = w2 * d11 - w1 * d12;
    u32 code = 0;
    if (V < 0.f) code |= 1;
    if (U < 0.f) code |= 2;
    if (U + V > den) code |= 4;
    return code;
}

f32 distSqLinePoint(const ZtLine* line, const ZtVector3* point, f32* t) {
    const ZtVector3 w = *point - line->from;
    const f32 s = line->dir.dot(w);
    store(t, s);
    const ZtVector3 d = w - line->dir * s;
    return d.dot(d);
}

f32 distSqRayPoint(const ZtRay* ray, const ZtVector3* point, f32* t) {
    const ZtVector3 w = *point - ray->from;
    f32 s = ray->dir.dot(w);
    if (s < 0.f) s = 0.f;
    store(t, s);
    const ZtVector3 d = w - ray->dir * s;
    return d.dot(d);
}

f32 distSqLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point, f32* t) {
    f32 s;
    const f32 d = segmentPoint(segment->p0, frameOf(segment->p0, segment->p1), *point, s);
    store(t, s);
    return d;
}

f32 closestLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point, ZtVector3* delta,
                            ZtVector3* closest, f32* t) {
    const SegmentFrame f = frameOf(segment->p0, segment->p1);
    const ZtVector3 w = *point - segment->p0;
    f32 s = f.u.dot(w);
    if (s > f.length) s = f.length;
    if (s < 0.f) s = 0.f;
    const ZtVector3 along = f.u * s;
    *closest = segment->p0 + along;
    *delta = w - along;
    *t = s;
    return delta->dot(*delta);
}

f32 paramLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point) {
    f32 t;
    segmentPoint(segment->p0, frameOf(segment->p0, segment->p1), *point, t);
    return t;
}

f32 paramLineSegmentPoint(const ZtCapsule* capsule, const ZtVector3* point) {
    f32 t;
    segmentPoint(capsule->p0, frameOf(capsule->p0, capsule->p1), *point, t);
    return t;
}

f32 fractionLineSegmentPoint(const ZtLineSegment* segment, const ZtVector3* point) {
    const f64 dx = f64(segment->p1.x) - segment->p0.x;
    const f64 dy = f64(segment->p1.y) - segment->p0.y;
    const f64 dz = f64(segment->p1.z) - segment->p0.z;
    const f64 sq = dx * dx + dy * dy + dz * dz;
    if (!(sq > 0.0)) return 0.f; // no direction: p0 is the nearest point
    const f64 num = (f64(point->x) - segment->p0.x) * dx + (f64(point->y) - segment->p0.y) * dy +
                    (f64(point->z) - segment->p0.z) * dz;
    return f32(num / sq);
}

f32 distSqLineLine(const ZtLine* a, const ZtLine* b, f32* s, f32* t) {
    CarrierSolution r = solveCarriers(a->from, a->dir, b->from, b->dir);
    if (r.parallel) {
        r.s = 0.f;
        r.t = r.e;
    }
    store(s, r.s);
    store(t, r.t);
    return pairDistSq(a->from, a->dir, r.s, b->from, b->dir, r.t);
}

f32 distSqRayLine(const ZtRay* ray, const ZtLine* line, f32* s, f32* t) {
    CarrierSolution r = solveCarriers(ray->from, ray->dir, line->from, line->dir);
    if (r.parallel || r.s < 0.f) {
        r.s = 0.f;
        r.t = r.e;
    }
    store(s, r.s);
    store(t, r.t);
    return pairDistSq(ray->from, ray->dir, r.s, line->from, line->dir, r.t);
}

f32 distSqRayRay(const ZtRay* a, const ZtRay* b, f32* s, f32* t) {
    CarrierSolution r = solveCarriers(a->from, a->dir, b->from, b->dir);
    // Clamping one ray to its origin puts the other at the foot of that
    // origin, itself clamped to its own origin.
    const auto firstAtOrigin = [&] {
        r.s = 0.f;
        r.t = r.e > 0.f ? r.e : 0.f;
    };
    const auto secondAtOrigin = [&] {
        r.t = 0.f;
        r.s = r.f > 0.f ? r.f : 0.f;
    };
    if (r.parallel) {
        if (a->dir.dot(b->from) < a->dir.dot(a->from)) {
            firstAtOrigin();
        } else {
            secondAtOrigin();
        }
    } else if (r.s < 0.f && r.t < 0.f) {
        if (r.s < r.t) {
            firstAtOrigin();
        } else {
            secondAtOrigin();
        }
    } else if (r.s < 0.f) {
        firstAtOrigin();
    } else if (r.t < 0.f) {
        secondAtOrigin();
    }
    store(s, r.s);
    store(t, r.t);
    return pairDistSq(a->from, a->dir, r.s, b->from, b->dir, r.t);
}

f32 distSqLineSegmentLine(const ZtLineSegment* segment, const ZtLine* line, f32* s, f32* t) {
    const SegmentFrame fa = frameOf(segment->p0, segment->p1);
    CarrierSolution r = solveCarriers(segment->p0, fa.u, line->from, line->dir);
    f32 dist = 0.f;
    if (r.parallel || r.s < 0.f) {
        r.s = 0.f;
        r.t = r.e;
        dist = pairDistSq(segment->p0, fa.u, r.s, line->from, line->dir, r.t);
    } else if (r.s > fa.length) {
        r.s = fa.length;
        dist = distSqLinePoint(line, &segment->p1, &r.t);
    } else {
        dist = pairDistSq(segment->p0, fa.u, r.s, line->from, line->dir, r.t);
    }
    store(s, r.s);
    store(t, r.t);
    return dist;
}

f32 distSqRayLineSegment(const ZtRay* ray, const ZtLineSegment* segment, f32* s, f32* t) {
    const ZtVector3& a = ray->from;
    const ZtVector3& u = ray->dir;
    const ZtVector3& b0 = segment->p0;
    const ZtVector3& b1 = segment->p1;
    const SegmentFrame fb = frameOf(b0, b1);
    CarrierSolution r = solveCarriers(a, u, b0, fb.u);
    f32 dist = 0.f;
    // Pins the segment parameter to one end `end` (at `endT`): the ray takes
    // the foot of that end when it lies ahead, else its own origin, whose
    // nearest segment point is then searched again.
    const auto pinSegmentEnd = [&](const ZtVector3& end, f32 endT) {
        r.t = endT;
        const f32 k = u.dot(end - a);
        if (k >= 0.f) {
            r.s = k;
            dist = distSq(end, a + u * r.s);
        } else {
            r.s = 0.f;
            dist = segmentPoint(b0, fb, a, r.t);
        }
    };
    if (r.parallel) {
        if (u.dot(b0) <= u.dot(b1)) {
            r.t = fb.length;
            const f32 k = u.dot(b1 - a);
            r.s = k > 0.f ? k : 0.f;
            dist = distSq(a + u * r.s, b1);
        } else {
            r.t = 0.f;
            const f32 k = u.dot(b0 - a);
            r.s = k > 0.f ? k : 0.f;
            dist = distSq(a + u * r.s, b0);
        }
    } else if (r.t > fb.length) {
        pinSegmentEnd(b1, fb.length);
    } else if (r.t < 0.f) {
        pinSegmentEnd(b0, 0.f);
    } else if (r.s < 0.f) {
        r.s = 0.f;
        dist = segmentPoint(b0, fb, a, r.t);
    } else {
        dist = pairDistSq(a, u, r.s, b0, fb.u, r.t);
    }
    store(s, r.s);
    store(t, r.t);
    return dist;
}

f32 distSqLineSegmentLineSegment(const ZtLineSegment* a, const ZtLineSegment* b, f32* s, f32* t) {
    const ZtVector3& a0 = a->p0;
    const ZtVector3& a1 = a->p1;
    const ZtVector3& b0 = b->p0;
    const ZtVector3& b1 = b->p1;
    const SegmentFrame fa = frameOf(a0, a1);
    const SegmentFrame fb = frameOf(b0, b1);
    const f32 La = fa.length;
    const f32 Lb = fb.length;
    CarrierSolution r = solveCarriers(a0, fa.u, b0, fb.u);
    f32 dist = 0.f;

    if (r.parallel) {
        // Run b along a's direction, then compare the projections of the ends.
        const bool reversed = r.c < 0.f;
        const ZtVector3& c0 = reversed ? b1 : b0;
        const ZtVector3& c1 = reversed ? b0 : b1;
        const SegmentFrame fc = frameOf(c0, c1);
        const f32 alpha0 = fa.u.dot(a0);
        const f32 alpha1 = fa.u.dot(a1);
        const f32 beta0 = fa.u.dot(c0);
        const f32 beta1 = fa.u.dot(c1);
        f32 tc;
        if (beta0 <= alpha0 && alpha0 <= beta1) {
            r.s = 0.f;
            dist = segmentPoint(c0, fc, a0, tc);
        } else if (beta0 <= alpha1 && alpha1 <= beta1) {
            r.s = La;
            dist = segmentPoint(c0, fc, a1, tc);
        } else if (alpha0 <= beta0 && beta1 <= alpha1) {
            tc = 0.f;
            dist = segmentPoint(a0, fa, c0, r.s);
        } else if (alpha0 > beta1) {
            r.s = 0.f;
            tc = Lb;
            dist = distSq(a0, c1);
        } else {
            r.s = La;
            tc = 0.f;
            dist = distSq(a1, c0);
        }
        r.t = reversed ? Lb - tc : tc;
    } else {
        bool haveDistance = false;
        // a's carrier point lies beyond one of a's ends: pin that end unless
        // its projection on b falls outside b, in which case b's end is
        // pinned and a searched from it.
        const auto pinEndOfA = [&](const ZtVector3& end, f32 endS) {
            const f32 fraction = fractionLineSegmentPoint(b, &end);
            if (fraction > 1.f) {
                r.t = Lb;
                dist = segmentPoint(a0, fa, b1, r.s);
            } else if (fraction < 0.f) {
                r.t = 0.f;
                dist = segmentPoint(a0, fa, b0, r.s);
            } else {
                r.s = endS;
                dist = segmentPoint(b0, fb, end, r.t);
            }
            haveDistance = true;
        };
        if (r.s > La) {
            pinEndOfA(a1, La);
        } else if (r.s < 0.f) {
            pinEndOfA(a0, 0.f);
        }
        if (r.t > Lb) {
            r.t = Lb;
            dist = segmentPoint(a0, fa, b1, r.s);
            haveDistance = true;
        } else if (r.t < 0.f) {
            r.t = 0.f;
            dist = segmentPoint(a0, fa, b0, r.s);
            haveDistance = true;
        }
        if (!haveDistance) dist = pairDistSq(a0, fa.u, r.s, b0, fb.u, r.t);
    }
    store(s, r.s);
    store(t, r.t);
    return dist;
}

f32 closestAABBPoint(const ZtAABB* box, const ZtVector3* point, ZtVector3* closest) {
    ZtVector3 q;
    const f32 d = clampToBox(*point, box->minpos, box->maxpos, q);
    *closest = q;
    return d;
}

f32 distSqAABBPoint(const ZtAABB* box, const ZtVector3* point) {
    ZtVector3 q;
    return clampToBox(*point, box->minpos, box->maxpos, q);
}

f32 closestOBBPoint(const ZtOBB* box, const ZtVector3* point, ZtVector3* closest) {
    ZtMatrix inverse;
    inverse.inverse(box->coord); // the identity when coord is singular
    const ZtVector3 local = transformPoint(inverse, *point);
    const ZtVector3& e = box->extent;
    ZtVector3 q;
    const f32 d = clampToBox(local, -e, e, q);
    *closest = transformPoint(box->coord, q);
    return d;
}

} // namespace ZtCollision
