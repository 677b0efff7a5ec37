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

    // Casts of a moving axis-aligned box against a sphere, a capsule, another
    // axis-aligned box and an oriented box, each shape moving by its own
    // motion: portal refinement over the Minkowski difference (other - box)
    // with conservative advancement in time. On a hit both records get the
    // closest points of the final portal at the time of contact, the normal
    // from their shape toward the other, distance 0, t = the fraction of the
    // motions at contact and hit 1. False when the shapes do not meet within
    // the motions. Both records are required.
    bool castAABBSphere(const ZtAABB* box, const ZtSphere* other, const ZtVector3* motionBox,
                        const ZtVector3* motionOther, ZtCollision::Contact* onBox, ZtCollision::Contact* onOther) const;
    bool castAABBCapsule(const ZtAABB* box, const ZtCapsule* other, const ZtVector3* motionBox,
                         const ZtVector3* motionOther, ZtCollision::Contact* onBox,
                         ZtCollision::Contact* onOther) const;
    bool castAABBAABB(const ZtAABB* box, const ZtAABB* other, const ZtVector3* motionBox, const ZtVector3* motionOther,
                      ZtCollision::Contact* onBox, ZtCollision::Contact* onOther) const;
    bool castAABBOBB(const ZtAABB* box, const ZtOBB* other, const ZtVector3* motionBox, const ZtVector3* motionOther,
                     ZtCollision::Contact* onBox, ZtCollision::Contact* onOther) const;
};

static_assert(std::bit_cast<u32>(ZtCollisionMpr::DEFAULT_TOLERANCE) == 0x3A83126Fu);
