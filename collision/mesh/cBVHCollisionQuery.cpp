// Walks of the static bounding-volume trees: per-thread pool stacks, the
// child box tests of each tree kind and query shape, first-hit and
// all-leaves variants.

#include "collision/mesh/cBVHCollision.h"

#include "framework/geometry/ZtCollisionBox.h"
#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomRay.h"
#include "framework/geometry/ZtGeomRayY.h"

#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Node4 = cBVHCollision::Node4;
using Node2 = cBVHCollision::Node2;
using OnlineNode = cBVHCollision::OnlineNode;
using StackEntry = cBVHCollision::StackEntry;

constexpr f32 SEGMENT_EPSILON = 1.1920929e-07f;

ZtAABB makeBox(const f32* min, const f32* max) {
    ZtAABB box;
    box.minpos = ZtVector3(min[0], min[1], min[2]);
    box.maxpos = ZtVector3(max[0], max[1], max[2]);
    return box;
}

// The query shape with its record, read once.
struct Shape {
    u32 mKind;
    const ZtGeometry* mpGeometry;
    ZtLineSegment mSegment;
    ZtRay mRay;
    ZtRayY mRayY;
    ZtAABB mBox;

    // The test of one child box of a two-wide or run-time tree (and of the
    // ray kinds of a four-wide tree).
    bool reaches(const f32* min, const f32* max) const {
        switch (mKind) {
        case ZtGeometry::TYPE_AABB:
            return min[0] <= mBox.maxpos.x && min[1] <= mBox.maxpos.y && min[2] <= mBox.maxpos.z &&
                   mBox.minpos.x <= max[0] && mBox.minpos.y <= max[1] && mBox.minpos.z <= max[2];
        case ZtGeometry::TYPE_LINESEGMENT: {
            const ZtAABB box = makeBox(min, max);
            return ZtCollision::testAABBLineSegment(&box, &mSegment);
        }
        case ZtGeometry::TYPE_RAY: {
            const ZtAABB box = makeBox(min, max);
            return ZtCollision::testAABBRay(&box, &mRay);
        }
        case ZtGeometry::TYPE_RAYY: {
            const ZtAABB box = makeBox(min, max);
            return ZtCollision::testRayYAABB(&mRayY, &box);
        }
        default:
            return false;
        }
    }
};

// The four child boxes of a four-wide node against the shape: one mask per
// lane (all ones or zero). Box and segment queries test every lane, the ray
// kinds only the children that exist.
void testLanes(const Shape& s, const Node4& n, u8 exists, u32 mask[4]) {
#if defined(__SSE2__)
    if (s.mKind == ZtGeometry::TYPE_AABB) {
        // The four boxes at once (the same comparisons as reaches: a lane
        // with a NaN bound fails).
        const ZtAABB& q = s.mBox;
        __m128 in = _mm_cmple_ps(_mm_loadu_ps(n.mBox[0]), _mm_set1_ps(q.maxpos.x));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_loadu_ps(n.mBox[1]), _mm_set1_ps(q.maxpos.y)));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_loadu_ps(n.mBox[2]), _mm_set1_ps(q.maxpos.z)));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_set1_ps(q.minpos.x), _mm_loadu_ps(n.mBox[3])));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_set1_ps(q.minpos.y), _mm_loadu_ps(n.mBox[4])));
        in = _mm_and_ps(in, _mm_cmple_ps(_mm_set1_ps(q.minpos.z), _mm_loadu_ps(n.mBox[5])));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(mask), _mm_castps_si128(in));
        return;
    }
#endif
    for (u32 i = 0; i < 4; ++i) {
        const f32 min[3] = {n.mBox[0][i], n.mBox[1][i], n.mBox[2][i]};
        const f32 max[3] = {n.mBox[3][i], n.mBox[4][i], n.mBox[5][i]};
        bool hit;
        if (s.mKind == ZtGeometry::TYPE_LINESEGMENT)
            hit = cBVHCollision::testSegmentBox(&s.mSegment, min, max);
        else if (s.mKind == ZtGeometry::TYPE_AABB)
            hit = s.reaches(min, max);
        else
            hit = ((exists >> i) & 1) != 0 && s.reaches(min, max);
        mask[i] = hit ? 0xFFFFFFFFu : 0;
    }
}

// Fills a stack entry for a node of the tree's kind.
template <u32 Kind>
void fill(StackEntry& e, const void* node, const Shape& s) {
    e.mpNode = node;
    if constexpr (Kind == 1) {
        const Node4& n = *static_cast<const Node4*>(node);
        const bool byLane = s.mKind == ZtGeometry::TYPE_LINESEGMENT || s.mKind == ZtGeometry::TYPE_AABB;
        u8 exists = 0;
        for (u32 i = 0; i < 4; ++i) {
            const u8 flags = byLane ? n.mFlags[i] : n.mFlags[0];
            e.mInner[i] = (flags >> i) & 1;
            e.mLeaf[i] = (flags >> (4 + i)) & 1;
            exists |= u8((e.mInner[i] | e.mLeaf[i]) << i);
        }
        testLanes(s, n, exists, e.mOverlap);
    } else if constexpr (Kind == 2) {
        const Node2& n = *static_cast<const Node2*>(node);
        for (u32 i = 0; i < 2; ++i) {
            e.mInner[i] = (n.mFlags >> i) & 1;
            e.mLeaf[i] = (n.mFlags >> (2 + i)) & 1;
            const bool exists = e.mInner[i] | e.mLeaf[i];
            e.mOverlap[i] = exists && s.reaches(n.mBox[i], n.mBox[i] + 4) ? 0xFFFFFFFFu : 0;
        }
    } else {
        const OnlineNode& n = *static_cast<const OnlineNode*>(node);
        const OnlineNode* child[2] = {n.mpChildA, n.mpChildB};
        for (u32 i = 0; i < 2; ++i) {
            e.mInner[i] = (n.mFlags >> i) & 1;
            e.mLeaf[i] = e.mInner[i] ? 0 : (n.mFlags >> (2 + i)) & 1;
            bool hit = false;
            if (e.mInner[i]) hit = child[i] != nullptr && s.reaches(child[i]->mMin, child[i]->mMax);
            else if (e.mLeaf[i]) hit = true; // left to the leaf boxes
            e.mOverlap[i] = hit ? 0xFFFFFFFFu : 0;
        }
    }
}

struct Walk {
    const cBVHCollision* mpTree;
    const Shape* mpShape;
    void* mpObject;
    cBVHCollision::LeafFn mFn;
    u32 mUser;
};

// The child of a node as a node pointer, and its leaf number.
template <u32 Kind>
const void* innerChild(const cBVHCollision& t, const void* node, u32 i) {
    if constexpr (Kind == 1) return &t.mpNodes4[static_cast<const Node4*>(node)->mChild[i]];
    else if constexpr (Kind == 2) return &t.mpNodes2[static_cast<const Node2*>(node)->mChild[i]];
    else return i == 0 ? static_cast<const OnlineNode*>(node)->mpChildA : static_cast<const OnlineNode*>(node)->mpChildB;
}

template <u32 Kind>
u32 leafOf(const void* node, u32 i) {
    if constexpr (Kind == 1) return static_cast<const Node4*>(node)->mChild[i];
    else if constexpr (Kind == 2) return static_cast<const Node2*>(node)->mChild[i];
    else return i == 0 ? static_cast<const OnlineNode*>(node)->mLeafA : static_cast<const OnlineNode*>(node)->mLeafB;
}

// The leaf test before the callback: run-time trees with leaf boxes test
// them with the shape's own box-overlap operation.
template <u32 Kind>
bool leafReached(const Walk& w, u32 leaf) {
    if constexpr (Kind == 0) {
        const auto* work = w.mpTree->mpWork;
        if (work == nullptr || work->mpLeafBoxes == nullptr) return true;
        if (leaf >= w.mpTree->mLeafCount) return false;
        const ZtAABB box = makeBox(work->mpLeafBoxes[leaf].mMin, work->mpLeafBoxes[leaf].mMax);
        return w.mpShape->mpGeometry->testAABB(&box);
    } else {
        (void)w;
        (void)leaf;
        return true;
    }
}

// The pool-stack walk. Returns false (answer 0) on a stack overflow.
template <u32 Kind, bool First>
bool stackWalk(const Walk& w, const void* root, StackEntry* stack, u32& r) {
    constexpr u32 CHILDREN = Kind == 1 ? 4 : 2;
    u32 count = 0;
    fill<Kind>(stack[count++], root, *w.mpShape);
    while (count != 0) {
        const StackEntry e = stack[--count];
        for (u32 i = 0; i < CHILDREN; ++i) {
            if (e.mOverlap[i] == 0) continue;
            if (e.mInner[i]) {
                if (count == cBVHCollision::STACK_DEPTH) return false;
                fill<Kind>(stack[count++], innerChild<Kind>(*w.mpTree, e.mpNode, i), *w.mpShape);
            } else if (e.mLeaf[i]) {
                const u32 leaf = leafOf<Kind>(e.mpNode, i);
                if (!leafReached<Kind>(w, leaf)) continue;
                r |= w.mFn(w.mpObject, w.mUser, leaf, 0);
                if (First && r != 0) return true;
            }
        }
    }
    return true;
}

// The call-stack walk of four-wide trees for slots without pool stacks.
template <bool First>
void recursiveWalk(const Walk& w, const Node4* node, u32& r) {
    StackEntry e;
    fill<1>(e, node, *w.mpShape);
    for (u32 i = 0; i < 4; ++i) {
        if (e.mOverlap[i] == 0) continue;
        if (e.mInner[i]) {
            recursiveWalk<First>(w, &w.mpTree->mpNodes4[node->mChild[i]], r);
        } else if (e.mLeaf[i]) {
            r |= w.mFn(w.mpObject, w.mUser, node->mChild[i], 0);
        }
        if (First && r != 0) return;
    }
}

} // namespace

bool cBVHCollision::testSegmentBox(const ZtLineSegment* segment, const f32 min[3], const f32 max[3]) {
    const f32 p0[3] = {segment->p0.x, segment->p0.y, segment->p0.z};
    const f32 p1[3] = {segment->p1.x, segment->p1.y, segment->p1.z};
    f32 e[3], m[3], d[3], a[3];
    for (u32 k = 0; k < 3; ++k) {
        const f32 c = (min[k] + max[k]) * 0.5f;
        const f32 mid = (p0[k] + p1[k]) * 0.5f;
        e[k] = max[k] - c;
        m[k] = mid - c;
        d[k] = p1[k] - mid;
        if (!(std::fabs(m[k]) <= e[k] + std::fabs(d[k]))) return false;
        a[k] = std::fabs(d[k]) + SEGMENT_EPSILON;
    }
    if (!(std::fabs(m[1] * d[2] - m[2] * d[1]) <= e[1] * a[2] + e[2] * a[1])) return false;
    if (!(std::fabs(m[2] * d[0] - m[0] * d[2]) <= e[0] * a[2] + e[2] * a[0])) return false;
    return std::fabs(m[0] * d[1] - m[1] * d[0]) <= e[0] * a[1] + e[1] * a[0];
}

template <bool First>
u32 cBVHCollision::dispatch(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const {
    if (shape == nullptr || fn == nullptr) return 0;
    const ZtAABB treeBox = makeBox(mBounds.mMin, mBounds.mMax);
    if (!shape->testAABB(&treeBox)) return 0;

    Shape s{};
    s.mKind = shape->mType;
    s.mpGeometry = shape;
    switch (s.mKind) {
    case ZtGeometry::TYPE_LINESEGMENT: s.mSegment = static_cast<const ZtGeomLineSegment*>(shape)->mLineSegment; break;
    case ZtGeometry::TYPE_RAY: s.mRay = static_cast<const ZtGeomRay*>(shape)->mRay; break;
    case ZtGeometry::TYPE_RAYY: s.mRayY = static_cast<const ZtGeomRayY*>(shape)->mRayY; break;
    case ZtGeometry::TYPE_AABB: s.mBox = static_cast<const ZtGeomAABB*>(shape)->mAABB; break;
    default: return 0;
    }
    // Which pairs walk, and the root test each runs.
    const void* root = nullptr;
    if (mKind == KIND_WIDE4) {
        if (mpNodes4 == nullptr) return 0;
        root = mpNodes4;
        if (First) {
            const bool hit = s.mKind == ZtGeometry::TYPE_LINESEGMENT
                                 ? ZtCollision::testAABBLineSegment(&treeBox, &s.mSegment)
                                 : s.mKind == ZtGeometry::TYPE_AABB ? shape->testAABB(&treeBox)
                                                                    : s.reaches(mBounds.mMin, mBounds.mMax);
            if (!hit) return 0;
        }
    } else if (mKind == KIND_WIDE2) {
        if (mpNodes2 == nullptr || s.mKind == ZtGeometry::TYPE_RAY || s.mKind == ZtGeometry::TYPE_RAYY) return 0;
        root = mpNodes2;
        if (!s.reaches(mBounds.mMin, mBounds.mMax)) return 0;
    } else if (mKind == KIND_RUNTIME) {
        if (mpWork == nullptr || mpRuntimeNodes == nullptr || s.mKind == ZtGeometry::TYPE_RAY) return 0;
        root = mpRuntimeNodes;
        if (!(s.mKind == ZtGeometry::TYPE_RAYY ? shape->testAABB(&treeBox) : s.reaches(mBounds.mMin, mBounds.mMax)))
            return 0;
    } else {
        return 0;
    }

    const Walk w{this, &s, object, fn, user};
    u32 r = 0;
    if (slot >= SLOT_NUM) {
        if (mKind != KIND_WIDE4) return 0;
        recursiveWalk<First>(w, mpNodes4, r);
        return r;
    }
    u32& depth = nestCounter(slot);
    StackEntry* stack = getStack(depth, slot);
    if (stack == nullptr) return 0; // a third nested walk, or no pool
    ++depth;
    bool whole;
    if (mKind == KIND_WIDE4) whole = stackWalk<1, First>(w, root, stack, r);
    else if (mKind == KIND_WIDE2) whole = stackWalk<2, First>(w, root, stack, r);
    else whole = stackWalk<0, First>(w, root, stack, r);
    --depth;
    return whole ? r : 0;
}

u32 cBVHCollision::query(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const {
    return dispatch<true>(shape, object, fn, user, slot);
}

u32 cBVHCollision::queryAll(const ZtGeometry* shape, void* object, LeafFn fn, u32 user, u32 slot) const {
    return dispatch<false>(shape, object, fn, user, slot);
}
