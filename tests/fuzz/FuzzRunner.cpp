// The plain form of a fuzz target: runs LLVMFuzzerTestOneInput over the
// target's seeds, over shortened and bit-flipped copies of each seed, and
// over the files and folders named on the command line (a crash reproducer,
// a corpus). A loader fault shows as a crash, or as a sanitizer report in a
// sanitizer build. Prints the number of inputs run.
//
// `--write-seeds <folder>` writes the seeds into a folder instead (made when
// missing): the starting corpus of a fuzzing run.

#include "tests/RandomCases.h"
#include "tests/fuzz/FuzzKit.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

size_t gRuns = 0;

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    ++gRuns;
}

// Prefixes cut at a spread of lengths, and one flipped bit at a spread of
// places: enough to walk each loader through its size and offset checks
// (fewer of each in a sanitizer build).
void runVariants(const std::string& seed) {
    const size_t n = seed.size();
    if (n == 0) return;
    const size_t cuts = n < size_t(randomCases(64)) ? n : size_t(randomCases(64));
    for (size_t i = 0; i < cuts; ++i) run(seed.substr(0, i * n / cuts));
    const size_t flips = n < size_t(randomCases(96)) ? n : size_t(randomCases(96));
    for (size_t i = 0; i < flips; ++i) {
        std::string copy = seed;
        const size_t at = i * n / flips;
        copy[at] = char(copy[at] ^ (1u << (i % 8)));
        run(copy);
        // All bits of a size or offset word set.
        copy[at] = char(0xFF);
        run(copy);
    }
}

bool runFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.string().c_str());
        return false;
    }
    run(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    return true;
}

int writeSeeds(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::vector<FuzzSeed> seeds = fuzzSeeds();
    for (const FuzzSeed& seed : seeds) {
        std::ofstream out(folder / seed.name, std::ios::binary);
        out.write(seed.bytes.data(), std::streamsize(seed.bytes.size()));
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / seed.name).string().c_str());
            return 1;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), folder.string().c_str());
    return seeds.empty() ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    fuzz::setUp();
    std::vector<std::string> paths(argv + 1, argv + argc);
    if (paths.size() == 2 && paths[0] == "--write-seeds") return writeSeeds(paths[1]);
    if (paths.empty()) {
        const std::vector<FuzzSeed> seeds = fuzzSeeds();
        if (seeds.empty()) {
            std::fprintf(stderr, "no seeds\n");
            return 1;
        }
        int wrong = 0;
        for (const FuzzSeed& seed : seeds) {
            fuzz::setLoaded(!seed.loads);
            run(seed.bytes);
            if (fuzz::wasLoaded() != seed.loads) {
                std::fprintf(stderr, "seed %s: the loader %s it\n", seed.name.c_str(),
                             seed.loads ? "refused" : "took");
                ++wrong;
            }
            runVariants(seed.bytes);
        }
        if (wrong != 0) return 1;
        std::printf("%zu seeds, %zu inputs run\n", seeds.size(), gRuns);
        return 0;
    }
    for (const std::string& p : paths) {
        if (std::filesystem::is_directory(p)) {
            for (const auto& entry : std::filesystem::directory_iterator(p))
                if (entry.is_regular_file() && !runFile(entry.path())) return 1;
        } else if (!runFile(p)) {
            return 1;
        }
    }
    std::printf("%zu inputs run\n", gRuns);
    return 0;
}
