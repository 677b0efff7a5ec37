#include "collision/scroll/nCollisionUtil.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <algorithm>
#include <cstring>

namespace nCollisionUtil {

u16 getPropertyVersion(ZtObject* object) {
    if (object == nullptr) return 0;
    ZtPropertyList list;
    object->registerProperties(&list);
    const ZtProperty* first = list.getFirst();
    if (first == nullptr || first->name == nullptr || std::strcmp(first->name, "ver") != 0) return 0;
    if (first->getType() != ZtProperty::TYPE_U16 || first->isArray()) return 0;
    return first->getU16();
}

} // namespace nCollisionUtil

#include "framework/ZtArray.h"
#include "framework/ZtPropertyHandler.h"
#include "runtime/cResource.h"

namespace nCollisionUtil {

namespace {

// The copies in progress, innermost first: a source met again maps to its
// destination instead of being entered again.
struct CopyFrame {
    ZtObject* mpSrc;
    ZtObject* mpDst;
    const CopyFrame* mpOuter;
};

ZtObject* findInProgress(const CopyFrame* frame, const ZtObject* src) {
    for (; frame != nullptr; frame = frame->mpOuter)
        if (frame->mpSrc == src) return frame->mpDst;
    return nullptr;
}

ZtObject* copyImpl(ZtObject* src, ZtObject* dst, bool exactArray, u32 skipMask, const CopyFrame* outer);

ZtObject* cloneImpl(ZtObject* src, bool exactArray, u32 skipMask, const CopyFrame* outer) {
    if (src == nullptr) return nullptr;
    ZtObject* copy = src->getDTI()->newInstance(0);
    if (copy == nullptr) return nullptr;
    copyImpl(src, copy, exactArray, skipMask, outer);
    return copy;
}

bool isValueless(u32 t) {
    switch (t) {
    case ZtProperty::TYPE_UNDEFINED:
    case ZtProperty::TYPE_EVENT:
    case ZtProperty::TYPE_EVENT32:
    case ZtProperty::TYPE_GROUP:
    case ZtProperty::TYPE_PAGEBEGIN:
    case ZtProperty::TYPE_PAGEEND:
    case ZtProperty::TYPE_GROUPEND:
    case ZtProperty::TYPE_PROPERTYLIST: return true;
    default: return false;
    }
}

// A custom entry whose handler is registered under a name starting with
// "resource".
bool isResourceEntry(const ZtProperty& p) {
    if (p.getType() < ZtProperty::TYPE_CUSTOM) return false;
    ZtPropertyHandler* handler = getPropertyHandler(p.getType());
    const char* name = handler != nullptr ? handler->getName() : nullptr;
    return name != nullptr && std::strncmp(name, "resource", 8) == 0;
}

// Stores `object` (made for this entry) or deletes it when the entry does
// not take it, so no copy is lost.
void storeNew(ZtProperty& dst, ZtObject* object) {
    if (object == nullptr) return;
    dst.setObject(object);
    if (dst.getObject() != object) delete object;
}

void copyArray(ZtArray* src, ZtArray* dst, bool exactArray, u32 skipMask, const CopyFrame* frame) {
    const u32 n = src->getLength();
    if (!src->isAutoDelete()) {
        // Shared elements: dst must not own (and later delete) src's objects,
        // and its own elements are given up first.
        if (dst->isAutoDelete()) dst->clear(false);
        dst->setAutoDelete(false);
        if (dst->resize(n) != n) return;
        for (u32 i = 0; i < n; ++i) dst->set(src->get(i), i);
        return;
    }
    // Elements dst only borrowed are dropped, never deleted.
    if (!dst->isAutoDelete())
        for (u32 i = 0; i < dst->getLength(); ++i) dst->set(nullptr, i);
    dst->setAutoDelete(true);
    for (u32 i = 0; i < n; ++i) {
        ZtObject* s = src->get(i);
        ZtObject* d = dst->get(i);
        if (s != nullptr && d != nullptr && d->getDTI() == s->getDTI() && findInProgress(frame, s) == nullptr) {
            copyImpl(s, d, exactArray, skipMask, frame);
            continue;
        }
        ZtObject* copy = findInProgress(frame, s) != nullptr ? nullptr : cloneImpl(s, exactArray, skipMask, frame);
        if (i >= dst->getLength() && dst->resize(i + 1) != i + 1) {
            delete copy;
            return;
        }
        delete dst->get(i);
        dst->set(copy, i);
    }
    dst->resize(n);
}

void copyEntry(ZtProperty& s, ZtProperty& d, bool exactArray, u32 skipMask, const CopyFrame* frame) {
    const u32 t = d.getType();
    if (t == ZtProperty::TYPE_CLASS) {
        ZtObject* so = s.getObject();
        if (so == nullptr || findInProgress(frame, so) != nullptr) return;
        if (ZtObject* dobj = d.getObject())
            copyImpl(so, dobj, exactArray, skipMask, frame);
        else
            storeNew(d, cloneImpl(so, exactArray, skipMask, frame));
        return;
    }
    if (t == ZtProperty::TYPE_CLASSREF) {
        ZtObject* so = s.getObject();
        if ((s.type & ZtProperty::FLAG_BY_REFERENCE) != 0 || so == nullptr) {
            d.setObject(so);
            return;
        }
        if (ZtObject* mapped = findInProgress(frame, so)) {
            d.setObject(mapped);
            return;
        }
        if (ZtObject* dobj = d.getObject(); dobj != nullptr && dobj->getDTI() == so->getDTI())
            copyImpl(so, dobj, exactArray, skipMask, frame);
        else
            storeNew(d, cloneImpl(so, exactArray, skipMask, frame));
        return;
    }
    if (isResourceEntry(d) && !d.isAccessor() && !s.isAccessor()) {
        auto* from = static_cast<cResource**>(s.getElementAddress());
        auto* to = static_cast<cResource**>(d.getElementAddress());
        if (from == nullptr || to == nullptr || *from == *to) return;
        cResource* old = *to;
        *to = *from;
        if (*to != nullptr) (*to)->addRef();
        if (old != nullptr) old->release();
        return;
    }
    d.copyValue(s);
}

ZtObject* copyImpl(ZtObject* src, ZtObject* dst, bool exactArray, u32 skipMask, const CopyFrame* outer) {
    if (src == nullptr || dst == nullptr || src == dst || src->getDTI() != dst->getDTI()) return nullptr;
    const CopyFrame frame{src, dst, outer};
    const bool exactlyArray = src->getDTI() == &ZtArray::DTI;
    const bool isArray = exactArray ? exactlyArray : src->isKindOf(&ZtArray::DTI);
    if (isArray) copyArray(static_cast<ZtArray*>(src), static_cast<ZtArray*>(dst), exactArray, skipMask, &frame);
    if (exactlyArray) return dst;

    ZtPropertyList srcList;
    ZtPropertyList dstList;
    src->registerProperties(&srcList);
    dst->registerProperties(&dstList);
    for (ZtProperty* s = srcList.getFirst(); s != nullptr; s = s->later) {
        if (s->name == nullptr || isValueless(s->getType())) continue;
        // Lists of one class may still differ by state: pair by name and type.
        ZtProperty* d = dstList.find(u16(s->getType()), s->name);
        if (d == nullptr || d->getType() != s->getType()) continue;
        if (skipMask != 0 && (skipMask & (d->type & 0xFFFF0000u)) != 0) continue;
        if (isArray && (std::strcmp(s->name, "mAutoDelete") == 0 || std::strcmp(s->name, "mpArray") == 0)) continue;
        u32 n = 1;
        if (s->isArray()) {
            n = s->getCount();
            if (d->isAccessor() && d->getCount() != n) d->setCount(n);
            // Never past the end of dst's elements.
            if (d->isArray()) n = std::min(n, d->getCount());
            else n = std::min(n, 1u);
        }
        for (u32 i = 0; i < n; ++i) {
            s->index = i;
            d->index = i;
            copyEntry(*s, *d, exactArray, skipMask, &frame);
        }
    }
    return dst;
}

} // namespace

ZtObject* copyObject(ZtObject* src, ZtObject* dst, bool exactArray, u32 skipMask) {
    return copyImpl(src, dst, exactArray, skipMask, nullptr);
}

ZtObject* cloneObject(ZtObject* src, bool exactArray, u32 skipMask) {
    return cloneImpl(src, exactArray, skipMask, nullptr);
}

} // namespace nCollisionUtil
