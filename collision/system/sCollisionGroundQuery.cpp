// The collision system's line queries as the model layer's ground query:
// registered when the program starts, it answers on whichever collision
// system is running (none: every line misses). It also keeps the records
// its callers hold between queries: a previous hit (a candidate record)
// and a triangle cache (a gathering result).
#include "collision/system/sCollision.h"
#include "model/uModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace {

using nCollisionRecord::SbcInfoBase;

u32 answer(u32 result, const sCollision::TriangleInfo& hit, ZtVector4* pos, ZtVector4* normal) {
    if ((result & 3) != 0) {
        *pos = hit.mPos;
        *normal = hit.mNormal;
    }
    return result;
}

void releaseHit(void* data) { delete static_cast<SbcInfoBase*>(data); }

// A grid over the ground plane (x, z) of the gathered entries' boxes, so
// that a line query tests the boxes near its segment instead of all of
// them. Each cell lists, in list order, the entries whose box reaches it;
// entries whose box is not finite (objects that move hold a box of
// everything) are listed apart and tested by every query. An entry's box
// and a query's box that overlap share a cell, since both are mapped
// through the same order-keeping cell function.
class CellIndex {
public:
    void clear() {
        mbBuilt = false;
        mStart.clear();
        mCells.clear();
        mWide.clear();
    }

    void build(const std::vector<ZtAABB>& bounds) {
        clear();
        const u32 n = u32(bounds.size());
        if (n > 0xFFFFu) return; // entry numbers are kept in 16 bits
        f32 lo[2] = {FLT_MAX, FLT_MAX}, hi[2] = {-FLT_MAX, -FLT_MAX};
        f32 extent = 0.f;
        u32 finite = 0;
        for (const ZtAABB& b : bounds) {
            if (!isFinite(b)) continue;
            ++finite;
            lo[0] = std::min(lo[0], b.minpos.x), hi[0] = std::max(hi[0], b.maxpos.x);
            lo[1] = std::min(lo[1], b.minpos.z), hi[1] = std::max(hi[1], b.maxpos.z);
            extent += (b.maxpos.x - b.minpos.x) + (b.maxpos.z - b.minpos.z);
        }
        // Square cells about the entries' mean box side, and no more cells
        // than entries.
        const f32 size[2] = {hi[0] - lo[0], hi[1] - lo[1]};
        const f32 cell = finite != 0 ? std::max(std::sqrt(std::max(size[0] * size[1], 0.f) / f32(finite)),
                                                extent / f32(2 * finite))
                                     : 1.f;
        for (u32 k = 0; k < 2; ++k) {
            // A flat or unbounded extent maps everything to one row.
            const bool spread = finite != 0 && size[k] > 0.f && std::isfinite(size[k]);
            mOrigin[k] = finite != 0 ? lo[k] : 0.f;
            const f32 cells = spread && cell > 0.f ? std::ceil(size[k] / cell) : 1.f;
            mDim[k] = !(cells < f32(MAX_DIM)) ? MAX_DIM : std::max(u32(cells), 1u);
            mScale[k] = spread ? f32(mDim[k]) / size[k] : 0.f;
        }
        // Each entry's cell rectangle, a counting pass, then the lists in
        // list order. The scratch stays with the thread.
        thread_local std::vector<Rect> rects;
        thread_local std::vector<u32> fill;
        rects.resize(n);
        mStart.assign(mDim[0] * mDim[1] + 1, 0);
        for (u32 i = 0; i < n; ++i) {
            const ZtAABB& b = bounds[i];
            Rect& r = rects[i];
            if (!isFinite(b)) {
                r = {1, 0, 1, 0}; // no cell
                mWide.push_back(u16(i));
                continue;
            }
            r = {u16(cellOf(0, b.minpos.x)), u16(cellOf(0, b.maxpos.x)), u16(cellOf(1, b.minpos.z)),
                 u16(cellOf(1, b.maxpos.z))};
            for (u32 z = r.z0; z <= r.z1; ++z)
                for (u32 x = r.x0; x <= r.x1; ++x) ++mStart[z * mDim[0] + x + 1];
        }
        for (size_t c = 1; c < mStart.size(); ++c) mStart[c] += mStart[c - 1];
        mCells.resize(mStart.back());
        fill.assign(mStart.begin(), mStart.end() - 1);
        for (u32 i = 0; i < n; ++i) {
            const Rect& r = rects[i];
            for (u32 z = r.z0; z <= r.z1; ++z)
                for (u32 x = r.x0; x <= r.x1; ++x) mCells[fill[z * mDim[0] + x]++] = u16(i);
        }
        mbBuilt = true;
    }

    // Calls visit(i), in list order and once each, for the entries listed
    // in the cells that the box (mn, mx) reaches and for the entries listed
    // apart; false (and no call) when the index cannot answer (not built, a
    // box that is not finite, or one that covers much of the grid): the
    // caller tests every entry then.
    template <class F>
    bool forCandidates(const ZtVector3& mn, const ZtVector3& mx, F&& visit) const {
        if (!mbBuilt || !(std::isfinite(mn.x) && std::isfinite(mn.z) && std::isfinite(mx.x) && std::isfinite(mx.z)))
            return false;
        const u32 x0 = cellOf(0, mn.x), x1 = cellOf(0, mx.x), z0 = cellOf(1, mn.z), z1 = cellOf(1, mx.z);
        if ((x1 - x0 + 1) * (z1 - z0 + 1) > MAX_QUERY_CELLS) return false;
        if (x0 == x1 && z0 == z1 && mWide.empty()) {
            // One list, already in list order.
            const u32 c = z0 * mDim[0] + x0;
            for (u32 k = mStart[c]; k < mStart[c + 1]; ++k) visit(u32(mCells[k]));
            return true;
        }
        // Several lists: back into list order, each entry once.
        thread_local std::vector<u16> found;
        found.clear();
        for (u32 z = z0; z <= z1; ++z)
            for (u32 x = x0; x <= x1; ++x) {
                const u32 c = z * mDim[0] + x;
                found.insert(found.end(), mCells.begin() + mStart[c], mCells.begin() + mStart[c + 1]);
            }
        found.insert(found.end(), mWide.begin(), mWide.end());
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (const u16 i : found) visit(u32(i));
        return true;
    }

private:
    static constexpr u32 MAX_DIM = 64;
    static constexpr u32 MAX_QUERY_CELLS = 16;

    struct Rect {
        u16 x0, x1, z0, z1;
    };

    static bool isFinite(const ZtAABB& b) {
        return std::isfinite(b.minpos.x) && std::isfinite(b.maxpos.x) && std::isfinite(b.minpos.z) &&
               std::isfinite(b.maxpos.z) && b.minpos.x <= b.maxpos.x && b.minpos.z <= b.maxpos.z;
    }
    // Non-decreasing in v, clamped to the grid.
    u32 cellOf(u32 axis, f32 v) const {
        const f32 f = (v - mOrigin[axis]) * mScale[axis];
        if (!(f > 0.f)) return 0;
        if (!(f < f32(mDim[axis]))) return mDim[axis] - 1;
        return std::min(u32(f), mDim[axis] - 1);
    }

    bool mbBuilt = false;
    f32 mOrigin[2] = {};
    f32 mScale[2] = {};
    u32 mDim[2] = {1, 1};
    std::vector<u32> mStart; // per cell, the first of its entries in mCells
    std::vector<u16> mCells;
    std::vector<u16> mWide;
};

// What a cache record holds: the gathered list and, for the line queries
// of a ground cache, its cell index.
struct CacheData {
    sCollision::PreTraverseResult mResult;
    CellIndex mIndex;
};

void releaseCache(void* data) { delete static_cast<CacheData*>(data); }

class GroundQuery final : public uModel::GroundQuery {
public:
    u32 getLineHit(const f32* segment, u8 mode, const nCollisionRecord::Param* param, ZtVector4* pos,
                   ZtVector4* normal) override {
        sCollision* collision = sCollision::get();
        if (collision == nullptr) return 0;
        sCollision::TriangleInfo hit;
        return answer(collision->getLineHit(segment, mode, &hit, param), hit, pos, normal);
    }

    u32 getLineHitFrom(const f32* segment, const nCollisionRecord::Param* param, uModelGroundRecord* last,
                       ZtVector4* pos, ZtVector4* normal) override {
        sCollision* collision = sCollision::get();
        if (collision == nullptr) return 0;
        // A record filled by another query is not ours to read.
        const SbcInfoBase* hint = last->mpRelease == &releaseHit ? static_cast<SbcInfoBase*>(last->mpData) : nullptr;
        sCollision::TriangleInfo hit;
        const u32 result = collision->getLineHitWithHint(segment, hint, &hit, param);
        if ((result & 3) != 0) {
            if (last->mpRelease != &releaseHit) {
                last->clear();
                last->mpData = new SbcInfoBase;
                last->mpRelease = &releaseHit;
            }
            static_cast<SbcInfoBase*>(last->mpData)->operator=(static_cast<const SbcInfoBase&>(hit));
        }
        return answer(result, hit, pos, normal);
    }

    // The small IK's cache fill: the triangles around a sphere.
    u32 fillCollisionCache(const f32* sphere, const nCollisionRecord::Param* param,
                           uModelGroundRecord* cache) override {
        ZtGeomSphere shape;
        shape.mSphere.pos = ZtVector3(sphere[0], sphere[1], sphere[2]);
        shape.mSphere.r = sphere[3];
        const u32 n = gatherTriangles(&shape, param, cache);
        // The small IK probes this cache many times between refills.
        if (cache->mpRelease == &releaseCache && cache->mpData != nullptr) {
            auto* data = static_cast<CacheData*>(cache->mpData);
            if (data->mResult.mbOverflow == 0) data->mIndex.build(data->mResult.mBounds);
        }
        return n;
    }

    u32 gatherTriangles(const ZtGeometry* shape, const nCollisionRecord::Param* param,
                        uModelGroundRecord* cache) override {
        sCollision* collision = sCollision::get();
        if (cache->mpRelease != &releaseCache) cache->clear();
        if (collision == nullptr || shape == nullptr) {
            cache->clear();
            return 0;
        }
        if (cache->mpData == nullptr) {
            cache->mpData = new CacheData;
            cache->mpRelease = &releaseCache;
        }
        auto* data = static_cast<CacheData*>(cache->mpData);
        data->mIndex.clear();
        cache->mNum = collision->preTraverse(shape, &data->mResult, param);
        cache->mbOverflow = data->mResult.mbOverflow;
        return cache->mNum;
    }

    u32 getLineHitCached(const f32* segment, const uModelGroundRecord* cache, const nCollisionRecord::Param* param,
                         ZtVector4* pos, ZtVector4* normal) override {
        sCollision* collision = sCollision::get();
        if (collision == nullptr || cache->mpRelease != &releaseCache || cache->mpData == nullptr) return 0;
        const auto* data = static_cast<const CacheData*>(cache->mpData);
        const sCollision::PreTraverseResult* result = &data->mResult;
        sCollision::CandidateList list = result->list();
        if (list.mbOverflow == 0) {
            // Only the entries whose box the segment's box meets (grown by
            // the face tests' tolerance) can be hit; the cell index narrows
            // the boxes to test. The entries keep their list order.
            const f32 grow = 0.05f;
            const ZtVector3 mn(std::min(segment[0], segment[4]) - grow, std::min(segment[1], segment[5]) - grow,
                               std::min(segment[2], segment[6]) - grow);
            const ZtVector3 mx(std::max(segment[0], segment[4]) + grow, std::max(segment[1], segment[5]) + grow,
                               std::max(segment[2], segment[6]) + grow);
            const auto meets = [&](const ZtAABB& b) {
                return !(b.minpos.x > mx.x || b.maxpos.x < mn.x || b.minpos.z > mx.z || b.maxpos.z < mn.z ||
                         b.minpos.y > mx.y || b.maxpos.y < mn.y);
            };
            thread_local std::vector<SbcInfoBase> near;
            near.clear();
            const SbcInfoBase* entries = result->mEntries.data();
            const ZtAABB* bounds = result->mBounds.data();
            const auto take = [&](u32 i) {
                if (meets(bounds[i])) near.push_back(entries[i]);
            };
            if (!data->mIndex.forCandidates(mn, mx, take)) {
                const u32 n = u32(result->mEntries.size());
                for (u32 i = 0; i < n; ++i) take(i);
            }
            list.mpRecords = near.data();
            list.mNum = u32(near.size());
        }
        sCollision::TriangleInfo hit;
        return answer(collision->getLineHitTarget(segment, &list, 0, &hit, param), hit, pos, normal);
    }
};

GroundQuery gGroundQuery;

struct Installer {
    Installer() { uModel::spGroundQuery = &gGroundQuery; }
} gInstaller;

} // namespace
