#pragma once
// Solver object of the Minkowski portal refinement (MPR) casts of a moving
// axis-aligned box: it carries the search's tolerance and iteration limit,
// and the box casts against spheres, capsules and boxes are its members.
// The object holds no state beyond its two parameters, so casts on one
// object may run on several threads at once.

#include "framework/ZtObject.h"
#include "framework/geometry/ZtGeomRecords.h"

class ZtCollisionMpr : public ZtObject {
    ZT_OBJECT(ZtCollisionMpr)

public:
    static constexpr f32 DEFAULT_TOLERANCE = 0.001f;

    // Tolerance 0.001, 64 iterations.
    ZtCollisionMpr() = default;
    ~ZtCollisionMpr() override;

    // Squared-length threshold of the collinear case, how far a new support
    // point must lie beyond the portal to refine it, and the touching
    // threshold of the collinear branch.
    f32 mTolerance = DEFAULT_TOLERANCE;
    // Limit of the outer advancement loop and of each inner portal loop.
    u32 mMaxIteration = ZtCollision::MAX_ITERATIONS;
};

static_assert(std::bit_cast<u32>(ZtCollisionMpr::DEFAULT_TOLERANCE) == 0x3A83126Fu);
