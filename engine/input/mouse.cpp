// The mouse: held buttons and the cursor position.
#include "engine/core/engine_state.h"
#include "engine/platform/platform.h"
#include "temlo/temlo.h"
#include "engine/input/input.h"

namespace temlo {
namespace {

// Without the mouse device the window system's key state gives the left, right and middle
// buttons (virtual keys 1, 2 and 4) and nothing more.
int ButtonsFromWindowKeyState() {
  uint8_t keys[platform::kKeyCount];
  ReadWindowKeyState(keys);
  return (keys[0x01] >> 7) | ((keys[0x02] >> 7) << 1) | ((keys[0x04] >> 7) << 2);
}

}  // namespace
}  // namespace temlo

using namespace temlo;

int GetMouseButtons() {
  if (g_input.no_direct_input || !g_input.mouse) return ButtonsFromWindowKeyState();
  return ReadMouseButtons();
}

int GetMousePosition(int* x, int* y) {
  int px = 0, py = 0;
  platform::GetCursorScreenPos(&px, &py);
  if (g_settings.windowed) {
    // Client coordinates of the screen, scaled back by the window's size rate.
    const double rate = GetWindowSizeRate();
    px = static_cast<int>((px - g_engine.client_rect.left) / rate);
    py = static_cast<int>((py - g_engine.client_rect.top) / rate);
  }
  if (x) *x = px;
  if (y) *y = py;
  return 0;
}
