#include "runtime/sCamera.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cResource.h"
#include "runtime/sMain.h"
#include "runtime/sUnit.h"
#include "runtime/uCamera.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A camera whose matrices are set by the test, or built from its fields.
class uViewProbe : public uCamera {
    ZT_OBJECT(uViewProbe)

public:
    ZtMatrix* getViewMatrix(ZtMatrix* out) override {
        ++mViewCalls;
        if (mUseFixed) *out = mFixedView;
        else buildViewMatrix(out);
        return out;
    }
    ZtMatrix* getProjMatrix(ZtMatrix* out) override {
        if (mUseFixed) *out = mFixedProj;
        else buildProjMatrix(out);
        return out;
    }
    bool mUseFixed = false;
    ZtMatrix mFixedView = ZtMatrix::identity();
    ZtMatrix mFixedProj = ZtMatrix::identity();
    u32 mViewCalls = 0;
};

// A texture resource stand-in that counts its destruction.
class rViewTexture : public cResource {
    ZT_OBJECT(rViewTexture)

public:
    ~rViewTexture() override {
        if (mpDestroyed != nullptr) ++*mpDestroyed;
    }
    u32 mSizeWord = 0;
    u32* mpDestroyed = nullptr;
};

// A unit that notes the camera system's current viewport when it is drawn.
class uViewDrawProbe : public cUnit {
    ZT_OBJECT(uViewDrawProbe)

public:
    void draw(cDraw*) override { mSeen.push_back(sCamera::getCurrentViewNo()); }
    std::vector<u32> mSeen;
};

} // namespace

ZT_DEFINE_CLASS(uViewProbe, uCamera, 0, 0);
ZT_DEFINE_CLASS(rViewTexture, cResource, 0, 0);
ZT_DEFINE_CLASS(uViewDrawProbe, cUnit, 0, 0);

namespace {

// ---------------------------------------------------------------------------
// A stand-in for the render side: the draw list records what it is told.

struct SetCameraCall {
    ZtMatrix view, proj;
    ZtRect rect;
    f32 distance;
    u32 viewportNo;
};
struct ClearCall {
    ZtRect rect;
    u32 flags;
    ZtVector4 colour;
    f32 depth;
    u32 stencil;
};
struct FakeDraw {
    u32 sortWord = 0;
    u32 viewportNo = 0xFF;
    ZtRect viewportRect;
    std::vector<std::string> calls;
    std::vector<SetCameraCall> cameras;
    std::vector<std::pair<u32, u32>> regionKeys; // (viewport, key)
    std::vector<std::pair<u32, u32>> sortWords;  // (viewport, word)
    std::vector<ZtMatrix> prevBlocks;            // three per registration
    std::vector<ClearCall> clears;
    std::vector<std::pair<void*, std::string>> targets;
};
cDraw* asDraw(FakeDraw* d) { return reinterpret_cast<cDraw*>(d); }
FakeDraw* asFake(cDraw* d) { return reinterpret_cast<FakeDraw*>(d); }
const FakeDraw* asFake(const cDraw* d) { return reinterpret_cast<const FakeDraw*>(d); }

struct RenderState {
    u32 width = 1280;
    u32 height = 720;
    f32 pixelAspect = 1.f;
    void* clearTarget = nullptr;
    u32 clearColour = 0;
    u32 occluderResets = 0;
    u32 shakeViewport = 0xFFFFFFFF; // the viewport the vibration system shakes
    ZtMatrix shakenView;
};
RenderState gRender;

void installRenderLink() {
    sCamera::RenderLink link;
    link.getBackBufferSize = [](u32* w, u32* h) {
        *w = gRender.width;
        *h = gRender.height;
    };
    link.getPixelAspect = [] { return gRender.pixelAspect; };
    link.getTextureSize = [](cResource* t) { return static_cast<rViewTexture*>(t)->mSizeWord; };
    link.getDeviceTexture = [](cResource* t) -> void* { return reinterpret_cast<u8*>(t) + 1; };
    link.setTargetClearColor = [](void* target, u32 colour) {
        gRender.clearTarget = target;
        gRender.clearColour = colour;
    };
    link.setScenePass = [](cDraw* l, u32 pass) { asFake(l)->calls.push_back("pass " + std::to_string(pass)); };
    link.getSortWord = [](const cDraw* l) { return asFake(l)->sortWord; };
    link.setSortWord = [](cDraw* l, u32 w) {
        asFake(l)->sortWord = w;
        asFake(l)->sortWords.emplace_back(asFake(l)->viewportNo, w);
    };
    link.setViewportNo = [](cDraw* l, u32 no) {
        asFake(l)->viewportNo = no;
        asFake(l)->calls.push_back("viewport " + std::to_string(no));
    };
    link.setRegionKey = [](cDraw* l, u32 key) { asFake(l)->regionKeys.emplace_back(asFake(l)->viewportNo, key); };
    link.bindTarget = [](cDraw* l, void* target, u32 flag, const char* name) {
        asFake(l)->targets.emplace_back(target, std::string(name) + "/" + std::to_string(flag));
        asFake(l)->calls.push_back("bind");
    };
    link.endViewport = [](cDraw* l) { asFake(l)->calls.push_back("end"); };
    link.setCamera = [](cDraw* l, const ZtMatrix& v, const ZtMatrix& p, const ZtRect& r, f32 d) {
        asFake(l)->cameras.push_back({v, p, r, d, asFake(l)->viewportNo});
        asFake(l)->calls.push_back("camera");
    };
    link.setPrevCamera = [](cDraw* l, const ZtMatrix block[3]) {
        for (u32 i = 0; i < 3; ++i) asFake(l)->prevBlocks.push_back(block[i]);
        asFake(l)->calls.push_back("prev");
    };
    link.setViewportRect = [](cDraw* l, const ZtRect& r) { asFake(l)->viewportRect = r; };
    link.clear = [](cDraw* l, u32 flags, const ZtVector4& c, f32 depth, u32 stencil) {
        asFake(l)->clears.push_back({asFake(l)->viewportRect, flags, c, depth, stencil});
    };
    sCamera::sRenderLink = link;

    sCamera::SceneLink scene;
    scene.resetOccluders = [] { ++gRender.occluderResets; };
    scene.selectToneMap = [](cDraw* l) { asFake(l)->calls.push_back("tonemap"); };
    scene.selectSceneUnit = [](cDraw* l, u32 mask) {
        asFake(l)->calls.push_back("sceneunit " + std::to_string(mask));
    };
    scene.prepareShadows = [](cDraw* l) {
        asFake(l)->calls.push_back("shadows " + std::to_string(asFake(l)->viewportNo));
    };
    sCamera::sSceneLink = scene;

    sCamera::VibrationLink vibration;
    vibration.getShakenView = [](uCamera*, u32 no, ZtMatrix* out) {
        if (no != gRender.shakeViewport) return false;
        *out = gRender.shakenView;
        return true;
    };
    sCamera::sVibrationLink = vibration;
}

ZtMatrix filled(f32 base) {
    ZtMatrix m;
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) m.m[r][c] = base + f32(r * 4 + c);
    }
    return m;
}

void expectMatrixNear(const ZtMatrix& a, const ZtMatrix& b, f32 tolerance = 1e-5f) {
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tolerance) << "[" << r << "][" << c << "]";
    }
}

class sCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        gRender = RenderState();
        installRenderLink();
        mCameras = static_cast<sCamera*>(sCamera::DTI.newInstance());
        ASSERT_NE(mCameras, nullptr);
    }
    void TearDown() override {
        delete mCameras;
        for (uViewProbe* c : mOwned) delete c;
        delete mUnits;
        delete mMain;
        sCamera::sRenderLink = {};
        sCamera::sSceneLink = {};
        sCamera::sVibrationLink = {};
        sUnit::sRenderLink = {};
    }
    uViewProbe* makeCamera() {
        auto* camera = static_cast<uViewProbe*>(uViewProbe::DTI.newInstance());
        mOwned.push_back(camera);
        return camera;
    }
    rViewTexture* makeTexture(u32 sizeWord) {
        auto* texture = static_cast<rViewTexture*>(rViewTexture::DTI.newInstance());
        texture->mSizeWord = sizeWord;
        texture->mpDestroyed = &mTexturesDestroyed;
        return texture;
    }
    void makeMain() {
        mMain = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(mMain, nullptr);
    }
    sCamera::Viewport& vp(u32 i) { return mCameras->mViewport[i]; }

    TestProcessor mProcessor{4};
    sCamera* mCameras = nullptr;
    sMain* mMain = nullptr;
    sUnit* mUnits = nullptr;
    std::vector<uViewProbe*> mOwned;
    u32 mTexturesDestroyed = 0;
};

// ---------------------------------------------------------------------------
// Construction, reset, properties

TEST_F(sCameraTest, ConstructionDefaults) {
    EXPECT_EQ(sCamera::get(), mCameras);
    for (u32 i = 0; i < sCamera::VIEWPORT_NUM; ++i) {
        const sCamera::Viewport& v = vp(i);
        EXPECT_EQ(v.mNo, i);
        EXPECT_EQ(v.mPriority, 7 - i);
        EXPECT_EQ(v.mVisible, i == 0);
        EXPECT_EQ(v.mMode, 0);
        EXPECT_EQ(v.mDisplay, 0);
        EXPECT_EQ(v.mpCamera, nullptr);
        EXPECT_EQ(v.mpTestCamera, nullptr);
        EXPECT_EQ(v.mpSceneTexture, nullptr);
        EXPECT_EQ(v.mRegion, ZtRect());
        EXPECT_EQ(v.getOwner(), mCameras);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&v.mView) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(&v.mFrustum[0]) % 16, 0u);
    }
    EXPECT_EQ(mCameras->mScreenRect, ZtRect(0, 0, 1280, 720));
    EXPECT_EQ(mCameras->mVirtualRect, ZtRect(0, 0, 2560, 1440));
    EXPECT_EQ(mCameras->mBlankColor, 0xFF000000u);
    EXPECT_EQ(mCameras->mBGColor, 0xFF404040u);
    EXPECT_FALSE(mCameras->mPause);
    EXPECT_EQ(mCameras->mSubPixelOffset[0], 0.f);
    EXPECT_EQ(mCameras->mSubPixelOffset[1], 0.f);
    EXPECT_EQ(mCameras->mPrevMatrixBlend, 0.f);
    EXPECT_EQ(mCameras->mJointBlend, 0.f);

    // The unit manager's draw pass reads the viewport being drawn through
    // the camera system while it exists.
    ASSERT_NE(sUnit::sRenderLink.getCurrentViewNo, nullptr);
    delete mCameras;
    mCameras = nullptr;
    EXPECT_EQ(sCamera::get(), nullptr);
    EXPECT_EQ(sUnit::sRenderLink.getCurrentViewNo, nullptr);
}

TEST_F(sCameraTest, ScreenRectangleWithoutRenderSystemIsEmpty) {
    delete mCameras;
    sCamera::sRenderLink = {};
    mCameras = static_cast<sCamera*>(sCamera::DTI.newInstance());
    EXPECT_EQ(mCameras->mScreenRect, ZtRect());
    EXPECT_EQ(mCameras->mVirtualRect, ZtRect());
    // A link the render system installed later is picked up by the layout.
    installRenderLink();
    vp(0).updateRegion();
    EXPECT_EQ(vp(0).mRegion, ZtRect(0, 0, 1280, 720));
}

TEST_F(sCameraTest, ResetRestoresViewportsAndColoursOnly) {
    uViewProbe* camera = makeCamera();
    rViewTexture* texture = makeTexture(0);
    for (u32 i = 0; i < sCamera::VIEWPORT_NUM; ++i) {
        vp(i).mpCamera = camera;
        vp(i).mVisible = i != 0;
        vp(i).mMode = 5;
        vp(i).mPriority = 100;
        vp(i).mDisplay = 1;
        vp(i).mRegion = {1, 2, 3, 4};
    }
    vp(3).mpSceneTexture = texture;
    mCameras->mBGColor = 1;
    mCameras->mBlankColor = 2;
    mCameras->mVirtualRect = {5, 6, 7, 8};
    mCameras->mPause = true;

    mCameras->reset();
    for (u32 i = 0; i < sCamera::VIEWPORT_NUM; ++i) {
        EXPECT_EQ(vp(i).mpCamera, nullptr);
        EXPECT_EQ(vp(i).mVisible, i == 0);
        EXPECT_EQ(vp(i).mMode, 0);
        EXPECT_EQ(vp(i).mPriority, 7 - i);
        EXPECT_EQ(vp(i).mpSceneTexture, nullptr);
        EXPECT_EQ(vp(i).mDisplay, 1);
        EXPECT_EQ(vp(i).mRegion, ZtRect(1, 2, 3, 4));
    }
    EXPECT_EQ(mTexturesDestroyed, 1u);
    EXPECT_EQ(mCameras->mBGColor, 0xFF404040u);
    EXPECT_EQ(mCameras->mBlankColor, 0xFF000000u);
    EXPECT_EQ(mCameras->mVirtualRect, ZtRect(5, 6, 7, 8));
    EXPECT_TRUE(mCameras->mPause);
}

TEST_F(sCameraTest, DestructorReleasesSceneTextures) {
    vp(1).mpSceneTexture = makeTexture(0);
    rViewTexture* shared = makeTexture(0);
    shared->addRef();
    vp(6).mpSceneTexture = shared;
    delete mCameras;
    mCameras = nullptr;
    EXPECT_EQ(mTexturesDestroyed, 1u);
    EXPECT_EQ(shared->getRefCount(), 1);
    shared->release();
    EXPECT_EQ(mTexturesDestroyed, 2u);
}

TEST_F(sCameraTest, RegisteredProperties) {
    ZtPropertyList list;
    mCameras->registerProperties(&list);
    const char* names[] = {"mViewport", "mBGColor", "mBlankColor", "mVirtualRect", "mPause"};
    const u32 types[] = {ZtProperty::TYPE_CLASS, ZtProperty::TYPE_COLOR, ZtProperty::TYPE_COLOR, ZtProperty::TYPE_RECT,
                         ZtProperty::TYPE_BOOL};
    ASSERT_EQ(list.getCount(), 5u);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_STREQ(list.getAt(i)->name, names[i]);
        EXPECT_EQ(list.getAt(i)->getType(), types[i]);
    }
    // The class array reaches every viewport.
    ZtProperty viewports = *list.getAt(0);
    EXPECT_TRUE(viewports.isArray());
    EXPECT_EQ(viewports.getCount(), 8u);
    for (u32 i = 0; i < 8; ++i) {
        viewports.index = i;
        EXPECT_EQ(viewports.getObject(), &vp(i));
    }
    mCameras->mVirtualRect = {1, 2, 3, 4};
    s32 rect[4] = {};
    list.find("mVirtualRect")->getRect(rect);
    EXPECT_EQ(rect[0], 1);
    EXPECT_EQ(rect[3], 4);
    list.clear();

    ZtPropertyList vpList;
    vp(2).registerProperties(&vpList);
    struct Expected {
        const char* name;
        u32 type;
        const void* address;
    };
    const Expected expected[] = {
        {"mNo", ZtProperty::TYPE_U8, &vp(2).mNo},
        {"mVisible", ZtProperty::TYPE_BOOL, &vp(2).mVisible},
        {"mDisplay", ZtProperty::TYPE_U8, &vp(2).mDisplay},
        {"mPriority", ZtProperty::TYPE_U8, &vp(2).mPriority},
        {"mMode", ZtProperty::TYPE_U8, &vp(2).mMode},
        {"mRegion", ZtProperty::TYPE_RECT, &vp(2).mRegion},
        {"mpCamera", ZtProperty::TYPE_CLASSREF, &vp(2).mpCamera},
        {"mpSceneTexture", ZtProperty::TYPE_CUSTOM, &vp(2).mpSceneTexture},
        {"mpTestCamera", ZtProperty::TYPE_CLASSREF, &vp(2).mpTestCamera},
    };
    ASSERT_EQ(vpList.getCount(), 9u);
    for (u32 i = 0; i < 9; ++i) {
        EXPECT_STREQ(vpList.getAt(i)->name, expected[i].name);
        if (expected[i].type == ZtProperty::TYPE_CUSTOM) EXPECT_GE(vpList.getAt(i)->getType(), expected[i].type);
        else EXPECT_EQ(vpList.getAt(i)->getType(), expected[i].type);
        EXPECT_EQ(vpList.getAt(i)->address, expected[i].address);
    }
    uViewProbe* camera = makeCamera();
    vpList.find("mpCamera")->setObject(camera);
    EXPECT_EQ(vp(2).mpCamera, camera);
    vpList.clear();
}

TEST_F(sCameraTest, ViewportLookupStopsAtTheTable) {
    EXPECT_EQ(mCameras->getViewport(0), &vp(0));
    EXPECT_EQ(mCameras->getViewport(7), &vp(7));
    EXPECT_EQ(mCameras->getViewport(8), nullptr);
    EXPECT_EQ(mCameras->getViewport(0xFFFFFFFFu), nullptr);
}

// ---------------------------------------------------------------------------
// Layout

struct LayoutCase {
    u8 mode;
    ZtRect expected;
};

class sCameraLayoutTest : public sCameraTest, public ::testing::WithParamInterface<LayoutCase> {};

// An odd-sized screen shows the truncating halves: 1281 x 721.
TEST_P(sCameraLayoutTest, ModeSplitsTheScreen) {
    gRender.width = 1281;
    gRender.height = 721;
    const LayoutCase& c = GetParam();
    sCamera::Viewport& v = vp(4);
    v.mRegion = {11, 22, 33, 44};
    v.mMode = c.mode;
    v.updateRegion();
    EXPECT_EQ(v.mRegion, c.expected);
    EXPECT_EQ(mCameras->mScreenRect, ZtRect(0, 0, 1281, 721));
}

INSTANTIATE_TEST_SUITE_P(Modes, sCameraLayoutTest,
                         ::testing::Values(LayoutCase{0, {0, 0, 1281, 721}}, LayoutCase{1, {11, 22, 33, 44}},
                                           LayoutCase{2, {0, 0, 1281, 360}}, LayoutCase{3, {0, 360, 1281, 721}},
                                           LayoutCase{4, {0, 0, 640, 721}}, LayoutCase{5, {640, 0, 1281, 721}},
                                           LayoutCase{6, {0, 0, 640, 360}}, LayoutCase{7, {0, 360, 640, 721}},
                                           LayoutCase{8, {640, 0, 1281, 360}}, LayoutCase{9, {640, 360, 1281, 721}},
                                           LayoutCase{10, {11, 22, 33, 44}}, LayoutCase{11, {11, 22, 33, 44}},
                                           LayoutCase{255, {11, 22, 33, 44}}));

TEST_F(sCameraTest, LayoutFollowsTheBackBufferSize) {
    vp(0).updateRegion();
    EXPECT_EQ(vp(0).mRegion, ZtRect(0, 0, 1280, 720));
    gRender.width = 1920;
    gRender.height = 1080;
    vp(0).updateRegion();
    EXPECT_EQ(vp(0).mRegion, ZtRect(0, 0, 1920, 1080));
    // A size of zero (device lost, say) keeps the last screen.
    gRender.width = 0;
    vp(0).updateRegion();
    EXPECT_EQ(vp(0).mRegion, ZtRect(0, 0, 1920, 1080));
}

TEST_F(sCameraTest, SceneTextureViewportLaysOutInsideTheTexture) {
    // Width in the low 16 bits, height in bits 16-30; bit 31 is not size.
    rViewTexture* texture = makeTexture(0x80000000u | (256u << 16) | 512u);
    sCamera::Viewport& v = vp(1);
    v.mpSceneTexture = texture;
    v.mMode = 0;
    v.updateRegion();
    EXPECT_EQ(v.mRegion, ZtRect(0, 0, 512, 256));
    v.mMode = 9;
    v.updateRegion();
    EXPECT_EQ(v.mRegion, ZtRect(256, 128, 512, 256));
}

// ---------------------------------------------------------------------------
// Per-frame move

TEST_F(sCameraTest, MoveFetchesMatricesAndKeepsLastFramesPair) {
    uViewProbe* camera = makeCamera();
    camera->mUseFixed = true;
    camera->mFixedView = filled(1.f);
    camera->mFixedProj = filled(100.f);
    vp(0).mpCamera = camera;
    mCameras->move();
    EXPECT_EQ(vp(0).mView, filled(1.f));
    EXPECT_EQ(vp(0).mProj, filled(100.f));
    EXPECT_EQ(vp(0).mPrevView, ZtMatrix::identity());
    EXPECT_EQ(vp(0).mPrevProj, ZtMatrix::identity());

    camera->mFixedView = filled(2.f);
    camera->mFixedProj = filled(200.f);
    mCameras->move();
    EXPECT_EQ(vp(0).mView, filled(2.f));
    EXPECT_EQ(vp(0).mPrevView, filled(1.f));
    EXPECT_EQ(vp(0).mPrevProj, filled(100.f));

    // The same camera may feed several viewports.
    vp(5).mpCamera = camera;
    mCameras->move();
    EXPECT_EQ(vp(5).mView, filled(2.f));
    EXPECT_EQ(vp(5).mPrevView, ZtMatrix::identity());
}

TEST_F(sCameraTest, ViewportWithoutCameraUsesIdentityAndSeesNothing) {
    vp(3).mView = filled(5.f);
    vp(3).mProj = filled(6.f);
    mCameras->move();
    EXPECT_EQ(vp(3).mView, ZtMatrix::identity());
    EXPECT_EQ(vp(3).mProj, ZtMatrix::identity());
    EXPECT_EQ(vp(3).mPrevView, filled(5.f));
    EXPECT_FALSE(mCameras->isSphereVisible(3, {0, 0, 0, 1e9f}));
    EXPECT_FALSE(mCameras->isAABBVisible(3, {-1e9f, -1e9f, -1e9f, 0}, {1e9f, 1e9f, 1e9f, 0}));
}

struct PauseCase {
    const char* name;
    bool cameraPause;
    bool mainPause;
    bool skip;
    bool keeps;
};

class sCameraPauseTest : public sCameraTest, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(sCameraPauseTest, PreviousMatricesFreezeWhilePaused) {
    const PauseCase& c = GetParam();
    makeMain();
    uViewProbe* camera = makeCamera();
    camera->mUseFixed = true;
    vp(0).mpCamera = camera;
    camera->mFixedView = filled(1.f);
    mCameras->move(); // prev = identity, current = 1
    camera->mFixedView = filled(2.f);
    mCameras->move(); // prev = 1, current = 2 (the last unpaused frame)

    mCameras->mPause = c.cameraPause;
    mMain->mPause = c.mainPause;
    if (c.skip) mMain->skip();
    camera->mFixedView = filled(3.f);
    mCameras->move();
    camera->mFixedView = filled(4.f);
    mCameras->move();
    // The current matrices always follow the camera.
    EXPECT_EQ(vp(0).mView, filled(4.f));
    EXPECT_EQ(vp(0).mPrevView, c.keeps ? filled(1.f) : filled(3.f));
}

INSTANTIATE_TEST_SUITE_P(Cases, sCameraPauseTest,
                         ::testing::Values(PauseCase{"Running", false, false, false, false},
                                           PauseCase{"CameraPaused", true, false, false, true},
                                           PauseCase{"MainPaused", false, true, false, true},
                                           PauseCase{"MainPausedWithStepPending", false, true, true, false},
                                           PauseCase{"BothPaused", true, true, true, true}),
                         [](const ::testing::TestParamInfo<PauseCase>& info) { return std::string(info.param.name); });

TEST_F(sCameraTest, MoveWritesTheViewportAspectIntoTheCamera) {
    uViewProbe* camera = makeCamera();
    vp(0).mpCamera = camera;
    vp(0).mMode = 4; // left half: 640 x 720
    gRender.pixelAspect = 2.f;
    mCameras->move();
    EXPECT_FLOAT_EQ(camera->mAspect, 640.f / 720.f * 2.f);

    // A scene texture's aspect is not scaled by the pixel aspect.
    vp(0).mpSceneTexture = makeTexture((100u << 16) | 300u);
    vp(0).mMode = 0;
    mCameras->move();
    EXPECT_FLOAT_EQ(camera->mAspect, 3.f);

    // Mode 10: the canvas's aspect.
    vp(0).mpSceneTexture->release();
    vp(0).mpSceneTexture = nullptr;
    vp(0).mMode = 10;
    vp(0).mRegion = {0, 0, 100, 500};
    mCameras->mVirtualRect = {0, 0, 3000, 1000};
    mCameras->move();
    EXPECT_FLOAT_EQ(camera->mAspect, 3.f);
}

TEST_F(sCameraTest, DeadCameraIsDroppedKeepingThisFramesMatrices) {
    uViewProbe* camera = makeCamera();
    camera->mUseFixed = true;
    camera->mFixedView = filled(7.f);
    vp(2).mpCamera = camera;
    vp(4).mpCamera = camera;
    camera->setBeFlag(cUnit::STATE_ACTIVE);
    mCameras->move();
    ASSERT_EQ(vp(2).mpCamera, camera);
    const ZtVector4 frustumBefore = vp(2).mFrustum[0];

    camera->kill();
    camera->mFixedView = filled(8.f);
    mCameras->move();
    EXPECT_EQ(vp(2).mpCamera, nullptr);
    EXPECT_EQ(vp(4).mpCamera, nullptr);
    EXPECT_EQ(vp(2).mView, filled(8.f));
    EXPECT_EQ(vp(2).mFrustum[0], frustumBefore); // not rebuilt from a dead camera
    EXPECT_FALSE(mCameras->isSphereVisible(2, {0, 0, 0, 1e9f}));

    mCameras->move();
    EXPECT_EQ(vp(2).mView, ZtMatrix::identity());
    EXPECT_EQ(vp(2).mPrevView, filled(8.f));
}

TEST_F(sCameraTest, VibrationSystemMayShakeAViewportsView) {
    uViewProbe* camera = makeCamera();
    camera->mUseFixed = true;
    camera->mFixedView = filled(1.f);
    gRender.shakeViewport = 1;
    gRender.shakenView = filled(50.f);
    vp(0).mpCamera = camera;
    vp(1).mpCamera = camera;
    mCameras->move();
    EXPECT_EQ(vp(0).mView, filled(1.f));
    EXPECT_EQ(vp(1).mView, filled(50.f));
    EXPECT_EQ(vp(1).mProj, ZtMatrix::identity()); // the projection still comes from the camera
}

// Mode 10: four viewports with the quarter regions of the default canvas
// tile it; a point of the whole canvas lands in the middle of its tile.
TEST_F(sCameraTest, VirtualTileNarrowsTheProjection) {
    uViewProbe* camera = makeCamera();
    camera->mUseFixed = true; // identity projection: clip = NDC of the canvas
    struct Tile {
        ZtRect region;
        f32 tx, ty;
        ZtVector4 centre; // canvas NDC of the tile's centre
    };
    const Tile tiles[4] = {
        {{0, 0, 1280, 720}, 1.f, -1.f, {-0.5f, 0.5f, 0, 1}},
        {{1280, 0, 2560, 720}, -1.f, -1.f, {0.5f, 0.5f, 0, 1}},
        {{0, 720, 1280, 1440}, 1.f, 1.f, {-0.5f, -0.5f, 0, 1}},
        {{1280, 720, 2560, 1440}, -1.f, 1.f, {0.5f, -0.5f, 0, 1}},
    };
    for (u32 i = 0; i < 4; ++i) {
        vp(i).mpCamera = camera;
        vp(i).mVisible = true;
        vp(i).mMode = 10;
        vp(i).mRegion = tiles[i].region;
    }
    mCameras->move();
    for (u32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const ZtMatrix& p = vp(i).mProj;
        EXPECT_FLOAT_EQ(p.m[0][0], 2.f);
        EXPECT_FLOAT_EQ(p.m[1][1], 2.f);
        EXPECT_FLOAT_EQ(p.m[3][0], tiles[i].tx);
        EXPECT_FLOAT_EQ(p.m[3][1], tiles[i].ty);
        const ZtVector4 centre = p.transform(tiles[i].centre);
        EXPECT_NEAR(centre.x, 0.f, 1e-6f);
        EXPECT_NEAR(centre.y, 0.f, 1e-6f);
        // The region stays as its owner set it.
        EXPECT_EQ(vp(i).mRegion, tiles[i].region);
    }
}

// ---------------------------------------------------------------------------
// Frustum and visibility

// A camera at the origin looking down -z with a 90-degree field of view,
// aspect 1, near 1 and far 100: inside means |x| <= -z, |y| <= -z and
// -100 <= z <= -1.
class sCameraFrustumTest : public sCameraTest {
protected:
    void SetUp() override {
        sCameraTest::SetUp();
        gRender.width = 100;
        gRender.height = 100;
        mCamera = makeCamera();
        mCamera->mCameraPos = {0, 0, 0};
        mCamera->mTargetPos = {0, 0, -10};
        mCamera->mFov = 90.f;
        mCamera->mNearPlane = 1.f;
        mCamera->mFarPlane = 100.f;
        vp(0).mpCamera = mCamera;
        mCameras->move();
    }
    uViewProbe* mCamera = nullptr;
};

TEST_F(sCameraFrustumTest, PlanesMatchTheHandComputedPyramid) {
    const f32 h = std::sqrt(0.5f);
    const ZtVector4 expected[6] = {
        {h, 0, -h, 0},  // left: x - z >= 0
        {-h, 0, -h, 0}, // right: -x - z >= 0
        {0, -h, -h, 0}, // top: -y - z >= 0
        {0, h, -h, 0},  // bottom: y - z >= 0
        {0, 0, -1, -1}, // near: -z - 1 >= 0
        {0, 0, 1, 100}, // far: z + 100 >= 0
    };
    for (u32 i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(vp(0).mFrustum[i].x, expected[i].x, 1e-5f);
        EXPECT_NEAR(vp(0).mFrustum[i].y, expected[i].y, 1e-5f);
        EXPECT_NEAR(vp(0).mFrustum[i].z, expected[i].z, 1e-5f);
        EXPECT_NEAR(vp(0).mFrustum[i].w, expected[i].w, 1e-4f);
    }
}

struct SphereCase {
    const char* name;
    ZtVector4 sphere;
    bool visible;
};

class sCameraSphereTest : public sCameraFrustumTest, public ::testing::WithParamInterface<SphereCase> {};

TEST_P(sCameraSphereTest, SphereAgainstThePlanes) {
    const SphereCase& c = GetParam();
    EXPECT_EQ(mCameras->isSphereVisible(0, c.sphere), c.visible);
    // The same point as a box of half-extent r/2 (inside the sphere): a
    // visible centre point gives a visible box.
    if (c.visible && c.sphere.w == 0.f) {
        EXPECT_TRUE(mCameras->isAABBVisible(0, c.sphere, c.sphere));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, sCameraSphereTest,
    ::testing::Values(SphereCase{"Centre", {0, 0, -50, 0}, true}, SphereCase{"BehindEye", {0, 0, 5, 1}, false},
                      SphereCase{"BeforeNear", {0, 0, -0.5f, 0.4f}, false},
                      SphereCase{"TouchesNear", {0, 0, -0.5f, 0.6f}, true},
                      SphereCase{"PastFar", {0, 0, -102, 1.5f}, false},
                      SphereCase{"ReachesFar", {0, 0, -102, 2.5f}, true},
                      SphereCase{"LeftOutside", {-12, 0, -10, 1}, false},
                      SphereCase{"LeftStraddling", {-12, 0, -10, 2}, true},
                      SphereCase{"RightOutside", {12, 0, -10, 1}, false},
                      SphereCase{"AboveOutside", {0, 12, -10, 1}, false},
                      SphereCase{"BelowOutside", {0, -12, -10, 1}, false},
                      SphereCase{"BelowStraddling", {0, -12, -10, 1.5f}, true},
                      SphereCase{"NearCornerInside", {9.9f, 9.9f, -10, 0}, true}),
    [](const ::testing::TestParamInfo<SphereCase>& info) { return std::string(info.param.name); });

TEST_F(sCameraFrustumTest, BoxesAgainstThePlanes) {
    struct Box {
        ZtVector4 min, max;
        bool visible;
    };
    const Box boxes[] = {
        {{-1, -1, -11, 0}, {1, 1, -9, 0}, true},        // inside
        {{-30, -1, -11, 0}, {-12, 1, -9, 0}, false},    // left of the pyramid
        {{-30, -1, -11, 0}, {-9, 1, -9, 0}, true},      // reaching into it
        {{-1, -1, 1, 0}, {1, 1, 3, 0}, false},          // behind
        {{-1, -1, -200, 0}, {1, 1, -101, 0}, false},    // past far
        {{-1e4f, -1e4f, -50, 0}, {1e4f, 1e4f, -40, 0}, true}, // slab across the view
        {{20, 20, -10, 7}, {30, 30, -5, 9}, false},     // fourth components ignored
    };
    for (const Box& b : boxes) {
        EXPECT_EQ(mCameras->isAABBVisible(0, b.min, b.max), b.visible)
            << b.min.x << "," << b.min.y << "," << b.min.z << " .. " << b.max.x << "," << b.max.y << "," << b.max.z;
    }
}

TEST_F(sCameraFrustumTest, ViewportNumbersPastTheTableSeeNothing) {
    const ZtVector4 inside(0, 0, -50, 1);
    ASSERT_TRUE(mCameras->isSphereVisible(0, inside));
    for (u32 no : {8u, 9u, 255u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_FALSE(mCameras->isSphereVisible(no, inside)) << no;
        EXPECT_FALSE(mCameras->isAABBVisible(no, inside, inside)) << no;
    }
}

TEST_F(sCameraFrustumTest, MovedAndTurnedCameraCarriesItsFrustum) {
    // Eye at (100, 0, 0) looking down +x.
    mCamera->mCameraPos = {100, 0, 0};
    mCamera->mTargetPos = {200, 0, 0};
    mCameras->move();
    EXPECT_TRUE(mCameras->isSphereVisible(0, {150, 0, 0, 0}));
    EXPECT_TRUE(mCameras->isSphereVisible(0, {150, 0, 45, 0}));
    EXPECT_FALSE(mCameras->isSphereVisible(0, {150, 0, 55, 1}));
    EXPECT_FALSE(mCameras->isSphereVisible(0, {50, 0, 0, 1}));
    EXPECT_FALSE(mCameras->isSphereVisible(0, {0, 0, -50, 1})); // where the old view looked
    // The near and far planes are 1 and 100 in front of the eye.
    EXPECT_FALSE(mCameras->isSphereVisible(0, {100.5f, 0, 0, 0}));
    EXPECT_TRUE(mCameras->isSphereVisible(0, {199, 0, 0, 0}));
    EXPECT_FALSE(mCameras->isSphereVisible(0, {201, 0, 0, 0}));
}

TEST_F(sCameraFrustumTest, UpdateCameraRebuildsFromTheLastFetchedMatrices) {
    sCamera::Viewport& other = vp(6);
    other.mpCamera = mCamera;
    other.mView = vp(0).mView;
    other.mProj = vp(0).mProj;
    ASSERT_EQ(other.mFrustum[4], ZtVector4());

    // The camera moves, but the viewport keeps the matrices move fetched.
    mCamera->mCameraPos = {0, 0, 1000};
    mCameras->updateCamera(mCamera);
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(other.mFrustum[i], vp(0).mFrustum[i]);

    // The near and far distances are read afresh.
    mCamera->mNearPlane = 2.f;
    mCameras->updateCamera(mCamera);
    EXPECT_NEAR(vp(0).mFrustum[4].w, -2.f, 1e-5f);

    // Null, unrelated and dead cameras change nothing.
    const ZtVector4 before = vp(0).mFrustum[4];
    mCamera->mNearPlane = 3.f;
    mCameras->updateCamera(nullptr);
    mCameras->updateCamera(makeCamera());
    mCamera->setBeFlag(cUnit::STATE_DELETING);
    mCameras->updateCamera(mCamera);
    EXPECT_EQ(vp(0).mFrustum[4], before);
}

// ---------------------------------------------------------------------------
// Drawing

class sCameraDrawTest : public sCameraTest {
protected:
    void SetUp() override {
        sCameraTest::SetUp();
        mCamera = makeCamera();
        mCamera->mUseFixed = true;
        mCamera->mCameraPos = {0, 0, 0};
        mCamera->mTargetPos = {3, 4, 0};
    }
    uViewProbe* mCamera = nullptr;
    FakeDraw mList;
    int mMainTarget = 0;
};

TEST_F(sCameraDrawTest, DrawViewportsRecordsTheVisibleViewportsOfADisplay) {
    vp(0).mpCamera = mCamera;
    vp(0).mMode = 4;
    vp(2).mVisible = true;
    vp(2).mMode = 5;
    vp(3).mVisible = true; // other display
    vp(3).mDisplay = 1;
    vp(5).mVisible = false;
    mCameras->mBGColor = 0xFF112233u;
    mList.sortWord = 0xFFFFFFFFu;
    mCameras->move();
    mCameras->drawViewports(asDraw(&mList), &mMainTarget, 0);

    EXPECT_EQ(gRender.clearTarget, &mMainTarget);
    EXPECT_EQ(gRender.clearColour, 0xFF112233u);
    EXPECT_EQ(gRender.occluderResets, 1u);
    const std::vector<std::string> expected = {
        "pass 0", "viewport 0", "camera", "tonemap", "sceneunit 1", "shadows 0", "prev", "bind", "end",
        "pass 0", "viewport 2", "camera", "tonemap", "sceneunit 1", "shadows 2", "prev", "bind", "end",
    };
    EXPECT_EQ(mList.calls, expected);
    // The priority goes above the five low bits of the sort word, which stay.
    ASSERT_EQ(mList.sortWords.size(), 2u);
    EXPECT_EQ(mList.sortWords[0].second, (7u << 5) | 0x1Fu);
    EXPECT_EQ(mList.sortWords[1].second, (5u << 5) | 0x1Fu);
    ASSERT_EQ(mList.targets.size(), 2u);
    EXPECT_EQ(mList.targets[0].first, &mMainTarget);
    EXPECT_EQ(mList.targets[0].second, "Scene/1");
    // Output rectangles and target distance (100 without camera).
    ASSERT_EQ(mList.cameras.size(), 2u);
    EXPECT_EQ(mList.cameras[0].rect, ZtRect(0, 0, 640, 720));
    EXPECT_FLOAT_EQ(mList.cameras[0].distance, 5.f);
    EXPECT_EQ(mList.cameras[1].rect, ZtRect(640, 0, 1280, 720));
    EXPECT_FLOAT_EQ(mList.cameras[1].distance, 100.f);
    EXPECT_EQ(mList.cameras[1].view, ZtMatrix::identity());

    // Display 1 on its own target.
    FakeDraw second;
    int secondTarget = 0;
    mCameras->drawViewports(asDraw(&second), &secondTarget, 1);
    EXPECT_EQ(gRender.occluderResets, 2u);
    ASSERT_EQ(second.cameras.size(), 1u);
    EXPECT_EQ(second.cameras[0].viewportNo, 3u);
    EXPECT_EQ(second.targets[0].first, &secondTarget);
}

TEST_F(sCameraDrawTest, RegionKeyIsTheCrcOfTheRegionBytes) {
    vp(0).mMode = 1;
    vp(0).mRegion = {-1, 0x12345678, 640, 0x7FFFFFFF};
    mCameras->drawViewports(asDraw(&mList), &mMainTarget, 0);
    const u8 bytes[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12,
                          0x80, 0x02, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x7F};
    // Started at 0xFFFFFFFF without the final inversion: the complement of
    // the standard CRC-32.
    const u32 expected = ~u32(crc32(0L, bytes, 16));
    ASSERT_EQ(mList.regionKeys.size(), 1u);
    EXPECT_EQ(mList.regionKeys[0].second, expected);
}

TEST_F(sCameraDrawTest, SceneTextureViewportDrawsIntoItsTexture) {
    rViewTexture* texture = makeTexture((64u << 16) | 128u);
    texture->setPath("scene\\mirror");
    vp(1).mVisible = true;
    vp(1).mpSceneTexture = texture;
    vp(1).mpCamera = mCamera;
    vp(1).mMode = 2;
    mCameras->move();
    mCameras->drawViewports(asDraw(&mList), &mMainTarget, 0);
    ASSERT_EQ(mList.targets.size(), 2u);
    EXPECT_EQ(mList.targets[1].first, reinterpret_cast<u8*>(texture) + 1);
    EXPECT_EQ(mList.targets[1].second, "scene\\mirror/1");
    EXPECT_EQ(mList.cameras[1].rect, ZtRect(0, 0, 128, 32));
}

TEST_F(sCameraDrawTest, SetupDrawBlendsWithThePreviousMatrices) {
    sCamera::Viewport& v = vp(0);
    v.mpCamera = mCamera;
    v.mView = filled(0.f);
    v.mProj = filled(10.f);
    v.mPrevView = filled(4.f);
    v.mPrevProj = filled(30.f);
    mCameras->mPrevMatrixBlend = 0.25f;
    ASSERT_TRUE(v.setupDraw(asDraw(&mList)));
    ASSERT_EQ(mList.cameras.size(), 1u);
    expectMatrixNear(mList.cameras[0].view, filled(1.f));
    expectMatrixNear(mList.cameras[0].proj, filled(15.f));
    // The previous-camera block: view x projection, view, projection of the
    // previous frame.
    ASSERT_EQ(mList.prevBlocks.size(), 3u);
    EXPECT_EQ(mList.prevBlocks[0], filled(4.f) * filled(30.f));
    EXPECT_EQ(mList.prevBlocks[1], filled(4.f));
    EXPECT_EQ(mList.prevBlocks[2], filled(30.f));

    // No blend at 0 or below.
    mCameras->mPrevMatrixBlend = -1.f;
    ASSERT_TRUE(v.setupDraw(asDraw(&mList)));
    EXPECT_EQ(mList.cameras[1].view, filled(0.f));
    EXPECT_EQ(mList.cameras[1].proj, filled(10.f));
}

TEST_F(sCameraDrawTest, SetupDrawShiftsTheProjectionBySubPixels) {
    sCamera::Viewport& v = vp(0);
    mCamera->mUseFixed = false;
    mCamera->mFov = 60.f;
    v.mpCamera = mCamera;
    mCameras->move();
    mCameras->mSubPixelOffset[0] = 0.5f;
    mCameras->mSubPixelOffset[1] = -0.25f;
    ASSERT_TRUE(v.setupDraw(asDraw(&mList)));
    // Every clip-space point moves by 2 x offset / size of its w: the
    // offset in pixels once divided by w and mapped to the screen.
    const ZtVector4 p(3.f, -2.f, -40.f, 1.f);
    const ZtVector4 plain = v.mProj.transform(p);
    const ZtVector4 shifted = mList.cameras[0].proj.transform(p);
    EXPECT_NEAR(shifted.x - plain.x, plain.w * (2.f * 0.5f / 1280.f), 1e-6f);
    EXPECT_NEAR(shifted.y - plain.y, plain.w * (2.f * -0.25f / 720.f), 1e-6f);
    EXPECT_FLOAT_EQ(shifted.z, plain.z);
    EXPECT_FLOAT_EQ(shifted.w, plain.w);
    EXPECT_EQ(mList.cameras[0].view, v.mView);
}

TEST_F(sCameraDrawTest, ZeroSizedViewportGetsNoNaNFromTheShift) {
    sCamera::Viewport& v = vp(0);
    v.mMode = 1;
    v.mRegion = {10, 10, 10, 10};
    v.mProj = filled(1.f);
    ASSERT_TRUE(v.setupDraw(asDraw(&mList)));
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(mList.cameras[0].proj.m[r][c]));
    }
    EXPECT_EQ(mList.cameras[0].proj, filled(1.f));
}

TEST_F(sCameraDrawTest, SetupDrawOfVirtualTileUsesTheScreen) {
    vp(0).mMode = 10;
    vp(0).mRegion = {1280, 720, 2560, 1440};
    ASSERT_TRUE(vp(0).setupDraw(asDraw(&mList)));
    EXPECT_EQ(mList.cameras[0].rect, ZtRect(0, 0, 1280, 720));
    vp(0).mVisible = false;
    EXPECT_FALSE(vp(0).setupDraw(asDraw(&mList)));
    EXPECT_EQ(mList.cameras.size(), 1u);
}

TEST_F(sCameraDrawTest, ShadowSetUpOnlyWhenTheShadowSystemExists) {
    sCamera::sSceneLink.prepareShadows = nullptr;
    mCameras->drawViewports(asDraw(&mList), &mMainTarget, 0);
    const std::vector<std::string> expected = {"pass 0", "viewport 0", "camera", "tonemap", "sceneunit 1",
                                               "prev",   "bind",       "end"};
    EXPECT_EQ(mList.calls, expected);
}

TEST_F(sCameraDrawTest, UnitsAreDrawnWithTheCurrentViewportPublished) {
    mUnits = static_cast<sUnit*>(sUnit::DTI.newInstance());
    ASSERT_NE(mUnits, nullptr);
    sUnit::sRenderLink.readDrawFilter = [](const cDraw* l, sUnit::DrawFilter* out) {
        *out = {asFake(l)->viewportNo, 0xFFFF, 0, 0};
    };
    auto* unit = static_cast<uViewDrawProbe*>(uViewDrawProbe::DTI.newInstance());
    unit->setDrawMode(1);
    unit->setDrawView(0x3FF);
    ASSERT_TRUE(mUnits->add(0, unit));
    unit->setBeFlag(cUnit::STATE_ACTIVE);

    vp(1).mVisible = true;
    vp(4).mVisible = true;
    mCameras->drawViewports(asDraw(&mList), &mMainTarget, 0);
    EXPECT_EQ(unit->mSeen, (std::vector<u32>{0, 1, 4}));
    EXPECT_EQ(sCamera::getCurrentViewNo(), 4u);
}

// ---------------------------------------------------------------------------
// Blank area

// Every pixel of `screen` is cleared exactly once when no counted viewport
// covers it, never otherwise.
void expectBlankCoverage(const FakeDraw& list, const ZtRect& screen, const std::vector<ZtRect>& covered) {
    for (s32 y = screen.top; y < screen.bottom; ++y) {
        for (s32 x = screen.left; x < screen.right; ++x) {
            bool inViewport = false;
            for (const ZtRect& r : covered) {
                if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) inViewport = true;
            }
            u32 clears = 0;
            for (const ClearCall& c : list.clears) {
                if (x >= c.rect.left && x < c.rect.right && y >= c.rect.top && y < c.rect.bottom) ++clears;
            }
            ASSERT_EQ(clears, inViewport ? 0u : 1u) << "pixel " << x << "," << y;
        }
    }
}

TEST_F(sCameraDrawTest, BlankClearsTheWholeScreenWithoutVisibleViewports) {
    vp(0).mVisible = false;
    mCameras->mBlankColor = 0x80FF4020u;
    const ZtRect screen(0, 0, 1280, 720);
    mCameras->drawBlank(asDraw(&mList), screen);
    ASSERT_EQ(mList.clears.size(), 1u);
    const ClearCall& c = mList.clears[0];
    EXPECT_EQ(c.rect, screen);
    EXPECT_EQ(c.flags, 15u);
    EXPECT_FLOAT_EQ(c.colour.x, 0x20 / 255.f);
    EXPECT_FLOAT_EQ(c.colour.y, 0x40 / 255.f);
    EXPECT_FLOAT_EQ(c.colour.z, 1.f);
    EXPECT_FLOAT_EQ(c.colour.w, 0x80 / 255.f);
    EXPECT_EQ(c.depth, 1.f);
    EXPECT_EQ(c.stencil, 0u);
}

TEST_F(sCameraDrawTest, BlankClearsNothingBehindAFullScreenViewport) {
    vp(0).updateRegion();
    mCameras->drawBlank(asDraw(&mList), {0, 0, 1280, 720});
    EXPECT_TRUE(mList.clears.empty());
    EXPECT_EQ(mCameras->getBlankRectCount(), 0u);
}

TEST_F(sCameraDrawTest, BlankCoversWhatNoOnScreenViewportCovers) {
    gRender.width = 16;
    gRender.height = 9;
    const ZtRect screen(0, 0, 16, 9);
    vp(0).mMode = 6; // upper-left quarter
    vp(1).mVisible = true;
    vp(1).mMode = 1;
    vp(1).mRegion = {10, 6, 20, 20}; // reaches past the screen
    vp(2).mVisible = true;           // other display: still cut out
    vp(2).mDisplay = 1;
    vp(2).mMode = 1;
    vp(2).mRegion = {12, 1, 14, 3};
    vp(3).mVisible = true; // scene texture: not cut out
    vp(3).mpSceneTexture = makeTexture((9u << 16) | 16u);
    vp(4).mVisible = false; // invisible: not cut out
    vp(4).mMode = 1;
    vp(4).mRegion = {0, 0, 16, 9};
    mCameras->move();
    mCameras->drawBlank(asDraw(&mList), screen);
    expectBlankCoverage(mList, screen, {vp(0).mRegion, vp(1).mRegion, vp(2).mRegion});
    EXPECT_EQ(mCameras->getBlankRectCount(), mList.clears.size());
}

TEST_F(sCameraDrawTest, BlankKeepsEveryPieceOfAwkwardLayouts) {
    // Eight small viewports on a diagonal staircase and across each other:
    // the uncovered area falls into more pieces than a list of 32 holds.
    const ZtRect screen(0, 0, 40, 40);
    const ZtRect regions[8] = {{2, 2, 5, 38},   {7, 3, 10, 36},  {3, 7, 37, 10},  {12, 4, 15, 33},
                               {4, 13, 35, 16}, {17, 5, 20, 30}, {5, 19, 33, 22}, {22, 6, 25, 28}};
    std::vector<ZtRect> covered;
    for (u32 i = 0; i < 8; ++i) {
        vp(i).mVisible = true;
        vp(i).mMode = 1;
        vp(i).mRegion = regions[i];
        covered.push_back(regions[i]);
    }
    mCameras->drawBlank(asDraw(&mList), screen);
    EXPECT_GT(mList.clears.size(), 32u);
    expectBlankCoverage(mList, screen, covered);
}

} // namespace
