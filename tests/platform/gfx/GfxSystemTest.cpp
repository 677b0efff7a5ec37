#include "GfxTestFixture.h"

#include <string>

namespace gfxtest {
namespace {

class GfxSystemTest : public GfxFixture {};

TEST_F(GfxSystemTest, CreationFailsOnRequestOrForAnotherInterfaceVersion) {
    EXPECT_EQ(get().createSystem(31), nullptr);
    mLayer.config().failCreateSystem = true;
    EXPECT_EQ(get().createSystem(kSdkVersion), nullptr);
    // Without an installed layer the default headless one answers.
    Layer* mine = install(nullptr);
    EXPECT_EQ(mine, &mLayer);
    System* fallback = get().createSystem(kSdkVersion);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->release(), 0u);
    install(&mLayer);
}

TEST_F(GfxSystemTest, AdapterIdentityCapsAndModesComeFromTheConfiguration) {
    mLayer.config().adapterDescription = "Test Adapter 9000";
    mLayer.config().vendorId = 0x10DE;
    mLayer.config().caps.vertexShaderVersion = 0;
    mLayer.config().caps.textureCaps = 0;
    mLayer.config().modes = {{1366, 768, 60, FMT_X8R8G8B8}, {1360, 768, 60, FMT_X8R8G8B8}, {800, 600, 60, FMT_R5G6B5}};
    AdapterIdentifier id;
    ASSERT_EQ(mSystem->getAdapterIdentifier(kDefaultAdapter, 0, &id), RES_OK);
    EXPECT_EQ(std::string(id.description), "Test Adapter 9000");
    EXPECT_EQ(id.vendorId, 0x10DEu);
    EXPECT_EQ(mSystem->getAdapterIdentifier(1, 0, &id), ERR_INVALIDCALL);
    Caps caps;
    ASSERT_EQ(mSystem->getDeviceCaps(kDefaultAdapter, DEVTYPE_HAL, &caps), RES_OK);
    EXPECT_EQ(caps.vertexShaderVersion, 0u);
    EXPECT_EQ(caps.pixelShaderVersion, pixelShaderVersion(3, 0));
    EXPECT_EQ(caps.textureCaps, 0u);
    ASSERT_EQ(mSystem->getAdapterModeCount(kDefaultAdapter, FMT_X8R8G8B8), 2u);
    DisplayMode m;
    ASSERT_EQ(mSystem->enumAdapterModes(kDefaultAdapter, FMT_X8R8G8B8, 1, &m), RES_OK);
    EXPECT_EQ(m.width, 1360u);
    EXPECT_EQ(mSystem->enumAdapterModes(kDefaultAdapter, FMT_X8R8G8B8, 2, &m), ERR_INVALIDCALL);
    ASSERT_EQ(mSystem->getAdapterDisplayMode(kDefaultAdapter, &m), RES_OK);
    EXPECT_EQ(m.format, FMT_X8R8G8B8);
    mLayer.config().availableTextureMemory = 123u << 20;
    EXPECT_EQ(mDevice->getAvailableTextureMem(), 123u << 20);
}

TEST_F(GfxSystemTest, FormatChecksAnswerPerUsageAndResourceType) {
    struct Case {
        u32 usage;
        ResourceType type;
        Format format;
        Result expected;
    };
    const Case cases[] = {
        {USAGE_QUERY_POSTPIXELSHADER_BLENDING, RTYPE_TEXTURE, FMT_A16B16G16R16F, RES_OK},
        {USAGE_QUERY_FILTER, RTYPE_TEXTURE, FMT_A16B16G16R16F, RES_OK},
        {USAGE_AUTOGENMIPMAP, RTYPE_CUBETEXTURE, FMT_A16B16G16R16F, RES_OK},
        {USAGE_AUTOGENMIPMAP, RTYPE_TEXTURE, FMT_A2B10G10R10, OK_NOAUTOGEN},
        {USAGE_QUERY_VERTEXTEXTURE, RTYPE_TEXTURE, FMT_R32F, RES_OK},
        {USAGE_QUERY_VERTEXTEXTURE, RTYPE_CUBETEXTURE, FMT_R32F, ERR_NOTAVAILABLE},
        {USAGE_RENDERTARGET, RTYPE_SURFACE, FMT_A2B10G10R10, RES_OK},
        {USAGE_RENDERTARGET, RTYPE_TEXTURE, FMT_DXT1, ERR_NOTAVAILABLE},
        {0, RTYPE_SURFACE, FMT_R2VB, RES_OK},
        {0, RTYPE_TEXTURE, FMT_R2VB, ERR_NOTAVAILABLE},
        {USAGE_DEPTHSTENCIL, RTYPE_SURFACE, FMT_D24S8, RES_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mSystem->checkDeviceFormat(kDefaultAdapter, DEVTYPE_HAL, FMT_X8R8G8B8, c.usage, c.type, c.format),
                  c.expected)
            << c.usage << " " << c.type << " " << c.format;
    mLayer.config().setFormatSupport(RTYPE_TEXTURE, FMT_A16B16G16R16F, USAGE_RENDERTARGET);
    EXPECT_EQ(mSystem->checkDeviceFormat(kDefaultAdapter, DEVTYPE_HAL, FMT_X8R8G8B8, USAGE_QUERY_FILTER, RTYPE_TEXTURE,
                                         FMT_A16B16G16R16F),
              ERR_NOTAVAILABLE);
    // Device creation follows the same table.
    Texture* t = nullptr;
    EXPECT_EQ(mDevice->createTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_DXT1, POOL_DEFAULT, &t), ERR_INVALIDCALL);
}

TEST_F(GfxSystemTest, MultisampleChecksReportQualityLevelsPerWindowedFlag) {
    mLayer.config().setMultisample(FMT_A8R8G8B8, false, MULTISAMPLE_8_SAMPLES, 5);
    mLayer.config().setMultisample(FMT_A8R8G8B8, true, MULTISAMPLE_8_SAMPLES, 0);
    u32 q = 0;
    EXPECT_EQ(mSystem->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_A8R8G8B8, false, MULTISAMPLE_8_SAMPLES, &q), RES_OK);
    EXPECT_EQ(q, 5u);
    EXPECT_EQ(mSystem->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_A8R8G8B8, true, MULTISAMPLE_8_SAMPLES, &q), ERR_NOTAVAILABLE);
    EXPECT_EQ(mSystem->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_R32F, true, MULTISAMPLE_2_SAMPLES, nullptr), ERR_NOTAVAILABLE);
    EXPECT_EQ(mSystem->checkDeviceMultiSampleType(kDefaultAdapter, DEVTYPE_HAL, FMT_R32F, true, MULTISAMPLE_NONE, &q), RES_OK);
    EXPECT_EQ(q, 1u);
    Surface* s = nullptr;
    EXPECT_EQ(mDevice->createRenderTarget(4, 4, FMT_A8R8G8B8, MULTISAMPLE_8_SAMPLES, 4, false, &s), RES_OK);
    s->release();
    EXPECT_EQ(mDevice->createRenderTarget(4, 4, FMT_A8R8G8B8, MULTISAMPLE_8_SAMPLES, 5, false, &s), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->createRenderTarget(4, 4, FMT_R32F, MULTISAMPLE_2_SAMPLES, 0, false, &s), ERR_INVALIDCALL);
}

TEST_F(GfxSystemTest, DeviceCreationChecksFlagsAndTakesInjectedFailures) {
    PresentParameters p = windowedParams(8, 8);
    Device* d = nullptr;
    EXPECT_EQ(mSystem->createDevice(kDefaultAdapter, DEVTYPE_HAL, mWindow, CREATE_FPU_PRESERVE, &p, &d), ERR_INVALIDCALL);
    EXPECT_EQ(mSystem->createDevice(kDefaultAdapter, DEVTYPE_HAL, mWindow,
                                    CREATE_HARDWARE_VERTEXPROCESSING | CREATE_SOFTWARE_VERTEXPROCESSING, &p, &d),
              ERR_INVALIDCALL);
    mLayer.failNextCreate(ObjectKind::Device, ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mSystem->createDevice(kDefaultAdapter, DEVTYPE_HAL, mWindow, CREATE_SOFTWARE_VERTEXPROCESSING, &p, &d),
              ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(d, nullptr);

    // With software vertex processing a vertex program runs whatever the caps say.
    mLayer.config().caps.vertexShaderVersion = 0;
    p.enableAutoDepthStencil = true;
    ASSERT_EQ(mSystem->createDevice(kDefaultAdapter, DEVTYPE_HAL, mWindow,
                                    CREATE_FPU_PRESERVE | CREATE_SOFTWARE_VERTEXPROCESSING | CREATE_MULTITHREADED, &p, &d),
              RES_OK);
    auto code = vertexProgram();
    VertexShader* vs = nullptr;
    EXPECT_EQ(d->createVertexShader(code.data(), code.size() * 4, &vs), RES_OK);
    vs->release();
    u32 z = 0;
    d->getRenderState(RS_ZENABLE, &z);
    EXPECT_EQ(z, u32(ZB_TRUE)); // the automatic depth buffer turns depth testing on
    Surface* depth = nullptr;
    ASSERT_EQ(d->getDepthStencilSurface(&depth), RES_OK);
    PresentParameters again = p;
    EXPECT_EQ(d->reset(&again), ERR_INVALIDCALL); // the held automatic depth buffer
    depth->release();
    EXPECT_EQ(d->reset(&again), RES_OK);
    EXPECT_EQ(d->release(), 0u);
    EXPECT_TRUE(mLayer.leakReport().empty());
}

TEST_F(GfxSystemTest, GammaRampIsStored) {
    GammaRamp ramp;
    for (u32 i = 0; i < 256; ++i) ramp.red[i] = ramp.green[i] = ramp.blue[i] = u16(i * 200);
    mDevice->setGammaRamp(0, 0, &ramp);
    GammaRamp back;
    mDevice->getGammaRamp(0, &back);
    EXPECT_EQ(back.green[255], u16(255 * 200));
    EXPECT_EQ(mLayer.callCount(mDevice, Call::SetGammaRamp), 1u);
}

TEST_F(GfxSystemTest, VendorQueriesAnswerSingleGpuUnlessTold) {
    MultiGpuState state;
    EXPECT_FALSE(get().nvInitialize());
    EXPECT_EQ(get().nvGetMultiGpuState(mDevice, &state), ERR_NOTAVAILABLE);
    u32 count = 0;
    ASSERT_TRUE(get().atiQueryMgpuCount(&count));
    EXPECT_EQ(count, 1u);

    mLayer.config().nvAvailable = true;
    mLayer.config().nvState.afrGroupCount = 2;
    mLayer.config().nvState.nextAfrIndex = 1;
    mLayer.config().atiLibraryPresent = false;
    EXPECT_TRUE(get().nvInitialize());
    ASSERT_EQ(get().nvGetMultiGpuState(mDevice, &state), RES_OK);
    EXPECT_EQ(state.afrGroupCount, 2u);
    EXPECT_EQ(state.nextAfrIndex, 1u);
    EXPECT_FALSE(get().atiQueryMgpuCount(&count));
}

} // namespace
} // namespace gfxtest
