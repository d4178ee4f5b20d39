// Presentation: PresentScreen with the window's scale factor and the half-size mode, the window's
// paint and activation, and screenshots as PNG files.
#include <algorithm>
#include <string>

#include "engine/core/engine_state.h"
#include "temlo/temlo.h"
#include "engine/graphics/render_device.h"
#include "engine/graphics/graphics_state.h"
#include "engine/core/encoding.h"

namespace temlo {
namespace {

// What PresentScreen shows: the screen (its top-left 320 x 240 in half-size mode) scaled to the
// window's client size in windowed mode, unscaled in full-screen mode.
PresentRequest MakePresentRequest(bool wait_retrace) {
  const ScreenMode mode = CurrentScreenMode();
  PresentRequest r{};
  r.source = PixelRect{0, 0, mode.width, mode.height};
  int w = mode.width, h = mode.height;
  if (mode.half_size && mode.width == 640 && mode.height == 480) r.source = PixelRect{0, 0, 320, 240};
  const double scale = GetWindowSizeRate();  // 1 in full-screen mode; values <= 0 count as 1
  r.dst_width = std::max(1, static_cast<int>(scale * w));
  r.dst_height = std::max(1, static_cast<int>(scale * h));
  r.wait_retrace = wait_retrace && !mode.no_vsync ? 1 : 0;
  return r;
}

bool CanPresent() {
  return g_engine.started && !g_engine.ending && !g_engine.quit_requested && g_graphics.running;
}

}  // namespace

void PaintWindow() {
  // The back screen is shown again as it is, without waiting for the retrace.
  if (CanPresent()) g_render_device->present(MakePresentRequest(false));
}

void OnWindowActivation(bool active) {
  if (active && g_settings.windowed && CanPresent()) PresentScreen();
}

// The software screen lives in ordinary memory, so nothing is lost while the window is inactive.
bool KeepDeviceWhileInactive() { return true; }

}  // namespace temlo

using namespace temlo;

int PresentScreen() {
  if (!CanPresent()) return -1;
  return g_render_device->present(MakePresentRequest(true));
}

int SaveScreenRectToPng(const char* path, int x1, int y1, int x2, int y2) {
  if (!g_graphics.running || !path) return -1;
  const ScreenMode mode = CurrentScreenMode();
  const PixelRect rect{std::max(std::min(x1, x2), 0), std::max(std::min(y1, y2), 0),
                       std::min(std::max(x1, x2), mode.width), std::min(std::max(y1, y2), mode.height)};
  if (rect.left >= rect.right || rect.top >= rect.bottom) return -1;
  return g_render_device->save_screen(rect, ToNativePath(path).c_str());
}

int SaveScreenToPng(const char* path) {
  const ScreenMode mode = CurrentScreenMode();
  return SaveScreenRectToPng(path, 0, 0, mode.width, mode.height);
}
