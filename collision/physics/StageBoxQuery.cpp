#include "collision/physics/StageBoxQuery.h"

#include "collision/physics/ContactGeneration.h"
#include "collision/physics/System.h"
#include "collision/system/sCollisionHitInfo.h"
#include "collision/system/sCollisionParam.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionTriangleTests.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <atomic>
#include <cmath>

namespace nPhysics {

namespace {

std::atomic<StageTraversalFn> sTraversal{nullptr};
std::atomic<void*> sTraversalContext{nullptr};
std::atomic<StageBracketFn> sBegin{nullptr};
std::atomic<StageBracketFn> sEnd{nullptr};

ZtVector3 z3(const Vec4& v) { return ZtVector3(v.x, v.y, v.z); }
Vec4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }

ZtAABB enlarged(const ZtAABB& b, f32 m) {
    ZtAABB r;
    r.minpos = ZtVector3(b.minpos.x - m, b.minpos.y - m, b.minpos.z - m);
    r.maxpos = ZtVector3(b.maxpos.x + m, b.maxpos.y + m, b.maxpos.z + m);
    return r;
}

// A point of a row-vector matrix.
Vec4 placePoint(const ZtMatrix& m, const Vec4& p) { return transformPoint(m, {p.x, p.y, p.z, 1.f}); }

// The oriented box of centre, half extents and the rotation rows of m.
ZtOBB placedBox(const ZtMatrix& m, const Vec4& centre, const ZtVector3& extent, const ZtMatrix* rows) {
    ZtOBB b;
    b.coord = ZtMatrix::identity();
    for (u32 i = 0; i < 3; ++i) {
        Vec4 axis = rows ? rows->getRow(i) : Vec4{i == 0 ? 1.f : 0.f, i == 1 ? 1.f : 0.f, i == 2 ? 1.f : 0.f, 0.f};
        axis = transformDir(m, axis);
        b.coord.setRow(i, {axis.x, axis.y, axis.z, 0.f});
    }
    const Vec4 c = placePoint(m, centre);
    b.coord.setRow(3, {c.x, c.y, c.z, 1.f});
    b.extent = extent;
    return b;
}

// Corners of a triangle element; false when it has none to test (no
// vertex data of its own and no living owner).
bool elementCorners(const StageElement& e, Vec4* a, Vec4* b, Vec4* c, bool* fromOwner) {
    *fromOwner = false;
    if (e.vertices) {
        *a = e.vertices[0];
        *b = e.vertices[1];
        *c = e.vertices[2];
        return true;
    }
    if (e.hit && e.hit->isOwnerAlive()) {
        ZtVector4 pa, pb, pc;
        if (!e.hit->getNodeVertices(&pa, &pb, &pc)) return false;
        *a = pa;
        *b = pb;
        *c = pc;
        *fromOwner = true;
        return true;
    }
    return false;
}

// A living owner's deformed face may have collapsed: two equal corners,
// three corners in line, or a sliver.
bool degenerate(const Vec4& a, const Vec4& b, const Vec4& c) {
    const Vec4 ab = sub3(b, a), bc = sub3(c, b), ca = sub3(a, c);
    constexpr f32 eps = 1.1920929e-07f;
    if (dot3(ab, ab) < eps || dot3(bc, bc) < eps || dot3(ca, ca) < eps) return true;
    if (std::fabs(dot3(normalize3(ab), normalize3(bc))) >= 0.9999999f) return true;
    const Vec4 n = cross3(sub3(c, a), ab);
    return dot3(n, n) < 0.0001f;
}

} // namespace

void setStageTraversal(StageTraversalFn traversal, void* context, StageBracketFn begin, StageBracketFn end) {
    sTraversalContext.store(context, std::memory_order_relaxed);
    sBegin.store(begin, std::memory_order_relaxed);
    sEnd.store(end, std::memory_order_relaxed);
    sTraversal.store(traversal, std::memory_order_release);
}

void* currentStageContext() {
    return sTraversal.load(std::memory_order_acquire) ? sTraversalContext.load(std::memory_order_relaxed) : nullptr;
}

void onStaticNode(ZtAABB* nodeBox, void* node, StageQueryRecord& r) {
    *nodeBox = r.geometry;
    r.current = r.geometry;
    if (r.nodeCallback) r.nodeCallback(node, r);
}

void onMovedNodeBox(ZtAABB* nodeBox, const ZtMatrix& worldToNode, void* node, StageQueryRecord& r) {
    // The eight corners of the world box carried into the node: their
    // bounds are the node box (larger than the turned box itself).
    Vec4 lo{1e30f, 1e30f, 1e30f, 0.f}, hi{-1e30f, -1e30f, -1e30f, 0.f};
    for (u32 k = 0; k < 8; ++k) {
        const Vec4 corner{(k & 1) ? r.geometry.maxpos.x : r.geometry.minpos.x,
                          (k & 2) ? r.geometry.maxpos.y : r.geometry.minpos.y,
                          (k & 4) ? r.geometry.maxpos.z : r.geometry.minpos.z, 0.f};
        const Vec4 p = placePoint(worldToNode, corner);
        lo = min3(lo, p);
        hi = max3(hi, p);
    }
    nodeBox->minpos = z3(lo);
    nodeBox->maxpos = z3(hi);
    r.current = r.geometry;
    if (r.nodeCallback) r.nodeCallback(node, r);
}

u32 onElementBox(const StageElement& e, StageQueryRecord& r) {
    bool pass = false;
    if (!e.shape) {
        Vec4 a, b, c;
        bool fromOwner;
        // An element with neither vertex data nor a living owner is not
        // a triangle at the origin: it is not tested at all.
        if (!elementCorners(e, &a, &b, &c, &fromOwner)) return 0;
        if (fromOwner && degenerate(a, b, c)) return 0;
        ZtTriangle t;
        t.p0 = z3(a);
        t.p1 = z3(b);
        t.p2 = z3(c);
        pass = ZtCollision::testTriangleAABB(&t, &r.current);
    } else if (!e.matrix) {
        pass = e.shape->testAABB(&r.current);
    } else {
        const ZtMatrix& m = *e.matrix;
        switch (e.shape->mType) {
            case ZtGeometry::TYPE_SPHERE: {
                ZtSphere s = static_cast<const ZtGeomSphere*>(e.shape)->mSphere;
                s.pos = z3(placePoint(m, v4(s.center())));
                pass = ZtCollision::testAABBSphere(&r.current, &s);
                break;
            }
            case ZtGeometry::TYPE_CAPSULE: {
                ZtCapsule c = static_cast<const ZtGeomCapsule*>(e.shape)->mCapsule;
                c.p0 = z3(placePoint(m, v4(c.p0)));
                c.p1 = z3(placePoint(m, v4(c.p1)));
                pass = ZtCollision::testCapsuleAABB(&c, &r.current);
                break;
            }
            case ZtGeometry::TYPE_AABB: {
                const ZtAABB& box = static_cast<const ZtGeomAABB*>(e.shape)->mAABB;
                const Vec4 centre = scale3(add3(v4(box.minpos), v4(box.maxpos)), 0.5f);
                const Vec4 half = scale3(sub3(v4(box.maxpos), v4(box.minpos)), 0.5f);
                const ZtOBB o = placedBox(m, centre, z3(half), nullptr);
                pass = ZtCollision::testAABBOBB(&r.current, &o);
                break;
            }
            case ZtGeometry::TYPE_OBB: {
                const ZtOBB& box = static_cast<const ZtGeomOBB*>(e.shape)->mOBB;
                const ZtOBB o = placedBox(m, box.coord.getRow(3), box.extent, &box.coord);
                pass = ZtCollision::testAABBOBB(&r.current, &o);
                break;
            }
            default: return 0;
        }
    }
    if (!pass || !r.hitCallback) return 0;
    return r.hitCallback(r.hitArgument, e, r);
}

u32 queryStageWithHandlers(const ZtAABB& box, const void* param, u32 hitMode, StageHitFn hit, u32 extra,
                           void* argument, u32 user) {
    StageQueryRecord record;
    record.geometry = box;
    record.current = box;
    record.param = param;
    record.hitMode = hitMode;
    record.hitCallback = hit;
    record.hitArgument = argument;
    record.extra = extra;
    record.user = user;
    StageHandlers handlers;
    handlers.staticNode = &onStaticNode;
    handlers.movedNode = &onMovedNodeBox;
    handlers.element = &onElementBox;
    const StageTraversalFn traversal = sTraversal.load(std::memory_order_acquire);
    if (!traversal) return 0;
    return traversal(sTraversalContext.load(std::memory_order_relaxed), enlarged(box, kStageQueryMargin), handlers,
                     record);
}

u32 queryBoxAgainstStage(const ZtAABB& box, const void* param, u32 hitMode, StageHitFn hit, void* argument,
                         u32 user) {
    return queryStageWithHandlers(box, param, hitMode, hit, 0, argument, user);
}

namespace {

u32 faceHit(void* argument, const StageElement& e, StageQueryRecord& r) {
    System& world = *static_cast<System*>(argument);
    StageFace face;
    face.hit = e.hit;
    if (e.shape) {
        face.shape = e.shape;
        face.matrix = e.matrix;
    } else {
        Vec4 a, b, c;
        bool fromOwner;
        if (!elementCorners(e, &a, &b, &c, &fromOwner)) return 0;
        face.triangle = true;
        face.a = a;
        face.b = b;
        face.c = c;
        face.normal = dot3(e.normal, e.normal) > 0.f ? e.normal : normalize3(cross3(sub3(b, a), sub3(c, a)));
        face.flags = e.flags;
    }
    return world.contactFace(face, r.user);
}

void queryBody(void*, System& world, u32 body, const ZtAABB& bounds, u32 maskA, u32 maskB) {
    const nCollisionRecord::Param param(maskA, maskB, 0, 0, 10, 0, 1, 1, 0, 1);
    queryBoxAgainstStage(bounds, &param, 0, &faceHit, &world, body);
}

// The bracket of the traversal registered when the pass begins; the pass
// ends with the same one even if the registration changed meanwhile.
struct Bracket {
    StageBracketFn end = nullptr;
    void* context = nullptr;
};
thread_local Bracket tBracket;

void beginPass(void*) {
    const StageTraversalFn traversal = sTraversal.load(std::memory_order_acquire);
    tBracket = Bracket();
    if (!traversal) return;
    void* context = sTraversalContext.load(std::memory_order_relaxed);
    if (StageBracketFn begin = sBegin.load(std::memory_order_relaxed)) begin(context);
    tBracket.end = sEnd.load(std::memory_order_relaxed);
    tBracket.context = context;
}

void endPass(void*) {
    const Bracket b = tBracket;
    tBracket = Bracket();
    if (b.end) b.end(b.context);
}

} // namespace

StageQuery traversalStageQuery() {
    StageQuery q;
    q.begin = &beginPass;
    q.query = &queryBody;
    q.end = &endPass;
    return q;
}

} // namespace nPhysics
