#include "framework/ZtError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Reports what the callback received on standard error, where the death test
// reads it.
void reportMessage(const char* message, u32 context) {
    size_t length = std::strlen(message);
    std::fprintf(stderr, "context=%u length=%zu first=%c last=%c\n", context, length, message[0],
                 length ? message[length - 1] : '-');
}

void echoMessage(const char* message, u32 context) { std::fprintf(stderr, "[%u] %s", context, message); }

void reportExitHandlers() { std::fprintf(stderr, "exit handlers ran\n"); }

// 2,000 characters "0123456789012...", so the last kept one tells where the
// message was cut.
std::string longMessage() {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += char('0' + i % 10);
    return text;
}

TEST(ZtErrorTest, SetFatalCallbackInstallsCallbackAndContext) {
    ZtErrorHandler handler;
    EXPECT_EQ(handler.mCallback, &ZtErrorHandler::ignore);
    EXPECT_EQ(handler.mContext, 0u);
    handler.setFatalCallback(&reportMessage, 42);
    EXPECT_EQ(handler.mCallback, &reportMessage);
    EXPECT_EQ(handler.mContext, 42u);
    // A null callback restores the do-nothing one and context 0.
    handler.setFatalCallback(nullptr, 7);
    EXPECT_EQ(handler.mCallback, &ZtErrorHandler::ignore);
    EXPECT_EQ(handler.mContext, 0u);
}

TEST(ZtErrorDeathTest, LongMessageIsCutTo1022Characters) {
    const std::string text = longMessage();
    EXPECT_EXIT(
        {
            ZtErrorHandler handler;
            handler.setFatalCallback(&reportMessage, 7);
            fatalError(handler, "%s", text.c_str());
        },
        testing::ExitedWithCode(1), "context=7 length=1022 first=0 last=1\n");
    // A message that fits is passed whole.
    EXPECT_EXIT(
        {
            ZtErrorHandler handler;
            handler.setFatalCallback(&reportMessage, 0);
            fatalError(handler, "%.1022s", text.c_str());
        },
        testing::ExitedWithCode(1), "length=1022 first=0 last=1\n");
    EXPECT_EXIT(
        {
            ZtErrorHandler handler;
            handler.setFatalCallback(&reportMessage, 0);
            fatalError(handler, "%.1021s", text.c_str());
        },
        testing::ExitedWithCode(1), "length=1021 first=0 last=0\n");
}

TEST(ZtErrorDeathTest, ProcessHandlerFormatsTheArguments) {
    EXPECT_EXIT(
        {
            gZtErrorHandler.setFatalCallback(&echoMessage, 3);
            fatalError("Failed open file. %s %d\n", "nativePC\\arc\\missing.arc", 2);
        },
        testing::ExitedWithCode(1), "^\\[3\\] Failed open file\\. nativePC\\\\arc\\\\missing\\.arc 2\n$");
}

TEST(ZtErrorDeathTest, EndsThroughTheNormalExitPath) {
    // Without a callback of its own the handler does nothing and the process
    // still ends with code 1; exit handlers (and static destructors) run.
    EXPECT_EXIT(
        {
            std::atexit(&reportExitHandlers);
            ZtErrorHandler handler;
            fatalError(handler, "unrecoverable");
        },
        testing::ExitedWithCode(1), "^exit handlers ran\n$");
}

} // namespace
