// Box feature kernels: outcodes, edge numbering and candidate edges, the
// nearest candidate edge to a line or a ray, and the corner, edge and face
// features of a point's region. Features are checked against the box
// geometry itself (which corners lie on which face planes, where a point of
// the region is clamped to) rather than against the kernels' own tables.

#include "framework/geometry/ZtBoxKernels.h"
#include "ZtBoxDistanceReference.h"
#include "tests/RandomCases.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using ztref::toV;
using ztref::toZt;
using ztref::V;

ZtVector3 v3(f32 x, f32 y, f32 z) { return ZtVector3(x, y, z); }
// A box with distinct coordinates on every axis, so that a corner's letters
// can be read back from its coordinates.
const ZtAABB kBox = {v3(-1, -2, -3), v3(4, 5, 6)};

// The letters (m for minpos, M for maxpos) of a corner of kBox.
std::string letters(const ZtVector3& p) {
    std::string s;
    s += p.x == kBox.minpos.x ? 'm' : (p.x == kBox.maxpos.x ? 'M' : '?');
    s += p.y == kBox.minpos.y ? 'm' : (p.y == kBox.maxpos.y ? 'M' : '?');
    s += p.z == kBox.minpos.z ? 'm' : (p.z == kBox.maxpos.z ? 'M' : '?');
    return s;
}
std::string letters(const ZtLineSegment& e) { return letters(e.p0) + "-" + letters(e.p1); }

// A point in the region of an outcode: outside on each named side, at the
// middle of the box on each free axis.
ZtVector3 pointInRegion(u32 code) {
    const auto axis = [code](u32 shift, f32 lo, f32 hi) {
        if (code & (1u << shift)) return lo - 1.5f;
        if (code & (2u << shift)) return hi + 2.5f;
        return (lo + hi) * 0.5f;
    };
    return v3(axis(0, kBox.minpos.x, kBox.maxpos.x), axis(2, kBox.minpos.y, kBox.maxpos.y),
              axis(4, kBox.minpos.z, kBox.maxpos.z));
}

// Nearest box point to p (the region's feature is where its points land).
ZtVector3 clampToBox(const ZtVector3& p) {
    return v3(std::fmin(std::fmax(p.x, kBox.minpos.x), kBox.maxpos.x),
              std::fmin(std::fmax(p.y, kBox.minpos.y), kBox.maxpos.y),
              std::fmin(std::fmax(p.z, kBox.minpos.z), kBox.maxpos.z));
}

u32 bitCount(u32 v) {
    u32 n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

// Valid region codes: at most one bit per axis.
bool isRegion(u32 code) {
    return code < 64 && (code & 3) != 3 && (code & 12) != 12 && (code & 48) != 48;
}

// ---- outcode ----------------------------------------------------------------

TEST(ZtBoxKernelsTest, OutcodeNamesEachSideStrictly) {
    struct Case {
        ZtVector3 p;
        u32 code;
    };
    const Case cases[] = {
        {v3(0, 0, 0), 0},       {v3(-1, -2, -3), 0},    {v3(4, 5, 6), 0},  // inside and corners on the surface
        {v3(-1.001f, 0, 0), 1}, {v3(4.001f, 0, 0), 2},  {v3(0, -2.001f, 0), 4},
        {v3(0, 5.001f, 0), 8},  {v3(0, 0, -3.001f), 16}, {v3(0, 0, 6.001f), 32},
        {v3(-9, -9, 0), 5},     {v3(9, 9, 9), 42},      {v3(-9, 9, -9), 25},
        {v3(4, 5.5f, 6), 8}, // on two face planes, beyond the third
    };
    for (const Case& c : cases) EXPECT_EQ(ZtCollision::outcodeAABBPoint(&kBox, &c.p), c.code) << letters(c.p);
}

// ---- edge numbering and candidate edges -----------------------------------

TEST(ZtBoxKernelsTest, EdgesAreNumberedAsTheBoxTable) {
    const char* expected[12] = {"mMM-MMM", "MMM-MmM", "MmM-mmM", "mmM-mMM", "mMm-MMm", "MMm-Mmm",
                                "Mmm-mmm", "mmm-mMm", "mMm-mMM", "MMm-MMM", "Mmm-MmM", "mmm-mmM"};
    u8 all[12];
    ZtCollision::candidateEdgesAABB(0, all);
    for (u32 k = 0; k < 12; ++k) {
        ZtLineSegment e;
        ASSERT_TRUE(ZtCollision::getAABBEdge(&kBox, &e, all, k));
        EXPECT_EQ(letters(e), expected[k]) << "edge " << k;
        EXPECT_EQ(e.p0.w, 0.f);
        EXPECT_EQ(e.p1.w, 0.f);
    }
}

TEST(ZtBoxKernelsTest, ClearedFlagOrBadNumberLeavesTheSegmentAlone) {
    u8 flags[12] = {};
    flags[3] = 1;
    const ZtLineSegment before{v3(7, 7, 7), v3(8, 8, 8)};
    ZtLineSegment e = before;
    EXPECT_FALSE(ZtCollision::getAABBEdge(&kBox, &e, flags, 2));
    EXPECT_EQ(e.p0, before.p0);
    EXPECT_EQ(e.p1, before.p1);
    EXPECT_FALSE(ZtCollision::getAABBEdge(&kBox, &e, flags, 12));
    EXPECT_EQ(e.p0, before.p0);
    EXPECT_TRUE(ZtCollision::getAABBEdge(&kBox, &e, flags, 3));
    EXPECT_EQ(letters(e), "mmM-mMM");
}

// The four edges of a face are those whose both ends lie in its plane.
std::set<u32> edgesOnFace(u32 bit) {
    u8 all[12];
    ZtCollision::candidateEdgesAABB(0, all);
    std::set<u32> out;
    const u32 axis = bit == 1 || bit == 2 ? 0 : (bit == 4 || bit == 8 ? 1 : 2);
    const bool high = bit == 2 || bit == 8 || bit == 32;
    const auto coord = [axis](const ZtVector3& p) { return axis == 0 ? p.x : (axis == 1 ? p.y : p.z); };
    const f32 plane = coord(high ? kBox.maxpos : kBox.minpos);
    for (u32 k = 0; k < 12; ++k) {
        ZtLineSegment e;
        ZtCollision::getAABBEdge(&kBox, &e, all, k);
        if (coord(e.p0) == plane && coord(e.p1) == plane) out.insert(k);
    }
    return out;
}

std::set<u32> flagged(u32 code) {
    u8 flags[12];
    std::fill(flags, flags + 12, u8(7)); // every flag must be rewritten
    ZtCollision::candidateEdgesAABB(code, flags);
    std::set<u32> out;
    for (u32 k = 0; k < 12; ++k) {
        EXPECT_TRUE(flags[k] == 0 || flags[k] == 1) << "code " << code << " edge " << k;
        if (flags[k]) out.insert(k);
    }
    return out;
}

TEST(ZtBoxKernelsTest, CandidateEdgesAreTheFacesOfTheSetBits) {
    EXPECT_EQ(flagged(0).size(), 12u);
    EXPECT_EQ(flagged(5), (std::set<u32>{2, 3, 6, 7, 8, 10, 11}));
    // Every combination of bits, both bits of one axis included, is the
    // union of the faces of its bits.
    for (u32 code = 1; code < 64; ++code) {
        std::set<u32> expected;
        for (u32 bit = 1; bit < 64; bit <<= 1)
            if (code & bit) {
                const std::set<u32> face = edgesOnFace(bit);
                EXPECT_EQ(face.size(), 4u);
                expected.insert(face.begin(), face.end());
            }
        EXPECT_EQ(flagged(code), expected) << "code " << code;
    }
}

// ---- nearest candidate edge to a line or a ray -----------------------------

ztref::Path edgePath(const ZtLineSegment& e) { return ztref::segmentPath(toV(e.p0), toV(e.p1)); }

TEST(ZtBoxKernelsTest, NearestCandidateEdgeMatchesASearchOverThoseEdges) {
    ztref::Rng rng(0xed9e0117u);
    for (int i = 0; i < randomCases(300); ++i) {
        const u32 code = u32(rng.uniform(0, 64));
        const V from = rng.point(8), dir = rng.direction();
        const ZtLine line{toZt(from), toZt(dir)};
        const ZtRay ray{toZt(from), toZt(dir)};
        // Reference: the smallest distance over the flagged edges, searched.
        u8 flags[12];
        ZtCollision::candidateEdgesAABB(code, flags);
        u8 all[12];
        ZtCollision::candidateEdgesAABB(0, all);
        double bestLine = 1e300, bestRay = 1e300;
        for (u32 k = 0; k < 12; ++k) {
            if (!flags[k]) continue;
            ZtLineSegment e;
            ZtCollision::getAABBEdge(&kBox, &e, all, k);
            const ztref::Path edge = edgePath(e);
            bestLine = std::min(bestLine, ztref::distPathPath(edge, ztref::linePath(toV(line.from), toV(line.dir))));
            bestRay = std::min(bestRay, ztref::distPathPath(edge, ztref::rayPath(toV(ray.from), toV(ray.dir))));
        }
        f32 tLine = -1, tRay = -1;
        const f32 dLine = ZtCollision::distSqAABBEdgesLine(&kBox, &line, code, &tLine);
        const f32 dRay = ZtCollision::distSqAABBEdgesRay(&kBox, &ray, code, &tRay);
        EXPECT_NEAR(std::sqrt(dLine), bestLine, 2e-3) << "case " << i << " code " << code;
        EXPECT_NEAR(std::sqrt(dRay), bestRay, 2e-3) << "case " << i << " code " << code;
        EXPECT_GE(tRay, 0.f);
        // The reported parameter is where the line or ray comes that close
        // to one of the candidate edges.
        double atLine = 1e300, atRay = 1e300;
        for (u32 k = 0; k < 12; ++k) {
            if (!flags[k]) continue;
            ZtLineSegment e;
            ZtCollision::getAABBEdge(&kBox, &e, all, k);
            atLine = std::min(atLine, ztref::distPointPath(from + dir * tLine, edgePath(e)));
            atRay = std::min(atRay, ztref::distPointPath(from + dir * tRay, edgePath(e)));
        }
        EXPECT_NEAR(atLine, bestLine, 2e-3) << "case " << i;
        EXPECT_NEAR(atRay, bestRay, 2e-3) << "case " << i;
    }
}

TEST(ZtBoxKernelsTest, TieKeepsTheLowerEdgeNumber) {
    // A line along +x above the top face: edges 8 (x min, y max) and 9
    // (x max, y max) both lie 1 below it; 8 comes first and supplies t.
    const ZtLine line{v3(-10, 6, 1.5f), v3(1, 0, 0)};
    f32 t = 0;
    EXPECT_FLOAT_EQ(ZtCollision::distSqAABBEdgesLine(&kBox, &line, 3, &t), 1.f);
    EXPECT_FLOAT_EQ(t, 9.f); // x = -1
    const ZtRay ray{v3(-10, 6, 1.5f), v3(1, 0, 0)};
    EXPECT_FLOAT_EQ(ZtCollision::distSqAABBEdgesRay(&kBox, &ray, 3, &t), 1.f);
    EXPECT_FLOAT_EQ(t, 9.f);
    // Reversed, the same edge 8 still wins although the ray meets edge 9
    // first.
    const ZtLine back{v3(10, 6, 1.5f), v3(-1, 0, 0)};
    EXPECT_FLOAT_EQ(ZtCollision::distSqAABBEdgesLine(&kBox, &back, 3, &t), 1.f);
    EXPECT_FLOAT_EQ(t, 11.f);
}

TEST(ZtBoxKernelsTest, NoCandidateEdgeGivesFloatMaxAndLeavesTAlone) {
    // Bits above the six face bits name no face.
    const ZtLine line{v3(0, 9, 0), v3(1, 0, 0)};
    const ZtRay ray{v3(0, 9, 0), v3(1, 0, 0)};
    f32 t = 42.f;
    EXPECT_EQ(ZtCollision::distSqAABBEdgesLine(&kBox, &line, 64, &t), 3.4028235e38f);
    EXPECT_EQ(ZtCollision::distSqAABBEdgesRay(&kBox, &ray, 64, &t), 3.4028235e38f);
    EXPECT_EQ(t, 42.f);
    // A null parameter output is allowed.
    EXPECT_FLOAT_EQ(ZtCollision::distSqAABBEdgesLine(&kBox, &line, 0, nullptr), 16.f);
}

// ---- region features ---------------------------------------------------------

TEST(ZtBoxKernelsTest, RegionCornerIsWhereTheRegionClampsTo) {
    u32 corners = 0;
    for (u32 code = 0; code < 70; ++code) {
        ZtVector3 out = v3(77, 77, 77);
        const bool ok = ZtCollision::getAABBRegionCorner(&out, &kBox, code);
        const bool isCorner = isRegion(code) && bitCount(code) == 3;
        ASSERT_EQ(ok, isCorner) << "code " << code;
        if (!ok) {
            EXPECT_EQ(out, v3(77, 77, 77)) << "code " << code;
            continue;
        }
        ++corners;
        EXPECT_EQ(out, clampToBox(pointInRegion(code))) << "code " << code;
    }
    EXPECT_EQ(corners, 8u);
    ZtVector3 c;
    ASSERT_TRUE(ZtCollision::getAABBRegionCorner(&c, &kBox, 21));
    EXPECT_EQ(letters(c), "mmm");
    ASSERT_TRUE(ZtCollision::getAABBRegionCorner(&c, &kBox, 42));
    EXPECT_EQ(letters(c), "MMM");
}

TEST(ZtBoxKernelsTest, RegionEdgeRunsAlongTheFreeAxisFromMinToMax) {
    u32 edges = 0;
    for (u32 code = 0; code < 70; ++code) {
        const ZtLineSegment before{v3(7, 7, 7), v3(8, 8, 8)};
        ZtLineSegment e = before;
        const bool ok = ZtCollision::getAABBRegionEdge(&e, &kBox, code);
        ASSERT_EQ(ok, isRegion(code) && bitCount(code) == 2) << "code " << code;
        if (!ok) {
            EXPECT_EQ(e.p0, before.p0);
            EXPECT_EQ(e.p1, before.p1);
            continue;
        }
        ++edges;
        // The region's points clamp onto this edge; its ends differ only on
        // the free axis, p0 at minpos and p1 at maxpos.
        const ZtVector3 q = clampToBox(pointInRegion(code));
        EXPECT_LT(ztref::distPointPath(toV(q), edgePath(e)), 1e-9) << "code " << code;
        const ZtVector3 d = e.p1 - e.p0;
        EXPECT_EQ(int(d.x != 0) + int(d.y != 0) + int(d.z != 0), 1) << "code " << code;
        EXPECT_GT(d.x + d.y + d.z, 0.f) << "code " << code;
    }
    EXPECT_EQ(edges, 12u);
    ZtLineSegment e;
    ASSERT_TRUE(ZtCollision::getAABBRegionEdge(&e, &kBox, 5));
    EXPECT_EQ(letters(e), "mmm-mmM");
    ASSERT_TRUE(ZtCollision::getAABBRegionEdge(&e, &kBox, 20));
    EXPECT_EQ(letters(e), "mmm-Mmm");
    ASSERT_TRUE(ZtCollision::getAABBRegionEdge(&e, &kBox, 40));
    EXPECT_EQ(letters(e), "mMM-MMM");
}

TEST(ZtBoxKernelsTest, FaceCornersCycleAroundTheFace) {
    const struct {
        u32 code;
        const char* corners;
    } table[] = {{1, "mmm mmM mMM mMm"}, {2, "Mmm MmM MMM MMm"}, {4, "mmm mmM MmM Mmm"},
                 {8, "mMm mMM MMM MMm"}, {16, "mmm Mmm MMm mMm"}, {32, "mMM MMM MmM mmM"}};
    for (const auto& row : table) {
        ZtVector3 c[4];
        ASSERT_TRUE(ZtCollision::getAABBFaceCorners(&c[0], &c[1], &c[2], &c[3], &kBox, row.code));
        EXPECT_EQ(letters(c[0]) + " " + letters(c[1]) + " " + letters(c[2]) + " " + letters(c[3]), row.corners);
        // Each corner lies on the face (where the region's points clamp)
        // and neighbours in the cycle share an edge (differ on one axis).
        const ZtVector3 onFace = clampToBox(pointInRegion(row.code));
        for (u32 i = 0; i < 4; ++i) {
            const ZtVector3 d = c[(i + 1) & 3] - c[i];
            EXPECT_EQ(int(d.x != 0) + int(d.y != 0) + int(d.z != 0), 1) << "code " << row.code;
            const ZtVector3 r = c[i] - onFace;
            EXPECT_EQ(int(r.x == 0) + int(r.y == 0) + int(r.z == 0), 1) << "code " << row.code;
        }
    }
    for (u32 code : {0u, 3u, 5u, 12u, 21u, 48u, 64u}) {
        ZtVector3 c[4] = {v3(9, 9, 9), v3(9, 9, 9), v3(9, 9, 9), v3(9, 9, 9)};
        EXPECT_FALSE(ZtCollision::getAABBFaceCorners(&c[0], &c[1], &c[2], &c[3], &kBox, code)) << code;
        for (const ZtVector3& p : c) EXPECT_EQ(p, v3(9, 9, 9));
    }
}

TEST(ZtBoxKernelsTest, RegionEdgesBorderTheRegion) {
    for (u32 code = 0; code < 70; ++code) {
        ZtLineSegment out[4];
        const u32 n = ZtCollision::getAABBRegionEdges(out, &kBox, code);
        // Four face edges, one edge, three corner edges; nothing otherwise.
        const u32 byBits[4] = {0, 4, 1, 3};
        const u32 expected = isRegion(code) ? byBits[bitCount(code)] : 0;
        ASSERT_EQ(n, expected) << "code " << code;
        // Every edge written touches the feature the region clamps onto,
        // and the edges are distinct box edges.
        const ZtVector3 q = clampToBox(pointInRegion(code));
        std::set<std::string> seen;
        for (u32 i = 0; i < n; ++i) {
            const std::string name = letters(out[i]);
            EXPECT_EQ(name.find('?'), std::string::npos) << name;
            const ZtVector3 d = out[i].p1 - out[i].p0;
            EXPECT_EQ(int(d.x != 0) + int(d.y != 0) + int(d.z != 0), 1) << "code " << code << " " << name;
            EXPECT_TRUE(seen.insert(name).second) << name;
            if (bitCount(code) == 3) {
                EXPECT_EQ(out[i].p0, q) << "corner edges leave the corner";
            }
            if (bitCount(code) == 1) {
                // On the face plane of the region.
                const ZtVector3 r0 = out[i].p0 - q, r1 = out[i].p1 - q;
                const u32 axis = (code & 3) ? 0 : ((code & 12) ? 1 : 2);
                EXPECT_EQ(axis == 0 ? r0.x : (axis == 1 ? r0.y : r0.z), 0.f);
                EXPECT_EQ(axis == 0 ? r1.x : (axis == 1 ? r1.y : r1.z), 0.f);
                if (i > 0) {
                    EXPECT_EQ(out[i].p0, out[i - 1].p1) << "face edges form a cycle";
                }
            }
        }
        if (bitCount(code) == 1 && n == 4) {
            EXPECT_EQ(out[3].p1, out[0].p0);
        }
    }
    ZtLineSegment out[4];
    ASSERT_EQ(ZtCollision::getAABBRegionEdges(out, &kBox, 5), 1u);
    EXPECT_EQ(letters(out[0]), "mmm-mmM");
    ASSERT_EQ(ZtCollision::getAABBRegionEdges(out, &kBox, 21), 3u);
    EXPECT_EQ(letters(out[0]) + " " + letters(out[1]) + " " + letters(out[2]), "mmm-Mmm mmm-mMm mmm-mmM");
    ASSERT_EQ(ZtCollision::getAABBRegionEdges(out, &kBox, 22), 3u);
    EXPECT_EQ(letters(out[0]) + " " + letters(out[1]) + " " + letters(out[2]), "Mmm-mmm Mmm-MMm Mmm-MmM");
    ASSERT_EQ(ZtCollision::getAABBRegionEdges(out, &kBox, 42), 3u);
    EXPECT_EQ(letters(out[0]) + " " + letters(out[1]) + " " + letters(out[2]), "MMM-mMM MMM-MmM MMM-MMm");
    ASSERT_EQ(ZtCollision::getAABBRegionEdges(out, &kBox, 1), 4u);
    EXPECT_EQ(letters(out[0]) + " " + letters(out[1]) + " " + letters(out[2]) + " " + letters(out[3]),
              "mmm-mmM mmM-mMM mMM-mMm mMm-mmm");
}

} // namespace
