#include "framework/geometry/ZtGeomKernels.h"

#include "framework/geometry/ZtCollision.h"

namespace ZtCollision {

namespace {
// Two unit normals count as facing the same way from this cosine on.
constexpr f32 SAME_DIRECTION_COSINE = 0.99999988f;
static_assert(std::bit_cast<u32>(SAME_DIRECTION_COSINE) == 0x3F7FFFFEu);

inline ZtVector3 vec(const ZtFloat3& v) { return {v.x, v.y, v.z}; }
} // namespace

bool intersectPlanePlane(const ZtPlane* a, const ZtPlane* b, ZtLine* out) {
    const ZtVector3 na = vec(a->normal);
    const ZtVector3 nb = vec(b->normal);
    if (na.dot(nb) >= SAME_DIRECTION_COSINE) return false;
    const ZtVector3 dir = na.cross(nb);
    out->dir = dir;
    out->from = (na * b->d - nb * a->d).cross(dir);
    return true;
}

bool clipPolygonPlane(const ZtPlane* plane, const ZtVector3* points, u32 count, ZtVector3* outPoints,
                      f32* outDistances, u32* outCount) {
    *outCount = 0;
    if (count == 0) return false;
    const ZtVector3 n = vec(plane->normal);
    u32 written = 0;
    auto append = [&](const ZtVector3& p, f32 distance) {
        outPoints[written] = ZtVector3(p.x, p.y, p.z);
        if (outDistances != nullptr) outDistances[written] = distance;
        ++written;
    };
    ZtVector3 prev = points[count - 1];
    f32 dPrev = n.dot(prev) + plane->d;
    for (u32 i = 0; i < count; ++i) {
        const ZtVector3& cur = points[i];
        const f32 dCur = n.dot(cur) + plane->d;
        if (dPrev >= 0.f) append(prev, dPrev);
        if ((dPrev < 0.f && dCur > 0.f) || (dPrev > 0.f && dCur < 0.f))
            append(prev + (cur - prev) * (dPrev / (dPrev - dCur)), 0.f);
        prev = cur;
        dPrev = dCur;
    }
    *outCount = written;
    return written > 0;
}

u32 separateIntervals(f32 a0, f32 a1, f32 b0, f32 b1, f32* outValue, u8* outSide) {
    if ((a0 == a1 && b0 == b1) || (a0 == b0 && a1 == b1)) return INTERVALS_DEGENERATE;
    if (a0 >= b1) {
        *outValue = a0 - b1;
        *outSide = 0;
        return INTERVALS_APART;
    }
    if (b0 >= a1) {
        *outValue = b0 - a1;
        *outSide = 1;
        return INTERVALS_APART;
    }
    if (b0 - a1 > a0 - b1) {
        *outValue = b0 - a1;
        *outSide = 1;
    } else {
        *outValue = a0 - b1;
        *outSide = 0;
    }
    return INTERVALS_OVERLAP;
}

u32 barycentricTriangle(const ZtTriangle* triangle, const ZtVector3* p, f32* w0, f32* w1, f32* w2) {
    // The weights are ratios of triple products over n = e1 x e2, worked in
    // double precision: u1 = ((r x e2) . n) / |n|^2, u2 = ((e1 x r) . n) / |n|^2
    // (the same values as the Gram form (r1 d22 - r2 d12) / (d11 d22 - d12^2)).
    // The single-precision Gram determinant cancels to nothing for a sliver
    // triangle and puts far points inside it; the differences and products
    // below are exact in double, so the weights keep their signs.
    const f64 e1[3] = {f64(triangle->p1.x) - triangle->p0.x, f64(triangle->p1.y) - triangle->p0.y,
                       f64(triangle->p1.z) - triangle->p0.z};
    const f64 e2[3] = {f64(triangle->p2.x) - triangle->p0.x, f64(triangle->p2.y) - triangle->p0.y,
                       f64(triangle->p2.z) - triangle->p0.z};
    const f64 r[3] = {f64(p->x) - triangle->p0.x, f64(p->y) - triangle->p0.y, f64(p->z) - triangle->p0.z};
    const auto cross = [](const f64 a[3], const f64 b[3], f64 out[3]) {
        out[0] = a[1] * b[2] - a[2] * b[1];
        out[1] = a[2] * b[0] - a[0] * b[2];
        out[2] = a[0] * b[1] - a[1] * b[0];
    };
    const auto dot = [](const f64 a[3], const f64 b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    f64 n[3], re2[3], e1r[3];
    cross(e1, e2, n);
    cross(r, e2, re2);
    cross(e1, r, e1r);
    const f64 den = dot(n, n);
    // A flat triangle would divide by zero; it keeps the weights of p0.
    const f64 k = den != 0.0 ? 1.0 / den : 0.0;
    const f64 v1 = dot(re2, n) * k;
    const f64 v2 = dot(e1r, n) * k;
    const f64 v0 = 1.0 - v1 - v2;
    if (w0 != nullptr) *w0 = f32(v0);
    if (w1 != nullptr) *w1 = f32(v1);
    if (w2 != nullptr) *w2 = f32(v2);
    u32 region = 0;
    if (v2 < 0.0) region |= 1;
    if (v1 < 0.0) region |= 2;
    if (v0 < 0.0) region |= 4;
    return region;
}

u32 classifyPointsTriangle(u32 out[2], const ZtTriangle* triangle, const ZtVector3* p, const ZtVector3* q) {
    out[0] = classifyPointTriangle(&triangle->p0, &triangle->p1, &triangle->p2, p);
    out[1] = classifyPointTriangle(&triangle->p0, &triangle->p1, &triangle->p2, q);
    return out[1];
}

bool testSameSideAsOrigin(const ZtVector3* a, const ZtVector3* b, const ZtVector3* c, const ZtVector3* p) {
    ZtVector3 n = (*b - *a).cross(*c - *a);
    n.normalize();
    return (*p - *a).dot(n) * (-*a).dot(n) > 0.f;
}

bool testOriginInTetrahedron(const ZtVector3* a, const ZtVector3* b, const ZtVector3* c, const ZtVector3* d) {
    return testSameSideAsOrigin(a, b, c, d) && testSameSideAsOrigin(a, c, d, b) &&
           testSameSideAsOrigin(a, d, b, c) && testSameSideAsOrigin(b, d, c, a);
}

} // namespace ZtCollision
