// A material applied to a draw list, executed on the headless device: the
// draw state the material wrote becomes the blocks of one draw (the shader
// block takes the slots of the program's object list, as the shader setup
// copies them), and the device call log shows the program's shaders, the
// material's constants at the registers the binding words name, its texture
// at its stage, its stencil reference and its blend factor.

#include "RenderTestKit.h"

#include "render/draw/cDrawCommand.h"
#include "render/object/nDrawMaterial.h"
#include "render/object/nDrawRasterizerState.h"
#include "render/object/nDrawRenderState.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/nDrawProgram.h"
#include "tests/render/draw/DrawTestKit.h"
#include "tests/render/object/MaterialTestKit.h"

#include <cstring>

using namespace rendertest;
using namespace nDraw;

namespace {

constexpr u32 MAT = Material::HANDLE_MATERIAL; // index 490
constexpr u32 BASE = Material::HANDLE_BASE_MAP; // index 839
constexpr u32 SAMPLER = 0x100;
constexpr u32 SIZE = 64;

struct MaterialExecuteTest : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        create();
        Device* d = device();
        ASSERT_EQ(d->createRenderTarget(SIZE, SIZE, FMT_A8R8G8B8, MULTISAMPLE_NONE, 0, true, &mColour), RES_OK);
        ASSERT_EQ(d->createDepthStencilSurface(SIZE, SIZE, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &mDepth), RES_OK);
        ASSERT_EQ(d->createVertexBuffer(1200, USAGE_WRITEONLY, 0, POOL_DEFAULT, &mVertices.handle), RES_OK);
        mVertices.size = 1200;
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd};
        ASSERT_EQ(d->createVertexDeclaration(elements, &mDeclaration), RES_OK);
        const u32 vs[] = {0xFFFE0300u, 0x0000FFFEu, 0x0000FFFFu};
        const u32 ps[] = {0xFFFF0300u, 0x0000FFFEu, 0x0000FFFFu};
        ASSERT_EQ(d->createVertexShader(vs, sizeof(vs), &mVertexShader), RES_OK);
        ASSERT_EQ(d->createPixelShader(ps, sizeof(ps), &mPixelShader), RES_OK);
        mColourView.mpHandle = mColour;
        mDepthView.mpHandle = mDepth;
        mRender->beginDeviceContext(mContext);
    }
    void TearDown() override {
        mColourView.mpHandle = nullptr;
        mDepthView.mpHandle = nullptr;
        if (mRender) {
            device()->setRenderTarget(0, nullptr);
            device()->setVertexDeclaration(nullptr);
            for (Unknown* u : std::initializer_list<Unknown*>{mColour, mDepth, mVertices.handle, mDeclaration,
                                                             mVertexShader, mPixelShader})
                if (u) u->release();
        }
        RenderFixture::TearDown();
    }

    Surface* mColour = nullptr;
    Surface* mDepth = nullptr;
    TestVertexBuffer mVertices;
    VertexDeclaration* mDeclaration = nullptr;
    plat::gfx::VertexShader* mVertexShader = nullptr;
    plat::gfx::PixelShader* mPixelShader = nullptr;
    RenderTargetView mColourView;
    DepthStencilView mDepthView;
    sRender::Context mContext;
};

TEST_F(MaterialExecuteTest, AMaterialDrawReachesTheDeviceWithItsShadersConstantsAndTexture) {
    // Shader tables whose default render states are real objects.
    mattest::Table table;
    table.name(MAT);
    table.name(BASE);
    auto* blend = new BlendState();
    auto* depth = new DepthStencilState();
    auto* raster = new RasterizerState();
    auto* sampler = new nDraw::SamplerState();
    table.setDefault(0x162, reinterpret_cast<uintptr_t>(blend));
    table.setDefault(0x19B, reinterpret_cast<uintptr_t>(depth));
    table.setDefault(0x19F, reinterpret_cast<uintptr_t>(raster));
    table.setDefault(SAMPLER, reinterpret_cast<uintptr_t>(sampler));

    // The material: a colour block and a base map on the device.
    auto* base = new nDraw::Texture(8, 8, 1, 1, 39, 0, 0, nullptr, nullptr, 0);
    ASSERT_NE(base->mpHandle, nullptr);
    mattest::Source src;
    src.floats(src.entry(1, MAT, 0, 0), {0.25f, 0.5f, 0.75f, 1.f, 5.f, 6.f, 7.f, 8.f, 0, 0, 0, 0, 0, 0, 0, 0});
    src.entry(3, BASE, reinterpret_cast<uintptr_t>(base), (BASE & 0xFFFFF000) | base->getCRC());
    u32 bytes = 0;
    const Param* params = src.build(&bytes);
    auto* material = new Material(0x11111A60);
    ASSERT_TRUE(material->setParams(params, 2, bytes));
    material->setStencilRef(0x21);
    const f32 factor[4] = {1.f, 0.5f, 0.f, 1.f};
    std::memcpy(material->mBlendFactor, factor, 16);

    // Recorded on a list.
    drawtest::FrameMemory frame{1 << 20, 1 << 16, 1 << 12};
    drawtest::List list{256};
    list.begin();
    cDraw* d = list.draw;
    ASSERT_EQ(material->apply(*d, 11), 1);
    const cDrawState& s = d->getState();

    // The program lists the sampler state, the base map and the material
    // block; it samples at pixel stage 3 and reads the block at pixel c7
    // (floats 0-3) and vertex c2 (floats 4-7).
    const u32 objects[3] = {SAMPLER, BASE & 0xFFF, MAT & 0xFFF};
    const u32 words[] = {
        (2u << 1) | (4u << 6) | (2u << 16) | (1u << 24), // vertex c2 from position 2, word offset 4
        3u | (0u << 12) | (1u << 22),                     // pixel sampler 3: state at 0, texture at 1
        (2u << 1) | (0u << 6) | (7u << 16) | (1u << 24), // pixel c7 from position 2
    };
    Program program;
    program.mpDeclaration = mDeclaration;
    program.mpVertexShader = mVertexShader;
    program.mpPixelShader = mPixelShader;
    program.mpBinding = words;
    program.mVertexCounts = 1 | (1u << 12);
    program.mPixelCounts = 2 | (1u << 8) | (1u << 12);
    program.mpObject = objects;
    program.mObjectNum = 3;
    struct Block {
        ShaderBlock block;
        uintptr_t more[2];
    } shader = {};
    shader.block.mDrawFlags = 3u << 21;
    shader.block.mTechnique = s.mTechnique;
    shader.block.mpProgram = &program;
    for (u32 i = 0; i < 3; ++i) (&shader.block.mValue[0])[i] = d->getSlots()[objects[i]].mValue;
    RenderStateBlock states = {s.mBlendFactor, s.mRenderStateWord & 0xFFF, s.mpBlendState, s.mpDepthStencilState,
                               s.mpRasterizerState};
    TargetBlock targets = {};
    targets.mpTarget[0] = &mColourView;
    targets.mpDepthTarget = &mDepthView;
    targets.mFlags = 1;
    targets.mSize = SIZE | (SIZE << 16);
    const s32 full[4] = {0, 0, s32(SIZE), s32(SIZE)};
    std::memcpy(targets.mViewport, full, sizeof(full));
    std::memcpy(targets.mScissor, full, sizeof(full));
    GeometryBinding geometry = {};
    geometry.mpVertexBuffer[0] = asDraw(&mVertices);
    geometry.mStride[0] = 12;
    DrawCommand draw = {};
    draw.mHeader = Command::makeHeader(CMD_DRAW, 0, 0);
    draw.mpTargetBlock = &targets;
    draw.mpRenderStateBlock = &states;
    draw.mpShaderBlock = &shader.block;
    draw.mpGeometry = &geometry;
    draw.mCount = 3;
    const Entry entries[] = {{0, &draw}};
    clearLog();
    mRender->renderList(entries, 1, mContext);

    bool vertexShader = false, pixelShader = false, texture = false, drawn = false;
    u64 stencil = ~0ull, blendFactor = ~0ull;
    for (const LogEntry& e : log()) {
        if (e.call == Call::SetVertexShader) vertexShader |= e.args[0] == u64(uintptr_t(mVertexShader));
        if (e.call == Call::SetPixelShader) pixelShader |= e.args[0] == u64(uintptr_t(mPixelShader));
        if (e.call == Call::SetTexture && e.args[0] == 3) texture |= e.args[1] == u64(uintptr_t(base->mpHandle));
        if (e.call == Call::SetRenderState && e.args[0] == RS_STENCILREF) stencil = e.args[1];
        if (e.call == Call::SetRenderState && e.args[0] == RS_BLENDFACTOR) blendFactor = e.args[1];
        if (e.call == Call::DrawPrimitive) drawn = true;
    }
    EXPECT_TRUE(vertexShader);
    EXPECT_TRUE(pixelShader);
    EXPECT_TRUE(texture);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(stencil, 0x21u);
    // RGBA (255, 127, 0, 255) as the device's ARGB.
    EXPECT_EQ(blendFactor, 0xFFFF7F00u);
    f32 c7[4] = {}, c2[4] = {};
    device()->getPixelShaderConstantF(7, c7, 1);
    device()->getVertexShaderConstantF(2, c2, 1);
    EXPECT_EQ(c7[0], 0.25f);
    EXPECT_EQ(c7[1], 0.5f);
    EXPECT_EQ(c7[2], 0.75f);
    EXPECT_EQ(c7[3], 1.f);
    EXPECT_EQ(c2[0], 5.f);
    EXPECT_EQ(c2[3], 8.f);

    material->release();
    base->release();
    for (nDraw::Resource* r : std::initializer_list<nDraw::Resource*>{blend, depth, raster, sampler}) r->release();
}

} // namespace

namespace {

// A texture with one render-target view, built by hand.
struct ViewTexture {
    explicit ViewTexture(u32 crc) {
        texture.mViewNum = 1;
        texture.mCRC = crc;
        rtv.mpTexture = &texture;
        views[0] = &rtv;
        texture.mpRTV = views;
    }
    ~ViewTexture() {
        texture.mpRTV = nullptr;
        texture.mViewNum = 0;
    }
    nDraw::Texture texture;
    RenderTargetView rtv;
    RenderTargetView* views[1] = {};
};

// The render system's lighting settings as the standard material reads them.
TEST_F(MaterialExecuteTest, StandardMaterialsFollowTheRenderSystemsLightingSettings) {
    mattest::Table table;
    table.name(MAT);
    table.name(0x1A1C7528);
    mattest::Source src;
    src.floats(src.entry(1, MAT, 0, 0), {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    src.object(table, 0x528, 0x1A1C7528);
    auto* extra = new nDraw::Texture();
    src.entry(3, Material::HANDLE_EXTRA_MAP, reinterpret_cast<uintptr_t>(extra), 0);
    u32 bytes = 0;
    const Param* params = src.build(&bytes);
    auto* m = static_cast<MaterialStd*>(MaterialStd::DTI.newInstance());
    ASSERT_TRUE(m->setParams(params, 3, bytes));
    ViewTexture normal(0x33);
    nDraw::Scene scene;
    scene.mOption = 0x4000;
    drawtest::FrameMemory frame{1 << 20, 1 << 16, 1 << 12};
    drawtest::List list{256};
    struct Case {
        bool forward, fromGBuffer, normalTarget;
        s32 passes;
        uintptr_t slot372;
        u32 handle543;
    } cases[] = {
        {true, true, true, 1, 0, 0},
        {false, false, true, 2, 0, 0},
        {false, true, true, 2, reinterpret_cast<uintptr_t>(&normal.texture), 0x961166A8},
        {false, true, false, 2, 0, 0x961166A8},
    };
    for (const Case& c : cases) {
        mRender->mDeferredLightingForcedForwardRendering = c.forward;
        mRender->mDeferredLightingNormalFromGBuffer = c.fromGBuffer;
        scene.mPass[4][0] = c.normalTarget ? &normal.texture : nullptr;
        list.begin();
        cDraw* d = list.draw;
        d->setScene(&scene);
        d->getSlots()[0x372] = {1, 1};
        EXPECT_EQ(m->apply(*d, 11), c.passes);
        if (c.handle543 != 0) {
            EXPECT_EQ(d->getSlots()[0x372].mValue, c.slot372);
            EXPECT_EQ(d->getSlots()[0x372].mHandle, c.slot372 != 0 ? 0xFA06C033u : 0u);
            EXPECT_EQ(d->getSlots()[0x543].mHandle, c.handle543);
            EXPECT_EQ(d->getSlots()[0x543].mValue, table.mSlots[0x6A8].mValue);
        } else {
            EXPECT_EQ(d->getSlots()[0x372].mValue, 1u);
        }
    }
    m->release();
    extra->release();
}

} // namespace
