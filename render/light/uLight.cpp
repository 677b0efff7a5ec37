#include "render/light/uLight.h"

#include "render/scene/SceneUnit.h"

ZT_DEFINE_CLASS(uLight, cUnit, 0, 0);
ZT_DEFINE_CLASS(uAmbientLight, uLight, 0, 0);

uLight::uLight() { nSceneUnit::registerUnit(this); }
uLight::~uLight() { nSceneUnit::unregisterUnit(this); }
bool uLight::isDrawable() { return nSceneUnit::isDrawable(this); }
bool uLight::addSH(cDraw*, const ZtVector4&, f32*) { return false; }
void uLight::writeParams(cDraw*, u32, u32, Accumulator*) {}

uAmbientLight::uAmbientLight() = default;
uAmbientLight::~uAmbientLight() = default;
