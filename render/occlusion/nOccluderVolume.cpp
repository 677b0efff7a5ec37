#include "render/occlusion/nOccluderVolume.h"

#include <cmath>

namespace nOccluderVolume {

namespace {

inline f32 dot3(const f32* a, const f32* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

} // namespace

bool isOBBInVolume(const f32* centre, const f32* axisX, const f32* axisY, const f32* axisZ, const f32* volume) {
    for (u32 k = 0; k < PLANE_NUM; ++k) {
        const f32* plane = volume + 4 * k;
        const f32 reach = std::fabs(dot3(axisX, plane)) + std::fabs(dot3(axisY, plane)) + std::fabs(dot3(axisZ, plane));
        if (dot3(centre, plane) + reach > plane[3]) return false;
    }
    return true;
}

bool isAABBInVolume(const f32* centre, const f32* halfExtent, const f32* volume) {
    for (u32 k = 0; k < PLANE_NUM; ++k) {
        const f32* plane = volume + 4 * k;
        const f32 reach = std::fabs(halfExtent[0] * plane[0]) + std::fabs(halfExtent[1] * plane[1]) +
                          std::fabs(halfExtent[2] * plane[2]);
        if (dot3(centre, plane) + reach > plane[3]) return false;
    }
    return true;
}

u32 getPointsInVolume(const f32* points, const f32* volume) {
    u32 mask = 0;
    for (u32 i = 0; i < 4; ++i) {
        const f32* p = points + 4 * i;
        bool inside = true;
        for (u32 k = 0; k < PLANE_NUM && inside; ++k) inside = !(dot3(p, volume + 4 * k) > volume[4 * k + 3]);
        if (inside) mask |= 1u << i;
    }
    return mask;
}

} // namespace nOccluderVolume
