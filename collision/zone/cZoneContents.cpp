#include "collision/zone/cZoneContents.h"

#include "collision/scroll/nCollisionUtil.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(cZoneContents, ZtObject, 0, 0);
ZT_DEFINE_CLASS(nZone::cContentsPool, ZtObject, 0, 0);
ZT_DEFINE_CLASS(nZone::cContentsPool::cContentsList, ZtObject, 0, 0);

// ---------------------------------------------------------------------------
// cZoneContents

cZoneContents::cZoneContents() : mFlgUse(false), mFlgNative(false) {}

cZoneContents::~cZoneContents() = default;

void cZoneContents::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mName", ZtProperty::TYPE_STRING, this, &mName));
    list->addProperty(ZtProperty::member("mCategoryName", ZtProperty::TYPE_STRING, this, &mCategoryName));
    list->addProperty(ZtProperty::member("Use", ZtProperty::TYPE_BOOL, this, &mFlgUse));
    list->addProperty(ZtProperty::member("Native", ZtProperty::TYPE_BOOL, this, &mFlgNative));
}

void cZoneContents::registerPropertiesEx(ZtPropertyList* list) { registerProperties(list); }

bool cZoneContents::copyAll(cZoneContents* source) {
    return source != nullptr && nCollisionUtil::copyObject(source, this, false, 0) != nullptr;
}

bool cZoneContents::copyBase(cZoneContents* source) {
    if (source == nullptr) return false;
    mName = source->mName;
    mCategoryName = source->mCategoryName;
    mFlgUse = source->mFlgUse;
    return false;
}

void cZoneContents::onHook(void*) {}

void cZoneContents::setName(const char* name) {
    if (name == nullptr) name = "";
    if (std::strcmp(mName.c_str(), name) != 0) mName = name;
}

void cZoneContents::setCategory(const char* category) {
    mName = "";
    mCategoryName = category != nullptr ? category : "";
}

void cZoneContents::copyContents(cZoneContents* source) {
    if (source == nullptr) return;
    if (!copyBase(source)) copyAll(source);
    mFlgNative = false;
}

namespace nZone {

// ---------------------------------------------------------------------------
// cContentsPool::cContentsList

namespace {
u32 contentsNum(cContentsPool::cContentsList* list) { return list->getContentsNum(); }
} // namespace

cContentsPool::cContentsList::cContentsList() : mGroupID(-1), mNotifyStamp{}, mFlgNativeData(false) {
    mZoneContentsArray.setAutoDelete(true);
}

cContentsPool::cContentsList::~cContentsList() { mZoneContentsArray.clear(true); }

void cContentsPool::cContentsList::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mZoneContentsArray", ZtProperty::TYPE_CLASS, this, &mZoneContentsArray));
    list->addProperty(ZtProperty::member("mGroupID", ZtProperty::TYPE_S32, this, &mGroupID));
    list->addProperty(ZtProperty::accessor<&contentsNum>("ZoneContentsNum", ZtProperty::TYPE_U32 | 0x20000u, this));
    list->addProperty(ZtProperty::member("mFlgNativeData", ZtProperty::TYPE_BOOL, this, &mFlgNativeData));
}

void cContentsPool::cContentsList::copyContentsFrom(const cContentsList* source) {
    if (source == nullptr || source == this) return;
    const u32 count = source->getContentsNum();
    mZoneContentsArray.resize(count);
    for (u32 i = 0; i < count && i < mZoneContentsArray.getLength(); ++i) {
        cZoneContents* from = source->getContents(i);
        if (from == nullptr) continue;
        cZoneContents* to = getContents(i);
        if (to == nullptr) {
            ZtObject* made = from->getDTI()->newInstance();
            if (made == nullptr) continue;
            if (!made->isKindOf(&cZoneContents::DTI)) {
                delete made;
                continue;
            }
            to = static_cast<cZoneContents*>(made);
            mZoneContentsArray.set(to, i);
        }
        to->copyContents(from);
    }
}

// ---------------------------------------------------------------------------
// cContentsPool

cContentsPool::cContentsPool() : mFlgNativeData(false) { mContentsListArray.setAutoDelete(true); }

cContentsPool::~cContentsPool() { mContentsListArray.clear(true); }

void cContentsPool::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("mContentsListArray", ZtProperty::TYPE_CLASS, this, &mContentsListArray));
    list->addProperty(ZtProperty::member("mFlgNativeData", ZtProperty::TYPE_BOOL, this, &mFlgNativeData));
}

void cContentsPool::copyFrom(const cContentsPool* source) {
    if (source == nullptr || source == this) return;
    const u32 count = source->getListNum();
    mContentsListArray.resize(count);
    for (u32 i = 0; i < count && i < mContentsListArray.getLength(); ++i) {
        const cContentsList* from = source->getList(i);
        if (from == nullptr) continue;
        cContentsList* to = getList(i);
        if (to == nullptr) {
            to = new cContentsList();
            if (to == nullptr) continue;
            mContentsListArray.set(to, i);
        }
        to->mGroupID = from->mGroupID;
        to->copyContentsFrom(from);
    }
}

} // namespace nZone
