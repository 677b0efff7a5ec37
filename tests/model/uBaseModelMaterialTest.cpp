// A drawable model drawn through the draw list with a real material over a
// small effect: the material of the primitives' slot is applied, the shader
// setup selects the program by draw key, the list closes and the render
// system executes it on the headless device. The draw carries the program
// the material's technique chose and the device receives the material's
// constants.

#include "model/rModel.h"
#include "model/uBaseModel.h"
#include "platform/gfx/ShaderCode.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/sShader2.h"
#include "tests/model/ModelTestKit.h"
#include "tests/render/device/RenderTestKit.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

namespace {

using namespace shadertest;
using namespace plat::gfx;

// A shader system whose packages hold nothing: a draw key without a program
// gets a run-time program built from the fixture's byte code.
class RuntimeShader : public sShader2 {
public:
    const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams, u32 encode,
                                    u32 fallback) override {
        if (const nDraw::Program* p = sShader2::getShader(technique, variant, slots, streams, encode, fallback))
            return p;
        u32 key = 0, check = 0;
        if (!buildDrawKey(getVariant(technique, variant), slots, streams, encode, &key, &check)) return nullptr;
        nDraw::StreamDesc desc;
        mpBuilt = buildProgram(key, check, &mVertex, &mPixel, &desc, false);
        return mpBuilt;
    }
    nDraw::ShaderCode mVertex, mPixel;
    const nDraw::Program* mpBuilt = nullptr;
};

class Unit : public uBaseModel {
public:
    Unit() { setBeFlag(STATE_ACTIVE); }
};

constexpr u32 SIZE = 16;

class uBaseModelMaterialTest : public rendertest::RenderFixture {
public:
    void SetUp() override {
        RenderFixture::SetUp();
        create();
        // The model's buffers are the render system's own objects.
        mTestLink = sRender::sObjectLink;
        sRender::sObjectLink = sRender::drawObjectLink();
        mFolder.enter();
        mRes = new sResource();
        mRes->mForceBackGround = false;
        mFolder.writeEffect(tinyEffect());
        mShader = new RuntimeShader();
        mVs = vertexCode({{"gColor", u16(RegisterSet::Float4), 0, 1, floatVector()},
                          {"gMatrix", u16(RegisterSet::Float4), 4, 4, floatMatrix()}});
        mPs = pixelCode({{"linear__albedo", u16(RegisterSet::Sampler), 2, 1, sampler2D()}}, false);
        mShader->mVertex = {1u << 10, 0x11, mVs.data(), u32(mVs.size())};
        mShader->mPixel = {1u << 10, 0x22, mPs.data(), u32(mPs.size())};
        ASSERT_EQ(device()->createRenderTarget(SIZE, SIZE, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mColour), RES_OK);
        mColourView.mpHandle = mColour;

        // The material: the scene block (20 floats, word w = w + 0.5).
        std::vector<f32> block(20);
        for (u32 w = 0; w < 20; ++w) block[w] = f32(w) + 0.5f;
        mattest::Source src;
        src.floats(src.entry(nDraw::Material::KIND_FLOAT, handle(CB_SCENE), 0, 0), block);
        u32 bytes = 0;
        const nDraw::Param* params = src.build(&bytes);
        mMaterial = new nDraw::Material(handle(T_MAIN));
        ASSERT_TRUE(mMaterial->setParams(params, 1, bytes));
        mRender->beginDeviceContext(mContext);
    }
    void TearDown() override {
        // The render system's own buffers were made through the kit's link.
        sRender::sObjectLink = mTestLink;
        if (mMaterial != nullptr) mMaterial->release();
        delete mShader;
        delete mRes;
        mFolder.leave();
        mColourView.mpHandle = nullptr;
        if (mRender) {
            device()->setRenderTarget(0, nullptr);
            if (mColour != nullptr) mColour->release();
        }
        RenderFixture::TearDown();
    }

    DataFolder mFolder;
    sResource* mRes = nullptr;
    RuntimeShader* mShader = nullptr;
    std::vector<u8> mVs, mPs;
    Surface* mColour = nullptr;
    nDraw::RenderTargetView mColourView;
    nDraw::Material* mMaterial = nullptr;
    sRender::Context mContext;
    sRender::ObjectLink mTestLink;
};

TEST_F(uBaseModelMaterialTest, AModelDrawCarriesItsMaterialsProgramAndConstants) {
    modtest::Model m;
    m.primitives.assign(2, modtest::Primitive());
    m.materialKeys = {1};
    m.indexCount = 6;
    m.primitives[1].firstIndex = 3;
    modtest::ModelRef r(m);
    ASSERT_NE(r.get(), nullptr);
    Unit u;
    u.setModel(r.get());
    u.setVFCullLevel(0);
    ASSERT_EQ(u.replaceMaterial(mMaterial, 0), mMaterial);
    u.move();

    drawtest::List list{256};
    list.begin();
    cDraw* d = list.draw;
    d->setRenderTarget(&mColourView, nullptr, 1, 0);
    d->getState().mDrawMask = 1;
    d->getState().mDrawType = 11;
    u.draw(d);
    EXPECT_EQ(d->mpMaterial, nullptr) << "the material is closed after the last primitive";
    const nDraw::Program* program = mShader->mpBuilt;
    ASSERT_NE(program, nullptr) << "the material's technique selected a program";
    d->end();
    u32 draws = 0;
    for (u32 i = 0; i < d->mTagNum; ++i) {
        const auto* c = reinterpret_cast<const nDraw::DrawCommand*>(d->mpTag[i].mpCommand);
        if (c->getKind() != nDraw::CMD_INDEXED_DRAW) continue;
        ++draws;
        ASSERT_NE(c->mpShaderBlock, nullptr);
        EXPECT_EQ(c->mpShaderBlock->mpProgram, program);
        ASSERT_NE(c->mpGeometry, nullptr);
        EXPECT_EQ(c->mpGeometry->mpIndexBuffer, r.get()->getIndexBuffer());
    }
    EXPECT_EQ(draws, 2u);

    clearLog();
    mRender->renderList(d->mpTag, d->mTagNum, mContext);
    bool vertexShader = false, colour = false;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetVertexShader) vertexShader |= e.args[0] == u64(uintptr_t(program->mpVertexShader));
        if (e.call == Call::SetVertexShaderConstantF && e.args[0] == 0 && e.args[1] == 1) colour = true;
    }
    EXPECT_TRUE(vertexShader);
    EXPECT_TRUE(colour) << "gColor: register 0";
    f32 reg[16];
    ASSERT_EQ(device()->getVertexShaderConstantF(4, reg, 4), RES_OK);
    EXPECT_EQ(reg[0], 4.5f) << "the material's block reached the device";
    EXPECT_EQ(reg[15], 19.5f);
}

} // namespace
