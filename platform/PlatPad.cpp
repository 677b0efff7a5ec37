#include "platform/PlatPad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

namespace {

struct FakeEntry {
    uint32_t id = 0;
    padhost::FakePad desc;
    char name[joystick::kNameSize] = {};
    bool attached = true;
    int32_t user = -1;
    // Joystick face.
    joystick::State joy;
    uint32_t acquireFailures = 0;
    bool busy = false;
    bool readFailure = false;
    bool effectFailure = false;
    uint32_t level = 0;
    int32_t rangeMin[joystick::kAxisCount] = {};
    int32_t rangeMax[joystick::kAxisCount] = {};
    bool rangeSet[joystick::kAxisCount] = {};
    joystick::Device* exclusiveOwner = nullptr;
    padhost::EffectRecord effect;
    // Game-pad face.
    gamepad::State pad;
    gamepad::Vibration requested;
    uint32_t motorWrites = 0;
};

struct PadHost {
    std::mutex mutex;
    std::vector<FakeEntry> pads;
    std::vector<joystick::Device*> devices;
    uint32_t nextId = 1;
    bool interfaceFails = false;
    bool faceAvailable = true;
    bool faceEnabled = true;
    uint32_t enumerations = 0;
};

PadHost& host() {
    static PadHost h;
    return h;
}

// Under the host lock: the entry of a pad id, attached or not; null when unknown.
FakeEntry* findLocked(uint32_t id) {
    for (FakeEntry& e : host().pads) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

FakeEntry* findAttachedLocked(uint32_t id) {
    FakeEntry* e = findLocked(id);
    return e != nullptr && e->attached ? e : nullptr;
}

// Under the host lock: the attached game-pad-face pad with user index `user`.
FakeEntry* findUserLocked(uint32_t user) {
    for (FakeEntry& e : host().pads) {
        if (e.attached && e.user == int32_t(user)) return &e;
    }
    return nullptr;
}

joystick::Guid instanceGuid(uint32_t id) {
    joystick::Guid g;
    g.data1 = 0x6A6F7900u + (id & 0xFF); // "joy" + id
    g.data2 = uint16_t(id >> 16);
    g.data3 = uint16_t(id);
    const uint8_t tail[8] = {0x80, 0x00, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    std::memcpy(g.data4, tail, 8);
    g.data4[6] = uint8_t(id >> 8);
    g.data4[7] = uint8_t(id);
    return g;
}

joystick::Guid productGuid(const padhost::FakePad& d) {
    joystick::Guid g;
    g.data1 = uint32_t(d.vendorId) | (uint32_t(d.productId) << 16);
    g.data2 = 0;
    g.data3 = 0;
    // The tail the original interface gives every product id ("PIDVID").
    const uint8_t tail[8] = {0x00, 0x00, 0x50, 0x49, 0x44, 0x56, 0x49, 0x44};
    std::memcpy(g.data4, tail, 8);
    return g;
}

void fillInfoLocked(const FakeEntry& e, joystick::DeviceInfo& out) {
    out = joystick::DeviceInfo{};
    out.instance = instanceGuid(e.id);
    out.product = productGuid(e.desc);
    out.forceFeedback = e.desc.constantForce && e.desc.actuators != 0;
    std::snprintf(out.productName, sizeof out.productName, "%s", e.name);
    std::snprintf(out.instanceName, sizeof out.instanceName, "%s", e.name);
}

bool validAxis(uint32_t axis) { return axis < joystick::kAxisCount; }

} // namespace

// ---------------------------------------------------------------------------
// Joystick face

namespace joystick {

Interface* Interface::create(uint32_t version) {
    {
        std::lock_guard<std::mutex> lk(host().mutex);
        if (host().interfaceFails) return nullptr;
    }
    if (version != kInputVersion) return nullptr;
    return new Interface();
}

void Interface::release() { delete this; }

uint32_t Interface::enumerate(uint32_t flags, DeviceInfo* out, uint32_t capacity) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    ++h.enumerations;
    uint32_t n = 0;
    for (const FakeEntry& e : h.pads) {
        if (n >= capacity || out == nullptr) break;
        if (!e.attached || (e.desc.faces & padhost::FACE_JOYSTICK) == 0) continue;
        if ((flags & ENUM_FORCEFEEDBACK) != 0 && !(e.desc.constantForce && e.desc.actuators != 0)) continue;
        fillInfoLocked(e, out[n++]);
    }
    return n;
}

Device* Interface::createDevice(const Guid& instance) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    for (const FakeEntry& e : h.pads) {
        if (!e.attached || (e.desc.faces & padhost::FACE_JOYSTICK) == 0) continue;
        if (!(instanceGuid(e.id) == instance)) continue;
        Device* d = new Device();
        d->mPad = e.id;
        h.devices.push_back(d);
        return d;
    }
    return nullptr;
}

int32_t Device::setDataFormat() {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (mAcquired) return DIERR_INVALIDPARAM; // the format is set before acquiring
    mHasFormat = true;
    return DI_OK;
}

int32_t Device::setCooperativeLevel(WindowHandle window, uint32_t flags) {
    if (!isWindow(window) || !isValidCooperativeLevel(flags)) return DIERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lk(host().mutex);
    mWindow = window;
    mLevel = flags;
    if (FakeEntry* e = findLocked(mPad)) e->level = flags;
    return DI_OK;
}

uint32_t Device::getAxes() {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(mPad);
    return e != nullptr ? (e->desc.axes & kAllAxes) : 0;
}

int32_t Device::setAxisRange(uint32_t axis, int32_t minimum, int32_t maximum) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(mPad);
    if (e == nullptr || !validAxis(axis) || (e->desc.axes & (1u << axis)) == 0 || minimum >= maximum)
        return DIERR_INVALIDPARAM;
    mRangeMin[axis] = minimum;
    mRangeMax[axis] = maximum;
    e->rangeMin[axis] = minimum;
    e->rangeMax[axis] = maximum;
    e->rangeSet[axis] = true;
    return DI_OK;
}

bool Device::hasConstantForce() {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(mPad);
    return e != nullptr && e->desc.constantForce;
}

uint32_t Device::getActuators() {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(mPad);
    return e != nullptr && e->desc.constantForce ? (e->desc.actuators & e->desc.axes & kAllAxes) : 0;
}

int32_t Device::acquire() {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findAttachedLocked(mPad);
    if (e == nullptr) return DIERR_UNPLUGGED;
    if (!mHasFormat) return DIERR_INVALIDPARAM;
    if (e->busy) return DIERR_OTHERAPPHASPRIO;
    if ((mLevel & DISCL_EXCLUSIVE) != 0 && e->exclusiveOwner != nullptr && e->exclusiveOwner != this)
        return DIERR_OTHERAPPHASPRIO;
    if (mAcquired && !mLost) return DI_NOEFFECT;
    if (e->acquireFailures > 0) {
        if (e->acquireFailures != padhost::kLostForGood) --e->acquireFailures;
        mAcquired = false;
        mLost = false;
        return DIERR_INPUTLOST;
    }
    mAcquired = true;
    mLost = false;
    if ((mLevel & DISCL_EXCLUSIVE) != 0) e->exclusiveOwner = this;
    return DI_OK;
}

namespace {

// Under the host lock: a device that stops being acquired gives up its
// exclusive hold on the pad and stops its effect.
void dropHoldLocked(FakeEntry* e, const Device* self, bool hasEffect) {
    if (e == nullptr) return;
    if (e->exclusiveOwner == self) e->exclusiveOwner = nullptr;
    if (hasEffect) e->effect.playing = false;
}

// Under the host lock: the state of a device for a poll or a read.
int32_t checkLocked(bool& acquired, bool& lost, FakeEntry* e, Device* self, bool hasEffect) {
    if (!acquired) return DIERR_NOTACQUIRED;
    if (lost) {
        acquired = false;
        lost = false;
        dropHoldLocked(e, self, hasEffect);
        return DIERR_INPUTLOST;
    }
    return DI_OK;
}

} // namespace

int32_t Device::unacquire() {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (!mAcquired) return DI_NOEFFECT;
    mAcquired = false;
    mLost = false;
    dropHoldLocked(findLocked(mPad), this, mpEffect != nullptr);
    return DI_OK;
}

int32_t Device::poll() {
    std::lock_guard<std::mutex> lk(host().mutex);
    return checkLocked(mAcquired, mLost, findLocked(mPad), this, mpEffect != nullptr);
}

int32_t Device::getState(State& out) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(mPad);
    const int32_t rc = checkLocked(mAcquired, mLost, e, this, mpEffect != nullptr);
    if (rc != DI_OK) return rc;
    if (!mHasFormat) return DIERR_INVALIDPARAM;
    if (e == nullptr || e->readFailure) return DIERR_GENERIC;
    out = e->joy;
    for (uint32_t a = 0; a < kAxisCount; ++a) {
        if ((e->desc.axes & (1u << a)) == 0) {
            out.axes[a] = 0;
            continue;
        }
        out.axes[a] = std::clamp(out.axes[a], mRangeMin[a], mRangeMax[a]);
    }
    return DI_OK;
}

int32_t Device::getInfo(DeviceInfo& out) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findAttachedLocked(mPad);
    if (e == nullptr) return DIERR_UNPLUGGED;
    fillInfoLocked(*e, out);
    return DI_OK;
}

Effect* Device::createConstantForce(const uint32_t* axes, uint32_t axisCount, int32_t* result) {
    int32_t dummy = DI_OK;
    if (result == nullptr) result = &dummy;
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findAttachedLocked(mPad);
    if (e == nullptr) {
        *result = DIERR_UNPLUGGED;
        return nullptr;
    }
    if (!e->desc.constantForce) {
        *result = DIERR_UNSUPPORTED;
        return nullptr;
    }
    if (axes == nullptr || axisCount == 0 || axisCount > 2 || mpEffect != nullptr) {
        *result = DIERR_INVALIDPARAM;
        return nullptr;
    }
    for (uint32_t i = 0; i < axisCount; ++i) {
        if (!validAxis(axes[i]) || (e->desc.actuators & e->desc.axes & (1u << axes[i])) == 0) {
            *result = DIERR_INVALIDPARAM;
            return nullptr;
        }
    }
    if (e->effectFailure) {
        *result = DIERR_GENERIC;
        return nullptr;
    }
    Effect* effect = new Effect();
    effect->mpDevice = this;
    effect->mAxisCount = axisCount;
    mpEffect = effect;
    e->effect = padhost::EffectRecord{};
    e->effect.exists = true;
    e->effect.axisCount = axisCount;
    for (uint32_t i = 0; i < axisCount; ++i) e->effect.axes[i] = axes[i];
    *result = DI_OK;
    return effect;
}

void Device::release() {
    {
        std::lock_guard<std::mutex> lk(host().mutex);
        if (FakeEntry* e = findLocked(mPad)) {
            if (e->exclusiveOwner == this) e->exclusiveOwner = nullptr;
            if (mpEffect != nullptr) e->effect = padhost::EffectRecord{};
        }
        if (mpEffect != nullptr) mpEffect->mpDevice = nullptr; // the effect outlives no device
        std::erase(host().devices, this);
    }
    delete this;
}

int32_t Effect::setParameters(const int32_t* directions, uint32_t count, int32_t magnitude) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (mpDevice == nullptr) return DIERR_INVALIDPARAM;
    FakeEntry* e = findAttachedLocked(mpDevice->mPad);
    if (e == nullptr || mpDevice->mLost) return DIERR_INPUTLOST;
    if (directions == nullptr || count != mAxisCount || magnitude < 0 || magnitude > 10000) return DIERR_INVALIDPARAM;
    if (e->effectFailure) return DIERR_GENERIC;
    for (uint32_t i = 0; i < count; ++i) e->effect.directions[i] = directions[i];
    e->effect.magnitude = magnitude;
    ++e->effect.parameterWrites;
    return DI_OK;
}

int32_t Effect::start(uint32_t iterations) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (mpDevice == nullptr || iterations == 0) return DIERR_INVALIDPARAM;
    FakeEntry* e = findAttachedLocked(mpDevice->mPad);
    if (e == nullptr || mpDevice->mLost) return DIERR_INPUTLOST;
    if (!mpDevice->mAcquired || (mpDevice->mLevel & DISCL_EXCLUSIVE) == 0) return DIERR_NOTEXCLUSIVEACQUIRED;
    if (e->effectFailure) return DIERR_GENERIC;
    e->effect.playing = true;
    ++e->effect.starts;
    return DI_OK;
}

int32_t Effect::stop() {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (mpDevice == nullptr) return DIERR_INVALIDPARAM;
    FakeEntry* e = findAttachedLocked(mpDevice->mPad);
    if (e == nullptr) return DIERR_INPUTLOST;
    e->effect.playing = false;
    return DI_OK;
}

void Effect::release() {
    {
        std::lock_guard<std::mutex> lk(host().mutex);
        if (mpDevice != nullptr) {
            if (FakeEntry* e = findLocked(mpDevice->mPad)) e->effect = padhost::EffectRecord{};
            mpDevice->mpEffect = nullptr;
        }
    }
    delete this;
}

} // namespace joystick

// ---------------------------------------------------------------------------
// Game-pad face

namespace gamepad {

bool isAvailable() {
    std::lock_guard<std::mutex> lk(host().mutex);
    return host().faceAvailable;
}

uint32_t getState(uint32_t user, State& out) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (!h.faceAvailable || user >= kUserCount) return ERR_BAD_ARGUMENTS;
    const FakeEntry* e = findUserLocked(user);
    if (e == nullptr) return ERR_DEVICE_NOT_CONNECTED;
    out = e->pad;
    if (!h.faceEnabled) out.pad = Gamepad{};
    return SUCCESS;
}

uint32_t getCapabilities(uint32_t user, uint32_t flags, Capabilities& out) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (!h.faceAvailable || user >= kUserCount || (flags & ~FLAG_GAMEPAD) != 0) return ERR_BAD_ARGUMENTS;
    const FakeEntry* e = findUserLocked(user);
    if (e == nullptr) return ERR_DEVICE_NOT_CONNECTED;
    out = Capabilities{};
    out.type = DEVTYPE_GAMEPAD;
    out.subType = e->desc.subType;
    out.flags = e->desc.capsFlags;
    // The fields a pad reports: every button and axis, both motors.
    out.pad.buttons = 0xF3FF;
    out.pad.leftTrigger = out.pad.rightTrigger = 0xFF;
    out.pad.thumbLX = out.pad.thumbLY = out.pad.thumbRX = out.pad.thumbRY = int16_t(0xFFC0);
    out.vibration.leftMotor = out.vibration.rightMotor = 0xFF;
    return SUCCESS;
}

uint32_t setState(uint32_t user, const Vibration& vibration) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (!h.faceAvailable || user >= kUserCount) return ERR_BAD_ARGUMENTS;
    FakeEntry* e = findUserLocked(user);
    if (e == nullptr) return ERR_DEVICE_NOT_CONNECTED;
    if (e->busy) return ERR_BUSY;
    e->requested = vibration;
    ++e->motorWrites;
    return SUCCESS;
}

void enable(bool on) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().faceEnabled = on;
}

bool isGamePadDevice(uint16_t vendorId, uint16_t productId) {
    std::lock_guard<std::mutex> lk(host().mutex);
    for (const FakeEntry& e : host().pads) {
        if (!e.attached || (e.desc.faces & padhost::FACE_GAMEPAD) == 0) continue;
        if (e.desc.vendorId == vendorId && e.desc.productId == productId) return true;
    }
    return false;
}

} // namespace gamepad

// ---------------------------------------------------------------------------
// Test hooks

namespace joystick {

struct DeviceAccess {
    static uint32_t pad(const Device* d) { return d->mPad; }
    static bool acquired(const Device* d) { return d->mAcquired && !d->mLost; }
    // An acquired device loses its input.
    static void lose(Device* d) {
        if (d->mAcquired) d->mLost = true;
    }
};

} // namespace joystick

namespace padhost {

using joystick::DeviceAccess;

namespace {
// Under the host lock: every acquired device open on pad `id` loses its input.
void loseDevicesLocked(PadHost& h, uint32_t id) {
    for (joystick::Device* d : h.devices) {
        if (DeviceAccess::pad(d) == id) DeviceAccess::lose(d);
    }
}
} // namespace

void reset() {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    // Devices still open keep pointing at ids that no longer exist: they read
    // as unplugged.
    h.pads.clear();
    h.interfaceFails = false;
    h.faceAvailable = true;
    h.faceEnabled = true;
    h.enumerations = 0;
}

uint32_t plug(const FakePad& pad) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    FakeEntry e;
    e.id = h.nextId++;
    if (h.nextId == 0) h.nextId = 1;
    e.desc = pad;
    std::snprintf(e.name, sizeof e.name, "%s", pad.name != nullptr ? pad.name : "");
    e.desc.name = nullptr; // the copy above is the name
    for (uint32_t a = 0; a < joystick::kAxisCount; ++a) {
        e.rangeMin[a] = joystick::kDefaultRangeMin;
        e.rangeMax[a] = joystick::kDefaultRangeMax;
    }
    if ((pad.faces & FACE_GAMEPAD) != 0) {
        for (uint32_t u = 0; u < gamepad::kUserCount; ++u) {
            if (findUserLocked(u) == nullptr) {
                e.user = int32_t(u);
                break;
            }
        }
    }
    h.pads.push_back(e);
    return e.id;
}

bool unplug(uint32_t id) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    FakeEntry* e = findAttachedLocked(id);
    if (e == nullptr) return false;
    e->attached = false;
    e->user = -1;
    e->exclusiveOwner = nullptr;
    e->effect.playing = false;
    loseDevicesLocked(h, id);
    return true;
}

int32_t userIndex(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findAttachedLocked(id);
    return e != nullptr ? e->user : -1;
}

void setJoystickState(uint32_t id, const joystick::State& state) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (FakeEntry* e = findLocked(id)) e->joy = state;
}

void setButton(uint32_t id, uint32_t button, bool held) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(id);
    if (e != nullptr && button < joystick::kButtonCount) e->joy.buttons[button] = held ? joystick::kButtonHeld : 0;
}

void setAxis(uint32_t id, uint32_t axis, int32_t value) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(id);
    if (e != nullptr && validAxis(axis)) e->joy.axes[axis] = value;
}

void setHat(uint32_t id, uint32_t hat, uint32_t value) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(id);
    if (e != nullptr && hat < joystick::kHatCount) e->joy.hats[hat] = value;
}

void setGamepad(uint32_t id, const gamepad::Gamepad& pad) {
    std::lock_guard<std::mutex> lk(host().mutex);
    FakeEntry* e = findLocked(id);
    if (e == nullptr) return;
    e->pad.pad = pad;
    ++e->pad.packetNumber;
}

void loseInput(uint32_t id, uint32_t acquireFailures) {
    PadHost& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    FakeEntry* e = findLocked(id);
    if (e == nullptr) return;
    e->acquireFailures = acquireFailures;
    loseDevicesLocked(h, id);
}

void setBusy(uint32_t id, bool busy) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (FakeEntry* e = findLocked(id)) e->busy = busy;
}

void setReadFailure(uint32_t id, bool fail) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (FakeEntry* e = findLocked(id)) e->readFailure = fail;
}

void setEffectFailure(uint32_t id, bool fail) {
    std::lock_guard<std::mutex> lk(host().mutex);
    if (FakeEntry* e = findLocked(id)) e->effectFailure = fail;
}

void setInterfaceFailure(bool fail) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().interfaceFails = fail;
}

void setGamePadFaceAvailable(bool available) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().faceAvailable = available;
}

gamepad::Vibration motors(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findAttachedLocked(id);
    if (e == nullptr || !host().faceEnabled) return gamepad::Vibration{};
    return e->requested;
}

uint32_t motorWrites(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(id);
    return e != nullptr ? e->motorWrites : 0;
}

bool isGamePadFaceEnabled() {
    std::lock_guard<std::mutex> lk(host().mutex);
    return host().faceEnabled;
}

uint32_t openDevices(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    return uint32_t(std::count_if(host().devices.begin(), host().devices.end(),
                                  [id](const joystick::Device* d) { return DeviceAccess::pad(d) == id; }));
}

bool isAcquired(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    for (const joystick::Device* d : host().devices) {
        if (DeviceAccess::pad(d) == id && DeviceAccess::acquired(d)) return true;
    }
    return false;
}

EffectRecord effect(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(id);
    return e != nullptr ? e->effect : EffectRecord{};
}

uint32_t enumerations() {
    std::lock_guard<std::mutex> lk(host().mutex);
    return host().enumerations;
}

uint32_t cooperativeLevel(uint32_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(id);
    return e != nullptr ? e->level : 0;
}

bool axisRange(uint32_t id, uint32_t axis, int32_t& minimum, int32_t& maximum) {
    std::lock_guard<std::mutex> lk(host().mutex);
    const FakeEntry* e = findLocked(id);
    if (e == nullptr || !validAxis(axis) || !e->rangeSet[axis]) return false;
    minimum = e->rangeMin[axis];
    maximum = e->rangeMax[axis];
    return true;
}

} // namespace padhost

} // namespace plat
