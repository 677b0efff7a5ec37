#include "framework/geometry/ZtGeomLineSegment4.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

ZT_DEFINE_CLASS(ZtGeomLineSegment4, ZtGeomConvex, 0, 0);

namespace {

// The twelve floats of one block, in order.
void blockOf(const ZtLineSegment4& s, bool end, f32 out[12]) {
    const f32* rows[3] = {end ? s.p1x : s.p0x, end ? s.p1y : s.p0y, end ? s.p1z : s.p0z};
    for (u32 k = 0; k < 12; ++k) out[k] = rows[k / 4][k % 4];
}

} // namespace

ZtGeomLineSegment4::~ZtGeomLineSegment4() = default;

void ZtGeomLineSegment4::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mLineSegment4", ZtProperty::TYPE_LINESEGMENT4, this, &mLineSegment4));
}

void ZtGeomLineSegment4::load(ZtStreamReader* reader) {
    f32* rows0[3] = {mLineSegment4.p0x, mLineSegment4.p0y, mLineSegment4.p0z};
    f32* rows1[3] = {mLineSegment4.p1x, mLineSegment4.p1y, mLineSegment4.p1z};
    for (u32 k = 0; k < 12; ++k) {
        rows0[k / 4][k % 4] = reader->readF32();
        rows1[k / 4][k % 4] = reader->readF32();
    }
}

void ZtGeomLineSegment4::save(ZtStreamWriter* writer) const {
    f32 p0[12], p1[12];
    blockOf(mLineSegment4, false, p0);
    blockOf(mLineSegment4, true, p1);
    for (u32 k = 0; k < 12; ++k) {
        writeF32Bits(writer, p0[k]);
        writeF32Bits(writer, p1[k]);
    }
}
