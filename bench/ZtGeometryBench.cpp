// Geometry queries against plain references written here, on the same
// records in the same run:
//
// - oriented box overlap (ZtCollision::testOBBOBB) against a standard
//   separating-axis test that reads the box rows directly and stops at the
//   first separating axis;
// - ray against triangle (ZtCollision::contactRayTriangle) against the
//   Moller-Trumbore intersection;
// - GJK between two oriented boxes (ZtCollisionGjk::contactConvexConvex
//   without records, through the shapes' virtual support points) against a
//   plain GJK distance iteration on the boxes with the same margin, the same
//   stopping rules and a Voronoi-region simplex solver.
//
// Each benchmark runs over a fixed pool of cases (about half of them
// overlapping or hitting); the time per item is one query. The "agree"
// counter is the share of cases on which both sides give the same answer.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionConvex.h"
#include "framework/geometry/ZtCollisionTriangle.h"
#include "framework/geometry/ZtGeomOBB.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr u32 kCases = 1024;

// --- Case pools. -----------------------------------------------------------------

ZtOBB randomBox(std::mt19937& rng, f32 spread) {
    std::uniform_real_distribution<f32> u(-1.f, 1.f);
    std::normal_distribution<f32> g(0.f, 1.f);
    ZtVector3 x(g(rng), g(rng), g(rng));
    x.normalize();
    ZtVector3 y = ZtVector3(g(rng), g(rng), g(rng)).cross(x);
    y.normalize();
    const ZtVector3 z = x.cross(y);
    const ZtVector3 axes[3] = {x, y, z};
    ZtOBB b;
    for (int r = 0; r < 3; ++r) {
        b.coord.m[r][0] = axes[r].x;
        b.coord.m[r][1] = axes[r].y;
        b.coord.m[r][2] = axes[r].z;
        b.coord.m[r][3] = 0.f;
    }
    b.coord.m[3][0] = u(rng) * spread;
    b.coord.m[3][1] = u(rng) * spread;
    b.coord.m[3][2] = u(rng) * spread;
    b.coord.m[3][3] = 1.f;
    b.extent = ZtVector3(0.3f + 0.7f * std::fabs(u(rng)), 0.3f + 0.7f * std::fabs(u(rng)), 0.3f + 0.7f * std::fabs(u(rng)));
    return b;
}

struct BoxPairs {
    std::vector<ZtOBB> a, b;
    BoxPairs() {
        std::mt19937 rng(4112);
        for (u32 i = 0; i < kCases; ++i) {
            a.push_back(randomBox(rng, 1.f));
            b.push_back(randomBox(rng, 1.f));
        }
    }
};

const BoxPairs& boxPairs() {
    static const BoxPairs pairs;
    return pairs;
}

struct RayCases {
    std::vector<ZtRay> rays;
    std::vector<ZtTriangle> triangles;
    RayCases() {
        std::mt19937 rng(3125);
        std::uniform_real_distribution<f32> u(-1.f, 1.f);
        for (u32 i = 0; i < kCases; ++i) {
            const ZtTriangle t{ZtVector3(u(rng), u(rng), u(rng)) * 2.f, ZtVector3(u(rng), u(rng), u(rng)) * 2.f,
                               ZtVector3(u(rng), u(rng), u(rng)) * 2.f};
            const ZtVector3 from = ZtVector3(u(rng), u(rng), u(rng)) * 6.f;
            // Aimed at a point near the triangle: about half of them hit.
            const f32 a = std::fabs(u(rng)), b = std::fabs(u(rng)) * (1.f - a);
            const ZtVector3 aim = t.p0 + (t.p1 - t.p0) * (a * 1.3f) + (t.p2 - t.p0) * (b * 1.3f);
            ZtVector3 dir = aim - from;
            dir.normalize();
            rays.push_back(ZtRay{from, dir});
            triangles.push_back(t);
        }
    }
};

const RayCases& rayCases() {
    static const RayCases cases;
    return cases;
}

// --- Reference: separating axes. --------------------------------------------------

inline ZtVector3 row(const ZtOBB& b, int i) { return ZtVector3(b.coord.m[i][0], b.coord.m[i][1], b.coord.m[i][2]); }

bool referenceOBBOBB(const ZtOBB& a, const ZtOBB& b) {
    const ZtVector3 A[3] = {row(a, 0), row(a, 1), row(a, 2)};
    const ZtVector3 B[3] = {row(b, 0), row(b, 1), row(b, 2)};
    const f32 ea[3] = {a.extent.x, a.extent.y, a.extent.z};
    const f32 eb[3] = {b.extent.x, b.extent.y, b.extent.z};
    f32 R[3][3], absR[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            R[i][j] = A[i].dot(B[j]);
            absR[i][j] = std::fabs(R[i][j]) + 1e-6f;
        }
    const ZtVector3 d(b.coord.m[3][0] - a.coord.m[3][0], b.coord.m[3][1] - a.coord.m[3][1],
                      b.coord.m[3][2] - a.coord.m[3][2]);
    const f32 t[3] = {d.dot(A[0]), d.dot(A[1]), d.dot(A[2])};
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ea[i] + eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2]) return false;
    for (int j = 0; j < 3; ++j)
        if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) >
            eb[j] + ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j])
            return false;
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const f32 ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            const f32 rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

// --- Reference: Moller-Trumbore. ------------------------------------------------------

bool referenceRayTriangle(const ZtRay& ray, const ZtTriangle& tri, f32* t) {
    const ZtVector3 e1 = tri.p1 - tri.p0;
    const ZtVector3 e2 = tri.p2 - tri.p0;
    const ZtVector3 p = ray.dir.cross(e2);
    const f32 det = e1.dot(p);
    if (det > -1e-8f && det < 1e-8f) return false;
    const f32 inv = 1.f / det;
    const ZtVector3 s = ray.from - tri.p0;
    const f32 u = s.dot(p) * inv;
    if (u < 0.f || u > 1.f) return false;
    const ZtVector3 q = s.cross(e1);
    const f32 v = ray.dir.dot(q) * inv;
    if (v < 0.f || u + v > 1.f) return false;
    *t = e2.dot(q) * inv;
    return *t >= 0.f;
}

// --- Reference: plain GJK on two boxes. ----------------------------------------------

struct PlainBox {
    ZtVector3 c, axis[3];
    f32 e[3];
    explicit PlainBox(const ZtOBB& b) : c(b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]) {
        for (int i = 0; i < 3; ++i) axis[i] = row(b, i);
        e[0] = b.extent.x;
        e[1] = b.extent.y;
        e[2] = b.extent.z;
    }
    ZtVector3 support(const ZtVector3& d) const {
        ZtVector3 p = c;
        for (int i = 0; i < 3; ++i) p = p + axis[i] * (d.dot(axis[i]) > 0.f ? e[i] : -e[i]);
        return p;
    }
};

// Point of the simplex nearest the origin; the simplex keeps the vertices
// of the feature holding it. False when a tetrahedron encloses the origin.
struct PlainSimplex {
    ZtVector3 p[4];
    int n = 0;

    static ZtVector3 onTriangle(const ZtVector3& a, const ZtVector3& b, const ZtVector3& c, int keep[3], int* kept) {
        const ZtVector3 ab = b - a, ac = c - a, ap = -a;
        const f32 d1 = ab.dot(ap), d2 = ac.dot(ap);
        if (d1 <= 0.f && d2 <= 0.f) return keep[0] = 0, *kept = 1, a;
        const ZtVector3 bp = -b;
        const f32 d3 = ab.dot(bp), d4 = ac.dot(bp);
        if (d3 >= 0.f && d4 <= d3) return keep[0] = 1, *kept = 1, b;
        const f32 vc = d1 * d4 - d3 * d2;
        if (vc <= 0.f && d1 >= 0.f && d3 <= 0.f) {
            keep[0] = 0, keep[1] = 1, *kept = 2;
            return a + ab * (d1 / (d1 - d3));
        }
        const ZtVector3 cp = -c;
        const f32 d5 = ab.dot(cp), d6 = ac.dot(cp);
        if (d6 >= 0.f && d5 <= d6) return keep[0] = 2, *kept = 1, c;
        const f32 vb = d5 * d2 - d1 * d6;
        if (vb <= 0.f && d2 >= 0.f && d6 <= 0.f) {
            keep[0] = 0, keep[1] = 2, *kept = 2;
            return a + ac * (d2 / (d2 - d6));
        }
        const f32 va = d3 * d6 - d5 * d4;
        if (va <= 0.f && d4 - d3 >= 0.f && d5 - d6 >= 0.f) {
            keep[0] = 1, keep[1] = 2, *kept = 2;
            return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        }
        const f32 k = 1.f / (va + vb + vc);
        keep[0] = 0, keep[1] = 1, keep[2] = 2, *kept = 3;
        return a + ab * (vb * k) + ac * (vc * k);
    }

    bool closest(ZtVector3* v) {
        switch (n) {
        case 1: *v = p[0]; return true;
        case 2: {
            const ZtVector3 ab = p[1] - p[0];
            const f32 t = -p[0].dot(ab), l = ab.dot(ab);
            if (t <= 0.f) {
                n = 1;
            } else if (t >= l) {
                p[0] = p[1];
                n = 1;
            } else {
                *v = p[0] + ab * (t / l);
                return true;
            }
            *v = p[0];
            return true;
        }
        case 3: {
            int keep[3], kept = 0;
            *v = onTriangle(p[0], p[1], p[2], keep, &kept);
            const ZtVector3 q[3] = {p[0], p[1], p[2]};
            for (int i = 0; i < kept; ++i) p[i] = q[keep[i]];
            n = kept;
            return true;
        }
        default: {
            static constexpr int FACES[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
            f32 best = 3.4e38f;
            int bestFace = -1, bestKeep[3] = {}, bestKept = 0;
            for (int f = 0; f < 4; ++f) {
                const ZtVector3 &a = p[FACES[f][0]], &b = p[FACES[f][1]], &c = p[FACES[f][2]], &o = p[FACES[f][3]];
                const ZtVector3 nrm = (b - a).cross(c - a);
                if (nrm.dot(-a) * nrm.dot(o - a) > 0.f) continue; // the origin is on the inner side
                int keep[3], kept = 0;
                const ZtVector3 x = onTriangle(a, b, c, keep, &kept);
                if (x.dot(x) < best) {
                    best = x.dot(x);
                    *v = x;
                    bestFace = f;
                    bestKept = kept;
                    for (int i = 0; i < kept; ++i) bestKeep[i] = FACES[f][keep[i]];
                }
            }
            if (bestFace < 0) return false;
            const ZtVector3 q[4] = {p[0], p[1], p[2], p[3]};
            for (int i = 0; i < bestKept; ++i) p[i] = q[bestKeep[i]];
            n = bestKept;
            return true;
        }
        }
    }
};

bool referenceGjkBoxes(const ZtOBB& oa, const ZtOBB& ob) {
    const PlainBox a(oa), b(ob);
    const f32 margin = ZtCollision::GJK_MARGIN, tolerance = ZtCollision::GJK_TOLERANCE;
    auto support = [&](const ZtVector3& d) { return a.support(d) - b.support(-d) + d * margin; };
    PlainSimplex s;
    ZtVector3 v = a.c - b.c;
    ZtVector3 d = -v;
    d.normalize();
    ZtVector3 w = support(d);
    for (u32 k = 0; k < ZtCollision::MAX_ITERATIONS; ++k) {
        const f32 vv = v.dot(v);
        if (vv - v.dot(w) <= vv * 1e-4f) break;
        // A point already in the simplex adds nothing.
        bool repeated = false;
        for (int i = 0; i < s.n; ++i) {
            const ZtVector3 e = w - s.p[i];
            repeated = repeated || e.dot(e) < 1e-6f;
        }
        if (repeated) break;
        s.p[s.n++] = w;
        if (!s.closest(&v)) return true; // enclosed
        if (v.dot(v) < tolerance) break;
        d = -v;
        d.normalize();
        w = support(d);
    }
    return v.dot(v) < tolerance;
}

// --- Benchmarks. -------------------------------------------------------------------

template <class Query>
void runPool(benchmark::State& state, Query query) {
    u32 hits = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < kCases; ++i) hits += query(i) ? 1u : 0u;
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCases);
}

template <class A, class B>
double agreement(A a, B b) {
    u32 same = 0;
    for (u32 i = 0; i < kCases; ++i) same += a(i) == b(i) ? 1u : 0u;
    return double(same) / kCases;
}

bool engineOBB(u32 i) { return ZtCollision::testOBBOBB(&boxPairs().a[i], &boxPairs().b[i]); }
bool plainOBB(u32 i) { return referenceOBBOBB(boxPairs().a[i], boxPairs().b[i]); }

void BM_OBBOverlap_Engine(benchmark::State& state) {
    runPool(state, engineOBB);
    state.counters["agree"] = agreement(engineOBB, plainOBB);
}
void BM_OBBOverlap_Reference(benchmark::State& state) { runPool(state, plainOBB); }

bool engineRay(u32 i) {
    f32 t = 0.f;
    return ZtCollision::contactRayTriangle(&rayCases().rays[i], &rayCases().triangles[i], &t, nullptr, nullptr);
}
bool plainRay(u32 i) {
    f32 t = 0.f;
    return referenceRayTriangle(rayCases().rays[i], rayCases().triangles[i], &t);
}

void BM_RayTriangle_Engine(benchmark::State& state) {
    runPool(state, engineRay);
    state.counters["agree"] = agreement(engineRay, plainRay);
}
void BM_RayTriangle_Reference(benchmark::State& state) { runPool(state, plainRay); }

struct GjkShapes {
    std::vector<ZtGeomOBB> a, b;
    GjkShapes() : a(kCases), b(kCases) {
        for (u32 i = 0; i < kCases; ++i) {
            a[i].mOBB = boxPairs().a[i];
            b[i].mOBB = boxPairs().b[i];
        }
    }
};

GjkShapes& gjkShapes() {
    static GjkShapes shapes;
    return shapes;
}

bool engineGjk(u32 i) {
    ZtCollisionGjk gjk(ZtCollision::GJK_TOLERANCE, ZtCollision::MAX_ITERATIONS, 0.001f);
    return gjk.contactConvexConvex(&gjkShapes().a[i], &gjkShapes().b[i], nullptr, nullptr);
}
bool plainGjk(u32 i) { return referenceGjkBoxes(boxPairs().a[i], boxPairs().b[i]); }

void BM_GjkBoxBox_Engine(benchmark::State& state) {
    runPool(state, engineGjk);
    state.counters["agree"] = agreement(engineGjk, plainGjk);
}
void BM_GjkBoxBox_Reference(benchmark::State& state) { runPool(state, plainGjk); }

} // namespace

BENCHMARK(BM_OBBOverlap_Engine);
BENCHMARK(BM_OBBOverlap_Reference);
BENCHMARK(BM_RayTriangle_Engine);
BENCHMARK(BM_RayTriangle_Reference);
BENCHMARK(BM_GjkBoxBox_Engine);
BENCHMARK(BM_GjkBoxBox_Reference);
