#include "framework/geometry/ZtGeomLineSweptSphere.h"

ZT_DEFINE_CLASS(ZtGeomLineSweptSphere, ZtGeomCapsule, 0, 0);

ZtGeomLineSweptSphere::~ZtGeomLineSweptSphere() = default;

void ZtGeomLineSweptSphere::registerSweptProperties(ZtPropertyList* list) { registerProperties(list); }
