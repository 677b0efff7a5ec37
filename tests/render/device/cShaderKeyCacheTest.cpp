#include "render/device/cShaderKeyCache.h"

#include "render/device/cDisplaySettings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class ShaderKeyCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::path(::testing::TempDir()) / ("zt-skey-" + std::string(info->name()) + "-" + std::to_string(getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir / "nativePC" / "sa" / "DX9");
        fs::create_directories(mDir / "rf");
        mRoot = "C:" + mDir.string();
        for (char& c : mRoot) c = c == '/' ? '\\' : c;
        sEntries.clear();
        cShaderKeyCache::sSource = {[] { return u32(sEntries.size()); },
                                    [](u32 i, u64* key) {
                                        *key = sEntries[i].first;
                                        return sEntries[i].second;
                                    }};
    }
    void TearDown() override {
        cShaderKeyCache::sSource = {};
        fs::remove_all(mDir);
    }
    std::vector<u8> bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void put(const fs::path& p, const std::vector<u8>& b) {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }

    fs::path mDir;
    std::string mRoot;
    static inline std::vector<std::pair<u64, bool>> sEntries;
};

std::vector<u8> le(u64 v, u32 n) {
    std::vector<u8> b;
    for (u32 i = 0; i < n; ++i) b.push_back(u8(v >> (8 * i)));
    return b;
}

TEST_F(ShaderKeyCacheTest, WritesTheKeysTheStoreDoesNotKnowAndReadsThemBack) {
    sEntries = {{0x0123456789ABCDEFull, true}, {0x1111ull, false}, {0xFEDCBA9876543210ull, true}, {0x42ull, true}};
    std::ofstream(mDir / "rf" / "rfFEDCBA9876543210.skey").put('x');
    cShaderKeyCache cache;
    EXPECT_TRUE(cache.write(mRoot.c_str())); // not dirty: nothing written
    EXPECT_FALSE(fs::exists(mDir / "nativePC" / "sa" / "DX9" / "root.cache"));
    cache.mDirty = true;
    ASSERT_TRUE(cache.write(mRoot.c_str()));
    EXPECT_FALSE(cache.mDirty);
    std::vector<u8> want = le(2, 4);
    for (u64 k : {0x0123456789ABCDEFull, 0x42ull}) {
        auto b = le(k, 8);
        want.insert(want.end(), b.begin(), b.end());
    }
    EXPECT_EQ(bytes(mDir / "nativePC" / "sa" / "DX9" / "root.cache"), want);

    cache.read(mRoot.c_str());
    EXPECT_TRUE(cache.getKeys().empty()); // load flag clear
    cache.mLoad = true;
    cache.read(mRoot.c_str());
    EXPECT_EQ(cache.getKeys(), (std::vector<u64>{0x0123456789ABCDEFull, 0x42ull}));
    EXPECT_FALSE(cache.mLoad);
}

TEST_F(ShaderKeyCacheTest, ShortOrCorruptCachesCountAsMissing) {
    const fs::path root = mDir / "nativePC" / "sa" / "DX9" / "root.cache";
    struct Case {
        const char* what;
        std::vector<u8> file;
        size_t keys;
    };
    std::vector<u8> oneKey = le(1, 4);
    for (u8 b : le(7, 8)) oneKey.push_back(b);
    std::vector<u8> truncated = oneKey;
    truncated.pop_back();
    std::vector<u8> huge = le(0xFFFFFFFFu, 4);
    for (u8 b : le(7, 8)) huge.push_back(b);
    const Case cases[] = {
        {"whole", oneKey, 1}, {"one byte short", truncated, 0}, {"count past the end", huge, 0},
        {"no count", {1, 0}, 0}, {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        put(root, c.file);
        cShaderKeyCache cache;
        cache.mLoad = true;
        cache.read(mRoot.c_str());
        EXPECT_EQ(cache.getKeys().size(), c.keys) << c.what;
    }
    fs::remove(root);
    cShaderKeyCache cache;
    cache.mLoad = true;
    cache.read(mRoot.c_str());
    EXPECT_TRUE(cache.getKeys().empty());
}

TEST_F(ShaderKeyCacheTest, PackageCachesReplaceArcByCache) {
    fs::create_directories(mDir / "sa" / "DX9");
    std::vector<u8> file = le(2, 2);
    for (u64 k : {5ull, 6ull}) {
        auto b = le(k, 8);
        file.insert(file.end(), b.begin(), b.end());
    }
    put(mDir / "sa" / "DX9" / "stage.cache", file);
    const std::string arc = mRoot + "\\sa\\DX9\\stage.arc";
    cShaderKeyCache cache;
    cache.readPackage(arc.c_str());
    EXPECT_EQ(cache.getPackageKeys(), (std::vector<u64>{5, 6}));
    file[0] = 3; // one key short
    put(mDir / "sa" / "DX9" / "stage.cache", file);
    cache.readPackage(arc.c_str());
    EXPECT_TRUE(cache.getPackageKeys().empty());
    char out[16];
    EXPECT_FALSE(cShaderKeyCache::makePackagePath(out, sizeof out, "stage.bin"));
    EXPECT_FALSE(cShaderKeyCache::makePackagePath(out, sizeof out, "a\\much\\longer\\name.arc"));
}

TEST_F(ShaderKeyCacheTest, PathsThatDoNotFitFail) {
    char small[24];
    EXPECT_FALSE(cShaderKeyCache::makeRootPath(small, sizeof small, "C:\\data"));
    EXPECT_FALSE(cShaderKeyCache::makeKeyPath(small, sizeof small, "C:\\data", 1));
    char path[64];
    ASSERT_TRUE(cShaderKeyCache::makeKeyPath(path, sizeof path, "C:\\d", 0xABCull));
    EXPECT_STREQ(path, "C:\\d\\rf\\rf0000000000000ABC.skey");
    // A root too long for the cache path writes nothing.
    cShaderKeyCache cache;
    cache.mDirty = true;
    const std::string longRoot(cShaderKeyCache::PATH_SIZE, 'x');
    EXPECT_FALSE(cache.write(longRoot.c_str()));
    EXPECT_TRUE(cache.mDirty);
}

TEST(DisplaySettingsTest, RefreshChoicesStopAtTheCallersCapacity) {
    std::vector<nDisplaySettings::RefreshRecord> map(nDisplaySettings::REFRESH_RECORDS);
    for (auto& r : map)
        for (auto& p : r.mPair) p[0] = 0xFF;
    map[3].mPair[1][0] = 7, map[3].mPair[1][1] = 60;
    map[3].mPair[3][0] = 7, map[3].mPair[3][1] = 75;
    map[900].mPair[0][0] = 7, map[900].mPair[0][1] = 120;
    map[901].mPair[0][0] = 8, map[901].mPair[0][1] = 50;
    u8 out[4] = {0, 0, 0, 0xEE};
    EXPECT_EQ(nDisplaySettings::getRefreshChoices(map.data(), 7, out, 3), 3u);
    EXPECT_EQ(out[0], 60);
    EXPECT_EQ(out[1], 75);
    EXPECT_EQ(out[2], 120);
    EXPECT_EQ(nDisplaySettings::getRefreshChoices(map.data(), 7, out, 2), 2u);
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_EQ(nDisplaySettings::getRefreshChoices(map.data(), 9, out, 3), 0u);
}

TEST(DisplaySettingsTest, ResolutionIndexColourSwapAndRecordCompare) {
    const char* choices[] = {"1280x720", "1920x1080", "1920x1080"};
    EXPECT_EQ(nDisplaySettings::getResolutionIndex(choices, 3, 1920, 1080), 1);
    EXPECT_EQ(nDisplaySettings::getResolutionIndex(choices, 3, 1920, 108), -1);
    EXPECT_EQ(nDisplaySettings::swapColorChannels(0x11223344u), 0x11443322u);
    const u32 a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
    EXPECT_TRUE(nDisplaySettings::equalRecords(a, a));
    EXPECT_FALSE(nDisplaySettings::equalRecords(a, b));
}

} // namespace
