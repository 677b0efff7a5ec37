#include "runtime/rPropParam.h"

#include "framework/ZtArray.h"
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

// A parameter set that points at another set, and the writer's untyped
// twin of it (same property name and type), for files that put an object
// of another class there.
class cPrpTestLinked : public ZtObject {
    ZT_OBJECT(cPrpTestLinked)

public:
    ~cPrpTestLinked() override { delete mpSet; }
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty::member("mpSet", ZtProperty::TYPE_CLASSREF, this, &mpSet));
    }
    cPrpTestSet* mpSet = nullptr;
};

class cPrpTestLinkedAny : public ZtObject {
    ZT_OBJECT(cPrpTestLinkedAny)

public:
    void registerProperties(ZtPropertyList* list) override {
        list->addProperty(ZtProperty::member("mpSet", ZtProperty::TYPE_CLASSREF, this, &mpSet));
    }
    ZtObject* mpSet = nullptr;
};

} // namespace

ZT_DEFINE_CLASS(cPrpTestSet, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cPrpTestAbstract, ZtObject, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(cPrpTestLinked, ZtObject, 0, 0);
ZT_DEFINE_CLASS(cPrpTestLinkedAny, ZtObject, 0, 0);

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

TEST(rPropParamTest, EditObjectsThatHoldThemselvesAreDeletedOnceWhenCleared) {
    // Files made by the resource's own save: the edit object is another
    // parameter resource whose edit object is itself, or a pair of them
    // holding each other. Loading keeps the stored graph; clearing deletes
    // each object once and stops there.
    for (const u32 chain : {1u, 2u}) {
        SCOPED_TRACE(chain);
        rPropParam outer;
        rPropParam* inner[2] = {new rPropParam(), new rPropParam()};
        inner[0]->mpEditObject = inner[chain - 1];
        inner[1]->mpEditObject = inner[0];
        outer.mpEditObject = inner[0];
        bool saved = false;
        const Bytes file = saveBytes(outer, &saved);
        ASSERT_TRUE(saved);
        outer.mpEditObject = nullptr;
        for (rPropParam* r : inner) r->mpEditObject = nullptr;
        for (rPropParam* r : inner) delete r;

        rPropParam loaded;
        ASSERT_TRUE(loadBytes(loaded, file));
        auto* edit = ztCast<rPropParam>(loaded.getEditObject());
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->getEditObject(), nullptr);
        auto* last = ztCast<rPropParam>(edit->getEditObject());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->getEditObject(), chain == 1 ? last : edit) << "the stored graph is kept";
        loaded.clear();
        EXPECT_EQ(loaded.getEditObject(), nullptr);
    }
}

TEST(rPropParamTest, AnOwningArrayHoldingOneSetTwiceDeletesItOnce) {
    rPropParam source;
    auto* array = new ZtArray();
    array->setAutoDelete(true);
    ASSERT_EQ(array->resize(3), 3u);
    cPrpTestSet* set = makeSet();
    array->set(set, 0);
    array->set(set, 1);
    array->set(array, 2);
    source.mpEditObject = array;
    const Bytes file = saveBytes(source);
    array->setAutoDelete(false);
    source.clear();
    delete set;
    ASSERT_EQ(gLiveSets, 0);

    rPropParam loaded;
    ASSERT_TRUE(loadBytes(loaded, file));
    auto* edit = ztCast<ZtArray>(loaded.getEditObject());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isAutoDelete());
    EXPECT_EQ(edit->get(0), edit->get(1));
    EXPECT_EQ(edit->get(2), edit);
    EXPECT_EQ(gLiveSets, 1);
    loaded.clear();
    EXPECT_EQ(gLiveSets, 0);
}

TEST(rPropParamTest, ATypedPointerOfTheEditObjectTakesOnlyItsOwnClass) {
    // A parameter file whose cPrpTestLinked holds an array where it keeps a
    // parameter set (written as a cPrpTestLinked by the serializer's class
    // override), and one that holds a set there.
    for (const bool wrong : {true, false}) {
        SCOPED_TRACE(wrong);
        cPrpTestLinkedAny source;
        ZtArray array;
        cPrpTestSet* set = makeSet();
        source.mpSet = wrong ? static_cast<ZtObject*>(&array) : set;
        ZtMemoryStream out;
        Bytes header(rPropParam::HEADER_SIZE);
        putLe32(header, 0, rPropParam::MAGIC);
        putLe32(header, 4, rPropParam::VERSION);
        putLe32(header, 8, cPrpTestLinked::DTI.getId());
        ASSERT_EQ(out.write(header.data(), rPropParam::HEADER_SIZE), rPropParam::HEADER_SIZE);
        ZtSerializer serializer(ZtSerializer::DEFAULT_CAPACITY);
        ASSERT_TRUE(serializer.saveBinary(&out, rPropParam::USER_VERSION, &source, ZtSerializer::MODE_DATA,
                                          &cPrpTestLinked::DTI));
        delete set;
        const u8* data = static_cast<const u8*>(out.getBuffer());
        const Bytes file(data, data + out.getPosition());

        rPropParam loaded;
        ASSERT_TRUE(loadBytes(loaded, file)) << "the load goes on past the mismatch";
        auto* linked = ztCast<cPrpTestLinked>(loaded.getEditObject());
        ASSERT_NE(linked, nullptr);
        if (wrong) {
            EXPECT_EQ(linked->mpSet, nullptr);
        } else {
            ASSERT_NE(linked->mpSet, nullptr);
            EXPECT_EQ(linked->mpSet->mCount, 42u);
        }
    }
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
