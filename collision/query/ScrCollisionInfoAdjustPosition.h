#pragma once
// The query record of position adjustment and its callbacks.
//
// During a pass of the world walk the callbacks gather, per record, the
// nearest contact of the query shape along its move (slot 1) and the
// nearest contact of a probe segment from the shape's centre to its leading
// point (slot 2), each as a plane with a surface code and a copy of the hit
// record of what was touched. The query shape is the filter record's
// region: a segment (start, end) or a swept sphere (centre and radius,
// sweep). After a pass `finalizeSlots` takes moved contacts to the world.

#include "collision/query/ScrCollisionInfo.h"
#include "framework/geometry/ZtGeomRecords.h"

class sCollision;
class ZtGeometry;

namespace nCollisionQuery {

class ScrCollisionInfoAdjustPosition : public ScrCollisionInfoCastConvex {
    ZT_OBJECT(ScrCollisionInfoAdjustPosition)

public:
    // One gathered contact.
    struct Slot {
        u32 mCode = 0;
        ZtVector4 mPlane; // normal (x, y, z) and offset d: n . x + d = 0
        f32 mDistance = FLT_MAX;
        u8 mPending = 0;
    };

    ScrCollisionInfoAdjustPosition() = default;
    ScrCollisionInfoAdjustPosition(const ZtVector4& origin, const ZtVector4& move, ZtGeomConvex* shapeA,
                                   ZtGeomConvex* shapeB, u32 resultRequest, f32 tolerance, f32 driverValue,
                                   u8 driverFlag);
    ~ScrCollisionInfoAdjustPosition() override = default;

    // ---- Preparation per visited object (box out, hit record, record) ----
    static u32 prepareSegmentLocal(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 prepareSegmentWorld(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 prepareSphereLocal(ZtGeometry* out, SbcInfo* hit, void* info);
    static u32 prepareSphereWorld(ZtGeometry* out, SbcInfo* hit, void* info);

    // ---- Contacts (the slot 1 code recorded by the call, or 0) ----
    static u32 contactSegmentTriangle(SbcInfo* hit, void* info);
    static u32 contactSphereTriangle(SbcInfo* hit, void* info);
    // A convex primitive of a geometry object; the record's own hit record
    // describes it.
    u32 contactConvex(const ZtGeometry* primitive);

    // The probe segment; false when the query shape is not prepared.
    bool getProbe(ZtLineSegment* out) const;
    u32 probeTriangle(const SbcInfo* hit);
    // Moved contacts are taken to the world; pending flags cleared.
    void finalizeSlots();

    // Segment s against the triangle with normal n: a crossing from the
    // front at parameter t in [0, 1] inside the triangle (each edge's triple
    // product at least -0.01). With allowParallel, a segment in the plane is
    // measured against the edges. False for a zero-length segment.
    static bool segmentTriangle(const ZtLineSegment& s, const ZtTriangle& tri, const ZtVector3& n,
                                ZtCollision::Contact* out, bool allowParallel, bool cullBack);
    // Skips slivers: a collapsed edge, the first two edges along one line,
    // next to no area, or an explicit attribute while the cast value is
    // negative.
    bool acceptTriangle(const SbcInfo* hit, const ZtTriangle& tri) const;

    f32 mDriverValue = 0.f;
    u8 mDriverFlag = 0;
    ZtVector4 mLocalSegment[2];
    const ZtVector4* mpActiveSegment = nullptr;
    ZtVector4 mLocalSphere;
    ZtVector4 mLocalSweep;
    const ZtVector4* mpActiveSphere = nullptr;
    const ZtVector4* mpActiveSweep = nullptr;
    Slot mSlot[2];
    u8 mFlags[2] = {0, 0};
    ZtVector4 mReference;
    SbcInfo mSlotHit[2];

private:
    // Records into slot i when `t` is strictly nearer (or under the equal
    // rule of the sphere test); true when the slot changed.
    bool take(u32 i, const ZtVector3& n, const ZtVector3& onPlane, f32 t, const SbcInfo& hit);
    u32 codeOf(const ZtVector3& n, const SbcInfo& hit) const;
};

} // namespace nCollisionQuery
