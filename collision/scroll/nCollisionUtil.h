#pragma once
// Property-driven helpers for collision records.

#include "framework/ZtObject.h"

namespace nCollisionUtil {

// The version of a property-described record: the value of its first
// property when that is a u16 named "ver", else 0 (also for null).
u16 getPropertyVersion(ZtObject* object);

} // namespace nCollisionUtil

namespace nCollisionUtil {

// Copies src's state into dst, an object of the same class, through their
// property lists (entries paired by name and type); arrays copy or clone
// their elements. An object met again inside its own copy (a reference
// cycle) is not entered twice: references to it take its copy. Entries whose
// flag half shares a bit with a nonzero skipMask are left alone. Returns dst,
// or null when either is null or their classes differ.
ZtObject* copyObject(ZtObject* src, ZtObject* dst, bool exactArray, u32 skipMask);
// A new object of src's class holding a copy of src; null for null or when
// the class makes no instances.
ZtObject* cloneObject(ZtObject* src, bool exactArray, u32 skipMask);

} // namespace nCollisionUtil
