#pragma once
// Cubic curves through four key values.
//
// ZtCubicCurve turns four key values (positions, colours, sizes) into the
// power-form coefficients of a cubic per component, once, so that users
// evaluate the curve with a few multiply-adds per frame.
//
// Interpolating form: the cubic takes the four keys at u = 0, 1, 2, 3;
// coefficients lowest power first, f(u) = c0 + c1 u + c2 u^2 + c3 u^3.
// Users evaluate it at u = 3 s for a progress s in 0..1.
// Bezier form (setBezier): control points p0..p3, coefficients highest power
// first, B(s) = c0 s^3 + c1 s^2 + c2 s + c3.

#include "framework/ZtObject.h"
#include "framework/ZtVector.h"

class ZtCubicCurve : public ZtObject {
public:
    ZtCubicCurve() = default;
    explicit ZtCubicCurve(const ZtVector3 p[4]) { setThroughPoints(p); }
    ZtCubicCurve(const ZtVector3* p0, const ZtVector3* p1, const ZtVector3* p2, const ZtVector3* p3) {
        setThroughPoints(p0, p1, p2, p3);
    }
    explicit ZtCubicCurve(const ZtVector4 p[4]) { setThroughPoints(p); }

    // x, y, z; fourth words 0.
    void setThroughPoints(const ZtVector3 p[4]);
    void setThroughPoints(const ZtVector3* p0, const ZtVector3* p1, const ZtVector3* p2, const ZtVector3* p3);
    // All four components.
    void setThroughPoints(const ZtVector4 p[4]);
    // x, y from pairs of floats; third and fourth words 0.
    void setThroughPoints(const f32 p[4][2]);
    void setThroughPoints(const f32* p0, const f32* p1, const f32* p2, const f32* p3);

    // All four components of the Bezier curve of p[0..3].
    void setBezier(const ZtVector4 p[4]);

    ZtVector4 c0;
    ZtVector4 c1;
    ZtVector4 c2;
    ZtVector4 c3;
};

// One scalar cubic: c0 .. c3 of the interpolating form in x, y, z, w.
class ZtCubicScalar : public ZtObject {
public:
    ZtCubicScalar() = default;
    explicit ZtCubicScalar(const f32 v[4]);

    ZtVector4 c;
};
