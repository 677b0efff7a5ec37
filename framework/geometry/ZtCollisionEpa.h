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

    // Empty object: no blocks, all counts 0.
    explicit ZtCollisionEpa(f32 tolerance = 0.001f) : mTolerance(tolerance) {}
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
    // The initial tetrahedron around the origin, from the simplex.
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
    // nearest the origin applied to the stored support points. False for a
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

private:
    bool containsOrigin(u32 i0, u32 i1, u32 i2, const ZtVector3* w) const {
        return ZtCollision::testOriginInTetrahedron(&mVertexW[i0], &mVertexW[i1], &mVertexW[i2], w);
    }
    // Makes the four faces of the initial tetrahedron on vertices 0-3 and
    // links their six shared edges.
    bool buildTetrahedron();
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
    switch (s->count) {
    case 2: {
        ZtVector3 u = s->w[1] - s->w[0];
        const f32 len = u.length();
        // Coincident vertices give no direction to build around.
        if (!(len >= ZtCollision::EPSILON)) return false;
        u = u * (1.f / len);
        // The coordinate axis least aligned with u.
        ZtVector3 axis(1.f, 0.f, 0.f);
        f32 smallest = std::fabs(u.x);
        if (std::fabs(u.y) <= std::fabs(u.x)) {
            axis = ZtVector3(0.f, 1.f, 0.f);
            smallest = std::fabs(u.y);
        }
        if (std::fabs(u.z) <= smallest) axis = ZtVector3(0.f, 0.f, 1.f);
        const ZtVector3 g1 = u.cross(axis);
        // Quaternion of 120 degrees about u.
        const f32 half = 3.14159265f / 3.f;
        const f32 sn = f32(std::sin(f64(half)));
        const f32 cs = f32(std::cos(f64(half)));
        const ZtVector3 q = u * sn;
        auto rotate = [&](const ZtVector3& v) {
            const ZtVector3 t = q.cross(v) * 2.f;
            return v + t * cs + q.cross(t);
        };
        const ZtVector3 g2 = rotate(g1);
        const ZtVector3 g3 = rotate(g2);
        addSupportVertex(pair, update, &g1);
        addSupportVertex(pair, update, &g2);
        addSupportVertex(pair, update, &g3);
        if (containsOrigin(0, 1, 2, &s->w[0])) {
            addVertex(&s->w[0], &s->a[0], &s->b[0]);
        } else if (containsOrigin(0, 1, 2, &s->w[1])) {
            addVertex(&s->w[1], &s->a[1], &s->b[1]);
        } else {
            return false;
        }
        break;
    }
    case 3: {
        for (u32 i = 0; i < 3; ++i) addVertex(&s->w[i], &s->a[i], &s->b[i]);
        ZtVector3 n = (s->w[1] - s->w[0]).cross(s->w[2] - s->w[0]);
        n.normalize();
        const f32 d = -n.dot(s->w[0]);
        const ZtVector3 dir = d <= 0.f ? -n : n;
        ZtVector3 w;
        update(pair, &w, &dir);
        if (!containsOrigin(0, 1, 2, &w)) return false;
        addVertex(&w, &pair->supportA, &pair->supportB);
        break;
    }
    case 4:
        for (u32 i = 0; i < 4; ++i) addVertex(&s->w[i], &s->a[i], &s->b[i]);
        if (!containsOrigin(0, 1, 2, &mVertexW[3])) return false;
        break;
    default:
        return false;
    }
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

        const ZtVector3 n = f->normal;
        const ZtVector3 dir = f->d > 0.f ? -n : n;
        ZtVector3 w;
        update(pair, &w, &dir);
        if (std::fabs(w.x - wPrev.x) <= ZtCollision::EPSILON && std::fabs(w.y - wPrev.y) <= ZtCollision::EPSILON &&
            std::fabs(w.z - wPrev.z) <= ZtCollision::EPSILON)
            break;
        wPrev = w;
        if (mTolerance > w.dot(dir) - std::sqrt(f->vSq)) break;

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
