#include "platform/PlatCommandLine.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

namespace plat {

namespace {

std::mutex gMutex;
bool gLoaded = false;
bool gAvailable = false;
std::string gText;

void quoteInto(std::string& out, const char* arg) {
    std::string a = arg ? arg : "";
    bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
    if (quote) out.push_back('"');
    out += a;
    if (quote) out.push_back('"');
}

// The process's own arguments, NUL-separated in /proc/self/cmdline.
bool loadOwnArguments(std::string& text) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return false;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (raw.empty()) return false;
    if (raw.back() != '\0') raw.push_back('\0');
    std::vector<const char*> args;
    for (size_t start = 0; start < raw.size();) {
        args.push_back(raw.c_str() + start);
        start = raw.find('\0', start) + 1;
    }
    text = buildCommandLine(int(args.size()), args.data());
    return true;
}

} // namespace

std::string buildCommandLine(int argc, const char* const* argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) out.push_back(' ');
        quoteInto(out, argv ? argv[i] : nullptr);
    }
    return out;
}

const char* commandLine() {
    std::lock_guard<std::mutex> lk(gMutex);
    if (!gLoaded) {
        gAvailable = loadOwnArguments(gText);
        gLoaded = true;
    }
    return gAvailable ? gText.c_str() : nullptr;
}

void setCommandLineArguments(int argc, const char* const* argv) {
    std::lock_guard<std::mutex> lk(gMutex);
    gText = buildCommandLine(argc, argv);
    gAvailable = true;
    gLoaded = true;
}

void setCommandLine(const char* text) {
    std::lock_guard<std::mutex> lk(gMutex);
    gText = text ? text : "";
    gAvailable = text != nullptr;
    gLoaded = true;
}

void resetCommandLine() {
    std::lock_guard<std::mutex> lk(gMutex);
    gText.clear();
    gAvailable = false;
    gLoaded = false;
}

} // namespace plat
