#include "model/constraint/rFacialAnimation.h"

#include "framework/ZtStream.h"
#include "tests/model/constraint/FcaTestWriter.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

bool loadBytes(rFacialAnimation& r, std::string bytes) {
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&s);
}

std::string saveBytes(rFacialAnimation& r) {
    std::vector<char> buffer(1 << 14);
    ZtMemoryStream s(buffer.data(), u32(buffer.size()), ZtMemoryStream::MODE_READ | ZtMemoryStream::MODE_WRITE);
    EXPECT_TRUE(r.save(&s));
    return std::string(buffer.data(), s.getPosition());
}

} // namespace

TEST(rFacialAnimation, LoadsHeaderAndTracksAndSavesTheSameBytes) {
    rFacialAnimation r;
    EXPECT_STREQ(r.getExtension(), "fca");
    EXPECT_EQ(r.getAttr(), 18u);
    EXPECT_EQ(r.mHeader[3], 100u);
    EXPECT_EQ(r.mHeader[0], 0u);
    fcatest::File f = fcatest::sample();
    f.flag = 3;
    const std::string bytes = f.write();
    ASSERT_TRUE(loadBytes(r, bytes));
    EXPECT_EQ(r.getHeaderFlag(), 3u);
    EXPECT_EQ(s32(r.mHeader[4]), -5);
    ASSERT_EQ(r.getTrackNum(), 2u);
    EXPECT_EQ(r.getTrack(1)->mDefaultValue, 7.f);
    ASSERT_NE(r.getKey(0, 2), nullptr);
    EXPECT_EQ(r.getKey(0, 2)->frame, 20);
    EXPECT_EQ(r.getKey(0, 3), nullptr);
    EXPECT_EQ(r.getKey(0, -1), nullptr);
    EXPECT_EQ(r.getKey(2, 0), nullptr);
    EXPECT_EQ(saveBytes(r), bytes);

    fcatest::File empty;
    ASSERT_TRUE(loadBytes(r, empty.write()));
    EXPECT_EQ(r.getTrackNum(), 0u);
    EXPECT_EQ(saveBytes(r), empty.write());
}

TEST(rFacialAnimation, FindsAndEvaluatesKeys) {
    rFacialAnimation r;
    ASSERT_TRUE(loadBytes(r, fcatest::sample().write()));
    struct Case {
        f32 time;
        s32 start;
        s32 key;
    };
    for (const Case& c : {Case{-3.f, 0, 0}, Case{0.f, 0, 0}, Case{5.f, 0, 0}, Case{10.f, 0, 1}, Case{12.f, 1, 1},
                          Case{25.f, 0, 2}, Case{5.f, 3, 2}, Case{5.f, 9, 8}}) {
        EXPECT_EQ(r.findKey(0, c.time, c.start), c.key) << c.time << " from " << c.start;
    }
    EXPECT_NEAR(r.evaluate(0, 5.f, 0), 5.f, 1e-5f);
    EXPECT_NEAR(r.evaluate(0, 15.f, 1), 7.f, 1e-5f);
    EXPECT_EQ(r.evaluate(0, 30.f, 2), 4.f);
    // Kind 0 gives the track's default value, kind 1 the first key's value.
    EXPECT_EQ(r.evaluate(1, 8.f, 0), 7.f);
    EXPECT_EQ(r.evaluate(1, 20.f, 1), 2.f);
}

TEST(rFacialAnimation, EqualFramesAndEmptyTracksStayDefined) {
    fcatest::File f;
    // Kind 0 would give the default value (3) on a real segment.
    f.tracks.push_back({3.f, {fcatest::key(4, 6.f, 0), fcatest::key(4, 9.f)}});
    f.tracks.push_back({-2.f, {}});
    rFacialAnimation r;
    ASSERT_TRUE(loadBytes(r, f.write()));
    EXPECT_EQ(r.evaluate(0, 4.f, 0), 6.f);
    EXPECT_EQ(r.evaluate(0, 5.f, 0), 6.f);
    EXPECT_EQ(r.evaluate(1, 1.f, 0), -2.f);
    EXPECT_EQ(r.findKey(1, 1.f, 0), 0);
}

TEST(rFacialAnimation, RejectsBadFilesAndLeavesItEmpty) {
    const std::string good = fcatest::sample().write();
    auto edited = [](std::function<void(fcatest::File&)> edit) {
        fcatest::File f = fcatest::sample();
        edit(f);
        return f.write();
    };
    const std::pair<const char*, std::string> cases[] = {
        {"empty", std::string()},
        {"short header", good.substr(0, 59)},
        {"short keys", good.substr(0, good.size() - 1)},
        {"magic", edited([](fcatest::File& f) { f.magic += 1; })},
        {"version + 1", edited([](fcatest::File& f) { f.version += 1; })},
        {"version - 1", edited([](fcatest::File& f) { f.version -= 1; })},
        {"huge track count", edited([](fcatest::File& f) { f.trackCountOverride = 0x40000000; })},
        {"huge key count", edited([](fcatest::File& f) { f.tracks[1].keyCountOverride = 0x7FFFFFFF; })},
        {"a track too many", edited([](fcatest::File& f) { f.trackCountOverride = 3; })},
    };
    for (const auto& [name, bytes] : cases) {
        rFacialAnimation r;
        ASSERT_TRUE(loadBytes(r, good));
        EXPECT_FALSE(loadBytes(r, bytes)) << name;
        EXPECT_EQ(r.getTrackNum(), 0u) << name;
        EXPECT_EQ(r.mHeader[0], 0u) << name;
    }
}
