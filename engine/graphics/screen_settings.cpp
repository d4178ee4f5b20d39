// The screen mode setting.
#include "engine/graphics/screen_settings.h"

namespace temlo {

namespace {
ScreenMode g_screen_mode;  // what the program asked for
}  // namespace

ScreenMode& GetScreenModeSetting() { return g_screen_mode; }

ScreenMode EffectiveScreenMode() {
  ScreenMode m = g_screen_mode;
  if (m.width == 0) m.width = 640;
  if (m.height == 0) m.height = 480;
  if (m.bits == 0) m.bits = 16;
  return m;
}

}  // namespace temlo
