#include "runtime/sMouse.h"

#include "framework/ZtPropertyList.h"
#include "runtime/sAppItem.h"
#include "runtime/sMain.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

namespace {

class sMouseTest : public ::testing::Test {
protected:
    void SetUp() override {
        sApp::sLink = sApp::Link();
        ASSERT_TRUE(mApp.init(u"GRAVECALL 6", u"GRAVECALL 6", &sMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL));
        ASSERT_TRUE(sApp::isActive());
        createMouse();
        // The client area on screen.
        plat::Point origin;
        ASSERT_TRUE(plat::clientToScreen(mApp.getWindowHandle(), origin));
        plat::Rect client;
        ASSERT_TRUE(plat::getClientRect(mApp.getWindowHandle(), client));
        mClient = {origin.x, origin.y, origin.x + client.width(), origin.y + client.height()};
    }
    void TearDown() override {
        delete mMouse;
        sApp::sLink = sApp::Link();
    }
    void createMouse() {
        delete mMouse;
        mMouse = ztCast<sMouse>(sMouse::DTI.newInstance());
        ASSERT_NE(mMouse, nullptr);
    }
    // Puts the cursor at client coordinates (x, y).
    void cursorAt(s32 x, s32 y) { ASSERT_TRUE(plat::mouse::setCursorPosition(mClient.left + x, mClient.top + y)); }

    AppTestEnvironment mEnv;
    sApp mApp;
    sMouse* mMouse = nullptr;
    plat::Rect mClient;
};

TEST_F(sMouseTest, MotionWheelAndButtonsInsideTheClientArea) {
    cursorAt(200, 100);
    mMouse->move();
    plat::mouse::testMove(3, -2);
    plat::mouse::testWheel(120);
    plat::mouse::testSetButton(0, true);
    plat::mouse::testSetButton(7, true);
    mMouse->move();
    EXPECT_EQ(mMouse->mX, 203);
    EXPECT_EQ(mMouse->mY, 98);
    EXPECT_EQ(mMouse->mDX, 6) << "scaled by MouseBaseSpeed 2.0";
    EXPECT_EQ(mMouse->mDY, -4);
    EXPECT_EQ(mMouse->mDZ, 240);
    EXPECT_EQ(mMouse->On, 0x81u);
    EXPECT_EQ(mMouse->Trg, 0x81u);
    EXPECT_EQ(mMouse->Rpt, 0x81u);
    EXPECT_TRUE(mMouse->isUsed());

    // Speed 0.5 truncates toward zero.
    mMouse->MouseBaseSpeed = 0.5f;
    plat::mouse::testMove(3, -3);
    plat::mouse::testSetButton(0, false);
    mMouse->move();
    EXPECT_EQ(mMouse->mDX, 1);
    EXPECT_EQ(mMouse->mDY, -1);
    EXPECT_EQ(mMouse->mDZ, 0);
    EXPECT_EQ(mMouse->On, 0x80u);
    EXPECT_EQ(mMouse->Rel, 0x01u);
    EXPECT_EQ(mMouse->Trg, 0u);

    // Still: nothing moved and button 0 is up.
    mMouse->move();
    EXPECT_FALSE(mMouse->isUsed());
    EXPECT_EQ(mMouse->mDX, 0);
}

TEST_F(sMouseTest, OutsideTheClientAreaNoButtonsCount) {
    cursorAt(10, 10);
    mMouse->move();
    ASSERT_TRUE(plat::mouse::setCursorPosition(mClient.left - 1, mClient.top + 10));
    plat::mouse::testSetButton(0, true);
    plat::mouse::testMove(-5, 0);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 0u);
    EXPECT_EQ(mMouse->mDX, 0);
    EXPECT_EQ(mMouse->mX, 10) << "the position is kept from inside";
    // The right and bottom edges lie outside too.
    for (plat::Point p : {plat::Point{mClient.right, mClient.top}, plat::Point{mClient.left, mClient.bottom}}) {
        ASSERT_TRUE(plat::mouse::setCursorPosition(p.x, p.y));
        mMouse->move();
        EXPECT_EQ(mMouse->On, 0u);
    }
    cursorAt(0, 0);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 1u);
}

TEST_F(sMouseTest, NothingCountsWhileTheApplicationIsInactive) {
    cursorAt(50, 50);
    plat::mouse::testSetButton(1, true);
    sApp::setActive(false);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 0u);
    sApp::setActive(true);
    mMouse->mActive = false;
    mMouse->move();
    EXPECT_EQ(mMouse->On, 0u);
    mMouse->mActive = true;
    mMouse->move();
    EXPECT_EQ(mMouse->On, 2u);
}

TEST_F(sMouseTest, PositionInBackBufferPixels) {
    static plat::Rect presentation;
    presentation = {100, 50, 100 + 960, 50 + 540};
    sApp::sLink.getPresentation = [](plat::Rect& r, u32& w, u32& h) {
        r = presentation;
        w = 1920;
        h = 1080;
        return true;
    };
    cursorAt(580, 320);
    mMouse->move();
    EXPECT_EQ(mMouse->mX, 960);
    EXPECT_EQ(mMouse->mY, 540);
    cursorAt(0, 0);
    mMouse->move();
    EXPECT_EQ(mMouse->mX, -200) << "left of the presentation: negative";
    EXPECT_EQ(mMouse->mY, -100);
    // A presentation rectangle without width or height: client pixels.
    presentation = {100, 50, 100, 600};
    cursorAt(580, 320);
    mMouse->move();
    EXPECT_EQ(mMouse->mX, 580);
    EXPECT_EQ(mMouse->mY, 320);
}

TEST_F(sMouseTest, ClipAndCursorVisibility) {
    plat::Rect clip;
    cursorAt(10, 10);
    mMouse->move();
    EXPECT_FALSE(plat::mouse::cursorClip(clip));

    mMouse->setClipCursor(true);
    mMouse->move();
    ASSERT_TRUE(plat::mouse::cursorClip(clip));
    EXPECT_EQ(clip.left, mClient.left);
    EXPECT_EQ(clip.bottom, mClient.bottom);

    sApp::setActive(false);
    mMouse->move();
    EXPECT_FALSE(plat::mouse::cursorClip(clip)) << "released while inactive";
    sApp::setActive(true);

    mMouse->setShowCursor(false);
    mMouse->move();
    plat::mouse::CursorInfo info;
    ASSERT_TRUE(plat::mouse::cursorInfo(info));
    EXPECT_EQ(info.flags & plat::mouse::CURSOR_SHOWING, 0u);
    // Something else shows it: the next frame hides it again.
    plat::mouse::testSetShowCount(0);
    mMouse->move();
    ASSERT_TRUE(plat::mouse::cursorInfo(info));
    EXPECT_EQ(info.flags & plat::mouse::CURSOR_SHOWING, 0u);
    mMouse->setShowCursor(true);
    mMouse->move();
    ASSERT_TRUE(plat::mouse::cursorInfo(info));
    EXPECT_NE(info.flags & plat::mouse::CURSOR_SHOWING, 0u);
}

TEST_F(sMouseTest, WithoutAMouseThePositionStillFollows) {
    plat::mouse::testSetMousePresent(false);
    createMouse();
    EXPECT_EQ(mMouse->getDevice(), nullptr);
    cursorAt(40, 30);
    plat::mouse::testSetButton(0, true);
    mMouse->move();
    EXPECT_EQ(mMouse->mX, 40);
    EXPECT_EQ(mMouse->mY, 30);
    EXPECT_EQ(mMouse->On, 0u);
}

TEST_F(sMouseTest, LostAndUnpluggedDevices) {
    cursorAt(20, 20);
    plat::mouse::testSetButton(2, true);
    plat::mouse::testLoseDevices();
    mMouse->move();
    EXPECT_EQ(mMouse->On, 4u) << "acquired again and read";

    plat::mouse::testSetUnplugged(true);
    cursorAt(25, 20);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 0u);
    EXPECT_EQ(mMouse->mX, 25) << "the position still follows the cursor";
    plat::mouse::testSetUnplugged(false);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 4u);
}

TEST_F(sMouseTest, DeviceMadeWhileInactiveIsAcquiredOnceActive) {
    sApp::setActive(false);
    plat::windowhost::scriptFocusLost();
    plat::Message m;
    while (plat::peekMessage(m, plat::PM_REMOVE)) plat::dispatchMessage(m);
    createMouse(); // its first acquire is refused: the window is not active
    plat::windowhost::scriptFocusGained(mApp.getWindowHandle());
    while (plat::peekMessage(m, plat::PM_REMOVE)) plat::dispatchMessage(m);
    ASSERT_TRUE(sApp::isActive());
    cursorAt(5, 5);
    plat::mouse::testSetButton(0, true);
    mMouse->move();
    EXPECT_EQ(mMouse->On, 1u);
}

TEST_F(sMouseTest, ButtonRepeat) {
    cursorAt(5, 5);
    plat::mouse::testSetButton(1, true);
    struct Step {
        u64 ms;
        bool repeat;
    };
    const Step steps[] = {{100, true}, {130, false}, {599, false}, {600, true}, {700, true}, {750, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.ms);
        sMain::get()->mTimer = s.ms;
        mMouse->move();
        EXPECT_EQ(mMouse->isRepeat(1), s.repeat);
    }
}

TEST_F(sMouseTest, BaseSpeedIsASettingItem) {
    const s32 index = mApp.findItem("MouseBaseSpeed", sApp::GROUP_GAME);
    ASSERT_GE(index, 0);
    sApp::Item* item = mApp.getItem(u32(index));
    EXPECT_EQ(item->getKind(), sApp::Item::KIND_FLOAT);
    EXPECT_FLOAT_EQ(item->mMinimum.f, 0.1f);
    EXPECT_FLOAT_EQ(item->mMaximum.f, 8.f);
    mEnv.writeConfig("[GAME]\nMouseBaseSpeed=3.5\n");
    mApp.loadItems(sApp::GROUP_GAME);
    EXPECT_FLOAT_EQ(mMouse->MouseBaseSpeed, 3.5f);
    item->setFloat(9.f);
    EXPECT_FLOAT_EQ(mMouse->MouseBaseSpeed, 3.5f);

    ZtPropertyList list;
    mMouse->registerProperties(&list);
    ASSERT_EQ(list.getCount(), 3u);
    EXPECT_STREQ(list.getAt(0)->name, "mRepeatStartTime");
    EXPECT_STREQ(list.getAt(1)->name, "mRepeatTime");
    EXPECT_STREQ(list.getAt(2)->name, "mActive");
}

TEST_F(sMouseTest, NoInputInterfaceIsFatal) {
    plat::mouse::testSetInterfaceFailure(true);
    EXPECT_EXIT(
        {
            plat::setMessageBoxQuiet(false);
            sMouse::DTI.newInstance();
        },
        ::testing::ExitedWithCode(1), "ERR01 : Failed to create DirectInput device.");
    plat::mouse::testSetInterfaceFailure(false);
}

} // namespace
