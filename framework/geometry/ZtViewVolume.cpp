#include "framework/geometry/ZtViewVolume.h"

#include <cmath>

ZtFrustum::ZtFrustum(const ZtPlane planes[6]) {
    for (u32 i = 0; i < 6; ++i) plane[i] = planes[i];
    noFarPlane = 0;
}

ZtFrustum::ZtFrustum(f32 fovY, f32 aspect, f32 nearZ, f32 farZ) {
    noFarPlane = 0;
    setPerspective(fovY, aspect, nearZ, farZ);
}

ZtFrustum::ZtFrustum(f32 fovY, f32 aspect, f32 dist) {
    noFarPlane = 1;
    setPerspective(fovY, aspect, dist, dist);
}

void ZtFrustum::setPerspective(f32 fovY, f32 aspect, f32 nearZ, f32 farZ) {
    const f32 t = std::tan(fovY * 0.5f);
    const ZtVector3 side[4] = {ZtVector3(0.f, 1.f, -t), ZtVector3(0.f, -1.f, -t), ZtVector3(1.f, 0.f, -t * aspect),
                               ZtVector3(-1.f, 0.f, -t * aspect)};
    for (u32 i = 0; i < 4; ++i) {
        ZtVector3 n = side[i];
        n.normalize(); // left as it is below FLT_EPSILON
        plane[i].normal = n;
        plane[i].d = 0.f;
    }
    plane[4].normal = ZtVector3(0.f, 0.f, -1.f);
    plane[4].d = -nearZ;
    plane[5].normal = ZtVector3(0.f, 0.f, 1.f);
    plane[5].d = farZ;
}

void ZtFrustum::transform(const ZtMatrix* m) {
    ZtMatrix inv;
    inv.inverse(*m); // the identity for a singular m
    for (u32 i = 0; i < activePlanes(); ++i) {
        const ZtVector4 p(plane[i].normal.x, plane[i].normal.y, plane[i].normal.z, plane[i].d);
        plane[i].normal.x = inv.getRow(0).dot(p);
        plane[i].normal.y = inv.getRow(1).dot(p);
        plane[i].normal.z = inv.getRow(2).dot(p);
        plane[i].d = inv.getRow(3).dot(p);
    }
}

bool ZtFrustum::isVisibleOBB(const ZtOBB* box) const {
    for (u32 i = 0; i < activePlanes(); ++i) {
        const ZtVector4 p(plane[i].normal.x, plane[i].normal.y, plane[i].normal.z, plane[i].d);
        const f32 nx = box->coord.getRow(0).dot(p);
        const f32 ny = box->coord.getRow(1).dot(p);
        const f32 nz = box->coord.getRow(2).dot(p);
        const f32 d = box->coord.getRow(3).dot(p);
        if (d + std::fabs(nx) * box->extent.x + std::fabs(ny) * box->extent.y + std::fabs(nz) * box->extent.z < 0.f)
            return false;
    }
    return true;
}

bool ZtFrustum::isVisibleSphere(const ZtSphere* sphere) const {
    for (u32 i = 0; i < 6; ++i) {
        const ZtPlane& p = plane[i];
        const f32 s = p.normal.x * sphere->pos.x + p.normal.y * sphere->pos.y + p.normal.z * sphere->pos.z + p.d;
        if (s <= -sphere->r) return false;
    }
    return true;
}
