#pragma once
// Shared fixture pieces of the collision system tests: a main system (so
// the calling thread is the main thread, slot 0), a collision system, and
// small meshes built in code.

#include "collision/system/sCollision.h"
#include "runtime/sMain.h"

#include <gtest/gtest.h>

#include <memory>

namespace collisiontest {

// A mesh of `parts` parts, each one floor quad (two faces) one unit above
// the last; part p carries id ids[p] (p when no ids are given).
inline std::shared_ptr<sCollision::MeshData> makeMesh(u32 parts, const u32* ids = nullptr) {
    auto mesh = std::make_shared<sCollision::MeshData>();
    for (u32 p = 0; p < parts; ++p) {
        nCollisionSbc::MeshPart part;
        part.mFirstTriangle = u32(mesh->mTriangles.size());
        part.mFirstVertex = u32(mesh->mVertices.size());
        part.mTriangleNum = 2;
        part.mId = ids != nullptr ? ids[p] : p;
        mesh->mParts.push_back(part);
        const f32 y = f32(p);
        mesh->mVertices.push_back({0.f, y, 0.f, 0.f});
        mesh->mVertices.push_back({0.f, y, 1.f, 0.f});
        mesh->mVertices.push_back({1.f, y, 1.f, 0.f});
        mesh->mVertices.push_back({1.f, y, 0.f, 0.f});
        nCollisionSbc::MeshTriangle a;
        a.mVertex[0] = 0, a.mVertex[1] = 1, a.mVertex[2] = 2, a.mAttr = u16(p);
        nCollisionSbc::MeshTriangle b = a;
        b.mVertex[1] = 2, b.mVertex[2] = 3;
        mesh->mTriangles.push_back(a);
        mesh->mTriangles.push_back(b);
        nCollisionSbc::MeshAttribute attr;
        attr.mWord[0] = 1u << p;
        attr.mWord[1] = 100 + p;
        mesh->mAttributes.push_back(attr);
    }
    return mesh;
}

// A small world: part 0 a floor, 1 a raised step, 2 a 45° slope, 3 a wall
// facing +X, 4 a ceiling facing down. Each part is one quad (two faces)
// with its own attribute record (word 1 << part).
inline std::shared_ptr<sCollision::MeshData> makeTestWorld() {
    auto mesh = std::make_shared<sCollision::MeshData>();
    auto quad = [&](ZtVector4 a, ZtVector4 b, ZtVector4 c, ZtVector4 d, u32 id) {
        nCollisionSbc::MeshPart part;
        part.mFirstTriangle = u32(mesh->mTriangles.size());
        part.mFirstVertex = u32(mesh->mVertices.size());
        part.mTriangleNum = 2;
        part.mId = id;
        mesh->mParts.push_back(part);
        for (const ZtVector4& v : {a, b, c, d}) mesh->mVertices.push_back(v);
        ZtVector3 n = ZtVector3(b.x - a.x, b.y - a.y, b.z - a.z).cross(ZtVector3(c.x - a.x, c.y - a.y, c.z - a.z));
        n.normalize();
        nCollisionSbc::MeshTriangle t;
        t.mNormal[0] = n.x, t.mNormal[1] = n.y, t.mNormal[2] = n.z;
        t.mAttr = u16(mesh->mAttributes.size());
        t.mVertex[0] = 0, t.mVertex[1] = 1, t.mVertex[2] = 2;
        mesh->mTriangles.push_back(t);
        t.mVertex[1] = 2, t.mVertex[2] = 3;
        mesh->mTriangles.push_back(t);
        nCollisionSbc::MeshAttribute attr;
        attr.mWord[0] = 1u << id;
        mesh->mAttributes.push_back(attr);
    };
    quad({-10, 0, -10, 0}, {-10, 0, 10, 0}, {10, 0, 10, 0}, {10, 0, -10, 0}, 0);
    quad({1, 0.5f, -1, 0}, {1, 0.5f, 1, 0}, {2, 0.5f, 1, 0}, {2, 0.5f, -1, 0}, 1);
    quad({-4, 0, -2, 0}, {-4, 0, 2, 0}, {-2, 2, 2, 0}, {-2, 2, -2, 0}, 2);
    quad({5, 0, -5, 0}, {5, 5, -5, 0}, {5, 5, 5, 0}, {5, 0, 5, 0}, 3);
    quad({-5, 4, -5, 0}, {5, 4, -5, 0}, {5, 4, 5, 0}, {-5, 4, 5, 0}, 4);
    return mesh;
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
