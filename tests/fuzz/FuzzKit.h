#pragma once
// Pieces shared by the loader fuzz targets.
//
// Every target is one source file that defines LLVMFuzzerTestOneInput (the
// libFuzzer entry) and fuzzSeeds (the inputs the project's own writers make
// for its loader). It is built twice:
// - with the `fuzz` preset, linked with libFuzzer (clang, address and
//   undefined-behaviour sanitizers);
// - in every build as a plain program (FuzzRunner.cpp) that runs the entry
//   over the seeds, over cut and bit-flipped copies of them and over any
//   files named on its command line, or writes the seeds into a corpus
//   folder. CTest runs those programs.

#include "framework/ZtTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class sResource;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

struct FuzzSeed {
    std::string name;  // file name in a corpus folder
    std::string bytes; // the input
    bool loads = true; // whether the loader takes it
};

// The target's seeds, made by the project's writers.
std::vector<FuzzSeed> fuzzSeeds();

namespace fuzz {

// Once per process: a fatal-error callback that prints the message and
// aborts (a loader that ends the process on bad input is a finding, and the
// fuzzer reports an abort as one), message boxes and debug output quiet.
void setUp();
// Call at the end of each input: empties the logs that the platform layer
// keeps of debug output and message boxes, so they do not grow run by run.
void sweepLogs();

// Set by a target for each input: whether its loader took the input. The
// plain runner checks it against FuzzSeed::loads for every seed.
void setLoaded(bool loaded);
bool wasLoaded();

// A private empty folder below the system's temporary folder, made once per
// process (host path, '/' separated, no trailing slash).
const std::string& tempFolder();
// The same folder as an engine path ("C:\\...").
std::string engineFolder();

// A resource manager rooted in tempFolder(), made once per process and never
// destroyed. Every file it opens is one stand-in file of that folder, which
// no resource class reads as its own.
sResource* resourceManager();
// Files whose full path ends with `suffix` are opened as they are.
void passThrough(const char* suffix);

inline std::string bytesOf(const void* data, size_t size) {
    return std::string(static_cast<const char*>(data), size);
}

} // namespace fuzz
