#include "framework/geometry/ZtCollisionMpr.h"

ZT_DEFINE_CLASS(ZtCollisionMpr, ZtObject, 0, 0);

ZtCollisionMpr::~ZtCollisionMpr() = default;
