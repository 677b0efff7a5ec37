#include "model/rModelMontage.h"

#include "framework/ZtAllocator.h"
#include "framework/ZtStream.h"
#include "model/uBaseModel.h"
#include "tests/model/MtgWriter.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace mtgtest;

namespace {

class Unit : public uBaseModel {};

// A stream that says it holds more bytes than it delivers.
class ShortStream : public ZtMemoryStream {
public:
    ShortStream(void* buffer, u32 size, u32 deliver) : ZtMemoryStream(buffer, size, MODE_READ), mDeliver(deliver) {}
    u32 read(void* buffer, u32 size) override { return ZtMemoryStream::read(buffer, size < mDeliver ? size : mDeliver); }

private:
    u32 mDeliver;
};

Montage montage(std::initializer_list<std::pair<u32, u8>> selectors, f32 scale) {
    Montage m;
    for (auto [i, v] : selectors) m.selectors[i] = v;
    m.scale = scale;
    return m;
}

class rModelMontageTest : public ::testing::Test {
protected:
    bool load(MtgWriter& w) { return loadBytes(w.bytes); }
    bool loadBytes(std::vector<u8>& bytes) {
        ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
        return mMontage.load(&stream);
    }

    rModelMontage mMontage;
    Unit mUnit;
};

TEST_F(rModelMontageTest, IsAResourceOfItsExtension) {
    EXPECT_STREQ(mMontage.getExtension(), "mtg");
    EXPECT_EQ(mMontage.getAttr(), 16u);
    EXPECT_NE(ZtDTI::findByName("rModelMontage"), nullptr);
    EXPECT_EQ(mMontage.getMontageNum(), 0u);
}

// Rule (part 5, selector 2, mask 0x6): selector values 1 and 2 show the
// part, 0 and 3 hide it; 33 counts as 1 (its low five bits).
TEST_F(rModelMontageTest, SelectorValueChoosesTheMaskBit) {
    MtgWriter w;
    w.build({{5, 2, 0x6}}, {montage({{2, 0}}, 1.f), montage({{2, 1}}, 1.f), montage({{2, 2}}, 1.f),
                            montage({{2, 3}}, 1.f), montage({{2, 33}}, 1.f)});
    ASSERT_TRUE(load(w));
    ASSERT_EQ(mMontage.getMontageNum(), 5u);
    const bool expected[5] = {false, true, true, false, true};
    for (u32 n = 0; n < 5; ++n) {
        mUnit.setPartOn(5, !expected[n]);
        mMontage.applyMontage(&mUnit, n);
        EXPECT_EQ(mUnit.isPartOn(5), expected[n]) << "montage " << n;
        EXPECT_TRUE(mUnit.isPartOn(4) && mUnit.isPartOn(6)) << "neighbouring parts untouched";
    }
}

TEST_F(rModelMontageTest, ScaleAndLaterRulesWin) {
    MtgWriter w;
    // Part 9 is first hidden by selector 1, then shown by selector 3.
    w.build({{9, 1, 0x0}, {9, 3, 0x2}, {40, 15, 1u << 7}}, {montage({{1, 0}, {3, 1}, {15, 7}}, 2.5f)});
    ASSERT_TRUE(load(w));
    mUnit.setPartOn(9, false);
    mUnit.setPartOn(40, false);
    mMontage.applyMontage(&mUnit, 0);
    EXPECT_TRUE(mUnit.isPartOn(9));
    EXPECT_TRUE(mUnit.isPartOn(40));
    EXPECT_FLOAT_EQ(mUnit.mScale.x, 2.5f);
    EXPECT_FLOAT_EQ(mUnit.mScale.y, 2.5f);
    EXPECT_FLOAT_EQ(mUnit.mScale.z, 2.5f);
    EXPECT_FLOAT_EQ(mUnit.mScale.w, 0.f);
}

// Rules that cannot apply change nothing: selector 0 (unused), selector
// above 15 (no such byte), a part number beyond the 512-bit mask.
TEST_F(rModelMontageTest, InvalidRulesAreIgnored) {
    MtgWriter w;
    w.build({{7, 0, 0x0}, {8, 16, 0x0}, {8, 0xFFFF, 0x0}, {512, 1, 0x0}, {0xFFFF, 1, 0x0}, {511, 1, 0x0}},
            {montage({{1, 0}}, 1.f)});
    ASSERT_TRUE(load(w));
    u8 before[64];
    mUnit.setAllParts(true);
    std::memcpy(before, mUnit.mPartsOn, 64);
    mMontage.applyMontage(&mUnit, 0);
    EXPECT_TRUE(mUnit.isPartOn(7));
    EXPECT_TRUE(mUnit.isPartOn(8));
    EXPECT_FALSE(mUnit.isPartOn(511)) << "the last valid part is still switched";
    before[63] &= 0x7F;
    EXPECT_EQ(std::memcmp(before, mUnit.mPartsOn, 64), 0) << "only part 511 changed";
    // The bytes behind the mask are the next member: untouched.
    EXPECT_EQ(mUnit.mZPrepassDist, 2000);
}

TEST_F(rModelMontageTest, MontageNumberAtCountChangesNothing) {
    MtgWriter w;
    w.build({{3, 1, 0x0}}, {montage({{1, 1}}, 4.f)});
    ASSERT_TRUE(load(w));
    mUnit.setPartOn(3, true);
    mMontage.applyMontage(&mUnit, 1);
    mMontage.applyMontage(&mUnit, 0xFFFFFFFF);
    EXPECT_TRUE(mUnit.isPartOn(3));
    EXPECT_FLOAT_EQ(mUnit.mScale.x, 1.f);
    mMontage.applyMontage(nullptr, 0); // no unit: nothing happens
}

// Broken files fail and leave no image behind.
TEST_F(rModelMontageTest, RefusesBrokenFiles) {
    struct Case {
        const char* name;
        void (*damage)(MtgWriter&);
    };
    const Case cases[] = {
        {"version 1", [](MtgWriter& w) { w.u32At(4, 1); }},
        {"version 3", [](MtgWriter& w) { w.u32At(4, 3); }},
        {"magic", [](MtgWriter& w) { w.bytes[0] = 'X'; }},
        {"rule count past the file", [](MtgWriter& w) { w.u32At(8, 8); }},
        {"montage count past the file", [](MtgWriter& w) { w.u32At(12, 3); }},
        {"huge rule count", [](MtgWriter& w) { w.u32At(8, 0x40000000); }},
        {"rule offset past the file", [](MtgWriter& w) { w.u32At(16, 0xFFFFFFF0); }},
        {"montage offset past the file", [](MtgWriter& w) { w.u32At(20, u32(w.bytes.size()) - 19); }},
        {"truncated", [](MtgWriter& w) { w.bytes.resize(w.bytes.size() - 1); }},
        {"shorter than the header", [](MtgWriter& w) { w.bytes.resize(23); }},
        {"empty", [](MtgWriter& w) { w.bytes.clear(); }},
    };
    for (const Case& c : cases) {
        MtgWriter w;
        w.build({{1, 1, 1}, {2, 2, 2}}, {montage({}, 1.f), montage({}, 2.f)});
        ASSERT_TRUE(load(w));
        c.damage(w);
        EXPECT_FALSE(load(w)) << c.name;
        EXPECT_EQ(mMontage.getMontageNum(), 0u) << c.name;
        EXPECT_EQ(mMontage.getDataSize(), 0u) << c.name;
        mMontage.applyMontage(&mUnit, 0);
        EXPECT_FLOAT_EQ(mUnit.mScale.x, 1.f) << c.name;
    }
    MtgWriter w;
    w.build({}, {montage({}, 1.f)});
    ShortStream stream(w.bytes.data(), u32(w.bytes.size()), 10);
    EXPECT_FALSE(mMontage.load(&stream)) << "a stream that delivers less than its size";
    EXPECT_FALSE(mMontage.load(nullptr));
}

// A second load frees the first image: after it and an unload the
// allocator holds exactly what it held before either load.
TEST_F(rModelMontageTest, SecondLoadReplacesTheImage) {
    MtgWriter a;
    a.build({{1, 1, 2}}, {montage({{1, 1}}, 3.f)});
    MtgWriter b;
    b.build({}, {montage({}, 5.f), montage({}, 6.f)});
    ZtAllocator* allocator = ZtDTI::getAllocator(&rModelMontage::DTI);
    const u32 used0 = allocator->getUsedSize();
    ASSERT_TRUE(load(a));
    EXPECT_GT(allocator->getUsedSize(), used0);
    ASSERT_TRUE(load(b));
    EXPECT_EQ(mMontage.getMontageNum(), 2u);
    mMontage.applyMontage(&mUnit, 1);
    EXPECT_FLOAT_EQ(mUnit.mScale.x, 6.f);
    mMontage.unload();
    EXPECT_EQ(allocator->getUsedSize(), used0);
    EXPECT_EQ(mMontage.getMontageNum(), 0u);
}

} // namespace
