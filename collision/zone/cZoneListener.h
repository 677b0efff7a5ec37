#pragma once
// Zone listeners: the objects through which game code asks which zones of a
// layout contain it.
//
// A listener names one layout of the zone system, optionally one group of
// it, a filter on the shape type and a priority rule, and gives the query
// point. The zone system searches the layout for it and calls notify once
// for every element kept. cZoneListenerEx collects the hits in an array and
// takes its position from a bound vector3 property of some object.

#include "framework/ZtObject.h"
#include "framework/ZtProperty.h"
#include "framework/geometry/ZtGeomRecords.h"

class cZoneLayout;
class ZtGeometry;

namespace nZone {
class cLayoutElement;
}

class cZoneListener : public ZtObject {
    ZT_OBJECT(cZoneListener)

public:
    static constexpr u32 NO_LAYOUT = 0x7FFFFFFFu;
    static constexpr u32 ANY_SHAPE = 0xFFFFFFFFu;

    cZoneListener();
    ~cZoneListener() override;

    void registerProperties(ZtPropertyList* list) override;

    // Called by the zone system for each kept element; empty here.
    virtual void notified(nZone::cLayoutElement* element);
    // The query point; the zero vector here.
    virtual ZtVector3* getPosition(ZtVector3* out);
    // The query segment; (0, 0, 0) - (1, 0, 0) here.
    virtual void getLineSegment(ZtLineSegment* out);
    // The query geometry; null here.
    virtual const ZtGeometry* getGeometry();

    // The binding the zone system makes: the layout, its own index and the
    // slot it was bound under.
    void setZoneLayout(cZoneLayout* layout, u32 layoutIndex, u32 handle);
    void resetZoneLayout();
    // The bound layout's world offset; zero without a layout.
    ZtVector3 getWorldOffset() const;

    u32 mTargetZoneLayoutIndex;
    u32 mZoneLayoutHandle;
    cZoneLayout* mpZoneLayout;
    ZtObject* mpGroupManager;
    u32 mTargetShapeType;
    u32 mPriorityRuleType;
    bool mFlgCallNotified;
    bool mFlgCallContentsCallback;
    bool mFlgCallOnePerContentsGroup;
};

class cZoneListenerEx : public cZoneListener {
    ZT_OBJECT(cZoneListenerEx)

public:
    cZoneListenerEx();
    ~cZoneListenerEx() override;
    cZoneListenerEx(const cZoneListenerEx&) = delete;
    cZoneListenerEx& operator=(const cZoneListenerEx&) = delete;

    void registerProperties(ZtPropertyList* list) override;
    void notified(nZone::cLayoutElement* element) override;
    // The bound property's value when it is a vector3, else zero.
    ZtVector3* getPosition(ZtVector3* out) override;

    // Stores the element; the index it went to, or the capacity when the
    // array is full and may not grow (nothing stored then).
    u32 addHitElement(nZone::cLayoutElement* element);
    // n entries, keeping the first min(count, n).
    bool resizeHitArray(u32 n);
    nZone::cLayoutElement* getHitElement(u32 i) const;
    u32 getHitElementNum() const { return mLayoutElementArrayNum; }

    ZtProperty mPositionProperty;
    nZone::cLayoutElement** mLayoutElementArray;
    u32 mLayoutElementArrayNum;
    u32 mLayoutElementArrayMax;
    bool mFlgAutoExpandBuffer;
};
