// The contract between the generic platform layer (platform.cpp) and a backend: one table of
// function pointers per backend. Only the generic layer and the backends include this.
//
// A backend fills in what it has; every operation marked optional may be left null and the
// generic layer puts its default in (the real monotonic clock, no cursor, an in-process
// clipboard, no keys held ...), so callers never test for null.
#pragma once

#include "engine/platform/gamepads.h"
#include "engine/platform/platform.h"

namespace temlo::platform {

struct Backend {
  const char* name;

  // Required.
  int (*start)(const char* app_name);
  void (*end)();
  int (*create_window)(const WindowDesc& desc);
  void (*destroy_window)();
  bool (*has_window)();
  void* (*native_handle)();
  int (*poll_message)(Message* out);

  // Optional: what runs beneath the backend, for the log (default: nothing named).
  const char* (*library)();
  const char* (*video_driver)();

  // Optional: clock (default: the real monotonic clock and nanosleep).
  uint32_t (*time_ms)();
  uint64_t (*counter_ns)();
  void (*sleep_ms)(int ms);
  void (*busy_wait_ms)(int ms);
  void (*pump_started)();

  // Optional: display (default: no display).
  int (*get_desktop_mode)(DisplayMode* out);
  int (*get_display_modes)(DisplayMode* out, int max);

  // Optional: window (defaults do nothing; the client area reads as empty).
  void (*show_window)();
  void (*raise_window)();
  void (*set_caption)(const char* caption);
  void (*set_client)(const Rect& client);
  void (*set_fullscreen)(bool fullscreen);
  Rect (*get_client)();
  Rect (*get_frame_insets)();

  // Optional: presentation (defaults: frames go nowhere and succeed; a display mode is accepted
  // when the display lists its size, and going back to the desktop's mode always succeeds).
  int (*present_frame)(const FrameImage& frame, const Rect& source, int dst_width, int dst_height);
  int (*set_display_mode)(const DisplayMode* mode);

  // Optional: graphics context (default: none can be made).
  int (*gl_create_context)(std::string* error);
  void (*gl_destroy_context)();
  bool (*gl_has_context)();
  int (*gl_swap)();
  int (*gl_set_swap_interval)(int interval);
  void (*gl_drawable_size)(int* width, int* height);
  bool (*gl_describe)(GlDescription* out);

  // Optional: input (default: nothing held, cursor at 0, 0).
  void (*get_key_state)(uint8_t out[kKeyCount]);
  int (*get_mouse_buttons)();
  void (*get_cursor_screen_pos)(int* x, int* y);

  // Optional: desktop services (default: cursor, screen saver and input method do nothing; the
  // clipboard is a text kept inside the process).
  void (*set_cursor_shown)(bool shown);
  void (*set_screen_saver_enabled)(bool enabled);
  void (*set_text_input_enabled)(bool enabled);
  int (*get_clipboard_text)(std::string* out);
  int (*set_clipboard_text)(const char* text);

  // Optional: game controllers (default: none is connected).
  int (*count_pads)();
  void* (*open_pad)(int index, PadInfo* info);
  void (*close_pad)(void* pad);
  void (*end_pads)();
};

// The backends, in the order tried when nothing names one: the first is the default.
extern const Backend kSdlBackend;
extern const Backend kHeadlessBackend;

// The real monotonic clock, for backends that run on real time.
uint32_t RealTimeMs();
uint64_t RealCounterNs();
void RealSleepMs(int ms);
void RealBusyWaitMs(int ms);

// Calls every clock listener with the time now (the headless backend, after its clock moved).
void NotifyClockListeners(uint32_t now_ms);

}  // namespace temlo::platform
