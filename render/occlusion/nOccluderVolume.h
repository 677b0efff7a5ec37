#pragma once
// Plane tests of the occlusion system's occluder volumes.
//
// A volume is five planes stored one after another, each (normal x, y, z,
// distance d); the normal points out of the volume and need not be of unit
// length. A point p is inside a plane when n·p <= d; the tests decide
// "outside" only by the single-precision comparison n·p > d (or, for a box,
// c·n + reach > d), so a value equal to d and a NaN count as inside. They
// read nothing but their arguments, allocate nothing and may run on several
// threads at once.

#include "framework/ZtTypes.h"

namespace nOccluderVolume {

constexpr u32 PLANE_NUM = 5;

// True when the oriented box (centre and three half-axis vectors, each the
// box axis scaled by the half extent along it; three f32 each) lies wholly
// inside all five planes of `volume`. Stops at the first plane the box
// crosses.
bool isOBBInVolume(const f32* centre, const f32* axisX, const f32* axisY, const f32* axisZ, const f32* volume);

// The same for an axis-aligned box given as centre and half extents.
bool isAABBInVolume(const f32* centre, const f32* halfExtent, const f32* volume);

// Four points (x, y, z, w; w is not read) against the volume: bit i set when
// point i lies inside all five planes; bits 4-31 are 0.
u32 getPointsInVolume(const f32* points, const f32* volume);

} // namespace nOccluderVolume
