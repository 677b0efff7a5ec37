#include "runtime/sPad.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "platform/PlatPad.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"
#include "tests/runtime/AppTestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

namespace joy = plat::joystick;
namespace gp = plat::gamepad;
namespace host = plat::padhost;
using Map = sPad::Map;

// A map for game-pad-face pads, as the input mapping would write it.
constexpr u8 kGamePadMap[sPad::MAP_COUNT] = {
    0x3B, 0x3C, 0x3D, 0x3E, // A B X Y
    0x33, 0x34, 0x31, 0x32, // left right up down
    0x35, 0x36,             // start back
    0x08, 0x39, 0x14, 0x3A, // LT LB RT RB
    0x37, 0x38,             // stick pushes
    0x04, 0x84, 0x80, 0x00, // left stick: +LY -LY -LX +LX
    0x10, 0x90, 0x8C, 0x0C, // right stick: +RY -RY -RX +RX
};

host::FakePad gamePadDesc(u8 subType = gp::SUBTYPE_GAMEPAD) {
    host::FakePad p;
    p.faces = host::FACE_JOYSTICK | host::FACE_GAMEPAD;
    p.vendorId = 0x045E;
    p.productId = 0x028E;
    p.subType = subType;
    p.name = "Game Pad";
    return p;
}

host::FakePad joystickDesc(const char* name = "Stick", bool force = false, u32 actuators = 0) {
    host::FakePad p;
    p.vendorId = 0x0F0D;
    p.productId = 0x0011;
    p.name = name;
    p.constantForce = force;
    p.actuators = actuators;
    return p;
}

class sPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        host::reset();
        sPad::sLink = sPad::Link{};
        ASSERT_TRUE(mApp.init(u"GRAVECALL 6", u"GRAVECALL 6", &sMain::DTI, 0, nullptr, plat::SW_SHOWNORMAL));
        sMain::get()->mFps = 60.f;
    }
    void TearDown() override {
        delete mPad;
        mPad = nullptr;
        sPad::sLink = sPad::Link{};
        host::reset();
    }

    sPad* start() {
        mPad = ztCast<sPad>(sPad::DTI.newInstance());
        EXPECT_NE(mPad, nullptr);
        EXPECT_EQ(sPad::get(), mPad);
        return mPad;
    }
    // One frame `step` ms after the last.
    void frame(u32 step = 16) {
        mNow += step;
        sMain::get()->mTimer = mNow;
        mPad->move();
    }
    void frames(u32 n, u32 step = 16) {
        for (u32 i = 0; i < n; ++i) frame(step);
    }
    void useGamePadMap(u32 padNo) {
        for (u32 e = 0; e < sPad::MAP_COUNT; ++e) ASSERT_TRUE(mPad->setMapEntry(padNo, kGamePadMap[e], e));
    }
    sPad::Pad& pad(u32 n) { return *mPad->getPad(n); }

    AppTestEnvironment mEnv;
    sApp mApp;
    sPad* mPad = nullptr;
    u64 mNow = 1000;
};

// ---------------------------------------------------------------------------
// Attaching

TEST_F(sPadTest, ConstructionCountsEachPhysicalPadOnce) {
    const u32 gamePad = host::plug(gamePadDesc());
    const u32 stick = host::plug(joystickDesc());
    start();
    EXPECT_TRUE(mPad->usesGamePadFace());

    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);
    EXPECT_EQ(pad(0).Be_flag, 1);
    EXPECT_EQ(pad(0).Socket_no, 0u);
    EXPECT_EQ(pad(0).Ability, sPad::ABILITY_GAMEPAD);
    EXPECT_EQ(pad(1).Kind, sPad::KIND_JOYSTICK);
    EXPECT_EQ(pad(1).Socket_no, 0u);
    EXPECT_EQ(host::openDevices(gamePad), 0u) << "its joystick face is skipped";
    EXPECT_EQ(host::openDevices(stick), 1u);
    for (u32 i = 2; i < sPad::PAD_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pad(i).Kind, sPad::KIND_NONE);
        EXPECT_EQ(pad(i).mInUse, 1) << "polled for a device later";
        EXPECT_EQ(pad(i).Pad_no, s8(i));
        EXPECT_EQ(pad(i).Socket_no, sPad::NO_SOCKET);
    }
    EXPECT_EQ(host::cooperativeLevel(stick), plat::DISCL_EXCLUSIVE | plat::DISCL_BACKGROUND);
    s32 lo = 0, hi = 0;
    ASSERT_TRUE(host::axisRange(stick, joy::AXIS_RZ, lo, hi));
    EXPECT_EQ(lo, -32767);
    EXPECT_EQ(hi, 32767);
}

TEST_F(sPadTest, JoystickProductNameIsPublished) {
    host::plug(joystickDesc("Arcade Stick X"));
    start();
    EXPECT_STREQ(mApp.getGroupText(sApp::GROUP_JOYPAD), "Arcade Stick X");
    EXPECT_STREQ(gZtRegistry.readString("JOYPAD", "ProductName").c_str(), "Arcade Stick X");
    EXPECT_EQ(mPad->mProductName, 1);
}

TEST_F(sPadTest, ForceFeedbackDevicesAreTakenFirst) {
    const u32 plain = host::plug(joystickDesc("Plain"));
    const u32 force = host::plug(joystickDesc("Force", true, 0x3));
    start();
    EXPECT_EQ(host::openDevices(force), 1u);
    EXPECT_EQ(pad(0).Ability, sPad::ABILITY_CONSTANT_FORCE | sPad::ABILITY_ACTUATOR_X | sPad::ABILITY_ACTUATOR_Y);
    EXPECT_EQ(pad(1).Kind, sPad::KIND_JOYSTICK);
    EXPECT_EQ(pad(1).Socket_no, 1u);
    EXPECT_EQ(pad(1).Ability, 0u);
    EXPECT_EQ(host::openDevices(plain), 1u);
    EXPECT_TRUE(host::effect(force).exists);
}

TEST_F(sPadTest, GamePadKindFollowsTheSubType) {
    struct Case {
        u8 subType;
        u16 flags;
        u8 kind; // 0: not attached
        u32 ability;
    };
    const Case cases[] = {
        {gp::SUBTYPE_GAMEPAD, 0, sPad::KIND_GAMEPAD, 3},
        {gp::SUBTYPE_GAMEPAD, gp::CAPS_VOICE_SUPPORTED, sPad::KIND_GAMEPAD, 0x23},
        {gp::SUBTYPE_ARCADE_STICK, 0, 5, 0},
        {gp::SUBTYPE_FLIGHT_STICK, 0, 6, 0},
        {gp::SUBTYPE_WHEEL, gp::CAPS_VOICE_SUPPORTED, 7, 0x20},
        {gp::SUBTYPE_DANCE_PAD, 0, 8, 0},
        {gp::SUBTYPE_GUITAR, 0, 9, 0},
        {gp::SUBTYPE_DRUM_KIT, 0, 10, 0},
        {gp::SUBTYPE_UNKNOWN, 0, 11, 0},
        {gp::SUBTYPE_GUITAR_ALTERNATE, 0, 0, 0},
        {gp::SUBTYPE_ARCADE_PAD, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.subType));
        host::reset();
        host::FakePad d = gamePadDesc(c.subType);
        d.capsFlags = c.flags;
        host::plug(d);
        start();
        EXPECT_EQ(pad(0).Kind, c.kind);
        if (c.kind != 0) EXPECT_EQ(pad(0).Ability, c.ability);
        delete mPad;
        mPad = nullptr;
    }
}

TEST_F(sPadTest, GamePadComesBackOnTheNextFrameAfterReplugging) {
    const u32 id = host::plug(gamePadDesc());
    start();
    ASSERT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);
    host::unplug(id);
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE);
    EXPECT_EQ(pad(0).Be_flag, 0);
    EXPECT_EQ(pad(0).mInUse, 1);
    host::plug(gamePadDesc());
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD) << "the game-pad face is tried every frame";
}

TEST_F(sPadTest, UnpluggedJoystickIsDetachedAndComesBackOnlyThroughRedetection) {
    const u32 id = host::plug(joystickDesc());
    start();
    frame(); // acquires
    ASSERT_TRUE(host::isAcquired(id));
    host::unplug(id);
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE);
    EXPECT_EQ(host::openDevices(id), 0u) << "the device is released";
    EXPECT_EQ(mPad->getDevice(0), nullptr);

    const u32 again = host::plug(joystickDesc());
    frames(5);
    EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE) << "the joystick face is searched only on re-detection";
    const u32 enumerations = host::enumerations();

    mPad->requestRedetection();
    frame();
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE);
    EXPECT_EQ(host::enumerations(), enumerations);
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK) << "on the third frame";
    EXPECT_EQ(host::openDevices(again), 1u);
    EXPECT_EQ(mPad->getRedetectCount(), 0);
    frame();
    EXPECT_EQ(mPad->getRedetectCount(), -1);
}

TEST_F(sPadTest, DeviceChangeMessageRedetectsOnlyWithTheInputMapping) {
    start();
    ASSERT_NE(sApp::sLink.redetectPads, nullptr);
    const plat::WindowHandle window = mApp.getWindowHandle();
    sApp::windowProc(window, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(mPad->getRedetectCount(), -1) << "no input mapping system";

    sPad::sLink.inputMappingExists = [] { return true; };
    EXPECT_EQ(sApp::windowProc(window, plat::WM_DEVICECHANGE, plat::DBT_DEVNODES_CHANGED, 0), 1);
    EXPECT_EQ(mPad->getRedetectCount(), 3);

    delete mPad;
    mPad = nullptr;
    EXPECT_EQ(sApp::sLink.redetectPads, nullptr);
    EXPECT_EQ(sApp::sLink.stopVibrationAll, nullptr);
}

TEST_F(sPadTest, PadsFillFromTheLowestNumber) {
    start();
    // Pad 2 may only take a joystick-face device, so it stays empty on
    // ordinary frames; pad 3 must wait for it.
    pad(2).Input_attr = sPad::INPUT_JOYSTICK;
    host::plug(gamePadDesc());
    host::plug(gamePadDesc());
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);
    EXPECT_EQ(pad(1).Kind, sPad::KIND_GAMEPAD) << "pad 0 got its device earlier in the same frame";
    host::plug(gamePadDesc());
    frames(3);
    EXPECT_EQ(pad(2).Kind, sPad::KIND_NONE);
    EXPECT_EQ(pad(3).Kind, sPad::KIND_NONE) << "pad 2 has no device";
    pad(2).Input_attr = sPad::INPUT_ALL;
    frame();
    EXPECT_EQ(pad(2).Kind, sPad::KIND_GAMEPAD);
    EXPECT_EQ(pad(2).Socket_no, 2u);
}

TEST_F(sPadTest, MoreJoysticksThanDeviceSlotsAreLeftOut) {
    std::vector<u32> ids;
    for (u32 i = 0; i < sPad::DEVICE_SLOT_COUNT + 2; ++i) ids.push_back(host::plug(joystickDesc()));
    start();
    for (u32 i = 0; i < sPad::PAD_COUNT; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(pad(i).Kind, sPad::KIND_JOYSTICK);
        EXPECT_EQ(pad(i).Socket_no, i);
    }
    EXPECT_EQ(host::openDevices(ids[16]), 0u);
    EXPECT_EQ(host::openDevices(ids[17]), 0u);
    frames(2);
    // A slot number outside the table (the property is writable) reads as
    // no device.
    pad(3).Socket_no = 99;
    frame();
    EXPECT_EQ(pad(3).Kind, sPad::KIND_NONE);
    EXPECT_EQ(pad(3).Be_flag, 0);
}

TEST_F(sPadTest, GamePadWithAUserIndexOutsideTheFaceIsDetached) {
    host::plug(gamePadDesc());
    start();
    ASSERT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);
    pad(0).Socket_no = 200;
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE);
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD) << "attached again with its real index";
    EXPECT_EQ(pad(0).Socket_no, 0u);
}

TEST_F(sPadTest, WithoutAnInputInterfaceOnlyGamePadsAttach) {
    host::setInterfaceFailure(true);
    const u32 stick = host::plug(joystickDesc());
    host::plug(gamePadDesc());
    start();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);
    EXPECT_EQ(pad(1).Kind, sPad::KIND_NONE);
    EXPECT_EQ(host::openDevices(stick), 0u);
    mPad->requestRedetection();
    frames(3);
    EXPECT_EQ(pad(1).Kind, sPad::KIND_NONE);
}

TEST_F(sPadTest, WithoutTheGamePadFaceGamePadsAreReadAsJoysticks) {
    host::setGamePadFaceAvailable(false);
    const u32 id = host::plug(gamePadDesc());
    start();
    EXPECT_FALSE(mPad->usesGamePadFace());
    EXPECT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK) << "no game-pad filtering without the face";
    EXPECT_EQ(host::openDevices(id), 1u);
    mPad->enable(false);
    EXPECT_TRUE(host::isGamePadFaceEnabled()) << "enable does nothing without the face";
}

TEST_F(sPadTest, EnableSwitchesTheGamePadFace) {
    start();
    mPad->enable(false);
    EXPECT_FALSE(host::isGamePadFaceEnabled());
    mPad->enable(true);
    EXPECT_TRUE(host::isGamePadFaceEnabled());
}

TEST_F(sPadTest, ADeviceDoesNotInheritTheAbilitiesOfThePrevious) {
    const u32 gamePad = host::plug(gamePadDesc());
    start();
    ASSERT_EQ(pad(0).Ability, sPad::ABILITY_GAMEPAD);
    host::unplug(gamePad);
    host::plug(joystickDesc());
    mPad->requestRedetection();
    frames(4);
    ASSERT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK);
    EXPECT_EQ(pad(0).Ability, 0u) << "no constant force on this device";
    pad(0).mTriggerVibHigh = true;
    frames(3); // no effect to drive: nothing happens
    EXPECT_EQ(pad(0).mMotor.mActive, 0);
}

// ---------------------------------------------------------------------------
// Out-of-range numbers

TEST_F(sPadTest, PadNumbersAndMapEntriesOutsideTheirTablesFailCleanly) {
    start();
    EXPECT_EQ(mPad->getPad(16), nullptr);
    EXPECT_EQ(mPad->getPad(0xFFFFFFFFu), nullptr);
    EXPECT_FALSE(mPad->attach(16, sPad::INPUT_ALL, true));
    EXPECT_EQ(mPad->getMapEntry(16, 0), sPad::CODE_UNBOUND);
    EXPECT_EQ(mPad->getMapEntry(0, 24), sPad::CODE_UNBOUND);
    EXPECT_EQ(mPad->getMapEntry(0, 0xFFFFFFFFu), sPad::CODE_UNBOUND);

    const u32 triggerType = pad(0).JoyPadMapping.TriggerType;
    EXPECT_FALSE(mPad->setMapEntry(0, 0x11, 24));
    EXPECT_FALSE(mPad->setMapEntry(16, 0x11, 0));
    EXPECT_FALSE(mPad->setMapEntry(0xFFFFFFFFu, 0x11, 0xFFFFFFFFu));
    EXPECT_EQ(pad(0).JoyPadMapping.TriggerType, triggerType);
    for (u32 p = 0; p < sPad::PAD_COUNT; ++p) {
        for (u32 e = 0; e < sPad::MAP_COUNT; ++e) ASSERT_EQ(mPad->getMapEntry(p, e), Map::DEFAULT_MAP[e]);
    }

    mPad->updateVibration(pad(0), 16); // nothing
    pad(0).Pad_no = 40;
    EXPECT_FALSE(pad(0).poll(false));
}

TEST_F(sPadTest, MapEntriesReadBackWhatWasWritten) {
    start();
    const u8 defaults[sPad::MAP_COUNT] = {0x32, 0x31, 0x33, 0x30, 0x3F, 0x3D, 0x3C, 0x3E, 0x39, 0x38, 0x34, 0x36,
                                          0x35, 0x37, 0x3A, 0x3B, 0x28, 0x2C, 0x20, 0x24, 0x08, 0x88, 0x14, 0x94};
    for (u32 e = 0; e < sPad::MAP_COUNT; ++e) EXPECT_EQ(mPad->getMapEntry(5, e), defaults[e]) << e;
    for (u32 e = 0; e < sPad::MAP_COUNT; ++e) ASSERT_TRUE(mPad->setMapEntry(5, u8(0x40 + e), e));
    for (u32 e = 0; e < sPad::MAP_COUNT; ++e) EXPECT_EQ(mPad->getMapEntry(5, e), u8(0x40 + e));
    EXPECT_EQ(mPad->getMapEntry(4, 0), 0x32) << "other pads keep theirs";
    EXPECT_EQ(mPad->getMapEntry(6, 23), 0x94);
}

// ---------------------------------------------------------------------------
// The pad word

class sPadWordTest : public sPadTest {
protected:
    void SetUp() override {
        sPadTest::SetUp();
        mId = host::plug(gamePadDesc());
        start();
        useGamePadMap(0);
        frame();
    }
    void press(u16 buttons) {
        mState.buttons = buttons;
        host::setGamepad(mId, mState);
    }
    u32 mId = 0;
    gp::Gamepad mState;
};

TEST_F(sPadWordTest, GamePadButtonsFeedTheirBits) {
    struct Case {
        u16 buttons;
        u32 bits;
    };
    const Case cases[] = {
        {gp::BUTTON_A, sPad::BUTTON_A},         {gp::BUTTON_B, sPad::BUTTON_B},
        {gp::BUTTON_X, sPad::BUTTON_X},         {gp::BUTTON_Y, sPad::BUTTON_Y},
        {gp::DPAD_UP, sPad::BUTTON_UP},         {gp::DPAD_DOWN, sPad::BUTTON_DOWN},
        {gp::DPAD_LEFT, sPad::BUTTON_LEFT},     {gp::DPAD_RIGHT, sPad::BUTTON_RIGHT},
        {gp::START, sPad::BUTTON_START},        {gp::BACK, sPad::BUTTON_BACK},
        {gp::LEFT_THUMB, sPad::BUTTON_LSTICK_PUSH}, {gp::RIGHT_THUMB, sPad::BUTTON_RSTICK_PUSH},
        {gp::LEFT_SHOULDER, sPad::BUTTON_LB},   {gp::RIGHT_SHOULDER, sPad::BUTTON_RB},
        {gp::BUTTON_A | gp::DPAD_DOWN, sPad::BUTTON_A | sPad::BUTTON_DOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        press(c.buttons);
        frame();
        EXPECT_EQ(pad(0).On, c.bits);
        EXPECT_EQ(pad(0).Trg, c.bits);
        press(0);
        frame();
        EXPECT_EQ(pad(0).On, 0u);
        EXPECT_EQ(pad(0).Rel, c.bits);
    }
}

TEST_F(sPadWordTest, TriggerReleaseChangedAndPrevious) {
    press(gp::BUTTON_A);
    frame();
    EXPECT_EQ(pad(0).Old, 0u);
    EXPECT_EQ(pad(0).Trg, u32(sPad::BUTTON_A));
    EXPECT_EQ(pad(0).Chg, u32(sPad::BUTTON_A));
    EXPECT_EQ(pad(0).Rel, 0u);
    press(gp::BUTTON_A | gp::BUTTON_B);
    frame();
    EXPECT_EQ(pad(0).Old, u32(sPad::BUTTON_A));
    EXPECT_EQ(pad(0).On, sPad::BUTTON_A | sPad::BUTTON_B);
    EXPECT_EQ(pad(0).Trg, u32(sPad::BUTTON_B)) << "only the new press";
    EXPECT_EQ(pad(0).Chg, u32(sPad::BUTTON_B));
    press(gp::BUTTON_B);
    frame();
    EXPECT_EQ(pad(0).Rel, u32(sPad::BUTTON_A));
    EXPECT_EQ(pad(0).Trg, 0u);
    EXPECT_EQ(pad(0).Chg, u32(sPad::BUTTON_A));
    frame();
    EXPECT_EQ(pad(0).Chg, 0u);
    EXPECT_EQ(pad(0).Rel, 0u);
}

TEST_F(sPadWordTest, HeldButtonRepeatsAfter340MsThenEvery100Ms) {
    // Frames of irregular length: the time is summed per button.
    const u32 steps[] = {50, 100, 100, 80, 10, 30, 70, 20, 90, 100, 5};
    // Held time of the button at each frame: 50 150 250 330 340* | 30 100* | 20 110* | 100* 5
    const bool repeats[] = {true, false, false, false, true, false, true, false, true, true, false};
    press(gp::BUTTON_X);
    for (u32 i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        frame(steps[i]);
        EXPECT_EQ((pad(0).Rpt & sPad::BUTTON_X) != 0, repeats[i]);
        EXPECT_EQ((pad(0).Trg & sPad::BUTTON_X) != 0, i == 0) << "trigger only on the press";
    }
    // A second button has its own count.
    press(gp::BUTTON_X | gp::BUTTON_Y);
    frame(300);
    EXPECT_EQ(pad(0).Rpt, sPad::BUTTON_X | sPad::BUTTON_Y) << "X repeats, Y is newly pressed";
    frame(40);
    EXPECT_EQ(pad(0).Rpt, u32(sPad::BUTTON_Y)) << "Y reached 340 ms";
    // Releasing starts over.
    press(0);
    frame(16);
    press(gp::BUTTON_X);
    frame(16);
    frame(300);
    EXPECT_EQ(pad(0).Rpt, 0u);
}

TEST_F(sPadWordTest, RepeatAccessorsKeepTheInterval) {
    sPad::Pad& p = pad(0);
    EXPECT_EQ(p.getRepeatStartTime(), 340);
    EXPECT_EQ(p.getRepeatTime(), 100);
    p.setRepeatStartTime(500);
    EXPECT_EQ(p.getRepeatStartTime(), 500);
    EXPECT_EQ(p.getRepeatTime(), 100);
    p.setRepeatStartTime(80); // not above the interval
    EXPECT_EQ(p.getRepeatTime(), 0);
    p.setRepeatStartTime(340);
    p.setRepeatTime(40);
    EXPECT_EQ(p.getRepeatTime(), 40);
    p.setRepeatTime(400); // longer than the start
    EXPECT_EQ(p.getRepeatTime(), 0);

    // Through the property list, as the tool and the settings do.
    ZtPropertyList list;
    p.registerProperties(&list);
    ZtProperty* start = list.find("RepeatStartTime");
    ZtProperty* interval = list.find("RepeatTime");
    ASSERT_NE(start, nullptr);
    ASSERT_NE(interval, nullptr);
    start->setU16(200);
    interval->setU16(50);
    EXPECT_EQ(interval->getU16(), 50);
    EXPECT_EQ(start->getU16(), 200);
    press(gp::BUTTON_A);
    frame(16);
    frame(184); // 200 ms held
    EXPECT_NE(pad(0).Rpt & sPad::BUTTON_A, 0u);
    frame(49);
    EXPECT_EQ(pad(0).Rpt & sPad::BUTTON_A, 0u);
    frame(1);
    EXPECT_NE(pad(0).Rpt & sPad::BUTTON_A, 0u);
}

TEST_F(sPadWordTest, SticksAndTriggers) {
    struct Case {
        const char* name;
        gp::Gamepad state;
        s32 lx, ly, rx, ry;
        u8 lz, rz;
        u32 bits;
    };
    auto make = [](s16 lx, s16 ly, s16 rx, s16 ry, u8 lt, u8 rt) {
        gp::Gamepad g;
        g.thumbLX = lx;
        g.thumbLY = ly;
        g.thumbRX = rx;
        g.thumbRY = ry;
        g.leftTrigger = lt;
        g.rightTrigger = rt;
        return g;
    };
    const Case cases[] = {
        {"rest", make(0, 0, 0, 0, 0, 0), 0, 0, 0, 0, 0, 0, 0},
        {"half right: no bit", make(16383, 0, 0, 0, 0, 0), 16383, 0, 0, 0, 0, 0, 0},
        {"past half", make(16384, 0, 0, 0, 0, 0), 16384, 0, 0, 0, 0, 0, sPad::BUTTON_LSTICK_RIGHT},
        {"full left", make(-32768, 0, 0, 0, 0, 0), -32768, 0, 0, 0, 0, 0, sPad::BUTTON_LSTICK_LEFT},
        {"left up", make(0, 30000, 0, 0, 0, 0), 0, 30000, 0, 0, 0, 0, sPad::BUTTON_LSTICK_UP},
        {"right down-left", make(0, 0, -20000, -20000, 0, 0), 0, 0, -20000, -20000, 0, 0,
         sPad::BUTTON_RSTICK_LEFT | sPad::BUTTON_RSTICK_DOWN},
        {"right up-right", make(0, 0, 20000, 20000, 0, 0), 0, 0, 20000, 20000, 0, 0,
         sPad::BUTTON_RSTICK_RIGHT | sPad::BUTTON_RSTICK_UP},
        {"trigger 1: no bit", make(0, 0, 0, 0, 1, 0), 0, 0, 0, 0, 1, 0, 0},
        {"trigger 2", make(0, 0, 0, 0, 2, 0), 0, 0, 0, 0, 2, 0, sPad::BUTTON_LT},
        {"both triggers full", make(0, 0, 0, 0, 255, 255), 0, 0, 0, 0, 255, 255, sPad::BUTTON_LT | sPad::BUTTON_RT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::setGamepad(mId, c.state);
        frame();
        EXPECT_EQ(pad(0).Lx, c.lx);
        EXPECT_EQ(pad(0).Ly, c.ly);
        EXPECT_EQ(pad(0).Rx, c.rx);
        EXPECT_EQ(pad(0).Ry, c.ry);
        EXPECT_EQ(pad(0).Lz, c.lz);
        EXPECT_EQ(pad(0).Rz, c.rz);
        EXPECT_EQ(pad(0).On, c.bits);
    }
}

TEST_F(sPadWordTest, DigitalInputsMakeFullSticksAndFixedTriggers) {
    // Left stick on the pad's direction buttons, triggers on the shoulders.
    mPad->setMapEntry(0, 0x31, Map::MAP_LSTICK_VERT_U);
    mPad->setMapEntry(0, 0x32, Map::MAP_LSTICK_VERT_D);
    mPad->setMapEntry(0, 0x33, Map::MAP_LSTICK_HORZ_L);
    mPad->setMapEntry(0, 0x34, Map::MAP_LSTICK_HORZ_R);
    mPad->setMapEntry(0, 0x39, Map::MAP_LT);
    press(gp::DPAD_UP | gp::DPAD_LEFT | gp::LEFT_SHOULDER);
    frame();
    EXPECT_EQ(pad(0).Ly, 32767);
    EXPECT_EQ(pad(0).Lx, -32767);
    EXPECT_EQ(pad(0).Lz, 128) << "a digital trigger on the game-pad face";
    EXPECT_NE(pad(0).On & sPad::BUTTON_LSTICK_UP, 0u);
    EXPECT_NE(pad(0).On & sPad::BUTTON_LT, 0u);
    press(gp::DPAD_UP | gp::DPAD_DOWN);
    frame();
    EXPECT_EQ(pad(0).Ly, 0) << "opposite directions cancel";
}

TEST_F(sPadWordTest, UnboundAndForeignCodesReadNothing) {
    for (u32 e = 0; e < sPad::MAP_COUNT; ++e) mPad->setMapEntry(0, sPad::CODE_UNBOUND, e);
    mPad->setMapEntry(0, 0x30, Map::MAP_A); // no game-pad button
    mPad->setMapEntry(0, 0x3F, Map::MAP_B);
    mPad->setMapEntry(0, sPad::hatCode(0, 0), Map::MAP_X); // hats are joystick-face only
    gp::Gamepad all;
    all.buttons = 0xFFFF;
    all.thumbLX = all.thumbLY = all.thumbRX = all.thumbRY = 32767;
    all.leftTrigger = all.rightTrigger = 255;
    host::setGamepad(mId, all);
    frame();
    EXPECT_EQ(pad(0).On, 0u);
    EXPECT_EQ(pad(0).Lx, 0);
    EXPECT_EQ(pad(0).Lz, 0);
}

TEST_F(sPadWordTest, InactiveSystemKeepsTheWordsClear) {
    press(gp::BUTTON_A);
    frame();
    ASSERT_NE(pad(0).On, 0u);
    mPad->mActive = false;
    mState.thumbLX = 30000;
    press(gp::BUTTON_A);
    frame();
    EXPECT_EQ(pad(0).On, 0u);
    EXPECT_EQ(pad(0).Trg, 0u);
    EXPECT_EQ(pad(0).Lx, 0);
}

TEST_F(sPadWordTest, TimerStartedOverGivesNoElapsedTime) {
    press(gp::BUTTON_A);
    frame(16);
    mNow = 0; // the main timer started over
    frame(5);
    EXPECT_EQ(mPad->getElapsed(), 0u);
    EXPECT_EQ(pad(0).Rpt, 0u) << "no repeat from a wrapped difference";
    frame(16);
    EXPECT_EQ(mPad->getElapsed(), 16u);
}

// ---------------------------------------------------------------------------
// Joystick face

class sPadJoystickTest : public sPadTest {
protected:
    void SetUp() override {
        sPadTest::SetUp();
        mId = host::plug(joystickDesc("Stick", mForce, mActuators));
        start();
        frame(); // acquires
        frame();
        ASSERT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK);
        ASSERT_TRUE(host::isAcquired(mId));
    }
    u32 mId = 0;
    bool mForce = false;
    u32 mActuators = 0;
};

TEST_F(sPadJoystickTest, DefaultMapReadsButtonsHatsAndAxes) {
    struct Case {
        const char* name;
        s32 button = -1;
        s32 hat = -1;
        u32 angle = joy::kHatCentred;
        s32 axis = -1;
        s32 value = 0;
        u32 bits;
    };
    const Case cases[] = {
        {"button 2", 2, -1, joy::kHatCentred, -1, 0, sPad::BUTTON_A},
        {"button 0", 0, -1, joy::kHatCentred, -1, 0, sPad::BUTTON_Y},
        {"button 15", 15, -1, joy::kHatCentred, -1, 0, sPad::BUTTON_LEFT},
        {"button 4", 4, -1, joy::kHatCentred, -1, 0, sPad::BUTTON_LT},
        {"button 31: unmapped", 31, -1, joy::kHatCentred, -1, 0, 0},
        {"hat 2 up", -1, 2, 0, -1, 0, sPad::BUTTON_LSTICK_UP},
        {"hat 1 up-right", -1, 1, 4500, -1, 0, sPad::BUTTON_LSTICK_RIGHT},
        {"hat 1 right: not up", -1, 1, 9000, -1, 0, 0},
        {"+Z", -1, -1, joy::kHatCentred, joy::AXIS_Z, 20000, sPad::BUTTON_RSTICK_UP},
        {"-Z", -1, -1, joy::kHatCentred, joy::AXIS_Z, -20000, sPad::BUTTON_RSTICK_DOWN},
        {"-Rz", -1, -1, joy::kHatCentred, joy::AXIS_RZ, -32767, sPad::BUTTON_RSTICK_RIGHT},
        {"Z at half", -1, -1, joy::kHatCentred, joy::AXIS_Z, 16383, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::setJoystickState(mId, joy::State{});
        if (c.button >= 0) host::setButton(mId, u32(c.button), true);
        if (c.hat >= 0) host::setHat(mId, u32(c.hat), c.angle);
        if (c.axis >= 0) host::setAxis(mId, u32(c.axis), c.value);
        frame();
        EXPECT_EQ(pad(0).On, c.bits);
    }
    host::setJoystickState(mId, joy::State{});
    host::setButton(mId, 4, true);
    host::setAxis(mId, joy::AXIS_Z, -32767);
    frame();
    EXPECT_EQ(pad(0).Lz, 255) << "a digital trigger on the joystick face";
    EXPECT_EQ(pad(0).Ry, -32767);
}

TEST_F(sPadJoystickTest, HatDirectionsAndTheHatOfEachCodePosition) {
    struct Case {
        u32 angle;
        bool up, right, down, left;
    };
    const Case cases[] = {
        {joy::kHatCentred, false, false, false, false},
        {0, true, false, false, false},
        {4500, true, true, false, false},
        {9000, false, true, false, false},
        {13500, false, true, true, false},
        {18000, false, false, true, false},
        {27000, false, false, false, true},
        {31500, true, false, false, true},
    };
    const u32 dirBits[4] = {sPad::BUTTON_UP, sPad::BUTTON_RIGHT, sPad::BUTTON_DOWN, sPad::BUTTON_LEFT};
    const u32 entries[4] = {Map::MAP_UP, Map::MAP_RIGHT, Map::MAP_DOWN, Map::MAP_LEFT};
    // Codes 0x24, 0x64, 0xA4, 0xE4: the four directions of hat 1.
    for (u32 d = 0; d < 4; ++d) mPad->setMapEntry(0, u8(0x24 + 0x40 * d), entries[d]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        host::setJoystickState(mId, joy::State{});
        host::setHat(mId, 0, 0); // hat 0 pushed up: must not matter
        host::setHat(mId, 1, c.angle);
        frame();
        const bool expected[4] = {c.up, c.right, c.down, c.left};
        for (u32 d = 0; d < 4; ++d) EXPECT_EQ((pad(0).On & dirBits[d]) != 0, expected[d]) << d;
    }
}

TEST_F(sPadJoystickTest, StickOnButtonsReadsFullAndOnAxesReadsTheAxis) {
    mPad->setMapEntry(0, sPad::buttonCode(20), Map::MAP_LSTICK_HORZ_R);
    mPad->setMapEntry(0, sPad::buttonCode(21), Map::MAP_LSTICK_HORZ_L);
    mPad->setMapEntry(0, sPad::CODE_AXIS_X, Map::MAP_RSTICK_HORZ_R);
    mPad->setMapEntry(0, sPad::CODE_AXIS_X | sPad::CODE_NEGATIVE, Map::MAP_RSTICK_HORZ_L);
    mPad->setMapEntry(0, sPad::CODE_AXIS_RX, Map::MAP_RT);
    host::setButton(mId, 20, true);
    host::setAxis(mId, joy::AXIS_X, -12000);
    host::setAxis(mId, joy::AXIS_RX, 32767);
    frame();
    EXPECT_EQ(pad(0).Lx, 32767);
    EXPECT_EQ(pad(0).Rx, -12000);
    EXPECT_EQ(pad(0).Rz, 255);
    host::setJoystickState(mId, joy::State{});
    frame();
    EXPECT_EQ(pad(0).Lx, 0);
    EXPECT_EQ(pad(0).Rx, 0) << "a stick at rest";
    EXPECT_EQ(pad(0).Rz, 0);
}

TEST_F(sPadJoystickTest, LostInputIsAcquiredAgainInTheSameFrame) {
    host::loseInput(mId, sPad::ACQUIRE_ATTEMPTS - 1);
    frame();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK);
    EXPECT_TRUE(host::isAcquired(mId));
    host::setButton(mId, 2, true);
    frame();
    EXPECT_EQ(pad(0).On, u32(sPad::BUTTON_A));
}

TEST_F(sPadJoystickTest, InputThatStaysLostIsTreatedAsUnplugged) {
    for (u32 failures : {u32(sPad::ACQUIRE_ATTEMPTS), host::kLostForGood}) {
        SCOPED_TRACE(failures);
        host::loseInput(mId, failures);
        frame(); // returns: no endless acquire loop
        EXPECT_EQ(pad(0).Kind, sPad::KIND_NONE);
        EXPECT_EQ(host::openDevices(mId), 0u);
        host::loseInput(mId, 0);
        mPad->requestRedetection();
        frames(3);
        ASSERT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK) << "comes back through re-detection";
        frame();
    }
}

TEST_F(sPadJoystickTest, BusyDeviceStaysAttachedAndFailedReadsKeepTheWord) {
    host::setButton(mId, 2, true);
    frame();
    ASSERT_EQ(pad(0).On, u32(sPad::BUTTON_A));
    host::setReadFailure(mId, true);
    host::setButton(mId, 2, false);
    frame();
    EXPECT_EQ(pad(0).On, u32(sPad::BUTTON_A)) << "nothing read this frame";
    host::setReadFailure(mId, false);

    host::setBusy(mId, true);
    host::loseInput(mId, 0);
    frames(3);
    EXPECT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK) << "another program's priority does not detach";
    host::setBusy(mId, false);
    frames(2);
    EXPECT_TRUE(host::isAcquired(mId));
    EXPECT_EQ(pad(0).On, 0u);
}

// ---------------------------------------------------------------------------
// Ramps

TEST_F(sPadTest, RampMovesFromStartToEndOverItsFrames) {
    sPad::Channel ch;
    sPad::addRamp(ch, 0x1000, 0x9000, 60); // 1,000 ms at 60 frames a second
    EXPECT_EQ(ch.mRamp[0].mRemaining, 1000);
    EXPECT_EQ(ch.mRamp[0].mValue, 0x1000 * 256);
    EXPECT_EQ(ch.mRamp[0].mSlope, (0x8000 * 256) / 1000);
    EXPECT_EQ(sPad::updateChannel(ch, 0), 0x1000u);
    EXPECT_NEAR(double(sPad::updateChannel(ch, 500)), double(0x5000), 2.0);
    EXPECT_NEAR(double(sPad::updateChannel(ch, 500)), double(0x9000), 4.0) << "the step that ends it still moves";
    EXPECT_EQ(ch.mRamp[0].mActive, 0);
    EXPECT_EQ(sPad::updateChannel(ch, 16), 0u) << "no ramp left";

    sPad::addRamp(ch, 100, 200, 0);
    EXPECT_EQ(ch.mRamp[0].mActive, 0) << "0 frames: nothing";
}

TEST_F(sPadTest, RampOutputStaysInTheMotorRange) {
    sPad::Channel up;
    sPad::addRamp(up, 0, 0xFFFF, 1); // 16 ms
    EXPECT_EQ(sPad::updateChannel(up, 40), 0xFFFFu) << "overshoot past the end";
    sPad::Channel down;
    sPad::addRamp(down, 0xFFFF, 0, 1);
    EXPECT_EQ(sPad::updateChannel(down, 40), 0u);
    sPad::Channel huge;
    sPad::addRamp(huge, 0, 0xFFFF, 1);
    EXPECT_EQ(sPad::updateChannel(huge, 0xFFFFFFFFu), 0xFFFFu);
}

TEST_F(sPadTest, RampOfUnderAMillisecondStillRuns) {
    sMain::get()->mFps = 3000.f; // one frame is a third of a millisecond
    sPad::Channel ch;
    sPad::addRamp(ch, 0, 0x8000, 1);
    EXPECT_EQ(ch.mRamp[0].mActive, 1);
    EXPECT_EQ(ch.mRamp[0].mRemaining, 1);
    sMain::get()->mFps = 0.f;
    sPad::Channel slow;
    sPad::addRamp(slow, 0, 0x8000, 1);
    EXPECT_EQ(slow.mRamp[0].mActive, 1);
    EXPECT_GT(slow.mRamp[0].mRemaining, 0);
}

TEST_F(sPadTest, FullChannelReplacesItsShortestRampOnlyForALongerOne) {
    sPad::Channel ch;
    // Durations 1,000 ... 8,000 ms, then the shortest left at 400 ms.
    for (u16 i = 1; i <= 8; ++i) sPad::addRamp(ch, 0x100, 0x100, u16(60 * i));
    sPad::updateChannel(ch, 600);
    ASSERT_EQ(ch.mRamp[0].mRemaining, 400);

    sPad::addRamp(ch, 0x200, 0x200, 12); // 200 ms: shorter, dropped
    EXPECT_EQ(ch.mRamp[0].mValue, 0x100 * 256);
    sPad::addRamp(ch, 0x300, 0x300, 24); // 400 ms: not longer, dropped
    EXPECT_EQ(ch.mRamp[0].mValue, 0x100 * 256);
    sPad::addRamp(ch, 0x400, 0x400, 30); // 500 ms: replaces
    EXPECT_EQ(ch.mRamp[0].mValue, 0x400 * 256);
    EXPECT_EQ(ch.mRamp[0].mRemaining, 500);
    for (u32 i = 1; i < sPad::RAMP_COUNT; ++i) EXPECT_EQ(ch.mRamp[i].mValue, 0x100 * 256) << i;

    // Ties keep the first found.
    sPad::Channel tie;
    for (u32 i = 0; i < sPad::RAMP_COUNT; ++i) sPad::addRamp(tie, 0x100, 0x100, 6);
    sPad::addRamp(tie, 0x500, 0x500, 60);
    EXPECT_EQ(tie.mRamp[0].mValue, 0x500 * 256);
    EXPECT_EQ(tie.mRamp[1].mValue, 0x100 * 256);
}

// ---------------------------------------------------------------------------
// Motors

class sPadMotorTest : public sPadTest {
protected:
    void SetUp() override {
        sPadTest::SetUp();
        mId = host::plug(gamePadDesc());
        start();
        frame();
    }
    u32 mId = 0;
};

TEST_F(sPadMotorTest, TriggersDriveTheMotorsUntilTheRampEnds) {
    sPad::Pad& p = pad(0);
    p.mVibStartValue = 0x8000;
    p.mVibEndValue = 0x8000;
    p.mVibTime = 6; // 100 ms
    p.mTriggerVibHigh = true;
    frame(0);
    EXPECT_FALSE(p.mTriggerVibHigh) << "consumed";
    EXPECT_EQ(host::motors(mId).leftMotor, 0x8000);
    EXPECT_EQ(host::motors(mId).rightMotor, 0);
    p.mTriggerVibLow = true;
    frame(50);
    EXPECT_EQ(host::motors(mId).leftMotor, 0x8000);
    EXPECT_EQ(host::motors(mId).rightMotor, 0x8000);
    EXPECT_EQ(p.mMotor.mActive, 1);
    frame(50); // both ramps end; the ending step still counts
    EXPECT_EQ(host::motors(mId).leftMotor, 0x8000);
    EXPECT_EQ(p.mMotor.mActive, 1);
    frame(16); // nothing left: the last send is the zero
    EXPECT_EQ(host::motors(mId).leftMotor, 0);
    EXPECT_EQ(host::motors(mId).rightMotor, 0);
    EXPECT_EQ(p.mMotor.mActive, 0);
}

TEST_F(sPadMotorTest, EventsQueueRamps) {
    ZtPropertyList list;
    pad(0).registerProperties(&list);
    pad(0).mVibTime = 60;
    list.find("VibHigh")->callEvent();
    list.find("VibLow")->callEvent();
    EXPECT_EQ(pad(0).mChannel[0].mRamp[0].mActive, 1);
    EXPECT_EQ(pad(0).mChannel[1].mRamp[0].mActive, 1);
    EXPECT_EQ(pad(0).mChannel[1].mRamp[0].mValue, 0x7FFF * 256);
    frame();
    EXPECT_GT(host::motors(mId).leftMotor, 0x7FFF);
    list.find("VibStop")->callEvent();
    frame();
    EXPECT_EQ(host::motors(mId).leftMotor, 0);
    EXPECT_EQ(host::motors(mId).rightMotor, 0);
    EXPECT_EQ(pad(0).mChannel[0].mRamp[0].mActive, 0);
}

TEST_F(sPadMotorTest, IdlePadGetsAZeroStateEvery121Frames) {
    // The set-up frame was the first idle one.
    const u32 before = host::motorWrites(mId);
    frames(119);
    EXPECT_EQ(host::motorWrites(mId), before);
    frame();
    EXPECT_EQ(host::motorWrites(mId), before + 1);
    EXPECT_EQ(host::motors(mId).leftMotor, 0);
    frames(120);
    EXPECT_EQ(host::motorWrites(mId), before + 1);
    frame();
    EXPECT_EQ(host::motorWrites(mId), before + 2);
}

TEST_F(sPadMotorTest, FailedSendIsRetriedAfterTwoFrames) {
    host::setBusy(mId, true);
    pad(0).mVibTime = 600;
    pad(0).mTriggerVibHigh = true;
    frame();
    EXPECT_EQ(pad(0).mMotor.mResend, 1);
    EXPECT_EQ(pad(0).mMotor.mWait, 2);
    host::setBusy(mId, false);
    frame();
    frame();
    EXPECT_EQ(host::motors(mId).leftMotor, 0) << "waiting";
    frame();
    EXPECT_GT(host::motors(mId).leftMotor, 0) << "sent again";
    EXPECT_EQ(pad(0).mMotor.mResend, 0);
}

TEST_F(sPadMotorTest, StopRequestStopsTheMotorsAndHoldsUntilDone) {
    pad(0).mVibTime = 600;
    pad(0).mTriggerVibHigh = true;
    frame();
    ASSERT_GT(host::motors(mId).leftMotor, 0);

    // The application losing the focus stops every pad.
    ASSERT_NE(sApp::sLink.stopVibrationAll, nullptr);
    sApp::setActive(false);
    for (u32 i = 0; i < sPad::PAD_COUNT; ++i) EXPECT_EQ(pad(i).mStopRequest, 1) << i;
    frame();
    EXPECT_EQ(host::motors(mId).leftMotor, 0);
    EXPECT_EQ(pad(0).mStopRequest, 0);
    EXPECT_EQ(pad(0).mChannel[0].mRamp[0].mActive, 0);
    sApp::setActive(true);

    // Busy counts as done.
    mPad->stopVibrationAll();
    host::setBusy(mId, true);
    frame();
    EXPECT_EQ(pad(0).mStopRequest, 0);
}

TEST_F(sPadMotorTest, SwitchedOffVibrationSendsNothing) {
    pad(0).Input_attr |= sPad::INPUT_VIBRATION_OFF;
    const u32 before = host::motorWrites(mId);
    pad(0).mTriggerVibHigh = true;
    frames(200);
    EXPECT_EQ(host::motorWrites(mId), before);
}

TEST_F(sPadMotorTest, OnlyGamePadsOfTheGamePadKindVibrate) {
    delete mPad;
    mPad = nullptr;
    host::reset();
    const u32 wheel = host::plug(gamePadDesc(gp::SUBTYPE_WHEEL));
    start();
    ASSERT_EQ(pad(0).Kind, sPad::KIND_WHEEL);
    pad(0).mTriggerVibHigh = true;
    frames(130);
    EXPECT_EQ(host::motorWrites(wheel), 0u);
}

TEST_F(sPadMotorTest, VibrationSystemAdjustsTheValues) {
    static u32 seenPad = 99;
    sPad::sLink.isVibrationEnabled = [](u32 padNo) { return padNo == 0; };
    sPad::sLink.adjustVibration = [](u32 padNo, u32& first, u32& second) {
        seenPad = padNo;
        first = 0x1234;
        second = 0x7FFFFFFF; // out of range: held to the motor's range
    };
    frame();
    EXPECT_EQ(seenPad, 0u);
    EXPECT_EQ(host::motors(mId).leftMotor, 0x1234);
    EXPECT_EQ(host::motors(mId).rightMotor, 0xFFFF);
}

TEST_F(sPadMotorTest, DestructionStopsMotorsAndReleasesDevices) {
    const u32 stick = host::plug(joystickDesc());
    mPad->requestRedetection();
    frames(3);
    ASSERT_EQ(pad(1).Kind, sPad::KIND_JOYSTICK);
    pad(0).mVibTime = 600;
    pad(0).mTriggerVibHigh = true;
    frame();
    ASSERT_GT(host::motors(mId).leftMotor, 0);
    delete mPad;
    mPad = nullptr;
    EXPECT_EQ(sPad::get(), nullptr);
    EXPECT_EQ(host::motors(mId).leftMotor, 0);
    EXPECT_EQ(host::openDevices(stick), 0u);
}

// ---------------------------------------------------------------------------
// Force feedback

class sPadForceTest : public sPadJoystickTest {
protected:
    void SetUp() override {
        mForce = true;
        mActuators = (1u << joy::AXIS_X) | (1u << joy::AXIS_Y);
        sPadJoystickTest::SetUp();
    }
};

TEST_F(sPadForceTest, EffectRestartsAfterAcquiringAndCarriesBothMotors) {
    const host::EffectRecord r = host::effect(mId);
    ASSERT_TRUE(r.exists);
    EXPECT_TRUE(r.playing) << "started after the first acquire";
    EXPECT_EQ(r.axisCount, 2u);
    const u32 starts = r.starts;

    host::loseInput(mId, 1);
    frame();
    EXPECT_GT(host::effect(mId).starts, starts) << "restarted after acquiring again";

    pad(0).mVibStartValue = pad(0).mVibEndValue = 0xFFFF;
    pad(0).mVibTime = 600;
    pad(0).mTriggerVibHigh = true;
    frame();
    host::EffectRecord e = host::effect(mId);
    EXPECT_EQ(e.directions[0], 10000);
    EXPECT_EQ(e.directions[1], 0);
    EXPECT_EQ(e.magnitude, 10000);
    pad(0).mTriggerVibLow = true;
    frame();
    e = host::effect(mId);
    EXPECT_EQ(e.directions[1], 10000);
    EXPECT_EQ(e.magnitude, 10000) << "held to the largest force";

    // Stop: the effect stops at once.
    mPad->stopVibrationAll();
    frame();
    EXPECT_FALSE(host::effect(mId).playing);
}

TEST_F(sPadTest, OneActuatorEffectTakesTheDifferenceOfTheMotors) {
    const u32 id = host::plug(joystickDesc("Wheel", true, 1u << joy::AXIS_X));
    start();
    frames(2);
    ASSERT_EQ(pad(0).Ability, sPad::ABILITY_CONSTANT_FORCE | sPad::ABILITY_ACTUATOR_X);
    pad(0).mVibStartValue = pad(0).mVibEndValue = 0x8000;
    pad(0).mVibTime = 600;
    pad(0).mTriggerVibHigh = true;
    frame();
    host::EffectRecord e = host::effect(id);
    EXPECT_EQ(e.axisCount, 1u);
    EXPECT_EQ(e.directions[0], -5000);
    EXPECT_EQ(e.magnitude, 5000);
}

TEST_F(sPadTest, EffectThatCannotBeCreatedLeavesNoForceAbility) {
    const u32 id = host::plug(joystickDesc("Force", true, 0x3));
    host::setEffectFailure(id, true);
    start();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_JOYSTICK);
    EXPECT_EQ(pad(0).Ability, 0u);
    EXPECT_EQ(pad(0).mpEffect, nullptr);
    pad(0).mTriggerVibHigh = true;
    frames(3);
    EXPECT_EQ(pad(0).mMotor.mActive, 0);
}

// ---------------------------------------------------------------------------
// Enumeration cost

TEST_F(sPadTest, EnumerationHappensOnlyAtConstructionAndRedetectionAndNeverWaits) {
    host::plug(gamePadDesc());
    host::plug(joystickDesc());
    const u32 sleeps = mEnv.mClock.mSleeps;
    start();
    const u32 atStart = host::enumerations();
    EXPECT_GT(atStart, 0u);
    frames(50);
    EXPECT_EQ(host::enumerations(), atStart) << "ordinary frames never enumerate";
    mPad->requestRedetection();
    frames(3);
    EXPECT_GT(host::enumerations(), atStart);
    EXPECT_EQ(mEnv.mClock.mSleeps, sleeps) << "nothing on the pad path waits";
}

// ---------------------------------------------------------------------------
// Registration

TEST_F(sPadTest, PropertiesReachEveryPadRecord) {
    start();
    ZtPropertyList list;
    mPad->registerProperties(&list);
    ZtProperty* pads = list.find("mPad");
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->getCount(), sPad::PAD_COUNT);
    pads->index = 7;
    EXPECT_EQ(pads->getObject(), &pad(7));
    for (const char* name : {"mXInput", "mDecideButton", "mCancelButton", "mSysRepeadStDefault", "mSysRepeadNxDefault",
                             "mActive"})
        EXPECT_NE(list.find(name), nullptr) << name;
    EXPECT_EQ(list.find("mDecideButton")->getU32(), 0x4000u);
    EXPECT_EQ(list.find("mCancelButton")->getU32(), 0x2000u);

    ZtPropertyList padList;
    pad(3).registerProperties(&padList);
    for (const char* name : {"detect", "Be_flag", "Pad_no", "Kind", "Socket_no", "Ability", "Input_attr", "Analog_free",
                             "Analog_cross_free", "Trigger_free", "Press_free", "On", "Rx", "Ry", "Rz/RT", "Lx", "Ly",
                             "Lz/LT", "RepeatStartTime", "RepeatTime", "VibLow", "VibHigh", "VibStop", "mVibTime",
                             "mVibStartValue", "mVibEndValue", "mTriggerVibLow", "mTriggerVibHigh", "JoyPadMapping"})
        EXPECT_NE(padList.find(name), nullptr) << name;
    EXPECT_EQ(padList.find("JoyPadMapping")->getObject(), &pad(3).JoyPadMapping);
    EXPECT_EQ(padList.find("Pad_no")->getAsInt(), 3);

    // "detect" attaches the pad again.
    host::plug(gamePadDesc());
    ZtPropertyList firstList;
    pad(0).registerProperties(&firstList);
    firstList.find("detect")->callEvent();
    EXPECT_EQ(pad(0).Kind, sPad::KIND_GAMEPAD);

    sPad::Pad* loose = ztCast<sPad::Pad>(sPad::Pad::DTI.newInstance());
    ASSERT_NE(loose, nullptr);
    EXPECT_EQ(loose->JoyPadMapping.mMap[Map::MAP_A], 0x32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(loose) % 16, 0u);
    delete loose;
}

} // namespace
