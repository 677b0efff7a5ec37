#include "framework/ZtMath.h"

#include <cmath>

namespace ZtMath {

f32 sinTable[SIN_TABLE_SIZE];

namespace {

// Fills the table in extended precision: sin(i x 6.2831855 x 2^-12), each
// rounded once to float.
struct SinTableInit {
    SinTableInit() {
        const long double step = static_cast<long double>(6.2831855f) * static_cast<long double>(0.00024414063f);
        for (u32 i = 0; i < SIN_TABLE_SIZE; ++i) sinTable[i] = static_cast<f32>(std::sin(step * i));
    }
};
const SinTableInit gSinTableInit;

} // namespace

void packVectorsScalar(f32 out[9], const ZtVector4& a, const ZtVector4& b, f32 s) {
    packVectors(out, a, b);
    out[8] = s;
}

void packVectors(f32 out[8], const ZtVector4& a, const ZtVector4& b) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
    out[3] = a.w;
    out[4] = b.x;
    out[5] = b.y;
    out[6] = b.z;
    out[7] = b.w;
}

void clearPackedW(f32 value[8]) {
    value[3] = 0.f;
    value[7] = 0.f;
}

void makeRectXZ(f32 out[9], f32 x, f32 z, f32 w, f32 d, f32 y) {
    const f32 hw = w * 0.5f;
    const f32 hd = d * 0.5f;
    out[0] = x - hw;
    out[1] = z - hd;
    out[2] = x - hw;
    out[3] = z + hd;
    out[4] = x + hw;
    out[5] = z - hd;
    out[6] = x + hw;
    out[7] = z + hd;
    out[8] = y;
}

void packVectorsPair(f32 out[8], const ZtVector3& a, const ZtVector3& b, f32 s0, f32 s1) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
    out[3] = s0;
    out[4] = b.x;
    out[5] = b.y;
    out[6] = b.z;
    out[7] = s1;
}

} // namespace ZtMath
