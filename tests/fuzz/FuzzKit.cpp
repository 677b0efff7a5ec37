#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "platform/PlatSystem.h"
#include "runtime/sResource.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fuzz {

namespace {

void abortOnFatal(const char* message, u32) {
    std::fprintf(stderr, "fatalError: %s\n", message != nullptr ? message : "");
    std::abort();
}

} // namespace

void setUp() {
    static std::once_flag once;
    std::call_once(once, [] {
        gZtErrorHandler.setFatalCallback(&abortOnFatal, 0);
        plat::setMessageBoxQuiet(true);
    });
}

namespace {
bool gLoaded = false;
} // namespace

void setLoaded(bool loaded) { gLoaded = loaded; }
bool wasLoaded() { return gLoaded; }

void sweepLogs() {
    plat::clearDebugOutputLog();
    plat::clearMessageBoxLog();
}

const std::string& tempFolder() {
    static const std::string folder = [] {
        const std::filesystem::path p =
            std::filesystem::temp_directory_path() / ("zt_fuzz_" + std::to_string(::getpid()));
        std::filesystem::remove_all(p);
        std::filesystem::create_directories(p / "resource");
        std::filesystem::create_directories(p / "nativePC");
        // The folder goes when the process ends normally (the handler runs
        // after this string is gone, so it keeps a copy of its own).
        static char copy[4096];
        std::snprintf(copy, sizeof(copy), "%s", p.string().c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(copy, ec);
        });
        return p.string();
    }();
    return folder;
}

std::string engineFolder() {
    std::string engine = "C:" + tempFolder();
    for (char& c : engine) c = c == '/' ? '\\' : c;
    return engine;
}

namespace {

// Every file the manager opens is the stand-in: a file the input names
// never reaches the disk (and a missing file, fatal by design, never occurs).
char gStandIn[sResource::FILE_PATH_SIZE];
char gPassThrough[64];

bool endsWith(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return m != 0 && n >= m && std::strcmp(text + n - m, suffix) == 0;
}

void redirectToStandIn(char* path, uintptr_t) {
    if (endsWith(path, gPassThrough)) return;
    std::snprintf(path, sResource::FILE_PATH_SIZE, "%s", gStandIn);
}

} // namespace

void passThrough(const char* suffix) { std::snprintf(gPassThrough, sizeof(gPassThrough), "%s", suffix); }

sResource* resourceManager() {
    static sResource* manager = [] {
        setUp();
        const std::string host = tempFolder() + "/standin.bin";
        std::FILE* f = std::fopen(host.c_str(), "wb");
        if (f != nullptr) {
            std::fputs("stand-in resource file", f);
            std::fclose(f);
        }
        std::snprintf(gStandIn, sizeof(gStandIn), "%s\\standin.bin", engineFolder().c_str());
        ZtFile::setCurrentDirectory(engineFolder().c_str());
        auto* m = new sResource();
        m->mForceBackGround = false;
        m->setPathHook(&redirectToStandIn, 0);
        return m;
    }();
    return manager;
}

} // namespace fuzz
