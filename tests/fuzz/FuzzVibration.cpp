// Fuzz target: the vibration list loader (rVibration::load).

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"
#include "runtime/rVibration.h"

#include <cstring>

namespace {

// A "vib" file written with the framework's stream writer: the header, the
// entry list (pad and camera part words) and the 44-byte records they name.
std::string vibFile(u16 baseFps, u32 entries, bool pad, bool camera, u32 version = rVibration::VERSION) {
    const u32 recordsAt = entries * 16;
    u32 records = 0;
    ZtMemoryStream block;
    {
        ZtStreamWriter w(&block, 256);
        for (u32 i = 0; i < entries; ++i) {
            const u32 padAt = recordsAt + records * 44;
            w.writeU32(pad ? (padAt << 8) | 1 : 0);
            records += pad ? 1 : 0;
            const u32 camAt = recordsAt + records * 44;
            w.writeU32(camera ? (camAt << 8) | 1 : 0);
            records += camera ? 1 : 0;
            w.writeU32(0);
            w.writeU32(0);
        }
        for (u32 i = 0; i < entries; ++i) {
            if (pad) {
                w.writeU32(i % 2 ? 0x80000000u : 0); // positional
                w.writeU32(0);
                w.writeF32(1.f);   // near
                w.writeF32(20.f);  // far
                for (u32 m = 0; m < 2; ++m) {
                    w.writeF32(0.25f * f32(m + 1));
                    w.writeF32(0.f);
                    w.writeU32(10 + i);
                    w.writeU32(0);
                }
            }
            if (camera) {
                w.writeU32(0);
                w.writeU32(0);
                w.writeF32(0.f);
                w.writeF32(0.f);
                w.writeF32(0.1f);
                w.writeF32(0.2f);
                w.writeF32(0.3f);
                w.writeF32(1.f); // scale
                w.writeU32(8);   // period
                w.writeU32(16);  // length
                w.writeU32(4);   // fade
            }
        }
        w.flush();
    }
    const u32 size = block.getPosition();
    ZtMemoryStream file;
    {
        ZtStreamWriter w(&file, 256);
        w.writeU32(rVibration::MAGIC);
        w.writeU32(version);
        w.writeU32(size);
        w.writeU16(baseFps);
        w.writeU16(u16(entries));
        if (size != 0) w.write(block.getBuffer(), size);
        w.flush();
    }
    return fuzz::bytesOf(file.getBuffer(), file.getPosition());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    return {
        {"pad_only.vib", vibFile(30, 1, true, false)},
        {"camera_only.vib", vibFile(60, 2, false, true)},
        {"both.vib", vibFile(60, 5, true, true)},
        {"no_entries.vib", vibFile(60, 0, false, false), false}, // an empty block
        {"other_version.vib", vibFile(60, 1, true, true, rVibration::VERSION + 1), false},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    auto* list = static_cast<rVibration*>(rVibration::DTI.newInstance());
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    const bool loaded = list->load(&stream);
    fuzz::setLoaded(loaded);
    if (loaded) {
        // What was kept must be the block the header announced, in full.
        volatile u32 sum = 0;
        for (u32 i = 0; i < list->getDataSize(); ++i) sum = sum + list->getData()[i];
        (void)sum;
    }
    list->release();
    fuzz::sweepLogs();
    return 0;
}
