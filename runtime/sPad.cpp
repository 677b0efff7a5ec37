#include "runtime/sPad.h"

#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "framework/ZtString.h"
#include "runtime/sApp.h"
#include "runtime/sMain.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

ZT_DEFINE_CLASS(sPad, cSystem, 0, 0);
ZT_DEFINE_CLASS(sPad::Map, ZtObject, 0, 0);
ZT_DEFINE_CLASS(sPad::Pad, ZtObject, 0, 0);

sPad* sPad::sInstance = nullptr;
sPad::Link sPad::sLink;

const u8 sPad::Map::DEFAULT_MAP[MAP_COUNT] = {
    0x32, 0x31, 0x33, 0x30, 0x3F, 0x3D, 0x3C, 0x3E, // A B X Y, left right up down
    0x39, 0x38, 0x34, 0x36, 0x35, 0x37, 0x3A, 0x3B, // start back, LT LB RT RB, stick pushes
    0x28, 0x2C, 0x20, 0x24,                         // left stick: up down left right on hats 2, 3, 0, 1
    0x08, 0x88, 0x14, 0x94,                         // right stick: +Z -Z +Rz -Rz
};

namespace {

using Map = sPad::Map;
namespace joy = plat::joystick;
namespace gp = plat::gamepad;

// The map entry that feeds each bit of the button word.
constexpr u32 kBitEntry[sPad::MAP_COUNT] = {
    Map::MAP_BACK,          Map::MAP_LSTICK_PUSH,    Map::MAP_RSTICK_PUSH,    Map::MAP_START,
    Map::MAP_UP,            Map::MAP_RIGHT,          Map::MAP_DOWN,           Map::MAP_LEFT,
    Map::MAP_LB,            Map::MAP_RB,             Map::MAP_LT,             Map::MAP_RT,
    Map::MAP_Y,             Map::MAP_B,              Map::MAP_A,              Map::MAP_X,
    Map::MAP_LSTICK_VERT_U, Map::MAP_LSTICK_HORZ_R,  Map::MAP_LSTICK_VERT_D,  Map::MAP_LSTICK_HORZ_L,
    Map::MAP_RSTICK_VERT_U, Map::MAP_RSTICK_HORZ_R,  Map::MAP_RSTICK_VERT_D,  Map::MAP_RSTICK_HORZ_L,
};

constexpr s32 kFullAxis = 32767;
constexpr u32 kMotorMax = 0xFFFF;
// Idle frames after which an idle pad gets its zero state again.
constexpr u8 kIdleRefreshFrames = 120;
// Frames to wait after a failed motor send.
constexpr u8 kResendWait = 2;
// Largest constant-force magnitude of the joystick face.
constexpr s32 kForceMax = 10000;

plat::WindowHandle appWindow() { return sApp::get() != nullptr ? sApp::get()->getWindowHandle() : plat::kNoWindow; }

// ---- Codes ----

bool isButtonCode(u8 code) { return code >= sPad::CODE_BUTTON && code < sPad::CODE_BUTTON + 32; }
bool isHatCode(u8 code) {
    const u8 low = code & 0x3F;
    return !isButtonCode(code) && low >= sPad::CODE_HAT && low < sPad::CODE_HAT + 16 && (low & 3) == 0;
}
bool isAxisCode(u8 code) {
    const u8 low = code & 0x7F;
    return !isButtonCode(code) && low <= sPad::CODE_AXIS_RZ && (low & 3) == 0;
}
// Positive part of a signed value, or of its negation for codes with the
// negative bit.
s32 half(s32 value, u8 code) {
    s64 v = value;
    if ((code & sPad::CODE_NEGATIVE) != 0) v = -v;
    return v > 0 ? s32(std::min<s64>(v, std::numeric_limits<s32>::max())) : 0;
}

// Joystick face readers of a code.
struct JoystickReader {
    const joy::State& state;
    const sPad::Pad& pad;

    bool down(u8 code) const {
        if (isButtonCode(code)) return state.buttons[code - sPad::CODE_BUTTON] > 32;
        if (!isHatCode(code)) return false;
        const s32 angle = s32(state.hats[(code >> 2) & 3]);
        if (angle < 0) return false; // centred
        switch (code >> 6) {
        case 0: return angle < 9000 || angle > 27000;
        case 1: return angle >= 1 && angle <= 17999;
        case 2: return angle >= 9001 && angle <= 26999;
        default: return angle >= 18001 && angle <= 35999;
        }
    }
    s32 analog(u8 code) const {
        if (isButtonCode(code)) return 0;
        if (isHatCode(code)) {
            const s32 angle = s32(state.hats[(code >> 2) & 3]);
            if (angle < 0) return 0;
            const f64 radians = f64(angle) * 2.0 * 3.14159265358979323846 / 36000.0;
            f64 component = 0.0;
            switch (code >> 6) {
            case 0: component = std::cos(radians); break;
            case 1: component = std::sin(radians); break;
            case 2: component = -std::cos(radians); break;
            default: component = -std::sin(radians); break;
            }
            const s32 v = s32(f64(kFullAxis) * component);
            return v > 0 ? v : 0;
        }
        if (isAxisCode(code)) return half(state.axes[(code & 0x7F) >> 2], code);
        return 0;
    }
    s32 threshold(u8 code) const {
        if (isButtonCode(code)) return pad.Press_free;
        if (isHatCode(code)) return pad.Analog_cross_free;
        return pad.Analog_free;
    }
};

// Game-pad face readers of a code.
struct GamePadReader {
    const gp::Gamepad& state;
    const sPad::Pad& pad;

    bool down(u8 code) const {
        if (code >= 0x31 && code <= 0x3A) return (state.buttons >> (code - 0x31)) & 1;
        if (code >= 0x3B && code <= 0x3E) return (state.buttons >> (code - 0x31 + 2)) & 1;
        return false;
    }
    s32 analog(u8 code) const {
        if (isButtonCode(code) || !isAxisCode(code)) return 0;
        s32 v = 0;
        switch (code & 0x7F) {
        case sPad::CODE_AXIS_X: v = state.thumbLX; break;
        case sPad::CODE_AXIS_Y: v = state.thumbLY; break;
        case sPad::CODE_AXIS_Z: v = s32(state.leftTrigger) * 128; break;
        case sPad::CODE_AXIS_RX: v = state.thumbRX; break;
        case sPad::CODE_AXIS_RY: v = state.thumbRY; break;
        default: v = s32(state.rightTrigger) * 128; break;
        }
        return half(v, code);
    }
    s32 threshold(u8 code) const {
        if (isButtonCode(code)) return pad.Press_free;
        if (code == sPad::CODE_AXIS_Z || code == sPad::CODE_AXIS_RZ) return pad.Trigger_free;
        return pad.Analog_free;
    }
};

void clearChannel(sPad::Channel& channel) {
    for (sPad::Ramp& r : channel.mRamp) r = sPad::Ramp{};
}

s32 saturate(s64 v) {
    return s32(std::clamp<s64>(v, std::numeric_limits<s32>::min(), std::numeric_limits<s32>::max()));
}

// sApp's hooks.
void stopVibrationAllLink() {
    if (sPad* pad = sPad::get()) pad->stopVibrationAll();
}
bool redetectPadsLink() {
    sPad* pad = sPad::get();
    if (pad == nullptr || sPad::sLink.inputMappingExists == nullptr || !sPad::sLink.inputMappingExists()) return false;
    pad->requestRedetection();
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Map

sPad::Map::Map() { std::memcpy(mMap, DEFAULT_MAP, sizeof mMap); }

void sPad::Map::registerProperties(ZtPropertyList* list) {
    list->addProperty(ZtProperty::member("TriggerType", ZtProperty::TYPE_U32, this, &TriggerType));
}

// ---------------------------------------------------------------------------
// Pad record

sPad::Pad::Pad() = default;

void sPad::Pad::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    list->addProperty(P::event<&Pad::detect>("detect", P::TYPE_EVENT, this));
    list->addProperty(P::member("Be_flag", P::TYPE_U8, this, &Be_flag));
    list->addProperty(P::member("Pad_no", P::TYPE_S8, this, &Pad_no));
    list->addProperty(P::member("Kind", P::TYPE_U8, this, &Kind));
    list->addProperty(P::member("Socket_no", P::TYPE_U32, this, &Socket_no));
    list->addProperty(P::member("Ability", P::TYPE_U32, this, &Ability));
    list->addProperty(P::member("Input_attr", P::TYPE_U32, this, &Input_attr));
    list->addProperty(P::member("Analog_free", P::TYPE_S16, this, &Analog_free));
    list->addProperty(P::member("Analog_cross_free", P::TYPE_S16, this, &Analog_cross_free));
    list->addProperty(P::member("Trigger_free", P::TYPE_U8, this, &Trigger_free));
    list->addProperty(P::member("Press_free", P::TYPE_S8, this, &Press_free));
    list->addProperty(P::member("On", P::TYPE_U32, this, &On));
    list->addProperty(P::member("Rx", P::TYPE_S32, this, &Rx));
    list->addProperty(P::member("Ry", P::TYPE_S32, this, &Ry));
    list->addProperty(P::member("Rz/RT", P::TYPE_U8, this, &Rz));
    list->addProperty(P::member("Lx", P::TYPE_S32, this, &Lx));
    list->addProperty(P::member("Ly", P::TYPE_S32, this, &Ly));
    list->addProperty(P::member("Lz/LT", P::TYPE_U8, this, &Lz));
    list->addProperty(
        P::accessor<&Pad::getRepeatStartTime, &Pad::setRepeatStartTime>("RepeatStartTime", P::TYPE_U16, this));
    list->addProperty(P::accessor<&Pad::getRepeatTime, &Pad::setRepeatTime>("RepeatTime", P::TYPE_U16, this));
    list->addProperty(P::event<&Pad::vibLow>("VibLow", P::TYPE_EVENT, this));
    list->addProperty(P::event<&Pad::vibHigh>("VibHigh", P::TYPE_EVENT, this));
    list->addProperty(P::event<&Pad::vibStop>("VibStop", P::TYPE_EVENT, this));
    list->addProperty(P::member("mVibTime", P::TYPE_U16, this, &mVibTime));
    list->addProperty(P::member("mVibStartValue", P::TYPE_U16, this, &mVibStartValue));
    list->addProperty(P::member("mVibEndValue", P::TYPE_U16, this, &mVibEndValue));
    list->addProperty(P::member("mTriggerVibLow", P::TYPE_BOOL, this, &mTriggerVibLow));
    list->addProperty(P::member("mTriggerVibHigh", P::TYPE_BOOL, this, &mTriggerVibHigh));
    list->addProperty(P::member("JoyPadMapping", P::TYPE_CLASS, this, &JoyPadMapping));
}

void sPad::Pad::setRepeatStartTime(u16 start) {
    const u16 interval = u16(mRepeatStart - mRepeatReload);
    mRepeatReload = start > interval ? u16(start - interval) : start;
    mRepeatStart = start;
}

void sPad::Pad::setRepeatTime(u16 interval) {
    mRepeatReload = mRepeatStart > interval ? u16(mRepeatStart - interval) : mRepeatStart;
}

void sPad::Pad::detect() {
    sPad* system = sPad::get();
    if (system == nullptr || Pad_no < 0) return;
    system->attach(u32(Pad_no), INPUT_ALL, true);
}

void sPad::Pad::vibLow() {
    addRamp(mChannel[1], mVibStartValue, mVibEndValue, mVibTime);
    mTriggerVibLow = false;
}

void sPad::Pad::vibHigh() {
    addRamp(mChannel[0], mVibStartValue, mVibEndValue, mVibTime);
    mTriggerVibHigh = false;
}

void sPad::Pad::clearState() {
    On = Old = Trg = Rel = Chg = Rpt = 0;
    Rx = Ry = Lx = Ly = 0;
    Rz = Lz = 0;
}

void sPad::Pad::detach() {
    if (isGamePadFace() && Socket_no < gp::kUserCount) gp::setState(Socket_no, gp::Vibration{});
    if (Kind == KIND_JOYSTICK) {
        if (mpEffect != nullptr) mpEffect->release();
        mpEffect = nullptr;
        if (sPad* system = sPad::get()) system->releaseDevice(Socket_no);
    }
    mStopRequest = 0;
    Be_flag = 0;
    Kind = KIND_NONE;
    clearState();
    mMotor = MotorState{};
    clearChannel(mChannel[0]);
    clearChannel(mChannel[1]);
}

bool sPad::Pad::poll(bool detection) {
    sPad* system = sPad::get();
    if (system == nullptr || Pad_no < 0 || u32(Pad_no) >= PAD_COUNT) return false;

    if (Kind == KIND_NONE) {
        // Pads fill from the lowest number up.
        for (u32 i = 0; i < u32(Pad_no); ++i) {
            if (system->mPad[i].Be_flag == 0) return true;
        }
        system->attach(u32(Pad_no), Input_attr, detection);
        return true;
    }

    if (Kind == KIND_JOYSTICK) {
        joy::Device* device = system->getDevice(Socket_no);
        if (device == nullptr) {
            Kind = KIND_NONE;
            Be_flag = 0;
            return false;
        }
        if (device->poll() == plat::DI_OK) {
            if (device->getState(JoyPadMapping.mJoyState) != plat::DI_OK) return false;
            if (system->isActive())
                readDirectInput();
            else
                clearState();
            return true;
        }
        // Acquire again while the input is lost, a bounded number of times.
        s32 rc = plat::DIERR_INPUTLOST;
        for (u32 attempt = 0; attempt < ACQUIRE_ATTEMPTS && rc == plat::DIERR_INPUTLOST; ++attempt)
            rc = device->acquire();
        if (rc == plat::DI_OK) {
            if ((Ability & ABILITY_CONSTANT_FORCE) != 0 && mpEffect != nullptr) mpEffect->start(1);
        } else if (rc == plat::DI_NOEFFECT || rc == plat::DIERR_UNPLUGGED || rc == plat::DIERR_INPUTLOST) {
            // A device whose input stays lost is treated as unplugged.
            detach();
        }
        return false;
    }

    // Game-pad face.
    if (Socket_no >= gp::kUserCount || gp::getState(Socket_no, JoyPadMapping.mPadState) != gp::SUCCESS) {
        detach();
        return false;
    }
    if (system->isActive())
        readXInput();
    else
        clearState();
    return true;
}

template <class Reader>
void sPad::Pad::convert(const Reader& reader, u8 triggerDown) {
    const u8* map = JoyPadMapping.mMap;
    Old = On;
    u32 on = 0;
    for (u32 bit = 0; bit < MAP_COUNT; ++bit) {
        const u8 code = map[kBitEntry[bit]];
        if (reader.down(code) || reader.analog(code) > reader.threshold(code)) on |= 1u << bit;
    }
    On = on;

    // A stick: the analog difference, or the digital one when that is 0.
    auto axis = [&](u32 positive, u32 negative) {
        const s32 v = reader.analog(map[positive]) - reader.analog(map[negative]);
        if (v != 0) return v;
        return (s32(reader.down(map[positive])) - s32(reader.down(map[negative]))) * kFullAxis;
    };
    Lx = axis(Map::MAP_LSTICK_HORZ_R, Map::MAP_LSTICK_HORZ_L);
    Ly = axis(Map::MAP_LSTICK_VERT_U, Map::MAP_LSTICK_VERT_D);
    Rx = axis(Map::MAP_RSTICK_HORZ_R, Map::MAP_RSTICK_HORZ_L);
    Ry = axis(Map::MAP_RSTICK_VERT_U, Map::MAP_RSTICK_VERT_D);

    // A trigger: the analog value / 128 (at most 255), or a fixed value
    // for a held digital input.
    auto trigger = [&](u32 entry) -> u8 {
        const s32 v = reader.analog(map[entry]) / 128;
        if (v != 0) return u8(std::min(v, 255));
        return reader.down(map[entry]) ? triggerDown : 0;
    };
    Lz = trigger(Map::MAP_LT);
    Rz = trigger(Map::MAP_RT);

    Chg = On ^ Old;
    Trg = Chg & On;
    Rel = Chg & ~On;
    Rpt = 0;
    updateRepeat();
}

void sPad::Pad::readDirectInput() { convert(JoystickReader{JoyPadMapping.mJoyState, *this}, 255); }

void sPad::Pad::readXInput() { convert(GamePadReader{JoyPadMapping.mPadState.pad, *this}, 128); }

void sPad::Pad::updateRepeat() {
    const sPad* system = sPad::get();
    const u32 elapsed = system != nullptr ? system->getElapsed() : 0;
    for (u32 bit = 0; bit < MAP_COUNT; ++bit) {
        if ((On & (1u << bit)) == 0) {
            mRepeatCount[bit] = 0;
            continue;
        }
        const u64 count = u64(mRepeatCount[bit]) + elapsed;
        if (count >= mRepeatStart) {
            mRepeatCount[bit] = mRepeatReload;
            Rpt |= 1u << bit;
        } else {
            mRepeatCount[bit] = u16(std::min<u64>(count, 0xFFFF));
        }
    }
    Rpt |= Trg;
}

// ---------------------------------------------------------------------------
// System

sPad::sPad() {
    for (u32 i = 0; i < PAD_COUNT; ++i) mPad[i].Pad_no = s8(i);
    sInstance = this;
    mRedetectCount = -1;
    mActive = true;
    mXInput = gp::isAvailable();
    mpInput = joy::Interface::create(plat::kInputVersion);
    mSysRepeadStDefault = 340;
    mSysRepeadNxDefault = 100;
    mDecideButton = 0x4000;
    mCancelButton = 0x2000;
    sApp::sLink.stopVibrationAll = &stopVibrationAllLink;
    sApp::sLink.redetectPads = &redetectPadsLink;
    for (u32 i = 0; i < PAD_COUNT; ++i) attach(i, INPUT_ALL, true);
}

sPad::~sPad() {
    for (Pad& pad : mPad) {
        if (pad.isGamePadFace() && mXInput && pad.Socket_no < gp::kUserCount)
            gp::setState(pad.Socket_no, gp::Vibration{});
        if (pad.mpEffect != nullptr) pad.mpEffect->release();
        pad.mpEffect = nullptr;
    }
    for (u32 slot = 0; slot < DEVICE_SLOT_COUNT; ++slot) releaseDevice(slot);
    if (mpInput != nullptr) mpInput->release();
    mpInput = nullptr;
    if (sInstance == this) sInstance = nullptr;
    for (Pad& pad : mPad) pad.detach();
    if (sApp::sLink.stopVibrationAll == &stopVibrationAllLink) sApp::sLink.stopVibrationAll = nullptr;
    if (sApp::sLink.redetectPads == &redetectPadsLink) sApp::sLink.redetectPads = nullptr;
}

void sPad::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    using P = ZtProperty;
    list->addProperty(P::member("mXInput", P::TYPE_BOOL, this, &mXInput));
    list->addProperty(P::member("mDecideButton", P::TYPE_U32, this, &mDecideButton));
    list->addProperty(P::member("mCancelButton", P::TYPE_U32, this, &mCancelButton));
    list->addProperty(P::member("mSysRepeadStDefault", P::TYPE_U32, this, &mSysRepeadStDefault));
    list->addProperty(P::member("mSysRepeadNxDefault", P::TYPE_U32, this, &mSysRepeadNxDefault));
    list->addProperty(P::memberArray("mPad", P::TYPE_CLASS, this, mPad));
    list->addProperty(P::member("mActive", P::TYPE_BOOL, this, &mActive));
}

void sPad::reset() {}

void sPad::enable(bool on) {
    if (mXInput) gp::enable(on);
}

sPad::Pad* sPad::getPad(u32 padNo) { return padNo < PAD_COUNT ? &mPad[padNo] : nullptr; }

u8 sPad::getMapEntry(u32 padNo, u32 entry) const {
    if (padNo >= PAD_COUNT || entry >= MAP_COUNT) return CODE_UNBOUND;
    return mPad[padNo].JoyPadMapping.mMap[entry];
}

bool sPad::setMapEntry(u32 padNo, u8 code, u32 entry) {
    if (padNo >= PAD_COUNT || entry >= MAP_COUNT) return false;
    mPad[padNo].JoyPadMapping.mMap[entry] = code;
    return true;
}

void sPad::stopVibrationAll() {
    for (Pad& pad : mPad) pad.mStopRequest = 1;
}

void sPad::releaseDevice(u32 slot) {
    if (slot >= DEVICE_SLOT_COUNT || mpDevice[slot] == nullptr) return;
    mpDevice[slot]->unacquire();
    mpDevice[slot]->release();
    mpDevice[slot] = nullptr;
    mDeviceId[slot] = joy::Guid{};
}

void sPad::move() {
    // 1. Elapsed milliseconds of the main timer (0 on the first frame, and
    // when the timer was started over).
    const sMain* main = sMain::get();
    const u64 timer = main != nullptr ? main->mTimer : 0;
    mElapsed = mTimerStarted && timer > mLastTimer ? u32(std::min<u64>(timer - mLastTimer, 0xFFFFFFFFu)) : 0;
    mLastTimer = timer;
    mTimerStarted = true;

    // 2. Re-detection countdown.
    if (mRedetectCount >= 0) --mRedetectCount;
    const bool detection = mRedetectCount == 0;

    // 3. Poll and vibrate.
    for (u32 i = 0; i < PAD_COUNT; ++i) {
        Pad& pad = mPad[i];
        if (pad.mInUse == 0) continue;
        if (!pad.poll(detection)) continue;
        if (pad.mTriggerVibHigh) {
            addRamp(pad.mChannel[0], pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibHigh = false;
        }
        if (pad.mTriggerVibLow) {
            addRamp(pad.mChannel[1], pad.mVibStartValue, pad.mVibEndValue, pad.mVibTime);
            pad.mTriggerVibLow = false;
        }
        updateVibration(pad, i);
    }
}

// ---------------------------------------------------------------------------
// Attaching

bool sPad::attach(u32 padNo, u32 kinds, bool detection) {
    if (padNo >= PAD_COUNT) return false;
    Pad& pad = mPad[padNo];
    if (pad.Be_flag != 0) pad.detach();
    const s8 oldPadNo = pad.Pad_no;
    const u32 oldSocket = pad.Socket_no;
    pad.Pad_no = s8(padNo);

    // The lowest user index that no other pad holds and that has a pad.
    u32 user = NO_SOCKET;
    if (mXInput && (kinds & INPUT_GAMEPAD) != 0) {
        for (u32 k = 0; k < NO_SOCKET && user == NO_SOCKET; ++k) {
            bool held = false;
            for (u32 j = 0; j < PAD_COUNT; ++j) {
                const Pad& other = mPad[j];
                if (j != padNo && other.mInUse != 0 && other.isGamePadFace() && other.Socket_no == k) held = true;
            }
            gp::State state;
            if (!held && gp::getState(k, state) == gp::SUCCESS) user = k;
        }
    }

    if ((kinds & INPUT_GAMEPAD) != 0 && attachXInput(pad, user)) {
        pad.Be_flag = 1;
    } else if ((kinds & INPUT_JOYSTICK) != 0 && detection) {
        u32 slot = NO_SOCKET;
        for (u32 s = 0; s < DEVICE_SLOT_COUNT && slot == NO_SOCKET; ++s) {
            bool held = false;
            for (u32 j = 0; j < PAD_COUNT; ++j) {
                const Pad& other = mPad[j];
                if (j != padNo && other.mInUse != 0 && other.Kind == KIND_JOYSTICK && other.Socket_no == s) held = true;
            }
            if (!held) slot = s;
        }
        pad.Socket_no = slot;
        if (attachDirectInput(pad)) {
            pad.Be_flag = 1;
        } else {
            pad.Kind = KIND_NONE;
            pad.Be_flag = 0;
        }
    }

    pad.Input_attr = kinds;
    if (pad.Be_flag == 0) {
        pad.mInUse = (kinds & INPUT_ALL) != 0 ? 1 : 0;
        pad.Socket_no = oldSocket;
        pad.Pad_no = oldPadNo;
        return false;
    }

    pad.mInUse = 1;
    pad.Pad_no = s8(padNo);
    pad.clearState();
    pad.mRepeatStart = u16(std::min<u32>(mSysRepeadStDefault, 0xFFFF));
    pad.mRepeatReload = u16(pad.mRepeatStart - std::min<u32>(pad.mRepeatStart, mSysRepeadNxDefault));
    std::fill(std::begin(pad.mRepeatCount), std::end(pad.mRepeatCount), u16(0));
    pad.mMotor = MotorState{};
    clearChannel(pad.mChannel[0]);
    clearChannel(pad.mChannel[1]);
    return true;
}

bool sPad::attachXInput(Pad& pad, u32 user) {
    if (!mXInput || user >= gp::kUserCount) return false;
    gp::Capabilities caps;
    if (gp::getCapabilities(user, gp::FLAG_GAMEPAD, caps) != gp::SUCCESS) return false;
    // Kinds 4-11 in this order of sub-types.
    static constexpr u8 kSubTypes[] = {gp::SUBTYPE_GAMEPAD,    gp::SUBTYPE_ARCADE_STICK, gp::SUBTYPE_FLIGHT_STICK,
                                       gp::SUBTYPE_WHEEL,      gp::SUBTYPE_DANCE_PAD,    gp::SUBTYPE_GUITAR,
                                       gp::SUBTYPE_DRUM_KIT,   gp::SUBTYPE_UNKNOWN};
    u32 position = 0;
    while (position < std::size(kSubTypes) && kSubTypes[position] != caps.subType) ++position;
    if (position == std::size(kSubTypes)) return false;
    pad.Ability = caps.subType == gp::SUBTYPE_GAMEPAD ? ABILITY_GAMEPAD : 0;
    if ((caps.flags & gp::CAPS_VOICE_SUPPORTED) != 0) pad.Ability |= ABILITY_VOICE;
    pad.Kind = u8(KIND_GAMEPAD + position);
    pad.Socket_no = user;
    return true;
}

void sPad::takeDevice(Pad& pad, const joy::DeviceInfo& info) {
    // A device with the game-pad face is read there.
    if (mXInput && gp::isGamePadDevice(info.vendorId(), info.productId())) return;
    for (u32 s = 0; s < DEVICE_SLOT_COUNT; ++s) {
        if (mpDevice[s] != nullptr && mDeviceId[s] == info.instance) return;
    }
    if (pad.Kind != KIND_NONE) return;
    const u32 slot = pad.Socket_no;
    if (slot >= DEVICE_SLOT_COUNT || mpDevice[slot] != nullptr) return;
    mpDevice[slot] = mpInput->createDevice(info.instance);
    if (mpDevice[slot] == nullptr) return;
    mDeviceId[slot] = info.instance;
    pad.Kind = KIND_JOYSTICK;
}

bool sPad::attachDirectInput(Pad& pad) {
    // Every slot may be taken: then there is nowhere to put a device.
    if (mpInput == nullptr || pad.Socket_no >= DEVICE_SLOT_COUNT) return false;
    pad.Ability = 0; // what a previous device could do does not carry over

    // Force-feedback devices first, then any.
    joy::DeviceInfo list[ENUMERATION_CAPACITY];
    u32 n = mpInput->enumerate(joy::ENUM_ATTACHEDONLY | joy::ENUM_FORCEFEEDBACK, list, ENUMERATION_CAPACITY);
    for (u32 i = 0; i < n; ++i) takeDevice(pad, list[i]);
    if (pad.Kind == KIND_NONE) {
        n = mpInput->enumerate(joy::ENUM_ATTACHEDONLY, list, ENUMERATION_CAPACITY);
        for (u32 i = 0; i < n; ++i) takeDevice(pad, list[i]);
    }

    joy::Device* device = getDevice(pad.Socket_no);
    if (pad.Kind != KIND_JOYSTICK || pad.Be_flag != 0 || device == nullptr) return false;

    device->setDataFormat();
    device->setCooperativeLevel(appWindow(), plat::DISCL_EXCLUSIVE | plat::DISCL_BACKGROUND);
    const u32 axes = device->getAxes();
    for (u32 a = 0; a < joy::kAxisCount; ++a) {
        if ((axes & (1u << a)) != 0) device->setAxisRange(a, -kFullAxis, kFullAxis);
    }
    if (device->hasConstantForce()) {
        pad.Ability |= ABILITY_CONSTANT_FORCE;
        const u32 actuators = device->getActuators();
        if ((actuators & (1u << joy::AXIS_X)) != 0) pad.Ability |= ABILITY_ACTUATOR_X;
        if ((actuators & (1u << joy::AXIS_Y)) != 0) pad.Ability |= ABILITY_ACTUATOR_Y;
    }
    if ((pad.Ability & ABILITY_CONSTANT_FORCE) != 0) {
        u32 effectAxes[2] = {};
        u32 count = 0;
        if ((pad.Ability & ABILITY_ACTUATOR_X) != 0) effectAxes[count++] = joy::AXIS_X;
        if ((pad.Ability & ABILITY_ACTUATOR_Y) != 0) effectAxes[count++] = joy::AXIS_Y;
        s32 rc = plat::DI_OK;
        pad.mpEffect = device->createConstantForce(effectAxes, count, &rc);
        if (pad.mpEffect != nullptr) {
            // Plays once the device is acquired (the poll restarts it then).
            pad.mpEffect->start(1);
        } else {
            pad.Ability &= ~(ABILITY_CONSTANT_FORCE | ABILITY_ACTUATOR_X | ABILITY_ACTUATOR_Y);
        }
    }
    publishProductName(device);
    return true;
}

void sPad::publishProductName(joy::Device* device) {
    joy::DeviceInfo info;
    if (device->getInfo(info) != plat::DI_OK) return;
    info.productName[sizeof info.productName - 1] = '\0';
    if (sApp* app = sApp::get()) app->setGroupText(sApp::GROUP_JOYPAD, info.productName);
    const ZtString stored = gZtRegistry.readString("JOYPAD", "ProductName");
    if (std::strcmp(stored.c_str(), info.productName) != 0)
        gZtRegistry.writeString("JOYPAD", "ProductName", info.productName);
    mProductName = 1;
}

// ---------------------------------------------------------------------------
// Vibration

void sPad::addRamp(Channel& channel, u16 start, u16 end, u16 frames) {
    if (frames == 0) return;
    const sMain* main = sMain::get();
    const f64 fps = main != nullptr ? f64(main->mFps) : 60.0;
    // At least 1 ms (the slope divides by it), at most what an s32 holds.
    f64 ms = std::trunc(f64(frames) * 1000.0 / fps);
    if (!(ms >= 1.0)) ms = 1.0;
    if (ms > 2147483647.0) ms = 2147483647.0;
    const s32 duration = s32(ms);

    Ramp* target = nullptr;
    for (Ramp& r : channel.mRamp) {
        if (r.mActive == 0) {
            target = &r;
            break;
        }
    }
    if (target == nullptr) {
        Ramp* shortest = &channel.mRamp[0];
        for (Ramp& r : channel.mRamp) {
            if (r.mRemaining < shortest->mRemaining) shortest = &r;
        }
        if (shortest->mRemaining >= duration) return;
        target = shortest;
    }
    target->mActive = 1;
    target->mRemaining = duration;
    target->mValue = s32(start) * 256;
    target->mSlope = ((s32(end) - s32(start)) * 256) / duration;
}

u32 sPad::updateChannel(Channel& channel, u32 elapsed) {
    s32 best = 0;
    bool any = false;
    for (Ramp& r : channel.mRamp) {
        if (r.mActive == 0) continue;
        const s64 remaining = s64(r.mRemaining) - s64(elapsed);
        if (remaining <= 0) {
            r.mActive = 0;
            r.mRemaining = 0;
        } else {
            r.mRemaining = s32(remaining);
        }
        r.mValue = saturate(s64(r.mValue) + s64(r.mSlope) * s64(elapsed));
        if (!any || r.mValue > best) best = r.mValue;
        any = true;
    }
    // A step past the end of a ramp may overshoot: the motor range holds.
    return u32(std::clamp<s32>(best >> 8, 0, s32(kMotorMax)));
}

bool sPad::sendVibration(Pad& pad, u32 first, u32 second) {
    pad.mSentMotor[0] = first;
    pad.mSentMotor[1] = second;
    if (pad.Kind != KIND_JOYSTICK) {
        gp::Vibration v;
        v.leftMotor = u16(first);
        v.rightMotor = u16(second);
        return gp::setState(pad.Socket_no, v) == gp::SUCCESS;
    }
    if (pad.mpEffect == nullptr) return false;
    const s32 a = s32(u64(first) * kForceMax / kMotorMax);
    const s32 b = s32(u64(second) * kForceMax / kMotorMax);
    s32 directions[2] = {};
    u32 count = 0;
    s32 magnitude = 0;
    if ((pad.Ability & ABILITY_ACTUATOR_X) != 0 && (pad.Ability & ABILITY_ACTUATOR_Y) != 0) {
        directions[0] = a;
        directions[1] = b;
        count = 2;
        magnitude = s32(std::sqrt(f64(a) * a + f64(b) * b));
    } else {
        directions[0] = b - a;
        count = 1;
        magnitude = std::abs(b - a);
    }
    // Both motors full would ask for more than the largest force.
    magnitude = std::min(magnitude, kForceMax);
    if (pad.mpEffect->setParameters(directions, count, magnitude) != plat::DI_OK) return false;
    return pad.mpEffect->start(1) == plat::DI_OK;
}

void sPad::updateVibration(Pad& pad, u32 padNo) {
    if (padNo >= PAD_COUNT) return;
    const bool gamePad = pad.Kind == KIND_GAMEPAD && mXInput;
    const bool joystick =
        pad.Kind == KIND_JOYSTICK && (pad.Ability & ABILITY_CONSTANT_FORCE) != 0 && pad.mpEffect != nullptr;
    if (!gamePad && !joystick) return;
    MotorState& motor = pad.mMotor;

    // 1. Stop request.
    if (pad.mStopRequest != 0) {
        clearChannel(pad.mChannel[0]);
        clearChannel(pad.mChannel[1]);
        motor.mActive = 0;
        motor.mResend = 0;
        if (gamePad) {
            const u32 rc = gp::setState(pad.Socket_no, gp::Vibration{});
            if (rc == gp::SUCCESS || rc == gp::ERR_BUSY) pad.mStopRequest = 0;
        } else {
            // The effect stops now, not at the next idle refresh.
            pad.mpEffect->stop();
            pad.mStopRequest = 0;
        }
    }

    // 2. Waiting after a failed send; vibration switched off.
    if (motor.mWait > 0) {
        --motor.mWait;
        return;
    }
    if ((pad.Input_attr & INPUT_VIBRATION_OFF) != 0) return;

    // 3. Channel outputs, through the vibration system's adjustment.
    u32 first = updateChannel(pad.mChannel[0], mElapsed);
    u32 second = updateChannel(pad.mChannel[1], mElapsed);
    if (sLink.isVibrationEnabled != nullptr && sLink.adjustVibration != nullptr && sLink.isVibrationEnabled(padNo)) {
        sLink.adjustVibration(padNo, first, second);
        first = std::min(first, kMotorMax);
        second = std::min(second, kMotorMax);
    }

    // 4. Whether to send.
    const bool zero = first == 0 && second == 0;
    bool send = false;
    if (motor.mActive == 0) {
        if (zero) {
            if (++motor.mIdleFrames > kIdleRefreshFrames) send = true;
        } else {
            motor.mActive = 1;
            send = true;
        }
    } else {
        send = true;
        if (zero) motor.mActive = 0;
    }
    if (motor.mResend != 0) {
        send = true;
        motor.mResend = 0;
    }
    if (!send) return;

    // 5-6. Send.
    if (!sendVibration(pad, first, second)) {
        motor.mResend = 1;
        motor.mWait = kResendWait;
    }
    motor.mIdleFrames = 0;
}
