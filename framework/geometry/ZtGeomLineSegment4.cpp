#include "framework/geometry/ZtGeomLineSegment4.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <algorithm>
#include <cmath>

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

ZtAABB* ZtGeomLineSegment4::getAABB(ZtAABB* out) const {
    const ZtLineSegment4& s = mLineSegment4;
    auto low = [](const f32* a, const f32* b) {
        f32 m = a[0];
        for (u32 i = 0; i < 4; ++i) m = std::min(m, std::min(a[i], b[i]));
        return m;
    };
    auto high = [](const f32* a, const f32* b) {
        f32 m = a[0];
        for (u32 i = 0; i < 4; ++i) m = std::max(m, std::max(a[i], b[i]));
        return m;
    };
    out->minpos = ZtVector3(low(s.p0x, s.p1x), low(s.p0y, s.p1y), low(s.p0z, s.p1z));
    out->maxpos = ZtVector3(high(s.p0x, s.p1x), high(s.p0y, s.p1y), high(s.p0z, s.p1z));
    return out;
}

ZtSphere* ZtGeomLineSegment4::getBoundingSphere(ZtSphere* out) const {
    ZtAABB box;
    getAABB(&box);
    const ZtVector3 c = (box.minpos + box.maxpos) * 0.5f;
    const ZtVector3 d = box.maxpos - c;
    out->pos.x = c.x;
    out->pos.y = c.y;
    out->pos.z = c.z;
    out->r = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return out;
}
