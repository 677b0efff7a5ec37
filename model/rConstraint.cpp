#include "model/rConstraint.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "model/uConstraint.h"

ZT_DEFINE_CLASS(rConstraint, cResource, 0, 0);

void rConstraint::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cResource::registerProperties(list);
    list->addProperty(P::member("mPri", P::TYPE_U32, this, &mPri));
    list->addProperty(P::member("mID", P::TYPE_U32, this, &mID));
}

void rConstraint::setFromConstraint(uConstraint* unit) {
    if (unit == nullptr) return;
    mID = unit->mID;
    mPri = unit->getPriority();
}

bool rConstraint::loadProperties(ZtStream* stream, u16 classVersion) {
    reset();
    if (stream == nullptr) return false;
    ZtSerializer serializer;
    if (serializer.loadBinary(stream, classVersion, this) == nullptr) {
        reset();
        return false;
    }
    return true;
}

bool rConstraint::saveProperties(ZtStream* stream, u16 classVersion) {
    if (stream == nullptr) return false;
    ZtSerializer serializer;
    return serializer.saveBinary(stream, classVersion, this, ZtSerializer::MODE_DATA);
}
