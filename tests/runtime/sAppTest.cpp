#include "runtime/sApp.h"

#include "framework/ZtError.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatText.h"
#include "runtime/sAppItem.h"
#include "runtime/sKeyboard.h"
#include "runtime/sMain.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const char16_t kTitle[] = u"GRAVECALL 6";

// A main system whose frame, closing and quitting the tests steer.
class TestAppMain : public sMain {
    ZT_OBJECT(TestAppMain)

public:
    void move() override {
        sMain::move();
        ++sFrames;
        if (sApp::get()->isDragging()) ++sDragFrames;
        if (sQuitAfter != 0 && sFrames >= sQuitAfter) sApp::get()->requestQuit();
    }
    bool canClose() override { return sCanClose; }

    static inline u32 sFrames = 0;
    static inline u32 sDragFrames = 0;
    static inline u32 sQuitAfter = 0;
    static inline bool sCanClose = true;
};

} // namespace

ZT_DEFINE_CLASS(TestAppMain, sMain, 0, 0);

namespace {

std::vector<std::string> arguments() {
    std::vector<std::string> out;
    for (s32 i = 0; i < sApp::getArgc(); ++i) out.emplace_back(sApp::getArgv()[i]);
    return out;
}

class sAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestAppMain::sFrames = 0;
        TestAppMain::sDragFrames = 0;
        TestAppMain::sQuitAfter = 0;
        TestAppMain::sCanClose = true;
        sApp::sLink = sApp::Link();
    }
    void TearDown() override { sApp::sLink = sApp::Link(); }

    bool init(sApp& app) { return app.init(kTitle, kTitle, &TestAppMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL); }

    plat::Rect clientOf(plat::WindowHandle window) {
        plat::Rect r;
        EXPECT_TRUE(plat::getClientRect(window, r));
        return r;
    }

    AppTestEnvironment mEnv;
};

// ---------------------------------------------------------------------------
// Construction: user folder, version, store, language

TEST_F(sAppTest, ConstructionPreparesTheUserFolderAndTheSettingsFile) {
    plat::ProductVersion v{1, 2, 3, 4};
    plat::setProductVersionForTest(&v);
    sApp app;
    EXPECT_EQ(sApp::get(), &app);
    EXPECT_TRUE(std::filesystem::is_directory(mEnv.userFolder()));
    EXPECT_EQ(plat::hostPath(app.getUserFolder()), mEnv.userFolder().string());
    EXPECT_EQ(plat::hostPath(gZtRegistry.getFilePath()), mEnv.configPath().string());
    EXPECT_EQ(gZtRegistry.getFileMode(), u32(ZtRegistry::FILE_MODE_INI));
    EXPECT_STREQ(app.getVersionString(), "1.2.3");
    EXPECT_FALSE(sApp::isActive()) << "inactive until a window gains the focus";
    EXPECT_FALSE(app.getBackgroundMove());
    bool saver = true;
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_FALSE(saver);
    EXPECT_EQ(gZtErrorHandler.mCallback, &sApp::showFatalError);
}

TEST_F(sAppTest, NoVersionGivesAnEmptyText) {
    sApp app;
    EXPECT_STREQ(app.getVersionString(), "");
}

TEST_F(sAppTest, UserFolderFallsBackWhenTheDocumentsFolderFails) {
    struct Case {
        const char* name;
        uint32_t failures;
        bool usesDocuments;
    };
    const Case cases[] = {
        {"current documents folder fails", plat::FAIL_DOCUMENTS_CURRENT, true},
        {"both documents folders fail", plat::FAIL_DOCUMENTS_CURRENT | plat::FAIL_DOCUMENTS_DEFAULT, false},
        {"folders cannot be made", plat::FAIL_CREATE_FOLDER, false},
    };
    mEnv.enterFolder();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(mEnv.folder() / "Documents" / "VELTRO");
        std::filesystem::remove_all(mEnv.folder() / "savedata");
        plat::setFolderFailures(c.failures);
        sApp app;
        if (c.usesDocuments) {
            EXPECT_EQ(plat::hostPath(app.getUserFolder()), mEnv.userFolder().string());
        } else {
            EXPECT_EQ(plat::hostPath(app.getUserFolder()), std::filesystem::current_path().string());
            EXPECT_EQ(plat::hostPath(gZtRegistry.getFilePath()),
                      (std::filesystem::current_path() / "config.ini").string());
            EXPECT_EQ(std::filesystem::is_directory(mEnv.folder() / "savedata"),
                      (c.failures & plat::FAIL_CREATE_FOLDER) == 0);
        }
        plat::setFolderFailures(0);
    }
}

TEST_F(sAppTest, UserFolderThatWouldNotFitFallsBackToTheCurrentDirectory) {
    // A Documents folder so deep that "...\VELTRO\GRAVECALL 6" passes 259 units.
    std::filesystem::path deep = mEnv.folder();
    while (deep.string().size() < 245) deep /= "dddddddddd";
    std::filesystem::create_directories(deep);
    plat::setDocumentsFolderForTest(deep.string().c_str(), deep.string().c_str());
    mEnv.enterFolder();
    sApp app;
    EXPECT_EQ(plat::hostPath(app.getUserFolder()), std::filesystem::current_path().string());
    EXPECT_FALSE(std::filesystem::exists(deep / "VELTRO" / "GRAVECALL 6"));
}

TEST_F(sAppTest, StartFolderAndFallbackFolderNeverOverrun) {
    mEnv.enterFolder();
    {
        sApp app;
        ASSERT_TRUE(init(app));
        EXPECT_EQ(std::string(app.getStartFolder()), std::filesystem::current_path().string());
    }
    // A current directory longer than the 260-unit buffers.
    std::filesystem::path deep = mEnv.folder();
    while (deep.string().size() < 300) deep /= "dddddddddd";
    std::filesystem::create_directories(deep);
    std::filesystem::current_path(deep);
    plat::setFolderFailures(plat::FAIL_DOCUMENTS_CURRENT | plat::FAIL_DOCUMENTS_DEFAULT);
    plat::windowhost::testReset();
    sApp app;
    EXPECT_STREQ(plat::hostPath(app.getUserFolder()).c_str(), "");
    EXPECT_EQ(gZtRegistry.getFilePath()[0], 0) << "no settings file: every read gives its default";
    ASSERT_TRUE(init(app));
    EXPECT_STREQ(app.getStartFolder(), "");
    EXPECT_EQ(clientOf(app.getWindowHandle()).width(), 1920);
    plat::setFolderFailures(0);
}

TEST_F(sAppTest, StoreLanguageAndPresence) {
    struct Case {
        const char* language;
        s32 expected;
        const char* trace; // null: nothing written to the debugger output
    };
    const Case cases[] = {{"english", 1, "LANGUAGE_ENGLISH;\t\n"},
                          {"french", 2, "LANGUAGE_FRENCH;\t\t\n"},
                          {"german", 4, "LANGUAGE_GERMAN;\t\t\n"},
                          {"italian", 5, "LANGUAGE_ITALIAN;\t\n"},
                          {"polish", 11, "LANGUAGE_POSLISH;\t\n"},
                          {"brazilian", 9, "LANGUAGE_PORTUGUESE;\t\n"},
                          {"portuguese", 9, "LANGUAGE_PORTUGUESE;\t\n"},
                          {"russian", 10, "LANGUAGE_RUSSIAN;\t\n"},
                          {"spanish", 3, "LANGUAGE_SPANISH;\t\n"},
                          {"Spanish", 1, nullptr},
                          {"japanese", 1, nullptr},
                          {"", 1, nullptr}};
    plat::setMessageBoxQuiet(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        plat::RecordingStoreClient store;
        store.mLanguage = c.language;
        plat::StoreClient::install(&store);
        plat::clearDebugOutputLog();
        {
            sApp app;
            EXPECT_TRUE(app.isStoreAvailable());
            EXPECT_EQ(app.getLanguage(), c.expected);
            EXPECT_EQ(store.mPresence["playGVK"], "true");
            const auto& log = plat::debugOutputLog();
            if (c.trace != nullptr) {
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(log[0], c.trace);
            } else {
                EXPECT_TRUE(log.empty());
            }
        }
        plat::StoreClient::install(nullptr);
    }

    plat::RecordingStoreClient refusing;
    refusing.mInitResult = false;
    refusing.mLanguage = "french";
    plat::StoreClient::install(&refusing);
    {
        sApp app;
        EXPECT_FALSE(app.isStoreAvailable());
        EXPECT_EQ(app.getLanguage(), 1);
        EXPECT_TRUE(refusing.mPresence.empty());
    }
    plat::StoreClient::install(nullptr);
    plat::setMessageBoxQuiet(false);
}

TEST_F(sAppTest, MissingMediaRuntimeShowsTheDownloadHintAndEndsWithZero) {
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false);
            plat::setMediaRuntimePresent(false);
            sApp app;
        },
        testing::ExitedWithCode(0), "\\[Error\\] Could not find latest Windows Media Player, please download from ");
}

// ---------------------------------------------------------------------------
// Command line

TEST_F(sAppTest, CommandLineTokens) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"game.exe \"two words\" -plain", {"game.exe", "two words", "-plain"}},
        {"game.exe ab\"c d\"e", {"game.exe", "ab\"c d\"e"}},
        {"  \tgame.exe\t\t-a  -b  ", {"game.exe", "-a", "-b"}},
        {"\"C:\\Program Files\\game.exe\" x", {"C:\\Program Files\\game.exe", "x"}},
        {"game.exe \"\"", {"game.exe", ""}},
        {"game.exe \"unclosed quote to the end", {"game.exe", "\"unclosed quote to the end"}},
        {"game.exe \"", {"game.exe", "\""}},
        {"", {}},
        {"   ", {}},
        // A trail byte that is a blank's neighbour stays with its lead byte:
        // 0x82 0x20 is not a character, but the pair is stepped over whole.
        {"a\x82 b", {"a\x82 b"}},
        // A lead byte at the very end stands alone; nothing past the end is read.
        {"game.exe \x82", {"game.exe", "\x82"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        sApp::parseCommandLine(c.line);
        EXPECT_EQ(arguments(), c.args);
        ASSERT_NE(sApp::getArgv(), nullptr);
        EXPECT_EQ(sApp::getArgv()[sApp::getArgc()], nullptr);
    }
    sApp::freeArguments();
    EXPECT_EQ(sApp::getArgc(), 0);
    EXPECT_EQ(sApp::getArgv(), nullptr);
}

TEST_F(sAppTest, CommandLineComesFromTheHostInTheAnsiCodePage) {
    // U+3042 (HIRAGANA A) is 0x82 0xA0 in code page 932; U+00E9 has no code.
    plat::setCommandLine("game.exe \xE3\x81\x82 caf\xC3\xA9");
    sApp app;
    EXPECT_EQ(arguments(), (std::vector<std::string>{"game.exe", "\x82\xA0", "caf?"}));
}

TEST_F(sAppTest, ResponseFileStandsInForTheCommandLine) {
    const std::filesystem::path file = mEnv.folder() / "args.txt";
    std::ofstream(file, std::ios::binary) << "game.exe /multidisplay\r\nsecond line -ignored\n";
    const std::string quoted = "@\"" + file.string() + "\" -extra";
    const std::string plain = "  @" + file.string() + " -extra";
    for (const std::string& line : {quoted, plain}) {
        SCOPED_TRACE(line);
        plat::setCommandLine(line.c_str());
        sApp app;
        EXPECT_EQ(arguments(), (std::vector<std::string>{"game.exe", "/multidisplay", "-extra"}));
        EXPECT_TRUE(app.isMultiDisplay());
    }
}

TEST_F(sAppTest, ResponseFileEndingInALeadByte) {
    const std::filesystem::path file = mEnv.folder() / "lead.txt";
    std::ofstream(file, std::ios::binary) << "game.exe \x82";
    const std::string line = "@" + file.string();
    sApp::parseCommandLine(line.c_str());
    EXPECT_EQ(arguments(), (std::vector<std::string>{"game.exe", "\x82"}));
    sApp::freeArguments();
}

TEST_F(sAppTest, MissingResponseFileIsFatal) {
    const std::string line = "@" + (mEnv.folder() / "missing.txt").string();
    EXPECT_EXIT(sApp::parseCommandLine(line.c_str()), ::testing::ExitedWithCode(1), "");
}

TEST_F(sAppTest, MultiDisplaySwitch) {
    struct Case {
        const char* line;
        bool on;
    };
    const Case cases[] = {
        {"game.exe /multidisplay", true},   {"game.exe -multidisplay", true}, {"game.exe /MULTIDISPLAY", true},
        {"game.exe -MultiDisplay", true},   {"game.exe x/multidisplayy", true}, {"game.exe multidisplay", false},
        {"game.exe /multi", false},         {"game.exe", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        plat::setCommandLine(c.line);
        sApp app;
        EXPECT_EQ(app.isMultiDisplay(), c.on);
    }
}

// ---------------------------------------------------------------------------
// Initialisation and the window

TEST_F(sAppTest, ResolutionGivesTheClientSize) {
    struct Case {
        const char* config; // null: no settings file
        s32 width, height;
    };
    const std::string longValue = "[DISPLAY]\nResolution=" + std::string(300, '7') + "\n";
    const Case cases[] = {
        {nullptr, 1920, 1080},
        {"[DISPLAY]\nResolution=800x600\n", 800, 600},
        {"[DISPLAY]\nResolution=100x100\n", 640, 480},
        {"[DISPLAY]\nResolution=9000x9000\n", 8192, 8192},
        {"[DISPLAY]\nResolution=\n", 1280, 720},
        {"[DISPLAY]\nResolution=1024\n", 1024, 720},
        {"[DISPLAY]\nResolution=1600 X 900\n", 1600, 900},
        {"[DISPLAY]\nResolution=-800--600\n", 800, 600},
        {"[DISPLAY]\nResolution=99999999999x7\n", 8192, 480},
        {longValue.c_str(), 8192, 720},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config != nullptr ? c.config : "no file");
        plat::windowhost::testReset();
        std::filesystem::remove(mEnv.configPath());
        if (c.config != nullptr) mEnv.writeConfig(c.config);
        sApp app;
        ASSERT_TRUE(init(app));
        const plat::Rect client = clientOf(app.getWindowHandle());
        EXPECT_EQ(client.width(), c.width);
        EXPECT_EQ(client.height(), c.height);
    }
}

TEST_F(sAppTest, InitCreatesTheWindowAndTheMainSystemAndWritesTheItems) {
    mEnv.writeConfig("[Window]\nMainX=100\nMainY=150\n[CPU]\nJobThread=2\n");
    sApp app;
    ASSERT_TRUE(init(app));
    const plat::WindowHandle w = app.getWindowHandle();
    ASSERT_NE(w, plat::kNoWindow);
    EXPECT_EQ(plat::findWindow(kTitle, kTitle), w);
    plat::Rect outer;
    ASSERT_TRUE(plat::getWindowRect(w, outer));
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 150);
    EXPECT_TRUE(plat::isWindowVisible(w));
    EXPECT_EQ(app.getSubWindowHandle(), plat::kNoWindow);
    EXPECT_EQ(plat::activeWindow(), w);
    EXPECT_TRUE(sApp::isActive());
    EXPECT_FALSE(app.isQuitRequested());

    ASSERT_NE(app.getMain(), nullptr);
    EXPECT_EQ(sMain::get(), app.getMain());
    EXPECT_TRUE(app.getMain()->isKindOf(&TestAppMain::DTI));
    // The main system's item was read from the file and written back.
    EXPECT_EQ(app.getMain()->getJobThreadNum(), 2u);
    ASSERT_GE(app.findItem("JobThread", sApp::GROUP_CPU), 0);
    EXPECT_NE(mEnv.readConfig().find("JobThread=2"), std::string::npos);
    EXPECT_FALSE(plat::settings::imeStatusWindowOpen()) << "the IME status window is hidden";
    EXPECT_FALSE(plat::settings::isImeEnabled(0)) << "no IME for the program's thread";
}

TEST_F(sAppTest, MultiDisplayOpensASecondWindow) {
    plat::setCommandLine("game.exe -MultiDisplay");
    mEnv.writeConfig("[DISPLAY]\nResolution=800x600\n[Window]\nSubX=900\nSubY=20\n");
    sApp app;
    ASSERT_TRUE(init(app));
    const plat::WindowHandle sub = app.getSubWindowHandle();
    ASSERT_NE(sub, plat::kNoWindow);
    EXPECT_EQ(plat::findWindow(kTitle, u"SubDisplay"), sub);
    EXPECT_EQ(plat::getOwner(sub), app.getWindowHandle());
    const plat::Rect client = clientOf(sub);
    EXPECT_EQ(client.width(), 800);
    EXPECT_EQ(client.height(), 600);
    plat::Rect outer;
    ASSERT_TRUE(plat::getWindowRect(sub, outer));
    EXPECT_EQ(outer.left, 900);
    EXPECT_EQ(outer.top, 20);
}

TEST_F(sAppTest, SecondInstanceRestoresTheFirstWindowAndIsRefused) {
    // The first instance: its lock, and its window, minimised.
    plat::InstanceLock first;
    ASSERT_EQ(first.acquire("TestAppMain"), plat::InstanceLockResult::Acquired);
    plat::WindowClassDesc desc;
    desc.name = kTitle;
    desc.proc = &plat::defWindowProc;
    ASSERT_TRUE(plat::registerWindowClass(desc));
    const plat::WindowHandle other = plat::createWindow(kTitle, kTitle, sApp::WINDOW_STYLE, 0, 0, 100, 100, 0);
    plat::showWindow(other, plat::SW_MINIMIZE);
    ASSERT_TRUE(plat::isMinimised(other));

    sApp app;
    EXPECT_FALSE(init(app));
    EXPECT_FALSE(plat::isMinimised(other)) << "the first instance's window is restored";
    EXPECT_EQ(app.getMain(), nullptr);
    EXPECT_EQ(app.getWindowHandle(), plat::kNoWindow);

    // Once the first instance ends, the program starts.
    first.release();
    sApp again;
    EXPECT_TRUE(init(again));
}

TEST_F(sAppTest, InitFailures) {
    {
        plat::windowhost::setFailures(plat::windowhost::FAIL_CREATE_WINDOW);
        sApp app;
        EXPECT_FALSE(init(app));
        EXPECT_EQ(app.getMain(), nullptr);
        plat::windowhost::setFailures(0);
    }
    {
        plat::windowhost::testReset();
        sApp app;
        EXPECT_FALSE(app.init(kTitle, kTitle, nullptr, 0, nullptr, 0));
    }
    {
        // A record that makes no main system.
        plat::windowhost::testReset();
        sApp app;
        EXPECT_FALSE(app.init(kTitle, kTitle, &ZtPropertyList::DTI, 0, nullptr, 0));
        EXPECT_EQ(app.getMain(), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Message loop

TEST_F(sAppTest, RunEndsOnTheQuitAfterTheFrameCountWithCodeZero) {
    sApp app;
    ASSERT_TRUE(init(app));
    plat::setQuitAfterFrames(5);
    EXPECT_EQ(app.run(), 0);
    // The iteration that takes the quit message still runs its frame.
    EXPECT_EQ(app.getFrameCount(), 6u);
    EXPECT_EQ(TestAppMain::sFrames, 6u);
    plat::setQuitAfterFrames(0);
}

TEST_F(sAppTest, InactiveWithoutBackgroundMoveRunsNoFrame) {
    struct Case {
        bool active, background;
        u32 frames;
    };
    const Case cases[] = {{false, false, 0}, {false, true, 1}, {true, false, 1}, {true, true, 1}};
    sApp app;
    ASSERT_TRUE(init(app));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "active " << c.active << " background " << c.background);
        TestAppMain::sFrames = 0;
        sApp::setActive(c.active);
        app.setBackgroundMove(c.background);
        const u32 sleeps = mEnv.mClock.mSleeps;
        plat::postQuitMessage(7);
        EXPECT_EQ(app.run(), 7) << "the quit message's code";
        EXPECT_EQ(TestAppMain::sFrames, c.frames);
        if (c.frames == 0) {
            EXPECT_EQ(mEnv.mClock.mSleeps, sleeps + 1) << "an idle iteration sleeps 1 ms";
        }
    }
}

TEST_F(sAppTest, QuitRequestEndsTheRunWithCodeZero) {
    sApp app;
    ASSERT_TRUE(init(app));
    TestAppMain::sQuitAfter = 3;
    // The last message taken carries a 5; the quit request still ends with 0.
    ASSERT_TRUE(plat::postMessage(app.getWindowHandle(), plat::WM_USER, 5, 0));
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(TestAppMain::sFrames, 3u);
}

TEST_F(sAppTest, CloseAsksTheMainSystem) {
    mEnv.writeConfig("[Window]\nMainX=40\nMainY=60\n");
    sApp app;
    ASSERT_TRUE(init(app));
    const plat::WindowHandle w = app.getWindowHandle();
    plat::setWindowPosition(w, 210, 220);

    TestAppMain::sCanClose = false;
    EXPECT_EQ(plat::sendMessage(w, plat::WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(plat::isWindow(w));
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_NOREMOVE)) << "nothing ends the loop";
    EXPECT_EQ(gZtRegistry.readInt("Window", "MainX", 0), 40);

    TestAppMain::sCanClose = true;
    plat::windowhost::scriptClose(w);
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(gZtRegistry.readInt("Window", "MainX", 0), 210) << "the position is saved on the way out";
    EXPECT_EQ(gZtRegistry.readInt("Window", "MainY", 0), 220);
}

TEST_F(sAppTest, DestroyOfAMinimisedWindowKeepsTheSavedPosition) {
    mEnv.writeConfig("[Window]\nMainX=40\nMainY=60\n");
    sApp app;
    ASSERT_TRUE(init(app));
    plat::showWindow(app.getWindowHandle(), plat::SW_MINIMIZE);
    plat::sendMessage(app.getWindowHandle(), plat::WM_DESTROY, 0, 0);
    EXPECT_EQ(gZtRegistry.readInt("Window", "MainX", 0), 40);
    EXPECT_EQ(app.run(), 0);
}

TEST_F(sAppTest, DragTimerPeriod) {
    struct Case {
        f32 rate;
        u32 period;
    };
    const Case cases[] = {{30.f, 33},  {60.f, 16},  {120.f, 8},   {1000.f, 1},       {3000.f, 0},
                          {0.f, 0},    {-5.f, 0},   {NAN, 0},     {INFINITY, 0},     {0.5f, 2000},
                          {1e-30f, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(sApp::dragTimerPeriod(c.rate), c.period);
    }
}

TEST_F(sAppTest, DraggingRunsFramesFromTheTimer) {
    struct Case {
        f32 rate;
        u32 message;
        uintptr_t wParam;
    };
    const Case cases[] = {{30.f, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION},
                          {3000.f, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION},
                          {0.f, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION},
                          {60.f, plat::WM_SYSCOMMAND, plat::SC_MOVE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << " message " << c.message);
        plat::windowhost::testReset();
        TestAppMain::sFrames = TestAppMain::sDragFrames = 0;
        TestAppMain::sQuitAfter = 5;
        sApp app;
        ASSERT_TRUE(init(app));
        app.getMain()->mMaxFps = c.rate;
        // The modal move loop dispatches four messages: four timer ticks.
        plat::windowhost::setModalMoveLength(4);
        ASSERT_TRUE(plat::postMessage(app.getWindowHandle(), c.message, c.wParam, 0));
        EXPECT_EQ(app.run(), 0);
        EXPECT_EQ(TestAppMain::sDragFrames, 4u);
        EXPECT_EQ(TestAppMain::sFrames, 5u) << "four from the timer, one from the loop";
        EXPECT_FALSE(app.isDragging());
        EXPECT_FALSE(plat::windowhost::hasTimer(app.getWindowHandle(), sApp::DRAG_TIMER_ID));
    }
}

// ---------------------------------------------------------------------------
// Window procedure

TEST_F(sAppTest, FocusChangesSwitchActivityAndSystemSettings) {
    plat::settings::Originals user;
    user.sticky.flags = plat::SKF_AVAILABLE | plat::SKF_HOTKEYACTIVE;
    plat::settings::testReset(&user);
    sApp app;
    ASSERT_TRUE(init(app));
    sKeyboard* keyboard = ztCast<sKeyboard>(sKeyboard::DTI.newInstance());
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(sApp::isActive());

    plat::StickyKeys sticky;
    bool saver = true;
    auto pump = [] {
        plat::Message m;
        while (plat::peekMessage(m, plat::PM_REMOVE) && m.message != plat::WM_QUIT) plat::dispatchMessage(m);
    };

    plat::windowhost::scriptFocusLost();
    pump();
    EXPECT_FALSE(sApp::isActive());
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_TRUE(saver);
    ASSERT_TRUE(plat::settings::getStickyKeys(sticky));
    EXPECT_EQ(sticky.flags, user.sticky.flags) << "the user's accessibility keys are back";

    plat::windowhost::scriptFocusGained(app.getWindowHandle());
    pump();
    EXPECT_TRUE(sApp::isActive());
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_FALSE(saver);
    ASSERT_TRUE(plat::settings::getStickyKeys(sticky));
    EXPECT_EQ(sticky.flags, plat::SKF_AVAILABLE) << "their hot keys are off while the program has the focus";

    // A minimised window that gains the focus does not activate the program.
    plat::windowhost::scriptFocusLost();
    pump();
    plat::showWindow(app.getWindowHandle(), plat::SW_SHOWMINNOACTIVE);
    plat::windowhost::scriptFocusGained(app.getWindowHandle());
    pump();
    EXPECT_FALSE(sApp::isActive());

    delete keyboard;
}

TEST_F(sAppTest, DeactivationStopsVibration) {
    static u32 stops;
    stops = 0;
    sApp::sLink.stopVibrationAll = [] { ++stops; };
    sApp app;
    ASSERT_TRUE(init(app));
    sApp::setActive(false);
    EXPECT_EQ(stops, 1u);
    EXPECT_FALSE(sApp::isActive());
    sApp::setActive(true);
    EXPECT_TRUE(sApp::isActive());
    EXPECT_EQ(stops, 1u);
}

TEST_F(sAppTest, KeysMenusDevicesAndPaint) {
    static bool fullScreen;
    static std::vector<u32> requests;
    static u32 presents, redetects;
    static bool padsPresent;
    fullScreen = false;
    requests.clear();
    presents = redetects = 0;
    padsPresent = false;
    sApp::sLink.isFullScreen = [] { return fullScreen; };
    sApp::sLink.requestDeviceChange = [](u32 bits) { requests.push_back(bits); };
    sApp::sLink.present = [] { ++presents; };
    sApp::sLink.redetectPads = [] {
        ++redetects;
        return padsPresent;
    };
    sApp app;
    ASSERT_TRUE(init(app));
    const plat::WindowHandle w = app.getWindowHandle();
    const intptr_t alt = plat::KF_ALTDOWN_BIT;
    presents = 0;

    struct Key {
        uintptr_t key;
        intptr_t lParam;
        bool leavesFullScreen;
    };
    const Key keys[] = {
        {plat::VK_TAB, alt, true},    {plat::VK_ESCAPE, alt, true}, {plat::VK_LWIN, 0, true},
        {plat::VK_RWIN, alt, true},   {plat::VK_RETURN, alt, false}, {plat::VK_TAB, 0, false},
        {'A', alt, false},
    };
    for (bool full : {false, true}) {
        fullScreen = full;
        for (const Key& k : keys) {
            SCOPED_TRACE(testing::Message() << "key " << k.key << " alt " << (k.lParam != 0) << " full " << full);
            requests.clear();
            plat::sendMessage(w, plat::WM_SYSKEYDOWN, k.key, k.lParam);
            EXPECT_EQ(requests.size(), full && k.leavesFullScreen ? 1u : 0u);
            if (!requests.empty()) {
                EXPECT_EQ(requests[0], sApp::DEVICE_CHANGE_LEAVE_FULL_SCREEN);
            }
        }
    }
    // Alt+F4 closes through WM_CLOSE, which the main system may refuse.
    TestAppMain::sCanClose = false;
    plat::sendMessage(w, plat::WM_SYSKEYDOWN, plat::VK_F4, alt);
    EXPECT_TRUE(plat::isWindow(w));
    EXPECT_EQ(plat::sendMessage(w, plat::WM_MENUCHAR, 'x', 0), 0x10000);
    EXPECT_EQ(plat::sendMessage(w, plat::WM_KEYDOWN, 'A', 0), 0);

    EXPECT_EQ(plat::sendMessage(w, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0), 0);
    padsPresent = true;
    EXPECT_EQ(plat::sendMessage(w, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0), 1);
    EXPECT_EQ(plat::sendMessage(w, plat::WM_DEVICECHANGE, 0x8000, 0), 0);
    EXPECT_EQ(redetects, 2u);

    plat::invalidateWindow(w);
    plat::updateWindow(w);
    EXPECT_EQ(presents, 1u);
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_NOREMOVE)) << "painted, and nothing ended the loop";
}

// ---------------------------------------------------------------------------
// Destruction and the fatal path

TEST_F(sAppTest, DestructionPutsTheSettingsBack) {
    plat::setCommandLine("game.exe -a -b");
    {
        sApp app;
        ASSERT_TRUE(init(app));
        EXPECT_EQ(sApp::getArgc(), 3);
        EXPECT_FALSE(plat::settings::imeStatusWindowOpen());
    }
    EXPECT_EQ(sApp::get(), nullptr);
    EXPECT_EQ(sMain::get(), nullptr);
    EXPECT_EQ(sApp::getArgc(), 0);
    EXPECT_EQ(sApp::getArgv(), nullptr);
    bool saver = false;
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_TRUE(saver);
    EXPECT_TRUE(plat::settings::imeStatusWindowOpen());
    EXPECT_TRUE(plat::settings::isImeEnabled(0));
    EXPECT_NE(gZtErrorHandler.mCallback, &sApp::showFatalError);
    // The lock is free again.
    plat::InstanceLock lock;
    EXPECT_EQ(lock.acquire("TestAppMain"), plat::InstanceLockResult::Acquired);
}

// Reports from inside the dying process what the fatal path left behind.
void reportOnExit(uint32_t code) {
    bool saver = false;
    plat::settings::screenSaverActive(saver);
    plat::StickyKeys sticky;
    plat::settings::getStickyKeys(sticky);
    const auto& log = plat::messageBoxLog();
    std::fprintf(stderr, "exit %u saver %d sticky %u ime %d box %s: %s\n", code, saver ? 1 : 0, sticky.flags,
                 plat::settings::isImeEnabled(0) ? 1 : 0, log.empty() ? "none" : log.back().caption.c_str(),
                 log.empty() ? "" : log.back().text.c_str());
}

TEST_F(sAppTest, FatalErrorPutsTheSystemSettingsBack) {
    const auto run = [](bool withMain) {
        plat::setExitHandler(&reportOnExit);
        sApp app;
        if (withMain) {
            app.init(kTitle, kTitle, &TestAppMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL);
            sKeyboard* keyboard = ztCast<sKeyboard>(sKeyboard::DTI.newInstance());
            (void)keyboard;
        }
        fatalError("Broken %d", 42);
    };
    // Defaults of the user's settings: screen saver on, StickyKeys flags 14.
    EXPECT_EXIT(run(true), ::testing::ExitedWithCode(1),
                "exit 1 saver 1 sticky 14 ime 1 box Fatal error.: Broken 42");
    EXPECT_EXIT(run(false), ::testing::ExitedWithCode(1), "exit 1 saver 1 sticky 14 ime 1 box none");
}

} // namespace
