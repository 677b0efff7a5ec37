#include "model/uOccluderMover.h"

#include "render/occluder/sOccluder.h"

ZT_DEFINE_CLASS(uOccluderMover, uCoord, 0, 0);

uOccluderMover::~uOccluderMover() {
    if (sOccluder* system = sOccluder::get()) {
        const ZtMatrix identity = ZtMatrix::identity();
        system->setMoverMatrix(&identity.m[0][0]);
    }
}

void uOccluderMover::moveAfter() {
    calcLocalMatrix();
    updateWorldMatrix();
    if (sOccluder* system = sOccluder::get()) system->setMoverMatrix(&mWmat.m[0][0]);
}
