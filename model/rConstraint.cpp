#include "model/rConstraint.h"

ZT_DEFINE_CLASS(rConstraint, cResource, 0, 0);
