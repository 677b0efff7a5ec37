#pragma once
// Base of the fixtures that run a resource manager against real files: a
// fresh data folder per test, with its "resource" and "nativePC" folders,
// made the engine's current folder (a manager built while it is current
// takes it as its root). Fatal messages go to stderr while the folder is
// entered.

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtTypes.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

class DataFolderTest : public ::testing::Test {
protected:
    // Makes and enters the folder "<prefix><test name>_<pid>" below the
    // test's temporary folder; its engine path must stay shorter than
    // `maxEngineLength`. Call through ASSERT_NO_FATAL_FAILURE.
    void enterDataFolder(const std::string& prefix, std::size_t maxEngineLength = 120) {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = prefix + info->name() + "_" + std::to_string(::getpid());
        for (char& c : name) c = c == '/' ? '_' : c;
        mDir = std::filesystem::path(::testing::TempDir()) / name;
        std::filesystem::remove_all(mDir);
        std::filesystem::create_directories(mDir / "resource");
        std::filesystem::create_directories(mDir / "nativePC");
        mEngine = "C:" + mDir.string();
        for (char& c : mEngine) c = c == '/' ? '\\' : c;
        ASSERT_LT(mEngine.size(), maxEngineLength);
        ASSERT_NE(::getcwd(mSavedCwd, sizeof(mSavedCwd)), nullptr);
        ZtFile::setCurrentDirectory(mEngine.c_str());
        gZtErrorHandler.setFatalCallback(&printFatal, 0);
    }

    // Leaves the folder and removes it; the manager must be gone by then.
    void leaveDataFolder() {
        gZtErrorHandler.setFatalCallback(nullptr, 0);
        ZtFile::setCurrentDirectory("");
        EXPECT_EQ(::chdir(mSavedCwd), 0);
        std::error_code ec;
        std::filesystem::remove_all(mDir, ec);
    }

    // Writes a file below the data folder ('\\' separated, relative).
    void write(const std::string& relative, const std::string& contents) {
        std::string host = relative;
        for (char& c : host) c = c == '\\' ? '/' : c;
        const std::filesystem::path p = mDir / host;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << contents;
    }

    std::filesystem::path mDir;
    std::string mEngine; // mDir as the engine writes it: "C:\\..."
    char mSavedCwd[4096] = {};

private:
    static void printFatal(const char* message, u32) { std::fputs(message, stderr); }
};
