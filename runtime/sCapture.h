#pragma once
// Screen capture.
//
// sCapture records the rendered frames into image files with supersampled
// anti-aliasing and motion blur. While a capture runs it holds the game
// still for all sub-samples of one output frame, shifts the camera by a
// sub-pixel jitter and a motion-blur time fraction for each sub-sample, adds
// each rendered frame into an accumulation image and, when all sub-samples
// of an output frame are in, divides and writes the result as BMP, TGA or
// JPEG. Each sub-sample's depth buffer can also be written as a DDS file.
//
// Accumulation: each output pixel holds four 32-bit sums (R, G, B, A of
// 8-bit values) and the number of source texels added into it, so no sum
// wraps and each pixel is divided by what it received. How the anti-alias
// modes shape the output:
//   modes 1 and 2: the output is the source halved (1) or quartered (2) in
//     each direction, so 4 or 16 source texels meet in each output pixel;
//   modes 3-6: a grid of 2, 4, 8 or 16 cells a side; each cell renders with
//     its own sub-pixel jitter and its texels are interleaved into an output
//     that many times larger than the source;
//   other modes: the output is the source size.
//
// Video outputs ("avi", "wmv") need codecs the program does not carry:
// a start with them is refused and says why.
//
// The render target and depth target are read through RenderLink, which the
// render layer fills; an empty link captures nothing. Game thread only.

#include "runtime/cSystem.h"

#include <string>
#include <vector>

class sCapture : public cSystem {
    ZT_OBJECT(sCapture)

public:
    enum OutputType : u32 { TYPE_AVI = 0, TYPE_BMP = 1, TYPE_TGA = 2, TYPE_WMV = 3, TYPE_JPG = 4 };
    static constexpr u32 NAME_SIZE = 512;

    // A locked target: rows of `pitch` bytes.
    struct Image {
        const u8* mpData;
        u32 mPitch;
        u32 mWidth;
        u32 mHeight;
        // Engine format code: 39, 40 ARGB8; 7, 9 ABGR8; 45 (bytes A, R, G, B
        // through the gamma table); 6, 46 ABGR 10-bit; 2, 38 ABGR half float;
        // for the depth target, 24-bit depth in 32-bit texels.
        u32 mFormat;
    };

    struct RenderLink {
        // The capture target (colour) and the depth target; false when
        // there is none or it cannot be locked.
        bool (*lockCaptureTarget)(Image* out) = nullptr;
        void (*unlockCaptureTarget)() = nullptr;
        bool (*lockDepthTarget)(Image* out) = nullptr;
        void (*unlockDepthTarget)() = nullptr;
        // The render system's gamma switch.
        bool (*isGammaOn)() = nullptr;
        // The render system's mip bias.
        f32 (*getMipBias)() = nullptr;
        void (*setMipBias)(f32 bias) = nullptr;
    };
    static RenderLink sRenderLink;

    // What a start sets.
    struct Settings {
        u32 mOutputType = TYPE_BMP;
        u32 mAntiAlias = 0;
        u32 mSpatialSamples = 1;
        u32 mTemporalSamples = 1;
        u32 mOutputFrames = 1;
        // Frames rendered before capture begins (nothing of them is used).
        u32 mWarmUpFrames = 0;
        bool mPlainName = false;
        u32 mTakeNumber = 0;
        // Empty: the resource manager's resource path.
        std::string mFolder;
        std::string mPrefix = "capture";
        u32 mAlphaMode = 0;
        bool mKeepAlpha = true;
        f32 mCameraBlurScale = 0.f;
        f32 mJointBlurScale = 0.5f;
        u32 mJpegQuality = 90;
        bool mCapDepth = false;
    };

    sCapture();
    ~sCapture() override;

    static sCapture* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    void move() override;

    // Starts a capture of `settings` over a source of the capture target's
    // size. False, with the reason in *why (may be null), when it cannot
    // start: already capturing, a video type, no capture target, counts of
    // zero or an output of no pixels.
    bool start(const Settings& settings, const char** why = nullptr);
    // Ends a capture and restores what it changed; true.
    bool stop();
    // The output path of the current state; false when it does not fit.
    bool makeFileName(char* out, u32 size) const;
    // Divides the accumulation image, writes one output frame, starts the
    // next one. False when the file could not be made.
    bool writeFrame();
    // Adds one rendered frame of sub-sample cell `cell` into the
    // accumulation image; false for an unaccepted format.
    bool accumulate(const Image& source, u32 cell);

    // ---- Encoders (rows of the output, top row first, 3 or 4 bytes a pixel B, G, R, A) ----

    static std::vector<u8> encodeBmp(const u8* bgr, u32 width, u32 height);
    static std::vector<u8> encodeTga(const u8* bgra, u32 width, u32 height);
    static std::vector<u8> encodeDepthDds(const f32* depth, u32 width, u32 height);
    // Empty on failure.
    static std::vector<u8> encodeJpeg(const u8* bgr, u32 width, u32 height, u32 quality);
    // The four 8-bit values R, G, B, A of a texel; false for an unaccepted format.
    static bool decodeTexel(const u8* texel, u32 format, const u8 gamma[256], bool gammaOn, u8 out[4]);
    static f32 halfToFloat(u16 half);

    bool isCapturing() const { return mCapturing; }
    s32 getSampleCounter() const { return mSampleCounter; }
    u32 getSamplesPerFrame() const { return mSamplesPerFrame; }
    u32 getFrameNumber() const { return mFrameNumber; }
    u32 getOutputWidth() const { return mOutputWidth; }
    u32 getOutputHeight() const { return mOutputHeight; }
    // Sums and count of an accumulation pixel: R, G, B, A, count.
    const u32* getAccumulation(u32 x, u32 y) const { return &mAccumulation[(size_t(y) * mOutputWidth + x) * 5]; }

    bool mCapDepth = false;

private:
    static u32 gridSize(u32 antiAlias);
    void saveDepth(const char* path);
    bool writeFile(const char* path, const std::vector<u8>& bytes);

    static sCapture* sInstance;

    bool mKeepAlpha = true;
    std::string mFolder;
    std::string mPrefix = "capture";
    u32 mAlphaMode = 0;
    u32 mOutputType = TYPE_BMP;
    f32 mFrameRate = 60.f;
    u32 mAntiAlias = 0;
    u32 mSpatialSamples = 1;
    u32 mTemporalSamples = 1;
    f32 mCameraBlurScale = 0.f;
    f32 mJointBlurScale = 0.5f;
    u32 mSavedBGColor = 0;
    u32 mOutputFrames = 1;
    s32 mSampleCounter = 0;
    u32 mSamplesPerFrame = 1;
    bool mCapturing = false;
    bool mSavedFrameWait = false;
    bool mSavedPause = false;
    bool mPlainName = false;
    f32 mSavedMipBias = 0.f;
    u32 mTakeNumber = 0;
    u32 mFrameNumber = 0;
    u32 mSourceWidth = 0;
    u32 mSourceHeight = 0;
    u32 mOutputWidth = 0;
    u32 mOutputHeight = 0;
    u32 mJpegQuality = 90;
    // Per output pixel: R, G, B, A sums and the count of texels added.
    std::vector<u32> mAccumulation;
};
