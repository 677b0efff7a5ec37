#include "framework/ZtError.h"

#include "platform/PlatSystem.h"

#include <cstdarg>
#include <cstdio>

constinit ZtErrorHandler gZtErrorHandler;

void ZtErrorHandler::setFatalCallback(FatalCallback callback, u32 context) {
    if (callback == nullptr) {
        mCallback = &ZtErrorHandler::ignore;
        mContext = 0;
    } else {
        mCallback = callback;
        mContext = context;
    }
}

namespace {
[[noreturn]] void fatalErrorV(ZtErrorHandler& handler, const char* format, va_list args) {
    char message[1023];
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    if (handler.mCallback != nullptr) handler.mCallback(message, handler.mContext);
    plat::exitProcess(1);
}
} // namespace

void fatalError(ZtErrorHandler& handler, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fatalErrorV(handler, format, args);
}

void fatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    fatalErrorV(gZtErrorHandler, format, args);
}
