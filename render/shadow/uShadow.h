#pragma once
// Shadow units and shadow regions, as far as the scene selects them.
//
// A shadow has a type (0 or 1), a disabled-for-receive byte and an order
// value; the scene binds up to two shadows per type to a draw's shadow slots
// (0-1 type 0, 2-3 type 1). Acceptance, application and binding belong to
// the shadow classes; this base accepts every parameter and no key, and its
// apply, bind and unbind do nothing.

#include "framework/ZtVector.h"
#include "runtime/cUnit.h"

class cDraw;

class uShadow : public cUnit {
    ZT_OBJECT(uShadow)

public:
    uShadow();
    ~uShadow() override;

    bool isDrawable() override;
    virtual bool accepts(u32 param);
    virtual bool acceptsKey(u32 key);
    virtual void apply(cDraw* list, u32 a, u32 b);
    virtual void bind(cDraw* list, u32 slot, u32 flags);
    virtual void unbind(cDraw* list, u32 slot);

    u32 mShadowType = 0;
    u8 mDisableReceive = 0;
    u32 mOrder = 0;
};

class uShadowRegion : public cUnit {
    ZT_OBJECT(uShadowRegion)

public:
    uShadowRegion();
    ~uShadowRegion() override;

    // The region's shadow intensity for a sphere.
    virtual f32 getIntensity(const ZtVector4& sphere);

    u16 mShadowGroup = 0;
    ZtVector4 mSphere = {0.f, 0.f, 0.f, 0.f};
};
