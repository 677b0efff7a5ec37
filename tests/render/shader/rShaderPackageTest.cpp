// The shader package loader against images built by the test writer: the
// tables resolve to the records, device shaders and nodes written, the hash
// lookups follow their chains, and every corrupt offset, index, link or
// size refuses the file with no device object created.

#include "render/shader/rShaderPackage.h"
#include "tests/platform/gfx/ShaderTokens.h"
#include "tests/render/object/DeviceTestKit.h"
#include "tests/render/shader/SpkgWriter.h"

#include "framework/ZtStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using plat::gfx::test::minimalPixelShader;
using plat::gfx::test::minimalVertexShader;

struct Pkg {
    rShaderPackage* res = static_cast<rShaderPackage*>(rShaderPackage::DTI.newInstance());
    ~Pkg() { res->release(); }
    bool load(std::string bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        return res->load(&stream);
    }
};

// Two vertex shaders, two pixel shaders, one layout, three records; keys
// 0x00001005 and 0x12345005 share bucket 5, 0x00001005 twice with two check
// values, a bit-31 node, and a key alone in bucket 0x777.
spkg::Package sample() {
    spkg::Package p;
    p.vertexShaders = {{1u << 10, 0x111, minimalVertexShader()}, {0, 0, {}}};
    p.pixelShaders = {{1u << 10, 0x222, minimalPixelShader()}, {1u << 10, 0x333, minimalPixelShader()}};
    p.layouts = {{}};
    p.bindings = {0xA0, 0xA1, 0xA2, 0xA3};
    p.objects = {7, 8, 9};
    p.records = {{0x1, 0, 0x2, 0x1, 0, 0, 0, 0, 2}, {0x103, 3, 0x1, 0, 0, 1, 0, 2, 1}, {0x2, 0, 0, 0, 1, 1, 0, 0, 0}};
    p.add(0x00001005, 0xC1, 0);
    p.add(0x00001005, 0xC2, 1);
    p.add(0x12345005, 0xC3, 2, true);
    p.add(0x00AB1777, 0xC4, 2);
    return p;
}

class rShaderPackageTest : public drawtest::DeviceFixture {};

TEST_F(rShaderPackageTest, LoadsRecordsShadersAndLookups) {
    spkg::Layout where;
    const std::string bytes = sample().build(&where);
    Pkg pkg;
    ASSERT_TRUE(pkg.load(bytes));
    const rShaderPackage& r = *pkg.res;
    EXPECT_EQ(r.ShaderNum, 3);
    EXPECT_EQ(r.VertexShaderNum, 2);
    EXPECT_EQ(r.PixelShaderNum, 2);
    EXPECT_EQ(r.InputLayoutNum, 1);
    EXPECT_EQ(r.BodySize, spkg::read32(bytes, 28));

    // Device objects: the vertex shader with code and both pixel shaders.
    ASSERT_NE(r.getVertexShaders()[0].mpShader, nullptr);
    EXPECT_EQ(r.getVertexShaders()[1].mpShader, nullptr);
    EXPECT_NE(r.getPixelShaders()[1].mpShader, nullptr);

    const nDraw::Program* p0 = r.getRecord(0);
    const nDraw::Program* p1 = r.getRecord(1);
    EXPECT_EQ(p1->mOutputMask, 0x103u);
    EXPECT_EQ(p1->mpBinding[0], 0xA3u);
    EXPECT_EQ(p1->mpObject[0], 9u);
    EXPECT_EQ(p0->mObjectNum, 2u);
    EXPECT_EQ(p0->mpVertexShader, static_cast<void*>(r.getVertexShaders()[0].mpShader));
    EXPECT_EQ(p1->mpPixelShader, static_cast<void*>(r.getPixelShaders()[1].mpShader));

    // Single-key lookup: the first node of the key decides.
    EXPECT_EQ(r.findByKey(0x00001005), p0);
    EXPECT_EQ(r.findByKeyAndCheck(0x00001005, 0xC1), p0);
    EXPECT_EQ(r.findByKeyAndCheck(0x00001005, 0xC2), p1);
    EXPECT_EQ(r.findByKeyAndCheck(0x00001005, 0xC9), nullptr);
    // The bit-31 node: invisible to the key alone, found with its check.
    EXPECT_EQ(r.findByKey(0x12345005), nullptr);
    EXPECT_NE(r.findNode(0x12345005), nullptr);
    EXPECT_EQ(r.findByKeyAndCheck(0x12345005, 0xC3), r.getRecord(2));
    EXPECT_EQ(r.findByKey(0x00AB1777), r.getRecord(2));
    // Misses below and above every key of a chain, in an empty bucket, and
    // the zero key.
    for (u32 key : {0x00000005u, 0x00002005u, 0xFFFFF005u, 0x00AB0777u, 0x00AB2777u, 0x00001006u, 0u}) {
        EXPECT_EQ(r.findByKey(key), nullptr) << std::hex << key;
        EXPECT_EQ(r.findByKeyAndCheck(key, 0xC1), nullptr) << std::hex << key;
    }
    EXPECT_EQ(r.findByKeyAndCheck(0, 0), nullptr);
    // Key pairs by record index (the last node naming a record wins).
    ASSERT_EQ(r.getKeyPairs().size(), 3u);
    EXPECT_EQ(r.getKeyPairs()[1], 0x00001005ull | (0xC2ull << 32));
}

TEST_F(rShaderPackageTest, DestructionReleasesEveryDeviceObject) {
    const u32 before = mLayer.liveTotal(mDevice);
    {
        Pkg pkg;
        ASSERT_TRUE(pkg.load(sample().build()));
        EXPECT_EQ(mLayer.liveTotal(mDevice), before + 3);
    }
    EXPECT_EQ(mLayer.liveTotal(mDevice), before);
}

TEST_F(rShaderPackageTest, EveryTruncationAndOneByteMoreIsRefused) {
    const std::string bytes = sample().build();
    Pkg pkg;
    const u32 before = mLayer.liveTotal(mDevice);
    for (size_t n = 0; n < bytes.size(); n += (n < 64 || n + 600 > bytes.size()) ? 1 : 97)
        EXPECT_FALSE(pkg.load(bytes.substr(0, n))) << n;
    EXPECT_FALSE(pkg.load(bytes + '\0'));
    EXPECT_EQ(mLayer.liveTotal(mDevice), before);
    EXPECT_TRUE(pkg.load(bytes));
}

struct Fault {
    const char* name;
    std::function<void(std::string&, const spkg::Layout&)> spoil;
};

TEST_F(rShaderPackageTest, CorruptTablesAreRefusedWithNothingCreated) {
    spkg::Layout l;
    const std::string good = sample().build(&l);
    using spkg::read32;
    using spkg::write32;
    const u32 nodeNum = 5;
    const u32 bucket5 = l.buckets + 4 * 5;
    const Fault faults[] = {
        {"magic", [](std::string& b, auto&) { b[0] = 'X'; }},
        {"version", [](std::string& b, auto&) { b[8] = 0x23; }},
        {"table end below the fixed part",
         [](std::string& b, auto&) {
             // Keep the total size consistent: move the split, not the size.
             const u32 end = read32(b, 32), body = read32(b, 28);
             write32(b, 32, 36 + 16412 + 36 * 3 - 4);
             write32(b, 28, body + end - (36 + 16412 + 36 * 3 - 4));
         }},
        {"table end beyond the file", [](std::string& b, auto&) { write32(b, 32, u32(b.size()) + 4); }},
        {"body size overflowing", [](std::string& b, auto&) { write32(b, 28, 0xFFFFFFFFu); }},
        {"array offset beyond the table", [](std::string& b, auto& w) { write32(b, w.tableOffsets, 0x7FFFFFF0); }},
        {"array offset inside the records", [](std::string& b, auto& w) { write32(b, w.tableOffsets + 4, 100); }},
        {"bucket head beyond the nodes", [=](std::string& b, auto&) { write32(b, bucket5, nodeNum); }},
        {"next link beyond the nodes", [](std::string& b, auto& w) { write32(b, w.nodes + 16 * 1 + 8, 99); }},
        {"cycle in a chain", [](std::string& b, auto& w) { write32(b, w.nodes + 16 * 3 + 8, 1); }},
        {"node in two chains", [](std::string& b, auto& w) { write32(b, w.buckets + 4 * 6, 2); }},
        {"node record beyond the records", [](std::string& b, auto& w) { write32(b, w.nodes + 16 * 4 + 12, 3); }},
        {"bit-31 node record beyond",
         [](std::string& b, auto& w) { write32(b, w.nodes + 16 * 3 + 12, 0x80000003u); }},
        {"binding start beyond", [](std::string& b, auto& w) { write32(b, w.records + 36 * 1 + 4, 4); }},
        {"binding count beyond", [](std::string& b, auto& w) { write32(b, w.records + 36 * 1 + 8, 2); }},
        {"object start beyond", [](std::string& b, auto& w) { write32(b, w.records + 36 * 0 + 28, 2); }},
        {"object count beyond", [](std::string& b, auto& w) { write32(b, w.records + 36 * 0 + 32, 4); }},
        {"vertex shader index beyond", [](std::string& b, auto& w) { write32(b, w.records + 16, 2); }},
        {"pixel shader index beyond", [](std::string& b, auto& w) { write32(b, w.records + 20, 2); }},
        {"layout index beyond", [](std::string& b, auto& w) { write32(b, w.records + 24, 1); }},
        {"byte code offset beyond the body",
         [](std::string& b, auto& w) { write32(b, w.vertexShaders + 8, read32(b, 28)); }},
        {"byte code not ended inside the body",
         [](std::string& b, auto& w) {
             // The last pixel shader's end token becomes a no-op.
             const u32 end = w.body + w.code[2] + u32(minimalPixelShader().size()) - 4;
             write32(b, end, 0);
         }},
        {"layout count beyond its extent", [](std::string& b, auto&) { b[18] = 40; }},
    };
    Pkg pkg;
    const u32 before = mLayer.liveTotal(mDevice);
    for (const Fault& f : faults) {
        std::string bytes = good;
        f.spoil(bytes, l);
        EXPECT_FALSE(pkg.load(bytes)) << f.name;
        EXPECT_EQ(mLayer.liveTotal(mDevice), before) << f.name;
    }
    EXPECT_TRUE(pkg.load(good));
}

TEST_F(rShaderPackageTest, BadByteCodeLeavesANullShader) {
    spkg::Package p = sample();
    p.pixelShaders[1].code[1] = 0x7; // version token of model 7: not taken
    Pkg pkg;
    ASSERT_TRUE(pkg.load(p.build()));
    EXPECT_EQ(pkg.res->getPixelShaders()[1].mpShader, nullptr);
    EXPECT_EQ(pkg.res->getRecord(1)->mpPixelShader, nullptr);
    EXPECT_NE(pkg.res->getPixelShaders()[0].mpShader, nullptr);
}

TEST_F(rShaderPackageTest, CacheNameOnlyBelowTheDx9Folder) {
    const std::string bytes = sample().build();
    Pkg inside;
    inside.res->setPath("sc\\DX9\\st101");
    ASSERT_TRUE(inside.load(bytes));
    EXPECT_STREQ(inside.res->getCacheName(), "st101_s0_e0_c0");
    Pkg outside;
    outside.res->setPath("sc\\DX10\\st101");
    ASSERT_TRUE(outside.load(bytes));
    EXPECT_STREQ(outside.res->getCacheName(), "");
}

} // namespace
