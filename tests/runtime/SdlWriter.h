#pragma once
// Test-side writer of "sdl" timeline images, shared by the timeline and
// scheduler tests and the timeline fuzz target: header, track records, key
// tables and value arrays, then the pool, written with the framework's stream
// writer.

#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"
#include "runtime/rScheduler.h"

#include <string>
#include <utility>
#include <vector>

namespace sdltest {

// One track of a timeline written by SdlFile.
struct TrackSpec {
    u8 type = 1;
    u8 listIndex = 0;
    u32 param = 0;
    std::string name = "track";
    u32 classWord = 0;
    u8 z = 1;
    u8 d = 1;
    std::vector<u32> keys = {};
    std::vector<u8> values = {}; // raw value array (types 6-10, 13, 14)
    // Types 11 (class id and path; id 0 with an empty path = offset 0) and 12
    // (empty = offset 0).
    std::vector<std::pair<u32, std::string>> resources = {};
    std::vector<std::string> strings = {};
};

template <class T>
void append(std::vector<u8>& out, const T& v) {
    const u8* p = reinterpret_cast<const u8*>(&v);
    out.insert(out.end(), p, p + sizeof(T));
}

// Writes a timeline with the framework's stream writer: header, track
// records, key tables and value arrays, then the pool.
struct SdlFile {
    u16 version = 23;
    u32 frameWord = 100;
    u32 marker = 0;
    std::vector<TrackSpec> tracks;

    std::vector<u8> build() const {
        const u32 n = u32(tracks.size());
        // The pool: a leading zero byte, then names, strings and entries.
        std::vector<u8> pool(1, 0);
        auto addString = [&pool](const std::string& s) {
            const u32 offset = u32(pool.size());
            pool.insert(pool.end(), s.begin(), s.end());
            pool.push_back(0);
            return offset;
        };
        std::vector<u8> data; // key tables and value arrays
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
                r.count = u16(t.resources.size());
                for (const auto& [id, path] : t.resources) {
                    u32 offset = 0;
                    if (id != 0 || !path.empty()) {
                        offset = u32(pool.size());
                        append(pool, id);
                        pool.insert(pool.end(), path.begin(), path.end());
                        pool.push_back(0);
                    }
                    append(data, offset);
                }
            } else if (t.type == rScheduler::TRACK_STRING) {
                r.count = u16(t.strings.size());
                for (const std::string& s : t.strings) append(data, s.empty() ? 0u : addString(s));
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
            w.writeU16(version);
            w.writeU16(u16(n));
            w.writeU32(0);
            w.writeU32(frameWord);
            w.writeU32(marker);
            w.writeU32(poolOffset);
            for (u32 i = 0; i < n; ++i) {
                const TrackSpec& t = tracks[i];
                const u8 head[2] = {t.type, t.listIndex};
                w.write(head, 2);
                w.writeU16(recs[i].count);
                w.writeU32(t.param);
                w.writeU32(recs[i].name);
                w.writeU32(t.classWord);
                const u8 flags[4] = {t.z, t.d, 0, 0};
                w.write(flags, 4);
                w.writeU32(recs[i].key);
                w.writeU32(recs[i].value);
            }
            if (!data.empty()) w.write(data.data(), u32(data.size()));
            w.write(pool.data(), u32(pool.size()));
            w.flush();
        }
        const u32 size = poolOffset + u32(pool.size());
        const u8* p = static_cast<const u8*>(stream.getBuffer());
        return std::vector<u8>(p, p + size);
    }
};

} // namespace sdltest
