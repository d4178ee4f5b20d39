// The screen: its mode, the start and end of the graphics system, the draw target, color values,
// presentation and the front-screen timer. The public operations are in temlo.h ("Screen").
//
// Files: screen.cpp (mode, start-up and shut-down, draw target, colors, queries), present.cpp
// (PresentScreen, the retrace wait, screenshots, the window's paint and activation). The mode
// change itself is in engine/app/screen_mode.cpp.
#pragma once

#include <cstdint>

#include "engine/graphics/graphics_state.h"
#include "engine/graphics/screen_settings.h"

namespace temlo {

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


}  // namespace temlo
