// Box pairs: the contact of two axis-aligned boxes, and the separating-axis
// kernel of two oriented boxes with its test and contact entry points.

#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionVecOps.h"
#include "framework/geometry/ZtGeomKernels.h"

#include <bit>
#include <cmath>

namespace ZtCollision {

namespace {

f32 comp(const ZtVector3& v, u32 i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
void setComp(ZtVector3& v, u32 i, f32 value) {
    if (i == 0)
        v.x = value;
    else if (i == 1)
        v.y = value;
    else
        v.z = value;
}
ZtVector3 axisVector(u32 i, f32 sign) {
    ZtVector3 v;
    setComp(v, i, sign);
    return v;
}

using ZtCollisionVec::normalized;

void write(Contact* c, const ZtVector3& p, const ZtVector3& n, f32 distance, u8 hit) {
    if (c != nullptr) c->set(p, n, distance, 0.f, hit);
}

// The index of the largest of three values; ties go to the later axis
// (axis 2 unless v2 is below the larger of v0 and v1; between 0 and 1, axis
// 0 only when v1 < v0).
u32 largestOfThree(f32 v0, f32 v1, f32 v2) {
    const u32 k01 = v1 < v0 ? 0u : 1u;
    const f32 w01 = k01 == 0 ? v0 : v1;
    return v2 < w01 ? k01 : 2u;
}

// ---------------------------------------------------------------------------
// Axis-aligned boxes.
// ---------------------------------------------------------------------------

// The two in-plane axes (u, v) of a face perpendicular to axis k.
void planeAxes(u32 k, u32& u, u32& v) {
    u = k == 0 ? 1u : 0u;
    v = k == 2 ? 1u : 2u;
}

// The four corners of the face of `box` perpendicular to axis k (on the max
// side when `positive`), in the face corner order: (min,min), (min,max),
// (max,max), (max,min) over the in-plane axes for the x and y faces and for
// -z; the +z face runs (min,max), (max,max), (max,min), (min,min).
void faceCorners(const ZtAABB* box, u32 k, bool positive, ZtVector3 out[4]) {
    // Per corner: (u side, v side), 1 for maxpos.
    static constexpr u8 kOrders[3][4][2] = {
        {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, // x and y faces
        {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, // -z
        {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, // +z
    };
    const u8(*order)[2] = kOrders[k != 2 ? 0 : (positive ? 2 : 1)];
    u32 ua, va;
    planeAxes(k, ua, va);
    const f32 own = positive ? comp(box->maxpos, k) : comp(box->minpos, k);
    for (u32 i = 0; i < 4; ++i) {
        ZtVector3 c;
        setComp(c, k, own);
        setComp(c, ua, order[i][0] ? comp(box->maxpos, ua) : comp(box->minpos, ua));
        setComp(c, va, order[i][1] ? comp(box->maxpos, va) : comp(box->minpos, va));
        out[i] = c;
    }
}

bool insideBox(const ZtAABB* box, const ZtVector3& p) {
    return box->minpos.x <= p.x && p.x <= box->maxpos.x && box->minpos.y <= p.y && p.y <= box->maxpos.y &&
           box->minpos.z <= p.z && p.z <= box->maxpos.z;
}

bool insideOnAxes(const ZtAABB* box, const ZtVector3& p, u32 ua, u32 va) {
    return comp(box->minpos, ua) <= comp(p, ua) && comp(p, ua) <= comp(box->maxpos, ua) &&
           comp(box->minpos, va) <= comp(p, va) && comp(p, va) <= comp(box->maxpos, va);
}

// A point of the overlap of the two boxes' extents on the in-plane axes,
// placed at `own` on axis k: the low corner of the overlap rectangle, where
// an edge of one face crosses an edge of the other when the faces cross.
ZtVector3 overlapCorner(const ZtAABB* a, const ZtAABB* b, u32 k, f32 own) {
    u32 ua, va;
    planeAxes(k, ua, va);
    ZtVector3 p;
    setComp(p, k, own);
    setComp(p, ua, std::fmax(comp(a->minpos, ua), comp(b->minpos, ua)));
    setComp(p, va, std::fmax(comp(a->minpos, va), comp(b->minpos, va)));
    return p;
}

// Closest points of the two edges a0-a1 and b0-b1, as points; an edge of zero
// length is its start point.
void closestEdgePoints(const ZtVector3& a0, const ZtVector3& a1, const ZtVector3& b0, const ZtVector3& b1,
                       ZtVector3& pa, ZtVector3& pb) {
    const ZtLineSegment ea{a0, a1};
    const ZtLineSegment eb{b0, b1};
    const ZtVector3 ua = normalized(a1 - a0);
    const ZtVector3 ub = normalized(b1 - b0);
    const bool aPoint = (a1 - a0).dot(a1 - a0) == 0.f;
    const bool bPoint = (b1 - b0).dot(b1 - b0) == 0.f;
    f32 s = 0.f;
    f32 t = 0.f;
    if (aPoint && bPoint) {
        // both points: nothing to search
    } else if (aPoint) {
        distSqLineSegmentPoint(&eb, &a0, &t);
    } else if (bPoint) {
        distSqLineSegmentPoint(&ea, &b0, &s);
    } else {
        distSqLineSegmentLineSegment(&ea, &eb, &s, &t);
    }
    pa = a0 + ua * s;
    pb = b0 + ub * t;
}

// ---------------------------------------------------------------------------
// Oriented boxes.
// ---------------------------------------------------------------------------

// Squared axis lengths this close to 1 count as unit.
constexpr f32 UNIT_SLACK = 4e-6f;
// Edge axes shorter than this (squared) take no part in the contact choice.
constexpr f32 EDGE_AXIS_MIN_SQ = 1.0000001e-6f;
// An edge axis must beat the best face axis by this factor to be chosen.
constexpr f32 EDGE_BIAS = 1.05f;
// A clipped incident point counts as touching from this depth on.
constexpr f32 FACE_CONTACT_SLACK = -0.001f;
static_assert(std::bit_cast<u32>(EDGE_AXIS_MIN_SQ) == 0x358637BEu);
static_assert(std::bit_cast<u32>(EDGE_BIAS) == 0x3F866666u);
static_assert(std::bit_cast<u32>(FACE_CONTACT_SLACK) == 0xBA83126Fu);

// What the kernel reads of one oriented box. The box's inverse rotation is
// taken from its rows: for axes that are orthogonal (the records' rule) the
// inverse of the frame maps a world direction d to (d . X_k / |X_k|^2), the
// same result as the general 4 x 4 inverse without its cost; unit axes (the
// usual case) need no division at all. A frame whose determinant is exactly
// 0 stands in as the identity, as the general inverse would give.
struct BoxData {
    const ZtOBB* box;
    ZtVector3 axis[3];
    ZtVector3 inv[3]; // inverse rotation: local k = d . inv[k]
    ZtVector3 c;
    f32 e[3];
    bool unit; // the axes are unit length (within rounding) and inv = axis

    explicit BoxData(const ZtOBB* b) : box(b) {
        const ZtMatrix& m = b->coord;
        for (u32 i = 0; i < 3; ++i) axis[i] = ZtVector3(m.m[i][0], m.m[i][1], m.m[i][2]);
        c = ZtVector3(m.m[3][0], m.m[3][1], m.m[3][2]);
        e[0] = b->extent.x;
        e[1] = b->extent.y;
        e[2] = b->extent.z;
        const f32 det = axis[0].dot(axis[1].cross(axis[2])) * m.m[3][3];
        if (det == 0.f || !std::isfinite(det)) {
            inv[0] = ZtVector3(1.f, 0.f, 0.f);
            inv[1] = ZtVector3(0.f, 1.f, 0.f);
            inv[2] = ZtVector3(0.f, 0.f, 1.f);
            unit = false;
            return;
        }
        const f32 l0 = axis[0].dot(axis[0]), l1 = axis[1].dot(axis[1]), l2 = axis[2].dot(axis[2]);
        unit = std::fabs(l0 - 1.f) <= UNIT_SLACK && std::fabs(l1 - 1.f) <= UNIT_SLACK && std::fabs(l2 - 1.f) <= UNIT_SLACK;
        if (unit) {
            for (u32 k = 0; k < 3; ++k) inv[k] = axis[k];
        } else {
            inv[0] = axis[0] * (1.f / l0);
            inv[1] = axis[1] * (1.f / l1);
            inv[2] = axis[2] * (1.f / l2);
        }
    }
    // A world direction in the box frame.
    ZtVector3 toLocal(const ZtVector3& d) const { return {d.dot(inv[0]), d.dot(inv[1]), d.dot(inv[2])}; }
};

// The two boxes in each other's frames: R[i][j] is A's axis i in B's frame
// (each row normalised), tA and tB the centre offset cB - cA in A's and in
// B's frame.
struct PairFrame {
    f32 R[3][3];
    f32 absR[3][3];
    f32 tA[3];
    f32 tB[3];

    PairFrame(const BoxData& A, const BoxData& B) {
        const bool unit = A.unit && B.unit;
        for (u32 i = 0; i < 3; ++i) {
            ZtVector3 n = B.toLocal(A.axis[i]);
            // Rows of two unit frames are unit already, within rounding.
            if (!unit) n.normalize();
            R[i][0] = n.x;
            R[i][1] = n.y;
            R[i][2] = n.z;
            for (u32 j = 0; j < 3; ++j) absR[i][j] = std::fabs(R[i][j]);
        }
        const ZtVector3 T = B.c - A.c;
        const ZtVector3 a = A.toLocal(T);
        tA[0] = a.x;
        tA[1] = a.y;
        tA[2] = a.z;
        if (unit) {
            // B's frame from A's: through R, as the frames are orthonormal.
            for (u32 j = 0; j < 3; ++j) tB[j] = a.x * R[0][j] + a.y * R[1][j] + a.z * R[2][j];
        } else {
            const ZtVector3 b = B.toLocal(T);
            tB[0] = b.x;
            tB[1] = b.y;
            tB[2] = b.z;
        }
    }
};

// Test mode of the kernel: whether any of the 15 axes separates the boxes,
// in the kernel's order (A's faces, B's faces, then the edge axes one axis of
// A at a time). Edge axes of (nearly) parallel edges separate nothing.
bool anyAxisSeparates(const BoxData& A, const BoxData& B, const PairFrame& F) {
    const f32(&R)[3][3] = F.R;
    const f32(&absR)[3][3] = F.absR;
    bool separated = false;
    for (u32 i = 0; i < 3; ++i)
        separated |= std::fabs(F.tA[i]) - (A.e[i] + absR[i][0] * B.e[0] + absR[i][1] * B.e[1] + absR[i][2] * B.e[2]) > 0.f;
    if (separated) return true;
    for (u32 j = 0; j < 3; ++j)
        separated |= std::fabs(F.tB[j]) - (B.e[j] + absR[0][j] * A.e[0] + absR[1][j] * A.e[1] + absR[2][j] * A.e[2]) > 0.f;
    if (separated) return true;
    for (u32 i = 0; i < 3; ++i) {
        const u32 i1 = i == 2 ? 0u : i + 1;
        const u32 i2 = i == 0 ? 2u : i - 1;
        for (u32 j = 0; j < 3; ++j) {
            const u32 j1 = j == 2 ? 0u : j + 1;
            const u32 j2 = j == 0 ? 2u : j - 1;
            // A_i x B_j in A's frame has the components R[i1][j] and
            // R[i2][j] (the third is 0); T along it:
            const f32 tl = F.tA[i2] * R[i1][j] - F.tA[i1] * R[i2][j];
            const f32 rA = A.e[i1] * absR[i2][j] + A.e[i2] * absR[i1][j];
            const f32 rB = B.e[j1] * absR[i][j2] + B.e[j2] * absR[i][j1];
            if (std::fabs(tl) - (rA + rB) > 0.f)
                separated |= R[i1][j] * R[i1][j] + R[i2][j] * R[i2][j] > EDGE_AXIS_MIN_SQ;
        }
        if (separated) return true;
    }
    return false;
}

// The two axes other than k, in increasing order.
void otherAxes(u32 k, u32& k1, u32& k2) {
    k1 = k == 0 ? 1u : 0u;
    k2 = k == 2 ? 1u : 2u;
}

ZtPlane clipPlane(const ZtVector3& n, f32 d) {
    ZtPlane p;
    p.normal = n;
    p.d = d;
    return p;
}

ZtOBB orientedOf(const ZtAABB* box) {
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    ZtOBB o;
    o.coord = ZtMatrix::identity();
    o.coord.m[3][0] = c.x;
    o.coord.m[3][1] = c.y;
    o.coord.m[3][2] = c.z;
    o.extent = box->maxpos - c;
    return o;
}

} // namespace

bool contactAABBAABB(const ZtAABB* a, const ZtAABB* b, Contact* onA, Contact* onB, bool findPoints,
                     bool fillSeparated) {
    bool overlapAxis[3];
    u32 overlapCount = 0;
    for (u32 k = 0; k < 3; ++k) {
        overlapAxis[k] = comp(a->minpos, k) <= comp(b->maxpos, k) && comp(b->minpos, k) <= comp(a->maxpos, k);
        if (overlapAxis[k]) ++overlapCount;
    }

    if (overlapCount == 3) {
        const ZtVector3 plus = b->minpos - a->maxpos;  // b toward +k
        const ZtVector3 minus = a->minpos - b->maxpos; // b toward -k
        const u32 kPlus = largestOfThree(plus.x, plus.y, plus.z);
        const u32 kMinus = largestOfThree(minus.x, minus.y, minus.z);
        const bool takePlus = comp(plus, kPlus) > comp(minus, kMinus);
        const u32 k = takePlus ? kPlus : kMinus;
        const f32 sep = takePlus ? comp(plus, kPlus) : comp(minus, kMinus);
        const ZtVector3 n = axisVector(k, takePlus ? 1.f : -1.f);

        ZtVector3 pointA;
        ZtVector3 pointB;
        if (findPoints) {
            ZtVector3 ca[4];
            ZtVector3 cb[4];
            faceCorners(a, k, takePlus, ca);
            faceCorners(b, k, !takePlus, cb);
            bool found = false;
            for (u32 i = 0; i < 4 && !found; ++i) {
                if (insideBox(b, ca[i])) {
                    pointA = ca[i];
                    pointB = ca[i] + n * sep;
                    found = true;
                } else if (insideBox(a, cb[i])) {
                    pointB = cb[i];
                    pointA = cb[i] - n * sep;
                    found = true;
                }
            }
            if (!found) {
                // The faces cross without a corner of either inside the
                // other box: a crossing point of their edges.
                pointA = overlapCorner(a, b, k, comp(ca[0], k));
                pointB = pointA + n * sep;
            }
        }
        write(onA, pointA, n, sep, 1);
        write(onB, pointB, -n, sep, 1);
        return true;
    }

    if (!fillSeparated) return false;

    ZtVector3 pointA;
    ZtVector3 pointB;
    ZtVector3 n;
    f32 distance = 0.f;
    const ZtVector3 cA = (a->minpos + a->maxpos) * 0.5f;
    const ZtVector3 cB = (b->minpos + b->maxpos) * 0.5f;
    const ZtVector3 dc = cB - cA;

    if (overlapCount == 2) {
        // Face region: the one separating axis s.
        const u32 s = !overlapAxis[0] ? 0u : (!overlapAxis[1] ? 1u : 2u);
        const f32 gMinus = std::fabs(comp(a->minpos, s) - comp(b->maxpos, s));
        const f32 gPlus = std::fabs(comp(a->maxpos, s) - comp(b->minpos, s));
        // Two boxes flat along s have equal gaps either way: the side on
        // which b lies decides, so that the normal still points toward b.
        const bool positive = gPlus < gMinus || (gPlus == gMinus && comp(b->minpos, s) > comp(a->maxpos, s));
        const f32 gap = positive ? gPlus : gMinus;
        n = axisVector(s, positive ? 1.f : -1.f);
        distance = gap;
        if (findPoints) {
            u32 ua, va;
            planeAxes(s, ua, va);
            ZtVector3 c[4];
            ZtVector3 d[4];
            faceCorners(a, s, positive, c);
            faceCorners(b, s, !positive, d);
            bool found = false;
            for (u32 i = 0; i < 4 && !found; ++i) {
                if (insideOnAxes(b, c[i], ua, va)) {
                    pointA = c[i];
                    pointB = pointA + n * gap;
                    found = true;
                }
            }
            for (u32 i = 0; i < 4 && !found; ++i) {
                if (insideOnAxes(a, d[i], ua, va)) {
                    pointB = d[i];
                    pointA = pointB - n * gap;
                    found = true;
                }
            }
            if (!found) {
                // The faces cross: the edge pair whose distance is the gap.
                static constexpr u8 kPairs[4][4] = {{0, 1, 0, 3}, {2, 3, 1, 2}, {0, 3, 0, 1}, {1, 2, 2, 3}};
                const f32 gapSq = gap * gap;
                for (const auto& pair : kPairs) {
                    const ZtLineSegment edgeA{c[pair[0]], c[pair[1]]};
                    const ZtLineSegment edgeB{d[pair[2]], d[pair[3]]};
                    f32 sA = 0.f;
                    const f32 dsq = distSqLineSegmentLineSegment(&edgeA, &edgeB, &sA, nullptr);
                    if (std::fabs(dsq - gapSq) < EPSILON) {
                        pointA = edgeA.p0 + normalized(edgeA.p1 - edgeA.p0) * sA;
                        pointB = pointA + n * gap;
                        found = true;
                        break;
                    }
                }
            }
            if (!found) {
                // Precision lost on the squared values: a point of the
                // overlap of the two faces' projections.
                pointA = overlapCorner(a, b, s, comp(c[0], s));
                pointB = pointA + n * gap;
            }
        }
    } else if (overlapCount == 1) {
        // Edge region: the one overlapping axis o, the edges along it.
        const u32 o = overlapAxis[0] ? 0u : (overlapAxis[1] ? 1u : 2u);
        ZtVector3 a0, b0;
        for (u32 s = 0; s < 3; ++s) {
            if (s == o) continue;
            const bool towardPlus = comp(dc, s) >= 0.f;
            setComp(a0, s, towardPlus ? comp(a->maxpos, s) : comp(a->minpos, s));
            setComp(b0, s, towardPlus ? comp(b->minpos, s) : comp(b->maxpos, s));
        }
        ZtVector3 a1 = a0;
        ZtVector3 b1 = b0;
        setComp(a0, o, comp(a->minpos, o));
        setComp(a1, o, comp(a->maxpos, o));
        setComp(b0, o, comp(b->minpos, o));
        setComp(b1, o, comp(b->maxpos, o));
        closestEdgePoints(a0, a1, b0, b1, pointA, pointB);
        const ZtVector3 d = pointB - pointA;
        distance = d.length();
        n = normalized(d);
    } else {
        // Corner region: the nearest corners.
        for (u32 k = 0; k < 3; ++k) {
            setComp(pointA, k, comp(dc, k) > 0.f ? comp(a->maxpos, k) : comp(a->minpos, k));
            setComp(pointB, k, comp(dc, k) < 0.f ? comp(b->maxpos, k) : comp(b->minpos, k));
        }
        const ZtVector3 d = pointB - pointA;
        distance = d.length();
        n = normalized(d);
    }
    if (!findPoints) {
        pointA = ZtVector3();
        pointB = ZtVector3();
    }
    write(onA, pointA, n, distance, 0);
    write(onB, pointB, -n, distance, 0);
    return false;
}

bool collideOBBOBB(const ZtOBB* a, const ZtOBB* b, Contact* onA, Contact* onB, bool stopAtSeparation,
                   bool makeContact) {
    // Both records are required; a missing one is replaced by scratch so
    // that a careless caller cannot make the kernel write through null.
    Contact scratchA, scratchB;
    if (onA == nullptr) onA = &scratchA;
    if (onB == nullptr) onB = &scratchB;
    onA->hit = 0;
    onB->hit = 0;

    const BoxData A(a);
    const BoxData B(b);
    const PairFrame F(A, B);
    // 1-4. Test mode: false at the first separating axis.
    if (stopAtSeparation || !makeContact) return !anyAxisSeparates(A, B, F);

    const f32(&R)[3][3] = F.R;
    const f32(&absR)[3][3] = F.absR;
    const f32(&tA)[3] = F.tA;
    const f32(&tB)[3] = F.tB;
    bool overlap = true;
    // A separating axis ends test mode; contact mode goes on without overlap.
    const auto stopsAtSeparation = [&]() {
        if (stopAtSeparation || !makeContact) return true;
        overlap = false;
        return false;
    };

    // The best face axis so far.
    struct Face {
        bool ofA;
        u32 k;
        f32 s;
        ZtVector3 axis;
        f32 projection;
    };

    // 1. Face axes of A.
    f32 sA[3];
    for (u32 i = 0; i < 3; ++i)
        sA[i] = std::fabs(tA[i]) - (A.e[i] + absR[i][0] * B.e[0] + absR[i][1] * B.e[1] + absR[i][2] * B.e[2]);
    const u32 ia = largestOfThree(sA[0], sA[1], sA[2]);
    if (sA[ia] > 0.f && stopsAtSeparation()) return false;
    Face face{true, ia, sA[ia], A.axis[ia], tA[ia]};

    // 2. Face axes of B.
    f32 sB[3];
    for (u32 j = 0; j < 3; ++j)
        sB[j] = std::fabs(tB[j]) - (B.e[j] + absR[0][j] * A.e[0] + absR[1][j] * A.e[1] + absR[2][j] * A.e[2]);
    const u32 jb = largestOfThree(sB[0], sB[1], sB[2]);
    if (sB[jb] > 0.f && stopsAtSeparation()) return false;
    if (sB[jb] > face.s) face = Face{false, jb, sB[jb], B.axis[jb], tB[jb]};

    // 3. Edge axes A_i x B_j in A's frame, one group of three per axis of A.
    ZtVector3 L[3][3];
    f32 TL[3][3];
    f32 sE[3][3];
    for (u32 i = 0; i < 3; ++i) {
        const u32 i1 = (i + 1) % 3;
        const u32 i2 = (i + 2) % 3;
        bool separates = false;
        for (u32 j = 0; j < 3; ++j) {
            const u32 j1 = (j + 1) % 3;
            const u32 j2 = (j + 2) % 3;
            switch (i) {
            case 0:
                L[i][j] = ZtVector3(0.f, -R[2][j], R[1][j]);
                TL[i][j] = tA[2] * R[1][j] - tA[1] * R[2][j];
                break;
            case 1:
                L[i][j] = ZtVector3(R[2][j], 0.f, -R[0][j]);
                TL[i][j] = tA[0] * R[2][j] - tA[2] * R[0][j];
                break;
            default:
                L[i][j] = ZtVector3(-R[1][j], R[0][j], 0.f);
                TL[i][j] = tA[1] * R[0][j] - tA[0] * R[1][j];
                break;
            }
            const f32 rA = A.e[i1] * absR[i2][j] + A.e[i2] * absR[i1][j];
            const f32 rB = B.e[j1] * absR[i][j2] + B.e[j2] * absR[i][j1];
            sE[i][j] = std::fabs(TL[i][j]) - (rA + rB);
            // An axis from two (nearly) parallel edges is rounding noise in
            // both its direction and its separation; the face axes already
            // cover such a pair, so it separates nothing (the contact choice
            // below skips it too).
            if (sE[i][j] > 0.f && L[i][j].dot(L[i][j]) > EDGE_AXIS_MIN_SQ) separates = true;
        }
        if (separates && stopsAtSeparation()) return false;
    }

    // 4. Test mode ends here.
    if (!makeContact) return true;

    // 5. The best edge axis by normalised separation; an exact tie clears the
    // choice until a later axis is strictly better.
    f32 bestEdge = -FLOAT_MAX;
    bool edgeChosen = false;
    u32 ei = 0, ej = 0;
    f32 edgeLength = 1.f;
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 3; ++j) {
            const f32 lengthSq = L[i][j].dot(L[i][j]);
            if (!(lengthSq > EDGE_AXIS_MIN_SQ)) continue;
            const f32 length = std::sqrt(lengthSq);
            const f32 s = sE[i][j] / length;
            if (s > bestEdge) {
                bestEdge = s;
                edgeChosen = true;
                ei = i;
                ej = j;
                edgeLength = length;
            } else if (s == bestEdge) {
                edgeChosen = false;
            }
        }
    }

    // 6-7. The contact axis, turned to point from A toward B.
    const bool edgeContact = edgeChosen && bestEdge * EDGE_BIAS > face.s;
    ZtVector3 n;
    f32 projection;
    if (edgeContact) {
        const ZtVector3 nLocal = L[ei][ej] * (1.f / edgeLength);
        n = A.axis[0] * nLocal.x + A.axis[1] * nLocal.y + A.axis[2] * nLocal.z;
        projection = TL[ei][ej];
    } else {
        n = face.axis;
        projection = face.projection;
    }
    if (projection < 0.f) n = -n;

    if (edgeContact) {
        // 8. A's corner deepest along n and its edge along A_i back into A.
        ZtVector3 pA = A.c;
        for (u32 k = 0; k < 3; ++k) pA = n.dot(A.axis[k]) > 0.f ? pA + A.axis[k] * A.e[k] : pA - A.axis[k] * A.e[k];
        const ZtVector3 dA = n.dot(A.axis[ei]) > 0.f ? -A.axis[ei] : A.axis[ei];
        const ZtLineSegment edgeA{pA, pA + dA * (2.f * A.e[ei])};
        // 9. B's corner deepest along -n and its edge along B_j.
        ZtVector3 qB = B.c;
        for (u32 k = 0; k < 3; ++k) qB = n.dot(B.axis[k]) <= 0.f ? qB + B.axis[k] * B.e[k] : qB - B.axis[k] * B.e[k];
        const ZtVector3 dB = n.dot(B.axis[ej]) <= 0.f ? -B.axis[ej] : B.axis[ej];
        const ZtLineSegment edgeB{qB, qB + dB * (2.f * B.e[ej])};

        f32 sAlong = 0.f;
        f32 sBlong = 0.f;
        if (overlap) {
            // 10. The closest points of the two edges.
            distSqLineSegmentLineSegment(&edgeA, &edgeB, &sAlong, &sBlong);
            onA->set(pA + dA * sAlong, n, bestEdge, 0.f, 1);
            onB->set(qB + dB * sBlong, -n, bestEdge, 0.f, 1);
            return true;
        }
        // 11. Separated: each edge against the other box; the nearer wins.
        Contact CB;
        CB.distance = FLOAT_MAX;
        Contact CA;
        CA.distance = FLOAT_MAX;
        contactOBBLineSegment(b, &edgeA, &CB, &sAlong);
        contactOBBLineSegment(a, &edgeB, &CA, &sBlong);
        if (CB.distance <= CA.distance) {
            onA->set(pA + dA * sAlong, -CB.normal, CB.distance, 0.f, 0);
            onB->set(CB.point, CB.normal, CB.distance, 0.f, 0);
        } else {
            onA->set(CA.point, CA.normal, CA.distance, 0.f, 0);
            onB->set(qB + dB * sBlong, -CA.normal, CA.distance, 0.f, 0);
        }
        return false;
    }

    // Face contact: the reference box owns the face, the incident box meets it.
    const BoxData& ref = face.ofA ? A : B;
    const BoxData& inc = face.ofA ? B : A;
    Contact* onRef = face.ofA ? onA : onB;
    Contact* onInc = face.ofA ? onB : onA;
    const ZtVector3 nR = face.ofA ? n : -n; // from the reference box toward the incident box
    const u32 k = face.k;

    // 12. The incident face: the face of the incident box turned toward the
    // reference box, its corners relative to the reference centre.
    const ZtVector3 nIv = inc.toLocal(nR);
    const f32 nI[3] = {nIv.x, nIv.y, nIv.z};
    const u32 m = largestOfThree(std::fabs(nI[0]), std::fabs(nI[1]), std::fabs(nI[2]));
    const ZtVector3 f = nI[m] >= 0.f ? inc.c - inc.axis[m] * inc.e[m] : inc.c + inc.axis[m] * inc.e[m];
    u32 m1, m2;
    otherAxes(m, m1, m2);
    const ZtVector3 u = inc.axis[m1] * inc.e[m1];
    const ZtVector3 v = inc.axis[m2] * inc.e[m2];
    const ZtVector3 corners[4] = {f + u + v - ref.c, f - u + v - ref.c, f - u - v - ref.c, f + u - v - ref.c};

    if (overlap) {
        // 13. Clip the incident face by the reference face's side planes and
        // keep what lies below the reference face.
        u32 k1, k2;
        otherAxes(k, k1, k2);
        const ZtPlane planes[5] = {
            clipPlane(-ref.axis[k1], ref.e[k1]),
            clipPlane(ref.axis[k1], ref.e[k1]),
            clipPlane(-ref.axis[k2], ref.e[k2]),
            clipPlane(ref.axis[k2], ref.e[k2]),
            clipPlane(-nR, ref.e[k]),
        };
        ZtVector3 buffers[2][12];
        f32 distances[12];
        u32 count = 4;
        for (u32 i = 0; i < 4; ++i) buffers[0][i] = corners[i];
        u32 current = 0;
        for (const ZtPlane& plane : planes) {
            u32 next = 0;
            if (!clipPolygonPlane(&plane, buffers[current], count, buffers[current ^ 1], distances, &next)) {
                count = 0;
                break;
            }
            count = next;
            current ^= 1;
        }
        if (count > 0) {
            u32 deepest = 0;
            for (u32 i = 1; i < count; ++i)
                if (distances[i] > distances[deepest]) deepest = i;
            const f32 d = distances[deepest];
            if (d > FACE_CONTACT_SLACK) {
                const ZtVector3 pw = buffers[current][deepest] + ref.c;
                onRef->set(pw + nR * d, face.ofA ? n : -n, -d, 0.f, 1);
                onInc->set(pw, face.ofA ? -n : n, -d, 0.f, 1);
                return true;
            }
        }
    }

    // 14. The incident corner nearest the reference box.
    f32 bestSq = FLOAT_MAX;
    ZtVector3 nearest;
    ZtVector3 corner;
    for (const ZtVector3& rel : corners) {
        const ZtVector3 world = rel + ref.c;
        ZtVector3 q;
        const f32 dsq = closestOBBPoint(ref.box, &world, &q);
        if (dsq <= bestSq) {
            bestSq = dsq;
            nearest = q;
            corner = world;
        }
    }
    const ZtVector3& pointA = face.ofA ? nearest : corner;
    const ZtVector3& pointB = face.ofA ? corner : nearest;
    const ZtVector3 gap = pointB - pointA;
    const f32 length = gap.length();
    const ZtVector3 dir = normalized(gap);
    onA->set(pointA, dir, length, 0.f, overlap ? 1 : 0);
    onB->set(pointB, -dir, length, 0.f, overlap ? 1 : 0);
    return overlap;
}

bool testOBBOBB(const ZtOBB* a, const ZtOBB* b) {
    // The kernel's test mode; its scratch records would only get hit = 0.
    const BoxData A(a);
    const BoxData B(b);
    return !anyAxisSeparates(A, B, PairFrame(A, B));
}

bool testAABBOBB(const ZtAABB* box, const ZtOBB* b) {
    const ZtOBB a = orientedOf(box);
    return testOBBOBB(&a, b);
}

bool testOBBAABB(const ZtOBB* b, const ZtAABB* box) { return testAABBOBB(box, b); }

bool contactOBBOBB(const ZtOBB* a, const ZtOBB* b, Contact* onA, Contact* onB) {
    Contact workA;
    workA.distance = FLOAT_MAX;
    Contact workB;
    workB.distance = FLOAT_MAX;
    const bool result = collideOBBOBB(a, b, &workA, &workB, false, true);
    if (onA != nullptr) onA->copy(&workA);
    if (onB != nullptr) onB->copy(&workB);
    return result;
}

bool contactAABBOBB(const ZtAABB* aabb, const ZtOBB* obb, Contact* onAABB, Contact* onOBB) {
    const ZtOBB a = orientedOf(aabb);
    return contactOBBOBB(&a, obb, onAABB, onOBB);
}

} // namespace ZtCollision
