// The screen: its mode, the start and end of the graphics system, the draw target, color values,
// presentation and the front-screen timer. The public operations are in temlo.h ("Screen").
//
// Files: screen.cpp (mode, start-up and shut-down, draw target, colors, queries), present.cpp
// (PresentScreen, the retrace wait, screenshots, the window's paint and activation). The mode
// change itself is in engine/app/screen_mode.cpp.
#pragma once

#include <cstdint>

#include "engine/graphics/screen_settings.h"

namespace temlo {

constexpr int kTargetBackScreen = -2;
constexpr int kTargetFrontScreen = -4;
constexpr int kFrontScreenTimerId = 0x7FFF;
constexpr int kFrontScreenIntervalMs = 32;

// The graphics system while it runs.
struct GraphicsState {
  int running;          // between graphics start-up and shut-down
  int draw_target;      // -2, -3, -4, -5 or a drawable graph handle
  int target_width;     // size of the draw target
  int target_height;
  int last_present_ms;  // engine clock at the last software presentation (retrace wait)
};
extern GraphicsState g_graphics;

// The screen mode in force (width, height and bits with their defaults put in).
ScreenMode CurrentScreenMode();

// Whether two modes are the same in size, depth and refresh rate.
bool SameScreenMode(const ScreenMode& a, const ScreenMode& b);

// Start-up and shut-down of the graphics system (InitEngine, EndEngine, the mode change; the
// font system starts after it and ends before it). StartGraphics returns 0, or -1 when no render
// device can run.
int StartGraphics();
int EndGraphics();
// Installs the default graph restore behaviour (start-up).
void InstallDefaultGraphRestore();

// Window events graphics answers (the window procedure): a paint in windowed mode shows the
// screen again; becoming active presents the screen; whether a full-screen device survives losing
// activation; the front-screen timer.
void PaintWindow();
void OnWindowActivation(bool active);
bool KeepDeviceWhileInactive();
void OnWindowTimer(int id);

// A color value of the screen as 0..255 components (GetColorComponents).
void ColorComponents(uint32_t color, int* r, int* g, int* b);

}  // namespace temlo
