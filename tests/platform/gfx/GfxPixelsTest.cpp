#include "GfxTestFixture.h"

#include "platform/gfx/GfxFormat.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace gfxtest {
namespace {

class GfxPixelsTest : public GfxFixture {
public:
    // The 4 x 4 grid of a target: 'x' where it holds `value`, '.' elsewhere.
    std::string grid(Surface* s, u32 value) {
        std::string out;
        for (u32 y = 0; y < 4; ++y) {
            if (y) out += '/';
            for (u32 x = 0; x < 4; ++x) out += texel32(s, x, y) == value ? 'x' : '.';
        }
        return out;
    }
};

TEST_F(GfxPixelsTest, ClearsAreClippedToViewportAndScissor) {
    struct Case {
        const char* what;
        Viewport viewport;
        bool scissorOn;
        Rect scissor;
        std::vector<Rect> rects;
        const char* expected;
    };
    const Viewport full{0, 0, 4, 4, 0, 1};
    const Case cases[] = {
        {"whole target", full, false, {}, {}, "xxxx/xxxx/xxxx/xxxx"},
        {"viewport", {1, 1, 2, 2, 0, 1}, false, {}, {}, "..../.xx./.xx./...."},
        {"scissor on", full, true, {0, 0, 2, 4}, {}, "xx../xx../xx../xx.."},
        {"scissor off", full, false, {0, 0, 2, 4}, {}, "xxxx/xxxx/xxxx/xxxx"},
        {"viewport and scissor", {1, 0, 2, 4, 0, 1}, true, {0, 1, 2, 3}, {}, "..../.x../.x../...."},
        {"rectangles", full, false, {}, {{0, 0, 1, 1}, {3, 3, 9, 9}}, "x.../..../..../...x"},
        {"rectangle beyond the viewport", {2, 2, 2, 2, 0, 1}, false, {}, {{0, 0, 3, 3}}, "..../..../..x./...."},
        {"many rectangles", full, false, {}, std::vector<Rect>(20, Rect{1, 0, 2, 1}), ".x../..../..../...."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Surface* rt = target(4, 4);
        Surface* second = target(4, 4);
        ASSERT_EQ(mDevice->setRenderTarget(0, rt), RES_OK);
        ASSERT_EQ(mDevice->setRenderTarget(1, second), RES_OK);
        ASSERT_EQ(mDevice->setViewport(&c.viewport), RES_OK);
        ASSERT_EQ(mDevice->setScissorRect(&c.scissor), RES_OK);
        ASSERT_EQ(mDevice->setRenderState(RS_SCISSORTESTENABLE, c.scissorOn), RES_OK);
        ASSERT_EQ(mDevice->clear(u32(c.rects.size()), c.rects.empty() ? nullptr : c.rects.data(), CLEAR_TARGET,
                                 0xFF336699u, 1.0f, 0),
                  RES_OK);
        EXPECT_EQ(grid(rt, 0xFF336699u), c.expected);
        EXPECT_EQ(grid(second, 0xFF336699u), c.expected); // every bound target
        ASSERT_EQ(mDevice->setRenderTarget(1, nullptr), RES_OK);
        mDevice->setRenderTarget(0, rt); // keeps target 0 set while the old ones go
        rt->release();
        second->release();
    }
}

TEST_F(GfxPixelsTest, DepthAndStencilClearsFollowTheViewport) {
    Surface* depth = nullptr;
    ASSERT_EQ(mDevice->createDepthStencilSurface(8, 8, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depth), RES_OK);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth), RES_OK);
    Viewport vp{0, 0, 2, 2, 0, 1};
    ASSERT_EQ(mDevice->setViewport(&vp), RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 3), RES_OK);
    EXPECT_EQ(texel32(depth, 1, 1), 0xFFFFFF03u);
    EXPECT_EQ(texel32(depth, 2, 2), 0u);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_STENCIL, 0, 1.0f, 0x7F), RES_OK); // depth kept
    EXPECT_EQ(texel32(depth, 0, 0), 0xFFFFFF7Fu);
    EXPECT_EQ(mDevice->clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.5f, 0), ERR_INVALIDCALL);
    ASSERT_EQ(mDevice->setDepthStencilSurface(nullptr), RES_OK);
    EXPECT_EQ(mDevice->clear(0, nullptr, CLEAR_ZBUFFER, 0, 1.0f, 0), ERR_INVALIDCALL);
    depth->release();
}

TEST_F(GfxPixelsTest, ClearColoursArePackedIntoTheTargetFormat) {
    struct Case {
        Format format;
        u32 colour;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        {FMT_A8R8G8B8, 0x80FF4020u, {0x20, 0x40, 0xFF, 0x80}},
        {FMT_X8R8G8B8, 0x80FF4020u, {0x20, 0x40, 0xFF, 0xFF}},
        {FMT_A8B8G8R8, 0x80FF4020u, {0xFF, 0x40, 0x20, 0x80}},
        {FMT_A2B10G10R10, 0xFFFF0000u, {0xFF, 0x03, 0x00, 0xC0}},
        {FMT_A2B10G10R10, 0x5500FF00u, {0x00, 0xFC, 0x0F, 0x40}},
        {FMT_A16B16G16R16F, 0xFF00FF00u, {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x3C}},
        {FMT_A16B16G16R16F, 0x80000000u, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x38}},
        {FMT_G16R16F, 0xFFFF0000u, {0x00, 0x3C, 0x00, 0x00}},
        {FMT_R16F, 0x00FF0000u, {0x00, 0x3C}},
        {FMT_R32F, 0x00FF0000u, {0x00, 0x00, 0x80, 0x3F}},
        {FMT_G32R32F, 0x0000FF00u, {0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}},
        {FMT_A32B32G32R32F, 0xFF0000FFu, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " colour " << std::hex << c.colour);
        Surface* rt = target(2, 2, c.format);
        ASSERT_NE(rt, nullptr);
        ASSERT_EQ(mDevice->setRenderTarget(0, rt), RES_OK);
        ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_TARGET, c.colour, 1.0f, 0), RES_OK);
        EXPECT_EQ(lastNote(Call::Clear), "");
        std::vector<u8> got(c.bytes.size());
        ASSERT_TRUE(mLayer.readTexel(rt, 1, 1, 0, got.data()));
        EXPECT_EQ(got, c.bytes);
        rt->release();
    }

    Surface* depth = nullptr;
    ASSERT_EQ(mDevice->createDepthStencilSurface(1, 1, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depth), RES_OK);
    ASSERT_EQ(mDevice->setDepthStencilSurface(depth), RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 0.5f, 0x5A), RES_OK);
    EXPECT_EQ(texel32(depth, 0, 0), 0x8000005Au); // 24-bit depth above 8-bit stencil
    mDevice->setDepthStencilSurface(nullptr);
    depth->release();

    // A format without a packer keeps its bytes and the clear is logged as unsupported.
    mLayer.config().setFormatSupport(RTYPE_SURFACE, FMT_R5G6B5, USAGE_RENDERTARGET);
    Surface* plain = target(2, 2, FMT_R5G6B5);
    ASSERT_EQ(mDevice->setRenderTarget(0, plain), RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), RES_OK);
    EXPECT_EQ(lastNote(Call::Clear), "clear of a format the layer cannot pack");
    u16 v = 1;
    ASSERT_TRUE(mLayer.readTexel(plain, 0, 0, 0, &v));
    EXPECT_EQ(v, 0u);
    plain->release();
}

TEST(GfxFormatTest, HalfFloatsFollowIeee754) {
    struct Case {
        f32 value;
        u16 half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},        {65504.0f, 0x7BFF},          {65520.0f, 0x7C00}, // ties to even: up into infinity
        {0.5f, 0x3800},        {-2.0f, 0xC000},             {1.0f / 3.0f, 0x3555},
        {std::ldexp(1.0f, -14), 0x0400},                    {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},                    {std::ldexp(3.0f, -25), 0x0002},
        {1e10f, 0x7C00},       {-std::numeric_limits<f32>::infinity(), 0xFC00}, {-0.0f, 0x8000},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},             {1.0f + std::ldexp(3.0f, -11), 0x3C02},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floatToHalf(c.value), c.half) << c.value;
        if ((c.half & 0x7C00) != 0x7C00 && c.half != 0) EXPECT_EQ(floatToHalf(halfToFloat(c.half)), c.half);
    }
    EXPECT_EQ(floatToHalf(std::numeric_limits<f32>::quiet_NaN()) & 0x7E00, 0x7E00);
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
}

TEST_F(GfxPixelsTest, StretchRectCopiesWithPointSampling) {
    Surface* src = target(2, 2);
    Surface* dst = target(4, 4);
    const u32 values[4] = {0xFF0000AAu, 0xFF0000BBu, 0xFF0000CCu, 0xFF0000DDu};
    for (u32 i = 0; i < 4; ++i) ASSERT_TRUE(mLayer.writeTexel(src, i % 2, i / 2, 0, &values[i]));
    ASSERT_EQ(mDevice->stretchRect(src, nullptr, dst, nullptr, TEXF_NONE), RES_OK);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) EXPECT_EQ(texel32(dst, x, y), values[(y / 2) * 2 + x / 2]) << x << "," << y;

    Rect from{1, 1, 2, 2}, to{3, 0, 4, 1};
    ASSERT_EQ(mDevice->stretchRect(src, &from, dst, &to, TEXF_NONE), RES_OK);
    EXPECT_EQ(texel32(dst, 3, 0), values[3]);
    EXPECT_EQ(texel32(dst, 2, 0), values[1]);
    src->release();
    dst->release();
}

TEST_F(GfxPixelsTest, StretchRectRefusals) {
    Surface* rt = target(4, 4);
    Surface* other = target(4, 4, FMT_A16B16G16R16F);
    Surface* depthA = nullptr;
    Surface* depthB = nullptr;
    Surface* depthSmall = nullptr;
    mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depthA);
    mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depthB);
    mDevice->createDepthStencilSurface(2, 2, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depthSmall);
    Texture* plainTexture = nullptr;
    mDevice->createTexture(4, 4, 1, USAGE_DYNAMIC, FMT_A8R8G8B8, POOL_DEFAULT, &plainTexture);
    Surface* level = nullptr;
    plainTexture->getSurfaceLevel(0, &level);
    Texture* managed = nullptr;
    mDevice->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &managed);
    Surface* managedLevel = nullptr;
    managed->getSurfaceLevel(0, &managedLevel);

    const Rect outside{2, 2, 5, 4};
    struct Case {
        const char* what;
        Surface* src;
        const Rect* srcRect;
        Surface* dst;
        TextureFilter filter;
        bool inScene;
        const char* note;
    };
    const Case cases[] = {
        {"colour inside a scene", rt, nullptr, target(4, 4), TEXF_NONE, true, nullptr},
        {"into a texture that is no target", rt, nullptr, level, TEXF_NONE, false, "destination is neither a render target nor a plain surface"},
        {"formats differ", rt, nullptr, other, TEXF_NONE, false, "source and destination formats differ"},
        {"rectangle outside", rt, &outside, target(4, 4), TEXF_NONE, false, "source rectangle outside the source"},
        {"linear filter", rt, nullptr, target(4, 4), TEXF_LINEAR, false, "only unfiltered copies"},
        {"managed source", managedLevel, nullptr, target(4, 4), TEXF_NONE, false, "copies run between default-pool surfaces"},
        {"depth", depthA, nullptr, depthB, TEXF_NONE, false, nullptr},
        {"depth inside a scene", depthA, nullptr, depthB, TEXF_NONE, true, "depth copy inside a scene"},
        {"depth with a rectangle", depthA, &outside, depthB, TEXF_NONE, false, "depth copies take whole surfaces"},
        {"depth sizes differ", depthA, nullptr, depthSmall, TEXF_NONE, false, "depth copies need the same size, format and samples"},
        {"depth into colour", depthA, nullptr, rt, TEXF_NONE, false, "depth copies need two depth surfaces"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.inScene) mDevice->beginScene();
        Result r = mDevice->stretchRect(c.src, c.srcRect, c.dst, nullptr, c.filter);
        if (c.inScene) mDevice->endScene();
        EXPECT_EQ(r, c.note ? ERR_INVALIDCALL : RES_OK);
        EXPECT_EQ(lastNote(Call::StretchRect), c.note ? c.note : "");
        if (c.dst != rt && c.dst != other && c.dst != level && c.dst != depthB && c.dst != depthSmall) c.dst->release();
    }
    for (Unknown* u : std::initializer_list<Unknown*>{rt, other, depthA, depthB, depthSmall, level, plainTexture,
                                                      managedLevel, managed})
        u->release();
}

TEST_F(GfxPixelsTest, DepthCopiesCarryDepthAndStencil) {
    Surface* a = nullptr;
    Surface* b = nullptr;
    ASSERT_EQ(mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &a), RES_OK);
    ASSERT_EQ(mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &b), RES_OK);
    mDevice->setDepthStencilSurface(a);
    Viewport vp{0, 0, 2, 2, 0, 1};
    mDevice->setViewport(&vp);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_ZBUFFER | CLEAR_STENCIL, 0, 1.0f, 9), RES_OK);
    ASSERT_EQ(mDevice->stretchRect(a, nullptr, b, nullptr, TEXF_NONE), RES_OK);
    EXPECT_EQ(texel32(b, 1, 1), 0xFFFFFF09u);
    EXPECT_EQ(texel32(b, 3, 3), 0u);
    mDevice->setDepthStencilSurface(nullptr);
    a->release();
    b->release();
}

TEST_F(GfxPixelsTest, ResolveAveragesTheSamples) {
    Surface* ms = target(2, 2, FMT_A8R8G8B8, MULTISAMPLE_4_SAMPLES);
    Surface* out = target(2, 2);
    ASSERT_NE(ms, nullptr);
    const u32 pixel00[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    const u32 pixel11[4] = {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFFFF0000u};
    for (u32 s = 0; s < 4; ++s) {
        ASSERT_TRUE(mLayer.writeTexel(ms, 0, 0, s, &pixel00[s]));
        ASSERT_TRUE(mLayer.writeTexel(ms, 1, 1, s, &pixel11[s]));
        const u32 same = 0x80102030u;
        ASSERT_TRUE(mLayer.writeTexel(ms, 1, 0, s, &same));
    }
    ASSERT_EQ(mDevice->stretchRect(ms, nullptr, out, nullptr, TEXF_NONE), RES_OK);
    EXPECT_EQ(texel32(out, 0, 0), 0xFF808080u); // 127.5 rounds up
    EXPECT_EQ(texel32(out, 1, 1), 0xFF400000u); // 63.75
    EXPECT_EQ(texel32(out, 1, 0), 0x80102030u);
    EXPECT_EQ(texel32(out, 0, 1), 0u);
    // A clear writes every sample.
    ASSERT_EQ(mDevice->setRenderTarget(0, ms), RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_TARGET, 0xFF00FF00u, 1.0f, 0), RES_OK);
    for (u32 s = 0; s < 4; ++s) EXPECT_EQ(texel32(ms, 1, 1, s), 0xFF00FF00u);
    mDevice->setRenderTarget(0, out);
    ms->release();
    out->release();
}

TEST_F(GfxPixelsTest, ReadBackCopiesATargetIntoSystemMemory) {
    Surface* rt = target(3, 2);
    ASSERT_EQ(mDevice->setRenderTarget(0, rt), RES_OK);
    ASSERT_EQ(mDevice->clear(0, nullptr, CLEAR_TARGET, 0xFF123456u, 1.0f, 0), RES_OK);
    const u32 corner = 0xFFABCDEFu;
    ASSERT_TRUE(mLayer.writeTexel(rt, 2, 1, 0, &corner));
    Surface* sys = nullptr;
    ASSERT_EQ(mDevice->createOffscreenPlainSurface(3, 2, FMT_A8R8G8B8, POOL_SYSTEMMEM, &sys), RES_OK);
    ASSERT_EQ(mDevice->getRenderTargetData(rt, sys), RES_OK);
    LockedRect lr;
    ASSERT_EQ(sys->lockRect(&lr, nullptr, LOCK_READONLY), RES_OK);
    ASSERT_GT(u32(lr.pitch), 3u * 4u); // padded rows
    for (u32 y = 0; y < 2; ++y)
        for (u32 x = 0; x < 3; ++x) {
            u32 v;
            std::memcpy(&v, static_cast<u8*>(lr.bits) + y * lr.pitch + x * 4, 4);
            EXPECT_EQ(v, (x == 2 && y == 1) ? corner : 0xFF123456u) << x << "," << y;
        }
    sys->unlockRect();

    Surface* ms = target(3, 2, FMT_A8R8G8B8, MULTISAMPLE_2_SAMPLES);
    Surface* wrongSize = nullptr;
    Surface* defaultPlain = nullptr;
    mDevice->createOffscreenPlainSurface(2, 2, FMT_A8R8G8B8, POOL_SYSTEMMEM, &wrongSize);
    mDevice->createOffscreenPlainSurface(3, 2, FMT_A8R8G8B8, POOL_DEFAULT, &defaultPlain);
    EXPECT_EQ(mDevice->getRenderTargetData(ms, sys), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->getRenderTargetData(rt, wrongSize), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->getRenderTargetData(rt, defaultPlain), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->getRenderTargetData(defaultPlain, sys), ERR_INVALIDCALL);
    mLayer.loseDevice(mDevice);
    EXPECT_EQ(mDevice->getRenderTargetData(rt, sys), ERR_DEVICELOST);
    for (Unknown* u : std::initializer_list<Unknown*>{ms, wrongSize, defaultPlain, sys, rt}) u->release();
}

TEST_F(GfxPixelsTest, RowPaddingIsConfigurable) {
    mLayer.backend().setRowPadding(0);
    Texture* t = nullptr;
    ASSERT_EQ(mDevice->createTexture(5, 3, 1, 0, FMT_R16F, POOL_MANAGED, &t), RES_OK);
    LockedRect lr;
    ASSERT_EQ(t->lockRect(0, &lr, nullptr, 0), RES_OK);
    EXPECT_EQ(lr.pitch, 10);
    t->unlockRect(0);
    t->release();
    mLayer.backend().setRowPadding(30);
    ASSERT_EQ(mDevice->createTexture(5, 3, 1, 0, FMT_R16F, POOL_MANAGED, &t), RES_OK);
    ASSERT_EQ(t->lockRect(0, &lr, nullptr, 0), RES_OK);
    EXPECT_EQ(lr.pitch, 42); // padding rounded up to 32
    t->unlockRect(0);
    t->release();
}

} // namespace
} // namespace gfxtest
