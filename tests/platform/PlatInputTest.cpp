#include "platform/PlatInput.h"
#include "platform/PlatWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<plat::Message> gHotKeys;

intptr_t inputProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (m == plat::WM_HOTKEY) gHotKeys.push_back({w, m, wp, lp, 0});
    return plat::defWindowProc(w, m, wp, lp);
}

class PlatInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::windowhost::testReset();
        plat::keyboard::testReset();
        plat::mouse::testReset();
        gHotKeys.clear();
        plat::WindowClassDesc desc;
        desc.name = u"InputTest";
        desc.proc = &inputProc;
        ASSERT_TRUE(plat::registerWindowClass(desc));
        mWindow = plat::createWindow(u"InputTest", u"Main", plat::WS_CAPTION, 100, 100, 646, 509, 0);
        ASSERT_NE(mWindow, plat::kNoWindow);
    }
    void TearDown() override {
        plat::mouse::testReset();
        plat::keyboard::testReset();
        plat::windowhost::testReset();
    }

    void pump() {
        plat::Message m;
        while (plat::peekMessage(m, plat::PM_REMOVE)) plat::dispatchMessage(m);
    }

    plat::WindowHandle mWindow = plat::kNoWindow;
};

TEST_F(PlatInputTest, KeyStateReportsHeldAndPressedSinceTheLastQuery) {
    using plat::keyboard::asyncKeyState;
    EXPECT_EQ(asyncKeyState('A'), 0);
    plat::keyboard::testPress('A');
    EXPECT_EQ(asyncKeyState('A'), plat::kKeyHeld | plat::kKeyPressedSinceQuery);
    EXPECT_EQ(asyncKeyState('A'), plat::kKeyHeld) << "the query cleared the press";
    plat::keyboard::testPress('A'); // held already: no new press
    EXPECT_EQ(asyncKeyState('A'), plat::kKeyHeld);
    plat::keyboard::testRelease('A');
    EXPECT_EQ(asyncKeyState('A'), 0);

    // A tap between two queries leaves only the press bit.
    plat::keyboard::testPress(plat::VK_OEM_ATTN);
    plat::keyboard::testRelease(plat::VK_OEM_ATTN);
    EXPECT_EQ(asyncKeyState(plat::VK_OEM_ATTN), plat::kKeyPressedSinceQuery);
    EXPECT_EQ(asyncKeyState(plat::VK_OEM_ATTN), 0);

    EXPECT_EQ(asyncKeyState(256), 0);
    EXPECT_EQ(asyncKeyState(0xFFFFFFFFu), 0);
}

TEST_F(PlatInputTest, GenericModifierCodesFollowEitherKeyOfTheirPair) {
    using plat::keyboard::asyncKeyState;
    struct Case {
        uint32_t sided;
        uint32_t generic;
    };
    const Case cases[] = {{plat::VK_LSHIFT, plat::VK_SHIFT},     {plat::VK_RSHIFT, plat::VK_SHIFT},
                          {plat::VK_LCONTROL, plat::VK_CONTROL}, {plat::VK_RCONTROL, plat::VK_CONTROL},
                          {plat::VK_LMENU, plat::VK_MENU},       {plat::VK_RMENU, plat::VK_MENU}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sided);
        plat::keyboard::testPress(c.sided);
        EXPECT_EQ(asyncKeyState(c.generic), plat::kKeyHeld | plat::kKeyPressedSinceQuery);
        EXPECT_EQ(asyncKeyState(c.sided), plat::kKeyHeld | plat::kKeyPressedSinceQuery);
        plat::keyboard::testRelease(c.sided);
        EXPECT_EQ(asyncKeyState(c.generic), 0);
    }
    // Keys of other pairs are not touched.
    plat::keyboard::testPress(plat::VK_RMENU);
    EXPECT_EQ(asyncKeyState(plat::VK_CONTROL), 0);
    EXPECT_EQ(asyncKeyState(plat::VK_LCONTROL), 0);
}

// The whole-state read gives every key what the per-key query would, and
// consumes every press the same way.
TEST_F(PlatInputTest, WholeKeyStateMatchesTheKeyByKeyQuery) {
    const uint32_t pressed[] = {'A', plat::VK_RSHIFT, plat::VK_OEM_ATTN, plat::VK_F12, 0xFF};
    auto press = [&] {
        for (uint32_t vk : pressed) plat::keyboard::testPress(vk);
        plat::keyboard::testRelease(plat::VK_OEM_ATTN); // a tap: only the press bit
        plat::mouse::testSetButton(1, true);
    };
    press();
    uint16_t expected[256];
    for (uint32_t vk = 0; vk < 256; ++vk) expected[vk] = plat::keyboard::asyncKeyState(vk);
    plat::keyboard::testReset();
    plat::mouse::testReset();
    press();

    uint16_t states[256];
    plat::keyboard::asyncKeyStates(states);
    for (uint32_t vk = 0; vk < 256; ++vk) ASSERT_EQ(states[vk], expected[vk]) << vk;
    EXPECT_EQ(states[plat::VK_SHIFT], plat::kKeyHeld | plat::kKeyPressedSinceQuery);
    EXPECT_EQ(states[plat::VK_OEM_ATTN], plat::kKeyPressedSinceQuery);
    EXPECT_EQ(states[plat::VK_RBUTTON] & plat::kKeyHeld, plat::kKeyHeld);

    // The read cleared every press: held keys stay held, the tap is gone.
    plat::keyboard::asyncKeyStates(states);
    EXPECT_EQ(states['A'], plat::kKeyHeld);
    EXPECT_EQ(states[plat::VK_SHIFT], plat::kKeyHeld);
    EXPECT_EQ(states[plat::VK_OEM_ATTN], 0);
    EXPECT_EQ(plat::keyboard::asyncKeyState(0xFF), plat::kKeyHeld);
}

TEST_F(PlatInputTest, MouseButtonsReadUnderTheirKeyCodes) {
    const uint32_t keys[8] = {plat::VK_LBUTTON, plat::VK_RBUTTON, plat::VK_MBUTTON, plat::VK_XBUTTON1,
                              plat::VK_XBUTTON2, 0, 0, 0};
    for (uint32_t b = 0; b < 5; ++b) {
        SCOPED_TRACE(b);
        plat::mouse::testSetButton(b, true);
        EXPECT_EQ(plat::keyboard::asyncKeyState(keys[b]) & plat::kKeyHeld, plat::kKeyHeld);
        plat::mouse::testSetButton(b, false);
        EXPECT_EQ(plat::keyboard::asyncKeyState(keys[b]) & plat::kKeyHeld, 0);
    }
}

TEST_F(PlatInputTest, HotKeysTakeTheirCombination) {
    using plat::keyboard::registerHotKey;
    ASSERT_TRUE(registerHotKey(mWindow, 5787, 0, plat::VK_SNAPSHOT));
    ASSERT_TRUE(registerHotKey(mWindow, 10158, plat::MOD_ALT, plat::VK_SNAPSHOT));
    EXPECT_TRUE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT));
    EXPECT_FALSE(registerHotKey(mWindow, 1, plat::MOD_ALT, plat::VK_SNAPSHOT)) << "combination taken";
    EXPECT_FALSE(registerHotKey(mWindow, 5787, plat::MOD_CONTROL, plat::VK_SNAPSHOT)) << "id used";
    EXPECT_FALSE(registerHotKey(0x9999, 1, plat::MOD_CONTROL, plat::VK_SNAPSHOT)) << "no such window";

    plat::keyboard::testPress(plat::VK_LMENU);
    plat::keyboard::testPress(plat::VK_SNAPSHOT);
    plat::keyboard::testRelease(plat::VK_SNAPSHOT);
    plat::keyboard::testRelease(plat::VK_LMENU);
    plat::keyboard::testPress(plat::VK_SNAPSHOT);
    plat::keyboard::testRelease(plat::VK_SNAPSHOT);
    pump();
    ASSERT_EQ(gHotKeys.size(), 2u);
    EXPECT_EQ(gHotKeys[0].window, mWindow);
    EXPECT_EQ(gHotKeys[0].wParam, 10158u);
    EXPECT_EQ(gHotKeys[0].lParam, intptr_t(plat::MOD_ALT | (plat::VK_SNAPSHOT << 16)));
    EXPECT_EQ(gHotKeys[1].wParam, 5787u);

    EXPECT_TRUE(plat::keyboard::unregisterHotKey(mWindow, 10158));
    EXPECT_FALSE(plat::keyboard::unregisterHotKey(mWindow, 10158));
    EXPECT_FALSE(plat::keyboard::testHotKeyTaken(plat::MOD_ALT, plat::VK_SNAPSHOT));
    gHotKeys.clear();
    plat::keyboard::testPress(plat::VK_RMENU);
    plat::keyboard::testPress(plat::VK_SNAPSHOT);
    pump();
    EXPECT_TRUE(gHotKeys.empty()) << "Alt+Print Screen belongs to the system again";
}

TEST_F(PlatInputTest, CursorPositionVisibilityAndClip) {
    plat::Point p;
    ASSERT_TRUE(plat::mouse::setCursorPosition(300, 200));
    plat::mouse::cursorPosition(p);
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);

    const plat::Rect clip{100, 100, 740, 580};
    ASSERT_TRUE(plat::mouse::clipCursor(&clip));
    plat::Rect got;
    ASSERT_TRUE(plat::mouse::cursorClip(got));
    EXPECT_EQ(got.right, 740);
    plat::mouse::testMove(1000, 1000);
    plat::mouse::cursorPosition(p);
    EXPECT_EQ(p.x, 739) << "right and bottom edges are outside";
    EXPECT_EQ(p.y, 579);
    plat::mouse::setCursorPosition(0, 0);
    plat::mouse::cursorPosition(p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 100);
    ASSERT_TRUE(plat::mouse::clipCursor(nullptr));
    EXPECT_FALSE(plat::mouse::cursorClip(got));
    plat::mouse::testMove(-500, 0);
    plat::mouse::cursorPosition(p);
    EXPECT_EQ(p.x, -400);

    plat::mouse::CursorInfo info;
    ASSERT_TRUE(plat::mouse::cursorInfo(info));
    EXPECT_EQ(info.flags, plat::mouse::CURSOR_SHOWING);
    EXPECT_EQ(info.position.x, -400);
    EXPECT_EQ(plat::mouse::showCursor(false), -1);
    plat::mouse::cursorInfo(info);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(plat::mouse::showCursor(false), -2);
    EXPECT_EQ(plat::mouse::showCursor(true), -1);
    EXPECT_EQ(plat::mouse::showCursor(true), 0);
    plat::mouse::cursorInfo(info);
    EXPECT_EQ(info.flags, plat::mouse::CURSOR_SHOWING);
}

TEST_F(PlatInputTest, InterfaceAndDeviceCreation) {
    EXPECT_EQ(plat::InputInterface::create(0x0700), nullptr);
    plat::mouse::testSetInterfaceFailure(true);
    EXPECT_EQ(plat::InputInterface::create(plat::kInputVersion), nullptr);
    plat::mouse::testSetInterfaceFailure(false);
    plat::InputInterface* di = plat::InputInterface::create(plat::kInputVersion);
    ASSERT_NE(di, nullptr);
    plat::mouse::testSetMousePresent(false);
    EXPECT_EQ(di->createMouseDevice(), nullptr);
    plat::mouse::testSetMousePresent(true);
    plat::MouseDevice* dev = di->createMouseDevice();
    ASSERT_NE(dev, nullptr);

    const uint32_t bad[] = {0, plat::DISCL_FOREGROUND, plat::DISCL_NONEXCLUSIVE,
                            plat::DISCL_NONEXCLUSIVE | plat::DISCL_EXCLUSIVE | plat::DISCL_FOREGROUND,
                            plat::DISCL_NONEXCLUSIVE | plat::DISCL_FOREGROUND | plat::DISCL_BACKGROUND};
    for (uint32_t flags : bad) EXPECT_EQ(dev->setCooperativeLevel(mWindow, flags), plat::DIERR_INVALIDPARAM) << flags;
    EXPECT_EQ(dev->setCooperativeLevel(0x9999, plat::DISCL_NONEXCLUSIVE | plat::DISCL_FOREGROUND),
              plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(dev->setCooperativeLevel(mWindow, plat::DISCL_NONEXCLUSIVE | plat::DISCL_BACKGROUND), plat::DI_OK);
    EXPECT_EQ(dev->acquire(), plat::DIERR_INVALIDPARAM) << "no data format yet";
    EXPECT_EQ(dev->poll(), plat::DIERR_NOTACQUIRED);
    dev->release();
    di->release();
}

// A foreground device reads while its window is active, reports the input
// lost when the focus goes, and can be acquired again once the focus is back.
TEST_F(PlatInputTest, ForegroundMouseFollowsTheFocus) {
    plat::InputInterface* di = plat::InputInterface::create(plat::kInputVersion);
    plat::MouseDevice* dev = di->createMouseDevice();
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->setCooperativeLevel(mWindow, plat::DISCL_NONEXCLUSIVE | plat::DISCL_FOREGROUND), plat::DI_OK);
    ASSERT_EQ(dev->setDataFormat(plat::MouseDataFormat::Buttons8), plat::DI_OK);
    EXPECT_EQ(dev->acquire(), plat::DIERR_OTHERAPPHASPRIO) << "the window is not active";

    plat::showWindow(mWindow, plat::SW_SHOWNORMAL);
    EXPECT_EQ(dev->acquire(), plat::DI_OK);
    EXPECT_EQ(dev->acquire(), plat::DI_NOEFFECT);
    EXPECT_EQ(dev->poll(), plat::DI_OK);

    plat::mouse::testMove(5, -3);
    plat::mouse::testMove(2, 0);
    plat::mouse::testWheel(120);
    plat::mouse::testSetButton(0, true);
    plat::mouse::testSetButton(7, true);
    plat::MouseState s;
    ASSERT_EQ(dev->getState(s), plat::DI_OK);
    EXPECT_EQ(s.x, 7);
    EXPECT_EQ(s.y, -3);
    EXPECT_EQ(s.z, 120);
    EXPECT_EQ(s.buttons[0], 0x80);
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.buttons[7], 0x80);
    ASSERT_EQ(dev->getState(s), plat::DI_OK);
    EXPECT_EQ(s.x, 0) << "motion is counted since the last read";
    EXPECT_EQ(s.z, 0);
    EXPECT_EQ(s.buttons[0], 0x80) << "buttons are the state now";

    plat::windowhost::scriptFocusLost();
    pump();
    EXPECT_EQ(dev->poll(), plat::DIERR_INPUTLOST);
    EXPECT_EQ(dev->poll(), plat::DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->getState(s), plat::DIERR_NOTACQUIRED);
    EXPECT_EQ(dev->acquire(), plat::DIERR_OTHERAPPHASPRIO);

    plat::windowhost::scriptFocusGained(mWindow);
    pump();
    plat::mouse::testMove(50, 50); // before acquiring: not counted
    EXPECT_EQ(dev->acquire(), plat::DI_OK);
    ASSERT_EQ(dev->getState(s), plat::DI_OK);
    EXPECT_EQ(s.x, 0);

    EXPECT_EQ(dev->unacquire(), plat::DI_OK);
    EXPECT_EQ(dev->unacquire(), plat::DI_NOEFFECT);
    dev->release();
    di->release();
}

TEST_F(PlatInputTest, LostAndUnpluggedMouse) {
    plat::InputInterface* di = plat::InputInterface::create(plat::kInputVersion);
    plat::MouseDevice* dev = di->createMouseDevice();
    ASSERT_EQ(dev->setCooperativeLevel(mWindow, plat::DISCL_NONEXCLUSIVE | plat::DISCL_BACKGROUND), plat::DI_OK);
    ASSERT_EQ(dev->setDataFormat(plat::MouseDataFormat::Buttons4), plat::DI_OK);
    ASSERT_EQ(dev->acquire(), plat::DI_OK) << "a background device needs no focus";

    plat::mouse::testLoseDevices();
    plat::mouse::testMove(3, 3);
    EXPECT_EQ(dev->poll(), plat::DIERR_INPUTLOST);
    EXPECT_EQ(dev->acquire(), plat::DI_OK);
    plat::MouseState s;
    ASSERT_EQ(dev->getState(s), plat::DI_OK);
    EXPECT_EQ(s.x, 0) << "motion while lost is gone";

    // The four-button format reports no more than four buttons.
    plat::mouse::testSetButton(3, true);
    plat::mouse::testSetButton(4, true);
    ASSERT_EQ(dev->getState(s), plat::DI_OK);
    EXPECT_EQ(s.buttons[3], 0x80);
    EXPECT_EQ(s.buttons[4], 0);

    plat::mouse::testSetUnplugged(true);
    EXPECT_EQ(dev->poll(), plat::DIERR_UNPLUGGED);
    EXPECT_EQ(dev->acquire(), plat::DIERR_UNPLUGGED);
    EXPECT_EQ(dev->getState(s), plat::DIERR_UNPLUGGED);
    plat::mouse::testSetUnplugged(false);
    EXPECT_EQ(dev->poll(), plat::DI_OK);
    dev->release();
    di->release();
}

} // namespace
