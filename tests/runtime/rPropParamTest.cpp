#include "runtime/rPropParam.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtSerializer.h"
#include "framework/ZtStream.h"
#include "runtime/sResource.h"
#include "tests/runtime/AllocationProbe.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<u8>;

int gLiveSets = 0;

// A parameter set as tools edit them.
class cPrpTestSet : public ZtObject {
    ZT_OBJECT(cPrpTestSet)

public:
    cPrpTestSet() { ++gLiveSets; }
    ~cPrpTestSet() override { --gLiveSets; }
    void registerProperties(ZtPropertyList* list) override {
        using P = ZtProperty;
        ZtObject::registerProperties(list);
        list->addProperty(P::member("mCount", P::TYPE_U32, this, &mCount));
        list->addProperty(P::member("mScale", P::TYPE_F32, this, &mScale));
        list->addProperty(P::memberArray("mTable", P::TYPE_S32, this, mTable));
    }

    u32 mCount = 0;
    f32 mScale = 0.0f;
    s32 mTable[4] = {};
};

class cPrpTestAbstract : public ZtObject {
    ZT_OBJECT(cPrpTestAbstract)
};

} // namespace

ZT_DEFINE_CLASS(cPrpTestSet, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cPrpTestAbstract, ZtObject, 0, ZtDTI::KIND_ABSTRACT);

namespace {

cPrpTestSet* makeSet() {
    auto* set = new cPrpTestSet();
    set->mCount = 42;
    set->mScale = 1.5f;
    set->mTable[0] = -1;
    set->mTable[3] = 9;
    return set;
}

// The bytes `resource` saves.
Bytes saveBytes(rPropParam& resource, bool* ok = nullptr) {
    ZtMemoryStream stream;
    const bool saved = resource.save(&stream);
    if (ok != nullptr) *ok = saved;
    const u8* data = static_cast<const u8*>(stream.getBuffer());
    return Bytes(data, data + stream.getPosition());
}

// A well-formed file holding makeSet().
Bytes goodFile() {
    rPropParam resource;
    resource.mpEditObject = makeSet();
    return saveBytes(resource);
}

bool loadBytes(rPropParam& resource, Bytes bytes) {
    ZtMemoryStream stream(bytes.data(), u32(bytes.size()), ZtMemoryStream::MODE_READ);
    return resource.load(&stream);
}

u32 le32(const Bytes& b, size_t at) {
    return u32(b[at]) | (u32(b[at + 1]) << 8) | (u32(b[at + 2]) << 16) | (u32(b[at + 3]) << 24);
}

void putLe32(Bytes& b, size_t at, u32 value) {
    for (int i = 0; i < 4; ++i) b[at + i] = u8(value >> (8 * i));
}

TEST(rPropParamTest, ClassDefaults) {
    rPropParam resource;
    EXPECT_STREQ(resource.getExtension(), "prp");
    EXPECT_EQ(resource.getAttr(), 0x12u);
    EXPECT_EQ(resource.getEditObject(), nullptr);
    EXPECT_EQ(resource.mPropCount, 0u);

    ZtPropertyList list;
    resource.registerProperties(&list);
    ZtProperty* edit = list.find("mpEditObject");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->type, 0x2u);
    ZtProperty* count = list.find("mPropCount");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->type, 0x10006u);
    // The resource's own properties come first.
    EXPECT_NE(list.find("mPath"), nullptr);
}

TEST(rPropParamTest, SaveWritesHeaderAndAUserVersionZeroDocument) {
    const Bytes file = goodFile();
    ASSERT_GT(file.size(), rPropParam::HEADER_SIZE);
    EXPECT_EQ(std::memcmp(file.data(), "PRPZ", 4), 0);
    EXPECT_EQ(le32(file, 4), 2010042700u);
    EXPECT_EQ(le32(file, 8), cPrpTestSet::DTI.getId());

    // The rest is a binary property document of user version 0.
    Bytes document(file.begin() + 12, file.end());
    ZtMemoryStream stream(document.data(), u32(document.size()), ZtMemoryStream::MODE_READ);
    ZtSerializer serializer;
    ZtObject* object = serializer.loadBinary(&stream, 0);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->getDTI(), &cPrpTestSet::DTI);
    EXPECT_EQ(static_cast<cPrpTestSet*>(object)->mCount, 42u);
    delete object;
    EXPECT_EQ(gLiveSets, 0);
}

TEST(rPropParamTest, LoadThenSaveReproducesTheFile) {
    const Bytes file = goodFile();
    {
        rPropParam resource;
        ASSERT_TRUE(loadBytes(resource, file));
        EXPECT_EQ(resource.mMagic, rPropParam::MAGIC);
        EXPECT_EQ(resource.mVersion, rPropParam::VERSION);
        auto* set = static_cast<cPrpTestSet*>(resource.getEditObject());
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->getDTI(), &cPrpTestSet::DTI);
        EXPECT_EQ(set->mCount, 42u);
        EXPECT_EQ(set->mScale, 1.5f);
        EXPECT_EQ(set->mTable[0], -1);
        EXPECT_EQ(set->mTable[3], 9);
        EXPECT_EQ(saveBytes(resource), file);
        EXPECT_EQ(gLiveSets, 1);
    }
    // The destructor deletes the edit object.
    EXPECT_EQ(gLiveSets, 0);
}

TEST(rPropParamTest, BadHeadersFailAndLeaveNoEditObject) {
    struct Case {
        const char* what;
        size_t at; // where to patch a word; SIZE_MAX: cut the file to `value` bytes
        u32 value;
    };
    const Case cases[] = {
        {"fourth magic byte not Z", 0, 0x59525250},
        {"version one higher", 4, 2010042701},
        {"class id of no class", 8, 0x7FFFFFF0},
        {"class id of an abstract class", 8, cPrpTestAbstract::DTI.getId()},
        {"class id of another class than the document's", 8, rPropParam::DTI.getId()},
        {"empty file", SIZE_MAX, 0},
        {"magic cut short", SIZE_MAX, 3},
        {"class id cut short", SIZE_MAX, 10},
        {"header only", SIZE_MAX, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = goodFile();
        if (c.at == SIZE_MAX) {
            file.resize(c.value);
        } else {
            putLe32(file, c.at, c.value);
        }
        rPropParam resource;
        // A previous edit object goes away with the new load.
        ASSERT_TRUE(loadBytes(resource, goodFile()));
        EXPECT_FALSE(loadBytes(resource, file));
        EXPECT_EQ(resource.getEditObject(), nullptr);
        EXPECT_EQ(gLiveSets, 0);
    }
}

// The document's header gives the object count, the class count and the
// size of its class area: counts and sizes beyond the file fail before
// anything is sized by them.
TEST(rPropParamTest, DocumentSizesBeyondTheFileFailBeforeAllocating) {
    constexpr size_t kDocument = rPropParam::HEADER_SIZE;
    struct Case {
        const char* what;
        size_t at;
        u32 value;
    };
    const Case cases[] = {
        {"class area of 2 GB", kDocument + 20, 0x7FFFFFF0},
        {"class area one byte past the end", kDocument + 20, 0},
        {"object count of 4 G", kDocument + 8, 0xFFFFFFFF},
        {"class count of 1 G", kDocument + 16, 0x3FFFFFFF},
    };
    const Bytes good = goodFile();
    AllocationProbe probe(1); // the global allocation functions' category
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = good;
        // One byte past the end: the area as stored plus what follows it.
        const u32 value = c.value != 0 ? c.value : u32(file.size() - kDocument - ZtSerializer::HEADER_SIZE + 1);
        putLe32(file, c.at, value);
        rPropParam resource;
        probe.reset();
        EXPECT_FALSE(loadBytes(resource, file));
        EXPECT_EQ(resource.getEditObject(), nullptr);
        EXPECT_EQ(gLiveSets, 0);
        EXPECT_LT(probe.largest(), 4u << 20);
    }
}

TEST(rPropParamTest, TruncatedOrDamagedDocumentsFailCleanly) {
    const Bytes file = goodFile();
    // Every cut inside the document.
    for (size_t size = rPropParam::HEADER_SIZE + 1; size < file.size(); ++size) {
        Bytes cut(file.begin(), file.begin() + size);
        rPropParam resource;
        EXPECT_FALSE(loadBytes(resource, cut)) << size;
        EXPECT_EQ(resource.getEditObject(), nullptr) << size;
        EXPECT_EQ(gLiveSets, 0) << size;
    }
    // Every byte of the document inverted: either it still reads, or the
    // load fails without an edit object; nothing is left behind.
    for (size_t at = rPropParam::HEADER_SIZE; at < file.size(); ++at) {
        Bytes damaged = file;
        damaged[at] ^= 0xFF;
        {
            rPropParam resource;
            const bool ok = loadBytes(resource, damaged);
            EXPECT_EQ(ok, resource.getEditObject() != nullptr) << at;
        }
        EXPECT_EQ(gLiveSets, 0) << at;
    }
}

TEST(rPropParamTest, ClearDeletesTheEditObject) {
    rPropParam resource;
    ASSERT_TRUE(loadBytes(resource, goodFile()));
    resource.mPropCount = 3;
    resource.clear();
    EXPECT_EQ(resource.getEditObject(), nullptr);
    EXPECT_EQ(resource.mPropCount, 0u);
    EXPECT_EQ(gLiveSets, 0);
}

TEST(rPropParamTest, SaveWithoutEditObjectWritesNothing) {
    rPropParam resource;
    bool ok = true;
    EXPECT_TRUE(saveBytes(resource, &ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE(resource.save(nullptr));
}

TEST(rPropParamTest, FailedSaveKeepsTheEditObject) {
    struct Case {
        const char* what;
        u32 room;
    };
    const Case cases[] = {{"no room for the header", 8}, {"no room for the document", 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rPropParam resource;
        ASSERT_TRUE(loadBytes(resource, goodFile()));
        ZtObject* edit = resource.getEditObject();
        Bytes room(c.room);
        ZtMemoryStream stream(room.data(), c.room, ZtMemoryStream::MODE_WRITE);
        EXPECT_FALSE(resource.save(&stream));
        EXPECT_EQ(resource.getEditObject(), edit);
        // The edits can still be saved elsewhere.
        bool ok = false;
        EXPECT_EQ(saveBytes(resource, &ok), goodFile());
        EXPECT_TRUE(ok);
    }
}

// ---------------------------------------------------------------------------
// Through the resource manager

class rPropParamManagerTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("rPropParamTest_"));
        mRes = new sResource();
        mRes->mForceBackGround = false;
    }
    void TearDown() override {
        delete mRes;
        leaveDataFolder();
    }
    // Files of the class lie below the native folder.
    void write(const std::string& name, const Bytes& bytes) {
        fs::path p = mDir / "nativePC" / "param" / (name + ".prp");
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    sResource* mRes = nullptr;
};

TEST_F(rPropParamManagerTest, ManagerLoadsTheFileBelowTheNativeFolder) {
    write("good", goodFile());
    cResource* resource = mRes->getResource(&rPropParam::DTI, "param\\good", sResource::LOAD_NOW);
    ASSERT_NE(resource, nullptr);
    ASSERT_TRUE(resource->isLoaded());
    auto* set = static_cast<cPrpTestSet*>(static_cast<rPropParam*>(resource)->getEditObject());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->mCount, 42u);
    resource->release();
    EXPECT_EQ(gLiveSets, 0);
}

TEST_F(rPropParamManagerTest, CorruptFileGivesNoResource) {
    Bytes file = goodFile();
    file.resize(file.size() - 1);
    write("cut", file);
    EXPECT_EQ(mRes->getResource(&rPropParam::DTI, "param\\cut", sResource::LOAD_NOW), nullptr);
    EXPECT_EQ(gLiveSets, 0);
}

} // namespace
