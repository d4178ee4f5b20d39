// The engine's spine, inside view: the settings a program makes before start-up, the engine-wide
// state of start-up, window and message pump, and the pieces the start-up and shutdown steps are
// made of. The public operations are in temlo.h ("Start-up, window and message pump").
//
// Files: engine.cpp (InitEngine, EndEngine and their step lists), window.cpp (window start-up and
// shutdown, the window procedure, window mode, cursor), message_pump.cpp (PumpMessages, the
// inactive pause, the engine's message queue), time_base.cpp (clocks, timer accuracy test),
// system_info.cpp (the machine in the log), engine_lock.cpp, fatal.cpp, clipboard.cpp.
#pragma once

#include <thread>

#include "engine/platform/platform.h"
#include "temlo/temlo.h"

namespace temlo {

constexpr int kCaptionSize = 256;           // caption and class name buffers, terminator included
constexpr const char* kDefaultClassName = "R123987A";
constexpr const char* kDefaultCaption = "Temlo";
constexpr int kMessageBatch = 5;            // messages one PumpMessages call dispatches at most

// Settings a program may make before InitEngine; start-up keeps them.
struct EngineSettings {
  char caption[kCaptionSize] = "";  // window caption (Windows-932); empty: "Temlo" at start-up
  int windowed = 0;                 // 1 for a window on the desktop, 0 for full-screen
  double window_size_rate = 1.0;    // window client size / screen size; <= 0 reads as 1.0
};

// Engine state, one instance. Window start-up clears the window part of it.
struct EngineState {
  int started = 0;         // 1 between a successful start-up and the shutdown
  int initialising = 0;    // 1 while InitEngine runs
  int ending = 0;          // 1 while the shutdown steps run
  int main_window = 0;     // 1 from window creation until window shutdown (the handle is kept
                           // after the window system destroyed the window, as a handle would be)
  std::thread::id main_thread;        // the thread that ran start-up
  char class_name[kCaptionSize] = "";  // caption at start-up, else "R123987A"
  char start_folder[kCaptionSize] = "";  // current directory at start-up; restored at shutdown
  int active = 0;          // 1 while the window is the active application
  int quit_requested = 0;  // window destroyed, quit message seen, or start-up ended the program
  int closing = 0;         // the engine itself asked the window to close
  int destroyed = 0;       // the window got its destroy message
  int creating_window = 0; // activation messages are ignored while 1
  int changing_mode = 0;   // ChangeWindowMode is re-styling the live window
  int painting = 0;        // a paint message is being handled in windowed mode
  int display_changed = 0; // the display-change message arrived (ends ChangeWindowMode's wait)
  int fitted_once = 0;     // the window was fitted to the client size at least once
  platform::Rect client_rect{};  // client area in screen coordinates
  int cursor_visible = 0;  // the cursor is shown over the window
  int perf_counter_used = 0;  // the microsecond clock reads the performance counter
  int timer_period = 0;    // finest timer period (ms), held from start-up to shutdown
  int os_code = 0;         // system version code (0x109 for Linux: the newest system known)
  int cpu_level = 0;       // 0 no CPUID, 1 none of the below, 3 MMX, 4 +SSE, 5 +SSE2
  int cpu_mhz = 0;         // processor speed measured at start-up
  int com_initialised = 0; // the component system was initialised
  int screen_width = 0;    // desktop size and bits per pixel, read at window start-up
  int screen_height = 0;
  int desktop_bits = 0;
  int char_set_index = 1;  // text input's character set: 2 under a Korean locale, else 1
};

extern EngineSettings g_settings;
extern EngineState g_engine;

// --- message_pump.cpp ---
// One message pump without the engine lock (the body of PumpMessages): 0 while running, -1 once
// quitting.
int PumpMessagesUnlocked();
// Appends a message to the engine's queue (PostMessage); false when the queue is full.
bool PostEngineMessage(const platform::Message& message);
// Forgets every queued message (window start-up).
void ClearEngineMessages();
int PendingEngineMessages();
// Copies the waiting messages, oldest first, at most `max`; returns how many. For tests.
int CopyEngineMessages(platform::Message* out, int max);
// Messages dispatched since the process started; for tests of the batch limit.
long DispatchedMessageCount();

// --- window.cpp ---
int StartWindow();
void EndWindow();
// The window procedure: handles one dispatched message.
void HandleWindowMessage(const platform::Message& message);
// Sizes the window so that its client area is the screen size times the window size rate.
void FitWindowToClient();
// Puts the window into the style of the current window mode (the mode change, when it goes back
// to the window mode it came from).
void ApplyWindowStyle();
// The client rectangle for the screen size, centred on the desktop (windowed mode).
platform::Rect CentredClientRect();

// --- engine.cpp ---
// The shutdown steps of EndEngine, without the lock (FatalError runs them too). They do nothing
// when the engine is not started, unless they undo a start-up that failed part-way.
void RunShutdownSteps(bool after_failed_start);

// --- time_base.cpp ---
// Starts the time base: timer period, then the accuracy test when the counter exists.
void StartTimeBase();
void EndTimeBase();

// --- system_info.cpp ---
void LogSystemInfo();

}  // namespace temlo
