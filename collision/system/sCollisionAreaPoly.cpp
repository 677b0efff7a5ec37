// Area queries: the faces a convex shape touches, gathered in world space
// into the caller's array by one walk of the world over the shape's box.
#include "collision/system/sCollision.h"

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cfloat>
#include <cmath>

namespace {

using nCollisionQuery::AreaPolygon;
using nCollisionQuery::QueryContext;
using nCollisionQuery::ScrCollisionInfoGetAreaPoly;
using SbcInfo = nCollisionRecord::SbcInfo;

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }

// One area query: the shape in world space and in the frame of the object
// being visited, the collector, and where the results go.
struct AreaQuery {
    // The query shape as given (an axis-aligned box becomes an oriented one
    // so that it can be carried into a rotated frame).
    const ZtGeometry* world = nullptr;
    const ZtGeometry* current = nullptr;
    ZtGeomLineSegment segment[2];
    ZtGeomSphere sphere[2];
    ZtGeomCapsule capsule[2];
    ZtGeomOBB box[2];
    ScrCollisionInfoGetAreaPoly* collector = nullptr;
    // Triangles only (no polygon records).
    ZtVector4 (*triangles)[3] = nullptr;
};

void writeBounds(ZtGeometry* out, const ZtGeometry* shape) {
    if (out == nullptr || out->mType != ZtGeometry::TYPE_AABB || shape == nullptr) return;
    ZtAABB box;
    shape->getAABB(&box);
    const ZtVector3 grow(1.f, 1.f, 1.f);
    static_cast<ZtGeomAABB*>(out)->mAABB = {box.minpos - grow, box.maxpos + grow};
}

// The work shape of the query's kind (slot 1), or null.
ZtGeometry* workShape(AreaQuery* q) {
    switch (q->world->mType) {
    case ZtGeometry::TYPE_LINESEGMENT: return &q->segment[1];
    case ZtGeometry::TYPE_SPHERE: return &q->sphere[1];
    case ZtGeometry::TYPE_CAPSULE: return &q->capsule[1];
    case ZtGeometry::TYPE_OBB: return &q->box[1];
    default: return nullptr;
    }
}

// An object with its own placement: the query shape carried into its frame.
u32 enterObject(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* q = static_cast<AreaQuery*>(user);
    ZtGeometry* work = workShape(q);
    if (work == nullptr || hit->mpMatrix[1] == nullptr) {
        q->current = q->world;
    } else {
        work->transform(q->world, hit->mpMatrix[1]);
        q->current = work;
    }
    writeBounds(out, q->current);
    return 0;
}

u32 useWorld(ZtGeometry* out, SbcInfo*, void* user) {
    auto* q = static_cast<AreaQuery*>(user);
    q->current = q->world;
    writeBounds(out, q->current);
    return 0;
}

// Skinned faces with a collapsed edge, nearly collinear edges or almost no
// area are never returned.
bool isDegenerate(const ZtVector3& p0, const ZtVector3& p1, const ZtVector3& p2) {
    const ZtVector3 e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
    const f32 l0 = e0.dot(e0), l1 = e1.dot(e1), l2 = e2.dot(e2);
    if (l0 < FLT_EPSILON || l1 < FLT_EPSILON || l2 < FLT_EPSILON) return true;
    if (std::fabs(e0.dot(e1)) / std::sqrt(l0 * l1) >= 0.99999988f) return true;
    const ZtVector3 c = e0.cross(p2 - p0);
    return c.dot(c) < 0.0001f;
}

// Decides one face; fills the world vertices and normal when it is kept.
bool takeFace(AreaQuery* q, SbcInfo* hit, ZtVector4 world[3], u32* id) {
    ScrCollisionInfoGetAreaPoly& c = *q->collector;
    if (c.mCapacity <= 0 || c.mCount >= u32(c.mCapacity)) return false;
    ZtVector4 normal;
    if (hit->mbOwner != 0) {
        if (!hit->isOwnerAlive() || !hit->getNodeTriangle(world)) return false;
        const ZtVector3 p0 = v3(world[0]), p1 = v3(world[1]), p2 = v3(world[2]);
        if (isDegenerate(p0, p1, p2)) return false;
        const ZtTriangle t{p0, p1, p2};
        if (!q->world->testTriangle(&t)) return false;
        hit->getNodeNormal(&normal);
        *id = 0xFFFFFFFFu;
    } else {
        if (hit->mpFace == nullptr || hit->mpPart == nullptr) return false;
        ZtVector4 a, b, cc;
        hit->getLocalTriangle(&a, &b, &cc);
        const ZtTriangle t{v3(a), v3(b), v3(cc)};
        if (!q->current->testTriangle(&t)) return false;
        const ZtVector4 local(hit->mpFace->mNormal[0], hit->mpFace->mNormal[1], hit->mpFace->mNormal[2], 0.f);
        normal = hit->mpMatrix[0] != nullptr ? hit->mpMatrix[0]->transform(local) : local;
        hit->getWorldTriangle(&world[0], &world[1], &world[2]);
        *id = hit->mpPart->mFirstTriangle + hit->mLeafNo;
    }
    if (c.skipsNormal(normal)) return false;
    for (u32 i = 0; i < 3; ++i) world[i].w = 0.f;
    return true;
}

u32 keepPolygon(SbcInfo* hit, void* user) {
    auto* q = static_cast<AreaQuery*>(user);
    ZtVector4 world[3];
    u32 id = 0;
    if (!takeFace(q, hit, world, &id)) return 0;
    return q->collector->addPolygon(id, world, *hit) ? 1 : 0;
}

u32 keepTriangle(SbcInfo* hit, void* user) {
    auto* q = static_cast<AreaQuery*>(user);
    ZtVector4 world[3];
    u32 id = 0;
    if (!takeFace(q, hit, world, &id)) return 0;
    ScrCollisionInfoGetAreaPoly& c = *q->collector;
    for (u32 i = 0; i < 3; ++i) q->triangles[c.mCount][i] = world[i];
    ++c.mCount;
    return 1;
}

} // namespace

namespace {

u32 runArea(sCollision* system, const ZtGeomConvex* shape, AreaPolygon* polygons, ZtVector4 (*triangles)[3],
            s32 capacity, const nCollisionRecord::Param* param, bool facing) {
    // Nothing to write into: a capacity of 0 or below never turns into a
    // large unsigned one.
    if (shape == nullptr || param == nullptr || capacity <= 0 || (polygons == nullptr && triangles == nullptr))
        return 0;
    AreaQuery q;
    switch (shape->mType) {
    case ZtGeometry::TYPE_LINESEGMENT: q.segment[0].copy(shape); q.world = &q.segment[0]; break;
    case ZtGeometry::TYPE_SPHERE: q.sphere[0].copy(shape); q.world = &q.sphere[0]; break;
    case ZtGeometry::TYPE_CAPSULE: q.capsule[0].copy(shape); q.world = &q.capsule[0]; break;
    case ZtGeometry::TYPE_OBB: q.box[0].copy(shape); q.world = &q.box[0]; break;
    case ZtGeometry::TYPE_AABB: {
        const ZtAABB& box = static_cast<const ZtGeomAABB*>(shape)->mAABB;
        ZtMatrix coord = ZtMatrix::identity();
        const ZtVector3 centre = (box.minpos + box.maxpos) * 0.5f;
        coord.setRow(3, {centre.x, centre.y, centre.z, 1.f});
        q.box[0].mOBB.coord = coord;
        q.box[0].mOBB.extent = (box.maxpos - box.minpos) * 0.5f;
        q.world = &q.box[0];
        break;
    }
    default: return 0;
    }
    for (u32 i = 0; i < 2; ++i) {
        q.segment[i].setMargin(ZtGeomConvex::DEFAULT_MARGIN);
        q.sphere[i].setMargin(ZtGeomConvex::DEFAULT_MARGIN);
        q.capsule[i].setMargin(ZtGeomConvex::DEFAULT_MARGIN);
        q.box[i].setMargin(ZtGeomConvex::DEFAULT_MARGIN);
    }
    q.current = q.world;
    const ZtVector4 direction = facing ? ZtVector4(param->mFacingDirection[0], param->mFacingDirection[1],
                                                   param->mFacingDirection[2], 0.f)
                                       : ZtVector4();
    ScrCollisionInfoGetAreaPoly collector(ZtVector4(), ZtVector4(), nullptr, nullptr, capacity,
                                          facing ? param->mbFacingTest : 0, direction,
                                          facing ? param->mFacingLimit : 0.f);
    collector.mpBuffer = polygons;
    collector.mpParam = const_cast<nCollisionRecord::Param*>(param);
    q.collector = &collector;
    q.triangles = triangles;

    QueryContext work(system, param);
    work.mpUser = &q;
    work.mCallbacks[0].mpFace = triangles != nullptr ? &keepTriangle : &keepPolygon;
    work.mCallbacks[0].mpSetupLocal = &enterObject;
    work.mCallbacks[0].mpSetupWorld = &useWorld;
    writeBounds(&work.mBox, q.world);
    system->traverse(&work.mBox, &work);
    return collector.mCount;
}

} // namespace

u32 sCollision::getAreaPoly(const ZtGeomConvex* shape, AreaPolygon* out, s32 capacity, const Param* param) {
    return runArea(this, shape, out, nullptr, capacity, param, false);
}

u32 sCollision::getAreaPolyFacing(const ZtGeomConvex* shape, AreaPolygon* out, s32 capacity, const Param* param) {
    return runArea(this, shape, out, nullptr, capacity, param, true);
}

u32 sCollision::getAreaTriangles(const ZtGeomConvex* shape, ZtVector4 (*out)[3], s32 capacity, const Param* param) {
    return runArea(this, shape, nullptr, out, capacity, param, true);
}

u32 sCollision::getAreaPolyBox(const f32* box, AreaPolygon* out, s32 capacity, const Param* param) {
    if (box == nullptr) return 0;
    ZtGeomAABB shape;
    shape.setMargin(ZtGeomConvex::DEFAULT_MARGIN);
    shape.mAABB = {{box[0], box[1], box[2]}, {box[4], box[5], box[6]}};
    return getAreaPoly(&shape, out, capacity, param);
}
