#include "GfxTestFixture.h"

#include <functional>
#include <string>
#include <thread>

namespace gfxtest {
namespace {

class GfxDeviceTest : public GfxFixture {};

// --- lost device and reset ---------------------------------------------------------------

TEST_F(GfxDeviceTest, CreateLoseResetReleaseWithoutLeaks) {
    EXPECT_EQ(mDevice->testCooperativeLevel(), RES_OK);
    ASSERT_EQ(mDevice->setRenderState(RS_CULLMODE, CULL_NONE), RES_OK);

    mLayer.loseDevice(mDevice);
    EXPECT_EQ(mDevice->testCooperativeLevel(), ERR_DEVICELOST);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0, nullptr), ERR_DEVICELOST);
    EXPECT_EQ(mDevice->clear(0, nullptr, CLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0), RES_OK); // succeeds, does nothing
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(mDevice->createVertexBuffer(256, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_DEFAULT, &vb), RES_OK);
    PresentParameters p = windowedParams(16, 8);
    EXPECT_EQ(mDevice->reset(&p), ERR_DEVICELOST);

    mLayer.makeDeviceResettable(mDevice);
    EXPECT_EQ(mDevice->testCooperativeLevel(), ERR_DEVICENOTRESET);
    EXPECT_EQ(mDevice->reset(&p), ERR_INVALIDCALL); // the default-pool buffer lives
    EXPECT_EQ(lastNote(Call::Reset), "default-pool object alive at reset");
    EXPECT_EQ(vb->release(), 0u);
    ASSERT_EQ(mDevice->reset(&p), RES_OK);
    EXPECT_EQ(mDevice->testCooperativeLevel(), RES_OK);

    // The new parameters took effect and every state is back to its default.
    Surface* back = nullptr;
    ASSERT_EQ(mDevice->getBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &back), RES_OK);
    SurfaceDesc d;
    back->getDesc(&d);
    EXPECT_EQ(d.width, 16u);
    EXPECT_EQ(d.height, 8u);
    back->release();
    u32 cull = 0;
    mDevice->getRenderState(RS_CULLMODE, &cull);
    EXPECT_EQ(cull, u32(CULL_CCW));

    EXPECT_EQ(mDevice->release(), 0u);
    mDevice = nullptr;
    EXPECT_TRUE(mLayer.leakReport().empty());
}

TEST_F(GfxDeviceTest, ResetIsRefusedWhileAHeldObjectNeedsTheDefaultPool) {
    struct Case {
        const char* what;
        std::function<Unknown*(Device*)> make;
        bool blocks;
    };
    const Case cases[] = {
        {"default vertex buffer", [](Device* d) { VertexBuffer* b = nullptr; d->createVertexBuffer(64, 0, 0, POOL_DEFAULT, &b); return (Unknown*)b; }, true},
        {"default texture", [](Device* d) { Texture* t = nullptr; d->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_DEFAULT, &t); return (Unknown*)t; }, true},
        {"render target", [](Device* d) { Surface* s = nullptr; d->createRenderTarget(4, 4, FMT_X8R8G8B8, MULTISAMPLE_NONE, 0, false, &s); return (Unknown*)s; }, true},
        {"depth surface", [](Device* d) { Surface* s = nullptr; d->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &s); return (Unknown*)s; }, true},
        {"back buffer", [](Device* d) { Surface* s = nullptr; d->getBackBuffer(0, 0, BACKBUFFER_TYPE_MONO, &s); return (Unknown*)s; }, true},
        {"managed vertex buffer", [](Device* d) { VertexBuffer* b = nullptr; d->createVertexBuffer(1024, 0, 0, POOL_MANAGED, &b); return (Unknown*)b; }, false},
        {"system-memory texture", [](Device* d) { Texture* t = nullptr; d->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_SYSTEMMEM, &t); return (Unknown*)t; }, false},
        {"vertex shader", [](Device* d) { auto c = vertexProgram(); VertexShader* s = nullptr; d->createVertexShader(c.data(), c.size() * 4, &s); return (Unknown*)s; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unknown* object = c.make(mDevice);
        ASSERT_NE(object, nullptr);
        PresentParameters p = windowedParams(8, 8);
        EXPECT_EQ(mDevice->reset(&p), c.blocks ? ERR_INVALIDCALL : RES_OK);
        object->release();
        EXPECT_EQ(mDevice->reset(&p), RES_OK);
    }
    // A surface of a default-pool texture holds the texture and blocks too.
    Texture* t = nullptr;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, USAGE_RENDERTARGET, FMT_A8R8G8B8, POOL_DEFAULT, &t), RES_OK);
    Surface* level = nullptr;
    ASSERT_EQ(t->getSurfaceLevel(0, &level), RES_OK);
    EXPECT_EQ(t->release(), 0u);
    PresentParameters p = windowedParams(8, 8);
    EXPECT_EQ(mDevice->reset(&p), ERR_INVALIDCALL);
    level->release();
    EXPECT_EQ(mDevice->reset(&p), RES_OK);
}

TEST_F(GfxDeviceTest, AdditionalSwapChainBlocksResetAndPresentsIntoItsWindow) {
    plat::WindowHandle second = plat::createWindow(u"GfxTestWindow", u"Second", 0, 0, 0, 40, 30, mWindow);
    PresentParameters p = windowedParams(0, 0);
    p.deviceWindow = second;
    p.backBufferFormat = FMT_UNKNOWN;
    SwapChain* chain = nullptr;
    ASSERT_EQ(mDevice->createAdditionalSwapChain(&p, &chain), RES_OK);
    EXPECT_EQ(p.backBufferWidth, 40u); // the client size of its window
    EXPECT_EQ(p.backBufferFormat, FMT_X8R8G8B8);
    EXPECT_EQ(chain->present(nullptr, nullptr, 0, nullptr, 0), RES_OK);
    EXPECT_EQ(chain->present(nullptr, nullptr, 0, nullptr, 0), RES_OK);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0, nullptr), RES_OK);
    EXPECT_EQ(mLayer.presentCount(second), 2u);
    EXPECT_EQ(mLayer.presentCount(mWindow), 1u);
    EXPECT_EQ(mLayer.presentCount(chain), 2u);

    Surface* back = nullptr;
    ASSERT_EQ(chain->getBackBuffer(0, BACKBUFFER_TYPE_MONO, &back), RES_OK);
    EXPECT_EQ(chain->release(), 0u); // the back buffer keeps the chain alive
    PresentParameters reset = windowedParams(8, 8);
    EXPECT_EQ(mDevice->reset(&reset), ERR_INVALIDCALL);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::SwapChain, POOL_DEFAULT), 1u);
    back->release();
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::SwapChain, POOL_DEFAULT), 0u);
    EXPECT_EQ(mDevice->reset(&reset), RES_OK);
}

TEST_F(GfxDeviceTest, PresentationParametersAreChecked) {
    struct Case {
        const char* what;
        std::function<void(PresentParameters&)> edit;
        Result expected;
    };
    const Case cases[] = {
        {"windowed", [](PresentParameters&) {}, RES_OK},
        {"full screen on a display mode", [](PresentParameters& p) { p.windowed = false; p.backBufferWidth = 1024; p.backBufferHeight = 768; p.fullScreenRefreshRate = 75; }, RES_OK},
        {"full screen off the mode list", [](PresentParameters& p) { p.windowed = false; p.backBufferWidth = 1000; p.backBufferHeight = 700; p.fullScreenRefreshRate = 60; }, ERR_INVALIDCALL},
        {"full screen with a refresh the mode lacks", [](PresentParameters& p) { p.windowed = false; p.backBufferWidth = 1024; p.backBufferHeight = 768; p.fullScreenRefreshRate = 85; }, ERR_INVALIDCALL},
        {"windowed with a refresh rate", [](PresentParameters& p) { p.fullScreenRefreshRate = 60; }, ERR_INVALIDCALL},
        {"windowed interval two", [](PresentParameters& p) { p.presentationInterval = PRESENT_INTERVAL_TWO; }, ERR_INVALIDCALL},
        {"four back buffers", [](PresentParameters& p) { p.backBufferCount = 4; }, ERR_INVALIDCALL},
        {"multisampled with flip", [](PresentParameters& p) { p.multiSampleType = MULTISAMPLE_4_SAMPLES; p.swapEffect = SWAPEFFECT_FLIP; }, ERR_INVALIDCALL},
        {"multisample quality too high", [](PresentParameters& p) { p.multiSampleType = MULTISAMPLE_4_SAMPLES; p.multiSampleQuality = 1; }, ERR_INVALIDCALL},
        {"automatic depth of a colour format", [](PresentParameters& p) { p.enableAutoDepthStencil = true; p.autoDepthStencilFormat = FMT_A8R8G8B8; }, ERR_INVALIDCALL},
        {"no window", [](PresentParameters& p) { p.deviceWindow = 12345; }, ERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresentParameters p = windowedParams(8, 8);
        c.edit(p);
        EXPECT_EQ(mDevice->reset(&p), c.expected);
    }
}

// --- references and the leak report ---------------------------------------------------------

TEST_F(GfxDeviceTest, EveryResourceAnswersForItsDeviceWithAReference) {
    Texture* texture = nullptr;
    CubeTexture* cube = nullptr;
    VolumeTexture* volume = nullptr;
    VertexBuffer* vertices = nullptr;
    IndexBuffer* indices = nullptr;
    Surface* surface = nullptr;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture), RES_OK);
    ASSERT_EQ(mDevice->createCubeTexture(4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube), RES_OK);
    ASSERT_EQ(mDevice->createVolumeTexture(4, 4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &volume), RES_OK);
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, POOL_MANAGED, &vertices), RES_OK);
    ASSERT_EQ(mDevice->createIndexBuffer(64, 0, FMT_INDEX16, POOL_MANAGED, &indices), RES_OK);
    ASSERT_EQ(mDevice->createOffscreenPlainSurface(4, 4, FMT_A8R8G8B8, POOL_SYSTEMMEM, &surface), RES_OK);
    Resource* const resources[] = {texture, cube, volume, vertices, indices, surface};
    for (Resource* r : resources) {
        SCOPED_TRACE(r->getType());
        const u32 before = mDevice->addRef() - 1;
        mDevice->release();
        Device* device = nullptr;
        ASSERT_EQ(r->getDevice(&device), RES_OK);
        EXPECT_EQ(device, mDevice);
        EXPECT_EQ(mDevice->release(), before); // the reference getDevice added
        EXPECT_EQ(r->getDevice(nullptr), ERR_INVALIDCALL);
        r->release();
    }
}

TEST_F(GfxDeviceTest, TextureLevelsHalveDownToOneTexel) {
    Texture* t = nullptr;
    ASSERT_EQ(mDevice->createTexture(8, 2, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), RES_OK);
    const u32 widths[] = {8, 4, 2, 1}, heights[] = {2, 1, 1, 1};
    ASSERT_EQ(t->getLevelCount(), 4u);
    for (u32 i = 0; i < 4; ++i) {
        SurfaceDesc d;
        ASSERT_EQ(t->getLevelDesc(i, &d), RES_OK);
        EXPECT_EQ(d.width, widths[i]) << i;
        EXPECT_EQ(d.height, heights[i]) << i;
    }
    t->release();

    CubeTexture* cube = nullptr;
    ASSERT_EQ(mDevice->createCubeTexture(4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &cube), RES_OK);
    ASSERT_EQ(cube->getLevelCount(), 3u);
    for (u32 i = 0; i < 3; ++i) {
        SurfaceDesc d;
        ASSERT_EQ(cube->getLevelDesc(i, &d), RES_OK);
        EXPECT_EQ(d.width, 4u >> i) << i;
        EXPECT_EQ(d.height, 4u >> i) << i;
    }
    cube->release();
}

TEST_F(GfxDeviceTest, ReferencesFollowComRulesAndContainersStayWhileTheirSurfacesAreHeld) {
    Texture* t = nullptr;
    ASSERT_EQ(mDevice->createTexture(8, 8, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), RES_OK);
    EXPECT_EQ(t->getLevelCount(), 4u);
    EXPECT_EQ(t->addRef(), 2u);
    EXPECT_EQ(t->release(), 1u);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Texture, POOL_MANAGED), 1u);

    Surface* level = nullptr;
    ASSERT_EQ(t->getSurfaceLevel(2, &level), RES_OK);
    EXPECT_EQ(t->release(), 0u);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Texture, POOL_MANAGED), 1u); // held through its level
    LockedRect lr;
    EXPECT_EQ(level->lockRect(&lr, nullptr, 0), RES_OK); // still usable
    EXPECT_EQ(level->unlockRect(), RES_OK);
    EXPECT_EQ(level->release(), 0u);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::Texture, POOL_MANAGED), 0u);

    // Binding keeps an object alive after its last caller reference.
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, POOL_MANAGED, &vb), RES_OK);
    ASSERT_EQ(mDevice->setStreamSource(0, vb, 0, 16), RES_OK);
    EXPECT_EQ(vb->release(), 0u);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::VertexBuffer, POOL_MANAGED), 1u);
    ASSERT_EQ(mDevice->setStreamSource(0, nullptr, 0, 0), RES_OK);
    EXPECT_EQ(mLayer.liveCount(mDevice, ObjectKind::VertexBuffer, POOL_MANAGED), 0u);
    EXPECT_EQ(mLayer.liveTotal(mDevice), 0u);
}

TEST_F(GfxDeviceTest, ReleasingTheDeviceWithObjectsAliveReportsThem) {
    Texture* t = nullptr;
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, FMT_DXT1, POOL_MANAGED, &t), RES_OK);
    ASSERT_EQ(mDevice->createVertexBuffer(64, 0, 0, POOL_DEFAULT, &vb), RES_OK);
    vb->addRef();
    EXPECT_EQ(mDevice->release(), 0u);
    mDevice = nullptr;
    std::vector<std::string> expected = {"Texture pool 1 refs 1", "VertexBuffer pool 0 refs 2"};
    EXPECT_EQ(mLayer.leakReport(), expected);
    // Leaked objects stay safe to release after their device.
    t->release();
    vb->release();
    EXPECT_EQ(vb->release(), 0u);
}

// --- locks ---------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, SurfaceLockRules) {
    struct Case {
        const char* what;
        u32 usage;
        Pool pool;
        u32 flags;
        bool twice;
        const char* note; // null: accepted
    };
    const Case cases[] = {
        {"managed", 0, POOL_MANAGED, 0, false, nullptr},
        {"system memory", 0, POOL_SYSTEMMEM, LOCK_READONLY, false, nullptr},
        {"dynamic default with discard", USAGE_DYNAMIC, POOL_DEFAULT, LOCK_DISCARD, false, nullptr},
        {"static default", 0, POOL_DEFAULT, 0, false, "default-pool texture that is not dynamic"},
        {"dynamic default with no-overwrite", USAGE_DYNAMIC, POOL_DEFAULT, LOCK_NOOVERWRITE, false, nullptr},
        {"discard on managed", 0, POOL_MANAGED, LOCK_DISCARD, false, "discard or no-overwrite on a resource that is not dynamic"},
        {"no-overwrite on system memory", 0, POOL_SYSTEMMEM, LOCK_NOOVERWRITE, false, "discard or no-overwrite on a resource that is not dynamic"},
        {"render target", USAGE_RENDERTARGET, POOL_DEFAULT, 0, false, "render-target and depth surfaces cannot be locked"},
        {"locked twice", 0, POOL_MANAGED, 0, true, "surface is already locked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Texture* t = nullptr;
        ASSERT_EQ(mDevice->createTexture(8, 4, 1, c.usage, FMT_A8R8G8B8, c.pool, &t), RES_OK);
        LockedRect lr;
        Result r = t->lockRect(0, &lr, nullptr, c.flags);
        if (c.twice) r = t->lockRect(0, &lr, nullptr, c.flags);
        EXPECT_EQ(r, c.note ? ERR_INVALIDCALL : RES_OK);
        EXPECT_EQ(lastNote(Call::LockRect), c.note ? c.note : "");
        if (!c.note) {
            EXPECT_EQ(lr.pitch, s32(8 * 4 + mLayer.backend().rowPadding()));
            EXPECT_EQ(t->unlockRect(0), RES_OK);
        }
        if (c.twice) EXPECT_EQ(t->unlockRect(0), RES_OK); // the first lock holds
        EXPECT_EQ(t->unlockRect(0), ERR_INVALIDCALL);     // nothing is locked now
        t->release();
    }
    // Targets made unlockable stay unlockable, whatever was asked at creation.
    Surface* rt = target(4, 4);
    LockedRect lr;
    EXPECT_EQ(rt->lockRect(&lr, nullptr, 0), ERR_INVALIDCALL);
    rt->release();
}

TEST_F(GfxDeviceTest, LockedRectanglesAndPitchesAddressTheRightTexels) {
    Texture* t = nullptr;
    ASSERT_EQ(mDevice->createTexture(8, 8, 2, 0, FMT_DXT5, POOL_MANAGED, &t), RES_OK);
    LockedRect whole, part;
    ASSERT_EQ(t->lockRect(0, &whole, nullptr, 0), RES_OK);
    EXPECT_EQ(whole.pitch, s32(2 * 16 + mLayer.backend().rowPadding())); // two 16-byte blocks per row
    ASSERT_EQ(t->unlockRect(0), RES_OK);
    Rect r{4, 4, 8, 8};
    ASSERT_EQ(t->lockRect(0, &part, &r, 0), RES_OK);
    EXPECT_EQ(static_cast<u8*>(part.bits) - static_cast<u8*>(whole.bits), whole.pitch + 16);
    ASSERT_EQ(t->unlockRect(0), RES_OK);
    Rect odd{2, 0, 4, 4};
    EXPECT_EQ(t->lockRect(0, &part, &odd, 0), ERR_INVALIDCALL);
    t->release();

    VolumeTexture* v = nullptr;
    ASSERT_EQ(mDevice->createVolumeTexture(4, 4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &v), RES_OK);
    LockedBox box;
    Box b{1, 2, 3, 4, 3, 4};
    ASSERT_EQ(v->lockBox(0, &box, &b, 0), RES_OK);
    EXPECT_EQ(box.slicePitch, box.rowPitch * 4);
    EXPECT_EQ(v->lockBox(0, &box, nullptr, 0), ERR_INVALIDCALL);
    EXPECT_EQ(v->unlockBox(0), RES_OK);
    EXPECT_EQ(v->unlockBox(0), ERR_INVALIDCALL);
    v->release();
}

TEST_F(GfxDeviceTest, BufferCreationChecksItsArguments) {
    struct Case {
        const char* what;
        bool index;
        u32 length, usage;
        Format format;
        Pool pool;
        bool ok;
    };
    const Pool unknownPool = Pool(POOL_SCRATCH + 1);
    const Case cases[] = {
        {"vertex", false, 64, USAGE_DYNAMIC | USAGE_WRITEONLY, FMT_UNKNOWN, POOL_DEFAULT, true},
        {"empty vertex", false, 0, 0, FMT_UNKNOWN, POOL_DEFAULT, false},
        {"vertex in an unknown pool", false, 64, 0, FMT_UNKNOWN, unknownPool, false},
        {"vertex as a render target", false, 64, USAGE_RENDERTARGET, FMT_UNKNOWN, POOL_DEFAULT, false},
        {"dynamic managed vertex", false, 64, USAGE_DYNAMIC, FMT_UNKNOWN, POOL_MANAGED, false},
        {"index", true, 64, 0, FMT_INDEX32, POOL_MANAGED, true},
        {"index of vertex data", true, 64, 0, FMT_VERTEXDATA, POOL_DEFAULT, false},
        {"one byte of 16-bit indices", true, 1, 0, FMT_INDEX16, POOL_DEFAULT, false},
        {"two bytes of 32-bit indices", true, 2, 0, FMT_INDEX32, POOL_DEFAULT, false},
        {"index in an unknown pool", true, 64, 0, FMT_INDEX16, unknownPool, false},
        {"index as a depth surface", true, 64, USAGE_DEPTHSTENCIL, FMT_INDEX16, POOL_DEFAULT, false},
        {"dynamic managed index", true, 64, USAGE_DYNAMIC, FMT_INDEX16, POOL_MANAGED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Unknown* made = nullptr;
        Result r;
        if (c.index) {
            IndexBuffer* b = nullptr;
            r = mDevice->createIndexBuffer(c.length, c.usage, c.format, c.pool, &b);
            made = b;
        } else {
            VertexBuffer* b = nullptr;
            r = mDevice->createVertexBuffer(c.length, c.usage, 0, c.pool, &b);
            made = b;
        }
        EXPECT_EQ(r, c.ok ? RES_OK : ERR_INVALIDCALL);
        EXPECT_EQ(made != nullptr, c.ok);
        if (made) made->release();
    }
    EXPECT_EQ(mDevice->createVertexBuffer(64, 0, 0, POOL_DEFAULT, nullptr), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->createIndexBuffer(64, 0, FMT_INDEX16, POOL_DEFAULT, nullptr), ERR_INVALIDCALL);
}

TEST_F(GfxDeviceTest, BufferLockRules) {
    struct Case {
        const char* what;
        u32 usage;
        Pool pool;
        u32 offset, size, flags;
        bool ok;
    };
    const Case cases[] = {
        {"dynamic discard", USAGE_DYNAMIC | USAGE_WRITEONLY, POOL_DEFAULT, 0, 0, LOCK_DISCARD, true},
        {"dynamic no-overwrite", USAGE_DYNAMIC | USAGE_WRITEONLY, POOL_DEFAULT, 64, 64, LOCK_NOOVERWRITE | LOCK_NOSYSLOCK, true},
        {"static default", 0, POOL_DEFAULT, 0, 0, 0, true},
        {"managed read-only", 0, POOL_MANAGED, 0, 128, LOCK_READONLY, true},
        {"discard on static", 0, POOL_MANAGED, 0, 0, LOCK_DISCARD, false},
        {"no-overwrite on static", USAGE_WRITEONLY, POOL_SYSTEMMEM, 0, 0, LOCK_NOOVERWRITE, false},
        {"discard with no-overwrite", USAGE_DYNAMIC, POOL_DEFAULT, 0, 0, LOCK_DISCARD | LOCK_NOOVERWRITE, false},
        {"read-only of write-only", USAGE_WRITEONLY, POOL_MANAGED, 0, 0, LOCK_READONLY, false},
        {"past the end", 0, POOL_MANAGED, 200, 57, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IndexBuffer* ib = nullptr;
        ASSERT_EQ(mDevice->createIndexBuffer(256, c.usage, FMT_INDEX16, c.pool, &ib), RES_OK);
        void* p = nullptr;
        EXPECT_EQ(ib->lock(c.offset, c.size, &p, c.flags), c.ok ? RES_OK : ERR_INVALIDCALL);
        if (c.ok) {
            void* again = nullptr;
            EXPECT_EQ(ib->lock(0, 0, &again, 0), ERR_INVALIDCALL);
            EXPECT_EQ(ib->unlock(), RES_OK);
        }
        EXPECT_EQ(ib->unlock(), ERR_INVALIDCALL);
        ib->release();
    }
}

// --- state ----------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, ConstantRangesEndAtTheFileSize) {
    struct Case {
        const char* what;
        std::function<Result(Device*, u32, u32)> set;
        u32 registers;
    };
    static f32 f[256 * 4];
    static s32 i[256 * 4];
    const Case cases[] = {
        {"vertex float", [](Device* d, u32 s, u32 n) { return d->setVertexShaderConstantF(s, f, n); }, 256},
        {"pixel float", [](Device* d, u32 s, u32 n) { return d->setPixelShaderConstantF(s, f, n); }, 224},
        {"vertex int", [](Device* d, u32 s, u32 n) { return d->setVertexShaderConstantI(s, i, n); }, 16},
        {"pixel int", [](Device* d, u32 s, u32 n) { return d->setPixelShaderConstantI(s, i, n); }, 16},
        {"vertex bool", [](Device* d, u32 s, u32 n) { return d->setVertexShaderConstantB(s, i, n); }, 16},
        {"pixel bool", [](Device* d, u32 s, u32 n) { return d->setPixelShaderConstantB(s, i, n); }, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.set(mDevice, 0, c.registers), RES_OK);
        EXPECT_EQ(c.set(mDevice, c.registers - 1, 1), RES_OK);
        EXPECT_EQ(c.set(mDevice, c.registers - 1, 2), ERR_INVALIDCALL);
        EXPECT_EQ(c.set(mDevice, c.registers, 1), ERR_INVALIDCALL);
        EXPECT_EQ(c.set(mDevice, 0xFFFFFFFFu, 2), ERR_INVALIDCALL); // no wrap-around
    }
    const f32 one[4] = {1, 2, 3, 4};
    ASSERT_EQ(mDevice->setPixelShaderConstantF(223, one, 1), RES_OK);
    f32 back[4] = {};
    ASSERT_EQ(mDevice->getPixelShaderConstantF(223, back, 1), RES_OK);
    EXPECT_EQ(back[3], 4.0f);
}

TEST_F(GfxDeviceTest, StatesStartAtTheirDefaultsAndStagesAreChecked) {
    struct Expect {
        RenderState state;
        u32 value;
    };
    const Expect defaults[] = {{RS_ZENABLE, ZB_FALSE},         {RS_CULLMODE, CULL_CCW},  {RS_ZFUNC, CMP_LESSEQUAL},
                               {RS_ALPHAFUNC, CMP_ALWAYS},     {RS_COLORWRITEENABLE, 0xF}, {RS_STENCILMASK, 0xFFFFFFFFu},
                               {RS_MULTISAMPLEANTIALIAS, 1},   {RS_SRCBLEND, BLEND_ONE}, {RS_POINTSIZE_MAX, 0x42800000u}};
    for (const Expect& e : defaults) {
        u32 v = 0;
        ASSERT_EQ(mDevice->getRenderState(e.state, &v), RES_OK);
        EXPECT_EQ(v, e.value) << e.state;
    }
    EXPECT_EQ(mDevice->setRenderState(RenderState(3), 1), ERR_INVALIDCALL);
    u32 v = 0;
    ASSERT_EQ(mDevice->getSamplerState(VERTEXTEXTURESAMPLER0 + 3, SAMP_ADDRESSU, &v), RES_OK);
    EXPECT_EQ(v, u32(TADDRESS_WRAP));
    EXPECT_EQ(mDevice->setSamplerState(16, SAMP_SRGBTEXTURE, 1), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->setSamplerState(3, SAMP_SRGBTEXTURE, 1), RES_OK);
    EXPECT_EQ(mDevice->setTexture(VERTEXTEXTURESAMPLER0 + 4, nullptr), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->setTexture(DMAPSAMPLER, nullptr), RES_OK);
}

TEST_F(GfxDeviceTest, TargetZeroIsNeverNullAndResetsTheViewport) {
    EXPECT_EQ(mDevice->setRenderTarget(0, nullptr), ERR_INVALIDCALL);
    Surface* rt = target(32, 16);
    Viewport small{1, 1, 4, 4, 0.0f, 1.0f};
    ASSERT_EQ(mDevice->setViewport(&small), RES_OK);
    ASSERT_EQ(mDevice->setRenderTarget(0, rt), RES_OK);
    Viewport vp;
    mDevice->getViewport(&vp);
    EXPECT_EQ(vp, (Viewport{0, 0, 32, 16, 0.0f, 1.0f}));
    Viewport outside{0, 0, 33, 16, 0.0f, 1.0f};
    EXPECT_EQ(mDevice->setViewport(&outside), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->setRenderTarget(1, nullptr), RES_OK);
    Surface* depth = nullptr;
    ASSERT_EQ(mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &depth), RES_OK);
    EXPECT_EQ(mDevice->setRenderTarget(1, depth), ERR_INVALIDCALL);
    depth->release();
    rt->release();
}

// --- draws ---------------------------------------------------------------------------------------

class GfxDrawTest : public GfxFixture {
public:
    void SetUp() override {
        GfxFixture::SetUp();
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0},
                                          {1, 0, DECLTYPE_FLOAT2, 0, DECLUSAGE_TEXCOORD, 0}, kDeclEnd};
        ASSERT_EQ(mDevice->createVertexDeclaration(elements, &mDecl), RES_OK);
        auto vs = vertexProgram();
        auto ps = pixelProgram();
        ASSERT_EQ(mDevice->createVertexShader(vs.data(), vs.size() * 4, &mVs), RES_OK);
        ASSERT_EQ(mDevice->createPixelShader(ps.data(), ps.size() * 4, &mPs), RES_OK);
        ASSERT_EQ(mDevice->createVertexBuffer(12 * 16, 0, 0, POOL_MANAGED, &mPositions), RES_OK);
        ASSERT_EQ(mDevice->createVertexBuffer(8 * 16, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_SYSTEMMEM, &mUvs), RES_OK);
        ASSERT_EQ(mDevice->createIndexBuffer(2 * 30, 0, FMT_INDEX16, POOL_MANAGED, &mIndices), RES_OK);
    }
    void TearDown() override {
        for (Unknown* u : std::initializer_list<Unknown*>{mDecl, mVs, mPs, mPositions, mUvs, mIndices})
            if (u) u->release();
        GfxFixture::TearDown();
    }
    void bindAll() {
        mDevice->setVertexDeclaration(mDecl);
        mDevice->setVertexShader(mVs);
        mDevice->setPixelShader(mPs);
        mDevice->setStreamSource(0, mPositions, 0, 12);
        mDevice->setStreamSource(1, mUvs, 0, 8);
        mDevice->setIndices(mIndices);
        mDevice->beginScene();
    }

    VertexDeclaration* mDecl = nullptr;
    VertexShader* mVs = nullptr;
    PixelShader* mPs = nullptr;
    VertexBuffer* mPositions = nullptr;
    VertexBuffer* mUvs = nullptr;
    IndexBuffer* mIndices = nullptr;
};

TEST_F(GfxDrawTest, DrawsAreValidatedAndFlagged) {
    struct Case {
        const char* what;
        std::function<void(GfxDrawTest&)> setup;
        bool indexed;
        u32 start, vertices, primitives;
        Result result;
        const char* note;
    };
    const Case cases[] = {
        {"good list", [](GfxDrawTest&) {}, false, 0, 0, 5, RES_OK, nullptr},
        {"good indexed strip", [](GfxDrawTest&) {}, true, 0, 16, 28, RES_OK, nullptr},
        {"outside a scene", [](GfxDrawTest& t) { t.mDevice->endScene(); }, false, 0, 0, 1, ERR_INVALIDCALL, "draw outside a scene"},
        {"no declaration", [](GfxDrawTest& t) { t.mDevice->setVertexDeclaration(nullptr); }, false, 0, 0, 1, ERR_INVALIDCALL, "draw without a vertex declaration"},
        {"no pixel shader", [](GfxDrawTest& t) { t.mDevice->setPixelShader(nullptr); }, false, 0, 0, 1, ERR_INVALIDCALL, "draw without both shaders"},
        {"no index buffer", [](GfxDrawTest& t) { t.mDevice->setIndices(nullptr); }, true, 0, 3, 1, ERR_INVALIDCALL, "indexed draw without an index buffer"},
        {"no primitives", [](GfxDrawTest&) {}, false, 0, 0, 0, ERR_INVALIDCALL, "draw of no primitives"},
        {"vertices past a stream", [](GfxDrawTest&) {}, false, 14, 0, 1, ERR_INVALIDCALL, "vertex range past the end of a stream"},
        {"offset counts", [](GfxDrawTest& t) { t.mDevice->setStreamSource(1, t.mUvs, 16, 8); }, false, 0, 0, 5, ERR_INVALIDCALL, "vertex range past the end of a stream"},
        {"indices past the buffer", [](GfxDrawTest&) {}, true, 1, 16, 28, ERR_INVALIDCALL, "index range past the end of the index buffer"},
        {"stream without buffer", [](GfxDrawTest& t) { t.mDevice->setStreamSource(1, nullptr, 0, 0); }, false, 0, 0, 1, ERR_INVALIDCALL, "declaration reads a stream without a buffer"},
        {"small depth surface", [](GfxDrawTest& t) {
             Surface* d = nullptr;
             t.mDevice->createDepthStencilSurface(4, 4, FMT_D24S8, MULTISAMPLE_NONE, 0, false, &d);
             t.mDevice->setDepthStencilSurface(d);
             d->release();
         }, false, 0, 0, 1, ERR_INVALIDCALL, "depth surface smaller than target 0"},
        {"locked stream is flagged", [](GfxDrawTest& t) { void* p; t.mUvs->lock(0, 0, &p, LOCK_DISCARD); }, false, 0, 0, 1, RES_OK, "draw reads a locked buffer"},
        {"instancing without indices is flagged", [](GfxDrawTest& t) {
             t.mDevice->setStreamSourceFreq(0, STREAMSOURCE_INDEXEDDATA | 2);
             t.mDevice->setStreamSourceFreq(1, STREAMSOURCE_INSTANCEDATA | 1);
         }, false, 0, 0, 1, RES_OK, "instancing needs an indexed draw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PresentParameters p = windowedParams(8, 8);
        mUvs->unlock();
        mDevice->setDepthStencilSurface(nullptr);
        ASSERT_EQ(mDevice->reset(&p), RES_OK) << lastNote(Call::Reset);
        bindAll();
        c.setup(*this);
        Result r = c.indexed ? mDevice->drawIndexedPrimitive(PT_TRIANGLESTRIP, 0, 0, c.vertices, c.start, c.primitives)
                             : mDevice->drawPrimitive(PT_TRIANGLELIST, c.start, c.primitives);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(lastNote(c.indexed ? Call::DrawIndexedPrimitive : Call::DrawPrimitive), c.note ? c.note : "");
        mDevice->endScene();
    }
}

TEST_F(GfxDrawTest, ScenesDoNotNest) {
    EXPECT_EQ(mDevice->endScene(), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->beginScene(), RES_OK);
    EXPECT_EQ(mDevice->beginScene(), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0, nullptr), ERR_INVALIDCALL);
    EXPECT_EQ(mDevice->endScene(), RES_OK);
    EXPECT_EQ(mDevice->present(nullptr, nullptr, 0, nullptr), RES_OK);
}

TEST_F(GfxDeviceTest, DeclarationsAreChecked) {
    struct Case {
        const char* what;
        std::vector<VertexElement> elements;
        bool ok;
    };
    const Case cases[] = {
        {"four streams", {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, {1, 0, DECLTYPE_COLOR32, 0, DECLUSAGE_COLOR, 0},
                          {2, 0, DECLTYPE_SHORT4N, 0, DECLUSAGE_NORMAL, 0}, {3, 4, DECLTYPE_FLOAT16_2, 0, DECLUSAGE_TEXCOORD, 1}, kDeclEnd}, true},
        {"usage twice", {{0, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, {0, 12, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd}, false},
        {"stream 16", {{16, 0, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd}, false},
        {"odd offset", {{0, 2, DECLTYPE_FLOAT3, 0, DECLUSAGE_POSITION, 0}, kDeclEnd}, false},
        {"unknown type", {{0, 0, 18, 0, DECLUSAGE_POSITION, 0}, kDeclEnd}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VertexDeclaration* d = nullptr;
        EXPECT_EQ(mDevice->createVertexDeclaration(c.elements.data(), &d), c.ok ? RES_OK : ERR_INVALIDCALL);
        if (!d) continue;
        u32 count = 0;
        d->getDeclaration(nullptr, &count);
        EXPECT_EQ(count, c.elements.size());
        d->release();
    }
    std::vector<VertexElement> endless(kMaxDeclElements + 1, {0, 0, DECLTYPE_FLOAT1, 0, DECLUSAGE_TEXCOORD, 0});
    for (u32 i = 0; i < endless.size(); ++i) endless[i].usageIndex = u8(i);
    VertexDeclaration* d = nullptr;
    EXPECT_EQ(mDevice->createVertexDeclaration(endless.data(), &d), ERR_INVALIDCALL);
}

// --- shaders ----------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, ShadersKeepTheirByteCodeAndRespectStageAndModel) {
    auto vs = vertexProgram();
    VertexShader* shader = nullptr;
    ASSERT_EQ(mDevice->createVertexShader(vs.data(), vs.size() * 4, &shader), RES_OK);
    u32 size = 0;
    ASSERT_EQ(shader->getFunction(nullptr, &size), RES_OK);
    ASSERT_EQ(size, 12u);
    std::vector<u32> back(3);
    ASSERT_EQ(shader->getFunction(back.data(), &size), RES_OK);
    EXPECT_EQ(back, vs);
    shader->release();

    auto ps = pixelProgram();
    EXPECT_EQ(mDevice->createVertexShader(ps.data(), ps.size() * 4, &shader), ERR_INVALIDCALL);
    EXPECT_EQ(lastNote(Call::CreateVertexShader), "byte code of the other shader stage");
    EXPECT_EQ(mDevice->createVertexShader(vs.data(), 8, &shader), ERR_INVALIDCALL); // end token cut off
    EXPECT_EQ(lastNote(Call::CreateVertexShader), "byte code refused");

    mLayer.config().caps.pixelShaderVersion = pixelShaderVersion(2, 0);
    PixelShader* p = nullptr;
    EXPECT_EQ(mDevice->createPixelShader(ps.data(), ps.size() * 4, &p), ERR_INVALIDCALL);
    EXPECT_EQ(lastNote(Call::CreatePixelShader), "shader model above the capabilities");
    auto ps2 = pixelProgram(2, 0);
    ASSERT_EQ(mDevice->createPixelShader(ps2.data(), ps2.size() * 4, &p), RES_OK);
    p->release();
}

// --- queries ------------------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, QueriesAnswerLateAndReportLoss) {
    mLayer.config().queryPollsBeforeReady = 2;
    mLayer.config().occlusionCount = 1234;
    EXPECT_EQ(mDevice->createQuery(QUERYTYPE_OCCLUSION, nullptr), RES_OK); // support probe
    mLayer.config().queryTypes = {QUERYTYPE_EVENT, QUERYTYPE_OCCLUSION};
    EXPECT_EQ(mDevice->createQuery(QUERYTYPE_TIMESTAMP, nullptr), ERR_NOTAVAILABLE);

    Query* event = nullptr;
    ASSERT_EQ(mDevice->createQuery(QUERYTYPE_EVENT, &event), RES_OK);
    EXPECT_EQ(event->issue(ISSUE_BEGIN), ERR_INVALIDCALL);
    ASSERT_EQ(event->issue(ISSUE_END), RES_OK);
    const Result polls[] = {RES_FALSE, RES_FALSE, RES_OK};
    for (Result expected : polls) EXPECT_EQ(event->getData(nullptr, 0, GETDATA_FLUSH), expected);
    event->release();

    Query* occlusion = nullptr;
    ASSERT_EQ(mDevice->createQuery(QUERYTYPE_OCCLUSION, &occlusion), RES_OK);
    EXPECT_EQ(occlusion->getDataSize(), 4u);
    EXPECT_EQ(occlusion->issue(ISSUE_END), ERR_INVALIDCALL); // not begun
    ASSERT_EQ(occlusion->issue(ISSUE_BEGIN), RES_OK);
    u32 count = 0;
    EXPECT_EQ(occlusion->getData(&count, 4, 0), ERR_INVALIDCALL); // begun, not ended
    ASSERT_EQ(occlusion->issue(ISSUE_END), RES_OK);
    EXPECT_EQ(occlusion->getData(&count, 4, 0), RES_FALSE);
    mLayer.loseDevice(mDevice);
    EXPECT_EQ(occlusion->getData(&count, 4, 0), ERR_DEVICELOST);
    mLayer.makeDeviceResettable(mDevice);
    PresentParameters p = windowedParams(8, 8);
    ASSERT_EQ(mDevice->reset(&p), RES_OK); // queries do not hold a reset back
    EXPECT_EQ(occlusion->getData(&count, 4, 0), RES_FALSE);
    EXPECT_EQ(occlusion->getData(&count, 4, 0), RES_OK);
    EXPECT_EQ(count, 1234u);
    EXPECT_EQ(occlusion->getData(&count, 2, 0), ERR_INVALIDCALL);
    occlusion->release();
}

// --- hooks and log -----------------------------------------------------------------------------------

TEST_F(GfxDeviceTest, InjectedFailuresHitTheNextCreationOfTheirKindOnly) {
    mLayer.failNextCreate(ObjectKind::Texture, ERR_OUTOFVIDEOMEMORY);
    VertexBuffer* vb = nullptr;
    ASSERT_EQ(mDevice->createVertexBuffer(16, 0, 0, POOL_MANAGED, &vb), RES_OK);
    vb->release();
    Texture* t = nullptr;
    EXPECT_EQ(mDevice->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), ERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(mDevice->createTexture(4, 4, 1, 0, FMT_A8R8G8B8, POOL_MANAGED, &t), RES_OK);
    t->release();
    mLayer.failNextCreate(ObjectKind::Query, ERR_INVALIDCALL);
    Query* q = nullptr;
    EXPECT_EQ(mDevice->createQuery(QUERYTYPE_EVENT, &q), ERR_INVALIDCALL);
}

TEST_F(GfxDeviceTest, TheLogKeepsCallsWithArgumentsAndCountsThemWhenOff) {
    mLayer.clearLog(mDevice);
    ASSERT_EQ(mDevice->setRenderState(RS_ALPHAREF, 77), RES_OK);
    std::vector<LogEntry> entries = mLayer.logEntries(mDevice);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].call, Call::SetRenderState);
    EXPECT_EQ(entries[0].args[0], u64(RS_ALPHAREF));
    EXPECT_EQ(entries[0].args[1], 77u);

    mLayer.setLogging(mDevice, false);
    for (u32 i = 0; i < 1000; ++i) mDevice->setRenderState(RS_ALPHAREF, i);
    EXPECT_EQ(mLayer.logEntries(mDevice).size(), 1u);
    EXPECT_EQ(mLayer.callCount(mDevice, Call::SetRenderState), 1001u);

    mLayer.setLogging(mDevice, true, 3);
    for (u32 i = 0; i < 10; ++i) mDevice->setRenderState(RS_ALPHAREF, i);
    EXPECT_EQ(mLayer.logEntries(mDevice).size(), 3u);
}

TEST_F(GfxDeviceTest, GameAndRenderThreadsShareTheDevice) {
    std::thread game([&] {
        for (int i = 0; i < 200; ++i) {
            VertexBuffer* vb = nullptr;
            if (mDevice->createVertexBuffer(256, USAGE_DYNAMIC | USAGE_WRITEONLY, 0, POOL_DEFAULT, &vb) != RES_OK) continue;
            void* p = nullptr;
            if (vb->lock(0, 0, &p, LOCK_DISCARD) == RES_OK) {
                std::memset(p, i, 256);
                vb->unlock();
            }
            mDevice->setStreamSource(2, vb, 0, 16);
            vb->release();
        }
    });
    std::thread render([&] {
        for (int i = 0; i < 200; ++i) {
            mDevice->beginScene();
            mDevice->setRenderState(RS_ALPHAREF, u32(i));
            mDevice->clear(0, nullptr, CLEAR_TARGET, 0xFF000000u | u32(i), 1.0f, 0);
            mDevice->endScene();
            mDevice->present(nullptr, nullptr, 0, nullptr);
        }
    });
    game.join();
    render.join();
    EXPECT_EQ(mLayer.presentCount(mWindow), 200u);
    mDevice->setStreamSource(2, nullptr, 0, 0);
    EXPECT_EQ(mLayer.liveTotal(mDevice), 0u);
}

} // namespace
} // namespace gfxtest
