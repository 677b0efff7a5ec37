// Fuzz target: profile (INI) files as the settings registry reads them
// (ZtRegistry over plat::readProfileString) and rewrites them in place
// (plat::writeProfileString). Each input is written to a file of the
// target's temporary folder first.

#include "tests/fuzz/FuzzKit.h"

#include "framework/ZtRegistry.h"
#include "platform/PlatProfile.h"
#include "platform/PlatText.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string hostFile() { return fuzz::tempFolder() + "/config_" + std::to_string(::getpid()) + ".ini"; }

std::u16string engineFile() { return plat::utf8ToUtf16(hostFile().c_str()); }

void writeHost(const std::string& bytes) {
    std::ofstream out(hostFile(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string readHost() {
    std::ifstream in(hostFile(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds() {
    // Files the registry's own writes make, from empty and from a file with
    // comments, quotes and double-byte names.
    const std::u16string path = engineFile();
    std::vector<FuzzSeed> seeds;
    writeHost("");
    ZtRegistry registry;
    registry.setFile(ZtRegistry::FILE_MODE_PATH, path.c_str());
    registry.writeString("DISPLAY", "Resolution", "1280x720");
    registry.writeInt("DISPLAY", "RefreshRate", 60);
    registry.writeString("SOUND", "Enable", "on");
    registry.writeString("GAME", "Speed", "VARIABLE");
    seeds.push_back({"written.ini", readHost()});
    writeHost("; settings\r\n[display]\r\n  resolution = \"1920x1080\" \r\nFullScreen='off'\r\n"
              "[\x83\x54\x83\x45\x83\x93\x83\x68]\r\n\x89\xb9\x97\xca=0.75\r\n");
    registry.writeString("Display", "FullScreen", "on");
    registry.writeString("\x83\x54\x83\x45\x83\x93\x83\x68", "Volume", "10");
    seeds.push_back({"edited.ini", readHost()});
    return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setUp();
    static const std::u16string path = engineFile();
    writeHost(std::string(reinterpret_cast<const char*>(data), size));
    ZtRegistry registry;
    registry.setFile(ZtRegistry::FILE_MODE_PATH, path.c_str());
    volatile u32 sink = 0;
    const u32 resolution = registry.readString("DISPLAY", "Resolution").length();
    fuzz::setLoaded(resolution != 0);
    sink = sink + resolution;
    sink = sink + u32(registry.readInt("DISPLAY", "RefreshRate", 60));
    sink = sink + u32(registry.readBool("SOUND", "Enable", true));
    sink = sink + u32(registry.readFloat("GAME", "Speed", 1.f) != 0.f);
    char buffer[16];
    sink = sink + plat::readProfileString("display", "fullscreen", "x", buffer, sizeof(buffer), path.c_str());
    // A rewrite in place, and the file read again after it.
    plat::writeProfileString("DISPLAY", "Resolution", "800x600", path.c_str());
    sink = sink + u32(registry.readString("DISPLAY", "Resolution").length());
    (void)sink;
    fuzz::sweepLogs();
    return 0;
}
