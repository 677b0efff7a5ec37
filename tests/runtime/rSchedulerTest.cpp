#include "runtime/rScheduler.h"

#include "framework/ZtStream.h"
#include "framework/ZtStreamWriter.h"
#include "runtime/cUnit.h"
#include "runtime/sResource.h"
#include "tests/runtime/AllocationProbe.h"
#include "tests/runtime/SdlWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A resource that timelines name in these tests; it reads any non-empty file.
class rSdlTestTexture : public cResource {
    ZT_OBJECT(rSdlTestTexture)

public:
    const char* getExtension() override { return "sdt"; }
    bool load(ZtStream* stream) override {
        char c;
        return stream->read(&c, 1) == 1;
    }
};

// A unit class that unit tracks name.
class uSdlTestUnit : public cUnit {
    ZT_OBJECT(uSdlTestUnit)
};

} // namespace

ZT_DEFINE_CLASS(rSdlTestTexture, cResource, 0, 0);
ZT_DEFINE_CLASS(uSdlTestUnit, cUnit, 0, 0);

namespace {

using sdltest::append;
using sdltest::SdlFile;
using sdltest::TrackSpec;

std::vector<u8> u32Values(std::initializer_list<u32> v) {
    std::vector<u8> out;
    for (u32 x : v) append(out, x);
    return out;
}

bool loadInto(rScheduler& r, std::vector<u8>& bytes) {
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return r.load(&s);
}

u32 readAt(const std::vector<u8>& b, size_t at) {
    u32 v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void writeAt(std::vector<u8>& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }

TEST(rSchedulerTest, ClassAndEmptyState) {
    rScheduler r;
    EXPECT_STREQ(r.getExtension(), "sdl");
    EXPECT_EQ(r.getAttr(), cResource::ATTR_NATIVE);
    EXPECT_FALSE(rScheduler::DTI.isAbstract());
    EXPECT_EQ(r.getTrackNum(), 0u);
    EXPECT_EQ(r.getFrameNum(), 0u);
    EXPECT_FALSE(r.isFloorFrame());
    EXPECT_EQ(r.getMarkerTrack(), nullptr);
    EXPECT_EQ(r.getBlock(), nullptr);
}

TEST(rSchedulerTest, LoadsHeaderAndResolvesTracks) {
    SdlFile f;
    f.frameWord = 0x7E000000u | rScheduler::FLOOR_FRAME_BIT | 240; // bits 25-31 are ignored
    f.marker = 3;
    f.tracks.push_back({.type = 2, .param = 5, .name = "hero", .classWord = uSdlTestUnit::DTI.getId()});
    f.tracks.push_back({.type = 2, .name = "ghost", .classWord = 0x7ABCDEF1});
    f.tracks.push_back({.type = 8, .param = 0, .name = "mFov", .z = 0, .keys = {0, (3u << 24) | 30},
                        .values = u32Values({0x3F800000u, 0x40000000u})});
    f.tracks.push_back({.type = 1, .name = "markers", .keys = {0, 50, 120}});
    f.tracks.push_back({.type = 12, .name = "mText", .keys = {0, 10}, .strings = {"hello", ""}});
    std::vector<u8> bytes = f.build();

    rScheduler r;
    ASSERT_TRUE(loadInto(r, bytes));
    EXPECT_EQ(r.getTrackNum(), 5u);
    EXPECT_EQ(r.getFrameNum(), 240u);
    EXPECT_TRUE(r.isFloorFrame());
    ASSERT_NE(r.getBlock(), nullptr);
    EXPECT_EQ(r.getPool(), reinterpret_cast<const char*>(r.getBlock()) + readAt(bytes, 20));

    const rScheduler::Track* hero = r.getTrack(0);
    EXPECT_STREQ(hero->mpName, "hero");
    EXPECT_EQ(hero->mpClass, &uSdlTestUnit::DTI);
    EXPECT_EQ(hero->mParam, 5u);
    EXPECT_EQ(r.getTrack(1)->mpClass, nullptr); // no class has that id

    const rScheduler::Track* fov = r.getTrack(2);
    EXPECT_STREQ(fov->mpName, "mFov");
    EXPECT_EQ(fov->mZ, 0);
    EXPECT_EQ(fov->mD, 1);
    ASSERT_EQ(fov->getKeyNum(), 2u);
    EXPECT_EQ(fov->getKeyFrame(1), 30u);
    EXPECT_EQ(fov->getKeyMode(1), 3u);
    EXPECT_FLOAT_EQ(fov->getF32(1), 2.f);

    const rScheduler::Track* markers = r.getMarkerTrack();
    ASSERT_EQ(markers, r.getTrack(3));
    ASSERT_EQ(markers->mKeyNum, 3u);
    EXPECT_EQ(markers->getKeyFrame(2), 120u);

    const rScheduler::Track* text = r.getTrack(4);
    EXPECT_STREQ(text->mpString[0], "hello");
    EXPECT_EQ(text->mpString[1], nullptr);
    EXPECT_EQ(r.getTrack(5), nullptr);
}

TEST(rSchedulerTest, MarkerIndexZeroGivesNoMarkerTrack) {
    SdlFile f;
    f.marker = 0;
    f.tracks.push_back({.type = 1, .keys = {0, 10}});
    std::vector<u8> bytes = f.build();
    rScheduler r;
    ASSERT_TRUE(loadInto(r, bytes));
    EXPECT_EQ(r.getMarkerTrack(), nullptr);
}

TEST(rSchedulerTest, TypeFourKeepsItsRawWords) {
    SdlFile f;
    f.tracks.push_back({.type = 4, .param = 9, .name = "raw", .classWord = 77, .keys = {1, 2}});
    std::vector<u8> bytes = f.build();
    rScheduler r;
    ASSERT_TRUE(loadInto(r, bytes));
    const rScheduler::Track* t = r.getTrack(0);
    EXPECT_EQ(t->mpName, nullptr);
    EXPECT_EQ(t->mpKey, nullptr);
    EXPECT_EQ(t->mpValue, nullptr);
    EXPECT_EQ(t->mClassWord, 77u);
    EXPECT_EQ(t->mNameOffset, readAt(bytes, 24 + 8));
    EXPECT_EQ(t->mKeyOffset, readAt(bytes, 24 + 20));
    EXPECT_EQ(t->getKeyNum(), 0u);
}

// Every header mismatch and every count or offset that leaves the file
// fails the load and leaves nothing loaded.
TEST(rSchedulerTest, BadFilesFailCleanly) {
    SdlFile f;
    f.marker = 1;
    f.tracks.push_back({.type = 2, .name = "u", .classWord = uSdlTestUnit::DTI.getId()});
    f.tracks.push_back({.type = 6, .param = 0, .name = "mInt", .keys = {0, 5}, .values = u32Values({1, 2})});
    f.tracks.push_back({.type = 12, .name = "mText", .keys = {0}, .strings = {"s"}});
    const std::vector<u8> good = f.build();
    const size_t t1 = 24 + 28;     // record of track 1
    const size_t t2 = 24 + 2 * 28; // record of track 2
    const u32 size = u32(good.size());

    struct Case {
        const char* name;
        void (*corrupt)(std::vector<u8>&, u32 size);
    };
    const Case cases[] = {
        {"wrong magic", [](std::vector<u8>& b, u32) { b[0] = 'X'; }},
        {"version 22", [](std::vector<u8>& b, u32) { b[4] = 22; }},
        {"version 24", [](std::vector<u8>& b, u32) { b[4] = 24; }},
        {"track count past the end", [](std::vector<u8>& b, u32) { b[6] = 0xFF, b[7] = 0x7F; }},
        {"pool past the end", [](std::vector<u8>& b, u32 s) { writeAt(b, 20, s + 1); }},
        {"name past the end", [](std::vector<u8>& b, u32) { writeAt(b, t1 + 8, 0xFFFFFFF0u); }},
        {"key table past the end", [](std::vector<u8>& b, u32 s) { writeAt(b, t1 + 20, s - 4); }},
        {"value array past the end", [](std::vector<u8>& b, u32 s) { writeAt(b, t1 + 24, s - 4); }},
        {"key count past the end", [](std::vector<u8>& b, u32) { b[t1 + 2] = 0xFF, b[t1 + 3] = 0xFF; }},
        {"string past the end", [](std::vector<u8>& b, u32 s) { writeAt(b, readAt(b, t2 + 24), s); }},
        {"truncated header", [](std::vector<u8>& b, u32) { b.resize(20); }},
        {"truncated pool", [](std::vector<u8>& b, u32 s) { b.resize(s - 3); }},
    };
    {
        std::vector<u8> copy = good;
        rScheduler r;
        ASSERT_TRUE(loadInto(r, copy)) << "the unchanged file loads";
    }
    for (const Case& c : cases) {
        std::vector<u8> bytes = good;
        c.corrupt(bytes, size);
        rScheduler r;
        EXPECT_FALSE(loadInto(r, bytes)) << c.name;
        EXPECT_EQ(r.getBlock(), nullptr) << c.name;
        EXPECT_EQ(r.getTrackNum(), 0u) << c.name;
        EXPECT_EQ(r.getFrameNum(), 0u) << c.name;
    }
}

// A timeline of `trackNum` tracks of one type that all name the same
// `keyNum` keys: one zeroed key table and one zeroed value array serve every
// track, so the file stays small while its key counts add up.
std::vector<u8> sharedKeyTimeline(u32 trackNum, u8 type, u16 keyNum) {
    const u32 keyTable = rScheduler::HEADER_SIZE + trackNum * rScheduler::TRACK_SIZE;
    const u32 valueArray = keyTable + u32(keyNum) * 4;
    const u32 poolOffset = valueArray + u32(keyNum) * 4;
    std::vector<u8> b(poolOffset, 0);
    writeAt(b, 0, rScheduler::MAGIC);
    b[4] = u8(rScheduler::VERSION);
    b[6] = u8(trackNum);
    b[7] = u8(trackNum >> 8);
    writeAt(b, 12, 100);
    writeAt(b, 20, poolOffset);
    for (u32 i = 0; i < trackNum; ++i) {
        const size_t r = rScheduler::HEADER_SIZE + size_t(i) * rScheduler::TRACK_SIZE;
        b[r] = type;
        b[r + 2] = u8(keyNum);
        b[r + 3] = u8(keyNum >> 8);
        writeAt(b, r + 8, 1); // the pool's one name
        writeAt(b, r + 20, keyTable);
        writeAt(b, r + 24, valueArray);
    }
    const char pool[] = "\0name";
    b.insert(b.end(), pool, pool + sizeof(pool));
    return b;
}

// The resource and string slot tables are sized by the tracks' key counts:
// counts that the block cannot hold fail before anything is sized by them.
TEST(rSchedulerTest, KeyCountsBeyondTheBlockFailBeforeAllocating) {
    struct Case {
        const char* name;
        std::vector<u8> bytes;
    };
    const Case cases[] = {
        // 2.6 million string slots from a file of 525 KB.
        {"string tracks sharing one key table", sharedKeyTimeline(40, rScheduler::TRACK_STRING, 0xFFFF)},
        {"resource tracks sharing one key table", sharedKeyTimeline(40, rScheduler::TRACK_RESOURCE, 0xFFFF)},
        // Slot bytes past 32 bits: a table sized by a wrapped count.
        {"resource slots past four gigabytes", sharedKeyTimeline(0xFFFF, rScheduler::TRACK_RESOURCE, 8193)},
    };
    AllocationProbe probe(rScheduler::DTI.getCategory());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<u8> bytes = c.bytes;
        probe.reset();
        rScheduler r;
        EXPECT_FALSE(loadInto(r, bytes));
        EXPECT_EQ(r.getBlock(), nullptr);
        // Tables in proportion to the file (the track table) are fine; what
        // the key counts alone would ask for is many times the file.
        EXPECT_LE(probe.largest(), 4 * u32(bytes.size()));
    }
    // One track of the same kind that owns its tables loads.
    std::vector<u8> one = sharedKeyTimeline(1, rScheduler::TRACK_STRING, 0xFFFF);
    rScheduler r;
    EXPECT_TRUE(loadInto(r, one));
}

TEST(rSchedulerTest, MarkerKeysOfAPlainTrackAreCheckedToo) {
    SdlFile f;
    f.marker = 1;
    f.tracks.push_back({.type = 1});
    f.tracks.push_back({.type = 1, .name = "markers", .keys = {0, 10}});
    std::vector<u8> bytes = f.build();
    writeAt(bytes, 24 + 28 + 20, u32(bytes.size()) - 4); // two keys from 4 bytes before the end
    rScheduler r;
    EXPECT_FALSE(loadInto(r, bytes));
    EXPECT_EQ(r.getBlock(), nullptr);
}

TEST(rSchedulerTest, MarkerIndexBeyondTheTracksGivesNoMarkerTrack) {
    SdlFile f;
    f.marker = 7;
    f.tracks.push_back({.type = 1});
    std::vector<u8> bytes = f.build();
    rScheduler r;
    ASSERT_TRUE(loadInto(r, bytes));
    EXPECT_EQ(r.getMarkerTrack(), nullptr);
}

// Resource tracks acquire their resources through the manager and release
// them with the timeline.
class rSchedulerResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        mRes = new sResource();
        mRes->mForceBackGround = false;
        std::vector<u8> one(1, 'x');
        ZtMemoryStream s(one.data(), 1, ZtMemoryStream::MODE_READ);
        mTexture = mRes->createFromStream(&s, &rSdlTestTexture::DTI, "tex\\sky", 2);
        ASSERT_NE(mTexture, nullptr);
    }
    void TearDown() override {
        if (mTexture != nullptr) mRes->release(mTexture);
        delete mRes;
    }
    sResource* mRes = nullptr;
    cResource* mTexture = nullptr;
};

TEST_F(rSchedulerResourceTest, EntriesAreAcquiredAndReleased) {
    SdlFile f;
    f.tracks.push_back({.type = 11,
                        .name = "mpTexture",
                        .keys = {0, 5, 9, 12},
                        .resources = {{rSdlTestTexture::DTI.getId(), "tex\\sky"},
                                      {0, ""},
                                      {0x7ABCDEF1, "tex\\missing"},           // no such class
                                      {uSdlTestUnit::DTI.getId(), "tex\\sky"}}}); // not a resource class
    std::vector<u8> bytes = f.build();
    const s32 before = mTexture->getRefCount();
    const u32 count = mRes->getResourceCount();

    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    auto* r = static_cast<rScheduler*>(mRes->createFromStream(&s, &rScheduler::DTI, "sched\\a", 2));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->isLoaded());
    const rScheduler::Track* t = r->getTrack(0);
    EXPECT_EQ(t->mpResource[0], mTexture);
    EXPECT_EQ(t->mpResource[1], nullptr);
    EXPECT_EQ(t->mpResource[2], nullptr);
    EXPECT_EQ(t->mpResource[3], nullptr);
    EXPECT_EQ(mTexture->getRefCount(), before + 1);
    // Nothing was requested for the missing or foreign classes.
    EXPECT_EQ(mRes->getResourceCount(), count + 1);

    mRes->release(r);
    EXPECT_EQ(mTexture->getRefCount(), before);
}

TEST_F(rSchedulerResourceTest, ABadFileMarksTheResourceFailed) {
    SdlFile f;
    f.version = 22;
    f.tracks.push_back({.type = 1});
    std::vector<u8> bytes = f.build();
    ZtMemoryStream s(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    EXPECT_EQ(mRes->createFromStream(&s, &rScheduler::DTI, "sched\\bad", 2), nullptr);
    EXPECT_EQ(mRes->getResource(&rScheduler::DTI, "sched\\bad", sResource::LOAD_FIND_ONLY), nullptr);
}

} // namespace
