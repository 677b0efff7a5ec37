// Where a ray, a line or a segment enters (or, from inside, leaves) an
// axis-aligned or oriented box.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionVecOps.h"

#include <cmath>

namespace ZtCollision {

namespace {

// A face whose plane the direction runs along within this is skipped.
constexpr f32 FACE_PARALLEL = 1e-5f;
// A segment shorter than sqrt(this) in the box frame is taken as its start.
constexpr f32 SHORT_SEGMENT_SQ = 0.001f;
static_assert(std::bit_cast<u32>(FACE_PARALLEL) == 0x3727C5ACu);
static_assert(std::bit_cast<u32>(SHORT_SEGMENT_SQ) == 0x3A83126Fu);

// Rounding allowance of the on-face test, per unit of the magnitudes
// involved.
constexpr f32 ON_FACE_SLACK = 8.f * EPSILON;

f32 comp(const ZtVector3& v, u32 i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
f32 maxAbs(const ZtVector3& v) { return std::fmax(std::fabs(v.x), std::fmax(std::fabs(v.y), std::fabs(v.z))); }

bool inside(const ZtAABB* box, const ZtVector3& p) {
    return box->minpos.x <= p.x && p.x <= box->maxpos.x && box->minpos.y <= p.y && p.y <= box->maxpos.y &&
           box->minpos.z <= p.z && p.z <= box->maxpos.z;
}

void write(Contact* c, const ZtVector3& p, const ZtVector3& n, f32 distance, f32 t, u8 hit) {
    if (c != nullptr) c->set(p, n, distance, t, hit);
}

using ZtCollisionVec::normalized;

// The box frame of an oriented box: the general inverse of its matrix (the
// identity when the determinant is exactly 0) and the box -extent .. +extent.
struct BoxFrame {
    const ZtOBB* box;
    ZtMatrix inv;
    ZtAABB local;

    explicit BoxFrame(const ZtOBB* b) : box(b) {
        inv.inverse(b->coord); // a singular matrix leaves the identity
        local.minpos = -b->extent;
        local.maxpos = b->extent;
    }
    static ZtVector3 point(const ZtMatrix& m, const ZtVector3& p) {
        return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
    }
    static ZtVector3 direction(const ZtMatrix& m, const ZtVector3& d) {
        return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
    }
    ZtVector3 toLocal(const ZtVector3& p) const { return point(inv, p); }
    ZtVector3 toLocalDirection(const ZtVector3& d) const { return direction(inv, d); }
    // A record written in the box frame, carried back into world space.
    void toWorld(Contact* c) const {
        if (c == nullptr) return;
        c->point = point(box->coord, c->point);
        c->normal = normalized(direction(box->coord, c->normal));
    }
};

// Runs the axis-aligned form of a ray or a line on the kind carried into the
// box frame and carries the records back when it reports a crossing.
template <class Kind>
bool inBoxFrame(const Kind* kind, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB,
                bool (*query)(const Kind*, const ZtAABB*, f32*, Contact*, Contact*)) {
    const BoxFrame f(box);
    const Kind local{f.toLocal(kind->from), f.toLocalDirection(kind->dir)};
    if (!query(&local, &f.local, outT, onA, onB)) return false;
    f.toWorld(onA);
    f.toWorld(onB);
    return true;
}

} // namespace

bool contactRayAABB(const ZtRay* ray, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB) {
    const bool fromInside = inside(box, ray->from);
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 e = box->maxpos - c;
    const ZtVector3 rel = ray->from - c;
    // Magnitude of the numbers a crossing point is made of: its rounding
    // error is a few units in the last place of it.
    const f32 scale = std::fmax(std::fmax(maxAbs(ray->from), maxAbs(c)), maxAbs(e));
    for (u32 i = 0; i < 3; ++i) {
        // The face the ray crosses on this axis: the entry face from
        // outside, the exit face (N . (p - c) = -e) from inside.
        const f32 dirI = comp(ray->dir, i);
        const f32 sign = dirI < 0.f ? 1.f : -1.f; // N_i = sign * axis_i
        const f32 ei = comp(e, i);
        const f32 offset = fromInside ? ei : -ei;
        const f32 s = sign * comp(rel, i) + offset;
        if (s < 0.f) continue;
        const f32 den = sign * dirI;
        if (-FACE_PARALLEL < den && den < FACE_PARALLEL) continue;
        const f32 t = -s / den;
        if (t < 0.f) continue;
        const ZtVector3 local = rel + ray->dir * t;
        const u32 j = (i + 1) % 3;
        const u32 k = (i + 2) % 3;
        // The point must lie on the face. A ray through an edge meets both
        // faces there, and the rounding of either crossing may put it just
        // beyond the other face's plane: the bounds take that rounding.
        const f32 slack = ON_FACE_SLACK * (scale + t * maxAbs(ray->dir));
        if (!(std::fabs(comp(local, j)) <= comp(e, j) + slack && std::fabs(comp(local, k)) <= comp(e, k) + slack))
            continue;

        if (outT != nullptr) *outT = t;
        ZtVector3 N;
        if (i == 0)
            N.x = sign;
        else if (i == 1)
            N.y = sign;
        else
            N.z = sign;
        const ZtVector3 P = local + c;
        if (fromInside) {
            write(onA, P, N, 0.f, t, 1);
            write(onB, P, -N, 0.f, 0.f, 1);
        } else {
            write(onA, P, -N, 0.f, t, 1);
            write(onB, P, N, 0.f, 0.f, 1);
        }
        return true;
    }
    return false;
}

bool contactLineAABB(const ZtLine* line, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB) {
    // A ray from three half diagonals back along the line finds the entry.
    const ZtVector3 half = (box->maxpos - box->minpos) * 0.5f;
    const f32 k = 3.f * half.length();
    const ZtRay ray{line->from - line->dir * k, line->dir};
    Contact entry;
    entry.distance = FLOAT_MAX;
    if (!contactRayAABB(&ray, box, nullptr, &entry, nullptr)) return false;
    const ZtVector3 along = entry.point - line->from;
    f32 value = along.length();
    if (along.dot(line->dir) < 0.f) value = -value; // the entry lies behind `from`
    if (outT != nullptr) *outT = value;
    write(onA, entry.point, entry.normal, 0.f, value, 1);
    write(onB, entry.point, -entry.normal, 0.f, 0.f, 1);
    return true;
}

bool contactLineSegmentAABB(const ZtLineSegment* segment, const ZtAABB* box, f32* outT, Contact* onA, Contact* onB) {
    const ZtVector3& p0 = segment->p0;
    const ZtVector3& p1 = segment->p1;
    const ZtVector3 d = p1 - p0;
    const f32 L = d.length();
    // Unit direction; a segment of zero length keeps the zero vector (a ray
    // without direction crosses no face).
    const ZtVector3 u = normalized(d);
    const bool in0 = inside(box, p0);
    const bool in1 = inside(box, p1);

    if (in0 && in1) {
        // Wholly inside: p1 and its depth. The records describe p1 (point
        // and t), so their distance is p1's as well.
        if (outT != nullptr) *outT = L;
        Contact depth;
        depth.distance = FLOAT_MAX;
        contactAABBPoint(box, &p1, &depth);
        if (onA != nullptr) {
            onA->point = ZtVector3(p1.x, p1.y, p1.z);
            onA->normal = u;
            onA->distance = depth.distance;
            onA->t = L;
        }
        if (onB != nullptr) {
            onB->point = ZtVector3(p1.x, p1.y, p1.z);
            onB->normal = -u;
            onB->distance = depth.distance;
            onB->t = L;
        }
        return true;
    }

    // From outside: the entry from p0. Leaving the box: the exit, found from
    // p1 back toward p0.
    const bool reversed = in0;
    const ZtRay ray{reversed ? p1 : p0, reversed ? -u : u};
    Contact crossing;
    crossing.distance = FLOAT_MAX;
    if (!contactRayAABB(&ray, box, nullptr, &crossing, nullptr)) return false;
    if (crossing.t > L) return false; // beyond the segment's end
    const ZtVector3 N = reversed ? -crossing.normal : crossing.normal;
    if (outT != nullptr) *outT = crossing.t;
    write(onA, crossing.point, N, 0.f, crossing.t, 1);
    write(onB, crossing.point, -N, 0.f, 0.f, 1);
    return true;
}

bool contactRayOBB(const ZtRay* ray, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB) {
    return inBoxFrame<ZtRay>(ray, box, outT, onA, onB, &contactRayAABB);
}

bool contactLineOBB(const ZtLine* line, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB) {
    return inBoxFrame<ZtLine>(line, box, outT, onA, onB, &contactLineAABB);
}

bool contactLineSegmentOBB(const ZtLineSegment* segment, const ZtOBB* box, f32* outT, Contact* onA, Contact* onB) {
    const BoxFrame f(box);
    const ZtLineSegment local{f.toLocal(segment->p0), f.toLocal(segment->p1)};
    const ZtVector3 d = local.p1 - local.p0;
    if (d.dot(d) > SHORT_SEGMENT_SQ) {
        f32 t = 0.f;
        if (!contactLineSegmentAABB(&local, &f.local, &t, onA, onB)) return false;
        if (outT != nullptr) *outT = t;
        f.toWorld(onA);
        f.toWorld(onB);
        return true;
    }
    // Too short to have a direction: the point query at the start.
    Contact at;
    at.distance = FLOAT_MAX;
    if (!contactAABBPoint(&f.local, &local.p0, &at)) return false;
    if (outT != nullptr) *outT = 0.f;
    f.toWorld(&at);
    if (onB != nullptr) onB->copy(&at);
    write(onA, segment->p0, -at.normal, at.distance, 0.f, 1);
    return true;
}

} // namespace ZtCollision
