#include "framework/geometry/ZtGeomRay.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(ZtGeomRay, ZtGeometry, 0, 0);

ZtGeomRay::~ZtGeomRay() = default;

void ZtGeomRay::registerProperties(ZtPropertyList* list) {
    ZtGeometry::registerProperties(list);
    list->addProperty(ZtProperty::member("mRay.from", 0x20000014, this, &mRay.from));
    list->addProperty(ZtProperty::member("mRay.dir", 0x20000014, this, &mRay.dir));
    list->addProperty(ZtProperty::member("mRay", ZtProperty::TYPE_RAY, this, &mRay));
}

void ZtGeomRay::load(ZtStreamReader* reader) {
    ZtVector3* const v[2] = {&mRay.from, &mRay.dir};
    readInterleaved(reader, v, 2);
}

void ZtGeomRay::save(ZtStreamWriter* writer) const {
    const ZtVector3* const v[2] = {&mRay.from, &mRay.dir};
    writeInterleaved(writer, v, 2);
}

const ZtGeometry* ZtGeomRay::copy(const ZtGeometry* source) {
    if (const ZtGeomRay* src = ztCast<ZtGeomRay>(source)) {
        mRay.from = ZtVector3(src->mRay.from.x, src->mRay.from.y, src->mRay.from.z);
        mRay.dir = ZtVector3(src->mRay.dir.x, src->mRay.dir.y, src->mRay.dir.z);
    }
    return source;
}
