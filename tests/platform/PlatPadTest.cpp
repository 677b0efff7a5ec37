#include "platform/PlatPad.h"
#include "platform/PlatWindow.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace joy = plat::joystick;
namespace gp = plat::gamepad;
namespace host = plat::padhost;

class PlatPadTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::windowhost::testReset();
        host::reset();
        plat::WindowClassDesc desc;
        desc.name = u"PadTest";
        desc.proc = &plat::defWindowProc;
        ASSERT_TRUE(plat::registerWindowClass(desc));
        mWindow = plat::createWindow(u"PadTest", u"Main", plat::WS_CAPTION, 0, 0, 640, 480, 0);
        ASSERT_NE(mWindow, plat::kNoWindow);
        mInput = joy::Interface::create(plat::kInputVersion);
        ASSERT_NE(mInput, nullptr);
    }
    void TearDown() override {
        for (joy::Device* d : mDevices) d->release();
        if (mInput != nullptr) mInput->release();
        host::reset();
        plat::windowhost::testReset();
    }

    std::vector<joy::DeviceInfo> list(uint32_t flags) {
        std::vector<joy::DeviceInfo> out(16);
        out.resize(mInput->enumerate(flags, out.data(), uint32_t(out.size())));
        return out;
    }
    // Opens the pad's device as the pad system does: format, exclusive
    // background level, acquired.
    joy::Device* open(uint32_t id, bool acquire = true) {
        joy::Device* device = nullptr;
        for (const joy::DeviceInfo& info : list(joy::ENUM_ATTACHEDONLY)) {
            if (std::string(info.productName) == nameOf(id)) device = mInput->createDevice(info.instance);
        }
        if (device == nullptr) return nullptr;
        mDevices.push_back(device);
        EXPECT_EQ(device->setDataFormat(), plat::DI_OK);
        EXPECT_EQ(device->setCooperativeLevel(mWindow, plat::DISCL_EXCLUSIVE | plat::DISCL_BACKGROUND), plat::DI_OK);
        if (acquire) EXPECT_EQ(device->acquire(), plat::DI_OK);
        return device;
    }
    void close(joy::Device* device) {
        std::erase(mDevices, device);
        device->release();
    }
    uint32_t plugNamed(const char* name, host::FakePad pad = {}) {
        pad.name = name;
        const uint32_t id = host::plug(pad);
        mNames.resize(std::max<size_t>(mNames.size(), id + 1));
        mNames[id] = name;
        return id;
    }
    std::string nameOf(uint32_t id) const { return id < mNames.size() ? mNames[id] : std::string(); }

    plat::WindowHandle mWindow = plat::kNoWindow;
    joy::Interface* mInput = nullptr;
    std::vector<joy::Device*> mDevices;
    std::vector<std::string> mNames;
};

host::FakePad forcePad() {
    host::FakePad p;
    p.constantForce = true;
    p.actuators = (1u << joy::AXIS_X) | (1u << joy::AXIS_Y);
    return p;
}

host::FakePad gamePad(uint16_t vendor = 0x045E, uint16_t product = 0x028E) {
    host::FakePad p;
    p.faces = host::FACE_JOYSTICK | host::FACE_GAMEPAD;
    p.vendorId = vendor;
    p.productId = product;
    return p;
}

// ---------------------------------------------------------------------------
// Joystick face

TEST_F(PlatPadTest, InterfaceNeedsItsVersionAndCanBeMadeToFail) {
    EXPECT_EQ(joy::Interface::create(0x0700), nullptr);
    host::setInterfaceFailure(true);
    EXPECT_EQ(joy::Interface::create(plat::kInputVersion), nullptr);
    host::setInterfaceFailure(false);
    joy::Interface* again = joy::Interface::create(plat::kInputVersion);
    ASSERT_NE(again, nullptr);
    again->release();
}

TEST_F(PlatPadTest, EnumerationListsAttachedPadsWithTheirIdsAndFiltersForceFeedback) {
    const uint32_t plain = plugNamed("Plain", [] {
        host::FakePad p;
        p.vendorId = 0x0F0D;
        p.productId = 0x0092;
        return p;
    }());
    plugNamed("Force", forcePad());
    plugNamed("Both faces", gamePad());
    // Constant force without an actuator is no force feedback.
    host::FakePad noActuator;
    noActuator.constantForce = true;
    plugNamed("No actuator", noActuator);

    std::vector<joy::DeviceInfo> all = list(joy::ENUM_ATTACHEDONLY);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_STREQ(all[0].productName, "Plain");
    EXPECT_EQ(all[0].vendorId(), 0x0F0D);
    EXPECT_EQ(all[0].productId(), 0x0092);
    EXPECT_EQ(all[0].product.data1, 0x00920F0Du) << "vendor in the low, product in the high half";
    EXPECT_STREQ(all[2].productName, "Both faces") << "a game-pad-face pad shows on the joystick face too";
    EXPECT_FALSE(all[0].instance == all[1].instance);

    std::vector<joy::DeviceInfo> force = list(joy::ENUM_ATTACHEDONLY | joy::ENUM_FORCEFEEDBACK);
    ASSERT_EQ(force.size(), 1u);
    EXPECT_STREQ(force[0].productName, "Force");
    EXPECT_TRUE(force[0].forceFeedback);

    // Capacity bounds the copy; unplugged pads are gone.
    joy::DeviceInfo one[1];
    EXPECT_EQ(mInput->enumerate(joy::ENUM_ATTACHEDONLY, one, 1), 1u);
    EXPECT_EQ(mInput->enumerate(joy::ENUM_ATTACHEDONLY, nullptr, 8), 0u);
    ASSERT_TRUE(host::unplug(plain));
    EXPECT_FALSE(host::unplug(plain));
    EXPECT_EQ(list(joy::ENUM_ATTACHEDONLY).size(), 3u);
    EXPECT_EQ(host::enumerations(), 5u);
}

TEST_F(PlatPadTest, DeviceReadsItsStateWithAxesClampedIntoTheirRange) {
    host::FakePad desc;
    desc.axes = (1u << joy::AXIS_X) | (1u << joy::AXIS_Y); // a two-axis stick
    const uint32_t id = plugNamed("Stick", desc);
    joy::Device* d = open(id, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->getAxes(), desc.axes);

    joy::State s;
    EXPECT_EQ(d->poll(), plat::DIERR_NOTACQUIRED);
    EXPECT_EQ(d->getState(s), plat::DIERR_NOTACQUIRED);
    ASSERT_EQ(d->acquire(), plat::DI_OK);
    EXPECT_EQ(d->acquire(), plat::DI_NOEFFECT) << "acquired already";
    EXPECT_EQ(d->setDataFormat(), plat::DIERR_INVALIDPARAM) << "the format is set before acquiring";

    host::setAxis(id, joy::AXIS_X, -20000);
    host::setAxis(id, joy::AXIS_Y, 70000);
    host::setAxis(id, joy::AXIS_Z, 500); // an axis the device lacks
    host::setButton(id, 31, true);
    host::setHat(id, 2, 9000);
    ASSERT_EQ(d->poll(), plat::DI_OK);
    ASSERT_EQ(d->getState(s), plat::DI_OK);
    EXPECT_EQ(s.axes[joy::AXIS_X], 0) << "default range 0-65535";
    EXPECT_EQ(s.axes[joy::AXIS_Y], 65535);
    EXPECT_EQ(s.axes[joy::AXIS_Z], 0);
    EXPECT_EQ(s.buttons[31], joy::kButtonHeld);
    EXPECT_EQ(s.hats[2], 9000u);
    EXPECT_EQ(s.hats[0], joy::kHatCentred);

    EXPECT_EQ(d->setAxisRange(joy::AXIS_X, -32767, 32767), plat::DI_OK);
    EXPECT_EQ(d->setAxisRange(joy::AXIS_Y, -32767, 32767), plat::DI_OK);
    EXPECT_EQ(d->setAxisRange(joy::AXIS_Z, -32767, 32767), plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(d->setAxisRange(joy::AXIS_X, 5, 5), plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(d->setAxisRange(99, -1, 1), plat::DIERR_INVALIDPARAM);
    ASSERT_EQ(d->getState(s), plat::DI_OK);
    EXPECT_EQ(s.axes[joy::AXIS_X], -20000);
    EXPECT_EQ(s.axes[joy::AXIS_Y], 32767);
    int32_t lo = 0, hi = 0;
    ASSERT_TRUE(host::axisRange(id, joy::AXIS_X, lo, hi));
    EXPECT_EQ(lo, -32767);
    EXPECT_EQ(hi, 32767);

    host::setReadFailure(id, true);
    EXPECT_EQ(d->poll(), plat::DI_OK);
    EXPECT_EQ(d->getState(s), joy::DIERR_GENERIC);
}

TEST_F(PlatPadTest, CooperativeLevelNeedsAWindowAndOneOfEachPair) {
    const uint32_t id = plugNamed("Pad");
    joy::Device* d = open(id, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->setCooperativeLevel(plat::kNoWindow, plat::DISCL_EXCLUSIVE | plat::DISCL_BACKGROUND),
              plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(
        d->setCooperativeLevel(mWindow, plat::DISCL_EXCLUSIVE | plat::DISCL_NONEXCLUSIVE | plat::DISCL_BACKGROUND),
        plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(d->setCooperativeLevel(mWindow, plat::DISCL_EXCLUSIVE), plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(host::cooperativeLevel(id), plat::DISCL_EXCLUSIVE | plat::DISCL_BACKGROUND);

    joy::Device* fresh = mInput->createDevice([&] {
        joy::DeviceInfo info;
        EXPECT_EQ(d->getInfo(info), plat::DI_OK);
        return info.instance;
    }());
    ASSERT_NE(fresh, nullptr);
    mDevices.push_back(fresh);
    EXPECT_EQ(fresh->acquire(), plat::DIERR_INVALIDPARAM) << "no data format yet";
}

TEST_F(PlatPadTest, LostInputNeedsAcquiresUntilItComesBack) {
    const uint32_t id = plugNamed("Pad");
    joy::Device* d = open(id);
    ASSERT_NE(d, nullptr);

    host::loseInput(id, 2);
    EXPECT_EQ(d->poll(), plat::DIERR_INPUTLOST) << "reported once";
    EXPECT_EQ(d->poll(), plat::DIERR_NOTACQUIRED);
    EXPECT_EQ(d->acquire(), plat::DIERR_INPUTLOST);
    EXPECT_EQ(d->acquire(), plat::DIERR_INPUTLOST);
    EXPECT_EQ(d->acquire(), plat::DI_OK);
    EXPECT_EQ(d->poll(), plat::DI_OK);

    host::loseInput(id, host::kLostForGood);
    EXPECT_EQ(d->poll(), plat::DIERR_INPUTLOST);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(d->acquire(), plat::DIERR_INPUTLOST);
    EXPECT_FALSE(host::isAcquired(id));
}

TEST_F(PlatPadTest, UnpluggedDeviceLosesItsInputThenReportsUnplugged) {
    const uint32_t id = plugNamed("Pad");
    joy::Device* d = open(id);
    ASSERT_NE(d, nullptr);
    joy::DeviceInfo info;
    ASSERT_EQ(d->getInfo(info), plat::DI_OK);

    ASSERT_TRUE(host::unplug(id));
    EXPECT_EQ(d->poll(), plat::DIERR_INPUTLOST);
    EXPECT_EQ(d->acquire(), plat::DIERR_UNPLUGGED);
    EXPECT_EQ(d->getInfo(info), plat::DIERR_UNPLUGGED);
    EXPECT_EQ(mInput->createDevice(info.instance), nullptr);
    EXPECT_EQ(host::openDevices(id), 1u);
    close(d);
    EXPECT_EQ(host::openDevices(id), 0u);
}

TEST_F(PlatPadTest, ExclusiveOwnerAndBusyPadKeepOthersFromAcquiring) {
    const uint32_t id = plugNamed("Pad");
    joy::Device* first = open(id);
    joy::Device* second = open(id, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->acquire(), plat::DIERR_OTHERAPPHASPRIO);
    EXPECT_EQ(first->unacquire(), plat::DI_OK);
    EXPECT_EQ(second->acquire(), plat::DI_OK);
    EXPECT_EQ(second->unacquire(), plat::DI_OK);

    host::setBusy(id, true);
    EXPECT_EQ(first->acquire(), plat::DIERR_OTHERAPPHASPRIO);
    host::setBusy(id, false);
    EXPECT_EQ(first->acquire(), plat::DI_OK);
}

TEST_F(PlatPadTest, ConstantForceEffectPlaysOnlyWhileAcquiredExclusively) {
    struct Case {
        const char* name;
        bool constantForce;
        uint32_t actuators;
        std::vector<uint32_t> axes;
        bool created;
    };
    const Case cases[] = {
        {"two actuators", true, 0x3, {joy::AXIS_X, joy::AXIS_Y}, true},
        {"one actuator", true, 0x1, {joy::AXIS_X}, true},
        {"axis without actuator", true, 0x1, {joy::AXIS_Y}, false},
        {"no axes", true, 0x3, {}, false},
        {"no constant force", false, 0x3, {joy::AXIS_X}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host::FakePad desc;
        desc.constantForce = c.constantForce;
        desc.actuators = c.actuators;
        const uint32_t id = plugNamed(c.name, desc);
        joy::Device* d = open(id, false);
        ASSERT_NE(d, nullptr);
        int32_t rc = 0;
        joy::Effect* e = d->createConstantForce(c.axes.data(), uint32_t(c.axes.size()), &rc);
        EXPECT_EQ(e != nullptr, c.created);
        EXPECT_EQ(rc == plat::DI_OK, c.created);
        if (e == nullptr) continue;
        EXPECT_TRUE(host::effect(id).exists);
        EXPECT_EQ(e->start(1), joy::DIERR_NOTEXCLUSIVEACQUIRED);
        ASSERT_EQ(d->acquire(), plat::DI_OK);
        const int32_t dirs[2] = {3000, -4000};
        EXPECT_EQ(e->setParameters(dirs, uint32_t(c.axes.size()), 5000), plat::DI_OK);
        EXPECT_EQ(e->setParameters(dirs, uint32_t(c.axes.size()), 10001), plat::DIERR_INVALIDPARAM);
        EXPECT_EQ(e->setParameters(dirs, uint32_t(c.axes.size()) + 1, 5000), plat::DIERR_INVALIDPARAM);
        EXPECT_EQ(e->start(1), plat::DI_OK);
        host::EffectRecord r = host::effect(id);
        EXPECT_TRUE(r.playing);
        EXPECT_EQ(r.magnitude, 5000);
        EXPECT_EQ(r.directions[0], 3000);
        EXPECT_EQ(r.starts, 1u);
        // Losing the input stops it; a failing effect reports it.
        host::loseInput(id, 0);
        EXPECT_EQ(d->poll(), plat::DIERR_INPUTLOST);
        EXPECT_FALSE(host::effect(id).playing);
        ASSERT_EQ(d->acquire(), plat::DI_OK);
        host::setEffectFailure(id, true);
        EXPECT_EQ(e->start(1), joy::DIERR_GENERIC);
        host::setEffectFailure(id, false);
        e->release();
        EXPECT_FALSE(host::effect(id).exists);
    }
}

TEST_F(PlatPadTest, EffectCreationCanBeMadeToFail) {
    const uint32_t id = plugNamed("Force", forcePad());
    joy::Device* d = open(id);
    ASSERT_NE(d, nullptr);
    host::setEffectFailure(id, true);
    const uint32_t axes[] = {joy::AXIS_X};
    int32_t rc = 0;
    EXPECT_EQ(d->createConstantForce(axes, 1, &rc), nullptr);
    EXPECT_EQ(rc, joy::DIERR_GENERIC);
}

TEST_F(PlatPadTest, EffectOfAReleasedDeviceFailsCleanly) {
    const uint32_t id = plugNamed("Force", forcePad());
    joy::Device* d = open(id);
    ASSERT_NE(d, nullptr);
    const uint32_t axes[] = {joy::AXIS_X};
    joy::Effect* e = d->createConstantForce(axes, 1, nullptr);
    ASSERT_NE(e, nullptr);
    close(d);
    const int32_t dir = 1;
    EXPECT_EQ(e->setParameters(&dir, 1, 1), plat::DIERR_INVALIDPARAM);
    EXPECT_EQ(e->start(1), plat::DIERR_INVALIDPARAM);
    e->release();
}

// ---------------------------------------------------------------------------
// Game-pad face

TEST_F(PlatPadTest, GamePadsTakeTheLowestFreeUserIndex) {
    const uint32_t a = host::plug(gamePad());
    const uint32_t b = host::plug(gamePad());
    const uint32_t joystickOnly = host::plug(host::FakePad{});
    EXPECT_EQ(host::userIndex(a), 0);
    EXPECT_EQ(host::userIndex(b), 1);
    EXPECT_EQ(host::userIndex(joystickOnly), -1);
    ASSERT_TRUE(host::unplug(a));
    EXPECT_EQ(host::userIndex(host::plug(gamePad())), 0);
    host::plug(gamePad());
    host::plug(gamePad());
    EXPECT_EQ(host::userIndex(host::plug(gamePad())), -1) << "four users at most";
}

TEST_F(PlatPadTest, GamePadStateAndErrors) {
    const uint32_t id = host::plug(gamePad());
    gp::State s;
    EXPECT_EQ(gp::getState(4, s), gp::ERR_BAD_ARGUMENTS);
    EXPECT_EQ(gp::getState(1, s), gp::ERR_DEVICE_NOT_CONNECTED);
    ASSERT_EQ(gp::getState(0, s), gp::SUCCESS);
    const uint32_t packet = s.packetNumber;

    gp::Gamepad pad;
    pad.buttons = gp::BUTTON_A | gp::DPAD_LEFT;
    pad.leftTrigger = 200;
    pad.thumbLX = -32768;
    pad.thumbRY = 12345;
    host::setGamepad(id, pad);
    ASSERT_EQ(gp::getState(0, s), gp::SUCCESS);
    EXPECT_NE(s.packetNumber, packet);
    EXPECT_EQ(s.pad.buttons, gp::BUTTON_A | gp::DPAD_LEFT);
    EXPECT_EQ(s.pad.leftTrigger, 200);
    EXPECT_EQ(s.pad.thumbLX, -32768);
    EXPECT_EQ(s.pad.thumbRY, 12345);

    ASSERT_TRUE(host::unplug(id));
    EXPECT_EQ(gp::getState(0, s), gp::ERR_DEVICE_NOT_CONNECTED);
}

TEST_F(PlatPadTest, CapabilitiesReportSubTypeAndFlags) {
    host::FakePad wheel = gamePad();
    wheel.subType = gp::SUBTYPE_WHEEL;
    wheel.capsFlags = gp::CAPS_VOICE_SUPPORTED;
    host::plug(wheel);
    gp::Capabilities caps;
    ASSERT_EQ(gp::getCapabilities(0, gp::FLAG_GAMEPAD, caps), gp::SUCCESS);
    EXPECT_EQ(caps.type, gp::DEVTYPE_GAMEPAD);
    EXPECT_EQ(caps.subType, gp::SUBTYPE_WHEEL);
    EXPECT_EQ(caps.flags, gp::CAPS_VOICE_SUPPORTED);
    EXPECT_EQ(gp::getCapabilities(1, gp::FLAG_GAMEPAD, caps), gp::ERR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(gp::getCapabilities(0, 0x8, caps), gp::ERR_BAD_ARGUMENTS);
}

TEST_F(PlatPadTest, MotorsFollowWritesUnlessBusyOrDisabled) {
    const uint32_t id = host::plug(gamePad());
    gp::Vibration v;
    v.leftMotor = 1000;
    v.rightMotor = 65535;
    ASSERT_EQ(gp::setState(0, v), gp::SUCCESS);
    EXPECT_EQ(host::motors(id).leftMotor, 1000);
    EXPECT_EQ(host::motors(id).rightMotor, 65535);
    EXPECT_EQ(host::motorWrites(id), 1u);

    host::setBusy(id, true);
    EXPECT_EQ(gp::setState(0, gp::Vibration{}), gp::ERR_BUSY);
    EXPECT_EQ(host::motors(id).leftMotor, 1000) << "a busy write changes nothing";
    host::setBusy(id, false);

    gp::Gamepad pad;
    pad.buttons = gp::START;
    host::setGamepad(id, pad);
    gp::enable(false);
    EXPECT_FALSE(host::isGamePadFaceEnabled());
    EXPECT_EQ(host::motors(id).rightMotor, 0) << "disabling stops the motors";
    gp::State s;
    ASSERT_EQ(gp::getState(0, s), gp::SUCCESS);
    EXPECT_EQ(s.pad.buttons, 0) << "neutral while disabled";
    gp::enable(true);
    EXPECT_EQ(host::motors(id).rightMotor, 65535) << "enabling sends the last values again";
    EXPECT_EQ(gp::setState(7, v), gp::ERR_BAD_ARGUMENTS);
}

TEST_F(PlatPadTest, GamePadDevicesAreRecognisedByVendorAndProduct) {
    const uint32_t id = host::plug(gamePad(0x045E, 0x028E));
    host::plug(host::FakePad{}); // 0x1234 / 0x0001, joystick face only
    EXPECT_TRUE(gp::isGamePadDevice(0x045E, 0x028E));
    EXPECT_FALSE(gp::isGamePadDevice(0x028E, 0x045E));
    EXPECT_FALSE(gp::isGamePadDevice(0x1234, 0x0001));
    ASSERT_TRUE(host::unplug(id));
    EXPECT_FALSE(gp::isGamePadDevice(0x045E, 0x028E));
}

TEST_F(PlatPadTest, WithoutTheGamePadFaceEveryCallFails) {
    host::plug(gamePad());
    host::setGamePadFaceAvailable(false);
    EXPECT_FALSE(gp::isAvailable());
    gp::State s;
    gp::Capabilities caps;
    EXPECT_NE(gp::getState(0, s), gp::SUCCESS);
    EXPECT_NE(gp::getCapabilities(0, 0, caps), gp::SUCCESS);
    EXPECT_NE(gp::setState(0, gp::Vibration{}), gp::SUCCESS);
}

} // namespace
