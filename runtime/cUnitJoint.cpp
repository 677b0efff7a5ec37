#include "runtime/cUnitJoint.h"

cUnitJoint::Getter cUnitJoint::sGetter = nullptr;
