#pragma once
// Everything an application object touches, made private to one test: a
// temporary folder that serves as the Documents folder, the lock folder and
// (on request) the current directory; fresh window, settings, keyboard and
// mouse hosts; a quiet message box; no store; a fixed command line; a test
// processor; and a clock that moves by itself, so that the frame clock's
// waiting ends.

#include "platform/PlatClock.h"
#include "platform/PlatCommandLine.h"
#include "platform/PlatFolders.h"
#include "platform/PlatInput.h"
#include "platform/PlatInstance.h"
#include "platform/PlatSettings.h"
#include "platform/PlatStore.h"
#include "platform/PlatSystem.h"
#include "platform/PlatVersion.h"
#include "platform/PlatWindow.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Time moves by `step` at every reading and by the requested time at every
// sleep. The render thread reads it too, so its state is atomic.
class AppTestClock final : public plat::Clock {
public:
    uint64_t nowNanoseconds() override { return mNow.fetch_add(mStep.load()); }
    void sleep(uint32_t ms) override {
        ++mSleeps;
        mNow += uint64_t(ms) * 1000000u;
    }
    void advanceMilliseconds(uint64_t ms) { mNow += ms * 1000000u; }

    std::atomic<uint64_t> mNow{1000000000u}; // 1 s: a counter of 0 reads as "no previous frame"
    std::atomic<uint64_t> mStep{10000};      // 10 us
    std::atomic<uint32_t> mSleeps{0};
};

class AppTestEnvironment {
public:
    AppTestEnvironment() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
        for (char& c : name) {
            if (c == '/') c = '_';
        }
        mFolder = std::filesystem::path(::testing::TempDir()) / ("zt-app-" + name + "-" + std::to_string(getpid()));
        std::filesystem::remove_all(mFolder);
        std::filesystem::create_directories(mFolder / "Documents");
        mDocuments = (mFolder / "Documents").string();
        mPreviousDirectory = std::filesystem::current_path();

        plat::setDocumentsFolderForTest(mDocuments.c_str(), mDocuments.c_str());
        plat::setFolderFailures(0);
        plat::setInstanceLockFolder(mFolder.string().c_str());
        plat::windowhost::testReset();
        plat::settings::testReset();
        plat::keyboard::testReset();
        plat::mouse::testReset();
        plat::setCommandLine("ztgame.exe");
        mPreviousStore = plat::StoreClient::install(nullptr);
        plat::setProductVersionForTest(nullptr);
        plat::setMessageBoxQuiet(true);
        plat::clearMessageBoxLog();
        mPreviousClock = plat::Clock::install(&mClock);
    }

    ~AppTestEnvironment() {
        plat::Clock::install(mPreviousClock == &mClock ? nullptr : mPreviousClock);
        plat::StoreClient::install(mPreviousStore);
        plat::windowhost::testReset();
        plat::settings::testReset();
        plat::keyboard::testReset();
        plat::mouse::testReset();
        plat::resetCommandLine();
        plat::resetProductVersion();
        plat::setFolderFailures(0);
        plat::setDocumentsFolderForTest(nullptr, nullptr);
        plat::setInstanceLockFolder(nullptr);
        std::error_code ec;
        std::filesystem::current_path(mPreviousDirectory, ec);
        std::filesystem::remove_all(mFolder, ec);
    }

    AppTestEnvironment(const AppTestEnvironment&) = delete;
    AppTestEnvironment& operator=(const AppTestEnvironment&) = delete;

    const std::filesystem::path& folder() const { return mFolder; }
    const std::string& documents() const { return mDocuments; }
    // Where the application keeps its settings below the Documents folder.
    std::filesystem::path userFolder() const { return mFolder / "Documents" / "VELTRO" / "GRAVECALL 6"; }
    std::filesystem::path configPath() const { return userFolder() / "config.ini"; }

    // Writes the settings file before the application starts.
    void writeConfig(const std::string& text) const {
        std::filesystem::create_directories(userFolder());
        std::ofstream(configPath(), std::ios::binary) << text;
    }
    std::string readConfig() const {
        std::ifstream in(configPath(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Makes the test folder the current directory (restored at the end).
    void enterFolder() const { std::filesystem::current_path(mFolder); }

    // A main-system configuration document "vini2.xml" in the test folder,
    // which serves as the data folder once entered (enterFolder). `body`
    // holds the property elements, e.g. <f32 name="mFps" value="30"/>.
    std::filesystem::path mainConfigPath() const { return mFolder / "vini2.xml"; }
    void writeMainConfig(const std::string& body = std::string()) const {
        std::ofstream(mainConfigPath(), std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"XKernel Config 1.0\" type=\"sMain\">\r\n"
            << body << "</class>\r\n";
    }

    AppTestClock mClock;
    TestProcessor mProcessor;

private:
    std::filesystem::path mFolder;
    std::string mDocuments;
    std::filesystem::path mPreviousDirectory;
    plat::StoreClient* mPreviousStore = nullptr;
    plat::Clock* mPreviousClock = nullptr;
};
