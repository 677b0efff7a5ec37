#pragma once
// Shared fixture pieces of the collision system tests: a main system (so
// the calling thread is the main thread, slot 0), a collision system, and
// small "sbc" meshes written by the test-side writer and loaded.

#include "collision/system/sCollision.h"
#include "collision/mesh/rCollision.h"
#include "framework/ZtStream.h"
#include "tests/collision/mesh/SbcTestWriter.h"
#include "runtime/sMain.h"

#include <gtest/gtest.h>

#include <memory>

namespace collisiontest {

using MeshRef = std::shared_ptr<rCollision>;

// Loads a written mesh; the handle drops its reference.
inline MeshRef loadMesh(const sbctest::Mesh& m) {
    const std::string bytes = m.write();
    auto* mesh = new rCollision;
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_TRUE(mesh->load(&stream));
    return MeshRef(mesh, [](rCollision* r) { r->release(); });
}

// Adds one group of one planar quad a-b-c-d (a triangle record of the faces
// a-b-c and a-c-d) with its own attribute record `attr`.
inline void addQuad(sbctest::Mesh& m, const ZtVector3& a, const ZtVector3& b, const ZtVector3& c,
                    const ZtVector3& d, u32 id, u32 attr) {
    sbctest::Mesh::Group g{u32(m.tris.size()), u32(m.faces.size()), u32(m.vertices.size()), id, 1};
    for (const ZtVector3& v : {a, b, c, d}) m.vertices.push_back({v.x, v.y, v.z});
    ZtVector3 n = (b - a).cross(c - a);
    n.normalize();
    m.faces.push_back({{n.x, n.y, n.z}, {0, 1, 2}});
    m.faces.push_back({{n.x, n.y, n.z}, {0, 2, 3}});
    // Gathered vertices a b c | a c d: the first face's region is (a, c, b),
    // the second's (a, c, d).
    m.tris.push_back({{0, 1}, {0, 2, 1, 2}, u16(m.attrs.size())});
    m.attrs.push_back(attr);
    m.groups.push_back(g);
}

// A mesh of `parts` groups, each one floor quad (two faces) one unit above
// the last; group p carries id ids[p] (p when no ids are given) and the
// attribute word 1 << p.
inline MeshRef makeMesh(u32 parts, const u32* ids = nullptr) {
    sbctest::Mesh m;
    m.topKind = 1;
    m.groupKind = 1;
    m.attrs.clear();
    for (u32 p = 0; p < parts; ++p) {
        const f32 y = f32(p);
        addQuad(m, {0, y, 0}, {0, y, 1}, {1, y, 1}, {1, y, 0}, ids != nullptr ? ids[p] : p, 1u << p);
    }
    return loadMesh(m);
}

// A small world: group 0 a floor, 1 a raised step, 2 a 45° slope, 3 a wall
// facing +X, 4 a ceiling facing down. Each group is one quad (two faces)
// with its own attribute record (word 1 << group).
inline MeshRef makeTestWorld() {
    sbctest::Mesh m;
    m.topKind = 1;
    m.groupKind = 1;
    m.attrs.clear();
    addQuad(m, {-10, 0, -10}, {-10, 0, 10}, {10, 0, 10}, {10, 0, -10}, 0, 1u << 0);
    addQuad(m, {1, 0.5f, -1}, {1, 0.5f, 1}, {2, 0.5f, 1}, {2, 0.5f, -1}, 1, 1u << 1);
    addQuad(m, {-4, 0, -2}, {-4, 0, 2}, {-2, 2, 2}, {-2, 2, -2}, 2, 1u << 2);
    addQuad(m, {5, 0, -5}, {5, 5, -5}, {5, 5, 5}, {5, 0, 5}, 3, 1u << 3);
    addQuad(m, {-5, 4, -5}, {5, 4, -5}, {5, 4, 5}, {-5, 4, 5}, 4, 1u << 4);
    return loadMesh(m);
}

// Face k of group g (relative to the group's first face).
inline rCollision::Face& faceOf(const MeshRef& mesh, u32 g, u32 k) {
    return mesh->mpFaces[mesh->mpGroups[g].mFirstFace + k];
}

inline ZtMatrix translation(f32 x, f32 y, f32 z) {
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(3, {x, y, z, 1.f});
    return m;
}

class CollisionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
        mCollision = new sCollision;
        ASSERT_EQ(sCollision::get(), mCollision);
    }
    void TearDown() override {
        delete mCollision;
        delete mMain;
        cSystem::setThreading(false);
        nCollisionThread::setWorkerLookup(mSavedLookup);
    }

    sMain* mMain = nullptr;
    sCollision* mCollision = nullptr;
    nCollisionThread::WorkerLookup mSavedLookup = nCollisionThread::getWorkerLookup();
};

} // namespace collisiontest
