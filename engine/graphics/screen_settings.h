// The screen mode a program asks for (before start-up, or through SetScreenMode afterwards):
// size, color depth and refresh rate, with the half-size and no-vsync options. Zero means
// "not set": start-up reads 640 x 480 and 16 bits for it.
#pragma once

namespace temlo {

struct ScreenMode {
  int width = 0;      // pixels; 0: 640
  int height = 0;     // pixels; 0: 480
  int bits = 0;       // 8, 16 or 32; 0: 16
  int refresh = 0;    // full-screen refresh rate in Hz; 0: the display's default
  int half_size = 0;  // 1: a 640 x 480 screen shows its top-left 320 x 240 doubled
  int no_vsync = 0;   // 1: presentation does not wait for the retrace
};

// The mode as stored.
ScreenMode& GetScreenModeSetting();
// The mode with the defaults put in for what is not set.
ScreenMode EffectiveScreenMode();

}  // namespace temlo
