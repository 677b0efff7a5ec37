#include "render/filter/uFog.h"

#include "render/scene/SceneUnit.h"

ZT_DEFINE_CLASS(uFog, cUnit, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(uToneMapControl, cUnit, 0, ZtDTI::KIND_ABSTRACT);

f32 uFog::sViewportParams[2][uFog::PARAM_NUM] = {};
const f32 uFog::sNoFogParams[uFog::PARAM_NUM] = {};

uFog::uFog() { nSceneUnit::registerUnit(this); }
uFog::~uFog() { nSceneUnit::unregisterUnit(this); }
bool uFog::isDrawable() { return nSceneUnit::isDrawable(this); }

uToneMapControl::uToneMapControl() { nSceneUnit::registerUnit(this); }
uToneMapControl::~uToneMapControl() { nSceneUnit::unregisterUnit(this); }
