#pragma once
// Message box and process exit.
//
// Headless, a message box is recorded and printed to standard error and
// answers as if its first button had been pressed. Tests read the record and
// install an exit handler so that the exit path can be observed.

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Message box style and result codes of the original interface.
enum MessageBoxStyle : uint32_t {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONWARNING = 0x30,
};
enum MessageBoxResult : int32_t {
    IDOK = 1,
    IDCANCEL = 2,
    IDYES = 6,
    IDNO = 7,
};

struct MessageBoxRecord {
    std::string text;
    std::string caption;
    uint32_t style;
};

// Shows (headless: records and prints) a message box and returns the button
// pressed: the first button of the style (IDOK or IDYES) unless a test set
// another answer.
int32_t messageBox(const char* text, const char* caption, uint32_t style);

// Test hooks.
const std::vector<MessageBoxRecord>& messageBoxLog();
void clearMessageBoxLog();
void setMessageBoxAnswer(int32_t answer); // 0 restores the default
void setMessageBoxQuiet(bool quiet);      // true: nothing printed

// Debugger output: headless, lines are recorded (and printed to standard
// error unless quiet).
void debugOutput(const char* text);
const std::vector<std::string>& debugOutputLog();
void clearDebugOutputLog();

// The media runtime (movie decoding) the program needs at start. Headless
// it is present; a test can take it away.
bool isMediaRuntimePresent();
void setMediaRuntimePresent(bool present);

// Ends the process with `code` through the normal exit path (static objects
// are destroyed). An installed exit handler is called first (tests use it to
// observe the code); if it returns, the process ends anyway.
[[noreturn]] void exitProcess(uint32_t code);
using ExitHandler = void (*)(uint32_t code);
ExitHandler setExitHandler(ExitHandler handler);

} // namespace plat
