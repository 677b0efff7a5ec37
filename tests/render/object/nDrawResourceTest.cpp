#include "render/object/nDrawResource.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

using namespace nDraw;

namespace {

class tProbe : public Resource {
public:
    explicit tProbe(bool* destroyed) : mpDestroyed(destroyed) {}
    ~tProbe() override { *mpDestroyed = true; }
    bool* mpDestroyed;
};

std::vector<Resource*> gDeferred;
void deferInto(Resource* r) { gDeferred.push_back(r); }

class nDrawResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDeferred.clear();
        mFrame = Resource::mCurrentFrame;
        Resource::mCurrentFrame = 10;
    }
    void TearDown() override {
        Resource::sDeferRelease = nullptr;
        Resource::mCurrentFrame = mFrame;
        for (Resource* r : gDeferred) delete r;
    }
    s32 mFrame = 0;
};

TEST_F(nDrawResourceTest, CalcCrcMatchesZlibWithWordBytesReversed) {
    const u8 data[8] = {0x01, 0x02, 0x03, 0x04, 0xA5, 0x5A, 0xFF, 0x00};
    // Empty: the start value.
    EXPECT_EQ(Resource::calcCRC(data, 0), 0xFFFFFFFFu);
    // Not a multiple of four: bytes in memory order.
    EXPECT_EQ(Resource::calcCRC(data, 3), ~u32(crc32(0, data, 3)));
    EXPECT_EQ(Resource::calcCRC(data, 7), ~u32(crc32(0, data, 7)));
    // Words: each fed most significant byte first.
    const u8 reversed[8] = {0x04, 0x03, 0x02, 0x01, 0x00, 0xFF, 0x5A, 0xA5};
    EXPECT_EQ(Resource::calcCRC(data, 4), ~u32(crc32(0, reversed, 4)));
    EXPECT_EQ(Resource::calcCRC(data, 8), ~u32(crc32(0, reversed, 8)));
    EXPECT_NE(Resource::calcCRC(data, 4), ~u32(crc32(0, data, 4)));
}

TEST_F(nDrawResourceTest, AResourceNeverUsedIsDestroyedAtItsLastRelease) {
    Resource::sDeferRelease = &deferInto;
    bool destroyed = false;
    auto* r = new tProbe(&destroyed);
    EXPECT_EQ(r->getRefCount(), 1);
    EXPECT_EQ(r->getRefFrame(), -1);
    EXPECT_EQ(r->addRef(), 2);
    r->release();
    EXPECT_FALSE(destroyed);
    r->release();
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(gDeferred.empty());
}

TEST_F(nDrawResourceTest, AResourceUsedByAQueuedFrameIsDeferred) {
    Resource::sDeferRelease = &deferInto;
    for (s32 used : {10, 11}) {
        bool destroyed = false;
        auto* r = new tProbe(&destroyed);
        r->mRefFrame = used;
        r->release();
        EXPECT_FALSE(destroyed) << used;
        ASSERT_FALSE(gDeferred.empty());
        EXPECT_EQ(gDeferred.back(), r);
    }
    // Stamping marks the frame being recorded plus one.
    bool destroyed = false;
    auto* r = new tProbe(&destroyed);
    r->stamp();
    EXPECT_EQ(r->getRefFrame(), 11);
    // Used before the current frame: destroyed at once.
    r->mRefFrame = 9;
    r->release();
    EXPECT_TRUE(destroyed);
}

TEST_F(nDrawResourceTest, PropertiesAreReadOnly) {
    bool destroyed = false;
    tProbe r(&destroyed);
    ZtPropertyList list;
    r.registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
    };
    for (const Expected& e : {Expected{"RefCount", 0x3000Au}, Expected{"mRefFrame", 0x3000Au},
                              Expected{"mCRC", 0x30006u}}) {
        ZtProperty* p = list.find(e.name);
        ASSERT_NE(p, nullptr) << e.name;
        EXPECT_EQ(p->type, e.type) << e.name;
    }
    EXPECT_EQ(list.getAt(list.getCount() - 1)->name, std::string("mCRC"));
}

} // namespace
