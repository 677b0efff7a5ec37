#pragma once
// The face walk of the collision queries over the instance table (shared by
// the query sources).

#include "collision/system/sCollision.h"
#include "framework/geometry/ZtGeomRecords.h"

#include <algorithm>

namespace nCollisionWalk {

// The box around `box` carried by m.
inline ZtAABB transformBox(const ZtMatrix& m, const ZtAABB& box) {
    ZtAABB out{{3.4e38f, 3.4e38f, 3.4e38f}, {-3.4e38f, -3.4e38f, -3.4e38f}};
    for (u32 i = 0; i < 8; ++i) {
        const ZtVector4 p = m.transform({(i & 1) ? box.maxpos.x : box.minpos.x, (i & 2) ? box.maxpos.y : box.minpos.y,
                                         (i & 4) ? box.maxpos.z : box.minpos.z, 1.f});
        out.minpos = ZtVector3(std::min(out.minpos.x, p.x), std::min(out.minpos.y, p.y), std::min(out.minpos.z, p.z));
        out.maxpos = ZtVector3(std::max(out.maxpos.x, p.x), std::max(out.maxpos.y, p.y), std::max(out.maxpos.z, p.z));
    }
    return out;
}

inline bool overlaps(const ZtAABB& a, const ZtVector4& min, const ZtVector4& max) {
    return a.minpos.x <= max.x && a.maxpos.x >= min.x && a.minpos.y <= max.y && a.maxpos.y >= min.y &&
           a.minpos.z <= max.z && a.maxpos.z >= min.z;
}

} // namespace nCollisionWalk

template <class F>
bool sCollision::walkFaces(const Param* param, bool firstHit, F face, const ZtAABB* worldBox) {
    if ((param->mTargetMask & 4u) == 0) return false;
    const u32 slot = getCurrentThreadSlot();
    const u32 current = getCurrentBufferSlot(slot), previous = getPreviousBufferSlot(slot);
    bool any = false;
    for (u32 i = 0; i < u32(mSbcArray.size()); ++i) {
        const Sbc* sbc = mSbcArray[i];
        if (!isCandidate(sbc, param)) continue;
        const MeshData& mesh = *sbc->mpMesh;
        for (u32 p = 0; p < sbc->getPartNum() && p < mesh.mParts.size(); ++p) {
            const Parts& part = sbc->mParts[p];
            if (!part.mbEnable) continue;
            if (param->mIgnoreKind == Param::IGNORE_SBC && param->mpIgnorePart == &part) continue;
            SbcInfo candidate;
            candidate.setSbcPart(i, p, current, previous);
            const ZtMatrix& toWorld = part.mbMovable ? *part.getMatrix() : *sbc->getMatrix();
            ZtMatrix toLocal;
            if (!toLocal.inverse(toWorld)) continue; // a singular placement holds no faces
            if (worldBox != nullptr && part.mbHasBounds &&
                !nCollisionWalk::overlaps(nCollisionWalk::transformBox(toLocal, *worldBox), part.mBoundsMin,
                                          part.mBoundsMax))
                continue;
            const nCollisionSbc::MeshPart& mp = mesh.mParts[p];
            for (u32 f = 0; f < mp.mTriangleNum; ++f) {
                const nCollisionSbc::MeshTriangle& tri = mesh.mTriangles[mp.mFirstTriangle + f];
                const nCollisionSbc::MeshAttribute& attr = mesh.mAttributes[tri.mAttr];
                if (!isFilterMatch(param->mCheckMask, &attr.mWord[0])) continue;
                candidate.mFaceNo = f;
                candidate.mpTriangle = &tri;
                candidate.mpAttribute = &attr;
                const Param::FaceFilter& ff = param->mFaceFilter;
                if (ff.mpObject != nullptr && ff.mMethod != nullptr && !ff.mMethod(ff.mpObject, &candidate, ff.mpUser))
                    continue;
                const ZtVector4* v = &mesh.mVertices[mp.mFirstVertex];
                const ZtVector4 &a = v[tri.mVertex[0]], &b = v[tri.mVertex[1]], &c = v[tri.mVertex[2]];
                if (face(candidate, ZtVector3(a.x, a.y, a.z), ZtVector3(b.x, b.y, b.z), ZtVector3(c.x, c.y, c.z),
                         toLocal, toWorld)) {
                    any = true;
                    if (firstHit) return true;
                }
            }
        }
    }
    return any;
}
