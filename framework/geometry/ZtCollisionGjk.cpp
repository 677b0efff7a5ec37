#include "framework/geometry/ZtCollisionGjk.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionTriangle.h"

ZT_DEFINE_CLASS(ZtCollisionGjk, ZtObject, 0, 0);

using namespace ZtCollision;

namespace {

// Refusal distance of the vertex insertion (per axis, squared to a segment,
// to a plane).
constexpr f32 REFUSE = 0.001f;

inline ZtVector3 clean(const ZtVector3& v) { return {v.x, v.y, v.z}; }

// Region codes of the point of a triangle nearest the origin.
enum : u32 {
    REGION_FACE = 0,
    REGION_EDGE_PQ = 1,
    REGION_EDGE_PR = 2,
    REGION_VERTEX_P = 3,
    REGION_EDGE_QR = 4,
    REGION_VERTEX_Q = 5,
    REGION_VERTEX_R = 6,
};

// Point of triangle P Q R nearest the origin by Voronoi regions, with the
// region code. Coincident vertices fall to the vertex before them instead of
// dividing by zero.
u32 closestOnTriangle(const ZtVector3& P, const ZtVector3& Q, const ZtVector3& R, ZtVector3* X) {
    const ZtVector3 pq = Q - P;
    const ZtVector3 pr = R - P;
    const f32 d1 = pq.dot(-P);
    const f32 d2 = pr.dot(-P);
    if (d1 <= 0.f && d2 <= 0.f) {
        *X = P;
        return REGION_VERTEX_P;
    }
    const f32 d3 = pq.dot(-Q);
    const f32 d4 = pr.dot(-Q);
    if (d3 >= 0.f && d3 >= d4) {
        *X = Q;
        return REGION_VERTEX_Q;
    }
    const f32 vc = d1 * d4 - d3 * d2;
    if (vc <= 0.f && d1 >= 0.f && d3 <= 0.f) {
        const f32 den = d1 - d3;
        const f32 v = den != 0.f ? d1 / den : 0.f;
        if (v < 0.f || den == 0.f) {
            *X = P;
            return REGION_VERTEX_P;
        }
        *X = P + pq * v;
        return REGION_EDGE_PQ;
    }
    const f32 d5 = pq.dot(-R);
    const f32 d6 = pr.dot(-R);
    if (d6 >= 0.f && d6 >= d5) {
        *X = R;
        return REGION_VERTEX_R;
    }
    const f32 vb = d5 * d2 - d1 * d6;
    if (vb <= 0.f && d2 >= 0.f && d6 <= 0.f) {
        const f32 den = d2 - d6;
        const f32 v = den != 0.f ? d2 / den : 0.f;
        if (v < 0.f || den == 0.f) {
            *X = P;
            return REGION_VERTEX_P;
        }
        *X = P + pr * v;
        return REGION_EDGE_PR;
    }
    const f32 va = d3 * d6 - d5 * d4;
    if (va <= 0.f && d4 - d3 >= 0.f) {
        const f32 den = (d4 - d3) + (d5 - d6);
        const f32 v = den != 0.f ? (d4 - d3) / den : 0.f;
        if (v < 0.f || den == 0.f) {
            *X = Q;
            return REGION_VERTEX_Q;
        }
        *X = Q + (R - Q) * v;
        return REGION_EDGE_QR;
    }
    const f32 sum = va + vb + vc;
    const f32 k = sum != 0.f ? 1.f / sum : 0.f;
    *X = P + pq * (vb * k) + pr * (vc * k);
    return REGION_FACE;
}

// Kept slots of the triangle step by region code.
struct Kept {
    u8 count;
    u8 slot[3];
};
constexpr Kept TRIANGLE_KEEP[7] = {
    {3, {0, 1, 2}}, {2, {0, 1, 0}}, {2, {0, 2, 0}}, {1, {0, 0, 0}}, {2, {1, 2, 0}}, {1, {1, 0, 0}}, {1, {2, 0, 0}},
};
// Kept vertices (a = 0, b = 1, c = 2, d = 3) of the tetrahedron step by face
// and region code, in their new slot order.
constexpr Kept TETRAHEDRON_KEEP[4][7] = {
    // face a b c
    {{3, {0, 1, 2}}, {2, {0, 1, 0}}, {2, {0, 2, 0}}, {1, {0, 0, 0}}, {2, {2, 1, 0}}, {1, {1, 0, 0}}, {1, {2, 0, 0}}},
    // face a c d
    {{3, {0, 3, 2}}, {2, {0, 2, 0}}, {2, {0, 3, 0}}, {1, {0, 0, 0}}, {2, {2, 3, 0}}, {1, {2, 0, 0}}, {1, {3, 0, 0}}},
    // face a d b
    {{3, {0, 1, 3}}, {2, {0, 3, 0}}, {2, {0, 1, 0}}, {1, {0, 0, 0}}, {2, {3, 1, 0}}, {1, {3, 0, 0}}, {1, {1, 0, 0}}},
    // face b d c
    {{3, {3, 1, 2}}, {2, {3, 1, 0}}, {2, {2, 1, 0}}, {1, {1, 0, 0}}, {2, {2, 3, 0}}, {1, {3, 0, 0}}, {1, {2, 0, 0}}},
};

void keep(ZtCollisionGjk::Simplex* s, const Kept& k) {
    ZtVector3 w[3], a[3], b[3];
    for (u32 i = 0; i < k.count; ++i) {
        w[i] = clean(s->w[k.slot[i]]);
        a[i] = clean(s->a[k.slot[i]]);
        b[i] = clean(s->b[k.slot[i]]);
    }
    for (u32 i = 0; i < k.count; ++i) {
        s->w[i] = w[i];
        s->a[i] = a[i];
        s->b[i] = b[i];
    }
    s->count = k.count;
}

// Segment step on w0 w1: reduces the simplex and returns the interpolation
// parameter of the interior case (negative when a vertex was kept).
f32 reduceSegment(ZtCollisionGjk::Simplex* s, ZtVector3* closest) {
    const ZtVector3 e = s->w[1] - s->w[0];
    const f32 p = e.dot(-s->w[0]);
    const f32 len = e.dot(e);
    if (p < 0.f) {
        s->count = 1;
        *closest = clean(s->w[0]);
        return -1.f;
    }
    if (p > len) {
        s->w[0] = clean(s->w[1]);
        s->a[0] = clean(s->a[1]);
        s->b[0] = clean(s->b[1]);
        s->count = 1;
        *closest = s->w[0];
        return -1.f;
    }
    // Coincident vertices give p = len = 0: the first one stands.
    return len > 0.f ? p / len : 0.f;
}

} // namespace

void ZtCollisionGjk::Simplex::reset() {
    count = 0;
    v = ZtVector3();
    lastOffered = ZtVector3(FLOAT_MAX, FLOAT_MAX, FLOAT_MAX);
    result = 0;
    updatePending = 1;
}

bool ZtCollisionGjk::Simplex::addVertex(const ZtVector3* pw, const ZtVector3* pa, const ZtVector3* pb) {
    lastOffered = clean(*pw);
    updatePending = 1;
    switch (count) {
        case 1: {
            const ZtVector3 d = *pw - w[0];
            if (std::fabs(d.x) <= REFUSE && std::fabs(d.y) <= REFUSE && std::fabs(d.z) <= REFUSE) return false;
            break;
        }
        case 2: {
            // Squared distance to the segment w0-w1.
            const ZtVector3 e = w[1] - w[0];
            const ZtVector3 r = *pw - w[0];
            const f32 ee = e.dot(e);
            f32 s = ee > 0.f ? r.dot(e) / ee : 0.f;
            s = s < 0.f ? 0.f : (s > 1.f ? 1.f : s);
            const ZtVector3 off = r - e * s;
            if (off.dot(off) < REFUSE) return false;
            break;
        }
        case 3: {
            // Distance to the triangle's plane, compared in squares against
            // the unit normal's length (a normal too short to normalise is
            // used as it is).
            const ZtVector3 n = (w[1] - w[0]).cross(w[2] - w[0]);
            const f32 nn = n.dot(n);
            const f32 h = n.dot(*pw) - n.dot(w[0]);
            if (nn >= EPSILON * EPSILON ? h * h < REFUSE * REFUSE * nn : std::fabs(h) < REFUSE) return false;
            break;
        }
        default: break;
    }
    // The record has room for six; the loops never offer a fifth vertex.
    if (count >= 6) return false;
    w[count] = clean(*pw);
    a[count] = clean(*pa);
    b[count] = clean(*pb);
    ++count;
    return true;
}

void ZtCollisionGjk::Simplex::closestPointSegment(ZtVector3* closest) {
    const f32 s = reduceSegment(this, closest);
    if (s < 0.f) return;
    *closest = clean((a[0] + (a[1] - a[0]) * s) - (b[0] + (b[1] - b[0]) * s));
}

void ZtCollisionGjk::Simplex::closestPointTriangle(ZtVector3* closest) {
    ZtVector3 x;
    const u32 region = closestOnTriangle(w[0], w[1], w[2], &x);
    *closest = clean(x);
    keep(this, TRIANGLE_KEEP[region]);
}

bool ZtCollisionGjk::Simplex::closestPointTetrahedron(ZtVector3* closest, const ZtVector3* w0, const ZtVector3* w1,
                                                      const ZtVector3* w2, const ZtVector3* w3) {
    // The arguments may be the record's own slots, which the reduction moves.
    const ZtVector3 v[4] = {*w0, *w1, *w2, *w3};
    // Faces abc, acd, adb, bdc with the opposite vertex.
    static constexpr u8 FACE[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    bool facing[4];
    bool any = false;
    for (u32 f = 0; f < 4; ++f) {
        const ZtVector3& P = v[FACE[f][0]];
        const ZtVector3& Q = v[FACE[f][1]];
        const ZtVector3& R = v[FACE[f][2]];
        const ZtVector3& S = v[FACE[f][3]];
        const ZtVector3 n = (Q - P).cross(R - P);
        facing[f] = n.dot(-P) * n.dot(S - P) <= 0.f;
        any = any || facing[f];
    }
    if (!any) return false;

    f32 best = FLOAT_MAX;
    u32 bestFace = 4;
    u32 bestRegion = 0;
    for (u32 f = 0; f < 4; ++f) {
        if (!facing[f]) continue;
        ZtVector3 x;
        const u32 region = closestOnTriangle(v[FACE[f][0]], v[FACE[f][1]], v[FACE[f][2]], &x);
        const f32 d2 = x.dot(x);
        if (d2 < best) {
            best = d2;
            bestFace = f;
            bestRegion = region;
            *closest = clean(x);
        }
    }
    if (bestFace == 4) return false;
    keep(this, TETRAHEDRON_KEEP[bestFace][bestRegion]);
    return true;
}

bool ZtCollisionGjk::Simplex::updateClosest(ZtVector3* closest, bool interiorFromW) {
    switch (count) {
        case 0: *closest = ZtVector3(); return true;
        case 1: *closest = clean(w[0]); return true;
        case 2: {
            if (!interiorFromW) {
                closestPointSegment(closest);
                return true;
            }
            const f32 s = reduceSegment(this, closest);
            if (s >= 0.f) *closest = clean(w[0] + (w[1] - w[0]) * s);
            return true;
        }
        case 3: closestPointTriangle(closest); return true;
        default:
            if (closestPointTetrahedron(closest, &w[0], &w[1], &w[2], &w[3])) return true;
            *closest = ZtVector3();
            return false;
    }
}

void ZtCollisionGjk::Simplex::getWitnessPoints(ZtVector3* pointOnA, ZtVector3* pointOnB, ZtVector3* bMinusA,
                                               ZtVector3* aMinusB, const ZtVector3* offsetA,
                                               const ZtVector3* offsetB) const {
    ZtVector3 A[4], B[4];
    const u32 n = count < 4 ? count : 4;
    for (u32 i = 0; i < n; ++i) {
        A[i] = clean(a[i] + *offsetA);
        B[i] = clean(b[i] + *offsetB);
    }
    switch (count) {
        case 0:
            *pointOnA = ZtVector3();
            *pointOnB = ZtVector3();
            break;
        case 1:
            *pointOnA = A[0];
            *pointOnB = B[0];
            break;
        case 2: {
            const ZtLineSegment sa{A[0], A[1]};
            const ZtLineSegment sb{B[0], B[1]};
            const ZtVector3 da = A[1] - A[0];
            const ZtVector3 db = B[1] - B[0];
            const bool flatA = da.dot(da) < EPSILON;
            const bool flatB = db.dot(db) < EPSILON;
            auto along = [](const ZtVector3& p0, const ZtVector3& d, f32 s) {
                return clean(p0 + d * (s / std::sqrt(d.dot(d))));
            };
            if (flatA && flatB) {
                *pointOnA = A[0];
                *pointOnB = B[1];
            } else if (flatA) {
                f32 s = 0.f;
                distSqLineSegmentPoint(&sb, &A[0], &s);
                *pointOnA = A[0];
                *pointOnB = along(B[0], db, s);
            } else if (flatB) {
                f32 s = 0.f;
                distSqLineSegmentPoint(&sa, &B[0], &s);
                *pointOnA = along(A[0], da, s);
                *pointOnB = B[0];
            } else {
                f32 s = 0.f, t = 0.f;
                distSqLineSegmentLineSegment(&sa, &sb, &s, &t);
                *pointOnA = along(A[0], da, s);
                *pointOnB = along(B[0], db, t);
            }
            break;
        }
        case 3: {
            const ZtTriangle ta{A[0], A[1], A[2]};
            const ZtTriangle tb{B[0], B[1], B[2]};
            Contact ca, cb;
            ca.distance = cb.distance = FLOAT_MAX;
            contactTriangleTriangle(&ta, &tb, &ca, &cb);
            *pointOnA = ca.point;
            *pointOnB = cb.point;
            break;
        }
        case 4: {
            static constexpr u8 FACE[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
            Contact ca, cb;
            ca.distance = cb.distance = FLOAT_MAX;
            f32 best = FLOAT_MAX;
            for (const auto& fb : FACE) {
                const ZtTriangle tb{B[fb[0]], B[fb[1]], B[fb[2]]};
                for (const auto& fa : FACE) {
                    const ZtTriangle ta{A[fa[0]], A[fa[1]], A[fa[2]]};
                    contactTriangleTriangle(&ta, &tb, &ca, &cb);
                    if (ca.distance < best) {
                        best = ca.distance;
                        *pointOnA = ca.point;
                        *pointOnB = cb.point;
                    }
                }
            }
            break;
        }
        default: break; // more than four: left as they are
    }
    *bMinusA = clean(*pointOnB - *pointOnA);
    *aMinusB = clean(*pointOnA - *pointOnB);
}

ZtCollisionGjk::ZtCollisionGjk() : ZtCollisionGjk(GJK_TOLERANCE, MAX_ITERATIONS, 0.001f) {}

ZtCollisionGjk::ZtCollisionGjk(f32 tolerance, u32 maxIteration, f32 penetrationTolerance)
    : mMaxIteration(maxIteration), mTolerance(tolerance), mPenetrationTolerance(penetrationTolerance) {
    mSimplex.reset();
}

ZtCollisionGjk::~ZtCollisionGjk() = default;
