#pragma once
// Pieces of the archive fuzz targets: the contained resource class and the
// seed archives.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtDTI.h"
#include "framework/ZtStream.h"
#include "runtime/rArchive.h"
#include "runtime/rCameraList.h"
#include "runtime/rScheduler.h"
#include "runtime/rVibration.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Reads its whole stream in pieces of 3,000 bytes; data beginning with
// "FAIL" fails. A resource object loads once, whatever path the archive
// takes: a second load of one object aborts (a finding).
class rFuzzItem : public cResource {
    ZT_OBJECT(rFuzzItem)

public:
    const char* getExtension() override { return "fzi"; }
    bool load(ZtStream* stream) override {
        if (++mLoads > 1) {
            std::fprintf(stderr, "resource %s loaded %d times\n", getPath(), mLoads);
            std::abort();
        }
        const u32 size = stream->getSize();
        mData.resize(size);
        u32 at = 0;
        while (at < size) {
            const u32 want = size - at < 3000 ? size - at : 3000;
            const u32 got = stream->read(mData.data() + at, want);
            if (got == 0) return false;
            at += got;
        }
        return mData.rfind("FAIL", 0) != 0;
    }
    std::string mData;
    int mLoads = 0;
};

} // namespace

ZT_DEFINE_CLASS(rFuzzItem, cResource, 0, 0);

namespace {

inline std::string text(size_t n, u32 seed) {
    static const char* words[] = {"stage ", "enemy ", "motion ", "layout ", "sound "};
    std::string out;
    u32 x = seed;
    while (out.size() < n) {
        x = x * 1664525u + 1013904223u;
        out += words[(x >> 16) % 5];
    }
    out.resize(n);
    return out;
}

inline std::string noise(size_t n, u32 seed) {
    std::string out(n, '\0');
    u32 x = seed;
    for (char& c : out) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return out;
}

struct Item {
    std::string path;
    u32 classId;
    std::string data;
    u32 quality = 2;
};

inline std::string archive(const std::vector<Item>& items) {
    std::vector<rArchive::WriteEntry> entries;
    for (const Item& i : items)
        entries.push_back({i.path.c_str(), i.classId, i.quality, i.data.data(), u32(i.data.size())});
    ZtMemoryStream out;
    if (!rArchive::writeArchive(&out, entries.data(), u32(entries.size()))) return {};
    return fuzz::bytesOf(out.getBuffer(), out.getPosition());
}

inline std::string le32(u32 v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

} // namespace

// Archives of the archive's own writer: contents of the plain reader and
// small files of the engine's loaders, with a path twice in one archive
// (loaded once) and an empty entry (the archive fails).
inline std::vector<FuzzSeed> archiveSeeds() {
    const u32 item = rFuzzItem::DTI.getId();
    // Small files of the engine's own loaders.
    const std::string vib = le32(rVibration::MAGIC) + le32(rVibration::VERSION) + le32(16) + le32(0x00010000 | 30) +
                            le32(0) + le32(0) + le32(0) + le32(0);
    const std::string lcm = le32(rCameraList::MAGIC) + le32(u32(rCameraList::VERSION) | (1u << 16)) + le32(0);
    const std::string sdl = le32(rScheduler::MAGIC) + le32(rScheduler::VERSION) + le32(0) + le32(10) + le32(0) +
                            le32(rScheduler::HEADER_SIZE) + std::string(1, '\0');
    const std::vector<Item> mixed = {
        {"stage\\s01\\layout", item, text(900, 1)},
        {"stage\\s01\\noise", item, noise(300, 2), 5},
        {"stage\\s01\\big", item, text(40000, 3), 0},
        {"stage\\s01\\one", item, "x"},
        {"vib\\common", rVibration::DTI.getId(), vib},
        {"camera\\intro", rCameraList::DTI.getId(), lcm},
        {"scheduler\\intro", rScheduler::DTI.getId(), sdl},
    };
    std::string reference;
    {
        std::vector<u64> keys = {(u64(item) << 32) | 0x12345678u, (u64(rVibration::DTI.getId()) << 32) | 0x9abcdefu};
        ZtMemoryStream out;
        rArchive::writeReferenceArchive(&out, keys.data(), u32(keys.size()));
        reference = fuzz::bytesOf(out.getBuffer(), out.getPosition());
    }
    std::vector<FuzzSeed> seeds = {
        {"mixed.arc", archive(mixed)},
        {"one_entry.arc", archive({{"a\\b", item, text(64, 9)}})},
        {"failing_entry.arc", archive({{"a\\ok", item, text(64, 6)}, {"a\\bad", item, "FAIL" + text(60, 7)}}), false},
        {"empty.arc", archive({})},
        {"reference.arc", reference},
    };
    seeds.push_back({"same_path_twice.arc", archive({{"a\\same", item, text(64, 4)}, {"a\\same", item, text(80, 5)}})});
    seeds.push_back({"empty_entry.arc", archive({{"a\\full", item, text(64, 8)}, {"a\\empty", item, ""}}), false});
    return seeds;
}

