// Fuzz target: the scheduler timeline loader (rScheduler::load), with the
// resource requests of its resource tracks, and the track readers.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtDTI.h"
#include "framework/ZtStream.h"
#include "runtime/rScheduler.h"
#include "runtime/rVibration.h"
#include "runtime/uMotionCamera.h"
#include "tests/runtime/SdlWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// A track as the seeds below list it; sdlFile hands it to the shared writer.
struct TrackSpec {
    u8 type;
    u32 param = 0;
    std::string name = "track";
    u32 classWord = 0;
    std::vector<u32> keys = {};
    std::vector<u8> values = {}; // raw value array (types 6-10, 13, 14)
    std::vector<std::pair<u32, std::string>> resources = {}; // type 11: class id and path
    std::vector<std::string> strings = {};                   // type 12
};

using sdltest::append;

// A timeline of the current version with the tracks' flags set.
std::string sdlFile(const std::vector<TrackSpec>& tracks, u32 frameWord, u32 marker) {
    sdltest::SdlFile file{rScheduler::VERSION, frameWord, marker, {}};
    for (const TrackSpec& t : tracks)
        file.tracks.push_back({.type = t.type,
                               .param = t.param,
                               .name = t.name,
                               .classWord = t.classWord,
                               .keys = t.keys,
                               .values = t.values,
                               .resources = t.resources,
                               .strings = t.strings});
    const std::vector<u8> bytes = file.build();
    return fuzz::bytesOf(bytes.data(), bytes.size());
}

std::vector<u8> words(std::initializer_list<u32> v) {
    std::vector<u8> out;
    for (u32 x : v) append(out, x);
    return out;
}
std::vector<u8> floats(std::initializer_list<f32> v) {
    std::vector<u8> out;
    for (f32 x : v) append(out, x);
    return out;
}

u32 key(u32 frame, u32 mode) { return frame | (mode << rScheduler::KEY_MODE_SHIFT); }

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    using S = rScheduler;
    const u32 unitClass = uMotionCamera::DTI.getId();
    std::vector<TrackSpec> full = {
        {S::TRACK_NAME, 0, "marker"},
        {S::TRACK_UNIT, 3, "camera", unitClass},
        {S::TRACK_SYSTEM, 0, "main", unitClass},
        {S::TRACK_SUB_OBJECT, 1, "mpParent"},
        {S::TRACK_INT, 1, "mCount", 0, {key(0, S::KEY_STEP), key(10, S::KEY_OFFSET)}, words({5, 9})},
        {S::TRACK_VECTOR, 1, "mPos", 0, {key(0, S::KEY_LINEAR), key(20, S::KEY_SPLINE), key(30, S::KEY_SPLINE)},
         floats({0, 0, 0, 1, 1, 2, 3, 1, 4, 5, 6, 1})},
        {S::TRACK_FLOAT, 1, "mFovy", 0, {key(0, S::KEY_LINEAR), key(15, S::KEY_LINEAR)}, floats({45, 60})},
        {S::TRACK_BOOL, 1, "mbActive", 0, {key(0, S::KEY_STEP), key(5, S::KEY_TRIGGER)}, {1, 0}},
        {S::TRACK_UNIT_REF, 1, "mpTarget", 0, {key(0, S::KEY_STEP)}, words({2})},
        {S::TRACK_RESOURCE, 1, "mpList", 0, {key(0, S::KEY_STEP), key(8, S::KEY_STEP)}, {},
         {{rVibration::DTI.getId(), "vib\\missing"}, {rScheduler::DTI.getId(), "sdl\\other"}}},
        {S::TRACK_STRING, 1, "mName", 0, {key(0, S::KEY_STEP)}, {}, {}, {"first"}},
        {S::TRACK_EVENT, 1, "event", 0, {key(3, S::KEY_TRIGGER)}, words({77})},
        {S::TRACK_MATRIX, 1, "mWorld", 0, {key(0, S::KEY_LINEAR)},
         floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})},
    };
    return {
        {"every_track.sdl", sdlFile(full, 40 | S::FLOOR_FRAME_BIT, 0)},
        {"marker.sdl", sdlFile({{S::TRACK_NONE, 0, "", 0, {key(4, 0), key(9, 0)}}, {S::TRACK_NAME, 0, "m"}}, 12, 0)},
        {"empty.sdl", sdlFile({}, 1, 0)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::resourceManager(); // resource tracks request through it
    auto* timeline = static_cast<rScheduler*>(rScheduler::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = timeline->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        volatile u32 sink = timeline->getFrameNum() + timeline->isFloorFrame();
        const u32 tracks = timeline->getTrackNum();
        for (u32 i = 0; i < tracks; ++i) {
            const rScheduler::Track* t = timeline->getTrack(i);
            if (t->mpName != nullptr) sink = sink + u32(t->mpName[0]);
            const u32 keys = t->getKeyNum();
            for (u32 k = 0; k < keys; ++k) {
                sink = sink + t->getKeyFrame(k) + t->getKeyMode(k);
                switch (t->getType()) {
                case rScheduler::TRACK_INT:
                case rScheduler::TRACK_UNIT_REF:
                case rScheduler::TRACK_EVENT: sink = sink + t->getU32(k); break;
                case rScheduler::TRACK_BOOL: sink = sink + t->getU8(k); break;
                case rScheduler::TRACK_FLOAT: sink = sink + u32(t->getF32(k) != 0.f); break;
                case rScheduler::TRACK_VECTOR: sink = sink + u32(t->getF32(k, 3) != 0.f); break;
                case rScheduler::TRACK_MATRIX: sink = sink + u32(t->getF32(k, 15) != 0.f); break;
                case rScheduler::TRACK_STRING:
                    if (t->mpString[k] != nullptr) sink = sink + u32(t->mpString[k][0]);
                    break;
                case rScheduler::TRACK_RESOURCE:
                    if (t->mpResource[k] != nullptr) sink = sink + t->mpResource[k]->getState();
                    break;
                default: break;
                }
            }
        }
        if (const rScheduler::Track* marker = timeline->getMarkerTrack()) {
            for (u32 k = 0; k < marker->mKeyNum; ++k) sink = sink + marker->getKeyFrame(k);
        }
        (void)sink;
    }
    timeline->release();
    fuzz::sweepLogs();
    return 0;
}
