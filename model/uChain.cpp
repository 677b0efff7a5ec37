#include "model/uChain.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "model/uModel.h"

#include <algorithm>

ZT_DEFINE_CLASS(uChain, uJointAnimator, 0, 0);

uChain::uChain() { mChainJob.setBehavior(1); }

void uChain::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    uJointAnimator::registerProperties(list);
    list->addProperty(P::member("mForcedInvalid", P::TYPE_BOOL, this, &mForcedInvalid));
    list->addProperty(P::member("mpTargetModel", P::TYPE_CLASSREF, this, &mpTargetModel));
    list->addProperty(P::member("mChainJob", P::TYPE_CLASS, this, &mChainJob));
}

u32 uChain::gatherCollisionTriangles(const ZtVector4* positions, const f32* radii, u32 count,
                                     const nCollisionRecord::Param* filter) {
    if (uModel::spGroundQuery == nullptr || count == 0 || positions == nullptr || radii == nullptr) {
        mCollisionCache.clear();
        return 0;
    }
    ZtGeomAABB box;
    box.mAABB.minpos = ZtVector3(positions[0].x - radii[0], positions[0].y - radii[0], positions[0].z - radii[0]);
    box.mAABB.maxpos = ZtVector3(positions[0].x + radii[0], positions[0].y + radii[0], positions[0].z + radii[0]);
    for (u32 i = 1; i < count; ++i) {
        const ZtVector4& p = positions[i];
        const f32 r = radii[i];
        ZtVector3& mn = box.mAABB.minpos;
        ZtVector3& mx = box.mAABB.maxpos;
        mn = ZtVector3(std::min(mn.x, p.x - r), std::min(mn.y, p.y - r), std::min(mn.z, p.z - r));
        mx = ZtVector3(std::max(mx.x, p.x + r), std::max(mx.y, p.y + r), std::max(mx.z, p.z + r));
    }
    return uModel::spGroundQuery->gatherTriangles(&box, filter, &mCollisionCache);
}
