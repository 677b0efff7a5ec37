#include "render/shadow/uShadow.h"

#include "render/scene/SceneUnit.h"

ZT_DEFINE_CLASS(uShadow, cUnit, 0, 0);
ZT_DEFINE_CLASS(uShadowRegion, cUnit, 0, 0);

uShadow::uShadow() { nSceneUnit::registerUnit(this); }
uShadow::~uShadow() { nSceneUnit::unregisterUnit(this); }
bool uShadow::isDrawable() { return nSceneUnit::isDrawable(this); }
bool uShadow::accepts(u32) { return true; }
bool uShadow::acceptsKey(u32) { return false; }
void uShadow::apply(cDraw*, u32, u32) {}
void uShadow::bind(cDraw*, u32, u32) {}
void uShadow::unbind(cDraw*, u32) {}

uShadowRegion::uShadowRegion() { nSceneUnit::registerUnit(this); }
uShadowRegion::~uShadowRegion() { nSceneUnit::unregisterUnit(this); }
f32 uShadowRegion::getIntensity(const ZtVector4&) { return 0.f; }
