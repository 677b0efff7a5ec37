// The decal draw through a recording primitive sink: vertex bytes worked
// by hand, alpha scaling, texture flags, headers, depth limits, skipped
// triangles and joint-moved positions.

#include "render/decal/uAdhesion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using V4 = ZtVector4;

struct Record {
    u32 header, flags, depth;
    std::vector<u8> bytes;
};

class RecordingSink : public uAdhesion::PrimitiveSink {
public:
    void begin(uAdhesion*, cDraw*) override { ++begun; }
    void setEntry(u32 entry, const u32* words, u32 count) override {
        entries[entry].assign(words, words + count);
    }
    u32 getTextureHandle(const uintptr_t entry[5]) override {
        textureFlags.push_back(u32(entry[0]));
        return 0x2AB;
    }
    s32 getDepthKey(const V4& p) override { return depthOf != nullptr ? depthOf(p) : 100; }
    u8* reserveVertices(u32 bytes) override {
        if (noMemory) return nullptr;
        memory.emplace_back(bytes);
        return memory.back().data();
    }
    bool addRecord(u32 header, u32 flags, u32 depth, const u8* vertices) override {
        records.push_back({header, flags, depth, std::vector<u8>(vertices, vertices + 96)});
        return true;
    }
    int begun = 0;
    bool noMemory = false;
    s32 (*depthOf)(const V4&) = nullptr;
    std::vector<u32> entries[8];
    std::vector<u32> textureFlags;
    std::vector<std::vector<u8>> memory;
    std::vector<Record> records;
};

rTexture* fakeTexture(u32 k) {
    static char block[8];
    return reinterpret_cast<rTexture*>(&block[k]);
}

struct UnitDeleter {
    void operator()(uAdhesion* u) const { delete u; }
};

// A unit with one decal (4 x 4 orthographic box on the XZ plane) and one
// triangle at the given stored positions.
std::unique_ptr<uAdhesion, UnitDeleter> oneTriangle(const V4 (&v)[3]) {
    std::unique_ptr<uAdhesion, UnitDeleter> u(new uAdhesion);
    EXPECT_TRUE(u->createBuffers(1, 2));
    EXPECT_EQ(u->allocDecal(), 0);
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, {0.5f, 0, 0, 0});
    m.setRow(1, {0, 0, 1, 0});
    m.setRow(2, {0, 0.5f, 0, 0});
    const f32 down[3] = {0, -1, 0};
    u->setProjection(0, m, down);
    u->setColor(0, 0x80102030);
    uAdhesion::Triangle* t = u->getTriangle(u32(u->allocTriangle(0)));
    for (u32 i = 0; i < 3; ++i) t->mVertex[i] = v[i];
    t->mNormal[0] = 0, t->mNormal[1] = 1, t->mNormal[2] = 0;
    t->mTangent[0] = 1, t->mTangent[1] = 0, t->mTangent[2] = 0;
    return u;
}

u16 u16At(const std::vector<u8>& b, size_t at) { return u16(b[at] | (b[at + 1] << 8)); }
u32 u32At(const std::vector<u8>& b, size_t at) { return u32(u16At(b, at)) | (u32(u16At(b, at + 2)) << 16); }

TEST(uAdhesionDrawTest, AlphaScalesAndSaturates) {
    struct Case {
        u32 colour;
        s32 scale;
        u32 expected;
    };
    const Case cases[] = {
        {0x80102030, 256, 0x80102030}, {0x80102030, 128, 0x40102030}, {0x80102030, 1, 0x00102030},
        {0x80102030, 512, 0xFF102030}, {0xFFFFFFFF, 1024, 0xFFFFFFFF}, {0x80102030, -256, 0x00102030},
    };
    for (const Case& c : cases) EXPECT_EQ(uAdhesion::scaleAlpha(c.colour, c.scale), c.expected) << c.scale;
}

TEST(uAdhesionDrawTest, VertexBytesAsWorkedByHand) {
    // u = x / 4 + 0.5 and v = 0.5 - z / 4 over the 4 x 4 box.
    const V4 v[3] = {{0, 0, 0, 0}, {-3, 0, 0, 0}, {0.0004f, 0, -2, 0}};
    auto u = oneTriangle(v);
    uAdhesion::Decal& d = *u->getDecal(0);
    d.mVertexWordA = 0x12345;
    d.mVertexWordB = 256;
    d.mVertexByte = 0x5A;
    u->setNormalFlags(0, 1, 1);
    RecordingSink sink;
    u->drawDecals(nullptr, 256, &sink);
    ASSERT_EQ(sink.records.size(), 1u);
    const std::vector<u8>& b = sink.records[0].bytes;
    EXPECT_EQ(u32At(b, 12), 0x80102030u);
    EXPECT_EQ(u16At(b, 16), 2048u) << "u 0.5";
    EXPECT_EQ(u16At(b, 18), 2048u) << "v 0.5";
    EXPECT_EQ(s16(u16At(b, 32 + 16)), -1024) << "u -0.25";
    EXPECT_EQ(u16At(b, 64 + 16), 2048u) << "u 0.5001 truncates";
    EXPECT_EQ(u16At(b, 64 + 18), 4096u) << "v 1.0";
    EXPECT_EQ(u16At(b, 20), 0x2345u);
    EXPECT_EQ(u16At(b, 22), 0x8100u);
    EXPECT_EQ(b[24], 128u);
    EXPECT_EQ(b[25], 255u);
    EXPECT_EQ(b[26], 128u);
    EXPECT_EQ(b[27], 129u) << "binormal flag";
    EXPECT_EQ(b[28], 0u) << "mirrored tangent (1, 0, 0)";
    EXPECT_EQ(b[29], 128u);
    EXPECT_EQ(b[31], 0x5Au);
    f32 x;
    std::memcpy(&x, &b[32], 4);
    EXPECT_EQ(x, -3.f);
    // Header: kind 3, handle in bits 16-25, blend mode kept.
    EXPECT_EQ(sink.records[0].header, 0x02AB0023u);
    EXPECT_EQ(sink.records[0].flags, 0x80u);
    EXPECT_EQ(sink.entries[0].size(), 4u);
    EXPECT_EQ(sink.entries[0][3], 3u) << "light mask & light group";
}

TEST(uAdhesionDrawTest, TextureFlagsEntriesAndSkippedTriangles) {
    const V4 v[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    auto u = oneTriangle(v);
    struct Tex {
        rTexture *base, *normal, *third;
        u32 flags;
    };
    for (const Tex& t : {Tex{nullptr, nullptr, nullptr, 1}, Tex{fakeTexture(0), nullptr, nullptr, 1},
                         Tex{fakeTexture(0), fakeTexture(1), nullptr, 5},
                         Tex{fakeTexture(0), nullptr, fakeTexture(2), 9},
                         Tex{fakeTexture(0), fakeTexture(1), fakeTexture(2), 13}}) {
        u->setTextures(0, t.base, t.normal, t.third);
        RecordingSink sink;
        u->drawDecals(nullptr, 256, &sink);
        ASSERT_EQ(sink.textureFlags.size(), 1u);
        EXPECT_EQ(sink.textureFlags[0], t.flags);
        EXPECT_EQ(!sink.entries[2].empty(), t.third != nullptr);
    }
    struct Skip {
        const char* name;
        s32 scale;
        bool noMemory;
        s32 (*depth)(const V4&);
        size_t records;
        u32 depthWritten;
    };
    const Skip skips[] = {
        {"alpha scaled to 0", 1, false, nullptr, 0, 0},
        {"behind the camera", 256, false, [](const V4&) { return -1; }, 0, 0},
        {"no vertex memory", 256, true, nullptr, 0, 0},
        {"far away", 256, false, [](const V4&) { return 40000; }, 1, 0x7FFE},
        {"plain", 256, false, [](const V4&) { return 77; }, 1, 77},
    };
    for (const Skip& s : skips) {
        RecordingSink sink;
        sink.noMemory = s.noMemory;
        sink.depthOf = s.depth;
        u->drawDecals(nullptr, s.scale, &sink);
        ASSERT_EQ(sink.records.size(), s.records) << s.name;
        if (s.records != 0) EXPECT_EQ(sink.records[0].depth, s.depthWritten) << s.name;
    }
    // A unit without triangles or without a sink draws nothing.
    RecordingSink sink;
    u->clear();
    u->drawDecals(nullptr, 256, &sink);
    EXPECT_EQ(sink.begun, 0);
}

TEST(uAdhesionDrawTest, SkinnedDecalsMoveWithTheirJoint) {
    const V4 v[3] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    auto u = oneTriangle(v);
    u->getDecal(0)->mSkinMesh = 2;
    u->getDecal(0)->mSkinJoint = 5;
    uAdhesion::sSkinJointMatrix = [](u32 mesh, u32 joint, ZtMatrix* out) {
        if (mesh != 2 || joint != 5) return false;
        *out = ZtMatrix::identity();
        out->setRow(3, {10, 20, 30, 1});
        return true;
    };
    RecordingSink sink;
    u->drawDecals(nullptr, 256, &sink);
    uAdhesion::sSkinJointMatrix = nullptr;
    ASSERT_EQ(sink.records.size(), 1u);
    f32 x;
    std::memcpy(&x, &sink.records[0].bytes[0], 4);
    EXPECT_EQ(x, 10.f);
    // The texture coordinate still comes from the stored position.
    EXPECT_EQ(u16At(sink.records[0].bytes, 16), 2048u);
}

} // namespace
