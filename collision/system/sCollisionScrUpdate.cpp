// Re-filing of scroll collision units in the scroll-object registry's trees.
#include "collision/scroll/uScrollCollisionGeometry.h"
#include "collision/system/sCollision.h"

void sCollision::updateScrProxy(uScrollCollisionGeometry* unit, u32 status) {
    if (unit != nullptr) mSbcObject.updateObject(unit->getRegisterInfo(), status);
}

bool sCollision::reserveScrUpdate(uScrollCollisionGeometry* unit) {
    return unit != nullptr && mSbcObject.reserveUpdate(unit->getRegisterInfo());
}
