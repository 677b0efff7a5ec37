// The effect description loader against images built by the test writer:
// offsets and strings resolve to what was written, and every corrupt link,
// count or string is refused with nothing kept.

#include "render/shader/rShader2.h"
#include "tests/render/shader/MfxWriter.h"

#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

struct Effect {
    rShader2* res = static_cast<rShader2*>(rShader2::DTI.newInstance());
    ~Effect() { res->release(); }
    bool load(std::string bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        return res->load(&stream);
    }
};

u32 rd(const std::string& b, u32 at) {
    u32 v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void wr(std::string& b, u32 at, u32 v) { std::memcpy(&b[at], &v, 4); }

const char* name(const rShader2& e, u32 index) { return e.string(e.word(u32(e.getObject(index) - e.getImage()))); }

TEST(rShader2Test, LoadsTheSampleAndResolvesNamesAndValueStrings) {
    const mfx::Sample s = mfx::sample();
    Effect e;
    ASSERT_TRUE(e.load(s.bytes));
    const rShader2& r = *e.res;
    EXPECT_EQ(r.getObjectNum(), 7u);
    EXPECT_EQ(r.getObject(0), nullptr);
    EXPECT_EQ(r.getObject(7), nullptr);
    const char* names[] = {nullptr, "CBMain", "Light", "psMain", "tMain", "ilPosUv", "gDeclared"};
    const u32 kinds[] = {0, 0, 8, 2, 7, 9, 1};
    for (u32 i = 1; i < 7; ++i) {
        EXPECT_STREQ(name(r, i), names[i]);
        EXPECT_EQ(r.getKind(i), kinds[i]);
    }
    // The 3-element string annotation: two strings and a null word.
    EXPECT_STREQ(r.valueString(s.annotationValue), "albedo");
    EXPECT_EQ(r.valueString(s.annotationValue + 4), nullptr);
    EXPECT_STREQ(r.valueString(s.annotationValue + 8), "normal");
    // The structure member's string at word 2 of each 3-word element.
    EXPECT_STREQ(r.valueString(s.structValue + 8), "key");
    EXPECT_STREQ(r.valueString(s.structValue + 20), "fill");
    EXPECT_EQ(r.valueString(s.structValue + 4), nullptr);
    EXPECT_EQ(r.getValueStringWords().size(), 4u);
    // Variant and element names.
    EXPECT_STREQ(r.string(r.word(s.technique + 28 + 40 + 32)), "skinned");
    EXPECT_STREQ(r.string(r.word(s.layout + 40)), "TEXCOORD");
    EXPECT_EQ(r.string(0), nullptr);
    EXPECT_EQ(r.at(0), nullptr);
}

TEST(rShader2Test, EntryZeroIsNeverReadAndOneSpareByteLoads) {
    std::string bytes = mfx::sample().bytes;
    wr(bytes, 20, 0xFFFFFFF0u);
    Effect e;
    EXPECT_TRUE(e.load(bytes + '\0'));
    EXPECT_EQ(e.res->getImageSize(), bytes.size() + 1);
}

TEST(rShader2Test, EveryTruncationIsRefused) {
    const std::string bytes = mfx::sample().bytes;
    Effect e;
    for (size_t n = 0; n < bytes.size(); ++n) EXPECT_FALSE(e.load(bytes.substr(0, n))) << n;
}

struct Fault {
    const char* name;
    std::function<void(std::string&, const mfx::Sample&)> spoil;
};

const u32 BIG = 0x7FFFFFF0u;

const Fault kFaults[] = {
    {"magic", [](std::string& b, const mfx::Sample&) { b[2] = 'Y'; }},
    {"version", [](std::string& b, const mfx::Sample&) { b[4] = 0x36; }},
    {"second version", [](std::string& b, const mfx::Sample&) { b[6] = 0x17; }},
    {"no objects", [](std::string& b, const mfx::Sample&) { wr(b, 12, 0); }},
    {"table past the end", [](std::string& b, const mfx::Sample&) { wr(b, 12, u32(b.size())); }},
    {"pool past the end", [](std::string& b, const mfx::Sample&) { wr(b, 16, u32(b.size())); }},
    {"zero entry beyond 0", [](std::string& b, const mfx::Sample&) { wr(b, 20 + 4 * 6, 0); }},
    {"object past the end", [](std::string& b, const mfx::Sample&) { wr(b, 20 + 4 * 6, u32(b.size()) - 8); }},
    {"object listed twice", [](std::string& b, const mfx::Sample& s) { wr(b, 20 + 4 * 6, s.layout); }},
    {"name past the pool", [](std::string& b, const mfx::Sample& s) { wr(b, s.layout, BIG); }},
    {"name without terminator",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.layout, u32(b.size()) - rd(b, 16) - 1), b.back() = 'x'; }},
    {"annotation count past the end",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.cbuffer + 8, rd(b, s.cbuffer + 8) | (1000u << 22)); }},
    {"member array past the end", [](std::string& b, const mfx::Sample& s) { wr(b, s.cbuffer + 32, BIG); }},
    {"member count past the end", [](std::string& b, const mfx::Sample& s) { b[s.cbuffer + 26] = char(0xFF); }},
    {"value block past the end", [](std::string& b, const mfx::Sample& s) { wr(b, s.cbuffer + 36, BIG); }},
    {"value string past the pool", [](std::string& b, const mfx::Sample& s) { wr(b, s.annotationValue, BIG); }},
    {"value words past the end",
     [](std::string& b, const mfx::Sample& s) { wr(b, rd(b, s.cbuffer + 20) + 24, u32(b.size()) - 4); }},
    {"structure index out of range",
     [](std::string& b, const mfx::Sample& s) {
         const u32 lights = rd(b, s.cbuffer + 32) + 28;
         wr(b, lights + 8, (rd(b, lights + 8) & ~0xFFFu) | 9);
     }},
    {"structure index names no structure",
     [](std::string& b, const mfx::Sample& s) {
         const u32 lights = rd(b, s.cbuffer + 32) + 28;
         wr(b, lights + 8, (rd(b, lights + 8) & ~0xFFFu) | 1);
     }},
    {"structure containing itself",
     [](std::string& b, const mfx::Sample& s) {
         // The structure's first member becomes a class-5 member of its own type.
         const u32 a = rd(b, s.structType + 28);
         wr(b, a + 4, (5u << 19) | (1u << 22));
         wr(b, a + 8, 2u | (1u << 20));
     }},
    {"nested annotation cycle",
     [](std::string& b, const mfx::Sample& s) {
         const u32 ann = rd(b, s.returnRecord + 20);
         wr(b, ann + 20, s.returnRecord);
         b[ann + 19] = 1;
     }},
    {"record shared by two owners",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.function + 36, rd(b, s.cbuffer + 32)); }},
    {"parameter count past the end",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.function + 24, 0xFFFu << 8); }},
    {"referenced list past the end",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.function + 28, 0x1FFu << 10), wr(b, s.function + 52, u32(b.size()) - 4); }},
    {"function link past the end", [](std::string& b, const mfx::Sample& s) { wr(b, s.function + 48, BIG); }},
    {"tree root past the end", [](std::string& b, const mfx::Sample& s) { wr(b, s.function + 44, BIG); }},
    {"tree child count past the end", [](std::string& b, const mfx::Sample& s) { b[s.treeRoot + 2] = char(0xFF); }},
    {"tree cycle",
     [](std::string& b, const mfx::Sample& s) {
         // The leaf becomes a type-2 node whose next node is the root.
         b[s.treeLeaf] = 2;
         wr(b, s.treeLeaf + 4, s.treeRoot);
     }},
    {"tree node reached twice", [](std::string& b, const mfx::Sample& s) { wr(b, s.treeRoot + 8, rd(b, s.treeRoot + 4)); }},
    {"variant count past the end", [](std::string& b, const mfx::Sample& s) { b[s.technique + 25] = char(0x7F); }},
    {"variant name past the pool", [](std::string& b, const mfx::Sample& s) { wr(b, s.technique + 28 + 32, BIG); }},
    {"variant annotations past the end",
     [](std::string& b, const mfx::Sample& s) { wr(b, s.technique + 28 + 40 + 36, BIG); }},
    {"element count past the end", [](std::string& b, const mfx::Sample& s) { b[s.layout + 25] = char(0x7F); }},
    {"element name past the pool", [](std::string& b, const mfx::Sample& s) { wr(b, s.layout + 40, BIG); }},
};

TEST(rShader2Test, CorruptImagesAreRefusedWithNothingKept) {
    const mfx::Sample s = mfx::sample();
    for (const Fault& f : kFaults) {
        std::string bytes = s.bytes;
        f.spoil(bytes, s);
        Effect e;
        ASSERT_TRUE(e.load(s.bytes)) << f.name;
        EXPECT_FALSE(e.load(bytes)) << f.name;
        EXPECT_EQ(e.res->getObjectNum(), 0u) << f.name;
        EXPECT_EQ(e.res->getImage(), nullptr) << f.name;
        EXPECT_EQ(e.res->getObject(1), nullptr) << f.name;
    }
}

TEST(rShader2Test, ZeroElementCountWalksNoValue) {
    // The annotation's element count 0 leaves its (now bad) words unread.
    mfx::Sample s = mfx::sample();
    const u32 ann = rd(s.bytes, s.cbuffer + 20);
    wr(s.bytes, ann + 8, 7);
    wr(s.bytes, s.annotationValue, BIG);
    Effect e;
    ASSERT_TRUE(e.load(s.bytes));
    EXPECT_EQ(e.res->valueString(s.annotationValue), nullptr);
    EXPECT_STREQ(e.res->valueString(s.structValue + 8), "key");
}

TEST(rShader2Test, UnloadFreesTheImage) {
    Effect e;
    ASSERT_TRUE(e.load(mfx::sample().bytes));
    e.res->unload();
    EXPECT_EQ(e.res->getImage(), nullptr);
    EXPECT_EQ(e.res->getObjectNum(), 0u);
    EXPECT_EQ(e.res->getObject(1), nullptr);
}

} // namespace

namespace {

// One declaration whose annotation holds a chain of `depth` nested
// annotations, each a distinct record.
std::string nestedChain(u32 depth) {
    mfx::Writer w(2);
    u32 inner = 0;
    for (u32 d = 0; d < depth; ++d) {
        mfx::Writer::Member m{"level", 2, 3, 1, 1, 0};
        m.nested = inner;
        m.nestedNum = inner != 0 ? 1 : 0;
        inner = w.members({m});
    }
    w.object(1, 1, 24, "gDeep", inner, 1);
    return w.finish();
}

TEST(rShader2Test, MemberNestingIsBoundedInDepth) {
    Effect e;
    EXPECT_TRUE(e.load(nestedChain(rShader2::MAX_MEMBER_DEPTH)));
    EXPECT_FALSE(e.load(nestedChain(rShader2::MAX_MEMBER_DEPTH + 1)));
}

} // namespace
