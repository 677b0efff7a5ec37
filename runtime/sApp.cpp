#include "runtime/sApp.h"

#include "framework/ZtError.h"
#include "framework/ZtPropertyList.h"
#include "framework/ZtRegistry.h"
#include "framework/ZtText.h"
#include "platform/PlatClock.h"
#include "platform/PlatCommandLine.h"
#include "platform/PlatFolders.h"
#include "platform/PlatInput.h"
#include "platform/PlatProfile.h"
#include "platform/PlatSettings.h"
#include "platform/PlatStore.h"
#include "platform/PlatSystem.h"
#include "platform/PlatText.h"
#include "platform/PlatVersion.h"
#include "runtime/sAppItem.h"
#include "runtime/sKeyboard.h"
#include "runtime/sMain.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

ZT_DEFINE_CLASS(sApp, cSystem, 0, 0);

sApp* sApp::sInstance = nullptr;
s32 sApp::sArgc = 0;
char** sApp::sArgv = nullptr;
sApp::Link sApp::sLink;

namespace {

// Folders of the user folder below the Documents folder: the maker, then the title.
constexpr const char16_t kMakerFolder[] = u"VELTRO";
constexpr const char16_t kTitleFolder[] = u"GRAVECALL 6";
constexpr const char16_t kSaveDataFolder[] = u"savedata";
constexpr const char16_t kSubWindowTitle[] = u"SubDisplay";

// Resources of the window class (kept by the window host only).
constexpr u32 kIconResource = 101;
constexpr u32 kCursorResource = 108;

// Defaults of the window settings.
constexpr const char kDefaultResolution[] = "1920x1080";
constexpr s32 kDefaultWidth = 1280;
constexpr s32 kDefaultHeight = 720;
constexpr s32 kMinWidth = 640;
constexpr s32 kMinHeight = 480;
constexpr s32 kMaxSize = 8192;
constexpr const char kResolutionDelimiters[] = " _-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Store presence key that friends' clients read.
constexpr const char kPresenceKey[] = "playGVK";

struct GroupInfo {
    u16 mask;
    const char* name;
};
constexpr GroupInfo kGroups[sApp::GROUP_COUNT] = {
    {sApp::GROUP_GAME, "GAME"},   {sApp::GROUP_GRAPHICS, "GRAPHICS"}, {sApp::GROUP_DISPLAY, "DISPLAY"},
    {sApp::GROUP_ETC, "ETC"},     {sApp::GROUP_DEVELOP, "DEVELOP"},   {sApp::GROUP_SOUNDS, "SOUNDS"},
    {sApp::GROUP_CPU, "CPU"},     {sApp::GROUP_JOYPAD, "JOYPAD"},
};

struct LanguageInfo {
    const char* store;
    s32 language;
    const char* trace; // written to the debugger output on a match
};
constexpr LanguageInfo kLanguages[] = {
    {"english", 1, "LANGUAGE_ENGLISH;\t\n"},
    {"french", 2, "LANGUAGE_FRENCH;\t\t\n"},
    {"german", 4, "LANGUAGE_GERMAN;\t\t\n"},
    {"italian", 5, "LANGUAGE_ITALIAN;\t\n"},
    {"polish", 11, "LANGUAGE_POSLISH;\t\n"},
    {"brazilian", 9, "LANGUAGE_PORTUGUESE;\t\n"},
    {"portuguese", 9, "LANGUAGE_PORTUGUESE;\t\n"},
    {"russian", 10, "LANGUAGE_RUSSIAN;\t\n"},
    {"spanish", 3, "LANGUAGE_SPANISH;\t\n"},
};

// Shown when the media runtime is missing; the process then ends with 0.
constexpr char kMediaRuntimeMissing[] =
    "Could not find latest Windows Media Player, please download from "
    "https://support.microsoft.com/windows/get-windows-media-player";

u32 length16(const char16_t* text) { return plat::textLength16(text); }

// "a\b" (and "a\b\c") into `out` of sApp::PATH_SIZE units; false, with an
// empty text, when the result does not fit.
bool joinPath(char16_t* out, const char16_t* a, const char16_t* b, const char16_t* c = nullptr) {
    const u32 la = length16(a), lb = length16(b), lc = c != nullptr ? length16(c) : 0;
    const u32 total = la + 1 + lb + (c != nullptr ? 1 + lc : 0);
    if (total + 1 > sApp::PATH_SIZE) {
        out[0] = 0;
        return false;
    }
    char16_t* p = out;
    std::memcpy(p, a, la * sizeof(char16_t));
    p += la;
    *p++ = u'\\';
    std::memcpy(p, b, lb * sizeof(char16_t));
    p += lb;
    if (c != nullptr) {
        *p++ = u'\\';
        std::memcpy(p, c, lc * sizeof(char16_t));
        p += lc;
    }
    *p = 0;
    return true;
}

// A folder counts as made when it was created or a folder of that name exists.
bool makeFolder(const char16_t* path) {
    const plat::CreateFolderResult r = plat::createFolder(path);
    return r == plat::CreateFolderResult::Created ||
           (r == plat::CreateFolderResult::AlreadyExists && plat::isFolder(path));
}

// The user folder below one of the Documents folders.
bool userFolderBelowDocuments(plat::DocumentsPath which, char16_t* out) {
    char16_t documents[sApp::PATH_SIZE] = {};
    if (!plat::documentsFolder(documents, sApp::PATH_SIZE, which, true)) return false;
    char16_t maker[sApp::PATH_SIZE];
    char16_t title[sApp::PATH_SIZE];
    if (!joinPath(maker, documents, kMakerFolder) || !joinPath(title, documents, kMakerFolder, kTitleFolder))
        return false;
    if (!makeFolder(maker) || !makeFolder(title)) return false;
    std::memcpy(out, title, (length16(title) + 1) * sizeof(char16_t));
    return true;
}

// UTF-16 to the ANSI code page (932); units without a code become '?' (a
// surrogate pair becomes one '?').
std::string toAnsi(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const char16_t u = text[i];
        if (u < 0x80) {
            out.push_back(char(u));
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            ++i;
            out.push_back('?');
            continue;
        }
        const u32 code = unicodeToShiftJisCode(u);
        if (code == 0) {
            out.push_back('?');
        } else if (code > 0xFF) {
            out.push_back(char(code >> 8));
            out.push_back(char(code & 0xFF));
        } else {
            out.push_back(char(code));
        }
    }
    return out;
}

// Bytes of the character at p: a lead byte takes its trail byte along, but
// never the terminator.
u32 charLength(const char* p) { return shiftJisCharLength(p); }

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// True when `text` holds `word` starting at a character boundary, ASCII
// letters compared without regard to case.
bool containsNoCase(const char* text, const char* word) {
    const size_t n = std::strlen(word);
    for (const char* p = text; *p != 0; p += charLength(p)) {
        size_t i = 0;
        while (i < n && p[i] != 0 && foldAscii(p[i]) == foldAscii(word[i])) ++i;
        if (i == n) return true;
    }
    return false;
}

bool equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        if (foldAscii(*a) != foldAscii(*b)) return false;
        if (*a == 0) return true;
    }
}

// Decimal integer of a token, held to the s32 range.
s32 parseDecimal(const char* text, size_t length) {
    char buffer[32];
    if (length >= sizeof(buffer)) length = sizeof(buffer) - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = 0;
    const long v = std::strtol(buffer, nullptr, 10);
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return s32(v);
}

s32 clampS32(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// ---- Links for the main system ----

bool linkAddIntItem(u32 groups, const ZtProperty& property, s32 minimum, s32 maximum) {
    sApp* app = sApp::get();
    return app != nullptr && app->addIntItem(u16(groups), property, minimum, maximum, nullptr, 0);
}

void linkRegisterToolProperties(ZtPropertyList* list) {
    if (sApp* app = sApp::get()) app->registerToolProperties(list);
}

// The main system's "Exit": WM_DESTROY to the main window saves its position
// and ends the message loop.
void linkExit() {
    if (sApp* app = sApp::get()) plat::sendMessage(app->getWindowHandle(), plat::WM_DESTROY, 0, 0);
}

void leaveFullScreen() {
    if (sApp::sLink.isFullScreen != nullptr && sApp::sLink.isFullScreen() && sApp::sLink.requestDeviceChange != nullptr)
        sApp::sLink.requestDeviceChange(sApp::DEVICE_CHANGE_LEAVE_FULL_SCREEN);
}

} // namespace

u16 sApp::getGroupMask(u32 index) { return index < GROUP_COUNT ? kGroups[index].mask : 0; }

const char* sApp::getGroupName(u32 index) { return index < GROUP_COUNT ? kGroups[index].name : nullptr; }

// ---------------------------------------------------------------------------
// Construction and destruction

sApp::sApp() {
    sInstance = this;
    gZtErrorHandler.setFatalCallback(&sApp::showFatalError, 0);

    mDragging = false;
    mpMain = nullptr;
    mItemCount = 0;
    freeArguments();
    mMainWindow = mSubWindow = mImeWindow = plat::kNoWindow;
    mNonClientActive = false;
    mActive = true;
    mWindowStyle = WINDOW_STYLE;

    setupUserFolder();
    readVersion();

    mStoreAvailable = plat::storeInit();
    if (mStoreAvailable) plat::StoreClient::get()->setRichPresence(kPresenceKey, "true");

    setupEnvironment();

    // The main system publishes its items and tool properties through these.
    sMain::sAppLink.addIntItem = &linkAddIntItem;
    sMain::sAppLink.registerToolProperties = &linkRegisterToolProperties;
    sMain::sAppLink.exit = &linkExit;
}

sApp::~sApp() {
    destroyItems();
    delete mpMain;
    mpMain = nullptr;
    if (mImeWindow != plat::kNoWindow)
        plat::sendMessage(mImeWindow, plat::WM_IME_CONTROL, plat::IMC_OPENSTATUSWINDOW, 0);
    freeArguments();
    plat::settings::setScreenSaverActive(true);
    mMutex.release();
    // Whatever the run changed and did not put back (the IME of this thread,
    // a screen saver the user had off) returns to what the user had.
    plat::settings::restoreOriginals();

    sMain::sAppLink.addIntItem = nullptr;
    sMain::sAppLink.registerToolProperties = nullptr;
    sMain::sAppLink.exit = nullptr;
    if (gZtErrorHandler.mCallback == &sApp::showFatalError) gZtErrorHandler.setFatalCallback(nullptr, 0);
    if (sInstance == this) sInstance = nullptr;
}

void sApp::destroyItems() {
    for (u32 i = 0; i < mItemCount; ++i) {
        delete mItems[i];
        mItems[i] = nullptr;
    }
    mItemCount = 0;
}

void sApp::showFatalError(const char* message, u32) {
    // The process ends right after this: the system settings the program
    // changed (screen saver, accessibility keys, IME) go back now, since no
    // destructor of the shell will run.
    plat::settings::restoreOriginals();
    if (sMain::get() != nullptr) plat::messageBox(message != nullptr ? message : "", "Fatal error.", plat::MB_OK);
}

// ---------------------------------------------------------------------------
// Start-up steps

void sApp::setupUserFolder() {
    char16_t folder[PATH_SIZE] = {};
    if (!userFolderBelowDocuments(plat::DocumentsPath::Current, folder) &&
        !userFolderBelowDocuments(plat::DocumentsPath::Default, folder)) {
        // The current directory serves, with a "savedata" folder in it.
        folder[0] = 0;
        const u32 n = plat::currentDirectory(folder, PATH_SIZE);
        if (n == 0 || n >= PATH_SIZE) {
            folder[0] = 0;
        } else {
            char16_t saveData[PATH_SIZE];
            if (joinPath(saveData, folder, kSaveDataFolder)) makeFolder(saveData);
        }
    }
    gZtRegistry.setFile(ZtRegistry::FILE_MODE_INI, folder[0] != 0 ? folder : nullptr);
    std::memcpy(mUserFolder, folder, (length16(folder) + 1) * sizeof(char16_t));
}

void sApp::readVersion() {
    std::memset(mVersion, 0, sizeof(mVersion));
    plat::ProductVersion v;
    if (!plat::productVersion(v)) return;
    std::snprintf(mVersion, sizeof(mVersion), "%u.%u.%u", unsigned(v.mostSignificant() >> 16),
                  unsigned(v.mostSignificant() & 0xFFFF), unsigned(v.leastSignificant() >> 16));
}

void sApp::setupEnvironment() {
    mActive = false;
    mBackgroundMove = false;
    plat::settings::setScreenSaverActive(false);
    if (!plat::isMediaRuntimePresent()) {
        plat::messageBox(kMediaRuntimeMissing, "Error", plat::MB_OK);
        plat::exitProcess(0);
    }

    mLanguage = 1;
    if (mStoreAvailable) {
        const char* language = plat::StoreClient::get()->currentGameLanguage();
        for (const LanguageInfo& l : kLanguages) {
            if (language != nullptr && std::strcmp(language, l.store) == 0) {
                mLanguage = l.language;
                plat::debugOutput(l.trace);
                break;
            }
        }
    }

    parseCommandLine();

    mMultiDisplay = false;
    for (s32 i = 0; i < sArgc; ++i) {
        if (containsNoCase(sArgv[i], "/multidisplay") || containsNoCase(sArgv[i], "-multidisplay"))
            mMultiDisplay = true;
    }
}

// ---------------------------------------------------------------------------
// Command line (the parser: sAppCommandLine.cpp)

void sApp::parseCommandLine() {
    const char* text = plat::commandLine();
    if (text == nullptr) return;
    const std::u16string wide = plat::utf8ToUtf16(text);
    const std::string ansi = toAnsi(wide.data(), wide.size());
    parseCommandLine(ansi.c_str());
}

// ---------------------------------------------------------------------------
// Initialisation and the window

bool sApp::init(const char16_t* title, const char16_t* className, ZtDTI* mainRecord, uintptr_t instance,
                const char*, s32) {
    mpTitle = title;
    mpClassName = className;
    mInstance = instance;

    // 1. Start folder.
    mStartFolder[0] = 0;
    char16_t current[PATH_SIZE] = {};
    const u32 n = plat::currentDirectory(current, PATH_SIZE);
    if (n > 0 && n < PATH_SIZE) {
        const std::string ansi = toAnsi(current, n);
        if (ansi.size() < PATH_SIZE) std::memcpy(mStartFolder, ansi.c_str(), ansi.size() + 1);
    }

    if (mainRecord == nullptr || className == nullptr) return false;

    // 2. Single instance, named by the main system's class.
    if (mMutex.acquire(mainRecord->getName()) == plat::InstanceLockResult::AlreadyExists) {
        const plat::WindowHandle other = plat::findWindow(className, nullptr);
        if (other != plat::kNoWindow) plat::showWindow(other, plat::SW_RESTORE);
        mMutex.release();
        return false;
    }

    // 3. Window.
    registerWindowClass();
    if (!createWindow()) return false;

    // 4. Main system.
    ZtObject* object = mainRecord->newInstance();
    mpMain = ztCast<sMain>(object);
    if (object != nullptr && mpMain == nullptr) delete object;

    // 5. Setting items.
    loadItems(GROUP_ALL);
    saveItems();

    // 6.
    mQuitRequest = false;
    return mpMain != nullptr;
}

bool sApp::registerWindowClass() {
    plat::WindowClassDesc desc;
    desc.name = mpClassName;
    desc.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    desc.proc = &sApp::windowProc;
    desc.icon = kIconResource;
    desc.cursor = kCursorResource;
    desc.background = plat::BLACK_BRUSH;
    return plat::registerWindowClass(desc);
}

bool sApp::createWindow() {
    // Client size from "DISPLAY"/"Resolution". The default applies only when
    // the key is missing; an empty value gives the built-in size.
    char resolution[RESOLUTION_SIZE] = {};
    const char16_t* path = gZtRegistry.getFilePath();
    if (path[0] != 0) {
        plat::readProfileString("DISPLAY", "Resolution", kDefaultResolution, resolution, RESOLUTION_SIZE, path);
    } else {
        std::snprintf(resolution, sizeof(resolution), "%s", kDefaultResolution);
    }
    s32 size[2] = {kDefaultWidth, kDefaultHeight};
    u32 found = 0;
    for (const char* p = resolution; *p != 0 && found < 2;) {
        const size_t skip = std::strspn(p, kResolutionDelimiters);
        p += skip;
        if (*p == 0) break;
        const size_t length = std::strcspn(p, kResolutionDelimiters);
        size[found++] = parseDecimal(p, length);
        p += length;
    }
    const s32 width = clampS32(size[0], kMinWidth, kMaxSize);
    const s32 height = clampS32(size[1], kMinHeight, kMaxSize);

    const s32 x = gZtRegistry.readInt("Window", "MainX", 32);
    const s32 y = gZtRegistry.readInt("Window", "MainY", 32);

    plat::Rect outer{0, 0, width, height};
    plat::adjustWindowRect(outer, mWindowStyle, false);
    mMainWindow = plat::createWindow(mpClassName, mpTitle, mWindowStyle, x, y, outer.width(), outer.height(),
                                     plat::kNoWindow);
    if (mMainWindow == plat::kNoWindow) return false;

    if (mMultiDisplay) {
        const s32 subX = gZtRegistry.readInt("Window", "SubX", 64);
        const s32 subY = gZtRegistry.readInt("Window", "SubY", 64);
        mSubWindow = plat::createWindow(mpClassName, kSubWindowTitle, mWindowStyle, subX, subY, outer.width(),
                                        outer.height(), mMainWindow);
    }

    mImeWindow = plat::settings::imeDefaultWindow(mMainWindow);
    if (mImeWindow != plat::kNoWindow)
        plat::sendMessage(mImeWindow, plat::WM_IME_CONTROL, plat::IMC_CLOSESTATUSWINDOW, 0);

    plat::showWindow(mMainWindow, plat::SW_SHOWNORMAL);
    plat::updateWindow(mMainWindow);
    if (mSubWindow != plat::kNoWindow) {
        plat::showWindow(mSubWindow, plat::SW_SHOWNORMAL);
        plat::updateWindow(mSubWindow);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Message loop and window procedure

u32 sApp::dragTimerPeriod(f32 maxFps) {
    if (!(maxFps > 0.f)) return 0;
    const f32 period = 1000.f / maxFps;
    if (period >= 4294967295.f) return 0xFFFFFFFFu;
    return u32(period);
}

void sApp::runFrame() {
    if (mpMain == nullptr) return;
    mpMain->move();
    ++mFrameCount;
    plat::noteFrame();
}

s32 sApp::run() {
    s32 quitCode = 0;
    bool quit = false;
    while (!quit) {
        plat::Message message;
        while (plat::peekMessage(message, plat::PM_REMOVE)) {
            if (message.message == plat::WM_QUIT) {
                quit = true;
                quitCode = s32(message.wParam);
                break;
            }
            // A modal move loop runs inside the dispatch: frames come from the
            // drag timer meanwhile.
            const bool modal = message.message == plat::WM_NCLBUTTONDOWN || message.message == plat::WM_NCRBUTTONDOWN ||
                               (message.message == plat::WM_SYSCOMMAND && message.wParam == plat::SC_MOVE);
            if (modal) {
                plat::setTimer(mMainWindow, DRAG_TIMER_ID, dragTimerPeriod(mpMain != nullptr ? mpMain->mMaxFps : 0.f));
                mDragging = true;
            }
            plat::dispatchMessage(message);
            if (modal) {
                plat::killTimer(mMainWindow, DRAG_TIMER_ID);
                mDragging = false;
            }
        }

        if (mBackgroundMove || mActive) {
            if (sLink.applyDeviceChanges != nullptr) sLink.applyDeviceChanges();
            if (sLink.canDraw == nullptr || sLink.canDraw()) runFrame();
            else plat::sleepMs(1);
        } else {
            plat::sleepMs(1);
        }

        if (mQuitRequest) break;
    }
    // The quit message's code; a quit request ends the run with 0, whatever
    // the last message taken carried.
    return quit ? quitCode : 0;
}

intptr_t sApp::windowProc(plat::WindowHandle window, u32 message, uintptr_t wParam, intptr_t lParam) {
    sApp* app = sInstance;
    if (app == nullptr) return plat::defWindowProc(window, message, wParam, lParam);

    switch (message) {
    case plat::WM_DESTROY:
        if (window == app->mMainWindow && !plat::isMinimised(window)) {
            plat::Rect r;
            if (plat::getWindowRect(window, r)) {
                gZtRegistry.writeInt("Window", "MainX", r.left);
                gZtRegistry.writeInt("Window", "MainY", r.top);
            }
            if (app->mSubWindow != plat::kNoWindow && plat::getWindowRect(app->mSubWindow, r)) {
                gZtRegistry.writeInt("Window", "SubX", r.left);
                gZtRegistry.writeInt("Window", "SubY", r.top);
            }
        }
        plat::postQuitMessage(0);
        return 0;

    case plat::WM_ACTIVATE:
        if ((wParam & 0xFFFF) != plat::WA_INACTIVE) {
            if (app->mActive && !app->mNonClientActive) setActive(false);
            if (!app->mActive && !plat::isMinimised(window)) app->activate();
        }
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_PAINT:
        if (sLink.present != nullptr) sLink.present();
        plat::beginPaint(window);
        plat::endPaint(window);
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_CLOSE:
        if (window != app->mMainWindow) return plat::defWindowProc(window, message, wParam, lParam);
        if (app->mpMain != nullptr && app->mpMain->canClose()) linkExit();
        return 0;

    case plat::WM_ACTIVATEAPP:
        if (wParam == 0) setActive(false);
        else if (!plat::isMinimised(window)) app->activate();
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_NCCREATE:
        plat::settings::disableIme(0);
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_NCACTIVATE:
        if (wParam == 1) {
            if (!app->mActive && !plat::isMinimised(window)) app->activate();
            app->mNonClientActive = true;
        } else {
            app->mNonClientActive = false;
        }
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_KEYDOWN:
        // Keys reach the game through the input systems only.
        return 0;

    case plat::WM_SYSKEYDOWN: {
        const bool alt = (lParam & plat::KF_ALTDOWN_BIT) != 0;
        if (wParam == plat::VK_LWIN || wParam == plat::VK_RWIN) {
            leaveFullScreen();
            return plat::defWindowProc(window, message, wParam, lParam);
        }
        if (alt && (wParam == plat::VK_RETURN || wParam == plat::VK_F4))
            return plat::defWindowProc(window, message, wParam, lParam);
        if (alt && (wParam == plat::VK_TAB || wParam == plat::VK_ESCAPE)) {
            leaveFullScreen();
            return plat::defWindowProc(window, message, wParam, lParam);
        }
        return 0;
    }

    case plat::WM_COMMAND: return 0;

    case plat::WM_TIMER:
        if (wParam == DRAG_TIMER_ID && app->mDragging && (app->mActive || app->mBackgroundMove)) app->runFrame();
        return 0;

    case plat::WM_MENUCHAR: return intptr_t(plat::MNC_CLOSE) << 16;

    case plat::WM_DEVICECHANGE:
        if (wParam == plat::DBT_DEVNODES_CHANGED && sLink.redetectPads != nullptr && sLink.redetectPads()) return 1;
        return plat::defWindowProc(window, message, wParam, lParam);

    case plat::WM_IME_SETCONTEXT:
        if (sLink.isFullScreen != nullptr && sLink.isFullScreen()) lParam &= 0x3FFFFFF0;
        return plat::defWindowProc(window, message, wParam, lParam);

    default: return plat::defWindowProc(window, message, wParam, lParam);
    }
}

void sApp::activate() {
    mActive = true;
    if (sKeyboard* keyboard = sKeyboard::get()) keyboard->setSystemKeys(false);
    plat::settings::setScreenSaverActive(false);
}

void sApp::setActive(bool active) {
    sApp* app = sInstance;
    if (app == nullptr) return;
    if (active) {
        app->activate();
        return;
    }
    app->mActive = false;
    if (sLink.stopVibrationAll != nullptr) sLink.stopVibrationAll();
    if (sKeyboard* keyboard = sKeyboard::get()) keyboard->setSystemKeys(true);
    plat::settings::setScreenSaverActive(true);
}

// ---------------------------------------------------------------------------
// Setting items

sApp::Item* sApp::addItem(u8 kind, u16 groups, const ZtProperty& property, EnableFunction enable, u8 flags) {
    if (mItemCount >= MAX_ITEMS) return nullptr;
    Item* item = static_cast<Item*>(Item::DTI.newInstance());
    if (item == nullptr) return nullptr;
    item->mGroups = groups;
    item->mKind = kind;
    item->mFlags = flags;
    item->mProperty = property;
    item->mProperty.later = nullptr;
    item->mProperty.earlier = nullptr;
    item->mEnable = enable;
    mItems[mItemCount++] = item;
    return item;
}

bool sApp::addEnumItem(u16 groups, const ZtProperty& property, const Choice* choices, ChoiceMaskFunction choiceMask,
                       EnableFunction enable, u8 flags) {
    Item* item = addItem(Item::KIND_ENUM, groups, property, enable, flags);
    if (item == nullptr) return false;
    item->mpChoices = choices;
    item->mChoiceMask = choiceMask;
    return true;
}

bool sApp::addFloatItem(u16 groups, const ZtProperty& property, f32 minimum, f32 maximum, EnableFunction enable,
                        u8 flags) {
    Item* item = addItem(Item::KIND_FLOAT, groups, property, enable, flags);
    if (item == nullptr) return false;
    item->mMinimum.f = minimum;
    item->mMaximum.f = maximum;
    return true;
}

bool sApp::addIntItem(u16 groups, const ZtProperty& property, s32 minimum, s32 maximum, EnableFunction enable,
                      u8 flags) {
    Item* item = addItem(Item::KIND_INT, groups, property, enable, flags);
    if (item == nullptr) return false;
    item->mMinimum.i = minimum;
    item->mMaximum.i = maximum;
    return true;
}

bool sApp::addBoolItem(u16 groups, const ZtProperty& property, EnableFunction enable, u8 flags) {
    return addItem(Item::KIND_BOOL, groups, property, enable, flags) != nullptr;
}

s32 sApp::findItem(const char* name, u32 groupMask) const {
    if (name == nullptr) return -1;
    for (u32 i = 0; i < mItemCount; ++i) {
        const Item* item = mItems[i];
        if ((item->mGroups & groupMask) != 0 && item->getName() != nullptr && equalNoCase(item->getName(), name))
            return s32(i);
    }
    return -1;
}

void sApp::setGroupText(u32 groupMask, const char* text) {
    for (u32 g = 0; g < GROUP_COUNT; ++g) {
        if ((groupMask & kGroups[g].mask) == 0) continue;
        std::snprintf(mGroupText[g], GROUP_TEXT_SIZE, "%s", text != nullptr ? text : "");
    }
}

const char* sApp::getGroupText(u16 group) const {
    for (u32 g = 0; g < GROUP_COUNT; ++g) {
        if (kGroups[g].mask == group) return mGroupText[g];
    }
    return nullptr;
}

void sApp::loadItems(u32 groupMask) {
    for (const GroupInfo& group : kGroups) {
        if ((groupMask & group.mask) == 0) continue;
        for (u32 i = 0; i < mItemCount; ++i) {
            Item* item = mItems[i];
            if ((item->mGroups & group.mask) == 0 || item->getName() == nullptr) continue;
            char current[Item::TEXT_SIZE];
            item->toText(current, sizeof(current));
            const ZtString value = gZtRegistry.readString(group.name, item->getName(), ZtString(current));
            item->setFromText(value.c_str());
        }
    }
}

void sApp::saveItems() {
    for (const GroupInfo& group : kGroups) {
        for (u32 i = 0; i < mItemCount; ++i) {
            const Item* item = mItems[i];
            if ((item->mGroups & group.mask) == 0 || item->getName() == nullptr) continue;
            char text[Item::TEXT_SIZE];
            item->toText(text, sizeof(text));
            gZtRegistry.writeString(group.name, item->getName(), text);
        }
    }
}

void sApp::registerProperties(ZtPropertyList* list) {
    cSystem::registerProperties(list);
    for (const GroupInfo& group : kGroups) {
        for (u32 i = 0; i < mItemCount; ++i) {
            if ((mItems[i]->mGroups & group.mask) != 0) mItems[i]->registerProperties(list);
        }
    }
    using P = ZtProperty;
    list->addProperty(P::member("mLanguage", P::TYPE_S32 | P::FLAG_NOT_SERIALIZED, this, &mLanguage));
    list->addProperty(P::member("mBackgroundMove", P::TYPE_BOOL, this, &mBackgroundMove));
}

void sApp::registerToolProperties(ZtPropertyList* list) {
    for (const GroupInfo& group : kGroups) {
        for (u32 i = 0; i < mItemCount; ++i) {
            if ((mItems[i]->mGroups & group.mask) != 0) mItems[i]->registerToolProperties(list);
        }
    }
}
