#pragma once
// The application object: the program's shell.
//
// sApp exists before the main system and creates it. It owns the main window
// (and a second window for a second display when the command line asks for
// one), the table of setting items that systems publish at start-up, the
// parsed command line, the user folder that holds "config.ini", and the game
// language. Its message loop starts every frame: it drains the window
// messages and then runs the main system's move once (while the user drags
// the window, a timer in the window procedure does that instead).
//
// The program entry builds it on its own stack, sets up memory, calls init
// and then run, and destroys it.
//
// Systems above the runtime (the render device, the pad and input-mapping
// systems) reach the shell through the hooks in sApp::sLink, which they fill
// in when they exist; every hook may stay null.

#include "platform/PlatInstance.h"
#include "platform/PlatWindow.h"
#include "runtime/cSystem.h"

class sMain;
class ZtPropertyList;
struct ZtProperty;

class sApp : public cSystem {
    ZT_OBJECT(sApp)

public:
    class Item;

    // One choice of a choice item: its name and value. Lists end with a null name.
    struct Choice {
        const char* name;
        u32 value;
    };
    // Functions of an item's owner: the allowed choices (bit value & 31) and
    // whether the item may change at all.
    using ChoiceMaskFunction = u32 (*)(ZtObject* owner);
    using EnableFunction = bool (*)(ZtObject* owner);

    // Item groups; each is a section of the configuration file.
    enum ItemGroup : u16 {
        GROUP_GAME = 0x01,
        GROUP_GRAPHICS = 0x02,
        GROUP_SOUNDS = 0x04,
        GROUP_DISPLAY = 0x08,
        GROUP_ETC = 0x10,
        GROUP_DEVELOP = 0x20,
        GROUP_CPU = 0x40,
        GROUP_JOYPAD = 0x80,
        GROUP_ALL = 0xFFFF,
    };
    static constexpr u32 GROUP_COUNT = 8;
    static constexpr u32 MAX_ITEMS = 256;
    static constexpr u32 GROUP_TEXT_SIZE = 512;
    static constexpr u32 PATH_SIZE = 260;
    static constexpr u32 VERSION_SIZE = 32;
    // Buffer of the "DISPLAY"/"Resolution" text, with the terminator.
    static constexpr u32 RESOLUTION_SIZE = 255;
    // WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX: a window of fixed size.
    static constexpr u32 WINDOW_STYLE = 0x00CA0000;
    // The drag timer of the main window.
    static constexpr uintptr_t DRAG_TIMER_ID = 1;
    // Device-change request bit of the render device: leave full screen.
    static constexpr u32 DEVICE_CHANGE_LEAVE_FULL_SCREEN = 0x400;

    // The group of table position i (table order: GAME, GRAPHICS, DISPLAY,
    // ETC, DEVELOP, SOUNDS, CPU, JOYPAD) and its name.
    static u16 getGroupMask(u32 index);
    static const char* getGroupName(u32 index);

    // Hooks of the systems the shell talks to but does not own.
    struct Link {
        // Render device: apply pending device changes before a frame.
        void (*applyDeviceChanges)() = nullptr;
        // Render device: false while it cannot draw (no frame runs).
        bool (*canDraw)() = nullptr;
        // Render device: present the last frame again (WM_PAINT).
        void (*present)() = nullptr;
        // Render device: whether it shows full screen.
        bool (*isFullScreen)() = nullptr;
        // Render device: request a device change (bit 0x400: leave full screen).
        void (*requestDeviceChange)(u32 bits) = nullptr;
        // Render device: presentation rectangle in client pixels and the
        // back-buffer size; false when there is none.
        bool (*getPresentation)(plat::Rect& rect, u32& width, u32& height) = nullptr;
        // Pad system: stop vibration on every pad.
        void (*stopVibrationAll)() = nullptr;
        // Pad and input-mapping systems: when both exist, set the pad
        // system's re-detection countdown to 3 and return true.
        bool (*redetectPads)() = nullptr;
    };
    static Link sLink;

    sApp();
    ~sApp() override;

    void registerProperties(ZtPropertyList* list) override;
    void registerToolProperties(ZtPropertyList* list) override;

    // Single instance, window, main system (from `mainRecord`, a class
    // derived from sMain), setting items loaded from "config.ini" and written
    // back. The instance handle, the command line and the show command are
    // not used (the command line is read by the constructor). False when
    // another instance runs, no window can be made or no main system.
    bool init(const char16_t* title, const char16_t* className, ZtDTI* mainRecord, uintptr_t instance,
              const char* commandLine, s32 showCommand);
    // The message loop; returns the exit code.
    s32 run();

    static intptr_t windowProc(plat::WindowHandle window, u32 message, uintptr_t wParam, intptr_t lParam);
    static void setActive(bool active);
    // The application's active flag; false when there is no application.
    static bool isActive() { return sInstance != nullptr && sInstance->mActive; }

    static sApp* get() { return sInstance; }
    plat::WindowHandle getWindowHandle() const { return mMainWindow; }
    plat::WindowHandle getSubWindowHandle() const { return mSubWindow; }
    sMain* getMain() const { return mpMain; }

    void setBackgroundMove(bool on) { mBackgroundMove = on; }
    bool getBackgroundMove() const { return mBackgroundMove; }
    const char16_t* getUserFolder() const { return mUserFolder; }
    const char* getStartFolder() const { return mStartFolder; }
    const char* getVersionString() const { return mVersion; }
    s32 getLanguage() const { return mLanguage; }
    bool isStoreAvailable() const { return mStoreAvailable; }
    bool isMultiDisplay() const { return mMultiDisplay; }
    bool isDragging() const { return mDragging; }

    // Game code asks the loop to end after its current iteration.
    void requestQuit() { mQuitRequest = true; }
    bool isQuitRequested() const { return mQuitRequest; }
    // Frames the loop and the drag timer have run.
    u32 getFrameCount() const { return mFrameCount; }
    // Period of the drag timer in milliseconds for a frame-rate cap:
    // 1,000 / rate truncated; 0 for a rate that is not positive (the
    // shortest period then applies).
    static u32 dragTimerPeriod(f32 maxFps);

    static s32 getArgc() { return sArgc; }
    static char** getArgv() { return sArgv; }

    // ---- Setting items ----

    // Each returns false when the table is full.
    bool addEnumItem(u16 groups, const ZtProperty& property, const Choice* choices, ChoiceMaskFunction choiceMask,
                     EnableFunction enable, u8 flags);
    bool addFloatItem(u16 groups, const ZtProperty& property, f32 minimum, f32 maximum, EnableFunction enable,
                      u8 flags);
    bool addIntItem(u16 groups, const ZtProperty& property, s32 minimum, s32 maximum, EnableFunction enable,
                    u8 flags);
    bool addBoolItem(u16 groups, const ZtProperty& property, EnableFunction enable, u8 flags);
    // The new item appended to the table; null when 256 items exist.
    Item* addItem(u8 kind, u16 groups, const ZtProperty& property, EnableFunction enable, u8 flags);

    u32 getItemNum() const { return mItemCount; }
    // Null when index is not below the count.
    Item* getItem(u32 index) const { return index < mItemCount ? mItems[index] : nullptr; }
    // Index of the first item of the groups in `groupMask` named `name`
    // (without regard to case), or -1.
    s32 findItem(const char* name, u32 groupMask) const;
    // Copies `text` into the buffer of every group in the mask (cut to 511
    // bytes).
    void setGroupText(u32 groupMask, const char* text);
    // The text of a group (its mask bit); null for other masks.
    const char* getGroupText(u16 group) const;

    // Reads every item of the selected groups from the configuration, with
    // its current text as the default.
    void loadItems(u32 groupMask);
    // Writes every item to the configuration.
    void saveItems();

    // ---- Start-up steps (public for the program entry and the tests) ----

    // The user folder below the Documents folder, else the current directory;
    // points the configuration registry at it.
    void setupUserFolder();
    void readVersion();
    void setupEnvironment();
    // Parses the process's command line into the argument count and
    // vector. The host hands it over in UTF-8; the engine reads it in its
    // ANSI code page (932), characters without a code there becoming '?'.
    static void parseCommandLine();
    // Parses `commandLine`; null leaves the arguments as they are.
    static void parseCommandLine(const char* commandLine);
    // Frees the argument strings and the vector.
    static void freeArguments();

    // Fatal callback: puts the system settings back and, once the main system
    // exists, shows the message.
    static void showFatalError(const char* message, u32 context);

private:
    bool registerWindowClass();
    bool createWindow();
    // Runs one frame of the main system.
    void runFrame();
    // The activation done inline by the window procedure.
    void activate();
    void destroyItems();

    bool mBackgroundMove = false;
    plat::InstanceLock mMutex;
    plat::WindowHandle mMainWindow = plat::kNoWindow;
    plat::WindowHandle mSubWindow = plat::kNoWindow;
    plat::WindowHandle mImeWindow = plat::kNoWindow;
    uintptr_t mInstance = 0;
    u32 mWindowStyle = WINDOW_STYLE;
    bool mStoreAvailable = false;
    Item* mItems[MAX_ITEMS] = {};
    u32 mItemCount = 0;
    char mGroupText[GROUP_COUNT][GROUP_TEXT_SIZE] = {};
    sMain* mpMain = nullptr;
    s32 mLanguage = 1;
    bool mActive = true;
    bool mDragging = false;
    char mStartFolder[PATH_SIZE] = {};
    bool mMultiDisplay = false;
    bool mNonClientActive = false;
    bool mQuitRequest = false;
    char16_t mUserFolder[PATH_SIZE] = {};
    char mVersion[VERSION_SIZE] = {};
    const char16_t* mpTitle = nullptr;
    const char16_t* mpClassName = nullptr;
    u32 mFrameCount = 0;

    static sApp* sInstance;
    static s32 sArgc;
    static char** sArgv;
};
