#include "framework/ZtCollisionUtil.h"

#include "framework/ZtOwnerScope.h"
#include "framework/ZtPropertyList.h"

#include <cstring>

ZT_DEFINE_CLASS(ZtCollisionUtil::ZtArrayEx, ZtArray, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtDtiSelecterIntermediate, ZtDtiSelecter, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtDtiSelecter, ZtCollisionUtil::ZtDtiSelecterIntermediate, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtDtiObject, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtTreeDTI, ZtTree, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtList, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtListElement, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtDataBuffer, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFuncBase, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFunc, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFunc32, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFunc32X2, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFuncPtr, ZtObject, 0, 0);
ZT_DEFINE_CLASS(ZtCollisionUtil::ZtFuncPtr32, ZtObject, 0, 0);

namespace ZtCollisionUtil {

// ---- ZtArrayEx ----

void ZtArrayEx::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(
        ZtProperty::accessor<&ZtArrayEx::isAutoDelete, &ZtArrayEx::setAutoDelete>("mAutoDelete", 0x800003, this));
    list->addProperty(
        ZtProperty::accessor<&ZtArrayEx::getLength, &ZtArrayEx::setLengthValue>("mLength", 0x830006, this));
    list->addProperty(
        ZtProperty::accessor<&ZtArrayEx::getArrayDtiName, &ZtArrayEx::setArrayDtiName>("ArrayDTI", 0x83000E, this));
    list->addProperty(
        ZtProperty::arrayAccessor<&ZtArrayEx::getAt, &ZtArrayEx::setAt, &ZtArrayEx::getLength,
                                  &ZtArrayEx::setLengthValue>("mpArray", 0xA00002, this));
}

void ZtArrayEx::setAt(ZtObject* value, u32 index) {
    if (index < mLength) mpArray[index] = value;
}

ZtObject* ZtArrayEx::getAt(u32 index) const { return index < mLength ? mpArray[index] : nullptr; }

const char* ZtArrayEx::getArrayDtiName() const {
    const ZtObject* first = mLength != 0 ? mpArray[0] : nullptr;
    const char* name = first != nullptr ? first->getDTI()->getName() : nullptr;
    return name != nullptr ? name : "";
}

// ---- ZtDtiObject ----

void ZtDtiObject::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(
        ZtProperty::accessor<&ZtDtiObject::getDtiName, &ZtDtiObject::setDtiName>("DtiName", 0x81000E, this));
    list->addProperty(ZtProperty::accessor<&ZtDtiObject::getDtiId, &ZtDtiObject::setDtiId>("DtiID", 0x830006, this));
}

const char* ZtDtiObject::getDtiName() const {
    const char* name = mpDti != nullptr ? mpDti->getName() : nullptr;
    return name != nullptr ? name : "";
}

void ZtDtiObject::setDtiName(const ZtString& name) { mpDti = ZtDTI::findByName(name.c_str()); }

// ---- ZtList ----

ZtList::~ZtList() {
    // One scope for the whole list: an object that several elements hold (a
    // loaded list can make them share one) is deleted once.
    ZtOwnerScope scope(this);
    ZtListElement* root = mpRoot;
    mpRoot = nullptr;
    mpTail = nullptr;
    if (mFlgAutoDelete != 0) ZtOwnerScope::release(root);
}

void ZtList::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mpRoot", 0x2, this, &mpRoot));
    list->addProperty(ZtProperty::member("mpTail", 0x100002, this, &mpTail));
    list->addProperty(ZtProperty::member("mFlgAutoDelete", 0x3, this, &mFlgAutoDelete));
}

ZtListElement::~ZtListElement() {
    if (mFlgAutoDelete == 0) return;
    // Whatever the links say (a loaded chain can hold one object twice, run
    // back to an element being deleted or hold itself), everything is
    // deleted at most once and no deleted element is read.
    ZtOwnerScope scope(this);
    ZtObject* object = mpObject;
    mpObject = nullptr;
    ZtOwnerScope::release(object);
    // The rest of the chain goes one element after another rather than by
    // each element in turn, so a long list does not nest one destructor
    // call per element. Each element still deletes its object first.
    ZtListElement* next = mpNext;
    mpNext = nullptr;
    while (next != nullptr && !ZtOwnerScope::isSpent(next)) {
        ZtListElement* after = next->mFlgAutoDelete != 0 ? next->mpNext : nullptr;
        next->mpNext = nullptr;
        ZtOwnerScope::release(next);
        next = after;
    }
}

void ZtListElement::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(ZtProperty::member("mpObject", 0x2, this, &mpObject));
    list->addProperty(ZtProperty::member("mFlgAutoDelete", 0x3, this, &mFlgAutoDelete));
    list->addProperty(ZtProperty::member("mpNext", 0x2, this, &mpNext));
    list->addProperty(ZtProperty::member("mpBack", 0x100002, this, &mpBack));
}

// ---- ZtDataBuffer ----

bool ZtDataBuffer::allocate(u32 size) {
    release();
    if (size == 0) return false;
    void* buffer = ztClassAlloc(&DTI, size, 16);
    if (buffer == nullptr) return false;
    std::memset(buffer, 0, size);
    mpBuffer = buffer;
    mSize = size;
    return true;
}

void ZtDataBuffer::release() {
    if (mpBuffer != nullptr) ztClassFree(&DTI, mpBuffer);
    mpBuffer = nullptr;
    mSize = 0;
}

// ---- Function holders ----

template <class Self>
void ZtFuncHolder<Self>::registerProperties(ZtPropertyList* list) {
    ZtObject::registerProperties(list);
    list->addProperty(
        ZtProperty::accessor<&ZtFuncHolder::getNameValue, &ZtFuncHolder::setNameValue>("name", 0x80000E, this));
    list->addProperty(ZtProperty::member("mpOwner", 0x100002, this, &mpOwner));
}

template <class Self>
void ZtFuncHolder<Self>::setName(const char* text) {
    // The copy is made before the old name goes, so that setting a holder's
    // name from its own text is safe.
    char* copy = nullptr;
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length != 0 && length < 0xFFFFFFFFu) {
        copy = static_cast<char*>(ztClassAlloc(&Self::DTI, length + 1, 16));
        if (copy != nullptr) std::memcpy(copy, text, length + 1);
    }
    if (mpName != nullptr) ztClassFree(&Self::DTI, mpName);
    mpName = copy;
}

template class ZtFuncHolder<ZtFuncBase>;
template class ZtFuncHolder<ZtFunc>;
template class ZtFuncHolder<ZtFunc32>;
template class ZtFuncHolder<ZtFunc32X2>;
template class ZtFuncHolder<ZtFuncPtr>;
template class ZtFuncHolder<ZtFuncPtr32>;

} // namespace ZtCollisionUtil
