#pragma once
// The zone shape kinds: oriented box, axis-aligned box, sphere, capsule,
// cylinder, cone, panel, point, line and the area prism.
//
// Each implements the interface of nZone::ShapeInfoBase. The volume kinds
// give decay weights that fall from 1 inside an inner copy of the shape
// (shrunk by mDecay about its centre) to 0 at the shape's own surface; the
// panel, point and line have no volume and weigh every point 0.

#include "collision/zone/nZoneShapeInfo.h"

namespace nZone {

// Operations every kind below overrides.
#define ZT_ZONE_SHAPE_COMMON                                                                                   \
    void registerProperties(ZtPropertyList* list) override;                                                    \
    bool copy(const ShapeInfoBase* src) override;                                                              \
    const ZtVector3* offset(const ZtVector3* v) override;                                                      \
    u32 getType() const override;                                                                              \
    bool checkPoint(const ZtVector3* p) const override;                                                        \
    bool checkLineSegment(const ZtLineSegment* s) const override;                                              \
    bool checkGeometry(const ZtGeometry* g) const override;                                                    \
    bool checkAABB(const ZtAABB* b) const override;                                                            \
    bool calcContact(const ZtVector3* p, ZtCollision::Contact* out) const override;                            \
    bool load(ZtStreamReader* reader) override;                                                                \
    void save(ZtStreamWriter* writer) const override;                                                          \
    bool hasAABB() const override;                                                                             \
    ZtAABB* getAABB(ZtAABB* out) const override;                                                               \
    bool hasBoundingSphere() const override;                                                                   \
    ZtSphere* getBoundingSphere(ZtSphere* out) const override;                                                 \
    ZtVector3* getCenterPos(ZtVector3* out) const override;                                                    \
    void setCenterPos(const ZtVector3* c) override;                                                            \
    ShapeInfoBase* getTranslated(ShapeInfoBase* out, const ZtVector3* v) const override;                       \
    const ZtVector3* translate(const ZtVector3* v) override;                                                   \
    ShapeInfoBase* getRotated(ShapeInfoBase* out, const ZtMatrix* m) const override;                           \
    void rotate(const ZtMatrix* m) override;                                                                   \
    ShapeInfoBase* getTransformed(ShapeInfoBase* out, const ZtMatrix* m) const override;                       \
    void transform(const ZtMatrix* m) override;                                                                \
    f32 calcDecayWeight(const ZtVector3* p) const override;

// Type 3: oriented box with per-axis decay.
class ShapeInfoOBB : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoOBB)

public:
    ShapeInfoOBB();
    ~ShapeInfoOBB() override;
    ZT_ZONE_SHAPE_COMMON

    f32 getHeight() const { return 2.f * mOBB.extent.y; }
    // Negative heights are ignored; the face at -ey stays where it is.
    void setHeight(f32 h);

    ZtOBB mOBB;
    f32 mDecayY;
    f32 mDecayZ;
    bool mIsEnableExtendedDecay;
};

// Type 2: axis-aligned box.
class ShapeInfoAABB : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoAABB)

public:
    ShapeInfoAABB();
    ~ShapeInfoAABB() override;
    ZT_ZONE_SHAPE_COMMON

    // Corner setters: each picks, per axis, maxpos (bit 1) or minpos (bit 0)
    // by the digits of its name (x, y, z); a corner never passes the
    // opposite one (0.001 is kept between them).
    void setCorner(u32 xyz, const ZtVector3& v);
    ZtVector3 getCorner(u32 xyz) const;

    ZtVector3 minpos;
    ZtVector3 maxpos;
};

// Type 4.
class ShapeInfoSphere : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoSphere)

public:
    ShapeInfoSphere();
    ~ShapeInfoSphere() override;
    ZT_ZONE_SHAPE_COMMON

    ZtSphere mSphere;
};

// Type 5.
class ShapeInfoCapsule : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoCapsule)

public:
    ShapeInfoCapsule();
    ~ShapeInfoCapsule() override;
    ZT_ZONE_SHAPE_COMMON

    ZtCapsule mCapsule;
};

// Type 6: round cylinder with flat ends around Position0 - Position1.
class ShapeInfoCylinder : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoCylinder)

public:
    ShapeInfoCylinder();
    ~ShapeInfoCylinder() override;
    ZT_ZONE_SHAPE_COMMON

    ZtCylinder mCylinder;
};

// Type 10: upright cone frustum from mPos up by mHeight.
class ShapeInfoCone : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoCone)

public:
    ShapeInfoCone();
    ~ShapeInfoCone() override;
    ZT_ZONE_SHAPE_COMMON

    // Stores the larger of h and 0.001.
    void setHeight(f32 h) { mHeight = h > 0.001f ? h : 0.001f; }
    f32 getHeight() const { return mHeight; }
    f32 largerRadius() const { return mTopRadius > mBottomRadius ? mTopRadius : mBottomRadius; }

    f32 mHeight;
    f32 mTopRadius;
    ZtVector3 mPos;
    f32 mBottomRadius;
};

// Type 9: quadrilateral surface, the triangles (V3, V0, V1) and (V2, V3, V1).
class ShapeInfoPanel : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoPanel)

public:
    ShapeInfoPanel();
    ~ShapeInfoPanel() override;
    ZT_ZONE_SHAPE_COMMON

    // i = 0: T0, i = 1: T1; any other i the three unit rows.
    void getTriangle(ZtVector3 out[3], u32 i) const;
    // Exchanges V1 and V3 (reverses the outline).
    void reverseDirection();
    // V0..V3 become old V3, V0, V1, V2: the split moves to the other diagonal.
    void shiftDiagonal();

    ZtVector3 mVertex[4];
};

// Type 7.
class ShapeInfoPoint : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoPoint)

public:
    ShapeInfoPoint();
    ~ShapeInfoPoint() override;
    ZT_ZONE_SHAPE_COMMON

    ZtVector3 mPos;
};

// Type 8.
class ShapeInfoLine : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoLine)

public:
    ShapeInfoLine();
    ~ShapeInfoLine() override;
    ZT_ZONE_SHAPE_COMMON

    ZtVector3 Position0;
    ZtVector3 Position1;
};

// A triangular prism: three corners and the extrusion vector.
struct TrianglePrism {
    ZtVector3 corner[3];
    ZtVector3 offset;

    // The corner farthest along d: the three corners, then the three raised
    // ones; a later corner wins only when strictly farther.
    ZtVector3* getSupport(const ZtVector3* d, ZtVector3* out) const;
    ZtVector3 getCenter() const;
};

// Type 1: vertical prism over a quadrilateral outline in XZ.
class ShapeInfoArea : public ShapeInfoBase {
    ZT_OBJECT(ShapeInfoArea)

public:
    ShapeInfoArea();
    ~ShapeInfoArea() override;
    ZT_ZONE_SHAPE_COMMON
    ShapeInfoBase* getRotatedEuler(ShapeInfoBase* out, const ZtVector3* angles) const override;
    void rotateEuler(const ZtVector3* angles) override;
    ShapeInfoBase* getTransformedEuler(ShapeInfoBase* out, const ZtVector3* angles,
                                       const ZtVector3* position) const override;
    void transformEuler(const ZtVector3* angles, const ZtVector3* position) override;

    // Vertex i (below 4) = (v.x, mBottom, v.z); the outline is reclassified.
    void setVertex(const ZtVector3* v, u32 i);
    void setBottom(f32 y);
    // h, or 0.0625 when h is smaller.
    void setHeight(f32 h);
    // The vertex of the prism farthest along d (bottom vertices, then top).
    ZtVector3* getSupport(const ZtVector3* d, ZtVector3* out) const;
    // The two triangles of the outline split, each turned to face up.
    void getSplitTriangles(ZtVector3 t0[3], ZtVector3 t1[3]) const;
    // The outline test in XZ (y ignored).
    bool checkOutline(const ZtVector3* p) const;
    // Reclassifies the outline (convexity, split, crossing point).
    void classify();

    // Prism overlap tests of the GJK distance iteration (tolerance 0.002,
    // 64 iterations, both solids grown by 0.04): the whole prism of a
    // convex area, or one triangular prism.
    static bool checkPrismOverlap(const ShapeInfoArea* area, const ZtGeometry* geometry);
    static bool checkTrianglePrismOverlap(const TrianglePrism* prism, const ZtGeometry* geometry);

    f32 mHeight;
    f32 mBottom;
    ZtVector3 mVertex[4];
    ZtVector3 mConcaveCrossPos;
    u32 mConcaveStatus;
    bool mFlgConvex;

private:
    // Normalises a negative height (bottom moves down, vertices follow).
    void normaliseHeight();
    // Recomputes the crossing point of a self-crossing outline.
    void recomputeCross();
};

#undef ZT_ZONE_SHAPE_COMMON

} // namespace nZone
