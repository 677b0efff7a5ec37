// Fuzz target: the camera list loader (rCameraList::load) and its key-frame
// track readers, which play every loaded cut forward and back.

#include "tests/fuzz/FuzzKit.h"

#include "runtime/rCameraList.h"
#include "tests/runtime/CameraListTestData.h"

#include <cstring>

namespace {

using namespace camtest;

// Keys of a quantised encoding: `count` keys of the encoding's size, all
// lasting 3 frames but the last.
VecTrack quantised(u8 encoding, u32 count) {
    VecTrack t;
    t.encoding = encoding;
    t.scaleBias = true;
    t.scale = ZtVector4(0.01f, 0.02f, 0.03f, 0.04f);
    t.bias = ZtVector4(-1.f, 0.f, 1.f, 0.5f);
    const u32 keySize = cKeyTrackVector::getKeySize(encoding);
    for (u32 k = 0; k < count; ++k) {
        std::vector<u8> key(keySize, 0);
        for (u32 i = 0; i < keySize; ++i) key[i] = u8(0x11 * (k + 1) + i);
        const bool last = k + 1 == count;
        // Find bytes that give the wanted duration by decoding: clear the
        // duration of the last key, keep a small one elsewhere.
        for (u32 tries = 0; tries < 256; ++tries) {
            const u32 d = cKeyTrackVector::getKeyDuration(encoding, key.data());
            if (last ? d == 0 : (d != 0 && d < 16)) break;
            key[keySize - 1] = u8(last ? 0 : tries + 1);
            if (tries > 0) key[keySize - 1 - (tries % keySize)] ^= 0x80;
        }
        t.keys.insert(t.keys.end(), key.begin(), key.end());
    }
    return t;
}

std::string lcm(LcmBuilder& b) { return fuzz::bytesOf(b.bytes().data(), b.bytes().size()); }

std::vector<FuzzSeed> makeSeeds() {
    std::vector<FuzzSeed> seeds;
    {
        LcmBuilder b(2);
        CutSpec cut;
        cut.frameCount = 30;
        cut.eye = vec3Keys({{0, 1, 2, 10}, {3, 4, 5, 10}, {6, 7, 8, 0}});
        cut.target = vec3Keys({{0, 0, 10, 15}, {0, 0, 20, 0}});
        cut.rotation = rotFrames({{0, 0, 0, 1}, {0, 0.1f, 0, 0.99f}, {0, 0.2f, 0, 0.98f}});
        cut.fov = fovKeys({{45.f, 20}, {60.f, 0}});
        b.addCut(0, cut);
        CutSpec still;
        still.frameCount = 1;
        still.fovType = 1;
        still.eye = constant(ZtVector4(1, 2, 3, 0));
        still.target = constant(ZtVector4(0, 0, 0, 0));
        still.rotation = constant(ZtVector4(0, 0, 0, 1));
        still.fov = fovConstant(50.f);
        b.addCut(1, still);
        seeds.push_back({"keys_and_constants.lcm", lcm(b)});
    }
    {
        // One cut per quantised encoding, an empty slot between them.
        const u8 encodings[] = {cKeyTrackVector::KEY_VEC_U16, cKeyTrackVector::KEY_VEC_U8,
                                cKeyTrackVector::KEY_ROT_S14, cKeyTrackVector::KEY_ROT_U7,
                                cKeyTrackVector::KEY_ROT_X,   cKeyTrackVector::KEY_ROT_Y,
                                cKeyTrackVector::KEY_ROT_Z,   cKeyTrackVector::KEY_ROT_U11,
                                cKeyTrackVector::KEY_ROT_U9};
        const u16 n = sizeof(encodings);
        LcmBuilder b(u16(2 * n));
        for (u16 i = 0; i < n; ++i) {
            CutSpec cut;
            cut.frameCount = 12;
            cut.eye = quantised(cKeyTrackVector::isRotation(encodings[i]) ? u8(cKeyTrackVector::KEY_VEC_U16)
                                                                          : encodings[i],
                                3);
            cut.target = constant(ZtVector4(0, 1, 0, 0));
            cut.rotation = cKeyTrackVector::isRotation(encodings[i]) ? quantised(encodings[i], 4)
                                                                     : constant(ZtVector4(0, 0, 0, 1));
            FloatTrack fov;
            fov.type = cKeyTrackFloat::KEY_FRAME;
            for (u32 f = 0; f < 12; ++f) appendF(fov.keys, 40.f + f32(f));
            cut.fov = fov;
            b.addCut(u32(2 * i), cut);
        }
        seeds.push_back({"quantised.lcm", lcm(b)});
    }
    {
        LcmBuilder b(3);
        seeds.push_back({"no_cuts.lcm", lcm(b)});
    }
    return seeds;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() { return makeSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* list = static_cast<rCameraList*>(rCameraList::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = list->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        const u32 cuts = list->getCutCount() < 64 ? list->getCutCount() : 64;
        volatile f32 sink = 0.f;
        for (u32 i = 0; i < cuts; ++i) {
            const rCameraList::Cut* cut = list->getCut(i);
            if (cut == nullptr) continue;
            // Forward over the cut and past its end, then back to the start.
            const f32 frames[] = {0.f, 0.5f, 1.f, 2.f, 7.25f, f32(cut->mFrameCount) - 1.f, f32(cut->mFrameCount) + 3.f,
                                  3.f, 0.f, 1e9f};
            cKeyTrackVector eye, target, rotation;
            cKeyTrackFloat fov;
            eye.bind(&cut->mEye);
            target.bind(&cut->mTarget);
            rotation.bind(&cut->mRotation);
            fov.bind(&cut->mFov);
            for (f32 f : frames) {
                sink = sink + eye.evaluate(f).x + target.evaluate(f).y + rotation.evaluate(f).w + fov.evaluate(f);
                sink = sink + rCameraList::sampleCutEye(cut, f).z + rCameraList::sampleCutTarget(cut, f).x +
                       rCameraList::sampleCutRotation(cut, f).y;
            }
        }
        (void)sink;
    }
    list->release();
    fuzz::sweepLogs();
    return 0;
}
