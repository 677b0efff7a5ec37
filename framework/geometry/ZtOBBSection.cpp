// Section of an oriented box by a plane.

#include "framework/geometry/ZtOBBSection.h"

#include "framework/geometry/ZtCollisionTests.h"

namespace ZtCollision {

namespace {

// Corner of the box with the signs s[0..2] (-1 or +1) on the box axes.
ZtVector3 corner(const ZtOBB* box, const s32 s[3]) {
    const ZtMatrix& m = box->coord;
    const f32 e[3] = {box->extent.x * f32(s[0]), box->extent.y * f32(s[1]), box->extent.z * f32(s[2])};
    return ZtVector3(m.m[3][0] + e[0] * m.m[0][0] + e[1] * m.m[1][0] + e[2] * m.m[2][0],
                     m.m[3][1] + e[0] * m.m[0][1] + e[1] * m.m[1][1] + e[2] * m.m[2][1],
                     m.m[3][2] + e[0] * m.m[0][2] + e[1] * m.m[1][2] + e[2] * m.m[2][2]);
}

// Where the edge of the box along `axis` with the signs `s` on the other two
// axes crosses the plane. The edge runs from its corner at -extent to the one
// at +extent.
bool crossEdge(const ZtOBB* box, const ZtPlane* plane, u32 axis, const s32 s[3], ZtVector3* point) {
    s32 lo[3] = {s[0], s[1], s[2]};
    s32 hi[3] = {s[0], s[1], s[2]};
    lo[axis] = -1;
    hi[axis] = 1;
    ZtLineSegment edge;
    edge.p0 = corner(box, lo);
    edge.p1 = corner(box, hi);
    f32 t = 0.f;
    if (!testLineSegmentPlane(&edge, plane, &t, EPSILON)) return false;
    // A crossing edge has a length and a direction.
    ZtVector3 u = edge.p1 - edge.p0;
    u.normalize();
    *point = edge.p0 + u * t;
    return true;
}

} // namespace

u32 sectionOBBPlane(const ZtOBB* box, const ZtPlane* plane, ZtLineSegment* out) {
    // Faces as (normal axis, sign), in the order -y, +y, -z, +z, -x, +x.
    static constexpr u32 kFaceAxis[6] = {1, 1, 2, 2, 0, 0};
    static constexpr s32 kFaceSign[6] = {-1, 1, -1, 1, -1, 1};
    u32 count = 0;
    for (u32 f = 0; f < 6; ++f) {
        const u32 k = kFaceAxis[f];
        const u32 i = (k + 1) % 3;
        const u32 j = (k + 2) % 3;
        // The four edges of the face in order around it: along i at j = -,
        // along j at i = +, along i at j = +, along j at i = -.
        struct EdgeRef {
            u32 axis;
            s32 other;
        };
        const EdgeRef edges[4] = {{i, -1}, {j, 1}, {i, 1}, {j, -1}};
        ZtVector3 points[4];
        bool crossed[4];
        for (u32 e = 0; e < 4; ++e) {
            s32 s[3] = {0, 0, 0};
            s[k] = kFaceSign[f];
            const u32 otherAxis = edges[e].axis == i ? j : i;
            s[otherAxis] = edges[e].other;
            crossed[e] = crossEdge(box, plane, edges[e].axis, s, &points[e]);
        }
        bool done = false;
        for (u32 a = 0; a < 4 && !done; ++a) {
            if (!crossed[a]) continue;
            for (u32 b = a + 1; b < 4; ++b) {
                if (!crossed[b]) continue;
                out[count].p0 = points[a];
                out[count].p1 = points[b];
                ++count;
                done = true;
                break;
            }
        }
    }
    return count;
}

} // namespace ZtCollision
