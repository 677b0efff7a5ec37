#pragma once
// Rules shared by the scene units (fog, shadow and light units): they
// register with the scene for their lifetime, and they count as enabled only
// while their move line draws.

#include "runtime/cUnit.h"

namespace nSceneUnit {

// False when the unit sits in a move line whose draw flag is clear;
// otherwise true exactly when the unit is active with Draw and display set.
bool isDrawable(const cUnit* unit);
// Registration with the scene, when there is one.
void registerUnit(cUnit* unit);
void unregisterUnit(cUnit* unit);

} // namespace nSceneUnit
