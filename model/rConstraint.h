#pragma once
// Base of the constraint resources: an identifier and a priority that a
// constraint takes over when the resource is set on it.

#include "runtime/cResource.h"

class rConstraint : public cResource {
    ZT_OBJECT(rConstraint)

public:
    rConstraint() = default;

    u32 mID = 0;
    u32 mPri = 1000;
};
