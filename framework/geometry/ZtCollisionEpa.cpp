#include "framework/geometry/ZtCollisionEpa.h"

#include "framework/ZtAllocator.h"

#include <cstring>
#include <utility>

using ZtCollision::EPSILON;

bool ZtCollisionEpa::takeBlocks() {
    if (mVertexW != nullptr && mFacePool != nullptr) return true;
    ZtAllocator* allocator = ZtAllocator::getCategoryAllocator(MEMORY_CATEGORY);
    if (allocator == nullptr) return false;
    auto* vertices = static_cast<ZtVector3*>(allocator->alloc(u32(sizeof(ZtVector3) * MAX_VERTICES * 3), 16));
    auto* faces = static_cast<Face*>(allocator->alloc(u32(sizeof(Face) * MAX_FACES), 16));
    if (vertices == nullptr || faces == nullptr) {
        if (vertices != nullptr) allocator->free(vertices);
        if (faces != nullptr) allocator->free(faces);
        return false;
    }
    mVertexW = vertices;
    mVertexA = vertices + MAX_VERTICES;
    mVertexB = vertices + 2 * MAX_VERTICES;
    mFacePool = faces;
    return true;
}

void ZtCollisionEpa::releaseBlocks() {
    ZtAllocator* allocator = ZtAllocator::getCategoryAllocator(MEMORY_CATEGORY);
    if (mVertexW != nullptr) allocator->free(mVertexW);
    if (mFacePool != nullptr) allocator->free(mFacePool);
    mVertexW = mVertexA = mVertexB = nullptr;
    mFacePool = nullptr;
    mVertexCount = 0;
    mPoolUsed = 0;
    mLiveCount = 0;
    mRetiredCount = 0;
    mHorizonCount = 0;
}

void ZtCollisionEpa::addVertex(const ZtVector3* w, const ZtVector3* a, const ZtVector3* b) {
    mVertexW[mVertexCount] = ZtVector3(w->x, w->y, w->z);
    mVertexA[mVertexCount] = ZtVector3(a->x, a->y, a->z);
    mVertexB[mVertexCount] = ZtVector3(b->x, b->y, b->z);
    ++mVertexCount;
}

ZtCollisionEpa::Face* ZtCollisionEpa::newFace(u16 i, u16 j, u16 k) {
    const ZtVector3& wi = mVertexW[i];
    ZtVector3 n = (mVertexW[j] - wi).cross(mVertexW[k] - wi);
    const f32 len = n.length();
    if (len >= EPSILON) n = n * (1.f / len);
    if (n.dot(n) < EPSILON) return nullptr;
    const f32 d = -n.dot(wi);

    Face* f;
    if (mPoolUsed < MAX_FACES) {
        f = &mFacePool[mPoolUsed++];
    } else if (mRetiredCount != 0) {
        f = mRetired[--mRetiredCount];
    } else {
        return nullptr;
    }
    // Every record is in the live list or the retired list, never both, so
    // the live list always has room.
    *f = Face();
    f->normal = n;
    f->d = d;
    f->v = n * -d;
    f->vSq = d * d;
    f->vertex[0] = i;
    f->vertex[1] = j;
    f->vertex[2] = k;
    f->originBehind = d < 0.f ? 1 : 0;
    f->livePosition = mLiveCount;
    mLive[mLiveCount++] = f;
    return f;
}

void ZtCollisionEpa::retireLiveFace(u32 p) {
    Face* f = mLive[p];
    mLive[p] = mLive[--mLiveCount];
    f->retired = 1;
    mRetired[mRetiredCount++] = f;
}

u32 ZtCollisionEpa::findClosestFace() {
    u32 best = 0;
    f32 bestKey = 0.f;
    bool found = false;
    u32 p = 0;
    while (p < mLiveCount) {
        Face* f = mLive[p];
        if (f->retired) {
            mLive[p] = mLive[--mLiveCount];
            mRetired[mRetiredCount++] = f;
            continue; // the face moved into p is examined next
        }
        if (!found || f->vSq < bestKey) {
            best = p;
            bestKey = f->vSq;
            found = true;
        }
        ++p;
    }
    return best;
}

bool ZtCollisionEpa::collectHorizon(Face* f, u8 e, const ZtVector3* w) {
    HorizonEdge stack[WALK_STACK];
    u32 top = 0;
    stack[top++] = {f->neighbour[e], f->adjacentEdge[e]};
    while (top != 0) {
        const HorizonEdge entry = stack[--top];
        Face* g = entry.face;
        const u8 k = entry.edge;
        if (g == nullptr || g->retired) continue;
        // Normals point out of the polytope: g is seen from w when w lies in
        // front of its plane or on it.
        const f32 s = g->normal.x * w->x + g->normal.y * w->y + g->normal.z * w->z + g->d;
        if (s < 0.f) {
            if (mHorizonCount >= MAX_HORIZON) return false;
            mHorizon[mHorizonCount++] = {g, k};
            continue;
        }
        g->retired = 1;
        // Each visible face pushes two entries once; the stack holds them.
        if (top + 2 > WALK_STACK) return false;
        const u8 e2 = u8((k + 2) % 3);
        const u8 e1 = u8((k + 1) % 3);
        stack[top++] = {g->neighbour[e2], g->adjacentEdge[e2]};
        stack[top++] = {g->neighbour[e1], g->adjacentEdge[e1]};
    }
    return true;
}

bool ZtCollisionEpa::buildTetrahedron() {
    // With vertex 3 on the positive side of (0, 1, 2) every face below would
    // face inward: swap vertices 1 and 2 to turn them all outward.
    const ZtVector3 e1 = mVertexW[1] - mVertexW[0];
    const ZtVector3 e2 = mVertexW[2] - mVertexW[0];
    const ZtVector3 e3 = mVertexW[3] - mVertexW[0];
    const f32 volume = e1.cross(e2).dot(e3);
    if (!(volume != 0.f) || !std::isfinite(volume)) return false;
    if (volume > 0.f) {
        std::swap(mVertexW[1], mVertexW[2]);
        std::swap(mVertexA[1], mVertexA[2]);
        std::swap(mVertexB[1], mVertexB[2]);
    }
    Face* f0 = newFace(0, 1, 2);
    Face* f1 = newFace(0, 3, 1);
    Face* f2 = newFace(0, 2, 3);
    Face* f3 = newFace(1, 3, 2);
    if (f0 == nullptr || f1 == nullptr || f2 == nullptr || f3 == nullptr) return false;
    // Edges: f0 (0-1, 1-2, 2-0), f1 (0-3, 3-1, 1-0), f2 (0-2, 2-3, 3-0),
    // f3 (1-3, 3-2, 2-1).
    link(f0, 0, f1, 2); // 0-1 / 1-0
    link(f0, 1, f3, 2); // 1-2 / 2-1
    link(f0, 2, f2, 0); // 2-0 / 0-2
    link(f1, 0, f2, 2); // 0-3 / 3-0
    link(f1, 1, f3, 0); // 3-1 / 1-3
    link(f2, 1, f3, 1); // 2-3 / 3-2
    return true;
}

bool ZtCollisionEpa::contactsFromFace(const Face* f, ZtCollision::Contact* onA, ZtCollision::Contact* onB) const {
    const u16 i = f->vertex[0];
    const u16 j = f->vertex[1];
    const u16 k = f->vertex[2];
    const ZtVector3 n = f->normal;
    const ZtVector3 e1 = mVertexW[j] - mVertexW[i];
    const ZtVector3 e2 = mVertexW[k] - mVertexW[i];
    const ZtVector3 q = ZtVector3(f->v) - mVertexW[i];
    const ZtVector3 ne2 = n.cross(e2);
    const ZtVector3 ne1 = n.cross(e1);
    const f32 den1 = e1.dot(ne2);
    const f32 den2 = e2.dot(ne1);
    if (!(std::fabs(den1) >= EPSILON) || !(std::fabs(den2) >= EPSILON)) return false;
    const f32 beta = q.dot(ne2) / den1;
    const f32 gamma = q.dot(ne1) / den2;
    const ZtVector3 pA = mVertexA[i] + (mVertexA[j] - mVertexA[i]) * beta + (mVertexA[k] - mVertexA[i]) * gamma;
    const ZtVector3 pB = mVertexB[i] + (mVertexB[j] - mVertexB[i]) * beta + (mVertexB[k] - mVertexB[i]) * gamma;
    const ZtVector3 diff = pB - pA;
    const f32 depth = diff.length();
    // m runs from A's point to B's, against the face's outward normal for a
    // penetration. Two points closer than the touching distance give no
    // reliable direction; the face's normal stands in.
    ZtVector3 m = depth >= EPSILON ? diff * (1.f / depth) : diff;
    if (depth * depth < mContactTolerance) m = -ZtVector3(f->normal);
    const ZtVector3 back = -m;
    onA->set(&pA, &back, -depth, 0.f, 1);
    onB->set(&pB, &m, -depth, 0.f, 1);
    return true;
}

ZtVector3 ZtCollisionEpa::directionOffSeed(const ZtCollisionGjk::Simplex& seed, f32 smallSq) {
    ZtVector3 d;
    switch (seed.count) {
    case 0: d = SEED_DIRECTION; break;
    case 1: d = seed.w[0].dot(seed.w[0]) > smallSq ? -seed.w[0] : SEED_DIRECTION; break;
    case 2: {
        const ZtVector3 e = seed.w[1] - seed.w[0];
        const f32 ee = e.dot(e);
        // The origin's offset from the line, else a perpendicular.
        d = ee > 0.f ? -seed.w[0] - e * ((-seed.w[0]).dot(e) / ee) : ZtVector3();
        if (!(d.dot(d) > smallSq)) {
            d = e.cross(SEED_DIRECTION);
            if (!(d.dot(d) > EPSILON * ee)) {
                const f32 ax = std::fabs(e.x), ay = std::fabs(e.y), az = std::fabs(e.z);
                const ZtVector3 axis = ax <= ay && ax <= az ? ZtVector3(1.f, 0.f, 0.f)
                                       : ay <= az          ? ZtVector3(0.f, 1.f, 0.f)
                                                           : ZtVector3(0.f, 0.f, 1.f);
                d = e.cross(axis);
            }
        }
        break;
    }
    default: {
        d = (seed.w[1] - seed.w[0]).cross(seed.w[2] - seed.w[0]);
        if (d.dot(seed.w[0]) > 0.f) d = -d; // toward the origin's side
        break;
    }
    }
    d.normalize();
    return d;
}
