#pragma once
// Property-driven helpers for collision records.

#include "framework/ZtObject.h"

namespace nCollisionUtil {

// The version of a property-described record: the value of its first
// property when that is a u16 named "ver", else 0 (also for null).
u16 getPropertyVersion(ZtObject* object);

} // namespace nCollisionUtil
