#include "framework/ZtMatrix.h"

#include <cmath>

namespace {

// Clears the matrix; the projection builders fill only their own elements.
void clear(ZtMatrix& r) { r = ZtMatrix(); }

// Middle angle of an Euler decomposition: asin of the pivot, which is held to
// [-1, 1] so that a pivot a rounding step beyond gives +-pi/2.
f32 pivotAngle(f32 pivot) {
    if (pivot >= 1.f) return std::asin(1.f);
    if (pivot <= -1.f) return std::asin(-1.f);
    return std::asin(pivot);
}

bool locked(f32 pivot) { return pivot >= 1.f || pivot <= -1.f; }

} // namespace

ZtMatrix ZtMatrix::mul(const ZtMatrix& a, const ZtMatrix& b) {
    ZtMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
        }
    }
    return r;
}

ZtVector4 ZtMatrix::transform(const ZtVector4& v) const {
    ZtVector4 r;
    r.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0];
    r.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1];
    r.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2];
    r.w = v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3];
    return r;
}

bool ZtMatrix::inverse(const ZtMatrix& src) {
    // Cofactor expansion in double precision.
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = src.m[i / 4][i % 4];
    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0 || !std::isfinite(det)) {
        setIdentity();
        return false;
    }
    const double s = 1.0 / det;
    for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f32(inv[i] * s);
    return true;
}

void ZtMatrix::perspectiveFovRH(f32 zn, f32 zf, f32 fovY, f32 aspect) {
    perspectiveFovRHScaled(zn, zf, fovY, aspect, 1.f, 1.f);
}

void ZtMatrix::perspectiveFovRHScaled(f32 zn, f32 zf, f32 fovY, f32 aspect, f32 scaleX, f32 scaleY) {
    clear(*this);
    const f32 yScale = 1.f / std::tan(fovY * 0.5f);
    m[0][0] = yScale / aspect * scaleX;
    m[1][1] = yScale * scaleY;
    m[2][2] = zf / (zn - zf);
    m[2][3] = -1.f;
    m[3][2] = zn * zf / (zn - zf);
}

void ZtMatrix::perspectiveFovLH(f32 zn, f32 zf, f32 fovY, f32 aspect) {
    clear(*this);
    const f32 yScale = 1.f / std::tan(fovY * 0.5f);
    m[0][0] = yScale / aspect;
    m[1][1] = yScale;
    m[2][2] = zf / (zf - zn);
    m[2][3] = 1.f;
    m[3][2] = -zn * zf / (zf - zn);
}

void ZtMatrix::perspectiveRH(f32 width, f32 height, f32 zn, f32 zf) {
    clear(*this);
    m[0][0] = 2.f * zn / width;
    m[1][1] = 2.f * zn / height;
    m[2][2] = zf / (zn - zf);
    m[2][3] = -1.f;
    m[3][2] = zn * zf / (zn - zf);
}

void ZtMatrix::perspectiveLH(f32 width, f32 height, f32 zn, f32 zf) {
    clear(*this);
    m[0][0] = 2.f * zn / width;
    m[1][1] = 2.f * zn / height;
    m[2][2] = zf / (zf - zn);
    m[2][3] = 1.f;
    m[3][2] = zn * zf / (zn - zf);
}

void ZtMatrix::orthoRH(f32 width, f32 height, f32 zn, f32 zf) {
    clear(*this);
    m[0][0] = 2.f / width;
    m[1][1] = 2.f / height;
    m[2][2] = 1.f / (zn - zf);
    m[3][2] = zn / (zn - zf);
    m[3][3] = 1.f;
}

void ZtMatrix::orthoLH(f32 width, f32 height, f32 zn, f32 zf) {
    clear(*this);
    m[0][0] = 2.f / width;
    m[1][1] = 2.f / height;
    m[2][2] = 1.f / (zf - zn);
    m[3][2] = zn / (zn - zf);
    m[3][3] = 1.f;
}

void ZtMatrix::lookAtRH(const ZtVector3& eye, const ZtVector3& target, const ZtVector3& up) {
    ZtVector3 z = target - eye;
    z.normalize();
    ZtVector3 x = up.cross(z);
    x.normalize();
    const ZtVector3 y = z.cross(x);
    clear(*this);
    m[0][0] = -x.x;
    m[1][0] = -x.y;
    m[2][0] = -x.z;
    m[0][1] = y.x;
    m[1][1] = y.y;
    m[2][1] = y.z;
    m[0][2] = -z.x;
    m[1][2] = -z.y;
    m[2][2] = -z.z;
    m[3][0] = x.dot(eye);
    m[3][1] = -y.dot(eye);
    m[3][2] = z.dot(eye);
    m[3][3] = 1.f;
}

void ZtMatrix::lookAtLH(const ZtVector3& eye, const ZtVector3& target, const ZtVector3& up) {
    ZtVector3 z = target - eye;
    z.normalize();
    ZtVector3 x = up.cross(z);
    x.normalize();
    const ZtVector3 y = z.cross(x);
    clear(*this);
    m[0][0] = x.x;
    m[1][0] = x.y;
    m[2][0] = x.z;
    m[0][1] = y.x;
    m[1][1] = y.y;
    m[2][1] = y.z;
    m[0][2] = z.x;
    m[1][2] = z.y;
    m[2][2] = z.z;
    m[3][0] = -x.dot(eye);
    m[3][1] = -y.dot(eye);
    m[3][2] = -z.dot(eye);
    m[3][3] = 1.f;
}

void ZtMatrix::reflect(const ZtVector4& plane) {
    ZtVector3 n(plane.x, plane.y, plane.z);
    f32 d = plane.w;
    const f32 len = n.length();
    if (len >= ZtMath::EPSILON) {
        n = n * (1.f / len);
        d /= len;
    }
    const f32 nv[3] = {n.x, n.y, n.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m[i][j] = (i == j ? 1.f : 0.f) - 2.f * nv[i] * nv[j];
        m[i][3] = 0.f;
        m[3][i] = -2.f * d * nv[i];
    }
    m[3][3] = 1.f;
}

void ZtMatrix::setEulerXYZ(const ZtVector3& angles, const ZtVector3& position) {
    const f32 sx = std::sin(angles.x), cx = std::cos(angles.x);
    const f32 sy = std::sin(angles.y), cy = std::cos(angles.y);
    const f32 sz = std::sin(angles.z), cz = std::cos(angles.z);
    m[0][0] = cy * cz;
    m[0][1] = cy * sz;
    m[0][2] = -sy;
    m[0][3] = 0.f;
    m[1][0] = sx * sy * cz - cx * sz;
    m[1][1] = sx * sy * sz + cx * cz;
    m[1][2] = sx * cy;
    m[1][3] = 0.f;
    m[2][0] = cx * sy * cz + sx * sz;
    m[2][1] = cx * sy * sz - sx * cz;
    m[2][2] = cx * cy;
    m[2][3] = 0.f;
    m[3][0] = position.x;
    m[3][1] = position.y;
    m[3][2] = position.z;
    m[3][3] = 1.f;
}

void ZtMatrix::mulEulerXYZ(const ZtVector3& angles, const ZtVector3& position) {
    ZtMatrix r;
    r.setEulerXYZ(angles, position);
    *this = mul(*this, r);
}

// The getters below read the products of the row-vector rotations
//   Rx = [1 0 0; 0 cx sx; 0 -sx cx], Ry = [cy 0 -sy; 0 1 0; sy 0 cy],
//   Rz = [cz sz 0; -sz cz 0; 0 0 1],
// composed in the named order (first factor applied first).

ZtVector3 ZtMatrix::getEulerXYZ() const {
    // Rx.Ry.Rz: m02 = -sy, (m12, m22) = cy (sx, cx), (m01, m00) = cy (sz, cz).
    const f32 pivot = m[0][2];
    ZtVector3 r;
    r.y = -pivotAngle(pivot);
    if (locked(pivot)) {
        r.z = 0.f;
        r.x = std::atan2(-m[2][1], m[1][1]);
    } else {
        r.x = std::atan2(m[1][2], m[2][2]);
        r.z = std::atan2(m[0][1], m[0][0]);
    }
    return r;
}

ZtVector3 ZtMatrix::getEulerXZY() const {
    // Rx.Rz.Ry: m01 = sz, (-m21, m11) = cz (sx, cx), (-m02, m00) = cz (sy, cy).
    const f32 pivot = m[0][1];
    ZtVector3 r;
    r.z = pivotAngle(pivot);
    if (locked(pivot)) {
        r.y = 0.f;
        r.x = std::atan2(m[1][2], m[2][2]);
    } else {
        r.x = std::atan2(-m[2][1], m[1][1]);
        r.y = std::atan2(-m[0][2], m[0][0]);
    }
    return r;
}

ZtVector3 ZtMatrix::getEulerYXZ() const {
    // Ry.Rx.Rz: m12 = sx, (-m02, m22) = cx (sy, cy), (-m10, m11) = cx (sz, cz).
    const f32 pivot = m[1][2];
    ZtVector3 r;
    r.x = pivotAngle(pivot);
    if (locked(pivot)) {
        r.z = 0.f;
        r.y = std::atan2(m[2][0], m[0][0]);
    } else {
        r.y = std::atan2(-m[0][2], m[2][2]);
        r.z = std::atan2(-m[1][0], m[1][1]);
    }
    return r;
}

ZtVector3 ZtMatrix::getEulerYZX() const {
    // Ry.Rz.Rx: m10 = -sz, (m20, m00) = cz (sy, cy), (m12, m11) = cz (sx, cx).
    const f32 pivot = m[1][0];
    ZtVector3 r;
    r.z = -pivotAngle(pivot);
    if (locked(pivot)) {
        r.x = 0.f;
        r.y = std::atan2(-m[0][2], m[2][2]);
    } else {
        r.y = std::atan2(m[2][0], m[0][0]);
        r.x = std::atan2(m[1][2], m[1][1]);
    }
    return r;
}

ZtVector3 ZtMatrix::getEulerZYX() const {
    // Rz.Ry.Rx: m20 = sy, (-m10, m00) = cy (sz, cz), (-m21, m22) = cy (sx, cx).
    const f32 pivot = m[2][0];
    ZtVector3 r;
    r.y = pivotAngle(pivot);
    if (locked(pivot)) {
        r.x = 0.f;
        r.z = std::atan2(m[0][1], m[1][1]);
    } else {
        r.z = std::atan2(-m[1][0], m[0][0]);
        r.x = std::atan2(-m[2][1], m[2][2]);
    }
    return r;
}

ZtVector3 ZtMatrix::getEulerZXY() const {
    // Rz.Rx.Ry: m21 = -sx, (m01, m11) = cx (sz, cz), (m20, m22) = cx (sy, cy).
    const f32 pivot = m[2][1];
    ZtVector3 r;
    r.x = -pivotAngle(pivot);
    if (locked(pivot)) {
        r.y = 0.f;
        r.z = std::atan2(-m[1][0], m[0][0]);
    } else {
        r.z = std::atan2(m[0][1], m[1][1]);
        r.y = std::atan2(m[2][0], m[2][2]);
    }
    return r;
}

void ZtMatrix::lerp(const ZtMatrix& a, const ZtMatrix& b, f32 t) {
    const f32 u = 1.f - t;
    ZtVector4 a0 = a.getRow(0), a2 = a.getRow(2);
    ZtVector4 b0 = b.getRow(0), b2 = b.getRow(2);
    // Lengths of the axes, blended, for the final scale.
    const f32 len0 = a0.length() * t + b0.length() * u;
    const f32 len1 = a.getRow(1).length() * t + b.getRow(1).length() * u;
    const f32 len2 = a2.length() * t + b2.length() * u;
    a0.normalize();
    a2.normalize();
    b0.normalize();
    b2.normalize();

    ZtVector4 r0 = a0 * t + b0 * u;
    ZtVector4 r2 = a2 * t + b2 * u;
    const ZtVector4 r3 = a.getRow(3) * t + b.getRow(3) * u;
    r0.normalize();
    r2.normalize();

    // Rebuild an orthonormal frame from the blended x and z axes.
    const ZtVector3 x(r0.x, r0.y, r0.z);
    ZtVector3 y = ZtVector3(r2.x, r2.y, r2.z).cross(x);
    y.normalize();
    const ZtVector3 z = x.cross(y);

    setRow(0, r0 * len0);
    setRow(1, ZtVector4(y.x, y.y, y.z, 0.f) * len1);
    setRow(2, ZtVector4(z.x, z.y, z.z, 0.f) * len2);
    setRow(3, r3);
}
