// The main system's configuration and scene documents.

#include "runtime/sMain.h"

#include "framework/ZtError.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtStream.h"
#include "framework/ZtString.h"
#include "runtime/cSystem.h"
#include "runtime/sResource.h"
#include "tests/runtime/TestProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using P = ZtProperty;

// A system the game's main system lists among its properties.
class tDocSystem : public cSystem {
    ZT_OBJECT(tDocSystem)

public:
    void registerProperties(ZtPropertyList* list) override {
        cSystem::registerProperties(list);
        list->addProperty(P::member("mLevel", P::TYPE_U32 | P::FLAG_CONFIG, this, &mLevel));
        list->addProperty(P::member("mName", P::TYPE_STRING | P::FLAG_CONFIG, this, &mName));
        list->addProperty(P::member("mScore", P::TYPE_U32, this, &mScore));
        list->addProperty(P::member("mMixed", P::TYPE_U32 | P::FLAG_CONFIG | P::FLAG_DATA, this, &mMixed));
        list->addProperty(P::member("mShown", P::TYPE_U32 | P::FLAG_NOT_SERIALIZED, this, &mShown));
    }
    u32 mLevel = 1;
    ZtString mName;
    u32 mScore = 2;
    u32 mMixed = 3;
    u32 mShown = 4;
};

// A game's main system: the main system's properties and its systems.
class tDocMain : public sMain {
    ZT_OBJECT(tDocMain)

public:
    tDocMain() : mpSystem(new tDocSystem()) {}
    ~tDocMain() override { delete mpSystem; }
    void registerProperties(ZtPropertyList* list) override {
        sMain::registerProperties(list);
        // Listed in both kinds of document, so each reaches the system.
        list->addProperty(P::member("mpSystem", P::TYPE_CLASSREF | P::FLAG_CONFIG | P::FLAG_DATA, this, &mpSystem));
    }
    tDocSystem* mpSystem;
};

} // namespace

ZT_DEFINE_CLASS(tDocSystem, cSystem, 0, 0);
ZT_DEFINE_CLASS(tDocMain, sMain, 0, 0);

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class sMainDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        mMain = new tDocMain();
        ASSERT_NE(mMain->mpSystem, nullptr);
    }
    void TearDown() override { delete mMain; }

    // Saves through one of the main system's operations.
    std::string save(bool (sMain::*operation)(ZtStream*), sMain* main) {
        ZtMemoryStream out;
        EXPECT_TRUE((main->*operation)(&out));
        return std::string(static_cast<const char*>(out.getBuffer()), out.getPosition());
    }
    bool load(bool (sMain::*operation)(ZtStream*), sMain* main, const std::string& text) {
        std::string copy = text;
        ZtMemoryStream in(copy.data(), static_cast<u32>(copy.size()), ZtMemoryStream::MODE_READ);
        return (main->*operation)(&in);
    }
    // Gives every document value of `m` something other than its default.
    static void change(tDocMain* m) {
        m->mFps = 30.f;
        m->mMaxFps = 120.f;
        m->setFrameWait(true);
        m->mbUseZ = false;
        m->mbUseD = false;
        m->mPause = true;
        m->mActualFps = 42.5f;
        m->mpSystem->mLevel = 11;
        m->mpSystem->mName = "hard";
        m->mpSystem->mScore = 22;
        m->mpSystem->mMixed = 33;
        m->mpSystem->mShown = 44;
    }

    TestProcessor mProcessor;
    tDocMain* mMain = nullptr;
};

TEST_F(sMainDocumentTest, ConfigurationDocumentHoldsOnlyConfigurationProperties) {
    const std::string text = save(&sMain::saveConfig, mMain);
    EXPECT_TRUE(contains(text, "<class name=\"XKernel Config 1.0\" type=\"tDocMain\">")) << text;
    for (const char* name : {"mFps", "mMaxFps", "mFrameWait", "mpSystem", "mLevel", "mName", "mMixed"})
        EXPECT_TRUE(contains(text, std::string("name=\"") + name + "\"")) << name;
    for (const char* name : {"mbUseZ", "mbUseD", "mPause", "mScore", "mShown", "mActualFps", "mDeltaTime"})
        EXPECT_FALSE(contains(text, std::string("name=\"") + name + "\"")) << name;
}

TEST_F(sMainDocumentTest, SceneDocumentHoldsTheOtherProperties) {
    const std::string text = save(&sMain::saveScene, mMain);
    EXPECT_TRUE(contains(text, "<class name=\"XKernel Scene 1.0\" type=\"tDocMain\">")) << text;
    // A display-only value ("mActualFps") is saved; display values that are
    // also not saved ("mTimer", "mDeltaTime") are not.
    for (const char* name : {"mbUseZ", "mbUseD", "mPause", "mpSystem", "mScore", "mMixed", "mActualFps"})
        EXPECT_TRUE(contains(text, std::string("name=\"") + name + "\"")) << name;
    for (const char* name : {"mFps", "mMaxFps", "mFrameWait", "mLevel", "mName", "mShown", "mTimer", "mDeltaTime"})
        EXPECT_FALSE(contains(text, std::string("name=\"") + name + "\"")) << name;
}

TEST_F(sMainDocumentTest, ConfigurationRoundTripChangesOnlyConfiguration) {
    tDocMain* source = new tDocMain();
    change(source);
    const std::string text = save(&sMain::saveConfig, source);
    delete source;

    tDocSystem* system = mMain->mpSystem;
    ASSERT_TRUE(load(&sMain::loadConfig, mMain, text));
    EXPECT_EQ(mMain->mpSystem, system) << "the system is read in place";
    EXPECT_EQ(mMain->mFps, 30.f);
    EXPECT_EQ(mMain->mMaxFps, 120.f);
    EXPECT_TRUE(mMain->getFrameWait());
    EXPECT_EQ(system->mLevel, 11u);
    EXPECT_STREQ(system->mName.c_str(), "hard");
    EXPECT_EQ(system->mMixed, 33u);
    // Data values stay.
    EXPECT_TRUE(mMain->mbUseZ);
    EXPECT_FALSE(mMain->mPause);
    EXPECT_EQ(system->mScore, 2u);
    EXPECT_EQ(system->mShown, 4u);
}

TEST_F(sMainDocumentTest, SceneRoundTripChangesOnlySceneValues) {
    tDocMain* source = new tDocMain();
    change(source);
    const std::string text = save(&sMain::saveScene, source);
    delete source;

    ASSERT_TRUE(load(&sMain::loadScene, mMain, text));
    EXPECT_EQ(mMain->mActualFps, 42.5f);
    EXPECT_FALSE(mMain->mbUseZ);
    EXPECT_FALSE(mMain->mbUseD);
    EXPECT_TRUE(mMain->mPause);
    EXPECT_EQ(mMain->mpSystem->mScore, 22u);
    EXPECT_EQ(mMain->mpSystem->mMixed, 33u);
    EXPECT_EQ(mMain->mFps, 60.f);
    EXPECT_EQ(mMain->mpSystem->mLevel, 1u);
    EXPECT_EQ(mMain->mpSystem->mShown, 4u);
}

TEST_F(sMainDocumentTest, ConfigurationDocumentReadAsSceneKeepsConfigurationOnlyValues) {
    tDocMain* source = new tDocMain();
    change(source);
    const std::string text = save(&sMain::saveConfig, source);
    delete source;

    ASSERT_TRUE(load(&sMain::loadScene, mMain, text));
    EXPECT_EQ(mMain->mFps, 60.f);
    EXPECT_FALSE(mMain->getFrameWait());
    EXPECT_EQ(mMain->mpSystem->mLevel, 1u);
    EXPECT_STREQ(mMain->mpSystem->mName.c_str(), "");
    // A property kept in both kinds of document is read.
    EXPECT_EQ(mMain->mpSystem->mMixed, 33u);
}

TEST_F(sMainDocumentTest, StreamsInTheWrongModeFail) {
    char buffer[64] = {};
    ZtMemoryStream writeOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_WRITE);
    EXPECT_FALSE(mMain->loadConfig(&writeOnly));
    EXPECT_FALSE(mMain->loadScene(&writeOnly));
    EXPECT_FALSE(mMain->loadConfig(nullptr));
    ZtMemoryStream readOnly(buffer, sizeof(buffer), ZtMemoryStream::MODE_READ);
    EXPECT_FALSE(mMain->saveConfig(&readOnly));
    EXPECT_FALSE(mMain->saveScene(&readOnly));
    EXPECT_EQ(readOnly.getPosition(), 0u);
}

TEST_F(sMainDocumentTest, DocumentsThatDoNotFitFail) {
    const std::string good = save(&sMain::saveConfig, mMain);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"root is not class", "<u32 name=\"XKernel Config 1.0\" value=\"1\"/>"},
        {"root of another class", "<class name=\"XKernel Config 1.0\" type=\"tDocSystem\"/>"},
        {"root class unknown", "<class name=\"XKernel Config 1.0\" type=\"tDocNoSuchMain\"/>"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"bad reference", "<class name=\"XKernel Config 1.0\" type=\"tDocMain\"><f32 name=\"mFps\" value=\"&x;\"/>"
                          "</class>"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(load(&sMain::loadConfig, mMain, c.text)) << c.what;
        EXPECT_FALSE(load(&sMain::loadScene, mMain, c.text)) << c.what;
    }
    // The document name is not compared: a scene-named document reads.
    const std::string renamed = "<class name=\"anything\" type=\"sMain\"><f32 name=\"mFps\" value=\"50\"/></class>";
    EXPECT_TRUE(load(&sMain::loadConfig, mMain, renamed));
    EXPECT_EQ(mMain->mFps, 50.f);
}

// ---------------------------------------------------------------------------
// loadIni

class sMainLoadIniTest : public sMainDocumentTest {
protected:
    void SetUp() override {
        sMainDocumentTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        mDir = fs::path(::testing::TempDir()) /
               (std::string("sMainLoadIniTest_") + info->name() + "_" + std::to_string(::getpid()));
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        gZtErrorHandler.setFatalCallback(&printFatal, 0);
        mRes = new sResource();
        mRes->setRootDirectory(mDir.string().c_str());
    }
    void TearDown() override {
        delete mRes;
        gZtErrorHandler.setFatalCallback(nullptr, 0);
        std::error_code ec;
        fs::remove_all(mDir, ec);
        sMainDocumentTest::TearDown();
    }
    static void printFatal(const char* message, u32) { std::fputs(message, stderr); }
    void write(const char* name, f32 fps) {
        std::ofstream(mDir / name, std::ios::binary)
            << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<class name=\"XKernel Config 1.0\" type=\"tDocMain\">\r\n"
               "\t<f32 name=\"mFps\" value=\""
            << fps << "\"/>\r\n\t<bool name=\"mbUseZ\" value=\"false\"/>\r\n</class>\r\n";
    }

    fs::path mDir;
    sResource* mRes = nullptr;
};

TEST_F(sMainLoadIniTest, ReadsTheNamedDocumentFromTheDataFolder) {
    write("vini2.xml", 25.f);
    write("ini.xml", 45.f);
    mMain->loadIni("vini2.xml");
    EXPECT_EQ(mMain->mFps, 25.f);
    EXPECT_TRUE(mMain->mbUseZ) << "a configuration read takes configuration properties only";
    mMain->loadIni(nullptr);
    EXPECT_EQ(mMain->mFps, 45.f) << "no name reads ini.xml";
}

TEST_F(sMainLoadIniTest, AMissingDocumentIsTheFileLayersFatalError) {
    mRes->stopThreads(); // the death test forks: no other thread may hold a lock
    EXPECT_EXIT(mMain->loadIni("missing.xml"), ::testing::ExitedWithCode(1), "Failed open file\\. .*missing\\.xml");
}

} // namespace
