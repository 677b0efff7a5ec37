#include "framework/geometry/ZtGeomConvex.h"

#include "framework/ZtPropertyList.h"

#include <cmath>

ZT_DEFINE_CLASS(ZtGeomConvex, ZtGeometry, 0, ZtDTI::KIND_ABSTRACT);

namespace {

// Adds dir scaled to length `margin` to out's x, y and z.
void addMargin(ZtVector3* out, const ZtVector3* dir, f32 margin) {
    const f32 len = std::sqrt(dir->x * dir->x + dir->y * dir->y + dir->z * dir->z);
    if (!(len > 0.f)) return; // no direction to grow along
    const f32 k = margin / len;
    if (!std::isfinite(k)) return;
    out->x += dir->x * k;
    out->y += dir->y * k;
    out->z += dir->z * k;
}

} // namespace

ZtGeomConvex::~ZtGeomConvex() = default;

void ZtGeomConvex::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mMargin", 0x2000000C, this, &mMargin));
}

ZtVector3* ZtGeomConvex::getSupportWithMargin(ZtVector3* out, const ZtVector3* dir) const {
    const f32 margin = getMargin();
    getSupport(out, dir);
    addMargin(out, dir, margin);
    return out;
}

ZtVector3* ZtGeomConvex::getSupportWithMarginAlt(ZtVector3* out, const ZtVector3* dir) const {
    const f32 margin = getMargin();
    getSupportAlt(out, dir);
    addMargin(out, dir, margin);
    return out;
}

ZtVector3* ZtGeomConvex::getSupport(ZtVector3* out, const ZtVector3*) const {
    *out = ZtVector3();
    return out;
}

ZtVector3* ZtGeomConvex::getSupportAlt(ZtVector3* out, const ZtVector3* dir) const { return getSupport(out, dir); }

ZtVector3* ZtGeomConvex::getCenter(ZtVector3* out) const {
    *out = ZtVector3();
    return out;
}

void ZtGeomConvex::setMargin(f32 margin) { mMargin = margin; }
f32 ZtGeomConvex::getMargin() const { return mMargin; }
void ZtGeomConvex::scale(f32) {}
const ZtVector3* ZtGeomConvex::translate(const ZtVector3* v) { return v; }
