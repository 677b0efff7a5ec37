#pragma once
// Base of the zone shapes.
//
// Every layout element of a zone layout occupies the region its shape
// describes. All shape kinds derive from nZone::ShapeInfoBase, which holds
// the state common to them: the decay factor (1.0 and above: a hard edge)
// and whether the shape is part of loaded resource data.

#include "framework/ZtObject.h"

namespace nZone {

class ShapeInfoBase : public ZtObject {
    ZT_OBJECT(ShapeInfoBase)

public:
    // Shape types as stored in layout element records.
    static constexpr u32 TYPE_BASE = 0;
    static constexpr u32 TYPE_GLOBAL = 11;

    ShapeInfoBase();
    ~ShapeInfoBase() override;

    // The shape's type; 0 for the base.
    virtual u32 getType() const;

    f32 mDecay;
    bool mIsNativeData;
};

} // namespace nZone
