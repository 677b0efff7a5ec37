#include "platform/PlatClock.h"
#include "platform/PlatWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

struct Seen {
    plat::WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    bool operator==(const Seen&) const = default;
};

std::vector<Seen> gSeen;
// Optional handling before the default; returns true when it handled the message.
std::function<bool(plat::WindowHandle, uint32_t, uintptr_t, intptr_t, intptr_t&)> gHandler;

// Messages the tests look at (creation and painting noise is left out).
bool recorded(uint32_t message) { return message != plat::WM_NCCREATE && message != plat::WM_CREATE; }

intptr_t testProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    if (recorded(m)) gSeen.push_back({w, m, wp});
    intptr_t result = 0;
    if (gHandler && gHandler(w, m, wp, lp, result)) return result;
    return plat::defWindowProc(w, m, wp, lp);
}

const char16_t kClass[] = u"TestWindowClass";

class PlatWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::windowhost::testReset();
        mPrevClock = plat::Clock::install(&mClock);
        gSeen.clear();
        gHandler = nullptr;
        plat::WindowClassDesc desc;
        desc.name = kClass;
        desc.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
        desc.proc = &testProc;
        desc.background = plat::BLACK_BRUSH;
        ASSERT_TRUE(plat::registerWindowClass(desc));
    }
    void TearDown() override {
        gHandler = nullptr;
        plat::windowhost::testReset();
        plat::Clock::install(mPrevClock == &mClock ? nullptr : mPrevClock);
    }

    plat::WindowHandle create(const char16_t* title = u"Main", plat::WindowHandle owner = plat::kNoWindow) {
        return plat::createWindow(kClass, title, kStyle, 32, 32, 806, 629, owner);
    }

    // Takes and dispatches every message waiting, as a message loop does.
    void pump() {
        plat::Message m;
        while (plat::peekMessage(m, plat::PM_REMOVE)) {
            if (m.message == plat::WM_QUIT) break;
            plat::dispatchMessage(m);
        }
    }

    static constexpr uint32_t kStyle = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_MINIMIZEBOX;
    plat::FakeClock mClock;
    plat::Clock* mPrevClock = nullptr;
};

TEST_F(PlatWindowTest, OuterSizeFromTheClientSizeGivesThatClientArea) {
    EXPECT_EQ(uint32_t(kStyle), 0x00CA0000u);
    plat::Rect r{0, 0, 800, 600};
    ASSERT_TRUE(plat::adjustWindowRect(r, kStyle, false));
    EXPECT_GT(r.width(), 800);
    EXPECT_GT(r.height(), 600);

    plat::WindowHandle w = plat::createWindow(kClass, u"Main", kStyle, 40, 50, r.width(), r.height(), 0);
    ASSERT_NE(w, plat::kNoWindow);
    plat::Rect client, outer;
    ASSERT_TRUE(plat::getClientRect(w, client));
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.width(), 800);
    EXPECT_EQ(client.height(), 600);
    ASSERT_TRUE(plat::getWindowRect(w, outer));
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 50);

    // The client origin on screen lies inside the outer rectangle, below the caption.
    plat::Point p{0, 0};
    ASSERT_TRUE(plat::clientToScreen(w, p));
    EXPECT_EQ(p.x, 40 - r.left);
    EXPECT_EQ(p.y, 50 - r.top);
    ASSERT_TRUE(plat::screenToClient(w, p));
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
}

TEST_F(PlatWindowTest, CreationCanBeRefusedByTheWindowProcedure) {
    struct Case {
        uint32_t message;
        intptr_t refusal;
        bool destroySent;
    };
    const Case cases[] = {{plat::WM_NCCREATE, 0, false}, {plat::WM_CREATE, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        gSeen.clear();
        gHandler = [&](plat::WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t& r) {
            if (m != c.message) return false;
            r = c.refusal;
            return true;
        };
        EXPECT_EQ(create(), plat::kNoWindow);
        EXPECT_EQ(plat::findWindow(kClass, nullptr), plat::kNoWindow);
        bool destroyed = !gSeen.empty() && gSeen.back().message == plat::WM_DESTROY;
        EXPECT_EQ(destroyed, c.destroySent);
    }
}

TEST_F(PlatWindowTest, ClassAndCreationFailures) {
    plat::WindowClassDesc desc;
    desc.name = u"testwindowclass"; // names compare without regard to case
    desc.proc = &testProc;
    EXPECT_FALSE(plat::registerWindowClass(desc));
    desc.name = u"Other";
    desc.proc = nullptr;
    EXPECT_FALSE(plat::registerWindowClass(desc));

    EXPECT_EQ(plat::createWindow(u"NoSuchClass", u"x", kStyle, 0, 0, 10, 10, 0), plat::kNoWindow);
    EXPECT_EQ(create(u"Owned", 0x7777), plat::kNoWindow) << "an owner that does not exist";

    plat::windowhost::setFailures(plat::windowhost::FAIL_CREATE_WINDOW | plat::windowhost::FAIL_REGISTER_CLASS);
    EXPECT_EQ(create(), plat::kNoWindow);
    desc.proc = &testProc;
    EXPECT_FALSE(plat::registerWindowClass(desc));
    plat::windowhost::setFailures(0);
    EXPECT_NE(create(), plat::kNoWindow);
    EXPECT_TRUE(plat::registerWindowClass(desc));
}

// The activation messages in the order a shell relies on, and a model of a
// shell's handling of them: it stays active when it gains the focus and
// goes inactive when it loses it.
TEST_F(PlatWindowTest, FocusChangesDeliverActivationInOrder) {
    plat::WindowHandle w = create();
    plat::WindowHandle sub = create(u"Sub", w);
    ASSERT_NE(sub, plat::kNoWindow);

    bool active = false, nonClient = false;
    gHandler = [&](plat::WindowHandle win, uint32_t m, uintptr_t wp, intptr_t, intptr_t&) {
        switch (m) {
        case plat::WM_ACTIVATEAPP:
            if (wp == 0) active = false;
            else if (!plat::isMinimised(win)) active = true;
            break;
        case plat::WM_NCACTIVATE:
            if (wp == 1 && !active && !plat::isMinimised(win)) active = true;
            nonClient = wp == 1;
            break;
        case plat::WM_ACTIVATE:
            if ((wp & 0xFFFF) == plat::WA_INACTIVE) break;
            if (active && !nonClient) active = false;
            else if (!active && !plat::isMinimised(win)) active = true;
            break;
        }
        return false;
    };

    plat::showWindow(w, plat::SW_SHOWNORMAL);
    const std::vector<Seen> gained = {{w, plat::WM_ACTIVATEAPP, 1},
                                      {sub, plat::WM_ACTIVATEAPP, 1},
                                      {w, plat::WM_NCACTIVATE, 1},
                                      {w, plat::WM_ACTIVATE, plat::WA_ACTIVE}};
    EXPECT_EQ(gSeen, gained);
    EXPECT_TRUE(active);
    EXPECT_EQ(plat::activeWindow(), w);
    plat::updateWindow(w); // painted, so the loop below sees only the focus change

    gSeen.clear();
    plat::windowhost::scriptFocusLost();
    EXPECT_EQ(plat::windowhost::queuedCount(), 1u);
    EXPECT_TRUE(gSeen.empty()) << "scripted events wait for the message loop";
    pump();
    const std::vector<Seen> lost = {{w, plat::WM_ACTIVATE, plat::WA_INACTIVE},
                                    {w, plat::WM_NCACTIVATE, 0},
                                    {w, plat::WM_ACTIVATEAPP, 0},
                                    {sub, plat::WM_ACTIVATEAPP, 0}};
    EXPECT_EQ(gSeen, lost);
    EXPECT_FALSE(active);
    EXPECT_EQ(plat::activeWindow(), plat::kNoWindow);

    gSeen.clear();
    plat::windowhost::scriptFocusGained(w);
    pump();
    EXPECT_EQ(gSeen, gained);
    EXPECT_TRUE(active);

    // From one window of the program to another: no activate-app.
    gSeen.clear();
    plat::windowhost::scriptFocusGained(sub);
    pump();
    const std::vector<Seen> switched = {{w, plat::WM_ACTIVATE, plat::WA_INACTIVE},
                                        {w, plat::WM_NCACTIVATE, 0},
                                        {sub, plat::WM_NCACTIVATE, 1},
                                        {sub, plat::WM_ACTIVATE, plat::WA_ACTIVE}};
    EXPECT_EQ(gSeen, switched);
    EXPECT_TRUE(active);
    EXPECT_EQ(plat::activeWindow(), sub);

    // Gaining the focus again while active sends nothing.
    gSeen.clear();
    plat::windowhost::scriptFocusGained(sub);
    pump();
    EXPECT_TRUE(gSeen.empty());
}

TEST_F(PlatWindowTest, MinimiseAndRestore) {
    plat::WindowHandle w = create();
    plat::showWindow(w, plat::SW_SHOWNORMAL);
    plat::Rect before;
    ASSERT_TRUE(plat::getWindowRect(w, before));

    gSeen.clear();
    plat::showWindow(w, plat::SW_MINIMIZE);
    EXPECT_TRUE(plat::isMinimised(w));
    EXPECT_EQ(plat::activeWindow(), plat::kNoWindow) << "minimising the active window hands the focus away";
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen.back().message, uint32_t(plat::WM_ACTIVATEAPP));
    EXPECT_EQ(gSeen.back().wParam, 0u);
    plat::Rect r, client;
    ASSERT_TRUE(plat::getWindowRect(w, r));
    EXPECT_EQ(r.left, plat::kMinimisedPosition);
    EXPECT_EQ(r.top, plat::kMinimisedPosition);
    ASSERT_TRUE(plat::getClientRect(w, client));
    EXPECT_EQ(client.width(), 0);

    // Focus while minimised: the activation says so in its high word.
    gSeen.clear();
    plat::windowhost::scriptFocusGained(w);
    pump();
    ASSERT_FALSE(gSeen.empty());
    EXPECT_EQ(gSeen.back().message, uint32_t(plat::WM_ACTIVATE));
    EXPECT_EQ(gSeen.back().wParam, 0x10000u | plat::WA_ACTIVE);

    EXPECT_TRUE(plat::showWindow(w, plat::SW_RESTORE));
    EXPECT_FALSE(plat::isMinimised(w));
    ASSERT_TRUE(plat::getWindowRect(w, r));
    EXPECT_EQ(r.left, before.left);
    EXPECT_EQ(r.top, before.top);
}

TEST_F(PlatWindowTest, MessagesComeInTheirOrder) {
    plat::WindowHandle w = create();
    plat::showWindow(w, plat::SW_SHOWNA); // visible, needs painting, not active
    plat::setTimer(w, 1, 10);
    mClock.advanceMilliseconds(10);
    ASSERT_TRUE(plat::postMessage(w, plat::WM_USER, 1, 0));
    plat::postQuitMessage(3);
    ASSERT_TRUE(plat::postMessage(plat::kNoWindow, plat::WM_USER + 1, 2, 0));

    plat::Message m;
    // Without removal the first message stays.
    ASSERT_TRUE(plat::peekMessage(m, plat::PM_NOREMOVE));
    EXPECT_EQ(m.message, uint32_t(plat::WM_USER));
    std::vector<uint32_t> order;
    while (plat::peekMessage(m, plat::PM_REMOVE)) {
        order.push_back(m.message);
        if (m.message == plat::WM_QUIT) {
            EXPECT_EQ(m.wParam, 3u);
        }
        if (m.message == plat::WM_TIMER) break;
        plat::dispatchMessage(m); // the default handling of WM_PAINT marks the window painted
    }
    const std::vector<uint32_t> expected = {plat::WM_USER, plat::WM_USER + 1, plat::WM_QUIT, plat::WM_PAINT,
                                            plat::WM_TIMER};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE)) << "the timer is not due again yet";
}

TEST_F(PlatWindowTest, PaintIsAskedUntilTheWindowIsPainted) {
    plat::WindowHandle w = create();
    gHandler = [](plat::WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t&) { return m == plat::WM_PAINT; };
    plat::showWindow(w, plat::SW_SHOWNA);
    EXPECT_TRUE(plat::updateWindow(w));
    EXPECT_EQ(gSeen.back().message, uint32_t(plat::WM_PAINT));

    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
    EXPECT_EQ(m.message, uint32_t(plat::WM_PAINT)) << "the handler did not paint";
    ASSERT_TRUE(plat::beginPaint(w));
    plat::endPaint(w);
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE));

    gSeen.clear();
    plat::updateWindow(w);
    EXPECT_TRUE(gSeen.empty()) << "nothing to paint";
    plat::invalidateWindow(w);
    ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
    EXPECT_EQ(m.message, uint32_t(plat::WM_PAINT));
}

TEST_F(PlatWindowTest, TimersFireWhenDueByTheClock) {
    plat::WindowHandle w = create();
    struct Case {
        uint32_t asked;
        uint32_t period;
    };
    // Periods below the minimum are raised to it (a rate cap of 3,000 gives 0 ms).
    const Case cases[] = {{0, 10}, {5, 10}, {33, 33}, {1000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(plat::setTimer(w, 1, c.asked), 1u);
        plat::Message m;
        mClock.advanceMilliseconds(c.period - 1);
        EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE));
        mClock.advanceMilliseconds(1);
        ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
        EXPECT_EQ(m.message, uint32_t(plat::WM_TIMER));
        EXPECT_EQ(m.window, w);
        EXPECT_EQ(m.wParam, 1u);
        // A late timer fires once, not once per missed period.
        mClock.advanceMilliseconds(c.period * 3);
        ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
        EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE));
    }
    EXPECT_TRUE(plat::killTimer(w, 1));
    EXPECT_FALSE(plat::killTimer(w, 1));
    mClock.advanceMilliseconds(5000);
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE));

    EXPECT_EQ(plat::setTimer(w, 0, 10), 0u);
    EXPECT_EQ(plat::setTimer(0x5555, 1, 10), 0u);
    plat::setTimer(w, 2, 10);
    EXPECT_TRUE(plat::windowhost::hasTimer(w, 2));
    plat::destroyWindow(w);
    EXPECT_FALSE(plat::windowhost::hasTimer(w, 2)) << "a window's timers end with it";
}

TEST_F(PlatWindowTest, QuitsByItselfAfterTheFrameCount) {
    plat::WindowHandle w = create();
    plat::showWindow(w, plat::SW_SHOWNORMAL);
    plat::setQuitAfterFrames(3);
    plat::postMessage(w, plat::WM_USER, 0, 0);

    // A shell's loop: drain messages, run a frame, end after WM_QUIT.
    uint32_t frames = 0;
    bool quit = false;
    uint32_t userMessages = 0;
    while (!quit && frames < 100) {
        plat::Message m;
        while (plat::peekMessage(m, plat::PM_REMOVE)) {
            if (m.message == plat::WM_QUIT) {
                quit = true;
                EXPECT_EQ(m.wParam, 0u);
                break;
            }
            if (m.message == plat::WM_USER) ++userMessages;
            plat::dispatchMessage(m);
        }
        if (!quit) {
            ++frames;
            plat::noteFrame();
        }
    }
    EXPECT_TRUE(quit);
    EXPECT_EQ(frames, 3u);
    EXPECT_EQ(plat::frameCount(), 3u);
    EXPECT_EQ(userMessages, 1u);

    plat::setQuitAfterFrames(0);
    for (int i = 0; i < 10; ++i) plat::noteFrame();
    plat::Message m;
    EXPECT_FALSE(plat::peekMessage(m, plat::PM_REMOVE)) << "frame counting off";
}

TEST_F(PlatWindowTest, CloseRequestAndDestruction) {
    plat::WindowHandle main = create();
    plat::WindowHandle sub = create(u"Sub", main);
    plat::showWindow(main, plat::SW_SHOWNORMAL);

    // A window that refuses to close stays.
    gHandler = [&](plat::WindowHandle, uint32_t m, uintptr_t, intptr_t, intptr_t& r) {
        r = 0;
        return m == plat::WM_CLOSE;
    };
    plat::windowhost::scriptClose(main);
    pump();
    EXPECT_TRUE(plat::isWindow(main));

    // The default closes: owned windows go first, WM_DESTROY posts nothing by itself.
    gHandler = nullptr;
    gSeen.clear();
    plat::windowhost::scriptClose(main);
    pump();
    EXPECT_FALSE(plat::isWindow(main));
    EXPECT_FALSE(plat::isWindow(sub));
    std::vector<plat::WindowHandle> destroyed;
    for (const Seen& s : gSeen) {
        if (s.message == plat::WM_DESTROY) destroyed.push_back(s.window);
    }
    EXPECT_EQ(destroyed, (std::vector<plat::WindowHandle>{sub, main}));
    EXPECT_EQ(plat::activeWindow(), plat::kNoWindow);
    EXPECT_EQ(gSeen.front().message, uint32_t(plat::WM_CLOSE));

    // Messages for a destroyed window are refused or go nowhere.
    EXPECT_FALSE(plat::postMessage(main, plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::sendMessage(main, plat::WM_USER, 0, 0), 0);
    EXPECT_FALSE(plat::destroyWindow(main));
}

TEST_F(PlatWindowTest, AltF4ClosesThroughTheSystemCommand) {
    plat::WindowHandle w = create();
    plat::postMessage(w, plat::WM_SYSKEYDOWN, 0x73, plat::KF_ALTDOWN_BIT);
    pump();
    EXPECT_FALSE(plat::isWindow(w));
    ASSERT_GE(gSeen.size(), 3u);
    EXPECT_EQ(gSeen[1].message, uint32_t(plat::WM_SYSCOMMAND));
    EXPECT_EQ(gSeen[1].wParam, uintptr_t(plat::SC_CLOSE));
    EXPECT_EQ(gSeen[2].message, uint32_t(plat::WM_CLOSE));

    // F4 without Alt does nothing.
    plat::WindowHandle v = create();
    plat::postMessage(v, plat::WM_SYSKEYDOWN, 0x73, 0);
    pump();
    EXPECT_TRUE(plat::isWindow(v));
}

TEST_F(PlatWindowTest, SendCallsAtOnceAndDeviceChangesReachEveryWindow) {
    plat::WindowHandle a = create();
    plat::WindowHandle b = create(u"Sub", a);
    gHandler = [](plat::WindowHandle, uint32_t m, uintptr_t wp, intptr_t lp, intptr_t& r) {
        if (m != plat::WM_USER) return false;
        r = intptr_t(wp) + lp;
        return true;
    };
    EXPECT_EQ(plat::sendMessage(a, plat::WM_USER, 40, 2), 42);
    EXPECT_EQ(plat::dispatchMessage(plat::Message{plat::kNoWindow, plat::WM_USER, 1, 1, 0}), 0)
        << "a thread message has no procedure";

    gSeen.clear();
    plat::windowhost::scriptDeviceChange(plat::DBT_DEVNODES_CHANGED);
    pump();
    const std::vector<Seen> expected = {{a, plat::WM_DEVICECHANGE, 7}, {b, plat::WM_DEVICECHANGE, 7}};
    EXPECT_EQ(gSeen, expected);
}

TEST_F(PlatWindowTest, FindWindowByClassAndRestoreIt) {
    EXPECT_EQ(plat::findWindow(kClass, nullptr), plat::kNoWindow);
    plat::WindowHandle w = create(u"GRAVECALL 6");
    plat::WindowHandle other = create(u"SubDisplay", w);
    EXPECT_EQ(plat::findWindow(u"TESTWINDOWCLASS", nullptr), w);
    EXPECT_EQ(plat::findWindow(kClass, u"SubDisplay"), other);
    EXPECT_EQ(plat::findWindow(u"Other", nullptr), plat::kNoWindow);
    EXPECT_EQ(plat::getOwner(other), w);
    EXPECT_EQ(plat::getOwner(w), plat::kNoWindow);

    plat::showWindow(w, plat::SW_MINIMIZE);
    EXPECT_TRUE(plat::isWindowVisible(w));
    plat::showWindow(plat::findWindow(kClass, nullptr), plat::SW_RESTORE);
    EXPECT_FALSE(plat::isMinimised(w));
    EXPECT_EQ(plat::activeWindow(), w);
}

// A drag of the caption runs a modal loop inside the dispatch; timers keep
// coming from it, driven by the clock.
TEST_F(PlatWindowTest, ModalMoveLoopDeliversTimers) {
    plat::WindowHandle w = create();
    plat::windowhost::setModalMoveLength(3);
    uint32_t timersInLoop = 0;
    gHandler = [&](plat::WindowHandle, uint32_t m, uintptr_t wp, intptr_t, intptr_t&) {
        if (m == plat::WM_TIMER && wp == 1) ++timersInLoop;
        return false;
    };
    plat::setTimer(w, 1, 33);
    plat::Message m{w, plat::WM_NCLBUTTONDOWN, plat::HTCAPTION, 0, 0};
    plat::dispatchMessage(m);
    EXPECT_EQ(timersInLoop, 3u);
    EXPECT_EQ(mClock.nowNanoseconds(), uint64_t(99) * 1000000u) << "the loop slept until each timer was due";
    // The left button on the caption goes through the move command.
    EXPECT_EQ(gSeen[1].message, uint32_t(plat::WM_SYSCOMMAND));
    EXPECT_EQ(gSeen[1].wParam & 0xFFF0u, uintptr_t(plat::SC_MOVE));
    plat::killTimer(w, 1);

    // A quit taken inside the loop ends it and stays for the outer loop.
    plat::setTimer(w, 1, 10);
    plat::postQuitMessage(5);
    timersInLoop = 0;
    plat::sendMessage(w, plat::WM_SYSCOMMAND, plat::SC_MOVE, 0);
    EXPECT_EQ(timersInLoop, 0u);
    ASSERT_TRUE(plat::peekMessage(m, plat::PM_REMOVE));
    EXPECT_EQ(m.message, uint32_t(plat::WM_QUIT));
    EXPECT_EQ(m.wParam, 5u);

    // Without a modal loop length the move ends at once.
    plat::windowhost::setModalMoveLength(0);
    plat::sendMessage(w, plat::WM_SYSCOMMAND, plat::SC_MOVE, 0);
    EXPECT_EQ(timersInLoop, 0u);
}

TEST_F(PlatWindowTest, DefaultHandlingOfTheRest) {
    plat::WindowHandle w = create();
    EXPECT_EQ(plat::defWindowProc(w, plat::WM_NCCREATE, 0, 0), 1);
    EXPECT_EQ(plat::defWindowProc(w, plat::WM_NCACTIVATE, 0, 0), 1);
    EXPECT_EQ(plat::defWindowProc(w, plat::WM_MENUCHAR, 'x', 0), 0);
    EXPECT_EQ(plat::defWindowProc(w, plat::WM_KEYDOWN, 'A', 0), 0);
    plat::defWindowProc(w, plat::WM_SYSCOMMAND, plat::SC_MINIMIZE, 0);
    EXPECT_TRUE(plat::isMinimised(w));
    plat::defWindowProc(w, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
    EXPECT_FALSE(plat::isMinimised(w));
    EXPECT_TRUE(plat::setWindowPosition(w, 100, 200));
    plat::Rect r;
    plat::getWindowRect(w, r);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 200);
}

TEST_F(PlatWindowTest, ModeSwitchFitsTheWindowToTheScreenAndBack) {
    plat::windowhost::setScreenSize(1280, 720);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CXSCREEN), 1280);
    EXPECT_EQ(plat::getSystemMetrics(plat::SM_CYSCREEN), 720);
    EXPECT_EQ(plat::getSystemMetrics(7), 0);
    plat::WindowHandle w = create();
    plat::Rect saved;
    ASSERT_TRUE(plat::getWindowRect(w, saved));

    // Full screen: a bordered pop-up covering the screen.
    const uint32_t fullScreen = plat::WS_POPUP | plat::WS_BORDER | plat::WS_SYSMENU;
    EXPECT_EQ(fullScreen, 0x80880000u);
    EXPECT_EQ(plat::setWindowStyle(w, fullScreen), uint32_t(kStyle));
    ASSERT_TRUE(plat::setWindowPos(w, plat::HWND_NOTOPMOST, 0, 0, plat::getSystemMetrics(plat::SM_CXSCREEN),
                                   plat::getSystemMetrics(plat::SM_CYSCREEN),
                                   plat::SWP_FRAMECHANGED | plat::SWP_SHOWWINDOW));
    EXPECT_EQ(plat::getWindowStyle(w), fullScreen);
    EXPECT_TRUE(plat::isWindowVisible(w));
    EXPECT_EQ(plat::windowInsertAfter(w), plat::HWND_NOTOPMOST);
    plat::Rect outer;
    plat::getWindowRect(w, outer);
    EXPECT_EQ(outer, (plat::Rect{0, 0, 1280, 720}));

    // Windowed again: the saved corner and a client area of the screen size.
    plat::setWindowStyle(w, kStyle);
    plat::Rect grown{0, 0, 1280, 720};
    plat::adjustWindowRect(grown, kStyle, false);
    ASSERT_TRUE(plat::setWindowPos(w, plat::HWND_NOTOPMOST, saved.left, saved.top, grown.width(), grown.height(),
                                   plat::SWP_FRAMECHANGED | plat::SWP_SHOWWINDOW));
    plat::Rect client;
    plat::getClientRect(w, client);
    EXPECT_EQ(client, (plat::Rect{0, 0, 1280, 720}));
    plat::getWindowRect(w, outer);
    EXPECT_EQ(outer.left, saved.left);
    ASSERT_TRUE(plat::setWindowPos(w, 0, 5, 6, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER));
    plat::getWindowRect(w, outer);
    EXPECT_EQ(outer, (plat::Rect{5, 6, 5 + grown.width(), 6 + grown.height()}));
    EXPECT_FALSE(plat::setWindowPos(0x7777, 0, 0, 0, 1, 1, 0));
}

TEST_F(PlatWindowTest, RegionWindowsArePropertiedOwnedPopUps) {
    plat::WindowClassDesc region;
    region.name = u"ExternalRegion";
    region.style = plat::CS_HREDRAW | plat::CS_VREDRAW | plat::CS_DROPSHADOW;
    region.proc = &testProc;
    region.background = plat::BLACK_BRUSH;
    ASSERT_TRUE(plat::registerWindowClass(region));
    EXPECT_FALSE(plat::registerWindowClass(region)); // a repeated registration fails harmlessly

    plat::WindowHandle main = create();
    plat::Rect r{100, 100, 420, 340};
    plat::adjustWindowRect(r, plat::WS_POPUP, false);
    EXPECT_EQ(r, (plat::Rect{100, 100, 420, 340})); // a pop-up has no frame
    plat::WindowHandle w = plat::createWindow(u"ExternalRegion", u"ExternalRegion", plat::WS_POPUP, r.left, r.top,
                                              r.width(), r.height(), main);
    ASSERT_NE(w, plat::kNoWindow);
    int regionObject = 0;
    EXPECT_TRUE(plat::setWindowProp(w, "ExtRgnHandle", uintptr_t(&regionObject)));
    EXPECT_EQ(plat::getWindowProp(w, "ExtRgnHandle"), uintptr_t(&regionObject));
    EXPECT_EQ(plat::getWindowProp(w, "Other"), 0u);
    EXPECT_FALSE(plat::setWindowProp(0x7777, "ExtRgnHandle", 1));

    gSeen.clear();
    plat::showWindow(w, plat::SW_SHOWNOACTIVATE);
    EXPECT_TRUE(plat::isWindowVisible(w));
    EXPECT_EQ(plat::activeWindow(), plat::kNoWindow);
    plat::updateWindow(w);
    plat::windowhost::scriptImeComposition(w, true);
    plat::windowhost::scriptImeComposition(w, false);
    plat::windowhost::scriptFocusGained(w);
    pump();
    std::vector<uint32_t> got;
    for (const Seen& s : gSeen)
        if (s.window == w) got.push_back(s.message);
    const std::vector<uint32_t> expected = {plat::WM_PAINT, plat::WM_IME_STARTCOMPOSITION, plat::WM_IME_ENDCOMPOSITION,
                                            plat::WM_ACTIVATEAPP, plat::WM_NCACTIVATE, plat::WM_ACTIVATE};
    EXPECT_EQ(got, expected);

    EXPECT_EQ(plat::removeWindowProp(w, "ExtRgnHandle"), uintptr_t(&regionObject));
    EXPECT_EQ(plat::getWindowProp(w, "ExtRgnHandle"), 0u);
    EXPECT_TRUE(plat::destroyWindow(main)); // owned windows go first
    EXPECT_FALSE(plat::isWindow(w));
}

} // namespace
