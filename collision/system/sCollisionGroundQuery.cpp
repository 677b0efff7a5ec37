// The collision system's line queries as the model layer's ground query:
// registered when the program starts, it answers on whichever collision
// system is running (none: every line misses). It also keeps the records
// its callers hold between queries: a previous hit (a candidate record)
// and a triangle cache (a gathering result).
#include "collision/system/sCollision.h"
#include "model/uModel.h"

#include <algorithm>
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
void releaseCache(void* data) { delete static_cast<sCollision::PreTraverseResult*>(data); }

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
        return gatherTriangles(&shape, param, cache);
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
            cache->mpData = new sCollision::PreTraverseResult;
            cache->mpRelease = &releaseCache;
        }
        auto* result = static_cast<sCollision::PreTraverseResult*>(cache->mpData);
        cache->mNum = collision->preTraverse(shape, result, param);
        cache->mbOverflow = result->mbOverflow;
        return cache->mNum;
    }

    u32 getLineHitCached(const f32* segment, const uModelGroundRecord* cache, const nCollisionRecord::Param* param,
                         ZtVector4* pos, ZtVector4* normal) override {
        sCollision* collision = sCollision::get();
        if (collision == nullptr || cache->mpRelease != &releaseCache || cache->mpData == nullptr) return 0;
        const auto* result = static_cast<const sCollision::PreTraverseResult*>(cache->mpData);
        sCollision::CandidateList list = result->list();
        if (list.mbOverflow == 0) {
            // Only the entries whose box the segment's box meets (grown by
            // the face tests' tolerance) can be hit.
            const f32 grow = 0.05f;
            const ZtVector3 mn(std::min(segment[0], segment[4]) - grow, std::min(segment[1], segment[5]) - grow,
                               std::min(segment[2], segment[6]) - grow);
            const ZtVector3 mx(std::max(segment[0], segment[4]) + grow, std::max(segment[1], segment[5]) + grow,
                               std::max(segment[2], segment[6]) + grow);
            thread_local std::vector<SbcInfoBase> near;
            near.clear();
            for (size_t i = 0; i < result->mEntries.size(); ++i) {
                const ZtAABB& b = result->mBounds[i];
                if (b.minpos.x > mx.x || b.maxpos.x < mn.x || b.minpos.z > mx.z || b.maxpos.z < mn.z ||
                    b.minpos.y > mx.y || b.maxpos.y < mn.y)
                    continue;
                near.push_back(result->mEntries[i]);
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
