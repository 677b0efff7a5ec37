// The render-target texture resource on the headless device: sizes for
// fixed and screen-relative files against the screen, the halving of
// oversized targets, cube targets, the map-name format rule, save and
// reload, and a table of broken files.

#include "render/shader/rRenderTargetTexture.h"

#include "framework/ZtStream.h"
#include "platform/gfx/GfxHeadless.h"
#include "render/object/nDrawBuffer.h"
#include "render/object/nDrawTexture.h"
#include "render/shader/TargetScreen.h"
#include "tests/render/object/DeviceTestKit.h"
#include "tests/render/shader/RtexWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

u32 gScreen[2] = {1280, 720};
void testScreen(u32 out[2]) {
    out[0] = gScreen[0];
    out[1] = gScreen[1];
}

using plat::gfx::ObjectKind;

class rRenderTargetTextureTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        gScreen[0] = 1280;
        gScreen[1] = 720;
        nTargetScreen::setSource(&testScreen);
        mBase = mLayer.liveTotal(mDevice);
    }
    void TearDown() override {
        for (rRenderTargetTexture* t : mTextures) t->release();
        EXPECT_EQ(mLayer.liveTotal(mDevice), mBase);
        nTargetScreen::setSource(nullptr);
        DeviceFixture::TearDown();
    }
    rRenderTargetTexture* make(const char* path = "system\\filter\\Sample") {
        auto* t = new rRenderTargetTexture;
        t->setPath(path);
        mTextures.push_back(t);
        return t;
    }
    static bool load(rRenderTargetTexture* t, std::string bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        return t->load(&stream);
    }
    static std::string save(rRenderTargetTexture* t, bool* ok) {
        std::string buffer(64, '\0');
        ZtMemoryStream stream(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_WRITE);
        *ok = t->save(&stream);
        buffer.resize(stream.getPosition());
        return buffer;
    }
    u32 live(ObjectKind kind) { return mLayer.liveCount(mDevice, kind, plat::gfx::POOL_DEFAULT); }

    u32 mBase = 0;
    std::vector<rRenderTargetTexture*> mTextures;
};

TEST_F(rRenderTargetTextureTest, SizesFollowTheScreenOrFitIntoIt) {
    struct Case {
        const char* name;
        rtex::Spec spec;
        u32 screen[2];
        u32 width, height, levels; // created
        u32 sizeWidth, sizeHeight; // resource size word
    };
    auto spec = [](u32 w, u32 h, u32 levels, bool screen) {
        rtex::Spec s;
        s.width = w;
        s.height = h;
        s.levels = levels;
        s.screen = screen;
        return s;
    };
    const Case cases[] = {
        {"half rates", spec(2048, 2048, 1, true), {1280, 720}, 640, 360, 1, 640, 360},
        {"whole screen", spec(4096, 4096, 1, true), {1366, 768}, 1366, 768, 1, 1366, 768},
        {"quarter of an odd screen truncates", spec(1024, 1024, 1, true), {1366, 767}, 341, 191, 1, 341, 191},
        {"fixed fits", spec(1024, 512, 4, false), {1280, 720}, 1024, 512, 4, 1024, 512},
        {"fixed halved once", spec(2048, 1024, 12, false), {1280, 720}, 1024, 512, 11, 2048, 1024},
        {"tall target halved by height", spec(256, 1440, 3, false), {1280, 720}, 128, 720, 2, 256, 1440},
        {"one level stays one", spec(8000, 8000, 1, false), {1280, 720}, 500, 500, 1, 8000, 8000},
        {"screen bigger than the target", spec(64, 32, 1, false), {640, 480}, 64, 32, 1, 64, 32},
    };
    for (const Case& c : cases) {
        gScreen[0] = c.screen[0];
        gScreen[1] = c.screen[1];
        rRenderTargetTexture* r = make();
        ASSERT_TRUE(load(r, rtex::write(c.spec))) << c.name;
        nDraw::Texture* t = r->getTexture();
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->getWidth(), c.width) << c.name;
        EXPECT_EQ(t->getHeight(), c.height) << c.name;
        EXPECT_EQ(t->getLevelCount(), c.levels) << c.name;
        EXPECT_EQ(t->getKind(), u32(nDraw::Texture::KIND_2D)) << c.name;
        EXPECT_EQ(t->getUsageType(), nDraw::Buffer::USAGE_RENDER_TARGET) << c.name;
        EXPECT_EQ((t->getMiscFlags() & nDraw::Texture::MISC_SCREEN_RELATIVE) != 0, c.spec.screen) << c.name;
        EXPECT_EQ(r->getWidth(), c.sizeWidth) << c.name;
        EXPECT_EQ(r->getHeight(), c.sizeHeight) << c.name;
        EXPECT_FLOAT_EQ(r->mInverseWidth, 1.f / f32(c.sizeWidth)) << c.name;
        EXPECT_FLOAT_EQ(r->mInverseHeight, 1.f / f32(c.sizeHeight)) << c.name;
    }
    // Every case made one device texture, and nothing else.
    EXPECT_EQ(live(ObjectKind::Texture), std::size(cases));
}

TEST_F(rRenderTargetTextureTest, SaveWritesTheDescriptionBackAndItReloads) {
    rtex::Spec relative;
    relative.width = relative.height = 2048;
    relative.screen = true;
    relative.levels = 1;
    rRenderTargetTexture* r = make();
    ASSERT_TRUE(load(r, rtex::write(relative)));
    bool ok = false;
    const std::string saved = save(r, &ok);
    ASSERT_TRUE(ok);
    // The kind reads back as the device texture's (2) and the rates as the
    // file had them.
    EXPECT_EQ(saved, rtex::write(relative));

    // A fixed target halved to fit still saves its full size.
    rtex::Spec fixed;
    fixed.kind = 1;
    fixed.width = 2048;
    fixed.height = 1024;
    fixed.levels = 12;
    rRenderTargetTexture* f = make();
    ASSERT_TRUE(load(f, rtex::write(fixed)));
    const std::string fixedSaved = save(f, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(fixedSaved.size(), 16u);
    EXPECT_EQ(rtex::get(fixedSaved, 4), 0x9Bu | (2u << 28));
    EXPECT_EQ(rtex::get(fixedSaved, 8), 11u | (2048u << 6) | (1024u << 19));
    EXPECT_EQ(rtex::get(fixedSaved, 12), 1u | (40u << 8) | (1u << 30));

    // After a screen change a relative target saves the rates of its size.
    gScreen[0] = 2560;
    gScreen[1] = 1440;
    const std::string later = save(r, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ((rtex::get(later, 8) >> 6) & 0x1FFF, 1024u);
    EXPECT_EQ(rtex::get(later, 8) >> 19, 1024u);

    // Nothing to describe without a texture.
    rRenderTargetTexture* empty = make();
    save(empty, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(rRenderTargetTextureTest, CubeTargetsUseTheWidthForBothSides) {
    rtex::Spec cube;
    cube.kind = 6;
    cube.width = 128;
    cube.height = 16;
    cube.levels = 3;
    cube.images = 6;
    cube.screen = true; // rates: 128 / 4096 of 1280 = 40
    rRenderTargetTexture* r = make();
    ASSERT_TRUE(load(r, rtex::write(cube)));
    nDraw::Texture* t = r->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getKind(), u32(nDraw::Texture::KIND_CUBE));
    EXPECT_EQ(t->getWidth(), 40u);
    EXPECT_EQ(t->getHeight(), 40u);
    EXPECT_EQ(t->getArrayCount(), 6u);
    EXPECT_EQ(t->getLevelCount(), 3u);
    // The screen bit is not handed to the cube.
    EXPECT_EQ(t->getMiscFlags() & nDraw::Texture::MISC_SCREEN_RELATIVE, 0u);
    EXPECT_EQ(live(ObjectKind::CubeTexture), 1u);
    EXPECT_EQ(live(ObjectKind::Texture), 0u);
}

TEST_F(rRenderTargetTextureTest, MapNamesTakeTheMapFormat) {
    struct Case {
        const char* path;
        bool map;
    };
    const Case cases[] = {
        {"system\\filter\\Water_NM00", true},   {"a\\b\\floor-pm", true},       {"dm", true},
        {"data/x/Rock_DM_1.rtex", true},        {"system\\filter\\Water_NMAP", false},
        {"system\\NM\\Water", false},           {"Water_N_M", false},           {"NMX_2", false},
        {"shadow", false},                      {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(rRenderTargetTexture::isMapName(c.path), c.map) << c.path;

    rtex::Spec spec;
    rRenderTargetTexture* map = make("system\\filter\\Water_NM00");
    ASSERT_TRUE(load(map, rtex::write(spec)));
    EXPECT_EQ(map->getTexture()->getFormat(), 39u);
    EXPECT_EQ(map->getTexture()->getMiscFlags() & 0xB0F000u, 0xB0F000u);
    // Kind 1 never applies the rule.
    spec.kind = 1;
    rRenderTargetTexture* plain = make("system\\filter\\Water_NM00");
    ASSERT_TRUE(load(plain, rtex::write(spec)));
    EXPECT_EQ(plain->getTexture()->getFormat(), 40u);
}

TEST_F(rRenderTargetTextureTest, BrokenFilesCreateNothing) {
    rtex::Spec good;
    struct Case {
        const char* name;
        std::string bytes;
    };
    auto with = [&](auto change) {
        rtex::Spec s = good;
        change(s);
        return rtex::write(s);
    };
    const std::string whole = rtex::write(good);
    const Case cases[] = {
        {"empty", ""},
        {"short by one", whole.substr(0, 15)},
        {"magic only", whole.substr(0, 4)},
        {"bad magic", with([](rtex::Spec& s) { s.magic = 0x00584554; })},
        {"bad version", with([](rtex::Spec& s) { s.version = 0x9A; })},
        {"no target usage", with([](rtex::Spec& s) { s.target = false; })},
        {"volume kind", with([](rtex::Spec& s) { s.kind = 3; })},
        {"kind 0", with([](rtex::Spec& s) { s.kind = 0; })},
        {"zero width", with([](rtex::Spec& s) { s.width = 0; })},
        {"zero height", with([](rtex::Spec& s) { s.height = 0; })},
        {"rate that rounds to nothing", with([](rtex::Spec& s) {
             s.screen = true;
             s.width = 1;
         })},
    };
    for (const Case& c : cases) {
        rRenderTargetTexture* r = make();
        EXPECT_FALSE(load(r, c.bytes)) << c.name;
        EXPECT_EQ(r->getTexture(), nullptr) << c.name;
    }
    EXPECT_EQ(mLayer.liveTotal(mDevice), mBase);
}

TEST_F(rRenderTargetTextureTest, LoadingAgainReleasesTheEarlierTexture) {
    rRenderTargetTexture* r = make();
    rtex::Spec spec;
    ASSERT_TRUE(load(r, rtex::write(spec)));
    spec.width = 128;
    ASSERT_TRUE(load(r, rtex::write(spec)));
    EXPECT_EQ(r->getTexture()->getWidth(), 128u);
    EXPECT_EQ(live(ObjectKind::Texture), 1u);
    // A failing load leaves no texture behind either.
    spec.kind = 5;
    EXPECT_FALSE(load(r, rtex::write(spec)));
    EXPECT_EQ(r->getTexture(), nullptr);
    EXPECT_EQ(live(ObjectKind::Texture), 0u);
}

} // namespace
