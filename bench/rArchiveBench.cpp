// Reading every entry of an archive through the resource manager, against
// plain zlib `uncompress` of the same streams.
//
// The archive is generated once: a few hundred entries of mixed sizes (tens
// of bytes to a few hundred KiB) of compressible text, written by the
// archive's own writer into a temporary data folder. The resource path is
// measured loading at once (entries one after the other) and in the
// background (the loader thread streams the file to the decompression
// threads); the reference inflates the same streams from memory.

#include "framework/ZtFile.h"
#include "framework/ZtStream.h"
#include "platform/PlatThread.h"
#include "runtime/rArchive.h"
#include "runtime/sResource.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A contained resource that takes its whole stream.
class rArbItem : public cResource {
    ZT_OBJECT(rArbItem)

public:
    const char* getExtension() override { return "arb"; }
    bool load(ZtStream* stream) override {
        mData.resize(stream->getSize());
        return stream->read(mData.data(), u32(mData.size())) == mData.size();
    }
    std::string mData;
};

} // namespace

ZT_DEFINE_CLASS(rArbItem, cResource, 0, 0);

namespace {

struct BenchArchive {
    fs::path dir;
    std::string engine;
    std::string bytes;
    u64 totalSize = 0;
    // Offset, compressed size and size of each entry.
    std::vector<u32> offsets, compressed, sizes;

    BenchArchive() {
        dir = fs::temp_directory_path() / ("rArchiveBench_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "resource");
        fs::create_directories(dir / "nativePC");
        engine = "C:" + dir.string();
        for (char& c : engine) c = c == '/' ? '\\' : c;

        static const char* words[] = {"stage ", "enemy ", "motion ", "texture ", "layout ", "sound ", "light "};
        std::mt19937 rng(1234);
        std::vector<std::string> paths, datas;
        for (u32 i = 0; i < 400; ++i) {
            u32 size;
            switch (i % 8) {
            case 0: size = 100000 + rng() % 300000; break;
            case 1: size = 20 + rng() % 200; break;
            default: size = 1000 + rng() % 30000; break;
            }
            std::string data;
            while (data.size() < size) {
                data += words[rng() % 7];
                if (rng() % 5 == 0) data += std::to_string(rng() % 1000);
            }
            data.resize(size);
            paths.push_back("bench\\e" + std::to_string(i));
            datas.push_back(std::move(data));
            totalSize += size;
        }
        std::vector<rArchive::WriteEntry> entries;
        for (size_t i = 0; i < paths.size(); ++i) {
            entries.push_back({paths[i].c_str(), rArbItem::DTI.getId(), 2, datas[i].data(), u32(datas[i].size())});
        }
        ZtMemoryStream out;
        rArchive::writeArchive(&out, entries.data(), u32(entries.size()));
        bytes.assign(static_cast<const char*>(out.getBuffer()), out.getPosition());
        for (size_t i = 0; i < entries.size(); ++i) {
            const u8* e = reinterpret_cast<const u8*>(bytes.data()) + 8 + i * 80;
            u32 v[3];
            std::memcpy(v, e + 68, 12);
            compressed.push_back(v[0]);
            sizes.push_back(v[1] & rArchive::SIZE_MASK);
            offsets.push_back(v[2]);
        }
        std::ofstream(dir / "nativePC" / "bench.arc", std::ios::binary) << bytes;
    }
    ~BenchArchive() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

BenchArchive& benchArchive() {
    static BenchArchive archive;
    return archive;
}

void runResourcePath(benchmark::State& state, u32 flags) {
    BenchArchive& data = benchArchive();
    char saved[4096];
    if (::getcwd(saved, sizeof(saved)) == nullptr) saved[0] = 0;
    ZtFile::setCurrentDirectory(data.engine.c_str());
    sResource* manager = new sResource();
    manager->mForceBackGround = false;
    for (auto _ : state) {
        cResource* archive = manager->getResource(&rArchive::DTI, "bench", flags);
        if (archive != nullptr && (flags & sResource::LOAD_BACKGROUND)) {
            while (manager->isLoading()) plat::sleepEx(0, false);
        }
        if (archive == nullptr || !archive->isLoaded()) {
            state.SkipWithError("the archive did not load");
            if (archive != nullptr) manager->release(archive);
            break;
        }
        manager->release(archive);
    }
    delete manager;
    ZtFile::setCurrentDirectory("");
    if (saved[0] != 0 && ::chdir(saved) != 0) state.SkipWithError("cannot restore the folder");
    state.SetBytesProcessed(s64(state.iterations()) * s64(data.totalSize));
}

void BM_ArchiveLoadNow(benchmark::State& state) { runResourcePath(state, sResource::LOAD_NOW); }
void BM_ArchiveLoadBackground(benchmark::State& state) { runResourcePath(state, sResource::LOAD_BACKGROUND); }

// Reference: zlib's own one-call inflate of the same streams from memory.
void BM_ArchiveZlibUncompress(benchmark::State& state) {
    BenchArchive& data = benchArchive();
    std::vector<u8> out(1 << 20);
    for (auto _ : state) {
        for (size_t i = 0; i < data.sizes.size(); ++i) {
            uLongf size = uLongf(data.sizes[i]);
            if (out.size() < size) out.resize(size);
            const int result = uncompress(out.data(), &size,
                                          reinterpret_cast<const Bytef*>(data.bytes.data() + data.offsets[i]),
                                          data.compressed[i]);
            if (result != Z_OK) state.SkipWithError("uncompress failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(s64(state.iterations()) * s64(data.totalSize));
}

} // namespace

BENCHMARK(BM_ArchiveZlibUncompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoadNow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoadBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
