#include "runtime/sKeyboard.h"

#include "framework/ZtPropertyList.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

class sKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mApp.init(u"GRAVECALL 6", u"GRAVECALL 6", &sMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL));
        ASSERT_TRUE(sApp::isActive());
        mKeyboard = ztCast<sKeyboard>(sKeyboard::DTI.newInstance());
        ASSERT_NE(mKeyboard, nullptr);
        ASSERT_EQ(sKeyboard::get(), mKeyboard);
    }
    void TearDown() override { delete mKeyboard; }

    // One frame at main-timer time `ms`.
    void frame(u64 ms) {
        sMain::get()->mTimer = ms;
        mKeyboard->move();
    }
    std::vector<u32> held() const {
        std::vector<u32> keys;
        for (u32 k = 0; k < sKeyboard::KEY_COUNT; ++k) {
            if (mKeyboard->isOn(k)) keys.push_back(k);
        }
        return keys;
    }

    AppTestEnvironment mEnv;
    sApp mApp;
    sKeyboard* mKeyboard = nullptr;
};

TEST_F(sKeyboardTest, KeysReportTheirCodes) {
    struct Case {
        const char* name;
        std::vector<u32> pressed;
        std::vector<u32> reported;
    };
    const Case cases[] = {
        {"letter", {'A'}, {'A'}},
        {"right shift", {plat::VK_RSHIFT}, {plat::VK_SHIFT, plat::VK_RSHIFT}},
        {"left menu", {plat::VK_LMENU}, {plat::VK_MENU, plat::VK_LMENU}},
        // AltGr: left Control and right Menu; the Control is dropped.
        {"AltGr", {plat::VK_LCONTROL, plat::VK_RMENU}, {plat::VK_CONTROL, plat::VK_MENU, plat::VK_RMENU}},
        {"right control", {plat::VK_RCONTROL}, {plat::VK_CONTROL, plat::VK_RCONTROL}},
        // Keypad 5 without Num Lock.
        {"clear", {plat::VK_CLEAR}, {plat::VK_NUMPAD5}},
        {"mouse button", {plat::VK_LBUTTON}, {plat::VK_LBUTTON}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plat::keyboard::testReset();
        frame(0);
        for (u32 k : c.pressed) plat::keyboard::testPress(k);
        frame(10);
        EXPECT_EQ(held(), c.reported);
        for (u32 k : c.reported) EXPECT_TRUE(mKeyboard->isTrigger(k)) << k;
    }
}

TEST_F(sKeyboardTest, TriggerReleaseAndRepeat) {
    const u32 key = 'Z';
    frame(1000);
    plat::keyboard::testPress(key);
    frame(1000);
    EXPECT_TRUE(mKeyboard->isOn(key));
    EXPECT_TRUE(mKeyboard->isTrigger(key));
    EXPECT_TRUE(mKeyboard->isChange(key));
    EXPECT_TRUE(mKeyboard->isRepeat(key)) << "a pulse on the press";

    // Held across a second frame 30 ms later: no trigger, no repeat.
    frame(1030);
    EXPECT_TRUE(mKeyboard->isOn(key));
    EXPECT_TRUE(mKeyboard->isOld(key));
    EXPECT_FALSE(mKeyboard->isTrigger(key));
    EXPECT_FALSE(mKeyboard->isChange(key));
    EXPECT_FALSE(mKeyboard->isRepeat(key));

    struct Step {
        u64 ms;
        bool repeat;
    };
    const Step steps[] = {{1499, false}, {1500, true}, {1599, false}, {1600, true}, {1650, false}, {1700, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        frame(s.ms);
        EXPECT_EQ(mKeyboard->isRepeat(key), s.repeat);
    }

    plat::keyboard::testRelease(key);
    frame(1710);
    EXPECT_FALSE(mKeyboard->isOn(key));
    EXPECT_TRUE(mKeyboard->isRelease(key));
    EXPECT_EQ(mKeyboard->mRepeatStamp[key], 0u);
    // Pressed again at once: a new press.
    plat::keyboard::testPress(key);
    frame(1720);
    EXPECT_TRUE(mKeyboard->isTrigger(key));
    EXPECT_TRUE(mKeyboard->isRepeat(key));
}

TEST_F(sKeyboardTest, RepeatFromTheVeryFirstMillisecond) {
    plat::keyboard::testPress('Q');
    frame(0);
    EXPECT_TRUE(mKeyboard->isRepeat('Q'));
    frame(0);
    EXPECT_FALSE(mKeyboard->isRepeat('Q')) << "held, not pressed again";
    frame(499);
    EXPECT_FALSE(mKeyboard->isRepeat('Q'));
    frame(500);
    EXPECT_TRUE(mKeyboard->isRepeat('Q'));
}

TEST_F(sKeyboardTest, AlphanumericKeyPulsesCapsLock) {
    plat::keyboard::testPress(plat::VK_OEM_ATTN);
    frame(0);
    EXPECT_TRUE(mKeyboard->isOn(plat::VK_CAPITAL));
    EXPECT_FALSE(mKeyboard->isOn(plat::VK_OEM_ATTN));
    mEnv.mClock.advanceMilliseconds(10);
    frame(10);
    EXPECT_TRUE(mKeyboard->isOn(plat::VK_CAPITAL)) << "still within 20 ms";
    mEnv.mClock.advanceMilliseconds(15);
    frame(25);
    EXPECT_FALSE(mKeyboard->isOn(plat::VK_CAPITAL)) << "held, but not pressed again";
    plat::keyboard::testRelease(plat::VK_OEM_ATTN);
    plat::keyboard::testPress(plat::VK_OEM_ATTN);
    frame(30);
    EXPECT_TRUE(mKeyboard->isOn(plat::VK_CAPITAL));
}

TEST_F(sKeyboardTest, NothingIsReportedWhileInactiveOffOrBlocked) {
    plat::keyboard::testPress('A');
    struct Case {
        const char* name;
        bool appActive;
        bool active;
        f32 block;
    };
    const Case cases[] = {{"application inactive", false, true, -1.f},
                          {"keyboard off", true, false, -1.f},
                          {"blocked", true, true, 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sApp::setActive(c.appActive);
        mKeyboard->mActive = c.active;
        mKeyboard->setBlock(c.block);
        frame(0);
        EXPECT_TRUE(held().empty());
        EXPECT_FLOAT_EQ(mKeyboard->getBlock(), c.block) << "the keyboard never lowers the block";
    }
    sApp::setActive(true);
    mKeyboard->mActive = true;
    mKeyboard->setBlock(0.f);
    frame(0);
    EXPECT_EQ(held(), std::vector<u32>{'A'});
}

TEST_F(sKeyboardTest, BlockedFramesStillQueryTheKeys) {
    // A press of the alphanumeric key during a blocked frame is consumed
    // there, so it does not pulse Caps Lock later.
    mKeyboard->setBlock(1.f);
    plat::keyboard::testPress(plat::VK_OEM_ATTN);
    frame(0);
    EXPECT_TRUE(held().empty());
    mKeyboard->setBlock(-1.f);
    frame(1);
    EXPECT_FALSE(mKeyboard->isOn(plat::VK_CAPITAL));
}

TEST_F(sKeyboardTest, AccessibilityHotKeysAreOffWhileTheKeyboardRuns) {
    delete mKeyboard;
    mKeyboard = nullptr;
    plat::settings::Originals user;
    user.sticky.flags = plat::SKF_STICKYKEYSON | plat::SKF_AVAILABLE | plat::SKF_HOTKEYACTIVE; // switched on
    user.mouseTrails = 7;
    plat::settings::testReset(&user);

    mKeyboard = ztCast<sKeyboard>(sKeyboard::DTI.newInstance());
    ASSERT_NE(mKeyboard, nullptr);
    plat::StickyKeys sticky;
    plat::ToggleKeys toggle;
    plat::FilterKeys filter;
    uint32_t trails = 0;
    auto read = [&] {
        ASSERT_TRUE(plat::settings::getStickyKeys(sticky));
        ASSERT_TRUE(plat::settings::getToggleKeys(toggle));
        ASSERT_TRUE(plat::settings::getFilterKeys(filter));
        ASSERT_TRUE(plat::settings::getMouseTrails(trails));
    };
    read();
    EXPECT_FALSE(mKeyboard->getSystemKeys());
    EXPECT_EQ(sticky.flags, user.sticky.flags) << "a feature the user switched on is left alone";
    EXPECT_EQ(toggle.flags, plat::TKF_AVAILABLE);
    EXPECT_EQ(filter.flags, plat::FKF_AVAILABLE);
    EXPECT_EQ(filter.waitMs, user.filter.waitMs);
    EXPECT_EQ(trails, 0u);

    mKeyboard->setSystemKeys(true);
    read();
    EXPECT_EQ(toggle, user.toggle);
    EXPECT_EQ(filter, user.filter);
    EXPECT_EQ(trails, 7u);

    // While allowed, the user's later changes are what is kept.
    plat::ToggleKeys changed{plat::TKF_AVAILABLE | plat::TKF_HOTKEYACTIVE};
    ASSERT_TRUE(plat::settings::setToggleKeys(changed));
    mKeyboard->setSystemKeys(false);
    read();
    EXPECT_EQ(toggle.flags, plat::TKF_AVAILABLE);
    mKeyboard->setSystemKeys(false); // no change: nothing written
    mKeyboard->setSystemKeys(true);
    read();
    EXPECT_EQ(toggle, changed);

    mKeyboard->setSystemKeys(false);
    delete mKeyboard;
    mKeyboard = nullptr;
    read();
    EXPECT_EQ(toggle, changed) << "the destructor puts the user's settings back";
    EXPECT_EQ(trails, 7u);
}

TEST_F(sKeyboardTest, PrintScreenHotKeys) {
    EXPECT_TRUE(mKeyboard->getPrintScreen());
    EXPECT_FALSE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT));

    ZtPropertyList list;
    mKeyboard->registerProperties(&list);
    ZtProperty* printScreen = list.find("PrintScreen");
    ASSERT_NE(printScreen, nullptr);
    printScreen->setU8(0);
    EXPECT_FALSE(mKeyboard->getPrintScreen());
    EXPECT_TRUE(plat::keyboard::testHotKeyTaken(0, plat::VK_SNAPSHOT));
    EXPECT_TRUE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT))
        << "Alt + Print Screen does nothing in the system";
    mKeyboard->setPrintScreen(false); // unchanged: nothing happens
    EXPECT_TRUE(plat::keyboard::testHotKeyTaken(0, plat::VK_SNAPSHOT));

    plat::keyboard::testPress(plat::VK_LMENU);
    plat::keyboard::testPress(plat::VK_SNAPSHOT);
    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
    EXPECT_EQ(m.message, u32(plat::WM_HOTKEY));
    EXPECT_EQ(m.window, mApp.getWindowHandle());
    EXPECT_EQ(s32(m.wParam), sKeyboard::HOTKEY_ALT_PRINT_SCREEN);

    mKeyboard->setPrintScreen(true);
    EXPECT_FALSE(plat::keyboard::testHotKeyTaken(0, plat::VK_SNAPSHOT));
    EXPECT_FALSE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT));

    mKeyboard->setPrintScreen(false);
    delete mKeyboard;
    mKeyboard = nullptr;
    EXPECT_FALSE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT)) << "released by the destructor";
}

TEST_F(sKeyboardTest, Properties) {
    ZtPropertyList list;
    mKeyboard->registerProperties(&list);
    const char* names[] = {"mRepeatStartTime", "mRepeatTime", "PrintScreen", "mActive"};
    ASSERT_EQ(list.getCount(), 4u);
    for (u32 i = 0; i < 4; ++i) EXPECT_STREQ(list.getAt(i)->name, names[i]);
    EXPECT_EQ(list.find("mRepeatStartTime")->getU32(), 500u);
    EXPECT_EQ(list.find("mRepeatTime")->getU32(), 100u);
}

TEST_F(sKeyboardTest, TheSixTextsAreEmptyAndGiveTheirReferencesBackWhenDestroyed) {
    ASSERT_EQ(std::size(mKeyboard->mText), 6u);
    for (const ZtString& text : mKeyboard->mText) EXPECT_EQ(text.refCount(), 0u) << "a new keyboard holds no text";
    const ZtString shared("key name");
    for (ZtString& text : mKeyboard->mText) text = shared;
    EXPECT_EQ(shared.refCount(), 7u);
    delete mKeyboard;
    mKeyboard = nullptr;
    EXPECT_EQ(shared.refCount(), 1u);
}

TEST_F(sKeyboardTest, NoInputInterfaceIsFatal) {
    delete mKeyboard;
    mKeyboard = nullptr;
    plat::mouse::testSetInterfaceFailure(true);
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false);
            sKeyboard::DTI.newInstance();
        },
        ::testing::ExitedWithCode(1), "\\[Fatal error.\\] ERR01 : Failed to create DirectInput device.");
    plat::mouse::testSetInterfaceFailure(false);
}

} // namespace
