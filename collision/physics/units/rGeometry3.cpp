#include "collision/physics/units/rGeometry3.h"

#include "collision/node/cCollisionNodeGroup.h"
#include "collision/resource/OwnedTree.h"
#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

ZT_DEFINE_CLASS(rGeometry3, cResource, 0, 0);

namespace {

using nCollisionResource::readWord;
using nCollisionResource::writeWord;

} // namespace

rGeometry3::rGeometry3() {
    mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed);
    mGroupArray.setAutoDelete(true);
}

rGeometry3::~rGeometry3() {
    freeTable();
    clear();
}

void rGeometry3::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    using R = rGeometry3;
    cResource::registerProperties(list);
    list->addProperty(P::member("mGroupArray", P::TYPE_CLASS, this, &mGroupArray));
    list->addProperty(P::arrayAccessor<&R::getUniqueID, &R::setUniqueID, &R::getUniqueIDNum, &R::setUniqueIDNum>(
        "UniqueIDTable", P::TYPE_U32 | 0x10000u, this));
    list->addProperty(P::member("mFlgEnableMotionSequence", P::TYPE_BOOL | 0x10000u, this, &mFlgEnableMotionSequence));
}

void rGeometry3::freeTable() {
    if (mpUniqueIDTable != nullptr) ztClassFree(&DTI, mpUniqueIDTable);
    mpUniqueIDTable = nullptr;
    mUniqueIDNum = 0;
}

void rGeometry3::setUniqueIDNum(u32 n) {
    freeTable();
    if (u64(n) > mLoadLimit) n = u32(mLoadLimit);
    if (n == 0) return;
    auto* table = static_cast<u32*>(ztClassAlloc(&DTI, size_t(n) * sizeof(u32), 16));
    if (table == nullptr) return;
    for (u32 i = 0; i < n; ++i) table[i] = NONE;
    mpUniqueIDTable = table;
    mUniqueIDNum = n;
}

void rGeometry3::clear() {
    ZtOwnerScope scope(this);
    freeTable();
    mGroupArray.setAutoDelete(true);
    mGroupArray.clear(true);
}

bool rGeometry3::addGroup(nCollision::cGeometryJointGroup* group) {
    if (group == nullptr) return false;
    return mGroupArray.push(group);
}

nCollision::cGeometryJointGroup* rGeometry3::getGroup(u32 index) const {
    if (index >= mGroupArray.getLength()) return nullptr;
    return static_cast<nCollision::cGeometryJointGroup*>(mGroupArray.get(index));
}

nCollision::cGeometryJointGroup* rGeometry3::getGroupByUniqueID(u32 id) const {
    if (id >= mUniqueIDNum) return nullptr;
    return getGroup(mpUniqueIDTable[id]);
}

bool rGeometry3::load(ZtStream* stream) {
    clear();
    mFlgEnableMotionSequence = false;
    if (stream == nullptr) return false;
    u32 magic = 0, version = 0;
    if (!readWord(stream, magic) || !readWord(stream, version)) return false;
    if (magic != MAGIC || version != VERSION) return false;

    const u64 size = stream->getSize(), at = stream->getPosition();
    mLoadLimit = size > at ? (size - at) / 4 : 0;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    const bool read = serializer.loadBinary(stream, 0, this) != nullptr;
    mLoadLimit = ~u64(0);
    // The array owns its groups whatever the document said.
    mGroupArray.setAutoDelete(true);
    bool sound = read && nCollisionResource::isOwnedTree(this);
    for (u32 i = 0; sound && i < mGroupArray.getLength(); ++i) {
        ZtObject* element = mGroupArray.get(i);
        sound = element != nullptr && element->isKindOf(&nCollision::cGeometryJointGroup::DTI);
    }
    if (!sound) {
        clear();
        mFlgEnableMotionSequence = false;
        return false;
    }
    return true;
}

bool rGeometry3::save(ZtStream* stream) {
    if (stream == nullptr) return false;
    if (!writeWord(stream, MAGIC) || !writeWord(stream, VERSION)) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    return serializer.saveBinary(stream, 0, this, ZtSerializer::MODE_DATA);
}
