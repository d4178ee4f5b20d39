// The graphics system's state as every graphics piece reads it: whether graphics run, the draw
// target and its size, the time of the last presentation; the draw targets that are not graphs;
// the screen mode in force. The screen (screen.cpp) and the mode change write it.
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

// A color value of the screen as 0..255 components (GetColorComponents).
void ColorComponents(uint32_t color, int* r, int* g, int* b);

}  // namespace temlo
