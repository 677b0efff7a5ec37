#include "framework/ZtShapeValues.h"

#include <cmath>

ZtCone::ZtCone(const ZtVector3& a, const ZtVector3& b, f32 angle) { set(&a, &b, angle); }

void ZtCone::set(const ZtVector3* apex, const ZtVector3* base, f32 angle) {
    x0 = base->x;
    y0 = base->y;
    z0 = base->z;
    r0 = (*apex - *base).length() * std::tan(angle * 0.5f);
    x1 = apex->x;
    y1 = apex->y;
    z1 = apex->z;
    r1 = 0.f;
}

void ZtRect3dXZ::getCenter(f32 out[2]) const {
    const f32 x0 = corner[0][0];
    const f32 z0 = corner[0][1];
    const f32 x1 = corner[3][0];
    const f32 z1 = corner[3][1];
    out[0] = x0 + (x1 - x0) * 0.5f;
    out[1] = z0 + (z1 - z0) * 0.5f;
}

void ZtRect3dXZ::getSize(f32 out[2]) const {
    out[0] = corner[3][0] - corner[0][0];
    out[1] = corner[3][1] - corner[0][1];
}
