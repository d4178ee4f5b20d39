// The platform layer: the one narrow interface through which the engine reaches the machine
// (window and events, clock and sleep, key and mouse state, display modes, system facts,
// single-instance lock). Backends live in one folder each (sdl/, headless/) and fill in the
// contract of backend.h; this header is what the rest of the engine calls.
//
// This header holds the services every subsystem needs; larger services have headers of their own
// beside it (audio output, font rasteriser, ...).
//
// Index:
//   Backend          which backend runs, start and end
//   Virtual time     clock listeners
//   Clock            milliseconds, nanoseconds, sleep
//   System facts     OS version, memory, processor (system_facts.cpp)
//   Display          desktop and display modes
//   Window           the single main window
//   Messages         window events as the engine's own message records
//   Window timers    periodic kTimer messages inside message processing
//   Presentation     frames shown in the window; full-screen display modes
//   Graphics context the window's OpenGL 3.3 core context (hardware render device)
//   Keyboard, mouse  polled state in the engine's numbering
//   Desktop services cursor, screen saver, input method, clipboard
//   Single instance  one running program per window class (instance_lock.cpp)
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/rect.h"

namespace temlo::platform {

// --- Backend -------------------------------------------------------------------------------------
// The backend in use: "sdl" or "headless". A program's setting (SetPlatformBackend) wins over the
// environment variable TEMLO_PLATFORM; the default is "sdl".
const char* BackendName();
bool IsHeadless();
// The setting: "sdl", "headless", or null / "" to follow the environment. 0, or -1 for an unknown
// name or while the platform is started (the backend cannot change under a running engine).
int SetBackendSetting(const char* name);
// Starts the chosen backend (InitEngine does, before anything else touches the machine), with
// the program's name for the window system (Windows-932; the window class name). 0, or -1 when
// the backend cannot start (its window then cannot be created either). Starting twice is
// harmless.
int StartPlatform(const char* app_name);
// Ends the backend: destroys a window that is left, forgets pending events.
void EndPlatform();
bool IsPlatformStarted();
// What runs beneath the backend, for the log: the library it is built on with its version
// ("SDL 2.26.5"), and the window system's driver it talks to ("x11", "wayland", "offscreen").
// Empty where the backend has none (the headless backend has neither); the driver is known
// once the platform is started.
std::string BackendLibrary();
std::string VideoDriverName();

// --- Virtual time --------------------------------------------------------------------------------
// The headless backend calls every listener, on the thread that advanced it, each time its clock
// moves on, with the new time (TimeMs). Audio capture uses it to render up to the new time.
// (With TEMLO_HEADLESS_CLOCK=real the listeners are called at each sleep and message pump.)
using ClockListener = void (*)(uint32_t now_ms, void* user);
void AddClockListener(ClockListener listener, void* user);
void RemoveClockListener(ClockListener listener, void* user);

// --- Clock ---------------------------------------------------------------------------------------
// Milliseconds on a monotonic clock, all 32 bits (the engine masks it to 31 bits where it must).
uint32_t TimeMs();
// Nanoseconds on a monotonic clock; the counter's frequency is CounterFrequency().
uint64_t CounterNs();
constexpr uint64_t CounterFrequency() { return 1000000000ull; }
// The finest sleep and timer period the system keeps, in milliseconds.
constexpr int kTimerPeriodMs = 1;
// Sleeps the calling thread (the headless backend advances its virtual clock instead).
void SleepMs(int ms);
// Keeps the processor busy for ms milliseconds of real time (for measuring the processor's
// cycle counter); the headless backend's virtual clock moves on by the same amount.
void BusyWaitMs(int ms);

// --- System facts --------------------------------------------------------------------------------
struct OsVersion {
  char name[64];      // system name and version, e.g. "Linux 6.1"
  int build;          // build number (the kernel's patch level)
  char extra[160];    // further version text (the kernel's build description)
};
void GetOsVersion(OsVersion* out);
// Physical memory in bytes: total and available to programs.
void GetMemoryStatus(uint64_t* total, uint64_t* available);
struct CpuFacts {
  int has_cpuid;     // 0 on processors without the identification instruction (non-x86)
  char vendor[13];   // 12-character vendor text
  char brand[49];    // up to 48-character processor name, empty when the processor has none
  int has_tsc;       // cycle counter readable
  int mmx, sse, sse2;
};
void GetCpuFacts(CpuFacts* out);
// The processor's cycle counter (0 where there is none).
uint64_t ReadCycleCounter();
// 949 under a Korean locale, else 932: the code page the system's text belongs to.
int OemCodePage();

// --- Display -------------------------------------------------------------------------------------
struct DisplayMode {
  int width, height;
  int bits;     // bytes per pixel x 8: a desktop of depth 24 stored in 4 bytes is a 32-bit one
  int refresh;  // Hz, 0 when unknown
};
// The desktop's current mode. -1 when no display is there.
int GetDesktopMode(DisplayMode* out);
// The modes the display offers, at most `max` into out; returns how many were written.
int GetDisplayModes(DisplayMode* out, int max);

// --- Window --------------------------------------------------------------------------------------
// Rectangles are in screen coordinates: left, top inclusive; right, bottom exclusive.
using Rect = ::temlo::Rect;
struct WindowDesc {
  const char* caption;     // Windows-932
  Rect client;          // the client area wanted, in screen coordinates
  bool fullscreen;
  bool opengl = false;  // the window should be able to carry an OpenGL context (when it can)
};
// Creates the main window (hidden until ShowMainWindow). 0, or -1.
int CreateMainWindow(const WindowDesc& desc);
void DestroyMainWindow();
bool HasMainWindow();
// The window system's own handle of the main window (SDL_Window* on the SDL backend), for code
// that talks to the window system directly; null when there is no window.
void* GetNativeWindowHandle();
void ShowMainWindow();
void RaiseMainWindow();
void SetMainWindowCaption(const char* caption);  // Windows-932
// Moves and sizes the window so that its client area is `client`.
void SetMainWindowClient(const Rect& client);
// Switches full-screen on or off; the window then gets a kDisplayChange message with the display's
// mode as it now is.
void SetMainWindowFullscreen(bool fullscreen);
// The client area in screen coordinates as it is now.
Rect GetMainWindowClient();
// What the window frame adds on each side of the client area (left, top, right, bottom), as far
// as the window system tells; all 0 for a frameless window or when it is not known yet.
Rect GetWindowFrameInsets();

// --- Messages ------------------------------------------------------------------------------------
// The engine's own message records. The backends turn their events into these; the engine posts
// some itself (close, quit). Field use per type:
//   kClose        the user (or the engine) asks the window to close
//   kQuit         the message loop is to end
//   kActivate     value = 1 when the window becomes the active application, 0 when it loses it
//   kMove         x, y = new client origin (screen coordinates)
//   kSize         x, y = new client size; value = 1 when minimised
//   kPaint        the client area needs drawing
//   kKeyDown/Up   value = key code (DirectInput numbering)
//   kChar         value = character code (Windows-932 byte or double-byte code)
//   kMouseMove    x, y = cursor in client coordinates
//   kMouseButton  value = button mask after the change, x, y as for kMouseMove
//   kDisplayChange x, y = new desktop size, value = bits per pixel
//   kTimer        value = timer id (the engine's window timers)
enum class MessageType : int {
  kNone,
  kClose,
  kQuit,
  kActivate,
  kMove,
  kSize,
  kPaint,
  kKeyDown,
  kKeyUp,
  kChar,
  kMouseMove,
  kMouseButton,
  kDisplayChange,
  kTimer,
};
struct Message {
  MessageType type;
  int value;
  int x, y;
};
// Called once at the start of every message pump; the headless backend's clock moves on by 1 ms
// here when nothing slept since the previous pump, so a loop that never sleeps still advances.
void PumpStarted();
// The next event of the window system as a message: 1 with *out filled, 0 when none is waiting.
int PollMessage(Message* out);

// --- Window timers -------------------------------------------------------------------------------
// Starts (or restarts) the window timer `id`: from now on PollMessage delivers a kTimer message
// with value = id each time interval_ms have passed on TimeMs, when no event of the window system
// waits. Missed periods are not made up: at most one message per timer waits at a time. Timers
// end with KillWindowTimer or EndPlatform. At most 16 timers run at once.
void SetWindowTimer(int id, int interval_ms);
void KillWindowTimer(int id);

// --- Presentation --------------------------------------------------------------------------------
// A finished frame in memory: 16 or 32 bits per pixel, channels given by their masks.
struct FrameImage {
  const void* pixels;
  int width, height;
  int pitch;  // bytes from one row to the next
  int bits;   // 16 or 32
  uint32_t red_mask, green_mask, blue_mask;
};
// Shows the `source` rectangle of the frame in the window's client area, scaled (nearest pixel)
// to dst_width x dst_height at its top-left corner. The SDL backend draws into the window surface;
// the headless backend captures the frame (headless.h). 0, or -1 when the window cannot show it.
int PresentFrame(const FrameImage& frame, const Rect& source, int dst_width, int dst_height);
// Puts the display into a mode of the size (and refresh rate, unless 0) for the full-screen
// window, of the depth asked for when the display has one, else of another (frames are converted
// when shown); null: back to the desktop's mode. 0, or -1 when the display has no such mode. The
// default accepts a size the display lists.
int SetDisplayMode(const DisplayMode* mode);

// --- Graphics context ----------------------------------------------------------------------------
// An OpenGL 3.3 core context on the main window (EGL under SDL's offscreen driver), made current on
// the calling thread; its functions are reached through libepoxy. 0, or -1 with the reason in
// `error` (when not null) when the backend or the window cannot carry one.
int CreateGlContext(std::string* error);
void DestroyGlContext();
bool HasGlContext();
// Shows what was drawn into the window's default framebuffer. 0 or -1.
int SwapGlBuffers();
// 1: each swap waits for the display's retrace; 0: swaps at once. 0, or -1 when not supported.
int SetGlSwapInterval(int interval);
// The size of the window's default framebuffer in pixels.
void GetGlDrawableSize(int* width, int* height);
// The context's version, renderer and vendor texts as the OpenGL implementation gives them;
// false (and the texts left alone) when there is no context.
struct GlDescription {
  std::string version, renderer, vendor;
};
bool DescribeGlContext(GlDescription* out);

// --- Keyboard, mouse -----------------------------------------------------------------------------
constexpr int kKeyCount = 256;
// The state of every key, indexed by DirectInput key code: bit 7 (0x80) set while held.
void GetKeyState(uint8_t out[kKeyCount]);
// Held mouse buttons: bit 0 left, 1 right, 2 middle, 3 X1, 4 X2.
int GetMouseButtons();
// The cursor in screen coordinates (positions outside the window are reported as they are).
void GetCursorScreenPos(int* x, int* y);

// --- Desktop services ----------------------------------------------------------------------------
void SetCursorShown(bool shown);
void SetScreenSaverEnabled(bool enabled);
// The input method (composition of text) for the window.
void SetTextInputEnabled(bool enabled);
// The clipboard's text converted to Windows-932: 0, or -1 when it holds no text.
int GetClipboardText(std::string* out);
// 0, or -1 when the clipboard cannot take it.
int SetClipboardText(const char* text);

// --- Single instance -----------------------------------------------------------------------------
// Takes the machine-wide lock of a window class name (an advisory lock on a file named after it
// in $XDG_RUNTIME_DIR, else /tmp), and leaves the identity of the current folder in it. A lock
// that cannot be set up at all (no writable folder) counts as taken: the check cannot refuse a
// start it cannot decide. When another process holds the lock, the answer says whether that
// process runs in the current folder (where it keeps its log); a holder whose folder cannot be
// read counts as running here.
enum class InstanceLockResult {
  kTaken,          // this process holds the lock now
  kHeldElsewhere,  // another process holds it, in another folder
  kHeldHere,       // another process holds it, in the current folder
};
InstanceLockResult AcquireInstanceLock(const char* class_name);
// True from an AcquireInstanceLock that took the lock until ReleaseInstanceLock.
bool HoldsInstanceLock();
void ReleaseInstanceLock();

}  // namespace temlo::platform
