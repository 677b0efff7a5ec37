// Reading every entry of an archive through the resource manager, against
// zlib's `uncompress` and libdeflate's one-call inflate of the same streams
// from memory.
//
// Two archives are generated once, each of a few hundred entries of mixed
// sizes (tens of bytes to a few hundred KiB) written by the archive's own
// writer into a temporary data folder: one of compressible text, one of
// binary records (vertex-like floats and index words). The resource path is
// measured loading at once (entries one after the other) and in the
// background (the loader thread streams the file to the decompression
// threads), each with entries read whole inflated in one call (libdeflate,
// the default) and with every read streamed through zlib. The contained
// resource reads its entry whole, as most resources do.
//
// Argument 0: the data (0 text, 1 binary); argument 1 of the loads: the
// inflate path (0 zlib streaming, 1 one call).

#include "framework/ZtFile.h"
#include "framework/ZtStream.h"
#include "platform/PlatThread.h"
#include "runtime/rArchive.h"
#include "runtime/sResource.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <libdeflate.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A contained resource that takes its whole stream in one read into a
// buffer of its own, as resources do (nothing is filled before the read).
class rArbItem : public cResource {
    ZT_OBJECT(rArbItem)

public:
    const char* getExtension() override { return "arb"; }
    bool load(ZtStream* stream) override {
        const u32 size = stream->getSize();
        mData.reset(new u8[size]);
        return stream->read(mData.get(), size) == size;
    }
    std::unique_ptr<u8[]> mData;
};

} // namespace

ZT_DEFINE_CLASS(rArbItem, cResource, 0, 0);

namespace {

// Binary records of `size` bytes: runs of vertex-like floats (positions on
// smooth curves with a little noise) and index words.
std::string binaryData(u32 size, std::mt19937& rng) {
    std::string data;
    data.reserve(size + 64);
    u32 vertex = rng() % 1000;
    while (data.size() < size) {
        if (rng() % 4 != 0) {
            const f32 t = f32(vertex++) * 0.01f;
            const f32 noise = f32(rng() % 16) * 1.0e-4f;
            const f32 v[4] = {std::sin(t) * 40.f + noise, std::cos(t * 0.7f) * 12.f, t, 1.f};
            data.append(reinterpret_cast<const char*>(v), sizeof(v));
        } else {
            u16 index[8];
            for (u16& i : index) i = u16(vertex - rng() % 64);
            data.append(reinterpret_cast<const char*>(index), sizeof(index));
        }
    }
    data.resize(size);
    return data;
}

struct BenchArchive {
    fs::path dir;
    std::string engine;
    std::string bytes;
    u64 totalSize = 0;
    // Offset, compressed size and size of each entry.
    std::vector<u32> offsets, compressed, sizes;

    explicit BenchArchive(bool binary) {
        dir = fs::temp_directory_path() /
              ("rArchiveBench_" + std::to_string(::getpid()) + (binary ? "_binary" : "_text"));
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
            if (binary) {
                data = binaryData(size, rng);
            } else {
                while (data.size() < size) {
                    data += words[rng() % 7];
                    if (rng() % 5 == 0) data += std::to_string(rng() % 1000);
                }
                data.resize(size);
            }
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
    BenchArchive(const BenchArchive&) = delete;
    BenchArchive& operator=(const BenchArchive&) = delete;
};

BenchArchive& benchArchive(s64 kind) {
    static BenchArchive text(false);
    static BenchArchive binary(true);
    return kind == 0 ? text : binary;
}

void runResourcePath(benchmark::State& state, u32 flags) {
    BenchArchive& data = benchArchive(state.range(0));
    const bool savedWhole = rArchive::isWholeInflate();
    rArchive::setWholeInflate(state.range(1) != 0);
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
    rArchive::setWholeInflate(savedWhole);
    state.SetBytesProcessed(s64(state.iterations()) * s64(data.totalSize));
    state.SetLabel(std::string(state.range(0) == 0 ? "text" : "binary") +
                   (state.range(1) != 0 ? ", one call" : ", zlib streaming"));
}

void BM_ArchiveLoadNow(benchmark::State& state) { runResourcePath(state, sResource::LOAD_NOW); }
void BM_ArchiveLoadBackground(benchmark::State& state) { runResourcePath(state, sResource::LOAD_BACKGROUND); }

// Reference: zlib's own one-call inflate of the same streams from memory.
void BM_ArchiveZlibUncompress(benchmark::State& state) {
    BenchArchive& data = benchArchive(state.range(0));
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
    state.SetLabel(state.range(0) == 0 ? "text" : "binary");
}

// Reference: libdeflate's one-call inflate of the same streams from memory.
void BM_ArchiveLibdeflate(benchmark::State& state) {
    BenchArchive& data = benchArchive(state.range(0));
    std::vector<u8> out(1 << 20);
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    for (auto _ : state) {
        for (size_t i = 0; i < data.sizes.size(); ++i) {
            if (out.size() < data.sizes[i]) out.resize(data.sizes[i]);
            const libdeflate_result result = libdeflate_zlib_decompress(
                d, data.bytes.data() + data.offsets[i], data.compressed[i], out.data(), data.sizes[i], nullptr);
            if (result != LIBDEFLATE_SUCCESS) state.SkipWithError("libdeflate failed");
            benchmark::DoNotOptimize(out.data());
        }
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(s64(state.iterations()) * s64(data.totalSize));
    state.SetLabel(state.range(0) == 0 ? "text" : "binary");
}

} // namespace

BENCHMARK(BM_ArchiveZlibUncompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLibdeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoadNow)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveLoadBackground)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
