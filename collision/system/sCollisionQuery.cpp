// Sphere, line and capsule queries: each builds a work record with its
// callbacks and runs the world traversal.
#include "collision/system/sCollision.h"

#include "collision/mesh/rCollision.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

#include <algorithm>
#include <cmath>

namespace {

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector3 v3(const f32* p) { return {p[0], p[1], p[2]}; }

ZtVector3 transformPoint(const ZtMatrix& m, const ZtVector3& p) { return v3(m.transform({p.x, p.y, p.z, 1.f})); }
ZtVector3 rotate(const ZtMatrix& m, const ZtVector3& v) { return v3(m.transform({v.x, v.y, v.z, 0.f})); }

// Segment against a face: the crossing of the face's plane must lie inside
// the face, each edge allowing 0.01 (scaled by the edge length).
bool testSegmentTriangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c, const ZtVector3& n,
                         const ZtLineSegment& seg) {
    ZtVector3 m = (b - a).cross(c - a);
    m.normalize();
    ZtPlane plane;
    plane.normal = m;
    plane.d = -m.dot(a);
    f32 dist = 0.f;
    ZtCollision::Contact at;
    if (!geomSegmentPlaneHit(&seg, &plane, &dist, &at, nullptr)) return false;
    const ZtVector3 p = at.point;
    return n.dot((b - a).cross(p - a)) >= -0.01f && n.dot((c - b).cross(p - b)) >= -0.01f &&
           n.dot((a - c).cross(p - c)) >= -0.01f;
}

// Query volumes: the box a shape's faces must reach, with room for the
// tests' own tolerances.
ZtAABB boxAround(const ZtVector3& a, const ZtVector3& b, f32 grow) {
    return {{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::min(a.z, b.z) - grow},
            {std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow, std::max(a.z, b.z) + grow}};
}

} // names
namespace {

using nCollisionQuery::QueryContext;
using SbcInfo = nCollisionRecord::SbcInfo;

// The state of one sphere, capsule or line query: the shape in world space,
// the same shape in the frame of the object being visited, which of the two
// the face tests use, and the hit.
struct QueryState {
    ZtVector3 world[2];
    ZtVector3 local[2];
    f32 radius = 0.f;
    const ZtVector3* current = world;
    u8 hit = 0;
    SbcInfo record;
    // Nearest line hit: the segment parameter and the point and normal in
    // the hit object's frame.
    u8 nearest = 0;
    f32 bestT = ZtCollision::FLOAT_MAX;
    ZtVector3 bestPos;
    ZtVector3 bestNormal;
    // Line queries: faces met from behind count too; a segment parallel to
    // a single face may still hit it through one of its edges.
    u8 twoSided = 0;
    u8 tolerant = 0;
};

void writeBox(ZtGeometry* out, const ZtVector3& a, const ZtVector3& b, f32 grow) {
    if (out == nullptr || out->mType != ZtGeometry::TYPE_AABB) return;
    static_cast<ZtGeomAABB*>(out)->mAABB = boxAround(a, b, grow);
}

template <u32 Points, u32 Kind>
u32 buildLocal(ZtGeometry* out, SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    for (u32 i = 0; i < Points; ++i) s->local[i] = transformPoint(*hit->mpMatrix[1], s->world[i]);
    s->current = s->local;
    const ZtVector3& b = s->local[Points - 1];
    if (Kind == 2 && out != nullptr && out->mType == ZtGeometry::TYPE_LINESEGMENT) {
        static_cast<ZtGeomLineSegment*>(out)->mLineSegment = {s->local[0], s->local[1]};
    } else {
        writeBox(out, s->local[0], b, Kind == 2 ? 1.f : s->radius + 0.05f);
    }
    return 0;
}

template <u32 Points, u32 Kind>
u32 useWorld(ZtGeometry* out, SbcInfo*, void* user) {
    auto* s = static_cast<QueryState*>(user);
    s->current = s->world;
    writeBox(out, s->world[0], s->world[Points - 1], Kind == 2 ? 1.f : s->radius + 0.05f);
    return 0;
}

ZtTriangle faceOf(const SbcInfo* hit) {
    ZtVector4 a, b, c;
    hit->getLocalTriangle(&a, &b, &c);
    return {v3(a), v3(b), v3(c)};
}

u32 record(QueryState* s, const SbcInfo* hit) {
    s->hit = 1;
    s->record = *hit;
    return 1;
}

u32 testFaceSphere(SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    const ZtTriangle t = faceOf(hit);
    ZtSphere sphere;
    sphere.pos = s->current[0];
    sphere.r = s->radius;
    return ZtCollision::testTriangleSphere(&t, &sphere) ? record(s, hit) : 0;
}

u32 testFaceCapsule(SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    const ZtTriangle t = faceOf(hit);
    ZtCapsule capsule;
    capsule.p0 = s->current[0];
    capsule.p1 = s->current[1];
    capsule.r = s->radius;
    return ZtCollision::testTriangleCapsule(&t, &capsule) ? record(s, hit) : 0;
}

ZtVector3 faceNormal(const SbcInfo* hit) {
    return {hit->mpFace->mNormal[0], hit->mpFace->mNormal[1], hit->mpFace->mNormal[2]};
}

u32 testFaceLine(SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    const ZtTriangle t = faceOf(hit);
    const ZtVector3 n = faceNormal(hit);
    ZtVector3 d = s->current[1] - s->current[0];
    d.normalize();
    if (n.dot(d) > 0.f) return 0; // met from behind
    const ZtLineSegment seg{s->current[0], s->current[1]};
    return testSegmentTriangle(t.p0, t.p1, t.p2, n, seg) ? record(s, hit) : 0;
}

// The tolerant test of a segment parallel to the hit's current face: the
// nearest place along the segment within a squared distance of 0.001 of one
// of the face's edges (the filter record's line-edge option); FLOAT_MAX when
// no edge is that close.
f32 nearestEdgeFraction(const SbcInfo* hit, const QueryState* s) {
    const ZtTriangle f = faceOf(hit);
    const ZtVector3 dq = s->current[1] - s->current[0];
    const f32 length = std::sqrt(dq.dot(dq));
    const ZtLineSegment seg{s->current[0], s->current[1]};
    const ZtVector3 corner[3] = {f.p0, f.p1, f.p2};
    f32 best = ZtCollision::FLOAT_MAX;
    for (u32 e = 0; e < 3; ++e) {
        const ZtLineSegment edge{corner[e], corner[(e + 1) % 3]};
        f32 along = 0.f;
        if (ZtCollision::distSqLineSegmentLineSegment(&seg, &edge, &along, nullptr) < 0.001f)
            best = std::min(best, along / length);
    }
    return best;
}

// Records a tolerant edge hit at fraction t of the segment on the hit's
// current face.
u32 recordEdgeHit(SbcInfo* hit, QueryState* s, f32 t) {
    s->bestT = t;
    s->bestPos = s->current[0] + (s->current[1] - s->current[0]) * t;
    s->bestNormal = faceNormal(hit);
    return record(s, hit);
}

// The nearest front-side crossing of a triangle record: the plane of its
// first face; the crossing lies on the first face (corners c0, c1, c2 of
// the six gathered vertices) or on the second (c0, c1 and the second face's
// vertex c3). A single face is its own region.
u32 testFacePairLine(SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    ZtVector3 v[6];
    const rCollision::Triangle& tri = *hit->mpTriangle;
    const bool pair = tri.mFace[1] != rCollision::NO_FACE;
    if (!hit->setFace(0)) return 0;
    const ZtTriangle a = faceOf(hit);
    const ZtVector3 n = faceNormal(hit);
    v[0] = a.p0, v[1] = a.p1, v[2] = a.p2;
    if (pair) {
        hit->setFace(1);
        const ZtTriangle b = faceOf(hit);
        v[3] = b.p0, v[4] = b.p1, v[5] = b.p2;
        hit->setFace(0);
    }
    const ZtVector3 p0 = s->current[0], dq = s->current[1] - s->current[0];
    // A segment without length crosses nothing (and has no direction).
    if (!(dq.dot(dq) > 0.f)) return 0;
    ZtVector3 u = dq;
    u.normalize();
    const f32 nu = n.dot(u);
    if (s->twoSided == 0 && nu > 0.f) return 0;
    if (std::fabs(nu) < 0.0001f) {
        // Parallel: only the tolerant form hits, through the nearest edge of
        // either face.
        if (s->tolerant == 0) return 0;
        f32 best = nearestEdgeFraction(hit, s);
        u32 face = 0;
        if (pair) {
            hit->setFace(1);
            const f32 second = nearestEdgeFraction(hit, s);
            if (second < best) best = second, face = 1;
        }
        hit->setFace(face);
        if (best == ZtCollision::FLOAT_MAX || (s->nearest != 0 && best > s->bestT)) {
            hit->setFace(0);
            return 0;
        }
        return recordEdgeHit(hit, s, best);
    }
    const f32 t = -(n.dot(p0) - n.dot(v[0])) / n.dot(dq);
    if (!(t >= 0.f && t <= 1.f)) return 0;
    if (s->nearest != 0 && t > s->bestT) return 0;
    const ZtVector3 at = p0 + dq * t;
    u32 face = 2;
    if (!pair) {
        if (ZtCollision::classifyPointTriangle(&v[0], &v[1], &v[2], &at) == 0) face = 0;
    } else {
        const u8* c = tri.mCorner;
        if (ZtCollision::classifyPointTriangle(&v[c[0]], &v[c[1]], &v[c[2]], &at) == 0) face = 0;
        else if (ZtCollision::classifyPointTriangle(&v[c[0]], &v[c[1]], &v[3 + c[3]], &at) == 0) face = 1;
    }
    if (face == 2) return 0;
    hit->setFace(face);
    s->bestT = t;
    s->bestPos = at;
    s->bestNormal = n;
    return record(s, hit);
}

// The nearest front-side crossing of the hit's current face alone.
u32 testFaceLineNearest(SbcInfo* hit, void* user) {
    auto* s = static_cast<QueryState*>(user);
    const ZtTriangle f = faceOf(hit);
    const ZtVector3 n = faceNormal(hit);
    const ZtVector3 p0 = s->current[0], dq = s->current[1] - s->current[0];
    const f32 lengthSq = dq.dot(dq);
    // A segment without length crosses nothing (and has no direction).
    if (!(lengthSq > 0.f)) return 0;
    ZtVector3 u = dq;
    u.normalize();
    const f32 nu = n.dot(u);
    if (s->twoSided == 0 && nu > 0.f) return 0;
    if (std::fabs(nu) < 0.0001f) {
        // Parallel: only the tolerant form hits, through the nearest edge.
        if (s->tolerant == 0) return 0;
        const f32 best = nearestEdgeFraction(hit, s);
        if (best == ZtCollision::FLOAT_MAX || best > s->bestT) return 0;
        return recordEdgeHit(hit, s, best);
    }
    const f32 t = -(n.dot(p0) - n.dot(f.p0)) / n.dot(dq);
    if (!(t >= 0.f && t <= 1.f) || t > s->bestT) return 0;
    if (const ZtVector3 at = p0 + dq * t; ZtCollision::classifyPointTriangle(&f.p0, &f.p1, &f.p2, &at) != 0) return 0;
    const ZtVector3 at = p0 + dq * t;
    s->bestT = t;
    s->bestPos = at;
    s->bestNormal = n;
    return record(s, hit);
}

} // namespace

bool sCollision::checkSphere(const f32* sphere, const Param* param) {
    QueryState s;
    s.world[0] = v3(sphere);
    s.radius = sphere[3];
    QueryContext work(this, param);
    work.mpUser = &s;
    work.mCallbacks[0].mpFace = &testFaceSphere;
    work.mCallbacks[0].mpSetupLocal = &buildLocal<1, 5>;
    work.mCallbacks[0].mpSetupWorld = &useWorld<1, 5>;
    work.mBox.mAABB = boxAround(s.world[0], s.world[0], s.radius + 0.05f);
    traverseFirstHit(&work.mBox, &work);
    if (s.hit != 0) param->notifyHit(&s, &s.record);
    return s.hit != 0;
}

bool sCollision::checkCapsule(const f32* capsule, const Param* param) {
    QueryState s;
    s.world[0] = v3(capsule);
    s.world[1] = v3(capsule + 4);
    s.radius = capsule[8];
    QueryContext work(this, param);
    work.mpUser = &s;
    work.mCallbacks[0].mpFace = &testFaceCapsule;
    work.mCallbacks[0].mpSetupLocal = &buildLocal<2, 6>;
    work.mCallbacks[0].mpSetupWorld = &useWorld<2, 6>;
    work.mBox.mAABB = boxAround(s.world[0], s.world[1], s.radius + 0.05f);
    traverseFirstHit(&work.mBox, &work);
    if (s.hit != 0) param->notifyHit(&s, &s.record);
    return s.hit != 0;
}

namespace {

// The volume a line query walks the trees with: the segment's box grown by
// 1.0, or the segment itself when it is long.
const ZtGeometry* lineVolume(QueryContext* work, ZtGeomLineSegment* segment, const QueryState& s, f32 longSq) {
    segment->mLineSegment = {s.world[0], s.world[1]};
    const ZtVector3 d = s.world[1] - s.world[0];
    if (d.dot(d) >= longSq) return segment;
    work->mBox.mAABB = boxAround(s.world[0], s.world[1], 1.f);
    return &work->mBox;
}

} // namespace

bool sCollision::checkLine(const f32* segment, const Param* param) {
    QueryState s;
    s.world[0] = v3(segment);
    s.world[1] = v3(segment + 4);
    QueryContext work(this, param);
    work.mpUser = &s;
    work.mCallbacks[0].mpTriangle = &testFacePairLine;
    work.mCallbacks[0].mpFace = &testFaceLine;
    work.mCallbacks[0].mpSetupLocal = &buildLocal<2, 2>;
    work.mCallbacks[0].mpSetupWorld = &useWorld<2, 2>;
    ZtGeomLineSegment volume;
    traverseFirstHit(lineVolume(&work, &volume, s, mLongSegmentSq), &work);
    if (s.hit != 0) param->notifyHit(&s, &s.record);
    return s.hit != 0;
}

u32 sCollision::getLineHit(const f32* segment, u8, TriangleInfo* out, const Param* param) {
    return traceLine(segment, false, out, param, &sCollision::traverse);
}

u32 sCollision::getLineHitTarget(const f32* segment, const CandidateList* list, u8, TriangleInfo* out,
                                 const Param* param) {
    // Always the restricted walk: without a list there is nothing to test.
    if (list == nullptr) return 0;
    return traceLine(segment, false, out, param, &sCollision::traverseCandidates, list);
}

u32 sCollision::getLineHitTargetOrAll(const f32* segment, const CandidateList* list, u8, TriangleInfo* out,
                                      const Param* param) {
    if (list == nullptr) return traceLine(segment, false, out, param, &sCollision::traverse);
    return traceLine(segment, false, out, param, &sCollision::traverseCandidates, list);
}

u32 sCollision::getLineHitWithHint(const f32* segment, const SbcInfoBase* hint, TriangleInfo* out,
                                   const Param* param) {
    if (hint == nullptr) return traceLine(segment, false, out, param, &sCollision::traverse);
    return traceLine(segment, false, out, param, &sCollision::traverseWithHint, nullptr, hint);
}

u32 sCollision::traceLine(const f32* segment, bool twoSided, TriangleInfo* out, const Param* param,
                          Traversal traversal, const CandidateList* list, const SbcInfoBase* hint) {
    QueryState s;
    s.world[0] = v3(segment);
    s.world[1] = v3(segment + 4);
    const ZtVector3 d = s.world[1] - s.world[0];
    // A segment without length hits nothing; no fraction is ever divided by it.
    if (!(d.dot(d) > 0.f) || param == nullptr) return 0;
    s.nearest = 1;
    s.twoSided = twoSided ? 1 : 0;
    s.tolerant = param->mbLineEdge != 0 ? 1 : 0;
    QueryContext work(this, param);
    work.mpUser = &s;
    work.mCallbacks[0].mpTriangle = &testFacePairLine;
    work.mCallbacks[0].mpFace = &testFaceLineNearest;
    work.mCallbacks[0].mpSetupLocal = &buildLocal<2, 2>;
    work.mCallbacks[0].mpSetupWorld = &useWorld<2, 2>;
    ZtGeomLineSegment volume;
    work.mpCandidates = list;
    work.mpHint = hint;
    (this->*(traversal != nullptr ? traversal : &sCollision::traverse))(lineVolume(&work, &volume, s, mLongSegmentSq),
                                                                         &work);
    if (s.hit == 0) return 0;
    const SbcInfo& best = s.record;
    ZtVector3 pos = s.bestPos, normal = s.bestNormal;
    if (best.mbTransform != 0) {
        pos = transformPoint(*best.mpMatrix[0], pos);
        normal = rotate(*best.mpMatrix[0], normal);
    }
    normal.normalize();
    param->notifyHit(&s, &s.record);
    if (out != nullptr) {
        static_cast<SbcInfo&>(*out) = best;
        out->mPos = {pos.x, pos.y, pos.z, 0.f};
        out->mNormal = {normal.x, normal.y, normal.z, 0.f};
        out->mPlane = {normal.x, normal.y, normal.z, -normal.dot(pos)};
        out->mTime = s.bestT;
        out->mDist = s.bestT * (s.world[1] - s.world[0]).length();
    }
    const f32 n[3] = {normal.x, normal.y, normal.z};
    return classifySurfaceByAttribute(0, n, best.getHitAttribute());
}


void sCollision::unionBox(f32* out, const f32* a, const f32* b) {
    for (u32 i = 0; i < 3; ++i) {
        out[i] = std::min(a[i], b[i]);
        out[4 + i] = std::max(a[4 + i], b[4 + i]);
    }
    out[3] = out[7] = 0.f;
}
