#pragma once
// Sine table and packed value builders.
//
// fastSin and fastCos look an angle in radians up in one table of 4,096 sine
// values over a full turn (resolution 2 pi / 4096): one multiply, one add
// and one load, no range reduction. The angle is rounded to the nearest
// table step by adding 1.5 x 2^23 to the scaled angle and taking the low 12
// bits of the float's bit pattern, which also wraps negative angles; this
// holds while |angle x 4096 / 2 pi| stays below 2^22.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"

#include <cstring>

namespace ZtMath {

constexpr u32 SIN_TABLE_SIZE = 4096;
constexpr f32 SIN_TABLE_SCALE = 651.89862f; // 4096 / 2 pi
constexpr f32 ROUNDING_BIAS = 12582912.0f;  // 1.5 x 2^23

// Entry i = sin(i x 2 pi / 4096); filled during static initialisation.
extern f32 sinTable[SIN_TABLE_SIZE];

// The table index of the step nearest to `angle` (not yet masked).
inline u32 tableIndex(f32 angle) {
    const f32 biased = angle * SIN_TABLE_SCALE + ROUNDING_BIAS;
    u32 bits;
    std::memcpy(&bits, &biased, sizeof bits);
    return bits;
}

inline f32 fastSin(f32 angle) { return sinTable[tableIndex(angle) & (SIN_TABLE_SIZE - 1)]; }
inline f32 fastCos(f32 angle) { return sinTable[(tableIndex(angle) + SIN_TABLE_SIZE / 4) & (SIN_TABLE_SIZE - 1)]; }

// Builders of the packed geometric property values.
// Nine floats: a, then b, then s (two end points and a radius).
void packVectorsScalar(f32 out[9], const ZtVector4& a, const ZtVector4& b, f32 s);
// Eight floats: a, then b.
void packVectors(f32 out[8], const ZtVector4& a, const ZtVector4& b);
// Clears the fourth float of both halves of an eight-float value.
void clearPackedW(f32 value[8]);
// A rectangle in the XZ plane around (x, z) of size w by d at height y: the
// corners (x - w/2, z - d/2), (x - w/2, z + d/2), (x + w/2, z - d/2),
// (x + w/2, z + d/2) as x, z pairs, then y.
void makeRectXZ(f32 out[9], f32 x, f32 z, f32 w, f32 d, f32 y);
// Eight floats: a.x, a.y, a.z, s0, b.x, b.y, b.z, s1.
void packVectorsPair(f32 out[8], const ZtVector3& a, const ZtVector3& b, f32 s0, f32 s1);

} // namespace ZtMath
