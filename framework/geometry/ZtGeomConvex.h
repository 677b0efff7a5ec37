#pragma once
// Convex shapes: a support mapping and a collision margin.
//
// The convex solvers work with the support point of a shape (the point of
// the shape farthest along a direction). The margin grows the shape
// uniformly outward and is applied only by the support operations "with
// margin"; getSupport and the pair queries ignore it.

#include "framework/geometry/ZtGeometry.h"

class ZtGeomConvex : public ZtGeometry {
    ZT_OBJECT(ZtGeomConvex)

public:
    // Margin of a new shape.
    static constexpr f32 DEFAULT_MARGIN = 0.04f;

    ZtGeomConvex() = default;
    ~ZtGeomConvex() override;

    // Adds "mType", then "mMargin".
    void registerProperties(ZtPropertyList* list) override;

    // Support point of the shape grown by its margin: getSupport, then dir
    // scaled to the margin's length added to x, y, z (the fourth word stays
    // as getSupport wrote it). A zero direction adds no margin.
    virtual ZtVector3* getSupportWithMargin(ZtVector3* out, const ZtVector3* dir) const;
    // The same through getSupportAlt.
    virtual ZtVector3* getSupportWithMarginAlt(ZtVector3* out, const ZtVector3* dir) const;
    // The point of the core shape farthest along dir (dir need not be unit
    // length); default (0, 0, 0, 0).
    virtual ZtVector3* getSupport(ZtVector3* out, const ZtVector3* dir) const;
    // Calls getSupport; no class overrides it.
    virtual ZtVector3* getSupportAlt(ZtVector3* out, const ZtVector3* dir) const;
    // A central point of the shape; default (0, 0, 0, 0).
    virtual ZtVector3* getCenter(ZtVector3* out) const;
    virtual void setMargin(f32 margin);
    virtual f32 getMargin() const;
    // Multiplies the record's lengths and positions by s; default nothing.
    virtual void scale(f32 s);
    // Moves the shape by v and returns v; default nothing.
    virtual const ZtVector3* translate(const ZtVector3* v);

    f32 mMargin = DEFAULT_MARGIN;
};

static_assert(std::bit_cast<u32>(ZtGeomConvex::DEFAULT_MARGIN) == 0x3D23D70Au);
