// Materials drawn through the draw list's own path with the shader system
// over a small effect: setMaterial applies the material, the setup selects
// the program by draw key, the list closes and the render system executes
// it on the headless device. The call log shows the program's shaders, the
// material's constants at the registers its binding words name and its
// texture at its sampler's stage. A two-pass material replayed through the
// undo log gives the commands of recording its second pass directly.

#include "platform/gfx/ShaderCode.h"
#include "render/draw/cDraw.h"
#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "render/shader/sShader2.h"
#include "tests/render/device/RenderTestKit.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"
#include "tests/render/shader/ShaderTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace shadertest;
using namespace plat::gfx;
using nDraw::DrawCommand;
using nDraw::Entry;

// The shader system whose packages hold nothing: a draw key without a
// program gets a run-time program built from the fixture's byte code, the
// way the pending queue enters compiled programs.
class RuntimeShader : public sShader2 {
public:
    const nDraw::Program* getShader(u32 technique, u32 variant, nDraw::Slot* slots, const u32* streams, u32 encode,
                                    u32 fallback) override {
        if (const nDraw::Program* p = sShader2::getShader(technique, variant, slots, streams, encode, fallback))
            return p;
        u32 key = 0, check = 0;
        if (!buildDrawKey(getVariant(technique, variant), slots, streams, encode, &key, &check)) return nullptr;
        ++mBuilt;
        nDraw::StreamDesc desc;
        return buildProgram(key, check, &mVertex, &mPixel, &desc, false);
    }
    nDraw::ShaderCode mVertex, mPixel;
    u32 mBuilt = 0;
};

// Draws the material's second pass with variant 1 in scene pass 13.
class TwoPassMaterial : public nDraw::Material {
public:
    explicit TwoPassMaterial(u32 technique) : Material(technique) {}
    s32 apply(cDraw& draw, s32 pass) override {
        const s32 n = Material::apply(draw, pass);
        return n != 0 ? n + 1 : 0;
    }
    bool applyExtraPass(cDraw& draw, u32) override {
        bindStandardState(draw, 1);
        draw.setScenePass(13, false);
        ++mExtra;
        return true;
    }
    void afterExtraPass(cDraw&, u32) override { ++mAfter; }
    u32 mExtra = 0, mAfter = 0;
};

constexpr u32 SIZE = 16;

class MaterialDrawTest : public rendertest::RenderFixture {
public:
    void SetUp() override {
        RenderFixture::SetUp();
        create();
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

        Device* d = device();
        ASSERT_EQ(d->createRenderTarget(SIZE, SIZE, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mColour), RES_OK);
        ASSERT_EQ(d->createVertexBuffer(256, USAGE_WRITEONLY, 0, POOL_DEFAULT, &mVertices.handle), RES_OK);
        mVertices.size = 256;
        mColourView.mpHandle = mColour;
        mGeometry.mpVertexBuffer[0] = rendertest::asDraw(&mVertices);
        mGeometry.mStride[0] = 16;

        // The material: the scene block (20 floats, word w = w + 0.5) and a
        // texture for "albedo".
        mTexture = new nDraw::Texture(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr, 0);
        ASSERT_NE(mTexture->mpHandle, nullptr);
        std::vector<f32> block(20);
        for (u32 w = 0; w < 20; ++w) block[w] = f32(w) + 0.5f;
        mattest::Source src;
        src.floats(src.entry(nDraw::Material::KIND_FLOAT, handle(CB_SCENE), 0, 0), block);
        src.entry(nDraw::Material::KIND_TEXTURE, handle(ALBEDO), reinterpret_cast<uintptr_t>(mTexture),
                  (handle(ALBEDO) & 0xFFFFF000u) | mTexture->getCRC());
        u32 bytes = 0;
        const nDraw::Param* params = src.build(&bytes);
        mMaterial = new TwoPassMaterial(handle(T_MAIN));
        ASSERT_TRUE(mMaterial->setParams(params, 2, bytes));
        mRender->beginDeviceContext(mContext);
    }
    void TearDown() override {
        if (mMaterial != nullptr) mMaterial->release();
        if (mTexture != nullptr) mTexture->release();
        delete mShader;
        delete mRes;
        mFolder.leave();
        mColourView.mpHandle = nullptr;
        if (mRender) {
            device()->setRenderTarget(0, nullptr);
            if (mColour != nullptr) mColour->release();
            if (mVertices.handle != nullptr) mVertices.handle->release();
        }
        RenderFixture::TearDown();
    }

    // A list over the render system's frame memory, drawing colour pass 11
    // into the fixture's target.
    void beginList(drawtest::List& list) {
        list.begin();
        cDraw* d = list.draw;
        d->setRenderTarget(&mColourView, nullptr, 1, 0);
        cDrawState& s = d->getState();
        s.mDrawMask = 1;
        s.mDrawType = 11;
        s.mPipelineFlags |= 3u << 21; // triangle lists
    }
    // One triangle of the fixture's geometry with the current blocks.
    static void recordDraw(cDraw* d) {
        auto* c = static_cast<DrawCommand*>(d->allocCommand(nDraw::DRAW_COMMAND_SPACE));
        ASSERT_NE(c, nullptr);
        const cDrawState& s = d->getState();
        c->mHeader = d->nextHeader(nDraw::CMD_DRAW);
        c->mpTargetBlock = s.mpTargetBlock;
        c->mpRenderStateBlock = s.mpRenderStateBlock;
        c->mpShaderBlock = s.mpShaderBlock;
        c->mpGeometry = sGeometry;
        c->mStart = 0;
        c->mCount = 1;
        c->mWord7 = 0;
        ASSERT_TRUE(d->appendEntry(c));
    }

    rendertest::TestVertexBuffer mVertices;
    nDraw::GeometryBinding mGeometry = {};
    static nDraw::GeometryBinding* sGeometry;
    DataFolder mFolder;
    sResource* mRes = nullptr;
    RuntimeShader* mShader = nullptr;
    std::vector<u8> mVs, mPs;
    Surface* mColour = nullptr;
    nDraw::RenderTargetView mColourView;
    nDraw::Texture* mTexture = nullptr;
    TwoPassMaterial* mMaterial = nullptr;
    sRender::Context mContext;
};

nDraw::GeometryBinding* MaterialDrawTest::sGeometry = nullptr;

TEST_F(MaterialDrawTest, AMaterialDrawIsRecordedClosedAndExecutedOnTheDevice) {
    sGeometry = &mGeometry;
    // A single pass: the plain material class.
    auto* material = new nDraw::Material(handle(T_MAIN));
    ASSERT_TRUE(material->setParams(mMaterial->getParams(), mMaterial->getParamNum(), mMaterial->mParamBytes));

    drawtest::List list{256};
    beginList(list);
    cDraw* d = list.draw;
    ASSERT_EQ(d->setMaterial(material), 1u);
    EXPECT_EQ(d->mFlags & cDraw::FLAG_SINGLE_PASS, cDraw::FLAG_SINGLE_PASS);
    d->updateShader();
    ASSERT_EQ(d->mFlags & cDraw::FLAG_SHADER_OK, cDraw::FLAG_SHADER_OK);
    recordDraw(d);
    d->commitDraw();
    d->endMaterial();
    EXPECT_EQ(d->mpMaterial, nullptr);
    ASSERT_EQ(mShader->mBuilt, 1u);
    const nDraw::Program* program = d->getState().mpShaderBlock->mpProgram;
    ASSERT_NE(program, nullptr);
    ASSERT_EQ(program->mObjectNum, 3u); // CBScene, linear, albedo
    d->end();
    ASSERT_EQ(d->mTagNum, 1u);

    clearLog();
    mRender->renderList(d->mpTag, d->mTagNum, mContext);
    bool vertexShader = false, pixelShader = false, colour = false, matrix = false, sampler = false, texture = false;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetVertexShader) vertexShader |= e.args[0] == u64(uintptr_t(program->mpVertexShader));
        if (e.call == Call::SetPixelShader) pixelShader |= e.args[0] == u64(uintptr_t(program->mpPixelShader));
        if (e.call == Call::SetVertexShaderConstantF && e.args[0] == 0 && e.args[1] == 1) colour = true;
        if (e.call == Call::SetVertexShaderConstantF && e.args[0] == 4 && e.args[1] == 4) matrix = true;
        if (e.call == Call::SetSamplerState && e.args[0] == 2) sampler = true;
        if (e.call == Call::SetTexture && e.args[0] == 2) texture |= e.args[1] == u64(uintptr_t(mTexture->mpHandle));
    }
    EXPECT_TRUE(vertexShader);
    EXPECT_TRUE(pixelShader);
    EXPECT_TRUE(colour) << "gColor: register 0";
    EXPECT_TRUE(matrix) << "gMatrix: registers 4-7";
    EXPECT_TRUE(sampler) << "linear's state at stage 2";
    EXPECT_TRUE(texture) << "the material's albedo at stage 2";
    // The registers hold the material's block from each member's offset.
    f32 r[16];
    ASSERT_EQ(device()->getVertexShaderConstantF(0, r, 1), RES_OK);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[3], 3.5f);
    ASSERT_EQ(device()->getVertexShaderConstantF(4, r, 4), RES_OK);
    EXPECT_EQ(r[0], 4.5f);
    EXPECT_EQ(r[15], 19.5f);
    material->release();
}

TEST_F(MaterialDrawTest, TwoPassReplayGivesTheCommandsOfRecordingTheSecondPassDirectly) {
    sGeometry = &mGeometry;
    // The second draw samples with another sampler state (a logged write
    // between the draws to a slot the material does not bind).
    const nDraw::Slot shadow = mShader->mpDefaultSlot[SS_SHADOW];

    drawtest::List list{256};
    beginList(list);
    cDraw* d = list.draw;
    ASSERT_EQ(d->setMaterial(mMaterial), 2u);
    EXPECT_EQ(d->mFlags & cDraw::FLAG_MULTI_PASS, cDraw::FLAG_MULTI_PASS);
    const nDraw::Slot linear = d->getSlots()[LINEAR];
    d->updateShader();
    recordDraw(d);
    d->commitDraw();
    d->setSlotLogged(LINEAR, shadow.mValue, shadow.mHandle);
    d->updateShader();
    recordDraw(d);
    d->commitDraw();
    ASSERT_EQ(d->mTagNum, 2u);
    d->endMaterial();
    EXPECT_EQ(mMaterial->mExtra, 1u);
    EXPECT_EQ(mMaterial->mAfter, 1u);
    ASSERT_EQ(d->mTagNum, 4u);
    EXPECT_EQ(d->mFlags & (cDraw::FLAG_MULTI_PASS | cDraw::FLAG_SINGLE_PASS), 0u);
    // The state after the replay is the one the first draw saw.
    EXPECT_EQ(d->getSlots()[LINEAR].mValue, linear.mValue);

    // The second pass recorded directly, each draw with its state.
    drawtest::List plain{256};
    beginList(plain);
    cDraw* p = plain.draw;
    ASSERT_EQ(mMaterial->apply(*p, 11), 2);
    mMaterial->applyExtraPass(*p, 0);
    p->updateShader();
    recordDraw(p);
    p->getSlots()[LINEAR] = shadow;
    p->getState().mPipelineFlags |= cDrawState::PIPELINE_STATE | cDrawState::PIPELINE_SLOTS;
    p->updateShader();
    recordDraw(p);
    ASSERT_EQ(p->mTagNum, 2u);

    for (u32 i = 0; i < 2; ++i) {
        const Entry& replayed = d->mpTag[2 + i];
        const Entry& expected = p->mpTag[i];
        EXPECT_EQ(replayed.mKey, expected.mKey) << i;
        const auto* a = static_cast<const DrawCommand*>(replayed.mpCommand);
        const auto* b = static_cast<const DrawCommand*>(expected.mpCommand);
        ASSERT_EQ(a->getKind(), nDraw::CMD_DRAW) << i;
        EXPECT_EQ(a->mCount, b->mCount);
        EXPECT_EQ(a->mpGeometry, b->mpGeometry);
        const nDraw::ShaderBlock* sa = a->mpShaderBlock;
        const nDraw::ShaderBlock* sb = b->mpShaderBlock;
        ASSERT_NE(sa, nullptr);
        ASSERT_NE(sb, nullptr);
        EXPECT_EQ(sa->mpProgram, sb->mpProgram) << i;
        EXPECT_EQ(sa->mTechnique, sb->mTechnique) << i;
        EXPECT_EQ(sa->mDrawFlags, sb->mDrawFlags) << i;
        for (u32 v = 0; v < sa->mpProgram->mObjectNum; ++v) EXPECT_EQ(sa->mValue[v], sb->mValue[v]) << i << " " << v;
        const nDraw::RenderStateBlock* ra = a->mpRenderStateBlock;
        const nDraw::RenderStateBlock* rb = b->mpRenderStateBlock;
        EXPECT_EQ(ra->mWord, rb->mWord);
        EXPECT_EQ(ra->mpBlendState, rb->mpBlendState);
        EXPECT_EQ(ra->mpDepthStencilState, rb->mpDepthStencilState);
    }
    // The two passes drew with different programs (variants 0 and 1).
    EXPECT_NE(static_cast<const DrawCommand*>(d->mpTag[0].mpCommand)->mpShaderBlock->mpProgram,
              static_cast<const DrawCommand*>(d->mpTag[2].mpCommand)->mpShaderBlock->mpProgram);
    // The draws saw different sampler states (program position 1).
    EXPECT_EQ(static_cast<const DrawCommand*>(d->mpTag[2].mpCommand)->mpShaderBlock->mValue[1], linear.mValue);
    EXPECT_EQ(static_cast<const DrawCommand*>(d->mpTag[3].mpCommand)->mpShaderBlock->mValue[1], shadow.mValue);
}

TEST_F(MaterialDrawTest, MaterialWritesPastTheHeaderCountMarkTheLogOverflowed) {
    drawtest::List list{256};
    beginList(list);
    cDraw* d = list.draw;
    // A multi-pass material whose log already holds as many writes as a
    // command header can count: the material's own logged writes (its
    // technique) are not logged, and the replay knows it.
    d->mFlags |= cDraw::FLAG_MULTI_PASS;
    d->mUndoNum = 0xFFF;
    ASSERT_EQ(mMaterial->apply(*d, 11), 2);
    EXPECT_EQ(d->mUndoNum, 0xFFFu);
    EXPECT_TRUE(d->isUndoOverflow());
}

} // namespace
