// Fuzz target: the scheduler timeline loader (rScheduler::load), with the
// resource requests of its resource tracks, and the track readers.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtDTI.h"
#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"
#include "runtime/rScheduler.h"
#include "runtime/rVibration.h"
#include "runtime/uMotionCamera.h"

#include <string>
#include <utility>
#include <vector>

namespace {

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

template <class T>
void append(std::vector<u8>& out, const T& v) {
    const u8* p = reinterpret_cast<const u8*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// A timeline written with the framework's stream writer: header, track
// records, key tables and value arrays, then the pool.
std::string sdlFile(const std::vector<TrackSpec>& tracks, u32 frameWord, u32 marker) {
    const u32 n = u32(tracks.size());
    std::vector<u8> pool(1, 0);
    auto addString = [&pool](const std::string& s) {
        const u32 offset = u32(pool.size());
        pool.insert(pool.end(), s.begin(), s.end());
        pool.push_back(0);
        return offset;
    };
    std::vector<u8> data;
    const u32 dataStart = rScheduler::HEADER_SIZE + n * rScheduler::TRACK_SIZE;
    struct Rec {
        u32 name, key, value;
        u16 count;
    };
    std::vector<Rec> recs;
    for (const TrackSpec& t : tracks) {
        Rec r{addString(t.name), 0, 0, u16(t.keys.size())};
        r.key = dataStart + u32(data.size());
        for (u32 k : t.keys) append(data, k);
        r.value = dataStart + u32(data.size());
        if (t.type == rScheduler::TRACK_RESOURCE) {
            for (const auto& [id, path] : t.resources) {
                const u32 offset = u32(pool.size());
                append(pool, id);
                pool.insert(pool.end(), path.begin(), path.end());
                pool.push_back(0);
                append(data, offset);
            }
        } else if (t.type == rScheduler::TRACK_STRING) {
            for (const std::string& s : t.strings) append(data, addString(s));
        } else {
            data.insert(data.end(), t.values.begin(), t.values.end());
        }
        recs.push_back(r);
    }
    const u32 poolOffset = dataStart + u32(data.size());

    ZtMemoryStream stream;
    {
        ZtStreamWriter w(&stream, 256);
        w.writeU32(rScheduler::MAGIC);
        w.writeU16(u16(rScheduler::VERSION));
        w.writeU16(u16(n));
        w.writeU32(0);
        w.writeU32(frameWord);
        w.writeU32(marker);
        w.writeU32(poolOffset);
        for (u32 i = 0; i < n; ++i) {
            const TrackSpec& t = tracks[i];
            const u8 head[2] = {t.type, 0};
            w.write(head, 2);
            w.writeU16(recs[i].count);
            w.writeU32(t.param);
            w.writeU32(recs[i].name);
            w.writeU32(t.classWord);
            const u8 flags[4] = {1, 1, 0, 0};
            w.write(flags, 4);
            w.writeU32(recs[i].key);
            w.writeU32(recs[i].value);
        }
        if (!data.empty()) w.write(data.data(), u32(data.size()));
        w.write(pool.data(), u32(pool.size()));
        w.flush();
    }
    return fuzz::bytesOf(stream.getBuffer(), poolOffset + u32(pool.size()));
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
