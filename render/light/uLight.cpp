#include "render/light/uLight.h"

#include "render/object/cLightVolume.h"
#include "render/scene/SceneUnit.h"

ZT_DEFINE_CLASS(uLight, cUnit, 0, 0);
ZT_DEFINE_CLASS(uAmbientLight, uLight, 0, 0);
ZT_DEFINE_CLASS(uPointLight, uLight, 0, 0);
ZT_DEFINE_CLASS(uCapsuleLight, uLight, 0, 0);
ZT_DEFINE_CLASS(uSpotLight, uLight, 0, 0);
ZT_DEFINE_CLASS(uCuboidLight, uLight, 0, 0);

uLight::uLight() { nSceneUnit::registerUnit(this); }
uLight::~uLight() {
    nSceneUnit::unregisterUnit(this);
    delete mpRenderNode;
}
bool uLight::isDrawable() { return nSceneUnit::isDrawable(this); }

void uLight::moveAfter() {
    cUnit::moveAfter();
    if (mpRenderNode != nullptr) mpRenderNode->update(this);
    else if (mShaderId[0] != 0) mpRenderNode = createLightVolume(this);
}

void uLight::draw(cDraw* list) {
    if (mpRenderNode != nullptr && list != nullptr) drawLight(mpRenderNode, *list, this);
}
bool uLight::addSH(cDraw*, const ZtVector4&, f32*) { return false; }
void uLight::writeParams(cDraw*, u32, u32, Accumulator*) {}
void uLight::bindLight(cDraw*, u32, bool, u32) {}

uAmbientLight::uAmbientLight() {
    mColor[0] = mColor[1] = mColor[2] = 0.f;
}
uAmbientLight::~uAmbientLight() = default;

// The local kinds carry the local (deferred) flag.
uPointLight::uPointLight() { setLocal(true); }
uPointLight::~uPointLight() = default;
uCapsuleLight::uCapsuleLight() { setLocal(true); }
uCapsuleLight::~uCapsuleLight() = default;
uSpotLight::uSpotLight() { setLocal(true); }
uSpotLight::~uSpotLight() = default;
uCuboidLight::uCuboidLight() { setLocal(true); }
uCuboidLight::~uCuboidLight() = default;
