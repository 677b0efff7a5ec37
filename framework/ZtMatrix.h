#pragma once
// 4x4 float matrices.
//
// Row-major and used with row vectors: a point is multiplied from the left,
// p' = p . M. Rows 0-2 are the axes, row 3 the translation; m[R][C] is row R,
// column C. Angles are radians. Views and projections come in right-handed
// (RH) and left-handed (LH) forms; the engine uses the right-handed ones.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

struct alignas(16) ZtMatrix {
    f32 m[4][4] = {};

    constexpr ZtMatrix() = default;

    static constexpr ZtMatrix identity() {
        ZtMatrix r;
        r.m[0][0] = r.m[1][1] = r.m[2][2] = r.m[3][3] = 1.f;
        return r;
    }
    void setIdentity() { *this = identity(); }

    ZtVector4 getRow(u32 row) const { return {m[row][0], m[row][1], m[row][2], m[row][3]}; }
    void setRow(u32 row, const ZtVector4& v) {
        m[row][0] = v.x;
        m[row][1] = v.y;
        m[row][2] = v.z;
        m[row][3] = v.w;
    }

    // a . b (apply a, then b).
    static ZtMatrix mul(const ZtMatrix& a, const ZtMatrix& b);
    ZtMatrix operator*(const ZtMatrix& b) const { return mul(*this, b); }
    // v . M for a four-float row vector.
    ZtVector4 transform(const ZtVector4& v) const;
    // Sets this to the inverse of `src` and returns true; a singular `src`
    // gives the identity and false.
    bool inverse(const ZtMatrix& src);

    // Projections and views. Each writes the whole matrix.
    void perspectiveFovRH(f32 zn, f32 zf, f32 fovY, f32 aspect);
    void perspectiveFovRHScaled(f32 zn, f32 zf, f32 fovY, f32 aspect, f32 scaleX, f32 scaleY);
    void perspectiveFovLH(f32 zn, f32 zf, f32 fovY, f32 aspect);
    void perspectiveRH(f32 width, f32 height, f32 zn, f32 zf);
    void perspectiveLH(f32 width, f32 height, f32 zn, f32 zf);
    void orthoRH(f32 width, f32 height, f32 zn, f32 zf);
    void orthoLH(f32 width, f32 height, f32 zn, f32 zf);
    void lookAtRH(const ZtVector3& eye, const ZtVector3& target, const ZtVector3& up);
    void lookAtLH(const ZtVector3& eye, const ZtVector3& target, const ZtVector3& up);
    // Reflection in the plane a x + b y + c z + d = 0.
    void reflect(const ZtVector4& plane);

    // Rotation about x, then y, then z (M = Rx . Ry . Rz), translated to
    // `position`.
    void setEulerXYZ(const ZtVector3& angles, const ZtVector3& position);
    // this := this . setEulerXYZ(angles, position).
    void mulEulerXYZ(const ZtVector3& angles, const ZtVector3& position);

    // Euler angles (x, y, z, 0) of a rotation built in the order the name
    // gives (getEulerXZY: about x, then z, then y). Under gimbal lock the
    // middle angle is +-pi/2, the last 0 and the first takes the whole turn.
    ZtVector3 getEulerXYZ() const;
    ZtVector3 getEulerXZY() const;
    ZtVector3 getEulerYXZ() const;
    ZtVector3 getEulerYZX() const;
    ZtVector3 getEulerZYX() const;
    ZtVector3 getEulerZXY() const;
    // The y angle alone, computed as the matching getter computes it.
    f32 getEulerXYZAngleY() const { return getEulerXYZ().y; }
    f32 getEulerXZYAngleY() const { return getEulerXZY().y; }
    f32 getEulerYXZAngleY() const { return getEulerYXZ().y; }
    f32 getEulerYZXAngleY() const { return getEulerYZX().y; }
    f32 getEulerZYXAngleY() const { return getEulerZYX().y; }
    f32 getEulerZXYAngleY() const { return getEulerZXY().y; }

    // Frames from one exact axis (stored as given, not normalised) and a
    // hint: the second axis is the normalised cross product of the two, the
    // third the cross product of the others (X = Y x Z, Y = Z x X,
    // Z = X x Y); row 3 is (position, 1). A hint parallel to the axis leaves
    // the derived axes zero. Defined with the curves in
    // geometry/ZtGeomCurves.cpp.
    void setAxisY(const ZtVector3* axis, const ZtVector3* forward, const ZtVector3* position);     // X = |Y x B|
    void setAxisYSide(const ZtVector3* axis, const ZtVector3* side, const ZtVector3* position);    // Z = |B x Y|
    void setAxisZ(const ZtVector3* axis, const ZtVector3* up, const ZtVector3* position);          // X = |B x Z|
    void setAxisZSide(const ZtVector3* axis, const ZtVector3* side, const ZtVector3* position);    // Y = |Z x B|

    // Blend of two transforms; t weights `a` (1 gives a, 0 gives b). Axes are
    // blended as directions, re-orthogonalised and given the blended lengths
    // of a's and b's axes; the translation is blended linearly.
    void lerp(const ZtMatrix& a, const ZtMatrix& b, f32 t);

    bool operator==(const ZtMatrix&) const = default;
};

static_assert(sizeof(ZtMatrix) == 64, "a matrix is 16 floats");
