// Shape-pair contact generators, the portal refinement of convex pairs,
// the stage manifold and the face shapes of the stage.

#include "collision/physics/ContactGeneration.h"

#include "collision/system/sCollisionHitInfo.h"
#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtCollisionCylinder.h"
#include "framework/geometry/ZtCollisionTests.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomCylinder.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <cfloat>
#include <cmath>
#include <utility>

namespace nPhysics {

namespace {

const Vec4 kAxisX{1.f, 0.f, 0.f, 0.f};

Vec4 xyz(const Vec4& v) { return {v.x, v.y, v.z, 0.f}; }
ZtVector3 v3(const Vec4& v) { return ZtVector3(v.x, v.y, v.z); }
Vec4 v4(const ZtVector3& v) { return {v.x, v.y, v.z, 0.f}; }

void writeContact(ContactPoint* out, const Vec4& pA, const Vec4& pB, const Vec4& normal, f32 separation) {
    out->pointA = {pA.x, pA.y, pA.z, separation};
    out->pointB = {pB.x, pB.y, pB.z, 0.f};
    out->normal = {normal.x, normal.y, normal.z, 0.f};
}

// The result of the other order: points exchanged, normal negated.
bool mirrored(ShapeTestFn fn, const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    ContactPoint r;
    if (!fn(b, a, &r)) return false;
    writeContact(out, xyz(r.pointB), xyz(r.pointA), scale3(xyz(r.normal), -1.f), r.pointA.w);
    return true;
}

// Closest point of segment p0-p1 to q.
Vec4 closestOnSegment(const Vec4& p0, const Vec4& p1, const Vec4& q) {
    const Vec4 d = sub3(p1, p0);
    const f32 dd = dot3(d, d);
    if (dd < 1e-12f) return p0;
    f32 t = dot3(sub3(q, p0), d) / dd;
    t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    return add3(p0, scale3(d, t));
}

// Closest points of two segments (p on the first, q on the second).
void closestSegmentSegment(const Vec4& p0, const Vec4& p1, const Vec4& q0, const Vec4& q1, Vec4* p, Vec4* q) {
    const Vec4 d1 = sub3(p1, p0), d2 = sub3(q1, q0), r = sub3(p0, q0);
    const f32 a = dot3(d1, d1), e = dot3(d2, d2), f = dot3(d2, r);
    f32 s = 0.f, t = 0.f;
    if (a < 1e-12f && e < 1e-12f) {
    } else if (a < 1e-12f) {
        t = f / e;
        t = t < 0.f ? 0.f : (t > 1.f ? 1.f : t);
    } else {
        const f32 c = dot3(d1, r);
        if (e < 1e-12f) {
            s = -c / a;
            s = s < 0.f ? 0.f : (s > 1.f ? 1.f : s);
        } else {
            const f32 b = dot3(d1, d2), den = a * e - b * b;
            s = den > 1e-12f ? (b * f - c * e) / den : 0.f;
            s = s < 0.f ? 0.f : (s > 1.f ? 1.f : s);
            t = (b * s + f) / e;
            if (t < 0.f) {
                t = 0.f;
                s = -c / a;
            } else if (t > 1.f) {
                t = 1.f;
                s = (b - c) / a;
            }
            s = s < 0.f ? 0.f : (s > 1.f ? 1.f : s);
        }
    }
    *p = add3(p0, scale3(d1, s));
    *q = add3(q0, scale3(d2, t));
}

// Closest point of triangle abc to p.
Vec4 closestOnTriangle(const Vec4& p, const Vec4& a, const Vec4& b, const Vec4& c) {
    const Vec4 ab = sub3(b, a), ac = sub3(c, a), ap = sub3(p, a);
    const f32 d1 = dot3(ab, ap), d2 = dot3(ac, ap);
    if (d1 <= 0.f && d2 <= 0.f) return a;
    const Vec4 bp = sub3(p, b);
    const f32 d3 = dot3(ab, bp), d4 = dot3(ac, bp);
    if (d3 >= 0.f && d4 <= d3) return b;
    const f32 vc = d1 * d4 - d3 * d2;
    if (vc <= 0.f && d1 >= 0.f && d3 <= 0.f) return add3(a, scale3(ab, d1 / (d1 - d3)));
    const Vec4 cp = sub3(p, c);
    const f32 d5 = dot3(ab, cp), d6 = dot3(ac, cp);
    if (d6 >= 0.f && d5 <= d6) return c;
    const f32 vb = d5 * d2 - d1 * d6;
    if (vb <= 0.f && d2 >= 0.f && d6 <= 0.f) return add3(a, scale3(ac, d2 / (d2 - d6)));
    const f32 va = d3 * d6 - d5 * d4;
    if (va <= 0.f && (d4 - d3) >= 0.f && (d5 - d6) >= 0.f) {
        return add3(b, scale3(sub3(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6))));
    }
    const f32 den = va + vb + vc;
    if (!(std::fabs(den) > 0.f)) return a;
    const f32 v = vb / den, w = vc / den;
    return add3(a, add3(scale3(ab, v), scale3(ac, w)));
}

u32 triangleRegion(const ShapeRecord& t, const Vec4& p) {
    const ZtVector3 a = v3(t.v[0]), b = v3(t.v[1]), c = v3(t.v[2]), q = v3(p);
    return ZtCollision::classifyPointTriangle(&a, &b, &c, &q);
}

// Inner edges and corners of a mesh are suppressed: a contact in region
// 1-6 whose direction is not close to the face normal needs its region bit.
bool regionAdmitted(const ShapeRecord& t, u32 region, f32 cosine) {
    if (region == 0 || region > 6) return true;
    if (!(cosine > -0.9f && cosine < 0.9f)) return true;
    return (t.attribute >> region) & 1u;
}

// ---- sphere and capsule generators ----

bool sphereSphere(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    const Vec4 ca = xyz(a.v[0]), cb = xyz(b.v[0]);
    const f32 ra = a.v[1].x, rb = b.v[1].x;
    const Vec4 d = sub3(ca, cb);
    const f32 dd = dot3(d, d);
    if ((ra + rb) * (ra + rb) < dd) return false;
    Vec4 n;
    f32 dist;
    if (dd < 0.001f) {
        n = kAxisX;
        dist = 0.f;
    } else {
        dist = std::sqrt(dd);
        n = scale3(d, 1.f / dist);
    }
    writeContact(out, sub3(ca, scale3(n, ra)), add3(cb, scale3(n, rb)), n, dist - (ra + rb));
    return true;
}

// Unit vector perpendicular to axis d (the capsule's fallback normal).
Vec4 perpendicular(const Vec4& d) {
    if (dot3(d, d) < 0.001f) return kAxisX;
    if (std::fabs(d.z) > 0.70710677f) return normalize3({0.f, -d.z, d.y, 0.f});
    return normalize3({-d.y, d.x, 0.f, 0.f});
}

bool sphereCapsule(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    const Vec4 c = xyz(a.v[0]);
    const f32 ra = a.v[1].x, rb = b.v[2].x;
    const Vec4 q = closestOnSegment(xyz(b.v[0]), xyz(b.v[1]), c);
    const Vec4 d = sub3(c, q);
    const f32 dd = dot3(d, d);
    if ((ra + rb) * (ra + rb) < dd) return false;
    Vec4 n;
    f32 dist = 0.f;
    if (dd < 0.001f) {
        n = perpendicular(sub3(xyz(b.v[0]), xyz(b.v[1])));
    } else {
        dist = std::sqrt(dd);
        n = scale3(d, 1.f / dist);
    }
    writeContact(out, sub3(c, scale3(n, ra)), add3(q, scale3(n, rb)), n, dist - (ra + rb));
    return true;
}

bool capsuleSphere(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    return mirrored(sphereCapsule, a, b, out);
}

bool capsuleCapsule(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    const f32 ra = a.v[2].x, rb = b.v[2].x;
    Vec4 p, q;
    closestSegmentSegment(xyz(a.v[0]), xyz(a.v[1]), xyz(b.v[0]), xyz(b.v[1]), &p, &q);
    const Vec4 d = sub3(p, q);
    const f32 dd = dot3(d, d);
    if ((ra + rb) * (ra + rb) < dd) return false;
    Vec4 n;
    f32 dist = 0.f;
    if (dd < 0.001f) {
        n = normalize3(cross3(sub3(a.v[1], a.v[0]), sub3(b.v[1], b.v[0])));
        if (dot3(n, n) < 0.5f) n = perpendicular(sub3(xyz(a.v[0]), xyz(a.v[1])));
    } else {
        dist = std::sqrt(dd);
        n = scale3(d, 1.f / dist);
    }
    writeContact(out, sub3(p, scale3(n, ra)), add3(q, scale3(n, rb)), n, dist - (ra + rb));
    return true;
}

// ---- box generators ----

bool sphereBox(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    const Vec4 c = xyz(a.v[0]);
    const f32 r = a.v[1].x;
    // The centre in the box frame.
    const Vec4 rel = sub3(c, xyz(b.v[0]));
    f32 local[3], ext[3];
    for (u32 i = 0; i < 3; ++i) {
        local[i] = dot3(rel, b.v[i + 1]);
        ext[i] = b.v[i + 1].w;
    }
    f32 clamped[3];
    bool inside = true;
    for (u32 i = 0; i < 3; ++i) {
        clamped[i] = local[i] < -ext[i] ? -ext[i] : (local[i] > ext[i] ? ext[i] : local[i]);
        inside &= clamped[i] == local[i];
    }
    Vec4 nLocal;
    f32 dist;
    if (inside) {
        // Through the nearest face.
        u32 axis = 0;
        f32 best = FLT_MAX;
        for (u32 i = 0; i < 3; ++i) {
            const f32 gap = ext[i] - std::fabs(local[i]);
            if (gap < best) {
                best = gap;
                axis = i;
            }
        }
        const f32 sign = local[axis] < 0.f ? -1.f : 1.f;
        clamped[axis] = sign * ext[axis];
        nLocal = Vec4{};
        lane(nLocal, axis) = sign;
        dist = -best;
    } else {
        const Vec4 d{local[0] - clamped[0], local[1] - clamped[1], local[2] - clamped[2], 0.f};
        dist = std::sqrt(dot3(d, d));
        if (dist > r) return false;
        nLocal = scale3(d, 1.f / dist);
    }
    Vec4 q = xyz(b.v[0]), n;
    for (u32 i = 0; i < 3; ++i) {
        q = add3(q, scale3(xyz(b.v[i + 1]), clamped[i]));
        n = add3(n, scale3(xyz(b.v[i + 1]), lane(nLocal, i)));
    }
    writeContact(out, sub3(c, scale3(n, r)), q, n, dist - r);
    return true;
}

bool boxSphere(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) { return mirrored(sphereBox, a, b, out); }

bool capsuleBox(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    const ZtCapsule cap = a.getCapsule();
    const ZtOBB box = b.getBox();
    ZtCollision::Contact onBox, onCapsule;
    if (!ZtCollision::contactOBBCapsule(&box, &cap, &onBox, &onCapsule)) return false;
    Vec4 n = v4(onBox.normal);
    if (dot3(n, n) < 0.5f) n = kAxisX;
    writeContact(out, v4(onCapsule.point), v4(onBox.point), n, onBox.distance);
    return true;
}

bool boxCapsule(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    return mirrored(capsuleBox, a, b, out);
}

// ---- triangle generators ----

// Contact of a sphere (centre c, radius r) with a triangle record.
bool sphereTriangleAt(const Vec4& c, f32 r, const ShapeRecord& t, ContactPoint* out) {
    const Vec4 a = xyz(t.v[0]), b = xyz(t.v[1]), cc = xyz(t.v[2]), fn = xyz(t.v[3]);
    const Vec4 q = closestOnTriangle(c, a, b, cc);
    const Vec4 d = sub3(c, q);
    const f32 dist = std::sqrt(dot3(d, d));
    if (!(r + 0.001f > dist)) return false;
    const u32 region = triangleRegion(t, c);
    const Vec4 dir = dist > 1e-6f ? scale3(d, 1.f / dist) : fn;
    if (!regionAdmitted(t, region, dot3(fn, dir))) return false;
    if (region == 0) {
        const bool behind = dot3(fn, sub3(c, a)) < 0.f;
        const f32 sep = behind ? -(r + dist) : dist - r;
        writeContact(out, add3(q, scale3(fn, sep)), q, fn, sep);
        return true;
    }
    writeContact(out, sub3(c, scale3(dir, r)), q, dir, dist - r);
    return true;
}

bool sphereTriangle(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    return sphereTriangleAt(xyz(a.v[0]), a.v[1].x, b, out);
}

bool capsuleTriangle(const ShapeRecord& a, const ShapeRecord& t, ContactPoint* out) {
    const Vec4 p0 = xyz(a.v[0]), p1 = xyz(a.v[1]);
    const f32 r = a.v[2].x;
    const Vec4 axis = sub3(p1, p0);
    if (dot3(axis, axis) < 0.001f * 0.001f) return sphereTriangleAt(p0, r, t, out);
    const Vec4 ta = xyz(t.v[0]), tb = xyz(t.v[1]), tc = xyz(t.v[2]), fn = xyz(t.v[3]);
    // Closest features: the end points against the face, the segment
    // against the three edges, and a crossing of the face.
    Vec4 bestP = p0, bestQ = closestOnTriangle(p0, ta, tb, tc);
    f32 best = dot3(sub3(bestP, bestQ), sub3(bestP, bestQ));
    auto consider = [&](const Vec4& p, const Vec4& q) {
        const Vec4 d = sub3(p, q);
        const f32 dd = dot3(d, d);
        if (dd < best) {
            best = dd;
            bestP = p;
            bestQ = q;
        }
    };
    consider(p1, closestOnTriangle(p1, ta, tb, tc));
    const Vec4 edges[3][2] = {{ta, tb}, {tb, tc}, {tc, ta}};
    for (const auto& e : edges) {
        Vec4 p, q;
        closestSegmentSegment(p0, p1, e[0], e[1], &p, &q);
        consider(p, q);
    }
    const f32 s0 = dot3(fn, sub3(p0, ta)), s1 = dot3(fn, sub3(p1, ta));
    if ((s0 < 0.f) != (s1 < 0.f)) {
        const Vec4 x = add3(p0, scale3(axis, s0 / (s0 - s1)));
        if (dot3(sub3(closestOnTriangle(x, ta, tb, tc), x), sub3(closestOnTriangle(x, ta, tb, tc), x)) < 1e-8f) {
            consider(x, x);
        }
    }
    const f32 dist = std::sqrt(best);
    Vec4 n;
    if (dist > 1e-6f) {
        n = scale3(sub3(bestP, bestQ), 1.f / dist);
    } else {
        // On the face: out through the side of the deeper end.
        n = (std::fabs(s0) >= std::fabs(s1) ? s0 : s1) < 0.f ? scale3(fn, -1.f) : fn;
    }
    const u32 region = triangleRegion(t, bestP);
    if (!regionAdmitted(t, region, dot3(fn, n))) return false;
    if (region == 0 && dist > 1e-6f && dot3(fn, sub3(bestP, ta)) < 0.f) {
        // The segment has sunk behind the face (a fast body crosses more
        // than its radius in one step): as for a sphere whose centre lies
        // behind the face, it goes back out along the face normal. The
        // direction between the closest points would point through the
        // face, and the stage drops such contacts, so the body would fall
        // through.
        if (!(r + 0.001f > dist)) return false;
        const f32 sep = -(r + dist);
        writeContact(out, add3(bestQ, scale3(fn, sep)), bestQ, fn, sep);
        return true;
    }
    const f32 sep = dist - r;
    if (!(sep < -0.001f)) return false;
    writeContact(out, sub3(bestP, scale3(n, r)), bestQ, n, sep);
    return true;
}

// ---- portal refinement ----

struct SupportPoint {
    Vec4 v; // on B - A
    Vec4 a;
    Vec4 b;
};

SupportPoint supportOf(const ShapeRecord& a, const ShapeRecord& b, const Vec4& dir) {
    const Vec4 d = normalize3(dir);
    SupportPoint s;
    s.b = xyz(ShapeRecord::support(b, d));
    s.a = xyz(ShapeRecord::support(a, scale3(d, -1.f)));
    s.v = sub3(s.b, s.a);
    return s;
}

constexpr u32 kPortalIterations = 15;
constexpr f32 kPortalTolerance = 0.1f;

// The contact of the final portal (v1, v2, v3) with unit normal n (from B
// towards A) and depth: points by the barycentric weights of the origin's
// projection onto the portal.
void portalContact(const SupportPoint& p1, const SupportPoint& p2, const SupportPoint& p3, const Vec4& n, f32 depth,
                   ContactPoint* out) {
    const Vec4 p = scale3(n, depth);
    const Vec4 e1 = sub3(p2.v, p1.v), e2 = sub3(p3.v, p1.v), e0 = sub3(p, p1.v);
    const f32 d00 = dot3(e1, e1), d01 = dot3(e1, e2), d11 = dot3(e2, e2), d20 = dot3(e0, e1), d21 = dot3(e0, e2);
    const f32 den = d00 * d11 - d01 * d01;
    f32 w2 = 0.f, w3 = 0.f;
    if (std::fabs(den) > 1e-12f) {
        w2 = (d11 * d20 - d01 * d21) / den;
        w3 = (d00 * d21 - d01 * d20) / den;
    }
    const f32 w1 = 1.f - w2 - w3;
    const Vec4 pa = add3(add3(scale3(p1.a, w1), scale3(p2.a, w2)), scale3(p3.a, w3));
    writeContact(out, pa, add3(pa, p), n, -depth);
}

} // namespace

bool testConvex(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    // Interior point of B - A.
    Vec4 v0 = sub3(xyz(ShapeRecord::centre(b)), xyz(ShapeRecord::centre(a)));
    if (dot3(v0, v0) < 1e-10f) v0 = {1e-5f, 0.f, 0.f, 0.f};
    Vec4 n = scale3(v0, -1.f);
    SupportPoint s1 = supportOf(a, b, n);
    if (dot3(s1.v, n) <= 0.f) return false;
    n = cross3(s1.v, v0);
    if (dot3(n, n) < 1e-12f) {
        // The origin lies on the line from v0 through v1.
        const Vec4 dir = normalize3(sub3(s1.v, v0));
        const f32 depth = dot3(s1.v, dir);
        if (!(depth > 0.001f)) return false;
        writeContact(out, s1.a, add3(s1.a, scale3(dir, depth)), dir, -depth);
        return true;
    }
    SupportPoint s2 = supportOf(a, b, n);
    if (dot3(s2.v, n) <= 0.f) return false;
    n = cross3(sub3(s1.v, v0), sub3(s2.v, v0));
    if (dot3(n, v0) > 0.f) {
        std::swap(s1, s2);
        n = scale3(n, -1.f);
    }
    // Portal discovery.
    SupportPoint s3;
    bool found = false;
    for (u32 it = 0; it < kPortalIterations; ++it) {
        s3 = supportOf(a, b, n);
        if (dot3(s3.v, n) <= 0.f) return false;
        if (dot3(cross3(s1.v, s3.v), v0) < 0.f) {
            s2 = s3;
            n = cross3(sub3(s1.v, v0), sub3(s3.v, v0));
            continue;
        }
        if (dot3(cross3(s3.v, s2.v), v0) < 0.f) {
            s1 = s3;
            n = cross3(sub3(s3.v, v0), sub3(s2.v, v0));
            continue;
        }
        found = true;
        break;
    }
    if (!found) return false;
    // Portal refinement.
    Vec4 normal;
    for (u32 it = 0; it < kPortalIterations; ++it) {
        normal = normalize3(cross3(sub3(s2.v, s1.v), sub3(s3.v, s1.v)));
        if (dot3(normal, normal) < 0.5f) break;
        const SupportPoint s4 = supportOf(a, b, normal);
        const f32 advance = dot3(sub3(s4.v, s3.v), normal);
        if (dot3(s4.v, normal) <= 0.f) return false;
        if (advance < kPortalTolerance) break;
        const Vec4 t = cross3(s4.v, v0);
        if (dot3(s1.v, t) > 0.f) {
            if (dot3(s2.v, t) > 0.f) s1 = s4;
            else s3 = s4;
        } else {
            if (dot3(s3.v, t) > 0.f) s2 = s4;
            else s1 = s4;
        }
    }
    if (dot3(normal, normal) < 0.5f) normal = kAxisX;
    const f32 depth = dot3(normal, s1.v);
    if (!(-depth < -0.001f)) return false;
    portalContact(s1, s2, s3, normal, depth, out);
    return true;
}

namespace {

// Whether point p lies within `slack` of box record b.
bool nearBox(const ShapeRecord& b, const Vec4& p, f32 slack) {
    const Vec4 rel = sub3(p, xyz(b.v[0]));
    for (u32 i = 0; i < 3; ++i) {
        if (std::fabs(dot3(rel, b.v[i + 1])) > b.v[i + 1].w + slack) return false;
    }
    return true;
}

// Box pairs: the portal point of a face contact lies near the line between
// the centres, so every step would give nearly the same point and a box
// would balance on it. The point is moved to the deepest corner that
// reaches into the other box (A's first, then B's), measured along the
// portal normal; an edge-on-edge contact keeps the portal point.
bool boxBox(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    if (!testConvex(a, b, out)) return false;
    Vec4 n = xyz(out->normal);
    f32 depth = -out->pointA.w;
    // The portal normal is only as good as the refinement tolerance: a face
    // axis that separates no worse replaces it (a tilted normal would push
    // a resting box sideways).
    const Vec4 d = sub3(xyz(a.v[0]), xyz(b.v[0]));
    for (u32 k = 0; k < 6; ++k) {
        const Vec4 L = xyz(k < 3 ? a.v[k + 1] : b.v[k - 2]);
        f32 r = 0.f;
        for (u32 i = 1; i < 4; ++i) r += a.v[i].w * std::fabs(dot3(L, a.v[i])) + b.v[i].w * std::fabs(dot3(L, b.v[i]));
        const f32 dist = dot3(d, L);
        const f32 pen = r - std::fabs(dist);
        if (pen <= depth + 0.01f && pen > 0.f) {
            depth = pen;
            n = dist < 0.f ? scale3(L, -1.f) : L;
        }
    }
    if (!(depth > 0.001f)) return false;
    out->normal = n;
    out->pointA.w = -depth;
    out->pointB = add3(xyz(out->pointA), scale3(n, depth));
    const f32 slack = depth + 0.01f;
    const Vec4 va = xyz(ShapeRecord::support(a, scale3(n, -1.f)));
    const Vec4 vb = xyz(ShapeRecord::support(b, n));
    if (nearBox(b, va, slack)) {
        const f32 d = dot3(n, sub3(vb, va));
        if (d > 0.001f) writeContact(out, va, add3(va, scale3(n, d)), n, -d);
    } else if (nearBox(a, vb, slack)) {
        const f32 d = dot3(n, sub3(vb, va));
        if (d > 0.001f) writeContact(out, sub3(vb, scale3(n, d)), vb, n, -d);
    }
    return true;
}

bool convexPair(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) { return testConvex(a, b, out); }

// A shape against a triangle: a portal normal close to the face normal is
// the face normal (the portal's tolerance would tilt it), measured from
// the shape's deepest point below the face plane.
bool convexTriangle(const ShapeRecord& a, const ShapeRecord& t, ContactPoint* out) {
    if (!testConvex(a, t, out)) return false;
    const Vec4 fn = xyz(t.v[3]);
    if (!(dot3(xyz(out->normal), fn) > 0.95f)) return true;
    // The deepest point when it lies over the face, else the portal's point.
    Vec4 p = xyz(ShapeRecord::support(a, scale3(fn, -1.f)));
    f32 depth = dot3(fn, sub3(xyz(t.v[0]), p));
    Vec4 onFace = add3(p, scale3(fn, depth));
    const Vec4 q = closestOnTriangle(onFace, xyz(t.v[0]), xyz(t.v[1]), xyz(t.v[2]));
    if (dot3(sub3(q, onFace), sub3(q, onFace)) > 1e-4f) {
        p = xyz(out->pointA);
        depth = dot3(fn, sub3(xyz(t.v[0]), p));
        onFace = add3(p, scale3(fn, depth));
    }
    if (!(depth > 0.001f)) return false;
    writeContact(out, p, onFace, fn, -depth);
    return true;
}

// Corners of box `from` that reach into box `into` along n (from the side
// of `into` that n points out of when fromIsA).
u32 cornersInto(const ShapeRecord& from, const ShapeRecord& into, const Vec4& n, bool fromIsA, ContactPoint* out,
                u32 max) {
    const Vec4 face = xyz(ShapeRecord::support(into, fromIsA ? n : scale3(n, -1.f)));
    u32 made = 0;
    for (u32 c = 0; c < 8 && made < max; ++c) {
        Vec4 v = xyz(from.v[0]);
        for (u32 i = 0; i < 3; ++i) v = add3(v, scale3(xyz(from.v[i + 1]), ((c >> i) & 1) ? from.v[i + 1].w : -from.v[i + 1].w));
        if (!nearBox(into, v, 0.01f)) continue;
        const f32 d = fromIsA ? dot3(n, sub3(face, v)) : dot3(n, sub3(v, face));
        if (!(d > 0.001f)) continue;
        if (fromIsA) writeContact(&out[made++], v, add3(v, scale3(n, d)), n, -d);
        else writeContact(&out[made++], sub3(v, scale3(n, d)), v, n, -d);
    }
    return made;
}

// ---- segment generators (phantoms): where the segment enters the shape ----

template <u32 KIND>
bool segmentShape(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    ZtLineSegment seg;
    seg.p0 = v3(a.v[0]);
    seg.p1 = v3(a.v[1]);
    ZtCollision::Contact onSeg, onShape;
    f32 t = FLT_MAX;
    bool hit = false;
    if constexpr (KIND == SHAPE_SPHERE) {
        const ZtSphere s = b.getSphere();
        hit = ZtCollision::contactLineSegmentSphere(&seg, &s, &t, &onSeg, &onShape);
    } else if constexpr (KIND == SHAPE_CAPSULE) {
        const ZtCapsule c = b.getCapsule();
        hit = ZtCollision::contactLineSegmentCapsule(&seg, &c, &t, &onSeg, &onShape);
    } else if constexpr (KIND == SHAPE_CYLINDER) {
        const ZtCylinder c = b.getCylinder();
        hit = ZtCollision::contactLineSegmentCylinder(&seg, &c, &t, &onSeg, &onShape);
    } else {
        const ZtOBB box = b.getBox();
        hit = ZtCollision::contactLineSegmentOBB(&seg, &box, &t, &onSeg, &onShape);
    }
    if (!hit) return false;
    // The depth of the segment's far end beyond the entry point: negative
    // while the segment reaches into the shape.
    const Vec4 dir = normalize3(sub3(a.v[1], a.v[0]));
    const f32 length = std::sqrt(dot3(sub3(a.v[1], a.v[0]), sub3(a.v[1], a.v[0])));
    const Vec4 q = v4(onShape.point);
    const Vec4 n = v4(onShape.normal);
    const f32 sep = t - length;
    writeContact(out, add3(q, scale3(dir, length - t)), q, scale3(n, -1.f), sep);
    return true;
}

} // namespace

const ShapeTestFn kShapeTests[SHAPE_KIND_COUNT * SHAPE_KIND_COUNT] = {
    // 0 none
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 1 sphere
    nullptr, sphereSphere, sphereCapsule, convexPair, sphereBox, sphereTriangle, nullptr,
    // 2 capsule
    nullptr, capsuleSphere, capsuleCapsule, convexPair, capsuleBox, capsuleTriangle, nullptr,
    // 3 cylinder
    nullptr, convexPair, convexPair, convexPair, convexPair, convexTriangle, nullptr,
    // 4 box
    nullptr, boxSphere, boxCapsule, convexPair, boxBox, convexTriangle, nullptr,
    // 5 triangle
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 6 segment
    nullptr, segmentShape<SHAPE_SPHERE>, segmentShape<SHAPE_CAPSULE>, segmentShape<SHAPE_CYLINDER>,
    segmentShape<SHAPE_BOX>, nullptr, nullptr,
};

u32 boxPairCorners(const ShapeRecord& a, const ShapeRecord& b, const Vec4& normal, ContactPoint* out) {
    if (a.kind != SHAPE_BOX || b.kind != SHAPE_BOX) return 0;
    const Vec4 n = xyz(normal);
    const u32 made = cornersInto(a, b, n, true, out, 8);
    return made + cornersInto(b, a, n, false, out + made, 8);
}

u32 boxFaceCorners(const ShapeRecord& box, const ShapeRecord& t, ContactPoint* out) {
    if (box.kind != SHAPE_BOX || t.kind != SHAPE_TRIANGLE) return 0;
    const Vec4 fn = xyz(t.v[3]);
    const Vec4 a = xyz(t.v[0]), b = xyz(t.v[1]), c = xyz(t.v[2]);
    u32 made = 0;
    for (u32 k = 0; k < 8; ++k) {
        Vec4 v = xyz(box.v[0]);
        for (u32 i = 0; i < 3; ++i) v = add3(v, scale3(xyz(box.v[i + 1]), ((k >> i) & 1) ? box.v[i + 1].w : -box.v[i + 1].w));
        const f32 depth = dot3(fn, sub3(a, v));
        // Below the face, but not through it from the far side.
        if (!(depth > 0.001f) || depth > 2.f * box.v[1].w + 2.f * box.v[2].w + 2.f * box.v[3].w) continue;
        const Vec4 onFace = add3(v, scale3(fn, depth));
        const Vec4 q = closestOnTriangle(onFace, a, b, c);
        if (dot3(sub3(q, onFace), sub3(q, onFace)) > 1e-4f) continue;
        writeContact(&out[made++], v, onFace, fn, -depth);
    }
    return made;
}

bool testShapes(const ShapeRecord& a, const ShapeRecord& b, ContactPoint* out) {
    if (a.kind >= SHAPE_KIND_COUNT || b.kind >= SHAPE_KIND_COUNT) return false;
    const ShapeTestFn fn = kShapeTests[a.kind * SHAPE_KIND_COUNT + b.kind];
    return fn && fn(a, b, out);
}

bool testShapesSwept(const ShapeRecord& a, const Vec4& dispA, const ShapeRecord& b, const Vec4& dispB,
                     ContactPoint* out) {
    ContactPoint now, before;
    const bool hitNow = testShapes(a, b, &now);
    const ShapeRecord a0 = ShapeRecord::translate(a, scale3(xyz(dispA), -1.f));
    const ShapeRecord b0 = ShapeRecord::translate(b, scale3(xyz(dispB), -1.f));
    const bool hitBefore = testShapes(a0, b0, &before);
    if (!hitNow && !hitBefore) return false;
    if (hitNow && (!hitBefore || now.pointA.w <= before.pointA.w)) {
        *out = now;
    } else {
        // Carried to the current poses.
        *out = before;
        out->pointA = add3(xyz(before.pointA), xyz(dispA));
        out->pointA.w = before.pointA.w;
        out->pointB = add3(xyz(before.pointB), xyz(dispB));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Stage manifold
// ---------------------------------------------------------------------------

u32 directionCode(const Vec4& n) {
    const f32 ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (az >= ay && az >= ax) return n.z >= 0.f ? 5u : 6u;
    if (ay >= ax) return n.y >= 0.f ? 3u : 4u;
    return n.x >= 0.f ? 1u : 2u;
}

u32 insertStageContact(ContactPoint* slots, const ContactPoint& c, u32 shapeId, u32 stageId) {
    const u32 code = directionCode(c.normal);
    s32 at = -1;
    // The same point met through two faces (a corner over a shared edge)
    // is held once, at its deeper separation.
    for (u32 i = 0; i < 4; ++i) {
        if (!(slots[i].pointA.w <= 0.f)) continue;
        const Vec4 d = sub3(xyz(slots[i].pointA), xyz(c.pointA));
        if (dot3(d, d) < 1e-4f) {
            if (!(c.pointA.w < slots[i].pointA.w)) return code;
            at = s32(i);
            break;
        }
    }
    for (u32 i = 0; i < 4 && at < 0; ++i) {
        if (slots[i].pointA.w > 0.f) {
            at = s32(i);
            break;
        }
    }
    if (at < 0) {
        u32 worst = 0;
        for (u32 i = 1; i < 4; ++i) {
            if (slots[i].pointA.w > slots[worst].pointA.w) worst = i;
        }
        if (!(c.pointA.w < slots[worst].pointA.w)) return code;
        at = s32(worst);
    }
    ContactPoint& s = slots[at];
    s = c;
    setContactIds(s, shapeId, stageId);
    s.normal.w = f32(code);
    return code;
}

// ---------------------------------------------------------------------------
// Face shapes of the stage
// ---------------------------------------------------------------------------

namespace {

// A point carried by a row-vector matrix with the projective divide; a
// fourth component of exactly 0 gives the factor 0.
Vec4 projectPoint(const ZtMatrix& m, const ZtVector3& p) {
    const f32 x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const f32 y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    const f32 z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    const f32 w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    const f32 k = w == 0.f ? 0.f : 1.f / w;
    return {x * k, y * k, z * k, 0.f};
}

Vec4 mul4(const ZtMatrix& m, const Vec4& v) {
    Vec4 r;
    for (u32 j = 0; j < 4; ++j) {
        lane(r, j) = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + v.w * m.m[3][j];
    }
    return r;
}

} // namespace

bool faceShapeRecord(const ZtGeometry& g, const ZtMatrix* m, ShapeRecord* out) {
    switch (g.mType) {
        case ZtGeometry::TYPE_SPHERE: {
            ZtSphere s = static_cast<const ZtGeomSphere&>(g).mSphere;
            if (m) s.pos = v3(projectPoint(*m, s.center()));
            out->setSphere(s);
            return true;
        }
        case ZtGeometry::TYPE_CAPSULE: {
            ZtCapsule c = static_cast<const ZtGeomCapsule&>(g).mCapsule;
            if (m) {
                c.p0 = v3(projectPoint(*m, c.p0));
                c.p1 = v3(projectPoint(*m, c.p1));
            }
            out->setCapsule(c);
            return true;
        }
        case ZtGeometry::TYPE_CYLINDER: {
            ZtCylinder c = static_cast<const ZtGeomCylinder&>(g).mCylinder;
            if (m) {
                c.p0 = v3(projectPoint(*m, c.p0));
                c.p1 = v3(projectPoint(*m, c.p1));
            }
            out->setCylinder(c);
            return true;
        }
        case ZtGeometry::TYPE_OBB: {
            ZtOBB b = static_cast<const ZtGeomOBB&>(g).mOBB;
            if (m) {
                f32 ext[3] = {b.extent.x, b.extent.y, b.extent.z};
                for (u32 i = 0; i < 3; ++i) {
                    const Vec4 axis = mul4(*m, b.coord.getRow(i));
                    const f32 len = std::sqrt(axis.dot(axis));
                    const f32 k = len > 0.f ? 1.f / len : 0.f;
                    b.coord.setRow(i, {axis.x * k, axis.y * k, axis.z * k, 0.f});
                    ext[i] *= len;
                }
                b.coord.setRow(3, mul4(*m, b.coord.getRow(3)));
                b.extent = ZtVector3(ext[0], ext[1], ext[2]);
            }
            out->setBox(b);
            return true;
        }
        default: return false;
    }
}

StageFace StageFace::fromHit(const nCollisionRecord::SbcInfo& hit) {
    StageFace f;
    f.hit = &hit;
    if (hit.mpPart == nullptr || hit.mpTriangle == nullptr) return f;
    ZtVector4 a, b, c, n;
    hit.getWorldTriangle(&a, &b, &c);
    hit.getNormal(&n);
    f.triangle = true;
    f.a = xyz(a);
    f.b = xyz(b);
    f.c = xyz(c);
    f.normal = xyz(n);
    f.flags = TRIANGLE_ALL_REGIONS;
    return f;
}

} // namespace nPhysics
