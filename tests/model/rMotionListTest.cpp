#include "model/rMotionList.h"

#include "framework/ZtStream.h"
#include "tests/model/LmtWriter.h"

#include <gtest/gtest.h>

#include <functional>

using lmttest::LmtWriter;

namespace {

using TrackSpec = LmtWriter::TrackSpec;

// A stream that says it holds more bytes than it delivers.
class ShortStream : public ZtMemoryStream {
public:
    ShortStream(void* buffer, u32 size, u32 deliver) : ZtMemoryStream(buffer, size, MODE_READ), mDeliver(deliver) {}
    u32 read(void* buffer, u32 size) override { return ZtMemoryStream::read(buffer, size < mDeliver ? size : mDeliver); }

private:
    u32 mDeliver;
};

class rMotionListTest : public ::testing::Test {
protected:
    bool load(LmtWriter& w) {
        ZtMemoryStream stream(w.bytes.data(), u32(w.bytes.size()), ZtMemoryStream::MODE_READ);
        return mList.load(&stream);
    }
    // Every encoding once, so every key chain and block is checked.
    void fullFile(LmtWriter& w) {
        w.header(3);
        std::vector<TrackSpec> tracks;
        for (u8 e = 0; e < 16; ++e) tracks.push_back({e, 3, true});
        w.motion(0, tracks, 4, 2);
        w.motion(2, {{3, 2, true}}, 4, 0, false);
    }

    rMotionList mList;
};

TEST_F(rMotionListTest, IsAResourceOfItsExtension) {
    EXPECT_STREQ(mList.getExtension(), "lmt");
    EXPECT_EQ(mList.getAttr(), 16u);
    EXPECT_NE(ZtDTI::findByName("rMotionList"), nullptr);
    EXPECT_EQ(mList.getMotion(0), nullptr) << "nothing loaded";
}

TEST_F(rMotionListTest, LoadsAndResolvesEveryArray) {
    LmtWriter w;
    fullFile(w);
    ASSERT_TRUE(load(w));
    EXPECT_EQ(mList.getMotionNum(), 3u);
    const u8* m = mList.getMotion(0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mList.getMotion(1), nullptr) << "an empty table entry";
    EXPECT_NE(mList.getMotion(2), nullptr);
    EXPECT_EQ(mList.getMotion(3), nullptr) << "beyond the count";
    EXPECT_EQ(rMotionList::getTrackNum(m), 16u);
    EXPECT_EQ(rMotionList::getFrameNum(m), 4u);
    EXPECT_EQ(rMotionList::getLoopFrame(m), -1);
    for (u32 e = 0; e < 16; ++e) {
        const u8* track = mList.getTrack(m, e);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(rMotionList::getEncoding(track), e);
        const u8* keys = mList.getKeys(track);
        EXPECT_EQ(keys != nullptr, rMotionList::getKeySize(e) != 0) << e;
        if (keys != nullptr) EXPECT_EQ(keys[0], 0x10u) << e;
        const bool extremes = e == 4 || e == 5 || e == 7 || e > 9;
        EXPECT_EQ(mList.getExtremes(track) != nullptr, extremes) << e;
    }
    EXPECT_EQ(mList.getTrack(m, 16), nullptr);
    const u8* seq = mList.getSequence(m, 3);
    ASSERT_NE(seq, nullptr);
    const u8* segs = mList.getSegments(seq);
    ASSERT_NE(segs, nullptr);
    EXPECT_EQ(segs[8 * 2], 4u) << "third segment's flags";
    EXPECT_EQ(mList.getSegments(mList.getSequence(m, 0)), nullptr) << "no segments";
    EXPECT_EQ(rMotionList::getCurveNum(m), 2u);
    EXPECT_NE(mList.getCurveKeys(mList.getCurve(m, 1)), nullptr);
    EXPECT_EQ(mList.getCurve(m, 2), nullptr);
    const u8* other = mList.getMotion(2);
    EXPECT_EQ(mList.getSequence(other, 0), nullptr);
    EXPECT_EQ(mList.getCurve(other, 0), nullptr);

    mList.unload();
    EXPECT_EQ(mList.getMotion(0), nullptr);
}

TEST_F(rMotionListTest, EmptyListAndCurveCountZero) {
    LmtWriter w;
    w.header(0);
    ASSERT_TRUE(load(w));
    EXPECT_EQ(mList.getMotionNum(), 0u);
    for (u32 i : {0u, 1u, 255u}) EXPECT_EQ(mList.getMotion(i), nullptr);

    // A float-curve count of 0 leaves the array offset unread, whatever it holds.
    w.header(1);
    const u32 m = w.motion(0, {{3, 2, true}}, 4, 0, false);
    w.u32At(m + 56, 0xFFFFFF00u);
    ASSERT_TRUE(load(w));
    EXPECT_EQ(mList.getCurve(mList.getMotion(0), 0), nullptr);
}

TEST_F(rMotionListTest, SharedArraysResolveToTheSameBytes) {
    LmtWriter w;
    w.header(2);
    const u32 a = w.motion(0, {{4, 3, true}, {7, 2, true}}, 4, 1);
    const u32 b = w.alloc(60);
    w.u32At(8 + 4, b);
    for (u32 i = 0; i < 60; i += 4) w.u32At(b + i, w.u32Of(a + i));
    w.u32At(b + 48, w.u32Of(a + 48) | rMotionList::FLAG_SHARED_TRACKS | rMotionList::FLAG_SHARED_SEGMENTS |
                        rMotionList::FLAG_SHARED_CURVES);
    ASSERT_TRUE(load(w));
    const u8* m0 = mList.getMotion(0);
    const u8* m1 = mList.getMotion(1);
    ASSERT_NE(m1, nullptr);
    EXPECT_EQ(mList.getKeys(mList.getTrack(m0, 1)), mList.getKeys(mList.getTrack(m1, 1)));
    EXPECT_EQ(mList.getSegments(mList.getSequence(m0, 2)), mList.getSegments(mList.getSequence(m1, 2)));
    EXPECT_EQ(mList.getCurveKeys(mList.getCurve(m0, 0)), mList.getCurveKeys(mList.getCurve(m1, 0)));
}

TEST_F(rMotionListTest, BrokenHeadersAndStreamsFail) {
    LmtWriter good;
    fullFile(good);
    const struct {
        const char* what;
        std::function<void(LmtWriter&)> corrupt;
    } cases[] = {
        {"version 0x42", [](LmtWriter& w) { w.u16At(4, 0x42); }},
        {"version 0x44", [](LmtWriter& w) { w.u16At(4, 0x44); }},
        {"magic", [](LmtWriter& w) { w.u8At(0, 'X'); }},
        {"short header", [](LmtWriter& w) { w.bytes.resize(7); }},
        {"count beyond the table", [](LmtWriter& w) {
             w.header(1);
             w.u16At(6, 0x4000);
         }},
        {"motion header beyond", [](LmtWriter& w) { w.u32At(8, u32(w.bytes.size()) - 59); }},
        {"motion header far beyond", [](LmtWriter& w) { w.u32At(8, 0xFFFFFFF0u); }},
    };
    for (const auto& c : cases) {
        LmtWriter w = good;
        c.corrupt(w);
        EXPECT_FALSE(load(w)) << c.what;
        EXPECT_EQ(mList.getMotion(0), nullptr) << c.what;
        EXPECT_EQ(mList.getMotionNum(), 0u) << c.what;
    }
    ZtMemoryStream empty(good.bytes.data(), 0, ZtMemoryStream::MODE_READ);
    EXPECT_FALSE(mList.load(&empty));
    EXPECT_FALSE(mList.load(nullptr));
    ShortStream shortStream(good.bytes.data(), u32(good.bytes.size()), u32(good.bytes.size()) - 1);
    EXPECT_FALSE(mList.load(&shortStream)) << "a stream that delivers less than its size";
    ASSERT_TRUE(load(good));
}

// Each case breaks one array of motion 0 of the full file; the loader must
// refuse it instead of handing out offsets outside the image.
TEST_F(rMotionListTest, EveryArrayIsCheckedAgainstTheImage) {
    LmtWriter good;
    fullFile(good);
    const u32 motion = good.u32Of(8);
    const u32 tracks = good.u32Of(motion);
    auto track = [&](u32 i) { return tracks + 36 * i; };
    const u32 end = u32(good.bytes.size());
    const struct {
        const char* what;
        std::function<void(LmtWriter&)> corrupt;
    } cases[] = {
        {"track array beyond", [&](LmtWriter& w) { w.u32At(motion, end - 36 * 15); }},
        {"track count beyond", [&](LmtWriter& w) { w.u32At(motion + 4, 0x10000000); }},
        {"track array absent with tracks", [&](LmtWriter& w) { w.u32At(motion, 0); }},
        {"key data beyond", [&](LmtWriter& w) { w.u32At(track(3) + 12, end - 8); }},
        {"key chain without an end", [&](LmtWriter& w) {
             const u32 keys = w.u32Of(track(5) + 12);
             for (u32 at = keys; at + 4 <= end; at += 4) w.setDuration(5, at, 1);
         }},
        {"per-frame keys beyond", [&](LmtWriter& w) { w.u32At(motion + 8, 0x1000); }},
        {"extremes beyond", [&](LmtWriter& w) { w.u32At(track(4) + 32, end - 16); }},
        {"extremes missing", [&](LmtWriter& w) { w.u32At(track(13) + 32, 0); }},
        {"encoding 16", [&](LmtWriter& w) { w.u8At(track(0), 16); }},
        {"encoding 255", [&](LmtWriter& w) { w.u8At(track(0), 255); }},
        {"sequence block beyond", [&](LmtWriter& w) { w.u32At(motion + 52, end - 72); }},
        {"segment array beyond", [&](LmtWriter& w) {
             const u32 seq = w.u32Of(motion + 52);
             w.u32At(seq + 72 * 2 + 64, 0x20000000);
         }},
        {"segments absent with a count", [&](LmtWriter& w) { w.u32At(w.u32Of(motion + 52) + 72 * 3 + 68, 0); }},
        {"curve array beyond", [&](LmtWriter& w) { w.u32At(motion + 56, end - 12); }},
        {"curve count beyond", [&](LmtWriter& w) { w.u32At(motion + 48, 31u << 16); }},
        {"curve keys beyond", [&](LmtWriter& w) { w.u32At(w.u32Of(motion + 56) + 4, 0x80000000u); }},
        {"curve keys absent with a count", [&](LmtWriter& w) { w.u32At(w.u32Of(motion + 56) + 12 + 8, 0); }},
    };
    for (const auto& c : cases) {
        LmtWriter w = good;
        c.corrupt(w);
        EXPECT_FALSE(load(w)) << c.what;
        EXPECT_EQ(mList.getMotion(0), nullptr) << c.what;
    }
    // The same edits inside the image are fine where the format allows them.
    LmtWriter w = good;
    w.u32At(w.u32Of(motion + 52) + 64, u32(-3)); // a negative count reads no segments
    w.u32At(track(2) + 32, 0xFFFFFFF0u);         // encoding 2 has no scale-and-bias block
    EXPECT_TRUE(load(w));
}

} // namespace
