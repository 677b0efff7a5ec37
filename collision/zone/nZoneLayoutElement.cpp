#include "collision/zone/nZoneLayoutElement.h"

#include "collision/scroll/nCollisionUtil.h"
#include "collision/zone/cZoneExtendObject.h"
#include "collision/zone/cZoneLayout.h"
#include "collision/zone/nZoneShapes.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <atomic>

ZT_DEFINE_CLASS(nZone::cLayoutElement, ZtObject, 0, 0);

namespace nZone {

namespace {

s32 getGNo(cLayoutElement* e) { return e->getGroupNumber(); }
void setGNo(cLayoutElement* e, s32 v) { e->setGroupNumber(v); }
s32 getPoolId(cLayoutElement* e) { return e->getContentsPoolID(); }
void setPoolId(cLayoutElement* e, s32 v) { e->setContentsPoolID(v); }
u32 getType(cLayoutElement* e) { return e->getShapeType(); }
void setType(cLayoutElement* e, u32 v) { e->setShapeType(v); }
ShapeInfoBase* getShape(cLayoutElement* e) { return e->getShapeInfo(); }
void setShape(cLayoutElement* e, ShapeInfoBase* s) { e->setShapeInfo(s); }

f32 clampDecay(f32 d) { return d <= 0.1f ? 0.1f : (d >= 1.f ? 1.f : d); }

// Segment kinds (capsule, cylinder, line) share their end points.
bool isSegmentKind(u32 type) {
    return type == ShapeInfoBase::TYPE_CAPSULE || type == ShapeInfoBase::TYPE_CYLINDER ||
           type == ShapeInfoBase::TYPE_LINE;
}

void segmentOf(const ShapeInfoBase* s, ZtVector3* p0, ZtVector3* p1, f32* r) {
    switch (s->getType()) {
    case ShapeInfoBase::TYPE_CAPSULE: {
        const auto& c = static_cast<const ShapeInfoCapsule*>(s)->mCapsule;
        *p0 = c.p0, *p1 = c.p1, *r = c.r;
        break;
    }
    case ShapeInfoBase::TYPE_CYLINDER: {
        const auto& c = static_cast<const ShapeInfoCylinder*>(s)->mCylinder;
        *p0 = c.p0, *p1 = c.p1, *r = c.r;
        break;
    }
    default: {
        const auto* l = static_cast<const ShapeInfoLine*>(s);
        *p0 = l->Position0, *p1 = l->Position1, *r = 50.f;
        break;
    }
    }
}

void setSegment(ShapeInfoBase* s, const ZtVector3& p0, const ZtVector3& p1, f32 r) {
    switch (s->getType()) {
    case ShapeInfoBase::TYPE_CAPSULE: {
        auto& c = static_cast<ShapeInfoCapsule*>(s)->mCapsule;
        c.p0 = p0, c.p1 = p1, c.r = r;
        break;
    }
    case ShapeInfoBase::TYPE_CYLINDER: {
        auto& c = static_cast<ShapeInfoCylinder*>(s)->mCylinder;
        c.p0 = p0, c.p1 = p1, c.r = r;
        break;
    }
    default: {
        auto* l = static_cast<ShapeInfoLine*>(s);
        l->Position0 = p0, l->Position1 = p1;
        break;
    }
    }
}

// Fits a new shape of another kind to the old one; true when the new shape
// is then moved onto the old shape's centre.
bool fitShape(ShapeInfoBase* shape, const ShapeInfoBase* old) {
    const u32 type = shape->getType();
    switch (type) {
    case ShapeInfoBase::TYPE_AREA:
    case ShapeInfoBase::TYPE_AABB:
    case ShapeInfoBase::TYPE_OBB: {
        if (!old->hasAABB()) return false;
        ZtAABB box;
        old->getAABB(&box);
        f32* lo[3] = {&box.minpos.x, &box.minpos.y, &box.minpos.z};
        f32* hi[3] = {&box.maxpos.x, &box.maxpos.y, &box.maxpos.z};
        for (u32 i = 0; i < 3; ++i) {
            if (*hi[i] - *lo[i] < 0.001f) {
                *lo[i] -= 1.f;
                *hi[i] += 1.f;
            }
        }
        if (type == ShapeInfoBase::TYPE_AABB) {
            auto* b = static_cast<ShapeInfoAABB*>(shape);
            b->minpos = ZtVector3(box.minpos.x, box.minpos.y, box.minpos.z);
            b->maxpos = ZtVector3(box.maxpos.x, box.maxpos.y, box.maxpos.z);
            return false;
        }
        if (type == ShapeInfoBase::TYPE_OBB) {
            auto* o = static_cast<ShapeInfoOBB*>(shape);
            o->mOBB.coord = ZtMatrix::identity();
            const ZtVector3 c = (box.minpos + box.maxpos) * 0.5f;
            o->mOBB.coord.m[3][0] = c.x, o->mOBB.coord.m[3][1] = c.y, o->mOBB.coord.m[3][2] = c.z;
            o->mOBB.extent = (box.maxpos - box.minpos) * 0.5f;
            return false;
        }
        auto* a = static_cast<ShapeInfoArea*>(shape);
        a->setBottom(box.minpos.y);
        const ZtVector3 corners[4] = {ZtVector3(box.maxpos.x, box.minpos.y, box.maxpos.z),
                                      ZtVector3(box.maxpos.x, box.minpos.y, box.minpos.z),
                                      ZtVector3(box.minpos.x, box.minpos.y, box.minpos.z),
                                      ZtVector3(box.minpos.x, box.minpos.y, box.maxpos.z)};
        for (u32 i = 0; i < 4; ++i) a->setVertex(&corners[i], i);
        a->setHeight(box.maxpos.y - box.minpos.y);
        return true;
    }
    case ShapeInfoBase::TYPE_SPHERE:
    case ShapeInfoBase::TYPE_CAPSULE:
    case ShapeInfoBase::TYPE_CYLINDER:
    case ShapeInfoBase::TYPE_CONE: {
        if (!old->hasBoundingSphere()) return false;
        ZtSphere sphere;
        old->getBoundingSphere(&sphere);
        const f32 r = std::max(sphere.r, 1.f);
        const ZtVector3 c = sphere.center();
        if (type == ShapeInfoBase::TYPE_SPHERE) {
            auto* s = static_cast<ShapeInfoSphere*>(shape);
            s->mSphere.pos = c;
            s->mSphere.r = r;
            return false;
        }
        const ZtVector3 p0(c.x, c.y - 0.75f * r, c.z), p1(c.x, c.y + 0.75f * r, c.z);
        if (type == ShapeInfoBase::TYPE_CONE) {
            auto* cone = static_cast<ShapeInfoCone*>(shape);
            cone->mPos = p0;
            cone->mHeight = std::max(1.5f * r, 0.001f);
            cone->mTopRadius = cone->mBottomRadius = std::max(0.25f * r, 0.001f);
        } else {
            setSegment(shape, p0, p1, 0.25f * r);
        }
        return true;
    }
    default:
        return true;
    }
}

} // namespace

cLayoutElement::cLayoutElement()
    : mpOwner(nullptr),
      mPriority(PRIORITY_DEFAULT),
      mpShapeInfo(nullptr),
      mContentsPoolID(-1),
      mContentsGroupNo(-1),
      mIsEnable(true),
      mIsDynamic(false),
      mIsShapeBorrowed(false),
      mIndex(0),
      mLayoutGroupIndex(0),
      mIndexOfLayoutGroup(0),
      mpExtendObj(nullptr),
      mUniqueID(0xFFFFFFFFu),
      mGroupID(-1),
      mpBvhLeaf(nullptr),
      mpContentsPool(nullptr) {}

cLayoutElement::~cLayoutElement() {
    if (!mIsShapeBorrowed) delete mpShapeInfo;
    mpShapeInfo = nullptr;
    delete mpExtendObj;
    mpExtendObj = nullptr;
}

void cLayoutElement::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::member("mpOwner", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpOwner));
    list->addProperty(P::member("mpContentsPool", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpContentsPool));
    list->addProperty(P::accessor<&getPoolId, &setPoolId>("mContentsPoolID", P::TYPE_S32, this));
    list->addProperty(P::member("mIndex", P::TYPE_U32, this, &mIndex));
    list->addProperty(P::member("mLayoutGroupIndex", P::TYPE_U32, this, &mLayoutGroupIndex));
    list->addProperty(P::member("mIndexOfLayoutGroup", P::TYPE_U32, this, &mIndexOfLayoutGroup));
    list->addProperty(P::member("mUniqueID", P::TYPE_U32, this, &mUniqueID));
    list->addProperty(P::member("mGroupID", P::TYPE_S32, this, &mGroupID));
    list->addProperty(P::accessor<&getGNo, &setGNo>("GNo", P::TYPE_S32, this));
    list->addProperty(P::accessor<&getGNo, &setGNo>("GNo(Direct)", P::TYPE_S32 | P::FLAG_NOT_SERIALIZED, this));
    list->addProperty(P::member("mIsEnable", P::TYPE_BOOL, this, &mIsEnable));
    list->addProperty(P::member("mIsDynamic", P::TYPE_BOOL, this, &mIsDynamic));
    list->addProperty(P::member("mpExtendObj", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this, &mpExtendObj));
    list->addProperty(P::accessor<&getType, &setType>("mShapeType", P::TYPE_U32, this));
    list->addProperty(P::accessor<&getShape, &setShape>("mpShapeInfo", P::TYPE_CLASSREF | P::FLAG_NOT_SERIALIZED, this));
    list->addProperty(P::member("mPriority", P::TYPE_S32, this, &mPriority));
}

// ---------------------------------------------------------------------------
// Shape

void cLayoutElement::setShapeInfo(ShapeInfoBase* shape) {
    if (shape == mpShapeInfo) return;
    // A borrowed shape belongs to the resource: it is dropped, not deleted.
    if (mpShapeInfo != nullptr && !mIsShapeBorrowed) delete mpShapeInfo;
    mpShapeInfo = shape;
    mIsShapeBorrowed = false;
}

u32 cLayoutElement::getShapeType() const { return mpShapeInfo != nullptr ? mpShapeInfo->getType() : 0; }

void cLayoutElement::setShapeType(u32 type) {
    ShapeInfoBase* old = mpShapeInfo;
    if (old != nullptr && !mIsShapeBorrowed && old->getType() == type) return;
    if (type >= ShapeInfoBase::TYPE_NUM) return;
    ShapeInfoBase* shape = ShapeInfoBase::create(type);
    if (shape == nullptr) return;
    if (old == nullptr) {
        mpShapeInfo = shape;
        mIsShapeBorrowed = false;
        return;
    }
    if (old->getType() == type) {
        shape->copy(old);
    } else if (isSegmentKind(type) && isSegmentKind(old->getType())) {
        ZtVector3 p0, p1;
        f32 r = 0.f;
        segmentOf(old, &p0, &p1, &r);
        setSegment(shape, p0, p1, r);
    } else {
        ZtVector3 centre;
        old->getCenterPos(&centre);
        if (fitShape(shape, old)) shape->setCenterPos(&centre);
    }
    shape->mDecay = clampDecay(old->mDecay);
    if (!mIsShapeBorrowed) delete old;
    mpShapeInfo = shape;
    mIsShapeBorrowed = false;
}

void cLayoutElement::setShapeFrom(const cLayoutElement* source, bool borrow) {
    if (source == nullptr) return;
    if (source->mpShapeInfo == nullptr) {
        setShapeInfo(nullptr);
        return;
    }
    if (borrow) {
        if (mpShapeInfo != source->mpShapeInfo) {
            if (!mIsShapeBorrowed) delete mpShapeInfo;
            mpShapeInfo = source->mpShapeInfo;
        }
        mIsShapeBorrowed = true;
        return;
    }
    setShapeType(source->mpShapeInfo->getType());
    if (mpShapeInfo != nullptr && mpShapeInfo->getType() == source->mpShapeInfo->getType()) {
        mpShapeInfo->copy(source->mpShapeInfo);
        mIsShapeBorrowed = false;
    }
}

ShapeInfoBase* cLayoutElement::getResourceShape() const {
    if (mpOwner == nullptr || mpOwner->mpNativeResource == nullptr) return nullptr;
    const rZone* resource = mpOwner->mpNativeResource;
    if (resource->mLayoutElementArray == nullptr || mIndex >= resource->mLayoutElementNum) return nullptr;
    return resource->mLayoutElementArray[mIndex].mpShapeInfo;
}

void cLayoutElement::resetShape() {
    if (mpShapeInfo == nullptr) return;
    const ShapeInfoBase* source = getResourceShape();
    if (source != nullptr && source != mpShapeInfo) {
        setShapeType(source->getType());
        if (mpShapeInfo != nullptr && !mIsShapeBorrowed) mpShapeInfo->copy(source);
        return;
    }
    if (source == mpShapeInfo) return; // already the resource's own shape
    setShapeInfo(nullptr);
}

// ---------------------------------------------------------------------------
// State

bool cLayoutElement::isEnable() const {
    if (!mIsEnable) return false;
    if (mpOwner == nullptr) return true;
    const cZoneLayout::cInGameGroupManager* group = mpOwner->findGroupManager(mGroupID);
    return group == nullptr || group->mFlgEnable;
}

void cLayoutElement::setEnable(bool enable) {
    mIsEnable = enable;
    if (mpExtendObj != nullptr && mpExtendObj->isKindOf(&cZoneExtendObject::DTI))
        static_cast<cZoneExtendObject*>(mpExtendObj)->setEnable(enable);
}

void cLayoutElement::setDynamic(bool dynamic) {
    if (mpShapeInfo != nullptr && mpShapeInfo->mIsNativeData) return;
    // Job threads set the flag while queries of other threads read it.
    std::atomic_ref<bool> flag(mIsDynamic);
    if (!dynamic && !flag.load(std::memory_order_relaxed)) return;
    flag.store(dynamic, std::memory_order_relaxed);
    if (mpOwner != nullptr) mpOwner->requestElementUpdate(this);
}

void cLayoutElement::setContentsPoolID(s32 id) {
    if (mpContentsPool != nullptr && (id < 0 || u32(id) >= mpContentsPool->getListNum())) return;
    mContentsPoolID = id;
}

void cLayoutElement::setGroupNumber(s32 groupNo) {
    if (mpContentsPool == nullptr) {
        mContentsGroupNo = groupNo;
        return;
    }
    if (groupNo == mContentsGroupNo) return;
    for (u32 i = 0; i < mpContentsPool->getListNum(); ++i) {
        const cContentsPool::cContentsList* list = mpContentsPool->getList(i);
        if (list != nullptr && list->mGroupID == groupNo) {
            mContentsGroupNo = groupNo;
            mContentsPoolID = s32(i);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Contents

cContentsPool::cContentsList* cLayoutElement::getContentsList() const {
    return mpContentsPool != nullptr ? mpContentsPool->getList(mContentsPoolID) : nullptr;
}

u32 cLayoutElement::getContentsCount() const {
    const cContentsPool::cContentsList* list = getContentsList();
    return list != nullptr ? list->getContentsNum() : 0;
}

cZoneContents* cLayoutElement::getContents(u32 i) const {
    const cContentsPool::cContentsList* list = getContentsList();
    return list != nullptr ? list->getContents(i) : nullptr;
}

u32 cLayoutElement::findContentsIndex(const ZtDTI* contentsClass, u32 start) const {
    const cContentsPool::cContentsList* list = getContentsList();
    if (list == nullptr || contentsClass == nullptr) return 0xFFFFFFFFu;
    for (u32 i = start; i < list->getContentsNum(); ++i) {
        const cZoneContents* c = list->getContents(i);
        if (c != nullptr && c->getDTI()->getId() == contentsClass->getId()) return i;
    }
    return 0xFFFFFFFFu;
}

cZoneContents* cLayoutElement::findContents(const ZtDTI* contentsClass, u32 start) const {
    const u32 i = findContentsIndex(contentsClass, start);
    return i == 0xFFFFFFFFu ? nullptr : getContents(i);
}

// ---------------------------------------------------------------------------
// Copies and records

void cLayoutElement::copyFrom(const cLayoutElement* source) {
    if (source == nullptr || source == this) return;
    mPriority = source->mPriority;
    mIsEnable = source->mIsEnable;
    setShapeFrom(source, false);
    cContentsPool::cContentsList* mine = getContentsList();
    const cContentsPool::cContentsList* theirs = source->getContentsList();
    if (mine != nullptr && theirs != nullptr) mine->copyContentsFrom(theirs);
}

void cLayoutElement::setExtendObject(ZtObject* object) {
    if (object == mpExtendObj) return;
    delete mpExtendObj;
    mpExtendObj = object;
    if (object != nullptr && object->isKindOf(&cZoneExtendObject::DTI))
        static_cast<cZoneExtendObject*>(object)->mpOwner = this;
}

void cLayoutElement::setup(u32 index, const cLayoutElement* source, cContentsPool* pool, bool borrowShapes) {
    if (source == nullptr) return;
    mPriority = source->mPriority;
    mUniqueID = source->mUniqueID;
    mGroupID = source->mGroupID;
    setShapeFrom(source, borrowShapes);
    if (mpContentsPool == nullptr ||
        (source->mContentsPoolID >= 0 && u32(source->mContentsPoolID) < mpContentsPool->getListNum()))
        mContentsPoolID = source->mContentsPoolID;
    setGroupNumber(source->mContentsGroupNo);
    setEnable(source->mIsEnable);
    if (!borrowShapes && (mpShapeInfo == nullptr || !mpShapeInfo->mIsNativeData) &&
        (source->mIsDynamic || mIsDynamic)) {
        mIsDynamic = source->mIsDynamic;
        if (mpOwner != nullptr) mpOwner->requestElementUpdate(this);
    }
    mIndex = index;
    mIndexOfLayoutGroup = source->mIndexOfLayoutGroup;
    mLayoutGroupIndex = source->mLayoutGroupIndex;
    mpContentsPool = pool;
    if (source->mpExtendObj != nullptr) {
        ZtObject* from = source->mpExtendObj;
        if (mpExtendObj != nullptr && mpExtendObj->getDTI() == from->getDTI()) {
            nCollisionUtil::copyObject(from, mpExtendObj, false, 0);
        } else {
            setExtendObject(nCollisionUtil::cloneObject(from, false, 0));
        }
        if (mpExtendObj != nullptr && mpExtendObj->isKindOf(&cZoneExtendObject::DTI))
            static_cast<cZoneExtendObject*>(mpExtendObj)->mpOwner = this;
    }
}

bool cLayoutElement::load(ZtStreamReader* reader) {
    RecordReader in(reader);
    const s32 priority = in.readS32();
    const u32 type = in.readU32();
    if (!in.ok()) return false;
    ShapeInfoBase* shape = nullptr;
    if (type != NO_SHAPE) {
        // The factory knows types 0-11 only; another type has no record
        // length, so the rest of the file cannot be found.
        shape = ShapeInfoBase::create(type);
        if (shape == nullptr) return false;
        if (!shape->load(reader)) {
            delete shape;
            return false;
        }
    }
    RecordReader rest(reader);
    const s32 poolId = rest.readS32();
    const s32 groupNo = rest.readS32();
    const u8 enabled = rest.readU8();
    const u32 index = rest.readU32();
    const u32 layoutGroupIndex = rest.readU32();
    const u32 indexOfGroup = rest.readU32();
    const u32 uniqueId = rest.readU32();
    const s32 groupId = rest.readS32();
    const u8 extension = rest.readU8();
    if (!rest.ok()) {
        delete shape;
        return false;
    }
    ZtObject* extend = nullptr;
    if (extension == 1) {
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        ZtObject* object = serializer.readBinary(*reader, EXTENSION_VERSION, nullptr);
        if (object == nullptr) {
            delete shape;
            return false;
        }
        extend = object;
    }
    mPriority = priority;
    setShapeInfo(shape);
    mContentsPoolID = poolId;
    mContentsGroupNo = groupNo;
    mIsEnable = enabled == 1;
    mIndex = index;
    mLayoutGroupIndex = layoutGroupIndex;
    mIndexOfLayoutGroup = indexOfGroup;
    mUniqueID = uniqueId;
    mGroupID = groupId;
    setExtendObject(extend);
    return true;
}

bool cLayoutElement::save(ZtStreamWriter* writer) const {
    writer->writeS32(mPriority);
    if (mpShapeInfo != nullptr) {
        writer->writeU32(mpShapeInfo->getType());
        mpShapeInfo->save(writer);
    } else {
        writer->writeU32(NO_SHAPE);
    }
    writer->writeS32(mContentsPoolID);
    writer->writeS32(mContentsGroupNo);
    writer->writeU8(mIsEnable ? 1 : 0);
    writer->writeU32(mIndex);
    writer->writeU32(mLayoutGroupIndex);
    writer->writeU32(mIndexOfLayoutGroup);
    writer->writeU32(mUniqueID);
    writer->writeS32(mGroupID);
    if (mpExtendObj == nullptr) {
        writer->writeU8(0);
        return true;
    }
    writer->writeU8(1);
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.writeBinary(*writer, EXTENSION_VERSION, mpExtendObj, ZtSerializer::MODE_DATA);
}

} // namespace nZone
