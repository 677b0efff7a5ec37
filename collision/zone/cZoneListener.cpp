#include "collision/zone/cZoneListener.h"

#include "collision/zone/cZoneLayout.h"
#include "collision/zone/nZoneLayoutElement.h"
#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(cZoneListener, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(cZoneListenerEx, cZoneListener, 0, 0);

// ---------------------------------------------------------------------------
// cZoneListener

cZoneListener::cZoneListener()
    : mTargetZoneLayoutIndex(NO_LAYOUT),
      mZoneLayoutHandle(NO_LAYOUT),
      mpZoneLayout(nullptr),
      mpGroupManager(nullptr),
      mTargetShapeType(ANY_SHAPE),
      mPriorityRuleType(1),
      mFlgCallNotified(true),
      mFlgCallContentsCallback(false),
      mFlgCallOnePerContentsGroup(false) {}

cZoneListener::~cZoneListener() = default;

void cZoneListener::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    const u32 f = P::FLAG_16;
    list->addProperty(P::member("mpZoneLayout", P::TYPE_CLASSREF | f, this, &mpZoneLayout));
    list->addProperty(P::member("mTargetZoneLayoutIndex", P::TYPE_U32 | f, this, &mTargetZoneLayoutIndex));
    list->addProperty(P::member("mTargetShapeType", P::TYPE_U32 | f, this, &mTargetShapeType));
    list->addProperty(P::member("mpGroupManager", P::TYPE_CLASSREF | f, this, &mpGroupManager));
    list->addProperty(P::member("mPriorityRuleType", P::TYPE_U32, this, &mPriorityRuleType));
    list->addProperty(P::member("mTargetShapeType", P::TYPE_U32 | f, this, &mTargetShapeType));
    list->addProperty(P::member("Call notified", P::TYPE_BOOL | f, this, &mFlgCallNotified));
    list->addProperty(P::member("Call Contents Callback", P::TYPE_BOOL | f, this, &mFlgCallContentsCallback));
    list->addProperty(
        P::member("Call Single On Contents Group", P::TYPE_BOOL | f, this, &mFlgCallOnePerContentsGroup));
}

void cZoneListener::notified(nZone::cLayoutElement*) {}

ZtVector3* cZoneListener::getPosition(ZtVector3* out) {
    *out = ZtVector3();
    return out;
}

void cZoneListener::getLineSegment(ZtLineSegment* out) {
    out->p0 = ZtVector3();
    out->p1 = ZtVector3(1.f, 0.f, 0.f);
}

const ZtGeometry* cZoneListener::getGeometry() { return nullptr; }

void cZoneListener::setZoneLayout(cZoneLayout* layout, u32 layoutIndex, u32 handle) {
    mpZoneLayout = layout;
    mTargetZoneLayoutIndex = layoutIndex;
    mZoneLayoutHandle = handle;
}

void cZoneListener::resetZoneLayout() {
    mpZoneLayout = nullptr;
    mpGroupManager = nullptr;
    mTargetZoneLayoutIndex = NO_LAYOUT;
    mZoneLayoutHandle = NO_LAYOUT;
}

ZtVector3 cZoneListener::getWorldOffset() const {
    return mpZoneLayout != nullptr ? mpZoneLayout->mWorldOffset : ZtVector3();
}

// ---------------------------------------------------------------------------
// cZoneListenerEx

namespace {
ZtObject* hitAt(cZoneListenerEx* l, u32 i) { return l->getHitElement(i); }
u32 hitNum(cZoneListenerEx* l) { return l->getHitElementNum(); }
} // namespace

cZoneListenerEx::cZoneListenerEx()
    : mLayoutElementArray(nullptr), mLayoutElementArrayNum(0), mLayoutElementArrayMax(0), mFlgAutoExpandBuffer(true) {}

cZoneListenerEx::~cZoneListenerEx() {
    if (mLayoutElementArray != nullptr) ZtAllocator::freeTo(ZtDTI::getAllocator(&DTI), mLayoutElementArray);
    mLayoutElementArray = nullptr;
}

void cZoneListenerEx::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mFlgAutoExpandBuffer", P::TYPE_BOOL, this, &mFlgAutoExpandBuffer));
    list->addProperty(P::member("mLayoutElementArrayNum", P::TYPE_U32, this, &mLayoutElementArrayNum));
    list->addProperty(
        P::member("mLayoutElementArrayMax", P::TYPE_U32 | P::FLAG_NOT_SERIALIZED, this, &mLayoutElementArrayMax));
    list->addProperty(P::arrayAccessor<&hitAt, nullptr, &hitNum, nullptr>(
        "HitLayoutArray", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this));
}

void cZoneListenerEx::notified(nZone::cLayoutElement* element) { addHitElement(element); }

ZtVector3* cZoneListenerEx::getPosition(ZtVector3* out) {
    *out = ZtVector3();
    if (mPositionProperty.getType() != ZtProperty::TYPE_VECTOR3 || mPositionProperty.owner == nullptr) return out;
    ZtVector3 value;
    const void* got = mPositionProperty.getVector3(&value);
    if (got != nullptr) {
        const f32* f = static_cast<const f32*>(got);
        *out = ZtVector3(f[0], f[1], f[2]);
    }
    return out;
}

u32 cZoneListenerEx::addHitElement(nZone::cLayoutElement* element) {
    if (mLayoutElementArrayNum >= mLayoutElementArrayMax) {
        if (!mFlgAutoExpandBuffer) return mLayoutElementArrayMax;
        if (!resizeHitArray(mLayoutElementArrayMax + 2)) return mLayoutElementArrayMax;
    }
    mLayoutElementArray[mLayoutElementArrayNum] = element;
    return mLayoutElementArrayNum++;
}

bool cZoneListenerEx::resizeHitArray(u32 n) {
    ZtAllocator* allocator = ZtDTI::getAllocator(&DTI);
    nZone::cLayoutElement** fresh = nullptr;
    if (n != 0) {
        fresh = static_cast<nZone::cLayoutElement**>(allocator->alloc(u32(n * sizeof(void*)), 16));
        if (fresh == nullptr) return false;
    }
    const u32 kept = mLayoutElementArrayNum < n ? mLayoutElementArrayNum : n;
    if (kept != 0) std::memcpy(fresh, mLayoutElementArray, kept * sizeof(void*));
    if (mLayoutElementArray != nullptr) ZtAllocator::freeTo(allocator, mLayoutElementArray);
    mLayoutElementArray = fresh;
    mLayoutElementArrayMax = n;
    mLayoutElementArrayNum = kept;
    return true;
}

nZone::cLayoutElement* cZoneListenerEx::getHitElement(u32 i) const {
    return i < mLayoutElementArrayNum ? mLayoutElementArray[i] : nullptr;
}
