// The collision-geometry resource "geo2": the magic and version words, then
// a binary property document whose root is the resource and whose
// "mpGeometry" holds the geometry array with its wrappers, shapes and
// add-on objects.

#include "collision/node/rGeometry2Node.h"
#include "collision/resource/OwnedTree.h"
#include "collision/resource/rGeometry2Group.h"

#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

#include <unordered_set>
#include <vector>

ZT_DEFINE_CLASS(rGeometry2, cResource, 0, 0);
ZT_DEFINE_CLASS(rGeometry2Group, cResource, 0, 0);

namespace {

using nCollisionResource::readWord;
using nCollisionResource::writeWord;

} // namespace

bool nCollisionResource::isOwnedTree(ZtObject* root) {
    std::unordered_set<const ZtObject*> seen{root};
    std::vector<ZtObject*> pending{root};
    while (!pending.empty()) {
        ZtObject* object = pending.back();
        pending.pop_back();
        ZtPropertyList list;
        object->registerProperties(&list);
        for (ZtProperty* p = list.getFirst(); p != nullptr; p = p->later) {
            const u32 type = p->getType();
            if (type != ZtProperty::TYPE_CLASS && type != ZtProperty::TYPE_CLASSREF) continue;
            if (!ZtSerializer::isBinarySelected(p->type, ZtSerializer::MODE_DATA)) continue;
            if ((p->type & ZtProperty::FLAG_BY_REFERENCE) != 0) continue;
            if (!p->isAccessor() && p->address == nullptr) continue;
            const u32 count = p->isArray() ? p->getCount() : 1;
            for (u32 i = 0; i < count; ++i) {
                p->index = i;
                ZtObject* child = p->getObject();
                if (child == nullptr) continue;
                // An embedded object is part of its holder, seen through it.
                if (type == ZtProperty::TYPE_CLASS) {
                    pending.push_back(child);
                    continue;
                }
                if (!seen.insert(child).second) return false;
                pending.push_back(child);
            }
        }
    }
    return true;
}

namespace {
using nCollisionResource::isOwnedTree;
} // namespace

rGeometry2::rGeometry2() { mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed); }

rGeometry2::~rGeometry2() { clear(); }

void rGeometry2::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mMagic", 0x10006, this, &mMagic));
    list->addProperty(P::member("mVersion", 0x10006, this, &mVersion));
    list->addProperty(P::member("mpGeometry", 0x10002, this, &mpGeometry));
    list->addProperty(ZtProperty(this, "mpParentResource", "resource", &mpParentResource, 0x3, 0));
}

void rGeometry2::clear() {
    // Whatever a refused document left (shared objects, links back to this
    // resource) goes once, and this resource not at all.
    ZtOwnerScope scope(this);
    cGeometryArray* array = mpGeometry;
    mpGeometry = nullptr;
    ZtOwnerScope::release(array);
}

void rGeometry2::setGeometryArray(cGeometryArray* array) {
    if (array == mpGeometry) return;
    clear();
    mpGeometry = array;
}

u32 rGeometry2::getGeometryNum() const { return mpGeometry != nullptr ? mpGeometry->getGeometryNum() : 0; }

bool rGeometry2::load(ZtStream* stream) {
    clear();
    mMagic = MAGIC;
    mVersion = VERSION;
    if (stream == nullptr) return false;
    if (!readWord(stream, mMagic) || !readWord(stream, mVersion)) return false;
    if (mMagic != MAGIC || mVersion != VERSION) return false;

    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    const bool read = serializer.loadBinary(stream, 0, this) != nullptr;
    // The array owns its wrappers whatever the document said.
    if (mpGeometry != nullptr) mpGeometry->GeometryArray.setAutoDelete(true);
    if (!read) return false;
    // The document may make any graph; the array's users take its elements
    // as wrappers and its objects as owned once.
    if (!isOwnedTree(this)) {
        clear();
        return false;
    }
    if (mpGeometry != nullptr) {
        for (u32 i = 0; i < mpGeometry->getGeometryNum(); ++i) {
            auto* element = static_cast<ZtObject*>(mpGeometry->GeometryArray.get(i));
            if (element != nullptr && !element->isKindOf(&rGeometry2::cGeometry::DTI)) {
                clear();
                return false;
            }
        }
    }
    return true;
}

bool rGeometry2::save(ZtStream* stream) {
    if (mpGeometry == nullptr || stream == nullptr) return false;
    mMagic = MAGIC;
    mVersion = VERSION;
    if (!writeWord(stream, mMagic) || !writeWord(stream, mVersion)) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.saveBinary(stream, 0, this, ZtSerializer::MODE_DATA);
}

// ---- rGeometry2Group ----

rGeometry2Group::rGeometry2Group() {
    mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed);
    mGeometry2Array.setAutoDelete(true);
}

rGeometry2Group::~rGeometry2Group() { clear(); }

void rGeometry2Group::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mMagic", 0x10006, this, &mMagic));
    list->addProperty(P::member("mVersion", 0x10006, this, &mVersion));
    list->addProperty(P::member("mGeometryResourceArray", 0x10001u, this, &mGeometry2Array));
}

void rGeometry2Group::clear() {
    ZtOwnerScope scope(this);
    mGeometry2Array.setAutoDelete(true);
    mGeometry2Array.clear(true);
}

void rGeometry2Group::addGeometry2(rGeometry2* resource) {
    if (resource == nullptr) return;
    const u32 n = mGeometry2Array.getLength();
    if (mGeometry2Array.resize(n + 1) != n + 1) return;
    mGeometry2Array.set(resource, n);
    resource->setParentResource(this);
}

bool rGeometry2Group::load(ZtStream* stream) {
    clear();
    mMagic = MAGIC;
    mVersion = VERSION;
    if (stream == nullptr) return false;
    if (!readWord(stream, mMagic) || !readWord(stream, mVersion)) return false;
    if (mMagic != MAGIC || mVersion != VERSION) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    const bool read = serializer.loadBinary(stream, 0, this) != nullptr;
    // The arrays own what they hold whatever the document said.
    mGeometry2Array.setAutoDelete(true);
    for (u32 i = 0; i < getGeometry2Num(); ++i) {
        ZtObject* element = mGeometry2Array.get(i);
        if (element == nullptr || !element->isKindOf(&rGeometry2::DTI)) continue;
        if (rGeometry2::cGeometryArray* array = static_cast<rGeometry2*>(element)->getGeometryArray())
            array->GeometryArray.setAutoDelete(true);
    }
    if (!read) {
        clear();
        return false;
    }
    bool sound = isOwnedTree(this);
    for (u32 i = 0; sound && i < getGeometry2Num(); ++i) {
        ZtObject* element = mGeometry2Array.get(i);
        sound = element != nullptr && element->isKindOf(&rGeometry2::DTI);
        if (!sound) break;
        // Each held resource passes its own loader's checks.
        auto* r = static_cast<rGeometry2*>(element);
        if (rGeometry2::cGeometryArray* array = r->getGeometryArray()) {
            for (u32 k = 0; k < array->getGeometryNum(); ++k) {
                auto* e = static_cast<ZtObject*>(array->GeometryArray.get(k));
                if (e != nullptr && !e->isKindOf(&rGeometry2::cGeometry::DTI)) sound = false;
            }
        }
    }
    if (!sound) {
        clear();
        return false;
    }
    for (u32 i = 0; i < getGeometry2Num(); ++i) getGeometry2(i)->setParentResource(this);
    return true;
}

bool rGeometry2Group::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    mMagic = MAGIC;
    mVersion = VERSION;
    if (!writeWord(stream, mMagic) || !writeWord(stream, mVersion)) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.saveBinary(stream, 0, this, ZtSerializer::MODE_DATA);
}
