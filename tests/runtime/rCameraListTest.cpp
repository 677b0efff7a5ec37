#include "runtime/rCameraList.h"

#include "CameraListTestData.h"
#include "tests/runtime/AllocationProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace camtest;

namespace {

void expectVec(const ZtVector4& a, const ZtVector4& b, f32 tol = 1e-5f) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// A cut of `frames` frames whose eye runs along x by 10 per frame.
CutSpec walkingCut(u32 frames, f32 startX = 0.f) {
    CutSpec c;
    c.frameCount = frames;
    c.fovType = 1;
    c.eye = vec3Keys({{startX, 0.f, 0.f, frames - 1}, {startX + 10.f * f32(frames - 1), 0.f, 0.f, 0}});
    c.target = vec3Keys({{startX, 0.f, -100.f, 0}});
    c.rotation = constant({0.f, 0.f, 0.f, 1.f});
    c.fov = fovConstant(50.f);
    return c;
}

class rCameraListTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (mList != nullptr) mList->release();
    }
    bool load(std::vector<u8>& bytes) {
        if (mList != nullptr) mList->release();
        bool ok = false;
        mList = loadList(bytes, &ok);
        return ok;
    }
    rCameraList* mList = nullptr;
};

} // namespace

TEST_F(rCameraListTest, ClassRecordAndFixedAnswers) {
    mList = static_cast<rCameraList*>(ZtDTI::findByName("rCameraList")->newInstance());
    ASSERT_NE(mList, nullptr);
    EXPECT_TRUE(mList->isKindOf(&cResource::DTI));
    EXPECT_STREQ(mList->getExtension(), "lcm");
    EXPECT_EQ(mList->getAttr(), 18u);
    u8 buffer[16] = {};
    ZtMemoryStream out(buffer, sizeof(buffer), ZtMemoryStream::MODE_WRITE);
    EXPECT_FALSE(mList->save(&out)) << "camera lists are not written";
    EXPECT_EQ(mList->getCut(0), nullptr) << "no block";
}

TEST_F(rCameraListTest, LoadsCutsAndLeavesEmptySlotsNull) {
    LcmBuilder b(3);
    b.addCut(0, walkingCut(11));
    b.addCut(2, walkingCut(5, 1000.f));
    ASSERT_TRUE(load(b.bytes()));
    EXPECT_EQ(mList->getCutCount(), 3u);
    EXPECT_EQ(mList->getDataSize(), b.bytes().size());

    const rCameraList::Cut* cut = mList->getCut(0);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(cut->mFrameCount, 11u);
    EXPECT_EQ(cut->mFovType, 1u);
    EXPECT_EQ(mList->getCut(1), nullptr) << "empty slot";
    ASSERT_NE(mList->getCut(2), nullptr);
    EXPECT_EQ(mList->getCut(2)->mFrameCount, 5u);
    EXPECT_EQ(mList->getCut(3), nullptr) << "past the count";

    expectVec(rCameraList::sampleCutEye(cut, 4.f), {40.f, 0.f, 0.f, 0.f});
    expectVec(rCameraList::sampleCutTarget(cut, 4.f), {0.f, 0.f, -100.f, 0.f});
    expectVec(rCameraList::sampleCutRotation(cut, 4.f), {0.f, 0.f, 0.f, 1.f});
    expectVec(rCameraList::sampleCutEye(mList->getCut(2), 2.f), {1020.f, 0.f, 0.f, 0.f});
    expectVec(rCameraList::sampleCutEye(nullptr, 2.f), {0.f, 0.f, 0.f, 1.f});

    mList->clear();
    EXPECT_EQ(mList->getCut(0), nullptr);
    EXPECT_EQ(mList->getData(), nullptr);
    EXPECT_EQ(mList->getCutCount(), 0u);
}

TEST_F(rCameraListTest, AnEmptyListLoads) {
    LcmBuilder b(0);
    ASSERT_TRUE(load(b.bytes()));
    EXPECT_EQ(mList->getCutCount(), 0u);
    EXPECT_EQ(mList->getCut(0), nullptr);
}

TEST_F(rCameraListTest, BadOrTruncatedFilesFailCleanly) {
    LcmBuilder base(2);
    const u32 cutAt = base.addCut(0, walkingCut(11));
    const std::vector<u8> good = base.bytes();

    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto edit) {
        std::vector<u8> b = good;
        edit(b);
        cases.push_back({name, b});
    };
    add("wrong magic", [](std::vector<u8>& b) { b[3] = 1; });
    add("version 3", [](std::vector<u8>& b) { put16(b, 4, 3); });
    add("version 5", [](std::vector<u8>& b) { put16(b, 4, 5); });
    add("shorter than the header", [](std::vector<u8>& b) { b.resize(6); });
    add("empty", [](std::vector<u8>& b) { b.clear(); });
    add("count past the offsets", [](std::vector<u8>& b) { put16(b, 6, 0xFFFF); });
    add("cut past the end", [](std::vector<u8>& b) { put32(b, 12, u32(b.size()) - 100); });
    add("cut offset huge", [](std::vector<u8>& b) { put32(b, 8, 0xFFFFFF00u); });
    add("truncated keys", [](std::vector<u8>& b) { b.resize(b.size() - 8); });
    add("eye keys outside", [&](std::vector<u8>& b) { put32(b, cutAt + 40, u32(b.size())); });
    add("fov type unknown", [&](std::vector<u8>& b) { b[cutAt + rCameraList::CUT_FOV] = 9; });
    add("rotation encoding unknown", [&](std::vector<u8>& b) { b[cutAt + rCameraList::CUT_ROTATION] = 200; });

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(load(c.bytes));
        EXPECT_EQ(mList->getCut(0), nullptr);
        EXPECT_EQ(mList->getData(), nullptr);
    }
    std::vector<u8> copy = good;
    EXPECT_TRUE(load(copy));
}

// The cut table is sized by the header's count: a count whose offsets are
// not in the file fails before the table is allocated.
TEST_F(rCameraListTest, CutCountsBeyondTheFileFailBeforeAllocating) {
    LcmBuilder base(2);
    base.addCut(0, walkingCut(11));
    const std::vector<u8> good = base.bytes();
    const u16 counts[] = {0xFFFF, u16((good.size() - rCameraList::HEADER_SIZE) / 4 + 1)};
    AllocationProbe probe(rCameraList::DTI.getCategory());
    for (u16 count : counts) {
        SCOPED_TRACE(count);
        std::vector<u8> bytes = good;
        put16(bytes, 6, count);
        probe.reset();
        EXPECT_FALSE(load(bytes));
        EXPECT_EQ(mList->getCutCount(), 0u);
        // The file itself is held; nothing larger is asked for.
        EXPECT_LE(probe.largest(), u32(bytes.size()));
    }
}

TEST_F(rCameraListTest, ReloadingReplacesTheCuts) {
    LcmBuilder first(1);
    first.addCut(0, walkingCut(11));
    ASSERT_TRUE(load(first.bytes()));
    LcmBuilder second(2);
    second.addCut(1, walkingCut(3));
    ZtMemoryStream stream(second.bytes().data(), u32(second.bytes().size()), ZtMemoryStream::MODE_READ);
    ASSERT_TRUE(mList->load(&stream));
    EXPECT_EQ(mList->getCut(0), nullptr);
    ASSERT_NE(mList->getCut(1), nullptr);
    EXPECT_EQ(mList->getCut(1)->mFrameCount, 3u);
}

// How the game's camera-motion code plays a cut through the samplers: the
// tracks at the whole frame below the time and at the next frame (past the
// end: the last frame, or frame 0 when repeating), blended by the fraction.
TEST_F(rCameraListTest, SamplersServeWholeFrameBlending) {
    LcmBuilder b(1);
    CutSpec c = walkingCut(4); // eye x: 0, 10, 20, 30
    const f32 s = std::sin(0.25f * 3.14159265f), co = std::cos(0.25f * 3.14159265f);
    c.rotation = rotFrames({{0.f, 0.f, 0.f, 1.f}, {0.f, s, 0.f, co}, {0.f, 1.f, 0.f, 0.f}, {0.f, 0.f, 0.f, 1.f}});
    b.addCut(0, c);
    ASSERT_TRUE(load(b.bytes()));
    const rCameraList::Cut* cut = mList->getCut(0);
    ASSERT_NE(cut, nullptr);
    const u32 last = cut->mFrameCount - 1;

    auto play = [&](f32 time, bool repeat) {
        const u32 whole = u32(std::floor(time));
        const f32 fraction = time - f32(whole);
        const u32 next = whole + 1 <= last ? whole + 1 : (repeat ? 0 : last);
        const ZtVector4 a = rCameraList::sampleCutEye(cut, f32(whole));
        const ZtVector4 e = rCameraList::sampleCutEye(cut, f32(next));
        return a + (e - a) * fraction;
    };
    EXPECT_FLOAT_EQ(play(1.25f, false).x, 12.5f);
    EXPECT_FLOAT_EQ(play(3.5f, false).x, 30.f) << "held at the end";
    EXPECT_FLOAT_EQ(play(3.5f, true).x, 15.f) << "blends towards frame 0";

    expectVec(rCameraList::sampleCutRotation(cut, 1.f), {0.f, s, 0.f, co});
    expectVec(rCameraList::sampleCutRotation(cut, 2.f), {0.f, 1.f, 0.f, 0.f});
}
