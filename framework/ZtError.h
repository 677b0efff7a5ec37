#pragma once
// Fatal errors: the framework's single exit for unrecoverable errors.
//
// fatalError formats the message into a 1,023-byte buffer (at most 1,022
// characters and the terminator; longer messages are cut), hands it to the
// handler's fatal callback on the calling thread and ends the process with
// exit code 1 through the normal exit path. The application installs a
// callback that shows the message to the user.

#include "framework/ZtTypes.h"

class ZtErrorHandler {
public:
    using FatalCallback = void (*)(const char* message, u32 context);

    // A null callback installs the do-nothing callback and context 0.
    void setFatalCallback(FatalCallback callback, u32 context);

    FatalCallback mCallback = &ZtErrorHandler::ignore;
    u32 mContext = 0;

    static void ignore(const char*, u32) {}
};

// The process-wide handler.
extern ZtErrorHandler gZtErrorHandler;

[[noreturn]] void fatalError(ZtErrorHandler& handler, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The same through the process-wide handler.
[[noreturn]] void fatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));
