#include "framework/geometry/ZtGeomOBB.h"

#include "framework/ZtPropertyList.h"
#include "framework/ZtStreamReader.h"
#include "framework/ZtStreamWriter.h"

#include <cmath>

ZT_DEFINE_CLASS(ZtGeomOBB, ZtGeomConvex, 0, 0);

namespace {

f32& extentWord(ZtVector3& e, u32 i) { return i == 0 ? e.x : i == 1 ? e.y : i == 2 ? e.z : e.w; }
f32 extentWord(const ZtVector3& e, u32 i) { return i == 0 ? e.x : i == 1 ? e.y : i == 2 ? e.z : e.w; }

} // namespace

ZtGeomOBB::~ZtGeomOBB() = default;

void ZtGeomOBB::registerProperties(ZtPropertyList* list) {
    ZtGeomConvex::registerProperties(list);
    list->addProperty(ZtProperty::member("mOBB.extent", 0x20000014, this, &mOBB.extent));
    list->addProperty(ZtProperty::member("mOBB.coord", 0x20000013, this, &mOBB.coord));
    list->addProperty(ZtProperty::member("mOBB", ZtProperty::TYPE_OBB, this, &mOBB));
}

void ZtGeomOBB::load(ZtStreamReader* reader) {
    for (u32 row = 0; row < 4; ++row) {
        for (u32 col = 0; col < 4; ++col) mOBB.coord.m[row][col] = reader->readF32();
        extentWord(mOBB.extent, row) = reader->readF32();
    }
}

void ZtGeomOBB::save(ZtStreamWriter* writer) const {
    for (u32 row = 0; row < 4; ++row) {
        for (u32 col = 0; col < 4; ++col) writeF32Bits(writer, mOBB.coord.m[row][col]);
        writeF32Bits(writer, extentWord(mOBB.extent, row));
    }
}

ZtAABB* ZtGeomOBB::getAABB(ZtAABB* out) const {
    const ZtMatrix& c = mOBB.coord;
    const ZtVector3& e = mOBB.extent;
    const ZtVector3 centre(c.m[3][0], c.m[3][1], c.m[3][2]);
    const ZtVector3 ax = ZtVector3(c.m[0][0], c.m[0][1], c.m[0][2]) * e.x;
    const ZtVector3 ay = ZtVector3(c.m[1][0], c.m[1][1], c.m[1][2]) * e.y;
    const ZtVector3 az = ZtVector3(c.m[2][0], c.m[2][1], c.m[2][2]) * e.z;
    ZtVector3 lo = centre, hi = centre;
    bool first = true;
    for (u32 corner = 0; corner < 8; ++corner) {
        const ZtVector3 p = centre + ((corner & 1) ? ax : -ax) + ((corner & 2) ? ay : -ay) + ((corner & 4) ? az : -az);
        if (first) {
            lo = hi = p;
            first = false;
            continue;
        }
        lo = ZtVector3(std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z));
        hi = ZtVector3(std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z));
    }
    out->minpos = lo;
    out->maxpos = hi;
    return out;
}

ZtSphere* ZtGeomOBB::getBoundingSphere(ZtSphere* out) const {
    const ZtMatrix& c = mOBB.coord;
    out->pos = ZtVector3(c.m[3][0], c.m[3][1], c.m[3][2]);
    out->r = mOBB.extent.length() * std::sqrt(ZtGeomMath::largestRowLengthSq(c));
    return out;
}

const ZtMatrix* ZtGeomOBB::transform(const ZtGeometry* source, const ZtMatrix* m) {
    const ZtGeomOBB* src = ztCast<ZtGeomOBB>(source);
    if (src == nullptr) return m; // only an oriented box can be carried into one
    const ZtOBB box = src->mOBB;
    // m with its axes made unit length; their lengths scale the extents.
    ZtMatrix unit;
    f32 length[3];
    for (u32 row = 0; row < 3; ++row) {
        const ZtVector4 r = m->getRow(row);
        length[row] = std::sqrt(r.dot(r));
        // A collapsed axis stays zero instead of dividing by its length.
        unit.setRow(row, length[row] > 0.f ? r * (1.f / length[row]) : ZtVector4());
    }
    unit.setRow(3, m->getRow(3));
    mOBB.coord = ZtMatrix::mul(box.coord, unit);
    mOBB.extent = ZtVector3(box.extent.x * length[0], box.extent.y * length[1], box.extent.z * length[2]);
    return m;
}

const ZtGeometry* ZtGeomOBB::copy(const ZtGeometry* source) {
    if (const ZtGeomOBB* src = ztCast<ZtGeomOBB>(source)) {
        mOBB.coord = src->mOBB.coord;
        const ZtVector3& e = src->mOBB.extent;
        mOBB.extent = ZtVector3(e.x, e.y, e.z);
    }
    return source;
}

ZtVector3* ZtGeomOBB::getSupport(ZtVector3* out, const ZtVector3* dir) const {
    ZtVector3 d(dir->x, dir->y, dir->z);
    if (d.x * d.x + d.y * d.y + d.z * d.z == 0.f) d = ZtVector3(1.f, 1.f, 1.f);
    // Only the signs of the direction in the box frame matter. Through the
    // inverse of an orthogonal frame they are the signs of d . X_k (the
    // inverse divides by |X_k|^2 > 0); a singular frame stands in as the
    // identity, as its general inverse would.
    const f32(&m)[4][4] = mOBB.coord.m;
    const ZtVector3 x0(m[0][0], m[0][1], m[0][2]);
    const ZtVector3 x1(m[1][0], m[1][1], m[1][2]);
    const ZtVector3 x2(m[2][0], m[2][1], m[2][2]);
    const f32 det = x0.dot(x1.cross(x2)) * m[3][3];
    const ZtVector3 local = det == 0.f || !std::isfinite(det) ? d : ZtVector3(d.dot(x0), d.dot(x1), d.dot(x2));
    const ZtVector3& e = mOBB.extent;
    const ZtVector3 corner(local.x <= 0.f ? -e.x : e.x, local.y <= 0.f ? -e.y : e.y, local.z <= 0.f ? -e.z : e.z);
    // (corner, 1) . coord
    *out = ZtVector3(corner.x * m[0][0] + corner.y * m[1][0] + corner.z * m[2][0] + m[3][0],
                     corner.x * m[0][1] + corner.y * m[1][1] + corner.z * m[2][1] + m[3][1],
                     corner.x * m[0][2] + corner.y * m[1][2] + corner.z * m[2][2] + m[3][2]);
    return out;
}

ZtVector3* ZtGeomOBB::getCenter(ZtVector3* out) const {
    const ZtMatrix& c = mOBB.coord;
    out->x = c.m[3][0];
    out->y = c.m[3][1];
    out->z = c.m[3][2];
    out->w = c.m[3][3];
    return out;
}

void ZtGeomOBB::scale(f32 s) {
    mOBB.extent.x *= s;
    mOBB.extent.y *= s;
    mOBB.extent.z *= s;
}

const ZtVector3* ZtGeomOBB::translate(const ZtVector3* v) {
    mOBB.coord.m[3][0] += v->x;
    mOBB.coord.m[3][1] += v->y;
    mOBB.coord.m[3][2] += v->z;
    return v;
}
