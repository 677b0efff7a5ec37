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

// Boxes around runs of consecutive entries of a gathered list, so that a
// line query tests the boxes of the runs first and the entries of the
// runs its box meets only. The gathering lists the triangles in the order
// it walks the collision trees, so neighbours in the list lie close
// together and a run's box stays small; any order gives the same answer.
class RunIndex {
public:
    static constexpr u32 RUN = 8;

    void clear() {
        mRuns = 0;
        mBoxes.clear();
    }

    void build(const std::vector<ZtAABB>& bounds) {
        const u32 n = u32(bounds.size());
        mRuns = (n + RUN - 1) / RUN;
        mBoxes.resize(mRuns);
        for (u32 r = 0; r < mRuns; ++r) {
            ZtAABB box = bounds[r * RUN];
            bool always = !ordered(box);
            for (u32 i = r * RUN + 1; i < std::min(n, (r + 1) * RUN); ++i) {
                const ZtAABB& b = bounds[i];
                always = always || !ordered(b);
                box.minpos = ZtVector3(std::min(box.minpos.x, b.minpos.x), std::min(box.minpos.y, b.minpos.y),
                                       std::min(box.minpos.z, b.minpos.z));
                box.maxpos = ZtVector3(std::max(box.maxpos.x, b.maxpos.x), std::max(box.maxpos.y, b.maxpos.y),
                                       std::max(box.maxpos.z, b.maxpos.z));
            }
            if (always) {
                // A box with a NaN bound passes some tests in any order:
                // the run is searched every time.
                box.minpos = ZtVector3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
                box.maxpos = ZtVector3(FLT_MAX, FLT_MAX, FLT_MAX);
            }
            mBoxes[r] = box;
        }
    }

    // Calls visit(i), in list order, for the entries of the runs whose box
    // meets the box (mn, mx). A run is passed over only when its box lies
    // beyond the query's on some axis, and then so does every entry's box
    // in it (a NaN bound of the query passes over nothing on its axis, as
    // in the entries' own test).
    template <class F>
    void forCandidates(u32 n, const ZtVector3& mn, const ZtVector3& mx, F&& visit) const {
        for (u32 r = 0; r < mRuns; ++r) {
            const ZtAABB& b = mBoxes[r];
            if (b.minpos.x > mx.x || b.maxpos.x < mn.x || b.minpos.z > mx.z || b.maxpos.z < mn.z ||
                b.minpos.y > mx.y || b.maxpos.y < mn.y)
                continue;
            for (u32 i = r * RUN; i < std::min(n, (r + 1) * RUN); ++i) visit(i);
        }
    }

    bool isBuiltFor(u32 n) const { return mRuns == (n + RUN - 1) / RUN && mBoxes.size() == mRuns; }

private:
    // No NaN bound.
    static bool ordered(const ZtAABB& b) {
        return b.minpos.x == b.minpos.x && b.minpos.y == b.minpos.y && b.minpos.z == b.minpos.z &&
               b.maxpos.x == b.maxpos.x && b.maxpos.y == b.maxpos.y && b.maxpos.z == b.maxpos.z;
    }

    u32 mRuns = 0;
    std::vector<ZtAABB> mBoxes;
};

// What a cache record holds: the gathered list and, for the line queries
// of a ground cache, its cell index.
struct CacheData {
    sCollision::PreTraverseResult mResult;
    RunIndex mIndex;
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
            const u32 n = u32(result->mEntries.size());
            if (data->mIndex.isBuiltFor(n)) {
                data->mIndex.forCandidates(n, mn, mx, take);
            } else {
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
