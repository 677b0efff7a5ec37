#pragma once
// Pad system.
//
// Turns up to sixteen game controllers into sixteen uniform pad records. A
// controller is read through the game-pad face (user indexes 0-3) or the
// joystick face of the pad layer (platform/PlatPad.h); a joystick-face device
// that also has the game-pad face is skipped there, so each physical pad
// counts once. Every frame each pad is polled and its device state is
// converted through the pad's button map into one 24-bit button word (held,
// previous, newly pressed, released, changed and auto-repeat views), four
// stick axes and two trigger values; the pad's two motors are driven from
// queued vibration ramps.
//
// Attaching: every frame the lowest pad without a device (when all lower
// pads have one) tries the game-pad face; the joystick face is searched only
// at construction and on the re-detection frame, three frames after the
// window reported a change of the device list. A read failure detaches.
//
// Game thread only.

#include "platform/PlatPad.h"
#include "runtime/cSystem.h"

class sPad : public cSystem {
    ZT_OBJECT(sPad)

public:
    static constexpr u32 PAD_COUNT = 16;
    static constexpr u32 MAP_COUNT = 24;
    static constexpr u32 RAMP_COUNT = 8;
    static constexpr u32 DEVICE_SLOT_COUNT = 16;
    // Socket_no of a pad without a user index or device slot.
    static constexpr u32 NO_SOCKET = 16;
    // Acquires tried in one frame while a joystick-face device reports its
    // input lost; a device still lost after them is treated as unplugged.
    static constexpr u32 ACQUIRE_ATTEMPTS = 8;
    // Joystick-face devices looked at per enumeration.
    static constexpr u32 ENUMERATION_CAPACITY = 64;

    // Kind of the attached device.
    enum Kind : u8 {
        KIND_NONE = 0,
        KIND_JOYSTICK = 2,
        KIND_GAMEPAD = 4, // game-pad face, by sub-type from here on
        KIND_ARCADE_STICK = 5,
        KIND_FLIGHT_STICK = 6,
        KIND_WHEEL = 7,
        KIND_DANCE_PAD = 8,
        KIND_GUITAR = 9,
        KIND_DRUM_KIT = 10,
        KIND_OTHER = 11,
    };
    // Input_attr bits.
    static constexpr u32 INPUT_VIBRATION_OFF = 0x02;
    static constexpr u32 INPUT_GAMEPAD = 0x08;
    static constexpr u32 INPUT_JOYSTICK = 0x10;
    static constexpr u32 INPUT_ALL = INPUT_GAMEPAD | INPUT_JOYSTICK;
    // Ability bits.
    static constexpr u32 ABILITY_GAMEPAD = 0x003;
    static constexpr u32 ABILITY_CONSTANT_FORCE = 0x002;
    static constexpr u32 ABILITY_VOICE = 0x020;
    static constexpr u32 ABILITY_ACTUATOR_X = 0x400;
    static constexpr u32 ABILITY_ACTUATOR_Y = 0x800;

    // Bits of the button word.
    enum Button : u32 {
        BUTTON_BACK = 0x000001,
        BUTTON_LSTICK_PUSH = 0x000002,
        BUTTON_RSTICK_PUSH = 0x000004,
        BUTTON_START = 0x000008,
        BUTTON_UP = 0x000010,
        BUTTON_RIGHT = 0x000020,
        BUTTON_DOWN = 0x000040,
        BUTTON_LEFT = 0x000080,
        BUTTON_LB = 0x000100,
        BUTTON_RB = 0x000200,
        BUTTON_LT = 0x000400,
        BUTTON_RT = 0x000800,
        BUTTON_Y = 0x001000,
        BUTTON_B = 0x002000,
        BUTTON_A = 0x004000,
        BUTTON_X = 0x008000,
        BUTTON_LSTICK_UP = 0x010000,
        BUTTON_LSTICK_RIGHT = 0x020000,
        BUTTON_LSTICK_DOWN = 0x040000,
        BUTTON_LSTICK_LEFT = 0x080000,
        BUTTON_RSTICK_UP = 0x100000,
        BUTTON_RSTICK_RIGHT = 0x200000,
        BUTTON_RSTICK_DOWN = 0x400000,
        BUTTON_RSTICK_LEFT = 0x800000,
    };

    // Input codes of the map (one byte per entry; the same byte names a
    // source on either face).
    static constexpr u8 CODE_AXIS_X = 0x00; // positive halves of the axes; + CODE_NEGATIVE
    static constexpr u8 CODE_AXIS_Y = 0x04;
    static constexpr u8 CODE_AXIS_Z = 0x08; // game-pad face: left trigger
    static constexpr u8 CODE_AXIS_RX = 0x0C;
    static constexpr u8 CODE_AXIS_RY = 0x10;
    static constexpr u8 CODE_AXIS_RZ = 0x14; // game-pad face: right trigger
    static constexpr u8 CODE_NEGATIVE = 0x80;
    static constexpr u8 CODE_HAT = 0x20; // + 4 * hat + 64 * direction (0 up, 1 right, 2 down, 3 left)
    static constexpr u8 CODE_BUTTON = 0x30; // + button 0-31
    static constexpr u8 CODE_UNBOUND = 0xFF;
    static constexpr u8 hatCode(u32 hat, u32 direction) { return u8(CODE_HAT + 4 * (hat & 3) + 64 * (direction & 3)); }
    static constexpr u8 buttonCode(u32 button) { return u8(CODE_BUTTON + (button & 31)); }

    // Button map and raw device states of a pad.
    class Map : public ZtObject {
        ZT_OBJECT(Map)

    public:
        enum Entry : u32 {
            MAP_A = 0,
            MAP_B = 1,
            MAP_X = 2,
            MAP_Y = 3,
            MAP_LEFT = 4,
            MAP_RIGHT = 5,
            MAP_UP = 6,
            MAP_DOWN = 7,
            MAP_START = 8,
            MAP_BACK = 9,
            MAP_LT = 10,
            MAP_LB = 11,
            MAP_RT = 12,
            MAP_RB = 13,
            MAP_LSTICK_PUSH = 14,
            MAP_RSTICK_PUSH = 15,
            MAP_LSTICK_VERT_U = 16,
            MAP_LSTICK_VERT_D = 17,
            MAP_LSTICK_HORZ_L = 18,
            MAP_LSTICK_HORZ_R = 19,
            MAP_RSTICK_VERT_U = 20,
            MAP_RSTICK_VERT_D = 21,
            MAP_RSTICK_HORZ_L = 22,
            MAP_RSTICK_HORZ_R = 23,
        };
        // The map every pad starts with.
        static const u8 DEFAULT_MAP[MAP_COUNT];

        Map();
        void registerProperties(ZtPropertyList* list) override;

        plat::joystick::State mJoyState;
        plat::gamepad::State mPadState;
        u8 mMap[MAP_COUNT] = {};
        u32 TriggerType = 0;
    };

    // One vibration ramp: value (8.8 fixed point) moving by slope per
    // millisecond while time remains.
    struct Ramp {
        u8 mActive = 0;
        s32 mRemaining = 0; // ms
        s32 mValue = 0;
        s32 mSlope = 0;
    };
    // The ramps of one motor; its output is the largest value, shifted right by 8.
    struct Channel {
        Ramp mRamp[RAMP_COUNT];
    };
    struct MotorState {
        u8 mActive = 0;
        u8 mIdleFrames = 0;
        u8 mResend = 0;
        u8 mWait = 0; // frames to wait before the next send
    };

    // One pad record.
    class Pad : public ZtObject {
        ZT_OBJECT(Pad)

    public:
        Pad();
        void registerProperties(ZtPropertyList* list) override;

        // Polls the device (or tries to attach one when none is attached);
        // false when nothing was read.
        bool poll(bool detection);
        void detach();
        void readXInput();
        void readDirectInput();
        void updateRepeat();
        // Clears the button words, axes and triggers.
        void clearState();

        // "RepeatStartTime" and "RepeatTime" (the interval).
        u16 getRepeatStartTime() const { return mRepeatStart; }
        void setRepeatStartTime(u16 start);
        u16 getRepeatTime() const { return u16(mRepeatStart - mRepeatReload); }
        void setRepeatTime(u16 interval);

        // Events.
        void detect();
        void vibLow();
        void vibHigh();
        void vibStop() { mStopRequest = 1; }

        bool isGamePadFace() const { return Kind >= KIND_GAMEPAD && Kind <= KIND_OTHER; }

        u8 mInUse = 0;
        u8 Be_flag = 0;
        s8 Pad_no = 0;
        u8 Kind = KIND_NONE;
        u32 Ability = 0;
        u32 Input_attr = 0;
        u32 Socket_no = NO_SOCKET;
        s8 Press_free = 8;
        u8 Trigger_free = 128;
        s16 Analog_free = 16383;
        s16 Analog_cross_free = 86;
        u16 mRepeatStart = 0;
        u16 mRepeatReload = 0;
        u16 mRepeatCount[MAP_COUNT] = {};
        u32 mSentMotor[2] = {};
        MotorState mMotor;
        Channel mChannel[2]; // 0: first motor ("VibHigh"), 1: second motor ("VibLow")
        u32 On = 0;
        u32 Old = 0; // previous
        u32 Trg = 0; // newly pressed
        u32 Rel = 0; // newly released
        u32 Chg = 0; // changed
        u32 Rpt = 0; // auto-repeat pulses
        s32 Rx = 0;
        s32 Ry = 0;
        s32 Lx = 0;
        s32 Ly = 0;
        u8 Rz = 0; // right trigger 0-255
        u8 Lz = 0; // left trigger 0-255
        plat::joystick::Effect* mpEffect = nullptr;
        bool mTriggerVibLow = false;
        bool mTriggerVibHigh = false;
        u16 mVibStartValue = 0x7FFF;
        u16 mVibEndValue = 0xFFFF;
        u16 mVibTime = 60;
        Map JoyPadMapping;
        u8 mStopRequest = 0;

    private:
        // Shared by both readers: the button word, sticks and triggers from
        // the device's readers of a code.
        template <class Reader>
        void convert(const Reader& reader, u8 triggerDown);
    };

    // Hooks of the systems the pad system talks to without owning them;
    // each may stay null.
    struct Link {
        // Input mapping: true while it exists (a change of the device list
        // re-detects pads only while both systems exist).
        bool (*inputMappingExists)() = nullptr;
        // Vibration system: true while it exists and drives pad `padNo`.
        bool (*isVibrationEnabled)(u32 padNo) = nullptr;
        // Vibration system: its per-pad adjustment of the two motor values
        // (0-65535 each, first and second motor), in place.
        void (*adjustVibration)(u32 padNo, u32& first, u32& second) = nullptr;
    };
    static Link sLink;

    sPad();
    ~sPad() override;

    void registerProperties(ZtPropertyList* list) override;
    void reset() override;
    void move() override;
    // Enables or disables the game-pad face (when it is used).
    virtual void enable(bool on);

    // Null for a pad number above 15.
    Pad* getPad(u32 padNo);
    // CODE_UNBOUND for a pad number above 15 or an entry above 23.
    u8 getMapEntry(u32 padNo, u32 entry) const;
    // False (nothing written) for a pad number above 15 or an entry above 23.
    bool setMapEntry(u32 padNo, u8 code, u32 entry);

    // Every pad's motors stop (the application calls it when it loses the focus).
    void stopVibrationAll();
    // The pads are searched again on the third frame from now.
    void requestRedetection() { mRedetectCount = 3; }
    s8 getRedetectCount() const { return mRedetectCount; }

    bool attach(u32 padNo, u32 kinds, bool detection);
    void updateVibration(Pad& pad, u32 padNo);
    // Queues a ramp from `start` to `end` over `frames` frames of the main
    // system's rate; nothing for 0 frames.
    static void addRamp(Channel& channel, u16 start, u16 end, u16 frames);
    // Moves the ramps on by `elapsed` ms; the channel's output (0-65535).
    static u32 updateChannel(Channel& channel, u32 elapsed);

    // Milliseconds of the main timer since the last frame.
    u32 getElapsed() const { return mElapsed; }
    bool isActive() const { return mActive; }
    bool usesGamePadFace() const { return mXInput; }
    // The joystick-face device of a slot; null when none (or no such slot).
    plat::joystick::Device* getDevice(u32 slot) const { return slot < DEVICE_SLOT_COUNT ? mpDevice[slot] : nullptr; }
    // Releases the device of a slot (and forgets it).
    void releaseDevice(u32 slot);

    static sPad* get() { return sInstance; }

    s8 mRedetectCount = -1;
    bool mActive = true;
    u64 mLastTimer = 0;
    u32 mElapsed = 0;
    u32 mSysRepeadStDefault = 340;
    u32 mSysRepeadNxDefault = 100;
    Pad mPad[PAD_COUNT];
    u32 mDecideButton = 0x4000;
    u32 mCancelButton = 0x2000;
    bool mXInput = false;
    u8 mProductName = 0; // a product name was published

private:
    bool attachXInput(Pad& pad, u32 user);
    bool attachDirectInput(Pad& pad);
    // The enumeration step of attachDirectInput for one device.
    void takeDevice(Pad& pad, const plat::joystick::DeviceInfo& info);
    void publishProductName(plat::joystick::Device* device);
    bool sendVibration(Pad& pad, u32 first, u32 second);

    plat::joystick::Interface* mpInput = nullptr;
    plat::joystick::Device* mpDevice[DEVICE_SLOT_COUNT] = {};
    plat::joystick::Guid mDeviceId[DEVICE_SLOT_COUNT] = {};
    bool mTimerStarted = false;

    static sPad* sInstance;
};
