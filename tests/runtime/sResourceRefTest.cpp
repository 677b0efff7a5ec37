#include "runtime/sResource.h"

#include "framework/ZtError.h"
#include "framework/ZtFile.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyHandler.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "runtime/rArchive.h"
#include "tests/runtime/DataFolderTest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::atomic<int> gDestroyed{0};
std::map<std::string, int> gLoadsByPath;

// Resources that read their whole stream as text.
class rRftBase : public cResource {
    ZT_OBJECT(rRftBase)

public:
    ~rRftBase() override { ++gDestroyed; }
    bool load(ZtStream* stream) override {
        ++gLoadsByPath[std::string(getDTI()->getName()) + ":" + mPath];
        mData.resize(stream->getSize());
        return stream->read(mData.data(), u32(mData.size())) == mData.size();
    }
    std::string mData;
};

// "rfn" both below the resource folder and (native) below the native folder.
class rRftPlain : public rRftBase {
    ZT_OBJECT(rRftPlain)

public:
    const char* getExtension() override { return "rfn"; }
};
class rRftNative : public rRftBase {
    ZT_OBJECT(rRftNative)

public:
    rRftNative() { mAttr = ATTR_NATIVE; }
    const char* getExtension() override { return "rfn"; }
};
// An extension with a dot in it.
class rRftJex : public rRftBase {
    ZT_OBJECT(rRftJex)

public:
    const char* getExtension() override { return "jex.xml"; }
};
// Two classes for "rfs": the secondary one comes first in the table.
class rRftSecondary : public rRftBase {
    ZT_OBJECT(rRftSecondary)

public:
    rRftSecondary() { mAttr = ATTR_SECONDARY; }
    const char* getExtension() override { return "rfs"; }
};
class rRftPrimary : public rRftBase {
    ZT_OBJECT(rRftPrimary)

public:
    const char* getExtension() override { return "rfs"; }
};
// Only a secondary class for "rfo".
class rRftOnlySecondary : public rRftBase {
    ZT_OBJECT(rRftOnlySecondary)

public:
    rRftOnlySecondary() { mAttr = ATTR_SECONDARY; }
    const char* getExtension() override { return "rfo"; }
};

// An object with a resource reference, as a member and through accessors.
class RftHolder : public ZtObject {
    ZT_OBJECT(RftHolder)

public:
    cResource* getRef() const { return mpAccessed; }
    void setRef(cResource* resource) {
        ++mSets;
        if (resource != nullptr) resource->addRef();
        if (mpAccessed != nullptr) mpAccessed->release();
        mpAccessed = resource;
    }
    cResource* mpMember = nullptr;
    cResource* mpAccessed = nullptr;
    int mSets = 0;
};

} // namespace

ZT_DEFINE_CLASS(rRftBase, cResource, 0, ZtDTI::KIND_ABSTRACT);
ZT_DEFINE_CLASS(rRftPlain, rRftBase, 0, 0);
ZT_DEFINE_CLASS(rRftNative, rRftBase, 0, 0);
ZT_DEFINE_CLASS(rRftJex, rRftBase, 0, 0);
ZT_DEFINE_CLASS(rRftSecondary, rRftBase, 0, 0);
ZT_DEFINE_CLASS(rRftPrimary, rRftBase, 0, 0);
ZT_DEFINE_CLASS(rRftOnlySecondary, rRftBase, 0, 0);
ZT_DEFINE_CLASS(RftHolder, ZtObject, 0, 0);

namespace {

class sResourceRefTest : public DataFolderTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(enterDataFolder("sResourceRefTest_"));
        mRes = new sResource();
        mRes->mForceBackGround = false;
        gDestroyed = 0;
        gLoadsByPath.clear();
    }
    void TearDown() override {
        delete mRes;
        leaveDataFolder();
    }
    // The member-form and accessor-form "resource" properties of `holder`.
    ZtProperty memberProperty(RftHolder& holder) {
        return ZtProperty(&holder, "mpMember", "resource", &holder.mpMember, 0, 0);
    }
    ZtProperty accessorProperty(RftHolder& holder) {
        return ZtProperty(&holder, "Ref", "resource", ZtProperty::getterFn<&RftHolder::getRef>(),
                          ZtProperty::setterFn<&RftHolder::setRef>(), 0, nullptr, nullptr);
    }

    sResource* mRes = nullptr;
};

// ---------------------------------------------------------------------------
// Resource references

TEST_F(sResourceRefTest, TheHandlerIsRegisteredWhileTheManagerLives) {
    ZtPropertyHandler* handler = findPropertyHandler("resource");
    ASSERT_NE(handler, nullptr);
    EXPECT_STREQ(handler->getName(), "resource");
    RftHolder holder;
    EXPECT_EQ(getPropertyHandler(memberProperty(holder).type), handler);
    delete mRes;
    mRes = nullptr;
    EXPECT_EQ(findPropertyHandler("resource"), nullptr);
    mRes = new sResource();
}

TEST_F(sResourceRefTest, ReferencesAreWrittenAsClassAndPathAndReadBackByRequest) {
    write("resource\\ref\\a.rfn", "alpha");
    write("resource\\ref\\b.rfn", "beta");
    ZtPropertyHandler* handler = findPropertyHandler("resource");
    ASSERT_NE(handler, nullptr);

    for (bool accessor : {false, true}) {
        SCOPED_TRACE(accessor ? "accessor" : "member");
        RftHolder holder;
        ZtProperty property = accessor ? accessorProperty(holder) : memberProperty(holder);

        // Nothing held: "null" and an empty path.
        ZtPropertyHandler::Pair pairs[ZtPropertyHandler::MAX_PAIRS] = {};
        ASSERT_EQ(handler->getValue(&property, pairs), 2u);
        EXPECT_STREQ(pairs[0].name, "rtype");
        EXPECT_STREQ(pairs[0].value, "null");
        EXPECT_STREQ(pairs[1].name, "path");
        EXPECT_STREQ(pairs[1].value, "");

        // Reading a reference requests the resource.
        const ZtPropertyHandler::Pair a[] = {{"rtype", "rRftPlain"}, {"path", "ref\\a"}};
        handler->setValue(&property, a, 2);
        cResource* first = accessor ? holder.mpAccessed : holder.mpMember;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->getDTI(), &rRftPlain::DTI);
        EXPECT_TRUE(first->isLoaded());
        EXPECT_EQ(first->getRefCount(), 1); // the holder's only
        ASSERT_EQ(handler->getValue(&property, pairs), 2u);
        EXPECT_STREQ(pairs[0].value, "rRftPlain");
        EXPECT_STREQ(pairs[1].value, "ref\\a");

        // Another reference replaces it; the old one is released.
        const ZtPropertyHandler::Pair b[] = {{"rtype", "rRftPlain"}, {"path", "ref\\b"}};
        handler->setValue(&property, b, 2);
        cResource* second = accessor ? holder.mpAccessed : holder.mpMember;
        ASSERT_NE(second, nullptr);
        EXPECT_NE(second, first);
        EXPECT_EQ(second->getRefCount(), 1);
        EXPECT_EQ(gDestroyed.load(), accessor ? 3 : 1);

        // "null" names no class: null is stored, the old one released.
        const ZtPropertyHandler::Pair none[] = {{"rtype", "null"}, {"path", ""}};
        handler->setValue(&property, none, 2);
        EXPECT_EQ(accessor ? holder.mpAccessed : holder.mpMember, nullptr);
        EXPECT_EQ(gDestroyed.load(), accessor ? 4 : 2);
        if (accessor) EXPECT_EQ(holder.mSets, 3);
    }
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceRefTest, NamesThatAreNoResourceClassStoreNull) {
    write("resource\\x.rfn", "x");
    ZtPropertyHandler* handler = findPropertyHandler("resource");
    ASSERT_NE(handler, nullptr);
    RftHolder holder;
    ZtProperty property = memberProperty(holder);
    struct Case {
        const char* name;
        ZtPropertyHandler::Pair pairs[2];
        u32 count;
    };
    const Case cases[] = {
        {"NotAResource", {{"rtype", "RftHolder"}, {"path", "x"}}, 2},
        {"Unknown", {{"rtype", "rNoSuchClass"}, {"path", "x"}}, 2},
        {"Abstract", {{"rtype", "rRftBase"}, {"path", "x"}}, 2},
        {"OnePairOnly", {{"rtype", "rRftPlain"}, {"path", "x"}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->setValue(&property, c.pairs, c.count);
        EXPECT_EQ(holder.mpMember, nullptr);
    }
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

// ---------------------------------------------------------------------------
// Requests for files on disk

TEST_F(sResourceRefTest, FilesMapToTheClassOfTheirFolderAndExtension) {
    write("nativePC\\m\\thing.rfn", "native thing");
    write("resource\\m\\thing.rfn", "source thing");
    write("resource\\m\\doc.jex.xml", "two dots");
    write("resource\\m\\pick.rfs", "primary wins");
    write("resource\\m\\only.rfo", "secondary alone");
    write("resource\\m\\noext", "none");
    write("resource\\m\\odd.zzz", "unknown");
    struct Case {
        const char* file; // below the data folder
        const ZtDTI* expected;
        const char* path;
    };
    const Case cases[] = {
        {"nativePC\\m\\thing.rfn", &rRftNative::DTI, "m\\thing"},
        {"resource\\m\\thing.rfn", &rRftPlain::DTI, "m\\thing"},
        {"RESOURCE\\m\\thing.RFN", &rRftPlain::DTI, "m\\thing"},
        {"resource\\m\\doc.jex.xml", &rRftJex::DTI, "m\\doc"},
        {"resource\\m\\pick.rfs", &rRftPrimary::DTI, "m\\pick"},
        {"resource\\m\\only.rfo", &rRftOnlySecondary::DTI, "m\\only"},
        {"resource\\m\\noext", nullptr, nullptr},
        {"resource\\m\\odd.zzz", nullptr, nullptr},
        // A native class's extension below the resource folder only.
        {"nativePC\\m\\doc.jex.xml", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string full = mEngine + "\\" + c.file;
        cResource* r = mRes->getResourceFromFile(full.c_str(), nullptr, sResource::LOAD_NOW);
        if (c.expected == nullptr) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->getDTI(), c.expected);
        EXPECT_STREQ(r->mPath, c.path);
        mRes->release(r);
    }
    // The base class narrows the search.
    const std::string pick = mEngine + "\\resource\\m\\pick.rfs";
    cResource* r = mRes->getResourceFromFile(pick.c_str(), &rRftSecondary::DTI, sResource::LOAD_NOW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getDTI(), &rRftSecondary::DTI);
    mRes->release(r);
    EXPECT_EQ(mRes->getResourceFromFile(pick.c_str(), &rRftJex::DTI, sResource::LOAD_NOW), nullptr);
}

TEST_F(sResourceRefTest, FilesOutsideBothFoldersAreCopiedToTemp) {
    write("elsewhere\\import.rfn", "imported");
    const std::string full = mEngine + "\\elsewhere\\import.rfn";
    write("resource\\temp\\import.rfn", "stale copy"); // overwritten
    cResource* r = mRes->getResourceFromFile(full.c_str(), nullptr, sResource::LOAD_NOW);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getDTI(), &rRftPlain::DTI);
    EXPECT_STREQ(r->mPath, "temp\\import");
    EXPECT_EQ(static_cast<rRftBase*>(r)->mData, "imported");
    mRes->release(r);

    const std::string missing = mEngine + "\\elsewhere\\missing.rfn";
    EXPECT_EQ(mRes->getResourceFromFile(missing.c_str(), nullptr, sResource::LOAD_NOW), nullptr);
}

// ---------------------------------------------------------------------------
// Archive build walk

std::string archiveOf(const std::vector<std::pair<std::string, std::string>>& items) {
    std::vector<rArchive::WriteEntry> entries;
    for (const auto& [path, data] : items) {
        entries.push_back({path.c_str(), rRftPlain::DTI.getId(), 2, data.data(), u32(data.size())});
    }
    ZtMemoryStream out;
    EXPECT_TRUE(rArchive::writeArchive(&out, entries.data(), u32(entries.size())));
    return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
}

TEST_F(sResourceRefTest, TheBuildWalkRequestsEveryDescribedArchive) {
    write("resource\\maps\\m1.arc.xml", "<arc/>");
    write("nativePC\\maps\\m1.arc", archiveOf({{"maps\\a", "in m1"}}));
    write("resource\\deep\\er\\Two.ARC.XML", "<arc/>");
    write("nativePC\\deep\\er\\Two.arc", archiveOf({{"deep\\b", "in two"}, {"deep\\c", "also"}}));
    write("resource\\top.arc.xml", "<arc/>");
    write("nativePC\\top.arc", archiveOf({{"top\\d", "top"}}));
    // Not descriptions, hidden, or without an archive.
    write("resource\\maps\\m2.xml", "");
    write("resource\\.svn\\hidden.arc.xml", "");
    write("nativePC\\.svn\\hidden.arc", archiveOf({{"hidden\\e", "no"}}));
    write("resource\\lost.arc.xml", "");

    ZtPropertyList list;
    mRes->registerProperties(&list);
    ZtProperty* event = list.find("Build Archive");
    ASSERT_NE(event, nullptr);
    event->callEvent();

    EXPECT_TRUE(mRes->mBuildComplete);
    for (const char* path : {"maps\\a", "deep\\b", "deep\\c", "top\\d"}) {
        EXPECT_EQ(gLoadsByPath[std::string("rRftPlain:") + path], 1) << path;
    }
    EXPECT_EQ(gLoadsByPath.count("rRftPlain:hidden\\e"), 0u);
    // Every archive was released at once, and its contents with it.
    EXPECT_EQ(mRes->getResourceCount(), 0u);
}

TEST_F(sResourceRefTest, ScanningAFolderListsSubFoldersAndDescriptions) {
    write("resource\\s\\one.arc.xml", "");
    write("resource\\s\\two.Arc.Xml", "");
    write("resource\\s\\three.arc.xml.bak", "");
    write("resource\\s\\sub\\x.txt", "");
    write("resource\\s\\.hidden\\x.txt", "");
    static char folders[sResource::BUILD_FOLDER_MAX][sResource::FILE_PATH_SIZE];
    static char files[sResource::BUILD_FILE_MAX][sResource::FILE_PATH_SIZE];
    u32 folderNum = 0;
    u32 fileNum = 0;
    mRes->scanArchiveFolder("\\s", folders, folderNum, files, fileNum);
    ASSERT_EQ(folderNum, 1u);
    EXPECT_STREQ(folders[0], "\\s\\sub");
    ASSERT_EQ(fileNum, 2u);
    std::vector<std::string> found = {files[0], files[1]};
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found[0], "s\\one");
    EXPECT_EQ(found[1], "s\\two");

    // A full folder stack takes no more.
    folderNum = sResource::BUILD_FOLDER_MAX;
    fileNum = 0;
    mRes->scanArchiveFolder("\\s", folders, folderNum, files, fileNum);
    EXPECT_EQ(folderNum, sResource::BUILD_FOLDER_MAX);
    EXPECT_EQ(fileNum, 2u);
}

// ---------------------------------------------------------------------------
// Remote source settings

TEST(sResourceRemoteInfoTest, ARecordMadeByClassNameHasItsDefaultsAndProperties) {
    ZtDTI* record = ZtDTI::findByName("sResource::RemoteInfo");
    ASSERT_NE(record, nullptr);
    ZtObject* object = record->newInstance();
    ASSERT_NE(object, nullptr);
    auto* info = static_cast<sResource::RemoteInfo*>(object);
    EXPECT_FALSE(info->mEnable);
    EXPECT_STREQ(info->mFileName, "remote.xml");
    EXPECT_EQ(info->mFileNameLength, 10u);
    EXPECT_STREQ(info->mPCName, "");
    EXPECT_EQ(info->mPCNameLength, 0u);

    ZtPropertyList list;
    info->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(0)->name, "mEnable");
    EXPECT_EQ(list.getAt(0)->type, 0x30003u);
    EXPECT_STREQ(list.getAt(1)->name, "mPCName");
    EXPECT_EQ(list.getAt(1)->type, 0x800020u);
    EXPECT_STREQ(list.getAt(2)->name, "mFolderName");
    EXPECT_EQ(list.getAt(2)->type, 0x800020u);

    list.find("mPCName")->setCString("build-pc");
    EXPECT_STREQ(info->mPCName, "build-pc");
    EXPECT_EQ(info->mPCNameLength, 8u);
    EXPECT_STREQ(list.find("mPCName")->getString(), "build-pc");
    const std::string longName(100, 'f');
    list.find("mFolderName")->setCString(longName.c_str());
    EXPECT_EQ(info->mFolderNameLength, 63u);
    EXPECT_EQ(std::string(info->mFolderName), longName.substr(0, 63));
    list.find("mEnable")->setU8(1);
    EXPECT_TRUE(info->mEnable);
    delete object;
}

} // namespace
