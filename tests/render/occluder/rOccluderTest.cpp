// Occ files: a save and load round trip keeps every corner word; files cut
// short or with a count beyond their data fail and keep the quads held.

#include "tests/render/occluder/OccTestKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

bool load(rOccluder* r, std::string bytes) {
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r->load(&stream);
}

TEST(rOccluderTest, SaveAndLoadKeepEveryQuadAndCornerWord) {
    for (const u32 n : {0u, 1u, 5u}) {
        const auto quads = occtest::sample(n);
        const std::string bytes = occtest::file(quads);
        ASSERT_EQ(bytes.size(), rOccluder::HEADER_SIZE + rOccluder::QUAD_SIZE * n);
        EXPECT_EQ(bytes.substr(0, 4), std::string("OCC\0", 4));
        auto* r = static_cast<rOccluder*>(rOccluder::DTI.newInstance());
        EXPECT_EQ(r->getAttr(), 18u);
        ASSERT_TRUE(load(r, bytes)) << n;
        ASSERT_EQ(r->getQuadNum(), n);
        for (u32 i = 0; i < n; ++i) {
            EXPECT_EQ(r->getQuad(i)->mActive, quads[i].active);
            for (u32 k = 0; k < 4; ++k) {
                EXPECT_EQ(r->getQuad(i)->mQuad[k].x, quads[i].corner[4 * k]);
                EXPECT_EQ(r->getQuad(i)->mQuad[k].z, quads[i].corner[4 * k + 2]);
                EXPECT_EQ(r->getQuad(i)->mQuad[k].w, quads[i].corner[4 * k + 3]);
            }
        }
        r->release();
    }
}

TEST(rOccluderTest, DamagedFilesFailAndKeepTheQuadsHeld) {
    const std::string good = occtest::file(occtest::sample(3));
    std::string badMagic = good, badVersion = good, longCount = good, hugeCount = good;
    badMagic[0] = 'X';
    badVersion[4] = 0x54;
    longCount[8] = 4;
    std::memset(&hugeCount[8], 0xFF, 4);
    const std::string cases[] = {badMagic, badVersion, longCount, hugeCount, good.substr(0, good.size() - 1),
                                 good.substr(0, 11), good.substr(0, 3), std::string()};
    for (const std::string& bytes : cases) {
        auto* r = static_cast<rOccluder*>(rOccluder::DTI.newInstance());
        ASSERT_TRUE(load(r, occtest::file(occtest::sample(2))));
        EXPECT_FALSE(load(r, bytes)) << bytes.size();
        EXPECT_EQ(r->getQuadNum(), 2u);
        EXPECT_EQ(r->getQuad(1)->mQuad[0].x, 100.f - 3.f);
        r->release();
    }
}

} // namespace
