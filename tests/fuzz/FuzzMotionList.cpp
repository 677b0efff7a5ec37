// Fuzz target: the motion list loader (rMotionList::load).

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "model/rMotionList.h"
#include "tests/model/LmtWriter.h"

namespace {

using lmttest::LmtWriter;

std::string allEncodings() {
    LmtWriter w;
    w.header(3);
    std::vector<LmtWriter::TrackSpec> tracks;
    for (u8 e = 0; e < 16; ++e) tracks.push_back({e, 3, true});
    w.motion(0, tracks, 4, 2);
    w.motion(2, {{3, 2, true}}, 4, 0, false);
    return w.str();
}

std::string small(u16 version) {
    LmtWriter w;
    w.header(1, version);
    w.motion(0, {{9, 0, true}, {7, 4, true}}, 3, 1);
    return w.str();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    LmtWriter empty;
    empty.header(0);
    return {
        {"all_encodings.lmt", allEncodings()},
        {"small.lmt", small(0x43)},
        {"empty.lmt", empty.str()},
        {"old_version.lmt", small(0x42), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* list = static_cast<rMotionList*>(rMotionList::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = list->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // Walk everything a player reads: every byte must lie in the image.
        volatile u32 sum = 0;
        for (u32 i = 0; i < list->getMotionNum(); ++i) {
            const u8* m = list->getMotion(i);
            if (m == nullptr) continue;
            for (u32 t = 0; t < rMotionList::getTrackNum(m); ++t) {
                const u8* track = list->getTrack(m, t);
                for (u32 b = 0; b < rMotionList::TRACK_SIZE; ++b) sum = sum + track[b];
                if (const u8* keys = list->getKeys(track)) sum = sum + keys[rMotionList::getKeySize(track[0]) - 1];
                if (const u8* ex = list->getExtremes(track)) sum = sum + ex[rMotionList::EXTREMES_SIZE - 1];
            }
            for (u32 s = 0; s < rMotionList::SEQUENCE_NUM; ++s) {
                const u8* seq = list->getSequence(m, s);
                if (seq == nullptr) break;
                if (const u8* segs = list->getSegments(seq)) sum = sum + segs[rMotionList::SEGMENT_SIZE - 1];
            }
            for (u32 c = 0; c < rMotionList::getCurveNum(m); ++c) {
                if (const u8* keys = list->getCurveKeys(list->getCurve(m, c))) sum = sum + keys[15];
            }
        }
        (void)sum;
    }
    list->release();
    fuzz::sweepLogs();
    return 0;
}
