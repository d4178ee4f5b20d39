// The graphics system's state.
#include "engine/graphics/graphics_state.h"

namespace temlo {

// Graphics start off, drawing goes to the back screen, and the sizes and presentation time start
// at 0.
GraphicsState g_graphics{0, kTargetBackScreen, 0, 0, 0};

ScreenMode CurrentScreenMode() { return EffectiveScreenMode(); }

void ColorComponents(uint32_t color, int* r, int* g, int* b) {
  int cr, cg, cb;
  // 16-bit colors are 5-6-5 fields scaled to 255, so green 32 gives 32 * 255 / 63 = 129. Otherwise
  // the low three bytes are read directly.
  if (CurrentScreenMode().bits == 16) {
    cr = static_cast<int>((color >> 11 & 31) * 255 / 31);
    cg = static_cast<int>((color >> 5 & 63) * 255 / 63);
    cb = static_cast<int>((color & 31) * 255 / 31);
  } else {
    cr = static_cast<int>(color >> 16 & 255);
    cg = static_cast<int>(color >> 8 & 255);
    cb = static_cast<int>(color & 255);
  }
  if (r) *r = cr;
  if (g) *g = cg;
  if (b) *b = cb;
}

}  // namespace temlo
