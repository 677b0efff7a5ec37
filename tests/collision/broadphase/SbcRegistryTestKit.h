#pragma once
// Shared pieces of the mesh registry tests: meshes of unit-box groups and a
// look at the leaves a dynamic tree holds.

#include "collision/broadphase/cSbcArrayBP.h"
#include "collision/mesh/rCollision.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace sbcregistrytest {

using Node = cDynamicBVHCollision::Node;

// A mesh of n groups: group i spans x in [i, i + 1], y and z in [0, 1]; the
// mesh box spans them all.
struct MeshHandle {
    rCollision* mesh;
    explicit MeshHandle(u32 groups, f32 shift = 0.0f) : mesh(new rCollision) {
        EXPECT_TRUE(mesh->setGroupNum(groups));
        for (u32 i = 0; i < groups; ++i) {
            rCollision::Group& g = mesh->mpGroups[i];
            const f32 mn[4] = {shift + f32(i), 0.0f, 0.0f, 0.0f};
            const f32 mx[4] = {shift + f32(i) + 1.0f, 1.0f, 1.0f, 0.0f};
            for (u32 k = 0; k < 4; ++k) {
                g.mMin[k] = mn[k];
                g.mMax[k] = mx[k];
            }
        }
        const f32 mn[4] = {shift, 0.0f, 0.0f, 0.0f};
        const f32 mx[4] = {shift + f32(std::max(groups, 1u)), 1.0f, 1.0f, 0.0f};
        for (u32 k = 0; k < 4; ++k) {
            mesh->mHeader.mMin[k] = mn[k];
            mesh->mHeader.mMax[k] = mx[k];
        }
    }
    ~MeshHandle() { mesh->release(); }
    MeshHandle(const MeshHandle&) = delete;
    MeshHandle& operator=(const MeshHandle&) = delete;
};

inline ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// Every leaf below n, with its box.
inline void collect(const Node* n, std::map<void*, ZtAABB>* out) {
    if (n == nullptr) return;
    if (n->isLeaf()) {
        EXPECT_EQ(out->count(n->getUserPointer()), 0u);
        (*out)[n->getUserPointer()] = n->mAABB;
        return;
    }
    collect(n->mpChild[0], out);
    collect(n->mpChild[1], out);
}

inline std::map<void*, ZtAABB> leavesOf(const cDynamicBVHCollision& tree) {
    std::map<void*, ZtAABB> leaves;
    collect(tree.mpRoot, &leaves);
    EXPECT_EQ(leaves.size(), tree.getLeafNum());
    return leaves;
}

} // namespace sbcregistrytest
