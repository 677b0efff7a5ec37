#pragma once
// What draw objects use of the render system.
//
// Draw objects create their device objects on the render system's device,
// pass every device result with the call written out as text to the render
// system's result check, and change the render system's object lists under
// its lock. They also read a few of its settings: the back-buffer size that
// screen-relative textures follow, whether the back buffer is sRGB, whether
// frames alternate between GPUs and which texture kinds the device can
// mipmap automatically.
//
// The render system fills all of this at start-up and keeps the settings
// current across resets. Until it does, objects use whatever device was set
// (tests set the headless one), a plain check that only tells success from
// failure, and a lock of their own.

#include "framework/ZtTypes.h"

class cSystem;

namespace plat::gfx {
class Device;
}

namespace nDraw {

class Device {
public:
    // The device draw objects are created on; null while there is none.
    static plat::gfx::Device* getDevice();
    static void setDevice(plat::gfx::Device* device);

    // The render system's result check: it may end the program for a failed
    // result. Null restores the plain check.
    using CheckResultFunction = void (*)(s32 result, const char* text);
    static void setCheckResult(CheckResultFunction function);
    // Passes a result and its call text to the check; true when the result
    // is a success.
    static bool checkResult(s32 result, const char* text);

    // The system whose lock guards the render system's object lists (its
    // lock rule applies: taken while it is marked thread-safe or jobs run).
    // Null: a lock of the draw objects' own, always taken.
    static void setLockOwner(cSystem* system);
    static void enterLock();
    static void leaveLock();

    class Lock {
    public:
        Lock() { enterLock(); }
        ~Lock() { leaveLock(); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
    };

    // The render system's current back-buffer size (1280 x 720 until set).
    static void setBackBufferSize(u32 width, u32 height);
    static u32 getBackBufferWidth();
    static u32 getBackBufferHeight();

    // sRGB back buffer (the render system's sRGB handling).
    static void setSRGB(bool on);
    static bool isSRGB();

    // Frames alternate between several GPUs (either vendor's multi-GPU state).
    static void setMultiGpu(bool on);
    static bool isMultiGpu();

    // Automatic mipmap generation of A16B16G16R16F render targets, as found at
    // device creation, for 2D and for cube textures.
    static void setAutoMipSupport(bool texture, bool cube);
    static bool canAutoMipTexture();
    static bool canAutoMipCube();

    // Back to the state before start-up (no device, plain check, own lock,
    // default settings).
    static void resetLink();
};

} // namespace nDraw
