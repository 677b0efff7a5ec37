#pragma once
// Six-plane view volume.
//
// Bounds a viewing or lighting volume by six planes with their normals
// pointing inwards (a point p is inside a plane when n . p + d >= 0) and
// culls oriented boxes and spheres against them. Volumes built from a
// projection hold the planes bottom, top, left, right, near, far in that
// order. With noFarPlane set, the sixth plane takes no part in transform()
// and isVisibleOBB().

#include "framework/ZtMatrix.h"
#include "framework/geometry/ZtGeomRecords.h"

struct ZtFrustum {
    ZtPlane plane[6];
    u8 noFarPlane = 0;

    ZtFrustum() = default;
    explicit ZtFrustum(const ZtPlane planes[6]);
    // The volume of a camera at the origin looking along -z.
    ZtFrustum(f32 fovY, f32 aspect, f32 nearZ, f32 farZ);
    // A volume without a far plane: near plane at `dist`, noFarPlane set.
    ZtFrustum(f32 fovY, f32 aspect, f32 dist);

    // fovY is the full vertical opening angle in radians. The side planes
    // pass through the origin; plane 4 is z = -nearZ (facing -z), plane 5
    // z = -farZ (facing +z).
    void setPerspective(f32 fovY, f32 aspect, f32 nearZ, f32 farZ);
    // Carries the planes by the row-vector transform m: each plane (n, d)
    // becomes inverse(m) . (n, d). A singular m (determinant exactly 0)
    // leaves the planes as they are. The normals need not stay unit length.
    void transform(const ZtMatrix* m);
    // False when the box lies wholly outside one plane (a box touching a
    // plane from outside counts as visible).
    bool isVisibleOBB(const ZtOBB* box) const;
    // False when the sphere lies outside or only touches one of the six
    // planes from outside (n . c + d <= -r). Always tests all six planes.
    bool isVisibleSphere(const ZtSphere* sphere) const;

private:
    u32 activePlanes() const { return noFarPlane ? 5u : 6u; }
};
