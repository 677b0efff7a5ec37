#include "platform/PlatWindow.h"

#include "platform/PlatClock.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace plat {

namespace {

// Virtual-key code of F4 (the default handling closes on Alt+F4).
constexpr uintptr_t kKeyF4 = 0x73;

struct Frame {
    int32_t left, top, right, bottom;
};

Frame frameOf(uint32_t style, bool hasMenu) {
    Frame f{0, 0, 0, 0};
    if ((style & WS_CAPTION) == WS_CAPTION) f = {3, 26, 3, 3};
    else if (style & (WS_BORDER | WS_DLGFRAME)) f = {1, 1, 1, 1};
    if (hasMenu) f.top += 20;
    return f;
}

char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool sameName(const std::u16string& a, const char16_t* b) {
    size_t i = 0;
    for (; i < a.size(); ++i) {
        if (b[i] == 0 || foldAscii(a[i]) != foldAscii(b[i])) return false;
    }
    return b[i] == 0;
}

struct ClassRecord {
    std::u16string name;
    WindowClassDesc desc;
};

struct WindowRecord {
    std::u16string className;
    std::u16string title;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0; // outer rectangle
    WindowHandle owner = kNoWindow;
    bool visible = false;
    bool minimised = false;
    bool needsPaint = false;
    bool destroying = false;
    WindowHandle insertAfter = kNoWindow;
    std::map<std::string, uintptr_t> props;
};

enum class EntryKind { Posted, FocusGained, FocusLost, Close, DeviceChange, ImeStart, ImeEnd };

struct Entry {
    EntryKind kind;
    Message message;
};

struct TimerRecord {
    WindowHandle window;
    uintptr_t id;
    uint32_t period;
    uint64_t dueMs;
    uint64_t order; // creation order, to break ties between timers due together
};

struct Host {
    std::mutex mutex;
    std::vector<ClassRecord> classes;
    std::map<WindowHandle, WindowRecord> windows; // handles grow, so this is creation order
    std::deque<Entry> queue;
    std::vector<TimerRecord> timers;
    bool quitPosted = false;
    int32_t quitCode = 0;
    WindowHandle active = kNoWindow;
    WindowHandle nextHandle = 0x10010;
    uint64_t nextTimerOrder = 0;
    uint32_t failures = 0;
    uint32_t modalLength = 0;
    uint32_t quitAfterFrames = 0;
    uint32_t frames = 0;
    int32_t screenWidth = 1920;
    int32_t screenHeight = 1080;
};

Host& host() {
    static Host h;
    return h;
}

uint64_t nowMs() { return Clock::get().nowNanoseconds() / 1000000u; }

WindowRecord* findLocked(Host& h, WindowHandle window) {
    auto it = h.windows.find(window);
    return it == h.windows.end() ? nullptr : &it->second;
}

// `use(record)` for the record of `window`, under the host lock; `missing`
// when there is no such window.
template <class F, class R = std::invoke_result_t<F, WindowRecord&>>
R withWindow(WindowHandle window, std::type_identity_t<R> missing, F use) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    WindowRecord* rec = findLocked(h, window);
    return rec ? use(*rec) : missing;
}

std::vector<WindowHandle> allWindowsLocked(Host& h) {
    std::vector<WindowHandle> list;
    list.reserve(h.windows.size());
    for (auto& [handle, rec] : h.windows) list.push_back(handle);
    return list;
}

uintptr_t activateParam(bool minimised, uint32_t state) { return uintptr_t(state) | (minimised ? 0x10000u : 0u); }

// Makes `target` the active window, sending the activation messages.
void activate(WindowHandle target) {
    Host& h = host();
    WindowHandle previous;
    bool previousMinimised = false, targetMinimised = false;
    std::vector<WindowHandle> all;
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, target);
        if (!rec || h.active == target) return;
        previous = h.active;
        if (WindowRecord* p = findLocked(h, previous)) previousMinimised = p->minimised;
        targetMinimised = rec->minimised;
        h.active = target;
        if (previous == kNoWindow) all = allWindowsLocked(h);
    }
    if (previous == kNoWindow) {
        for (WindowHandle w : all) sendMessage(w, WM_ACTIVATEAPP, 1, 0);
    } else {
        sendMessage(previous, WM_ACTIVATE, activateParam(previousMinimised, WA_INACTIVE), intptr_t(target));
        sendMessage(previous, WM_NCACTIVATE, 0, 0);
    }
    sendMessage(target, WM_NCACTIVATE, 1, 0);
    sendMessage(target, WM_ACTIVATE, activateParam(targetMinimised, WA_ACTIVE), intptr_t(previous));
}

// The program loses the focus to another program.
void deactivateProgram() {
    Host& h = host();
    WindowHandle previous;
    bool minimised = false;
    std::vector<WindowHandle> all;
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        previous = h.active;
        if (previous == kNoWindow) return;
        if (WindowRecord* p = findLocked(h, previous)) minimised = p->minimised;
        h.active = kNoWindow;
        all = allWindowsLocked(h);
    }
    sendMessage(previous, WM_ACTIVATE, activateParam(minimised, WA_INACTIVE), 0);
    sendMessage(previous, WM_NCACTIVATE, 0, 0);
    for (WindowHandle w : all) sendMessage(w, WM_ACTIVATEAPP, 0, 0);
}

void deliver(const Entry& e) {
    switch (e.kind) {
    case EntryKind::FocusGained: activate(e.message.window); break;
    case EntryKind::FocusLost: deactivateProgram(); break;
    case EntryKind::Close: sendMessage(e.message.window, WM_CLOSE, 0, 0); break;
    case EntryKind::DeviceChange: {
        std::vector<WindowHandle> all;
        {
            std::lock_guard<std::mutex> lk(host().mutex);
            all = allWindowsLocked(host());
        }
        for (WindowHandle w : all) sendMessage(w, WM_DEVICECHANGE, e.message.wParam, 0);
        break;
    }
    case EntryKind::ImeStart: sendMessage(e.message.window, WM_IME_STARTCOMPOSITION, 0, 0); break;
    case EntryKind::ImeEnd: sendMessage(e.message.window, WM_IME_ENDCOMPOSITION, 0, 0); break;
    case EntryKind::Posted: break;
    }
}

// The timer due first (the one set first among those due together); null
// when there is none.
TimerRecord* earliestTimerLocked(Host& h) {
    TimerRecord* best = nullptr;
    for (TimerRecord& t : h.timers) {
        if (!best || t.dueMs < best->dueMs || (t.dueMs == best->dueMs && t.order < best->order)) best = &t;
    }
    return best;
}

// Takes and dispatches messages until the set number of messages was
// dispatched, a WM_QUIT arrives (it is posted again) or nothing more can come.
void modalMoveLoop() {
    uint32_t length;
    {
        std::lock_guard<std::mutex> lk(host().mutex);
        length = host().modalLength;
    }
    uint32_t dispatched = 0;
    while (dispatched < length) {
        Message m;
        if (peekMessage(m, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                postQuitMessage(int32_t(m.wParam));
                return;
            }
            dispatchMessage(m);
            ++dispatched;
            continue;
        }
        uint64_t due;
        {
            std::lock_guard<std::mutex> lk(host().mutex);
            const TimerRecord* t = earliestTimerLocked(host());
            if (!t) return;
            due = t->dueMs;
        }
        uint64_t now = nowMs();
        if (due > now) Clock::get().sleep(uint32_t(due - now));
    }
}

} // namespace

// --- classes and windows -----------------------------------------------------

bool registerWindowClass(const WindowClassDesc& desc) {
    if (!desc.name || desc.name[0] == 0 || !desc.proc) return false;
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (h.failures & windowhost::FAIL_REGISTER_CLASS) return false;
    for (const ClassRecord& c : h.classes) {
        if (sameName(c.name, desc.name)) return false;
    }
    ClassRecord rec{desc.name, desc};
    rec.desc.name = nullptr; // the caller's text need not outlive the call
    h.classes.push_back(std::move(rec));
    return true;
}

bool isWindowClass(const char16_t* name) {
    if (!name) return false;
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    for (const ClassRecord& c : h.classes) {
        if (sameName(c.name, name)) return true;
    }
    return false;
}

bool adjustWindowRect(Rect& rect, uint32_t style, bool hasMenu) {
    Frame f = frameOf(style, hasMenu);
    rect.left -= f.left;
    rect.top -= f.top;
    rect.right += f.right;
    rect.bottom += f.bottom;
    return true;
}

WindowHandle createWindow(const char16_t* className, const char16_t* title, uint32_t style, int32_t x, int32_t y,
                          int32_t width, int32_t height, WindowHandle owner) {
    if (!className) return kNoWindow;
    Host& h = host();
    WindowHandle handle;
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        if (h.failures & windowhost::FAIL_CREATE_WINDOW) return kNoWindow;
        if (owner != kNoWindow && !findLocked(h, owner)) return kNoWindow;
        const ClassRecord* cls = nullptr;
        for (const ClassRecord& c : h.classes) {
            if (sameName(c.name, className)) cls = &c;
        }
        if (!cls) return kNoWindow;
        WindowRecord rec;
        rec.className = cls->name;
        if (title) rec.title = title;
        rec.proc = cls->desc.proc;
        rec.style = style & ~uint32_t(WS_VISIBLE);
        rec.x = x;
        rec.y = y;
        rec.width = width < 0 ? 0 : width;
        rec.height = height < 0 ? 0 : height;
        rec.owner = owner;
        handle = h.nextHandle++;
        h.windows.emplace(handle, std::move(rec));
    }
    if (sendMessage(handle, WM_NCCREATE, 0, 0) == 0) {
        std::lock_guard<std::mutex> lk(h.mutex);
        h.windows.erase(handle);
        return kNoWindow;
    }
    if (sendMessage(handle, WM_CREATE, 0, 0) == -1) {
        destroyWindow(handle);
        return kNoWindow;
    }
    if (style & WS_VISIBLE) showWindow(handle, SW_SHOWNA);
    return handle;
}

bool destroyWindow(WindowHandle window) {
    Host& h = host();
    WindowHandle owner;
    bool wasActive;
    std::vector<WindowHandle> owned;
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, window);
        if (!rec || rec->destroying) return false;
        rec->destroying = true;
        owner = rec->owner;
        wasActive = h.active == window;
        for (auto& [handle, other] : h.windows) {
            if (other.owner == window) owned.push_back(handle);
        }
    }
    if (wasActive) {
        if (isWindow(owner)) activate(owner);
        else deactivateProgram();
    }
    for (WindowHandle w : owned) destroyWindow(w);
    sendMessage(window, WM_DESTROY, 0, 0);
    std::lock_guard<std::mutex> lk(h.mutex);
    h.windows.erase(window);
    std::erase_if(h.timers, [window](const TimerRecord& t) { return t.window == window; });
    if (h.active == window) h.active = kNoWindow;
    return true;
}

bool isWindow(WindowHandle window) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    return findLocked(h, window) != nullptr;
}

bool showWindow(WindowHandle window, int32_t command) {
    Host& h = host();
    bool wasVisible;
    bool doActivate = false, doDeactivate = false;
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, window);
        if (!rec) return false;
        wasVisible = rec->visible;
        bool show = true, minimise = false, restore = false;
        switch (command) {
        case SW_HIDE: show = false; break;
        case SW_SHOWNORMAL:
        case SW_RESTORE: restore = true; doActivate = true; break;
        case SW_SHOWNOACTIVATE: restore = true; break;
        case SW_SHOW: doActivate = true; break;
        case SW_SHOWNA: break;
        case SW_SHOWMINIMIZED: minimise = true; doActivate = true; break;
        case SW_SHOWMINNOACTIVE:
        case SW_MINIMIZE: minimise = true; break;
        default: return wasVisible;
        }
        if (!show) {
            rec->visible = false;
            doDeactivate = h.active == window;
        } else {
            if (!rec->visible) rec->needsPaint = true;
            rec->visible = true;
            if (restore && rec->minimised) {
                rec->minimised = false;
                rec->needsPaint = true;
            }
            if (minimise) {
                rec->minimised = true;
                if (command == SW_MINIMIZE) doDeactivate = h.active == window;
            }
        }
    }
    if (doDeactivate) deactivateProgram();
    if (doActivate) activate(window);
    return wasVisible;
}

bool updateWindow(WindowHandle window) {
    bool paint;
    {
        Host& h = host();
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, window);
        if (!rec) return false;
        paint = rec->visible && rec->needsPaint && !rec->minimised;
    }
    if (paint) sendMessage(window, WM_PAINT, 0, 0);
    return true;
}

bool invalidateWindow(WindowHandle window) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        rec.needsPaint = true;
        return true;
    });
}

bool beginPaint(WindowHandle window) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        rec.needsPaint = false;
        return true;
    });
}

void endPaint(WindowHandle) {}

bool isWindowVisible(WindowHandle window) {
    return withWindow(window, false, [](WindowRecord& rec) { return rec.visible; });
}

bool isMinimised(WindowHandle window) {
    return withWindow(window, false, [](WindowRecord& rec) { return rec.minimised; });
}

bool getWindowRect(WindowHandle window, Rect& out) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        int32_t x = rec.minimised ? kMinimisedPosition : rec.x;
        int32_t y = rec.minimised ? kMinimisedPosition : rec.y;
        out = {x, y, x + rec.width, y + rec.height};
        return true;
    });
}

bool getClientRect(WindowHandle window, Rect& out) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        out = {};
        if (rec.minimised) return true;
        Frame f = frameOf(rec.style, false);
        int32_t w = rec.width - f.left - f.right;
        int32_t hgt = rec.height - f.top - f.bottom;
        out.right = w < 0 ? 0 : w;
        out.bottom = hgt < 0 ? 0 : hgt;
        return true;
    });
}

namespace {
bool clientOrigin(WindowHandle window, Point& origin) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        Frame f = frameOf(rec.style, false);
        origin.x = (rec.minimised ? kMinimisedPosition : rec.x) + f.left;
        origin.y = (rec.minimised ? kMinimisedPosition : rec.y) + f.top;
        return true;
    });
}
} // namespace

bool clientToScreen(WindowHandle window, Point& point) {
    Point o;
    if (!clientOrigin(window, o)) return false;
    point.x += o.x;
    point.y += o.y;
    return true;
}

bool screenToClient(WindowHandle window, Point& point) {
    Point o;
    if (!clientOrigin(window, o)) return false;
    point.x -= o.x;
    point.y -= o.y;
    return true;
}

bool setWindowPosition(WindowHandle window, int32_t x, int32_t y) {
    return withWindow(window, false, [&](WindowRecord& rec) {
        rec.x = x;
        rec.y = y;
        return true;
    });
}

WindowHandle getOwner(WindowHandle window) {
    return withWindow(window, kNoWindow, [](WindowRecord& rec) { return rec.owner; });
}

uint32_t getWindowStyle(WindowHandle window) {
    return withWindow(window, 0, [](WindowRecord& rec) { return rec.style; });
}

uint32_t setWindowStyle(WindowHandle window, uint32_t style) {
    return withWindow(window, 0, [&](WindowRecord& rec) {
        uint32_t previous = rec.style;
        rec.style = style;
        return previous;
    });
}

bool setWindowPos(WindowHandle window, WindowHandle insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags) {
    Host& h = host();
    {
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, window);
        if (!rec) return false;
        if (!(flags & SWP_NOMOVE)) rec->x = x, rec->y = y;
        if (!(flags & SWP_NOSIZE)) rec->width = width, rec->height = height;
        if (!(flags & SWP_NOZORDER)) rec->insertAfter = insertAfter;
    }
    if (flags & SWP_SHOWWINDOW) showWindow(window, SW_SHOWNA);
    else if (flags & SWP_HIDEWINDOW) showWindow(window, SW_HIDE);
    return true;
}

WindowHandle windowInsertAfter(WindowHandle window) {
    return withWindow(window, kNoWindow, [](WindowRecord& rec) { return rec.insertAfter; });
}

int32_t getSystemMetrics(int32_t index) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (index == SM_CXSCREEN) return h.screenWidth;
    if (index == SM_CYSCREEN) return h.screenHeight;
    return 0;
}

bool setWindowProp(WindowHandle window, const char* name, uintptr_t value) {
    if (!name) return false;
    return withWindow(window, false, [&](WindowRecord& rec) {
        rec.props[name] = value;
        return true;
    });
}

uintptr_t getWindowProp(WindowHandle window, const char* name) {
    if (!name) return 0;
    return withWindow(window, 0, [&](WindowRecord& rec) {
        auto it = rec.props.find(name);
        return it == rec.props.end() ? uintptr_t(0) : it->second;
    });
}

uintptr_t removeWindowProp(WindowHandle window, const char* name) {
    if (!name) return 0;
    return withWindow(window, 0, [&](WindowRecord& rec) {
        auto it = rec.props.find(name);
        if (it == rec.props.end()) return uintptr_t(0);
        uintptr_t value = it->second;
        rec.props.erase(it);
        return value;
    });
}

WindowHandle findWindow(const char16_t* className, const char16_t* title) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    for (auto& [handle, rec] : h.windows) {
        if (rec.destroying) continue;
        if (className && !sameName(rec.className, className)) continue;
        if (title && !sameName(rec.title, title)) continue;
        return handle;
    }
    return kNoWindow;
}

WindowHandle activeWindow() {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    return h.active;
}

// --- messages ----------------------------------------------------------------

bool peekMessage(Message& out, uint32_t remove) {
    Host& h = host();
    for (;;) {
        Entry scripted;
        {
            std::lock_guard<std::mutex> lk(h.mutex);
            if (!h.queue.empty()) {
                Entry& front = h.queue.front();
                if (front.kind == EntryKind::Posted) {
                    out = front.message;
                    if (remove & PM_REMOVE) h.queue.pop_front();
                    return true;
                }
                scripted = front;
                h.queue.pop_front();
            } else {
                uint64_t now = nowMs();
                if (h.quitPosted) {
                    out = {kNoWindow, WM_QUIT, uintptr_t(intptr_t(h.quitCode)), 0, uint32_t(now)};
                    if (remove & PM_REMOVE) h.quitPosted = false;
                    return true;
                }
                for (auto& [handle, rec] : h.windows) {
                    if (rec.visible && rec.needsPaint && !rec.minimised && !rec.destroying) {
                        out = {handle, WM_PAINT, 0, 0, uint32_t(now)};
                        return true;
                    }
                }
                // The first timer in order is due exactly when any timer is.
                TimerRecord* due = earliestTimerLocked(h);
                if (due && due->dueMs <= now) {
                    out = {due->window, WM_TIMER, due->id, 0, uint32_t(now)};
                    if (remove & PM_REMOVE) due->dueMs = now + due->period;
                    return true;
                }
                return false;
            }
        }
        deliver(scripted);
    }
}

intptr_t dispatchMessage(const Message& message) {
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

intptr_t sendMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    WindowProc proc;
    {
        Host& h = host();
        std::lock_guard<std::mutex> lk(h.mutex);
        WindowRecord* rec = findLocked(h, window);
        if (!rec) return 0;
        proc = rec->proc;
    }
    return proc(window, message, wParam, lParam);
}

bool postMessage(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (window != kNoWindow && !findLocked(h, window)) return false;
    h.queue.push_back({EntryKind::Posted, {window, message, wParam, lParam, uint32_t(nowMs())}});
    return true;
}

void postQuitMessage(int32_t exitCode) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    h.quitPosted = true;
    h.quitCode = exitCode;
}

intptr_t defWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case WM_NCCREATE:
    case WM_NCACTIVATE: return 1;
    case WM_CLOSE: destroyWindow(window); return 0;
    case WM_PAINT:
        beginPaint(window);
        endPaint(window);
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0u) {
        case SC_CLOSE: sendMessage(window, WM_CLOSE, 0, 0); break;
        case SC_MOVE: modalMoveLoop(); break;
        case SC_MINIMIZE: showWindow(window, SW_MINIMIZE); break;
        case SC_RESTORE: showWindow(window, SW_RESTORE); break;
        default: break;
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == HTCAPTION) sendMessage(window, WM_SYSCOMMAND, SC_MOVE | HTCAPTION, lParam);
        return 0;
    case WM_NCRBUTTONDOWN:
        if (wParam == HTCAPTION) modalMoveLoop(); // the window menu's modal loop
        return 0;
    case WM_SYSKEYDOWN:
        if (wParam == kKeyF4 && (lParam & KF_ALTDOWN_BIT)) sendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    default: return 0;
    }
}

uintptr_t setTimer(WindowHandle window, uintptr_t id, uint32_t periodMs) {
    if (id == 0) return 0;
    if (periodMs < USER_TIMER_MINIMUM) periodMs = USER_TIMER_MINIMUM;
    if (periodMs > 0x7FFFFFFFu) periodMs = 0x7FFFFFFFu;
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    if (!findLocked(h, window)) return 0;
    uint64_t due = nowMs() + periodMs;
    for (TimerRecord& t : h.timers) {
        if (t.window == window && t.id == id) {
            t.period = periodMs;
            t.dueMs = due;
            return id;
        }
    }
    h.timers.push_back({window, id, periodMs, due, h.nextTimerOrder++});
    return id;
}

bool killTimer(WindowHandle window, uintptr_t id) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    return std::erase_if(h.timers, [&](const TimerRecord& t) { return t.window == window && t.id == id; }) != 0;
}

// --- running headless ----------------------------------------------------------

void setQuitAfterFrames(uint32_t frames) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    h.quitAfterFrames = frames;
    h.frames = 0;
}

void noteFrame() {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    ++h.frames;
    if (h.quitAfterFrames != 0 && h.frames == h.quitAfterFrames) {
        h.quitPosted = true;
        h.quitCode = 0;
    }
}

uint32_t frameCount() {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    return h.frames;
}

// --- test hooks --------------------------------------------------------------

namespace windowhost {

void testReset() {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    h.classes.clear();
    h.windows.clear();
    h.queue.clear();
    h.timers.clear();
    h.quitPosted = false;
    h.quitCode = 0;
    h.active = kNoWindow;
    h.failures = 0;
    h.modalLength = 0;
    h.quitAfterFrames = 0;
    h.frames = 0;
    h.screenWidth = 1920;
    h.screenHeight = 1080;
}

void setFailures(uint32_t failures) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().failures = failures;
}

namespace {
void script(EntryKind kind, WindowHandle window, uintptr_t wParam) {
    Host& h = host();
    std::lock_guard<std::mutex> lk(h.mutex);
    h.queue.push_back({kind, {window, 0, wParam, 0, uint32_t(nowMs())}});
}
} // namespace

void scriptFocusGained(WindowHandle window) { script(EntryKind::FocusGained, window, 0); }
void scriptFocusLost() { script(EntryKind::FocusLost, kNoWindow, 0); }
void scriptClose(WindowHandle window) { script(EntryKind::Close, window, 0); }
void scriptDeviceChange(uintptr_t wParam) { script(EntryKind::DeviceChange, kNoWindow, wParam); }
void scriptImeComposition(WindowHandle window, bool start) {
    script(start ? EntryKind::ImeStart : EntryKind::ImeEnd, window, 0);
}

void setScreenSize(int32_t width, int32_t height) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().screenWidth = width;
    host().screenHeight = height;
}

void setModalMoveLength(uint32_t messages) {
    std::lock_guard<std::mutex> lk(host().mutex);
    host().modalLength = messages;
}

uint32_t queuedCount() {
    std::lock_guard<std::mutex> lk(host().mutex);
    return uint32_t(host().queue.size());
}

bool hasTimer(WindowHandle window, uintptr_t id) {
    std::lock_guard<std::mutex> lk(host().mutex);
    for (const TimerRecord& t : host().timers) {
        if (t.window == window && t.id == id) return true;
    }
    return false;
}

} // namespace windowhost
} // namespace plat
