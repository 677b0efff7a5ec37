#include "render/grass/uGrassWind.h"

#include "render/scene/SceneUnit.h"

ZT_DEFINE_CLASS(uGrassWind, cUnit, 0, 0);
ZT_DEFINE_CLASS(uGrassWindDirection, uGrassWind, 0, 0);
ZT_DEFINE_CLASS(uGrassWindPoint, uGrassWind, 0, 0);
ZT_DEFINE_CLASS(uGrassWindGlobal, uGrassWind, 0, 0);
ZT_DEFINE_CLASS(uGrassWindLine, uGrassWind, 0, 0);

uGrassWind::uGrassWind() { nSceneUnit::registerUnit(this); }
uGrassWind::~uGrassWind() { nSceneUnit::unregisterUnit(this); }

void uGrassWind::getBoundingBox(ZtVector4 out[2]) {
    out[0] = mBox[0];
    out[1] = mBox[1];
}

ZtVector4 uGrassWind::getWindVector() { return mWindVector; }
