// The headless backend's controls, for tests and tools: the input timeline, events injected from
// C++, the virtual clock, and a look at the window that is not shown anywhere.
//
// The backend keeps a virtual millisecond clock that starts at kHeadlessClockStart and moves only
// when the program sleeps, busy-waits, or pumps messages without having slept since the previous
// pump (1 ms then), so a game loop runs at full speed with correct game time. TEMLO_HEADLESS_CLOCK
// =real makes it use the real clock instead. TEMLO_HEADLESS_CLOCK_START=<ms> (0 to 2^32 - 1) makes
// either clock start at that value rather than kHeadlessClockStart (the real one is shifted), so
// that a program can be run across the wraps of the 31-bit and 32-bit millisecond counts. Both
// are read once, at the clock's first use in the process.
//
// Timeline (TEMLO_HEADLESS_INPUT names a file of it; LoadTimeline takes the text): one event per
// line, "#" starts a comment, <ms> counts from InitEngine:
//   <ms> mouse <x> <y> <buttons>   cursor in client coordinates, button mask (bit 0 left ...)
//   <ms> key <code> down|up        code in the DirectInput numbering, hexadecimal (0x01)
//   <ms> activate 0|1              the window loses / regains activation
//   <ms> close                     the user closes the window
// An event happens at the first message pump at or after its time.
//
// Presented frames: every frame the engine presents is captured as it would appear in the window
// (scaled to its destination size) as 0xFFRRGGBB pixels; tests read the last one. With
// TEMLO_HEADLESS_FRAMES=<folder> (or SetFrameFolder) each frame is also written there as
// frame_<number>.png, numbered from 1 (six digits).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/alloc.h"
#include "engine/platform/platform.h"

namespace temlo::platform::headless {

constexpr uint32_t kHeadlessClockStart = 100000;
// The desktop the headless backend reports.
constexpr DisplayMode kHeadlessDesktop{1920, 1080, 32, 60};

enum class EventKind { kMouse, kKey, kActivate, kClose };
struct InputEvent {
  uint32_t at_ms;   // when, in ms since InitEngine
  EventKind kind;
  int x, y;         // mouse: cursor in client coordinates
  int value;        // mouse: button mask; key: key code; activate: 0 or 1
  bool down;        // key: pressed (true) or released
};
using Timeline = std::vector<InputEvent, TrackedStdAllocator<InputEvent>>;

// Reads a timeline text into events (in the order of the text). Lines that cannot be read are
// skipped; the 1-based numbers of those lines go to bad_lines when it is given.
void ParseTimeline(std::string_view text, Timeline* out, std::vector<int>* bad_lines = nullptr);

// Schedules the events of a timeline text (times from InitEngine). Returns how many lines were
// skipped as unreadable.
int LoadTimeline(std::string_view text);

// Single events, happening `delay_ms` of virtual time from now (0: at the next message pump).
void InjectMouse(int x, int y, int buttons, uint32_t delay_ms = 0);
void InjectKey(int code, bool down, uint32_t delay_ms = 0);
void InjectActivate(bool active, uint32_t delay_ms = 0);
void InjectClose(uint32_t delay_ms = 0);

// Moves the virtual clock on (calls the clock listeners). Does nothing on the real clock.
void AdvanceClock(uint32_t ms);
// Milliseconds since the backend started (since InitEngine).
uint32_t MsSinceStart();

// The last presented frame.
struct CapturedFrame {
  uint64_t number = 0;  // 1 for the first frame since the backend started; 0: none yet
  uint32_t at_ms = 0;   // MsSinceStart when it was presented
  int width = 0, height = 0;
  // 0xFFRRGGBB, row after row. The virtual display's own memory, as a real window's surface is
  // the window system's: it is not an engine allocation.
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};
// Frames presented since the backend started.
uint64_t CapturedFrameCount();
// Copies the last frame; false when nothing was presented since the backend started.
bool GetCapturedFrame(CapturedFrame* out);
// Writes every frame presented from now on as <folder>/frame_NNNNNN.png (a path of the operating
// system); null or "" stops writing.
void SetFrameFolder(const char* folder);
// What writes those files: width x height 0xFFRRGGBB pixels, rows packed, to a PNG file at a path
// of the operating system; 0, or -1 when it cannot. The backend knows no image format itself:
// the engine's start-up installs its PNG writer. Without one no file is written.
using FrameFileWriter = int (*)(const char* native_path, const uint32_t* pixels, int width,
                                int height);
void SetFrameFileWriter(FrameFileWriter writer);

// The window as the engine left it.
struct WindowInfo {
  bool exists;
  bool shown;
  bool fullscreen;
  std::string caption;  // Windows-932
  Rect client;          // screen coordinates
  bool cursor_shown;
  bool screen_saver_enabled;
  bool text_input_enabled;
};
WindowInfo GetWindowInfo();

}  // namespace temlo::platform::headless
