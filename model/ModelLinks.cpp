// The hooks the runtime leaves for the model layer: joint matrices for
// cameras and vibration sources, world matrices, and the drawable models'
// cache reset. Installed when the program starts.
#include "model/uModel.h"
#include "runtime/cUnitJoint.h"
#include "runtime/sUnit.h"
#include "runtime/sVibration.h"

namespace {

const ZtMatrix* jointMatrixOf(cUnit* unit, s32 jointNo) {
    uCoord* coord = ztCast<uCoord>(unit);
    return coord != nullptr ? coord->getJointMatrix(jointNo) : nullptr;
}

bool jointPositionOf(cUnit* unit, s32 jointNo, ZtVector3* out) {
    const ZtMatrix* m = jointMatrixOf(unit, jointNo);
    if (m == nullptr) return false;
    *out = ZtVector3(m->m[3][0], m->m[3][1], m->m[3][2]);
    return true;
}

bool worldMatrixOf(cUnit* unit, ZtMatrix* out) {
    uCoord* coord = ztCast<uCoord>(unit);
    if (coord == nullptr) return false;
    *out = coord->mWmat;
    return true;
}

void clearCacheOf(cUnit* unit) {
    if (uBaseModel* model = ztCast<uBaseModel>(unit)) model->clearMaterialCache();
}

struct Installer {
    Installer() { uModel::installLinks(); }
} gInstaller;

} // namespace

void uModel::installLinks() {
    cUnitJoint::sGetter = &jointMatrixOf;
    sVibration::sUnitLink.getJointPosition = &jointPositionOf;
    sVibration::sUnitLink.getWorldMatrix = &worldMatrixOf;
    sUnit::sModelLink.baseModel = &uBaseModel::DTI;
    sUnit::sModelLink.clearMaterialCache = &clearCacheOf;
}
