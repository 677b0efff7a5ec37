#pragma once
// Window host and its message stream.
//
// Windows belong to classes that name a window procedure. The process has one
// message queue: posted messages, scripted host events, the quit request,
// paint requests of invalid windows and due timers are taken from it in that
// order by peekMessage and handed to the window procedure by dispatchMessage.
// sendMessage calls the procedure at once. Message numbers and the constants
// that travel with them keep the values of the original interface, so that
// the shell's handling reads like the interface it was written against.
//
// Headless, nothing happens unless someone asks for it: tests (and the
// program's own driver) script focus changes, close requests and device
// changes into the queue, and the host can post the quit message by itself
// once the program has counted a given number of frames. Timers fire from the
// queue when due by plat::Clock, so a fake clock drives them.
//
// Activation: a window that gains the focus from another program receives
// WM_ACTIVATEAPP (every window of the program), then WM_NCACTIVATE and
// WM_ACTIVATE; when the program loses the focus the active window receives
// WM_ACTIVATE and WM_NCACTIVATE, then every window WM_ACTIVATEAPP. A switch
// between two windows of the program skips WM_ACTIVATEAPP.
//
// Window procedures are called on the thread that calls peekMessage,
// dispatchMessage, sendMessage or the call that sends (createWindow,
// showWindow, destroyWindow ...). The host's own state is guarded, so other
// threads may post.

#include <cstdint>

namespace plat {

// Window handle: 0 is "no window". Handles are never reused in a run.
using WindowHandle = uint32_t;
constexpr WindowHandle kNoWindow = 0;

using WindowProc = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Message numbers of the original interface.
enum WindowMessage : uint32_t {
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_ACTIVATE = 0x0006,
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_NCCREATE = 0x0081,
    WM_NCACTIVATE = 0x0086,
    WM_NCLBUTTONDOWN = 0x00A1,
    WM_NCRBUTTONDOWN = 0x00A4,
    WM_KEYDOWN = 0x0100,
    WM_KEYUP = 0x0101,
    WM_SYSKEYDOWN = 0x0104,
    WM_IME_STARTCOMPOSITION = 0x010D,
    WM_IME_ENDCOMPOSITION = 0x010E,
    WM_COMMAND = 0x0111,
    WM_SYSCOMMAND = 0x0112,
    WM_TIMER = 0x0113,
    WM_MENUCHAR = 0x0120,
    WM_LBUTTONDOWN = 0x0201,
    WM_DEVICECHANGE = 0x0219,
    WM_IME_SETCONTEXT = 0x0281,
    WM_IME_CONTROL = 0x0283,
    WM_HOTKEY = 0x0312,
    WM_USER = 0x0400,
};

// WM_ACTIVATE wParam (low word; the high word is 1 when the window is minimised).
enum ActivateState : uint32_t {
    WA_INACTIVE = 0,
    WA_ACTIVE = 1,
    WA_CLICKACTIVE = 2,
};

// WM_SYSCOMMAND wParam (the low four bits are the interface's own).
enum SystemCommand : uint32_t {
    SC_MINIMIZE = 0xF020,
    SC_MOVE = 0xF010,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

// Hit-test code of the caption (wParam of the non-client button messages).
constexpr uintptr_t HTCAPTION = 2;
// WM_DEVICECHANGE wParam: the set of devices changed.
constexpr uintptr_t DBT_DEVNODES_CHANGED = 0x0007;
// WM_MENUCHAR result: close the menu (high word), no beep.
constexpr intptr_t MNC_CLOSE = 1;
// lParam bit of the key messages: Alt was held.
constexpr intptr_t KF_ALTDOWN_BIT = intptr_t(1) << 29;
// Shortest timer period in milliseconds; shorter periods are raised to it.
constexpr uint32_t USER_TIMER_MINIMUM = 10;

// Window styles (as many as the program uses).
enum WindowStyle : uint32_t {
    WS_MINIMIZEBOX = 0x00020000,
    WS_SYSMENU = 0x00080000,
    WS_DLGFRAME = 0x00400000,
    WS_BORDER = 0x00800000,
    WS_CAPTION = 0x00C00000, // WS_BORDER | WS_DLGFRAME
    WS_VISIBLE = 0x10000000,
    WS_POPUP = 0x80000000,
};

// Class styles.
enum ClassStyle : uint32_t {
    CS_VREDRAW = 0x0001,
    CS_HREDRAW = 0x0002,
    CS_DROPSHADOW = 0x00020000,
};

// setWindowPos: the place in the z-order, and the flags.
constexpr WindowHandle HWND_NOTOPMOST = WindowHandle(-2);
enum WindowPosFlag : uint32_t {
    SWP_NOSIZE = 0x0001,
    SWP_NOMOVE = 0x0002,
    SWP_NOZORDER = 0x0004,
    SWP_NOACTIVATE = 0x0010,
    SWP_FRAMECHANGED = 0x0020,
    SWP_SHOWWINDOW = 0x0040,
    SWP_HIDEWINDOW = 0x0080,
};

// getSystemMetrics indices.
enum SystemMetric : int32_t {
    SM_CXSCREEN = 0,
    SM_CYSCREEN = 1,
};

// Stock brush number of the class background.
constexpr uint32_t BLACK_BRUSH = 4;

// showWindow commands.
enum ShowCommand : int32_t {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWMINNOACTIVE = 7,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
};

// peekMessage: whether the message is taken out of the queue.
enum PeekRemove : uint32_t {
    PM_NOREMOVE = 0,
    PM_REMOVE = 1,
};

// Where a minimised window reports its outer rectangle.
constexpr int32_t kMinimisedPosition = -32000;

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

struct Point {
    int32_t x = 0;
    int32_t y = 0;
};

struct Message {
    WindowHandle window = kNoWindow; // 0 for WM_QUIT and other thread messages
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    uint32_t time = 0; // tick count when the message was posted or made
};

struct WindowClassDesc {
    const char16_t* name = nullptr;
    uint32_t style = 0;
    WindowProc proc = nullptr;
    uint32_t icon = 0;       // resource number, kept only
    uint32_t cursor = 0;     // resource number, kept only
    uint32_t background = 0; // stock brush number, kept only
};

// --- classes and windows -----------------------------------------------------

// Registers a window class. False when the name or the procedure is missing,
// a class of that name exists, or a test made registration fail.
bool registerWindowClass(const WindowClassDesc& desc);
// True when a class of that name is registered.
bool isWindowClass(const char16_t* name);

// Widens a client rectangle to the outer rectangle of a window of `style`
// (frame and caption added). The headless frame: 3 pixels on each side, plus
// a 23-pixel caption for WS_CAPTION; 1 pixel for a plain border. `hasMenu`
// adds a 20-pixel menu bar.
bool adjustWindowRect(Rect& rect, uint32_t style, bool hasMenu);

// Creates a window of a registered class with its outer position and size.
// WM_NCCREATE is sent first (a result of 0 stops the creation), then
// WM_CREATE (-1 stops it). A window created with WS_VISIBLE is shown (without
// activation). Returns 0 on failure.
WindowHandle createWindow(const char16_t* className, const char16_t* title, uint32_t style, int32_t x, int32_t y,
                          int32_t width, int32_t height, WindowHandle owner);
// Destroys a window: an active window first loses the focus, windows it owns
// are destroyed before it, then it receives WM_DESTROY and its timers end.
bool destroyWindow(WindowHandle window);
bool isWindow(WindowHandle window);

// Shows, hides, minimises or restores a window (see ShowCommand). Commands
// that activate (SW_SHOWNORMAL, SW_SHOW, SW_SHOWMINIMIZED, SW_RESTORE) send
// the activation messages when the window is not already active. Returns
// whether the window was visible before.
bool showWindow(WindowHandle window, int32_t command);
// Sends WM_PAINT at once when the window is visible and needs painting.
bool updateWindow(WindowHandle window);
// Marks the window as needing a paint.
bool invalidateWindow(WindowHandle window);
// Paint bracket: beginPaint marks the window painted.
bool beginPaint(WindowHandle window);
void endPaint(WindowHandle window);

bool isWindowVisible(WindowHandle window);
bool isMinimised(WindowHandle window);
// Outer rectangle in screen coordinates; while minimised it lies at
// (kMinimisedPosition, kMinimisedPosition).
bool getWindowRect(WindowHandle window, Rect& out);
// Client rectangle: (0, 0) to the client size.
bool getClientRect(WindowHandle window, Rect& out);
bool clientToScreen(WindowHandle window, Point& point);
bool screenToClient(WindowHandle window, Point& point);
// Moves the window (outer top-left corner), as a user dragging it would.
bool setWindowPosition(WindowHandle window, int32_t x, int32_t y);
WindowHandle getOwner(WindowHandle window);
// The window style; 0 for a window that does not exist.
uint32_t getWindowStyle(WindowHandle window);
// Replaces the style (the outer rectangle stays; the client area follows the
// new frame). Returns the previous style, 0 when the window does not exist.
uint32_t setWindowStyle(WindowHandle window, uint32_t style);
// Moves and sizes the window (outer rectangle) unless SWP_NOMOVE / SWP_NOSIZE;
// SWP_SHOWWINDOW shows it and SWP_HIDEWINDOW hides it (without activation).
// The z-order place is accepted and kept only. False for a window that does not exist.
bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
// The z-order place last given to setWindowPos (0 when none was given).
WindowHandle windowInsertAfter(WindowHandle window);
// Screen width (SM_CXSCREEN) and height (SM_CYSCREEN) of the headless
// display (1920 x 1080 unless a test sets another); 0 for other indices.
int32_t getSystemMetrics(int32_t index);

// Named properties of a window (0 when missing). Setting fails for a window
// that does not exist; removing returns the value it held.
bool setWindowProp(WindowHandle window, const char* name, uintptr_t value);
uintptr_t getWindowProp(WindowHandle window, const char* name);
uintptr_t removeWindowProp(WindowHandle window, const char* name);
// The first window of the class (and of the title, when one is given).
WindowHandle findWindow(const char16_t* className, const char16_t* title);
// The program's active window, 0 when the program does not have the focus.
WindowHandle activeWindow();

// --- messages ----------------------------------------------------------------

// Takes the next message: posted messages and scripted events in order (a
// scripted event is delivered at once through the window procedure and is
// not returned), then WM_QUIT when it was asked for, then WM_PAINT for a
// window that needs painting, then WM_TIMER for the timer that is due first.
// False when nothing is there. With PM_NOREMOVE the message stays queued
// (paint and timer messages are reported again until handled).
bool peekMessage(Message& out, uint32_t remove);
// Calls the window procedure of the message's window; 0 when there is none.
intptr_t dispatchMessage(const Message& message);
// Calls the window procedure at once; 0 for a window that does not exist.
intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Queues a message; window 0 makes a thread message. False for a window that
// does not exist.
bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Asks for WM_QUIT with `exitCode` as its wParam, once the posted messages
// before it are taken.
void postQuitMessage(int32_t exitCode);
// The default handling: WM_NCCREATE true; WM_CLOSE destroys the window;
// WM_PAINT marks it painted; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MOVE
// runs a modal move loop, SC_MINIMIZE and SC_RESTORE show accordingly;
// WM_NCLBUTTONDOWN / WM_NCRBUTTONDOWN on the caption run a modal move loop;
// WM_SYSKEYDOWN Alt+F4 sends SC_CLOSE; WM_NCACTIVATE true; everything else 0.
// A modal move loop takes and dispatches messages (sleeping for the next
// timer when none is waiting) for the number of messages set by
// setModalMoveLength (0 by default: the move ends at once); a WM_QUIT taken
// inside it is posted again and ends it.
intptr_t defWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Starts or restarts timer `id` of the window with the period in
// milliseconds (raised to USER_TIMER_MINIMUM). The first WM_TIMER is due one
// period from now. Returns `id`, 0 on failure (no window, id 0).
uintptr_t setTimer(WindowHandle window, uintptr_t id, uint32_t periodMs);
// False when the timer does not exist.
bool killTimer(WindowHandle window, uintptr_t id);

// --- running headless ----------------------------------------------------------

// Quit after a number of frames: the program calls noteFrame once per frame;
// when the count reaches `frames`, WM_QUIT (exit code 0) is posted. 0 turns
// it off. The count restarts at 0.
void setQuitAfterFrames(uint32_t frames);
void noteFrame();
uint32_t frameCount();

// --- test hooks --------------------------------------------------------------

namespace windowhost {

// Destroys nothing and sends nothing: forgets every class, window, message,
// timer, the quit request, frame counting, failures and the modal move length.
void testReset();

enum Failure : uint32_t {
    FAIL_REGISTER_CLASS = 1u << 0,
    FAIL_CREATE_WINDOW = 1u << 1,
};
void setFailures(uint32_t failures); // 0 restores normal behaviour

// Scripted events, delivered in queue order by peekMessage.
// The window gains the focus (from another program, or from the program's
// active window).
void scriptFocusGained(WindowHandle window);
// The program loses the focus to another program.
void scriptFocusLost();
// The user asks to close the window (WM_CLOSE is sent).
void scriptClose(WindowHandle window);
// A device arrived or left (WM_DEVICECHANGE with `wParam` sent to every window).
void scriptDeviceChange(uintptr_t wParam);
// The input method starts (WM_IME_STARTCOMPOSITION) or ends
// (WM_IME_ENDCOMPOSITION) a composition in the window.
void scriptImeComposition(WindowHandle window, bool start);
// Size of the headless display reported by getSystemMetrics.
void setScreenSize(int32_t width, int32_t height);

// Number of messages a modal move loop dispatches before the move ends.
void setModalMoveLength(uint32_t messages);
// Number of messages still queued (posted and scripted).
uint32_t queuedCount();
// True when a timer of that id runs on the window.
bool hasTimer(WindowHandle window, uintptr_t id);

} // namespace windowhost
} // namespace plat
