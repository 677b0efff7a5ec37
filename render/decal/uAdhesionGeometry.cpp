// Decal geometry: a world triangle cut against a decal's projection box and
// stored as a fan of decal triangles, and the fold of a point from one
// surface plane onto a neighbouring one.

#include "render/decal/uAdhesion.h"

#include <cfloat>
#include <cmath>

namespace {

using V4 = ZtVector4;

V4 rowTimes(const f32 p[4], const ZtMatrix& m) {
    return m.transform(V4(p[0], p[1], p[2], p[3]));
}

// Inverse by cofactors; the identity when the determinant is exactly 0.
ZtMatrix inverseOrIdentity(const ZtMatrix& src) {
    const f32* m = &src.m[0][0];
    f32 inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const f32 det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    ZtMatrix out = ZtMatrix::identity();
    if (det == 0.f) return out;
    f32* o = &out.m[0][0];
    for (u32 i = 0; i < 16; ++i) o[i] = inv[i] / det;
    return out;
}

// The fixed point list of one cut: duplicates are dropped (edges through a
// box corner fire the X and the Y crossing for one point) and nothing is
// written past its end.
struct PointList {
    V4 p[uAdhesion::POINT_MAX];
    u32 count = 0;
    void add(const V4& v) {
        for (u32 i = 0; i < count; ++i)
            if (p[i].x == v.x && p[i].y == v.y && p[i].z == v.z) return;
        if (count < uAdhesion::POINT_MAX) p[count++] = V4(v.x, v.y, v.z, 0.f);
    }
};

f32 dot3(const V4& a, const f32* n) { return a.x * n[0] + a.y * n[1] + a.z * n[2]; }
V4 cross3(const V4& a, const V4& b) { return V4(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.f); }
V4 sub3(const V4& a, const V4& b) { return V4(a.x - b.x, a.y - b.y, a.z - b.z, 0.f); }

} // namespace

bool uAdhesion::addTriangle(u32 decal, const ZtMatrix& projection, const ZtVector4 vertex[3], const f32* normal,
                            f32 offset) {
    const ZtMatrix inverse = inverseOrIdentity(projection);
    // The decal's u axis in the world, at mid depth.
    const f32 c0[4] = {0.f, 0.f, 0.5f, 1.f}, c1[4] = {1.f, 0.f, 0.5f, 1.f};
    const V4 q0 = rowTimes(c0, inverse), q1 = rowTimes(c1, inverse);
    V4 tangent(q1.x / q1.w - q0.x / q0.w, q1.y / q1.w - q0.y / q0.w, q1.z / q1.w - q0.z / q0.w, 0.f);
    const f32 tl = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y + tangent.z * tangent.z);
    if (tl >= FLT_EPSILON) tangent = V4(tangent.x / tl, tangent.y / tl, tangent.z / tl, 0.f);

    PointList list;
    f32 px[3], py[3], pz[3];
    u32 inside = 0;
    for (u32 i = 0; i < 3; ++i) {
        const f32 p[4] = {vertex[i].x, vertex[i].y, vertex[i].z, 1.f};
        const V4 c = rowTimes(p, projection);
        px[i] = c.x / c.w;
        py[i] = c.y / c.w;
        pz[i] = c.z / c.w;
        if (std::fabs(px[i]) <= 1.f && std::fabs(py[i]) <= 1.f) {
            ++inside;
            list.add(vertex[i]);
            px[i] = std::fmin(std::fmax(px[i], -0.9999f), 0.9999f);
            py[i] = std::fmin(std::fmax(py[i], -0.9999f), 0.9999f);
        }
    }
    if (inside < 3) {
        // Where the edges cross the box's sides.
        for (u32 i = 0; i < 3; ++i) {
            const u32 j = (i + 1) % 3;
            const f32 dx = px[j] - px[i], dy = py[j] - py[i];
            const auto along = [&](f32 t) {
                return V4(vertex[i].x + t * (vertex[j].x - vertex[i].x), vertex[i].y + t * (vertex[j].y - vertex[i].y),
                          vertex[i].z + t * (vertex[j].z - vertex[i].z), 0.f);
            };
            if (std::fabs(dx) > 0.0001f)
                for (const f32 side : {1.f, -1.f}) {
                    const f32 t = (side - px[i]) / dx;
                    if (t >= 0.f && t <= 1.f && std::fabs(py[i] + t * dy) <= 1.f) list.add(along(t));
                }
            if (std::fabs(dy) > 0.0001f)
                for (const f32 side : {1.f, -1.f}) {
                    const f32 t = (side - py[i]) / dy;
                    if (t >= 0.f && t <= 1.f && std::fabs(px[i] + t * dx) <= 1.f) list.add(along(t));
                }
        }
        // Box corners strictly inside the projected triangle, at its depth.
        const V4 Q0(px[0], py[0], pz[0], 0.f), Q1(px[1], py[1], pz[1], 0.f), Q2(px[2], py[2], pz[2], 0.f);
        const V4 N = cross3(sub3(Q1, Q0), sub3(Q2, Q0));
        const f32 D = -(N.x * Q0.x + N.y * Q0.y + N.z * Q0.z);
        const f32 corners[4][2] = {{-1.f, -1.f}, {1.f, -1.f}, {-1.f, 1.f}, {1.f, 1.f}};
        for (const auto& k : corners) {
            const auto edge = [&](u32 a, u32 b) {
                return (px[b] - px[a]) * (k[1] - py[a]) - (py[b] - py[a]) * (k[0] - px[a]);
            };
            const f32 e0 = edge(0, 1), e1 = edge(1, 2), e2 = edge(2, 0);
            const bool in = (e0 > 0.f && e1 > 0.f && e2 > 0.f) || (e0 < 0.f && e1 < 0.f && e2 < 0.f);
            if (!in || N.z == 0.f) continue;
            const f32 cz = -(N.x * k[0] + N.y * k[1] + D) / N.z;
            const f32 c[4] = {k[0], k[1], cz, 1.f};
            const V4 w = rowTimes(c, inverse);
            list.add(V4(w.x / w.w, w.y / w.w, w.z / w.w, 0.f));
        }
    }
    if (list.count > getFreeTriangleNum()) return false;
    if (list.count < 3) return true;

    // Order the points around the first one, against the normal.
    u32 key[POINT_MAX] = {};
    for (u32 j = 1; j < list.count; ++j)
        for (u32 k = j + 1; k < list.count; ++k) {
            const f32 s = dot3(cross3(sub3(list.p[j], list.p[0]), sub3(list.p[k], list.p[0])), normal);
            if (s > 0.f) ++key[j];
            else ++key[k];
        }
    for (u32 pass = 1; pass < list.count; ++pass)
        for (u32 j = 1; j + 1 < list.count; ++j)
            if (key[j] > key[j + 1]) {
                std::swap(key[j], key[j + 1]);
                std::swap(list.p[j], list.p[j + 1]);
            }

    const V4 push(normal[0] * offset, normal[1] * offset, normal[2] * offset, 0.f);
    const auto pushed = [&](const V4& p) { return V4(p.x + push.x, p.y + push.y, p.z + push.z, 0.f); };
    for (u32 j = 1; j + 1 < list.count; ++j) {
        Triangle* t = getTriangle(u32(allocTriangle(decal)));
        if (t == nullptr) continue;
        t->mVertex[0] = pushed(list.p[0]);
        t->mVertex[1] = pushed(list.p[j]);
        t->mVertex[2] = pushed(list.p[j + 1]);
        for (u32 a = 0; a < 3; ++a) t->mNormal[a] = normal[a];
        t->mTangent[0] = tangent.x;
        t->mTangent[1] = tangent.y;
        t->mTangent[2] = tangent.z;
    }
    return true;
}

void foldPointOntoPlane(ZtVector4* out, const f32* plane, const f32* a, const ZtVector4& p) {
    const auto unit = [](f32 x, f32 y, f32 z) {
        const f32 l = std::sqrt(x * x + y * y + z * z);
        return l >= FLT_EPSILON ? V4(x / l, y / l, z / l, 0.f) : V4(x, y, z, 0.f);
    };
    const V4 au = unit(a[0], a[1], a[2]);
    const V4 b = unit(plane[0], plane[1], plane[2]);
    const f32 c = au.x * b.x + au.y * b.y + au.z * b.z;
    if (c > 0.9999f || c < -0.9999f) {
        *out = p;
        return;
    }
    const f32 theta = std::acos(c);
    const V4 axis = cross3(au, b);
    const V4 d = cross3(au, axis);
    const f32 db = d.x * b.x + d.y * b.y + d.z * b.z;
    const f32 pb = p.x * b.x + p.y * b.y + p.z * b.z;
    const f32 k = -(pb + plane[3]) / db;
    const V4 pivot(p.x + k * d.x, p.y + k * d.y, p.z + k * d.z, 0.f);
    const f32 al = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    const V4 u(axis.x / al, axis.y / al, axis.z / al, 0.f);
    // Rotation matrix of the unit quaternion (u sin(theta/2), cos(theta/2)).
    const f32 s = std::sin(theta * 0.5f), w = std::cos(theta * 0.5f);
    const f32 x = u.x * s, y = u.y * s, z = u.z * s;
    const V4 r = sub3(p, pivot);
    const f32 rx = (1 - 2 * (y * y + z * z)) * r.x + 2 * (x * y - w * z) * r.y + 2 * (x * z + w * y) * r.z;
    const f32 ry = 2 * (x * y + w * z) * r.x + (1 - 2 * (x * x + z * z)) * r.y + 2 * (y * z - w * x) * r.z;
    const f32 rz = 2 * (x * z - w * y) * r.x + 2 * (y * z + w * x) * r.y + (1 - 2 * (x * x + y * y)) * r.z;
    *out = V4(pivot.x + rx, pivot.y + ry, pivot.z + rz, 0.f);
}
