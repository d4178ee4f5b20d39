// The generic platform layer: picks the backend, fills the optional operations it left out with
// defaults, and forwards every call of platform.h to it.
#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/platform/backend.h"

namespace temlo::platform {
namespace {

// --- Defaults of the optional operations ----------------------------------------------------------

std::string& DefaultClipboard() {
  // The fallback clipboard, kept only inside this process and shared by DefaultGetClipboard and
  // DefaultSetClipboard; an empty string stands for "no text", so setting "" makes the next read
  // return -1.
  static std::string text;
  return text;
}

// A null name becomes "" in BackendLibrary and VideoDriverName.
const char* NoName() { return nullptr; }
void NoOp() {}
void NoOpBool(bool) {}
void NoOpCaption(const char*) {}
void NoOpRect(const Rect&) {}
Rect EmptyRect() { return Rect{0, 0, 0, 0}; }
// With -1 here, SetMainWindowFullscreen queues no kDisplayChange message.
int NoDesktop(DisplayMode*) { return -1; }
int NoModes(DisplayMode*, int) { return 0; }
// Clears all kKeyCount bytes, so no key reads as held (bit 7 clear).
void NoKeys(uint8_t out[kKeyCount]) { std::memset(out, 0, kKeyCount); }
int NoButtons() { return 0; }
void CursorAtOrigin(int* x, int* y) {
  *x = 0;
  *y = 0;
}
// On -1 the caller's string is left as it was.
int DefaultGetClipboard(std::string* out) {
  if (DefaultClipboard().empty()) return -1;
  *out = DefaultClipboard();
  return 0;
}
int DefaultSetClipboard(const char* text) {
  // text is never null here because SetClipboardText turns null into "".
  DefaultClipboard() = text;
  return 0;
}

// Reports success, so a backend without presentation looks as if every frame was shown.
int DiscardFrame(const FrameImage&, const Rect&, int, int) { return 0; }

// Accepts a mode of a size (and refresh rate, unless 0) the display lists, at any depth: frames
// are converted when they are shown. The desktop's mode is always there.
int AcceptListedMode(const DisplayMode* mode) {
  if (!mode) return 0;
  // Only the first 512 listed modes are searched, each 16 bytes, on the stack.
  DisplayMode modes[512];
  const int n = GetDisplayModes(modes, 512);
  for (int i = 0; i < n; ++i)
    if (modes[i].width == mode->width && modes[i].height == mode->height &&
        (mode->refresh == 0 || modes[i].refresh == mode->refresh))
      return 0;
  return -1;
}

// error may be null; the caller then gets only the -1.
int NoGlContext(std::string* error) {
  if (error) *error = "this backend has no graphics context";
  return -1;
}
bool NoGlContextThere() { return false; }
bool NoGlDescription(GlDescription*) { return false; }
int NoGlSwap() { return -1; }
int NoGlSwapInterval(int) { return -1; }
void NoGlDrawable(int* width, int* height) {
  *width = 0;
  *height = 0;
}

int NoPads() { return 0; }
void* NoPad(int, PadInfo*) { return nullptr; }
void NoPadToClose(void*) {}

// Fn is deduced from the slot, so a fallback must have exactly the slot's signature. Only empty
// slots are filled; a backend's own function is never replaced.
template <typename Fn>
void Fill(Fn*& slot, Fn* fallback) {
  if (!slot) slot = fallback;
}

// Works on a copy of the backend. name, start, end, poll_message, create_window, destroy_window,
// has_window and native_handle get no default and are called without a null check.
Backend WithDefaults(Backend b) {
  Fill(b.library, NoName);
  Fill(b.video_driver, NoName);
  Fill(b.time_ms, RealTimeMs);
  Fill(b.counter_ns, RealCounterNs);
  Fill(b.sleep_ms, RealSleepMs);
  Fill(b.busy_wait_ms, RealBusyWaitMs);
  Fill(b.pump_started, NoOp);
  Fill(b.get_desktop_mode, NoDesktop);
  Fill(b.get_display_modes, NoModes);
  Fill(b.show_window, NoOp);
  Fill(b.raise_window, NoOp);
  Fill(b.set_caption, NoOpCaption);
  Fill(b.set_client, NoOpRect);
  Fill(b.set_fullscreen, NoOpBool);
  Fill(b.get_client, EmptyRect);
  Fill(b.get_frame_insets, EmptyRect);
  Fill(b.present_frame, DiscardFrame);
  Fill(b.set_display_mode, AcceptListedMode);
  Fill(b.gl_create_context, NoGlContext);
  Fill(b.gl_destroy_context, NoOp);
  Fill(b.gl_has_context, NoGlContextThere);
  Fill(b.gl_swap, NoGlSwap);
  Fill(b.gl_set_swap_interval, NoGlSwapInterval);
  Fill(b.gl_drawable_size, NoGlDrawable);
  Fill(b.gl_describe, NoGlDescription);
  Fill(b.get_key_state, NoKeys);
  Fill(b.get_mouse_buttons, NoButtons);
  Fill(b.get_cursor_screen_pos, CursorAtOrigin);
  Fill(b.set_cursor_shown, NoOpBool);
  Fill(b.set_screen_saver_enabled, NoOpBool);
  Fill(b.set_text_input_enabled, NoOpBool);
  Fill(b.get_clipboard_text, DefaultGetClipboard);
  Fill(b.set_clipboard_text, DefaultSetClipboard);
  Fill(b.count_pads, NoPads);
  Fill(b.open_pad, NoPad);
  Fill(b.close_pad, NoPadToClose);
  Fill(b.end_pads, NoOp);
  return b;
}

// The backends with their defaults filled in, in bootstrap order (the first is the default).
const Backend* Backends(int* count) {
  // Built once, on the first call. Index 0 (sdl) is what Current falls back to. The count written
  // below must match this array.
  static const Backend filled[] = {WithDefaults(kSdlBackend), WithDefaults(kHeadlessBackend)};
  *count = 2;
  return filled;
}

// Exact, case-sensitive match; a null name finds nothing. The result points into the static table,
// so the same backend always has the same address.
const Backend* FindBackend(const char* name) {
  int count = 0;
  const Backend* all = Backends(&count);
  for (int i = 0; i < count; ++i)
    if (name && std::strcmp(all[i].name, name) == 0) return &all[i];
  return nullptr;
}

// Layer state. The backend is resolved on first use (the clock may be read before start-up) and
// again after the setting changed.
struct PlatformState {
  std::mutex lock;                          // guards setting and resolution
  // Holds at most 15 characters. Only names FindBackend accepted, or "", are stored here.
  char setting[16] = "";                    // the program's choice; empty: the environment's
  // Read without the mutex on the fast path; reset to null by SetBackendSetting to force a new
  // resolution.
  std::atomic<const Backend*> current{nullptr};  // resolved backend, null until first use
  std::atomic<bool> started{false};         // between StartPlatform and EndPlatform
};
PlatformState& State() {
  static PlatformState state;
  return state;
}

// Double-checked resolution. The acquire load serves later calls without locking. Under the mutex
// the value is checked again, in case another thread resolved it meanwhile. The order is: program
// setting, then TEMLO_PLATFORM, then the first backend.
const Backend& Current() {
  PlatformState& s = State();
  const Backend* b = s.current.load(std::memory_order_acquire);
  if (b) return *b;
  std::lock_guard<std::mutex> guard(s.lock);
  b = s.current.load(std::memory_order_relaxed);
  if (!b) {
    if (s.setting[0]) b = FindBackend(s.setting);
    if (!b) {
      const char* env = std::getenv("TEMLO_PLATFORM");
      if (env && *env) {
        b = FindBackend(env);
        // Printed again on each new resolution, e.g. after every SetBackendSetting.
        if (!b) std::fprintf(stderr, "temlo: TEMLO_PLATFORM=%s is not a backend; using sdl\n", env);
      }
    }
    // Backends needs a place to write the count even though only entry 0 is used.
    int count = 0;
    if (!b) b = &Backends(&count)[0];
    s.current.store(b, std::memory_order_release);
  }
  return *b;
}

// Messages the generic layer makes itself (the display change after a full-screen switch); they
// come before the backend's own events.
struct SyntheticMessages {
  // A FIFO: head is the oldest message and count is how many wait. A new message goes to (head +
  // count) % 8.
  Message ring[8];
  int head = 0;
  int count = 0;
};
SyntheticMessages g_synthetic;
bool g_fullscreen = false;  // the main window covers the display in a mode of its own

// Window timers: each delivers one kTimer message whenever its period has passed.
struct WindowTimers {
  struct Timer {
    int id;
    int interval_ms;
    // Compared through a signed difference, so it survives TimeMs wrapping past 2^32.
    uint32_t due_ms;  // TimeMs at which the next message is due
  } timers[16];
  int count = 0;
};
WindowTimers g_timers;

// A due timer's message (its next period starts now); false when none is due.
bool TakeDueTimer(Message* out, uint32_t now) {
  // Table order decides which of several due timers is delivered; one per call.
  for (int i = 0; i < g_timers.count; ++i) {
    WindowTimers::Timer& t = g_timers.timers[i];
    // Example: due 0xFFFFFFF0, now 0x00000010 gives a difference of 32, so the timer is due
    // despite the wrap.
    if (static_cast<int32_t>(now - t.due_ms) < 0) continue;
    // The next period counts from now, not from the old due time, so late polling shifts the
    // schedule instead of piling up messages.
    t.due_ms = now + static_cast<uint32_t>(t.interval_ms);
    *out = Message{MessageType::kTimer, t.id, 0, 0};
    return true;
  }
  return false;
}

// Clock listeners: a small fixed table, called without the lock held.
struct Listeners {
  std::mutex lock;
  struct Entry {
    ClockListener fn;
    void* user;
  } entries[16] = {};
  int count = 0;
};
Listeners& ClockListeners() {
  static Listeners listeners;
  return listeners;
}

}  // namespace

// --- Backend ---------------------------------------------------------------------------------------

const char* BackendName() { return Current().name; }
// Compares addresses, which works because Current and FindBackend both point into the same static
// table.
bool IsHeadless() { return &Current() == FindBackend("headless"); }

int SetBackendSetting(const char* name) {
  PlatformState& s = State();
  // Validated before locking; null or "" clears the setting.
  if (name && *name && !FindBackend(name)) return -1;
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.started.load()) return -1;
  std::snprintf(s.setting, sizeof s.setting, "%s", name ? name : "");
  // The next Current call resolves the backend again with the new setting.
  s.current.store(nullptr, std::memory_order_release);
  return 0;
}

int StartPlatform(const char* app_name) {
  PlatformState& s = State();
  if (s.started.load()) return 0;
  // Resolves the backend here; it stays fixed until EndPlatform, because SetBackendSetting refuses
  // while started.
  if (Current().start(app_name ? app_name : "") != 0) return -1;
  s.started.store(true);
  return 0;
}

void EndPlatform() {
  PlatformState& s = State();
  if (!s.started.load()) return;
  // Queued display changes and all timers are dropped, so timers must be set again after a
  // restart.
  g_synthetic.count = 0;
  g_timers.count = 0;
  Current().end();
  s.started.store(false);
}

bool IsPlatformStarted() { return State().started.load(); }

std::string BackendLibrary() {
  const char* name = Current().library();
  return name ? name : "";
}

std::string VideoDriverName() {
  // Before StartPlatform the backend is not asked, and the answer is "".
  const char* name = IsPlatformStarted() ? Current().video_driver() : nullptr;
  return name ? name : "";
}

// --- Virtual time ----------------------------------------------------------------------------------

void AddClockListener(ClockListener listener, void* user) {
  Listeners& l = ClockListeners();
  std::lock_guard<std::mutex> guard(l.lock);
  // A null listener or a full table (16 entries) is ignored silently. The same pair can be added
  // twice and is then called twice.
  if (!listener || l.count == static_cast<int>(std::size(l.entries))) return;
  l.entries[l.count++] = {listener, user};
}

void RemoveClockListener(ClockListener listener, void* user) {
  Listeners& l = ClockListeners();
  std::lock_guard<std::mutex> guard(l.lock);
  for (int i = 0; i < l.count; ++i) {
    if (l.entries[i].fn == listener && l.entries[i].user == user) {
      // Moves the last entry into the gap, so the call order of the rest may change. Only one
      // matching entry is removed.
      l.entries[i] = l.entries[--l.count];
      return;
    }
  }
}

void NotifyClockListeners(uint32_t now_ms) {
  Listeners& l = ClockListeners();
  // Calls go through a copy taken under the lock, so a listener may add or remove listeners
  // without deadlock. A listener removed during the round is still called in it.
  Listeners::Entry copy[std::size(l.entries)];
  int count;
  {
    std::lock_guard<std::mutex> guard(l.lock);
    count = l.count;
    std::copy(l.entries, l.entries + count, copy);
  }
  for (int i = 0; i < count; ++i) copy[i].fn(now_ms, copy[i].user);
}

// --- Forwarding ------------------------------------------------------------------------------------

uint32_t TimeMs() { return Current().time_ms(); }
uint64_t CounterNs() { return Current().counter_ns(); }
void SleepMs(int ms) { Current().sleep_ms(ms); }
void BusyWaitMs(int ms) { Current().busy_wait_ms(ms); }
void PumpStarted() { Current().pump_started(); }
int PollMessage(Message* out) {
  // Order of delivery: the engine's own messages, then the backend's events, then at most one due
  // timer, only when nothing else waits.
  if (g_synthetic.count > 0) {
    *out = g_synthetic.ring[g_synthetic.head];
    g_synthetic.head = (g_synthetic.head + 1) % static_cast<int>(std::size(g_synthetic.ring));
    --g_synthetic.count;
    return 1;
  }
  if (Current().poll_message(out)) return 1;
  return TakeDueTimer(out, Current().time_ms()) ? 1 : 0;
}

void SetWindowTimer(int id, int interval_ms) {
  // 0 or negative periods become 1 ms.
  if (interval_ms < 1) interval_ms = 1;
  const uint32_t due = Current().time_ms() + static_cast<uint32_t>(interval_ms);
  for (int i = 0; i < g_timers.count; ++i) {
    if (g_timers.timers[i].id == id) {
      g_timers.timers[i] = {id, interval_ms, due};
      return;
    }
  }
  // With 16 distinct ids running, a new id is dropped silently; an existing id is always restarted
  // above.
  if (g_timers.count == static_cast<int>(std::size(g_timers.timers))) return;
  g_timers.timers[g_timers.count++] = {id, interval_ms, due};
}

void KillWindowTimer(int id) {
  for (int i = 0; i < g_timers.count; ++i) {
    if (g_timers.timers[i].id == id) {
      g_timers.timers[i] = g_timers.timers[--g_timers.count];
      return;
    }
  }
}

// source must be non-empty and lie inside the frame, with right and bottom exclusive. For a
// 640x480 frame, {0,0,640,480} passes and {0,0,641,480} is refused. Pitch and masks are not
// checked here.
int PresentFrame(const FrameImage& frame, const Rect& source, int dst_width, int dst_height) {
  if (!frame.pixels || (frame.bits != 16 && frame.bits != 32) || source.left < 0 ||
      source.top < 0 || source.right > frame.width || source.bottom > frame.height ||
      source.left >= source.right || source.top >= source.bottom || dst_width <= 0 ||
      dst_height <= 0)
    return -1;
  return Current().present_frame(frame, source, dst_width, dst_height);
}

int SetDisplayMode(const DisplayMode* mode) { return Current().set_display_mode(mode); }

int GetDesktopMode(DisplayMode* out) { return Current().get_desktop_mode(out); }
int GetDisplayModes(DisplayMode* out, int max) {
  // A non-positive max returns 0 without asking the backend.
  return max > 0 ? Current().get_display_modes(out, max) : 0;
}

int CreateMainWindow(const WindowDesc& desc) {
  int result = Current().create_window(desc);
  // Recorded only on success, so SetMainWindowFullscreen compares against the state that actually
  // exists.
  if (result == 0) g_fullscreen = desc.fullscreen;
  return result;
}
void DestroyMainWindow() { Current().destroy_window(); }
bool HasMainWindow() { return Current().has_window(); }
void ShowMainWindow() { Current().show_window(); }
void RaiseMainWindow() { Current().raise_window(); }
void SetMainWindowCaption(const char* caption) { Current().set_caption(caption ? caption : ""); }
void SetMainWindowClient(const Rect& client) { Current().set_client(client); }
void SetMainWindowFullscreen(bool fullscreen) {
  const Backend& b = Current();
  // Asking for the current state does nothing, so no duplicate kDisplayChange is queued.
  if (!b.has_window() || fullscreen == g_fullscreen) return;
  b.set_fullscreen(fullscreen);
  g_fullscreen = fullscreen;
  DisplayMode mode{};
  // Read after the switch, so the message carries the mode as it now is.
  if (b.get_desktop_mode(&mode) != 0) return;
  constexpr int kRingSize = static_cast<int>(std::size(g_synthetic.ring));
  // When 8 messages already wait, this one is dropped.
  if (g_synthetic.count == kRingSize) return;
  g_synthetic.ring[(g_synthetic.head + g_synthetic.count++) % kRingSize] =
      Message{MessageType::kDisplayChange, mode.bits, mode.width, mode.height};
}
void* GetNativeWindowHandle() { return Current().native_handle(); }
Rect GetMainWindowClient() { return Current().get_client(); }
Rect GetWindowFrameInsets() { return Current().get_frame_insets(); }

int CreateGlContext(std::string* error) { return Current().gl_create_context(error); }
void DestroyGlContext() { Current().gl_destroy_context(); }
bool HasGlContext() { return Current().gl_has_context(); }
int SwapGlBuffers() { return Current().gl_swap(); }
int SetGlSwapInterval(int interval) { return Current().gl_set_swap_interval(interval); }
void GetGlDrawableSize(int* width, int* height) { Current().gl_drawable_size(width, height); }
bool DescribeGlContext(GlDescription* out) { return Current().gl_describe(out); }

// out must have room for kKeyCount (256) bytes.
void GetKeyState(uint8_t out[kKeyCount]) { Current().get_key_state(out); }
int GetMouseButtons() { return Current().get_mouse_buttons(); }
void GetCursorScreenPos(int* x, int* y) { Current().get_cursor_screen_pos(x, y); }

void SetCursorShown(bool shown) { Current().set_cursor_shown(shown); }
void SetScreenSaverEnabled(bool enabled) { Current().set_screen_saver_enabled(enabled); }
void SetTextInputEnabled(bool enabled) { Current().set_text_input_enabled(enabled); }
int GetClipboardText(std::string* out) { return Current().get_clipboard_text(out); }
int SetClipboardText(const char* text) { return Current().set_clipboard_text(text ? text : ""); }

}  // namespace temlo::platform

namespace temlo::platform {

// Game controllers: the backend in use answers; the headless backend has none, so that a test
// never depends on what is plugged into the machine.
int CountPads() { return Current().count_pads(); }
// Without an info record the backend is not asked and null is returned.
void* OpenPad(int index, PadInfo* info) { return info ? Current().open_pad(index, info) : nullptr; }
void ClosePad(void* pad) {
  // A null pad is ignored rather than passed to the backend.
  if (pad) Current().close_pad(pad);
}
void EndPads() { Current().end_pads(); }

}  // namespace temlo::platform
