#include "runtime/sCapture.h"

#include "runtime/sCamera.h"
#include "runtime/sMain.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <jpeglib.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The capture and depth targets the fake render side hands out.
struct FakeTargets {
    std::vector<u8> colour;
    sCapture::Image colourImage = {};
    std::vector<u32> depth;
    sCapture::Image depthImage = {};
    bool gamma = false;
    f32 mipBias = 0.f;
    u32 locks = 0, unlocks = 0;

    void setColour(u32 w, u32 h, u32 format, u32 bytes, u8 fill) {
        colour.assign(size_t(w) * h * bytes + 64, fill);
        colourImage = {colour.data(), w * bytes, w, h, format};
    }
};
FakeTargets* gTargets = nullptr;

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        gTargets = &targets;
        sCapture::RenderLink& l = sCapture::sRenderLink;
        l.lockCaptureTarget = [](sCapture::Image* out) {
            if (gTargets->colour.empty()) return false;
            ++gTargets->locks;
            *out = gTargets->colourImage;
            return true;
        };
        l.unlockCaptureTarget = [] { ++gTargets->unlocks; };
        l.lockDepthTarget = [](sCapture::Image* out) {
            if (gTargets->depth.empty()) return false;
            *out = gTargets->depthImage;
            return true;
        };
        l.unlockDepthTarget = [] {};
        l.isGammaOn = [] { return gTargets->gamma; };
        l.getMipBias = [] { return gTargets->mipBias; };
        l.setMipBias = [](f32 b) { gTargets->mipBias = b; };

        main = static_cast<sMain*>(sMain::DTI.newInstance());
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::path(::testing::TempDir()) / ("zt-capture-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        folder = "C:" + dir.string();
        for (char& c : folder) c = c == '/' ? '\\' : c;
        targets.setColour(2, 2, 39, 4, 0x80);
    }
    void TearDown() override {
        delete main;
        sCapture::sRenderLink = {};
        gTargets = nullptr;
        fs::remove_all(dir);
    }

    sCapture::Settings settings() {
        sCapture::Settings s;
        s.mFolder = folder;
        return s;
    }
    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<u8> read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    FakeTargets targets;
    sCamera camera;
    sCapture capture;
    sMain* main = nullptr;
    fs::path dir;
    std::string folder;
};

TEST_F(CaptureTest, ASeriesOfThreeFramesWritesNumberedFiles) {
    sCapture::Settings s = settings();
    s.mOutputFrames = 3;
    ASSERT_TRUE(capture.start(s));
    std::vector<bool> paused;
    std::vector<size_t> written;
    for (u32 frame = 0; frame < 8 && capture.isCapturing(); ++frame) {
        capture.move();
        paused.push_back(main->mPause);
        written.push_back(files().size());
    }
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_EQ(files(), (std::vector<std::string>{"capture0000-00000.bmp", "capture0000-00001.bmp",
                                                 "capture0000-00002.bmp"}));
    // Held only on the frame with counter 0; from the third frame on one
    // output each frame; the pause comes back one frame before the stop.
    EXPECT_EQ(paused, (std::vector<bool>{true, false, false, false, false}));
    EXPECT_EQ(written, (std::vector<size_t>{0, 0, 1, 2, 3}));
}

TEST_F(CaptureTest, FileNamesFollowTypeTakeAndPlainFlag) {
    struct Case {
        u32 type;
        bool plain;
        u32 frames, take;
        const char* name;
    };
    const Case cases[] = {
        {sCapture::TYPE_BMP, false, 3, 7, "capture0007-00000.bmp"},
        {sCapture::TYPE_TGA, true, 1, 7, "capture.tga"},
        {sCapture::TYPE_JPG, true, 2, 7, "capture-00000.jpg"},
    };
    for (const Case& c : cases) {
        sCapture::Settings s = settings();
        s.mFolder = "C:\\out\\";
        s.mOutputType = c.type;
        s.mPlainName = c.plain;
        s.mOutputFrames = c.frames;
        s.mTakeNumber = c.take;
        ASSERT_TRUE(capture.start(s));
        char name[64];
        ASSERT_TRUE(capture.makeFileName(name, sizeof name));
        EXPECT_EQ(std::string(name), std::string("C:\\out\\") + c.name);
        char small[12];
        EXPECT_FALSE(capture.makeFileName(small, sizeof small));
        capture.stop();
    }
    // No folder: the current one, not the root of the drive.
    sCapture bare;
    char name[64];
    ASSERT_TRUE(bare.makeFileName(name, sizeof name));
    EXPECT_STREQ(name, "capture0000-00000.bmp");
}

TEST_F(CaptureTest, VideoTypesAndMissingTargetsAreRefusedWithAReason) {
    for (u32 type : {u32(sCapture::TYPE_AVI), u32(sCapture::TYPE_WMV)}) {
        sCapture::Settings s = settings();
        s.mOutputType = type;
        const char* why = nullptr;
        EXPECT_FALSE(capture.start(s, &why));
        ASSERT_NE(why, nullptr);
        EXPECT_NE(std::string(why).find("codec"), std::string::npos);
    }
    targets.colour.clear();
    const char* why = nullptr;
    EXPECT_FALSE(capture.start(settings(), &why));
    EXPECT_FALSE(capture.isCapturing());
}

TEST_F(CaptureTest, TemporalSamplesBlendTheJointsAndCameraOverTheFrame) {
    sCapture::Settings s = settings();
    s.mTemporalSamples = 4;
    s.mCameraBlurScale = 1.f;
    ASSERT_TRUE(capture.start(s));
    std::vector<f32> joint, prev;
    for (u32 i = 0; i < 4; ++i) {
        capture.move();
        joint.push_back(camera.mJointBlend);
        prev.push_back(camera.mPrevMatrixBlend);
    }
    EXPECT_EQ(joint, (std::vector<f32>{0.375f, 0.25f, 0.125f, 0.f}));
    EXPECT_EQ(prev, (std::vector<f32>{0.75f, 0.5f, 0.25f, 0.f}));
    capture.stop();
    EXPECT_EQ(camera.mJointBlend, 0.f);
}

TEST_F(CaptureTest, GridCellsJitterAndInterleave) {
    sCapture::Settings s = settings();
    s.mAntiAlias = 3; // 2 x 2 cells
    ASSERT_TRUE(capture.start(s));
    EXPECT_EQ(capture.getOutputWidth(), 4u);
    EXPECT_EQ(capture.getSamplesPerFrame(), 4u);
    const f32 x[4] = {1.f, 0.5f, 1.f, 0.5f}, y[4] = {0.f, 0.f, 0.5f, 0.5f};
    for (u32 i = 0; i < 4; ++i) {
        capture.move();
        EXPECT_EQ(camera.mSubPixelOffset[0], x[i]) << i;
        EXPECT_EQ(camera.mSubPixelOffset[1], y[i]) << i;
    }
    // Cell 3 of a 2 x 2 source lands on the odd columns of the odd rows.
    capture.stop();
    ASSERT_TRUE(capture.start(s));
    ASSERT_TRUE(capture.accumulate(targets.colourImage, 3));
    for (u32 py = 0; py < 4; ++py)
        for (u32 px = 0; px < 4; ++px) EXPECT_EQ(capture.getAccumulation(px, py)[4], (px & py & 1) ? 1u : 0u);
}

TEST_F(CaptureTest, ASourceTwiceTheOutputAddsFourTexelsAndSumsDoNotWrap) {
    targets.setColour(8, 8, 39, 4, 200);
    sCapture::Settings s = settings();
    s.mAntiAlias = 1; // output 4 x 4
    ASSERT_TRUE(capture.start(s));
    ASSERT_TRUE(capture.accumulate(targets.colourImage, 0));
    for (u32 py = 0; py < 4; ++py)
        for (u32 px = 0; px < 4; ++px) ASSERT_EQ(capture.getAccumulation(px, py)[4], 4u);
    // 100 frames of 4 texels of 200: 400 values, past what 16 bits hold.
    for (u32 i = 1; i < 100; ++i) capture.accumulate(targets.colourImage, 0);
    EXPECT_EQ(capture.getAccumulation(2, 3)[0], 400u * 200u);
    EXPECT_EQ(capture.getAccumulation(2, 3)[4], 400u);
    ASSERT_TRUE(capture.writeFrame());
    const std::vector<u8> bmp = read(dir / "capture0000-00000.bmp");
    ASSERT_EQ(bmp.size(), 54u + 4 * 12);
    for (size_t i = 54; i < bmp.size(); ++i) ASSERT_EQ(bmp[i], 200) << i;
}

TEST_F(CaptureTest, TexelsOutsideTheOutputAreLeftOut) {
    sCapture::Settings s = settings();
    s.mAntiAlias = 3; // the start sees 2 x 2: output 4 x 4
    ASSERT_TRUE(capture.start(s));
    targets.setColour(5, 5, 39, 4, 1); // the target grew since
    ASSERT_TRUE(capture.accumulate(targets.colourImage, 3));
    // Reference: the texels whose output column and row fall inside.
    const u32 sx = 4 * 256 / 5;
    u32 inside = 0;
    for (u32 r = 0; r < 5; ++r)
        for (u32 t = 0; t < 5; ++t) inside += ((256 + r * sx) >> 8) < 4 && ((256 + t * sx) >> 8) < 4;
    u32 total = 0;
    for (u32 py = 0; py < 4; ++py)
        for (u32 px = 0; px < 4; ++px) total += capture.getAccumulation(px, py)[4];
    EXPECT_EQ(total, inside);
    EXPECT_EQ(capture.getAccumulation(0, 0)[4], 0u);
}

TEST_F(CaptureTest, TexelFormatsDecodeToEightBitChannels) {
    u8 gamma[256];
    for (u32 i = 0; i < 256; ++i) gamma[i] = u8(255 - i);
    struct Case {
        const char* what;
        u32 format;
        std::vector<u8> texel;
        bool gammaOn;
        u8 want[4];
    };
    auto half = [](u16 h) { return std::vector<u8>{u8(h), u8(h >> 8)}; };
    std::vector<u8> halves;
    for (u16 h : {u16(0x3C00), u16(0x3800), u16(0x4000), u16(0xBC00)}) { // 1, 0.5, 2, -1
        auto b = half(h);
        halves.insert(halves.end(), b.begin(), b.end());
    }
    const u32 ten = 1023u | (512u << 10) | (0u << 20) | (2u << 30);
    const Case cases[] = {
        {"ARGB", 39, {0x10, 0x20, 0x30, 0x40}, false, {0x30, 0x20, 0x10, 0x40}},
        {"ABGR", 7, {0x10, 0x20, 0x30, 0x40}, false, {0x10, 0x20, 0x30, 0x40}},
        {"ARGB through gamma", 45, {0x00, 0x01, 0x02, 0x03}, false, {254, 253, 252, 255}},
        {"10-bit", 6, {u8(ten), u8(ten >> 8), u8(ten >> 16), u8(ten >> 24)}, false, {255, 127, 0, 170}},
        {"half float", 2, halves, false, {255, 127, 255, 255}},
    };
    for (const Case& c : cases) {
        u8 out[4];
        ASSERT_TRUE(sCapture::decodeTexel(c.texel.data(), c.format, gamma, c.gammaOn, out)) << c.what;
        for (u32 k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.want[k]) << c.what << " " << k;
    }
    u8 out[4];
    const u8 texel[8] = {};
    EXPECT_FALSE(sCapture::decodeTexel(texel, 21, gamma, false, out));
    ASSERT_TRUE(capture.start(settings()));
    sCapture::Image other = targets.colourImage;
    other.mFormat = 21;
    EXPECT_FALSE(capture.accumulate(other, 0));
    EXPECT_EQ(capture.getAccumulation(0, 0)[4], 0u);
}

TEST_F(CaptureTest, HeadersMatchHandBuiltOnes) {
    const u8 bgr[6] = {1, 2, 3, 4, 5, 6}; // 1 x 2
    const std::vector<u8> bmp = sCapture::encodeBmp(bgr, 1, 2);
    const u8 bmpHead[54] = {'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                            24, 0};
    ASSERT_EQ(bmp.size(), 62u);
    EXPECT_EQ(std::memcmp(bmp.data(), bmpHead, 54), 0);
    // Bottom row first, each padded to four bytes.
    EXPECT_EQ(std::vector<u8>(bmp.begin() + 54, bmp.end()), (std::vector<u8>{4, 5, 6, 0, 1, 2, 3, 0}));

    const u8 bgra[8] = {1, 2, 3, 4, 5, 6, 7, 8}; // 2 x 1
    const std::vector<u8> tga = sCapture::encodeTga(bgra, 2, 1);
    const u8 tgaHead[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 0};
    ASSERT_EQ(tga.size(), 26u);
    EXPECT_EQ(std::memcmp(tga.data(), tgaHead, 18), 0);

    const f32 depth[2] = {0.5f, 1.f};
    const std::vector<u8> dds = sCapture::encodeDepthDds(depth, 2, 1);
    ASSERT_EQ(dds.size(), 128u + 8);
    auto word = [&](u32 at) { return u32(dds[at]) | u32(dds[at + 1]) << 8 | u32(dds[at + 2]) << 16 | u32(dds[at + 3]) << 24; };
    EXPECT_EQ(word(0), 0x20534444u);
    EXPECT_EQ(word(4), 124u);
    EXPECT_EQ(word(8), 0x100Fu);
    EXPECT_EQ(word(12), 1u);
    EXPECT_EQ(word(16), 2u);
    EXPECT_EQ(word(20), 8u);
    EXPECT_EQ(word(76), 32u);
    EXPECT_EQ(word(80), 4u);
    EXPECT_EQ(word(84), 114u);
    EXPECT_EQ(word(108), 0x1000u);
    f32 v;
    std::memcpy(&v, &dds[128], 4);
    EXPECT_EQ(v, 0.5f);
}

struct JpegReadError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

std::vector<u8> decodeJpeg(const std::vector<u8>& file, u32* w, u32* h) {
    jpeg_decompress_struct info;
    JpegReadError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr i) { std::longjmp(reinterpret_cast<JpegReadError*>(i->err)->jump, 1); };
    std::vector<u8> pixels;
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return {};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, file.data(), file.size());
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    *w = info.output_width;
    *h = info.output_height;
    pixels.resize(size_t(*w) * *h * info.output_components);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &pixels[size_t(info.output_scanline) * *w * info.output_components];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return pixels;
}

TEST_F(CaptureTest, JpegFramesDecodeBackToTheImage) {
    targets.setColour(16, 8, 39, 4, 0);
    for (u32 i = 0; i < 16 * 8; ++i) {
        u8* t = &targets.colour[i * 4];
        t[0] = 40, t[1] = 120, t[2] = 200, t[3] = 255; // B, G, R, A
    }
    sCapture::Settings s = settings();
    s.mOutputType = sCapture::TYPE_JPG;
    ASSERT_TRUE(capture.start(s));
    ASSERT_TRUE(capture.accumulate(targets.colourImage, 0));
    ASSERT_TRUE(capture.writeFrame());
    u32 w = 0, h = 0;
    const std::vector<u8> pixels = decodeJpeg(read(dir / "capture0000-00000.jpg"), &w, &h);
    ASSERT_EQ(w, 16u);
    ASSERT_EQ(h, 8u);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        EXPECT_NEAR(pixels[i], 200, 3);
        EXPECT_NEAR(pixels[i + 1], 120, 3);
        EXPECT_NEAR(pixels[i + 2], 40, 3);
    }
    EXPECT_EQ(files(), std::vector<std::string>{"capture0000-00000.jpg"});
}

TEST_F(CaptureTest, DepthIsSavedBesideEachSubSample) {
    targets.depth = {0xFFFFFF, 0x800000, 0, 0xFF000000u};
    targets.depthImage = {reinterpret_cast<const u8*>(targets.depth.data()), 8, 2, 2, 0};
    sCapture::Settings s = settings();
    s.mCapDepth = true;
    ASSERT_TRUE(capture.start(s));
    for (u32 i = 0; i < 3; ++i) capture.move();
    const std::vector<u8> dds = read(dir / "capture0000-00000.bmp_depth.dds");
    ASSERT_EQ(dds.size(), 128u + 16);
    f32 v[4];
    std::memcpy(v, &dds[128], 16);
    EXPECT_EQ(v[0], 1.f);
    EXPECT_FLOAT_EQ(v[1], f32(0x800000) / 16777215.f);
    EXPECT_EQ(v[2], 0.f);
    EXPECT_EQ(v[3], 0.f); // the top byte is not depth
}

TEST_F(CaptureTest, StopRestoresWhatTheStartChanged) {
    main->mPause = true;
    camera.mBGColor = 0x12345678;
    targets.mipBias = -1.f;
    sCapture::Settings s = settings();
    s.mWarmUpFrames = 2;
    ASSERT_TRUE(capture.start(s));
    capture.move();
    capture.move();
    EXPECT_EQ(targets.locks, 1u); // only the start looked: warm-up frames use nothing
    camera.mBGColor = 0;
    targets.mipBias = 3.f;
    main->mPause = false;
    capture.stop();
    EXPECT_TRUE(main->mPause);
    EXPECT_EQ(camera.mBGColor, 0x12345678u);
    EXPECT_EQ(targets.mipBias, -1.f);
}

} // namespace
