#include "framework/geometry/ZtCollisionBox.h"

namespace ZtCollision {

bool testRayYAABB(const ZtRayY* ray, const ZtAABB* box) {
    const ZtFloat3& p = ray->from;
    if (!(box->minpos.x <= p.x && p.x <= box->maxpos.x)) return false;
    if (!(box->minpos.z <= p.z && p.z <= box->maxpos.z)) return false;
    return ray->dirY < 0.f ? box->minpos.y <= p.y : p.y <= box->maxpos.y;
}

} // namespace ZtCollision
