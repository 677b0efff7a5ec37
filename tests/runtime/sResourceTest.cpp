#include "runtime/sResource.h"

#include "framework/ZtCrc32.h"
#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "runtime/sMain.h"
#include "tests/runtime/DataFolderTest.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Counters {
    std::atomic<int> created{0};
    std::atomic<int> destroyed{0};
    std::atomic<int> loads{0};
    std::atomic<int> finishes{0};
    void reset() {
        created = 0;
        destroyed = 0;
        loads = 0;
        finishes = 0;
    }
};
Counters gText;

// Text resource of these tests. Its file's contents decide the outcome:
// "FAIL..." makes load fail, "NOFINISH..." makes finishLoad fail. It records
// whether it found itself in the manager's table while it loaded.
class rSrtText : public cResource {
    ZT_OBJECT(rSrtText)

public:
    rSrtText() { ++gText.created; }
    ~rSrtText() override { ++gText.destroyed; }
    const char* getExtension() override { return "srt"; }
    bool load(ZtStream* stream) override {
        ++gText.loads;
        std::string data(stream->getSize(), '\0');
        data.resize(stream->read(data.data(), u32(data.size())));
        mText = data;
        if (cResource* self = sResource::get()->find(getPathHash(), getClassId())) {
            mFoundInTable = self == this;
            sResource::get()->release(self);
        }
        return mText.rfind("FAIL", 0) != 0;
    }
    bool finishLoad() override {
        ++gText.finishes;
        return mText.rfind("NOFINISH", 0) != 0;
    }
    std::string mText;
    bool mFoundInTable = false;
};

// A native class, and its editable source form.
class rSrtNative : public cResource {
    ZT_OBJECT(rSrtNative)

public:
    rSrtNative() { mAttr = ATTR_NATIVE; }
    const char* getExtension() override { return "srn"; }
    bool load(ZtStream* stream) override {
        char c;
        return stream->read(&c, 1) == 1;
    }
};

class rSrtSource : public rSrtNative {
    ZT_OBJECT(rSrtSource)

public:
    rSrtSource() { mAttr = ATTR_SOURCE; }
    const char* getExtension() override { return "srs"; }
};

// An abstract class: no type entry of its own, but its children get theirs.
class rSrtAbstract : public cResource {
    ZT_OBJECT(rSrtAbstract)
};

class rSrtLeaf : public rSrtAbstract {
    ZT_OBJECT(rSrtLeaf)

public:
    rSrtLeaf() { mAttr = ATTR_SECONDARY; }
    const char* getExtension() override { return "srl"; }
};

} // namespace

ZT_DEFINE_CLASS(rSrtText, cResource, 0, 0);
ZT_DEFINE_CLASS(rSrtNative, cResource, 0, 0);
ZT_DEFINE_CLASS(rSrtSource, rSrtNative, 0, 0);
ZT_DEFINE_CLASS(rSrtAbstract, cResource, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(rSrtLeaf, rSrtAbstract, 0, 0);

namespace {

// A manager rooted in a fresh data folder per test.
class sResourceTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("sResourceTest_"));
        mRes = new sResource();
        mRes->mForceBackGround = false;
        gText.reset();
    }
    void TearDown() override {
        delete mRes;
        leaveDataFolder();
    }
    rSrtText* text(const char* path, u32 flags = sResource::LOAD_NOW) {
        return static_cast<rSrtText*>(mRes->getResource(&rSrtText::DTI, path, flags));
    }

    sResource* mRes = nullptr;
};

// ---------------------------------------------------------------------------
// Keys and paths

TEST(sResourceKeyTest, PathsAreNormalisedBeforeHashing) {
    struct Case {
        const char* path;
        const char* normalized;
    };
    const Case cases[] = {
        {"a\\b", "a\\b"},           {"\\a\\\\b", "a\\b"}, {"a\\\\\\b\\", "a\\b\\"},
        {"A\\b", "A\\b"},           {"a/b//c", "a/b//c"}, {"", ""},
        {"\\\\\\x", "\\x"},
    };
    for (const Case& c : cases) {
        char out[cResource::PATH_SIZE];
        ASSERT_TRUE(sResource::normalizePath(out, sizeof(out), c.path)) << c.path;
        EXPECT_STREQ(out, c.normalized) << c.path;
    }
    EXPECT_EQ(sResource::hashPath("abc"), 0xCADBBE3Du);
    EXPECT_EQ(sResource::makeKey(0x12345, 0xCADBBE3D), 0x00012345CADBBE3Dull);
}

TEST(sResourceKeyTest, PathsTooLongForTheKeyAreRefused) {
    const std::string fits(63, 'x');
    const std::string tooLong(64, 'x');
    char out[cResource::PATH_SIZE];
    EXPECT_TRUE(sResource::normalizePath(out, sizeof(out), fits.c_str()));
    EXPECT_FALSE(sResource::normalizePath(out, sizeof(out), tooLong.c_str()));
    EXPECT_STREQ(out, "");
    // Collapsed separators count after normalising.
    const std::string collapses = "\\" + std::string(30, 'a') + "\\\\\\\\" + std::string(30, 'b');
    EXPECT_TRUE(sResource::normalizePath(out, sizeof(out), collapses.c_str()));
    EXPECT_EQ(std::strlen(out), 61u);
}

TEST(sResourceKeyTest, QualityFollowsTheStrongestFlag) {
    struct Case {
        u32 flags;
        u32 quality;
    };
    const Case cases[] = {{0, 2},      {0x1000, 0}, {0x2000, 1}, {0x4000, 3}, {0x8000, 4},
                          {0x800, 2},  {0x3000, 1}, {0xF000, 4}, {0x5000, 3}};
    for (const Case& c : cases) EXPECT_EQ(sResource::qualityFromFlags(c.flags), c.quality) << std::hex << c.flags;
}

TEST_F(sResourceTest, FilePathsFollowTheClassFolderAndExtension) {
    mRes->setRootDirectory("C:\\game\\");
    EXPECT_STREQ(mRes->mRootDirectory.c_str(), "C:\\game");
    EXPECT_STREQ(mRes->mResourcePath.c_str(), "C:\\game\\resource");
    EXPECT_STREQ(mRes->mNativePath.c_str(), "C:\\game\\nativePC");

    char out[sResource::FILE_PATH_SIZE];
    mRes->getFilePath(out, &rSrtNative::DTI, "x\\y");
    EXPECT_STREQ(out, "C:\\game\\nativePC\\x\\y.srn");
    mRes->getFilePath(out, &rSrtText::DTI, "x\\y");
    EXPECT_STREQ(out, "C:\\game\\resource\\x\\y.srt");
    // The file path joins the normalised request path.
    mRes->getFilePath(out, &rSrtText::DTI, "\\x\\\\y");
    EXPECT_STREQ(out, "C:\\game\\resource\\x\\y.srt");

    std::strcpy(out, "untouched");
    mRes->getFilePath(out, &rSrtAbstract::DTI, "x");
    EXPECT_STREQ(out, "untouched");
    mRes->getResourceFilePath(out, nullptr);
    EXPECT_STREQ(out, "");

    rSrtNative native;
    native.setPath("m\\n");
    mRes->getResourceFilePath(out, &native);
    EXPECT_STREQ(out, "C:\\game\\nativePC\\m\\n.srn");
}

TEST_F(sResourceTest, ThePathHookRewritesEveryFilePath) {
    mRes->setRootDirectory("C:\\game");
    static uintptr_t seenUser = 0;
    mRes->setPathHook(
        [](char* path, uintptr_t user) {
            seenUser = user;
            char* folder = std::strstr(path, "nativePC");
            if (folder != nullptr) std::memcpy(folder, "dlcdataX", 8);
        },
        42);
    char out[sResource::FILE_PATH_SIZE];
    mRes->getFilePath(out, &rSrtNative::DTI, "a");
    EXPECT_STREQ(out, "C:\\game\\dlcdataX\\a.srn");
    EXPECT_EQ(seenUser, 42u);
    mRes->setPathHook(nullptr, 0);
    mRes->getFilePath(out, &rSrtNative::DTI, "a");
    EXPECT_STREQ(out, "C:\\game\\nativePC\\a.srn");
}

TEST_F(sResourceTest, AFilePathThatDoesNotFitIsEmpty) {
    const std::string root = "C:\\" + std::string(240, 'r');
    mRes->setRootDirectory(root.c_str());
    char out[sResource::FILE_PATH_SIZE];
    mRes->getFilePath(out, &rSrtText::DTI, "short");
    EXPECT_EQ(std::strlen(out), 0u);
}

// ---------------------------------------------------------------------------
// Construction, type table and properties

TEST_F(sResourceTest, ConstructionTakesTheCurrentFolderAsRoot) {
    EXPECT_STREQ(mRes->mRootDirectory.c_str(), mEngine.c_str());
    EXPECT_EQ(std::string(mRes->mResourcePath.c_str()), mEngine + "\\resource");
    EXPECT_EQ(std::string(mRes->mNativePath.c_str()), mEngine + "\\nativePC");
    EXPECT_STREQ(mRes->mResourceFolder.c_str(), "resource");
    EXPECT_STREQ(mRes->mNativeFolder.c_str(), "nativePC");
    // The current folder moved into the resource folder.
    EXPECT_EQ(fs::current_path(), fs::canonical(mDir / "resource"));
    EXPECT_EQ(mRes->getStreamBufferSize(), sResource::DEFAULT_STREAM_BUFFER_SIZE);
    EXPECT_EQ(sResource::get(), mRes);
}

TEST_F(sResourceTest, TypeTableListsConcreteClassesDepthFirst) {
    sResource::TypeInfo* text = mRes->getTypeInfo(&rSrtText::DTI);
    sResource::TypeInfo* native = mRes->getTypeInfo(&rSrtNative::DTI);
    sResource::TypeInfo* source = mRes->getTypeInfo(&rSrtSource::DTI);
    sResource::TypeInfo* leaf = mRes->getTypeInfo(&rSrtLeaf::DTI);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(native, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(leaf, nullptr);
    EXPECT_EQ(mRes->getTypeInfo(&rSrtAbstract::DTI), nullptr);
    EXPECT_EQ(mRes->getTypeInfo(&cResource::DTI), nullptr);

    EXPECT_STREQ(text->mExt, "srt");
    EXPECT_EQ(text->mAttr, 0u);
    EXPECT_STREQ(native->mExt, "srn");
    EXPECT_EQ(native->mAttr, cResource::ATTR_NATIVE);
    EXPECT_STREQ(source->mExt, "srs");
    EXPECT_EQ(source->mAttr, cResource::ATTR_SOURCE);
    EXPECT_STREQ(leaf->mExt, "srl");
    EXPECT_EQ(leaf->mAttr, cResource::ATTR_SECONDARY);
    // A class comes before its children.
    EXPECT_LT(native, source);

    for (u32 i = 0; i < mRes->getTypeInfoNum(); ++i) {
        const ZtDTI* record = mRes->getTypeInfoAt(i)->mpDTI;
        EXPECT_FALSE(record->isAbstract()) << record->getName();
        EXPECT_TRUE(record->isKindOf(&cResource::DTI)) << record->getName();
    }
    // Building the table leaves no instance behind.
    EXPECT_EQ(mRes->getResourceCount(), 0u);

    ZtPropertyList list;
    source->registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
    };
    const Expected expected[] = {
        {"mAttr", 0x10006}, {"mExt", 0x30020}, {"mName", 0x810020}, {"mSuper", 0x810020}, {"mSize", 0x810006}};
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name);
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }
    EXPECT_STREQ(list.find("mName")->getString(), "rSrtSource");
    EXPECT_STREQ(list.find("mSuper")->getString(), "rSrtNative");
    EXPECT_EQ(list.find("mSize")->getU32(), u32(sizeof(rSrtSource)));
    EXPECT_STREQ(list.find("mExt")->getString(), "srs");
}

TEST_F(sResourceTest, ManagerPropertiesComeInOrder) {
    ZtPropertyList list;
    mRes->registerProperties(&list);
    struct Expected {
        const char* name;
        u32 type;
    };
    const Expected expected[] = {
        {"mAutoUpdate", 0x1000003},   {"mOptimizeEnable", 0x1000003}, {"mForceHDDCache", 0x20003},
        {"mForceBackGround", 0x20003}, {"Build Archive", 0xA0018},    {"mBuildComplete", 0x10003},
        {"mRootDirectory", 0x3000E},
        {"mResourceFolder", 0x3000E}, {"mNativeFolder", 0x3000E},     {"mResourcePath", 0x3000E},
        {"mNativePath", 0x3000E},     {"mRemoteConvert", 0x3},         {"mTypeInfo", 0x230001},
    };
    ASSERT_EQ(list.getCount(), std::size(expected));
    for (u32 i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(list.getAt(i)->name, expected[i].name);
        EXPECT_EQ(list.getAt(i)->type, expected[i].type) << expected[i].name;
    }
    EXPECT_EQ(list.find("mTypeInfo")->count, mRes->getTypeInfoNum());
    EXPECT_STREQ(list.find("mNativeFolder")->getString(), "nativePC");
    EXPECT_EQ(list.find("mAutoUpdate")->getU8(), 1u);
    EXPECT_EQ(list.find("mBuildComplete")->getU8(), 0u);
}

// The number of decompression threads and the background switch follow the
// main system's processor count.
TEST(sResourceProcessorTest, DecompressionThreadsFollowTheProcessorCount) {
    struct Case {
        u32 processors;
        u32 threads;
        bool forceBackground;
    };
    const Case cases[] = {{1, 1, true}, {2, 1, false}, {3, 2, false}, {4, 3, false}, {16, 3, false}};
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
    for (const Case& c : cases) {
        TestProcessor cpu(c.processors);
        sMain* main = static_cast<sMain*>(sMain::DTI.newInstance());
        ASSERT_NE(main, nullptr);
        sResource* res = new sResource();
        EXPECT_EQ(res->getDecompressThreadNum(), c.threads) << c.processors;
        EXPECT_EQ(res->mForceBackGround, c.forceBackground) << c.processors;
        delete res;
        delete main;
        ASSERT_EQ(::chdir(saved), 0);
    }
}

TEST(sResourceProcessorTest, StreamBufferHoldsWholeBlocksAndTheReserve) {
    char saved[4096];
    ASSERT_NE(::getcwd(saved, sizeof(saved)), nullptr);
    struct Case {
        u32 asked;
        u32 size;
    };
    const Case cases[] = {{0, sResource::MIN_STREAM_BUFFER_SIZE},
                          {0x10000, sResource::MIN_STREAM_BUFFER_SIZE},
                          {0x100001, 0x120000},
                          {0x200000, 0x200000}};
    for (const Case& c : cases) {
        sResource* res = new sResource(c.asked);
        EXPECT_EQ(res->getStreamBufferSize(), c.size) << std::hex << c.asked;
        delete res;
        ASSERT_EQ(::chdir(saved), 0);
    }
}

// ---------------------------------------------------------------------------
// Requests

TEST_F(sResourceTest, LoadNowReadsTheFileAndSharesTheResource) {
    write("resource\\stage\\a.srt", "hello");
    rSrtText* a = text("stage\\a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->mText, "hello");
    EXPECT_TRUE(a->isLoaded());
    EXPECT_NE(a->getTag(), 0u);
    EXPECT_EQ(a->mSize, 5u);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_STREQ(a->mPath, "stage\\a");
    EXPECT_EQ(a->getClassId(), rSrtText::DTI.getId());
    EXPECT_EQ(a->getPathHash(), sResource::hashPath("stage\\a"));
    EXPECT_FALSE(a->mFoundInTable); // loaded before it is entered
    EXPECT_EQ(gText.finishes.load(), 1);

    rSrtText* again = text("\\stage\\\\a");
    EXPECT_EQ(again, a);
    EXPECT_EQ(a->getRefCount(), 2);
    EXPECT_EQ(gText.loads.load(), 1);

    // Another spelling of the letters is another key.
    rSrtText* upper = text("STAGE\\a");
    ASSERT_NE(upper, nullptr);
    EXPECT_NE(upper, a);
    mRes->release(upper);

    mRes->release(again);
    EXPECT_EQ(gText.destroyed.load(), 1);
    mRes->release(a);
    EXPECT_EQ(gText.destroyed.load(), 2);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceTest, TheSamePathUnderTwoClassesGivesTwoResources) {
    write("resource\\same.srt", "t");
    write("nativePC\\same.srn", "n");
    cResource* t = mRes->getResource(&rSrtText::DTI, "same", 1);
    cResource* n = mRes->getResource(&rSrtNative::DTI, "same", 1);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_NE(t, n);
    EXPECT_EQ(t->getPathHash(), n->getPathHash());
    mRes->release(t);
    mRes->release(n);
}

TEST_F(sResourceTest, FindOnlyNeverCreates) {
    write("resource\\f.srt", "x");
    EXPECT_EQ(text("f", sResource::LOAD_FIND_ONLY), nullptr);
    EXPECT_EQ(gText.created.load(), 0);
    EXPECT_EQ(mRes->getResourceCount(), 0u);

    rSrtText* f = text("f");
    rSrtText* found = text("f", sResource::LOAD_FIND_ONLY);
    EXPECT_EQ(found, f);
    EXPECT_EQ(f->getRefCount(), 2);
    cResource* byKey = mRes->find(sResource::hashPath("f"), rSrtText::DTI.getId());
    EXPECT_EQ(byKey, f);
    EXPECT_EQ(f->getRefCount(), 3);
    EXPECT_EQ(mRes->find(sResource::hashPath("f"), rSrtNative::DTI.getId()), nullptr);
    mRes->release(byKey);
    mRes->release(found);
    mRes->release(f);
    EXPECT_EQ(gText.destroyed.load(), 1);
}

TEST_F(sResourceTest, ARequestWithoutLoadFlagsFindsOrReturnsNull) {
    write("resource\\n.srt", "x");
    EXPECT_EQ(text("n", 0), nullptr);
    EXPECT_EQ(text("n", sResource::LOAD_MARK | sResource::LOAD_QUALITY_4), nullptr);
    EXPECT_EQ(gText.created.load(), 0);
}

TEST_F(sResourceTest, UnloadedRequestsEnterTheTableWithoutReading) {
    rSrtText* u = text("later", sResource::LOAD_UNLOADED | sResource::LOAD_QUALITY_4);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->getState(), 0u);
    EXPECT_EQ(u->mSize, 0u);
    EXPECT_EQ(u->getQuality(), 2u);
    EXPECT_EQ(u->getAttr(), cResource::ATTR_NO_FILE);
    EXPECT_EQ(gText.loads.load(), 0);
    // A later request with load-now returns the same unloaded object.
    rSrtText* again = text("later", sResource::LOAD_NOW);
    EXPECT_EQ(again, u);
    EXPECT_EQ(u->getState(), 0u);
    EXPECT_EQ(gText.loads.load(), 0);
    mRes->release(again);
    mRes->release(u);

    cResource* sized = mRes->createUnloaded(&rSrtText::DTI, "sized", 1234, 3);
    ASSERT_NE(sized, nullptr);
    EXPECT_EQ(sized->mSize, 1234u);
    EXPECT_EQ(sized->getQuality(), 3u);
    EXPECT_EQ(mRes->createUnloaded(&rSrtText::DTI, "\\sized", 1, 1), sized);
    EXPECT_EQ(sized->getRefCount(), 2);
    mRes->release(sized);
    mRes->release(sized);
    EXPECT_EQ(gText.destroyed.load(), gText.created.load());
}

TEST_F(sResourceTest, RequestFlagsSetQualityAndMarks) {
    struct Case {
        const char* path;
        u32 flags;
        u32 quality;
        bool marked;
    };
    const Case cases[] = {
        {"q0", 0x1 | 0x1000, 0, false}, {"q1", 0x1 | 0x2000, 1, false}, {"q2", 0x1, 2, false},
        {"q3", 0x1 | 0x4000, 3, false}, {"q4", 0x1 | 0x8000, 4, false}, {"q5", 0x1 | 0x800, 2, false},
        {"m1", 0x1 | 0x100, 2, true},
    };
    for (const Case& c : cases) {
        write(std::string("resource\\") + c.path + ".srt", "data");
        rSrtText* r = text(c.path, c.flags);
        ASSERT_NE(r, nullptr) << c.path;
        EXPECT_EQ(r->getQuality(), c.quality) << c.path;
        EXPECT_EQ((r->getAttr() & cResource::ATTR_MARKED) != 0, c.marked) << c.path;
        mRes->release(r);
    }
}

TEST_F(sResourceTest, FailedLoadsGiveNullAndLeaveNothing) {
    struct Case {
        const char* path;
        const char* contents;
        int loads;
        int finishes;
    };
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"bad", "FAIL: load says no", 1, 0},
        {"unfinished", "NOFINISH", 1, 1},
    };
    for (const Case& c : cases) {
        gText.reset();
        write(std::string("resource\\") + c.path + ".srt", c.contents);
        EXPECT_EQ(text(c.path), nullptr) << c.path;
        EXPECT_EQ(gText.loads.load(), c.loads) << c.path;
        EXPECT_EQ(gText.finishes.load(), c.finishes) << c.path;
        EXPECT_EQ(gText.created.load(), 1) << c.path;
        EXPECT_EQ(gText.destroyed.load(), 1) << c.path;
        EXPECT_EQ(mRes->getResourceCount(), 0u) << c.path;
    }
}

TEST_F(sResourceTest, AFailedResourceIsNotReturnedAgain) {
    write("resource\\k.srt", "good");
    cResource* stale = mRes->createUnloaded(&rSrtText::DTI, "k", 0, 2);
    ASSERT_NE(stale, nullptr);
    stale->addState(cResource::STATE_FAILED);
    rSrtText* fresh = text("k");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, stale);
    EXPECT_TRUE(fresh->isLoaded());
    // The failed object left the table but lives on for its holder.
    EXPECT_EQ(mRes->getResourceCount(), 1u);
    EXPECT_EQ(stale->getRefCount(), 1);
    mRes->release(stale);
    mRes->release(fresh);
    EXPECT_EQ(gText.destroyed.load(), 2);
}

TEST_F(sResourceTest, PathsTooLongForTheKeyGiveNull) {
    const std::string tooLong(70, 'L');
    for (u32 flags : {0x1u, 0x2u, 0x200u, 0x80u}) {
        EXPECT_EQ(text(tooLong.c_str(), flags), nullptr) << flags;
    }
    EXPECT_EQ(mRes->createUnloaded(&rSrtText::DTI, tooLong.c_str(), 0, 2), nullptr);
    char abc[] = "abc";
    ZtMemoryStream stream(abc, 3, ZtMemoryStream::MODE_READ);
    EXPECT_EQ(mRes->createFromStream(&stream, &rSrtText::DTI, tooLong.c_str(), 2), nullptr);
    EXPECT_EQ(gText.created.load(), 0);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceTest, RequestsForClassesThatMakeNoResourceGiveNull) {
    EXPECT_EQ(mRes->getResource(&rSrtAbstract::DTI, "x", 1), nullptr);
    EXPECT_EQ(mRes->getResource(&cResource::DTI, "x", 0x200), nullptr);
    EXPECT_EQ(mRes->getResource(&ZtMemoryStream::DTI, "x", 0x200), nullptr); // not a resource class
    EXPECT_EQ(mRes->getResource(nullptr, "x", 1), nullptr);
    EXPECT_EQ(mRes->getResource(&rSrtText::DTI, nullptr, 1), nullptr);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceTest, APathWrittenWithExtraSeparatorsStillOpensItsFile) {
    write("resource\\deep\\file.srt", "sep");
    rSrtText* r = text("\\deep\\\\file");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mText, "sep");
    EXPECT_STREQ(r->mPath, "\\deep\\\\file"); // as the requester wrote it
    mRes->release(r);
}

TEST_F(sResourceTest, AMissingFileIsTheFileLayersFatalError) {
    mRes->stopThreads(); // the death test forks: no other thread may hold a lock
    EXPECT_EXIT(text("nothing\\here"), ::testing::ExitedWithCode(1), "Failed open file\\. .*nothing.here\\.srt");
}

TEST_F(sResourceTest, CreateFoldersMakesTheFilesFolders) {
    mRes->stopThreads();
    EXPECT_EXIT(text("made\\on\\demand", sResource::LOAD_NOW | sResource::LOAD_CREATE_FOLDERS),
                ::testing::ExitedWithCode(1), "Failed open file");
    EXPECT_TRUE(fs::is_directory(mDir / "resource" / "made" / "on"));
}

TEST_F(sResourceTest, CreateFromStreamEntersTheResourceWhileItLoads) {
    char streamed[] = "streamed";
    ZtMemoryStream stream(streamed, 8, ZtMemoryStream::MODE_READ);
    rSrtText* r = static_cast<rSrtText*>(mRes->createFromStream(&stream, &rSrtText::DTI, "mem\\s", 3));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->mFoundInTable);
    EXPECT_EQ(r->mText, "streamed");
    EXPECT_TRUE(r->isLoaded());
    EXPECT_NE(r->getTag(), 0u);
    EXPECT_EQ(r->getQuality(), 3u);
    EXPECT_EQ(r->getAttr(), cResource::ATTR_NO_FILE);
    EXPECT_EQ(r->mSize, stream.getSize());
    EXPECT_EQ(r->getRefCount(), 1);

    // A second stream for the key finds the first resource without reading.
    char x[] = "x";
    ZtMemoryStream other(x, 1, ZtMemoryStream::MODE_READ);
    EXPECT_EQ(mRes->createFromStream(&other, &rSrtText::DTI, "mem\\s", 2), r);
    EXPECT_EQ(gText.loads.load(), 1);
    mRes->release(r);
    mRes->release(r);

    // A stream the resource cannot read, or an empty one, gives null and
    // leaves nothing.
    char fail[] = "FAIL";
    ZtMemoryStream bad(fail, 4, ZtMemoryStream::MODE_READ);
    EXPECT_EQ(mRes->createFromStream(&bad, &rSrtText::DTI, "mem\\bad", 2), nullptr);
    ZtMemoryStream empty(fail, 0, ZtMemoryStream::MODE_READ);
    EXPECT_EQ(mRes->createFromStream(&empty, &rSrtText::DTI, "mem\\empty", 2), nullptr);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
    EXPECT_EQ(gText.destroyed.load(), gText.created.load());
}

TEST_F(sResourceTest, NativeFormOfASourceResource) {
    write("nativePC\\model\\m.srn", "N");
    cResource* source = mRes->createUnloaded(&rSrtSource::DTI, "model\\m", 0, 2);
    ASSERT_NE(source, nullptr);
    cResource* native = mRes->getNativeResource(source, sResource::LOAD_NOW);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->getDTI(), &rSrtNative::DTI);
    EXPECT_TRUE(native->isLoaded());
    EXPECT_STREQ(native->mPath, "model\\m");

    // Only source forms have a native form.
    EXPECT_EQ(mRes->getNativeResource(native, sResource::LOAD_NOW), nullptr);
    EXPECT_EQ(mRes->getNativeResource(nullptr, sResource::LOAD_NOW), nullptr);
    mRes->release(native);
    mRes->release(source);
}

TEST_F(sResourceTest, BackgroundSwitchesMarkTheRequest) {
    write("resource\\bg.srt", "bg");
    mRes->mForceHDDCache = true;
    mRes->mForceBackGround = true;
    rSrtText* r = text("bg", sResource::LOAD_BACKGROUND);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getAttr() & (cResource::ATTR_HDD_CACHE | cResource::ATTR_LOADING_THREAD),
              cResource::ATTR_HDD_CACHE | cResource::ATTR_LOADING_THREAD);
    while (mRes->isLoading()) plat::sleepEx(1, false);
    EXPECT_TRUE(r->isLoaded());
    mRes->release(r);
}

// ---------------------------------------------------------------------------
// Resource table

namespace {

// The CRC-32 register value after `text` and four more bytes chosen so that
// the register ends at `target`; false when a chosen byte would be 0 or a
// backslash.
bool forgePath(const std::string& prefix, u32 target, std::string& out) {
    u32 table[256];
    for (u32 i = 0; i < 256; ++i) {
        const unsigned char b = static_cast<unsigned char>(i);
        table[i] = crc32UpdateBytes(&b, 1, 0);
    }
    u32 byTop[256];
    for (u32 i = 0; i < 256; ++i) byTop[table[i] >> 24] = i;
    u32 index[4];
    u32 x = target;
    for (int k = 3; k >= 0; --k) {
        index[k] = byTop[x >> 24];
        x = (x ^ table[index[k]]) << 8;
    }
    u32 reg = crc32Update(prefix.c_str(), 0xFFFFFFFFu);
    out = prefix;
    for (int k = 0; k < 4; ++k) {
        const unsigned char b = static_cast<unsigned char>((reg ^ index[k]) & 0xFF);
        if (b == 0 || b == '\\') return false;
        out += static_cast<char>(b);
        reg = table[index[k]] ^ (reg >> 8);
    }
    return reg == target;
}

} // namespace

TEST_F(sResourceTest, CollidingKeysProbeFurtherBuckets) {
    // Paths whose hashes share their low 11 bits start in the same bucket.
    const u32 first = sResource::hashPath("c0");
    std::vector<std::string> paths{"c0"};
    for (u32 i = 1; paths.size() < 7; ++i) {
        const std::string p = "c" + std::to_string(i);
        if ((sResource::hashPath(p.c_str()) & 0x7FF) == (first & 0x7FF)) paths.push_back(p);
    }
    std::vector<cResource*> made;
    for (const std::string& p : paths) made.push_back(mRes->createUnloaded(&rSrtText::DTI, p.c_str(), 0, 2));
    EXPECT_EQ(std::set<cResource*>(made.begin(), made.end()).size(), paths.size());
    EXPECT_EQ(mRes->getResourceCount(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        cResource* found = mRes->find(sResource::hashPath(paths[i].c_str()), rSrtText::DTI.getId());
        EXPECT_EQ(found, made[i]) << paths[i];
        mRes->release(found);
    }
    // Freed slots are found again and reused.
    mRes->release(made[0]);
    mRes->release(made[1]);
    EXPECT_EQ(mRes->find(sResource::hashPath(paths[0].c_str()), rSrtText::DTI.getId()), nullptr);
    for (size_t i = 2; i < paths.size(); ++i) {
        cResource* found = mRes->find(sResource::hashPath(paths[i].c_str()), rSrtText::DTI.getId());
        EXPECT_EQ(found, made[i]);
        mRes->release(found);
    }
    made[0] = mRes->createUnloaded(&rSrtText::DTI, paths[0].c_str(), 0, 2);
    EXPECT_EQ(mRes->getResourceCount(), paths.size() - 1);
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i != 1) mRes->release(made[i]);
    }
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

// Keys that agree in the 27 hash bits the probes look at all compete for the
// same few buckets. When those are full, a resource still works for its
// holder but is not entered, and the table is never written past.
TEST_F(sResourceTest, AFullProbeChainLeavesTheResourceOutOfTheTable) {
    const u32 low = sResource::hashPath("chain") & 0x07FFFFFFu;
    std::vector<std::string> paths;
    for (u32 top = 0; top < 32; ++top) {
        std::string p;
        for (u32 attempt = 0; attempt < 64; ++attempt) {
            if (forgePath("chain" + std::to_string(top) + "_" + std::to_string(attempt) + "_", (top << 27) | low, p))
                break;
            p.clear();
        }
        ASSERT_FALSE(p.empty());
        ASSERT_EQ(sResource::hashPath(p.c_str()), (top << 27) | low);
        paths.push_back(p);
    }
    ZtDTI* classes[] = {&rSrtText::DTI, &rSrtNative::DTI, &rSrtSource::DTI};
    std::vector<cResource*> made;
    for (ZtDTI* type : classes) {
        for (const std::string& p : paths) {
            cResource* r = mRes->createUnloaded(type, p.c_str(), 0, 2);
            ASSERT_NE(r, nullptr);
            made.push_back(r);
        }
    }
    std::set<u32> buckets;
    for (u32 s = 0; s <= sResource::LAST_PROBE; ++s) buckets.insert((low >> s) & 0x7FF);
    const u32 capacity = u32(buckets.size()) * sResource::BUCKET_SLOTS;
    ASSERT_LT(capacity, made.size());
    EXPECT_EQ(mRes->getResourceCount(), capacity);

    // The resources left out are not found; a new request makes another.
    cResource* left = made.back();
    EXPECT_EQ(mRes->find(left->getPathHash(), left->getClassId()), nullptr);
    cResource* another = mRes->createUnloaded(&rSrtSource::DTI, paths.back().c_str(), 0, 2);
    ASSERT_NE(another, nullptr);
    EXPECT_NE(another, left);
    mRes->release(another);
    // The entered ones are found.
    cResource* entered = made.front();
    cResource* found = mRes->find(entered->getPathHash(), entered->getClassId());
    EXPECT_EQ(found, entered);
    mRes->release(found);

    for (cResource* r : made) mRes->release(r);
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

} // namespace
