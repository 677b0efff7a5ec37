// The texture resource on the headless device: the level drop against
// hand-worked cases, read-back of every created level against the file's
// bytes, cube and volume files, the version that follows the sRGB setting
// and a table of corrupt files.

#include "render/shader/rTexture.h"
#include "runtime/sScene.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "render/object/nDrawDevice.h"
#include "render/object/nDrawTexture.h"
#include "tests/render/object/DeviceTestKit.h"
#include "tests/render/shader/TexWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

s32 gBias = 0;
s32 gSmall = 0;
std::string gAskedPath;

class rTextureTest : public drawtest::DeviceFixture {
protected:
    void SetUp() override {
        DeviceFixture::SetUp();
        nDraw::Device::setSRGB(true);
        gBias = 0;
        gSmall = 0;
        gAskedPath.clear();
        rTexture::setSceneHooks({[](const char* path) {
                                     gAskedPath = path;
                                     return gBias;
                                 },
                                 [](const char*) { return gSmall; }});
        mBaseObjects = mLayer.liveTotal(mDevice);
    }
    void TearDown() override {
        for (rTexture* t : mTextures) t->release();
        // Every device texture went with its resource.
        EXPECT_EQ(mLayer.liveTotal(mDevice), mBaseObjects);
        rTexture::resetSceneHooks();
        nDraw::Device::setSRGB(true);
        DeviceFixture::TearDown();
    }

    rTexture* load(const std::string& bytes, bool* ok, u32 quality = 2) {
        auto* t = new rTexture;
        mTextures.push_back(t);
        t->setPath("data\\tex\\sample");
        t->setQuality(quality);
        std::string copy = bytes;
        ZtMemoryStream stream(copy.data(), u32(copy.size()), ZtMemoryStream::MODE_READ);
        *ok = t->load(&stream);
        return t;
    }

    // Every level of every image of the created texture equals the file's
    // level bytes from table entry (image, skip + level).
    void expectLevelsFromFile(const rTexture* r, const tex::File& file, const tex::Spec& spec, u32 skip) {
        nDraw::Texture* t = r->getTexture();
        ASSERT_NE(t, nullptr);
        const u32 count = t->getLevelCount();
        const u32 images = spec.kind == 6 ? 6 : 1;
        for (u32 image = 0; image < images; ++image)
            for (u32 level = 0; level < count; ++level) {
                const u32 index = image * count + level;
                const nDraw::Texture::LockInfo info = t->lock(index, 0, nullptr);
                ASSERT_NE(info.mpData, nullptr) << image << "/" << level;
                const u32 w = std::max(1u, t->getWidth() >> level), h = std::max(1u, t->getHeight() >> level);
                const u32 rowBytes = tex::levelRowBytes(spec.format, w), rows = tex::levelRows(spec.format, h);
                const u32 slices = spec.kind == 3 ? std::max(1u, t->getDepth() >> level) : 1;
                const char* expected = file.bytes.data() + file.offset(image, skip + level, spec.levels);
                bool same = true;
                for (u32 z = 0; z < slices && same; ++z)
                    for (u32 row = 0; row < rows && same; ++row)
                        same = std::memcmp(static_cast<const u8*>(info.mpData) + size_t(z) * info.mSlicePitch +
                                               size_t(row) * info.mRowPitch,
                                           expected + (size_t(z) * rows + row) * rowBytes, rowBytes) == 0;
                EXPECT_TRUE(same) << "image " << image << " level " << level;
                t->unlock(index);
            }
    }

    std::vector<rTexture*> mTextures;
    u32 mBaseObjects = 0;
};

// Hand-worked level choices: stored size, levels, drop, small drop ->
// skip, created count, created size.
TEST(rTextureLevels, DropCasesMatchHandWorkedValues) {
    struct Case {
        u32 w, h, levels, drop;
        s32 small;
        u32 skip, count, cw, ch;
    };
    const Case cases[] = {
        {1024, 1024, 11, 2, 0, 2, 9, 256, 256}, // 1024 and 512 dropped
        {256, 256, 9, 2, 0, 1, 8, 128, 128},    // only the 256 level can go
        {128, 128, 8, 5, 0, 0, 8, 128, 128},    // nothing below 256 is dropped
        {2048, 1024, 1, 5, 0, 0, 1, 2048, 1024}, // the only level stays
        {256, 256, 9, 0, 2, 0, 7, 256, 256},    // 2 x 2 and 1 x 1 left out
        {1024, 512, 11, 5, 0, 3, 8, 128, 64},   // larger sides 1024, 512 and 256 go
        {512, 512, 3, 1, 0, 1, 2, 256, 256},    // a partial chain
        {1, 1, 1, 0, 3, 0, 1, 1, 1},            // small drop never takes the last level
        {8, 8, 2, 0, 4, 1, 1, 4, 4},            // ...nor starts past the stored levels
    };
    for (const Case& c : cases) {
        const rTexture::LevelChoice r = rTexture::chooseLevels(c.w, c.h, 1, c.levels, c.drop, c.small);
        EXPECT_EQ(r.mSkip, c.skip) << c.w << "x" << c.h << " levels " << c.levels;
        EXPECT_EQ(r.mCount, c.count) << c.w << "x" << c.h << " levels " << c.levels;
        EXPECT_EQ(r.mWidth, c.cw) << c.w;
        EXPECT_EQ(r.mHeight, c.ch) << c.h;
    }
}

TEST_F(rTextureTest, BuildShiftGivesTheFullResolution) {
    tex::Spec spec;
    spec.shift = 1;
    spec.width = 1024;
    spec.height = 512;
    spec.format = 19;
    const tex::File file = tex::write(spec);
    bool ok = false;
    rTexture* r = load(file.bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r->getWidth(), 2048u);
    EXPECT_EQ(r->getHeight(), 1024u);
    EXPECT_FLOAT_EQ(r->mInverseWidth, 1.f / 2048.f);
    EXPECT_FLOAT_EQ(r->mInverseHeight, 1.f / 1024.f);
    // The build shift counts as dropped, and quality 2 with shift 1 drops
    // nothing more.
    EXPECT_EQ(r->mLevelsDropped, 1u);
    EXPECT_EQ(r->getTexture()->getWidth(), 1024u);
    EXPECT_EQ(gAskedPath, "data\\tex\\sample");
}

TEST_F(rTextureTest, DroppedLevelsAreReadFromTheirOffset) {
    struct Case {
        u32 size, levels, format;
        s32 bias, small;
        u32 quality, skip, count;
    };
    const Case cases[] = {
        {1024, 11, 19, 2, 0, 2, 2, 9}, // bias 2
        {1024, 11, 19, 0, 0, 0, 2, 9}, // quality 0: drop 2
        {256, 9, 39, 2, 0, 2, 1, 8},
        {128, 8, 39, 2, 0, 2, 0, 8},
        {256, 9, 23, 0, 2, 2, 0, 7},
        {64, 1, 39, 5, 5, 2, 0, 1},
    };
    for (const Case& c : cases) {
        gBias = c.bias;
        gSmall = c.small;
        tex::Spec spec;
        spec.width = spec.height = c.size;
        spec.levels = c.levels;
        spec.format = c.format;
        const tex::File file = tex::write(spec);
        bool ok = false;
        rTexture* r = load(file.bytes, &ok, c.quality);
        ASSERT_TRUE(ok) << c.size;
        EXPECT_EQ(r->mLevelsDropped, c.skip) << c.size;
        EXPECT_EQ(r->getTexture()->getLevelCount(), c.count) << c.size;
        EXPECT_EQ(r->getTexture()->getWidth(), c.size >> c.skip);
        EXPECT_EQ(r->mDataSize, u32(file.bytes.size()) - file.offsets[c.skip]);
        expectLevelsFromFile(r, file, spec, c.skip);
    }
}

TEST_F(rTextureTest, CubeFacesAndCubeDataLoad) {
    gBias = 1;
    tex::Spec spec;
    spec.kind = 6;
    spec.images = 6;
    spec.width = spec.height = 512;
    spec.levels = 4;
    spec.format = 19;
    const tex::File file = tex::write(spec);
    bool ok = false;
    rTexture* r = load(file.bytes, &ok);
    ASSERT_TRUE(ok);
    nDraw::Texture* t = r->getTexture();
    ASSERT_NE(t->getCubeTexture(), nullptr);
    EXPECT_EQ(t->getWidth(), 256u);
    EXPECT_EQ(t->getLevelCount(), 3u);
    EXPECT_EQ(r->mCubeData[0], 0xC0DE0000u);
    EXPECT_EQ(r->mCubeData[26], 0xC0DE001Au);
    u32 faceBytes = 0;
    for (u32 l = 1; l < 4; ++l) faceBytes += file.sizes[l];
    EXPECT_EQ(r->mDataSize, faceBytes * 6);
    expectLevelsFromFile(r, file, spec, 1);
}

TEST_F(rTextureTest, VolumeLevelsLoad) {
    tex::Spec spec;
    spec.kind = 3;
    spec.width = 8;
    spec.height = 4;
    spec.depth = 4;
    spec.levels = 3;
    const tex::File file = tex::write(spec);
    bool ok = false;
    rTexture* r = load(file.bytes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(r->getTexture()->getVolumeTexture(), nullptr);
    EXPECT_EQ(r->getTexture()->getDepth(), 4u);
    expectLevelsFromFile(r, file, spec, 0);
}

TEST_F(rTextureTest, VersionFollowsTheSrgbSetting) {
    tex::Spec spec;
    bool ok = false;
    load(tex::write(spec).bytes, &ok);
    EXPECT_TRUE(ok);
    nDraw::Device::setSRGB(false);
    load(tex::write(spec).bytes, &ok);
    EXPECT_FALSE(ok);
    spec.version = 0x809A;
    load(tex::write(spec).bytes, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(rTextureTest, CorruptFilesFailWithoutATexture) {
    tex::Spec base;
    base.width = base.height = 16;
    base.levels = 5;
    const tex::File good = tex::write(base);
    tex::Spec cubeSpec = base;
    cubeSpec.kind = 6;
    cubeSpec.images = 6;
    const tex::File cube = tex::write(cubeSpec);

    struct Case {
        const char* name;
        std::string bytes;
    };
    std::vector<Case> cases;
    for (u32 cut : {0u, 3u, 4u, 7u, 8u, 11u, 12u, 15u})
        cases.push_back({"cut in the header", good.bytes.substr(0, cut)});
    cases.push_back({"cut in the cube data", cube.bytes.substr(0, 16 + 50)});
    cases.push_back({"cut in the offset table", good.bytes.substr(0, good.tableAt + 6)});
    cases.push_back({"one byte short of the levels", good.bytes.substr(0, good.bytes.size() - 1)});
    cases.push_back({"cube one byte short", cube.bytes.substr(0, cube.bytes.size() - 1)});
    auto edited = [](const std::string& s, size_t at, u32 v) {
        std::string e = s;
        tex::set32(e, at, v);
        return e;
    };
    cases.push_back({"offset past the end", edited(good.bytes, good.tableAt, u32(good.bytes.size()) + 1)});
    cases.push_back({"unused offset past the end", edited(good.bytes, good.tableAt + 16, 0xFFFFFFF0u)});
    cases.push_back({"level offset at the end", edited(good.bytes, good.tableAt, u32(good.bytes.size()))});
    cases.push_back({"cube offset past the end", edited(cube.bytes, cube.tableAt + 4 * 5 * 3, 0x7FFFFFFF)});
    cases.push_back({"wrong magic", edited(good.bytes, 0, 0x00584556)});
    auto withSpec = [](tex::Spec s) { return tex::write(s).bytes; };
    tex::Spec s = base;
    s.version = 0x9B;
    cases.push_back({"wrong version", withSpec(s)});
    for (u32 kind : {0u, 4u, 5u, 7u, 15u}) {
        s = base;
        s.kind = kind;
        cases.push_back({"unknown kind", withSpec(s)});
    }
    s = cubeSpec;
    s.images = 5;
    cases.push_back({"cube with 5 images", withSpec(s)});
    s = base;
    s.format = 200;
    cases.push_back({"unknown format", withSpec(s)});
    s = base;
    s.levels = 0;
    cases.push_back({"no levels", withSpec(s)});
    s = base;
    s.images = 0;
    cases.push_back({"no images", withSpec(s)});
    s = base;
    s.width = 0;
    cases.push_back({"zero width", withSpec(s)});

    for (const Case& c : cases) {
        bool ok = true;
        rTexture* r = load(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(r->getTexture(), nullptr) << c.name;
    }
}

TEST_F(rTextureTest, DefaultHooksAnswerZeroAndUnloadReleases) {
    rTexture::resetSceneHooks();
    EXPECT_EQ(rTexture::getTextureLevelBias("a"), 0);
    EXPECT_EQ(rTexture::getTextureSmallLevelDrop("a"), 0);
    tex::Spec spec;
    spec.width = spec.height = 512;
    spec.levels = 2;
    bool ok = false;
    rTexture* r = load(tex::write(spec).bytes, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(r->getTexture()->getWidth(), 512u); // quality 2, bias 0: nothing dropped
    EXPECT_EQ(r->getAttr(), rTexture::ATTR_DEFAULT);
    EXPECT_STREQ(r->getExtension(), "tex");
    // The resource's properties, the device texture reference, then the
    // device texture's own.
    {
        ZtPropertyList list;
        r->registerProperties(&list);
        ZtProperty* quality = list.find("mQuality");
        ZtProperty* texture = list.find("mpTexture");
        ZtProperty* width = list.find("Width");
        ASSERT_NE(quality, nullptr);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(width, nullptr);
        u32 at = 0;
        while (list.getAt(at) != quality) ++at;
        EXPECT_EQ(list.getAt(at + 1), texture);
        EXPECT_EQ(texture->getObject(), r->getTexture());
        EXPECT_EQ(width->getU32(), 512u);
    }
    r->unload();
    EXPECT_EQ(r->getTexture(), nullptr);
    {
        ZtPropertyList list;
        r->registerProperties(&list);
        EXPECT_EQ(list.find("Width"), nullptr) << "no device texture, none of its properties";
    }
    EXPECT_EQ(mLayer.liveTotal(mDevice), mBaseObjects);
}

} // namespace

namespace {
class BiasScene : public sScene {
public:
    s32 getTextureLevelBias(const char* path) override { return std::string(path) == "a\\b" ? 2 : -1; }
    s32 getTextureSmallLevelDrop(const char*) override { return 3; }
};
} // namespace

TEST(rTextureSceneHooks, TheDefaultHooksAskTheSceneSystemAndAnswerZeroWithoutOne) {
    rTexture::resetSceneHooks();
    ASSERT_EQ(sScene::get(), nullptr);
    EXPECT_EQ(rTexture::getTextureLevelBias("a\\b"), 0);
    EXPECT_EQ(rTexture::getTextureSmallLevelDrop("a\\b"), 0);
    {
        BiasScene scene;
        ASSERT_EQ(sScene::get(), &scene);
        EXPECT_EQ(rTexture::getTextureLevelBias("a\\b"), 2);
        EXPECT_EQ(rTexture::getTextureLevelBias("c"), -1);
        EXPECT_EQ(rTexture::getTextureSmallLevelDrop("c"), 3);
    }
    EXPECT_EQ(rTexture::getTextureSmallLevelDrop("c"), 0);
}
