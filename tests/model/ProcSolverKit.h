#pragma once
// Shared pieces of the procedural joint solver tests: a chain skeleton built
// without a model resource, world positions computed from the written local
// values by a plain product up the parent chain, and checks of the written
// channels.

#include "model/uModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace proctest {

// A model whose target checks can be watched or made to move the target.
class SolverModel : public uModel {
public:
    bool clipJointTarget(Joint* joint, f32* start) override {
        ++clipCalls;
        if (clipTo != nullptr) joint->mWmat.setRow(3, {clipTo->x, clipTo->y, clipTo->z, 1.f});
        return clipTo != nullptr;
    }
    bool adjustFootJoint(Joint* joint, const ZtVector3* from) override {
        ++footCalls;
        footFrom = *from;
        if (clipTo != nullptr) joint->mWmat.setRow(3, {clipTo->x, clipTo->y, clipTo->z, 1.f});
        return clipTo != nullptr;
    }
    int clipCalls = 0, footCalls = 0;
    ZtVector3 footFrom{0.f, 0.f, 0.f};
    const ZtVector4* clipTo = nullptr;
};

// Joint j's local matrix from its written rotation and translation.
inline ZtMatrix localMatrix(const uModel::Joint& j) {
    const f32 x = j.mQuat.x, y = j.mQuat.y, z = j.mQuat.z, w = j.mQuat.w;
    ZtMatrix m;
    const f32 r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                         {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                         {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) m.m[a][b] = r[a][b];
    m.setRow(3, {j.mTrans.x, j.mTrans.y, j.mTrans.z, 1.f});
    return m;
}

// World matrix of joint `index`: its local matrix, then each ancestor's,
// then the frame.
inline ZtMatrix worldMatrix(uModel& m, u32 index, const ZtMatrix& frame) {
    ZtMatrix w = ZtMatrix::identity();
    for (u32 i = index, n = 0; i < m.getJointNum() && n < 256; i = m.getJointArray()[i].mParent, ++n)
        w = ZtMatrix::mul(w, localMatrix(m.getJointArray()[i]));
    return ZtMatrix::mul(w, frame);
}
inline ZtVector4 worldPos(uModel& m, u32 index, const ZtMatrix& frame) {
    const ZtMatrix w = worldMatrix(m, index, frame);
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.f};
}

inline f32 dist(const ZtVector4& a, const ZtVector4& b) {
    const f32 x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

inline ::testing::AssertionResult near4(const ZtVector4& got, const ZtVector4& want, f32 tol, bool xyzOnly = false) {
    const f32* g = &got.x;
    const f32* w = &want.x;
    for (int i = 0; i < (xyzOnly ? 3 : 4); ++i)
        if (!(std::fabs(g[i] - w[i]) <= tol))
            return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", "
                                                 << got.w << ") want (" << want.x << ", " << want.y << ", "
                                                 << want.z << ", " << want.w << ")";
    return ::testing::AssertionSuccess();
}

// Every channel a solver may write is finite.
inline bool allFinite(uModel& m) {
    for (u32 i = 0; i < m.getJointNum(); ++i) {
        const uModel::Joint& j = m.getJointArray()[i];
        for (const ZtVector4* v : {&j.mQuat, &j.mTrans})
            if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z) || !std::isfinite(v->w))
                return false;
        for (int e = 0; e < 16; ++e)
            if (!std::isfinite(j.mWmat.m[e / 4][e % 4])) return false;
    }
    return true;
}

// A byte image of every joint's channels, to check that nothing changed.
inline std::string snapshot(uModel& m) {
    std::string s;
    for (u32 i = 0; i < m.getJointNum(); ++i) {
        const uModel::Joint& j = m.getJointArray()[i];
        s.append(reinterpret_cast<const char*>(&j.mQuat), sizeof j.mQuat);
        s.append(reinterpret_cast<const char*>(&j.mTrans), sizeof j.mTrans);
        s.append(reinterpret_cast<const char*>(&j.mWmat), sizeof j.mWmat);
        s.push_back(char(j.mAttr));
    }
    return s;
}

// A chain root 0 <- 1 <- 2 ... of `count` joints, numbers = indices.
inline void makeChain(uModel& m, u32 count) {
    u8 parents[16];
    for (u32 i = 0; i < count; ++i) parents[i] = i == 0 ? 255 : u8(i - 1);
    m.setJoints(count, parents, nullptr);
}

} // namespace proctest
