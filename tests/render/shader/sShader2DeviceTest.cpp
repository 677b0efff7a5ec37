// Run-time programs from hand-assembled byte code: binding words and counts
// worked out by hand from the constant tables, the sampler-name order, the
// device cache's sharing by hash and area flag, vertex declarations from
// the position table, the fixed-table bounds and the pending queue.

#include "platform/gfx/GfxInterface.h"
#include "platform/gfx/ShaderCode.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/rShaderPackage.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace shadertest;
using plat::gfx::RegisterSet;

class sShader2DeviceTest : public ShaderSystemFixture {
public:
    void SetUp() override {
        ShaderSystemFixture::SetUp();
        writeEffect(tinyEffect());
        start();
        mVertex = vertexCode({{"gColor", u16(RegisterSet::Float4), 0, 1, floatVector()},
                              {"gMatrix", u16(RegisterSet::Float4), 1, 4, floatMatrix()},
                              {"bSwitch", u16(RegisterSet::Bool), 0, 1, boolScalar()},
                              {"CBPacked__packed3", u16(RegisterSet::Float4), 8, 1, floatVector()}});
        mPixel = pixelCode({{"linear__albedo", u16(RegisterSet::Sampler), 0, 1, sampler2D()},
                            {"ssShadow__albedo+1", u16(RegisterSet::Sampler), 1, 1, sampler2D()},
                            {"__size__albedo", u16(RegisterSet::Float4), 5, 1, floatVector()},
                            {"__invsize__albedo", u16(RegisterSet::Float4), 6, 1, floatVector()},
                            {"__other__albedo", u16(RegisterSet::Float4), 7, 1, floatVector()}});
    }
    nDraw::ShaderCode code(const std::vector<u8>& bytes, u32 hash) const {
        return {1u << 10, hash, bytes.data(), u32(bytes.size())};
    }

    std::vector<u8> mVertex, mPixel;
};

TEST_F(sShader2DeviceTest, BindingWordsWorkedByHand) {
    const nDraw::ShaderCode vs = code(mVertex, 0x100), ps = code(mPixel, 0x200);
    nDraw::StreamDesc streams;
    streams.mStream[0] = handle(IL_POS);
    const nDraw::Program* p = mShader->buildProgram(0xAB, 0xCD, &vs, &ps, &streams, false);
    ASSERT_NE(p, nullptr);
    // Vertex stage: floats gColor, gMatrix, packed register 3 of $CBPacked,
    // then the boolean (no block member: object 0).
    //   gColor:  block pos 0, offset 0, register 0, 1 register
    //   gMatrix: block pos 0, offset 4, register 1, 4 registers
    //   packed:  block pos 2, offset 12 (register 3 x 4), register 8
    //   bSwitch: integer, object 0 at pos 1 (listed in table order), register 0
    EXPECT_EQ(p->mVertexCounts, 4u | 3u << 12 | 1u << 23);
    // Pixel stage: samplers "linear__albedo" (state linear, texture albedo)
    // and "ssShadow__albedo+1" cut at '+'; sizes of albedo (7, then 3).
    EXPECT_EQ(p->mPixelCounts, 4u | 2u << 8 | 2u << 28);
    const u32 expected[8] = {
        0x01000000u, 0x04010100u, 0x01080304u, 0x01000003u, // vertex
        0u | 3u << 12 | 4u << 22, 1u | 5u << 12 | 4u << 22, // samplers
        0x01050708u, 0x01060308u,                            // texture sizes
    };
    for (u32 i = 0; i < 8; ++i) EXPECT_EQ(p->mpBinding[i], expected[i]) << i;
    const u32 objects[] = {CB_SCENE, 0, CB_PACKED, LINEAR, ALBEDO, SS_SHADOW};
    ASSERT_EQ(p->mObjectNum, 6u);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(p->mpObject[i], objects[i]) << i;
    EXPECT_EQ(p->mOutputMask, 0x103u);
    EXPECT_NE(p->mpVertexShader, nullptr);
    EXPECT_NE(p->mpPixelShader, nullptr);
    ASSERT_NE(p->mpDeclaration, nullptr);
    EXPECT_EQ(mShader->getShaderNum(), 1u);
    EXPECT_EQ(mShader->getCacheNum(), 3u);
    EXPECT_EQ(mShader->findProgram(0xAB, 0xCD), p);
    EXPECT_EQ(mShader->findProgram(0xAB, 0xCE), nullptr);

    // The declaration: the layout's elements on stream 0, usages from the
    // position table in order.
    u32 count = 0;
    ASSERT_EQ(p->mpDeclaration->getDeclaration(nullptr, &count), plat::gfx::RES_OK);
    std::vector<plat::gfx::VertexElement> e(count);
    ASSERT_EQ(p->mpDeclaration->getDeclaration(e.data(), &count), plat::gfx::RES_OK);
    ASSERT_GE(count, 3u);
    EXPECT_EQ(e[0].usage, plat::gfx::DECLUSAGE_POSITION);
    EXPECT_EQ(e[1].usage, plat::gfx::DECLUSAGE_NORMAL);
    EXPECT_EQ(e[count - 1], plat::gfx::kDeclEnd);
    for (u32 i = 0; i + 1 < count; ++i) EXPECT_EQ(e[i].stream, 0);
}

TEST_F(sShader2DeviceTest, SamplerNameSplitsStateBeforeTexture) {
    // The sampler-state name comes before "__", the texture after it.
    const struct {
        const char* name;
        const char* state;
        const char* texture;
    } cases[] = {
        {"albedo__linear", "albedo", "linear"},
        {"a__b+3", "a", "b"},
        {"plain", "plain", ""},
        {"s__t__u", "s", "t__u"},
        {"x+__y", "x", ""},
    };
    for (const auto& c : cases) {
        std::string state, texture;
        sShader2::splitSamplerName(c.name, &state, &texture);
        EXPECT_EQ(state, c.state) << c.name;
        EXPECT_EQ(texture, c.texture) << c.name;
    }
}

TEST_F(sShader2DeviceTest, CacheSharesByHashAndAreaFlag) {
    const nDraw::ShaderCode vs = code(mVertex, 0x100), ps = code(mPixel, 0x200), ps2 = code(mPixel, 0x201);
    nDraw::StreamDesc streams;
    streams.mStream[0] = handle(IL_POS);
    const nDraw::Program* a = mShader->buildProgram(1, 1, &vs, &ps, &streams, false);
    const nDraw::Program* b = mShader->buildProgram(2, 2, &vs, &ps2, &streams, false);
    const nDraw::Program* c = mShader->buildProgram(3, 3, &vs, &ps, &streams, true);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->mpVertexShader, b->mpVertexShader);
    EXPECT_EQ(a->mpDeclaration, b->mpDeclaration);
    EXPECT_NE(a->mpPixelShader, b->mpPixelShader);
    EXPECT_NE(a->mpVertexShader, c->mpVertexShader);
    // vs, ps, decl; ps2; area-owned vs, ps, decl.
    EXPECT_EQ(mShader->getCacheNum(), 7u);

    // Switching the area drops the area-owned entries and programs.
    mShader->switchArea("st200");
    EXPECT_EQ(mShader->getCacheNum(), 4u);
    EXPECT_EQ(mShader->getShaderNum(), 2u);
    EXPECT_EQ(mShader->findProgram(3, 3), nullptr);
    EXPECT_EQ(mShader->findProgram(2, 2), b);

    // Changing dynamic loading frees every program.
    mShader->setDynamicShaderLoading(true);
    EXPECT_EQ(mShader->getShaderNum(), 0u);
}

TEST_F(sShader2DeviceTest, RunTimeProgramsAreFoundByKeyAndCheck) {
    const std::vector<u32> words{3, handle(F_MAIN) & 0xFFFFF000u};
    const nDraw::ShaderCode vs = code(mVertex, 0x100), ps = code(mPixel, 0x200);
    nDraw::StreamDesc streams;
    const nDraw::Program* p =
        mShader->buildProgram(referenceKey(words), referenceCheck(words), &vs, &ps, &streams, false);
    ASSERT_NE(p, nullptr);
    std::vector<nDraw::Slot> slots = defaults();
    EXPECT_EQ(mShader->getShader(handle(T_MAIN), 0, slots.data(), nullptr, 3, 0), p);
}

TEST_F(sShader2DeviceTest, ProgramsThatDoNotFitTheirFieldsAreRefused) {
    // 16 samplers: one more than the 4-bit sampler count.
    std::vector<ConstantSpec> samplers;
    for (u16 i = 0; i < 16; ++i) samplers.push_back({"linear__albedo" + std::to_string(i), u16(RegisterSet::Sampler), i, 1, sampler2D()});
    const std::vector<u8> many = pixelCode(samplers);
    const nDraw::ShaderCode ps = code(many, 0x300);
    nDraw::StreamDesc streams;
    EXPECT_EQ(mShader->buildProgram(1, 1, nullptr, &ps, &streams, false), nullptr);
    samplers.pop_back();
    const std::vector<u8> fifteen = pixelCode(samplers);
    const nDraw::ShaderCode ps15 = code(fifteen, 0x301);
    const nDraw::Program* p = mShader->buildProgram(1, 1, nullptr, &ps15, &streams, false);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(nDraw::Program::samplerNum(p->mPixelCounts), 15u);
    // A constant table that does not parse gives no program.
    std::vector<u8> bad = mVertex;
    bad[4 * 7 + 3] = 0x7F; // the constant-info offset behind "CTAB" points far away
    const nDraw::ShaderCode vsBad = code(bad, 0x400);
    EXPECT_EQ(mShader->buildProgram(2, 2, &vsBad, nullptr, &streams, false), nullptr);
}

// A queued compiled program: key, check, streams, then vertex and pixel
// shader records whose third word is the offset of the code in the data.
std::vector<u8> queuedData(u32 key, u32 check, const std::vector<u8>& vs, const std::vector<u8>& ps) {
    std::vector<u8> d(116, 0);
    auto put = [&](u32 at, u32 v) { std::memcpy(&d[at], &v, 4); };
    put(8, key);
    put(12, check);
    put(44, 1u << 10);
    put(48, 0x700);
    put(52, u32(d.size()));
    d.insert(d.end(), vs.begin(), vs.end());
    put(56, 1u << 10);
    put(60, 0x701);
    put(64, u32(d.size()));
    d.insert(d.end(), ps.begin(), ps.end());
    return d;
}

TEST_F(sShader2DeviceTest, PendingQueueBuildsLoadedProgramsAndWaitsForLoading) {
    auto queue = [&](const std::vector<u8>& data, u32 state) {
        cResource* r = static_cast<cResource*>(rShaderPackage::DTI.newInstance());
        r->setState(state);
        u8* buffer = new u8[data.size()];
        std::memcpy(buffer, data.data(), data.size());
        EXPECT_TRUE(mShader->queueProgram(r, buffer, u32(data.size()), 0));
        return r;
    };
    queue(queuedData(10, 11, mVertex, mPixel), cResource::STATE_LOADED);
    std::vector<u8> shortData = queuedData(20, 21, mVertex, mPixel);
    shortData.resize(100); // the records are cut off
    queue(shortData, cResource::STATE_LOADED);
    std::vector<u8> outside = queuedData(30, 31, mVertex, mPixel);
    std::memcpy(&outside[52], "\xFF\xFF\x00\x00", 4); // vertex code offset past the data
    queue(outside, cResource::STATE_LOADED);
    queue(queuedData(40, 41, mVertex, mPixel), cResource::STATE_FAILED);
    cResource* loading = queue(queuedData(50, 51, mVertex, mPixel), 0);
    queue(queuedData(60, 61, mVertex, mPixel), cResource::STATE_LOADED);

    mShader->processQueue();
    EXPECT_NE(mShader->findProgram(10, 11), nullptr);
    EXPECT_EQ(mShader->findProgram(20, 21), nullptr);
    EXPECT_EQ(mShader->findProgram(30, 31), nullptr);
    EXPECT_EQ(mShader->findProgram(40, 41), nullptr);
    // Stopped at the resource still loading.
    EXPECT_EQ(mShader->getQueueFill(), 2u);
    EXPECT_EQ(mShader->findProgram(60, 61), nullptr);
    loading->setState(cResource::STATE_LOADED);
    mShader->processQueue();
    EXPECT_NE(mShader->findProgram(50, 51), nullptr);
    EXPECT_NE(mShader->findProgram(60, 61), nullptr);
    EXPECT_EQ(mShader->getQueueFill(), 0u);
}

TEST_F(sShader2DeviceTest, FullQueueRefusesTheEntry) {
    for (u32 i = 0; i < sShader2::QUEUE_SIZE; ++i) {
        cResource* r = static_cast<cResource*>(rShaderPackage::DTI.newInstance());
        ASSERT_TRUE(mShader->queueProgram(r, nullptr, 0, 0));
    }
    cResource* extra = static_cast<cResource*>(rShaderPackage::DTI.newInstance());
    EXPECT_FALSE(mShader->queueProgram(extra, nullptr, 0, 0));
    extra->release();
    EXPECT_EQ(mShader->getQueueFill(), sShader2::QUEUE_SIZE);
}

TEST_F(sShader2DeviceTest, FullProgramTableGivesNullPrograms) {
    const std::vector<u8> plain = plat::gfx::test::minimalPixelShader();
    const nDraw::ShaderCode ps = code(plain, 0x900);
    nDraw::StreamDesc streams;
    for (u32 i = 0; i < sShader2::PROGRAM_MAX; ++i)
        ASSERT_NE(mShader->buildProgram(i, 0, nullptr, &ps, &streams, false), nullptr) << i;
    EXPECT_EQ(mShader->buildProgram(0xFFFF0, 0, nullptr, &ps, &streams, false), nullptr);
    EXPECT_EQ(mShader->getShaderNum(), sShader2::PROGRAM_MAX);
    EXPECT_EQ(mShader->getCacheNum(), 1u);
}

TEST_F(sShader2DeviceTest, FullDeviceCacheGivesNullPrograms) {
    const std::vector<u8> plain = plat::gfx::test::minimalPixelShader();
    for (u32 i = 0; i < sShader2::CACHE_MAX - 2; ++i) {
        const nDraw::ShaderCode ps = code(plain, 0x10000 + i);
        ASSERT_NE(mShader->getPixelShader(&ps, false), nullptr) << i;
    }
    // Three more objects do not fit: no program, nothing created.
    const nDraw::ShaderCode vs = code(mVertex, 0x100), ps = code(mPixel, 0x200);
    nDraw::StreamDesc streams;
    const u32 live = mLayer.liveTotal(mDevice);
    EXPECT_EQ(mShader->buildProgram(1, 1, &vs, &ps, &streams, false), nullptr);
    EXPECT_EQ(mLayer.liveTotal(mDevice), live);
    // A cached shader is still found; a new one is not made.
    const nDraw::ShaderCode first = code(plain, 0x10000);
    EXPECT_NE(mShader->getPixelShader(&first, false), nullptr);
    EXPECT_NE(mShader->getPixelShader(&ps, false), nullptr); // the 8,191st entry
    const nDraw::ShaderCode more = code(plain, 0x900000);
    EXPECT_NE(mShader->getPixelShader(&more, false), nullptr); // the last entry
    const nDraw::ShaderCode beyond = code(plain, 0x900001);
    EXPECT_EQ(mShader->getPixelShader(&beyond, false), nullptr);
    EXPECT_EQ(mShader->getCacheNum(), sShader2::CACHE_MAX);
}

} // namespace
