#include "platform/PlatSystem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace plat {

namespace {
std::mutex gBoxMutex;
std::vector<MessageBoxRecord>& boxLog() {
    static std::vector<MessageBoxRecord> log;
    return log;
}
int32_t gAnswer = 0;
bool gQuiet = false;
std::atomic<ExitHandler> gExitHandler{nullptr};
std::atomic<bool> gMediaRuntime{true};
std::vector<std::string>& debugLog() {
    static std::vector<std::string> log;
    return log;
}
} // namespace

void debugOutput(const char* text) {
    std::lock_guard<std::mutex> lk(gBoxMutex);
    debugLog().push_back(text ? text : "");
    if (!gQuiet) std::fputs(text ? text : "", stderr);
}

const std::vector<std::string>& debugOutputLog() { return debugLog(); }

void clearDebugOutputLog() {
    std::lock_guard<std::mutex> lk(gBoxMutex);
    debugLog().clear();
}

bool isMediaRuntimePresent() { return gMediaRuntime.load(); }
void setMediaRuntimePresent(bool present) { gMediaRuntime.store(present); }

int32_t messageBox(const char* text, const char* caption, uint32_t style) {
    std::lock_guard<std::mutex> lk(gBoxMutex);
    boxLog().push_back({text ? text : "", caption ? caption : "", style});
    if (!gQuiet) std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
    if (gAnswer != 0) return gAnswer;
    return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

const std::vector<MessageBoxRecord>& messageBoxLog() { return boxLog(); }

void clearMessageBoxLog() {
    std::lock_guard<std::mutex> lk(gBoxMutex);
    boxLog().clear();
}

void setMessageBoxAnswer(int32_t answer) { gAnswer = answer; }
void setMessageBoxQuiet(bool quiet) { gQuiet = quiet; }

void exitProcess(uint32_t code) {
    if (ExitHandler h = gExitHandler.load()) h(code);
    std::fflush(nullptr);
    std::exit(static_cast<int>(code));
}

ExitHandler setExitHandler(ExitHandler handler) { return gExitHandler.exchange(handler); }

} // namespace plat
