#pragma once
// Vibration system.
//
// Plays vibrations: short, data-driven effects that rumble the two motors of
// game pads and shake cameras. A vibration starts from an entry of a
// vibration list resource (rVibration), either plainly, at a fixed position
// or following a unit's joint; a positional one falls off with the distance
// to each pad's or view's camera. Up to SLOT_NUM vibrations run at once.
// Every frame move advances them and combines them into one pair of motor
// strengths per pad (PAD_NUM pads) and one pair of shake vectors per view
// (VIEW_NUM views). The pad system reads the motor strengths through
// sPad::sLink, the camera system the shaken view through
// sCamera::sVibrationLink; both links are filled while a vibration system
// exists.
//
// Data block of the list resource (little-endian words):
//   entries of 16 bytes, one per list number:
//     +0 u32: bits 0-7 pad part type (1 = present), bits 8-31 offset of the
//             pad record in the block (0 = none)
//     +4 u32: the same for the camera part
//     +8 8 bytes the system does not read
//   pad record (11 words): 0 flags (bit 31 positional), 2 near distance,
//     3 far distance, 4-6 first motor start, end (f32) and length in frames
//     (u32), 8-10 the same for the second motor
//   camera record (11 words): 0 flags (bit 31 positional), 2 near, 3 far,
//     4-6 amplitude (x, y, z), 7 scale of the second shake vector, 8 period
//     in frames, 9 length in frames, 10 fade-out frames at the end
// A part whose record does not lie wholly inside the block counts as absent.
//
// Requests, stops and the frame update take the system lock; the outputs are
// written once per frame by move on the game thread.

#include "framework/ZtMatrix.h"
#include "framework/ZtVector.h"
#include "runtime/cSystem.h"
#include "runtime/cUnitRef.h"

class cResource;
class cUnit;
class rVibration;
class uCamera;

class sVibration : public cSystem {
    ZT_OBJECT(sVibration)

public:
    static constexpr u32 SLOT_NUM = 8;
    static constexpr u32 PAD_NUM = 16;
    static constexpr u32 VIEW_NUM = 8;
    // Pads and views a slot's masks reach (bits 0-7).
    static constexpr u32 MASK_BITS = 8;
    static constexpr u32 ENTRY_SIZE = 16;
    static constexpr u32 RECORD_WORDS = 11;
    // Vibration ids wrap within 31 bits.
    static constexpr u32 ID_MASK = 0x7FFFFFFF;

    // Tool request types ("mVibReqType").
    enum : u32 {
        REQUEST_PLAIN = 0,
        REQUEST_AT_POSITION = 1,
        REQUEST_ON_UNIT = 2,
    };
    // Active bits of a slot.
    static constexpr u8 ACTIVE_PAD = 0x1;
    static constexpr u8 ACTIVE_CAMERA = 0x2;
    // Part states (first motor, second motor, camera).
    static constexpr u32 PART_RUNNING = 1;
    static constexpr u32 PART_DONE = 2;
    // Finish state.
    static constexpr u32 FINISH_FADING = 1;
    // Listener modes.
    static constexpr u32 LISTENER_NONE = 0;   // no distance falloff
    static constexpr u32 LISTENER_CAMERA = 1; // the cameras of the views
    static constexpr u32 LISTENER_FIXED = 2;  // the slot's listener position
    static constexpr u32 LISTENER_UNIT = 3;   // a followed unit's joint
    // Source modes.
    static constexpr u32 SOURCE_NONE = 0;
    static constexpr u32 SOURCE_FIXED = 2;
    static constexpr u32 SOURCE_UNIT = 3;

    // A pad record as read from the block.
    struct PadRecord {
        bool mPositional = false;
        f32 mNear = 0.f;
        f32 mFar = 0.f;
        f32 mStart[2] = {};
        f32 mEnd[2] = {};
        u32 mLength[2] = {};
    };
    // A camera record as read from the block.
    struct CameraRecord {
        bool mPositional = false;
        f32 mNear = 0.f;
        f32 mFar = 0.f;
        ZtVector3 mAmplitude;
        f32 mScale = 0.f;
        u32 mPeriod = 0;
        u32 mLength = 0;
        u32 mFade = 0;
    };

    // One running vibration.
    struct Slot {
        // Back to the idle state (the list reference must be released first).
        void clear();

        u32 getMotorState(u32 motor) const { return (mState >> (4 * motor)) & 0xF; }
        void setMotorState(u32 motor, u32 s) { setBits(4 * motor, s); }
        u32 getCameraState() const { return (mState >> 8) & 0xF; }
        void setCameraState(u32 s) { setBits(8, s); }
        u32 getFinishState() const { return (mState >> 12) & 0xF; }
        void setFinishState(u32 s) { setBits(12, s); }
        u32 getListenerMode() const { return (mState >> 24) & 0xF; }
        void setListenerMode(u32 m) { setBits(24, m); }
        u32 getSourceMode() const { return (mState >> 28) & 0xF; }
        void setSourceMode(u32 m) { setBits(28, m); }
        void setBits(u32 shift, u32 v) { mState = (mState & ~(0xFu << shift)) | ((v & 0xF) << shift); }

        rVibration* mpList = nullptr; // one reference held
        u32 mListNo = 0;
        u32 mPriority = 0;
        s32 mId = -1;
        u8 mPadMask = 0;
        u8 mCameraMask = 0;
        u8 mActive = 0;
        u32 mState = 0;
        u32 mFrame = 0; // elapsed frames e
        f32 mFinishCount = 0.f;
        f32 mFinishLimit = 0.f;
        f32 mMotor[2] = {};
        ZtVector3 mShake;
        f32 mShakeScale = 0.f;
        f32 mPadFactor[PAD_NUM] = {};
        f32 mViewFactor[VIEW_NUM] = {};
        ZtVector3 mListenerPos;
        cUnitRef mListenerUnit;
        s32 mListenerJoint = -1;
        ZtVector3 mSourcePos;
        cUnitRef mSourceUnit;
        s32 mSourceJoint = -1;
        // Fraction of a frame not yet added to mFrame.
        f32 mFrameCarry = 0.f;
        PadRecord mPad;
        CameraRecord mCamera;
    };

    struct PadOutput {
        bool mActive = false;
        f32 mMotor[2] = {};
    };
    struct ViewOutput {
        bool mActive = false;
        ZtVector3 mShake[2];
    };

    // Hooks of the model side, which knows units' joints and world
    // matrices; each may stay null.
    struct UnitLink {
        // The world position of joint `joint` of `unit`; false when unknown
        // (the last known position then stays).
        bool (*getJointPosition)(cUnit* unit, s32 joint, ZtVector3* out) = nullptr;
        // The world matrix of `unit`; false when it has none.
        bool (*getWorldMatrix)(cUnit* unit, ZtMatrix* out) = nullptr;
    };
    static UnitLink sUnitLink;

    sVibration();
    ~sVibration() override;

    static sVibration* get() { return sInstance; }

    void registerProperties(ZtPropertyList* list) override;
    // Releases the default list and every slot's list, clears the slots and
    // the outputs; the id counter starts over.
    void reset() override;
    // The frame update.
    void move() override;

    // The inverse of the unit's world matrix; the identity when the unit has
    // none or it is singular.
    virtual ZtMatrix* getInverseMatrix(ZtMatrix* out, u32 argument, cUnit* unit);
    virtual u32 isPadVibrationSupported();
    virtual u32 isCameraShakeSupported();
    // The main system's frame timer (0 without a main system).
    virtual u64 getTime();

    // Starts entry `listNo` of `list` (of "mpVibration" when null); masks =
    // camera mask << 16 | pad mask. The vibration's id, or -1 when it cannot
    // start.
    s32 request(u32 listNo, u32 priority, u32 masks, rVibration* list = nullptr);
    s32 requestAtPosition(u32 listNo, u32 priority, const ZtVector3* position, u32 masks,
                          rVibration* list = nullptr);
    // The source follows joint `joint` of `unit`; -1 for a unit that is not
    // alive.
    s32 requestOnUnit(u32 listNo, u32 priority, cUnit* unit, s32 joint, u32 masks, rVibration* list = nullptr);
    // Releases the running slot with that id; negative ids are ignored.
    void stop(s32 id);
    void stopAll();
    // Every running vibration fades out over `time` frames.
    void finishAll(f32 time);

    // Slots whose pad part / camera part runs.
    u32 getPadVibrationNum() const;
    u32 getCameraVibrationNum() const;

    // "mpVibration": one reference held; anything but a vibration list (or
    // null) is refused.
    cResource* getVibration() const;
    void setVibration(cResource* list);

    // "mPadViewportNo": the view whose camera listens for pad `pad`.
    u32 getPadViewportNo(u32 pad) const { return pad < PAD_NUM ? mPadViewportNo[pad] : 0; }
    // View numbers 0-7 only; pads past the table are ignored.
    void setPadViewportNo(u32 view, u32 pad);
    u32 getPadViewportCount() const { return PAD_NUM; }

    // Outputs; null past the tables.
    const PadOutput* getPadOutput(u32 pad) const { return pad < PAD_NUM ? &mPadOutput[pad] : nullptr; }
    const ViewOutput* getViewOutput(u32 view) const { return view < VIEW_NUM ? &mViewOutput[view] : nullptr; }
    const Slot* getSlot(u32 i) const { return i < SLOT_NUM ? &mSlot[i] : nullptr; }

    // The pad system's per-pad adjustment: each motor value (0-65535) becomes
    // at least the pad's output strength scaled to that range. Nothing for a
    // pad past the table or without output.
    void adjustPad(u32 pad, u32& first, u32& second) const;
    // The camera's view matrix with view `view`'s shake applied (the first
    // vector moves the eye, the second the point looked at); false (out
    // untouched) when camera shake is off, the view is past the table or has
    // no shake this frame.
    bool getShakenView(uCamera* camera, u32 view, ZtMatrix* out);

    // Distance falloff: 1 at or inside near, 0 at or past far, linear between.
    static f32 getFalloff(f32 distance, f32 nearDist, f32 farDist);

    // ---- Tool request record ----
    u32 mVibReqType = REQUEST_PLAIN;
    u32 mVibPad = 0;
    u32 mVibCamera = 0;
    u32 mVibListNo = 0;
    u32 mVibPriority = 0;
    ZtVector3 mVibPos;
    cUnitRef mVibUnit;
    s32 mVibUnitParentNo = -1;
    f32 mVibFinishTime = 0.f;

    bool mPadVibrationEnable = true;
    bool mCameraVibrationEnable = true;
    rVibration* mpVibration = nullptr;
    u32 mVibrationId = 0;

    Slot mSlot[SLOT_NUM];

    // ---- Time keeping ----
    u64 mPrevTime = 0;
    bool mPrevTimeValid = false;
    u32 mDeltaTime = 0;
    f32 mDeltaTimeScale = 1.f;

    // ---- Outputs ----
    PadOutput mPadOutput[PAD_NUM];
    u32 mPadViewportNo[PAD_NUM] = {};
    ViewOutput mViewOutput[VIEW_NUM];

private:
    // Takes a slot for entry `listNo`; null when nothing can start.
    Slot* start(u32 listNo, u32 priority, u32 masks, rVibration* list);
    void releaseSlot(Slot& slot);
    void updateSlot(Slot& slot, u32 elapsed, bool stopped);
    void updateFactors(Slot& slot);
    // The position of view `view`'s camera; false when it has none.
    bool getViewCameraPos(u32 view, ZtVector3* out) const;
    void combineOutputs();

    // Property glue.
    ZtObject* getVibUnit() const { return mVibUnit.get(); }
    void setVibUnit(ZtObject* unit);
    void eventRequest();
    void eventStop() { stopAll(); }
    void eventFinish() { finishAll(mVibFinishTime); }

    static sVibration* sInstance;
};
