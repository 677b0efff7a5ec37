#pragma once
// Expanding polytope penetration step.
//
// When a GJK distance iteration finds two convex shapes overlapping, this
// work object measures how deep they overlap: starting from the iteration's
// final simplex it grows a polytope inside the Minkowski difference A - B (A
// grown by the GJK margin) until the face nearest the origin lies on the
// boundary of the difference. That face gives the penetration depth, its
// direction and one contact point on each shape.
//
// The algorithm is written once over the support pair: every pair of shape
// kinds instantiates init/solve with its own support update, the same
// function object the GJK iterations take (`update(pair, out, d)` stores the
// two support points in the pair and writes supportA - supportB + 0.08 * d).
//
// Memory: the vertex arrays (128 w, then 128 a, then 128 b points in one
// block) and the pool of 128 face records come from the allocator of memory
// category 4 ("COLLISION"), 16-byte aligned, taken by the first solve.
// releaseBlocks() returns them; the destructor does so too, so an owner that
// keeps the object on its stack gives them back on every path.
//
// The polytope keeps its faces wound so that every normal points out of it;
// the search direction of a face is its normal and a face is seen from a
// point in front of its plane (or on it). While the origin lies inside, this
// is the same as orienting each face away from the origin, and it stays
// right for faces that pass through the origin, which a resting contact
// produces.
//
// One object serves one query on one thread.

#include "framework/ZtTypes.h"
#include "framework/ZtVector.h"
#include "framework/geometry/ZtCollisionGjk.h"
#include "framework/geometry/ZtGeomKernels.h"
#include "framework/geometry/ZtGeomRecords.h"

#include <cmath>

class ZtCollisionEpa {
public:
    static constexpr u32 MAX_VERTICES = 128;
    static constexpr u32 MAX_FACES = 128;
    static constexpr u32 MAX_HORIZON = 64;
    static constexpr u32 MAX_STEPS = 1024;
    // Memory category whose allocator provides the two blocks.
    static constexpr u32 MEMORY_CATEGORY = 4;
    // Room of the horizon walk's stack: every visible face pushes two
    // entries once, plus the starting entry.
    static constexpr u32 WALK_STACK = 2 * MAX_FACES + 2;

    struct Face {
        ZtFloat3 normal; // normal . x + d = 0
        f32 d = 0.f;
        ZtFloat3 v; // point of the plane nearest the origin, -normal * d
        f32 vSq = 0.f; // d^2, the sort key
        u8 retired = 0;
        u8 adjacentEdge[3] = {};
        u16 vertex[3] = {}; // edge e runs from vertex[e] to vertex[(e + 1) % 3]
        Face* neighbour[3] = {};
        u8 originBehind = 0; // d < 0
        u16 livePosition = 0;
    };

    struct HorizonEdge {
        Face* face;
        u8 edge;
    };

    // Steps of the growth of the starting simplex (init).
    static constexpr u32 MAX_SEED_STEPS = 32;
    // Unit direction of the first support point of a seed that has none, and
    // of the perpendicular taken off a seed's line: off the coordinate axes
    // and diagonals, so that the seeds of box-aligned pairs do not meet the
    // origin on an edge.
    static constexpr ZtVector3 SEED_DIRECTION{0.36f, 0.48f, 0.8f};

    // Empty object: no blocks, all counts 0. contactTolerance is the squared
    // distance below which the GJK iteration counts two shapes as touching
    // (its mTolerance).
    explicit ZtCollisionEpa(f32 tolerance = 0.001f, f32 contactTolerance = ZtCollision::GJK_TOLERANCE)
        : mTolerance(tolerance), mContactTolerance(contactTolerance) {}
    ~ZtCollisionEpa() { releaseBlocks(); }
    ZtCollisionEpa(const ZtCollisionEpa&) = delete;
    ZtCollisionEpa& operator=(const ZtCollisionEpa&) = delete;

    // Takes both blocks unless they are held already. When either cannot be
    // had, the other is given back and the result is false.
    bool takeBlocks();
    // Returns the blocks (when held) to the allocator they came from.
    void releaseBlocks();

    // Appends a vertex with its two support points (fourth words 0). No
    // capacity check: callers test the count first.
    void addVertex(const ZtVector3* w, const ZtVector3* a, const ZtVector3* b);
    // Face on vertices i, j, k appended to the live list; null for a
    // degenerate triangle or when neither the pool nor the retired list has
    // a record left.
    Face* newFace(u16 i, u16 j, u16 k);
    // Position of the live face with the smallest key (the earlier one on
    // equal keys); retired faces met on the way move to the retired list.
    // 0 when no live face is left.
    u32 findClosestFace();
    // Walks from f across its edge e over the faces that w sees, retires
    // them and appends the horizon edges. False when the horizon outgrows its
    // 64 entries (the entries collected so far stay).
    bool collectHorizon(Face* f, u8 e, const ZtVector3* w);

    // Evaluates the pair along d and appends w = supportA - supportB + 0.08 d
    // with the two supports; returns the stored point.
    template <class Update>
    ZtVector3* addSupportVertex(ZtCollision::SupportPair* pair, Update update, const ZtVector3* d);
    // The initial tetrahedron, grown from the simplex (one to four points)
    // toward the origin: while the origin lies off the seed, support points
    // are added against the seed's closest point (as the GJK iteration does,
    // without its stopping tolerance) until four points enclose it; a seed
    // that reaches the origin on its boundary is completed with support
    // points off its span. False when a support plane parts the origin from
    // the difference by the touching distance or more (the shapes are
    // apart), or when no four points of full dimension can be had.
    template <class Update>
    bool init(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s);
    // The whole penetration step; onA and onB are required and written only
    // on success (normals toward the other shape, distance the negated
    // depth, t 0, hit 1).
    template <class Update>
    bool solve(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s,
               ZtCollision::Contact* onA, ZtCollision::Contact* onB);

    // Owner's whole job for one query: an empty work object with the given
    // tolerance, one solve, the blocks returned before the result.
    template <class Update>
    static bool penetration(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s,
                            f32 tolerance, ZtCollision::Contact* onA, ZtCollision::Contact* onB) {
        ZtCollisionEpa epa(tolerance);
        const bool result = epa.solve(pair, update, s, onA, onB);
        epa.releaseBlocks();
        return result;
    }

    // The instances of two cylinders (SupportPair::updateCylinderCylinder)
    // and of two ZtGeomConvex shapes (SupportPair::updateConvexConvex).
    ZtVector3* addSupportVertexCylinderCylinder(ZtCollision::SupportPair* pair, const ZtVector3* d);
    bool initCylinderCylinder(ZtCollision::SupportPair* pair, const ZtCollisionGjk::Simplex* s);
    bool solveCylinderCylinder(ZtCollision::SupportPair* pair, const ZtCollisionGjk::Simplex* s,
                               ZtCollision::Contact* onA, ZtCollision::Contact* onB);
    ZtVector3* addSupportVertexConvex(ZtCollision::SupportPair* pair, const ZtVector3* d);
    bool initConvexConvex(ZtCollision::SupportPair* pair, const ZtCollisionGjk::Simplex* s);
    bool solveConvexConvex(ZtCollision::SupportPair* pair, const ZtCollisionGjk::Simplex* s,
                           ZtCollision::Contact* onA, ZtCollision::Contact* onB);

    // Links edge ea of a with edge eb of b, both ways.
    static void link(Face* a, u8 ea, Face* b, u8 eb) {
        a->neighbour[ea] = b;
        a->adjacentEdge[ea] = eb;
        b->neighbour[eb] = a;
        b->adjacentEdge[eb] = ea;
    }

    // Takes the face at live position p out of the live list (the last live
    // face moves into p), flags it retired and appends it to the retired list.
    void retireLiveFace(u32 p);

    // Contact records from face f: barycentric weights of the face point
    // nearest the origin applied to the stored support points. When the two
    // points lie closer than the touching distance their difference gives no
    // direction, and the face's normal is taken instead. False for a
    // degenerate face.
    bool contactsFromFace(const Face* f, ZtCollision::Contact* onA, ZtCollision::Contact* onB) const;

    ZtVector3* mVertexW = nullptr; // the block: w[128], a[128], b[128]
    ZtVector3* mVertexA = nullptr;
    ZtVector3* mVertexB = nullptr;
    u32 mVertexCount = 0;
    Face* mFacePool = nullptr;
    u32 mPoolUsed = 0;
    Face* mLive[MAX_FACES] = {};
    u16 mLiveCount = 0;
    Face* mRetired[MAX_FACES] = {};
    u32 mRetiredCount = 0;
    HorizonEdge mHorizon[MAX_HORIZON] = {};
    u32 mHorizonCount = 0;
    f32 mTolerance = 0.001f;
    f32 mContactTolerance = ZtCollision::GJK_TOLERANCE;

private:
    bool containsOrigin(u32 i0, u32 i1, u32 i2, const ZtVector3* w) const {
        return ZtCollision::testOriginInTetrahedron(&mVertexW[i0], &mVertexW[i1], &mVertexW[i2], w);
    }
    // Makes the four faces of the initial tetrahedron on vertices 0-3, wound
    // so that their normals point out of it, and links their six shared
    // edges. False for a flat tetrahedron or a degenerate face.
    bool buildTetrahedron();
    // A unit direction off the span of the seed's points, toward the origin
    // where the origin lies off that span.
    static ZtVector3 directionOffSeed(const ZtCollisionGjk::Simplex& seed, f32 smallSq);
};

// --- Instances. ------------------------------------------------------------------

template <class Update>
ZtVector3* ZtCollisionEpa::addSupportVertex(ZtCollision::SupportPair* pair, Update update, const ZtVector3* d) {
    ZtVector3 w;
    update(pair, &w, d);
    addVertex(&w, &pair->supportA, &pair->supportB);
    return &mVertexW[mVertexCount - 1];
}

template <class Update>
bool ZtCollisionEpa::init(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s) {
    mVertexCount = 0;
    ZtCollisionGjk::Simplex seed;
    seed.reset();
    seed.count = s->count < 4 ? s->count : 4;
    f32 scaleSq = 1.f;
    for (u32 i = 0; i < seed.count; ++i) {
        seed.w[i] = ZtVector3(s->w[i].x, s->w[i].y, s->w[i].z);
        seed.a[i] = ZtVector3(s->a[i].x, s->a[i].y, s->a[i].z);
        seed.b[i] = ZtVector3(s->b[i].x, s->b[i].y, s->b[i].z);
        const f32 m = seed.w[i].dot(seed.w[i]);
        if (m > scaleSq) scaleSq = m;
    }
    // A closest point this near the origin puts the origin on the seed.
    const f32 smallSq = 256.f * ZtCollision::EPSILON * ZtCollision::EPSILON * scaleSq;
    const f32 apart = std::sqrt(mContactTolerance);

    bool enclosed = false;
    for (u32 step = 0; step < MAX_SEED_STEPS; ++step) {
        if (seed.count == 0) {
            ZtVector3 w;
            update(pair, &w, &SEED_DIRECTION);
            seed.addVertex(&w, &pair->supportA, &pair->supportB);
        }
        ZtVector3 v;
        if (!seed.updateClosest(&v, true)) {
            enclosed = true;
            break;
        }
        const f32 vv = v.dot(v);
        if (vv <= smallSq) {
            // A single point at the origin (shapes with the same centre give
            // one) shows no way out: start again from a support point.
            if (seed.count == 1) {
                seed.count = 0;
                continue;
            }
            break;
        }
        const ZtVector3 d = v * (-1.f / std::sqrt(vv));
        ZtVector3 w;
        update(pair, &w, &d);
        // The support plane along d leaves the origin outside by more than
        // the touching distance: the shapes are apart.
        if (w.dot(d) < -apart) return false;
        // No progress toward the origin: it lies on the boundary.
        if (vv - v.dot(w) <= vv * ZtCollisionGjk::CONVERGENCE) break;
        if (!seed.addVertex(&w, &pair->supportA, &pair->supportB)) break;
    }
    if (!enclosed) {
        // The origin lies on the seed (or at the boundary of the difference):
        // complete it with support points off its span, which keep it.
        while (seed.count < 4) {
            ZtVector3 d = directionOffSeed(seed, smallSq);
            ZtVector3 w;
            update(pair, &w, &d);
            if (!seed.addVertex(&w, &pair->supportA, &pair->supportB)) {
                d = -d;
                update(pair, &w, &d);
                if (!seed.addVertex(&w, &pair->supportA, &pair->supportB)) return false;
            }
        }
    }
    for (u32 i = 0; i < 4; ++i) addVertex(&seed.w[i], &seed.a[i], &seed.b[i]);
    return buildTetrahedron();
}

template <class Update>
bool ZtCollisionEpa::solve(ZtCollision::SupportPair* pair, Update update, const ZtCollisionGjk::Simplex* s,
                           ZtCollision::Contact* onA, ZtCollision::Contact* onB) {
    if (mVertexW == nullptr && !takeBlocks()) return false;
    if (!init(pair, update, s)) return false;

    // The face selected last; a copy, because its record may be reused once
    // it has left the polytope.
    Face best;
    bool haveBest = false;
    ZtVector3 wPrev(ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX, ZtCollision::FLOAT_MAX);
    for (u32 step = 0; step < MAX_STEPS; ++step) {
        const u32 p = findClosestFace();
        if (mLiveCount == 0) break;
        Face* f = mLive[p];
        best = *f;
        haveBest = true;

        // The outward normal; the face's plane lies -d along it.
        const ZtVector3 dir = f->normal;
        ZtVector3 w;
        update(pair, &w, &dir);
        if (std::fabs(w.x - wPrev.x) <= ZtCollision::EPSILON && std::fabs(w.y - wPrev.y) <= ZtCollision::EPSILON &&
            std::fabs(w.z - wPrev.z) <= ZtCollision::EPSILON)
            break;
        wPrev = w;
        if (mTolerance > w.dot(dir) + f->d) break;

        retireLiveFace(p);
        if (mVertexCount >= MAX_VERTICES) return false;
        const u16 m = u16(mVertexCount);
        addVertex(&w, &pair->supportA, &pair->supportB);

        mHorizonCount = 0;
        bool complete = true;
        for (u8 e = 0; e < 3 && complete; ++e) complete = collectHorizon(f, e, &w);
        // A horizon too large for its list cannot be closed: stop with the
        // face selected last.
        if (!complete || mHorizonCount == 0) break;

        Face* first = nullptr;
        Face* previous = nullptr;
        bool closed = true;
        for (u32 h = 0; h < mHorizonCount; ++h) {
            Face* g = mHorizon[h].face;
            const u8 e = mHorizon[h].edge;
            Face* nf = newFace(g->vertex[(e + 1) % 3], g->vertex[e], m);
            if (nf == nullptr) {
                closed = false;
                break;
            }
            link(nf, 0, g, e);
            if (previous != nullptr) link(nf, 2, previous, 1);
            else first = nf;
            previous = nf;
        }
        if (!closed) break;
        link(previous, 1, first, 2);
        if (mLiveCount == 0) break;
    }
    if (!haveBest) return false;
    return contactsFromFace(&best, onA, onB);
}
