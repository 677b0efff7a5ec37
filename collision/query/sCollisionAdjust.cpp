// The passes of position adjustment: the world walk over the query region
// with the adjust-position callbacks, each pass between resetPass and
// finalizeSlots.
#include "collision/query/ScrCollisionInfoAdjustPosition.h"
#include "collision/system/sCollision.h"

#include <algorithm>

void sCollision::adjustPosition(nCollisionQuery::ScrCollisionInfoAdjustPosition* info, u32 passes) {
    using Record = nCollisionQuery::ScrCollisionInfoAdjustPosition;
    if (info == nullptr || info->mpParam == nullptr) return;
    const Param* param = info->mpParam;
    QueryContext work(this, param);
    work.mpUser = info;
    QueryCallbacks& cb = work.mCallbacks[0];
    ZtVector4 lo, hi;
    if (param->mRegionKind == Param::REGION_SEGMENT) {
        cb.mpFace = &Record::contactSegmentTriangle;
        cb.mpSetupLocal = &Record::prepareSegmentLocal;
        cb.mpSetupWorld = &Record::prepareSegmentWorld;
        const ZtVector4& a = param->mRegionSegment[0];
        const ZtVector4& b = param->mRegionSegment[1];
        lo = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z), 0.f};
        hi = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z), 0.f};
    } else if (param->mRegionKind == Param::REGION_SPHERE) {
        cb.mpFace = &Record::contactSphereTriangle;
        cb.mpSetupLocal = &Record::prepareSphereLocal;
        cb.mpSetupWorld = &Record::prepareSphereWorld;
        const ZtVector4& c = param->mRegionSphere;
        const ZtVector4 e = c + param->mRegionOffset;
        const f32 r = c.w;
        lo = {std::min(c.x, e.x) - r, std::min(c.y, e.y) - r, std::min(c.z, e.z) - r, 0.f};
        hi = {std::max(c.x, e.x) + r, std::max(c.y, e.y) + r, std::max(c.z, e.z) + r, 0.f};
    } else {
        return;
    }
    for (u32 pass = 0; pass < passes; ++pass) {
        info->resetPass();
        traverseBox(lo, hi, &work);
        info->finalizeSlots();
    }
}
