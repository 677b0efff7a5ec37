#include "runtime/sCapture.h"

#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRandom.h"
#include "runtime/sCamera.h"
#include "runtime/sMain.h"
#include "runtime/sResource.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>

ZT_DEFINE_CLASS(sCapture, cSystem, 0, 0);

sCapture* sCapture::sInstance = nullptr;
sCapture::RenderLink sCapture::sRenderLink;

namespace {

constexpr f32 kGammaEncode = 0.45454544f;
// Largest output side a start accepts.
constexpr u32 kMaxOutputSide = 16384;
// Largest number of sub-samples per output frame.
constexpr u32 kMaxSamplesPerFrame = 1u << 16;

const char* extensionOf(u32 type) {
    static const char* const kExtensions[] = {"avi", "bmp", "tga", "wmv", "jpg"};
    return type < 5 ? kExtensions[type] : "";
}

void put16(std::vector<u8>& b, u32 v) {
    b.push_back(u8(v));
    b.push_back(u8(v >> 8));
}
void put32(std::vector<u8>& b, u32 v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

bool gammaOn() { return sCapture::sRenderLink.isGammaOn != nullptr && sCapture::sRenderLink.isGammaOn(); }

void makeGammaTable(bool on, u8 table[256]) {
    for (u32 v = 0; v < 256; ++v) table[v] = on ? u8(255.f * std::pow(f32(v) / 255.f, kGammaEncode)) : u8(v);
}

u8 toByte(f32 v) {
    // Out of range or not a number saturates.
    if (!(v >= 0.f && v <= 255.f)) return 255;
    return u8(v);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

sCapture::sCapture() {
    sInstance = this;
    if (const sMain* main = sMain::get()) mFrameRate = main->mFps;
    if (const sResource* resources = sResource::get()) mFolder = resources->mResourcePath.c_str();
}

sCapture::~sCapture() {
    if (sInstance == this) sInstance = nullptr;
}

void sCapture::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    list->addProperty(ZtProperty::member("mCapDepth", ZtProperty::TYPE_BOOL, this, &mCapDepth));
}

u32 sCapture::gridSize(u32 antiAlias) {
    switch (antiAlias) {
    case 3: return 2;
    case 4: return 4;
    case 5: return 8;
    case 6: return 16;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Start and stop

bool sCapture::start(const Settings& s, const char** why) {
    auto refuse = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (mCapturing) return refuse("a capture is already running");
    if (s.mOutputType == TYPE_AVI || s.mOutputType == TYPE_WMV)
        return refuse("video capture needs a video codec, which this program does not carry");
    if (s.mOutputType > TYPE_JPG) return refuse("unknown output type");
    if (s.mSpatialSamples == 0 || s.mTemporalSamples == 0 || s.mOutputFrames == 0)
        return refuse("sample and frame counts must be at least 1");
    Image source = {};
    if (sRenderLink.lockCaptureTarget == nullptr || !sRenderLink.lockCaptureTarget(&source))
        return refuse("there is no capture target");
    if (sRenderLink.unlockCaptureTarget != nullptr) sRenderLink.unlockCaptureTarget();

    const u32 n = gridSize(s.mAntiAlias);
    const u64 cells = n != 0 ? u64(n) * n : 1;
    u64 width = source.mWidth, height = source.mHeight;
    if (s.mAntiAlias == 1) width /= 2, height /= 2;
    else if (s.mAntiAlias == 2) width /= 4, height /= 4;
    else if (n != 0) width *= n, height *= n;
    if (width == 0 || height == 0 || width > kMaxOutputSide || height > kMaxOutputSide)
        return refuse("the output image has no pixels or is too large");
    const u64 samples = u64(s.mSpatialSamples) * s.mTemporalSamples * cells;
    if (samples > kMaxSamplesPerFrame) return refuse("too many samples per output frame");

    mOutputType = s.mOutputType;
    mAntiAlias = s.mAntiAlias;
    mSpatialSamples = s.mSpatialSamples;
    mTemporalSamples = s.mTemporalSamples;
    mOutputFrames = s.mOutputFrames;
    mSamplesPerFrame = u32(samples);
    mSampleCounter = -s32(s.mWarmUpFrames > 0x7FFFFFFF ? 0x7FFFFFFF : s.mWarmUpFrames);
    mPlainName = s.mPlainName;
    mTakeNumber = s.mTakeNumber;
    if (!s.mFolder.empty()) mFolder = s.mFolder;
    mPrefix = s.mPrefix;
    mAlphaMode = s.mAlphaMode;
    mKeepAlpha = s.mKeepAlpha;
    mCameraBlurScale = s.mCameraBlurScale;
    mJointBlurScale = s.mJointBlurScale;
    mJpegQuality = s.mJpegQuality == 0 || s.mJpegQuality > 100 ? 90 : s.mJpegQuality;
    mCapDepth = s.mCapDepth;
    mSourceWidth = source.mWidth;
    mSourceHeight = source.mHeight;
    mOutputWidth = u32(width);
    mOutputHeight = u32(height);
    mFrameNumber = 0;
    mAccumulation.assign(size_t(width) * size_t(height) * 5, 0);

    if (sMain* main = sMain::get()) {
        mSavedPause = main->mPause;
        mSavedFrameWait = main->getFrameWait();
        // Frames are rendered as fast as they come.
        main->setFrameWait(false);
    }
    if (const sCamera* camera = sCamera::get()) mSavedBGColor = camera->mBGColor;
    if (sRenderLink.getMipBias != nullptr) mSavedMipBias = sRenderLink.getMipBias();
    mCapturing = true;
    return true;
}

bool sCapture::stop() {
    mCapturing = false;
    if (sMain* main = sMain::get()) {
        main->setFrameWait(mSavedFrameWait);
        main->resetFrame();
        main->mPause = mSavedPause;
    }
    if (sCamera* camera = sCamera::get()) {
        camera->mSubPixelOffset[0] = camera->mSubPixelOffset[1] = 0.f;
        camera->mPrevMatrixBlend = 0.f;
        camera->mJointBlend = 0.f;
        camera->mBGColor = mSavedBGColor;
    }
    if (sRenderLink.setMipBias != nullptr) sRenderLink.setMipBias(mSavedMipBias);
    mAccumulation.clear();
    mAccumulation.shrink_to_fit();
    return true;
}

// ---------------------------------------------------------------------------
// The frame step

void sCapture::move() {
    if (!mCapturing) return;
    if (mSampleCounter < 0) {
        ++mSampleCounter;
        return;
    }
    const u32 spo = mSamplesPerFrame;
    const u32 counter = u32(mSampleCounter);
    if (counter >= 2) {
        const u32 q = (counter - 2) % spo;
        if (mCapDepth) {
            char name[NAME_SIZE];
            if (makeFileName(name, sizeof name)) {
                char path[NAME_SIZE];
                const int n = std::snprintf(path, sizeof path, "%s_depth.dds", name);
                if (n >= 0 && u32(n) < sizeof path) saveDepth(path);
            }
        }
        Image source = {};
        if (sRenderLink.lockCaptureTarget != nullptr && sRenderLink.lockCaptureTarget(&source)) {
            accumulate(source, q / (mSpatialSamples * mTemporalSamples));
            if (sRenderLink.unlockCaptureTarget != nullptr) sRenderLink.unlockCaptureTarget();
        }
        if (q == spo - 1) writeFrame();
    }

    // The next sub-sample.
    const u32 q = counter % spo;
    const u32 i = q % mSpatialSamples;
    const u32 j = (q / mSpatialSamples) % mTemporalSamples;
    const u32 c = q / (mSpatialSamples * mTemporalSamples);
    f32 jx = 0.f, jy = 0.f, cell = 1.f;
    if (const u32 n = gridSize(mAntiAlias)) {
        cell = 1.f / f32(n);
        jx = f32(c % n) * cell;
        jy = f32(c / n) * cell;
    }
    if (mSpatialSamples > 1) {
        const u32 m = u32(std::floor(std::sqrt(f64(mSpatialSamples))));
        jx += (f32(f64(gZtRandom.next()) / 4294967296.0) + f32(i % m)) / f32(m) * cell;
        jy += (f32(f64(gZtRandom.next()) / 4294967296.0) + f32(i / m)) / f32(m) * cell;
    }
    const f32 blend = 1.f - f32(j + 1) / f32(mTemporalSamples);
    if (sCamera* camera = sCamera::get()) {
        camera->mSubPixelOffset[0] = 1.f - jx;
        camera->mSubPixelOffset[1] = jy;
        camera->mPrevMatrixBlend = blend * mCameraBlurScale;
        camera->mJointBlend = blend * mJointBlurScale;
    }
    sMain* main = sMain::get();
    if (main != nullptr) main->mPause = !(counter != 0 && counter % spo == 0);

    ++mSampleCounter;
    const u64 end = u64(mOutputFrames) * spo;
    if (u64(mSampleCounter) == end + 1 && main != nullptr) main->mPause = mSavedPause;
    if (u64(mSampleCounter) == end + 2) stop();
}

// ---------------------------------------------------------------------------
// Accumulation

f32 sCapture::halfToFloat(u16 h) {
    const u32 sign = u32(h >> 15) << 31;
    const u32 exponent = (h >> 10) & 31;
    const u32 mantissa = h & 0x3FF;
    u32 bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            f32 v = std::ldexp(f32(mantissa), -24);
            return sign != 0 ? -v : v;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    }
    f32 v;
    std::memcpy(&v, &bits, 4);
    return v;
}

bool sCapture::decodeTexel(const u8* p, u32 format, const u8 gamma[256], bool gammaOn, u8 out[4]) {
    switch (format) {
    case 39:
    case 40: // A8R8G8B8 / X8R8G8B8: bytes B, G, R, A
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
        return true;
    case 7:
    case 9: // A8B8G8R8 / X8B8G8R8: bytes R, G, B, A
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
        return true;
    case 45:
        out[0] = gamma[p[1]], out[1] = gamma[p[2]], out[2] = gamma[p[3]], out[3] = gamma[p[0]];
        return true;
    case 6:
    case 46: { // A2B10G10R10
        u32 w;
        std::memcpy(&w, p, 4);
        for (u32 k = 0; k < 3; ++k) {
            f32 v = f32((w >> (10 * k)) & 0x3FF) / 1023.f;
            if (gammaOn) v = std::pow(v, kGammaEncode);
            out[k] = toByte(v * 255.f);
        }
        out[3] = toByte(f32(w >> 30) * 0.33333334f * 255.f);
        return true;
    }
    case 2:
    case 38: // A16B16G16R16F: R, G, B, A halves
        for (u32 k = 0; k < 4; ++k) {
            u16 h;
            std::memcpy(&h, p + 2 * k, 2);
            out[k] = toByte(halfToFloat(h) * 255.f);
        }
        return true;
    default: return false;
    }
}

bool sCapture::accumulate(const Image& source, u32 cell) {
    u32 bytes;
    switch (source.mFormat) {
    case 39: case 40: case 7: case 9: case 45: case 6: case 46: bytes = 4; break;
    case 2: case 38: bytes = 8; break;
    default: return false;
    }
    if (source.mpData == nullptr || source.mWidth == 0 || source.mHeight == 0 || mOutputWidth == 0) return true;
    u8 gamma[256];
    const bool on = gammaOn();
    makeGammaTable(on, gamma);
    const u32 sx = u32((u64(mOutputWidth) * 256) / source.mWidth);
    const u32 sy = u32((u64(mOutputHeight) * 256) / source.mHeight);
    u32 ox = 0, oy = 0;
    if (const u32 n = gridSize(mAntiAlias)) {
        ox = (cell % n) * 256;
        oy = ((cell / n) % n) * 256;
    }
    for (u32 r = 0; r < source.mHeight; ++r) {
        // Rows and columns past the output (a source larger than the start
        // saw, or a grid offset at the edge) are left out.
        const u64 y = (u64(oy) + u64(r) * sy) >> 8;
        if (y >= mOutputHeight) continue;
        const u8* row = source.mpData + size_t(r) * source.mPitch;
        u32* out = &mAccumulation[size_t(y) * mOutputWidth * 5];
        for (u32 t = 0; t < source.mWidth; ++t) {
            const u64 x = (u64(ox) + u64(t) * sx) >> 8;
            if (x >= mOutputWidth) continue;
            u8 v[4];
            decodeTexel(row + size_t(t) * bytes, source.mFormat, gamma, on, v);
            u32* pixel = out + x * 5;
            pixel[0] += v[0];
            pixel[1] += v[1];
            pixel[2] += v[2];
            pixel[3] += v[3];
            ++pixel[4];
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// Output

bool sCapture::makeFileName(char* out, u32 size) const {
    // Without a folder the files go to the current folder (not the root of
    // the drive, which a leading backslash would name).
    std::string folder = mFolder;
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (!folder.empty()) folder += '\\';
    const char* ext = extensionOf(mOutputType);
    int n;
    if (mOutputType == TYPE_AVI || mOutputType == TYPE_WMV) {
        n = std::snprintf(out, size, "%s%s%04u.%s", folder.c_str(), mPrefix.c_str(), mTakeNumber, ext);
    } else if (!mPlainName) {
        n = std::snprintf(out, size, "%s%s%04u-%05u.%s", folder.c_str(), mPrefix.c_str(), mTakeNumber, mFrameNumber,
                          ext);
    } else if (mOutputFrames == 1) {
        n = std::snprintf(out, size, "%s%s.%s", folder.c_str(), mPrefix.c_str(), ext);
    } else {
        n = std::snprintf(out, size, "%s%s-%05u.%s", folder.c_str(), mPrefix.c_str(), mFrameNumber, ext);
    }
    return n >= 0 && u32(n) < size;
}

bool sCapture::writeFile(const char* path, const std::vector<u8>& bytes) {
    if (bytes.empty()) return false;
    ZtFile file;
    if (!file.open(path, ZtFile::MODE_WRITE)) return false;
    const bool ok = file.write(bytes.data(), u32(bytes.size())) == bytes.size();
    file.close();
    return ok;
}

bool sCapture::writeFrame() {
    const u32 w = mOutputWidth, h = mOutputHeight;
    if (w == 0 || mAccumulation.empty()) return false;
    const bool tga = mOutputType == TYPE_TGA;
    const u32 bpp = tga ? 4 : 3;
    std::vector<u8> rows(size_t(w) * h * bpp);
    const bool on = gammaOn();
    for (u32 y = 0; y < h; ++y) {
        for (u32 x = 0; x < w; ++x) {
            const u32* p = getAccumulation(x, y);
            u8 c[4];
            for (u32 k = 0; k < 4; ++k) {
                const u32 v = p[4] != 0 ? p[k] / p[4] : 0;
                c[k] = u8(v > 255 ? 255 : v);
            }
            u8* o = &rows[(size_t(y) * w + x) * bpp];
            if (tga && mAlphaMode == 1) {
                // Colour divided by coverage.
                f32 r = c[0] / 255.f, g = c[1] / 255.f, b = c[2] / 255.f;
                const f32 a = c[3] / 255.f;
                if (on) r = std::pow(r, 2.2f), g = std::pow(g, 2.2f), b = std::pow(b, 2.2f);
                if (a < 1.f) {
                    r /= 1.f - a, g /= 1.f - a, b /= 1.f - a;
                    const f32 m = std::fmax(std::fmax(r, g), std::fmax(b, 1.f));
                    r /= m, g /= m, b /= m;
                }
                if (on) r = std::pow(r, kGammaEncode), g = std::pow(g, kGammaEncode), b = std::pow(b, kGammaEncode);
                c[0] = toByte(255.f * r), c[1] = toByte(255.f * g), c[2] = toByte(255.f * b);
                c[3] = toByte(255.f * (1.f - a));
            }
            o[0] = c[2];
            o[1] = c[1];
            o[2] = c[0];
            if (tga) o[3] = mKeepAlpha ? c[3] : 255;
        }
    }
    char name[NAME_SIZE];
    bool ok = makeFileName(name, sizeof name);
    if (ok) {
        std::vector<u8> file;
        switch (mOutputType) {
        case TYPE_BMP: file = encodeBmp(rows.data(), w, h); break;
        case TYPE_TGA: file = encodeTga(rows.data(), w, h); break;
        case TYPE_JPG: file = encodeJpeg(rows.data(), w, h, mJpegQuality); break;
        default: break;
        }
        ok = writeFile(name, file);
    }
    ++mFrameNumber;
    std::fill(mAccumulation.begin(), mAccumulation.end(), 0u);
    return ok;
}

void sCapture::saveDepth(const char* path) {
    Image depth = {};
    if (sRenderLink.lockDepthTarget == nullptr || !sRenderLink.lockDepthTarget(&depth)) return;
    std::vector<f32> values(size_t(depth.mWidth) * depth.mHeight);
    for (u32 y = 0; y < depth.mHeight; ++y) {
        for (u32 x = 0; x < depth.mWidth; ++x) {
            u32 texel;
            std::memcpy(&texel, depth.mpData + size_t(y) * depth.mPitch + size_t(x) * 4, 4);
            values[size_t(y) * depth.mWidth + x] = f32(texel & 0xFFFFFF) / 16777215.f;
        }
    }
    if (sRenderLink.unlockDepthTarget != nullptr) sRenderLink.unlockDepthTarget();
    writeFile(path, encodeDepthDds(values.data(), depth.mWidth, depth.mHeight));
}

// ---------------------------------------------------------------------------
// Encoders

std::vector<u8> sCapture::encodeBmp(const u8* bgr, u32 width, u32 height) {
    const u32 rowSize = (width * 3 + 3) & ~3u;
    std::vector<u8> b;
    b.reserve(54 + size_t(rowSize) * height);
    put16(b, 19778);
    put32(b, rowSize * height + 54);
    put16(b, 0);
    put16(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, width);
    put32(b, height);
    put16(b, 1);
    put16(b, 24);
    for (u32 i = 0; i < 6; ++i) put32(b, 0);
    for (u32 y = height; y > 0; --y) {
        const u8* row = bgr + size_t(y - 1) * width * 3;
        b.insert(b.end(), row, row + size_t(width) * 3);
        b.insert(b.end(), rowSize - width * 3, 0);
    }
    return b;
}

std::vector<u8> sCapture::encodeTga(const u8* bgra, u32 width, u32 height) {
    std::vector<u8> b;
    if (width > 0xFFFF || height > 0xFFFF) return b;
    b.reserve(18 + size_t(width) * height * 4);
    b.push_back(0); // id length
    b.push_back(0); // colour-map type
    b.push_back(2); // uncompressed true colour
    put16(b, 0);
    put16(b, 0);
    b.push_back(0);
    put16(b, 0);
    put16(b, 0);
    put16(b, width);
    put16(b, height);
    b.push_back(32);
    b.push_back(0);
    for (u32 y = height; y > 0; --y) {
        const u8* row = bgra + size_t(y - 1) * width * 4;
        b.insert(b.end(), row, row + size_t(width) * 4);
    }
    return b;
}

std::vector<u8> sCapture::encodeDepthDds(const f32* depth, u32 width, u32 height) {
    std::vector<u8> b;
    b.reserve(128 + size_t(width) * height * 4);
    put32(b, 0x20534444); // "DDS "
    put32(b, 124);
    put32(b, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000); // caps, height, width, pitch, pixel format
    put32(b, height);
    put32(b, width);
    put32(b, width * 4);
    put32(b, 0); // depth
    put32(b, 0); // mip levels
    for (u32 i = 0; i < 11; ++i) put32(b, 0);
    put32(b, 32);  // pixel format size
    put32(b, 0x4); // four-character code
    put32(b, 114); // one 32-bit float channel
    for (u32 i = 0; i < 5; ++i) put32(b, 0);
    put32(b, 0x1000); // texture
    for (u32 i = 0; i < 4; ++i) put32(b, 0);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
        u32 bits;
        std::memcpy(&bits, &depth[i], 4);
        put32(b, bits);
    }
    return b;
}

namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void jpegFail(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void jpegQuiet(j_common_ptr, int) {}

} // namespace

std::vector<u8> sCapture::encodeJpeg(const u8* bgr, u32 width, u32 height, u32 quality) {
    std::vector<u8> result;
    if (width == 0 || height == 0 || width > 65500 || height > 65500) return result;
    jpeg_compress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = &jpegFail;
    error.manager.emit_message = &jpegQuiet;
    // The encoder's output lives outside this frame: after an error jump it
    // is read from memory, never from a register.
    struct Output {
        unsigned char* buffer = nullptr;
        unsigned long size = 0;
    };
    const std::unique_ptr<Output> out = std::make_unique<Output>();
    std::vector<u8> row(size_t(width) * 3);
    if (setjmp(error.jump) != 0) {
        jpeg_destroy_compress(&info);
        std::free(out->buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out->buffer, &out->size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, int(quality), TRUE);
    jpeg_start_compress(&info, TRUE);
    for (u32 y = 0; y < height; ++y) {
        const u8* in = bgr + size_t(y) * width * 3;
        for (u32 x = 0; x < width; ++x) {
            row[x * 3 + 0] = in[x * 3 + 2];
            row[x * 3 + 1] = in[x * 3 + 1];
            row[x * 3 + 2] = in[x * 3 + 0];
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&info, &pointer, 1);
    }
    jpeg_finish_compress(&info);
    result.assign(out->buffer, out->buffer + out->size);
    jpeg_destroy_compress(&info);
    std::free(out->buffer);
    return result;
}
