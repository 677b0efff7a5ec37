#include "collision/mesh/rCollision.h"

#include "collision/cGridEntry.h"
#include "collision/mesh/cBVHCollision.h"
#include "collision/mesh/cGridCollision.h"
#include "framework/ZtStream.h"
#include "tests/collision/mesh/SbcTestWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using sbctest::Mesh;

bool loadMesh(rCollision& mesh, const std::string& bytes) {
    ZtMemoryStream stream(const_cast<char*>(bytes.data()), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return mesh.load(&stream);
}

void put(std::string& s, u64 at, u32 v, u32 size) {
    for (u32 i = 0; i < size; ++i) s[at + i] = char(v >> (8 * i));
}

void expectEmpty(const rCollision& mesh) {
    EXPECT_EQ(mesh.getGroupNum(), 0u);
    EXPECT_EQ(mesh.getTriangleNum(), 0u);
    EXPECT_EQ(mesh.getFaceNum(), 0u);
    EXPECT_EQ(mesh.getVertexNum(), 0u);
    EXPECT_EQ(mesh.getAttributeNum(), 0u);
    EXPECT_EQ(mesh.mpGroups, nullptr);
    EXPECT_EQ(mesh.mpTriangles, nullptr);
    EXPECT_EQ(mesh.mpFaces, nullptr);
    EXPECT_EQ(mesh.mpVertices, nullptr);
    EXPECT_EQ(mesh.mpAttributes, nullptr);
    EXPECT_EQ(mesh.mpTopTree, nullptr);
    EXPECT_EQ(mesh.mpTopGrid, nullptr);
    EXPECT_EQ(mesh.mpTopGridEntries, nullptr);
}

TEST(rCollisionTest, NewResourceIsEmpty) {
    rCollision mesh;
    EXPECT_STREQ(mesh.getExtension(), "sbc");
    EXPECT_EQ(mesh.getAttr(), 22u);
    expectEmpty(mesh);
}

TEST(rCollisionTest, WrittenMeshesLoadWithTheirRecordsAndStructures) {
    struct Kinds {
        u32 top, group;
    };
    for (Kinds k : {Kinds{1, 2}, Kinds{2, 1}, Kinds{0, 0}, Kinds{2, 2}, Kinds{5, 5}}) {
        SCOPED_TRACE(testing::Message() << "top " << k.top << " group " << k.group);
        Mesh m = sbctest::makeMesh(4, 7);
        m.topKind = k.top;
        m.groupKind = k.group;
        rCollision mesh;
        ASSERT_TRUE(loadMesh(mesh, m.write()));
        ASSERT_EQ(mesh.getGroupNum(), 4u);
        EXPECT_EQ(mesh.getTriangleNum(), m.tris.size());
        EXPECT_EQ(mesh.getFaceNum(), m.faces.size());
        EXPECT_EQ(mesh.getVertexNum(), m.vertices.size());
        EXPECT_EQ(mesh.getAttributeNum(), 3u);
        EXPECT_EQ(mesh.mHeader.mTopKind, k.top);
        EXPECT_EQ(mesh.mHeader.mGroupKind, k.group);
        EXPECT_EQ(mesh.mHeader.mUserWord, 0xABCD1234u);
        EXPECT_EQ(mesh.mHeader.mMagic[3], 0x21);
        EXPECT_EQ(mesh.mHeader.mMin[3], 0.f);
        EXPECT_EQ(mesh.mHeader.mMax[3], 0.f);
        EXPECT_FLOAT_EQ(mesh.mHeader.mMax[2], 11.f);
        for (u32 g = 0; g < 4; ++g) {
            const auto& group = mesh.mpGroups[g];
            EXPECT_EQ(group.mId, 100 + g);
            EXPECT_EQ(group.mFirstTriangle, m.groups[g].firstTri);
            EXPECT_EQ(group.mFirstFace, m.groups[g].firstFace);
            EXPECT_EQ(group.mFirstVertex, m.groups[g].firstVertex);
            EXPECT_EQ(group.mLeafNum, 7);
            EXPECT_EQ(group.mpTree != nullptr, k.group <= 1);
            EXPECT_EQ(group.mpGrid != nullptr, k.group == 2);
            if (k.group == 2) {
                ASSERT_EQ(cGridEntry::getArrayCount(group.mpGridEntries), 7u);
                EXPECT_EQ(group.mpGridEntries[3].mValue, 21);
                EXPECT_FLOAT_EQ(group.mpGridEntries[3].mMin[0], m.triBox(g, 3).min[0]);
            } else {
                EXPECT_EQ(group.mpGridEntries, nullptr);
            }
        }
        EXPECT_EQ(mesh.mpTopTree != nullptr, k.top <= 1);
        EXPECT_EQ(mesh.mpTopGrid != nullptr, k.top == 2);
        EXPECT_EQ(cGridEntry::getArrayCount(mesh.mpTopGridEntries), k.top == 2 ? 4u : 0u);
        const auto& t = mesh.mpTriangles[m.groups[2].firstTri + 2];
        EXPECT_EQ(t.mFace[0], 3); // records 0 and 1 took faces 0-2
        EXPECT_EQ(t.mFace[1], 4);
        EXPECT_EQ(t.mAttribute, 2);
        EXPECT_EQ(mesh.mpTriangles[m.groups[2].firstTri + 1].mFace[1], rCollision::NO_FACE);
        EXPECT_EQ(mesh.mpFaces[5].mVertex[2], m.faces[5].vertex[2]);
        EXPECT_FLOAT_EQ(mesh.mpVertices[9].mPos[1], m.vertices[9][1]);
        EXPECT_EQ(mesh.mpAttributes[1].mWord[0], 0x20u);
    }
}

TEST(rCollisionTest, EdgeFilesFromTheFormat) {
    {
        Mesh m = sbctest::makeMesh(0, 0);
        m.topKind = 3;
        rCollision mesh;
        ASSERT_TRUE(loadMesh(mesh, m.write()));
        EXPECT_EQ(mesh.getGroupNum(), 0u);
        EXPECT_EQ(mesh.mpTopTree, nullptr);
    }
    {
        // A grid group without triangles still gets its (empty) entry array.
        Mesh m = sbctest::makeMesh(2, 3);
        m.groups[1].leafNum = 0;
        m.groupKind = 2;
        rCollision mesh;
        ASSERT_TRUE(loadMesh(mesh, m.write()));
        EXPECT_NE(mesh.mpGroups[1].mpGridEntries, nullptr);
        EXPECT_EQ(cGridEntry::getArrayCount(mesh.mpGroups[1].mpGridEntries), 0u);
    }
    {
        Mesh m = sbctest::makeMesh(2, 3);
        m.version = rCollision::VERSION + 1;
        rCollision mesh;
        EXPECT_FALSE(loadMesh(mesh, m.write()));
        expectEmpty(mesh);
    }
}

TEST(rCollisionTest, ASecondLoadReleasesTheFirst) {
    rCollision mesh;
    ASSERT_TRUE(loadMesh(mesh, sbctest::makeMesh(5, 4).write()));
    ASSERT_TRUE(loadMesh(mesh, sbctest::makeMesh(2, 3).write()));
    EXPECT_EQ(mesh.getGroupNum(), 2u);
    EXPECT_EQ(mesh.getTriangleNum(), 6u);
    ASSERT_FALSE(loadMesh(mesh, "SBC"));
    expectEmpty(mesh);
}

// One corruption per field a loader must check; each is refused and leaves
// the resource empty.
TEST(rCollisionTest, CorruptedFilesAreRefused) {
    const Mesh m = sbctest::makeMesh(3, 6);
    const std::string good = m.write();
    {
        rCollision mesh;
        ASSERT_TRUE(loadMesh(mesh, good));
    }
    const u32 g1 = m.groups[1].firstTri;
    struct Case {
        const char* name;
        u64 at;
        u32 value;
        u32 size;
    };
    const Case cases[] = {
        {"magic", 1, 'X', 1},
        {"version", 4, rCollision::VERSION - 1, 4},
        {"group count beyond the file", 16, 0xFFFF, 2},
        {"attribute count beyond the file", 18, 0xFFFF, 2},
        {"triangle count beyond the file", 20, 0x20000000u, 4},
        {"face count beyond the file", 24, 0x10000000u, 4},
        {"vertex count beyond the file", 28, 0xFFFFFFFFu, 4},
        {"group triangles past the array", m.groupAt(2) + 44, u32(m.tris.size()) - 5, 4},
        {"group first triangle huge", m.groupAt(1) + 44, 0xFFFFFFF0u, 4},
        {"group leaf count past the array", m.groupAt(2) + 48, 7, 2},
        {"group first face past the array", m.groupAt(1) + 52, u32(m.faces.size()), 4},
        {"group first vertex past the array", m.groupAt(0) + 60, u32(m.vertices.size()) - 2, 4},
        {"first face past the array", m.triAt(g1 + 5), 0x7000, 2},
        {"second face past the array", m.triAt(g1 + 4) + 2, 0x7000, 2},
        {"corner above 5", m.triAt(g1) + 4, 6, 1},
        {"corner of a missing second face", m.triAt(g1 + 1) + 6, 3, 1},
        {"second-face corner above 2", m.triAt(g1) + 7, 3, 1},
        {"attribute index past the array", m.triAt(g1 + 2) + 8, 3, 2},
        {"face vertex past the array", m.faceAt(m.groups[2].firstFace) + 14, 0x7FFF, 2},
        {"group tree kind", m.structuresAt() + 4, 0, 4},
        {"top tree version", u64(good.size()) - (64 + 112) + 4, 0, 4}, // one four-wide node over 3 groups
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        put(bytes, c.at, c.value, c.size);
        rCollision mesh;
        EXPECT_FALSE(loadMesh(mesh, bytes));
        expectEmpty(mesh);
    }
}

TEST(rCollisionTest, StructureLeavesMustNameRecordsOfTheirOwner) {
    // A grid group whose cells name a triangle past the group's leaf count,
    // and a top tree naming a group past the group count.
    Mesh m = sbctest::makeMesh(3, 4);
    for (u32 kind : {1u, 2u}) {
        SCOPED_TRACE(kind);
        m.groupKind = kind;
        m.topKind = 1;
        std::string bytes = m.write();
        // Lower group 0's leaf count: its structure then names leaf 3.
        put(bytes, m.groupAt(0) + 48, 3, 2);
        rCollision mesh;
        EXPECT_FALSE(loadMesh(mesh, bytes));
        expectEmpty(mesh);
    }
}

TEST(rCollisionTest, EveryShortenedFileIsRefused) {
    for (u32 top : {1u, 2u}) {
        Mesh m = sbctest::makeMesh(2, 3);
        m.topKind = top;
        m.groupKind = 3 - top;
        const std::string good = m.write();
        for (size_t n = 0; n < good.size(); ++n) {
            rCollision mesh;
            ASSERT_FALSE(loadMesh(mesh, good.substr(0, n))) << "cut at " << n << " of " << good.size();
            expectEmpty(mesh);
        }
    }
}

} // namespace
