#pragma once
// Placement of a moving collision object: the current, half-way and previous
// matrices with their inverses, and whether the object moved at the last
// set. set returns a status code the collision system turns into tree and
// reservation work.
//
// Slots that own no storage point at the shared identity matrix (or, while
// the object is still, at slot 0's matrices) and are never written through.

#include "framework/ZtMatrix.h"
#include "framework/ZtObject.h"

namespace nCollision {

class cScrCollisionMoveMatrix : public ZtObject {
    ZT_OBJECT(cScrCollisionMoveMatrix)

public:
    static constexpr u32 SLOT_NUM = 3;
    static constexpr f32 UNCHANGED_TOLERANCE = 1.1920929e-7f;

    // Status codes of set.
    enum Status : u32 {
        STATUS_NONE = 0,          // no change of state
        STATUS_FIRST_STILL = 1,   // first matrix, object still
        STATUS_REMOVED_STILL = 2, // matrix removed; object was still
        STATUS_FIRST_MOVING = 3,  // first matrix, object moving
        STATUS_REMOVED_MOVING = 4,// matrix removed; object was moving
        STATUS_STARTED = 5,       // object was still and started moving
        STATUS_STOPPED = 6,       // object was moving and became still
    };

    cScrCollisionMoveMatrix();
    ~cScrCollisionMoveMatrix() override;
    cScrCollisionMoveMatrix(const cScrCollisionMoveMatrix&) = delete;
    cScrCollisionMoveMatrix& operator=(const cScrCollisionMoveMatrix&) = delete;

    // The identity every slot without storage reads.
    static const ZtMatrix& sharedIdentity();

    // Gives slot i two identity matrices of its own; false when it already
    // owns them or the allocation failed.
    bool allocSlot(u32 i);
    // Returns slot i's storage and points it back at the shared identity.
    void releaseSlot(u32 i);
    // Unset and stopped, every slot back on the identity.
    void reset();
    // Copies m into slot i (taking storage when needed) with its inverse.
    void setSlotMatrix(const ZtMatrix& m, u32 i);
    // Takes the placement of this frame (null: no placement) and returns the
    // status code.
    u32 set(const ZtMatrix* m, bool stop, bool autoStop);

    const ZtMatrix* getCurrent() const { return mpMatrix[0]; }
    const ZtMatrix* getMatrix(u32 i) const { return i < SLOT_NUM ? mpMatrix[i] : nullptr; }
    const ZtMatrix* getInverse(u32 i) const { return i < SLOT_NUM ? mpInverse[i] : nullptr; }
    bool isSet() const { return mFlgSet; }
    bool isStop() const { return mFlgStop; }
    bool ownsSlot(u32 i) const { return i < SLOT_NUM && mSlotAllocated[i]; }

    bool mSlotAllocated[SLOT_NUM] = {false, false, false};
    bool mFlgSet = false;
    bool mFlgStop = true;
    ZtMatrix* mpMatrix[SLOT_NUM];
    ZtMatrix* mpInverse[SLOT_NUM];
    bool mFlgFirstStop = true;
    bool mFlgGeneralInverse = false;
};

} // namespace nCollision
