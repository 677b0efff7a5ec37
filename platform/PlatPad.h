#pragma once
// Game controllers: the two faces the pad system reads them through.
//
// Joystick face: an input interface (version 0x0800) that lists the attached
// game controllers (force-feedback devices first when asked) with their
// instance id, product id (vendor and product number) and name; a device
// opened from an instance id has six axes (X, Y, Z, Rx, Ry, Rz), four hats
// and 32 buttons, is set to the extended joystick format and a cooperative
// level, acquired, polled and read, and may play one constant-force effect on
// its force actuators. Result codes keep the values of the input interface
// the engine was written against (DI_OK, DIERR_INPUTLOST ... from
// PlatInput.h, plus the few below).
//
// Game-pad face: up to four pads by user index 0-3, each with a state (the
// button bits, two triggers and four stick axes), capabilities (sub-type and
// flags) and two motors; the whole face can be enabled and disabled. The
// button bits, sub-types and result codes keep the values of the original
// interface.
//
// A device with the game-pad face also shows up on the joystick face. The
// pad system recognises such a device by its vendor and product number
// (gamepad::isGamePadDevice) and skips it there, so each physical pad
// counts once.
//
// Neither face ever waits on the system: enumeration copies the backend's
// current device list (a real backend keeps that list up to date on its own
// thread, from the system's device notifications), and the game-pad check is
// a look-up by vendor and product number. So a call on the game thread costs
// no more than the copy, however slow the system's own device query is.
//
// Headless, tests script everything through padhost: plug and unplug fake
// pads with either or both faces, press buttons, move axes, hats, sticks and
// triggers, and make devices fail (input lost for a number of acquires or for
// good, unplugged, busy, failing reads and effects, no input interface, no
// game-pad face).

#include "platform/PlatInput.h"
#include "platform/PlatWindow.h"

#include <cstdint>

namespace plat {

// ---------------------------------------------------------------------------
// Joystick face

namespace joystick {

enum Axis : uint32_t {
    AXIS_X = 0,
    AXIS_Y = 1,
    AXIS_Z = 2,
    AXIS_RX = 3,
    AXIS_RY = 4,
    AXIS_RZ = 5,
};
constexpr uint32_t kAxisCount = 6;
constexpr uint32_t kAllAxes = (1u << kAxisCount) - 1;
constexpr uint32_t kHatCount = 4;
constexpr uint32_t kButtonCount = 32;

// A hat reads its angle in hundredths of a degree clockwise from up
// (0-35999), or this value while centred.
constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
// Bit of a button's state byte while it is held.
constexpr uint8_t kButtonHeld = 0x80;

// Axis range of a device before setAxisRange.
constexpr int32_t kDefaultRangeMin = 0;
constexpr int32_t kDefaultRangeMax = 65535;

// Enumeration flags.
enum EnumFlags : uint32_t {
    ENUM_ATTACHEDONLY = 0x00000001,
    ENUM_FORCEFEEDBACK = 0x00000100,
};

// Cooperative level flags are plat::DISCL_* (PlatInput.h).

// Result codes beyond those of PlatInput.h.
constexpr int32_t DIERR_GENERIC = int32_t(0x80004005u);
constexpr int32_t DIERR_UNSUPPORTED = int32_t(0x80004001u);
constexpr int32_t DIERR_NOTEXCLUSIVEACQUIRED = int32_t(0x80040205u);

// Largest instance and product name (with the terminator).
constexpr uint32_t kNameSize = 260;

struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    friend bool operator==(const Guid& a, const Guid& b) {
        if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
        for (uint32_t i = 0; i < 8; ++i) {
            if (a.data4[i] != b.data4[i]) return false;
        }
        return true;
    }
};

// One attached game controller as the enumeration reports it.
struct DeviceInfo {
    Guid instance;
    // data1 holds the vendor number in the low and the product number in
    // the high 16 bits.
    Guid product;
    bool forceFeedback = false;
    char productName[kNameSize] = {}; // text in the engine's code page
    char instanceName[kNameSize] = {};

    uint16_t vendorId() const { return uint16_t(product.data1 & 0xFFFF); }
    uint16_t productId() const { return uint16_t(product.data1 >> 16); }
};

// The extended joystick state.
struct State {
    int32_t axes[kAxisCount] = {};
    uint32_t hats[kHatCount] = {kHatCentred, kHatCentred, kHatCentred, kHatCentred};
    uint8_t buttons[kButtonCount] = {}; // kButtonHeld while held
};

class Device;
class Effect;

class Interface {
public:
    // The interface for `version` (kInputVersion only); null on failure.
    static Interface* create(uint32_t version);
    void release();

    // Copies the attached game controllers into `out` (at most `capacity`;
    // with ENUM_FORCEFEEDBACK only those with force feedback) and returns
    // how many were copied. Order: the order they were attached. Never
    // waits on the system (see the top of this file).
    uint32_t enumerate(uint32_t flags, DeviceInfo* out, uint32_t capacity);
    // Opens the attached device with that instance id; null when none is
    // attached.
    Device* createDevice(const Guid& instance);

private:
    Interface() = default;
    ~Interface() = default;
};

class Device {
public:
    // Sets the extended joystick format (State).
    int32_t setDataFormat();
    // Needs a window and exactly one of exclusive/non-exclusive and one of
    // foreground/background.
    int32_t setCooperativeLevel(WindowHandle window, uint32_t flags);
    // Bit i set: the device has axis i.
    uint32_t getAxes();
    // Range of one axis: the values read are clamped into it.
    // DIERR_INVALIDPARAM for an axis the device lacks or minimum >= maximum.
    int32_t setAxisRange(uint32_t axis, int32_t minimum, int32_t maximum);
    // Whether the device can play constant-force effects.
    bool hasConstantForce();
    // Bit i set: axis i has a force actuator.
    uint32_t getActuators();

    // DI_OK; DI_NOEFFECT when acquired already; DIERR_INVALIDPARAM without a
    // data format; DIERR_OTHERAPPHASPRIO while another device object holds
    // it exclusively or it is busy; DIERR_INPUTLOST while its input stays
    // lost; DIERR_UNPLUGGED when it is no longer attached.
    int32_t acquire();
    int32_t unacquire();
    // DI_OK while acquired; DIERR_INPUTLOST once after the input was lost
    // (the device is then no longer acquired); DIERR_NOTACQUIRED.
    int32_t poll();
    // As poll; on DI_OK fills `out` (axes clamped into their ranges).
    // DIERR_GENERIC when a read failure is scripted.
    int32_t getState(State& out);
    // DI_OK and the device's information; DIERR_UNPLUGGED when it is gone.
    int32_t getInfo(DeviceInfo& out);

    // Creates the device's constant-force effect on `axisCount` axes
    // (infinite duration, full gain, magnitude 0, not playing); null with
    // `*result` set when the device has no constant force, an axis has no
    // actuator, the count is 0 or above 2, or creation fails.
    Effect* createConstantForce(const uint32_t* axes, uint32_t axisCount, int32_t* result);
    void release();

private:
    friend class Interface;
    friend class Effect;
    friend struct DeviceAccess; // the headless host's view of its devices
    Device() = default;
    ~Device() = default;

    uint32_t mPad = 0; // host id of the fake pad
    WindowHandle mWindow = kNoWindow;
    uint32_t mLevel = 0;
    bool mHasFormat = false;
    bool mAcquired = false;
    bool mLost = false;
    int32_t mRangeMin[kAxisCount] = {kDefaultRangeMin, kDefaultRangeMin, kDefaultRangeMin,
                                     kDefaultRangeMin, kDefaultRangeMin, kDefaultRangeMin};
    int32_t mRangeMax[kAxisCount] = {kDefaultRangeMax, kDefaultRangeMax, kDefaultRangeMax,
                                     kDefaultRangeMax, kDefaultRangeMax, kDefaultRangeMax};
    Effect* mpEffect = nullptr;
};

class Effect {
public:
    // Direction (one value per axis of the effect) and magnitude (0-10000).
    // DIERR_INVALIDPARAM for another direction count; DIERR_INPUTLOST when
    // the device is gone or lost.
    int32_t setParameters(const int32_t* directions, uint32_t count, int32_t magnitude);
    // Plays the effect; needs the device acquired
    // (DIERR_NOTEXCLUSIVEACQUIRED otherwise).
    int32_t start(uint32_t iterations);
    int32_t stop();
    void release();

private:
    friend class Device;
    Effect() = default;
    ~Effect() = default;

    Device* mpDevice = nullptr;
    uint32_t mAxisCount = 0;
};

} // namespace joystick

// ---------------------------------------------------------------------------
// Game-pad face

namespace gamepad {

constexpr uint32_t kUserCount = 4;

// Button bits of Gamepad::buttons.
enum Button : uint16_t {
    DPAD_UP = 0x0001,
    DPAD_DOWN = 0x0002,
    DPAD_LEFT = 0x0004,
    DPAD_RIGHT = 0x0008,
    START = 0x0010,
    BACK = 0x0020,
    LEFT_THUMB = 0x0040,
    RIGHT_THUMB = 0x0080,
    LEFT_SHOULDER = 0x0100,
    RIGHT_SHOULDER = 0x0200,
    BUTTON_A = 0x1000,
    BUTTON_B = 0x2000,
    BUTTON_X = 0x4000,
    BUTTON_Y = 0x8000,
};

// Result codes.
enum Result : uint32_t {
    SUCCESS = 0,
    ERR_BAD_ARGUMENTS = 160,
    ERR_BUSY = 170,
    ERR_DEVICE_NOT_CONNECTED = 1167,
};

// Capabilities.
constexpr uint32_t FLAG_GAMEPAD = 0x1; // query flag
constexpr uint8_t DEVTYPE_GAMEPAD = 0x01;
enum SubType : uint8_t {
    SUBTYPE_UNKNOWN = 0x00,
    SUBTYPE_GAMEPAD = 0x01,
    SUBTYPE_WHEEL = 0x02,
    SUBTYPE_ARCADE_STICK = 0x03,
    SUBTYPE_FLIGHT_STICK = 0x04,
    SUBTYPE_DANCE_PAD = 0x05,
    SUBTYPE_GUITAR = 0x06,
    SUBTYPE_GUITAR_ALTERNATE = 0x07,
    SUBTYPE_DRUM_KIT = 0x08,
    SUBTYPE_GUITAR_BASS = 0x0B,
    SUBTYPE_ARCADE_PAD = 0x13,
};
enum CapsFlags : uint16_t {
    CAPS_FFB_SUPPORTED = 0x0001,
    CAPS_WIRELESS = 0x0002,
    CAPS_VOICE_SUPPORTED = 0x0004,
};

struct Gamepad {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

struct State {
    uint32_t packetNumber = 0; // changes whenever the pad's state changes
    Gamepad pad;
};

struct Vibration {
    uint16_t leftMotor = 0;  // the low-frequency motor
    uint16_t rightMotor = 0; // the high-frequency motor
};

struct Capabilities {
    uint8_t type = 0;
    uint8_t subType = 0;
    uint16_t flags = 0;
    Gamepad pad;
    Vibration vibration;
};

// Whether the game-pad face exists on this system (it needs a recent
// enough system); without it every call below fails.
bool isAvailable();
// SUCCESS and the state; ERR_BAD_ARGUMENTS for a user index above 3;
// ERR_DEVICE_NOT_CONNECTED when no pad has that index. While the face is
// disabled the state reads as neutral.
uint32_t getState(uint32_t user, State& out);
uint32_t getCapabilities(uint32_t user, uint32_t flags, Capabilities& out);
// Sets both motors; ERR_BUSY while the pad is busy.
uint32_t setState(uint32_t user, const Vibration& vibration);
// Disabling stops the motors (and ignores motor values until enabled
// again); enabling sends the last values again.
void enable(bool on);
// True for a device that has the game-pad face, by its vendor and product
// number (a look-up that never waits on the system).
bool isGamePadDevice(uint16_t vendorId, uint16_t productId);

} // namespace gamepad

// ---------------------------------------------------------------------------
// Headless host: test hooks

namespace padhost {

enum Face : uint32_t {
    FACE_JOYSTICK = 0x1,
    FACE_GAMEPAD = 0x2,
};

// Description of a fake pad.
struct FakePad {
    // A game-pad-face pad normally has both faces, as real ones do.
    uint32_t faces = FACE_JOYSTICK;
    uint16_t vendorId = 0x1234;
    uint16_t productId = 0x0001;
    const char* name = "Test Pad";
    // Joystick face.
    uint32_t axes = joystick::kAllAxes;
    bool constantForce = false;
    uint32_t actuators = 0; // axes with force actuators
    // Game-pad face.
    uint8_t subType = gamepad::SUBTYPE_GAMEPAD;
    uint16_t capsFlags = 0;
};

// Acquire failures of loseInput that never end.
constexpr uint32_t kLostForGood = 0xFFFFFFFFu;

// Everything unplugged, the input interface and the game-pad face
// available and enabled, counters 0.
void reset();
// Attaches a fake pad and returns its id (never 0). A game-pad-face pad
// takes the lowest free user index 0-3 (none when all four are taken).
uint32_t plug(const FakePad& pad);
// Detaches it: open devices lose their input and then report it unplugged;
// the game-pad face reports it not connected. False for an unknown id.
bool unplug(uint32_t id);
// The pad's user index on the game-pad face; -1 when it has none.
int32_t userIndex(uint32_t id);

// Joystick face state (raw values; reads clamp axes into the ranges set).
void setJoystickState(uint32_t id, const joystick::State& state);
void setButton(uint32_t id, uint32_t button, bool held);
void setAxis(uint32_t id, uint32_t axis, int32_t value);
void setHat(uint32_t id, uint32_t hat, uint32_t value);
// Game-pad face state.
void setGamepad(uint32_t id, const gamepad::Gamepad& pad);

// Open devices of the pad lose their input: their next poll reports it and
// the next `acquireFailures` acquires report it too (kLostForGood: every
// acquire).
void loseInput(uint32_t id, uint32_t acquireFailures);
// Busy: joystick acquires report another application's priority, game-pad
// motor writes ERR_BUSY.
void setBusy(uint32_t id, bool busy);
// Joystick reads fail (DIERR_GENERIC).
void setReadFailure(uint32_t id, bool fail);
// Effect creation and effect calls fail (DIERR_GENERIC).
void setEffectFailure(uint32_t id, bool fail);
// joystick::Interface::create fails.
void setInterfaceFailure(bool fail);
// gamepad::isAvailable answers `available`.
void setGamePadFaceAvailable(bool available);

// ---- Inspection ----

// Motors as they run now (0 while the face is disabled).
gamepad::Vibration motors(uint32_t id);
// Successful motor writes to the pad.
uint32_t motorWrites(uint32_t id);
bool isGamePadFaceEnabled();
// Open joystick device objects of the pad.
uint32_t openDevices(uint32_t id);
// Whether some device object of the pad is acquired.
bool isAcquired(uint32_t id);

struct EffectRecord {
    bool exists = false;
    bool playing = false;
    uint32_t axisCount = 0;
    uint32_t axes[2] = {};
    int32_t directions[2] = {};
    int32_t magnitude = 0;
    uint32_t starts = 0;          // successful starts
    uint32_t parameterWrites = 0; // successful setParameters
};
EffectRecord effect(uint32_t id);
// Calls of joystick::Interface::enumerate since reset.
uint32_t enumerations();
// Cooperative level and axis range of the pad's last configured device.
uint32_t cooperativeLevel(uint32_t id);
bool axisRange(uint32_t id, uint32_t axis, int32_t& minimum, int32_t& maximum);

} // namespace padhost

} // namespace plat
