// The joint post-process: a joint set onto the ground along a line from a
// point the caller gives.
#include "model/ModelMath.h"
#include "model/sCollisionParam.h"
#include "model/uModel.h"

#include <cmath>

using namespace zmodel;

uModel::GroundQuery* uModel::spGroundQuery = nullptr;

bool uModel::adjustFootJoint(Joint* joint, const ZtVector3* from) {
    if (mFootAdjust == 0 || joint == nullptr || from == nullptr) return false;
    const ZtVector4 start(from->x, from->y, from->z, 0.f);
    const ZtVector4 at(joint->mWmat.m[3][0], joint->mWmat.m[3][1], joint->mWmat.m[3][2], 0.f);
    const ZtVector4 d = at - start;
    const f32 len = std::sqrt(d.dot(d));
    // A joint on the start point keeps its direction unnormalised: the line
    // is then next to empty.
    const ZtVector4 dir = len >= kEpsilon ? d * (1.f / len) : d;
    const ZtVector4 end = start + dir * (len + mHeelHeight);
    const f32 segment[8] = {start.x, start.y, start.z, 0.f, end.x, end.y, end.z, 0.f};

    nCollisionRecord::Param param(0x7fffffff, 0x3fffffff, 0, 0, 10, 0, 1, 1, 0, 1);
    param.setFilter(0xFFFFFFFF, 0x3fffffff, 1, 1);
    param.setIgnoreUnit(mpCollisionOwner);
    ZtVector4 hit, normal;
    const u32 result =
        spGroundQuery != nullptr ? spGroundQuery->getLineHit(segment, 0, &param, &hit, &normal) : 0u;
    if ((result & 3) == 0) {
        joint->mAttr &= u8(~0x06);
        return false;
    }

    const ZtVector4 toHit = ZtVector4(hit.x, hit.y, hit.z, 0.f) - start;
    const ZtVector4 p = start + dir * (std::sqrt(toHit.dot(toHit)) - mHeelHeight);
    if (mAnkleAdjust != 0) {
        const ZtVector4 n = normalize4(ZtVector4(normal.x, normal.y, normal.z, 0.f));
        // The rotation that takes the world up to the surface normal.
        const f32 c = n.y;
        ZtVector4 q;
        if (c >= -0.999f) {
            const f32 s = std::sqrt(2.f * (1.f + c));
            // (0, 1, 0) x n = (n.z, 0, -n.x)
            q = ZtVector4(n.z / s, 0.f, -n.x / s, s * 0.5f);
        } else {
            // Facing straight down: a half turn about (0, 0, -1).
            const f64 half = 1.5707963705062866;
            q = ZtVector4(0.f, 0.f, -f32(std::sin(half)), f32(std::cos(half)));
        }
        ZtMatrix r;
        quatToMatrix(&r, q, ZtVector4(0.f, 0.f, 0.f, 0.f));
        joint->mWmat.setRow(3, {0.f, 0.f, 0.f, 1.f});
        joint->mWmat = joint->mWmat * r;
    }
    joint->mWmat.setRow(3, {p.x, p.y, p.z, 1.f});
    if ((joint->mAttr & 0x02) == 0)
        joint->mAttr |= 0x04;
    else
        joint->mAttr &= u8(~0x04);
    joint->mAttr |= 0x02;
    return true;
}
