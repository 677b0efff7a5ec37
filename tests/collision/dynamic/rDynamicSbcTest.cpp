#include "collision/physics/units/rDynamicSbc.h"

#include "tests/collision/dynamic/DscTestKit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using dsctest::Mesh;

TEST(rDynamicSbc, LoadsWhatTheTableDescribesAndSavesItByteForByte) {
    Mesh m = dsctest::makeGrid(3, 2, 2);
    const std::string bytes = m.write();
    rDynamicSbc r;
    ASSERT_TRUE(dsctest::load(r, bytes));
    EXPECT_EQ(r.vertexCount, 16u);
    EXPECT_EQ(r.triangleCount, 18u);
    EXPECT_EQ(r.boneCount, 2u);
    EXPECT_EQ(r.partCount, 2u);
    EXPECT_EQ(r.getBoneIndex(5, 1), (5 % 4 + 5 / 4 + 1) % 2);
    EXPECT_EQ(r.bindPositions[5].x, 1.f);
    EXPECT_EQ(r.boneWeights[5].y, 0.25f);
    EXPECT_EQ(r.triangles[1].mVertex[2], 5u);
    EXPECT_EQ(r.bones[1].mMatrix.m[3][1], 0.1f);
    EXPECT_EQ(r.bones[0].mExtra[15], 0xAFu);
    EXPECT_EQ(r.triangleAttributes[0].mWord[7], 7u);
    EXPECT_EQ(r.jointToBone[11], 1u);
    EXPECT_EQ(r.parts[1].mId, 3u);
    EXPECT_EQ(r.parts[1].mEntries[0], 1u);

    ZtMemoryStream out;
    ASSERT_TRUE(r.save(&out));
    EXPECT_EQ(std::string(static_cast<const char*>(out.getBuffer()), out.getPosition()), bytes);
    EXPECT_STREQ(r.getExtension(), "dsc");
}

TEST(rDynamicSbc, EmptyMeshKeepsItsJointTable) {
    Mesh m;
    m.jointToBone[3] = 0xFF;
    rDynamicSbc r;
    ASSERT_TRUE(dsctest::load(r, m.write()));
    EXPECT_EQ(r.vertexCount, 0u);
    EXPECT_EQ(r.jointToBone[3], 0xFFu);
}

TEST(rDynamicSbc, CorruptAndTruncatedFilesAreRefused) {
    const Mesh good = dsctest::makeGrid(2, 2, 1);
    const std::string bytes = good.write();
    struct Case {
        const char* name;
        std::function<void(Mesh&)> change;
        std::string raw; // used when not empty
    };
    auto with = [&](std::function<void(Mesh&)> f) { return f; };
    const Case cases[] = {
        {"magic", with([](Mesh& m) { m.magic = 0x63627365; }), ""},
        {"version", with([](Mesh& m) { m.version += 1; }), ""},
        {"bone slot past the bones", with([](Mesh& m) { m.vertices[3].bone[0] = 2; }), ""},
        {"weighted second slot past the bones", with([](Mesh& m) { m.vertices[3].bone[1] = 9; }), ""},
        {"joint table past the bones", with([](Mesh& m) { m.jointToBone[200] = 2; }), ""},
        {"triangle vertex past the vertices", with([](Mesh& m) { m.triangles[0][1] = 9; }), ""},
        {"attribute index past the records", with([](Mesh& m) { m.triangles[2][3] = 2; }), ""},
        {"part entry past the triangles", with([](Mesh& m) { m.parts[0].entries.push_back(8); }), ""},
        {"part id past 255", with([](Mesh& m) { m.parts[0].id = 256; }), ""},
        {"cut in the header", nullptr, bytes.substr(0, 20)},
        {"cut in the vertices", nullptr, bytes.substr(0, 60)},
        {"cut in the joint table", nullptr, bytes.substr(0, bytes.size() - 30)},
        {"cut in the last part", nullptr, bytes.substr(0, bytes.size() - 2)},
        {"huge vertex count", nullptr, bytes.substr(0, 8) + std::string("\xFF\xFF\xFF\x0F", 4) + bytes.substr(12)},
        // Counts whose byte size wraps to a few bytes in 32 bits.
        {"vertex count times 36 wraps", nullptr, bytes.substr(0, 8) + std::string("\x00\x00\x00\x40", 4) + bytes.substr(12)},
        {"triangle count times 8 wraps", nullptr, bytes.substr(0, 12) + std::string("\x01\x00\x00\x20", 4) + bytes.substr(16)},
        {"bone count times 80 wraps", nullptr, bytes.substr(0, 16) + std::string("\xCD\xCC\xCC\x0C", 4) + bytes.substr(20)},
        {"attribute count times 32 wraps", nullptr, bytes.substr(0, 20) + std::string("\x00\x00\x00\x08", 4) + bytes.substr(24)},
        {"part count times 8 wraps", nullptr, bytes.substr(0, 24) + std::string("\x00\x00\x00\x20", 4) + bytes.substr(28)},
        {"part entry count times 4 wraps", nullptr, bytes.substr(0, bytes.size() - 8 * 4 - 4) + std::string("\x01\x00\x00\x40", 4) + bytes.substr(bytes.size() - 8 * 4)},
        {"huge part entry count", nullptr, bytes.substr(0, bytes.size() - 8 * 4 - 4) + std::string("\xFF\xFF\xFF\x7F", 4) + bytes.substr(bytes.size() - 8 * 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = c.raw;
        if (c.change) {
            Mesh m = good;
            c.change(m);
            input = m.write();
        }
        rDynamicSbc r;
        EXPECT_FALSE(dsctest::load(r, input));
        EXPECT_EQ(r.vertexCount, 0u);
        EXPECT_EQ(r.partCount, 0u);
        EXPECT_TRUE(r.parts.empty());
    }
    // An unused influence (after the first zero weight) may name anything.
    Mesh loose = good;
    loose.vertices[2].bone[2] = 77;
    loose.vertices[2].weight[1] = 0.f;
    loose.vertices[2].weight[2] = 0.5f;
    rDynamicSbc r;
    EXPECT_TRUE(dsctest::load(r, loose.write()));
}

TEST(rDynamicSbc, ChunksOfAPartStayWithinSixteenBitLeaves) {
    struct Case {
        u32 triangles;
        bool ok;
    };
    for (const Case& c : {Case{1000, true}, Case{262144, true}, Case{262145, false}}) {
        SCOPED_TRACE(c.triangles);
        Mesh m;
        m.vertices.resize(3);
        m.bones.push_back(ZtMatrix::identity());
        m.attributes.push_back({});
        m.triangles.push_back({0, 1, 2, 0});
        m.parts.resize(1);
        m.parts[0].entries.assign(c.triangles, 0u);
        rDynamicSbc r;
        EXPECT_EQ(dsctest::load(r, m.write()), c.ok);
    }
}

} // namespace
