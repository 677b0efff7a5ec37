// Fuzz target: the archive loader (rArchive) on the background paths: the
// loader thread streams the file to the decompression threads, and, as a
// second request, reads the entries itself. The input is the archive file.

#include "tests/fuzz/FuzzArchiveKit.h"

#include "platform/PlatFile.h"
#include "runtime/sResource.h"

#include <filesystem>
#include <fstream>

namespace {

constexpr const char* kRequest = "arc\\fuzzbg";

void writeArchiveFile(const uint8_t* data, size_t size) {
    std::ofstream out(fuzz::tempFolder() + "/nativePC/arc/fuzzbg.arc", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// Requests the archive, waits for the loader, releases it; whether it loaded.
bool loadInBackground(sResource* manager, u32 flags) {
    cResource* r = manager->getResource(&rArchive::DTI, kRequest, flags);
    if (r == nullptr) return false;
    while (manager->isLoading()) plat::sleepEx(0, false);
    const bool loaded = r->isLoaded();
    if (loaded) {
        auto* archive = static_cast<rArchive*>(r);
        volatile u32 sink = archive->getTotalSize();
        for (u32 i = 0; i < archive->getResourceNum(); ++i) {
            if (cResource* c = archive->getResourceAt(i)) sink = sink + c->getState();
        }
        (void)sink;
    }
    manager->release(r);
    return loaded;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() { return archiveSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sResource* manager = [] {
        sResource* m = fuzz::resourceManager();
        std::filesystem::create_directories(fuzz::tempFolder() + "/nativePC/arc");
        fuzz::passThrough("\\fuzzbg.arc");
        return m;
    }();
    writeArchiveFile(data, size);
    const bool streamed = loadInBackground(manager, sResource::LOAD_BACKGROUND);
    const bool onLoader = loadInBackground(manager, sResource::LOAD_BACKGROUND | sResource::LOAD_ON_LOADING_THREAD);
    fuzz::setLoaded(streamed && onLoader);
    fuzz::sweepLogs();
    return 0;
}
