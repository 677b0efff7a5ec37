// The scene texture resource on the headless device: sizes that follow the
// screen, save and reload through the binary property form, the target set
// and its main texture, and streams cut or altered.

#include "render/shader/rSceneTexture.h"

#include "framework/ZtStream.h"
#include "platform/gfx/GfxHeadless.h"
#include "render/object/nDrawScene.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/TargetScreen.h"
#include "tests/render/object/DeviceTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

u32 gScreen[2] = {1280, 720};
void testScreen(u32 out[2]) {
    out[0] = gScreen[0];
    out[1] = gScreen[1];
}

class rSceneTextureTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        gScreen[0] = 1280;
        gScreen[1] = 720;
        nTargetScreen::setSource(&testScreen);
        mBase = mLayer.liveTotal(mDevice);
    }
    void TearDown() override {
        for (rSceneTexture* t : mTextures) t->release();
        // Every target of every set went with its resource.
        EXPECT_EQ(mLayer.liveTotal(mDevice), mBase);
        nTargetScreen::setSource(nullptr);
        DeviceFixture::TearDown();
    }
    rSceneTexture* make() {
        auto* t = new rSceneTexture;
        t->setPath("system\\filter\\SceneSample");
        mTextures.push_back(t);
        return t;
    }
    static std::string save(rSceneTexture* t) {
        std::string buffer(1 << 16, '\0');
        ZtMemoryStream stream(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_WRITE);
        EXPECT_TRUE(t->save(&stream));
        buffer.resize(stream.getPosition());
        return buffer;
    }
    static bool load(rSceneTexture* t, std::string bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        return t->load(&stream);
    }
    // A file saved from a resource with these settings on the current screen.
    std::string fileOf(u32 attributes, u32 width, u32 height, u32 clear = 0xFF102030) {
        rSceneTexture* source = make();
        source->mAttributes = attributes;
        source->mWidth = width;
        source->mHeight = height;
        source->mClearColor = clear;
        return save(source);
    }

    u32 mBase = 0;
    std::vector<rSceneTexture*> mTextures;
};

TEST_F(rSceneTextureTest, SizeFollowsTheScreenWhenAsked) {
    struct Case {
        const char* name;
        u32 attributes;
        u32 width, height;         // saved on a 1280 x 720 screen
        u32 screen[2];             // loaded on
        u32 loadedW, loadedH;
    };
    const Case cases[] = {
        {"half size", 0x100, 640, 360, {1280, 720}, 640, 360},
        {"rate 0.3 is already a multiple of 4", 0x100, 384, 216, {1280, 720}, 384, 216},
        {"683 rounds up to 684", 0x100, 640, 360, {1366, 768}, 684, 384},
        {"proportion kept on a larger screen", 0x100, 320, 180, {2560, 1440}, 640, 360},
        {"fixed size ignores the screen", 0, 300, 200, {640, 480}, 300, 200},
    };
    for (const Case& c : cases) {
        gScreen[0] = 1280;
        gScreen[1] = 720;
        const std::string file = fileOf(c.attributes, c.width, c.height);
        gScreen[0] = c.screen[0];
        gScreen[1] = c.screen[1];
        rSceneTexture* r = make();
        ASSERT_TRUE(load(r, file)) << c.name;
        EXPECT_EQ(r->mWidth, c.loadedW) << c.name;
        EXPECT_EQ(r->mHeight, c.loadedH) << c.name;
        EXPECT_EQ(r->mClearColor, 0xFF102030u) << c.name;
        nDraw::Scene* scene = r->getScene();
        ASSERT_NE(scene, nullptr) << c.name;
        u32 size[2];
        scene->getSize(size);
        EXPECT_EQ(size[0], c.loadedW) << c.name;
        EXPECT_EQ(size[1], c.loadedH) << c.name;
        EXPECT_EQ(scene->mClearColor, 0xFF102030u) << c.name;
        EXPECT_EQ((scene->mOption & nDraw::Scene::OPTION_SCREEN_RELATIVE) != 0, c.attributes != 0) << c.name;
    }
}

TEST_F(rSceneTextureTest, SaveStoresTheRatesOfTheCurrentScreen) {
    rSceneTexture* r = make();
    r->mAttributes = 0x100;
    r->mWidth = 640;
    r->mHeight = 360;
    gScreen[0] = 2560;
    gScreen[1] = 1440;
    save(r);
    EXPECT_FLOAT_EQ(r->mWidthRate, 0.25f);
    EXPECT_FLOAT_EQ(r->mHeightRate, 0.25f);
    // Without the screen bit the rates are left as they are.
    r->mAttributes = 0;
    r->mWidth = 100;
    save(r);
    EXPECT_FLOAT_EQ(r->mWidthRate, 0.25f);
}

TEST_F(rSceneTextureTest, TheMainTextureIsSharedWithTheTargetSet) {
    rSceneTexture* r = make();
    ASSERT_TRUE(load(r, fileOf(0, 256, 128)));
    nDraw::Scene* scene = r->getScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(scene->mpMainTarget, nullptr);
    EXPECT_EQ(r->getTexture(), scene->mpMainTarget);
    const s32 refs = scene->mpMainTarget->getRefCount();
    // The resource holds one reference of its own: unloading gives it back
    // and releases the set with its targets.
    scene->addRef();
    nDraw::Texture* main = scene->mpMainTarget;
    r->unload();
    EXPECT_EQ(main->getRefCount(), refs - 1);
    EXPECT_EQ(r->getTexture(), nullptr);
    EXPECT_EQ(r->getScene(), nullptr);
    scene->release();
    EXPECT_EQ(mLayer.liveTotal(mDevice), mBase);
}

TEST_F(rSceneTextureTest, CutOrAlteredStreamsCreateNothing) {
    const std::string good = fileOf(0, 64, 32);
    // Every cut of the stream fails.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        rSceneTexture* r = make();
        EXPECT_FALSE(load(r, good.substr(0, cut))) << cut;
        EXPECT_EQ(r->getScene(), nullptr) << cut;
        EXPECT_EQ(r->getTexture(), nullptr) << cut;
    }
    std::string badMagic = good;
    badMagic[0] = 'X';
    std::string badVersion = good;
    badVersion[4] = char(badVersion[4] + 1);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"bad magic", badMagic},
        {"bad version", badVersion},
        {"zero width", fileOf(0, 0, 32)},
        {"zero height", fileOf(0, 64, 0)},
        {"width past a target's size", fileOf(0, 0x4000, 32)},
        {"zero rate", [&] {
             rSceneTexture* s = make();
             s->mAttributes = 0x100;
             s->mWidth = 0;
             return save(s);
         }()},
    };
    for (const Case& c : cases) {
        rSceneTexture* r = make();
        EXPECT_FALSE(load(r, c.bytes)) << c.name;
        EXPECT_EQ(r->getScene(), nullptr) << c.name;
    }
}

TEST_F(rSceneTextureTest, LoadingAgainReplacesTheTargetSet) {
    rSceneTexture* r = make();
    ASSERT_TRUE(load(r, fileOf(0, 64, 32)));
    const u32 one = mLayer.liveTotal(mDevice);
    ASSERT_TRUE(load(r, fileOf(0, 128, 64)));
    EXPECT_EQ(mLayer.liveTotal(mDevice), one);
    u32 size[2];
    r->getScene()->getSize(size);
    EXPECT_EQ(size[0], 128u);
}

} // namespace
