#pragma once
// Tuning curves on the unit interval, and the frame builders of ZtMatrix.
//
// ZtEaseCurve and ZtHermiteCurve are the values of the property types
// "easecurve" and "hermitecurve"; effects, filters, the GUI and game
// parameters evaluate them every frame. The frame builders (declared in
// ZtMatrix.h, defined with these curves) build an orthonormal frame from
// one exact axis and one hint direction.

#include "framework/ZtTypes.h"

// One-dimensional cubic Bezier curve from 0 at t = 0 to 1 at t = 1 with the
// inner control values p1 and p2:
// 3 p1 t (1 - t)^2 + 3 p2 t^2 (1 - t) + t^3. Neither t nor the value is
// clamped; with p1 = 1/3 and p2 = 2/3 the curve is the identity.
struct ZtEaseCurve {
    f32 p1 = 0.f;
    f32 p2 = 0.f;

    f32 get(f32 t) const;
};
static_assert(sizeof(ZtEaseCurve) == 8, "an easecurve value is two floats");

// Piecewise cubic Hermite curve through up to eight keys (x[i], y[i]).
// Positions ascend and the curve ends at the first key whose position is
// exactly 1; keys behind it are not read. Interior tangents are the mean of
// the neighbouring slopes; the result is clamped to 0..1.
struct ZtHermiteCurve {
    f32 x[8] = {};
    f32 y[8] = {};

    f32 get(f32 t) const;
};
static_assert(sizeof(ZtHermiteCurve) == 64, "a hermitecurve value is sixteen floats");
