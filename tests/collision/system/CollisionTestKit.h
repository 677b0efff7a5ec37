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
