#pragma once
// Packed shape values of the property types "cone" and "rect3d_xz".
//
// Both are plain float records with the layout the property formats copy:
// a cone is eight floats, a horizontal rectangle nine floats in a 48-byte
// value.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

// Cone value: words 0-2 the centre of the base disc, word 3 its radius,
// words 4-6 the apex, word 7 a second radius (0 for a pointed cone).
struct alignas(16) ZtCone {
    f32 x0 = 0.f;
    f32 y0 = 0.f;
    f32 z0 = 0.f;
    f32 r0 = 0.f;
    f32 x1 = 0.f;
    f32 y1 = 0.f;
    f32 z1 = 0.f;
    f32 r1 = 0.f;

    ZtCone() = default;
    // The cone with apex `a`, base centre `b` and opening angle `angle`
    // (radians): base radius |a - b| x tan(angle / 2), second radius 0.
    ZtCone(const ZtVector3& a, const ZtVector3& b, f32 angle);

    // Sets the cone with apex `apex`, base centre `base` and full opening
    // angle `angle` (radians): base radius |apex - base| x tan(angle / 2),
    // second radius 0.
    void set(const ZtVector3* apex, const ZtVector3* base, f32 angle);
};
static_assert(sizeof(ZtCone) == 32, "a cone value is eight floats");

// Horizontal rectangle value: the four corners as (x, z) pairs in the order
// (x0, z0), (x0, z1), (x1, z0), (x1, z1), then the height y; the rest of the
// 48-byte value is unused.
struct alignas(16) ZtRect3dXZ {
    f32 corner[4][2] = {};
    f32 height = 0.f;
    f32 unused[3] = {};

    // Centre (x, z): the middle between the first corner and the opposite one.
    void getCenter(f32 out[2]) const;
    // Size (x1 - x0, z1 - z0) from the first corner to the opposite one.
    void getSize(f32 out[2]) const;
};
static_assert(sizeof(ZtRect3dXZ) == 48, "a rect3d_xz value takes 48 bytes");
