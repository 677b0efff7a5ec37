#include "platform/PlatLock.h"
#include "platform/PlatSettings.h"
#include "platform/PlatWindow.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using plat::settings::Change;
using plat::settings::Setting;

class PlatSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::windowhost::testReset();
        plat::settings::testReset();
    }
    void TearDown() override {
        plat::settings::testReset();
        plat::windowhost::testReset();
    }
};

// What a program does when it gains the focus: hot keys of the
// accessibility features that are off lose their short-cut, mouse trails and
// the screen saver go off.
void switchOffForPlay() {
    plat::StickyKeys sk;
    plat::ToggleKeys tk;
    plat::FilterKeys fk;
    ASSERT_TRUE(plat::settings::getStickyKeys(sk));
    ASSERT_TRUE(plat::settings::getToggleKeys(tk));
    ASSERT_TRUE(plat::settings::getFilterKeys(fk));
    if (!(sk.flags & plat::SKF_STICKYKEYSON)) plat::settings::setStickyKeys({sk.flags & ~12u});
    if (!(tk.flags & plat::TKF_TOGGLEKEYSON)) plat::settings::setToggleKeys({tk.flags & ~12u});
    if (!(fk.flags & plat::FKF_FILTERKEYSON)) {
        fk.flags &= ~12u;
        plat::settings::setFilterKeys(fk);
    }
    plat::settings::setMouseTrails(0);
    plat::settings::setScreenSaverActive(false);
}

TEST_F(PlatSettingsTest, ChangesAreRecordedAndTheOriginalsRestored) {
    plat::settings::Originals user;
    user.mouseTrails = 7;
    user.toggle.flags |= plat::TKF_TOGGLEKEYSON; // the user keeps ToggleKeys on
    plat::settings::testReset(&user);

    switchOffForPlay();
    plat::StickyKeys sk;
    plat::settings::getStickyKeys(sk);
    EXPECT_EQ(sk.flags, uint32_t(plat::SKF_AVAILABLE));
    bool saver = true;
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_FALSE(saver);

    const auto& changes = plat::settings::testChanges();
    ASSERT_EQ(changes.size(), 4u) << "ToggleKeys, being on, is left alone";
    EXPECT_EQ(changes[0].setting, Setting::StickyKeys);
    EXPECT_EQ(changes[1].setting, Setting::FilterKeys);
    EXPECT_EQ(changes[2].setting, Setting::MouseTrails);
    EXPECT_EQ(changes[2].value, 0u);
    EXPECT_EQ(changes[3].setting, Setting::ScreenSaver);
    EXPECT_EQ(changes[3].value, 0u);

    plat::settings::testClearChanges();
    plat::settings::restoreOriginals();
    plat::FilterKeys fk;
    plat::ToggleKeys tk;
    uint32_t trails = 0;
    plat::settings::getStickyKeys(sk);
    plat::settings::getToggleKeys(tk);
    plat::settings::getFilterKeys(fk);
    plat::settings::getMouseTrails(trails);
    plat::settings::screenSaverActive(saver);
    EXPECT_EQ(sk, user.sticky);
    EXPECT_EQ(tk, user.toggle);
    EXPECT_EQ(fk, user.filter);
    EXPECT_EQ(trails, 7u);
    EXPECT_TRUE(saver);
    EXPECT_EQ(plat::settings::testChanges().size(), 4u) << "each changed setting put back once";

    // Nothing changed since: restoring again changes nothing.
    plat::settings::testClearChanges();
    plat::settings::restoreOriginals();
    EXPECT_TRUE(plat::settings::testChanges().empty());
}

TEST_F(PlatSettingsTest, AccessCanFail) {
    plat::settings::testSetAccessFailure(true);
    plat::StickyKeys sk{99};
    EXPECT_FALSE(plat::settings::getStickyKeys(sk));
    EXPECT_EQ(sk.flags, 99u);
    EXPECT_FALSE(plat::settings::setScreenSaverActive(false));
    EXPECT_TRUE(plat::settings::testChanges().empty());
    plat::settings::testSetAccessFailure(false);
    bool saver = false;
    ASSERT_TRUE(plat::settings::screenSaverActive(saver));
    EXPECT_TRUE(saver);
}

intptr_t plainProc(plat::WindowHandle w, uint32_t m, uintptr_t wp, intptr_t lp) {
    return plat::defWindowProc(w, m, wp, lp);
}

TEST_F(PlatSettingsTest, TheImeStatusWindowFollowsItsControlMessages) {
    plat::WindowClassDesc desc;
    desc.name = u"Main";
    desc.proc = &plainProc;
    ASSERT_TRUE(plat::registerWindowClass(desc));
    plat::WindowHandle w = plat::createWindow(u"Main", u"Main", 0, 0, 0, 100, 100, 0);
    ASSERT_NE(w, plat::kNoWindow);

    plat::WindowHandle ime = plat::settings::imeDefaultWindow(w);
    ASSERT_NE(ime, plat::kNoWindow);
    EXPECT_EQ(plat::settings::imeDefaultWindow(w), ime) << "one default IME window";
    EXPECT_EQ(plat::settings::imeDefaultWindow(0x4242), plat::kNoWindow);

    EXPECT_TRUE(plat::settings::imeStatusWindowOpen());
    plat::sendMessage(ime, plat::WM_IME_CONTROL, plat::IMC_CLOSESTATUSWINDOW, 0);
    EXPECT_FALSE(plat::settings::imeStatusWindowOpen());
    plat::sendMessage(ime, plat::WM_IME_CONTROL, plat::IMC_OPENSTATUSWINDOW, 0);
    EXPECT_TRUE(plat::settings::imeStatusWindowOpen());

    // Closed at the fatal path's restore: open again.
    plat::sendMessage(ime, plat::WM_IME_CONTROL, plat::IMC_CLOSESTATUSWINDOW, 0);
    plat::settings::restoreOriginals();
    EXPECT_TRUE(plat::settings::imeStatusWindowOpen());

    // Without an IME there is no IME window.
    plat::settings::testSetImeAvailable(false);
    EXPECT_EQ(plat::settings::imeDefaultWindow(w), plat::kNoWindow);
}

TEST_F(PlatSettingsTest, ImeIsDisabledPerThreadAndRestored) {
    uint32_t me = plat::currentThreadId();
    uint32_t other = 0;
    std::thread t([&] { other = plat::currentThreadId(); });
    t.join();
    ASSERT_NE(other, me);

    ASSERT_TRUE(plat::settings::disableIme(0));
    EXPECT_FALSE(plat::settings::isImeEnabled(0));
    EXPECT_FALSE(plat::settings::isImeEnabled(me));
    EXPECT_TRUE(plat::settings::isImeEnabled(other));
    const auto& changes = plat::settings::testChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].setting, Setting::ImeThread);
    EXPECT_EQ(changes[0].value, 0u);
    EXPECT_EQ(changes[0].thread, me);

    ASSERT_TRUE(plat::settings::disableIme(plat::kAllThreads));
    EXPECT_FALSE(plat::settings::isImeEnabled(other));

    plat::settings::restoreOriginals();
    EXPECT_TRUE(plat::settings::isImeEnabled(me));
    EXPECT_TRUE(plat::settings::isImeEnabled(other));

    plat::settings::testSetImeAvailable(false);
    EXPECT_FALSE(plat::settings::disableIme(0));
}

} // namespace
