// The face tests of the swept sphere, capsule and box queries: each reached
// face (or both faces of a triangle record) is met by the query's active
// shape moving from the active origin along the active move, in the frame
// the set-up chose for the visited object; the earliest contact is kept in
// the query's record, initial overlaps arbitrated by their distance.
#include "collision/system/sCollision.h"

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionCast.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"

#include <cfloat>
#include <cmath>

namespace {

using ZtCollision::Contact;
using nCollisionQuery::ScrCollisionInfoCastConvex;
using nCollisionRecord::SbcInfo;

constexpr f32 EPS = 1.1920929e-7f;
// Moves shorter than this (squared) are answered by static tests.
constexpr f32 STATIC_MOVE_SQ = 0.001f;
// Initial overlaps keep their distance less this margin as the cast limit.
constexpr f32 OVERLAP_MARGIN = 0.001f;

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }
ZtVector4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }

// The face being tested, in the frame of the active origin.
struct Face {
    ZtTriangle tri;
    ZtVector3 n;
    f32 offset = 0.f; // plane: n . p + offset = 0
    bool edge[3] = {true, true, true};
    ZtVector4 plane() const { return {n.x, n.y, n.z, offset}; }
};

// A one-sided query does not meet faces whose plane has the shape's centre
// behind it at the start.
bool culledBehind(const ScrCollisionInfoCastConvex* info, f32 side) {
    return info->mpParam != nullptr && info->mpParam->mbCullBackFace != 0 && side < 0.f;
}

bool isDynamic(const SbcInfo* hit) { return hit->mpPart == nullptr; }

// A skinned triangle not worth testing: a collapsed edge, two edges along
// one line, or next to no area.
bool isDegenerate(const ZtTriangle& t) {
    const ZtVector3 e[3] = {t.p1 - t.p0, t.p2 - t.p1, t.p0 - t.p2};
    f32 len[3];
    for (u32 i = 0; i < 3; ++i) {
        len[i] = e[i].dot(e[i]);
        if (len[i] < EPS) return true;
    }
    for (u32 i = 0; i < 3; ++i) {
        const u32 j = (i + 1) % 3;
        const f32 c = e[i].dot(e[j]) / std::sqrt(len[i] * len[j]);
        if (std::fabs(c) >= 0.9999999f) return true;
    }
    const ZtVector3 x = e[0].cross(e[2]);
    return x.dot(x) < 0.0001f;
}

// The hit's face in the local frame with its plane and edge flags; false
// when it cannot be had or is to be skipped.
bool faceOf(const SbcInfo* hit, const ScrCollisionInfoCastConvex* info, Face* out) {
    ZtVector4 a, b, c;
    a = b = c = ZtVector4(FLT_MAX, FLT_MAX, FLT_MAX, 0.f);
    hit->getLocalTriangle(&a, &b, &c);
    if (a.x == FLT_MAX) return false;
    out->tri = ZtTriangle{v3(a), v3(b), v3(c)};
    if (isDynamic(hit)) {
        if (!hit->isOwnerAlive()) return false;
        if (isDegenerate(out->tri)) return false;
        // A static face kept while the limit is negative stays the answer.
        if (info->mHit.mpPart != nullptr && info->mCastValue < 0.f) return false;
        ZtVector3 n = (out->tri.p1 - out->tri.p0).cross(out->tri.p2 - out->tri.p0);
        n.normalize();
        out->n = n;
    } else {
        if (hit->mpFace == nullptr) return false;
        out->n = ZtVector3(hit->mpFace->mNormal[0], hit->mpFace->mNormal[1], hit->mpFace->mNormal[2]);
        for (u32 e = 0; e < 3; ++e) out->edge[e] = sCollision::isEdgeActive(hit, e);
    }
    out->offset = -out->n.dot(out->tri.p0);
    return true;
}

// The contact to keep: point, normal from the shape toward the face,
// distance (negative when overlapping) and travel along the move.
struct Found {
    Contact c;
    u8 kind = 0;      // 0 a face contact, 1 an edge or corner contact
    f32 side = 0.f;   // signed distance of the shape's centre to the plane
    bool overlap = false;
};

void writeAccepted(ScrCollisionInfoCastConvex* info, const SbcInfo* hit, const Found& f, const Face& face) {
    info->mCastA = v4(f.c.point);
    info->mCastB = v4(f.c.normal);
    info->mCastValue = f.c.distance;
    info->mCastDist = f.c.t;
    info->mHitPoint = v4(f.c.point);
    info->mHitNormal = v4(-f.c.normal);
    info->mWorkHit[0] = face.plane();
    info->mScratchA = *info->mpActiveOrigin;
    info->mScratchB = *info->mpActiveMove;
    info->mHit = *hit;
    info->mCastFlag[1] = 1;
    info->mCastHit = 1;
}

// Initial overlaps of the sphere and box tests: a front overlap replaces a
// stored one that was not; otherwise a smaller distance wins.
bool recordOverlap(ScrCollisionInfoCastConvex* info, const SbcInfo* hit, const Found& f, const Face& face) {
    const bool front = f.side > 0.f;
    if (info->mpParam != nullptr && info->mpParam->mbCullBackFace != 0 && f.side < 0.f) return false;
    const bool replaces = (front && info->mCastFlag[2] != 0) || f.c.distance < info->mSecondDist;
    if (!replaces) return false;
    writeAccepted(info, hit, f, face);
    info->mBestDist = 0.f;
    info->mSecondDist = info->mCastValue = f.c.distance - OVERLAP_MARGIN;
    info->mCastFlag[0] = f.kind;
    info->mCastFlag[2] = front ? 0 : 1;
    return true;
}

bool recordSweep(ScrCollisionInfoCastConvex* info, const SbcInfo* hit, const Found& f, const Face& face,
                 f32 moveLength) {
    if (!(moveLength > 0.f)) return false;
    const f32 fraction = f.c.t / moveLength;
    if (!sCollision::acceptSweepHit(info->mpActiveShape, fraction, f.c, hit, info, face.plane(), info->mTolerance))
        return false;
    writeAccepted(info, hit, f, face);
    info->mBestDist = fraction;
    info->mCastFlag[0] = f.kind;
    return true;
}

bool record(ScrCollisionInfoCastConvex* info, const SbcInfo* hit, const Found& f, const Face& face, f32 moveLength) {
    if (f.overlap || f.c.t <= 0.f) return recordOverlap(info, hit, f, face);
    return recordSweep(info, hit, f, face, moveLength);
}

u8 kindOf(const ZtVector3& normal, const ZtVector3& n) {
    const ZtVector3 s = normal + n;
    return s.dot(s) > EPS ? 1 : 0;
}

// The sphere core shared by the face and the triangle-record tests.
bool sphereCore(const ScrCollisionInfoCastConvex* info, const ZtSphere& sphere, const ZtVector3& m, const Face& face,
                Found* out) {
    const ZtVector3 c = sphere.center();
    const f32 d = c.dot(face.n) + face.offset;
    if (d < -sphere.r) return false;
    out->side = d;
    if (culledBehind(info, d)) return false;
    if (m.dot(m) < STATIC_MOVE_SQ) {
        Contact onSphere;
        if (!ZtCollision::contactTriangleSphere(&face.tri, &sphere, nullptr, &onSphere)) return false;
        out->c = onSphere;
        out->c.t = 0.f;
        out->overlap = true;
    } else {
        if (m.dot(face.n) > 0.f) return false; // moving away from the face
        Contact con;
        if (!ZtCollision::sweepSphereTriangleEdges(&sphere, &face.tri, &face.n, &m, &con, face.edge[0], face.edge[1],
                                                   face.edge[2]))
            return false;
        out->c = con;
        out->overlap = con.t <= 0.f;
    }
    out->kind = kindOf(out->c.normal, face.n);
    return true;
}

ZtSphere activeSphere(const ScrCollisionInfoCastConvex* info) {
    const auto* s = static_cast<const ZtGeomSphere*>(info->mpActiveShape);
    ZtSphere sphere;
    sphere.pos = s->mSphere.center() + v3(*info->mpActiveOrigin);
    sphere.r = s->mSphere.r;
    return sphere;
}

bool hasActive(const ScrCollisionInfoCastConvex* info, u32 kind) {
    return info->mpActiveShape != nullptr && info->mpActiveOrigin != nullptr && info->mpActiveMove != nullptr &&
           (kind == 0 || info->mpActiveShape->mType == kind);
}

} // namespace

bool sCollision::isEdgeActive(const SbcInfo* hit, u32 edge) {
    if (hit->mpPart == nullptr || hit->mpFace == nullptr || edge > 2) return true;
    const u8 flag = hit->mpFace->mUser[edge];
    return flag == 0 || (flag & 2) != 0;
}

bool sCollision::isBetterUnitHit(f32 secondBest, f32 best, f32 distance, f32 time) {
    return (best <= 0.f && secondBest > distance) || best > time;
}

bool sCollision::acceptSweepHit(const ZtGeometry*, f32 fraction, const ZtCollision::Contact&, const SbcInfo*,
                                const ScrCollisionInfoCastConvex* info, const ZtVector4&, f32) {
    // A contact beyond the end of the move is not on this sweep.
    return fraction >= 0.f && fraction <= 1.f && fraction < info->mBestDist;
}

bool sCollision::sweepConvexGjk(ZtCollisionGjk* solver, const ZtGeomConvex* a, const ZtGeomConvex* b,
                                const ZtVector3* move, ZtCollision::Contact* contact, bool contactAtStart) {
    Contact onB;
    return solver->sweepConvexConvex(a, b, move, contact, &onB, contactAtStart);
}

u32 sCollision::sweepSphereFace(SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfoCastConvex*>(user);
    if (!hasActive(info, ZtGeometry::TYPE_SPHERE)) return 0;
    Face face;
    if (!faceOf(hit, info, &face)) return 0;
    const ZtVector3 m = v3(*info->mpActiveMove);
    Found f;
    if (!sphereCore(info, activeSphere(info), m, face, &f)) return 0;
    return record(info, hit, f, face, m.length()) ? 1 : 0;
}

u32 sCollision::sweepSphereTriangle(SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfoCastConvex*>(user);
    if (!hasActive(info, ZtGeometry::TYPE_SPHERE)) return 0;
    const rCollision::Triangle* tr = hit->mpTriangle;
    if (tr == nullptr || tr->mFace[1] == rCollision::NO_FACE) {
        return hit->setFace(0) ? sweepSphereFace(hit, user) : 0;
    }
    // Both faces and the record's dividing triangle over their six corners
    // (0-2 the first face's, 3-5 the second's).
    Face faces[2];
    if (!hit->setFace(1) || !faceOf(hit, info, &faces[1])) return 0;
    if (!hit->setFace(0) || !faceOf(hit, info, &faces[0])) return 0;
    const ZtVector3 corner[6] = {faces[0].tri.p0, faces[0].tri.p1, faces[0].tri.p2,
                                 faces[1].tri.p0, faces[1].tri.p1, faces[1].tri.p2};
    for (u32 k = 0; k < 3; ++k)
        if (tr->mCorner[k] >= 6) return 0;
    const ZtVector3& da = corner[tr->mCorner[0]];
    const ZtVector3& db = corner[tr->mCorner[1]];
    const ZtVector3& dc = corner[tr->mCorner[2]];

    const ZtSphere sphere = activeSphere(info);
    const ZtVector3 c = sphere.center();
    const f32 r = sphere.r;
    const ZtVector3 m = v3(*info->mpActiveMove);
    const f32 moveSq = m.dot(m);
    const ZtVector3 n = faces[0].n;
    const f32 offset = faces[0].offset;
    if (moveSq >= STATIC_MOVE_SQ && m.dot(n) > 0.f) return 0; // moving away
    const f32 d = c.dot(n) + offset;
    if (d < -r || culledBehind(info, d)) return 0;

    Found f;
    f.side = d;
    u32 selected = 0;
    if (moveSq < STATIC_MOVE_SQ) {
        const ZtVector3 onPlane = c - n * d;
        const u32 region = ZtCollision::classifyPointTriangle(&da, &db, &dc, &onPlane);
        selected = region == 1 ? 1 : 0;
        Contact onSphere;
        ZtCollision::contactTriangleSphere(&faces[selected].tri, &sphere, nullptr, &onSphere);
        if (!(onSphere.distance <= 0.f)) return 0;
        f.c = onSphere;
        f.c.t = 0.f;
        f.overlap = true;
        f.kind = region != 0 ? 1 : 0;
    } else {
        ZtPlane plane;
        plane.normal = n;
        plane.d = offset;
        Contact con;
        f32 travel = 0.f;
        if (!ZtCollision::sweepSpherePlane(&sphere, &plane, &m, &travel, &con, nullptr)) return 0;
        con.t = travel;
        const ZtVector3 onPlane = con.point;
        selected = ZtCollision::classifyPointTriangle(&da, &db, &dc, &onPlane) == 1 ? 1 : 0;
        const Face& face = faces[selected];
        const u32 region = ZtCollision::classifyPointTriangle(&face.tri.p0, &face.tri.p1, &face.tri.p2, &onPlane);
        f.c = con;
        f.kind = 0;
        if (region != 0) {
            // Regions 1 and 3 lie beyond edge 0 (0-1), 2 and 6 beyond edge 2
            // (2-0), 4 and 5 beyond edge 1 (1-2).
            const u32 edge = (region == 1 || region == 3) ? 0 : (region == 2 || region == 6) ? 2 : 1;
            const ZtVector3 v[3] = {face.tri.p0, face.tri.p1, face.tri.p2};
            const ZtLineSegment side{v[edge], v[(edge + 1) % 3]};
            if (!face.edge[edge]) {
                if (!(ZtCollision::distSqLineSegmentPoint(&side, &onPlane) < 0.001f)) return 0;
            } else {
                // The centre's path against the capsule of radius r around
                // the edge: where the centre enters it, the sphere touches.
                const ZtCapsule around{side.p0, side.p1, r};
                const ZtLineSegment path{c, c + m};
                ZtVector3 centre = c;
                ZtVector3 delta, nearest;
                f32 s = 0.f;
                const f32 startSq = ZtCollision::closestLineSegmentPoint(&side, &c, &delta, &nearest, &s);
                if (startSq > r * r) {
                    f32 along = 0.f;
                    Contact onPath;
                    if (!ZtCollision::contactLineSegmentCapsule(&path, &around, &along, &onPath, nullptr)) return 0;
                    centre = onPath.point;
                    ZtCollision::closestLineSegmentPoint(&side, &centre, &delta, &nearest, &s);
                }
                ZtVector3 toEdge = nearest - centre;
                const f32 gap = toEdge.length();
                if (gap < EPS) return 0;
                toEdge = toEdge * (1.f / gap);
                const f32 length = std::sqrt(moveSq);
                f.c.point = centre + toEdge * r;
                f.c.normal = toEdge;
                f.c.distance = startSq > r * r ? 0.f : gap - r;
                f.c.t = startSq > r * r ? std::fmax((centre - c).dot(m) / length, 0.f) : 0.f;
                f.kind = kindOf(toEdge, n);
            }
        }
        f.overlap = f.c.t <= 0.f;
    }
    hit->setFace(selected);
    return record(info, hit, f, faces[selected], std::sqrt(moveSq)) ? 1 : 0;
}

u32 sCollision::sweepCapsuleFace(SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfoCastConvex*>(user);
    if (!hasActive(info, ZtGeometry::TYPE_CAPSULE)) return 0;
    Face face;
    if (!faceOf(hit, info, &face)) return 0;
    const auto* shape = static_cast<const ZtGeomCapsule*>(info->mpActiveShape);
    const ZtVector3 o = v3(*info->mpActiveOrigin);
    const ZtCapsule capsule{shape->mCapsule.p0 + o, shape->mCapsule.p1 + o, shape->mCapsule.r};
    const ZtVector3 m = v3(*info->mpActiveMove);
    Found f;
    f.side = ((capsule.p0 + capsule.p1) * 0.5f).dot(face.n) + face.offset;
    if (culledBehind(info, f.side)) return 0;
    Contact onTri, onCapsule;
    if (ZtCollision::contactTriangleCapsule(&face.tri, &capsule, &onTri, &onCapsule)) {
        f.c = onCapsule;
        f.c.t = 0.f;
        if (!(f.c.distance < info->mSecondDist)) return 0;
        f.kind = kindOf(f.c.normal, face.n);
        writeAccepted(info, hit, f, face);
        info->mBestDist = 0.f;
        info->mSecondDist = info->mCastValue = f.c.distance - OVERLAP_MARGIN;
        return 1;
    }
    // Sweeps count only while no initial overlap is kept.
    if (info->mSecondDist != FLT_MAX) return 0;
    if (m.dot(m) < 1.0000001e-6f) return 0;
    f32 travel = 0.f;
    Contact onA, onB;
    if (!ZtCollision::sweepCapsuleTriangle(&capsule, &face.tri, &m, &travel, &onA, &onB)) return 0;
    if (onA.normal.dot(m) < 0.f) return 0; // the contact faces along the move
    f.c = onA;
    f.c.t = travel;
    f.kind = kindOf(f.c.normal, face.n);
    if (travel <= 0.f) {
        writeAccepted(info, hit, f, face);
        info->mBestDist = 0.f;
        info->mCastFlag[0] = f.kind;
        return 1;
    }
    return recordSweep(info, hit, f, face, m.length()) ? 1 : 0;
}

u32 sCollision::sweepBoxFace(SbcInfo* hit, void* user) {
    auto* info = static_cast<ScrCollisionInfoCastConvex*>(user);
    if (!hasActive(info, 0)) return 0;
    const u32 kind = info->mpActiveShape->mType;
    if (kind != ZtGeometry::TYPE_AABB && kind != ZtGeometry::TYPE_OBB) return 0;
    Face face;
    if (!faceOf(hit, info, &face)) return 0;
    const ZtVector3 o = v3(*info->mpActiveOrigin);
    const ZtVector3 m = v3(*info->mpActiveMove);
    if (kind == ZtGeometry::TYPE_AABB && !isDynamic(hit) && hit->mbTransform != 0) {
        // A world box against a face of a moved object: the face goes to the
        // world by the end placement.
        ZtVector4 a, b, c;
        hit->getWorldTriangle(&a, &b, &c);
        face.tri = ZtTriangle{v3(a), v3(b), v3(c)};
        ZtVector3 n = (face.tri.p1 - face.tri.p0).cross(face.tri.p2 - face.tri.p0);
        n.normalize();
        face.n = n;
        face.offset = -n.dot(face.tri.p0);
    }
    if (m.dot(face.n) > 0.f) return 0;

    Found f;
    Contact onTri, onBox;
    bool overlap = false;
    ZtGeomAABB aabb;
    ZtGeomOBB obb;
    ZtVector3 centre;
    if (kind == ZtGeometry::TYPE_AABB) {
        const ZtAABB& box = static_cast<const ZtGeomAABB*>(info->mpActiveShape)->mAABB;
        aabb.mAABB = ZtAABB{box.minpos + o, box.maxpos + o};
        centre = (aabb.mAABB.minpos + aabb.mAABB.maxpos) * 0.5f;
        overlap = ZtCollision::contactTriangleAABB(&face.tri, &aabb.mAABB, &onTri, &onBox);
    } else {
        obb.mOBB = static_cast<const ZtGeomOBB*>(info->mpActiveShape)->mOBB;
        obb.mOBB.coord.m[3][0] += o.x;
        obb.mOBB.coord.m[3][1] += o.y;
        obb.mOBB.coord.m[3][2] += o.z;
        centre = ZtVector3(obb.mOBB.coord.m[3][0], obb.mOBB.coord.m[3][1], obb.mOBB.coord.m[3][2]);
        overlap = ZtCollision::contactTriangleOBB(&face.tri, &obb.mOBB, &onTri, &onBox);
    }
    f.side = centre.dot(face.n) + face.offset;
    if (culledBehind(info, f.side)) return 0;
    const f32 separation = overlap ? 0.f : onBox.distance;
    // A box that does not move is only ever an initial overlap (no division
    // by a zero move below).
    const bool still = m.dot(m) < 1e-6f;
    if (!overlap && separation >= OVERLAP_MARGIN && !still) {
        Contact con;
        f32 travel = 0.f;
        bool swept = false;
        if (kind == ZtGeometry::TYPE_AABB) {
            Contact onB;
            swept = ZtCollision::sweepAABBTriangle(&aabb.mAABB, &face.tri, &m, &travel, &con, &onB, 1e-5f);
            con.t = travel;
        } else {
            ZtGeomTriangle tri;
            tri.mTriangle = face.tri;
            ZtCollisionGjk solver(0.002f, 64, 0.001f);
            swept = sweepConvexGjk(&solver, &obb, &tri, &m, &con, false);
        }
        if (!swept) return 0;
        f.c = con;
        f.kind = kindOf(con.normal, face.n);
        if (!(con.t <= 0.f && con.distance == 0.f)) {
            if (!(con.t > 0.f)) return 0;
            if (!recordSweep(info, hit, f, face, m.length())) return 0;
            info->mScratchA = v4(o);
            info->mScratchB = v4(m);
            return 1;
        }
    } else {
        if (still && !overlap && separation >= OVERLAP_MARGIN) return 0;
        f.c = onBox;
        f.c.distance = overlap ? onBox.distance : separation;
        f.kind = kindOf(onBox.normal, face.n);
    }
    f.c.t = 0.f;
    if (!(f.c.distance < info->mSecondDist)) return 0;
    writeAccepted(info, hit, f, face);
    info->mBestDist = 0.f;
    info->mSecondDist = info->mCastValue = f.c.distance - OVERLAP_MARGIN;
    return 1;
}
