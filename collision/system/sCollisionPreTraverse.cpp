// Triangle gathering: one walk of the world with a query shape that lists
// the candidate records of the triangles it reaches, so that later queries
// in the same region re-test only those (traverseCandidates).
#include "collision/system/sCollision.h"

#include "framework/geometry/ZtGeomAABB.h"
#include "framework/geometry/ZtGeomCapsule.h"
#include "framework/geometry/ZtGeomLineSegment.h"
#include "framework/geometry/ZtGeomOBB.h"
#include "framework/geometry/ZtGeomSphere.h"

#include <algorithm>
#include <memory>

namespace {

using nCollisionRecord::SbcInfo;
using nCollisionRecord::SbcInfoBase;

// A working copy of a gathering shape (line segment, sphere, capsule,
// axis-aligned or oriented box) with the default margin; null for other
// kinds.
std::unique_ptr<ZtGeomConvex> makeShape(u32 type) {
    std::unique_ptr<ZtGeomConvex> out;
    switch (type) {
    case ZtGeometry::TYPE_LINESEGMENT: out = std::make_unique<ZtGeomLineSegment>(); break;
    case ZtGeometry::TYPE_SPHERE: out = std::make_unique<ZtGeomSphere>(); break;
    case ZtGeometry::TYPE_CAPSULE: out = std::make_unique<ZtGeomCapsule>(); break;
    case ZtGeometry::TYPE_AABB: out = std::make_unique<ZtGeomAABB>(); break;
    case ZtGeometry::TYPE_OBB: out = std::make_unique<ZtGeomOBB>(); break;
    default: return nullptr;
    }
    return out;
}

struct GatherState {
    sCollision::PreTraverseResult* result = nullptr;
    const ZtGeometry* world = nullptr;
    ZtGeometry* local = nullptr;
    const ZtGeometry* current = nullptr;
    ZtAABB bounds;
};

ZtVector3 v3(const ZtVector4& v) { return {v.x, v.y, v.z}; }

// Appends the record's candidate words; a static record equal to the last
// entry (the second face of the same triangle record) is listed once.
u32 append(GatherState* s, const SbcInfo* hit, const ZtAABB& box) {
    sCollision::PreTraverseResult* r = s->result;
    if (r->mbOverflow != 0) return 0;
    if (hit->mbOwner == 0 && hit->mpScr == nullptr && !r->mEntries.empty()) {
        const SbcInfoBase& last = r->mEntries.back();
        if (last.mbOwner == 0 && last.mpScr == nullptr && last.mSbcNo == hit->mSbcNo &&
            last.mPartNo == hit->mPartNo && last.mLeafNo == hit->mLeafNo) {
            ZtAABB& b = r->mBounds.back();
            b.minpos = ZtVector3(std::min(b.minpos.x, box.minpos.x), std::min(b.minpos.y, box.minpos.y),
                                 std::min(b.minpos.z, box.minpos.z));
            b.maxpos = ZtVector3(std::max(b.maxpos.x, box.maxpos.x), std::max(b.maxpos.y, box.maxpos.y),
                                 std::max(b.maxpos.z, box.maxpos.z));
            return 0;
        }
    }
    if (r->mEntries.size() >= r->mCapacity) {
        r->mbOverflow = 1;
        return 0;
    }
    // The room in the shared pool is taken once the walk is over.
    r->mEntries.push_back(static_cast<const SbcInfoBase&>(*hit));
    r->mBounds.push_back(box);
    return 1;
}

constexpr f32 kEverywhere = 3.4e38f;

u32 gatherFace(SbcInfo* hit, void* user) {
    auto* s = static_cast<GatherState*>(user);
    if (s->result->mbOverflow != 0) return 0;
    ZtVector4 a, b, c;
    const ZtAABB everywhere{{-kEverywhere, -kEverywhere, -kEverywhere}, {kEverywhere, kEverywhere, kEverywhere}};
    if (hit->mbOwner != 0) {
        // Skinned faces of a living owner: their box against the query's box.
        if (!hit->isOwnerAlive() || !hit->getNodeVertices(&a, &b, &c)) return 0;
        const ZtVector3 mn(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
        const ZtVector3 mx(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
        if (mn.x > s->bounds.maxpos.x || mx.x < s->bounds.minpos.x || mn.y > s->bounds.maxpos.y ||
            mx.y < s->bounds.minpos.y || mn.z > s->bounds.maxpos.z || mx.z < s->bounds.minpos.z)
            return 0;
        return append(s, hit, everywhere);
    }
    if (hit->mpFace == nullptr || hit->mpVertex == nullptr) return 0;
    // The face where it stands (objects with their own matrix carried into
    // the world) against the shape in world space.
    hit->getWorldTriangle(&a, &b, &c);
    const ZtTriangle t{v3(a), v3(b), v3(c)};
    if (!s->world->testTriangle(&t)) return 0;
    const ZtVector3 mn(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
    const ZtVector3 mx(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
    return append(s, hit, hit->mbTransform != 0 ? everywhere : ZtAABB{mn, mx});
}

} // namespace

u32 sCollision::ResultPool::growUpTo(u32 n) {
    plat::LockGuard guard(mLock);
    const u32 room = mUsed < mCapacity ? mCapacity - mUsed : 0;
    const u32 taken = std::min(n, room);
    mUsed += taken;
    return taken;
}

bool sCollision::ResultPool::grow(u32 n) {
    plat::LockGuard guard(mLock);
    if (n > mCapacity || mUsed > mCapacity - n) return false;
    mUsed += n;
    return true;
}

void sCollision::ResultPool::giveBack(u32 n) {
    plat::LockGuard guard(mLock);
    mUsed = n > mUsed ? 0 : mUsed - n;
}

void sCollision::ResultPool::setCapacity(u32 entries) {
    plat::LockGuard guard(mLock);
    mCapacity = entries;
}

u32 sCollision::ResultPool::getCapacity() const {
    plat::LockGuard guard(mLock);
    return mCapacity;
}

u32 sCollision::ResultPool::getUsed() const {
    plat::LockGuard guard(mLock);
    return mUsed;
}

sCollision::ResultPool& sCollision::getResultPool() {
    static ResultPool pool;
    return pool;
}

void sCollision::PreTraverseResult::giveBack() {
    if (mGranted != 0) getResultPool().giveBack(mGranted);
    mGranted = 0;
    mEntries.clear();
    mBounds.clear();
    mbOverflow = 0;
}

u32 sCollision::preTraverse(const ZtGeometry* shape, PreTraverseResult* result, const Param* filter) {
    if (result == nullptr) return 0;
    result->giveBack();
    if (shape == nullptr || filter == nullptr) return 0;
    std::unique_ptr<ZtGeomConvex> world = makeShape(shape->mType);
    std::unique_ptr<ZtGeomConvex> local = makeShape(shape->mType);
    if (world == nullptr || local == nullptr) return 0;
    world->copy(shape);
    local->copy(shape);
    world->mMargin = local->mMargin = ZtGeomConvex::DEFAULT_MARGIN;
    GatherState s;
    s.result = result;
    s.world = world.get();
    s.local = local.get();
    s.current = s.world;
    world->getAABB(&s.bounds);
    QueryContext work(this, filter);
    work.mpUser = &s;
    work.mCallbacks[0].mpFace = &gatherFace;
    work.mBox.mAABB = s.bounds;
    traverse(&work.mBox, &work);
    // One trip to the pool for the whole list: the entries it has room for
    // are kept, in walk order, as if each had asked in turn; without room
    // for all of them the list ends there and overflows.
    const u32 gathered = u32(result->mEntries.size());
    result->mGranted = gathered != 0 ? getResultPool().growUpTo(gathered) : 0;
    if (result->mGranted < gathered) {
        result->mEntries.erase(result->mEntries.begin() + result->mGranted, result->mEntries.end());
        result->mBounds.erase(result->mBounds.begin() + result->mGranted, result->mBounds.end());
        result->mbOverflow = 1;
    }
    return u32(result->mEntries.size());
}
