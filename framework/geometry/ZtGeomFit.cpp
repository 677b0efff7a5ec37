#include "framework/geometry/ZtGeomFit.h"

#include <cmath>

namespace ZtCollision {

namespace {

inline void rotate(f32 m[3][3], u32 i, u32 j, u32 k, u32 l, f32 s, f32 tau) {
    const f32 g = m[i][j];
    const f32 h = m[k][l];
    m[i][j] = g - s * (h + g * tau);
    m[k][l] = h + s * (g - h * tau);
}

} // namespace

bool eigenSymmetric3(const f32 matrix[3][4], f32 outVectors[3][3], f32 outValues[3]) {
    f32 a[3][3];
    f32 b[3];
    f32 z[3];
    f32* d = outValues;
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c) {
            a[r][c] = matrix[r][c];
            outVectors[r][c] = r == c ? 1.f : 0.f;
        }
        b[r] = d[r] = a[r][r];
        z[r] = 0.f;
    }
    for (u32 sweep = 1; sweep <= 50; ++sweep) {
        const f32 sum = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sum == 0.f) return true;
        const f32 threshold = sweep < 4 ? 0.2f * sum / 9.f : 0.f;
        for (u32 p = 0; p < 2; ++p) {
            for (u32 q = p + 1; q < 3; ++q) {
                const f32 g = 100.f * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.f;
                } else if (std::fabs(a[p][q]) > threshold) {
                    f32 h = d[q] - d[p];
                    f32 t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        t = a[p][q] / h;
                    } else {
                        const f32 theta = 0.5f * h / a[p][q];
                        t = 1.f / (std::fabs(theta) + std::sqrt(1.f + theta * theta));
                        if (theta < 0.f) t = -t;
                    }
                    const f32 c = 1.f / std::sqrt(1.f + t * t);
                    const f32 s = t * c;
                    const f32 tau = s / (1.f + c);
                    h = t * a[p][q];
                    z[p] -= h;
                    z[q] += h;
                    d[p] -= h;
                    d[q] += h;
                    a[p][q] = 0.f;
                    for (u32 j = 0; j < p; ++j) rotate(a, j, p, j, q, s, tau);
                    for (u32 j = p + 1; j < q; ++j) rotate(a, p, j, j, q, s, tau);
                    for (u32 j = q + 1; j < 3; ++j) rotate(a, p, j, q, j, s, tau);
                    for (u32 j = 0; j < 3; ++j) rotate(outVectors, j, p, j, q, s, tau);
                }
            }
        }
        for (u32 r = 0; r < 3; ++r) {
            b[r] += z[r];
            d[r] = b[r];
            z[r] = 0.f;
        }
    }
    return false;
}

} // namespace ZtCollision

void ZtOBB::fitPoints(const ZtVector3* points, u32 count) {
    extent.w = 0.f;
    // No points: an empty box at the origin instead of dividing by zero.
    if (count == 0 || points == nullptr) {
        coord = ZtMatrix::identity();
        extent = ZtVector3();
        return;
    }
    const f32 k = 1.f / f32(count);
    ZtVector3 mean;
    for (u32 i = 0; i < count; ++i) mean = mean + ZtVector3(points[i].x, points[i].y, points[i].z);
    mean = mean * k;

    f32 cxx = 0.f, cyy = 0.f, czz = 0.f, cxy = 0.f, cyz = 0.f, cxz = 0.f;
    for (u32 i = 0; i < count; ++i) {
        const f32 dx = points[i].x - mean.x;
        const f32 dy = points[i].y - mean.y;
        const f32 dz = points[i].z - mean.z;
        cxx += dx * dx;
        cyy += dy * dy;
        czz += dz * dz;
        cxy += dx * dy;
        cyz += dy * dz;
        cxz += dx * dz;
    }
    const f32 cov[3][4] = {{cxx * k, cxy * k, cxz * k, 0.f}, {cxy * k, cyy * k, cyz * k, 0.f},
                           {cxz * k, cyz * k, czz * k, 0.f}};
    f32 vectors[3][3];
    f32 values[3];
    ZtCollision::eigenSymmetric3(cov, vectors, values);

    // Largest eigenvalue first; equal values keep their column order.
    u32 order[3] = {0, 1, 2};
    for (u32 pass = 0; pass < 2; ++pass) {
        for (u32 i = 0; i < 2; ++i) {
            if (values[order[i + 1]] > values[order[i]]) {
                const u32 t = order[i];
                order[i] = order[i + 1];
                order[i + 1] = t;
            }
        }
    }
    ZtVector3 axis[3];
    for (u32 i = 0; i < 3; ++i) axis[i] = ZtVector3(vectors[0][order[i]], vectors[1][order[i]], vectors[2][order[i]]);

    f32 lo[3] = {ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX};
    f32 hi[3] = {-ZtCollision::FLOAT_MAX, -ZtCollision::FLOAT_MAX, -ZtCollision::FLOAT_MAX};
    ZtVector3 mn(ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX);
    ZtVector3 mx(-ZtCollision::FLOAT_MAX, -ZtCollision::FLOAT_MAX, -ZtCollision::FLOAT_MAX);
    for (u32 i = 0; i < count; ++i) {
        const ZtVector3 p(points[i].x, points[i].y, points[i].z);
        for (u32 a = 0; a < 3; ++a) {
            const f32 s = p.dot(axis[a]);
            if (s < lo[a]) lo[a] = s;
            if (s > hi[a]) hi[a] = s;
        }
        mn = ZtVector3(std::fmin(mn.x, p.x), std::fmin(mn.y, p.y), std::fmin(mn.z, p.z));
        mx = ZtVector3(std::fmax(mx.x, p.x), std::fmax(mx.y, p.y), std::fmax(mx.z, p.z));
    }
    ZtVector3 center;
    f32 e[3];
    for (u32 a = 0; a < 3; ++a) {
        e[a] = (hi[a] - lo[a]) * 0.5f;
        center = center + axis[a] * ((hi[a] + lo[a]) * 0.5f);
        coord.setRow(a, ZtVector4(axis[a].x, axis[a].y, axis[a].z, 0.f));
    }
    coord.setRow(3, ZtVector4(center.x, center.y, center.z, 1.f));
    extent = ZtVector3(e[0], e[1], e[2]);

    const ZtVector3 mid = (mn + mx) * 0.5f;
    const ZtVector3 h = mx - mid;
    if (h.x * h.y * h.z < extent.x * extent.y * extent.z) {
        coord = ZtMatrix::identity();
        coord.setRow(3, ZtVector4(mid.x, mid.y, mid.z, 1.f));
        extent = h;
    }
}
