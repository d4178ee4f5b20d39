// The engine-wide run state and settings, as every layer may read them. The application layer
// (engine/app: start-up, the window and its messages, shutdown) writes them; the layers below read
// them, and reach the application layer only through the two calls it installs at start-up.
#pragma once

#include <thread>

#include "engine/core/rect.h"

namespace temlo {

constexpr int kCaptionSize = 256;           // caption and class name buffers, terminator included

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
  Rect client_rect{};      // client area in screen coordinates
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

// --- Calls into the application layer ---
// One message pump without the engine lock: 0 while running, -1 once quitting. Before start-up
// installed the pump: -1 when the program already quits, else 0.
int PumpMessagesUnlocked();
// Sizes the window so that its client area is the screen size times the window size rate
// (nothing before start-up installed it).
void FitWindowToClient();
// Start-up installs the application layer's two calls.
void InstallApplicationCalls(int (*pump_messages)(), void (*fit_window)());

}  // namespace temlo
