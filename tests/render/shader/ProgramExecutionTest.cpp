// A run-time program built from hand-assembled byte code, drawn through the
// render system's executor on the headless device: the device gets the
// program's shaders, the constant block's values at the registers its
// binding words name, and the sampler state at the stage its sampler
// binding names.

#include "platform/gfx/ShaderCode.h"
#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/sShader2.h"
#include "tests/render/device/RenderTestKit.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

namespace {

using namespace shadertest;
using plat::gfx::RegisterSet;
using namespace plat::gfx;

class ProgramExecutionTest : public rendertest::RenderFixture {
public:
    void SetUp() override {
        RenderFixture::SetUp();
        create();
        mFolder.enter();
        mRes = new sResource();
        mRes->mForceBackGround = false;
        mFolder.writeEffect(tinyEffect());
        mShader = new sShader2();
    }
    void TearDown() override {
        delete mShader;
        delete mRes;
        mFolder.leave();
        if (mColour != nullptr) mColour->release();
        RenderFixture::TearDown();
    }

    DataFolder mFolder;
    sResource* mRes = nullptr;
    sShader2* mShader = nullptr;
    plat::gfx::Surface* mColour = nullptr;
};

TEST_F(ProgramExecutionTest, TheDeviceGetsTheProgramsShadersConstantsAndSamplers) {
    const std::vector<u8> vs = vertexCode({{"gColor", u16(RegisterSet::Float4), 0, 1, floatVector()},
                                           {"gMatrix", u16(RegisterSet::Float4), 4, 4, floatMatrix()}});
    const std::vector<u8> ps =
        pixelCode({{"linear__albedo", u16(RegisterSet::Sampler), 2, 1, sampler2D()}}, false);
    const nDraw::ShaderCode vsCode{1u << 10, 0x11, vs.data(), u32(vs.size())};
    const nDraw::ShaderCode psCode{1u << 10, 0x22, ps.data(), u32(ps.size())};
    nDraw::StreamDesc streams;
    const nDraw::Program* program = mShader->buildProgram(1, 2, &vsCode, &psCode, &streams, false);
    ASSERT_NE(program, nullptr);
    ASSERT_NE(program->mpVertexShader, nullptr);
    ASSERT_EQ(program->mObjectNum, 3u); // CBScene, linear, albedo

    // The constant block's values: 20 words, word w = w + 0.5.
    alignas(16) f32 block[20];
    for (u32 w = 0; w < 20; ++w) block[w] = f32(w) + 0.5f;
    alignas(16) u8 shaderSpace[nDraw::ShaderBlock::sizeFor(3)];
    auto* shader = new (shaderSpace) nDraw::ShaderBlock();
    shader->mDrawFlags = 3u << 21;
    shader->mpProgram = const_cast<nDraw::Program*>(program);
    shader->mValue[0] = reinterpret_cast<uintptr_t>(block);
    shader->mValue[1] = mShader->mpDefaultSlot[LINEAR].mValue; // a sampler state
    shader->mValue[2] = 0;                                      // no texture

    rendertest::TestVertexBuffer vertices;
    Device* d = device();
    ASSERT_EQ(d->createVertexBuffer(256, USAGE_WRITEONLY, 0, POOL_DEFAULT, &vertices.handle), RES_OK);
    vertices.size = 256;
    ASSERT_EQ(d->createRenderTarget(16, 16, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mColour), RES_OK);
    nDraw::RenderTargetView view;
    view.mpHandle = mColour;
    nDraw::TargetBlock targets = {};
    targets.mpTarget[0] = &view;
    targets.mFlags = 1;
    targets.mSize = 16 | (16u << 16);
    const s32 full[4] = {0, 0, 16, 16};
    std::memcpy(targets.mViewport, full, sizeof(full));
    std::memcpy(targets.mScissor, full, sizeof(full));
    nDraw::RenderStateBlock states = {};
    nDraw::GeometryBinding geometry = {};
    geometry.mpVertexBuffer[0] = rendertest::asDraw(&vertices);
    geometry.mStride[0] = 16;
    nDraw::DrawCommand draw = {};
    draw.mHeader = nDraw::Command::makeHeader(nDraw::CMD_DRAW, 1, 0);
    draw.mpTargetBlock = &targets;
    draw.mpRenderStateBlock = &states;
    draw.mpShaderBlock = shader;
    draw.mpGeometry = &geometry;
    draw.mCount = 3;
    const nDraw::Entry entry{0, &draw};

    sRender::Context context;
    mRender->beginDeviceContext(context);
    clearLog();
    mRender->renderList(&entry, 1, context);

    bool vertexShader = false, pixelShader = false, matrix = false, colour = false, sampler = false;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetVertexShader && e.args[0] == u64(uintptr_t(program->mpVertexShader))) vertexShader = true;
        if (e.call == Call::SetPixelShader && e.args[0] == u64(uintptr_t(program->mpPixelShader))) pixelShader = true;
        if (e.call == Call::SetVertexShaderConstantF && e.args[0] == 0 && e.args[1] == 1) colour = true;
        if (e.call == Call::SetVertexShaderConstantF && e.args[0] == 4 && e.args[1] == 4) matrix = true;
        if (e.call == Call::SetSamplerState && e.args[0] == 2) sampler = true;
    }
    EXPECT_TRUE(vertexShader);
    EXPECT_TRUE(pixelShader);
    EXPECT_TRUE(colour) << "gColor: register 0, one register";
    EXPECT_TRUE(matrix) << "gMatrix: registers 4-7";
    EXPECT_TRUE(sampler) << "linear's state at stage 2";
    // The registers hold the block's words from each member's offset.
    f32 r[4 * 5];
    ASSERT_EQ(d->getVertexShaderConstantF(0, r, 1), RES_OK);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[3], 3.5f);
    ASSERT_EQ(d->getVertexShaderConstantF(4, r, 4), RES_OK);
    EXPECT_EQ(r[0], 4.5f);  // gMatrix starts at word 4
    EXPECT_EQ(r[15], 19.5f);
    vertices.handle->release();
}

} // namespace
