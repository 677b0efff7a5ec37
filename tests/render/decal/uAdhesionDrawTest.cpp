// The decal draw read back from the primitive system: records, vertex bytes
// worked by hand, texture handles, depth keys, constant-set copies in the
// list's command memory, skipped triangles and joint-moved positions.

#include "render/decal/uAdhesion.h"

#include "tests/render/prim/PrimTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using V4 = ZtVector4;
using nPrim::Record;

rTexture* fakeTexture(u32 k) {
    static char block[8];
    return reinterpret_cast<rTexture*>(&block[k]);
}

struct UnitDeleter {
    void operator()(uAdhesion* u) const { delete u; }
};
using Unit = std::unique_ptr<uAdhesion, UnitDeleter>;

// A unit with one decal (4 x 4 orthographic box on the XZ plane) and one
// triangle per corner list.
Unit decalUnit(std::initializer_list<std::array<V4, 3>> triangles) {
    Unit u(new uAdhesion);
    EXPECT_TRUE(u->createBuffers(1, 8));
    EXPECT_EQ(u->allocDecal(), 0);
    ZtMatrix m = ZtMatrix::identity();
    m.setRow(0, {0.5f, 0, 0, 0});
    m.setRow(1, {0, 0, 1, 0});
    m.setRow(2, {0, 0.5f, 0, 0});
    const f32 down[3] = {0, -1, 0};
    u->setProjection(0, m, down);
    u->setColor(0, 0x80102030);
    for (const auto& v : triangles) {
        uAdhesion::Triangle* t = u->getTriangle(u32(u->allocTriangle(0)));
        for (u32 i = 0; i < 3; ++i) t->mVertex[i] = v[i];
        t->mNormal[0] = 0, t->mNormal[1] = 1, t->mNormal[2] = 0;
        t->mTangent[0] = 1, t->mTangent[1] = 0, t->mTangent[2] = 0;
    }
    return u;
}

// A triangle whose first corner lies at view depth `depth` (the batch looks
// down -z with no camera set).
std::array<V4, 3> atDepth(f32 depth) { return {V4{0, 0, -depth, 0}, V4{1, 0, 0, 0}, V4{0, 0, 1, 0}}; }

u16 u16At(const u8* b, size_t at) { return u16(b[at] | (b[at + 1] << 8)); }
u32 u32At(const u8* b, size_t at) { return u32(u16At(b, at)) | (u32(u16At(b, at + 2)) << 16); }
u32 bitsOf(f32 f) {
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}
std::vector<u32> words(const void* p, u32 n) {
    const auto* w = static_cast<const u32*>(p);
    return std::vector<u32>(w, w + n);
}

// The primitive system of one frame with the unit pass's tag open.
struct Frame : primtest::Fixture {
    explicit Frame(u32 records = 4096, u32 vertexBytes = sPrimitive::VERTEX_MEMORY)
        : Fixture(records, vertexBytes) {
        EXPECT_EQ(system.beginTag(list.draw, nullptr, 0, 0), 0u);
    }
    cPrim* batch() { return system.getBatch(list.draw->mContextNo); }
    std::vector<const Record*> records() {
        std::vector<const Record*> out;
        const nPrim::Entry* e = batch()->getTagEntries();
        for (u32 i = 0; i < batch()->getTagEntryNum(); ++i) {
            EXPECT_EQ(e[i].mKey, e[i].mpRecord->mSortKey);
            out.push_back(e[i].mpRecord);
        }
        return out;
    }
    // Uses up the list's command memory.
    void exhaustCommands() {
        memory.exhaustCommands();
        while (list->allocCommand(16) != nullptr) {}
    }
};

u32 priorityOf(const uAdhesion* u) { return u32(reinterpret_cast<uintptr_t>(u) >> 8) & 0xFFF; }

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

TEST(uAdhesionDrawTest, RecordAndVertexBytesAsWorkedByHand) {
    Frame f;
    // u = x / 4 + 0.5 and v = 0.5 - z / 4 over the 4 x 4 box.
    auto u = decalUnit({{V4{0, 0, -2, 0}, V4{-3, 0, 0, 0}, V4{0.0004f, 0, -2, 0}}});
    uAdhesion::Decal& d = *u->getDecal(0);
    d.mVertexWordA = 0x12345;
    d.mVertexWordB = 256;
    d.mVertexByte = 0x5A;
    u->setNormalFlags(0, 1, 1);
    u->setTextures(0, fakeTexture(0), nullptr, nullptr);
    d.mState2 = 0x80;
    u->draw(f.list.draw);
    const auto records = f.records();
    ASSERT_EQ(records.size(), 1u);
    const Record& r = *records[0];
    // Kind 3, handle 1 (the frame's first texture entry), blend mode kept.
    EXPECT_EQ(r.mHeader, 0x00010023u);
    EXPECT_EQ(r.mFlags, 0x80u);
    EXPECT_EQ(r.mSortKey, (14u << 27) | (2u << 12) | priorityOf(u.get())) << "pass 14, depth 2";
    EXPECT_EQ(r.mVertexNum, 3u);
    EXPECT_EQ(r.mIndexNum, 6u);
    EXPECT_EQ(r.mpBuffer, f.batch()->mpBuffer);
    const nPrim::TexEntry* tex = f.system.getTexEntry(1);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->mFlags, 1u);
    EXPECT_EQ(tex->mpTexture[0], fakeTexture(0));
    EXPECT_EQ(tex->mpTexture[1], nullptr);

    const u8* b = r.mpVertex;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(u32At(b, 12), 0x80102030u);
    EXPECT_EQ(u16At(b, 16), 2048u) << "u 0.5";
    EXPECT_EQ(u16At(b, 18), 4096u) << "v 1.0";
    EXPECT_EQ(s16(u16At(b, 32 + 16)), -1024) << "u -0.25";
    EXPECT_EQ(u16At(b, 32 + 18), 2048u) << "v 0.5";
    EXPECT_EQ(u16At(b, 64 + 16), 2048u) << "u 0.5001 truncates";
    EXPECT_EQ(u16At(b, 20), 0x2345u);
    EXPECT_EQ(u16At(b, 22), 0x8100u);
    EXPECT_EQ(b[24], 128u);
    EXPECT_EQ(b[25], 255u);
    EXPECT_EQ(b[26], 128u);
    EXPECT_EQ(b[27], 129u) << "binormal flag";
    EXPECT_EQ(b[28], 0u) << "mirrored tangent (1, 0, 0)";
    EXPECT_EQ(b[29], 128u);
    EXPECT_EQ(b[31], 0x5Au);
    EXPECT_EQ(u32At(b, 32), bitsOf(-3.f));
    EXPECT_EQ(u32At(b, 8), bitsOf(-2.f));

    // Draw flag 0x80 carries the constant set: entry 0 is the lighting
    // point and the masked light groups.
    ASSERT_NE(r.mpConstant, nullptr);
    EXPECT_TRUE(f.memory.owns(r.mpConstant));
    ASSERT_NE(r.mpConstant[0], nullptr);
    EXPECT_EQ(words(r.mpConstant[0], 4), (std::vector<u32>{0, 0, bitsOf(-2.f), 3}));
}

TEST(uAdhesionDrawTest, TextureEntriesAndTheirHandles) {
    Frame f;
    auto u = decalUnit({atDepth(10)});
    u->getDecal(0)->mTexParam[0] = 0.25f;
    struct Tex {
        rTexture *base, *normal, *third;
        u32 flags, handle;
    };
    // Equal entries share a handle; new ones take the next.
    const Tex cases[] = {{nullptr, nullptr, nullptr, 1, 1},
                         {fakeTexture(0), nullptr, nullptr, 1, 2},
                         {fakeTexture(0), fakeTexture(1), nullptr, 5, 3},
                         {fakeTexture(0), nullptr, fakeTexture(2), 9, 4},
                         {fakeTexture(0), fakeTexture(1), fakeTexture(2), 13, 5},
                         {fakeTexture(0), nullptr, nullptr, 1, 2}};
    u32 drawn = 0;
    for (const Tex& t : cases) {
        u->setTextures(0, t.base, t.normal, t.third);
        u->getDecal(0)->mState2 |= 0x20; // a flag that carries the constant set
        u->drawDecals(f.list.draw, 256);
        const auto records = f.records();
        ASSERT_EQ(records.size(), ++drawn);
        const Record& r = *records.back();
        ASSERT_EQ(r.getTexHandle(), t.handle) << t.flags;
        const nPrim::TexEntry* e = f.system.getTexEntry(t.handle);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->mFlags, t.flags);
        EXPECT_EQ(e->mpTexture[0], t.base);
        EXPECT_EQ(e->mpTexture[1], t.normal);
        EXPECT_EQ(e->mpTexture[2], t.third);
        EXPECT_EQ(e->mpTexture[3], nullptr);
        ASSERT_NE(r.mpConstant, nullptr);
        // Entry 2 appears with the first third texture and then stays.
        if (drawn < 4) {
            EXPECT_EQ(r.mpConstant[2], nullptr);
        } else {
            ASSERT_NE(r.mpConstant[2], nullptr) << drawn;
            EXPECT_EQ(words(r.mpConstant[2], 1)[0], bitsOf(0.25f));
        }
    }
}

TEST(uAdhesionDrawTest, TrianglesThatRecordNothing) {
    struct Case {
        const char* name;
        s32 scale;
        f32 depth;
        u32 vertexBytes;
        u32 records;
        std::vector<u32> depths; // depth keys of the records made
    };
    const Case cases[] = {
        {"alpha scaled to 0", 1, 10, sPrimitive::VERTEX_MEMORY, 4096, {}},
        {"behind the camera", 256, -5, sPrimitive::VERTEX_MEMORY, 4096, {}},
        {"no vertex memory", 256, 10, 64, 4096, {}},
        {"room for one triangle", 256, 10, 160, 4096, {10}},
        {"far away", 256, 40000, sPrimitive::VERTEX_MEMORY, 4096, {32765, 32765}},
        {"plain", 256, 77, sPrimitive::VERTEX_MEMORY, 4096, {77, 77}},
        {"tag list holds one", 256, 77, sPrimitive::VERTEX_MEMORY, 2, {77}},
    };
    for (const Case& c : cases) {
        Frame f(c.records, c.vertexBytes);
        auto u = decalUnit({atDepth(c.depth), atDepth(c.depth)});
        u->drawDecals(f.list.draw, c.scale);
        const auto records = f.records();
        ASSERT_EQ(records.size(), c.depths.size()) << c.name;
        for (size_t i = 0; i < records.size(); ++i) {
            EXPECT_EQ(sPrimitive::depthKeyOf(records[i]->mSortKey), c.depths[i]) << c.name;
            EXPECT_EQ(records[i]->mpVertex, records[0]->mpVertex + i * 96) << c.name;
        }
    }
    // A unit without triangles draws nothing.
    Frame f;
    auto u = decalUnit({atDepth(10)});
    u->clear();
    u->draw(f.list.draw);
    EXPECT_EQ(f.batch()->getTagEntryNum(), 0u);
}

TEST(uAdhesionDrawTest, ConstantSetCopiesLiveInCommandMemory) {
    Frame f;
    auto u = decalUnit({atDepth(10), atDepth(20)});
    u->mShadeEnable = 1;
    u->mShadeMode = 2;
    u->mShadeA = 0.5f;
    u->getDecal(0)->mFlags |= 0x10;
    u->getDecal(0)->mDetail[3] = 7.f;
    u->drawDecals(f.list.draw, 256);
    auto records = f.records();
    ASSERT_EQ(records.size(), 2u);
    // Each triangle rewrites entry 0, so each record has its own copy; the
    // shading record is written once and shared.
    const void* const* a = records[0]->mpConstant;
    const void* const* b = records[1]->mpConstant;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_TRUE(f.memory.owns(a) && f.memory.owns(b));
    EXPECT_EQ(words(a[0], 3)[2], bitsOf(-10.f));
    EXPECT_EQ(words(b[0], 3)[2], bitsOf(-20.f));
    ASSERT_NE(a[6], nullptr);
    EXPECT_EQ(a[6], b[6]);
    EXPECT_EQ(words(a[6], 3), (std::vector<u32>{bitsOf(0.5f), bitsOf(1.f), 2u}));
    ASSERT_NE(a[3], nullptr);
    EXPECT_EQ(words(a[3], 4)[3], bitsOf(7.f));
    EXPECT_EQ(f.batch()->mConstantChanged, 0u);

    // Draw flags without constant bits: the records refer to no set.
    u->setStates(0, 0x23, 0x1);
    u->drawDecals(f.list.draw, 256);
    records = f.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[2]->mpConstant, nullptr);
    EXPECT_EQ(records[3]->mpConstant, nullptr);
}

TEST(uAdhesionDrawTest, NoCommandMemoryLeavesEntriesAndRefersToNoSet) {
    Frame f;
    auto u = decalUnit({atDepth(10)});
    u->mShadeEnable = 1;
    f.exhaustCommands();
    u->drawDecals(f.list.draw, 256);
    const auto records = f.records();
    ASSERT_EQ(records.size(), 1u) << "the triangle is still drawn";
    EXPECT_EQ(records[0]->mpConstant, nullptr);
    for (const void* entry : f.batch()->mConstant) EXPECT_EQ(entry, nullptr);
    EXPECT_EQ(f.batch()->mpConstantCopy, nullptr);
}

TEST(uAdhesionDrawTest, SkinnedDecalsMoveWithTheirJoint) {
    Frame f;
    auto u = decalUnit({{V4{0, 0, 0, 0}, V4{1, 0, 0, 0}, V4{0, 0, 1, 0}}});
    u->getDecal(0)->mSkinMesh = 2;
    u->getDecal(0)->mSkinJoint = 5;
    uAdhesion::sSkinJointMatrix = [](u32 mesh, u32 joint, ZtMatrix* out) {
        if (mesh != 2 || joint != 5) return false;
        *out = ZtMatrix::identity();
        out->setRow(3, {10, 20, -30, 1});
        return true;
    };
    u->drawDecals(f.list.draw, 256);
    u->getDecal(0)->mSkinJoint = 6; // no such joint: drawn where stored
    u->drawDecals(f.list.draw, 256);
    uAdhesion::sSkinJointMatrix = nullptr;
    const auto records = f.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(u32At(records[0]->mpVertex, 0), bitsOf(10.f));
    EXPECT_EQ(u32At(records[0]->mpVertex, 32 + 8), bitsOf(-30.f));
    EXPECT_EQ(sPrimitive::depthKeyOf(records[0]->mSortKey), 30u) << "depth of the moved corner";
    // The texture coordinate still comes from the stored position.
    EXPECT_EQ(u16At(records[0]->mpVertex, 16), 2048u);
    EXPECT_EQ(u32At(records[1]->mpVertex, 0), bitsOf(0.f));
    EXPECT_EQ(sPrimitive::depthKeyOf(records[1]->mSortKey), 0u);
}

} // namespace
