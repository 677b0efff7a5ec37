// Fuzz target: the archive loader (rArchive) read at once through the
// resource manager, as a request with LOAD_NOW reads it: every entry is
// inflated one after the other and loaded by the resource class its entry
// names (here a plain reader and the engine's list and timeline loaders).

#include "tests/fuzz/FuzzArchiveKit.h"

#include "runtime/sResource.h"

std::vector<FuzzSeed> fuzzSeeds() { return archiveSeeds(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    sResource* manager = fuzz::resourceManager();
    ZtMemoryStream stream(const_cast<uint8_t*>(data), u32(size), ZtMemoryStream::MODE_READ);
    cResource* resource = manager->createFromStream(&stream, &rArchive::DTI, "arc\\fuzz", cResource::QUALITY_DEFAULT);
    fuzz::setLoaded(resource != nullptr);
    if (resource != nullptr) {
        auto* archive = static_cast<rArchive*>(resource);
        volatile u32 sink = archive->getTotalSize();
        for (u32 i = 0; i < archive->getResourceNum(); ++i) {
            if (cResource* r = archive->getResourceAt(i)) sink = sink + r->getState() + r->getQuality();
        }
        (void)sink;
        manager->release(resource);
    }
    fuzz::sweepLogs();
    return 0;
}
