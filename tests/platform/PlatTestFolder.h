#pragma once
// A fresh folder per test: "<prefix><test name>_<pid>" below the test's
// temporary folder, emptied and made anew, so that tests running side by
// side in separate processes never share one.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

inline std::filesystem::path makeTestFolder(const std::string& prefix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / (prefix + info->name() + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}
