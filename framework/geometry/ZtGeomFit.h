#pragma once
// Oriented box fitted to a point set (ZtOBB::fitPoints, declared with the
// record) and the symmetric 3 x 3 eigen solver behind it.

#include "framework/geometry/ZtGeomRecords.h"

namespace ZtCollision {

// Eigenvectors (the columns of outVectors) and eigenvalues of the symmetric
// matrix given as three rows of four floats (the fourth float of each row is
// ignored), by cyclic Jacobi rotations. True when the off-diagonal elements
// vanished within 50 sweeps; otherwise false with the last estimates.
bool eigenSymmetric3(const f32 matrix[3][4], f32 outVectors[3][3], f32 outValues[3]);

} // namespace ZtCollision
