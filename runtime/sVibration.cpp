#include "runtime/sVibration.h"

#include "framework/ZtMath.h"
#include "framework/ZtProperty.h"
#include "framework/ZtPropertyList.h"
#include "runtime/cUnit.h"
#include "runtime/rVibration.h"
#include "runtime/sCamera.h"
#include "runtime/sMain.h"
#include "runtime/sPad.h"
#include "runtime/uCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ZT_DEFINE_CLASS(sVibration, cSystem, 0, 0);

sVibration* sVibration::sInstance = nullptr;
sVibration::UnitLink sVibration::sUnitLink;

namespace {

constexpr f32 kTwoPi = 6.28318530718f;
constexpr f32 kDefaultFps = 60.f;
constexpr u32 kMotorMax = 0xFFFF;

// ---- Reading the data block ----

// Word `index` of the record at `offset`; the caller has checked the bounds.
u32 wordAt(const u8* data, u32 offset, u32 index) {
    const u8* p = data + offset + 4 * index;
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}
f32 floatAt(const u8* data, u32 offset, u32 index) {
    const u32 bits = wordAt(data, offset, index);
    f32 v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The record offset of a part word (type in bits 0-7, offset in 8-31); 0
// when the part is absent or its record does not lie inside the block.
u32 partOffset(const rVibration& list, u32 partWord) {
    if ((partWord & 0xFF) != 1) return 0;
    const u32 offset = partWord >> 8;
    if (offset == 0) return 0;
    const u64 end = u64(offset) + u64(sVibration::RECORD_WORDS) * 4;
    if (end > list.getDataSize()) return 0;
    return offset;
}

void readPadRecord(const u8* data, u32 offset, sVibration::PadRecord* out) {
    out->mPositional = (wordAt(data, offset, 0) & 0x80000000u) != 0;
    out->mNear = floatAt(data, offset, 2);
    out->mFar = floatAt(data, offset, 3);
    for (u32 m = 0; m < 2; ++m) {
        out->mStart[m] = floatAt(data, offset, 4 + 4 * m);
        out->mEnd[m] = floatAt(data, offset, 5 + 4 * m);
        out->mLength[m] = wordAt(data, offset, 6 + 4 * m);
    }
}

void readCameraRecord(const u8* data, u32 offset, sVibration::CameraRecord* out) {
    out->mPositional = (wordAt(data, offset, 0) & 0x80000000u) != 0;
    out->mNear = floatAt(data, offset, 2);
    out->mFar = floatAt(data, offset, 3);
    out->mAmplitude = ZtVector3(floatAt(data, offset, 4), floatAt(data, offset, 5), floatAt(data, offset, 6));
    out->mScale = floatAt(data, offset, 7);
    out->mPeriod = wordAt(data, offset, 8);
    out->mLength = wordAt(data, offset, 9);
    out->mFade = wordAt(data, offset, 10);
}

// Moves `pos` to joint `joint` of the unit `ref` follows. False when the
// unit is gone: the reference is cleared and `pos` keeps its last value.
bool followUnit(cUnitRef& ref, s32 joint, ZtVector3* pos) {
    ZtObject* unit = ref.get();
    if (unit == nullptr || !unit->isAlive()) {
        ref.clear();
        return false;
    }
    if (sVibration::sUnitLink.getJointPosition != nullptr) {
        sVibration::sUnitLink.getJointPosition(static_cast<cUnit*>(unit), joint, pos);
    }
    return true;
}

// 0-1 strength to a motor value 0-65535 (NaN and negatives give 0).
u32 toMotorValue(f32 strength) {
    if (!(strength > 0.f)) return 0;
    if (strength >= 1.f) return kMotorMax;
    return u32(strength * f32(kMotorMax) + 0.5f);
}

// ---- Links ----

bool isVibrationEnabledLink(u32 padNo) {
    const sVibration* s = sVibration::get();
    return s != nullptr && s->mPadVibrationEnable && padNo < sVibration::PAD_NUM;
}
void adjustVibrationLink(u32 padNo, u32& first, u32& second) {
    if (const sVibration* s = sVibration::get()) s->adjustPad(padNo, first, second);
}
bool getShakenViewLink(uCamera* camera, u32 viewportNo, ZtMatrix* out) {
    sVibration* s = sVibration::get();
    return s != nullptr && s->getShakenView(camera, viewportNo, out);
}

} // namespace

// ---------------------------------------------------------------------------
// Slot

void sVibration::Slot::clear() {
    mpList = nullptr;
    mListNo = 0;
    mPriority = 0;
    mId = -1;
    mPadMask = 0;
    mCameraMask = 0;
    mActive = 0;
    mState = 0;
    mFrame = 0;
    mFinishCount = 0.f;
    mFinishLimit = 0.f;
    mMotor[0] = mMotor[1] = 0.f;
    mShake = ZtVector3();
    mShakeScale = 0.f;
    std::fill(std::begin(mPadFactor), std::end(mPadFactor), 1.f);
    std::fill(std::begin(mViewFactor), std::end(mViewFactor), 1.f);
    mListenerPos = ZtVector3();
    mListenerUnit.clear();
    mListenerJoint = -1;
    mSourcePos = ZtVector3();
    mSourceUnit.clear();
    mSourceJoint = -1;
    mFrameCarry = 0.f;
    mPad = PadRecord();
    mCamera = CameraRecord();
}

// ---------------------------------------------------------------------------
// Construction

sVibration::sVibration() {
    for (Slot& slot : mSlot) slot.clear();
    sInstance = this;
    sPad::sLink.isVibrationEnabled = &isVibrationEnabledLink;
    sPad::sLink.adjustVibration = &adjustVibrationLink;
    sCamera::sVibrationLink.getShakenView = &getShakenViewLink;
}

sVibration::~sVibration() {
    if (sInstance == this) sInstance = nullptr;
    if (sPad::sLink.isVibrationEnabled == &isVibrationEnabledLink) sPad::sLink.isVibrationEnabled = nullptr;
    if (sPad::sLink.adjustVibration == &adjustVibrationLink) sPad::sLink.adjustVibration = nullptr;
    if (sCamera::sVibrationLink.getShakenView == &getShakenViewLink) sCamera::sVibrationLink.getShakenView = nullptr;
    if (mpVibration != nullptr) mpVibration->release();
    mpVibration = nullptr;
    for (Slot& slot : mSlot) releaseSlot(slot);
}

void sVibration::registerProperties(ZtPropertyList* list) {
    using P = ZtProperty;
    cSystem::registerProperties(list);
    list->addProperty(P::member("mPadVibrationEnable", P::TYPE_BOOL, this, &mPadVibrationEnable));
    list->addProperty(P::member("mCameraVibrationEnable", P::TYPE_BOOL, this, &mCameraVibrationEnable));
    list->addProperty(P(this, "mpVibration", "resource", P::getterFn<&sVibration::getVibration>(),
                        P::setterFn<&sVibration::setVibration>(), 0, nullptr, nullptr));
    list->addProperty(P::member("mVibrationId", 0x10006, this, &mVibrationId));
    list->addProperty(P::accessor<&sVibration::getPadVibrationNum>("mPadVibrationNum", 0x810006, this));
    list->addProperty(P::accessor<&sVibration::getCameraVibrationNum>("mCameraVibrationNum", 0x810006, this));
    list->addProperty(P::member("mDeltaTime", 0x10006, this, &mDeltaTime));
    list->addProperty(P::member("mDeltaTimeScale", P::TYPE_F32, this, &mDeltaTimeScale));
    list->addProperty(P::arrayAccessor<&sVibration::getPadViewportNo, &sVibration::setPadViewportNo,
                                       &sVibration::getPadViewportCount, nullptr>("mPadViewportNo", 0xa00006, this));
    list->addProperty(P::member("mVibReqType", P::TYPE_U32, this, &mVibReqType));
    list->addProperty(P::member("mVibListNo", P::TYPE_U32, this, &mVibListNo));
    list->addProperty(P::member("mVibPriority", P::TYPE_U32, this, &mVibPriority));
    list->addProperty(P::member("mVibPad", P::TYPE_U32, this, &mVibPad));
    list->addProperty(P::member("mVibCamera", P::TYPE_U32, this, &mVibCamera));
    list->addProperty(P::member("mVibPos", P::TYPE_VECTOR3, this, &mVibPos));
    // A self-clearing reference, so a deleted unit never dangles here.
    list->addProperty(P::accessor<&sVibration::getVibUnit, &sVibration::setVibUnit>("mpVibUnit", 0x100002, this));
    list->addProperty(P::member("mVibUnitParentNo", P::TYPE_S32, this, &mVibUnitParentNo));
    list->addProperty(P::member("mVibFinishTime", P::TYPE_F32, this, &mVibFinishTime));
    list->addProperty(P::event<&sVibration::eventRequest>("Request", 0xa0018, this));
    list->addProperty(P::event<&sVibration::eventStop>("Stop", 0xa0018, this));
    list->addProperty(P::event<&sVibration::eventFinish>("Finish", 0xa0018, this));
}

void sVibration::reset() {
    cSystemLock lock(this);
    if (mpVibration != nullptr) mpVibration->release();
    mpVibration = nullptr;
    for (Slot& slot : mSlot) releaseSlot(slot);
    mVibrationId = 0;
    for (PadOutput& out : mPadOutput) out = PadOutput();
    for (ViewOutput& out : mViewOutput) out = ViewOutput();
}

// ---------------------------------------------------------------------------
// Queries

ZtMatrix* sVibration::getInverseMatrix(ZtMatrix* out, u32, cUnit* unit) {
    ZtMatrix world;
    if (unit != nullptr && sUnitLink.getWorldMatrix != nullptr && sUnitLink.getWorldMatrix(unit, &world)) {
        out->inverse(world); // the identity when singular
    } else {
        out->setIdentity();
    }
    return out;
}

u32 sVibration::isPadVibrationSupported() { return 1; }
u32 sVibration::isCameraShakeSupported() { return 1; }

u64 sVibration::getTime() {
    const sMain* main = sMain::get();
    return main != nullptr ? u64(main->mFrameTimer) : 0;
}

u32 sVibration::getPadVibrationNum() const {
    u32 n = 0;
    for (const Slot& slot : mSlot) n += (slot.mActive & ACTIVE_PAD) != 0 ? 1 : 0;
    return n;
}

u32 sVibration::getCameraVibrationNum() const {
    u32 n = 0;
    for (const Slot& slot : mSlot) n += (slot.mActive & ACTIVE_CAMERA) != 0 ? 1 : 0;
    return n;
}

cResource* sVibration::getVibration() const { return mpVibration; }

void sVibration::setVibration(cResource* list) {
    rVibration* vibration = ztCast<rVibration>(list);
    if (list != nullptr && vibration == nullptr) return;
    if (vibration == mpVibration) return;
    if (vibration != nullptr) vibration->addRef();
    if (mpVibration != nullptr) mpVibration->release();
    mpVibration = vibration;
}

void sVibration::setPadViewportNo(u32 view, u32 pad) {
    if (pad < PAD_NUM && view < VIEW_NUM) mPadViewportNo[pad] = view;
}

void sVibration::setVibUnit(ZtObject* unit) { mVibUnit.set(ztCast<cUnit>(unit)); }

f32 sVibration::getFalloff(f32 distance, f32 nearDist, f32 farDist) {
    if (distance <= nearDist) return 1.f;
    if (distance >= farDist) return 0.f;
    if (!(farDist > nearDist)) return 0.f; // NaN bounds
    return (farDist - distance) / (farDist - nearDist);
}

// ---------------------------------------------------------------------------
// Requests

sVibration::Slot* sVibration::start(u32 listNo, u32 priority, u32 masks, rVibration* list) {
    if (list == nullptr) list = mpVibration;
    if (list == nullptr || list->getData() == nullptr) return nullptr;
    if (listNo >= list->getListNum()) return nullptr;
    const u64 entry = u64(listNo) * ENTRY_SIZE;
    if (entry + ENTRY_SIZE > list->getDataSize()) return nullptr;
    const u8* data = list->getData();
    const u32 padOffset = partOffset(*list, wordAt(data, u32(entry), 0));
    const u32 cameraOffset = partOffset(*list, wordAt(data, u32(entry), 1));
    if (padOffset == 0 && cameraOffset == 0) return nullptr;

    Slot* slot = nullptr;
    for (Slot& s : mSlot) {
        if (s.mActive == 0) {
            slot = &s;
            break;
        }
    }
    if (slot == nullptr) return nullptr;

    slot->clear();
    list->addRef();
    slot->mpList = list;
    slot->mListNo = listNo;
    slot->mPriority = priority;
    slot->mId = s32(mVibrationId & ID_MASK);
    mVibrationId = (mVibrationId + 1) & ID_MASK;
    if (padOffset != 0) {
        readPadRecord(data, padOffset, &slot->mPad);
        slot->mActive |= ACTIVE_PAD;
        slot->mPadMask = u8(masks & 0xFF);
        slot->setMotorState(0, PART_RUNNING);
        slot->setMotorState(1, PART_RUNNING);
        slot->mMotor[0] = slot->mPad.mStart[0];
        slot->mMotor[1] = slot->mPad.mStart[1];
    }
    if (cameraOffset != 0) {
        readCameraRecord(data, cameraOffset, &slot->mCamera);
        slot->mActive |= ACTIVE_CAMERA;
        slot->mCameraMask = u8((masks >> 16) & 0xFF);
        slot->setCameraState(PART_RUNNING);
        slot->mShakeScale = slot->mCamera.mScale;
    }
    return slot;
}

s32 sVibration::request(u32 listNo, u32 priority, u32 masks, rVibration* list) {
    cSystemLock lock(this);
    Slot* slot = start(listNo, priority, masks, list);
    return slot != nullptr ? slot->mId : -1;
}

s32 sVibration::requestAtPosition(u32 listNo, u32 priority, const ZtVector3* position, u32 masks,
                                  rVibration* list) {
    cSystemLock lock(this);
    Slot* slot = start(listNo, priority, masks, list);
    if (slot == nullptr) return -1;
    slot->setListenerMode(LISTENER_CAMERA);
    slot->setSourceMode(SOURCE_FIXED);
    if (position != nullptr) slot->mSourcePos = ZtVector3(position->x, position->y, position->z);
    updateFactors(*slot);
    return slot->mId;
}

s32 sVibration::requestOnUnit(u32 listNo, u32 priority, cUnit* unit, s32 joint, u32 masks, rVibration* list) {
    cSystemLock lock(this);
    Slot* slot = start(listNo, priority, masks, list);
    if (slot == nullptr) return -1;
    if (unit == nullptr || !unit->isAlive()) {
        releaseSlot(*slot);
        return -1;
    }
    slot->setListenerMode(LISTENER_CAMERA);
    slot->setSourceMode(SOURCE_UNIT);
    slot->mSourceUnit.set(unit);
    slot->mSourceJoint = joint;
    updateFactors(*slot);
    return slot->mId;
}

void sVibration::stop(s32 id) {
    if (id < 0) return;
    cSystemLock lock(this);
    for (Slot& slot : mSlot) {
        if (slot.mActive != 0 && slot.mId == id) releaseSlot(slot);
    }
}

void sVibration::stopAll() {
    cSystemLock lock(this);
    for (Slot& slot : mSlot) {
        if (slot.mActive != 0) releaseSlot(slot);
    }
}

void sVibration::finishAll(f32 time) {
    cSystemLock lock(this);
    for (Slot& slot : mSlot) {
        if (slot.mActive == 0) continue;
        slot.setFinishState(FINISH_FADING);
        slot.mFinishCount = 0.f;
        slot.mFinishLimit = time;
    }
}

void sVibration::releaseSlot(Slot& slot) {
    if (slot.mpList != nullptr) slot.mpList->release();
    slot.mpList = nullptr;
    slot.clear();
}

// ---------------------------------------------------------------------------
// Frame update

void sVibration::move() {
    cSystemLock lock(this);

    // 1. Elapsed ticks. A timer that went back (it was restarted) counts as
    // no time, not as a huge step.
    const u64 now = getTime();
    const u64 elapsed = (mPrevTimeValid && now >= mPrevTime) ? now - mPrevTime : 0;
    mPrevTime = now;
    mPrevTimeValid = true;
    const f32 scaled = f32(elapsed) * mDeltaTimeScale;
    mDeltaTime = scaled > 0.f ? (scaled < 4294967295.f ? u32(scaled) : 0xFFFFFFFFu) : 0;

    // 2. Slots.
    const sMain* main = sMain::get();
    const bool stopped = main != nullptr && main->isStopped();
    for (Slot& slot : mSlot) {
        if (slot.mActive != 0) updateSlot(slot, mDeltaTime, stopped);
    }

    // 3. Outputs.
    combineOutputs();
}

void sVibration::updateSlot(Slot& slot, u32 elapsed, bool stopped) {
    // 1. While stopped only the listener and source follow their units.
    if (stopped) {
        updateFactors(slot);
        return;
    }

    // 2. Frames of the list's rate; the fraction carries to the next frame
    // so that a list authored below the main rate still advances.
    const sMain* main = sMain::get();
    const f32 fps = main != nullptr ? main->mFps : kDefaultFps;
    const f32 baseFps = slot.mpList != nullptr ? slot.mpList->getBaseFps() : 0.f;
    u32 frames = 0;
    if (fps > 0.f && baseFps > 0.f) {
        const f32 exact = baseFps / fps * f32(elapsed) + slot.mFrameCarry;
        if (exact >= 4294967295.f) {
            frames = 0xFFFFFFFFu;
            slot.mFrameCarry = 0.f;
        } else if (exact > 0.f) {
            frames = u32(exact);
            slot.mFrameCarry = exact - f32(frames);
        }
    }

    // 3. Finish fade.
    f32 k = 1.f;
    if (slot.getFinishState() == FINISH_FADING) {
        slot.mFinishCount += f32(frames);
        if (slot.mFinishCount >= slot.mFinishLimit || !(slot.mFinishLimit > 0.f)) {
            releaseSlot(slot);
            return;
        }
        k = (slot.mFinishLimit - slot.mFinishCount) / slot.mFinishLimit;
    }

    const u32 e = slot.mFrame;

    // 4. Pad part.
    if ((slot.mActive & ACTIVE_PAD) != 0) {
        bool running = false;
        for (u32 m = 0; m < 2; ++m) {
            if (slot.getMotorState(m) != PART_RUNNING) continue;
            const PadRecord& r = slot.mPad;
            const u32 length = r.mLength[m];
            if (e < length) {
                slot.mMotor[m] = k * (r.mStart[m] + (r.mEnd[m] - r.mStart[m]) * f32(e) / f32(length));
                running = true;
            } else {
                slot.mMotor[m] = k * r.mEnd[m];
                slot.setMotorState(m, PART_DONE);
            }
        }
        if (!running) slot.mActive &= u8(~ACTIVE_PAD);
    }

    // 5. Camera part.
    if ((slot.mActive & ACTIVE_CAMERA) != 0 && slot.getCameraState() == PART_RUNNING) {
        const CameraRecord& r = slot.mCamera;
        if (e < r.mLength) {
            const f32 s = r.mPeriod != 0 ? ZtMath::fastSin(kTwoPi * f32(e) / f32(r.mPeriod)) : 0.f;
            ZtVector3 shake = r.mAmplitude * (s * k);
            if (r.mFade != 0 && u64(e) + r.mFade > r.mLength) shake = shake * (f32(r.mLength - e) / f32(r.mFade));
            slot.mShake = shake;
            slot.mShakeScale = r.mScale;
        } else {
            slot.mShake = ZtVector3();
            slot.setCameraState(PART_DONE);
            slot.mActive &= u8(~ACTIVE_CAMERA);
        }
    }

    // 6. Done, or on to the next frame.
    if (slot.mActive == 0) {
        releaseSlot(slot);
        return;
    }
    slot.mFrame = (u64(e) + frames > 0xFFFFFFFFu) ? 0xFFFFFFFFu : e + frames;
    updateFactors(slot);
}

bool sVibration::getViewCameraPos(u32 view, ZtVector3* out) const {
    const sCamera* cameras = sCamera::get();
    if (cameras == nullptr) return false;
    const sCamera::Viewport* vp = cameras->getViewport(view);
    if (vp == nullptr || vp->mpCamera == nullptr) return false;
    *out = vp->mpCamera->mCameraPos;
    return true;
}

void sVibration::updateFactors(Slot& slot) {
    if (slot.getListenerMode() == LISTENER_NONE) return;

    // Followed units: a live one moves the position, a gone one leaves the
    // last position fixed.
    if (slot.getListenerMode() == LISTENER_UNIT &&
        !followUnit(slot.mListenerUnit, slot.mListenerJoint, &slot.mListenerPos)) {
        slot.setListenerMode(LISTENER_FIXED);
    }
    if (slot.getSourceMode() == SOURCE_UNIT && !followUnit(slot.mSourceUnit, slot.mSourceJoint, &slot.mSourcePos)) {
        slot.setSourceMode(SOURCE_FIXED);
    }

    const bool cameraListener = slot.getListenerMode() == LISTENER_CAMERA;
    auto factorFrom = [&](u32 view, f32 nearDist, f32 farDist) {
        ZtVector3 listener = slot.mListenerPos;
        if (cameraListener) getViewCameraPos(view, &listener); // falls back to the slot's position
        return getFalloff((slot.mSourcePos - listener).length(), nearDist, farDist);
    };

    if ((slot.mActive & ACTIVE_PAD) != 0 && slot.mPad.mPositional) {
        for (u32 p = 0; p < MASK_BITS; ++p) {
            if ((slot.mPadMask & (1u << p)) == 0) continue;
            slot.mPadFactor[p] = factorFrom(mPadViewportNo[p], slot.mPad.mNear, slot.mPad.mFar);
        }
    }
    if ((slot.mActive & ACTIVE_CAMERA) != 0 && slot.mCamera.mPositional) {
        for (u32 v = 0; v < MASK_BITS; ++v) {
            if ((slot.mCameraMask & (1u << v)) == 0) continue;
            slot.mViewFactor[v] = factorFrom(v, slot.mCamera.mNear, slot.mCamera.mFar);
        }
    }
}

void sVibration::combineOutputs() {
    // The winning priority: the highest of the running pad parts, unless a
    // running camera part with a non-zero priority sets it.
    u32 priority = 0;
    for (const Slot& slot : mSlot) {
        if ((slot.mActive & ACTIVE_PAD) != 0) priority = std::max(priority, slot.mPriority);
        if ((slot.mActive & ACTIVE_CAMERA) != 0 && slot.mPriority != 0) priority = slot.mPriority;
    }

    for (PadOutput& out : mPadOutput) out = PadOutput();
    for (ViewOutput& out : mViewOutput) out = ViewOutput();

    for (const Slot& slot : mSlot) {
        if ((slot.mActive & ACTIVE_PAD) != 0 && slot.mPriority == priority) {
            for (u32 p = 0; p < MASK_BITS; ++p) {
                if ((slot.mPadMask & (1u << p)) == 0) continue;
                PadOutput& out = mPadOutput[p];
                out.mActive = true;
                for (u32 m = 0; m < 2; ++m) out.mMotor[m] = std::max(out.mMotor[m], slot.mMotor[m] * slot.mPadFactor[p]);
            }
        }
        if ((slot.mActive & ACTIVE_CAMERA) != 0 && slot.mPriority == 0) {
            for (u32 v = 0; v < MASK_BITS; ++v) {
                if ((slot.mCameraMask & (1u << v)) == 0) continue;
                ViewOutput& out = mViewOutput[v];
                out.mActive = true;
                const ZtVector3 shake = slot.mShake * slot.mViewFactor[v];
                out.mShake[0] = out.mShake[0] + shake;
                out.mShake[1] = out.mShake[1] + shake * slot.mShakeScale;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Outputs to the pad and camera systems

void sVibration::adjustPad(u32 pad, u32& first, u32& second) const {
    if (pad >= PAD_NUM) return;
    const PadOutput& out = mPadOutput[pad];
    if (!out.mActive) return;
    first = std::max(first, toMotorValue(out.mMotor[0]));
    second = std::max(second, toMotorValue(out.mMotor[1]));
}

bool sVibration::getShakenView(uCamera* camera, u32 view, ZtMatrix* out) {
    if (camera == nullptr || out == nullptr || !mCameraVibrationEnable || view >= VIEW_NUM) return false;
    const ViewOutput& shake = mViewOutput[view];
    if (!shake.mActive) return false;

    // Take the camera's own view apart (eye, direction, up), move the eye by
    // the first vector and the point looked at by the second, and rebuild.
    ZtMatrix base;
    camera->getViewMatrix(&base);
    const ZtVector3 eye = uCamera::getViewEye(base);
    const ZtVector3 forward = uCamera::getViewForward(base);
    const ZtVector3 up(base.m[0][1], base.m[1][1], base.m[2][1]);
    f32 distance = (camera->mTargetPos - camera->mCameraPos).length();
    if (!(distance > 0.f)) distance = 1.f;
    const ZtVector3 target = eye + forward * distance;
    out->lookAtRH(eye + shake.mShake[0], target + shake.mShake[1], up);
    return true;
}

// ---------------------------------------------------------------------------
// Tool request

void sVibration::eventRequest() {
    if (mpVibration == nullptr) return;
    const u32 masks = (mVibCamera << 16) | mVibPad;
    switch (mVibReqType) {
    case REQUEST_PLAIN:
        request(mVibListNo, mVibPriority, masks, nullptr);
        break;
    case REQUEST_AT_POSITION:
        requestAtPosition(mVibListNo, mVibPriority, &mVibPos, masks, nullptr);
        break;
    case REQUEST_ON_UNIT:
        requestOnUnit(mVibListNo, mVibPriority, static_cast<cUnit*>(mVibUnit.get()), mVibUnitParentNo, masks,
                      nullptr);
        break;
    default:
        break;
    }
}
