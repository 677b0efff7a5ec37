#include "framework/geometry/ZtGeomCurves.h"

#include "framework/ZtMatrix.h"

f32 ZtEaseCurve::get(f32 t) const {
    const f32 a = 3.f * p1;
    const f32 b = 3.f * p2 - 6.f * p1;
    const f32 c = 3.f * p1 - 3.f * p2 + 1.f;
    return ((c * t + b) * t + a) * t;
}

f32 ZtHermiteCurve::get(f32 t) const {
    if (t <= x[0]) return y[0];
    if (t >= 1.f) {
        for (u32 i = 0; i < 8; ++i) {
            if (x[i] == 1.f) return y[i];
        }
    }
    u32 i = 0;
    for (u32 k = 1; k < 8; ++k) {
        if (t <= x[k]) {
            i = k - 1;
            break;
        }
    }
    // i is at most 6, so key i + 1 always exists.
    const f32 x0 = x[i];
    const f32 x1 = x[i + 1];
    const f32 y0 = y[i];
    const f32 y1 = y[i + 1];
    const f32 dx = x1 - x0;
    // Two keys at one position leave no segment to interpolate: the later
    // key's value holds.
    if (dx == 0.f) return y1 > 1.f ? 1.f : y1 < 0.f ? 0.f : y1;

    const f32 chord = y1 - y0;
    f32 m0 = chord;
    if (i != 0 && x0 - x[i - 1] != 0.f) m0 = 0.5f * (chord + dx * (y0 - y[i - 1]) / (x0 - x[i - 1]));
    f32 m1 = chord;
    // The last key has no follower: its segment ends with the chord as well.
    if (x1 != 1.f && i + 2 < 8 && x[i + 2] - x1 != 0.f) m1 = 0.5f * (chord + dx * (y[i + 2] - y1) / (x[i + 2] - x1));

    const f32 s = (t - x0) / dx;
    const f32 v = (((2.f * y0 - 2.f * y1 + m0 + m1) * s + (3.f * y1 - 3.f * y0 - 2.f * m0 - m1)) * s + m0) * s + y0;
    if (v > 1.f) return 1.f;
    if (v < 0.f) return 0.f;
    return v;
}

// --- Frame builders. -------------------------------------------------------------

namespace {

void writeFrame(ZtMatrix* m, const ZtVector3& x, const ZtVector3& y, const ZtVector3& z, const ZtVector3* position) {
    m->setRow(0, ZtVector4(x.x, x.y, x.z, 0.f));
    m->setRow(1, ZtVector4(y.x, y.y, y.z, 0.f));
    m->setRow(2, ZtVector4(z.x, z.y, z.z, 0.f));
    m->setRow(3, ZtVector4(position->x, position->y, position->z, 1.f));
}

ZtVector3 unit(ZtVector3 v) {
    v.normalize();
    return v;
}

} // namespace

void ZtMatrix::setAxisY(const ZtVector3* axis, const ZtVector3* forward, const ZtVector3* position) {
    const ZtVector3 y = *axis;
    const ZtVector3 x = unit(y.cross(*forward));
    writeFrame(this, x, y, x.cross(y), position);
}

void ZtMatrix::setAxisYSide(const ZtVector3* axis, const ZtVector3* side, const ZtVector3* position) {
    const ZtVector3 y = *axis;
    const ZtVector3 z = unit(side->cross(y));
    writeFrame(this, y.cross(z), y, z, position);
}

void ZtMatrix::setAxisZ(const ZtVector3* axis, const ZtVector3* up, const ZtVector3* position) {
    const ZtVector3 z = *axis;
    const ZtVector3 x = unit(up->cross(z));
    writeFrame(this, x, z.cross(x), z, position);
}

void ZtMatrix::setAxisZSide(const ZtVector3* axis, const ZtVector3* side, const ZtVector3* position) {
    const ZtVector3 z = *axis;
    const ZtVector3 y = unit(z.cross(*side));
    writeFrame(this, y.cross(z), y, z, position);
}
