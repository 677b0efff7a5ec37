// The world's contact stages: bodies against the stage (body-world pairs
// from the stage query and the face contacts it reports) and the narrow
// phase that turns every merged pair into the points of its contact block.

#include "collision/physics/ContactGeneration.h"
#include "collision/physics/System.h"
#include "framework/geometry/ZtCollision.h"

#include <cstring>

namespace nPhysics {

namespace {

constexpr u32 kStageFlagsQuery = 0x8000;
constexpr u32 kStageFlagsAsleep = 0x8010;
constexpr u32 kStageFlagsQuiet = 0x1008000;
constexpr u32 kNoStage = 0x818020; // disabled, fixed, kinematic, outside

void emptySlots(ContactPoint* slots) {
    for (u32 i = 0; i < 4; ++i) {
        slots[i] = ContactPoint{};
        slots[i].pointA.w = kEmptySlot;
    }
}

// A separated block keeps no points.
void separate(ContactManifold& m) {
    m.state = 0;
    m.frictionLimits = Vec4{};
    m.slidingMask = m.spare = 0;
    m.inverseMassA = m.inverseMassB = 0.f;
}

bool boundsOverlap(const ShapeBounds& a, const ShapeBounds& b) {
    return !(a.min.x > b.max.x || b.min.x > a.max.x || a.min.y > b.max.y || b.min.y > a.max.y || a.min.z > b.max.z ||
             b.min.z > a.max.z);
}

ShapeBounds triangleBounds(const StageFace& f) {
    ShapeBounds b;
    b.max = max3(max3(f.a, f.b), f.c);
    b.min = min3(min3(f.a, f.b), f.c);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------
// Stage pass
// ---------------------------------------------------------------------------

void System::stageRange(System& w, u32 part) {
    Task& t = w.mContactTasks[part];
    PairEntry* out = w.mpStagePairs + t.first;
    u32 made = 0;
    for (u32 k = t.first; k < t.first + t.count; ++k) {
        const u32 body = w.mSapOrder[k];
        ContactPoint* slots = w.getStageSlots(body);
        emptySlots(slots);
        const u32 flags = w.mBodyFlags[body].current;
        if (flags & kNoStage) continue;
        u32 word = 0;
        if ((flags & BODY_ASLEEP) && (flags & BODY_STAGE)) {
            word = kStageFlagsAsleep;
        } else if ((flags & BODY_QUIET) && (flags & BODY_STAGE)) {
            word = kStageFlagsQuiet;
        } else {
            const ShapeSet& ws = w.mBodyWorldShapes[body];
            const ShapeSet& local = w.mBodyShapes[body];
            ZtAABB box;
            box.minpos = ZtVector3(ws.boundsMin.x, ws.boundsMin.y, ws.boundsMin.z);
            box.maxpos = ZtVector3(ws.boundsMax.x, ws.boundsMax.y, ws.boundsMax.z);
            if (w.mStageQuery.query) {
                w.mStageQuery.query(w.mStageQuery.context, w, body, box, local.collisionMaskA, local.collisionMaskB);
            }
            if (slots[0].pointA.w > 0.f) continue;
            word = kStageFlagsQuery;
        }
        PairEntry& p = out[made++];
        p.bodyA = body;
        p.bodyB = w.mMaxBodies;
        p.flagsA = flags;
        p.flagsB = word;
        p.cached = 0;
        p.contactHandle = 0xFFFFFFFFu;
        p.pointCount = 0;
        p.key = w.mMaxBodies << 16 | body;
    }
    t.outCount = made;
}

void System::collideStage() {
    const u32 n = mSapCount;
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mContactTasks[p].first = p * size;
        mContactTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
        mContactTasks[p].outCount = 0;
    }
    if (mStageQuery.begin) mStageQuery.begin(mStageQuery.context);
    runParallel(&System::stageRange, parts);
    if (mStageQuery.end) mStageQuery.end(mStageQuery.context);
    // Joined after the sweep pairs, in part order; the list of bodies that
    // touch the stage takes every one of them.
    mStageListCount = 0;
    for (u32 p = 0; p < parts; ++p) {
        const PairEntry* pairs = mpStagePairs + mContactTasks[p].first;
        for (u32 i = 0; i < mContactTasks[p].outCount; ++i) {
            const u32 body = pairs[i].bodyA;
            mpStageList[mStageListCount++] = body;
            mBodyFlags[body].current |= BODY_STAGE;
            if (mNewPairCount < mMaxPairs) mNewPairs[mNewPairCount++] = pairs[i];
        }
    }
}

u32 System::contactFace(const StageFace& face, u32 body) {
    if (body >= mMaxBodies) return 0;
    const ShapeSet& ws = mBodyWorldShapes[body];
    ContactPoint* slots = getStageSlots(body);
    const bool swept = (ws.flags & BODY_SWEPT) != 0;
    ShapeRecord other;
    bool isTriangle = false;
    if (face.shape) {
        if (!faceShapeRecord(*face.shape, face.matrix, &other)) return 0;
    } else if (face.triangle) {
        other.setTriangle(face.a, face.b, face.c, face.normal, face.flags);
        isTriangle = true;
    } else {
        return 0;
    }
    const u32 material = mpMaterialCallback ? mpMaterialCallback(face.hit) : 0;
    const ShapeBounds faceBounds = isTriangle ? triangleBounds(face) : ShapeBounds{};
    const u32 count = ws.count < ShapeSet::MAX_SHAPES ? ws.count : ShapeSet::MAX_SHAPES;
    u32 accepted = 0;
    for (u32 i = 0; i < count; ++i) {
        const ShapeRecord& s = ws.shapes[i];
        ContactPoint c;
        if (isTriangle) {
            if (swept) {
                if (!testShapesSwept(s, ws.displacement, other, Vec4{}, &c)) continue;
                const ZtVector3 a(face.a.x, face.a.y, face.a.z), b(face.b.x, face.b.y, face.b.z),
                    cc(face.c.x, face.c.y, face.c.z), q(c.pointB.x, c.pointB.y, c.pointB.z);
                const u32 region = ZtCollision::classifyPointTriangle(&a, &b, &cc, &q);
                if (region == 0 ? !(dot3(c.normal, face.normal) >= 0.8f) : !((face.flags >> region) & 1u)) continue;
            } else {
                ShapeBounds sb;
                ShapeRecord::bounds(&sb, s);
                if (!boundsOverlap(sb, faceBounds)) continue;
                if (!testShapes(s, other, &c)) continue;
                if (!(dot3(c.normal, face.normal) >= 0.f)) continue;
                // A box stands on the face with every corner below it.
                ContactPoint corners[8];
                const u32 nc = (face.flags & StageFace::TRIANGLE_ONE_SIDED) ? 0 : boxFaceCorners(s, other, corners);
                for (u32 k = 0; k < nc; ++k) {
                    insertStageContact(slots, corners[k], s.materialId, material);
                    ++accepted;
                }
            }
            if (face.flags & StageFace::TRIANGLE_ONE_SIDED) {
                const Vec4 centre = ShapeRecord::centre(s);
                if (!(dot3(sub3(centre, c.pointB), c.normal) >= 0.f)) continue;
            }
        } else {
            const bool hit = swept ? testShapesSwept(s, ws.displacement, other, Vec4{}, &c) : testShapes(s, other, &c);
            if (!hit) continue;
        }
        insertStageContact(slots, c, s.materialId, material);
        ++accepted;
    }
    return accepted;
}

// ---------------------------------------------------------------------------
// Narrow phase
// ---------------------------------------------------------------------------

void System::narrowRange(System& w, u32 part) {
    const Task& t = w.mContactTasks[part];
    const f32 k = 60.f / w.mStepRateF;
    const ManifoldParams params{w.mContactParams[0] * k, w.mContactParams[1] * k, w.mContactParams[2] * k};
    u32 separated = 0;
    for (u32 i = t.first; i < t.first + t.count; ++i) {
        PairEntry& p = w.mPairCache[i];
        if (p.contactHandle >= w.mMaxPairs) continue;
        ContactManifold& m = w.mpContactBlocks[p.contactHandle];
        // Bodies sleeping together keep their pair as it is.
        if (p.flagsA & p.flagsB & BODY_ASLEEP) continue;
        const bool toWorld = p.bodyB >= w.mMaxBodies;
        u32 bodyB = p.bodyB;
        const ContactPoint* slots = toWorld ? w.getStageSlots(p.bodyA) : nullptr;
        if (toWorld) {
            // The static world body of the stage material; a stage id past
            // the materials takes material 0. Without new stage points the
            // block keeps the static body it had.
            if (slots[0].pointA.w <= 0.f) {
                const u32 material = contactIdB(slots[0]);
                bodyB = w.mMaxBodies + (material < w.mMaterialCount ? material : 0);
            } else if (m.bodyIndexB >= w.mMaxBodies && m.bodyIndexB < w.mMaxBodies + w.mMaterialCount) {
                bodyB = m.bodyIndexB;
            }
        }
        m.bodyIndexA = p.bodyA;
        m.bodyIndexB = bodyB;
        m.state = (p.pointCount & 0xF) << 28;
        const RigidBodyFrame& fa = w.mBodyState[p.bodyA].frame();
        const RigidBodyFrame& fb = w.mBodyState[bodyB].frame();
        if ((p.flagsA & p.flagsB & BODY_QUIET) == 0) {
            if (!toWorld) {
                const ShapeSet& sa = w.mBodyWorldShapes[p.bodyA];
                const ShapeSet& sb = w.mBodyWorldShapes[p.bodyB];
                const bool swept = ((sa.flags | sb.flags) & BODY_SWEPT) != 0;
                ContactPoint best;
                best.pointA.w = kEmptySlot;
                u32 idA = 0, idB = 0, bestX = 0, bestY = 0;
                for (u32 x = 0; x < sa.count && x < ShapeSet::MAX_SHAPES; ++x) {
                    for (u32 y = 0; y < sb.count && y < ShapeSet::MAX_SHAPES; ++y) {
                        ContactPoint c;
                        const bool hit = swept ? testShapesSwept(sa.shapes[x], sa.displacement, sb.shapes[y],
                                                                 sb.displacement, &c)
                                               : testShapes(sa.shapes[x], sb.shapes[y], &c);
                        if (hit && c.pointA.w < best.pointA.w) {
                            best = c;
                            idA = sa.shapes[x].materialId;
                            idB = sb.shapes[y].materialId;
                            bestX = x;
                            bestY = y;
                        }
                    }
                }
                if (best.pointA.w > 0.f) {
                    separate(m);
                    ++separated;
                } else {
                    refreshManifold(m, fa, fb, params);
                    addContactPoint(m, fa, fb, best, params);
                    ContactPoint corners[16];
                    const u32 nc = boxPairCorners(sa.shapes[bestX], sb.shapes[bestY], best.normal, corners);
                    for (u32 c = 0; c < nc; ++c) addContactPoint(m, fa, fb, corners[c], params);
                    m.shapeIdA = u16(idA);
                    m.shapeIdB = u16(idB);
                    m.state = (m.state & 0xFF000000u) | (((m.state & 0xFFFFFFu) + 1) & 0xFFFFFFu);
                }
            } else if (slots[0].pointA.w > 0.f) {
                separate(m);
                ++separated;
            } else {
                refreshManifold(m, fa, fb, params);
                m.shapeIdA = u16(contactIdA(slots[0]));
                m.shapeIdB = u16(contactIdB(slots[0]) + w.mMaxBodies);
                u32 added = 0;
                for (u32 s = 0; s < 4 && slots[s].pointA.w <= 0.f; ++s) {
                    addContactPoint(m, fa, fb, slots[s], params);
                    ++added;
                }
                m.state = (m.state & 0xFF000000u) | (((m.state & 0xFFFFFFu) + added) & 0xFFFFFFu);
            }
        } else {
            refreshManifold(m, fa, fb, params);
        }
        p.pointCount = m.count();
    }
    w.mContactTasks[part].outCount = separated;
}

void System::narrowPhase() {
    const u32 n = mPairCacheCount;
    u32 size;
    const u32 parts = divideWork(n, 4, &size);
    for (u32 p = 0; p < parts; ++p) {
        mContactTasks[p].first = p * size;
        mContactTasks[p].count = (p + 1) * size <= n ? size : n - p * size;
        mContactTasks[p].outCount = 0;
    }
    runParallel(&System::narrowRange, parts);
    mSeparatedCount = 0;
    for (u32 p = 0; p < parts; ++p) mSeparatedCount += mContactTasks[p].outCount;
}

} // namespace nPhysics
