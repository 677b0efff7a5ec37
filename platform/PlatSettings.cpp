#include "platform/PlatSettings.h"

#include "platform/PlatLock.h"

#include <mutex>
#include <set>

namespace plat {
namespace settings {

namespace {

const char16_t kImeClassName[] = u"IME";

struct State {
    std::mutex mutex;
    Originals originals;
    Originals current;
    std::set<uint32_t> disabledThreads;
    bool allThreadsDisabled = false;
    bool imeAvailable = true;
    bool failAccess = false;
    WindowHandle imeWindow = kNoWindow;
    std::vector<Change> changes;
};

State& state() {
    static State s;
    return s;
}

template <class T>
bool readSetting(const T& field, T& out) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.failAccess) return false;
    out = field;
    return true;
}

template <class T>
bool writeSetting(T& field, const T& value, Setting setting, uint32_t recorded) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (s.failAccess) return false;
    field = value;
    s.changes.push_back({setting, recorded});
    return true;
}

void setStatusWindow(bool open) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.current.imeStatusWindowOpen = open;
    s.changes.push_back({Setting::ImeStatusWindow, open ? 1u : 0u});
}

intptr_t imeWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_IME_CONTROL) {
        if (wParam == IMC_CLOSESTATUSWINDOW) setStatusWindow(false);
        else if (wParam == IMC_OPENSTATUSWINDOW) setStatusWindow(true);
        return 0;
    }
    return defWindowProc(window, message, wParam, lParam);
}

} // namespace

bool screenSaverActive(bool& out) { return readSetting(state().current.screenSaver, out); }
bool setScreenSaverActive(bool active) {
    return writeSetting(state().current.screenSaver, active, Setting::ScreenSaver, active ? 1u : 0u);
}

bool getStickyKeys(StickyKeys& out) { return readSetting(state().current.sticky, out); }
bool setStickyKeys(const StickyKeys& value) {
    return writeSetting(state().current.sticky, value, Setting::StickyKeys, value.flags);
}
bool getToggleKeys(ToggleKeys& out) { return readSetting(state().current.toggle, out); }
bool setToggleKeys(const ToggleKeys& value) {
    return writeSetting(state().current.toggle, value, Setting::ToggleKeys, value.flags);
}
bool getFilterKeys(FilterKeys& out) { return readSetting(state().current.filter, out); }
bool setFilterKeys(const FilterKeys& value) {
    return writeSetting(state().current.filter, value, Setting::FilterKeys, value.flags);
}
bool getMouseTrails(uint32_t& out) { return readSetting(state().current.mouseTrails, out); }
bool setMouseTrails(uint32_t value) {
    return writeSetting(state().current.mouseTrails, value, Setting::MouseTrails, value);
}

bool disableIme(uint32_t threadId) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.imeAvailable) return false;
    if (threadId == 0) threadId = currentThreadId();
    if (threadId == kAllThreads) s.allThreadsDisabled = true;
    else s.disabledThreads.insert(threadId);
    s.changes.push_back({Setting::ImeThread, 0, threadId});
    return true;
}

bool isImeEnabled(uint32_t threadId) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    if (!s.imeAvailable) return false;
    if (threadId == 0) threadId = currentThreadId();
    return !s.allThreadsDisabled && s.disabledThreads.count(threadId) == 0;
}

WindowHandle imeDefaultWindow(WindowHandle window) {
    if (!isWindow(window)) return kNoWindow;
    State& s = state();
    {
        std::lock_guard<std::mutex> lk(s.mutex);
        if (!s.imeAvailable) return kNoWindow;
        if (s.imeWindow == window) return kNoWindow; // the IME window has none of its own
        if (s.imeWindow != kNoWindow && isWindow(s.imeWindow)) return s.imeWindow;
    }
    if (!isWindowClass(kImeClassName)) {
        WindowClassDesc desc;
        desc.name = kImeClassName;
        desc.proc = &imeWindowProc;
        if (!registerWindowClass(desc)) return kNoWindow;
    }
    WindowHandle ime = createWindow(kImeClassName, u"Default IME", 0, 0, 0, 0, 0, kNoWindow);
    std::lock_guard<std::mutex> lk(s.mutex);
    s.imeWindow = ime;
    return ime;
}

bool imeStatusWindowOpen() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    return s.current.imeStatusWindowOpen;
}

void restoreOriginals() {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    const Originals& o = s.originals;
    Originals& c = s.current;
    if (c.screenSaver != o.screenSaver) s.changes.push_back({Setting::ScreenSaver, o.screenSaver ? 1u : 0u});
    if (!(c.sticky == o.sticky)) s.changes.push_back({Setting::StickyKeys, o.sticky.flags});
    if (!(c.toggle == o.toggle)) s.changes.push_back({Setting::ToggleKeys, o.toggle.flags});
    if (!(c.filter == o.filter)) s.changes.push_back({Setting::FilterKeys, o.filter.flags});
    if (c.mouseTrails != o.mouseTrails) s.changes.push_back({Setting::MouseTrails, o.mouseTrails});
    if (c.imeStatusWindowOpen != o.imeStatusWindowOpen)
        s.changes.push_back({Setting::ImeStatusWindow, o.imeStatusWindowOpen ? 1u : 0u});
    for (uint32_t thread : s.disabledThreads) s.changes.push_back({Setting::ImeThread, 1, thread});
    if (s.allThreadsDisabled) s.changes.push_back({Setting::ImeThread, 1, kAllThreads});
    c = o;
    s.disabledThreads.clear();
    s.allThreadsDisabled = false;
}

void testReset(const Originals* originals) {
    State& s = state();
    std::lock_guard<std::mutex> lk(s.mutex);
    s.originals = originals ? *originals : Originals{};
    s.current = s.originals;
    s.disabledThreads.clear();
    s.allThreadsDisabled = false;
    s.imeAvailable = true;
    s.failAccess = false;
    s.imeWindow = kNoWindow;
    s.changes.clear();
}

const std::vector<Change>& testChanges() { return state().changes; }

void testClearChanges() {
    std::lock_guard<std::mutex> lk(state().mutex);
    state().changes.clear();
}

void testSetImeAvailable(bool available) {
    std::lock_guard<std::mutex> lk(state().mutex);
    state().imeAvailable = available;
}

void testSetAccessFailure(bool fail) {
    std::lock_guard<std::mutex> lk(state().mutex);
    state().failAccess = fail;
}

} // namespace settings
} // namespace plat
