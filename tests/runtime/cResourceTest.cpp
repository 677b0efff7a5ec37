#include "runtime/cResource.h"

#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "platform/PlatFile.h"
#include "runtime/sResource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gPlainDestroyed{0};

// A resource class of these tests: counts its destructions.
class cResTestPlain : public cResource {
    ZT_OBJECT(cResTestPlain)

public:
    ~cResTestPlain() override { ++gPlainDestroyed; }
    const char* getExtension() override { return "rtp"; }
};

} // namespace

ZT_DEFINE_CLASS(cResTestPlain, cResource, 0, 0);

TEST(cResourceTest, ConstructionSetsDefaults) {
    cResTestPlain r;
    EXPECT_EQ(r.mMarker, cResource::MARKER);
    EXPECT_STREQ(r.mPath, "");
    EXPECT_EQ(r.getRefCount(), 1);
    EXPECT_EQ(r.getAttr(), 0u);
    EXPECT_EQ(r.getState(), 0u);
    EXPECT_EQ(r.getQuality(), 2u);
    EXPECT_EQ(r.getTag(), 0u);
    EXPECT_EQ(r.mSize, 0u);
    EXPECT_EQ(r.mID, 0u);
}

TEST(cResourceTest, BaseOperationsAnswerTheirDefaults) {
    cResTestPlain r;
    EXPECT_STREQ(r.cResource::getExtension(), "");
    EXPECT_FALSE(r.load(nullptr));
    EXPECT_FALSE(r.save(nullptr));
    EXPECT_TRUE(r.finishLoad());
    EXPECT_FALSE(r.query(7));
    EXPECT_FALSE(r.queryWithFlag(7, 1));
    EXPECT_TRUE(cResource::DTI.isAbstract());
    EXPECT_EQ(cResource::DTI.newInstance(), nullptr);
}

// The state word packs state (bits 0-7), quality (8-10) and the load serial
// (11-31): every setter leaves the other parts alone.
TEST(cResourceTest, StateWordSettersKeepTheOtherFields) {
    struct Case {
        const char* name;
        void (*apply)(cResource&);
        u32 expectedWord;
    };
    // Start: tag 0x12345, quality 3, state 0x41.
    const u32 start = (0x12345u << 11) | (3u << 8) | 0x41u;
    const Case cases[] = {
        {"state", [](cResource& r) { r.setState(0x1FF); }, (0x12345u << 11) | (3u << 8) | 0xFFu},
        {"quality", [](cResource& r) { r.setQuality(0xC); }, (0x12345u << 11) | (4u << 8) | 0x41u},
        {"tag", [](cResource& r) { r.setTag(0x7); }, (0x7u << 11) | (3u << 8) | 0x41u},
        {"tag too wide", [](cResource& r) { r.setTag(0xFFFFFFFF); }, (0x1FFFFFu << 11) | (3u << 8) | 0x41u},
        {"add state", [](cResource& r) { r.addState(cResource::STATE_FAILED); }, start | 0x10u},
        {"loaded", [](cResource& r) { r.setLoaded(9); }, (9u << 11) | (3u << 8) | 0x41u},
    };
    for (const Case& c : cases) {
        cResTestPlain r;
        r.setState(0x41);
        r.setQuality(3);
        r.setTag(0x12345);
        ASSERT_EQ(r.getStateWord(), start) << c.name;
        c.apply(r);
        EXPECT_EQ(r.getStateWord(), c.expectedWord) << c.name;
    }
}

TEST(cResourceTest, SetPathKeepsAtMost63Characters) {
    cResTestPlain r;
    const std::string longPath(100, 'p');
    r.setPath(longPath.c_str());
    EXPECT_EQ(std::string(r.mPath), std::string(63, 'p'));
    r.setPath(nullptr);
    EXPECT_STREQ(r.mPath, "");
}

TEST(cResourceTest, PropertiesComeInOrderWithTheirTypeWords) {
    cResTestPlain r;
    r.setPath("stage\\st01");
    r.mID = 0x1122334455667788ull;
    r.mSize = 512;
    r.mAttr = 0x10;
    r.setState(0x01);
    r.setQuality(4);
    r.setTag(77);

    ZtPropertyList list;
    r.registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
    };
    const Expected expected[] = {
        {"mPath", 0x830020}, {"mID", 0x30007},  {"mRefCount", 0x3000A}, {"mSize", 0x30006},
        {"mAttr", 0x30006},  {"mTag", 0x830006}, {"mState", 0x830006},  {"mQuality", 0x910006},
    };
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name);
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }

    EXPECT_STREQ(list.find("mPath")->getString(), "stage\\st01");
    list.find("mPath")->setCString(ZtString("other"));
    EXPECT_STREQ(r.mPath, "stage\\st01"); // the setter ignores the value
    EXPECT_EQ(list.find("mID")->getU64(), 0x1122334455667788ull);
    EXPECT_EQ(list.find("mRefCount")->getU32(), 1u);
    EXPECT_EQ(list.find("mSize")->getU32(), 512u);
    EXPECT_EQ(list.find("mAttr")->getU32(), 0x10u);
    EXPECT_EQ(list.find("mTag")->getU32(), 77u);
    EXPECT_EQ(list.find("mState")->getU32(), 1u);
    EXPECT_EQ(list.find("mQuality")->getU32(), 4u);

    list.find("mState")->setU32(0x110); // low byte only
    list.find("mQuality")->setU32(1);
    list.find("mTag")->setU32(5);
    EXPECT_EQ(r.getState(), 0x10u);
    EXPECT_EQ(r.getQuality(), 1u);
    EXPECT_EQ(r.getTag(), 5u);
}

TEST(cResourceTest, WithoutAManagerTheLastReleaseDeletesOnce) {
    ASSERT_EQ(sResource::get(), nullptr);
    gPlainDestroyed = 0;
    cResTestPlain* r = new cResTestPlain();
    r->addRef();
    EXPECT_EQ(r->getRefCount(), 2);
    r->release();
    EXPECT_EQ(gPlainDestroyed.load(), 0);
    r->release();
    EXPECT_EQ(gPlainDestroyed.load(), 1);
}

// A native resource reports its file's creation time, any other its
// last-write time; a missing file gives 0.
TEST(cResourceTest, FileTimeDependsOnTheNativeAttribute) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path dir =
        fs::path(::testing::TempDir()) / (std::string("cResourceTest_") + info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "file.rtp") << "data";
    std::string engine = "C:" + (dir / "file.rtp").string();
    for (char& c : engine) c = c == '/' ? '\\' : c;

    const plat::FileTime created{125911584000000000ull};
    const plat::FileTime written{125911584000000000ull + 864000000000ull}; // one day later
    ASSERT_TRUE(plat::setFileTimes(engine.c_str(), &created, nullptr, &written));

    cResTestPlain plain;
    cResTestPlain native;
    native.mAttr = cResource::ATTR_NATIVE;
    EXPECT_EQ(plain.getFileTime(engine.c_str()), ZtFile::fileTimeToTime(written));
    EXPECT_EQ(native.getFileTime(engine.c_str()), ZtFile::fileTimeToTime(created));
    EXPECT_NE(plain.getFileTime(engine.c_str()), native.getFileTime(engine.c_str()));
    EXPECT_EQ(plain.getFileTime((engine + ".missing").c_str()), 0);
    fs::remove_all(dir);
}
