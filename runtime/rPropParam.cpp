#include "runtime/rPropParam.h"

#include "framework/ZtOwnerScope.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"

ZT_DEFINE_CLASS(rPropParam, cResource, 0, 0);

namespace {

bool readU32(ZtStream* stream, u32& value) {
    u8 b[4];
    if (stream->read(b, 4) != 4) return false;
    value = u32(b[0]) | (u32(b[1]) << 8) | (u32(b[2]) << 16) | (u32(b[3]) << 24);
    return true;
}

void putU32(u8* out, u32 value) {
    out[0] = u8(value);
    out[1] = u8(value >> 8);
    out[2] = u8(value >> 16);
    out[3] = u8(value >> 24);
}

} // namespace

rPropParam::rPropParam() { mAttr.store(DEFAULT_ATTR, std::memory_order_relaxed); }

rPropParam::~rPropParam() { clear(); }

void rPropParam::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mpEditObject", P::TYPE_CLASSREF, this, &mpEditObject));
    list->addProperty(P::member("mPropCount", 0x10006, this, &mPropCount));
}

void rPropParam::clear() {
    // The edit object's graph is deleted in one scope: whatever a file made
    // it hold (this resource, itself, an object twice), each object goes
    // once and this resource not at all.
    ZtOwnerScope scope(this);
    ZtObject* object = mpEditObject;
    mpEditObject = nullptr;
    mPropCount = 0;
    ZtOwnerScope::release(object);
}

bool rPropParam::load(ZtStream* stream) {
    clear();
    if (stream == nullptr) return false;
    if (!readU32(stream, mMagic) || mMagic != MAGIC) return false;
    if (!readU32(stream, mVersion) || mVersion != VERSION) return false;
    u32 classId = 0;
    if (!readU32(stream, classId)) return false;
    ZtDTI* record = ZtDTI::findById(classId);
    if (record == nullptr) return false;
    ZtObject* object = record->newInstance(0);
    if (object == nullptr) return false;

    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    if (serializer.loadBinary(stream, USER_VERSION, object) == nullptr) {
        ZtOwnerScope scope(this);
        ZtOwnerScope::release(object);
        return false;
    }
    mpEditObject = object;
    return true;
}

bool rPropParam::save(ZtStream* stream) {
    if (mpEditObject == nullptr || stream == nullptr) return false;
    u8 header[HEADER_SIZE];
    putU32(header, MAGIC);
    putU32(header + 4, VERSION);
    putU32(header + 8, mpEditObject->getDTI()->getId());
    if (stream->write(header, HEADER_SIZE) != HEADER_SIZE) return false;
    ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
    // A failed write keeps the edit object: the edits are not lost with the
    // file.
    return serializer.saveBinary(stream, USER_VERSION, mpEditObject, ZtSerializer::MODE_DATA);
}
