// Static contact queries of an axis-aligned box against a point, a line, a
// ray, a segment, a sphere and a capsule.

#include "framework/geometry/ZtCollision.h"
#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtCollisionBoxContact.h"
#include "framework/geometry/ZtGeomKernels.h"

#include <cmath>

namespace ZtCollision {

namespace {

// A capsule whose squared axis length is below this is answered as a sphere.
constexpr f32 SHORT_CAPSULE_SQ = 0.001f;
// A crossing segment is pushed out by this multiple of its depth.
constexpr f32 PUSH_OUT_FACTOR = 1.1f;
static_assert(std::bit_cast<u32>(SHORT_CAPSULE_SQ) == 0x3A83126Fu);
static_assert(std::bit_cast<u32>(PUSH_OUT_FACTOR) == 0x3F8CCCCDu);

ZtVector3 unitAxis(u32 i) { return i == 0 ? ZtVector3(1, 0, 0) : (i == 1 ? ZtVector3(0, 1, 0) : ZtVector3(0, 0, 1)); }

// A record that no step has written yet.
Contact workRecord() {
    Contact c;
    c.distance = FLOAT_MAX;
    return c;
}

void store(f32* out, f32 value) {
    if (out != nullptr) *out = value;
}

// The procedure shared by the line and the ray: the distance primitive
// decides the overlap and gives the parameter of the nearest point, where the
// point query fills the record.
template <class Kind>
bool lineKindContact(const ZtAABB* box, const Kind* kind, f32 (*distSq)(const ZtAABB*, const Kind*, f32*),
                     Contact* onBox, f32* outT) {
    f32 t = 0.f;
    bool overlap = distSq(box, kind, &t) < EPSILON;
    if (onBox != nullptr) {
        const ZtVector3 q = kind->from + kind->dir * t;
        if (contactAABBPoint(box, &q, onBox)) overlap = true;
    }
    store(outT, t);
    return overlap;
}

} // namespace

bool contactAABBPoint(const ZtAABB* box, const ZtVector3* point, Contact* onBox) {
    if (!contactAABBPointOutside(box, point, onBox)) return false;
    if (onBox == nullptr) return true;
    const ZtVector3& p = *point;
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    // Per axis the face on the point's side of the centre, its outward
    // normal and the point's signed distance from it (<= 0 inside).
    f32 v[3];
    f32 sign[3];
    const f32 pc[3] = {p.x, p.y, p.z};
    const f32 cc[3] = {c.x, c.y, c.z};
    const f32 lo[3] = {box->minpos.x, box->minpos.y, box->minpos.z};
    const f32 hi[3] = {box->maxpos.x, box->maxpos.y, box->maxpos.z};
    for (u32 i = 0; i < 3; ++i) {
        if (pc[i] < cc[i]) {
            sign[i] = -1.f;
            v[i] = lo[i] - pc[i];
        } else {
            sign[i] = 1.f;
            v[i] = pc[i] - hi[i];
        }
    }
    // The shallowest face; equal values prefer z to y and y to x.
    u32 k = v[1] < v[0] ? 0u : 1u;
    if (!(v[2] < v[k])) k = 2;
    const ZtVector3 n = unitAxis(k) * sign[k];
    onBox->set(p - n * v[k], n, v[k], 0.f, 1);
    return true;
}

bool contactAABBLine(const ZtAABB* box, const ZtLine* line, Contact* onBox, f32* outT) {
    return lineKindContact<ZtLine>(box, line, &distSqAABBLine, onBox, outT);
}

bool contactAABBRay(const ZtAABB* box, const ZtRay* ray, Contact* onBox, f32* outT) {
    return lineKindContact<ZtRay>(box, ray, &distSqAABBRay, onBox, outT);
}

bool contactAABBLineSegment(const ZtAABB* box, const ZtLineSegment* segment, Contact* onBox, f32* outT) {
    const ZtVector3& p0 = segment->p0;
    const ZtVector3& p1 = segment->p1;
    const ZtVector3 d = p1 - p0;
    const f32 lengthSq = d.dot(d);
    if (lengthSq < EPSILON) {
        store(outT, 0.f);
        return contactAABBPoint(box, &p0, onBox);
    }
    const ZtVector3 u = d * (1.f / std::sqrt(lengthSq));

    if (!testAABBLineSegment(box, segment)) {
        f32 t = 0.f;
        distSqAABBLineSegment(box, segment, &t);
        store(outT, t);
        if (onBox == nullptr) return false;
        const ZtVector3 q = p0 + u * t;
        return contactAABBPoint(box, &q, onBox);
    }

    // Crossing: the least separating direction among the edge axes e_i x u
    // and the pair of the segment's bounding box with the box.
    const ZtVector3 c = (box->minpos + box->maxpos) * 0.5f;
    const ZtVector3 h = (box->maxpos - box->minpos) * 0.5f;
    f32 best = -FLOAT_MAX;
    ZtVector3 bestN;
    for (u32 i = 0; i < 3; ++i) {
        ZtVector3 n = unitAxis(i).cross(u);
        if (n.dot(n) < EPSILON) continue; // u parallel to this axis
        n.normalize();
        const f32 s0 = n.dot(p0 - c);
        const f32 s1 = n.dot(p1 - c);
        const f32 r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
        f32 depth = 0.f;
        u8 side = 0;
        if (separateIntervals(std::fmin(s0, s1), std::fmax(s0, s1), -r, r, &depth, &side) == INTERVALS_DEGENERATE)
            continue;
        if (depth >= best) {
            best = depth;
            bestN = side == 1 ? n : -n; // from the segment toward the box
        }
    }
    const ZtAABB bounds{ZtVector3(std::fmin(p0.x, p1.x), std::fmin(p0.y, p1.y), std::fmin(p0.z, p1.z)),
                        ZtVector3(std::fmax(p0.x, p1.x), std::fmax(p0.y, p1.y), std::fmax(p0.z, p1.z))};
    Contact pair = workRecord();
    contactAABBAABB(&bounds, box, &pair, nullptr, true, true);
    f32 D;
    ZtVector3 N;
    if (best > pair.distance) {
        D = best;
        N = bestN;
    } else {
        D = pair.distance;
        N = pair.normal;
    }

    // Push the segment out of the box by a little more than the depth and
    // take the box point nearest to it.
    const ZtVector3 offset = N * (PUSH_OUT_FACTOR * D);
    const ZtLineSegment pushed{p0 + offset, p1 + offset};
    f32 t = 0.f;
    distSqAABBLineSegment(box, &pushed, &t);
    store(outT, t);
    if (onBox != nullptr) {
        const ZtVector3 q = p0 + offset + u * t;
        Contact nearest = workRecord();
        contactAABBPoint(box, &q, &nearest);
        onBox->set(nearest.point, -N, D, 0.f, 1);
    }
    return true;
}

bool contactSphereAABB(const ZtSphere* sphere, const ZtAABB* box, Contact* onSphere, Contact* onBox) {
    const ZtVector3 centre = sphere->center();
    Contact w = workRecord();
    contactAABBPoint(box, &centre, &w);
    const f32 d = w.distance - sphere->r;
    const bool overlap = d <= 0.f;
    if (onSphere != nullptr) onSphere->set(centre - w.normal * sphere->r, -w.normal, d, 0.f, overlap ? 1 : 0);
    if (onBox != nullptr) onBox->set(w.point, w.normal, d, 0.f, overlap ? 1 : 0);
    return overlap;
}

bool contactAABBCapsule(const ZtAABB* box, const ZtCapsule* capsule, Contact* onBox, Contact* onCapsule) {
    const ZtVector3 axis = capsule->p1 - capsule->p0;
    if (axis.dot(axis) < SHORT_CAPSULE_SQ) {
        ZtSphere sphere;
        sphere.pos = capsule->p0;
        sphere.r = capsule->r;
        return contactSphereAABB(&sphere, box, onCapsule, onBox);
    }
    const ZtLineSegment segment{capsule->p0, capsule->p1};
    Contact w = workRecord();
    contactAABBLineSegment(box, &segment, &w, nullptr);
    const bool overlap = capsule->r > w.distance; // strict: touching is apart
    const f32 d = w.distance - capsule->r;
    if (onBox != nullptr) onBox->set(w.point, w.normal, d, 0.f, overlap ? 1 : 0);
    if (onCapsule != nullptr) onCapsule->set(w.point + w.normal * d, -w.normal, d, 0.f, overlap ? 1 : 0);
    return overlap;
}

} // namespace ZtCollision
