#pragma once
// The collision query's filter record is shared with the model layer, which
// fills it for its ground probes; it is defined there.
#include "model/sCollisionParam.h"
